// The memo set's one-bit planes: copies, clears, inversions, mirrors, tiling,
// searches and conversions between bits and samples.

#include "pixelprocs/Memo.h"

#include "pixelprocs/MemoShared.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <algorithm>

namespace pixelprocs::memo {

namespace {

// Bits are numbered from the high end of each byte: bit 0 is mask 0x80 of byte 0, and index 10 is
// mask 0x20 of byte 1. All the bit routines share this order, so changing it here means changing
// PutBit, InvertBitRun, FirstSet and the word masks in ExpandBitsSet8 too.
bool GetBit(const uint8_t* row, int64_t i)
{
    return (row[i >> 3] & (0x80u >> (i & 7))) != 0;
}

// Rewrites the whole byte with one bit changed, so the neighbouring bits keep their values. Two
// threads writing different bits of the same byte would therefore still conflict.
void PutBit(uint8_t* row, int64_t i, bool on)
{
    const uint8_t mask = uint8_t(0x80u >> (i & 7));
    if (on)
        row[i >> 3] |= mask;
    else
        row[i >> 3] &= uint8_t(~mask);
}

void CopyBitRun(const uint8_t* src, uint8_t* dst, int64_t srcBit, int64_t dstBit, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        PutBit(dst, dstBit + i, GetBit(src, srcBit + i));
}

void InvertBitRun(uint8_t* row, int64_t firstBit, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        row[(firstBit + i) >> 3] ^= uint8_t(0x80u >> ((firstBit + i) & 7));
}

// Copies a rectangle of bits. When source and destination sit at the same position within a byte,
// each row splits into lead bits, whole bytes and tail bits, and the middle goes to the
// byte-rectangle routine.
void CopyBits(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t width, int32_t srcBit, int32_t dstBit,
              int32_t srcStride, int32_t dstStride)
{
    if (rows < 1 || width < 1)
        return;
    // Different positions within the byte mean no source byte lines up with a destination byte, so
    // every bit is moved singly.
    if (((srcBit ^ dstBit) & 7) != 0) {
        for (int32_t r = 0; r < rows; ++r)
            CopyBitRun(RowAt(src, r, srcStride), RowAt(dst, r, dstStride), srcBit, dstBit, width);
        return;
    }
    // Bits up to the next byte boundary, capped by the width. With srcBit 3, dstBit 11 and width
    // 30, lead is 5, bytes is 3 and tail is 1; the byte copy starts at source byte 1 and
    // destination byte 2, and the tail is bit 29 of the run.
    const int32_t lead = std::min((-srcBit) & 7, width);
    const int32_t bytes = (width - lead) / 8;
    const int32_t tail = (width - lead) & 7;
    for (int32_t r = 0; r < rows; ++r)
        CopyBitRun(RowAt(src, r, srcStride), RowAt(dst, r, dstStride), srcBit, dstBit, lead);
    // The rounded-up byte offsets match the end of the lead only when the lead was not cut short
    // by the width. A cut lead leaves bytes at 0, so this test also keeps those offsets from being
    // used.
    if (bytes > 0)
        Routine(kCopyRect8Slot)(src + (srcBit + 7) / 8, dst + (dstBit + 7) / 8, rows, bytes, srcStride, dstStride);
    const int32_t at = width - tail;
    for (int32_t r = 0; r < rows; ++r)
        CopyBitRun(RowAt(src, r, srcStride), RowAt(dst, r, dstStride), int64_t(srcBit) + at, int64_t(dstBit) + at,
                   tail);
}

void ClearBits(uint8_t* base, int32_t rows, int32_t width, int32_t firstBit, int32_t stride)
{
    for (int32_t r = 0; r < rows && width > 0; ++r) {
        uint8_t* row = RowAt(base, r, stride);
        for (int32_t i = 0; i < width; ++i)
            PutBit(row, int64_t(firstBit) + i, false);
    }
}

// Uses the same lead, bytes and tail split as CopyBits, in place. The three ranges must not
// overlap, because a bit inverted twice returns to its old value. With firstBit 6 and width 20
// they cover 2 bits, 2 bytes and 2 bits.
void InvertBits(uint8_t* base, int32_t rows, int32_t width, int32_t firstBit, int32_t stride)
{
    if (rows < 1 || width < 1)
        return;
    const int32_t lead = std::min((-firstBit) & 7, width);
    const int32_t bytes = (width - lead) / 8;
    const int32_t tail = (width - lead) & 7;
    for (int32_t r = 0; r < rows; ++r)
        InvertBitRun(RowAt(base, r, stride), firstBit, lead);
    if (bytes > 0) {
        uint8_t* whole = base + (firstBit + 7) / 8;
        Routine(kCopyInvertRect8Slot)(whole, whole, rows, bytes, stride, stride);
    }
    for (int32_t r = 0; r < rows; ++r)
        InvertBitRun(RowAt(base, r, stride), int64_t(firstBit) + width - tail, tail);
}

// rows and count describe the destination: its row r is built from source column srcBit + r,
// taking one bit from each of count source rows. The planes must not overlap, since bits still to
// be read would already be overwritten.
void TransposeBits(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t count, int32_t srcBit, int32_t dstBit,
                   int32_t srcStride, int32_t dstStride)
{
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* out = RowAt(dst, r, dstStride);
        for (int32_t k = 0; k < count; ++k)
            PutBit(out, int64_t(dstBit) + k, GetBit(RowAt(src, k, srcStride), int64_t(srcBit) + r));
    }
}

// The source advances in bytes but the destination in units of T, hence the converted stride. map
// alone decides which sample a set or clear bit becomes.
template <class T, class Map>
void ExpandRows(const uint8_t* src, T* dst, int32_t rows, int32_t cols, int32_t firstBit, int64_t srcStride,
                int32_t dstStride, Map map)
{
    const int64_t outStride = SampleStride<T>(dstStride);
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* in = src + r * srcStride;
        T* out = dst + r * outStride;
        for (int32_t c = 0; c < cols; ++c)
            out[c] = map(GetBit(in, int64_t(firstBit) + c));
    }
}

// A set bit becomes 0 and a clear bit 255, the opposite of ExpandBitsSet8.
void ExpandBits8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t firstBit, int32_t srcStride,
                 int32_t dstStride)
{
    ExpandRows(src, dst, rows, cols, firstBit, srcStride, dstStride, [](bool b) { return uint8_t(b ? 0 : 255); });
}

// Clear bits become 32768, not 65535; ThresholdToBits16 cuts at half of that, so expanding and
// thresholding gives back the same bits.
void ExpandBits16(const uint8_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t firstBit, int32_t srcStride,
                  int32_t dstStride)
{
    ExpandRows(src, dst, rows, cols, firstBit, srcStride, dstStride, [](bool b) { return uint16_t(b ? 0 : 32768); });
}

void ExpandBits32f(const uint8_t* src, float* dst, int32_t rows, int32_t cols, int32_t firstBit, int32_t srcStride,
                   int32_t dstStride)
{
    ExpandRows(src, dst, rows, cols, firstBit, srcStride, dstStride, [](bool b) { return b ? 0.0f : 1.0f; });
}

// Reads each row as big-endian 16-bit words so that runs of equal bits are written sixteen at a time.
void ExpandBitsSet8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t firstBit, int32_t srcStride,
                    int32_t dstStride)
{
    // Drops the lowest stride bit so every row starts a whole number of words from src; a stride
    // of 7 steps by 6.
    const int64_t inStride = int64_t(srcStride) & ~int64_t(1);
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* in = src + r * inStride;
        uint8_t* out = RowAt(dst, r, dstStride);
        int64_t bit = firstBit;
        int32_t c = 0;
        while (c < cols) {
            // Both bytes of the word are read even if only one holds wanted bits, so the source
            // must be readable to the end of its last word.
            const uint8_t* word = in + 2 * (bit / 16);
            const uint16_t w = uint16_t((word[0] << 8) | word[1]);
            // The shortcut needs an aligned position, a full word still to write and uniform bits.
            // With firstBit 8 and 40 columns, eight samples are written singly, then two words can
            // take this path.
            if ((bit & 15) == 0 && cols - c >= 16 && (w == 0 || w == 0xFFFF)) {
                std::fill(out + c, out + c + 16, uint8_t(w ? 255 : 0));
                c += 16;
                bit += 16;
                continue;
            }
            out[c++] = (w & (0x8000u >> (bit & 15))) ? 255 : 0;
            ++bit;
        }
    }
}

// Dark samples set the bit: 127 gives 1 and 128 gives 0, which makes this the inverse of
// ExpandBits8 for samples of 0 and 255.
void ThresholdToBits8(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t firstBit, int32_t srcStride,
                      int32_t dstStride)
{
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* in = RowAt(src, r, srcStride);
        uint8_t* out = RowAt(dst, r, dstStride);
        for (int32_t c = 0; c < cols; ++c)
            PutBit(out, int64_t(firstBit) + c, in[c] < 128);
    }
}

void ThresholdToBits16(const uint16_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t firstBit,
                       int32_t srcStride, int32_t dstStride)
{
    const int64_t inStride = SampleStride<uint16_t>(srcStride);
    for (int32_t r = 0; r < rows; ++r) {
        const uint16_t* in = src + r * inStride;
        uint8_t* out = RowAt(dst, r, dstStride);
        for (int32_t c = 0; c < cols; ++c)
            PutBit(out, int64_t(firstBit) + c, in[c] < 16384);
    }
}

// Swaps pairs from both ends inwards, reading both bits before writing either. With firstBit 2 and
// 5 columns, bits 2 and 6 swap, then 3 and 5, and bit 4 stays.
void MirrorBits(uint8_t* base, int32_t rows, int32_t cols, int32_t firstBit, int32_t stride)
{
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* row = RowAt(base, r, stride);
        for (int32_t i = 0; i < cols / 2; ++i) {
            const int64_t a = int64_t(firstBit) + i, b = int64_t(firstBit) + cols - 1 - i;
            const bool va = GetBit(row, a), vb = GetBit(row, b);
            PutBit(row, a, vb);
            PutBit(row, b, va);
        }
    }
}

// Swaps rows from the outside in, so the middle row of an odd count stays put. Bits outside the
// given columns are untouched.
void FlipBitsVertical(uint8_t* base, int32_t rows, int32_t cols, int32_t firstBit, int32_t stride)
{
    for (int32_t r = 0; r < rows / 2; ++r) {
        uint8_t* top = RowAt(base, r, stride);
        uint8_t* bottom = RowAt(base, rows - 1 - r, stride);
        for (int32_t i = 0; i < cols; ++i) {
            const int64_t at = int64_t(firstBit) + i;
            const bool vt = GetBit(top, at), vb = GetBit(bottom, at);
            PutBit(top, at, vb);
            PutBit(bottom, at, vt);
        }
    }
}

bool TestAndClearBit(uint8_t* base, int16_t bitIndex)
{
    const bool was = GetBit(base, bitIndex);
    PutBit(base, bitIndex, false);
    return was;
}

// Returns the position counted from the high bit, or 8 for a zero byte.
int FirstSet(uint8_t b)
{
    for (int k = 0; k < 8; ++k)
        if (b & (0x80u >> k))
            return k;
    return 8;
}

// Searches for the first set bit of the bytes as seen through flip (0 or 255).
int16_t FindBit(const uint8_t* base, int16_t start, int16_t count, uint8_t flip)
{
    // The result is relative to start, not to base, and is -1 when nothing is found within count
    // bits.
    const uint8_t* p = base + start / 8;
    const int s = start & 7;
    int32_t consumed = 0;
    if (s != 0) {
        // The flip must come before the shift: the shift discards bits ahead of start and brings
        // in zeros, which a later flip would turn into false hits.
        const uint8_t b = uint8_t(uint8_t(*p ^ flip) << s);
        if (b != 0) {
            const int k = FirstSet(b);
            return k < count ? int16_t(k) : int16_t(-1);
        }
        consumed = 8 - s;
        ++p;
    }
    // The count is tested first, so no byte beyond the searched range is read.
    while (consumed < count && uint8_t(*p ^ flip) == 0) {
        consumed += 8;
        ++p;
    }
    if (consumed >= count)
        return -1;
    // With start 5, the first byte supplies 3 bits; if the next byte is 0x10, the result is 3 + 3
    // = 6, meaning bit 11 of base. The last byte may also hold a hit past the range, so the result
    // is checked against count again.
    const int32_t at = consumed + FirstSet(uint8_t(*p ^ flip));
    return at < count ? int16_t(at) : int16_t(-1);
}

int16_t FindSetBit(const uint8_t* base, int16_t start, int16_t count)
{
    return FindBit(base, start, count, 0);
}

int16_t FindClearBit(const uint8_t* base, int16_t start, int16_t count)
{
    return FindBit(base, start, count, 0xFF);
}

// Expects the tile already in the top left corner and repeats it by doubling the filled part.
void TileBits(uint8_t* base, int32_t firstBit, int32_t rows, int32_t cols, int32_t tileRows, int32_t tileCols,
              int32_t stride)
{
    if (rows < 1 || cols < 1 || tileRows < 1 || tileCols < 1)
        return;
    const auto copyBits = Routine(kCopyBitsSlot);
    // Widens the tile's own rows first. From 3 columns to 10 the filled width goes 3, 6, 10; w
    // never exceeds filled, so source and destination bits do not overlap.
    for (int32_t filled = tileCols; filled < cols;) {
        const int32_t w = std::min(filled, cols - filled);
        copyBits(base, base, tileRows, w, firstBit, firstBit + filled, stride, stride);
        filled += w;
    }
    // Copies full-width rows downwards, which works only once the loop above has completed them.
    for (int32_t done = tileRows; done < rows;) {
        const int32_t h = std::min(done, rows - done);
        copyBits(base, RowAt(base, done, stride), h, cols, firstBit, firstBit, stride, stride);
        done += h;
    }
}

// Equals the sum of the samples ExpandBits8 would produce. The 32-bit result wraps beyond
// 16,843,009 clear bits.
uint32_t SumClearBits(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride, int32_t firstBit)
{
    uint32_t clear = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* row = RowAt(base, r, stride);
        for (int32_t c = 0; c < cols; ++c)
            clear += GetBit(row, int64_t(firstBit) + c) ? 0 : 1;
    }
    return 255u * clear;
}

}  // namespace

// Publishes the routines above, which have internal linkage, through the memo set's slots.
// TileBits fetches CopyBits back through its slot, while CopyBits and InvertBits also need
// kCopyRect8Slot and kCopyInvertRect8Slot, which this list does not fill.
void FillMemoBitsSlots()
{
    FillSlots(kMemo, {
                         {kCopyBitsSlot, &CopyBits},
                         {kClearBitsSlot, &ClearBits},
                         {kInvertBitsSlot, &InvertBits},
                         {kTransposeBitsSlot, &TransposeBits},
                         {kExpandBits8Slot, &ExpandBits8},
                         {kThresholdToBits8Slot, &ThresholdToBits8},
                         {kMirrorBitsSlot, &MirrorBits},
                         {kFlipBitsVerticalSlot, &FlipBitsVertical},
                         {kTestAndClearBitSlot, &TestAndClearBit},
                         {kFindSetBitSlot, &FindSetBit},
                         {kFindClearBitSlot, &FindClearBit},
                         {kTileBitsSlot, &TileBits},
                         {kSumClearBitsSlot, &SumClearBits},
                         {kThresholdToBits16Slot, &ThresholdToBits16},
                         {kExpandBits16Slot, &ExpandBits16},
                         {kExpandBits32fSlot, &ExpandBits32f},
                         {kExpandBitsSet8Slot, &ExpandBitsSet8},
                     });
}

}  // namespace pixelprocs::memo
