// Reads outside bytes as a swatch-exchange book, checks them as the filter selector does
// and writes whatever was read as the XMP packet with its page images.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/xmp/XMPCore.h"
#include "plugins/swatchbook/core/SwatchPacket.h"
#include "plugins/swatchbook/core/SwatchReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto copy = std::make_unique<uint8_t[]>(size ? size : 1);
    if (size)
        std::memcpy(copy.get(), data, size);
    Swatchfolio::MemoryStream stream(copy.get(), size);
    (void)Swatchfolio::ValidateSwatchExchange(stream);
    stream.Rewind();
    Swatchfolio::VantorSwatchBook book;
    const int32_t result = Swatchfolio::ReadSwatchExchange(book, stream, size ? data[0] & 1 : 0);
    if (result < 0 || result > 6)
        __builtin_trap();
    // Pages cost time: a few hundred swatches show every drawing path.
    if (book.GetSwatchCount() > 400)
        return 0;
    try {
        (void)Swatchfolio::BuildSwatchPacket(book);
    } catch (const kvxmp::XMP_Error&) {
        // A tint that is no number cannot be written: the entry answers "cannot read".
    }
    return 0;
}
