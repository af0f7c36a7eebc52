// Cursors, keyboard cues and message boxes.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "MessageLog.h"
#include "platform/os/Module.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"

namespace platform::ui {
namespace {

using testing_log::Logged;
using testing_log::MessageLog;

// Checks cursor handles, keyboard-cue state moving through a window tree, and message boxes that
// need no user. The cursor tests compare the handles that loading, setting and destroying return.
// The window tests narrow the shared MessageLog to the messages of interest, clear it after
// building their windows, act, and compare the record with an exact list. The Take calls empty
// what they return, so each comparison covers what happened since the previous one. Box answers
// come from a script, a queue or the default button.
TEST(CursorTest, StockCursorsAreSharedAndStay)
{
    // The twelve stock ids, by their documented numbers.
    const uintptr_t kIds[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643, 32644, 32645, 32646, 32648, 32650};
    std::set<HCURSOR> seen;
    for (uintptr_t id : kIds) {
        HCURSOR c = LoadCursorW(nullptr, id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(LoadCursorA(nullptr, id), c) << id;
        // Destroying a stock cursor reports success but frees nothing, as the reload on the next
        // line shows by returning the same handle.
        EXPECT_TRUE(DestroyCursor(c));
        EXPECT_EQ(LoadCursorW(nullptr, id), c) << id;  // still there
        seen.insert(c);
    }
    // The set drops equal handles, so a size of twelve means that no two ids share a cursor.
    EXPECT_EQ(seen.size(), std::size(kIds));
    // This number falls in the gap between 32516 and 32642, so lying within the overall range of
    // stock ids is not enough.
    EXPECT_EQ(LoadCursorW(nullptr, 32517), nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, 25005), nullptr);  // a resource id needs its module

    HCURSOR arrow = LoadCursorW(nullptr, kIdcArrow), beam = LoadCursorW(nullptr, kIdcIBeam);
    // Gives the next call a known previous cursor, whatever was current before.
    SetCursor(nullptr);
    EXPECT_EQ(SetCursor(arrow), nullptr);
    EXPECT_EQ(SetCursor(beam), arrow);
    EXPECT_EQ(GetCursor(), beam);
    // A refused handle returns null just as a first SetCursor does. GetCursor tells the two apart:
    // beam is still current.
    EXPECT_EQ(SetCursor(reinterpret_cast<HCURSOR>(0x7777)), nullptr);  // not a cursor
    EXPECT_EQ(GetCursor(), beam);
    EXPECT_EQ(SetCursor(nullptr), beam);
}

TEST(CursorTest, ModuleCursorsComeFromItsCursorResources)
{
    void* self = platform::os::ProgramModule();
    HCURSOR a = LoadCursorW(self, 25005);
    ASSERT_NE(a, nullptr);
    // Each load from a module makes a cursor of its own, unlike the shared stock ones, so a and b
    // each need their own DestroyCursor.
    HCURSOR b = LoadCursorA(self, 25005);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(LoadCursorW(self, 25006), nullptr);      // empty
    EXPECT_EQ(LoadCursorW(self, 25007), nullptr);      // another type
    EXPECT_EQ(LoadCursorW(self, 25008), nullptr);      // missing
    EXPECT_EQ(LoadCursorW(self, kIdcArrow), nullptr);  // stock ids only without a module
    // The low 16 bits of this id are 25005, so a lookup that cut the id to 16 bits would wrongly
    // find the cursor.
    EXPECT_EQ(LoadCursorW(self, 0x10000 + 25005), nullptr);

    SetCursor(a);
    EXPECT_TRUE(DestroyCursor(a));
    EXPECT_EQ(GetCursor(), nullptr);  // the current cursor went with it
    EXPECT_FALSE(DestroyCursor(a));
    EXPECT_EQ(SetCursor(a), nullptr);
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_TRUE(DestroyCursor(b));
}

// Builds a tree in which top_ holds first_ and second_, and first_ holds inner_. Destroying top_
// takes the rest with it.
class UiStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        Log().Only({kMsgChangeUiState, kMsgUpdateUiState});
        top_ = Make(kWsPopup, nullptr);
        first_ = Make(kWsChild, top_);
        inner_ = Make(kWsChild, first_);
        second_ = Make(kWsChild, top_);
        Log().Clear();
    }
    void TearDown() override
    {
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(top_);
        Log().Only({});
        Log().Clear();
    }
    static MessageLog& Log() { return MessageLog::Get(); }
    static HWND Make(uint32_t style, HWND parent)
    {
        return CreateWindowEx(0, MessageLog::ClassName(), u"", style, 0, 0, 50, 50, parent, 0, nullptr, nullptr);
    }
    // Packs the action into the low word and the bits into the high word: action 1 with bits 2
    // gives 0x20001. The shift is 32-bit, so a value with higher bits set has to be built by hand.
    static WPARAM Request(uint32_t action, uint32_t bits) { return action | (bits << 16); }
    // Reads the states in the order top, first, inner, second. The query message is outside the
    // log's filter, so calling this does not disturb a recorded sequence.
    std::vector<uint32_t> States()
    {
        std::vector<uint32_t> out;
        for (HWND w : {top_, first_, inner_, second_})
            out.push_back(static_cast<uint32_t>(SendMessage(w, kMsgQueryUiState, 0, 0)));
        return out;
    }
    HWND top_ = nullptr, first_ = nullptr, inner_ = nullptr, second_ = nullptr;
};

TEST_F(UiStateTest, ChangesGoUpAndUpdatesComeBackDown)
{
    EXPECT_EQ(States(), (std::vector<uint32_t>{0, 0, 0, 0}));
    // Hide the accelerators (set, bit 2), asked by the innermost child.
    const WPARAM hideAccel = 0x20001;
    SendMessage(inner_, kMsgChangeUiState, hideAccel, 0);
    // The request climbs inner, first, top. There it turns into an update that walks down depth
    // first, which puts inner_ ahead of second_.
    std::vector<Logged> expected = {
        {inner_, kMsgChangeUiState, hideAccel, 0},  {first_, kMsgChangeUiState, hideAccel, 0},
        {top_, kMsgChangeUiState, hideAccel, 0},    {top_, kMsgUpdateUiState, hideAccel, 0},
        {first_, kMsgUpdateUiState, hideAccel, 0},  {inner_, kMsgUpdateUiState, hideAccel, 0},
        {second_, kMsgUpdateUiState, hideAccel, 0},
    };
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_EQ(States(), (std::vector<uint32_t>{2, 2, 2, 2}));

    // Asking again changes nothing: the request goes up and stops there.
    SendMessage(second_, kMsgChangeUiState, hideAccel, 0);
    expected = {{second_, kMsgChangeUiState, hideAccel, 0}, {top_, kMsgChangeUiState, hideAccel, 0}};
    EXPECT_EQ(Log().Take(), expected);

    // A child made now starts with its parent's state.
    HWND late = Make(kWsChild, second_);
    EXPECT_EQ(SendMessage(late, kMsgQueryUiState, 0, 0), 2);

    // Hide the focus rectangles too, then show the accelerators again (clear, bit 2).
    SendMessage(top_, kMsgChangeUiState, Request(kUisSet, kUisfHideFocus), 0);
    EXPECT_EQ(States(), (std::vector<uint32_t>{3, 3, 3, 3}));
    SendMessage(first_, kMsgChangeUiState, 0x20002, 0);
    // The request 0x20002 is action 2 with bits 2, so clearing bit 2 from state 3 leaves 1.
    EXPECT_EQ(States(), (std::vector<uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(SendMessage(late, kMsgQueryUiState, 0, 0), 1);
    SendMessage(top_, kMsgChangeUiState, Request(kUisInitialize, kUisfHideAccel), 0);
    // State 1 becomes 3 and not 2, so initialising does not simply replace the state with the bits
    // given.
    EXPECT_EQ(States(), (std::vector<uint32_t>{3, 3, 3, 3}));
}

TEST_F(UiStateTest, MalformedRequestsStopWhereTheyArrive)
{
    // Each value breaks one rule: an action below or above the known ones, no bits, an unknown
    // bit, and a bit above the low 32 that truncation would turn into the valid 0x20001.
    const WPARAM kBad[] = {Request(0, kUisfHideAccel), Request(4, kUisfHideAccel), Request(kUisSet, 0),
                           Request(kUisSet, 0x8), WPARAM{0x20001} | (WPARAM{1} << 32)};
    for (WPARAM bad : kBad) {
        SendMessage(inner_, kMsgChangeUiState, bad, 0);
        std::vector<Logged> expected = {{inner_, kMsgChangeUiState, bad, 0}};
        EXPECT_EQ(Log().Take(), expected) << std::hex << bad;
        SendMessage(inner_, kMsgUpdateUiState, bad, 0);
        expected = {{inner_, kMsgUpdateUiState, bad, 0}};
        EXPECT_EQ(Log().Take(), expected) << std::hex << bad;
    }
    // inner_ has no children, so its single log record cannot show that a bad update was ignored.
    // The unchanged states do.
    EXPECT_EQ(States(), (std::vector<uint32_t>{0, 0, 0, 0}));
    // An update sent straight to a child reaches only its own subtree.
    SendMessage(first_, kMsgUpdateUiState, Request(kUisSet, kUisfHideFocus), 0);
    EXPECT_EQ(States(), (std::vector<uint32_t>{0, 1, 1, 0}));
}

class MessageBoxTest : public testing::Test {
protected:
    void SetUp() override { test::ResetMessageBoxes(); }
    void TearDown() override
    {
        test::ResetMessageBoxes();
        // Cleanup: a status here changes nothing the test checks.
        for (HWND w : made_)
            (void)DestroyWindow(w);
        MessageLog::Get().Only({});
        MessageLog::Get().Clear();
    }
    HWND Make(uint32_t style, HWND parent)
    {
        HWND w = CreateWindowEx(0, MessageLog::ClassName(), u"", style, 0, 0, 80, 60, parent, 0, nullptr, nullptr);
        made_.push_back(w);
        return w;
    }
    // Windows are destroyed in creation order, so a child may already be gone with its parent when
    // its turn comes.
    std::vector<HWND> made_;
};

TEST_F(MessageBoxTest, QueuedAnswersThenTheDefaultButton)
{
    test::QueueMessageBoxAnswer(kIdNo);
    test::QueueMessageBoxAnswer(kIdRetry);
    EXPECT_EQ(MessageBoxW(nullptr, u"Save?", u"Doc", kMbYesNoCancel | kMbIconQuestion), kIdNo);
    // The literal is split because a hex escape takes every hex digit that follows, and the "e"
    // would otherwise join \x9F.
    EXPECT_EQ(MessageBoxExA(nullptr,
                            "Gr\xC3\xBC\xC3\x9F"
                            "e",
                            nullptr, kMbRetryCancel | kMbRight | kMbRtlReading, 0x040C),
              kIdRetry);
    // The queue is empty: default buttons, the second and third here.
    EXPECT_EQ(MessageBoxA(nullptr, "a", "b", kMbYesNo | kMbDefButton2), kIdNo);
    EXPECT_EQ(MessageBoxExW(nullptr, nullptr, u"c", kMbAbortRetryIgnore | kMbDefButton3, 7), kIdIgnore);

    std::vector<LoggedBox> log = TakeMessageBoxLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].text, u"Save?");
    EXPECT_EQ(log[0].caption, u"Doc");
    // 0x23 is the Yes/No/Cancel set, 3, plus the question icon, 0x20.
    EXPECT_EQ(log[0].type, 0x23u);
    EXPECT_EQ(log[0].answer, kIdNo);
    EXPECT_FALSE(log[0].ansi);
    EXPECT_EQ(log[1].text, u"Gr\u00FC\u00DFe");
    EXPECT_EQ(log[1].caption, u"Error");  // no caption given
    // 0x180005 is Retry/Cancel, 5, plus right alignment, 0x80000, and right-to-left reading,
    // 0x100000.
    EXPECT_EQ(log[1].type, 0x180005u);
    EXPECT_EQ(log[1].language, 0x040C);
    EXPECT_TRUE(log[1].ansi);
    EXPECT_EQ(log[3].text, u"");
    EXPECT_EQ(log[3].language, 7);
    EXPECT_EQ(log[3].answer, kIdIgnore);
}

TEST_F(MessageBoxTest, TheScriptRunsWhileTheBoxIsUp)
{
    HWND top = Make(kWsPopup, nullptr);
    HWND child = Make(kWsChild, top);
    HWND other = Make(kWsPopup, nullptr);
    MessageLog::Get().Only({kMsgEnable});
    MessageLog::Get().Clear();
    std::vector<std::u16string> seen;
    int nested = 0;
    // The script runs inside the message box call, so it sees the windows as they are while the
    // box is up. A nonzero return is the answer; 0 leaves the choice to the queue.
    test::SetMessageBoxScript([&](const LoggedBox& box) -> int {
        seen.push_back(box.text);
        EXPECT_EQ(box.answer, 0);
        EXPECT_FALSE(IsWindowEnabled(top)) << "the owner's top-level window is disabled";
        EXPECT_TRUE(IsWindowEnabled(other));
        EXPECT_TRUE(IsWindowEnabled(child));  // only the top-level window itself
        if (box.text == u"outer") {
            EXPECT_EQ(box.owner, child);
            // This call enters the same script again with the text "inner", which skips this
            // branch and returns 0.
            nested = MessageBoxW(child, u"inner", u"t", kMbOkCancel);
            EXPECT_FALSE(IsWindowEnabled(top)) << "the inner box leaves the outer one's owner disabled";
            return kIdCancel;
        }
        return 0;
    });
    test::QueueMessageBoxAnswer(kIdCancel);
    EXPECT_EQ(MessageBoxW(child, u"outer", u"t", kMbOkCancel), kIdCancel);
    EXPECT_EQ(nested, kIdCancel);  // the inner box took the queued answer
    EXPECT_TRUE(IsWindowEnabled(top));
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"outer", u"inner"}));
    // Two boxes yield one disable and one enable, because the inner box finds top already disabled
    // and leaves it alone.
    std::vector<Logged> expected = {{top, kMsgEnable, 0, 0}, {top, kMsgEnable, 1, 0}};
    EXPECT_EQ(MessageLog::Get().Take(), expected);
    std::vector<LoggedBox> log = TakeMessageBoxLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text, u"inner");  // closed first
    EXPECT_EQ(log[1].owner, child);

    // Task-modal without an owner: every enabled top-level window of the thread;
    // one that was disabled before stays so.
    EnableWindow(other, false);
    // Drops anything EnableWindow logged for other, so the list below holds just what the box
    // causes.
    MessageLog::Get().Clear();
    test::SetMessageBoxScript([&](const LoggedBox&) -> int {
        EXPECT_FALSE(IsWindowEnabled(top));
        EXPECT_FALSE(IsWindowEnabled(other));
        return kIdOk;
    });
    EXPECT_EQ(MessageBox(nullptr, u"task", u"t", kMbTaskModal), kIdOk);
    EXPECT_TRUE(IsWindowEnabled(top));
    EXPECT_FALSE(IsWindowEnabled(other));
    expected = {{top, kMsgEnable, 0, 0}, {top, kMsgEnable, 1, 0}};
    EXPECT_EQ(MessageLog::Get().Take(), expected);
    // Application-modal without an owner disables nothing.
    MessageLog::Get().Clear();
    // Removes the script, which refers to this test's locals, and lets the next box fall back to
    // its default button.
    test::SetMessageBoxScript(nullptr);
    EXPECT_EQ(MessageBox(nullptr, u"app", u"t", kMbOk), kIdOk);
    EXPECT_TRUE(MessageLog::Get().Take().empty());
}

TEST_F(MessageBoxTest, BeepsAreCountedWithTheirTypes)
{
    MessageBeep(0x30);
    MessageBeep(0x30);
    MessageBeep(0xFFFFFFFF);
    EXPECT_EQ(TakeBeeps(), (std::vector<uint32_t>{0x30, 0x30, 0xFFFFFFFF}));
    EXPECT_TRUE(TakeBeeps().empty());
    MessageBeep(0x10);
    MessageBeep(0);
    // The count is 2 and not 5, so TakeBeeps above also reset what TakeBeepCount reports.
    EXPECT_EQ(TakeBeepCount(), 2u);
    EXPECT_EQ(TakeBeepCount(), 0u);
}

}  // namespace
}  // namespace platform::ui
