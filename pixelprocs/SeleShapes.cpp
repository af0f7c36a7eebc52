// Masks made from images and shapes: an anti-aliased ellipse, subtraction,
// cell replication, boundary bits, channel keys, matte removal, edge
// magnitude and a contrast stretch under a mask.

#include "pixelprocs/Sele.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/SeleSamples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pixelprocs::sele {

namespace {

// ((2y - size) * 32768 / size)^2 on a 2^30 = 1.0 scale; far outside the box
// the value is held where the sum of two squares still fits.
int64_t NormalisedSquare(int64_t y, int64_t size)
{
    // Maps the box edges to -32768 and 32768 and its middle to 0. For size 100, y = 75 gives 50 *
    // 32768 / 100 = 16384, whose square is a quarter of 1.0.
    const int64_t n = std::clamp<int64_t>((2 * y - size) * 32768 / size, -(int64_t(1) << 30), int64_t(1) << 30);
    return n * n;
}

// top and left are the position of the first destination pixel relative to the box, so top = -5
// starts five rows above it.
void RenderEllipse8(uint8_t* dst, int32_t rows, int32_t cols, int32_t rowBytes, int32_t boxHeight, int32_t boxWidth,
                    int32_t top, int32_t left)
{
    // A box without height or width holds no ellipse and divides by nothing.
    if (boxHeight <= 0 || boxWidth <= 0)
        return;
    constexpr int64_t kOne = int64_t(1) << 30;
    for (int32_t i = 0; i < rows; ++i) {
        const int64_t y = int64_t(top) + i;
        // Squares are taken at both edges of the pixel. Their smaller sum stands for the corner
        // nearest the centre and the larger for the farthest, which tells whether the pixel lies
        // inside, outside or across the outline.
        const int64_t ny0 = NormalisedSquare(y, boxHeight), ny1 = NormalisedSquare(y + 1, boxHeight);
        uint8_t* d = dst + int64_t(i) * rowBytes;
        for (int32_t j = 0; j < cols; ++j) {
            const int64_t x = int64_t(left) + j;
            const int64_t nx0 = NormalisedSquare(x, boxWidth), nx1 = NormalisedSquare(x + 1, boxWidth);
            const int64_t inner = std::min(ny0, ny1) + std::min(nx0, nx1);
            const int64_t outer = std::max(ny0, ny1) + std::max(nx0, nx1);
            if (outer <= kOne) {
                d[j] = 255;
            } else if (inner < kOne) {
                // Coverage is taken as the share of the span from inner to outer that lies below
                // 1.0. span is above zero, because inner is below kOne and outer above it.
                int64_t span = outer - inner, part = kOne - inner;
                // Halving both values keeps their ratio, apart from lost low bits, and leaves part
                // no larger than span, so the result fits a byte.
                while (span >= 65536) {
                    span >>= 1;
                    part >>= 1;
                }
                // Rounds up: part 401 of span 1000 gives (102255 + 999) / 1000 = 103.
                d[j] = uint8_t((part * 255 + span - 1) / span);
            } else {
                d[j] = 0;
            }
        }
    }
}

void SubtractFromSelection8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srb, int32_t drb,
                            uint8_t invert)
{
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* s = src + int64_t(y) * srb;
        uint8_t* d = dst + int64_t(y) * drb;
        for (int32_t x = 0; x < cols; ++x) {
            // A nonzero invert subtracts the complement. With 200 in the destination and 100 in
            // the source the result is 100, or 45 when inverted.
            const int v = invert ? 255 - s[x] : s[x];
            // The difference is formed in int and floored at 0; in a byte it would wrap to a high
            // selection value.
            d[x] = uint8_t(std::max(d[x] - v, 0));
        }
    }
}

// Cell lengths along one axis: a first cell shortened by the phase, whole
// cells, then what is left.
template <class Each>
void ForCells(int32_t count, int32_t phase, int32_t cellSize, Each each)
{
    int32_t position = 0, index = 0;
    // Phase 5 with cells of 4 leaves a first cell of 3, so a count of 10 is split into 3, 4 and 3.
    // The remainder is taken by cellSize, which therefore must not be zero, and phase must not be
    // negative.
    int32_t length = phase % cellSize != 0 ? cellSize - phase % cellSize : cellSize;
    while (position < count) {
        const int32_t n = std::min(length, count - position);
        each(index++, position, n);
        position += n;
        length = cellSize;
    }
}

// Each source byte fills one cell of the destination. The first, possibly shortened, cell takes
// source row or column 0 whatever the phase is.
void ReplicateCells8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t rowPhase, int32_t colPhase,
                     int32_t srb, int32_t drb, int32_t cellSize)
{
    if (cellSize <= 0 || rows < 1 || cols < 1)
        return;
    // A negative phase would make the first cell in ForCells longer than cellSize, so its size
    // alone counts.
    rowPhase = std::abs(rowPhase);
    colPhase = std::abs(colPhase);
    ForCells(rows, rowPhase, cellSize, [&](int32_t cellRow, int32_t y, int32_t height) {
        const uint8_t* s = src + int64_t(cellRow) * srb;
        uint8_t* first = dst + int64_t(y) * drb;
        // One destination row is painted cell by cell, and the rest of the cell's height is copied
        // from it.
        ForCells(cols, colPhase, cellSize,
                 [&](int32_t cellCol, int32_t x, int32_t width) { std::memset(first + x, s[cellCol], size_t(width)); });
        for (int32_t k = 1; k < height; ++k)
            std::memcpy(first + int64_t(k) * drb, first, size_t(cols));
    });
}

// Writes one bit per pixel, set where a selected pixel has an unselected neighbour above, below,
// left or right.
void MarkBoundaryBits8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srb, int32_t drb,
                       uint8_t mode)
{
    if (rows < 1 || cols < 1)
        return;
    // The bits are only ORed in later, so old contents have to go first. Whole strides are
    // cleared, padding included, so drb bytes must be writable in the last row too.
    for (int32_t y = 0; y < rows; ++y)
        std::memset(dst + int64_t(y) * drb, 0, size_t(std::max(drb, 0)));
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* s = src + int64_t(y) * srb;
        uint8_t* d = dst + int64_t(y) * drb;
        for (int32_t x = 0; x < cols; ++x) {
            // Neighbours are read for border pixels as well, so src must be surrounded by one
            // readable pixel on all four sides.
            const uint8_t n[4] = {s[x - 1], s[x + 1], s[x - srb], s[x + srb]};
            // Mode 0 counts a pixel as selected from 128 up; other modes count any nonzero value,
            // which puts the outline at the outer rim of soft edges.
            bool edge;
            if (mode == 0)
                edge = s[x] >= 128 && std::any_of(n, n + 4, [](uint8_t v) { return v < 128; });
            else
                edge = s[x] != 0 && std::any_of(n, n + 4, [](uint8_t v) { return v == 0; });
            // Bits run from the high end of each byte: x = 10 sets 0x20 in byte 1.
            if (edge)
                d[x >> 3] = uint8_t(d[x >> 3] | (0x80 >> (x & 7)));
        }
    }
}

// Clears bit by bit, so other bits in shared bytes stay. First 6 with count 4 clears the last two
// bits of one byte and the first two of the next.
void ClearBits(uint8_t* row, int64_t first, int64_t count)
{
    for (int64_t i = first; i < first + count; ++i)
        row[i >> 3] = uint8_t(row[i >> 3] & ~(0x80 >> (i & 7)));
}

// Bits are cleared here and not set, so the destination must already hold ones where the result
// should have them. srcStep is the distance in bytes between samples in a row.
void ThresholdCellsToBits8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t firstBit,
                           int32_t srcStep, int32_t srb, int32_t drb, uint8_t threshold, uint8_t mode, int32_t cellSize)
{
    if (cellSize <= 0 || firstBit < 0)
        return;
    // Counts from the start of the row, leading firstBit bits included: 5 cells of 3 bits after 2
    // bits need (15 + 2 + 7) / 8 = 3 bytes.
    const size_t rowBytes = size_t((int64_t(cellSize) * cols + firstBit + 7) / 8);
    uint8_t* bitRow = dst;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* s = src + int64_t(y) * srb;
        for (int32_t x = 0; x < cols; ++x) {
            const uint8_t v = s[int64_t(x) * srcStep];
            // Other modes test the inverted sample against the same threshold. With threshold 100,
            // mode 0 clears for 0..99 and the others for 156..255.
            const bool clear = mode == 0 ? v < threshold : v > 255 - threshold;
            if (clear)
                ClearBits(bitRow, firstBit + int64_t(x) * cellSize, cellSize);
        }
        // The first bit row of the cell is copied to the others as whole bytes, so bits before
        // firstBit and after the last cell are overwritten with those of the first row.
        for (int32_t k = 1; k < cellSize; ++k)
            std::memcpy(bitRow + int64_t(k) * drb, bitRow, rowBytes);
        bitRow += int64_t(cellSize) * drb;
    }
}

// The sample type is a template argument because both factors arrive as uint32_t and could not
// select an overload.
template <class T>
uint32_t Product(uint32_t a, uint32_t b)
{
    if constexpr (std::is_same_v<T, uint8_t>)
        return Mul8(a, b);
    else
        return Mul16(a, b);
}

// Samples above full scale count as full scale, so the keys stay in range.
template <class T>
uint32_t Clamped(T v)
{
    return std::min<uint32_t>(v, FullScale<T>());
}

// Passes the three clamped samples of a pixel to key, whose result must not exceed full scale to
// fit T.
template <class T, class Key>
void ForKey(const T* p0, const T* p1, const T* p2, T* dst, int32_t rows, int32_t cols, int32_t srb, int32_t drb,
            Key key)
{
    for (int32_t y = 0; y < rows; ++y) {
        const int64_t o = int64_t(y) * SampleRowBytes<T>(srb);
        T* d = At(dst, int64_t(y) * SampleRowBytes<T>(drb));
        for (int32_t x = 0; x < cols; ++x)
            d[x] = T(key(Clamped(At(p0, o)[x]), Clamped(At(p1, o)[x]), Clamped(At(p2, o)[x])));
    }
}

template <class T>
void ChannelExcessKey(const T* p0, const T* p1, const T* p2, T* dst, int32_t rows, int32_t cols, int32_t srb,
                      int32_t drb)
{
    const uint32_t full = FullScale<T>();
    // The key is zero unless a exceeds both other channels. For 8-bit a = 200, b = 150 and c = 90,
    // d is 50 and the second term multiplies 55 by 50, so it fades as a nears full scale. The sum
    // is capped at full scale.
    ForKey(p0, p1, p2, dst, rows, cols, srb, drb, [full](uint32_t a, uint32_t b, uint32_t c) -> uint32_t {
        const uint32_t m = std::max(b, c);
        if (a <= m)
            return 0;
        const uint32_t d = a - m;
        return std::min(d + Product<T>(full - a, d), full);
    });
}

template <class T>
void ChannelDeficitKey(const T* p0, const T* p1, const T* p2, T* dst, int32_t rows, int32_t cols, int32_t srb,
                       int32_t drb)
{
    const uint32_t full = FullScale<T>();
    // The mirror case: nonzero where a lies below both others. With 8-bit a = 40, b = 100 and c =
    // 180, d is 60 and the second term multiplies 60 by 255 - 180 = 75.
    ForKey(p0, p1, p2, dst, rows, cols, srb, drb, [full](uint32_t a, uint32_t b, uint32_t c) -> uint32_t {
        const uint32_t lo = std::min(b, c), hi = std::max(b, c);
        if (a >= lo)
            return 0;
        const uint32_t d = lo - a;
        return std::min(d + Product<T>(d, full - hi), full);
    });
}

// |c - m| scaled up by the coverage a, as the division table rounds it.
template <class T>
uint32_t MatteOffset(uint32_t diff, uint32_t a)
{
    // In the 16-bit case a zero diff is handled first, and a coverage not above diff saturates to
    // 32768, so the division is not reached with a = 0. A diff of 8192 at coverage 16384 gives
    // 16384.
    if constexpr (std::is_same_v<T, uint8_t>)
        return Divide8(diff, a);
    else
        return diff == 0 ? 0 : a <= diff ? 32768 : uint32_t((uint64_t(diff) * 32768 + a / 2) / a);
}

// Works in place and undoes a blend over the matte colour: the new value is m + (c - m) / a. For
// 16-bit m = 8192, c = 12288 and a = 16384 the offset of 4096 doubles, giving 16384. matte needs
// one entry per plane.
template <class T>
void RemoveMatte(T* const* planes, int nplanes, const T* mask, const T* matte, int32_t rows, int32_t cols, int32_t prb,
                 int32_t mrb)
{
    const int32_t full = FullScale<T>();
    for (int p = 0; p < nplanes; ++p) {
        const int32_t m = std::min<int32_t>(matte[p], full);
        for (int32_t y = 0; y < rows; ++y) {
            T* c = At(planes[p], int64_t(y) * SampleRowBytes<T>(prb));
            const T* a = At(mask, int64_t(y) * SampleRowBytes<T>(mrb));
            for (int32_t x = 0; x < cols; ++x) {
                const int32_t av = a[x], cv = std::min<int32_t>(c[x], full);
                // Zero coverage has no colour to recover, full coverage has no matte mixed in, and
                // a sample equal to the matte has no offset to scale.
                if (av <= 0 || av >= full || cv == m)
                    continue;
                // The offset is computed unsigned, so each direction has its own branch and its
                // own limit, full scale above and 0 below.
                if (cv > m)
                    c[x] = T(std::min<int32_t>(m + int32_t(MatteOffset<T>(uint32_t(cv - m), uint32_t(av))), full));
                else
                    c[x] = T(std::max<int32_t>(m - int32_t(MatteOffset<T>(uint32_t(m - cv), uint32_t(av))), 0));
            }
        }
    }
}

// The wrappers fix the plane count, so the registered routines do not take it as an argument.
template <class T>
void RemoveMatte3(T* const* planes, const T* mask, const T* matte, int32_t rows, int32_t cols, int32_t prb, int32_t mrb)
{
    RemoveMatte(planes, 3, mask, matte, rows, cols, prb, mrb);
}

template <class T>
void RemoveMatte4(T* const* planes, const T* mask, const T* matte, int32_t rows, int32_t cols, int32_t prb, int32_t mrb)
{
    RemoveMatte(planes, 4, mask, matte, rows, cols, prb, mrb);
}

template <class T>
void RemoveMatte1(T* const* planes, const T* mask, const T* matte, int32_t rows, int32_t cols, int32_t prb, int32_t mrb)
{
    RemoveMatte(planes, 1, mask, matte, rows, cols, prb, mrb);
}

uint32_t IntegerSqrt(uint64_t v)
{
    // The floating-point root is a first guess; the two loops correct it until r * r <= v < (r +
    // 1) * (r + 1). For 24 the result is 4.
    uint64_t r = uint64_t(std::sqrt(double(v)));
    while (r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return uint32_t(r);
}

// Sobel magnitude of every pixel, kept where it exceeds the destination.
// Both sample types cap the magnitude at 255.
template <class T>
void AddEdgeMagnitude(const T* src, T* dst, int32_t rows, int32_t cols, int32_t srb, int32_t drb)
{
    // The 3 x 3 window is read for border pixels too, so src needs one readable row above and
    // below and one sample on either side.
    const int64_t s = SampleRowBytes<T>(srb);
    const auto& table = HypotRatios();
    for (int32_t y = 0; y < rows; ++y) {
        const T* mid = At(src, int64_t(y) * s);
        const T* above = At(mid, -s);
        const T* below = At(mid, s);
        T* d = At(dst, int64_t(y) * SampleRowBytes<T>(drb));
        for (int32_t x = 0; x < cols; ++x) {
            const int64_t gx = 2 * (int64_t(mid[x + 1]) - mid[x - 1]) + (int64_t(above[x + 1]) - above[x - 1]) +
                               (int64_t(below[x + 1]) - below[x - 1]);
            const int64_t gy = 2 * (int64_t(below[x]) - above[x]) + (int64_t(below[x - 1]) - above[x - 1]) +
                               (int64_t(below[x + 1]) - above[x + 1]);
            uint32_t magnitude;
            if constexpr (std::is_same_v<T, uint8_t>) {
                // The table is indexed by the smaller gradient over the larger in 256ths, 0 to
                // 256, which avoids a square root. Gradients of 40 and 30 use entry 192. A zero
                // larger gradient is handled apart, as it would be the divisor.
                const int64_t a = std::max(std::llabs(gx), std::llabs(gy)),
                              b = std::min(std::llabs(gx), std::llabs(gy));
                magnitude = a == 0 ? 0 : uint32_t((int64_t(table[size_t(b * 256 / a)]) * a) >> 14);
            } else {
                magnitude = IntegerSqrt(uint64_t(gx * gx + gy * gy));
            }
            magnitude = std::min<uint32_t>(magnitude, 255);
            if (magnitude > d[x])
                d[x] = T(magnitude);
        }
    }
}

// Zero is the floor AddEdgeMagnitude compares with; without this pass, old values above the new
// magnitude would survive.
template <class T>
void ClearDestination(T* dst, int32_t rows, int32_t cols, int32_t drb)
{
    if constexpr (std::is_same_v<T, uint8_t>)
        Routine(memo::kFillRect8Slot)(dst, rows, cols, drb, 0);
    else
        Routine(memo::kFillRect16Slot)(dst, rows, cols, drb, 0);
}

template <class T>
void EdgeMagnitude(const T* src, T* dst, int32_t rows, int32_t cols, int32_t srb, int32_t drb)
{
    ClearDestination(dst, rows, cols, drb);
    AddEdgeMagnitude(src, dst, rows, cols, srb, drb);
}

// Cleared once before the loop, so the result is the largest magnitude of the three planes at each
// pixel. dst must not be one of the sources, since it is wiped before they are read.
template <class T>
void EdgeMagnitude3(const T* p0, const T* p1, const T* p2, T* dst, int32_t rows, int32_t cols, int32_t srb, int32_t drb)
{
    ClearDestination(dst, rows, cols, drb);
    for (const T* p : {p0, p1, p2})
        AddEdgeMagnitude(p, dst, rows, cols, srb, drb);
}

void StretchUnderMask8(const uint8_t* mask, uint8_t* plane, int32_t rows, int32_t cols, int32_t mrb, int32_t prb,
                       uint8_t low, uint8_t high)
{
    // Rules out a zero divisor and a negative range in the stretch.
    if (high <= low)
        return;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* m = mask + int64_t(y) * mrb;
        uint8_t* p = plane + int64_t(y) * prb;
        for (int32_t x = 0; x < cols; ++x) {
            // Mask values of 128 and above protect the pixel; those below it are stretched.
            if (m[x] >= 128)
                continue;
            // The two end tests come first, so the division sees a numerator strictly between 0
            // and high - low. With low 50 and high 150, a value of 100 is divided as 50 by 100.
            p[x] = p[x] >= high ? 255 : p[x] <= low ? 0 : Divide8(uint32_t(p[x] - low), uint32_t(high - low));
        }
    }
}

}  // namespace

void FillSeleShapeSlots()
{
    // RemoveMatte3 fills two slots per sample depth, so a change to it reaches the callers of
    // both.
    FillSlots(kSele, {
                         {kRenderEllipse8Slot, &RenderEllipse8},
                         {kSubtractFromSelection8Slot, &SubtractFromSelection8},
                         {kReplicateCells8Slot, &ReplicateCells8},
                         {kMarkBoundaryBits8Slot, &MarkBoundaryBits8},
                         {kThresholdCellsToBits8Slot, &ThresholdCellsToBits8},
                         {kChannelExcessKey8Slot, &ChannelExcessKey<uint8_t>},
                         {kChannelDeficitKey8Slot, &ChannelDeficitKey<uint8_t>},
                         {kRemoveMatte3x8Slot, &RemoveMatte3<uint8_t>},
                         {kRemoveMatte3x8BSlot, &RemoveMatte3<uint8_t>},
                         {kRemoveMatte4x8Slot, &RemoveMatte4<uint8_t>},
                         {kRemoveMatte1x8Slot, &RemoveMatte1<uint8_t>},
                         {kEdgeMagnitude3x8Slot, &EdgeMagnitude3<uint8_t>},
                         {kEdgeMagnitude8Slot, &EdgeMagnitude<uint8_t>},
                         {kStretchUnderMask8Slot, &StretchUnderMask8},
                         {kChannelExcessKey16Slot, &ChannelExcessKey<uint16_t>},
                         {kChannelDeficitKey16Slot, &ChannelDeficitKey<uint16_t>},
                         {kRemoveMatte3x16Slot, &RemoveMatte3<uint16_t>},
                         {kRemoveMatte3x16BSlot, &RemoveMatte3<uint16_t>},
                         {kRemoveMatte4x16Slot, &RemoveMatte4<uint16_t>},
                         {kRemoveMatte1x16Slot, &RemoveMatte1<uint16_t>},
                         {kEdgeMagnitude3x16Slot, &EdgeMagnitude3<uint16_t>},
                         {kEdgeMagnitude16Slot, &EdgeMagnitude<uint16_t>},
                     });
}

}  // namespace pixelprocs::sele
