// Processor classification and the dispatching entries.
#include <cpuid.h>

#include <atomic>
#include <cstring>

#include "resize/ResizeInternal.h"

namespace resize {
namespace {

// 0 from program load, so a resize before the selection runs the generic build. Written once
// by SelectProcessorLevel (or by a test), then only read, from any thread.
std::atomic<uint32_t> gProcessorLevel{kResizeLevelGeneric};

// Maps the family number, then the feature bits, to a type code that ResizeLevelForType
// understands. A family without a case gives 0xFFFFFFFF, which is not a type code but tells
// CpuClassifyType to fall back to the feature bits alone.
uint32_t ClassifyIntel(const CpuFeatures& f)
{
    switch (f.family) {
        case 7: return 16;
        case 15:
            // The tests run from the oldest missing feature upwards, so each return may assume
            // that the earlier features are present. With SSE2 and SSE3 but no Intel 64 the result
            // is 8, and SSSE3 is not looked at.
            if (!f.hasSse2)
                return 17;
            if (!f.hasSse3)
                return f.hasHyperThreading ? 7 : 6;
            if (!f.hasIntel64)
                return 8;
            return f.hasSsse3 ? 33 : 32;
        case 5: return f.hasMmx ? 2 : 1;
        case 6:
            if (!f.hasSse2)
                return f.hasSse ? 5 : f.hasMmx ? 4 : 3;
            // SSE2 is present here. SSSE3 must be tested before SSE3, since a processor with both
            // would otherwise stop at 10 and get the SSE3 build instead of the SSSE3 one.
            return f.hasSsse3 ? 33 : f.hasSse3 ? 10 : 9;
        default: return 0xFFFFFFFFu;
    }
}

// Tests the newest feature first, so the best one decides. MMX alone is not considered and yields
// 0, which ends at the generic level.
uint32_t ClassifyByFeatures(const CpuFeatures& f)
{
    if (f.hasSsse3)
        return 33;
    if (f.hasSse3)
        return 66;
    if (f.hasSse2)
        return 65;
    if (f.hasSse)
        return 64;
    return 0;
}

}  // namespace

uint32_t CpuClassifyType(bool hasCpuid, bool isGenuineIntel, const CpuFeatures& features)
{
    if (!hasCpuid)
        return 0;
    if (isGenuineIntel) {
        const uint32_t code = ClassifyIntel(features);
        // For example, Intel family 4 has no case, so its code comes from ClassifyByFeatures, just
        // as for another vendor.
        if (code != 0xFFFFFFFFu)
            return code;
    }
    return ClassifyByFeatures(features);
}

// Several codes share a build: 6, 7, 9 and 65 all select SSE2. Codes 0 to 4 have no case and run
// the generic build, as does an unknown code. A new code returned by the classifiers needs a case
// here to get a faster build.
uint32_t ResizeLevelForType(uint32_t typeCode)
{
    switch (typeCode) {
        case 5:
        case 16:
        case 17:
        case 64: return kResizeLevelSse;
        case 6:
        case 7:
        case 9:
        case 65: return kResizeLevelSse2;
        case 8:
        case 10:
        case 32:
        case 66: return kResizeLevelSse3;
        case 33: return kResizeLevelSsse3;
        default: return kResizeLevelGeneric;
    }
}

// CPUID exists when the ID bit (21) of the flags register can be toggled. The red zone below
// the stack pointer is stepped over before pushing.
bool CpuHasCpuid()
{
    uint64_t original = 0;
    uint64_t readBack = 0;
    // Both operands are registers because the stack pointer moves inside the block. The saved
    // flags are restored before it ends, so the flipped bit does not outlast the test.
    __asm__ volatile("subq $128, %%rsp\n\t"
                     "pushfq\n\t"
                     "popq %0\n\t"
                     "movq %0, %1\n\t"
                     "xorq $0x200000, %1\n\t"
                     "pushq %1\n\t"
                     "popfq\n\t"
                     "pushfq\n\t"
                     "popq %1\n\t"
                     "pushq %0\n\t"
                     "popfq\n\t"
                     "addq $128, %%rsp\n\t"
                     : "=&r"(original), "=&r"(readBack)
                     :
                     : "cc", "memory");
    // The XOR leaves bit 21 set only if the flipped value survived the round trip through the
    // flags register.
    return ((original ^ readBack) & 0x200000) != 0;
}

void CpuReadFeatures(CpuFeatures* f)
{
    *f = CpuFeatures{};
    unsigned a = 0, b = 0, c = 0, d = 0;
    // If leaf 1 is unavailable, the fields it would fill keep the values set by the reset above.
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        // This is the base family field only; the extended family is not added.
        f->family = (a >> 8) & 0xF;
        f->hasMmx = (d >> 23) & 1;
        f->hasSse = (d >> 25) & 1;
        f->hasSse2 = (d >> 26) & 1;
        // The feature bit alone is not enough: the logical processor count in EBX bits 16 to 23
        // must also exceed one.
        f->hasHyperThreading = ((d >> 28) & 1) && ((b >> 16) & 0xFF) > 1;
        f->hasSse3 = c & 1;
        f->hasSsse3 = (c >> 9) & 1;
    }
    // The highest extended leaf is checked first, because the long mode bit is in leaf 0x80000001.
    // The second query overwrites a to d, so the leaf 1 bits must be read before it.
    if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) >= 0x80000001u &&
        __get_cpuid(0x80000001u, &a, &b, &c, &d))
        f->hasIntel64 = (d >> 29) & 1;
}

bool CpuIsGenuineIntel()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return false;
    char vendor[12];
    // The vendor text comes in the order EBX, EDX, ECX: "Genu", "ineI", "ntel". It has no
    // terminator, hence the fixed-length compare.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    return std::memcmp(vendor, "GenuineIntel", 12) == 0;
}

uint32_t CpuDetectType()
{
    // This must come before the other two helpers, as both execute the CPUID instruction.
    if (!CpuHasCpuid())
        return 0;
    CpuFeatures f;
    CpuReadFeatures(&f);
    return CpuClassifyType(true, CpuIsGenuineIntel(), f);
}

void SelectProcessorLevel()
{
    // Relaxed order is enough because the level is a lone number that publishes no other data. A
    // resize already under way keeps the build it picked.
    gProcessorLevel.store(ResizeLevelForType(CpuDetectType()), std::memory_order_relaxed);
}

uint32_t ResizeCurrentProcessorLevel()
{
    return gProcessorLevel.load(std::memory_order_relaxed);
}

void ResizeForceProcessorLevelForTesting(uint32_t level)
{
    // An out-of-range level becomes generic, which keeps the index in Level() inside the table.
    // The processor is not consulted, so the caller must choose a level it can execute.
    gProcessorLevel.store(level < kResizeLevelCount ? level : kResizeLevelGeneric, std::memory_order_relaxed);
}

namespace {

// By level; the addresses are constants, so the table is ready before any initializer runs.
const ResizeLevelRecord* const kLevels[kResizeLevelCount] = {&generic::kLevel, &sse::kLevel, &sse2::kLevel,
                                                             &sse3::kLevel, &ssse3::kLevel};

const ResizeLevelRecord& Level()
{
    // The level value is the index, so the table order must match the kResizeLevel constants.
    return *kLevels[gProcessorLevel.load(std::memory_order_relaxed)];
}

}  // namespace

ResizeStatus ResizeImage8uC1(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t roiX,
                             int32_t roiY, int32_t roiWidth, int32_t roiHeight, uint8_t* dst, int32_t dstStep,
                             int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation)
{
    // The level is read once per call, so a whole resize runs in one build. The arguments pass
    // through unchecked and the build's status is returned as it is.
    return Level().c1(src, srcWidth, srcHeight, srcStep, roiX, roiY, roiWidth, roiHeight, dst, dstStep, dstWidth,
                      dstHeight, xFactor, yFactor, interpolation);
}

ResizeStatus ResizeImage8uC3(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t roiX,
                             int32_t roiY, int32_t roiWidth, int32_t roiHeight, uint8_t* dst, int32_t dstStep,
                             int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation)
{
    return Level().c3(src, srcWidth, srcHeight, srcStep, roiX, roiY, roiWidth, roiHeight, dst, dstStep, dstWidth,
                      dstHeight, xFactor, yFactor, interpolation);
}

ResizeStatus ResizeImage8uC4(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t roiX,
                             int32_t roiY, int32_t roiWidth, int32_t roiHeight, uint8_t* dst, int32_t dstStep,
                             int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor, int32_t interpolation)
{
    return Level().c4(src, srcWidth, srcHeight, srcStep, roiX, roiY, roiWidth, roiHeight, dst, dstStep, dstWidth,
                      dstHeight, xFactor, yFactor, interpolation);
}

ResizeStatus ResizeImage8uP3(const uint8_t* const* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                             int32_t roiX, int32_t roiY, int32_t roiWidth, int32_t roiHeight, uint8_t* const* dst,
                             int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                             int32_t interpolation)
{
    // The planar entries take arrays of plane pointers, with a single step for all source planes
    // and another for all destination planes.
    return Level().p3(src, srcWidth, srcHeight, srcStep, roiX, roiY, roiWidth, roiHeight, dst, dstStep, dstWidth,
                      dstHeight, xFactor, yFactor, interpolation);
}

ResizeStatus ResizeImage8uP4(const uint8_t* const* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                             int32_t roiX, int32_t roiY, int32_t roiWidth, int32_t roiHeight, uint8_t* const* dst,
                             int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                             int32_t interpolation)
{
    return Level().p4(src, srcWidth, srcHeight, srcStep, roiX, roiY, roiWidth, roiHeight, dst, dstStep, dstWidth,
                      dstHeight, xFactor, yFactor, interpolation);
}

}  // namespace resize
