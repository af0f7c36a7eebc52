// The layered-image document reader on arbitrary bytes: open, then reduce.
#include <cstddef>
#include <cstdint>

#include "platform/imaging/Document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    platform::imaging::MemorySource source(data, size);
    try {
        platform::imaging::Document document(source);
        document.Reduce(size & 1 ? 0 : 64);
    } catch (const platform::imaging::DocumentError&) {
    }
    return 0;
}
