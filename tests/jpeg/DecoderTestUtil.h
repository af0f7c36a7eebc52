// Shared helpers of the decoder tests: fixtures made by independent tools, our decoder,
// and libjpeg-turbo as the yardstick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jpeg/PVJPEG.h"

namespace jpegtest {

using Bytes = std::vector<uint8_t>;

// Scratch folder of the test process, holding src.ppm, a 317 x 213 plasma (ImageMagick), for
// tests that encode with cjpeg and compare with libjpeg-turbo.
const std::string& FixtureDir();
// Runs a shell command; fails the test when it fails.
void Run(const std::string& command);
Bytes ReadFile(const std::string& path);
// Reads the checked-in fixture of that name (tests/data/jpeg); a copy is left in FixtureDir().
Bytes Fixture(const std::string& name);

// POSIX `cksum`'s CRC of the bytes and their length.
uint32_t Cksum(const Bytes& data);
// Whether the fixture is still the file whose `cksum` line (checksum and size) the test lists;
// fails the test, naming the file, when it is not. Tests that pin digests of decoding a fixture
// check this first, so a remade fixture is told from a changed decoder.
bool IsPinnedFile(const std::string& name, const Bytes& data, uint32_t cksum, size_t size);

struct Image {
    uint32_t width = 0, height = 0, channels = 0;
    Bytes pixels;  // interleaved
};

struct DecodeResult {
    int32_t headerStatus = 0;
    int32_t status = 0;
    PVJPEGHeader header{};
    Image image;
};

// Decodes from memory into an interleaved buffer of `channels` channels.
// scale: the denominator of a reduced-scale decode (2 or 4), 1 for none. colourDetail: the
// one-pixel-per-block decode is asked for its subsampled colour at full resolution (as for a
// final size larger than any), else left at the colour's DC.
DecodeResult Decode(const Bytes& jpeg, int32_t format, uint32_t channels, bool reduced = false,
                    bool reportWarnings = true, uint32_t scale = 1, bool colourDetail = true);

// Blocks of one component on its block grid (row-major), 64 coefficients each in natural order.
struct ComponentCoefficients {
    uint32_t blocksWide = 0, blocksHigh = 0;
    std::vector<int16_t> blocks;
};
std::vector<ComponentCoefficients> LibjpegCoefficients(const Bytes& jpeg);
// Ours, from the decoder's coefficient mode, laid on the same grids (libjpeg's sizes).
std::vector<ComponentCoefficients> OurCoefficients(const Bytes& jpeg, const std::vector<ComponentCoefficients>& like,
                                                   int32_t* status);
// Ours equal libjpeg's, block for block.
void ExpectLibjpegCoefficients(const Bytes& jpeg);

// Reads a binary PPM/PGM (djpeg output).
Image ReadPNM(const Bytes& data);
// djpeg with the given options as a PNM image.
Image Djpeg(const std::string& file, const std::string& options);

// FNV-1a over decoder output: the differential tests keep these of earlier decoders.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    void Add(int64_t v) { Add(&v, sizeof v); }
};

// A coefficient decode into the digest: its statuses and every block it hands to its content
// handler (also those in zig-zag order with zigzagBlocks). Frames of more than maxPixels are
// not decoded.
void AddCoefficientDecode(const Bytes& jpeg, Digest& digest, bool reportWarnings, bool zigzagBlocks,
                          uint64_t maxPixels);

struct Difference {
    int maxDifference = 0;
    double psnr = 0;
};
Difference Compare(const Image& a, const Image& b);

}  // namespace jpegtest

namespace jpegtest {

// Offset of the first segment with that marker (the 0xFF byte), walking the segments from
// SOI up to and including the first SOS; npos when absent.
size_t FindSegment(const Bytes& jpeg, uint8_t marker, size_t nth = 0);
// A segment: FF marker, big-endian length (payload + 2), payload.
Bytes Segment(uint8_t marker, const Bytes& payload);
Bytes Insert(const Bytes& jpeg, size_t offset, const Bytes& bytes);

struct Status {
    int32_t header = 0;
    int32_t content = 0;
};
// Header read and a full-size RGBX read into a scratch buffer (when the header is sane).
Status DecodeStatus(const Bytes& jpeg, bool reportWarnings, PVJPEGWarningHandler* handler = nullptr,
                    bool reduced = false);

}  // namespace jpegtest
