// Text fields built from layout texts in a live window and driven by the input driver: the
// value words and commands they pass up (on a recording supervisor), what reaches the native
// "EDIT" class (its message log), the edit menu, and the automatic growth, whose expected
// frames are computed here from the drawing layer's own text measure of the field's font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/containers/PaneBuilders.h"
#include "framework/controls/CEditString.h"
#include "framework/controls/CStaticText.h"
#include "framework/process/CProcess.h"
#include "framework/core/CString.h"
#include "framework/process/Framework.h"
#include "framework/process/CMouseLocation.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/views/CCursor.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "platform/gdi/Gdi.h"
#include "platform/os/Module.h"
#include "platform/ui/Controls.h"
#include "platform/controls/Edit.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/RecordingSupervisor.h"
#include "tests/platform/ui/PumpMessages.h"

namespace editstringtest {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using kvtest::Recorded;
using Tarvik::CEditString;
using Tarvik::CString;
using Tarvik::Rect;

// The window-system numbers the test speaks, written out as the system defines them.
constexpr uint32_t kVkA = 0x41, kVkB = 0x42, kVkC = 0x43, kVkQ = 0x51, kVkZ = 0x5A, kVkTab = 0x09, kVkReturn = 0x0D;
constexpr uint32_t kWmKeyDown = 0x100, kWmChar = 0x102;
constexpr uintptr_t kIdcArrow = 32512, kIdcIBeam = 32513;

// The input driver only queues input, so a test must drain the queue before it looks at a result.
// Keys are translated on the way, which is how a key-down also yields the character message that
// typing needs.
void Pump()
{
    kvtest::PumpMessages(kvtest::Keys::Translated);
}

// Keys that climb past the window's controls to the supervisor above the recorder.
class KeySpy : public Tarvik::CMessenger {
public:
    KeySpy() { SetEnabled(true); }
    // Returning false reports the key as not handled, so the spy records what climbs this far
    // without consuming it.
    bool DispatchKey(Tarvik::CKeyboardMessage& msg) override
    {
        keys.push_back({msg.windowMessage, msg.key.virtualKey});
        return false;
    }
    // The defaulted equality lets std::find look for one exact pair of message and key among the
    // others recorded, such as the key-down of a held Ctrl.
    struct Key {
        uint32_t message;
        uint32_t virtualKey;
        bool operator==(const Key&) const = default;
    };
    std::vector<Key> keys;
};

// The drawing layer's measure of the field's font, independent of the field.
struct FontMeasure {
    // Measures on a memory device context of its own, with the font's handle selected into it. The
    // font is borrowed, so it must outlive this object.
    explicit FontMeasure(const Tarvik::CFont& font) : dc(gdi::CreateCompatibleDC(nullptr))
    {
        old = gdi::SelectObject(dc, font.GetHFONT());
    }
    // The previous object goes back into the device context before that is deleted, so the
    // borrowed font is no longer selected anywhere when the field later uses or releases it.
    ~FontMeasure()
    {
        gdi::SelectObject(dc, old);
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteDC(dc);
    }
    // Width of the text on one line, with no margins or white space. Callers add those themselves,
    // for example + 4 for a growing field.
    int32_t Width(const std::u16string& text) const
    {
        gdi::Size size;
        EXPECT_TRUE(gdi::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size));
        return size.cx;
    }
    // With the calculate flag nothing is drawn: the call rewrites r to the size the text needs
    // when wrapped at the given width. The no-prefix flag makes an ampersand count as an ordinary
    // character. Callers clamp the result to the growth limits.
    int32_t WrappedWidth(const std::u16string& text, int32_t width) const
    {
        Rect r{0, 0, width, 0};
        gdi::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r,
                       gdi::kDtCalcRect | gdi::kDtWordBreak | gdi::kDtNoPrefix);
        return r.right - r.left;
    }
    // External leading is part of the line, so n lines are expected to take n times this value,
    // without a special case for the last one.
    int32_t LineHeight() const
    {
        gdi::TextMetricW tm;
        EXPECT_TRUE(gdi::GetTextMetricsW(dc, &tm));
        return tm.ascent + tm.descent + tm.externalLeading;
    }
    // Public because one test reads further text metrics from it directly, such as the maximum
    // character width.
    gdi::HDC dc;
    gdi::HGDIOBJ old;
};

// Holds one live window per test and the chain its messages climb: window, then recorder, then key
// spy. A test calls Build, finds fields by id, drives them with ClickOn, Key or Chord, and then
// reads Events, FieldWords or the spy. Those input helpers pump before they return, so results can
// be checked at once.
class EditStringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tarvik::InitFramework();
        Tarvik::ForceLinkPaneBuilders();
        Pump();
        ui::test::ResetInput();
        ui::test::ResetClipboard();
        // Taking the count also clears it, so the value is thrown away here and a test that counts
        // beeps starts from zero.
        ui::TakeBeepCount();
    }
    void TearDown() override
    {
        // The window goes first and the queue is drained after it, while the recorder and the spy
        // that it reports to still exist.
        window_.reset();
        Pump();
        ui::test::ResetInput();
        ui::test::ResetClipboard();
    }

    // Replaces the current window with one built from the given layout text, then shows and
    // activates it. References obtained from Field before the call are dangling afterwards.
    void Build(const std::string& body, int32_t width = 300, int32_t height = 200)
    {
        window_.reset();
        Pump();
        window_ = std::make_unique<Tarvik::CWindow>(&process_, Tarvik::kWin_Document,
                                                    Tarvik::kWin_CanTarget | Tarvik::kWin_CanBullseye,
                                                    Tarvik::CWindowState(), 0, false);
        // The chain is set up before the text is built and once more after it, so it stands when
        // the window is shown, whatever building did to it.
        recorder_.SetSupervisor(&spy_);
        window_->SetSupervisor(&recorder_);
        // The body is wrapped in a window description. With the default size, a body "X();"
        // becomes "CWindow(window_title: 'Fields', width: 300, height: 200) { X(); }".
        window_->BuildFromText(CString(("CWindow(window_title: 'Fields', width: " + std::to_string(width) +
                                        ", height: " + std::to_string(height) + ") { " + body + " }")
                                           .c_str()));
        window_->MoveContentTo({40, 50});
        recorder_.SetSupervisor(&spy_);
        window_->SetSupervisor(&recorder_);
        window_->Show();
        // Keyboard focus belongs to the active window, so this has to come before a test clicks
        // and types.
        ui::SetActiveWindow(window_->GetHandle());
        Pump();
    }

    // Finds a view by id and type. An unknown id and a view of another type both throw, so the
    // test stops with the id in the message and no caller has to check for null.
    template <typename T = CEditString>
    T& Field(uint32_t id)
    {
        auto* found = dynamic_cast<T*>(window_->FindSubview(id, true));
        if (found == nullptr)
            throw std::runtime_error("no view " + std::to_string(id));
        return *found;
    }

    // Clicks the middle of the control in screen coordinates: edges at 50 and 130 give x = 90.
    // Because the queue is pumped at the end, the change of focus and the start of editing are
    // done on return.
    void ClickOn(Tarvik::CSystemControl& control)
    {
        Rect r;
        EXPECT_TRUE(ui::GetWindowRect(control.GetNativeWindow(), r));
        ui::test::MouseMove({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        ui::test::MouseDown(ui::test::Button::kLeft);
        ui::test::MouseUp(ui::test::Button::kLeft);
        Pump();
    }
    void Key(uint32_t virtualKey)
    {
        ui::test::KeyDown(virtualKey);
        ui::test::KeyUp(virtualKey);
        Pump();
    }
    // Presses a key while others are down, as for Ctrl+Z.
    void Chord(std::initializer_list<uint32_t> held, uint32_t virtualKey)
    {
        for (uint32_t k : held)
            ui::test::KeyDown(k);
        // Key pumps the queue itself, and it must do so while the modifiers are still down:
        // released earlier, they would no longer count when the field handles the key.
        Key(virtualKey);
        for (uint32_t k : held)
            ui::test::KeyUp(k);
        Pump();
    }

    // {word} of the value messages, and -id for each command, in arrival order.
    std::vector<int64_t> Events() const
    {
        // The senders are examined through the pointers kept in the log, so this must run while
        // the window that owns the fields still exists.
        std::vector<int64_t> out;
        for (const Recorded& r : recorder_.log) {
            // Only what the fields send: the window reports on its own too.
            if (dynamic_cast<CEditString*>(r.sender) == nullptr)
                continue;
            // A commit followed by the command of field 7 reads as {4, -7}. The id is widened
            // before it is negated, because negating the unsigned 7 in 32 bits would give
            // 4294967289.
            if (r.kind == Recorded::kValue)
                out.push_back(r.word);
            else if (r.kind == Recorded::kCommand && r.id != Tarvik::ids::messageDisposePane)
                out.push_back(-static_cast<int64_t>(r.id));
        }
        return out;
    }
    // {id, word} of the fields' value messages.
    std::vector<std::pair<uint32_t, uint32_t>> FieldWords() const
    {
        // Unlike Events, this keeps the sending field's id and leaves commands out, which suits
        // tests where focus moves between two fields and the order across both matters.
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const Recorded& r : recorder_.log)
            if (r.kind == Recorded::kValue && dynamic_cast<CEditString*>(r.sender) != nullptr)
                out.emplace_back(r.id, r.word);
        return out;
    }
    static std::u16string Text(const CEditString& field)
    {
        std::u16string out;
        field.GetText().GetWString(out);
        return out;
    }
    // The frame is in the parent's coordinates, which is what the growth tests compare before and
    // after a text is set.
    static Rect FrameOf(const Tarvik::CView& view)
    {
        Rect r;
        view.GetFrameInParent(r);
        return r;
    }
    // Messages of the kind that reached the field's native class since the last look.
    static std::vector<ui::test::LoggedMessage> ClassGot(const CEditString& field, uint32_t message)
    {
        // Taking the log empties it of messages of every kind, not just the one asked for. To
        // check two kinds from the same key stroke, take the log once and search it, as the
        // Ctrl+Alt test does. Logging must have been switched on for the window first.
        std::vector<ui::test::LoggedMessage> out;
        for (const ui::test::LoggedMessage& m : ui::test::TakeWindowMessages(field.GetNativeWindow()))
            if (m.message == message)
                out.push_back(m);
        return out;
    }

    // The order of these members matters: they are destroyed from last to first, so the window
    // goes before the recorder, spy and process it was given pointers to.
    Tarvik::CProcess process_;
    KeySpy spy_;
    kvtest::RecordingSupervisor recorder_;
    std::unique_ptr<Tarvik::CWindow> window_;
};

// ---- creation ----------------------------------------------------------------------------

TEST_F(EditStringTest, CreationStylesAndWhiteSpace)
{
    // Three variants: a plain framed field, an unframed right-aligned one, and a framed multi-line
    // one whose options are given as a sum of flags.
    Build("CEditString(view_id: 1, width: 80, height: 22);"
          "CEditString(view_id: 2, width: 80, height: 22, text_framed: false, text_align: kAlign_Right);"
          "CEditString(view_id: 3, width: 80, height: 40, text_options: kEdit_MultiLine + kEdit_CanScroll"
          " + kEdit_ReadOnly + kEdit_Password);");
    struct Case {
        uint32_t id;
        uint32_t style, exStyle;
        int32_t whiteSpace;
    };
    // The framed fields expect the extended bit 0x200 and white space 3, the unframed one neither
    // bit nor more than 1, so a frame accounts for 2 pixels on each side. Right alignment is the
    // added 0x2 of the second row.
    const Case cases[] = {
        {1, 0x44000080, 0x200, 3},
        {2, 0x44000080 | 0x2, 0, 1},
        {3, 0x44000044 | 0x200000 | 0x800 | 0x20, 0x200, 3},
    };
    for (const Case& c : cases) {
        CEditString& field = Field(c.id);
        ASSERT_NE(field.GetNativeWindow(), nullptr) << c.id;
        const auto style = static_cast<uint32_t>(ui::GetWindowLongPtr(field.GetNativeWindow(), ui::kGwlStyle));
        const auto exStyle = static_cast<uint32_t>(ui::GetWindowLongPtr(field.GetNativeWindow(), ui::kGwlExStyle));
        // Visibility bits are the window system's to add; the rest is what the field asked.
        EXPECT_EQ(style & ~0x10000000u, c.style) << c.id;
        // Only the frame bit is compared, so other extended bits that the window system may set do
        // not matter here.
        EXPECT_EQ(exStyle & 0x200u, c.exStyle) << c.id;
        const Rect ws = field.GetWhiteSpace();
        EXPECT_EQ(ws.left, c.whiteSpace) << c.id;
        EXPECT_EQ(ws.top, c.whiteSpace) << c.id;
        EXPECT_EQ(ws.right, c.whiteSpace) << c.id;
        EXPECT_EQ(ws.bottom, c.whiteSpace) << c.id;
        EXPECT_TRUE(field.IsTabStop()) << c.id;
    }
    const uint32_t state = Field(1).GetTextState();
    // Comparing with both bits demands that both are set; a plain non-zero test would pass with
    // one. Tab and Escape go to the window by default, while Return and Enter stay with the field,
    // which is why Return can commit in the typing test.
    EXPECT_EQ(state & (CEditString::kTextPassTab | CEditString::kTextPassEscape),
              CEditString::kTextPassTab | CEditString::kTextPassEscape);
    EXPECT_EQ(state & (CEditString::kTextPassReturn | CEditString::kTextPassEnter), 0u);
    // One-pixel margins on both sides.
    const auto margins = static_cast<uint32_t>(ui::SendMessage(Field(1).GetNativeWindow(), ui::kEmGetMargins, 0, 0));
    // The reply packs the left margin in the low word and the right one in the high word, so 1 and
    // 1 read as 65537.
    EXPECT_EQ(margins, 1u | (1u << 16));
}

TEST_F(EditStringTest, ExplicitConstructorTakesItsValuesAndDefaultGrowLimits)
{
    Build("CPane(view_id: 9, width: 250, height: 120);");
    auto& holder = Field<Tarvik::CPane>(9);
    const Tarvik::CFont& font = *Tarvik::CDrawTools::GetFontByKind(Tarvik::kFont_UI);
    // The field is created inside the pane found above. The test keeps a plain pointer and does
    // not delete the field itself.
    auto* field =
        new CEditString(&holder, Rect{10, 10, 90, 32}, Rect{2, 2, 2, 2}, 0, 0, 5,
                        CEditString::kEdit_AutoGrow | CEditString::kEdit_NoFrame, font, CEditString::kAlign_Center, 4);
    ASSERT_NE(field->GetNativeWindow(), nullptr);
    EXPECT_EQ(field->GetID(), 5u);
    EXPECT_TRUE(field->IsTabStop()) << "tab stop forced on";
    EXPECT_EQ(field->GetMaxCharacters(), 4);
    EXPECT_EQ(field->GetWhiteSpace().left, 2) << "unframed: the white space as given";
    EXPECT_EQ(field->GetGrowAnchor(), 0);
    EXPECT_EQ(field->GetMinGrowWidth(), 3);
    EXPECT_EQ(field->GetMaxGrowWidth(), 128);
    EXPECT_EQ(field->GetMinGrowLines(), 1);
    EXPECT_EQ(field->GetMaxGrowLines(), 3);
    const auto style = static_cast<uint32_t>(ui::GetWindowLongPtr(field->GetNativeWindow(), ui::kGwlStyle));
    // The two low bits hold the alignment: 1 here for centred, where the right-aligned field of
    // the test above has 2.
    EXPECT_EQ(style & 0x3u, 0x1u) << "centred";
    // Auto-grow ran at creation: an empty unframed field is white space + minimum width.
    const Rect f = FrameOf(*field);
    // The rectangle passed in was 80 wide, from 10 to 90. Growth replaced that with white space 2
    // + 2 and the minimum 3, so 7, and anchor 0 left the left edge at 10.
    EXPECT_EQ(f.right - f.left, 4 + 3);
    EXPECT_EQ(f.left, 10);
    // The setters clamp the limits.
    field->SetGrowLimits(CEditString::kPos_TopRight, 1, 0, 0, -5);
    EXPECT_EQ(field->GetMinGrowWidth(), 3);
    EXPECT_EQ(field->GetMaxGrowWidth(), 3);
    EXPECT_EQ(field->GetMinGrowLines(), 1);
    EXPECT_EQ(field->GetMaxGrowLines(), 1);
}

// ---- editing and value words -------------------------------------------------------------

TEST_F(EditStringTest, TypingReportsBeginChangesAndCommitThenTheCommand)
{
    // The second field is there to take the focus when Tab leaves the first.
    Build("CEditString(view_id: 7, width: 80, height: 22); CEditString(view_id: 8, width: 80, height: 22);");
    CEditString& field = Field(7);
    ClickOn(field);
    EXPECT_TRUE(field.IsEditing());
    // Word 1 marks the start of editing. The others used below are 2 for a change and 4 for a
    // commit.
    EXPECT_EQ(Events(), (std::vector<int64_t>{1}));
    recorder_.Clear();

    Key(kVkA);
    Key(kVkB);
    // The keys are sent without Shift, so the text is in lower case.
    EXPECT_EQ(Text(field), u"ab");
    EXPECT_EQ(Events(), (std::vector<int64_t>{2, 2})) << "one word 2 per keystroke";
    for (const Recorded& r : recorder_.log) {
        EXPECT_EQ(r.id, 7u);
        EXPECT_EQ(r.sender, static_cast<Tarvik::CMessenger*>(&field));
    }
    recorder_.Clear();

    Key(kVkReturn);
    // The order counts: a supervisor that acts on the command can rely on having seen the commit
    // first. The command's number is the field's own view id.
    EXPECT_EQ(Events(), (std::vector<int64_t>{4, -7})) << "Return commits, then the command";
    EXPECT_EQ(Text(field), u"ab") << "a single-line field takes no line break";
    recorder_.Clear();

    // Leaving by Tab commits once; the next field begins its own editing.
    Key(kVkTab);
    EXPECT_FALSE(field.IsEditing());
    EXPECT_TRUE(Field(8).IsEditing());
    // The field that is left sends its word before the next one begins. Word 4 comes although
    // nothing was typed since Return already committed.
    EXPECT_EQ(FieldWords(), (std::vector<std::pair<uint32_t, uint32_t>>{{7, 4}, {8, 1}}));
}

TEST_F(EditStringTest, SetTextSendsNoChangeAndSelectsAll)
{
    Build("CEditString(view_id: 7, width: 80, height: 22);");
    CEditString& field = Field(7);
    ClickOn(field);
    recorder_.Clear();
    field.SetText(CString("hello"), false, true);
    EXPECT_EQ(Text(field), u"hello");
    EXPECT_TRUE(Events().empty());
    // Starting from -1 makes the checks fail if GetSelection leaves its outputs unwritten.
    int32_t start = -1, end = -1;
    field.GetSelection(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 5);
    // The same text again: nothing sent, still all selected.
    field.SetSelection(2, 2);
    // The selection was collapsed to position 2 just before, so the five selected characters must
    // come from this call and cannot be left over from the first.
    field.SetText(CString("hello"), false, false);
    field.GetSelection(start, end);
    EXPECT_EQ(end - start, 5);
    EXPECT_TRUE(Events().empty());
    // After SetText, typing reports again.
    Key(kVkA);
    // Everything is still selected, so this key replaces five characters with one. That counts as
    // a single change, not as a deletion and an insertion.
    EXPECT_EQ(Events(), (std::vector<int64_t>{2}));
}

TEST_F(EditStringTest, WithoutIdNothingIsSent)
{
    Build("CEditString(width: 80, height: 22);CEditString(view_id: 9, width: 80, height: 22);");
    // A field without an id cannot be looked up by number, so it is taken as the window's first
    // native child. The assertions below confirm that the right one was found.
    auto* field = dynamic_cast<CEditString*>(window_->GetNativeChildren().front());
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->GetID(), 0u);
    ClickOn(*field);
    Key(kVkA);
    Key(kVkReturn);
    // Typing, Return and the commit are silent without an id, yet the text is still edited as
    // usual.
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Text(*field), u"a");
}

TEST_F(EditStringTest, MaximumCharactersBeepsAndASelectionIsReplaced)
{
    Build("CEditString(view_id: 7, width: 120, height: 22, max_characters: 5);");
    CEditString& field = Field(7);
    ClickOn(field);
    // Five keys fill the field exactly to its limit, which must not beep yet.
    for (uint32_t vk : {kVkA, kVkB, kVkA, kVkB, kVkA})
        Key(vk);
    EXPECT_EQ(Text(field), u"ababa");
    EXPECT_EQ(ui::TakeBeepCount(), 0u);
    recorder_.Clear();

    Key(kVkB);
    EXPECT_EQ(Text(field), u"ababa") << "the sixth printable character is refused";
    // Taking the count resets it, so the later checks expect 0, not 1.
    EXPECT_EQ(ui::TakeBeepCount(), 1u);
    // A refused character changes nothing and therefore sends no word 2.
    EXPECT_TRUE(Events().empty());

    // Selects the fifth character. Replacing it keeps the length at 5, so the limit does not
    // apply: "ababa" becomes "ababb".
    field.SetSelection(4, 5);
    Key(kVkB);
    EXPECT_EQ(Text(field), u"ababb") << "with a selection the character replaces it";
    EXPECT_EQ(ui::TakeBeepCount(), 0u);

    // Control characters are not counted: Backspace still works at the limit.
    field.SetSelection(5, 5);
    // Backspace arrives as a character too, so a limit that counted every character message would
    // refuse it in a full field.
    Key(0x08);
    EXPECT_EQ(Text(field), u"abab");
    EXPECT_EQ(ui::TakeBeepCount(), 0u);
}

TEST_F(EditStringTest, CtrlCombinationsGoToTheWindowAndCtrlAltToTheClass)
{
    Build("CEditString(view_id: 7, width: 120, height: 22);");
    CEditString& field = Field(7);
    ClickOn(field);
    field.SetText(CString("abc"), false, false);
    // Logging starts after the click and the SetText, so their messages do not appear in the log.
    ui::test::LogWindowMessages(field.GetNativeWindow(), true);
    spy_.keys.clear();

    Chord({ui::kVkControl}, kVkZ);
    EXPECT_TRUE(ClassGot(field, kWmKeyDown).empty()) << "Ctrl+Z never reaches the native control";
    EXPECT_NE(std::find(spy_.keys.begin(), spy_.keys.end(), KeySpy::Key{kWmKeyDown, kVkZ}), spy_.keys.end())
        << "Ctrl+Z climbs the window's key routing";
    EXPECT_EQ(Text(field), u"abc");

    spy_.keys.clear();
    Chord({ui::kVkControl, ui::kVkMenu}, kVkQ);
    // The whole log is taken once because the key-down and the character are both looked for in
    // it, and taking it clears it.
    std::vector<ui::test::LoggedMessage> all = ui::test::TakeWindowMessages(field.GetNativeWindow());
    bool down = false, character = false;
    for (const ui::test::LoggedMessage& m : all) {
        down = down || (m.message == kWmKeyDown && m.wParam == kVkQ);
        character = character || m.message == kWmChar;
    }
    EXPECT_TRUE(down) << "Ctrl+Alt keys reach the native control";
    EXPECT_TRUE(character);

    // Ctrl+A selects all in the field itself; Ctrl+C copies the selection.
    field.SetSelection(1, 1);
    // The caret stood at 1 with nothing selected, so the range 0 to 3 can only come from Ctrl+A.
    Chord({ui::kVkControl}, kVkA);
    int32_t start = -1, end = -1;
    field.GetSelection(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3);
    recorder_.Clear();
    Chord({ui::kVkControl}, kVkC);
    // Ctrl+C also produces a control character, number 3, which the field must not mistake for a
    // key that commits.
    EXPECT_TRUE(Events().empty()) << "the character of Ctrl+C is no Enter: nothing is committed";
    std::u16string clip;
    ASSERT_TRUE(ui::GetClipboardText(clip));
    EXPECT_EQ(clip, u"abc");
}

TEST_F(EditStringTest, PassBitsSendKeysToTheWindowInsteadOfTheControl)
{
    constexpr uint32_t kVkLeft = 0x25, kVkUp = 0x26, kVkF2 = 0x71, kVkEscape = 0x1B;
    // One key, the setter that decides who receives it, and the message by which its arrival is
    // recognised.
    struct Row {
        const char* name;
        void (CEditString::*setter)(bool);
        uint32_t key;
        uint32_t windowMessage;  // what the window's key routing receives of it
    };
    // Return and Escape are watched by their character message, the others by key-down because
    // they produce no character. The same key number serves both cases, since the characters of
    // Return and Escape are 13 and 27, equal to their virtual keys.
    const Row rows[] = {
        {"Return", &CEditString::SetPassReturn, kVkReturn, kWmChar},
        {"Left", &CEditString::SetPassHorizontalArrows, kVkLeft, kWmKeyDown},
        {"Up", &CEditString::SetPassVerticalArrows, kVkUp, kWmKeyDown},
        {"F2", &CEditString::SetIgnoreFKeys, kVkF2, kWmKeyDown},
        {"Escape", &CEditString::SetPassEscape, kVkEscape, kWmChar},
    };
    Build("CEditString(view_id: 7, width: 120, height: 60, text_multi_line: true);");
    CEditString& field = Field(7);
    ClickOn(field);
    ui::test::LogWindowMessages(field.GetNativeWindow(), true);
    for (const Row& row : rows) {
        // Switching on first and off second leaves each row's bit off, so a row does not influence
        // the ones after it.
        for (bool on : {true, false}) {
            (field.*row.setter)(on);
            // The text is set anew in each round, because a handled key may change it: Return
            // breaks the line and F2 cuts the selection.
            field.SetText(CString("ab"), false, false);
            // Throws away the messages that SetText itself caused, so that only the key's own
            // messages remain.
            ui::test::TakeWindowMessages(field.GetNativeWindow());
            spy_.keys.clear();
            recorder_.Clear();
            Key(row.key);
            // A key-down must carry the row's key. For a character message its arrival is enough,
            // as just one key was pressed since the log was emptied.
            bool classGot = false;
            for (const ui::test::LoggedMessage& m : ui::test::TakeWindowMessages(field.GetNativeWindow()))
                classGot = classGot ||
                           (m.message == row.windowMessage && (m.message == kWmKeyDown ? m.wParam == row.key : true));
            const bool windowGot = std::find(spy_.keys.begin(), spy_.keys.end(),
                                             KeySpy::Key{row.windowMessage, row.key}) != spy_.keys.end();
            // With the bit on, the window receives the key; with it off, the window must not see
            // it.
            EXPECT_EQ(windowGot, on) << row.name << " on=" << on;
            // The native control is the exact opposite, except for F2: when it is not passed on,
            // the field handles it itself, so the class receives it in neither case.
            EXPECT_EQ(classGot, !on && row.key != kVkF2) << row.name << " on=" << on;
        }
    }
    // With function keys handled, F2 cut the selected text; Escape is passed by default.
    EXPECT_EQ(Text(field), u"ab");
    field.SetIgnoreFKeys(false);
    field.SelectAll();
    Key(kVkF2);
    EXPECT_EQ(Text(field), u"");
    std::u16string clip;
    ASSERT_TRUE(ui::GetClipboardText(clip));
    EXPECT_EQ(clip, u"ab");
}

TEST_F(EditStringTest, DisablingEndsAndEnablingResumesTheEditing)
{
    Build("CEditString(view_id: 7, width: 120, height: 22);");
    CEditString& field = Field(7);
    ClickOn(field);
    ASSERT_TRUE(field.IsEditing());
    recorder_.Clear();
    field.SetEnabled(false);
    EXPECT_FALSE(field.IsEditing());
    // Losing the right to edit counts as leaving the field, so disabling commits.
    EXPECT_EQ(Events(), (std::vector<int64_t>{4}));
    recorder_.Clear();
    field.SetEnabled(true);
    // The test does not fix whether the field is the target again after enabling. It asks that
    // editing follows the target state, and that word 1 is sent exactly when editing resumed.
    EXPECT_EQ(field.IsEditing(), field.IsTarget());
    EXPECT_EQ(Events(), field.IsTarget() ? std::vector<int64_t>{1} : std::vector<int64_t>{});
}

namespace {
// The change callback is a plain function, so what it observes is kept at namespace scope. The
// test clears the count before it relies on it.
int g_callbackCalls = 0;
bool g_callbackLive = false;
// The data word decides the answer: 0xBAD refuses the change and other values accept it, so one
// function serves both halves of the test.
bool Refuse(CEditString* /*field*/, uint32_t data, bool live)
{
    ++g_callbackCalls;
    g_callbackLive = live;
    return data != 0xBAD;
}
}  // namespace

TEST_F(EditStringTest, RefusingChangeCallbackStopsTheCommitAndTheCommand)
{
    Build("CEditString(view_id: 7, width: 80, height: 22); CEditString(view_id: 8, width: 80, height: 22);");
    CEditString& field = Field(7);
    field.SetChangeCallback(&Refuse, 0xBAD);
    ClickOn(field);
    Key(kVkA);
    recorder_.Clear();
    // Reset after the typing, so that calls made while the letter was entered are not counted with
    // the one for Return.
    g_callbackCalls = 0;

    Key(kVkReturn);
    // Return asks once, although the single answer stops both the commit and the command.
    EXPECT_EQ(g_callbackCalls, 1);
    EXPECT_TRUE(Events().empty()) << "no word 4, no command";

    // The same function now accepts, because 1 is not 0xBAD. The refused attempt left the log
    // empty, so it needs no clearing before the next check.
    field.SetChangeCallback(&Refuse, 1);
    Key(kVkReturn);
    EXPECT_EQ(g_callbackCalls, 2);
    EXPECT_EQ(Events(), (std::vector<int64_t>{4, -7}));

    field.ClearChangeCallback();
    recorder_.Clear();
    Key(kVkReturn);
    // The count stays at 2: a cleared callback is not called any more, and the commit goes through
    // without asking.
    EXPECT_EQ(g_callbackCalls, 2);
    EXPECT_EQ(Events(), (std::vector<int64_t>{4, -7}));
}

TEST_F(EditStringTest, MultiLineReturnBreaksTheLineUnlessReturnIsEnter)
{
    Build("CEditString(view_id: 7, width: 120, height: 60, text_multi_line: true);"
          "CEditString(view_id: 8, width: 120, height: 60, text_multi_line: true, text_return_is_enter: true);");
    CEditString& plain = Field(7);
    ClickOn(plain);
    Key(kVkA);
    recorder_.Clear();
    Key(kVkReturn);
    Key(kVkB);
    // The line break is stored as two characters but reported as one change, so Return and the
    // letter give the words {2, 2}.
    EXPECT_EQ(Text(plain), u"a\r\nb");
    EXPECT_EQ(Events(), (std::vector<int64_t>{2, 2}));

    CEditString& enter = Field(8);
    ClickOn(enter);
    Key(kVkA);
    recorder_.Clear();
    Key(kVkReturn);
    EXPECT_EQ(Text(enter), u"a");
    // There is no word 2 here: when Return acts as Enter, the break is not inserted at all, and
    // the field commits and sends its command even though it has several lines.
    EXPECT_EQ(Events(), (std::vector<int64_t>{4, -8}));
}

// ---- the edit menu -----------------------------------------------------------------------

// The menu item a status query writes to: -1 untouched, else 0 or 1.
class ItemProbe : public Tarvik::CMenuItemTarget {
public:
    // Only the enabled state is recorded. The other two overrides ignore their calls, since the
    // tests ask nothing about check marks or item text.
    void SetEnabled(bool on, uint32_t /*word1*/, uint32_t /*word2*/) override { enabled = on ? 1 : 0; }
    void SetChecked(bool /*checked*/, uint32_t /*word1*/, uint32_t /*word2*/) override {}
    void SetItemText(const CString& /*text*/, uint32_t /*word1*/, uint32_t /*word2*/) override {}
    // Starting at -1 separates an item that was disabled (0) from one that nobody wrote to.
    int enabled = -1;
};

// {handled, enabled as the item saw it}.
std::pair<bool, int> Status(CEditString& field, uint32_t id)
{
    // The item lives on the stack, so the answer is read from it straight after HandleMenu
    // returns.
    ItemProbe item;
    Tarvik::CMenuMessage msg(nullptr, id, &item, 0, 0);
    const bool handled = field.HandleMenu(msg);
    return {handled, item.enabled};
}

TEST_F(EditStringTest, ReadOnlyDisablesCutPasteClearYetHandlesThem)
{
    Build("CEditString(view_id: 7, width: 120, height: 22, text_read_only: true);"
          "CEditString(view_id: 8, width: 120, height: 22);");
    // The clipboard has to be opened and emptied before text is put on it, and closed again so
    // that the fields can open it for themselves.
    ui::OpenClipboard(nullptr);
    ui::EmptyClipboard();
    ui::SetClipboardText(u"pasted");
    ui::CloseClipboard();

    // The read-only field goes first. The second one must still paste "pasted", which also shows
    // that Cut in the read-only field left the clipboard alone.
    for (uint32_t id : {7u, 8u}) {
        CEditString& field = Field(id);
        const int writable = id == 7 ? 0 : 1;
        field.SetText(CString("text"), false, false);
        ClickOn(field);
        ASSERT_TRUE(field.IsEditing());
        // Cut, copy and clear need a selection to be enabled, as the checks after this loop show.
        // With everything selected, only the read-only state can disable them.
        field.SelectAll();
        const std::pair<uint32_t, int> rows[] = {
            {Tarvik::ids::menuEdit, 1},
            {Tarvik::ids::commandCut, writable},
            {Tarvik::ids::commandCopy, 1},
            {Tarvik::ids::commandPaste, writable},
            {Tarvik::ids::commandClear, writable},
            {Tarvik::ids::commandSelectAll, 1},
        };
        // Handled is expected to be true even where the item is disabled: the field answers the
        // query itself, so it is not left to others to enable the item.
        for (const auto& [command, enabled] : rows)
            EXPECT_EQ(Status(field, command), std::make_pair(true, enabled)) << id << " " << command;
        // Undo and redo are left to others: the field cannot undo.
        EXPECT_EQ(Status(field, Tarvik::ids::commandUndo), std::make_pair(false, -1));
        // Here the query is not handled and the item stays untouched at -1, so another handler can
        // decide about it.
        EXPECT_EQ(Status(field, Tarvik::ids::commandRedo), std::make_pair(false, -1));

        // The commands are handled in both; a read-only field keeps its text.
        for (uint32_t command : {Tarvik::ids::commandPaste, Tarvik::ids::commandCut, Tarvik::ids::commandClear}) {
            // Restores the text and selects all of it, so Paste replaces the whole word and Cut
            // and Clear leave nothing. Paste is the first command in the list because Cut
            // overwrites the clipboard.
            field.SetText(CString("text"), false, false);
            Tarvik::CCommandMessage msg(nullptr, command);
            EXPECT_TRUE(field.HandleCommand(msg)) << id << " " << command;
            const std::u16string expected = writable == 0                          ? u"text"
                                            : command == Tarvik::ids::commandPaste ? u"pasted"
                                                                                   : u"";
            EXPECT_EQ(Text(field), expected) << id << " " << command;
        }
    }
    // Without a selection, cut, copy and clear are disabled.
    CEditString& writable = Field(8);
    writable.SetText(CString("abc"), false, false);
    // A caret without a selection: the field is writable and has text, so the lack of a selection
    // is the only reason left to disable the items.
    writable.SetSelection(1, 1);
    for (uint32_t command : {Tarvik::ids::commandCut, Tarvik::ids::commandCopy, Tarvik::ids::commandClear})
        EXPECT_EQ(Status(writable, command), std::make_pair(true, 0)) << command;
    // With an empty clipboard, paste is disabled.
    ui::test::ResetClipboard();
    EXPECT_EQ(Status(writable, Tarvik::ids::commandPaste), std::make_pair(true, 0));
}

TEST_F(EditStringTest, NotEditingLeavesTheMenuToOthers)
{
    Build("CEditString(view_id: 6, width: 120, height: 22); CEditString(view_id: 7, width: 120, height: 22);");
    CEditString& field = Field(7);
    // Nothing has been clicked, and the test holds only for a field that is not being edited, so
    // this is asserted first.
    ASSERT_FALSE(field.IsEditing());
    EXPECT_EQ(Status(field, Tarvik::ids::commandSelectAll), std::make_pair(false, -1));
    Tarvik::CCommandMessage command(nullptr, Tarvik::ids::commandSelectAll);
    EXPECT_FALSE(field.HandleCommand(command));
}

// ---- automatic growth --------------------------------------------------------------------

TEST_F(EditStringTest, SingleLineGrowthKeepsTheAnchorsEdge)
{
    Build("CEditString(view_id: 1, width: 40, height: 22, text_auto_grow: true);"
          "CEditString(view_id: 2, width: 40, height: 22, text_auto_grow: true, grow_anchor: kPos_TopRight);"
          "CEditString(view_id: 3, width: 40, height: 22, text_auto_grow: true, grow_anchor: kPos_TopMiddle,"
          " min_grow_width: 10, max_grow_width: 60);",
          400, 200);
    // The three fields share the same steps and differ in their anchor; the third also sets its
    // own width limits.
    for (uint32_t id : {1u, 2u, 3u}) {
        CEditString& field = Field(id);
        // Room on both sides, so that no growth meets the parent's edges.
        const Rect start = FrameOf(field);
        field.MoveFrameTo({start.left + 150, start.top, start.right + 150, start.bottom});
        const FontMeasure measure(field.GetFont());
        // Framed: white space 3 on each side, so h = 6 (also the least a framed field takes).
        const int32_t h = 6;
        // The first two fields use the default limits 3 and 128, the same as in the constructor
        // test; the third uses those of its layout text.
        const int32_t minW = id == 3 ? 10 : 3, maxW = id == 3 ? 60 : 128;
        const Rect empty = FrameOf(field);
        // The layout asked for a width of 40, but the empty fields have already shrunk: 6 + 3 = 9
        // for the first two and 6 + 10 = 16 for the third.
        EXPECT_EQ(empty.right - empty.left, h + minW) << "an empty field is white space + minimum width";

        for (const char* text : {"Wide", "A much longer entry than fits"}) {
            // Taken anew for each text, because the second one grows from the frame that the first
            // one left.
            const Rect before = FrameOf(field);
            field.SetText(CString(text), false, false);
            std::u16string wide;
            CString(text).GetWString(wide);
            // The limits apply to the text width plus 4, before the white space is added. Text 30
            // wide gives 34 and a frame of 40; text 200 wide is cut to 128 and gives 134, or to 60
            // and 66 for the third field.
            const int32_t w = std::clamp(measure.Width(wide) + 4, minW, maxW);
            const Rect after = FrameOf(field);
            EXPECT_EQ(after.right - after.left, h + w) << id << " " << text;
            EXPECT_EQ(after.top, before.top);
            EXPECT_EQ(after.bottom, before.bottom);
            switch (id) {
                case 1: EXPECT_EQ(after.left, before.left) << text; break;
                case 2: EXPECT_EQ(after.right, before.right) << text; break;
                default:
                    // The centre is kept, with each half rounded down on its own. Growing from 41
                    // to 66 moves the left edge by 20 - 33 = -13, where halving the difference in
                    // one step would give -12.
                    EXPECT_EQ(after.left, before.left + ((before.right - before.left) / 2 - (h + w) / 2)) << text;
                    break;
            }
        }
    }
}

TEST_F(EditStringTest, MultiLineGrowthUpwardAndToBothSidesWithScrollBarAllowance)
{
    Build("CEditString(view_id: 1, width: 60, height: 30, text_multi_line: true, text_auto_grow: true,"
          " grow_anchor: kPos_BottomMiddle, max_grow_width: 100, max_grow_lines: 4);"
          "CEditString(view_id: 2, width: 60, height: 30, text_multi_line: true, text_auto_grow: true,"
          " text_can_scroll: true, max_grow_width: 100, max_grow_lines: 4);",
          400, 300);
    // Move both away from the parent's edges so that growing upward has room.
    for (uint32_t id : {1u, 2u}) {
        CEditString& field = Field(id);
        const Rect f = FrameOf(field);
        field.MoveFrameTo({f.left + 100, f.top + 100, f.right + 100, f.bottom + 100});
    }
    for (uint32_t id : {1u, 2u}) {
        CEditString& field = Field(id);
        const FontMeasure measure(field.GetFont());
        // White space is 3 on each side, so 6 both across and down. The minimum here is the
        // default 3 plus the 4 that is also added to the text.
        const int32_t h = 6, v = 6, minW = 3 + 4, maxW = 100;
        // A field that can scroll is expected to be 17 pixels wider, which leaves space for the
        // scroll bar.
        const int32_t allowance = id == 2 ? 17 : 0;
        const std::u16string text = u"one\r\ntwo\r\nthree";
        const Rect before = FrameOf(field);
        CString value(text.data(), static_cast<uint32_t>(text.size()));
        field.SetText(value, false, false);
        // The text is wrapped at the maximum width, so the lines are broken as they would be in a
        // fully grown field.
        const int32_t w = std::clamp(measure.WrappedWidth(text, maxW) + 4, minW, maxW);
        // The allowance is added after the clamp and does not use up the maximum: the second field
        // may become 6 + 100 + 17 = 123 wide.
        const int32_t width = h + w + allowance;
        // The text has three lines. With a line height of 16 the frame would be 3 * 16 + 6 = 54
        // high.
        const int32_t height = 3 * measure.LineHeight() + v;
        const Rect after = FrameOf(field);
        EXPECT_EQ(after.right - after.left, width) << id;
        EXPECT_EQ(after.bottom - after.top, height) << id;
        if (id == 1) {
            // With a bottom anchor the added height goes upward, so the top edge moves and the
            // bottom one does not.
            EXPECT_EQ(after.bottom, before.bottom) << "anchor 7 keeps the bottom edge";
            EXPECT_EQ(after.left, before.left + ((before.right - before.left) / 2 - width / 2));
        } else {
            EXPECT_EQ(after.top, before.top);
            EXPECT_EQ(after.left, before.left);
        }
        // More lines than the maximum stop at the maximum.
        const std::u16string many = u"1\r\n2\r\n3\r\n4\r\n5\r\n6";
        // Six lines against a maximum of four: at a line height of 16 the height stops at 4 * 16 +
        // 6 = 70.
        field.SetText(CString(many.data(), static_cast<uint32_t>(many.size())), false, false);
        const Rect capped = FrameOf(field);
        EXPECT_EQ(capped.bottom - capped.top, 4 * measure.LineHeight() + v) << id;
    }
}

TEST_F(EditStringTest, GrowthStaysInsideTheParent)
{
    // The maximum of 500 is far above the parent's width of 200, so it is the parent and not the
    // default limit of 128 that stops the growth.
    Build("CPane(view_id: 9, width: 200, height: 60) {"
          " CEditString(view_id: 1, width: 40, height: 22, text_auto_grow: true, grow_anchor: kPos_TopRight,"
          " max_grow_width: 500); }",
          300, 100);
    CEditString& field = Field(1);
    Rect bounds;
    field.GetParent()->GetFrameRect(bounds);
    field.SetText(CString("An entry far too long to fit in the window that holds this field at all"), false, false);
    const FontMeasure measure(field.GetFont());
    // Guards the test itself: if the text fitted the parent in the current font, the edge checks
    // below would prove nothing.
    ASSERT_GT(measure.Width(u"An entry far too long to fit in the window that holds this field at all") + 4 + 6,
              bounds.right - bounds.left);
    // Wider than the parent: slid left against its edge, then cut at both edges.
    const Rect after = FrameOf(field);
    // The right anchor alone would let the field run out on the left, so both edges are compared
    // with the parent's.
    EXPECT_EQ(after.left, bounds.left);
    EXPECT_EQ(after.right, bounds.right);
}

TEST_F(EditStringTest, HostileSizesStayInsideTheParent)
{
    // Extreme numbers from a layout text: the field is made, grows and measures without
    // leaving its parent.
    Build("CPane(view_id: 9, width: 200, height: 120) {"
          " CEditString(view_id: 1, width: 40, height: 22, text_auto_grow: true, white_space: 2147483647,"
          " min_grow_width: 2147483647, max_grow_width: 2147483647);"
          " CEditString(view_id: 2, width: 40, height: 22, text_multi_line: true, text_auto_grow: true,"
          " text_can_scroll: true, grow_anchor: 2147483647, min_grow_lines: 2147483647,"
          " max_grow_lines: 2147483647, min_grow_width: -2147483647);"
          " CEditString(view_id: 3, text_characters: 2147483647, text_lines: 2147483647,"
          " pad_width: 2147483647, white_space: -2147483647); }",
          300, 200);
    // Several sizes in the text are 2147483647, the largest 32-bit signed number, so adding
    // anything to them would already overflow that type.
    Rect bounds;
    Field(1).GetParent()->GetFrameRect(bounds);
    for (uint32_t id : {1u, 2u}) {
        CEditString& field = Field(id);
        field.SetText(CString("grow"), false, false);
        const Rect f = FrameOf(field);
        EXPECT_GE(f.left, bounds.left) << id;
        EXPECT_LE(f.right, bounds.right) << id;
        EXPECT_GE(f.top, bounds.top) << id;
        EXPECT_LE(f.bottom, bounds.bottom) << id;
        // The edge checks alone would accept a reversed frame, such as left 150 and right 50 in a
        // parent 200 wide.
        EXPECT_GE(f.right - f.left, 0) << id;
    }
    // The third field does not grow. Its size is measured from the text, so it is only required
    // not to be negative, not to fit the parent.
    const Rect measured = FrameOf(Field(3));
    EXPECT_GE(measured.right - measured.left, 0);
    EXPECT_GE(measured.bottom - measured.top, 0);
}

TEST_F(EditStringTest, ArrowCursorNearTheRightEdgeWithCanScroll)
{
    Build("CEditString(view_id: 1, width: 100, height: 60, text_multi_line: true, text_can_scroll: true);"
          "CEditString(view_id: 2, width: 100, height: 60, text_multi_line: true);");
    for (uint32_t id : {1u, 2u}) {
        CEditString& field = Field(id);
        Rect interior;
        field.GetInterior(interior);
        struct Probe {
            int32_t x;
            bool arrow;
        };
        // The arrow strip is 16 pixels wide and belongs only to the field that can scroll. With an
        // interior ending at 97, x from 81 to 96 shows the arrow and 80 still the text cursor.
        const Probe probes[] = {
            {interior.right - 17, false},
            {interior.right - 16, id == 1},
            {interior.right - 1, id == 1},
            {interior.left + 2, false},
        };
        for (const Probe& p : probes) {
            // The cursor is cleared first, so a call that sets nothing cannot pass on what the
            // previous probe left behind.
            ui::SetCursor(nullptr);
            field.SetCursor(Tarvik::CMouseLocation(p.x, interior.top + 5, {}, 0));
            // Loading a stock cursor again returns the same shared handle, so comparing handles
            // tells which cursor is set.
            EXPECT_EQ(ui::GetCursor(), ui::LoadCursorW(nullptr, p.arrow ? kIdcArrow : kIdcIBeam)) << id << " " << p.x;
        }
        // The last probe left the text cursor at this same spot, so the arrow must come from the
        // disabled state.
        field.SetEnabled(false);
        field.SetCursor(Tarvik::CMouseLocation(interior.left + 2, interior.top + 5, {}, 0));
        EXPECT_EQ(ui::GetCursor(), ui::LoadCursorW(nullptr, kIdcArrow)) << "disabled: the arrow";
    }
}

// ---- labels and measuring ----------------------------------------------------------------

TEST_F(EditStringTest, LabelHotKeyFocusesTheField)
{
    Build("CStaticText(view_id: 1, text: '&Amount', hotkey_id: 2);"
          "CEditString(view_id: 2, width: 80, height: 22);"
          "CEditString(view_id: 3, width: 80, height: 22);");
    auto& label = Field<Tarvik::CStaticText>(1);
    // The ampersand in the label's text marks the letter that follows it, and the label reports
    // that letter as a capital.
    EXPECT_EQ(label.GetHotKey(), uint32_t{'A'});
    CEditString& field = Field(2);
    // Another field is given the focus first, so the test can see it move.
    ClickOn(Field(3));
    ASSERT_FALSE(field.IsEditing());
    recorder_.Clear();
    window_->SetAcceleratorsShown(true);
    // The key is a lower-case letter while the label reports a capital, so matching must ignore
    // case.
    Tarvik::CKeyboardMessage key(ui::kMsgChar, u'a', 1, false);
    EXPECT_TRUE(window_->HandleHotKey(key));
    Pump();
    EXPECT_TRUE(field.IsTarget());
    EXPECT_TRUE(field.IsEditing());
    // The framework's target and the system's focus are tracked separately, so both are checked.
    EXPECT_EQ(ui::GetFocus(), field.GetNativeWindow());
    // The field that loses the focus commits before the label's field begins, the same order as
    // when leaving by Tab.
    EXPECT_EQ(FieldWords(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 4}, {2, 1}}));
}

TEST_F(EditStringTest, BuilderMeasuresUnsetSizesFromTheFont)
{
    Build("CEditString(view_id: 1);"
          "CEditString(view_id: 2, text_characters: 10, text_lines: 3, text_framed: false);"
          "CEditString(view_id: 3, text_digits: 6, white_space: 4, pad_width: 5, pad_height: 7);"
          "CEditString(view_id: 4, text_width: 50, height: 30);",
          400, 300);
    CEditString& first = Field(1);
    const FontMeasure measure(first.GetFont());
    gdi::TextMetricW tm;
    // Read directly because the expected width of a field sized in characters uses the font's
    // widest character, which the measure has no method for.
    EXPECT_TRUE(gdi::GetTextMetricsW(measure.dc, &tm));
    const int32_t zero = measure.Width(u"0");
    const int32_t line = measure.LineHeight();
    struct Case {
        uint32_t id;
        int32_t width, height;
    };
    const Case cases[] = {
        // width: max(text width, "0") + white space 1 + 1 + frame 2 + 2 + 2.
        {1, zero + 2 + 4 + 2, line + 2 + 4},
        {2, std::max(zero, 10 * tm.maxCharWidth) + 2 + 0 + 2, 3 * line + 2},
        {3, std::max(zero, 6 * zero) + 8 + 4 + 2 + 5, line + 8 + 4 + 7},
        {4, std::max(50, zero) + 2 + 4 + 2, 30},
    };
    for (const Case& c : cases) {
        const Rect f = FrameOf(Field(c.id));
        EXPECT_EQ(f.right - f.left, c.width) << c.id;
        EXPECT_EQ(f.bottom - f.top, c.height) << c.id;
    }
}

TEST_F(EditStringTest, MinimumSizeFromTheFont)
{
    Build("CEditString(view_id: 1, width: 80, height: 22);"
          "CEditString(view_id: 2, width: 80, height: 22, text_framed: false);");
    for (uint32_t id : {1u, 2u}) {
        CEditString& field = Field(id);
        const FontMeasure measure(field.GetFont());
        const bool framed = id == 1;
        Tarvik::Point size;
        field.GetMinimumSize(size);
        // Room for two digits, whatever the text is. With "00" 12 wide this is 12 + 6 + 2 = 20
        // framed and 12 + 2 + 2 = 16 unframed.
        EXPECT_EQ(size.x, measure.Width(u"00") + (framed ? 6 : 2) + 2) << id;
        EXPECT_EQ(size.y, measure.LineHeight() + 2 + (framed ? 4 : 0)) << id;
        field.SetText(CString("Longer"), false, false);
        field.GetPreferredSize(size);
        // The preferred width follows the current text and uses the same additions as the minimum.
        EXPECT_EQ(size.x, measure.Width(u"Longer") + (framed ? 6 : 2) + 2) << id;
    }
}

// ---- the framework's cursors -------------------------------------------------------------

TEST(FrameworkCursorTest, ScrubCursorIsShippedAsAResource)
{
    // The program carries cursor 25066: the shared scrub cursor is that resource, not one of
    // the stock cursors that stand in for a missing one.
    ui::HCURSOR resource = ui::LoadCursorW(platform::os::ProgramModule(), 25066);
    // The resource is first loaded straight from the program's module. A failure here means it was
    // not linked in, while a failure further down points to the framework's own cursor.
    ASSERT_NE(resource, nullptr);
    EXPECT_TRUE(ui::DestroyCursor(resource));
    Tarvik::CSystemCursor& scrub = Tarvik::GetScrubCursor();
    EXPECT_EQ(scrub.GetID(), 25066u);
    ASSERT_NE(scrub.GetHandle(), nullptr);
    // Stock cursors have shared handles, so a scrub cursor that had fallen back to one of these
    // would compare equal to it.
    for (uintptr_t stock : {kIdcArrow, kIdcIBeam, uintptr_t{32644}})
        EXPECT_NE(scrub.GetHandle(), ui::LoadCursorW(nullptr, stock)) << stock;
    EXPECT_NO_THROW(Tarvik::CSystemCursor direct(25066));
    // One not shipped stands in as the arrow.
    EXPECT_EQ(Tarvik::GetCursor25046().GetHandle(), ui::LoadCursorW(nullptr, kIdcArrow));
}

TEST(FrameworkCursorTest, PanAndZoomCursorsAreShippedAsResources)
{
    // Each id is checked twice: as a resource of the program, and through the framework's class,
    // whose construction must not throw.
    for (uint32_t id : {25005u, 25006u, 25008u, 25009u}) {
        ui::HCURSOR resource = ui::LoadCursorW(platform::os::ProgramModule(), id);
        ASSERT_NE(resource, nullptr) << id;
        EXPECT_TRUE(ui::DestroyCursor(resource)) << id;
        EXPECT_NO_THROW(Tarvik::CSystemCursor direct(id)) << id;
    }
}

}  // namespace editstringtest
