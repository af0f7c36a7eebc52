// The conv set: sample depth conversion and range adjustment of 16-bit samples.

#include "pixelprocs/Conv.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <algorithm>

namespace pixelprocs::conv {

namespace {

// ---- noise walk of the dithered depth conversions

// Walks 15-bit noise words: seeded from the address of the piece's first
// destination sample, realigned to an even address at each row start, wrapped
// back by the period at each row end.
class NoiseWalk {
public:
    // Only the low 32 bits of the address reach the seed. The same pixels dithered into a buffer
    // at another address can therefore come out with different noise.
    explicit NoiseWalk(const void* firstDst) : p_(DitherNoiseStart(uint32_t(reinterpret_cast<uintptr_t>(firstDst)))) {}
    // An odd position moves up by one byte. Next then advances two bytes at a time, so the
    // position stays even for the rest of the row.
    void StartRow() { p_ += reinterpret_cast<uintptr_t>(p_) & 1; }
    // Joins two table bytes, low byte first, and drops the top bit, so the result is 0 to 32767.
    // The dithered rules rely on that bound to keep full scale from rounding past the maximum.
    uint32_t Next()
    {
        uint32_t word = uint32_t(p_[0]) | (uint32_t(p_[1]) << 8);
        p_ += 2;
        return word & 0x7FFF;
    }
    void EndRow()
    {
        // The wrap happens here and not in Next, so within a row the position may run past
        // periodEnd into the bytes that follow. SplitForNoise keeps rows short enough for that
        // tail.
        if (p_ >= DitherNoiseState.periodEnd)
            p_ -= DitherNoiseState.period;
    }

private:
    const uint8_t* p_;
};

// A row too wide for the table's headroom is converted in halves, each seeded
// from its own first destination address.
template <class Piece>
void SplitForNoise(int32_t firstCol, int32_t cols, const Piece& piece)
{
    // The headroom is the number of table bytes beyond one period. The loop asks for four bytes
    // per column although Next uses two, which leaves a margin for where the row starts.
    const int64_t headroom = int64_t(DitherNoiseState.size) - DitherNoiseState.period;
    // The left half recurses and the loop carries on with the right half, so pieces run left to
    // right without gap or overlap. With headroom for 100 columns, 250 columns become pieces of
    // 62, 63, 62 and 63. The test for more than one column ends the splitting even when the
    // headroom is below four bytes.
    while (cols > 1 && headroom < int64_t(4) * cols) {
        int32_t half = cols / 2;
        SplitForNoise(firstCol, half, piece);
        firstCol += half;
        cols -= half;
    }
    piece(firstCol, cols);
}

// Converts a rectangle one sample at a time: fn(sample) or, dithered,
// fn(sample, noise).
template <class S, class D, class Fn>
void ConvertRect(const S* src, D* dst, int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes,
                 int64_t srcStep, int64_t dstStep, Fn fn)
{
    if (rows < 1 || cols < 1)
        return;
    // Row strides arrive in bytes and become whole samples here, while srcStep and dstStep are
    // already in samples. The 64-bit strides keep the row offsets from overflowing 32 bits on
    // large images.
    int64_t ss = SampleStrideTrunc<S>(srcRowBytes), ds = SampleStrideTrunc<D>(dstRowBytes);
    for (int32_t r = 0; r < rows; ++r) {
        const S* in = src + r * ss;
        D* out = dst + r * ds;
        for (int32_t c = 0; c < cols; ++c)
            out[c * dstStep] = fn(in[c * srcStep]);
    }
}

// Handles contiguous samples only. Each column piece runs through all rows before the next piece
// starts, and one NoiseWalk carries on from row to row within the piece.
template <class S, class D, class Fn>
void ConvertDithered(const S* src, D* dst, int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes, Fn fn)
{
    if (rows < 1 || cols < 1)
        return;
    int64_t ss = SampleStrideTrunc<S>(srcRowBytes), ds = SampleStrideTrunc<D>(dstRowBytes);
    SplitForNoise(0, cols, [&](int32_t first, int32_t n) {
        // The seed is the piece's first sample in row 0, so a split row restarts its noise at each
        // piece boundary.
        NoiseWalk noise(dst + first);
        for (int32_t r = 0; r < rows; ++r) {
            const S* in = src + r * ss + first;
            D* out = dst + r * ds + first;
            noise.StartRow();
            for (int32_t c = 0; c < n; ++c)
                out[c] = fn(in[c], noise.Next());
            noise.EndRow();
        }
    });
}

// ---- per-sample rules

uint8_t To8From16(uint16_t v)
{
    // Full scale is 32768, so the shift by 15 divides by it, and 16384 rounds to nearest: 16384
    // gives 128 and 32768 gives 255. Samples are expected to be at most 32768; from 32833 up the
    // quotient reaches 256 and the narrowing wraps it to 0.
    return uint8_t((uint32_t(v) * 255 + 16384) >> 15);
}

uint8_t To8From16Noise(uint16_t v, uint32_t n)
{
    // The noise takes the place of the fixed 16384. Since n is below 32768, 0 stays 0 and 32768
    // stays 255 for every noise value, while 16384, exactly 127.5, gives 128 when n is at least
    // 16384 and 127 otherwise.
    return uint8_t((uint32_t(v) * 255 + n) >> 15);
}

uint16_t To16From8(uint8_t v)
{
    // Adding 127, half of 255 rounded down, rounds to nearest: 255 gives 32768 and 128 gives
    // 16448, which To8From16 turns back into 128.
    return uint16_t((uint32_t(v) * 32768 + 127) / 255);
}

// v > 1 gives the maximum and v < 0 gives 0; a NaN fails both tests and, since
// converting it is undefined, takes the value that 0 gives (the second test is
// written so that a NaN fails it).
template <uint32_t kMax>
uint32_t FromFloat(float v)
{
    if (v > 1.0f)
        return kMax;
    if (!(v >= 0.0f))
        return 0;
    // Here v lies in 0 to 1, so the result is at most kMax and the callers' narrowing casts lose
    // nothing. With kMax 255, 0.5 gives 127.5 + 0.5 = 128.
    return uint32_t(double(v) * kMax + 0.5);
}

template <uint32_t kMax>
uint32_t FromFloatNoise(float v, uint32_t n)
{
    if (v > 1.0f)
        return kMax;
    if (!(v >= 0.0f))
        return 0;
    // The noise adds a fraction from 0 to just under 1 in place of the fixed 0.5, so 0 and 1 still
    // convert exactly to 0 and kMax.
    return uint32_t(double(v) * kMax + double(n) / 32768.0);
}

float ToFloatFrom8(uint8_t v)
{
    return float(double(v) * (1.0 / 255.0));
}

float ToFloatFrom16(uint16_t v)
{
    // Dividing by a power of two is exact and a float holds any 16-bit integer, so nothing is
    // rounded. Samples above 32768 give values above 1.
    return float(double(v) * (1.0 / 32768.0));
}

// ---- contiguous conversions

void Convert16To8(const uint16_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                  int32_t dstRowBytes, uint8_t dither)
{
    if (dither)
        ConvertDithered(src, dst, rows, cols, srcRowBytes, dstRowBytes, To8From16Noise);
    else
        ConvertRect(src, dst, rows, cols, srcRowBytes, dstRowBytes, 1, 1, To8From16);
}

void Convert16To8Planes3(const uint16_t* src0, const uint16_t* src1, const uint16_t* src2, uint8_t* dst0, uint8_t* dst1,
                         uint8_t* dst2, int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes,
                         uint8_t dither)
{
    // Without dither the planes do not depend on each other, so each one is converted on its own.
    if (!dither) {
        Convert16To8(src0, dst0, rows, cols, srcRowBytes, dstRowBytes, 0);
        Convert16To8(src1, dst1, rows, cols, srcRowBytes, dstRowBytes, 0);
        Convert16To8(src2, dst2, rows, cols, srcRowBytes, dstRowBytes, 0);
        return;
    }
    if (rows < 1 || cols < 1)
        return;
    int64_t ss = SampleStrideTrunc<uint16_t>(srcRowBytes), ds = dstRowBytes;
    // One noise value per pixel, shared by its three channels.
    SplitForNoise(0, cols, [&](int32_t first, int32_t n) {
        // The walk is seeded from the first plane alone; the addresses of dst1 and dst2 have no
        // influence on the noise.
        NoiseWalk noise(dst0 + first);
        for (int32_t r = 0; r < rows; ++r) {
            int64_t in = r * ss + first, out = r * ds + first;
            noise.StartRow();
            for (int32_t c = 0; c < n; ++c) {
                // Sharing the value means that equal channels round the same way, so a grey pixel
                // stays grey. Calling Next once per channel would tint it.
                uint32_t nz = noise.Next();
                dst0[out + c] = To8From16Noise(src0[in + c], nz);
                dst1[out + c] = To8From16Noise(src1[in + c], nz);
                dst2[out + c] = To8From16Noise(src2[in + c], nz);
            }
            noise.EndRow();
        }
    });
}

void Convert8To16(const uint8_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                  int32_t dstRowBytes)
{
    ConvertRect(src, dst, rows, cols, srcRowBytes, dstRowBytes, 1, 1, To16From8);
}

void Convert32fTo8(const float* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes,
                   uint8_t dither)
{
    if (dither)
        ConvertDithered(src, dst, rows, cols, srcRowBytes, dstRowBytes,
                        [](float v, uint32_t n) { return uint8_t(FromFloatNoise<255>(v, n)); });
    else
        ConvertRect(src, dst, rows, cols, srcRowBytes, dstRowBytes, 1, 1,
                    [](float v) { return uint8_t(FromFloat<255>(v)); });
}

void Convert32fTo16(const float* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                    int32_t dstRowBytes, uint8_t dither)
{
    if (dither)
        ConvertDithered(src, dst, rows, cols, srcRowBytes, dstRowBytes,
                        [](float v, uint32_t n) { return uint16_t(FromFloatNoise<32768>(v, n)); });
    else
        ConvertRect(src, dst, rows, cols, srcRowBytes, dstRowBytes, 1, 1,
                    [](float v) { return uint16_t(FromFloat<32768>(v)); });
}

void Convert8To32f(const uint8_t* src, float* dst, int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes)
{
    ConvertRect(src, dst, rows, cols, srcRowBytes, dstRowBytes, 1, 1, ToFloatFrom8);
}

void Convert16To32f(const uint16_t* src, float* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                    int32_t dstRowBytes)
{
    ConvertRect(src, dst, rows, cols, srcRowBytes, dstRowBytes, 1, 1, ToFloatFrom16);
}

// ---- strided conversions: the contiguous case goes to the contiguous twin
// (without dither); other steps convert sample by sample.

void Convert16To8Strided(const uint16_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                         int32_t dstRowBytes, int32_t srcStep, int32_t dstStep)
{
    // The twin is fetched through its table slot and not called directly, so the slots must be
    // filled before this runs. The final 0 turns dither off, which keeps both paths free of noise.
    if (srcStep == 2 && dstStep == 1) {
        Routine(kConvert16To8Slot)(src, dst, rows, cols, srcRowBytes, dstRowBytes, 0);
        return;
    }
    // The source step is halved from bytes to 16-bit samples, dropping any odd byte; the 8-bit
    // destination step is already in samples. A dstStep of 4 writes every fourth byte and leaves
    // the three between untouched.
    ConvertRect(src, dst, rows, cols, srcRowBytes, dstRowBytes, srcStep / 2, dstStep, To8From16);
}

void Convert8To16Strided(const uint8_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                         int32_t dstRowBytes, int32_t srcStep, int32_t dstStep)
{
    if (srcStep == 1 && dstStep == 2) {
        Routine(kConvert8To16Slot)(src, dst, rows, cols, srcRowBytes, dstRowBytes);
        return;
    }
    ConvertRect(src, dst, rows, cols, srcRowBytes, dstRowBytes, srcStep, dstStep / 2, To16From8);
}

void Convert32fTo8Strided(const float* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                          int32_t dstRowBytes, int32_t srcStep, int32_t dstStep)
{
    if (srcStep == 4 && dstStep == 1) {
        Routine(kConvert32fTo8Slot)(src, dst, rows, cols, srcRowBytes, dstRowBytes, 0);
        return;
    }
    ConvertRect(src, dst, rows, cols, srcRowBytes, dstRowBytes, srcStep / 4, dstStep,
                [](float v) { return uint8_t(FromFloat<255>(v)); });
}

void Convert32fTo16Strided(const float* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                           int32_t dstRowBytes, int32_t srcStep, int32_t dstStep)
{
    if (srcStep == 4 && dstStep == 2) {
        Routine(kConvert32fTo16Slot)(src, dst, rows, cols, srcRowBytes, dstRowBytes, 0);
        return;
    }
    ConvertRect(src, dst, rows, cols, srcRowBytes, dstRowBytes, srcStep / 4, dstStep / 2,
                [](float v) { return uint16_t(FromFloat<32768>(v)); });
}

void Convert8To32fStrided(const uint8_t* src, float* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                          int32_t dstRowBytes, int32_t srcStep, int32_t dstStep)
{
    if (srcStep == 1 && dstStep == 4) {
        Routine(kConvert8To32fSlot)(src, dst, rows, cols, srcRowBytes, dstRowBytes);
        return;
    }
    ConvertRect(src, dst, rows, cols, srcRowBytes, dstRowBytes, srcStep, dstStep / 4, ToFloatFrom8);
}

void Convert16To32fStrided(const uint16_t* src, float* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                           int32_t dstRowBytes, int32_t srcStep, int32_t dstStep)
{
    if (srcStep == 2 && dstStep == 4) {
        Routine(kConvert16To32fSlot)(src, dst, rows, cols, srcRowBytes, dstRowBytes);
        return;
    }
    ConvertRect(src, dst, rows, cols, srcRowBytes, dstRowBytes, srcStep / 2, dstStep / 4, ToFloatFrom16);
}

// ---- range adjustments of 16-bit samples

template <class Fn>
void InPlace16(uint16_t* data, int32_t rows, int32_t cols, int32_t rowBytes, int64_t step, Fn fn)
{
    // Source and destination are the same samples with the same step, and each sample is read
    // before it is overwritten, so working in place is sound. The step counts samples.
    ConvertRect(data, data, rows, cols, rowBytes, rowBytes, step, step, fn);
}

void Rescale16Strided(uint16_t* data, uint32_t oldMax, uint32_t newMax, int32_t rows, int32_t cols, int32_t step,
                      int32_t rowBytes);

void Rescale16(uint16_t* data, uint32_t oldMax, uint32_t newMax, int32_t rows, int32_t cols, int32_t rowBytes)
{
    // A zero range has no quotient; the samples are left as they are rather
    // than divided by zero.
    if (oldMax == 0)
        return;
    // The divisor is fixed for the whole call, so its multiplier is worked out once and each
    // sample avoids a hardware division.
    const UnsignedDivisorMagic magic = ComputeUnsignedDivisorMagic(oldMax);
    const uint32_t half = oldMax / 2;
    InPlace16(data, rows, cols, rowBytes, 1, [&](uint16_t v) {
        // Besides saturating, this bounds v by oldMax, which limits the product below.
        if (v > oldMax)
            return uint16_t(newMax);
        // Adding half of oldMax rounds to nearest: 100 from a range of 255 to 32768 gives 3276927
        // / 255 = 12850. The sum is 32-bit; with both maxima at 65535 it peaks at 4294868992 and
        // still fits, but larger maxima can wrap.
        return uint16_t(DivideByMagic(v * newMax + half, magic));
    });
}

void Rescale16Strided(uint16_t* data, uint32_t oldMax, uint32_t newMax, int32_t rows, int32_t cols, int32_t step,
                      int32_t rowBytes)
{
    // The step is in samples here, unlike the byte steps of the depth conversions, so 1 means
    // contiguous.
    if (step == 1) {
        Routine(kRescale16Slot)(data, oldMax, newMax, rows, cols, rowBytes);
        return;
    }
    if (oldMax == 0)
        return;
    const UnsignedDivisorMagic magic = ComputeUnsignedDivisorMagic(oldMax);
    const uint32_t half = oldMax / 2;
    InPlace16(data, rows, cols, rowBytes, step, [&](uint16_t v) {
        if (v > oldMax)
            return uint16_t(newMax);
        return uint16_t(DivideByMagic(v * newMax + half, magic));
    });
}

void ClampUnit16(uint16_t* data, int32_t rows, int32_t cols, int32_t rowBytes)
{
    InPlace16(data, rows, cols, rowBytes, 1, [](uint16_t v) { return v > 32768 ? uint16_t(32768) : v; });
}

template <class Fn>
void ForEachStepped(uint16_t* data, int16_t step, int32_t count, Fn fn)
{
    for (int32_t i = 0; i < count; ++i) {
        // The 64-bit index keeps i * step from overflowing, and a negative step walks backwards
        // from data. A count of zero or less touches nothing.
        uint16_t& v = data[int64_t(i) * step];
        v = fn(v);
    }
}

void UnitToSigned16(uint16_t* data, int16_t step, int32_t count)
{
    ForEachStepped(data, step, count, [](uint16_t v) {
        // Maps 0 to -32768 and 16384 to 0. Full scale, 32768, would give 32768, which int16_t
        // cannot hold, so it is limited to 32767. The signed result is stored as its bit pattern
        // in the same unsigned sample.
        int32_t s = 2 * int32_t(v) - 32768;
        if (s >= 32767)
            s = 32767;
        return uint16_t(int16_t(s));
    });
}

void SignedToUnit16(uint16_t* data, int16_t step, int32_t count)
{
    ForEachStepped(data, step, count, [](uint16_t raw) {
        int32_t s = int16_t(raw);
        // The added 1 lets 32767 return to 32768: 32768 / 2 + 16384. The other values that
        // UnitToSigned16 makes from 0 to 32767 are even, so the division drops the 1 again and
        // they return exactly.
        if (s >= 0)
            s += 1;
        s = s / 2 + 16384;
        return uint16_t(std::clamp(s, 0, 32768));
    });
}

void Halve16(uint16_t* data, int16_t step, int32_t count)
{
    // The shift drops the lowest bit, so 5 becomes 2 and 65535 becomes 32767, not 32768.
    ForEachStepped(data, step, count, [](uint16_t v) { return uint16_t(v >> 1); });
}

}  // namespace

// Must run before the strided conversions or Rescale16Strided take their contiguous path, because
// they look up their twins in these slots.
void FillConvDepthSlots()
{
    // The routines have internal linkage, so other source files reach them only through these
    // entries. A new routine needs a Slot number, a typed slot with its exact signature and a line
    // here.
    FillSlots(kConv, {
                         {kConvert16To8Planes3Slot, &Convert16To8Planes3},
                         {kConvert16To8Slot, &Convert16To8},
                         {kConvert8To16Slot, &Convert8To16},
                         {kRescale16Slot, &Rescale16},
                         {kConvert16To8StridedSlot, &Convert16To8Strided},
                         {kConvert8To16StridedSlot, &Convert8To16Strided},
                         {kClampUnit16Slot, &ClampUnit16},
                         {kUnitToSigned16Slot, &UnitToSigned16},
                         {kSignedToUnit16Slot, &SignedToUnit16},
                         {kHalve16Slot, &Halve16},
                         {kRescale16StridedSlot, &Rescale16Strided},
                         {kConvert32fTo8Slot, &Convert32fTo8},
                         {kConvert32fTo16Slot, &Convert32fTo16},
                         {kConvert8To32fSlot, &Convert8To32f},
                         {kConvert16To32fSlot, &Convert16To32f},
                         {kConvert32fTo8StridedSlot, &Convert32fTo8Strided},
                         {kConvert32fTo16StridedSlot, &Convert32fTo16Strided},
                         {kConvert8To32fStridedSlot, &Convert8To32fStrided},
                         {kConvert16To32fStridedSlot, &Convert16To32fStrided},
                     });
}

}  // namespace pixelprocs::conv
