/*
 * Implements allocators that differ in where their memory comes from and what they refuse: mapped
 * pages, nothing at all, and C heap blocks that never move. Each Shared passes a factory and a
 * global slot to SharedInstanceOf, which makes the object on first use. Lengths of mapped blocks
 * live in a locked table that Allocate fills and Free empties. Free functions for the C heap and
 * for bounded formatting complete the set.
 */
#include "foundation/base/SystemAllocators.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "foundation/base/Exceptions.h"
#include "foundation/base/SharedInstance.h"
#include "foundation/base/SystemError.h"

namespace qmfoundation::base {
namespace {

IQMAllocator* g_vmAlloc = nullptr;
IQMAllocator* g_nullAlloc = nullptr;

// munmap needs the length that mmap was given; Free receives only the address.
std::mutex& MappingLock()
{
    // Not deleted at exit, so static destructors that run late can still free mapped blocks.
    static auto* lock = new std::mutex();
    return *lock;
}

std::unordered_map<void*, size_t>& Mappings()
{
    static auto* mappings = new std::unordered_map<void*, size_t>();
    return *mappings;
}

}  // namespace

IQMAllocator* WinVMAlloc::Shared()
{
    return SharedInstanceOf<IQMAllocator>([]() -> IQMType* { return new WinVMAlloc(); }, &g_vmAlloc);
}

void* WinVMAlloc::Allocate(uint32_t size)
{
    // mmap refuses a length of 0.
    size_t length = size == 0 ? 1 : size;
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        // Saved at once, since the calls that build the message may change errno.
        int error = errno;
        system::ThrowErrorFormat(error, "VirtualAlloc(size = %x) failed <%d: %@>", size, error,
                                 system::ErrorMessage(error));
    }
    std::lock_guard<std::mutex> guard(MappingLock());
    Mappings()[block] = length;
    return block;
}

void WinVMAlloc::Free(void* block)
{
    if (!block)
        return;
    size_t length;
    {
        std::lock_guard<std::mutex> guard(MappingLock());
        // An address that has no current mapping from Allocate, such as one freed twice in a row,
        // ends as an EINVAL error.
        auto found = Mappings().find(block);
        if (found == Mappings().end())
            system::ThrowLastError("VirtualFree", EINVAL);
        length = found->second;
        // The entry must go before munmap: once unmapped, the address may be handed to another
        // thread's Allocate, and erasing afterwards would remove that thread's new entry.
        Mappings().erase(found);
    }
    if (munmap(block, length) != 0)
        system::ThrowLastError("VirtualFree", errno);
}

void* WinVMAlloc::Reallocate(void*, uint32_t)
{
    QMUnsupportedOperation::Throw("qmfoundation::base::WinVMAlloc::Reallocate");
}

IQMAllocator* NullAlloc::Shared()
{
    return SharedInstanceOf<IQMAllocator>([]() -> IQMType* { return new NullAlloc(); }, &g_nullAlloc);
}

void* NullAlloc::Allocate(uint32_t)
{
    QMUnsupportedOperation::Throw("qmfoundation::base::NullAlloc::Allocate");
}

void* NullAlloc::Reallocate(void*, uint32_t)
{
    QMUnsupportedOperation::Throw("qmfoundation::base::NullAlloc::Reallocate");
}

void* Allocate(uint32_t size)
{
    // calloc may return null for size 0, which does not count as lack of memory.
    void* block = std::calloc(size, 1);
    if (!block && size != 0)
        QMOutOfMemory::Throw();
    return block;
}

void* Reallocate(void* block, uint32_t size)
{
    // Size 0 with a live block means free; handling it here avoids realloc's varying treatment of
    // size 0.
    if (size == 0 && block) {
        std::free(block);
        return nullptr;
    }
    // A failed realloc leaves the old block valid, so the caller still owns it when this throws.
    // Bytes gained by growth are not zeroed, unlike those from Allocate.
    void* moved = std::realloc(block, size);
    if (!moved && size != 0)
        QMOutOfMemory::Throw();
    return moved;
}

int FormatCStringV(char* buffer, size_t size, const char* format, va_list args)
{
    if (!buffer || size == 0)
        return 0;
    int n = std::vsnprintf(buffer, size, format, args);
    if (n < 0)
        buffer[0] = '\0';
    // A result of size or more means the text was cut: "abcdef" into 4 bytes leaves "abc" and
    // returns 6.
    return n;
}

int FormatCString(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatCStringV(buffer, size, format, args);
    va_end(args);
    return n;
}

}  // namespace qmfoundation::base

namespace qmfoundation::win32 {
namespace {
base::IQMAllocator* g_localAllocator = nullptr;
}

base::IQMAllocator* LocalAllocator::Shared()
{
    return base::SharedInstanceOf<base::IQMAllocator>([]() -> IQMType* { return new LocalAllocator(); },
                                                      &g_localAllocator);
}

void* LocalAllocator::Allocate(uint32_t size)
{
    return base::Allocate(size);
}

void LocalAllocator::Free(void* block)
{
    std::free(block);
}

void* LocalAllocator::Reallocate(void* block, uint32_t size)
{
    if (!block)
        return Allocate(size);
    // Growth within the block's own room only: it never moves.
    size_t room = malloc_usable_size(block);
    // The room can exceed what Allocate was asked for, so slight growth may succeed. A smaller
    // size, 0 included, returns the block unchanged and frees nothing.
    if (size > room)
        base::QMOutOfMemory::Throw();
    return block;
}

}  // namespace qmfoundation::win32
