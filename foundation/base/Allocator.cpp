#include "foundation/base/Allocator.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "foundation/base/Exceptions.h"
#include "foundation/base/SystemAllocators.h"

namespace qmfoundation::base {

namespace {

// Shared allocators are never destroyed: blocks they made may be freed during exit.
template <class T>
IQMAllocator* SharedOf()
{
    static T* instance = new T();
    return instance;
}

size_t RoundUp16(uint32_t size)
{
    return (static_cast<size_t>(size) + 15) & ~size_t(15);
}

}  // namespace

IQMAllocator* Malloc::Shared()
{
    return SharedOf<Malloc>();
}

void* Malloc::Allocate(uint32_t size)
{
    return base::Allocate(size);
}

void Malloc::Free(void* block)
{
    std::free(block);
}

void* Malloc::Reallocate(void* block, uint32_t size)
{
    return base::Reallocate(block, size);
}

IQMAllocator* WinSIMDAlloc::Shared()
{
    return SharedOf<WinSIMDAlloc>();
}

void* WinSIMDAlloc::Allocate(uint32_t size)
{
    size_t rounded = RoundUp16(size == 0 ? 1 : size);
    void* block = std::aligned_alloc(kAlignment, rounded);
    if (!block)
        QMOutOfMemory::Throw();
    std::memset(block, 0, rounded);
    return block;
}

void WinSIMDAlloc::Free(void* block)
{
    std::free(block);
}

void* WinSIMDAlloc::Reallocate(void* block, uint32_t size)
{
    if (!block)
        return Allocate(size);
    // The aligned heap has no resize of its own: copy what fits into a new block.
    size_t old = malloc_usable_size(block);
    void* moved = Allocate(size);
    std::memcpy(moved, block, old < size ? old : size);
    std::free(block);
    return moved;
}

}  // namespace qmfoundation::base
