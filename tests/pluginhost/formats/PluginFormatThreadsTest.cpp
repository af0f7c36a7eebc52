// Worker threads ask a plug-in format for thumbnails at once: the call lock serialises
// the messages and every answer is right.
#include <thread>
#include <vector>

#include "tests/pluginhost/formats/FormatFixture.h"

namespace {

using namespace pluginhost_testing;

TEST_F(FormatTest, ConcurrentThumbnailsAllAnswerThePattern)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 6;
    // One slot per thread, so the workers count without a lock. The totals are read only after
    // every join.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the thread
        // runs.
        threads.emplace_back([&, t] {
            ZFileSpec file = File("t" + std::to_string(t) + ".tst");
            for (int i = 0; i < kEach; ++i) {
                ThumbMetaLib::ThumbnailInfo info;
                auto pixels = format->CreateThumbnail(file, 256, &info);
                if (!pixels || pixels->width != 64 || pixels->height != 48 || info.status != 77) {
                    ++wrong[size_t(t)];
                    continue;
                }
                const uint8_t* base = pixels->GetAddress();
                // The second plane starts after the 48 rows of the first.
                const size_t green = size_t(48) * pixels->rowBytes;
                if (base[5] != ExpectedSample(0, 5, 0) ||
                    base[green + 10 * pixels->rowBytes] != ExpectedSample(1, 0, 10))
                    ++wrong[size_t(t)];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(wrong[size_t(t)], 0) << t;
    // 8 threads with 6 calls each must give 48 reads. A smaller number would mean that some call
    // was refused or answered without the plug-in.
    EXPECT_EQ(Counter("PixelReads"), kThreads * kEach);
}

}  // namespace
