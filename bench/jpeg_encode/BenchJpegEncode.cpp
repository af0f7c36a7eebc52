// Encoding (256 x 192 thumbnails and 2048 x 1536 pictures) and lossless rotation beside
// libjpeg-turbo on the same images; the ratios are printed at the end.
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

#include "bench/jpeg/RatioReporter.h"
#include "jpeg/EncoderTables.h"
#include "jpeg/PVJPEG.h"
#include "tests/jpeg/MemoryReader.h"

namespace {

// Pixels are interleaved R, G, B bytes with no padding between rows: sample k of pixel (x, y) is
// at (y * width + x) * 3 + k, and rgb holds width * height * 3 bytes.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// A photo-like picture made by ImageMagick (plasma fractal, fixed seed), with
// a synthetic fallback when the tool is missing: 2048 x 1536, or a 256 x 192 thumbnail.
Picture MakePicture(int width, int height)
{
    {
        Picture p;
        p.width = width;
        p.height = height;
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        // The size is part of the name, so the thumbnail and the large picture don't overwrite
        // each other's file.
        std::string path = "/tmp/kv-bench-jpeg-encode-plasma-" + size + ".ppm";
        std::string command =
            "convert-im6.q16 -seed 7 -size " + size + " plasma:fractal -blur 0x1 -depth 8 " + path + " 2>/dev/null";
        // A missing tool makes the shell return a non-zero status, which leads to the synthetic
        // picture below.
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(path, std::ios::binary);
            std::string magic;
            int w, h, max;
            in >> magic >> w >> h >> max;
            // Exactly one whitespace byte separates the PPM header from the samples, and >> stops
            // in front of it. Without this get() every sample would be shifted by one byte.
            in.get();
            p.rgb.resize(size_t(w) * h * 3);
            in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
            // The file counts only if it is a binary 8-bit PPM of the size asked for and the read
            // got every byte; a short read leaves the stream false. Anything else falls through to
            // the synthetic picture.
            if (magic == "P6" && w == p.width && h == p.height && max == 255 && in)
                return p;
        }
        p.rgb.resize(size_t(p.width) * p.height * 3);
        // Every byte is written here, so nothing from a rejected file remains. The XOR term adds
        // fine texture to the gradients, and the mask wraps the sum: x = 5, y = 3, k = 1 gives 10
        // + 9 + 6 = 25.
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                for (int k = 0; k < 3; ++k)
                    p.rgb[(size_t(y) * p.width + x) * 3 + k] =
                        static_cast<uint8_t>((x * (k + 1) + y * 3 + ((x ^ y) & 31)) & 255);
        return p;
    }
}

const Picture& TestPicture(bool thumbnail = false)
{
    // Both pictures are made on the first call, whichever is asked for. The benchmarks fetch their
    // picture before the loop, so this stays out of the timing.
    static const Picture large = MakePicture(2048, 1536);
    static const Picture small = MakePicture(256, 192);
    return thumbnail ? small : large;
}

// The output callback of the encoder and of the rotation: refcon is the vector given as the first
// field of PVJPEGWriter, and each call appends to its end. The last parameter is left untouched,
// and the result is always true.
bool AppendProc(void* refcon, const void* buffer, uint32_t count, uint32_t*)
{
    auto* out = static_cast<std::vector<uint8_t>*>(refcon);
    out->insert(out->end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
    return true;
}

std::vector<uint8_t> EncodeOurs(const Picture& picture, uint32_t level, uint32_t process, uint32_t statistics)
{
    std::vector<uint8_t> out;
    // A quarter of the raw size, 2359296 bytes for 2048 x 1536, keeps the vector from growing
    // during the timed encode as long as the output stays below that.
    out.reserve(picture.rgb.size() / 4);
    PVJPEGEncoder* encoder = nullptr;
    // Options the bench chose itself: a failure leaves no encoder, which the write below reports.
    (void)PVJPEGEncoderCreate(PVJPEGWriter{&out, AppendProc, nullptr}, PVJPEGEncodeOptions{level, process, statistics},
                              &encoder);
    // PVJPEGImageContent holds non-const pointers because the same struct describes the output
    // when decoding, hence the cast for a picture that is input here.
    auto* base = const_cast<uint8_t*>(picture.rgb.data());
    // The three channels share one buffer: their pointers start a byte apart and step 3 bytes per
    // pixel, with rows of width * 3 bytes. There is no fourth channel, so its pointer is null.
    PVJPEGImageContent content{{base, base + 1, base + 2, nullptr}, 3, picture.width * 3, 3};
    // The header holds 16-bit dimensions, so a picture must not exceed 65535 on either side.
    PVJPEGHeader header{static_cast<uint16_t>(picture.width), static_cast<uint16_t>(picture.height), 3,
                        PVJPEGFormatRGB};
    if (PVJPEGEncoderWriteContent(encoder, header, content) != 0)
        throw std::runtime_error("encode failed");
    PVJPEGEncoderRelease(encoder);
    return out;
}

// libjpeg-turbo with our tables and sampling, optimised Huffman tables.
std::vector<uint8_t> EncodeTurbo(const Picture& picture, uint32_t level, bool progressive, bool optimize = true)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    // The error manager must be in place before jpeg_create_compress, which can already report
    // errors. The standard one ends the process on a fatal error, which is why the calls below
    // have no status to check.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the output with malloc and enlarges it
    // as needed. It belongs to the caller, who frees it below.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also overwrite the coding
    // parameters, so every setting of our own has to follow this call.
    jpeg_set_defaults(&info);
    info.write_JFIF_header = FALSE;
    // With TRUE libjpeg makes an extra pass to gather symbol statistics and fit the Huffman
    // tables; with FALSE a baseline file uses the standard tables.
    info.optimize_coding = optimize ? TRUE : FALSE;
    info.dct_method = JDCT_IFAST;
    unsigned int luminance[64], chrominance[64];
    for (int n = 0; n < 64; ++n) {
        luminance[n] = PVJPEG::kLuminanceQuantTables[level][n];
        chrominance[n] = PVJPEG::kChrominanceQuantTables[level][n];
    }
    // A scale of 100 percent leaves the entries as they are: 16 becomes (16 * 100 + 50) / 100 =
    // 16. TRUE limits them to 255, as baseline needs.
    jpeg_add_quant_table(&info, 0, luminance, 100, TRUE);
    jpeg_add_quant_table(&info, 1, chrominance, 100, TRUE);
    // Sampling factors are relative: luminance at 2 x 2 against chrominance at 1 x 1 is 4:2:0, and
    // 1 x 1 throughout is 4:4:4.
    int factor = PVJPEG::kChromaSubsampleByQuality[level] ? 2 : 1;
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = factor;
    for (int c = 1; c < 3; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    // libjpeg keeps only the pointer to the script, so the array must live until compression ends.
    // Entry 0 holds the DC of all components, 1 to 3 the low bands and 4 to 6 the high ones:
    // component 2 fills entries 3 and 6.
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
    // jpeg_write_scanlines advances next_scanline itself, which is what ends this loop. Row 10 of
    // a picture 2048 wide starts at byte 10 * 2048 * 3 = 61440.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(picture.rgb.data()) + size_t(info.next_scanline) * picture.width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    // buffer and size take their final values only here, so they must not be read earlier.
    // Destroying the compressor leaves the buffer alone.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

void Report(benchmark::State& state, const Picture& picture, size_t bytes)
{
    double pixels = double(picture.width) * picture.height;
    // kIsIterationInvariantRate multiplies by the iteration count and divides by the time, so the
    // pixels of a single iteration go in: 3.146 for 2048 x 1536, and 100 iterations in 2 seconds
    // show as 157.3.
    state.counters["Mpix/s"] = benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = double(bytes);
}

// level: 6 is 4:2:0, 8 is 4:4:4. process 1 with statistics 0 is what thumbnails use
// (sampled statistics), paired with libjpeg-turbo's fixed tables; statistics 2 (fitted
// tables) and the progressive process are paired with its optimize_coding.
void Ours(benchmark::State& state, bool thumbnail, uint32_t level, uint32_t process, uint32_t statistics)
{
    const Picture& picture = TestPicture(thumbnail);
    size_t bytes = 0;
    // Making and freeing the output vector is part of each timed iteration, for both encoders
    // alike.
    for (auto _ : state)
        bytes = EncodeOurs(picture, level, process, statistics).size();
    Report(state, picture, bytes);
}

void Turbo(benchmark::State& state, bool thumbnail, uint32_t level, bool progressive, bool optimize)
{
    const Picture& picture = TestPicture(thumbnail);
    size_t bytes = 0;
    for (auto _ : state)
        bytes = EncodeTurbo(picture, level, progressive, optimize).size();
    Report(state, picture, bytes);
}

constexpr auto kMs = benchmark::kMillisecond;
// The part after the prefix must be spelt the same for Ours and Turbo, since the reporter pairs
// benchmarks by it. A case added on one side only has no ratio.
#define ENCODE_CASES(name, thumbnail)                                                                                  \
    BENCHMARK_CAPTURE(Ours, name##_420_sampled, thumbnail, 6, 1, 0)->Unit(kMs);                                        \
    BENCHMARK_CAPTURE(Turbo, name##_420_sampled, thumbnail, 6, false, false)->Unit(kMs);                               \
    BENCHMARK_CAPTURE(Ours, name##_444_sampled, thumbnail, 8, 1, 0)->Unit(kMs);                                        \
    BENCHMARK_CAPTURE(Turbo, name##_444_sampled, thumbnail, 8, false, false)->Unit(kMs);                               \
    BENCHMARK_CAPTURE(Ours, name##_420_fitted, thumbnail, 6, 1, 2)->Unit(kMs);                                         \
    BENCHMARK_CAPTURE(Turbo, name##_420_fitted, thumbnail, 6, false, true)->Unit(kMs);                                 \
    BENCHMARK_CAPTURE(Ours, name##_444_fitted, thumbnail, 8, 1, 2)->Unit(kMs);                                         \
    BENCHMARK_CAPTURE(Turbo, name##_444_fitted, thumbnail, 8, false, true)->Unit(kMs);                                 \
    BENCHMARK_CAPTURE(Ours, name##_420_progressive, thumbnail, 6, 3, 0)->Unit(kMs);                                    \
    BENCHMARK_CAPTURE(Turbo, name##_420_progressive, thumbnail, 6, true, true)->Unit(kMs);

ENCODE_CASES(encode_256x192, true)
ENCODE_CASES(encode_2048x1536, false)

// ---------------------------------------------------------------- rotation

const std::vector<uint8_t>& RotationSource()
{
    // Encoded once, as 4:4:4 with fitted tables. Its blocks are 8 x 8, so 2048 x 1536 is exactly
    // 256 x 192 of them and a lossless turn meets no partial block at the edges.
    static std::vector<uint8_t> source = EncodeOurs(TestPicture(), 8, 0, 2);
    return source;
}

// rotation: 1 a quarter turn clockwise, 2 a half turn (ours); libjpeg-turbo's tjTransform
// (jpegtran's engine) with the same turn.
void Ours(benchmark::State& state, uint32_t rotation)
{
    const std::vector<uint8_t>& source = RotationSource();
    size_t bytes = 0;
    for (auto _ : state) {
        MemoryReader reader{&source};
        std::vector<uint8_t> out;
        // The extra 4096 bytes leave room for a result somewhat larger than its source without a
        // reallocation.
        out.reserve(source.size() + 4096);
        PVJPEGRotateOptions options{rotation, PVJPEGEncodeOptions{8, 0, 2}};
        int32_t status =
            PVJPEGRotateImage(PVJPEGReader{&reader, MemoryReader::Skip, MemoryReader::Read, MemoryReader::Done},
                              PVJPEGWriter{&out, AppendProc, nullptr}, options);
        // A failed turn ends the benchmark before Report, so it shows the error and no counters.
        if (status != 0) {
            state.SkipWithError("rotation failed");
            return;
        }
        bytes = out.size();
    }
    Report(state, TestPicture(), bytes);
}

void Turbo(benchmark::State& state, uint32_t rotation)
{
    const std::vector<uint8_t>& source = RotationSource();
    tjhandle handle = tjInitTransform();
    // Indexed by rotation, in clockwise quarter turns from 0 to 3: 1 picks TJXOP_ROT90 and 2 picks
    // TJXOP_ROT180. A larger value would read past the array.
    const int operations[] = {TJXOP_NONE, TJXOP_ROT90, TJXOP_ROT180, TJXOP_ROT270};
    size_t bytes = 0;
    for (auto _ : state) {
        // Null and 0 let TurboJPEG allocate the output. Both are reset in each iteration, and the
        // buffer is given back with tjFree once its size is noted.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjtransform transform{};
        transform.op = operations[rotation];
        // TJXOPT_PERFECT makes the call fail rather than leave partial edge blocks unturned, and
        // TJXOPT_COPYNONE drops the extra markers.
        transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
        if (tjTransform(handle, source.data(), source.size(), 1, &out, &size, &transform, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(handle));
            // Leaves the loop instead of returning, so that the handle is still destroyed below.
            break;
        }
        bytes = size;
        tjFree(out);
    }
    tjDestroy(handle);
    Report(state, TestPicture(), bytes);
}

// The single argument selects the rotation overloads of Ours and Turbo; the encoding cases above
// pass four.
BENCHMARK_CAPTURE(Ours, rotate_2048x1536_quarter, 1)->Unit(kMs);
BENCHMARK_CAPTURE(Turbo, rotate_2048x1536_quarter, 1)->Unit(kMs);
BENCHMARK_CAPTURE(Ours, rotate_2048x1536_half, 2)->Unit(kMs);
BENCHMARK_CAPTURE(Turbo, rotate_2048x1536_half, 2)->Unit(kMs);

}  // namespace

int main(int argc, char** argv)
{
    return jpegbench::RunWithRatios(argc, argv);
}
