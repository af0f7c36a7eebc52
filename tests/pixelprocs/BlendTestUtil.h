#pragma once

// References for the blnd tests, written from the blending rules as exact
// rationals (sharing nothing with the routines), and the sample tables the
// family tests run over.

#include "PlaneTestUtil.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace pixelprocs::test {

// ---- references from exact rationals, sharing nothing with the routines

inline int64_t FloorDiv(int64_t n, int64_t d)
{
    int64_t q = n / d;
    return (n % d != 0 && ((n < 0) != (d < 0))) ? q - 1 : q;
}
// n / d rounded to nearest, halves up (the 8-bit weights never meet a half).
inline int64_t RoundDiv(int64_t n, int64_t d)
{
    return FloorDiv(2 * n + d, 2 * d);
}
inline int RefMul8(int a, int b)
{
    return int(RoundDiv(int64_t(a) * b, 255));
}
inline int RefLerp8(int d, int s, int w)
{
    return d + int(RoundDiv(int64_t(w) * (s - d), 255));
}
inline int RefMul16(int64_t a, int64_t b)
{
    return int(FloorDiv(a * b + 16384, 32768));
}
inline int RefLerp16(int64_t d, int64_t s, int64_t w)
{
    return int(FloorDiv((32768 - w) * d + w * s + 16384, 32768));
}
inline int RefMaskTo16(int m)
{
    return int(FloorDiv(257 * int64_t(m) + 1, 2));
}

// Float steps each rounded once: products and sums of two floats are exact
// enough in double that rounding the double gives the float operation.
inline float FSub(float a, float b)
{
    return float(double(a) - double(b));
}
inline float FMul(float a, float b)
{
    return float(double(a) * double(b));
}
inline float FAdd(float a, float b)
{
    return float(double(a) + double(b));
}
inline float RefLerpF(float d, float s, float m)
{
    return FAdd(FMul(FSub(s, d), m), d);
}
inline float RefMaskToFloat(int m)
{
    return FMul(float(m), float(1.0 / 255.0));
}

inline bool SameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

inline const int kMaskWeights8[] = {0, 1, 127, 128, 254, 255};
inline const int kBoundary16[] = {0, 1, 16383, 16384, 16385, 32767, 32768};
inline const float kSpecial[] = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 0.5f,
                                 -1.0f,
                                 2.0f,
                                 1e-40f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};

template <class T>
void ZeroSomeMask(Plane<T>& mask)
{
    for (int r = 0; r < mask.rows(); ++r)
        for (int c = r % 3; c < mask.cols(); c += 3)
            mask.at(r, c) = T(0);
    mask.Resnapshot();
}

template <class T>
bool Equal(T a, T b)
{
    if constexpr (std::is_floating_point_v<T>)
        return SameFloat(a, b);
    else
        return a == b;
}

}  // namespace pixelprocs::test
