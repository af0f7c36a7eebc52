// The conv set's dithering to a palette: error diffusion, threshold dithers
// with a pattern, the Bayer matrix or the noise table, and the fixed
// conversion to the 216-colour cube.

#include "pixelprocs/ConvPaletteShared.h"
#include "pixelprocs/ConvShared.h"
#include "pixelprocs/Disp.h"
#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"

#include <algorithm>

namespace pixelprocs::conv {

namespace {

// Works in two passes over the whole block: the planes are interleaved into scratch, then scratch
// is dithered to the cube. The order is fixed because the second pass reads what the first wrote,
// and scratch must have room for all rows at once.
void DitherToWebPalette8(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* destination,
                         uint8_t* scratch, int32_t rows, int32_t cols, int16_t ditherRow, int16_t ditherCol,
                         int32_t srcRowBytes, int16_t dstRowBytes)
{
    Routine(disp::kInterleaveToXRGBSlot)(red, green, blue, scratch, rows, cols, srcRowBytes, 1);
    Routine(disp::kDitherToColorCubeSlot)(scratch, destination, rows, cols, ditherRow, ditherCol, dstRowBytes, 1);
}

// The three colour planes, the alpha plane and the background of a call.
struct Source {
    // The colour planes share one stride, while alpha has its own and may be null. The pointers
    // are borrowed, so the planes must outlive the call.
    const uint8_t *red, *green, *blue, *alpha;
    int32_t rgbRowBytes, alphaRowBytes;
    bool composite;
    Rgb back;

    const uint8_t* AlphaRow(int32_t y) const { return alpha ? alpha + int64_t(y) * alphaRowBytes : nullptr; }
    // The colour at (y, x); false for a transparent pixel that the palette's
    // transparent index takes (without one it becomes the background).
    bool ColorAt(int32_t y, int32_t x, const IndexedPalette& pal, Rgb& c) const
    {
        const int64_t o = int64_t(y) * rgbRowBytes + x;
        c = {red[o], green[o], blue[o]};
        if (ApplyAlpha(c, AlphaRow(y), x, composite, back))
            return true;
        // The background is stored even when false is returned, but callers then write the
        // transparent index and ignore the colour.
        c = back;
        return pal.transparentIndex == -1;
    }
};

// Error diffusion like the bilevel one, with three channels per pixel and a tree search in place
// of the threshold. The caller keeps errors between bands and continues firstRow; the first row
// uses its incoming errors as they stand.
void DiffuseToPalette8(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* alpha,
                       uint8_t* destination, int32_t rows, int32_t cols, int32_t firstRow, int32_t rgbRowBytes,
                       int32_t alphaRowBytes, int32_t dstRowBytes, const IndexedPalette* palette,
                       const PaletteSearchTree* tree, int16_t* errors, bool exactFirst, int32_t amount, bool composite,
                       uint8_t backRed, uint8_t backGreen, uint8_t backBlue)
{
    if (rows < 1 || cols < 1)
        return;
    const Source src{red, green, blue, alpha, rgbRowBytes, alphaRowBytes, composite, {backRed, backGreen, backBlue}};
    const auto fill = Routine(memo::kFillBytesSlot);
    // Each error row has three entries per pixel plus one spare pixel at either end: 4 columns
    // need 18 entries, and errors must hold two such rows.
    const int64_t rowLen = 3 * int64_t(cols) + 6;
    for (int32_t y = 0; y < rows; ++y) {
        const int32_t r = firstRow + y;
        // Polling follows the absolute row, so a call whose band contains no multiple of 16 does
        // not poll.
        if ((r & 15) == 0)
            CallCorePoll();
        int16_t* incoming = (r & 1) ? errors + rowLen : errors;
        int16_t* receiving = (r & 1) ? errors : errors + rowLen;
        // The cleared row held the errors that the previous row has already used; without this
        // they would be counted again.
        fill(receiving, int32_t(rowLen * 2), 0);
        const int32_t dir = (r & 2) ? -1 : 1;
        uint8_t* out = destination + int64_t(y) * dstRowBytes;
        for (int32_t i = 0; i < cols; ++i) {
            const int32_t x = dir > 0 ? i : cols - 1 - i;
            const int64_t px = 3 * (int64_t(x) + 1);
            Rgb c;
            // A transparent pixel ends the diffusion here: error that reached it is dropped and
            // none is passed on.
            if (!src.ColorAt(y, x, *palette, c)) {
                out[x] = uint8_t(palette->transparentIndex);
                continue;
            }
            // With exactFirst, a colour that the palette holds is written undithered, before any
            // error is added. This keeps flat areas clean, and the error that arrived is dropped
            // as well.
            if (exactFirst) {
                const int32_t k = FindPaletteIndex(tree, c, *palette);
                if (PaletteEntry(*palette, k) == c) {
                    out[x] = uint8_t(k);
                    continue;
                }
            }
            int32_t adj[3] = {c.r, c.g, c.b};
            // amount is a percentage applied to the arriving error, with a 64-bit product against
            // overflow. A sample of 200 with error 40 at amount 50 becomes 220. The clamp keeps
            // the search colour in byte range and so bounds the new error to -255..255.
            for (int ch = 0; ch < 3; ++ch)
                adj[ch] = int32_t(std::clamp<int64_t>(adj[ch] + int64_t(incoming[px + ch]) * amount / 100, 0, 255));
            const int32_t k = FindPaletteIndex(tree, {adj[0], adj[1], adj[2]}, *palette);
            out[x] = uint8_t(k);
            const Rgb e = PaletteEntry(*palette, k);
            const int32_t entry[3] = {e.r, e.g, e.b};
            for (int ch = 0; ch < 3; ++ch) {
                // The error is measured from the clamped colour, and split as one quarter below
                // and behind, the rest in halves below and ahead. For 30 that is 7, 11 and 11,
                // with 1 lost to rounding.
                const int32_t err = adj[ch] - entry[ch], q = err >> 2, h = (err - q) >> 1;
                receiving[px - 3 * dir + ch] = int16_t(receiving[px - 3 * dir + ch] + q);
                receiving[px + ch] = int16_t(receiving[px + ch] + h);
                incoming[px + 3 * dir + ch] = int16_t(incoming[px + 3 * dir + ch] + h);
            }
        }
    }
}

// A threshold at an absolute image position, 0..255 in its low byte.
struct Threshold {
    const uint8_t* pattern;  // null: the Bayer matrix
    // Read only when pattern is set; height and width must then be positive, because At divides by
    // them.
    int32_t height, width, rowBytes;

    // Positions may be negative: the mask and the double modulo both wrap them into the tile, so
    // row -1 of a 128-row pattern reads row 127.
    int32_t At(int64_t row, int64_t col) const
    {
        // The entries run over 0..63, and the factor 4 below spreads them to 0..252.
        static constexpr uint8_t kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                                 {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                                 {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                                 {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
        if (!pattern)
            return 4 * kBayer[row & 7][col & 7];
        const int64_t pr = ((row % height) + height) % height, pc = ((col % width) + width) % width;
        return pattern[pr * rowBytes + pc];
    }
};

// Gives the levels per channel of a colour cube with n entries, such as 6 for 6 * 6 * 6 = 216. A
// count of 256 is treated as the 216 cube with extra entries, and 0 means that no cube fits.
int32_t UniformLevels(int32_t n)
{
    switch (n) {
        case 216:
        case 256: return 6;
        case 125: return 5;
        case 64: return 4;
        case 27: return 3;
        case 8: return 2;
        default: return 0;
    }
}

int32_t Luminance(const Rgb& c)
{
    // The weights add up to 16384, so the shift by 14 brings white back to exactly 255; 8192
    // rounds to nearest.
    return (4915 * c.r + 9667 * c.g + 1802 * c.b + 8192) >> 14;
}

// Pixels that the source leaves transparent take the palette's transparent index, the others
// f(y, x, colour); the core is polled every pollRows rows.
template <class F>
void MapSourcePixels(const Source& src, uint8_t* destination, int32_t rows, int32_t cols, int32_t dstRowBytes,
                     const IndexedPalette& pal, int32_t pollRows, F f)
{
    for (int32_t y = 0; y < rows; ++y) {
        // Counts rows of this call, not of the image, so row 0 polls in every call that has rows.
        if (y % pollRows == 0)
            CallCorePoll();
        uint8_t* out = destination + int64_t(y) * dstRowBytes;
        for (int32_t x = 0; x < cols; ++x) {
            Rgb c;
            if (!src.ColorAt(y, x, pal, c)) {
                out[x] = uint8_t(pal.transparentIndex);
                continue;
            }
            out[x] = f(y, x, c);
        }
    }
}

void DitherToUniformPalette8(const Source& src, uint8_t* destination, int32_t rows, int32_t cols, int32_t rowOrigin,
                             int32_t colOrigin, int32_t dstRowBytes, const IndexedPalette& pal, const Threshold& th)
{
    // The transparent entry does not count as a colour: 217 entries with a transparent index still
    // form the 216 cube.
    const int32_t n = pal.count - (pal.transparentIndex != -1 ? 1 : 0);
    const int32_t levels = UniformLevels(n);
    // Two colours have no cube but are handled below; any other unsupported count leaves the
    // destination untouched.
    if (n != 2 && levels == 0)
        return;
    MapSourcePixels(src, destination, rows, cols, dstRowBytes, pal, 64, [&](int32_t y, int32_t x, const Rgb& c) {
        // The cap at 254 keeps full samples inside the cube: with 6 levels, 5 * 255 + 254 = 1529
        // gives level 5, while 255 would give 6.
        const int32_t t = std::min(th.At(int64_t(rowOrigin) + y, int64_t(colOrigin) + x) & 255, 254);
        // Index 0 is the light entry and 1 the dark one: luminance 255 gives index 0 and luminance
        // 0 gives index 1 at every threshold.
        if (n == 2)
            return uint8_t(1 - (Luminance(c) + t) / 255);
        const int32_t l = levels;
        // The threshold decides whether a value between two levels rounds up. With 6 levels a
        // sample of 128 gives 640; threshold 100 makes level 2 (740 / 255), threshold 200 level 3
        // (840 / 255).
        const int32_t qr = ((l - 1) * c.r + t) / 255, qg = ((l - 1) * c.g + t) / 255, qb = ((l - 1) * c.b + t) / 255;
        // Indices run from white down to black with blue changing fastest: levels 5, 5, 5 give 0
        // and levels 0, 0, 0 give 215.
        int32_t index = l * l * l - 1 - (l * l * qr + l * qg + qb);
        // In a 256-entry palette black sits in the last entry instead of directly after the cube's
        // other colours.
        if (n == 256 && index == 215)
            index = 255;
        return uint8_t(index);
    });
}

// The furthest a search colour may move from the pixel in each channel, about half the level step
// of a cube of that size: 216 colours have steps of 51, hence 25. Smaller palettes need a wider
// reach to find neighbours.
int32_t CandidateSpread(int32_t count)
{
    if (count >= 216)
        return 25;
    if (count >= 125)
        return 32;
    if (count >= 64)
        return 42;
    if (count >= 27)
        return 64;
    return 127;
}

// Finds 16 palette entries whose mix approximates the pixel's colour, sorts them by luminance and
// lets the threshold pick one. An entry found in 4 of the 16 rounds is taken for 64 of the 256
// threshold values.
void PatternDitherToPalette8(const Source& src, uint8_t* destination, int32_t rows, int32_t cols, int32_t rowOrigin,
                             int32_t colOrigin, int32_t dstRowBytes, const IndexedPalette& pal,
                             const PaletteSearchTree* tree, const Threshold& th)
{
    const int32_t s = CandidateSpread(pal.count);
    // The candidates depend on the colour alone, so they are kept while the colour repeats, also
    // across rows and transparent pixels. Only the choice among them depends on position.
    bool remembered = false;
    Rgb last{};
    int32_t exact = -1;
    int32_t keys[16];
    MapSourcePixels(src, destination, rows, cols, dstRowBytes, pal, 4, [&](int32_t y, int32_t x, const Rgb& c) {
        auto threshold = [&] { return th.At(int64_t(rowOrigin) + y, int64_t(colOrigin) + x) & 255; };
        if (!remembered || !(c == last)) {
            remembered = true;
            last = c;
            exact = -1;
            const int32_t in[3] = {c.r, c.g, c.b};
            int32_t e[3] = {0, 0, 0};
            for (int round = 0; round < 16; ++round) {
                int32_t target[3];
                for (int ch = 0; ch < 3; ++ch)
                    target[ch] = std::clamp(in[ch] + (e[ch] >> 1), std::max(in[ch] - s, 0), std::min(in[ch] + s, 255));
                const int32_t i = FindPaletteIndex(tree, {target[0], target[1], target[2]}, pal);
                const Rgb entry = PaletteEntry(pal, i);
                // The error adds up over the rounds, so the candidates balance each other around
                // the wanted colour.
                e[0] += in[0] - entry.r;
                e[1] += in[1] - entry.g;
                e[2] += in[2] - entry.b;
                // Round 0 searches for the colour itself, so a zero error means the palette holds
                // it. The keys are then not all filled, and exact must be tested before they are
                // used.
                if (round == 0 && e[0] == 0 && e[1] == 0 && e[2] == 0) {
                    exact = i;
                    break;
                }
                // Luminance sits above the index, so sorting orders by brightness and the low byte
                // still returns the entry: luminance 150 and index 7 make 38407. The index must
                // therefore fit 8 bits.
                keys[round] = (Luminance(entry) << 8) | i;
            }
            if (exact < 0)
                std::sort(keys, keys + 16);
        }
        // The top four bits of the threshold select one of the 16 keys, from darkest to lightest:
        // 200 >> 4 picks key 12.
        return uint8_t(exact >= 0 ? exact : keys[threshold() >> 4] & 255);
    });
}

// A uniform palette is reached by arithmetic; any other through the search tree.
void DitherByThreshold(const Source& src, uint8_t* destination, int32_t rows, int32_t cols, int32_t rowOrigin,
                       int32_t colOrigin, int32_t dstRowBytes, bool uniform, const IndexedPalette& pal,
                       const PaletteSearchTree* tree, const Threshold& th)
{
    // The uniform path never looks at the tree, and it assumes that the palette's entries follow
    // the cube order it computes.
    if (uniform)
        DitherToUniformPalette8(src, destination, rows, cols, rowOrigin, colOrigin, dstRowBytes, pal, th);
    else
        PatternDitherToPalette8(src, destination, rows, cols, rowOrigin, colOrigin, dstRowBytes, pal, tree, th);
}

// rowOrigin and colOrigin give the block's position in the pattern, so blocks of one image join
// without a seam if each passes its own offset.
void DitherToPaletteWithPattern8(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* alpha,
                                 uint8_t* destination, int32_t rows, int32_t cols, int32_t rowOrigin, int32_t colOrigin,
                                 int32_t rgbRowBytes, int32_t alphaRowBytes, int32_t dstRowBytes, bool uniform,
                                 const IndexedPalette* palette, const PaletteSearchTree* tree, bool composite,
                                 uint8_t backRed, uint8_t backGreen, uint8_t backBlue, const uint8_t* pattern,
                                 int32_t patternHeight, int32_t patternWidth, int32_t patternRowBytes)
{
    // An empty pattern has no threshold to give: nothing is written.
    if (rows < 1 || cols < 1 || patternHeight < 1 || patternWidth < 1)
        return;
    const Source src{red, green, blue, alpha, rgbRowBytes, alphaRowBytes, composite, {backRed, backGreen, backBlue}};
    const Threshold th{pattern, patternHeight, patternWidth, patternRowBytes};
    DitherByThreshold(src, destination, rows, cols, rowOrigin, colOrigin, dstRowBytes, uniform, *palette, tree, th);
}

void DitherToPaletteOrdered8(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* alpha,
                             uint8_t* destination, int32_t rows, int32_t cols, int32_t rowOrigin, int32_t colOrigin,
                             int32_t rgbRowBytes, int32_t alphaRowBytes, int32_t dstRowBytes, bool uniform,
                             const IndexedPalette* palette, const PaletteSearchTree* tree, bool composite,
                             uint8_t backRed, uint8_t backGreen, uint8_t backBlue)
{
    if (rows < 1 || cols < 1)
        return;
    const Source src{red, green, blue, alpha, rgbRowBytes, alphaRowBytes, composite, {backRed, backGreen, backBlue}};
    // The null pattern selects the Bayer matrix, and the three sizes are not read in that case.
    const Threshold bayer{nullptr, 8, 8, 8};
    DitherByThreshold(src, destination, rows, cols, rowOrigin, colOrigin, dstRowBytes, uniform, *palette, tree, bayer);
}

void DitherToPaletteWithNoise8(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* alpha,
                               uint8_t* destination, int32_t rows, int32_t cols, int32_t rowOrigin, int32_t colOrigin,
                               int32_t rgbRowBytes, int32_t alphaRowBytes, int32_t dstRowBytes, bool uniform,
                               const IndexedPalette* palette, const PaletteSearchTree* tree, bool composite,
                               uint8_t backRed, uint8_t backGreen, uint8_t backBlue)
{
    // Uses the noise table as a 128 x 128 pattern, so its first 16384 bytes must be readable. The
    // call goes through the slot, which has to be filled first, and whatever routine is installed
    // there does the work.
    Routine(kDitherToPaletteWithPattern8Slot)(
        red, green, blue, alpha, destination, rows, cols, rowOrigin, colOrigin, rgbRowBytes, alphaRowBytes, dstRowBytes,
        uniform, palette, tree, composite, backRed, backGreen, backBlue, DitherNoiseState.base, 128, 128, 128);
}

}  // namespace

// Also fills the pattern slot that DitherToPaletteWithNoise8 calls through, so the two entries
// belong together.
void FillConvDitherSlots()
{
    FillSlots(kConv, {
                         {kDitherToWebPalette8Slot, &DitherToWebPalette8},
                         {kDiffuseToPalette8Slot, &DiffuseToPalette8},
                         {kDitherToPaletteWithPattern8Slot, &DitherToPaletteWithPattern8},
                         {kDitherToPaletteOrdered8Slot, &DitherToPaletteOrdered8},
                         {kDitherToPaletteWithNoise8Slot, &DitherToPaletteWithNoise8},
                     });
}

}  // namespace pixelprocs::conv
