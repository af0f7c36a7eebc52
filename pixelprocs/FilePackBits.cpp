// The file set's PackBits codec over rows of bytes and runs of 2-byte units,
// its size routines and the size-request limit. Encoded bytes come from files:
// every packet is checked against the source end and the room left in the
// destination before anything of it is read or written.

#include "pixelprocs/File.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <algorithm>
#include <cstring>

namespace pixelprocs::file {

namespace {

// A negative request means "as much as allowed". Otherwise the result is capped by the bound and
// then raised to at least 1024. With total 1000000 the bound is 3906 + 32768 = 36674, so 50000
// yields 36674 and 100 yields 1024.
int32_t LimitSizeRequest(int32_t requested, int32_t total)
{
    const int32_t bound = total / 256 + 32768;
    if (requested < 0)
        return bound;
    return std::max(std::min(requested, bound), 1024);
}

// ---- 8-bit encoder

constexpr int32_t kChunk = 128;

// Length of the run of samples equal to chunk[at], up to the chunk's end.
int32_t RunLength(const uint8_t* chunk, int32_t at, int32_t length)
{
    int32_t end = at + 1;
    while (end < length && chunk[end] == chunk[at])
        ++end;
    return end - at;
}

// Length of a literal starting at `at`: it stops where three equal samples
// begin or at the chunk's end; a pair inside it stays in it.
int32_t LiteralLength(const uint8_t* chunk, int32_t at, int32_t length)
{
    int32_t end = at + 1;
    // The test on end + 2 keeps the triple check inside the chunk, so a pair at the very end joins
    // the literal. 1 2 2 gives one literal of 3, while 1 2 2 2 stops after the 1.
    while (end < length && !(end + 2 < length && chunk[end] == chunk[end + 1] && chunk[end] == chunk[end + 2]))
        ++end;
    return end - at;
}

// Walks the packets of one row; emit(header, data, dataLength) gets each one.
template <class Emit>
void EncodeRow(const uint8_t* row, int32_t cols, Emit emit)
{
    for (int32_t c0 = 0; c0 < cols; c0 += kChunk) {
        const uint8_t* chunk = row + c0;
        const int32_t length = std::min(kChunk, cols - c0);
        int32_t at = 0;
        while (at < length) {
            // A pair is enough to start a run here, because at a packet start it costs two bytes
            // against three for a literal. Inside a literal, breaking off for a pair would gain
            // nothing.
            if (at + 1 < length && chunk[at + 1] == chunk[at]) {
                const int32_t n = RunLength(chunk, at, length);
                emit(uint8_t(1 - n), chunk + at, 1);
                at += n;
            } else {
                const int32_t n = LiteralLength(chunk, at, length);
                emit(uint8_t(n - 1), chunk + at, n);
                at += n;
            }
        }
    }
}

// Uses the same packet walk as PackBitsEncodeRows8, so the sizes match what that writes byte for
// byte. Sizes are added to counts, which the caller must therefore have initialised; several calls
// accumulate.
void PackBitsRowSizes8(const uint8_t* src, uint32_t* counts, int32_t rows, int32_t cols, int32_t srcStride)
{
    for (int32_t r = 0; r < rows; ++r) {
        uint32_t size = 0;
        EncodeRow(RowAt(src, r, srcStride), cols, [&](uint8_t, const uint8_t*, int32_t n) { size += 1 + n; });
        counts[r] += size;
    }
}

// out[r] is a cursor: it is moved past the bytes written, so a further call appends to the same
// row. The room behind it must cover what PackBitsRowSizes8 counts, as nothing is checked here.
void PackBitsEncodeRows8(const uint8_t* src, uint8_t** out, int32_t rows, int32_t cols, int32_t srcStride)
{
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* p = out[r];
        EncodeRow(RowAt(src, r, srcStride), cols, [&](uint8_t header, const uint8_t* data, int32_t n) {
            *p++ = header;
            std::memcpy(p, data, size_t(n));
            p += n;
        });
        out[r] = p;
    }
}

// ---- 8-bit decoders

// Bytes readable from p up to and including the last source byte.
int64_t Available(const uint8_t* p, const uint8_t* srcEnd)
{
    return int64_t(reinterpret_cast<uintptr_t>(srcEnd) - reinterpret_cast<uintptr_t>(p)) + 1;
}

// A packet that would pass the end of the row fails instead of being clipped. On failure the
// packets before it stay written. Source bytes left after the row is full are not looked at.
bool DecodeOneRow(const uint8_t* p, uint8_t* out, int32_t cols, const uint8_t* srcEnd)
{
    int32_t filled = 0;
    while (filled < cols) {
        if (Available(p, srcEnd) < 1)
            return false;
        const int8_t header = int8_t(*p++);
        // The no-op header of this decoder.
        if (header == -128)
            continue;
        if (header >= 0) {
            const int32_t n = header + 1;
            if (Available(p, srcEnd) < n || n > cols - filled)
                return false;
            std::memcpy(out + filled, p, size_t(n));
            p += n;
            filled += n;
        } else {
            // Headers -1 to -127 stand for runs of 2 to 128: FE is -2, so the next byte is
            // repeated 3 times.
            const int32_t n = 1 - header;
            if (Available(p, srcEnd) < 1 || n > cols - filled)
                return false;
            std::memset(out + filled, *p++, size_t(n));
            filled += n;
        }
    }
    return true;
}

// Each row starts from its own source pointer, while srcEnd is common to all. Decoding stops at
// the first row that fails, leaving the rows above it complete.
bool PackBitsDecodeRows8(const uint8_t* const* rowSources, uint8_t* dst, int32_t rows, int32_t cols, int32_t dstStride,
                         const uint8_t* srcEnd)
{
    for (int32_t r = 0; r < rows; ++r) {
        if (!DecodeOneRow(rowSources[r], RowAt(dst, r, dstStride), cols, srcEnd))
            return false;
    }
    return true;
}

// Works with remaining lengths instead of an end pointer, and returns true as soon as the
// destination is full, even with source bytes left over.
bool PackBitsDecodeRow8(const uint8_t* src, uint8_t* dst, int32_t srcLength, int32_t dstLength)
{
    while (dstLength > 0) {
        if (srcLength < 1)
            return false;
        const int8_t header = int8_t(*src++);
        --srcLength;
        if (header >= 0) {
            const int32_t n = header + 1;
            if (srcLength < n || dstLength < n)
                return false;
            std::memcpy(dst, src, size_t(n));
            src += n;
            srcLength -= n;
            dst += n;
            dstLength -= n;
        } else {
            // Here -128 is a run of 129, not a no-op as in DecodeOneRow. The two decoders read the
            // same bytes differently and cannot replace each other.
            const int32_t n = header == -128 ? 129 : 1 - header;
            if (srcLength < 1 || dstLength < n)
                return false;
            std::memset(dst, *src++, size_t(n));
            --srcLength;
            dst += n;
            dstLength -= n;
        }
    }
    return true;
}

// ---- 2-byte units

bool SameUnit(const uint8_t* a, const uint8_t* b)
{
    return a[0] == b[0] && a[1] == b[1];
}

// Units before the first triple of equal units, scanning at most 128 positions
// and never the last unit; all remaining units when none is near and they fit
// in one literal.
int32_t LiteralUnits(const uint8_t* p, int32_t remaining)
{
    int32_t i = 0;
    for (; i < kChunk && i < remaining - 1; ++i) {
        if (i + 2 < remaining && SameUnit(p + 2 * i, p + 2 * (i + 1)) && SameUnit(p + 2 * i, p + 2 * (i + 2)))
            return i;
    }
    if (i >= remaining - 1 && remaining <= kChunk)
        return remaining;
    return i;
}

// Both pointers are cursors, stored back past what was read and written; with no units they stay
// as they were. Units A B B B give header 0 with A, then FE with B. The two bytes of a unit keep
// their order.
void PackBitsEncode16(const uint8_t** src, uint8_t** out, int16_t units)
{
    if (units < 1)
        return;
    const uint8_t* p = *src;
    uint8_t* o = *out;
    int32_t remaining = units;
    while (remaining > 0) {
        const int32_t k = LiteralUnits(p, remaining);
        if (k > 0) {
            *o++ = uint8_t(k - 1);
            std::memcpy(o, p, size_t(2 * k));
            o += 2 * k;
            p += 2 * k;
            remaining -= k;
            continue;
        }
        int32_t run = 1;
        // Reached only when LiteralUnits found a triple, so the run is at least 3. The cap of 128
        // keeps the header at -127 or above.
        while (run < kChunk && run < remaining && SameUnit(p, p + 2 * run))
            ++run;
        *o++ = uint8_t(1 - run);
        *o++ = p[0];
        *o++ = p[1];
        p += 2 * run;
        remaining -= run;
    }
    *src = p;
    *out = o;
}

// Unlike the byte decoders, this one clips a packet to the units still wanted. On failure both
// cursors are stored as well, with the source at the header of the packet that could not be read.
bool PackBitsDecode16(const uint8_t** src, uint8_t** dst, int16_t units, const uint8_t* srcEnd)
{
    if (units < 1)
        return true;
    const uint8_t* p = *src;
    uint8_t* d = *dst;
    int32_t remaining = units;
    bool ok = true;
    while (remaining > 0) {
        if (Available(p, srcEnd) < 1) {
            ok = false;
            break;
        }
        const int8_t header = int8_t(p[0]);
        if (header >= 0) {
            const int32_t n = std::min(header + 1, remaining);
            // Checks for the clipped count only, so a literal whose unused tail lies beyond the
            // source end is still accepted.
            if (Available(p + 1, srcEnd) < 2 * int64_t(n)) {
                ok = false;
                break;
            }
            std::memcpy(d, p + 1, size_t(2 * n));
            d += 2 * n;
            p += 1 + 2 * n;
            remaining -= n;
        } else {
            const int32_t n = std::min(header == -128 ? 129 : 1 - header, remaining);
            if (Available(p + 1, srcEnd) < 2) {
                ok = false;
                break;
            }
            for (int32_t i = 0; i < n; ++i, d += 2) {
                d[0] = p[1];
                d[1] = p[2];
            }
            p += 3;
            remaining -= n;
        }
    }
    *src = p;
    *dst = d;
    return ok;
}

// ---- rows of one value

int32_t FillPackets(int32_t cols)
{
    return (cols + kChunk - 1) / kChunk;
}

// Two bytes per packet, added to the counts. This must stay in step with PackBitsEncodeFill, which
// writes exactly that many.
void PackBitsFillSizes(uint32_t* counts, int32_t rows, int32_t cols)
{
    if (cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r)
        counts[r] += uint32_t(2 * FillPackets(cols));
}

// For 300 columns the headers are 81, 81 and D5. A last packet of one sample gets header 0, which
// decodes as a literal of one byte, so the two-byte form holds there too. Each out[r] is advanced.
void PackBitsEncodeFill(uint8_t value, uint8_t** out, int32_t rows, int32_t cols)
{
    if (cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* p = out[r];
        for (int32_t left = cols; left > 0; left -= kChunk) {
            *p++ = uint8_t(1 - std::min(left, kChunk));
            *p++ = value;
        }
        out[r] = p;
    }
}

int16_t ReturnOne16()
{
    return 1;
}

}  // namespace

// Some slots receive routines that only return a constant or do nothing, so a call through them
// has no effect on the caller's data.
void FillFilePackBitsSlots()
{
    FillSlots(kFile, {
                         {kLimitSizeRequestSlot, &LimitSizeRequest},
                         {kPackBitsRowSizes8Slot, &PackBitsRowSizes8},
                         {kPackBitsEncodeRows8Slot, &PackBitsEncodeRows8},
                         {kPackBitsDecodeRows8Slot, &PackBitsDecodeRows8},
                         {kPackBitsEncode16Slot, &PackBitsEncode16},
                         {kPackBitsDecode16Slot, &PackBitsDecode16},
                         {kReturnZero15Slot, &ReturnZero16},
                         {kReturnOne16Slot, &ReturnOne16},
                         {kPackBitsDecodeRow8Slot, &PackBitsDecodeRow8},
                         {kReturnFalse18Slot, &ReturnFalse},
                         {kEmpty19Slot, &ReturnNothing},
                         {kReturnFalse20Slot, &ReturnFalse},
                         {kPackBitsFillSizesSlot, &PackBitsFillSizes},
                         {kPackBitsEncodeFillSlot, &PackBitsEncodeFill},
                     });
}

}  // namespace pixelprocs::file
