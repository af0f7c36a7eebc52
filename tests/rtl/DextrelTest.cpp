// The right-to-left wrappers over the program's own window system: the arguments that reach
// the drawing layer, message boxes and windows, with the switch off and on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/os/Module.h"
#include "platform/resources/ModuleResources.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "tests/framework/graphics/GraphicsTestSupport.h"
#include "tests/platform/os/SyslogSink.h"

// One allocation of an armed size fails, once: the program's operator new stands in front of
// every library's, the right-to-left library's included. Every plain form is replaced (the
// aligned ones are left alone: they pair among themselves).
namespace {
// Zero means disarmed. The throwing operator new compares each request with this value and clears
// it on the first match, so a test arms it just before the call it watches and can read zero
// afterwards as proof that the request was made.
size_t g_failAllocationOfSize = 0;
}

void* operator new(size_t size)
{
    // Without the test for zero, a zero-byte request would match the disarmed value and fail.
    if (size != 0 && size == g_failAllocationOfSize) {
        // Disarmed before the throw, so that a second request of the same size, made while the
        // failure is being handled, succeeds.
        g_failAllocationOfSize = 0;
        throw std::bad_alloc();
    }
    // malloc may answer null for zero bytes, which would look like exhausted memory here; asking
    // for one byte keeps a zero-byte request valid.
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t size)
{
    return operator new(size);
}

// The forms that answer null instead (a stable sort's buffer) come here too, so that every
// block the deletes below free came from malloc.
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    // Goes through the throwing form, so an armed size fails here too, as null. The catch is
    // required: an exception leaving a noexcept function ends the program.
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}

// The language calls this form when a constructor throws inside a nothrow new expression; the
// block came from malloc like the others.
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

namespace gdi = platform::gdi;
namespace ui = platform::ui;

// The sign the wide wrappers put in front of right-to-left text. It lies above 0xFF, so a text
// that already holds it counts as right-to-left by itself.
constexpr char16_t kShapes = 0x206E;
// Added to the caller's format for right-to-left text: 0x24 becomes 0x20024.
constexpr uint32_t kReadingFormat = 0x20000;
// The counterpart for the text-out calls, which take no format: it goes into the alignment of the
// DC, 0x18 becoming 0x118, and stays there after the call. Tests that make several such calls have
// to set the alignment back themselves.
constexpr uint32_t kReadingAlign = 0x100;
constexpr uint32_t kFormat = 0x24;  // single line, vertically centred
constexpr uint32_t kAlign = 0x18;   // baseline

// Gives each test a surface with a known, non-zero alignment and a running log of drawing calls.
// The switch and the script belong to the library and outlive a test, so both go back to 0
// afterwards.
class DextrelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gdi::SetTextCallLog(true);
        (void)ui::TakeMessageBoxLog();
        // A non-zero start value shows whether a wrapper adds its bit to the alignment or
        // overwrites it.
        gdi::SetTextAlign(surface_.Dc(), kAlign);
    }
    void TearDown() override
    {
        RTL_Init(0);
        RTL_UIScript_Init(0);
        gdi::SetTextCallLog(false);
    }
    static void Switch(int flag, int32_t script)
    {
        RTL_Init(flag);
        RTL_UIScript_Init(script);
    }
    // Takes the log and expects a single call in it, so every drawing call has to be followed by
    // its own OnlyCall. An empty log answers a blank call, because front() of an empty vector is
    // undefined.
    static gdi::TextCall OnlyCall()
    {
        std::vector<gdi::TextCall> log = gdi::TakeTextCallLog();
        EXPECT_EQ(log.size(), 1u);
        return log.empty() ? gdi::TextCall{} : log.front();
    }

    GraphicsTestSupport::GraphicsTestSurface surface_{96, 24};
    ui::Rect box_{0, 0, 96, 24};
};

// 256 is 0x100, whose low byte is 0, so it switches off. 0x1FF keeps 0xFF, which comes back as
// 255: neither reduced to 1 nor read as a negative number. The script, by contrast, keeps its full
// signed value.
TEST_F(DextrelTest, SwitchTakesOnlyTheLowByte)
{
    RTL_Init(1);
    EXPECT_EQ(RTL_IsRTL(), 1);
    RTL_Init(256);
    EXPECT_EQ(RTL_IsRTL(), 0);
    RTL_Init(0x1FF);
    EXPECT_EQ(RTL_IsRTL(), 0xFF);
    RTL_UIScript_Init(-7);
    EXPECT_EQ(RTL_UIScript(), -7);
}

// Switched off, even right-to-left text under script 4 reaches the drawing layer exactly as given.
TEST_F(DextrelTest, SwitchedOffEveryTextWrapperPassesItsArguments)
{
    Switch(0, 4);
    // Six units: one Hebrew letter and five of the number. The calls below use different counts,
    // so that a mixed-up call shows in the log.
    const char16_t wide[] = u"\u05D012.5%";
    // Five bytes. The space also ends the hex escape; a digit straight after \x90 would be read as
    // part of it.
    const char bytes[] = "\xD7\x90 12";
    const int32_t spacing[] = {3, 4, 5, 6, 7};
    gdi::HDC dc = surface_.Dc();
    gdi::DrawTextParams params;

    RTL_DrawTextW(dc, wide, 6, &box_, kFormat);
    RTL_DrawTextExW(dc, wide, 4, &box_, kFormat | 1, &params);
    RTL_DrawTextA(dc, bytes, 5, &box_, kFormat | 2);
    RTL_DrawTextExA(dc, bytes, -1, &box_, kFormat | 8, &params);
    RTL_TextOutW(dc, 3, 17, wide, 5);
    RTL_ExtTextOutW(dc, -2, 19, gdi::kEtoClipped, &box_, wide, 5, spacing);
    RTL_TextOutA(dc, 4, 18, bytes, 3);
    RTL_ExtTextOutA(dc, 5, 20, gdi::kEtoOpaque, &box_, bytes, 5, spacing);
    std::vector<gdi::TextCall> log = gdi::TakeTextCallLog();
    ASSERT_EQ(log.size(), 7u);  // DrawTextExA is not among the logged calls

    struct Expected {
        gdi::TextCall::Kind kind;
        // Held as an address, so that the comparison is one of identity: a copy with the same
        // characters would fail. The rectangle and the spacing are compared in the same way.
        const void* text;
        int count;
        uint32_t format;
        int32_t x, y;
        uint32_t options;
        const ui::Rect* rect;
        const int32_t* spacing;
    } expected[] = {
        {gdi::TextCall::kDrawTextW, wide, 6, kFormat, 0, 0, 0, &box_, nullptr},
        {gdi::TextCall::kDrawTextW, wide, 4, kFormat | 1, 0, 0, 0, &box_, nullptr},
        {gdi::TextCall::kDrawTextA, bytes, 5, kFormat | 2, 0, 0, 0, &box_, nullptr},
        {gdi::TextCall::kExtTextOutW, wide, 5, 0, 3, 17, 0, nullptr, nullptr},
        {gdi::TextCall::kExtTextOutW, wide, 5, 0, -2, 19, gdi::kEtoClipped, &box_, spacing},
        {gdi::TextCall::kExtTextOutA, bytes, 3, 0, 4, 18, 0, nullptr, nullptr},
        {gdi::TextCall::kExtTextOutA, bytes, 5, 0, 5, 20, gdi::kEtoOpaque, &box_, spacing},
    };
    // Relies on the size check above, since the rows of expected are indexed by the log's length.
    // Rows stand in the order of the calls, without one for RTL_DrawTextExA.
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].kind, expected[i].kind);
        EXPECT_EQ(log[i].dc, dc);
        EXPECT_EQ(log[i].text, expected[i].text);
        EXPECT_EQ(log[i].count, expected[i].count);
        EXPECT_EQ(log[i].format, expected[i].format);
        EXPECT_EQ(log[i].x, expected[i].x);
        EXPECT_EQ(log[i].y, expected[i].y);
        EXPECT_EQ(log[i].options, expected[i].options);
        EXPECT_EQ(log[i].rect, expected[i].rect);
        EXPECT_EQ(log[i].spacing, expected[i].spacing);
        // With the switch off no call may see the reading bit, not even the text-out calls, which
        // would carry it here.
        EXPECT_EQ(log[i].textAlign, kAlign);
    }
    EXPECT_EQ(gdi::GetTextAlign(dc), kAlign);

    // The four types run from 0x31 to 0x34 in call order, so the loop below can work each one out
    // as 0x31 + i.
    RTL_MessageBoxW(nullptr, u"\u05D0", u"c", 0x31);
    RTL_MessageBoxA(nullptr, "\xD7\x90", "c", 0x32);
    RTL_MessageBoxExW(nullptr, u"\u05D0", u"c", 0x33, 0x40C);
    RTL_MessageBoxExA(nullptr, "\xD7\x90", "c", 0x34, 0x40C);
    std::vector<ui::LoggedBox> boxes = ui::TakeMessageBoxLog();
    ASSERT_EQ(boxes.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(boxes[i].type, 0x31 + i);
        // The log holds wide text for the narrow boxes too: the bytes D7 90 are the UTF-8 form of
        // U+05D0.
        EXPECT_EQ(boxes[i].text, u"\u05D0");
        EXPECT_EQ(boxes[i].caption, u"c");
    }
}

// Rows written from the rules: which text is right-to-left text, and what the wide wrappers draw.
TEST_F(DextrelTest, SwitchedOnWideTextReachesTheDrawingLayerAsTheRulesSay)
{
    enum class Call { kDrawText, kDrawTextEx, kTextOut, kExtTextOut };
    struct Case {
        const char* name;
        int32_t script;
        Call call;
        // A string object rather than a pointer, because one row has a zero unit in the middle.
        // That row passes its length, 3, to the constructor; without it the text would end at the
        // zero.
        std::u16string text;
        int count;
        std::u16string drawn;
        // The count the drawing layer should see. An added sign makes it one larger than the units
        // counted: 5 becomes 6, and -1 is first measured as 5 and then becomes 6.
        int drawnCount;
        bool reading;
    } cases[] = {
        {"number under script 4", 4, Call::kDrawText, u"12.5%", 5, u"\u206E12.5%", 6, true},
        {"number under script 0", 0, Call::kDrawText, u"12.5%", 5, u"12.5%", 5, false},
        {"sign already there", 0, Call::kDrawText, u"1\u206E2", 3, u"1\u206E2", 3, true},
        {"signs without a digit", 4, Call::kDrawText, u" %,", 3, u" %,", 3, false},
        {"slash between digits", 4, Call::kDrawText, u"1/2", 3, u"1/2", 3, false},
        {"degree sign in a number", 4, Call::kDrawText, u"5\u00B0", 2, u"\u206E5\u00B0", 3, true},
        {"plus-minus is no number sign", 4, Call::kDrawText, u"5\u00B1", 2, u"5\u00B1", 2, false},
        {"U+00FF is not above 0xFF", 0, Call::kDrawText, u"\u00FF", 1, u"\u00FF", 1, false},
        {"U+0100 is above 0xFF", 0, Call::kDrawText, u"\u0100", 1, u"\u206E\u0100", 2, true},
        {"sign beyond the count", 0, Call::kDrawText, std::u16string(u"\u0627\u206E"), 1, u"\u206E\u0627", 2, true},
        {"sign beyond a zero unit", 0, Call::kDrawText, std::u16string(u"\u0627\0\u206E", 3), 3,
         std::u16string(u"\u206E\u0627\0\u206E", 4), 4, true},
        {"count -1 is measured", 4, Call::kDrawText, u"12.5%", -1, u"\u206E12.5%", 6, true},
        {"DrawTextExW draws as DrawTextW", 4, Call::kDrawTextEx, u"7", 1, u"\u206E7", 2, true},
        {"Latin through TextOutW", 0, Call::kTextOut, u"abc", 3, u"\u206Eabc", 4, true},
        {"count 0 through TextOutW", 0, Call::kTextOut, u"abc", 0, u"\u206E", 1, true},
        {"sign already there through TextOutW", 0, Call::kTextOut, u"\u206E1", 2, u"\u206E1", 2, true},
        {"Hebrew through ExtTextOutW", 0, Call::kExtTextOut, u"\u05D0\u05D1", 2, u"\u206E\u05D0\u05D1", 3, true},
    };
    gdi::HDC dc = surface_.Dc();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Switch(1, c.script);
        // Needed for every row: a text-out row before this one may have left the reading bit set
        // on the DC.
        gdi::SetTextAlign(dc, kAlign);
        (void)gdi::TakeTextCallLog();
        switch (c.call) {
            case Call::kDrawText: RTL_DrawTextW(dc, c.text.data(), c.count, &box_, kFormat); break;
            case Call::kDrawTextEx: RTL_DrawTextExW(dc, c.text.data(), c.count, &box_, kFormat, nullptr); break;
            // Through this call even Latin text and a count of 0 get the sign and the reading bit,
            // unlike the draw-text calls, where the text itself decides.
            case Call::kTextOut: RTL_TextOutW(dc, 2, 16, c.text.data(), c.count); break;
            case Call::kExtTextOut: RTL_ExtTextOutW(dc, 2, 16, 0, nullptr, c.text.data(), c.count, nullptr); break;
        }
        gdi::TextCall call = OnlyCall();
        EXPECT_EQ(call.wide, c.drawn);
        EXPECT_EQ(call.count, c.drawnCount);
        // An expected text that is a leading part of the given one means that no sign was added.
        // Equal characters are then not enough: the pointer must be the caller's. For "12.5%" with
        // the sign in front the first units differ, and the check is skipped.
        if (c.drawn == c.text.substr(0, c.drawn.size())) {
            EXPECT_EQ(call.text, c.text.data()) << "the caller's own text";
        }
        // The draw-text calls carry the reading order in their format and must leave the DC's
        // alignment as they found it; the text-out calls carry it in the alignment.
        if (c.call == Call::kDrawText || c.call == Call::kDrawTextEx) {
            EXPECT_EQ(call.format, c.reading ? kFormat | kReadingFormat : kFormat);
            EXPECT_EQ(gdi::GetTextAlign(dc), kAlign);
        } else {
            EXPECT_EQ(call.textAlign, c.reading ? kAlign | kReadingAlign : kAlign);
            EXPECT_EQ(gdi::GetTextAlign(dc), c.reading ? kAlign | kReadingAlign : kAlign) << "left set afterwards";
        }
    }
}

// No sign is added to narrow text: pointer and count arrive as given, and a count of -1 stays -1.
// The row for 0x7F writes its text as two literals, because "\x7F1" would be a single escape.
TEST_F(DextrelTest, SwitchedOnAnsiTextGetsTheReadingFlagsOnly)
{
    struct Case {
        const char* name;
        int32_t script;
        std::string text;
        int count;
        bool reading;
    } cases[] = {
        {"number under script 4", 4, "12.5%", 5, true},
        {"number under script 0", 0, "12.5%", 5, false},
        {"byte above 0x7F", 0, "caf\xC3\xA9", 5, true},
        {"0x7F is not above", 0,
         "\x7F"
         "1",
         2, false},
        {"slash between digits", 4, "1/2", 3, false},
        {"signs without a digit", 4, " %,\"", 4, false},
        {"count 0", 4, "12", 0, false},
        {"high byte beyond the count", 0, "ab\xC3\xA9", 2, false},
        {"count -1 is measured", 4, "-12,5", -1, true},
    };
    gdi::HDC dc = surface_.Dc();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Switch(1, c.script);
        RTL_DrawTextA(dc, c.text.c_str(), c.count, &box_, kFormat);
        gdi::TextCall drawn = OnlyCall();
        EXPECT_EQ(drawn.text, c.text.c_str());
        EXPECT_EQ(drawn.count, c.count);
        EXPECT_EQ(drawn.format, c.reading ? kFormat | kReadingFormat : kFormat);

        // The row before may have left the reading bit set, which would hide whether this call
        // sets it.
        gdi::SetTextAlign(dc, kAlign);
        // RTL_TextOutA is not given -1 here. The row that measures its text passes 0 instead, and
        // no bytes hold no digit, so the check below expects no reading bit for that row.
        RTL_TextOutA(dc, 1, 15, c.text.c_str(), std::max(c.count, 0));
        gdi::TextCall out = OnlyCall();
        EXPECT_EQ(out.text, c.text.c_str());
        EXPECT_EQ(out.textAlign, c.reading && c.count != -1 ? kAlign | kReadingAlign : kAlign);

        // A message box takes no count, so the text is cut to it first: two bytes of "ab\xC3\xA9"
        // leave "ab". The caption holds high bytes in every row; if it were tested, the rows with
        // plain text would get the flags as well.
        RTL_MessageBoxA(nullptr, c.text.substr(0, c.count < 0 ? c.text.size() : c.count).c_str(), "\xC3\xA9", 0x40);
        std::vector<ui::LoggedBox> boxes = ui::TakeMessageBoxLog();
        ASSERT_EQ(boxes.size(), 1u);
        // 0x40 with 0x180000 added gives 0x180040.
        EXPECT_EQ(boxes[0].type, c.reading ? 0x180040u : 0x40u) << "the caption is never tested";
    }
}

// The first box has its only Hebrew letter at the end of the text, so a test that stopped early
// would miss it. The second has one in the caption alone and keeps its type 2.
TEST_F(DextrelTest, WideMessageBoxesTestTheirTextToItsEnd)
{
    Switch(1, 0);
    RTL_MessageBoxW(nullptr, u"abc\u05D0", u"t", 1);
    RTL_MessageBoxExW(nullptr, u"abc", u"\u05D0", 2, 0x40C);
    RTL_MessageBoxExA(nullptr, "x\xD7\x90", "t", 3, 0x40C);
    std::vector<ui::LoggedBox> boxes = ui::TakeMessageBoxLog();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].type, 0x180001u);
    EXPECT_EQ(boxes[1].type, 2u);
    EXPECT_EQ(boxes[2].type, 0x180003u);
    EXPECT_EQ(boxes[2].text, u"x\u05D0");
}

// The sign in front takes no room: a zero advance comes first, then the caller's, read no further than its count.
TEST_F(DextrelTest, SpacingOfThePrefixedCopyStartsWithAZero)
{
    Switch(1, 0);
    std::vector<int32_t> spacing{5, 6, 7};  // exactly the count: a read past it is a heap overflow
    // The wrapper has to build a longer array for the four units it draws, since the caller's
    // three advances no longer match them.
    RTL_ExtTextOutW(surface_.Dc(), 1, 15, 0, nullptr, u"abc", 3, spacing.data());
    gdi::TextCall call = OnlyCall();
    EXPECT_EQ(call.wide, u"\u206Eabc");
    EXPECT_EQ(call.advances, (std::vector<int32_t>{0, 5, 6, 7}));

    // The sign stands in the middle here, and that is enough: it need not be in front for the text
    // to go through unchanged.
    RTL_ExtTextOutW(surface_.Dc(), 1, 15, 0, nullptr, u"a\u206Ec", 3, spacing.data());
    call = OnlyCall();
    EXPECT_EQ(call.spacing, spacing.data()) << "no copy, no new array";
    EXPECT_EQ(call.count, 3);
}

// A null text is not right-to-left text, even with the switch on and script 4. Each wrapper hands
// on pointer and count and adds no flag.
TEST_F(DextrelTest, NullTextWithACountIsPassedOnUnread)
{
    Switch(1, 4);
    gdi::HDC dc = surface_.Dc();
    RTL_DrawTextW(dc, nullptr, 4, &box_, kFormat);
    gdi::TextCall call = OnlyCall();
    EXPECT_EQ(call.text, nullptr);
    EXPECT_EQ(call.count, 4);
    EXPECT_EQ(call.format, kFormat);
    // The wide text-out call marks even Latin text and an empty count, so null has to be told
    // apart before that happens; the alignment below stays plain.
    RTL_TextOutW(dc, 0, 0, nullptr, 3);
    call = OnlyCall();
    EXPECT_EQ(call.text, nullptr);
    EXPECT_EQ(call.count, 3);
    EXPECT_EQ(gdi::GetTextAlign(dc), kAlign);
    RTL_DrawTextA(dc, nullptr, 2, &box_, kFormat);
    EXPECT_EQ(OnlyCall().format, kFormat);
    // The same holds without a count: the box keeps its type 5.
    RTL_MessageBoxW(nullptr, nullptr, u"c", 5);
    std::vector<ui::LoggedBox> boxes = ui::TakeMessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, 5u);
}

// The rules written a second way: sets of signs and searches instead of a loop over units.
bool NumberText(const std::u16string& text)
{
    // The slash is absent, which is why "1/2" is no number. U+206E is present, so a number that
    // already carries the sign is still one.
    static const std::u16string kNumberUnits = u" \"%*+,-.\u00B0\u206E0123456789";
    // Both halves are needed: " %," has only allowed units but no digit, and an empty text passes
    // the first search and fails the second.
    return text.find_first_not_of(kNumberUnits) == std::u16string::npos &&
           text.find_first_of(u"0123456789") != std::u16string::npos;
}

bool NumberText(const std::string& text)
{
    // The literal is split because the digits would otherwise continue the escape \xB0.
    static const std::string kNumberBytes = " \"%*+,-.\xB0"
                                            "0123456789";
    return text.find_first_not_of(kNumberBytes) == std::string::npos &&
           text.find_first_of("0123456789") != std::string::npos;
}

bool RightToLeft(const std::u16string& text, int32_t script)
{
    // The bound lies between 0xFF and 0x100 and holds under any script, while numbers count under
    // script 4 alone. "12.5%" is therefore right-to-left under 4 and not under 0.
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x100; }) ||
           (script == 4 && NumberText(text));
}

bool RightToLeft(const std::string& text, int32_t script)
{
    // The cast matters where char is signed: the byte 0xC3 would be -61 there and fall below 0x80.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) ||
           (script == 4 && NumberText(text));
}

// Draws random texts, works out the expected call from the helpers above and compares it with what
// the wide and the narrow wrapper pass on. A change to the library's rules has to be made in those
// helpers as well.
TEST_F(DextrelTest, SeededTextsFollowTheRulesWrittenAnotherWay)
{
    // The order matters: the first 12 entries, eleven number signs and the slash, form the short
    // range picked from most often. The tail holds the values on both sides of the 0xFF bound, the
    // sign itself, half of a surrogate pair and a zero.
    static const char16_t kUnits[] = {u'0', u'4', u'9', u' ',   u'"',   u'%',   u'*',   u'+',   u',',   u'-',   u'.',
                                      u'/', u'a', u')', 0x00B0, 0x00B1, 0x00FF, 0x0100, 0x05D0, 0x206E, 0xD83D, 0};
    // The seed is fixed, so that a failing round comes back on the next run.
    std::mt19937 random(20261215);
    gdi::HDC dc = surface_.Dc();
    for (int round = 0; round < 600; ++round) {
        int32_t script = random() % 2 == 0 ? 0 : 4;
        // The flag lies between 1 and 255, so its low byte is not zero and the switch is on in
        // every round.
        Switch(1 + static_cast<int>(random() % 255), script);
        std::u16string text;
        std::string bytes;
        size_t length = random() % 7;
        for (size_t i = 0; i < length; ++i) {
            // Mostly number signs, so that numeric texts come up often.
            size_t pick = random() % (random() % 3 == 0 ? std::size(kUnits) : 12);
            text += kUnits[pick];
            // One byte in five may have any value. The others are the wide unit cut to seven bits,
            // so U+00B0 becomes 0x30, the digit 0.
            bytes += static_cast<char>(random() % 5 == 0 ? random() % 256 : kUnits[pick] & 0x7F);
        }
        bool measured = random() % 4 == 0;
        // The range includes 0 and the full length, so empty counts come up too.
        int count = measured ? -1 : static_cast<int>(random() % (length + 1));
        // Measuring stops at the first zero unit; if there is none, find answers npos and substr
        // takes the whole text. An explicit count keeps a zero inside it.
        std::u16string counted = measured ? text.substr(0, text.find(u'\0')) : text.substr(0, count);
        std::string countedBytes = measured ? bytes.substr(0, bytes.find('\0')) : bytes.substr(0, count);
        SCOPED_TRACE(::testing::Message() << "round " << round << " script " << script << " count " << count);

        RTL_DrawTextW(dc, text.c_str(), count, &box_, kFormat);
        gdi::TextCall call = OnlyCall();
        bool reading = RightToLeft(counted, script);
        // The sign is looked for only up to the first zero unit, whereas the test for
        // right-to-left text covers all counted units. A letter, a zero and the sign with count 3
        // therefore still get a sign in front.
        bool holdsSign = counted.substr(0, counted.find(u'\0')).find(kShapes) != std::u16string::npos;
        std::u16string expected = reading && !holdsSign ? kShapes + counted : counted;
        EXPECT_EQ(call.wide, expected);
        // A prefixed copy has a real count, even where the caller gave -1; without a copy the
        // caller's count goes through, -1 included.
        EXPECT_EQ(call.count, reading && !holdsSign ? static_cast<int>(counted.size()) + 1 : count);
        EXPECT_EQ(call.format, reading ? kFormat | kReadingFormat : kFormat);

        RTL_DrawTextA(dc, bytes.c_str(), count, &box_, kFormat);
        call = OnlyCall();
        EXPECT_EQ(call.count, count);
        EXPECT_EQ(call.format, RightToLeft(countedBytes, script) ? kFormat | kReadingFormat : kFormat);
    }
}

// A DC of this program is known inside the library: its drawing lands in this program's surface.
TEST_F(DextrelTest, DrawingOnTheProgramsDcChangesItsSurface)
{
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        Switch(flag, 0);
        // Cleared for each flag, or the pixels of the first pass would satisfy the second.
        surface_.Clear();
        int dark = 0;
        ASSERT_GT(RTL_DrawTextW(surface_.Dc(), u"Hello", 5, &box_, 0), 0);
        for (int32_t y = 0; y < surface_.Height(); ++y)
            for (int32_t x = 0; x < surface_.Width(); ++x)
                dark += surface_.Dark(x, y);
        // A loose bound: it shows that glyphs arrived on the surface without depending on their
        // exact shapes.
        EXPECT_GT(dark, 10);
    }
}

ui::LRESULT PlainProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return ui::DefWindowProc(window, message, wParam, lParam);
}

void RegisterClassOnce(const std::u16string& name, ui::WindowProc proc)
{
    ui::WindowClassEx windowClass;
    windowClass.proc = proc;
    windowClass.className = name;
    (void)ui::RegisterClassEx(windowClass);  // 0 once it is registered
}

// Creates a wide and a narrow window for each row, with the switch off and on, and reads the style
// back from the window. Off, the caller's extended style must come back unchanged.
TEST_F(DextrelTest, NewWindowsGetTheirExtendedStyleByClassAndStyle)
{
    struct Case {
        std::u16string className;
        uint32_t style;
        uint32_t exStyle;
        // The bits put on top of the caller's when switched on. Some kinds get 0x2000 alone, the
        // rest 0x7000, which is 0x1000, 0x2000 and 0x4000 together. They are combined by OR, so a
        // caller's 0x1000 with 0x2000 gives 0x3000.
        uint32_t added;
    } cases[] = {
        {u"BUTTON", 0x0, 0, 0x2000},       // push button
        {u"BUTTON", 0x1, 0x200, 0x2200},   // default push button, the caller's bit kept
        {u"button", 0x2, 0, 0x7000},       // check box
        {u"Button", 0x10000, 0, 0x2000},   // other bits do not matter
        {u"Static", 0x0, 0, 0x7000},       // left-aligned text
        {u"Static", 0x4, 0, 0x2000},       // black rectangle
        {u"STATIC", 0x8, 0x1000, 0x3000},  // grey rectangle
        {u"Edit", 0x0, 0, 0x7000},         // every other window
        {u"Statics", 0x4, 0, 0x7000},      // a name is compared whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className.begin(), c.className.end()) + " " + std::to_string(c.style));
        RegisterClassOnce(c.className, PlainProc);
        for (int flag : {0, 1}) {
            Switch(flag, 0);
            // The pop-up bit lets the window exist without a parent. It also sets a style bit
            // outside the button and static kinds, which the choice of the extended style must
            // ignore.
            ui::HWND window = RTL_CreateWindowExW(c.exStyle, c.className.c_str(), u"", c.style | ui::kWsPopup, 0, 0, 10,
                                                  10, nullptr, 0, nullptr, nullptr);
            ASSERT_NE(window, nullptr);
            uint32_t expected = flag != 0 ? c.exStyle | c.added : c.exStyle;
            EXPECT_EQ(static_cast<uint32_t>(ui::GetWindowLongPtr(window, ui::kGwlExStyle)), expected);
            std::string narrow(c.className.begin(), c.className.end());
            ui::HWND narrowWindow = RTL_CreateWindowExA(c.exStyle, narrow.c_str(), "", c.style | ui::kWsPopup, 0, 0, 10,
                                                        10, nullptr, 0, nullptr, nullptr);
            ASSERT_NE(narrowWindow, nullptr);
            EXPECT_EQ(static_cast<uint32_t>(ui::GetWindowLongPtr(narrowWindow, ui::kGwlExStyle)), expected);
            // Cleanup: a status here changes nothing the test checks.
            (void)ui::DestroyWindow(window);
            (void)ui::DestroyWindow(narrowWindow);
        }
    }
    // A class atom is no name: it counts as every other window, and our window system,
    // which knows classes by name only, makes no window of it.
    Switch(1, 0);
    // The number is the atom itself, carried in the pointer. Comparing it as a class name would
    // read memory at 0xC001, so the wrapper has to recognise it first.
    EXPECT_EQ(RTL_CreateWindowExW(0, reinterpret_cast<const char16_t*>(uintptr_t{0xC001}), u"", 0, 0, 0, 1, 1, nullptr,
                                  0, nullptr, nullptr),
              nullptr);
}

// Set only around the one create call, so that DrawingProc draws nothing at any other time.
GraphicsTestSupport::GraphicsTestSurface* g_drawnDuringCreate = nullptr;
int g_heightDrawnDuringCreate = 0;

ui::LRESULT DrawingProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    // The create message arrives while RTL_CreateWindowExW is still running, so the draw below
    // enters the library a second time on the same thread. A lock that did not admit its own
    // holder again would hang here.
    if (message == ui::kMsgCreate && g_drawnDuringCreate != nullptr) {
        ui::Rect box{0, 0, 40, 20};
        g_heightDrawnDuringCreate = RTL_DrawTextW(g_drawnDuringCreate->Dc(), u"1", 1, &box, 0);
    }
    return ui::DefWindowProc(window, message, wParam, lParam);
}

// The library lock is held while a window is made; its procedure may call the library again.
TEST_F(DextrelTest, WindowProcedureDrawsThroughTheLibraryWhileItsWindowIsMade)
{
    Switch(1, 4);
    RegisterClassOnce(u"DextrelDrawsWhileMade", DrawingProc);
    g_drawnDuringCreate = &surface_;
    ui::HWND window =
        RTL_CreateWindowExW(0, u"DextrelDrawsWhileMade", u"", ui::kWsPopup, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
    g_drawnDuringCreate = nullptr;
    ASSERT_NE(window, nullptr);
    EXPECT_GT(g_heightDrawnDuringCreate, 0);
    std::vector<gdi::TextCall> log = gdi::TakeTextCallLog();
    ASSERT_EQ(log.size(), 1u);
    // "1" is a number under script 4, so the nested call did the full work, prefixed copy
    // included, instead of being passed through.
    EXPECT_EQ(log[0].wide, u"\u206E1");
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::DestroyWindow(window);
}

// Throws before the window is finished, so the exception has to travel out through the create call
// that the wrapper made.
ui::LRESULT ThrowingProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (message == ui::kMsgCreate)
        throw std::runtime_error("procedure refused");
    return ui::DefWindowProc(window, message, wParam, lParam);
}

// What a window procedure throws inside a wrapper stops at the library's edge: the call
// answers its failure value and leaves one line in the system log; the library lock is free
// again.
TEST_F(DextrelTest, WhatThrowsInsideAWrapperBecomesItsFailureAndALogLine)
{
    Switch(1, 0);
    RegisterClassOnce(u"DextrelThrowsWhileMade", ThrowingProc);
    (void)kv_testing::TakeSysLogEntries();
    EXPECT_EQ(RTL_CreateWindowExW(0, u"DextrelThrowsWhileMade", u"", ui::kWsPopup, 0, 0, 10, 10, nullptr, 0, nullptr,
                                  nullptr),
              nullptr);
    EXPECT_EQ(
        RTL_CreateWindowExA(0, "DextrelThrowsWhileMade", "", ui::kWsPopup, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr),
        nullptr);
    const std::vector<kv_testing::SysLogEntry> entries = kv_testing::TakeSysLogEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "Dextrel: RTL_CreateWindowExW failed: procedure refused");
    EXPECT_EQ(entries[1].message, "Dextrel: RTL_CreateWindowExA failed: procedure refused");
    EXPECT_EQ(entries[0].level, 3);  // LOG_ERR
    // Another thread takes the lock: the throwing calls gave it back.
    std::thread other([] { RTL_UIScript_Init(4); });
    // If the lock were still held, this join would not return. A call from the test's own thread
    // would prove nothing, as the lock lets its holder in again.
    other.join();
    EXPECT_EQ(RTL_UIScript(), 4);
}

// Without memory for the prefixed copy the caller's own text is drawn, still read right to
// left.
TEST_F(DextrelTest, WithoutMemoryForTheCopyTheCallersTextIsDrawn)
{
    Switch(1, 4);
    // Long enough to need an allocation; the copy reserves its units, the sign and a zero.
    const std::u16string digits(40, u'7');
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "ExtTextOutW" : "DrawTextW");
        (void)gdi::TakeTextCallLog();
        // For 40 digits this is 42 units of two bytes, 84 in all. The match is exact, so a change
        // in how much the copy reserves has to be repeated here.
        g_failAllocationOfSize = (digits.size() + 2) * sizeof(char16_t);
        if (wide)
            EXPECT_TRUE(RTL_ExtTextOutW(surface_.Dc(), 2, 16, 0, nullptr, digits.data(),
                                        static_cast<int>(digits.size()), nullptr));
        else
            EXPECT_GT(RTL_DrawTextW(surface_.Dc(), digits.data(), -1, &box_, kFormat), 0);
        EXPECT_EQ(g_failAllocationOfSize, 0u) << "the copy's allocation was asked for";
        // Disarms the failure even if the check above did not hold, so that it cannot strike a
        // later, unrelated allocation.
        g_failAllocationOfSize = 0;
        gdi::TextCall call = OnlyCall();
        // The failed copy costs the sign but not the reading order: the text arrives unprefixed,
        // and the flag checked below is still set.
        EXPECT_EQ(call.text, digits.data()) << "the caller's own text";
        EXPECT_EQ(call.wide, digits);
        if (wide)
            EXPECT_EQ(call.textAlign, kAlign | kReadingAlign);
        else
            EXPECT_EQ(call.format, kFormat | kReadingFormat);
    }
}

// The template in the library's own file, byte for byte as its fields are laid out: a
// right-ordered, right-justified pop-up holding one item with id 30, both titled " ".
TEST(DextrelTemplate, LibraryCarriesTheRightOrderedMenu)
{
    std::vector<uint8_t> expected;
    // Writes the lowest byte first, whatever the machine's own order: 0x6000 in four bytes becomes
    // 00 60 00 00.
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            expected.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    put(1, 2);       // version
    // Skips the four bytes of the help id, so the first item starts at byte 8.
    put(4, 2);       // offset of the first item after this field
    put(0, 4);       // help id
    put(0x6000, 4);  // right order + right justify
    put(0, 4);       // state
    put(0, 4);       // id
    // 0x80 marks the last item of its level and 0x01 a pop-up; the inner item below has 0x80
    // alone.
    put(0x81, 2);    // pop-up, last
    put(u' ', 2);    // text, its zero, padding to a 4-byte boundary
    put(0, 2);
    // The text's zero ends at byte 26, and these two bytes bring the next field to 28.
    put(0, 2);
    put(0, 4);     // help id of the pop-up
    put(0, 4);     // string
    put(0, 4);     // state
    put(30, 4);    // id
    put(0x80, 2);  // last
    put(u' ', 2);
    put(0, 2);
    // Pads the inner item in the same way, from 50 to 52.
    put(0, 2);
    ASSERT_EQ(expected.size(), 52u);

    int error = 0;
    auto resources = platform::resources::ModuleResources::Open(KV_DEXTREL_FILE, error);
    ASSERT_NE(resources, nullptr) << error;
    const platform::resources::Resource* menu = resources->ById("MENU", 1);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->data, expected);
}

// The library's own module, as the loader names it (opened and given back at once).
void* DextrelModule()
{
    std::string error;
    void* module = platform::os::ModuleOpen(KV_DEXTREL_FILE, &error);
    EXPECT_NE(module, nullptr) << error;
    if (module != nullptr) {
        // The caller uses the handle after this close, so it depends on the library staying loaded
        // by other means.
        EXPECT_EQ(platform::os::ModuleClose(module, &error), 0) << error;
    }
    return module;
}

// What KindOf finds out about a menu by trying it in both places, since a bar and a pop-up are
// told apart here by where they are accepted.
struct MenuKind {
    int32_t items;
    bool rightToLeft;
    bool fitsAPopupItem;  // a pop-up that sits in no item
    bool fitsAWindow;     // a bar
};

// Tries the menu as a pop-up item and then as a window's bar, and takes it out again each time, so
// the caller still owns it. The class DextrelMenuHolder must be registered first, or no window is
// made and fitsAWindow is false.
MenuKind KindOf(ui::HMENU menu)
{
    MenuKind kind{ui::GetMenuItemCount(menu), ui::IsMenuRightToLeft(menu), false, false};
    ui::HMENU holder = ui::CreateMenu();
    kind.fitsAPopupItem = ui::AppendMenuW(holder, ui::kMfPopup, reinterpret_cast<uintptr_t>(menu), u"x");
    if (kind.fitsAPopupItem)
        (void)ui::RemoveMenu(holder, 0, ui::kMfByPosition);  // the menu stays ours
    (void)ui::DestroyMenu(holder);
    ui::HWND window = ui::CreateWindowEx(0, u"DextrelMenuHolder", u"", ui::kWsPopup | ui::kWsCaption, 0, 0, 50, 50,
                                         nullptr, 0, nullptr, nullptr);
    kind.fitsAWindow = window != nullptr && ui::SetMenu(window, menu);
    // The menu is detached before the window goes, because the caller destroys it later and
    // expects that to succeed.
    if (window != nullptr) {
        (void)ui::SetMenu(window, nullptr);
        // Cleanup: a status here changes nothing the test checks.
        (void)ui::DestroyWindow(window);
    }
    return kind;
}

TEST_F(DextrelTest, MenusComeFromTheRightOrderedTemplateWhileSwitchedOn)
{
    RegisterClassOnce(u"DextrelMenuHolder", PlainProc);
    void* own = DextrelModule();
    struct Case {
        const char* name;
        int flag;
        void* module;
        bool rightToLeft;
    } cases[] = {
        {"switched off", 0, own, false},
        {"the library's own template", 1, own, true},
        {"a module without the template", 1, platform::os::ProgramModule(), false},
        {"no module: the program's, stored by RTL_Init", 1, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handle is set before RTL_Init, which puts the program's module in place of a null
        // one; the last row depends on this order.
        RTL_SetHandle(c.module);
        RTL_Init(c.flag);
        // Taken before both menus are made. KindOf destroys its own holder, so after the two
        // destroy calls a higher count can only come from menus the wrappers left over.
        const auto liveBefore = ui::test::LiveMenuCount();
        ui::HMENU bar = RTL_CreateMenu();
        ui::HMENU popup = RTL_CreatePopupMenu();
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(popup, nullptr);
        MenuKind barKind = KindOf(bar), popupKind = KindOf(popup);
        // The template's pop-up comes with an item, id 30, so the wrappers have to empty it before
        // handing it out.
        EXPECT_EQ(barKind.items, 0);
        EXPECT_EQ(popupKind.items, 0);
        EXPECT_EQ(barKind.rightToLeft, c.rightToLeft);
        EXPECT_EQ(popupKind.rightToLeft, c.rightToLeft);
        EXPECT_TRUE(barKind.fitsAWindow);
        EXPECT_TRUE(popupKind.fitsAPopupItem) << "the pop-up sits in no menu";
        EXPECT_TRUE(ui::DestroyMenu(bar));
        EXPECT_TRUE(ui::DestroyMenu(popup));
        EXPECT_EQ(ui::test::LiveMenuCount(), liveBefore) << "no menu of the template is left behind";
    }
    // The last row left the program's module in place; this puts the library's own back for
    // whatever runs next.
    RTL_SetHandle(own);
}

}  // namespace
