// Time and peak resident memory of a thumbnail of a layered document saved without
// its composite: the layers composited at the canvas' full size then reduced, beside
// the layers reduced as they are read and composited on the reduced grid; with
// ImageMagick's flattening and box resize of the same file timed in the same run as
// the yardstick. Each way runs in a child process of its own, so that each peak is
// its own.
//
// usage: thumbmeta_layer_cost [width] [height] [size] [rounds] [file]
// (writes the document to `file`, /tmp/layer-cost.psd by default, and leaves it)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imaging/Document.h"
#include "tests/platform/imaging/PsdWriter.h"
#include "thumbmeta/formats/LayerComposite.h"

namespace {

namespace imaging = platform::imaging;
using Clock = std::chrono::steady_clock;

struct BenchLayer {
    int32_t top, left, bottom, right;
    const char* key;
    uint8_t opacity;
    bool alpha;
    int seed;
};

// Slow waves with a finer ripple: channel c of the layer at canvas pixel (x, y).
uint8_t Sample(const BenchLayer& l, uint32_t c, int64_t x, int64_t y)
{
    const double v = 0.5 + 0.35 * std::sin(0.0021 * (c + 1) * x + 0.0017 * y + l.seed + 2 * c) +
                     0.1 * std::sin(0.09 * x + 0.07 * y * (c + 1));
    return uint8_t(std::lround(255 * std::clamp(v, 0.0, 1.0)));
}

// One channel's bytes as the file keeps them: RLE row counts, then the rows.
std::vector<uint8_t> ChannelBytes(const BenchLayer& l, int channel)
{
    const uint32_t w = uint32_t(l.right - l.left), h = uint32_t(l.bottom - l.top);
    std::vector<std::vector<uint8_t>> rows(h);
    std::vector<uint8_t> row(w);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const int64_t cx = l.left + int64_t(x), cy = l.top + int64_t(y);
            row[x] = channel >= 0 ? Sample(l, uint32_t(channel), cx, cy)
                                  : uint8_t(std::lround(255 * (0.6 + 0.4 * std::sin(0.001 * (cx - cy) + l.seed))));
        }
        rows[y] = psdtest::PackBits(row);
    }
    std::vector<uint8_t> out;
    psdtest::Put16(out, 1);
    for (const auto& r : rows)
        psdtest::Put16(out, uint32_t(r.size()));
    for (const auto& r : rows)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

// An RGB document without a composite image: its layer section is the file's end.
bool WriteDocument(const std::string& path, uint32_t width, uint32_t height, const std::vector<BenchLayer>& layers)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::vector<uint8_t> head;
    head.insert(head.end(), {'8', 'B', 'P', 'S'});
    psdtest::Put16(head, 1);
    head.insert(head.end(), 6, 0);
    psdtest::Put16(head, 3);
    psdtest::Put32(head, height);
    psdtest::Put32(head, width);
    psdtest::Put16(head, 8);
    psdtest::Put16(head, 3);
    psdtest::Put32(head, 0);  // colour-mode data
    psdtest::Put32(head, 0);  // resources
    // The channels are made twice: once for their lengths, once to be written, so that
    // no more than one channel is held at a time.
    std::vector<uint8_t> records;
    psdtest::Put16(records, uint32_t(layers.size()));
    uint64_t pixelBytes = 0;
    for (const BenchLayer& l : layers) {
        for (int32_t v : {l.top, l.left, l.bottom, l.right})
            psdtest::Put32(records, uint32_t(v));
        const int count = l.alpha ? 4 : 3;
        psdtest::Put16(records, uint32_t(count));
        for (int c = l.alpha ? -1 : 0; c < 3; ++c) {
            const uint64_t n = ChannelBytes(l, c).size();
            pixelBytes += n;
            psdtest::Put16(records, uint32_t(uint16_t(int16_t(c))));
            psdtest::Put32(records, uint32_t(n));
        }
        records.insert(records.end(), {'8', 'B', 'I', 'M'});
        records.insert(records.end(), l.key, l.key + 4);
        records.push_back(l.opacity);
        records.push_back(0);  // not clipped
        records.push_back(0);  // visible
        records.push_back(0);
        psdtest::Put32(records, 12);  // extra data: no mask, no blending ranges, a name
        psdtest::Put32(records, 0);
        psdtest::Put32(records, 0);
        records.insert(records.end(), {3, 'l', 'y', 'r'});
    }
    const uint64_t info = records.size() + pixelBytes + ((records.size() + pixelBytes) & 1);
    psdtest::Put32(head, uint32_t(info + 4 + 4));  // the section: layer info with its length, global mask
    psdtest::Put32(head, uint32_t(info));
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
              std::fwrite(records.data(), 1, records.size(), f) == records.size();
    for (const BenchLayer& l : layers) {
        for (int c = l.alpha ? -1 : 0; c < 3 && ok; ++c) {
            const std::vector<uint8_t> bytes = ChannelBytes(l, c);
            ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        }
    }
    const uint8_t tail[5] = {0, 0, 0, 0, 0};
    const size_t pad = (records.size() + pixelBytes) & 1;
    ok = ok && std::fwrite(tail, 1, pad + 4, f) == pad + 4;
    return std::fclose(f) == 0 && ok;
}

// The document read from the file as it is asked for, as the service reads it.
class FileSource : public imaging::Source {
public:
    explicit FileSource(const std::string& path) : fd(std::fopen(path.c_str(), "rb")) {}
    ~FileSource() override
    {
        if (fd)
            std::fclose(fd);
    }
    uint64_t Size() override
    {
        if (!fd || fseeko(fd, 0, SEEK_END) != 0)
            return 0;
        return uint64_t(ftello(fd));
    }
    bool ReadAt(uint64_t offset, void* buffer, uint64_t count) override
    {
        return fd && fseeko(fd, off_t(offset), SEEK_SET) == 0 && std::fread(buffer, 1, count, fd) == count;
    }

private:
    FILE* fd;
};

double PeakMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

struct Figures {
    double ms = 0;
    double peakMB = 0;
    double baseMB = 0;
    uint32_t width = 0, height = 0;
};

// One way of making the thumbnail, `rounds` times in a child; the median time.
Figures Measure(const std::string& path, uint32_t size, int rounds, bool grid)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        Figures f;
        f.baseMB = PeakMB();
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            FileSource source(path);
            imaging::Document document(source);
            const Clock::time_point start = Clock::now();
            imaging::Reduced picture;
            if (grid) {
                picture = ThumbMetaLib::ReduceDocumentPicture(document, size, {});
            } else {
                const auto planes = ThumbMetaLib::CompositeLayers(document, {});
                picture = document.ReduceCanvas(size, planes, 3);
            }
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            f.width = picture.width;
            f.height = picture.height;
        }
        std::sort(times.begin(), times.end());
        f.ms = times[times.size() / 2];
        f.peakMB = PeakMB();
        const bool sent = write(pipeEnds[1], &f, sizeof f) == sizeof f;
        _exit(sent ? 0 : 1);
    }
    close(pipeEnds[1]);
    Figures f;
    const bool got = read(pipeEnds[0], &f, sizeof f) == sizeof f;
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got ? f : Figures{};
}

// ImageMagick's flattening over white and box resize of the same file, its wall time
// and its own peak.
Figures Yardstick(const std::string& path, uint32_t width, uint32_t height)
{
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "!";
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execlp("convert-im6.q16", "convert-im6.q16", path.c_str(), "-background", "white", "-flatten", "-filter", "box",
               "-resize", geometry.c_str(), "/tmp/layer-cost-im.ppm", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Figures f;
    f.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    f.peakMB = double(usage.ru_maxrss) / 1024.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        f.ms = -1;
    return f;
}

// PSNR of the grid's thumbnail over white against ImageMagick's picture.
double AgreementWithYardstick(const std::string& path, uint32_t size)
{
    FileSource source(path);
    imaging::Document document(source);
    const imaging::Reduced r = ThumbMetaLib::ReduceDocumentPicture(document, size, {});
    FILE* f = std::fopen("/tmp/layer-cost-im.ppm", "rb");
    if (!f)
        return 0;
    unsigned w = 0, h = 0, maxval = 0;
    const bool header = std::fscanf(f, "P6 %u %u %u", &w, &h, &maxval) == 3 && std::fgetc(f) != EOF;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    const bool read = header && std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
    std::fclose(f);
    if (!read || w != r.width || h != r.height)
        return 0;
    double se = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const double a = r.transparency ? r.planes.back()[i] / 255.0 : 1.0;
        for (uint32_t c = 0; c < 3; ++c) {
            const double d = r.planes[c][i] * a + 255 * (1 - a) - rgb[i * 3 + c];
            se += d * d;
        }
    }
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / (double(w) * h * 3)));
}

}  // namespace

int main(int argc, char** argv)
{
    const uint32_t width = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 6000;
    const uint32_t height = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 4000;
    const uint32_t size = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 256;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    const std::string path = argc > 5 ? argv[5] : "/tmp/layer-cost.psd";
    const int32_t w = int32_t(width), h = int32_t(height);
    // A background, a translucent multiply layer and a screen layer reaching past the
    // canvas, a translucent normal layer on top.
    const std::vector<BenchLayer> layers = {
        {0, 0, h, w, "norm", 255, false, 1},
        {-h / 10, w / 7, h * 3 / 4, w * 5 / 6, "mul ", 220, true, 2},
        {h / 3, -w / 12, h + h / 10, w / 2, "scrn", 255, false, 3},
        {h / 20, w / 2, h * 3 / 5, w - w / 50, "norm", 200, true, 4},
    };
    if (!WriteDocument(path, width, height, layers)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%u x %u, %zu layers, no composite; thumbnail to fit %u, grid factor %u\n", width, height,
                layers.size(), size, ThumbMetaLib::LayerGridFactor(width, height, size));
    const Figures full = Measure(path, size, rounds, false);
    const Figures grid = Measure(path, size, rounds, true);
    const Figures im = Yardstick(path, grid.width, grid.height);
    std::printf("%-32s %10s %14s\n", "", "ms", "peak RSS MB");
    std::printf("%-32s %10.1f %14.1f\n", "full size, then reduced", full.ms, full.peakMB);
    std::printf("%-32s %10.1f %14.1f\n", "reduced grid", grid.ms, grid.peakMB);
    std::printf("%-32s %10.1f %14.1f\n", "ImageMagick flatten + resize", im.ms, im.peakMB);
    std::printf("(process before the reading: %.1f MB)\n", grid.baseMB);
    if (im.ms > 0)
        std::printf("reduced grid against ImageMagick: %.2f dB\n", AgreementWithYardstick(path, size));
    if (im.ms > 0)
        std::printf("ImageMagick / full size %.2f, ImageMagick / reduced grid %.2f\n", im.ms / full.ms,
                    im.ms / grid.ms);
    return 0;
}
