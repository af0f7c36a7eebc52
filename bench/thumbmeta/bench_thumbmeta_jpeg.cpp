// CreateThumbnail of a 24-megapixel JPEG to 256 pixels, beside libvips' vips_thumbnail
// and ImageMagick's -thumbnail with its JPEG size hint, on the same file in one run.
// ImageMagick runs as its command-line tool, so its figure includes a process start.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdio>
#include <string>

#include "pluginhost/files/ZFileSpec.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/JPEGFormat.h"

namespace {

struct Fixture {
    Fixture()
    {
        char pattern[] = "/tmp/kv-bench-thumbjpeg-XXXXXX";
        // mkdtemp fills in the X's in place, so the pattern has to be a writable array and not a
        // string literal.
        if (const char* made = mkdtemp(pattern))
            folder = made;
        path = folder + "/24mp.jpg";
        // A photograph-like 6000x4000 image: plasma tiled over the frame.
        const std::string make = "convert-im6.q16 -seed 3 -size 1500x1000 plasma: -write mpr:t +delete "
                                 "-size 6000x4000 tile:mpr:t -quality 90 -sampling-factor 2x2 '" +
                                 path + "'";
        if (std::system(make.c_str()) != 0)
            std::fprintf(stderr, "could not make %s\n", path.c_str());
    }
    ~Fixture() { std::system(("rm -rf '" + folder + "'").c_str()); }
    std::string folder, path;
};

Fixture& File()
{
    // Made on the first call and shared by every benchmark in the process, so all of them read the
    // same file; the destructor removes the folder at normal exit.
    static Fixture fixture;
    return fixture;
}

void BM_CreateThumbnail(benchmark::State& state)
{
    // Called ahead of the loop so that anything it sets up on first use stays out of the timings.
    ThumbMetaLib::ColorState::Get();
    ZFileSpec spec(Tarvik::CString(File().path.c_str()));
    ThumbMetaLib::FBFileFormat* format = ThumbMetaLib::FBJPEGFormat::Instance().get();
    for (auto _ : state) {
        std::shared_ptr<ThumbMetaLib::Pixels> out;
        ThumbMetaLib::ThumbnailInfo info;
        bool retry = false;
        ThumbMetaLib::CreateThumbnail(out, format, spec, 256, &info, &retry, false);
        // The source is 3:2 landscape, so fitting it into 256 makes the width the limiting side:
        // 6000x4000 becomes 256 wide and about 171 high.
        if (!out || out->width != 256)
            state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(out);
    }
}
// Wall-clock time is used throughout, because libvips works in threads of its own and convert in a
// child process, and the calling thread's processor time would miss both.
BENCHMARK(BM_CreateThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

void VipsThumbnail(benchmark::State& state, int threads)
{
    // A static, so libvips is started once for both of its benchmarks and the outcome is
    // remembered for the second.
    static bool started = VIPS_INIT("bench") == 0;
    if (!started) {
        state.SkipWithError("vips did not start");
        return;
    }
    // Zero asks libvips for its default number of worker threads.
    vips_concurrency_set(threads);
    // With the operation cache on, later iterations could be answered from the first one's result.
    vips_cache_set_max(0);
    for (auto _ : state) {
        VipsImage* out = nullptr;
        if (vips_thumbnail(File().path.c_str(), &out, 256, nullptr) != 0) {
            state.SkipWithError("vips_thumbnail failed");
            break;
        }
        size_t size = 0;
        // libvips evaluates lazily: writing the image to memory is what forces the pixels to be
        // computed. The buffer belongs to the caller and goes back through g_free.
        void* pixels = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(pixels);
        g_free(pixels);
        g_object_unref(out);
    }
}
void BM_VipsThumbnail_1Thread(benchmark::State& state)
{
    VipsThumbnail(state, 1);
}
void BM_VipsThumbnail_Default(benchmark::State& state)
{
    VipsThumbnail(state, 0);
}
BENCHMARK(BM_VipsThumbnail_1Thread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsThumbnail_Default)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageMagickThumbnail(benchmark::State& state)
{
    // Raw rgb sent to /dev/null keeps the encoding of an output format out of the figure.
    const std::string command =
        "convert-im6.q16 -define jpeg:size=512x512 '" + File().path + "' -thumbnail 256x256 rgb:/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("convert failed");
    }
}
BENCHMARK(BM_ImageMagickThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
