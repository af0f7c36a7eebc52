// A map keyed by data values that share a long start, as "updateRefs" builds one from
// 65,536 links /home/someone/Documents/N: entering and finding every key, beside
// std::unordered_map with std::hash over the same bytes as the yardstick.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/data/Data.h"
#include "foundation/data/Map.h"

using namespace qmfoundation;

namespace {

// Each benchmark gets its strings from Links before timing starts, then in each iteration builds a
// map, enters every string and looks every one up. Map construction is therefore timed along with
// the entries and lookups. The hit count goes to DoNotOptimize so that the lookups can't be
// optimised away, and rates are given per link.
constexpr int kLinks = 65536;

std::vector<std::string> Links()
{
    std::vector<std::string> links;
    links.reserve(kLinks);
    for (int i = 0; i < kLinks; ++i)
        links.push_back("/home/someone/Documents/" + std::to_string(i));
    return links;
}

void BM_DataKeyedMap(benchmark::State& state)
{
    const std::vector<std::string> links = Links();
    for (auto _ : state) {
        // Opened inside the loop body, so whatever the scope does on leaving is part of each
        // iteration's time.
        base::AutoReleaseScope pool;
        std::vector<data::IQMData*> keys;
        keys.reserve(links.size());
        // Making the key objects is timed too; the std::unordered_map side likewise copies each
        // string into its node.
        for (const std::string& link : links)
            keys.push_back(data::IQMData::Make(link.data(), static_cast<int32_t>(link.size())));
        data::IQMMutableMap* map = data::IQMMutableMap::Make(kLinks);
        for (data::IQMData* key : keys)
            map->Add(key, key);
        int found = 0;
        for (data::IQMData* key : keys)
            found += map->Get(key) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kLinks);
}
BENCHMARK(BM_DataKeyedMap)->Unit(benchmark::kMillisecond);

void BM_StdUnorderedMap(benchmark::State& state)
{
    const std::vector<std::string> links = Links();
    for (auto _ : state) {
        std::unordered_map<std::string, const std::string*> map;
        // Room for all 65,536 keys up front, so no rehash falls inside the insertion loop.
        map.reserve(kLinks);
        for (const std::string& link : links)
            map.emplace(link, &link);
        int found = 0;
        for (const std::string& link : links)
            found += map.count(link) != 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kLinks);
}
BENCHMARK(BM_StdUnorderedMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
