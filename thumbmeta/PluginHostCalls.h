#pragma once
// The library's calls into the plug-in host.
//
// The plug-in manager, its suites and the plug-in formats are not built yet: until
// they are, StartPluginHost registers no plug-in formats and no raw-photo converter,
// and StopPluginHost has nothing to shut down. The plug-in host replaces both
// bodies; the library's start and stop already call them in their places.

#include <cstdint>

namespace ThumbMetaLib {

void StartPluginHost();
void StopPluginHost(uint32_t* word1, uint32_t* word2);

}  // namespace ThumbMetaLib
