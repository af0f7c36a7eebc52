// The busiest memo routines on a 2048 x 2048 8-bit plane (four planes for
// interleaving), called through the registry as a plug-in would, each beside
// the plain code it has to beat: memcpy or memset per row, or a simple loop.

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::memo;

namespace {

// Times five plane routines, each paired with a hand-written version working on buffers of the
// same shape and seed. Every benchmark builds its buffers before the timed loop and ends in
// Finish, which turns the iteration count into a byte rate. Rates compare within a pair rather
// than across pairs, since the bytes counted per run differ: 4 MiB for copying, filling and
// halving, 16 MiB for the four-plane work.
constexpr int32_t kSize = 2048;
constexpr int64_t kPlaneBytes = int64_t(kSize) * kSize;

// Destinations are filled through this too, so their memory has been written once before timing
// and first-touch page faults stay out of the loop.
std::vector<uint8_t> RandomPlane(uint32_t seed, size_t bytes = size_t(kPlaneBytes))
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(bytes);
    for (auto& x : v)
        x = uint8_t(rng());
    return v;
}

// To be called after the timed loop, when the iteration count is final.
void Finish(benchmark::State& state, const void* dst, int64_t bytesPerRun)
{
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
    state.SetBytesProcessed(int64_t(state.iterations()) * bytesPerRun);
}

// Copies.

void BM_CopyRect8(benchmark::State& state)
{
    const auto fn = Routine(kCopyRect8Slot);
    const auto src = RandomPlane(1);
    auto dst = RandomPlane(2);
    for (auto _ : state) {
        fn(src.data(), dst.data(), kSize, kSize, kSize, kSize);
        benchmark::ClobberMemory();
    }
    Finish(state, dst.data(), kPlaneBytes);
}

void BM_CopyRowsMemcpy(benchmark::State& state)
{
    const auto src = RandomPlane(1);
    auto dst = RandomPlane(2);
    for (auto _ : state) {
        // One call per row, although the packed plane could go in a single memcpy, so the row
        // stepping is part of the cost.
        for (int32_t r = 0; r < kSize; ++r)
            std::memcpy(dst.data() + size_t(r) * kSize, src.data() + size_t(r) * kSize, kSize);
        benchmark::ClobberMemory();
    }
    Finish(state, dst.data(), kPlaneBytes);
}

// Fills.

void BM_FillRect8(benchmark::State& state)
{
    const auto fn = Routine(kFillRect8Slot);
    auto dst = RandomPlane(2);
    uint8_t value = 0;
    for (auto _ : state) {
        // The value changes with each pass and wraps from 255 to 0, so no pass rewrites the bytes
        // already there.
        fn(dst.data(), kSize, kSize, kSize, value++);
        benchmark::ClobberMemory();
    }
    Finish(state, dst.data(), kPlaneBytes);
}

void BM_FillRowsMemset(benchmark::State& state)
{
    auto dst = RandomPlane(2);
    uint8_t value = 0;
    for (auto _ : state) {
        for (int32_t r = 0; r < kSize; ++r)
            std::memset(dst.data() + size_t(r) * kSize, value, kSize);
        ++value;
        benchmark::ClobberMemory();
    }
    Finish(state, dst.data(), kPlaneBytes);
}

// Halving: 2 x 2 averages rounded half up; bytes counted on the source side.

void BM_HalveRect8(benchmark::State& state)
{
    const auto fn = Routine(kHalveRect8Slot);
    auto src = RandomPlane(1);
    // Half of each side is a quarter of the bytes: 1024 x 1024 = 1,048,576.
    std::vector<uint8_t> dst(size_t(kPlaneBytes / 4));
    // The descriptors point into the two vectors, which must therefore not be resized while they
    // are in use.
    const PlaneDesc s{src.data(), kSize, kSize, kSize, 1};
    const PlaneDesc d{dst.data(), kSize / 2, kSize / 2, kSize / 2, 1};
    for (auto _ : state) {
        fn(&s, &d, 0, 0);
        benchmark::ClobberMemory();
    }
    Finish(state, dst.data(), kPlaneBytes);
}

void BM_HalveLoop(benchmark::State& state)
{
    auto src = RandomPlane(1);
    std::vector<uint8_t> dst(size_t(kPlaneBytes / 4));
    for (auto _ : state) {
        for (int32_t r = 0; r < kSize / 2; ++r) {
            // Output row r takes source rows 2r and 2r + 1; the last, r = 1023, takes 2046 and
            // 2047, so the read stays inside the plane.
            const uint8_t* a = src.data() + size_t(2 * r) * kSize;
            const uint8_t* b = a + kSize;
            uint8_t* out = dst.data() + size_t(r) * (kSize / 2);
            // The sum is done in int and cannot overflow a byte. Samples 1, 2, 2, 1 give (6 + 2)
            // >> 2 = 2, and four samples of 255 give 1022 >> 2 = 255.
            for (int32_t c = 0; c < kSize / 2; ++c)
                out[c] = uint8_t((a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1] + 2) >> 2);
        }
        benchmark::ClobberMemory();
    }
    Finish(state, dst.data(), kPlaneBytes);
}

// Interleaving four planes into 4-byte pixels and back; bytes counted once per sample.

struct FourPlanes {
    std::vector<uint8_t> p[4];
    std::vector<uint8_t> pixels;
    // Planes and pixels all start with random content, so the same struct serves both directions:
    // whichever side is the input already holds data.
    FourPlanes()
        : p{RandomPlane(1), RandomPlane(2), RandomPlane(3), RandomPlane(4)}, pixels(RandomPlane(5, 4 * kPlaneBytes))
    {
    }
};

void BM_Interleave4_8(benchmark::State& state)
{
    const auto fn = Routine(kInterleave4_8Slot);
    FourPlanes b;
    for (auto _ : state) {
        // The planes' rows are 2048 bytes apart and the pixels' rows 8192, hence the larger last
        // stride.
        fn(b.p[0].data(), b.p[1].data(), b.p[2].data(), b.p[3].data(), b.pixels.data(), kSize, kSize, kSize, 4 * kSize);
        benchmark::ClobberMemory();
    }
    Finish(state, b.pixels.data(), 4 * kPlaneBytes);
}

void BM_InterleaveLoop(benchmark::State& state)
{
    FourPlanes b;
    for (auto _ : state) {
        for (int32_t r = 0; r < kSize; ++r) {
            const size_t in = size_t(r) * kSize;
            // Four output bytes per sample: row 1 starts at 2048 in each plane and at 8192 in the
            // pixels, and its column 3 fills bytes 8204 to 8207.
            uint8_t* out = b.pixels.data() + 4 * in;
            for (int32_t c = 0; c < kSize; ++c) {
                out[4 * c] = b.p[0][in + c];
                out[4 * c + 1] = b.p[1][in + c];
                out[4 * c + 2] = b.p[2][in + c];
                out[4 * c + 3] = b.p[3][in + c];
            }
        }
        benchmark::ClobberMemory();
    }
    Finish(state, b.pixels.data(), 4 * kPlaneBytes);
}

void BM_Deinterleave4_8(benchmark::State& state)
{
    const auto fn = Routine(kDeinterleave4_8Slot);
    FourPlanes b;
    for (auto _ : state) {
        // The source comes first here as well, so the pixel stride now stands before the plane
        // stride, the reverse of the interleaving call.
        fn(b.pixels.data(), b.p[0].data(), b.p[1].data(), b.p[2].data(), b.p[3].data(), kSize, kSize, 4 * kSize, kSize);
        benchmark::ClobberMemory();
    }
    Finish(state, b.p[0].data(), 4 * kPlaneBytes);
}

void BM_DeinterleaveLoop(benchmark::State& state)
{
    FourPlanes b;
    for (auto _ : state) {
        for (int32_t r = 0; r < kSize; ++r) {
            const size_t out = size_t(r) * kSize;
            // The same offsets as in BM_InterleaveLoop with the roles exchanged: byte k of each
            // pixel goes to plane k.
            const uint8_t* in = b.pixels.data() + 4 * out;
            for (int32_t c = 0; c < kSize; ++c) {
                b.p[0][out + c] = in[4 * c];
                b.p[1][out + c] = in[4 * c + 1];
                b.p[2][out + c] = in[4 * c + 2];
                b.p[3][out + c] = in[4 * c + 3];
            }
        }
        benchmark::ClobberMemory();
    }
    Finish(state, b.p[0].data(), 4 * kPlaneBytes);
}

// Benchmarks run and print in the order registered, which puts each routine directly above its
// plain counterpart.
BENCHMARK(BM_CopyRect8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyRowsMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillRect8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillRowsMemset)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HalveRect8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HalveLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Interleave4_8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InterleaveLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Deinterleave4_8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeinterleaveLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
