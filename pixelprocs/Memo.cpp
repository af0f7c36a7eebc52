// The memo set: copies, fills, inversions and table lookups.

#include "pixelprocs/Memo.h"

#include "pixelprocs/MemoShared.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pixelprocs::memo {

namespace {

// A rectangle whose rows follow each other without a gap is one long row.
bool Collapses(int32_t rows, int32_t cols, int64_t rowBytes, int64_t srcStride, int64_t dstStride)
{
    // Both strides must equal the row width, so a padded or negative stride is refused. The
    // INT32_MAX limit matters because callers go on to compute rows * cols in 32 bits.
    return srcStride == rowBytes && dstStride == rowBytes && int64_t(rows) * cols <= INT32_MAX;
}

// Samples to bytes in 32 bits, as the table's argument types carry them.
int32_t Scaled(int32_t v, uint32_t bytes)
{
    // The product is taken unsigned, so an oversized value wraps instead of being signed overflow.
    // Negative strides survive: -10 samples of 4 bytes come out as -40.
    return int32_t(uint32_t(v) * bytes);
}

void CopyBytes(const void* src, void* dst, int32_t count)
{
    // A negative count converted to size_t would become an enormous length, so it has to be
    // stopped here.
    if (count > 0)
        std::memmove(dst, src, size_t(count));
}

// Copies one row: short ones inline, longer ones through the routine the caller has fetched. The
// two paths treat overlap differently, because the byte copy routine is a memory move and the loop
// is not.
void CopyRow8(const uint8_t* src, uint8_t* dst, int32_t cols, CopyBytesFn copyBytes)
{
    if (cols >= 16) {
        copyBytes(src, dst, cols);
        return;
    }
    // Forward, byte by byte: an overlapping destination one byte on smears.
    for (int32_t c = 0; c < cols; ++c)
        dst[c] = src[c];
}

// Copies top row first, and returns at once when both pointers match, whatever the strides are.
// Bytes between the end of a row and the next stride are left alone.
void CopyRect8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride)
{
    if (src == dst || rows < 1 || cols < 1)
        return;
    // Fetched once per rectangle, so the table is not consulted for every row.
    const auto copyBytes = Routine(kCopyBytesSlot);
    // The joined length decides the path in CopyRow8: a gapless 4 x 4 rectangle arrives as 16
    // bytes and takes the block copy, while the same rectangle with padding is copied as four
    // short rows.
    if (Collapses(rows, cols, cols, srcStride, dstStride)) {
        CopyRow8(src, dst, rows * cols, copyBytes);
        return;
    }
    for (int32_t r = 0; r < rows; ++r)
        CopyRow8(RowAt(src, r, srcStride), RowAt(dst, r, dstStride), cols, copyBytes);
}

void FillBytes(void* dst, int32_t count, uint8_t value)
{
    if (count > 0)
        std::memset(dst, value, size_t(count));
}

void FillRect8(uint8_t* dst, int32_t rows, int32_t cols, int32_t stride, uint8_t value)
{
    if (rows < 1 || cols < 1)
        return;
    // Without padding one memset covers everything. With padding the rows are set separately, so
    // the bytes between them keep their values.
    if (stride == cols && int64_t(rows) * cols <= INT32_MAX) {
        std::memset(dst, value, size_t(rows) * size_t(cols));
        return;
    }
    for (int32_t r = 0; r < rows; ++r)
        std::memset(RowAt(dst, r, stride), value, size_t(cols));
}

// Writes the four bytes in memory order, so the result does not depend on the machine's byte order
// and dst needs no alignment. count is in pixels, so 4 * count bytes are written.
void FillPixels32(void* dst, int32_t count, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    uint8_t* out = static_cast<uint8_t*>(dst);
    for (int32_t i = 0; i < count; ++i) {
        out[4 * i] = b0;
        out[4 * i + 1] = b1;
        out[4 * i + 2] = b2;
        out[4 * i + 3] = b3;
    }
}

// Each byte is read before its own position is written, so src and dst may be the same pointer;
// InvertBytesInPlace relies on this.
void CopyInvertBytes(const uint8_t* src, uint8_t* dst, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        dst[i] = uint8_t(~src[i]);
}

void CopyInvertRect8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride)
{
    if (rows < 1 || cols < 1)
        return;
    if (Collapses(rows, cols, cols, srcStride, dstStride)) {
        CopyInvertBytes(src, dst, rows * cols);
        return;
    }
    for (int32_t r = 0; r < rows; ++r)
        CopyInvertBytes(RowAt(src, r, srcStride), RowAt(dst, r, dstStride), cols);
}

void FillRectStep8(uint8_t* dst, int32_t rows, int32_t cols, int32_t stride, int32_t step, uint8_t value)
{
    // A step of 1 is a solid rectangle. It goes through the table, so whatever routine is
    // installed in that slot does the work, including the check for empty sizes.
    if (step == 1) {
        Routine(kFillRect8Slot)(dst, rows, cols, stride, value);
        return;
    }
    if (rows < 1 || cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* row = RowAt(dst, r, stride);
        // The offset is computed in 64 bits because c * step can exceed 32 bits. A negative step
        // walks left from the row start.
        for (int32_t c = 0; c < cols; ++c)
            row[int64_t(c) * step] = value;
    }
}

// Shared by the 8-, 16- and 32-bit strided copies; strides here are in samples.
template <class T>
void CopyStepRows(const T* src, T* dst, int32_t rows, int32_t cols, int64_t srcStride, int64_t dstStride,
                  int32_t srcStep, int32_t dstStep)
{
    for (int32_t r = 0; r < rows; ++r) {
        const T* s = src + r * srcStride;
        T* d = dst + r * dstStride;
        // Source step 0 spreads one sample over the row. It is read before the first write, so a
        // destination that covers it cannot change the value halfway through.
        if (srcStep == 0) {
            const T first = s[0];
            for (int32_t c = 0; c < cols; ++c)
                d[int64_t(c) * dstStep] = first;
            continue;
        }
        for (int32_t c = 0; c < cols; ++c)
            d[int64_t(c) * dstStep] = s[int64_t(c) * srcStep];
    }
}

void CopyRectStep8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                   int32_t srcStep, int32_t dstStep)
{
    if (rows < 1 || cols < 1)
        return;
    // Only when both steps are 1 are the samples adjacent on both sides, which is what the plain
    // rectangle copy needs.
    if (srcStep == 1 && dstStep == 1) {
        Routine(kCopyRect8Slot)(src, dst, rows, cols, srcStride, dstStride);
        return;
    }
    CopyStepRows(src, dst, rows, cols, srcStride, dstStride, srcStep, dstStep);
}

void CopyRectStep16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                    int32_t dstStride, int32_t srcStep, int32_t dstStep)
{
    if (rows < 1 || cols < 1)
        return;
    // The byte copy wants widths and strides in bytes, while this routine receives samples: 10
    // columns at a stride of 12 become 20 bytes at a stride of 24.
    if (srcStep == 1 && dstStep == 1) {
        Routine(kCopyRect8Slot)(reinterpret_cast<const uint8_t*>(src), reinterpret_cast<uint8_t*>(dst), rows,
                                Scaled(cols, 2), Scaled(srcStride, 2), Scaled(dstStride, 2));
        return;
    }
    CopyStepRows(src, dst, rows, cols, srcStride, dstStride, srcStep, dstStep);
}

void CopyRectStep32f(const float* src, float* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                     int32_t srcStep, int32_t dstStep)
{
    if (rows < 1 || cols < 1)
        return;
    // Adjacent floats are moved as raw bytes, four per sample, so every bit pattern arrives
    // unchanged, NaNs included.
    if (srcStep == 1 && dstStep == 1) {
        Routine(kCopyRect8Slot)(reinterpret_cast<const uint8_t*>(src), reinterpret_cast<uint8_t*>(dst), rows,
                                Scaled(cols, 4), Scaled(srcStride, 4), Scaled(dstStride, 4));
        return;
    }
    CopyStepRows(src, dst, rows, cols, srcStride, dstStride, srcStep, dstStep);
}

// The index is a byte, so the table must hold 256 entries and no range check is needed. Mapping in
// place works, since each byte is read before it is replaced.
void MapBytes(const uint8_t* src, uint8_t* dst, int32_t count, const uint8_t* table)
{
    for (int32_t i = 0; i < count; ++i)
        dst[i] = table[src[i]];
}

void MapRect8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
              const uint8_t* table)
{
    if (rows < 1 || cols < 1)
        return;
    if (Collapses(rows, cols, cols, srcStride, dstStride)) {
        MapBytes(src, dst, rows * cols, table);
        return;
    }
    for (int32_t r = 0; r < rows; ++r)
        MapBytes(RowAt(src, r, srcStride), RowAt(dst, r, dstStride), cols, table);
}

// Runs fn over every sample of a 16- or 32-bit rectangle, strides in bytes
// rounded down to whole samples, one long row when the rows are contiguous.
template <class S, class D, class Fn>
void ForEachSample(const S* src, D* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride, Fn fn)
{
    if (rows < 1 || cols < 1)
        return;
    int64_t s = SampleStride<S>(srcStride);
    int64_t d = SampleStride<D>(dstStride);
    // Both sides are compared in samples, so S and D may differ in size. After joining, only row 0
    // runs and the strides no longer matter; the size test keeps cols *= rows within 32 bits.
    if (s == cols && d == cols && int64_t(rows) * cols <= INT32_MAX) {
        cols *= rows;
        rows = 1;
    }
    for (int32_t r = 0; r < rows; ++r) {
        const S* in = src + r * s;
        D* out = dst + r * d;
        for (int32_t c = 0; c < cols; ++c)
            out[c] = fn(in[c]);
    }
}

// Interpolates between table entries 8 input steps apart. With t[1] = 100 and t[2] = 108, v = 13
// gives i = 1 and f = 5, so 100 + ((8 * 5 + 4) >> 3) = 105. Input must not exceed 32768, where the
// index reaches 4096, the last of the 4097 entries.
uint16_t Curve16(uint16_t v, const uint16_t* t)
{
    uint32_t i = v >> 3, f = v & 7;
    // Besides saving work, this keeps v = 32768 from reading t[4097], one past the end of the
    // table.
    if (f == 0)
        return t[i];
    // Signed, because a falling curve gives a negative difference. Adding 4 before the shift by 3
    // rounds to the nearest value.
    int32_t diff = int32_t(t[i + 1]) - int32_t(t[i]);
    return uint16_t(t[i] + ((diff * int32_t(f) + 4) >> 3));
}

void ApplyCurve16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                  const uint16_t* table)
{
    ForEachSample(src, dst, rows, cols, srcStride, dstStride, [table](uint16_t v) { return Curve16(v, table); });
}

void ApplyCurve16Full(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t srcStride,
                      int32_t dstStride, const uint16_t* table)
{
    ForEachSample(src, dst, rows, cols, srcStride, dstStride, [table](uint16_t v) {
        // Entries are 257 input steps apart, so 65535 gives i = 255 and f = 0. Entry 256 is still
        // read then, with weight 0, which is why the table needs 257 entries.
        int32_t i = v / 257, f = v - 257 * i;
        int32_t diff = int32_t(table[i + 1]) - int32_t(table[i]);
        return uint16_t(table[i] + (f * diff + 127) / 255);
    });
}

float Curve32f(float v, const uint16_t* t)
{
    // NaN passes both clamps; it takes the value of 0 so that it never becomes
    // an index.
    if (!(v >= 0.0f))
        v = 0.0f;
    // Keeps x at 4096 or below, so the index stays inside the 4097 entries.
    if (v > 1.0f)
        v = 1.0f;
    float x = v * 4096.0f;
    int32_t i = int32_t(x);
    // The factor is 1 / 32768, so table values 0..32768 become 0.0..1.0.
    float a = float(t[i]) * 3.0517578125e-5f;
    // At v = 1.0 the last entry is the answer, and there is no following entry to blend with.
    if (i >= 4096)
        return a;
    float b = float(t[i + 1]) * 3.0517578125e-5f;
    // The fraction of x weights the two neighbours. With t[2048] = 8192 and t[2049] = 16384, x =
    // 2048.5 gives 0.25 + 0.25 * 0.5 = 0.375.
    return a + (b - a) * (x - float(i));
}

void ApplyCurve32f(const float* src, float* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                   const uint16_t* table)
{
    ForEachSample(src, dst, rows, cols, srcStride, dstStride, [table](float v) { return Curve32f(v, table); });
}

void InvertRect16(const uint16_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride)
{
    // White is 32768 here, not 65535: 0 and 32768 trade places and 16384 stays put. A sample above
    // 32768 wraps around in the 16-bit result.
    ForEachSample(src, dst, rows, cols, srcStride, dstStride, [](uint16_t v) { return uint16_t(32768 - v); });
}

void InvertRect32f(const float* src, float* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride)
{
    // Nothing is clamped, so 1.25 becomes -0.25 and a NaN stays NaN.
    ForEachSample(src, dst, rows, cols, srcStride, dstStride, [](float v) { return 1.0f - v; });
}

// The 16- and 32-bit fills of a run and of a rectangle; strides are in bytes.
template <class T>
void FillSamples(T* dst, int32_t count, T value)
{
    for (int32_t i = 0; i < count; ++i)
        dst[i] = value;
}

template <class T>
void FillSampleRect(T* dst, int32_t rows, int32_t cols, int32_t stride, T value)
{
    if (rows < 1 || cols < 1)
        return;
    // The stride arrives in bytes but the pointer moves in samples, hence the conversion. Samples
    // between the rows are not touched.
    int64_t s = SampleStride<T>(stride);
    for (int32_t r = 0; r < rows; ++r)
        FillSamples(dst + r * s, cols, value);
}

// Every step-th sample of each row; the callers send step 1 to the plain fill first.
template <class T>
void FillSampleSteps(T* dst, int32_t rows, int32_t cols, int32_t stride, int32_t step, T value)
{
    if (rows < 1 || cols < 1)
        return;
    // Only the stride is converted; step already counts samples.
    int64_t s = SampleStride<T>(stride);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            dst[r * s + int64_t(c) * step] = value;
}

void FillRectStep16(uint16_t* dst, int32_t rows, int32_t cols, int32_t stride, int32_t step, uint16_t value)
{
    // The stride is passed on as it came, since the rectangle fill also takes bytes.
    if (step == 1) {
        Routine(kFillRect16Slot)(dst, rows, cols, stride, value);
        return;
    }
    FillSampleSteps(dst, rows, cols, stride, step, value);
}

// count is in pairs, so 2 * count words are written.
void Fill64(uint32_t* dst, int32_t count, const uint32_t* pattern)
{
    for (int32_t i = 0; i < count; ++i) {
        dst[2 * i] = pattern[0];
        dst[2 * i + 1] = pattern[1];
    }
}

// Bits can only be set, never cleared: 0x00123456 with value 0xFF000000 becomes 0xFF123456.
void OrFill32(uint32_t* dst, int32_t count, uint32_t value)
{
    for (int32_t i = 0; i < count; ++i)
        dst[i] |= value;
}

void MapColorOf4(uint8_t* base, int32_t rows, int32_t cols, const uint8_t* table, int32_t stride)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* p = RowAt(base, r, stride);
        // cols counts 4-byte pixels. Byte 3 of each pixel is neither read nor written, so it keeps
        // its value.
        for (int32_t c = 0; c < cols; ++c, p += 4) {
            p[0] = table[p[0]];
            p[1] = table[p[1]];
            p[2] = table[p[2]];
        }
    }
}

void FillRectStep32f(float* dst, int32_t rows, int32_t cols, int32_t stride, int32_t step, float value)
{
    if (step == 1) {
        // The word fill must receive the float's bit pattern, not its converted value: 1.0f has to
        // travel as 0x3F800000, where a plain conversion would pass 1. memcpy does this without
        // breaking the aliasing rules.
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        Routine(kFillRect32Slot)(reinterpret_cast<uint32_t*>(dst), rows, cols, stride, bits);
        return;
    }
    FillSampleSteps(dst, rows, cols, stride, step, value);
}

}  // namespace

// Installs this set's routines in the table. Several of them call others through it, such as the
// rectangle copy using the byte copy and the stepped fills using the plain ones, so those slots
// must be filled before such a routine runs. Some functions serve two slots, for example MapRect8
// and the 32-bit fills.
void FillMemoCopiesAndFillsSlots()
{
    FillSlots(kMemo, {
                         {kCopyBytesSlot, &CopyBytes},
                         {kCopyRect8Slot, &CopyRect8},
                         {kFillBytesSlot, &FillBytes},
                         {kFillRect8Slot, &FillRect8},
                         {kFillPixels32Slot, &FillPixels32},
                         {kCopyInvertBytesSlot, &CopyInvertBytes},
                         {kCopyInvertRect8Slot, &CopyInvertRect8},
                         {kFillRectStep8Slot, &FillRectStep8},
                         {kCopyRectStep8Slot, &CopyRectStep8},
                         {kMapBytesSlot, &MapBytes},
                         {kMapRect8Slot, &MapRect8},
                         {kApplyCurve16FullSlot, &ApplyCurve16Full},
                         {kMapRect8BSlot, &MapRect8},
                         {kApplyCurve16Slot, &ApplyCurve16},
                         {kInvertRect16Slot, &InvertRect16},
                         {kFill16Slot, &FillSamples<uint16_t>},
                         {kFillRect16Slot, &FillSampleRect<uint16_t>},
                         {kCopyRectStep16Slot, &CopyRectStep16},
                         {kFillRectStep16Slot, &FillRectStep16},
                         {kFill64Slot, &Fill64},
                         {kOrFill32Slot, &OrFill32},
                         {kMapColorOf4Slot, &MapColorOf4},
                         {kFillRect32Slot, &FillSampleRect<uint32_t>},
                         {kCopyRectStep32fSlot, &CopyRectStep32f},
                         {kFillRectStep32fSlot, &FillRectStep32f},
                         {kFill32Slot, &FillSamples<uint32_t>},
                         {kInvertRect32fSlot, &InvertRect32f},
                         {kFill32BSlot, &FillSamples<uint32_t>},
                         {kFillRect32BSlot, &FillSampleRect<uint32_t>},
                         {kApplyCurve32fSlot, &ApplyCurve32f},
                     });
}

void InvertBytesInPlace(uint8_t* data, uint64_t count)
{
    auto invert = Routine(kCopyInvertBytesSlot);
    while (count > 0) {
        // The piece size fits the routine's 32-bit count. A run of 3000000000 bytes goes through
        // as two pieces of 1073741824 and one of 852516352.
        const int32_t n = int32_t(std::min<uint64_t>(count, 0x40000000));
        invert(data, data, n);
        data += n;
        count -= uint64_t(n);
    }
}

void CallMemoProc110(float* dst, int32_t rows, int32_t cols, int32_t stride, int32_t step, float value)
{
    // The slot is looked up on each call. With FillRectStep32f installed, a step of 1 is forwarded
    // once more, to the 32-bit rectangle fill.
    Routine(kFillRectStep32fSlot)(dst, rows, cols, stride, step, value);
}

}  // namespace pixelprocs::memo
