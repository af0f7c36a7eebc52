/*
 * Keeps a block in memory from the general allocator, which needs no old capacity; the destructor
 * clears while this class's own Free is still in force.
 */
#include "framework/core/CBlock.h"
#include "framework/core/Memory.h"

namespace Tarvik {

CPointerBlock::CPointerBlock(const CPointerBlock& other) : CBlock(other.GetGranularity())
{
    CopyFrom(other, 0, other.GetSize());
}

CPointerBlock::~CPointerBlock()
{
    Clear();
}

void CPointerBlock::Reallocate(uint32_t newCapacity, uint32_t, bool)
{
    data_ = static_cast<uint8_t*>(ResizeMemory(data_, newCapacity));
}

void CPointerBlock::Free(uint32_t)
{
    FreeMemory(data_);
    data_ = nullptr;
}

}  // namespace Tarvik
