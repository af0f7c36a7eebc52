#include "framework/core/CStream.h"

namespace Tarvik {

CMemoryContainer::~CMemoryContainer() = default;
void CMemoryContainer::DoSetLength(uint64_t newLength)
{
    BlockSetLength(block_, newLength);
}
void CMemoryContainer::DoSetPosition(uint64_t) {}
void CMemoryContainer::DoRead(void* buffer, uint32_t count)
{
    BlockRead(block_, buffer, count);
}
void CMemoryContainer::DoWrite(const void* buffer, uint32_t count)
{
    BlockWrite(block_, buffer, count);
}

}  // namespace Tarvik
