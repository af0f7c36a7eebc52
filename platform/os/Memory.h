#pragma once
// The heap's freed memory given back to the system. The allocator keeps what a large
// request freed for later use; after a 4K movie or a large PDF page the idle service
// would otherwise hold hundreds of megabytes that no request needs.
#include <cstddef>

namespace platform::os {

// Freed heap bytes that the allocator still holds.
size_t HeldFreeHeapBytes();

// Gives the freed heap back to the system when more than threshold bytes of it are
// held. Answers whether it gave any back.
bool ReturnFreedMemory(size_t threshold);

}  // namespace platform::os
