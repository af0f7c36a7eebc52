// The disp set: display pixels assembled from planes and tables, and zoomed by
// whole factors.

#include "pixelprocs/Disp.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <cstring>

namespace pixelprocs::disp {

namespace {

using memo::CopyBytesFn;
using memo::FillBytesFn;

// Gives the memo set's raw slot table, so that the interleave routines can test an optional slot
// for null before they call it through its typed slot.
ProcPtr* Memo()
{
    return TableOf(kMemo);
}

int32_t DisplaySetSlotZero()
{
    return 4096;
}

// Gathers samples that lie srcStep bytes apart into adjacent bytes of each destination row. With
// srcStep 4, column 2 is read from s[8] and written to d[2], so one lane of 4-byte pixels comes
// out as a plane.
void ExtractSamples8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t srcStep,
                     int32_t dstStride)
{
    if (rows < 1 || cols < 1)
        return;
    if (srcStep == 1) {
        const auto copyBytes = Routine(memo::kCopyBytesSlot);
        // When rows touch in both buffers the image is one run and a single copy does it. The size
        // is worked out in 64 bits because the copy takes a 32-bit count; a larger image falls
        // through to the copy by rows.
        if (cols == srcStride && cols == dstStride && int64_t(rows) * cols <= INT32_MAX) {
            copyBytes(src, dst, rows * cols);
            return;
        }
        for (int32_t r = 0; r < rows; ++r)
            copyBytes(RowAt(src, r, srcStride), RowAt(dst, r, dstStride), cols);
        return;
    }
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = RowAt(src, r, srcStride);
        uint8_t* d = RowAt(dst, r, dstStride);
        for (int32_t x = 0; x < cols; ++x)
            d[x] = s[int64_t(x) * srcStep];
    }
}

// The reverse of ExtractSamples8 for 4-byte pixels in contiguous rows. Only the byte at dst and
// every fourth one after it are written, so the other three lanes keep their contents, and passing
// dst + 1 would fill lane 1 instead.
void ScatterSamples8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t srcStep)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = RowAt(src, r, srcStride);
        uint8_t* d = dst + int64_t(r) * cols * 4;
        for (int32_t x = 0; x < cols; ++x)
            d[int64_t(x) * 4] = s[int64_t(x) * srcStep];
    }
}

void InterleaveToXRGB(const uint8_t* p1, const uint8_t* p2, const uint8_t* p3, uint8_t* dst, int32_t rows, int32_t cols,
                      int32_t srcStride, int32_t srcStep)
{
    if (rows < 1 || cols < 1)
        return;
    // The memo routine takes no step, so it can serve only planes whose samples are adjacent. It
    // also needs its slot to be filled and the row length, cols * 4, to fit its 32-bit stride
    // argument; in other cases the loop below does the work.
    if (srcStep == 1 && Memo()[memo::kInterleave3To4_8] != nullptr && int64_t(cols) * 4 <= INT32_MAX) {
        Routine(memo::kInterleave3To4_8Slot)(p1, p2, p3, dst, rows, cols, srcStride, cols * 4);
        return;
    }
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* a = RowAt(p1, r, srcStride);
        const uint8_t* b = RowAt(p2, r, srcStride);
        const uint8_t* c = RowAt(p3, r, srcStride);
        uint8_t* d = dst + int64_t(r) * cols * 4;
        for (int32_t x = 0; x < cols; ++x, d += 4) {
            const int64_t i = int64_t(x) * srcStep;
            // All three samples are read before any byte of the pixel is stored. This keeps the
            // result right when the planes are lanes of the destination pixels themselves.
            const uint8_t px[4] = {0, a[i], b[i], c[i]};
            std::memcpy(d, px, 4);
        }
    }
}

void InterleaveFourPlanes(const uint8_t* p1, const uint8_t* p2, const uint8_t* p3, const uint8_t* p4, uint8_t* dst,
                          int32_t rows, int32_t cols, int32_t srcStride, int32_t srcStep)
{
    if (rows < 1 || cols < 1)
        return;
    // The same conditions as in InterleaveToXRGB: adjacent samples, a filled slot and a row length
    // that fits in 32 bits.
    if (srcStep == 1 && Memo()[memo::kInterleave4_8] != nullptr && int64_t(cols) * 4 <= INT32_MAX) {
        Routine(memo::kInterleave4_8Slot)(p1, p2, p3, p4, dst, rows, cols, srcStride, cols * 4);
        return;
    }
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* a = RowAt(p1, r, srcStride);
        const uint8_t* b = RowAt(p2, r, srcStride);
        const uint8_t* c = RowAt(p3, r, srcStride);
        const uint8_t* e = RowAt(p4, r, srcStride);
        uint8_t* d = dst + int64_t(r) * cols * 4;
        for (int32_t x = 0; x < cols; ++x, d += 4) {
            int64_t i = int64_t(x) * srcStep;
            // Unlike the three-plane loop, each byte is stored before the next plane is read, so
            // the order of these lines matters if a plane overlaps the destination.
            d[0] = a[i];
            d[1] = b[i];
            d[2] = c[i];
            d[3] = e[i];
        }
    }
}

// Repeats an expanded row below itself as a forward copy of (factor - 1)
// strides: each copied row reads the one just written above it, including
// whatever lies in the gap between rows. An overlap-safe move of the whole block
// would give a different result, and callers rely on this one. Copying one
// stride at a time from the row above is the same forward copy.
void RepeatRowsForward(uint8_t* row, int64_t factor, int64_t stride)
{
    // A stride that is not positive must stop here, since size_t would turn a negative one into a
    // huge length.
    if (factor < 2 || stride <= 0)
        return;
    // Source and destination of each copy are exactly one stride apart and one stride long, so
    // they touch but do not overlap, as memcpy requires.
    for (int64_t k = 1; k < factor; ++k)
        std::memcpy(row + k * stride, row + (k - 1) * stride, size_t(stride));
}

void Zoom8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
           int16_t factor)
{
    // Runs ahead of the size test, so it is called for an empty image too.
    CallCoreEnterRoutine();
    if (rows < 1 || cols < 1)
        return;
    const int64_t f = factor;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = RowAt(src, r, srcStride);
        // Each source row owns f output rows: with factor 3, source row 2 starts at output row 6.
        // Only the first of them is expanded here, and RepeatRowsForward fills the rest. A zero or
        // negative factor writes nothing, because neither the inner loop nor the repeat runs.
        uint8_t* d = dst + int64_t(r) * f * dstStride;
        uint8_t* out = d;
        for (int32_t x = 0; x < cols; ++x)
            for (int64_t k = 0; k < f; ++k)
                *out++ = s[x];
        RepeatRowsForward(d, f, dstStride);
    }
}

void ZoomBits(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
              int16_t factor)
{
    CallCoreEnterRoutine();
    if (rows < 1 || cols < 1)
        return;
    const int64_t f = factor;
    // The loop below only ORs ones into place, so zero bits of the source rely on the destination
    // being zero beforehand. The fill spans all f * rows output rows, gaps included.
    const int64_t clear = f * rows * dstStride;
    if (clear > 0 && clear <= INT32_MAX)
        Routine(memo::kFillBytesSlot)(dst, int32_t(clear), 0);
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = RowAt(src, r, srcStride);
        uint8_t* d = dst + int64_t(r) * f * dstStride;
        // Counts output bits along the expanded row, apart from x, because a widened bit can
        // straddle bytes: with factor 3, source bit 2 covers output bits 6 to 8, the last of which
        // is in the second byte.
        int64_t bit = 0;
        for (int32_t x = 0; x < cols; ++x) {
            // Bits run from the most significant down: x = 10 tests byte 1 with mask 0x20.
            if (s[x >> 3] & (0x80 >> (x & 7))) {
                for (int64_t k = 0; k < f; ++k, ++bit)
                    d[bit >> 3] |= uint8_t(0x80 >> (bit & 7));
            } else if (f > 0) {
                // Steps over f zero bits. The test on f keeps the position from moving backwards
                // for a negative factor.
                bit += f;
            }
        }
        RepeatRowsForward(d, f, dstStride);
    }
}

// Whole 4-byte pixels, or only their first byte: the other bytes of the rows a lane is
// zoomed into stay as they are.
template <bool LaneOnly>
void ZoomPixels32(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int16_t factor)
{
    CallCoreEnterRoutine();
    if (rows < 1 || cols < 1)
        return;
    const int64_t f = factor;
    // Output rows are packed, with no stride of their own. With 10 columns and factor 2 a row is
    // 80 bytes, and source row 3 starts at output row 6, byte 480.
    const int64_t outRowBytes = f * cols * 4;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = src + int64_t(r) * cols * 4;
        uint8_t* d = dst + int64_t(r) * f * outRowBytes;
        uint8_t* out = d;
        for (int32_t x = 0; x < cols; ++x) {
            if constexpr (LaneOnly) {
                for (int64_t k = 0; k < f; ++k, out += 4)
                    *out = s[x * 4];
            } else {
                // The pixel is moved as one unit through memcpy, so neither buffer has to be
                // aligned to 4 bytes and the byte order is kept.
                uint32_t px;
                std::memcpy(&px, s + int64_t(x) * 4, 4);
                for (int64_t k = 0; k < f; ++k, out += 4)
                    std::memcpy(out, &px, 4);
            }
        }
        // RepeatRowsForward copies whole strides and would overwrite the three lanes that must
        // survive, so the lane is repeated on its own, every fourth byte, from the row above.
        if constexpr (LaneOnly) {
            for (int64_t k = 1; k < f; ++k)
                for (int64_t i = 0; i < outRowBytes; i += 4)
                    d[k * outRowBytes + i] = d[(k - 1) * outRowBytes + i];
        } else {
            RepeatRowsForward(d, f, outRowBytes);
        }
    }
}

void Zoom32(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int16_t factor)
{
    ZoomPixels32<false>(src, dst, rows, cols, factor);
}

void ZoomByteLane32(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int16_t factor)
{
    ZoomPixels32<true>(src, dst, rows, cols, factor);
}

// Works like ExtractSamples8 with a table lookup on each sample, so there is no bulk copy path.
// The index is any byte value, so the table needs 256 entries.
void LookupStrided8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t srcStep,
                    int32_t dstStride, const uint8_t* table)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = RowAt(src, r, srcStride);
        uint8_t* d = RowAt(dst, r, dstStride);
        for (int32_t x = 0; x < cols; ++x)
            d[x] = table[s[int64_t(x) * srcStep]];
    }
}

// Walks source samples a step apart and destination 4-byte pixels in contiguous
// rows, handing each pair to the pixel rule.
template <class PixelRule>
void ToPixels(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t srcStep,
              PixelRule rule)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = RowAt(src, r, srcStride);
        uint8_t* d = dst + int64_t(r) * cols * 4;
        for (int32_t x = 0; x < cols; ++x, d += 4)
            rule(s[int64_t(x) * srcStep], d);
    }
}

// The table holds three runs of 256 bytes, one per channel: index 5 reads entries 5, 261 and 517.
// The extra byte is set to 0.
void IndexToXRGB(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t srcStep,
                 const uint8_t* table)
{
    ToPixels(src, dst, rows, cols, srcStride, srcStep, [table](uint8_t i, uint8_t* d) {
        d[0] = 0;
        d[1] = table[i];
        d[2] = table[256 + i];
        d[3] = table[512 + i];
    });
}

void IndexToXRGBTransparent(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                            int32_t srcStep, const uint8_t* table, uint8_t transparentIndex)
{
    ToPixels(src, dst, rows, cols, srcStride, srcStep, [table, transparentIndex](uint8_t i, uint8_t* d) {
        // The transparent index never reaches the table: it becomes white with coverage 0, while
        // other indexes get coverage 255.
        if (i == transparentIndex) {
            d[0] = 0;
            d[1] = d[2] = d[3] = 255;
            return;
        }
        d[0] = 255;
        d[1] = table[i];
        d[2] = table[256 + i];
        d[3] = table[512 + i];
    });
}

void GrayToXRGB(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t srcStep,
                const uint8_t* table)
{
    ToPixels(src, dst, rows, cols, srcStride, srcStep, [table](uint8_t v, uint8_t* d) {
        d[0] = 0;
        d[1] = d[2] = d[3] = table[v];
    });
}

// Writes only the first byte of each pixel. The sample is fetched before the rule stores it, so
// with srcStep 4 and srcStride cols * 4 a lane can be mapped in place.
void LookupToByteLane(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t srcStep,
                      const uint8_t* table)
{
    ToPixels(src, dst, rows, cols, srcStride, srcStep, [table](uint8_t v, uint8_t* d) { d[0] = table[v]; });
}

// Reads one byte from each 4-byte source pixel, the lane being chosen by byteOffset, and writes
// the looked-up word to the three channels of an 8-byte pixel. For i = 2 it reads s[8] and writes
// words 9 to 11; word 8, the coverage word, is left alone.
void GrayToColor64(const uint8_t* src, uint16_t* dst, int32_t count, int16_t byteOffset, const uint16_t* table)
{
    const uint8_t* s = src + byteOffset;
    for (int32_t i = 0; i < count; ++i) {
        uint16_t v = table[s[int64_t(i) * 4]];
        uint16_t* d = dst + int64_t(i) * 4;
        d[1] = d[2] = d[3] = v;
    }
}

// This host has no screen to show a mask on.
void DisplayMaskPixMap(const MaskPixMap*, const Rect16*, uint32_t, int32_t, bool) {}

}  // namespace

// The routines above have internal linkage, so other code reaches them through the slots filled
// here. The masked-curve and tint slots of the same set are filled by FillDispCurvesSlots.
void FillDispSlots()
{
    FillSlots(kDisp, {
                         {kDisplaySetSlotZeroSlot, &DisplaySetSlotZero},
                         {kDispNoOp1Slot, &ReturnNothing},
                         {kDispNoOp2Slot, &ReturnNothing},
                         {kDispNoOp3Slot, &ReturnNothing},
                         {kExtractSamples8Slot, &ExtractSamples8},
                         {kScatterSamples8Slot, &ScatterSamples8},
                         {kInterleaveToXRGBSlot, &InterleaveToXRGB},
                         {kInterleaveFourPlanesSlot, &InterleaveFourPlanes},
                         {kZoomBitsSlot, &ZoomBits},
                         {kZoom8Slot, &Zoom8},
                         {kZoomByteLane32Slot, &ZoomByteLane32},
                         {kZoom32Slot, &Zoom32},
                         {kDispReturnFalse25Slot, &ReturnFalse},
                         {kDispReturnFalse26Slot, &ReturnFalse},
                         {kDispReturnFalse27Slot, &ReturnFalse},
                         {kDispReturnFalse28Slot, &ReturnFalse},
                         {kDispReturnFalse29Slot, &ReturnFalse},
                         {kDispReturnFalse30Slot, &ReturnFalse},
                         {kLookupStrided8Slot, &LookupStrided8},
                         {kIndexToXRGBSlot, &IndexToXRGB},
                         {kDispNoOp33Slot, &ReturnNothing},
                         {kGrayToXRGBSlot, &GrayToXRGB},
                         {kLookupToByteLaneSlot, &LookupToByteLane},
                         {kIndexToXRGBTransparentSlot, &IndexToXRGBTransparent},
                         {kGrayToColor64Slot, &GrayToColor64},
                         {kDisplayMaskPixMapSlot, &DisplayMaskPixMap},
                     });
}

}  // namespace pixelprocs::disp
