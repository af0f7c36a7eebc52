#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/system/RunLoop.h"
#include "foundation/thread/Runnable.h"
#include "foundation/thread/Thread.h"
#include "framework/core/CString.h"
#include "pluginhost/files/ZFileSpec.h"
#include "server/MovieRunner.h"
#include "thumbmeta/Pixels.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;
using ThumbMetaLib::Pixels;

// Runs the main loop until a worker quits it, failing after a deadline instead of
// hanging.
void RunMainLoopUntilQuit()
{
    struct Watchdog {
        bool* fired;
        void operator()(system::IQMTimer*)
        {
            *fired = true;
            system::IQMRunLoop::Main()->Stop();
        }
    };
    bool fired = false;
    system::WinTimer* watchdog = system::WinTimer::Make(
        20.0, QMAutoRelease(new base::impl::Invocation<system::IQMTimer*, Watchdog>(Watchdog{&fired})), false);
    system::IQMRunLoop::RunGUILoop();
    watchdog->Invalidate();
    EXPECT_FALSE(fired) << "the main loop's deadline passed";
}

class MovieRunnerTest : public ::testing::Test {
protected:
    void TearDown() override { SetMovieFrameSource(nullptr); }
    base::AutoReleaseScope pool_;
    ZFileSpec file_{Tarvik::CString("/nowhere/clip.mov")};
};

TEST_F(MovieRunnerTest, WorkersGetFramesMadeOnTheMainThreadOneAtATime)
{
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> offMain{0};
    SetMovieFrameSource([&](ZFileSpec&, uint32_t size) {
        if (!thread::IQMThread::IsMainThread())
            ++offMain;
        if (running.fetch_add(1) != 0)
            ++overlaps;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        running.fetch_sub(1);
        return Pixels::Create(size, size / 2, false, 3, ThumbMetaLib::kLayoutInterleaved, 1, 4, true);
    });
    constexpr int kWorkers = 4;
    std::atomic<int> finished{0};
    std::vector<uint32_t> widths(kWorkers, 0);
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&, i] {
            {
                base::AutoReleaseScope pool;
                auto pixels = QTRunner::CreateMovieThumbnail(&file_, uint32_t(100 + i));
                widths[i] = pixels ? pixels->width : 0;
            }
            if (++finished == kWorkers)
                system::IQMRunLoop::QuitGUILoop();
        });
    }
    RunMainLoopUntilQuit();
    for (std::thread& worker : workers)
        worker.join();
    for (int i = 0; i < kWorkers; ++i)
        EXPECT_EQ(widths[i], uint32_t(100 + i));
    EXPECT_EQ(offMain.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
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

TEST_F(MovieRunnerTest, NoDecoderOrAFailingOneGivesNothingAndTheWorkerWakes)
{
    auto pixels = QTRunner::CreateMovieThumbnail(&file_, 64);
    EXPECT_FALSE(pixels);

    SetMovieFrameSource([](ZFileSpec&, uint32_t) -> std::shared_ptr<Pixels> { throw std::runtime_error("bad movie"); });
    std::shared_ptr<Pixels> fromWorker = std::make_shared<Pixels>(1, 1, false, 3, 2, 1, 4, false);
    std::thread worker([&] {
        {
            base::AutoReleaseScope pool;
            fromWorker = QTRunner::CreateMovieThumbnail(&file_, 64);
        }
        system::IQMRunLoop::QuitGUILoop();
    });
    RunMainLoopUntilQuit();
    worker.join();
    EXPECT_FALSE(fromWorker);
}

}  // namespace
}  // namespace qmvantor
