// One built pyramid sampled and painted by several threads at once, each into
// its own canvas, with PackBits rows coded beside them: the routines keep no
// state, so every thread must match a single-threaded run.

#include "pixelprocs/File.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Pntg.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::pntg;

namespace {

constexpr int32_t kTip = 16, kRows = 24, kCols = 40;

struct Canvas {
    std::vector<uint8_t> planes, dst, packed;
    // This points into the heap buffer of planes. When a vector of canvases grows, its elements
    // are moved and that buffer keeps its address, so the pointer stays valid.
    PlaneSet set{};
    explicit Canvas(uint32_t seed) : planes(size_t(kRows * kCols)), dst(size_t(kRows * kCols)), packed(2048)
    {
        // Equal seeds give equal starting pixels, so a canvas can be reproduced from its index.
        std::mt19937 rng(seed);
        for (auto& v : dst)
            v = uint8_t(rng());
        Routine(kMakePlaneSetSlot)(planes.data(), kRows, 0, kCols, 0, 8, &set);
    }
};

// The order matters: sampling writes the dab mask into the planes, painting reads that mask
// through the set, and packing reads the painted pixels. The shift moves the sampling start, so
// each thread paints a different dab.
void Paint(Canvas& c, TipPyramid* const* pyramids, int32_t shift)
{
    Routine(kSampleTipRectTrilinear8Slot)(c.planes.data(), 0, 0, 50000, kCols, kRows, -shift * 9000, 40000,
                                          -shift * 7000, 41000, kCols, 0, 0, pyramids);
    Routine(kPaintColorByMask8Slot)(0, 0, 0, kRows, kCols, c.dst.data(), kCols, 200, &c.set);
    uint8_t* rows[1] = {c.packed.data()};
    // The whole canvas is coded as one row of 960 bytes. PackBits adds at most one byte per 128,
    // so 968 bytes at worst fit in the 2048 reserved.
    SlotAs<file::PackBitsEncodeRows8Fn>(TableOf(kFile), file::kPackBitsEncodeRows8)(c.dst.data(), rows, 1,
                                                                                    kRows * kCols, 0);
}

}  // namespace

TEST(PntgThreads, OnePyramidManyPainters)
{
    // This runs once on the main thread, before any worker looks up a routine.
    InitBottleneckTables();
    std::vector<uint8_t> tip(size_t(kTip * kTip));
    Routine(kRenderEllipseTip8Slot)(tip.data(), kTip, kTip, kTip, 2, 2, 200, 150, 60000, 26000, 0, 30000);
    int32_t scratchBytes = 0;
    const int32_t size = Routine(kTipPyramidSizeSlot)(&scratchBytes, kTip, kTip, 8, 1);
    std::vector<uint8_t> record(static_cast<size_t>(size)), scratch(static_cast<size_t>(scratchBytes));
    const uint8_t* source = tip.data();
    Routine(kBuildTipPyramidSlot)(reinterpret_cast<TipPyramid*>(record.data()), scratch.data(), kTip, 0, kTip, kTip, 8,
                                  1, &source);
    TipPyramid* pyramids[1] = {reinterpret_cast<TipPyramid*>(record.data())};

    constexpr int kThreads = 6;
    std::vector<Canvas> expected, canvases;
    for (int t = 0; t < kThreads; ++t) {
        expected.emplace_back(uint32_t(t));
        canvases.emplace_back(uint32_t(t));
    }
    // The noise depends on the destination's address, so each single-threaded
    // run paints into the very buffers the threads use, from the same start.
    std::vector<std::vector<uint8_t>> starts;
    for (auto& c : canvases)
        starts.push_back(c.dst);
    // Each canvas is painted here once, its results are saved as the expected ones, and its pixels
    // are put back for the threaded run.
    for (int t = 0; t < kThreads; ++t) {
        Paint(canvases[size_t(t)], pyramids, t);
        expected[size_t(t)].dst = canvases[size_t(t)].dst;
        expected[size_t(t)].packed = canvases[size_t(t)].packed;
        // The sizes match, so the pixels are copied into the existing buffer and its address does
        // not change.
        canvases[size_t(t)].dst = starts[size_t(t)];
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { Paint(canvases[size_t(t)], pyramids, t); });
    // All threads must finish before the canvases are read.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(canvases[size_t(t)].dst, expected[size_t(t)].dst) << t;
        EXPECT_EQ(canvases[size_t(t)].packed, expected[size_t(t)].packed) << t;
    }
}
