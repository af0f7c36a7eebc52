/*
 * Checks the copy, fill, invert and table-lookup routines of the memo set against plain per-sample
 * references. The parameterised tests run over a list of awkward plane shapes: they build a source
 * and a destination with different strides, call a routine, compare the samples and then check
 * that the memory around the rows is intact. Routines that take a step between samples share two
 * checkers, one for fills and one for copies. The tests at the end use small buffers and fixed
 * numbers for overlap, in-place use, zero and negative counts and the ends of the curve tables.
 */
#include "PlaneTestUtil.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <functional>
#include <numeric>

using namespace pixelprocs;
using namespace pixelprocs::memo;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

// Used where several slots share one signature and a loop picks among them at run time. Fn must
// fit the slot, as nothing here checks the pairing.
template <class Fn>
Fn MemoSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kMemo), slot);
}

// The source gets other gaps and the other direction, so that the two strides differ.
Geometry MemoOther(const Geometry& g)
{
    return {g.rows, g.cols, g.extra + 3, !g.upward};
}

// A plane wide enough for cols samples step apart.
Geometry MemoStepped(const Geometry& g, int32_t step)
{
    // The width ends on the last sample touched: 5 columns with a step of 3 need 13 samples, not
    // 15. A routine that goes one step too far therefore leaves the row and can be caught by the
    // guards.
    return {g.rows, (g.cols - 1) * step + 1, g.extra, g.upward};
}

// The entries are random and so rise and fall, which puts negative differences into the
// interpolation. The fixed seed keeps the table the same from run to run.
std::vector<uint16_t> CurveTable(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> t(n);
    for (auto& v : t)
        v = uint16_t(rng() % 65536);
    return t;
}

// Reference curves straight from the formulas.
uint16_t MemoRefCurve16(uint16_t v, const std::vector<uint16_t>& t)
{
    // Each table interval covers eight input values, so 9 falls in interval 1 with a fraction of
    // 1. The input must not exceed 32768, which leads to entry 4096, the last of the 4097.
    int i = v >> 3, f = v & 7;
    // Not just a shortcut: for 32768 the entry after t[i] does not exist, so the function has to
    // return before reading it.
    if (f == 0)
        return t[i];
    int d = int(t[i + 1]) - int(t[i]);
    // Floor matters when the curve falls: a difference of -10 with a fraction of 1 gives -6 / 8,
    // which rounds down to -1 and not to 0.
    return uint16_t(t[i] + int(std::floor((d * f + 4) / 8.0)));
}

uint16_t RefCurve16Full(uint16_t v, const std::vector<uint16_t>& t)
{
    // 65535 is 255 x 257, so it lands on entry 255 with no fraction. Entry 256 is still read in
    // that case but multiplied by 0, so the table needs 257 entries although the last does not
    // affect the result.
    int i = v / 257, f = v % 257;
    // (f x (t[i+1] - t[i]) + 127) / 255, truncated toward zero.
    const double q = std::trunc((f * (double(t[i + 1]) - t[i]) + 127.0) / 255.0);
    // Truncation differs from the floor used above on falling curves: -300 + 127 = -173 over 255
    // gives 0 here, where floor would give -1.
    return uint16_t(t[i] + int(q));
}

float RefCurve32f(float v, const std::vector<uint16_t>& t)
{
    // NaN is dealt with first, because a clamp made of comparisons would not reliably turn it into
    // a number.
    float c = std::isnan(v) ? 0.0f : std::min(1.0f, std::max(0.0f, v));
    float x = c * 4096.0f;
    int i = int(x);
    float a = float(t[i]) / 32768.0f;
    // Reached only when the clamped input is 1. There is no entry 4097 to interpolate toward, so
    // the last entry is returned as it is.
    if (i == 4096)
        return a;
    // The result is compared exactly, so the order of the float operations belongs to the
    // reference. Rearranging the formula, even to an equal one on paper, could change the last
    // bit.
    return a + (float(t[i + 1]) / 32768.0f - a) * (x - float(i));
}

// A fill with a step: every step-th sample of each row takes the value and the others keep
// theirs (a step of 1 is a plain fill); nothing outside the rows is written.
template <class T, class Fill>
void CheckSteppedFill(const Geometry& g, int32_t step, T value, uint32_t seed, Fill fill)
{
    Plane<T> p(MemoStepped(g, step), seed);
    // The copy keeps the samples between the steps, which the fill has to leave as they were.
    Plane<T> before = p;
    fill(p, step, value);
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < p.cols(); ++c)
            ASSERT_EQ(p.at(r, c), c % step == 0 ? value : before.at(r, c))
                << "step " << step << " at " << r << "," << c;
    // The loop above looks at samples within the rows; this catches writes outside them.
    EXPECT_TRUE(p.GuardsIntact()) << step;
}

// A copy with steps: destination sample c of a row, when c is a multiple of the destination
// step, takes source sample (c / ds) x ss; the others keep their values.
template <class T, class Copy>
void CheckSteppedCopy(const Geometry& g, const Geometry& sg, const Geometry& dg, int32_t ss, int32_t ds, uint32_t seed,
                      Copy copy)
{
    Plane<T> src(sg, seed), dst(dg, seed + 1);
    Plane<T> before = dst;
    const int32_t size = int32_t(sizeof(T));
    // These step copies take their row strides in samples, so the byte strides are divided by the
    // sample size. The fills and plain copies in this document are handed byte strides instead,
    // which is easy to mix up when a call is added.
    copy(src.data(), dst.data(), g.rows, g.cols, src.stride() / size, dst.stride() / size, ss, ds);
    for (int r = 0; r < g.rows; ++r)
        for (int c = 0; c < dst.cols(); ++c)
            ASSERT_EQ(dst.at(r, c), c % ds == 0 ? src.at(r, (c / ds) * ss) : before.at(r, c))
                << "steps " << ss << "," << ds << " at " << r << "," << c;
    EXPECT_TRUE(dst.GuardsIntact());
}

// The tests on this fixture touch the first and last sample directly, so its shapes need at least
// one row and one column.
class MemoRect : public ::testing::TestWithParam<Geometry> {};

TEST_P(MemoRect, CopiesInversionsAndLookups8)
{
    const Geometry g = GetParam();
    std::vector<uint8_t> table(256);
    // The multiplier is odd, so the 256 entries are all different and a wrong index gives a wrong
    // byte.
    for (int i = 0; i < 256; ++i)
        table[i] = uint8_t(i * 37 + 11);
    // Pairs a slot with what it should do to one byte. std::function is needed because two of the
    // references capture the table.
    struct Case {
        int slot;
        std::function<uint8_t(uint8_t)> ref;
    };
    const Case cases[] = {
        {kCopyRect8, [](uint8_t v) { return v; }},
        {kCopyInvertRect8, [](uint8_t v) { return uint8_t(255 - v); }},
        {kMapRect8, [&](uint8_t v) { return table[v]; }},
        {kMapRect8B, [&](uint8_t v) { return table[v]; }},
    };
    for (const Case& c : cases) {
        Plane<uint8_t> src(MemoOther(g), 1), dst(g, 2);
        // The lookups take a table as an extra argument, so they have to be called through another
        // function type than the copies.
        if (c.slot == kMapRect8 || c.slot == kMapRect8B)
            MemoSlot<MapRect8Fn>(c.slot)(src.data(), dst.data(), g.rows, g.cols, src.stride(), dst.stride(),
                                         table.data());
        else
            MemoSlot<CopyRect8Fn>(c.slot)(src.data(), dst.data(), g.rows, g.cols, src.stride(), dst.stride());
        for (int r = 0; r < g.rows; ++r)
            for (int col = 0; col < g.cols; ++col)
                ASSERT_EQ(dst.at(r, col), c.ref(src.at(r, col))) << c.slot << " at " << r << "," << col;
        EXPECT_TRUE(dst.GuardsIntact()) << c.slot;
        EXPECT_TRUE(src.Unchanged()) << c.slot;
    }
}

TEST_P(MemoRect, Fills)
{
    const Geometry g = GetParam();
    // A step of 1 goes through the step routine too and must act as a plain fill. In these calls
    // the stride comes before the step.
    for (int32_t step : {1, 2, 3, 4, 5}) {
        CheckSteppedFill<uint8_t>(g, step, 0xC3, 4, [&](Plane<uint8_t>& p, int32_t s, uint8_t v) {
            Routine(kFillRectStep8Slot)(p.data(), g.rows, g.cols, p.stride(), s, v);
        });
        CheckSteppedFill<uint16_t>(g, step, 77, 20, [&](Plane<uint16_t>& p, int32_t s, uint16_t v) {
            Routine(kFillRectStep16Slot)(p.data(), g.rows, g.cols, p.oddStrideShift(), s, v);
        });
        CheckSteppedFill<float>(g, step, 0.25f, 27, [&](Plane<float>& p, int32_t s, float v) {
            CallMemoProc110(p.data(), g.rows, g.cols, p.oddStrideShift(), s, v);
        });
    }
    // The plain fills: a step of 1.
    CheckSteppedFill<uint8_t>(g, 1, 0x5A, 3, [&](Plane<uint8_t>& p, int32_t, uint8_t v) {
        Routine(kFillRect8Slot)(p.data(), g.rows, g.cols, p.stride(), v);
    });
    CheckSteppedFill<uint16_t>(g, 1, 0xBEEF, 19, [&](Plane<uint16_t>& p, int32_t, uint16_t v) {
        Routine(kFillRect16Slot)(p.data(), g.rows, g.cols, p.oddStrideShift(), v);
    });
    // The two slots take the same arguments and must give the same result. The value has four
    // different bytes, so a misplaced byte would show.
    for (int slot : {kFillRect32, kFillRect32B}) {
        CheckSteppedFill<uint32_t>(g, 1, 0xDEADBEEFu, 26, [&](Plane<uint32_t>& p, int32_t, uint32_t v) {
            MemoSlot<FillRect32Fn>(slot)(p.data(), g.rows, g.cols, p.oddStrideShift(), v);
        });
    }
}

TEST_P(MemoRect, StridedCopies)
{
    const Geometry g = GetParam();
    // Pairs of source step and destination step. They include a repeated source sample, a plain
    // copy, gathering, spreading and two unlike steps at once.
    const std::pair<int32_t, int32_t> steps[] = {{1, 1}, {0, 3}, {0, 1}, {2, 1}, {3, 4}, {1, 2}};
    for (auto [ss, ds] : steps) {
        // A source step of 0 reads one sample per row, so the source is just one column wide.
        // Moving along the row by mistake would leave it.
        const Geometry sg = ss == 0 ? Geometry{g.rows, 1, g.extra + 2, !g.upward} : MemoStepped(MemoOther(g), ss);
        const Geometry dg = MemoStepped(g, ds);
        CheckSteppedCopy<uint8_t>(g, sg, dg, ss, ds, 5, Routine(kCopyRectStep8Slot));
        CheckSteppedCopy<uint16_t>(g, sg, dg, ss, ds, 7, Routine(kCopyRectStep16Slot));
        CheckSteppedCopy<float>(g, sg, dg, ss, ds, 9, Routine(kCopyRectStep32fSlot));
    }
}

TEST_P(MemoRect, SixteenBitRoutines)
{
    const Geometry g = GetParam();
    // 4097 entries cover 0 to 32768 in intervals of 8, and 257 entries serve the curve over the
    // full 16-bit range.
    auto curve = CurveTable(4097, 11);
    auto full = CurveTable(257, 12);
    {
        Plane<uint16_t> src(MemoOther(g), 13), dst(g, 14);
        Routine(kInvertRect16Slot)(src.data(), dst.data(), g.rows, g.cols, src.oddStrideShift(), dst.oddStrideShift());
        // The inverse is taken from 32768 and not from 65535, so 0 and 32768 change places.
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c)
                ASSERT_EQ(dst.at(r, c), uint16_t(32768 - src.at(r, c)));
        EXPECT_TRUE(dst.GuardsIntact());
    }
    {
        Plane<uint16_t> src(MemoOther(g), 15), dst(g, 16);
        Routine(kApplyCurve16Slot)(src.data(), dst.data(), g.rows, g.cols, src.stride(), dst.oddStrideShift(),
                                   curve.data());
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c)
                ASSERT_EQ(dst.at(r, c), MemoRefCurve16(src.at(r, c), curve));
        EXPECT_TRUE(dst.GuardsIntact());
    }
    {
        Plane<uint16_t> src(MemoOther(g), 17), dst(g, 18);
        // This curve accepts the full 16-bit range, so the source is overwritten with values
        // spread across it: row 1, column 1 gets 112648 modulo 65536, which is 47112.
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c)
                src.at(r, c) = uint16_t((r * 7919 + c * 104729) % 65536);
        Routine(kApplyCurve16FullSlot)(src.data(), dst.data(), g.rows, g.cols, src.oddStrideShift(), dst.stride(),
                                       full.data());
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c)
                ASSERT_EQ(dst.at(r, c), RefCurve16Full(src.at(r, c), full));
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

TEST_P(MemoRect, FloatAndWordRoutines)
{
    const Geometry g = GetParam();
    auto curve = CurveTable(4097, 21);
    {
        Plane<float> src(MemoOther(g), 22), dst(g, 23);
        Routine(kInvertRect32fSlot)(src.data(), dst.data(), g.rows, g.cols, src.oddStrideShift(), dst.stride());
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c)
                ASSERT_EQ(dst.at(r, c), 1.0f - src.at(r, c));
        EXPECT_TRUE(dst.GuardsIntact());
    }
    {
        Plane<float> src(MemoOther(g), 24), dst(g, 25);
        // Puts in values below, above and outside the number range. The order counts for a 1 x 1
        // plane, where 2.0 replaces -0.5 in the same sample. NaN goes in only from three columns
        // up, so it cannot overwrite either of them.
        src.at(0, 0) = -0.5f;
        src.at(g.rows - 1, g.cols - 1) = 2.0f;
        if (g.cols > 2)
            src.at(0, 1) = std::numeric_limits<float>::quiet_NaN();
        Routine(kApplyCurve32fSlot)(src.data(), dst.data(), g.rows, g.cols, src.stride(), dst.oddStrideShift(),
                                    curve.data());
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c)
                ASSERT_EQ(dst.at(r, c), RefCurve32f(src.at(r, c), curve)) << r << "," << c;
        EXPECT_TRUE(dst.GuardsIntact());
    }
    {
        Plane<uint8_t> p(Geometry{g.rows, g.cols * 4, g.extra, g.upward}, 28);
        Plane<uint8_t> before = p;
        std::vector<uint8_t> table(256);
        for (int i = 0; i < 256; ++i)
            table[i] = uint8_t(255 - i / 2);
        // Works in place on four-byte pixels: cols counts pixels, the first three bytes are looked
        // up and the fourth is kept. The table comes before the stride here, unlike in the other
        // lookups.
        Routine(kMapColorOf4Slot)(p.data(), g.rows, g.cols, table.data(), p.stride());
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < p.cols(); ++c)
                ASSERT_EQ(p.at(r, c), c % 4 == 3 ? before.at(r, c) : table[before.at(r, c)]);
        EXPECT_TRUE(p.GuardsIntact());
    }
}

TEST_P(MemoRect, EmptyCountsWriteNothing)
{
    const Geometry g = GetParam();
    // Zero and negative counts are tried for rows and for columns. The planes keep their real
    // size, so a count misread as positive would write into them and be noticed.
    for (auto [rows, cols] : {std::pair{0, g.cols}, {g.rows, 0}, {-1, g.cols}, {g.rows, -3}}) {
        Plane<uint8_t> src(g, 30), dst(g, 31);
        Routine(kCopyRect8Slot)(src.data(), dst.data(), rows, cols, src.stride(), dst.stride());
        Routine(kCopyRectStep8Slot)(src.data(), dst.data(), rows, cols, src.stride(), dst.stride(), 0, 1);
        Routine(kFillRect8Slot)(dst.data(), rows, cols, dst.stride(), 1);
        Routine(kFillRectStep8Slot)(dst.data(), rows, cols, dst.stride(), 2, 1);
        Routine(kCopyInvertRect8Slot)(src.data(), dst.data(), rows, cols, src.stride(), dst.stride());
        EXPECT_TRUE(dst.Unchanged());
        Plane<uint16_t> w(g, 32);
        Routine(kFillRect16Slot)(w.data(), rows, cols, w.stride(), 1);
        Routine(kInvertRect16Slot)(w.data(), w.data(), rows, cols, w.stride(), w.stride());
        EXPECT_TRUE(w.Unchanged());
    }
}

INSTANTIATE_TEST_SUITE_P(Geometries, MemoRect, ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

TEST(Memo, ByteRoutines)
{
    std::vector<uint8_t> buf(64);
    std::iota(buf.begin(), buf.end(), 0);
    Routine(kCopyBytesSlot)(buf.data(), buf.data() + 3, 40);  // overlapping: a memory move
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(buf[3 + i], i);
    // Ten bytes are filled, up to index 9. Index 10 still holds 7, which the overlapping copy
    // above brought there from index 7.
    Routine(kFillBytesSlot)(buf.data(), 10, 9);
    EXPECT_EQ(buf[9], 9);
    EXPECT_EQ(buf[10], 7);

    std::vector<uint8_t> all(256), out(256), table(256);
    std::iota(all.begin(), all.end(), 0);
    for (int i = 0; i < 256; ++i)
        table[i] = uint8_t(i ^ 0x55);
    Routine(kMapBytesSlot)(all.data(), out.data(), 256, table.data());
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(out[i], i ^ 0x55);
    Routine(kCopyInvertBytesSlot)(all.data(), all.data(), 256);  // in place
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(all[i], 255 - i);

    // Three pixels take 12 bytes; the thirteenth must stay 0.
    uint8_t px[13] = {};
    Routine(kFillPixels32Slot)(px, 3, 1, 2, 3, 4);
    const uint8_t expected[13] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 0};
    EXPECT_EQ(std::memcmp(px, expected, 13), 0);
}

TEST(Memo, WordFillsAndEmptyCounts)
{
    uint16_t w[6] = {1, 1, 1, 1, 1, 1};
    Routine(kFill16Slot)(w, 0, 9);
    Routine(kFill16Slot)(w, -2, 9);
    EXPECT_EQ(w[0], 1);
    Routine(kFill16Slot)(w, 5, 9);
    EXPECT_EQ(w[4], 9);
    EXPECT_EQ(w[5], 1);

    uint32_t d[7] = {1, 2, 4, 8, 16, 32, 64};
    const uint32_t pattern[2] = {0xAAAA0000u, 0x5555u};
    // None of the calls with a count of 0 or less may write, and the check of d[0] further down
    // covers these three slots and the 64-bit fill together.
    for (int slot : {kFill32, kFill32B, kOrFill32}) {
        MemoSlot<Fill32Fn>(slot)(d, 0, 0xFFFFFFFFu);
        MemoSlot<Fill32Fn>(slot)(d, -1, 0xFFFFFFFFu);
    }
    Routine(kFill64Slot)(d, 0, pattern);
    Routine(kFill64Slot)(d, -5, pattern);
    EXPECT_EQ(d[0], 1u);
    // The bits are added to what is there: 4 becomes 0x104. The fourth word lies past the count
    // and stays 8.
    Routine(kOrFill32Slot)(d, 3, 0x100u);
    EXPECT_EQ(d[2], 0x104u);
    EXPECT_EQ(d[3], 8u);
    // The count is in pairs of words, so 3 covers d[0] to d[5] and leaves d[6] at 64. The checks
    // after it build on this state and depend on the order of the calls.
    Routine(kFill64Slot)(d, 3, pattern);
    EXPECT_EQ(d[4], 0xAAAA0000u);
    EXPECT_EQ(d[5], 0x5555u);
    EXPECT_EQ(d[6], 64u);
    Routine(kFill32BSlot)(d, 2, 7);
    EXPECT_EQ(d[1], 7u);
    EXPECT_EQ(d[2], 0xAAAA0000u);
}

TEST(Memo, CopyRectExamples)
{
    // Same source and destination with different strides: nothing happens.
    std::vector<uint8_t> a(64);
    std::iota(a.begin(), a.end(), 0);
    auto copy = a;
    Routine(kCopyRect8Slot)(a.data(), a.data(), 3, 5, 7, 11);
    EXPECT_EQ(a, copy);

    // 15-byte rows, destination one byte on: the first byte smears along the row.
    std::vector<uint8_t> b(40);
    std::iota(b.begin(), b.end(), 1);
    // Overlapping rows of 15 bytes are copied front to back, so a byte just written is read again
    // and 1 spreads along the row. The 16-byte case below moves intact, so the outcome depends on
    // the row length.
    Routine(kCopyRect8Slot)(b.data(), b.data() + 1, 1, 15, 15, 15);
    for (int i = 0; i <= 15; ++i)
        ASSERT_EQ(b[i], 1);
    // 16-byte rows move intact.
    std::iota(b.begin(), b.end(), 1);
    Routine(kCopyRect8Slot)(b.data(), b.data() + 1, 1, 16, 16, 16);
    EXPECT_EQ(b[0], 1);
    for (int i = 1; i <= 16; ++i)
        ASSERT_EQ(b[i], i);

    // Source step 0, destination step 3: the first source byte of each row.
    uint8_t src[2][4] = {{10, 11, 12, 13}, {20, 21, 22, 23}};
    uint8_t dst[2][9] = {};
    // Two rows of three samples, source stride 4 and destination stride 9. The zeros in the
    // expected rows are the positions between the steps, which are not written.
    Routine(kCopyRectStep8Slot)(&src[0][0], &dst[0][0], 2, 3, 4, 9, 0, 3);
    const uint8_t want[2][9] = {{10, 0, 0, 10, 0, 0, 10, 0, 0}, {20, 0, 0, 20, 0, 0, 20, 0, 0}};
    EXPECT_EQ(std::memcmp(dst, want, sizeof dst), 0);
    // A source row stride of 0 repeats one source row.
    uint8_t rep[3][4] = {};
    Routine(kCopyRectStep8Slot)(&src[1][0], &rep[0][0], 3, 4, 0, 4, 1, 1);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(std::memcmp(rep[r], src[1], 4), 0);
    // The thumbnail library's use of slot 10: the fourth byte of every pixel.
    uint8_t pixels[2][8] = {};
    // The pointer starts at the fourth byte of the first pixel, and a step of 4 then reaches the
    // same byte of the next. The count of 2 is in pixels and the stride of 8 in bytes.
    Routine(kFillRectStep8Slot)(&pixels[0][0] + 3, 2, 2, 8, 4, 255);
    const uint8_t opaque[8] = {0, 0, 0, 255, 0, 0, 0, 255};
    EXPECT_EQ(std::memcmp(pixels[1], opaque, 8), 0);
}

TEST(Memo, CurveExamples)
{
    auto t = CurveTable(4097, 40);
    uint16_t in[3] = {32768, 9, 0}, out[3];
    Routine(kApplyCurve16Slot)(in, out, 1, 3, 6, 6, t.data());
    // The largest input lands on the last entry, with none after it to interpolate toward.
    EXPECT_EQ(out[0], t[4096]);
    // 9 lies one eighth into interval 1. The shift rounds down for negative values too, in step
    // with the floor in the reference.
    EXPECT_EQ(out[1], uint16_t(t[1] + ((int(t[2]) - int(t[1]) + 4) >> 3)));
    EXPECT_EQ(out[2], t[0]);

    float fin[2] = {-0.5f, 2.0f}, fout[2];
    Routine(kApplyCurve32fSlot)(fin, fout, 1, 2, 8, 8, t.data());
    // Inputs outside 0 to 1 take the first and the last entry, scaled by 32768.
    EXPECT_EQ(fout[0], float(t[0]) / 32768.0f);
    EXPECT_EQ(fout[1], float(t[4096]) / 32768.0f);

    auto full = CurveTable(257, 41);
    uint16_t fv[2] = {256, 65535}, fo[2];
    Routine(kApplyCurve16FullSlot)(fv, fo, 2, 1, 2, 2, full.data());
    // 256 is the largest fraction and still belongs to interval 0, although the next entry is 257
    // away. The integer division truncates toward zero, as the reference does.
    int num = 256 * (int(full[1]) - int(full[0])) + 127;
    EXPECT_EQ(fo[0], uint16_t(full[0] + num / 255));
    // Full scale ends on entry 255 and not on the last one, 256.
    EXPECT_EQ(fo[1], full[255]);

    uint16_t inv[2] = {0, 32768};
    // Source and destination are the same row, so the routine must also work in place.
    Routine(kInvertRect16Slot)(inv, inv, 1, 2, 4, 4);
    EXPECT_EQ(inv[0], 32768);
    EXPECT_EQ(inv[1], 0);
}

}  // namespace
