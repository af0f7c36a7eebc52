// Panes: the parent link, the regions with and without a border, the focus ring, hot keys,
// tab navigation, clicks on the border and the release order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/containers/CListBox.h"
#include "framework/containers/CScroller.h"
#include "framework/containers/CZoomPane.h"
#include "framework/containers/PaneBuilders.h"
#include "framework/controls/CEditNumber.h"
#include "framework/controls/CIconButtonDropDown.h"
#include "framework/controls/CPushButton.h"
#include "framework/controls/CSizeBar.h"
#include "framework/controls/CSwitchPopup.h"
#include "framework/panes/CPane.h"
#include "framework/panes/CBorder.h"
#include "framework/panes/CGraphic.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CTip.h"
#include "framework/views/CTracker.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "platform/gdi/Gdi.h"
#include "tests/framework/kit/RecordingSupervisor.h"
#include "tests/framework/views/ViewTestWindow.h"
#include "tests/platform/ui/PumpMessages.h"

namespace {

using Tarvik::CFrameBorder;
using Tarvik::CPane;
using Tarvik::CRegion;
using Tarvik::CView;
using Tarvik::CWindow;
using Tarvik::Point;
using Tarvik::Rect;
namespace ui = platform::ui;
namespace gdi = platform::gdi;

// Panes that can take the target: a bullseye messenger is live.
constexpr uint32_t kTargetable = Tarvik::kView_Bullseye;
constexpr uint32_t kTabStop = Tarvik::kView_TabStop;

// A border that keeps the outer shape of the frame and takes an inset band of it from the
// content, as its ring or (ringless) as a margin it does not draw.
class InsetBorder : public Tarvik::CBorder {
public:
    explicit InsetBorder(int32_t inset, bool ringless = false) : inset_(inset), ringless_(ringless) {}
    void GetOuterRegion(CRegion& out, const Rect& frame) override { out.SetToRect(frame); }
    void GetInnerRegion(CRegion& out, const Rect& frame) override
    {
        out.SetToRect({frame.left + inset_, frame.top + inset_, frame.right - inset_, frame.bottom - inset_});
    }
    void GetBorderRegion(CRegion& out, const Rect& frame) override
    {
        CRegion inner;
        GetInnerRegion(inner, frame);
        CRegion::Subtract(CRegion(frame), inner, out);
        if (ringless_)
            out.MakeEmpty();
    }
    void Draw(const CRegion& /*region*/, const Rect& /*frame*/) override {}

private:
    int32_t inset_;
    bool ringless_;
};

// A pane that notes the clicks that reach its border and whether it was the target then.
class BorderClickPane : public CPane {
public:
    using CPane::CPane;
    ~BorderClickPane() override { Release(); }
    void BorderMouseDown(const Tarvik::CMouseEvent& /*event*/) override
    {
        ++borderDowns;
        targetAtBorderDown = IsTarget();
    }
    void MouseDownPrimary(const Tarvik::CMouseEvent& /*event*/) override { ++frameDowns; }
    bool CanResignTarget(bool /*force*/) override { return letsGo; }

    int borderDowns = 0;
    int frameDowns = 0;
    bool targetAtBorderDown = false;
    bool letsGo = true;
};

Tarvik::CMouseEvent PrimaryDownAt(int32_t x, int32_t y)
{
    static const uint32_t primary = Tarvik::RegisteredNameID("Tarvik/MouseButton/Primary");
    static const uint32_t down = Tarvik::RegisteredNameID("Tarvik/Message/MouseDown");
    return Tarvik::CMouseEvent({x, y}, Tarvik::CModifierKeys{}, 0, primary, down);
}

// The ring of a frame border of uniform width around a rectangle, in the same coordinates.
CRegion RingAround(const Rect& r, int32_t width)
{
    CRegion ring;
    CRegion::Subtract(CRegion(Rect{r.left - width, r.top - width, r.right + width, r.bottom + width}), CRegion(r),
                      ring);
    return ring;
}

bool SameRegion(const CRegion& a, const CRegion& b)
{
    CRegion x;
    CRegion::Xor(a, b, x);
    return x.IsEmpty();
}

// A root view that notes what it is asked to draw of itself, in its own coordinates.
class DrawnRoot : public kvtest::HeldDCRoot {
public:
    using HeldDCRoot::HeldDCRoot;
    void Draw(const CRegion& region) override
    {
        CRegion::Union(drawn, region, drawn);
        HeldDCRoot::Draw(region);
    }
    CRegion drawn;
};

// A tracker that notes the pane areas it is asked to draw and then draws them as the pane would.
class NotingTracker : public Tarvik::CTracker {
public:
    explicit NotingTracker(CView* view) : CTracker(view, 0) {}
    void DrawPaneOuter(const CRegion& region) override
    {
        ++outerDraws;
        CTracker::DrawPaneOuter(region);
    }
    int outerDraws = 0;
};

class PaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tarvik::InitFramework();
        window_ = kvtest::MakeQuietWindow({0, 0, 200, 150});
        root_ = std::make_unique<DrawnRoot>(window_, 200, 150, Tarvik::kView_Target);
        root_->SetSupervisor(&recorder_);
        root_->Live();
    }
    void TearDown() override
    {
        root_.reset();
        // Cleanup: a status here changes nothing the test checks.
        (void)ui::DestroyWindow(window_);
    }

    ui::HWND window_ = nullptr;
    kvtest::RecordingSupervisor recorder_;
    std::unique_ptr<DrawnRoot> root_;
};

TEST_F(PaneTest, ConstructionLinksThePaneBehindItsSiblings)
{
    auto* first = new CPane(root_.get(), Rect{10, 10, 50, 40}, 7, 0, 0);
    auto* second = new CPane(root_.get(), Rect{20, 20, 60, 60}, 8, 0, 0);
    ASSERT_EQ(root_->CountSubviews(), 2u);
    EXPECT_EQ(root_->GetSubview(0), first);
    EXPECT_EQ(root_->GetSubview(1), second);
    EXPECT_EQ(second->GetIndexInParent(), 1);
    EXPECT_EQ(first->GetParent(), root_.get());
    EXPECT_EQ(first->GetSupervisor(), root_.get());
    EXPECT_EQ(first->GetContext(), root_.get());
    EXPECT_TRUE(first->IsShown());
    EXPECT_TRUE(first->IsEnabled());
    EXPECT_TRUE(first->IsActive());
    Point offset;
    second->GetOffsetToContext(offset);
    EXPECT_EQ(offset.x, 20);
    EXPECT_EQ(offset.y, 20);
}

TEST_F(PaneTest, WithoutBorderOuterAndFrameAreTheFrameAndTheRingIsEmpty)
{
    auto* pane = new CPane(root_.get(), Rect{10, 10, 50, 40}, 1, 0, 0);
    const CRegion frame(Rect{0, 0, 40, 30});
    CRegion outer;
    CRegion inner;
    CRegion ring;
    pane->GetOuterRegion(outer);
    pane->GetFrameRegion(inner);
    pane->GetBorderRegion(ring);
    EXPECT_TRUE(SameRegion(outer, frame));
    EXPECT_TRUE(SameRegion(inner, frame));
    EXPECT_TRUE(ring.IsEmpty());
}

TEST_F(PaneTest, ReleaseTellsTheSupervisorsFirstAndLeavesNothingLinked)
{
    auto* outer = new CPane(root_.get(), Rect{10, 10, 90, 90}, 1, 0, 0);
    auto* inner = new CPane(outer, Rect{5, 5, 20, 20}, 2, 0, 0);
    outer->SetBorder(new Tarvik::CFrameBorder(Tarvik::kFramePlacard), false);
    // Taken before the inner pane goes: the messenger is a virtual base.
    const Tarvik::CMessenger* outerMessenger = outer;
    const Tarvik::CMessenger* innerMessenger = inner;
    recorder_.Clear();
    outer->Release();
    static const uint32_t dispose = Tarvik::RegisteredNameID("Tarvik/Message/DisposePane");
    ASSERT_EQ(recorder_.log.size(), 2u);
    // The outer pane's notice comes before the inner pane's, which goes while it is deleted.
    EXPECT_EQ(recorder_.log[0].id, dispose);
    EXPECT_EQ(recorder_.log[0].sender, outerMessenger);
    EXPECT_EQ(recorder_.log[1].id, dispose);
    EXPECT_EQ(recorder_.log[1].sender, innerMessenger);
    EXPECT_EQ(outer->GetParent(), nullptr);
    EXPECT_EQ(outer->GetSupervisor(), nullptr);
    EXPECT_EQ(outer->GetBorder(), nullptr);
    EXPECT_EQ(outer->CountSubviews(), 0u);
    EXPECT_EQ(root_->CountSubviews(), 0u);
    recorder_.Clear();
    delete outer;
    EXPECT_TRUE(recorder_.log.empty());
}

TEST_F(PaneTest, PaneWithoutSupervisorSendsNothing)
{
    auto pane = std::make_unique<CPane>(nullptr, Rect{0, 0, 10, 10}, 1, 0, 0);
    EXPECT_EQ(pane->GetSupervisor(), nullptr);
    pane.reset();
    EXPECT_TRUE(recorder_.log.empty());
}

// A pane class two levels down whose destructors each let go first, as every control does.
class ReleasingMiddle : public CPane {
public:
    using CPane::CPane;
    ~ReleasingMiddle() override { Release(); }
};

class ReleasingLeaf : public ReleasingMiddle {
public:
    using ReleasingMiddle::ReleasingMiddle;
    ~ReleasingLeaf() override { Release(); }
};

// A border that counts its deletions.
class CountedBorder : public InsetBorder {
public:
    explicit CountedBorder(int& deletions) : InsetBorder(2), deletions_(deletions) {}
    ~CountedBorder() override { ++deletions_; }

private:
    int& deletions_;
};

// Three destructors call the release; the supervisors hear of the pane once and its parts go
// once, whether the pane is linked below the recorder or has it as its supervisor directly.
TEST_F(PaneTest, ReleaseRunsOncePerPaneThroughEveryDestructor)
{
    static const uint32_t dispose = Tarvik::RegisteredNameID("Tarvik/Message/DisposePane");
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "linked" : "own supervisor");
        auto* leaf = new ReleasingLeaf(linked ? root_.get() : nullptr, Rect{10, 10, 60, 60}, 1, 0, 0);
        if (!linked)
            leaf->SetSupervisor(&recorder_);
        auto* child = new CPane(leaf, Rect{5, 5, 20, 20}, 2, 0, 0);
        int borderDeletions = 0;
        leaf->SetBorder(new CountedBorder(borderDeletions), false);
        leaf->SetHotKey('q');
        const Tarvik::CMessenger* leafMessenger = leaf;
        const Tarvik::CMessenger* childMessenger = child;
        recorder_.Clear();
        delete leaf;
        ASSERT_EQ(recorder_.log.size(), 2u);
        EXPECT_EQ(recorder_.log[0].id, dispose);
        EXPECT_EQ(recorder_.log[0].sender, leafMessenger);
        EXPECT_EQ(recorder_.log[1].id, dispose);
        EXPECT_EQ(recorder_.log[1].sender, childMessenger);
        EXPECT_EQ(borderDeletions, 1);
        EXPECT_EQ(root_->CountSubviews(), 0u);
    }

    // Called ahead of the destructors, the release leaves nothing for them to do.
    auto* leaf = new ReleasingLeaf(root_.get(), Rect{10, 10, 60, 60}, 1, 0, 0);
    new CPane(leaf, Rect{5, 5, 20, 20}, 2, 0, 0);
    int borderDeletions = 0;
    leaf->SetBorder(new CountedBorder(borderDeletions), false);
    leaf->SetHotKey('q');
    recorder_.Clear();
    leaf->Release();
    leaf->Release();
    EXPECT_EQ(recorder_.log.size(), 2u);
    EXPECT_EQ(leaf->GetParent(), nullptr);
    EXPECT_EQ(leaf->GetSupervisor(), nullptr);
    EXPECT_EQ(leaf->GetBorder(), nullptr);
    EXPECT_EQ(leaf->GetHotKey(), 0u);
    EXPECT_EQ(leaf->CountSubviews(), 0u);
    EXPECT_EQ(root_->CountSubviews(), 0u);
    EXPECT_EQ(borderDeletions, 1);
    recorder_.Clear();
    delete leaf;
    EXPECT_TRUE(recorder_.log.empty());
    EXPECT_EQ(borderDeletions, 1);
}

TEST_F(PaneTest, BuilderIsRegisteredUnderTheClassName)
{
    Tarvik::ForceLinkPaneBuilders();
    const Tarvik::CViewBuilderBase* builder = Tarvik::CViewBuilderBase::Find("CPane");
    ASSERT_NE(builder, nullptr);
    EXPECT_TRUE(builder->CanBuild());
    EXPECT_EQ(builder->GetKind(), Tarvik::CViewBuilderBase::kPane);
}

// Every class name a layout text may use, with its kind: once the builders are installed each
// finds its own layer's builder, none a stand-in.
TEST_F(PaneTest, EveryLayoutClassNameFindsItsOwnBuilder)
{
    using Kind = Tarvik::CViewBuilderBase::Kind;
    constexpr Kind kView = Tarvik::CViewBuilderBase::kView;
    constexpr Kind kWindow = Tarvik::CViewBuilderBase::kWindow;
    struct Named {
        const char* name;
        Kind kind;
    };
    std::vector<Named> names = {
        {"CView", kView},       {"CContext", kView},         {"CWindow", kWindow}, {"CPopup", kWindow},
        {"CMDIFrame", kWindow}, {"CAlert", kWindow},         {"CDialog", kWindow}, {"CToolbar", kWindow},
        {"CFloater", kWindow},  {"CDocumentWindow", kWindow}};
    for (const char* pane : {"CMDIPane",
                             "CPane",
                             "CToolButton",
                             "CToolGrid",
                             "CZoomProgressCombo",
                             "CZoomPanel",
                             "CVerticalSizeBar",
                             "CTabPane",
                             "CTabEnclosurePane",
                             "CTabbedPane",
                             "CTabbedFrame",
                             "CSystemProgress",
                             "CSystemControl",
                             "CSystemButton",
                             "CSwitchPopup",
                             "CSwitchPane",
                             "CStaticText",
                             "CStaticImage",
                             "CSizeBox",
                             "CSizeBar",
                             "CScrollBar",
                             "CRadioPopup",
                             "CRadioButton",
                             "CPushButton",
                             "CProgressBar",
                             "CPopupSlider",
                             "CMenuPopup",
                             "CMenuBarPane",
                             "CListBox",
                             "CIconButton",
                             "CIconButtonDropDown",
                             "CHorizontalSizeBar",
                             "CGroupPane",
                             "CFramePane",
                             "CFrameInsert",
                             "CFlyoutPopup",
                             "CEditString",
                             "CEditSlider",
                             "CEditPopupSlider",
                             "CEditNumber",
                             "CCustomSlider",
                             "CCustomScrollbar",
                             "CCustomButton",
                             "CComboBox",
                             "CCheckButton",
                             "CCasePane",
                             "CButton",
                             "CAngleSlider",
                             "CKovraSlider",
                             "CZoomPane",
                             "CListSheet",
                             "CCellSheet",
                             "CSheet",
                             "CGridPane",
                             "CScalePane",
                             "CScrollPane",
                             "CScroller",
                             "CSystemPane"})
        names.push_back({pane, Tarvik::CViewBuilderBase::kPane});
    ASSERT_EQ(names.size(), 68u);
    Tarvik::ForceLinkPaneBuilders();
    for (const Named& named : names) {
        const Tarvik::CViewBuilderBase* builder = Tarvik::CViewBuilderBase::Find(named.name);
        ASSERT_NE(builder, nullptr) << named.name;
        EXPECT_TRUE(builder->CanBuild()) << named.name;
        EXPECT_EQ(builder->GetKind(), named.kind) << named.name;
        EXPECT_STREQ(builder->GetClassName(), named.name);
        const bool isPane = dynamic_cast<const Tarvik::CPaneBuilderBase*>(builder) != nullptr;
        EXPECT_EQ(isPane, named.kind == Tarvik::CViewBuilderBase::kPane) << named.name;
    }
}

// The pane builders mirror the class tree, so a class inherits the steps of its base's builder.
TEST_F(PaneTest, PaneBuildersDeriveFromTheirBaseClassBuilders)
{
    Tarvik::ForceLinkPaneBuilders();
    auto find = [](const char* name) { return Tarvik::CViewBuilderBase::Find(name); };
    EXPECT_NE(dynamic_cast<Tarvik::CPaneBuilder<Tarvik::CButton>*>(find("CIconButtonDropDown")), nullptr);
    EXPECT_NE(dynamic_cast<Tarvik::CPaneBuilder<Tarvik::CRadioPopup>*>(find("CSwitchPopup")), nullptr);
    EXPECT_NE(dynamic_cast<Tarvik::CPaneBuilder<Tarvik::CEditString>*>(find("CEditNumber")), nullptr);
    EXPECT_NE(dynamic_cast<Tarvik::CPaneBuilder<Tarvik::CFramePane>*>(find("CScroller")), nullptr);
    EXPECT_NE(dynamic_cast<Tarvik::CPaneBuilder<Tarvik::CSizeBar>*>(find("CVerticalSizeBar")), nullptr);
    EXPECT_NE(dynamic_cast<Tarvik::CPaneBuilder<Tarvik::CScrollPane>*>(find("CListBox")), nullptr);
    EXPECT_NE(dynamic_cast<Tarvik::CPaneBuilder<Tarvik::CSystemControl>*>(find("CPushButton")), nullptr);
    EXPECT_NE(dynamic_cast<Tarvik::CPaneBuilder<Tarvik::CScrollPane>*>(find("CZoomPane")), nullptr);
    EXPECT_EQ(dynamic_cast<Tarvik::CPaneBuilder<Tarvik::CFramePane>*>(find("CStaticText")), nullptr);
}

// Frame borders grow the frame by the style's insets and leave the content its whole frame;
// styles outside the table have no ring at all.
TEST_F(PaneTest, FrameBorderRegionsFollowTheStyleInsets)
{
    struct Case {
        int32_t style;
        int32_t width;
    };
    const Case cases[] = {{Tarvik::kFrameEmpty, 0},
                          {Tarvik::kFrameTargetRing, 2},
                          {Tarvik::kFrameSolidDark, 1},
                          {14, 0},
                          {99, 0},
                          {-1, 0}};
    const Rect frame{0, 0, 30, 20};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        CFrameBorder border(c.style);
        CRegion outer;
        CRegion inner;
        CRegion ring;
        border.GetOuterRegion(outer, frame);
        border.GetInnerRegion(inner, frame);
        border.GetBorderRegion(ring, frame);
        EXPECT_TRUE(SameRegion(outer, CRegion(Rect{-c.width, -c.width, 30 + c.width, 20 + c.width})));
        EXPECT_TRUE(SameRegion(inner, CRegion(frame)));
        EXPECT_TRUE(SameRegion(ring, RingAround(frame, c.width)));
    }
}

// A point on the ring answers the pane even where a subview fills the whole frame.
TEST_F(PaneTest, PointOnTheRingHitsThePaneNeverASubview)
{
    auto* pane = new CPane(root_.get(), Rect{20, 20, 80, 60}, 1, 0, 0);
    auto* filler = new CPane(pane, Rect{0, 0, 60, 40}, 2, 0, 0);
    pane->SetBorder(new CFrameBorder(Tarvik::kFrameTargetRing), false);
    struct Case {
        Point point;
        CView* expected;
    };
    const Case cases[] = {{{18, 18}, pane},   {{19, 40}, pane},        {{50, 19}, pane},
                          {{81, 61}, pane},   {{80, 30}, pane},        {{20, 20}, filler},
                          {{79, 59}, filler}, {{17, 40}, root_.get()}, {{82, 40}, root_.get()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(root_->HitTest(c.point), c.expected);
    }
}

// The focus ring comes when the pane is both active and on the target chain, and goes when
// either ends; it takes the place of any other border.
TEST_F(PaneTest, TargetRingNeedsTheTargetAndTheActivation)
{
    auto* ringed = new CPane(root_.get(), Rect{10, 10, 50, 40}, 1, kTargetable | Tarvik::kView_TargetRing, 0);
    auto* other = new CPane(root_.get(), Rect{60, 10, 90, 40}, 2, kTargetable, 0);
    auto ringStyle = [&]() {
        auto* frame = dynamic_cast<CFrameBorder*>(ringed->GetBorder());
        return frame != nullptr ? frame->GetFrameStyle() : -1;
    };
    ringed->SetBorder(new InsetBorder(3), false);
    ASSERT_TRUE(ringed->MakeTarget(false));
    EXPECT_EQ(ringStyle(), Tarvik::kFrameTargetRing);
    EXPECT_EQ(ringed->GetBorder()->GetPane(), ringed);

    root_->Deactivate();
    EXPECT_EQ(ringed->GetBorder(), nullptr);
    root_->Activate();
    EXPECT_EQ(ringStyle(), Tarvik::kFrameTargetRing);

    ASSERT_TRUE(other->MakeTarget(false));
    EXPECT_EQ(ringed->GetBorder(), nullptr);
    // Inactive while taking the target: no ring until the activation comes.
    root_->Deactivate();
    ASSERT_TRUE(ringed->MakeTarget(false));
    EXPECT_EQ(ringed->GetBorder(), nullptr);
    root_->Activate();
    EXPECT_EQ(ringStyle(), Tarvik::kFrameTargetRing);
    // Without the ring option the target has no ring.
    ASSERT_TRUE(other->MakeTarget(false));
    EXPECT_EQ(other->GetBorder(), nullptr);
}

TEST_F(PaneTest, HandleHotKeyAnswers)
{
    auto* pane = new CPane(root_.get(), Rect{10, 10, 50, 40}, 1, kTargetable, 0);
    auto* plain = new CPane(root_.get(), Rect{60, 10, 90, 40}, 2, 0, 0);

    EXPECT_TRUE(pane->HandleHotKey());
    EXPECT_TRUE(pane->IsTarget());
    // Already the target: handled, nothing more.
    EXPECT_TRUE(pane->HandleHotKey());
    EXPECT_TRUE(pane->IsTarget());
    // A pane whose messenger cannot take the target still takes the key.
    EXPECT_TRUE(plain->HandleHotKey());
    EXPECT_FALSE(plain->IsTarget());
    EXPECT_TRUE(pane->IsTarget());

    struct Case {
        const char* name;
        void (*off)(CView&);
        void (*on)(CView&);
    };
    const Case cases[] = {
        {"hidden", [](CView& v) { v.Hide(); }, [](CView& v) { v.Show(); }},
        {"disabled", [](CView& v) { v.Disable(); }, [](CView& v) { v.Enable(); }},
        {"inactive", [](CView& v) { v.Deactivate(); }, [](CView& v) { v.Activate(); }},
    };
    auto* second = new CPane(root_.get(), Rect{100, 10, 130, 40}, 3, kTargetable, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.off(*second);
        EXPECT_FALSE(second->HandleHotKey());
        EXPECT_FALSE(second->IsTarget());
        c.on(*second);
    }
    EXPECT_TRUE(second->HandleHotKey());
    EXPECT_TRUE(second->IsTarget());
}

// Forward and back through a tab stop, a nested pane's two stops and a last stop, wrapping
// at the root.
TEST_F(PaneTest, TabOrderRunsThroughNestedPanesAndWrapsAtTheRoot)
{
    auto* first = new CPane(root_.get(), Rect{0, 0, 20, 20}, 1, kTabStop, 0);
    auto* nest = new CPane(root_.get(), Rect{30, 0, 100, 40}, 2, kTargetable, 0);
    auto* inner1 = new CPane(nest, Rect{0, 0, 20, 20}, 3, kTabStop, 0);
    auto* inner2 = new CPane(nest, Rect{30, 0, 50, 20}, 4, kTabStop, 0);
    auto* last = new CPane(root_.get(), Rect{110, 0, 130, 20}, 5, kTabStop, 0);

    const std::vector<CView*> forward = {first, inner1, inner2, last, first};
    for (size_t i = 0; i + 1 < forward.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(forward[i]->FindTabTarget(nullptr, true), forward[i + 1]);
    }
    const std::vector<CView*> backward = {first, last, inner2, inner1, first};
    for (size_t i = 0; i + 1 < backward.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(backward[i]->FindTabTarget(nullptr, false), backward[i + 1]);
    }
    // A nested pane that is a stop itself: backward from its first stop lands on it, forward
    // from it enters it.
    nest->SetTargetOptions(true, true, true);
    EXPECT_EQ(inner1->FindTabTarget(nullptr, false), nest);
    EXPECT_EQ(nest->FindTabTarget(nullptr, true), inner1);
    // A child that is not a subview: the pane itself.
    EXPECT_EQ(nest->FindTabTarget(last, false), nest);
}

// A click on the ring makes the pane the target before its border hears of it; a target
// that will not let go drops the click; a click inside the frame is an ordinary one.
TEST_F(PaneTest, BorderClickTakesTheTargetFirst)
{
    auto* holder = new BorderClickPane(root_.get(), Rect{100, 10, 140, 40}, 2, kTargetable, 0);
    auto* pane = new BorderClickPane(root_.get(), Rect{20, 20, 80, 60}, 1, kTargetable, 0);
    pane->SetBorder(new CFrameBorder(Tarvik::kFrameTargetRing), false);
    ASSERT_TRUE(holder->MakeTarget(false));

    holder->letsGo = false;
    root_->DispatchMouseDown(PrimaryDownAt(19, 40));
    EXPECT_EQ(pane->borderDowns, 0);
    EXPECT_TRUE(holder->IsTarget());

    holder->letsGo = true;
    root_->DispatchMouseDown(PrimaryDownAt(19, 40));
    EXPECT_EQ(pane->borderDowns, 1);
    EXPECT_TRUE(pane->targetAtBorderDown);
    EXPECT_EQ(pane->frameDowns, 0);

    root_->DispatchMouseDown(PrimaryDownAt(50, 40));
    EXPECT_EQ(pane->borderDowns, 1);
    EXPECT_EQ(pane->frameDowns, 1);
}

// A pane that left its parent has no supervisor any more: its release tells nobody.
TEST_F(PaneTest, UnlinkedPaneReleasesSilently)
{
    auto* pane = new CPane(root_.get(), Rect{10, 10, 50, 40}, 1, 0, 0);
    root_->RemoveSubview(pane);
    EXPECT_EQ(pane->GetParent(), nullptr);
    EXPECT_EQ(pane->GetSupervisor(), nullptr);
    EXPECT_FALSE(pane->IsParentShown());
    recorder_.Clear();
    delete pane;
    EXPECT_TRUE(recorder_.log.empty());
}

// A plain pane shows what lies behind it: drawing it now has its ancestors draw the area it
// covers, moved through every offset, and leaves the port as it found it.
TEST_F(PaneTest, DrawingNowPaintsWhatLiesBehind)
{
    auto* outer = new CPane(root_.get(), Rect{20, 20, 80, 70}, 1, 0, 0);
    auto* inner = new CPane(outer, Rect{5, 5, 15, 25}, 2, 0, 0);
    root_->SetOrigin({3, 4});
    root_->SetClip(CRegion(Rect{0, 0, 150, 100}));

    inner->DrawOuterNow(true);
    EXPECT_TRUE(SameRegion(root_->drawn, CRegion(Rect{25, 25, 35, 45})));
    Point origin;
    root_->GetOrigin(origin);
    EXPECT_EQ(origin.x, 3);
    EXPECT_EQ(origin.y, 4);
    CRegion clip;
    root_->GetClip(clip);
    EXPECT_TRUE(SameRegion(clip, CRegion(Rect{0, 0, 150, 100})));

    // Straight from the root, past the parent.
    root_->drawn.MakeEmpty();
    inner->DrawContextBehind(CRegion(Rect{1, 2, 4, 8}));
    EXPECT_TRUE(SameRegion(root_->drawn, CRegion(Rect{26, 27, 29, 33})));

    // Within a region, and only where the pane shows: a sibling in front hides part of it.
    auto* front = new CPane(nullptr, Rect{50, 20, 100, 40}, 3, 0, 0);
    root_->InsertSubview(0, front);
    root_->drawn.MakeEmpty();
    outer->DrawOuterNow(CRegion(Rect{-10, -10, 40, 40}), true);
    CRegion expected;
    CRegion::Subtract(CRegion(Rect{20, 20, 60, 60}), CRegion(Rect{50, 20, 100, 40}), expected);
    EXPECT_TRUE(SameRegion(root_->drawn, expected));

    // Hidden: nothing drawn, nothing marked.
    outer->Hide();
    root_->drawn.MakeEmpty();
    root_->ValidateContextRegion(CRegion(Rect{0, 0, 200, 150}));
    outer->DrawOuterNow(true);
    outer->DrawOuterNow(false);
    EXPECT_TRUE(root_->drawn.IsEmpty());
    CRegion invalid;
    root_->GetInvalidRegion(invalid);
    EXPECT_TRUE(invalid.IsEmpty());
}

// The ring of a transparent style lets the parent paint behind it first; opaque styles do not.
TEST_F(PaneTest, TransparentRingsRepaintTheParentBehind)
{
    struct Case {
        int32_t style;
        bool behind;
    };
    const Case cases[] = {{1, true},  {2, true},  {6, true},   {7, true},  {13, true},
                          {3, false}, {8, false}, {11, false}, {12, false}};
    auto* pane = new CPane(root_.get(), Rect{30, 30, 70, 60}, 1, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        pane->SetBorder(new CFrameBorder(c.style), false);
        root_->drawn.MakeEmpty();
        pane->DrawBorderNow(true);
        const Rect frame{30, 30, 70, 60};
        EXPECT_TRUE(SameRegion(root_->drawn, c.behind ? RingAround(frame, 2) : CRegion()));
    }
    // The outer area draws the content behind the frame, then the ring.
    pane->SetBorder(new CFrameBorder(1), false);
    root_->drawn.MakeEmpty();
    pane->DrawOuterNow(true);
    EXPECT_TRUE(SameRegion(root_->drawn, CRegion(Rect{28, 28, 72, 62})));
}

// While a tracker follows the pane, the pane's outer area is drawn through it.
TEST_F(PaneTest, ActiveTrackerDrawsThePanesOuterArea)
{
    auto* pane = new CPane(root_.get(), Rect{30, 30, 70, 60}, 1, 0, 0);
    NotingTracker tracker(pane);
    Tarvik::GetViewMouseRecords().activeTracker = &tracker;
    pane->DrawOuterNow(true);
    Tarvik::GetViewMouseRecords().activeTracker = nullptr;
    EXPECT_EQ(tracker.outerDraws, 1);
    EXPECT_TRUE(SameRegion(root_->drawn, CRegion(Rect{30, 30, 70, 60})));
}

// The mouse over the ring makes the pane the view under the mouse; inside the frame the move
// goes on to the subviews.
TEST_F(PaneTest, MouseOverTheRingIsOverThePane)
{
    auto* pane = new CPane(root_.get(), Rect{20, 20, 80, 60}, 1, 0, 0);
    auto* filler = new CPane(pane, Rect{0, 0, 60, 40}, 2, 0, 0);
    pane->SetBorder(new CFrameBorder(Tarvik::kFrameTargetRing), false);
    CView::ClearMouseOver();
    root_->DispatchMouseMoved(Tarvik::CMouseLocation(19, 30, Tarvik::CModifierKeys{}, 0));
    EXPECT_EQ(CView::GetMouseOverView(), pane);
    root_->DispatchMouseMoved(Tarvik::CMouseLocation(30, 30, Tarvik::CModifierKeys{}, 0));
    EXPECT_EQ(CView::GetMouseOverView(), filler);
    CView::ClearMouseOver();
}

// A layout names plain panes: the builder reads the view properties and the tips.
TEST_F(PaneTest, LayoutBuildsPlainPanes)
{
    Tarvik::ForceLinkPaneBuilders();
    Tarvik::CViewParams params;
    CWindow window(nullptr, params);
    window.BuildFromText(Tarvik::CString("CWindow(width: 120, height: 90, margin: 10) {\n"
                                         "  CPane(width: 50, height: 30, view_id: 7, view_tip: 'Seven') {\n"
                                         "    CPane(width: 20, height: 10, view_id: 8);\n"
                                         "  }\n"
                                         "}\n"));
    auto* pane = dynamic_cast<CPane*>(window.FindSubview(7, true));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->GetParent(), &window);
    EXPECT_EQ(pane->FrameWidth(), 50);
    EXPECT_EQ(pane->FrameHeight(), 30);
    const Tarvik::CTip* tip = pane->FindTip(Tarvik::CTip::kToolTip, Tarvik::CTip::kToolTip);
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->GetText() == "Seven");
    auto* inner = dynamic_cast<CPane*>(window.FindSubview(8, true));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetParent(), pane);
}

// Panes in a framework window: the hot-key list and the window's update region.
class PaneWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tarvik::InitFramework();
        window_ = std::make_unique<CWindow>(nullptr, Tarvik::kWin_Document, Tarvik::kWin_CanBullseye,
                                            Tarvik::CWindowState(), 0, false);
        window_->Start();
        window_->SetContentRect({200, 200, 400, 350});
        Pump();
    }
    void TearDown() override
    {
        window_.reset();
        Pump();
    }

    static void Pump() { kvtest::PumpMessages(kvtest::Keys::AsPosted); }
    void ValidateAll()
    {
        Pump();
        window_->ValidateContextRegion(CRegion(Rect{-1000, -1000, 1000, 1000}));
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::ValidateRect(window_->GetHandle(), nullptr);
    }
    CRegion Updated()
    {
        CRegion r;
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::GetUpdateRgn(window_->GetHandle(), r.GetHandle(), false);
        return r;
    }
    size_t Listed(const CView* pane) const
    {
        const std::vector<CView*>& panes = window_->GetHotKeyPanes();
        return static_cast<size_t>(std::count(panes.begin(), panes.end(), pane));
    }

    std::unique_ptr<CWindow> window_;
};

TEST_F(PaneWindowTest, HotKeyChangesKeepOneRegistration)
{
    auto* pane = new CPane(window_.get(), Rect{10, 10, 50, 40}, 1, 0, 0);
    struct Step {
        uint32_t key;
        size_t listed;
    };
    const Step steps[] = {{0, 0}, {'a', 1}, {'a', 1}, {'b', 1}, {0, 0}, {0, 0}, {'c', 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        pane->SetHotKey(step.key);
        EXPECT_EQ(pane->GetHotKey(), step.key);
        EXPECT_EQ(pane->HasHotKey(), step.key != 0);
        EXPECT_EQ(Listed(pane), step.listed);
    }
    // Leaving the window takes the pane off the list; the key stays with the pane.
    window_->RemoveSubview(pane);
    EXPECT_EQ(Listed(pane), 0u);
    EXPECT_EQ(pane->GetHotKey(), uint32_t{'c'});
    delete pane;

    // A pane in no window only stores its key, and registers when it enters one.
    auto* loose = new CPane(nullptr, Rect{0, 0, 10, 10}, 2, 0, 0);
    loose->SetHotKey('x');
    EXPECT_EQ(loose->GetHotKey(), uint32_t{'x'});
    window_->AppendSubview(loose);
    EXPECT_EQ(Listed(loose), 1u);
    loose->Release();
    EXPECT_EQ(Listed(loose), 0u);
    EXPECT_EQ(loose->GetHotKey(), 0u);
    delete loose;
}

// The repaint of a border change: both rings and the change of the frame region, only where
// the pane shows.
TEST_F(PaneWindowTest, SetBorderInvalidatesTheChangedAreaOnly)
{
    // In front of the pane, over its left edge.
    new CPane(window_.get(), Rect{0, 0, 50, 150}, 9, 0, 0);
    auto* pane = new CPane(window_.get(), Rect{40, 30, 100, 80}, 1, 0, 0);
    const Rect frame{40, 30, 100, 80};
    CRegion covered(Rect{0, 0, 50, 150});
    auto visible = [&](CRegion r) {
        CRegion::Subtract(r, covered, r);
        return r;
    };
    auto inset = [&](int32_t d) {
        CRegion ring;
        CRegion::Subtract(CRegion(frame),
                          CRegion(Rect{frame.left + d, frame.top + d, frame.right - d, frame.bottom - d}), ring);
        return ring;
    };

    struct Case {
        const char* name;
        Tarvik::CBorder* (*make)();
        CRegion expected;
    };
    CRegion twoInsets;
    CRegion::Union(inset(4), inset(6), twoInsets);
    const Case cases[] = {
        {"none to ring", [] { return static_cast<Tarvik::CBorder*>(new CFrameBorder(12)); },
         visible(RingAround(frame, 2))},
        {"ring to thin ring", [] { return static_cast<Tarvik::CBorder*>(new CFrameBorder(3)); },
         visible(RingAround(frame, 2))},
        // The thin ring goes; the inset ring and the frame it takes from the content come.
        {"thin ring to inset", [] { return static_cast<Tarvik::CBorder*>(new InsetBorder(4)); }, visible([&] {
             CRegion r;
             CRegion::Union(RingAround(frame, 1), inset(4), r);
             return r;
         }())},
        // Both inset rings; the frame regions differ by the band between them, inside both.
        {"inset to wider inset", [] { return static_cast<Tarvik::CBorder*>(new InsetBorder(6)); }, visible(twoInsets)},
        {"inset to none", [] { return static_cast<Tarvik::CBorder*>(nullptr); }, visible(inset(6))},
        // No ring on either side: only the change of the frame region.
        {"none to margin", [] { return static_cast<Tarvik::CBorder*>(new InsetBorder(5, true)); }, visible(inset(5))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValidateAll();
        pane->SetBorder(c.make(), false);
        EXPECT_TRUE(SameRegion(Updated(), c.expected));
    }

    // The same border again: nothing.
    pane->SetBorder(new CFrameBorder(12), false);
    ValidateAll();
    pane->SetBorder(pane->GetBorder(), false);
    EXPECT_TRUE(Updated().IsEmpty());

    // A hidden pane stores the border and repaints nothing.
    pane->Hide();
    ValidateAll();
    pane->SetBorder(new InsetBorder(3), false);
    EXPECT_TRUE(Updated().IsEmpty());
    EXPECT_NE(dynamic_cast<InsetBorder*>(pane->GetBorder()), nullptr);
    EXPECT_EQ(pane->GetBorder()->GetPane(), pane);
}

}  // namespace
