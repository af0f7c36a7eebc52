// A 2048 x 2048 RGB view made ready for the screen: three planes assembled
// into 4-byte display pixels and zoomed by 2, through the disp set, beside the
// same work as one plain loop as the yardstick.

#include "pixelprocs/Disp.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace pixelprocs;

namespace {

// Times packing three 8-bit planes into 4-byte pixels and enlarging them, once as two routine
// calls and once as a single loop. The routines pass the image through the intermediate buffer in
// View, while the loop writes straight to the zoomed one. Both start from the same seeded planes
// and count source pixels, so their rates compare directly.
constexpr int32_t kSize = 2048;
constexpr int16_t kZoom = 2;

std::vector<uint8_t> RandomPlane(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size_t(kSize) * kSize);
    for (auto& x : v)
        x = uint8_t(rng());
    return v;
}

struct View {
    std::vector<uint8_t> r = RandomPlane(1), g = RandomPlane(2), b = RandomPlane(3);
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kSize) * kSize * 4);
    // Zoom applies to both sides, so this holds four times the 16 MiB of pixels: 64 MiB.
    std::vector<uint8_t> zoomed = std::vector<uint8_t>(size_t(kSize) * kSize * 4 * kZoom * kZoom);
};

void BM_AssembleAndZoom(benchmark::State& state)
{
    InitBottleneckTables();
    View v;
    ProcPtr* disp = FindProcTable(kDisp, 4);
    auto interleave = Routine(disp::kInterleaveToXRGBSlot);
    auto zoom = Routine(disp::kZoom32Slot);
    for (auto _ : state) {
        interleave(v.r.data(), v.g.data(), v.b.data(), v.pixels.data(), kSize, kSize, kSize, 1);
        // Reads the pixels the line above has just written, so the two calls cannot be swapped.
        zoom(v.pixels.data(), v.zoomed.data(), kSize, kSize, kZoom);
        benchmark::DoNotOptimize(v.zoomed.data());
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_AssembleAndZoom)->Unit(benchmark::kMillisecond);

// Yardstick: each source pixel written straight into its zoomed block.
void BM_AssembleAndZoomPlainLoop(benchmark::State& state)
{
    View v;
    const size_t outCols = size_t(kSize) * kZoom;
    for (auto _ : state) {
        uint32_t* out = reinterpret_cast<uint32_t*>(v.zoomed.data());
        for (size_t y = 0; y < size_t(kSize); ++y) {
            // In output pixels: source row 1 starts at 1 * 2 * 4096 = 8192, which is output row 2.
            // Source pixel x = 3 of that row then fills columns 6 and 7 of output rows 2 and 3.
            uint32_t* row = out + y * kZoom * outCols;
            for (size_t x = 0; x < size_t(kSize); ++x) {
                const size_t i = y * kSize + x;
                // With r, g, b of 0x11, 0x22, 0x33 this is 0x33221100, stored on a little-endian
                // machine as 00 11 22 33: the unused byte first, then red, green and blue.
                const uint32_t px = uint32_t(v.r[i]) << 8 | uint32_t(v.g[i]) << 16 | uint32_t(v.b[i]) << 24;
                for (int dy = 0; dy < kZoom; ++dy)
                    for (int dx = 0; dx < kZoom; ++dx)
                        row[dy * outCols + x * kZoom + dx] = px;
            }
        }
        benchmark::DoNotOptimize(v.zoomed.data());
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_AssembleAndZoomPlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
