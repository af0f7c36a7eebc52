// The window's drop target under the window system's test drag: which views hear of
// a drag entering, moving, leaving and dropping, the effect answered to the drag
// source, and the interfaces the target answers for.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/CService.h"
#include "framework/process/Messages.h"
#include "framework/graphics/CDesktop.h"
#include "framework/views/CWinDragTarget.h"
#include "framework/views/CWindow.h"
#include "platform/ui/DragDrop.h"
#include "platform/ui/Ui.h"
#include "tests/framework/views/ViewTestWindow.h"

namespace droptargettest {

namespace ui = platform::ui;
using Tarvik::CDrop;
using Tarvik::CView;
using Tarvik::CWindow;
using Tarvik::Point;
using Tarvik::Rect;

// Data that only counts its references.
class CountedData : public ui::IDataObject {
public:
    // Refuses every interface and clears the out pointer, as COM requires of a failed query.
    ui::HRESULT QueryInterface(const ui::Guid&, void** out) override
    {
        *out = nullptr;
        return ui::kENoInterface;
    }
    uint32_t AddRef() override { return ++references; }
    // Reaching zero deletes nothing, because the object is a member of the fixture and not on the
    // heap.
    uint32_t Release() override { return --references; }
    // Starts at the fixture's own reference. A count of 1 after a drag therefore shows that every
    // AddRef made during it was matched by a Release.
    uint32_t references = 1;
};

// Points at the running test's log from SetUp to the end of TearDown. Log() writes through it
// unchecked, so panes must not hear of a drag outside that span.
std::vector<std::string>* g_dropLog = nullptr;

// A pane that takes drops when it accepts them, copying; it logs what it hears and
// whether the desktop knew the window under the drag at that moment.
class DropPane : public kvtest::ChildPane {
public:
    DropPane(const Rect& frame, const char* name, bool accepts)
        : ChildPane(frame, 0, 0, 0), name_(name), accepts_(accepts)
    {
    }
    // Null turns the drop away, so a refusing pane never becomes the drop view and its name never
    // appears in the log.
    CView* GetDropTarget(CDrop& /*drop*/) override { return accepts_ ? this : nullptr; }
    bool OnDragEnter(CDrop& /*drop*/) override
    {
        Log("enter");
        return true;
    }
    bool OnDragOver(CDrop& drop) override
    {
        Log("over");
        // The action chosen here becomes the effect that the drag source sees for this step.
        drop.ChooseAction(CDrop::kCopy);
        Tarvik::CDesktop* desktop = Tarvik::CServiceT<Tarvik::CDesktop>::Get(false);
        dragWindowSeen = desktop != nullptr ? desktop->GetDragWindow() : nullptr;
        return true;
    }
    // Asked when the drag moves to a place where no view takes it: true lets the pane be left,
    // false keeps it hearing the drag.
    bool ReleasesDrag(CDrop& /*drop*/) override { return releases; }
    void OnDragLeave(CDrop& /*drop*/) override { Log("leave"); }
    bool OnDrop(CDrop& drop) override
    {
        Log("drop");
        drop.ChooseAction(CDrop::kCopy);
        return true;
    }

    bool releases = true;
    CWindow* dragWindowSeen = nullptr;

private:
    void Log(const char* what) { g_dropLog->push_back(name_ + " " + what); }

    std::string name_;
    bool accepts_;
};

class DropTargetTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_dropLog = &log_;
        window_.reset(new CWindow(nullptr, Tarvik::kWin_Document, 0, Tarvik::CWindowState(), 0, false));
        window_->Start();
        // The content is 200 by 150. Panes a and b sit side by side with a gap between x 90 and
        // 110, and the refusing pane lies below a from y 100, so a point such as (100, 95) is over
        // no pane.
        window_->SetContentRect({100, 100, 300, 250});
        window_->Show();
        a_ = new DropPane({10, 10, 90, 90}, "a", true);
        b_ = new DropPane({110, 10, 190, 90}, "b", true);
        window_->AppendSubview(a_);
        window_->AppendSubview(b_);
        window_->AppendSubview(new DropPane({10, 100, 90, 140}, "refuses", false));
    }
    void TearDown() override
    {
        // The contents go before the window object, and the log pointer is cleared last, so a pane
        // that hears something while it is torn down can still log it. The drop view is static, so
        // it is reset to keep a stale pane from reaching the next test.
        window_->DestroyContents();
        window_.reset();
        CView::SetDropView(nullptr);
        g_dropLog = nullptr;
    }

    // Turns a point of the window's client area into the screen point that a drag step takes, with
    // the left button held.
    ui::test::DragStep At(Point local) const
    {
        EXPECT_TRUE(ui::ClientToScreen(window_->GetHandle(), local));
        return {local, ui::kMkLButton};
    }
    Tarvik::CDesktop* Desktop() const { return Tarvik::CServiceT<Tarvik::CDesktop>::Get(true); }

    std::vector<std::string> log_;
    std::unique_ptr<CWindow> window_;
    DropPane* a_ = nullptr;
    DropPane* b_ = nullptr;
    CountedData data_;
};

TEST_F(DropTargetTest, ViewsHearEnterOverAndLeaveAsTheDragCrossesThem)
{
    const uint32_t allowed = ui::kDropEffectCopy | ui::kDropEffectMove;
    // In a, still in a, over b, then over a view that refuses drops, where the drag ends.
    const auto result = ui::test::Drag(&data_, allowed, {At({20, 20}), At({30, 30}), At({120, 20}), At({20, 120})},
                                       ui::test::DragEnd::kDrop);
    // Entering a pane logs enter and over in the same step, and a pane is left before the next is
    // entered. The fourth step has no new target, so it adds only b's leave.
    const std::vector<std::string> expected = {"a enter", "a over", "a over", "a leave",
                                               "b enter", "b over", "b leave"};
    EXPECT_EQ(log_, expected);
    const std::vector<uint32_t> effects = {ui::kDropEffectCopy, ui::kDropEffectCopy, ui::kDropEffectCopy,
                                           ui::kDropEffectNone};
    EXPECT_EQ(result.stepEffects, effects);
    // The last effect was none, so nothing was dropped.
    EXPECT_EQ(result.effect, ui::kDropEffectNone);
    // The desktop knows the dragged-over window only during the drag: a saw it in OnDragOver, and
    // it is gone once the drag ends.
    EXPECT_EQ(a_->dragWindowSeen, window_.get());
    EXPECT_EQ(Desktop()->GetDragWindow(), nullptr);
    EXPECT_EQ(CView::GetDropView(), nullptr);
    EXPECT_EQ(data_.references, 1u);
}

TEST_F(DropTargetTest, ADropGoesToTheViewUnderThePointAndEndsTheDrag)
{
    const auto result = ui::test::Drag(&data_, ui::kDropEffectCopy | ui::kDropEffectLink, {At({20, 20}), At({150, 50})},
                                       ui::test::DragEnd::kDrop);
    // The drop takes the place of a leave: b hears drop and nothing after it.
    const std::vector<std::string> expected = {"a enter", "a over", "a leave", "b enter", "b over", "b drop"};
    EXPECT_EQ(log_, expected);
    EXPECT_EQ(result.result, ui::kDragDropDrop);
    EXPECT_EQ(result.effect, ui::kDropEffectCopy);
    EXPECT_EQ(CView::GetDropView(), nullptr);
    EXPECT_EQ(Desktop()->GetDragWindow(), nullptr);
    EXPECT_EQ(data_.references, 1u);
}

TEST_F(DropTargetTest, ACancelledDragTellsTheLastViewItLeft)
{
    // The source allows only a move while a chooses a copy, so this test looks at what a hears and
    // how the drag ends, not at the effect.
    const auto result = ui::test::Drag(&data_, ui::kDropEffectMove, {At({20, 20})}, ui::test::DragEnd::kCancel);
    const std::vector<std::string> expected = {"a enter", "a over", "a leave"};
    EXPECT_EQ(log_, expected);
    EXPECT_EQ(result.result, ui::kDragDropCancel);
    EXPECT_EQ(CView::GetDropView(), nullptr);
    EXPECT_EQ(data_.references, 1u);
}

TEST_F(DropTargetTest, AViewThatKeepsTheDragHearsItOverNoView)
{
    // When a keeps the drag, the second and third points each bring it another over and the effect
    // stays copy. When it releases, it is left at the second point and the third adds nothing.
    const struct {
        bool releases;
        std::vector<std::string> expected;
        uint32_t lastEffect;
    } cases[] = {
        {false, {"a enter", "a over", "a over", "a over"}, ui::kDropEffectCopy},
        {true, {"a enter", "a over", "a leave"}, ui::kDropEffectNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.releases ? "releases" : "keeps");
        // Both cases share one window and one log, so the log is emptied before each drag.
        log_.clear();
        a_->releases = c.releases;
        // From a to a bare spot of the window, then to a view that refuses drops.
        const auto result = ui::test::Drag(&data_, ui::kDropEffectCopy, {At({20, 20}), At({100, 95}), At({20, 120})},
                                           ui::test::DragEnd::kCancel);
        std::vector<std::string> expected = c.expected;
        if (!c.releases)
            expected.push_back("a leave");  // the cancel
        EXPECT_EQ(log_, expected);
        EXPECT_EQ(result.stepEffects.back(), c.lastEffect);
    }
}

TEST_F(DropTargetTest, OnlyTheUnknownAndDropTargetInterfacesAreAnswered)
{
    ui::IDropTarget* target = ui::test::DropTargetOf(window_->GetHandle());
    ASSERT_NE(target, nullptr);
    // The cast gives access to the window and the reference count, which the checks below need.
    auto* ours = static_cast<Tarvik::CWinDragTarget*>(target);
    EXPECT_EQ(ours->GetWindow(), window_.get());
    const struct {
        const ui::Guid* iid;
        ui::HRESULT expected;
    } cases[] = {
        {&ui::kIidIUnknown, ui::kSOk},
        {&ui::kIidIDropTarget, ui::kSOk},
        {&ui::kIidIDataObject, ui::kENoInterface},
        {&ui::kIidIDropTargetHelper, ui::kENoInterface},
    };
    for (const auto& c : cases) {
        const uint32_t before = ours->GetReferenceCount();
        // Starts as a non-null pointer, so that a refused query is seen to clear it.
        void* out = &data_;
        EXPECT_EQ(target->QueryInterface(*c.iid, &out), c.expected);
        if (c.expected == ui::kSOk) {
            EXPECT_EQ(out, static_cast<void*>(target));
            EXPECT_EQ(ours->GetReferenceCount(), before + 1);
            // Release returns the count that remains, so giving back the query's reference brings
            // it to where it began.
            EXPECT_EQ(target->Release(), before);
        } else {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(ours->GetReferenceCount(), before);
        }
    }
}

TEST_F(DropTargetTest, DestroyingTheWindowRevokesItsTarget)
{
    // The handle is taken first, since it is needed to look up the target after the window's
    // contents are destroyed. TearDown then calls DestroyContents a second time.
    const ui::HWND native = window_->GetHandle();
    ASSERT_NE(ui::test::DropTargetOf(native), nullptr);
    window_->DestroyContents();
    EXPECT_EQ(ui::test::DropTargetOf(native), nullptr);
}

}  // namespace droptargettest
