// Thumbnails of a format plug-in at 1 and 8 client threads (every message is serialised
// by the plug-in call lock), and the cost of one acceptance probe.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pluginhost/formats/PluginFileFormat.h"
#include "pluginhost/host/PluginHost.h"
#include "thumbmeta/Bringup.h"
#include "thumbmeta/FormatRegistry.h"

namespace {

using Honeyvine::PluginFileFormat;

// Times thumbnail creation and file acceptance through a plug-in format taken from the format
// registry, beside a plain memory fill. The first case to ask for the setup builds a temporary
// folder with the plug-in and a one-byte picture, sets the host's parameters, brings the host up
// and then searches the registry; later callers and other threads share the result. That order
// matters, since the files and parameters have to be in place before bring-up. If no plug-in
// format is found, format stays null and both plug-in cases report an error instead of a time.
struct Setup {
    std::string folder;
    PluginFileFormat* format = nullptr;
};

Setup& TheSetup()
{
    // A function static is initialised once even when eight threads arrive together; the others
    // wait for it. The object is never deleted, so it outlives the benchmarks.
    static Setup* setup = [] {
        auto* s = new Setup;
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-bench-formats-XXXXXX").string();
        s->folder = mkdtemp(pattern.data()) ? pattern : std::string();
        std::filesystem::create_directories(s->folder + "/Plug-Ins");
        std::filesystem::copy_file(KV_BENCH_FORMAT_PLUGIN, s->folder + "/Plug-Ins/format.so");
        std::ofstream(s->folder + "/picture.tst") << "x";
        setenv("KALVENOR_COMMON_FILES", s->folder.c_str(), 1);
        auto params = std::make_shared<ThumbMetaLib::TMLInitParams>();
        params->applicationFolder = ThumbMetaLib::TMLInitParams::NewString(s->folder.c_str());
        ThumbMetaLib::SetInitParams(params);
        Honeyvine::BringUpPluginHost();
        // The loop has no early exit, so with several plug-in formats registered the last one is
        // used.
        for (uint32_t i = 0; i < ThumbMetaLib::FormatRegistry::Count(); ++i) {
            if (auto* f = dynamic_cast<PluginFileFormat*>(ThumbMetaLib::FormatRegistry::At(i)))
                s->format = f;
        }
        return s;
    }();
    return *setup;
}

void BM_PluginThumbnail(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (!s.format) {
        state.SkipWithError("no plug-in format");
        return;
    }
    ZFileSpec file(Tarvik::CString((s.folder + "/picture.tst").c_str()));
    for (auto _ : state) {
        ThumbMetaLib::ThumbnailInfo info;
        benchmark::DoNotOptimize(s.format->CreateThumbnail(file, 256, &info));
    }
    state.SetItemsProcessed(state.iterations());
}
// Real time is needed here because a thread waiting for a lock uses hardly any CPU time, and CPU
// time would hide the wait.
BENCHMARK(BM_PluginThumbnail)->Threads(1)->Threads(8)->UseRealTime();

void BM_AcceptanceProbe(benchmark::State& state)
{
    Setup& s = TheSetup();
    if (!s.format) {
        state.SkipWithError("no plug-in format");
        return;
    }
    ZFileSpec file(Tarvik::CString((s.folder + "/picture.tst").c_str()));
    const Tarvik::CString extension("tst");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.format->Accepts(file, 0, 0, extension));
}
BENCHMARK(BM_AcceptanceProbe);

// The yardstick: the same 64 x 48 x 3 pattern filled into memory without any message.
void BM_PatternFillOnly(benchmark::State& state)
{
    std::vector<uint8_t> planes(64 * 48 * 3);
    for (auto _ : state) {
        // The planes lie one after another, 3072 bytes each, so plane 1, row 2, column 3 is byte
        // 3203 with value 10. The largest values, 63 * 4 = 252 and 47 * 5 = 235, fit a byte.
        for (int p = 0; p < 3; ++p) {
            for (int y = 0; y < 48; ++y) {
                for (int x = 0; x < 64; ++x)
                    planes[size_t(p * 64 * 48 + y * 64 + x)] = uint8_t(p == 0 ? x * 4 : p == 1 ? y * 5 : 128);
            }
        }
        benchmark::DoNotOptimize(planes.data());
    }
}
BENCHMARK(BM_PatternFillOnly);

}  // namespace

BENCHMARK_MAIN();
