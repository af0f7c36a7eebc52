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
    m_data = static_cast<uint8_t*>(ReallocateMemory(m_data, newCapacity));
}

void CMemoryBlock::Free(uint32_t)
{
    FreeMemory(m_data);
    m_data = nullptr;
}

}  // namespace Tarvik
