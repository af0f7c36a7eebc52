#include "framework/core/CStream.h"

namespace Tarvik {

CBlockContainer::CBlockContainer(CBlock& block) : block_(block)
{
    length = block.GetSize();
}
CBlockContainer::~CBlockContainer() = default;
void CBlockContainer::DoSetLength(uint64_t newLength)
{
    BlockSetLength(block_, newLength);
}
void CBlockContainer::DoSetPosition(uint64_t) {}
void CBlockContainer::DoRead(void* buffer, uint32_t count)
{
    BlockRead(block_, buffer, count);
}
void CBlockContainer::DoWrite(const void* buffer, uint32_t count)
{
    BlockWrite(block_, buffer, count);
}

}  // namespace Tarvik
