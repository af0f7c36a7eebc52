// The pntg set's brush-tip pyramid: its size, its building, and the half-band
// reducers and border clearing the builder reaches through the set's table.

#include "pixelprocs/Memo.h"
#include "pixelprocs/PntgShared.h"

#include <algorithm>
#include <cstring>

namespace pixelprocs::pntg {

namespace {

// Each row holds the level's width plus one border sample on either side, rounded up to a multiple
// of 4 bytes. Five 8-bit samples take 7 bytes and so 8. The rounding keeps float rows aligned and
// lets the builder divide a row stride by the sample size without a remainder.
int32_t LevelRowBytes(int32_t width, int32_t bytes)
{
    return ((width + 2) * bytes + 3) & ~3;
}

// The larger side, scaled by 65536, is halved until it is at most a quarter of one sample (16384).
// A side of 1 gives 3 levels and a side of 64 gives 9, unless kTipPyramidMaxLevels stops the loop
// first. Empty input still gives one level.
int32_t LevelCount(int32_t rows, int32_t cols)
{
    int64_t s = int64_t(std::max(rows, cols)) * 65536;
    int32_t levels = 1;
    while (levels < kTipPyramidMaxLevels && s > 16384) {
        s >>= 1;
        ++levels;
    }
    return levels;
}

// Byte layout of a single plane, with its levels stored one after another. Offsets are relative to
// the plane, so the record header and the plane index are added by the users of this struct.
struct Geometry {
    int32_t levels;
    int32_t height[kTipPyramidMaxLevels], width[kTipPyramidMaxLevels], rowBytes[kTipPyramidMaxLevels];
    int64_t start[kTipPyramidMaxLevels];  // offset of the level's first (border) row in a plane
    int64_t planeBytes;
};

Geometry PyramidGeometry(int32_t rows, int32_t cols, int32_t depth)
{
    const int32_t b = depth / 8;
    Geometry g{};
    g.levels = LevelCount(rows, cols);
    int32_t h = rows, w = cols;
    for (int32_t level = 0; level < g.levels; ++level) {
        g.height[level] = h;
        g.width[level] = w;
        g.rowBytes[level] = LevelRowBytes(w, b);
        g.start[level] = g.planeBytes;
        // The two extra rows are the top and bottom border. A 4 by 4 level of 8-bit samples takes
        // 6 rows of 8 bytes, so the next level starts at 48.
        g.planeBytes += int64_t(h + 2) * g.rowBytes[level];
        // This must agree with ReduceLine, which writes n / 2 + 1 samples for a line of n. Sides
        // go 5, 3, 2, 2 and stay there, while a side of 1 stays 1, so no level becomes empty.
        h = h / 2 + 1;
        w = w / 2 + 1;
    }
    return g;
}

int32_t TipPyramidSize(int32_t* scratchBytes, int32_t rows, int32_t cols, int32_t depth, int32_t planes)
{
    // The scratch row formula equals the row bytes of level 1, because ReduceLevel uses the
    // destination stride for its scratch. There is one scratch row per row of level 0, and later
    // levels need no more than that.
    const int32_t b = depth / 8;
    *scratchBytes = rows * ((((cols / 2) + 3) * b + 3) & ~3);
    return int32_t(PyramidGeometry(rows, cols, depth).planeBytes * planes + kTipPyramidHeaderBytes + 8);
}

// Only the pointer is stored, so the record must outlive the use of the array. The samplers later
// pick a pyramid from such an array by the same index.
TipPyramid** SetTipPyramidEntry(TipPyramid* record, int32_t index, TipPyramid** array)
{
    array[index] = record;
    return array;
}

// ---- reducers

// Samples beyond the line count as zero, as the pyramid's borders do.
template <class T>
T LineSample(const T* src, int32_t inStep, int32_t n, int64_t j)
{
    return (j < 0 || j >= n) ? T(0) : src[j * inStep];
}

// Output i is centred on input 2i with weights -1, 0, 9, 16, 9, 0, -1 over 32. A flat line of 100
// gives 3216 >> 5 = 100 in the middle, but 2416 >> 5 = 75 at i = 0, where the left neighbours
// count as zero. With even n the last output is centred one past the line and fades further.
template <class T>
void ReduceLine(int32_t inStep, int32_t outStep, int32_t n, const T* src, T* dst)
{
    for (int64_t i = 0; i <= n / 2; ++i) {
        auto s = [&](int64_t j) { return LineSample(src, inStep, n, j); };
        // Floats skip the integer rounding: the weighted sum is formed in double, narrowed once,
        // then scaled by 1/32. The clamp to 0..1 is needed because the negative outer weights can
        // overshoot either end.
        if constexpr (sizeof(T) == 4) {
            const float pair = s(2 * i - 1) + s(2 * i + 1);
            const float sum =
                float(9.0 * double(pair) + 16.0 * double(s(2 * i)) - double(s(2 * i - 3)) - double(s(2 * i + 3)));
            const float v = sum * 0.03125f;
            dst[i * outStep] = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        } else {
            const int32_t top = sizeof(T) == 1 ? 255 : 32768;
            // Adding 16 before the shift by 5 rounds to nearest. A lone 255 three samples away
            // gives -239 >> 5 = -8, which the signed arithmetic and the clamp turn into 0 instead
            // of a wrapped value.
            const int32_t v = (16 * int32_t(s(2 * i)) + 9 * (int32_t(s(2 * i - 1)) + int32_t(s(2 * i + 1))) -
                               (int32_t(s(2 * i - 3)) + int32_t(s(2 * i + 3))) + 16) >>
                              5;
            dst[i * outStep] = T(std::clamp(v, 0, top));
        }
    }
}

// Here n is the row length in samples, and both strides count samples, not bytes.
template <class T>
void ReduceRows(int32_t n, int32_t rows, int32_t srcStride, int32_t dstStride, const T* src, T* dst)
{
    auto line = Routine(kReduceLineSlot<T>);
    for (int32_t r = 0; r < rows; ++r)
        line(1, 1, n, src + int64_t(r) * srcStride, dst + int64_t(r) * dstStride);
}

// A column is treated as a line whose step is the row stride in samples, so the same line reducer
// serves both directions. Here n is the column height.
template <class T>
void ReduceColumns(int32_t cols, int32_t n, int32_t inStep, int32_t outStep, const T* src, T* dst)
{
    auto line = Routine(kReduceLineSlot<T>);
    for (int32_t c = 0; c < cols; ++c)
        line(inStep, outStep, n, src + c, dst + c);
}

// Rows are halved first into the scratch, then the scratch columns into dst. A level 5 wide and 4
// high becomes 3 by 4 in the scratch and 3 by 3 at the end.
template <class T>
void ReduceLevel(int32_t cols, int32_t rows, int32_t srcStride, int32_t dstStride, const T* src, T* scratch, T* dst)
{
    Routine(kReduceRowsSlot<T>)(cols, rows, srcStride, dstStride, src, scratch);
    Routine(kReduceColumnsSlot<T>)(cols / 2 + 1, rows, dstStride, dstStride, scratch, dst);
}

// corner: the level's top-left border sample; the plane stride counts samples
// (bytes in the 8-bit form), the row stride bytes.
template <class T>
void ClearLevelBorder(int32_t cols, int32_t rows, int32_t planes, int32_t planeStride, int32_t rowBytes, T* corner)
{
    for (int32_t p = 0; p < planes; ++p) {
        T* base = corner + int64_t(p) * planeStride;
        std::fill(base, base + cols + 2, T(0));
        // Only the first and last sample of each inner row are written, so the call can come
        // before or after the level's samples are filled in.
        for (int32_t r = 1; r <= rows; ++r) {
            T* row = RowAt(base, r, rowBytes);
            row[0] = T(0);
            row[cols + 1] = T(0);
        }
        T* last = RowAt(base, int64_t(rows) + 1, rowBytes);
        std::fill(last, last + cols + 2, T(0));
    }
}

// ---- building

template <class T>
void BuildLevels(TipPyramid* record, uint8_t* scratch, const Geometry& g, int32_t planes)
{
    uint8_t* bytes = reinterpret_cast<uint8_t*>(record);
    // The border clearer steps between planes in samples. The division is exact because every row,
    // and so the plane, is a multiple of 4 bytes.
    const int32_t planeStride = int32_t(g.planeBytes / int64_t(sizeof(T)));
    auto clear = Routine(kClearLevelBorderSlot<T>);
    auto reduce = Routine(kReduceLevelSlot<T>);
    auto corner = [&](int32_t level, int32_t plane) {
        return reinterpret_cast<T*>(bytes + kTipPyramidHeaderBytes + int64_t(plane) * g.planeBytes + g.start[level]);
    };
    // Skips the border row and the border column to reach the level's first real sample.
    auto inner = [&](int32_t level, int32_t plane) { return RowAt(corner(level, plane), 1, g.rowBytes[level]) + 1; };
    // Each pass makes the next level from the one just finished, so the order is fixed and level 0
    // must already hold its samples.
    for (int32_t level = 0; level + 1 < g.levels; ++level) {
        const int32_t next = level + 1;
        for (int32_t p = 0; p < planes; ++p)
            reduce(g.width[level], g.height[level], g.rowBytes[level] / int32_t(sizeof(T)),
                   g.rowBytes[next] / int32_t(sizeof(T)), inner(level, p), reinterpret_cast<T*>(scratch),
                   inner(next, p));
        // One call clears this border in all planes, starting from plane 0. The reducers supply
        // their own zeros past the line ends, so the stored border serves the samplers that read
        // one sample outside.
        clear(g.width[next], g.height[next], planes, planeStride, g.rowBytes[next], corner(next, 0));
    }
    (void)clear;
}

void BuildTipPyramid(TipPyramid* record, uint8_t* scratch, int32_t srcRowBytes, int32_t, int32_t rows, int32_t cols,
                     int32_t depth, int32_t planes, const uint8_t* const* source)
{
    // Only the three sample sizes have reducers; any other depth would divide by zero below.
    if (depth != 8 && depth != 16 && depth != 32)
        return;
    const Geometry g = PyramidGeometry(rows, cols, depth);
    const int32_t b = depth / 8;
    record->kind = 3;
    record->depth = depth;
    record->planeBytes = int32_t(g.planeBytes);
    record->totalBytes = int32_t(g.planeBytes * planes);
    record->planes = planes;
    record->levels = g.levels;
    record->spare = 0;
    for (int32_t level = 0; level < g.levels; ++level) {
        // The origin is a byte offset from the record itself to the first real sample, past one
        // border row and one border sample. For a 4 by 4 tip in 8 bits, level 0 starts 9 bytes
        // after the header and level 1 starts 57 after it.
        record->origin[level] = uint32_t(kTipPyramidHeaderBytes + g.start[level] + g.rowBytes[level] + b);
        record->levelRowBytes[level] = g.rowBytes[level];
        // Height comes before width in each pair, and the samplers read them in that order.
        record->levelSize[2 * level] = g.height[level];
        record->levelSize[2 * level + 1] = g.width[level];
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(record);
    uint8_t* corner0 = bytes + kTipPyramidHeaderBytes;
    const int32_t planeStride = int32_t(g.planeBytes) / b;
    // Level 0 has its border cleared here because BuildLevels clears only the levels it produces.
    if (b == 1)
        Routine(kClearLevelBorderSlot<uint8_t>)(cols, rows, planes, planeStride, g.rowBytes[0], corner0);
    else if (b == 2)
        Routine(kClearLevelBorderSlot<uint16_t>)(cols, rows, planes, planeStride, g.rowBytes[0],
                                                 reinterpret_cast<uint16_t*>(corner0));
    else
        Routine(kClearLevelBorderSlot<float>)(cols, rows, planes, planeStride, g.rowBytes[0],
                                              reinterpret_cast<float*>(corner0));
    // The width is passed in bytes, so one byte-wise copy serves all three depths. It must run
    // before BuildLevels, which reduces from these samples.
    Routine(memo::kCopyRect8Slot)(*source, bytes + record->origin[0], rows, cols * b, srcRowBytes, g.rowBytes[0]);
    if (b == 1)
        BuildLevels<uint8_t>(record, scratch, g, planes);
    else if (b == 2)
        BuildLevels<uint16_t>(record, scratch, g, planes);
    else
        BuildLevels<float>(record, scratch, g, planes);
}

}  // namespace

// The builder and the level reducers call each other through these slots, so the entries for a
// depth's sample type must be installed before a pyramid of that depth is built.
void FillPntgPyramidSlots()
{
    FillSlots(kPntg, {
                         {kTipPyramidSizeSlot, &TipPyramidSize},
                         {kBuildTipPyramidSlot, &BuildTipPyramid},
                         {kSetTipPyramidEntrySlot, &SetTipPyramidEntry},
                         {kReduceLineSlot<uint8_t>, &ReduceLine<uint8_t>},
                         {kReduceLineSlot<uint16_t>, &ReduceLine<uint16_t>},
                         {kReduceLineSlot<float>, &ReduceLine<float>},
                         {kReduceRowsSlot<uint8_t>, &ReduceRows<uint8_t>},
                         {kReduceRowsSlot<uint16_t>, &ReduceRows<uint16_t>},
                         {kReduceRowsSlot<float>, &ReduceRows<float>},
                         {kReduceColumnsSlot<uint8_t>, &ReduceColumns<uint8_t>},
                         {kReduceColumnsSlot<uint16_t>, &ReduceColumns<uint16_t>},
                         {kReduceColumnsSlot<float>, &ReduceColumns<float>},
                         {kReduceLevelSlot<uint8_t>, &ReduceLevel<uint8_t>},
                         {kReduceLevelSlot<uint16_t>, &ReduceLevel<uint16_t>},
                         {kReduceLevelSlot<float>, &ReduceLevel<float>},
                         {kClearLevelBorderSlot<uint8_t>, &ClearLevelBorder<uint8_t>},
                         {kClearLevelBorderSlot<uint16_t>, &ClearLevelBorder<uint16_t>},
                         {kClearLevelBorderSlot<float>, &ClearLevelBorder<float>},
                     });
}

}  // namespace pixelprocs::pntg
