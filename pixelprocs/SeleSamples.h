/*
 * Lets one template body in the selection code serve several sample types. A caller turns a row
 * index into a byte offset with SampleRowBytes, reaches the row through At, and then leaves
 * scaling, binning and multiplying to the overload for its sample type. Full scale for 16-bit
 * samples is 32768, not 65535, so stored values can lie above it.
 */
#pragma once

// Sample helpers shared by the selection families: row strides rounded to
// whole samples, full and half scales, histogram bins and products.

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Sele.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace pixelprocs::sele {

template <class T>
int64_t SampleRowBytes(int32_t rowBytes)
{
    // Clears the low bits, so a 16-bit stride of 7 becomes 6 and At lands on whole samples.
    return int64_t(rowBytes) & ~int64_t(sizeof(T) - 1);
}

template <class T>
const T* At(const T* base, int64_t byteOffset)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(base) + byteOffset);
}

template <class T>
T* At(T* base, int64_t byteOffset)
{
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(base) + byteOffset);
}

template <class T>
constexpr T FullScale()
{
    if constexpr (std::is_same_v<T, uint8_t>)
        return 255;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return 32768;
    else
        return T(1);
}

template <class T>
constexpr T HalfScale()
{
    if constexpr (std::is_same_v<T, uint8_t>)
        return 128;
    else if constexpr (std::is_same_v<T, uint16_t>)
        return 16384;
    else
        return T(0.5);
}

inline int SampleBin(uint8_t v)
{
    return v;
}

// Samples above full scale are binned as full scale: the bin never leaves
// the histogram.
inline int SampleBin(uint16_t s)
{
    // Half scale gives (16384 * 255 + 16384) >> 15 = 128.
    return std::min<int>((int(s) * 255 + 16384) >> 15, 255);
}

inline int SampleBin(double v)
{
    return FloatToBin(v);
}

inline int SampleBin(float v)
{
    return FloatToBin(v);
}

inline uint8_t Premultiply(uint8_t s, uint8_t a)
{
    return uint8_t(Mul8(s, a));
}

inline uint16_t Premultiply(uint16_t s, uint16_t a)
{
    // Two factors above full scale can give a product beyond 16 bits, which would wrap without the
    // cap.
    return uint16_t(std::min<uint32_t>(Mul16(s, a), 65535));
}

inline double Premultiply(double s, float a)
{
    return s * a;
}

inline uint8_t Luminosity(uint8_t c0, uint8_t c1, uint8_t c2)
{
    // The weights add up to 16384, so equal channels come back unchanged.
    return uint8_t((c0 * 4915 + c1 * 9667 + c2 * 1802 + 8192) >> 14);
}

inline uint16_t Luminosity(uint16_t c0, uint16_t c1, uint16_t c2)
{
    return uint16_t((uint32_t(c0) * 4915 + uint32_t(c1) * 9667 + uint32_t(c2) * 1802 + 8192) >> 14);
}

inline double Luminosity(float c0, float c1, float c2)
{
    return 0.30 * c0 + 0.59 * c1 + 0.11 * c2;
}

}  // namespace pixelprocs::sele
