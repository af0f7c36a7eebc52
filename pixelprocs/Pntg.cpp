// The pntg set's frame: plane set descriptors, plane addresses, the hook called
// before planes are touched, and the empty slots.

#include "pixelprocs/Pntg.h"

#include "pixelprocs/Registry.h"

namespace pixelprocs::pntg {

// Reverses the byte order, so 0x11223344 becomes 0x44332211.
uint32_t ByteSwap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

namespace {

// Describes planes the caller already owns; nothing is allocated or copied. planeBytes is derived
// here, so 100 rows of 256 bytes give 25600, and the product is formed unsigned to avoid signed
// overflow.
PlaneSet* MakePlaneSet(uint8_t* base, int32_t rows, int32_t extra1, int32_t rowBytes, int32_t extra2, int32_t depth,
                       PlaneSet* out)
{
    out->baseAddress = base;
    out->rows = rows;
    out->extra1 = extra1;
    out->rowBytes = rowBytes;
    out->extra2 = extra2;
    out->planeBytes = int32_t(uint32_t(rows) * uint32_t(rowBytes));
    out->depth = depth;
    return out;
}

// The caller must pass a plane number inside the allocation, because the set records no plane
// count. The offset is widened to 64 bits before multiplying.
int16_t GetPlaneAddress(int32_t plane, uint8_t** address, int32_t* rowBytes, int16_t* depth, const PlaneSet* set)
{
    *address = set->baseAddress + int64_t(plane) * set->planeBytes;
    *rowBytes = set->rowBytes;
    *depth = int16_t(set->depth);
    return int16_t(set->depth);
}

void PreparePlanes(int32_t, int32_t, const PlaneSet*) {}

}  // namespace

// Installs the frame routines; the painting and tip slots are not filled here.
void FillPntgFrameSlots()
{
    FillSlots(kPntg, {
                         {kMakePlaneSetSlot, &MakePlaneSet},
                         {kPaintNoOp2Slot, &ReturnNothing},
                         {kPreparePlanesSlot, &PreparePlanes},
                         {kPaintReturnFalse23Slot, &ReturnFalse},
                         {kGetPlaneAddressSlot, &GetPlaneAddress},
                         {kPaintNoOp100Slot, &ReturnNothing},
                         {kPaintNoOp101Slot, &ReturnNothing},
                     });
}

}  // namespace pixelprocs::pntg
