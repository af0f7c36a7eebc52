/*
 * Runs the region-growing and seed-filling routines on small planes and compares the results with
 * hand-computed values or with slow reference versions written here. Routine turns a slot constant
 * into a callable, which then works in place on the buffers it receives. The randomised tests hand
 * the same input to the routine and to a reference, so a reference must copy its plane or leave it
 * unmodified. The generators have fixed seeds, which makes a failing trial repeatable from the
 * printed trial number. Row and sample steps are given in bytes, so 16-bit and float calls pass
 * multiples of 2 or 4.
 */
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/Sele.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::sele;

namespace {

TEST(SeleGrow, PropagateDecayExamples)
{
    // Each case holds both inputs and both expected outputs. A value spreads to the next sample,
    // less one, only where that beats what is there, and the companion travels with it: 200 gives
    // 199 and carries the 7 along, while 5 offers just 4 to a neighbour holding 9, so neither
    // array changes.
    const struct {
        std::vector<uint8_t> values, companion, expectedValues, expectedCompanion;
    } cases[] = {
        {{200, 0, 0, 0}, {7, 1, 2, 3}, {200, 199, 198, 197}, {7, 7, 7, 7}},
        {{5, 9}, {1, 2}, {5, 9}, {1, 2}},
        {{1, 0, 0, 0}, {4, 5, 6, 7}, {1, 1, 1, 1}, {4, 4, 4, 4}},  // 1 never decays
        {{0, 0, 3}, {4, 5, 6}, {0, 0, 3}, {4, 5, 6}},              // 0 never spreads
    };
    for (const auto& c : cases) {
        // Copies are needed because the routine writes both arrays in place and the table is
        // const.
        auto v = c.values, k = c.companion;
        Routine(kPropagateDecay8Slot)(v.data(), k.data(), 1, int32_t(v.size()), 0, 1);
        EXPECT_EQ(v, c.expectedValues);
        EXPECT_EQ(k, c.expectedCompanion);
    }
    // Down a column, and a length of 1 does nothing.
    std::vector<uint16_t> v16 = {30000, 0, 0}, k16 = {9, 8, 7};
    // The last argument is the byte step between samples, 2 for 16-bit data. The decay here is 128
    // per step: 30000, 29872, 29744.
    Routine(kPropagateDecay16Slot)(v16.data(), k16.data(), 1, 3, 0, 2);
    EXPECT_EQ(v16, (std::vector<uint16_t>{30000, 29872, 29744}));
    std::vector<uint8_t> one = {200}, oneK = {1};
    // With a single sample there is no neighbour to receive anything. This call has no expectation
    // after it, so it only exercises the short length.
    Routine(kPropagateDecay8Slot)(one.data(), oneK.data(), 1, 1, 0, 1);
    std::vector<float> vf = {1.0f, 0.0f}, kf = {0.5f, 0.25f};
    // The float decay is 1/256 per step, and the companion value 0.5 replaces 0.25 because the
    // carried value won.
    Routine(kPropagateDecay32fSlot)(vf.data(), kf.data(), 1, 2, 0, 4);
    EXPECT_FLOAT_EQ(vf[1], float(1.0 - 1.0 / 256));
    EXPECT_EQ(kf[1], 0.5f);
}

TEST(SeleGrow, DecayMaxAlongRowsAndColumns)
{
    std::vector<uint8_t> row = {200, 0, 0, 0, 0};
    // Each sample becomes the larger of itself and its predecessor less the decay, here 50, so 200
    // runs down to exactly 0 at the fifth sample.
    Routine(kDecayMax8Slot)(row.data(), 1, 5, 0, 1, 50);
    EXPECT_EQ(row, (std::vector<uint8_t>{200, 150, 100, 50, 0}));
    // Backward along a row with a negative step, and down two columns.
    std::vector<uint8_t> back = {0, 10, 0, 90};
    // The pointer starts at the last sample because the step is -1. Going left, 90 offers 60 over
    // 0, then 60 offers 30 over 10, then 30 offers 0.
    Routine(kDecayMax8Slot)(back.data() + 3, 1, 4, 0, -1, 30);
    EXPECT_EQ(back, (std::vector<uint8_t>{0, 30, 60, 90}));
    std::vector<float> column = {1.0f, 0.0f, 0.9f, 0.0f};
    // Two columns of two floats: 4 bytes lead to the next column and 8 to the next row. Nothing
    // changes, since 0.9 already beats 1.0 - 0.25 and the second column is all zero.
    Routine(kDecayMax32fSlot)(column.data(), 2, 2, 4, 8, 0.25f);
    EXPECT_EQ(column, (std::vector<float>{1.0f, 0.0f, 0.9f, 0.0f}));
    // The same four floats read as one run. Now 0.9 wins over 0.75 - 0.25 and restarts the decay,
    // which gives 0.65 at the end.
    Routine(kDecayMax32fSlot)(column.data(), 1, 4, 0, 4, 0.25f);
    EXPECT_EQ(column, (std::vector<float>{1.0f, 0.75f, 0.9f, 0.65f}));
}

TEST(SeleGrow, MarkingAndLabelSteps)
{
    std::vector<uint8_t> row = {10, 200, 20, 30, 255, 40};
    // An unselected sample next to a selected one gains 128 and so keeps its old value in the low
    // seven bits: 10 becomes 138. Samples that were already selected, 200 and 255, stay as they
    // are.
    Routine(kMarkNeighboursHorizontal8Slot)(row.data(), 1, 6, 6);
    EXPECT_EQ(row, (std::vector<uint8_t>{138, 200, 148, 158, 255, 168}));
    std::vector<uint8_t> column = {10, 200, 20};
    Routine(kMarkNeighboursVertical8Slot)(column.data(), 3, 1, 1);
    EXPECT_EQ(column, (std::vector<uint8_t>{138, 200, 148}));

    // Labels change only next to pixels above the threshold, one per pixel.
    const std::vector<uint8_t> source = {0, 0, 0, 0, 200, 0, 0, 0, 0};
    std::vector<uint8_t> labels = {1, 1, 1, 1, 2, 1, 1, 1, 1};
    // The arguments end with the threshold 100, the label to replace and the new label. Four
    // neighbours of the centre carry label 1, but the centre may change only one of them in a
    // step, and that is the right one. The result is true because a label changed.
    EXPECT_TRUE(Routine(kSpreadLabelStep8Slot)(source.data(), labels.data(), 3, 3, 3, 3, 100, 1, 5));
    EXPECT_EQ(labels, (std::vector<uint8_t>{1, 1, 1, 1, 2, 5, 1, 1, 1}));
    // The only remaining 1 lies diagonally from the bright centre. Diagonals do not count as
    // neighbours, so nothing changes and the step reports false, which lets a caller stop
    // repeating it.
    std::vector<uint8_t> far = {2, 2, 2, 2, 2, 2, 2, 2, 1};
    EXPECT_FALSE(Routine(kSpreadLabelStep8Slot)(source.data(), far.data(), 3, 3, 3, 3, 100, 1, 5));

    std::vector<uint8_t> samples = {3, 3, 4, 3, 3, 3, 3, 3, 3};
    // Bits run from the most significant end of a byte, so 0xE0 covers samples 0 to 2 and 0x80 in
    // the second byte covers sample 8.
    const uint8_t bits[2] = {0xE0, 0x80};  // bits 0, 1, 2 and 8
    // Both conditions must hold for a sample to become 9: its bit is set and it equals 3. Sample 2
    // has its bit set but holds 4, so it stays.
    Routine(kReplaceValueUnderBits8Slot)(samples.data(), bits, 9, 1, 3, 9);
    EXPECT_EQ(samples, (std::vector<uint8_t>{9, 9, 4, 3, 3, 3, 3, 3, 9}));
    uint8_t b[2] = {0, 0};
    const uint8_t a[2] = {0x10, 0x00};  // bit 3
    // This reads the samples as the previous call left them, so the order of the two calls
    // matters. The value 3 now remains at samples 3 to 7 only, and sample 8, now 9, leaves the
    // second byte of b empty.
    EXPECT_TRUE(Routine(kMarkValueAwayFromBits8Slot)(samples.data(), a, b, 9, 1, 3));
    EXPECT_EQ(b[0], 0x07);  // samples 5, 6 and 7: 3 and 4 lie next to bit 3 of A
    EXPECT_EQ(b[1], 0x00);
}

// ---- region fills with a span stack of any size

struct Filled {
    // The bounds are half-open, with bottom and right one past the last filled pixel. They mean
    // something only when any is true, that is, when the plane held at least one seed.
    std::vector<uint8_t> plane;
    path::Rect16 bounds;
    bool any;
};

// Breadth-first fill from all seeds at once through 4-connected region or seed pixels. The plane
// is left unmodified until the search ends, so a fill value cannot disturb the membership tests.
Filled ReferenceRegionFill(std::vector<uint8_t> plane, int rows, int cols, uint8_t region, uint8_t seed, uint8_t fill)
{
    std::vector<bool> reached(plane.size(), false);
    std::deque<int> queue;
    for (int i = 0; i < int(plane.size()); ++i)
        if (plane[size_t(i)] == seed) {
            // Marking a pixel when it is queued, not when it is taken out, keeps it from entering
            // the queue twice.
            reached[size_t(i)] = true;
            queue.push_back(i);
        }
    // The bounds start inverted, so the first pixel taken from the queue sets all four sides.
    // Without a seed they stay inverted.
    Filled out{{}, {32767, 32767, -32768, -32768}, !queue.empty()};
    while (!queue.empty()) {
        const int i = queue.front();
        queue.pop_front();
        const int y = i / cols, x = i % cols;
        out.bounds.top = std::min<int16_t>(out.bounds.top, int16_t(y));
        out.bounds.left = std::min<int16_t>(out.bounds.left, int16_t(x));
        out.bounds.bottom = std::max<int16_t>(out.bounds.bottom, int16_t(y + 1));
        out.bounds.right = std::max<int16_t>(out.bounds.right, int16_t(x + 1));
        const int n[4][2] = {{y - 1, x}, {y + 1, x}, {y, x - 1}, {y, x + 1}};
        for (const auto& q : n) {
            // The column check matters as much as the row check: without it, x - 1 at column 0
            // would index the last pixel of the row above.
            if (q[0] < 0 || q[0] >= rows || q[1] < 0 || q[1] >= cols)
                continue;
            const size_t j = size_t(q[0] * cols + q[1]);
            if (!reached[j] && (plane[j] == region || plane[j] == seed)) {
                reached[j] = true;
                queue.push_back(int(j));
            }
        }
    }
    for (size_t i = 0; i < plane.size(); ++i)
        if (reached[i])
            plane[i] = fill;
    out.plane = plane;
    return out;
}

TEST(SeleGrow, RegionFillsDoNotDependOnTheStackSize)
{
    std::mt19937 rng(17);
    const int rows = 40, cols = 50;
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<uint8_t> plane(size_t(rows) * cols);
        for (auto& v : plane) {
            const uint32_t r = rng() % 100;
            // About 60 in 100 pixels are region, 2 are seeds and 38 are walls, which gives ragged
            // areas with many branches for the span stack to cope with.
            v = r < 60 ? 1 : r < 62 ? 2 : 0;  // mostly region (1), a few seeds (2), walls (0)
        }
        const Filled expected = ReferenceRegionFill(plane, rows, cols, 1, 2, 9);
        // The sizes run from no stack at all to far more than a 40 by 50 plane has bytes. Each
        // must give the same plane and the same bounds, so a full stack may cost time but not
        // pixels.
        for (int32_t stackBytes : {0, 19, 20, 40, 100, 2000, 200000}) {
            std::vector<uint8_t> p = plane;
            // The stack sits in a larger buffer whose tail must stay untouched.
            std::vector<uint8_t> stack(size_t(stackBytes) + 64, 0xCD);
            path::Rect16 bounds{-1, -1, -1, -1};
            const bool filled =
                Routine(kFillLabelRegions8Slot)(p.data(), rows, cols, cols, &bounds, stack.data(), stackBytes, 1, 2, 9);
            ASSERT_EQ(filled, expected.any) << trial << " " << stackBytes;
            ASSERT_EQ(p, expected.plane) << trial << " " << stackBytes;
            // Bounds are compared only when something was filled, because the reference has no
            // usable rectangle otherwise.
            if (expected.any) {
                ASSERT_EQ(bounds, expected.bounds) << trial << " " << stackBytes;
            }
            for (size_t i = size_t(stackBytes); i < stack.size(); ++i)
                ASSERT_EQ(stack[i], 0xCD) << stackBytes;
        }
    }
    // A fill value that equals the region or seed value would never finish.
    std::vector<uint8_t> p = {1, 2, 1};
    EXPECT_FALSE(Routine(kFillLabelRegions8Slot)(p.data(), 1, 3, 3, nullptr, nullptr, 0, 1, 2, 1));
    EXPECT_FALSE(Routine(kFillLabelRegions8Slot)(p.data(), 1, 3, 3, nullptr, nullptr, 0, 1, 2, 2));
    std::vector<uint16_t> p16 = {1, 2, 1, 0};
    // Null bounds and a null stack of zero bytes are accepted. The row step is 8 bytes for four
    // 16-bit samples, and the seed at index 1 spreads both ways until the 0 stops it.
    EXPECT_TRUE(Routine(kFillLabelRegions16Slot)(p16.data(), 1, 4, 8, nullptr, nullptr, 0, 1, 2, 7));
    EXPECT_EQ(p16, (std::vector<uint16_t>{7, 7, 7, 0}));
}

// ---- seed fill

// For every threshold v, the pixels reachable from the seed through samples
// of at least v; each pixel keeps the largest such v.
std::vector<uint8_t> MaximinReference(const std::vector<uint8_t>& plane, int rows, int cols, int sy, int sx)
{
    std::vector<uint8_t> out(plane.size(), 0);
    // The reachable set can only shrink as v rises, so a later pass overwrites a pixel with a
    // larger value and the last write is the right one. For the row 200, 90, 150 seeded at the
    // left, the result is 200, 90, 90. A seed of 0 skips the loop and leaves all zeros.
    for (int v = 1; v <= plane[size_t(sy * cols + sx)]; ++v) {
        std::vector<bool> seen(plane.size(), false);
        std::deque<int> queue{sy * cols + sx};
        seen[size_t(sy * cols + sx)] = true;
        while (!queue.empty()) {
            const int i = queue.front();
            queue.pop_front();
            out[size_t(i)] = uint8_t(v);
            const int y = i / cols, x = i % cols;
            const int n[4][2] = {{y - 1, x}, {y + 1, x}, {y, x - 1}, {y, x + 1}};
            for (const auto& q : n) {
                if (q[0] < 0 || q[0] >= rows || q[1] < 0 || q[1] >= cols)
                    continue;
                const size_t j = size_t(q[0] * cols + q[1]);
                if (!seen[j] && plane[j] >= v) {
                    seen[j] = true;
                    queue.push_back(int(j));
                }
            }
        }
    }
    return out;
}

// The carry rule applied in sweeps until nothing rises.
std::vector<uint8_t> RelaxationReference(const std::vector<uint8_t>& plane, const std::vector<uint8_t>* second,
                                         int rows, int cols, int sy, int sx, int level)
{
    // Working in int lets a carry go below zero before it is compared. Only the seed starts above
    // zero, at its own sample value.
    std::vector<int> s(plane.size(), 0);
    s[size_t(sy * cols + sx)] = plane[size_t(sy * cols + sx)];
    for (bool changed = true; changed;) {
        changed = false;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const int n[4][2] = {{y - 1, x}, {y + 1, x}, {y, x - 1}, {y, x + 1}};
                const size_t q = size_t(y * cols + x);
                for (const auto& pp : n) {
                    if (pp[0] < 0 || pp[0] >= rows || pp[1] < 0 || pp[1] >= cols)
                        continue;
                    const size_t p = size_t(pp[0] * cols + pp[1]);
                    // The carry from p into q starts at what p holds and loses any drop in the
                    // second plane from p to q; a rise costs nothing. With s[p] = 100 and second
                    // values 30 and 12 the carry is 82, and a sample of 60 at q then caps it at
                    // 60.
                    int c = s[p];
                    if (second)
                        c -= std::max(int((*second)[p]) - int((*second)[q]), 0);
                    // A rise in the plane of more than level blocks this step, though q may still
                    // be reached from another side. At 255 the test is off.
                    if (level < 255 && int(plane[q]) - int(plane[p]) > level)
                        c = 0;
                    c = std::min(c, int(plane[q]));
                    // Values only rise and never pass the plane's own sample, so the sweeps must
                    // come to an end.
                    if (c >= 1 && c > s[q]) {
                        s[q] = c;
                        changed = true;
                    }
                }
            }
    }
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> RunSeedFill(std::vector<uint8_t> plane, const std::vector<uint8_t>* second, int rows, int cols,
                                 int sy, int sx, int level)
{
    // The scratch rows are three bytes wider than the plane's, and the buffer starts as 0x77, so a
    // routine that mixed up the two row steps or relied on cleared scratch would give different
    // results.
    std::vector<uint8_t> scratch(size_t(rows) * (cols + 3), 0x77);
    Routine(kSeedFill8Slot)(plane.data(), scratch.data(), second ? second->data() : nullptr, rows, cols, sy, sx, cols,
                            cols + 3, cols, level);
    return plane;
}

TEST(SeleSeedFill, KeepsTheBestBottleneckFromTheSeed)
{
    std::mt19937 rng(23);
    for (int trial = 0; trial < 60; ++trial) {
        const int rows = 5 + int(rng() % 30), cols = 5 + int(rng() % 30);
        std::vector<uint8_t> plane(size_t(rows) * cols);
        for (auto& v : plane)
            v = rng() % 5 == 0 ? 0 : uint8_t(rng());
        const int sy = int(rng() % uint32_t(rows)), sx = int(rng() % uint32_t(cols));
        // The seed is forced to 1 or more, since a zero seed would make the whole expected plane
        // zero and the trial worthless.
        plane[size_t(sy * cols + sx)] = uint8_t(1 + rng() % 255);
        ASSERT_EQ(RunSeedFill(plane, nullptr, rows, cols, sy, sx, 255), MaximinReference(plane, rows, cols, sy, sx))
            << trial;
        std::vector<uint8_t> second(plane.size());
        for (auto& v : second)
            v = uint8_t(rng() % 40);
        // Small levels block many steps. The calls below cover the second plane alone, both limits
        // together, and the level alone.
        const int level = int(rng() % 120);
        ASSERT_EQ(RunSeedFill(plane, &second, rows, cols, sy, sx, 255),
                  RelaxationReference(plane, &second, rows, cols, sy, sx, 255))
            << trial;
        ASSERT_EQ(RunSeedFill(plane, &second, rows, cols, sy, sx, level),
                  RelaxationReference(plane, &second, rows, cols, sy, sx, level))
            << trial;
        ASSERT_EQ(RunSeedFill(plane, nullptr, rows, cols, sy, sx, level),
                  RelaxationReference(plane, nullptr, rows, cols, sy, sx, level))
            << trial;
    }
}

TEST(SeleSeedFill, FlatPlanesRingsAndSeedsOutside)
{
    const int rows = 9, cols = 9;
    const std::vector<uint8_t> flat(size_t(rows) * cols, 200);
    EXPECT_EQ(RunSeedFill(flat, nullptr, rows, cols, 7, 2, 255), flat);
    std::vector<uint8_t> ring = flat;
    // Draws a closed square of zeros on rows and columns 1 and 7, leaving a 5 by 5 interior around
    // the seed at (4, 4).
    for (int i = 1; i < 8; ++i) {
        ring[size_t(1 * cols + i)] = ring[size_t(7 * cols + i)] = 0;
        ring[size_t(i * cols + 1)] = ring[size_t(i * cols + 7)] = 0;
    }
    const std::vector<uint8_t> inside = RunSeedFill(ring, nullptr, rows, cols, 4, 4, 255);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            EXPECT_EQ(inside[size_t(y * cols + x)], y > 1 && y < 7 && x > 1 && x < 7 ? 200 : 0) << y << "," << x;
    const std::vector<uint8_t> zeros(flat.size(), 0);
    // Row 9 is one past the last and column -1 one before the first. A seed outside the plane
    // clears everything instead of leaving the input in place.
    EXPECT_EQ(RunSeedFill(flat, nullptr, rows, cols, 9, 0, 255), zeros);
    EXPECT_EQ(RunSeedFill(flat, nullptr, rows, cols, 0, -1, 255), zeros);
    EXPECT_EQ(RunSeedFill(ring, nullptr, rows, cols, 1, 1, 255), zeros);  // a seed sample of 0

    // Sixteen bits, full scale 32768.
    std::vector<uint16_t> p16 = {30000, 100, 20000, 0, 25000}, scratch(5);
    // The 100 is a bottleneck that limits the 20000 behind it, and the 0 cuts off the 25000
    // completely.
    Routine(kSeedFill16Slot)(p16.data(), scratch.data(), nullptr, 1, 5, 0, 0, 10, 10, 0, 32768);
    EXPECT_EQ(p16, (std::vector<uint16_t>{30000, 100, 100, 0, 0}));
}

TEST(SeleSeedFill, LargePlanesAreFilledInTheirCornerOnly)
{
    const int rows = 2700, cols = 4;
    std::vector<uint8_t> plane(size_t(rows) * cols, 90), scratch(plane.size(), 0);
    Routine(kSeedFill8Slot)(plane.data(), scratch.data(), nullptr, rows, cols, 0, 0, cols, cols, 0, 255);
    EXPECT_EQ(plane[size_t(2599) * cols], 90);
    // Seeds below the corner clear only the corner.
    std::vector<uint8_t> p2(size_t(rows) * cols, 90);
    // The seed row 2650 lies beyond the filled part, which ends after row 2599. Row 2599 is
    // therefore cleared while row 2600 keeps its 90.
    Routine(kSeedFill8Slot)(p2.data(), scratch.data(), nullptr, rows, cols, 2650, 0, cols, cols, 0, 255);
    EXPECT_EQ(p2[size_t(2599) * cols], 0);
    EXPECT_EQ(p2[size_t(2600) * cols], 90);
}

}  // namespace
