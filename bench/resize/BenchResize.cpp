// Destination megapixels per second of 8-bit four-channel resizes in every build of the resizer,
// beside libswscale and Pillow on the same pixels: a linear downscale by 1/2, interleaved and
// planar; cubic and Lanczos downscales of 2000 x 1500 to 1000 x 750 and 4x enlargements of
// 500 x 375 to 2000 x 1500; supersampling reductions of 6000 x 4000 by 2, 3.7 and 8, and at the
// native level by 2 and 3.7 beside a copy of their source and Pillow, with the ratios at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "bench/common/PillowTiming.h"
#include "bench/common/RatioReporter.h"
#include "resize/Resize.h"

namespace {

// Measures the resizer at chosen processor levels, with libswscale and Pillow on the same pixels,
// in destination megapixels per second. The source images are synthetic, built once on first use
// and shared, while the resizer and libswscale cases allocate their output before the timed loop.
// Range arguments pick the level, filter, scaling or divisor; a level above the processor's own is
// reported as an error. Each resizer case sets its level itself, so it does not depend on which
// case ran before. main runs everything first and then prints the ratios for the native-level
// reductions.
constexpr int kSrcW = 2000, kSrcH = 1500, kDstW = 1000, kDstH = 750;

const std::vector<uint8_t>& Source()
{
    static const std::vector<uint8_t> src = [] {
        std::vector<uint8_t> v(static_cast<size_t>(kSrcW) * kSrcH * 4);
        // The wave stays between 7 and 247, so no byte wraps, and c + 1 gives each channel its own
        // horizontal frequency.
        for (int y = 0; y < kSrcH; ++y)
            for (int x = 0; x < kSrcW; ++x)
                for (int c = 0; c < 4; ++c)
                    v[(static_cast<size_t>(y) * kSrcW + x) * 4 + c] =
                        static_cast<uint8_t>(127 + 120 * std::sin(x * 0.013 * (c + 1)) * std::cos(y * 0.021));
        return v;
    }();
    return src;
}

// The same pixels as four planes.
const std::vector<std::vector<uint8_t>>& Planes()
{
    static const std::vector<std::vector<uint8_t>> planes = [] {
        std::vector<std::vector<uint8_t>> p(4, std::vector<uint8_t>(static_cast<size_t>(kSrcW) * kSrcH));
        const auto& s = Source();
        // Byte i * 4 + c becomes entry i of plane c, so byte 9 of the interleaved image is
        // p[1][2].
        for (size_t i = 0; i < p[0].size(); ++i)
            for (int c = 0; c < 4; ++c)
                p[c][i] = s[i * 4 + c];
        return p;
    }();
    return planes;
}

// Fits only the cases with a 1000 x 750 output, where each iteration adds 0.75 megapixels; kIsRate
// then divides the total by the measured time.
void SetRate(benchmark::State& state)
{
    state.counters["dst_MPix_per_s"] =
        benchmark::Counter(static_cast<double>(kDstW) * kDstH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Treats levels as ordered, so a processor of level 2 runs levels 0 to 2 and the cases for 3 and 4
// are skipped with an error.
bool LevelAvailable(uint32_t level)
{
    return level <= resize::ResizeLevelForType(resize::CpuDetectType());
}

void BM_ResizeInterleaved(benchmark::State& state)
{
    const auto level = static_cast<uint32_t>(state.range(0));
    if (!LevelAvailable(level)) {
        state.SkipWithError("level not supported by this processor");
        return;
    }
    // The check above has to come first, so that code for a level the processor lacks is never
    // selected.
    resize::ResizeForceProcessorLevelForTesting(level);
    const auto& src = Source();
    std::vector<uint8_t> dst(static_cast<size_t>(kDstW) * kDstH * 4);
    for (auto _ : state) {
        // Source and destination strides are in bytes, four per pixel. The rectangle 0, 0, kSrcW,
        // kSrcH takes in the whole image, and 0.5 is destination size over source size.
        resize::ResizeImage8uC4(src.data(), kSrcW, kSrcH, kSrcW * 4, 0, 0, kSrcW, kSrcH, dst.data(), kDstW * 4, kDstW,
                                kDstH, 0.5, 0.5, resize::kResizeLinear);
        benchmark::DoNotOptimize(dst.data());
    }
    SetRate(state);
}

void BM_ResizePlanar(benchmark::State& state)
{
    const auto level = static_cast<uint32_t>(state.range(0));
    if (!LevelAvailable(level)) {
        state.SkipWithError("level not supported by this processor");
        return;
    }
    resize::ResizeForceProcessorLevelForTesting(level);
    const auto& planes = Planes();
    const uint8_t* src[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
    std::vector<std::vector<uint8_t>> out(4, std::vector<uint8_t>(static_cast<size_t>(kDstW) * kDstH));
    uint8_t* dst[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
    for (auto _ : state) {
        // Each plane holds one byte per pixel, so the strides here are plain widths, unlike the
        // interleaved call with its factor of 4.
        resize::ResizeImage8uP4(src, kSrcW, kSrcH, kSrcW, 0, 0, kSrcW, kSrcH, dst, kDstW, kDstW, kDstH, 0.5, 0.5,
                                resize::kResizeLinear);
        benchmark::DoNotOptimize(out[0].data());
    }
    SetRate(state);
}

void BM_SwscaleBilinear(benchmark::State& state, AVPixelFormat format)
{
    // Input and output share one format, so libswscale only scales and converts no colours.
    SwsContext* ctx =
        sws_getContext(kSrcW, kSrcH, format, kDstW, kDstH, format, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!ctx) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    const bool planar = format == AV_PIX_FMT_GBRAP;
    const auto& src = Source();
    const auto& planes = Planes();
    std::vector<uint8_t> dstStore(static_cast<size_t>(kDstW) * kDstH * 4);
    const uint8_t* srcSlices[4] = {src.data(), nullptr, nullptr, nullptr};
    int srcStrides[4] = {kSrcW * 4, 0, 0, 0};
    uint8_t* dstSlices[4] = {dstStore.data(), nullptr, nullptr, nullptr};
    int dstStrides[4] = {kDstW * 4, 0, 0, 0};
    // Interleaved data uses only the first pointer and stride. For planar data all four are
    // replaced, and dstStore is split into planes of 750,000 bytes, plane c starting at 750,000 *
    // c.
    if (planar) {
        const size_t plane = static_cast<size_t>(kDstW) * kDstH;
        for (int c = 0; c < 4; ++c) {
            srcSlices[c] = planes[c].data();
            srcStrides[c] = kSrcW;
            dstSlices[c] = dstStore.data() + plane * c;
            dstStrides[c] = kDstW;
        }
    }
    for (auto _ : state) {
        sws_scale(ctx, srcSlices, srcStrides, 0, kSrcH, dstSlices, dstStrides);
        benchmark::DoNotOptimize(dstStore.data());
    }
    sws_freeContext(ctx);
    SetRate(state);
}

void RunPillow(benchmark::State& state, const std::vector<uint8_t>& src, int srcW, int srcH, int dstW, int dstH,
               int repeats, const char* filter)
{
    // The arguments go in a fixed order; the bilinear case sends "2000 1500 RGBA 1000 750 15
    // BILINEAR".
    kvbench::RunPillowScript(state, src, "bench/resize/pil_resize.py",
                             std::to_string(srcW) + " " + std::to_string(srcH) + " RGBA " + std::to_string(dstW) + " " +
                                 std::to_string(dstH) + " " + std::to_string(repeats) + " " + filter);
}

void BM_PillowBilinear(benchmark::State& state)
{
    RunPillow(state, Source(), kSrcW, kSrcH, kDstW, kDstH, 15, "BILINEAR");
    SetRate(state);
}

// ---- cubic and Lanczos: 2000 x 1500 -> 1000 x 750, and 500 x 375 -> 2000 x 1500

struct Scaling {
    int srcW, srcH, dstW, dstH;
};
// Both entries keep the 4:3 shape, so the horizontal and vertical factors agree: 0.5 for the first
// and 4 for the second.
constexpr Scaling kScalings[2] = {{kSrcW, kSrcH, kDstW, kDstH}, {500, 375, 2000, 1500}};

// The top-left 500 x 375 of the source, for the enlargement.
const std::vector<uint8_t>& SourceOf(const Scaling& sc)
{
    static const std::vector<uint8_t> small = [] {
        std::vector<uint8_t> v(static_cast<size_t>(500) * 375 * 4);
        // A source row is 8000 bytes long and only its first 2000 are taken, which leaves the
        // small image tightly packed.
        for (int y = 0; y < 375; ++y)
            std::memcpy(&v[static_cast<size_t>(y) * 500 * 4], &Source()[static_cast<size_t>(y) * kSrcW * 4], 500 * 4);
        return v;
    }();
    // The choice rests on width alone: every width other than kSrcW gets the 500 x 375 image, so a
    // new entry in kScalings with another size needs its own source here.
    return sc.srcW == kSrcW ? Source() : small;
}

// Takes the output size from the scaling, so one iteration counts 0.75 megapixels for the
// reduction and 3 for the enlargement.
void SetRateOf(benchmark::State& state, const Scaling& sc)
{
    state.counters["dst_MPix_per_s"] = benchmark::Counter(
        static_cast<double>(sc.dstW) * sc.dstH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// range(0): level; range(1): interpolation code; range(2): scaling (0 reduce, 1 enlarge).
void BM_ResizeKind(benchmark::State& state)
{
    const auto level = static_cast<uint32_t>(state.range(0));
    if (!LevelAvailable(level)) {
        state.SkipWithError("level not supported by this processor");
        return;
    }
    resize::ResizeForceProcessorLevelForTesting(level);
    const Scaling& sc = kScalings[state.range(2)];
    const auto& src = SourceOf(sc);
    std::vector<uint8_t> dst(static_cast<size_t>(sc.dstW) * sc.dstH * 4);
    // The factors are derived from the sizes, so they always agree with the buffer allocated
    // above.
    const double fx = static_cast<double>(sc.dstW) / sc.srcW, fy = static_cast<double>(sc.dstH) / sc.srcH;
    for (auto _ : state) {
        resize::ResizeImage8uC4(src.data(), sc.srcW, sc.srcH, sc.srcW * 4, 0, 0, sc.srcW, sc.srcH, dst.data(),
                                sc.dstW * 4, sc.dstW, sc.dstH, fx, fy, static_cast<int32_t>(state.range(1)));
        benchmark::DoNotOptimize(dst.data());
    }
    SetRateOf(state, sc);
}

// libswscale on interleaved RGBA with the given flags.
void RunSwscale(benchmark::State& state, const std::vector<uint8_t>& src, const Scaling& sc, int flags)
{
    SwsContext* ctx = sws_getContext(sc.srcW, sc.srcH, AV_PIX_FMT_RGBA, sc.dstW, sc.dstH, AV_PIX_FMT_RGBA, flags,
                                     nullptr, nullptr, nullptr);
    // Returning here leaves nothing to free, since no context was made.
    if (!ctx) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    std::vector<uint8_t> dst(static_cast<size_t>(sc.dstW) * sc.dstH * 4);
    const uint8_t* srcSlices[4] = {src.data(), nullptr, nullptr, nullptr};
    const int srcStrides[4] = {sc.srcW * 4, 0, 0, 0};
    uint8_t* dstSlices[4] = {dst.data(), nullptr, nullptr, nullptr};
    const int dstStrides[4] = {sc.dstW * 4, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(ctx, srcSlices, srcStrides, 0, sc.srcH, dstSlices, dstStrides);
        benchmark::DoNotOptimize(dst.data());
    }
    sws_freeContext(ctx);
    SetRateOf(state, sc);
}

// range(0): SWS_BICUBIC or SWS_LANCZOS; range(1): scaling.
void BM_SwscaleKind(benchmark::State& state)
{
    // range(0) is the libswscale flag itself and is passed on unchanged, whereas the scaling is an
    // index into kScalings.
    const Scaling& sc = kScalings[state.range(1)];
    RunSwscale(state, SourceOf(sc), sc, static_cast<int>(state.range(0)));
}

// range(0): 0 BICUBIC, 1 LANCZOS; range(1): scaling.
void BM_PillowKind(benchmark::State& state)
{
    const Scaling& sc = kScalings[state.range(1)];
    RunPillow(state, SourceOf(sc), sc.srcW, sc.srcH, sc.dstW, sc.dstH, 7, state.range(0) == 0 ? "BICUBIC" : "LANCZOS");
    SetRateOf(state, sc);
}

// ---- supersampling: 6000 x 4000 reduced by 2, 3.7 and 8

constexpr int kBigW = 6000, kBigH = 4000;
// The benchmarks pass an index into this table, not the divisor, so reordering it changes what
// divisor:0 to divisor:2 mean in the reported names.
constexpr double kDivisors[3] = {2.0, 3.7, 8.0};

const std::vector<uint8_t>& BigSource()
{
    static const std::vector<uint8_t> src = [] {
        std::vector<uint8_t> v(static_cast<size_t>(kBigW) * kBigH * 4);
        // The sum is cut to its low 8 bits, which gives sharp jumps instead of the smooth waves of
        // the smaller source. For x = 100, y = 1, c = 0 it is 307 ^ 12 = 319, stored as 63.
        for (int y = 0; y < kBigH; ++y)
            for (int x = 0; x < kBigW; ++x)
                for (int c = 0; c < 4; ++c)
                    v[(static_cast<size_t>(y) * kBigW + x) * 4 + c] =
                        static_cast<uint8_t>((x * (c + 3) + y * 7) ^ (x >> 3));
        return v;
    }();
    return src;
}

// Gives outputs of 3000 x 2000, 1621 x 1081 and 750 x 500 for the divisors 2, 3.7 and 8.
Scaling Reduction(int index)
{
    const double d = kDivisors[index];
    // The cast truncates, so the small addition keeps a quotient that rounding left just under a
    // whole number from losing a pixel.
    return {kBigW, kBigH, static_cast<int>(kBigW / d + 1e-7), static_cast<int>(kBigH / d + 1e-7)};
}

// range(0): level; range(1): divisor index.
void BM_SuperSample(benchmark::State& state)
{
    const auto level = static_cast<uint32_t>(state.range(0));
    if (!LevelAvailable(level)) {
        state.SkipWithError("level not supported by this processor");
        return;
    }
    resize::ResizeForceProcessorLevelForTesting(level);
    const Scaling sc = Reduction(static_cast<int>(state.range(1)));
    // The factor comes from the divisor and not from the rounded sizes: for 3.7 it is 0.27027,
    // while 1621 / 6000 would give 0.27017.
    const double f = 1.0 / kDivisors[state.range(1)];
    const auto& src = BigSource();
    std::vector<uint8_t> dst(static_cast<size_t>(sc.dstW) * sc.dstH * 4);
    for (auto _ : state) {
        resize::ResizeImage8uC4(src.data(), sc.srcW, sc.srcH, sc.srcW * 4, 0, 0, sc.srcW, sc.srcH, dst.data(),
                                sc.dstW * 4, sc.dstW, sc.dstH, f, f, resize::kResizeSuperSample);
        benchmark::DoNotOptimize(dst.data());
    }
    SetRateOf(state, sc);
}

// The yardstick of the reductions: a copy of their source, which is what reading it at memory
// speed costs (the reductions write far less than they read).
void BM_CopySource(benchmark::State& state)
{
    const auto& src = BigSource();
    std::vector<uint8_t> copy(src.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), src.data(), src.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as read, so the memcpy cannot be dropped as
        // unused work.
        benchmark::ClobberMemory();
    }
}

// The reductions at this processor's own level; range(0): divisor index.
void BM_SuperSampleNative(benchmark::State& state)
{
    // Set explicitly because the cases that step through the levels run in the same process and
    // force other ones.
    resize::ResizeForceProcessorLevelForTesting(resize::ResizeLevelForType(resize::CpuDetectType()));
    const Scaling sc = Reduction(static_cast<int>(state.range(0)));
    const double f = 1.0 / kDivisors[state.range(0)];
    const auto& src = BigSource();
    std::vector<uint8_t> dst(static_cast<size_t>(sc.dstW) * sc.dstH * 4);
    for (auto _ : state) {
        resize::ResizeImage8uC4(src.data(), sc.srcW, sc.srcH, sc.srcW * 4, 0, 0, sc.srcW, sc.srcH, dst.data(),
                                sc.dstW * 4, sc.dstW, sc.dstH, f, f, resize::kResizeSuperSample);
        benchmark::DoNotOptimize(dst.data());
    }
    SetRateOf(state, sc);
}

void BM_SwscaleArea(benchmark::State& state)
{
    RunSwscale(state, BigSource(), Reduction(static_cast<int>(state.range(0))), SWS_AREA);
}

// Pillow's reduce for the whole divisors, its box filter for 3.7.
void BM_PillowReduce(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    const Scaling sc = Reduction(index);
    // Index 1 is the divisor 3.7, the only one in the table that is not whole.
    RunPillow(state, BigSource(), sc.srcW, sc.srcH, sc.dstW, sc.dstH, 3, index == 1 ? "BOX" : "REDUCE");
    SetRateOf(state, sc);
}

}  // namespace

// DenseRange includes both ends, so this registers levels 0 to 4.
BENCHMARK(BM_ResizeInterleaved)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizePlanar)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SwscaleBilinear, rgba, AV_PIX_FMT_RGBA)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SwscaleBilinear, gbrap, AV_PIX_FMT_GBRAP)->Unit(benchmark::kMillisecond);
// With manual time the result is the duration the case reports, not the clock around its loop, and
// the iteration count is fixed instead of being searched for.
BENCHMARK(BM_PillowBilinear)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// The product gives 5 levels * 2 filters * 2 scalings = 20 cases.
BENCHMARK(BM_ResizeKind)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {resize::kResizeCubic, resize::kResizeLanczos}, {0, 1}})
    ->ArgNames({"level", "kind", "enlarge"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleKind)
    ->ArgsProduct({{SWS_BICUBIC, SWS_LANCZOS}, {0, 1}})
    ->ArgNames({"flags", "enlarge"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuperSample)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1, 2}})
    ->ArgNames({"level", "divisor"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySource)->Unit(benchmark::kMillisecond);
// Only the divisors 2 and 3.7 are registered at the native level; 8 is left to the cases by level.
BENCHMARK(BM_SuperSampleNative)->DenseRange(0, 1)->ArgName("divisor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleArea)->DenseRange(0, 2)->ArgName("divisor")->Unit(benchmark::kMillisecond);
// The argument name, the iteration count and manual time all become part of the reported name, and
// the ratio list in main spells that name out. A change here has to be made there too.
BENCHMARK(BM_PillowReduce)
    ->DenseRange(0, 2)
    ->ArgName("divisor")
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PillowKind)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"lanczos", "enlarge"})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Written out instead of using BENCHMARK_MAIN because the run needs its own reporter, which is
// asked for the ratios afterwards.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // A mistyped option ends the program before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvbench::NamedRatioReporter reporter;
    // This has to finish before PrintRatios, which works from the results the reporter received
    // during the run.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The reductions at the native level beside the copy of their source (goal: within 3x) and
    // beside Pillow's reduce (by 2) and box filter (by 3.7).
    reporter.PrintRatios({
        {"BM_SuperSampleNative/divisor:0", "BM_CopySource"},
        {"BM_SuperSampleNative/divisor:1", "BM_CopySource"},
        {"BM_SuperSampleNative/divisor:0", "BM_PillowReduce/divisor:0/iterations:2/manual_time"},
        {"BM_SuperSampleNative/divisor:1", "BM_PillowReduce/divisor:1/iterations:2/manual_time"},
    });
    benchmark::Shutdown();
    return 0;
}
