#pragma once

// Internal helpers shared by the conv set's indexed-colour families.

#include "pixelprocs/ConvPalette.h"

#include <cstdint>
#include <utility>

namespace pixelprocs::conv {

struct Rgb {
    int32_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

inline Rgb PaletteEntry(const IndexedPalette& p, int32_t i)
{
    return {p.red[i & 255], p.green[i & 255], p.blue[i & 255]};
}

// Entries in use, held to the arrays' 256.
inline int32_t PaletteCount(const IndexedPalette& p)
{
    return p.count < 0 ? 0 : (p.count > 256 ? 256 : p.count);
}

// A colour's channel blended over a background channel by an alpha of 1..254.
inline int32_t BlendOverBackground(int32_t c, int32_t bg, int32_t a)
{
    const int32_t t = a * (c - bg) - (c < bg ? 1 : 0) + 128;
    return bg + ((t + (t >> 8)) >> 8);
}

// The colour of one pixel after the alpha rules: false when the pixel is
// transparent (alpha below 128, or 0 when compositing).
inline bool ApplyAlpha(Rgb& c, const uint8_t* alpha, int32_t x, bool composite, const Rgb& back)
{
    if (!alpha)
        return true;
    const int32_t a = alpha[x];
    if (!composite)
        return a >= 128;
    if (a == 0)
        return false;
    if (a != 255)
        c = {BlendOverBackground(c.r, back.r, a), BlendOverBackground(c.g, back.g, a),
             BlendOverBackground(c.b, back.b, a)};
    return true;
}

// Heap sort of entries 1..n (the given pointer is entry 1), descending by the
// comparison; the order of equal elements is the one this procedure gives.
template <class T, class Greater>
void HeapSortDescending(T* a, int32_t n, Greater greater)
{
    if (n < 2)
        return;
    T* e = a - 1;  // 1-based
    int32_t l = n / 2 + 1, r = n;
    for (;;) {
        int32_t i;
        if (l > 1) {
            i = --l;
        } else {
            std::swap(e[1], e[r]);
            if (--r == 1)
                return;
            i = 1;
        }
        for (int32_t j = 2 * i; j <= r; j *= 2) {
            if (j < r && greater(e[j], e[j + 1]))
                ++j;
            if (!greater(e[i], e[j]))
                break;
            std::swap(e[i], e[j]);
            i = j;
        }
    }
}

inline void SortEntriesByKey(ColorHistogramEntry* entries, int32_t n)
{
    HeapSortDescending(entries, n,
                       [](const ColorHistogramEntry& a, const ColorHistogramEntry& b) { return a.key > b.key; });
}

// Entries first..count-1 sorted by hue, saturation and value, descending;
// entries count..255 black.
void SortPaletteByHue(IndexedPalette& palette, int32_t first);

// The nearest entry other than the skipped one; the lowest index wins ties.
int32_t FindNearestPaletteEntry(Rgb c, const IndexedPalette& palette, int32_t skip);
// Through the search tree when there is one; never the transparent index.
int32_t FindPaletteIndex(const PaletteSearchTree* tree, Rgb c, const IndexedPalette& palette);

}  // namespace pixelprocs::conv
