// Combo boxes in a window built from a layout text, typed into through the input driver:
// the selected index that follows the typed text, the value messages of the text field
// (words 1, 2 and 4) and of the choice, the keys that go on to the window, the length limit,
// and a non-editable box that refuses every text call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/controls/CComboBox.h"
#include "framework/core/CString.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/ui/Ui.h"
#include "tests/framework/controls/ListWindowFixture.h"
#include "tests/framework/kit/RecordingSupervisor.h"

namespace comboboxtest {

namespace ui = platform::ui;
using kvtest::Recorded;
using listtest::ControlFontLine;
using listtest::Pump;
using Tarvik::CComboBox;
using Tarvik::CRadioPopupItem;
using Tarvik::CString;
using Tarvik::Rect;

constexpr uint32_t kFieldID = 401, kShortID = 402, kListID = 403, kUnsizedFieldID = 404, kUnsizedListID = 405,
                   kCustomListID = 406, kCustomFieldID = 407, kCancelID = 102;

constexpr char kLayout[] = R"(CWindow(window_title: 'Combos', placement: place_column, margin: 8, spacing: 4) {
  CComboBox(view_id: 401, width: 140, height: 24, combo_editable: true);
  CComboBox(view_id: 402, width: 140, height: 24, combo_editable: true, max_characters: 5);
  CComboBox(view_id: 403, width: 140, height: 24);
  CComboBox(view_id: 404, width: 140, combo_editable: true);
  CComboBox(view_id: 405, width: 140);
  CComboBox(view_id: 406, width: 140, height: 24, combo_custom_items: true);
  CComboBox(view_id: 407, width: 140, height: 24, combo_options: 3);
  CPushButton(view_id: 102, button_label: 'Cancel', cancel_button: true);
})";

class ComboBoxTest : public listtest::ListWindowTest {
protected:
    void SetUp() override { Open(kLayout); }

    // Labels in order; "~x" makes a disabled x.
    CComboBox& Fill(uint32_t id, const std::vector<std::string>& labels)
    {
        CComboBox& combo = Control<CComboBox>(id);
        combo.RemoveAllItems(true, false);
        for (const std::string& label : labels) {
            const bool disabled = label[0] == '~';
            const std::string text = disabled ? label.substr(1) : label;
            combo.AppendItem(
                new CRadioPopupItem(&combo, CString(text.c_str()), disabled ? CRadioPopupItem::kDisabled : 0u, 0, 0),
                true, false);
        }
        return combo;
    }

    // The box's edit child takes the focus (the box becomes the target and starts editing).
    void Focus(CComboBox& combo)
    {
        ui::SetFocus(combo.GetEditWindow() != nullptr ? combo.GetEditWindow() : combo.GetNativeWindow());
        Pump();
        RunEvents();
        recorder_.Clear();
    }

    // Lower-case letters through their keys.
    void Type(const std::string& letters)
    {
        for (char c : letters)
            Key(static_cast<uint32_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }

    // Value messages as (word, payload, first value, second value).
    struct Said {
        uint32_t word;
        std::string payload;
        double values[3];
        bool operator==(const Said& o) const
        {
            return word == o.word && payload == o.payload && values[0] == o.values[0] && values[1] == o.values[1] &&
                   values[2] == o.values[2];
        }
    };
    std::vector<Said> Sayings() const
    {
        std::vector<Said> out;
        for (const Recorded& r : Values())
            out.push_back({r.word, r.payload, {r.values[0], r.values[1], r.values[2]}});
        return out;
    }

    static std::u16string NativeText(ui::HWND window)
    {
        char16_t buffer[64] = {};
        ui::SendMessage(window, ui::kMsgGetText, 64, reinterpret_cast<ui::LPARAM>(buffer));
        return buffer;
    }
};

TEST_F(ComboBoxTest, TypingAnItemsTextSelectsItWithoutMovingTheNativeList)
{
    CComboBox& combo = Fill(kFieldID, {"apple", "pear"});
    ASSERT_NE(combo.GetEditWindow(), nullptr);
    Focus(combo);
    ASSERT_TRUE(combo.IsEditing());

    Type("pear");
    EXPECT_EQ(combo.GetText(), CString("pear"));
    EXPECT_EQ(combo.GetSelectedIndex(), 2u);
    EXPECT_EQ(NativeSelection(combo), ui::kCbErr);
    const Said changed{2, "", {0, 0, 0}};
    EXPECT_EQ(Sayings(), (std::vector<Said>{changed, changed, changed, changed, {2, "word", {2, 0, 0}}}));

    // Text that matches no item chooses none.
    recorder_.Clear();
    Type("s");
    EXPECT_EQ(combo.GetSelectedIndex(), 0u);
    EXPECT_EQ(Sayings(), (std::vector<Said>{changed, {2, "word", {0, 2, 2}}}));
}

TEST_F(ComboBoxTest, AnExactMatchWinsAndCaseIsIgnoredOnlyInTheSecondPass)
{
    const struct {
        std::vector<std::string> items;
        const char* text;
        uint32_t expected;
    } cases[] = {
        {{"Pear", "pear"}, "pear", 2},   // the exact one, though a case-only match comes first
        {{"Pear", "Plum"}, "pear", 1},   // case ignored when nothing is exact
        {{"~pear", "PEAR"}, "pear", 2},  // a disabled row is never matched
        {{"Pear"}, "pears", 0},         {{"Poire", "poiré"}, "poire", 1},  // diacritics count in both passes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CComboBox& combo = Fill(kFieldID, c.items);
        EXPECT_EQ(combo.FindItemByText(CString(c.text)), c.expected);
    }
    // Typed: the second pass finds the capitalised item.
    CComboBox& combo = Fill(kFieldID, {"Plum", "Pear"});
    Focus(combo);
    Type("pear");
    EXPECT_EQ(combo.GetSelectedIndex(), 2u);
}

TEST_F(ComboBoxTest, TheFocusBeginsEditingAndLosingItCommits)
{
    CComboBox& combo = Fill(kFieldID, {"apple", "pear"});
    ui::HWND cancel = Control<Tarvik::CSystemControl>(kCancelID).GetNativeWindow();
    ui::SetFocus(cancel);
    Pump();
    ASSERT_FALSE(combo.IsEditing());
    recorder_.Clear();
    ui::SetFocus(combo.GetEditWindow());
    Pump();
    EXPECT_TRUE(combo.IsTarget());
    EXPECT_TRUE(combo.IsEditing());
    ASSERT_EQ(Sayings().size(), 1u);
    EXPECT_EQ(Sayings()[0].word, 1u);
    Type("pear");
    recorder_.Clear();
    ui::SetFocus(cancel);
    Pump();
    EXPECT_FALSE(combo.IsEditing());
    ASSERT_EQ(Sayings().size(), 1u);
    EXPECT_EQ(Sayings()[0].word, 4u);
    EXPECT_EQ(combo.GetSelectedIndex(), 2u);
}

TEST_F(ComboBoxTest, SetTextSaysNothingSelectsAllAndKeepsTheChoice)
{
    CComboBox& combo = Fill(kFieldID, {"apple", "pear"});
    Focus(combo);
    combo.SetSelectedIndex(1, false);
    combo.SetText(CString("plum"), false, false);
    RunEvents();
    EXPECT_TRUE(Values().empty());
    EXPECT_EQ(combo.GetText(), CString("plum"));
    int32_t start = -1, end = -1;
    combo.GetSelection(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 4);
    EXPECT_EQ(combo.GetSelectedIndex(), 1u);
}

TEST_F(ComboBoxTest, TheCharacterLimitBeepsUnlessTheSelectionIsReplaced)
{
    CComboBox& combo = Control<CComboBox>(kShortID);
    Focus(combo);
    Type("abcde");
    EXPECT_EQ(ui::TakeBeepCount(), 0u);
    Type("f");
    EXPECT_EQ(ui::TakeBeepCount(), 1u);
    EXPECT_EQ(combo.GetText(), CString("abcde"));
    // Backspace and the other control characters are never refused.
    Key(ui::kVkBack);
    EXPECT_EQ(combo.GetText(), CString("abcd"));
    Type("e");
    combo.SelectAll();
    Type("z");
    EXPECT_EQ(ui::TakeBeepCount(), 0u);
    EXPECT_EQ(combo.GetText(), CString("z"));
}

TEST_F(ComboBoxTest, ReturnCommitsThenSendsTheCommand)
{
    CComboBox& combo = Fill(kFieldID, {"apple", "pear"});
    Focus(combo);
    Type("apple");
    recorder_.Clear();
    Key(ui::kVkReturn);
    ASSERT_EQ(recorder_.log.size(), 2u);
    EXPECT_EQ(recorder_.log[0].kind, Recorded::kValue);
    EXPECT_EQ(recorder_.log[0].id, kFieldID);
    EXPECT_EQ(recorder_.log[0].word, 4u);
    EXPECT_EQ(recorder_.log[1].kind, Recorded::kCommand);
    EXPECT_EQ(recorder_.log[1].id, kFieldID);
    // The choice was already in step: the commit chose nothing anew.
    EXPECT_EQ(combo.GetSelectedIndex(), 1u);
    EXPECT_EQ(combo.GetText(), CString("apple"));

    // Told to pass Return on, the box leaves it to the window: no commit, no command.
    combo.SetPassOptions(CComboBox::kPassReturn, true);
    recorder_.Clear();
    Key(ui::kVkReturn);
    EXPECT_TRUE(recorder_.log.empty());
    combo.SetPassOptions(CComboBox::kPassReturn, false);
    Key(ui::kVkReturn);
    EXPECT_EQ(Commands(), std::vector<uint32_t>{kFieldID});
}

TEST_F(ComboBoxTest, EscapeWithTheListClosedGoesToTheWindow)
{
    CComboBox& combo = Fill(kFieldID, {"apple", "pear"});
    Focus(combo);
    Type("pe");
    recorder_.Clear();
    Key(ui::kVkEscape);
    EXPECT_EQ(Commands(), std::vector<uint32_t>{kCancelID});
    EXPECT_EQ(combo.GetText(), CString("pe"));
}

TEST_F(ComboBoxTest, EscapeAndReturnWithTheListDroppedBelongToTheList)
{
    CComboBox& combo = Fill(kFieldID, {"apple", "pear"});
    Focus(combo);
    Rect r;
    EXPECT_TRUE(ui::GetWindowRect(combo.GetNativeWindow(), r));
    // The drop button at the field's right end.
    const ui::Point button{r.right - 6, (r.top + r.bottom) / 2};
    ClickAt(button);
    ASSERT_NE(ui::test::DroppedComboList(), nullptr);
    recorder_.Clear();
    Key(ui::kVkEscape);
    EXPECT_EQ(ui::test::DroppedComboList(), nullptr);
    EXPECT_TRUE(Commands().empty());

    ClickAt(button);
    ASSERT_NE(ui::test::DroppedComboList(), nullptr);
    Key(ui::kVkDown);
    Key(ui::kVkReturn);
    RunEvents();
    EXPECT_EQ(ui::test::DroppedComboList(), nullptr);
    EXPECT_EQ(combo.GetSelectedIndex(), 1u);
    // The list took the Return: no commit and no command went up with it.
    for (const Recorded& r : recorder_.log) {
        EXPECT_NE(r.kind, Recorded::kCommand);
        EXPECT_NE(r.word, 4u);
    }
}

TEST_F(ComboBoxTest, ANonEditableBoxRefusesTextCallsAndEditCommands)
{
    CComboBox& combo = Fill(kListID, {"apple", "pear"});
    EXPECT_EQ(combo.GetEditWindow(), nullptr);
    combo.SetSelectedIndex(2, false);
    Focus(combo);
    EXPECT_TRUE(combo.IsTarget());
    EXPECT_FALSE(combo.IsEditing());
    // The class shows the chosen row; the box's own text is empty and stays the class's.
    EXPECT_EQ(NativeText(combo.GetNativeWindow()), u"pear");
    EXPECT_TRUE(combo.GetText().IsEmpty());
    combo.SetText(CString("plum"), false, false);
    EXPECT_EQ(NativeText(combo.GetNativeWindow()), u"pear");
    combo.SetSelection(0, 2);
    int32_t start = -1, end = -1;
    combo.GetSelection(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    EXPECT_FALSE(combo.CanInsertCharacter());
    for (uint32_t id : {Tarvik::ids::commandCut, Tarvik::ids::commandPaste, Tarvik::ids::commandSelectAll}) {
        Tarvik::CCommandMessage command(nullptr, id);
        EXPECT_FALSE(combo.HandleCommand(command)) << id;
    }
    RunEvents();
    EXPECT_TRUE(Values().empty());
}

TEST_F(ComboBoxTest, EditCommandsWorkOnTheFieldWhileEditing)
{
    CComboBox& combo = Fill(kFieldID, {"apple", "pear"});
    Focus(combo);
    Type("pear");
    Tarvik::CCommandMessage selectAll(nullptr, Tarvik::ids::commandSelectAll);
    EXPECT_TRUE(combo.HandleCommand(selectAll));
    Tarvik::CCommandMessage cut(nullptr, Tarvik::ids::commandCut);
    EXPECT_TRUE(combo.HandleCommand(cut));
    EXPECT_TRUE(combo.GetText().IsEmpty());
    ASSERT_TRUE(combo.CanPaste());
    Tarvik::CCommandMessage paste(nullptr, Tarvik::ids::commandPaste);
    EXPECT_TRUE(combo.HandleCommand(paste));
    EXPECT_EQ(combo.GetText(), CString("pear"));
}

TEST_F(ComboBoxTest, UnsizedBoxesAreTheLinePlusSixEditableAndPlusEightNot)
{
    Rect field, list;
    Control<CComboBox>(kUnsizedFieldID).GetFrameRect(field);
    Control<CComboBox>(kUnsizedListID).GetFrameRect(list);
    EXPECT_EQ(field.bottom - field.top, ControlFontLine() + 6);
    EXPECT_EQ(list.bottom - list.top, ControlFontLine() + 8);
}

TEST_F(ComboBoxTest, TheDroppedListShowsAtMostMaxItemsRows)
{
    std::vector<std::string> labels;
    for (int i = 0; i < 40; ++i)
        labels.push_back("row" + std::to_string(i));
    CComboBox& combo = Fill(kListID, labels);
    Rect r;
    EXPECT_TRUE(ui::GetWindowRect(combo.GetNativeWindow(), r));
    ClickAt({r.left + 10, (r.top + r.bottom) / 2});
    ASSERT_NE(ui::test::DroppedComboList(), nullptr);
    Rect dropped;
    EXPECT_TRUE(ui::GetWindowRect(ui::test::DroppedComboList(), dropped));
    const auto row = static_cast<int32_t>(ui::SendMessage(combo.GetNativeWindow(), ui::kCbGetItemHeight, 0, 0));
    // The default of 32 rows inside a one-pixel border.
    EXPECT_EQ(dropped.bottom - dropped.top, 32 * row + 2);
    Key(ui::kVkEscape);
}

// The closed field's row (item -1) drawn through the window's WM_DRAWITEM routing into a
// black bitmap: the window's answer and the pixels.
struct DrawnRow {
    ui::LRESULT answer = 0;
    kvtest::PixelMap pixels;
};

DrawnRow DrawField(Tarvik::CWindow& window, CComboBox& combo, int32_t item, uint32_t state)
{
    namespace gdi = platform::gdi;
    constexpr uint32_t kComboCode = 0x4A636278;  // 'Jcbx'
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(nullptr, 40, 12);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
    ui::DrawItemStruct record;
    record.ctlType = ui::kOdtComboBox;
    record.ctlId = kComboCode;
    record.itemId = static_cast<uint32_t>(item);
    record.itemState = state;
    record.item = combo.GetNativeWindow();
    record.dc = dc;
    record.rcItem = {0, 0, 40, 12};
    DrawnRow out;
    out.answer = ui::SendMessage(window.GetHandle(), 0x002B, kComboCode, reinterpret_cast<ui::LPARAM>(&record));
    out.pixels = kvtest::PixelsOfDC(dc, {0, 0, 40, 12});
    gdi::SelectObject(dc, old);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(bitmap);
    (void)gdi::DeleteDC(dc);
    return out;
}

TEST_F(ComboBoxTest, OwnerDrawnFieldsWithoutAChoiceAreFilledOnlyWhenNotEditable)
{
    const uint32_t highlight = kvtest::SystemColour(13), window = kvtest::SystemColour(5);
    CComboBox& list = Control<CComboBox>(kCustomListID);
    const DrawnRow empty = DrawField(*window_, list, -1, ui::kOdsSelected | ui::kOdsComboBoxEdit);
    EXPECT_EQ(empty.answer, 1);
    for (uint32_t p : empty.pixels.rgb)
        ASSERT_EQ(p, highlight);

    // The edit child shows an editable box's field: nothing is drawn.
    CComboBox& field = Fill(kCustomFieldID, {""});
    const DrawnRow none = DrawField(*window_, field, -1, ui::kOdsComboBoxEdit);
    EXPECT_EQ(none.answer, 0);
    for (uint32_t p : none.pixels.rgb)
        ASSERT_EQ(p, 0u);
    // Its rows are the framework's.
    const DrawnRow row = DrawField(*window_, field, 0, 0);
    EXPECT_EQ(row.answer, 1);
    for (uint32_t p : row.pixels.rgb)
        ASSERT_EQ(p, window);
}

TEST_F(ComboBoxTest, TabLeavesTheBoxOnItsKeyDown)
{
    // From the edit field of an editable box and from the closed list of a plain one, Tab moves
    // the focus to the next control in the layout.
    const struct {
        uint32_t from, to;
    } cases[] = {{kFieldID, kShortID}, {kListID, kUnsizedFieldID}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        CComboBox& combo = Fill(c.from, {"apple", "pear"});
        Focus(combo);
        ASSERT_TRUE(combo.IsTarget());
        Key(ui::kVkTab);
        RunEvents();
        EXPECT_EQ(Tarvik::CMessenger::GetTarget(), static_cast<Tarvik::CMessenger*>(&Control<CComboBox>(c.to)));
    }
}

}  // namespace comboboxtest
