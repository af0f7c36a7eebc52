/*
 * Checks the box-average and filter resampling routines of the kRsmp table against slow references
 * worked out sample by sample. A parameterized fixture runs them over a list of geometries: it
 * draws runs or filter tables from seeded generators, calls a routine, gathers each output's input
 * samples into a vector and compares the result with RefMean or RefFilter. The plain tests after
 * it use small fixed or seeded data for rounding, clamping, zero runs, missing taps, in-place use
 * and empty sizes. Strides in the calls written out by hand are byte counts.
 */
#include "PlaneTestUtil.h"

#include "pixelprocs/Registry.h"
#include "pixelprocs/Rsmp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace pixelprocs;
using namespace pixelprocs::rsmp;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

// Source samples kept on both sides of the range that start indices point into. The longest
// filter, 20 taps, reads from start - 9 to start + 10, so 10 is the least margin that keeps its
// window inside the plane.
constexpr int32_t kMargin = 10;

// The slot number carries no type, so the Fn named by the caller has to match the signature of the
// routine in that slot.
template <class Fn>
Fn RsmpPassesSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kRsmp), slot);
}

// ---- references from the rules' formulas, in double precision

// The average of n samples summing to s, rounded half up (exact in double for any 32-bit sum).
uint32_t RoundedMean(uint32_t s, uint32_t n)
{
    // Adding 0.5 before floor sends halves up: a sum of 501 over 2 samples gives 250.5 and so 251.
    return uint32_t(std::floor(double(s) / n + 0.5));
}
// The reciprocal rule: (s + floor(n/2)) times floor(2^24 / n), scaled by 2^-24 and rounded down.
// It can come out one below the rounded mean.
uint32_t ReciprocalMean(uint32_t s, uint32_t n)
{
    // For s = 2 and n = 3 the reciprocal is 5592405 and (2 + 1) * 5592405 = 16777215, one short of
    // 2^24, so the result is 0 where the rounded mean is 1. For n = 8 the reciprocal is a whole
    // number and both means agree.
    const double reciprocal = std::floor(16777216.0 / n);
    return uint32_t(std::floor((s + std::floor(n / 2.0)) * reciprocal / 16777216.0));
}
// Along rows the division is exact up to 8 samples; down columns the reciprocal always applies.
uint32_t RefRowMean8(uint32_t s, uint32_t n)
{
    // A run of 1, 1, 0 therefore averages to 1 here and to 0 in RefColMean8, while from 9 samples
    // on the two directions agree.
    return n <= 8 ? RoundedMean(s, n) : ReciprocalMean(s, n);
}
uint32_t RefColMean8(uint32_t s, uint32_t n)
{
    return ReciprocalMean(s, n);
}

// Picks the rule by sample type and, for 8-bit samples only, by direction. The run must not be
// empty because n is a divisor; CheckBoxes expects the old destination value in that case instead
// of calling this.
template <class T>
T RefMean(const std::vector<T>& v, bool column)
{
    uint32_t n = uint32_t(v.size());
    if constexpr (std::is_floating_point_v<T>) {
        // Single precision by rule: the reciprocal, every partial sum and the product are rounded.
        float rec = 1.0f / float(n), s = 0.0f;
        // Added in run order, because the tests compare floats for exact equality and another
        // order could round differently.
        for (T x : v)
            s += x;
        return s * rec;
    } else {
        uint32_t s = 0;
        for (T x : v)
            s += x;
        if constexpr (sizeof(T) == 1)
            return T(column ? RefColMean8(s, n) : RefRowMean8(s, n));
        else
            return T(RoundedMean(s, n));
    }
}

// The weighted sum in units of 1/16384, rounded half up and clamped for integer samples (16-bit
// samples to 0..32768); float samples follow the rule's single-precision sums.
template <class T>
T RefFilter(const std::vector<T>& samples, const int16_t* w, int taps)
{
    if constexpr (std::is_floating_point_v<T>) {
        float a = 0.0f;
        // Taps are added from first to last and scaled once at the end; this order matters since
        // float results are compared exactly.
        for (int t = 0; t < taps; ++t)
            a += float(w[t]) * samples[t];
        return a * (1.0f / 16384.0f);
    } else {
        double a = 0.0;
        for (int t = 0; t < taps; ++t)
            a += double(samples[t]) * w[t];
        // Halves go up for negative sums too: -0.5 becomes 0, while -0.75 becomes -1 and is left
        // to the clamp.
        const double v = std::floor(a / 16384.0 + 0.5);
        const double maxV = sizeof(T) == 1 ? 255.0 : 32768.0;
        // Clamped while still a double, since converting a value outside the range of T to an
        // unsigned type is undefined.
        return T(v < 0 ? 0.0 : v > maxV ? maxV : v);
    }
}

// Inputs of one filter pass. starts and phases have one entry per output, and weights holds 128
// rows of taps values, so output j uses the row that begins at phases[j] * taps.
struct Table {
    std::vector<int32_t> starts;
    std::vector<uint8_t> phases;
    std::vector<int16_t> weights;
    int16_t taps;
};

// Starts fall in 0 to sourceCount - 1, so sourceCount must be positive. Equal arguments give equal
// tables.
Table MakeTable(int32_t outputs, int32_t sourceCount, int16_t taps, uint32_t seed)
{
    std::mt19937 rng(seed);
    // Eight zero weights follow the 128 rows, and the fill loop below stops before them. A
    // negative taps counts as 0 here, so the size cannot wrap.
    Table t{{}, {}, std::vector<int16_t>(128 * size_t(std::max<int>(taps, 0)) + 8, 0), taps};
    for (int32_t j = 0; j < outputs; ++j) {
        t.starts.push_back(int32_t(rng() % uint32_t(sourceCount)));
        t.phases.push_back(uint8_t(rng() % 128));
    }
    // Weights run from -4000 to 19999 and their rows are not normalized, so integer results can
    // fall below 0 or exceed full scale and reach the clamp in RefFilter.
    for (size_t i = 0; i + 8 < t.weights.size(); ++i)
        t.weights[i] = int16_t(int32_t(rng() % 24000) - 4000);
    return t;
}

// Lengths run from 0 to maxRun, or from 1 to maxRun + 1 when zero is not allowed, so the longest
// run can be one more than maxRun.
std::vector<int32_t> MakeRuns(int32_t outputs, uint32_t seed, int32_t maxRun, bool allowZero)
{
    std::mt19937 rng(seed);
    std::vector<int32_t> runs;
    for (int32_t j = 0; j < outputs; ++j)
        runs.push_back(int32_t(rng() % uint32_t(maxRun + 1)) + (allowZero ? 0 : 1));
    return runs;
}

int32_t Sum(const std::vector<int32_t>& v)
{
    int32_t s = 0;
    for (int32_t x : v)
        s += x;
    return s;
}

// Windows begin at start + 1 - taps / 2 with integer division: 4 taps begin at start - 1, 3 taps
// at start, and a single tap reads start + 1.
const int16_t kTapCounts[] = {2, 4, 6, 8, 3, 5, 20, 1};

// The parameter describes the destination. Each source is sized from the runs or start indices
// instead and gets the opposite upward flag, so the two planes of a call differ in layout.
class RsmpPasses : public ::testing::TestWithParam<Geometry> {
protected:
    // Runs one pair of box-average routines, first along rows and then down columns. zeroRuns
    // governs the row direction only; the column pass draws zero runs for all sample types.
    template <class T>
    void CheckBoxes(int horzSlot, int vertSlot, bool zeroRuns)
    {
        const Geometry g = GetParam();
        // For 8-bit rows, runs up to 3 and up to 8 use the exact division, and runs up to 20 also
        // reach the reciprocal rule.
        for (int32_t maxRun : {3, 8, 20}) {
            // Along rows: g.rows rows of g.cols outputs.
            auto runs = MakeRuns(g.cols, uint32_t(maxRun), maxRun, zeroRuns);
            // At least one column, because the runs may all be zero and sum to 0.
            Plane<T> src({g.rows, std::max(Sum(runs), 1), g.extra + 1, !g.upward}, 1);
            // before keeps the contents from ahead of the call, which outputs with a zero run must
            // still show afterwards.
            Plane<T> dst(g, 2), before = dst;
            RsmpPassesSlot<BoxAverageFn<T>>(horzSlot)(src.data(), dst.data(), g.rows, g.cols, runs.data(),
                                                      src.oddStrideShift(), dst.oddStrideShift());
            for (int r = 0; r < g.rows; ++r) {
                int off = 0;
                for (int k = 0; k < g.cols; ++k) {
                    std::vector<T> run;
                    for (int i = 0; i < runs[k]; ++i)
                        run.push_back(src.at(r, off + i));
                    // A zero run moves the offset by nothing, so the next run starts at the same
                    // source sample.
                    off += runs[k];
                    ASSERT_EQ(dst.at(r, k), run.empty() ? before.at(r, k) : RefMean(run, false)) << r << "," << k;
                }
            }
            EXPECT_TRUE(dst.GuardsIntact());

            // Down columns: g.rows output rows of g.cols columns.
            auto vruns = MakeRuns(g.rows, uint32_t(maxRun) + 7, maxRun, true);
            Plane<T> vsrc({std::max(Sum(vruns), 1), g.cols, g.extra + 2, !g.upward}, 3);
            Plane<T> vdst(g, 4), vbefore = vdst;
            RsmpPassesSlot<BoxAverageFn<T>>(vertSlot)(vsrc.data(), vdst.data(), g.rows, g.cols, vruns.data(),
                                                      vsrc.oddStrideShift(), vdst.oddStrideShift());
            int row = 0;
            for (int r = 0; r < g.rows; ++r) {
                for (int c = 0; c < g.cols; ++c) {
                    std::vector<T> run;
                    for (int i = 0; i < vruns[r]; ++i)
                        run.push_back(vsrc.at(row + i, c));
                    ASSERT_EQ(vdst.at(r, c), run.empty() ? vbefore.at(r, c) : RefMean(run, true)) << r << "," << c;
                }
                // Advanced once per output row, after its columns, because one run of source rows
                // serves the whole row.
                row += vruns[r];
            }
            EXPECT_TRUE(vdst.GuardsIntact());
        }
    }

    // Runs one pair of filter routines for each entry of kTapCounts. Along rows, starts and phases
    // belong to columns; down columns they belong to rows, so each direction needs a table of its
    // own length.
    template <class T>
    void CheckFilters(int horzSlot, int vertSlot)
    {
        const Geometry g = GetParam();
        const int32_t n = g.cols + 3;
        for (int16_t taps : kTapCounts) {
            Table t = MakeTable(g.cols, n, taps, uint32_t(taps) * 31);
            Plane<T> src({g.rows, n + 2 * kMargin, g.extra, !g.upward}, 5);
            Plane<T> dst(g, 6);
            // The routine gets the address of source position 0, which lies kMargin samples into
            // the plane, so windows can reach negative positions.
            RsmpPassesSlot<FilterFn<T>>(horzSlot)(&src.at(0, kMargin), dst.data(), g.rows, g.cols, t.starts.data(),
                                                  t.phases.data(), src.oddStrideShift(), dst.oddStrideShift(), taps,
                                                  t.weights.data());
            for (int r = 0; r < g.rows; ++r)
                for (int j = 0; j < g.cols; ++j) {
                    std::vector<T> s;
                    for (int k = 0; k < taps; ++k)
                        s.push_back(src.at(r, kMargin + t.starts[j] + 1 - taps / 2 + k));
                    // The offset of the weight row depends on the taps of this pass, because the
                    // table is packed without gaps between phases.
                    ASSERT_EQ(dst.at(r, j), RefFilter(s, &t.weights[size_t(t.phases[j]) * taps], taps))
                        << "taps " << taps << " at " << r << "," << j;
                }
            EXPECT_TRUE(dst.GuardsIntact());

            const int32_t m = g.rows + 2;
            Table v = MakeTable(g.rows, m, taps, uint32_t(taps) * 37);
            Plane<T> vsrc({m + 2 * kMargin, g.cols, g.extra + 1, !g.upward}, 7);
            Plane<T> vdst(g, 8);
            RsmpPassesSlot<FilterFn<T>>(vertSlot)(&vsrc.at(kMargin, 0), vdst.data(), g.rows, g.cols, v.starts.data(),
                                                  v.phases.data(), vsrc.oddStrideShift(), vdst.oddStrideShift(), taps,
                                                  v.weights.data());
            for (int r = 0; r < g.rows; ++r)
                for (int c = 0; c < g.cols; ++c) {
                    std::vector<T> s;
                    for (int k = 0; k < taps; ++k)
                        s.push_back(vsrc.at(kMargin + v.starts[r] + 1 - taps / 2 + k, c));
                    ASSERT_EQ(vdst.at(r, c), RefFilter(s, &v.weights[size_t(v.phases[r]) * taps], taps))
                        << "taps " << taps << " at " << r << "," << c;
                }
            EXPECT_TRUE(vdst.GuardsIntact());
        }
    }
};

TEST_P(RsmpPasses, BoxAverages8)
{
    CheckBoxes<uint8_t>(kBoxAverageHorz8, kBoxAverageVert8, true);
}
// Zero runs are left out of the rows here; ZeroRunsAlongWideRowsAreSkipped covers them with fixed
// values. The columns still get them.
TEST_P(RsmpPasses, BoxAverages16)
{
    CheckBoxes<uint16_t>(kBoxAverageHorz16, kBoxAverageVert16, false);
}
TEST_P(RsmpPasses, BoxAverages32f)
{
    CheckBoxes<float>(kBoxAverageHorz32f, kBoxAverageVert32f, false);
}
TEST_P(RsmpPasses, Filters8)
{
    CheckFilters<uint8_t>(kFilterHorz8, kFilterVert8);
}
TEST_P(RsmpPasses, Filters16)
{
    CheckFilters<uint16_t>(kFilterHorz16, kFilterVert16);
}
TEST_P(RsmpPasses, Filters32f)
{
    CheckFilters<float>(kFilterHorz32f, kFilterVert32f);
}

INSTANTIATE_TEST_SUITE_P(Geometries, RsmpPasses, ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

TEST(Rsmp, EveryEightBitRunMean)
{
    // Every sum of every run length up to 40, along rows and down columns.
    for (uint32_t n = 1; n <= 40; ++n) {
        // Holds 256 runs of n samples side by side. Run v begins with v and goes on with (i * 97 +
        // v) % 256, so n = 1 gives each byte value once and longer runs give mixed sums.
        std::vector<uint8_t> row(n * 256);
        std::vector<int32_t> runs(256, int32_t(n));
        for (uint32_t v = 0; v < 256; ++v)
            for (uint32_t i = 0; i < n; ++i)
                row[v * n + i] = uint8_t(i == 0 ? v : (i * 97 + v) % 256);
        std::vector<uint8_t> out(256), col(256);
        // A single row has no next row to step to, so both strides are passed as 0.
        Routine(kBoxAverageHorz8Slot)(row.data(), out.data(), 1, 256, runs.data(), 0, 0);
        // The same runs as columns: one column per run, n rows.
        std::vector<uint8_t> band(n * 256);
        for (uint32_t v = 0; v < 256; ++v)
            for (uint32_t i = 0; i < n; ++i)
                band[i * 256 + v] = row[v * n + i];
        int32_t one = int32_t(n);
        Routine(kBoxAverageVert8Slot)(band.data(), col.data(), 1, 256, &one, 256, 256);
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t s = 0;
            for (uint32_t i = 0; i < n; ++i)
                s += row[v * n + i];
            ASSERT_EQ(out[v], RefRowMean8(s, n)) << n << " " << v;
            ASSERT_EQ(col[v], RefColMean8(s, n)) << n << " " << v;
        }
    }
}

TEST(Rsmp, ExampleValues)
{
    // 1, 1, 0: one along a row, zero down a column.
    uint8_t three[3] = {1, 1, 0}, out = 99;
    int32_t run3 = 3;
    Routine(kBoxAverageHorz8Slot)(three, &out, 1, 1, &run3, 3, 1);
    EXPECT_EQ(out, 1);
    // A source stride of 1 byte turns the same three values into a column of one-sample rows.
    Routine(kBoxAverageVert8Slot)(three, &out, 1, 1, &run3, 1, 1);
    EXPECT_EQ(out, 0);
    // Nine samples summing to 5 average to 0 both ways.
    uint8_t nine[9] = {1, 1, 1, 1, 1, 0, 0, 0, 0};
    int32_t run9 = 9;
    // Neither rule can produce 99 from these samples, so a call that writes nothing fails the
    // check.
    out = 99;
    // (5 + 4) * 1864135 = 16777215 is again one short of 2^24, which gives 0 although 5 / 9 would
    // round to 1.
    Routine(kBoxAverageHorz8Slot)(nine, &out, 1, 1, &run9, 9, 1);
    EXPECT_EQ(out, 0);
    out = 99;
    Routine(kBoxAverageVert8Slot)(nine, &out, 1, 1, &run9, 1, 1);
    EXPECT_EQ(out, 0);
    // Runs of 1 copy, a zero run skips without consuming.
    uint8_t src[4] = {10, 20, 30, 40}, dst[4] = {7, 7, 7, 7};
    // The runs begin at source samples 0, 1, 1 and 2, so the last output averages 30 and 40 to 35.
    int32_t runs[4] = {1, 0, 1, 2};
    Routine(kBoxAverageHorz8Slot)(src, dst, 1, 4, runs, 4, 4);
    EXPECT_EQ(dst[0], 10);
    EXPECT_EQ(dst[1], 7);
    EXPECT_EQ(dst[2], 20);
    EXPECT_EQ(dst[3], 35);
    // 32768 does not fit a signed 16-bit value, so it comes through only if samples are handled as
    // unsigned.
    uint16_t s16[2] = {5, 32768}, d16[2] = {0, 0};
    float sf[2] = {0.25f, 0.75f}, df[2] = {0, 0};
    int32_t ones[2] = {1, 1};
    Routine(kBoxAverageHorz16Slot)(s16, d16, 1, 2, ones, 4, 4);
    Routine(kBoxAverageHorz32fSlot)(sf, df, 1, 2, ones, 8, 8);
    EXPECT_EQ(d16[1], 32768);
    EXPECT_EQ(df[0], 0.25f);
}

TEST(Rsmp, LinearPhaseZeroReproducesAndCubicOvershootClamps)
{
    std::vector<int16_t> linear(2 * 128 + 8, 0);
    for (int p = 0; p < 128; ++p) {
        // Each pair sums to 16384. Phase 0 is (16384, 0), which returns the sample at the start
        // index itself.
        linear[2 * p] = int16_t(16384 - 128 * p);
        linear[2 * p + 1] = int16_t(128 * p);
    }
    uint8_t row[30];
    for (int i = 0; i < 30; ++i)
        row[i] = uint8_t(i * 8 + 3);
    int32_t starts[5] = {0, 3, 7, 9, 4};
    uint8_t phases[5] = {0, 0, 0, 0, 0};
    uint8_t out[5];
    Routine(kFilterHorz8Slot)(row + 10, out, 1, 5, starts, phases, 30, 5, 2, linear.data());
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(out[j], row[10 + starts[j]]);

    // A cubic row with negative lobes over an edge 0 -> full scale.
    std::vector<int16_t> cubic(4 * 128 + 8, 0);
    // All phases share the same four weights. They sum to 16384, so a flat area would keep its
    // value.
    for (int p = 0; p < 128; ++p) {
        cubic[4 * p] = -2000;
        cubic[4 * p + 1] = 18384;
        cubic[4 * p + 2] = 2000;
        cubic[4 * p + 3] = -2000;
    }
    uint8_t edge8[4] = {255, 255, 0, 0};
    uint16_t edge16[4] = {32768, 32768, 0, 0};
    float edgef[4] = {1, 1, 0, 0};
    // Four taps begin at start - 1, so a start of 1 covers samples 0 to 3, the whole edge.
    int32_t s1[1] = {1};
    uint8_t ph[1] = {0};
    uint8_t o8;
    uint16_t o16;
    float of;
    Routine(kFilterHorz8Slot)(edge8, &o8, 1, 1, s1, ph, 4, 1, 4, cubic.data());
    Routine(kFilterHorz16Slot)(edge16, &o16, 1, 1, s1, ph, 8, 2, 4, cubic.data());
    Routine(kFilterHorz32fSlot)(edgef, &of, 1, 1, s1, ph, 16, 4, 4, cubic.data());
    EXPECT_EQ(o8, 255);
    EXPECT_EQ(o16, 32768);
    EXPECT_FLOAT_EQ(of, (-2000.0f + 18384.0f) / 16384.0f);
    uint8_t low8[4] = {0, 0, 255, 255};
    uint16_t low16[4] = {0, 0, 32768, 32768};
    float lowf[4] = {0, 0, 1, 1};
    // With the edge rising, 255 * -3000 / 16384 is about -46.7, which the 8-bit form clamps to 0,
    // while float keeps -3000 / 16384, about -0.18.
    for (int p = 0; p < 128; ++p) {
        cubic[4 * p] = 0;
        cubic[4 * p + 1] = 1000;
        cubic[4 * p + 2] = -3000;
        cubic[4 * p + 3] = 0;
    }
    Routine(kFilterHorz8Slot)(low8, &o8, 1, 1, s1, ph, 4, 1, 4, cubic.data());
    Routine(kFilterHorz16Slot)(low16, &o16, 1, 1, s1, ph, 8, 2, 4, cubic.data());
    Routine(kFilterHorz32fSlot)(lowf, &of, 1, 1, s1, ph, 16, 4, 4, cubic.data());
    EXPECT_EQ(o8, 0);
    EXPECT_EQ(o16, 0);
    EXPECT_LT(of, 0.0f);
}

// With 0 taps the 8-bit routines copy the sample after the start index, so starts 1 and 3 pick 3
// and 5, whereas the 16-bit one writes an empty sum, 0. A negative count gives 0 in 8-bit as well.
TEST(Rsmp, ZeroAndNegativeTapCounts)
{
    uint8_t row[6] = {1, 2, 3, 4, 5, 6};
    uint16_t row16[6] = {100, 200, 300, 400, 500, 600};
    int32_t starts[2] = {1, 3};
    uint8_t phases[2] = {5, 9};
    int16_t weights[8] = {};
    uint8_t o8[2];
    // Preset to 9, so the zeros checked below must have been written by the call.
    uint16_t o16[2] = {9, 9};
    Routine(kFilterHorz8Slot)(row, o8, 1, 2, starts, phases, 6, 2, 0, weights);
    EXPECT_EQ(o8[0], 3);
    EXPECT_EQ(o8[1], 5);
    Routine(kFilterHorz16Slot)(row16, o16, 1, 2, starts, phases, 12, 4, 0, weights);
    EXPECT_EQ(o16[0], 0);
    EXPECT_EQ(o16[1], 0);
    Routine(kFilterHorz8Slot)(row, o8, 1, 2, starts, phases, 6, 2, -3, weights);
    EXPECT_EQ(o8[0], 0);
    // Down a column with no taps: the row after the start index is copied.
    uint8_t band[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    uint8_t vout[2][3] = {};
    int32_t vstarts[2] = {0, 2};
    Routine(kFilterVert8Slot)(&band[0][0], &vout[0][0], 2, 3, vstarts, phases, 3, 3, 0, weights);
    EXPECT_EQ(vout[0][2], 6);
    EXPECT_EQ(vout[1][0], 10);
}

// Each run has at least one sample, so output k never lands beyond the samples its own run has
// used up, and writing over the source loses nothing still to be read.
TEST(Rsmp, BoxInPlaceThenFilterMatchesSeparateBuffers)
{
    std::mt19937 rng(3);
    const int32_t width = 97;
    std::vector<int32_t> runs = {3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 4};
    std::vector<uint8_t> src(2 * width);
    for (auto& v : src)
        v = uint8_t(rng());
    std::vector<uint8_t> inPlace = src, separate(2 * width, 0);
    Routine(kBoxAverageHorz8Slot)(inPlace.data(), inPlace.data(), 2, int32_t(runs.size()), runs.data(), width, width);
    Routine(kBoxAverageHorz8Slot)(src.data(), separate.data(), 2, int32_t(runs.size()), runs.data(), width, width);
    // Only the outputs are compared, since the rest of an in-place row began as source data and
    // the rest of the separate one as zeros.
    for (int r = 0; r < 2; ++r)
        for (size_t k = 0; k < runs.size(); ++k)
            ASSERT_EQ(inPlace[r * width + k], separate[r * width + k]);
    // Down columns in place as well.
    std::vector<uint8_t> band(12 * 5), vsep(12 * 5, 0);
    for (auto& v : band)
        v = uint8_t(rng());
    std::vector<uint8_t> vin = band;
    // 3 + 1 + 4 + 4 uses up the 12 rows of the band and leaves 4 output rows of 5, the 20 bytes
    // compared below.
    std::vector<int32_t> vruns = {3, 1, 4, 4};
    Routine(kBoxAverageVert8Slot)(vin.data(), vin.data(), 4, 5, vruns.data(), 5, 5);
    Routine(kBoxAverageVert8Slot)(band.data(), vsep.data(), 4, 5, vruns.data(), 5, 5);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(vin[i], vsep[i]);
}

}  // namespace

namespace {

TEST(RsmpEmpty, NoRowsOrOutputsTouchNothing)
{
    // Covers zero and negative sizes in both dimensions. The first entry names std::pair so that
    // the type of the braced ones can be deduced.
    for (auto [rows, count] : {std::pair{0, 5}, {5, 0}, {-2, 5}, {5, -1}}) {
        // With null pointers throughout, reading a single run, start index or sample would
        // dereference null.
        Routine(kBoxAverageHorz8Slot)(nullptr, nullptr, rows, count, nullptr, 8, 8);
        Routine(kBoxAverageVert8Slot)(nullptr, nullptr, rows, count, nullptr, 8, 8);
        Routine(kBoxAverageHorz16Slot)(nullptr, nullptr, rows, count, nullptr, 8, 8);
        Routine(kBoxAverageVert32fSlot)(nullptr, nullptr, rows, count, nullptr, 8, 8);
        Routine(kFilterHorz8Slot)(nullptr, nullptr, rows, count, nullptr, nullptr, 8, 8, 4, nullptr);
        Routine(kFilterVert8Slot)(nullptr, nullptr, rows, count, nullptr, nullptr, 8, 8, 0, nullptr);
        Routine(kFilterVert16Slot)(nullptr, nullptr, rows, count, nullptr, nullptr, 8, 8, 4, nullptr);
        Routine(kFilterHorz32fSlot)(nullptr, nullptr, rows, count, nullptr, nullptr, 8, 8, 4, nullptr);
    }
    SlotAs<void (*)()>(TableOf(kRsmp), kEmpty4)();
}

}  // namespace

namespace {

// A zero run along a 16-bit or float row would divide by zero; it is skipped as
// the 8-bit form skips it.
TEST(RsmpEmpty, ZeroRunsAlongWideRowsAreSkipped)
{
    // The last run averages 200 and 301 to 250.5, rounded up to 251. The float values are exact in
    // binary, so they can be compared for equality.
    uint16_t s16[3] = {100, 200, 301}, d16[3] = {7, 7, 7};
    float sf[3] = {0.5f, 0.25f, 1.0f}, df[3] = {7, 7, 7};
    int32_t runs[3] = {1, 0, 2};
    Routine(kBoxAverageHorz16Slot)(s16, d16, 1, 3, runs, 6, 6);
    Routine(kBoxAverageHorz32fSlot)(sf, df, 1, 3, runs, 12, 12);
    EXPECT_EQ(d16[0], 100);
    EXPECT_EQ(d16[1], 7);
    EXPECT_EQ(d16[2], 251);
    EXPECT_EQ(df[0], 0.5f);
    EXPECT_EQ(df[1], 7.0f);
    EXPECT_EQ(df[2], 0.625f);
}

}  // namespace
