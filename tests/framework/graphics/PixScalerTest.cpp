// The incremental scaler against slow formulas written here and against Pillow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include "framework/core/CVirtualHeap.h"
#include "framework/core/CVirtualPixmap.h"
#include "framework/graphics/CPixScaler.h"

namespace {

using platform::ui::Rect;
using Tarvik::CBufferedPixmapArea;
using Tarvik::CMemoryPixmap;
using Tarvik::CPixGrid;
using Tarvik::CPixmapScaler;
using Tarvik::CPixScaler;
using Tarvik::CPixWeight;

// Cells counted pixel by pixel: a new cell starts wherever floor((x - reference) / size) changes.
void BruteAxis(int32_t low, int32_t high, int32_t reference, int32_t size, int32_t& count, int32_t& first,
               int32_t& last)
{
    // An empty range (low >= high) never enters the loop, so all three results stay 0.
    count = first = last = 0;
    // The sentinel differs from any cell number reachable here. Since run is still 0 at the first
    // pixel, that first change does not push an empty width.
    int64_t previous = INT64_MIN;
    int32_t run = 0;
    std::vector<int32_t> widths;
    for (int32_t x = low; x < high; ++x) {
        const int64_t d = int64_t{x} - reference;
        // Integer division truncates towards zero, so negative distances are rounded down by hand.
        // For d = -7 and size = 5 this gives -((7 + 4) / 5) = -2, where plain division would give
        // -1 and merge the cells on both sides of the reference.
        const int64_t cell = d >= 0 ? d / size : -((-d + size - 1) / size);
        if (cell != previous && run > 0) {
            widths.push_back(run);
            run = 0;
        }
        previous = cell;
        ++run;
    }
    // The loop stores a width only when the next cell begins, so the cell still open at the end of
    // the range is added here.
    if (run > 0)
        widths.push_back(run);
    count = static_cast<int32_t>(widths.size());
    if (count > 0)
        first = widths.front();
    // A single cell is reported through first alone and last stays 0.
    if (count > 1)
        last = widths.back();
}

// Compares the grid's closed-form counts with BruteAxis on both axes, then pins one area to
// numbers worked out by hand.
TEST(PixGrid, CellsMatchAPixelByPixelCount)
{
    struct Case {
        Rect area;
        Rect cell;
    };
    // The areas include origins left of and above the reference, an area inside a single cell, one
    // pixel past a cell border (129 against 128) and an area of zero width.
    const Case cases[] = {
        {{5, 0, 105, 10}, {0, 0, 8, 8}},     {{0, 0, 256, 256}, {0, 0, 128, 128}}, {{-7, -3, 20, 4}, {2, 1, 5, 4}},
        {{3, 3, 5, 5}, {0, 0, 8, 8}},        {{0, 0, 129, 1}, {0, 0, 128, 128}},   {{10, 10, 10, 20}, {0, 0, 4, 4}},
        {{-20, 0, -1, 3}, {-30, 0, -24, 3}},
    };
    for (const Case& c : cases) {
        CPixGrid grid;
        grid.SetGrid(c.area, c.cell);
        int32_t columns, first, last, rows, firstH, lastH;
        // The cell rectangle supplies both the reference point (its left or top) and the size. The
        // last case has reference -30 and size 6, so the range -20 to -1 splits into widths 2, 6,
        // 6 and 5.
        BruteAxis(c.area.left, c.area.right, c.cell.left, c.cell.right - c.cell.left, columns, first, last);
        BruteAxis(c.area.top, c.area.bottom, c.cell.top, c.cell.bottom - c.cell.top, rows, firstH, lastH);
        EXPECT_EQ(grid.GetColumns(), columns) << c.area.left;
        EXPECT_EQ(grid.GetRows(), rows) << c.area.left;
        // The area of zero width has no cell to ask for, yet its rows are still expected to be
        // counted: 10 to 20 in steps of 4 gives 3 rows beside 0 columns.
        if (columns > 0 && rows > 0) {
            EXPECT_EQ(grid.GetCellRect(0, 0).right - grid.GetCellRect(0, 0).left, first);
            // The last cell must be clipped to the area and not run on to the next multiple of the
            // cell size.
            const Rect lastCell = grid.GetCellRect(columns - 1, rows - 1);
            EXPECT_EQ(lastCell.right, c.area.right);
            EXPECT_EQ(lastCell.bottom, c.area.bottom);
        }
    }
    // The area (5, 0, 105, 10): 3 wide, twelve full columns, then 1 wide.
    CPixGrid grid;
    grid.SetGrid({5, 0, 105, 10}, {0, 0, 8, 8});
    EXPECT_EQ(grid.GetColumns(), 14);
    EXPECT_EQ(grid.GetFirstWidth(), 3);
    EXPECT_EQ(grid.GetLastWidth(), 1);
    // Column 0 ends at 8 and twelve columns of 8 follow, so column 13 starts at 8 + 12 * 8 = 104.
    EXPECT_EQ(grid.GetCellRect(13, 0).left, 104);
    EXPECT_EQ(grid.GetCellRect(1, 0).left, 8);
}

TEST(PixScaler, ReduceTableCoversExactlyTheSourceShareOfEachPixel)
{
    std::vector<CPixWeight> table;
    // Ten source pixels onto four give 2.5 each. Destination pixel 1 covers 2.5 to 5, which is
    // half of source pixel 2 and all of 3 and 4, hence {0.5, 1.0, 2, 4}. Both indexes are
    // inclusive, and pixels strictly between them count with weight 1.
    CPixScaler::BuildReduceTable(table, 4, 10, 0);
    const CPixWeight expected[] = {{1.0f, 0.5f, 0, 2}, {0.5f, 1.0f, 2, 4}, {1.0f, 0.5f, 5, 7}, {0.5f, 1.0f, 7, 9}};
    ASSERT_EQ(table.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(table[i].first, expected[i].first) << i;
        EXPECT_FLOAT_EQ(table[i].last, expected[i].last) << i;
        EXPECT_EQ(table[i].firstIndex, expected[i].firstIndex) << i;
        EXPECT_EQ(table[i].lastIndex, expected[i].lastIndex) << i;
    }
    // Any reduction: each entry covers s / d source pixels.
    for (const auto& [d, s] : {std::pair{3, 7}, std::pair{100, 300}, std::pair{127, 4096}, std::pair{99, 100}}) {
        // The last argument shifts the source indexes, so the table must start at 11 and end at 11
        // + s - 1. The vector is reused, so a build has to replace the entries of the one before.
        CPixScaler::BuildReduceTable(table, d, s, 11);
        for (const CPixWeight& w : table) {
            // The term in brackets counts the whole pixels between the two ends: {1.0, 0.5, 0, 2}
            // gives 1 + 1 + 0.5 = 2.5. With s > d a share is longer than one pixel and touches at
            // least two, so the count cannot go below zero.
            const double covered = w.first + (w.lastIndex - w.firstIndex - 1) + w.last;
            EXPECT_NEAR(covered, static_cast<double>(s) / d, 1e-5) << d << " " << s;
        }
        EXPECT_EQ(table.front().firstIndex, 11);
        EXPECT_EQ(table.back().lastIndex, 11 + s - 1);
    }
}

TEST(PixmapScaler, DivisionsFollowTheReductionRatio)
{
    struct Case {
        int32_t sourceSize, destinationSize, divisions;
    };
    // The expected divisions are the smallest power of two not below source / destination: 3 gives
    // 4, 1.5 gives 2, 100 gives 128 and 64 stays 64. Enlarging and equal sizes give 1.
    const Case cases[] = {{300, 100, 4}, {300, 200, 2}, {100, 300, 1}, {100, 100, 1}, {1000, 10, 128}, {128, 2, 64}};
    for (const Case& c : cases) {
        CMemoryPixmap source(8, c.sourceSize, c.sourceSize, 1, 4, 0);
        CMemoryPixmap destination(8, c.destinationSize, c.destinationSize, 1, 4, 0);
        CPixmapScaler scaler(&destination, &source, destination.Bounds(), source.Bounds(), 0, 0, 1, 0, 1);
        EXPECT_EQ(scaler.GetHorizontalDivisions(), c.divisions) << c.sourceSize << "->" << c.destinationSize;
        EXPECT_EQ(scaler.GetVerticalDivisions(), c.divisions) << c.sourceSize << "->" << c.destinationSize;
        // A cell is worked off in horizontal times vertical divisions, so 300 onto 100 on both
        // axes needs 4 * 4 = 16 steps.
        EXPECT_EQ(scaler.GetStepLimit(), static_cast<uint32_t>(c.divisions * c.divisions));
    }
}

// Samples of a plane of a memory pixmap as doubles, row-major.
template <typename T>
void WritePlane(CMemoryPixmap& pixmap, int32_t plane, const std::vector<double>& values)
{
    // Planes lie one after another, each rowBytes * height long. The product is widened to 64 bits
    // before multiplying.
    const int64_t planeBytes = int64_t{pixmap.rowBytes} * pixmap.height;
    for (int32_t y = 0; y < pixmap.height; ++y)
        for (int32_t x = 0; x < pixmap.width; ++x) {
            // The values are packed by width, whereas the pixmap's rows are stepped by rowBytes,
            // which may be longer than the samples. The cast truncates, so integer callers pass
            // values already floored.
            const T v = static_cast<T>(values[static_cast<size_t>(y) * pixmap.width + x]);
            std::memcpy(pixmap.GetBaseAddress() + planeBytes * plane + int64_t{pixmap.rowBytes} * y + sizeof(T) * x, &v,
                        sizeof v);
        }
}

// Takes positions counted from the first stored sample, not the pixmap's own coordinates, so
// callers subtract the origin themselves. All three sample types used here fit a double exactly.
template <typename T>
double ReadSample(const CMemoryPixmap& pixmap, int32_t plane, int32_t x, int32_t y)
{
    const int64_t planeBytes = int64_t{pixmap.rowBytes} * pixmap.height;
    T v;
    std::memcpy(&v, pixmap.GetBaseAddress() + planeBytes * plane + int64_t{pixmap.rowBytes} * y + sizeof(T) * x,
                sizeof v);
    return static_cast<double>(v);
}

// Per axis: the weights of source samples for destination sample i, from the definitions
// of area averaging (reduce) and linear sampling with the ends meeting (enlarge).
std::vector<std::pair<int32_t, double>> SlowWeights(int32_t i, int32_t d, int32_t s)
{
    std::vector<std::pair<int32_t, double>> out;
    // Equal sizes copy the sample. This case must come first, because the enlarging formula would
    // divide by zero for d = s = 1.
    if (d == s) {
        out.emplace_back(i, 1.0);
    } else if (d < s) {
        // The destination pixel is stretched back onto the source as the span a to b. For i = 1, d
        // = 4, s = 10 the span is 2.5 to 5, the overlaps are 0.5, 1 and 1, and dividing by 2.5
        // gives 0.2, 0.4 and 0.4.
        const double a = static_cast<double>(i) * s / d, b = static_cast<double>(i + 1) * s / d;
        for (int32_t k = static_cast<int32_t>(std::floor(a)); k < static_cast<int32_t>(std::ceil(b)); ++k) {
            const double overlap = std::min<double>(b, k + 1) - std::max<double>(a, k);
            // Rounding of a or b can bring in a neighbour with no real overlap, so those are
            // dropped.
            if (overlap > 0)
                out.emplace_back(k, overlap / (b - a));
        }
    } else {
        // The first and last samples of both sides coincide. With s = 2 and d = 5, i = 1 lands at
        // 0.25 and weighs the two samples 0.75 and 0.25. Here d > s >= 1, so d - 1 is at least 1.
        const double t = static_cast<double>(i) * (s - 1) / (d - 1);
        const int32_t n = std::min(static_cast<int32_t>(std::floor(t)), s - 1);
        const double f = t - n;
        out.emplace_back(n, 1 - f);
        // At the last destination sample t is exactly s - 1 and f is 0, so no sample past the end
        // of the source is named.
        if (f > 0)
            out.emplace_back(n + 1, f);
    }
    return out;
}

struct ScaleCase {
    int32_t sw, sh, dw, dh;
};

// Scales random planes and compares the result with the product of SlowWeights on both axes. It
// judges the outcome within a tolerance and knows nothing of the scaler's intermediate rounding,
// which ExpectExactArithmetic covers.
template <typename T>
void CheckAgainstSlowReference(int32_t kind, double tolerance, double maxValue)
{
    // In order: reducing both axes, enlarging both, the two mixed forms, a small fractional
    // reduction and a plain copy.
    const ScaleCase cases[] = {{300, 140, 130, 70}, {50, 40, 260, 150}, {200, 30, 90, 170},
                               {17, 260, 140, 33},  {10, 10, 4, 4},     {140, 140, 140, 140}};
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(7);
    for (const ScaleCase& c : cases) {
        // The mapped rects sit inside larger pixmaps with origins away from zero.
        CMemoryPixmap source(8 * sizeof(T), c.sw + 5, c.sh + 3, 2, 4, 0);
        CMemoryPixmap destination(8 * sizeof(T), c.dw + 4, c.dh + 6, 2, 4, 0);
        // The origin (-3, 7) puts the source rect's corner (-1, 8) at stored position (2, 1). The
        // destination corner (13, 1) with origin (11, -2) is stored at (2, 3). The offsets in the
        // ReadSample calls below come from these differences.
        source.SetOriginXY(-3, 7);
        destination.SetOriginXY(11, -2);
        std::vector<double> values(static_cast<size_t>(source.width) * source.height);
        for (int32_t plane = 0; plane < 2; ++plane) {
            // The upper bound is exclusive, so a maxValue of 256 yields whole numbers from 0 to
            // 255 after the floor.
            for (double& v : values)
                v = std::floor(std::uniform_real_distribution<double>(0, maxValue)(random));
            WritePlane<T>(source, plane, values);
        }
        // The checks outside the mapped rect expect zeros, so the destination must be cleared
        // before scaling.
        destination.ZeroPixels();
        const Rect sourceRect{-1, 8, -1 + c.sw, 8 + c.sh};
        const Rect destinationRect{13, 1, 13 + c.dw, 1 + c.dh};
        CPixmapScaler scaler(&destination, &source, destinationRect, sourceRect, kind, 0, 2, 0, 2);
        // A rejected mapping has no columns and would leave the destination blank, so stop here
        // instead of reporting a misleading difference.
        ASSERT_GT(scaler.GetColumns(), 0);
        (void)scaler.FinishCells(0, 0, scaler.GetColumns(), scaler.GetRows());
        double worst = 0;
        for (int32_t plane = 0; plane < 2; ++plane)
            for (int32_t y = 0; y < c.dh; ++y) {
                // The row weights do not depend on x, so they are worked out once per row.
                const auto wy = SlowWeights(y, c.dh, c.sh);
                for (int32_t x = 0; x < c.dw; ++x) {
                    const auto wx = SlowWeights(x, c.dw, c.sw);
                    double expected = 0;
                    for (const auto& [sy, fy] : wy)
                        for (const auto& [sx, fx] : wx)
                            expected += fy * fx * ReadSample<T>(source, plane, sx + 2, sy + 1);
                    // Integer samples are rounded half up like the stored ones. Floats (kind 2)
                    // are compared unrounded.
                    if (kind != 2)
                        expected = std::floor(expected + 0.5);
                    const double got = ReadSample<T>(destination, plane, x + 2, y + 3);
                    // Floats are judged by relative error, with the divisor held at 1 or more so
                    // that values near zero do not inflate it. Integers are judged by absolute
                    // difference.
                    worst = std::max(worst, std::fabs(got - expected) / (kind == 2 ? std::max(1.0, expected) : 1));
                }
            }
        EXPECT_LE(worst, tolerance) << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh;
        // Outside the mapped rect nothing was written.
        EXPECT_EQ(ReadSample<T>(destination, 0, 0, 0), 0);
        // This is the last stored sample of the second plane. The mapped part ends at column dw +
        // 1 and row dh + 2.
        EXPECT_EQ(ReadSample<T>(destination, 1, c.dw + 3, c.dh + 5), 0);
    }
}

// The scaler's own arithmetic, written out sample by sample from its weight tables: the
// horizontal pass in the order the kernels add (stored as a sample before the vertical pass),
// then the vertical pass; every result rounded by adding 0.5 and truncating (floats kept).
template <typename T>
T ExactStore(double v)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        // Adding 0.5 and truncating rounds halves up: 3.4 becomes 3 and 3.5 becomes 4.
        const double r = v + 0.5;
        // The limits are tested before the cast because converting a double outside the target's
        // range is undefined. Written as a negation, the test also sends NaN to 0.
        if (!(r > 0))
            return 0;
        if (r >= static_cast<double>(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return static_cast<T>(r);
    }
}

// Recomputes the destination from the scaler's own weight tables and factors and demands identical
// bits. A change in the order of additions or in where a value is rounded can therefore fail here
// even when the tolerance tests still pass.
template <typename T>
void ExpectExactArithmetic(int32_t kind, double maxValue)
{
    // Ratios that take each loop: whole samples in one, two or four loads of sixteen and beyond,
    // sources narrower than a load, a source one sample wide, and enlarging whose fractions fall
    // below 1/128.
    std::vector<ScaleCase> cases = {{300, 140, 130, 70}, {50, 40, 260, 150}, {200, 30, 90, 170},   {17, 260, 140, 33},
                                    {10, 10, 4, 4},      {140, 90, 140, 37}, {90, 37, 17, 37},     {4096, 3, 127, 5},
                                    {1000, 20, 999, 19}, {999, 7, 1000, 13}, {256, 33, 1024, 130}, {2000, 9, 40, 3},
                                    {1300, 5, 13, 5},    {15, 12, 4, 30},    {1, 4, 9, 20},        {33, 2, 70, 9}};
    // A first weight below 2^-19 next to whole samples: the integer sum is not trusted there.
    if (kind == 0)
        cases.push_back({3 * (1 << 20) - 1, 1, 1 << 20, 1});
    // Vertically the same, and whole rows summed up to and past what 16 bits hold (257 x 255).
    if (kind == 0)
        cases.push_back({1, 3 * (1 << 20) - 1, 1, 1 << 20});
    // A height of 257 * 3 onto 3 sums 257 rows per pixel, and 257 * 255 = 65535 just fits 16 bits;
    // 258 rows can reach 65790. These shapes run for all sample types, unlike the two above.
    cases.insert(cases.end(), {{5, 257 * 3, 4, 3}, {5, 258 * 3, 4, 3}, {3, 3000, 5, 9}, {40, 600, 30, 2}});
    // Random mappings of either mode on either axis.
    std::mt19937 shapes(23);
    for (int k = 0; k < 24; ++k) {
        std::uniform_int_distribution<int32_t> side(1, 400);
        // Braced initialisers are evaluated left to right, so the four draws always go to sw, sh,
        // dw and dh in that order.
        cases.push_back({side(shapes), side(shapes), side(shapes), side(shapes)});
    }
    std::mt19937 random(11);
    for (const ScaleCase& c : cases) {
        CMemoryPixmap source(8 * sizeof(T), c.sw + 5, c.sh + 3, 1, 4, 0);
        CMemoryPixmap destination(8 * sizeof(T), c.dw + 4, c.dh + 6, 1, 4, 0);
        source.SetOriginXY(-3, 7);
        destination.SetOriginXY(11, -2);
        std::vector<double> values(static_cast<size_t>(source.width) * source.height);
        // Floats keep their fractions here, so rounding in the sums becomes visible in the
        // compared bits.
        for (double& v : values)
            v = kind == 2 ? std::uniform_real_distribution<double>(0, maxValue)(random)
                          : std::floor(std::uniform_real_distribution<double>(0, maxValue)(random));
        WritePlane<T>(source, 0, values);
        destination.ZeroPixels();
        const Rect sourceRect{-1, 8, -1 + c.sw, 8 + c.sh};
        const Rect destinationRect{13, 1, 13 + c.dw, 1 + c.dh};
        CPixmapScaler scaler(&destination, &source, destinationRect, sourceRect, kind, 0, 1, 0, 1);
        ASSERT_GT(scaler.GetColumns(), 0);
        (void)scaler.FinishCells(0, 0, scaler.GetColumns(), scaler.GetRows());
        const std::vector<CPixWeight>& hw = scaler.GetHorizontalWeights();
        // This table may be empty, as the lookup by row below allows for.
        const std::vector<CPixWeight>& vw = scaler.GetVerticalWeights();
        const double hf = scaler.GetHorizontalFactor(), vf = scaler.GetVerticalFactor();
        // Samples in the source's coordinates.
        auto at = [&](int32_t sx, int32_t sy) { return static_cast<T>(ReadSample<T>(source, 0, sx + 3, sy - 7)); };
        // Gives the result of the horizontal pass for one source row, already stored as a T. The
        // vertical pass reads these rounded values, so the rounding must happen here and not once
        // at the end.
        auto horizontal = [&](int32_t sy, int32_t x) -> T {
            // Equal widths pass the sample through without consulting the weight table.
            if (scaler.GetHorizontalMode() == Tarvik::kPixSameSize)
                return at(sourceRect.left + x, sy);
            const CPixWeight& w = hw[static_cast<size_t>(x)];
            // Two samples are blended only when the entry names two. Otherwise the sample is
            // copied, which also keeps the read inside the source at its right end.
            if (scaler.GetHorizontalMode() == Tarvik::kPixEnlarge)
                return w.firstIndex < w.lastIndex
                           ? ExactStore<T>(w.first * static_cast<double>(at(w.firstIndex, sy)) +
                                           w.last * static_cast<double>(at(w.firstIndex + 1, sy)))
                           : at(w.firstIndex, sy);
            // The additions run from left to right: weighted first sample, whole samples, weighted
            // last. Floating-point sums depend on order, so regrouping them could change the last
            // bit.
            double v = w.first * static_cast<double>(at(w.firstIndex, sy));
            // An entry that stays within one source pixel has its whole weight in first, and
            // adding last would count that pixel twice.
            if (w.firstIndex < w.lastIndex) {
                for (int32_t k = w.firstIndex + 1; k < w.lastIndex; ++k)
                    v += static_cast<double>(at(k, sy));
                v += w.last * static_cast<double>(at(w.lastIndex, sy));
            }
            // The sum so far is in units of source pixels, and the factor turns it into an average
            // before storing.
            return ExactStore<T>(v * hf);
        };
        int32_t wrong = 0;
        for (int32_t y = 0; y < c.dh; ++y)
            for (int32_t x = 0; x < c.dw; ++x) {
                T expected;
                // The pointer is used only in the enlarging and reducing branches, so a null one
                // does no harm when the rows are copied.
                const CPixWeight* w = vw.empty() ? nullptr : &vw[static_cast<size_t>(y)];
                if (scaler.GetVerticalMode() == Tarvik::kPixSameSize) {
                    expected = horizontal(sourceRect.top + y, x);
                } else if (scaler.GetVerticalMode() == Tarvik::kPixEnlarge) {
                    // A first weight of 1 copies the row, even where the entry names a second one.
                    expected = w->firstIndex < w->lastIndex && w->first < 1
                                   ? ExactStore<T>(w->first * static_cast<double>(horizontal(w->firstIndex, x)) +
                                                   w->last * static_cast<double>(horizontal(w->firstIndex + 1, x)))
                                   : horizontal(w->firstIndex, x);
                } else {
                    double sum = 0;
                    // The maximum makes the loop visit the first row even if lastIndex lies below
                    // firstIndex.
                    const int32_t last = std::max(w->firstIndex, w->lastIndex);
                    for (int32_t sy = w->firstIndex; sy <= last; ++sy) {
                        // The first row is tested before the last, so an entry with a single row
                        // uses the first weight.
                        const float weight = sy == w->firstIndex ? w->first : sy == w->lastIndex ? w->last : 1.0f;
                        // Whole rows are added without a multiplication, and rows of weight 0 are
                        // left out of the sum.
                        if (weight >= 1)
                            sum += static_cast<double>(horizontal(sy, x));
                        else if (weight > 0)
                            sum += weight * static_cast<double>(horizontal(sy, x));
                    }
                    expected = ExactStore<T>(sum * vf);
                }
                const T got = static_cast<T>(ReadSample<T>(destination, 0, x + 2, y + 3));
                // Comparing bytes is stricter than == for floats, since 0 and -0 differ. All
                // mismatches are counted, but only the first three of a shape print a message.
                if (std::memcmp(&got, &expected, sizeof got) != 0 && ++wrong <= 3)
                    ADD_FAILURE() << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh << " at " << x << "," << y
                                  << ": " << double(got) << " for " << double(expected);
            }
        EXPECT_EQ(wrong, 0) << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh;
    }
}

// The first argument is the sample kind and has to match the type: 0 for 8-bit, 1 for 16-bit and 2
// for float. The second is the exclusive upper bound of the random values.
TEST(PixmapScaler, ResultsAreExactlyTheKernelsArithmetic)
{
    ExpectExactArithmetic<uint8_t>(0, 256);
    ExpectExactArithmetic<uint16_t>(1, 65536);
    ExpectExactArithmetic<float>(2, 1000);
}

TEST(PixmapScaler, EightBitSamplesMatchTheAreaAverageAndLinearSample)
{
    // One unit of tolerance is needed because the horizontal result is rounded before the vertical
    // pass. That shifts the sum by up to 0.5, which can move the final rounding to the
    // neighbouring value.
    CheckAgainstSlowReference<uint8_t>(0, 1.0, 256);
}

TEST(PixmapScaler, SixteenBitSamplesMatchTheAreaAverageAndLinearSample)
{
    CheckAgainstSlowReference<uint16_t>(1, 1.0, 65536);
}

TEST(PixmapScaler, FloatSamplesMatchTheAreaAverageAndLinearSample)
{
    // For floats the tolerance is relative above 1 and absolute below it.
    CheckAgainstSlowReference<float>(2, 1e-4, 1000);
}

// An average of equal samples must return that very value. A factor slightly too small, or a sum
// that overflows, would show as a constant off by one or worse.
TEST(PixmapScaler, ConstantsSurviveAReductionAndEnlargingMeetsTheEnds)
{
    // Tall reductions: 257 whole rows of 255 are the most a 16-bit sum holds, 258 more.
    const ScaleCase shapes[] = {{10, 10, 4, 4}, {16, 257 * 2, 16, 2}, {16, 258 * 2, 16, 2}, {20, 1000, 17, 3}};
    for (const ScaleCase& c : shapes)
        for (const int constant : {1, 77, 254, 255}) {
            CMemoryPixmap source(8, c.sw, c.sh, 1, 4, 0), destination(8, c.dw, c.dh, 1, 4, 0);
            // The fill covers the whole buffer, including any bytes that pad the rows.
            std::memset(source.GetBaseAddress(), constant, source.GetPixelBytes());
            CPixmapScaler scaler(&destination, &source, destination.Bounds(), source.Bounds(), 0, 0, 1, 0, 1);
            (void)scaler.FinishAll();
            for (int32_t y = 0; y < c.dh; ++y)
                for (int32_t x = 0; x < c.dw; ++x)
                    EXPECT_EQ(ReadSample<uint8_t>(destination, 0, x, y), constant)
                        << c.sh << " rows, " << x << "," << y;
        }
    // Two columns onto five: samples at 0, 1/4, 1/2, 3/4 and 1 of the step from 40 to 200.
    CMemoryPixmap source(8, 2, 1, 1, 4, 0), destination(8, 5, 1, 1, 4, 0);
    // The step from 40 to 200 is 160, so the five results are 40, 80, 120, 160 and 200.
    source.GetBaseAddress()[0] = 40;
    source.GetBaseAddress()[1] = 200;
    CPixmapScaler scaler(&destination, &source, destination.Bounds(), source.Bounds(), 0, 0, 1, 0, 1);
    (void)scaler.FinishAll();
    for (int32_t x = 0; x < 5; ++x)
        EXPECT_EQ(ReadSample<uint8_t>(destination, 0, x, 0), std::floor(40 + 160 * x / 4.0 + 0.5)) << x;
}

// Returning false asks the run to stop. The argument points to an int that counts the calls.
bool StopAfterOne(uint32_t, void* argument)
{
    ++*static_cast<int*>(argument);
    return false;
}

// Runs the same mapping in one go, in random single steps, and interrupted then resumed. The three
// results must be identical byte for byte, so a step must not depend on which cells ran before it.
TEST(PixmapScaler, StepsInAnyOrderGiveTheSamePixels)
{
    const int32_t sw = 700, sh = 530, dw = 260, dh = 140;
    CMemoryPixmap source(8, sw, sh, 1, 4, 0);
    std::mt19937 random(3);
    for (uint64_t i = 0; i < source.GetPixelBytes(); ++i)
        source.GetBaseAddress()[i] = static_cast<uint8_t>(random());
    CMemoryPixmap whole(8, dw, dh, 1, 4, 0), shuffled(8, dw, dh, 1, 4, 0), stopped(8, dw, dh, 1, 4, 0);
    // The final comparison covers the whole buffers, so any bytes the scaler leaves alone must
    // start out equal.
    whole.ZeroPixels();
    shuffled.ZeroPixels();
    stopped.ZeroPixels();
    CPixmapScaler a(&whole, &source, whole.Bounds(), source.Bounds(), 0, 0, 1, 0, 1);
    // The limits are summed before any work and serve as the expected step total for all three
    // runs.
    const uint32_t limits = a.SumAllLimits();
    EXPECT_EQ(a.FinishAll(), limits);
    EXPECT_EQ(a.SumAllRemaining(), 0u);

    // Single steps of random cells until all are done.
    CPixmapScaler b(&shuffled, &source, shuffled.Bounds(), source.Bounds(), 0, 0, 1, 0, 1);
    uint32_t done = 0;
    // The draws cover columns 0 to 2 and rows 0 to 1. Other destination sizes may need other
    // moduli, because a cell that is never drawn would keep this loop from ending. Drawing a
    // finished cell has to add 0, or done would exceed limits.
    while (b.SumAllRemaining() > 0)
        done += b.StepCellOnce(static_cast<int32_t>(random() % 3), static_cast<int32_t>(random() % 2), 0);
    EXPECT_EQ(done, limits);

    // A callback that stops after one step; later RunCell calls go on from there.
    CPixmapScaler c(&stopped, &source, stopped.Bounds(), source.Bounds(), 0, 0, 1, 0, 1);
    int calls = 0;
    uint32_t counter = 0;
    // The call reports false because the callback cut it short, yet the step taken before the
    // callback counts and is kept.
    EXPECT_FALSE(c.RunCell(1, 1, counter, &StopAfterOne, &calls));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(counter, 1u);
    EXPECT_EQ(c.GetCellStep(1, 1), 1u);
    // With no callback the cell runs to its end, starting from step 1. The counter is added to and
    // not reset, so after RunAll it must equal the total of an uninterrupted run.
    EXPECT_TRUE(c.RunCell(1, 1, counter, nullptr, nullptr));
    EXPECT_EQ(c.GetCellRemaining(1, 1), 0u);
    EXPECT_TRUE(c.RunAll(counter, nullptr, nullptr));
    EXPECT_EQ(counter, limits);

    EXPECT_EQ(std::memcmp(whole.GetBaseAddress(), shuffled.GetBaseAddress(), whole.GetPixelBytes()), 0);
    EXPECT_EQ(std::memcmp(whole.GetBaseAddress(), stopped.GetBaseAddress(), whole.GetPixelBytes()), 0);
}

// In order: a destination rect wider than its pixmap, a source rect starting outside its pixmap,
// an empty destination and an empty source.
TEST(PixmapScaler, InvalidMappingsLeaveNothingToDo)
{
    CMemoryPixmap source(8, 20, 20, 1, 4, 0), destination(8, 10, 10, 1, 4, 0);
    // The value 9 marks the destination so that a stray write shows up in the last loop.
    std::memset(destination.GetBaseAddress(), 9, destination.GetPixelBytes());
    const Rect cases[][2] = {{{0, 0, 11, 10}, {0, 0, 20, 20}},
                             {{0, 0, 10, 10}, {-1, 0, 20, 20}},
                             {{0, 0, 0, 10}, {0, 0, 20, 20}},
                             {{0, 0, 10, 10}, {0, 0, 20, 0}}};
    for (const auto& rects : cases) {
        CPixmapScaler scaler(&destination, &source, rects[0], rects[1], 0, 0, 1, 0, 1);
        EXPECT_EQ(scaler.GetColumns(), 0);
        EXPECT_EQ(scaler.FinishAll(), 0u);
        EXPECT_EQ(scaler.StepAllOnce(), 0u);
    }
    // A default-constructed scaler has no pixmaps and must likewise report no steps.
    CPixmapScaler unset;
    EXPECT_EQ(unset.FinishAll(), 0u);
    for (uint64_t i = 0; i < destination.GetPixelBytes(); ++i)
        ASSERT_EQ(destination.GetBaseAddress()[i], 9);
}

// The process id keeps runs side by side from overwriting each other's files.
std::string ScalerTempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name)).string();
}

// Pillow's BOX resize of an 8-bit image, through netpbm files.
std::vector<uint8_t> PillowBox(const std::vector<uint8_t>& pixels, int32_t w, int32_t h, int32_t dw, int32_t dh)
{
    const std::string in = ScalerTempPath("scaler-in.pgm"), out = ScalerTempPath("scaler-out.pgm");
    FILE* f = std::fopen(in.c_str(), "wb");
    if (f == nullptr)
        return {};
    // The header ends with a single whitespace byte and the samples follow directly, one byte each
    // because the maximum is 255.
    std::fprintf(f, "P5 %d %d 255\n", w, h);
    std::fwrite(pixels.data(), 1, pixels.size(), f);
    std::fclose(f);
    // With -c, Python puts the first argument after the script at sys.argv[1], so the input and
    // output paths are elements 1 and 2.
    const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                "Image.open(sys.argv[1]).resize((" +
                                std::to_string(dw) + "," + std::to_string(dh) + "), Image.BOX).save(sys.argv[2])\" '" +
                                in + "' '" + out + "'";
    const int status = std::system(command.c_str());
    std::vector<uint8_t> result;
    if (status == 0 && (f = std::fopen(out.c_str(), "rb")) != nullptr) {
        int rw = 0, rh = 0, maxValue = 0;
        // The size is checked before reading, so an image of other dimensions gives an empty
        // result.
        if (std::fscanf(f, "P5 %d %d %d", &rw, &rh, &maxValue) == 3 && rw == dw && rh == dh) {
            // fscanf stops right after the maximum value. The one whitespace byte behind it must
            // be skipped, or all samples would be shifted by one.
            std::fgetc(f);
            result.resize(static_cast<size_t>(dw) * dh);
            // A short read is treated as a failure. The caller recognises any failure by the size
            // of the result.
            if (std::fread(result.data(), 1, result.size(), f) != result.size())
                result.clear();
        }
        std::fclose(f);
    }
    // Both files are removed whether or not the command succeeded.
    std::remove(in.c_str());
    std::remove(out.c_str());
    return result;
}

TEST(PixmapScaler, EightBitReductionsAgreeWithPillowBox)
{
    // Pillow's box weighs a source pixel fully or not at all, so fractional ratios agree
    // only on smooth images; whole ratios agree on any image.
    struct PillowCase {
        ScaleCase size;
        bool smooth;
    };
    // The first case reduces by exactly 3 and 4. The second reduces by 3.33 and about 3.30, so it
    // uses the smooth image.
    const PillowCase cases[] = {{{384, 256, 128, 64}, false}, {{333, 211, 100, 64}, true}};
    for (const PillowCase& c : cases) {
        const ScaleCase& s = c.size;
        std::vector<uint8_t> pixels(static_cast<size_t>(s.sw) * s.sh);
        for (int32_t y = 0; y < s.sh; ++y)
            for (int32_t x = 0; x < s.sw; ++x)
                pixels[static_cast<size_t>(y) * s.sw + x] =
                    c.smooth ? static_cast<uint8_t>(std::lround(128 + 100 * std::sin(x / 120.0) * std::cos(y / 100.0)))
                             : static_cast<uint8_t>((x * 7 + y * 13 + ((x * y) % 97) * 3) & 0xFF);
        const std::vector<uint8_t> expected = PillowBox(pixels, s.sw, s.sh, s.dw, s.dh);
        ASSERT_EQ(expected.size(), static_cast<size_t>(s.dw) * s.dh) << "Pillow did not answer";
        // The fifth argument is 1 here and 4 in the other tests. The copy of the packed pixels and
        // the comparison by running index need rows without padding, and a width of 333 is no
        // multiple of 4.
        CMemoryPixmap source(8, s.sw, s.sh, 1, 1, 0), destination(8, s.dw, s.dh, 1, 1, 0);
        std::memcpy(source.GetBaseAddress(), pixels.data(), pixels.size());
        CPixmapScaler scaler(&destination, &source, destination.Bounds(), source.Bounds(), 0, 0, 1, 0, 1);
        (void)scaler.FinishCells(0, 0, scaler.GetColumns(), scaler.GetRows());
        int worst = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(int{destination.GetBaseAddress()[i]} - int{expected[i]}));
        EXPECT_LE(worst, 1) << s.sw << "x" << s.sh << "->" << s.dw << "x" << s.dh;
    }
}

TEST(BufferedPixmapArea, OutsideIsFilledByTheEdgeModeAndWritesGoBack)
{
    const int32_t w = 5, h = 4;
    CMemoryPixmap pixmap(16, w, h, 1, 4, 0);
    auto at = [&](int32_t x, int32_t y) {
        uint16_t v;
        std::memcpy(&v, pixmap.GetBaseAddress() + int64_t{pixmap.rowBytes} * y + 2 * x, 2);
        return v;
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // The value encodes the position, so pixel (3, 2) holds 1023 and a misplaced read is
            // recognised by its number.
            const uint16_t v = static_cast<uint16_t>(1000 + 10 * y + x);
            std::memcpy(pixmap.GetBaseAddress() + int64_t{pixmap.rowBytes} * y + 2 * x, &v, 2);
        }
    // The rect reaches past the left, top and bottom edges but stops at x = 4, one column short of
    // the right edge.
    const Rect rect{-2, -1, 4, 6};
    for (const int32_t mode : {Tarvik::kEdgeValues, Tarvik::kEdgeRepeat}) {
        CBufferedPixmapArea area(pixmap, 0, 1, mode);
        // The value 7 differs from the pixels, which lie between 1000 and 1034.
        area.SetEdgeValue(0, 7);
        area.SetRect(rect);
        ASSERT_TRUE(area.IsActive());
        EXPECT_TRUE(area.IsBuffered());
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x) {
                uint16_t got;
                // The buffer begins at the rect's corner, so pixmap coordinates are shifted by
                // rect.left and rect.top. The factor 2 is the size of a sample in bytes.
                std::memcpy(
                    &got, area.layout.planes[0] + int64_t{area.layout.rowBytes} * (y - rect.top) + 2 * (x - rect.left),
                    2);
                const bool inside = x >= 0 && y >= 0 && x < w && y < h;
                // Repeating takes the nearest edge pixel: (-2, -1) reads (0, 0), which is 1000,
                // and (3, 5) reads (3, 3), which is 1033.
                const uint16_t expected =
                    inside || mode == Tarvik::kEdgeRepeat ? at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)) : 7;
                EXPECT_EQ(got, expected) << mode << " " << x << "," << y;
            }
    }
    // Writes to the buffer reach the pixmap only inside it.
    {
        // The block ends the area's life before the pixmap is examined.
        CBufferedPixmapArea area(pixmap, 0, 1, Tarvik::kEdgeValues);
        area.SetRect(rect);
        for (int32_t y = 0; y < area.layout.height; ++y)
            for (int32_t x = 0; x < area.layout.width; ++x) {
                const uint16_t v = 5;
                std::memcpy(area.layout.planes[0] + int64_t{area.layout.rowBytes} * y + 2 * x, &v, 2);
            }
        // The call follows the writes and tells the area that its buffer has changed.
        area.MarkWritten();
    }
    // Column 4 lies outside the rect and must keep its old values, while columns 0 to 3 become 5
    // in all four rows.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            EXPECT_EQ(at(x, y), x < 4 ? 5 : 1000 + 10 * y + x) << x << "," << y;
    // Wholly inside one tile the area works in place.
    CBufferedPixmapArea inPlace(pixmap, 0, 1, Tarvik::kEdgeValues);
    inPlace.SetRect({1, 1, 3, 3});
    EXPECT_TRUE(inPlace.IsActive());
    EXPECT_FALSE(inPlace.IsBuffered());
    // Pixel (1, 1) lies one row and one 2-byte sample past the base address, so the area must
    // point into the pixmap itself.
    EXPECT_EQ(inPlace.layout.planes[0], pixmap.GetBaseAddress() + pixmap.rowBytes + 2);
}

// Samples of a tiled pixmap, one tile lock each.
uint8_t* TileSample(Tarvik::CVirtualPixmap& tiled, int32_t plane, int32_t x, int32_t y, void*& handle)
{
    // With 4 x 4 tiles, pixel (9, 6) is in tile (2, 1) at offset 2 * 4 + 1 = 9. Samples are one
    // byte and rows inside a tile are one tile width apart. The tile stays locked, and the caller
    // must unlock the same tile with the returned handle.
    const int32_t tw = tiled.GetTileWidth(), th = tiled.GetTileHeight();
    return tiled.LockTile(x / tw, y / th, plane, handle, false) + int64_t{y % th} * tw + x % tw;
}

uint8_t TiledGet(Tarvik::CVirtualPixmap& tiled, int32_t plane, int32_t x, int32_t y)
{
    void* handle = nullptr;
    // The sample is copied out while the tile is still locked, since the pointer belongs to the
    // lock.
    const uint8_t v = *TileSample(tiled, plane, x, y, handle);
    tiled.UnlockTile(x / tiled.GetTileWidth(), y / tiled.GetTileHeight(), plane, handle, false, false);
    return v;
}

void TiledSet(Tarvik::CVirtualPixmap& tiled, int32_t plane, int32_t x, int32_t y, uint8_t v)
{
    void* handle = nullptr;
    *TileSample(tiled, plane, x, y, handle) = v;
    // Unlike TiledGet, this passes true for the first flag, because the tile's contents have
    // changed.
    tiled.UnlockTile(x / tiled.GetTileWidth(), y / tiled.GetTileHeight(), plane, handle, true, false);
}

TEST(BufferedPixmapArea, SpansTilesOfAVirtualPixmapAndWritesBackIntoEachTile)
{
    // The process id in the name gives concurrent runs separate folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kv-buffered-tiles-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        // The heap is declared before the pixmap, so it is destroyed after it. Both are gone at
        // the end of this block, before the folder is deleted.
        Tarvik::CVirtualHeap heap(Tarvik::CString(folder.c_str()), 16ull << 20);
        // 3 x 3 tiles of 4 x 4 over 10 x 9 pixels, two planes.
        const int32_t w = 10, h = 9;
        Tarvik::CVirtualPixmap tiled(8, w, h, 2, 4, 4);
        // Sums above 255 wrap: plane 1 at (9, 8) gives 316, stored as 60. The differing factors
        // tell columns, rows and planes apart.
        auto original = [](int32_t plane, int32_t x, int32_t y) {
            return static_cast<uint8_t>(7 * x + 19 * y + 101 * plane);
        };
        for (int32_t p = 0; p < 2; ++p)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    TiledSet(tiled, p, x, y, original(p, x, y));
        // Reaches past the left and top edges and across all three tile columns and two rows.
        const Rect rect{-2, -1, 9, 6};
        for (const int32_t mode : {Tarvik::kEdgeValues, Tarvik::kEdgeRepeat}) {
            // The area takes plane 1 alone, so its layout.planes[0] refers to plane 1 of the
            // pixmap.
            CBufferedPixmapArea area(tiled, 1, 1, mode);
            area.SetEdgeValue(0, 33);
            area.SetRect(rect);
            ASSERT_TRUE(area.IsActive());
            EXPECT_TRUE(area.IsBuffered());
            for (int32_t y = rect.top; y < rect.bottom; ++y)
                for (int32_t x = rect.left; x < rect.right; ++x) {
                    const uint8_t got =
                        area.layout.planes[0][int64_t{area.layout.rowBytes} * (y - rect.top) + (x - rect.left)];
                    // Only the left and top edges need testing, because the rect ends at 9 and 6,
                    // inside the 10 x 9 pixels.
                    const bool inside = x >= 0 && y >= 0;
                    const uint8_t expected = inside || mode == Tarvik::kEdgeRepeat
                                                 ? original(1, std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1))
                                                 : uint8_t{33};
                    EXPECT_EQ(got, expected) << mode << " " << x << "," << y;
                }
        }
        {
            CBufferedPixmapArea area(tiled, 1, 1, Tarvik::kEdgeValues);
            area.SetRect(rect);
            // The buffer is 11 x 7, so the largest value is 200 + 10 + 6 = 216 and nothing wraps.
            for (int32_t y = 0; y < area.layout.height; ++y)
                for (int32_t x = 0; x < area.layout.width; ++x)
                    area.layout.planes[0][int64_t{area.layout.rowBytes} * y + x] = static_cast<uint8_t>(200 + x + y);
            area.MarkWritten();
        }
        for (int32_t p = 0; p < 2; ++p)
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    // Plane 0, column 9 and rows 6 to 8 were not part of the area. They must keep
                    // their values even though some of them share a tile with written pixels.
                    const bool written = p == 1 && x < rect.right && y < rect.bottom;
                    // Pixel (0, 0) was at buffer position (2, 1), so it must now hold 203.
                    const uint8_t expected =
                        written ? static_cast<uint8_t>(200 + (x - rect.left) + (y - rect.top)) : original(p, x, y);
                    EXPECT_EQ(TiledGet(tiled, p, x, y), expected) << p << " " << x << "," << y;
                }
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
