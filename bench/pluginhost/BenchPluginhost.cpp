// Plug-in manager costs: discovering a folder of 200 plug-ins, and interning 10,000 names.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/resources/ModuleResources.h"
#include "pluginhost/manager/Manager.h"

namespace {

namespace hv = Honeyvine;
// Times a full manager cycle of opening, discovering a folder of plug-in copies and closing, and
// the interning of many names in a string pool. Each has a yardstick on the same input: opening
// the same files only to count their PiPL resources, and filling a std::unordered_set. The folder
// is built once and shared, and the name list comes out the same for both name cases. Manager and
// pool calls return an error code that goes through Failed, so a broken step is not reported as a
// fast one.
constexpr int kPlugins = 200;
constexpr int kNames = 10000;

const std::string& PluginFolder()
{
    // The copies are made on the first call only, and both callers make that call ahead of their
    // timed loop.
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kv-bench-plugins-XXXXXX").string();
        const std::string path = mkdtemp(pattern.data()) ? pattern : std::string();
        // Discovery skips a file whose bytes equal one already made into a plug-in, so each
        // copy carries its own number past the end of the image, where loading never looks.
        for (int i = 0; i < kPlugins; ++i) {
            const std::string copy = path + "/plugin" + std::to_string(i) + ".so";
            std::filesystem::copy_file(KV_BENCH_PLUGIN, copy);
            std::ofstream(copy, std::ios::binary | std::ios::app) << "copy " << i;
        }
        return path;
    }();
    return folder;
}

// A step that fails makes the case an error rather than a time.
bool Failed(benchmark::State& state, HVError error, const char* step)
{
    // Returns true on failure, so callers can break on it or chain steps with && and stop at the
    // first one that fails.
    if (error == 0)
        return false;
    state.SkipWithError(step);
    return true;
}

void BM_Discover200Plugins(benchmark::State& state)
{
    const std::string& folder = PluginFolder();
    for (auto _ : state) {
        HVHostProcs procs{};
        if (Failed(state, hv::OpenManager(&procs, nullptr, 0), "opening the manager"))
            break;
        // The count must be 201, one more than the 200 copies. A failure here does not break out,
        // so CloseManager below still runs and the opened manager is not left behind.
        if (!Failed(state, hv::AddFolder(nullptr, folder.c_str()), "adding the folder") &&
            !Failed(state, hv::DiscoverPlugins(), "discovering") && hv::S().plugins->count != kPlugins + 1)
            state.SkipWithError(
                ("not every plug-in was discovered: " + std::to_string(hv::S().plugins->count)).c_str());
        if (Failed(state, hv::CloseManager(), "closing the manager"))
            break;
    }
    state.SetItemsProcessed(state.iterations() * kPlugins);
}
BENCHMARK(BM_Discover200Plugins)->Unit(benchmark::kMillisecond);

void BM_ReadResourceSectionsOnly(benchmark::State& state)
{
    const std::string& folder = PluginFolder();
    for (auto _ : state) {
        size_t lists = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            int error = 0;
            auto module = platform::resources::ModuleResources::Open(entry.path().string(), error);
            // A file that does not open adds 0 and the scan goes on.
            lists += module ? module->Count("PiPL") : 0;
        }
        benchmark::DoNotOptimize(lists);
    }
    state.SetItemsProcessed(state.iterations() * kPlugins);
}
BENCHMARK(BM_ReadResourceSectionsOnly)->Unit(benchmark::kMillisecond);

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    // 100003 is prime and larger than kNames, so all the names differ, while their numbers jump
    // about: 0, 7919, 15838, and for i = 13, 102947 % 100003 = 2944.
    for (int i = 0; i < kNames; ++i)
        names.push_back("Suite Name " + std::to_string(i * 7919 % 100003));
    return names;
}

void BM_Intern10000Atoms(benchmark::State& state)
{
    const auto names = Names();
    for (auto _ : state) {
        // A new pool per iteration makes every name a first insertion; a reused pool would measure
        // lookups of names already present.
        HVStringPool* pool = nullptr;
        if (Failed(state, hv::NewStringPool(&pool), "making the pool"))
            break;
        for (const auto& n : names) {
            HVAtom atom = nullptr;
            // This break leaves only the inner loop, so the pool is still disposed of below.
            if (Failed(state, hv::PoolMakeAtom(pool, n.c_str(), &atom), "making an atom"))
                break;
            benchmark::DoNotOptimize(atom);
        }
        if (Failed(state, hv::DisposeStringPool(pool), "disposing of the pool"))
            break;
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_Intern10000Atoms)->Unit(benchmark::kMillisecond);

void BM_HashSet10000Names(benchmark::State& state)
{
    const auto names = Names();
    for (auto _ : state) {
        // The set is destroyed at the end of each iteration, inside the timed part, which matches
        // the pool's disposal in the case above.
        std::unordered_set<std::string> set;
        for (const auto& n : names)
            benchmark::DoNotOptimize(set.insert(n).first);
    }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_HashSet10000Names)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
