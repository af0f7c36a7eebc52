// The disp set: planes adjusted through curves, weighted per pixel by a mask
// curve, and display pixels tinted through a mask curve.

#include "pixelprocs/Disp.h"

#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

namespace pixelprocs::disp {

namespace {

// A 256-entry curve at an 8-bit sample.
int32_t CurveAt(const uint16_t* curve, uint8_t s)
{
    return curve[s];
}

// A 256-entry curve at a 16-bit sample by interpolation. Samples above 32768
// would index past the last entry: they take that entry.
int32_t CurveAt(const uint16_t* curve, uint16_t s)
{
    if (s >= 32768)
        return curve[255];
    // Spreads 0..32767 over the 255 intervals between entries. Sample 16384 gives i = 127 and f =
    // 16384, halfway between entries 127 and 128. The largest sample gives i = 254, so curve[i +
    // 1] stays inside the curve.
    const int32_t scaled = int32_t(s) * 255;
    const int32_t i = scaled >> 15, f = scaled & 0x7FFF;
    int32_t v = curve[i];
    if (f != 0)
        v += ((int32_t(curve[i + 1]) - v) * f + 16384) >> 15;
    return v;
}

// The 4097-entry output table at a, in steps of 8.
uint16_t OutputAt(const uint16_t* table, int32_t a)
{
    const int32_t i = a >> 3, f = a & 7;
    int32_t o = table[i];
    // For a = 32768 the index is 4096, the last entry, and f is 0; this test keeps the code from
    // reading one entry further. For a = 13 it goes five eighths of the way from entry 1 to entry
    // 2.
    if (f != 0)
        o += ((int32_t(table[i + 1]) - o) * f + 4) >> 3;
    return uint16_t(o);
}

// Scales 0..32768 to 0..255 with rounding: 32768 gives 255 and 16384 gives 128. The pointer is not
// used; its type picks the overload that matches the plane's sample type.
uint8_t Store(uint16_t o, uint8_t*)
{
    return uint8_t((uint32_t(o) * 255 + 16384) >> 15);
}

uint16_t Store(uint16_t o, uint16_t*)
{
    return o;
}

// Shared loop of the masked curves: `channels` planes adjusted in place; the
// curve set gives the channel's adjusted curve, base curve and output table.
template <class T, int Channels, class Set>
void ApplyMaskedCurves(const T* mask, T* const (&planes)[Channels], int32_t rows, int32_t cols, int32_t maskStride,
                       int32_t planeStride, const Set* set)
{
    // A curve set with another version leaves the planes untouched.
    if (!set || set->version != kCurveSetVersion || rows < 1 || cols < 1)
        return;
    // For 16-bit samples an odd byte stride is rounded down to even, 101 to 100, so that each row
    // starts on a whole sample.
    const int32_t mStride = sizeof(T) == 2 ? maskStride & ~1 : maskStride;
    const int32_t pStride = sizeof(T) == 2 ? planeStride & ~1 : planeStride;
    for (int32_t r = 0; r < rows; ++r) {
        const T* m = RowAt(mask, r, mStride);
        T* rowPlanes[Channels];
        for (int k = 0; k < Channels; ++k)
            rowPlanes[k] = RowAt(planes[k], r, pStride);
        for (int32_t x = 0; x < cols; ++x) {
            const int32_t w = CurveAt(set->mask, m[x]);
            // Full weight keeps the original samples. Skipping them also avoids a trip through the
            // curves and output table, which could change them.
            if (w == 32768)
                continue;
            for (int k = 0; k < Channels; ++k) {
                T& sample = rowPlanes[k][x];
                int32_t a = CurveAt(set->adjusted[k], sample);
                // The weight pulls the adjusted value toward the base curve. With w = 8192, a =
                // 20000 and b = 12000, three quarters of the difference is kept and a becomes
                // 18000. At w = 0 the blend would return a itself, so the base lookup is left out.
                if (w != 0) {
                    const int32_t b = CurveAt(set->BaseCurve(k), sample);
                    a = b + (((a - b) * (32768 - w) + 16384) >> 15);
                }
                sample = Store(OutputAt(set->OutputTable(k), a), &sample);
            }
        }
    }
}

// The three-channel set shares one base curve and one output table.
struct Set3View {
    const CurveSet3* s;
    int32_t version;
    const uint16_t* mask;
    // Points into the caller's record, so the view must not outlive it.
    const uint16_t* const* adjusted;
    const uint16_t* BaseCurve(int) const { return s->base; }
    const uint16_t* OutputTable(int) const { return s->output; }
};

// Has the same members as Set3View, so one loop serves both, but each channel has its own base
// curve and output table.
struct Set4View {
    const CurveSet4* s;
    int32_t version;
    const uint16_t* mask;
    const uint16_t* const* adjusted;
    const uint16_t* BaseCurve(int k) const { return s->base[k]; }
    const uint16_t* OutputTable(int k) const { return s->output[k]; }
};

template <class T, int Channels, class Record, class View>
void Apply(const T* mask, T* const (&planes)[Channels], int32_t rows, int32_t cols, int32_t maskStride,
           int32_t planeStride, const Record* set)
{
    // This test has to come before the view is built, which reads the record's fields. The version
    // is checked later, in ApplyMaskedCurves.
    if (!set)
        return;
    const View view{set, set->version, set->mask, set->adjusted};
    ApplyMaskedCurves<T, Channels>(mask, planes, rows, cols, maskStride, planeStride, &view);
}

void ApplyMaskedCurves8(const uint8_t* mask, uint8_t* p1, uint8_t* p2, uint8_t* p3, int32_t rows, int32_t cols,
                        int32_t maskStride, int32_t planeStride, const CurveSet3* set)
{
    uint8_t* const planes[3] = {p1, p2, p3};
    Apply<uint8_t, 3, CurveSet3, Set3View>(mask, planes, rows, cols, maskStride, planeStride, set);
}

void ApplyMaskedCurves8x4(const uint8_t* mask, uint8_t* p1, uint8_t* p2, uint8_t* p3, uint8_t* p4, int32_t rows,
                          int32_t cols, int32_t maskStride, int32_t planeStride, const CurveSet4* set)
{
    uint8_t* const planes[4] = {p1, p2, p3, p4};
    Apply<uint8_t, 4, CurveSet4, Set4View>(mask, planes, rows, cols, maskStride, planeStride, set);
}

void ApplyMaskedCurves16(const uint16_t* mask, uint16_t* p1, uint16_t* p2, uint16_t* p3, int32_t rows, int32_t cols,
                         int32_t maskStride, int32_t planeStride, const CurveSet3* set)
{
    uint16_t* const planes[3] = {p1, p2, p3};
    Apply<uint16_t, 3, CurveSet3, Set3View>(mask, planes, rows, cols, maskStride, planeStride, set);
}

void ApplyMaskedCurves16x4(const uint16_t* mask, uint16_t* p1, uint16_t* p2, uint16_t* p3, uint16_t* p4, int32_t rows,
                           int32_t cols, int32_t maskStride, int32_t planeStride, const CurveSet4* set)
{
    uint16_t* const planes[4] = {p1, p2, p3, p4};
    Apply<uint16_t, 4, CurveSet4, Set4View>(mask, planes, rows, cols, maskStride, planeStride, set);
}

// Changes the three channels of each 8-byte pixel in place. The first word only selects the mask
// weight and is not written.
void TintMasked64(uint16_t* pixels, int32_t count, const TintRecord* record)
{
    if (!record)
        return;
    // 64-bit: the mask curve and the amount are full 16-bit values.
    const int64_t amount = record->amount;
    for (int32_t i = 0; i < count; ++i) {
        uint16_t* p = pixels + int64_t(i) * 4;
        const int64_t m = record->mask[p[0]];
        if (m == 32768)
            continue;
        for (int k = 0; k < 3; ++k) {
            const int64_t c = p[k + 1], t = record->tint[k];
            // Three steps: scale the channel by the tint, capped at 32768; move toward the tint
            // itself by the amount; then move back toward the original by the mask weight. With c
            // = 20000, t = 16384, amount 8192 and m = 16384 these give 10000, 11596 and 15798.
            const int64_t s = (c * (t < 32768 ? t : 32768) + 16384) >> 15;
            const int64_t x = s + (((t - s) * amount + 16384) >> 15);
            p[k + 1] = uint16_t(x + (((c - x) * m + 16384) >> 15));
        }
    }
}

}  // namespace

// Adds to the same kDisp table as FillDispSlots; the two lists share no slot.
void FillDispCurvesSlots()
{
    FillSlots(kDisp, {
                         {kApplyMaskedCurves8Slot, &ApplyMaskedCurves8},
                         {kApplyMaskedCurves8x4Slot, &ApplyMaskedCurves8x4},
                         {kTintMasked64Slot, &TintMasked64},
                         {kApplyMaskedCurves16Slot, &ApplyMaskedCurves16},
                         {kApplyMaskedCurves16x4Slot, &ApplyMaskedCurves16x4},
                     });
}

}  // namespace pixelprocs::disp
