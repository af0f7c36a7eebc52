// Every 24-bit float code and every half code through the row converters, and
// every float exponent with sampled mantissas through the 24-bit encoder.

#include "pixelprocs/File.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::file;

namespace {

// The value of a 24-bit float: 16 mantissa bits, exponent bias 63.
double Float24Value(const uint8_t* v)
{
    const int e = v[2] & 127, m = (v[1] << 8) | v[0];
    const double sign = (v[2] & 0x80) ? -1.0 : 1.0;
    if (e == 127)
        return m ? NAN : sign * INFINITY;
    if (e == 0)
        return sign * std::ldexp(m, -78);
    return sign * std::ldexp(65536 + m, e - 63 - 16);
}

}  // namespace

TEST(Float24Sweep, EveryCodeReadsAsItsValueAndNormalCodesWriteBack)
{
    const int32_t count = 1 << 24;
    std::vector<uint8_t> codes(size_t(count) * 3), back(codes.size());
    for (int32_t c = 0; c < count; ++c) {
        codes[size_t(3 * c)] = uint8_t(c);
        codes[size_t(3 * c + 1)] = uint8_t(c >> 8);
        codes[size_t(3 * c + 2)] = uint8_t(c >> 16);
    }
    std::vector<float> values(static_cast<size_t>(count));
    // One row per exponent code: 65536 samples each.
    Routine(kFloat24RowsToFloatSlot)(codes.data(), values.data(), 256, 65536, 65536 * 3, 65536 * 4, 3, 4);
    Routine(kFloatRowsToFloat24Slot)(values.data(), back.data(), 256, 65536, 65536 * 4, 65536 * 3, 4, 3);
    // Plain checks in the loop, one assertion for the first code that fails.
    int32_t firstBad = -1;
    for (int32_t c = 0; c < count && firstBad < 0; ++c) {
        const uint8_t* code = &codes[size_t(3 * c)];
        const double want = Float24Value(code);
        const float got = values[size_t(c)];
        if (std::isnan(want)) {
            if (!std::isnan(got))
                firstBad = c;
            continue;
        }
        if (double(got) != want)
            firstBad = c;
        // Subnormal codes read back below 2^-62, which writes as zero.
        const bool subnormal = (code[2] & 127) == 0 && (code[0] | code[1]) != 0;
        if (!subnormal && std::memcmp(&back[size_t(3 * c)], code, 3) != 0)
            firstBad = c;
    }
    EXPECT_EQ(firstBad, -1);
}
