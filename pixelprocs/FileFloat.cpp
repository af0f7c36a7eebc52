// The file set's floating-point sample formats: half floats, 24-bit floats and
// doubles to and from single precision, and the floating-point predictor that
// splits samples into byte planes before differencing them.

#include "pixelprocs/File.h"
#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <cstring>

namespace pixelprocs::file {

// A half is 1 sign, 5 exponent and 10 mantissa bits. The two exponent biases, 15 and 127, differ
// by 112, so a normal value only needs that added and its mantissa shifted up by 13; no rounding
// occurs. 0x3C00 has e = 15, which becomes 127, giving 0x3F800000, or 1.0.
uint32_t HalfToFloatBits(uint16_t half)
{
    const uint32_t s = uint32_t(half >> 15) << 31;
    int32_t e = (half >> 10) & 31;
    uint32_t m = half & 0x3FF;
    if (e == 0 && m == 0)
        return s;
    if (e == 31)
        return m == 0 ? s | 0x7F800000u : s | 0x7F800000u | (m << 13);
    if (e == 0) {
        // Subnormal: normalise so that the hidden bit is explicit.
        while (!(m & 0x400)) {
            m <<= 1;
            --e;
        }
        // The loop takes one step too many off e, because subnormals share the scale of exponent
        // 1, not 0. For 0x0001 it shifts ten times, e goes from -10 to -9, and -9 + 112 = 103
        // encodes 2^-24.
        ++e;
        m &= 0x3FF;
    }
    return s | (uint32_t(e + 112) << 23) | (m << 13);
}

// Rounds to nearest with ties away from zero: bit 0x1000 is the highest of the 13 mantissa bits
// dropped, and when it is set one unit of the kept part is added.
uint16_t FloatBitsToHalf(uint32_t bits)
{
    const uint32_t s = (bits >> 16) & 0x8000;
    const int32_t exponent = int32_t((bits >> 23) & 255);
    uint32_t m = bits & 0x7FFFFF;
    int32_t e = exponent - 112;
    if (e <= 0) {
        // Too small even for a subnormal half: zero, without its sign.
        if (e < -10)
            return 0;
        // The hidden bit becomes explicit and moves down by 1 to 11 places. Rounding may carry
        // into bit 10 of the result, which is then exactly the smallest normal half, so no
        // separate case is needed.
        uint32_t t = (m | 0x800000) >> (1 - e);
        if (t & 0x1000)
            t += 0x2000;
        return uint16_t(s | (t >> 13));
    }
    // 0xF800000 is five ones just above the mantissa, so the shift by 13 turns them into the
    // all-ones exponent of a half, followed by the upper ten payload bits.
    if (exponent == 255)
        return uint16_t(m == 0 ? s | 0x7C00 : s | ((m | 0xF800000) >> 13));
    if (m & 0x1000) {
        m += 0x2000;
        if (m & 0x800000) {
            m = 0;
            ++e;
        }
    }
    // Tested after rounding, since the carry can raise e to 31. 65520.0 (0x477FF000) has e = 30
    // and mantissa 0x7FF000; rounding overflows the mantissa, e becomes 31 and the result is
    // infinity.
    if (e > 30)
        return uint16_t(s | 0x7C00);
    return uint16_t(s | (uint32_t(e) << 10) | (m >> 13));
}

// The layout is 1 sign, 7 exponent and 16 mantissa bits, lowest byte first, with the exponent bias
// 63. The low 7 mantissa bits are cut off, not rounded. 1.0 has exponent 127, so e = -1, x = 63
// and the bytes are 00 00 3F.
void FloatBitsToFloat24(uint32_t bits, uint8_t out[3])
{
    const uint32_t s = bits >> 31;
    const int32_t exponent = int32_t((bits >> 23) & 255);
    uint32_t m = bits & 0x7FFFFF;
    const int32_t e = exponent - 128;
    uint32_t x;
    if (exponent == 255) {
        x = 127;
        // Keeps the stored mantissa 0xFFFF for the all-ones payload alone: another payload whose
        // upper 16 bits are all ones is written as 0x7FFF instead.
        if (m != 0x7FFFFF && (m & 0x7FFF80) == 0x7FFF80)
            m &= ~0x400000u;
    } else if (e > 62) {
        // Finite but beyond the largest 24-bit value: infinity, which reads
        // back as infinity rather than as a not-a-number code.
        x = 127;
        m = 0;
    } else if (e < -63) {
        // Exponents below 65 have no normal 24-bit form and become zero with the sign kept.
        // Subnormal codes are never written here, though Float24ToFloatBits reads them.
        x = 0;
        m = 0;
    } else {
        x = uint32_t(e + 64);
    }
    out[2] = uint8_t((s << 7) | x);
    out[1] = uint8_t(m >> 15);
    out[0] = uint8_t((m >> 7) & 255);
}

uint32_t Float24ToFloatBits(const uint8_t in[3])
{
    const uint32_t s = uint32_t(in[2] >> 7) << 31;
    int32_t e = in[2] & 127;
    uint32_t m = (uint32_t(in[1]) << 8) | in[0];
    if (e == 0 && m == 0)
        return s;
    if (e == 127)
        return s | 0x7F800000u | (m << 7);
    // Same normalisation as for halves, with the hidden bit at 0x10000. Mantissa 1 takes 16
    // shifts, e ends at -15, and -15 + 64 = 49 encodes 2^-78.
    if (e == 0) {
        while (!(m & 0x10000)) {
            m <<= 1;
            --e;
        }
        ++e;
        m &= 0xFFFF;
    }
    return s | (uint32_t(e + 64) << 23) | (m << 7);
}

namespace {

// Steps are byte distances between samples, so one channel of interleaved pixels can be converted
// by itself: a step of 12 picks every third float. Offsets are formed in 64 bits because c * step
// may exceed 32.
template <class Convert>
void ConvertRows(const void* src, void* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                 int32_t srcStep, int32_t dstStep, Convert convert)
{
    if (cols < 1)
        return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* in = RowAt(static_cast<const uint8_t*>(src), r, srcStride);
        uint8_t* out = RowAt(static_cast<uint8_t*>(dst), r, dstStride);
        for (int32_t c = 0; c < cols; ++c)
            convert(in + int64_t(c) * srcStep, out + int64_t(c) * dstStep);
    }
}

// Copying through memcpy allows any alignment, which byte steps and strides do not guarantee, and
// avoids reading bytes through a pointer of another type.
template <class T>
T Load(const uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
void Store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

void DoubleRowsToFloat(const void* src, void* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                       int32_t srcStep, int32_t dstStep)
{
    ConvertRows(src, dst, rows, cols, srcStride, dstStride, srcStep, dstStep,
                [](const uint8_t* in, uint8_t* out) { Store(out, float(Load<double>(in))); });
}

// Store's width follows the converter's return type: four bytes here, two in FloatRowsToHalf.
// Changing a converter's return type would change how much is written per sample.
void HalfRowsToFloat(const void* src, void* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                     int32_t srcStep, int32_t dstStep)
{
    ConvertRows(src, dst, rows, cols, srcStride, dstStride, srcStep, dstStep,
                [](const uint8_t* in, uint8_t* out) { Store(out, HalfToFloatBits(Load<uint16_t>(in))); });
}

void FloatRowsToHalf(const void* src, void* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                     int32_t srcStep, int32_t dstStep)
{
    ConvertRows(src, dst, rows, cols, srcStride, dstStride, srcStep, dstStep,
                [](const uint8_t* in, uint8_t* out) { Store(out, FloatBitsToHalf(Load<uint32_t>(in))); });
}

void FloatRowsToFloat24(const void* src, void* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                        int32_t srcStep, int32_t dstStep)
{
    ConvertRows(src, dst, rows, cols, srcStride, dstStride, srcStep, dstStep,
                [](const uint8_t* in, uint8_t* out) { FloatBitsToFloat24(Load<uint32_t>(in), out); });
}

void Float24RowsToFloat(const void* src, void* dst, int32_t rows, int32_t cols, int32_t srcStride, int32_t dstStride,
                        int32_t srcStep, int32_t dstStep)
{
    ConvertRows(src, dst, rows, cols, srcStride, dstStride, srcStep, dstStep,
                [](const uint8_t* in, uint8_t* out) { Store(out, Float24ToFloatBits(in)); });
}

// ---- floating-point predictor

struct PredictorShape {
    int64_t samples;  // per row: width x channels
    // Also equals byteCols x channels, which makes the differencing routine's idea of a row agree
    // with this one. Rows follow each other with no padding.
    int64_t rowBytes;
    int32_t byteCols;  // columns of the byte differencing: width x bytes per sample
};

// False when a count is empty or a row would not fit the differencing routine's counts.
bool Shape(int32_t width, int32_t channels, int32_t bytesPerSample, PredictorShape& shape)
{
    if (width < 1 || channels < 1 || bytesPerSample < 1 || channels > INT16_MAX)
        return false;
    const int64_t byteCols = int64_t(width) * bytesPerSample;
    if (byteCols > INT32_MAX)
        return false;
    shape.samples = int64_t(width) * channels;
    shape.rowBytes = shape.samples * bytesPerSample;
    shape.byteCols = int32_t(byteCols);
    return true;
}

// Byte k of sample i goes to plane b - 1 - k: the most significant bytes first.
void SplitPlanes(const uint8_t* row, uint8_t* planes, int64_t n, int32_t b)
{
    for (int64_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < b; ++k)
            planes[int64_t(b - 1 - k) * n + i] = row[i * b + k];
}

void JoinPlanes(const uint8_t* planes, uint8_t* row, int64_t n, int32_t b)
{
    for (int64_t i = 0; i < n; ++i)
        for (int32_t k = 0; k < b; ++k)
            row[i * b + k] = planes[int64_t(b - 1 - k) * n + i];
}

// The copy routine takes a 32-bit count, while a row may be longer, as only width x bytes per
// sample is bounded by Shape; hence the pieces.
void CopyRow(const uint8_t* from, uint8_t* to, int64_t bytes)
{
    auto copyBytes = Routine(memo::kCopyBytesSlot);
    while (bytes > 0) {
        const int32_t piece = bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
        copyBytes(from, to, piece);
        from += piece;
        to += piece;
        bytes -= piece;
    }
}

void FloatPredictorEncode(uint8_t* buffer, int32_t rows, int32_t width, int32_t channels, int32_t bytesPerSample,
                          uint8_t* scratch)
{
    auto difference = Routine(kDifferenceRows8Slot);
    PredictorShape shape;
    if (!Shape(width, channels, bytesPerSample, shape)) {
        // Zero counts make the differencing routine of this file set return without touching the
        // buffer.
        difference(buffer, 0, 0, 0);
        return;
    }
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* row = buffer + r * shape.rowBytes;
        SplitPlanes(row, scratch, shape.samples, bytesPerSample);
        CopyRow(scratch, row, shape.rowBytes);
    }
    // Runs after all rows are split, over bytes. Each byte is differenced against the one
    // `channels` places before it, also across the border between two planes, so the decoder must
    // sum over the whole row in the same way.
    difference(buffer, rows, shape.byteCols, int16_t(channels));
}

// Undoes the encoder in reverse order: running sums first, then the planes are joined. Scratch
// must hold one row of rowBytes in both directions.
void FloatPredictorDecode(uint8_t* buffer, int32_t rows, int32_t width, int32_t channels, int32_t bytesPerSample,
                          uint8_t* scratch)
{
    auto undifference = Routine(kUndifferenceRows8Slot);
    PredictorShape shape;
    if (!Shape(width, channels, bytesPerSample, shape)) {
        undifference(buffer, 0, 0, 0);
        return;
    }
    undifference(buffer, rows, shape.byteCols, int16_t(channels));
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* row = buffer + r * shape.rowBytes;
        JoinPlanes(row, scratch, shape.samples, bytesPerSample);
        CopyRow(scratch, row, shape.rowBytes);
    }
}

}  // namespace

// The predictors look up the differencing and byte-copy routines when they run, so those slots
// have to be filled before the first predictor call. FillFilePackingSlots supplies the
// differencing pair.
void FillFileFloatSlots()
{
    FillSlots(kFile, {
                         {kDoubleRowsToFloatSlot, &DoubleRowsToFloat},
                         {kHalfRowsToFloatSlot, &HalfRowsToFloat},
                         {kFloatRowsToHalfSlot, &FloatRowsToHalf},
                         {kFloatRowsToFloat24Slot, &FloatRowsToFloat24},
                         {kFloat24RowsToFloatSlot, &Float24RowsToFloat},
                         {kFloatPredictorEncodeSlot, &FloatPredictorEncode},
                         {kFloatPredictorDecodeSlot, &FloatPredictorDecode},
                     });
}

}  // namespace pixelprocs::file
