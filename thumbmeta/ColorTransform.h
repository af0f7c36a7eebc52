#pragma once
// One colour-engine transform between two profiles, and the operations that run it
// over a pixel buffer in one engine call. Destinations are always four-byte pixels
// (blue, green, red, fourth byte untouched).
//
// Threading: building a transform costs far more than converting a thumbnail, so the
// engine transforms of the real engine are kept in a small process-wide cache keyed by
// the two profiles' bytes, the intent and the options, and shared by every thread that
// converts between the same pair (the engine's apply runs without a lock and keeps no
// state between calls). A ColorTransform record itself belongs to one conversion.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/color/ColorEngine.h"
#include "thumbmeta/HWL.h"

namespace ThumbMetaLib {

using HWLGeneralBuffer = platform::color::GeneralBuffer;

void DescribeInterleavedBuffer(HWLGeneralBuffer& record, uint8_t* base, int32_t pixelStep, uint32_t space,
                               int32_t rowBytes, uint32_t flag);
void DescribePlanarBuffer(HWLGeneralBuffer& record, uint8_t* base, int32_t rowBytes, uint32_t space, uint32_t rowCount,
                          uint32_t planeCount, uint32_t flag);

class ColorTransform {
public:
    // With the colour state's intent and options.
    ColorTransform(const HWLProfileRef& source, const HWLProfileRef& destination);
    // Relative colorimetric with black-point compensation.
    ColorTransform(const HWLProfileRef& source, const HWLProfileRef& destination, bool fixed);
    ~ColorTransform();
    ColorTransform(const ColorTransform&) = delete;
    ColorTransform& operator=(const ColorTransform&) = delete;

    void ApplyInterleaved3(uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                           int32_t sourceRowBytes, int32_t destinationRowBytes, uint32_t space);
    void ApplyInterleaved4(uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height,
                           int32_t sourceRowBytes, int32_t destinationRowBytes, uint32_t space);
    void ApplyPlanar3(uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height, int32_t sourceRowBytes,
                      int32_t destinationRowBytes, uint32_t space);
    void ApplyPlanar4(uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height, int32_t sourceRowBytes,
                      int32_t destinationRowBytes, uint32_t space);
    void ApplyGray(uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height, int32_t sourceRowBytes,
                   int32_t destinationRowBytes);

    // A record without an engine transform (its apply operations do nothing).
    struct Empty {};
    explicit ColorTransform(Empty) {}

    hwl::Transform* transform = nullptr;
    uint8_t srcChannelFlag = 0;

    // The cache's bound, in transforms; the least recently used goes first.
    static constexpr size_t kCacheCapacity = 16;
    // Transforms the cache holds now, and emptying it (tests; a changed engine).
    static size_t CachedTransformCount();
    static void ClearCache();

private:
    // Holds the engine transform when it came from (or went into) the cache.
    std::shared_ptr<hwl::Transform> shared_;

    void Make(const HWLProfileRef& source, const HWLProfileRef& destination, uint32_t intent,
              const platform::color::TransformOption* options, uint32_t count);
    void Run(const HWLGeneralBuffer& source, uint8_t* destination, uint32_t width, uint32_t height,
             int32_t destinationRowBytes);
};

}  // namespace ThumbMetaLib

namespace ThumbMetaLib {

struct MonitorEntry {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    ColorTransform* transform = nullptr;
};

// One monitor as the desktop service reports it.
struct MonitorInfo {
    std::string deviceName;
    int32_t left, top, right, bottom;
};

// The desktop's monitors, each with a transform from the engine's XYZ profile to
// the monitor's profile. Built on the main thread at library start; lookups rewrite
// a shared cache and take a lock for it.
class DisplayTransforms {
public:
    static DisplayTransforms& Get();
    static bool Exists();
    // Where the monitor list comes from: a program with a window system installs the
    // desktop's (pluginhost/display); without a source there are no monitors.
    static void SetMonitorSource(std::function<std::vector<MonitorInfo>()> source);
    // A transform record whose handle is null when there is no monitor.
    ColorTransform* FindForRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void Clear();
    ~DisplayTransforms();

    HWLProfileRef xyzProfile;
    std::vector<MonitorEntry> monitors;
    MonitorEntry cache;

private:
    DisplayTransforms() = default;
    std::mutex lock;
    ColorTransform* none = nullptr;
};

}  // namespace ThumbMetaLib
