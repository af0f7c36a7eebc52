/*
 * Checks thread objects from start to join: names, time-outs, priorities, what is logged when a
 * runnable throws, and the conversions between seconds, milliseconds and file times. Tests that
 * change a priority do so on a worker thread, so that the thread running the tests keeps its own.
 * Values that another thread writes into a test's locals are read after the join, which is why
 * plain variables are enough.
 */
#include "foundation/thread/Thread.h"
#include "foundation/thread/Monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"
#include "platform/os/Lock.h"
#include "tests/foundation/CaptureLog.h"
#include "tests/foundation/RunnableHelpers.h"

namespace qmfoundation::thread {
namespace {

std::string NameOf(IQMThread* thread)
{
    // The text is copied into the returned string, so a later rename does not change it.
    return thread->Name()->UTF8String();
}

TEST(ThreadTest, GeneratedNamesCountUpAcrossStartedAndForeignThreads)
{
    base::AutoReleaseScope pool;
    platform::os::BinarySemaphore done;
    IQMThread* first = IQMThread::Start(kvtest::MakeRunnable([] {}));
    IQMThread* second = IQMThread::Start(kvtest::MakeRunnable([] {}));
    std::string foreign;
    std::thread other([&] {
        base::AutoReleaseScope inner;
        // A thread not started through IQMThread gets its object, and with it the next number,
        // when it asks for Current().
        foreign = NameOf(IQMThread::Current());
        EXPECT_FALSE(IQMThread::IsMainThread());
    });
    other.join();
    std::string a = NameOf(first), b = NameOf(second);
    ASSERT_EQ(a.rfind("QMThread-", 0), 0u) << a;
    // The prefix has nine characters, so the number starts at index 9. Earlier tests may have used
    // up numbers, hence the count from the first name: after QMThread-7 come 8 for the second
    // thread and 9 for the foreign one.
    int n = std::stoi(a.substr(9));
    EXPECT_EQ(b, "QMThread-" + std::to_string(n + 1));
    EXPECT_EQ(foreign, "QMThread-" + std::to_string(n + 2));
    EXPECT_EQ(first->Join(), kWaitObject0);
    EXPECT_EQ(second->Join(), kWaitObject0);
}

TEST(ThreadTest, MainThreadIsMainEveryTime)
{
    base::AutoReleaseScope pool;
    IQMThread* main = IQMThread::Current();
    EXPECT_EQ(main, IQMThread::Current());
    EXPECT_EQ(NameOf(main), "Main");
    EXPECT_TRUE(main->IsAlive());
    EXPECT_TRUE(IQMThread::IsMainThread());
    // The main thread was not started with a runnable, so there is none to return.
    EXPECT_EQ(main->Runnable(), nullptr);
}

TEST(ThreadTest, JoinWithATimeOutAnswers258WhileTheThreadRuns)
{
    base::AutoReleaseScope pool;
    platform::os::BinarySemaphore release;
    // The limit of 10 seconds lets the thread end even if the signal never comes.
    IQMThread* thread = IQMThread::Start(kvtest::MakeRunnable([&] { release.Wait(10000); }));
    EXPECT_TRUE(thread->IsAlive());
    EXPECT_EQ(thread->Join(0.05), kWaitTimeout);
    release.Signal();
    EXPECT_EQ(thread->Join(10.0), kWaitObject0);
    EXPECT_FALSE(thread->IsAlive());
    // Joining a thread that has already ended gives the same answer again.
    EXPECT_EQ(thread->Join(), kWaitObject0);
}

TEST(ThreadTest, GivenNameAndStackSizeReachTheThread)
{
    base::AutoReleaseScope pool;
    std::string seen;
    auto* name = data::IQMString::MakeFromUTF8("NCHost[pipe - 3]");
    IQMThread* thread = IQMThread::Start(kvtest::MakeRunnable([&] {
                                             base::AutoReleaseScope inner;
                                             seen = NameOf(IQMThread::Current());
                                         }),
                                         name, 256 * 1024);
    EXPECT_EQ(thread->Join(10.0), kWaitObject0);
    EXPECT_EQ(seen, "NCHost[pipe - 3]");
    // The runnable stays available after the thread has ended, and the name can still be changed
    // from outside.
    EXPECT_NE(thread->Runnable(), nullptr);
    thread->SetName(data::IQMString::MakeFromUTF8("renamed"));
    EXPECT_EQ(NameOf(thread), "renamed");
}

TEST(ThreadTest, NullArgumentsAreRefused)
{
    base::AutoReleaseScope pool;
    EXPECT_THROW(IQMThread::Start(nullptr), base::QMNullPtr);
    EXPECT_THROW(IQMThread::Current()->SetName(nullptr), base::QMNullPtr);
}

TEST(ThreadTest, PriorityScaleFollowsTheTable)
{
    base::AutoReleaseScope pool;
    struct Case {
        // Several scales share one system value: 0.9 and 1.0 both give 15. Normal, 0, is reached
        // from 0.4, while 0.5 already gives 1.
        double scale;
        int32_t system;
    } cases[] = {{0.0, -15}, {0.1, -2}, {0.25, -1}, {0.4, 0}, {0.5, 1}, {0.75, 2}, {0.9, 15}, {1.0, 15}};
    std::thread worker([&] {
        base::AutoReleaseScope inner;
        IQMThread* self = IQMThread::Current();
        EXPECT_EQ(self->SystemPriority(), 0);
        // Reading is not the inverse of setting: system value 0 reads as 0.5, yet setting 0.5
        // gives 1.
        EXPECT_DOUBLE_EQ(self->Priority(), 0.5);
        for (const Case& c : cases) {
            self->SetPriority(c.scale);
            EXPECT_EQ(self->SystemPriority(), c.system) << c.scale;
        }
        self->SetSystemPriority(2);
        // System value 2 reads as 0.5 + 2 / 30, about 0.5667, and not as the 0.75 that sets it.
        EXPECT_NEAR(self->Priority(), 0.5667, 1e-4);
        // NaN needs a case of its own, because it compares false with both ends of the range.
        for (double bad : {1.5, -0.1, std::nan("")})
            EXPECT_THROW(self->SetPriority(bad), base::QMIllegalArgument) << bad;
    });
    worker.join();
}

TEST(ThreadTest, SavedLogicalPriorityRestoresExactlyAndLoweringIsApplied)
{
    base::AutoReleaseScope pool;
    // The steps below normal and the nice value each one stands for. The run may already
    // be niced (`nice -n 10 ctest`): the step taken is the first one below the nice value
    // it starts at, which lowering applies with or without privileges.
    struct Step {
        double scale;
        int32_t system;
        int nice;
    } const steps[] = {{0.25, -1, 5}, {0.1, -2, 10}, {0.0, -15, 19}};
    int niceBefore = 0;
    bool lowered = false;
    std::thread worker([&] {
        base::AutoReleaseScope inner;
        IQMThread* self = IQMThread::Current();
        platform::os::ThreadRef os = platform::os::CurrentThread();
        ASSERT_EQ(os->GetNice(&niceBefore), 0);
        // The system value is saved and not Priority(): that would read 0.5, and setting 0.5 gives
        // 1 instead of 0.
        int32_t saved = self->SystemPriority();
        for (const Step& step : steps) {
            // Starting at nice 0, the first step with nice 5 is taken. Starting at 10, the steps
            // with 5 and 10 are passed over and the last one, 19, is used.
            if (step.nice <= niceBefore)
                continue;
            self->SetPriority(step.scale);
            EXPECT_EQ(self->SystemPriority(), step.system);
            int niceLowered = 0;
            ASSERT_EQ(os->GetNice(&niceLowered), 0);
            EXPECT_EQ(niceLowered, step.nice) << "starting at nice " << niceBefore;
            lowered = true;
            break;
        }
        self->SetSystemPriority(saved);
        // Restoring the saved value gives normal again, not one step above it.
        EXPECT_EQ(self->SystemPriority(), 0);
        EXPECT_DOUBLE_EQ(self->Priority(), 0.5);
    });
    worker.join();
    // At nice 19 no step is left. The restore has been checked by then, but lowering has not, so
    // the test reports a skip and not a pass.
    if (!lowered)
        GTEST_SKIP() << "the run starts at nice " << niceBefore << ": no priority below it to apply";
}

TEST(ThreadTest, PriorityScopeRestoresNormalAfterEachRequest)
{
    base::AutoReleaseScope pool;
    std::thread worker([] {
        base::AutoReleaseScope inner;
        IQMThread* self = IQMThread::Current();
        for (int request = 0; request < 3; ++request) {
            try {
                ThreadPriorityScope scope(0.25);
                EXPECT_EQ(self->SystemPriority(), -1);
                // The second request leaves by an exception, so the scope has to restore the
                // priority during unwinding as well. Otherwise -1 would carry over into the next
                // request.
                if (request == 1)
                    throw std::runtime_error("handler failed");
            } catch (const std::runtime_error&) {
            }
            EXPECT_EQ(self->SystemPriority(), 0) << request;
        }
    });
    worker.join();
}

TEST(ThreadTest, RunnableThrowingAFoundationExceptionLogsTwoLinesAndKeepsProperties)
{
    base::AutoReleaseScope pool;
    // Capturing starts before the thread does, so that its lines cannot be missed.
    kvtest::CaptureScope capture;
    data::IQMMutableMap* properties = nullptr;
    IQMThread* thread = IQMThread::Start(kvtest::MakeRunnable([&] {
        properties = IQMThread::Current()->Properties();
        base::QMIllegalState::Throw("broken");
    }));
    // The join succeeds because the exception was caught inside the thread; one that escaped would
    // end the whole process.
    ASSERT_EQ(thread->Join(10.0), kWaitObject0);
    auto lines = capture->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, 1);
    // The first line names the thread, the second carries the exception's own text.
    EXPECT_EQ(lines[0].second, "IQMException in thread \"" + NameOf(thread) + "\"");
    EXPECT_EQ(lines[1].first, 1);
    EXPECT_NE(lines[1].second.find("broken"), std::string::npos);
    // Compares addresses: the map is still the one the runnable saw, not a copy.
    EXPECT_EQ(thread->Properties(), properties);
}

TEST(ThreadTest, RunnableThrowingAStandardExceptionLogsItsText)
{
    base::AutoReleaseScope pool;
    kvtest::CaptureScope capture;
    IQMThread* thread = IQMThread::Start(kvtest::MakeRunnable([] { throw std::runtime_error("bad thing"); }));
    ASSERT_EQ(thread->Join(10.0), kWaitObject0);
    auto lines = capture->Lines();
    ASSERT_EQ(lines.size(), 1u);
    // A standard exception takes a single line, with thread name and text together.
    EXPECT_EQ(lines[0], std::make_pair(1, "std::exception in thread \"" + NameOf(thread) + "\": bad thing"));
}

TEST(TimeConversionTest, TableOfConversions)
{
    // 3000000 seconds are 3000000000 ms, more than 2147483647, the largest finite result, which
    // the next line reaches exactly.
    EXPECT_EQ(SecondsToMillis(3000000), kInfiniteMillis);
    EXPECT_EQ(SecondsToMillis(2147483.647), 2147483647u);
    EXPECT_EQ(SecondsToMillis(0.5), 500u);
    // Fractions of a millisecond are cut off: 1.9 ms become 1. Negative times become 0.
    EXPECT_EQ(SecondsToMillis(0.0019), 1u);
    EXPECT_EQ(SecondsToMillis(-1.0), 0u);
    // This is 1000 times the single-precision value of 0.001, widened to double, so the small
    // excess over 1.0 is expected.
    EXPECT_EQ(MillisToSeconds(1000), 1.0000000474974513);
    uint64_t epoch = 116444736000000000ull;
    EXPECT_EQ(FileTimeToSeconds(uint32_t(epoch), uint32_t(epoch >> 32)), 0.0);
    // 10000000 file time units make one second, so this lies 86400 seconds after the zero point.
    // The low half is passed first.
    uint64_t later = epoch + 10000000ull * 86400;
    EXPECT_NEAR(FileTimeToSeconds(uint32_t(later), uint32_t(later >> 32)), 86400.0, 1e-6);
}

}  // namespace
}  // namespace qmfoundation::thread
