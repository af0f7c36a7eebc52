// PNG data from outside: decoding gives a pixmap, null or a framework error, and
// never a crash or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/core/CException.h"
#include "framework/core/CPNGDecoder.h"
#include "framework/core/CStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Tarvik::CMemoryContainer container;
    if (size != 0)
        container.Write(data, static_cast<uint32_t>(size));
    Tarvik::CPNGDecoder decoder;
    try {
        std::unique_ptr<Tarvik::CMemoryPixmap> pixmap(decoder.Decode(container));
        if (pixmap != nullptr) {
            // Touch every byte the pixmap claims to hold.
            volatile uint8_t sum = 0;
            const uint8_t* base = pixmap->GetBaseAddress();
            for (uint64_t i = 0; i < pixmap->GetPixelBytes(); ++i)
                sum = static_cast<uint8_t>(sum + base[i]);
        }
    } catch (const Tarvik::CException&) {
    }
    return 0;
}
