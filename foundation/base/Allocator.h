#pragma once

// Allocators own the memory that objects keep outside their own heap block, so that
// every block is freed by the allocator that made it.

#include "foundation/base/IQMType.h"

namespace qmfoundation::base {

class IQMAllocator : public IQMType {
public:
    // Throws QMOutOfMemory when the heap has nothing for a size above 0.
    virtual void* Allocate(uint32_t size) = 0;
    virtual void Free(void* block) = 0;
    virtual void* Reallocate(void* block, uint32_t size) = 0;
};

// The default allocator: zero-filled blocks from the C heap.
class Malloc final : public util::QMRefCountT<IQMAllocator> {
public:
    static IQMAllocator* Shared();
    void* Allocate(uint32_t size) override;
    void Free(void* block) override;
    // Size 0 frees the block and answers null.
    void* Reallocate(void* block, uint32_t size) override;
};

// Zero-filled blocks aligned to 16 bytes, for byte data.
class WinSIMDAlloc final : public util::QMRefCountT<IQMAllocator> {
public:
    static constexpr size_t kAlignment = 16;
    static IQMAllocator* Shared();
    void* Allocate(uint32_t size) override;
    void Free(void* block) override;
    void* Reallocate(void* block, uint32_t size) override;
};

}  // namespace qmfoundation::base
