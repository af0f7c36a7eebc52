// The outline list: the tree of rows (sizes, lazy children, navigation, hit testing, the
// drawing walk) and the sheet around it (layout, selection, clicks, tree keys, reveal).
// Rows are test classes: each has a fixed height and paints its rectangle in its own colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/containers/CListSheet.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/TestMenu.h"

namespace listsheettest {

using Tarvik::CListSheet;
using Tarvik::CListSheetNode;
using Tarvik::CListSheetRoot;
using Tarvik::CListSheetSlot;
using Tarvik::Point;
using Tarvik::Rect;

// A row of a fixed height, painted in its colour.
class TestRow : public CListSheetSlot {
public:
    TestRow(CListSheetNode* parent, int32_t height, uint32_t colour, std::string name)
        : CListSheetSlot(parent), height_(height), colour_(colour), name_(std::move(name))
    {
    }
    void MeasureSize(Point& out) override { out = {40, height_}; }
    uint32_t Colour() const { return colour_; }
    const std::string& Name() const { return name_; }

private:
    int32_t height_;
    uint32_t colour_;
    std::string name_;
};

// A row with a menu of its own that asks to be selected first.
class MenuRow : public TestRow {
public:
    MenuRow(CListSheetNode* parent, Tarvik::CMenu* menu) : TestRow(parent, 10, 0xabcdef, "menu"), menu_(menu) {}
    Tarvik::CMenu* GetContextMenu(CListSheet*, bool* selectFirst) override
    {
        if (selectFirst != nullptr)
            *selectFirst = true;
        return menu_;
    }
    bool OnCommandMessage(Tarvik::CCommandMessage&) override
    {
        ++commands;
        return true;
    }
    int commands = 0;

private:
    Tarvik::CMenu* menu_;
};

// A node that builds its children on first load from a list of (name, height, colour).
class TestNode : public CListSheetNode {
public:
    struct ChildRow {
        std::string name;
        int32_t height;
        uint32_t colour;
    };
    TestNode(CListSheetNode* parent, int32_t height, uint32_t colour, std::string name, std::vector<ChildRow> children)
        : CListSheetNode(parent), height_(height), colour_(colour), name_(std::move(name)), rows_(std::move(children))
    {
    }
    void MeasureSize(Point& out) override { out = {40, height_}; }
    void BuildChildren() override
    {
        ++builds;
        for (const ChildRow& row : rows_)
            children_.push_back(new TestRow(this, row.height, row.colour, row.name));
    }
    uint32_t Colour() const { return colour_; }
    const std::string& Name() const { return name_; }
    int builds = 0;

private:
    int32_t height_;
    uint32_t colour_;
    std::string name_;
    std::vector<ChildRow> rows_;
};

std::string NameOf(const CListSheetSlot* slot)
{
    if (slot == nullptr)
        return "(null)";
    if (slot->AsRoot() != nullptr)
        return "(root)";
    if (const auto* row = dynamic_cast<const TestRow*>(slot))
        return row->Name();
    if (const auto* node = dynamic_cast<const TestNode*>(slot))
        return node->Name();
    return "?";
}

uint32_t ColourOf(const CListSheetSlot* slot)
{
    if (const auto* row = dynamic_cast<const TestRow*>(slot))
        return row->Colour();
    if (const auto* node = dynamic_cast<const TestNode*>(slot))
        return node->Colour();
    return 0;
}

// The list under test: its top-level rows come from a function; each row paints its colour.
class TestList : public CListSheet {
public:
    TestList(Tarvik::CView* parent, const Tarvik::CViewParams& params, const Rect& frame,
             std::function<void(TestList&, std::vector<CListSheetSlot*>&)> fill)
        : CListSheet(parent, params, frame, 0x40, 0xc303, 0, 0, 77), fill_(std::move(fill))
    {
    }
    void FillRoot(std::vector<CListSheetSlot*>& children) override
    {
        if (fill_)
            fill_(*this, children);
    }
    void DrawSlot(CListSheetSlot* slot, Tarvik::CRegion*, const Rect* row, int32_t depth) override
    {
        drawn.push_back(NameOf(slot) + "@" + std::to_string(depth));
        if (GetPort() != nullptr)
            GetPort()->EraseRectWith(*row, kvtest::SolidInk(ColourOf(slot)));
    }
    void OnSelectionChanged(bool) override { ++selectionChanges; }
    int selectionChanges = 0;
    std::vector<std::string> drawn;

private:
    std::function<void(TestList&, std::vector<CListSheetSlot*>&)> fill_;
};

constexpr int32_t kLeft = 10, kTop = 10, kWidth = 120;

class ListSheetTest : public kvtest::ControlFixture {
protected:
    void SetUp() override
    {
        platform::ui::test::ResetInput();
        Build("CWindow(width: 200, height: 160) {}");
    }

    // A list of the given visible height with its rows loaded and laid out.
    TestList* Make(int32_t height, std::function<void(TestList&, std::vector<CListSheetSlot*>&)> fill)
    {
        Tarvik::CViewParams params;
        auto* list = new TestList(&Window(), params, Rect{kLeft, kTop, kLeft + kWidth, kTop + height}, std::move(fill));
        list->Dispose();
        Pump();
        return list;
    }

    // Rows named r0 .. r(count-1), each of the height.
    static std::function<void(TestList&, std::vector<CListSheetSlot*>&)> Rows(int count, int32_t height)
    {
        return [count, height](TestList& list, std::vector<CListSheetSlot*>& children) {
            for (int i = 0; i < count; ++i)
                children.push_back(
                    new TestRow(list.GetRootNode(), height, 0x101010u * (i % 8 + 1), "r" + std::to_string(i)));
        };
    }

    static Tarvik::CMouseEvent Press(int32_t x, int32_t y)
    {
        return Tarvik::CMouseEvent({x, y}, Tarvik::CModifierKeys{}, 1.0, Tarvik::ids::mouseButtonPrimary,
                                   Tarvik::ids::messageMouseDown);
    }

    static bool Key(CListSheet& list, uint32_t keyCode, bool control)
    {
        Tarvik::CKeyboardMessage msg(0x100, Tarvik::KeyCodeToVirtualKey(keyCode), 0, false);
        msg.modifiers = Tarvik::CModifierKeys{};
        msg.modifiers.SetControl(control);
        return list.OnKeyMessage(msg);
    }
};

constexpr uint32_t kDown = 143, kUp = 142, kLeftKey = 140;

// The tree used by the navigation tests:
//   a
//   b (node, expanded) : b0, b1
//   c (node, collapsed) : c0
//   d (node, expanded) : d0, d1
std::function<void(TestList&, std::vector<CListSheetSlot*>&)> Outline()
{
    return [](TestList& list, std::vector<CListSheetSlot*>& children) {
        CListSheetRoot* root = list.GetRootNode();
        children.push_back(new TestRow(root, 10, 0x111111, "a"));
        auto* b = new TestNode(root, 10, 0x222222, "b", {{"b0", 10, 0x333333}, {"b1", 10, 0x444444}});
        auto* c = new TestNode(root, 10, 0x555555, "c", {{"c0", 10, 0x666666}});
        auto* d = new TestNode(root, 10, 0x777777, "d", {{"d0", 10, 0x888888}, {"d1", 10, 0x999999}});
        children.push_back(b);
        children.push_back(c);
        children.push_back(d);
        b->SetExpanded(true);
        d->SetExpanded(true);
    };
}

CListSheetSlot* Named(CListSheet& list, const std::string& name)
{
    // A depth-first search that does not use the navigation under test.
    std::function<CListSheetSlot*(CListSheetNode*)> search = [&](CListSheetNode* node) -> CListSheetSlot* {
        for (int32_t i = 0; i < node->CountChildren(); ++i) {
            CListSheetSlot* child = node->GetChild(i);
            if (NameOf(child) == name)
                return child;
            if (CListSheetNode* sub = child->AsNode(); sub != nullptr && sub->AreChildrenLoaded())
                if (CListSheetSlot* found = search(sub))
                    return found;
        }
        return nullptr;
    };
    return search(list.GetRootNode());
}

TEST_F(ListSheetTest, ExpandingANodeWhoseBuildMakesNothingLeavesItCollapsed)
{
    TestNode* empty = nullptr;
    TestList* list = Make(100, [&](TestList& l, std::vector<CListSheetSlot*>& children) {
        empty = new TestNode(l.GetRootNode(), 10, 0x123456, "empty", {});
        children.push_back(empty);
    });
    ASSERT_NE(empty, nullptr);
    empty->SetExpanded(true);
    EXPECT_FALSE(empty->IsExpanded());
    EXPECT_EQ(empty->builds, 1);
    list->SetNodeExpanded(empty, true, false);
    EXPECT_FALSE(empty->IsExpanded());
    // Only its own row counts in the layout.
    Point total;
    list->GetRootNode()->GetChildrenSize(total);
    EXPECT_EQ(total.y, 10);
}

TEST_F(ListSheetTest, NavigationWalksTheVisibleRowsAndStopsAtTheEnds)
{
    TestList* list = Make(100, Outline());
    // The visible rows in display order, written out from the tree above.
    const std::vector<std::string> order = {"a", "b", "b0", "b1", "c", "d", "d0", "d1"};
    std::vector<std::string> forward;
    for (CListSheetSlot* s = Named(*list, "a"); s != nullptr; s = s->GetNext(true, true))
        forward.push_back(NameOf(s));
    EXPECT_EQ(forward, order);

    std::vector<std::string> backward;
    CListSheetSlot* s = Named(*list, "d1");
    for (; s != nullptr && s->AsRoot() == nullptr; s = s->GetPrevious(true, true))
        backward.insert(backward.begin(), NameOf(s));
    EXPECT_EQ(backward, order);
    // The walk back from the first top-level row ends at the root.
    EXPECT_EQ(Named(*list, "a")->GetPrevious(true, true), list->GetRootNode());
    EXPECT_EQ(Named(*list, "a")->GetPrevious(true, false), nullptr);
    EXPECT_EQ(Named(*list, "d1")->GetNext(true, true), nullptr);
    // Without climbing, the last child of a node has no next row.
    EXPECT_EQ(Named(*list, "b1")->GetNext(true, false), nullptr);
    // Not deep: a node's next row is its next sibling.
    EXPECT_EQ(NameOf(Named(*list, "b")->GetNext(false, true)), "c");
}

TEST_F(ListSheetTest, ChildIndexesOutsideTheRangeAnswerNull)
{
    TestList* list = Make(100, Outline());
    auto* b = Named(*list, "b")->AsNode();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->CountChildren(), 2);
    EXPECT_EQ(b->GetChild(b->CountChildren()), nullptr);
    EXPECT_EQ(b->GetChild(-1), nullptr);
    EXPECT_EQ(b->GetChild(1000000), nullptr);
    EXPECT_EQ(NameOf(b->GetChild(1)), "b1");
    // A row that is not a child answers 0 like the first child; FindChild tells them apart.
    CListSheetSlot* stranger = Named(*list, "d0");
    EXPECT_EQ(b->IndexOfChild(stranger), 0);
    EXPECT_EQ(b->IndexOfChild(b->GetChild(0)), 0);
    EXPECT_EQ(b->FindChild(stranger), -1);
    EXPECT_EQ(b->FindChild(b->GetChild(0)), 0);
}

TEST_F(ListSheetTest, ArrowsMoveTheSelectionAndKeepItAtTheEnds)
{
    TestList* list = Make(100, Outline());
    EXPECT_TRUE(Key(*list, kDown, false));
    EXPECT_EQ(NameOf(list->GetSelectedSlot()), "a");
    // Up on the first row keeps it.
    Key(*list, kUp, false);
    EXPECT_EQ(NameOf(list->GetSelectedSlot()), "a");
    const std::vector<std::string> order = {"b", "b0", "b1", "c", "d", "d0", "d1"};
    for (const std::string& want : order) {
        Key(*list, kDown, false);
        EXPECT_EQ(NameOf(list->GetSelectedSlot()), want);
    }
    // Down on the last row keeps it, and nothing else is selected.
    const int changes = list->selectionChanges;
    Key(*list, kDown, false);
    EXPECT_EQ(NameOf(list->GetSelectedSlot()), "d1");
    EXPECT_EQ(list->selectionChanges, changes);
    EXPECT_TRUE(Named(*list, "d1")->IsSelected());
    EXPECT_FALSE(Named(*list, "d0")->IsSelected());
    Key(*list, kUp, false);
    EXPECT_EQ(NameOf(list->GetSelectedSlot()), "d0");
    // Without a selection Up starts at the last visible row.
    list->ClearSelection(false);
    Key(*list, kUp, false);
    EXPECT_EQ(NameOf(list->GetSelectedSlot()), "d1");
}

TEST_F(ListSheetTest, ArrowsInAnEmptyListDoNothing)
{
    TestList* list = Make(100, nullptr);
    Key(*list, kDown, false);
    Key(*list, kUp, false);
    EXPECT_EQ(list->GetSelectedSlot(), nullptr);
    EXPECT_EQ(list->selectionChanges, 0);
}

TEST_F(ListSheetTest, DoubleClickTogglesANodeButNotAPlainRow)
{
    TestList* list = Make(100, Outline());
    // Rows of 10 from the interior top: a 0-10, b 10-20, b0 20-30, b1 30-40, c 40-50.
    auto* c = Named(*list, "c")->AsNode();
    ASSERT_NE(c, nullptr);
    list->MouseDownPrimary(Press(5, 45));
    EXPECT_EQ(list->GetSelectedSlot(), c);
    EXPECT_TRUE(list->MultiClickPrimary(Press(5, 45), 2));
    EXPECT_TRUE(c->IsExpanded());
    list->MouseDownPrimary(Press(5, 45));
    EXPECT_TRUE(list->MultiClickPrimary(Press(5, 45), 2));
    EXPECT_FALSE(c->IsExpanded());

    CListSheetSlot* a = Named(*list, "a");
    list->MouseDownPrimary(Press(5, 5));
    EXPECT_EQ(list->GetSelectedSlot(), a);
    EXPECT_FALSE(list->MultiClickPrimary(Press(5, 5), 2));
    EXPECT_EQ(list->GetSelectedSlot(), a);
    // A second press on another row than the first starts a new click: no toggle.
    auto* b = Named(*list, "b")->AsNode();
    EXPECT_FALSE(list->MultiClickPrimary(Press(5, 15), 2));
    EXPECT_TRUE(b->IsExpanded());
}

TEST_F(ListSheetTest, CollapsingKeepsAHiddenSelectionAndReloadClearsIt)
{
    TestList* list = Make(100, Outline());
    auto* d = Named(*list, "d")->AsNode();
    CListSheetSlot* d1 = Named(*list, "d1");
    list->SetSelectedSlot(d1, false);
    list->SetSelectedSlot(d, false);
    // Control+Left collapses the selected node.
    EXPECT_TRUE(Key(*list, kLeftKey, true));
    EXPECT_FALSE(d->IsExpanded());
    // A descendant selected before the collapse stays selected while hidden.
    d->SetExpanded(true);
    list->SetSelectedSlot(d1, false);
    d->SetExpanded(false);
    EXPECT_EQ(list->GetSelectedSlot(), d1);
    EXPECT_FALSE(d1->IsVisible());
    EXPECT_TRUE(d1->IsSelected());
    // Reloading the node clears the selection before the old rows go.
    list->ReloadNode(d, false);
    EXPECT_EQ(list->GetSelectedSlot(), nullptr);
    EXPECT_EQ(d->CountChildren(), 2);
    EXPECT_NE(Named(*list, "d1"), nullptr);
    EXPECT_FALSE(Named(*list, "d1")->IsSelected());
    // Control+Left on a collapsed node and plain Left are not toggles.
    list->SetSelectedSlot(d, false);
    EXPECT_TRUE(Key(*list, kLeftKey, true));
    EXPECT_FALSE(d->IsExpanded());
    EXPECT_FALSE(Key(*list, kLeftKey, false));
}

TEST_F(ListSheetTest, AClickBelowTheLastRowClearsTheSelection)
{
    TestList* list = Make(100, Rows(3, 10));
    list->MouseDownPrimary(Press(5, 25));
    EXPECT_EQ(NameOf(list->GetSelectedSlot()), "r2");
    list->MouseDownPrimary(Press(5, 35));
    EXPECT_EQ(list->GetSelectedSlot(), nullptr);
    EXPECT_FALSE(Named(*list, "r2")->IsSelected());
}

TEST_F(ListSheetTest, RemovingTheSelectedRowLeavesNoReference)
{
    TestList* list = Make(100, Outline());
    auto* b = Named(*list, "b")->AsNode();
    list->SetSelectedSlot(b->GetChild(1), false);
    list->SetHotSlot(b->GetChild(1), 0, false);
    b->RemoveChildAt(1, true, false);
    EXPECT_EQ(list->GetSelectedSlot(), nullptr);
    EXPECT_EQ(list->GetHotSlot(), nullptr);
    // Removing a whole node forgets its descendants too.
    list->SetSelectedSlot(Named(*list, "d0"), false);
    list->GetRootNode()->RemoveChild(Named(*list, "d"), true, false);
    EXPECT_EQ(list->GetSelectedSlot(), nullptr);
    // Out-of-range indexes do nothing.
    b->RemoveChildAt(5, true, false);
    b->RemoveChildAt(-1, true, false);
    EXPECT_EQ(b->CountChildren(), 1);
}

TEST_F(ListSheetTest, InsertingAndMovingKeepToTheRange)
{
    TestList* list = Make(100, Rows(3, 10));
    CListSheetRoot* root = list->GetRootNode();
    root->InsertChild(new TestRow(root, 10, 0, "x"), 99, true, false);
    EXPECT_EQ(NameOf(root->GetChild(3)), "x");
    // Moving to the count or beyond does nothing.
    root->MoveChild(root->GetChild(0), 4, true, false);
    EXPECT_EQ(NameOf(root->GetChild(0)), "r0");
    root->MoveChild(root->GetChild(0), 2, true, false);
    std::vector<std::string> names;
    for (int32_t i = 0; i < root->CountChildren(); ++i)
        names.push_back(NameOf(root->GetChild(i)));
    EXPECT_EQ(names, (std::vector<std::string>{"r1", "r2", "r0", "x"}));
    // Inserting a row that already is a child is refused (it would be owned twice).
    root->InsertChild(root->GetChild(1), 0, true, false);
    EXPECT_EQ(root->CountChildren(), 4);
    // The layout follows: 4 rows of 10.
    Rect interior;
    list->GetInterior(interior);
    EXPECT_EQ(interior.bottom - interior.top, 40);
}

TEST_F(ListSheetTest, SetNodeExpandedRevealsTheNodeAndItsChildren)
{
    // Ten rows of 20 in a list 100 high; the node is the ninth row (top 160) with two
    // children of 20: its total rectangle is 160 .. 220.
    TestNode* node = nullptr;
    TestList* list = Make(100, [&](TestList& l, std::vector<CListSheetSlot*>& children) {
        for (int i = 0; i < 10; ++i) {
            if (i == 8) {
                node = new TestNode(l.GetRootNode(), 20, 0x0000ff, "n", {{"n0", 20, 0x00ff00}, {"n1", 20, 0xff0000}});
                children.push_back(node);
            } else {
                children.push_back(new TestRow(l.GetRootNode(), 20, 0x808080, "r" + std::to_string(i)));
            }
        }
    });
    ASSERT_NE(node, nullptr);
    Point position;
    list->GetScrollPosition(position);
    EXPECT_EQ(position.y, 0);
    list->SetNodeExpanded(node, true, false);
    EXPECT_TRUE(node->IsExpanded());
    Rect interior, frame;
    list->GetInterior(interior);
    list->GetFrameRect(frame);
    EXPECT_EQ(interior.bottom - interior.top, 12 * 20);
    const int32_t nodeTop = interior.top + 8 * 20, treeBottom = nodeTop + 3 * 20;
    EXPECT_LE(frame.top, nodeTop);
    EXPECT_GE(frame.bottom, treeBottom);
    list->GetScrollPosition(position);
    EXPECT_EQ(position.y, treeBottom - 100);
    // End scrolls down only: to the bottom of the 12 rows, never sideways.
    Point limits;
    list->GetScrollLimits(limits);
    EXPECT_EQ(limits.x, position.x);
    EXPECT_EQ(limits.y, 12 * 20 - 100);
}

TEST_F(ListSheetTest, AZeroHeightRowIsSkippedButItsChildrenAreDrawnAndHit)
{
    TestNode* hidden = nullptr;
    TestList* list = Make(100, [&](TestList& l, std::vector<CListSheetSlot*>& children) {
        CListSheetRoot* root = l.GetRootNode();
        children.push_back(new TestRow(root, 10, 0xff0000, "a"));
        hidden = new TestNode(root, 0, 0xff00ff, "hidden", {{"h0", 10, 0x00ff00}, {"h1", 10, 0x0000ff}});
        children.push_back(hidden);
        children.push_back(new TestRow(root, 10, 0xffff00, "e"));
        hidden->SetExpanded(true);
    });
    Paint();
    // Expected bands from the heights: a 0-10, h0 10-20, h1 20-30, e 30-40, then the sheet's
    // white background down to 100.
    const struct {
        int32_t y;
        uint32_t colour;
    } bands[] = {{0, 0xff0000},  {9, 0xff0000},  {10, 0x00ff00}, {19, 0x00ff00}, {20, 0x0000ff},
                 {29, 0x0000ff}, {30, 0xffff00}, {39, 0xffff00}, {40, 0xffffff}, {99, 0xffffff}};
    for (const auto& band : bands)
        for (int32_t x : {0, kWidth / 2, kWidth - 1})
            EXPECT_EQ(Pixel(kLeft + x, kTop + band.y), band.colour) << "at " << x << ", " << band.y;
    // The node's own colour appears nowhere.
    const kvtest::PixelMap map = Pixels(platform::ui::Rect{kLeft, kTop, kLeft + kWidth, kTop + 100});
    for (uint32_t pixel : map.rgb)
        ASSERT_NE(pixel, 0xff00ffu);
    // Hits skip the empty row too.
    int32_t top = -1;
    const Point at10{5, 10};
    EXPECT_EQ(NameOf(list->HitTestSlot(&at10, &top)), "h0");
    EXPECT_EQ(top, 10);
    const Point at25{5, 25};
    EXPECT_EQ(NameOf(list->HitTestSlot(&at25, &top)), "h1");
    EXPECT_EQ(top, 20);
    const Point at45{5, 45};
    EXPECT_EQ(list->HitTestSlot(&at45, &top), nullptr);
}

TEST_F(ListSheetTest, ALayoutMakesAnEmptyErasedList)
{
    Build("CWindow(width: 100, height: 80) { CListSheet(view_id: 31, width: 60, height: 40); }");
    auto* list = Find<CListSheet>(31);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->GetRootNode()->IsExpanded());
    EXPECT_EQ(list->GetRootNode()->CountChildren(), 0);
    // Rows added later show: the root stays open while empty.
    CListSheetRoot* root = list->GetRootNode();
    root->AppendChild(new TestRow(root, 10, 0x00ff00, "late"), true, false);
    Rect interior;
    list->GetInterior(interior);
    EXPECT_EQ(interior.bottom - interior.top, 10);
    EXPECT_TRUE(root->GetChild(0)->IsVisible());
}

TEST_F(ListSheetTest, ContextClicksPopUpTheMenuFourPixelsRightOfThePress)
{
    kvtest::TestMenu sheetMenu, rowMenu;
    MenuRow* menuRow = nullptr;
    TestList* list = Make(100, [&](TestList& l, std::vector<CListSheetSlot*>& children) {
        children.push_back(new TestRow(l.GetRootNode(), 10, 0x111111, "plain"));
        menuRow = new MenuRow(l.GetRootNode(), &rowMenu);
        children.push_back(menuRow);
    });
    auto screen = [this](int32_t x, int32_t y) {
        platform::ui::Point p{kLeft + x, kTop + y};
        EXPECT_TRUE(platform::ui::ClientToScreen(Handle(), p));
        return p;
    };
    CListSheetSlot* plain = Named(*list, "plain");

    // Without any menu a context click on a row is a plain press.
    list->MouseDownContext(Press(7, 5));
    EXPECT_EQ(list->GetSelectedSlot(), plain);

    // The row's own menu asks for the selection first; while it is open the row is the
    // context row and gets the sheet's commands first.
    CListSheetSlot* contextDuring = nullptr;
    bool selectedDuring = false;
    rowMenu.onPopUp = [&] {
        contextDuring = list->GetContextSlot();
        selectedDuring = list->GetSelectedSlot() == menuRow;
    };
    list->MouseDownContext(Press(20, 15));
    ASSERT_EQ(rowMenu.calls.size(), 1u);
    EXPECT_EQ(rowMenu.calls[0].point.x, screen(24, 15).x);
    EXPECT_EQ(rowMenu.calls[0].point.y, screen(24, 15).y);
    EXPECT_EQ(rowMenu.calls[0].fx, 0.0);
    EXPECT_EQ(rowMenu.calls[0].fy, 0.0);
    EXPECT_EQ(rowMenu.calls[0].owner, static_cast<Tarvik::CMessenger*>(list));
    EXPECT_EQ(contextDuring, menuRow);
    EXPECT_TRUE(selectedDuring);
    EXPECT_EQ(list->GetContextSlot(), nullptr);

    // With a sheet menu: rows without their own menu show it and keep the selection; the
    // empty area shows it too, without a row.
    list->SetContextMenu(&sheetMenu);
    list->MouseDownContext(Press(3, 5));
    list->MouseDownContext(Press(3, 60));
    ASSERT_EQ(sheetMenu.calls.size(), 2u);
    EXPECT_EQ(sheetMenu.calls[0].point.x, screen(7, 5).x);
    EXPECT_EQ(sheetMenu.calls[1].point.x, screen(7, 60).x);
    EXPECT_EQ(sheetMenu.calls[1].point.y, screen(7, 60).y);
    EXPECT_EQ(list->GetSelectedSlot(), menuRow);

    // A menu that fails still leaves no context row behind.
    rowMenu.throws = true;
    EXPECT_THROW(list->MouseDownContext(Press(20, 15)), std::runtime_error);
    EXPECT_EQ(list->GetContextSlot(), nullptr);

    // Without a sheet menu a context click in the empty area clears the selection.
    list->SetContextMenu(nullptr);
    list->MouseDownContext(Press(3, 60));
    EXPECT_EQ(list->GetSelectedSlot(), nullptr);
}

TEST_F(ListSheetTest, TheSelectedRowGetsTheSheetsCommandsFirst)
{
    kvtest::TestMenu rowMenu;
    MenuRow* menuRow = nullptr;
    TestList* list = Make(100, [&](TestList& l, std::vector<CListSheetSlot*>& children) {
        menuRow = new MenuRow(l.GetRootNode(), &rowMenu);
        children.push_back(menuRow);
    });
    Tarvik::CCommandMessage msg(nullptr, 1234);
    EXPECT_FALSE(list->HandleCommand(msg));
    EXPECT_EQ(menuRow->commands, 0);
    list->SetSelectedSlot(menuRow, false);
    EXPECT_TRUE(list->HandleCommand(msg));
    EXPECT_EQ(menuRow->commands, 1);
}

TEST_F(ListSheetTest, TheHotRowFollowsTheMouse)
{
    TestList* list = Make(100, Rows(3, 10));
    list->MouseWithin(Tarvik::CMouseLocation(5, 15, Tarvik::CModifierKeys{}, 0.0));
    EXPECT_EQ(NameOf(list->GetHotSlot()), "r1");
    list->MouseWithin(Tarvik::CMouseLocation(5, 50, Tarvik::CModifierKeys{}, 0.0));
    EXPECT_EQ(list->GetHotSlot(), nullptr);
    list->MouseEntered(Tarvik::CMouseLocation(5, 25, Tarvik::CModifierKeys{}, 0.0));
    EXPECT_EQ(NameOf(list->GetHotSlot()), "r2");
    list->MouseExited();
    EXPECT_EQ(list->GetHotSlot(), nullptr);
}

TEST_F(ListSheetTest, ControlRightOpensANodeWithChildrenOnly)
{
    TestNode* empty = nullptr;
    TestList* list = Make(100, [&](TestList& l, std::vector<CListSheetSlot*>& children) {
        CListSheetRoot* root = l.GetRootNode();
        children.push_back(new TestNode(root, 10, 0x222222, "full", {{"f0", 10, 0x333333}}));
        empty = new TestNode(root, 10, 0x444444, "empty", {});
        children.push_back(empty);
    });
    auto* full = Named(*list, "full")->AsNode();
    list->SetSelectedSlot(full, false);
    EXPECT_FALSE(Key(*list, 141, false));
    EXPECT_FALSE(full->IsExpanded());
    EXPECT_TRUE(Key(*list, 141, true));
    EXPECT_TRUE(full->IsExpanded());
    list->SetSelectedSlot(empty, false);
    EXPECT_TRUE(Key(*list, 141, true));
    EXPECT_FALSE(empty->IsExpanded());
    // A repeated key does nothing.
    Tarvik::CKeyboardMessage repeat(0x100, Tarvik::KeyCodeToVirtualKey(kLeftKey), 0, true);
    repeat.modifiers = Tarvik::CModifierKeys{};
    repeat.modifiers.SetControl(true);
    list->SetSelectedSlot(full, false);
    EXPECT_FALSE(list->OnKeyMessage(repeat));
    EXPECT_TRUE(full->IsExpanded());
}

TEST_F(ListSheetTest, RowsAreDrawnInOrderWithTheirDepth)
{
    TestList* list = Make(100, Outline());
    list->drawn.clear();
    Paint();
    EXPECT_EQ(list->drawn, (std::vector<std::string>{"a@0", "b@0", "b0@1", "b1@1", "c@0", "d@0", "d0@1", "d1@1"}));
}

TEST_F(ListSheetTest, SelectingAHiddenRowOpensItsAncestorsAndLaysOut)
{
    TestList* list = Make(100, Outline());
    auto* c = Named(*list, "c")->AsNode();
    ASSERT_FALSE(c->IsExpanded());
    c->LoadChildren();
    CListSheetSlot* c0 = c->GetChild(0);
    ASSERT_NE(c0, nullptr);
    EXPECT_FALSE(c0->IsVisible());
    list->SelectSlot(c0, true, true, false, false);
    EXPECT_EQ(list->GetSelectedSlot(), c0);
    EXPECT_TRUE(c->IsExpanded());
    EXPECT_TRUE(c0->IsVisible());
    // Nine rows of 10 now: a, b, b0, b1, c, c0, d, d0, d1; c0 is the sixth.
    Rect interior;
    list->GetInterior(interior);
    EXPECT_EQ(interior.bottom - interior.top, 90);
    int32_t top = -1;
    EXPECT_TRUE(c0->GetTop(&top));
    EXPECT_EQ(top, interior.top + 50);
    // Opening and closing every child of the root.
    list->SetChildrenExpanded(list->GetRootNode(), false, false);
    list->GetInterior(interior);
    EXPECT_EQ(interior.bottom - interior.top, 40);
}

}  // namespace listsheettest
