#include "framework/core/CStream.h"

#include <cstring>

#include "framework/core/CException.h"

namespace Tarvik {

// Block storage is 32-bit: a length beyond it is refused as out of memory instead
// of being cut to its low 32 bits.
void CBlockContainerBase::DoSetLength(uint64_t newLength)
{
    if (newLength > UINT32_MAX)
        throw CSystemError(static_cast<uint32_t>(kErrorOutOfMemory));
    Block().SetSize(static_cast<uint32_t>(newLength), true);
}

// The position lives in the container; the block has none of its own.
void CBlockContainerBase::DoSetPosition(uint64_t) {}

void CBlockContainerBase::DoRead(void* buffer, uint32_t count)
{
    const CBlock& block = Block();
    if (position + count > block.GetSize())
        ThrowEndOfData();
    std::memcpy(buffer, block.GetData() + position, count);
}

void CBlockContainerBase::DoWrite(const void* buffer, uint32_t count)
{
    CBlock& block = Block();
    uint64_t end = position + count;
    if (end > UINT32_MAX)
        throw CSystemError(static_cast<uint32_t>(kErrorOutOfMemory));
    if (end > block.GetSize())
        block.SetSize(static_cast<uint32_t>(end), true);
    std::memcpy(block.GetData() + position, buffer, count);
}

}  // namespace Tarvik
