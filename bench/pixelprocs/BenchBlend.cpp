// Multiply and screen through a mask on one 2048 x 2048 8-bit and 16-bit
// plane, called through the blnd table as a plug-in would.

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendMultiplyScreen.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;

namespace {

// Times multiply and screen at two sample depths through one template, which sets up the tables,
// fetches the routine from its slot, builds three random planes and then calls the routine in the
// loop. The destination is not refilled between iterations, so each pass blends onto the result of
// the one before.
constexpr int32_t kSize = 2048;

// A fixed seed gives the same plane in every run. The modulus is top + 1, so top itself occurs:
// 32768 gives samples 0 to 32768, which still fit 16 bits.
template <class T>
std::vector<T> RandomPlane(uint32_t seed, uint32_t top)
{
    std::mt19937 rng(seed);
    std::vector<T> v(size_t(kSize) * kSize);
    for (auto& x : v)
        x = T(rng() % (top + 1));
    return v;
}

template <class T>
void BlendByMask(benchmark::State& state, TypedSlot<SeparableMaskFn<T>> slot, uint32_t top)
{
    InitBottleneckTables();
    const auto fn = Routine(slot);
    const std::vector<T> src = RandomPlane<T>(1, top), mask = RandomPlane<T>(3, top);
    std::vector<T> dst = RandomPlane<T>(2, top);
    // Strides are in bytes: 2048 for 8-bit samples, 4096 for 16-bit ones.
    const int32_t stride = kSize * int32_t(sizeof(T));
    for (auto _ : state) {
        fn(src.data(), dst.data(), mask.data(), kSize, kSize, stride, stride, stride);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSize * kSize * int64_t(sizeof(T)));
}

void BM_MultiplyByMask8(benchmark::State& s)
{
    BlendByMask<uint8_t>(s, kMultiplyByMask8Slot, 255);
}
void BM_ScreenByMask8(benchmark::State& s)
{
    BlendByMask<uint8_t>(s, kScreenByMask8Slot, 255);
}
void BM_MultiplyByMask16(benchmark::State& s)
{
    BlendByMask<uint16_t>(s, kMultiplyByMask16Slot, 32768);
}
void BM_ScreenByMask16(benchmark::State& s)
{
    BlendByMask<uint16_t>(s, kScreenByMask16Slot, 32768);
}

BENCHMARK(BM_MultiplyByMask8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenByMask8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiplyByMask16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenByMask16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
