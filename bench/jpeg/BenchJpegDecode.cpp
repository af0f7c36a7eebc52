// Our decoder against libjpeg-turbo on the same files, in one run: full-size and one pixel
// per block (against libjpeg-turbo's 1/8 scale) for baseline 4:2:0 and 4:4:4 and progressive
// files of 2048 x 1536 and 6000 x 4000; the ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "jpeg/DecoderContentHandler.h"
#include "jpeg/DecoderCore.h"
#include "bench/jpeg/RatioReporter.h"
#include "jpeg/PVJPEG.h"

#ifdef KV_BENCH_CODE_BEFORE
// Bytes of code linked ahead of the codec's (this unit comes first in the link): the
// codec's speed must not move with them.
#define KV_BENCH_STRING(x) #x
#define KV_BENCH_SKIP(n) ".skip " KV_BENCH_STRING(n) ", 0x90"
[[gnu::used, gnu::noinline]] void CodeBefore()
{
    asm volatile(KV_BENCH_SKIP(KV_BENCH_CODE_BEFORE));
}
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Fractal plasmas (photo-like detail) of 2048 x 1536 and 6000 x 4000 encoded by cjpeg, made
// once: b420_<size>.jpg, b444_<size>.jpg, prog_<size>.jpg.
const Bytes& File(const std::string& name)
{
    static std::map<std::string, Bytes> files;
    static const std::string dir = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "pvjpeg-bench-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            std::abort();
        // The sources are large: the folder goes when the run ends.
        static std::string made;
        made = templ;
        std::atexit([] { std::filesystem::remove_all(made); });
        const std::string cd = "cd '" + templ + "' && ";
        for (const char* size : {"2048x1536", "6000x4000"}) {
            const std::string s = size;
            const std::string commands[] = {
                "convert-im6.q16 -seed 11 -size " + s + " plasma:fractal src_" + s + ".ppm",
                "cjpeg -quality 85 -sample 2x2 src_" + s + ".ppm > b420_" + s + ".jpg",
                "cjpeg -quality 85 -sample 1x1 src_" + s + ".ppm > b444_" + s + ".jpg",
                "cjpeg -quality 85 -progressive src_" + s + ".ppm > prog_" + s + ".jpg",
            };
            for (const std::string& c : commands)
                if (std::system((cd + c).c_str()) != 0)
                    std::abort();
        }
        return templ;
    }();
    auto it = files.find(name);
    if (it == files.end()) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        it = files.emplace(name, Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())).first;
    }
    return it->second;
}

void SetRate(benchmark::State& state, uint64_t sourcePixels)
{
    state.counters["MPix/s"] =
        benchmark::Counter(double(sourcePixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The output buffer of both decoders is made, and its pages touched, before the timing: the
// first touch of fresh pages is the bench's cost, not the decoder's, and where pages fault in
// slowly it outweighs a whole 24 MP decode. Each benchmark then sizes it the same again.
void TouchOutput(Bytes& pixels, size_t bytes)
{
    pixels.assign(bytes, 0);
    benchmark::DoNotOptimize(pixels.data());
}

// BGRA as the thumbnail library asks for it. colour: the eighth asked for its subsampled colour
// at full resolution, as for a thumbnail finer than the colour's DC grid.
void Ours(benchmark::State& state, const char* name, bool reduced, bool scalar, bool colour = false)
{
    const Bytes& jpeg = File(name);
    (void)PVJPEGLibInit();  // builds the tables; always answers 0
    PVJPEG::impl::SetForceScalar(scalar);
    PVJPEGDecodeOptions options{1, 1};
    if (reduced)
        options = {8, 8};
    Bytes pixels;
    {
        PVJPEGDecoder* decoder = nullptr;
        PVJPEGHeader header{};
        // The bench's own images: a failure shows in the content read's status below.
        (void)PVJPEGDecoderCreateUsingData({jpeg.data(), uint32_t(jpeg.size())}, options, true, nullptr, &decoder);
        (void)PVJPEGDecoderReadHeader(decoder, nullptr, &header);
        PVJPEGDecoderRelease(decoder);
        TouchOutput(pixels, size_t{header.width} * header.height * 4);
    }
    uint64_t sourcePixels = 0;
    for (auto _ : state) {
        PVJPEGDecoder* decoder = nullptr;
        (void)PVJPEGDecoderCreateUsingData({jpeg.data(), uint32_t(jpeg.size())}, options, true, nullptr, &decoder);
        if (colour)
            PVJPEG::SetDecoderFinalSize(decoder, UINT32_MAX, UINT32_MAX);
        PVJPEGHeader header{};
        (void)PVJPEGDecoderReadHeader(decoder, nullptr, &header);
        pixels.resize(size_t{header.width} * header.height * 4);
        uint8_t* p = pixels.data();
        PVJPEGImageContent c{{p + 2, p + 1, p, p + 3}, 4, header.width * 4, 4};
        if (PVJPEGDecoderReadContent(decoder, PVJPEGFormatRGBX, c) != 0)
            state.SkipWithError("decode failed");
        PVJPEGDecoderRelease(decoder);
        benchmark::DoNotOptimize(pixels.data());
        sourcePixels = reduced ? uint64_t{header.width} * header.height * 64 : uint64_t{header.width} * header.height;
    }
    PVJPEG::impl::SetForceScalar(false);
    SetRate(state, sourcePixels);
}

// The entropy decoder's plain loop where the processor would take its BMI2 one.
void OursNoBMI2(benchmark::State& state, const char* name, bool reduced)
{
    PVJPEG::impl::SetForceNoBMI2(true);
    Ours(state, name, reduced, false);
    PVJPEG::impl::SetForceNoBMI2(false);
}

// The SSE2 reconstruction where the processor would take its AVX2 one.
void OursNoAVX2(benchmark::State& state, const char* name, bool reduced)
{
    PVJPEG::impl::SetForceNoAVX2(true);
    Ours(state, name, reduced, false);
    PVJPEG::impl::SetForceNoAVX2(false);
}

void Turbo(benchmark::State& state, const char* name, bool eighth)
{
    const Bytes& jpeg = File(name);
    tjhandle tj = tjInitDecompress();
    Bytes pixels;
    {
        int width = 0, height = 0, sub = 0, space = 0;
        tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &width, &height, &sub, &space);
        if (eighth) {
            width = (width + 7) / 8;
            height = (height + 7) / 8;
        }
        TouchOutput(pixels, size_t(width) * height * 4);
    }
    uint64_t sourcePixels = 0;
    for (auto _ : state) {
        int width = 0, height = 0, sub = 0, space = 0;
        tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &width, &height, &sub, &space);
        sourcePixels = uint64_t(width) * uint64_t(height);
        if (eighth) {
            width = (width + 7) / 8;
            height = (height + 7) / 8;
        }
        pixels.resize(size_t(width) * height * 4);
        if (tjDecompress2(tj, jpeg.data(), jpeg.size(), pixels.data(), width, 0, height, TJPF_BGRA, 0) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(tj);
    SetRate(state, sourcePixels);
}

// Ours/<case> beside Turbo/<case>; the plain paths of ours as Ours/plain_<case>, the entropy
// decoder's plain loop alone as Ours/nobmi2_<case>, the SSE2 reconstruction as Ours/sse2_<case>;
// the eighth with its colour at full resolution as Ours/colour_<case> beside the same Turbo decode.
#define JPEG_CASES(size)                                                                                               \
    BENCHMARK_CAPTURE(Ours, b420_##size##_full, "b420_" #size ".jpg", false, false)->Unit(kMs);                        \
    BENCHMARK_CAPTURE(Turbo, b420_##size##_full, "b420_" #size ".jpg", false)->Unit(kMs);                              \
    BENCHMARK_CAPTURE(Ours, b444_##size##_full, "b444_" #size ".jpg", false, false)->Unit(kMs);                        \
    BENCHMARK_CAPTURE(Turbo, b444_##size##_full, "b444_" #size ".jpg", false)->Unit(kMs);                              \
    BENCHMARK_CAPTURE(Ours, prog_##size##_full, "prog_" #size ".jpg", false, false)->Unit(kMs);                        \
    BENCHMARK_CAPTURE(Turbo, prog_##size##_full, "prog_" #size ".jpg", false)->Unit(kMs);                              \
    BENCHMARK_CAPTURE(Ours, b420_##size##_reduced, "b420_" #size ".jpg", true, false)->Unit(kMs);                      \
    BENCHMARK_CAPTURE(Turbo, b420_##size##_reduced, "b420_" #size ".jpg", true)->Unit(kMs);                            \
    BENCHMARK_CAPTURE(Ours, b444_##size##_reduced, "b444_" #size ".jpg", true, false)->Unit(kMs);                      \
    BENCHMARK_CAPTURE(Turbo, b444_##size##_reduced, "b444_" #size ".jpg", true)->Unit(kMs);                            \
    BENCHMARK_CAPTURE(Ours, prog_##size##_reduced, "prog_" #size ".jpg", true, false)->Unit(kMs);                      \
    BENCHMARK_CAPTURE(Turbo, prog_##size##_reduced, "prog_" #size ".jpg", true)->Unit(kMs);                            \
    BENCHMARK_CAPTURE(Ours, colour_b420_##size##_reduced, "b420_" #size ".jpg", true, false, true)->Unit(kMs);         \
    BENCHMARK_CAPTURE(Turbo, colour_b420_##size##_reduced, "b420_" #size ".jpg", true)->Unit(kMs);                     \
    BENCHMARK_CAPTURE(Ours, colour_prog_##size##_reduced, "prog_" #size ".jpg", true, false, true)->Unit(kMs);         \
    BENCHMARK_CAPTURE(Turbo, colour_prog_##size##_reduced, "prog_" #size ".jpg", true)->Unit(kMs);                     \
    BENCHMARK_CAPTURE(Ours, plain_b420_##size##_full, "b420_" #size ".jpg", false, true)->Unit(kMs);                   \
    BENCHMARK_CAPTURE(OursNoAVX2, sse2_b420_##size##_full, "b420_" #size ".jpg", false)->Unit(kMs);                    \
    BENCHMARK_CAPTURE(OursNoAVX2, sse2_b444_##size##_full, "b444_" #size ".jpg", false)->Unit(kMs);                    \
    BENCHMARK_CAPTURE(OursNoAVX2, sse2_prog_##size##_full, "prog_" #size ".jpg", false)->Unit(kMs);                    \
    BENCHMARK_CAPTURE(OursNoBMI2, nobmi2_b420_##size##_reduced, "b420_" #size ".jpg", true)->Unit(kMs);                \
    BENCHMARK_CAPTURE(OursNoBMI2, nobmi2_b444_##size##_reduced, "b444_" #size ".jpg", true)->Unit(kMs);

constexpr auto kMs = benchmark::kMillisecond;
JPEG_CASES(2048x1536)
JPEG_CASES(6000x4000)

}  // namespace

int main(int argc, char** argv)
{
    return jpegbench::RunWithRatios(argc, argv);
}
