// The "EDIT" class and the text clipboard: scripted keys and messages against the
// text, the selection and the parent's notifications; clipboard commands; undo;
// line counts of wrapped text against the drawing layer's own measure.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/TestHooks.h"
#include "tests/platform/ui/MessageLog.h"
#include "platform/gdi/Gdi.h"
#include "platform/controls/Edit.h"
#include "platform/ui/Ui.h"

namespace platform::ui::edittest {

using testing_log::MessageLog;

// The control's id comes back in the low word of each kMsgCommand, which is how the fixture tells
// its control's notifications from others.
constexpr uintptr_t kEditId = 7;
constexpr uint32_t kSingle = kWsChild | kWsVisible | kEsAutoHScroll;
constexpr uint32_t kMulti = kWsChild | kWsVisible | kEsMultiline | kEsAutoVScroll;
constexpr uint32_t kVkEndKey = 0x23, kVkHomeKey = 0x24, kVkDeleteKey = 0x2E;

// One scripted step: a message to the control, with Shift held or not.
struct Step {
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool shift = false;
};
Step Ch(char16_t c)
{
    // Control codes travel as characters too: 8 is backspace, 0x01 selects all and 0x1A undoes,
    // while delete and the arrows are sent with Key.
    return {kMsgChar, c, 0, false};
}
Step Key(uint32_t vk, bool shift = false)
{
    return {kMsgKeyDown, vk, 0, shift};
}
Step Sel(int32_t a, int32_t b)
{
    // The start goes through uint32_t, so -1 arrives as 0xFFFFFFFF and not sign-extended to 64
    // bits; the end keeps its sign as an LPARAM. An end of -1 means the end of the text, a start
    // of -1 drops the selection.
    return {kEmSetSel, static_cast<WPARAM>(static_cast<uint32_t>(a)), static_cast<LPARAM>(b), false};
}
Step Msg(uint32_t m, WPARAM w = 0)
{
    return {m, w, 0, false};
}

struct Note {
    uint32_t code;
    std::u16string text;  // the control's text when the note came
    // Member-wise equality lets a test compare the whole list of notes, order included, with one
    // EXPECT_EQ.
    bool operator==(const Note&) const = default;
};

class EditClassTest : public testing::Test {
protected:
    // Keys, clipboard and the beep count are shared by the tests, so each starts by clearing them.
    // The log is set up before the parent window exists, so no command can arrive before the
    // answer is in place.
    void SetUp() override
    {
        test::ResetInput();
        test::ResetClipboard();
        (void)TakeBeepCount();
        MessageLog::Get().Only({kMsgCommand});
        // Answers commands from the control under test and records them; nullopt gives no answer
        // for anything else. The lambda holds the fixture by pointer, so TearDown has to remove it
        // before the fixture dies.
        MessageLog::Get().SetAnswer([this](HWND, uint32_t m, WPARAM wp, LPARAM l) -> std::optional<LRESULT> {
            if (m != kMsgCommand || (wp & 0xFFFF) != kEditId)
                return std::nullopt;
            // The handle is taken from the message and not from edit_, which is still unset or
            // stale for a command sent while CreateWindowEx is running.
            auto control = reinterpret_cast<HWND>(l);
            char16_t buffer[256] = {};
            (void)SendMessage(control, kMsgGetText, 256, reinterpret_cast<LPARAM>(buffer));
            // The text is read inside the notification, so a note proves what the control held at
            // that moment; 256 units are room enough for the scripts' short texts.
            notes_.push_back({static_cast<uint32_t>(wp >> 16), buffer});
            return 0;
        });
        parent_ = CreateWindowEx(0, MessageLog::ClassName(), u"", kWsPopup | kWsVisible, 50, 50, 400, 300, nullptr, 0,
                                 nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override
    {
        // Cleanup: a status here changes nothing the test checks.
        if (edit_ != nullptr)
            (void)DestroyWindow(edit_);
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(parent_);
        MessageLog::Get().SetAnswer(nullptr);
        MessageLog::Get().Only({});
        MessageLog::Get().Clear();
        test::ResetInput();
        test::ResetClipboard();
    }
    // Holds one control at a time: the previous one is destroyed first, so a test can call this
    // repeatedly and a text limit or selection does not carry over.
    HWND Make(uint32_t style, const std::u16string& text, int32_t width = 200, int32_t height = 24)
    {
        // Cleanup: a status here changes nothing the test checks.
        if (edit_ != nullptr)
            (void)DestroyWindow(edit_);
        edit_ =
            CreateWindowEx(0, kEditClassName, text, style, 10, 10, width, height, parent_, kEditId, nullptr, nullptr);
        // Commands sent while the old control goes or the new one is made are dropped, so notes_
        // holds just what the test causes.
        notes_.clear();
        return edit_;
    }
    std::u16string Text()
    {
        // The buffer has one unit more than the length for the terminator; the copied count leaves
        // the terminator out, so resizing to it cuts the buffer to the text.
        auto n = SendMessage(edit_, kMsgGetTextLength, 0, 0);
        std::u16string out(static_cast<size_t>(n) + 1, u'\0');
        auto copied = SendMessage(edit_, kMsgGetText, out.size(), reinterpret_cast<LPARAM>(out.data()));
        out.resize(static_cast<size_t>(copied));
        return out;
    }
    std::pair<uint32_t, uint32_t> Selection()
    {
        // The start value 99 would show through if the control left a pointer unwritten. The
        // packed answer is checked as well: a selection of 1 to 3 must return 0x00030001, start in
        // the low word.
        uint32_t a = 99, b = 99;
        LRESULT packed = SendMessage(edit_, kEmGetSel, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        EXPECT_EQ(static_cast<uint32_t>(packed), (a & 0xFFFF) | (b << 16));
        return {a, b};
    }
    void Run(const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            // Shift is key state and not part of the message, so it is set before each step and
            // let go after the last, or it would leak into the next call.
            test::SetKeyDown(kVkShift, s.shift);
            (void)SendMessage(edit_, s.message, s.wParam, s.lParam);
        }
        test::SetKeyDown(kVkShift, false);
    }

    HWND parent_ = nullptr;
    HWND edit_ = nullptr;
    std::vector<Note> notes_;
};

struct ScriptCase {
    const char* name;
    uint32_t style;
    std::u16string text;
    std::vector<Step> steps;
    std::u16string wantText;
    std::pair<uint32_t, uint32_t> wantSel;
    std::vector<Note> wantNotes;
    uint32_t wantBeeps = 0;
};

TEST_F(EditClassTest, ScriptedKeysAndMessages)
{
    const uint32_t ch = kEnChange;
    // Positions count UTF-16 units and a line break is two. In "abc\r\nde" the second line starts
    // at 5, so down from 2 lands on 7 and up from 6, column 1, lands on 1; backspace at 3 in
    // "a\r\nb" removes both units and leaves the caret at 1. A typed character refused by the
    // limit sends kEnMaxText with the text unchanged and beeps once, whereas replacing a selection
    // at the limit is no growth and passes.
    const std::vector<ScriptCase> cases = {
        {"typing into an empty field",
         kSingle,
         u"",
         {Ch('a'), Ch('b'), Ch('c')},
         u"abc",
         {3, 3},
         {{ch, u"a"}, {ch, u"ab"}, {ch, u"abc"}}},
        {"a character replaces the selection", kSingle, u"hello", {Sel(1, 4), Ch('X')}, u"hXo", {2, 2}, {{ch, u"hXo"}}},
        {"backspace deletes before the caret", kSingle, u"abcd", {Sel(3, 3), Ch(8)}, u"abd", {2, 2}, {{ch, u"abd"}}},
        {"backspace at the start changes nothing", kSingle, u"abcd", {Sel(0, 0), Ch(8)}, u"abcd", {0, 0}, {}},
        {"delete removes after the caret",
         kSingle,
         u"abcd",
         {Sel(1, 1), Key(kVkDeleteKey)},
         u"acd",
         {1, 1},
         {{ch, u"acd"}}},
        {"delete removes the selection", kSingle, u"abcd", {Sel(0, -1), Key(kVkDeleteKey)}, u"", {0, 0}, {{ch, u""}}},
        {"arrows, home and end move the caret", kSingle, u"abcd", {Sel(2, 2), Key(kVkLeft)}, u"abcd", {1, 1}, {}},
        {"end goes to the end", kSingle, u"abcd", {Sel(1, 1), Key(kVkEndKey)}, u"abcd", {4, 4}, {}},
        {"home goes to the start", kSingle, u"abcd", {Sel(3, 3), Key(kVkHomeKey)}, u"abcd", {0, 0}, {}},
        {"shift extends the selection",
         kSingle,
         u"abcd",
         {Sel(1, 1), Key(kVkRight, true), Key(kVkRight, true)},
         u"abcd",
         {1, 3},
         {}},
        {"shift+home selects back to the start",
         kSingle,
         u"abcd",
         {Sel(3, 3), Key(kVkHomeKey, true)},
         u"abcd",
         {0, 3},
         {}},
        {"left collapses a selection to its start", kSingle, u"abcd", {Sel(1, 3), Key(kVkLeft)}, u"abcd", {1, 1}, {}},
        {"right collapses a selection to its end", kSingle, u"abcd", {Sel(1, 3), Key(kVkRight)}, u"abcd", {3, 3}, {}},
        {"return breaks a multi-line line", kMulti, u"ab", {Sel(1, 1), Ch('\r')}, u"a\r\nb", {3, 3}, {{ch, u"a\r\nb"}}},
        {"return does nothing in a single line", kSingle, u"ab", {Sel(1, 1), Ch('\r')}, u"ab", {1, 1}, {}},
        {"backspace takes a line break whole", kMulti, u"a\r\nb", {Sel(3, 3), Ch(8)}, u"ab", {1, 1}, {{ch, u"ab"}}},
        {"right steps over a line break", kMulti, u"a\r\nb", {Sel(1, 1), Key(kVkRight)}, u"a\r\nb", {3, 3}, {}},
        {"down keeps the column", kMulti, u"abc\r\nde", {Sel(2, 2), Key(kVkDown)}, u"abc\r\nde", {7, 7}, {}},
        {"up keeps the column", kMulti, u"abc\r\nde", {Sel(6, 6), Key(kVkUp)}, u"abc\r\nde", {1, 1}, {}},
        {"read-only refuses typing with a beep",
         kSingle | kEsReadOnly,
         u"ab",
         {Sel(0, -1), Ch('x')},
         u"ab",
         {0, 2},
         {},
         1},
        {"read-only refuses clear and backspace",
         kSingle | kEsReadOnly,
         u"ab",
         {Sel(0, -1), Msg(kMsgClear), Ch(8)},
         u"ab",
         {0, 2},
         {},
         1},
        {"select all then type", kSingle, u"hello", {Sel(0, -1), Ch('z')}, u"z", {1, 1}, {{ch, u"z"}}},
        {"(-1, 0) drops the selection and keeps the caret",
         kSingle,
         u"hello",
         {Sel(1, 4), Sel(-1, 0)},
         u"hello",
         {4, 4},
         {}},
        {"(0, 0) goes back to the start", kSingle, u"hello", {Sel(2, 5), Sel(0, 0)}, u"hello", {0, 0}, {}},
        {"an end past the text is cut to it", kSingle, u"hello", {Sel(2, 99)}, u"hello", {2, 5}, {}},
        {"control+A selects everything", kSingle, u"hello", {Sel(2, 2), Ch(0x01)}, u"hello", {0, 5}, {}},
        {"the limit stops a fourth character",
         kSingle,
         u"",
         {Msg(kEmLimitText, 3), Ch('a'), Ch('b'), Ch('c'), Ch('d')},
         u"abc",
         {3, 3},
         {{ch, u"a"}, {ch, u"ab"}, {ch, u"abc"}, {kEnMaxText, u"abc"}},
         1},
        {"at the limit a selection is still replaced",
         kSingle,
         u"abc",
         {Msg(kEmLimitText, 3), Sel(1, 2), Ch('x')},
         u"axc",
         {2, 2},
         {{ch, u"axc"}}},
        {"setting the text notifies with the new text",
         kSingle,
         u"old",
         {{kMsgSetText, 0, reinterpret_cast<LPARAM>(u"new text"), false}},
         u"new text",
         {0, 0},
         {{ch, u"new text"}}},
        {"control characters insert nothing", kSingle, u"ab", {Sel(2, 2), Ch(0x02), Ch(0x7F)}, u"ab", {2, 2}, {}},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new control for each row keeps a text limit or an undo step out of the next one; the
        // beep count is read once more so that only the script's own beeps are compared.
        Make(c.style, c.text);
        (void)TakeBeepCount();
        Run(c.steps);
        EXPECT_EQ(Text(), c.wantText);
        EXPECT_EQ(Selection(), c.wantSel);
        EXPECT_EQ(notes_, c.wantNotes);
        EXPECT_EQ(TakeBeepCount(), c.wantBeeps);
    }
}

TEST_F(EditClassTest, TakingTheFocusNotifiesTheParent)
{
    Make(kSingle, u"x");
    (void)SetFocus(edit_);
    ASSERT_EQ(GetFocus(), edit_);
    ASSERT_FALSE(notes_.empty());
    EXPECT_EQ(notes_.front(), (Note{kEnSetFocus, u"x"}));
}

TEST_F(EditClassTest, GetTextCountsTheUnitsCopied)
{
    Make(kSingle, u"abcdef");
    // Filled with a letter that the text lacks, so the terminator at the fourth unit is known to
    // come from the control: 4 units of room give 3 copied.
    char16_t small[4] = {u'z', u'z', u'z', u'z'};
    EXPECT_EQ(SendMessage(edit_, kMsgGetText, 4, reinterpret_cast<LPARAM>(small)), 3);
    EXPECT_EQ(std::u16string(small), u"abc");
    EXPECT_EQ(SendMessage(edit_, kMsgGetText, 0, reinterpret_cast<LPARAM>(small)), 0);
    // The window's own text follows the control's.
    (void)SendMessage(edit_, kMsgChar, u'g', 0);
    EXPECT_EQ(GetWindowTextLengthW(edit_), 7);
}

TEST_F(EditClassTest, ClipboardRoundTrip)
{
    Make(kSingle, u"hello world");
    EXPECT_FALSE(IsClipboardFormatAvailable(kCfText));
    Run({Sel(0, 5), Msg(kMsgCopy)});
    std::u16string clip;
    ASSERT_TRUE(GetClipboardText(clip));
    EXPECT_EQ(clip, u"hello");
    EXPECT_TRUE(IsClipboardFormatAvailable(kCfText));
    EXPECT_TRUE(notes_.empty());

    // Selects from 5 to the end, so the cut takes the six units " world" with their leading space
    // and replaces the "hello" on the clipboard.
    Run({Sel(5, -1), Msg(kMsgCut)});
    EXPECT_EQ(Text(), u"hello");
    ASSERT_TRUE(GetClipboardText(clip));
    EXPECT_EQ(clip, u" world");

    Run({Sel(0, 0), Msg(kMsgPaste)});
    EXPECT_EQ(Text(), u" worldhello");
    // The caret stands behind the six pasted units. Of the three commands the cut and the paste
    // each sent one change, the copy none.
    EXPECT_EQ(Selection(), std::make_pair(6u, 6u));
    EXPECT_EQ(notes_, (std::vector<Note>{{kEnChange, u"hello"}, {kEnChange, u" worldhello"}}));
    // The clipboard is closed again after every command.
    EXPECT_EQ(GetOpenClipboardWindow(), nullptr);
}

TEST_F(EditClassTest, ClipboardCommandsRespectTheStyle)
{
    ASSERT_TRUE(OpenClipboard(parent_));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardText(u"one\r\ntwo"));
    ASSERT_TRUE(CloseClipboard());

    Make(kSingle, u"");
    Run({Msg(kMsgPaste)});
    EXPECT_EQ(Text(), u"one") << "a single line takes the text up to its first break";
    Make(kMulti, u"");
    Run({Msg(kMsgPaste)});
    EXPECT_EQ(Text(), u"one\r\ntwo");

    // Read-only refuses paste as well as cut: with the whole text selected, an accepted paste
    // would have replaced "abc".
    Make(kSingle | kEsReadOnly, u"abc");
    Run({Sel(0, -1), Msg(kMsgCut), Msg(kMsgPaste)});
    EXPECT_EQ(Text(), u"abc");
    std::u16string clip;
    ASSERT_TRUE(GetClipboardText(clip));
    EXPECT_EQ(clip, u"one\r\ntwo") << "a refused cut leaves the clipboard alone";
}

TEST_F(EditClassTest, PasswordFieldsGiveNothingToTheClipboard)
{
    Make(kSingle | kEsPassword, u"secret");
    Run({Sel(0, -1), Msg(kMsgCopy), Msg(kMsgCut)});
    EXPECT_FALSE(IsClipboardFormatAvailable(kCfText));
    EXPECT_EQ(Text(), u"secret");
}

TEST_F(EditClassTest, PasteIsCutToTheLimit)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(SetClipboardText(u"12345"));
    ASSERT_TRUE(CloseClipboard());
    Make(kSingle, u"ab");
    // Two units are in place and the limit is 4, so two of the five fit. The shortened paste
    // counts as a change first and then reports the limit, both notes with the final text.
    Run({Msg(kEmLimitText, 4), Sel(2, 2), Msg(kMsgPaste)});
    EXPECT_EQ(Text(), u"ab12");
    EXPECT_EQ(notes_, (std::vector<Note>{{kEnChange, u"ab12"}, {kEnMaxText, u"ab12"}}));
}

TEST_F(EditClassTest, ClipboardOpensForOneWindowAtATime)
{
    HWND other = CreateWindowEx(0, MessageLog::ClassName(), u"", kWsPopup, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
    EXPECT_FALSE(SetClipboardText(u"closed")) << "only while open";
    EXPECT_FALSE(EmptyClipboard());
    ASSERT_TRUE(OpenClipboard(parent_));
    EXPECT_FALSE(OpenClipboard(other));
    EXPECT_EQ(GetOpenClipboardWindow(), parent_);
    EXPECT_TRUE(SetClipboardText(u"kept"));
    // One unit over the maximum is refused without touching what was set just before, as the read
    // of "kept" shows after the close.
    EXPECT_FALSE(SetClipboardText(std::u16string(kMaxClipboardUnits + 1, u'x')));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    std::u16string clip;
    ASSERT_TRUE(GetClipboardText(clip));
    EXPECT_EQ(clip, u"kept");
    ASSERT_TRUE(OpenClipboard(other));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(kCfText));
    EXPECT_FALSE(GetClipboardText(clip));
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(other);
}

TEST_F(EditClassTest, UndoIsOneLevelAndUndoingAgainRedoes)
{
    Make(kSingle, u"");
    EXPECT_EQ(SendMessage(edit_, kEmCanUndo, 0, 0), 0);
    Run({Ch('a'), Ch('b')});
    EXPECT_EQ(SendMessage(edit_, kEmCanUndo, 0, 0), 1);
    notes_.clear();
    EXPECT_EQ(SendMessage(edit_, kEmUndo, 0, 0), 1);
    EXPECT_EQ(Text(), u"") << "characters typed in a row undo together";
    EXPECT_EQ(notes_, (std::vector<Note>{{kEnChange, u""}}));
    // Undo swaps the present state with the kept one, so the second call brings "ab" back.
    EXPECT_EQ(SendMessage(edit_, kEmUndo, 0, 0), 1);
    EXPECT_EQ(Text(), u"ab");

    // Only the last change: a delete after typing undoes the delete alone.
    Run({Sel(0, 1), Key(kVkDeleteKey)});
    EXPECT_EQ(Text(), u"b");
    (void)SendMessage(edit_, kEmUndo, 0, 0);
    EXPECT_EQ(Text(), u"ab");
    EXPECT_EQ(Selection(), std::make_pair(0u, 1u)) << "the selection comes back with the text";

    (void)SendMessage(edit_, kMsgSetText, 0, reinterpret_cast<LPARAM>(u"fresh"));
    EXPECT_EQ(SendMessage(edit_, kEmCanUndo, 0, 0), 0) << "setting the text empties the undo";
    EXPECT_EQ(SendMessage(edit_, kEmUndo, 0, 0), 0);

    Run({Sel(0, -1), Msg(kMsgCut)});
    EXPECT_EQ(Text(), u"");
    Run({Ch(0x1A)});
    EXPECT_EQ(Text(), u"fresh") << "control+Z undoes";
}

TEST_F(EditClassTest, TextLongerThanTheMostIsRefused)
{
    Make(kSingle, u"keep");
    // One unit over kMaxEditUnits: the message returns 0 and the old text stays whole, rather than
    // a shortened new one taking its place.
    std::u16string huge(kMaxEditUnits + 1, u'x');
    EXPECT_EQ(SendMessage(edit_, kMsgSetText, 0, reinterpret_cast<LPARAM>(huge.c_str())), 0);
    EXPECT_EQ(Text(), u"keep");
    EXPECT_EQ(SendMessage(edit_, kEmGetLimitText, 0, 0), static_cast<LRESULT>(kDefaultEditLimit));
    (void)SendMessage(edit_, kEmLimitText, 0, 0);
    // A limit of 0 stands for the largest one, not for a field that takes nothing.
    EXPECT_EQ(SendMessage(edit_, kEmGetLimitText, 0, 0), static_cast<LRESULT>(kMaxEditUnits));
}

TEST_F(EditClassTest, ExtremeRectanglesAndMarginsStayUsable)
{
    Make(kMulti, u"abc def", 120, 60);
    // The first rectangle spans more than an int32_t can hold as a width, the second has its right
    // edge left of its left one; with margins of 0xFFFF and 0xFFFE the control must still edit,
    // count lines and paint.
    const Rect extremes[] = {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {INT32_MAX, 0, INT32_MIN, 10}};
    for (const Rect& r : extremes) {
        (void)SendMessage(edit_, 0xB3, 0, reinterpret_cast<LPARAM>(&r));
        (void)SendMessage(edit_, kEmSetMargins, kEcLeftMargin | kEcRightMargin, 0xFFFF | (0xFFFE << 16));
        (void)SendMessage(edit_, 0xB3, 0, reinterpret_cast<LPARAM>(&r));
        // The whole text is selected before typing, so each pass ends with "x" though the control
        // is not made anew between passes.
        Run({Sel(0, -1), Ch('x'), Key(kVkEndKey), Key(kVkHomeKey)});
        EXPECT_GE(SendMessage(edit_, kEmGetLineCount, 0, 0), 1);
        (void)SendMessage(edit_, kMsgLButtonDown, kMkLButton, 0x7FFF7FFF);
        (void)SendMessage(edit_, kMsgLButtonUp, 0, 0x7FFF7FFF);
        (void)gdi::InvalidateRect(edit_, nullptr, true);
        (void)gdi::UpdateWindow(edit_);
        EXPECT_EQ(Text(), u"x");
    }
}

TEST_F(EditClassTest, MarginsAndFormattingRectangle)
{
    Make(kMulti, u"", 120, 60);
    Rect r;
    (void)SendMessage(edit_, kEmSetMargins, kEcLeftMargin | kEcRightMargin, 3 | (5 << 16));
    (void)SendMessage(edit_, kEmGetRect, 0, reinterpret_cast<LPARAM>(&r));
    // The client is 120 wide: 3 off the left and 5 off the right leave 3 to 115, while the height
    // is untouched. The margins travel as left in the low word and right in the high word.
    EXPECT_EQ(std::make_tuple(r.left, r.top, r.right, r.bottom), std::make_tuple(3, 0, 115, 60));
    EXPECT_EQ(SendMessage(edit_, kEmGetMargins, 0, 0), 3 | (5 << 16));
    // A rectangle set by message 0xB3 is taken as given, even where it reaches into the margins.
    Rect set{1, 0, 119, 60};
    (void)SendMessage(edit_, 0xB3, 0, reinterpret_cast<LPARAM>(&set));
    (void)SendMessage(edit_, kEmGetRect, 0, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(std::make_tuple(r.left, r.top, r.right, r.bottom), std::make_tuple(1, 0, 119, 60));
    // A new size puts the rectangle back to the client less the margins.
    ASSERT_TRUE(SetWindowPos(edit_, nullptr, 0, 0, 200, 40, kSwpNoMove | kSwpNoZOrder));
    (void)SendMessage(edit_, kEmGetRect, 0, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(std::make_tuple(r.left, r.top, r.right, r.bottom), std::make_tuple(3, 0, 195, 40));
}

// Widths by the drawing layer's measure of the default GUI font, which the control
// uses when no font is set.
int32_t Measured(const std::u16string& text)
{
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    (void)gdi::SelectObject(dc, gdi::GetStockObject(gdi::kDefaultGuiFont));
    gdi::Size size;
    EXPECT_TRUE(gdi::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size));
    (void)gdi::SelectObject(dc, gdi::GetStockObject(gdi::kSystemFont));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteDC(dc);
    return size.cx;
}

TEST_F(EditClassTest, AlignmentPlacesTheTextInTheRectangle)
{
    const std::u16string text = u"abc";
    const int32_t w = Measured(text);
    // 100 pixels wide and offset by 4, less than the 200 of the control, so the text must be
    // placed by this rectangle: centred at 4 + (100 - w) / 2 and right at 104 - w.
    const Rect format{4, 0, 104, 24};
    const struct {
        const char* name;
        uint32_t style;
        int32_t x;
    } cases[] = {
        {"left", kSingle, format.left},
        {"centred", kSingle | kEsCenter, format.left + (format.right - format.left - w) / 2},
        {"right", kSingle | kEsRight, format.right - w},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.style, text, 200, 24);
        (void)SendMessage(edit_, 0xB3, 0, reinterpret_cast<LPARAM>(&format));
        // The log is on only around the forced repaint, so that text drawn while the control was
        // made is not counted.
        gdi::SetTextCallLog(true);
        (void)gdi::InvalidateRect(edit_, nullptr, true);
        (void)gdi::UpdateWindow(edit_);
        std::vector<gdi::TextCall> calls = gdi::TakeTextCallLog();
        gdi::SetTextCallLog(false);
        // One call for the line means its x is the place of the whole text. Stopping here also
        // keeps calls[0] from being read when the log is empty.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].wide, text);
        EXPECT_EQ(calls[0].x, c.x);
        EXPECT_EQ(calls[0].y, format.top);
    }
}

TEST_F(EditClassTest, LineCountFollowsTheMeasuredWrap)
{
    // Every word "aaaa" or "bbbb": greedy wrapping puts k words on a line when k words
    // and the spaces between them fit, and the space after the last one hangs.
    const std::u16string five = u"aaaa bbbb aaaa bbbb aaaa";
    const int32_t two = Measured(u"aaaa bbbb");
    const int32_t one = Measured(u"aaaa");
    // Makes two - 1 still wide enough for one word, so the second case breaks between words and
    // not inside them.
    ASSERT_GT(two, one);
    // Five words at two a line take (5 + 1) / 2 = 3 lines; eight letters at three a line take (8 +
    // 2) / 3 = 3.
    struct Case {
        const char* name;
        uint32_t style;
        std::u16string text;
        int32_t width;
        LRESULT lines;
    } const cases[] = {
        {"two words a line", kMulti, five, two, (5 + 1) / 2},
        {"one word a line just under two", kMulti, five, two - 1, 5},
        {"hard breaks add lines", kMulti, u"aaaa bbbb\r\naaaa", two, 2},
        {"a closing break opens an empty line", kMulti, u"aaaa\r\n", two, 2},
        {"empty text is one line", kMulti, u"", two, 1},
        {"a long word breaks where it stops fitting", kMulti, u"aaaaaaaa", Measured(u"aaa"), (8 + 2) / 3},
        {"sideways scrolling does not wrap", kMulti | kEsAutoHScroll, five, two, 1},
        {"a single line is one line", kSingle, five, two, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.style, c.text, 400, 200);
        Rect rect{0, 0, c.width, 200};
        (void)SendMessage(edit_, 0xB3, 0, reinterpret_cast<LPARAM>(&rect));
        EXPECT_EQ(SendMessage(edit_, kEmGetLineCount, 0, 0), c.lines);
    }
}

// 0xAARRGGBB of a pixel of the window's surface.
uint32_t EditPixel(HWND window, int32_t x, int32_t y)
{
    gdi::HDC dc = gdi::GetDC(window);
    gdi::SurfaceView view;
    // Returned unchanged when there is no surface or the point lies beyond it, which makes a
    // failed read easy to tell from a colour.
    uint32_t value = 0xDEADBEEF;
    if (gdi::GetSurfaceView(gdi::GetCurrentObject(dc, gdi::kObjBitmap), view) && x < view.width && y < view.height)
        std::memcpy(&value, view.Row(y) + 4 * x, 4);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::ReleaseDC(window, dc);
    return value;
}

uint32_t Opaque(uint32_t colorRef)
{
    // A COLORREF keeps red in the low byte and the surface keeps blue there, so the two change
    // places: 0x001E140A becomes 0xFF0A141E.
    return 0xFF000000u | ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}

TEST_F(EditClassTest, LookShowsTheSelectionAndMasks)
{
    // Spaces draw no ink: the selected ones show the highlight, the rest the window.
    Make(kSingle, u"    x", 200, 24);
    Run({Sel(0, 3)});
    (void)gdi::InvalidateRect(edit_, nullptr, true);
    (void)gdi::UpdateWindow(edit_);
    EXPECT_EQ(EditPixel(edit_, 2, 5), Opaque(GetSysColor(kColorHighlight)));
    EXPECT_EQ(EditPixel(edit_, 150, 5), Opaque(GetSysColor(kColorWindow)));

    Make(kSingle | kEsPassword, u"abc", 200, 24);
    gdi::SetTextCallLog(true);
    (void)gdi::InvalidateRect(edit_, nullptr, true);
    (void)gdi::UpdateWindow(edit_);
    std::u16string drawn;
    // The calls are joined because the mask may be drawn in more than one piece. The log carries
    // what was drawn, so the real letters must not appear in it.
    for (const gdi::TextCall& call : gdi::TakeTextCallLog())
        drawn += call.wide;
    gdi::SetTextCallLog(false);
    EXPECT_EQ(drawn, u"***");
    EXPECT_EQ(Text(), u"abc");
}

}  // namespace platform::ui::edittest
