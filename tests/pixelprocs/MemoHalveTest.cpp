// Tiling and preview reductions of the memo set, reached through the registry
// and compared with block formulas written out directly.

#include "PlaneTestUtil.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace pixelprocs;
using namespace pixelprocs::memo;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

// Runs the halving, masked halving, bits-to-gray and tiling routines of the registry's memo table
// and compares every output sample with arithmetic done in the test itself. Parameterised cases
// build a seeded random source and a guarded destination, call a routine by slot, then work out
// which source rows and columns feed each output sample. A final count of changed elements catches
// writes between or around the samples. Separate tests cover constant planes with zero strides,
// bit planes and hand-worked numbers. Routines are reached either by slot number with an explicit
// function type, which has to fit that slot, or through a typed slot constant.
template <class Fn>
Fn MemoHalveSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kMemo), slot);
}

// Source rows (or columns) behind output index i: with phase 1 the first comes alone, and a
// last odd one comes alone.
std::pair<int32_t, int32_t> Pair(int32_t i, int32_t n, int32_t phase)
{
    // With n = 4 and phase 1 the groups are {0}, {1,2}, {3}; with n = 5 and phase 0 they are
    // {0,1}, {2,3}, {4}. The second index is -1 when the first has no partner.
    const int32_t a = phase ? (i == 0 ? 0 : 2 * i - 1) : 2 * i;
    const bool alone = (phase && i == 0) || a + 1 >= n;
    return {a, alone ? -1 : a + 1};
}

// Has to agree with the grouping in Pair. Phase 1 spends one output on the first sample and then
// pairs the rest, so n = 4 gives 1 + 2 = 3, while phase 0 gives (4 + 1) / 2 = 2. An empty side
// gives 0 in both phases, which needs its own test because 1 + 0 / 2 would be 1.
int32_t OutCount(int32_t n, int32_t phase)
{
    return n <= 0 ? 0 : phase ? 1 + n / 2 : (n + 1) / 2;
}

// An interleaved source: samples px apart, rows walking upward when asked.
template <class T>
struct Source {
    std::vector<T> mem;
    PlaneDesc desc;
    int32_t rows, cols, px;
    bool up;
    T& at(int32_t r, int32_t c)
    {
        const int32_t memRow = up ? rows - 1 - r : r;
        return mem[size_t((memRow * cols + c) * px)];
    }
    Source(int32_t rows_, int32_t cols_, int32_t px_, bool up_, uint32_t seed, T maxv)
        : mem(size_t(std::max(rows_, 1) * std::max(cols_, 1) * px_)), rows(rows_), cols(cols_), px(px_), up(up_)
    {
        // A fixed seed makes each case repeatable. The samples lying between the px-spaced ones
        // are filled with random values too, so a routine that steps by the wrong distance reads
        // different data.
        std::mt19937 rng(seed);
        // Both ranges include their upper end: floats run from 0 to 1 in steps of 1/100000, and
        // integers from 0 to maxv because of the + 1. A maxv of 1 therefore produces a 0/1 mask.
        for (auto& v : mem)
            v = std::is_floating_point_v<T> ? T(double(rng() % 100001) / 100000.0) : T(rng() % (uint32_t(maxv) + 1));
        const int32_t rowBytes = cols * px * int32_t(sizeof(T));
        // The descriptor starts at logical row 0, which is the last row in memory when up is set,
        // so the row step has to be negative. Both steps are in bytes.
        desc = {&at(0, 0), rows, up ? -rowBytes : rowBytes, cols, px * int32_t(sizeof(T))};
    }
};

struct HalveCase {
    int32_t rows, cols, rowPhase, colPhase, px;
    bool up;
};

std::ostream& operator<<(std::ostream& os, const HalveCase& k)
{
    return os << k.rows << "x" << k.cols << " phases " << k.rowPhase << k.colPhase << " px " << k.px
              << (k.up ? " up" : "");
}

std::vector<HalveCase> HalveCases()
{
    std::vector<HalveCase> v;
    const std::vector<std::pair<int, int>> sizes = {{1, 1}, {3, 3}, {4, 5}, {7, 2}, {2, 8}, {0, 3}, {5, 1}, {6, 9}};
    // The counter varies spacing and direction along with the phases. Column phase is the
    // innermost loop and there are four phase pairs per size, so i % 2 equals cp and the upward
    // sources are those with column phase 1; px cycles through 1, 2, 3 independently of that.
    int i = 0;
    for (auto [r, c] : sizes)
        for (int rp = 0; rp < 2; ++rp)
            for (int cp = 0; cp < 2; ++cp, ++i)
                v.push_back({r, c, rp, cp, 1 + i % 3, i % 2 == 1});
    return v;
}

class Halving : public ::testing::TestWithParam<HalveCase> {};

// Destination: samples 2 apart with a guard value between and around them.
template <class T>
struct Dest {
    std::vector<T> mem;
    PlaneDesc desc;
    int32_t rows, cols;
    T guard;
    Dest(int32_t rows_, int32_t cols_, T guard_) : rows(rows_), cols(cols_), guard(guard_)
    {
        // Each row holds 2 * cols + 3 elements, with a whole guard row above and below. For cols =
        // 3 the pitch is 9 and the samples sit at 1, 3 and 5, so there is a guard before the
        // first, between neighbours, and three after the last.
        mem.assign(size_t((rows + 2) * (2 * cols + 3)), guard);
        desc = {&mem[size_t(2 * cols + 3 + 1)], rows, (2 * cols + 3) * int32_t(sizeof(T)), cols,
                2 * int32_t(sizeof(T))};
    }
    T at(int32_t r, int32_t c) const { return mem[size_t((r + 1) * (2 * cols + 3) + 1 + 2 * c)]; }
    // Counts elements that differ from the guard, so a correct output that happens to equal the
    // guard is not counted. Callers must leave such outputs out of their expected total as well.
    int32_t Written() const
    {
        int32_t n = 0;
        for (const T& v : mem)
            n += !(v == guard);
        return n;
    }
};

// Four and Two give the expected value for a full block and for a block one column wide. They take
// the samples by value in a wider type, so sums of 8-bit or 16-bit samples do not wrap.
template <class In, class Out, class Four, class Two>
void CheckHalve(const HalveCase& k, int slot, In maxv, Four four, Two two)
{
    Source<In> src(k.rows, k.cols, k.px, k.up, 5, maxv);
    const int32_t orows = OutCount(k.rows, k.rowPhase), ocols = OutCount(k.cols, k.colPhase);
    const Out guard = Out(123);
    Dest<Out> dst(orows, ocols, guard);
    MemoHalveSlot<HalveRectFn>(slot)(&src.desc, &dst.desc, k.rowPhase, k.colPhase);
    int32_t expectedWritten = 0;
    for (int32_t i = 0; i < orows; ++i) {
        auto [ra, rb] = Pair(i, k.rows, k.rowPhase);
        // A row without a partner is used twice. This gives the right mean because four(a, b, a,
        // b) equals two(a, b) in the formulas used here, and a lone corner sample becomes two(a,
        // a), which is a.
        if (rb < 0)
            rb = ra;
        for (int32_t j = 0; j < ocols; ++j) {
            const auto [ca, cb] = Pair(j, k.cols, k.colPhase);
            const Out e = cb < 0 ? two(src.at(ra, ca), src.at(rb, ca))
                                 : four(src.at(ra, ca), src.at(ra, cb), src.at(rb, ca), src.at(rb, cb));
            ASSERT_EQ(dst.at(i, j), e) << "slot " << slot << " at " << i << "," << j;
            // Only values that differ from the guard are added, to match how Written counts. In
            // the 8-bit forms a result of 123 is possible and would otherwise break the total.
            expectedWritten += !(e == guard);
        }
    }
    EXPECT_EQ(dst.Written(), expectedWritten) << "samples outside the output written";
}

TEST_P(Halving, EveryFormMatchesTheBlockFormulas)
{
    const HalveCase k = GetParam();
    using U = uint32_t;
    CheckHalve<uint8_t, uint8_t>(
        k, kHalveRect8, 255, [](U a, U b, U c, U d) { return uint8_t(std::floor((a + b + c + d) / 4.0 + 0.5)); },
        [](U a, U b) { return uint8_t(std::floor((a + b) / 2.0 + 0.5)); });
    CheckHalve<uint16_t, uint16_t>(
        k, kHalveRect16, 32768, [](U a, U b, U c, U d) { return uint16_t(std::floor((a + b + c + d) / 4.0 + 0.5)); },
        [](U a, U b) { return uint16_t(std::floor((a + b) / 2.0 + 0.5)); });
    // Maps 255 to 32768: each of four samples weighs 32768 / 4 = 8192, each of two weighs 16384.
    // The + 127 rounds to nearest when dividing by 255, so four samples of 255 give (1020 * 8192 +
    // 127) / 255 = 32768.
    CheckHalve<uint8_t, uint16_t>(
        k, kHalveRect8To16, 255,
        [](U a, U b, U c, U d) { return uint16_t(std::floor(((a + b + c + d) * 8192.0 + 127) / 255)); },
        [](U a, U b) { return uint16_t(std::floor(((a + b) * 16384.0 + 127) / 255)); });
    CheckHalve<uint8_t, float>(
        k, kHalveRect8To32f, 255, [](U a, U b, U c, U d) { return float(double(a + b + c + d) / 1020.0); },
        [](U a, U b) { return float(double(a + b) / 510.0); });
    // The divisor is the sample count times 32768, 131072 for four and 65536 for two, and half of
    // it is added to round half up. The sum is scaled once, with no rounding of the mean
    // beforehand.
    CheckHalve<uint16_t, uint8_t>(
        k, kHalveRect16To8, 32768,
        [](U a, U b, U c, U d) { return uint8_t(std::floor(((a + b + c + d) * 255.0 + 65536) / 131072)); },
        [](U a, U b) { return uint8_t(std::floor(((a + b) * 255.0 + 32768) / 65536)); });
    // The reference sums in double and narrows once at the end, and the comparison is exact, so
    // the routine must give the same float bit for bit apart from the sign of zero.
    CheckHalve<float, float>(
        k, kHalveRect32f, 1.0f, [](double a, double b, double c, double d) { return float((a + b + c + d) / 4); },
        [](double a, double b) { return float((a + b) / 2); });
}

// The masked cases as weights: a masked-in sample weighs 1, except that three masked-in samples
// weigh the masked-out sample's neighbour in the same row twice; none or all weigh all four.
template <class T>
uint32_t RefMaskedFour(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, bool m00, bool m01, bool m10, bool m11)
{
    const uint32_t p[4] = {p00, p01, p10, p11};
    bool m[4] = {m00, m01, m10, m11};
    const int n = m[0] + m[1] + m[2] + m[3];
    if (n == 0 || n == 4)
        return (p00 + p01 + p10 + p11 + 2) / 4;
    // With one or two samples masked in, the weights are simply the mask and total is 1 or 2.
    uint32_t w[4] = {m[0], m[1], m[2], m[3]};
    // Doubling the row neighbour is the same as copying it over the masked-out sample. For p = 10,
    // 20, 30, 40 with the 30 masked out, the sum is 10 + 20 + 2 * 40 = 110 and total is 4, giving
    // (110 + 2) / 4 = 28. Indices 0,1 and 2,3 share a row, hence i ^ 1.
    if (n == 3)
        for (int i = 0; i < 4; ++i)
            if (!m[i])
                w[i ^ 1] = 2;  // the same row's other sample
    uint32_t sum = 0, total = 0;
    for (int i = 0; i < 4; ++i)
        sum += w[i] * p[i], total += w[i];
    return (sum + total / 2) / total;
}

// The reference first rounds the masked mean in the source's own range, and toOut then converts it
// to 8 bits. For 16-bit sources this means two roundings, so folding them into one could change
// expected values.
template <class T>
void CheckMasked(const HalveCase& k, int slot, T maxv, uint32_t (*toOut)(uint32_t))
{
    Source<T> src(k.rows, k.cols, k.px, k.up, 7, maxv);
    // The mask has its own spacing of 1 and walks in the opposite direction to the source, so a
    // routine that reuses the source's steps for the mask reads the wrong entries.
    Source<T> mask(k.rows, k.cols, 1, !k.up, 8, 1);
    const int32_t orows = OutCount(k.rows, k.rowPhase), ocols = OutCount(k.cols, k.colPhase);
    Dest<uint8_t> dst(orows, ocols, 77);
    MemoHalveSlot<HalveRectMaskedFn>(slot)(&src.desc, &mask.desc, &dst.desc, k.rowPhase, k.colPhase);
    int32_t expectedWritten = 0;
    for (int32_t i = 0; i < orows; ++i) {
        auto [ra, rb] = Pair(i, k.rows, k.rowPhase);
        if (rb < 0)
            rb = ra;
        for (int32_t j = 0; j < ocols; ++j) {
            const auto [ca, cb] = Pair(j, k.cols, k.colPhase);
            uint32_t r;
            if (cb < 0) {
                const bool m0 = mask.at(ra, ca) != 0, m1 = mask.at(rb, ca) != 0;
                // If exactly one of the two is masked in, it is taken alone; if both or neither
                // are, the mean is rounded half up. A lone row has rb equal to ra, so both flags
                // agree and the mean is the sample itself.
                r = m0 != m1 ? (m0 ? src.at(ra, ca) : src.at(rb, ca)) : (src.at(ra, ca) + src.at(rb, ca) + 1) / 2;
            } else {
                r = RefMaskedFour<T>(src.at(ra, ca), src.at(ra, cb), src.at(rb, ca), src.at(rb, cb),
                                     mask.at(ra, ca) != 0, mask.at(ra, cb) != 0, mask.at(rb, ca) != 0,
                                     mask.at(rb, cb) != 0);
            }
            ASSERT_EQ(dst.at(i, j), toOut(r)) << "slot " << slot << " at " << i << "," << j;
            expectedWritten += toOut(r) != 77;
        }
    }
    EXPECT_EQ(dst.Written(), expectedWritten);
}

TEST_P(Halving, MaskedFormsMatchTheirCases)
{
    const HalveCase k = GetParam();
    CheckMasked<uint8_t>(k, kHalveRectMasked8, 255, [](uint32_t v) { return v; });
    // Scales 32768 to 255, rounding half up: 64 gives (16320 + 16384) / 32768, which floors to 0,
    // while 65 gives 1.
    CheckMasked<uint16_t>(k, kHalveRectMasked16To8, 32768,
                          [](uint32_t v) { return uint32_t(std::floor((v * 255.0 + 16384) / 32768)); });
}

INSTANTIATE_TEST_SUITE_P(Memo, Halving, ::testing::ValuesIn(HalveCases()));

TEST(MemoHalve, ConstantSourcesFillTheDestination)
{
    uint8_t v8 = 200;
    uint16_t v16 = 1000;
    // Both steps are 0, so each of the 5 x 7 samples reads the same variable. With phase 0 on both
    // axes this reduces to 3 x 4 outputs.
    PlaneDesc c8{&v8, 5, 0, 7, 0}, c16{&v16, 5, 0, 7, 0};
    Dest<uint8_t> d8(3, 4, 1);
    Routine(kHalveRect8Slot)(&c8, &d8.desc, 0, 0);
    Dest<uint16_t> d16(3, 4, 1);
    Routine(kHalveRect8To16Slot)(&c8, &d16.desc, 0, 0);
    Dest<float> df(3, 4, 1);
    Routine(kHalveRect8To32fSlot)(&c8, &df.desc, 0, 0);
    Dest<uint8_t> dm(3, 4, 1);
    // The plane serves as its own mask; 1000 is non-zero, so all samples are masked in and the
    // plain mean applies. The result is (255000 + 16384) >> 15 = 8.
    Routine(kHalveRectMasked16To8Slot)(&c16, &c16, &dm.desc, 0, 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(d8.at(r, c), 200);
            EXPECT_EQ(d16.at(r, c), (200 * 32768 + 127) / 255);
            EXPECT_EQ(df.at(r, c), float(200 / 255.0));
            EXPECT_EQ(dm.at(r, c), (1000 * 255 + 16384) >> 15);
        }
    EXPECT_EQ(d8.Written(), 12);
    EXPECT_EQ(df.Written(), 12);
}

TEST(MemoHalve, WorkedExamples)
{
    const uint8_t four255[4] = {255, 255, 255, 255}, oneZeros[4] = {1, 0, 0, 0};
    uint16_t out = 0;
    PlaneDesc d{&out, 1, 2, 1, 2};
    PlaneDesc s{const_cast<uint8_t*>(four255), 2, 2, 2, 1};
    Routine(kHalveRect8To16Slot)(&s, &d, 0, 0);
    EXPECT_EQ(out, 32768);
    // Only the data pointer changes; shape and steps stay. A sum of 1 gives (8192 + 127) / 255 =
    // 32 after truncation.
    s.data = const_cast<uint8_t*>(oneZeros);
    Routine(kHalveRect8To16Slot)(&s, &d, 0, 0);
    EXPECT_EQ(out, 32);
}

// Bits to gray: the share of clear bits in each 4 x 4 block (cut at the edges), rounded half up.
TEST(MemoHalve, BitsToGrayCountsClearBitsPerBlock)
{
    for (const auto& [rows, cols, firstBit] :
         std::vector<std::tuple<int, int, int>>{{4, 4, 0}, {6, 7, 4}, {1, 1, 0}, {9, 13, 12}, {3, 2, 8}, {8, 16, 4}}) {
        // Bytes needed for the leading offset plus the columns, and one spare byte, so the row
        // step differs from the tight width.
        const int32_t rowBytes = (firstBit + cols + 7) / 8 + 1;
        std::vector<uint8_t> bits(size_t(rows * rowBytes));
        std::mt19937 rng(uint32_t(rows * 100 + cols));
        for (auto& b : bits)
            b = uint8_t(rng());
        BitPlaneDesc src{{bits.data(), rows, rowBytes, cols, 1}, firstBit};
        const int32_t orows = (rows + 3) / 4, ocols = (cols + 3) / 4;
        Dest<uint8_t> d8(orows, ocols, 7);
        Dest<uint16_t> d16(orows, ocols, 7);
        Dest<float> df(orows, ocols, 7);
        Routine(kBitsToGray4x8Slot)(&src, &d8.desc);
        Routine(kBitsToGray4x16Slot)(&src, &d16.desc);
        Routine(kBitsToGray4x32fSlot)(&src, &df.desc);
        for (int32_t i = 0; i < orows; ++i)
            for (int32_t j = 0; j < ocols; ++j) {
                int n = 0, clear = 0;
                // The std::min limits cut blocks at the bottom and right edges, and n counts what
                // remains. For 6 x 7 the last block has 2 rows and 3 columns, so its share is
                // taken out of 6 and not 16.
                for (int r = 4 * i; r < std::min(rows, 4 * i + 4); ++r)
                    for (int c = 4 * j; c < std::min(cols, 4 * j + 4); ++c) {
                        const int b = firstBit + c;
                        ++n;
                        // Bits are numbered from the most significant end of each byte. With
                        // firstBit = 12, column 0 is bit 12: byte 1, shifted right by 3.
                        clear += !((bits[size_t(r * rowBytes + b / 8)] >> (7 - b % 8)) & 1);
                    }
                EXPECT_EQ(d8.at(i, j), uint8_t(std::floor(255.0 * clear / n + 0.5))) << i << "," << j;
                EXPECT_EQ(d16.at(i, j), uint16_t(std::floor(32768.0 * clear / n + 0.5))) << i << "," << j;
                EXPECT_EQ(df.at(i, j), float(clear) / float(n)) << i << "," << j;
            }
    }
    // The table for full blocks and a constant plane.
    const uint8_t expected[17] = {255, 239, 223, 207, 191, 175, 159, 143, 128, 112, 96, 80, 64, 48, 32, 16, 0};
    // Sets the first k bits of a 4 x 4 block row by row, each row in the top half of its own byte.
    // For k = 6 that is 0xF0 then 0xC0, leaving 10 clear bits and 255 * 10 / 16 = 159.4, so 159.
    // At k = 8 the exact half 127.5 rounds up to 128.
    for (int k = 0; k <= 16; ++k) {
        uint8_t rowsOfBits[4] = {};
        for (int i = 0; i < k; ++i)
            rowsOfBits[i / 4] |= uint8_t(0x80 >> (i % 4));
        BitPlaneDesc src{{rowsOfBits, 4, 1, 4, 1}, 0};
        uint8_t out = 1;
        PlaneDesc d{&out, 1, 1, 1, 1};
        Routine(kBitsToGray4x8Slot)(&src, &d);
        EXPECT_EQ(out, expected[k]) << k;
    }
    uint8_t dark = 128;
    // With both steps 0 one byte stands for the whole plane. The expected 0 requires the samples
    // of that block to read the top bit, the only one set in 128.
    BitPlaneDesc constant{{&dark, 9, 0, 9, 0}, 0};
    Dest<uint8_t> d(2, 3, 9);
    Routine(kBitsToGray4x8Slot)(&constant, &d.desc);
    EXPECT_EQ(d.Written(), 6);
    EXPECT_EQ(d.at(1, 2), 0);
}

template <class T, class Fn>
void CheckTile(int slot, int rows, int cols, int tr, int tc, bool up)
{
    Plane<T> p({rows, cols, 3, up}, 9);
    // The tile lies in the top left corner of the rectangle that is filled in place, so it is
    // copied before the call. The check then also covers the tile's own area, which must come out
    // unchanged.
    std::vector<T> tile;
    for (int r = 0; r < tr; ++r)
        for (int c = 0; c < tc; ++c)
            tile.push_back(p.at(r, c));
    using Ptr = std::conditional_t<sizeof(T) == 1, uint8_t*, std::conditional_t<sizeof(T) == 2, uint16_t*, uint32_t*>>;
    MemoHalveSlot<Fn>(slot)(reinterpret_cast<Ptr>(p.data()), rows, cols, tr, tc, p.stride());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            ASSERT_EQ(p.at(r, c), tile[size_t((r % tr) * tc + c % tc)])
                << rows << "x" << cols << " size " << sizeof(T) << (up ? " up" : "") << " at " << r << "," << c;
}

TEST(MemoHalve, TileRectRepeatsTheTile)
{
    // The sizes include a partial last copy in both directions (7 x 33 from 3 x 5), a tile as
    // large as the rectangle, a single sample, and a tile of full width that only repeats
    // downwards.
    for (const auto& [rows, cols, tr, tc] : std::vector<std::tuple<int, int, int, int>>{
             {1, 10, 1, 3}, {5, 10, 2, 3}, {7, 33, 3, 5}, {4, 4, 4, 4}, {9, 17, 1, 1}, {6, 20, 5, 20}})
        for (bool up : {false, true}) {
            CheckTile<uint8_t, TileRect8Fn>(kTileRect8, rows, cols, tr, tc, up);
            CheckTile<uint16_t, TileRect16Fn>(kTileRect16, rows, cols, tr, tc, up);
            CheckTile<uint32_t, TileRect32fFn>(kTileRect32f, rows, cols, tr, tc, up);
        }
    // The worked example.
    uint8_t row[10] = {1, 2, 3, 9, 9, 9, 9, 9, 9, 9};
    // The 9s lie outside the 1 x 3 tile and must all be replaced. Ten columns hold three whole
    // copies and one sample of a fourth.
    Routine(kTileRect8Slot)(row, 1, 10, 1, 3, 10);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 10), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1}));
}

}  // namespace
