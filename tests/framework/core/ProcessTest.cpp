// The process object: event queue, message loop step, names, preferences.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "framework/core/CException.h"
#include "framework/process/CProcess.h"
#include "framework/core/CStream.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ViewLayerDoubles.h"

namespace Tarvik {
namespace {

namespace ui = platform::ui;

// Shared log of what ran, in order. Recorder events and LoopTask tasks both append to it, and the
// fixture clears it before each test.
std::vector<std::string> g_ran;

// The tests create these with new and leave their deletion to the process once posted. The name is
// kept as a bare pointer, so it must outlive the event, as a string literal does.
class Recorder : public CProcessEvent {
public:
    Recorder(const char* name, int8_t priority) : CProcessEvent(priority), name(name) {}
    void Run() override { g_ran.push_back(name); }
    const char* name;
};

// Accepts whatever reaches HandleOther and notes the ID. The posted flag reflects the latest
// message only.
class Receiver : public CMessenger {
public:
    bool HandleOther(CMessage& msg) override
    {
        received.push_back(msg.GetID());
        posted = msg.IsPosted();
        return true;
    }
    std::vector<uint32_t> received;
    bool posted = false;
};

class Other : public CMessage {
public:
    explicit Other(uint32_t id) : CMessage(nullptr, id) {}
    // Posting needs a copy that outlives the caller's message, and the copy constructor carries
    // the ID and the sender over to it.
    CMessage* Clone() const override { return new Other(*this); }
};

class ProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Runs before every test of the fixture, and so must bear being called again. The process
        // member is already constructed by then.
        InitFramework();
        g_ran.clear();
        // Leftover thread messages of earlier tests would mix into the loop's turns.
        ui::Msg msg;
        // Removes messages one by one until the queue reports none.
        while (ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove)) {}
    }
    CProcess process;
};

TEST_F(ProcessTest, ConstructionMakesTheProcessTheTarget)
{
    EXPECT_EQ(CProcess::Get(), &process);
    EXPECT_EQ(CMessenger::GetTarget(), static_cast<CMessenger*>(&process));
    EXPECT_TRUE(process.IsTarget());
    EXPECT_TRUE(process.IsRunning() == false);
    // The timer counts as scheduled from construction on although no native timer stands behind
    // it.
    EXPECT_TRUE(process.GetTimer().IsScheduled());
    EXPECT_EQ(process.GetTimer().GetPeriod(), 0.1);
    EXPECT_FALSE(process.GetTimer().HasNativeTimer());
}

TEST_F(ProcessTest, EventsRunByPriorityThenFirstInFirstOut)
{
    process.PostEvent(new Recorder("0", 0));
    process.PostEvent(new Recorder("5a", 5));
    process.PostEvent(new Recorder("5b", 5));
    process.PostEvent(new Recorder("-1", -1));
    // A null event must be ignored: it neither ends the loop below early nor adds an entry to the
    // log.
    process.PostEvent(nullptr);
    while (process.PeekEvent() != nullptr)
        process.RunNextEvent();
    EXPECT_EQ(g_ran, (std::vector<std::string>{"5a", "5b", "0", "-1"}));
}

TEST_F(ProcessTest, NegativePriorityWaitsForWindowMessages)
{
    // Posted before both messages, yet it has to run after them, so it is the priority and not the
    // age that decides here.
    process.PostEvent(new Recorder("late", -1));
    ASSERT_TRUE(ui::PostThreadMessage(ui::CurrentThreadId(), ui::kMsgUser, 1, 2));
    ASSERT_TRUE(ui::PostThreadMessage(ui::CurrentThreadId(), ui::kMsgUser, 3, 4));
    // Without kNeverBlock the last step, which finds nothing to do, could wait for a message
    // instead of answering false.
    const uint32_t flags = CProcess::kNeverBlock | CProcess::kNoTracking;
    EXPECT_TRUE(process.RunMessageLoopStep(flags));
    EXPECT_TRUE(g_ran.empty());
    EXPECT_TRUE(process.RunMessageLoopStep(flags));
    EXPECT_TRUE(g_ran.empty());
    // Both messages are used up by now, one per step, so the negative event gets its turn.
    EXPECT_TRUE(process.RunMessageLoopStep(flags));
    EXPECT_EQ(g_ran, std::vector<std::string>{"late"});
    EXPECT_FALSE(process.RunMessageLoopStep(flags));
}

TEST_F(ProcessTest, PositivePriorityRunsBeforeWaitingMessages)
{
    ASSERT_TRUE(ui::PostThreadMessage(ui::CurrentThreadId(), ui::kMsgUser, 1, 2));
    process.PostEvent(new Recorder("urgent", 1));
    EXPECT_TRUE(process.RunMessageLoopStep(CProcess::kNeverBlock | CProcess::kNoTracking));
    EXPECT_EQ(g_ran, std::vector<std::string>{"urgent"});
    // The step ran the event alone; the message posted before it is still waiting.
    EXPECT_TRUE(process.HasPendingWork());
}

// Time stands still until a test moves it, which makes ages and timer periods exact. The start of
// 5000000 ms reads as 5000 s.
class StepClock : public ui::Clock {
public:
    uint64_t NowMilliseconds() override { return now; }
    uint64_t now = 5000000;
};

TEST_F(ProcessTest, ZeroPriorityEventsAndMessagesRunByAge)
{
    StepClock clock;
    // The clock is installed globally but lives on this stack frame, so it has to be taken out
    // again before the test returns.
    ui::SetClock(&clock);
    // With timers left out, the process's own timer cannot take one of the counted steps.
    const uint32_t flags = CProcess::kNeverBlock | CProcess::kNoTracking | CProcess::kNoTimers;
    // The message is older: it goes first.
    // The checks below see the outcome; the status adds nothing.
    (void)ui::PostThreadMessage(ui::CurrentThreadId(), ui::kMsgUser, 0, 0);
    // The gap gives the message and the event different ages; with equal times the order would not
    // be settled by age.
    clock.now += 10;
    process.PostEvent(new Recorder("event", 0));
    EXPECT_TRUE(process.RunMessageLoopStep(flags));
    EXPECT_TRUE(g_ran.empty());
    EXPECT_TRUE(process.RunMessageLoopStep(flags));
    EXPECT_EQ(g_ran.size(), 1u);
    // The event is older: it goes first.
    process.PostEvent(new Recorder("older", 0));
    clock.now += 10;
    // The checks below see the outcome; the status adds nothing.
    (void)ui::PostThreadMessage(ui::CurrentThreadId(), ui::kMsgUser, 0, 0);
    EXPECT_TRUE(process.RunMessageLoopStep(flags));
    EXPECT_EQ(g_ran.back(), "older");
    EXPECT_TRUE(process.RunMessageLoopStep(flags));
    ui::SetClock(nullptr);
}

// Counts the calls that tracking makes. Stop does not clear the running flag, so one tracker can
// be stopped several times in a test.
class Tracker : public CTrackingInterface {
public:
    uint32_t GetButton() const override { return button; }
    uint32_t GetFlags() const override { return state; }
    void Stop() override { ++stops; }
    bool Step(const CMouseLocation& location) override
    {
        ++steps;
        lastX = location.x;
        return goOn;
    }
    void StepTime(double) override { ++timeSteps; }
    uint32_t button = ids::mouseButtonPrimary;
    uint32_t state = kRunning | kWantsTimeSteps;
    // Step's answer. With false, the TrackStep call that made the step answers false as well.
    bool goOn = false;
    int stops = 0, steps = 0, timeSteps = 0, lastX = 0;
};

TEST_F(ProcessTest, TrackingStopsWhenTheButtonIsUp)
{
    Tracker tracker;
    // No button is held yet, so the pump stops the tracker before any step is made.
    EXPECT_TRUE(process.PumpMessages(tracker));
    EXPECT_EQ(tracker.stops, 1);
    EXPECT_EQ(tracker.steps, 0);

    ui::test::SetKeyDown(ui::kVkLButton, true);
    ui::test::SetCursorPos(ui::Point{12, 34});
    // The button is now held and the queue is empty, so the tracker gets the cursor position
    // through Step and, because it asks for time steps, a StepTime call too.
    EXPECT_FALSE(process.TrackStep(tracker));  // nothing waits: a step and a time step
    EXPECT_EQ(tracker.steps, 1);
    EXPECT_EQ(tracker.lastX, 12);
    EXPECT_EQ(tracker.timeSteps, 1);
    // A key message waits: it is taken and the step answers true.
    // The checks below see the outcome; the status adds nothing.
    (void)ui::PostThreadMessage(ui::CurrentThreadId(), ui::kMsgKeyDown, 'A', 0);
    EXPECT_TRUE(process.TrackStep(tracker));
    EXPECT_FALSE(process.HasPendingWork());
    // The tracked button's release ends tracking.
    // The checks below see the outcome; the status adds nothing.
    (void)ui::PostThreadMessage(ui::CurrentThreadId(), ui::kMsgLButtonUp, 0, 0);
    // The simulated button is still down; the release message by itself is enough to stop. The
    // count of 2 includes the stop from the first pump.
    EXPECT_TRUE(process.TrackStep(tracker));
    EXPECT_EQ(tracker.stops, 2);
    // The simulated key and cursor state outlives the test, so it is put back for the ones that
    // follow.
    ui::test::ResetInput();
}

// Only the primary, context and tertiary buttons can be held; the context button
// follows the held right button.
TEST_F(ProcessTest, TrackingHoldsOnlyTheThreeButtons)
{
    // Left and right stay down for the whole table. The middle button is not down, so the tertiary
    // case stops although that button can be tracked.
    ui::test::SetKeyDown(ui::kVkLButton, true);
    ui::test::SetKeyDown(ui::kVkRButton, true);
    const struct {
        uint32_t button;
        int stops;
    } cases[] = {{ids::mouseButtonPrimary, 0},
                 {ids::mouseButtonContext, 0},
                 {ids::mouseButtonTertiary, 1},
                 {ids::mouseButtonBackward, 1},
                 {ids::mouseButtonForward, 1}};
    for (const auto& c : cases) {
        // A new tracker for each case starts the counts at zero.
        Tracker tracker;
        tracker.button = c.button;
        (void)process.TrackStep(tracker);
        EXPECT_EQ(tracker.stops, c.stops) << c.button;
        // Each case either steps once or stops once, so the two counts add up to 1.
        EXPECT_EQ(tracker.steps, 1 - c.stops) << c.button;
    }
    // The context button's release waiting next ends its tracking.
    // The checks below see the outcome; the status adds nothing.
    (void)ui::PostThreadMessage(ui::CurrentThreadId(), ui::kMsgRButtonUp, 0, 0);
    Tracker context;
    context.button = ids::mouseButtonContext;
    // The right button is still marked as held, so it is the waiting release that stops the
    // tracker.
    EXPECT_TRUE(process.TrackStep(context));
    EXPECT_EQ(context.stops, 1);
    ui::Msg msg;
    while (ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove)) {}
    ui::test::ResetInput();
}

TEST_F(ProcessTest, MessageEventsDeliverAPostedCopy)
{
    Receiver receiver;
    Other message(123);
    // With kGivenMessenger and no messenger there is nobody to deliver to: no event is queued and
    // the result is null.
    EXPECT_EQ(PostMessage(message, nullptr, CMessageEvent::kGivenMessenger, 0), nullptr);
    EXPECT_EQ(process.GetQueuedEventCount(), 0u);
    ASSERT_NE(PostMessage(message, &receiver, CMessageEvent::kGivenMessenger, 0), nullptr);
    process.RunNextEvent();
    EXPECT_EQ(receiver.received, std::vector<uint32_t>{123});
    EXPECT_TRUE(receiver.posted);
    // The posted mark is set on the clone, and the caller's message stays as it was.
    EXPECT_FALSE(message.IsPosted());
}

TEST_F(ProcessTest, ForgettingAMessengerDropsItsQueuedEvents)
{
    // On the heap because it must be destroyed in mid-test, while the process still holds events
    // that refer to it.
    auto* receiver = new Receiver;
    Other message(9);
    message.sender = receiver;
    // The checks below see the outcome; the status adds nothing.
    (void)PostMessage(message, receiver, CMessageEvent::kGivenMessenger, 0);
    // The queue owns these events. The returned pointers are good for looking at them until
    // RunNextEvent has run and deleted them.
    CMessageEvent* toProcess = PostMessage(message, receiver, CMessageEvent::kProcessMessenger, 0);
    CMessageEvent* toTarget = PostMessage(message, receiver, CMessageEvent::kCurrentTarget, 0);
    ASSERT_EQ(process.GetQueuedEventCount(), 3u);
    delete receiver;  // its destructor tells the process
    // Only the event addressed to the receiver itself is dropped. The other two go to the process
    // and to the current target, so they stay, with their references to the receiver cleared.
    EXPECT_EQ(process.GetQueuedEventCount(), 2u);
    EXPECT_EQ(toProcess->target, nullptr);
    EXPECT_EQ(toTarget->message->sender, nullptr);
    // Running the remaining two shows that delivery copes with a null sender and does not need the
    // deleted receiver.
    process.RunNextEvent();
    process.RunNextEvent();
    EXPECT_EQ(process.GetQueuedEventCount(), 0u);
}

TEST_F(ProcessTest, AThrowingEventIsDeletedAndTheErrorPasses)
{
    struct Throwing : CProcessEvent {
        Throwing() : CProcessEvent(0) {}
        void Run() override { throw CError("boom", true, false); }
    };
    process.PostEvent(new Throwing);
    // Called directly, RunNextEvent lets the error through, but the event has already left the
    // queue, so it cannot run and throw again.
    EXPECT_THROW(process.RunNextEvent(), CError);
    EXPECT_EQ(process.GetQueuedEventCount(), 0u);
    // Inside the loop step the error is reported and the loop goes on.
    process.PostEvent(new Throwing);
    // The same error does not leave the loop step, which answers false here even though it took an
    // event off the queue.
    EXPECT_FALSE(process.RunMessageLoopStep(CProcess::kNeverBlock | CProcess::kNoTracking));
    EXPECT_EQ(process.GetQueuedEventCount(), 0u);
}

TEST_F(ProcessTest, WindowClassNamesAndKindCodes)
{
    EXPECT_STREQ(process.GetWindowClassName(1), "Tarvik_WindowClass");
    // Kind 0 falls back to the same class name as kind 1.
    EXPECT_STREQ(process.GetWindowClassName(0), "Tarvik_WindowClass");
    EXPECT_STREQ(process.GetWindowClassName(7), "Tarvik_MDIChildClass");
    // Kind 8 must not share kind 1's class: both are registered side by side.
    EXPECT_STREQ(process.GetWindowClassName(8), "Tarvik_ChildClass");
    EXPECT_EQ(process.GetWindowKindCode(5), FourCharCode("Jwin"));
    EXPECT_EQ(process.GetWindowKindCode(0), FourCharCode("Jwin"));
    EXPECT_EQ(process.GetWindowKindCode(1), FourCharCode("Jmvw"));
}

TEST_F(ProcessTest, TipDelayFollowsTheActiveState)
{
    // The process starts out active, and the delays are shorter in that state: 0 and 1 here
    // against 0.5 and 2 after Deactivate.
    EXPECT_EQ(process.GetTipDelay(true), 0.0);
    EXPECT_EQ(process.GetTipDelay(false), 1.0);
    process.Deactivate();
    EXPECT_FALSE(process.IsAppActive());
    EXPECT_EQ(process.GetTipDelay(true), 0.5);
    EXPECT_EQ(process.GetTipDelay(false), 2.0);
    process.Activate(0);
    EXPECT_TRUE(process.IsAppActive());
}

TEST_F(ProcessTest, QuitRequestsAStopOfTheProcessWithoutLoop)
{
    CCommandMessage quit(nullptr, ids::commandQuit);
    process.Start();
    // The current target is the process itself, made so by its construction, so the command needs
    // no other handler.
    EXPECT_TRUE(CMessenger::GetTarget()->DispatchCommand(quit));
    EXPECT_TRUE(process.IsStopRequested());
    process.Stop();
    CCommandMessage unknown(nullptr, ids::commandAbout);
    // A command the process does not handle is answered with false.
    EXPECT_FALSE(process.DispatchCommand(unknown));
}

// Points XDG_CONFIG_HOME at a temporary folder for the length of a test, so that preferences are
// written there and not into the user's own configuration.
class Preferences : public ProcessTest {
protected:
    void SetUp() override
    {
        ProcessTest::SetUp();
        root = std::filesystem::temp_directory_path() / ("kv-prefs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied before setenv, which may invalidate the pointer that getenv returned. hadValue
        // separates a variable that was unset from one that was empty.
        saved = old != nullptr ? old : "";
        hadValue = old != nullptr;
        setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    }
    void TearDown() override
    {
        // A variable that was unset must be removed again, since an empty value is not the same as
        // none.
        if (hadValue)
            setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::filesystem::remove_all(root);
    }
    static void Fill(CMemoryContainer& c, const std::string& text)
    {
        // Cutting the length first keeps the tail of a longer earlier text from surviving.
        c.SetLength(0);
        c.Write(text.data(), static_cast<uint32_t>(text.size()));
    }
    static std::string Text(CMemoryContainer& c)
    {
        // Reads the whole buffer by its length, whatever the current position is.
        return std::string(reinterpret_cast<const char*>(c.GetData()), static_cast<size_t>(c.GetLength()));
    }
    std::filesystem::path root;
    std::string saved;
    bool hadValue = false;
};

TEST_F(Preferences, FileRoundTripAndEmptyWrite)
{
    CMemoryContainer c;
    Fill(c, "hello");
    // With false as the last argument the preference is a plain file in the configuration folder,
    // named by the third argument. The tests below pass true for registry style keys.
    EXPECT_TRUE(process.WritePreference("", "", "prefs.bin", c, false));
    // Writing leaves the container at its start, so the caller can read it again.
    EXPECT_EQ(c.GetPosition(), 0u);
    CMemoryContainer in;
    EXPECT_TRUE(process.ReadPreference("", "", "prefs.bin", in, false));
    EXPECT_EQ(Text(in), "hello");
    CMemoryContainer empty;
    // An empty container counts as a successful write and truncates the file, so the earlier
    // "hello" is gone.
    EXPECT_TRUE(process.WritePreference("", "", "prefs.bin", empty, false));
    EXPECT_EQ(std::filesystem::file_size(root / "prefs.bin"), 0u);
    // An empty file reads as no preference. The container is reused on purpose: it still held
    // "hello", and the failed read must empty it.
    EXPECT_FALSE(process.ReadPreference("", "", "prefs.bin", in, false));
    EXPECT_EQ(in.GetLength(), 0u);
    EXPECT_FALSE(process.ReadPreference("", "", "missing.bin", in, false));
}

TEST_F(Preferences, RegistryValuesAreFilesUnderTheConfigFolder)
{
    CMemoryContainer c;
    Fill(c, "abc");
    // The backslashes in the key become nested folders, and the value name becomes the file in the
    // innermost one.
    EXPECT_TRUE(process.WritePreference("Software\\Kovra\\Test", "Window", "", c, true));
    CMemoryContainer in;
    EXPECT_TRUE(process.ReadPreference("Software\\Kovra\\Test", "Window", "", in, true));
    EXPECT_EQ(Text(in), "abc");
    CMemoryContainer empty;
    // Unlike the plain file above, an empty registry value reports failure, but the folder for its
    // key is created all the same.
    EXPECT_FALSE(process.WritePreference("Software\\Kovra\\Other", "Value", "", empty, true));
    EXPECT_TRUE(std::filesystem::is_directory(root / "kalvenor-preferences/Software/Kovra/Other"));
    EXPECT_FALSE(process.ReadPreference("Software\\Kovra\\Other", "Value", "", in, true));
    // Keys that would leave the preferences folder are refused.
    EXPECT_FALSE(process.WritePreference("Software\\..\\..\\x", "Value", "", c, true));
    // The value name is checked as well as the key.
    EXPECT_FALSE(process.WritePreference("Software", "../escape", "", c, true));
    // This is where the refused key would lead: from the preferences folder, Software followed by
    // two steps up ends in root, next to that folder.
    EXPECT_FALSE(std::filesystem::exists(root / "x"));
}

}  // namespace
}  // namespace Tarvik

namespace Tarvik {
namespace {

class FakeUndo : public CUndoHolder {
public:
    bool CanUndo() override { return canUndo; }
    bool CanRedo() override { return canRedo; }
    // Fills in the text whether or not undo is possible; the return value alone says if it
    // applies.
    bool GetUndoText(CString& out) override
    {
        out = CString("Undo Typing");
        return canUndo;
    }
    bool GetRedoText(CString& out) override
    {
        out = CString("Redo Typing");
        return canRedo;
    }
    bool IsUndoNext() override { return canUndo; }
    void Undo() override { log += "undo "; }
    void Redo() override { log += "redo "; }
    void UndoOrRedo() override { log += "undoRedo "; }
    bool canUndo = true, canRedo = false;
    std::string log;
};

// Supplies the fake through the factory method. The cast in GetUndo relies on GetUndoHolder
// returning the object that this factory made.
class UndoProcess : public CProcess {
public:
    CUndoHolder* CreateUndoHolder() override { return new FakeUndo; }
    FakeUndo& GetUndo() { return *static_cast<FakeUndo*>(GetUndoHolder()); }
};

// Stands in for a menu item and keeps what it is told. It starts disabled, so a false flag also
// fits an item that was left alone.
class Item : public CMenuItemTarget {
public:
    void SetEnabled(bool e, uint32_t, uint32_t) override { enabled = e; }
    void SetChecked(bool, uint32_t, uint32_t) override {}
    void SetItemText(const CString& t, uint32_t, uint32_t) override { text = t.ToUTF8(); }
    bool enabled = false;
    std::string text;
};

TEST(ProcessCommands, UndoRedoAndTheirMenuItems)
{
    UndoProcess process;
    // One holder serves the whole test. The cases change its flags through this reference and the
    // process reads them at each command.
    FakeUndo& undo = process.GetUndo();
    // Stepping backward and forward act as undo and redo. A command that is not available must
    // come back unhandled with an empty log, so that nothing was run by mistake.
    struct Case {
        uint32_t id;
        bool canUndo, canRedo, handled;
        const char* log;
    } cases[] = {
        {ids::commandUndo, true, false, true, "undo "},    {ids::commandStepBackward, true, false, true, "undo "},
        {ids::commandUndo, false, true, false, ""},        {ids::commandRedo, false, true, true, "redo "},
        {ids::commandStepForward, true, false, false, ""}, {ids::commandUndoRedo, false, true, true, "undoRedo "},
        {ids::commandUndoRedo, false, false, false, ""},
    };
    for (const Case& c : cases) {
        undo.canUndo = c.canUndo;
        undo.canRedo = c.canRedo;
        undo.log.clear();
        CCommandMessage message(nullptr, c.id);
        EXPECT_EQ(process.HandleCommand(message), c.handled) << c.id;
        EXPECT_EQ(undo.log, c.log) << c.id;
    }
    // The last case left both flags false, so they are set again for the menu checks.
    undo.canUndo = true;
    undo.canRedo = false;
    Item item;
    CMenuMessage undoItem(nullptr, ids::commandUndo, &item, 1, 2);
    // The process enables the item and gives it the holder's own text.
    EXPECT_TRUE(process.HandleMessage(undoItem));
    EXPECT_TRUE(item.enabled);
    EXPECT_EQ(item.text, "Undo Typing");
    Item other;
    CMenuMessage redoItem(nullptr, ids::commandRedo, &other, 1, 2);
    EXPECT_FALSE(process.HandleMessage(redoItem));
    EXPECT_FALSE(other.enabled);
    // Not while the application is inactive.
    process.Deactivate();
    Item inactive;
    CMenuMessage again(nullptr, ids::commandUndo, &inactive, 1, 2);
    EXPECT_FALSE(process.HandleMessage(again));
    EXPECT_FALSE(inactive.enabled);
}

TEST(ProcessCommands, DisablingATargetUnderNoLiveAncestorGivesTheTargetToTheProcess)
{
    // Declared before the messengers, so it is destroyed after them and their supervisor chain
    // stays valid to the end.
    CProcess process;
    CMessenger pane, leaf;
    pane.SetSupervisor(&process);
    pane.SetEnabled(true);  // enabled but inactive: not live
    leaf.SetSupervisor(&pane);
    leaf.SetEnabled(true);
    leaf.SetActive(true);
    // The leaf can become target under an inactive pane; the process is then on the chain through
    // the supervisors, without being the target.
    ASSERT_TRUE(leaf.BecomeTarget(false));
    EXPECT_FALSE(process.IsTarget());
    EXPECT_TRUE(process.IsOnTargetChain());
    // The pane is the next supervisor up, but it is not live, so the search passes over it and
    // ends at the process.
    leaf.SetEnabled(false);
    EXPECT_TRUE(process.IsTarget());
    EXPECT_FALSE(leaf.IsOnTargetChain());
    EXPECT_EQ(CMessenger::GetTarget(), static_cast<CMessenger*>(&process));
}

TEST(ProcessCommands, EventsMayBePostedFromAnyThread)
{
    CProcess process;
    std::atomic<int> ran{0};
    struct Count : CProcessEvent {
        explicit Count(std::atomic<int>& n) : CProcessEvent(0), n(n) {}
        void Run() override { ++n; }
        // A reference to the test's counter, which must outlive every queued event.
        std::atomic<int>& n;
    };
    std::vector<std::thread> threads;
    // Four threads post 100 events each, which gives the 400 that the loop below waits for.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                process.PostEvent(new Count(ran));
        });
    int runs = 0;
    // Runs events while the threads are still posting, and spins when the queue is empty for a
    // moment. A lost event would keep this loop from ending rather than fail a check.
    while (runs < 400) {
        // Events are removed on this thread alone, so one that was seen here is still there for
        // RunNextEvent.
        if (process.PeekEvent() != nullptr) {
            process.RunNextEvent();
            ++runs;
        }
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ran.load(), 400);
    EXPECT_EQ(process.GetQueuedEventCount(), 0u);
}

}  // namespace
}  // namespace Tarvik

namespace Tarvik {
namespace {

// Only the addresses of these tokens matter. They pose as a window and a button to be compared,
// and must not be dereferenced as such.
int g_windowToken, g_buttonToken;
int g_presses = 0;
CWindow* FakeWindow()
{
    return reinterpret_cast<CWindow*>(&g_windowToken);
}
CButtonControl* FakeButton()
{
    return reinterpret_cast<CButtonControl*>(&g_buttonToken);
}

TEST(ProcessKeys, ReturnPressesTheDefaultButtonAfterTheTargetGivesUp)
{
    CProcess process;
    CMessenger field;
    field.SetSupervisor(&process);
    field.SetEnabled(true);
    field.SetActive(true);
    ASSERT_TRUE(field.BecomeTarget(false));
    // Kept so that the layer can be put back at the end, because the replacement is a local
    // object.
    const CViewLayer* installed = GetViewLayer();
    CViewLayer layer = kvtest::InertViewLayer();
    layer.windowOfMessenger = [](CMessenger*) { return FakeWindow(); };
    layer.defaultButton = [](CWindow* w) { return w == FakeWindow() ? FakeButton() : nullptr; };
    // The lambdas capture nothing, so the count goes into a global. The comparison adds 1 for the
    // expected button and 0 for any other.
    layer.pressButton = [](CButtonControl* b) { g_presses += b == FakeButton(); };
    SetViewLayer(&layer);
    g_presses = 0;
    CKeyboardMessage enter(0x102, 13, 0x1C << 16, false);
    // The key starts at the field, which is the target, and climbs to the process, which presses
    // the default button once.
    EXPECT_TRUE(CMessenger::GetTarget()->DispatchKey(enter));
    EXPECT_EQ(g_presses, 1);
    EXPECT_TRUE(process.IsTarget());  // the field gave up the target
    // Any other key is offered to the thread's windows; there are none.
    CKeyboardMessage letter(0x102, 'a', 0x1E << 16, false);
    EXPECT_FALSE(process.DispatchKey(letter));
    SetViewLayer(installed);
}

// ---- framework timers and idle tasks in the loop step ----

class LoopTimer : public CTimer {
public:
    explicit LoopTimer(double period) : CTimer(period, nullptr) {}
    void Fire(double now, double elapsed) override { fired.push_back({now, elapsed}); }
    std::vector<std::pair<double, double>> fired;
};

// Logs its name on each run. Answering true keeps the task queued, and answering false takes it
// out.
class LoopTask : public CIdleTask {
public:
    LoopTask(const char* name, int16_t priority) : CIdleTask(priority), name(name) {}
    bool Run() override
    {
        g_ran.push_back(name);
        return answer;
    }
    const char* name;
    bool answer = true;
};

TEST_F(ProcessTest, LoopPassFiresATimerOnceItsPeriodHasPassed)
{
    StepClock clock;
    ui::SetClock(&clock);
    const uint32_t flags = CProcess::kNeverBlock | CProcess::kNoTracking;
    LoopTimer timer(0.25);
    // Started after the fake clock is in place, so the period counts from 5000 s.
    timer.Start();
    // Passes every 50 ms until 0.2 s after the start, then every millisecond.
    for (int i = 0; i < 4; ++i) {
        clock.now += 50;
        while (process.RunMessageLoopStep(flags)) {}
    }
    // 4 * 50 + 49 * 1 = 249 ms have passed after this loop, one short of the period, so nothing
    // may have fired.
    for (int i = 0; i < 49; ++i) {
        clock.now += 1;
        while (process.RunMessageLoopStep(flags)) {}
    }
    EXPECT_TRUE(timer.fired.empty());
    clock.now += 1;
    process.RunMessageLoopStep(flags);
    ASSERT_EQ(timer.fired.size(), 1u);
    // 5000.25 has an exact binary form, so plain equality is fine.
    EXPECT_EQ(timer.fired[0].first, 5000.25);
    EXPECT_GE(timer.fired[0].second, 0.25);
    // With timers left out the loop fires nothing.
    clock.now += 1000;
    while (process.RunMessageLoopStep(flags | CProcess::kNoTimers)) {}
    EXPECT_EQ(timer.fired.size(), 1u);
    // The timer lives on this stack frame and must be off the schedule before it goes away.
    timer.Stop();
    ui::Msg msg;
    while (ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove)) {}
    ui::SetClock(nullptr);
}

TEST_F(ProcessTest, LoopRunsOneIdleTaskPerPassByPriority)
{
    const uint32_t flags = CProcess::kNeverBlock | CProcess::kNoTracking | CProcess::kNoTimers;
    LoopTask a("a5", 5), b("b5", 5), low("c1", 1);
    low.Queue();
    a.Queue();
    b.Queue();
    for (int i = 0; i < 4; ++i)
        process.RunMessageLoopStep(flags);
    // Tasks of equal priority take turns. As long as they keep answering true, the lower one does
    // not run, although it was queued first.
    EXPECT_EQ(g_ran, (std::vector<std::string>{"a5", "b5", "a5", "b5"}));
    g_ran.clear();
    a.answer = b.answer = false;
    for (int i = 0; i < 5; ++i)
        process.RunMessageLoopStep(flags);
    // The two higher tasks each run once more and leave, after which the low one, still answering
    // true, gets every remaining pass.
    EXPECT_EQ(g_ran, (std::vector<std::string>{"a5", "b5", "c1", "c1", "c1"}));
    // A message is handled and a task runs in the same pass.
    g_ran.clear();
    // The checks below see the outcome; the status adds nothing.
    (void)ui::PostThreadMessage(ui::CurrentThreadId(), ui::kMsgUser, 0, 0);
    EXPECT_TRUE(process.RunMessageLoopStep(flags));
    EXPECT_EQ(g_ran, std::vector<std::string>{"c1"});
    // This task is still queued and is a local object, so it has to be removed by hand. The check
    // after it also shows that the other two had left.
    CIdleTask::Remove(&low);
    EXPECT_FALSE(CIdleTask::HasIdleTasks());
}

TEST_F(ProcessTest, QueuedIdleTaskKeepsTheLoopFromWaiting)
{
    // A loop step allowed to wait, with no message: it must run the task and return.
    // Should it wait, the watchdog wakes it after 20 s and the test fails.
    std::atomic<bool> done{false}, woke{false};
    // Taken here because inside the watchdog the call would give that thread's own ID.
    uint64_t me = ui::CurrentThreadId();
    std::thread watchdog([&] {
        for (int i = 0; i < 2000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) {
            woke = true;
            // The checks below see the outcome; the status adds nothing.
            (void)ui::PostThreadMessage(me, ui::kMsgUser, 0, 0);
        }
    });
    LoopTask task("t", 0);
    // One run is enough: the task then leaves the queue and does not outlive the test there.
    task.answer = false;
    task.Queue();
    process.RunMessageLoopStep(CProcess::kNoTracking | CProcess::kNoTimers);
    // Set before the join, or the watchdog would sit out its full 20 s and report a wake-up.
    done = true;
    watchdog.join();
    EXPECT_FALSE(woke);
    EXPECT_EQ(g_ran, std::vector<std::string>{"t"});
}

// A window layer is whole or refused: a member left out ends the process, naming it,
// where the core would otherwise quietly find no window, popup or button.
TEST(ViewLayerDeathTest, AWindowLayerWithAMemberLeftOutIsFatalAndNamed)
{
    // In this style the child process starts the test program afresh instead of only forking,
    // which suits a program whose other tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CViewLayer layer = kvtest::InertViewLayer();
    layer.showTip = nullptr;
    EXPECT_DEATH(SetViewLayer(&layer), "CViewLayer::showTip");
    // Starts again from a complete layer, so that the second member is the only one left out and
    // must be the one named.
    layer = kvtest::InertViewLayer();
    layer.forwardHotKeyToFloating = nullptr;
    EXPECT_DEATH(SetViewLayer(&layer), "CViewLayer::forwardHotKeyToFloating");
}

}  // namespace
}  // namespace Tarvik
