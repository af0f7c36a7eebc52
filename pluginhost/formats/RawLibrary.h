#pragma once
// The raw converter's library suite as the host calls it: one procedure that takes a
// request record. Shared with converter plug-ins, so it depends on nothing else.

#include <cstdint>

namespace Honeyvine {

#define KV_RAW_LIBRARY_SUITE "Kovra Dusklens Library Suite"
#define KV_RAW_LIBRARY_SUITE_VERSION 3

// The request record shared with the converter; addresses are pointer-size here, so the
// fields after them sit further on than in a 32-bit build. Blocks handed back come from
// the plug-in manager's allocator and are released by the host.
struct RawLibraryRequest {
    const char16_t* path;  // full path, zero-terminated UTF-16
    uint32_t reserved0[2];
    uint32_t flags;        // kRawRequest* below
    int32_t bitsPerPixel;  // always 32
    int32_t largestSide;   // 1 for the embedded preview
    int32_t preview;       // 1 for the embedded preview
    int32_t reserved1;
    uint32_t classification;  // kRawFile, kRawDevelops
    void* xmp;
    int32_t xmpLength;
    uint8_t secondDigest[16];
    void* pixels;  // interleaved RGB plus one byte, 32 bits per pixel
    uint32_t reserved2[2];
    int32_t pixelWidth;
    int32_t pixelHeight;
    uint32_t reserved3[2];
    int16_t orientation;
    uint16_t reserved4;
    uint8_t firstDigest[16];
    uint32_t flagWord;
    int32_t imageWidth;
    int32_t imageHeight;
    int32_t bitDepth;
    char description[256];  // zero-terminated UTF-8
};
static_assert(sizeof(RawLibraryRequest::description) == 256);

constexpr uint32_t kRawRequestClassify = 0x01;
constexpr uint32_t kRawRequestXMP = 0x02;
constexpr uint32_t kRawRequestPixels = 0x04 | 0x20;
constexpr uint32_t kRawRequestPreview = 0x08;
constexpr uint32_t kRawRequestThumbnail = 0x10;
constexpr uint32_t kRawRequestMetadata = 0x02 | 0x40 | 0x80;
constexpr uint32_t kRawFile = 0x1;
constexpr uint32_t kRawDevelops = 0x2;
constexpr int32_t kRawOutOfMemory = -148;

struct RawLibrarySuite {
    int32_t (*Process)(RawLibraryRequest* request);
};

}  // namespace Honeyvine
