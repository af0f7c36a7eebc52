// Time and peak resident memory of one thumbnail request through the JPEG format, as
// the service makes it (decode, scale to fit, colour conversion).
//
// usage: thumbmeta_request_cost file.jpg [size]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "framework/core/CException.h"
#include "pluginhost/files/ZFileSpec.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/JPEGFormat.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s file.jpg [size]\n", argv[0]);
        return 2;
    }
    const uint32_t size = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1024;
    ZFileSpec file{Tarvik::CString(argv[1])};
    ThumbMetaLib::ThumbnailInfo info;
    std::shared_ptr<ThumbMetaLib::Pixels> out;
    bool retry = false;
    const auto start = std::chrono::steady_clock::now();
    const char* outcome = "no thumbnail";
    try {
        ThumbMetaLib::CreateThumbnail(out, ThumbMetaLib::FBJPEGFormat::Instance().get(), file, size, &info, &retry,
                                      false);
        if (out)
            outcome = "thumbnail";
    } catch (const Tarvik::CException& e) {
        outcome = "error";
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s: %s", argv[1], outcome);
    if (out)
        std::printf(" %ux%u", out->width, out->height);
    std::printf(", %.3f s, peak resident %.1f MB\n", seconds, double(usage.ru_maxrss) / 1024.0);
    return 0;
}
