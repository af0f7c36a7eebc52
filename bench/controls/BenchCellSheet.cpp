// Hit testing and drawing a strip of 10,000 cells whose lengths come from their items. The
// strip keeps no positions, so both walk the lengths from the first cell; the floor is a plain
// loop over the same lengths. DrawAll draws every cell; DrawEnd draws the last 400 pixels, as a
// window scrolled to the end would. Each "Sheet/<case>" runs beside its "Floor/<case>" and the end
// of the run prints the sheet's time over the floor's (processor time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/RatioReporter.h"
#include "framework/containers/CCellSheet.h"
#include "framework/containers/InstallFramework.h"
#include "framework/process/Framework.h"
#include "framework/graphics/CDevicePorts.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CRegion.h"
#include "framework/views/CViewParams.h"

namespace {

using Tarvik::CCellSheet;
using Tarvik::CRegion;
using Tarvik::Point;
using Tarvik::Rect;

constexpr int32_t kCells = 10000;
constexpr int32_t kSpacing = 1;
constexpr int32_t kHeight = 16;

int32_t LengthOf(int32_t i)
{
    return 2 + (i * 7) % 9;
}

class StripItem : public Tarvik::CCellSheetItem {
public:
    explicit StripItem(int32_t length) : length_(length) {}
    bool IsSelected() const override { return false; }
    void SetSelected(bool) override {}
    Point* GetSize(Point& out) override
    {
        out = {length_, kHeight};
        return &out;
    }
    void Draw(CCellSheet& sheet, int32_t, const Rect& cell, const Rect& frame, CRegion& remaining, CRegion& gap,
              CRegion&) override
    {
        static const Tarvik::CInk ink = Tarvik::CInk::CInkFromColor(Tarvik::CColor{0xFF00A000u}, 0);
        if (sheet.GetPort() != nullptr)
            sheet.GetPort()->FillRectWith(cell, ink);
        CRegion::Subtract(remaining, CRegion(cell), remaining);
        CRegion::Union(gap, CRegion(frame), gap);
    }

private:
    int32_t length_;
};

int32_t StripWidth()
{
    int64_t sum = 0;
    for (int32_t i = 0; i < kCells; ++i)
        sum += LengthOf(i) + kSpacing;
    return static_cast<int32_t>(sum - kSpacing);
}

// A free-standing strip sheet, drawing into an image as wide as the whole strip.
struct Strip {
    Strip()
    {
        Tarvik::InitFramework();
        Tarvik::InstallFramework();
        Tarvik::CViewParams params;
        sheet = std::make_unique<CCellSheet>(nullptr, params, Rect{0, 0, 400, kHeight}, 0, Tarvik::kBind_Scrollable, 1,
                                             Tarvik::kCellSheet_FlowRight | Tarvik::kCellSheet_OneDimension |
                                                 Tarvik::kCellSheet_SizeVariable,
                                             Rect{0, 0, 0, 0}, Point{4, kHeight}, Point{kSpacing, 0}, kCells);
        for (int32_t i = 0; i < kCells; ++i)
            sheet->MakeItems().push_back(new StripItem(LengthOf(i)));
        sheet->Relayout(true, false, false);
        image = std::make_unique<Tarvik::CImage>(0, 32, StripWidth(), kHeight);
        sheet->SetPort(image.get());
    }
    ~Strip() { sheet->SetPort(nullptr); }

    std::unique_ptr<CCellSheet> sheet;
    std::unique_ptr<Tarvik::CImage> image;
};

// Points spread over the whole strip, the same for the sheet and the floor.
std::vector<int32_t> HitPoints()
{
    std::vector<int32_t> points;
    const int32_t width = StripWidth();
    for (int32_t k = 0; k < 64; ++k)
        points.push_back(static_cast<int32_t>((int64_t{width} * (2 * k + 1)) / 128));
    return points;
}

void Sheet_HitTest(benchmark::State& state)
{
    Strip strip;
    const std::vector<int32_t> points = HitPoints();
    for (auto _ : state)
        for (int32_t x : points) {
            int32_t index = -1;
            benchmark::DoNotOptimize(strip.sheet->HitTestCell(Point{x, kHeight / 2}, &index));
            benchmark::DoNotOptimize(index);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}

void Floor_HitTest(benchmark::State& state)
{
    std::vector<int32_t> lengths(kCells);
    for (int32_t i = 0; i < kCells; ++i)
        lengths[static_cast<size_t>(i)] = LengthOf(i);
    benchmark::DoNotOptimize(lengths.data());
    const std::vector<int32_t> points = HitPoints();
    for (auto _ : state)
        for (int32_t x : points) {
            int64_t pos = 0;
            int32_t i = 0;
            while (i < kCells && pos + lengths[static_cast<size_t>(i)] + 2 * kSpacing <= x) {
                pos += lengths[static_cast<size_t>(i)] + kSpacing;
                ++i;
            }
            benchmark::DoNotOptimize(i);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}

void Sheet_DrawAll(benchmark::State& state)
{
    Strip strip;
    const CRegion all(0, 0, StripWidth(), kHeight);
    for (auto _ : state)
        strip.sheet->Draw(all);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCells);
}

void Floor_DrawAll(benchmark::State& state)
{
    std::vector<int32_t> lengths(kCells);
    for (int32_t i = 0; i < kCells; ++i)
        lengths[static_cast<size_t>(i)] = LengthOf(i);
    benchmark::DoNotOptimize(lengths.data());
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t length : lengths)
            sum += length + kSpacing;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCells);
}

// What a window redraws: the last 400 pixels of the strip, found by walking from the first cell.
void Sheet_DrawEnd(benchmark::State& state)
{
    Strip strip;
    const int32_t width = StripWidth();
    const CRegion end(width - 400, 0, width, kHeight);
    for (auto _ : state)
        strip.sheet->Draw(end);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCells);
}

BENCHMARK(Sheet_HitTest)->Name("Sheet/HitTest");
BENCHMARK(Floor_HitTest)->Name("Floor/HitTest");
BENCHMARK(Sheet_DrawAll)->Name("Sheet/DrawAll");
BENCHMARK(Floor_DrawAll)->Name("Floor/DrawAll");
BENCHMARK(Sheet_DrawEnd)->Name("Sheet/DrawEnd");
// Reaching the end takes the walk over every length: that walk is the end's floor too.
BENCHMARK(Floor_DrawAll)->Name("Floor/DrawEnd");

}  // namespace

int main(int argc, char** argv)
{
    kvbench::PrefixRatioReporter reporter("Sheet", "Floor", false);
    return kvbench::RunWithPrefixRatios(argc, argv, reporter);
}
