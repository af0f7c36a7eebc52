// Read-only reports of the memo set (equality tests, sums, counts, bounds),
// reached through the registry and compared with direct references.

#include "PlaneTestUtil.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace pixelprocs;
using namespace pixelprocs::memo;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

// Fn is named by the caller and the slot is a plain int, so the compiler cannot tell whether the
// two belong together. The templated checks below need this form because their slot arrives as a
// run-time argument. A new call must pair the slot with its own signature.
template <class Fn>
Fn MemoStatsSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kMemo), slot);
}

// Adds a shape with no rows and one with no columns, so the tests below must cope with empty
// input. That is why they raise both sizes to at least 1 when they build a plane, yet pass the
// original counts to the routine.
std::vector<Geometry> StatGeometries()
{
    auto g = pixelprocs::test::AwkwardGeometries();
    g.push_back({0, 5, 1, false});
    g.push_back({4, 0, 1, true});
    return g;
}

class StatRect : public ::testing::TestWithParam<Geometry> {};

// Positions worth disturbing: corners, the middle, the first row's end.
std::vector<std::pair<int32_t, int32_t>> Probes(const Geometry& g)
{
    // Needs at least one row and one column, since cols - 1 would otherwise be -1. Small shapes
    // give repeats: a 1 x 1 plane yields (0, 0) five times, so a caller must undo its change
    // before taking the next position. For 3 x 7 the middle is (1, 3).
    return {{0, 0}, {0, g.cols - 1}, {g.rows - 1, 0}, {g.rows - 1, g.cols - 1}, {g.rows / 2, g.cols / 2}};
}

// Fills a plane with one value, expects both reports to agree that it is uniform, then disturbs
// one probe position at a time and expects both to notice. T decides which uniform-value routine
// is called, while the is-filled slot comes from the caller and has to suit T.
template <class T>
void CheckFilledAndUniform(const Geometry& g, T value, int isFilledSlot)
{
    const bool empty = g.rows < 1 || g.cols < 1;
    // The plane has at least one sample even for an empty shape, so data() has something to point
    // at while the routine is told that there are no rows or columns.
    Plane<T> p({std::max(g.rows, 1), std::max(g.cols, 1), g.extra, g.upward}, 3);
    p.Set({value});
    using Filled = bool (*)(const T*, int32_t, int32_t, int32_t, T);
    auto filled = MemoStatsSlot<Filled>(isFilledSlot);
    const int32_t stride = sizeof(T) == 1 ? p.stride() : p.oddStrideShift();
    EXPECT_TRUE(filled(p.data(), g.rows, g.cols, stride, value));
    // The three routines take different pointer types, so the choice is made with if constexpr:
    // branches for the other sample sizes are not instantiated. Returning double gives the integer
    // and the float reports one type to compare.
    auto uniform = [&]() -> double {
        if constexpr (sizeof(T) == 1)
            return Routine(kUniformValueRect8Slot)(p.data(), g.rows, g.cols, stride);
        else if constexpr (sizeof(T) == 2)
            return Routine(kUniformValueRect16Slot)(p.data(), g.rows, g.cols, stride);
        else
            return Routine(kUniformValueRect32fSlot)(p.data(), g.rows, g.cols, stride);
    };
    // The answer for mixed samples lies outside what the sample can hold: 65535 for bytes, -1 for
    // 16-bit samples. A float could hold -1, but the float values used here are 0.25 and 1.25.
    const double none = sizeof(T) == 1 ? 65535.0 : -1.0;
    // An empty rectangle counts as filled with whatever value is asked for, as checked above, yet
    // its uniform value is 0.
    EXPECT_EQ(uniform(), empty ? 0.0 : double(value));
    if (empty)
        return;
    for (auto [r, c] : Probes(g)) {
        // The old sample is put back at the end of the turn, so one sample differs at a time. A
        // leftover change would let a routine that misses the later positions still pass.
        const T keep = p.at(r, c);
        p.at(r, c) = T(value + 1);
        EXPECT_FALSE(filled(p.data(), g.rows, g.cols, stride, value)) << r << "," << c;
        // A single sample is uniform whatever its value.
        EXPECT_EQ(uniform(), g.rows * g.cols == 1 ? double(T(value + 1)) : none) << r << "," << c;
        p.at(r, c) = keep;
    }
    EXPECT_TRUE(p.Unchanged());
}

TEST_P(StatRect, IsFilledAndUniformValue)
{
    const Geometry g = GetParam();
    CheckFilledAndUniform<uint8_t>(g, 9, kIsFilledRect8);
    CheckFilledAndUniform<uint16_t>(g, 32768, kIsFilledRect16);
    CheckFilledAndUniform<float>(g, 0.25f, kIsFilledRect32f);
    // This plane is built from g without raising the sizes, so empty shapes have to be kept out.
    if (g.rows > 0 && g.cols > 0) {
        Plane<float> p(g, 4);
        p.Set({0.0f});
        // Floats are compared as numbers and not as bits: a plane of 0.0 is filled with -0.0, and
        // NaN matches nothing, so asking for NaN gives false.
        EXPECT_TRUE(Routine(kIsFilledRect32fSlot)(p.data(), g.rows, g.cols, p.stride(), -0.0f));
        EXPECT_FALSE(Routine(kIsFilledRect32fSlot)(p.data(), g.rows, g.cols, p.stride(),
                                                   std::numeric_limits<float>::quiet_NaN()));
    }
}

TEST_P(StatRect, EqualRect8)
{
    const Geometry g = GetParam();
    const Geometry gg{std::max(g.rows, 1), std::max(g.cols, 1), g.extra, g.upward};
    // b gets a different gap and the opposite row direction, so a routine that used one stride for
    // both planes would go wrong. The samples are then copied one by one, as the two memory
    // layouts differ.
    Plane<uint8_t> a(gg, 5), b({gg.rows, gg.cols, gg.extra + 2, !gg.upward}, 6);
    for (int32_t r = 0; r < gg.rows; ++r)
        for (int32_t c = 0; c < gg.cols; ++c)
            b.at(r, c) = a.at(r, c);
    // This also runs for empty shapes, where two rectangles without samples count as equal.
    EXPECT_TRUE(Routine(kEqualRect8Slot)(a.data(), b.data(), g.rows, g.cols, a.stride(), b.stride()));
    if (g.rows < 1 || g.cols < 1)
        return;
    for (auto [r, c] : Probes(g)) {
        // Flipping the top bit makes the byte differ whatever it held, and the second flip below
        // restores it for the next probe.
        b.at(r, c) ^= 0x80;
        EXPECT_FALSE(Routine(kEqualRect8Slot)(a.data(), b.data(), g.rows, g.cols, a.stride(), b.stride()));
        b.at(r, c) ^= 0x80;
    }
}

// Compares the reported box with one found by visiting the samples. The differing value is
// background + 3, so the background must leave room for it in T: 200 gives 203 and 1000 gives
// 1003.
template <class T>
void CheckBounds(const Geometry& g, T background, int slot, uint32_t seed)
{
    Plane<T> p({std::max(g.rows, 1), std::max(g.cols, 1), g.extra, g.upward}, seed);
    p.Set({background});
    std::mt19937 rng(seed);
    using Bounds = void (*)(const T*, int32_t, int32_t, int32_t, T, int16_t*);
    // Samples scattered in earlier rounds stay in place, so the box can only grow: round 5 has up
    // to 1 + 2 + 3 + 4 + 5 = 15 differing samples, fewer if positions repeat.
    for (int round = 0; round < 6; ++round) {
        // Scatter a few differing samples (none in round 0).
        for (int k = 0; k < round && g.rows > 0 && g.cols > 0; ++k)
            p.at(int32_t(rng() % g.rows), int32_t(rng() % g.cols)) = T(background + 3);
        // The starting values are also the expected answer when nothing differs: top = rows, left
        // = cols, bottom = right = 0. For a 0 x 5 shape that is {0, 5, 0, 0}.
        int32_t top = g.rows, left = g.cols, bottom = 0, right = 0;
        for (int32_t r = 0; r < g.rows; ++r)
            for (int32_t c = 0; c < g.cols; ++c)
                if (p.at(r, c) != background) {
                    top = std::min(top, r);
                    // Bottom and right lie one past the last differing sample, so a lone sample at
                    // (2, 3) gives the box 2, 3, 3, 4.
                    bottom = std::max(bottom, r + 1);
                    left = std::min(left, c);
                    right = std::max(right, c + 1);
                }
        // No edge can be -7, so an entry the routine leaves unwritten fails the comparison. This
        // matters most for empty shapes, where leaving early without a result would be an easy
        // mistake.
        int16_t out[4] = {-7, -7, -7, -7};
        const int32_t stride = sizeof(T) == 1 ? p.stride() : p.oddStrideShift();
        MemoStatsSlot<Bounds>(slot)(p.data(), g.rows, g.cols, stride, background, out);
        EXPECT_EQ(out[0], top);
        EXPECT_EQ(out[1], left);
        EXPECT_EQ(out[2], bottom);
        EXPECT_EQ(out[3], right);
    }
}

TEST_P(StatRect, FindBoundsOfDifferingSamples)
{
    const Geometry g = GetParam();
    if (g.rows > 1000 || g.cols > 1000)
        return;  // bounds are 16-bit
    CheckBounds<uint8_t>(g, 200, kFindBounds8, 7);
    CheckBounds<uint16_t>(g, 1000, kFindBounds16, 8);
    CheckBounds<float>(g, 0.5f, kFindBounds32f, 9);
}

TEST_P(StatRect, SumsAndCounts)
{
    const Geometry g = GetParam();
    const Geometry gg{std::max(g.rows, 1), std::max(g.cols, 1), g.extra, g.upward};
    Plane<uint8_t> p8(gg, 11);
    Plane<uint16_t> p16(gg, 12);
    Plane<float> pf(gg, 13);
    // Some zeros to count.
    for (int32_t c = 0; c < gg.cols; c += 3) {
        p8.at(0, c) = 0;
        p16.at(gg.rows - 1, c) = 0;
        // Column 0 gets -0.0, column 3 gets 0.0, column 6 gets -0.0 and so on. Both compare equal
        // to zero, so a count made from the bit pattern would come out too high.
        pf.at(0, c) = (c % 2) ? 0.0f : -0.0f;
    }
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = uint8_t((i * 37 + 11) % 256);
    // The references are gathered in 64 bits and cut to 32 when compared, because the routines
    // report their sums modulo 2^32.
    uint64_t s8 = 0, s16 = 0, sm = 0, n8 = 0, n16 = 0, nf = 0;
    for (int32_t r = 0; r < g.rows; ++r)
        for (int32_t c = 0; c < g.cols; ++c) {
            s8 += p8.at(r, c);
            sm += table[p8.at(r, c)];
            s16 += p16.at(r, c);
            n8 += p8.at(r, c) != 0;
            n16 += p16.at(r, c) != 0;
            nf += pf.at(r, c) != 0.0f;
        }
    // Two single-precision sums: even positions of each whole group of eight (and the rest) and odd ones.
    float first = 0.0f, second = 0.0f;
    for (int32_t r = 0; r < g.rows; ++r)
        for (int32_t c = 0; c < g.cols; ++c) {
            // Float addition depends on its order, so the reference has to group the samples as
            // the routine does to match exactly. With 11 columns, columns 1, 3, 5 and 7 go to
            // second, and 0, 2, 4, 6, 8, 9 and 10 go to first. Neither sum restarts at a new row.
            if (c < g.cols - g.cols % 8 && c % 2 == 1)
                second += pf.at(r, c);
            else
                first += pf.at(r, c);
        }
    EXPECT_EQ(Routine(kSumRect8Slot)(p8.data(), g.rows, g.cols, p8.stride()), uint32_t(s8));
    // The step comes before the stride in this call. A step of 1 must give the same total as the
    // plain sum above.
    EXPECT_EQ(Routine(kSumRectStep8Slot)(p8.data(), g.rows, g.cols, 1, p8.stride()), uint32_t(s8));
    EXPECT_EQ(Routine(kSumMappedRect8Slot)(p8.data(), g.rows, g.cols, p8.stride(), table.data()), uint32_t(sm));
    EXPECT_EQ(Routine(kSumRect16Slot)(p16.data(), g.rows, g.cols, p16.oddStrideShift()), uint32_t(s16));
    EXPECT_EQ(Routine(kSumRect32fSlot)(pf.data(), g.rows, g.cols, pf.oddStrideShift()), second + first);
    EXPECT_EQ(Routine(kCountNonZero8Slot)(p8.data(), g.rows, g.cols, p8.stride()), uint32_t(n8));
    EXPECT_EQ(Routine(kCountNonZero16Slot)(p16.data(), g.rows, g.cols, p16.oddStrideShift()), uint32_t(n16));
    EXPECT_EQ(Routine(kCountNonZero32fSlot)(pf.data(), g.rows, g.cols, pf.oddStrideShift()), uint32_t(nf));

    // Every third column of a plane three times as wide.
    const Geometry wide{gg.rows, gg.cols * 3, g.extra, g.upward};
    Plane<uint8_t> w(wide, 14);
    uint64_t sw = 0;
    for (int32_t r = 0; r < g.rows; ++r)
        for (int32_t c = 0; c < g.cols; ++c)
            sw += w.at(r, 3 * c);
    EXPECT_EQ(Routine(kSumRectStep8Slot)(w.data(), g.rows, g.cols, 3, w.stride()), uint32_t(sw));
}

TEST_P(StatRect, MaskedSumsAddToTheCallersCounters)
{
    const Geometry g = GetParam();
    const Geometry gg{std::max(g.rows, 1), std::max(g.cols, 1), g.extra, g.upward};
    // The masks have another gap and the opposite row direction from the sources, so swapping the
    // two strides would read the wrong samples.
    const Geometry mg{gg.rows, gg.cols, g.extra + 1, !g.upward};
    Plane<uint8_t> s8(gg, 21), m8(mg, 22);
    Plane<uint16_t> s16(gg, 23), m16(mg, 24);
    Plane<float> sf(gg, 25), mf(mg, 26);
    // Any nonzero mask sample selects fully and does not weight the sum: 1 counts as much as 255.
    // In the float mask below, NaN selects because it differs from zero, while -0.0 does not.
    m8.Set({0, 1, 255, 0, 0});
    m16.Set({0, 32768, 0, 1});
    mf.Set({0.0f, std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.5f});
    int64_t n8 = 0, n16 = 0, nf = 0;
    uint64_t t8 = 0, t16 = 0;
    float tf = 0.0f;
    for (int32_t r = 0; r < g.rows; ++r)
        for (int32_t c = 0; c < g.cols; ++c) {
            if (m8.at(r, c) != 0)
                ++n8, t8 += s8.at(r, c);
            if (m16.at(r, c) != 0)
                ++n16, t16 += s16.at(r, c);
            if (mf.at(r, c) != 0.0f)
                ++nf, tf += sf.at(r, c);
        }
    // The counters start at nonzero values to show that the routine adds to them and does not
    // overwrite them. The sum starts 16 short of 2^32, so a masked total of 16 or more wraps
    // round.
    int32_t count = 5;
    uint32_t sum = 0xFFFFFFF0u;
    Routine(kMaskedSum8Slot)(s8.data(), m8.data(), g.rows, g.cols, s8.stride(), m8.stride(), &count, &sum);
    EXPECT_EQ(count, 5 + n8);
    EXPECT_EQ(sum, uint32_t(0xFFFFFFF0u + t8));
    count = 0;
    sum = 7;
    Routine(kMaskedSum16Slot)(s16.data(), m16.data(), g.rows, g.cols, s16.oddStrideShift(), m16.oddStrideShift(),
                              &count, &sum);
    EXPECT_EQ(count, n16);
    EXPECT_EQ(sum, uint32_t(7 + t16));
    count = 1;
    float fsum = 2.0f;
    Routine(kMaskedSum32fSlot)(sf.data(), mf.data(), g.rows, g.cols, sf.oddStrideShift(), mf.oddStrideShift(), &count,
                               &fsum);
    EXPECT_EQ(count, 1 + nf);
    // The masked total is built up from zero and added to the caller's 2.0 once. Adding sample by
    // sample to 2.0 could round differently and fail this exact comparison.
    EXPECT_EQ(fsum, 2.0f + tf);
}

INSTANTIATE_TEST_SUITE_P(Memo, StatRect, ::testing::ValuesIn(StatGeometries()));

// Mask bounds over interleaved planes (one channel of 3-byte pixels, rows walking up) and constant planes.
template <class T>
void CheckMaskBounds(int slot, const std::vector<T>& values, bool (*selected)(T, bool))
{
    // The first entry of values must be one that the upper side rejects and the last one that the
    // lower side rejects, since they serve below as the unselected filling. The generator is
    // seeded once per call, so the rounds differ but repeat from run to run.
    std::mt19937 rng(31);
    for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{{1, 1}, {3, 7}, {6, 2}, {9, 13}, {4, 1}})
        for (uint8_t polarity : {0, 1, 9})
            for (int round = 0; round < 8; ++round) {
                const int32_t px = 3;  // samples per pixel
                std::vector<T> mem(size_t(rows * cols * px));
                for (auto& v : mem)
                    v = values[rng() % values.size()];
                // Leave most samples unselected so that the box is smaller than the plane.
                for (int r = 0; r < rows; ++r)
                    for (int c = 0; c < cols; ++c)
                        if (rng() % 4 != 0)
                            mem[size_t((r * cols + c) * px)] = values[polarity == 0 ? 0 : values.size() - 1];
                // Row 0 is the last row in memory.
                T* first = &mem[size_t((rows - 1) * cols * px)];
                // Strides are in bytes. The plane starts at its last row in memory, so the row
                // stride is negative: 3 x 7 pixels of 16-bit samples give -42 from row to row and
                // 6 from column to column.
                PlaneDesc d{first, rows, -int32_t(cols * px * sizeof(T)), cols, int32_t(px * sizeof(T))};
                // A bottom still at -1 after the scan means that no sample was selected, which is
                // the expected value of found below.
                int top = INT32_MAX, left = INT32_MAX, bottom = -1, right = -1;
                for (int r = 0; r < rows; ++r)
                    for (int c = 0; c < cols; ++c)
                        if (selected(first[-r * cols * px + c * px], polarity == 0)) {
                            top = std::min(top, r), left = std::min(left, c);
                            bottom = std::max(bottom, r + 1), right = std::max(right, c + 1);
                        }
                // The first two entries are input as well as output: they hold the origin that the
                // box is measured from. A box starting at row 2, column 5 therefore comes back as
                // 12, 25.
                int32_t rect[4] = {10, 20, -1, -1};
                const bool found = MemoStatsSlot<MaskBoundsFn>(slot)(&d, rect, polarity);
                ASSERT_EQ(found, bottom >= 0);
                if (found) {
                    EXPECT_EQ(rect[0], 10 + top);
                    EXPECT_EQ(rect[1], 20 + left);
                    EXPECT_EQ(rect[2], 10 + bottom);
                    EXPECT_EQ(rect[3], 20 + right);
                } else {
                    // Without a selected sample the caller's rectangle is left alone, here checked
                    // through its first and third entries.
                    EXPECT_EQ(rect[0], 10);
                    EXPECT_EQ(rect[2], -1);
                }
            }
    // A constant plane selects all or nothing.
    for (const T v : values)
        for (uint8_t polarity : {0, 1}) {
            T one = v;
            // Both strides are 0, so the 5 x 8 positions read the same single sample. When it is
            // selected, the box covers the whole plane: 2 + 5 = 7 and 3 + 8 = 11.
            PlaneDesc d{&one, 5, 0, 8, 0};
            int32_t rect[4] = {2, 3, 0, 0};
            const bool sel = selected(v, polarity == 0);
            EXPECT_EQ(MemoStatsSlot<MaskBoundsFn>(slot)(&d, rect, polarity), sel);
            if (sel) {
                EXPECT_EQ(rect[0], 2);
                EXPECT_EQ(rect[1], 3);
                EXPECT_EQ(rect[2], 7);
                EXPECT_EQ(rect[3], 11);
            }
        }
}

// Polarity 0 selects the upper half and any other value the lower one. The value lists sit close
// around the middle, where a wrong comparison would show.
TEST(MemoStats, MaskBoundsSelectOneSideOfOneHalf)
{
    CheckMaskBounds<uint8_t>(kMaskBounds8, {0, 127, 128, 255},
                             [](uint8_t v, bool upper) { return upper ? v >= 128 : v <= 127; });
    // The middle value 16384 belongs to both sides here, unlike the byte case, where 127 and 128
    // part the halves without overlap.
    CheckMaskBounds<uint16_t>(kMaskBounds16, {0, 16383, 16384, 16385, 32768},
                              [](uint16_t v, bool upper) { return upper ? v >= 16384 : v <= 16384; });
    // 0.5 is selected on both sides. NaN is selected on the upper side only, so a plain v >= 0.5
    // would not reproduce the routine.
    CheckMaskBounds<float>(kMaskBounds32f, {0.0f, 0.4999f, 0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN()},
                           [](float v, bool upper) { return upper ? (std::isnan(v) || v >= 0.5f) : v <= 0.5f; });
}

TEST(MemoStats, WorkedExamples)
{
    std::vector<uint8_t> bg(20, 0);
    int16_t out[4];
    Routine(kFindBounds8Slot)(bg.data(), 4, 5, 5, 0, out);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{4, 5, 0, 0}));
    bg[2 * 5 + 3] = 1;
    Routine(kFindBounds8Slot)(bg.data(), 4, 5, 5, 0, out);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{2, 3, 3, 4}));
    std::vector<uint8_t> white(20, 255);
    // The last argument before out picks the side that counts: with 7 a plane of 255 has nothing
    // to report and gives the empty box, with 0 it gives the full one.
    Routine(kFindBoundsMask8Slot)(white.data(), 4, 5, 5, 7, out);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{4, 5, 0, 0}));
    Routine(kFindBoundsMask8Slot)(white.data(), 4, 5, 5, 0, out);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{0, 0, 4, 5}));

    std::vector<uint8_t> plane(4 * 8, 0);
    plane[2 * 8 + 5] = 128;
    PlaneDesc d{plane.data(), 4, 8, 8, 1};
    // The sample at row 2, column 5 is exactly 128, the lowest selected byte. With the origin at
    // 10, 20 its box is 12, 25, 13, 26; lowered to 127 it is no longer found.
    int32_t rect[4] = {10, 20, 0, 0};
    EXPECT_TRUE(Routine(kMaskBounds8Slot)(&d, rect, 0));
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{12, 25, 13, 26}));
    plane[2 * 8 + 5] = 127;
    EXPECT_FALSE(Routine(kMaskBounds8Slot)(&d, rect, 0));

    const uint8_t nines[3] = {9, 9, 9}, mixed[3] = {9, 9, 8};
    EXPECT_EQ(Routine(kUniformValueBytesSlot)(nines, 3), 9);
    EXPECT_EQ(Routine(kUniformValueBytesSlot)(mixed, 3), 65535);
    // A count of 0 reports 0 and not the mixed code 65535, in line with the empty rectangles
    // above.
    EXPECT_EQ(Routine(kUniformValueBytesSlot)(mixed, 0), 0);
    // The first two bytes are both 9 and the 8 comes third, so the count alone decides the answer.
    EXPECT_TRUE(Routine(kIsFilledBytesSlot)(mixed, 2, 9));
    EXPECT_FALSE(Routine(kIsFilledBytesSlot)(mixed, 3, 9));
    EXPECT_TRUE(Routine(kIsFilledBytesSlot)(mixed, 0, 1));

    const uint8_t row[7] = {1, 2, 3, 4, 5, 6, 7};
    // Three columns with a step of 3 read indexes 0, 3 and 6, the last being the final byte of the
    // row: 1 + 4 + 7 = 12.
    EXPECT_EQ(Routine(kSumRectStep8Slot)(row, 1, 3, 3, 7), 1u + 4u + 7u);

    const uint8_t zeros[4] = {0, 0, 0, 0}, src[4] = {9, 9, 9, 9};
    int32_t count = 3;
    uint32_t sum = 40;
    Routine(kMaskedSum8Slot)(src, zeros, 2, 2, 2, 2, &count, &sum);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(sum, 40u);

    // Sums wrap past 2^32.
    std::vector<uint16_t> big(70000, 65535);
    // 70000 x 65535 is 4587450000, which leaves 292482704 after taking off 2^32. The row stride of
    // 140000 is in bytes, two per sample.
    EXPECT_EQ(Routine(kSumRect16Slot)(big.data(), 1, 70000, 140000), uint32_t(uint64_t(70000) * 65535));
}

}  // namespace
