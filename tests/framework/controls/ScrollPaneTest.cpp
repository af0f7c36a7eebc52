// Scrolled panes: the scroll pane's registration, steps, limits, notifications and opaque
// background; the scale pane's units, scaling, fitting and areas; the zoom pane's ladder,
// limits, rectangles, print size, mouse, cursors and drawing in parts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "framework/containers/CScalePane.h"
#include "framework/containers/CScrollPane.h"
#include "framework/containers/CScroller.h"
#include "framework/containers/CZoomPane.h"
#include "framework/controls/CControlValues.h"
#include "framework/controls/CSizeBox.h"
#include "framework/process/CProcess.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/views/CCursor.h"
#include "framework/views/CMouseEvent.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/ScriptedInput.h"
#include "tests/framework/kit/TrackingFixture.h"

namespace {

using kvtest::FrameOf;
using kvtest::InteriorOf;
using Tarvik::CDoublePoint;
using Tarvik::CScalePane;
using Tarvik::CScroller;
using Tarvik::CScrollPane;
using Tarvik::CZoomPane;
using Tarvik::Point;
using Tarvik::Rect;

// Layout text becomes a live window, the tests find panes in it by view_id, drive them by direct
// calls or scripted mouse input, and compare scroll positions, scales, rectangles or pixels with
// numbers worked out by hand. What a pane sends lands in the recorder's log, so a test clears the
// log before the step it measures. Two small pane types with builders of their own join the
// layouts, one to show what a child lets through and one to count a hook. A scroller fixture keeps
// pointers to the scroller and pane of its latest build, and a test that builds twice must look
// its views up again.
class ScrollPaneTest : public kvtest::ControlFixture {
protected:
    // The scroll messages the recorder saw.
    std::vector<kvtest::Recorded> ScrollMessages() const
    {
        std::vector<kvtest::Recorded> out;
        // Value messages and entries without a sender are passed over, since the caller goes on to
        // compare the sender with a pane. Entries are copied, so the result stays usable after the
        // log is cleared.
        for (const kvtest::Recorded& r : recorder.log)
            if (r.kind == kvtest::Recorded::kOther && r.sender != nullptr)
                out.push_back(r);
        return out;
    }
};

// The pane sits two levels below the scroller with a plain pane between them. GetScroller(true)
// climbs past that pane, while GetScroller(false) stops at the direct parent, which is no
// scroller, and gives null.
TEST_F(ScrollPaneTest, FindsItsScrollerOnlyAmongAncestorsWhenAsked)
{
    Build("CWindow(width: 300, height: 200) {"
          "  CScroller(view_id: 1, scroller_attributes: kScroller_NoControls, width: 200, height: 100) {"
          "    CPane(view_id: 2, width: 100, height: 50) { CScrollPane(view_id: 3, width: 50, height: 20); }"
          "  }"
          "}");
    auto* scroller = Find<CScroller>(1);
    auto* deep = Find<CScrollPane>(3);
    ASSERT_NE(scroller, nullptr);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->GetScroller(true), scroller);
    EXPECT_EQ(deep->GetScroller(false), nullptr);
    // It registered, but the scroller looks only among its own children.
    EXPECT_EQ(scroller->GetScrollPaneID(), 3u);
    EXPECT_EQ(scroller->GetScrollPane(), nullptr);
}

TEST_F(ScrollPaneTest, StepsAndLimitsFollowTheFrameAndBounds)
{
    Build("CWindow(width: 600, height: 400) {"
          "  CScrollPane(view_id: 1, width: 100, height: 40);"
          "  CScrollPane(view_id: 2, width: 10, height: 40);"
          "  CScrollPane(view_id: 3, width: 200, height: 100, view_bounds_width: 500, view_bounds_height: 300,"
          "              view_binding: kBind_Scrollable);"
          "}");
    struct Row {
        uint32_t id;
        Point line, page;
    };
    // A line is 16 pixels on both axes and a page is the frame less one line: 100 - 16 = 84 across
    // and 40 - 16 = 24 down. The second pane is narrower than a line and its page is not clamped,
    // so 10 - 16 gives -6.
    for (const Row& row : {Row{1, {16, 16}, {84, 24}}, Row{2, {16, 16}, {-6, 24}}}) {
        Point line, page;
        Find<CScrollPane>(row.id)->GetScrollSteps(line, page);
        EXPECT_EQ(line.x, row.line.x) << row.id;
        EXPECT_EQ(line.y, row.line.y) << row.id;
        EXPECT_EQ(page.x, row.page.x) << row.id;
        EXPECT_EQ(page.y, row.page.y) << row.id;
    }
    Point limits;
    // The limit on each axis is the document less the frame: 500 - 200 = 300 and 300 - 100 = 200.
    Find<CScrollPane>(3)->GetScrollLimits(limits);
    EXPECT_EQ(limits.x, 300);
    EXPECT_EQ(limits.y, 200);
    // Starts away from zero so that a call which left the point untouched would fail the checks.
    Point home{5, 5};
    Find<CScrollPane>(3)->GetHomePosition(home);
    EXPECT_EQ(home.x, 0);
    EXPECT_EQ(home.y, 0);
}

TEST_F(ScrollPaneTest, ANotifiedScrollSendsOneScrollMessageFromThePane)
{
    Build("CWindow(width: 300, height: 200) {"
          "  CScrollPane(view_id: 7, width: 100, height: 50, view_bounds_width: 400, view_bounds_height: 300,"
          "              view_binding: kBind_Scrollable);"
          "}");
    auto* pane = Find<CScrollPane>(7);
    // Drops whatever was recorded up to here, so that only the two scrolls below are counted.
    recorder.log.clear();
    pane->ScrollBy(0, 10, false, false);
    EXPECT_TRUE(ScrollMessages().empty());
    // The third argument decides whether a message goes out. This scroll moves both axes at once
    // and still sends a single message, not one for each axis.
    pane->ScrollBy(20, 10, true, false);
    const auto messages = ScrollMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, 7u);
    EXPECT_EQ(messages[0].sender, static_cast<Tarvik::CMessenger*>(pane));
}

// A parent of one colour, so that what a child lets through shows.
constexpr uint32_t kTint = 0x2040A0;

// The pane both paints the tint and names the same ink as its background, so a child that draws
// nothing of its own shows the tint whether the parent's pixels are left alone or its background
// ink is used.
class TintedPane : public Tarvik::CPane {
public:
    TintedPane(Tarvik::CView* parent, const Tarvik::CViewParams& params)
        : CPane(parent, params), ink_(kvtest::SolidInk(kTint))
    {
    }
    // Hands out a pointer to the pane's own ink, so it is good only as long as the pane lives. The
    // pattern origin is optional and is written only when the caller passes a place for it.
    void GetBackgroundInk(const Tarvik::CInk*& out, Point* patternOrigin) const override
    {
        out = &ink_;
        if (patternOrigin != nullptr)
            *patternOrigin = {0, 0};
    }
    void Draw(const Tarvik::CRegion& region) override
    {
        // Without a port there is nothing to draw on, and the call does nothing.
        if (GetPort() != nullptr)
            GetPort()->FillRegionWith(region, ink_);
    }

private:
    Tarvik::CInk ink_;
};

class TintedPaneBuilder : public Tarvik::CPaneBuilderBase {
public:
    // The name given here is the word that layout text uses to ask for this pane, so the two must
    // match exactly.
    TintedPaneBuilder() : CPaneBuilderBase("ScrollTestTintedPane") {}
    Tarvik::CView* Create(Tarvik::CView* parent, Tarvik::CViewParams& params) override
    {
        return new TintedPane(parent, params);
    }
};
// No test refers to this object by name. Constructing it before the tests run is what makes the
// type known to the layout text.
TintedPaneBuilder g_tintedPaneBuilder;

// With no margins or spacing the row puts the plain pane at x 0 to 40, the scroll pane at 40 to 80
// and leaves 80 to 100 bare. The samples at 20, 60 and 90 fall in one each, and the last proves
// that the parent really painted its tint.
TEST_F(ScrollPaneTest, PaintsWhiteWhereAPlainPaneShowsItsParent)
{
    Build("CWindow(width: 100, height: 40, margin: 0) {"
          "  ScrollTestTintedPane(width: 100, height: 40, placement: place_row, margin: 0, spacing: 0) {"
          "    CPane(view_id: 1, width: 40, height: 40);"
          "    CScrollPane(view_id: 2, width: 40, height: 40);"
          "  }"
          "}");
    Paint();
    EXPECT_EQ(Pixel(20, 20), kTint);
    EXPECT_EQ(Pixel(60, 20), 0xFFFFFFu);
    EXPECT_EQ(Pixel(90, 20), kTint);
}

// ---- scale pane ----

TEST_F(ScrollPaneTest, DocumentUnitsBecomePixelsByResolutionAndScale)
{
    // Pixels are units times scale times local over base resolution. In the first pane the single
    // resolution of 300 serves both sides of the ratio and cancels out, so 200 units at scale 0.5
    // give 100 pixels. In the second the scale is 1 and 72 / 144 halves 200 x 100 to 100 x 50.
    Build("CWindow(width: 400, height: 300) {"
          "  CScalePane(view_id: 1, width: 50, height: 50, view_binding: kBind_XScrollable,"
          "             view_bounds_width: 200, resolution: 300, scale: '0.5');"
          "  CScalePane(view_id: 2, width: 50, height: 50, view_binding: kBind_Scrollable,"
          "             view_bounds_width: 200, view_bounds_height: 100, base_resolution: 144, local_resolution: 72);"
          "}");
    auto* first = Find<CScalePane>(1);
    const Rect a = InteriorOf(*first);
    EXPECT_EQ(a.right - a.left, 100);
    EXPECT_DOUBLE_EQ(first->GetFactor().x, 0.5);
    // The axis that does not scroll keeps the defaults whatever the layout says.
    EXPECT_DOUBLE_EQ(first->GetScaleValues().y, 1.0);
    EXPECT_DOUBLE_EQ(first->GetBaseResolution().y, 72.0);
    EXPECT_DOUBLE_EQ(first->GetLocalResolution().y, 72.0);
    // The layout gives no document height. On the axis that does not scroll the document is as
    // high as the pane itself, 50.
    EXPECT_EQ(first->GetBaseRect().bottom - first->GetBaseRect().top, 50);
    const Rect b = InteriorOf(*Find<CScalePane>(2));
    EXPECT_EQ(b.right - b.left, 100);
    EXPECT_EQ(b.bottom - b.top, 50);
}

// Counts how often the scaling hook runs. The override replaces the inherited hook and does not
// call it. The building of the window may already have run it, so a test compares against a count
// taken beforehand and not against zero.
class CountingScalePane : public CScalePane {
public:
    using CScalePane::CScalePane;
    void OnScalingChanged() override { ++calls; }
    int calls = 0;
};

// Works as the tinted pane's builder does: its global object makes the name known to layout text.
// The constructor inherited from CScalePane takes the parent and parameters that Create receives.
class CountingScalePaneBuilder : public Tarvik::CPaneBuilderBase {
public:
    CountingScalePaneBuilder() : CPaneBuilderBase("ScrollTestCountingScalePane") {}
    Tarvik::CView* Create(Tarvik::CView* parent, Tarvik::CViewParams& params) override
    {
        return new CountingScalePane(parent, params);
    }
};
CountingScalePaneBuilder g_countingScalePaneBuilder;

TEST_F(ScrollPaneTest, SetScalingKeepsTheCentreAndAlwaysCallsTheHook)
{
    Build("CWindow(width: 400, height: 300) {"
          "  ScrollTestCountingScalePane(view_id: 1, width: 100, height: 100, view_binding: kBind_Scrollable,"
          "             view_bounds_width: 400, view_bounds_height: 400);"
          "}");
    auto* pane = Find<CountingScalePane>(1);
    ASSERT_NE(pane, nullptr);
    // The same values move nothing, yet the hook runs.
    const Rect before = InteriorOf(*pane);
    const int callsBefore = pane->calls;
    const CDoublePoint one{1.0, 1.0};
    // A null argument leaves its setting as it is, so only the scale is passed here. The two
    // halves name the point of the frame that keeps its document point, in this case the middle.
    pane->SetScaling(nullptr, &one, nullptr, nullptr, nullptr, 0.5, 0.5, &Tarvik::PassThroughRound);
    EXPECT_EQ(InteriorOf(*pane).right, before.right);
    EXPECT_EQ(pane->calls, callsBefore + 1);
    // Doubling around the frame's centre: the document point at the centre (50, 50) stays.
    const CDoublePoint two{2.0, 2.0};
    pane->SetScaling(nullptr, &two, nullptr, nullptr, nullptr, 0.5, 0.5, &Tarvik::PassThroughRound);
    const Rect after = InteriorOf(*pane);
    // 400 document units at scale 2 are 800 pixels.
    EXPECT_EQ(after.right - after.left, 800);
    const Rect frame = FrameOf(*pane);
    // At scale 1 and unscrolled, the middle of the 100 x 100 frame shows document point (50, 50).
    // At scale 2 that point lies 100 pixels into the document, so the view has to scroll by 50
    // each way to keep it in the middle, and LocalToBase gets back 100 / 2 = 50.
    const Point centre{frame.left + (frame.right - frame.left) / 2, frame.top + (frame.bottom - frame.top) / 2};
    const Point atCentre = pane->LocalToBase(centre, &Tarvik::Floor);
    EXPECT_EQ(atCentre.x, 50);
    EXPECT_EQ(atCentre.y, 50);
    // A scale of zero keeps that axis.
    const CDoublePoint zeroX{0.0, 3.0};
    pane->SetScale(&zeroX);
    EXPECT_DOUBLE_EQ(pane->GetScaleValues().x, 2.0);
    EXPECT_DOUBLE_EQ(pane->GetScaleValues().y, 3.0);
}

TEST(ScalePaneFormulaTest, FitScaleIsTheLargestUniformScaleThatFits)
{
    const CDoublePoint r72{72.0, 72.0};
    // 400 x 100 in 200 x 200 less 10 a side: the width decides, 180 / 400.
    EXPECT_DOUBLE_EQ(Tarvik::ComputeFitScale(Rect{0, 0, 200, 200}, Rect{0, 0, 400, 100}, r72, r72, 10), 0.45);
    // A tall one: the height decides, 180 / 400.
    EXPECT_DOUBLE_EQ(Tarvik::ComputeFitScale(Rect{0, 0, 200, 200}, Rect{0, 0, 100, 400}, r72, r72, 10), 0.45);
    // An empty document has no fit scale.
    EXPECT_FALSE(std::isfinite(Tarvik::ComputeFitScale(Rect{0, 0, 200, 200}, Rect{0, 0, 0, 0}, r72, r72, 0)));
}

TEST_F(ScrollPaneTest, FitInViewAndZoomToFit)
{
    Build("CWindow(width: 400, height: 300) {"
          "  CScalePane(view_id: 1, width: 200, height: 200, view_binding: kBind_Scrollable,"
          "             view_bounds_width: 400, view_bounds_height: 100, fit_in_view: true, fit_in_view_cushion: 10);"
          "  CScalePane(view_id: 2, width: 200, height: 200, view_binding: kBind_Scrollable,"
          "             view_bounds_width: 100, view_bounds_height: 50);"
          "  CScalePane(view_id: 3, width: 200, height: 200, view_binding: kBind_Scrollable);"
          "}");
    // Fitting is asked for by the layout alone, without a call. The numbers are those of the
    // formula test: a frame of 200 less 10 a side, over 400 units, gives 0.45, and the same scale
    // goes to both axes.
    auto* fitted = Find<CScalePane>(1);
    EXPECT_TRUE(fitted->IsFitInView());
    EXPECT_DOUBLE_EQ(fitted->GetScaleValues().x, 0.45);
    EXPECT_DOUBLE_EQ(fitted->GetScaleValues().y, 0.45);
    // SetScale ends fit in view.
    const CDoublePoint half{0.5, 0.5};
    fitted->SetScale(&half);
    EXPECT_FALSE(fitted->IsFitInView());
    EXPECT_DOUBLE_EQ(fitted->GetScaleValues().x, 0.5);

    // A small document shown whole at 100% stays; at 50% it returns to 100%.
    auto* small = Find<CScalePane>(2);
    small->ZoomToFit(true);
    EXPECT_DOUBLE_EQ(small->GetScaleValues().x, 1.0);
    small->SetScale(&half);
    small->ZoomToFit(true);
    EXPECT_DOUBLE_EQ(small->GetScaleValues().x, 1.0);
    // Passing false lifts the ceiling of 100%. The width allows 200 / 100 = 2 and the height 200 /
    // 50 = 4, so the zoom becomes 2.
    small->ZoomToFit(false);
    EXPECT_DOUBLE_EQ(small->GetScaleValues().x, 2.0);

    // An empty document keeps its scale, and nothing turns into NaN.
    auto* empty = Find<CScalePane>(3);
    // With no document bounds there is nothing to divide by, and both calls must leave the scale
    // at 1 instead of storing a value that is not finite.
    empty->ZoomToFit(false);
    empty->FitInView();
    EXPECT_DOUBLE_EQ(empty->GetScaleValues().x, 1.0);
    EXPECT_DOUBLE_EQ(empty->GetScaleValues().y, 1.0);
    EXPECT_FALSE(std::isnan(empty->GetFactor().x));
}

TEST_F(ScrollPaneTest, AnAnchorOutsideTheDocumentIsPulledIn)
{
    Build("CWindow(width: 400, height: 300) {"
          "  CScalePane(view_id: 1, width: 100, height: 100, view_binding: kBind_Scrollable,"
          "             view_bounds_width: 400, view_bounds_height: 400);"
          "}");
    auto* pane = Find<CScalePane>(1);
    const CDoublePoint two{2.0, 2.0};
    const Point outside{1000, -50};
    // The fifth argument names the document point to bring to the middle of the frame. Leaving it
    // null, as in the test of the centre, keeps the point that is already there.
    pane->SetScaling(nullptr, &two, nullptr, nullptr, &outside, 0.5, 0.5, &Tarvik::PassThroughRound);
    // The anchor became (399, 0): in pixels (798, 0), which the frame's centre cannot reach on
    // the left edge, so the view scrolls as far as it goes towards it.
    Point position;
    pane->GetScrollPosition(position);
    Point range;
    pane->GetScrollRange(range);
    // Putting pixel 798 in the middle of a frame 100 wide would need a scroll of 748, but an 800
    // pixel document can scroll only 700. The smaller value is the one expected.
    EXPECT_EQ(position.x, std::min(798 - 50, range.x));
    EXPECT_EQ(position.y, 0);
}

TEST_F(ScrollPaneTest, BaseAreasWidenByOneUnitAndStayInTheDocument)
{
    Build("CWindow(width: 400, height: 300) {"
          "  CScalePane(view_id: 1, width: 100, height: 100, view_binding: kBind_Scrollable,"
          "             view_bounds_width: 100, view_bounds_height: 100, scale: 2);"
          "}");
    auto* pane = Find<CScalePane>(1);
    const Rect local{10, 0, 30, 20};
    Rect base, covered;
    pane->GetBaseAreaOfRect(&local, &base, &covered);
    // Local 10..30 is base 5..15, widened to 4..16; 0..20 is 0..10, widened and clamped to 0..11.
    EXPECT_EQ(base.left, 4);
    EXPECT_EQ(base.right, 16);
    EXPECT_EQ(base.top, 0);
    EXPECT_EQ(base.bottom, 11);
    // The covered rectangle is the widened base area turned back into pixels at scale 2: 4 becomes
    // 8, 16 becomes 32 and 11 becomes 22. It is therefore larger than the 10 to 30 that was asked
    // for.
    EXPECT_EQ(covered.left, 8);
    EXPECT_EQ(covered.right, 32);
    EXPECT_EQ(covered.bottom, 22);
}

// ---- zoom pane ----

std::string ZoomLayout(const std::string& extra)
{
    // The extra properties are pasted in after a comma, so callers pass them without a leading or
    // a trailing one. The frame is 200 x 200 in every layout made here, and the zoom sums in the
    // tests below rest on that.
    return "CWindow(width: 400, height: 300) {"
           "  CZoomPane(view_id: 1, width: 200, height: 200, view_binding: kBind_Scrollable," +
           extra + ");}";
}

TEST_F(ScrollPaneTest, TheLadderStopsAtTheLimits)
{
    Build(ZoomLayout("view_bounds_width: 1000, view_bounds_height: 1000"));
    auto* pane = Find<CZoomPane>(1);
    std::vector<double> in;
    // Eight levels lie above 1, so the ninth call finds no higher one and stays at 16. A document
    // of 1000 units would itself allow 32000 / 1000 = 32, so it is not the document that stops the
    // zoom here.
    for (int i = 0; i < 9; ++i) {
        pane->ZoomIn(nullptr);
        in.push_back(pane->GetZoom());
    }
    EXPECT_EQ(in, (std::vector<double>{2, 3, 4, 6, 8, 10, 12, 16, 16}));
    pane->SetZoom(1.0, nullptr);
    std::vector<double> out;
    // Six levels lie below 1, and the seventh call stays at 0.0625. The comparison is exact, so
    // the levels must be the true quotients such as 2.0 / 3.0 and not rounded decimals.
    for (int i = 0; i < 7; ++i) {
        pane->ZoomOut(nullptr);
        out.push_back(pane->GetZoom());
    }
    EXPECT_EQ(out, (std::vector<double>{2.0 / 3.0, 0.5, 1.0 / 3.0, 0.25, 0.125, 0.0625, 0.0625}));
    // 0.7 is between two levels. Zooming in goes to the next one above, 1, and zooming out to the
    // next one below, 2/3, so neither skips a level nor multiplies the current zoom by a step.
    pane->SetZoom(0.7, nullptr);
    pane->ZoomIn(nullptr);
    EXPECT_EQ(pane->GetZoom(), 1.0);
    pane->SetZoom(0.7, nullptr);
    pane->ZoomOut(nullptr);
    EXPECT_EQ(pane->GetZoom(), 2.0 / 3.0);
    pane->ZoomOut(nullptr);
    EXPECT_EQ(pane->GetZoom(), 0.5);
    // The zoom and the scale agree.
    EXPECT_EQ(pane->GetScaleValues().x, pane->GetZoom());
}

TEST_F(ScrollPaneTest, ConfiguredAndDocumentLimits)
{
    Build(ZoomLayout("view_bounds_width: 100, view_bounds_height: 100, zoom_max: 32, zoom: 20"));
    auto* pane = Find<CZoomPane>(1);
    EXPECT_EQ(pane->GetZoom(), 20.0);
    // A zoom_max of 32 lets the layout and SetZoom reach 20, yet the ladder still ends at 16. From
    // above its end ZoomIn lands on 16 and ZoomOut on 12, just as if the zoom had stood on the
    // last level.
    pane->ZoomIn(nullptr);
    EXPECT_EQ(pane->GetZoom(), 16.0);
    pane->SetZoom(20.0, nullptr);
    pane->ZoomOut(nullptr);
    EXPECT_EQ(pane->GetZoom(), 12.0);

    // The short side stays a pixel: 10 units cannot go below 0.1, whatever "zoom_min" says.
    Build(ZoomLayout("view_bounds_width: 10, view_bounds_height: 1000, zoom_min: '0.001'"));
    auto* thin = Find<CZoomPane>(1);
    // The larger of two lower bounds counts: 0.001 from the layout and 1 / 10 from the short side.
    // For the maximum the smaller counts: the long side allows 32000 / 1000 = 32, so the 16 that
    // holds without a zoom_max decides.
    EXPECT_DOUBLE_EQ(thin->GetEffectiveMinimum(), 0.1);
    thin->SetZoom(0.01, nullptr);
    EXPECT_DOUBLE_EQ(thin->GetZoom(), 0.1);
    // The long side stays within 32000 pixels.
    EXPECT_DOUBLE_EQ(thin->GetEffectiveMaximum(), 16.0);
}

TEST_F(ScrollPaneTest, PrintSizeShowsAnInchAsSeventyTwoPixels)
{
    Build(ZoomLayout("view_bounds_width: 300, view_bounds_height: 300, resolution: 300, zoom: 2"));
    auto* pane = Find<CZoomPane>(1);
    EXPECT_EQ(pane->GetZoom(), 2.0);
    // Turning print size on drops the zoom of 2 back to 1 and puts 72 in place of 300 on the local
    // side of the ratio. The document's 300 units, one inch, then take 72 pixels.
    pane->SetPrintSize(true);
    EXPECT_TRUE(pane->IsPrintSize());
    EXPECT_EQ(pane->GetZoom(), 1.0);
    EXPECT_DOUBLE_EQ(pane->GetFactor().x, 72.0 / 300.0);
    // Leaves print size and returns to one document unit per pixel, so the two modes exclude each
    // other.
    pane->ShowActualPixels();
    EXPECT_FALSE(pane->IsPrintSize());
    EXPECT_DOUBLE_EQ(pane->GetFactor().x, 1.0);
}

TEST_F(ScrollPaneTest, ZoomToRectFillsTheFrameOnTheTighterAxis)
{
    Build(ZoomLayout("view_bounds_width: 1000, view_bounds_height: 1000"));
    auto* pane = Find<CZoomPane>(1);
    // 50 x 25 pixels at zoom 1 into 200 x 200: the width decides, 4 x.
    pane->ZoomToRect(Rect{100, 100, 150, 125}, false);
    EXPECT_DOUBLE_EQ(pane->GetZoom(), 4.0);
    // Back to 1 first, because the rectangle filled the frame at 4 and that zoom would otherwise
    // carry over into the next check. With true passed, the same rectangle no longer raises the
    // zoom.
    pane->SetZoom(1.0, nullptr);
    pane->ZoomToRect(Rect{100, 100, 150, 125}, true);
    EXPECT_DOUBLE_EQ(pane->GetZoom(), 1.0);
    // A rectangle without width would mean dividing by zero. It is ignored and the zoom stays
    // where it was.
    pane->ZoomToRect(Rect{100, 100, 100, 125}, false);
    EXPECT_DOUBLE_EQ(pane->GetZoom(), 1.0);
}

TEST_F(ScrollPaneTest, DrawnInPartsTheDocumentSitsInAnOutlinedSurround)
{
    Build("CWindow(width: 100, height: 100, margin: 0) {"
          "  CZoomPane(view_id: 1, width: 100, height: 100, view_binding: kBind_Scrollable,"
          "            view_options: kView_DrawParts, view_bounds_width: 40, view_bounds_height: 30);"
          "}");
    Paint();
    auto* pane = Find<CZoomPane>(1);
    const Rect interior = InteriorOf(*pane);
    const Rect frame = FrameOf(*pane);
    // The document is centred in the larger frame.
    ASSERT_EQ(interior.right - interior.left, 40);
    Point offset;
    pane->GetOffsetToContext(offset);
    // The pane's rectangles are in its own coordinates while Pixel reads the drawn picture, so the
    // offset between the two is added to each sample.
    auto at = [&](int32_t x, int32_t y) { return Pixel(x + offset.x, y + offset.y); };
    const uint32_t workspace = kvtest::SystemColour(12);
    EXPECT_EQ(at(interior.left + 5, interior.top + 5), 0xFFFFFFu);
    // The outline is one pixel wide and lies outside the document: one pixel left of the edge is
    // black, two pixels left is already surround. Right and bottom are exclusive edges, so the
    // point (right, bottom) is the outline's own corner and not document.
    EXPECT_EQ(at(interior.left - 1, interior.top + 5), 0x000000u);
    EXPECT_EQ(at(interior.right, interior.bottom), 0x000000u);
    EXPECT_EQ(at(interior.left - 2, interior.top + 5), workspace);
    EXPECT_EQ(at(frame.left, frame.top), workspace);
}

TEST_F(ScrollPaneTest, TheCursorTellsWhatAClickWouldDo)
{
    Build("CWindow(width: 400, height: 300) {"
          "  CZoomPane(view_id: 1, left: 0, top: 0, width: 200, height: 200, view_binding: kBind_Scrollable,"
          "            view_bounds_width: 1000, view_bounds_height: 1000);"
          "}");
    auto* pane = Find<CZoomPane>(1);
    using Tarvik::CModifierKeys;
    struct Row {
        uint32_t bits;
        Tarvik::CSystemCursor& cursor;
    };
    // A pair of modifiers has a cursor of its own and not the cursor of one of its keys: space
    // with Ctrl differs from space alone. With no modifier the cross is shown.
    const Row rows[] = {
        {CModifierKeys::kOption | CModifierKeys::kControl, Tarvik::GetCursor25009()},
        {CModifierKeys::kControl | CModifierKeys::kSpace, Tarvik::GetCursor25008()},
        {CModifierKeys::kSpace, Tarvik::GetCursor25005()},
        {0, Tarvik::GetCrossCursor()},
    };
    for (const Row& row : rows) {
        CModifierKeys keys;
        keys.bits = row.bits;
        pane->SetCursor(Tarvik::CMouseLocation(10, 10, keys, 0));
        // Compares the handle the system reports as current, so the cursor must really have been
        // set. The modifier bits are printed to tell which row failed.
        EXPECT_EQ(platform::ui::GetCursor(), row.cursor.GetHandle()) << row.bits;
    }
    // A native push button as the target takes the space bar itself: no hand, no pan.
    Build("CWindow(width: 400, height: 300) {"
          "  CZoomPane(view_id: 1, left: 0, top: 0, width: 200, height: 200, view_binding: kBind_Scrollable,"
          "            view_bounds_width: 1000, view_bounds_height: 1000);"
          "  CPushButton(view_id: 2, left: 250, top: 10, width: 60, height: 20, text: 'Go');"
          "}");
    // The second Build made a new window, so the pane is looked up again before it is used.
    pane = Find<CZoomPane>(1);
    auto* button = Find<Tarvik::CView>(2);
    ASSERT_NE(button, nullptr);
    // What space means depends on who is the target, so the button is made the target and this is
    // confirmed first. If it had failed, the pane would take the space bar and the last check
    // would mislead.
    button->MakeTarget(false);
    ASSERT_EQ(Tarvik::CMessenger::GetTarget(), static_cast<Tarvik::CMessenger*>(button));
    CModifierKeys space;
    space.SetSpaceBar(true);
    pane->SetCursor(Tarvik::CMouseLocation(10, 10, space, 0));
    EXPECT_EQ(platform::ui::GetCursor(), Tarvik::GetCrossCursor().GetHandle());
}

// Ctrl and Alt clicks and drags on a zoom pane, on the test clock.
class ZoomMouseTest : public kvtest::TrackingFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, as Build needs what it prepares.
        TrackingFixture::SetUp();
        Build(ZoomLayout("view_bounds_width: 1000, view_bounds_height: 1000"));
        pane_ = Find<CZoomPane>(1);
    }
    // Presses at a local point with the modifier keys held, drags to the other point, lets go.
    void Drag(Point from, Point to, uint32_t modifierKey)
    {
        // Passing the same point twice makes a plain click, with one move that goes nowhere.
        Press(*pane_, from, {MoveTo(*pane_, to)}, {.keys = {modifierKey}});
    }

    CZoomPane* pane_ = nullptr;
};

TEST_F(ZoomMouseTest, ASmallCtrlDragIsAClickAndALargerOneZoomsToItsRectangle)
{
    // The band holds both points: 4 x 4 pixels counts as a click, one level in.
    Drag(Point{100, 100}, Point{103, 103}, platform::ui::kVkControl);
    EXPECT_DOUBLE_EQ(pane_->GetZoom(), 2.0);
    // Back to 1, where a pixel of the frame is one document unit, so the band's size can be used
    // directly in the sum.
    pane_->SetZoom(1.0, nullptr);
    // 40 x 20 pixels of the frame into 200 x 200: the width decides, 200 / 40.
    Point from{20, 20};
    // The offsets are 39 and 19 because the band includes both end points, which makes it 40 x 20.
    // The height alone would allow 200 / 20 = 10. The result of 5 is not a ladder level: a dragged
    // rectangle is not rounded to one.
    Drag(from, Point{from.x + 39, from.y + 19}, platform::ui::kVkControl);
    EXPECT_DOUBLE_EQ(pane_->GetZoom(), 5.0);
    // Alt clicks zoom out one level around the press.
    pane_->SetZoom(1.0, nullptr);
    Drag(Point{100, 100}, Point{100, 100}, platform::ui::kVkMenu);
    EXPECT_DOUBLE_EQ(pane_->GetZoom(), 2.0 / 3.0);
}

// ---- scroller ----

Rect FrameInParent(const Tarvik::CView* view)
{
    // A view that was not found gives an empty rectangle, so a missing bar fails the comparison
    // instead of crashing the test.
    Rect r{};
    if (view != nullptr)
        view->GetFrameInParent(r);
    return r;
}

// Compares edge by edge, so a failure names the edge that is off, and the text tells which view or
// area it belongs to.
void ExpectRect(const Rect& actual, const Rect& expected, const char* what)
{
    EXPECT_EQ(actual.left, expected.left) << what;
    EXPECT_EQ(actual.top, expected.top) << what;
    EXPECT_EQ(actual.right, expected.right) << what;
    EXPECT_EQ(actual.bottom, expected.bottom) << what;
}

class ScrollerTest : public kvtest::ControlFixture {
protected:
    // Both strings are pasted straight after the last property, so each must be empty or begin
    // with a comma. The pane asks for the scroller's pane area as its frame, so it gets what the
    // bars leave free and follows when they change.
    CScroller& BuildScroller(const std::string& scrollerKeys, const std::string& paneKeys = "")
    {
        Build("CWindow(width: 300, height: 200, margin: 0) {"
              "  CScroller(view_id: 1, left: 0, top: 0, width: 200, height: 100" +
              scrollerKeys +
              ") {"
              "    CScrollPane(view_id: 2, frame_interior: kInterior_ScrollerPane, view_binding: kBind_Scrollable,"
              "                view_bounds_width: 500, view_bounds_height: 400" +
              paneKeys +
              ");"
              "  }"
              "}");
        // Set anew on every build, so the helpers below speak of the latest window. References
        // taken from an earlier build must not be used after this.
        scroller_ = Find<CScroller>(1);
        pane_ = Find<CScrollPane>(2);
        return *scroller_;
    }
    // Controls are looked up by fixed IDs on each call and never stored. A control that the
    // scroller's attributes leave out comes back as null.
    Tarvik::CView* Horizontal() const { return scroller_->FindSubview(CScroller::GetHorizontalBarID(), false); }
    Tarvik::CView* Vertical() const { return scroller_->FindSubview(CScroller::GetVerticalBarID(), false); }
    Tarvik::CView* Box() const { return scroller_->FindSubview(CScroller::GetSizeBoxID(), false); }
    Point Scroll() const
    {
        Point p;
        pane_->GetScrollPosition(p);
        return p;
    }

    CScroller* scroller_ = nullptr;
    CScrollPane* pane_ = nullptr;
};

TEST_F(ScrollerTest, DefaultControlsTakeTheRightAndBottomEdges)
{
    CScroller& scroller = BuildScroller("");
    // The controls are 16 thick in a scroller of 200 x 100. Each bar stops 16 short of the corner,
    // at 184 and 84, and the size box fills the corner between them.
    ExpectRect(FrameInParent(Horizontal()), {0, 84, 184, 100}, "horizontal bar");
    ExpectRect(FrameInParent(Vertical()), {184, 0, 200, 84}, "vertical bar");
    ExpectRect(FrameInParent(Box()), {184, 84, 200, 100}, "size box");
    ASSERT_NE(scroller.GetSizeBox(), nullptr);
    EXPECT_FALSE(scroller.GetSizeBox()->IsFiller());
    Rect area;
    scroller.GetInteriorOfKind(area, CScroller::kInterior_ScrollerPane);
    ExpectRect(area, {0, 0, 184, 84}, "pane area");
    // The bars show the pane: range 500 - 184 and 400 - 84, page the frame.
    ASSERT_EQ(scroller.GetScrollPane(), pane_);
    // The maximum is how far the pane can scroll, not the size of its document: 500 - 184 = 316
    // across and 400 - 84 = 316 down.
    EXPECT_DOUBLE_EQ(scroller.GetHorizontalBar()->GetMaximum(), 500.0 - pane_->FrameWidth());
    EXPECT_DOUBLE_EQ(scroller.GetHorizontalBar()->GetPageSize(), pane_->FrameWidth());
    EXPECT_DOUBLE_EQ(scroller.GetVerticalBar()->GetMaximum(), 400.0 - pane_->FrameHeight());
}

TEST_F(ScrollerTest, AttributesStylesAndGapsShapeTheControls)
{
    BuildScroller(", scroller_attributes: kScroller_XBar");
    // Without a vertical bar there is no corner to keep free, so the bar runs the full 200 pixels
    // and no size box is made.
    ExpectRect(FrameInParent(Horizontal()), {0, 84, 200, 100}, "a lone horizontal bar");
    EXPECT_EQ(Vertical(), nullptr);
    EXPECT_EQ(Box(), nullptr);

    BuildScroller(", scroller_attributes: 3");
    // The corner between two bars is still filled when no size box is asked for, but with one that
    // only serves as a filler.
    ASSERT_NE(scroller_->GetSizeBox(), nullptr);
    EXPECT_TRUE(scroller_->GetSizeBox()->IsFiller());

    BuildScroller(", scroller_gap_left: 40");
    // The gap takes its 40 pixels from the bar's start while the bar's end stays at 184. The area
    // left over can be asked for as an interior of the scroller, so another view can be placed
    // there.
    ExpectRect(FrameInParent(Horizontal()), {40, 84, 184, 100}, "bar after the gap");
    Rect gap;
    scroller_->GetInteriorOfKind(gap, CScroller::kInterior_ScrollerGapLeft);
    ExpectRect(gap, {0, 84, 40, 100}, "the gap");

    BuildScroller(", scrollbar_style: 3");
    // Bars of this style are 11 thick in place of 16, so the corner begins at 189 and 89.
    ExpectRect(FrameInParent(Horizontal()), {0, 89, 189, 100}, "style 3 bar");
    ExpectRect(FrameInParent(Vertical()), {189, 0, 200, 89}, "style 3 bar");
}

TEST_F(ScrollerTest, APaneBelowAPlainPaneIsNotFound)
{
    Build("CWindow(width: 300, height: 200, margin: 0) {"
          "  CScroller(view_id: 1, left: 0, top: 0, width: 200, height: 100) {"
          "    CPane(view_id: 3, frame_interior: kInterior_ScrollerPane) {"
          "      CScrollPane(view_id: 2, view_binding: kBind_Scrollable, width: 100, height: 50,"
          "                  view_bounds_width: 500, view_bounds_height: 400);"
          "    }"
          "  }"
          "}");
    scroller_ = Find<CScroller>(1);
    // The two lookups differ on purpose: the pane climbs through its ancestors, while the scroller
    // looks only at its direct children. With no pane found the bars have nothing to show and keep
    // a maximum of 0.
    EXPECT_NE(Find<CScrollPane>(2)->GetScroller(true), nullptr);
    EXPECT_EQ(scroller_->GetScrollPane(), nullptr);
    EXPECT_DOUBLE_EQ(scroller_->GetHorizontalBar()->GetMaximum(), 0.0);
    EXPECT_DOUBLE_EQ(scroller_->GetVerticalBar()->GetMaximum(), 0.0);
}

TEST_F(ScrollerTest, AutoHidingGivesTheRoomToThePaneAndTheOtherBar)
{
    BuildScroller(", scroller_attributes: 23", "");
    // The content fits across: the horizontal bar hides, pane and vertical bar grow by 16.
    pane_->SetInterior(Rect{0, 0, 150, 400}, false);
    // 150 fits into the 184 across, while 400 does not fit the height, so only the horizontal bar
    // goes. No call is made to the scroller: changing the pane's interior is enough to lay it out
    // again.
    EXPECT_FALSE(Horizontal()->IsVisible());
    EXPECT_EQ(pane_->FrameHeight(), 100);
    ExpectRect(FrameInParent(Vertical()), {184, 0, 200, 100}, "vertical bar over the corner");
    EXPECT_TRUE(Box()->IsVisible());
    // It needs scrolling again: the bar returns and both shrink back.
    pane_->SetInterior(Rect{0, 0, 500, 400}, false);
    EXPECT_TRUE(Horizontal()->IsVisible());
    EXPECT_EQ(pane_->FrameHeight(), 84);
    ExpectRect(FrameInParent(Vertical()), {184, 0, 200, 84}, "vertical bar back");
    // Nothing to scroll either way: both bars and the size box hide.
    pane_->SetInterior(Rect{0, 0, 100, 50}, false);
    EXPECT_FALSE(Horizontal()->IsVisible());
    EXPECT_FALSE(Vertical()->IsVisible());
    EXPECT_FALSE(Box()->IsVisible());
}

TEST_F(ScrollerTest, PagingKeysAndTheWheelScrollThePaneAndTheBars)
{
    CScroller& scroller = BuildScroller("");
    // A page is the frame height less one line, 84 - 16 = 68, and the bar has to show the same
    // number as the pane.
    scroller.PageDown();
    EXPECT_EQ(Scroll().y, pane_->FrameHeight() - 16);
    EXPECT_DOUBLE_EQ(scroller.GetVerticalBar()->GetValue(), pane_->FrameHeight() - 16);
    scroller.ScrollEnd();
    EXPECT_EQ(Scroll().x, 500 - pane_->FrameWidth());
    EXPECT_EQ(Scroll().y, 400 - pane_->FrameHeight());
    scroller.ScrollHome();
    EXPECT_EQ(Scroll().x, 0);
    EXPECT_EQ(Scroll().y, 0);

    // A notch of three lines away from the user scrolls up; towards the user, 48 down.
    Tarvik::CModifierKeys none;
    EXPECT_TRUE(scroller.OnMouseWheel(-3, 2, none));
    EXPECT_EQ(Scroll().y, 48);
    // The second argument picks the axis, 2 for down and 1 for across. The vertical position
    // reached before is not disturbed.
    EXPECT_TRUE(scroller.OnMouseWheel(-3, 1, none));
    EXPECT_EQ(Scroll().x, 48);
    Tarvik::CModifierKeys pages;
    pages.SetPageScroll(true);
    // With page scrolling set, the amount counts pages and not lines. One page of 68 is added to
    // the 48 already scrolled, which gives 116.
    scroller.OnMouseWheel(-1, 2, pages);
    EXPECT_EQ(Scroll().y, 48 + pane_->FrameHeight() - 16);
}

TEST_F(ScrollerTest, BarValuesRoundHalvesAwayFromZero)
{
    CScroller& scroller = BuildScroller("");
    // The message is made by hand with no sender, so the scroller has to tell the axis from the
    // bar's ID. 10.5 becomes 11, where cutting off the fraction or rounding halves to even would
    // give 10.
    Tarvik::CValMsg<Tarvik::CNumber> right(nullptr, CScroller::GetHorizontalBarID(), 2, {10.5}, {0}, {0});
    EXPECT_TRUE(scroller.HandleValue(right));
    EXPECT_EQ(Scroll().x, 11);
    // -10.5 rounds to -11, which lies before the start of the document, so the position is held at
    // 0.
    Tarvik::CValMsg<Tarvik::CNumber> left(nullptr, CScroller::GetVerticalBarID(), 2, {-10.5}, {0}, {0});
    EXPECT_TRUE(scroller.HandleValue(left));
    EXPECT_EQ(Scroll().y, 0);
}

TEST_F(ScrollerTest, OnlyTheRegisteredPanesScrollsMoveTheBars)
{
    CScroller& scroller = BuildScroller("");
    pane_->ScrollBy(30, 0, true, false);
    EXPECT_DOUBLE_EQ(scroller.GetHorizontalBar()->GetValue(), 30.0);
    // The second argument is 2, the registered pane's own ID, but the sender is the window. The
    // scroller declines it, and the bar stays at 30 instead of taking over the 99.
    Tarvik::CScrollMessage foreign(&Window(), 2, {5, 0}, {99, 0}, {300, 0}, {100, 100});
    EXPECT_FALSE(scroller.HandleOther(foreign));
    EXPECT_DOUBLE_EQ(scroller.GetHorizontalBar()->GetValue(), 30.0);
}

TEST_F(ScrollerTest, AMirroredLayoutPutsTheVerticalBarAndTheBoxLeft)
{
    // Mirroring is a setting of the whole process and not of one window. It is turned on before
    // the build so that the scroller is laid out with it.
    RTL_Init(1);
    BuildScroller("");
    ExpectRect(FrameInParent(Vertical()), {0, 0, 16, 84}, "vertical bar");
    ExpectRect(FrameInParent(Box()), {0, 84, 16, 100}, "size box");
    ExpectRect(FrameInParent(Horizontal()), {16, 84, 200, 100}, "horizontal bar");
    Rect area;
    scroller_->GetInteriorOfKind(area, CScroller::kInterior_ScrollerPane);
    ExpectRect(area, {16, 0, 200, 84}, "pane area");
    // "alwaysL2R" keeps the left-to-right layout, and the gap keys their sides.
    BuildScroller(", alwaysL2R: 1, scroller_gap_left: 30");
    ExpectRect(FrameInParent(Vertical()), {184, 0, 200, 84}, "vertical bar, left to right");
    ExpectRect(FrameInParent(Horizontal()), {30, 84, 184, 100}, "horizontal bar after the left gap");
    // Turned off again, or the scrollers of later tests would come out mirrored too. It stays on
    // through the second build above, since only then does alwaysL2R have something to override.
    RTL_Init(0);
}

TEST_F(ScrollerTest, AnUnsizedScrollerMeasuresItsBarsAndGaps)
{
    Build("CWindow(width: 300, height: 300, placement: place_column, margin: 0) {"
          "  CScroller(view_id: 1, scroller_attributes: kScroller_XBar, scroller_gap_left: 10,"
          "            scroller_gap_right: 6);"
          "  CScroller(view_id: 2, scroller_attributes: kScroller_YBar, scrollbar_style: 3);"
          "}");
    // A horizontal bar asks for its shortest useful length and the gaps; it stands T high.
    const Rect first = FrameInParent(Find<CScroller>(1));
    // The bar's own length of 64 is the same that an unsized horizontal bar gets from its builder.
    // With the gaps of 10 and 6 the scroller comes to 80 wide.
    EXPECT_EQ(first.right - first.left, 64 + 10 + 6);
    EXPECT_EQ(first.bottom - first.top, 16);
    const Rect second = FrameInParent(Find<CScroller>(2));
    // For the vertical bar the roles change places: the style's thickness of 11 becomes the width
    // and the shortest length of 64 the height.
    EXPECT_EQ(second.right - second.left, 11);
    EXPECT_EQ(second.bottom - second.top, 64);
}

}  // namespace
