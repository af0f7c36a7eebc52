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
    m_data = static_cast<uint8_t*>(ResizeMemory(m_data, newCapacity));
}

void CPointerBlock::Free(uint32_t)
{
    FreeMemory(m_data);
    m_data = nullptr;
}

}  // namespace Tarvik
