#pragma once

// Plane addressing, the dither-noise walk and the set's own hooks, shared by the
// pntg families.

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Pntg.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <cstdint>

namespace pixelprocs::pntg {

inline ProcPtr* PntgTable()
{
    return TableOf(kPntg);
}

inline void Prepare(int32_t first, int32_t count, const PlaneSet* set)
{
    Routine(kPreparePlanesSlot)(first, count, set);
}

// Sample (row, col) of a plane, with the sample type the caller names.
template <class T>
T* PlaneAt(const PlaneSet* set, int32_t plane, int64_t row, int64_t col)
{
    return reinterpret_cast<T*>(set->baseAddress + int64_t(plane) * set->planeBytes + row * set->rowBytes) + col;
}

// The noise pointer of a dithering routine, seeded with a pointer.
class Noise {
public:
    explicit Noise(const void* seed) : p_(DitherNoiseStart(uint32_t(reinterpret_cast<uintptr_t>(seed)))) {}
    // Rows wider than the table's headroom wrap instead of reading past its end.
    uint8_t Next()
    {
        if (p_ >= End())
            p_ -= DitherNoiseState.period;
        return *p_++;
    }
    // The byte `offset` past the pointer, for the routines that index the noise by column.
    uint8_t At(int64_t offset) const
    {
        const uint8_t* q = p_ + offset;
        while (q >= End())
            q -= DitherNoiseState.period;
        return *q;
    }
    // Moved back by the period once the pointer is at or past the period's end.
    void Wrap()
    {
        if (p_ >= DitherNoiseState.periodEnd)
            p_ -= DitherNoiseState.period;
    }
    const uint8_t* Pointer() const { return p_; }
    void Set(const uint8_t* p) { p_ = p; }

private:
    static const uint8_t* End() { return DitherNoiseState.base + DitherNoiseState.size; }

    const uint8_t* p_;
};

}  // namespace pixelprocs::pntg
