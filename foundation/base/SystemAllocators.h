#pragma once
// The allocators beside the default ones: whole pages, a refusing allocator, the
// allocator of buffers that the system hands over, free allocation functions and
// bounded 8-bit formatting.
#include <cstdarg>
#include <cstddef>

#include "foundation/base/Allocator.h"

namespace qmfoundation::base {

// Pages of their own (mmap), readable and writable; size 0 asks for 1 byte. Failures
// are system errors, not out-of-memory. Reallocate is not supported.
class WinVMAlloc final : public util::QMRefCountT<IQMAllocator> {
public:
    static IQMAllocator* Shared();
    void* Allocate(uint32_t size) override;
    // Null is ignored.
    void Free(void* block) override;
    void* Reallocate(void* block, uint32_t size) override;
};

// Hands out nothing and frees nothing: for wrappers over memory that belongs to
// someone else.
class NullAlloc final : public util::QMRefCountT<IQMAllocator> {
public:
    static IQMAllocator* Shared();
    void* Allocate(uint32_t size) override;
    void Free(void*) override {}
    void* Reallocate(void* block, uint32_t size) override;
};

// The same as Malloc's Allocate and Reallocate, as free functions; blocks are freed
// with free().
void* Allocate(uint32_t size);
void* Reallocate(void* block, uint32_t size);

// printf formatting into an 8-bit buffer that always ends with a NUL byte; text that
// does not fit is cut. Returns what vsnprintf returns.
int FormatCString(char* buffer, size_t size, const char* format, ...);
int FormatCStringV(char* buffer, size_t size, const char* format, va_list args);

}  // namespace qmfoundation::base

namespace qmfoundation::win32 {

// Owns buffers that the system allocated (zero-filled C heap blocks here);
// Reallocate never moves a block, so growing beyond its room fails with
// QMOutOfMemory.
class LocalAllocator final : public util::QMRefCountT<base::IQMAllocator> {
public:
    static base::IQMAllocator* Shared();
    void* Allocate(uint32_t size) override;
    void Free(void* block) override;
    void* Reallocate(void* block, uint32_t size) override;
};

}  // namespace qmfoundation::win32
