// Fixed tables of the encoder: quantisation tables per quality level, the
// zigzag order and the colour-conversion lookup tables.
#pragma once

#include <cstdint>

namespace PVJPEG {

constexpr uint32_t kQualityLevelCount = 13;

// 8-bit quantisation values in natural (row-major) order, one table per level.
extern const uint8_t kLuminanceQuantTables[kQualityLevelCount][64];
extern const uint8_t kChrominanceQuantTables[kQualityLevelCount][64];
// 1 where three-component images are written 4:2:0, 0 where 4:4:4.
extern const uint8_t kChromaSubsampleByQuality[kQualityLevelCount];

// Nine tables of 256 entries: coefficient x i for Y, Cb and Cr from R, G and B
// (JFIF coefficients scaled by 256), in the order YR YG YB CbR CbG CbB CrR CrG CrB.
enum { kYR, kYG, kYB, kCbR, kCbG, kCbB, kCrR, kCrG, kCrB };
struct RGBToYCCTables {
    int32_t t[9][256];
};
extern const RGBToYCCTables kRGBToYCCTables;

// The tables above are built at compile time; kept for the library-init entry.
void BuildEncoderTables();

// Quantisation tables and component layout of one encoding.
struct QuantizationSetup {
    struct Component {
        uint8_t h;
        uint8_t v;
        uint8_t tableSelector;
    };
    uint16_t tables[4][64];  // natural order
    uint8_t tableCount;
    uint8_t tableMask;  // bit t: table t is defined (rotation may copy a sparse set)
    uint8_t componentCount;
    Component components[4];

    // Fills the record for a quality level and component count (1, 3 or 4).
    // False for a level outside the table or an unsupported component count.
    bool Choose(uint32_t quality, uint8_t componentCount);
};

}  // namespace PVJPEG
