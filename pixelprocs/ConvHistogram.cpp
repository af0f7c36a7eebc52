// The conv set's colour histogram and palette selection: a sorted histogram
// that coarsens itself when full, the most frequent colours, the colours that
// matter most, and exact palettes of images with few colours.

#include "pixelprocs/ConvPaletteShared.h"
#include "pixelprocs/ConvShared.h"
#include "pixelprocs/Registry.h"

#include <algorithm>
#include <vector>

namespace pixelprocs::conv {

namespace {

// Counts pixel colours in an array kept in descending key order, then derives palettes from the
// counts. When the array is full, the low channel bits are dropped and entries that become equal
// are merged; the histogram's shift records how many bits are gone, and keys must be built and
// read with that same shift. Selection copies the 16 largest entries and the shift into a list,
// which the next step ranks and appends to a palette. The exact palette is built straight from a
// histogram that was never reduced.
constexpr int32_t kPriorityBits = 0x7F000000;
// After eight reductions every channel is dropped entirely; no more can help.
constexpr int32_t kMaxShift = 8;

// Shifts beyond 8 drop every bit, as 8 does.
int32_t ClampShift(int32_t shift)
{
    return std::clamp(shift, 0, kMaxShift);
}

int32_t ChannelMask(int32_t shift)
{
    // A shift of 3 gives 0xF8 and a shift of 8 gives 0, which turns every colour into key 0.
    return (255 << ClampShift(shift)) & 255;
}

int32_t KeyOf(const Rgb& c, int32_t shift)
{
    const int32_t m = ChannelMask(shift);
    return ((c.r & m) << 16) | ((c.g & m) << 8) | (c.b & m);
}

Rgb Recentred(int32_t key, int32_t shift)
{
    // A key holds the lower edge of its colour cell, so half a cell is added: at shift 3, 248
    // becomes 252. At shift 0 the half is 0 and the colour is exact. Masking with 255 also removes
    // the priority bits that AddImportantColors puts above red.
    const int32_t half = (1 << ClampShift(shift)) >> 1;
    return {((key >> 16) & 255) + half, ((key >> 8) & 255) + half, (key & 255) + half};
}

// The last entry whose key is at least the searched key.
int32_t SearchKey(const ColorHistogram& h, int32_t key)
{
    // Halving steps from capacity / 2 reach the last slot only if the capacity is a power of two.
    // Slots past the count must hold keys below any colour, such as the -1 written by the
    // reduction. Entry 0 is never tested and is the answer when nothing else qualifies.
    int32_t pos = 0;
    for (int32_t step = h.capacity >> 1; step > 0; step >>= 1)
        if (h.entries[pos + step].key >= key)
            pos += step;
    return pos;
}

void ReduceColorHistogram(ColorHistogram& h)
{
    h.shift += 1;
    const int32_t m = ChannelMask(h.shift), mm = m | (m << 8) | (m << 16);
    ColorHistogramEntry* e = h.entries;
    for (int32_t i = 0; i < h.count; ++i) {
        if (e[i].count <= 0)
            continue;
        // The first entry of a cell takes the counts of the later ones. At shift 1, keys 0x050505
        // with count 3 and 0x040404 with count 2 end as 0x040404 with count 5.
        const int32_t k = e[i].key & mm;
        for (int32_t j = i + 1; j < h.count; ++j) {
            if ((e[j].key & mm) == k) {
                e[i].count += e[j].count;
                e[j].count = 0;
            }
            // Keys descend, so once one lies below the cell's lower edge no later entry can belong
            // to it.
            if (e[j].key < k)
                break;
        }
    }
    // Entry 0 stays whatever its count, and its key is not masked, because new colours are
    // inserted after it and searches fall back on it.
    int32_t kept = 1;
    for (int32_t i = 1; i < h.count; ++i) {
        if (e[i].count <= 0)
            continue;
        e[kept] = e[i];
        e[kept].key &= mm;
        ++kept;
    }
    for (int32_t i = kept; i < h.count; ++i)
        e[i] = {-1, 0, 0};
    SortEntriesByKey(e, kept);
    // An entry with key 0 closes the list when there is room; its count of 0 keeps it out of the
    // palettes until black is counted.
    if (e[kept - 1].key != 0 && kept < h.capacity)
        e[kept++] = {0, 0, 0};
    h.count = kept;
}

// Adds weight to the colour's entry, inserting it (and coarsening the
// histogram when it is full); a colour the filter does not hold is skipped.
void CountColor(ColorHistogram& h, const ColorHistogram* filter, const Rgb& c, int32_t weight)
{
    for (;;) {
        if (filter) {
            // The filter is searched with its own shift, which may be coarser or finer than the
            // histogram's.
            const int32_t fk = KeyOf(c, filter->shift);
            if (filter->entries[SearchKey(*filter, fk)].key != fk)
                return;
        }
        const int32_t key = KeyOf(c, h.shift);
        const int32_t pos = SearchKey(h, key);
        ColorHistogramEntry* e = h.entries;
        if (e[pos].key == key) {
            e[pos].count += weight;
            return;
        }
        // One slot is left unused, so the count stays below the capacity. Entries move up from the
        // end so that none is overwritten before it is copied.
        if (h.count + 1 < h.capacity) {
            h.count += 1;
            for (int32_t i = h.count - 1; i > pos + 1; --i)
                e[i] = e[i - 1];
            e[pos + 1] = {key, 0, weight};
            return;
        }
        if (h.shift >= kMaxShift)
            return;
        // The key depends on the shift, so the loop starts over with a new key and position. A
        // reduction that merges nothing leads to another one, until the shift reaches 8 and the
        // colour is dropped.
        ReduceColorHistogram(h);
    }
}

void AccumulateColorHistogram8(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* alpha,
                               const uint8_t* mask, int32_t rows, int32_t cols, int32_t rgbRowBytes,
                               int32_t alphaRowBytes, int32_t maskRowBytes, int32_t weight,
                               const ColorHistogram* filter, ColorHistogram* histogram, bool composite, uint8_t backRed,
                               uint8_t backGreen, uint8_t backBlue, bool skipTransparent)
{
    // Counts are added to what the histogram already holds, so several calls can build up one
    // histogram.
    if (rows < 1 || cols < 1 || histogram->capacity < 2)
        return;
    const Rgb back{backRed, backGreen, backBlue};
    for (int32_t y = 0; y < rows; ++y) {
        if (y % 64 == 0)
            CallCorePoll();
        const int64_t o = int64_t(y) * rgbRowBytes;
        const uint8_t* a = alpha ? alpha + int64_t(y) * alphaRowBytes : nullptr;
        const uint8_t* m = mask ? mask + int64_t(y) * maskRowBytes : nullptr;
        for (int32_t x = 0; x < cols; ++x) {
            // The mask is a yes or no decision at 128; it does not scale the weight.
            if (m && m[x] < 128)
                continue;
            Rgb c{red[o + x], green[o + x], blue[o + x]};
            // A false result marks a pixel with no colour of its own: it is either left out or
            // counted as the background colour.
            if (!ApplyAlpha(c, a, x, composite, back)) {
                if (skipTransparent)
                    continue;
                c = back;
            }
            CountColor(*histogram, filter, c, weight);
        }
    }
}

int32_t SelectTopColors(const ColorHistogram* histogram, ColorHistogram* list)
{
    ColorHistogramEntry* top = list->entries;
    std::fill(top, top + 16, ColorHistogramEntry{0, 0, 0});
    int64_t least = 0;
    int32_t inserted = 0;
    for (int32_t i = 0; i < histogram->count; ++i) {
        const ColorHistogramEntry& e = histogram->entries[i];
        // While fewer than 16 colours are held, the last place has count 0, so any positive count
        // gets in. Later a colour must beat the smallest one held, and a tie keeps the earlier
        // colour.
        if (e.count <= least)
            continue;
        top[15] = e;
        HeapSortDescending(
            top, 16, [](const ColorHistogramEntry& a, const ColorHistogramEntry& b) { return a.count > b.count; });
        least = top[15].count;
        ++inserted;
    }
    const int32_t n = std::min(inserted, 16);
    list->count = n;
    list->shift = histogram->shift;
    // The 16 places are in count order up to here, so the first n are the real ones; the list is
    // then put in the key order of a histogram.
    SortEntriesByKey(top, n);
    return n;
}

bool WebSafe(const Rgb& c)
{
    return c.r % 51 == 0 && c.g % 51 == 0 && c.b % 51 == 0;
}

void AddImportantColors(const ColorHistogram* histogram, ColorHistogram* list, IndexedPalette* palette,
                        int32_t maxAdded, int32_t maxCount)
{
    // The palette arrays hold 256 entries whatever the caller asks for.
    maxCount = std::min(maxCount, 256);
    const int32_t start = std::max(palette->count, 0);
    if (start >= maxCount)
        return;
    int64_t total = 0;
    for (int32_t i = 0; i < histogram->count; ++i)
        total += histogram->entries[i].count;
    const int32_t n = std::clamp(list->count, 0, 16);
    ColorHistogramEntry* e = list->entries;
    // The rank goes into bits above the 24-bit colour, so one sort by key puts important colours
    // first. With a total of 1000, a count over 200 ranks highest, a web-safe colour over 10 comes
    // next, and other colours need over 20. The list keeps these bits on return.
    for (int32_t i = 0; i < n; ++i) {
        if (e[i].count > total / 5)
            e[i].key |= 0x70000000;
        else if (e[i].count > total / 100 && WebSafe(Recentred(e[i].key, list->shift)))
            e[i].key |= 0x50000000;
        else if (e[i].count > total / 50)
            e[i].key |= 0x30000000;
    }
    SortEntriesByKey(e, n);
    int32_t count = start, added = 0;
    for (int32_t i = 0; i < n && count < maxCount && added < maxAdded; ++i) {
        if (!(e[i].key & kPriorityBits))
            continue;
        const Rgb c = Recentred(e[i].key, list->shift);
        bool known = false;
        // Comparing with the palette's earlier entries is enough, because the keys in the list
        // differ from one another.
        for (int32_t j = 0; j < start && !known; ++j)
            known = PaletteEntry(*palette, j) == c;
        if (known)
            continue;
        palette->red[count] = uint8_t(c.r);
        palette->green[count] = uint8_t(c.g);
        palette->blue[count] = uint8_t(c.b);
        ++count;
        ++added;
    }
    palette->count = count;
}

void BuildExactPalette(const ColorHistogram* histogram, const IndexedPalette* fixed, IndexedPalette* destination)
{
    // A count of -1 is what the caller sees on failure, so it is set before the first test. The
    // fixed palette has to be a separate object, since its count is read after this.
    destination->count = -1;
    destination->transparentIndex = -1;
    // A shift above 0 means colours have been merged and are no longer exact. The limit of 258
    // leaves room for 256 colours, entry 0 and the closing key 0.
    if (histogram->shift != 0 || histogram->count > 258)
        return;
    const int32_t f = PaletteCount(*fixed);
    IndexedPalette out = *fixed;
    int32_t n = f;
    for (int32_t i = 0; i < histogram->count; ++i) {
        const ColorHistogramEntry& e = histogram->entries[i];
        if (e.count <= 0)
            continue;
        const Rgb c{(e.key >> 16) & 255, (e.key >> 8) & 255, e.key & 255};
        bool known = false;
        for (int32_t j = 0; j < f && !known; ++j)
            known = PaletteEntry(out, j) == c;
        if (known)
            continue;
        // The colours do not fit, and the destination still holds the -1 because the work is done
        // on a copy.
        if (n == 256)
            return;
        out.red[n] = uint8_t(c.r);
        out.green[n] = uint8_t(c.g);
        out.blue[n] = uint8_t(c.b);
        ++n;
    }
    out.count = n;
    out.transparentIndex = -1;
    SortPaletteByHue(out, f);
    *destination = out;
}

// 16-bit hue, saturation and value, single precision as the sort keys expect.
void RGB16ToHSV16(uint32_t r, uint32_t g, uint32_t b, uint32_t& h, uint32_t& s, uint32_t& v)
{
    v = std::max({r, g, b});
    const uint32_t delta = v - std::min({r, g, b});
    h = s = 0;
    if (v == 0)
        return;
    s = uint32_t(float(delta) / float(v) * 65535.0f);
    // Grays leave here with hue 0, which also avoids a division by a delta of 0.
    if (s == 0)
        return;
    const float rc = float(v - r) / float(delta), gc = float(v - g) / float(delta), bc = float(v - b) / float(delta);
    // The hue is counted in sixths of the circle from red, so yellow is 1, green 2 and blue 4; the
    // magenta side of red comes out negative and is moved up by 6.
    float hue = r == v ? bc - gc : g == v ? 2.0f + rc - bc : 4.0f + gc - rc;
    if (hue < 0.0f)
        hue += 6.0f;
    h = uint32_t(hue / 6.0f * 65535.0f);
}

}  // namespace

void FillConvHistogramSlots()
{
    FillSlots(kConv, {
                         {kAccumulateColorHistogram8Slot, &AccumulateColorHistogram8},
                         {kBuildExactPaletteSlot, &BuildExactPalette},
                         {kSelectTopColorsSlot, &SelectTopColors},
                         {kAddImportantColorsSlot, &AddImportantColors},
                     });
}

void SortPaletteByHue(IndexedPalette& palette, int32_t first)
{
    const int32_t count = PaletteCount(palette);
    first = std::clamp(first, 0, 256);
    if (count > first + 1) {
        std::vector<uint32_t> keys;
        for (int32_t i = first; i < count; ++i) {
            uint32_t h, s, v;
            RGB16ToHSV16(257u * palette.red[i], 257u * palette.green[i], 257u * palette.blue[i], h, s, v);
            // Hue, saturation and value take one byte each from the top, and the low byte holds
            // the old index. That makes keys unique and tells where the colour came from. In
            // descending order blue (hue byte 170) precedes green (85) and red (0).
            keys.push_back(((h >> 8) << 24) | ((s >> 8) << 16) | ((v >> 8) << 8) | uint32_t(i));
        }
        std::sort(keys.begin(), keys.end(), [](uint32_t a, uint32_t b) { return a > b; });
        // Colours are read from a copy, since a target slot may still be the source of a later
        // one. Entries before first keep their places.
        const IndexedPalette old = palette;
        for (int32_t k = 0; k < int32_t(keys.size()); ++k) {
            const int32_t from = int32_t(keys[k] & 255), to = first + k;
            palette.red[to] = old.red[from];
            palette.green[to] = old.green[from];
            palette.blue[to] = old.blue[from];
        }
    }
    for (int32_t i = count; i < 256; ++i)
        palette.red[i] = palette.green[i] = palette.blue[i] = 0;
}

}  // namespace pixelprocs::conv
