/*
 * Presents a block as a container whose length starts at the block's size.
 */
#include "framework/core/CStream.h"

namespace Tarvik {

CBlockContainer::CBlockContainer(CBlock& block) : block_(block)
{
    length = block.GetSize();
}
CBlockContainer::~CBlockContainer() = default;

}  // namespace Tarvik
