// Size bars between two panes: the double-click collapse and restore, a drag to the snap side
// remembering the size, soft and hard minimums, the animated collapse on a stepping clock
// (frames checked against the sine easing worked out here), bars whose ids name nothing, the
// classic look's bands and grip in the desktop's colours, and the cursors the system lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/controls/CSizeBar.h"
#include "framework/process/CProcess.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/views/CCursor.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/ScriptedInput.h"
#include "tests/framework/kit/TrackingFixture.h"

namespace sizebartest {

namespace ui = platform::ui;
using Tarvik::CSizeBar;
using Tarvik::Rect;

constexpr uint32_t kFirst = 1, kSecond = 2, kBar = 3;
constexpr int32_t kFirstWidth = 200, kBarWidth = 7, kSecondWidth = 300, kHeight = 100;

// Moves by a fixed step each time it is read.
class SteppingClock : public ui::Clock {
public:
    explicit SteppingClock(uint64_t step) : step_(step) {}
    uint64_t NowMilliseconds() override { return now += step_; }
    uint64_t now = 1'000'000;

private:
    uint64_t step_;
};

// Records the first pane's right edge each time the bar places it.
class RecordingBar : public CSizeBar {
public:
    RecordingBar(Tarvik::CView* parent, const Tarvik::CViewParams& params, const Rect& frame,
                 const CSizeBar::Settings& settings)
        : CSizeBar(parent, params, frame, 0, 0, kBar, settings)
    {
    }
    void SetPaneFrame(Tarvik::CView* pane, const Rect& rect) override
    {
        CSizeBar::SetPaneFrame(pane, rect);
        if (pane != nullptr && pane->GetID() == kFirst)
            firstEdges.push_back(rect.right);
    }
    std::vector<int32_t> firstEdges;
};

class SizeBarFixture : public kvtest::TrackingFixture {
protected:
    // Two panes of 200 and 300 with an upright bar between them, read from the layout keys.
    CSizeBar* BuildBar(const std::string& barKeys, uint32_t firstID = kFirst, uint32_t secondID = kSecond)
    {
        Build("CWindow(width: 520, height: 130) {"
              " CPane(view_id: 1, width: 200, height: 100);"
              " CVerticalSizeBar(view_id: 3, width: 7, height: 100, left_id: " +
              std::to_string(firstID) + ", right_id: " + std::to_string(secondID) + (barKeys.empty() ? "" : ", ") +
              barKeys +
              ");"
              " CPane(view_id: 2, width: 300, height: 100); }");
        Window().SetSupervisor(&recorder);
        // The script's timer belongs to one instance at a time: the old one goes first.
        actions_.reset();
        actions_ = std::make_unique<kvtest::ScriptedActions>();
        Place();
        return Find<CSizeBar>(kBar);
    }
    // The starting frames, whatever the layout made of them.
    void Place()
    {
        Find(kFirst)->MoveFrameTo({0, 0, kFirstWidth, kHeight});
        Find(kBar)->MoveFrameTo({kFirstWidth, 0, kFirstWidth + kBarWidth, kHeight});
        Find(kSecond)->MoveFrameTo({kFirstWidth + kBarWidth, 0, kFirstWidth + kBarWidth + kSecondWidth, kHeight});
        Find(kFirst)->Show();
        Find(kSecond)->Show();
        Pump();
    }
    Rect FrameOf(uint32_t id)
    {
        Rect r;
        Find(id)->GetFrameInParent(r);
        return r;
    }
    int32_t FirstWidth()
    {
        const Rect r = FrameOf(kFirst);
        return r.right - r.left;
    }
    // Each pane ends where the bar begins and begins where it ends.
    void ExpectPanesFollowTheBar()
    {
        const Rect bar = FrameOf(kBar), first = FrameOf(kFirst), second = FrameOf(kSecond);
        EXPECT_EQ(bar.right - bar.left, kBarWidth);
        EXPECT_EQ(first.right, bar.left);
        EXPECT_EQ(second.left, bar.right);
        EXPECT_EQ(second.right, kFirstWidth + kBarWidth + kSecondWidth);
        EXPECT_EQ(Find(kFirst)->IsVisible(), first.right > first.left);
    }
    Tarvik::CMouseEvent EventAt(ui::Point local)
    {
        return Tarvik::CMouseEvent(local, Tarvik::CModifierKeys::GetCurrent(false), Tarvik::GetTickSeconds(),
                                   Tarvik::ids::mouseButtonPrimary, Tarvik::ids::messageMouseDown);
    }
    // The pointer where the first pane would be the width without limits.
    Step FirstAt(int32_t width) { return MoveToScreen(ScreenOfClient({width + 3, 50})); }
    // The press stays at the bar's first place in the window, wherever the bar stands now.
    void Press(CSizeBar& bar, std::vector<Step> steps)
    {
        actions_->Load(std::move(steps));
        ui::test::SetCursorPos(ScreenOfClient({kFirstWidth + 3, 50}));
        ui::test::SetKeyDown(ui::kVkLButton, true);
        bar.FocusPort();
        bar.MouseDownPrimary(EventAt({3, 50}));
        ui::test::ResetInput();
        Pump();
    }
    void DoubleClick(CSizeBar& bar) { EXPECT_TRUE(bar.MultiClickPrimary(EventAt({3, 50}), 2)); }
};

TEST_F(SizeBarFixture, ADoubleClickCollapsesTheFirstPaneAndASecondRestoresIt)
{
    CSizeBar* bar = BuildBar("snap_direction: kVerticalSizeBar_SnapLeft");
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->MultiClickPrimary(EventAt({3, 50}), 1));
    EXPECT_EQ(FrameOf(kBar).left, kFirstWidth);

    DoubleClick(*bar);
    EXPECT_EQ(FrameOf(kBar).left, kFirstWidth - 200);
    EXPECT_EQ(FirstWidth(), 0);
    EXPECT_FALSE(Find(kFirst)->IsVisible());
    EXPECT_TRUE(bar->IsSnapped());
    ExpectPanesFollowTheBar();

    DoubleClick(*bar);
    EXPECT_EQ(FrameOf(kBar).left, kFirstWidth);
    EXPECT_EQ(FirstWidth(), 200);
    EXPECT_TRUE(Find(kFirst)->IsVisible());
    EXPECT_FALSE(bar->IsSnapped());
    ExpectPanesFollowTheBar();
}

TEST_F(SizeBarFixture, TwoClicksOfTheUserOnTheBarCollapseTheFirstPane)
{
    CSizeBar* bar = BuildBar("snap_direction: kVerticalSizeBar_SnapLeft");
    ASSERT_NE(bar, nullptr);
    // Each press runs the drag loop, which the script ends by letting the button go.
    for (int i = 0; i < 2; ++i) {
        actions_->Load({});
        PressMouse({kFirstWidth + 3, 50});
        ui::test::ResetInput();
        Pump();
    }
    EXPECT_EQ(FirstWidth(), 0);
    EXPECT_EQ(FrameOf(kBar).left, 0);
    EXPECT_TRUE(bar->IsSnapped());
}

TEST_F(SizeBarFixture, SnappingTowardsTheSecondPaneCollapsesIt)
{
    CSizeBar* bar = BuildBar("snap_direction: kVerticalSizeBar_SnapRight");
    DoubleClick(*bar);
    EXPECT_EQ(FrameOf(kBar).right, kFirstWidth + kBarWidth + kSecondWidth);
    const Rect second = FrameOf(kSecond);
    EXPECT_EQ(second.right - second.left, 0);
    EXPECT_FALSE(Find(kSecond)->IsVisible());
    DoubleClick(*bar);
    EXPECT_EQ(FrameOf(kBar).left, kFirstWidth);
    EXPECT_TRUE(Find(kSecond)->IsVisible());
}

TEST_F(SizeBarFixture, DraggingToTheSnapSideRemembersTheSizeForTheNextDoubleClick)
{
    CSizeBar* bar = BuildBar("snap_direction: kVerticalSizeBar_SnapLeft");
    Press(*bar, {FirstAt(120), FirstAt(0)});
    EXPECT_EQ(FirstWidth(), 0);
    EXPECT_TRUE(bar->IsSnapped());
    EXPECT_EQ(bar->GetSizeBeforeSnapping(), 200);
    ExpectPanesFollowTheBar();
    DoubleClick(*bar);
    EXPECT_EQ(FirstWidth(), 200);
    ExpectPanesFollowTheBar();

    // A drag that ends elsewhere is no snap.
    DoubleClick(*bar);
    ASSERT_TRUE(bar->IsSnapped());
    Press(*bar, {FirstAt(50)});
    EXPECT_FALSE(bar->IsSnapped());
}

// Right to left, a bar that is never mirrored hands its tracker the panes exchanged (the
// tracker exchanges them back): a drag still sizes the pane on each side of it.
TEST_F(SizeBarFixture, ABarNeverMirroredSizesItsOwnPanesRightToLeft)
{
    struct RightToLeft {
        RightToLeft() { RTL_Init(1); }
        ~RightToLeft() { RTL_Init(0); }
        RightToLeft(const RightToLeft&) = delete;
        RightToLeft& operator=(const RightToLeft&) = delete;
    } rightToLeft;
    CSizeBar* bar = BuildBar("alwaysL2R: true");
    ASSERT_NE(bar, nullptr);
    Press(*bar, {FirstAt(120)});
    EXPECT_EQ(FirstWidth(), 120);
    ExpectPanesFollowTheBar();
    Press(*bar, {FirstAt(260)});
    EXPECT_EQ(FirstWidth(), 260);
    ExpectPanesFollowTheBar();
}

TEST_F(SizeBarFixture, MinimumsSnapOrHoldTheFirstPane)
{
    const struct {
        const char* keys;
        int32_t pointerAt;  // the first pane's width without limits
        int32_t during;
        int32_t released;
    } cases[] = {
        {"limit_kind: kSizeBar_LimitSoft, left_min: 100", 95, 100, 100},
        {"limit_kind: kSizeBar_LimitSoft, left_min: 100", 60, 60, 100},
        {"limit_kind: kSizeBar_LimitSoft, left_min: 100", 40, 40, 0},
        {"limit_kind: kSizeBar_LimitSoft, left_min: 100", 8, 0, 0},
        {"limit_kind: kSizeBar_LimitHard, left_min: 100", 95, 100, 100},
        {"limit_kind: kSizeBar_LimitHard, left_min: 100", 40, 100, 100},
        {"limit_kind: kSizeBar_LimitHard, left_min: 100", 0, 100, 100},
        {"limit_kind: kSizeBar_LimitHard, left_min: 100", 150, 150, 150},
        // The second pane keeps its 250: the first grows at most to the rest.
        {"limit_kind: kSizeBar_LimitHard, right_min: 250", 300, kSecondWidth + kFirstWidth - 250,
         kSecondWidth + kFirstWidth - 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " at " + std::to_string(c.pointerAt));
        CSizeBar* bar = BuildBar(c.keys);
        int32_t during = -1;
        Press(*bar, {FirstAt(c.pointerAt), [&] { during = FirstWidth(); }});
        EXPECT_EQ(during, c.during);
        EXPECT_EQ(FirstWidth(), c.released);
        ExpectPanesFollowTheBar();
    }
}

TEST_F(SizeBarFixture, TheAnimatedCollapseEasesOverATenthOfASecondAndEndsWhereThePlainOneDoes)
{
    Build("CWindow(width: 520, height: 130) {"
          " CPane(view_id: 1, width: 200, height: 100); CPane(view_id: 2, width: 300, height: 100); }");
    Tarvik::CViewParams params;
    CSizeBar::Settings settings;
    settings.firstID = kFirst;
    settings.secondID = kSecond;
    settings.snapDirection = CSizeBar::kSizeBar_SnapLeft;
    auto* bar = new RecordingBar(&Window(), params, {kFirstWidth, 0, kFirstWidth + kBarWidth, kHeight}, settings);
    Place();
    ASSERT_TRUE(bar->IsShown());

    // The plain collapse first, for the place it ends at.
    bar->ToggleSnap();
    const Rect plainBar = FrameOf(kBar), plainFirst = FrameOf(kFirst);
    bar->ToggleSnap();
    ASSERT_EQ(FrameOf(kBar).left, kFirstWidth);

    constexpr uint64_t kStep = 7;
    SteppingClock clock(kStep);
    ui::SetClock(&clock);
    bar->SetAnimated(true);
    bar->firstEdges.clear();
    const uint64_t before = clock.now;
    bar->ToggleSnap();
    const uint64_t after = clock.now;
    ui::SetClock(&clock_);

    // Every frame sits at sin(x * pi/2) * 200 (pi/2 in single precision) for x a multiple
    // of the clock's step over the tenth of a second.
    std::set<int32_t> eased;
    for (uint64_t j = 0; j * kStep < 100; ++j) {
        const double x = (j * kStep / 1000.0) / 0.1;
        const double v = std::sin(x * static_cast<double>(1.5707963705062866f)) * 200;
        eased.insert(std::clamp(static_cast<int32_t>(std::floor(v + 0.5)), 0, 200));
    }
    const std::vector<int32_t>& edges = bar->firstEdges;
    ASSERT_GE(edges.size(), 3u);
    // One edge per frame and one for the final place; each frame one step of the clock later.
    EXPECT_LE(edges.size(), 100 / kStep + 2);
    EXPECT_EQ(edges.front(), kFirstWidth);
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(eased.count(kFirstWidth - edges[i]) == 1) << kFirstWidth - edges[i];
        if (i > 0) {
            EXPECT_LE(edges[i], edges[i - 1]);
        }
    }
    EXPECT_EQ(edges.back(), 0);
    EXPECT_GE(after - before, 100u);
    const Rect animatedBar = FrameOf(kBar), animatedFirst = FrameOf(kFirst);
    EXPECT_EQ(animatedBar.left, plainBar.left);
    EXPECT_EQ(animatedBar.right, plainBar.right);
    EXPECT_EQ(animatedFirst.right, plainFirst.right);
    EXPECT_FALSE(Find(kFirst)->IsVisible());
}

TEST_F(SizeBarFixture, IdsNamingNothingLeaveTheBarAlone)
{
    CSizeBar* bar = BuildBar("snap_direction: kVerticalSizeBar_SnapLeft", 77, 78);
    Press(*bar, {FirstAt(120), FirstAt(60)});
    EXPECT_EQ(FrameOf(kBar).left, kFirstWidth);
    DoubleClick(*bar);
    bar->MoveTo(50);
    EXPECT_EQ(FrameOf(kBar).left, kFirstWidth);
    EXPECT_EQ(FirstWidth(), kFirstWidth);
    EXPECT_FALSE(bar->IsSnapped());
}

TEST_F(SizeBarFixture, MoveToPlacesTheBarAndBothPanes)
{
    CSizeBar* bar = BuildBar("");
    bar->MoveTo(120);
    EXPECT_EQ(FrameOf(kBar).left, 120);
    EXPECT_EQ(bar->GetPosition(), 120);
    ExpectPanesFollowTheBar();
}

TEST_F(SizeBarFixture, TheClassicBarDrawsFiveBandsAndAGrip)
{
    Build("CWindow(width: 520, height: 130) {"
          " CVerticalSizeBar(view_id: 3, width: 7, height: 100);"
          " CHorizontalSizeBar(view_id: 4, width: 100, height: 7); }");
    Find(3)->MoveFrameTo({kFirstWidth, 0, kFirstWidth + kBarWidth, kHeight});
    Find(4)->MoveFrameTo({300, 110, 400, 117});
    Paint();
    // Desktop colours: dark shadow 21, hilite 20, light 22, face 15, shadow 16.
    const uint32_t dark = kvtest::SystemColour(21), hilite = kvtest::SystemColour(20);
    const uint32_t light = kvtest::SystemColour(22), face = kvtest::SystemColour(15);
    const uint32_t shadow = kvtest::SystemColour(16);
    // Upright: centre (7 / 2, 100 / 2) = (3, 50); grip columns 2 and 4, rows 45 to 55.
    const int32_t cx = 7 / 2, cy = 100 / 2;
    const uint32_t columns[7] = {dark, hilite, hilite, light, face, face, shadow};
    for (int32_t y : {0, cy - 6, cy - 5, cy, cy + 5, cy + 6, 99}) {
        for (int32_t x = 0; x < 7; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const bool grip = (x == cx - 1 || x == cx + 1) && y >= cy - 5 && y < cy + 6;
            EXPECT_EQ(Pixel(kFirstWidth + x, y), grip ? shadow : columns[x]);
        }
    }
    // Lying: centre (50, 3); grip rows 2 and 4, columns 45 to 55.
    const int32_t lx = 100 / 2, ly = 7 / 2;
    for (int32_t x : {0, lx - 6, lx - 5, lx, lx + 5, lx + 6, 99}) {
        for (int32_t y = 0; y < 7; ++y) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const bool grip = (y == ly - 1 || y == ly + 1) && x >= lx - 5 && x < lx + 6;
            EXPECT_EQ(Pixel(300 + x, 110 + y), grip ? shadow : columns[y]);
        }
    }
}

TEST_F(SizeBarFixture, AnIconReplacesTheBarAndShowsItsRolloverPictureWhilePointedAt)
{
    // The fly-out set this program carries: a 15 x 15 ring, grey 128 normally and
    // (0, 84, 227) rolled over; (7, 1) lies on the ring (6 from the centre, between the
    // radii 5.7 and 6.9 of its drawing).
    Build("CWindow(width: 200, height: 100) {"
          " CVerticalSizeBar(view_id: 3, width: 20, height: 40, icon: 'Flyout.png', icon_offset_x: 2,"
          " icon_offset_y: 3); }");
    Find(3)->MoveFrameTo({50, 10, 70, 50});
    Paint();
    auto* bar = Find<CSizeBar>(3);
    ASSERT_NE(bar, nullptr);
    const int32_t x = 50 + 2 + 7, y = 10 + 3 + 1;
    EXPECT_EQ(Pixel(x, y), 0x808080u);
    // Outside the picture the parent's background shows, not the classic bands.
    EXPECT_EQ(Pixel(50, 10), Pixel(45, 10));
    bar->MouseEntered(Tarvik::CMouseLocation(5, 5, {}, 0));
    Paint();
    EXPECT_EQ(Pixel(x, y), 0x0054E3u);
    bar->MouseExited();
    Paint();
    EXPECT_EQ(Pixel(x, y), 0x808080u);
}

TEST_F(SizeBarFixture, BuildersMeasureUnsetSizes)
{
    Build("CWindow(width: 200, height: 100) {"
          " CVerticalSizeBar(view_id: 5); CHorizontalSizeBar(view_id: 6);"
          " CSizeBar(view_id: 7, orientation: kSizeBar_Horizontal); CSizeBar(view_id: 8); }");
    const struct {
        uint32_t id;
        int32_t width, height, orientation;
    } cases[] = {{5, 7, 11, 0}, {6, 11, 7, 1}, {7, 11, 7, 1}, {8, 7, 11, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto* bar = Find<CSizeBar>(c.id);
        ASSERT_NE(bar, nullptr);
        const Rect r = FrameOf(c.id);
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
        EXPECT_EQ(bar->GetOrientation(), c.orientation);
    }
}

TEST_F(SizeBarFixture, TheSizingCursorsFallBackToTheSystemsOwn)
{
    EXPECT_NO_THROW(Tarvik::GetCursor25021());
    EXPECT_NO_THROW(Tarvik::GetCursor25022());
    CSizeBar* bar = BuildBar("");
    EXPECT_NO_THROW(bar->SetCursor(Tarvik::CMouseLocation(3, 50, {}, 0)));
    EXPECT_EQ(ui::GetCursor(), ui::LoadCursorW(nullptr, ui::kIdcSizeWe));
    Tarvik::GetCursor25022().SetCurrent();
    EXPECT_EQ(ui::GetCursor(), ui::LoadCursorW(nullptr, ui::kIdcSizeNs));
    // A disabled bar shows the arrow.
    bar->Disable();
    bar->SetCursor(Tarvik::CMouseLocation(3, 50, {}, 0));
    EXPECT_EQ(ui::GetCursor(), ui::LoadCursorW(nullptr, ui::kIdcArrow));
}

}  // namespace sizebartest
