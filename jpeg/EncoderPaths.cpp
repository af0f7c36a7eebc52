/*
 * Probes the processor once, on the first call of ActiveEncoderPath, and then answers each call
 * with the lower of that result and a process-wide cap that may change between calls.
 */
#include "jpeg/EncoderPaths.h"

#include <atomic>

namespace PVJPEG {

namespace {

std::atomic<EncoderPath> gLimit{EncoderPath::kBest};

EncoderPath DetectPath()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return EncoderPath::kAVX2;
    if (__builtin_cpu_supports("ssse3"))
        return EncoderPath::kSSSE3;
#endif
#if defined(__SSE2__)
    return EncoderPath::kSSE2;
#else
    return EncoderPath::kPlain;
#endif
}

}  // namespace

void SetEncoderPathLimit(EncoderPath limit)
{
    gLimit.store(limit, std::memory_order_relaxed);
}

EncoderPath ActiveEncoderPath()
{
    static const EncoderPath detected = DetectPath();
    EncoderPath limit = gLimit.load(std::memory_order_relaxed);
    // Relies on ascending enumerators; kBest exceeds each detectable path, so it caps nothing.
    return limit < detected ? limit : detected;
}

}  // namespace PVJPEG
