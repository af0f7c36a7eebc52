/*
 * Checks the path from processor features to resize level: features are classified into a type
 * code, the code maps to a level, and the selected level decides which build a resize call runs.
 * The first tests feed made-up features, so their results don't depend on the host; the later ones
 * use the real processor. The selected level is state shared by the whole process, so tests that
 * change it put generic back before they end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "resize/Resize.h"
#include "resize/ResizeInternal.h"

namespace resize {
namespace {

struct TypeCase {
    const char* name;
    // When false, the feature flags must not count: the first row sets SSE2 and SSSE3 yet expects
    // type 0 and level 0.
    bool cpuid;
    bool intel;
    CpuFeatures f;  // family, mmx, sse, sse2, ht, sse3, ssse3, intel64
    uint32_t type;
    // Not monotonic in the type code: type 10 expects level 3, while 16 and 17 expect level 1.
    uint32_t level;
};

const TypeCase kTypeCases[] = {
    {"no cpuid", false, true, {6, 1, 1, 1, 0, 1, 1, 1}, 0, 0},
    {"other vendor without sse", true, false, {6, 1, 0, 0, 0, 0, 0, 0}, 0, 0},
    {"intel family 5 without mmx", true, true, {5, 0, 0, 0, 0, 0, 0, 0}, 1, 0},
    {"intel family 5 with mmx", true, true, {5, 1, 0, 0, 0, 0, 0, 0}, 2, 0},
    {"intel family 6 bare", true, true, {6, 0, 0, 0, 0, 0, 0, 0}, 3, 0},
    {"intel family 6 mmx", true, true, {6, 1, 0, 0, 0, 0, 0, 0}, 4, 0},
    {"intel family 6 sse", true, true, {6, 1, 1, 0, 0, 0, 0, 0}, 5, 1},
    {"intel family 15 sse2", true, true, {15, 1, 1, 1, 0, 0, 0, 0}, 6, 2},
    {"intel family 15 sse2 ht", true, true, {15, 1, 1, 1, 1, 0, 0, 0}, 7, 2},
    {"intel family 15 sse3", true, true, {15, 1, 1, 1, 1, 1, 0, 0}, 8, 3},
    {"intel family 6 sse2", true, true, {6, 1, 1, 1, 0, 0, 0, 1}, 9, 2},
    {"intel family 6 sse3", true, true, {6, 1, 1, 1, 0, 1, 0, 1}, 10, 3},
    {"intel family 7 whatever", true, true, {7, 0, 0, 0, 0, 0, 0, 0}, 16, 1},
    {"intel family 15 without sse2", true, true, {15, 1, 1, 0, 0, 1, 1, 1}, 17, 1},
    {"intel family 15 sse3 intel64", true, true, {15, 1, 1, 1, 0, 1, 0, 1}, 32, 3},
    {"intel family 15 ssse3 intel64", true, true, {15, 1, 1, 1, 0, 1, 1, 1}, 33, 4},
    {"intel family 6 ssse3 without sse3", true, true, {6, 1, 1, 1, 0, 0, 1, 1}, 33, 4},
    {"other vendor ssse3", true, false, {6, 1, 1, 1, 0, 1, 1, 1}, 33, 4},
    {"intel family 16 ssse3", true, true, {0, 1, 1, 1, 0, 1, 1, 1}, 33, 4},
    {"other vendor sse", true, false, {6, 1, 1, 0, 0, 0, 0, 0}, 64, 1},
    {"other vendor sse2", true, false, {15, 1, 1, 1, 0, 0, 0, 1}, 65, 2},
    {"other vendor sse3", true, false, {6, 1, 1, 1, 0, 1, 0, 1}, 66, 3},
    {"intel family 4 sse3", true, true, {4, 1, 1, 1, 0, 1, 0, 0}, 66, 3},
};

TEST(ResizeCpu, ClassifiesEveryTypeCode)
{
    for (const TypeCase& c : kTypeCases) {
        const uint32_t type = CpuClassifyType(c.cpuid, c.intel, c.f);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(ResizeLevelForType(type), c.level) << c.name;
    }
}

TEST(ResizeCpu, UnknownTypeCodesSelectGeneric)
{
    // These codes lie in the gaps between table codes (10 to 16, 17 to 32, 33 to 64) and above 66.
    for (uint32_t code : {11u, 12u, 15u, 18u, 31u, 34u, 63u, 67u, 1000u})
        EXPECT_EQ(ResizeLevelForType(code), 0u) << code;
}

TEST(ResizeCpu, ThisProcessorIsClassifiedConsistently)
{
    ASSERT_TRUE(CpuHasCpuid());
    CpuFeatures f;
    CpuReadFeatures(&f);
    EXPECT_EQ(f.hasSse2, 1u);  // every x86-64 processor
    EXPECT_EQ(f.hasIntel64, 1u);
    EXPECT_EQ(CpuDetectType(), CpuClassifyType(true, CpuIsGenuineIntel(), f));
}

TEST(ResizeCpu, ResizeBeforeSelectionRunsGenericAndSelectionStoresTheLevel)
{
    // Nothing in this binary selects a level before this test.
    EXPECT_EQ(ResizeCurrentProcessorLevel(), static_cast<uint32_t>(kResizeLevelGeneric));
    SelectProcessorLevel();
    EXPECT_EQ(ResizeCurrentProcessorLevel(), ResizeLevelForType(CpuDetectType()));
    // With generic restored here and in the dispatch test, the first expectation above holds in
    // either order.
    ResizeForceProcessorLevelForTesting(kResizeLevelGeneric);
}

TEST(ResizeCpu, DispatchGivesThePerLevelEntryResult)
{
    std::vector<uint8_t> src(16 * 12 * 4);
    // 37 is odd, so the bytes run through all 256 values before repeating; index 7 gives 259,
    // stored as 3.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i * 37);
    const uint32_t best = ResizeLevelForType(CpuDetectType());
    // Stops at the detected level, since a higher one may use instructions this processor lacks.
    for (uint32_t level = 0; level <= best; ++level) {
        ResizeForceProcessorLevelForTesting(level);
        EXPECT_EQ(ResizeCurrentProcessorLevel(), level);
        // The equal prefill makes a byte that only one call writes show up as a difference, unless
        // the value written is 1.
        std::vector<uint8_t> a(10 * 7 * 4, 1), b(10 * 7 * 4, 1);
        // Steps are in bytes: 16 x 4 = 64 and 10 x 4 = 40. The factors give 16 x 0.625 = 10
        // columns and 12 x 0.6 = 7.2, cut to 7 rows.
        EXPECT_EQ(ResizeImage8uC4(src.data(), 16, 12, 64, 0, 0, 16, 12, a.data(), 40, 10, 7, 0.625, 0.6, kResizeLinear),
                  kResizeNoError);
        // The generic entry is the reference on every pass, whatever level is forced.
        EXPECT_EQ(
            generic::kLevel.c4(src.data(), 16, 12, 64, 0, 0, 16, 12, b.data(), 40, 10, 7, 0.625, 0.6, kResizeLinear),
            kResizeNoError);
        EXPECT_EQ(a, b) << level;
        EXPECT_EQ(ResizeImage8uC4(nullptr, 16, 12, 64, 0, 0, 16, 12, a.data(), 40, 10, 7, 0.625, 0.6, kResizeLinear),
                  kResizeNullPointer);
    }
    ResizeForceProcessorLevelForTesting(kResizeLevelGeneric);
}

}  // namespace
}  // namespace resize
