// The headless window system: queues, sent messages, timers on a test clock,
// input injection, message boxes, the monitor and preference files.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/ui/State.h"
#include "platform/ui/SystemClasses.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"

namespace platform::ui {
namespace {

class TestClock : public Clock {
public:
    uint64_t NowMilliseconds() override { return now.load(); }
    void Advance(uint64_t ms)
    {
        now += ms;
        WakeAllQueues();
    }
    std::atomic<uint64_t> now{1000000};
};

struct Recorded {
    HWND window;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    uint64_t thread;
};
std::vector<Recorded> g_calls;
std::mutex g_callsLock;

LRESULT RecordingProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> hold(g_callsLock);
    g_calls.push_back({window, message, wParam, lParam, CurrentThreadId()});
    return static_cast<LRESULT>(wParam * 2);
}

void DrainQueue()
{
    Msg msg;
    while (PeekMessage(msg, nullptr, 0, 0, kPeekRemove)) {}
}

class UiTest : public testing::Test {
protected:
    // A class an earlier test registered answers false; it is there either way.
    static void SetUpTestSuite() { (void)RegisterWindowClass("Recording", &RecordingProc); }
    void SetUp() override
    {
        SetClock(&clock);
        DrainQueue();
        g_calls.clear();
    }
    void TearDown() override
    {
        DrainQueue();
        SetClock(nullptr);
    }
    TestClock clock;
};

TEST_F(UiTest, HandlesAreStableAndStaleHandlesAreRejected)
{
    HWND a = CreateWindow("Recording", nullptr, Rect{0, 0, 10, 10});
    HWND b = CreateWindow("Recording", a, Rect{1, 1, 5, 5});
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(GetParent(b), a);
    EXPECT_EQ(CreateWindow("NoSuchClass", nullptr, Rect{}), nullptr);
    EXPECT_EQ(g_calls.front().message, kMsgCreate);
    SetWindowWord(a, 2, 0xABCDEF);
    EXPECT_EQ(GetWindowWord(a, 2), 0xABCDEFu);
    EXPECT_TRUE(DestroyWindow(a));
    EXPECT_FALSE(IsWindow(a));
    HWND c = CreateWindow("Recording", nullptr, Rect{});
    EXPECT_NE(c, a);  // the slot is reused with a new generation
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(PostMessage(a, kMsgUser, 0, 0));
    // b was owned by a and went with it.
    EXPECT_FALSE(IsWindow(b));
    EXPECT_EQ(GetThreadWindows(CurrentThreadId()).size(), 1u);
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(c);
}

TEST_F(UiTest, PostedMessagesKeepOrderTimeAndSequence)
{
    HWND w = CreateWindow("Recording", nullptr, Rect{});
    test::SetCursorPos(Point{7, 8});
    ASSERT_TRUE(PostMessage(w, kMsgUser, 1, 10));
    clock.Advance(5);
    ASSERT_TRUE(PostMessage(w, kMsgKeyDown, 2, 20));
    ASSERT_TRUE(PostMessage(w, kMsgUser + 1, 3, 30));
    Msg msg;
    // A range filter takes the key message first; the others keep their order.
    ASSERT_TRUE(PeekMessage(msg, nullptr, kMsgKeyFirst, kMsgKeyLast, kPeekRemove));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_EQ(msg.time, 1000005u);
    ASSERT_TRUE(PeekMessage(msg, nullptr, 0, 0, kPeekNoRemove));
    EXPECT_EQ(msg.wParam, 1u);
    uint64_t firstSequence = msg.sequence;
    ASSERT_TRUE(GetMessage(msg, nullptr, 0, 0));
    EXPECT_EQ(msg.time, 1000000u);
    EXPECT_EQ(msg.pt.x, 7);
    EXPECT_EQ(GetMessageTime(), 1000000u);
    ASSERT_TRUE(GetMessage(msg, nullptr, 0, 0));
    EXPECT_GT(msg.sequence, firstSequence);
    EXPECT_EQ(DispatchMessage(msg), 6);
    EXPECT_EQ(g_calls.back().message, kMsgUser + 1u);
    test::ResetInput();
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(w);
}

TEST_F(UiTest, QuitComesAfterPostedMessages)
{
    PostQuitMessage(3);
    // The checks below see the outcome; the status adds nothing.
    (void)PostThreadMessage(CurrentThreadId(), kMsgUser, 0, 0);
    Msg msg;
    EXPECT_TRUE(GetMessage(msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, kMsgUser);
    EXPECT_FALSE(GetMessage(msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, kMsgQuit);
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(UiTest, TimersFireOnTheTestClock)
{
    uintptr_t id = SetTimer(nullptr, 0, 100, nullptr);
    ASSERT_NE(id, 0u);
    Msg msg;
    EXPECT_FALSE(PeekMessage(msg, nullptr, 0, 0, kPeekRemove));
    clock.Advance(99);
    EXPECT_FALSE(PeekMessage(msg, nullptr, 0, 0, kPeekRemove));
    clock.Advance(1);
    ASSERT_TRUE(PeekMessage(msg, nullptr, 0, 0, kPeekRemove));
    EXPECT_EQ(msg.message, kMsgTimer);
    EXPECT_EQ(msg.wParam, id);
    EXPECT_FALSE(PeekMessage(msg, nullptr, 0, 0, kPeekRemove));  // rescheduled
    // Posted messages come before a due timer.
    clock.Advance(100);
    // The checks below see the outcome; the status adds nothing.
    (void)PostThreadMessage(CurrentThreadId(), kMsgUser, 0, 0);
    ASSERT_TRUE(PeekMessage(msg, nullptr, 0, 0, kPeekRemove));
    EXPECT_EQ(msg.message, kMsgUser);
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_FALSE(PeekMessage(msg, nullptr, 0, 0, kPeekRemove));

    HWND w = CreateWindow("Recording", nullptr, Rect{});
    EXPECT_EQ(SetTimer(w, 42, 50, nullptr), 42u);
    clock.Advance(50);
    ASSERT_TRUE(GetMessage(msg, nullptr, 0, 0));
    EXPECT_EQ(msg.window, w);
    DispatchMessage(msg);
    EXPECT_EQ(g_calls.back().message, kMsgTimer);
    EXPECT_EQ(g_calls.back().wParam, 42u);
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(w);  // kills its timers
    clock.Advance(500);
    EXPECT_FALSE(PeekMessage(msg, nullptr, 0, 0, kPeekRemove));
}

TEST_F(UiTest, PostingWakesTheQueueWaitHandle)
{
    int fd = GetQueueWaitHandle();
    ASSERT_GE(fd, 0);
    uint64_t me = CurrentThreadId();
    std::thread([me] { EXPECT_TRUE(PostThreadMessage(me, kMsgUser, 5, 0)); }).join();
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_TRUE(WaitMessage(0));
    Msg msg;
    ASSERT_TRUE(PeekMessage(msg, nullptr, 0, 0, kPeekRemove));
    EXPECT_EQ(msg.wParam, 5u);
}

TEST_F(UiTest, SendMessageRunsOnTheWindowsThread)
{
    HWND w = CreateWindow("Recording", nullptr, Rect{});
    EXPECT_EQ(SendMessage(w, kMsgUser, 4, 0), 8);
    std::atomic<LRESULT> result{0};
    std::thread sender([&] { result = SendMessage(w, kMsgUser, 21, 0); });
    // Deliver sent messages until the sender is answered; a deadline fails instead of hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (result == 0 && std::chrono::steady_clock::now() < deadline) {
        Msg msg;
        // The checks below see the outcome; the status adds nothing.
        (void)WaitMessage(50);
        (void)PeekMessage(msg, nullptr, 0, 0, kPeekNoRemove);
    }
    sender.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(g_calls.back().thread, CurrentThreadId());
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(w);
}

TEST_F(UiTest, ThreadsSendingToEachOtherBothGetAnswers)
{
    HWND mine = CreateWindow("Recording", nullptr, Rect{});
    std::atomic<HWND> theirs{nullptr};
    std::atomic<LRESULT> theirAnswer{0};
    std::thread other([&] {
        HWND w = CreateWindow("Recording", nullptr, Rect{});
        theirs = w;
        // Sends to the main thread while the main thread sends to this one.
        theirAnswer = SendMessage(mine, kMsgUser, 5, 0);
        Msg msg;
        // Setup and cleanup; the checks below see their outcome.
        (void)PeekMessage(msg, nullptr, 0, 0, kPeekNoRemove);  // answers anything still waiting
        (void)DestroyWindow(w);
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (theirs.load() == nullptr && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_NE(theirs.load(), nullptr);
    EXPECT_EQ(SendMessage(theirs.load(), kMsgUser, 7, 0), 14);
    while (theirAnswer.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        // The checks below see the outcome; the status adds nothing.
        (void)WaitMessage(20);
        Msg msg;
        (void)PeekMessage(msg, nullptr, 0, 0, kPeekNoRemove);
    }
    other.join();
    EXPECT_EQ(theirAnswer.load(), 10);
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(mine);
}

TEST_F(UiTest, AWindowWaitingForPaintWakesItsThreadAndGetsOnePaint)
{
    std::atomic<HWND> theirs{nullptr};
    std::atomic<bool> woke{false};
    std::atomic<int> paints{0};
    std::thread other([&] {
        HWND w = CreateWindow("Recording", nullptr, Rect{0, 0, 10, 10});
        ShowWindow(w, 5);
        theirs = w;
        // Bounded only so that a missing wake fails instead of hanging.
        woke = WaitMessage(10000);
        Msg msg;
        while (PeekMessage(msg, nullptr, 0, 0, kPeekRemove))
            if (msg.message == kMsgPaint && msg.window == w) {
                ++paints;
                detail::SetNeedsPaint(w, false);  // what painting the window does
            }
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(w);
    });
    while (theirs.load() == nullptr)
        std::this_thread::yield();
    detail::SetNeedsPaint(theirs.load(), true);
    other.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(paints, 1);
}

TEST_F(UiTest, InputReportsNothingPressedUnlessInjected)
{
    EXPECT_EQ(GetKeyState(kVkShift), 0);
    EXPECT_EQ(GetAsyncKeyState(kVkLButton), 0);
    test::SetKeyDown(kVkShift, true);
    EXPECT_EQ(GetKeyState(kVkShift), 0x8000);
    test::ResetInput();
    EXPECT_EQ(GetKeyState(kVkShift), 0);
    EXPECT_EQ(MapVirtualKey('M', 2), uint32_t('M'));
    EXPECT_EQ(MapVirtualKey(0x32, 1), uint32_t('M'));
    EXPECT_EQ(MapVirtualKey(0x1C, 1), kVkReturn);
}

TEST_F(UiTest, MessageBoxesLogAndAnswerTheirDefault)
{
    TakeMessageBoxLog();
    EXPECT_EQ(MessageBox(nullptr, u"a", u"t", kMbOk), kIdOk);
    EXPECT_EQ(MessageBox(nullptr, u"b", u"t", kMbYesNoCancel), kIdYes);
    EXPECT_EQ(MessageBox(nullptr, u"c", u"t", kMbYesNoCancel | kMbDefButton3), kIdCancel);
    EXPECT_EQ(MessageBox(nullptr, u"d", u"t", kMbOkCancel | kMbDefButton4), kIdOk);
    auto log = TakeMessageBoxLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].text, u"c");
    EXPECT_EQ(log[2].answer, kIdCancel);
    MessageBeep(0x30);
    EXPECT_EQ(TakeBeepCount(), 1u);
}

TEST_F(UiTest, OneVirtualMonitor)
{
    MonitorInfo info;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(Point{5000, -3}), info));
    EXPECT_EQ(info.monitor.right, 1920);
    EXPECT_EQ(info.monitor.bottom, 1080);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(info.dpiX, 96);
    EXPECT_TRUE(info.primary);
    EXPECT_FALSE(GetMonitorInfo(nullptr, info));
}

TEST_F(UiTest, PreferencesAreFilesUnderTheConfigFolder)
{
    auto root = std::filesystem::temp_directory_path() / ("kv-ui-prefs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old != nullptr ? old : "";
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    std::vector<uint8_t> out;
    EXPECT_TRUE(WritePreferenceValue("Software/Kovra", "size", {1, 2, 3}));
    EXPECT_TRUE(ReadPreferenceValue("Software\\Kovra", "size", out));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "kalvenor-preferences/Software/Kovra/size"));
    EXPECT_FALSE(WritePreferenceValue("Software/../..", "x", {1}));
    EXPECT_FALSE(WritePreferenceValue("Software", "..", {1}));
    EXPECT_FALSE(ReadPreferenceValue("Software/Kovra", "missing", out));
    if (old != nullptr)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root);
}

// Classes added from above the window system (the native controls) join the system's own:
// once windows exist they are registered at once, the first record of a name stays, and a
// name a program registered first keeps the program's class.
constexpr uint32_t kWhoseProc = kMsgUser + 77;

LRESULT AddedClassProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return message == kWhoseProc ? 1 : DefWindowProc(window, message, wParam, lParam);
}

LRESULT ProgramClassProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return message == kWhoseProc ? 2 : DefWindowProc(window, message, wParam, lParam);
}

WindowClassEx ClassRecord(const char16_t* name, WindowProc proc)
{
    WindowClassEx record;
    record.proc = proc;
    record.className = name;
    return record;
}

// Answers whose procedure a new window of the class runs (0: no window was made).
LRESULT WhoseProcMakes(const char16_t* name)
{
    HWND w = CreateWindowEx(0, name, u"", 0, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
    if (w == nullptr)
        return 0;
    LRESULT whose = SendMessage(w, kWhoseProc, 0, 0);
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(w);
    return whose;
}

TEST(SystemClassesTest, AddedClassesJoinTheSystemsOwnAndAProgramsClassOfTheNameWins)
{
    // Any window made, or refused, registers the system's classes first.
    EXPECT_EQ(CreateWindowEx(0, u"NoSuchClassAnywhere", u"", 0, 0, 0, 1, 1, nullptr, 0, nullptr, nullptr), nullptr);

    AddSystemClass(ClassRecord(u"AddedAfterTheFirstWindow", &AddedClassProc));
    EXPECT_EQ(WhoseProcMakes(u"AddedAfterTheFirstWindow"), 1);
    AddSystemClass(ClassRecord(u"AddedAfterTheFirstWindow", &ProgramClassProc));
    EXPECT_EQ(WhoseProcMakes(u"AddedAfterTheFirstWindow"), 1);

    ASSERT_NE(RegisterClassEx(ClassRecord(u"TakenByTheProgram", &ProgramClassProc)), 0);
    AddSystemClass(ClassRecord(u"TakenByTheProgram", &AddedClassProc));
    EXPECT_EQ(WhoseProcMakes(u"TakenByTheProgram"), 2);
}

}  // namespace
}  // namespace platform::ui
