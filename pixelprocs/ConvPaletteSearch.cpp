// The conv set's palette search: a grid over the RGB cube whose cells list the
// few entries that can be nearest inside them, refined where cells are
// crowded, and the mapping of whole planes to nearest entries.

#include "pixelprocs/ConvPaletteShared.h"
#include "pixelprocs/ConvShared.h"
#include "pixelprocs/Registry.h"

#include <algorithm>
#include <cstring>

namespace pixelprocs::conv {

namespace {

using Cell = uint8_t[8];
// A cell is either a list of up to eight palette indexes or a marker. The marker in the first word
// cannot be mistaken for a list, whose indexes are distinct and ascending and so never begin with
// four bytes of 255. A second marker word means crowded; any other value is the position of the
// first of eight child cells.
constexpr uint32_t kMarkWord = 0xFFFFFFFFu;

uint32_t Word(const Cell& c, int k)
{
    uint32_t w;
    std::memcpy(&w, c + 4 * k, 4);
    return w;
}

bool IsCrowded(const Cell& c)
{
    return Word(c, 0) == kMarkWord && Word(c, 1) == kMarkWord;
}

bool IsBranch(const Cell& c)
{
    return Word(c, 0) == kMarkWord && Word(c, 1) != kMarkWord;
}

void MakeBranch(Cell& c, uint32_t first)
{
    std::memcpy(c, &kMarkWord, 4);
    std::memcpy(c + 4, &first, 4);
}

// Squared and unweighted. For channels in 0..255 it reaches at most 3 * 255 * 255 = 195075, well
// within 32 bits.
int32_t Distance2(const Rgb& a, const Rgb& b)
{
    const int32_t dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// Lists the entries that can be nearest to some colour in the cube from (r0, g0, b0) to that
// origin plus step, both ends included, so step is the side less one. The transparent entry is
// left out, which ties the cells to the palette and transparent index they were built with.
void FillCellCandidates(const IndexedPalette& pal, Cell& cell, int32_t r0, int32_t g0, int32_t b0, int32_t step)
{
    const int32_t skip = pal.transparentIndex;
    std::memset(cell, 0, 8);
    if (step == 0) {
        cell[0] = uint8_t(FindNearestPaletteEntry({r0, g0, b0}, pal, skip));
        return;
    }
    int32_t cand[8];
    int n = 0;
    auto listed = [&](int32_t i) { return std::find(cand, cand + n, i) != cand + n; };
    for (int32_t dr : {0, step})
        for (int32_t dg : {0, step})
            for (int32_t db : {0, step}) {
                // A corner's nearest entry belongs in the list by definition. Eight corners give
                // at most eight distinct entries, so cand cannot overflow here.
                const int32_t i = FindNearestPaletteEntry({r0 + dr, g0 + dg, b0 + db}, pal, skip);
                if (!listed(i))
                    cand[n++] = i;
            }
    // Entry c rules entry i out of the cell when c wins at every point of it:
    // the points where c wins form a half-space, so it is enough that c wins at
    // all eight corners (ties go to the lower index). Testing only the cell's
    // point nearest to i would drop entries that are nearest elsewhere in the
    // cell and make lookups answer a farther colour.
    const int32_t count = PaletteCount(pal);
    Rgb corner[8];
    for (int k = 0; k < 8; ++k)
        corner[k] = {r0 + ((k >> 2) & 1) * step, g0 + ((k >> 1) & 1) * step, b0 + (k & 1) * step};
    auto winsEverywhere = [&](int32_t c, int32_t i) {
        const Rgb ec = PaletteEntry(pal, c), ei = PaletteEntry(pal, i);
        for (const Rgb& q : corner) {
            const int32_t dc = Distance2(q, ec), di = Distance2(q, ei);
            if (dc > di || (dc == di && c > i))
                return false;
        }
        return true;
    };
    // With a step of 1 the corners are all the colours the cell has, so the list is already
    // complete. For larger cells each turn adds the closest entry that no listed one rules out,
    // until none is left.
    while (step > 1) {
        int32_t chosen = -1, chosenD = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (i == skip)
                continue;
            const Rgb e = PaletteEntry(pal, i);
            // p is the cell's point nearest to the entry, and is the entry itself when that lies
            // inside. The distance only sets the order in which entries are added; it excludes
            // none.
            const Rgb p{std::clamp(e.r, r0, r0 + step), std::clamp(e.g, g0, g0 + step), std::clamp(e.b, b0, b0 + step)};
            const int32_t d = Distance2(e, p);
            bool dominated = false;
            for (int k = 0; k < n && !dominated; ++k)
                dominated = cand[k] == i || winsEverywhere(cand[k], i);
            if (!dominated && (chosen < 0 || d < chosenD)) {
                chosen = i;
                chosenD = d;
            }
        }
        if (chosen < 0)
            break;
        // A ninth entry is needed but the cell holds eight. A partial list would give wrong
        // answers, so the cell is marked crowded instead.
        if (n == 8) {
            std::memset(cell, 0xFF, 8);
            return;
        }
        cand[n++] = chosen;
    }
    // Ascending order puts index 0, if present, in the first byte, so a zero in any later byte can
    // mark the end: candidates 7, 0 and 3 are stored as 0, 3, 7 and five zeros. It also lets
    // lookups settle ties in favour of the lower index.
    for (int k = 1; k < n; ++k)  // at most eight: an insertion sort
        for (int j = k; j > 0 && cand[j - 1] > cand[j]; --j)
            std::swap(cand[j - 1], cand[j]);
    for (int k = 0; k < n; ++k)
        cell[k] = uint8_t(cand[k]);
}

int32_t TopCellsPerSide(int32_t level)
{
    return 256 >> level;
}

// Descends to the leaves under a cell and splits those the current slot selects: 8 takes crowded
// cells only, 7 adds lists of eight entries and 6 lists of seven or more. New children are refined
// at once by the same test. Returns false once the storage has no room for eight more cells.
bool RefineSearchCell(const IndexedPalette& pal, PaletteSearchTree& tree, uint32_t index, int32_t r0, int32_t g0,
                      int32_t b0, int32_t step, int slot)
{
    Cell& cell = tree.cells[index];
    // Halves the side: a step of 31 covers 32 values and gives children of 16, a step of 15. A
    // step of 1 gives single colours, a step of 0, which are not split further.
    const int32_t childStep = ((step + 1) >> 1) - 1;
    auto childOrigin = [&](int k, int shift, int32_t origin) { return origin + ((k >> shift) & 1) * (childStep + 1); };
    if (IsBranch(cell)) {
        const uint32_t first = Word(cell, 1);
        for (int k = 0; k < 8; ++k)
            if (!RefineSearchCell(pal, tree, first + uint32_t(k), childOrigin(k, 2, r0), childOrigin(k, 1, g0),
                                  childOrigin(k, 0, b0), childStep, slot))
                return false;
        return true;
    }
    const bool subdivide = IsCrowded(cell) || (slot < 8 && cell[slot] != 0);
    if (!subdivide || step == 0)
        return true;
    CallCorePoll();
    // The cell is left as it was, so it stays usable: a list still answers directly, and a crowded
    // cell sends the lookup through the whole palette.
    if (tree.used + 8 > tree.capacity)
        return false;
    const uint32_t first = uint32_t(tree.used);
    MakeBranch(cell, first);
    tree.used += 8;
    bool ok = true;
    // All eight children are filled even after a refinement below has failed, because the branch
    // already points at them and lookups will read them.
    for (int k = 0; k < 8; ++k) {
        const int32_t r = childOrigin(k, 2, r0), g = childOrigin(k, 1, g0), b = childOrigin(k, 0, b0);
        FillCellCandidates(pal, tree.cells[first + uint32_t(k)], r, g, b, childStep);
        if (ok)
            ok = RefineSearchCell(pal, tree, first + uint32_t(k), r, g, b, childStep, slot);
    }
    return ok;
}

void BuildPaletteSearchTree(const IndexedPalette* palette, PaletteSearchTree* tree)
{
    if (tree->capacity < 1) {
        // Not supported: the tree is left unusable, so lookups search exhaustively.
        tree->used = 0;
        tree->level = 0;
        return;
    }
    // Starts with 8 cells per side, 512 in all, and doubles the cell width until the grid fits: a
    // capacity of 100 ends at level 6 with 4 * 4 * 4 = 64 cells. Level 8 needs a single cell, so
    // the loop always ends.
    int32_t level = 5, used = 512;
    while (used > tree->capacity) {
        ++level;
        used = TopCellsPerSide(level) * TopCellsPerSide(level) * TopCellsPerSide(level);
    }
    tree->level = level;
    tree->used = used;
    const int32_t n = TopCellsPerSide(level), step = (1 << level) - 1;
    // The inverse of the index computed in FindPaletteIndex, and the two must stay in step. At
    // level 5, cell 83 has grid position 1, 2, 3 and so starts at (32, 64, 96).
    auto origin = [&](int32_t t, int32_t& r, int32_t& g, int32_t& b) {
        r = (t / (n * n)) << level;
        g = ((t / n) % n) << level;
        b = (t % n) << level;
    };
    for (int32_t t = 0; t < used; ++t) {
        if (t % 8 == 0)
            CallCorePoll();
        int32_t r, g, b;
        origin(t, r, g, b);
        FillCellCandidates(*palette, tree->cells[t], r, g, b, step);
    }
    // Storage is limited, so crowded cells, which cost a full palette search, are split across the
    // whole grid before long lists are. Stopping early leaves a valid tree, since every cell in
    // use has been filled.
    for (int slot : {8, 7, 6}) {
        // Only the top cells are walked here, as tree->used grows during refinement and the cells
        // past the grid are reached through their branches.
        for (int32_t t = 0; t < n * n * n; ++t) {
            int32_t r, g, b;
            origin(t, r, g, b);
            if (!RefineSearchCell(*palette, *tree, uint32_t(t), r, g, b, step, slot))
                return;
        }
    }
}

void MapToPalette8(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* alpha,
                   uint8_t* destination, int32_t rows, int32_t cols, int32_t rgbRowBytes, int32_t alphaRowBytes,
                   int32_t dstRowBytes, const IndexedPalette* palette, const PaletteSearchTree* tree, bool composite,
                   uint8_t backRed, uint8_t backGreen, uint8_t backBlue)
{
    if (rows < 1 || cols < 1)
        return;
    const Rgb back{backRed, backGreen, backBlue};
    int32_t transparent = palette->transparentIndex;
    // Without a transparent entry, transparent pixels take the entry nearest to the background
    // colour. It is looked up once, before the rows.
    if (transparent == -1 && alpha)
        transparent = FindPaletteIndex(tree, back, *palette);
    for (int32_t y = 0; y < rows; ++y) {
        if (y % 64 == 0)
            CallCorePoll();
        const int64_t o = int64_t(y) * rgbRowBytes;
        const uint8_t* a = alpha ? alpha + int64_t(y) * alphaRowBytes : nullptr;
        uint8_t* out = destination + int64_t(y) * dstRowBytes;
        for (int32_t x = 0; x < cols; ++x) {
            Rgb c{red[o + x], green[o + x], blue[o + x]};
            // ApplyAlpha may blend c over the background in place, and it runs before the lookup,
            // so the search sees the blended colour.
            out[x] = ApplyAlpha(c, a, x, composite, back) ? uint8_t(FindPaletteIndex(tree, c, *palette))
                                                          : uint8_t(transparent);
        }
    }
}

}  // namespace

void FillConvPaletteSearchSlots()
{
    FillSlots(kConv, {
                         {kBuildPaletteSearchTreeSlot, &BuildPaletteSearchTree},
                         {kMapToPalette8Slot, &MapToPalette8},
                     });
}

// A skip of -1 leaves out nothing. When no entry qualifies, as in an empty palette, the answer is
// 0 rather than a negative index.
int32_t FindNearestPaletteEntry(Rgb c, const IndexedPalette& palette, int32_t skip)
{
    const int32_t count = PaletteCount(palette);
    int32_t best = -1, bestD = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i == skip)
            continue;
        const int32_t d = Distance2(c, PaletteEntry(palette, i));
        if (best < 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best < 0 ? 0 : best;
}

// A tree that is not one this build makes (a level outside 5..8, a top cell
// or a branch past the cells in use) is not followed: the lookup searches the
// palette instead.
int32_t FindPaletteIndex(const PaletteSearchTree* tree, Rgb c, const IndexedPalette& palette)
{
    const int32_t skip = palette.transparentIndex;
    if (!tree || tree->level < 5 || tree->level > 8)
        return FindNearestPaletteEntry(c, palette, skip);
    const int32_t level = tree->level, n = TopCellsPerSide(level);
    // At level 5 the colour (50, 70, 120) has grid position 1, 2, 3 and lands in cell (1 * 8 + 2)
    // * 8 + 3 = 83.
    uint32_t index = uint32_t(((c.r >> level) * n + (c.g >> level)) * n + (c.b >> level));
    if (int64_t(index) >= tree->used)
        return FindNearestPaletteEntry(c, palette, skip);
    int32_t bit = 1 << (level - 1);
    for (;;) {
        const Cell& cell = tree->cells[index];
        if (IsCrowded(cell))
            return FindNearestPaletteEntry(c, palette, skip);
        if (!IsBranch(cell))
            break;
        const uint32_t first = Word(cell, 1);
        // Each branch uses up one bit of the colour, so running out of bits bounds the walk even
        // if the cells form a loop.
        if (bit == 0 || int64_t(first) + 8 > tree->used)
            return FindNearestPaletteEntry(c, palette, skip);
        // Red picks 4, green 2 and blue 1, matching the child order in RefineSearchCell. For (50,
        // 70, 120) at bit 16, red and blue have the bit set, which leads to child 5.
        index = first + ((c.r & bit) ? 4u : 0u) + ((c.g & bit) ? 2u : 0u) + ((c.b & bit) ? 1u : 0u);
        bit >>= 1;
    }
    const Cell& leaf = tree->cells[index];
    int32_t best = leaf[0];
    // With a single candidate there is nothing to compare, so the distances are skipped.
    if (leaf[1] == 0)
        return best;
    int32_t bestD = Distance2(c, PaletteEntry(palette, best));
    for (int k = 1; k < 8 && leaf[k] != 0; ++k) {
        const int32_t d = Distance2(c, PaletteEntry(palette, leaf[k]));
        if (d < bestD) {
            best = leaf[k];
            bestD = d;
        }
    }
    return best;
}

}  // namespace pixelprocs::conv
