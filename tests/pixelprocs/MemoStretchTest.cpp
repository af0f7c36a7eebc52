// Nearest-neighbour scaling of the memo set, reached through the registry and
// compared with the incremental error-term walk written out directly.

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace pixelprocs;
using namespace pixelprocs::memo;

namespace {

// The slot arrives as a run-time number, so Fn has to be the signature that belongs to it; a
// mismatch would compile without complaint.
template <class Fn>
Fn MemoStretchSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kMemo), slot);
}

// The walk: an error term starts at den - init - 1; each step moves whole, the term drops by num
// and, when it falls below 0, grows by den and moves one more.
std::vector<int64_t> Walk(int32_t count, int32_t whole, int32_t num, int32_t init, int32_t den)
{
    std::vector<int64_t> pos;
    // A larger init brings the first carry forward. With whole 1, num 2, init 1 and den 3 the term
    // starts at 1 and the positions run 0, 2, 3, 5, 7.
    int64_t at = 0, err = den - init - 1;
    for (int32_t i = 0; i < count; ++i) {
        // The position is stored before the step is taken, so the walk starts at 0 whatever init
        // is.
        pos.push_back(at);
        at += whole;
        err -= num;
        // A term of exactly 0 does not carry yet. One carry per step is enough as long as num
        // stays below den, which holds for the cases used here.
        if (err < 0) {
            err += den;
            ++at;
        }
    }
    return pos;
}

// The rows and columns are those of the output; the source size follows from where the walk ends.
struct StretchCase {
    StretchSteps steps;
    int32_t rows, cols;
};

std::vector<StretchCase> Cases()
{
    // The list covers a plain copy, a halving, a doubling in both phases, uneven ratios that
    // differ between rows and columns, an output without rows and a single-unit output. den must
    // not be 0, and num must stay below den for the walk above to hold.
    return {{{1, 0, 0, 1, 1, 0, 0, 1}, 3, 5}, {{2, 0, 0, 1, 2, 0, 0, 1}, 2, 3}, {{0, 1, 0, 2, 0, 1, 0, 2}, 4, 4},
            {{0, 1, 1, 2, 0, 1, 1, 2}, 3, 4}, {{1, 2, 1, 3, 0, 3, 2, 7}, 5, 9}, {{0, 5, 4, 7, 2, 1, 0, 3}, 4, 11},
            {{1, 0, 0, 1, 1, 0, 0, 1}, 0, 3}, {{3, 1, 0, 4, 1, 0, 0, 1}, 1, 1}};
}

// A source big enough for the walk, units px bytes apart, rows walking upward.
template <class T>
void Check(int slot, int srcScale, int dstScale, T (*fill)(std::mt19937&), double (*expect)(T), size_t outSize)
{
    for (const auto& k : Cases()) {
        const auto rowsAt = Walk(k.rows, k.steps.rowWhole, k.steps.rowNum, k.steps.rowInit, k.steps.rowDen);
        const auto colsAt = Walk(k.cols, k.steps.colWhole, k.steps.colNum, k.steps.colInit, k.steps.colDen);
        // The source reaches exactly to the last position of the walk, so one step too many leaves
        // the plane. An empty walk has no last position, hence the fallback to 1.
        const int32_t srows = int32_t(rowsAt.empty() ? 1 : rowsAt.back() + 1);
        const int32_t scols = int32_t(colsAt.empty() ? 1 : colsAt.back() + 1);
        const int32_t px = 2;  // units two apart
        std::vector<T> src(size_t(srows * scols * px));
        std::mt19937 rng(uint32_t(srows * 31 + scols));
        for (auto& v : src)
            v = fill(rng);
        // Row 0 is the last row in memory.
        const int32_t unitRow = scols * px;
        // The descriptor starts at the last row in memory and steps back by a negative byte
        // stride. The reference below has to turn the row number round in the same way.
        PlaneDesc s{&src[size_t((srows - 1) * unitRow)], srows, -unitRow * int32_t(sizeof(T)) / srcScale * srcScale,
                    scols, px * int32_t(sizeof(T))};
        // Output units are also two apart and a spare unit ends the row: 5 columns take 11 units,
        // of which 0, 2, 4, 6 and 8 are written. The gaps show whether the routine keeps to its
        // unit stride.
        const int32_t dcols = 2 * k.cols + 1;
        std::vector<uint8_t> dst(size_t((k.rows + 1) * dcols) * outSize, 0xA5);
        PlaneDesc d{dst.data(), k.rows, dcols * int32_t(outSize), k.cols, 2 * int32_t(outSize)};
        (void)dstScale;
        // A failed ASSERT below leaves this call of Check and skips its remaining cases, but the
        // test goes on with the next slot.
        MemoStretchSlot<StretchFn>(slot)(&s, &d, &k.steps);
        std::vector<bool> written(dst.size(), false);
        for (int32_t r = 0; r < k.rows; ++r)
            for (int32_t c = 0; c < k.cols; ++c) {
                // Row r of the walk counts upward from the end of memory: with 3 source rows,
                // position 0 is memory row 2. The column position is scaled by px because the
                // units are two apart.
                const T v = src[size_t((srows - 1 - rowsAt[r]) * unitRow + colsAt[c] * px)];
                const size_t off = size_t(r * dcols + 2 * c) * outSize;
                double got = 0;
                if (outSize == 1)
                    got = dst[off];
                else if (outSize == 2) {
                    // The output buffer is made of bytes, so the 16-bit result is taken out with
                    // memcpy and not through a cast pointer.
                    uint16_t w;
                    std::memcpy(&w, &dst[off], 2);
                    got = w;
                } else {
                    // Copies: compare the raw bytes of the unit.
                    ASSERT_EQ(std::memcmp(&dst[off], &v, sizeof(T)), 0) << slot << " at " << r << "," << c;
                    // The byte comparison above has already decided this case. Going through
                    // double would not be enough, as it cannot hold every 64-bit value exactly.
                    got = expect(v);
                }
                ASSERT_EQ(got, expect(v)) << slot << " at " << r << "," << c;
                for (size_t b = 0; b < outSize; ++b)
                    written[off + b] = true;
            }
        // Bytes that belong to no output unit must still hold the fill pattern: the gaps between
        // units, the spare unit of each row and the extra row at the end.
        for (size_t i = 0; i < dst.size(); ++i)
            if (!written[i]) {
                ASSERT_EQ(dst[i], 0xA5) << slot << " byte " << i << " outside the output written";
            }
    }
}

TEST(MemoStretch, CopiesAndConversionsFollowTheWalk)
{
    Check<uint8_t>(
        kStretch8, 1, 1, [](std::mt19937& g) { return uint8_t(g()); }, [](uint8_t v) { return double(v); }, 1);
    Check<uint16_t>(
        kStretch16, 2, 2, [](std::mt19937& g) { return uint16_t(g()); }, [](uint16_t v) { return double(v); }, 2);
    Check<uint32_t>(
        kStretch32, 1, 1, [](std::mt19937& g) { return uint32_t(g()); }, [](uint32_t v) { return double(v); }, 4);
    // The float copy is fed raw 32-bit patterns, so it has to carry bits over unchanged, including
    // those that do not stand for ordinary numbers.
    Check<uint32_t>(
        kStretch32f, 4, 4, [](std::mt19937& g) { return uint32_t(g()); }, [](uint32_t v) { return double(v); }, 4);
    Check<uint64_t>(
        kStretch64, 1, 1, [](std::mt19937& g) { return uint64_t(g()) << 32 | g(); },
        [](uint64_t v) { return double(v); }, 8);
    // Inputs run from 0 to 32768, which is full scale. Adding half the divisor rounds to nearest:
    // 64 gives 32704 / 32768 and so 0, while 65 gives 32959 / 32768 and so 1.
    Check<uint16_t>(
        kStretch16To8, 2, 1, [](std::mt19937& g) { return uint16_t(g() % 32769); },
        [](uint16_t v) { return std::floor((v * 255.0 + 16384) / 32768); }, 1);
    // About a third of the samples are special values: NaN, both sides out of range, the middle
    // and the two ends. The rest spread evenly over 0 to 1.
    const auto floats = [](std::mt19937& g) {
        const float special[] = {std::numeric_limits<float>::quiet_NaN(), -1.0f, 2.0f, 0.5f, 1.0f, 0.0f};
        return g() % 3 == 0 ? special[g() % 6] : float(g() % 100001) / 100000.0f;
    };
    auto clamp = [](float v) { return std::isnan(v) ? 0.0f : std::min(1.0f, std::max(0.0f, v)); };
    (void)clamp;
    Check<float>(
        kStretch32fTo8, 4, 1, floats,
        [](float v) {
            // NaN is turned into 0 before the clamp, since min and max give no dependable result
            // for it. The arithmetic stays in float so that the rounding agrees with the routine:
            // 0.5 becomes 127.5 + 0.5 = 128.
            const float c = std::isnan(v) ? 0.0f : std::min(1.0f, std::max(0.0f, v));
            return std::trunc(double(c * 255.0f + 0.5f));
        },
        1);
    Check<float>(
        kStretch32fTo16, 4, 2, floats,
        [](float v) {
            const float c = std::isnan(v) ? 0.0f : std::min(1.0f, std::max(0.0f, v));
            return std::trunc(double(c * 32768.0f + 0.5f));
        },
        2);
}

TEST(MemoStretch, WorkedExamples)
{
    // Both walks advance by one half. With init 0 the term starts at 1 and the first carry comes
    // on the second step; with init 1 it starts at 0 and the first step already carries.
    const auto up = Walk(4, 0, 1, 0, 2), shifted = Walk(4, 0, 1, 1, 2);
    EXPECT_EQ(up, (std::vector<int64_t>{0, 0, 1, 1}));
    EXPECT_EQ(shifted, (std::vector<int64_t>{0, 1, 1, 2}));
    // 32768 is full scale and becomes 255, while 64 falls just short of rounding up to 1.
    const uint16_t s16[2] = {32768, 64};
    const float s32[4] = {0.5f, -1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
    uint8_t o8[4] = {};
    uint16_t o16[4] = {};
    // One whole unit per step and no fraction: input and output positions are the same, so the
    // checks below see the conversion alone.
    StretchSteps one{1, 0, 0, 1, 1, 0, 0, 1};
    PlaneDesc a{const_cast<uint16_t*>(s16), 1, 4, 2, 2}, b{o8, 1, 4, 2, 1};
    Routine(kStretch16To8Slot)(&a, &b, &one);
    EXPECT_EQ(o8[0], 255);
    EXPECT_EQ(o8[1], 0);
    PlaneDesc f{const_cast<float*>(s32), 1, 16, 4, 4}, g8{o8, 1, 4, 4, 1}, g16{o16, 1, 8, 4, 2};
    Routine(kStretch32fTo8Slot)(&f, &g8, &one);
    EXPECT_EQ(std::vector<uint8_t>(o8, o8 + 4), (std::vector<uint8_t>{128, 0, 255, 0}));
    Routine(kStretch32fTo16Slot)(&f, &g16, &one);
    // -1 and 2 are clamped to the ends of the range and NaN becomes 0. 0.5 gives 16384.5 before
    // truncation, hence 16384.
    EXPECT_EQ(std::vector<uint16_t>(o16, o16 + 4), (std::vector<uint16_t>{16384, 0, 32768, 0}));
}

// Bits are counted from the most significant end, so bit 0 of a byte is 0x80. Bit 11 lies in the
// second byte and is reached by a shift of 4.
bool BitAt(const std::vector<uint8_t>& m, size_t rowStart, int64_t bit)
{
    return (m[rowStart + size_t(bit / 8)] >> (7 - bit % 8)) & 1;
}

// Runs the bit and multi-plane routines over the same cases, prepares all outputs first and then
// checks them together in one loop over the output positions.
TEST(MemoStretch, BitsAndGathersFollowTheWalk)
{
    for (const auto& k : Cases()) {
        const auto rowsAt = Walk(k.rows, k.steps.rowWhole, k.steps.rowNum, k.steps.rowInit, k.steps.rowDen);
        const auto colsAt = Walk(k.cols, k.steps.colWhole, k.steps.colNum, k.steps.colInit, k.steps.colDen);
        const int32_t srows = int32_t(rowsAt.empty() ? 1 : rowsAt.back() + 1);
        const int32_t scols = int32_t(colsAt.empty() ? 1 : colsAt.back() + 1);
        std::mt19937 rng(uint32_t(srows * 7 + scols));
        // Source bits: every second bit from bit 3.
        const int32_t sBytes = (3 + 2 * scols + 7) / 8 + 1;
        std::vector<uint8_t> sbits(size_t(srows * sBytes));
        for (auto& b : sbits)
            b = uint8_t(rng());
        // The trailing 3 is the bit where a row starts, and the unit step of 2 is counted in bits
        // here and not in bytes.
        BitPlaneDesc sb{{sbits.data(), srows, sBytes, scols, 2}, 3};
        const int32_t dBytes = (5 + k.cols + 7) / 8 + 1;
        std::vector<uint8_t> dbits(size_t(std::max(k.rows, 1) * dBytes));
        for (auto& b : dbits)
            b = uint8_t(rng());
        // The starting bits are kept for two reasons: bits outside the run must not change, and
        // the range routine combines its result with what was there.
        const auto dbitsBefore = dbits;
        BitPlaneDesc db{{dbits.data(), k.rows, dBytes, k.cols, 1}, 5};
        Routine(kStretchBitsSlot)(&sb, &db, &k.steps);
        std::vector<uint8_t> o8(size_t(std::max(k.rows, 1) * k.cols * 2), 0x5A);
        PlaneDesc d8{o8.data(), k.rows, k.cols * 2, k.cols, 2};
        Routine(kStretchBitsTo8Slot)(&sb, &d8, &k.steps);
        // Four 16-bit words per pixel, with one extra pixel at the end whose last word must still
        // be 7 afterwards.
        std::vector<uint16_t> o64(size_t(std::max(k.rows, 1) * k.cols * 4 + 4), 7);
        Routine(kStretchBitsTo64Slot)(&sb, o64.data(), k.rows, k.cols, &k.steps);
        // Bytes against a range, into a copy of the original destination bits.
        std::vector<uint8_t> bytes(size_t(srows * scols));
        // Values from 0 to 39 against the range 10 to 20 put both outcomes into the test, with 11
        // of the 40 possible values inside.
        for (auto& b : bytes)
            b = uint8_t(rng() % 40);
        PlaneDesc sbytes{bytes.data(), srows, scols, scols, 1};
        std::vector<uint8_t> rbits = dbitsBefore;
        BitPlaneDesc rb{{rbits.data(), k.rows, dBytes, k.cols, 1}, 5};
        Routine(kStretchRangeToBitsSlot)(&sbytes, &rb, &k.steps, 10, 20);
        // Three and four planes into pixels, with shared and with different layouts.
        std::vector<uint8_t> p0(bytes), p1(bytes.size()), p2(bytes.size()), p3(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            p1[i] = uint8_t(rng()), p2[i] = uint8_t(rng()), p3[i] = uint8_t(rng());
        // Holds the samples of p2 at every second byte. Passing it in place of p2 changes the
        // layout but not the data, which lets the test tell the two three-plane behaviours apart.
        std::vector<uint8_t> wide(bytes.size() * 2);
        for (size_t i = 0; i < bytes.size(); ++i)
            wide[2 * i] = p2[i];
        PlaneDesc q0{p0.data(), srows, scols, scols, 1}, q1{p1.data(), srows, scols, scols, 1},
            q2{p2.data(), srows, scols, scols, 1}, q3{p3.data(), srows, scols, scols, 1},
            q2wide{wide.data(), srows, 2 * scols, scols, 2};
        std::vector<uint8_t> px3(size_t(std::max(k.rows, 1) * k.cols * 4 + 4), 0xFF), px3b(px3), px4(px3);
        PlaneDesc dp3{px3.data(), k.rows, k.cols * 4, k.cols, 4}, dp3b{px3b.data(), k.rows, k.cols * 4, k.cols, 4},
            dp4{px4.data(), k.rows, k.cols * 4, k.cols, 4};
        Routine(kStretch3To4_8Slot)(&q0, &q1, &q2, &dp3, &k.steps);
        Routine(kStretch3To4_8Slot)(&q0, &q1, &q2wide, &dp3b, &k.steps);
        Routine(kStretch4To4_8Slot)(&q0, &q1, &q2, &q3, &dp4, &k.steps);
        for (int32_t r = 0; r < k.rows; ++r)
            for (int32_t c = 0; c < k.cols; ++c) {
                const bool b = BitAt(sbits, size_t(rowsAt[r] * sBytes), 3 + 2 * colsAt[c]);
                EXPECT_EQ(BitAt(dbits, size_t(r * dBytes), 5 + c), b) << r << "," << c;
                // A set source bit becomes 0 and a clear one becomes full scale: 255 here, 32768
                // in the 16-bit pixels below.
                EXPECT_EQ(o8[size_t(r * k.cols * 2 + 2 * c)], b ? 0 : 255);
                const uint16_t* p = &o64[size_t((r * k.cols + c) * 4)];
                EXPECT_EQ(p[0], 0);
                EXPECT_EQ(p[1], b ? 0 : 32768);
                EXPECT_EQ(p[3], b ? 0 : 32768);
                const uint8_t v = bytes[size_t(rowsAt[r] * scols + colsAt[c])];
                const bool keep = v >= 10 && v <= 20;
                // The range routine can clear bits but not set them: a sample within 10 to 20,
                // both ends included, leaves the output bit as it was, and one outside clears it.
                EXPECT_EQ(BitAt(rbits, size_t(r * dBytes), 5 + c),
                          keep && BitAt(dbitsBefore, size_t(r * dBytes), 5 + c));
                const size_t si = size_t(rowsAt[r] * scols + colsAt[c]), o = size_t((r * k.cols + c) * 4);
                // When the three planes share one layout, the leading byte of the pixel is written
                // as 0.
                EXPECT_EQ(std::vector<uint8_t>(&px3[o], &px3[o] + 4),
                          (std::vector<uint8_t>{0, p0[si], p1[si], p2[si]}));
                // With one plane laid out differently the leading byte is left alone and keeps its
                // 0xFF. The other three bytes match the shared case.
                EXPECT_EQ(std::vector<uint8_t>(&px3b[o], &px3b[o] + 4),
                          (std::vector<uint8_t>{0xFF, p0[si], p1[si], p2[si]}));
                EXPECT_EQ(std::vector<uint8_t>(&px4[o], &px4[o] + 4),
                          (std::vector<uint8_t>{p0[si], p1[si], p2[si], p3[si]}));
            }
        // Bits outside the run keep their values.
        for (int32_t r = 0; r < std::max(k.rows, 1); ++r)
            for (int64_t i = 0; i < int64_t(dBytes) * 8; ++i)
                if (r >= k.rows || i < 5 || i >= 5 + k.cols) {
                    // For the case without rows one output row still exists, and this loop
                    // requires the whole of it to be unchanged.
                    EXPECT_EQ(BitAt(dbits, size_t(r * dBytes), i), BitAt(dbitsBefore, size_t(r * dBytes), i));
                    EXPECT_EQ(BitAt(rbits, size_t(r * dBytes), i), BitAt(dbitsBefore, size_t(r * dBytes), i));
                }
        EXPECT_EQ(o64.back(), 7);
        EXPECT_EQ(px4.back(), 0xFF);
    }
}

}  // namespace
