// The thumbnail road's slots on one 8-bit plane, beside libswscale scaling the
// same plane (area reduction and bilinear) as the yardstick.

#include "pixelprocs/Conv.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/Rsmp.h"
#include "pixelprocs/blnd/BlendMatte.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <random>
#include <vector>

using namespace pixelprocs;

namespace {

// Times 8-bit reduction, linear filtering, float-to-byte conversion and matte removal through
// routines looked up by slot, with libswscale doing comparable scaling jobs. Each case builds its
// pixels and tables and fetches its routines before the timed loop, then works on the same buffers
// in every iteration. Where a case has a row pass and a column pass, the row pass writes an
// intermediate plane that the column pass reads, so their order matters. Rates count kSize * kSize
// source pixels per iteration, whatever the output size or the number of passes.
constexpr int32_t kSize = 2048;
// Spare pixels on every side of the plane in the linear filter case, so reads a little outside the
// kSize area still land inside the buffer.
constexpr int32_t kMargin = 10;

std::vector<uint8_t> RandomPlane(size_t n)
{
    // The fixed seed makes runs repeatable, and two calls of the same size return identical bytes.
    std::mt19937 rng(1);
    std::vector<uint8_t> v(n);
    for (auto& x : v)
        x = uint8_t(rng());
    return v;
}

// starts and phases hold one entry per output pixel, while weights holds one pair for each of the
// 128 phases, shared by all output pixels.
struct LinearTable {
    std::vector<int32_t> starts;
    std::vector<uint8_t> phases;
    std::vector<int16_t> weights;
};

// Maps each output pixel centre back to the source. For 2048 to 1434, j = 0 gives x = 0.214, so
// start 0 and phase int(0.214 * 128) = 27, whose weights are 12928 for pixel 0 and 3456 for pixel
// 1.
LinearTable MakeLinear(int32_t from, int32_t to)
{
    LinearTable t{{}, {}, std::vector<int16_t>(2 * 128 + 8)};
    for (int p = 0; p < 128; ++p) {
        // Each pair sums to 16384, so flat areas keep their level; the pairs run from (16384, 0)
        // at phase 0 to (128, 16256) at phase 127, all within int16_t.
        t.weights[2 * p] = int16_t(16384 - 128 * p);
        t.weights[2 * p + 1] = int16_t(128 * p);
    }
    for (int32_t j = 0; j < to; ++j) {
        double x = (j + 0.5) * from / to - 0.5;
        int32_t i = int32_t(std::floor(x));
        int phase = int((x - i) * 128);
        // A start on the last pixel would need a neighbour past the end, so it takes phase 0,
        // whose second weight is 0. From 2048 to 1434 the starts run from 0 to 2046 and neither
        // end is clamped.
        if (i < 0 || i >= from - 1) {
            i = std::clamp(i, 0, from - 1);
            phase = 0;
        }
        t.starts.push_back(i);
        t.phases.push_back(uint8_t(phase));
    }
    return t;
}

void BM_BoxThird8(benchmark::State& state)
{
    auto src = RandomPlane(size_t(kSize) * kSize);
    // 2048 / 3 truncates to 682, and 682 runs of 3 cover 2046 of the 2048 columns and rows.
    const int32_t out = kSize / 3;
    std::vector<uint8_t> rows(size_t(kSize) * out), dst(size_t(out) * out);
    std::vector<int32_t> runs(out, 3);
    auto horz = Routine(rsmp::kBoxAverageHorz8Slot);
    auto vert = Routine(rsmp::kBoxAverageVert8Slot);
    for (auto _ : state) {
        // This pass keeps all 2048 rows and narrows each to 682 bytes, which is why the next call
        // reads rows with a stride of out.
        horz(src.data(), rows.data(), kSize, out, runs.data(), kSize, out);
        vert(rows.data(), dst.data(), out, out, runs.data(), out, out);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_BoxThird8);

void BM_SwscaleAreaThird8(benchmark::State& state)
{
    auto src = RandomPlane(size_t(kSize) * kSize);
    const int32_t out = kSize / 3;
    std::vector<uint8_t> dst(size_t(out) * out);
    // The context is made once outside the loop, so building its filters is not part of the
    // measured time.
    SwsContext* ctx =
        sws_getContext(kSize, kSize, AV_PIX_FMT_GRAY8, out, out, AV_PIX_FMT_GRAY8, SWS_AREA, nullptr, nullptr, nullptr);
    const uint8_t* in[1] = {src.data()};
    uint8_t* o[1] = {dst.data()};
    const int inStride[1] = {kSize}, outStride[1] = {out};
    for (auto _ : state) {
        sws_scale(ctx, in, inStride, 0, kSize, o, outStride);
        benchmark::DoNotOptimize(dst.data());
    }
    sws_freeContext(ctx);
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_SwscaleAreaThird8);

// One linear pass along rows, then one down columns, from 2048 x 2048 to 1434 x 1434.
void BM_FilterLinear8(benchmark::State& state)
{
    const int32_t out = 1434;  // 0.7 of the source
    const int32_t width = kSize + 2 * kMargin;
    auto src = RandomPlane(size_t(width) * (kSize + 2 * kMargin));
    // The intermediate plane keeps the margin rows, 2068 in all, but has no margin columns because
    // the row pass already yields finished columns.
    std::vector<uint8_t> rows(size_t(out) * (kSize + 2 * kMargin)), dst(size_t(out) * out);
    // One table serves both directions because source and output are square.
    LinearTable t = MakeLinear(kSize, out);
    auto horz = Routine(rsmp::kFilterHorz8Slot);
    auto vert = Routine(rsmp::kFilterVert8Slot);
    // With argument 2 the column pass reads the zero-filled rows plane, and with argument 1 dst is
    // never written; the buffers exist in each case, so only the passes differ.
    const bool doHorz = state.range(0) & 1, doVert = state.range(0) & 2;
    for (auto _ : state) {
        if (doHorz)
            horz(src.data() + kMargin, rows.data(), kSize + 2 * kMargin, out, t.starts.data(), t.phases.data(), width,
                 out, 2, t.weights.data());
        if (doVert)
            vert(rows.data() + size_t(kMargin) * out, dst.data(), out, out, t.starts.data(), t.phases.data(), out, out,
                 2, t.weights.data());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
// 1: along rows only, 2: down columns only, 3: both passes.
BENCHMARK(BM_FilterLinear8)->Arg(1)->Arg(2)->Arg(3);

void BM_SwscaleBilinear8(benchmark::State& state)
{
    const int32_t out = 1434;
    auto src = RandomPlane(size_t(kSize) * kSize);
    std::vector<uint8_t> dst(size_t(out) * out);
    SwsContext* ctx = sws_getContext(kSize, kSize, AV_PIX_FMT_GRAY8, out, out, AV_PIX_FMT_GRAY8, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    const uint8_t* in[1] = {src.data()};
    uint8_t* o[1] = {dst.data()};
    const int inStride[1] = {kSize}, outStride[1] = {out};
    for (auto _ : state) {
        sws_scale(ctx, in, inStride, 0, kSize, o, outStride);
        benchmark::DoNotOptimize(dst.data());
    }
    sws_freeContext(ctx);
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_SwscaleBilinear8);

void BM_Convert32fTo8(benchmark::State& state)
{
    std::vector<float> src(size_t(kSize) * kSize, 0.37f);
    std::vector<uint8_t> dst(src.size());
    auto fn = Routine(conv::kConvert32fTo8StridedSlot);
    for (auto _ : state) {
        // The float side is described in bytes: 4 from pixel to pixel and 2048 * 4 = 8192 from row
        // to row, against 1 and 2048 on the byte side.
        fn(src.data(), dst.data(), kSize, kSize, kSize * 4, kSize, 4, 1);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_Convert32fTo8);

void BM_MatteSwap8(benchmark::State& state)
{
    // Runs before the loop, so table setup is not timed.
    InitBottleneckTables();
    auto plane = RandomPlane(size_t(kSize) * kSize);
    auto alpha = RandomPlane(size_t(kSize) * kSize);
    auto remove = Routine(blnd::kRemoveBlackMatte8Slot);
    auto add = Routine(blnd::kAddWhiteMatte8Slot);
    for (auto _ : state) {
        // Both calls use plane as source and destination, so each iteration starts from the
        // previous one's result, not from the random pixels.
        remove(plane.data(), plane.data(), alpha.data(), kSize, kSize, kSize, kSize, kSize);
        add(plane.data(), plane.data(), alpha.data(), kSize, kSize, kSize, kSize, kSize);
        benchmark::DoNotOptimize(plane.data());
    }
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}
BENCHMARK(BM_MatteSwap8);

}  // namespace

BENCHMARK_MAIN();
