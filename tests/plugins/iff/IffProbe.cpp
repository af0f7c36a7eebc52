// Drives the IFF codecs for the Python tests, which make the files and judge the answers:
//   iff_probe decode FILE OUT     "result width height channels bytes xaspect yaspect";
//                                 the image to OUT as PPM, or PGM for one colour channel
//                                 (indexed images through their palette as PPM); planes
//                                 after the colour ones to OUT.K.pgm, K the plane
//   iff_probe encode MODE IN OUT [maya] [ALPHA]  writes IN (PGM for bitmap, grey; PPM for
//                                 indexed, rgb; 16-bit PPM samples as the host's 0..32768)
//                                 as OUT; ALPHA a PGM; prints the result and the estimate
//   iff_probe answers FILE...     "result width height channels" for each file, a line each
//   iff_probe estimate rgb|grey W H  the estimate: "minimum maximum"
//   iff_probe byterun1 HEX        the packed bytes as hex
//   iff_probe unbyterun1 HEX N    "used" and the N unpacked bytes as hex
//   iff_probe mayarle HEX         the packed bytes as hex
//   iff_probe stream BASE         the stream's write, seek and read cases on files BASE.*,
//                                 one step a line
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os/File.h"
#include "plugins/iff/core/IffCodec.h"
#include "plugins/iff/core/IffStream.h"

namespace {

// Band memory as a host would lend it: blocks that stay put until given back.
class ProbeMemory : public Amberlode::BandMemory {
public:
    uint8_t* Take(int32_t size, intptr_t& id) override
    {
        auto* block = static_cast<uint8_t*>(std::malloc(size_t(size)));
        id = reinterpret_cast<intptr_t>(block);
        return block;
    }
    void Free(intptr_t id) override { std::free(reinterpret_cast<void*>(id)); }
};

std::vector<uint8_t> FromHex(const char* hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        out.push_back(uint8_t(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

void PrintHex(const uint8_t* p, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        std::printf("%02x", p[i]);
    std::printf("\n");
}

// Writes a PPM/PGM of `samplesPerPixel` samples a pixel, one row at a time from `row`
// (which fills a row's bytes), so that the image is never copied whole.
template <typename RowFn>
bool WriteNetpbm(const std::string& path, const char* magic, int32_t w, int32_t h, int maxval, size_t rowBytes,
                 RowFn row)
{
    std::ofstream out(path, std::ios::binary);
    out << magic << "\n" << w << " " << h << "\n" << maxval << "\n";
    std::vector<uint8_t> line(rowBytes);
    for (int32_t y = 0; y < h && out; ++y) {
        row(y, line.data());
        out.write(reinterpret_cast<const char*>(line.data()), std::streamsize(rowBytes));
    }
    return bool(out);
}

// A host's abort and progress procedures, asked through pointers as a plug-in asks them,
// so that what asking every row costs shows in the codecs' times.
std::atomic<int> g_cancelled{0};
std::atomic<int32_t> g_rowsReported{0};
uint8_t HostAbort()
{
    return uint8_t(g_cancelled.load(std::memory_order_relaxed));
}
void HostProgress(int32_t done, int32_t)
{
    g_rowsReported.store(done, std::memory_order_relaxed);
}
uint8_t (*volatile g_abortProc)() = HostAbort;
void (*volatile g_progressProc)(int32_t, int32_t) = HostProgress;

// The file decoded through the probe's own memory; false (after "open-failed") when it
// cannot be opened.
bool DecodeFile(const char* path, Amberlode::DecodedImage& image, int16_t& err)
{
    int fd = -1;
    if (platform::os::OpenFile(path, platform::os::FileAccess::Read, false, fd) != 0) {
        std::printf("open-failed\n");
        return false;
    }
    ProbeMemory memory;
    err = Amberlode::DecodeIffFile(
        fd, image, memory, [] { return g_abortProc() != 0; }, [](int32_t done) { g_progressProc(done, 0); });
    (void)platform::os::CloseFile(fd);
    return true;
}

int Decode(const char* path, const std::string& outPath)
{
    Amberlode::DecodedImage image;
    int16_t err = 0;
    if (!DecodeFile(path, image, err))
        return 1;
    std::printf("%d %d %d %d %d %d %d\n", err, image.width, image.height, image.channels, image.bytesPerSample,
                image.xAspect, image.yAspect);
    if (err != 0)
        return 0;
    const int bps = image.bytesPerSample;
    const size_t sample = size_t(bps), stride = size_t(image.channels) * sample, w = size_t(image.width);
    const int maxval = bps == 2 ? 65535 : 255;
    // Indexed images through their palette and RGB as PPM; one colour channel as PGM.
    const int colour = image.indexed || image.colourChannels >= 3 ? 3 : 1;
    WriteNetpbm(outPath, colour == 3 ? "P6" : "P5", image.width, image.height, maxval, w * size_t(colour) * sample,
                [&](int32_t y, uint8_t* to) {
                    for (size_t x = 0, i = size_t(y) * w; x < w; ++x, ++i, to += size_t(colour) * sample) {
                        if (image.indexed)
                            std::memcpy(to, image.palette[image.pixels[i]], 3);
                        else
                            std::memcpy(to, image.pixels.data() + i * stride, size_t(colour) * sample);
                    }
                });
    for (int k = image.indexed ? 1 : colour; k < image.channels; ++k) {
        WriteNetpbm(outPath + "." + std::to_string(k) + ".pgm", "P5", image.width, image.height, maxval, w * sample,
                    [&](int32_t y, uint8_t* to) {
                        for (size_t x = 0, i = size_t(y) * w; x < w; ++x, ++i, to += sample)
                            std::memcpy(to, image.pixels.data() + i * stride + size_t(k) * sample, sample);
                    });
    }
    return 0;
}

// Decodes each file and prints "result width height channels" for it, a line a file.
int Answers(int count, char** paths)
{
    for (int i = 0; i < count; ++i) {
        Amberlode::DecodedImage image;
        int16_t err = 0;
        if (!DecodeFile(paths[i], image, err))
            return 1;
        std::printf("%d %d %d %d\n", err, image.width, image.height, image.channels);
    }
    return 0;
}

int MakeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    (void)platform::os::DeleteFile(path);
    int fd = -1;
    if (platform::os::OpenFile(path, platform::os::FileAccess::ReadWrite, true, fd) != 0)
        return -1;
    if (!bytes.empty() && platform::os::WriteFile(fd, bytes.data(), bytes.size()) != 0)
        return -1;
    return fd;
}

uint64_t SizeOf(int fd)
{
    uint64_t size = 0;
    (void)platform::os::GetFileSize(fd, size);
    return size;
}

bool ReadNetpbm(const std::string& path, std::string& magic, int32_t& w, int32_t& h, int& maxval,
                std::vector<uint8_t>& data)
{
    std::ifstream in(path, std::ios::binary);
    in >> magic >> w >> h >> maxval;
    in.get();
    if (!in || w <= 0 || h <= 0 || w > 20000 || h > 20000)
        return false;
    const size_t samples = magic == "P6" ? 3 : 1;
    data.resize(size_t(w) * size_t(h) * samples * (maxval > 255 ? 2 : 1));
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    return bool(in);
}

int Encode(int argc, char** argv)
{
    const std::string mode = argv[2];
    std::string magic;
    int32_t w = 0, h = 0;
    int maxval = 0;
    std::vector<uint8_t> data, alpha;
    if (!ReadNetpbm(argv[3], magic, w, h, maxval, data))
        return 2;
    Amberlode::WriteImage image;
    image.width = w;
    image.height = h;
    std::vector<uint8_t> pixels;
    const size_t count = size_t(w) * size_t(h);
    if (mode == "bitmap") {
        image.mode = Amberlode::WriteMode::Bitmap;
        for (size_t i = 0; i < count; ++i)
            pixels.push_back(data[i] < 128 ? 1 : 0);
    } else if (mode == "grey") {
        image.mode = Amberlode::WriteMode::Gray;
        pixels = data;
    } else if (mode == "indexed") {
        image.mode = Amberlode::WriteMode::Indexed;
        // Indices in order of first appearance.
        std::unordered_map<uint32_t, uint8_t> indexOf;
        pixels.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t c = uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2];
            auto it = indexOf.find(c);
            if (it == indexOf.end()) {
                const size_t k = indexOf.size();
                if (k == 256)
                    return 2;
                it = indexOf.emplace(c, uint8_t(k)).first;
                image.palette[k][0] = uint8_t(c >> 16);
                image.palette[k][1] = uint8_t(c >> 8);
                image.palette[k][2] = uint8_t(c);
            }
            pixels[i] = it->second;
        }
    } else {
        image.mode = Amberlode::WriteMode::RGB;
        image.sixteenBit = maxval > 255;
        image.maya = argc > 5 && std::string(argv[5]) == "maya";
        std::string alphaMagic;
        int32_t aw = 0, ah = 0;
        int amax = 0;
        image.alpha = argc > 6 && ReadNetpbm(argv[6], alphaMagic, aw, ah, amax, alpha) && aw == w && ah == h;
        const size_t s = image.sixteenBit ? 2 : 1;
        pixels.reserve(count * (image.alpha ? 4 : 3) * s);
        for (size_t i = 0; i < count; ++i) {
            for (size_t c = 0; c < (image.alpha ? 4u : 3u); ++c) {
                const uint8_t* v = c < 3 ? &data[(3 * i + c) * s] : &alpha[i * s];
                if (s == 2) {
                    const auto sample = uint16_t(v[0] << 8 | v[1]);
                    uint8_t native[2];
                    std::memcpy(native, &sample, 2);
                    pixels.insert(pixels.end(), native, native + 2);
                } else {
                    pixels.push_back(v[0]);
                }
            }
        }
    }
    image.pixels = pixels.data();
    int32_t minimum = 0, maximum = 0;
    Amberlode::EstimateIffBytes(image, minimum, maximum);
    int fd = MakeFile(argv[4], {});
    if (fd < 0)
        return 2;
    image.rowStarting = [](int32_t) { return g_abortProc() != 0; };
    image.rowDone = [](int32_t done) { g_progressProc(done, 0); };
    const int16_t err = Amberlode::EncodeIffFile(fd, image);
    (void)platform::os::CloseFile(fd);
    std::printf("%d %d %d\n", err, minimum, maximum);
    return 0;
}

// The estimate alone, for sizes too large to write.
int Estimate(const char* mode, const char* width, const char* height)
{
    Amberlode::WriteImage image;
    image.mode = std::string(mode) == "rgb" ? Amberlode::WriteMode::RGB : Amberlode::WriteMode::Gray;
    image.width = std::stoi(width);
    image.height = std::stoi(height);
    int32_t minimum = 0, maximum = 0;
    Amberlode::EstimateIffBytes(image, minimum, maximum);
    std::printf("%d %d\n", minimum, maximum);
    return 0;
}

// Each line: what the file or the reader shows at one step.
int Stream(const std::string& base)
{
    std::vector<uint8_t> pattern(40000);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(i * 7 + i / 251);

    int fd = MakeFile(base + ".w1", {});
    Amberlode::IffStream* s = Amberlode::OpenStream(fd, 1);
    const int16_t w1 = Amberlode::WriteBytes(s, 20000, pattern.data());
    std::printf("write20000 %d %llu", w1, (unsigned long long)SizeOf(fd));
    Amberlode::CloseStream(s);
    std::printf(" %llu\n", (unsigned long long)SizeOf(fd));
    (void)platform::os::CloseFile(fd);

    fd = MakeFile(base + ".w2", std::vector<uint8_t>(12, 'x'));
    s = Amberlode::OpenStream(fd, 1);
    const int16_t seek = Amberlode::SeekStream(s, 0, 4);
    const int16_t w2 = Amberlode::WriteBytes(s, 4, "ABCD");
    Amberlode::CloseStream(s);
    std::printf("write4at4 %d %d %llu\n", seek, w2, (unsigned long long)SizeOf(fd));
    (void)platform::os::CloseFile(fd);

    fd = MakeFile(base + ".r", pattern);
    s = Amberlode::OpenStream(fd, 0);
    std::vector<uint8_t> got(20000);
    int32_t count = 20000;
    const int16_t r1 = Amberlode::ReadBytes(s, &count, got.data());
    std::printf("read20000 %d %d %d\n", r1, count,
                int(got == std::vector<uint8_t>(pattern.begin(), pattern.begin() + 20000)));
    // The file changes under the stream; a seek back into the block held must not see it.
    const std::vector<uint8_t> changed(64, 0xEE);
    (void)platform::os::SeekFileTo(fd, 16000);
    (void)platform::os::WriteFile(fd, changed.data(), changed.size());
    const int16_t back = Amberlode::SeekStream(s, 0, 16000);
    count = 64;
    const int16_t r2 = Amberlode::ReadBytes(s, &count, got.data());
    std::printf("seekback %d %d %d %d\n", back, r2, count,
                int(std::memcmp(got.data(), pattern.data() + 16000, 64) == 0));
    const int16_t far = Amberlode::SeekStream(s, 0, 39990);
    count = 20;
    const int16_t r3 = Amberlode::ReadBytes(s, &count, got.data());
    std::printf("pastend %d %d %d %d %d\n", far, r3, count,
                int(std::memcmp(got.data(), pattern.data() + 39990, 10) == 0), Amberlode::StreamSize(s));
    const int16_t start = Amberlode::SeekStream(s, 0, 3);
    count = 2;
    const int16_t r4 = Amberlode::ReadBytes(s, &count, got.data());
    std::printf("restart %d %d %d %d %d\n", start, r4, count, int(got[0] == pattern[3] && got[1] == pattern[4]),
                Amberlode::StreamPosition(s));
    Amberlode::CloseStream(s);
    (void)platform::os::CloseFile(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string cmd = argv[1];
    if (cmd == "estimate" && argc == 5)
        return Estimate(argv[2], argv[3], argv[4]);
    if (cmd == "encode" && argc >= 5)
        return Encode(argc, argv);
    if (cmd == "stream")
        return Stream(argv[2]);
    if (cmd == "decode" && argc == 4)
        return Decode(argv[2], argv[3]);
    if (cmd == "answers")
        return Answers(argc - 2, argv + 2);
    if (cmd == "byterun1" || cmd == "mayarle") {
        const std::vector<uint8_t> in = FromHex(argv[2]);
        std::vector<uint8_t> out(in.size() * 2 + 2);
        const int32_t n = cmd == "byterun1" ? Amberlode::PackByteRun1(in.data(), int32_t(in.size()), out.data())
                                            : Amberlode::PackMayaRLE(in.data(), int32_t(in.size()), out.data());
        PrintHex(out.data(), n);
        return 0;
    }
    if (cmd == "unbyterun1" && argc == 4) {
        const std::vector<uint8_t> in = FromHex(argv[2]);
        const int32_t n = std::stoi(argv[3]);
        std::vector<uint8_t> out(size_t(n > 0 ? n : 0));
        const int32_t used = Amberlode::UnpackByteRun1(in.data(), int32_t(in.size()), out.data(), n);
        std::printf("%d ", used);
        PrintHex(out.data(), n);
        return 0;
    }
    return 2;
}
