// Drawing a view with 200 overlapping subviews over an offscreen-free root: the cost is
// the region arithmetic that gives each pixel to its frontmost subview.
#include <benchmark/benchmark.h>

#include "framework/views/CContext.h"

namespace {

using Tarvik::CRegion;
using Tarvik::Point;
using Tarvik::Rect;

// A root with no window and no device context behind it: bounds and window region are a fixed
// 800x600 and Draw does nothing, so no painting is mixed into the timing.
class BenchRoot : public Tarvik::CContext {
public:
    BenchRoot() : CContext(nullptr, Rect{0, 0, 800, 600}, 0, 1) {}
    Tarvik::HDC GetDC() override { return nullptr; }
    platform::ui::HWND GetWindowHandle() override { return nullptr; }
    void GetBounds(Rect& out) override { out = {0, 0, 800, 600}; }
    void GetWindowRegion(CRegion& out) override { out.SetToRect(Rect{0, 0, 800, 600}); }
    void Draw(const CRegion&) override {}
};

class BenchPane : public Tarvik::CView {
public:
    explicit BenchPane(const Rect& frame) : CView(nullptr, nullptr, frame, 0, 0, 0, 0, 2) {}
    void GetOffsetToContext(Point& out) const override { GetOffsetToParent(out); }
    void GetParentInterior(Rect& out) const override { out = {}; }
    // Reads the context and the shown state from the parent, which therefore must not be null.
    void SetParentView(Tarvik::CView* parent) override
    {
        SetContextAndPort(parent->GetContext());
        SetParentShown(parent->IsShown());
    }
    void Draw(const CRegion&) override {}
};

void BM_DrawSubviews200(benchmark::State& state)
{
    BenchRoot root;
    root.SetParentShown(true);
    for (int i = 0; i < 200; ++i) {
        // x stays below 700 and y below 500, so each 100x100 pane lies wholly inside the root.
        // Together the 200 panes cover 2,000,000 pixels of area over 480,000, about four deep on
        // average.
        const int32_t x = (i * 37) % 700, y = (i * 53) % 500;
        root.AppendSubview(new BenchPane({x, y, x + 100, y + 100}));
    }
    const CRegion all(0, 0, 800, 600);
    for (auto _ : state)
        root.DrawSubviews(all);
}

}  // namespace

BENCHMARK(BM_DrawSubviews200);
