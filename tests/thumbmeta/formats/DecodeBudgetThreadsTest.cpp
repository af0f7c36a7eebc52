// The decode memory budget under concurrent requests: a decode that does not fit
// beside others waits for them, and many at once stay within the budget.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "../Fixtures.h"
#include "thumbmeta/DecodeBudget.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/JPEGFileFormat.h"

namespace ThumbMetaLib {
namespace {

using namespace ThumbMetaLib::testing;

// The tests share one temporary folder, while the budget they shrink is the single object behind
// DecodeBudget::Get(). So each test sets its own total first and must not leave tickets or
// observers behind.
class DecodeBudgetThreadsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder = new TempFolder; }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    // Runs after a failed ASSERT too, so a small total never reaches the next test.
    void TearDown() override { DecodeBudget::Get().SetTotalForTesting(DefaultDecodeBudget()); }

    static std::shared_ptr<Pixels> Thumbnail(const std::string& path, uint32_t size)
    {
        std::shared_ptr<Pixels> out;
        ZFileSpec spec = Spec(path);
        ThumbnailInfo info;
        bool retry = false;
        CreateThumbnail(out, FBJPEGFormat::Instance().get(), spec, size, &info, &retry, false);
        return out;
    }
    static TempFolder* folder;
};
TempFolder* DecodeBudgetThreadsTest::folder = nullptr;

TEST_F(DecodeBudgetThreadsTest, ADecodeThatDoesNotFitBesideOthersWaitsForThem)
{
    const std::string path = folder->File("budget-wait.jpg");
    ASSERT_EQ(0, Shell(QuadrantCommand(1200, 900) + " -quality 90 '" + path + "'"));
    DecodeBudget& budget = DecodeBudget::Get();
    budget.SetTotalForTesting(6000000);
    // Another decode holds most of the budget.
    std::shared_ptr<DecodeBudget::Ticket> other;
    std::thread holder([&] { other = budget.Reserve(5000000); });
    // Joining first makes sure 5000000 of the 6000000 are taken before the request starts, which
    // leaves 1000000. The ticket outlives the thread because it is kept in other.
    holder.join();
    // The request either begins to wait or (wrongly) finishes: whichever comes first.
    std::mutex lock;
    std::condition_variable event;
    bool waiting = false, finished = false;
    budget.SetWaitObserverForTesting([&] {
        std::lock_guard<std::mutex> guard(lock);
        waiting = true;
        event.notify_all();
    });
    std::shared_ptr<Pixels> thumb;
    std::thread request([&] {
        // The decode runs without the lock. The observer takes the same mutex, so holding it here
        // would block the signal that the test waits for.
        std::shared_ptr<Pixels> made = Thumbnail(path, 1024);
        std::lock_guard<std::mutex> guard(lock);
        thumb = made;
        finished = true;
        event.notify_all();
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate also covers a signal sent before this wait began, and finished keeps the
        // test from hanging if the request never waits.
        event.wait(guard, [&] { return waiting || finished; });
        EXPECT_TRUE(waiting);
        EXPECT_FALSE(finished);
    }
    // The ticket has to go before the join, or the request would keep waiting for room and the
    // join would not return.
    other.reset();
    request.join();
    // The observer refers to locals of this test, so it is removed before an ASSERT can leave the
    // function.
    budget.SetWaitObserverForTesting(nullptr);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(1024u, thumb->width);
    EXPECT_LE(budget.Peak(), budget.Total());
}

TEST_F(DecodeBudgetThreadsTest, ConcurrentLargeDecodesStayWithinTheBudget)
{
    // Three large files, four requests each at once; the budget holds one and a half
    // full decodes.
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        const std::string path = folder->File("budget-many-" + std::to_string(i) + ".jpg");
        ASSERT_EQ(0, Shell(QuadrantCommand(1200 + 40 * i, 900) + " -quality 90 '" + path + "'"));
        files.push_back(path);
    }
    DecodeBudget& budget = DecodeBudget::Get();
    budget.SetTotalForTesting(7000000);
    std::vector<std::thread> threads;
    // Ints rather than bools: vector<bool> packs its elements, and threads writing neighbouring
    // ones would race.
    std::vector<int> made(12, 0);
    for (int t = 0; t < 12; ++t) {
        // t is captured by value because the loop goes on changing it. Requests 0, 3, 6 and 9 use
        // file 0, and so on.
        threads.emplace_back([&, t] {
            std::shared_ptr<Pixels> thumb = Thumbnail(files[size_t(t) % files.size()], 1024);
            made[size_t(t)] = thumb && thumb->width == 1024;
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < 12; ++t)
        EXPECT_EQ(1, made[size_t(t)]) << t;
    EXPECT_LE(budget.Peak(), budget.Total());
    // With all threads joined, every reservation must have been given back.
    EXPECT_EQ(0u, budget.InUse());
}

}  // namespace
}  // namespace ThumbMetaLib
