#pragma once

// Row addressing shared by the routine sets: byte strides are signed and may
// walk upwards; wider samples use the stride rounded to whole samples.

#include <cstdint>
#include <type_traits>

namespace pixelprocs {

template <class T>
T* RowAt(T* base, int64_t row, int64_t strideBytes)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + row * strideBytes);
}

// Stride in samples, rounded down (arithmetic shift), as the blend and memory
// routines use it.
template <class T>
int64_t SampleStride(int32_t strideBytes)
{
    if constexpr (sizeof(T) == 1)
        return strideBytes;
    else if constexpr (sizeof(T) == 2)
        return strideBytes >> 1;
    else
        return strideBytes >> 2;
}

// Stride in samples, rounded toward zero, as the depth conversions use it.
template <class T>
int64_t SampleStrideTrunc(int32_t strideBytes)
{
    return strideBytes / int32_t(sizeof(T));
}

}  // namespace pixelprocs
