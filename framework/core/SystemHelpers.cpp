/*
 * Answers process-wide questions about the user's locale and language, time and rounding, mouse
 * and keyboard state, key codes and the main thread. Number characters and the UI locale are
 * worked out on first use and kept. The language normally runs from an environment variable
 * through a language id to a locale name, unless a localized string or an installed source decides
 * it first; font face and size follow from it. Button and modifier queries go through one
 * installed input source and read as nothing pressed until it is set. Shared state sits in atomics
 * or in statics initialised once, while the conversions keep nothing.
 */
#include "framework/core/SystemHelpers.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <string>
#include <thread>

#include "framework/core/Utf8.h"
#include "platform/ui/Ui.h"

namespace Tarvik {

// ---- locale ----------------------------------------------------------------

namespace {

struct LocaleChars {
    std::atomic<uint32_t> decimal{'.'}, thousands{','}, positive{'+'}, negative{'-'};
};

uint32_t FirstChar(const char* s, uint32_t fallback)
{
    if (s == nullptr || s[0] == '\0')
        return fallback;
    uint32_t n = utf8::LeadLength(static_cast<uint8_t>(s[0]));
    if (n == 0 || std::strlen(s) < n)
        return fallback;
    return utf8::Decode(reinterpret_cast<const uint8_t*>(s), n);
}

// Read once from the user's LC_NUMERIC setting.
LocaleChars& Chars()
{
    static LocaleChars chars;
    static std::once_flag once;
    // One thread reads the locale while others wait. Leaving early when newlocale fails still
    // counts as done, so the default characters stay and there is no second try.
    std::call_once(once, [] {
        locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
        if (user == static_cast<locale_t>(0))
            return;
        chars.decimal = FirstChar(nl_langinfo_l(RADIXCHAR, user), '.');
        chars.thousands = FirstChar(nl_langinfo_l(THOUSEP, user), ',');
        freelocale(user);
    });
    return chars;
}

}  // namespace

uint32_t GetDecimalSeparator()
{
    return Chars().decimal;
}
uint32_t GetThousandsSeparator()
{
    return Chars().thousands;
}
uint32_t GetPositiveSign()
{
    return Chars().positive;
}
uint32_t GetNegativeSign()
{
    return Chars().negative;
}

void SetLocaleCharacters(uint32_t decimal, uint32_t thousands, uint32_t positive, uint32_t negative)
{
    LocaleChars& c = Chars();
    c.decimal = decimal;
    c.thousands = thousands;
    c.positive = positive;
    c.negative = negative;
}

namespace {

struct LanguageRow {
    const char* locale;
    uint16_t ids[45];
};

// Searched in order; the first row holding the id gives the locale.
const LanguageRow kLanguages[] = {
    {"en_US", {0x0436, 0x041C, 0x0402, 0x0423, 0x0004, 0x041A, 0x0009, 0x0409, 0x0809, 0x0C09, 0x1009, 0x1409,
               0x1809, 0x1C09, 0x2009, 0x2409, 0x2809, 0x2C09, 0x3009, 0x3409, 0x0425, 0x0438, 0x043C, 0x0439,
               0x040F, 0x0421, 0x0426, 0x0427, 0x042F, 0x043E, 0x043A, 0x0417, 0x0A1A, 0x0C1A, 0x081A, 0x041B,
               0x0424, 0x042E, 0x0430, 0x0431, 0x0432, 0x0420, 0x0434, 0x043D, 0x0435}},
    {"ar_AE",
     {0x0001, 0x0401, 0x0801, 0x0C01, 0x1001, 0x1401, 0x1801, 0x1C01, 0x2001, 0x2401, 0x2801, 0x2C01, 0x3001, 0x3401,
      0x3801, 0x3C01, 0x4001}},
    {"es_ES", {0x042D, 0x0403, 0x0456, 0x000A, 0x2C0A, 0x400A, 0x340A, 0x240A, 0x140A, 0x1C0A, 0x300A, 0x440A,
               0x100A, 0x480A, 0x080A, 0x4C0A, 0x180A, 0x3C0A, 0x280A, 0x500A, 0x0C0A, 0x040A, 0x380A, 0x200A}},
    {"zh_TW", {0x0404, 0x0C04, 0x1004, 0x1404}},
    {"zh_CN", {0x0804}},
    {"cs_CZ", {0x0405}},
    {"da_DK", {0x0006, 0x0406}},
    {"nl_NL", {0x0013, 0x0413, 0x0813}},
    {"ar_AR", {0x0429}},
    {"fi_FI", {0x040B}},
    {"fr_FR", {0x000C, 0x040C, 0x080C, 0x0C0C, 0x100C, 0x140C, 0x180C}},
    {"de_DE", {0x0007, 0x0407, 0x0807, 0x0C07, 0x1007, 0x1407}},
    {"el_GR", {0x0008, 0x0408}},
    {"he_IL", {0x040D}},
    {"hu_HU", {0x040E}},
    {"it_IT", {0x0010, 0x0410, 0x0810}},
    {"ja_JP", {0x0011, 0x0411}},
    {"ko_KR", {0x0012, 0x0412}},
    {"no_NO", {0x0014, 0x0414, 0x0814}},
    {"pl_PL", {0x0415}},
    {"pt_BR", {0x0016, 0x0416, 0x0816}},
    {"ro_RO", {0x0418, 0x8418}},
    {"ru_RU", {0x0419, 0x0819}},
    {"sv_SE", {0x001D, 0x081D, 0x041D}},
    {"th_TH", {0x041E}},
    {"tr_TR", {0x041F}},
    {"uk_UA", {0x0422}},
    {"vi_VI", {0x042A}},
};

// POSIX language (and territory) names to the language id the system would report.
struct PosixLanguage {
    const char* name;
    uint16_t id;
};
// Order matters because the first match wins: zh_TW and zh_HK must precede the bare zh, which
// takes the rest, such as zh_CN.
const PosixLanguage kPosixLanguages[] = {
    {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh", 0x0804}, {"en", 0x0409}, {"ar", 0x0401}, {"es", 0x0C0A},
    {"ca", 0x0403},    {"eu", 0x042D},    {"cs", 0x0405}, {"da", 0x0406}, {"nl", 0x0413}, {"fa", 0x0429},
    {"fi", 0x040B},    {"fr", 0x040C},    {"de", 0x0407}, {"el", 0x0408}, {"he", 0x040D}, {"hu", 0x040E},
    {"it", 0x0410},    {"ja", 0x0411},    {"ko", 0x0412}, {"nb", 0x0414}, {"nn", 0x0814}, {"no", 0x0414},
    {"pl", 0x0415},    {"pt", 0x0416},    {"ro", 0x0418}, {"ru", 0x0419}, {"sv", 0x041D}, {"th", 0x041E},
    {"tr", 0x041F},    {"uk", 0x0422},    {"vi", 0x042A},
};

bool StartsWithNoCase(const CString& s, const char* prefix)
{
    return s.StartsWith(prefix, false);
}

}  // namespace

CString UILocaleFromLanguageID(uint16_t languageID)
{
    for (const LanguageRow& row : kLanguages)
        for (uint16_t id : row.ids)
            if (id != 0 && id == languageID)
                return CString(row.locale);
    return CString("en_US");
}

uint16_t GetSystemUILanguageID()
{
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        name = std::getenv(var);
        if (name != nullptr && name[0] != '\0')
            break;
    }
    if (name == nullptr)
        return 0x0409;
    std::string s(name);
    for (const PosixLanguage& l : kPosixLanguages) {
        size_t n = std::strlen(l.name);
        // The name must end the string or be followed by a separator: de_AT.UTF-8 matches de and
        // gives 0x0407, while a longer word that merely begins with de does not. A value like C
        // matches no row and ends at 0x0409.
        if (s.compare(0, n, l.name) == 0 && (s.size() == n || s[n] == '_' || s[n] == '.' || s[n] == '@'))
            return l.id;
    }
    return 0x0409;
}

CString GetUILocale()
{
    // Worked out on the first call and kept, so later changes to the environment have no effect.
    // If the string still equals <default> after Localize, the system language decides: fr_CA
    // gives 0x040C, which gives fr_FR.
    static const CString locale = [] {
        CString s("$$$/Tarvik/Language=<default>");
        s.Localize();
        if (!(s == "<default>"))
            return s;
        return UILocaleFromLanguageID(GetSystemUILanguageID());
    }();
    return locale;
}

namespace {
std::atomic<UILanguageSource> g_languageSource{nullptr};
}  // namespace

void SetUILanguageSource(UILanguageSource source)
{
    g_languageSource.store(source);
}

// The process object answers its own language once it exists.
CString GetUILanguage()
{
    CString language;
    // Loaded once so that the null test and the call use the same pointer. The source is asked on
    // every call, and when it answers false, whatever it wrote to language is dropped.
    UILanguageSource source = g_languageSource.load();
    if (source != nullptr && source(language))
        return language;
    return GetUILocale();
}

CString GetUIFontFace()
{
    return CString(StartsWithNoCase(GetUILanguage(), "zh_CN") ? "NSimSun-18030" : "Tahoma");
}

int32_t AdjustFontSizeForLocale(int32_t size)
{
    // The sizes are lower limits: 9 becomes 11 for ja and 12 for zh or ko, while 14 stays 14.
    CString language = GetUILanguage();
    if (StartsWithNoCase(language, "ja"))
        return size < 11 ? 11 : size;
    if (StartsWithNoCase(language, "zh") || StartsWithNoCase(language, "ko"))
        return size < 12 ? 12 : size;
    return size;
}

uint8_t GetDefaultGUICharset()
{
    return 1;
}
uint8_t GetDefaultCharset()
{
    return GetDefaultGUICharset();
}

void GetMonitorDeviceName(const void* /*monitor*/, char* name)
{
    std::strcpy(name, "DISPLAY");
}

// ---- time and rounding -----------------------------------------------------

// The window system's tick count, so that message times, event times and timers
// share one clock (which tests may replace).
double GetTickSeconds()
{
    return platform::ui::GetTickCount() / 1000.0;
}

double GetDoubleClickSeconds()
{
    return 0.5;
}

namespace {

// Values outside the target range (and NaN) give the processor's "integer
// indefinite" value, the lowest number, instead of undefined behaviour.
int64_t ToInt64(double x)
{
    // The upper bound is excluded because 2^63 itself does not fit an int64_t. Writing the test as
    // a negated range also catches NaN, for which both comparisons are false.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(x);
}

int32_t ToInt32(double x)
{
    if (!(x >= -2147483648.0 && x < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(x);
}

}  // namespace

double Round(double x)
{
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Using floor(x + 0.5) for both signs
    // would turn -2.5 into -2.
    return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
}
uint32_t SecondsToMilliseconds(double seconds)
{
    // Only the low 32 bits survive, so the result wraps to 0 at 4294967296 ms, about 49.7 days.
    // NaN and values beyond int64_t also come out as 0, the low half of INT64_MIN.
    return static_cast<uint32_t>(ToInt64(Round(seconds * 1000.0)));
}
int64_t SecondsToMilliseconds64(double seconds)
{
    return ToInt64(Round(seconds * 1000.0));
}
int32_t RoundToInt(double x)
{
    // Rounding comes before the range check: 2147483647.5 becomes 2147483648, which no longer fits
    // and gives INT32_MIN.
    return ToInt32(Round(x));
}
int32_t RoundToInteger(double x)
{
    return RoundToInt(x);
}
int64_t RoundToInt64(double x)
{
    return ToInt64(Round(x));
}
double Floor(double x)
{
    return std::floor(x);
}
double Ceiling(double x)
{
    return std::ceil(x);
}
double PassThroughRound(double x)
{
    return x;
}

namespace {
const double kPi = std::acos(-1.0);
}

double RadiansToDegrees(double x)
{
    return x * 180.0 / kPi;
}
double DegreesToRadians(double x)
{
    return x / 180.0 * kPi;
}

// ---- input state -----------------------------------------------------------

namespace {

std::atomic<const CInputSource*> g_input{nullptr};

enum : uint32_t { kVkLButton = 0x01, kVkRButton = 0x02, kVkMButton = 0x04 };

uint16_t KeyState(uint32_t vk, bool asOfMessage)
{
    // The pointer is loaded once, so the checks and the call see the same source even if another
    // is installed meanwhile.
    const CInputSource* s = g_input.load();
    return (s && s->keyState) ? s->keyState(vk, asOfMessage) : 0;
}

bool Swapped()
{
    const CInputSource* s = g_input.load();
    return s && s->buttonsSwapped && s->buttonsSwapped();
}

}  // namespace

void SetInputSource(const CInputSource* source)
{
    // Only the pointer is kept, so the source must stay alive for as long as it is installed.
    g_input.store(source);
}

bool IsKeyDown(uint32_t virtualKey, bool asOfMessage)
{
    return (KeyState(virtualKey, asOfMessage) & 0x8000) != 0;
}
bool IsPrimaryButtonDown(bool asOfMessage)
{
    // With swapped buttons the primary button is asked for as 0x02 and the secondary as 0x01.
    return IsKeyDown(Swapped() ? kVkRButton : kVkLButton, asOfMessage);
}
bool IsPrimaryButtonDown()
{
    return IsPrimaryButtonDown(false);
}
bool IsPrimaryMouseButtonDown()
{
    return IsPrimaryButtonDown(false);
}
bool IsSecondaryButtonDown(bool asOfMessage)
{
    return IsKeyDown(Swapped() ? kVkLButton : kVkRButton, asOfMessage);
}
bool IsTertiaryButtonDown(bool asOfMessage)
{
    return IsKeyDown(kVkMButton, asOfMessage);
}

void GetCursorPosition(int32_t& x, int32_t& y)
{
    x = y = 0;
    const CInputSource* s = g_input.load();
    if (s && s->cursorPosition)
        s->cursorPosition(x, y);
}

CModifierKeys CModifierKeys::GetCurrent(bool asOfMessage)
{
    CModifierKeys k;
    // Key 17 sets both command and control: held together with key 16 it gives 0x1 | 0x4 | 0x8 =
    // 0xD.
    if (IsKeyDown(17, asOfMessage))
        k.bits |= kCommand | kControl;
    if (IsKeyDown(18, asOfMessage))
        k.bits |= kOption;
    if (IsKeyDown(16, asOfMessage))
        k.bits |= kShift;
    if (IsKeyDown(32, asOfMessage))
        k.bits |= kSpace;
    // Caps lock counts when toggled on as well as when held, and is read as of the current message
    // whatever the argument says.
    if (KeyState(20, true) & 0x8001)
        k.bits |= kCapsLock;
    return k;
}

uint32_t KeyCodeToVirtualKey(uint32_t code)
{
    // Each table is indexed by the code minus the start of its range below, so its length must
    // match that range: codes 60 to 70 need the 11 entries of kPunctuation.
    static constexpr uint8_t kPunctuation[11] = {0xC0, 0xBD, 0xBB, 0xDB, 0xDD, 0xDC, 0xBA, 0xDE, 0xBC, 0xBE, 0xBF};
    static constexpr uint8_t kEditing[6] = {0x2D, 0x2E, 0x24, 0x23, 0x21, 0x22};
    static constexpr uint8_t kArrows[4] = {0x25, 0x27, 0x26, 0x28};
    static constexpr uint8_t kKeypadOps[5] = {0x6E, 0x6B, 0x6D, 0x6A, 0x6F};
    switch (code) {
        case 1: return 0x20;
        case 2: return 0x08;
        case 3: return 0x09;
        case 4:
        case 167: return 0x0D;
        // These codes directly follow the runs 40 to 48 and 50 to 58, which give 0x31 to 0x39.
        // Continuing the sum would give 0x3A, so 0x30 needs its own case.
        case 49:
        case 59: return 0x30;
        case 99: return 0x1B;
        case 112: return 0x2C;
        case 113: return 0x91;
        case 114: return 0x13;
        case 159: return 0x60;
        case 166: return 0x90;
        default: break;
    }
    // Runs of consecutive codes keep their order, so an offset is enough: 12 gives 0x41 + 2 =
    // 0x43.
    if (code >= 10 && code <= 35)
        return 0x41 + (code - 10);
    if (code >= 40 && code <= 48)
        return 0x31 + (code - 40);
    if (code >= 50 && code <= 58)
        return 0x31 + (code - 50);
    if (code >= 60 && code <= 70)
        return kPunctuation[code - 60];
    // A second run of codes shares the table: 62 and 82 give the same virtual key.
    if (code >= 80 && code <= 90)
        return kPunctuation[code - 80];
    if (code >= 100 && code <= 111)
        return 0x70 + (code - 100);
    if (code >= 130 && code <= 135)
        return kEditing[code - 130];
    if (code >= 140 && code <= 143)
        return kArrows[code - 140];
    if (code >= 150 && code <= 158)
        return 0x61 + (code - 150);
    if (code >= 160 && code <= 164)
        return kKeypadOps[code - 160];
    return 255;
}

// ---- threads and defaults --------------------------------------------------

namespace {
// Static initialisation sets this to whichever thread runs it, so IsMainThread has an answer
// before SetMainThread is called.
std::atomic<std::thread::id> g_mainThread{std::this_thread::get_id()};
}

bool IsMainThread()
{
    return g_mainThread.load() == std::this_thread::get_id();
}
void SetMainThread()
{
    g_mainThread.store(std::this_thread::get_id());
}
bool DefaultTrue()
{
    return true;
}
bool DefaultFalse()
{
    return false;
}

}  // namespace Tarvik
