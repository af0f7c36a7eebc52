// PNG data from outside as a picture: decoded, faded as a missing state would be, drawn
// plain and through a scaled mask into an offscreen image; errors are framework
// exceptions, never a crash or an unbounded allocation.
#include <cstddef>
#include <cstdint>

#include "framework/core/CBlock.h"
#include "framework/core/CException.h"
#include "framework/graphics/CDevicePorts.h"
#include "framework/graphics/CPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    try {
        Tarvik::CMemoryBlock block(static_cast<uint32_t>(size));
        if (size != 0)
            block.SetData(data, 0, static_cast<uint32_t>(size));
        Tarvik::CPicture picture;
        picture.LoadFromBlock(block);
        Tarvik::CPicture faded = picture;
        faded.Fade(0.4);
        Tarvik::CImage image(0, 32, 48, 40);
        const Tarvik::CInk ink = Tarvik::CInk::CInkFromColor(Tarvik::CColor{0xFF336699u}, 0);
        image.DrawPicture(picture, {0, 0, 16, 16});
        image.DrawPicture(faded, {-5, 30, 200, 37});
        image.DrawPictureScaled(picture, {3, 2, 45, 39}, ink, false);
        image.DrawPictureScaled(faded, {20, 1, 21, 2}, ink, true);
    } catch (const Tarvik::CException&) {
    }
    return 0;
}
