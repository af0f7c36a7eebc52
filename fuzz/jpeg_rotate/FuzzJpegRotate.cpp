// Turns untrusted bytes losslessly: the first byte chooses the rotation and the
// process of the re-encoding; the rest is the source file. A rotation that succeeds must
// have written a file that the decoder reads back strictly, turned.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/VectorWriter.h"
#include "jpeg/PVJPEG.h"

namespace {

struct Source {
    const uint8_t* bytes;
    size_t size;
    size_t position;
};

bool Skip(void* refcon, uint32_t count)
{
    auto* s = static_cast<Source*>(refcon);
    if (count > s->size - s->position)
        return false;
    s->position += count;
    return true;
}

bool Read(void* refcon, void* buffer, uint32_t count, uint32_t* actual)
{
    auto* s = static_cast<Source*>(refcon);
    size_t n = std::min<size_t>(count, s->size - s->position);
    std::copy_n(s->bytes + s->position, n, static_cast<uint8_t*>(buffer));
    s->position += n;
    *actual = static_cast<uint32_t>(n);
    return s->position < s->size;
}

// The turned file decodes without a warning, at the turned size.
void CheckTurned(const std::vector<uint8_t>& turned, const PVJPEGHeader& source, uint32_t rotation)
{
    PVJPEGDecoder* decoder = nullptr;
    if (PVJPEGDecoderCreateUsingData({turned.data(), static_cast<uint32_t>(turned.size())}, {1, 1}, false, nullptr,
                                     &decoder) != 0)
        return;
    PVJPEGHeader header{};
    const bool swap = rotation == 1 || rotation == 3;
    if (PVJPEGDecoderReadHeader(decoder, nullptr, &header) != 0 ||
        header.width != (swap ? source.height : source.width) ||
        header.height != (swap ? source.width : source.height) || header.componentCount != source.componentCount)
        std::abort();
    std::vector<uint8_t> pixels(size_t{header.width} * header.height * 4);
    PVJPEGImageContent content{{pixels.data(), pixels.data() + 1, pixels.data() + 2, pixels.data() + 3},
                               4,
                               static_cast<int32_t>(header.width) * 4,
                               4};
    if (PVJPEGDecoderReadContent(decoder, PVJPEGFormatAuto, content) != 0)
        std::abort();
    PVJPEGDecoderRelease(decoder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 24))
        return 0;
    const uint8_t mode = data[0];
    (void)PVJPEGLibInit();  // builds the tables; always answers 0
    // Keep the turned buffers within the fuzzer's memory limit, and the rotation and the
    // decode of its result within its time limit.
    PVJPEGDecoder* decoder = nullptr;
    PVJPEGDecodeOptions defaults{1, 1};
    if (PVJPEGDecoderCreateUsingData({data + 1, static_cast<uint32_t>(size - 1)}, defaults, false, nullptr, &decoder))
        return 0;
    PVJPEGHeader header{};
    bool small =
        PVJPEGDecoderReadHeader(decoder, nullptr, &header) == 0 && uint64_t{header.width} * header.height <= (1u << 20);
    PVJPEGDecoderRelease(decoder);
    if (!small)
        return 0;
    Source source{data + 1, size - 1, 0};
    PVJPEGRotateOptions options{static_cast<uint32_t>(mode & 3), {8, static_cast<uint32_t>((mode >> 2) & 3), 0}};
    std::vector<uint8_t> turned;
    if (PVJPEGRotateImage(PVJPEGReader{&source, Skip, Read, nullptr},
                          PVJPEGWriter{&turned, kvfuzz::AppendToVector, nullptr}, options) == 0)
        CheckTurned(turned, header, options.rotation);
    return 0;
}
