// The layer records of a layered-image document on arbitrary bytes: read the
// records, then every channel of every layer and every mask, cut to the canvas.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/imaging/Document.h"
#include "platform/imaging/Layers.h"

namespace {

namespace imaging = platform::imaging;

// Small canvases only: the reader's own buffers are bounded by the file, the
// caller's by the canvas, and a fuzzer has little memory.
constexpr uint64_t kMostSamples = uint64_t(1) << 22;

void ReadChannel(imaging::Document& document, const imaging::LayerChannel& channel, const imaging::LayerRect& rect)
{
    const imaging::LayerRect clip = imaging::ClipToCanvas(rect, document.Width(), document.Height());
    const uint64_t n = uint64_t(clip.Width()) * uint64_t(clip.Height());
    if (n > kMostSamples)
        return;
    if (document.Depth() == 8) {
        std::vector<uint8_t> out(n);
        imaging::ReadLayerChannel8(document.Bytes(), channel, rect, clip, document.Version(), out.data());
        return;
    }
    std::vector<uint16_t> out(n);
    imaging::ReadLayerChannel16(document.Bytes(), channel, rect, clip, document.Version(), document.Depth(),
                                out.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    imaging::MemorySource source(data, size);
    try {
        imaging::Document document(source);
        if (document.LayerInfoEnd() <= document.LayerInfoBegin())
            return 0;
        const imaging::LayerStack stack = imaging::ReadLayerInfo(
            source, document.LayerInfoBegin(), document.LayerInfoEnd(), document.Version(), document.Depth());
        for (const imaging::LayerRecord& layer : stack.layers) {
            for (const imaging::LayerChannel& channel : layer.channels) {
                try {
                    if (channel.id == imaging::kLayerUserMask)
                        ReadChannel(document, channel, layer.userMask.rect);
                    else if (channel.id == imaging::kLayerRealUserMask)
                        ReadChannel(document, channel, layer.realMask.rect);
                    else
                        ReadChannel(document, channel, layer.rect);
                } catch (const imaging::DocumentError&) {
                    // One bad channel does not stop the others from being tried.
                }
            }
        }
    } catch (const imaging::DocumentError&) {
    }
    return 0;
}
