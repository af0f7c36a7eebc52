// Colour conversion of one row of decoded samples (1/8 level units, centred on 0) into the
// caller's planes.
#pragma once

#include <cstdint>

namespace PVJPEG::impl {

enum class ColorKind;

struct RowOutput {
    uint8_t* planes[4];  // pixel 0 of the row, per channel
    int32_t columnStep;
};

// Process-wide 16.16 tables indexed from -1344 to 1336, built once.
struct ColorTables {
    static constexpr int kMin = -1344;
    static constexpr int kMax = 1336;
    int32_t crToR[kMax - kMin + 1];
    int32_t cbToB[kMax - kMin + 1];
    int32_t crToG[kMax - kMin + 1];
    int32_t cbToG[kMax - kMin + 1];
};
const ColorTables& GetColorTables();
void BuildColorTables();

// Converts count pixels. rows[k] holds component k at full resolution. `fill` writes 255
// into plane 3 (RGBX output).
void ConvertRow(ColorKind kind, bool fill, const int16_t* const* rows, uint32_t count, const RowOutput& out, bool sse2);

// SSE2 routines (YCbCr and grey to RGB); they return the number of pixels they converted.
uint32_t ConvertYCCToRGBSSE2(const int16_t* const* rows, uint32_t count, bool fill, const RowOutput& out);
// rows[1] and rows[2] at half width: chroma sample x / 2 serves pixel x.
uint32_t ConvertYCCHalfToRGBSSE2(const int16_t* const* rows, uint32_t count, bool fill, const RowOutput& out);
uint32_t ConvertGrayToRGBSSE2(const int16_t* y, uint32_t count, bool fill, const RowOutput& out);

// How the vector routines store converted pixels into rows laid out like `out`: whole planes,
// four interleaved bytes a pixel, or byte by byte. The same for every row of a band, so worked
// out once.
struct StoreLayout {
    enum class Kind { Scatter, Planar, Interleaved4 };
    Kind kind = Kind::Scatter;
    int channels = 3;             // channels written: 3, or 4 with the fill byte
    int order[4] = {0, 1, 2, 3};  // interleaved: the channel at each byte of a pixel, -1 kept
    int firstPlane = 0;           // interleaved: the plane that points at each pixel's first byte
    uint32_t keep = 0;            // interleaved, three channels: the kept byte of each pixel
    bool reserveLast = false;     // the kept byte may lie past the row: the last group is scattered
};
StoreLayout DescribeStore(const RowOutput& out, bool fill);

// AVX2 routines: the SSE2 routines' arithmetic on thirty-two pixels a step, so every pixel comes
// out the same; they convert the whole row.
void ConvertYCCToRGBAVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out);
void ConvertYCCHalfToRGBAVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout,
                             const RowOutput& out);
// Every pixel as the plain path makes it: grey in three channels (and the fill), the levels of
// three or four components, CMYK to RGB (and the fill); a layout of as many channels as written.
void ConvertGrayToRGBAVX2(const int16_t* y, uint32_t count, const StoreLayout& layout, const RowOutput& out);
void ConvertLevels3AVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out);
void ConvertLevels4AVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out);
void ConvertCMYKToRGBAVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out);
// YCCK with the table path's arithmetic, so that every pixel is the plain path's.
void ConvertYCCKToRGBAVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out);
void ConvertYCCKToCMYKAVX2(const int16_t* const* rows, uint32_t count, const StoreLayout& layout, const RowOutput& out);
// Grey levels into count consecutive bytes.
void ConvertGrayAVX2(const int16_t* y, uint32_t count, uint8_t* out);
// Replication of src[x / factor] into wide[0, count) for any factor, vector steps for 3 and 4.
void WidenAVX2(const int16_t* src, uint32_t factor, uint32_t count, int16_t* wide);

inline uint8_t Clamp255(int32_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}
// clamp(d(s) + 128) with d(s) = (s + 4) >> 3
inline uint8_t Level(int32_t s)
{
    return Clamp255(((s + 4) >> 3) + 128);
}

}  // namespace PVJPEG::impl
