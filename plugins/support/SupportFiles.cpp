/*
 * Wraps the platform's file calls, the C heap and the host's handle and buffer procedures in the
 * small calls plug-ins use, turning failures into 16-bit errors or null pointers. File calls work
 * on the descriptor's current position, so SetFPos decides where the next read or write lands.
 * Handle calls share one piece of state, the procedure table last passed to HostNewHandle, which
 * HUnlock relies on.
 */
#include <cstdlib>
#include <cstring>

#include "platform/os/File.h"
#include "plugins/support/PluginSupport.h"

namespace PluginSupport {

namespace {

// HUnlock gets only the handle; the procedures of the last handle made serve it.
const EPHandleProcs* g_handleProcs = nullptr;

}  // namespace

// Loops because one read may deliver less than asked. The count comes back as the bytes really
// moved, also on an error: asking 100 with 40 left gives 40 and EP_END_OF_FILE.
int16_t FSRead(int32_t ref, int32_t* count, void* buffer)
{
    if (!count || *count < 0 || (*count > 0 && !buffer))
        return EP_BAD_PARAMETERS;
    const size_t wanted = size_t(*count);
    size_t moved = 0;
    while (moved < wanted) {
        size_t got = 0;
        if (platform::os::ReadFile(ref, static_cast<uint8_t*>(buffer) + moved, wanted - moved, got) != 0) {
            *count = int32_t(moved);
            return EP_READ_ERROR;
        }
        if (got == 0)
            break;
        moved += got;
    }
    *count = int32_t(moved);
    return moved == wanted ? EP_NO_ERROR : EP_END_OF_FILE;
}

int16_t FSWrite(int32_t ref, int32_t* count, const void* buffer)
{
    if (!count || *count < 0 || (*count > 0 && !buffer))
        return EP_BAD_PARAMETERS;
    if (platform::os::WriteFile(ref, buffer, size_t(*count)) != 0) {
        *count = 0;
        return EP_WRITE_ERROR;
    }
    return EP_NO_ERROR;
}

// Only positions from the start are asked for; one past the end is an end-of-file error
// and leaves the position where it was.
int16_t SetFPos(int32_t ref, int16_t origin, int32_t offset)
{
    if (origin != 0 || offset < 0)
        return EP_BAD_PARAMETERS;
    uint64_t size = 0;
    if (platform::os::GetFileSize(ref, size) != 0)
        return EP_READ_ERROR;
    // An offset equal to the size is allowed: in a 100-byte file 100 works and 101 fails before
    // any seek.
    if (uint64_t(offset) > size)
        return EP_END_OF_FILE;
    return platform::os::SeekFileTo(ref, uint64_t(offset)) == 0 ? EP_NO_ERROR : int16_t(EP_READ_ERROR);
}

int16_t GetEOF(int32_t ref, int32_t* length)
{
    uint64_t size = 0;
    if (!length || platform::os::GetFileSize(ref, size) != 0)
        return EP_READ_ERROR;
    // A length above 2147483647 does not fit the result and is refused instead of being cut short.
    if (size > uint64_t(INT32_MAX))
        return EP_BAD_PARAMETERS;
    *length = int32_t(size);
    return EP_NO_ERROR;
}

void* NewPtr(int32_t size)
{
    // Size 0 still asks for one byte, so null means a negative size or no memory. DisposePtr frees
    // blocks of both allocators.
    return size < 0 ? nullptr : std::malloc(size_t(size ? size : 1));
}

void* NewPtrClear(int32_t size)
{
    return size < 0 ? nullptr : std::calloc(1, size_t(size ? size : 1));
}

void DisposePtr(void* p)
{
    std::free(p);
}

void BlockMoveData(const void* source, void* destination, int32_t count)
{
    // The regions may overlap. A negative count must stop here, since as size_t it would be huge.
    if (count > 0)
        std::memmove(destination, source, size_t(count));
}

EPHandle HostNewHandle(const EPHandleProcs* procs, int32_t size)
{
    if (!procs || !procs->newHandle)
        return nullptr;
    // The table is remembered by pointer, not copied, so it must stay valid for as long as HUnlock
    // may be called.
    g_handleProcs = procs;
    return procs->newHandle(size);
}

void HUnlock(EPHandle handle)
{
    if (handle && g_handleProcs && g_handleProcs->unlock)
        g_handleProcs->unlock(handle);
}

int16_t HostAllocateBuffer(const EPBufferProcs* procs, int32_t size, EPBufferID* id)
{
    if (!WarnHostBufferProcsAvailable(procs))
        return EP_HOST_LACKS_SERVICE;
    return procs->allocate(size, id);
}

void* HostLockBuffer(const EPBufferProcs* procs, EPBufferID id, bool moveHigh)
{
    return WarnHostBufferProcsAvailable(procs) ? procs->lock(id, moveHigh ? 1 : 0) : nullptr;
}

void HostFreeBuffer(const EPBufferProcs* procs, EPBufferID id)
{
    if (WarnHostBufferProcsAvailable(procs))
        procs->free(id);
}

// All four procedures must be there; otherwise allocation answers EP_HOST_LACKS_SERVICE, locking
// gives null and freeing does nothing.
bool WarnHostBufferProcsAvailable(const EPBufferProcs* procs)
{
    return procs && procs->count >= 4 && procs->allocate && procs->lock && procs->unlock && procs->free;
}

bool WarnHostAdvanceStateAvailable(EPAdvanceStateProc advanceState)
{
    return advanceState != nullptr;
}

}  // namespace PluginSupport
