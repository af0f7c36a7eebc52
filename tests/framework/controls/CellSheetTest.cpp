// The cell sheet: grid and strip geometry, hit tests, the selection rules of clicks and keys,
// the selection message, context clicks and menus, and the drawing of cells, gaps, highlight
// and the erased rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "framework/containers/CCellSheet.h"
#include "framework/process/Messages.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CMouseEvent.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/TestMenu.h"

namespace cellsheettest {

using kvtest::Edges;
using kvtest::FrameOf;
using kvtest::InteriorOf;
using Tarvik::CCellSheet;
using Tarvik::CCellSheetItem;
using Tarvik::CModifierKeys;
using Tarvik::CMouseEvent;
using Tarvik::CRegion;
using Tarvik::Point;
using Tarvik::Rect;

// The same number stands as view_id in the layout text of BuildSheet; Find and SelectionMessages
// look the sheet up by it, so the two must change together.
constexpr uint32_t kSheetID = 5;

// An application's cell: a selection flag, an own size, a colour to paint with, and an
// optional context menu that may ask for the cell to be selected first.
class TestItem : public CCellSheetItem {
public:
    // The zero size serves the grid tests, whose cells take their size from the layout. The strip
    // tests pass a length in x and leave y at 0.
    explicit TestItem(uint32_t colour = 0x00A000, Point size = {0, 0}) : colour(colour), size(size) {}

    bool IsSelected() const override { return selected; }
    void SetSelected(bool on) override { selected = on; }
    // Fills the caller's point and returns its address, so the answer can be used as an expression
    // or through the argument.
    Point* GetSize(Point& out) override
    {
        out = size;
        return &out;
    }
    // Paints the cell (only its inside, 2 pixels in, when selected: the sheet fills the ring
    // with the highlight) and leaves the frame to the sheet's gap filling.
    void Draw(CCellSheet& sheet, int32_t /*index*/, const Rect& cell, const Rect& frame, CRegion& remaining,
              CRegion& gap, CRegion& highlight) override
    {
        // A selected cell at 22,0 to 42,15 is painted from 24,2 to 40,13, which leaves a ring 2
        // pixels wide for the highlight colour.
        const Rect painted = selected ? Rect{cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2} : cell;
        // Without a port only the painting is skipped; the three regions below are still updated.
        if (sheet.GetPort() != nullptr)
            sheet.GetPort()->FillRectWith(painted, kvtest::SolidInk(colour));
        // Only the painted pixels leave the remaining region. For a selected cell the ring stays
        // in it, so this item does not count the ring as drawn.
        CRegion::Subtract(remaining, CRegion(painted), remaining);
        // The whole cell goes into the highlight region, not the ring alone, although the item has
        // already painted the inside. The drawing test expects the inside to keep the item's
        // colour.
        if (selected)
            CRegion::Union(highlight, CRegion(cell), highlight);
        // The frame is added whole, with the cell's own area in it; the item does not cut the cell
        // out of the gap region.
        CRegion::Union(gap, CRegion(frame), gap);
    }
    Tarvik::CMenu* GetContextMenu(CCellSheet& sheet, int32_t index, int32_t x, int32_t y, bool* selectFirst) override
    {
        // An item without a menu leaves the answer to the base class. The tests of plain context
        // clicks and of the sheet's own menu go this way, as their items have no menu.
        if (menu == nullptr)
            return CCellSheetItem::GetContextMenu(sheet, index, x, y, selectFirst);
        // The flag is written for false as well as true, so a value left by the caller does not
        // survive. A null pointer means that the caller does not ask.
        if (selectFirst != nullptr)
            *selectFirst = menuSelectsFirst;
        return menu;
    }

    uint32_t colour;
    Point size;
    // The key and drawing tests set this flag directly, which changes the selection without a
    // message and without a click on the sheet.
    bool selected = false;
    // Points to a menu that belongs to the test; the item does not delete it.
    Tarvik::CMenu* menu = nullptr;
    bool menuSelectsFirst = false;
};

// Holds the helpers shared by the tests. A test builds a window with one sheet, gives it items,
// acts on the sheet directly or through the window's input, and then compares the items' flags and
// the recorded messages with what it expects.
class CellSheetTest : public kvtest::ControlFixture {
protected:
    // A sheet from a layout, with its extra properties.
    CCellSheet& BuildSheet(int32_t width, int32_t height, const std::string& properties)
    {
        // The properties are pasted right behind the height, so a non-empty text must begin with a
        // comma. The window is wider than the sheets in it, which leaves room beside them for the
        // mouse to move off the sheet.
        Build("CWindow(width: 240, height: 220) {"
              "  CCellSheet(view_id: 5, width: " +
              std::to_string(width) + ", height: " + std::to_string(height) + properties + ");}");
        // Looked up again after each build, because tests that run through a table build a new
        // window for each case. From then on sheet_ and Origin speak of the newest sheet.
        sheet_ = Find<CCellSheet>(kSheetID);
        EXPECT_NE(sheet_, nullptr);
        return *sheet_;
    }

    // The grid of the examples: 10 cells of 30 x 30, spacing 4, in a frame 100 wide, each cell
    // with an item.
    CCellSheet& BuildGrid(const std::string& options = "", int32_t height = 150)
    {
        // The options come last and need their own leading comma. The height matters only to tests
        // that want cells out of view: 150 exceeds the content's 132 pixels, 40 does not.
        CCellSheet& sheet = BuildSheet(100, height, ", cell_size: 30, cell_spacing: 4, cell_count: 10" + options);
        GiveItems(sheet, 10);
        return sheet;
    }

    // Appends, so a second call adds to the items already there. The number may be lower than the
    // cell count; GetItem is then expected to give null for the cells past the last item, which
    // Selected allows for.
    static void GiveItems(CCellSheet& sheet, int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            sheet.MakeItems().push_back(new TestItem());
    }

    // Reads the flags of the items themselves and passes over cells that have none, so the result
    // shows what the items were told and not what the sheet remembers.
    static std::set<int32_t> Selected(const CCellSheet& sheet)
    {
        std::set<int32_t> out;
        for (int32_t i = 0; i < sheet.GetCount(); ++i)
            if (CCellSheetItem* item = sheet.GetItem(i); item != nullptr && item->IsSelected())
                out.insert(i);
        return out;
    }

    // The cast is unchecked: the index must name a cell that has an item, and that item must be a
    // TestItem.
    static TestItem& Item(const CCellSheet& sheet, int32_t index)
    {
        return *static_cast<TestItem*>(sheet.GetItem(index));
    }

    // A press at the middle of a cell of the 34-pixel grid, in sheet coordinates.
    static CMouseEvent PressOn(int32_t index, uint32_t modifiers = 0)
    {
        CModifierKeys keys;
        keys.bits = modifiers;
        // Three columns and a pitch of 34 are fixed here, so this fits only the sheets of
        // BuildGrid and others of the same measures. Cell 7 gives column 1 and row 2, hence the
        // point 49,83.
        const int32_t column = index % 3;
        const int32_t row = index / 3;
        return CMouseEvent(Point{34 * column + 15, 34 * row + 15}, keys, 1.0, 0, 0);
    }

    // Counts the records that carry the sheet's ID and the value 2, the same that SendValue(2, 0)
    // produces. The log grows until it is cleared, so tests clear it just before the step they
    // measure.
    size_t SelectionMessages() const
    {
        size_t n = 0;
        for (const kvtest::Recorded& r : recorder.log)
            if (r.kind == kvtest::Recorded::kValue && r.id == kSheetID && r.word == 2)
                ++n;
        return n;
    }

    // A key press as the window would hand it on, with the modifiers given.
    static Tarvik::CKeyboardMessage KeyDown(uint32_t keyCode, uint32_t modifiers = 0)
    {
        // The case tables use the framework's key codes, which must be turned into virtual keys
        // for the message. The modifiers are no constructor argument here and are set afterwards.
        Tarvik::CKeyboardMessage msg(0x100, Tarvik::KeyCodeToVirtualKey(keyCode), 1, false);
        msg.modifiers.bits = modifiers;
        return msg;
    }

    // The sheet's top-left corner in the window's client area, where the layout placed it.
    Point Origin() const
    {
        // Mouse input and pixel reads through the window use client coordinates, while PressOn
        // gives sheet coordinates; adding this point leads from the second to the first.
        Rect r;
        sheet_->GetFrameInParent(r);
        return {r.left, r.top};
    }

    CCellSheet* sheet_ = nullptr;
};

constexpr uint32_t kShift = CModifierKeys::kShift;
// Both bits are set together in every control case, so these tests do not tell one from the other.
constexpr uint32_t kControl = CModifierKeys::kControl | CModifierKeys::kCommand;

// ---- geometry ----

TEST_F(CellSheetTest, GridOfTenCellsHasThreeColumnsAndFourRows)
{
    // The added spacing accounts for the last column, which needs none behind it: 104 divided by
    // 34 gives 3, and the three columns take 98 of the 100 pixels.
    CCellSheet& sheet = BuildGrid();
    // columns = (100 + 4) div 34, rows = 10 divided by columns, rounded up.
    EXPECT_EQ(sheet.GetColumns(), (100 + 4) / 34);
    // Adding 2 before the division rounds up: 12 divided by 3 gives 4 rows, the last of them with
    // one cell.
    EXPECT_EQ(sheet.GetRows(), (10 + 3 - 1) / 3);
    EXPECT_TRUE(sheet.IsLayoutValid());
    // The content: 3 and 4 pitches less one spacing.
    EXPECT_EQ(InteriorOf(sheet).right - InteriorOf(sheet).left, 3 * 34 - 4);
    // The content measures 98 by 132 pixels. It follows from the cells and not from the frame of
    // 100 by 150.
    EXPECT_EQ(InteriorOf(sheet).bottom - InteriorOf(sheet).top, 4 * 34 - 4);

    // The last row holds cell 9 only; its empty part writes index 10 and answers false.
    int32_t index = -7;
    // The start value -7 is none of the expected answers, so a call that failed to write the index
    // would show.
    EXPECT_TRUE(sheet.HitTestCell(Point{5, 3 * 34 + 5}, &index));
    EXPECT_EQ(index, 9);
    // Column 1 of row 3 gives 3 x 3 + 1 = 10, which is not below the count of 10. The index is
    // written all the same, so a caller must go by the returned bool and not by the index being
    // positive.
    EXPECT_FALSE(sheet.HitTestCell(Point{34 + 5, 3 * 34 + 5}, &index));
    EXPECT_EQ(index, 10);
    EXPECT_FALSE(sheet.HitTestCell(Point{2 * 34 + 5, 3 * 34 + 5}, &index));
    EXPECT_EQ(index, 11);
    // Outside the band on either axis: -1.
    EXPECT_FALSE(sheet.HitTestCell(Point{3 * 34 + 1, 5}, &index));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(sheet.HitTestCell(Point{5, 4 * 34 + 1}, &index));
    EXPECT_EQ(index, -1);
}

// Only the width grows, and only by whole pixels per column. At 100 the 2 spare pixels give 2 / 3
// = 0 and the cells stay 30 wide; at 110 the 12 spare pixels give 4 each, so they become 34 wide
// with a pitch of 38.
TEST_F(CellSheetTest, FillEmptySharesOutTheFreeWidthWholeOnly)
{
    struct Case {
        int32_t frameWidth;
        int32_t width;
    };
    // extra = frame width - 3 x 34 + 4, shared by 3 columns, the remainder dropped.
    const Case cases[] = {{100, 30 + (100 - 3 * 34 + 4) / 3}, {110, 30 + (110 - 3 * 34 + 4) / 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameWidth);
        CCellSheet& sheet =
            BuildSheet(c.frameWidth, 150, ", cell_size: 30, cell_spacing: 4, cell_count: 10, cell_fill_empty: 1");
        EXPECT_EQ(sheet.GetColumns(), 3);
        Point size;
        sheet.GetCellSize(size);
        EXPECT_EQ(size.x, c.width);
        EXPECT_EQ(size.y, 30);
        Rect cell;
        // Point{2, 1} is column and row, not pixels. At a frame width of 110 this cell runs from
        // 76 to 110 and so ends exactly at the frame's edge.
        sheet.GetCellRect(cell, Point{2, 1});
        EXPECT_EQ(cell.left, 2 * (c.width + 4));
        EXPECT_EQ(cell.right, 2 * (c.width + 4) + c.width);
    }
    EXPECT_EQ((100 - 3 * 34 + 4) / 3, 0);
    EXPECT_EQ((110 - 3 * 34 + 4) / 3, 4);
}

// The loops keep to cells with a neighbour on the left and to the three full rows. In row 0 the
// tested point lies 2 pixels above the content, and it still hits. For cell 1, which starts at 34,
// x = 32 hits it and x = 31 hits cell 0.
TEST_F(CellSheetTest, HalfTheSpacingLeftOfAFixedCellHitsIt)
{
    CCellSheet& sheet = BuildGrid();
    for (int32_t column = 1; column < 3; ++column) {
        for (int32_t row = 0; row < 3; ++row) {
            // The trace number has the column in its tens and the row in its units.
            SCOPED_TRACE(column * 10 + row);
            Rect cell;
            sheet.GetCellRect(cell, Point{column, row});
            int32_t index = -1;
            // Half of the 4-pixel spacing to the left and above belongs to the cell...
            EXPECT_TRUE(sheet.HitTestCell(Point{cell.left - 2, cell.top - 2}, &index));
            EXPECT_EQ(index, row * 3 + column);
            // ...one pixel more belongs to the cell before.
            EXPECT_TRUE(sheet.HitTestCell(Point{cell.left - 3, cell.top + 1}, &index));
            EXPECT_EQ(index, row * 3 + column - 1);
        }
    }
}

// With the lengths 10, 25, 5 and 40 the cells start at 0, 13, 41 and 49. Cell 2 covers 41 to 45,
// but 41 to 43 still hit cell 1, so only 44 to 48 hit cell 2, the last three of these lying in the
// gap behind it.
TEST_F(CellSheetTest, VariableStripGivesTheFirstSpacingPixelsOfACellToTheOneBefore)
{
    CCellSheet& sheet = BuildSheet(200, 40,
                                   ", cell_size: 10, cell_spacing: 3, cell_count: 4, cell_flow_right: 1,"
                                   " cell_one_dimension: 1, cell_size_variable: 1");
    const int32_t lengths[] = {10, 25, 5, 40};
    for (int32_t length : lengths)
        sheet.MakeItems().push_back(new TestItem(0x00A000, Point{length, 0}));
    // The items arrive after the sheet was built, so the layout must be computed again before
    // their own lengths count.
    sheet.Relayout(true, false, false);
    // The content: the lengths and three spacings; the cells fill the frame's height.
    EXPECT_EQ(InteriorOf(sheet).right, 10 + 25 + 5 + 40 + 3 * 3);
    int32_t left = 0;
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Rect cell;
        sheet.GetCellRect(cell, Point{i, 0});
        EXPECT_EQ(Edges(cell), Edges(Rect{left, 0, left + lengths[i], 40}));
        int32_t index = -1;
        EXPECT_TRUE(sheet.HitTestCell(Point{left + lengths[i] - 1, 20}, &index));
        EXPECT_EQ(index, i);
        // The first cell has none before it to give pixels to, so this part starts with the
        // second.
        if (i > 0) {
            // The gap before the cell and its own first 3 pixels hit the cell before it.
            for (int32_t x = left - 3; x < left + 3; ++x) {
                EXPECT_TRUE(sheet.HitTestCell(Point{x, 20}, &index));
                EXPECT_EQ(index, i - 1) << x;
            }
            EXPECT_TRUE(sheet.HitTestCell(Point{left + 3, 20}, &index));
            EXPECT_EQ(index, i);
        }
        left += lengths[i] + 3;
    }
}

// Three ways to have no layout: no cells, a width of zero and a negative size. In each the sheet
// must answer every query with nothing and still erase its whole area when drawn.
TEST_F(CellSheetTest, NoCellsOrNoWidthMeansNoLayoutNoHitsAndAnErasedSheet)
{
    const std::string cases[] = {", cell_size: 30, cell_spacing: 4, cell_count: 0",
                                 ", cell_size_x: 0, cell_size_y: 30, cell_spacing: 4, cell_count: 10",
                                 ", cell_size: -30, cell_spacing: 4, cell_count: 10"};
    for (const std::string& properties : cases) {
        SCOPED_TRACE(properties);
        CCellSheet& sheet = BuildSheet(100, 60, properties);
        GiveItems(sheet, sheet.GetCount());
        EXPECT_FALSE(sheet.IsLayoutValid());
        // The product is tested because it is enough that one of the two is 0; which one is left
        // open.
        EXPECT_EQ(sheet.GetColumns() * sheet.GetRows(), 0);
        EXPECT_EQ(Edges(InteriorOf(sheet)), Edges(Rect{0, 0, 0, 0}));
        for (const Point& p : {Point{0, 0}, Point{15, 15}, Point{50, 40}}) {
            // Starts at a valid cell number, so the -1 below proves that a miss overwrites the
            // index.
            int32_t index = 3;
            EXPECT_FALSE(sheet.HitTestCell(p, &index));
            EXPECT_EQ(index, -1);
        }
        Tarvik::CCellRange range;
        EXPECT_FALSE(sheet.GetCellsInRect(Rect{0, 0, 100, 60}, range));
        // Drawn into a green image, every pixel of the region comes out erased to white.
        kvtest::OffscreenImage image(100, 60);
        image.Fill(0x00FF00);
        // The image lives only for this round of the loop, so the sheet's own port is kept and put
        // back as soon as the drawing is done.
        Tarvik::CSystemPort* port = sheet.GetPort();
        sheet.SetPort(&image.Port());
        sheet.Draw(CRegion(0, 0, 100, 60));
        sheet.SetPort(port);
        const kvtest::PixelMap pixels = image.Pixels();
        // The size is checked first, since an empty pixel map would let the loop below pass
        // without comparing anything.
        ASSERT_EQ(pixels.rgb.size(), 100u * 60u);
        for (size_t i = 0; i < pixels.rgb.size(); ++i)
            ASSERT_EQ(pixels.rgb[i], 0xFFFFFFu) << i;
    }
}

// ---- selection ----

struct CellClick {
    int32_t index;
    uint32_t modifiers;
    // The complete selection after the click, not just the cells that it changed.
    std::set<int32_t> after;
    // True stands for exactly one selection message from this click, false for none.
    bool message;
};

// The clicks of a case act on one sheet in order, each starting from the selection and anchor that
// the earlier ones left.
struct SelectionCase {
    const char* name;
    std::string options;
    std::vector<CellClick> clicks;
};

// A shift click runs from the first selected cell to the clicked one, or from the clicked one to
// the last selected if it lies before the first: from 2 to 5, 0 gives 0 to 5, and then 3 gives 0
// to 3. Shift with control adds the cells from the anchor to the click, so anchor 7 and click 4
// add 4 to 7 and keep cell 1. Switching a cell off with control leaves no anchor, and the next
// such click adds one cell only.
TEST_F(CellSheetTest, ClicksSelectByTheRulesOfEachMode)
{
    const std::string multi = ", cell_multi_select: 1";
    const std::string contiguous = ", cell_multi_select: 1, cell_contiguous_select: 1";
    const std::vector<SelectionCase> cases = {
        {"single plain", "", {{1, 0, {1}, true}, {4, 0, {4}, true}, {4, 0, {4}, false}}},
        {"single shift", "", {{1, 0, {1}, true}, {4, kShift, {4}, true}}},
        {"single control", "", {{1, 0, {1}, true}, {4, kControl, {4}, true}, {4, kControl, {4}, false}}},
        {"single shift control", "", {{1, 0, {1}, true}, {4, kShift | kControl, {4}, true}}},
        {"multi plain", multi, {{1, 0, {1}, true}, {4, kControl, {1, 4}, true}, {2, 0, {2}, true}}},
        {"multi shift",
         multi,
         {{2, 0, {2}, true},
          {5, kShift, {2, 3, 4, 5}, true},
          {0, kShift, {0, 1, 2, 3, 4, 5}, true},
          {3, kShift, {0, 1, 2, 3}, true}}},
        {"multi shift first", multi, {{6, kShift, {6}, true}}},
        {"multi control",
         multi,
         {{1, 0, {1}, true}, {4, kControl, {1, 4}, true}, {1, kControl, {4}, true}, {4, kControl, {}, true}}},
        {"multi shift control with anchor",
         multi,
         {{1, 0, {1}, true}, {7, kControl, {1, 7}, true}, {4, kShift | kControl, {1, 4, 5, 6, 7}, true}}},
        {"multi shift control without anchor",
         multi,
         {{1, 0, {1}, true},
          {3, kControl, {1, 3}, true},
          {3, kControl, {1}, true},
          {5, kShift | kControl, {1, 5}, true},
          {5, kShift | kControl, {1, 5}, false}}},
        {"contiguous plain", contiguous, {{1, 0, {1}, true}, {8, 0, {8}, true}}},
        {"contiguous shift", contiguous, {{2, 0, {2}, true}, {5, kShift, {2, 3, 4, 5}, true}}},
        {"contiguous control", contiguous, {{1, 0, {1}, true}, {4, kControl, {4}, true}}},
        {"contiguous shift control",
         contiguous,
         {{4, 0, {4}, true}, {6, kShift | kControl, {4, 5, 6}, true}, {2, kShift | kControl, {2, 3, 4, 5, 6}, true}}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCellSheet& sheet = BuildGrid(c.options);
        for (size_t step = 0; step < c.clicks.size(); ++step) {
            SCOPED_TRACE(step);
            const CellClick& click = c.clicks[step];
            // Cleared for each step, so that the count below belongs to this click alone.
            recorder.Clear();
            sheet.MouseDownPrimary(PressOn(click.index, click.modifiers));
            EXPECT_EQ(Selected(sheet), click.after);
            EXPECT_EQ(SelectionMessages(), click.message ? 1u : 0u);
        }
    }
}

// The click lands at 49,117, in row 3 and column 1, where index 10 would be. With the option the
// selection is emptied and one message sent; without it cell 4 stays. The last clicked cell
// becomes -1 in both cases.
TEST_F(CellSheetTest, ClickOutsideClearsOnlyWithDeselectOutside)
{
    for (bool deselect : {false, true}) {
        SCOPED_TRACE(deselect);
        CCellSheet& sheet = BuildGrid(deselect ? ", cell_deselect_outside: 1" : "");
        sheet.MouseDownPrimary(PressOn(4));
        recorder.Clear();
        // The empty part of the last row.
        sheet.MouseDownPrimary(CMouseEvent(Point{34 + 15, 3 * 34 + 15}, CModifierKeys{}, 1.0, 0, 0));
        EXPECT_EQ(Selected(sheet), deselect ? std::set<int32_t>{} : std::set<int32_t>{4});
        EXPECT_EQ(SelectionMessages(), deselect ? 1u : 0u);
        EXPECT_EQ(sheet.GetLastClickCell(), -1);
    }
}

// Either zero silences the message, but neither stops the selection from changing. The silent
// steps check that the whole log is empty, because a count filtered by the sheet's ID would also
// read 0 if a message went out under another ID.
TEST_F(CellSheetTest, SendValueWithIdZeroOrValueZeroSendsNothing)
{
    CCellSheet& sheet = BuildGrid();
    recorder.Clear();
    sheet.SendValue(2, 0);
    EXPECT_EQ(SelectionMessages(), 1u);
    recorder.Clear();
    sheet.SendValue(0, 0);
    EXPECT_TRUE(recorder.log.empty());
    // A programmatic selection with value 0 is silent too.
    sheet.ClickSelect(3, false, false, 0, false);
    EXPECT_EQ(Selected(sheet), std::set<int32_t>{3});
    EXPECT_TRUE(recorder.log.empty());

    // With the ID gone even a real click must stay silent, though it still moves the selection
    // from cell 3 to cell 5.
    sheet.SetID(0);
    sheet.SendValue(2, 0);
    sheet.MouseDownPrimary(PressOn(5));
    EXPECT_EQ(Selected(sheet), std::set<int32_t>{5});
    EXPECT_TRUE(recorder.log.empty());
}

// The flag lives in the item, so a cell without one cannot be selected. The messages follow the
// flags: selecting all cells of a sheet without items changes nothing and sends nothing.
TEST_F(CellSheetTest, CellsWithoutItemsIgnoreSelection)
{
    CCellSheet& sheet = BuildSheet(100, 150, ", cell_size: 30, cell_spacing: 4, cell_count: 10");
    recorder.Clear();
    sheet.SelectAllCells(2, true);
    EXPECT_FALSE(sheet.HasSelection());
    // The anchor moves to the last cell even though no item could take the selection, so it may
    // name a cell that is not selected.
    EXPECT_EQ(sheet.GetAnchor(), 9);
    sheet.MouseDownPrimary(PressOn(4));
    EXPECT_FALSE(sheet.HasSelection());
    EXPECT_TRUE(recorder.log.empty());

    // Items for the first four cells only: selecting all reaches just those.
    GiveItems(sheet, 4);
    sheet.SelectAllCells(2, true);
    EXPECT_EQ(Selected(sheet), (std::set<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(SelectionMessages(), 1u);
    // Started at -1 so that the values written are seen, here 0, 3 and 4 and further down the
    // zeros of an empty selection.
    int32_t first = -1, last = -1, number = -1;
    EXPECT_TRUE(sheet.GetSelectionRange(&first, &last, &number));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(number, 4);
    // A click on a cell without an item selects that cell alone, which it cannot hold: the
    // others are dropped.
    recorder.Clear();
    sheet.MouseDownPrimary(PressOn(6));
    EXPECT_FALSE(sheet.HasSelection());
    EXPECT_EQ(SelectionMessages(), 1u);
    // The value 0 keeps this selection silent; it only gives the next call something to drop.
    sheet.SelectAllCells(0, true);
    sheet.DeselectAllCells(2, true);
    EXPECT_FALSE(sheet.HasSelection());
    EXPECT_EQ(sheet.GetAnchor(), -1);
    // Without a selection all three numbers are written as 0, and 0 is also a valid first cell.
    // Only the returned bool tells the two apart.
    EXPECT_FALSE(sheet.GetSelectionRange(&first, &last, &number));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(number, 0);
}

// ---- keys ----

struct KeyCase {
    const char* name;
    std::string options;
    // Written straight into the items' flags, so the key finds a selection but no earlier click or
    // anchor.
    std::set<int32_t> before;
    uint32_t keyCode;
    uint32_t modifiers;
    // The answer of OnKeyMessage, which is separate from any change: Left on cell 0 is handled and
    // moves nothing, while Page Down is not handled at all.
    bool handled;
    std::set<int32_t> after;
};

// From a range the arrows start at its end in their direction: 3 to 5 leads to 6 or to 2. A step
// that leaves the grid is dropped and not shortened: Down from 8 would be 11, so 8 stays and 9 is
// not chosen. Shift fills the range up to the target, 4 to 7 for Down from 4, and without
// multi-select it acts as a plain arrow.
TEST_F(CellSheetTest, ArrowsHomeAndEndMoveTheSelection)
{
    const std::string multi = ", cell_multi_select: 1";
    // 10 cells in rows of 3: Right 141, Left 140, Up 142, Down 143, Home 132, End 133.
    const std::vector<KeyCase> cases = {
        {"right without selection", "", {}, 141, 0, true, {0}},
        {"down without selection", "", {}, 143, 0, true, {0}},
        {"left without selection", "", {}, 140, 0, true, {9}},
        {"up without selection", "", {}, 142, 0, true, {9}},
        {"right", "", {4}, 141, 0, true, {5}},
        {"left", "", {4}, 140, 0, true, {3}},
        {"down", "", {4}, 143, 0, true, {7}},
        {"up", "", {4}, 142, 0, true, {1}},
        {"home", "", {4}, 132, 0, true, {0}},
        {"end", "", {4}, 133, 0, true, {9}},
        {"left on the first", "", {0}, 140, 0, true, {0}},
        {"up on the first row", "", {2}, 142, 0, true, {2}},
        {"down past the end", "", {8}, 143, 0, true, {8}},
        {"right from a range", multi, {3, 4, 5}, 141, 0, true, {6}},
        {"left from a range", multi, {3, 4, 5}, 140, 0, true, {2}},
        {"shift right", multi, {4}, 141, kShift, true, {4, 5}},
        {"shift left", multi, {4, 5}, 140, kShift, true, {3, 4, 5}},
        {"shift down", multi, {4}, 143, kShift, true, {4, 5, 6, 7}},
        {"shift up", multi, {4}, 142, kShift, true, {1, 2, 3, 4}},
        {"shift without multi", "", {4}, 141, kShift, true, {5}},
        {"shift home", "", {4}, 132, kShift, false, {4}},
        {"control right", "", {4}, 141, kControl, false, {4}},
        {"option right", "", {4}, 141, CModifierKeys::kOption, false, {4}},
        {"page down", "", {4}, 135, 0, false, {4}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        CCellSheet& sheet = BuildGrid(c.options);
        for (int32_t i : c.before)
            Item(sheet, i).selected = true;
        recorder.Clear();
        Tarvik::CKeyboardMessage key = KeyDown(c.keyCode, c.modifiers);
        EXPECT_EQ(sheet.OnKeyMessage(key), c.handled);
        EXPECT_EQ(Selected(sheet), c.after);
        // A message is due exactly when the selection differs from the one before the key, so keys
        // that are handled without effect must send none.
        EXPECT_EQ(SelectionMessages(), c.after != c.before ? 1u : 0u);
    }
}

// The step from 9 to 10 finds no cell, so the selection stays and no message goes out, but the key
// still scrolls the selected cell into view.
TEST_F(CellSheetTest, RightOnTheLastCellRevealsOnly)
{
    // A frame of 40 rows shows one row of cells; the content is 4 rows high.
    CCellSheet& sheet = BuildGrid("", 40);
    Item(sheet, 9).selected = true;
    Rect cell;
    sheet.GetCellRect(cell, Point{0, 3});
    const Rect before = FrameOf(sheet);
    // Cell 9 covers rows 102 to 132 and the frame shows only the first 40. Were it in view
    // already, the checks at the end would prove nothing.
    ASSERT_LT(before.bottom, cell.bottom);
    recorder.Clear();
    Tarvik::CKeyboardMessage key = KeyDown(141);
    EXPECT_TRUE(sheet.OnKeyMessage(key));
    EXPECT_EQ(Selected(sheet), std::set<int32_t>{9});
    EXPECT_TRUE(recorder.log.empty() || SelectionMessages() == 0u);
    const Rect after = FrameOf(sheet);
    // Together the two checks ask for the full height of the cell to be visible; where in the
    // frame it comes to lie is left open.
    EXPECT_LE(after.top, cell.top);
    EXPECT_GE(after.bottom, cell.bottom);
}

// ---- context clicks ----

TEST_F(CellSheetTest, ContextClickWithoutAnyMenuActsAsAPrimaryClick)
{
    for (uint32_t modifiers : {0u, kShift, kControl}) {
        SCOPED_TRACE(modifiers);
        CCellSheet& primary = BuildGrid(", cell_multi_select: 1");
        primary.MouseDownPrimary(PressOn(2));
        recorder.Clear();
        primary.MouseDownPrimary(PressOn(7, modifiers));
        // The primary click serves as the model, so no result is written out here. Selection and
        // count are taken now because the next build makes another sheet and the log is cleared
        // for it.
        const std::set<int32_t> expected = Selected(primary);
        const size_t messages = SelectionMessages();

        CCellSheet& context = BuildGrid(", cell_multi_select: 1");
        context.MouseDownPrimary(PressOn(2));
        recorder.Clear();
        context.MouseDownContext(PressOn(7, modifiers));
        EXPECT_EQ(Selected(context), expected);
        EXPECT_EQ(SelectionMessages(), messages);
    }
}

TEST_F(CellSheetTest, MenuThatSelectsFirstSelectsThenPopsUpFourPixelsRight)
{
    CCellSheet& sheet = BuildGrid(", cell_multi_select: 1");
    kvtest::TestMenu menu;
    sheet.MouseDownPrimary(PressOn(1));
    Item(sheet, 4).menu = &menu;
    Item(sheet, 4).menuSelectsFirst = true;
    std::set<int32_t> selectedWhileOpen;
    // Starts at -2, since -1 is a real answer of GetContextCell and would hide a callback that did
    // not run.
    int32_t contextCellWhileOpen = -2;
    size_t messagesWhileOpen = 0;
    // The state must be sampled from inside the menu call: the context cell is set only while the
    // menu is open and is back at -1 when MouseDownContext returns.
    menu.onPopUp = [&] {
        selectedWhileOpen = Selected(sheet);
        contextCellWhileOpen = sheet.GetContextCell();
        messagesWhileOpen = SelectionMessages();
    };
    recorder.Clear();
    const CMouseEvent press = PressOn(4);
    sheet.MouseDownContext(press);
    // Has to stop the test on failure, as the checks below read the first recorded call.
    ASSERT_EQ(menu.calls.size(), 1u);
    EXPECT_EQ(selectedWhileOpen, std::set<int32_t>{4});
    EXPECT_EQ(messagesWhileOpen, 1u);
    EXPECT_EQ(contextCellWhileOpen, 4);
    EXPECT_EQ(sheet.GetContextCell(), -1);
    // The press at 49,49 is in sheet coordinates, so the origin is added to reach the client area
    // before the conversion to the screen, which changes the point in place.
    Point screen{Origin().x + press.x, Origin().y + press.y};
    ASSERT_TRUE(platform::ui::ClientToScreen(Handle(), screen));
    EXPECT_EQ(menu.calls[0].point.x, screen.x + 4);
    EXPECT_EQ(menu.calls[0].point.y, screen.y);
    EXPECT_EQ(menu.calls[0].fx, 0.0);
    EXPECT_EQ(menu.calls[0].fy, 0.0);
    // The cast names the base class part of the sheet, whose address may differ from that of the
    // whole object.
    EXPECT_EQ(menu.calls[0].owner, static_cast<Tarvik::CMessenger*>(&sheet));

    // A menu that does not ask for it leaves the selection alone.
    Item(sheet, 7).menu = &menu;
    recorder.Clear();
    sheet.MouseDownContext(PressOn(7));
    EXPECT_EQ(menu.calls.size(), 2u);
    EXPECT_EQ(Selected(sheet), std::set<int32_t>{4});
    EXPECT_EQ(SelectionMessages(), 0u);
}

// Neither the cell nor the empty place has a menu of its own, so both clicks open the sheet's.
// Neither touches the selection made before, in contrast to a context click with no menu to show.
TEST_F(CellSheetTest, SheetMenuServesCellsAndTheOutside)
{
    CCellSheet& sheet = BuildGrid();
    kvtest::TestMenu menu;
    sheet.SetContextMenu(&menu);
    sheet.MouseDownPrimary(PressOn(1));
    recorder.Clear();
    sheet.MouseDownContext(PressOn(5));
    sheet.MouseDownContext(CMouseEvent(Point{34 + 15, 3 * 34 + 15}, CModifierKeys{}, 1.0, 0, 0));
    EXPECT_EQ(menu.calls.size(), 2u);
    EXPECT_EQ(Selected(sheet), std::set<int32_t>{1});
    EXPECT_TRUE(recorder.log.empty());
}

// ---- drawing ----

TEST_F(CellSheetTest, DrawsCellsGapsHighlightAndErasesTheRest)
{
    // 3 x 2 cells of 20 x 15 with spacing 2 in a frame of 70 x 50; five cells, the fifth
    // without an item, the sixth place empty.
    CCellSheet& sheet = BuildSheet(70, 50, ", cell_size_x: 20, cell_size_y: 15, cell_spacing: 2, cell_count: 5");
    // Columns come to (70 + 2) / 22 = 3 and rows to (5 + 2) / 3 = 2. The test stops if this fails,
    // because cellRect below works with three columns.
    ASSERT_EQ(sheet.GetColumns(), 3);
    ASSERT_EQ(sheet.GetRows(), 2);
    const uint32_t colours[] = {0x00A000, 0x0000C0, 0x808000, 0x008080};
    for (uint32_t colour : colours)
        sheet.MakeItems().push_back(new TestItem(colour));
    // Set before the painting, so that cell 1 is drawn with its ring.
    Item(sheet, 1).selected = true;
    Paint();

    // Works the cells out anew from the pitches 22 and 17 instead of asking GetCellRect, so a
    // fault in the sheet's geometry cannot hide in the expected picture.
    const auto cellRect = [](int32_t index) {
        const int32_t left = (index % 3) * 22;
        const int32_t top = (index / 3) * 17;
        return Rect{left, top, left + 20, top + 15};
    };
    const auto inside = [](const Rect& r, int32_t x, int32_t y) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    // The area is read in client coordinates and begins at the sheet's corner, so x and y below
    // are sheet coordinates.
    const kvtest::PixelMap pixels = Pixels({Origin().x, Origin().y, Origin().x + 70, Origin().y + 50});
    ASSERT_EQ(pixels.width, 70);
    for (int32_t y = 0; y < 50; ++y) {
        for (int32_t x = 0; x < 70; ++x) {
            // White is the erased rest, which holds wherever neither a cell nor a gap claims the
            // pixel.
            uint32_t expected = 0xFFFFFF;
            bool inCell = false;
            for (int32_t i = 0; i < 5 && !inCell; ++i) {
                const Rect r = cellRect(i);
                if (!inside(r, x, y))
                    continue;
                inCell = true;
                // A cell without an item has nobody to paint it and comes out white like the rest,
                // yet the gap around it is still drawn.
                if (i == 4)
                    expected = 0xFFFFFF;
                else if (i == 1 && !inside(Rect{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2}, x, y))
                    expected = 0xFF0000;
                else
                    expected = colours[i];
            }
            // The gap reaches one spacing, 2 pixels, beyond each side of the five cells, also at
            // the outer edge: right of column 2 the pixels 64 and 65 are black. The sixth place,
            // from 44,17 to 64,32, touches none of these frames and stays white.
            if (!inCell)
                for (int32_t i = 0; i < 5; ++i) {
                    const Rect r = cellRect(i);
                    if (inside(Rect{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2}, x, y))
                        expected = 0x000000;
                }
            ASSERT_EQ(pixels.At(x, y), expected) << x << "," << y;
        }
    }
}

}  // namespace cellsheettest

namespace cellsheettest {

// ---- through the window's input ----

TEST_F(CellSheetTest, RealClicksSelectAndTheMouseMarksTheHotCell)
{
    // Here the input passes through the window, so all points have the origin added, unlike the
    // direct calls with PressOn.
    CCellSheet& sheet = BuildGrid();
    const Point origin = Origin();
    // The middle of cell 4 (column 1, row 1), then of cell 8.
    Click({origin.x + 34 + 15, origin.y + 34 + 15});
    EXPECT_EQ(Selected(sheet), std::set<int32_t>{4});
    EXPECT_EQ(SelectionMessages(), 1u);
    // The click also brings the mouse over the cell, so it is hot without a separate move.
    EXPECT_EQ(sheet.GetHotCell(), 4);
    EXPECT_EQ(sheet.GetHotPart(), 0);
    MoveMouse({origin.x + 2 * 34 + 15, origin.y + 2 * 34 + 15});
    EXPECT_EQ(sheet.GetHotCell(), 8);
    // The empty part of the last row is no cell.
    MoveMouse({origin.x + 34 + 15, origin.y + 3 * 34 + 15});
    EXPECT_EQ(sheet.GetHotCell(), -1);
    MoveMouse({origin.x + 15, origin.y + 15});
    EXPECT_EQ(sheet.GetHotCell(), 0);
    // Leaving the sheet clears it.
    MoveMouse({origin.x + 180, origin.y + 15});
    // The sheet is 100 wide, so the point 180 to the right of its corner lies outside it but
    // within the window of 240.
    EXPECT_EQ(sheet.GetHotCell(), -1);
}

}  // namespace cellsheettest

namespace cellsheettest {

// The cells past the items can only be reached by calculation here; a loop over a billion of them
// would be far too slow. At about 5 billion pixels the full strip also exceeds 32 bits, so the
// test computes in 64 bits and keeps its points below that limit.
TEST_F(CellSheetTest, HugeStripFromALayoutIsWalkedByArithmeticPastItsItems)
{
    // A billion cells of nominal length 4 and spacing 1; the first three have items of their own.
    CCellSheet& sheet = BuildSheet(200, 20,
                                   ", cell_size: 4, cell_spacing: 1, cell_count: 1000000000, cell_flow_right: 1,"
                                   " cell_one_dimension: 1, cell_size_variable: 1");
    for (int32_t length : {10, 25, 5})
        sheet.MakeItems().push_back(new TestItem(0x00A000, Point{length, 0}));
    sheet.Relayout(true, false, false);
    // After the items the cells start at 10 + 25 + 5 + 3 spacings and repeat every 5 pixels;
    // each one's zone runs 6 pixels (its length and both spacings). Pixel 43 still belongs to
    // the third item's zone.
    const int64_t start = 10 + 25 + 5 + 3;
    // The points take both sides of the first border and two far ones. Pixels 44 and 48 give cell
    // 3 and 49 gives cell 4. Pixel 1000 has d = 957, and 951 / 5 + 1 = 191 makes it cell 194,
    // which starts at 43 + 191 x 5 = 998.
    for (int64_t x : {int64_t{44}, int64_t{48}, int64_t{49}, int64_t{1000}, int64_t{1000000007}}) {
        SCOPED_TRACE(x);
        const int64_t d = x - start;
        // The zones overlap by one pixel, which goes to the earlier cell. That is why the first
        // zone takes 6 pixels and each later one adds only 5.
        const int64_t expected = 3 + (d < 6 ? 0 : (d - 6) / 5 + 1);
        int32_t index = -1;
        EXPECT_TRUE(sheet.HitTestCell(Point{static_cast<int32_t>(x), 10}, &index));
        EXPECT_EQ(index, expected);
        Rect cell;
        sheet.GetCellRect(cell, Point{index, 0});
        EXPECT_EQ(cell.left, start + (expected - 3) * 5);
        EXPECT_EQ(cell.right - cell.left, 4);
    }
    // A rectangle over pixels 1000 to 1019 meets the cells whose zones reach into it.
    Tarvik::CCellRange range;
    // The right edge 1020 is exclusive, so the last column is found from pixel 1019: 976 / 5 = 195
    // gives cell 198, which starts at 1018. The first column is 194, the same cell that the hit
    // test finds at pixel 1000.
    ASSERT_TRUE(sheet.GetCellsInRect(Rect{1000, 0, 1020, 20}, range));
    EXPECT_EQ(range.firstColumn, 3 + (1000 - start - 6) / 5 + 1);
    EXPECT_EQ(range.lastColumn, 3 + (1020 - start - 1) / 5);
}

}  // namespace cellsheettest
