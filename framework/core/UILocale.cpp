// Locale characters for numbers and the UI language, font and charset that follow from it.
#include "framework/core/SystemHelpers.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <optional>
#include <string>

#include "framework/core/Utf8.h"
#include "platform/os/Environment.h"

namespace Tarvik {

namespace {

// Each character is its own atomic, so a reader running alongside SetLocaleCharacters can see the
// new decimal character with the old thousands one. The signs are not read from the locale.
struct LocaleChars {
    std::atomic<uint32_t> decimal{'.'}, thousands{','}, positive{'+'}, negative{'-'};
};

uint32_t FirstChar(const char* s, uint32_t fallback)
{
    // An empty string is a normal answer, for instance from a locale without digit grouping, and
    // takes the fallback.
    if (s == nullptr || s[0] == '\0')
        return fallback;
    uint32_t n = utf8::LeadLength(static_cast<uint8_t>(s[0]));
    // Decode is told to read n bytes, so a string shorter than its lead byte announces must not
    // reach it.
    if (n == 0 || std::strlen(s) < n)
        return fallback;
    return utf8::Decode(reinterpret_cast<const uint8_t*>(s), n);
}

// Read once from the user's LC_NUMERIC setting.
LocaleChars& Chars()
{
    static LocaleChars chars;
    static std::once_flag once;
    std::call_once(once, [] {
        locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
        // Returning here still completes the call_once, so the defaults stay for the life of the
        // process unless SetLocaleCharacters replaces them.
        if (user == static_cast<locale_t>(0))
            return;
        chars.decimal = FirstChar(nl_langinfo_l(RADIXCHAR, user), '.');
        chars.thousands = FirstChar(nl_langinfo_l(THOUSEP, user), ',');
        // FirstChar has already turned the locale's strings into numbers, so nothing kept points
        // into the locale when it is freed.
        freelocale(user);
    });
    return chars;
}

}  // namespace

uint32_t GetDecimalSeparator()
{
    return Chars().decimal;
}

void SetLocaleCharacters(uint32_t decimal, uint32_t thousands, uint32_t positive, uint32_t negative)
{
    // Going through Chars() forces the one-time locale read first; if that ran later, it would
    // overwrite the decimal and thousands characters set here.
    LocaleChars& c = Chars();
    c.decimal = decimal;
    c.thousands = thousands;
    c.positive = positive;
    c.negative = negative;
}

namespace {

struct LanguageRow {
    const char* locale;
    // Rows with fewer than 45 ids are padded with zeros. The en_US row uses all 45, so one more id
    // there needs a larger array.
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
    // The id != 0 test skips the padding. Without it, language id 0 would match the zeros of the
    // ar_AE row instead of falling through to en_US.
    for (const LanguageRow& row : kLanguages)
        for (uint16_t id : row.ids)
            if (id != 0 && id == languageID)
                return CString(row.locale);
    return CString("en_US");
}

uint16_t GetSystemUILanguageID()
{
    std::optional<std::string> name;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        name = platform::os::GetEnv(var);
        // A variable that is set but empty counts as unset, and the next one is tried.
        if (name && !name->empty())
            break;
    }
    if (!name)
        return 0x0409;
    std::string s(*name);
    for (const PosixLanguage& l : kPosixLanguages) {
        size_t n = std::strlen(l.name);
        // The comparison succeeds only if the string holds the whole name, and the size test comes
        // next, so s[n] is read only when a character follows the name.
        if (s.compare(0, n, l.name) == 0 && (s.size() == n || s[n] == '_' || s[n] == '.' || s[n] == '@'))
            return l.id;
    }
    return 0x0409;
}

CString GetUILocale()
{
    static const CString locale = [] {
        CString s("$$$/Tarvik/Language=<default>");
        s.Localize();
        // Any text other than <default> is taken as the locale name itself. Otherwise the two
        // tables are chained: pt_PT matches pt, gives 0x0416 and ends as pt_BR.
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
    UILanguageSource source = g_languageSource.load();
    // A source may decline by answering false; the UI locale then stands in, and the next call
    // asks the source again.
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
    CString language = GetUILanguage();
    if (StartsWithNoCase(language, "ja"))
        return size < 11 ? 11 : size;
    // The prefix zh covers both zh_TW and zh_CN; a size of 9 is raised to 12, and 12 or more is
    // kept.
    if (StartsWithNoCase(language, "zh") || StartsWithNoCase(language, "ko"))
        return size < 12 ? 12 : size;
    return size;
}

uint8_t GetDefaultGUICharset()
{
    return 1;
}

void GetMonitorDeviceName(const void* /*monitor*/, char* name)
{
    // Writes eight bytes with the terminating zero, so the caller's buffer needs at least that
    // much room.
    std::strcpy(name, "DISPLAY");
}

}  // namespace Tarvik
