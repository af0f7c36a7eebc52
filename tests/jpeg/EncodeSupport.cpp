/*
 * Builds synthetic pictures, encodes them in memory through the C interface and examines the JPEG
 * bytes that come out. Encode collects the bytes through a write callback; from there they are
 * split into marker segments, or go through temporary files to the external djpeg program and come
 * back as an Image that Psnr compares with the source. Failures travel as values such as a nonzero
 * status, an empty image or -1. The one piece of state kept here between calls is the counter
 * behind the temporary file names.
 */
#include "tests/jpeg/EncodeSupport.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kvtest {

Image MakeTestImage(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed)
{
    Image image{width, height, channels, std::vector<uint8_t>(size_t{width} * height * channels)};
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            for (uint32_t k = 0; k < channels; ++k) {
                state = state * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, so the noise runs from -7.5 to 7.5; the low bits
                // of such a generator repeat after short periods.
                double noise = static_cast<double>(state >> 28) - 7.5;
                double gradient = 255.0 * (x + y * (k + 1)) / (width + height * (k + 1));
                double wave = 40.0 * std::sin(x * (0.05 + 0.03 * k)) * std::cos(y * 0.07);
                double edge = ((x / 23 + y / 17) % 2) ? 30.0 : -30.0;
                double v = gradient + wave + edge + noise;
                // The parts can add up to about -77 or 332, so the sum is clamped before the cast,
                // where 260 would otherwise wrap to 4.
                image.at(x, y, k) = static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
            }
        }
    }
    return image;
}

namespace {

bool AppendProc(void* refcon, const void* buffer, uint32_t count, uint32_t* actual)
{
    auto* out = static_cast<std::vector<uint8_t>*>(refcon);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    out->insert(out->end(), bytes, bytes + count);
    if (actual)
        *actual = count;
    return true;
}

}  // namespace

PVJPEGEncodeOptions Options(uint32_t quality, uint32_t process, uint32_t statistics)
{
    return PVJPEGEncodeOptions{quality, process, statistics};
}

// The writer holds a pointer to the local result's bytes, so the encoder is released before the
// result is returned. A failing step leaves its status there, along with the bytes written up to
// then.
EncodeResult Encode(const Image& image, int32_t colorFormat, PVJPEGEncodeOptions options,
                    const std::vector<PVJPEGMetaData>& metadata)
{
    EncodeResult result;
    result.status = PVJPEGLibInit();
    if (result.status)
        return result;
    PVJPEGWriter writer{&result.bytes, AppendProc, nullptr};
    PVJPEGEncoder* encoder = nullptr;
    result.status = PVJPEGEncoderCreate(writer, options, &encoder);
    if (result.status)
        return result;
    for (const auto& segment : metadata)
        if ((result.status = PVJPEGEncoderWriteMetaData(encoder, segment)))
            break;
    if (!result.status) {
        PVJPEGImageContent content{};
        auto* base = const_cast<uint8_t*>(image.pixels.data());
        // Each plane pointer starts at its own channel of the first pixel, and all share the
        // steps: three channels at width 100 give a column step of 3 and a row step of 300.
        for (uint32_t k = 0; k < image.channels && k < 4; ++k)
            content.planes[k] = base + k;
        content.columnStep = static_cast<int32_t>(image.channels);
        content.rowStep = static_cast<int32_t>(image.width * image.channels);
        content.planeCount = static_cast<uint8_t>(image.channels);
        PVJPEGHeader header{static_cast<uint16_t>(image.width), static_cast<uint16_t>(image.height),
                            static_cast<uint8_t>(colorFormat == PVJPEGFormatGray   ? 1
                                                 : colorFormat == PVJPEGFormatCMYK ? 4
                                                                                   : 3),
                            colorFormat};
        result.status = PVJPEGEncoderWriteContent(encoder, header, content);
    }
    PVJPEGEncoderRelease(encoder);
    return result;
}

std::vector<Segment> Segments(const std::vector<uint8_t>& jpeg)
{
    std::vector<Segment> segments;
    size_t i = 0;
    while (i + 1 < jpeg.size()) {
        // Moving on by a single byte matters for fill bytes: in FF FF D8 the first FF is passed
        // over and the second still begins a marker.
        if (jpeg[i] != 0xFF || jpeg[i + 1] == 0x00 || jpeg[i + 1] == 0xFF ||
            (jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7)) {
            ++i;  // entropy-coded data, stuffed bytes, fill bytes and restart markers
            continue;
        }
        Segment segment;
        segment.marker = jpeg[i + 1];
        segment.offset = i;
        if (segment.marker == 0xD8 || segment.marker == 0xD9) {
            segments.push_back(segment);
            i += 2;
            continue;
        }
        if (i + 3 >= jpeg.size())
            break;
        // The big-endian length counts its own two bytes but not the marker: 16 means 14 payload
        // bytes from i + 4, with the next segment at i + 18.
        size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        if (length < 2 || i + 2 + length > jpeg.size())
            break;
        segment.payload.assign(jpeg.begin() + static_cast<ptrdiff_t>(i + 4),
                               jpeg.begin() + static_cast<ptrdiff_t>(i + 2 + length));
        segments.push_back(segment);
        i += 2 + length;
    }
    return segments;
}

std::vector<uint8_t> MarkerOrder(const std::vector<uint8_t>& jpeg)
{
    std::vector<uint8_t> order;
    for (const auto& segment : Segments(jpeg))
        order.push_back(segment.marker);
    return order;
}

// The process id keeps parallel test processes apart and the atomic counter keeps calls and
// threads apart. The file itself is not created.
std::string TempPath(const std::string& name)
{
    static std::atomic<int> counter{0};
    const char* base = std::getenv("TMPDIR");
    std::ostringstream path;
    path << (base ? base : "/tmp") << "/kvjpeg-" << getpid() << "-" << counter++ << "-" << name;
    return path.str();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the pipe to its end before pclose, since a child with more output than the pipe holds
// could not finish otherwise. Returns -1 when popen fails or the shell is ended by a signal.
int Run(const std::string& command, std::string* output)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        text.append(buffer, n);
    int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Image ReadPNM(const std::string& path)
{
    std::vector<uint8_t> data = ReadFile(path);
    Image image;
    size_t pos = 0;
    auto token = [&]() {
        while (pos < data.size() && (std::isspace(data[pos]) || data[pos] == '#')) {
            if (data[pos] == '#')
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        std::string t;
        while (pos < data.size() && !std::isspace(data[pos]))
            t += static_cast<char>(data[pos++]);
        return t;
    };
    std::string magic = token();
    if (magic != "P5" && magic != "P6")
        return image;
    image.channels = magic == "P5" ? 1 : 3;
    image.width = static_cast<uint32_t>(std::stoul(token()));
    image.height = static_cast<uint32_t>(std::stoul(token()));
    token();  // maximum value
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would eat
    // pixels whose value happens to be 10 or 32.
    ++pos;
    size_t size = size_t{image.width} * image.height * image.channels;
    if (pos + size > data.size())
        return Image{};
    image.pixels.assign(data.begin() + static_cast<ptrdiff_t>(pos), data.begin() + static_cast<ptrdiff_t>(pos + size));
    return image;
}

Image DecodeWithDjpeg(const std::vector<uint8_t>& jpeg)
{
    std::string in = TempPath("in.jpg"), out = TempPath("out.pnm");
    WriteFile(in, jpeg);
    Image image;
    // djpeg also exits with a nonzero status when it has merely warned about the data, so such
    // files give an empty image too.
    if (Run("djpeg -pnm -outfile " + out + " " + in + " 2>/dev/null") == 0)
        image = ReadPNM(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return image;
}

double Psnr(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.empty())
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        double d = static_cast<double>(a.pixels[i]) - static_cast<double>(b.pixels[i]);
        sum += d * d;
    }
    // Identical images would divide by zero below, so a fixed high value stands for them.
    if (sum == 0.0)
        return 99.0;
    double mse = sum / static_cast<double>(a.pixels.size());
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace kvtest
