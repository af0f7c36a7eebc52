/*
 * Turns 8-bit source pixels into the 16-bit, level-shifted sample blocks that the forward
 * transform reads. A converter is handed one row of MCUs at a time, with the plane pointers
 * already standing at firstRow, and fills blocks of 64 samples, one MCU after another. Pixels past
 * the right or bottom edge repeat the last real column or row: the cached column table does this
 * across, the clamped row index does it downwards. Samples carry 8 fraction bits, which the
 * transform's second pass shifts out again.
 */
#include "jpeg/encoder_color.h"

#include <algorithm>

#include "jpeg/encoder_tables.h"

namespace PVJPEG {

namespace {

const auto& T = kRGBToYCCTables.t;

// Sums wrap modulo 2^16: the 128 offset of the chroma components is simply
// not added, and subtracting 32768 from Y is the level shift.
inline int16_t LumaSample(uint32_t r, uint32_t g, uint32_t b)
{
    // 32768 is 128 * 256, so luma ends up on the same scale as PlainSample.
    return static_cast<int16_t>(T[kYR][r] + T[kYG][g] + T[kYB][b] - 32768);
}
inline int16_t CbSample(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<int16_t>(T[kCbR][r] + T[kCbG][g] + T[kCbB][b]);
}
inline int16_t CrSample(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<int16_t>(T[kCrR][r] + T[kCrG][g] + T[kCrB][b]);
}
inline int16_t PlainSample(uint32_t value)
{
    // Moves 0..255 to -128..127 and adds the 8 fraction bits: 0 gives -32768, 128 gives 0 and 255
    // gives 32512, so the result fits int16_t exactly.
    return static_cast<int16_t>((static_cast<int32_t>(value) - 128) * 256);
}

}  // namespace

ColorConverter::ColorConverter(const ColorConverterLayout& layout) : m_layout(layout) {}

// The result is relative to firstRow because the plane pointers start there. With height 10 and
// firstRow 8, y = 5 gives min(13, 9) - 8 = 1, the last real row. firstRow must lie inside the
// image, since the subtraction is unsigned.
uint32_t ColorConverter::SourceRow(uint32_t firstRow, uint32_t y) const
{
    uint32_t last = m_layout.height - 1u;
    return std::min(firstRow + y, last) - firstRow;
}

// Maps each column of the padded MCU row to its offset from the start of a pixel row. With width
// 10, two 8-pixel MCUs and a step of 3, entries 0 to 9 hold 0 to 27 and entries 10 to 15 repeat
// 27. The inner loops then need no edge test.
const ptrdiff_t* ColorConverter::ColumnOffsets(int32_t columnStep)
{
    size_t padded = size_t{m_layout.mcusPerRow} * 8u * m_layout.maxH;
    // The table is kept between rows and rebuilt when its size or the pixel step changes. The
    // returned pointer is good until such a rebuild.
    if (m_columnOffsets.size() != padded || m_columnStep != columnStep) {
        m_columnOffsets.resize(padded);
        for (size_t x = 0; x < padded; ++x)
            m_columnOffsets[x] = static_cast<ptrdiff_t>(std::min<size_t>(x, m_layout.width - 1u)) * columnStep;
        m_columnStep = columnStep;
    }
    return m_columnOffsets.data();
}

void ColorConverterRGB::Convert(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu,
                                uint32_t mcuStep, uint32_t mcuCount, int16_t* const out[4])
{
    // Whatever is not 1 x 1 goes down the path that reads 16 x 16 pixels per MCU, so maxH has to
    // be 2 there for the column table to be long enough.
    if (m_layout.maxH == 1 && m_layout.maxV == 1)
        ConvertFull(content, firstRow, firstMcu, mcuStep, mcuCount, out);
    else
        ConvertSubsampled(content, firstRow, firstMcu, mcuStep, mcuCount, out);
}

void ColorConverterRGB::ConvertFull(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu,
                                    uint32_t mcuStep, uint32_t mcuCount, int16_t* const out[4])
{
    const ptrdiff_t* columns = ColumnOffsets(content.columnStep);
    for (uint32_t y = 0; y < 8; ++y) {
        ptrdiff_t row = static_cast<ptrdiff_t>(SourceRow(firstRow, y)) * content.rowStep;
        const uint8_t* red = content.planes[0] + row;
        const uint8_t* green = content.planes[1] + row;
        const uint8_t* blue = content.planes[2] + row;
        for (uint32_t j = 0; j < mcuCount; ++j) {
            // The source MCU advances by mcuStep while output MCUs stay packed: with firstMcu 1
            // and mcuStep 2, j = 3 reads MCU 7, from column 56, and writes block 3.
            const ptrdiff_t* column = columns + size_t{firstMcu + j * mcuStep} * 8u;
            size_t base = size_t{j} * 64u + y * 8u;
            int16_t* outY = out[0] + base;
            int16_t* outCb = out[1] + base;
            int16_t* outCr = out[2] + base;
            for (uint32_t x = 0; x < 8; ++x) {
                uint32_t r = red[column[x]], g = green[column[x]], b = blue[column[x]];
                outY[x] = LumaSample(r, g, b);
                outCb[x] = CbSample(r, g, b);
                outCr[x] = CrSample(r, g, b);
            }
        }
    }
}

// Luma at full resolution in 2 x 2 blocks per MCU; chroma from the truncated
// average of R, G and B over each 2 x 2 pixel square.
void ColorConverterRGB::ConvertSubsampled(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu,
                                          uint32_t mcuStep, uint32_t mcuCount, int16_t* const out[4])
{
    const ptrdiff_t* columns = ColumnOffsets(content.columnStep);
    for (uint32_t y = 0; y < 16; y += 2) {
        ptrdiff_t row0 = static_cast<ptrdiff_t>(SourceRow(firstRow, y)) * content.rowStep;
        ptrdiff_t row1 = static_cast<ptrdiff_t>(SourceRow(firstRow, y + 1)) * content.rowStep;
        const uint8_t* red0 = content.planes[0] + row0;
        const uint8_t* green0 = content.planes[1] + row0;
        const uint8_t* blue0 = content.planes[2] + row0;
        const uint8_t* red1 = content.planes[0] + row1;
        const uint8_t* green1 = content.planes[1] + row1;
        const uint8_t* blue1 = content.planes[2] + row1;
        // Luma blocks are stored left to right, then top to bottom, so the lower pair starts 128
        // samples in. For y = 10 this is 128 + 2 * 8 = 144: block 2, row 2.
        uint32_t lumaRow = (y >> 3) * 2 * 64 + (y & 7) * 8;
        for (uint32_t j = 0; j < mcuCount; ++j) {
            const ptrdiff_t* column = columns + size_t{firstMcu + j * mcuStep} * 16u;
            int16_t* luma = out[0] + size_t{j} * 256u + lumaRow;
            size_t chromaBase = size_t{j} * 64u + (y >> 1) * 8u;
            for (uint32_t x = 0; x < 16; x += 2) {
                ptrdiff_t c0 = column[x], c1 = column[x + 1];
                uint32_t r00 = red0[c0], g00 = green0[c0], b00 = blue0[c0];
                uint32_t r01 = red0[c1], g01 = green0[c1], b01 = blue0[c1];
                uint32_t r10 = red1[c0], g10 = green1[c0], b10 = blue1[c0];
                uint32_t r11 = red1[c1], g11 = green1[c1], b11 = blue1[c1];
                // Picks the left or right block of the pair: x = 10 gives 64 + 2 = 66, which with
                // lumaRow 144 lands in block 3, row 2, column 2. Since x and y are even, the + 1,
                // + 8 and + 9 neighbours stay inside the same block.
                uint32_t block = (x >> 3) * 64 + (x & 7);
                luma[block] = LumaSample(r00, g00, b00);
                luma[block + 1] = LumaSample(r01, g01, b01);
                luma[block + 8] = LumaSample(r10, g10, b10);
                luma[block + 9] = LumaSample(r11, g11, b11);
                // Four values of 255 sum to 1020 and shift back to 255, so the average remains a
                // valid table index. The fraction is dropped: 10, 10, 10 and 13 give 10.
                uint32_t r = (r00 + r01 + r10 + r11) >> 2;
                uint32_t g = (g00 + g01 + g10 + g11) >> 2;
                uint32_t b = (b00 + b01 + b10 + b11) >> 2;
                out[1][chromaBase + (x >> 1)] = CbSample(r, g, b);
                out[2][chromaBase + (x >> 1)] = CrSample(r, g, b);
            }
        }
    }
}

// Produces YCCK: the first three planes are inverted into R, G and B and converted, while the
// fourth is level-shifted as it stands. Each component gets one 8 x 8 block per MCU, with no
// subsampling.
void ColorConverterCMYK::Convert(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu,
                                 uint32_t mcuStep, uint32_t mcuCount, int16_t* const out[4])
{
    const ptrdiff_t* columns = ColumnOffsets(content.columnStep);
    for (uint32_t y = 0; y < 8; ++y) {
        ptrdiff_t row = static_cast<ptrdiff_t>(SourceRow(firstRow, y)) * content.rowStep;
        const uint8_t* planes[4];
        for (int k = 0; k < 4; ++k)
            planes[k] = content.planes[k] + row;
        for (uint32_t j = 0; j < mcuCount; ++j) {
            const ptrdiff_t* column = columns + size_t{firstMcu + j * mcuStep} * 8u;
            size_t base = size_t{j} * 64u + y * 8u;
            for (uint32_t x = 0; x < 8; ++x) {
                ptrdiff_t c = column[x];
                uint32_t r = 255u - planes[0][c], g = 255u - planes[1][c], b = 255u - planes[2][c];
                out[0][base + x] = LumaSample(r, g, b);
                out[1][base + x] = CbSample(r, g, b);
                out[2][base + x] = CrSample(r, g, b);
                out[3][base + x] = PlainSample(planes[3][c]);
            }
        }
    }
}

// Writes one block per MCU through out[0] and leaves the other output pointers untouched.
void ColorConverterGrey::Convert(const PVJPEGImageContent& content, uint32_t firstRow, uint32_t firstMcu,
                                 uint32_t mcuStep, uint32_t mcuCount, int16_t* const out[4])
{
    const ptrdiff_t* columns = ColumnOffsets(content.columnStep);
    for (uint32_t y = 0; y < 8; ++y) {
        const uint8_t* grey = content.planes[0] + static_cast<ptrdiff_t>(SourceRow(firstRow, y)) * content.rowStep;
        for (uint32_t j = 0; j < mcuCount; ++j) {
            const ptrdiff_t* column = columns + size_t{firstMcu + j * mcuStep} * 8u;
            int16_t* samples = out[0] + size_t{j} * 64u + y * 8u;
            for (uint32_t x = 0; x < 8; ++x)
                samples[x] = PlainSample(grey[column[x]]);
        }
    }
}

}  // namespace PVJPEG
