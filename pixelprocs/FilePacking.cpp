// The file set's sample packing: 1-, 2-, 4- and 12-bit samples, 5-5-5 words and
// bit planes; the horizontal differencing predictors; and the whole-image tests
// and the alpha recovery from a dark and a light rendering.

#include "pixelprocs/File.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <algorithm>

namespace pixelprocs::file {

namespace {

// ---- tests over 4-byte pixels

template <class Decides>
bool AnyPixel(const uint8_t* pixels, int32_t rows, int32_t cols, int32_t stride, Decides decides)
{
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* p = RowAt(pixels, r, stride);
        for (int32_t c = 0; c < cols; ++c, p += 4) {
            if (decides(p))
                return true;
        }
    }
    return false;
}

bool TestEqualChannels8(const uint8_t* pixels, int32_t rows, int32_t cols, int32_t stride)
{
    return !AnyPixel(pixels, rows, cols, stride, [](const uint8_t* p) { return p[1] != p[2] || p[2] != p[3]; });
}

// Looks at byte 1 alone. The result speaks for all three of bytes 1 to 3 only if
// TestEqualChannels8 holds as well.
bool TestBinaryChannel8(const uint8_t* pixels, int32_t rows, int32_t cols, int32_t stride)
{
    return !AnyPixel(pixels, rows, cols, stride, [](const uint8_t* p) { return p[1] != 0 && p[1] != 255; });
}

bool TestAnyNonzeroChannel8(const uint8_t* pixels, int32_t rows, int32_t cols, int32_t stride)
{
    return AnyPixel(pixels, rows, cols, stride, [](const uint8_t* p) { return p[0] != 0; });
}

// ---- unpacking

// Sample i of a row of `bits`-bit fields, most significant field first.
template <int kBits>
uint32_t Field(const uint8_t* row, int64_t i)
{
    constexpr int kPerByte = 8 / kBits;
    const int shift = 8 - kBits * int(i % kPerByte + 1);
    return (row[i / kPerByte] >> shift) & ((1u << kBits) - 1);
}

// `first` and `step` count samples, not bytes: first 1 and step 3 pull the second of three
// interleaved channels, samples 1, 4, 7 and so on. The output is one byte per sample, packed
// closely; a zero scale keeps the raw field value.
template <int kBits>
void UnpackSamples(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t first, int32_t step,
                   int32_t srcStride, int32_t dstStride, uint8_t scale)
{
    // Scaling widens the field to 0..255: 4-bit x 17, 2-bit x 85, 1-bit x 255.
    constexpr uint32_t kScale = 255 / ((1u << kBits) - 1);
    const uint32_t factor = scale ? kScale : 1;
    if (cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* in = RowAt(src, r, srcStride);
        uint8_t* out = RowAt(dst, r, dstStride);
        for (int32_t k = 0; k < cols; ++k)
            out[k] = uint8_t(Field<kBits>(in, int64_t(first) + int64_t(k) * step) * factor);
    }
}

void UnpackNibbles(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t first, int32_t step,
                   int32_t srcStride, int32_t dstStride, uint8_t scale)
{
    UnpackSamples<4>(src, dst, rows, cols, first, step, srcStride, dstStride, scale);
}

void UnpackTwoBits(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t first, int32_t step,
                   int32_t srcStride, int32_t dstStride, uint8_t scale)
{
    UnpackSamples<2>(src, dst, rows, cols, first, step, srcStride, dstStride, scale);
}

void UnpackOneBitSamples(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t first, int32_t step,
                         int32_t srcStride, int32_t dstStride, uint8_t scale)
{
    UnpackSamples<1>(src, dst, rows, cols, first, step, srcStride, dstStride, scale);
}

// The strides can be 0 because only row 0 is addressed. Values come out unscaled.
void UnpackNibbleRow(const uint8_t* src, uint8_t* dst, int16_t count, int16_t first)
{
    UnpackSamples<4>(src, dst, 1, count, first, 1, 0, 0, 0);
}

void UnpackTwoBitRow(const uint8_t* src, uint8_t* dst, int16_t count, int16_t first)
{
    UnpackSamples<2>(src, dst, 1, count, first, 1, 0, 0, 0);
}

// Nibble n of a row: the high half of its byte when n is even.
uint32_t Nibble(const uint8_t* row, int64_t n)
{
    return (n & 1) ? (row[n >> 1] & 15u) : (row[n >> 1] >> 4);
}

// Three nibbles make a sample, the high one first, so two samples share three bytes: AB CD EF
// holds 0xABC and 0xDEF. An odd sample therefore starts in the middle of a byte.
void Unpack12To16(const uint8_t* src, uint16_t* dst, int32_t rows, int32_t cols, int32_t first, int32_t step,
                  int32_t srcStride, int32_t dstStride)
{
    if (cols < 1)
        return;
    const int64_t ds = SampleStride<uint16_t>(dstStride);
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* in = RowAt(src, r, srcStride);
        uint16_t* out = dst + r * ds;
        for (int32_t k = 0; k < cols; ++k) {
            const int64_t n = 3 * (int64_t(first) + int64_t(k) * step);
            const uint32_t v = (Nibble(in, n) << 8) | (Nibble(in, n + 1) << 4) | Nibble(in, n + 2);
            // Maps 0..4095 to 0..32768, not to 65535, rounding to the nearest value: 2048 becomes
            // 16388 and 4095 becomes 32768. The largest product, 4095 * 32768, fits in 32 bits.
            out[k] = uint16_t((v * 32768 + 2047) / 4095);
        }
    }
}

// ---- packing

void PackNibbles(const uint8_t* src, uint8_t* dst, int16_t count)
{
    // Values are not masked: stray high bits spill into the neighbouring field.
    int32_t i = 0;
    for (; i + 1 < count; i += 2)
        *dst++ = uint8_t((src[i] << 4) + src[i + 1]);
    if (i < count)
        *dst = uint8_t(src[i] << 4);
}

// The first sample takes the top two bits, and unused fields of the last byte are zero. 1, 2, 3,
// 0, 2 give 6C 80. As in PackNibbles, values above the field's range are not masked.
void PackTwoBits(const uint8_t* src, uint8_t* dst, int16_t count)
{
    for (int32_t i = 0; i < count; i += 4) {
        uint32_t byte = 0;
        for (int32_t j = 0; j < 4 && i + j < count; ++j)
            byte += uint32_t(src[i + j]) << (6 - 2 * j);
        *dst++ = uint8_t(byte);
    }
}

// Repeats the top three bits at the bottom so that the full range is reached: 31 gives 255, 16
// gives 132 and 0 gives 0. Shifting right by 3 returns the original value, so unpacking and
// packing again loses nothing.
uint8_t Widen5(uint32_t c)
{
    return uint8_t((c << 3) | (c >> 2));
}

// Words are read high byte first whatever the host's byte order. The top bit is ignored, and
// PackRGB555 writes it as zero.
void UnpackRGB555(const uint8_t* words, uint8_t* red, uint8_t* green, uint8_t* blue, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t w = (uint32_t(words[2 * i]) << 8) | words[2 * i + 1];
        red[i] = Widen5((w >> 10) & 31);
        green[i] = Widen5((w >> 5) & 31);
        blue[i] = Widen5(w & 31);
    }
}

void PackRGB555(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* words, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // Drops the low three bits of each channel without rounding, so 7 becomes 0 and 255
        // becomes 31.
        const uint32_t w = (uint32_t(red[i] >> 3) << 10) | (uint32_t(green[i] >> 3) << 5) | uint32_t(blue[i] >> 3);
        words[2 * i] = uint8_t(w >> 8);
        words[2 * i + 1] = uint8_t(w);
    }
}

// Call once per plane, the most significant first, with dst cleared beforehand and source samples
// of 0 or 1. Planes 1, 0, 1 build up 1, 2, 5. Both buffers share one stride.
void ShiftInBitPlane(const uint8_t* src, uint8_t* dst, int32_t rows, int32_t cols, int32_t stride)
{
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* in = RowAt(src, r, stride);
        uint8_t* out = RowAt(dst, r, stride);
        for (int32_t c = 0; c < cols; ++c)
            out[c] = uint8_t(out[c] * 2 + in[c]);
    }
}

// Adding 128 modulo 256 flips the top bit, so a second call restores the data: 0 becomes 128 and
// 200 becomes 72. A step above 1 treats one channel of interleaved samples.
void FlipSignBit8(uint8_t* buffer, int16_t step, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        buffer[int64_t(i) * step] = uint8_t(buffer[int64_t(i) * step] + 128);
}

// ---- horizontal differencing

// Rows are contiguous, cols x channels samples each; samples wrap at their width.
template <class T>
void DifferenceRows(T* buffer, int32_t rows, int32_t cols, int16_t channels)
{
    if (rows < 1 || cols < 2 || channels < 1)
        return;
    const int64_t n = int64_t(cols) * channels;
    for (int32_t r = 0; r < rows; ++r) {
        T* row = buffer + r * n;
        // From the end, so that each difference is against the unchanged neighbour.
        for (int64_t i = n - 1; i >= channels; --i)
            row[i] = T(row[i] - row[i - channels]);
    }
}

template <class T>
void UndifferenceRows(T* buffer, int32_t rows, int32_t cols, int16_t channels)
{
    if (rows < 1 || cols < 2 || channels < 1)
        return;
    const int64_t n = int64_t(cols) * channels;
    for (int32_t r = 0; r < rows; ++r) {
        T* row = buffer + r * n;
        for (int64_t i = channels; i < n; ++i)
            row[i] = T(row[i] + row[i - channels]);
    }
}

// ---- alpha from a dark and a light rendering

void ExtractAlphaFromPair8(const uint8_t* pixels, uint8_t* plane1, uint8_t* plane2, uint8_t* plane3, uint8_t* alpha,
                           int32_t rows, int32_t cols, int32_t pixelStride, int32_t planeStride, uint8_t* partial,
                           uint8_t* gray, uint8_t* binary)
{
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* px = RowAt(pixels, r, pixelStride);
        uint8_t* planes[3] = {RowAt(plane1, r, planeStride), RowAt(plane2, r, planeStride),
                              RowAt(plane3, r, planeStride)};
        uint8_t* a = RowAt(alpha, r, planeStride);
        for (int32_t c = 0; c < cols; ++c, px += 4) {
            int32_t d[3];
            bool opaque = false;
            for (int i = 0; i < 3; ++i) {
                // Over black a channel shows its colour times alpha, over white the same plus 255
                // - alpha, so dark - light + 255 is alpha. Dark 100 and light 180 give 175. One
                // channel at least as bright in the dark rendering makes the pixel opaque.
                d[i] = int32_t(px[i + 1]) - planes[i][c] + 255;
                opaque = opaque || d[i] >= 255;
            }
            int32_t value = 255;
            if (!opaque) {
                value = std::max({d[0], d[1], d[2]});
                *partial = 1;
                // Takes the light background out again: 180 - (255 - 175) = 100. This cannot go
                // below zero, since value is the largest of the three d. At value 0 the planes
                // hold 255 and are left white.
                if (value != 0) {
                    for (auto* plane : planes)
                        plane[c] = uint8_t(plane[c] - (255 - value));
                }
            }
            a[c] = uint8_t(value);
            if (!*gray)
                continue;
            // Tests the planes after the correction above, so the flags describe the recovered
            // colour. Binary also demands alpha of 0 or 255, and it is cleared together with gray,
            // which lets later pixels skip both tests.
            const uint8_t v = planes[0][c];
            if (v != planes[1][c] || v != planes[2][c]) {
                *gray = 0;
                *binary = 0;
            } else if (*binary && ((v != 0 && v != 255) || (value != 0 && value != 255))) {
                *binary = 0;
            }
        }
    }
}

}  // namespace

// The 8-bit differencing pair is also fetched by the floating-point predictor, which passes byte
// columns through it; a change to its wrapping or its handling of zero counts reaches that code
// too.
void FillFilePackingSlots()
{
    FillSlots(kFile, {
                         {kTestEqualChannels8Slot, &TestEqualChannels8},
                         {kTestBinaryChannel8Slot, &TestBinaryChannel8},
                         {kTestAnyNonzeroChannel8Slot, &TestAnyNonzeroChannel8},
                         {kUnpackNibbleRowSlot, &UnpackNibbleRow},
                         {kUnpackTwoBitRowSlot, &UnpackTwoBitRow},
                         {kUnpackRGB555Slot, &UnpackRGB555},
                         {kPackRGB555Slot, &PackRGB555},
                         {kPackNibblesSlot, &PackNibbles},
                         {kPackTwoBitsSlot, &PackTwoBits},
                         {kDifferenceRows8Slot, &DifferenceRows<uint8_t>},
                         {kUndifferenceRows8Slot, &UndifferenceRows<uint8_t>},
                         {kUnpackNibblesSlot, &UnpackNibbles},
                         {kUnpackTwoBitsSlot, &UnpackTwoBits},
                         {kUnpackOneBitSamplesSlot, &UnpackOneBitSamples},
                         {kShiftInBitPlaneSlot, &ShiftInBitPlane},
                         {kFlipSignBit8Slot, &FlipSignBit8},
                         {kExtractAlphaFromPair8Slot, &ExtractAlphaFromPair8},
                         {kDifferenceRows16Slot, &DifferenceRows<uint16_t>},
                         {kUndifferenceRows16Slot, &UndifferenceRows<uint16_t>},
                         {kUnpack12To16Slot, &Unpack12To16},
                     });
}

}  // namespace pixelprocs::file
