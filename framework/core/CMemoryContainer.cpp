/*
 * Defines the memory container's destructor, which does only the default cleanup.
 */
#include "framework/core/CStream.h"

namespace Tarvik {

CMemoryContainer::~CMemoryContainer() = default;

}  // namespace Tarvik
