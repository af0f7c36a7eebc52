/*
 * Supplies the palette tests with inputs that own their memory, and with a slow search to check
 * the fast one against. The Owned structs pair a vector with the plain struct the routines take,
 * whose pointer leads into that vector. CheckTreeAgainstBruteForce ties the parts together: it
 * makes random palettes, builds a tree per capacity, maps colours through it and compares each
 * index with BruteNearest. Its callers run InitBottleneckTables first.
 */
#pragma once

// Histograms, palettes and a brute-force nearest colour for the conv palette tests.

#include "ConvTestUtil.h"
#include "PlaneTestUtil.h"

#include "pixelprocs/ConvPalette.h"

#include <cstdint>
#include <random>
#include <vector>

namespace pixelprocs::test {

// h.entries points into the vector beside it. Moving keeps that pointer good because the buffer
// moves along; a copy would still point at the buffer of its source.
struct OwnedHistogram {
    std::vector<conv::ColorHistogramEntry> entries;
    conv::ColorHistogram h{};

    explicit OwnedHistogram(int32_t capacity) : entries(size_t(capacity), conv::ColorHistogramEntry{-1, 0, 0})
    {
        // The sentinel key is larger than any 24-bit colour key, so it stays in front in the
        // descending order. It counts as an entry, which is why count starts at 1 and capacity
        // must be at least 1.
        entries[0] = {0x7FFFFFFF, 0, 0};
        h = {1, capacity, 0, entries.data()};
    }
    // Adds colours by hand, keeping the order and the sentinel: for tests that
    // need a histogram without going through the accumulation routine.
    void Add(int r, int g, int b, int64_t count)
    {
        // Red is in the top bits: (10, 20, 30) becomes 660510. Adding the same colour twice makes
        // two entries; counts are not merged.
        const int32_t key = (r << 16) | (g << 8) | b;
        size_t pos = 1;
        while (pos < size_t(h.count) && entries[pos].key > key)
            ++pos;
        // Insert plus pop_back keeps the vector at its capacity, dropping the last slot, so there
        // must be a free one. The insert may reallocate, hence the new h.entries below.
        entries.insert(entries.begin() + std::ptrdiff_t(pos), conv::ColorHistogramEntry{key, 0, count});
        entries.pop_back();
        h.count += 1;
        h.entries = entries.data();
    }
};

inline conv::IndexedPalette EmptyPalette()
{
    conv::IndexedPalette p{};
    p.count = 0;
    // -1 matches no index. The zero from value initialization would mark entry 0 as transparent.
    p.transparentIndex = -1;
    return p;
}

inline void SetEntry(conv::IndexedPalette& p, int i, int r, int g, int b)
{
    p.red[i] = uint8_t(r);
    p.green[i] = uint8_t(g);
    p.blue[i] = uint8_t(b);
}

// The nearest entry by squared distance, the lowest index on ties, never the
// transparent one.
inline int BruteNearest(const conv::IndexedPalette& p, int r, int g, int b)
{
    int best = -1;
    long bestD = 0;
    for (int i = 0; i < p.count; ++i) {
        if (i == p.transparentIndex)
            continue;
        const long d = long(p.red[i] - r) * (p.red[i] - r) + long(p.green[i] - g) * (p.green[i] - g) +
                       long(p.blue[i] - b) * (p.blue[i] - b);
        // The strict comparison keeps the earlier entry on a tie: for (100, 100, 100), blues of 90
        // and 110 both give 100, and the lower index wins.
        if (best < 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    // An empty palette, or one whose only entry is transparent, answers 0.
    return best < 0 ? 0 : best;
}

struct OwnedTree {
    std::vector<uint8_t> cells;
    conv::PaletteSearchTree tree{};
    // At least one cell is allocated even for capacity 0, while the tree is still told the
    // capacity asked for. The 0xCD fill makes cells that were never written differ from zeroed
    // ones.
    explicit OwnedTree(int32_t capacity) : cells(size_t(capacity > 0 ? capacity : 1) * 8, 0xCD)
    {
        tree = {capacity, 0, 0, reinterpret_cast<uint8_t(*)[8]>(cells.data())};
    }
};

inline conv::IndexedPalette RandomPalette(int count, uint32_t seed, int transparent = -1, int spread = 256)
{
    conv::IndexedPalette p = EmptyPalette();
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i)
        SetEntry(p, i, int(rng() % spread), int(rng() % spread), int(rng() % spread));
    // The copy of entry 1 at the end forces ties, which must go to index 1. A small spread packs
    // the colours into the dark corner of the cube.
    if (count > 3)
        SetEntry(p, count - 1, p.red[1], p.green[1], p.blue[1]);  // a duplicate entry
    p.count = count;
    p.transparentIndex = transparent;
    return p;
}

// Maps colours (R, G, B triples) through MapToPalette8 with the tree, or none.
inline std::vector<uint8_t> Map(const conv::IndexedPalette& p, const conv::PaletteSearchTree* tree,
                                const std::vector<uint8_t>& rgb)
{
    const int32_t n = int32_t(rgb.size() / 3);
    std::vector<uint8_t> r(n), g(n), b(n), out(n);
    for (int32_t i = 0; i < n; ++i) {
        r[i] = rgb[3 * i];
        g[i] = rgb[3 * i + 1];
        b[i] = rgb[3 * i + 2];
    }
    // All colours form one row of n pixels, without alpha. A null tree is allowed, so the same
    // helper also checks the search without one.
    ConvSlot<conv::MapToPalette8Fn>(conv::kMapToPalette8)(r.data(), g.data(), b.data(), nullptr, out.data(), 1, n, n, 0,
                                                          n, &p, tree, false, 0, 0, 0);
    return out;
}

// Random colours and a lattice through the cube, mapped through trees of the
// given capacities, against the brute-force nearest entry.
inline void CheckTreeAgainstBruteForce(std::vector<int> counts, std::vector<int> transparents, std::vector<int> spreads,
                                       std::vector<int32_t> capacities, int randomColours)
{
    std::vector<uint8_t> colours = RandomBytes(3 * size_t(randomColours), 99);
    // 16 values of v times 6 of w add 96 colours, with red and blue running in opposite directions
    // and both ends of the range included.
    for (int v = 0; v < 256; v += 17)
        for (int w = 0; w < 256; w += 51)
            colours.insert(colours.end(), {uint8_t(v), uint8_t(w), uint8_t(255 - v)});
    int seed = 0;
    for (int count : counts)
        for (int transparent : transparents)
            for (int spread : spreads) {
                // Skips transparent indices outside the palette. A single entry that is itself
                // transparent stays in, and 0 is then the expected answer.
                if (transparent >= count)
                    continue;
                const conv::IndexedPalette p = RandomPalette(count, uint32_t(++seed), transparent, spread);
                for (int32_t capacity : capacities) {
                    OwnedTree t(capacity);
                    ConvSlot<conv::BuildPaletteSearchTreeFn>(conv::kBuildPaletteSearchTree)(&p, &t.tree);
                    // The build has to stay within the cells it was given, even when they are too
                    // few.
                    ASSERT_LE(t.tree.used, capacity);
                    const auto got = Map(p, &t.tree, colours);
                    for (size_t i = 0; i < got.size(); ++i)
                        ASSERT_EQ(got[i], BruteNearest(p, colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]))
                            << "palette " << count << " transparent " << transparent << " spread " << spread
                            << " capacity " << capacity << " colour " << int(colours[3 * i]) << ","
                            << int(colours[3 * i + 1]) << "," << int(colours[3 * i + 2]);
                }
                // The search without a tree must agree as well, so it is checked once per palette.
                const auto plain = Map(p, nullptr, colours);
                for (size_t i = 0; i < plain.size(); ++i)
                    ASSERT_EQ(plain[i], BruteNearest(p, colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]));
            }
}

}  // namespace pixelprocs::test
