// Seed fills on a 4096 x 4096 plane through the sele set (the grey-level fill
// works on its 2600-row corner; the region fill on the whole plane), beside
// two raster sweeps of the same bottleneck rule as a plain-loop yardstick.

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/Sele.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::sele;

namespace {

constexpr int32_t kSize = 4096;

// Soft hills with noise, never 0: the fill reaches every pixel by long,
// winding bottleneck paths.
std::vector<uint8_t> Terrain()
{
    std::mt19937 rng(1);
    std::vector<uint8_t> v(size_t(kSize) * kSize);
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            const int hill = int(96 + 60 * ((x / 64 + y / 64) % 3) / 2);
            v[size_t(y) * kSize + size_t(x)] = uint8_t(std::clamp(hill + int(rng() % 64) - 32, 1, 255));
        }
    return v;
}

void BM_SeedFill8(benchmark::State& state)
{
    InitBottleneckTables();
    const std::vector<uint8_t> terrain = Terrain();
    std::vector<uint8_t> plane, scratch(terrain.size());
    const auto fill = Routine(FindProcTable(kSele, 6), kSeedFill8Slot);
    for (auto _ : state) {
        state.PauseTiming();
        plane = terrain;
        state.ResumeTiming();
        fill(plane.data(), scratch.data(), nullptr, kSize, kSize, 1300, 2048, kSize, kSize, 0, 255);
        benchmark::DoNotOptimize(plane.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSeedFillMaxRows) * kSize);
}
BENCHMARK(BM_SeedFill8)->Unit(benchmark::kMillisecond);

// Yardstick: one forward and one backward raster sweep of the bottleneck
// rule over the same corner, the least work a fill of it can do.
void BM_SeedFillPlainSweeps(benchmark::State& state)
{
    const std::vector<uint8_t> terrain = Terrain();
    std::vector<uint8_t> out(terrain.size());
    const size_t rows = kSeedFillMaxRows, cols = kSize;
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0);
        out[1300 * cols + 2048] = terrain[1300 * cols + 2048];
        for (size_t y = 0; y < rows; ++y)
            for (size_t x = 0; x < cols; ++x) {
                const size_t i = y * cols + x;
                uint8_t best = out[i];
                if (x > 0)
                    best = std::max(best, std::min(out[i - 1], terrain[i]));
                if (y > 0)
                    best = std::max(best, std::min(out[i - cols], terrain[i]));
                out[i] = best;
            }
        for (size_t y = rows; y-- > 0;)
            for (size_t x = cols; x-- > 0;) {
                const size_t i = y * cols + x;
                uint8_t best = out[i];
                if (x + 1 < cols)
                    best = std::max(best, std::min(out[i + 1], terrain[i]));
                if (y + 1 < rows)
                    best = std::max(best, std::min(out[i + cols], terrain[i]));
                out[i] = best;
            }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSeedFillMaxRows) * kSize);
}
BENCHMARK(BM_SeedFillPlainSweeps)->Unit(benchmark::kMillisecond);

// Region fill of the whole plane from one seed, with a small and a large span
// stack: the small one overflows and finishes in later passes.
void BM_FillLabelRegions8(benchmark::State& state)
{
    const int32_t stackBytes = int32_t(state.range(0));
    std::vector<uint8_t> base(size_t(kSize) * kSize, 1), plane;
    // Walls with gaps make the region wind.
    for (int32_t y = 64; y < kSize; y += 64)
        for (int32_t x = 0; x < kSize; ++x)
            if ((x + y) % 1024 > 8)
                base[size_t(y) * kSize + size_t(x)] = 0;
    base[0] = 2;
    auto stack = std::vector<uint8_t>(size_t(stackBytes));
    const auto fill = Routine(FindProcTable(kSele, 6), kFillLabelRegions8Slot);
    for (auto _ : state) {
        state.PauseTiming();
        plane = base;
        state.ResumeTiming();
        path::Rect16 bounds{};
        benchmark::DoNotOptimize(fill(plane.data(), kSize, kSize, kSize, &bounds, stack.data(), stackBytes, 1, 2, 9));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSize) * kSize);
}
BENCHMARK(BM_FillLabelRegions8)->Arg(200)->Arg(2000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
