// CopyPixmapArea of 2048 x 2048 32-bit pixels basic to basic and from 256 x 256 tiles,
// beside memcpy and pixman_blt of the same bytes; ConvertRGBAToPremultiplied32 of 4 MP
// beside Pillow's RGBA to RGBa conversion. After the run each pair's ratio is printed.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/RatioReporter.h"
#include "bench/common/PillowTiming.h"
#include "framework/core/CMemoryPixmap.h"
#include "framework/core/CVirtualHeap.h"
#include "framework/core/CVirtualPixmap.h"
#include "framework/core/PixmapArea.h"
#include "framework/graphics/CPixScaler.h"
#include "framework/graphics/PixelConversions.h"

namespace {

constexpr int32_t kSide = 2048;
const platform::ui::Rect kWhole{0, 0, kSide, kSide};

void FillRandom(uint8_t* bytes, size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t v = random();
        std::memcpy(bytes + i, &v, 4);
    }
}

void SetRate(benchmark::State& state, int64_t bytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BM_CopyPixmapBasic(benchmark::State& state)
{
    Tarvik::CMemoryPixmap from(32, kSide, kSide, 1, 4, 0), to(32, kSide, kSide, 1, 4, 0);
    FillRandom(from.GetBaseAddress(), from.GetPixelBytes(), 1);
    for (auto _ : state) {
        Tarvik::CopyPixmapArea(to, from, kWhole, kWhole, 0, 1, 0, 1);
        benchmark::DoNotOptimize(to.GetBaseAddress());
    }
    SetRate(state, int64_t(kSide) * kSide * 4);
}
BENCHMARK(BM_CopyPixmapBasic)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> from(size_t(kSide) * kSide * 4), to(from.size());
    FillRandom(from.data(), from.size(), 1);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    SetRate(state, int64_t(from.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_PixmanBlt(benchmark::State& state)
{
    std::vector<uint32_t> from(size_t(kSide) * kSide), to(from.size());
    FillRandom(reinterpret_cast<uint8_t*>(from.data()), from.size() * 4, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pixman_blt(from.data(), to.data(), kSide, kSide, 32, 32, 0, 0, 0, 0, kSide, kSide));
    }
    SetRate(state, int64_t(from.size()) * 4);
}
BENCHMARK(BM_PixmanBlt)->Unit(benchmark::kMillisecond);

void BM_CopyPixmapFromTiles(benchmark::State& state)
{
    namespace fs = std::filesystem;
    const fs::path parent = fs::temp_directory_path() / ("kv-bench-tiles-" + std::to_string(getpid()));
    fs::create_directories(parent);
    {
        Tarvik::CVirtualHeap heap(Tarvik::CString(parent.c_str()), 256ull << 20);
        Tarvik::CVirtualPixmap tiled(32, kSide, kSide, 1, 256, 256);
        Tarvik::CMemoryPixmap source(32, kSide, kSide, 1, 4, 0), to(32, kSide, kSide, 1, 4, 0);
        FillRandom(source.GetBaseAddress(), source.GetPixelBytes(), 1);
        Tarvik::CopyPixmapArea(tiled, source, kWhole, kWhole, 0, 1, 0, 1);
        for (auto _ : state) {
            Tarvik::CopyPixmapArea(to, tiled, kWhole, kWhole, 0, 1, 0, 1);
            benchmark::DoNotOptimize(to.GetBaseAddress());
        }
    }
    fs::remove_all(parent);
    SetRate(state, int64_t(kSide) * kSide * 4);
}
BENCHMARK(BM_CopyPixmapFromTiles)->Unit(benchmark::kMillisecond);

void BM_ConvertRGBAToPremultiplied(benchmark::State& state)
{
    Tarvik::CMemoryPixmap from(8, kSide, kSide, 4, 4, 0), to(32, kSide, kSide, 1, 4, 0);
    FillRandom(from.GetBaseAddress(), from.GetPixelBytes(), 2);
    for (auto _ : state) {
        Tarvik::ConvertRGBAToPremultiplied32(from, to, kWhole, kWhole);
        benchmark::DoNotOptimize(to.GetBaseAddress());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_ConvertRGBAToPremultiplied)->Unit(benchmark::kMillisecond);

void BM_PillowRGBAToRGBa(benchmark::State& state)
{
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    FillRandom(pixels.data(), pixels.size(), 2);
    kvbench::RunPillowScript(state, pixels, "bench/graphics/pil_premultiply.py",
                             std::to_string(kSide) + " " + std::to_string(kSide) + " 9");
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_PillowRGBAToRGBa)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Scaling one 8-bit plane: 4096 x 4096 onto 256 x 256 and 256 x 256 onto 1024 x 1024, all cells
// at once, beside Pillow's BOX and BILINEAR resize of the same image.
void BM_ScalerFinishCells(benchmark::State& state)
{
    const int32_t from = int32_t(state.range(0)), to = int32_t(state.range(1));
    Tarvik::CMemoryPixmap source(8, from, from, 1, 4, 0), destination(8, to, to, 1, 4, 0);
    FillRandom(source.GetBaseAddress(), source.GetPixelBytes(), 3);
    for (auto _ : state) {
        Tarvik::CPixmapScaler scaler(&destination, &source, destination.Bounds(), source.Bounds(), 0, 0, 1, 0, 1);
        benchmark::DoNotOptimize(scaler.FinishCells(0, 0, scaler.GetColumns(), scaler.GetRows()));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * from * from);
}
BENCHMARK(BM_ScalerFinishCells)->Args({4096, 256})->Args({256, 1024})->Unit(benchmark::kMillisecond);

void BM_PillowResize(benchmark::State& state)
{
    const int32_t from = int32_t(state.range(0)), to = int32_t(state.range(1));
    std::vector<uint8_t> pixels(size_t(from) * from);
    FillRandom(pixels.data(), pixels.size(), 3);
    const std::string size = std::to_string(from) + " " + std::to_string(from) + " L " + std::to_string(to) + " " +
                             std::to_string(to) + " 9";
    kvbench::RunPillowScript(state, pixels, "bench/resize/pil_resize.py",
                             size + (state.range(2) != 0 ? " BILINEAR" : " BOX"));
    state.SetItemsProcessed(int64_t(state.iterations()) * from * from);
}
// The third argument: 0 BOX, 1 BILINEAR.
BENCHMARK(BM_PillowResize)
    ->Args({4096, 256, 0})
    ->Args({4096, 256, 1})
    ->Args({256, 1024, 0})
    ->Args({256, 1024, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvbench::NamedRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios({
        {"BM_CopyPixmapBasic", "BM_Memcpy"},
        {"BM_CopyPixmapBasic", "BM_PixmanBlt"},
        {"BM_CopyPixmapFromTiles", "BM_Memcpy"},
        {"BM_CopyPixmapFromTiles", "BM_PixmanBlt"},
        {"BM_ConvertRGBAToPremultiplied", "BM_PillowRGBAToRGBa/iterations:3/manual_time"},
        {"BM_ScalerFinishCells/4096/256", "BM_PillowResize/4096/256/0/iterations:3/manual_time"},
        {"BM_ScalerFinishCells/4096/256", "BM_PillowResize/4096/256/1/iterations:3/manual_time"},
        {"BM_ScalerFinishCells/256/1024", "BM_PillowResize/256/1024/0/iterations:3/manual_time"},
        {"BM_ScalerFinishCells/256/1024", "BM_PillowResize/256/1024/1/iterations:3/manual_time"},
    });
    benchmark::Shutdown();
    return 0;
}
