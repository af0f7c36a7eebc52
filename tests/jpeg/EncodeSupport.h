// Helpers of the encoder and rotation tests: in-memory encoding, running the
// independent tools, reading their output and walking marker segments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jpeg/PVJPEG.h"

namespace kvtest {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    std::vector<uint8_t> pixels;  // interleaved, rows packed

    uint8_t& at(uint32_t x, uint32_t y, uint32_t k) { return pixels[(size_t{y} * width + x) * channels + k]; }
    uint8_t at(uint32_t x, uint32_t y, uint32_t k) const { return pixels[(size_t{y} * width + x) * channels + k]; }
};

// A deterministic photo-like test image: gradients, edges, texture and noise.
Image MakeTestImage(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed = 1);

struct Segment {
    uint8_t marker = 0;
    size_t offset = 0;             // of the 0xFF
    std::vector<uint8_t> payload;  // without the length field
};

struct EncodeResult {
    int32_t status = 0;
    std::vector<uint8_t> bytes;
};

// Encodes through the C interface from one buffer; metadata segments first.
EncodeResult Encode(const Image& image, int32_t colorFormat, PVJPEGEncodeOptions options,
                    const std::vector<PVJPEGMetaData>& metadata = {});
PVJPEGEncodeOptions Options(uint32_t quality, uint32_t process = 0, uint32_t statistics = 0);

// Marker segments in file order; the entropy-coded data between them is skipped.
std::vector<Segment> Segments(const std::vector<uint8_t>& jpeg);
std::vector<uint8_t> MarkerOrder(const std::vector<uint8_t>& jpeg);

std::string TempPath(const std::string& name);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
// Runs a shell command; returns its exit status and standard output.
int Run(const std::string& command, std::string* output = nullptr);

// Reads a binary PGM or PPM.
Image ReadPNM(const std::string& path);
// Decodes with djpeg to PPM (or PGM for greyscale); empty image on failure.
Image DecodeWithDjpeg(const std::vector<uint8_t>& jpeg);

double Psnr(const Image& a, const Image& b);

}  // namespace kvtest
