// CopyPixmapArea of 2048 x 2048 32-bit pixels basic to basic and from 256 x 256 tiles,
// beside memcpy and pixman_blt of the same bytes; ConvertRGBAToPremultiplied32 of 4 MP
// beside Pillow's RGBA to RGBa conversion; the incremental scaler beside Pillow's resize.
// After the run each pair's ratio of median times is printed.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// Scaling one 8-bit plane, all cells at once, beside Pillow's resize of the same image to the same
// size: reductions (area averaging, Pillow's BOX is the same filter) with a whole and a fractional
// ratio, enlargements (linear sampling, Pillow's BILINEAR is the nearest filter; BOX as well) with a
// whole and a fractional ratio. Both sides are timed by processor time (Pillow's script times its
// own resizes), so that other work on a shared machine does not count for either.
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

constexpr int kScaleRepetitions = 7;
const std::vector<std::pair<int64_t, int64_t>> kScaleCases = {{4096, 256}, {3000, 256}, {256, 1024}, {200, 700}};

void BM_PillowResize(benchmark::State& state)
{
    const int32_t from = int32_t(state.range(0)), to = int32_t(state.range(1));
    std::vector<uint8_t> pixels(size_t(from) * from);
    FillRandom(pixels.data(), pixels.size(), 3);
    const std::string size = std::to_string(from) + " " + std::to_string(from) + " L " + std::to_string(to) + " " +
                             std::to_string(to) + " 9";
    kvbench::RunPillowScript(state, pixels, "bench/graphics/pil_resize_cpu.py",
                             size + (state.range(2) != 0 ? " BILINEAR" : " BOX"));
    state.SetItemsProcessed(int64_t(state.iterations()) * from * from);
}

void ScaleArguments(benchmark::internal::Benchmark* b)
{
    for (const auto& [from, to] : kScaleCases)
        b->Args({from, to});
}

// The third argument: 0 BOX, 1 BILINEAR.
void PillowArguments(benchmark::internal::Benchmark* b)
{
    for (const auto& [from, to] : kScaleCases)
        for (const int64_t filter : {0, 1})
            b->Args({from, to, filter});
}

BENCHMARK(BM_ScalerFinishCells)->Apply(ScaleArguments)->Repetitions(kScaleRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PillowResize)
    ->Apply(PillowArguments)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(kScaleRepetitions)
    ->Unit(benchmark::kMillisecond);

// Times of every run of a benchmark (repetitions included) by name without the "repeats",
// "iterations" and "manual_time" parts; ratios of medians.
class MedianRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            Times& times = times_[BaseName(run.benchmark_name())];
            times.real.push_back(run.GetAdjustedRealTime());
            times.cpu.push_back(run.GetAdjustedCPUTime());
        }
    }

    // ours / theirs of the medians; `processor`: our processor time against the yardstick's own
    // (a manual time that a script measured by processor time), else real time on both sides.
    void PrintRatio(const std::string& ours, const std::string& theirs, bool processor) const
    {
        const auto a = times_.find(ours), b = times_.find(theirs);
        if (a == times_.end() || b == times_.end())
            return;
        const double mine = Median(processor ? a->second.cpu : a->second.real), yardstick = Median(b->second.real);
        if (yardstick > 0)
            std::printf("%s / %s = %.2f  (%.3f / %.3f ms, medians of %zu and %zu runs)\n", ours.c_str(), theirs.c_str(),
                        mine / yardstick, mine, yardstick, a->second.real.size(), b->second.real.size());
    }

private:
    struct Times {
        std::vector<double> real, cpu;
    };

    static std::string BaseName(std::string name)
    {
        for (const char* part : {"/repeats:", "/iterations:", "/manual_time"}) {
            const size_t at = name.find(part);
            if (at == std::string::npos)
                continue;
            const size_t end = name.find('/', at + 1);
            name.erase(at, end == std::string::npos ? std::string::npos : end - at);
        }
        return name;
    }

    static double Median(std::vector<double> values)
    {
        if (values.empty())
            return 0;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Repetitions of ours and of Pillow's alternate in time, so that a busy spell of the machine
    // falls on both sides.
    std::vector<char*> arguments(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    MedianRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_CopyPixmapBasic", "BM_Memcpy", false);
    reporter.PrintRatio("BM_CopyPixmapBasic", "BM_PixmanBlt", false);
    reporter.PrintRatio("BM_CopyPixmapFromTiles", "BM_Memcpy", false);
    reporter.PrintRatio("BM_CopyPixmapFromTiles", "BM_PixmanBlt", false);
    reporter.PrintRatio("BM_ConvertRGBAToPremultiplied", "BM_PillowRGBAToRGBa", false);
    for (const auto& [from, to] : kScaleCases) {
        const std::string size = std::to_string(from) + "/" + std::to_string(to);
        reporter.PrintRatio("BM_ScalerFinishCells/" + size, "BM_PillowResize/" + size + "/0", true);
        reporter.PrintRatio("BM_ScalerFinishCells/" + size, "BM_PillowResize/" + size + "/1", true);
    }
    benchmark::Shutdown();
    return 0;
}
