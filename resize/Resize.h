// Image resizer: the public resize entries, the processor classification and the dispatch
// to one of five builds (generic, SSE, SSE2, SSE3, SSSE3).
#pragma once

#include <cstdint>

namespace resize {

enum ResizeInterpolation : int32_t {
    kResizeNearest = 1,
    kResizeLinear = 2,
    kResizeCubic = 4,
    kResizeSuperSample = 8,
    kResizeLanczos = 16,
};

// Negative: error, nothing written. Positive: warning.
enum ResizeStatus : int32_t {
    kResizeNoError = 0,
    kResizeRoiOutside = 29,
    kResizeSizeError = -6,
    kResizeNullPointer = -8,
    kResizeNoMemory = -9,
    kResizeBadInterpolation = -22,
    kResizeBadFactor = -23,
    kResizeEmptyDestination = -201,
};

enum ResizeLevel : uint32_t {
    kResizeLevelGeneric = 0,
    kResizeLevelSse = 1,
    kResizeLevelSse2 = 2,
    kResizeLevelSse3 = 3,
    kResizeLevelSsse3 = 4,
};
inline constexpr uint32_t kResizeLevelCount = 5;

// One word per field; a flag is 1 or 0.
struct CpuFeatures {
    uint32_t family = 0;
    uint32_t hasMmx = 0;
    uint32_t hasSse = 0;
    uint32_t hasSse2 = 0;
    uint32_t hasHyperThreading = 0;
    uint32_t hasSse3 = 0;
    uint32_t hasSsse3 = 0;
    uint32_t hasIntel64 = 0;
};

// Processor type code from what CPUID reported; a pure function so that every code can be
// reached in tests without the processor that produces it.
uint32_t CpuClassifyType(bool hasCpuid, bool isGenuineIntel, const CpuFeatures& features);
// The build that a processor type code selects.
uint32_t ResizeLevelForType(uint32_t typeCode);

bool CpuHasCpuid();
void CpuReadFeatures(CpuFeatures* features);
bool CpuIsGenuineIntel();
uint32_t CpuDetectType();

// Classifies this processor once and stores the level that every later resize uses.
void SelectProcessorLevel();
uint32_t ResizeCurrentProcessorLevel();
// Tests only: makes every later resize run the given build.
void ResizeForceProcessorLevelForTesting(uint32_t level);

// Interleaved layouts take a pointer to the first byte; planar layouts an array of 3 or 4
// plane pointers sharing one row step. Steps are in bytes; factors are destination over source.
ResizeStatus ResizeImage8uC1(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t roiX,
                             int32_t roiY, int32_t roiWidth, int32_t roiHeight, uint8_t* dst, int32_t dstStep,
                             int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                             int32_t interpolation);
ResizeStatus ResizeImage8uC3(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t roiX,
                             int32_t roiY, int32_t roiWidth, int32_t roiHeight, uint8_t* dst, int32_t dstStep,
                             int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                             int32_t interpolation);
ResizeStatus ResizeImage8uC4(const uint8_t* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t roiX,
                             int32_t roiY, int32_t roiWidth, int32_t roiHeight, uint8_t* dst, int32_t dstStep,
                             int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                             int32_t interpolation);
ResizeStatus ResizeImage8uP3(const uint8_t* const* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                             int32_t roiX, int32_t roiY, int32_t roiWidth, int32_t roiHeight, uint8_t* const* dst,
                             int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                             int32_t interpolation);
ResizeStatus ResizeImage8uP4(const uint8_t* const* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                             int32_t roiX, int32_t roiY, int32_t roiWidth, int32_t roiHeight, uint8_t* const* dst,
                             int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                             int32_t interpolation);

}  // namespace resize
