// Plain colour conversion with fixed-point tables.
#include "jpeg/ColorConvert.h"

#include <mutex>

#include "jpeg/DecoderCore.h"

namespace PVJPEG::impl {
namespace {

// Turns one row of decoded samples into output bytes and classifies how vector routines may store
// such rows. BuildColorTables must run before a YCbCr or YCCK row is converted here, since the
// scalar arithmetic reads the shared gTables without building it. ConvertRow picks a branch by
// colour kind; in two of them an SSE2 routine may take the front of the row, and the scalar loop
// finishes from the pixel count it returns. DescribeStore looks only at the plane pointers and the
// column step and writes no pixels.
ColorTables gTables;
std::once_flag gTablesOnce;

inline int32_t ClampInt(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

struct RGB {
    int32_t r, g, b;  // not clamped
};

// The chroma indexes are clamped to the tables; luma to a range whose results clamp alike.
inline RGB YCCToRGB(int32_t y, int32_t cb, int32_t cr)
{
    const ColorTables& t = gTables;
    // Adding 1024 is the level shift of 128 in 1/8 units, so y = 0 with neutral chroma gives (1024
    // * 65536 + 0x40000) >> 19 = 128. The clamp keeps the scaled sum inside 32 bits.
    const int32_t yy = (ClampInt(y, -8192, 8191) + 1024) * 65536;
    const int32_t ib = ClampInt(cb, ColorTables::kMin, ColorTables::kMax) - ColorTables::kMin;
    const int32_t ir = ClampInt(cr, ColorTables::kMin, ColorTables::kMax) - ColorTables::kMin;
    // The shift by 19 drops 16 fraction bits and the 3 bits of the 1/8 level. YCCExact8 in the
    // AVX2 unit repeats these constants and must stay equal.
    return RGB{(yy + t.crToR[ir] + 0x40000) >> 19, (yy - t.crToG[ir] - t.cbToG[ib] + 0x3FD00) >> 19,
               (yy + t.cbToB[ib] + 0x40000) >> 19};
}

inline uint8_t ScaleByK(int32_t v, int32_t k)
{
    return Clamp255(v * k / 255);
}

// YCCK to RGB: min(K, (255 - R0) * K / 255) with R0 unclamped, truncating toward zero.
inline uint8_t YCCKChannel(int32_t v0, int32_t k)
{
    // With k = 100, v0 = 55 gives 200 * 100 / 255 = 78, while v0 = -45 gives 117 and is capped at
    // 100.
    const int32_t v = (255 - v0) * k / 255;
    return Clamp255(v < k ? v : k);
}

}  // namespace

void BuildColorTables()
{
    std::call_once(gTablesOnce, [] {
        for (int x = ColorTables::kMin; x <= ColorTables::kMax; ++x) {
            const int i = x - ColorTables::kMin;
            gTables.crToR[i] = 91881 * x;
            gTables.cbToB[i] = 116130 * x;
            gTables.crToG[i] = 46802 * x;
            gTables.cbToG[i] = 22554 * x;
        }
    });
}

const ColorTables& GetColorTables()
{
    // Returns the tables as they stand; before BuildColorTables has run the entries are all zero.
    return gTables;
}

StoreLayout DescribeStore(const RowOutput& out, bool fill)
{
    StoreLayout layout;
    layout.channels = fill ? 4 : 3;
    if (out.columnStep == 1) {
        layout.kind = StoreLayout::Kind::Planar;
        return layout;
    }
    // Any other step keeps the default Scatter kind, stored byte by byte.
    if (out.columnStep != 4)
        return layout;
    // The lowest plane pointer marks the first byte of each pixel, whatever the channel order.
    int first = 0;
    for (int k = 1; k < layout.channels; ++k)
        if (out.planes[k] < out.planes[first])
            first = k;
    int used = 0;
    for (int k = 0; k < layout.channels; ++k) {
        const ptrdiff_t o = out.planes[k] - out.planes[first];
        // Planes more than 3 bytes apart or sharing a byte do not form one interleaved pixel; kind
        // is still Scatter here, though order may be partly filled.
        if (o < 0 || o > 3 || (used & (1 << o)))
            return layout;
        used |= 1 << o;
        layout.order[o] = k;
    }
    if (layout.channels == 3) {
        // Three channels leave one byte of four free. For memory order B, G, R, free, order
        // becomes {2, 1, 0, -1} and keep 0xFF000000, so the vector store preserves byte 3.
        const int free = 0xF & ~used;
        layout.order[__builtin_ctz(free)] = -1;
        layout.keep = 0xFFu << (8 * __builtin_ctz(free));
        layout.reserveLast = true;
    }
    layout.firstPlane = first;
    layout.kind = StoreLayout::Kind::Interleaved4;
    return layout;
}

void ConvertRow(ColorKind kind, bool fill, const int16_t* const* rows, uint32_t count, const RowOutput& out, bool sse2)
{
    uint8_t* const* p = out.planes;
    const int32_t cs = out.columnStep;
    uint32_t x = 0;
    switch (kind) {
        case ColorKind::GrayToGray:
        case ColorKind::FirstComponent:
            for (; x < count; ++x)
                p[0][x * cs] = Level(rows[0][x]);
            return;
        case ColorKind::GrayToRGB:
            if (sse2 && cs == 1)
                x = ConvertGrayToRGBSSE2(rows[0], count, fill, out);
            for (; x < count; ++x) {
                const uint8_t g = Level(rows[0][x]);
                p[0][x * cs] = g;
                p[1][x * cs] = g;
                p[2][x * cs] = g;
                if (fill)
                    p[3][x * cs] = 255;
            }
            return;
        case ColorKind::YCCToRGB:
            if (sse2)
                x = ConvertYCCToRGBSSE2(rows, count, fill, out);
            for (; x < count; ++x) {
                const RGB c = YCCToRGB(rows[0][x], rows[1][x], rows[2][x]);
                p[0][x * cs] = Clamp255(c.r);
                p[1][x * cs] = Clamp255(c.g);
                p[2][x * cs] = Clamp255(c.b);
                if (fill)
                    p[3][x * cs] = 255;
            }
            return;
        case ColorKind::Raw3:
            // Writes three planes and ignores fill, unlike RGBToRGB.
            for (; x < count; ++x)
                for (int k = 0; k < 3; ++k)
                    p[k][x * cs] = Level(rows[k][x]);
            return;
        case ColorKind::RGBToRGB:
            for (; x < count; ++x) {
                for (int k = 0; k < 3; ++k)
                    p[k][x * cs] = Level(rows[k][x]);
                if (fill)
                    p[3][x * cs] = 255;
            }
            return;
        case ColorKind::RGBToGray:
            // Luminance with the weights 0.299, 0.587 and 0.114 in 16.16 fixed point.
            for (; x < count; ++x) {
                // The weights add up to 65536, so white stays 255 and the result fits a byte.
                const uint32_t r = Level(rows[0][x]), g = Level(rows[1][x]), b = Level(rows[2][x]);
                p[0][x * cs] = static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
            }
            return;
        case ColorKind::CMYK4:
            for (; x < count; ++x)
                for (int k = 0; k < 4; ++k)
                    p[k][x * cs] = Level(rows[k][x]);
            return;
        case ColorKind::CMYKToRGB:
            for (; x < count; ++x) {
                const int32_t k = Level(rows[3][x]);
                p[0][x * cs] = ScaleByK(Level(rows[0][x]), k);
                p[1][x * cs] = ScaleByK(Level(rows[1][x]), k);
                p[2][x * cs] = ScaleByK(Level(rows[2][x]), k);
                if (fill)
                    p[3][x * cs] = 255;
            }
            return;
        case ColorKind::YCCKToRGB:
            for (; x < count; ++x) {
                const RGB c = YCCToRGB(rows[0][x], rows[1][x], rows[2][x]);
                const int32_t k = Level(rows[3][x]);
                p[0][x * cs] = YCCKChannel(c.r, k);
                p[1][x * cs] = YCCKChannel(c.g, k);
                p[2][x * cs] = YCCKChannel(c.b, k);
                if (fill)
                    p[3][x * cs] = 255;
            }
            return;
        case ColorKind::YCCKToCMYK:
            for (; x < count; ++x) {
                const RGB c = YCCToRGB(rows[0][x], rows[1][x], rows[2][x]);
                // CMY is the complement of the clamped RGB; K passes through as its plain level.
                p[0][x * cs] = static_cast<uint8_t>(255 - Clamp255(c.r));
                p[1][x * cs] = static_cast<uint8_t>(255 - Clamp255(c.g));
                p[2][x * cs] = static_cast<uint8_t>(255 - Clamp255(c.b));
                p[3][x * cs] = Level(rows[3][x]);
            }
            return;
        case ColorKind::None: return;
    }
}

}  // namespace PVJPEG::impl
