/*
 * Scales rectangles of pixmap planes, with the work cut into grid cells and each cell into steps,
 * so a caller can run it all, advance it a step at a time or stop it through a callback. Setting a
 * mapping builds a weight table for each axis, lays the grid over the destination and zeroes the
 * step counts, so it must come before any step. A step turns its counter into a destination block,
 * finds the source rectangle that block needs and passes both to ScaleSamples. There each source
 * row goes through a horizontal pass, is kept in a small cache and is then combined vertically.
 * Buffered areas give that code plain rows even where a rectangle crosses tiles or leaves the
 * pixmap.
 */
#include "framework/graphics/CPixScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include <emmintrin.h>

namespace Tarvik {

namespace {

using Rect = platform::ui::Rect;

// Reversed rectangles count as empty too, which callers rely on after ScalerIntersect.
bool ScalerRectEmpty(const Rect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

bool ScalerRectEqual(const Rect& a, const Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool ScalerRectInside(const Rect& inner, const Rect& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Rectangles that do not meet give a reversed result instead of a zero one, so test it with
// ScalerRectEmpty before use.
Rect ScalerIntersect(const Rect& a, const Rect& b)
{
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Worked out in 64 bits, because the distance between two 32-bit edges can pass 32 bits; reversed
// edges give 0.
int64_t ScalerExtent(int32_t low, int32_t high)
{
    return std::max<int64_t>(0, int64_t{high} - low);
}

// One axis of a grid: the count of cells and the widths of the first and last one.
void GridAxis(int32_t origin, int32_t extent, int32_t reference, int32_t cell, int32_t& count, int32_t& first,
              int32_t& last)
{
    count = first = last = 0;
    if (extent <= 0)
        return;
    // The distance from the origin to the next cell boundary, brought into 1 to cell because % can
    // give a negative result. A reference on the origin gives a full first cell, not one of width
    // 0.
    int64_t r = (int64_t{reference} - origin) % cell;
    if (r < 1)
        r += cell;
    // One cell covers the whole axis. last stays 0, and GetCellRect does not read it because its
    // test for cell 0 comes first.
    if (extent <= r) {
        count = 1;
        first = extent;
        return;
    }
    // What follows the first cell is split into full cells and a rest. Origin 0, extent 100,
    // reference 10 and cell 32 give first 10, q 2 and m 26, so four cells of 10, 32, 32 and 26.
    const int64_t q = (extent - r) / cell, m = (extent - r) % cell;
    first = static_cast<int32_t>(r);
    if (m < 1) {
        count = static_cast<int32_t>(q + 1);
        last = cell;
    } else {
        count = static_cast<int32_t>(q + 2);
        last = static_cast<int32_t>(m);
    }
}

}  // namespace

// ---- grid ------------------------------------------------------------------

CPixGrid::~CPixGrid() = default;

void CPixGrid::Reset()
{
    left_ = top_ = width_ = height_ = 0;
    columns_ = rows_ = 0;
    cellWidth_ = cellHeight_ = 0;
    firstWidth_ = firstHeight_ = lastWidth_ = lastHeight_ = 0;
}

// Moves the grid only; the cell counts and widths worked out by SetGrid stay as they are.
void CPixGrid::SetOriginXY(int32_t x, int32_t y)
{
    left_ = x;
    top_ = y;
}

// The cell rectangle gives both the cell size and the point the cell boundaries are aligned to; it
// need not lie inside the area.
void CPixGrid::SetGrid(const Rect& area, const Rect& cell)
{
    left_ = area.left;
    top_ = area.top;
    width_ = static_cast<int32_t>(std::min<int64_t>(ScalerExtent(area.left, area.right), INT32_MAX));
    height_ = static_cast<int32_t>(std::min<int64_t>(ScalerExtent(area.top, area.bottom), INT32_MAX));
    const int64_t cw = int64_t{cell.right} - cell.left, ch = int64_t{cell.bottom} - cell.top;
    // At least 1, since GridAxis divides by the cell size.
    cellWidth_ = cw < 1 ? 1 : static_cast<int32_t>(std::min<int64_t>(cw, INT32_MAX));
    cellHeight_ = ch < 1 ? 1 : static_cast<int32_t>(std::min<int64_t>(ch, INT32_MAX));
    GridAxis(left_, width_, cell.left, cellWidth_, columns_, firstWidth_, lastWidth_);
    GridAxis(top_, height_, cell.top, cellHeight_, rows_, firstHeight_, lastHeight_);
    // A grid of more cells than the limit is treated as having none, which bounds what CPixState
    // allocates for it. The area and the cell size stay set.
    if (int64_t{columns_} * rows_ > kMaxCells) {
        columns_ = rows_ = 0;
        firstWidth_ = firstHeight_ = lastWidth_ = lastHeight_ = 0;
    }
}

void CPixGrid::GetCellRect(int32_t column, int32_t row, Rect& out) const
{
    // Start and extent of cell i on one axis.
    auto axis = [](int32_t i, int32_t count, int32_t origin, int32_t first, int32_t last, int32_t size, int64_t& start,
                   int64_t& extent) {
        // Cell 0 is tested first, so a single cell takes its extent from first and not from last.
        if (i == 0) {
            start = origin;
            extent = first;
        } else {
            const bool isLast = i == count - 1;
            // For the last cell count - 2 equals i - 1, so both cases start after the first cell
            // and i - 1 full ones. In the grid of 10, 32, 32 and 26, cell 3 starts at 10 + 2 x 32
            // = 74 and ends at 100.
            start = int64_t{origin} + first + int64_t{(isLast ? count : i + 1) - 2} * size;
            extent = isLast ? last : size;
        }
    };
    int64_t x, w, y, h;
    axis(column, columns_, left_, firstWidth_, lastWidth_, cellWidth_, x, w);
    axis(row, rows_, top_, firstHeight_, lastHeight_, cellHeight_, y, h);
    // The sums are made in 64 bits and brought back to the range of a coordinate only here.
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    out = Rect{clamp(x), clamp(y), clamp(x + w), clamp(y + h)};
}

platform::ui::Rect CPixGrid::GetCellRect(int32_t column, int32_t row) const
{
    Rect r;
    GetCellRect(column, row, r);
    return r;
}

// The reference cell sits on the area's top-left corner, so the first column and row are full
// unless the area is smaller than a cell. A width of 100 with cells of 64 gives 64 and 36.
void CPixGrid::SetGridWithCellSize(const Rect& area, int32_t cellWidth, int32_t cellHeight)
{
    const Rect cell{area.left, area.top,
                    static_cast<int32_t>(std::clamp<int64_t>(int64_t{area.left} + cellWidth, INT32_MIN, INT32_MAX)),
                    static_cast<int32_t>(std::clamp<int64_t>(int64_t{area.top} + cellHeight, INT32_MIN, INT32_MAX))};
    SetGrid(area, cell);
}

// ---- state -----------------------------------------------------------------

CPixState::~CPixState() = default;

// Clearing a vector keeps its memory, so shrink_to_fit asks for that to be given back as well.
void CPixState::Reset()
{
    steps_.clear();
    steps_.shrink_to_fit();
    records_.clear();
    records_.shrink_to_fit();
    CPixGrid::Reset();
}

// Every cell starts again at step 0, even when the new grid equals the old one. Records are kept
// only if hasRecords_ is set, and are zeroed too.
void CPixState::SetGrid(const Rect& area, const Rect& cell)
{
    CPixGrid::SetGrid(area, cell);
    const size_t cells = static_cast<size_t>(columns_) * static_cast<size_t>(rows_);
    steps_.assign(cells, 0);
    if (hasRecords_)
        records_.assign(cells, std::array<uint8_t, 16>{});
    if (cells == 0) {
        steps_.shrink_to_fit();
        records_.shrink_to_fit();
    }
}

// A cell outside the grid reads as step 0, and SetCellStep ignores writes to it, so callers need
// not check first.
uint32_t CPixState::GetCellStep(int32_t column, int32_t row) const
{
    return InGrid(column, row) ? steps_[CellIndex(column, row)] : 0;
}

void CPixState::SetCellStep(int32_t column, int32_t row, uint32_t value)
{
    if (InGrid(column, row))
        steps_[CellIndex(column, row)] = value;
}

// The range is cut to the grid, so it may start before it or reach past it. The ends are added in
// 64 bits because a start plus a large count could overflow.
void CPixState::ClearCellRecords(int32_t firstColumn, int32_t firstRow, int32_t columns, int32_t rows)
{
    if (records_.empty())
        return;
    for (int64_t r = std::max(firstRow, 0); r < std::min<int64_t>(int64_t{firstRow} + rows, rows_); ++r)
        for (int64_t c = std::max(firstColumn, 0); c < std::min<int64_t>(int64_t{firstColumn} + columns, columns_); ++c)
            records_[CellIndex(static_cast<int32_t>(c), static_cast<int32_t>(r))].fill(0);
}

// Null for a cell outside the grid or when no records are kept. The pointer goes into the vector,
// so it must not be used after SetGrid or Reset.
uint8_t* CPixState::GetCellRecord(int32_t column, int32_t row)
{
    return InGrid(column, row) && !records_.empty() ? records_[CellIndex(column, row)].data() : nullptr;
}

// ---- process ---------------------------------------------------------------

CPixProcess::~CPixProcess() = default;

void CPixProcess::Reset()
{
    limit_ = 0;
    CPixState::Reset();
}

bool CPixProcess::ReportProgress(uint32_t count, ProgressCallback callback, void* argument)
{
    return callback == nullptr || callback(count, argument);
}

// This base step does no work of its own and only counts; CPixmapScaler supplies one that scales
// pixels. A cell with nothing left answers true, because false means that the callback asked to
// stop.
bool CPixProcess::StepCell(int32_t column, int32_t row, uint32_t& counter, uint32_t, ProgressCallback callback,
                           void* argument)
{
    if (!InGrid(column, row) || CPixState::GetCellStep(column, row) >= limit_)
        return true;
    // Counted before the callback is asked, so a step stays done when the callback stops the run
    // and a later run goes on after it.
    SetCellStep(column, row, CPixState::GetCellStep(column, row) + 1);
    ++counter;
    return ReportProgress(1, callback, argument);
}

bool CPixProcess::RunCell(int32_t column, int32_t row, uint32_t& counter, ProgressCallback callback, void* argument)
{
    bool result = true;
    while (InGrid(column, row) && CPixState::GetCellStep(column, row) < GetCellLimit(column, row)) {
        const uint32_t before = CPixState::GetCellStep(column, row);
        result = StepCell(column, row, counter, 1, callback, argument);
        // A StepCell that answers true without advancing the cell would loop for ever, so an
        // unchanged step ends the loop as well.
        if (!result || CPixState::GetCellStep(column, row) == before)
            break;
    }
    return result;
}

// No callback is passed, so nothing can stop the step and its answer carries no news. The counter
// tells whether anything was done: 0 means the cell had no step left.
uint32_t CPixProcess::StepCellOnce(int32_t column, int32_t row, uint32_t flag)
{
    uint32_t counter = 0;
    (void)StepCell(column, row, counter, flag, nullptr, nullptr);
    return counter;
}

// Runs without a callback until the cell reaches its limit, and gives up when a step reports no
// progress.
uint32_t CPixProcess::FinishCell(int32_t column, int32_t row)
{
    uint32_t done = 0;
    while (InGrid(column, row) && CPixState::GetCellStep(column, row) < GetCellLimit(column, row)) {
        const uint32_t n = StepCellOnce(column, row, 1);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

uint32_t CPixProcess::GetCellStep(int32_t column, int32_t row)
{
    return CPixState::GetCellStep(column, row);
}

uint32_t CPixProcess::GetCellRemaining(int32_t column, int32_t row)
{
    // min keeps the unsigned subtraction from wrapping if a cell's step is above the limit.
    return InGrid(column, row) ? limit_ - std::min(limit_, CPixState::GetCellStep(column, row)) : 0;
}

uint32_t CPixProcess::GetCellLimit(int32_t column, int32_t row)
{
    return InGrid(column, row) ? limit_ : 0;
}

// Goes row by row and stops at the first false. Cells outside the grid have limit 0 and pass as
// done, so the range may reach past the grid; 64-bit counters keep its end from overflowing.
bool CPixProcess::RunCells(int32_t column, int32_t row, int32_t columns, int32_t rows, uint32_t& counter,
                           ProgressCallback callback, void* argument)
{
    for (int64_t r = row; r < int64_t{row} + rows; ++r)
        for (int64_t c = column; c < int64_t{column} + columns; ++c)
            if (!RunCell(static_cast<int32_t>(c), static_cast<int32_t>(r), counter, callback, argument))
                return false;
    return true;
}

// Searches from the first cell every time and advances the first one that still has work. Repeated
// calls therefore finish the cells in row order, and 0 means that the range is done.
uint32_t CPixProcess::StepCellsOnce(int32_t column, int32_t row, int32_t columns, int32_t rows)
{
    for (int64_t r = row; r < int64_t{row} + rows; ++r)
        for (int64_t c = column; c < int64_t{column} + columns; ++c)
            if (const uint32_t n = StepCellOnce(static_cast<int32_t>(c), static_cast<int32_t>(r), 0); n != 0)
                return n;
    return 0;
}

// Defines four methods that differ only in what they call for each cell. For FinishCells that call
// does the work and the sum counts the steps taken; the others only read.
#define KV_PIX_SUM_OVER_RANGE(name, each)                                                                              \
    uint32_t CPixProcess::name(int32_t column, int32_t row, int32_t columns, int32_t rows)                             \
    {                                                                                                                  \
        uint32_t sum = 0;                                                                                              \
        for (int64_t r = row; r < int64_t{row} + rows; ++r)                                                            \
            for (int64_t c = column; c < int64_t{column} + columns; ++c)                                               \
                sum += each(static_cast<int32_t>(c), static_cast<int32_t>(r));                                         \
        return sum;                                                                                                    \
    }
KV_PIX_SUM_OVER_RANGE(FinishCells, FinishCell)
KV_PIX_SUM_OVER_RANGE(SumSteps, GetCellStep)
KV_PIX_SUM_OVER_RANGE(SumRemaining, GetCellRemaining)
KV_PIX_SUM_OVER_RANGE(SumLimits, GetCellLimit)
#undef KV_PIX_SUM_OVER_RANGE

bool CPixProcess::RunAll(uint32_t& counter, ProgressCallback callback, void* argument)
{
    // The hook runs only once all cells are done, so work placed there is skipped when the
    // callback stops the run.
    if (!RunCells(0, 0, columns_, rows_, counter, callback, argument))
        return false;
    return OnRunAllDone(counter, callback, argument);
}

// The hook gets its turn only when no cell has a step left. A caller can repeat this until it
// answers 0.
uint32_t CPixProcess::StepAllOnce()
{
    const uint32_t n = StepCellsOnce(0, 0, columns_, rows_);
    return n != 0 ? n : OnStepAllOnce();
}

uint32_t CPixProcess::FinishAll()
{
    return FinishCells(0, 0, columns_, rows_) + OnFinishAll();
}

uint32_t CPixProcess::SumAllSteps()
{
    return SumSteps(0, 0, columns_, rows_) + OnSumAllSteps();
}

uint32_t CPixProcess::SumAllRemaining()
{
    return SumRemaining(0, 0, columns_, rows_) + OnSumAllRemaining();
}

uint32_t CPixProcess::SumAllLimits()
{
    return SumLimits(0, 0, columns_, rows_) + OnSumAllLimits();
}

// This hook and those below add nothing by default. A derived class with work outside the cells
// should override them together, so that the sums of steps, remaining work and limits agree.
bool CPixProcess::OnRunAllDone(uint32_t&, ProgressCallback, void*)
{
    return true;
}

uint32_t CPixProcess::OnStepAllOnce()
{
    return 0;
}

uint32_t CPixProcess::OnFinishAll()
{
    return 0;
}

uint32_t CPixProcess::OnSumAllSteps()
{
    return 0;
}

uint32_t CPixProcess::OnSumAllRemaining()
{
    return 0;
}

uint32_t CPixProcess::OnSumAllLimits()
{
    return 0;
}

// ---- scaler ----------------------------------------------------------------

CPixScaler::~CPixScaler() = default;

// Emptying the two rectangles matters beyond tidiness: SetMapping compares against them, and stale
// ones would make it skip rebuilding the tables cleared here.
void CPixScaler::Reset()
{
    destination_ = source_ = Rect{};
    hWeights_.clear();
    hWeights_.shrink_to_fit();
    vWeights_.clear();
    vWeights_.shrink_to_fit();
    hFactor_ = vFactor_ = 1.0f;
    hMode_ = vMode_ = kPixSameSize;
    CPixProcess::Reset();
}

// Each entry lists the source samples one destination sample covers: part of the first, whole ones
// between and part of the last. With s 5 and d 2, entry 0 takes samples 0 and 1 whole and half of
// 2; entry 1 takes the other half of 2 and all of 3 and 4. Both weigh 2.5 in all, which
// SetMapping's factor 2/5 turns into a mean.
void CPixScaler::BuildReduceTable(std::vector<CPixWeight>& table, int32_t d, int32_t s, int32_t start)
{
    table.assign(static_cast<size_t>(d), CPixWeight{});
    float carry = 0;
    double q = 0, previous = 0;
    int64_t k = start;
    for (int32_t i = 1; i <= d; ++i) {
        // The end of this destination sample in source samples, taken from i each time so rounding
        // errors do not add up along the row.
        const double p = static_cast<double>(i) * s / d;
        CPixWeight& w = table[static_cast<size_t>(i - 1)];
        // The previous entry used only part of sample k - 1, so this one starts with the rest of
        // it. With nothing left over it starts with the whole of sample k.
        if (carry > 0) {
            w.firstIndex = static_cast<int32_t>(k - 1);
            w.first = carry;
        } else {
            w.firstIndex = static_cast<int32_t>(k);
            w.first = 1;
        }
        // What is still to be covered after the share taken from the previous entry's last sample.
        // In the 5 to 2 case the second entry has 2.5 - 0.5 = 2 left.
        double e = (p - previous) - q;
        while (e > 1) {
            e -= 1;
            ++k;
        }
        if (static_cast<float>(e) > 0) {
            w.lastIndex = static_cast<int32_t>(k);
            w.last = static_cast<float>(e);
        } else {
            // Nothing of sample k is needed, so the entry ends with k - 1. The carry is then 1,
            // and the next entry starts with sample k as a whole.
            w.lastIndex = static_cast<int32_t>(k - 1);
            w.last = 1;
        }
        // The unused part of the last sample goes to the next entry. carry is the float stored as
        // its weight, while q keeps the double so the running position stays precise.
        carry = static_cast<float>(1 - e);
        q = 1 - e;
        ++k;
        previous = p;
    }
}

// Places the first and last destination samples exactly on the first and last source samples and
// spreads the others evenly. With s 3 and d 5 the positions are 0, 0.5, 1, 1.5 and 2, so entry 1
// is half of sample 0 and half of sample 1.
void CPixScaler::BuildEnlargeTable(std::vector<CPixWeight>& table, int32_t d, int32_t s, int32_t start)
{
    table.assign(static_cast<size_t>(d), CPixWeight{});
    for (int32_t i = 0; i < d; ++i) {
        const double t = d > 1 ? static_cast<double>(i) * (s - 1) / (d - 1) : 0.0;
        const int32_t n = static_cast<int32_t>(t);
        // Narrowing to float can round a fraction just below 1 up to 1; the second case below then
        // takes the next sample alone.
        const float f = static_cast<float>(t - n);
        CPixWeight& w = table[static_cast<size_t>(i)];
        if (f <= 0)
            w = CPixWeight{1, 0, start + n, start + n};
        else if (f >= 1)
            w = CPixWeight{1, 0, start + n + 1, start + n + 1};
        else
            w = CPixWeight{1 - f, f, start + n, start + n + 1};
    }
}

// Building tables costs time in proportion to the destination's extents, so an unchanged mapping
// returns at once. An empty rectangle on either side resets everything, leaving no grid and no
// steps.
void CPixScaler::SetMapping(const Rect& destination, const Rect& source)
{
    if (ScalerRectEqual(destination, destination_) && ScalerRectEqual(source, source_))
        return;
    if (ScalerRectEmpty(destination) || ScalerRectEmpty(source)) {
        Reset();
        return;
    }
    // Extents beyond 32 bits cannot be indexed by the tables.
    const int64_t dw = ScalerExtent(destination.left, destination.right);
    const int64_t sw = ScalerExtent(source.left, source.right);
    const int64_t dh = ScalerExtent(destination.top, destination.bottom);
    const int64_t sh = ScalerExtent(source.top, source.bottom);
    if (dw > INT32_MAX || sw > INT32_MAX || dh > INT32_MAX || sh > INT32_MAX) {
        Reset();
        return;
    }
    destination_ = destination;
    source_ = source;
    // Each axis picks its own mode, so one may shrink while the other grows. Only a reduction
    // needs a factor below 1: its weights add up to s / d, whereas enlarging weights already add
    // up to 1.
    auto axis = [](std::vector<CPixWeight>& table, float& factor, int32_t& mode, int32_t d, int32_t s, int32_t start) {
        table.clear();
        factor = 1.0f;
        mode = kPixSameSize;
        if (d < s) {
            BuildReduceTable(table, d, s, start);
            factor = static_cast<float>(d) / static_cast<float>(s);
            mode = kPixReduce;
        } else if (d > s) {
            BuildEnlargeTable(table, d, s, start);
            mode = kPixEnlarge;
        }
    };
    axis(hWeights_, hFactor_, hMode_, static_cast<int32_t>(dw), static_cast<int32_t>(sw), source.left);
    axis(vWeights_, vFactor_, vMode_, static_cast<int32_t>(dh), static_cast<int32_t>(sh), source.top);
}

// The source samples needed for a destination block. A same-size axis is only shifted. With 5
// samples reduced to 2, destination 1 to 2 maps to source 2 to 5, and destination 0 to 1 to source
// 0 to 3, so neighbouring blocks may read the same samples.
void CPixScaler::MapSourceRect(const Rect& destination, Rect& source)
{
    auto axis = [](int32_t mode, const std::vector<CPixWeight>& table, int32_t dLow, int32_t dHigh, int32_t mapLow,
                   int32_t srcLow, int32_t& outLow, int32_t& outHigh) {
        if (mode == kPixSameSize || table.empty()) {
            outLow = static_cast<int32_t>(int64_t{dLow} + srcLow - mapLow);
            outHigh = static_cast<int32_t>(int64_t{dHigh} + srcLow - mapLow);
            return;
        }
        // Clamped to the table, so a block reaching past the mapping gets the samples of the
        // nearest entry.
        const int64_t first = std::clamp<int64_t>(int64_t{dLow} - mapLow, 0, static_cast<int64_t>(table.size()) - 1);
        const int64_t last =
            std::clamp<int64_t>(int64_t{dHigh} - 1 - mapLow, 0, static_cast<int64_t>(table.size()) - 1);
        outLow = table[static_cast<size_t>(first)].firstIndex;
        // The table holds the last sample itself, while a rectangle ends one past it.
        outHigh = table[static_cast<size_t>(last)].lastIndex + 1;
    };
    axis(hMode_, hWeights_, destination.left, destination.right, destination_.left, source_.left, source.left,
         source.right);
    axis(vMode_, vWeights_, destination.top, destination.bottom, destination_.top, source_.top, source.top,
         source.bottom);
}

void CPixScaler::ScaleCells(CPixmap& destination, CPixmap& source, const Rect& destinationRect, const Rect& sourceRect,
                            int32_t destinationFirstPlane, int32_t destinationPlaneCount, int32_t sourceFirstPlane,
                            int32_t sourcePlaneCount)
{
    // sampleKind_ decides how the pixel bytes are read. ScaleSamples checks it against the depth
    // of both pixmaps; a kind not listed draws nothing.
    switch (sampleKind_) {
        case kPixSamples8:
            ScaleLayout1(destination, source, destinationRect, sourceRect, destinationFirstPlane, destinationPlaneCount,
                         sourceFirstPlane, sourcePlaneCount);
            break;
        case kPixSamples16:
            ScaleLayout2(destination, source, destinationRect, sourceRect, destinationFirstPlane, destinationPlaneCount,
                         sourceFirstPlane, sourcePlaneCount);
            break;
        case kPixSamplesFloat:
            ScaleLayout3(destination, source, destinationRect, sourceRect, destinationFirstPlane, destinationPlaneCount,
                         sourceFirstPlane, sourcePlaneCount);
            break;
        default: break;
    }
}

namespace {

// Sample traits: how a result becomes a sample (rounded by adding 0.5 and truncating, clamped
// to the sample's range; floats as they are).
template <typename T>
struct ScalerSample {
    static T Store(double v)
    {
        const double r = v + 0.5;
        // Written as a negated test so that NaN gives 0 as well. The range is checked before the
        // cast because converting a double that does not fit the type is undefined.
        if (!(r > 0))
            return 0;
        if (r >= static_cast<double>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return static_cast<T>(r);
    }
};

template <>
struct ScalerSample<float> {
    static float Store(double v) { return static_cast<float>(v); }
};

// Copied with memcpy so that the load itself does not depend on the alignment of p.
template <typename T>
inline T ScalerLoad(const T* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One destination column of a call, prepared from its weight entry: where its samples start
// in the source row, how many whole samples lie between its first and last (-1: the first
// alone), its weights as the doubles the arithmetic promotes them to, and whether the whole
// samples may be summed as integers first.
struct ScalerTap {
    int32_t offset = 0;
    int32_t middle = -1;
    double first = 1, last = 0;
    bool integerSum = false;
};

// Adding whole samples one by one to first x sample gives the same double as adding their
// integer sum once when no partial sum rounds: first (a float) is an integer of 24 bits times
// 2^q, so every partial sum is a multiple of 2^q, exact while below 2^53 of them.
template <typename T>
bool ScalerIntegerSumExact(float first, int32_t middle)
{
    if constexpr (std::is_floating_point_v<T>) {
        return false;
    } else {
        if (middle <= 0)
            return true;
        int exponent = 0;
        (void)std::frexp(first, &exponent);
        // frexp puts first in 0.5 to 1 times 2^exponent, so the lowest of its 24 bits is worth
        // 2^(exponent - 24). For 0.5 that is 2^-24.
        const int q = exponent - 24;
        const double most = std::numeric_limits<T>::max();
        // Both terms are counted in units of 2^q. A byte column whose first weight is 0.5 passes
        // for any middle up to about a million, while one of 2^-30 fails with a single whole
        // sample, since 255 x 2^53 is over the bound.
        return std::ldexp(most, 24) + std::ldexp(most * middle, -q) <= std::ldexp(1.0, 52);
    }
}

template <typename T>
void ScalerPrepareTaps(const CPixWeight* weights, int32_t columns, int32_t sourceLeft, std::vector<ScalerTap>& taps)
{
    taps.resize(static_cast<size_t>(columns));
    for (int32_t x = 0; x < columns; ++x) {
        const CPixWeight& w = weights[x];
        ScalerTap& t = taps[static_cast<size_t>(x)];
        // Offsets count from the start of the row handed over, which begins at sourceLeft and not
        // at the edge of the pixmap.
        t.offset = w.firstIndex - sourceLeft;
        // First 2 and last 4 leave one whole sample between, adjacent ones leave 0, and a single
        // sample gives -1. The last sample is then found at offset + middle + 1.
        t.middle = w.firstIndex < w.lastIndex ? w.lastIndex - w.firstIndex - 1 : -1;
        t.first = w.first;
        t.last = w.last;
        t.integerSum = ScalerIntegerSumExact<T>(w.first, t.middle);
    }
}

// The sum of n samples from p; end: the end of the row, which no read passes.
template <typename T>
inline uint64_t ScalerSum(const T* p, int32_t n, const T* /*end*/)
{
    uint64_t sum = 0;
    for (int32_t k = 0; k < n; ++k)
        sum += ScalerLoad(p + k);
    return sum;
}

template <>
inline uint64_t ScalerSum<uint8_t>(const uint8_t* p, int32_t n, const uint8_t* end)
{
    // Bytes [16 - n, 32 - n) keep the first n bytes of a load.
    alignas(16) static const uint8_t kKeep[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    // _mm_sad_epu8 against zero adds each half's eight bytes into a 64-bit lane, so no carry can
    // be lost.
    while (n >= 16 && end - p >= 16) {
        sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero));
        p += 16;
        n -= 16;
    }
    // The rest is read as one more full load with the unwanted bytes masked off, but only where 16
    // bytes of the row remain. For n 5 the mask is loaded from kKeep + 11: five bytes of 0xFF,
    // then zeros.
    if (n > 0 && n < 16 && end - p >= 16) {
        const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + 16 - n));
        sums = _mm_add_epi64(
            sums, _mm_sad_epu8(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), keep), zero));
        n = 0;
    }
    uint64_t sum = static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
                   static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    // Close to the end of the row a 16-byte load would pass it, so the last bytes are added one by
    // one.
    for (int32_t k = 0; k < n; ++k)
        sum += p[k];
    return sum;
}

// The horizontal pass of one source row of `samples` samples into out, one loop per mode.
template <typename T>
void ScalerRowReduce(const T* row, int32_t samples, const ScalerTap* taps, double factor, int32_t columns, T* out)
{
    const T* end = row + samples;
    for (int32_t x = 0; x < columns; ++x) {
        const ScalerTap& t = taps[x];
        const T* at = row + t.offset;
        // The order of the sum, first, whole samples, last, then the factor, decides how the
        // double rounds. The faster byte loops keep the same order so that they give the same
        // bytes. Samples 10, 20 and 30 with weights 0.5, 1 and 1 make 55, and the factor 0.4 gives
        // 22.
        double v = t.first * static_cast<double>(ScalerLoad(at));
        if (t.middle >= 0) {
            if (t.integerSum) {
                v += static_cast<double>(ScalerSum(at + 1, t.middle, end));
            } else {
                for (int32_t k = 1; k <= t.middle; ++k)
                    v += static_cast<double>(ScalerLoad(at + k));
            }
            v += t.last * static_cast<double>(ScalerLoad(at + t.middle + 1));
        }
        out[x] = ScalerSample<T>::Store(v * factor);
    }
}

template <typename T>
void ScalerRowEnlarge(const T* row, const ScalerTap* taps, int32_t columns, T* out)
{
    // An entry with one sample is copied without arithmetic, so positions that fall on a source
    // sample keep its value exactly.
    for (int32_t x = 0; x < columns; ++x) {
        const ScalerTap& t = taps[x];
        const T* at = row + t.offset;
        if (t.middle >= 0)
            out[x] = ScalerSample<T>::Store(t.first * static_cast<double>(ScalerLoad(at)) +
                                            t.last * static_cast<double>(ScalerLoad(at + 1)));
        else
            out[x] = ScalerLoad(at);
    }
}

// The vertical kernels over a row of samples: acc += weight x row (unweighted: acc += row);
// out = acc x factor; out = w0 x a + w1 x b.
template <typename T>
void ScalerAccumulate(double* acc, const T* row, int32_t n, double weight, bool weighted)
{
    // Whole rows skip the multiplication, which would change nothing at weight 1.
    if (weighted)
        for (int32_t x = 0; x < n; ++x)
            acc[x] += weight * static_cast<double>(row[x]);
    else
        for (int32_t x = 0; x < n; ++x)
            acc[x] += static_cast<double>(row[x]);
}

template <typename T>
void ScalerStoreScaled(const double* acc, double factor, int32_t n, T* out)
{
    for (int32_t x = 0; x < n; ++x)
        out[x] = ScalerSample<T>::Store(acc[x] * factor);
}

template <typename T>
void ScalerCombine(const T* a, const T* b, double w0, double w1, int32_t n, T* out)
{
    for (int32_t x = 0; x < n; ++x)
        out[x] = ScalerSample<T>::Store(w0 * static_cast<double>(a[x]) + w1 * static_cast<double>(b[x]));
}

// Eight 16-bit values as four pairs of doubles.
inline void ScalerWordsToDoubles(__m128i w, __m128d d[4])
{
    const __m128i zero = _mm_setzero_si128();
    // Padding with zeros makes 32-bit integers that are never negative, as the signed conversion
    // to double needs.
    const __m128i lo = _mm_unpacklo_epi16(w, zero), hi = _mm_unpackhi_epi16(w, zero);
    d[0] = _mm_cvtepi32_pd(lo);
    // _mm_cvtepi32_pd converts only the two low integers, so the upper two are moved down first.
    d[1] = _mm_cvtepi32_pd(_mm_shuffle_epi32(lo, 0xEE));
    d[2] = _mm_cvtepi32_pd(hi);
    d[3] = _mm_cvtepi32_pd(_mm_shuffle_epi32(hi, 0xEE));
}

// Eight bytes as four pairs of doubles.
inline void ScalerBytesToDoubles(const uint8_t* p, __m128d d[4])
{
    ScalerWordsToDoubles(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128()),
                         d);
}

// Four pairs of results rounded as ScalerSample does (add 0.5, clamp to 0..255, truncate) into
// eight bytes.
inline void ScalerDoublesToBytes(const __m128d v[4], uint8_t* out)
{
    // The clamp comes before the conversion, which cannot represent every double. _mm_max_pd
    // yields its second operand when one is NaN, so NaN becomes 0 here just as in ScalerSample.
    const __m128d half = _mm_set1_pd(0.5), zero = _mm_setzero_pd(), top = _mm_set1_pd(255.0);
    __m128i i[4];
    for (int k = 0; k < 4; ++k)
        i[k] = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(_mm_add_pd(v[k], half), zero), top));
    // Each conversion leaves its two integers in the low half, so the halves are joined before
    // packing. The values are within 0 to 255 by then, and the saturating packs leave them alone.
    const __m128i lo = _mm_unpacklo_epi64(i[0], i[1]), hi = _mm_unpacklo_epi64(i[2], i[3]);
    const __m128i words = _mm_packs_epi32(lo, hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// Eight samples at a time, with the rest done singly by the same multiply and add, so a column's
// result does not depend on which loop reached it.
template <>
void ScalerAccumulate<uint8_t>(double* acc, const uint8_t* row, int32_t n, double weight, bool weighted)
{
    int32_t x = 0;
    const __m128d w = _mm_set1_pd(weight);
    for (; x + 8 <= n; x += 8) {
        __m128d d[4];
        ScalerBytesToDoubles(row + x, d);
        for (int k = 0; k < 4; ++k) {
            const __m128d add = weighted ? _mm_mul_pd(w, d[k]) : d[k];
            _mm_storeu_pd(acc + x + 2 * k, _mm_add_pd(_mm_loadu_pd(acc + x + 2 * k), add));
        }
    }
    if (weighted)
        for (; x < n; ++x)
            acc[x] += weight * static_cast<double>(row[x]);
    else
        for (; x < n; ++x)
            acc[x] += static_cast<double>(row[x]);
}

// Uses the scaling and rounding of the general template eight samples at a time; the tail goes
// through ScalerSample and gives equal bytes.
template <>
void ScalerStoreScaled<uint8_t>(const double* acc, double factor, int32_t n, uint8_t* out)
{
    int32_t x = 0;
    const __m128d f = _mm_set1_pd(factor);
    for (; x + 8 <= n; x += 8) {
        __m128d v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = _mm_mul_pd(_mm_loadu_pd(acc + x + 2 * k), f);
        ScalerDoublesToBytes(v, out + x);
    }
    for (; x < n; ++x)
        out[x] = ScalerSample<uint8_t>::Store(acc[x] * factor);
}

// Used when ScalerCombineBytes refuses the weights. Both products and their sum are formed as in
// the general template, so the result is the same.
template <>
void ScalerCombine<uint8_t>(const uint8_t* a, const uint8_t* b, double w0, double w1, int32_t n, uint8_t* out)
{
    int32_t x = 0;
    const __m128d f0 = _mm_set1_pd(w0), f1 = _mm_set1_pd(w1);
    for (; x + 8 <= n; x += 8) {
        __m128d da[4], db[4], v[4];
        ScalerBytesToDoubles(a + x, da);
        ScalerBytesToDoubles(b + x, db);
        for (int k = 0; k < 4; ++k)
            v[k] = _mm_add_pd(_mm_mul_pd(f0, da[k]), _mm_mul_pd(f1, db[k]));
        ScalerDoublesToBytes(v, out + x);
    }
    for (; x < n; ++x)
        out[x] = ScalerSample<uint8_t>::Store(w0 * static_cast<double>(a[x]) + w1 * static_cast<double>(b[x]));
}

// ---- 8-bit rows in integers ----------------------------------------------------------------
//
// The double arithmetic above, reproduced bit for bit where integers give the same result:
// - reducing, each column's whole samples are summed as integers sixteen bytes at a time and only
//   the weighting, the factor and the rounding stay in doubles, two columns at a time;
// - enlarging, w0 x a + w1 x b of two 8-bit samples is exact in a double when both weights are
//   multiples of 2^-30 (the sum needs at most 40 bits), so adding 0.5 and truncating is
//   floor((a x W0 + b x W1 + 2^29) / 2^30) with W = w x 2^30; that is computed from 15-bit halves
//   of the weights with 16-bit multiplies: W = H x 2^15 + L gives
//   floor((a x H0 + b x H1 + 2^14 + floor((a x L0 + b x L1) / 2^15)) / 2^15).

// Whole samples summed sixteen bytes at a time per call of the reduce loop: 1, 2 or 4 loads.
constexpr int32_t kScalerMostChunks = 4;

// An 8-bit weight as W = w x 2^30 split into 15-bit halves, or false where w is not a multiple of
// 2^-30 in [0, 1).
bool ScalerSplitWeight(double w, int16_t& high, int16_t& low)
{
    // For 0.5 the scaled value is 2^29, split into 16384 and 0. Weight 1 is refused because its
    // upper half, 32768, does not fit 16 signed bits. Floats from 2^-7 up to below 1 are all
    // multiples of 2^-30; smaller ones may have finer bits and are then refused.
    const double scaled = std::ldexp(w, 30);
    if (!(scaled >= 0 && scaled < std::ldexp(1.0, 30)) || scaled != std::floor(scaled))
        return false;
    const auto whole = static_cast<int32_t>(scaled);
    high = static_cast<int16_t>(whole >> 15);
    low = static_cast<int16_t>(whole & 0x7FFF);
    return true;
}

// Four pairs (a, b) of 16-bit samples with their pairs of weight halves: four rounded results.
inline __m128i ScalerBlendPairs(__m128i pairs, __m128i high, __m128i low)
{
    // Samples 100 and 200 at weight 0.5 each give 300 x 16384 = 4915200 from the upper halves and
    // 0 from the lower. Adding 2^14 and shifting by 15 gives 150. No sum is negative, so the
    // logical shift is a plain division.
    const __m128i lowPart = _mm_srli_epi32(_mm_madd_epi16(pairs, low), 15);
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, high), lowPart), _mm_set1_epi32(1 << 14));
    return _mm_srli_epi32(sum, 15);
}

// Eight results of 32 bits, at most 256, as eight bytes (saturating at 255 as the doubles clamp).
inline void ScalerStoreEight(__m128i first, __m128i second, uint8_t* out)
{
    const __m128i words = _mm_packs_epi32(first, second);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// Vertical enlarge of 8-bit rows in integers; false (nothing written) where the weights do not
// allow it.
bool ScalerCombineBytes(const uint8_t* a, const uint8_t* b, double w0, double w1, int32_t n, uint8_t* out)
{
    int16_t h0, l0, h1, l1;
    // Both weights are split before the first byte is written, so on false the caller can run the
    // double version on the same rows.
    if (!ScalerSplitWeight(w0, h0, l0) || !ScalerSplitWeight(w1, h1, l1))
        return false;
    // Puts a's weight in the low word and b's in the high one, the order in which the samples are
    // interleaved below; _mm_madd_epi16 multiplies word by word and adds each pair.
    auto pack = [](int16_t forA, int16_t forB) {
        return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(forB)) << 16 |
                                                   static_cast<uint16_t>(forA)));
    };
    const __m128i high = pack(h0, h1), low = pack(l0, l1), zero = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        // Interleaves the two rows into a, b byte pairs, which the unpacking with zero then widens
        // to the 16-bit pairs ScalerBlendPairs takes.
        const __m128i lo = _mm_unpacklo_epi8(va, vb), hi = _mm_unpackhi_epi8(va, vb);
        const __m128i r0 = ScalerBlendPairs(_mm_unpacklo_epi8(lo, zero), high, low);
        const __m128i r1 = ScalerBlendPairs(_mm_unpackhi_epi8(lo, zero), high, low);
        const __m128i r2 = ScalerBlendPairs(_mm_unpacklo_epi8(hi, zero), high, low);
        const __m128i r3 = ScalerBlendPairs(_mm_unpackhi_epi8(hi, zero), high, low);
        const __m128i words0 = _mm_packs_epi32(r0, r1), words1 = _mm_packs_epi32(r2, r3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words0, words1));
    }
    for (; x < n; ++x) {
        const int32_t highSum = a[x] * h0 + b[x] * h1, lowSum = a[x] * l0 + b[x] * l1;
        // The formula of ScalerBlendPairs for one column. min is needed because weights rounded to
        // float may add up to slightly more than 1, which can give 256.
        out[x] = static_cast<uint8_t>(std::min((highSum + (1 << 14) + (lowSum >> 15)) >> 15, 255));
    }
    return true;
}

// Vertical reduce of 8-bit rows with the whole rows summed as 16-bit integers. The double loop
// adds, from 0: w0 x row a (or row a itself when w0 >= 1), then each whole row, then w1 x row b
// (or row b). Every term before a weighted last one is exact when the integer sum is exact (the
// same bound as the horizontal pass's: w0 x a is a float of 24 bits times a byte, the whole rows
// multiples of its last bit), so that partial sum is w0 x a + S and the weighted last term rounds
// once, exactly as in the double loop. Rows where that bound fails, or whose whole rows could
// pass 16 bits, keep the double loop.
class ScalerVerticalBytes {
public:
    explicit ScalerVerticalBytes(int32_t columns)
        : columns_(columns), sums_(static_cast<size_t>(columns)), first_(static_cast<size_t>(columns))
    {
    }

    // Sets up one destination row's terms; false where the double loop must run instead.
    bool Begin(const CPixWeight& w)
    {
        a_ = w.firstIndex;
        b_ = w.firstIndex < w.lastIndex ? w.lastIndex : w.firstIndex;
        w0_ = w.first;
        // With a single source row there is no last term; its weight is set to 0 so that neither
        // flag nor count takes it in.
        w1_ = b_ > a_ ? w.last : 0.0f;
        firstWeighted_ = w0_ > 0 && w0_ < 1;
        lastWeighted_ = b_ > a_ && w1_ > 0 && w1_ < 1;
        // Counts the rows that go into the 16-bit sums: those strictly between the two ends and
        // either end whose weight is 1. Rows 2 to 4 with weights 0.5 and 1 give 2.
        const int64_t whole = (b_ > a_ ? int64_t{b_} - a_ - 1 : 0) + (w0_ >= 1 ? 1 : 0) + (b_ > a_ && w1_ >= 1 ? 1 : 0);
        // 257 rows of 255 add up to 65535, the most an unsigned 16-bit sum can hold.
        if (whole > 257)
            return false;
        // Only a fractional first term can make the partial sums round; without one they are plain
        // integers and always exact.
        if (firstWeighted_ && !ScalerIntegerSumExact<uint8_t>(w0_, static_cast<int32_t>(whole)))
            return false;
        std::fill(sums_.begin(), sums_.end(), uint16_t{0});
        return true;
    }

    // Source row y of this destination row, after the horizontal pass.
    void Add(int32_t y, const uint8_t* row)
    {
        // The first row is tested before the last, so a single row gets its first weight. Each row
        // from firstIndex to the last must be handed over once, in order.
        const float weight = y == a_ ? w0_ : y == b_ ? w1_ : 1.0f;
        if (weight >= 1) {
            AddWhole(row);
        } else if (y == a_ && firstWeighted_) {
            // Copied, because row belongs to the two-row cache and may be overwritten while the
            // following rows are made.
            std::memcpy(first_.data(), row, static_cast<size_t>(columns_));
        } else if (y == b_ && lastWeighted_) {
            // Only the pointer is kept. This row is the last one asked of the cache before Finish,
            // so nothing has overwritten it yet.
            last_ = row;
        }
    }

    // (w0 x a + S + w1 x b) x factor, rounded; the last row handed to Add must still be valid.
    void Finish(double factor, uint8_t* out) const
    {
        const double w0 = firstWeighted_ ? double{w0_} : 0.0, w1 = lastWeighted_ ? double{w1_} : 0.0;
        // Without a weighted last row its weight is 0 and any row serves: 0 x sample adds +0.
        const uint8_t* a = firstWeighted_ ? first_.data() : nullptr;
        const uint8_t* b = lastWeighted_ ? last_ : first_.data();
        const __m128d f0 = _mm_set1_pd(w0), f1 = _mm_set1_pd(w1), f = _mm_set1_pd(factor);
        int32_t x = 0;
        for (; a != nullptr && x + 8 <= columns_; x += 8) {
            __m128d da[4], db[4], v[4];
            ScalerBytesToDoubles(a + x, da);
            ScalerBytesToDoubles(b + x, db);
            __m128d ds[4];
            ScalerWordsToDoubles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums_.data() + x)), ds);
            // Adds in the order of the double loop: first term, whole rows, last term, then the
            // factor. Another order could round differently.
            for (int k = 0; k < 4; ++k)
                v[k] = _mm_mul_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(f0, da[k]), ds[k]), _mm_mul_pd(f1, db[k])), f);
            ScalerDoublesToBytes(v, out + x);
        }
        // The same without a first term, for entries that begin with a whole row; that row is
        // already in the sums.
        for (; a == nullptr && x + 8 <= columns_; x += 8) {
            __m128d db[4], v[4];
            ScalerBytesToDoubles(b + x, db);
            __m128d ds[4];
            ScalerWordsToDoubles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums_.data() + x)), ds);
            for (int k = 0; k < 4; ++k)
                v[k] = _mm_mul_pd(_mm_add_pd(ds[k], _mm_mul_pd(f1, db[k])), f);
            ScalerDoublesToBytes(v, out + x);
        }
        for (; x < columns_; ++x) {
            double v = static_cast<double>(sums_[static_cast<size_t>(x)]);
            if (a != nullptr)
                v = w0 * static_cast<double>(a[x]) + v;
            v += w1 * static_cast<double>(b[x]);
            out[x] = ScalerSample<uint8_t>::Store(v * factor);
        }
    }

private:
    void AddWhole(const uint8_t* row)
    {
        // The additions have no overflow check; the limit of 257 rows in Begin keeps them within
        // 16 bits.
        uint16_t* sums = sums_.data();
        const __m128i zero = _mm_setzero_si128();
        int32_t x = 0;
        for (; x + 16 <= columns_; x += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            auto* at = reinterpret_cast<__m128i*>(sums + x);
            _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), _mm_unpacklo_epi8(bytes, zero)));
            _mm_storeu_si128(at + 1, _mm_add_epi16(_mm_loadu_si128(at + 1), _mm_unpackhi_epi8(bytes, zero)));
        }
        if (x + 8 <= columns_) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x));
            auto* at = reinterpret_cast<__m128i*>(sums + x);
            _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), _mm_unpacklo_epi8(bytes, zero)));
            x += 8;
        }
        for (; x < columns_; ++x)
            sums[x] = static_cast<uint16_t>(sums[x] + row[x]);
    }

    int32_t columns_;
    std::vector<uint16_t> sums_;
    std::vector<uint8_t> first_;
    // Borrowed from the row cache between Add and Finish, and neither owned nor copied.
    const uint8_t* last_ = nullptr;
    int32_t a_ = 0, b_ = 0;
    float w0_ = 0, w1_ = 0;
    bool firstWeighted_ = false, lastWeighted_ = false;
};

// The horizontal pass of one call over rows of `samples` samples into `columns` columns: the loop
// for the call's mode and sample size is chosen once, when the pass is prepared.
template <typename T>
class ScalerHorizontal {
public:
    void Prepare(int32_t mode, const CPixWeight* weights, int32_t columns, int32_t sourceLeft, int32_t samples,
                 double factor, int32_t sameOffset)
    {
        columns_ = columns;
        samples_ = samples;
        factor_ = factor;
        sameOffset_ = sameOffset;
        // Copying stands unless weights are given. The general loop is chosen next, and for bytes
        // the special preparations may replace it; where they return early, the general loop stays
        // in place.
        loop_ = Loop::kCopy;
        if (mode == kPixSameSize || weights == nullptr)
            return;
        ScalerPrepareTaps<T>(weights, columns, sourceLeft, taps_);
        loop_ = mode == kPixReduce ? Loop::kReduce : Loop::kEnlarge;
        if constexpr (std::is_same_v<T, uint8_t>) {
            if (mode == kPixReduce)
                PrepareReduceBytes();
            else
                PrepareEnlargeBytes();
        }
    }

    // bytes: the row's first sample.
    void Run(const uint8_t* bytes, T* out)
    {
        switch (loop_) {
            case Loop::kCopy:
                // A same-size row needs no arithmetic, only the shift of the wanted columns within
                // the source row.
                std::memcpy(out, bytes + sizeof(T) * static_cast<size_t>(sameOffset_),
                            sizeof(T) * static_cast<size_t>(columns_));
                return;
            case Loop::kReduceBytes1:
                // The byte loops write uint8_t, so for other sample types the call must not be
                // compiled at all; loop_ does not take these values there.
                if constexpr (std::is_same_v<T, uint8_t>)
                    ReduceBytes<1>(bytes, out);
                return;
            case Loop::kReduceBytes2:
                if constexpr (std::is_same_v<T, uint8_t>)
                    ReduceBytes<2>(bytes, out);
                return;
            case Loop::kReduceBytes4:
                if constexpr (std::is_same_v<T, uint8_t>)
                    ReduceBytes<4>(bytes, out);
                return;
            case Loop::kEnlargeBytes:
                if constexpr (std::is_same_v<T, uint8_t>)
                    EnlargeBytes(bytes, out);
                return;
            default: break;
        }
        const T* row = reinterpret_cast<const T*>(bytes);
        // Rows of 16-bit or float samples may start at an address that does not suit the type;
        // they are copied into an aligned buffer before being read through a typed pointer.
        if (!std::is_same_v<T, uint8_t> && reinterpret_cast<uintptr_t>(bytes) % alignof(T) != 0) {
            aligned_.resize(static_cast<size_t>(samples_));
            std::memcpy(aligned_.data(), bytes, sizeof(T) * static_cast<size_t>(samples_));
            row = aligned_.data();
        }
        if (loop_ == Loop::kReduce)
            ScalerRowReduce<T>(row, samples_, taps_.data(), factor_, columns_, out);
        else
            ScalerRowEnlarge<T>(row, taps_.data(), columns_, out);
    }

private:
    enum class Loop { kCopy, kReduce, kEnlarge, kReduceBytes1, kReduceBytes2, kReduceBytes4, kEnlargeBytes };

    void PrepareReduceBytes()
    {
        int32_t longest = 0;
        for (const ScalerTap& t : taps_)
            longest = std::max(longest, t.middle);
        // One load size serves all columns, picked by the longest: up to 16 whole samples take one
        // load, up to 32 two and up to 64 four. A single longer column keeps the general loop for
        // the whole call.
        const int32_t chunks = longest <= 16 ? 1 : longest <= 32 ? 2 : longest <= 64 ? kScalerMostChunks : 0;
        // A row shorter than the loads would be read past its end, so it stays with the general
        // loop.
        if (chunks == 0 || samples_ < 16 * chunks)
            return;
        const size_t n = static_cast<size_t>(columns_);
        offsetA_.resize(n);
        offsetB_.resize(n);
        loads_.resize(n);
        masks_.resize(n * static_cast<size_t>(chunks));
        first_.resize(n + 1);
        last_.resize(n + 1);
        slow_.clear();
        for (int32_t x = 0; x < columns_; ++x) {
            const ScalerTap& t = taps_[static_cast<size_t>(x)];
            offsetA_[x] = t.offset;
            // A column of one sample adds nothing more: its last term is 0 x its own sample.
            offsetB_[x] = t.middle >= 0 ? t.offset + t.middle + 1 : t.offset;
            first_[x] = t.first;
            last_[x] = t.middle >= 0 ? t.last : 0.0;
            // These columns still go through the fast loop and are then written again, which keeps
            // that loop free of branches.
            if (t.middle >= 0 && !t.integerSum)
                slow_.push_back(x);
            // The whole samples [begin, end) are read as 16 x chunks bytes from `load`, which ends
            // inside the row, and a mask per 16 keeps just them.
            const int32_t begin = t.offset + 1, end = begin + std::max(t.middle, 0);
            // Near the end of the row the load is moved back and the mask shifted to match. In a
            // row of 20 samples with one load, whole samples 6 to 8 are read from 4 on, and the
            // mask keeps bytes 2 to 4 of the load.
            const int32_t load = std::min(begin, samples_ - 16 * chunks);
            loads_[x] = load;
            auto* mask = reinterpret_cast<uint8_t*>(&masks_[static_cast<size_t>(x) * static_cast<size_t>(chunks)].bits);
            for (int32_t k = 0; k < 16 * chunks; ++k)
                mask[k] = load + k >= begin && load + k < end ? 0xFF : 0;
        }
        first_[n] = last_[n] = 0;
        loop_ = chunks == 1 ? Loop::kReduceBytes1 : chunks == 2 ? Loop::kReduceBytes2 : Loop::kReduceBytes4;
    }

    // The sum of a column's whole samples in the low 32 bits.
    template <int Chunks>
    __m128i SumWhole(const uint8_t* row, int32_t x) const
    {
        const uint8_t* at = row + loads_[x];
        const ByteMask* mask = &masks_[static_cast<size_t>(x) * Chunks];
        const __m128i zero = _mm_setzero_si128();
        __m128i sums = zero;
        // The loads and masks were laid out by PrepareReduceBytes for this same number of chunks;
        // the template argument must agree with it, or the mask index would be wrong.
        for (int k = 0; k < Chunks; ++k) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
            sums = _mm_add_epi32(sums, _mm_sad_epu8(_mm_and_si128(bytes, mask[k].bits), zero));
        }
        // The byte sums sit in two 64-bit lanes; the upper one is added to the lower. Four loads
        // give at most 64 x 255 = 16320, far within 32 bits.
        return _mm_add_epi32(sums, _mm_srli_si128(sums, 8));
    }

    // v = first x a + sum + last x b, then v x factor: the order of the double loop, two columns
    // at a time, kept in registers from the loads to the bytes.
    template <int Chunks>
    __m128d ReducePair(const uint8_t* row, int32_t x) const
    {
        auto two = [](int32_t p, int32_t q) {
            return _mm_cvtepi32_pd(_mm_unpacklo_epi32(_mm_cvtsi32_si128(p), _mm_cvtsi32_si128(q)));
        };
        // Takes the low 32 bits of both column sums side by side, so one conversion serves the
        // pair.
        const __m128d sum = _mm_cvtepi32_pd(_mm_unpacklo_epi32(SumWhole<Chunks>(row, x), SumWhole<Chunks>(row, x + 1)));
        const __m128d a = two(row[offsetA_[x]], row[offsetA_[x + 1]]);
        const __m128d b = two(row[offsetB_[x]], row[offsetB_[x + 1]]);
        __m128d v = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(first_.data() + x), a), sum);
        v = _mm_add_pd(v, _mm_mul_pd(_mm_loadu_pd(last_.data() + x), b));
        return _mm_mul_pd(v, _mm_set1_pd(factor_));
    }

    template <int Chunks>
    void ReduceBytes(const uint8_t* row, uint8_t* out)
    {
        int32_t x = 0;
        // Four pairs fill the eight bytes that one store writes; stopping at whole groups of eight
        // keeps the store within out.
        for (; x + 8 <= columns_; x += 8) {
            const __m128d v[4] = {ReducePair<Chunks>(row, x), ReducePair<Chunks>(row, x + 2),
                                  ReducePair<Chunks>(row, x + 4), ReducePair<Chunks>(row, x + 6)};
            ScalerDoublesToBytes(v, out + x);
        }
        // The remaining columns use the same terms in the same order, and so round alike.
        for (; x < columns_; ++x) {
            double v = first_[x] * static_cast<double>(row[offsetA_[x]]) +
                       static_cast<double>(_mm_cvtsi128_si32(SumWhole<Chunks>(row, x)));
            v += last_[x] * static_cast<double>(row[offsetB_[x]]);
            out[x] = ScalerSample<uint8_t>::Store(v * factor_);
        }
        // Columns whose integer sum is not the double loop's: that loop, sample by sample.
        for (const int32_t c : slow_)
            ScalerRowReduce<uint8_t>(row, samples_, &taps_[static_cast<size_t>(c)], factor_, 1, out + c);
    }

    void PrepareEnlargeBytes()
    {
        // Each column reads two bytes, more than a row of one sample has.
        if (samples_ < 2)
            return;
        const size_t n = static_cast<size_t>(columns_);
        loads_.resize(n);
        slow_.clear();
        // Starting from zero matters: a copied sample sets only one half of its pair, and the
        // other must weigh nothing.
        highs_.assign(2 * n + 8, 0);
        lows_.assign(2 * n + 8, 0);
        for (int32_t x = 0; x < columns_; ++x) {
            const ScalerTap& t = taps_[static_cast<size_t>(x)];
            int16_t* high = &highs_[2 * static_cast<size_t>(x)];
            int16_t* low = &lows_[2 * static_cast<size_t>(x)];
            // Each column reads its sample and the next; a copied sample at the row's end is read
            // as the second of a pair.
            loads_[x] = t.offset;
            if (t.middle < 0) {
                // a x (2^30 - 1) + 2^29 over 2^30 is a again.
                const int k = t.offset + 2 > samples_ ? 1 : 0;
                // At the end of the row the pair starts one sample earlier and the weight goes to
                // its second half. In a row of 3 with offset 2, bytes 1 and 2 are read and only
                // byte 2 counts.
                loads_[x] -= k;
                high[k] = low[k] = 0x7FFF;
            } else if (!ScalerSplitWeight(t.first, high[0], low[0]) || !ScalerSplitWeight(t.last, high[1], low[1])) {
                // Written again by the double loop after the row.
                slow_.push_back(x);
            }
        }
        loop_ = Loop::kEnlargeBytes;
    }

    void EnlargeBytes(const uint8_t* row, uint8_t* out)
    {
        const __m128i zero = _mm_setzero_si128();
        int32_t x = 0;
        for (; x + 8 <= columns_; x += 8) {
            __m128i pairs = zero;
            uint16_t two;
// A macro instead of a loop because _mm_insert_epi16 needs its position as a constant at compile
// time. The two neighbouring bytes are copied together as one word, already in a, b order.
#define KV_SCALER_PAIR(k)                                                                                              \
    std::memcpy(&two, row + loads_[x + k], 2);                                                                         \
    pairs = _mm_insert_epi16(pairs, two, k)
            KV_SCALER_PAIR(0);
            KV_SCALER_PAIR(1);
            KV_SCALER_PAIR(2);
            KV_SCALER_PAIR(3);
            KV_SCALER_PAIR(4);
            KV_SCALER_PAIR(5);
            KV_SCALER_PAIR(6);
            KV_SCALER_PAIR(7);
#undef KV_SCALER_PAIR
            // Eight columns have sixteen weight halves, two vectors of each kind, hence the + 1
            // for the second four columns.
            const auto* high = reinterpret_cast<const __m128i*>(&highs_[2 * static_cast<size_t>(x)]);
            const auto* low = reinterpret_cast<const __m128i*>(&lows_[2 * static_cast<size_t>(x)]);
            const __m128i r0 =
                ScalerBlendPairs(_mm_unpacklo_epi8(pairs, zero), _mm_loadu_si128(high), _mm_loadu_si128(low));
            const __m128i r1 =
                ScalerBlendPairs(_mm_unpackhi_epi8(pairs, zero), _mm_loadu_si128(high + 1), _mm_loadu_si128(low + 1));
            ScalerStoreEight(r0, r1, out + x);
        }
        for (; x < columns_; ++x) {
            const uint8_t* at = row + loads_[x];
            const int16_t* high = &highs_[2 * static_cast<size_t>(x)];
            const int16_t* low = &lows_[2 * static_cast<size_t>(x)];
            const int32_t highSum = at[0] * high[0] + at[1] * high[1], lowSum = at[0] * low[0] + at[1] * low[1];
            // The same rounding and limit at 255 as the vector loop, for the columns left over.
            out[x] = static_cast<uint8_t>(std::min((highSum + (1 << 14) + (lowSum >> 15)) >> 15, 255));
        }
        for (const int32_t c : slow_)
            ScalerRowEnlarge<uint8_t>(row, &taps_[static_cast<size_t>(c)], 1, out + c);
    }

    Loop loop_ = Loop::kCopy;
    int32_t columns_ = 0, samples_ = 0, sameOffset_ = 0;
    double factor_ = 1;
    // Indexed by column of the call; the slow columns read their entries from here after the fast
    // loops.
    std::vector<ScalerTap> taps_;
    std::vector<T> aligned_;
    // The 8-bit loops: per column its sample offsets, where its bytes are loaded and which of them
    // are kept, its weights (reduce) or its weight halves in (a, b) pairs (enlarge).
    std::vector<int32_t> offsetA_, offsetB_, loads_, slow_;
    // A vector's attributes would be dropped as a container's element type, so each mask is wrapped.
    struct ByteMask {
        __m128i bits;
    };
    std::vector<ByteMask> masks_;
    std::vector<double> first_, last_;
    std::vector<int16_t> highs_, lows_;
};

// Source rows read ahead of the horizontal pass.
constexpr int32_t kScalerAhead = 12;

// The last two source rows the horizontal pass made, by source row: vertical enlarging reads
// each twice or more, a reduction the row it shares between two destination rows.
template <typename T>
class ScalerRowCache {
public:
    explicit ScalerRowCache(int32_t columns)
        : rows_{std::vector<T>(static_cast<size_t>(columns)), std::vector<T>(static_cast<size_t>(columns))}
    {
    }
    // Rows are known by number alone, so the cache must be cleared whenever the source plane
    // changes. The lowest 64-bit value marks an empty slot, as no 32-bit row number equals it.
    void Clear() { y_[0] = y_[1] = std::numeric_limits<int64_t>::min(); }
    template <typename Make>
    const T* Get(int32_t y, Make&& make)
    {
        for (int k = 0; k < 2; ++k)
            if (y_[k] == y) {
                // A hit also counts as recent use, so the next miss replaces the other row.
                // ScaleSamples depends on this when it holds one row and asks for the next.
                recent_ = k;
                return rows_[k].data();
            }
        // Replaces the row not used last. The pointer handed out just before thus survives one
        // miss, but not a second.
        recent_ = 1 - recent_;
        y_[recent_] = y;
        make(y, rows_[recent_].data());
        return rows_[recent_].data();
    }

private:
    std::vector<T> rows_[2];
    int64_t y_[2] = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min()};
    int recent_ = 0;
};

}  // namespace

// sourceRect must cover all samples that the weights of destinationRect name, as MapSourceRect
// works it out; offsets into the rows are not checked again here. Planes are paired in order, and
// the surplus of the larger selection is left alone.
template <typename T>
void CPixScaler::ScaleSamples(CPixmap& destination, CPixmap& source, const Rect& destinationRect,
                              const Rect& sourceRect, int32_t destinationFirstPlane, int32_t destinationPlaneCount,
                              int32_t sourceFirstPlane, int32_t sourcePlaneCount)
{
    // Samples of another size would be read past the rows.
    constexpr int32_t depth = static_cast<int32_t>(8 * sizeof(T));
    // The destination rectangle must lie inside the mapping, because its offsets index the weight
    // tables directly.
    if (destination.GetDepth() != depth || source.GetDepth() != depth || ScalerRectEmpty(destinationRect) ||
        ScalerRectEmpty(sourceRect) || !ScalerRectInside(destinationRect, destination_))
        return;
    CBufferedPixmapArea out(destination, destinationFirstPlane, destinationPlaneCount, kEdgeValues);
    CBufferedPixmapArea in(source, sourceFirstPlane, sourcePlaneCount, kEdgeValues);
    out.SetRect(destinationRect);
    in.SetRect(sourceRect);
    if (!out.IsActive() || !in.IsActive())
        return;
    const int32_t planes = std::min(out.layout.planeCount, in.layout.planeCount);
    const int32_t columns = destinationRect.right - destinationRect.left;
    const int32_t rows = destinationRect.bottom - destinationRect.top;
    const int32_t samples = sourceRect.right - sourceRect.left;
    // The tables cover the whole mapping while a call handles one block, so these offsets find the
    // block's first entries.
    const int32_t dx = destinationRect.left - destination_.left, dy = destinationRect.top - destination_.top;
    // Same-size columns read the source at the destination's offset within the mapping.
    const int32_t sameOffset =
        static_cast<int32_t>(int64_t{destinationRect.left} - destination_.left + source_.left - sourceRect.left);
    ScalerHorizontal<T> horizontal;
    // Only the horizontal pass is prepared up front: its weights are the same for every row of the
    // call, while the vertical ones change with each destination row.
    horizontal.Prepare(hWeights_.empty() ? kPixSameSize : hMode_, hWeights_.empty() ? nullptr : hWeights_.data() + dx,
                       columns, sourceRect.left, samples, hFactor_, sameOffset);
    const double vFactor = vFactor_;
    std::vector<double> accumulator(static_cast<size_t>(columns));
    std::vector<T> result(static_cast<size_t>(columns));
    ScalerRowCache<T> cache(columns);
    // For other sample types this is only an int that nothing reads, so their code need not
    // compile the byte class.
    [[maybe_unused]] std::conditional_t<std::is_same_v<T, uint8_t>, ScalerVerticalBytes, int> vertical(columns);
    const int64_t inStride = in.layout.rowBytes, outStride = out.layout.rowBytes;
    const int64_t rowBytes = int64_t{samples} * int64_t{sizeof(T)};
    for (int32_t plane = 0; plane < planes; ++plane) {
        const uint8_t* src = in.layout.planes[plane];
        uint8_t* dst = out.layout.planes[plane];
        if (src == nullptr || dst == nullptr)
            continue;
        // Without this the second plane would be given the first plane's rows.
        cache.Clear();
        // The horizontal pass of source row y (in the source's coordinates).
        auto make = [&](int32_t y, T* into) {
            const uint8_t* bytes = src + inStride * (int64_t{y} - sourceRect.top);
            // A step reads a short stretch of many rows of a large source, which the processor
            // does not see coming: the rows a few ahead are asked for (a hint, never a read).
            if (y + kScalerAhead < sourceRect.bottom) {
                // The address is worked out as an integer and used only for the hint; one request
                // is made per 64 bytes of the row.
                const uintptr_t ahead = reinterpret_cast<uintptr_t>(bytes) + uintptr_t(inStride * kScalerAhead);
                for (int64_t at = 0; at < rowBytes; at += 64)
                    __builtin_prefetch(reinterpret_cast<const void*>(ahead + uintptr_t(at)));
            }
            horizontal.Run(bytes, into);
        };
        for (int32_t y = 0; y < rows; ++y) {
            uint8_t* target = dst + outStride * y;
            const T* row = nullptr;
            if (vMode_ == kPixSameSize) {
                // A same-size axis only shifts rows: destination row y belongs to the source row
                // at the same distance from the top of the mapping.
                row = cache.Get(static_cast<int32_t>(int64_t{destinationRect.top} + y - destination_.top + source_.top),
                                make);
            } else if (vMode_ == kPixReduce) {
                const CPixWeight& w = vWeights_[static_cast<size_t>(dy + y)];
                if constexpr (std::is_same_v<T, uint8_t>) {
                    // The integer version writes straight into the target row and skips the copy
                    // at the end. When Begin refuses, nothing has been written and the double loop
                    // below does the row.
                    if (vertical.Begin(w)) {
                        const int32_t last = std::max(w.firstIndex, w.lastIndex);
                        for (int32_t sy = w.firstIndex; sy <= last; ++sy)
                            vertical.Add(sy, cache.Get(sy, make));
                        vertical.Finish(vFactor, target);
                        continue;
                    }
                }
                std::fill(accumulator.begin(), accumulator.end(), 0.0);
                const int32_t last = w.firstIndex < w.lastIndex ? w.lastIndex : w.firstIndex;
                for (int32_t sy = w.firstIndex; sy <= last; ++sy) {
                    // firstIndex is tested first, so an entry with one row uses its first weight.
                    // Rows between the ends count in full.
                    const float weight = sy == w.firstIndex ? w.first : sy == w.lastIndex ? w.last : 1.0f;
                    if (weight <= 0)
                        continue;
                    // The row may be the one that closed the previous destination row; the cache
                    // then returns it without another horizontal pass.
                    ScalerAccumulate<T>(accumulator.data(), cache.Get(sy, make), columns, weight, weight < 1);
                }
                ScalerStoreScaled<T>(accumulator.data(), vFactor, columns, result.data());
                row = result.data();
            } else {
                const CPixWeight& w = vWeights_[static_cast<size_t>(dy + y)];
                row = cache.Get(w.firstIndex, make);
                // An entry with one row, or with full weight on the first, needs no blending, and
                // the cached row is copied as it is.
                if (w.firstIndex < w.lastIndex && w.first < 1) {
                    // row stays valid here: it was used last, so a miss fills the other slot.
                    const T* next = cache.Get(w.firstIndex + 1, make);
                    bool done = false;
                    if constexpr (std::is_same_v<T, uint8_t>)
                        done = ScalerCombineBytes(row, next, w.first, w.last, columns, result.data());
                    if (!done)
                        ScalerCombine<T>(row, next, w.first, w.last, columns, result.data());
                    row = result.data();
                }
            }
            // Results are built in a buffer aligned for T and copied as bytes, since the target
            // row need not suit the type's alignment.
            std::memcpy(target, row, sizeof(T) * static_cast<size_t>(columns));
        }
    }
    // Needed for the pixels to reach the destination: a buffered area copies them back when it is
    // cleared or destroyed, and only if marked.
    out.MarkWritten();
}

void CPixScaler::ScaleLayout1(CPixmap& destination, CPixmap& source, const Rect& destinationRect,
                              const Rect& sourceRect, int32_t destinationFirstPlane, int32_t destinationPlaneCount,
                              int32_t sourceFirstPlane, int32_t sourcePlaneCount)
{
    ScaleSamples<uint8_t>(destination, source, destinationRect, sourceRect, destinationFirstPlane,
                          destinationPlaneCount, sourceFirstPlane, sourcePlaneCount);
}

void CPixScaler::ScaleLayout2(CPixmap& destination, CPixmap& source, const Rect& destinationRect,
                              const Rect& sourceRect, int32_t destinationFirstPlane, int32_t destinationPlaneCount,
                              int32_t sourceFirstPlane, int32_t sourcePlaneCount)
{
    ScaleSamples<uint16_t>(destination, source, destinationRect, sourceRect, destinationFirstPlane,
                           destinationPlaneCount, sourceFirstPlane, sourcePlaneCount);
}

void CPixScaler::ScaleLayout3(CPixmap& destination, CPixmap& source, const Rect& destinationRect,
                              const Rect& sourceRect, int32_t destinationFirstPlane, int32_t destinationPlaneCount,
                              int32_t sourceFirstPlane, int32_t sourcePlaneCount)
{
    ScaleSamples<float>(destination, source, destinationRect, sourceRect, destinationFirstPlane, destinationPlaneCount,
                        sourceFirstPlane, sourcePlaneCount);
}

// ---- pixmap scaler ---------------------------------------------------------

CPixmapScaler::CPixmapScaler(CPixmap* destination, CPixmap* source, const Rect& destinationRect, const Rect& sourceRect,
                             int32_t sampleKind, int32_t destinationFirstPlane, int32_t destinationPlaneCount,
                             int32_t sourceFirstPlane, int32_t sourcePlaneCount)
    : CPixScaler(sampleKind)
{
    SetPixmaps(destination, source, destinationRect, sourceRect, destinationFirstPlane, destinationPlaneCount,
               sourceFirstPlane, sourcePlaneCount);
}

CPixmapScaler::~CPixmapScaler() = default;

void CPixmapScaler::Reset()
{
    // StepCell divides by these, so they go back to 1 and not to 0.
    hDivisions_ = vDivisions_ = 1;
    CPixScaler::Reset();
}

void CPixmapScaler::ResetPixmaps()
{
    destinationPixmap_ = sourcePixmap_ = nullptr;
    destinationFirstPlane_ = sourceFirstPlane_ = 0;
    destinationPlaneCount_ = sourcePlaneCount_ = -1;
    Reset();
}

// The pixmaps are kept as plain pointers and must outlive the steps that use them.
void CPixmapScaler::SetPixmaps(CPixmap* destination, CPixmap* source, const Rect& destinationRect,
                               const Rect& sourceRect, int32_t destinationFirstPlane, int32_t destinationPlaneCount,
                               int32_t sourceFirstPlane, int32_t sourcePlaneCount)
{
    destinationPixmap_ = destination;
    sourcePixmap_ = source;
    destinationFirstPlane_ = destinationFirstPlane;
    destinationPlaneCount_ = destinationPlaneCount;
    sourceFirstPlane_ = sourceFirstPlane;
    sourcePlaneCount_ = sourcePlaneCount;
    // Comes last because it checks the rectangles against the bounds of the pixmaps just stored.
    // Even when the rectangles are unchanged and the tables are kept, it lays the grid anew, so
    // all cells are scaled again.
    SetMapping(destinationRect, sourceRect);
}

// Scales the whole of one pixmap onto the whole of the other and returns when done, with no
// callback and so no way to stop it. A null pixmap leaves the scaler as it was.
void CPixmapScaler::ScaleInto(CPixmap* destination, CPixmap* source, int32_t destinationFirstPlane,
                              int32_t destinationPlaneCount, int32_t sourceFirstPlane, int32_t sourcePlaneCount)
{
    if (destination == nullptr || source == nullptr)
        return;
    SetPixmaps(destination, source, destination->Bounds(), source->Bounds(), destinationFirstPlane,
               destinationPlaneCount, sourceFirstPlane, sourcePlaneCount);
    (void)FinishAll();
}

void CPixmapScaler::SetMapping(const Rect& destination, const Rect& source)
{
    // Blocks and source rectangles are not checked against the pixmaps later, so a mapping that
    // leaves either one is refused here and the scaler is reset.
    if (destinationPixmap_ == nullptr || sourcePixmap_ == nullptr ||
        !ScalerRectInside(destination, destinationPixmap_->Bounds()) ||
        !ScalerRectInside(source, sourcePixmap_->Bounds())) {
        Reset();
        return;
    }
    CPixScaler::SetMapping(destination, source);
    if (ScalerRectEmpty(destination) || ScalerRectEmpty(source))
        return;
    // Laying the grid also puts all step counts back to 0, which starts the work afresh.
    SetGridWithCellSize(destination, kCellSize, kCellSize);
    // Doubles the division until the divided destination covers the source: 1000 samples to 300
    // gives 4, as 2 x 300 is still too few. Strong reductions thus read less source per step; the
    // doubling ends at 128.
    auto divisions = [](int32_t mode, int64_t s, int64_t d) {
        int32_t h = 1;
        if (mode == kPixReduce)
            while (h <= 64 && int64_t{h} * d < s)
                h *= 2;
        return h;
    };
    hDivisions_ =
        divisions(hMode_, ScalerExtent(source.left, source.right), ScalerExtent(destination.left, destination.right));
    vDivisions_ =
        divisions(vMode_, ScalerExtent(source.top, source.bottom), ScalerExtent(destination.top, destination.bottom));
    // A cell takes one step for each of its blocks, so 4 by 2 divisions make 8 steps.
    limit_ = static_cast<uint32_t>(hDivisions_ * vDivisions_);
}

bool CPixmapScaler::StepCell(int32_t column, int32_t row, uint32_t& counter, uint32_t, ProgressCallback callback,
                             void* argument)
{
    if (!InGrid(column, row))
        return true;
    // The step count doubles as the position of the next block. With 4 by 2 divisions, step 6 is
    // block column 6 % 4 = 2 and block row 6 / 4 = 1.
    const uint32_t n = CPixState::GetCellStep(column, row);
    if (n >= limit_)
        return true;
    // Cells lie on multiples of the cell size from the mapping's top-left.
    const int64_t cellLeft = int64_t{destination_.left} + int64_t{column} * kCellSize;
    const int64_t cellTop = int64_t{destination_.top} + int64_t{row} * kCellSize;
    const int32_t w = kCellSize / hDivisions_, h = kCellSize / vDivisions_;
    const int64_t x = cellLeft + int64_t(n % static_cast<uint32_t>(hDivisions_)) * w;
    const int64_t y = cellTop + int64_t(n / static_cast<uint32_t>(hDivisions_)) * h;
    // Cut to the mapping, as cells at the right and bottom may reach past it. A block cut to
    // nothing is not drawn but still counts as a step, so every cell ends at the same limit.
    const Rect block{static_cast<int32_t>(std::max<int64_t>(x, destination_.left)),
                     static_cast<int32_t>(std::max<int64_t>(y, destination_.top)),
                     static_cast<int32_t>(std::min<int64_t>(x + w, destination_.right)),
                     static_cast<int32_t>(std::min<int64_t>(y + h, destination_.bottom))};
    if (!ScalerRectEmpty(block) && destinationPixmap_ != nullptr && sourcePixmap_ != nullptr) {
        Rect sourceRect;
        MapSourceRect(block, sourceRect);
        ScaleCells(*destinationPixmap_, *sourcePixmap_, block, sourceRect, destinationFirstPlane_,
                   destinationPlaneCount_, sourceFirstPlane_, sourcePlaneCount_);
    }
    // Counted after the pixels are written: if scaling throws, the step stays open and can be run
    // again.
    SetCellStep(column, row, n + 1);
    ++counter;
    return ReportProgress(1, callback, argument);
}

// ---- buffered area ---------------------------------------------------------

CBufferedPixmapArea::CBufferedPixmapArea(CPixmap& pixmap, int32_t firstPlane, int32_t planeCount, int32_t edgeMode)
    : pixmap_(&pixmap), area_(pixmap, firstPlane, planeCount), edgeMode_(edgeMode)
{
    // The planes are taken as the area reports them and not as they were asked for, since edge
    // values and copies are indexed by that count.
    firstPlane_ = area_.GetFirstPlane();
    planeCount_ = area_.GetSelectedPlanes();
    // Without SetEdgeValue the pixels outside the pixmap are filled with 0.
    edgeValues_.assign(static_cast<size_t>(planeCount_), 0);
}

CBufferedPixmapArea::~CBufferedPixmapArea()
{
    // Writing back may fail; a destructor cannot pass that on.
    try {
        // Changes marked as written reach the pixmap here at the latest.
        Clear();
    } catch (...) {
    }
}

// Takes effect at the next SetRect that fills a buffer; pixels filled before are not changed.
void CBufferedPixmapArea::SetEdgeValue(int32_t plane, uint64_t value)
{
    if (plane >= 0 && plane < planeCount_)
        edgeValues_[static_cast<size_t>(plane)] = value;
}

// The user of layout must call this after changing pixels. Without it a buffered change is dropped
// when the area is cleared.
void CBufferedPixmapArea::MarkWritten()
{
    if (!active_)
        return;
    if (buffered_)
        dirty_ = true;
    else
        area_.MarkModified();
}

void CBufferedPixmapArea::WriteBack()
{
    // Only the part inside the pixmap is copied back, so the edge pixels made up by FillOutside
    // stay in the buffer.
    if (buffered_ && dirty_ && buffer_ != nullptr && !ScalerRectEmpty(clipped_))
        CopyPixmapArea(*pixmap_, *buffer_, clipped_, clipped_, firstPlane_, planeCount_, 0, planeCount_);
    dirty_ = false;
}

void CBufferedPixmapArea::Clear()
{
    if (active_) {
        // Must come before the rectangles and flags are reset, since it needs clipped_, buffered_
        // and dirty_.
        WriteBack();
        area_.ReleaseTiles();
        area_.SetArea(Rect{});
    }
    layout.Reset();
    active_ = buffered_ = dirty_ = false;
    rect_ = clipped_ = Rect{};
}

// Gives layout either the pixmap's own pixels or a buffer's, and IsActive tells whether that
// worked. An unchanged rectangle keeps its area unless force is set, which reads the pixels again.
void CBufferedPixmapArea::SetRect(const Rect& rect, bool force)
{
    if (ScalerRectEmpty(rect)) {
        Clear();
        return;
    }
    if (active_ && !force && ScalerRectEqual(rect, rect_))
        return;
    // Writes back the earlier rectangle before its buffer can be replaced.
    Clear();
    const int32_t depth = pixmap_->GetDepth();
    // Unsupported depths and an empty selection leave the area inactive, which callers must check
    // before they use layout.
    if (planeCount_ < 1 || (depth != 8 && depth != 16 && depth != 32 && depth != 64))
        return;
    rect_ = rect;
    const Rect bounds = pixmap_->Bounds();
    clipped_ = ScalerIntersect(rect, bounds);
    if (ScalerRectEmpty(clipped_))
        clipped_ = Rect{};
    area_.SetArea(clipped_);
    // A rectangle that lies wholly in the pixmap and in a single tile needs no copy: layout then
    // points at the tile, and writes go straight to it.
    if (!forceBuffer_ && ScalerRectInside(rect, bounds) && area_.HasTiles() && !area_.IsMultiTile()) {
        area_.MoveBeforeFirst();
        if (area_.Advance(true)) {
            area_.GetWindow(0, 0, 0, 0);
            layout = area_.layout;
            active_ = true;
            return;
        }
    }
    area_.ReleaseTiles();
    // The buffer keeps the rectangle's own coordinates, so clipped_ names the same pixels in both
    // pixmaps when copying either way.
    const CPixmapRect bufferRect{rect.left, rect.top, rect.right, rect.bottom};
    buffer_ = std::make_unique<CMemoryPixmap>(bufferRect, static_cast<uint32_t>(depth),
                                              static_cast<uint32_t>(planeCount_), 4, 0);
    if (!ScalerRectEmpty(clipped_))
        CopyPixmapArea(*buffer_, *pixmap_, clipped_, clipped_, 0, planeCount_, firstPlane_, planeCount_);
    FillOutside(clipped_);
    buffer_->GetPixelBufferOfRect(layout, rect, 0, planeCount_);
    active_ = layout.planeCount > 0;
    buffered_ = true;
}

void CBufferedPixmapArea::FillOutside(const Rect& clipped)
{
    if (edgeMode_ == kEdgeNone)
        return;
    CPixelLayout whole;
    buffer_->GetPixelBufferOfRect(whole, rect_, 0, planeCount_);
    const int32_t bytes = whole.pixelBytes;
    const int32_t w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
    const bool empty = ScalerRectEmpty(clipped);
    // Inside coordinates of the copied part.
    const int32_t cl = empty ? 0 : clipped.left - rect_.left, cr = empty ? 0 : clipped.right - rect_.left;
    const int32_t ct = empty ? 0 : clipped.top - rect_.top, cb = empty ? 0 : clipped.bottom - rect_.top;
    for (int32_t p = 0; p < whole.planeCount; ++p) {
        uint8_t* base = whole.planes[p];
        if (base == nullptr)
            continue;
        auto at = [&](int32_t x, int32_t y) { return base + int64_t{whole.rowBytes} * y + int64_t{bytes} * x; };
        const uint64_t value = edgeValues_[static_cast<size_t>(p)];
        const bool repeat = edgeMode_ == kEdgeRepeat || edgeMode_ == kEdgeRepeatToo;
        // With nothing inside the pixmap there is no pixel to repeat, so the repeating modes use
        // the edge values as well.
        if (empty || !repeat) {
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    if (empty || x < cl || x >= cr || y < ct || y >= cb)
                        std::memcpy(at(x, y), &value, static_cast<size_t>(bytes));
            continue;
        }
        // Above and below by column, then left and right by row.
        for (int32_t y = 0; y < ct; ++y)
            std::memcpy(at(cl, y), at(cl, ct), static_cast<size_t>(bytes) * static_cast<size_t>(cr - cl));
        for (int32_t y = cb; y < h; ++y)
            std::memcpy(at(cl, y), at(cl, cb - 1), static_cast<size_t>(bytes) * static_cast<size_t>(cr - cl));
        // Runs over all rows after those above and below have been filled, so the corners get the
        // nearest corner pixel. With cl 2, cr 10 and w 12, columns 0 and 1 copy column 2, and
        // columns 10 and 11 copy column 9.
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < cl; ++x)
                std::memcpy(at(x, y), at(cl, y), static_cast<size_t>(bytes));
            for (int32_t x = cr; x < w; ++x)
                std::memcpy(at(x, y), at(cr - 1, y), static_cast<size_t>(bytes));
        }
    }
}

}  // namespace Tarvik
