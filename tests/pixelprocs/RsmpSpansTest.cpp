/*
 * Checks the kRsmp routines that sample a source along a line, map and fill trapezoids, and
 * resample rows with an offset and width of their own. Span results are compared with RefSpan,
 * which splits a span into pieces and steps each in 16.16 fixed point. The trapezoid mapping tests
 * pass recording callbacks instead of a sampler, so they check the requested columns, offsets and
 * coordinates rather than pixels; the callbacks write to globals that a test has to set or clear
 * before each call. Fills and mapped rows are compared with direct evaluation of their coverage
 * and position formulas.
 */
#include "pixelprocs/Registry.h"
#include "pixelprocs/Rsmp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::rsmp;

namespace {

// CheckSpan receives its slot as a run-time number, so the signature has to be supplied separately
// and must match the routine.
template <class Fn>
Fn RsmpSpansSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kRsmp), slot);
}

// A source of rows x cols samples with a rim of 3 samples on every side.
template <class T>
struct RsmpSpansSource {
    // pitch counts samples, not bytes, and includes the rim on both sides.
    int32_t rows, cols, pitch;
    std::vector<T> mem;
    RsmpSpansSource(int32_t r, int32_t c, uint32_t seed)
        : rows(r), cols(c), pitch(c + 6), mem(size_t((r + 6) * (c + 6)))
    {
        std::mt19937 rng(seed);
        // 16-bit samples run from 0 to 32768 and floats from 0 to 1. The mixed conditional has
        // type float, which holds all these integers exactly.
        for (auto& s : mem)
            s = T(sizeof(T) == 1 ? rng() % 256 : sizeof(T) == 2 ? rng() % 32769 : float(rng() % 1000) / 999.0f);
    }
    // Address of sample (0, 0), behind the rim, so rim rows above and rim columns to the left lie
    // at negative offsets from it.
    const T* origin() const { return &mem[size_t(3 * pitch + 3)]; }
    // Takes rows -3 to rows + 2 and columns -3 to cols + 2. The range is not checked.
    T at(int64_t r, int64_t c) const { return mem[size_t((r + 3) * pitch + c + 3)]; }
    int32_t stride() const { return pitch * int32_t(sizeof(T)); }
};

// The span rule written out: pieces of at most 250 by halving, each piece
// stepping its own 16.16 position from its start.
struct Piece {
    // The start of the piece in single precision, as recomputed at each split; first is the index
    // of its first output sample.
    float u, v;
    int32_t first, count;
};

// Appends pieces in output order. The first half is split by recursion and the loop goes on with
// the rest, so 600 becomes 300 + 300 and then four pieces of 150, and 251 becomes 125 + 126. A
// count of 0 or less adds nothing.
void RsmpSpansPieces(float u, float v, float du, float dv, int32_t first, int32_t count, std::vector<Piece>& out)
{
    while (count > 250) {
        const int32_t h = count / 2;
        RsmpSpansPieces(u, v, du, dv, first, h, out);
        first += h;
        // The product and the sum are each cast back to float, since later positions depend on
        // these exact roundings and extra precision would change them.
        u = float(u + float(float(h) * du));
        v = float(v + float(float(h) * dv));
        count -= h;
    }
    if (count > 0)
        out.push_back({u, v, first, count});
}

// Returns the expected destination: a copy of before in which only sampled positions are
// overwritten, so skipped samples and the tail keep their old values.
template <class S, class D, class Convert>
std::vector<D> RefSpan(const RsmpSpansSource<S>& src, float u, float v, float du, float dv, int32_t count, bool clipped,
                       const std::vector<D>& before, Convert convert)
{
    std::vector<D> out = before;
    std::vector<Piece> pieces;
    RsmpSpansPieces(u, v, du, dv, 0, count, pieces);
    for (const Piece& p : pieces) {
        // floor keeps positions just below 0 outside the source: -0.5 becomes -32768, and shifting
        // that by 16 gives column -1. Cutting -0.5 to a whole sample would give column 0 instead.
        int64_t U = int64_t(std::floor(double(p.u) * 65536)), V = int64_t(std::floor(double(p.v) * 65536));
        const int64_t dU = int64_t(std::floor(double(du) * 65536)), dV = int64_t(std::floor(double(dv) * 65536));
        // Starts afresh for each piece, so a piece that leaves the source ends only itself and the
        // next one looks for an entry again.
        bool entered = false;
        for (int32_t k = 0; k < p.count; ++k, U += dU, V += dV) {
            const int64_t row = V >> 16, col = U >> 16;
            const bool inside = row >= 0 && row < src.rows && col >= 0 && col < src.cols;
            // A straight line meets a rectangle in one stretch, so once it has left, no later
            // sample of the piece can be inside.
            if (clipped && !inside && entered)
                break;
            if (clipped && !inside)
                continue;
            // Without clipping the position goes on unchecked, so the caller has to supply lines
            // that stay inside the source.
            entered = true;
            out[size_t(p.first + k)] = convert(src.at(row, col));
        }
    }
    return out;
}

// Compares one routine with RefSpan over 60 lines on a 40 x 50 source. The slot number seeds the
// source and the lines, so the cases repeat from run to run.
template <class S, class D, class Convert>
void CheckSpan(int slot, bool clipped, Convert convert)
{
    std::mt19937 rng{uint32_t(slot)};
    const RsmpSpansSource<S> src(40, 50, uint32_t(slot));
    const int32_t bounds[2] = {src.rows, src.cols};
    for (int iter = 0; iter < 60; ++iter) {
        // The first case is fixed at 600 samples, which guarantees a span that has to be split;
        // the others have 0 to 699.
        const int32_t count = iter == 0 ? 600 : int32_t(rng() % 700);
        float u, v, du, dv;
        if (clipped) {
            // Lines that may start outside, cross the source and leave it.
            u = float(int(rng() % 90) - 20) + float(rng() % 1000) / 1000.0f;
            // The cast to int comes before the subtraction, as the generator's unsigned result
            // would wrap below 0. v then runs from -20 to just under 60 across the 40 source rows.
            v = float(int(rng() % 80) - 20) + float(rng() % 1000) / 1000.0f;
            // Steps are at most a third of a sample per output, in either direction.
            du = (float(rng() % 2001) - 1000.0f) / 3000.0f;
            dv = (float(rng() % 2001) - 1000.0f) / 3000.0f;
        } else {
            // Lines that stay inside: from a point inside towards another point inside.
            const float u1 = float(rng() % 4900) / 100.0f, v1 = float(rng() % 3900) / 100.0f;
            u = float(rng() % 4900) / 100.0f;
            v = float(rng() % 3900) / 100.0f;
            // At least 2, so the divisions below never see 0. The second point is n steps away, so
            // the last sample stops at least one step short of it.
            const int32_t n = count > 1 ? count : 2;
            du = (u1 - u) / float(n);
            dv = (v1 - v) / float(n);
        }
        // Eight extra samples follow the span. Comparing whole vectors then also shows a write
        // past the end.
        std::vector<D> dst(size_t(count) + 8, D(7)), before = dst;
        RsmpSpansSlot<SampleSpanFn>(slot)(u, v, du, dv, src.origin(), dst.data(), bounds, count, src.stride());
        const std::vector<D> want = RefSpan<S, D>(src, u, v, du, dv, count, clipped, before, convert);
        ASSERT_EQ(dst, want) << slot << " iter " << iter;
    }
}

}  // namespace

TEST(RsmpSpans, AgreeWithTheSteppingRule)
{
    auto copy8 = [](uint8_t s) { return s; };
    auto copy16 = [](uint16_t s) { return s; };
    auto copyF = [](float s) { return s; };
    // 255 becomes 32768, and 128 becomes 16448.25, rounded to 16448. On the way back 16384 gives
    // 127.5, which lround takes to 128.
    auto to16 = [](uint8_t s) { return uint16_t(std::lround(s * 32768.0 / 255.0)); };
    auto to8 = [](uint16_t s) { return uint8_t(std::lround(s * 255.0 / 32768.0)); };
    for (bool clipped : {false, true}) {
        CheckSpan<uint8_t, uint8_t>(clipped ? kSampleSpanClipped8 : kSampleSpan8, clipped, copy8);
        CheckSpan<uint8_t, uint16_t>(clipped ? kSampleSpanClipped8To16 : kSampleSpan8To16, clipped, to16);
        CheckSpan<uint16_t, uint8_t>(clipped ? kSampleSpanClipped16To8 : kSampleSpan16To8, clipped, to8);
        CheckSpan<uint16_t, uint16_t>(clipped ? kSampleSpanClipped16 : kSampleSpan16, clipped, copy16);
        CheckSpan<float, float>(clipped ? kSampleSpanClipped32f : kSampleSpan32f, clipped, copyF);
    }
}

TEST(RsmpSpans, LongSpansRestartFromRecomputedPositions)
{
    // A step that is not a multiple of 2^-16 drifts when stepped in fixed point;
    // 600 samples come in four pieces of 150, each starting afresh.
    RsmpSpansSource<uint8_t> src(1, 700, 1);
    // Each sample holds its own column modulo 256, so an output value tells which column was read.
    for (int32_t c = 0; c < 700; ++c)
        src.mem[size_t(3 * src.pitch + 3 + c)] = uint8_t(c);
    const int32_t bounds[2] = {1, 700};
    const float du = 1.0f / 3.0f;
    std::vector<uint8_t> dst(600);
    Routine(kSampleSpan8Slot)(0.0f, 0.5f, du, 0.0f, src.origin(), dst.data(), bounds, 600, src.stride());
    for (int32_t piece = 0; piece < 4; ++piece) {
        // The four starts round to 0, 50, 100 and 150 while the step is 21845 / 65536, slightly
        // under a third. At sample 450 an unbroken walk would stand at 149.998 and read column
        // 149; the fourth piece begins exactly at 150.
        const float start = float(0.0f + float(float(150 * piece) * du));
        // Within a piece: floor(start * 65536) + k * floor(du * 65536), in whole samples.
        const int64_t U0 = int64_t(std::floor(double(start) * 65536)), dU = int64_t(std::floor(double(du) * 65536));
        for (int32_t k = 0; k < 150; ++k)
            ASSERT_EQ(dst[size_t(150 * piece + k)], uint8_t((U0 + k * dU) >> 16)) << piece << " " << k;
    }
    // A single fixed-point walk over 600 samples would have come out short by then.
    EXPECT_EQ(dst[599], uint8_t(std::floor(599.0 / 3.0)));
}

TEST(RsmpSpans, DepthConversionsReachFullScale)
{
    const uint8_t s8 = 255;
    const uint16_t s16 = 32768;
    const int32_t bounds[2] = {1, 1};
    uint16_t out16 = 0;
    uint8_t out8 = 0;
    // One sample at (0, 0) without any step. The strides, 1 and 2 bytes, are the size of that
    // single source sample.
    Routine(kSampleSpan8To16Slot)(0, 0, 0, 0, &s8, &out16, bounds, 1, 1);
    Routine(kSampleSpan16To8Slot)(0, 0, 0, 0, &s16, &out8, bounds, 1, 2);
    EXPECT_EQ(out16, 32768);
    EXPECT_EQ(out8, 255);
}

// ---- trapezoids

namespace {

// One recorded sampler call, with the destination given in bytes from gBase.
struct RsmpSpansSpanCall {
    float u, v, du, dv;
    intptr_t dstOffset;
    int32_t count;
};
// Global because a plain function pointer carries no state of its own. The list has to be cleared
// before each checked call, and gBase has to point at the buffer passed as destination.
std::vector<RsmpSpansSpanCall> gRsmpSpansCalls;
const uint8_t* gBase = nullptr;

// Stores its arguments and leaves dst unwritten; the address serves only to work out an offset.
void RsmpSpansRecordSpan(float u, float v, float du, float dv, const void*, void* dst, const int32_t*, int32_t count,
                         int32_t)
{
    gRsmpSpansCalls.push_back({u, v, du, dv, static_cast<uint8_t*>(dst) - gBase, count});
}

void RecordClipped(float u, float v, float du, float dv, const void* s, void* dst, const int32_t* b, int32_t count,
                   int32_t st)
{
    RsmpSpansRecordSpan(u, v, du, dv, s, dst, b, count, st);
    // The sign can mark the routine only because a recorded count is expected to be positive.
    gRsmpSpansCalls.back().count = -count;  // marks the clipped routine
}

}  // namespace

TEST(RsmpTrapezoid, RowsCoverTheColumnsBetweenTheirEdges)
{
    std::vector<uint8_t> row(4 * 100);
    gBase = row.data();
    // A column is covered when its centre x + 0.5 lies between the edges, ends included, and the
    // column is in 0 to lastColumn. Edges 2.5 and 5.5 give columns 2 to 5, 3.7 twice holds no
    // centre, and 2.5 to 90 stops at column 10, which makes 9.
    struct Case {
        float xl, xr;
        int32_t lastColumn;
        int32_t x0, count;  // count 0: no call
    } cases[] = {
        {2.5f, 5.5f, 50, 2, 4},  {5.5f, 2.5f, 50, 2, 4},  {3.5f, 3.5f, 50, 3, 1}, {3.7f, 3.7f, 50, 0, 0},
        {-4.0f, 2.0f, 50, 0, 2}, {2.5f, 90.0f, 10, 2, 9}, {0.4f, 0.6f, 50, 0, 1}, {20.0f, 1.0f, 50, 1, 19},
    };
    for (const auto& c : cases) {
        gRsmpSpansCalls.clear();
        // The steps per row are 0, so the edges still hold these values when they are read again
        // after the call.
        TrapezoidEdge a{c.xl, 10, 20, 0, 0, 0}, b{c.xr, 30, 60, 0, 0, 0};
        // A single row with a shift of 2, which makes the destination offset 4 bytes per column.
        Routine(kMapTrapezoidSlot)(RsmpSpansRecordSpan, nullptr, row.data(), nullptr, &a, &b, c.lastColumn, 1, 0, 0, 2);
        if (c.count == 0) {
            EXPECT_TRUE(gRsmpSpansCalls.empty()) << c.xl;
            continue;
        }
        ASSERT_EQ(gRsmpSpansCalls.size(), 1u) << c.xl;
        EXPECT_EQ(gRsmpSpansCalls[0].count, c.count) << c.xl;
        EXPECT_EQ(gRsmpSpansCalls[0].dstOffset, intptr_t(c.x0) << 2) << c.xl;
        // u and v move linearly from the left edge's values to the right edge's.
        const TrapezoidEdge& l = c.xl <= c.xr ? a : b;
        // Uses the same comparison as l, so two equal edges still come out as one left and one
        // right edge.
        const TrapezoidEdge& r = c.xl <= c.xr ? b : a;
        const double width = double(r.x) - l.x;
        // With both edges at 3.5 the width is 0 and the factor becomes 1. The covered centre then
        // lies on the edge, so its distance is 0 and u is simply the left edge's value.
        const double inv = width == 0 ? 1.0 : 1.0 / width;
        EXPECT_NEAR(gRsmpSpansCalls[0].du, (r.u - l.u) * inv, 1e-5);
        // Taken at the centre of the first covered column. For edges -4 and 2 that centre is 0.5,
        // so u = 10 + 20 / 6 * 4.5 = 25.
        EXPECT_NEAR(gRsmpSpansCalls[0].u, l.u + (r.u - l.u) * inv * (c.x0 + 0.5 - l.x), 1e-4);
        EXPECT_NEAR(gRsmpSpansCalls[0].v, l.v + (r.v - l.v) * inv * (c.x0 + 0.5 - l.x), 1e-4);
    }
}

TEST(RsmpTrapezoid, EdgesAdvancePerRowAndTheCheckedDriverChooses)
{
    std::vector<uint8_t> rows(16 * 8);
    gBase = rows.data();
    gRsmpSpansCalls.clear();
    // An edge holds x, u and v, then what each gains per row. The call leaves the final values
    // behind: after 5 rows a.x = 1 + 5 * 1 = 6 and a.u = 5 * 0.5 = 2.5.
    TrapezoidEdge a{1.0f, 0, 0, 1.0f, 0.5f, 0.25f}, b{4.0f, 3, 0, 0.0f, 0, 1.0f};
    Routine(kMapTrapezoidSlot)(RsmpSpansRecordSpan, nullptr, rows.data(), nullptr, &a, &b, 100, 5, 0, 16, 0);
    EXPECT_EQ(a.x, 6.0f);
    EXPECT_EQ(a.u, 2.5f);
    EXPECT_EQ(b.v, 5.0f);
    // Row 3: xl = 4 = xr covers nothing; row 4: the edges cross (5 and 4) and swap roles.
    ASSERT_EQ(gRsmpSpansCalls.size(), 4u);
    // Row 0 reaches from 1 to 4, and the centres 1.5, 2.5 and 3.5 make 3 columns from column 1.
    // With a shift of 0, offsets are columns plus 16 bytes per row.
    EXPECT_EQ(gRsmpSpansCalls[0].dstOffset, 1);
    EXPECT_EQ(gRsmpSpansCalls[0].count, 3);
    EXPECT_EQ(gRsmpSpansCalls[3].dstOffset, 4 * 16 + 4);
    EXPECT_EQ(gRsmpSpansCalls[3].count, 1);

    // The checked driver: source 10 x 20 (height, width).
    const int32_t bounds[2] = {10, 20};
    // Lying inside is not enough for the unclipped sampler: ends at 0.5 and 19.5, half a sample
    // from a border, take the clipped one. v = 9, a full sample from the height of 10, still takes
    // the unclipped one.
    struct Case {
        float u0, u1, v;  // span start and end along u at one v
        int kind;         // 0 none, 1 unclipped, 2 clipped
    } cases[] = {
        {2.0f, 15.0f, 5.0f, 1},  {0.5f, 15.0f, 5.0f, 2},  {-3.0f, 5.0f, 5.0f, 2}, {-9.0f, -2.0f, 5.0f, 0},
        {21.0f, 30.0f, 5.0f, 0}, {2.0f, 15.0f, 10.5f, 0}, {2.0f, 19.5f, 5.0f, 2}, {2.0f, 16.0f, 9.0f, 1},
    };
    for (const auto& c : cases) {
        gRsmpSpansCalls.clear();
        // Edges at columns 0 and 8: spans of 8 samples, from (x0 + 0.5) on.
        const float du = (c.u1 - c.u0) / 7.0f;
        // Eight centres are seven steps apart, so the edge values lie half a step outside u0 and
        // u1. Centre 0.5 then gives u0 again and centre 7.5 gives u1.
        TrapezoidEdge l{0.0f, c.u0 - 0.5f * du, c.v, 0, 0, 0}, r{8.0f, c.u0 + 7.5f * du, c.v, 0, 0, 0};
        Routine(kMapTrapezoidCheckedSlot)(RsmpSpansRecordSpan, RecordClipped, nullptr, rows.data(), bounds, &l, &r, 100,
                                          1, 0, 0, 0);
        if (c.kind == 0) {
            EXPECT_TRUE(gRsmpSpansCalls.empty()) << c.u0 << " " << c.u1 << " " << c.v;
            continue;
        }
        ASSERT_EQ(gRsmpSpansCalls.size(), 1u) << c.u0 << " " << c.u1 << " " << c.v;
        EXPECT_EQ(gRsmpSpansCalls[0].count, c.kind == 1 ? 8 : -8) << c.u0 << " " << c.u1 << " " << c.v;
    }
}

TEST(RsmpTrapezoid, FillsMatchASlowReferenceInsideTheClip)
{
    std::mt19937 rng(45);
    for (int iter = 0; iter < 40; ++iter) {
        const int32_t top = int32_t(rng() % 5), left = int32_t(rng() % 7), right = left + 5 + int32_t(rng() % 30);
        // Each row has four spare samples after the clip's last column, where a run that goes too
        // far becomes visible.
        const int32_t width = right - left + 1, pitch = width + 4, rows = 1 + int32_t(rng() % 12);
        const int32_t firstRow = top + int32_t(rng() % 3);
        // Entries 0, 1 and 3 are the first row, the first column and the last column, which is
        // itself filled. The buffer begins at (top, left), so firstRow lies firstRow - top rows
        // into it.
        const int32_t clip[4] = {top, left, 0, right};
        double x1 = left - 5 + double(rng() % 4000) / 100.0, x2 = left - 5 + double(rng() % 4000) / 100.0;
        double d1 = (double(rng() % 400) - 200) / 100.0, d2 = (double(rng() % 400) - 200) / 100.0;
        const int32_t needRows = firstRow - top + rows;
        std::vector<uint16_t> plane(size_t(needRows * pitch) + 4, 0xEEEE), want = plane;
        double a = x1, b = x2, da = d1, db = d2;
        for (int32_t r = 0; r < rows; ++r) {
            // Crossed edges trade slopes along with positions; otherwise each would continue with
            // the other's slope in the next row.
            if (a > b) {
                std::swap(a, b);
                std::swap(da, db);
            }
            // Column x is filled when its centre x + 0.5 lies within the edges and inside the clip.
            for (int32_t x = left; x <= right; ++x) {
                // Positions add up in double but are compared after rounding to float, which
                // decides centres that lie very close to an edge.
                const double centre = x + 0.5, xl = double(float(a)), xr = double(float(b));
                if (centre >= xl && centre <= xr)
                    want[size_t((firstRow - top + r) * pitch + x - left)] = 4321;
            }
            a += da;
            b += db;
        }
        Routine(kFillTrapezoid16Slot)(x1, d1, x2, d2, plane.data(), clip, 4321, rows, pitch * 2, firstRow);
        ASSERT_EQ(plane, want) << iter;
    }
    // The other widths fill the same run.
    std::vector<uint8_t> p8(10, 0);
    std::vector<float> pf(10, 0.0f);
    const int32_t clip[4] = {0, 0, 0, 9};
    // Edges 2.5 and 5.5 hold the centres of columns 2 to 5, so four samples are set. The strides
    // of 10 and 40 bytes are both ten samples.
    Routine(kFillTrapezoid8Slot)(2.5, 0, 5.5, 0, p8.data(), clip, 9, 1, 10, 0);
    Routine(kFillTrapezoid32fSlot)(2.5, 0, 5.5, 0, pf.data(), clip, 0.5f, 1, 40, 0);
    EXPECT_EQ(p8, (std::vector<uint8_t>{0, 0, 9, 9, 9, 9, 0, 0, 0, 0}));
    EXPECT_EQ(pf, (std::vector<float>{0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0}));
}

// ---- mapped rows

TEST(RsmpMappedRows, NearestRowsScaleMirrorAndTakeEdgeValues)
{
    const int32_t srcWidth = 8, outWidth = 24;
    RsmpSpansSource<uint8_t> src(4, srcWidth, 3);
    // Row 0: source stretched x2 from output 4; row 1: width 0; row 2: mirrored; row 3: shrunk x0.5 from 0.
    const std::vector<int32_t> offsets = {4 * 256, 0, 20 * 256, 0}, widths = {16 * 256, 0, -16 * 256, 4 * 256};
    // Rows are 30 samples apart and 24 are written, so the last 6 must keep 0xEE.
    std::vector<uint8_t> dst(size_t(4 * 30), 0xEE);
    Routine(kResampleRowsMapped8Slot)(src.origin(), dst.data(), 4, srcWidth, outWidth, offsets.data(), widths.data(),
                                      src.stride(), 30, 1, 0, nullptr);
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t k = 0; k < 30; ++k) {
            const uint8_t got = dst[size_t(r * 30 + k)];
            if (k >= outWidth) {
                ASSERT_EQ(got, 0xEE);
                continue;
            }
            // A width of 0 leaves no scale to divide by; the whole output row takes the leftmost
            // rim sample.
            if (widths[r] == 0) {
                ASSERT_EQ(got, src.at(r, -3));
                continue;
            }
            // Source position of output k, plus one half: (256k - offset) * srcWidth / w + 0.5.
            const double pos = (256.0 * k - offsets[r]) * srcWidth / widths[r] + 0.5;
            // Offsets and widths are in 1/256 of an output sample. In row 0, k = 5 gives (1280 -
            // 1024) * 8 / 4096 + 0.5 = 1, source sample 1. In the mirrored row, k = 12 gives (3072
            // - 5120) * 8 / -4096 + 0.5 = 4.5, sample 4.
            const int64_t i = int64_t(std::floor(pos));
            const uint8_t want = i < -2 ? src.at(r, -3) : i > srcWidth + 2 ? src.at(r, srcWidth + 2) : src.at(r, i);
            ASSERT_EQ(got, want) << r << " " << k;
        }
    }
}

TEST(RsmpMappedRows, FilteredRowsWeighTheirTaps)
{
    // Linear weights (16384 - 128p, 128p): output = s[i] + (s[i+1] - s[i]) * p / 128, rounded.
    std::vector<int16_t> weights(256);
    for (int p = 0; p < 128; ++p) {
        weights[size_t(2 * p)] = int16_t(16384 - 128 * p);
        weights[size_t(2 * p + 1)] = int16_t(128 * p);
    }
    const int32_t srcWidth = 10, outWidth = 40;
    RsmpSpansSource<uint16_t> src16(1, srcWidth, 4);
    RsmpSpansSource<float> srcF(1, srcWidth, 5);
    const int32_t offset = 3 * 256 + 77, width = 29 * 256 + 5;
    std::vector<uint16_t> out16(outWidth);
    std::vector<float> outF(outWidth);
    Routine(kResampleRowsMapped16Slot)(src16.origin(), out16.data(), 1, srcWidth, outWidth, &offset, &width, 0, 0, 0, 2,
                                       weights.data());
    Routine(kResampleRowsMapped32fSlot)(srcF.origin(), outF.data(), 1, srcWidth, outWidth, &offset, &width, 0, 0, 0, 2,
                                        weights.data());
    // Positions are 32.32 fixed point. An output step moves 2560 / 7429, about 0.345 source
    // samples, and output 0 lies at -8450 / 7429, about -1.137, which splits into i = -2 and phase
    // 110.
    const double q = srcWidth * 4294967296.0 / width;
    const int64_t step = int64_t(256 * q), start = int64_t(-(q * offset));
    for (int32_t k = 0; k < outWidth; ++k) {
        const int64_t pos = start + k * step;
        const int64_t i = pos >> 32;
        if (i < -2 || i > srcWidth + 2) {
            EXPECT_EQ(out16[size_t(k)], i < -2 ? src16.at(0, -3) : src16.at(0, srcWidth + 2));
            continue;
        }
        // The low 32 bits are the fraction, and their top 7 bits choose one of the 128 weight
        // pairs.
        const int p = int((pos & 0xFFFFFFFF) >> 25);
        const double a = src16.at(0, i), b = src16.at(0, i + 1);
        // 8192 is half of 16384, so floor rounds halves up. No clamp is needed, as both weights
        // are non-negative and sum to 16384.
        EXPECT_EQ(out16[size_t(k)], uint16_t(std::floor((a * (16384 - 128 * p) + b * 128 * p + 8192) / 16384))) << k;
        const double fa = srcF.at(0, i), fb = srcF.at(0, i + 1);
        EXPECT_NEAR(outF[size_t(k)], fa + (fb - fa) * p / 128.0, 1e-5) << k;
    }

    // 8-bit, two taps and four taps whose outer weights are 0: both are the
    // linear blend of s[i] and s[i + 1], so the four-tap window starts at i - 1.
    std::vector<int16_t> weights4(512);
    for (int p = 0; p < 128; ++p) {
        // Weights 0 and 3 of each row stay 0. With a window starting at i instead, this table
        // would blend s[i + 1] and s[i + 2].
        weights4[size_t(4 * p + 1)] = int16_t(16384 - 128 * p);
        weights4[size_t(4 * p + 2)] = int16_t(128 * p);
    }
    RsmpSpansSource<uint8_t> src8(1, srcWidth, 6);
    // Offset and width are the ones used above, so start and step still describe the positions.
    for (auto [taps, table] : {std::pair{int16_t(2), weights.data()}, {int16_t(4), weights4.data()}}) {
        std::vector<uint8_t> out8(outWidth);
        Routine(kResampleRowsMapped8Slot)(src8.origin(), out8.data(), 1, srcWidth, outWidth, &offset, &width, 0, 0, 0,
                                          taps, table);
        for (int32_t k = 0; k < outWidth; ++k) {
            const int64_t pos = start + k * step;
            const int64_t i = pos >> 32;
            if (i < -2 || i > srcWidth + 2)
                continue;
            const int p = int((pos & 0xFFFFFFFF) >> 25);
            const double a = src8.at(0, i), b = src8.at(0, i + 1);
            EXPECT_EQ(out8[size_t(k)], uint8_t(std::floor((a * (16384 - 128 * p) + b * 128 * p + 8192) / 16384)))
                << taps << " " << k;
        }
    }
}
