#include "thumbmeta/PluginHostCalls.h"

#include "thumbmeta/Library.h"

namespace ThumbMetaLib {

// The plug-in host installs itself in the library's hooks.
void StartPluginHost()
{
    if (auto& start = GetLibraryHooks().startPluginHost)
        start();
}

void StopPluginHost(uint32_t* word1, uint32_t* word2)
{
    if (auto& stop = GetLibraryHooks().stopPluginHost)
        stop(word1, word2);
}

}  // namespace ThumbMetaLib
