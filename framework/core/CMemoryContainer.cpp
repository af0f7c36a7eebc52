#include "framework/core/CStream.h"

namespace Tarvik {

CMemoryContainer::~CMemoryContainer() = default;
void CMemoryContainer::DoSetLength(uint64_t newLength)
{
    BlockSetLength(m_block, newLength);
}
void CMemoryContainer::DoSetPosition(uint64_t) {}
void CMemoryContainer::DoRead(void* buffer, uint32_t count)
{
    BlockRead(m_block, buffer, count);
}
void CMemoryContainer::DoWrite(const void* buffer, uint32_t count)
{
    BlockWrite(m_block, buffer, count);
}

}  // namespace Tarvik
