// The conv set's adaptive palette: the RGB cube split into populated boxes,
// their mean colours refined by k-means against the histogram.

#include "pixelprocs/ConvPaletteShared.h"
#include "pixelprocs/ConvShared.h"
#include "pixelprocs/Registry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace pixelprocs::conv {

namespace {

// Every block obtained through this pointer is released with std::free in FreeColorBoxTree and
// BuildPalette, so a replacement allocator has to hand out memory that std::free accepts.
std::atomic<PaletteWorkAllocator> gAllocator{nullptr};

void* AllocateWork(size_t bytes)
{
    // The pointer is loaded once, so the null test and the call see the same function even if
    // SetPaletteWorkAllocator stores another one in between.
    PaletteWorkAllocator a = gAllocator.load();
    return a ? a(bytes) : std::malloc(bytes);
}

// A refinement that has not settled after this many passes stops where it is;
// hostile histograms must not keep it cycling.
constexpr int kMaxRefinePasses = 1000;

struct Triple {
    float r, g, b;
};

// A node of the split tree. Bounds are inclusive on both ends, count is the number of pixels
// inside, and a box owns its children. Clearing active only bars further splitting: the box still
// yields a palette colour as long as it is a leaf with pixels.
struct ColorBox {
    int32_t rmin, rmax, gmin, gmax, bmin, bmax;
    int64_t count;
    ColorBox* children[8];
    float emptyMark;
    uint8_t active;
};

struct Sample {
    float r, g, b;
    int64_t count;
};

// The histogram's colours with a positive count, re-centred in their buckets.
class Samples {
public:
    // half_ is half a bucket's width: a shift of 3 gives buckets 8 wide and adds 4 to each
    // channel, while a shift of 0 adds nothing.
    explicit Samples(const ColorHistogram& h) : h_(h), half_((1 << std::clamp(h.shift, 0, 8)) >> 1) {}

    template <class Fn>
    void ForEach(Fn fn) const
    {
        // The entry count is held to the capacity, and a negative value in either field leaves
        // nothing to visit.
        const int32_t n = std::clamp(h_.count, 0, std::max(h_.capacity, 0));
        for (int32_t i = 0; i < n; ++i) {
            const ColorHistogramEntry& e = h_.entries[i];
            if (e.count <= 0)
                continue;
            fn(((e.key >> 16) & 255) + half_, ((e.key >> 8) & 255) + half_, (e.key & 255) + half_, e.count);
        }
    }

private:
    const ColorHistogram& h_;
    int32_t half_;
};

bool Inside(const ColorBox& b, int32_t r, int32_t g, int32_t bl)
{
    return r >= b.rmin && r <= b.rmax && g >= b.gmin && g <= b.gmax && bl >= b.bmin && bl <= b.bmax;
}

void CountBoxPixels(ColorBox& box, const Samples& samples)
{
    box.count = 0;
    samples.ForEach([&](int32_t r, int32_t g, int32_t b, int64_t c) {
        if (Inside(box, r, g, b))
            box.count += c;
    });
    box.emptyMark = box.count == 0 ? -1.0f : 0.0f;
}

// Weighted by pixel count and summed in double. A box without pixels gives black rather than a
// division by zero.
Triple BoxMeanColor(const ColorBox& box, const Samples& samples)
{
    double r = 0, g = 0, b = 0, n = 0;
    samples.ForEach([&](int32_t cr, int32_t cg, int32_t cb, int64_t c) {
        if (!Inside(box, cr, cg, cb))
            return;
        r += double(c) * cr;
        g += double(c) * cg;
        b += double(c) * cb;
        n += double(c);
    });
    if (n == 0)
        return {0, 0, 0};
    return {float(r / n), float(g / n), float(b / n)};
}

bool IsLeaf(const ColorBox& b)
{
    for (ColorBox* c : b.children)
        if (c)
            return false;
    return true;
}

// The leaf with the largest count, depth first; only a strictly larger count
// replaces the best, so the first of equal counts wins. The search among
// active leaves takes its first leaf whatever its count; the search among all
// leaves starts from a best count of 0, so only leaves with pixels qualify.
void FindLargestBox(ColorBox* box, bool activeOnly, ColorBox*& best, int64_t& bestCount)
{
    if (IsLeaf(*box)) {
        if (activeOnly && !box->active)
            return;
        if ((activeOnly && !best) || box->count > bestCount) {
            best = box;
            bestCount = box->count;
        }
        return;
    }
    for (ColorBox* c : box->children)
        if (c)
            FindLargestBox(c, activeOnly, best, bestCount);
}

// Frees everything below the box but not the box itself, because the root lives on the stack of
// GeneratePaletteBoxes. Clearing the pointers turns the box back into a leaf, which SplitColorBox
// relies on when it abandons a split halfway.
void FreeColorBoxTree(ColorBox* box)
{
    for (ColorBox*& c : box->children) {
        if (!c)
            continue;
        FreeColorBoxTree(c);
        std::free(c);
        c = nullptr;
    }
}

ColorBox* NewBox(const ColorBox& bounds)
{
    void* mem = AllocateWork(sizeof(ColorBox));
    if (!mem)
        return nullptr;
    ColorBox* b = static_cast<ColorBox*>(mem);
    *b = bounds;
    // The copied bounds may carry child pointers; a new box must start as a leaf, or two parents
    // would own the same children.
    std::fill(std::begin(b->children), std::end(b->children), nullptr);
    b->active = 1;
    return b;
}

// Keeps one half of an inclusive range. The halves neither overlap nor leave a gap: 0..255 has its
// middle at 127 and becomes 0..127 or 128..255, so a pixel is counted in just one child.
void Narrow(int32_t& lo, int32_t& hi, bool upper)
{
    const int32_t mid = (lo + hi) / 2;
    if (upper)
        lo = mid + 1;
    else
        hi = mid;
}

// Splits a box eight ways while there is room for eight more boxes, else in
// two along its longest channel. A box whose children cannot be allocated, or
// which yields no populated child, stops being split.
void SplitColorBox(ColorBox& box, const Samples& samples, int32_t& boxes, int32_t n)
{
    ColorBox child[8];
    int parts = 8;
    // An eight-way split replaces one leaf by at most eight, a gain of seven, so the total stays
    // below n. With n = 16 and 8 boxes, up to 15 can result; from 9 boxes on, splits are two-way
    // and add at most one.
    if (boxes <= n - 8) {
        for (int c = 0; c < 8; ++c) {
            child[c] = box;
            // Bit 0 of the child number picks the upper half of red, bit 1 that of green and bit 2
            // that of blue.
            Narrow(child[c].rmin, child[c].rmax, c & 1);
            Narrow(child[c].gmin, child[c].gmax, c & 2);
            Narrow(child[c].bmin, child[c].bmax, c & 4);
        }
    } else {
        parts = 2;
        const int32_t re = box.rmax - box.rmin, ge = box.gmax - box.gmin, be = box.bmax - box.bmin;
        for (int c = 0; c < 2; ++c) {
            child[c] = box;
            // Ties go to the later channel: equal red and green extents above blue split green,
            // and three equal extents split blue.
            if (re > ge && re > be)
                Narrow(child[c].rmin, child[c].rmax, c == 1);
            else if (ge >= re && ge > be)
                Narrow(child[c].gmin, child[c].gmax, c == 1);
            else
                Narrow(child[c].bmin, child[c].bmax, c == 1);
        }
    }
    int kept = 0;
    for (int c = 0; c < parts; ++c) {
        CountBoxPixels(child[c], samples);
        if (child[c].count == 0)
            continue;
        box.children[c] = NewBox(child[c]);
        if (!box.children[c]) {
            // Children already made are dropped so that the box is a leaf again with its own count
            // intact. It then still contributes one colour, and boxes stays correct because it has
            // not been changed yet.
            FreeColorBoxTree(&box);
            box.active = 0;
            return;
        }
        ++kept;
    }
    if (kept == 0) {
        // Without this the box would keep the largest count and GeneratePaletteBoxes would choose
        // it forever, since neither its bounds nor the number of boxes changed.
        box.active = 0;
        return;
    }
    // The split box stops being a leaf, hence the minus one. With a single populated child the
    // total stands still, but the child is smaller than its parent, so repeated splitting still
    // comes to an end.
    boxes += kept - 1;
}

// Works in two stages: the most populated active leaf is split until n boxes exist or nothing
// splittable is left, then the leaves are written out as mean colours, most populated first.
// Returns how many were written, which is 0 for a histogram without pixels. The caller provides
// room for n colours.
int32_t GeneratePaletteBoxes(const Samples& samples, Triple* out, int32_t n)
{
    ColorBox root{0, 255, 0, 255, 0, 255, 0, {}, 0.0f, 1};
    samples.ForEach([&](int32_t, int32_t, int32_t, int64_t c) { root.count += c; });
    int32_t boxes = 1;
    while (boxes < n) {
        ColorBox* best = nullptr;
        int64_t bestCount = 0;
        FindLargestBox(&root, true, best, bestCount);
        if (!best || best->count == 0)
            break;
        // Each channel must span at least three values. A narrower box is closed to splitting but
        // stays in the tree as a source of one colour.
        if (best->rmax - best->rmin > 1 && best->gmax - best->gmin > 1 && best->bmax - best->bmin > 1)
            SplitColorBox(*best, samples, boxes, n);
        else
            best->active = 0;
    }
    int32_t made = 0;
    for (; made < boxes; ++made) {
        ColorBox* leaf = nullptr;
        int64_t leafCount = 0;
        FindLargestBox(&root, false, leaf, leafCount);
        if (!leaf || leaf->count <= 0)
            break;
        out[made] = BoxMeanColor(*leaf, samples);
        // Zeroing the count marks the leaf as used, so the next search finds the next largest one.
        leaf->count = 0;
    }
    FreeColorBoxTree(&root);
    return made;
}

// Returns a squared distance. The perceptual form weights red, green and blue by 3, 6 and 2, so
// its values cannot be compared with plain ones.
float Distance(const Triple& p, float r, float g, float b, bool perceptual)
{
    const float dr = r - p.r, dg = g - p.g, db = b - p.b;
    if (perceptual)
        return 3 * dr * dr + 6 * dg * dg + 2 * db * db;
    return dr * dr + dg * dg + db * db;
}

struct Cluster {
    int64_t count = 0;
    double errorSum = 0, squaredErrorSum = 0;
    double r = 0, g = 0, b = 0;
    Triple first{}, second{};
    int64_t firstCount = 0, secondCount = 0;
    double spread = 0;
    bool reseeded = false;
};

// Each pass assigns every histogram colour to its nearest entry, then moves entries f..n-1 to the
// mean of what they received. Entries below f attract colours too but are never changed. An entry
// that received nothing is reseeded from the cluster whose distances vary most.
void RefinePalette(const Samples& samples, Triple* palette, int32_t n, int32_t f, bool perceptual)
{
    const int32_t d = n - f;
    if (d < 1)
        return;
    std::vector<Cluster> clusters(static_cast<size_t>(n));
    for (int pass = 0; pass < kMaxRefinePasses; ++pass) {
        CallCorePoll();
        std::fill(clusters.begin(), clusters.end(), Cluster{});
        samples.ForEach([&](int32_t r, int32_t g, int32_t b, int64_t c) {
            float best = 1e8f;
            int32_t k = 0;
            for (int32_t i = 0; i < n; ++i) {
                const float dist = Distance(palette[i], float(r), float(g), float(b), perceptual);
                if (dist < best) {
                    best = dist;
                    k = i;
                }
            }
            Cluster& cl = clusters[k];
            cl.count += c;
            cl.squaredErrorSum += double(c) * best;
            cl.errorSum += double(c) * std::sqrt(double(best));
            cl.r += double(c) * r;
            cl.g += double(c) * g;
            cl.b += double(c) * b;
            const Triple x{float(r), float(g), float(b)};
            // Tracks the two most frequent colours as they arrive. Counts of 5, 9 and 7 leave 9 as
            // first and 7 as second: the 9 pushes the 5 down, then the 7 replaces it.
            if (c > cl.firstCount) {
                cl.second = cl.first;
                cl.secondCount = cl.firstCount;
                cl.first = x;
                cl.firstCount = c;
            } else if (c > cl.secondCount) {
                cl.second = x;
                cl.secondCount = c;
            }
        });
        double moved = 0;
        int reseeds = 0;
        bool spreads = false;
        for (int32_t k = f; k < n; ++k) {
            Cluster& ck = clusters[k];
            if (ck.count == 0) {
                if (!spreads) {
                    for (Cluster& c : clusters) {
                        const double N = double(c.count);
                        // The sample variance of the pixels' distances to their entry, from
                        // running sums. Two pixels at distances 0 and 2 give (4 - 2 * 2 / 2) / 1 =
                        // 2. Fewer than two pixels count as 0, which also avoids dividing by zero.
                        c.spread = c.count < 2 ? 0.0 : (c.squaredErrorSum - c.errorSum * c.errorSum / N) / (N - 1);
                    }
                    spreads = true;
                }
                int32_t j = -1;
                for (int32_t i = 0; i < n; ++i)
                    if (clusters[i].spread > 0 && (j < 0 || clusters[i].spread > clusters[j].spread))
                        j = i;
                // No cluster has any spread to share, so the entry keeps its colour and does not
                // hold up the end of the refinement.
                if (j < 0)
                    continue;
                Cluster& cj = clusters[j];
                // A cluster of one colour has no second; its first stands in.
                const Triple second = cj.secondCount > 0 ? cj.second : cj.first;
                // A fixed entry may not move, so only the empty entry is placed, on whichever of
                // the two colours lies farther from the fixed one. A movable donor gives up its
                // own place as well, and the pair take one colour each.
                if (j < f) {
                    const float d1 = Distance(palette[j], cj.first.r, cj.first.g, cj.first.b, perceptual);
                    const float d2 = Distance(palette[j], second.r, second.g, second.b, perceptual);
                    palette[k] = d2 > d1 ? second : cj.first;
                } else {
                    palette[j] = cj.first;
                    palette[k] = second;
                }
                // A donor serves once per pass; a second empty entry has to look for another
                // cluster instead of landing on the same colours.
                cj.spread = 0;
                cj.reseeded = true;
                ++reseeds;
            } else if (!ck.reseeded) {
                const double inv = 1.0 / double(ck.count);
                const Triple next{float(ck.r * inv), float(ck.g * inv), float(ck.b * inv)};
                moved += std::sqrt(double(Distance(palette[k], next.r, next.g, next.b, false)));
                palette[k] = next;
            }
        }
        // Reseeded entries add nothing to moved, so a pass with reseeds never counts as settled.
        // Otherwise the average shift per movable entry decides: four entries moving 0.2 in total
        // average 0.05 and stop.
        if (reseeds == 0 && moved / d <= 0.0625)
            return;
    }
}

void CopyFixedColours(const IndexedPalette& fixed, int32_t f, IndexedPalette& out)
{
    for (int32_t i = 0; i < f; ++i) {
        out.red[i] = fixed.red[i];
        out.green[i] = fixed.green[i];
        out.blue[i] = fixed.blue[i];
    }
    out.count = f;
    out.transparentIndex = -1;
    SortPaletteByHue(out, f);
}

// Lays the fixed colours at the front of a work array, lets GeneratePaletteBoxes append up to n -
// f colours, refines those with RefinePalette and writes the rounded result. If the work array
// cannot be had, the output holds the fixed colours alone.
void BuildPalette(const ColorHistogram* histogram, const IndexedPalette* fixed, IndexedPalette* output, int32_t wanted,
                  bool perceptual)
{
    const int32_t f = PaletteCount(*fixed);
    // The palette arrays hold 256 entries: a larger wish is held to them.
    const int32_t n = std::clamp(std::max(wanted, f), 0, 256);
    const IndexedPalette fixedCopy = *fixed;
    // At least one element is requested, because malloc may answer a zero-byte request with null,
    // which would look like a failure here.
    Triple* work = static_cast<Triple*>(AllocateWork(sizeof(Triple) * size_t(std::max(n, 1))));
    if (!work) {
        CopyFixedColours(fixedCopy, f, *output);
        return;
    }
    for (int32_t i = 0; i < f; ++i)
        work[i] = {float(fixedCopy.red[i]), float(fixedCopy.green[i]), float(fixedCopy.blue[i])};
    int32_t count = f;
    const Samples samples(*histogram);
    if (n > f) {
        const int32_t k = GeneratePaletteBoxes(samples, work + f, n - f);
        count = f + k;
        RefinePalette(samples, work, count, f, perceptual);
    }
    for (int32_t i = 0; i < count; ++i) {
        // Adding a half before truncating rounds to nearest: 127.5 becomes 128.
        output->red[i] = uint8_t(std::clamp(int32_t(work[i].r + 0.5f), 0, 255));
        output->green[i] = uint8_t(std::clamp(int32_t(work[i].g + 0.5f), 0, 255));
        output->blue[i] = uint8_t(std::clamp(int32_t(work[i].b + 0.5f), 0, 255));
    }
    output->count = count;
    output->transparentIndex = -1;
    // The count has to be set before this call, which sorts up to it. Starting at f keeps the
    // fixed colours at their original indexes.
    SortPaletteByHue(*output, f);
    std::free(work);
}

}  // namespace

void FillConvPaletteGenSlots()
{
    FillSlots(kConv, {{kBuildPaletteSlot, &BuildPalette}});
}

// Passing null brings back malloc.
void SetPaletteWorkAllocator(PaletteWorkAllocator allocator)
{
    gAllocator.store(allocator);
}

}  // namespace pixelprocs::conv
