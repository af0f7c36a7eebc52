/*
 * Keeps a block's bytes on the framework heap; copies take the source's granularity first, then
 * its bytes.
 */
#include "framework/core/CBlock.h"
#include "framework/core/Memory.h"

namespace Tarvik {

CMemoryBlock::CMemoryBlock(const CMemoryBlock& other) : CBlock(other.GetGranularity())
{
    CopyFrom(other, 0, other.GetSize());
}

CMemoryBlock::CMemoryBlock(const CBlock& other) : CBlock(other.GetGranularity())
{
    CopyFrom(other, 0, other.GetSize());
}

CMemoryBlock::~CMemoryBlock()
{
    Clear();
}

void CMemoryBlock::Reallocate(uint32_t newCapacity, uint32_t, bool)
{
    data_ = static_cast<uint8_t*>(ReallocateMemory(data_, newCapacity));
}

void CMemoryBlock::Free(uint32_t)
{
    FreeMemory(data_);
    // Reallocate passes this pointer on, so it must not keep the freed address.
    data_ = nullptr;
}

}  // namespace Tarvik
