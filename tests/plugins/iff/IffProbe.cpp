// Drives the IFF codecs for the Python tests, which make the files and judge the answers:
//   iff_probe decode FILE OUT     "result width height channels bytes xaspect yaspect";
//                                 the image to OUT as PPM/PGM (indexed images through
//                                 their palette as PPM; alpha, when present, to OUT.alpha.pgm)
//   iff_probe byterun1 HEX        the packed bytes as hex
//   iff_probe unbyterun1 HEX N    "used" and the N unpacked bytes as hex
//   iff_probe mayarle HEX         the packed bytes as hex
//   iff_probe stream FILE         the stream's seek and read cases, one result a line
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/File.h"
#include "plugins/iff/core/IffCodec.h"
#include "plugins/iff/core/IffStream.h"

namespace {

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

bool WriteNetpbm(const std::string& path, const char* magic, int32_t w, int32_t h, int maxval,
                 const std::vector<uint8_t>& data)
{
    std::ofstream out(path, std::ios::binary);
    out << magic << "\n" << w << " " << h << "\n" << maxval << "\n";
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(out);
}

int Decode(const char* path, const std::string& outPath)
{
    int fd = -1;
    if (platform::os::OpenFile(path, platform::os::FileAccess::Read, false, fd) != 0) {
        std::printf("open-failed\n");
        return 1;
    }
    Amberlode::DecodedImage image;
    const int16_t err = Amberlode::DecodeIffFile(fd, image);
    (void)platform::os::CloseFile(fd);
    std::printf("%d %d %d %d %d %d %d\n", err, image.width, image.height, image.channels, image.bytesPerSample,
                image.xAspect, image.yAspect);
    if (err != 0)
        return 0;
    const size_t count = size_t(image.width) * size_t(image.height);
    const int bps = image.bytesPerSample;
    std::vector<uint8_t> colour, alpha;
    for (size_t i = 0; i < count; ++i) {
        if (image.indexed) {
            const uint8_t* c = image.palette[image.pixels[i]];
            colour.insert(colour.end(), c, c + 3);
            continue;
        }
        const uint8_t* px = image.pixels.data() + i * size_t(image.channels * bps);
        colour.insert(colour.end(), px, px + 3 * bps);
        if (image.channels > 3)
            alpha.insert(alpha.end(), px + 3 * bps, px + 4 * bps);
    }
    const int maxval = bps == 2 ? 65535 : 255;
    WriteNetpbm(outPath, "P6", image.width, image.height, maxval, colour);
    if (!alpha.empty())
        WriteNetpbm(outPath + ".alpha.pgm", "P5", image.width, image.height, maxval, alpha);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string cmd = argv[1];
    if (cmd == "decode" && argc == 4)
        return Decode(argv[2], argv[3]);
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
