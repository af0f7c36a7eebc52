// The conv set's gradient maps and index expansion: pixels replaced by entries
// of caller-built tables.

#include "pixelprocs/ConvColor.h"
#include "pixelprocs/ConvShared.h"
#include "pixelprocs/Registry.h"

#include <algorithm>
#include <cstring>

namespace pixelprocs::conv {

namespace {

// Turns samples into indices on a scale of 0 to 4096 and replaces each pixel with the table
// entries found there, in 8-bit or 16-bit planes. The four map functions wrap their raw pointers
// in DepthPlane and OutPlane, then give GradientWalk one callable that computes the index and one
// that stores the outputs; the walk owns the loops and the optional noise. The index expansion
// stands apart and copies 64-bit records chosen by a byte. Index 4096 itself can be reached, so
// the gradient tables need 4097 entries.
constexpr int32_t kLastIndex = 4096;

// The destination is packed: dst moves on by two words per pixel and skips no row padding, while
// the source has its own row stride and sample step. Index 3 copies table[6] and table[7], so a
// table that covers every byte value holds 512 words.
void ExpandIndices8To64(const uint8_t* src, uint32_t* dst, int32_t rows, int32_t cols, int32_t srcRowBytes,
                        int32_t srcStep, const uint32_t* table)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t y = 0; y < rows; ++y) {
        // The row number is widened before the multiplication, so offsets past 2 GB do not
        // overflow 32 bits.
        const uint8_t* in = src + int64_t(y) * srcRowBytes;
        for (int32_t x = 0; x < cols; ++x, dst += 2) {
            const uint32_t* record = table + 2 * in[int64_t(x) * srcStep];
            dst[0] = record[0];
            dst[1] = record[1];
        }
    }
}

// One sample plane of the call's depth.
struct DepthPlane {
    const uint8_t* base;
    bool wide;
    int32_t rowBytes;

    uint32_t At(int32_t y, int32_t x) const
    {
        // The cast comes before the row is indexed, so that [x] counts 16-bit samples and not
        // bytes.
        if (wide)
            return PlaneRow(reinterpret_cast<const uint16_t*>(base), y, rowBytes)[x];
        return PlaneRow(base, y, rowBytes)[x];
    }
};

struct OutPlane {
    void* base;
    bool wide;
    int32_t rowBytes;

    void Put(int32_t y, int32_t x, uint32_t entry) const
    {
        // Table entries carry 8 fraction bits: 255 * 256 = 65280 becomes 32768 in a 16-bit plane
        // and 255 in an 8-bit one. The 16-bit branch truncates and the 8-bit branch rounds, so
        // entry 384 gives 192 and 2.
        if (wide)
            PlaneRow(static_cast<uint16_t*>(base), y, rowBytes)[x] = uint16_t(entry * 128 / 255);
        else
            PlaneRow(static_cast<uint8_t*>(base), y, rowBytes)[x] = uint8_t((entry + 128) >> 8);
    }
};

// The 12-bit index of one sample. Out-of-range 16-bit samples are held to the
// last entry so that the table is never read past its end.
uint32_t IndexOfSample(uint32_t v, bool wide)
{
    // Byte 255 gives 4080, so without dither the 8-bit gray path does not reach the last 16
    // entries. A 16-bit sample of 32768 does reach 4096.
    if (!wide)
        return 16 * v;
    return std::min<uint32_t>((v + 4) >> 3, kLastIndex);
}

// The 8-bit weights add up to 16448, a little over 16384, so that white gives (16448 * 255 + 512)
// >> 10 = 4096. The 16-bit weights add up to 16384 and map 32768 in all three channels to 4096;
// larger samples are held there by the min.
uint32_t IndexOfRGB(uint32_t r, uint32_t g, uint32_t b, bool wide)
{
    if (!wide)
        return (4934 * r + 9705 * g + 1809 * b + 512) >> 10;
    return std::min<uint32_t>((4915 * r + 9667 * g + 1802 * b + 65536) >> 17, kLastIndex);
}

// Walks the rectangle; index(y, x) gives the 12-bit index, put(y, x, index)
// writes the outputs. With dither the index moves by a noise offset of -16..15.
template <class IndexFn, class PutFn>
void GradientWalk(const void* seed, int32_t rows, int32_t cols, bool dither, IndexFn index, PutFn put)
{
    if (rows < 1 || cols < 1)
        return;
    // The map functions pass their first output pointer as the seed, so the start of the noise is
    // derived from that pointer and not from the pixels.
    int64_t p = dither ? NoiseOffsetOf(seed) : 0;
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < cols; ++x) {
            int32_t i = int32_t(index(y, x));
            // The noise moves the finished index, which all output planes of the pixel share, so a
            // dithered colour is still one taken from the tables. Index 5 with a noise value of 0
            // becomes -11 and is held at 0.
            if (dither)
                i = std::clamp(i + int32_t(NoiseByteAt(p + x) & 31) - 16, 0, kLastIndex);
            put(y, x, uint32_t(i));
        }
        if (!dither)
            continue;
        // The next row goes on in the noise where this one ended. The period has to be positive
        // for the wrapping loop to end.
        p += cols;
        while (p > DitherNoiseState.period)
            p -= DitherNoiseState.period;
    }
}

void MapGrayByTable(const void* src, void* dst, int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes,
                    int16_t depth, bool dither, const uint16_t* table)
{
    // A depth other than 16 is handled as 8-bit.
    const bool wide = depth == 16;
    const DepthPlane in{static_cast<const uint8_t*>(src), wide, srcRowBytes};
    const OutPlane out{dst, wide, dstRowBytes};
    GradientWalk(
        dst, rows, cols, dither, [&](int32_t y, int32_t x) { return IndexOfSample(in.At(y, x), wide); },
        [&](int32_t y, int32_t x, uint32_t i) { out.Put(y, x, table[i]); });
}

void GradientMapFromRGB(const void* red, const void* green, const void* blue, void* out0, void* out1, void* out2,
                        int32_t rows, int32_t cols, int32_t srcRowBytes, int32_t dstRowBytes, int16_t depth,
                        bool dither, const uint16_t* table0, const uint16_t* table1, const uint16_t* table2)
{
    const bool wide = depth == 16;
    const DepthPlane r{static_cast<const uint8_t*>(red), wide, srcRowBytes},
        g{static_cast<const uint8_t*>(green), wide, srcRowBytes},
        b{static_cast<const uint8_t*>(blue), wide, srcRowBytes};
    const OutPlane o[3] = {{out0, wide, dstRowBytes}, {out1, wide, dstRowBytes}, {out2, wide, dstRowBytes}};
    const uint16_t* tables[3] = {table0, table1, table2};
    GradientWalk(
        out0, rows, cols, dither,
        [&](int32_t y, int32_t x) { return IndexOfRGB(r.At(y, x), g.At(y, x), b.At(y, x), wide); },
        [&](int32_t y, int32_t x, uint32_t i) {
            // The index callable has read the pixel's inputs before the first output is stored, so
            // an output plane may be one of the input planes if the row strides agree.
            for (int k = 0; k < 3; ++k)
                o[k].Put(y, x, tables[k][i]);
        });
}

void GradientMapFromRGBMasked(const void* red, const void* green, const void* blue, const void* mask, void* out0,
                              void* out1, void* out2, void* out3, int32_t rows, int32_t cols, int32_t srcRowBytes,
                              int32_t dstRowBytes, int16_t depth, bool dither, const uint16_t* table0,
                              const uint16_t* table1, const uint16_t* table2, const uint16_t* table3)
{
    const bool wide = depth == 16;
    const DepthPlane r{static_cast<const uint8_t*>(red), wide, srcRowBytes},
        g{static_cast<const uint8_t*>(green), wide, srcRowBytes},
        b{static_cast<const uint8_t*>(blue), wide, srcRowBytes},
        m{static_cast<const uint8_t*>(mask), wide, srcRowBytes};
    const OutPlane o[4] = {
        {out0, wide, dstRowBytes}, {out1, wide, dstRowBytes}, {out2, wide, dstRowBytes}, {out3, wide, dstRowBytes}};
    const uint16_t* tables[4] = {table0, table1, table2, table3};
    GradientWalk(
        out0, rows, cols, dither,
        [&](int32_t y, int32_t x) {
            // The mask scales the index and not the output colour: a mask of 0 selects entry 0 of
            // the four tables, and a full mask of 255 or 32768 leaves the index as it was. Noise
            // is added afterwards, so masked-out pixels are dithered too.
            const uint32_t i = IndexOfRGB(r.At(y, x), g.At(y, x), b.At(y, x), wide);
            const uint32_t mv = m.At(y, x);
            if (!wide)
                return (i * mv + 127) / 255;
            // A mask sample above 32768 would push the index past the table: 4096 with a mask of
            // 40000 gives 5000, which is held at 4096.
            return std::min<uint32_t>(uint32_t((uint64_t(i) * mv + 16384) >> 15), kLastIndex);
        },
        [&](int32_t y, int32_t x, uint32_t i) {
            for (int k = 0; k < 4; ++k)
                o[k].Put(y, x, tables[k][i]);
        });
}

void GradientMapFromGray(const void* src, void* out0, void* out1, void* out2, int32_t rows, int32_t cols,
                         int32_t srcRowBytes, int32_t dstRowBytes, int16_t depth, bool dither, const uint16_t* table0,
                         const uint16_t* table1, const uint16_t* table2)
{
    const bool wide = depth == 16;
    const DepthPlane in{static_cast<const uint8_t*>(src), wide, srcRowBytes};
    const OutPlane o[3] = {{out0, wide, dstRowBytes}, {out1, wide, dstRowBytes}, {out2, wide, dstRowBytes}};
    const uint16_t* tables[3] = {table0, table1, table2};
    GradientWalk(
        out0, rows, cols, dither, [&](int32_t y, int32_t x) { return IndexOfSample(in.At(y, x), wide); },
        [&](int32_t y, int32_t x, uint32_t i) {
            for (int k = 0; k < 3; ++k)
                o[k].Put(y, x, tables[k][i]);
        });
}

}  // namespace

void FillConvGradientSlots()
{
    // The functions above have internal linkage, so other code can call them only through these
    // slots. A changed signature must be matched by the callers of its slot.
    FillSlots(kConv, {
                         {kExpandIndices8To64Slot, &ExpandIndices8To64},
                         {kMapGrayByTableSlot, &MapGrayByTable},
                         {kGradientMapFromRGBSlot, &GradientMapFromRGB},
                         {kGradientMapFromRGBMaskedSlot, &GradientMapFromRGBMasked},
                         {kGradientMapFromGraySlot, &GradientMapFromGray},
                     });
}

}  // namespace pixelprocs::conv
