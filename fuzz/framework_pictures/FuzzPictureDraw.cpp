// Data from outside as picture resources: the input is split at every PNG signature
// into pieces that become a "PNGf" resource and the "PIC?" state resources of one
// picture set, in a container the framework reads as its resource module. The set
// is loaded with its state fallbacks and every state is drawn plain, through a
// scaled mask and as a scaled pixmap into an offscreen image; errors are framework
// exceptions, never a crash or an unbounded allocation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/core/CBlock.h"
#include "framework/core/CException.h"
#include "framework/process/Framework.h"
#include "framework/graphics/CDevicePorts.h"
#include "framework/graphics/CPicture.h"
#include "platform/resources/ResourceContainer.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr const char* kStateTypes[Tarvik::kPictureStates] = {"PICn", "PICp", "PICr", "PICi", "PICd", "PICx"};

std::vector<std::vector<uint8_t>> SplitAtSignatures(const uint8_t* data, size_t size)
{
    std::vector<std::vector<uint8_t>> pieces;
    size_t start = 0;
    for (size_t i = 1; i + sizeof kSignature <= size && pieces.size() < Tarvik::kPictureStates; ++i) {
        if (std::memcmp(data + i, kSignature, sizeof kSignature) == 0) {
            pieces.emplace_back(data + start, data + i);
            start = i;
        }
    }
    pieces.emplace_back(data + start, data + size);
    return pieces;
}

void DrawAll(const Tarvik::CPictureSet& set, const Tarvik::CPicture& named)
{
    Tarvik::CImage image(0, 32, 48, 40);
    const Tarvik::CInk ink = Tarvik::CInk::CInkFromColor(Tarvik::CColor{0xFF336699u}, 0);
    image.DrawPicture(named, {-5, 30, 200, 37});
    for (int32_t state = 0; state < Tarvik::kPictureStates; ++state) {
        const Tarvik::CPicture picture = set.GetByIndex(state);
        image.DrawPicture(picture, {0, 0, 16, 16});
        image.DrawPictureScaled(picture, {3, 2, 45, 39}, ink, (state & 1) != 0);
        if (const Tarvik::CMemoryPixmap* pixmap = picture.GetPixmap()) {
            const int32_t w = picture.GetWidth(), h = picture.GetHeight();
            image.DrawPixmapScaled(*pixmap, {0, 0, w, h}, {20, 1, 21 + state * 7, 2 + state * 5}, ink,
                                   static_cast<uint8_t>(state & 1));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::vector<std::vector<uint8_t>> pieces = SplitAtSignatures(data, size);
    std::vector<platform::resources::Resource> resources;
    resources.push_back({"PNGf", "pic", platform::resources::Resource::kNamed, pieces[0]});
    // Which states have a picture of their own follows from the input's length, so
    // that every fallback is reached; the normal state always has one.
    const unsigned present = 1u | static_cast<unsigned>(size % 64);
    for (int32_t state = 0, piece = 0; state < Tarvik::kPictureStates; ++state) {
        if ((present & (1u << state)) == 0)
            continue;
        resources.push_back({kStateTypes[state], "", 1, pieces[static_cast<size_t>(piece) % pieces.size()]});
        ++piece;
    }
    const std::vector<uint8_t> container = platform::resources::PackResources(resources);
    if (!Tarvik::UseResourcesFromMemory(container.data(), container.size()))
        __builtin_trap();  // our own container must read back
    try {
        Tarvik::CPictureSet set;
        set.LoadByID(1);
        Tarvik::CPicture named;
        (void)named.LoadByName("PNGf", "pic");
        DrawAll(set, named);
    } catch (const Tarvik::CException&) {
    }
    Tarvik::UseModuleResources();
    return 0;
}
