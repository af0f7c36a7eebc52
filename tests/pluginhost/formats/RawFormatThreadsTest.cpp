// Worker threads decode raw files at once: the converter's suite is called on each
// thread without the plug-in call lock, and every answer is right.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/pluginhost/formats/RawFixture.h"

namespace {

using namespace ThumbMetaLib;
using pluginhost_testing::RawFormatTest;

TEST_F(RawFormatTest, ConcurrentRequestsAllAnswer)
{
    BringUp("fp_raw");
    constexpr int kThreads = 8;
    constexpr int kEach = 10;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ZFileSpec file = File("t" + std::to_string(t) + "_raw.nef");
            ZFileSpec jpeg = File("t" + std::to_string(t) + "_dev.jpg");
            for (int i = 0; i < kEach; ++i) {
                ThumbnailInfo info;
                auto pixels = format->CreateThumbnail(file, 256, &info);
                if (!pixels || pixels->width != 6 || pixels->GetAddress()[4 * 3] != 120 || info.orientation != 6)
                    ++wrong;
                if (format->ClassifyFile(jpeg, Tarvik::CString("jpg")) != 2)
                    ++wrong;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Counter("RawRequests"), kThreads * kEach * 2);
}

}  // namespace
