#include "thumbmeta/PluginHostCalls.h"

#include "platform/binding/ClosedLibraries.h"
#include "thumbmeta/Library.h"

namespace ThumbMetaLib {

// The plug-in host installs itself in the library's hooks. Calls are recorded in the
// closed libraries' call log as well, so that the start and stop orders can be checked.
void StartPluginHost()
{
    platform::binding::RecordCall("StartPluginHost");
    if (auto& start = GetLibraryHooks().startPluginHost)
        start();
}

void StopPluginHost(uint32_t* word1, uint32_t* word2)
{
    platform::binding::RecordCall("StopPluginHost");
    if (auto& stop = GetLibraryHooks().stopPluginHost)
        stop(word1, word2);
}

}  // namespace ThumbMetaLib
