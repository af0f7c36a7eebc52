// The routines keep no state and the shared tables are only read after start-up,
// so threads converting and re-matting their own buffers at once must agree
// with a single-threaded run.

#include "pixelprocs/Conv.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/Rsmp.h"
#include "pixelprocs/blnd/BlendMatte.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

using namespace pixelprocs;

namespace {

// The column count must be a multiple of 3, because the reduction averages columns in threes: 300
// become 100.
constexpr int32_t kRows = 16, kCols = 300;

struct Job {
    std::vector<float> source;
    std::vector<uint8_t> alpha, plane, reduced;
};

// The seed alone decides the contents, so two calls with one seed give equal jobs in separate
// buffers.
Job MakeJob(uint32_t seed)
{
    std::mt19937 rng(seed);
    Job j{std::vector<float>(kRows * kCols), std::vector<uint8_t>(kRows * kCols), std::vector<uint8_t>(kRows * kCols),
          std::vector<uint8_t>(kRows * kCols / 3)};
    for (auto& v : j.source)
        v = float(rng() % 1001) / 1000.0f;
    for (auto& a : j.alpha)
        a = uint8_t(rng());
    return j;
}

// The thumbnail road: float tile to 8-bit, matte swap, then a row reduction.
void RunRoad(Job& j)
{
    // The row pitches are in bytes, four per float in the source and one in the plane.
    SlotAs<conv::Convert32fTo8StridedFn>(TableOf(kConv), conv::kConvert32fTo8Strided)(
        j.source.data(), j.plane.data(), kRows, kCols, kCols * 4, kCols, 4, 1);
    // Both matte steps work in place, with the plane as source and destination.
    SlotAs<blnd::Matte8Fn>(TableOf(kBlnd), blnd::kRemoveBlackMatte8)(j.plane.data(), j.plane.data(), j.alpha.data(),
                                                                     kRows, kCols, kCols, kCols, kCols);
    SlotAs<blnd::Matte8Fn>(TableOf(kBlnd), blnd::kAddWhiteMatte8)(j.plane.data(), j.plane.data(), j.alpha.data(), kRows,
                                                                  kCols, kCols, kCols, kCols);
    std::vector<int32_t> runs(kCols / 3, 3);
    SlotAs<rsmp::BoxAverage8Fn>(TableOf(kRsmp), rsmp::kBoxAverageHorz8)(j.plane.data(), j.reduced.data(), kRows,
                                                                        kCols / 3, runs.data(), kCols, kCols / 3);
}

TEST(PixelprocsThreads, ConcurrentCallsOnSeparateBuffersAgree)
{
    // Must come before the threads start, since they read the tables without a lock.
    InitBottleneckTables();
    constexpr int kThreads = 6;
    std::vector<Job> expected, jobs;
    for (int t = 0; t < kThreads; ++t) {
        expected.push_back(MakeJob(uint32_t(t)));
        RunRoad(expected.back());
        // Built afresh from the same seed, so the threads start from unprocessed data.
        jobs.push_back(MakeJob(uint32_t(t)));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&jobs, t] {
            // Each round rewrites the plane from the untouched source, so twenty rounds must end
            // where one does.
            for (int i = 0; i < 20; ++i)
                RunRoad(jobs[t]);
        });
    for (auto& th : threads)
        th.join();
    // Comparing the last stage is enough, as it is computed from the results of the earlier ones.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(jobs[t].reduced, expected[t].reduced) << t;
}

}  // namespace
