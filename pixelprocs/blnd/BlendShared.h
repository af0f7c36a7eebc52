#pragma once

// Rules shared by the blnd families: interpolation, mask widening, luminosity
// and the gamut and saturation steps of the colour modes.

#include <algorithm>
#include <cstdint>

namespace pixelprocs::blnd {

// Moves d towards s by the 8-bit weight w, rounded to nearest (never half-way).
inline int32_t Lerp8(int32_t d, int32_t s, int32_t w)
{
    const int32_t x = s - d;
    const int32_t t = w * x - (x < 0 ? 1 : 0) + 128;
    return d + ((t + (t >> 8)) >> 8);
}

inline int32_t Lerp16(int32_t d, int32_t s, int32_t w)
{
    return int32_t((int64_t(32768 - w) * d + int64_t(w) * s + 16384) >> 15);
}

inline float LerpFloat(float d, float s, float w)
{
    return float(double(d) + (double(s) - double(d)) * double(w));
}

inline int32_t MaskTo16(int32_t m)
{
    return (m * 257 + 1) >> 1;
}

inline constexpr float kInv255f = 1.0f / 255.0f;

// The share of part in whole, in [0, 1]; no part (or NaN) is none of it.
inline float Share(float part, float whole)
{
    if (!(part > 0.0f))
        return 0.0f;
    if (part >= whole)
        return 1.0f;
    return std::clamp(part / whole, 0.0f, 1.0f);
}

inline float MaskToFloat(uint8_t m)
{
    return float(m) * (1.0f / 255.0f);
}

// Luminosity of an 8-bit or 16-bit colour: 0.30, 0.59, 0.11 in 1/16384 units.
inline int32_t Lum(int32_t r, int32_t g, int32_t b)
{
    return (4915 * r + 9667 * g + 1802 * b + 8192) >> 14;
}

inline float LumFloat(float r, float g, float b)
{
    return float(double(0.30f) * r + double(0.59f) * g + double(0.11f) * b);
}

// Brings a colour back into 0..max around the luminosity l just imposed.
inline void ClipToGamut(int32_t l, int32_t& r, int32_t& g, int32_t& b, int32_t max)
{
    const int32_t n = std::min({r, g, b});
    if (n < 0 && l - n > 0) {
        const int32_t d = l - n;
        for (int32_t* c : {&r, &g, &b})
            *c = l + int32_t((int64_t(*c - l) * l + (d >> 1)) / d);
    }
    const int32_t x = std::max({r, g, b});
    if (x > max && x - l > 0) {
        const int32_t d = x - l;
        for (int32_t* c : {&r, &g, &b})
            *c = l + int32_t((int64_t(*c - l) * (max - l) + (d >> 1)) / d);
    }
}

// Gives a colour whose channels are sorted max >= mid >= min the saturation s.
inline void SetSaturation(int32_t& max, int32_t& mid, int32_t& min, int32_t s)
{
    const int32_t range = max - min;
    if (range == 0) {
        mid = 0;
        max = 0;
    } else {
        mid = int32_t((int64_t(mid - min) * s + (range >> 1)) / range);
        max = s;
    }
    min = 0;
}

inline void SetSaturationFloat(float& max, float& mid, float& min, float s)
{
    const float range = max - min;
    if (range != 0.0f) {
        mid = (mid - min) * s / range;
        max = s;
    } else {
        mid = mid - min;
        max = 0.0f;
    }
    min = 0.0f;
}

}  // namespace pixelprocs::blnd
