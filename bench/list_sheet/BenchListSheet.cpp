// 10,000 rows of heights 16 .. 20 in an outline list 400 pixels high. Layout: every row's
// size made stale, then the layout recomputed. Page scroll: the list scrolled a page at a
// time from top to bottom, each page's band drawn through the rows (the rows record, they
// do not paint). Each beside its floor: a plain loop over an array of the same heights
// (summing them all; for every page, summing from the top until the page's bottom, which is
// the walk the list makes since it keeps no positions). After the run each pair's ratio is
// printed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/RatioReporter.h"
#include "framework/containers/CListSheet.h"
#include "framework/containers/InstallFramework.h"
#include "framework/containers/PaneBuilders.h"
#include "framework/core/CString.h"
#include "framework/process/Framework.h"
#include "framework/graphics/CRegion.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"

namespace {

using Tarvik::CListSheet;
using Tarvik::CListSheetNode;
using Tarvik::CListSheetSlot;
using Tarvik::Point;
using Tarvik::Rect;

constexpr int kRows = 10000;
constexpr int32_t kPage = 400;

int32_t HeightOf(int index)
{
    return 16 + index % 5;
}

class Row : public CListSheetSlot {
public:
    Row(CListSheetNode* parent, int32_t height) : CListSheetSlot(parent), height_(height) {}
    void MeasureSize(Point& out) override { out = {200, height_}; }

private:
    int32_t height_;
};

class BenchList : public CListSheet {
public:
    BenchList(Tarvik::CView* parent, const Tarvik::CViewParams& params)
        : CListSheet(parent, params, Rect{0, 0, 200, kPage}, 0x40, 0xc303, 0, 0, 5)
    {
    }
    void FillRoot(std::vector<CListSheetSlot*>& children) override
    {
        for (int i = 0; i < kRows; ++i)
            children.push_back(new Row(GetRootNode(), HeightOf(i)));
    }
    void DrawSlot(CListSheetSlot*, Tarvik::CRegion*, const Rect* row, int32_t) override
    {
        drawn += row->bottom - row->top;
    }
    int64_t drawn = 0;
};

struct Setup {
    Setup()
    {
        Tarvik::InitFramework();
        Tarvik::InstallFramework();
        Tarvik::ForceLinkPaneBuilders();
        Tarvik::CViewParams params;
        window = std::make_unique<Tarvik::CWindow>(nullptr, Tarvik::kWin_Document, Tarvik::kWin_CanBullseye,
                                                   Tarvik::CWindowState(params), 0, false);
        window->BuildFromText(Tarvik::CString("CWindow(width: 240, height: 440) {}"));
        list = new BenchList(window.get(), params);
        list->Dispose();
        for (int i = 0; i < kRows; ++i)
            heights.push_back(static_cast<int16_t>(HeightOf(i)));
    }
    std::unique_ptr<Tarvik::CWindow> window;
    BenchList* list = nullptr;
    std::vector<int16_t> heights;
};

Setup& Shared()
{
    static Setup setup;
    return setup;
}

void BM_ListLayout(benchmark::State& state)
{
    Setup& s = Shared();
    CListSheetNode* root = s.list->GetRootNode();
    for (auto _ : state) {
        for (int32_t i = 0; i < root->CountChildren(); ++i)
            root->GetChild(i)->InvalidateSize();
        s.list->RequestLayout(false);
    }
    Rect interior;
    s.list->GetInterior(interior);
    state.counters["height"] = interior.bottom - interior.top;
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void BM_FloorSumHeights(benchmark::State& state)
{
    const std::vector<int16_t>& heights = Shared().heights;
    for (auto _ : state) {
        int32_t total = 0;
        for (int16_t h : heights) {
            benchmark::DoNotOptimize(h);
            total += h;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void BM_ListPageScroll(benchmark::State& state)
{
    Setup& s = Shared();
    s.list->RequestLayout(false);
    Rect interior;
    s.list->GetInterior(interior);
    const int32_t height = interior.bottom - interior.top;
    int64_t pages = 0;
    for (auto _ : state) {
        for (int32_t top = 0; top < height; top += kPage) {
            s.list->ScrollTo({0, top}, false, false);
            Rect frame;
            s.list->GetFrameRect(frame);
            s.list->Draw(Tarvik::CRegion(frame));
            ++pages;
        }
    }
    benchmark::DoNotOptimize(s.list->drawn);
    state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kAvgIterations);
}

void BM_FloorPageWalk(benchmark::State& state)
{
    const std::vector<int16_t>& heights = Shared().heights;
    int32_t height = 0;
    for (int16_t h : heights)
        height += h;
    for (auto _ : state) {
        int64_t touched = 0;
        for (int32_t top = 0; top < height; top += kPage) {
            // The rows above the page are walked over, the page's rows are visited.
            int32_t y = 0;
            for (size_t i = 0; i < heights.size() && y < top + kPage; ++i) {
                benchmark::DoNotOptimize(heights[i]);
                const int32_t end = y + heights[i];
                if (end > top)
                    touched += heights[i];
                y = end;
            }
        }
        benchmark::DoNotOptimize(touched);
    }
}

BENCHMARK(BM_ListLayout)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorSumHeights)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListPageScroll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorPageWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvbench::NamedRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios({
        {"BM_ListLayout", "BM_FloorSumHeights"},
        {"BM_ListPageScroll", "BM_FloorPageWalk"},
    });
    // The list goes with its window, before the framework's statics.
    Shared().window.reset();
    benchmark::Shutdown();
    return 0;
}
