// The pntg set's painting: buffers moved towards a colour or towards source
// planes through a mask plane, optionally scaled by an opacity, lightened, or set
// where the mask reaches a threshold; and plane ranges mixed by one opacity.

#include "pixelprocs/Memo.h"
#include "pixelprocs/PntgShared.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace pixelprocs::pntg {

namespace {

// ---- per-sample rules

uint8_t MoveBy(uint32_t d, uint32_t target, uint32_t step)
{
    // step is an unsigned distance and must not exceed the gap between d and target, or the result
    // overshoots and may wrap. d = 200, target = 50 and step = 30 give 170.
    return uint8_t(target >= d ? d + step : d - step);
}

uint16_t Lerp16(uint32_t d, uint32_t c, uint32_t m)
{
    // m is a weight from 0 to 32768, where 32768 stands for one; a larger m would make 32768u - m
    // wrap. d = 10000, c = 20000 and m = 8192 give 12500. Adding 16384 rounds to nearest, and with
    // m = 0 the result is exactly d.
    return uint16_t(((32768u - m) * d + c * m + 16384) >> 15);
}

float LerpFloat(float d, float c, float m)
{
    // With m = 1 the result can miss c by a rounding error, because c - d is rounded before d is
    // added back. The plane blends below therefore copy at full opacity instead of computing.
    return (c - d) * m + d;
}

// A rectangle of the mask plane beside one destination buffer; visit(row index,
// mask row, destination row) does one row.
template <class T, class Row>
void EachRow(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, T* dst, int32_t dstRowBytes,
             const PlaneSet* set, Row row)
{
    // An empty rectangle ends here, before a plane address is formed. Callers have run Prepare by
    // then, so that step happens for empty rectangles too.
    if (rows < 1 || cols < 1)
        return;
    // top and left place the rectangle in the mask plane, while dst already points at the
    // rectangle's first sample; that is why the destination gets a row offset but no column
    // offset. The sum is formed in 64 bits so that top + r can't overflow.
    const int64_t ds = SampleStride<T>(dstRowBytes);
    for (int32_t r = 0; r < rows; ++r)
        row(r, PlaneAt<T>(set, plane, int64_t(top) + r, left), dst + r * ds);
}

// ---- colour, 8-bit, noise indexed by column

uint32_t LoadWord(const uint8_t* p)
{
    // memcpy reads the four bytes without aliasing trouble. The word is only compared with all
    // zeros and all ones, so the byte order of the machine doesn't matter.
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// The row walk of the column-indexed 8-bit painters: single samples up to the
// first aligned mask word, then words (all 0: skipped; all 255: done in one
// step; else sample by sample), then the rest.
template <class One, class Full, class Skip>
void WordRow(const uint8_t* m, int32_t cols, One one, Full full, Skip skip)
{
    int32_t j = 0;
    // The number of samples before the mask reaches a multiple of 4: an address ending in binary
    // 11 gives 1, an aligned one gives 0. Only the mask is aligned by this; the destination may
    // lie at another offset.
    const int32_t lead = int32_t((4 - (reinterpret_cast<uintptr_t>(m) & 3)) & 3);
    for (; j < cols && j < lead; ++j)
        one(j);
    for (; j + 4 <= cols; j += 4) {
        // skip is asked only for words with some mask in them, and it may drop a word whose
        // painting would change nothing. This works because the noise is looked up by column: a
        // dropped word doesn't shift the noise of the samples after it.
        const uint32_t w = LoadWord(m + j);
        if (w == 0 || skip(j))
            continue;
        if (w == 0xFFFFFFFFu) {
            full(j);
            continue;
        }
        // A mixed word goes through one() sample by sample, which has to deal with zero mask
        // samples itself.
        for (int k = 0; k < 4; ++k)
            one(j + k);
    }
    // At most three samples are left here. If the row was shorter than the lead, the first loop
    // has already finished it and both later loops do nothing.
    for (; j < cols; ++j)
        one(j);
}

// The row's noise start shares the mask row's two low address bits.
const uint8_t* AlignedRowStart(const uint8_t* noise, const uint8_t* maskRow)
{
    // The start moves by up to 3 bytes, forwards or backwards: a noise address ending in 6 and a
    // mask address ending in 3 give one ending in 7. From then on, mask column j and noise column
    // j are aligned together.
    return reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(noise) & ~uintptr_t(3)) |
                                            (reinterpret_cast<uintptr_t>(maskRow) & 3));
}

template <bool kLighten>
void PaintColorColumns8(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* dst,
                        int32_t dstRowBytes, uint8_t c, const PlaneSet* set)
{
    // Prepare comes before the first PlaneAt on a plane, here and in the other painters; the
    // helpers that skip it rely on their caller having done it.
    Prepare(plane, 1, set);
    Noise noise(dst);
    EachRow(plane, top, left, rows, cols, dst, dstRowBytes, set, [&](int32_t, const uint8_t* m, uint8_t* d) {
        // A second cursor holds the aligned start of this row, so that column lookups start from
        // it while noise keeps the running position between rows.
        Noise row(nullptr);
        row.Set(AlignedRowStart(noise.Pointer(), m));
        auto one = [&](int32_t j) {
            if (m[j] == 0)
                return;
            // Lightening works on samples below c only, so c - d[j] is positive and the step goes
            // upwards. With c = 100, a sample of 120 stays as it is whatever the mask says.
            if (kLighten) {
                if (c > d[j])
                    d[j] = uint8_t(d[j] + DitherScale8(c - d[j], m[j], row.At(j)));
            } else {
                d[j] = DitherLerp8(d[j], c, m[j], row.At(j));
            }
        };
        // A fully masked word takes no noise: the colour is stored as it is, or as the larger of
        // colour and sample when lightening.
        auto full = [&](int32_t j) {
            for (int k = 0; k < 4; ++k)
                d[j + k] = kLighten ? std::max(d[j + k], c) : c;
        };
        // The colour form gives WordRow no shortcut of its own, so just the words with an all-zero
        // mask are passed over.
        WordRow(m, cols, one, full, [](int32_t) { return false; });
        // The cursor moves on by the row's width plus 4, counted from the aligned start, however
        // many samples were masked. Noise thus depends on the mask row's alignment and width but
        // not on the mask's content.
        noise.Set(row.Pointer() + cols + 4);
        noise.Wrap();
    });
}

void PaintColorByMask8(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* dst,
                       int32_t dstRowBytes, uint8_t c, const PlaneSet* set)
{
    PaintColorColumns8<false>(plane, top, left, rows, cols, dst, dstRowBytes, c, set);
}

void LightenColorByMask8(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* dst,
                         int32_t dstRowBytes, uint8_t c, const PlaneSet* set)
{
    PaintColorColumns8<true>(plane, top, left, rows, cols, dst, dstRowBytes, c, set);
}

// One channel of the x3 and x4 forms: one noise byte per masked sample, seeded
// with the channel's own buffer.
void PaintColorChannel8(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* dst,
                        int32_t dstRowBytes, uint8_t c, const PlaneSet* set)
{
    // Unlike the column-indexed painter, this one draws noise as it goes: a zero mask sample takes
    // none, so the byte a sample gets depends on how many masked samples came before it. Changing
    // which samples are skipped changes the output of those that follow.
    Noise noise(dst);
    EachRow(plane, top, left, rows, cols, dst, dstRowBytes, set, [&](int32_t, const uint8_t* m, uint8_t* d) {
        for (int32_t j = 0; j < cols; ++j)
            if (m[j] != 0)
                d[j] = DitherLerp8(d[j], c, m[j], noise.Next());
        noise.Wrap();
    });
}

// Two noise bytes per masked sample, also where the colour equals the sample.
template <class Target>
void PaintOpacityChannel8(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* dst,
                          int32_t dstRowBytes, uint8_t o, const PlaneSet* set, Target target)
{
    // target(r, j) supplies the value to move towards, a fixed colour or a source sample, so the
    // colour and plane forms share this walk. r and j count from the rectangle's corner, and it is
    // asked for masked samples only.
    Noise noise(dst);
    EachRow(plane, top, left, rows, cols, dst, dstRowBytes, set, [&](int32_t r, const uint8_t* m, uint8_t* d) {
        for (int32_t j = 0; j < cols; ++j) {
            if (m[j] == 0)
                continue;
            // Both bytes are drawn before the difference is known, p first and q second. Leaving
            // early on a zero difference would shift the noise of the samples that follow.
            const uint32_t p = noise.Next(), q = noise.Next();
            const uint32_t t = target(r, j);
            // The scaling works on an unsigned distance; MoveBy puts the direction back. The mask
            // shrinks the distance first and the opacity shrinks that result, with a noise byte
            // for either rounding.
            const uint32_t diff = t >= d[j] ? t - d[j] : d[j] - t;
            d[j] = MoveBy(d[j], t, DitherScale8(DitherScale8(diff, m[j], p), o, q));
        }
        noise.Wrap();
    });
}

void PaintColorByMaskOpacity8(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* dst,
                              int32_t dstRowBytes, uint8_t c, uint8_t o, const PlaneSet* set)
{
    // The channel walk doesn't prepare the mask, so it is done here; the x3 and x4 forms likewise
    // do it once for their whole set of channels.
    Prepare(plane, 1, set);
    PaintOpacityChannel8(plane, top, left, rows, cols, dst, dstRowBytes, o, set, [c](int32_t, int32_t) { return c; });
}

template <int kN>
void PaintColorByMask8xN(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* const* dst,
                         int32_t dstRowBytes, const uint8_t* c, const PlaneSet* set)
{
    Prepare(plane, 1, set);
    // The channels are painted one after the other over the whole rectangle, and the noise starts
    // anew from each channel's buffer. Two channels can therefore round differently at the same
    // pixel even with equal colours.
    for (int k = 0; k < kN; ++k)
        PaintColorChannel8(plane, top, left, rows, cols, dst[k], dstRowBytes, c[k], set);
}

void PaintColorByMask8x3(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* d0, uint8_t* d1,
                         uint8_t* d2, int32_t dstRowBytes, uint8_t c0, uint8_t c1, uint8_t c2, const PlaneSet* set)
{
    // The slot's separate arguments are gathered into arrays so that one template can loop over
    // the channels; buffer k goes with colour k. The arrays need to last only for the call.
    uint8_t* d[3] = {d0, d1, d2};
    const uint8_t c[3] = {c0, c1, c2};
    PaintColorByMask8xN<3>(plane, top, left, rows, cols, d, dstRowBytes, c, set);
}

void PaintColorByMask8x4(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* d0, uint8_t* d1,
                         uint8_t* d2, uint8_t* d3, int32_t dstRowBytes, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3,
                         const PlaneSet* set)
{
    uint8_t* d[4] = {d0, d1, d2, d3};
    const uint8_t c[4] = {c0, c1, c2, c3};
    PaintColorByMask8xN<4>(plane, top, left, rows, cols, d, dstRowBytes, c, set);
}

void PaintColorByMaskOpacity8x3(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* d0,
                                uint8_t* d1, uint8_t* d2, int32_t dstRowBytes, uint8_t c0, uint8_t c1, uint8_t c2,
                                uint8_t o, const PlaneSet* set)
{
    Prepare(plane, 1, set);
    uint8_t* d[3] = {d0, d1, d2};
    const uint8_t c[3] = {c0, c1, c2};
    // The lambda holds k and c by reference. That works because the channel walk uses it before
    // returning and doesn't keep it.
    for (int k = 0; k < 3; ++k)
        PaintOpacityChannel8(plane, top, left, rows, cols, d[k], dstRowBytes, o, set,
                             [&](int32_t, int32_t) { return c[k]; });
}

void PaintColorByMaskOpacity8x4(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* d0,
                                uint8_t* d1, uint8_t* d2, uint8_t* d3, int32_t dstRowBytes, uint8_t c0, uint8_t c1,
                                uint8_t c2, uint8_t c3, uint8_t o, const PlaneSet* set)
{
    Prepare(plane, 1, set);
    uint8_t* d[4] = {d0, d1, d2, d3};
    const uint8_t c[4] = {c0, c1, c2, c3};
    for (int k = 0; k < 4; ++k)
        PaintOpacityChannel8(plane, top, left, rows, cols, d[k], dstRowBytes, o, set,
                             [&](int32_t, int32_t) { return c[k]; });
}

// ---- colour, 16-bit and float

template <class T, class Op>
void PaintChannels(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, T* const* dst, int n,
                   int32_t dstRowBytes, const PlaneSet* set, Op op)
{
    // This is the shared walk for the 16-bit, float and threshold painters. op(k, mask sample,
    // destination sample) does the whole change in place, including the decision to leave a sample
    // alone, and k picks the channel's colour or value. These formats use no noise, so the order
    // of channels and samples has no effect on separate buffers.
    Prepare(plane, 1, set);
    for (int k = 0; k < n; ++k)
        EachRow(plane, top, left, rows, cols, dst[k], dstRowBytes, set, [&](int32_t, const T* m, T* d) {
            for (int32_t j = 0; j < cols; ++j)
                op(k, m[j], d[j]);
        });
}

template <int kN>
void PaintColor16(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint16_t* const* dst,
                  int32_t dstRowBytes, const uint16_t* c, const PlaneSet* set)
{
    PaintChannels(plane, top, left, rows, cols, dst, kN, dstRowBytes, set, [&](int k, uint16_t m, uint16_t& d) {
        // Lerp16 with a mask of 0 would give back d unchanged, so the test saves work and doesn't
        // alter the result.
        if (m != 0)
            d = Lerp16(d, c[k], m);
    });
}

void PaintColorByMask16(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint16_t* dst,
                        int32_t dstRowBytes, uint16_t c, const PlaneSet* set)
{
    // A single channel is passed as an array of one: the addresses of the parameters dst and c
    // serve as the two arrays for the length of the call.
    PaintColor16<1>(plane, top, left, rows, cols, &dst, dstRowBytes, &c, set);
}
void PaintColorByMask16x3(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint16_t* d0,
                          uint16_t* d1, uint16_t* d2, int32_t dstRowBytes, uint16_t c0, uint16_t c1, uint16_t c2,
                          const PlaneSet* set)
{
    uint16_t* d[3] = {d0, d1, d2};
    const uint16_t c[3] = {c0, c1, c2};
    PaintColor16<3>(plane, top, left, rows, cols, d, dstRowBytes, c, set);
}
void PaintColorByMask16x4(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint16_t* d0,
                          uint16_t* d1, uint16_t* d2, uint16_t* d3, int32_t dstRowBytes, uint16_t c0, uint16_t c1,
                          uint16_t c2, uint16_t c3, const PlaneSet* set)
{
    uint16_t* d[4] = {d0, d1, d2, d3};
    const uint16_t c[4] = {c0, c1, c2, c3};
    PaintColor16<4>(plane, top, left, rows, cols, d, dstRowBytes, c, set);
}

void LightenColorByMask16(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint16_t* dst,
                          int32_t dstRowBytes, uint16_t c, const PlaneSet* set)
{
    PaintChannels(plane, top, left, rows, cols, &dst, 1, dstRowBytes, set, [&](int, uint16_t m, uint16_t& d) {
        // With c > d the mix lies between d and c, so the sample can only rise. Samples at or
        // above c are not touched, whatever their mask.
        if (m != 0 && c > d)
            d = Lerp16(d, c, m);
    });
}

template <int kN>
void PaintColorOpacity16(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint16_t* const* dst,
                         int32_t dstRowBytes, const uint16_t* c, uint16_t o, const PlaneSet* set)
{
    PaintChannels(plane, top, left, rows, cols, dst, kN, dstRowBytes, set, [&](int k, uint16_t m, uint16_t& d) {
        // Mask and opacity are first merged into one weight on the 0 to 32768 scale: 16384 with
        // 16384 gives 8192. At o = 32768 the weight equals the mask, so the result matches the
        // painter without opacity. A very small product, such as 1 * 16383, rounds to 0 and leaves
        // the sample as it is.
        if (m != 0)
            d = Lerp16(d, c[k], (uint32_t(m) * o + 16384) >> 15);
    });
}

void PaintColorByMaskOpacity16(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint16_t* dst,
                               int32_t dstRowBytes, uint16_t c, uint16_t o, const PlaneSet* set)
{
    PaintColorOpacity16<1>(plane, top, left, rows, cols, &dst, dstRowBytes, &c, o, set);
}
void PaintColorByMaskOpacity16x3(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint16_t* d0,
                                 uint16_t* d1, uint16_t* d2, int32_t dstRowBytes, uint16_t c0, uint16_t c1, uint16_t c2,
                                 uint16_t o, const PlaneSet* set)
{
    uint16_t* d[3] = {d0, d1, d2};
    const uint16_t c[3] = {c0, c1, c2};
    PaintColorOpacity16<3>(plane, top, left, rows, cols, d, dstRowBytes, c, o, set);
}
void PaintColorByMaskOpacity16x4(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint16_t* d0,
                                 uint16_t* d1, uint16_t* d2, uint16_t* d3, int32_t dstRowBytes, uint16_t c0,
                                 uint16_t c1, uint16_t c2, uint16_t c3, uint16_t o, const PlaneSet* set)
{
    uint16_t* d[4] = {d0, d1, d2, d3};
    const uint16_t c[4] = {c0, c1, c2, c3};
    PaintColorOpacity16<4>(plane, top, left, rows, cols, d, dstRowBytes, c, o, set);
}

// The float forms order their arguments differently from the integer ones: the row size comes
// before the buffers, and the float values come after the plane set. Keep that order when adding a
// form, since callers reach these through slots.
void PaintColorByMask32f(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, int32_t dstRowBytes,
                         float* dst, const PlaneSet* set, float c)
{
    PaintChannels(plane, top, left, rows, cols, &dst, 1, dstRowBytes, set, [&](int, float m, float& d) {
        // A zero mask leaves the sample alone even when the colour or the sample is infinite or
        // not a number, where the formula itself would produce a NaN. The mask isn't clamped, so a
        // value above 1 goes past the colour.
        if (m != 0.0f)
            d = LerpFloat(d, c, m);
    });
}
void PaintColorByMask32fx3(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, int32_t dstRowBytes,
                           float* d0, float* d1, float* d2, const PlaneSet* set, float c0, float c1, float c2)
{
    float* d[3] = {d0, d1, d2};
    const float c[3] = {c0, c1, c2};
    PaintChannels(plane, top, left, rows, cols, d, 3, dstRowBytes, set, [&](int k, float m, float& v) {
        if (m != 0.0f)
            v = LerpFloat(v, c[k], m);
    });
}
void LightenColorByMask32f(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, int32_t dstRowBytes,
                           float* dst, const PlaneSet* set, float c)
{
    PaintChannels(plane, top, left, rows, cols, &dst, 1, dstRowBytes, set, [&](int, float m, float& d) {
        // The test is m > 0 here, not m != 0 as in the painting forms: a negative mask would push
        // the sample down, which a lightening step must not do. A NaN mask fails the test as well.
        if (m > 0.0f && c > d)
            d = d + (c - d) * m;
    });
}
void PaintColorByMaskOpacity32f(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                int32_t dstRowBytes, float* dst, const PlaneSet* set, float c, float o)
{
    PaintChannels(plane, top, left, rows, cols, &dst, 1, dstRowBytes, set, [&](int, float m, float& d) {
        // The cast rounds m * o to float before it scales the difference, also where the platform
        // computes in a wider type. With o = 1 the weight is the mask itself.
        if (m != 0.0f)
            d = d + (c - d) * float(m * o);
    });
}
void PaintColorByMaskOpacity32fx3(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                  int32_t dstRowBytes, float* d0, float* d1, float* d2, const PlaneSet* set, float c0,
                                  float c1, float c2, float o)
{
    float* d[3] = {d0, d1, d2};
    const float c[3] = {c0, c1, c2};
    PaintChannels(plane, top, left, rows, cols, d, 3, dstRowBytes, set, [&](int k, float m, float& v) {
        // The same merged weight as in the single-channel form; it is worked out again for every
        // channel, as PaintChannels finishes one channel before starting the next.
        if (m != 0.0f)
            v = v + (c[k] - v) * float(m * o);
    });
}

// ---- thresholds

// dst and v hold one target and one value a channel.
template <class T, class Th>
void SetWhereN(int32_t plane, Th t, int32_t top, int32_t left, int32_t rows, int32_t cols,
               std::initializer_list<T*> dst, int32_t dstRowBytes, std::initializer_list<T> v, const PlaneSet* set,
               bool raise)
{
    // The values live in the caller's braced list, which lasts until the whole call ends, so
    // holding a bare pointer to them is enough. dst and v must have the same length: the number of
    // channels is taken from dst alone.
    const T* value = v.begin();
    PaintChannels(plane, top, left, rows, cols, dst.begin(), int(dst.size()), dstRowBytes, set, [&](int k, T m, T& d) {
        // Written as a negated >= so that a NaN in the mask or the threshold leaves the sample
        // alone; m < t would be false for NaN and let it through. A mask equal to the threshold
        // counts as reached.
        if (!(Th(m) >= t))
            return;
        // Without raise the value is stored whatever was there. With raise it is stored only over
        // smaller samples, so 90 over 120 leaves 120 and 90 over 60 gives 90.
        if (!raise || d < value[k])
            d = value[k];
    });
}

void SetWhereMaskAtLeast8(int32_t plane, int32_t t, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* dst,
                          int32_t dstRowBytes, uint8_t v, const PlaneSet* set)
{
    // The 8-bit threshold is compared as int32_t, so it may lie outside the sample range: 0 or
    // less sets the whole rectangle, unmasked samples included, and 256 or more sets nothing.
    SetWhereN<uint8_t, int32_t>(plane, t, top, left, rows, cols, {dst}, dstRowBytes, {v}, set, false);
}
void SetWhereMaskAtLeast8x3(int32_t plane, int32_t t, int32_t top, int32_t left, int32_t rows, int32_t cols,
                            uint8_t* d0, uint8_t* d1, uint8_t* d2, int32_t dstRowBytes, uint8_t v0, uint8_t v1,
                            uint8_t v2, const PlaneSet* set)
{
    SetWhereN<uint8_t, int32_t>(plane, t, top, left, rows, cols, {d0, d1, d2}, dstRowBytes, {v0, v1, v2}, set, false);
}
void SetWhereMaskAtLeast8x4(int32_t plane, int32_t t, int32_t top, int32_t left, int32_t rows, int32_t cols,
                            uint8_t* d0, uint8_t* d1, uint8_t* d2, uint8_t* d3, int32_t dstRowBytes, uint8_t v0,
                            uint8_t v1, uint8_t v2, uint8_t v3, const PlaneSet* set)
{
    SetWhereN<uint8_t, int32_t>(plane, t, top, left, rows, cols, {d0, d1, d2, d3}, dstRowBytes, {v0, v1, v2, v3}, set,
                                false);
}
void SetWhereMaskAtLeast16(int32_t plane, uint16_t t, int32_t top, int32_t left, int32_t rows, int32_t cols,
                           uint16_t* dst, int32_t dstRowBytes, uint16_t v, const PlaneSet* set)
{
    // The 16-bit threshold has the type of the mask. 0 is reached by every sample, so it fills the
    // rectangle.
    SetWhereN<uint16_t, uint16_t>(plane, t, top, left, rows, cols, {dst}, dstRowBytes, {v}, set, false);
}
void SetWhereMaskAtLeast16x3(int32_t plane, uint16_t t, int32_t top, int32_t left, int32_t rows, int32_t cols,
                             uint16_t* d0, uint16_t* d1, uint16_t* d2, int32_t dstRowBytes, uint16_t v0, uint16_t v1,
                             uint16_t v2, const PlaneSet* set)
{
    SetWhereN<uint16_t, uint16_t>(plane, t, top, left, rows, cols, {d0, d1, d2}, dstRowBytes, {v0, v1, v2}, set, false);
}
void SetWhereMaskAtLeast16x4(int32_t plane, uint16_t t, int32_t top, int32_t left, int32_t rows, int32_t cols,
                             uint16_t* d0, uint16_t* d1, uint16_t* d2, uint16_t* d3, int32_t dstRowBytes, uint16_t v0,
                             uint16_t v1, uint16_t v2, uint16_t v3, const PlaneSet* set)
{
    SetWhereN<uint16_t, uint16_t>(plane, t, top, left, rows, cols, {d0, d1, d2, d3}, dstRowBytes, {v0, v1, v2, v3}, set,
                                  false);
}
void SetWhereMaskAtLeast32f(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, int32_t dstRowBytes,
                            float* dst, const PlaneSet* set, float t, float v)
{
    // Widening float to double is exact, so mask and threshold compare just as they would as
    // floats.
    SetWhereN<float, double>(plane, double(t), top, left, rows, cols, {dst}, dstRowBytes, {v}, set, false);
}
void SetWhereMaskAtLeast32fx3(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, int32_t dstRowBytes,
                              float* d0, float* d1, float* d2, const PlaneSet* set, float t, float v0, float v1,
                              float v2)
{
    SetWhereN<float, double>(plane, double(t), top, left, rows, cols, {d0, d1, d2}, dstRowBytes, {v0, v1, v2}, set,
                             false);
}
void RaiseWhereMaskAtLeast8(int32_t plane, int32_t t, int32_t top, int32_t left, int32_t rows, int32_t cols,
                            uint8_t* dst, int32_t dstRowBytes, uint8_t v, const PlaneSet* set)
{
    // The final true turns on the raise rule; otherwise this is the same walk as the setting form.
    SetWhereN<uint8_t, int32_t>(plane, t, top, left, rows, cols, {dst}, dstRowBytes, {v}, set, true);
}
void RaiseWhereMaskAtLeast16(int32_t plane, uint16_t t, int32_t top, int32_t left, int32_t rows, int32_t cols,
                             uint16_t* dst, int32_t dstRowBytes, uint16_t v, const PlaneSet* set)
{
    SetWhereN<uint16_t, uint16_t>(plane, t, top, left, rows, cols, {dst}, dstRowBytes, {v}, set, true);
}
// The value comes before the threshold here, while the setting float forms take the threshold
// first. Both are floats, so the compiler won't notice if they are swapped.
void RaiseWhereMaskAtLeast32f(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, int32_t dstRowBytes,
                              float* dst, const PlaneSet* set, float v, float t)
{
    // SetWhereN wants the threshold first, so the two floats change places on the way in.
    SetWhereN<float, double>(plane, double(t), top, left, rows, cols, {dst}, dstRowBytes, {v}, set, true);
}

void SetBitsWhereMaskAtLeast8(int32_t plane, int32_t t, int32_t top, int32_t left, int32_t rows, int32_t cols,
                              uint8_t* bits, int32_t firstBit, int32_t bitsRowBytes, int32_t setFlag,
                              const PlaneSet* set)
{
    // Eight destination samples share a byte here, so the sample-based row walk doesn't fit and
    // the loop is written out, with its own check for an empty rectangle.
    Prepare(plane, 1, set);
    if (rows < 1 || cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* m = PlaneAt<uint8_t>(set, plane, int64_t(top) + r, left);
        uint8_t* row = RowAt(bits, r, bitsRowBytes);
        for (int32_t c = 0; c < cols; ++c) {
            if (int32_t(m[c]) < t)
                continue;
            // firstBit is counted from the start of the bit row, and the highest bit of a byte is
            // the leftmost. With firstBit = 5 and c = 6, i is 11: byte 1, bit 128 >> 3 = 16. The
            // sum is 64 bits wide so that it can't overflow.
            const int64_t i = int64_t(firstBit) + c;
            const uint8_t bit = uint8_t(128u >> (i & 7));
            // A positive flag sets the bit; zero or a negative one clears it. Either way the other
            // seven bits of the byte are kept, so what lies beside the rectangle in its first and
            // last byte survives.
            if (setFlag > 0)
                row[i >> 3] |= bit;
            else
                row[i >> 3] &= uint8_t(~bit);
        }
    }
}

// ---- source planes

void PaintPlaneByMask8(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* dst,
                       int32_t dstRowBytes, const PlaneSet* set)
{
    // Mask and source may be different planes, so both are prepared. They are read at the same top
    // and left, which means the source is lined up with the mask and not with the destination
    // buffer.
    Prepare(mask, 1, set);
    Prepare(src, 1, set);
    Noise noise(dst);
    EachRow(mask, top, left, rows, cols, dst, dstRowBytes, set, [&](int32_t r, const uint8_t* m, uint8_t* d) {
        const uint8_t* s = PlaneAt<uint8_t>(set, src, int64_t(top) + r, left);
        Noise row(nullptr);
        // The noise follows the scheme of the column-indexed colour painter: an aligned start for
        // the row, then lookup by column.
        row.Set(AlignedRowStart(noise.Pointer(), m));
        auto one = [&](int32_t j) {
            if (m[j] != 0)
                d[j] = DitherLerp8(d[j], s[j], m[j], row.At(j));
        };
        auto full = [&](int32_t j) { std::memcpy(d + j, s + j, 4); };
        // If the four destination samples already equal the source, the word is left alone. Unlike
        // the colour form, this one has a cheap comparison for that, and it covers partly masked
        // words too.
        auto same = [&](int32_t j) { return std::memcmp(d + j, s + j, 4) == 0; };
        // full is reached only when same has said no, so the four-byte copy is made just where it
        // changes something.
        WordRow(m, cols, one, full, same);
        // As in the colour form, the step to the next row counts from the aligned start and
        // doesn't depend on how many words were skipped.
        noise.Set(row.Pointer() + cols + 4);
        noise.Wrap();
    });
}

template <int kN>
void PaintPlaneByMask8xN(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                         uint8_t* const* dst, int32_t dstRowBytes, const PlaneSet* set)
{
    // The source is a run of kN consecutive planes starting at src, and channel k comes from plane
    // src + k.
    Prepare(mask, 1, set);
    Prepare(src, kN, set);
    if (rows < 1 || cols < 1)
        return;
    // The noise is seeded with the address of the first source sample, not with a destination
    // buffer as in the other mask painters. The check for an empty rectangle has to come first,
    // because forming that address needs a valid position.
    Noise noise(PlaneAt<uint8_t>(set, src, top, left));
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* m = PlaneAt<uint8_t>(set, mask, int64_t(top) + r, left);
        for (int32_t j = 0; j < cols; ++j) {
            if (m[j] == 0)
                continue;
            // All channels of a pixel are done before the next pixel, so one noise stream runs
            // through them in turn. Looping over channels on the outside instead would hand out
            // the bytes in another order and change the result.
            for (int k = 0; k < kN; ++k) {
                const uint8_t s = *PlaneAt<uint8_t>(set, src + k, int64_t(top) + r, int64_t(left) + j);
                uint8_t& d = RowAt(dst[k], r, dstRowBytes)[j];
                // A full mask copies and takes no noise.
                d = m[j] == 255 ? s : DitherLerp8(d, s, m[j], noise.Next());
            }
            // Wrap follows each partly masked pixel rather than the end of the row, so at most kN
            // bytes are drawn between two calls. Zero and full masks draw nothing and need no
            // call.
            if (m[j] != 255)
                noise.Wrap();
        }
    }
}

void PaintPlaneByMask8x3(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* d0,
                         uint8_t* d1, uint8_t* d2, int32_t dstRowBytes, const PlaneSet* set)
{
    uint8_t* d[3] = {d0, d1, d2};
    PaintPlaneByMask8xN<3>(mask, src, top, left, rows, cols, d, dstRowBytes, set);
}
void PaintPlaneByMask8x4(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* d0,
                         uint8_t* d1, uint8_t* d2, uint8_t* d3, int32_t dstRowBytes, const PlaneSet* set)
{
    uint8_t* d[4] = {d0, d1, d2, d3};
    PaintPlaneByMask8xN<4>(mask, src, top, left, rows, cols, d, dstRowBytes, set);
}

template <int kN>
void PaintPlaneOpacity8xN(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                          uint8_t* const* dst, int32_t dstRowBytes, uint8_t o, const PlaneSet* set)
{
    Prepare(mask, 1, set);
    Prepare(src, kN, set);
    // In contrast to the form without opacity, the channels run one after the other here, and each
    // restarts the noise from its own buffer. A full mask gets no shortcut either: it goes through
    // both scalings and takes two bytes like any other.
    for (int k = 0; k < kN; ++k)
        PaintOpacityChannel8(mask, top, left, rows, cols, dst[k], dstRowBytes, o, set, [&](int32_t r, int32_t j) {
            return *PlaneAt<uint8_t>(set, src + k, int64_t(top) + r, int64_t(left) + j);
        });
}

void PaintPlaneByMaskOpacity8(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                              uint8_t* dst, int32_t dstRowBytes, uint8_t o, const PlaneSet* set)
{
    // One channel goes through the same template, with the address of the parameter as its array
    // of one buffer.
    PaintPlaneOpacity8xN<1>(mask, src, top, left, rows, cols, &dst, dstRowBytes, o, set);
}
void PaintPlaneByMaskOpacity8x3(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                uint8_t* d0, uint8_t* d1, uint8_t* d2, int32_t dstRowBytes, uint8_t o,
                                const PlaneSet* set)
{
    uint8_t* d[3] = {d0, d1, d2};
    PaintPlaneOpacity8xN<3>(mask, src, top, left, rows, cols, d, dstRowBytes, o, set);
}
void PaintPlaneByMaskOpacity8x4(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                uint8_t* d0, uint8_t* d1, uint8_t* d2, uint8_t* d3, int32_t dstRowBytes, uint8_t o,
                                const PlaneSet* set)
{
    uint8_t* d[4] = {d0, d1, d2, d3};
    PaintPlaneOpacity8xN<4>(mask, src, top, left, rows, cols, d, dstRowBytes, o, set);
}

// 16-bit and float: the target of channel k is source plane src + k.
template <class T, class Op>
void PaintFromPlanes(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols, T* const* dst,
                     int n, int32_t dstRowBytes, const PlaneSet* set, Op op)
{
    // The counterpart of PaintChannels for source planes: op gets the mask sample, the source
    // sample and the destination sample, and needs no channel number because the right source
    // plane is already chosen. Both the mask and all n source planes are prepared before the first
    // address is taken.
    Prepare(mask, 1, set);
    Prepare(src, n, set);
    if (rows < 1 || cols < 1)
        return;
    const int64_t ds = SampleStride<T>(dstRowBytes);
    for (int k = 0; k < n; ++k)
        for (int32_t r = 0; r < rows; ++r) {
            // Mask and source rows are found in the planes at top + r and left, while the
            // destination row counts from the buffer's start. The mask row is looked up again for
            // each channel, since a channel runs over all rows before the next begins.
            const T* m = PlaneAt<T>(set, mask, int64_t(top) + r, left);
            const T* s = PlaneAt<T>(set, src + k, int64_t(top) + r, left);
            T* d = dst[k] + r * ds;
            for (int32_t j = 0; j < cols; ++j)
                op(m[j], s[j], d[j]);
        }
}

// The 16-bit rule as a plain function, passed as op by the one-, three- and four-channel forms. A
// mask of 32768 gives exactly s.
void Plane16(uint16_t m, uint16_t s, uint16_t& d)
{
    if (m != 0)
        d = Lerp16(d, s, m);
}

void PaintPlaneByMask16(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols, uint16_t* dst,
                        int32_t dstRowBytes, const PlaneSet* set)
{
    PaintFromPlanes(mask, src, top, left, rows, cols, &dst, 1, dstRowBytes, set, Plane16);
}
void PaintPlaneByMask16x3(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                          uint16_t* d0, uint16_t* d1, uint16_t* d2, int32_t dstRowBytes, const PlaneSet* set)
{
    uint16_t* d[3] = {d0, d1, d2};
    PaintFromPlanes(mask, src, top, left, rows, cols, d, 3, dstRowBytes, set, Plane16);
}
void PaintPlaneByMask16x4(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                          uint16_t* d0, uint16_t* d1, uint16_t* d2, uint16_t* d3, int32_t dstRowBytes,
                          const PlaneSet* set)
{
    uint16_t* d[4] = {d0, d1, d2, d3};
    PaintFromPlanes(mask, src, top, left, rows, cols, d, 4, dstRowBytes, set, Plane16);
}

template <int kN>
void PaintPlaneOpacity16(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                         uint16_t* const* d, int32_t dstRowBytes, uint16_t o, const PlaneSet* set)
{
    // The opacity is merged into the mask with the same rounding as in the colour painters, so a
    // plane filled with one value paints like that colour.
    PaintFromPlanes(mask, src, top, left, rows, cols, d, kN, dstRowBytes, set,
                    [o](uint16_t m, uint16_t s, uint16_t& v) {
                        if (m != 0)
                            v = Lerp16(v, s, (uint32_t(m) * o + 16384) >> 15);
                    });
}
void PaintPlaneByMaskOpacity16(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                               uint16_t* dst, int32_t dstRowBytes, uint16_t o, const PlaneSet* set)
{
    PaintPlaneOpacity16<1>(mask, src, top, left, rows, cols, &dst, dstRowBytes, o, set);
}
void PaintPlaneByMaskOpacity16x3(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                 uint16_t* d0, uint16_t* d1, uint16_t* d2, int32_t dstRowBytes, uint16_t o,
                                 const PlaneSet* set)
{
    uint16_t* d[3] = {d0, d1, d2};
    PaintPlaneOpacity16<3>(mask, src, top, left, rows, cols, d, dstRowBytes, o, set);
}
void PaintPlaneByMaskOpacity16x4(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                 uint16_t* d0, uint16_t* d1, uint16_t* d2, uint16_t* d3, int32_t dstRowBytes,
                                 uint16_t o, const PlaneSet* set)
{
    uint16_t* d[4] = {d0, d1, d2, d3};
    PaintPlaneOpacity16<4>(mask, src, top, left, rows, cols, d, dstRowBytes, o, set);
}

// The float rule behind the one- and three-channel forms. With a mask of 1 the result is s up to
// rounding, not a bitwise copy.
void PlaneFloat(float m, float s, float& d)
{
    if (m != 0.0f)
        d = LerpFloat(d, s, m);
}

void PaintPlaneByMask32f(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                         int32_t dstRowBytes, float* dst, const PlaneSet* set)
{
    PaintFromPlanes(mask, src, top, left, rows, cols, &dst, 1, dstRowBytes, set, PlaneFloat);
}
void PaintPlaneByMask32fx3(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                           int32_t dstRowBytes, float* d0, float* d1, float* d2, const PlaneSet* set)
{
    float* d[3] = {d0, d1, d2};
    PaintFromPlanes(mask, src, top, left, rows, cols, d, 3, dstRowBytes, set, PlaneFloat);
}
void PaintPlaneByMaskOpacity32f(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                int32_t dstRowBytes, float* dst, const PlaneSet* set, float o)
{
    // Only o needs capturing; the source value arrives through op. Neither m nor o is clamped, so
    // a product outside 0 to 1 carries the sample past the source or away from it.
    PaintFromPlanes(mask, src, top, left, rows, cols, &dst, 1, dstRowBytes, set, [o](float m, float s, float& d) {
        if (m != 0.0f)
            d = d + (s - d) * float(m * o);
    });
}
void PaintPlaneByMaskOpacity32fx3(int32_t mask, int32_t src, int32_t top, int32_t left, int32_t rows, int32_t cols,
                                  int32_t dstRowBytes, float* d0, float* d1, float* d2, const PlaneSet* set, float o)
{
    float* d[3] = {d0, d1, d2};
    PaintFromPlanes(mask, src, top, left, rows, cols, d, 3, dstRowBytes, set, [o](float m, float s, float& v) {
        if (m != 0.0f)
            v = v + (s - v) * float(m * o);
    });
}

// ---- plane ranges by one opacity

template <class T>
void CopyPlaneRects(int32_t firstSrc, int32_t firstDst, int32_t count, int32_t top, int32_t left, int32_t rows,
                    int32_t cols, const PlaneSet* set)
{
    // One byte-wise rectangle copy from the memo set serves all three formats, so the width is
    // handed over in bytes: 100 floats become 400. Source and destination share the plane set's
    // row size.
    auto copy = Routine(memo::kCopyRect8Slot);
    // Planes are copied in rising order. If the two ranges overlap with firstDst = firstSrc + 1,
    // the second step reads the plane the first has just written, and the first plane spreads
    // through the range.
    for (int32_t k = 0; k < count; ++k)
        copy(reinterpret_cast<const uint8_t*>(PlaneAt<T>(set, firstSrc + k, top, left)),
             reinterpret_cast<uint8_t*>(PlaneAt<T>(set, firstDst + k, top, left)), rows, cols * int32_t(sizeof(T)),
             set->rowBytes, set->rowBytes);
}

template <class T, class Op>
void BlendPlaneRects(int32_t firstSrc, int32_t firstDst, int32_t count, int32_t top, int32_t left, int32_t rows,
                     int32_t cols, const PlaneSet* set, Op op)
{
    // op is taken by value, and this one copy serves all rows of all planes, so a state kept in
    // it, such as the 8-bit noise position, runs on from plane to plane. As in the copy,
    // overlapping ranges read planes that were already blended.
    for (int32_t k = 0; k < count; ++k)
        for (int32_t r = 0; r < rows; ++r) {
            const T* s = PlaneAt<T>(set, firstSrc + k, int64_t(top) + r, left);
            T* d = PlaneAt<T>(set, firstDst + k, int64_t(top) + r, left);
            op.Row(s, d, cols);
        }
}

void BlendPlanesByOpacity8(int32_t firstSrc, int32_t firstDst, int32_t count, int32_t top, int32_t left, int32_t rows,
                           int32_t cols, uint8_t o, const PlaneSet* set)
{
    // Both ranges are prepared before the early exit, so this happens even when the rectangle is
    // empty or the opacity is 0 and no sample is read.
    Prepare(firstSrc, count, set);
    Prepare(firstDst, count, set);
    if (rows < 1 || cols < 1 || o == 0)
        return;
    // Full opacity is an exact copy and takes no noise.
    if (o == 255) {
        CopyPlaneRects<uint8_t>(firstSrc, firstDst, count, top, left, rows, cols, set);
        return;
    }
    // The op carries its noise along with the opacity. It is seeded once, with the first sample of
    // the first destination plane, and not again for the later planes.
    struct Op {
        Noise noise;
        uint32_t o;
        void Row(const uint8_t* s, uint8_t* d, int32_t cols)
        {
            // Noise is looked up by column, and the position moves on only after the row, by its
            // width plus 4. No alignment to a mask is needed here, as there is no mask and no
            // word-wise walk.
            for (int32_t j = 0; j < cols; ++j)
                d[j] = DitherLerp8(d[j], s[j], o, noise.At(j));
            noise.Set(noise.Pointer() + cols + 4);
            noise.Wrap();
        }
    } op{Noise(PlaneAt<uint8_t>(set, firstDst, top, left)), o};
    BlendPlaneRects<uint8_t>(firstSrc, firstDst, count, top, left, rows, cols, set, op);
}

void BlendPlanesByOpacity16(int32_t firstSrc, int32_t firstDst, int32_t count, int32_t top, int32_t left, int32_t rows,
                            int32_t cols, uint8_t o, const PlaneSet* set)
{
    Prepare(firstSrc, count, set);
    Prepare(firstDst, count, set);
    if (rows < 1 || cols < 1 || o == 0)
        return;
    // The opacity is an 8-bit value here too, although the samples are 16 bits wide: 255 is full,
    // not 32768.
    if (o == 255) {
        CopyPlaneRects<uint16_t>(firstSrc, firstDst, count, top, left, rows, cols, set);
        return;
    }
    // This op has no state, so its Row is const and the order of rows doesn't matter.
    struct Op {
        uint32_t o;
        void Row(const uint16_t* s, uint16_t* d, int32_t cols) const
        {
            // The branch keeps the difference positive, which matters because multiplying by the
            // unsigned o would turn a negative one into a huge number. s = 30000, d = 10000 and o
            // = 128 give a step of 2560127 / 255 = 10039, so the sample becomes 20039.
            for (int32_t j = 0; j < cols; ++j)
                d[j] = s[j] >= d[j] ? uint16_t(d[j] + ((s[j] - d[j]) * o + 127) / 255)
                                    : uint16_t(d[j] - ((d[j] - s[j]) * o + 127) / 255);
        }
    } op{o};
    BlendPlaneRects<uint16_t>(firstSrc, firstDst, count, top, left, rows, cols, set, op);
}

void BlendPlanesByOpacity32f(int32_t firstSrc, int32_t firstDst, int32_t count, int32_t top, int32_t left, int32_t rows,
                             int32_t cols, const PlaneSet* set, float o)
{
    Prepare(firstSrc, count, set);
    Prepare(firstDst, count, set);
    if (rows < 1 || cols < 1 || o == 0.0f)
        return;
    // Copying at 1 delivers the source bit for bit, which the formula below doesn't guarantee
    // because of rounding.
    if (o == 1.0f) {
        CopyPlaneRects<float>(firstSrc, firstDst, count, top, left, rows, cols, set);
        return;
    }
    struct Op {
        float o;
        void Row(const float* s, float* d, int32_t cols) const
        {
            // The opacity isn't limited to 0 to 1: 1.5 moves half the difference past the source,
            // and a negative value moves away from it.
            for (int32_t j = 0; j < cols; ++j)
                d[j] = (s[j] - d[j]) * o + d[j];
        }
    } op{o};
    BlendPlaneRects<float>(firstSrc, firstDst, count, top, left, rows, cols, set, op);
}

}  // namespace

// The painters above are local to this file, so this list is the way they become reachable: a new
// one has no effect until it is entered here.
void FillPntgPaintSlots()
{
    // A slot and its routine must agree in format, channel count and argument order. The float
    // routines differ from the integer ones in that order, so an entry can't simply be moved from
    // one format's slot to another's.
    FillSlots(kPntg, {
                         {kPaintColorByMask8Slot, &PaintColorByMask8},
                         {kLightenColorByMask8Slot, &LightenColorByMask8},
                         {kSetWhereMaskAtLeast8Slot, &SetWhereMaskAtLeast8},
                         {kSetBitsWhereMaskAtLeast8Slot, &SetBitsWhereMaskAtLeast8},
                         {kRaiseWhereMaskAtLeast8Slot, &RaiseWhereMaskAtLeast8},
                         {kPaintColorByMaskOpacity8Slot, &PaintColorByMaskOpacity8},
                         {kPaintPlaneByMaskOpacity8Slot, &PaintPlaneByMaskOpacity8},
                         {kPaintPlaneByMask8Slot, &PaintPlaneByMask8},
                         {kBlendPlanesByOpacity8Slot, &BlendPlanesByOpacity8},
                         {kSetWhereMaskAtLeast8x3Slot, &SetWhereMaskAtLeast8x3},
                         {kSetWhereMaskAtLeast8x4Slot, &SetWhereMaskAtLeast8x4},
                         {kPaintColorByMask8x3Slot, &PaintColorByMask8x3},
                         {kPaintColorByMask8x4Slot, &PaintColorByMask8x4},
                         {kPaintColorByMaskOpacity8x3Slot, &PaintColorByMaskOpacity8x3},
                         {kPaintColorByMaskOpacity8x4Slot, &PaintColorByMaskOpacity8x4},
                         {kPaintPlaneByMask8x3Slot, &PaintPlaneByMask8x3},
                         {kPaintPlaneByMask8x4Slot, &PaintPlaneByMask8x4},
                         {kPaintPlaneByMaskOpacity8x3Slot, &PaintPlaneByMaskOpacity8x3},
                         {kPaintPlaneByMaskOpacity8x4Slot, &PaintPlaneByMaskOpacity8x4},
                         {kPaintColorByMask16Slot, &PaintColorByMask16},
                         {kPaintColorByMask16x3Slot, &PaintColorByMask16x3},
                         {kPaintColorByMask16x4Slot, &PaintColorByMask16x4},
                         {kSetWhereMaskAtLeast16Slot, &SetWhereMaskAtLeast16},
                         {kSetWhereMaskAtLeast16x3Slot, &SetWhereMaskAtLeast16x3},
                         {kSetWhereMaskAtLeast16x4Slot, &SetWhereMaskAtLeast16x4},
                         {kPaintColorByMaskOpacity16Slot, &PaintColorByMaskOpacity16},
                         {kPaintColorByMaskOpacity16x3Slot, &PaintColorByMaskOpacity16x3},
                         {kPaintColorByMaskOpacity16x4Slot, &PaintColorByMaskOpacity16x4},
                         {kLightenColorByMask16Slot, &LightenColorByMask16},
                         {kRaiseWhereMaskAtLeast16Slot, &RaiseWhereMaskAtLeast16},
                         {kPaintPlaneByMask16Slot, &PaintPlaneByMask16},
                         {kPaintPlaneByMask16x3Slot, &PaintPlaneByMask16x3},
                         {kPaintPlaneByMask16x4Slot, &PaintPlaneByMask16x4},
                         {kPaintPlaneByMaskOpacity16Slot, &PaintPlaneByMaskOpacity16},
                         {kPaintPlaneByMaskOpacity16x3Slot, &PaintPlaneByMaskOpacity16x3},
                         {kPaintPlaneByMaskOpacity16x4Slot, &PaintPlaneByMaskOpacity16x4},
                         {kBlendPlanesByOpacity16Slot, &BlendPlanesByOpacity16},
                         {kPaintColorByMask32fSlot, &PaintColorByMask32f},
                         {kPaintColorByMask32fx3Slot, &PaintColorByMask32fx3},
                         {kSetWhereMaskAtLeast32fSlot, &SetWhereMaskAtLeast32f},
                         {kSetWhereMaskAtLeast32fx3Slot, &SetWhereMaskAtLeast32fx3},
                         {kPaintColorByMaskOpacity32fSlot, &PaintColorByMaskOpacity32f},
                         {kPaintColorByMaskOpacity32fx3Slot, &PaintColorByMaskOpacity32fx3},
                         {kLightenColorByMask32fSlot, &LightenColorByMask32f},
                         {kRaiseWhereMaskAtLeast32fSlot, &RaiseWhereMaskAtLeast32f},
                         {kPaintPlaneByMask32fSlot, &PaintPlaneByMask32f},
                         {kPaintPlaneByMask32fx3Slot, &PaintPlaneByMask32fx3},
                         {kPaintPlaneByMaskOpacity32fSlot, &PaintPlaneByMaskOpacity32f},
                         {kPaintPlaneByMaskOpacity32fx3Slot, &PaintPlaneByMaskOpacity32fx3},
                         {kBlendPlanesByOpacity32fSlot, &BlendPlanesByOpacity32f},
                     });
}

}  // namespace pixelprocs::pntg
