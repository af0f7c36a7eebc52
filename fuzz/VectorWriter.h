#pragma once
// A codec writer that appends what it is given to a byte vector (the refcon).

#include <cstdint>
#include <vector>

namespace kvfuzz {

inline bool AppendToVector(void* refcon, const void* buffer, uint32_t count, uint32_t* actual)
{
    auto* out = static_cast<std::vector<uint8_t>*>(refcon);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    out->insert(out->end(), bytes, bytes + count);
    if (actual)
        *actual = count;
    return true;
}

}  // namespace kvfuzz
