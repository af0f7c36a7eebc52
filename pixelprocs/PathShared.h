#pragma once

// Integer steps that the path set's sources share: coordinates wrap in 32 bits
// where no saturation rule applies, and exact quotients round toward -inf.

#include "pixelprocs/PathGeometry.h"

#include <cstdint>
#include <cstdlib>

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

// A segment's step: its extent down and across, and whether it is diagonal or shallow
// (more across than down).
struct SegmentStep {
    int64_t dv, dh;
    bool diagonal, shallow;

    SegmentStep(const Point& from, const Point& to)
        : dv(int64_t(to.v) - from.v), dh(int64_t(to.h) - from.h), diagonal(std::llabs(dv) == std::llabs(dh)),
          shallow(std::llabs(dh) > std::llabs(dv))
    {
    }
    bool Empty() const { return dv == 0 && dh == 0; }
};

// The course an open chain of edges keeps: shallow or steep, and the signs of its vertical and
// horizontal steps once each is known. A step against the course ends the chain. The visible
// part runs from the first clipped point taken to the last.
struct ChainCourse {
    bool open = false;
    bool shallow = false;
    bool visible = false;
    int signV = 0, signH = 0;
    Point firstClipped{}, lastClipped{};

    bool Breaks(const SegmentStep& s) const
    {
        return (!s.diagonal && s.shallow != shallow) || (s.dv != 0 && signV != 0 && Sign(s.dv) != signV) ||
               (s.dh != 0 && signH != 0 && Sign(s.dh) != signH);
    }

    void Follow(const SegmentStep& s)
    {
        if (!open) {
            open = true;
            shallow = s.shallow;
        }
        if (signV == 0)
            signV = Sign(s.dv);
        if (signH == 0)
            signH = Sign(s.dh);
    }

    void TakeVisible(const Point& clippedA, const Point& clippedB)
    {
        if (!visible)
            firstClipped = clippedA;
        visible = true;
        lastClipped = clippedB;
    }
};

}  // namespace pixelprocs::path
