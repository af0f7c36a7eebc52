/*
 * Checks the limit on memory reserved for decoding: how its size is parsed and defaulted, and how
 * reservations are counted, refused, queued and given back through tickets. The threaded tests use
 * the wait observer to learn that a reservation has begun to wait, so the order of events does not
 * depend on sleeping.
 */
#include "thumbmeta/DecodeBudget.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "thumbmeta/ThumbError.h"

namespace ThumbMetaLib {
namespace {

// A suffix of k, m or g in either case multiplies by a power of 1024. Signs, spaces, trailing
// letters and results beyond 64 bits give nullopt, which stays distinct from the valid size 0.
TEST(DecodeBudgetTest, SizesFromTheEnvironment)
{
    struct Case {
        const char* text;
        std::optional<uint64_t> bytes;
    } cases[] = {
        {"1048576", 1048576},
        {"64M", uint64_t(64) << 20},
        {"2g", uint64_t(2) << 30},
        {"1k", 1024},
        {"0", 0},
        {"", std::nullopt},
        {"M", std::nullopt},
        {"12MB", std::nullopt},
        {"-5", std::nullopt},
        {" 5", std::nullopt},
        {"99999999999999999999", std::nullopt},  // above 2^64
        {"17179869184G", std::nullopt},          // 2^34 GiB is 2^64 bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, ParseByteSize(c.text)) << '"' << c.text << '"';
}

TEST(DecodeBudgetTest, DefaultFollowsTheMachineUnlessTheEnvironmentSaysOtherwise)
{
    const char* before = getenv("KALVENOR_DECODE_BUDGET");
    // Copied because later setenv and unsetenv calls may invalidate the pointer from getenv;
    // before itself is then used only to tell unset from empty.
    const std::string saved = before ? before : "";
    unsetenv("KALVENOR_DECODE_BUDGET");
    const uint64_t physical = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    // A quarter of physical memory, but at least 256 MiB: 16 GiB gives 4 GiB, while 512 MiB gives
    // 256 MiB rather than 128.
    EXPECT_EQ(std::max<uint64_t>(physical / 4, uint64_t(256) << 20), DefaultDecodeBudget());
    setenv("KALVENOR_DECODE_BUDGET", "96M", 1);
    EXPECT_EQ(uint64_t(96) << 20, DefaultDecodeBudget());
    setenv("KALVENOR_DECODE_BUDGET", "lots", 1);  // not a size: the machine's share
    EXPECT_EQ(std::max<uint64_t>(physical / 4, uint64_t(256) << 20), DefaultDecodeBudget());
    if (before)
        setenv("KALVENOR_DECODE_BUDGET", saved.c_str(), 1);
    else
        unsetenv("KALVENOR_DECODE_BUDGET");
}

TEST(DecodeBudgetTest, ReservationsCountUntilTheirTicketsGo)
{
    DecodeBudget budget(100);
    // A request larger than the whole budget can never fit, so it throws at once and leaves
    // nothing counted.
    EXPECT_THROW(budget.Reserve(101), ThumbError);
    EXPECT_EQ(0u, budget.InUse());
    auto a = budget.Reserve(60);
    {
        auto b = budget.Reserve(30);
        EXPECT_EQ(90u, budget.InUse());
        b->Release(10);
        EXPECT_EQ(80u, budget.InUse());
        // The ticket has 20 left after releasing 10 of its 30, so use falls from 80 to 60 and the
        // 60 held by a is untouched. Its destruction then gives back nothing more.
        b->Release(1000);  // no more than it holds
        EXPECT_EQ(60u, budget.InUse());
    }
    EXPECT_EQ(60u, budget.InUse());
    a.reset();
    EXPECT_EQ(0u, budget.InUse());
    EXPECT_EQ(90u, budget.Peak());
}

TEST(DecodeBudgetTest, AThreadThatHoldsATicketIsNotMadeToWaitOnItself)
{
    DecodeBudget budget(100);
    std::shared_ptr<DecodeBudget::Ticket> first = budget.Reserve(80);
    bool waited = false;
    // Were it made to wait, only its own ticket could end the wait.
    budget.SetWaitObserverForTesting([&] {
        waited = true;
        first.reset();
    });
    std::shared_ptr<DecodeBudget::Ticket> second = budget.Reserve(50);
    EXPECT_FALSE(waited);
    // The second reservation is admitted over the limit, 80 + 50 against 100, because this thread
    // already holds a ticket.
    EXPECT_EQ(130u, budget.InUse());
    // The observer refers to locals that are destroyed before budget, so it is detached first.
    budget.SetWaitObserverForTesting(nullptr);
}

TEST(DecodeBudgetTest, WaitingReservationsAreAdmittedInTheOrderTheyCame)
{
    DecodeBudget budget(100);
    std::mutex lock;
    std::condition_variable changed;
    int waiting = 0;
    budget.SetWaitObserverForTesting([&] {
        std::lock_guard<std::mutex> guard(lock);
        ++waiting;
        changed.notify_all();
    });
    auto waitFor = [&](int count) {
        std::unique_lock<std::mutex> guard(lock);
        // The time limit turns a missed wait into a failure instead of a hang.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return waiting >= count; }));
    };
    std::promise<void> release;
    std::thread holder([&, done = release.get_future()]() mutable {
        auto held = budget.Reserve(80);
        done.wait();
    });
    // The 80 must be counted before the large request starts, or that request could be admitted
    // first.
    while (budget.InUse() < 80)
        std::this_thread::yield();
    // The large one cannot fit beside the 80 held; the small one could, but comes after it.
    auto ask = [&](uint64_t bytes) { return std::thread([&, bytes] { auto ticket = budget.Reserve(bytes); }); };
    std::thread large = ask(50);
    // Confirms that the large request is in line before the small one is started, which fixes
    // their order.
    waitFor(1);
    std::thread small = ask(10);
    waitFor(2);
    // The small one waits in line although it would fit.
    EXPECT_EQ(80u, budget.InUse());
    release.set_value();
    holder.join();
    large.join();
    small.join();
    // After the holder leaves, 50 and 10 make at most 60, so the peak stays 80; letting the small
    // one in early would have made it 90.
    EXPECT_EQ(80u, budget.Peak());  // the small one never came in beside the first
    EXPECT_EQ(0u, budget.InUse());
    budget.SetWaitObserverForTesting(nullptr);
}

}  // namespace
}  // namespace ThumbMetaLib
