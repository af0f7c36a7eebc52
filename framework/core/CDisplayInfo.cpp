/*
 * Fills a display record with defaults, lets the installed source overwrite them, then derives the
 * remaining fields. SetSource swaps the source atomically and returns the previous one.
 */
#include "framework/core/CDisplayInfo.h"

#include <atomic>

namespace Tarvik {

namespace {
std::atomic<CDisplayInfo::Source> g_source{nullptr};
}

CDisplayInfo::Source CDisplayInfo::SetSource(Source source)
{
    return g_source.exchange(source);
}

void CDisplayInfo::Refresh()
{
    monitorRect = CDisplayRect();
    workArea = CDisplayRect();
    bitsPerPixel = 1;
    resolutionX = resolutionY = 72.0;
    flags = kPrimary;
    Source source = g_source.load();
    // Without a source, or when it reports failure, the work area is the whole monitor.
    if (source == nullptr || !source(monitor, *this))
        workArea = monitorRect;
    workArea2 = workArea;
    // The colour flag follows the depth alone, replacing whatever the source set: 1 bit clears it,
    // 2 or more set it.
    flags = (flags & ~uint32_t{kColor}) | (bitsPerPixel >= 2 ? uint32_t{kColor} : 0u);
}

}  // namespace Tarvik
