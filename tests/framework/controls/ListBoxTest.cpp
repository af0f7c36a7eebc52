// The list box: 1-based insertion and removal with their clamped positions, stale cells
// until the list is reloaded, silent selection by position, the list options as selection
// rules, and rows a font line plus 2 high and as wide as the widest item.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "framework/containers/CListBox.h"
#include "framework/controls/CEditString.h"
#include "framework/core/CString.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"

namespace list_box_test {

namespace gdi = platform::gdi;
namespace ui = platform::ui;

using Tarvik::CListBox;
using Tarvik::CListBoxItem;
using Tarvik::Point;
using Tarvik::Rect;

// Names of the items deleted so far, in order.
std::vector<std::string> g_deleted;

// A list item whose width and name the test picks. The selection flag lives in the item and not in
// a cell, so it moves with the item when others are inserted before it, and it survives a reload
// of the cells.
class NamedItem : public CListBoxItem {
public:
    explicit NamedItem(std::string name, int32_t width = 40) : name_(std::move(name)), width_(width) {}
    // The log in g_deleted is how tests see that the list owns its items: a name appears there
    // once the item is destroyed. An item on the stack logs its name too, at the end of its scope.
    ~NamedItem() override { g_deleted.push_back(name_); }

    bool IsSelected() const override { return selected_; }
    void SetSelected(bool selected) override { selected_ = selected; }
    // The width takes part in the list's widest-item width. The height of 10 does not decide the
    // row height the tests expect, which comes from the control font.
    Point* GetSize(Point& out) override
    {
        out = {width_, 10};
        return &out;
    }

    const std::string& Name() const { return name_; }

private:
    std::string name_;
    int32_t width_;
    bool selected_ = false;
};

// A cell item that is not a list item.
class ForeignItem : public Tarvik::CCellSheetItem {
public:
    bool IsSelected() const override { return false; }
    void SetSelected(bool) override {}
    Point* GetSize(Point& out) override
    {
        // Far wider than the default 40 of a NamedItem, so the maximum width would show at once if
        // this entry were counted.
        out = {500, 10};
        return &out;
    }
};

using kvtest::ControlFontLine;

// Repeats the width written into the layout text in BuildList; change both together. The same
// holds for kListId and the view_id there.
constexpr int32_t kWidth = 120;
constexpr uint32_t kListId = 5;

class ListBoxTest : public kvtest::ControlFixture {
protected:
    // The log is a global shared by all tests of this file, so names left by an earlier test must
    // go before the next one counts.
    void SetUp() override { g_deleted.clear(); }

    // listOptions is the value of "list_options", or whole properties when it starts with a comma.
    CListBox& BuildList(const std::string& listOptions = "")
    {
        // An empty argument adds nothing, "kListBox_MultiSelect" becomes ", list_options:
        // kListBox_MultiSelect", and text that starts with a comma is appended unchanged, which
        // lets a case pass several properties or leave list_options out.
        Build("CWindow(width: 200, height: 200) {"
              "  CListBox(view_id: 5, width: 120, height: 150" +
              (listOptions.empty() || listOptions[0] == ',' ? listOptions : ", list_options: " + listOptions) +
              ");"
              "}");
        list_ = Find<CListBox>(kListId);
        // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and does
        // not compile in a function that returns a reference.
        EXPECT_NE(list_, nullptr);
        return *list_;
    }

    // Appends items named by the letters, updating the cells.
    void Fill(const std::string& letters)
    {
        // Works on list_, so BuildList must have run. Each letter becomes one item of the default
        // width 40: "abc" gives positions 1 to 3.
        for (char c : letters)
            list_->AppendItem(new NamedItem(std::string(1, c)), true, false);
    }

    // Joins the item names in list order, so one string comparison checks count and order
    // together. An entry that is null or not a NamedItem shows as "?", since dynamic_cast answers
    // null for both.
    std::string Names() const
    {
        std::string out;
        for (int32_t p = 1; p <= list_->GetItemCount(); ++p) {
            auto* item = dynamic_cast<NamedItem*>(list_->GetItemAt(p));
            out += item != nullptr ? item->Name() : "?";
        }
        return out;
    }

    // Asks each item for its own flag instead of the list's GetSelectedPosition, so multiple
    // selections are visible and the two answers can be checked against each other. Each entry
    // must be a CListBoxItem, as the result of GetItemAt is used without a null check.
    std::set<int32_t> SelectedPositions() const
    {
        std::set<int32_t> out;
        for (int32_t p = 1; p <= list_->GetItemCount(); ++p)
            if (list_->GetItemAt(p)->IsSelected())
                out.insert(p);
        return out;
    }

    // Counts value messages from the list with word 2. ValueMessages counts them from any sender
    // with any word, so equal totals prove that no other value message was sent.
    size_t SelectionMessages() const
    {
        size_t n = 0;
        for (const kvtest::Recorded& r : recorder.log)
            if (r.kind == kvtest::Recorded::kValue && r.id == kListId && r.word == 2)
                ++n;
        return n;
    }

    size_t ValueMessages() const
    {
        size_t n = 0;
        for (const kvtest::Recorded& r : recorder.log)
            n += r.kind == kvtest::Recorded::kValue ? 1 : 0;
        return n;
    }

    // The middle of the row at a 1-based position, in client coordinates (the list lies in the
    // window's root view).
    ui::Point RowPoint(int32_t position) const
    {
        // With a row height of 16, position 3 gives 2 * 16 + 8 = 40 below the frame's top. The sum
        // starts at the frame, so it fits a list that is not scrolled. Positions past the last
        // item are allowed and are used to click stale cells.
        const int32_t row = ControlFontLine() + 2;
        Rect frame;
        list_->GetFrameInParent(frame);
        return {frame.left + 5, frame.top + (position - 1) * row + row / 2};
    }

    // The key is held around the click and let go afterwards, so it cannot affect the next click
    // in the same test. A heldKey of 0 means a plain click.
    void ClickRow(int32_t position, uint32_t heldKey = 0)
    {
        if (heldKey != 0)
            ui::test::SetKeyDown(heldKey, true);
        Click(RowPoint(position));
        if (heldKey != 0)
            ui::test::SetKeyDown(heldKey, false);
    }

    // Set again by each BuildList call; Fill, Names and the click helpers all use it without a
    // null check.
    CListBox* list_ = nullptr;
};

// In a list of three, position 4 is the slot after the last item, so 4, 5 and 1000 all append,
// while 0 and -3 both insert at the front.
TEST_F(ListBoxTest, InsertClampsThePositionIntoTheList)
{
    struct Case {
        int32_t position;
        const char* expected;
    };
    // Into the list "abc".
    const Case cases[] = {
        {0, "xabc"}, {1, "xabc"}, {2, "axbc"}, {4, "abcx"}, {5, "abcx"}, {1000, "abcx"}, {-3, "xabc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        CListBox& list = BuildList();
        Fill("abc");
        list.InsertItem(new NamedItem("x"), c.position, true, false);
        EXPECT_EQ(Names(), c.expected);
        // The cell count also grows to 4, because the insertion asked for an update.
        EXPECT_EQ(list.GetCount(), 4);
    }
}

TEST_F(ListBoxTest, AppendAndPrependGoToTheEnds)
{
    // The middle item goes in first, so the order shows which end each call used: b, then ab, then
    // abc.
    CListBox& list = BuildList();
    list.AppendItem(new NamedItem("b"), true, false);
    list.PrependItem(new NamedItem("a"), true, false);
    list.AppendItem(new NamedItem("c"), true, false);
    EXPECT_EQ(Names(), "abc");
    // A null item is no item.
    list.InsertItem(nullptr, 1, true, false);
    EXPECT_EQ(list.GetItemCount(), 3);
}

// Removal clamps to the existing items and has no slot past the end: among four items, 5 and 99
// both remove the fourth, and 0 removes the first.
TEST_F(ListBoxTest, RemoveClampsThePositionAndDeletesTheItem)
{
    struct Case {
        int32_t position;
        const char* remaining;
        const char* deleted;
    };
    const Case cases[] = {
        {0, "bcd", "a"}, {1, "bcd", "a"}, {3, "abd", "c"}, {4, "abc", "d"}, {5, "abc", "d"}, {99, "abc", "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        CListBox& list = BuildList();
        Fill("abcd");
        // Drops the names logged while the list was built and filled, so the check below counts
        // this removal alone.
        g_deleted.clear();
        list.RemoveItem(c.position, true, false);
        EXPECT_EQ(Names(), c.remaining);
        // Fatal, because the next line reads element 0.
        ASSERT_EQ(g_deleted.size(), 1u);
        EXPECT_EQ(g_deleted[0], c.deleted);
        EXPECT_EQ(list.GetCount(), 3);
    }
}

TEST_F(ListBoxTest, RemoveOnAnEmptyListDoesNothing)
{
    CListBox& list = BuildList();
    for (int32_t position : {0, 1, 5}) {
        list.RemoveItem(position, true, false);
        EXPECT_EQ(list.GetItemCount(), 0);
        EXPECT_EQ(list.GetCount(), 0);
    }
    Fill("a");
    list.RemoveItem(1, true, false);
    // The second removal meets a list that has just become empty. The single "a" in the log shows
    // that the clamped position did not delete the item twice.
    list.RemoveItem(1, true, false);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(g_deleted, std::vector<std::string>{"a"});
}

TEST_F(ListBoxTest, WithoutUpdateTheCellsStayStaleUntilReload)
{
    CListBox& list = BuildList();
    Fill("abc");
    ASSERT_EQ(list.GetCount(), 3);
    // Two removed without update: three cells, one item.
    list.RemoveItem(3, false, false);
    list.RemoveItem(2, false, false);
    EXPECT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(list.GetCount(), 3);
    // The third row is a cell without an item: a click there selects nothing and says nothing.
    ClickRow(3);
    EXPECT_TRUE(SelectedPositions().empty());
    EXPECT_EQ(ValueMessages(), 0u);
    EXPECT_EQ(list.GetItem(2), nullptr);
    // Added without update: the row width stays that of the old items.
    list.AppendItem(new NamedItem("w", 90), false, false);
    EXPECT_EQ(list.GetNominalCellSize().x, 40);
    EXPECT_EQ(list.GetCount(), 3);
    list.ReloadList(false);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetNominalCellSize().x, 90);
    // Now the second row is the wide item.
    ClickRow(2);
    EXPECT_EQ(list.GetSelectedPosition(), 2);
}

TEST_F(ListBoxTest, ReloadKeepsItemsAndTheirSelection)
{
    CListBox& list = BuildList();
    Fill("abc");
    // Selects b at position 2. The insertion at the front moves it to 3, and the selection is
    // expected there, as it belongs to the item and not to the row.
    list.SelectPosition(2, false);
    list.InsertItem(new NamedItem("x"), 1, false, false);
    list.ReloadList(false);
    EXPECT_EQ(Names(), "xabc");
    EXPECT_EQ(SelectedPositions(), (std::set<int32_t>{3}));
}

TEST_F(ListBoxTest, SelectPositionIsSilentAndOutsideTheListClears)
{
    CListBox& list = BuildList();
    Fill("abcd");
    list.SelectPosition(3, true);
    EXPECT_EQ(SelectedPositions(), (std::set<int32_t>{3}));
    EXPECT_EQ(list.GetSelectedPosition(), 3);
    list.SelectPosition(1, true);
    EXPECT_EQ(SelectedPositions(), (std::set<int32_t>{1}));
    // Positions outside the list are not clamped here, unlike in insertion and removal: 5 in a
    // list of four clears the selection instead of choosing the last item.
    for (int32_t outside : {0, 5, -1}) {
        SCOPED_TRACE(outside);
        // Gives each case a selection to lose; without it the empty result would prove nothing
        // after the first round.
        list.SelectPosition(2, true);
        list.SelectPosition(outside, true);
        EXPECT_TRUE(SelectedPositions().empty());
        EXPECT_EQ(list.GetSelectedPosition(), 0);
    }
    EXPECT_EQ(ValueMessages(), 0u);
}

// The three clicks build on each other. With multi-select, Shift extends 1 to the range 1 to 3,
// then Control takes 2 out, leaving 1 and 3. Adding contiguous select makes that Control-click
// leave row 2 alone. Without multi-select each click replaces the selection, whatever key is held.
TEST_F(ListBoxTest, ListOptionsSetTheSelectionRules)
{
    struct Case {
        const char* options;
        std::set<int32_t> afterClick, afterShift, afterControl;
    };
    // Click row 1, Shift-click row 3, Control-click row 2.
    const Case cases[] = {
        {"", {1}, {3}, {2}},
        {"kListBox_ContiguousSelect", {1}, {3}, {2}},
        {"kListBox_MultiSelect", {1}, {1, 2, 3}, {1, 3}},
        {"kListBox_MultiSelect + kListBox_ContiguousSelect", {1}, {1, 2, 3}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        BuildList(c.options);
        Fill("abcde");
        ClickRow(1);
        EXPECT_EQ(SelectedPositions(), c.afterClick);
        ClickRow(3, ui::kVkShift);
        EXPECT_EQ(SelectedPositions(), c.afterShift);
        ClickRow(2, ui::kVkControl);
        EXPECT_EQ(SelectedPositions(), c.afterControl);
        // One message with word 2 for each click, as each one changed the selection.
        EXPECT_EQ(SelectionMessages(), 3u);
        EXPECT_EQ(ValueMessages(), 3u);
        // A click on the selected row alone changes nothing and says nothing.
        recorder.log.clear();
        // Runs after the log is cleared, yet adds nothing to it, since selecting by position sends
        // no message.
        list_->SelectPosition(4, false);
        ClickRow(4);
        EXPECT_EQ(ValueMessages(), 0u);
    }
}

// The bit 0x2 is present in every case and each option adds its own bit. In the last case the mask
// gives 0x20 and 0x80, then list_multi_select: 0 clears 0x20, so 0x2 | 0x80 remains.
TEST_F(ListBoxTest, ListOptionsBecomeOneColumnCellOptions)
{
    struct Case {
        const char* options;
        uint32_t cellOptions;
    };
    const Case cases[] = {
        {"", 0x2},
        {"kListBox_MultiSelect", 0x2 | 0x20},
        {"kListBox_ContiguousSelect", 0x2 | 0x40},
        {"kListBox_TrackSelect + kListBox_TrackRange", 0x2 | 0x80 | 0x100},
        {"kListBox_DeselectOutside", 0x2 | 0x200},
        {"kListBox_MultiSelect + kListBox_ContiguousSelect + kListBox_TrackSelect + kListBox_TrackRange + "
         "kListBox_DeselectOutside",
         0x2 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200},
        // The flag keys set and clear single bits after the mask.
        {", list_multi_select: 1, list_deselect_outside: 1", 0x2 | 0x20 | 0x200},
        {", list_options: kListBox_MultiSelect + kListBox_TrackSelect, list_multi_select: 0", 0x2 | 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        CListBox& list = BuildList(c.options);
        EXPECT_EQ(list.GetCellOptions(), c.cellOptions);
    }
    uint32_t binding = 0;
    BuildList().GetBinding(binding);
    EXPECT_EQ(binding, 0xc202u);
}

TEST_F(ListBoxTest, RowsAreALineAndTwoHighAndAsWideAsTheWidestItem)
{
    CListBox& list = BuildList();
    const int32_t row = ControlFontLine() + 2;
    EXPECT_EQ(list.GetLineHeight(), row);
    EXPECT_EQ(list.GetNominalCellSize().y, row);
    // Empty: width 0, yet each row spans the frame.
    EXPECT_EQ(list.GetNominalCellSize().x, 0);
    // The nominal size reports the widest item, here none, while GetCellSize reports the cell as
    // laid out, stretched to the frame's 120.
    Point cell;
    list.GetCellSize(cell);
    EXPECT_EQ(cell.x, kWidth);
    EXPECT_EQ(cell.y, row);
    list.AppendItem(new NamedItem("a", 60), true, false);
    // The widest item stands in the middle, so taking the first or the last width, 60 or 30, would
    // fail.
    list.AppendItem(new NamedItem("b", 75), true, false);
    list.AppendItem(new NamedItem("c", 30), true, false);
    EXPECT_EQ(list.GetMaxItemWidth(), 75);
    EXPECT_EQ(list.GetNominalCellSize().x, 75);
    // Row 3 lies where three rows of that height put it.
    Rect third;
    // Cell coordinates count from 0, column first: {0, 2} is the row at list position 3. Its top
    // is compared with the interior's top, so the check does not depend on where the interior
    // lies.
    list.GetCellRect(third, Point{0, 2});
    Rect interior;
    list.GetInterior(interior);
    EXPECT_EQ(third.top - interior.top, 2 * row);
    EXPECT_EQ(third.bottom - third.top, row);
}

TEST_F(ListBoxTest, IndexAnswersZeroForTheFirstAndForAnAbsentItemPositionTellsThemApart)
{
    CListBox& list = BuildList();
    Fill("abc");
    // Lives on the stack and must never be put into the list, which deletes its items.
    NamedItem outsider("z");
    CListBoxItem* first = list.GetItemAt(1);
    CListBoxItem* third = list.GetItemAt(3);
    // An index of 0 is ambiguous, as the first item and a stranger both get it. A position is
    // 1-based, which leaves 0 free to mean absent; use GetItemPosition to test membership.
    EXPECT_EQ(list.GetItemIndex(first), 0);
    EXPECT_EQ(list.GetItemIndex(&outsider), 0);
    EXPECT_EQ(list.GetItemIndex(third), 2);
    EXPECT_EQ(list.GetItemPosition(first), 1);
    EXPECT_EQ(list.GetItemPosition(&outsider), 0);
    EXPECT_EQ(list.GetItemPosition(third), 3);
    // Lookups do not clamp: 0 and 4 answer null in a list of three, although an insertion accepts
    // both.
    EXPECT_EQ(list.GetItemAt(0), nullptr);
    EXPECT_EQ(list.GetItemAt(4), nullptr);
    EXPECT_EQ(list.GetListItem(-1), nullptr);
}

TEST_F(ListBoxTest, EntriesThatAreNotListItemsAreSkipped)
{
    CListBox& list = BuildList();
    Fill("ab");
    // Goes straight to the item array, because AppendItem is for list items. No cell is made that
    // way, hence the reload that follows.
    list.MakeItems().push_back(new ForeignItem);
    list.ReloadList(false);
    // The foreign entry still takes a place in the count, so code that loops over positions must
    // expect null from a typed lookup such as GetListItem.
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetListItem(2), nullptr);
    // The foreign entry's width does not count.
    EXPECT_EQ(list.GetMaxItemWidth(), 40);
}

TEST_F(ListBoxTest, RemoveAllDeletesEveryItem)
{
    CListBox& list = BuildList();
    Fill("abc");
    list.SelectPosition(2, false);
    list.RemoveAllItems(true, false);
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetCount(), 0);
    // Compared as sets, so the test does not fix the order in which the items are deleted.
    EXPECT_EQ(std::set<std::string>(g_deleted.begin(), g_deleted.end()), (std::set<std::string>{"a", "b", "c"}));
    // A selected item was among those removed, and even that loss of selection sends no message.
    EXPECT_EQ(ValueMessages(), 0u);
    // Still usable.
    Fill("d");
    EXPECT_EQ(Names(), "d");
}

TEST_F(ListBoxTest, EditorOverARowIsClippedToTheFrameAndClosesWhenTheListIsResized)
{
    CListBox& list = BuildList();
    Fill("abc");
    Rect row;
    list.GetCellRect(row, Point{0, 1});
    Rect frame;
    list.GetFrameRect(frame);
    // Rows span the frame: grown by 1 to the left and right, the editor meets the frame's sides.
    Tarvik::CEditString* editor = list.BeginEdit(row, list.GetFont(), Tarvik::CString("b"), 0, false);
    ASSERT_NE(editor, nullptr);
    Rect got;
    editor->GetFrameInParent(got);
    EXPECT_EQ(got.left, frame.left);
    EXPECT_EQ(got.right, frame.right);
    EXPECT_EQ(got.top, row.top);
    EXPECT_EQ(got.bottom, row.bottom + 1);
    EXPECT_TRUE(list.IsEditing());
    // Changes the parent's frame and not the list's own. From here on the test asks the list
    // whether it is editing and no longer touches the editor pointer, as the edit has ended.
    list.GetParent()->ResizeFrame(220, 190);
    EXPECT_FALSE(list.IsEditing());
}

// Builds its items on demand.
class FilledList : public CListBox {
public:
    using CListBox::CListBox;
    // Appends to the array it is given. RebuildList runs it after the old items are deleted, so
    // two entries here make a list of exactly two.
    void FillItems(ItemArray& items) override
    {
        for (const char* name : {"p", "q"})
            items.push_back(new NamedItem(name, 55));
    }
};

TEST_F(ListBoxTest, RebuildRefillsFromTheHook)
{
    BuildList();
    Tarvik::CViewParams params;
    // Built directly instead of from the layout, since the layout names CListBox and would not
    // create this subclass. BuildList is called first to provide the window used as parent.
    auto* list = new FilledList(&Window(), params);
    list->AppendItem(new NamedItem("old"), true, false);
    list->RebuildList(false);
    EXPECT_EQ(g_deleted, std::vector<std::string>{"old"});
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetCount(), 2);
    auto* p = dynamic_cast<NamedItem*>(list->GetItemAt(1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Name(), "p");
    // Comes last because p points to an item the list owns. The names logged by this deletion come
    // after the check of g_deleted and do not disturb it.
    delete list;
}

}  // namespace list_box_test
