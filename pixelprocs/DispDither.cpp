// The disp set: display pixels and gray brought down to device depths by ordered
// dither and error diffusion, optionally enlarged by a whole zoom factor.

#include "pixelprocs/Disp.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <array>
#include <atomic>
#include <cstdlib>

namespace pixelprocs::disp {

// Rows 4 to 7 repeat rows 0 to 3.
const uint8_t kDitherMatrixA[8][8] = {
    {0, 4, 1, 5, 0, 4, 1, 5}, {6, 2, 7, 3, 6, 2, 7, 3}, {1, 5, 0, 4, 1, 5, 0, 4}, {7, 3, 6, 2, 7, 3, 6, 2},
    {0, 4, 1, 5, 0, 4, 1, 5}, {6, 2, 7, 3, 6, 2, 7, 3}, {1, 5, 0, 4, 1, 5, 0, 4}, {7, 3, 6, 2, 7, 3, 6, 2},
};
// Thresholds run from 0 to 50, one less than the 51 between cube levels, so a sample already on a
// level stays there: 102 + 50 = 152 still gives 152 / 51 = 2.
const uint8_t kDitherMatrixB[8][8] = {
    {0, 25, 7, 32, 2, 27, 8, 33},     {38, 13, 44, 19, 40, 14, 46, 21}, {10, 35, 3, 29, 11, 36, 5, 30},
    {47, 22, 41, 16, 49, 24, 43, 18}, {3, 28, 9, 34, 1, 26, 7, 32},     {40, 15, 47, 21, 39, 14, 45, 20},
    {12, 37, 6, 31, 10, 36, 4, 29},   {50, 25, 43, 18, 48, 23, 42, 17},
};
// Thresholds run from 3 to 252 and are compared by sum > 255, so samples 0 to 3 stay off in every
// cell and samples from 253 up are on in every cell.
const uint8_t kDitherMatrixC[8][8] = {
    {3, 129, 35, 161, 11, 137, 43, 169},  {192, 66, 224, 98, 200, 74, 232, 106},
    {51, 177, 19, 145, 59, 183, 27, 153}, {240, 114, 208, 82, 248, 122, 216, 90},
    {15, 141, 47, 173, 7, 133, 39, 165},  {204, 78, 236, 110, 196, 80, 228, 102},
    {63, 189, 31, 157, 55, 181, 23, 149}, {252, 126, 220, 94, 244, 118, 212, 86},
};
// Thresholds run from 171 to 254, which spreads the dark samples 0 to 84 over nearly the whole
// range from off to on.
const uint8_t kDitherMatrixD[8][8] = {
    {171, 212, 182, 223, 174, 215, 184, 226}, {234, 192, 245, 203, 237, 195, 247, 206},
    {187, 229, 176, 218, 190, 231, 179, 221}, {250, 208, 239, 198, 253, 211, 242, 200},
    {175, 217, 186, 227, 172, 214, 183, 225}, {238, 196, 249, 207, 235, 197, 246, 204},
    {191, 233, 180, 222, 188, 230, 178, 219}, {254, 212, 243, 202, 251, 210, 241, 199},
};
// Thresholds run from 1 to 83, below the step of 85 between four gray levels, so 0, 85, 170 and
// 255 come out without any pattern.
const uint8_t kDitherMatrixE[8][8] = {
    {1, 43, 11, 53, 3, 45, 14, 56},   {64, 22, 74, 32, 66, 24, 77, 35}, {17, 58, 6, 48, 19, 61, 9, 51},
    {79, 37, 69, 27, 82, 40, 71, 30}, {5, 47, 15, 57, 2, 44, 13, 54},   {68, 26, 78, 36, 65, 23, 75, 34},
    {20, 62, 10, 52, 18, 60, 7, 49},  {83, 41, 73, 31, 81, 39, 70, 28},
};
// Thresholds run from 0 to 16 for the step of 17 between sixteen levels, so exact multiples of 17
// are kept.
const uint8_t kDitherMatrixF[8][8] = {
    {0, 8, 2, 10, 0, 9, 2, 11}, {12, 4, 14, 6, 13, 4, 15, 7}, {3, 11, 1, 9, 3, 12, 1, 10}, {15, 7, 13, 5, 16, 8, 14, 6},
    {1, 9, 3, 11, 0, 8, 2, 10}, {13, 5, 15, 7, 13, 4, 15, 6}, {4, 12, 2, 10, 3, 12, 1, 9}, {16, 8, 14, 6, 16, 7, 14, 5},
};

namespace {

// Null means std::malloc. Relaxed order is enough because the pointer is the whole message; no
// other data is published with it.
std::atomic<DiffusionAllocator> gAllocator{nullptr};

// May return null, and both callers have a path for that. They release the block with std::free,
// so an installed allocator must hand out memory that std::free accepts.
void* Allocate(size_t bytes)
{
    DiffusionAllocator alloc = gAllocator.load(std::memory_order_relaxed);
    return alloc ? alloc(bytes) : std::malloc(bytes);
}

// Sample plus threshold reaches at most 255 + 254.
constexpr int kLevelSpan = 512;

// Each table is indexed by sample plus threshold, so one lookup both adds the dither and
// quantizes.
struct LevelTables {
    std::array<uint8_t, kLevelSpan> q5{}, l6{}, l4{}, l16{};
};

// The quantizers as tables: the 5-bit steps, and the even cuts of 6, 4 and 16 levels.
const LevelTables& Levels()
{
    // Built once, on the first call, with the language's thread-safe static initialisation. The
    // routines fetch their table reference before the pixel loop, which keeps that check out of
    // it.
    static const LevelTables tables = [] {
        static constexpr int kQ5[32] = {0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,  90,  98,  107, 115, 123,
                                        131, 140, 148, 156, 164, 173, 181, 189, 197, 206, 214, 222, 230, 239, 247, 255};
        LevelTables t;
        for (int v = 0; v < kLevelSpan; ++v) {
            int k = 0;
            // Finds the last step not above v: 40 gives level 4 (step 32) and 41 gives level 5.
            // The bound on k stops the read of kQ5[k + 1] at the last entry and holds sums above
            // 255 at level 31.
            while (k < 31 && kQ5[k + 1] <= v)
                ++k;
            t.q5[v] = uint8_t(k);
            // The caps matter for the upper table entries, where plain division would pass the top
            // level: 400 / 51 is 7 but must stay 5.
            t.l6[v] = uint8_t(std::min(5, v / 51));
            t.l4[v] = uint8_t(std::min(3, v / 85));
            t.l16[v] = uint8_t(std::min(15, v / 17));
        }
        return t;
    }();
    return tables;
}

// Level of the colour-cube value nearest v (0, 51, ..., 255).
int CubeLevel(int v)
{
    // Adding 25 rounds to the nearest multiple of 51: 25 gives 0, 26 gives 1 and 255 gives 5. v
    // must not be negative, which the diffusion ensures by clamping first.
    return (v + 25) / 51;
}

// Calls emit(Y, X, source pixel or sample, threshold row) for every output of a
// zoomed rectangle: row Y takes source row Y / z and output X source column X / z.
template <class Emit>
void ForEachOutput(const uint8_t* src, int32_t rows, int32_t cols, int32_t yPhase, int32_t bytesPerPixel, int16_t zoom,
                   Emit emit)
{
    // Besides empty rectangles this rejects a zoom of 0, which would be a divisor below.
    if (rows < 1 || cols < 1 || zoom < 1)
        return;
    const int64_t outRows = int64_t(rows) * zoom, outCols = int64_t(cols) * zoom;
    for (int64_t y = 0; y < outRows; ++y) {
        // Source rows are contiguous, with no stride of their own. The product is 64-bit because y
        // is.
        const uint8_t* row = src + (y / zoom) * cols * bytesPerPixel;
        // The threshold row follows the output row, not the source row, so the copies of one
        // enlarged pixel get different thresholds and the pattern keeps its size at any zoom. The
        // mask also brings a negative phase into 0 to 7.
        const int64_t my = (y + yPhase) & 7;
        for (int64_t x = 0; x < outCols; ++x)
            emit(y, x, row + (x / zoom) * bytesPerPixel, my);
    }
}

int MatrixAt(const uint8_t (&m)[8][8], int64_t my, int64_t x, int32_t xPhase)
{
    // my must already be within 0 to 7, as ForEachOutput delivers it; the column is reduced here.
    return m[my][(x + xPhase) & 7];
}

void DitherToRGB555(const uint8_t* src, void* dst, int32_t rows, int32_t cols, int32_t yPhase, int32_t xPhase,
                    int32_t dstStride, int16_t zoom)
{
    const auto& q5 = Levels().q5;
    // An odd stride is rounded down to an even one, 101 to 100, to suit rows of 16-bit words.
    const int32_t stride = dstStride & ~1;
    ForEachOutput(src, rows, cols, yPhase, 4, zoom, [&](int64_t y, int64_t x, const uint8_t* p, int64_t my) {
        // All three channels share one threshold, so a pixel with equal channels keeps them equal.
        // Byte 0 of the pixel is not read, and the top bit of the word stays 0.
        const int t = MatrixAt(kDitherMatrixA, my, x, xPhase);
        RowAt(static_cast<uint16_t*>(dst), y, stride)[x] =
            uint16_t((q5[p[1] + t] << 10) | (q5[p[2] + t] << 5) | q5[p[3] + t]);
    });
}

void DitherToColorCube(const uint8_t* src, void* dst, int32_t rows, int32_t cols, int32_t yPhase, int32_t xPhase,
                       int32_t dstStride, int16_t zoom)
{
    const auto& l6 = Levels().l6;
    ForEachOutput(src, rows, cols, yPhase, 4, zoom, [&](int64_t y, int64_t x, const uint8_t* p, int64_t my) {
        // The cube index is 36, 6 and 1 times the three levels, 0 to 215. With threshold 30,
        // channels 255, 128 and 0 sum to 285, 158 and 30, giving levels 5, 3 and 0 and index 198.
        const int t = MatrixAt(kDitherMatrixB, my, x, xPhase);
        RowAt(static_cast<uint8_t*>(dst), y, dstStride)[x] =
            uint8_t(36 * l6[p[1] + t] + 6 * l6[p[2] + t] + l6[p[3] + t]);
    });
}

// Bit X of plane k of an output row; a plane byte is cleared when its first
// pixel comes round.
void SetPlaneBits(uint8_t* row, int32_t planeBytes, int64_t x, unsigned planes)
{
    const int64_t byte = x >> 3;
    // The leftmost pixel is the high bit: x = 10 lands in byte 1 with mask 0x20.
    const uint8_t bit = uint8_t(0x80 >> (x & 7));
    for (int k = 0; k < 4; ++k) {
        uint8_t& b = row[k * int64_t(planeBytes) + byte];
        // This relies on each row being written from x = 0 upwards without gaps. A call out of
        // order would wipe bits already set or keep stale ones. Unused bits of a row's last byte
        // end up 0.
        if ((x & 7) == 0)
            b = 0;
        if (planes & (1u << k))
            b |= bit;
    }
}

void DitherToFourPlanes(const uint8_t* src, void* dst, int32_t rows, int32_t cols, int32_t yPhase, int32_t xPhase,
                        int32_t dstStride, int16_t zoom)
{
    if (rows < 1 || cols < 1 || zoom < 1)
        return;
    uint8_t* out = static_cast<uint8_t*>(dst);
    // Written in place, the planes of the first rows would overwrite pixels not
    // yet read: that source row is read from a copy when one can be had.
    uint8_t* firstRowCopy = nullptr;
    const uint8_t* source = src;
    // The size limit is there because the copy routine is passed its byte count as a 32-bit value.
    // Without a copy the walk simply reads from src.
    if (src == out && int64_t(cols) * 4 <= INT32_MAX)
        firstRowCopy = static_cast<uint8_t*>(Allocate(size_t(cols) * 4));
    if (firstRowCopy)
        Routine(memo::kCopyBytesSlot)(src, firstRowCopy, cols * 4);
    // An output row holds the four planes one after another, each a quarter of the stride: 64
    // bytes give planes of 16 bytes, or 128 pixels.
    const int32_t planeBytes = dstStride / 4;
    ForEachOutput(source, rows, cols, yPhase, 4, zoom, [&](int64_t y, int64_t x, const uint8_t* p, int64_t my) {
        // The first zoom output rows all come from source row 0, so the offset of p from source is
        // also its offset in the copy.
        if (firstRowCopy && y < zoom)
            p = firstRowCopy + (p - source);
        unsigned planes = 0;
        // One channel above 84 makes the whole pixel bright. Bright pixels use the wide
        // thresholds, and plane 3 is set as soon as any channel is on: 200, 90, 10 with threshold
        // 129 turns on the first channel alone, giving planes 1 | 8.
        if (p[1] > 84 || p[2] > 84 || p[3] > 84) {
            const int t = MatrixAt(kDitherMatrixC, my, x, xPhase);
            if (p[1] + t > 255)
                planes |= 1;
            if (p[2] + t > 255)
                planes |= 2;
            if (p[3] + t > 255)
                planes |= 4 | 8;
            if (planes & 3)
                planes |= 8;
        } else {
            // Dark pixels leave plane 3 clear and use the high thresholds, since the sums must
            // still pass 255: 60, 20, 0 with threshold 212 gives 272, 232 and 212, so just plane 0
            // is set.
            const int t = MatrixAt(kDitherMatrixD, my, x, xPhase);
            if (p[1] + t > 255)
                planes |= 1;
            if (p[2] + t > 255)
                planes |= 2;
            if (p[3] + t > 255)
                planes |= 4;
        }
        SetPlaneBits(out + y * dstStride, planeBytes, x, planes);
    });
    std::free(firstRowCopy);
}

void ConvertToGray8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t dstStride)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* p = src + int64_t(r) * cols * 4;
        uint8_t* d = RowAt(dst, r, dstStride);
        // The weights add up to 16384, or 1 << 14, so equal channels keep their value and 255
        // cannot overflow the byte. The 8192 rounds to nearest.
        for (int32_t x = 0; x < cols; ++x, p += 4)
            d[x] = uint8_t((4915 * p[1] + 9667 * p[2] + 1802 * p[3] + 8192) >> 14);
    }
}

void DitherGrayToFourPlanes(const uint8_t* src, void* dst, int32_t rows, int32_t cols, int32_t yPhase, int32_t xPhase,
                            int32_t dstStride, int16_t zoom)
{
    const auto& l4 = Levels().l4;
    // Plane masks for gray levels 0 to 3. Read as 4-bit numbers they are 0, 7, 8 and 15, so they
    // rise with the gray.
    static constexpr unsigned kPlanes[4] = {0, 1 | 2 | 4, 8, 1 | 2 | 4 | 8};
    uint8_t* out = static_cast<uint8_t*>(dst);
    const int32_t planeBytes = dstStride / 4;
    ForEachOutput(src, rows, cols, yPhase, 1, zoom, [&](int64_t y, int64_t x, const uint8_t* p, int64_t my) {
        // Gray 100 shows the mix: threshold 64 gives 164 and level 1, threshold 74 gives 174 and
        // level 2.
        const int t = MatrixAt(kDitherMatrixE, my, x, xPhase);
        SetPlaneBits(out + y * dstStride, planeBytes, x, kPlanes[l4[*p + t]]);
    });
}

void DitherGrayTo4Bit(const uint8_t* src, void* dst, int32_t rows, int32_t cols, int32_t yPhase, int32_t xPhase,
                      int32_t dstStride, int16_t zoom)
{
    const auto& l16 = Levels().l16;
    ForEachOutput(src, rows, cols, yPhase, 1, zoom, [&](int64_t y, int64_t x, const uint8_t* p, int64_t my) {
        const int t = MatrixAt(kDitherMatrixF, my, x, xPhase);
        // Each pixel takes a whole byte here, not a packed nibble, and the scale is reversed: gray
        // 0 becomes 15 and gray 255 becomes 0. Gray 100 with threshold 8 gives level 6, stored as
        // 9.
        RowAt(static_cast<uint8_t*>(dst), y, dstStride)[x] = uint8_t(15 - l16[*p + t]);
    });
}

void DitherGrayTo2Bit(const uint8_t* src, void* dst, int32_t rows, int32_t cols, int32_t yPhase, int32_t xPhase,
                      int32_t dstStride, int16_t zoom)
{
    const auto& l4 = Levels().l4;
    ForEachOutput(src, rows, cols, yPhase, 1, zoom, [&](int64_t y, int64_t x, const uint8_t* p, int64_t my) {
        const int t = MatrixAt(kDitherMatrixE, my, x, xPhase);
        uint8_t& b = RowAt(static_cast<uint8_t*>(dst), y, dstStride)[x >> 2];
        // Four pixels share a byte, the leftmost in the top bits: x = 5 is byte 1, shift 4.
        // Merging into the old byte leaves the pixels past the last column as they were.
        const int shift = 6 - 2 * int(x & 3);
        b = uint8_t((b & ~(3 << shift)) | (l4[*p + t] << shift));
    });
}

void DitherGrayTo1Bit(const uint8_t* src, void* dst, int32_t rows, int32_t cols, int32_t yPhase, int32_t xPhase,
                      int32_t dstStride, int16_t zoom)
{
    ForEachOutput(src, rows, cols, yPhase, 1, zoom, [&](int64_t y, int64_t x, const uint8_t* p, int64_t my) {
        const int t = MatrixAt(kDitherMatrixC, my, x, xPhase);
        uint8_t& b = RowAt(static_cast<uint8_t*>(dst), y, dstStride)[x >> 3];
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        // The bit is written either way, so the destination need not be cleared first, and bits
        // past the last column keep their value.
        b = *p + t >= 256 ? uint8_t(b | bit) : uint8_t(b & ~bit);
    });
}

void DitherTo555Widened(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t yPhase, int32_t xPhase)
{
    const auto& q5 = Levels().q5;
    ForEachOutput(src, rows, cols, yPhase, 4, 1, [&](int64_t y, int64_t x, const uint8_t* p, int64_t my) {
        const int t = MatrixAt(kDitherMatrixA, my, x, xPhase);
        // Source and destination use the same offset, with contiguous rows, and each channel is
        // read before it is written, so src and dst may be the same buffer.
        uint8_t* d = dst + (y * cols + x) * 4;
        d[0] = p[0];
        for (int k = 1; k < 4; ++k) {
            const int q = q5[p[k] + t];
            // Widens 5 bits to 8 by repeating the top bits below: 31 gives 248 + 7 = 255 and 16
            // gives 128 + 4 = 132.
            d[k] = uint8_t(q * 8 + q / 4);
        }
    });
}

void ResampleBits(const uint8_t* src, uint8_t* dst, int32_t firstBit, int32_t rows, int32_t cols, int32_t srcStride,
                  int32_t bitStep, int32_t dstStride)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = RowAt(src, r, srcStride);
        uint8_t* d = RowAt(dst, r, dstStride);
        for (int32_t x = 0; x < cols; ++x) {
            // Output x takes source bit firstBit + x * bitStep, so a start of 1 and a step of 4
            // pick bits 1, 5, 9. The sum is 64-bit because the product can exceed 32 bits.
            const int64_t n = int64_t(firstBit) + int64_t(x) * bitStep;
            const bool on = s[n >> 3] & (0x80 >> (n & 7));
            const uint8_t bit = uint8_t(0x80 >> (x & 7));
            d[x >> 3] = on ? uint8_t(d[x >> 3] | bit) : uint8_t(d[x >> 3] & ~bit);
        }
    }
}

// Error diffusion to the colour cube, one channel over the whole image at a
// time, in serpentine rows.
void DiffuseToColorCube(const uint8_t* src, void* dst, int32_t rows, int32_t cols, int32_t yPhase, int32_t xPhase,
                        int32_t dstStride, int16_t zoom)
{
    if (rows < 1 || cols < 1 || zoom < 1)
        return;
    // The source is read again for each channel after output has been written, so it must not
    // overlap the destination.
    const int64_t outRows = int64_t(rows) * zoom, outCols = int64_t(cols) * zoom;
    int16_t* errors = nullptr;
    // The limits keep the error row's byte count, two per entry, and the row count within the
    // 32-bit arguments passed below.
    if (outCols + 2 <= INT32_MAX / 2 && outRows <= INT32_MAX)
        errors = static_cast<int16_t*>(Allocate(size_t(outCols + 2) * sizeof(int16_t)));
    if (!errors) {
        // No room for the error row: the ordered dither draws the same cube.
        DitherToColorCube(src, dst, rows, cols, yPhase, xPhase, dstStride, zoom);
        return;
    }
    const auto fillBytes = Routine(memo::kFillBytesSlot);
    uint8_t* out = static_cast<uint8_t*>(dst);
    // The three channel passes add their shares of the cube index into the output, so it has to
    // start at zero.
    Routine(memo::kFillRect8Slot)(out, int32_t(outRows), int32_t(outCols), dstStride, 0);
    static constexpr int kShare[3] = {36, 6, 1};
    for (int ch = 0; ch < 3; ++ch) {
        // Error left from the last row of one channel must not leak into the first row of the
        // next.
        fillBytes(errors, int32_t((outCols + 2) * 2), 0);
        for (int64_t y = 0; y < outRows; ++y) {
            const uint8_t* row = src + (y / zoom) * cols * 4;
            uint8_t* d = out + y * dstStride;
            // Direction depends on the phase as well as the row, so a piece starting at an odd
            // phase begins with a right-to-left row.
            const bool forward = ((yPhase + y) & 1) == 0;
            const int64_t dir = forward ? 1 : -1;
            int64_t x = forward ? 0 : outCols - 1;
            int carried = 0;
            // Entry x + 1 belongs to output x; entries 0 and outCols + 1 are margins.
            int incoming = errors[x + 1];
            // The entry's old value has just been taken as incoming; from here on it gathers error
            // for the row below.
            errors[x + 1] = 0;
            for (int64_t i = 0; i < outCols; ++i, x += dir) {
                const int v = int16_t(row[(x / zoom) * 4 + 1 + ch] + carried + incoming);
                int value, e;
                // Out-of-range sums are clamped for the level, but the excess is still passed on:
                // 260 draws 255 and spreads an error of 5.
                if (v > 255) {
                    value = 255;
                    e = v - 255;
                } else if (v < 0) {
                    value = 0;
                    e = v;
                } else {
                    value = v;
                    e = v - 51 * CubeLevel(v);
                }
                // The shifts round down, and the last share below takes whatever remains, so no
                // error is lost. For v = 120 the level is 2 and e is 18: 7 goes to the next pixel,
                // 5 straight below, 1 below ahead and 5 below behind.
                const int e7 = (7 * e) >> 4, e5 = (5 * e) >> 4, e1 = e >> 4;
                carried = e7;
                int16_t* here = errors + x + 1;
                *here = int16_t(*here + e5);
                // One row of entries serves both rows, so the next pixel's error from the row
                // above must be saved before e1 overwrites it.
                incoming = here[dir];
                here[dir] = int16_t(e1);
                here[-dir] = int16_t(here[-dir] + (e - e1 - e5 - e7));
                d[x] = uint8_t(d[x] + kShare[ch] * CubeLevel(value));
            }
        }
    }
    std::free(errors);
}

}  // namespace

void FillDispDitherSlots()
{
    // The routines have internal linkage, so code outside reaches them through these slots.
    FillSlots(kDisp, {
                         {kResampleBitsSlot, &ResampleBits},
                         {kDitherToRGB555Slot, &DitherToRGB555},
                         {kDitherToColorCubeSlot, &DitherToColorCube},
                         {kDiffuseToColorCubeSlot, &DiffuseToColorCube},
                         {kDitherToFourPlanesSlot, &DitherToFourPlanes},
                         {kConvertToGray8Slot, &ConvertToGray8},
                         {kDitherGrayToFourPlanesSlot, &DitherGrayToFourPlanes},
                         {kDitherGrayTo4BitSlot, &DitherGrayTo4Bit},
                         {kDitherGrayTo2BitSlot, &DitherGrayTo2Bit},
                         {kDitherGrayTo1BitSlot, &DitherGrayTo1Bit},
                         {kDitherTo555WidenedSlot, &DitherTo555Widened},
                     });
}

// Null goes back to std::malloc. The setting applies from the next allocation on, and it also
// serves the row copy of DitherToFourPlanes, not just the diffusion.
void SetDiffusionAllocator(DiffusionAllocator alloc)
{
    gAllocator.store(alloc, std::memory_order_relaxed);
}

}  // namespace pixelprocs::disp
