/*
 * Tests threads started by StartThread, threads made by std::thread, and the clean-up of
 * thread-local slots. A Gate on the test's stack holds a started thread between two semaphores, so
 * the test can examine it while it is surely alive. The body fills in its result before signalling
 * started, and the test reads it only after that wait. The test then signals release and waits for
 * the end, because the thread uses the gate until it leaves GatedBody.
 */
#include "platform/os/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

#include "platform/os/Lock.h"
#include "platform/os/ThreadLocal.h"

namespace platform::os {
namespace {

std::string SystemNameOf(pid_t tid)
{
    // The kernel's own record of the name, independent of the code under test; a thread that is
    // gone gives an empty string.
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

struct Gate {
    BinarySemaphore started, release;
    size_t stackSize = 0;
    std::string name;
};

void GatedBody(void* raw)
{
    auto* gate = static_cast<Gate*>(raw);
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &gate->stackSize);
    pthread_attr_destroy(&attr);
    gate->started.Signal();
    gate->release.Wait();
}

TEST(ThreadTest, StartsWithTheStackSizeAndJoinsWithATimeOut)
{
    Gate gate;
    auto state = std::make_shared<ThreadState>();
    ASSERT_EQ(StartThread(GatedBody, &gate, 1 << 20, state), 0);
    ASSERT_TRUE(gate.started.Wait(10000));
    EXPECT_GE(gate.stackSize, size_t(1 << 20));
    EXPECT_TRUE(state->IsAlive());
    // The body is still held at release, so this short wait has to run out.
    EXPECT_FALSE(state->WaitEnded(20));
    gate.release.Signal();
    EXPECT_TRUE(state->WaitEnded(10000));
    EXPECT_FALSE(state->IsAlive());
    EXPECT_EQ(state->SetSystemName("late"), ESRCH);
}

TEST(ThreadTest, SystemNameKeepsFifteenBytes)
{
    Gate gate;
    auto state = std::make_shared<ThreadState>();
    ASSERT_EQ(StartThread(GatedBody, &gate, 0, state), 0);
    ASSERT_TRUE(gate.started.Wait(10000));
    EXPECT_EQ(state->SetSystemName("QMThread-1"), 0);
    EXPECT_EQ(SystemNameOf(state->Tid()), "QMThread-1");
    EXPECT_EQ(state->SetSystemName("NCHost[pipe - 12345]"), 0);
    // Linux keeps 16 bytes with the terminator, so the 20 characters given are cut after the 15th,
    // the "1".
    EXPECT_EQ(SystemNameOf(state->Tid()), "NCHost[pipe - 1");
    gate.release.Signal();
    EXPECT_TRUE(state->WaitEnded(10000));
}

TEST(ThreadTest, LoweringThePriorityRaisesTheNiceValue)
{
    // A thread of its own takes the change, since an unprivileged process may be unable to undo it
    // on the test's thread.
    std::thread worker([] {
        ThreadRef self = CurrentThread();
        int before = 0, after = 0;
        ASSERT_EQ(self->GetNice(&before), 0);
        // 19 is the highest nice value: from 0 the target is 5, from 16 it stays at 19.
        int target = before + 5 > 19 ? 19 : before + 5;
        ASSERT_EQ(self->SetNice(target), 0);
        ASSERT_EQ(self->GetNice(&after), 0);
        EXPECT_EQ(after, target);
        // Raising it again needs privileges; either it works or the system refuses.
        int rc = self->SetNice(before);
        EXPECT_TRUE(rc == 0 || rc == EACCES || rc == EPERM) << rc;
    });
    worker.join();
}

TEST(ThreadTest, ForeignThreadIsMarkedEndedWhenItExits)
{
    ThreadRef seen;
    std::thread other([&] { seen = CurrentThread(); });
    other.join();
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->IsAlive());
    EXPECT_TRUE(CurrentThread()->IsAlive());
    EXPECT_EQ(CurrentThread(), CurrentThread());
    EXPECT_EQ(CurrentThread()->Tid(), CurrentThreadId());
}

std::atomic<int> g_cleaned{0};
void CountCleanUp(void* value)
{
    g_cleaned += *static_cast<int*>(value);
}

TEST(ThreadLocalSlotTest, CleansUpOnTheExitingThreadOnly)
{
    static ThreadLocalSlot slot(CountCleanUp);
    static int seven = 7;
    g_cleaned = 0;
    std::thread with([] {
        EXPECT_EQ(slot.Get(), nullptr);
        EXPECT_EQ(slot.Set(&seven), 0);
        EXPECT_EQ(slot.Get(), &seven);
    });
    with.join();
    // This slot stays null, so no clean-up may run: CountCleanUp would dereference the null. The
    // total therefore stays at the first thread's 7.
    std::thread without([] { EXPECT_EQ(slot.Get(), nullptr); });
    without.join();
    EXPECT_EQ(g_cleaned, 7);
    EXPECT_EQ(slot.Get(), nullptr);
}

}  // namespace
}  // namespace platform::os
