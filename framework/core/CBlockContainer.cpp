#include "framework/core/CStream.h"

namespace Tarvik {

CBlockContainer::CBlockContainer(CBlock& block) : m_block(block)
{
    length = block.GetSize();
}
CBlockContainer::~CBlockContainer() = default;
void CBlockContainer::DoSetLength(uint64_t newLength)
{
    BlockSetLength(m_block, newLength);
}
void CBlockContainer::DoSetPosition(uint64_t) {}
void CBlockContainer::DoRead(void* buffer, uint32_t count)
{
    BlockRead(m_block, buffer, count);
}
void CBlockContainer::DoWrite(const void* buffer, uint32_t count)
{
    BlockWrite(m_block, buffer, count);
}

}  // namespace Tarvik
