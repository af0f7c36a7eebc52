/*
 * Checks plane-set addressing and the tip pyramid, a stack of successively halved copies of a
 * brush tip held in one block of memory. The helper asks for the record and scratch sizes,
 * allocates both, runs the builder and then reads samples through the offsets and strides stored
 * in the record. The size query has to come first, because the builder writes into memory the
 * caller supplies. Line reduction is tested alone with worked values and random lines, then whole
 * levels are compared with a row-then-column reference. The other tests cover level geometry, zero
 * borders and unsupported depths.
 */
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Pntg.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::pntg;

namespace {

// A built pyramid in its own allocation of exactly the reported size.
struct Pyramid {
    // The record's fields and the samples of its levels share this block; the level origins are
    // byte offsets from its start.
    std::vector<uint8_t> mem;
    int32_t scratchBytes = 0;
    TipPyramid* get() { return reinterpret_cast<TipPyramid*>(mem.data()); }

    Pyramid(const void* src, int32_t srcRowBytes, int32_t rows, int32_t cols, int32_t depth, int32_t planes = 1)
    {
        // One call returns the record size and stores the scratch size through its first argument.
        const int32_t size = Routine(kTipPyramidSizeSlot)(&scratchBytes, rows, cols, depth, planes);
        // The filler is nonzero so that a border the builder failed to clear cannot pass for zero.
        mem.assign(size_t(size), 0xCD);
        // Scratch is released when the constructor returns, so later reads depend on mem alone.
        std::vector<uint8_t> scratch(size_t(scratchBytes), 0xCD);
        const uint8_t* source = static_cast<const uint8_t*>(src);
        Routine(kBuildTipPyramidSlot)(get(), scratch.data(), srcRowBytes, 12345, rows, cols, depth, planes, &source);
    }
    template <class T>
    T At(int32_t level, int64_t row, int64_t col)
    {
        // The origin is the place of sample (0, 0), so -1 for a row or column reaches the border.
        // The copy by memcpy puts no alignment demand on the block.
        const TipPyramid* p = get();
        T v;
        std::memcpy(&v, mem.data() + p->origin[level] + row * p->levelRowBytes[level] + col * int64_t(sizeof(T)),
                    sizeof(T));
        return v;
    }
};

// The half-band kernel (-1, 0, 9, 16, 9, 0, -1) / 32 over a line with zeros beyond its ends.
std::vector<double> RefHalve(const std::vector<double>& s)
{
    const int64_t n = int64_t(s.size());
    auto at = [&](int64_t j) { return j < 0 || j >= n ? 0.0 : s[size_t(j)]; };
    std::vector<double> out;
    // A line of n samples gives n / 2 + 1 results: 8 give 5 and 1 gives 1. The last centre may lie
    // one past the end, where it reads as zero.
    for (int64_t i = 0; i <= n / 2; ++i)
        out.push_back(16 * at(2 * i) + 9 * (at(2 * i - 1) + at(2 * i + 1)) - at(2 * i - 3) - at(2 * i + 3));
    return out;
}

}  // namespace

TEST(PntgFrame, PlaneSetsAddressesAndStubs)
{
    std::vector<uint8_t> mem(64 * 100 * 3);
    PlaneSet set{};
    EXPECT_EQ(Routine(kMakePlaneSetSlot)(mem.data(), 100, 7, 64, 9, 16, &set), &set);
    EXPECT_EQ(set.planeBytes, 6400);
    EXPECT_EQ(set.extra1, 7);
    EXPECT_EQ(set.extra2, 9);
    uint8_t* address = nullptr;
    int32_t rowBytes = 0;
    int16_t depth = 0;
    // The depth comes back both as the return value and through the pointer.
    EXPECT_EQ(Routine(kGetPlaneAddressSlot)(2, &address, &rowBytes, &depth, &set), 16);
    // Plane 2 starts after two planes of 100 rows x 64 bytes.
    EXPECT_EQ(address, mem.data() + 12800);
    EXPECT_EQ(rowBytes, 64);
    EXPECT_EQ(depth, 16);
    EXPECT_FALSE(SlotAs<bool (*)()>(TableOf(kPntg), kPaintReturnFalse23)());
    EXPECT_EQ(ByteSwap32(0x04030201u), 0x01020304u);
}

TEST(PntgPyramid, SizesAndLevelCounts)
{
    int32_t scratch = 0;
    // A single sample has 3 levels, each 1 by 1. With its border a level takes 3 rows of 4 bytes,
    // so 3 x 12 = 36 bytes on top of the fixed 276 give 312.
    EXPECT_EQ(Routine(kTipPyramidSizeSlot)(&scratch, 1, 1, 8, 1), 312);
    EXPECT_EQ(scratch, 4);
    struct Case {
        int32_t rows, cols, levels;
    } cases[] = {{1, 1, 3}, {100, 100, 10}, {3, 2048, 14}, {4096, 5, 15}, {9000, 9000, 15}, {2, 3, 5}};
    for (const auto& c : cases) {
        // The level count by its definition: 1 + the halvings that bring the larger side to a quarter, at most 14.
        int32_t k = 0;
        // For 9000 the cap ends the loop: 9000 / 2^14 is about 0.55, still above a quarter.
        while (k < 14 && std::ldexp(double(std::max(c.rows, c.cols)), -k) > 0.25)
            ++k;
        ASSERT_EQ(1 + k, c.levels);
        // Large tips stop here, so for 9000 by 9000 only the table entry is compared with the
        // definition and nothing is built.
        if (int64_t(c.rows) * c.cols > 100000)
            continue;
        std::vector<uint8_t> src(size_t(c.rows * c.cols), 9);
        Pyramid p(src.data(), c.cols, c.rows, c.cols, 8);
        EXPECT_EQ(p.get()->levels, c.levels);
        EXPECT_EQ(p.get()->kind, 3);
        // Level geometry: halves plus one; strides of whole words.
        int32_t h = c.rows, w = c.cols;
        int64_t total = 0;
        for (int32_t level = 0; level < c.levels; ++level) {
            EXPECT_EQ(p.get()->levelSize[2 * level], h);
            EXPECT_EQ(p.get()->levelSize[2 * level + 1], w);
            // The width plus one border sample on each side is rounded up to a multiple of 4: a
            // width of 3 needs 5 bytes and takes 8.
            EXPECT_EQ(p.get()->levelRowBytes[level], (w + 2 + 3) / 4 * 4);
            total += int64_t(h + 2) * p.get()->levelRowBytes[level];
            // The added one keeps a side from reaching zero; sizes settle at 2, or at 1 for a side
            // that began as 1.
            h = h / 2 + 1;
            w = w / 2 + 1;
        }
        EXPECT_EQ(p.get()->planeBytes, total);
        EXPECT_EQ(int64_t(p.mem.size()), total + 276);
    }
}

TEST(PntgPyramid, LineReductionExamples)
{
    auto reduce = [](std::vector<uint8_t> in) {
        // Two guard bytes follow the n / 2 + 1 results, and comparing the whole vector shows that
        // they were not touched.
        std::vector<uint8_t> out(in.size() / 2 + 1 + 2, 0xEE);
        Routine(kReduceLineSlot<uint8_t>)(1, 1, int32_t(in.size()), in.data(), out.data());
        return out;
    };
    // The first result has weights 16 + 9 - 1 = 24, so (24 x 255 + 16) >> 5 = 191. The second has
    // no sample under one negative tap, so its weights total 33 and it clamps to 255. The last
    // centre is past the end, which leaves 9 - 1 = 8 and gives 64.
    EXPECT_EQ(reduce(std::vector<uint8_t>(8, 255)), (std::vector<uint8_t>{191, 255, 255, 255, 64, 0xEE, 0xEE}));
    // Only the centre tap meets the 255: (16 x 255 + 16) >> 5 = 128. The neighbouring results see
    // it through the zero-weight taps.
    EXPECT_EQ(reduce({0, 0, 255, 0, 0, 0, 0}), (std::vector<uint8_t>{0, 128, 0, 0, 0xEE, 0xEE}));
    EXPECT_EQ(reduce({255}), (std::vector<uint8_t>{128, 0xEE, 0xEE}));

    // Wider samples clamp at full scale where the negative taps meet zeros.
    std::vector<uint16_t> full16(9, 32768), out16(5);
    Routine(kReduceLineSlot<uint16_t>)(1, 1, 9, full16.data(), out16.data());
    // The ends have weights totalling 24 of 32, hence 24576, three quarters of full scale.
    EXPECT_EQ(out16, (std::vector<uint16_t>{24576, 32768, 32768, 32768, 24576}));
    std::vector<float> fullF(9, 1.0f), outF(5);
    Routine(kReduceLineSlot<float>)(1, 1, 9, fullF.data(), outF.data());
    EXPECT_EQ(outF, (std::vector<float>{0.75f, 1.0f, 1.0f, 1.0f, 0.75f}));

    // Random lines against the kernel with rounding (+16) >> 5 and clamping; steps of 3 in and 2 out.
    std::mt19937 rng(41);
    for (int iter = 0; iter < 200; ++iter) {
        const int32_t n = 1 + int32_t(rng() % 30);
        std::vector<uint8_t> in(size_t(3 * n));
        std::vector<double> line;
        for (int32_t i = 0; i < n; ++i) {
            // Only each third byte belongs to the line; the bytes between stay zero, so a wrong
            // input step would change the sums.
            in[size_t(3 * i)] = uint8_t(rng());
            line.push_back(in[size_t(3 * i)]);
        }
        std::vector<uint8_t> out(size_t(2 * (n / 2 + 1)), 0xEE);
        Routine(kReduceLineSlot<uint8_t>)(3, 2, n, in.data(), out.data());
        const std::vector<double> want = RefHalve(line);
        // Taking the floor matches an arithmetic right shift for negative sums too, and those then
        // clamp to 0.
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(out[2 * i], uint8_t(std::clamp(std::floor((want[i] + 16) / 32), 0.0, 255.0))) << n << " " << i;
    }
}

TEST(PntgPyramid, BuildsTheDocumentedLevelsWithZeroBorders)
{
    std::vector<uint8_t> src(4 * 6, 255);
    // The source stride is 6 bytes but only 4 columns are used.
    Pyramid p(src.data(), 6, 4, 4, 8);
    ASSERT_EQ(p.get()->levels, 5);
    // Halving the rows turns four 255s into 191, 255, 64. Halving those columns gives the table:
    // from 191, (24 x 191 + 16) >> 5 = 143, then 34 x 191 gives 203 and 8 x 191 gives 48.
    const uint8_t want[3][3] = {{143, 191, 48}, {203, 255, 68}, {48, 64, 16}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(p.At<uint8_t>(1, r, c), want[r][c]) << r << " " << c;
    EXPECT_EQ(p.get()->levelSize[4], 2);
    EXPECT_EQ(p.get()->levelSize[5], 2);
    // Every level is framed by zeros.
    for (int32_t level = 0; level < p.get()->levels; ++level) {
        const int32_t h = p.get()->levelSize[2 * level], w = p.get()->levelSize[2 * level + 1];
        // Starting at -1 and ending at w takes in the four corners of the frame.
        for (int32_t c = -1; c <= w; ++c) {
            EXPECT_EQ(p.At<uint8_t>(level, -1, c), 0);
            EXPECT_EQ(p.At<uint8_t>(level, h, c), 0);
        }
        for (int32_t r = 0; r < h; ++r) {
            EXPECT_EQ(p.At<uint8_t>(level, r, -1), 0);
            EXPECT_EQ(p.At<uint8_t>(level, r, w), 0);
        }
    }
}

TEST(PntgPyramid, LevelsAreSeparableHalvings)
{
    // A random float tip: each level is the row halving then the column halving
    // of the level above, in single precision as the rule rounds.
    std::mt19937 rng(3);
    const int32_t rows = 13, cols = 22;
    std::vector<float> src(size_t(rows * 24));
    for (auto& v : src)
        v = float(rng() % 1000) / 999.0f;
    // Rows are 24 floats apart although only 22 columns belong to the tip.
    Pyramid p(src.data(), 24 * 4, rows, cols, 32, 2);
    auto halve = [](const std::vector<float>& s) {
        const int64_t n = int64_t(s.size());
        auto at = [&](int64_t j) { return j < 0 || j >= n ? 0.0f : s[size_t(j)]; };
        std::vector<float> out;
        for (int64_t i = 0; i <= n / 2; ++i) {
            const float pair = at(2 * i - 1) + at(2 * i + 1);
            // The comparison below is exact, so the rounding points matter: the pair is added in
            // float, the weighted sum is formed in double, and it is rounded to float once before
            // scaling.
            const float sum = float(9.0 * pair + 16.0 * at(2 * i) - double(at(2 * i - 3)) - double(at(2 * i + 3)));
            out.push_back(std::clamp(sum * 0.03125f, 0.0f, 1.0f));
        }
        return out;
    };
    std::vector<std::vector<float>> level(static_cast<size_t>(rows));
    for (int32_t r = 0; r < rows; ++r)
        level[size_t(r)].assign(src.begin() + r * 24, src.begin() + r * 24 + cols);
    for (int32_t L = 1; L < p.get()->levels; ++L) {
        // Rows are halved first, then columns. Each pass rounds and clamps, so the reverse order
        // could give different values.
        std::vector<std::vector<float>> halfRows;
        for (const auto& row : level)
            halfRows.push_back(halve(row));
        const size_t w = halfRows[0].size();
        std::vector<std::vector<float>> next(level.size() / 2 + 1, std::vector<float>(w));
        for (size_t c = 0; c < w; ++c) {
            std::vector<float> column;
            for (const auto& row : halfRows)
                column.push_back(row[c]);
            const std::vector<float> half = halve(column);
            for (size_t r = 0; r < half.size(); ++r)
                next[r][c] = half[r];
        }
        // The next level starts from these clamped and rounded values, not from the original tip.
        level = next;
        for (size_t r = 0; r < level.size(); ++r)
            for (size_t c = 0; c < w; ++c)
                ASSERT_EQ(p.At<float>(L, int64_t(r), int64_t(c)), level[r][c]) << L << " " << r << " " << c;
    }
}

TEST(PntgPyramid, OtherDepthsBuildNothing)
{
    // Only 8-, 16- and 32-bit tips have reducers; another depth leaves the record alone.
    std::vector<uint8_t> record(400, 0xCD), scratch(64, 0xCD), src(16, 1);
    const uint8_t* source = src.data();
    Routine(kBuildTipPyramidSlot)(reinterpret_cast<TipPyramid*>(record.data()), scratch.data(), 4, 0, 4, 4, 4, 1,
                                  &source);
    // The comparison covers each byte, so even a header field written before the depth was
    // rejected would fail it.
    EXPECT_EQ(record, std::vector<uint8_t>(400, 0xCD));
}
