// Time and peak resident memory of one thumbnail request through the JPEG format, as
// the service makes it (decode, scale to fit, colour conversion), and where the time
// goes: the same request's stages timed one by one, medians of several rounds.
//
// usage: thumbmeta_request_cost file.jpg [size] [rounds]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/core/CException.h"
#include "pluginhost/files/ZFileSpec.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/ColorTransform.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/JPEGFormat.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values: 1, 2, 3, 4 yields v[2], which is 3.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s file.jpg [size] [rounds]\n", argv[0]);
        return 2;
    }
    const uint32_t size = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1024;
    // atoi gives 0 for text that is not a number, and the clamp turns that into one round.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    ZFileSpec file{Tarvik::CString(argv[1])};
    ThumbMetaLib::FBFileFormat* format = ThumbMetaLib::FBJPEGFormat::Instance().get();
    // total gets one entry per round, even when the request throws; the other vectors grow only in
    // rounds that reach their stage, so their lengths can differ.
    std::vector<double> total, decode, scale, colour, planes, fresh;
    std::shared_ptr<ThumbMetaLib::Pixels> out;
    const char* outcome = "no thumbnail";
    for (int round = 0; round < rounds; ++round) {
        ThumbMetaLib::ThumbnailInfo info;
        bool retry = false;
        auto start = Clock::now();
        try {
            // Clears the previous round's result so that a failure now cannot pass for a success.
            // Freeing those pixels falls inside the timed span.
            out.reset();
            ThumbMetaLib::CreateThumbnail(out, format, file, size, &info, &retry, false);
            outcome = out ? "thumbnail" : "no thumbnail";
        } catch (const Tarvik::CException& e) {
            outcome = "error";
        }
        total.push_back(Since(start));
        // A single round stops here, so the peak memory printed at the end is that of the request
        // alone; the stages below hold several extra images at once.
        if (!out || rounds == 1)
            continue;
        // The stages of the same road, one at a time.
        try {
            start = Clock::now();
            auto pixels = format->CreateThumbnail(file, size, nullptr);
            decode.push_back(Since(start));
            if (!pixels)
                continue;
            // Keeps the full decoded image, because pixels is replaced by the scaled one and the
            // planar comparison needs the original dimensions.
            auto decoded = pixels;
            start = Clock::now();
            // A null result leaves the decoded image in place for the colour stage; the time is
            // recorded either way.
            if (auto scaled = pixels->ScaleToFit(size, ThumbMetaLib::ScaleChoice::kTwoPassCubic))
                pixels = scaled;
            scale.push_back(Since(start));
            ThumbMetaLib::HWLProfileRef profile;
            if (format->HasColorProfile())
                format->GetColorProfile(profile);
            else
                profile = ThumbMetaLib::ColorState::Get().GetRGBProfile();
            // For comparison: the same scale a plane at a time, and a transform built
            // for this conversion alone.
            auto planar =
                ThumbMetaLib::Pixels::Create(decoded->width, decoded->height, false, decoded->mode,
                                             ThumbMetaLib::kLayoutPlanar, 0, int32_t(decoded->channels), true);
            // planar matches the decoded image in size, mode and channel count, but the picture
            // itself is not copied in. The scaled result is dropped, as only the time matters.
            start = Clock::now();
            planar->ScaleToFit(size, ThumbMetaLib::ScaleChoice::kTwoPassCubic);
            planes.push_back(Since(start));
            // The second conversion below must still find unconverted pixels, so the first one
            // works on a copy. Both have the same size, mode and layout, which lets the bytes be
            // copied in one go.
            auto copy = ThumbMetaLib::Pixels::Create(pixels->width, pixels->height, false, pixels->mode, pixels->layout,
                                                     0, int32_t(pixels->channels), true);
            std::memcpy(copy->GetAddress(), pixels->GetAddress(), size_t(pixels->GetByteSize()));
            // The order matters: with the cache emptied, the first conversion has to build its
            // transform, and the second, reported as the colour stage, can then reuse it. Swapping
            // them would charge the building to the wrong figure.
            ThumbMetaLib::ColorTransform::ClearCache();
            start = Clock::now();
            ThumbMetaLib::ConvertPixelsToSRGB(copy, profile);
            fresh.push_back(Since(start));
            start = Clock::now();
            ThumbMetaLib::ConvertPixelsToSRGB(pixels, profile);
            colour.push_back(Since(start));
        } catch (const Tarvik::CException&) {
        }
    }
    rusage usage{};
    // Linux reports ru_maxrss in kilobytes, hence the division by 1024 for MB. It is the
    // high-water mark of the whole process, not of the last round.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s: %s", argv[1], outcome);
    if (out)
        std::printf(" %ux%u", out->width, out->height);
    std::printf(", %.1f ms (median of %d), peak resident %.1f MB\n", Median(total), rounds,
                double(usage.ru_maxrss) / 1024.0);
    if (!decode.empty()) {
        std::printf("  stages: read and decode %.2f ms, scale %.2f ms, colour %.2f ms\n", Median(decode), Median(scale),
                    Median(colour));
        std::printf("  for comparison: the scale a plane at a time %.2f ms, colour with a new transform %.2f ms\n",
                    Median(planes), Median(fresh));
    }
    return 0;
}
