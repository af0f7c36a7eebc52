/*
 * Compares the blend-range routines, which scale a weight by where a sample falls in a band given
 * by four levels, with a reference worked out from the band's definition. Routines are fetched by
 * slot and change the weight in place, so the tests keep the earlier weight to compute what should
 * come out. The scaling forms multiply the weight by the band, while the apply forms pass the loss
 * through a mask as well. The last test covers the slot-zero answer and the lerps that move
 * several planes towards constants in one call.
 */
#include "BlendTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendRange.h"
#include "pixelprocs/blnd/BlendSlotZero.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

// The 16-bit band weight from its definition.
int RefRange16(int v, const int16_t* l)
{
    const int l0 = RefMaskTo16(l[0]), l1 = RefMaskTo16(l[1]), l2 = RefMaskTo16(l[2]), l3 = RefMaskTo16(l[3]);
    // Sorting the levels within a pair makes {100, 50, 200, 150} the same band as {50, 100, 150,
    // 200}.
    const int a = std::min(l0, l1), b = std::max(l0, l1), c = std::min(l2, l3), d = std::max(l2, l3);
    // The ramp starts one step below a, which gives a itself some weight and keeps the divisor at
    // 1 when a equals b.
    int rise = v <= a - 1 ? 0 : v >= b ? 32768 : int(int64_t(v - (a - 1)) * 32768 / (b - (a - 1)));
    int fall = v <= c ? 32768 : v >= d + 1 ? 0 : int(int64_t(d + 1 - v) * 32768 / (d + 1 - c));
    // When the second pair lies below the first, the band turns inside out: with {200, 220, 30,
    // 60} the maximum keeps both the dark and the bright end and blocks the middle.
    return d >= a ? std::min(rise, fall) : std::max(rise, fall);
}

TEST(BlendRange, SixteenBitBandEdges)
{
    struct Row {
        int16_t levels[4];
        int v, want;
    };
    // The values sit on the edges: level 50 becomes 6425, so 6424 still gives 0, and level 200
    // becomes 25700, so 25701 is already outside.
    const Row rows[] = {
        {{0, 0, 255, 255}, 0, 32768},        {{0, 0, 255, 255}, 32768, 32768},    {{50, 100, 150, 200}, 6424, 0},
        {{50, 100, 150, 200}, 12850, 32768}, {{50, 100, 150, 200}, 16384, 32768}, {{50, 100, 150, 200}, 25701, 0},
        {{100, 50, 200, 150}, 6424, 0},      {{100, 50, 200, 150}, 25701, 0},     {{200, 220, 30, 60}, 3855, 32768},
        {{200, 220, 30, 60}, 28270, 32768},  {{200, 220, 30, 60}, 7711, 0},       {{200, 220, 30, 60}, 25699, 0},
    };
    for (const Row& k : rows) {
        uint16_t src = uint16_t(k.v), weight = 32768;
        // Starting from the full weight 32768 leaves the band weight itself as the result.
        Routine(kScaleByBlendRange16Slot)(&src, &weight, 1, 1, 2, 2, k.levels);
        EXPECT_EQ(weight, k.want) << k.levels[0] << "," << k.levels[1] << "," << k.levels[2] << "," << k.levels[3]
                                  << " v " << k.v;
    }
}

TEST(BlendRange, SixteenBitFormsAgainstTheBand)
{
    // A plain band, an inverted one, a single level, and levels outside 0 to 255.
    const int16_t levels[][4] = {{50, 100, 150, 200}, {200, 220, 30, 60}, {10, 10, 10, 10}, {-20, 300, 0, 255}};
    uint32_t seed = 1;
    for (const auto& l : levels)
        for (const Geometry& g : {Geometry{3, 17, 2, false}, Geometry{4, 9, 1, true}}) {
            Plane<uint16_t> r(g, seed++), gg(g, seed++), b(g, seed++), a(g, seed++), w(g, seed++), m(g, seed++);
            ZeroSomeMask(m);
            Plane<uint16_t> w1 = w, w2 = w, w3 = w;
            Routine(kScaleByBlendRange16Slot)(r.data(), w1.data(), g.rows, g.cols, r.stride(), w1.stride(), l);
            Routine(kApplyBlendRangeRGBA16Slot)(r.data(), gg.data(), b.data(), a.data(), w2.data(), m.data(), g.rows,
                                                g.cols, r.stride(), w2.stride(), m.stride(), l);
            Routine(kApplyBlendRangeRGBA16Slot)(r.data(), gg.data(), b.data(), nullptr, w3.data(), m.data(), g.rows,
                                                g.cols, r.stride(), w3.stride(), m.stride(), l);
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.cols; ++x) {
                    const int d = w.at(y, x), mm = m.at(y, x);
                    ASSERT_EQ(w1.at(y, x), RefMul16(RefRange16(r.at(y, x), l), d));
                    // The factors add up to 16384, so equal r, g and b give back that same value;
                    // 8192 rounds before the shift.
                    const int lum = (4915 * r.at(y, x) + 9667 * gg.at(y, x) + 1802 * b.at(y, x) + 8192) >> 14;
                    auto apply = [&](int v) {
                        // The mask scales the loss, not the weight: a full band weight loses
                        // nothing whatever the mask.
                        return (mm == 0 || d == 0) ? d : d - RefMul16(RefMul16(32768 - RefRange16(v, l), d), mm);
                    };
                    // Alpha scales the luminance before the band is looked up; a null alpha uses
                    // the luminance as it is.
                    ASSERT_EQ(w2.at(y, x), apply(RefMul16(a.at(y, x), lum))) << y << "," << x;
                    ASSERT_EQ(w3.at(y, x), apply(lum)) << y << "," << x;
                }
            EXPECT_TRUE(w2.GuardsIntact());
        }
}

TEST(BlendRange, EightBitTableForms)
{
    std::vector<uint8_t> table(256);
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = uint8_t(255 - i);
    const Geometry g{5, 23, 3, true};
    Plane<uint8_t> src(g, 1), w(g, 2), m(g, 3);
    ZeroSomeMask(m);
    Plane<uint8_t> scaled = w, nullMask = w, applied = w;
    Routine(kScaleByRangeTable8Slot)(src.data(), scaled.data(), g.rows, g.cols, src.stride(), scaled.stride(),
                                     table.data());
    Routine(kApplyBlendRange8Slot)(src.data(), nullMask.data(), nullptr, g.rows, g.cols, src.stride(),
                                   nullMask.stride(), 0, table.data(), 1, 2);
    Routine(kApplyBlendRange8Slot)(src.data(), applied.data(), m.data(), g.rows, g.cols, src.stride(), applied.stride(),
                                   m.stride(), table.data(), 1, 2);
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.cols; ++x) {
            const int d = w.at(y, x), v = src.at(y, x), mm = m.at(y, x);
            ASSERT_EQ(scaled.at(y, x), RefMul8(255 - v, d));
            ASSERT_EQ(nullMask.at(y, x), scaled.at(y, x));
            // The table holds 255 - v, so the share lost is 255 - (255 - v) = v.
            ASSERT_EQ(applied.at(y, x), mm == 0 ? d : d - RefMul8(RefMul8(v, d), mm));
        }
}

TEST(BlendRange, FloatBandIncludesZero)
{
    const int16_t l[4] = {0, 0, 255, 255};
    float v = 0.0f, w = 0.5f;
    Routine(kScaleByBlendRange32fSlot)(&v, &w, 1, 1, 4, 4, l);
    EXPECT_EQ(w, 0.5f);
    // With a zero mask the weight has to stay, whatever the band says.
    float m = 0.0f;
    Routine(kApplyBlendRange32fSlot)(&v, &w, &m, 1, 1, 4, 4, 4, l);
    EXPECT_EQ(w, 0.5f);
}

TEST(BlendSlotZero, AnswersAndPlanes)
{
    EXPECT_EQ(Routine(kBlendSetSlotZeroSlot)(), 1024);
    uint8_t p0[4] = {1, 2, 3, 4}, p1[4] = {5, 6, 7, 8}, p2[4] = {9, 10, 11, 12}, p3[4] = {0, 0, 0, 0};
    const uint8_t full[4] = {255, 255, 255, 255}, none[4] = {0, 0, 0, 0};
    Routine(kLerpToConstant3Planes8Slot)(10, 20, 30, p0, p1, p2, none, 2, 2, 2, 2);
    EXPECT_EQ(p0[0], 1);
    EXPECT_EQ(p2[3], 12);
    Routine(kLerpToConstant4Planes8Slot)(10, 20, 30, 40, p0, p1, p2, p3, full, 2, 2, 2, 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p0[i], 10);
        EXPECT_EQ(p1[i], 20);
        EXPECT_EQ(p2[i], 30);
        EXPECT_EQ(p3[i], 40);
    }
}

}  // namespace
