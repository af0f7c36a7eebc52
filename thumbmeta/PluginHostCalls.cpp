#include "thumbmeta/PluginHostCalls.h"

#include "platform/binding/ClosedLibraries.h"

namespace ThumbMetaLib {

// Recorded in the closed libraries' call log, so that the start and stop orders
// can be checked with the host in its place.
void StartPluginHost()
{
    platform::binding::RecordCall("StartPluginHost");
}

void StopPluginHost(uint32_t*, uint32_t*)
{
    platform::binding::RecordCall("StopPluginHost");
}

}  // namespace ThumbMetaLib
