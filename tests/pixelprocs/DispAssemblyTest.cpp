// Display pixel assembly, lookups and zoom, against references written from the
// formulas over planes with guard samples.

#include "PlaneTestUtil.h"

#include "pixelprocs/Disp.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::disp;
using pixelprocs::test::Geometry;
using pixelprocs::test::Plane;

namespace {

// For slot numbers that come out of a loop. Nothing ties Fn to the slot here, so the caller must
// name the signature that the routine in that slot really has.
template <class Fn>
Fn DispAssemblySlot(int slot)
{
    return SlotAs<Fn>(FindProcTable(kDisp, 4), slot);
}

std::vector<uint8_t> Random(size_t n, uint32_t seed)
{
    return test::RandomBytes(n, seed);
}

// Widens a geometry so that a source can feed g.cols outputs taken step samples apart. The last
// output column reads source column (cols - 1) * step, so one more than that is enough: 5 columns
// at step 3 need 13 samples, the last read being sample 12.
Geometry DispAssemblyStepped(const Geometry& g, int32_t step)
{
    return {g.rows, (g.cols - 1) * step + 1, g.extra, g.upward};
}

// A buffer with guard bytes on both sides of the part a routine may write.
struct Guarded {
    static constexpr size_t kPad = 24;
    // The order of the members matters: bytes is declared first and therefore filled first, and
    // before is then a copy of that random fill.
    Guarded(size_t n, uint32_t seed) : bytes(Random(n + 2 * kPad, seed)), before(bytes) {}
    uint8_t* data() { return bytes.data() + kPad; }
    // The operator and was() count from the same origin, the first byte after the front guard, so
    // was(i) is the initial value of the byte that [i] shows now.
    uint8_t& operator[](size_t i) { return bytes[kPad + i]; }
    uint8_t was(size_t i) const { return before[kPad + i]; }
    // Here n must be the size given to the constructor, because the rear guard is looked for at
    // kPad + n. A smaller n would take written bytes for guards, a larger one would read past the
    // vector.
    bool GuardsIntact(size_t n) const
    {
        for (size_t i = 0; i < kPad; ++i)
            if (bytes[i] != before[i] || bytes[kPad + n + i] != before[kPad + n + i])
                return false;
        return true;
    }
    std::vector<uint8_t> bytes, before;
};

TEST(DispSlots, SlotZeroAndStubs)
{
    EXPECT_EQ(Routine(kDisplaySetSlotZeroSlot)(), 4096);
    for (int s : {25, 26, 27, 28, 29, 30})
        EXPECT_FALSE(DispAssemblySlot<bool (*)()>(s)()) << s;
    // These slots are compared by address and not called: they must all hold the one shared
    // routine that returns nothing.
    for (int s : {1, 2, 3, 33})
        EXPECT_EQ(FindProcTable(kDisp, 4)[s], AsProc(&ReturnNothing)) << s;
}

// Slot 52 is handed a mask with five arguments; it must take them and leave the mask alone.
TEST(DispSlots, MaskDisplaySlotTakesItsArgumentsAndChangesNothing)
{
    // Eight rows of 4 bytes, which agrees with rowBytes and with bounds of 8 by 32 at one bit per
    // pixel.
    std::vector<uint8_t> bits = Random(8 * 4, 52);
    const std::vector<uint8_t> before = bits;
    MaskPixMap map{};
    map.baseAddress = bits.data();
    map.rowBytes = 4;
    map.bounds = Rect16{0, 0, 8, 32};
    const Rect16 rect{1, 2, 7, 30};
    const DisplayMaskPixMapFn show = Routine(FindProcTable(kDisp, 4), kDisplayMaskPixMapSlot);
    // A fatal assertion, because the next statement calls through this pointer.
    ASSERT_NE(show, nullptr);
    show(&map, &rect, 0xFFFFFFFFu, 0, true);
    EXPECT_EQ(bits, before);
    EXPECT_EQ(map.baseAddress, bits.data());
}

class DispStrided : public ::testing::TestWithParam<std::tuple<Geometry, int32_t>> {};

TEST_P(DispStrided, ExtractAndLookupTakeEveryStepthSample)
{
    auto [g, step] = GetParam();
    // The source is wider than the destinations by the step, while rows, extra and direction stay
    // those of g.
    Plane<uint8_t> src(DispAssemblyStepped(g, step), 1);
    Plane<uint8_t> dst(g, 2), looked(g, 3);
    std::vector<uint8_t> table = Random(256, 4);
    Routine(kExtractSamples8Slot)(src.data(), dst.data(), g.rows, g.cols, src.stride(), step, dst.stride());
    Routine(kLookupStrided8Slot)(src.data(), looked.data(), g.rows, g.cols, src.stride(), step, looked.stride(),
                                 table.data());
    for (int32_t r = 0; r < g.rows; ++r)
        for (int32_t c = 0; c < g.cols; ++c) {
            // At step 3, output column 2 must be source column 6. The lookup variant takes the
            // same sample and passes it through the table.
            ASSERT_EQ(dst.at(r, c), src.at(r, c * step)) << r << "," << c;
            ASSERT_EQ(looked.at(r, c), table[src.at(r, c * step)]) << r << "," << c;
        }
    EXPECT_TRUE(dst.GuardsIntact());
    EXPECT_TRUE(looked.GuardsIntact());
    EXPECT_TRUE(src.Unchanged());
}

// Runs seven routines over the same planes and checks them in one pass, since they share one
// output layout of four bytes per pixel.
TEST_P(DispStrided, PlanesAndTablesIntoFourBytePixels)
{
    auto [g, step] = GetParam();
    Plane<uint8_t> p1(DispAssemblyStepped(g, step), 11), p2(DispAssemblyStepped(g, step), 12),
        p3(DispAssemblyStepped(g, step), 13), p4(DispAssemblyStepped(g, step), 14);
    // The routines get no destination stride, so the output rows follow one another without gaps.
    // This is why pixel (r, c) is found at (r * cols + c) * 4 below.
    const size_t n = size_t(g.rows) * g.cols * 4;
    // The color table is three runs of 256 entries, one for each of bytes 1 to 3. Index a
    // therefore reads entries a, 256 + a and 512 + a.
    std::vector<uint8_t> table = Random(768, 15), gray = Random(256, 16);
    // Taken from the first sample, so that the transparent branch is met at least once in every
    // geometry, whatever the random plane holds.
    const uint8_t transparent = uint8_t(p1.at(0, 0));

    Guarded three(n, 20), four(n, 21), scatter(n, 22), index(n, 23), trans(n, 24), grayPix(n, 25), lane(n, 26);
    // One stride is passed for all source planes. That holds only because p1 to p4 are built from
    // the same geometry.
    Routine(kInterleaveToXRGBSlot)(p1.data(), p2.data(), p3.data(), three.data(), g.rows, g.cols, p1.stride(), step);
    Routine(kInterleaveFourPlanesSlot)(p1.data(), p2.data(), p3.data(), p4.data(), four.data(), g.rows, g.cols,
                                       p1.stride(), step);
    Routine(kScatterSamples8Slot)(p1.data(), scatter.data(), g.rows, g.cols, p1.stride(), step);
    Routine(kIndexToXRGBSlot)(p1.data(), index.data(), g.rows, g.cols, p1.stride(), step, table.data());
    Routine(kIndexToXRGBTransparentSlot)(p1.data(), trans.data(), g.rows, g.cols, p1.stride(), step, table.data(),
                                         transparent);
    Routine(kGrayToXRGBSlot)(p1.data(), grayPix.data(), g.rows, g.cols, p1.stride(), step, gray.data());
    Routine(kLookupToByteLaneSlot)(p1.data(), lane.data(), g.rows, g.cols, p1.stride(), step, gray.data());

    for (int32_t r = 0; r < g.rows; ++r)
        for (int32_t c = 0; c < g.cols; ++c) {
            const size_t o = (size_t(r) * g.cols + c) * 4;
            const uint8_t a = p1.at(r, c * step), b = p2.at(r, c * step), d = p3.at(r, c * step),
                          e = p4.at(r, c * step);
            const uint8_t want3[4] = {0, a, b, d}, want4[4] = {a, b, d, e},
                          wantIndex[4] = {0, table[a], table[256 + a], table[512 + a]},
                          wantGray[4] = {0, gray[a], gray[a], gray[a]};
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(three[o + k], want3[k]) << r << "," << c << " byte " << k;
                ASSERT_EQ(four[o + k], want4[k]);
                ASSERT_EQ(index[o + k], wantIndex[k]);
                ASSERT_EQ(grayPix[o + k], wantGray[k]);
                // Byte 0 works the other way round from the plain index routine, which leaves it
                // 0. Here an opaque pixel has 255 there and the transparent one has 0, with its
                // three color bytes forced to 255.
                if (a == transparent)
                    ASSERT_EQ(trans[o + k], k == 0 ? 0 : 255);
                else
                    ASSERT_EQ(trans[o + k], k == 0 ? 255 : wantIndex[k]);
                // The scatter and lane routines own byte 0 only. The other three bytes of the
                // pixel must still have their initial random values.
                ASSERT_EQ(scatter[o + k], k == 0 ? a : scatter.was(o + k));
                ASSERT_EQ(lane[o + k], k == 0 ? gray[a] : lane.was(o + k));
            }
        }
    for (Guarded* gb : {&three, &four, &scatter, &index, &trans, &grayPix, &lane})
        EXPECT_TRUE(gb->GuardsIntact(n));
}

// Step 1 reads neighboring samples and step 3 skips two between reads; both are crossed with every
// awkward geometry.
INSTANTIATE_TEST_SUITE_P(Geometries, DispStrided,
                         ::testing::Combine(::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()),
                                            ::testing::Values(1, 3)));

TEST(DispAssembly, ExtractWithStepOneCopiesTheBlockWhole)
{
    std::vector<uint8_t> src = Random(6 * 10, 30), dst(6 * 10, 0);
    // Ten columns with both strides at 10 leave no gap between rows, so the whole destination can
    // be compared with the whole source.
    Routine(kExtractSamples8Slot)(src.data(), dst.data(), 6, 10, 10, 1, 10);
    EXPECT_EQ(dst, src);
}

TEST(DispAssembly, TransparentIndexZeroIgnoresItsTableEntry)
{
    // With 7 everywhere in the table, a lookup of the transparent index would show up as 7, 7, 7
    // in place of 255, 255, 255.
    std::vector<uint8_t> table(768, 7), src = {0, 1};
    uint8_t out[8];
    Routine(kIndexToXRGBTransparentSlot)(src.data(), out, 1, 2, 2, 1, table.data(), 0);
    const uint8_t want[8] = {0, 255, 255, 255, 255, 7, 7, 7};
    EXPECT_TRUE(std::equal(out, out + 8, want));
}

TEST(DispAssembly, GrayToColor64ReadsTheLaneAtTheOffset)
{
    std::vector<uint8_t> src = Random(4 * 9, 31);
    // One pixel more than is converted, to catch an overrun. The table values i * 97 + 5 end at
    // 24740, below the filler 0xABCD, so a written word can't pass for an untouched one.
    std::vector<uint16_t> table(256), dst(4 * 9 + 4, 0xABCD);
    for (int i = 0; i < 256; ++i)
        table[i] = uint16_t(i * 97 + 5);
    // The offset 2 picks byte 2 of every four-byte source pixel: pixel 3 looks up src[14]. The
    // result goes to words 1 to 3, and word 0 stays as it was.
    Routine(kGrayToColor64Slot)(src.data(), dst.data(), 9, 2, table.data());
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(dst[i * 4], 0xABCD);
        for (int k = 1; k < 4; ++k)
            EXPECT_EQ(dst[i * 4 + k], table[src[i * 4 + 2]]) << i;
    }
    EXPECT_EQ(dst[36], 0xABCD);
}

// ---- zoom ----

struct ZoomCase {
    // The extra field widens the destination stride by that many bytes. The 32-bit zoom takes no
    // strides, so its test does not use it.
    int32_t rows, cols, extra;
};

class DispZoom : public ::testing::TestWithParam<std::tuple<int16_t, ZoomCase>> {};

TEST_P(DispZoom, Zoom8RepeatsEverySampleAndRowFactorTimes)
{
    auto [f, z] = GetParam();
    // Both strides exceed the used width where they can, so a routine that mixed up width and
    // stride would fail. Factor 3 with 5 columns and 3 extra gives rows of 18 bytes, 15 of them
    // zoomed samples.
    const int32_t srcStride = z.cols + 2, dstStride = f * z.cols + z.extra;
    std::vector<uint8_t> src = Random(size_t(srcStride) * z.rows, 40);
    const size_t n = size_t(dstStride) * z.rows * f;
    Guarded dst(n, 41);
    Routine(kZoom8Slot)(src.data(), dst.data(), z.rows, z.cols, srcStride, dstStride, f);
    for (int32_t y = 0; y < z.rows * f; ++y) {
        // Dividing the output position by the factor gives the source sample: at factor 3, output
        // (4, 7) comes from source (1, 2).
        for (int32_t x = 0; x < f * z.cols; ++x)
            ASSERT_EQ(dst[size_t(y) * dstStride + x], src[size_t(y / f) * srcStride + x / f]) << y << "," << x;
        // The forward copy carries the gap after the first row of each group down.
        const int32_t first = y - y % f;
        // With factor 3, rows 3, 4 and 5 must all show the gap that row 3 had before the call.
        for (int32_t x = f * z.cols; x < dstStride; ++x)
            ASSERT_EQ(dst[size_t(y) * dstStride + x], dst.was(size_t(first) * dstStride + x)) << y << "," << x;
    }
    EXPECT_TRUE(dst.GuardsIntact(n));
}

TEST_P(DispZoom, ZoomBitsSetsFactorBitsPerSetBitAndClearsTheRest)
{
    auto [f, z] = GetParam();
    // Bits are rounded up to whole bytes and one spare byte is added, so 5 columns take 2 bytes
    // per source row.
    const int32_t srcStride = (z.cols + 7) / 8 + 1;
    const int32_t dstStride = (f * z.cols + 7) / 8 + z.extra;
    std::vector<uint8_t> src = Random(size_t(srcStride) * z.rows, 42);
    const size_t n = size_t(dstStride) * z.rows * f;
    Guarded dst(n, 43);
    Routine(kZoomBitsSlot)(src.data(), dst.data(), z.rows, z.cols, srcStride, dstStride, f);
    // Bit 0 of a row is the top bit of its first byte.
    auto bit = [](const uint8_t* row, int32_t x) { return (row[x / 8] >> (7 - x % 8)) & 1; };
    // The loop runs over the full stride, not just the zoomed width. The leftover bits of the last
    // byte and the extra bytes must be cleared, unlike the 8-bit zoom, which does not clear its
    // gap.
    for (int32_t y = 0; y < z.rows * f; ++y)
        for (int32_t x = 0; x < dstStride * 8; ++x) {
            int want = x < f * z.cols ? bit(&src[size_t(y / f) * srcStride], x / f) : 0;
            ASSERT_EQ(bit(&dst[size_t(y) * dstStride], x), want) << y << "," << x;
        }
    EXPECT_TRUE(dst.GuardsIntact(n));
}

TEST_P(DispZoom, Zoom32AndByteLaneRepeatPixels)
{
    auto [f, z] = GetParam();
    std::vector<uint8_t> src = Random(size_t(z.rows) * z.cols * 4, 44);
    // Both dimensions grow by the factor and the rows are packed, hence the factor appears twice.
    const size_t n = size_t(z.rows) * f * z.cols * f * 4;
    Guarded whole(n, 45), lane(n, 46);
    Routine(kZoom32Slot)(src.data(), whole.data(), z.rows, z.cols, f);
    // The pointers address byte 2 of the first pixels: only that lane moves.
    Routine(kZoomByteLane32Slot)(src.data() + 2, lane.data() + 2, z.rows, z.cols, f);
    const int32_t outCols = z.cols * f;
    for (int32_t y = 0; y < z.rows * f; ++y)
        for (int32_t x = 0; x < outCols; ++x)
            for (int k = 0; k < 4; ++k) {
                const size_t o = (size_t(y) * outCols + x) * 4 + k;
                const uint8_t s = src[(size_t(y / f) * z.cols + x / f) * 4 + k];
                ASSERT_EQ(whole[o], s) << y << "," << x;
                ASSERT_EQ(lane[o], k == 2 ? s : lane.was(o)) << y << "," << x << " byte " << k;
            }
    EXPECT_TRUE(whole.GuardsIntact(n));
    EXPECT_TRUE(lane.GuardsIntact(n));
}

// Starts at 1 because a factor of zero writes nothing and has its own test below.
std::vector<int16_t> Factors()
{
    std::vector<int16_t> v;
    for (int16_t f = 1; f <= 16; ++f)
        v.push_back(f);
    return v;
}

// The 11-column shape makes the bit source cross a byte boundary; the single pixel is the smallest
// input.
INSTANTIATE_TEST_SUITE_P(Factors, DispZoom,
                         ::testing::Combine(::testing::ValuesIn(Factors()),
                                            ::testing::Values(ZoomCase{1, 1, 0}, ZoomCase{3, 5, 3},
                                                              ZoomCase{2, 11, 1})));

TEST(DispZoomExamples, Zoom8FactorThree)
{
    const uint8_t src[2] = {'a', 'b'};
    uint8_t dst[18] = {};
    Routine(kZoom8Slot)(src, dst, 1, 2, 2, 6, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst), 18), "aaabbbaaabbbaaabbb");
}

TEST(DispZoomExamples, ZoomBitsFactorTwo)
{
    const uint8_t src[1] = {0x80};  // bits 1 0
    // Prefilled with ones, so the low four bits of each result prove that the routine clears what
    // it does not set.
    uint8_t dst[2] = {0xFF, 0xFF};
    Routine(kZoomBitsSlot)(src, dst, 1, 2, 1, 1, 2);
    EXPECT_EQ(dst[0], 0xC0);  // 1 1 0 0
    EXPECT_EQ(dst[1], 0xC0);
}

TEST(DispZoomExamples, FactorZeroOrNoRowsWritesNothing)
{
    std::vector<uint8_t> src = Random(16, 50), dst(64, 9);
    // Here kZoom8 and kZoomBits are plain slot numbers, so they go through the untyped helper. The
    // last argument is the factor 0.
    for (auto fn : {kZoom8, kZoomBits})
        DispAssemblySlot<ZoomStridedFn>(fn)(src.data(), dst.data(), 2, 4, 4, 8, 0);
    Routine(kZoom32Slot)(src.data(), dst.data(), 0, 4, 4);
    // A negative factor must be refused as well, and not only zero.
    Routine(kZoom32Slot)(src.data(), dst.data(), 2, 2, -1);
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 9));
}

}  // namespace
