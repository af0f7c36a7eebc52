// Block and alpha-weighted reductions of the memo set, reached through the
// registry and compared with the block formulas written out directly.

#include "pixelprocs/Memo.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <random>

using namespace pixelprocs;
using namespace pixelprocs::memo;

namespace {

// Checks the memo routines that shrink 8-bit images by whole blocks: plain means, means weighted
// by a second plane, and means weighted by each pixel's own alpha, with 8-bit, 16-bit and float
// outputs. Each test builds a source, runs the routines, sums the same block in 64-bit integers
// and applies the expected rounding to those sums. Guard values around the outputs show stray
// writes. The block tests call InitBottleneckTables before they run any routine.
template <class Fn>
Fn MemoReduceSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kMemo), slot);
}

// An 8-bit plane of rows x cols samples, px bytes apart, rows walking upward when asked.
struct Src {
    std::vector<uint8_t> mem;
    PlaneDesc desc;
    int32_t rows, cols, px;
    bool up;
    Src(int32_t r, int32_t c, int32_t p, bool u, uint32_t seed, int zeroEvery = 0)
        : mem(size_t(std::max(r, 1) * std::max(c, 1) * p)), rows(r), cols(c), px(p), up(u)
    {
        std::mt19937 rng(seed);
        // With zeroEvery = 3, about one sample in three is forced to zero, which brings zero
        // weights into otherwise random blocks. The default of 0 switches this off and also skips
        // the modulo by zero.
        for (auto& v : mem)
            v = uint8_t(zeroEvery && rng() % zeroEvery == 0 ? 0 : rng());
        desc = {&at(0, 0), rows, (up ? -1 : 1) * cols * px, cols, px};
    }
    uint8_t& at(int32_t r, int32_t c) { return mem[size_t(((up ? rows - 1 - r : r) * cols + c) * px)]; }
};

// Destination samples 2 apart with guards between; distances in bytes.
template <class T>
struct Dst {
    std::vector<T> mem;
    PlaneDesc desc;
    int32_t rows, cols;
    Dst(int32_t r, int32_t c) : mem(size_t((r + 2) * (2 * c + 3)), T(99)), rows(r), cols(c)
    {
        // Starts one full row of 2 * c + 3 elements in, plus one more, so guards lie above, below
        // and on both sides. Steps are converted to bytes, while at() indexes the same layout in
        // elements.
        desc = {&mem[size_t(2 * c + 4)], r, (2 * c + 3) * int32_t(sizeof(T)), c, 2 * int32_t(sizeof(T))};
    }
    T at(int32_t r, int32_t c) const { return mem[size_t((r + 1) * (2 * cols + 3) + 1 + 2 * c)]; }
    // An output that is really 99 looks unchanged, so comparisons with this count must skip such
    // outputs.
    int32_t Changed() const
    {
        int32_t n = 0;
        for (const T& v : mem)
            n += !(v == T(99));
        return n;
    }
};

struct BlockCase {
    // Rows and cols are output sizes; the source planes are factor times as large on each side.
    int32_t rows, cols, factor, px;
    bool up;
};

std::ostream& operator<<(std::ostream& os, const BlockCase& k)
{
    return os << k.rows << "x" << k.cols << " factor " << k.factor << " px " << k.px << (k.up ? " up" : "");
}

std::vector<BlockCase> BlockCases()
{
    std::vector<BlockCase> v;
    int i = 0;
    // The three sizes with rows and the empty one are run for each factor. The elements of a
    // braced list are evaluated left to right, so px and up both use the same i before it is
    // advanced.
    for (int f : {2, 3, 4, 5, 16})
        for (auto [r, c] : std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {3, 1}, {0, 2}})
            v.push_back({r, c, f, 1 + i % 2, (i++ % 3) == 1});
    return v;
}

class Blocks : public ::testing::TestWithParam<BlockCase> {
protected:
    // GoogleTest runs this once before the first test of the suite, so all parameter cases share
    // the one initialisation.
    static void SetUpTestSuite() { InitBottleneckTables(); }
};

TEST_P(Blocks, AveragesFollowTheFormulas)
{
    const BlockCase k = GetParam();
    const int32_t n = k.factor;
    // The weight plane has its own spacing and the opposite row direction, so it can't be read
    // correctly with the source's steps. About a third of its samples are zero.
    Src src(k.rows * n, k.cols * n, k.px, k.up, 3), weight(k.rows * n, k.cols * n, 1, !k.up, 4, 3);
    Dst<uint8_t> d8(k.rows, k.cols), w8(k.rows, k.cols);
    Dst<uint16_t> d16(k.rows, k.cols), w16(k.rows, k.cols);
    Dst<float> df(k.rows, k.cols), wf(k.rows, k.cols);
    // Zero weights over one whole block.
    if (k.rows > 0)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                weight.at(i, j) = 0;
    Routine(kReduceBlock8Slot)(&src.desc, &d8.desc, uint8_t(n));
    Routine(kReduceBlock8To16Slot)(&src.desc, &d16.desc, uint8_t(n));
    Routine(kReduceBlock8To32fSlot)(&src.desc, &df.desc, uint8_t(n));
    Routine(kReduceBlockWeighted8Slot)(&src.desc, &weight.desc, &w8.desc, uint8_t(n));
    Routine(kReduceBlockWeighted8To16Slot)(&src.desc, &weight.desc, &w16.desc, uint8_t(n));
    Routine(kReduceBlockWeighted8To32fSlot)(&src.desc, &weight.desc, &wf.desc, uint8_t(n));
    for (int32_t r = 0; r < k.rows; ++r)
        for (int32_t c = 0; c < k.cols; ++c) {
            // The largest factor is 16, so sw is at most 256 * 255 * 255 = 16646400. That is below
            // 2^24, so the float conversions further down are exact and only the division rounds.
            uint64_t s = 0, w = 0, sw = 0;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    s += src.at(r * n + i, c * n + j);
                    w += weight.at(r * n + i, c * n + j);
                    sw += uint64_t(src.at(r * n + i, c * n + j)) * weight.at(r * n + i, c * n + j);
                }
            const uint64_t nn = uint64_t(n) * n;
            EXPECT_EQ(d8.at(r, c), (s + nn / 2) / nn) << r << "," << c;
            // Rounds s / nn * 32768 / 255 to nearest in one step. For n = 4 both sides of the
            // fraction are divided by 16, which turns 32768 into 2048; the rounding term 127.5
            // becomes 127 without changing the result, as the rest is whole.
            EXPECT_EQ(d16.at(r, c), n == 4 ? (s * 2048 + 127) / 255 : (s * 32768 + 255 * nn / 2) / (255 * nn))
                << r << "," << c;
            EXPECT_EQ(df.at(r, c), n == 4 ? float(double(s) / 4080.0) : float(s) / float(255 * nn));
            EXPECT_EQ(w8.at(r, c), w ? (sw + w / 2) / w : 0) << r << "," << c;
            // The weighted mean is first rounded to a fraction of a sample step, 1/256 for factor
            // 4 and 1/16 otherwise, and only then scaled. A mean of 10 at factor 3 becomes 160,
            // then (160 * 2048 + 127) / 255 = 1285. Using one fraction for all factors would
            // change expected values.
            const uint64_t frac = n == 4 ? 256 : 16;
            EXPECT_EQ(w16.at(r, c), w ? ((sw * frac + w / 2) / w * (32768 / frac) + 127) / 255 : 0) << r << "," << c;
            EXPECT_EQ(wf.at(r, c), w ? float(sw) / float(w * 255) : 0.0f);
        }
    // Nothing but the output samples is written.
    for (const auto* d : {&d16, &w16}) {
        // Taking away the outputs that differ from 99 leaves the changed elements outside the
        // output, which must be none. Outputs equal to 99 were not counted in the first place.
        int32_t outside = d->Changed();
        for (int32_t r = 0; r < k.rows; ++r)
            for (int32_t c = 0; c < k.cols; ++c)
                outside -= d->at(r, c) != 99;
        EXPECT_EQ(outside, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Memo, Blocks, ::testing::ValuesIn(BlockCases()));

TEST(MemoReduce, FactorOneConvertsAndFactorZeroWritesNothing)
{
    // This test does not use the Blocks fixture, so it initialises the tables itself.
    InitBottleneckTables();
    Src src(3, 4, 2, true, 9), weight(3, 4, 1, false, 10);
    Dst<uint8_t> a8(3, 4), b8(3, 4);
    Dst<uint16_t> a16(3, 4), b16(3, 4);
    Dst<float> af(3, 4), bf(3, 4);
    Routine(kReduceBlock8Slot)(&src.desc, &a8.desc, 1);
    Routine(kReduceBlockWeighted8Slot)(&src.desc, &weight.desc, &b8.desc, 1);
    Routine(kReduceBlock8To16Slot)(&src.desc, &a16.desc, 1);
    Routine(kReduceBlockWeighted8To16Slot)(&src.desc, &weight.desc, &b16.desc, 1);
    Routine(kReduceBlock8To32fSlot)(&src.desc, &af.desc, 1);
    Routine(kReduceBlockWeighted8To32fSlot)(&src.desc, &weight.desc, &bf.desc, 1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(a8.at(r, c), src.at(r, c));
            // A block of one sample has nothing to average, so the weighted form must return the
            // sample whatever its weight. The 16-bit and float forms are held to the same rule by
            // comparing them with their plain versions.
            EXPECT_EQ(b8.at(r, c), src.at(r, c));
            EXPECT_EQ(a16.at(r, c), b16.at(r, c));
            EXPECT_EQ(af.at(r, c), bf.at(r, c));
            EXPECT_NEAR(af.at(r, c), src.at(r, c) / 255.0, 1e-6);
            // Allows a difference of up to one step from the exact scaled value, so this check
            // does not fix the rounding; the line comparing the two 16-bit forms demands equality.
            EXPECT_NEAR(a16.at(r, c), src.at(r, c) * 32768.0 / 255.0, 1.0);
        }
    // A zero factor has no block size: nothing is written.
    Dst<uint8_t> z8(3, 4), zw(3, 4);
    Dst<uint16_t> z16(3, 4);
    Dst<float> zf(3, 4);
    Routine(kReduceBlock8Slot)(&src.desc, &z8.desc, 0);
    Routine(kReduceBlockWeighted8Slot)(&src.desc, &weight.desc, &zw.desc, 0);
    Routine(kReduceBlock8To16Slot)(&src.desc, &z16.desc, 0);
    Routine(kReduceBlockWeighted8To32fSlot)(&src.desc, &weight.desc, &zf.desc, 0);
    EXPECT_EQ(z8.Changed() + zw.Changed() + z16.Changed() + zf.Changed(), 0);
}

TEST(MemoReduce, WorkedExamples)
{
    std::vector<uint8_t> nine{100, 100, 100, 100, 100, 100, 100, 100, 200};  // sums to 1000
    uint8_t o8 = 0;
    uint16_t o16 = 0;
    float of = 0;
    PlaneDesc s3{nine.data(), 3, 3, 3, 1}, d8{&o8, 1, 1, 1, 1}, d16{&o16, 1, 1, 1, 1}, df{&of, 1, 1, 1, 1};
    Routine(kReduceBlock8Slot)(&s3, &d8, 3);
    // (1000 + 4) / 9 = 111, the exact mean being 111.1.
    EXPECT_EQ(o8, 111);
    std::vector<uint8_t> white(16, 255);
    // Both descriptors look at the same 16 white bytes, once as 2 x 2 and once as 4 x 4. Full
    // white must reach exactly 32768 through the general formula and through the factor 4 one.
    PlaneDesc s2{white.data(), 2, 2, 2, 1}, s4{white.data(), 4, 4, 4, 1};
    Routine(kReduceBlock8To16Slot)(&s2, &d16, 2);
    EXPECT_EQ(o16, 32768);
    Routine(kReduceBlock8To16Slot)(&s4, &d16, 4);
    EXPECT_EQ(o16, 32768);
    Routine(kReduceBlock8To32fSlot)(&s4, &df, 4);
    EXPECT_EQ(of, 1.0f);
    std::vector<uint8_t> px{10, 20, 30, 40}, wt{255, 0, 0, 0};
    PlaneDesc sp{px.data(), 2, 2, 2, 1}, sw{wt.data(), 2, 2, 2, 1};
    // Only the first sample has weight, so (10 * 255 + 127) / 255 gives back 10. With all weights
    // cleared afterwards, the result is defined as 0 and no division takes place.
    Routine(kReduceBlockWeighted8Slot)(&sp, &sw, &d8, 2);
    EXPECT_EQ(o8, 10);
    std::fill(wt.begin(), wt.end(), 0);
    Routine(kReduceBlockWeighted8Slot)(&sp, &sw, &d8, 2);
    EXPECT_EQ(o8, 0);
}

// Alpha first, then the colours; 4 x 4 blocks, leftovers ignored.
TEST(MemoReduce, AlphaWeightedBlocks)
{
    for (const auto& [rows, cols] : std::vector<std::pair<int, int>>{{4, 4}, {8, 6}, {9, 13}, {3, 8}})
        for (int colours : {3, 4}) {
            const int32_t px = colours + 1;
            std::vector<uint8_t> mem(size_t(rows * cols * px));
            std::mt19937 rng(uint32_t(rows * cols + colours));
            // A third of the bytes are drawn from 0 to 3, so that very low alphas turn up next to
            // ordinary ones.
            for (auto& v : mem)
                v = uint8_t(rng() % 3 == 0 ? rng() % 4 : rng());
            PlaneDesc src{mem.data(), rows, cols * px, cols, px};
            // Only whole blocks produce output: 9 x 13 gives 2 * 3 = 6, and 3 x 8 gives none.
            // Results are packed as px values per block, and the one extra element at the end of
            // each buffer must keep its 77.
            const int32_t outs = (rows / 4) * (cols / 4);
            std::vector<uint8_t> o8(size_t(outs * px + 1), 77);
            std::vector<uint16_t> o16(size_t(outs * px + 1), 77);
            std::vector<float> of(size_t(outs * px + 1), 77.0f);
            // One function type accepts all three output pointers, so the compiler can't notice a
            // slot paired with a buffer of the wrong element type.
            MemoReduceSlot<ReduceAlphaFn>(colours == 3 ? kReduceAlpha3To8 : kReduceAlpha4To8)(&src, o8.data());
            MemoReduceSlot<ReduceAlphaFn>(colours == 3 ? kReduceAlpha3To16 : kReduceAlpha4To16)(&src, o16.data());
            MemoReduceSlot<ReduceAlphaFn>(colours == 3 ? kReduceAlpha3To32f : kReduceAlpha4To32f)(&src, of.data());
            int o = 0;
            for (int br = 0; br < rows / 4; ++br)
                for (int bc = 0; bc < cols / 4; ++bc, ++o) {
                    uint64_t a = 0, c[4] = {};
                    for (int i = 0; i < 4; ++i)
                        for (int j = 0; j < 4; ++j) {
                            const uint8_t* p = &mem[size_t(((4 * br + i) * cols + 4 * bc + j) * px)];
                            a += p[0];
                            for (int k = 0; k < colours; ++k)
                                c[k] += uint64_t(p[0]) * p[1 + k];
                        }
                    const uint64_t a8 = (a + 8) / 16;
                    EXPECT_EQ(o8[size_t(o * px)], a8);
                    EXPECT_EQ(o16[size_t(o * px)], (a * 2048 + 127) / 255);
                    EXPECT_EQ(of[size_t(o * px)], float(a) / 4080.0f);
                    for (int k = 0; k < colours; ++k) {
                        // The 8-bit colours depend on the rounded alpha, not on the sum: with a
                        // total alpha of 7, a8 is 15 / 16 = 0 and the colours are 0 too. The
                        // 16-bit and float forms test the sum itself and keep their colours there.
                        EXPECT_EQ(o8[size_t(o * px + 1 + k)], a8 ? (c[k] + a / 2) / a : 0);
                        // The colour mean is rounded to a whole 8-bit value before it is scaled to
                        // 32768, unlike alpha, which is scaled straight from the sum.
                        EXPECT_EQ(o16[size_t(o * px + 1 + k)], a ? ((c[k] + a / 2) / a * 32768 + 127) / 255 : 0);
                        EXPECT_EQ(of[size_t(o * px + 1 + k)], a ? float(c[k]) / float(a * 255) : 0.0f);
                    }
                }
            EXPECT_EQ(o8.back(), 77);
            EXPECT_EQ(o16.back(), 77);
            EXPECT_EQ(of.back(), 77.0f);
        }
    // One pixel of alpha 3: 8-bit is all 0, 16-bit keeps alpha 24 and the pixel's colours.
    std::vector<uint8_t> block(16 * 4, 0);
    // Alpha sums to 3, so the 8-bit alpha is (3 + 8) / 16 = 0 and the 16-bit one (3 * 2048 + 127)
    // / 255 = 24. The first colour is (30 + 1) / 3 = 10 before scaling, since the 15 pixels with
    // zero alpha add nothing.
    block[0] = 3, block[1] = 10, block[2] = 255, block[3] = 128;
    PlaneDesc src{block.data(), 4, 16, 4, 4};
    uint8_t o8[4];
    uint16_t o16[4];
    Routine(kReduceAlpha3To8Slot)(&src, o8);
    EXPECT_EQ(std::vector<uint8_t>(o8, o8 + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    Routine(kReduceAlpha3To16Slot)(&src, o16);
    EXPECT_EQ(std::vector<uint16_t>(o16, o16 + 4),
              (std::vector<uint16_t>{24, (10 * 32768 + 127) / 255, 32768, (128 * 32768 + 127) / 255}));
}

}  // namespace
