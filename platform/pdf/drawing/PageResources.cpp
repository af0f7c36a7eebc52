/*
 * Pairs at most one granted Take with one Give at destruction.
 */
#include "platform/pdf/drawing/PageResources.h"

#include "platform/pdf/drawing/PdfEngine.h"

namespace platform::pdf {

bool HeldMemory::Take(DrawMemory* memory, uint64_t bytes)
{
    // Once memory is held, a further call returns true with its bytes uncounted.
    if (!memory || memory_ || bytes < kCountedFromBytes)
        return true;
    if (!memory->Take(bytes))
        return false;
    memory_ = memory;
    return true;
}

HeldMemory::~HeldMemory()
{
    if (memory_)
        memory_->Give();
}

}  // namespace platform::pdf
