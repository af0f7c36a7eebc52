// Masked curve adjustments and the masked tint, against references written
// from the interpolation and mixing formulas in floating point.

#include "pixelprocs/Disp.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::disp;

namespace {

// floor(n / d) for the rounding shifts of signed products.
int64_t DispCurvesFloorDiv(int64_t n, int64_t d)
{
    // Integer division in C++ cuts toward zero, while an arithmetic right shift rounds down: -1 /
    // 8 is 0, but the shift gives -1. The divisors used here are powers of two and the products
    // are far below 2^53, so the detour through double is exact.
    return int64_t(std::floor(double(n) / double(d)));
}

// Values run from 0 to 32768 inclusive, where 32768 stands for one. Unsorted curves have falling
// segments, which make the interpolation products negative and so test the rounding of negative
// numbers.
std::vector<uint16_t> RandomCurve(size_t n, uint32_t seed, bool sorted)
{
    std::mt19937 rng(seed);
    std::vector<uint16_t> c(n);
    for (auto& v : c)
        v = uint16_t(rng() % 32769);
    if (sorted)
        std::sort(c.begin(), c.end());
    return c;
}

// An 8-bit sample is the index itself; there is nothing to interpolate.
int64_t RefCurve8(const std::vector<uint16_t>& c, int s)
{
    return c[s];
}

// Position s / 32768 along 255 intervals; above the range, the last entry.
int64_t RefCurve16(const std::vector<uint16_t>& c, int s)
{
    if (s >= 32768)
        return c[255];
    // The integer part i picks the interval and f is the remainder in 1/32768. For s = 16384 the
    // product is 4177920, so i = 127 and f = 16384, halfway between entries 127 and 128. The
    // largest s that gets here, 32767, gives i = 254, so i + 1 stays inside the 256 entries.
    const int64_t i = DispCurvesFloorDiv(int64_t(s) * 255, 32768), f = int64_t(s) * 255 - i * 32768;
    if (f == 0)
        return c[i];
    return c[i] + DispCurvesFloorDiv((int64_t(c[i + 1]) - c[i]) * f + 16384, 32768);
}

// The output table has 4097 entries, one for every 8 steps of 0 to 32768.
int64_t RefOutput(const std::vector<uint16_t>& t, int64_t a)
{
    const int64_t i = DispCurvesFloorDiv(a, 8), f = a - i * 8;
    // An exact hit needs no neighbor. This matters at a = 32768, where i is 4096, the last entry,
    // and i + 1 would be outside the table.
    if (f == 0)
        return t[i];
    // Adding 4 rounds the division by 8 to nearest. In a table of t[j] = 8 * j, a = 13 gives i = 1
    // and f = 5, then 8 + floor(44 / 8) = 13.
    return uint16_t(t[i] + DispCurvesFloorDiv((int64_t(t[i + 1]) - t[i]) * f + 4, 8));
}

struct CurveCase {
    int channels;
    bool wide;  // 16-bit planes
    int32_t rows, cols;
};

// Lets GoogleTest print a readable case when a parameterized test fails.
std::ostream& operator<<(std::ostream& os, const CurveCase& k)
{
    return os << k.channels << " channels " << (k.wide ? 16 : 8) << "-bit " << k.rows << "x" << k.cols;
}

class DispCurves : public ::testing::TestWithParam<CurveCase> {};

TEST_P(DispCurves, MaskWeightsMixAdjustedAndBaseCurves)
{
    const CurveCase k = GetParam();
    const int n = k.channels;
    // Mask curve with both ends present: untouched pixels and fully adjusted ones.
    std::vector<uint16_t> maskCurve = RandomCurve(256, 1, false);
    for (int i = 0; i < 256; i += 7)
        maskCurve[i] = 32768;
    // Runs after the loop above and wins where both meet: entry 14 is set to 32768 first and ends
    // as 0.
    for (int i = 3; i < 256; i += 11)
        maskCurve[i] = 0;
    std::vector<std::vector<uint16_t>> adjusted, base, output;
    for (int c = 0; c < 4; ++c) {
        // Odd channels get an unsorted adjusted curve, and channel 1 also an unsorted output
        // curve, so rising and falling segments both occur.
        adjusted.push_back(RandomCurve(256, 10 + c, c % 2 == 0));
        base.push_back(RandomCurve(256, 20 + c, true));
        output.push_back(RandomCurve(4097, 30 + c, c != 1));
    }

    // The three-channel record has a single base and a single output curve for all channels, the
    // four-channel record one of each per channel. Both hold bare pointers, so the vectors must be
    // complete by now and must outlive the calls.
    CurveSet3 set3{kCurveSetVersion, maskCurve.data(), {}, base[0].data(), output[0].data()};
    CurveSet4 set4{kCurveSetVersion, maskCurve.data(), {}, {}, {}};
    for (int c = 0; c < 4; ++c) {
        if (c < 3)
            set3.adjusted[c] = adjusted[c].data();
        set4.adjusted[c] = adjusted[c].data();
        set4.base[c] = base[c].data();
        set4.output[c] = output[c].data();
    }
    // These two mirror that difference, so the checking loop can ask for any channel's curve
    // without knowing the record type.
    auto baseOf = [&](int c) -> const std::vector<uint16_t>& { return n == 3 ? base[0] : base[c]; };
    auto outputOf = [&](int c) -> const std::vector<uint16_t>& { return n == 3 ? output[0] : output[c]; };

    // Samples: 8-bit anything; 16-bit mostly in range, some above it.
    std::mt19937 rng(40);
    // Pitches are counted in samples and are wider than the image, which leaves columns at the
    // right that the routines must not change.
    const int32_t maskPitch = k.cols + 3, planePitch = k.cols + 5;
    auto sample = [&]() -> uint16_t {
        if (!k.wide)
            return uint16_t(rng() & 255);
        return uint16_t(rng() % 9 == 0 ? 32768 + rng() % 32768 : rng() % 32769);
    };
    std::vector<uint16_t> mask(size_t(maskPitch) * k.rows);
    for (auto& v : mask)
        v = sample();
    std::vector<std::vector<uint16_t>> planes(4, std::vector<uint16_t>(size_t(planePitch) * k.rows));
    for (auto& p : planes)
        for (auto& v : p)
            v = sample();
    // The routines work in place, so the reference needs the samples as they were.
    const auto before = planes;

    std::vector<std::vector<uint8_t>> planes8(4);
    // In the 8-bit cases the samples are at most 255 and narrow without loss. In the 16-bit cases
    // these copies are cut off, but they are not used there.
    std::vector<uint8_t> mask8(mask.begin(), mask.end());
    for (int c = 0; c < 4; ++c)
        planes8[c].assign(planes[c].begin(), planes[c].end());

    if (k.wide) {
        // Byte strides with a stray odd byte, which the routines round away.
        const int32_t ms = maskPitch * 2 + 1, ps = planePitch * 2 + 1;
        if (n == 3)
            Routine(kApplyMaskedCurves16Slot)(mask.data(), planes[0].data(), planes[1].data(), planes[2].data(), k.rows,
                                              k.cols, ms, ps, &set3);
        else
            Routine(kApplyMaskedCurves16x4Slot)(mask.data(), planes[0].data(), planes[1].data(), planes[2].data(),
                                                planes[3].data(), k.rows, k.cols, ms, ps, &set4);
    } else if (n == 3) {
        Routine(kApplyMaskedCurves8Slot)(mask8.data(), planes8[0].data(), planes8[1].data(), planes8[2].data(), k.rows,
                                         k.cols, maskPitch, planePitch, &set3);
    } else {
        Routine(kApplyMaskedCurves8x4Slot)(mask8.data(), planes8[0].data(), planes8[1].data(), planes8[2].data(),
                                           planes8[3].data(), k.rows, k.cols, maskPitch, planePitch, &set4);
    }

    // Goes over the full pitch and all four planes. Padding columns, and the fourth plane in the
    // three-channel cases, keep their original value as the expected one.
    for (int32_t r = 0; r < k.rows; ++r)
        for (int32_t x = 0; x < planePitch; ++x) {
            const size_t o = size_t(r) * planePitch + x;
            for (int c = 0; c < 4; ++c) {
                const int s = before[c][o] & (k.wide ? 0xFFFF : 0xFF);
                int64_t want = s;
                if (x < k.cols && c < n) {
                    const int m = mask[size_t(r) * maskPitch + x] & (k.wide ? 0xFFFF : 0xFF);
                    const int64_t w = k.wide ? RefCurve16(maskCurve, m) : RefCurve8(maskCurve, m);
                    // A weight of 32768 leaves the pixel exactly as it was; it does not even pass
                    // through the output curve.
                    if (w != 32768) {
                        int64_t a = k.wide ? RefCurve16(adjusted[c], s) : RefCurve8(adjusted[c], s);
                        // At weight 0 the adjusted value stands alone and the base curve is not
                        // consulted. In between, the two are mixed.
                        if (w != 0) {
                            const int64_t b = k.wide ? RefCurve16(baseOf(c), s) : RefCurve8(baseOf(c), s);
                            // The adjusted curve counts by 32768 - w. With w = 8192, b = 1000 and
                            // a = 2000 the term is floor(750.5) = 750 after rounding, so the mix
                            // is 1750.
                            a = b + DispCurvesFloorDiv((a - b) * (32768 - w) + 16384, 32768);
                        }
                        const int64_t out = RefOutput(outputOf(c), a);
                        // For 8-bit planes the result is scaled from 32768 back to 255 with
                        // rounding: 16384 becomes 4194304 / 32768 = 128.
                        want = k.wide ? out : DispCurvesFloorDiv(out * 255 + 16384, 32768);
                    }
                }
                const int got = k.wide ? planes[c][o] : planes8[c][o];
                ASSERT_EQ(got, want) << "row " << r << " col " << x << " channel " << c;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Sets, DispCurves,
                         ::testing::Values(CurveCase{3, false, 1, 1}, CurveCase{3, false, 7, 41},
                                           CurveCase{4, false, 5, 33}, CurveCase{3, true, 6, 37},
                                           CurveCase{4, true, 4, 29}, CurveCase{4, true, 1, 300}));

struct RefusedCase {
    const char* what;
    int32_t version;
    bool present;
    int32_t rows;
};

TEST(DispCurvesRefused, WrongVersionMissingRecordOrNoRows)
{
    // One array of zeros stands in for every curve and is long enough for the 4097-entry output
    // table. A routine that ran would turn the samples into 0, so surviving values of 200 and
    // 20000 show that it refused.
    const std::vector<uint16_t> zero(4097, 0);
    const RefusedCase cases[] = {
        {"version 1", 1, true, 2}, {"version 3", 3, true, 2}, {"no record", 2, false, 2}, {"no rows", 2, true, 0}};
    for (const auto& k : cases) {
        CurveSet3 set3{k.version, zero.data(), {zero.data(), zero.data(), zero.data()}, zero.data(), zero.data()};
        CurveSet4 set4{k.version, zero.data(), {zero.data(), zero.data(), zero.data(), zero.data()}, {}, {}};
        for (int c = 0; c < 4; ++c)
            set4.base[c] = set4.output[c] = zero.data();
        // Eight samples make four planes of two columns each.
        std::vector<uint8_t> p8(8, 200);
        std::vector<uint16_t> p16(8, 20000);
        const uint8_t m8[2] = {0, 0};
        const uint16_t m16[2] = {0, 0};
        // With strides of 0, a second row would fall on the first, so two rows stay within these
        // small buffers.
        Routine(kApplyMaskedCurves8Slot)(m8, &p8[0], &p8[2], &p8[4], k.rows, 2, 0, 0, k.present ? &set3 : nullptr);
        Routine(kApplyMaskedCurves8x4Slot)(m8, &p8[0], &p8[2], &p8[4], &p8[6], k.rows, 2, 0, 0,
                                           k.present ? &set4 : nullptr);
        Routine(kApplyMaskedCurves16Slot)(m16, &p16[0], &p16[2], &p16[4], k.rows, 2, 0, 0, k.present ? &set3 : nullptr);
        Routine(kApplyMaskedCurves16x4Slot)(m16, &p16[0], &p16[2], &p16[4], &p16[6], k.rows, 2, 0, 0,
                                            k.present ? &set4 : nullptr);
        EXPECT_EQ(p8, std::vector<uint8_t>(8, 200)) << k.what;
        EXPECT_EQ(p16, std::vector<uint16_t>(8, 20000)) << k.what;
    }
}

TEST(DispCurvesExamples, IdentityCurvesLeaveEightBitPlanesForEveryMask)
{
    std::vector<uint16_t> identity(256), table(4097);
    // Sample i maps to its place on the 32768 scale and must come back unchanged: 128 becomes
    // 16448, and 16448 * 255 + 16384 over 32768 rounds down to 128.
    for (int i = 0; i < 256; ++i)
        identity[i] = uint16_t(std::lround(i * 32768.0 / 255));
    for (int j = 0; j < 4097; ++j)
        table[j] = uint16_t(j * 8);
    std::vector<uint8_t> mask(256), p1(256), p2(256), p3(256);
    for (int i = 0; i < 256; ++i)
        mask[i] = uint8_t(i), p1[i] = uint8_t(i), p2[i] = uint8_t(255 - i), p3[i] = uint8_t(i * 7);
    const auto w1 = p1, w2 = p2, w3 = p3;
    // Every mask value once per sample value: 256 rows of the same samples with the mask shifted.
    for (int shift = 0; shift < 256; ++shift) {
        // One step per pass, so after 256 passes every column has met every mask value. The planes
        // are not reset in between: a deviation in any pass is caught at once by the assertions
        // after it.
        std::rotate(mask.begin(), mask.begin() + 1, mask.end());
        CurveSet3 set{
            2, identity.data(), {identity.data(), identity.data(), identity.data()}, identity.data(), table.data()};
        Routine(kApplyMaskedCurves8Slot)(mask.data(), p1.data(), p2.data(), p3.data(), 1, 256, 256, 256, &set);
        ASSERT_EQ(p1, w1);
        ASSERT_EQ(p2, w2);
        ASSERT_EQ(p3, w3);
    }
}

TEST(DispCurvesExamples, FullWeightNeverReadsTheBaseCurves)
{
    std::vector<uint16_t> zeroMask(256, 0), curve(256), table(4097);
    // A falling curve from 32768 down to 128, so its result can't be mistaken for the unchanged
    // input.
    for (int i = 0; i < 256; ++i)
        curve[i] = uint16_t(32768 - i * 128);
    for (int j = 0; j < 4097; ++j)
        table[j] = uint16_t(j * 8);
    CurveSet4 set{2, zeroMask.data(), {curve.data(), curve.data(), curve.data(), curve.data()}, {}, {}};
    for (int c = 0; c < 4; ++c)
        set.output[c] = table.data();  // base curves stay null
    std::vector<uint16_t> m(3, 5), p(12);
    for (int i = 0; i < 12; ++i)
        p[i] = uint16_t(i * 2900);
    const auto before = p;
    // The planes start three samples apart in one vector, and the strides of 6 bytes match those
    // three 16-bit samples.
    Routine(kApplyMaskedCurves16x4Slot)(m.data(), &p[0], &p[3], &p[6], &p[9], 1, 3, 6, 6, &set);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(p[i], RefOutput(table, RefCurve16(curve, before[i]))) << i;
}

TEST(DispCurvesExamples, SixteenBitSamplesAboveTheRangeTakeTheLastEntry)
{
    // Exactly 256 entries: a read past the end is caught by the address sanitizer.
    const std::vector<uint16_t> curve = RandomCurve(256, 50, true);
    std::vector<uint16_t> table(4097);
    for (int j = 0; j < 4097; ++j)
        table[j] = uint16_t(j * 8);
    // A mask curve of zeros gives weight 0 for any mask sample. The base curve is then not needed,
    // and the record can carry a null pointer for it.
    const std::vector<uint16_t> none(256, 0);
    CurveSet3 set{2, none.data(), {curve.data(), curve.data(), curve.data()}, nullptr, table.data()};
    // The first value past the interpolated range, one in the middle and the largest possible one,
    // used for the mask and the samples alike.
    std::vector<uint16_t> m = {32768, 40000, 65535}, p = {32768, 40000, 65535}, q = p, r = p;
    Routine(kApplyMaskedCurves16Slot)(m.data(), p.data(), q.data(), r.data(), 1, 3, 6, 6, &set);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(p[i], curve[255]) << i;
}

TEST(DispTint, MaskedTintAgainstTheFormula)
{
    // One entry for each 16-bit value, because the mask word indexes this curve directly, without
    // interpolation. About one entry in five is exactly 32768, the weight that keeps the pixel.
    std::vector<uint16_t> maskCurve(65536);
    std::mt19937 rng(60);
    for (auto& v : maskCurve)
        v = uint16_t(rng() % 5 == 0 ? 32768 : rng() % 32769);
    const int n = 500;
    std::vector<uint16_t> px(n * 4);
    for (auto& v : px)
        v = uint16_t(rng() % 32769);
    // Word 0 of a pixel is the mask value and may be anything; the three color words after it stay
    // within 0 to 32768.
    for (int i = 0; i < n; ++i)
        px[i * 4] = uint16_t(rng());
    const auto before = px;
    // The tint 40000 lies above one on purpose: it is limited to 32768 in the product, but enters
    // the second step in full.
    TintRecord rec{0xFFFFFFFF, maskCurve.data(), {40000, 16384, 0}, 12000};
    Routine(kTintMasked64Slot)(px.data(), n, &rec);
    for (int i = 0; i < n; ++i) {
        const int64_t m = maskCurve[before[i * 4]];
        EXPECT_EQ(px[i * 4], before[i * 4]);
        for (int k = 0; k < 3; ++k) {
            const int64_t c = before[i * 4 + 1 + k], t = rec.tint[k];
            int64_t want = c;
            if (m != 32768) {
                // Three rounded steps: multiply by the tint, move toward the tint by the amount,
                // then mix the original back in by the mask. For c = 20000, t = 16384 and amount
                // 12000, s is 10000 and x is 12338; with m = 16384 the result is 16169.
                const int64_t s = DispCurvesFloorDiv(c * std::min<int64_t>(t, 32768) + 16384, 32768);
                const int64_t x = s + DispCurvesFloorDiv((t - s) * rec.amount + 16384, 32768);
                want = x + DispCurvesFloorDiv((c - x) * m + 16384, 32768);
            }
            ASSERT_EQ(px[i * 4 + 1 + k], want) << i << "," << k;
        }
    }

    // Amount 0 and a tint of 1.0 multiply by one: nothing changes.
    px = before;
    TintRecord identity{0, maskCurve.data(), {32768, 32768, 32768}, 0};
    Routine(kTintMasked64Slot)(px.data(), n, &identity);
    EXPECT_EQ(px, before);
}

}  // namespace
