#pragma once

// Integer steps that the path set's sources share: coordinates wrap in 32 bits
// where no saturation rule applies, and exact quotients round toward -inf.

#include <cstdint>

namespace pixelprocs::path {

inline int32_t Wrap(int64_t v)
{
    return int32_t(uint32_t(uint64_t(v)));
}

inline int32_t Saturate(__int128 v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return int32_t(v);
}

inline __int128 FloorDiv(__int128 n, __int128 d)
{
    __int128 q = n / d;
    if (n % d != 0 && ((n < 0) != (d < 0)))
        --q;
    return q;
}

inline int Sign(int64_t v)
{
    return (v > 0) - (v < 0);
}

}  // namespace pixelprocs::path
