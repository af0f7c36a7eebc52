/*
 * Carves string copies one after another from heap blocks, opening a new block when the current
 * one is too small.
 */
#include "framework/views/CStringArena.h"

#include <algorithm>
#include <cstring>

namespace Tarvik {

const char* CStringArena::Copy(const char* bytes, size_t length)
{
    size_t need = length + 1;
    if (need > left_) {
        // A 5000-byte text gets a block of exactly 5001 bytes.
        size_t size = std::max(kBlockBytes, need);
        blocks_.push_back(std::make_unique<char[]>(size));
        write_ = blocks_.back().get();
        left_ = size;
    }
    char* copy = write_;
    if (length)
        std::memcpy(copy, bytes, length);
    copy[length] = 0;
    write_ += need;
    left_ -= need;
    return copy;
}

}  // namespace Tarvik
