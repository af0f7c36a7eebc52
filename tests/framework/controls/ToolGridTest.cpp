// Grid panes, tool grids and tool buttons in a live headless window. The grid places its
// children in cells counted row by row and measures what the grid needs; the tool grid adds
// a divider and the margins it needs; tool buttons follow a tool handler of the
// application, here a test double registered for the test, and are inert without one.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/panes/CGridPane.h"
#include "framework/controls/CToolButton.h"
#include "framework/controls/CToolGrid.h"
#include "framework/views/CMouseEvent.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/ToolPalette.h"
#include "tests/framework/kit/ThemeRecorder.h"

namespace toolgridtest {

namespace ui = platform::ui;
using Tarvik::CGridPane;
using Tarvik::CToolButton;
using Tarvik::CToolGrid;
using Tarvik::Rect;

constexpr uint32_t kSetID = 77;

using CallLog = kvtest::ToolLog;
using FakeTool = kvtest::FakeTool;

class FakeSet : public kvtest::FakeToolSet {
public:
    FakeSet() : FakeToolSet(kSetID) {}
};

class FakeHandler : public kvtest::FakeToolHandler {
public:
    explicit FakeHandler(CallLog& log) : FakeToolHandler(kSetID, log) {}
};

// A clock that moves only when the test says so, so that presses are far enough apart not
// to make a double click.
class StepClock : public ui::Clock {
public:
    uint64_t NowMilliseconds() override { return ms; }
    uint64_t ms = 5'000'000;
};

class ToolGridTest : public kvtest::ControlFixture {
protected:
    void SetUp() override { ui::SetClock(&clock_); }
    void TearDown() override
    {
        // The buttons go before the handler they tell.
        Build("CWindow(width: 10, height: 10) {}");
        ui::SetClock(nullptr);
        RTL_Init(0);
        Tarvik::UnlinkToolHandler(&handler_);
    }

    Rect FrameOf(uint32_t id)
    {
        Rect r{};
        if (Tarvik::CView* view = Find(id))
            view->GetFrameInParent(r);
        return r;
    }

    // A single press, long after the last one.
    void Press(const ui::Point& at)
    {
        clock_.ms += 5000;
        PressMouse(at);
        ReleaseMouse(at);
    }

    StepClock clock_;
    CallLog log_;
    FakeHandler handler_{log_};
    // The application's sets and tools outlive the window, as they would in a program.
    FakeSet brushes, shapes;
    FakeTool round{"round", log_}, square{"square", log_}, oval{"oval", log_};
};

// The extent of a grid along one axis as the layout's numbers give it.
int32_t Extent(int32_t count, int32_t cell, int32_t spacing, int32_t before, int32_t after)
{
    return count * cell + (count - 1) * spacing + before + after;
}

TEST_F(ToolGridTest, AGridMeasuresItsCellsAndPlacesChildrenRowByRow)
{
    Build("CWindow(width: 200, height: 100) {"
          " CGridPane(view_id: 1, cell_count_x: 3, cell_count_y: 2, cell_size_x: 20, cell_size_y: 10,"
          "  cell_spacing: 4, frame_size: 2) {"
          "  CPane(view_id: 2, frame_interior: 4); CPane(view_id: 3, frame_interior: 0);"
          "  CPane(view_id: 4, frame_interior: 7); } }");
    auto* grid = Find<CGridPane>(1);
    ASSERT_NE(grid, nullptr);
    const Rect g = FrameOf(1);
    EXPECT_EQ(g.right - g.left, Extent(3, 20, 4, 2, 2));
    EXPECT_EQ(g.right - g.left, 72);
    EXPECT_EQ(g.bottom - g.top, Extent(2, 10, 4, 2, 2));
    EXPECT_EQ(g.bottom - g.top, 28);

    Rect interior;
    grid->GetInterior(interior);
    struct Case {
        uint32_t id;
        int32_t column, row;
    } const kCases[] = {{2, 1, 1}, {3, 0, 0}, {4, 1, 2}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        const int32_t left = interior.left + 2 + (20 + 4) * c.column;
        const int32_t top = interior.top + 2 + (10 + 4) * c.row;
        const Rect f = FrameOf(c.id);
        EXPECT_EQ(f.left, left);
        EXPECT_EQ(f.top, top);
        EXPECT_EQ(f.right, left + 20);
        EXPECT_EQ(f.bottom, top + 10);
    }
    Rect cell;
    grid->GetInteriorOfKind(cell, 4);
    EXPECT_EQ(cell.left, interior.left + 26);
    EXPECT_EQ(cell.top, interior.top + 16);
}

TEST_F(ToolGridTest, WithoutColumnsOrRowsEveryKindIsEmptyAtTheGridOrigin)
{
    for (const char* counts : {"cell_count_x: 0, cell_count_y: 2", "cell_count_x: 3, cell_count_y: 0"}) {
        SCOPED_TRACE(counts);
        Build(std::string("CWindow(width: 200, height: 100) { CGridPane(view_id: 1, width: 50, height: 40, ") + counts +
              ", cell_size: 9, frame_size_left: 3, frame_size_top: 5); }");
        auto* grid = Find<CGridPane>(1);
        ASSERT_NE(grid, nullptr);
        Rect interior;
        grid->GetInterior(interior);
        for (int32_t kind : {0, 1, 5, -1}) {
            Rect r;
            grid->GetInteriorOfKind(r, kind);
            EXPECT_EQ(r.left, interior.left + 3);
            EXPECT_EQ(r.top, interior.top + 5);
            EXPECT_EQ(r.right, r.left);
            EXPECT_EQ(r.bottom, r.top);
        }
    }
}

TEST_F(ToolGridTest, ToolGridsMeasureTheirCellsAndTheDividerMargins)
{
    struct Case {
        const char* frame;
        int32_t left, top, right, bottom;
    } const kCases[] = {
        {"kToolFrame_LDiv", 4, 1, 0, 1}, {"kToolFrame_Normal", 0, 0, 0, 0}, {"kToolFrame_TDiv", 1, 4, 1, 0},
        {"kToolFrame_RDiv", 0, 1, 3, 1}, {"kToolFrame_BDiv", 1, 0, 1, 3},   {"9", 0, 0, 0, 0},
    };
    Rect leftDivider;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.frame);
        Build(std::string("CWindow(width: 200, height: 100) { CToolGrid(view_id: 1, cell_count_x: 3, cell_count_y: 2,"
                          " tool_frame: ") +
              c.frame + ") { CToolButton(view_id: 2, frame_interior: 4); } }");
        const Rect g = FrameOf(1);
        if (std::string(c.frame) == "kToolFrame_LDiv")
            leftDivider = g;
        EXPECT_EQ(g.right - g.left, 3 * 26 + c.left + c.right - 1);
        EXPECT_EQ(g.bottom - g.top, 2 * 22 + c.top + c.bottom - 1);
        // Kind 4: column 1, row 1 of cells 25 x 21 one pixel apart.
        Rect interior;
        Find(1)->GetInterior(interior);
        const Rect b = FrameOf(2);
        EXPECT_EQ(b.left, interior.left + c.left + 26);
        EXPECT_EQ(b.top, interior.top + c.top + 22);
        EXPECT_EQ(b.right - b.left, 25);
        EXPECT_EQ(b.bottom - b.top, 21);
    }
    // The left divider's grid in the layout's numbers: cells 25 x 21 one pixel apart, margins
    // 4 left, 1 above and below.
    EXPECT_EQ(leftDivider.right - leftDivider.left, Extent(3, 25, 1, 4, 0));
    EXPECT_EQ(leftDivider.bottom - leftDivider.top, Extent(2, 21, 1, 1, 1));
    EXPECT_EQ(leftDivider.right - leftDivider.left, 81);
    EXPECT_EQ(leftDivider.bottom - leftDivider.top, 45);
}

TEST_F(ToolGridTest, AToolButtonAloneMeasuresOnePixelLessThanACell)
{
    Build("CWindow(width: 200, height: 100) { CToolButton(view_id: 2); }");
    const Rect b = FrameOf(2);
    EXPECT_EQ(b.right - b.left, 24);
    EXPECT_EQ(b.bottom - b.top, 20);
}

// The classic divider is a 2-pixel sunken line: shadow on its outer column, highlight on its
// inner one. Right to left it moves to the other side while the cells keep their margins.
TEST_F(ToolGridTest, RightToLeftDrawsTheLeftDividerOnTheRightAndKeepsTheMargins)
{
    const uint32_t shadow = kvtest::SystemColour(ui::kColorBtnShadow);
    const uint32_t hilite = kvtest::SystemColour(ui::kColorBtnHighlight);
    // Elsewhere the grid shows the window's background, the face colour.
    const uint32_t behind = kvtest::SystemColour(ui::kColorBtnFace);
    ASSERT_NE(shadow, behind);
    ASSERT_NE(hilite, shadow);
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        Build("CWindow(width: 200, height: 100) { CToolGrid(view_id: 1, cell_count_x: 3, cell_count_y: 2,"
              " tool_frame: kToolFrame_LDiv); }");
        RTL_Init(rtl ? 1 : 0);
        Paint();
        const Rect g = FrameOf(1);
        const int32_t y = (g.top + g.bottom) / 2;
        const int32_t outer = rtl ? g.right - 1 : g.left;
        const int32_t inner = rtl ? g.right - 2 : g.left + 1;
        const int32_t farOuter = rtl ? g.left : g.right - 1;
        EXPECT_EQ(Pixel(rtl ? inner : outer, y), shadow);
        EXPECT_EQ(Pixel(rtl ? outer : inner, y), hilite);
        EXPECT_EQ(Pixel(farOuter, y), behind);
        EXPECT_EQ(Pixel(rtl ? farOuter + 1 : farOuter - 1, y), behind);
        Rect cell;
        Find<CToolGrid>(1)->GetInteriorOfKind(cell, 0);
        Rect interior;
        Find(1)->GetInterior(interior);
        EXPECT_EQ(cell.left, interior.left + 4);
        EXPECT_EQ(cell.top, interior.top + 1);
        RTL_Init(0);
    }
}

TEST_F(ToolGridTest, SetButtonsFollowTheirSetAndSingleToolButtonsTheirTool)
{
    brushes.selected = &round;
    shapes.selected = &oval;
    handler_.table[11] = {&brushes, nullptr};
    handler_.table[12] = {&brushes, &square};
    handler_.table[13] = {&shapes, nullptr};
    handler_.currentSet = &brushes;
    handler_.currentTool = &round;
    Tarvik::LinkToolHandler(&handler_);
    Build("CWindow(width: 200, height: 100) { CToolGrid(view_id: 1, cell_count_x: 3, tool_set: 77) {"
          " CToolButton(view_id: 11, tool_set: 77, frame_interior: 0);"
          " CToolButton(view_id: 12, tool_set: 77, frame_interior: 1);"
          " CToolButton(view_id: 13, tool_set: 77, frame_interior: 2);"
          " CToolButton(view_id: 14, tool_set: 77, frame_interior: 3); } }");
    auto* setButton = Find<CToolButton>(11);
    auto* squareButton = Find<CToolButton>(12);
    auto* shapesButton = Find<CToolButton>(13);
    auto* nothing = Find<CToolButton>(14);
    ASSERT_NE(setButton, nullptr);
    ASSERT_NE(squareButton, nullptr);
    ASSERT_NE(shapesButton, nullptr);
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(handler_.buttons.size(), 4u);
    EXPECT_TRUE(setButton->IsToolSetButton());
    EXPECT_TRUE(squareButton->IsSingleToolButton());
    EXPECT_FALSE(nothing->IsToolSetButton());
    EXPECT_FALSE(nothing->IsSingleToolButton());
    EXPECT_EQ(setButton->GetTool(), &round) << "a set button stands for its set's current tool";
    EXPECT_EQ(squareButton->GetTool(), &square);

    struct Case {
        Tarvik::CToolSet* set;
        Tarvik::CTool* tool;
        bool setOn, squareOn, shapesOn;
    } const kCases[] = {
        {&brushes, &round, true, false, false},  {&brushes, &square, true, true, false},
        {&brushes, nullptr, true, false, false}, {&shapes, &square, false, false, true},
        {&shapes, &oval, false, false, true},    {nullptr, nullptr, false, false, false},
    };
    for (const Case& c : kCases) {
        handler_.currentSet = c.set;
        handler_.currentTool = c.tool;
        for (CToolButton* b : {setButton, squareButton, shapesButton, nothing})
            b->UpdateFromHandler(true);
        EXPECT_EQ(setButton->IsOn(), c.setOn);
        EXPECT_EQ(squareButton->IsOn(), c.squareOn);
        EXPECT_EQ(shapesButton->IsOn(), c.shapesOn);
        EXPECT_FALSE(nothing->IsOn()) << "a button that stands for nothing is never on";
    }

    // Released buttons leave their handler.
    Build("CWindow(width: 100, height: 50) {}");
    EXPECT_EQ(handler_.removed.size(), 4u);
}

TEST_F(ToolGridTest, APressTellsTheToolBeforeTheHandlerSelectsIt)
{
    brushes.selected = &round;
    handler_.table[11] = {&brushes, nullptr};
    handler_.table[12] = {&brushes, &square};
    handler_.currentSet = &brushes;
    handler_.currentTool = &round;
    Tarvik::LinkToolHandler(&handler_);
    Build("CWindow(width: 200, height: 100) {"
          " CToolButton(view_id: 11, tool_set: 77); CToolButton(view_id: 12, tool_set: 77); }");
    Window().Show();
    ui::SetActiveWindow(Handle());
    Pump();
    auto* square12 = Find<CToolButton>(12);
    ASSERT_NE(square12, nullptr);
    ASSERT_TRUE(square12->IsActive());
    const Rect f = FrameOf(12);
    PressMouse({f.left + 5, f.top + 5});
    // Acted on the press, before any release.
    EXPECT_EQ(log_, (CallLog{"down square", "select 1"}));
    ASSERT_EQ(handler_.selected.size(), 1u);
    EXPECT_EQ(handler_.selected[0], &square);
    EXPECT_FALSE(square12->IsOn()) << "the value follows the handler, not the click";
    ReleaseMouse({f.left + 5, f.top + 5});
    EXPECT_EQ(log_.size(), 2u);
    EXPECT_TRUE(recorder.log.empty()) << "no command or value message";

    EXPECT_TRUE(square12->MultiClickPrimary(Tarvik::CMouseEvent{}, 2));
    EXPECT_EQ(log_.back(), "multi square 2");

    // A disabled button ignores presses and their repeats.
    log_.clear();
    square12->Disable();
    Press({f.left + 5, f.top + 5});
    EXPECT_FALSE(square12->MultiClickPrimary(Tarvik::CMouseEvent{}, 2));
    EXPECT_TRUE(log_.empty());

    // Detached from its handler, it no longer selects.
    square12->Enable();
    EXPECT_EQ(square12->DetachToolHandler(nullptr), &handler_);
    EXPECT_EQ(square12->GetToolHandler(), &handler_);
    EXPECT_EQ(square12->DetachToolHandler(&handler_), &handler_);
    EXPECT_EQ(square12->GetToolHandler(), nullptr);
    log_.clear();
    Press({f.left + 5, f.top + 5});
    EXPECT_EQ(log_, (CallLog{"down square"}));
}

TEST_F(ToolGridTest, WithoutAHandlerAToolButtonIsInertAndFlat)
{
    // No handler is registered for this set.
    Build("CWindow(width: 200, height: 100) { CToolButton(view_id: 11, tool_set: 78); }");
    Window().Show();
    ui::SetActiveWindow(Handle());
    Pump();
    auto* button = Find<CToolButton>(11);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetToolHandler(), nullptr);
    EXPECT_EQ(button->GetTool(), nullptr);
    EXPECT_EQ(button->GetToolIcon(), nullptr);
    const Rect f = FrameOf(11);
    Click({f.left + 5, f.top + 5});
    EXPECT_FALSE(button->IsOn());
    EXPECT_FALSE(button->MultiClickPrimary(Tarvik::CMouseEvent{}, 2));
    EXPECT_TRUE(recorder.log.empty());
    // The up look without rollover: the background only, the face colour.
    MoveMouse({150, 80});
    Paint();
    const uint32_t face = kvtest::SystemColour(ui::kColorBtnFace);
    for (uint32_t p : Pixels(f).rgb)
        ASSERT_EQ(p, face);
}

// On and not under the mouse: a sunken 1-pixel bevel, black left and top, shadow right and
// bottom (which own the corners they share with the others), the window colour inside.
TEST_F(ToolGridTest, AnOnButtonLooksSunken)
{
    brushes.selected = &round;
    handler_.table[11] = {&brushes, nullptr};
    handler_.currentSet = &brushes;
    Tarvik::LinkToolHandler(&handler_);
    Build("CWindow(width: 200, height: 100) { CToolButton(view_id: 11, tool_set: 77); }");
    ASSERT_TRUE(Find<CToolButton>(11)->IsOn());
    Window().Show();
    ui::SetActiveWindow(Handle());
    MoveMouse({150, 80});
    Paint();
    const uint32_t shadow = kvtest::SystemColour(ui::kColorBtnShadow);
    const uint32_t inside = kvtest::SystemColour(ui::kColorWindow);
    ASSERT_NE(shadow, inside);
    ASSERT_NE(inside, 0u);
    const Rect f = FrameOf(11);
    const kvtest::PixelMap pixels = Pixels(f);
    const int32_t w = f.right - f.left, h = f.bottom - f.top;
    ASSERT_EQ(pixels.width, w);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t want = inside;
            if (x == 0 || y == 0)
                want = 0x000000;
            else if (x == w - 1 || y == h - 1)
                want = shadow;
            ASSERT_EQ(pixels.At(x, y), want) << x << ", " << y;
        }
}

// With visual styles the tool-bar button part draws the look: normal or hot when off, checked
// or hot checked when on, disabled when the button is.
TEST_F(ToolGridTest, WithAThemeTheToolbarButtonPartShowsTheState)
{
    kvtest::ThemeRecorder theme;
    handler_.table[11] = {&brushes, nullptr};
    handler_.currentSet = &shapes;
    Tarvik::LinkToolHandler(&handler_);
    Build("CWindow(width: 200, height: 100) { CToolButton(view_id: 11, tool_set: 77); }");
    Window().Show();
    ui::SetActiveWindow(Handle());
    Pump();
    auto* button = Find<CToolButton>(11);
    ASSERT_NE(button, nullptr);
    const Rect f = FrameOf(11);
    struct Case {
        const char* name;
        bool on, over, enabled;
        int state;
    } const kCases[] = {
        {"off", false, false, true, 1},      {"off, under the mouse", false, true, true, 2},
        {"on", true, false, true, 5},        {"on, under the mouse", true, true, true, 6},
        {"disabled", true, false, false, 4},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        handler_.currentSet = c.on ? &brushes : &shapes;
        button->UpdateFromHandler(false);
        if (c.enabled)
            button->Enable();
        else
            button->Disable();
        MoveMouse(c.over ? ui::Point{f.left + 3, f.top + 3} : ui::Point{150, 80});
        theme.Clear();
        Paint();
        std::vector<int> states;
        for (const kvtest::ThemeDraw& d : theme.draws)
            if (d.classList == u"TOOLBAR" && d.part == 1) {
                states.push_back(d.state);
                EXPECT_EQ(d.rect.right - d.rect.left, 24);
                EXPECT_EQ(d.rect.bottom - d.rect.top, 20);
            }
        EXPECT_EQ(states, std::vector<int>{c.state});
    }
}

// A changed selection repaints at once only when asked to; otherwise the next paint shows it.
TEST_F(ToolGridTest, UpdatingTheSelectionRedrawsAtOnceOnlyWhenAsked)
{
    handler_.table[11] = {&brushes, nullptr};
    handler_.currentSet = &shapes;
    Tarvik::LinkToolHandler(&handler_);
    Build("CWindow(width: 200, height: 100) { CToolButton(view_id: 11, tool_set: 77); }");
    Window().Show();
    ui::SetActiveWindow(Handle());
    MoveMouse({150, 80});
    Paint();
    auto* button = Find<CToolButton>(11);
    ASSERT_NE(button, nullptr);
    const Rect f = FrameOf(11);
    const uint32_t face = kvtest::SystemColour(ui::kColorBtnFace);
    // The top-left pixel: the face when off, the black bevel when on.
    ASSERT_EQ(Pixel(f.left, f.top), face);

    handler_.currentSet = &brushes;
    button->UpdateFromHandler(false);
    EXPECT_TRUE(button->IsOn());
    EXPECT_EQ(Pixel(f.left, f.top), face) << "only invalidated";
    Pump();
    EXPECT_EQ(Pixel(f.left, f.top), 0x000000u);

    handler_.currentSet = &shapes;
    button->UpdateFromHandler(true);
    EXPECT_FALSE(button->IsOn());
    EXPECT_EQ(Pixel(f.left, f.top), face) << "repainted at once";
}

}  // namespace toolgridtest
