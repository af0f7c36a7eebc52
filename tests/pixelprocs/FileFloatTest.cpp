#include "pixelprocs/File.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::file;

namespace {

template <class Fn>
Fn FileSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kFile), slot);
}

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float FromBits(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// Converts one sample through a row converter of the registry.
template <class In, class Out>
Out ConvertOne(int slot, const In& in)
{
    Out out{};
    FileSlot<FloatRowsFn>(slot)(&in, &out, 1, 1, 0, 0, int32_t(sizeof(In)), int32_t(sizeof(Out)));
    return out;
}

struct Bytes3 {
    uint8_t b[3];
};

uint16_t ToHalf(float f)
{
    return ConvertOne<float, uint16_t>(kFloatRowsToHalf, f);
}
float FromHalf(uint16_t h)
{
    return ConvertOne<uint16_t, float>(kHalfRowsToFloat, h);
}
Bytes3 To24(float f)
{
    return ConvertOne<float, Bytes3>(kFloatRowsToFloat24, f);
}
float From24(Bytes3 b)
{
    return ConvertOne<Bytes3, float>(kFloat24RowsToFloat, b);
}

// The value of a half code by the binary16 definition.
double HalfValue(uint16_t h)
{
    const int e = (h >> 10) & 31, m = h & 1023;
    const double sign = (h & 0x8000) ? -1.0 : 1.0;
    if (e == 31)
        return m ? std::numeric_limits<double>::quiet_NaN() : sign * INFINITY;
    if (e == 0)
        return sign * std::ldexp(m, -24);
    return sign * std::ldexp(1024 + m, e - 25);
}

// The value of a 24-bit float: 16 mantissa bits, exponent bias 63.
double Float24Value(Bytes3 v)
{
    const int e = v.b[2] & 127, m = (v.b[1] << 8) | v.b[0];
    const double sign = (v.b[2] & 0x80) ? -1.0 : 1.0;
    if (e == 127)
        return m ? std::numeric_limits<double>::quiet_NaN() : sign * INFINITY;
    if (e == 0)
        return sign * std::ldexp(m, -78);
    return sign * std::ldexp(65536 + m, e - 63 - 16);
}

}  // namespace

TEST(HalfFloat, EveryCodeConvertsToItsValueAndBack)
{
    for (uint32_t h = 0; h < 65536; ++h) {
        const float f = FromHalf(uint16_t(h));
        const double want = HalfValue(uint16_t(h));
        if (std::isnan(want)) {
            ASSERT_TRUE(std::isnan(f)) << h;
            // The payload's 10 bits stay in the top of the mantissa.
            ASSERT_EQ((Bits(f) >> 13) & 1023, h & 1023) << h;
        } else {
            ASSERT_EQ(double(f), want) << h;
            ASSERT_EQ(std::signbit(f), bool(h & 0x8000)) << h;
        }
        // Negative zero comes back as +0: too small a value keeps no sign.
        ASSERT_EQ(ToHalf(f), h == 0x8000 ? 0 : uint16_t(h)) << h;
    }
}

TEST(HalfFloat, FloatsRoundToTheNearestHalfOffTies)
{
    // Floats in the range of normal halves that are not ties go to the nearest
    // half; the compiler's own binary16 conversion is the yardstick.
    std::mt19937 rng(34);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t bits = (rng() & 0x807FFFFFu) | (uint32_t(113 + rng() % 30) << 23);
        if ((bits & 0x1FFF) == 0x1000)
            continue;  // ties round away from zero here, to even there
        const float f = FromBits(bits);
        const _Float16 h = _Float16(f);
        uint16_t want;
        std::memcpy(&want, &h, 2);
        ASSERT_EQ(ToHalf(f), want) << std::hexfloat << f;
    }
    // Subnormal halves: multiples of 2^-24, off the halfway points.
    for (double units : {0.75, 1.25, 3.4, 1000.49, 1023.6}) {
        const float f = float(std::ldexp(units, -24));
        EXPECT_EQ(double(FromHalf(ToHalf(f))), std::ldexp(std::round(units), -24)) << units;
        EXPECT_EQ(double(FromHalf(ToHalf(-f))), -std::ldexp(std::round(units), -24)) << units;
    }
}

TEST(HalfFloat, DocumentedCases)
{
    struct Case {
        float f;
        uint16_t half;
    } cases[] = {
        {1.0f, 0x3C00},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {-1e-30f, 0x0000},
        {INFINITY, 0x7C00},
        {-INFINITY, 0xFC00},
        {1e10f, 0x7C00},
        {-0.0f, 0x0000},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -14), 0x0400},
        // A tie rounds away from zero: 1 + 2^-11 lies halfway between 1 and 1 + 2^-10.
        {1.0f + std::ldexp(1.0f, -11), 0x3C01},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToHalf(c.f), c.half) << c.f;
    EXPECT_EQ(Bits(FromHalf(0x3C00)), 0x3F800000u);
    EXPECT_EQ(FromHalf(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(FromHalf(0x7C00), INFINITY);
    EXPECT_EQ(Bits(FromHalf(0x8000)), 0x80000000u);
    // A NaN whose payload lies only below bit 13 has nothing left for the half: infinity.
    EXPECT_EQ(ToHalf(FromBits(0x7F800001u)), 0x7C00);
    EXPECT_EQ(ToHalf(FromBits(0xFFC00000u)), 0xFE00);
}

TEST(Float24, EveryCodeReadsAsItsValueAndWritesBack)
{
    for (uint32_t code = 0; code < (1u << 24); code += 97) {
        const Bytes3 in = {{uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16)}};
        const float f = From24(in);
        const double want = Float24Value(in);
        if (std::isnan(want)) {
            ASSERT_TRUE(std::isnan(f)) << code;
            continue;
        }
        ASSERT_EQ(double(f), want) << code;
        // Subnormal codes read back as normal floats below 2^-62, which write as zero.
        if ((code >> 16 & 127) == 0)
            continue;
        const Bytes3 back = To24(f);
        ASSERT_EQ(std::memcmp(back.b, in.b, 3), 0) << code;
    }
}

TEST(Float24, DocumentedCasesAndOverflow)
{
    struct Case {
        float f;
        uint8_t b0, b1, b2;
    } cases[] = {
        {1.0f, 0x00, 0x00, 0x3F},
        {INFINITY, 0x00, 0x00, 0x7F},
        {-INFINITY, 0x00, 0x00, 0xFF},
        {std::ldexp(1.5f, -63), 0x00, 0x00, 0x00},
        {-std::ldexp(1.5f, -63), 0x00, 0x00, 0x80},
        {std::ldexp(1.0f, -62), 0x00, 0x00, 0x01},
        // The low 7 mantissa bits are dropped, not rounded.
        {FromBits(0x3F80007Fu), 0x00, 0x00, 0x3F},
        {FromBits(0x3F8000FFu), 0x01, 0x00, 0x3F},
        // Finite values beyond the format become infinities of their sign.
        {std::ldexp(1.0f, 64), 0x00, 0x00, 0x7F},
        {-3.0e38f, 0x00, 0x00, 0xFF},
        {std::nextafter(std::ldexp(1.0f, 64), 0.0f), 0xFF, 0xFF, 0x7E},
    };
    for (const auto& c : cases) {
        const Bytes3 b = To24(c.f);
        EXPECT_EQ(b.b[0], c.b0) << c.f;
        EXPECT_EQ(b.b[1], c.b1) << c.f;
        EXPECT_EQ(b.b[2], c.b2) << c.f;
    }
    EXPECT_EQ(From24({{0, 0, 0x3F}}), 1.0f);
    EXPECT_EQ(From24({{0, 0, 0x7F}}), INFINITY);
    EXPECT_EQ(From24({{0, 0, 0xFF}}), -INFINITY);
    EXPECT_TRUE(std::isinf(From24(To24(1.0e30f))));
    EXPECT_TRUE(std::isnan(From24(To24(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(FloatRows, DoublesRoundToNearestEvenAndStepsAndStridesApply)
{
    const double in[2][3] = {{1.0 + std::ldexp(1.0, -24), 0.1, -2.5}, {1e300, -1e-300, 3.0}};
    float out[2][4] = {};
    // Every second source sample, into every second destination slot.
    Routine(kDoubleRowsToFloatSlot)(in, out, 2, 2, 24, 16, 16, 8);
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_EQ(out[0][2], -2.5f);
    EXPECT_EQ(out[1][0], INFINITY);
    EXPECT_EQ(out[1][2], 3.0f);
    EXPECT_EQ(out[0][1], 0.0f);
}

TEST(FloatPredictor, PlanesAreDifferencedAndRowsComeBack)
{
    // One row of four 4-byte samples, one channel: the four byte planes, most
    // significant first, each differenced against its left neighbour.
    const uint32_t samples[4] = {0x3F800000u, 0x40000000u, 0x40400000u, 0xC0A00001u};
    std::vector<uint8_t> buf(16), scratch(16);
    std::memcpy(buf.data(), samples, 16);
    Routine(kFloatPredictorEncodeSlot)(buf.data(), 1, 4, 1, 4, scratch.data());
    std::vector<uint8_t> planes;
    for (int k = 3; k >= 0; --k)
        for (uint32_t s : samples)
            planes.push_back(uint8_t(s >> (8 * k)));
    std::vector<uint8_t> want(16);
    for (int i = 0; i < 16; ++i)
        want[i] = uint8_t(planes[i] - (i ? planes[i - 1] : 0));
    want[0] = planes[0];
    EXPECT_EQ(buf, want);

    std::mt19937 rng(39);
    for (int iter = 0; iter < 200; ++iter) {
        const int32_t rows = 1 + int32_t(rng() % 4), width = 1 + int32_t(rng() % 40), channels = 1 + int32_t(rng() % 4),
                      b = 1 + int32_t(rng() % 8);
        const size_t n = size_t(rows) * width * channels * b;
        std::vector<uint8_t> data(n);
        for (auto& x : data)
            x = uint8_t(rng());
        std::vector<uint8_t> work = data, row(size_t(width) * channels * b);
        Routine(kFloatPredictorEncodeSlot)(work.data(), rows, width, channels, b, row.data());
        if (width > 1 || b > 1) {
            ASSERT_NE(work, data);
        }
        Routine(kFloatPredictorDecodeSlot)(work.data(), rows, width, channels, b, row.data());
        ASSERT_EQ(work, data) << rows << " " << width << " " << channels << " " << b;
    }
}

TEST(FloatPredictor, EmptyCountsTouchNothing)
{
    std::vector<uint8_t> buf(64, 0x11), scratch(64, 0x22);
    for (auto [rows, width, channels, b] :
         {std::tuple{0, 4, 1, 4}, {2, 0, 1, 4}, {2, 4, 0, 4}, {2, 4, 1, 0}, {-1, 4, 1, 4}, {2, -3, 1, 4}}) {
        Routine(kFloatPredictorEncodeSlot)(buf.data(), rows, width, channels, b, scratch.data());
        Routine(kFloatPredictorDecodeSlot)(buf.data(), rows, width, channels, b, scratch.data());
    }
    EXPECT_EQ(buf, std::vector<uint8_t>(64, 0x11));
}
