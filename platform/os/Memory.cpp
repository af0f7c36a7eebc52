#include "platform/os/Memory.h"

#include <malloc.h>

namespace platform::os {

size_t HeldFreeHeapBytes()
{
    // Memory handed out by mmap goes back to the system when freed; what stays is the
    // free space inside the arenas.
    return mallinfo2().fordblks;
}

bool ReturnFreedMemory(size_t threshold)
{
    if (HeldFreeHeapBytes() <= threshold)
        return false;
    return malloc_trim(0) != 0;
}

}  // namespace platform::os
