// Services, the string map and the small system helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/core/CDisplayInfo.h"
#include "framework/core/CService.h"
#include "framework/core/CStringMap.h"
#include "framework/core/CTheme.h"
#include "framework/process/Framework.h"
#include "framework/core/SystemHelpers.h"
#include "framework/process/ViewLayer.h"
#include "tests/framework/kit/ViewLayerDoubles.h"

using namespace Tarvik;

namespace {

// Checks that services are made on demand and shut down newest first, then covers the string map
// and the helpers for rounding, key codes, locales, input, themes, fonts, popups and display
// records. The service types do nothing but append to this log when destroyed, so its order is the
// order of shutdown. For helpers that ask an outside layer, a test installs a fake through a
// setter, reads the result and then puts back null or the earlier source. That last step matters
// because the installed pointers are process-wide and would reach the tests that run afterwards.
std::vector<std::string> g_log;

struct ServiceA {
    ~ServiceA() { g_log.push_back("A"); }
};
struct ServiceB {
    ~ServiceB() { g_log.push_back("B"); }
};
struct ServiceC {
    ~ServiceC() { g_log.push_back("C"); }
};
// Numbers each instance it makes.
int g_servicesDMade = 0;
struct ServiceD {
    // The counter is raised before it is read, so the first instance gets serial 1 and a recreated
    // one gets the next number. The serial tells a new instance from the old one even if both lie
    // at the same address.
    ServiceD() : serial(++g_servicesDMade) {}
    ~ServiceD() { g_log.push_back("D" + std::to_string(serial)); }
    int serial;
};

// Answers in the Windows key state form: the high bit 0x8000 means held down, the low bit 0x0001
// means toggled on. Some keys are down only when asOfMessage is true, so a helper that passes the
// wrong flag gives a different result.
uint16_t FakeKeys(uint32_t vk, bool asOfMessage)
{
    if (vk == 0x02)
        return 0x8000;  // right button
    if (vk == 0x04 && asOfMessage)
        return 0x8000;  // middle button, as of the message only
    if (vk == 17 && asOfMessage)
        return 0x8000;  // Ctrl as of the message only
    if (vk == 20)
        return 0x0001;  // caps lock toggled on
    return 0;
}
bool Swapped()
{
    return true;
}
void Cursor(int32_t& x, int32_t& y)
{
    x = 12;
    y = 34;
}
const CInputSource kInput{&FakeKeys, &Swapped, &Cursor};

}  // namespace

TEST(Services, ShutDownInReverseOrderOfCreation)
{
    // ServiceC is never created here: asking with false must answer null without making one, and
    // it must still be null after the shutdown.
    EXPECT_EQ(CServiceT<ServiceC>::Get(false), nullptr);
    ASSERT_NE(CServiceT<ServiceA>::Get(true), nullptr);
    ASSERT_NE(CServiceT<ServiceB>::Get(true), nullptr);
    EXPECT_EQ(CServiceT<ServiceA>::Get(true), CServiceT<ServiceA>::Get(false));
    // Cleared just before the shutdown, so that the entries below come from it and from nothing
    // earlier.
    g_log.clear();
    CService::ShutdownAll();
    // The next two lines index the log, so the test has to stop here when fewer than two
    // destructors have run.
    ASSERT_GE(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], "B");
    EXPECT_EQ(g_log[1], "A");
    EXPECT_EQ(CServiceT<ServiceA>::Get(false), nullptr);
    EXPECT_EQ(CServiceT<ServiceB>::Get(false), nullptr);
    EXPECT_EQ(CServiceT<ServiceC>::Get(false), nullptr);
}

// Recreating destroys the instance and makes a new one in its place; with none made yet it
// makes nothing.
TEST(Services, Recreate)
{
    // Ends an instance that may be left from before. The log is cleared after this, since the
    // shutdown itself can add a "D" entry.
    CServiceT<ServiceD>::Holder().Shutdown();
    g_log.clear();
    CServiceT<ServiceD>::Holder().Recreate();
    EXPECT_EQ(CServiceT<ServiceD>::Get(false), nullptr);
    // The serial is remembered instead of being taken as 1, because the counter runs on for the
    // whole process, for example when the test is repeated.
    const int firstSerial = CServiceT<ServiceD>::Get(true)->serial;
    CServiceT<ServiceD>::Holder().Recreate();
    ASSERT_NE(CServiceT<ServiceD>::Get(false), nullptr);
    EXPECT_EQ(CServiceT<ServiceD>::Get(false)->serial, firstSerial + 1);
    // One entry only: the first instance is gone, while its replacement lives until ShutdownAll
    // below.
    EXPECT_EQ(g_log, std::vector<std::string>{"D" + std::to_string(firstSerial)});
    CService::ShutdownAll();
    EXPECT_EQ(CServiceT<ServiceD>::Get(false), nullptr);
}

TEST(StringMap, InsertFindReplaceForEach)
{
    CStringMap map(1021);
    EXPECT_TRUE(map.Insert("Tarvik/Alert/Ok", 1, false));
    // The empty string is an ordinary key; it can be found until Clear removes it.
    EXPECT_TRUE(map.Insert("", 7, false));
    // Without the replace flag a key that exists is refused and keeps its value, so the Find below
    // still reads 1 and not 2.
    EXPECT_FALSE(map.Insert("Tarvik/Alert/Ok", 2, false));
    uint32_t v = 0;
    ASSERT_TRUE(map.Find("Tarvik/Alert/Ok", v));
    EXPECT_EQ(v, 1u);
    EXPECT_TRUE(map.Insert("Tarvik/Alert/Ok", 3, true));
    map.Find("Tarvik/Alert/Ok", v);
    EXPECT_EQ(v, 3u);
    EXPECT_FALSE(map.Find("missing", v));
    EXPECT_EQ(CStringMap::Hash("", 0, 1021), 0u);
    // The length is passed in, so the zero byte counts too: 1 * 256 + 0 = 256, which is below 1021
    // and stays as it is. With a first byte of 4 the sum is 1024, and 1024 % 1021 = 3.
    EXPECT_EQ(CStringMap::Hash("\x01\x00", 2, 1021), 256u);
    EXPECT_EQ(CStringMap::Hash("\x04\x00", 2, 1021), 1024u % 1021u);
    int seen = 0;
    // A callback that answers false ends the walk. The first call raises seen to 1, and 1 < 1 is
    // false, so the second of the two entries is not visited.
    map.ForEach([](const char*, uint32_t, uint32_t*, void* c) { return ++*static_cast<int*>(c) < 1; }, &seen);
    EXPECT_EQ(seen, 1);
    map.Clear();
    EXPECT_FALSE(map.Find("", v));
}

TEST(Helpers, Rounding)
{
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3, not the even neighbour 2 or -2.
    EXPECT_EQ(Round(2.5), 3.0);
    EXPECT_EQ(Round(-2.5), -3.0);
    EXPECT_EQ(RoundToInt(1.49), 1);
    EXPECT_EQ(RoundToInteger(-0.5), -1);
    EXPECT_EQ(RoundToInt64(1e12 + 0.5), 1000000000001);
    EXPECT_EQ(SecondsToMilliseconds64(2.5), 2500);
    // 0.0015 s is 1.5 ms, which is rounded to 2 and not cut to 1.
    EXPECT_EQ(SecondsToMilliseconds(0.0015), 2u);
    // A value that int32_t cannot hold gives INT32_MIN, and so does NaN in the next line.
    EXPECT_EQ(RoundToInt(1e10), INT32_MIN);
    EXPECT_EQ(RoundToInt(std::nan("")), INT32_MIN);
    EXPECT_EQ(PassThroughRound(1.7), 1.7);
    EXPECT_EQ(Floor(-1.5), -2.0);
    EXPECT_EQ(Ceiling(-1.5), -1.0);
    EXPECT_DOUBLE_EQ(RadiansToDegrees(DegreesToRadians(90.0)), 90.0);
    EXPECT_TRUE(DefaultTrue());
    EXPECT_FALSE(DefaultFalse());
    EXPECT_TRUE(IsMainThread());
}

TEST(Helpers, KeyCodes)
{
    struct Case {
        // Letters run in one block, 10 for 'A' (0x41) to 35 for 'Z' (0x5A). Digits start at '1',
        // so 40 is 0x31, 48 is 0x39 and '0' comes last at 49. Different codes may share one key,
        // as 4 and 167 both give 0x0D. Codes without a key, 0 among them, give 255.
        uint32_t code, vk;
    } cases[] = {{1, 0x20},   {4, 0x0D},   {167, 0x0D}, {10, 0x41},  {35, 0x5A},  {40, 0x31},  {48, 0x39},
                 {49, 0x30},  {58, 0x39},  {59, 0x30},  {60, 0xC0},  {70, 0xBF},  {85, 0xDC},  {99, 0x1B},
                 {103, 0x73}, {111, 0x7B}, {114, 0x13}, {132, 0x24}, {133, 0x23}, {141, 0x27}, {143, 0x28},
                 {159, 0x60}, {164, 0x6F}, {166, 0x90}, {165, 255},  {168, 255},  {0, 255}};
    for (const Case& c : cases)
        EXPECT_EQ(KeyCodeToVirtualKey(c.code), c.vk) << c.code;
}

TEST(Helpers, UILocales)
{
    // The language is in the low ten bits, and 0x0004 and 0x0804 both have 4 there, yet only the
    // second gives zh_CN. For 0x8418 those bits are 0x018, enough for ro_RO in spite of the odd
    // upper bits. An unknown language such as 0x1234 falls back to en_US.
    EXPECT_EQ(UILocaleFromLanguageID(0x0004).ToUTF8(), "en_US");
    EXPECT_EQ(UILocaleFromLanguageID(0x0804).ToUTF8(), "zh_CN");
    EXPECT_EQ(UILocaleFromLanguageID(0x0C0A).ToUTF8(), "es_ES");
    EXPECT_EQ(UILocaleFromLanguageID(0x8418).ToUTF8(), "ro_RO");
    EXPECT_EQ(UILocaleFromLanguageID(0x1234).ToUTF8(), "en_US");
    EXPECT_TRUE(GetUILocale().HasText());
    char name[32];
    GetMonitorDeviceName(nullptr, name);
    EXPECT_STREQ(name, "DISPLAY");
}

TEST(Helpers, InputStateComesFromTheWindowLayer)
{
    EXPECT_FALSE(IsPrimaryButtonDown());
    SetInputSource(&kInput);
    EXPECT_TRUE(IsPrimaryMouseButtonDown());  // swapped: the right button is primary
    EXPECT_FALSE(IsSecondaryButtonDown(false));
    EXPECT_TRUE(IsTertiaryButtonDown(true));  // the middle button never swaps
    EXPECT_FALSE(IsTertiaryButtonDown(false));
    // Ctrl sets two bits, kCommand and kControl. It is down only as of the message, so the live
    // query below is left with caps lock alone.
    EXPECT_EQ(CModifierKeys::GetCurrent(true).bits,
              CModifierKeys::kCommand | CModifierKeys::kControl | CModifierKeys::kCapsLock);
    EXPECT_EQ(CModifierKeys::GetCurrent(false).bits, uint32_t{CModifierKeys::kCapsLock});
    int32_t x, y;
    GetCursorPosition(x, y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    SetInputSource(nullptr);
}

TEST(Helpers, ThemesAreClosed)
{
    EXPECT_FALSE(IsAppThemed());
    CTheme theme = CTheme::Open(nullptr, u"BUTTON");
    CTheme copy(theme);
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_EQ(copy.GetColor(1, 1, 1), 0xFF000000u);
    CTheme assigned;
    assigned = theme;
    // Assigning a theme to itself must leave it usable for the calls that follow.
    assigned = assigned;
    EXPECT_FALSE(assigned.IsOpen());
    // A closed theme draws nothing: the device context it is given stays untouched.
    uint32_t pixels[4] = {1, 2, 3, 4};
    const int32_t rect[4] = {0, 0, 2, 2};
    assigned.DrawBackground(pixels, 1, 1, rect, nullptr);
    EXPECT_EQ(pixels[0] + pixels[1] + pixels[2] + pixels[3], 10u);
}

namespace {
const char* g_language = nullptr;
// Answers false and leaves out untouched while no language is set. The source is a plain function,
// so the test hands it the language through g_language.
bool LanguageSource(CString& out)
{
    if (g_language == nullptr)
        return false;
    out = g_language;
    return true;
}
}  // namespace

TEST(Helpers, UIFontFollowsTheUILanguage)
{
    // (language, face, size 9, size 11, size 14): Japanese at least 11, Chinese and Korean at least 12.
    const struct {
        // The language is matched without regard to case and with a suffix allowed, as "JA" and
        // "ZH_cn.UTF-8" show, while "j" is too short to count as Japanese. The sizes are lower
        // limits: for ja_JP 9 is raised to 11, but 14 stays 14.
        const char* language;
        const char* face;
        int32_t from9, from11, from14;
    } cases[] = {
        {"en_US", "Tahoma", 9, 11, 14},
        {"ja_JP", "Tahoma", 11, 11, 14},
        {"JA", "Tahoma", 11, 11, 14},
        {"zh_CN", "NSimSun-18030", 12, 12, 14},
        {"ZH_cn.UTF-8", "NSimSun-18030", 12, 12, 14},
        {"zh_TW", "Tahoma", 12, 12, 14},
        {"ko_KR", "Tahoma", 12, 12, 14},
        {"de_DE", "Tahoma", 9, 11, 14},
        {"j", "Tahoma", 9, 11, 14},
    };
    SetUILanguageSource(&LanguageSource);
    for (const auto& c : cases) {
        g_language = c.language;
        EXPECT_EQ(GetUIFontFace().ToUTF8(), c.face) << c.language;
        EXPECT_EQ(AdjustFontSizeForLocale(9), c.from9) << c.language;
        EXPECT_EQ(AdjustFontSizeForLocale(11), c.from11) << c.language;
        EXPECT_EQ(AdjustFontSizeForLocale(14), c.from14) << c.language;
    }
    g_language = nullptr;
    SetUILanguageSource(nullptr);
}

TEST(Helpers, ProcessHeapAndCharacterSets)
{
    void* heap = GetProcessHeapHandle();
    EXPECT_NE(heap, nullptr);
    EXPECT_EQ(GetProcessHeapHandle(), heap);
    // The core reads no stock font of the drawing layer, so the GUI character set is the
    // fallback DEFAULT_CHARSET (the default one is the stock system font's: font tests).
    EXPECT_EQ(GetDefaultGUICharset(), 1);
}

namespace {
int g_openPopups = 0;
bool g_notified = false;
bool ClosePopups(bool notify)
{
    // Noted before the count is reset, because the answer is about the popups open before the
    // call.
    const bool had = g_openPopups > 0;
    g_openPopups = 0;
    g_notified = notify;
    return had;
}
}  // namespace

TEST(Helpers, ClosingAllPopupsAnswersWhetherThereWasOne)
{
    EXPECT_FALSE(CloseAllPopups(true));  // no popup is open
    const CViewLayer* installed = GetViewLayer();
    // Starts from a layer that does nothing and replaces one entry. The layer is a local installed
    // by address, so the earlier one must be back before this function returns.
    CViewLayer layer = kvtest::InertViewLayer();
    layer.closeAllPopups = &ClosePopups;
    SetViewLayer(&layer);
    g_openPopups = 2;
    EXPECT_TRUE(CloseAllPopups(true));
    EXPECT_TRUE(g_notified);
    EXPECT_EQ(g_openPopups, 0);
    // Nothing is left to close, so the answer is false, but the layer is still called: g_notified
    // changes to false.
    EXPECT_FALSE(CloseAllPopups(false));
    EXPECT_FALSE(g_notified);
    SetViewLayer(installed);
}

TEST(Helpers, DisplayRecords)
{
    // Without a source, whatever a test before installed (the framework's start does).
    const CDisplayInfo::Source installed = CDisplayInfo::SetSource(nullptr);
    CDisplayInfo fallback;
    EXPECT_EQ(fallback.bitsPerPixel, 1);
    EXPECT_EQ(fallback.resolutionX, 72.0);
    EXPECT_EQ(fallback.flags, uint32_t{CDisplayInfo::kPrimary});
    // Fills in just three fields. The record derives the rest: workArea2 follows workArea, hence
    // the bottom of 1040, and 32 bits per pixel add kColor to kPrimary.
    CDisplayInfo::SetSource([](const void*, CDisplayInfo& info) {
        info.monitorRect = {0, 0, 1920, 1080};
        info.workArea = {0, 0, 1920, 1040};
        info.bitsPerPixel = 32;
        return true;
    });
    CDisplayInfo described;
    EXPECT_EQ(described.workArea2.bottom, 1040);
    EXPECT_EQ(described.flags, uint32_t{CDisplayInfo::kPrimary | CDisplayInfo::kColor});
    CDisplayInfo::SetSource(installed);
}
