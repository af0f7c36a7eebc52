// Colour converters of the encoder: 8-bit pixels of a band to level-shifted
// 16-bit samples with 8 fraction bits, written as 8x8 blocks in MCU order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/PVJPEG.h"

namespace PVJPEG {

struct ColorConverterLayout {
    uint16_t width;  // image size in pixels
    uint16_t height;
    uint32_t mcusPerRow;
    uint8_t maxH;  // largest sampling factors
    uint8_t maxV;
};

class ColorConverter {
public:
    explicit ColorConverter(const ColorConverterLayout& layout);
    virtual ~ColorConverter() = default;

    // Converts MCU columns firstMcu, firstMcu + mcuStep, ... (mcuCount of them)
    // of the band whose first image row is firstRow; content addresses that row.
    // For each converted MCU, each component's h x v blocks follow one another
    // (row-major, 64 samples each) in out[component].
    virtual void Convert(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu, uint32_t mcuStep,
                         uint32_t mcuCount, int16_t* const out[4]) = 0;

    // The SSE2 and the scalar arithmetic give the same samples; tests force the
    // scalar one to compare them.
    static void ForceScalar(bool scalar);
    static bool UseVector();

protected:
    // Row of the band to read for band row y: rows past the image repeat the last.
    uint32_t SourceRow(uint32_t firstRow, uint32_t y) const;
    // Byte offsets of every padded column, clamped to the last image column.
    const ptrdiff_t* ColumnOffsets(int32_t columnStep);

    ColorConverterLayout layout_;

private:
    std::vector<ptrdiff_t> columnOffsets_;
    int32_t columnStep_ = 0;
};

// RGB (planes 0, 1, 2) to YCbCr, at full resolution or with 4:2:0 chroma.
class ColorConverterRGB : public ColorConverter {
public:
    using ColorConverter::ColorConverter;
    void Convert(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu, uint32_t mcuStep,
                 uint32_t mcuCount, int16_t* const out[4]) override;

private:
    void ConvertFull(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu, uint32_t mcuStep,
                     uint32_t mcuCount, int16_t* const out[4]);
    void ConvertSubsampled(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu, uint32_t mcuStep,
                           uint32_t mcuCount, int16_t* const out[4]);
};

// CMYK (planes 0 to 3) to YCCK: YCbCr of the inverted C, M, Y; K kept.
class ColorConverterCMYK : public ColorConverter {
public:
    using ColorConverter::ColorConverter;
    void Convert(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu, uint32_t mcuStep,
                 uint32_t mcuCount, int16_t* const out[4]) override;
};

class ColorConverterGrey : public ColorConverter {
public:
    using ColorConverter::ColorConverter;
    void Convert(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu, uint32_t mcuStep,
                 uint32_t mcuCount, int16_t* const out[4]) override;
};

}  // namespace PVJPEG
