// The tone tables. Each is filled by its first caller (a function-local static
// is initialised once, even when threads race to it) and never written again.

#include "pixelprocs/blnd/BlendToneTables.h"

#include "pixelprocs/PixelMath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pixelprocs::blnd {

namespace {

// The soft-light function of the compositing standards.
double SoftLightD(double x)
{
    if (x <= 0.25)
        return ((16 * x - 12) * x + 4) * x;
    return std::sqrt(x);
}

std::array<uint16_t, 256> BuildRatioTable()
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = uint16_t(std::min<int64_t>(65535, (int64_t(32768) * 510 * 2 + (510 - i)) / (2 * (510 - i))));
    // The table plug-ins were given holds one unit less here than the formula.
    t[254] = 65279;
    return t;
}

std::array<uint8_t, 256> BuildRaiseCurve()
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        t[size_t(i)] = uint8_t(std::floor((SoftLightD(x) - x) * 255 + 0.5));
    }
    return t;
}

std::array<uint8_t, 256> BuildLowerCurve()
{
    std::array<uint8_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i)
        t[i] = uint8_t(Mul8(i, 255 - i));
    return t;
}

}  // namespace

const uint16_t* RatioTable()
{
    static const std::array<uint16_t, 256> table = BuildRatioTable();
    return table.data();
}

const uint8_t* RaiseCurve()
{
    static const std::array<uint8_t, 256> table = BuildRaiseCurve();
    return table.data();
}

const uint8_t* LowerCurve()
{
    static const std::array<uint8_t, 256> table = BuildLowerCurve();
    return table.data();
}

int32_t SoftLightDelta16(int32_t x)
{
    const double f = x / 32768.0;
    const double d = x <= 8192 ? ((16 * f - 12) * f + 4) * f : std::sqrt(f);
    return int32_t(uint16_t(int32_t((d - f) * 32768 + 0.5)));
}

int32_t InterpolatedGain16(int32_t w)
{
    const uint16_t* table = RatioTable();
    const int64_t p = int64_t(std::max(w, 0)) * 255;
    const int64_t i = std::min<int64_t>(p >> 15, 255);
    const int64_t f = p & 32767;
    const int32_t g = table[i];
    if (f == 0 || i == 255)
        return g;
    return g + int32_t(((int64_t(table[i + 1]) - g) * f + 16384) >> 15);
}

}  // namespace pixelprocs::blnd
