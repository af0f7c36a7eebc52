// Framework timers and idle tasks on the test clock: when a timer is due, window
// timers through their native timer, timers and tasks that change the lists from
// inside their own call, the idle queue's order, and what a throwing call leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/CReporter.h"
#include "framework/process/CTimer.h"
#include "framework/process/Messages.h"
#include "framework/process/ViewLayer.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ViewLayerDoubles.h"

namespace Tarvik {
namespace {

namespace ui = platform::ui;

// Drives timers and idle tasks by hand, on a clock that moves only when a test sets or advances
// it. A test starts timers or queues tasks, advances the clock, and then runs a pass or dispatches
// the timer message. Each call leaves its name in g_fired or g_ran, and an error caught by the
// framework ends up in g_reports through the alert hooks. The fixtures install the clock, hooks
// and view layer before a test and take them out after it, because the framework keeps pointers to
// them. The same logs are shared by the tests, so each fixture clears those it uses.
class TimerTestClock : public ui::Clock {
public:
    uint64_t NowMilliseconds() override { return now.load(); }
    void Advance(uint64_t ms)
    {
        now += ms;
        // Comes after the change of time, so that a queue woken by it already sees the new time.
        ui::WakeAllQueues();
    }
    // 1000000 ms is 1000.0 s, the base of the times expected in the tests, such as 1000.25 after
    // 250 ms.
    std::atomic<uint64_t> now{1000000};
};

// Takes beeps as well as alert texts. A test that expects a single message here thereby also
// checks that no beep came with it.
std::vector<std::string> g_reports;

void CountBeep()
{
    g_reports.push_back("beep");
}
void KeepAlert(const CString& /*title*/, const CString& message, const CString& /*explanation*/, int /*buttonSet*/,
               int /*icon*/, int /*modality*/)
{
    // Localize changes the string in place and the message is const, so a copy is localised.
    CString text(message);
    text.Localize();
    g_reports.push_back(text.ToUTF8());
}
const CAlertHooks kTimerAlertHooks{&CountBeep, &KeepAlert};

// One call of Fire, with the two times in seconds just as the timer was given them.
struct Fired {
    std::string name;
    double now;
    double elapsed;
};
std::vector<Fired> g_fired;

class TestTimer : public CTimer {
public:
    TestTimer(const char* name, double period, CWindow* window = nullptr) : CTimer(period, window), name(name) {}
    // Logs first, so a firing whose action throws is still counted. The action comes last and no
    // member is used after it, because the timer may be gone by then.
    void Fire(double now, double elapsed) override
    {
        g_fired.push_back({name, now, elapsed});
        // The action lives outside the timer, which it may destroy.
        if (action != nullptr)
            (*action)(*this);
    }
    void OnStarted() override { ++started; }
    void OnStopped() override { ++stopped; }

    std::string name;
    // A pointer and not a function object: a function stored in the timer would be destroyed while
    // it runs when it deletes the timer. What it points to has to outlive its use by the timer.
    const std::function<void(TestTimer&)>* action = nullptr;
    int started = 0;
    int stopped = 0;
};

std::vector<std::string> FiredNames()
{
    std::vector<std::string> names;
    for (const Fired& f : g_fired)
        names.push_back(f.name);
    return names;
}

void DrainThreadQueue()
{
    ui::Msg msg;
    // Messages are taken out without being dispatched, so emptying the queue fires no timer.
    while (ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove)) {}
}

class TimerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Installed before anything else, so that timers and messages of the test see this clock
        // from the start.
        ui::SetClock(&clock_);
        DrainThreadQueue();
        g_fired.clear();
        g_reports.clear();
        CReporter::SetAlertHooks(&kTimerAlertHooks);
    }
    void TearDown() override
    {
        CReporter::SetAlertHooks(nullptr);
        DrainThreadQueue();
        // The clock is a member of the fixture and dies with it, so the pointer to it has to be
        // taken out here.
        ui::SetClock(nullptr);
    }
    double Now() const { return GetTickSeconds(); }
    // Stands for one turn of the message loop: fires the thread timers that are due at the present
    // test time.
    void Pass() { CTimer::RunDueTimers(Now()); }

    TimerTestClock clock_;
};

TEST_F(TimerTest, ThreadTimerIsDueOnceItsPeriodHasPassed)
{
    // Start times that are not whole seconds, where the millisecond clock in seconds
    // rounds: the timer is due on the first tick a whole period after its start.
    const double kPeriods[] = {0.1, 0.25, 0.3, 0.7, 1.0};
    for (double period : kPeriods) {
        // Rounds instead of casting straight away, since a product just under a whole number would
        // be cut to one millisecond less.
        const uint64_t periodMs = static_cast<uint64_t>(std::llround(period * 1000));
        for (uint64_t start = 1000001; start < 1000040; ++start) {
            // Sets the time directly, and may set it back: with a period of 1.0 the clock stands
            // at 1001001 before it returns to 1000002. The timer of the previous round is
            // destroyed by then.
            clock_.now = start;
            g_fired.clear();
            TestTimer timer("t", period);
            timer.Start();
            ASSERT_TRUE(timer.IsScheduled());
            EXPECT_FALSE(timer.HasNativeTimer());
            // One millisecond short of the period, where rounding of the seconds could make the
            // timer fire early.
            clock_.Advance(periodMs - 1);
            Pass();
            EXPECT_TRUE(g_fired.empty()) << period << " from " << start;
            clock_.Advance(1);
            Pass();
            Pass();  // the same moment again: nothing more
            ASSERT_EQ(g_fired.size(), 1u) << period << " from " << start;
            // For start 1000001 and period 0.1 this is 1000101 / 1000.0 = 1000.101. The elapsed
            // time is a difference of two rounded values, so the next line allows a tiny error.
            EXPECT_EQ(g_fired[0].now, (start + periodMs) / 1000.0);
            EXPECT_NEAR(g_fired[0].elapsed, period, 1e-9);
        }
    }
}

TEST_F(TimerTest, QuarterSecondTimerWithoutWindow)
{
    TestTimer timer("quarter", 0.25);
    timer.Start();
    EXPECT_EQ(timer.started, 1);
    // Its thread timer only wakes the loop.
    ASSERT_NE(timer.GetNativeID(), 0u);
    ui::Msg msg;
    clock_.Advance(249);
    // Looks without removing. At 249 ms the native timer must not have posted anything yet.
    EXPECT_FALSE(ui::PeekMessage(msg, nullptr, ui::kMsgTimer, ui::kMsgTimer, ui::kPeekNoRemove));
    Pass();
    EXPECT_TRUE(g_fired.empty());
    clock_.Advance(1);
    ASSERT_TRUE(ui::PeekMessage(msg, nullptr, ui::kMsgTimer, ui::kMsgTimer, ui::kPeekRemove));
    // The message carries the timer's native ID and no window. Taking it out fires nothing; that
    // is left to the pass below.
    EXPECT_EQ(msg.wParam, timer.GetNativeID());
    EXPECT_EQ(msg.window, nullptr);
    Pass();
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_GE(g_fired[0].elapsed, 0.25);
    EXPECT_EQ(timer.GetLastFire(), 1000.25);
    // The next period counts from that firing.
    clock_.Advance(249);
    // 249 ms after the firing at 1000.25, one short of the next period.
    Pass();
    EXPECT_EQ(g_fired.size(), 1u);
    clock_.Advance(1);
    Pass();
    EXPECT_EQ(g_fired.size(), 2u);
}

TEST_F(TimerTest, StoppingTwiceAndDestroyingStoppedTimersAreHarmless)
{
    ui::Msg msg;
    {
        TestTimer timer("t", 0.1);
        timer.Start();
        timer.Start();  // already scheduled
        EXPECT_EQ(timer.started, 1);
        // Kept because Stop resets the timer's own ID to 0, and the check below needs the old one.
        uintptr_t id = timer.GetNativeID();
        timer.Stop();
        timer.Stop();
        EXPECT_EQ(timer.stopped, 1);
        EXPECT_FALSE(timer.IsScheduled());
        EXPECT_EQ(timer.GetNativeID(), 0u);
        EXPECT_FALSE(ui::KillTimer(nullptr, id));  // already gone
        // Five periods, so a timer still linked or a native timer still alive would show itself.
        clock_.Advance(500);
        Pass();
        EXPECT_TRUE(g_fired.empty());
    }
    EXPECT_FALSE(ui::PeekMessage(msg, nullptr, ui::kMsgTimer, ui::kMsgTimer, ui::kPeekNoRemove));
    // A running timer destroyed: unlinked, its thread timer killed, no OnStopped.
    uintptr_t id = 0;
    {
        // Goes out of scope while scheduled, so its destructor has to do the unlinking. The ID is
        // saved outside the block for the check afterwards.
        TestTimer timer("t", 0.1);
        timer.Start();
        id = timer.GetNativeID();
    }
    EXPECT_FALSE(ui::KillTimer(nullptr, id));
    clock_.Advance(500);
    Pass();
    EXPECT_TRUE(g_fired.empty());
    EXPECT_FALSE(ui::PeekMessage(msg, nullptr, ui::kMsgTimer, ui::kMsgTimer, ui::kPeekNoRemove));
}

struct CallbackLog {
    std::vector<double> times;
    std::vector<double> elapsed;
};

void LogCallback(CTimer& /*timer*/, const double& now, const double& elapsed, void* context)
{
    // The context is the log whose address was given to the timer's constructor.
    auto* log = static_cast<CallbackLog*>(context);
    log->times.push_back(now);
    log->elapsed.push_back(elapsed);
}

TEST_F(TimerTest, CallbackTimerFiresOncePerSecond)
{
    CallbackLog log;
    // This constructor takes no period; the timer gets one second.
    CTimer timer(&LogCallback, &log, nullptr);
    EXPECT_EQ(timer.GetPeriod(), 1.0);
    timer.Start();
    // Passes every 100 ms for 3.5 s.
    for (int i = 0; i < 35; ++i) {
        clock_.Advance(100);
        Pass();
    }
    // The 10th, 20th and 30th pass each complete a second. The last five passes add only half of
    // one and fire nothing.
    EXPECT_EQ(log.times, (std::vector<double>{1001.0, 1002.0, 1003.0}));
    EXPECT_EQ(log.elapsed, (std::vector<double>{1.0, 1.0, 1.0}));
}

// Fire that stops, starts or destroys timers while the pass walks the list. The
// timers a, b and c (period 0.1) are scheduled in that order; a's Fire acts.
TEST_F(TimerTest, FireMayChangeTheTimersUnderThePass)
{
    struct Case {
        const char* what;
        // b, c and d are references to the test's own pointers, so that an action can set one to
        // null after deleting the timer. The clean-up at the end then deletes null, which does
        // nothing.
        std::function<void(TestTimer& a, TestTimer*& b, TestTimer*& c, TestTimer*& d)> act;
        std::vector<std::string> firstPass;
        std::vector<std::string> secondPass;
    };
    // After each row's text come its action, the names fired in the pass during which a acts, and
    // those of a pass 100 ms later. A timer stopped and started again moves to the end of the list
    // and counts a new period from there, so it is missing from the first pass if its turn had not
    // come yet.
    const Case cases[] = {
        {"a destroys b, the next",
         [](TestTimer&, TestTimer*& b, TestTimer*&, TestTimer*&) { delete b, b = nullptr; },
         {"a", "c"},
         {"a", "c"}},
        {"a destroys c, the last",
         [](TestTimer&, TestTimer*&, TestTimer*& c, TestTimer*&) { delete c, c = nullptr; },
         {"a", "b"},
         {"a", "b"}},
        {"a destroys b and c",
         [](TestTimer&, TestTimer*& b, TestTimer*& c, TestTimer*&) { delete b, b = nullptr, delete c, c = nullptr; },
         {"a"},
         {"a"}},
        {"a stops b and starts it again: b joins behind c and waits a period",
         [](TestTimer&, TestTimer*& b, TestTimer*&, TestTimer*&) { b->Stop(), b->Start(); },
         {"a", "c"},
         {"a", "c", "b"}},
        {"a restarts itself",
         [](TestTimer& a, TestTimer*&, TestTimer*&, TestTimer*&) { a.Stop(), a.Start(); },
         {"a", "b", "c"},
         {"b", "c", "a"}},
        {"a destroys c and starts d with no period: d waits for the next pass",
         [](TestTimer&, TestTimer*&, TestTimer*& c, TestTimer*& d) {
             delete c, c = nullptr;
             // With a period of 0 the timer is due at once, yet it joins the list during a pass
             // and must not fire in that one. Otherwise an action that keeps starting such timers
             // could hold the pass forever.
             d = new TestTimer("d", 0.0);
             d->Start();
         },
         {"a", "b"},
         {"a", "b", "d"}},
        {"a runs a nested pass in which b destroys c",
         [](TestTimer&, TestTimer*& b, TestTimer*& c, TestTimer*&) {
             // Static because b keeps a pointer to it and fires again in the second pass, after
             // this action has returned. By then c is null and the delete does nothing.
             static std::function<void(TestTimer&)> destroyC;
             destroyC = [&c](TestTimer&) { delete c, c = nullptr; };
             b->action = &destroyC;
             // Runs inside a's own Fire. Neither a nor b may fire twice at the same moment, so a
             // is skipped in the inner pass and b in the outer one, which must also cope with c
             // being gone.
             CTimer::RunDueTimers(GetTickSeconds());
         },
         {"a", "b"},
         {"a", "b"}},
    };
    for (const Case& k : cases) {
        g_fired.clear();
        // Made on the heap so that an action can destroy them in the middle of a pass.
        TestTimer* a = new TestTimer("a", 0.1);
        TestTimer* b = new TestTimer("b", 0.1);
        TestTimer* c = new TestTimer("c", 0.1);
        TestTimer* d = nullptr;
        a->Start(), b->Start(), c->Start();
        bool once = false;
        const std::function<void(TestTimer&)> first = [&](TestTimer& self) {
            // a fires in the second pass too, but acts only the first time. The flag is set before
            // the action, so a nested call would not act again.
            if (!once)
                once = true, k.act(self, b, c, d);
        };
        a->action = &first;
        clock_.Advance(100);
        Pass();
        EXPECT_EQ(FiredNames(), k.firstPass) << k.what;
        g_fired.clear();
        clock_.Advance(100);
        Pass();
        EXPECT_EQ(FiredNames(), k.secondPass) << k.what;
        delete a, delete b, delete c, delete d;
    }
}

TEST_F(TimerTest, TimerMayDestroyItselfInFire)
{
    auto* a = new TestTimer("a", 0.1);
    TestTimer b("b", 0.1);
    a->Start();
    b.Start();
    // Deletes the timer whose Fire is still running. The pass must then reach b without reading
    // anything from a.
    static const std::function<void(TestTimer&)> destroySelf = [](TestTimer& self) { delete &self; };
    a->action = &destroySelf;
    clock_.Advance(100);
    Pass();
    EXPECT_EQ(FiredNames(), (std::vector<std::string>{"a", "b"}));
    g_fired.clear();
    clock_.Advance(100);
    Pass();
    EXPECT_EQ(FiredNames(), std::vector<std::string>{"b"});
}

// ---- window timers ---------------------------------------------------------

CWindow* const kFakeWindow = reinterpret_cast<CWindow*>(uintptr_t{0x1000});
ui::HWND g_native = nullptr;

// Compares the address and never follows it, since no window object lies behind it. Any other
// window gets null, which the test of a window without a native one relies on.
ui::HWND NativeOfFake(CWindow* window)
{
    return window == kFakeWindow ? g_native : nullptr;
}

ui::LRESULT PlainWindowProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return ui::DefWindowProc(window, message, wParam, lParam);
}

class WindowTimerTest : public TimerTest {
protected:
    void SetUp() override
    {
        // The base goes first, so the test clock is in place before the native window is made.
        TimerTest::SetUp();
        // A class an earlier test registered answers false; it is there either way.
        (void)ui::RegisterWindowClass("TimerTestWindow", &PlainWindowProc);
        g_native = ui::CreateWindow("TimerTestWindow", nullptr, ui::Rect{0, 0, 10, 10});
        ASSERT_NE(g_native, nullptr);
        previous_ = GetViewLayer();
        layer_.nativeHandleOf = &NativeOfFake;
        SetViewLayer(&layer_);
    }
    void TearDown() override
    {
        // The layer goes out before the window is destroyed, and the base part comes last, in the
        // reverse order of SetUp.
        SetViewLayer(previous_);
        // Cleanup: a status here changes nothing the test checks.
        (void)ui::DestroyWindow(g_native);
        g_native = nullptr;
        TimerTest::TearDown();
    }
    // Takes the due timer message of the window and dispatches it.
    bool DispatchWindowTimer()
    {
        ui::Msg msg;
        // Takes one timer message at most and only for the test's window; false means that none
        // was due.
        if (!ui::PeekMessage(msg, g_native, ui::kMsgTimer, ui::kMsgTimer, ui::kPeekRemove))
            return false;
        ui::DispatchMessage(msg);
        return true;
    }

    // Installed by address, so it is a member that lives until TearDown has put the previous layer
    // back.
    CViewLayer layer_ = kvtest::InertViewLayer();
    const CViewLayer* previous_ = nullptr;
};

TEST_F(WindowTimerTest, TicksThroughTheNativeTimer)
{
    TestTimer timer("w", 0.25, kFakeWindow);
    timer.Start();
    ASSERT_TRUE(timer.HasNativeTimer());
    // A native window timer uses the address of the timer object as its ID, and the message hands
    // it back in wParam.
    EXPECT_EQ(timer.GetNativeID(), reinterpret_cast<uintptr_t>(&timer));
    clock_.Advance(250);
    Pass();  // the loop's pass leaves native timers alone
    EXPECT_TRUE(g_fired.empty());
    ui::Msg msg;
    ASSERT_TRUE(ui::PeekMessage(msg, nullptr, ui::kMsgTimer, ui::kMsgTimer, ui::kPeekRemove));
    EXPECT_EQ(msg.window, g_native);
    EXPECT_EQ(msg.wParam, reinterpret_cast<uintptr_t>(&timer));
    ui::DispatchMessage(msg);
    ASSERT_EQ(g_fired.size(), 1u);
    // 1000000 ms + 250 ms gives 1000.25 s, with one whole period elapsed.
    EXPECT_EQ(g_fired[0].now, 1000.25);
    EXPECT_EQ(g_fired[0].elapsed, 0.25);

    // A throwing tick is reported, and the timer keeps ticking.
    static const std::function<void(TestTimer&)> fail = [](TestTimer&) { throw std::runtime_error("tick failed"); };
    timer.action = &fail;
    clock_.Advance(250);
    ASSERT_TRUE(DispatchWindowTimer());
    EXPECT_EQ(g_reports, std::vector<std::string>{"tick failed"});
    EXPECT_TRUE(timer.IsScheduled());
    timer.action = nullptr;
    clock_.Advance(250);
    ASSERT_TRUE(DispatchWindowTimer());
    // Three firings: the plain one, the one that threw after it was logged, and this one.
    EXPECT_EQ(g_fired.size(), 3u);

    timer.Stop();
    EXPECT_EQ(timer.GetNativeID(), 0u);
    clock_.Advance(1000);
    EXPECT_FALSE(DispatchWindowTimer());
}

TEST_F(WindowTimerTest, StaleTimerMessageNamesNothing)
{
    auto* timer = new TestTimer("w", 0.1, kFakeWindow);
    timer->Start();
    clock_.Advance(100);
    ui::Msg msg;
    // Taken out of the queue before the timer dies, so destroying the timer can no longer withdraw
    // it.
    ASSERT_TRUE(ui::PeekMessage(msg, g_native, ui::kMsgTimer, ui::kMsgTimer, ui::kPeekRemove));
    delete timer;
    // wParam still holds the address of the destroyed timer. Dispatching must find that no such
    // timer exists and not use the address.
    ui::DispatchMessage(msg);
    EXPECT_TRUE(g_fired.empty());
}

TEST_F(WindowTimerTest, WindowWithoutNativeWindowGetsAThreadTimer)
{
    // The view layer's fake knows only kFakeWindow and answers null for this address. The timer
    // then falls back to a thread timer, which an ordinary pass fires.
    TestTimer timer("t", 0.1, reinterpret_cast<CWindow*>(uintptr_t{0x2000}));
    timer.Start();
    EXPECT_FALSE(timer.HasNativeTimer());
    clock_.Advance(100);
    Pass();
    EXPECT_EQ(FiredNames(), std::vector<std::string>{"t"});
}

// ---- idle tasks ------------------------------------------------------------

std::vector<std::string> g_ran;

class TestTask : public CIdleTask {
public:
    TestTask(const char* name, int16_t priority) : CIdleTask(priority), name(name) {}
    // Answers whether the task stays queued: true keeps it for another turn, false takes it out.
    // As with the timers, the name is logged before the action can throw or delete the task.
    bool Run() override
    {
        g_ran.push_back(name);
        // The action lives outside the task, which it may destroy.
        return action != nullptr ? (*action)(*this) : answer;
    }
    void OnRemoved() override { ++removed; }

    std::string name;
    bool answer = true;
    const std::function<bool(TestTask&)>* action = nullptr;
    // Counts OnRemoved, which must come once for each time the task leaves the queue while alive,
    // whether by answering false or through Remove.
    int removed = 0;
};

class IdleTaskTest : public TimerTest {
protected:
    void SetUp() override
    {
        TimerTest::SetUp();
        g_ran.clear();
    }
    void TearDown() override
    {
        // The queue outlives a test, so a task left in it would run in the next one.
        EXPECT_FALSE(CIdleTask::HasIdleTasks());
        TimerTest::TearDown();
    }
    void Passes(int n)
    {
        // Runs exactly n passes and ignores their answers, so a queue that runs empty does not cut
        // the loop short.
        for (int i = 0; i < n; ++i)
            CIdleTask::RunNextIdleTask();
    }
};

TEST_F(IdleTaskTest, EqualsAlternateAndLowerPriorityWaits)
{
    TestTask a("a5", 5), b("b5", 5), low("c1", 1);
    // Queued first, yet it gets no turn while a and b are in the queue, because priority counts
    // before age.
    low.Queue();
    a.Queue();
    b.Queue();
    EXPECT_TRUE(CIdleTask::HasIdleTasks());
    Passes(5);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"a5", "b5", "a5", "b5", "a5"}));
    g_ran.clear();
    b.answer = false;
    // Five turns ended with a, so it is b's turn now.
    Passes(1);  // b answers false and leaves
    EXPECT_EQ(b.removed, 1);
    a.answer = false;
    // a runs once more and leaves, and the three remaining passes go to the low task.
    Passes(4);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"b5", "a5", "c1", "c1", "c1"}));
    EXPECT_EQ(a.removed, 1);
    EXPECT_TRUE(low.IsQueued());
    CIdleTask::Remove(&low);
}

TEST_F(IdleTaskTest, QueueKeepsPriorityThenInsertionOrder)
{
    // By position, the order comes out as 1, 5 (priority 5), 0, 2, 7 (priority 3), 4, 6 and
    // finally 3 with priority -2.
    const int16_t kPriorities[] = {3, 5, 3, -2, 1, 5, 0, 3};
    std::vector<TestTask*> tasks;
    std::vector<std::pair<int16_t, std::string>> expected;
    for (size_t i = 0; i < std::size(kPriorities); ++i) {
        std::string name = std::to_string(i);
        expected.emplace_back(kPriorities[i], name);
        tasks.push_back(new TestTask("", kPriorities[i]));
        tasks.back()->name = name;
        // Each task leaves after one run, so the loop below comes to an end and each name appears
        // once.
        tasks.back()->answer = false;
        tasks.back()->Queue();
    }
    // Highest priority first; equal priorities in the order they were queued.
    std::stable_sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<std::string> order;
    for (const auto& e : expected)
        order.push_back(e.second);
    // A pass answers whether tasks are still queued afterwards, so the one that removes the last
    // task ends the loop.
    while (CIdleTask::RunNextIdleTask()) {}
    EXPECT_EQ(g_ran, order);
    for (TestTask* t : tasks) {
        EXPECT_EQ(t->removed, 1);
        delete t;
    }
}

TEST_F(IdleTaskTest, ThrowingTaskIsReportedAndKept)
{
    TestTask task("t", 0);
    static const std::function<bool(TestTask&)> fail = [](TestTask&) -> bool {
        throw std::runtime_error("task failed");
    };
    task.action = &fail;
    task.Queue();
    // True although the task threw: the exception stops inside the pass, and the task counts as
    // still queued.
    EXPECT_TRUE(CIdleTask::RunNextIdleTask());
    EXPECT_EQ(g_reports, std::vector<std::string>{"task failed"});
    EXPECT_TRUE(task.IsQueued());
    EXPECT_EQ(task.removed, 0);
    task.action = nullptr;
    task.answer = false;
    // Runs normally this time, answers false and leaves the queue empty, hence the false from the
    // pass.
    EXPECT_FALSE(CIdleTask::RunNextIdleTask());
    EXPECT_EQ(task.removed, 1);
}

TEST_F(IdleTaskTest, RemovedTaskGetsOnRemovedOnce)
{
    TestTask a("a", 0), b("b", 0);
    a.Queue();
    b.Queue();
    CIdleTask::Remove(&a);
    // A is no longer queued, so this second call does nothing and does not count as another
    // removal.
    CIdleTask::Remove(&a);
    EXPECT_EQ(a.removed, 1);
    EXPECT_FALSE(a.IsQueued());
    Passes(2);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"b", "b"}));
    CIdleTask::Remove(&b);
    EXPECT_FALSE(CIdleTask::HasIdleTasks());
    // A destroyed queued task leaves the queue with it.
    {
        TestTask gone("gone", 0);
        gone.Queue();
    }
    EXPECT_FALSE(CIdleTask::HasIdleTasks());
}

// Run that removes, destroys or queues tasks: a, b and c of priority 0, a first.
TEST_F(IdleTaskTest, RunMayChangeTheQueue)
{
    struct Case {
        const char* what;
        // Gets references to the test's pointers, so that a destroyed task can be set to null. The
        // result is a's own answer to the queue, even when a no longer exists.
        std::function<bool(TestTask*& a, TestTask*& b, TestTask*& c)> act;
        std::vector<std::string> ran;  // a's run, then three more passes
    };
    // When a destroys itself, its answer still reaches the queue, which must not touch the task
    // for either value. The other two then take turns as equals, giving b, c, b.
    const Case cases[] = {
        {"a destroys itself and answers false",
         [](TestTask*& a, TestTask*&, TestTask*&) { return delete a, a = nullptr, false; },
         {"a", "b", "c", "b"}},
        {"a destroys itself and answers true",
         [](TestTask*& a, TestTask*&, TestTask*&) { return delete a, a = nullptr, true; },
         {"a", "b", "c", "b"}},
        {"a removes itself and answers false: one OnRemoved",
         [](TestTask*& a, TestTask*&, TestTask*&) { return CIdleTask::Remove(a), false; },
         {"a", "b", "c", "b"}},
        {"a destroys b",
         [](TestTask*&, TestTask*& b, TestTask*&) { return delete b, b = nullptr, true; },
         {"a", "c", "a", "c"}},
        {"a removes c",
         [](TestTask*&, TestTask*&, TestTask*& c) { return CIdleTask::Remove(c), true; },
         {"a", "b", "a", "b"}},
        {"a runs a nested pass in which b destroys a",
         [](TestTask*& a, TestTask*& b, TestTask*&) {
             // Static because b runs again in later passes, after this action has returned. The
             // delete then meets a null pointer.
             static std::function<bool(TestTask&)> destroyA;
             destroyA = [&a](TestTask&) { return delete a, a = nullptr, true; };
             b->action = &destroyA;
             // a has already taken its turn, so the nested pass goes to b, which deletes a while
             // a's Run is still active. That first pass logs two names, and three more passes
             // bring the total to five.
             CIdleTask::RunNextIdleTask();
             return true;
         },
         {"a", "b", "c", "b", "c"}},
    };
    for (const Case& k : cases) {
        g_ran.clear();
        TestTask* a = new TestTask("a", 0);
        TestTask* b = new TestTask("b", 0);
        TestTask* c = new TestTask("c", 0);
        a->Queue(), b->Queue(), c->Queue();
        bool once = false;
        const std::function<bool(TestTask&)> first = [&](TestTask&) {
            if (once)
                return true;
            // Set before the action, so that a later turn of a just answers true and stays queued.
            once = true;
            return k.act(a, b, c);
        };
        a->action = &first;
        Passes(4);
        EXPECT_EQ(g_ran, k.ran) << k.what;
        // When a is alive but off the queue, it must have been told exactly once, even if it
        // removed itself and then also answered false.
        if (a != nullptr && !a->IsQueued()) {
            EXPECT_EQ(a->removed, 1) << k.what;
        }
        // Some of these are still queued. Their destructors unlink them, which leaves the queue
        // empty for the check in TearDown.
        delete a, delete b, delete c;
    }
}

}  // namespace
}  // namespace Tarvik
