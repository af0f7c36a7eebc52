// Encoding and lossless rotation beside libjpeg-turbo on the same images.
//
// Both encoders get the same quantisation tables, the same sampling and
// fitted Huffman tables (libjpeg's optimize_coding), and for progressive the
// same scan script (DC, then bands 1-5 and 6-63 per component), so sizes and
// speeds compare like with like. Counters: Mpix/s and the output size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <stdexcept>
#include <string>
#include <turbojpeg.h>
#include <vector>

#include "jpeg/encoder_tables.h"
#include "jpeg/pvjpeg.h"
#include "tests/jpeg/MemoryReader.h"

namespace {

// An 8-bit RGB picture in one block of memory, rows following each other without padding. Both
// encoders read it in place and derive the row length as width * 3.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// A photo-like picture made by ImageMagick (plasma fractal, fixed seed), with
// a synthetic fallback when the tool is missing.
const Picture& TestPicture()
{
    // Built on the first call and shared by all benchmarks, which ask for it before their loops so
    // that making it isn't timed.
    static Picture picture = [] {
        Picture p;
        p.width = 2048;
        p.height = 1536;
        std::string path = "/tmp/kv-bench-jpeg-encode-plasma.ppm";
        std::string command =
            "convert-im6.q16 -seed 7 -size 2048x1536 plasma:fractal -blur 0x1 -depth 8 " + path + " 2>/dev/null";
        // Status 0 means that the tool ran and wrote the file; any other status skips to the
        // generated picture.
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(path, std::ios::binary);
            std::string magic;
            int w, h, max;
            in >> magic >> w >> h >> max;
            // Takes the single whitespace byte that ends the PPM header; the samples begin right
            // after it.
            in.get();
            p.rgb.resize(size_t(w) * h * 3);
            in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
            // The stream tests false after a short read, so a truncated file is turned down along
            // with one of another format, size or depth.
            if (magic == "P6" && w == p.width && h == p.height && max == 255 && in)
                return p;
        }
        p.rgb.resize(size_t(p.width) * p.height * 3);
        // Fills the whole buffer with a repeatable pattern, so the runs without ImageMagick also
        // encode the same input each time. For x = 40, y = 8, k = 0 the sum is 40 + 24 + (32 & 31
        // = 0) = 64.
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int k = 0; k < 3; ++k)
                    p.rgb[(size_t(y) * p.width + x) * 3 + k] =
                        static_cast<uint8_t>((x * (k + 1) + y * 3 + ((x ^ y) & 31)) & 255);
        return p;
    }();
    return picture;
}

// Called with each piece of output in turn; the pieces must be joined in call order, so each goes
// to the end of the vector that refcon points to.
bool AppendProc(void* refcon, const void* buffer, uint32_t count, uint32_t*)
{
    auto* out = static_cast<std::vector<uint8_t>*>(refcon);
    out->insert(out->end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
    return true;
}

std::vector<uint8_t> EncodeOurs(const Picture& picture, uint32_t level, uint32_t process, uint32_t statistics)
{
    std::vector<uint8_t> out;
    // Room for a quarter of the 9437184 raw bytes, so that regrowing the vector doesn't weigh on
    // the timing unless the output is larger.
    out.reserve(picture.rgb.size() / 4);
    PVJPEGEncoder* encoder = nullptr;
    PVJPEGEncoderCreate(PVJPEGWriter{&out, AppendProc, nullptr}, PVJPEGEncodeOptions{level, process, statistics},
                        &encoder);
    auto* base = const_cast<uint8_t*>(picture.rgb.data());
    // Describes interleaved RGB as three channels that start one byte apart, each stepping 3 bytes
    // to its next sample; the null stands for the absent fourth channel.
    PVJPEGImageContent content{{base, base + 1, base + 2, nullptr}, 3, picture.width * 3, 3};
    PVJPEGHeader header{static_cast<uint16_t>(picture.width), static_cast<uint16_t>(picture.height), 3,
                        PVJPEGFormatRGB};
    if (PVJPEGEncoderWriteContent(encoder, header, content) != 0)
        throw std::runtime_error("encode failed");
    PVJPEGEncoderRelease(encoder);
    return out;
}

// libjpeg-turbo with our tables and sampling, optimised Huffman tables.
std::vector<uint8_t> EncodeTurbo(const Picture& picture, uint32_t level, bool progressive)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // Set before jpeg_create_compress so that its errors have somewhere to go. A fatal error in
    // the standard manager exits the program, so no call below returns a failure to handle.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library owns no part of the result: it allocates the buffer with malloc, since none is
    // passed in, and leaves the freeing to this function.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs the input colour space set above, and resets tables, sampling and coding options, so
    // the lines that follow can't move in front of it.
    jpeg_set_defaults(&info);
    info.write_JFIF_header = FALSE;
    info.optimize_coding = TRUE;
    info.dct_method = JDCT_IFAST;
    unsigned int luminance[64], chrominance[64];
    for (int n = 0; n < 64; ++n) {
        luminance[n] = PVJPEG::kLuminanceQuantTables[level][n];
        chrominance[n] = PVJPEG::kChrominanceQuantTables[level][n];
    }
    // Slot 0 serves luminance and slot 1 both chrominance components, which is the assignment the
    // defaults made. The scale of 100 keeps the values unchanged.
    jpeg_add_quant_table(&info, 0, luminance, 100, TRUE);
    jpeg_add_quant_table(&info, 1, chrominance, 100, TRUE);
    // Factor 2 gives luminance four samples for each chrominance sample (4:2:0); factor 1 gives
    // one for one (4:4:4).
    int factor = PVJPEG::kChromaSubsampleByQuality[level] ? 2 : 1;
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = factor;
    for (int c = 1; c < 3; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    // Static because info only points to it. Each progressive call writes the same seven scans
    // again: one for DC, then two bands for each of three components.
    static jpeg_scan_info script[7];
    if (progressive) {
        script[0] = {3, {0, 1, 2, 0}, 0, 0, 0, 0};
        for (int c = 0; c < 3; ++c) {
            script[1 + c] = {1, {c, 0, 0, 0}, 1, 5, 0, 0};
            script[4 + c] = {1, {c, 0, 0, 0}, 6, 63, 0, 0};
        }
        info.scan_info = script;
        info.num_scans = 7;
    }
    jpeg_start_compress(&info, TRUE);
    // The library counts the rows it has taken in next_scanline, so the loop has no counter of its
    // own, and the row address is computed from that count.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(picture.rgb.data()) + size_t(info.next_scanline) * picture.width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the last data and sets the final buffer and size, so the copy into the vector has to
    // come after it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

void Report(benchmark::State& state, size_t bytes)
{
    const Picture& picture = TestPicture();
    double pixels = double(picture.width) * picture.height;
    // Takes the pixels of one iteration, 3.146 million here; the flag makes the library multiply
    // by the iterations and divide by the time.
    state.counters["Mpix/s"] = benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = double(bytes);
}

// Arguments: quality level (6 is 4:2:0, 8 is 4:4:4), process, statistics.
void BM_EncodeOurs(benchmark::State& state)
{
    const Picture& picture = TestPicture();
    size_t bytes = 0;
    // The ranges follow the order of ArgNames in the registration: 0 is level, 1 is process and 2
    // is statistics.
    for (auto _ : state)
        bytes =
            EncodeOurs(picture, uint32_t(state.range(0)), uint32_t(state.range(1)), uint32_t(state.range(2))).size();
    Report(state, bytes);
}

void BM_EncodeTurbo(benchmark::State& state)
{
    const Picture& picture = TestPicture();
    size_t bytes = 0;
    // Process 3 selects the progressive script and any other value a baseline file, so the same
    // process numbers serve both benchmarks.
    for (auto _ : state)
        bytes = EncodeTurbo(picture, uint32_t(state.range(0)), state.range(1) == 3).size();
    Report(state, bytes);
}

BENCHMARK(BM_EncodeOurs)
    ->ArgNames({"level", "process", "statistics"})
    ->Args({6, 0, 0})
    ->Args({6, 0, 2})
    ->Args({8, 0, 0})
    ->Args({8, 0, 2})
    ->Args({6, 3, 0})
    ->Args({8, 3, 0})
    ->Unit(benchmark::kMillisecond);
// There is no statistics argument because this side always fits its Huffman tables; the closest
// match among our rows of process 0 is the one with statistics 2.
BENCHMARK(BM_EncodeTurbo)
    ->ArgNames({"level", "process"})
    ->Args({6, 0})
    ->Args({8, 0})
    ->Args({6, 3})
    ->Args({8, 3})
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- rotation

const std::vector<uint8_t>& RotationSource()
{
    // One 4:4:4 file serves both rotation benchmarks, so they turn the same bytes. Whichever asks
    // first pays for the encoding, before its loop.
    static std::vector<uint8_t> source = EncodeOurs(TestPicture(), 8, 0, 2);
    return source;
}

void BM_RotateOurs(benchmark::State& state)
{
    const std::vector<uint8_t>& source = RotationSource();
    size_t bytes = 0;
    for (auto _ : state) {
        // Reader and output are new for each iteration, so no turn starts from what the one before
        // it left behind.
        MemoryReader reader{&source};
        std::vector<uint8_t> out;
        out.reserve(source.size() + 4096);
        // The encode options repeat those the source was made with: level 8, process 0, statistics
        // 2.
        PVJPEGRotateOptions options{uint32_t(state.range(0)), PVJPEGEncodeOptions{8, 0, 2}};
        int32_t status =
            PVJPEGRotateImage(PVJPEGReader{&reader, MemoryReader::Skip, MemoryReader::Read, MemoryReader::Done},
                              PVJPEGWriter{&out, AppendProc, nullptr}, options);
        if (status != 0) {
            state.SkipWithError("rotation failed");
            return;
        }
        bytes = out.size();
    }
    Report(state, bytes);
}

// libjpeg-turbo's lossless transform (tjTransform).
void BM_RotateTurbo(benchmark::State& state)
{
    const std::vector<uint8_t>& source = RotationSource();
    tjhandle handle = tjInitTransform();
    // The rotation argument is the index, counted in clockwise quarter turns, so it must stay
    // within 0 to 3.
    const int operations[] = {TJXOP_NONE, TJXOP_ROT90, TJXOP_ROT180, TJXOP_ROT270};
    size_t bytes = 0;
    for (auto _ : state) {
        // A null pointer asks TurboJPEG to allocate the result, so every successful iteration must
        // release it with tjFree.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjtransform transform{};
        transform.op = operations[state.range(0)];
        // With TJXOPT_PERFECT an image whose edges can't be turned without loss is an error. The
        // 2048 x 1536 source passes, as both sides are multiples of its 8-pixel blocks.
        transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
        if (tjTransform(handle, source.data(), source.size(), 1, &out, &size, &transform, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            break;
        }
        bytes = size;
        tjFree(out);
    }
    tjDestroy(handle);
    Report(state, bytes);
}

// Argument 1 is a quarter turn and 2 a half turn, the same for both benchmarks, so rows with equal
// arguments can be compared.
BENCHMARK(BM_RotateOurs)->ArgName("rotation")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateTurbo)->ArgName("rotation")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
