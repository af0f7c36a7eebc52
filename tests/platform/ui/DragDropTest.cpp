// Drag and drop: registrations, and a test drag calling the drop targets under its
// points in the order of the system's drag loop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MessageLog.h"
#include "platform/ui/DragDrop.h"
#include "platform/ui/Ui.h"
#include "tests/platform/ui/PumpMessages.h"

namespace platform::ui {
namespace {

using testing_log::MessageLog;

// One call received by a target. A leave has no arguments, so its other fields stay 0. The
// defaulted comparison covers every field, which lets a test compare a whole drag with one
// expected list.
struct DropCall {
    std::string what;  // "enter A", "over B", ...
    uint32_t keyState = 0;
    int32_t x = 0, y = 0;
    uint32_t effectIn = 0;
    bool operator==(const DropCall&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it to print calls in failure
// messages.
void PrintTo(const DropCall& c, std::ostream* out)
{
    *out << c.what << " keys " << c.keyState << " at " << c.x << "," << c.y << " in " << c.effectIn;
}

// Counts references but never deletes itself, since it is a member of the fixture. A count back at
// 1 after a drag shows that takes and releases balanced.
class FakeData : public IDataObject {
public:
    HRESULT QueryInterface(const Guid& iid, void** out) override
    {
        *out = iid == kIidIUnknown || iid == kIidIDataObject ? this : nullptr;
        // The comma expression takes the reference only when an interface is handed out; a refusal
        // leaves the count alone and the pointer null.
        return *out != nullptr ? (AddRef(), kSOk) : kENoInterface;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    uint32_t refs = 1;
};

// Writes each call into a log shared with the other targets and narrows the offered effects to its
// own answer. It holds a reference to the data from DragEnter until DragLeave or Drop, so a drag
// that ends without either leaves the data's count too high.
class FakeTarget : public IDropTarget {
public:
    FakeTarget(std::string name, uint32_t answer, std::vector<DropCall>& log)
        : name_(std::move(name)), answer_(answer), log_(log)
    {
    }
    HRESULT QueryInterface(const Guid& iid, void** out) override
    {
        *out = iid == kIidIUnknown || iid == kIidIDropTarget ? this : nullptr;
        return *out != nullptr ? (AddRef(), kSOk) : kENoInterface;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    HRESULT DragEnter(IDataObject* data, uint32_t keys, PointL at, uint32_t* effect) override
    {
        // The reference is kept beyond this call, so it must be counted; ReleaseData gives it
        // back.
        data->AddRef();
        held_ = data;
        return Answer("enter", keys, at, effect);
    }
    HRESULT DragOver(uint32_t keys, PointL at, uint32_t* effect) override { return Answer("over", keys, at, effect); }
    HRESULT DragLeave() override
    {
        log_.push_back({"leave " + name_});
        ReleaseData();
        return kSOk;
    }
    // Ignores the data passed in and releases the object kept since DragEnter. No DragLeave
    // follows a drop, so the release has to happen here.
    HRESULT Drop(IDataObject*, uint32_t keys, PointL at, uint32_t* effect) override
    {
        Answer("drop", keys, at, effect);
        ReleaseData();
        return kSOk;
    }
    uint32_t refs = 1;

private:
    // The effect is logged before it is masked, so effectIn shows what the caller offered. With
    // copy and move offered, a target answering move leaves move; one answering none leaves 0.
    HRESULT Answer(const char* what, uint32_t keys, PointL at, uint32_t* effect)
    {
        log_.push_back({std::string(what) + " " + name_, keys, at.x, at.y, *effect});
        *effect &= answer_;
        return kSOk;
    }
    void ReleaseData()
    {
        if (held_ != nullptr)
            held_->Release();
        // Cleared so that a further call releases nothing.
        held_ = nullptr;
    }
    std::string name_;
    uint32_t answer_;
    // All targets of a test write to the same vector, which makes the order of calls between two
    // targets visible.
    std::vector<DropCall>& log_;
    IDataObject* held_ = nullptr;
};

class DragDropTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Two windows side by side: A over x 0..199, B over x 200..399; B has a child.
        a_ = Make(Rect{0, 0, 200, 200}, nullptr);
        b_ = Make(Rect{200, 0, 400, 200}, nullptr);
        // A child's position is relative to its parent, so on the screen this one covers x 210 to
        // 259 and y 10 to 59.
        bChild_ = Make(Rect{10, 10, 60, 60}, b_);
    }
    void TearDown() override
    {
        // The results are ignored because not every test registers both windows. Revoking comes
        // before the windows go, while the handles are still valid.
        RevokeDragDrop(a_);
        RevokeDragDrop(b_);
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(a_);
        (void)DestroyWindow(b_);
        kvtest::PumpMessages(kvtest::Keys::AsPosted);
        MessageLog::Get().Clear();
    }
    // Without a parent this is a popup placed in screen coordinates; with one it is a child placed
    // inside it. Both are created visible.
    static HWND Make(Rect r, HWND parent)
    {
        uint32_t style = (parent != nullptr ? kWsChild : kWsPopup) | kWsVisible;
        return CreateWindowEx(0, MessageLog::ClassName(), u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                              parent, 0, nullptr, nullptr);
    }

    // Targets outlive TearDown's revocations.
    FakeTarget& Target(const char* name, uint32_t answer)
    {
        // Each target is allocated on its own, so its address stays the same when the vector
        // grows. Registrations and the references returned here depend on that.
        targets_.push_back(std::make_unique<FakeTarget>(name, answer, calls_));
        return *targets_.back();
    }

    HWND a_ = nullptr, b_ = nullptr, bChild_ = nullptr;
    std::vector<DropCall> calls_;
    std::vector<std::unique_ptr<FakeTarget>> targets_;
    FakeData data_;
};

TEST_F(DragDropTest, ADragOverTwoWindowsEntersLeavesAndDropsInOrder)
{
    FakeTarget& copyTarget = Target("A", kDropEffectCopy);
    FakeTarget& moveTarget = Target("B", kDropEffectMove);
    ASSERT_EQ(RegisterDragDrop(a_, &copyTarget), kSOk);
    ASSERT_EQ(RegisterDragDrop(b_, &moveTarget), kSOk);
    // One reference is the target's own initial count, the other belongs to the registration.
    EXPECT_EQ(copyTarget.refs, 2u);
    constexpr uint32_t kDrag = kMkLButton | kMkControl;
    constexpr uint32_t kAllowed = kDropEffectCopy | kDropEffectMove;
    // Each step is a point with its key state. The points go through A twice, cross to B, and end
    // at (230, 30) inside B's child, which has no target of its own.
    test::DragResult r =
        test::Drag(&data_, kAllowed, {{{50, 50}, kDrag}, {{60, 55}, kDrag}, {{250, 100}, kDrag}, {{230, 30}, kDrag}},
                   test::DragEnd::kDrop);
    std::vector<DropCall> expected{
        {"enter A", kDrag, 50, 50, kAllowed},      {"over A", kDrag, 60, 55, kAllowed},  {"leave A"},
        {"enter B", kDrag, 250, 100, kAllowed},    {"over B", kDrag, 230, 30, kAllowed},  // over B's child: the parent's target
        {"drop B", kMkControl, 230, 30, kAllowed},
    };
    // Crossing the border gives leave A before enter B, and the step that enters gets no
    // additional over. The drop reports only the control key, as the button is up by then.
    EXPECT_EQ(calls_, expected);
    EXPECT_EQ(r.result, kDragDropDrop);
    EXPECT_EQ(r.effect, uint32_t{kDropEffectMove});
    // One entry per step, each being the allowed effects masked by the answer of the target under
    // that point.
    EXPECT_EQ(r.stepEffects,
              (std::vector<uint32_t>{kDropEffectCopy, kDropEffectCopy, kDropEffectMove, kDropEffectMove}));
    // Every reference taken during the drag was given back.
    EXPECT_EQ(data_.refs, 1u);
    EXPECT_EQ(copyTarget.refs, 2u);
    EXPECT_EQ(moveTarget.refs, 2u);
    EXPECT_EQ(RevokeDragDrop(a_), kSOk);
    // Revoking returns the registration's reference at once, without waiting for the window to be
    // destroyed.
    EXPECT_EQ(copyTarget.refs, 1u);
}

TEST_F(DragDropTest, CancelledRefusedAndTargetlessDragsEndWithoutADrop)
{
    FakeTarget& refusing = Target("A", kDropEffectNone);
    FakeTarget& copying = Target("B", kDropEffectCopy);
    ASSERT_EQ(RegisterDragDrop(a_, &refusing), kSOk);
    ASSERT_EQ(RegisterDragDrop(b_, &copying), kSOk);
    // Released over a target that refuses: it is left, not dropped on.
    test::DragResult r = test::Drag(&data_, kDropEffectCopy, {{{10, 10}}}, test::DragEnd::kDrop);
    // The step names a point only, and the target sees the left button as held.
    EXPECT_EQ(calls_, (std::vector<DropCall>{{"enter A", kMkLButton, 10, 10, kDropEffectCopy}, {"leave A"}}));
    EXPECT_EQ(r.effect, uint32_t{kDropEffectNone});
    calls_.clear();
    // Cancelled over a willing target.
    r = test::Drag(&data_, kDropEffectCopy, {{{300, 150}}, {{301, 150}}}, test::DragEnd::kCancel);
    // The target had accepted the copy, yet the cancel still ends in a leave, and the final effect
    // is none.
    EXPECT_EQ(calls_, (std::vector<DropCall>{{"enter B", kMkLButton, 300, 150, kDropEffectCopy},
                                             {"over B", kMkLButton, 301, 150, kDropEffectCopy},
                                             {"leave B"}}));
    EXPECT_EQ(r.result, kDragDropCancel);
    EXPECT_EQ(r.effect, uint32_t{kDropEffectNone});
    calls_.clear();
    // Off every window: nobody is called and the effect is none.
    r = test::Drag(&data_, kDropEffectCopy, {{{1000, 900}}}, test::DragEnd::kDrop);
    EXPECT_TRUE(calls_.empty());
    // A step over no target still gets its entry, so the list keeps one effect per step.
    EXPECT_EQ(r.stepEffects, std::vector<uint32_t>{kDropEffectNone});
    // Checked after all three drags: a refused and a cancelled one must give the data back just as
    // a drop does.
    EXPECT_EQ(data_.refs, 1u);
}

TEST_F(DragDropTest, RegistrationErrorsTheHelperAndAcceptedFiles)
{
    FakeTarget& t = Target("A", kDropEffectCopy);
    EXPECT_EQ(RegisterDragDrop(a_, nullptr), kEInvalidArg);
    EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(0x1234), &t), kDragDropInvalidHwnd);
    EXPECT_EQ(RevokeDragDrop(a_), kDragDropNotRegistered);
    ASSERT_EQ(RegisterDragDrop(a_, &t), kSOk);
    EXPECT_EQ(RegisterDragDrop(a_, &t), kDragDropAlreadyRegistered);
    // The refused second registration must not take another reference.
    EXPECT_EQ(t.refs, 2u);
    EXPECT_EQ(test::DropTargetOf(a_), &t);
    EXPECT_EQ(test::DropTargetOf(b_), nullptr);

    // Starts as a non-null value, so the null found afterwards proves that the failing call
    // cleared it.
    void* helper = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kClsidDragDropHelper, nullptr, 1, kIidIDropTargetHelper, &helper), kClassNotRegistered);
    EXPECT_EQ(helper, nullptr);

    // Accepting files is recorded as bit 0x10 of the extended style. The bit is read before,
    // between and after the two calls, so both setting and clearing are seen.
    EXPECT_EQ(GetWindowLongPtr(b_, kGwlExStyle) & 0x10, 0);
    DragAcceptFiles(b_, true);
    EXPECT_EQ(GetWindowLongPtr(b_, kGwlExStyle) & 0x10, 0x10);
    DragAcceptFiles(b_, false);
    EXPECT_EQ(GetWindowLongPtr(b_, kGwlExStyle) & 0x10, 0);
}

}  // namespace
}  // namespace platform::ui
