// Our decoder against libjpeg-turbo on the same files, in one run: full-size baseline 4:2:0
// and 4:4:4, progressive, and one pixel per block against libjpeg-turbo's 1/8 scale.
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

#include "jpeg/decoder_core.h"
#include "jpeg/pvjpeg.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 2048 x 1536 fractal plasma (photo-like detail) encoded by cjpeg, made once.
const Bytes& File(const std::string& name)
{
    // The map keeps each file's bytes for the whole run. References into a std::map survive later
    // inserts, so a benchmark can hold the one it got while other files are loaded.
    static std::map<std::string, Bytes> files;
    // The static initialiser runs on the first call alone. Both benchmark functions call File
    // before their loop, so neither the encoding nor the disk read is timed.
    static const std::string dir = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "pvjpeg-bench-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's in place, so from here on templ is the
        // real folder.
        if (!mkdtemp(templ.data()))
            std::abort();
        // Each command gets a shell of its own from std::system, so the change of folder has to be
        // repeated in front of every one.
        const std::string cd = "cd '" + templ + "' && ";
        // The order matters: the three cjpeg commands read the src.ppm that the first one writes.
        const char* commands[] = {
            "convert-im6.q16 -seed 11 -size 2048x1536 plasma:fractal src.ppm",
            "cjpeg -quality 85 -sample 2x2 src.ppm > b420.jpg",
            "cjpeg -quality 85 -sample 1x1 src.ppm > b444.jpg",
            "cjpeg -quality 85 -progressive src.ppm > prog.jpg",
        };
        for (const char* c : commands)
            if (std::system((cd + c).c_str()) != 0)
                std::abort();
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
    // kIsRate divides the value by the elapsed time, so the total over all iterations goes in:
    // 3145728 pixels x 100 iterations / 1e6 = 314.6, which over 2 seconds shows as 157.3 MPix/s.
    state.counters["MPix/s"] =
        benchmark::Counter(double(sourcePixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// BGRA as the thumbnail library asks for it.
void Ours(benchmark::State& state, const char* name, bool reduced, bool scalar)
{
    const Bytes& jpeg = File(name);
    PVJPEGLibInit();
    // This switch outlives the call, so it is set back after the loop; otherwise the benchmarks
    // that run later would inherit it.
    PVJPEG::impl::SetForceScalar(scalar);
    Bytes pixels;
    uint64_t sourcePixels = 0;
    for (auto _ : state) {
        PVJPEGDecoder* decoder = nullptr;
        PVJPEGDecodeOptions options{1, 1};
        if (reduced)
            options = {8, 8};
        PVJPEGDecoderCreateUsingData({jpeg.data(), uint32_t(jpeg.size())}, options, true, nullptr, &decoder);
        PVJPEGHeader header{};
        PVJPEGDecoderReadHeader(decoder, nullptr, &header);
        // The header gives the size of the output, so it has to be read before the buffer can be
        // sized. After the first iteration the size is unchanged and resize does nothing.
        pixels.resize(size_t{header.width} * header.height * 4);
        uint8_t* p = pixels.data();
        // The pointers are in R, G, B, fourth-channel order, while memory is to hold B, G, R, A:
        // red therefore starts at byte 2 and blue at byte 0, with 4 bytes from one pixel to the
        // next.
        PVJPEGImageContent c{{p + 2, p + 1, p, p + 3}, 4, header.width * 4, 4};
        if (PVJPEGDecoderReadContent(decoder, PVJPEGFormatRGBX, c) != 0)
            state.SkipWithError("decode failed");
        PVJPEGDecoderRelease(decoder);
        benchmark::DoNotOptimize(pixels.data());
        // The rate counts source pixels even for the reduced decode, so full-size and reduced
        // rates share one scale.
        sourcePixels = 2048ull * 1536;
    }
    PVJPEG::impl::SetForceScalar(false);
    SetRate(state, sourcePixels);
}

void Turbo(benchmark::State& state, const char* name, bool eighth)
{
    const Bytes& jpeg = File(name);
    tjhandle tj = tjInitDecompress();
    Bytes pixels;
    for (auto _ : state) {
        int width = 0, height = 0, sub = 0, space = 0;
        tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &width, &height, &sub, &space);
        // Rounded up as libjpeg-turbo does for its 1/8 scale: 2048 x 1536 gives 256 x 192.
        // tjDecompress2 picks its scaling factor from the width and height passed to it.
        if (eighth) {
            width = (width + 7) / 8;
            height = (height + 7) / 8;
        }
        pixels.resize(size_t(width) * height * 4);
        // The 0 after the width is the pitch and means tightly packed rows, here width x 4 bytes,
        // which matches the buffer size above.
        if (tjDecompress2(tj, jpeg.data(), jpeg.size(), pixels.data(), width, 0, height, TJPF_BGRA, 0) != 0)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(tj);
    SetRate(state, 2048ull * 1536);
}

// The two flags are reduced and scalar for Ours, and eighth for Turbo. The reduced cases of Ours
// pair with the eighth cases of Turbo.
BENCHMARK_CAPTURE(Ours, baseline420, "b420.jpg", false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, baseline420_plain, "b420.jpg", false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Turbo, baseline420, "b420.jpg", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, baseline444, "b444.jpg", false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, baseline444_plain, "b444.jpg", false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Turbo, baseline444, "b444.jpg", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, progressive420, "prog.jpg", false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Turbo, progressive420, "prog.jpg", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, reduced420, "b420.jpg", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Turbo, eighth420, "b420.jpg", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, reducedProgressive, "prog.jpg", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Turbo, eighthProgressive, "prog.jpg", true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
