// One-bit plane routines of the memo set, reached through the registry and
// compared with bit-by-bit references over awkward geometries.

#include "PlaneTestUtil.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace pixelprocs;
using namespace pixelprocs::memo;
using pixelprocs::test::Plane;

namespace {

// Fetches a routine of the memo table by a slot number known only at run time and casts it to Fn.
// The caller chooses Fn, so it has to match the signature of the routine in that slot. The
// in-place test uses this because its slots come from a list; the other tests go through Routine.
template <class Fn>
Fn MemoBitsSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kMemo), slot);
}

// Bit i of a row: byte i / 8, most significant bit first.
bool RefGet(const uint8_t* row, int64_t i)
{
    // Bit 13, for example, lies in byte 1, and the shift is 7 - 5 = 2. The index must not be
    // negative, since / and % would then give a negative byte and a wrong shift.
    return (row[i / 8] >> (7 - i % 8)) & 1;
}

// Writes one bit and keeps the other seven of its byte, so patterns can be built up bit by bit.
void RefPut(uint8_t* row, int64_t i, bool v)
{
    if (v)
        row[i / 8] = uint8_t(row[i / 8] | (1 << (7 - i % 8)));
    else
        row[i / 8] = uint8_t(row[i / 8] & ~(1 << (7 - i % 8)));
}

// A bit rectangle: rows of bytes with guard bytes around them, and the bits of each row
// outside [firstBit, firstBit + width) acting as guards too.
struct BitCase {
    // Rows and width may be 0. firstBit may be 8 or more, which puts the start of the run in a
    // later byte. extra is the padding per row handed to Geometry.
    int32_t rows, width, firstBit, extra;
    bool upward;
};

// Lets the test framework print a case readably: {2, 77, 13, 3, true} comes out as 2x77@13+3up.
std::ostream& operator<<(std::ostream& os, const BitCase& c)
{
    return os << c.rows << "x" << c.width << "@" << c.firstBit << "+" << c.extra << (c.upward ? "up" : "down");
}

std::vector<BitCase> BitCases()
{
    // The runs include a single bit at the end of a byte (1x1 at 7), whole bytes only (5x64 at 0),
    // a start past the first byte (2x77 at 13), and one case each with no rows and no width.
    return {{1, 1, 0, 0, false},  {1, 1, 7, 1, true},   {3, 20, 3, 1, false}, {4, 5, 2, 0, true},
            {5, 64, 0, 0, false}, {2, 77, 13, 3, true}, {7, 9, 6, 2, false},  {6, 130, 5, 1, true},
            {1, 16, 8, 0, false}, {9, 33, 1, 5, false}, {0, 9, 1, 1, false},  {3, 0, 4, 1, true}};
}

// Sizes a plane in bytes for a run of bits. firstBit and width are separate arguments because a
// destination may start at another bit than the case says; only rows, extra and upward are read
// from c.
pixelprocs::test::Geometry ByteGeometry(const BitCase& c, int32_t firstBit, int32_t width)
{
    // Rounds up to whole bytes and adds a spare one, so that a write running past the last byte of
    // the run lands where it can be noticed. Bits 13 to 89 give (90 + 7) / 8 + 1 = 13 bytes.
    const int32_t bytes = (firstBit + width + 7) / 8 + 1;
    // A case without rows still gets a plane of one row, so there is memory to pass and to check
    // afterwards.
    return {std::max(c.rows, 1), bytes, c.extra, c.upward};
}

// Bits outside the run and every guard byte keep their values.
::testing::AssertionResult OnlyRunChanged(Plane<uint8_t>& p, const std::vector<uint8_t>& before, int32_t rows,
                                          int32_t firstBit, int32_t width)
{
    // The guards are checked first, and their result is returned as it is so that its message
    // survives.
    auto r = p.GuardsIntact();
    if (!r)
        return r;
    // Walks the rows of the plane, not those of the case: with rows equal to 0 the one row that
    // exists must be wholly unchanged.
    for (int32_t y = 0; y < p.rows(); ++y)
        for (int64_t i = 0; i < int64_t(p.cols()) * 8; ++i) {
            // The end of the run is computed in 64 bits so that the sum cannot overflow. Rows at
            // or beyond the given count have no run at all.
            const bool inRun = y < rows && i >= firstBit && i < int64_t(firstBit) + width;
            if (!inRun && RefGet(&p.at(y, 0), i) != RefGet(&before[size_t(y) * p.cols()], i))
                return ::testing::AssertionFailure() << "bit " << i << " of row " << y << " changed";
        }
    return ::testing::AssertionSuccess();
}

// Takes a snapshot of the plane without its row padding. Row y starts at y * cols, which is the
// index OnlyRunChanged uses, so the two must keep the same layout.
std::vector<uint8_t> Rows(Plane<uint8_t>& p)
{
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < p.rows(); ++y)
        for (int32_t x = 0; x < p.cols(); ++x)
            v.push_back(p.at(y, x));
    return v;
}

class BitRect : public ::testing::TestWithParam<BitCase> {};

TEST_P(BitRect, CopyBitsAlignedAndUnalignedMatchBitByBit)
{
    const BitCase c = GetParam();
    // The first and third offsets share the source's position within a byte, the third in the
    // neighbouring byte: 13 gives 21 % 16 = 5. The other two, 1 and 5 bits further on, force bits
    // to be shifted across byte borders.
    for (int32_t dstBit : {c.firstBit, c.firstBit + 1, (c.firstBit + 8) % 16, c.firstBit + 5}) {
        Plane<uint8_t> src(ByteGeometry(c, c.firstBit, c.width), 11);
        // The destination runs the other way and has two more padding bytes than the source, so a
        // routine that mixed up the two strides would read or write the wrong rows.
        Plane<uint8_t> dst(ByteGeometry({c.rows, c.width, dstBit, c.extra + 2, !c.upward}, dstBit, c.width), 12);
        // Must be taken before the call, because the check on the surrounding bits compares
        // against it.
        const auto before = Rows(dst);
        Routine(kCopyBitsSlot)(src.data(), dst.data(), c.rows, c.width, c.firstBit, dstBit, src.stride(), dst.stride());
        for (int32_t y = 0; y < c.rows; ++y)
            for (int32_t i = 0; i < c.width; ++i)
                ASSERT_EQ(RefGet(&dst.at(y, 0), dstBit + i), RefGet(&src.at(y, 0), c.firstBit + i))
                    << "row " << y << " bit " << i << " dstBit " << dstBit;
        EXPECT_TRUE(OnlyRunChanged(dst, before, c.rows, dstBit, c.width)) << dstBit;
        EXPECT_TRUE(src.Unchanged());
    }
}

// The in-place routines against their bit-by-bit definitions.
struct InPlaceCase {
    const char* name;
    // The listed slots share the BitRectFn signature, which is what lets one loop call them all.
    int slot;
    std::function<void(std::vector<std::vector<bool>>&)> ref;  // rows of the run's bits
};

std::vector<InPlaceCase> InPlaceCases()
{
    return {
        {"clear", kClearBits,
         [](auto& m) {
             // Assigning row.size() values keeps the width, which the comparison afterwards relies
             // on.
             for (auto& row : m)
                 row.assign(row.size(), false);
         }},
        {"invert", kInvertBits,
         [](auto& m) {
             // Bits are reached by index because std::vector<bool> yields proxy objects, to which
             // an auto& loop variable cannot bind.
             for (auto& row : m)
                 for (size_t i = 0; i < row.size(); ++i)
                     row[i] = !row[i];
         }},
        {"mirror", kMirrorBits,
         [](auto& m) {
             for (auto& row : m) {
                 // The reversed row is built separately; writing into row itself would overwrite
                 // bits that the second half still has to read.
                 std::vector<bool> out(row.size());
                 for (size_t i = 0; i < row.size(); ++i)
                     out[i] = row[row.size() - 1 - i];
                 row = out;
             }
         }},
        {"flip", kFlipBitsVertical,
         [](auto& m) {
             // A full copy keeps the source rows intact while they are exchanged. With three rows,
             // 0 and 2 swap and row 1 maps to itself.
             auto out = m;
             for (size_t r = 0; r < m.size(); ++r)
                 out[r] = m[m.size() - 1 - r];
             m = out;
         }},
    };
}

TEST_P(BitRect, InPlaceRoutinesMatchDefinitions)
{
    const BitCase c = GetParam();
    for (const auto& k : InPlaceCases()) {
        // A fresh plane for each routine, so that one result does not become the input of the
        // next.
        Plane<uint8_t> p(ByteGeometry(c, c.firstBit, c.width), 21);
        const auto before = Rows(p);
        // The run is lifted out into a plain matrix while the plane is still untouched, because
        // the routine overwrites its own input. Column 0 of the matrix is bit firstBit of the row.
        std::vector<std::vector<bool>> m(size_t(std::max(c.rows, 0)), std::vector<bool>(size_t(std::max(c.width, 0))));
        for (int32_t y = 0; y < c.rows; ++y)
            for (int32_t i = 0; i < c.width; ++i)
                m[y][i] = RefGet(&p.at(y, 0), c.firstBit + i);
        k.ref(m);
        MemoBitsSlot<BitRectFn>(k.slot)(p.data(), c.rows, c.width, c.firstBit, p.stride());
        for (int32_t y = 0; y < c.rows; ++y)
            for (int32_t i = 0; i < c.width; ++i)
                ASSERT_EQ(RefGet(&p.at(y, 0), c.firstBit + i), m[y][i]) << k.name << " row " << y << " bit " << i;
        EXPECT_TRUE(OnlyRunChanged(p, before, c.rows, c.firstBit, c.width)) << k.name;
    }
}

TEST_P(BitRect, SumClearBitsCountsClearBitsTimes255)
{
    const BitCase c = GetParam();
    Plane<uint8_t> p(ByteGeometry(c, c.firstBit, c.width), 31);
    // Counts inside the run only. The bits around it are part of the same bytes, so a routine that
    // failed to mask the first or last byte would give a different total.
    uint32_t clear = 0;
    for (int32_t y = 0; y < c.rows; ++y)
        for (int32_t i = 0; i < c.width; ++i)
            clear += RefGet(&p.at(y, 0), c.firstBit + i) ? 0 : 1;
    // The stride comes before the first bit here, unlike in the in-place routines. The largest
    // case, 6 x 130 bits, could reach 780 * 255 = 198900, which is more than 16 bits hold.
    EXPECT_EQ(Routine(kSumClearBitsSlot)(p.data(), c.rows, c.width, p.stride(), c.firstBit), 255u * clear);
}

TEST_P(BitRect, ExpandAndThresholdMatchDefinitions)
{
    const BitCase c = GetParam();
    // One sample per bit, in the opposite row direction to the bit plane, and at least one by one
    // so that empty cases have memory too.
    const pixelprocs::test::Geometry sg{std::max(c.rows, 1), std::max(c.width, 1), c.extra + 1, !c.upward};
    Plane<uint8_t> bits(ByteGeometry(c, c.firstBit, c.width), 41);
    Plane<uint8_t> e8(sg, 42), s8(sg, 43);
    Plane<uint16_t> e16(sg, 44);
    Plane<float> e32(sg, 45);
    Routine(kExpandBits8Slot)(bits.data(), e8.data(), c.rows, c.width, c.firstBit, bits.stride(), e8.stride());
    // This one rounds its source stride down to an even number of bytes: give it an even pitch plus one.
    pixelprocs::test::Geometry eg = ByteGeometry(c, c.firstBit, c.width);
    // Makes bytes plus padding even before 1 is added to the stride below. The 1x1 case at bit 7
    // has 2 bytes and 1 extra, an odd 3, so extra becomes 2 and the pitch 4.
    eg.extra += (eg.cols + eg.extra) % 2;
    Plane<uint8_t> evenBits(eg, 41);
    Routine(kExpandBitsSet8Slot)(evenBits.data(), s8.data(), c.rows, c.width, c.firstBit, evenBits.stride() + 1,
                                 s8.stride());
    Routine(kExpandBits16Slot)(bits.data(), e16.data(), c.rows, c.width, c.firstBit, bits.stride(),
                               e16.oddStrideShift());
    Routine(kExpandBits32fSlot)(bits.data(), e32.data(), c.rows, c.width, c.firstBit, bits.stride(),
                                e32.oddStrideShift());
    for (int32_t y = 0; y < c.rows; ++y)
        for (int32_t i = 0; i < c.width; ++i) {
            const bool b = RefGet(&bits.at(y, 0), c.firstBit + i);
            // A clear bit expands to the full value of the sample type (255, 32768 or 1.0) and a
            // set bit to zero. The Set variant has the opposite sense and is compared with
            // evenBits, its own source.
            ASSERT_EQ(e8.at(y, i), b ? 0 : 255);
            ASSERT_EQ(s8.at(y, i), RefGet(&evenBits.at(y, 0), c.firstBit + i) ? 255 : 0);
            ASSERT_EQ(e16.at(y, i), b ? 0 : 32768);
            ASSERT_EQ(e32.at(y, i), b ? 0.0f : 1.0f);
        }
    EXPECT_TRUE(bits.Unchanged());
    if (c.rows > 0 && c.width > 0) {
        EXPECT_TRUE(e8.GuardsIntact());
        EXPECT_TRUE(s8.GuardsIntact());
        EXPECT_TRUE(e16.GuardsIntact());
        EXPECT_TRUE(e32.GuardsIntact());
    }

    // Thresholds back into bits: every sample value near the edges and random ones.
    Plane<uint8_t> t8(ByteGeometry(c, c.firstBit, c.width), 46), t16(ByteGeometry(c, c.firstBit, c.width), 47);
    const auto before8 = Rows(t8), before16 = Rows(t16);
    Plane<uint8_t> in8(sg, 48);
    Plane<uint16_t> in16(sg, 49);
    in8.Set({127, 128, 0, 255, 1, 200});
    in16.Set({16383, 16384, 0, 32768, 9000, 20000});
    Routine(kThresholdToBits8Slot)(in8.data(), t8.data(), c.rows, c.width, c.firstBit, in8.stride(), t8.stride());
    Routine(kThresholdToBits16Slot)(in16.data(), t16.data(), c.rows, c.width, c.firstBit, in16.oddStrideShift(),
                                    t16.stride());
    for (int32_t y = 0; y < c.rows; ++y)
        for (int32_t i = 0; i < c.width; ++i) {
            // Samples below the middle set the bit. That agrees with the inverting expansion
            // above: 0 becomes a set bit, which expands to 0 again, and 255 stays 255.
            ASSERT_EQ(RefGet(&t8.at(y, 0), c.firstBit + i), in8.at(y, i) < 128) << y << "," << i;
            ASSERT_EQ(RefGet(&t16.at(y, 0), c.firstBit + i), in16.at(y, i) < 16384) << y << "," << i;
        }
    EXPECT_TRUE(OnlyRunChanged(t8, before8, c.rows, c.firstBit, c.width));
    EXPECT_TRUE(OnlyRunChanged(t16, before16, c.rows, c.firstBit, c.width));
}

TEST_P(BitRect, TransposeBitsSwapsRowsAndColumns)
{
    const BitCase c = GetParam();
    // Destination rows = source columns used (rows), bits per destination row = source rows (count).
    const int32_t rows = c.width, count = c.rows;
    // Width and first bit are left 0 in the temporary case because ByteGeometry takes them from
    // its own arguments. The 3x20 case reads 3 source rows of 20 bits and writes 20 rows of 3
    // bits.
    Plane<uint8_t> src(ByteGeometry({std::max(count, 1), 0, 0, c.extra, c.upward}, c.firstBit, rows), 51);
    // Keeps the offset between 0 and 10, so a destination run may begin in the second byte or
    // cross a border: firstBit 3 gives 6, and three bits from there span two bytes.
    const int32_t dstBit = (c.firstBit + 3) % 11;
    Plane<uint8_t> dst(ByteGeometry({std::max(rows, 1), 0, 0, c.extra + 1, !c.upward}, dstBit, count), 52);
    const auto before = Rows(dst);
    Routine(kTransposeBitsSlot)(src.data(), dst.data(), rows, count, c.firstBit, dstBit, src.stride(), dst.stride());
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t k = 0; k < count; ++k)
            ASSERT_EQ(RefGet(&dst.at(r, 0), dstBit + k), RefGet(&src.at(k, 0), c.firstBit + r)) << r << "," << k;
    EXPECT_TRUE(OnlyRunChanged(dst, before, rows, dstBit, count));
}

INSTANTIATE_TEST_SUITE_P(Memo, BitRect, ::testing::ValuesIn(BitCases()));

TEST(MemoBits, TileBitsRepeatsTheTopLeftTile)
{
    struct Case {
        int32_t rows, cols, tileRows, tileCols, firstBit;
    };
    // Several tiles do not divide the rectangle, so the last copy is cut off: 10 columns of a
    // 3-wide tile end after one column of the fourth copy. A 4x17 tile fills its rectangle and
    // must leave it as it was, and a 1x1 tile spreads a single bit.
    for (const Case k : std::vector<Case>{{1, 10, 1, 3, 0},
                                          {5, 10, 2, 3, 3},
                                          {7, 40, 3, 5, 6},
                                          {4, 17, 4, 17, 1},
                                          {9, 33, 1, 1, 7},
                                          {6, 64, 5, 9, 8}}) {
        for (bool upward : {false, true}) {
            Plane<uint8_t> p({k.rows, (k.firstBit + k.cols + 7) / 8 + 1, 2, upward}, 61);
            const auto before = Rows(p);
            // The tile is saved before the call, since the routine reads and writes the same
            // plane.
            std::vector<std::vector<bool>> tile(k.tileRows, std::vector<bool>(k.tileCols));
            for (int32_t y = 0; y < k.tileRows; ++y)
                for (int32_t x = 0; x < k.tileCols; ++x)
                    tile[y][x] = RefGet(&p.at(y, 0), k.firstBit + x);
            Routine(kTileBitsSlot)(p.data(), k.firstBit, k.rows, k.cols, k.tileRows, k.tileCols, p.stride());
            for (int32_t y = 0; y < k.rows; ++y)
                for (int32_t x = 0; x < k.cols; ++x)
                    ASSERT_EQ(RefGet(&p.at(y, 0), k.firstBit + x), tile[y % k.tileRows][x % k.tileCols])
                        << k.rows << "x" << k.cols << " tile " << k.tileRows << "x" << k.tileCols << " at " << y << ","
                        << x;
            EXPECT_TRUE(OnlyRunChanged(p, before, k.rows, k.firstBit, k.cols));
        }
    }
}

// Returns the distance from start, not the position in the buffer, and -1 when the run holds no
// such bit, which includes an empty run.
int16_t RefFind(const std::vector<uint8_t>& bytes, int start, int count, bool want)
{
    for (int i = 0; i < count; ++i)
        if (RefGet(bytes.data(), start + i) == want)
            return int16_t(i);
    return -1;
}

TEST(MemoBits, FindSetAndClearBitExhaustiveOverShortRuns)
{
    // Worked examples first.
    const std::vector<uint8_t> zeros(8, 0), ones(8, 255);
    EXPECT_EQ(Routine(kFindSetBitSlot)(zeros.data(), 0, 40), -1);
    // The clear bit is number 16 of the buffer, the top bit of 127. Searching from bit 3 therefore
    // reports 16 - 3 = 13.
    const std::vector<uint8_t> clearAt13{255, 255, 127, 255};
    EXPECT_EQ(Routine(kFindClearBitSlot)(clearAt13.data(), 3, 20), 13);
    const std::vector<uint8_t> at5{0x04, 0, 0};  // bit 5 set
    EXPECT_EQ(Routine(kFindSetBitSlot)(at5.data(), 5, 3), 0);
    // The run stops at bit 4, just short of the set bit, so the match right behind it must not be
    // reported; one more bit in the next call finds it.
    EXPECT_EQ(Routine(kFindSetBitSlot)(at5.data(), 0, 5), -1);
    EXPECT_EQ(Routine(kFindSetBitSlot)(at5.data(), 0, 6), 5);

    // Every start 0..15 and count 0..24 over patterns with one or two interesting bits.
    std::mt19937 rng(71);
    for (int pattern = 0; pattern < 200; ++pattern) {
        // Six bytes are 48 bits, while the longest run ends at bit 15 + 23 = 38. Bits placed
        // beyond that must never be found.
        std::vector<uint8_t> b(6, 0);
        const int a = int(rng() % 48), c = int(rng() % 48);
        RefPut(b.data(), a, true);
        RefPut(b.data(), c, true);
        // In the complement the same positions are the clear ones, so the clear-bit search is put
        // to the same patterns.
        std::vector<uint8_t> inv(b);
        for (auto& v : inv)
            v = uint8_t(~v);
        for (int start = 0; start < 16; ++start)
            for (int count = 0; count <= 24; ++count) {
                ASSERT_EQ(Routine(kFindSetBitSlot)(b.data(), int16_t(start), int16_t(count)),
                          RefFind(b, start, count, true))
                    << a << "," << c << " start " << start << " count " << count;
                ASSERT_EQ(Routine(kFindClearBitSlot)(inv.data(), int16_t(start), int16_t(count)),
                          RefFind(inv, start, count, false))
                    << a << "," << c << " start " << start << " count " << count;
            }
    }
}

TEST(MemoBits, TestAndClearBitReportsAndClears)
{
    for (int bit = 0; bit < 24; ++bit) {
        // Rebuilt for each bit because the call changes it. 0xA5 is 10100101: bit 0 reports true
        // and leaves 0x25, while bit 1 reports false and leaves the byte alone.
        std::vector<uint8_t> b{0xA5, 0x3C, 0xFF};
        const auto orig = b;
        const bool was = RefGet(orig.data(), bit);
        EXPECT_EQ(Routine(kTestAndClearBitSlot)(b.data(), int16_t(bit)), was) << bit;
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(RefGet(b.data(), i), i == bit ? false : RefGet(orig.data(), i)) << bit << "/" << i;
    }
}

TEST(MemoBits, WorkedExamples)
{
    // Inverting 3 bits from bit 2 touches only bits 2 to 4.
    uint8_t one[3] = {0x00, 0x00, 0x00};
    Routine(kInvertBitsSlot)(one + 1, 1, 3, 2, 1);
    EXPECT_EQ(one[0], 0x00);
    EXPECT_EQ(one[1], 0x38);
    EXPECT_EQ(one[2], 0x00);
    // Mirroring 5 bits keeps the middle one.
    uint8_t m = 0xA0;  // 10100
    Routine(kMirrorBitsSlot)(&m, 1, 5, 0, 1);
    EXPECT_EQ(m, 0x28);  // 00101
    // Eight clear bits sum to 2040.
    uint8_t z = 0;
    EXPECT_EQ(Routine(kSumClearBitsSlot)(&z, 1, 8, 1, 0), 2040u);
}

}  // namespace
