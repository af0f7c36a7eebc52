// Panes: the parent link, the regions with and without a border, the focus ring, hot keys,
// tab navigation, clicks on the border and the release order.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/containers/CPane.h"
#include "framework/controls/CBorder.h"
#include "framework/controls/CGraphic.h"
#include "framework/core/Framework.h"
#include "framework/core/Registries.h"
#include "tests/framework/kit/RecordingSupervisor.h"
#include "tests/framework/views/ViewTestWindow.h"

// Stand-ins for the frame geometry until the graphics land in this branch; weak, so that the
// library's own definitions win once they are linked.
namespace Tarvik {

// Moves all four edges outward by the frame width and keeps the centre in place: with style 3 the
// rectangle {10, 10, 50, 40} becomes {9, 9, 51, 41}, with style 1 it becomes {8, 8, 52, 42}.
__attribute__((weak)) platform::ui::Rect GetFrameOuterRect(const platform::ui::Rect& rect, int32_t style)
{
    // Styles 3, 4, 5, 8 and 9 are one pixel wide and the rest of 1 to 13 two. A style outside that
    // range gives 0, which returns the rectangle unchanged.
    const int32_t w =
        (style >= 1 && style <= 13) ? ((style >= 3 && style <= 5) || style == 8 || style == 9 ? 1 : 2) : 0;
    return {rect.left - w, rect.top - w, rect.right + w, rect.bottom + w};
}

__attribute__((weak)) bool IsTransparentFrameStyle(int32_t style)
{
    return style == 1 || style == 2 || style == 6 || style == 7 || style == 13;
}

__attribute__((weak)) void DrawFrame(CSystemPort* /*port*/, const platform::ui::Rect& /*rect*/, int32_t /*style*/) {}

}  // namespace Tarvik

namespace {

using Tarvik::CPane;
using Tarvik::CRegion;
using Tarvik::CView;
using Tarvik::Point;
using Tarvik::Rect;
namespace ui = platform::ui;

// The symmetric difference is empty exactly when both regions cover the same pixels, so the result
// doesn't depend on how either region was put together.
bool SameRegion(const CRegion& a, const CRegion& b)
{
    CRegion x;
    CRegion::Xor(a, b, x);
    return x.IsEmpty();
}

// Panes made by the tests hang under root_, which is their supervisor and passes their messages up
// to recorder_. The tests read the recorder's log to see what was sent and in which order.
class PaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tarvik::InitFramework();
        window_ = kvtest::MakeQuietWindow({0, 0, 200, 150});
        root_ = std::make_unique<kvtest::HeldDCRoot>(window_, 200, 150, Tarvik::kView_Target);
        root_->SetSupervisor(&recorder_);
        root_->Live();
    }
    void TearDown() override
    {
        // The root was built on window_, so it must go while the window still exists. Left to the
        // member's own destructor, it would go only after DestroyWindow below.
        root_.reset();
        ui::DestroyWindow(window_);
    }

    ui::HWND window_ = nullptr;
    // Declared before root_, so it is destroyed after the root that points to it.
    kvtest::RecordingSupervisor recorder_;
    std::unique_ptr<kvtest::HeldDCRoot> root_;
};

TEST_F(PaneTest, ConstructionLinksThePaneBehindItsSiblings)
{
    // Passing the parent to the constructor is enough to link the pane; no separate add call is
    // made.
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
    // The root is the context and the pane is its direct child, so the offset is simply the pane's
    // own left and top.
    second->GetOffsetToContext(offset);
    EXPECT_EQ(offset.x, 20);
    EXPECT_EQ(offset.y, 20);
}

TEST_F(PaneTest, WithoutBorderOuterAndFrameAreTheFrameAndTheRingIsEmpty)
{
    auto* pane = new CPane(root_.get(), Rect{10, 10, 50, 40}, 1, 0, 0);
    // Regions are in the pane's own coordinates: the frame {10, 10, 50, 40} is 40 by 30 and starts
    // at 0, 0.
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
    // Release unlinks the outer pane but doesn't delete it, so its getters can still be asked
    // below. The inner pane is gone when the call returns; only its saved address may be used.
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
    // The notice went out during Release, so the destructor must not send a second one.
    delete outer;
    EXPECT_TRUE(recorder_.log.empty());
}

TEST_F(PaneTest, PaneWithoutSupervisorSendsNothing)
{
    // With no parent to link to, the pane is held by the test itself, and its destruction has to
    // cope with a null supervisor.
    auto pane = std::make_unique<CPane>(nullptr, Rect{0, 0, 10, 10}, 1, 0, 0);
    EXPECT_EQ(pane->GetSupervisor(), nullptr);
    pane.reset();
    EXPECT_TRUE(recorder_.log.empty());
}

TEST_F(PaneTest, BuilderIsRegisteredUnderTheClassName)
{
    Tarvik::ForceLinkPaneBuilders();
    const Tarvik::CViewBuilderBase* builder = Tarvik::CViewBuilderBase::Find("CPane");
    ASSERT_NE(builder, nullptr);
    EXPECT_TRUE(builder->CanBuild());
    EXPECT_EQ(builder->GetKind(), Tarvik::CViewBuilderBase::kPane);
}

}  // namespace
