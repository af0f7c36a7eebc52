// The memo set's nearest-neighbour scaling with exact rational steps.

#include "pixelprocs/Memo.h"

#include "pixelprocs/Registry.h"

#include <cmath>
#include <cstring>

namespace pixelprocs::memo {

namespace {

// Source index of destination index i: floor((i * (whole * den + num) + init) / den).
int64_t SourceIndex(int64_t i, int32_t whole, int32_t num, int32_t init, int32_t den)
{
    // A denominator below 1 counts as 1, which avoids dividing by zero. With whole 1, num 1, init
    // 0 and den 2, index 3 gives (3 * 3 + 0) / 2 = 4. The division truncates, so it is a floor for
    // numerators of zero or more.
    const int64_t d = den < 1 ? 1 : den;
    return (i * (int64_t(whole) * d + num) + init) / d;
}

// Unit distances: Scale 1 takes byte distances, wider scales whole samples.
template <class In, class Out, int SrcScale, int DstScale, class Map>
void Stretch(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s, Map map)
{
    const auto* in = static_cast<const uint8_t*>(src->data);
    auto* out = static_cast<uint8_t*>(dst->data);
    // Distances are cut toward zero to a multiple of the scale: at scale 2, 7 becomes 6 and -7
    // becomes -6.
    const int64_t srcRow = int64_t(src->rowBytes / SrcScale) * SrcScale;
    const int64_t srcCol = int64_t(src->colBytes / SrcScale) * SrcScale;
    const int64_t dstRow = int64_t(dst->rowBytes / DstScale) * DstScale;
    const int64_t dstCol = int64_t(dst->colBytes / DstScale) * DstScale;
    for (int32_t r = 0; r < dst->rows; ++r) {
        // Indices are computed afresh from the destination position and not stepped, so no
        // rounding error builds up across a long row.
        const int64_t sr = SourceIndex(r, s->rowWhole, s->rowNum, s->rowInit, s->rowDen);
        for (int32_t c = 0; c < dst->cols; ++c) {
            const int64_t sc = SourceIndex(c, s->colWhole, s->colNum, s->colInit, s->colDen);
            In v;
            // Going through memcpy keeps the access valid at scale 1, where the distances need not
            // be multiples of the sample size.
            std::memcpy(&v, in + sr * srcRow + sc * srcCol, sizeof(In));
            const Out o = map(v);
            std::memcpy(out + r * dstRow + c * dstCol, &o, sizeof(Out));
        }
    }
}

// Eight bytes moved as one unit, with no alignment demand and no meaning given to their contents.
struct Unit64 {
    uint8_t b[8];
};

template <class T>
T Same(T v)
{
    return v;
}

void Stretch8(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    // With these steps and a positive den the index is (i * den + den - 1) / den = i, for example
    // (3 * 4 + 3) / 4 = 3. Source and destination positions then coincide, and a plain copy does
    // the work.
    if (s->colWhole == 1 && s->rowWhole == 1 && s->colNum == 0 && s->rowNum == 0 && s->colInit == s->colDen - 1 &&
        s->rowInit == s->rowDen - 1) {
        Routine(kCopyRectStep8Slot)(static_cast<const uint8_t*>(src->data), static_cast<uint8_t*>(dst->data), dst->rows,
                                    dst->cols, src->rowBytes, dst->rowBytes, src->colBytes, dst->colBytes);
        return;
    }
    Stretch<uint8_t, uint8_t, 1, 1>(src, dst, s, Same<uint8_t>);
}

void Stretch16(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    Stretch<uint16_t, uint16_t, 2, 2>(src, dst, s, Same<uint16_t>);
}

void Stretch32(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    // Scale 1 leaves the distances as given, unlike Stretch32f, which moves the same four bytes
    // but cuts distances to multiples of 4.
    Stretch<uint32_t, uint32_t, 1, 1>(src, dst, s, Same<uint32_t>);
}

void Stretch32f(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    // Samples travel as 32-bit integers, so the bit patterns of floats, NaN included, arrive
    // unchanged.
    Stretch<uint32_t, uint32_t, 4, 4>(src, dst, s, Same<uint32_t>);
}

void Stretch64(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    Stretch<Unit64, Unit64, 1, 1>(src, dst, s, Same<Unit64>);
}

void Stretch16To8(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    // Maps 0 to 32768 onto 0 to 255, rounding to nearest by adding half the divisor: 16384 gives
    // (4177920 + 16384) >> 15 = 128, and 32768 gives 255.
    Stretch<uint16_t, uint8_t, 2, 1>(src, dst, s,
                                     [](uint16_t v) { return uint8_t((uint32_t(v) * 255 + 16384) >> 15); });
}

// A NaN becomes 0 before any integer conversion.
float Clamp01(float v)
{
    // NaN fails both comparisons below and would come out as NaN, and converting that to an
    // integer is undefined.
    if (std::isnan(v))
        return 0.0f;
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

void Stretch32fTo8(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    // Adding 0.5 before truncating rounds to nearest: 0.5 becomes 128, and 1.0 becomes 255.5, cut
    // to 255.
    Stretch<float, uint8_t, 4, 1>(src, dst, s, [](float v) { return uint8_t(Clamp01(v) * 255.0f + 0.5f); });
}

void Stretch32fTo16(const PlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    // Full scale is 32768, not 65535: 1.0 gives 32768 and 0.5 gives 16384.
    Stretch<float, uint16_t, 4, 2>(src, dst, s, [](float v) { return uint16_t(Clamp01(v) * 32768.0f + 0.5f); });
}

// Interleaves separate 8-bit planes into pixels of four bytes, with one set of steps for all
// planes. The planes may start anywhere, but only equal row and column distances let one source
// offset serve them all.
template <int Planes>
void StretchGather(const PlaneDesc* const* src, const PlaneDesc* dst, const StretchSteps* s)
{
    bool shared = true;
    for (int k = 1; k < Planes; ++k)
        shared = shared && src[k]->rowBytes == src[0]->rowBytes && src[k]->colBytes == src[0]->colBytes;
    const int first = 4 - Planes;  // three planes fill bytes 1..3
    if (!shared) {
        // Planes with different distances are scaled one at a time. The copied descriptor starts
        // at the plane's own byte within the pixel, so three planes start at offsets 1, 2 and 3.
        const auto stretch8 = Routine(kStretch8Slot);
        for (int k = 0; k < Planes; ++k) {
            PlaneDesc one = *dst;
            one.data = static_cast<uint8_t*>(dst->data) + first + k;
            stretch8(src[k], &one, s);
        }
        return;
    }
    auto* out = static_cast<uint8_t*>(dst->data);
    for (int32_t r = 0; r < dst->rows; ++r) {
        const int64_t sr = SourceIndex(r, s->rowWhole, s->rowNum, s->rowInit, s->rowDen);
        uint8_t* row = out + int64_t(r) * dst->rowBytes;
        for (int32_t c = 0; c < dst->cols; ++c) {
            // This offset is worked out once per pixel and applied to each plane's own data
            // pointer, which is valid because the distances were found equal.
            const int64_t at = sr * src[0]->rowBytes +
                               SourceIndex(c, s->colWhole, s->colNum, s->colInit, s->colDen) * src[0]->colBytes;
            uint8_t* px = row + int64_t(c) * 4;
            if (Planes == 3)
                px[0] = 0;
            for (int k = 0; k < Planes; ++k)
                px[first + k] = static_cast<const uint8_t*>(src[k]->data)[at];
        }
    }
}

void Stretch3To4_8(const PlaneDesc* s0, const PlaneDesc* s1, const PlaneDesc* s2, const PlaneDesc* dst,
                   const StretchSteps* s)
{
    // The argument order fixes the byte order: s0, s1 and s2 land in bytes 1, 2 and 3 of the
    // pixel.
    const PlaneDesc* src[3] = {s0, s1, s2};
    StretchGather<3>(src, dst, s);
}

void Stretch4To4_8(const PlaneDesc* s0, const PlaneDesc* s1, const PlaneDesc* s2, const PlaneDesc* s3,
                   const PlaneDesc* dst, const StretchSteps* s)
{
    const PlaneDesc* src[4] = {s0, s1, s2, s3};
    StretchGather<4>(src, dst, s);
}

// Bit (r, c) of a bit plane; a constant plane is the top bit of its first byte.
bool SourceBit(const BitPlaneDesc& b, int64_t r, int64_t c)
{
    const auto* base = static_cast<const uint8_t*>(b.plane.data);
    if (b.plane.rowBytes == 0 && b.plane.colBytes == 0)
        return (base[0] & 0x80) != 0;
    // Despite its name, colBytes counts bits here, while rowBytes counts bytes. Bits are numbered
    // from the top of a byte: firstBit 3 and column 7 at distance 1 give bit 10, which is mask
    // 0x20 in byte 1.
    const int64_t bit = b.firstBit + c * b.plane.colBytes;
    return (base[r * b.plane.rowBytes + (bit >> 3)] & (0x80 >> (bit & 7))) != 0;
}

// Hands each the destination row and column together with the source bit that scales onto them, so
// callers decide only how a bit is stored.
template <class Each>
void WalkBits(const BitPlaneDesc* src, int32_t rows, int32_t cols, const StretchSteps* s, Each each)
{
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t sr = SourceIndex(r, s->rowWhole, s->rowNum, s->rowInit, s->rowDen);
        for (int32_t c = 0; c < cols; ++c)
            each(r, c, SourceBit(*src, sr, SourceIndex(c, s->colWhole, s->colNum, s->colInit, s->colDen)));
    }
}

// Changes one bit and keeps its neighbours by rewriting the whole byte, so two threads must not
// write bits of the same byte at once. Destination columns are one bit apart: firstBit 6 and
// column 3 give bit 9, mask 0x40 in byte 1.
void PutBit(const BitPlaneDesc& d, int64_t r, int64_t c, bool on)
{
    uint8_t* byte = static_cast<uint8_t*>(d.plane.data) + r * d.plane.rowBytes + ((d.firstBit + c) >> 3);
    const uint8_t mask = uint8_t(0x80 >> ((d.firstBit + c) & 7));
    *byte = on ? uint8_t(*byte | mask) : uint8_t(*byte & ~mask);
}

void StretchBits(const BitPlaneDesc* src, const BitPlaneDesc* dst, const StretchSteps* s)
{
    WalkBits(src, dst->plane.rows, dst->plane.cols, s, [&](int32_t r, int32_t c, bool on) { PutBit(*dst, r, c, on); });
}

// Only clears bits, for samples outside lo to hi; both ends count as inside. Bits for samples in
// range keep their old state, so the destination must be prepared first, and repeated calls
// intersect their ranges. With lo above hi, every visited bit is cleared.
void StretchRangeToBits(const PlaneDesc* src, const BitPlaneDesc* dst, const StretchSteps* s, uint8_t lo, uint8_t hi)
{
    const auto* in = static_cast<const uint8_t*>(src->data);
    for (int32_t r = 0; r < dst->plane.rows; ++r) {
        const int64_t sr = SourceIndex(r, s->rowWhole, s->rowNum, s->rowInit, s->rowDen);
        for (int32_t c = 0; c < dst->plane.cols; ++c) {
            // Source columns are taken as one byte apart.
            const uint8_t v = in[sr * src->rowBytes + SourceIndex(c, s->colWhole, s->colNum, s->colInit, s->colDen)];
            if (v < lo || v > hi)
                PutBit(*dst, r, c, false);
        }
    }
}

void StretchBitsTo8(const BitPlaneDesc* src, const PlaneDesc* dst, const StretchSteps* s)
{
    auto* out = static_cast<uint8_t*>(dst->data);
    WalkBits(src, dst->rows, dst->cols, s, [&](int32_t r, int32_t c, bool on) {
        // The sense is inverted: a set bit becomes 0 and a clear bit 255.
        out[int64_t(r) * dst->rowBytes + int64_t(c) * dst->colBytes] = on ? 0 : 255;
    });
}

void StretchBitsTo64(const BitPlaneDesc* src, void* dst, int32_t rows, int32_t cols, const StretchSteps* s)
{
    auto* out = static_cast<uint16_t*>(dst);
    WalkBits(src, rows, cols, s, [&](int32_t r, int32_t c, bool on) {
        // Rows are packed with no padding: a pixel is four 16-bit samples, so row r starts r *
        // cols * 8 bytes into dst.
        uint16_t* px = out + (int64_t(r) * cols + c) * 4;
        px[0] = 0;
        // The first sample is always 0; the other three are 0 for a set bit and 32768 for a clear
        // one.
        px[1] = px[2] = px[3] = on ? 0 : 32768;
    });
}

}  // namespace

// StretchGather reaches the 8-bit stretch through its slot, so replacing that entry also changes
// gathers whose planes have different distances.
void FillMemoStretchSlots()
{
    FillSlots(kMemo, {
                         {kStretch3To4_8Slot, &Stretch3To4_8},
                         {kStretch4To4_8Slot, &Stretch4To4_8},
                         {kStretchBitsSlot, &StretchBits},
                         {kStretchRangeToBitsSlot, &StretchRangeToBits},
                         {kStretchBitsTo8Slot, &StretchBitsTo8},
                         {kStretchBitsTo64Slot, &StretchBitsTo64},
                         {kStretch8Slot, &Stretch8},
                         {kStretch32Slot, &Stretch32},
                         {kStretch16To8Slot, &Stretch16To8},
                         {kStretch64Slot, &Stretch64},
                         {kStretch32fTo8Slot, &Stretch32fTo8},
                         {kStretch16Slot, &Stretch16},
                         {kStretch32fSlot, &Stretch32f},
                         {kStretch32fTo16Slot, &Stretch32fTo16},
                     });
}

}  // namespace pixelprocs::memo
