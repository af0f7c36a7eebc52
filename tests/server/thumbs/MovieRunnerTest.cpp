/*
 * Checks that QTRunner::CreateMovieThumbnail calls the installed frame source directly on the
 * calling thread, whether that is the main thread or one of several workers, and that a missing or
 * throwing source gives an empty result. The frame source is shared by the whole process, so tests
 * install their own and the fixture clears it afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/thread/Thread.h"
#include "framework/core/CString.h"
#include "vantorcommon/ZFileSpec.h"
#include "server/MovieRunner.h"
#include "thumbmeta/Pixels.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;
using ThumbMetaLib::Pixels;

class MovieRunnerTest : public ::testing::Test {
protected:
    // The sources installed by the tests capture local variables by reference, so they must not
    // outlive the test body.
    void TearDown() override { SetMovieFrameSource(nullptr); }
    base::AutoReleaseScope pool_;
    // Nothing needs to exist at this path, as the fake sources ignore the file.
    ZFileSpec file_{Tarvik::CString("/nowhere/clip.mov")};
};

TEST_F(MovieRunnerTest, WorkersGetFramesOnTheirOwnThreadsAtOnce)
{
    // Each frame waits until every worker is inside the decoder: run one at a time,
    // they would each wait out the deadline instead.
    constexpr int kWorkers = 4;
    std::mutex lock;
    std::condition_variable allInside;
    int inside = 0;
    std::atomic<int> metOthers{0};
    std::atomic<int> onMain{0};
    SetMovieFrameSource([&](ZFileSpec&, uint32_t size) {
        if (thread::IQMThread::IsMainThread())
            ++onMain;
        std::unique_lock<std::mutex> hold(lock);
        ++inside;
        allInside.notify_all();
        // Waiting releases the lock, which lets the other workers in. The count is never lowered,
        // so a thread that wakes late still finds 4.
        if (allInside.wait_for(hold, std::chrono::seconds(10), [&] { return inside == kWorkers; }))
            ++metOthers;
        return Pixels::Create(size, size / 2, false, 3, ThumbMetaLib::kLayoutInterleaved, 1, 4, true);
    });
    std::vector<uint32_t> widths(kWorkers, 0);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        // i is copied because the loop changes it while the threads run. Each worker writes its
        // own slot of widths, so no lock is needed there.
        workers.emplace_back([&, i] {
            base::AutoReleaseScope pool;
            auto pixels = QTRunner::CreateMovieThumbnail(&file_, uint32_t(100 + i));
            widths[i] = pixels ? pixels->width : 0;
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (int i = 0; i < kWorkers; ++i)
        EXPECT_EQ(widths[i], uint32_t(100 + i));
    EXPECT_EQ(onMain.load(), 0);
    EXPECT_EQ(metOthers.load(), kWorkers);
}

TEST_F(MovieRunnerTest, OnTheMainThreadItRunsAtOnce)
{
    bool ran = false;
    SetMovieFrameSource([&](ZFileSpec&, uint32_t) {
        ran = true;
        return Pixels::Create(4, 4, false, 3, ThumbMetaLib::kLayoutInterleaved, 1, 4, true);
    });
    auto pixels = QTRunner::CreateMovieThumbnail(&file_, 4);
    EXPECT_TRUE(ran);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 4u);
}

TEST_F(MovieRunnerTest, NoDecoderOrAFailingOneGivesNothing)
{
    // No source is installed at this point, which is the case without a decoder.
    auto pixels = QTRunner::CreateMovieThumbnail(&file_, 64);
    EXPECT_FALSE(pixels);

    SetMovieFrameSource([](ZFileSpec&, uint32_t) -> std::shared_ptr<Pixels> { throw std::runtime_error("bad movie"); });
    // Starts out non-null, so the empty value checked at the end must come from the call. An
    // exception that escaped the thread would end the whole program.
    std::shared_ptr<Pixels> fromWorker = std::make_shared<Pixels>(1, 1, false, 3, 2, 1, 4, false);
    std::thread worker([&] {
        base::AutoReleaseScope pool;
        fromWorker = QTRunner::CreateMovieThumbnail(&file_, 64);
    });
    worker.join();
    EXPECT_FALSE(fromWorker);
}

}  // namespace
}  // namespace qmvantor
