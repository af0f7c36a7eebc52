// Untrusted bytes as a movie, as a fallback raster image, as a movie header and as a
// packed bitmap; a PNG also through libpng's road alone, trapping where the two differ. The decoders open files, so the bytes go into an in-memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/movie/Movie.h"
#include "platform/movie/StillImage.h"
#include "thumbmeta/formats/ShellThumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    platform::movie::ReadAt readAt = [&](uint64_t offset, void* buffer, size_t count) -> size_t {
        if (offset >= size)
            return 0;
        const size_t n = count < size - offset ? count : size_t(size - offset);
        std::memcpy(buffer, data + offset, n);
        return n;
    };
    (void)platform::movie::ReadPosterSeconds(readAt, size);
    (void)ThumbMetaLib::DIBToPixels(ThumbMetaLib::PackedDIB(data, data + size));

    const int fd = memfd_create("fuzz-movie", 0);
    if (fd < 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // Tight bounds keep each input within the fuzzer's time and memory limits.
    platform::movie::Limits limits;
    limits.maxPixels = 1u << 20;
    limits.maxStreamedPixels = 1u << 20;
    limits.maxFrames = 100;
    limits.maxMilliseconds = 2000;
    platform::movie::Frame frame;
    platform::movie::MovieInfo info;
    (void)platform::movie::ProbeMovie(path, info, limits);
    (void)platform::movie::MovieFrame(path, 64, frame, limits);
    const int err = platform::movie::FirstImage(path, 64, frame, limits);
    // A PNG is read again through libpng's rows alone: the own reader of untransformed
    // pictures must give the same answer and the same pixels.
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
        platform::movie::Frame yardstick;
        const int libpng = platform::movie::ReadPngThroughLibpng(path, 64, yardstick, limits);
        const bool timed = err == platform::movie::kTooLong || libpng == platform::movie::kTooLong;
        if (!timed && ((err == 0) != (libpng == 0) || frame.bgr != yardstick.bgr))
            __builtin_trap();
    }
    close(fd);
    return 0;
}
