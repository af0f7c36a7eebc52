#pragma once
// The library's calls into the plug-in host.
//
// The plug-in host sits above the library and installs its bring-up and stop in the
// library's hooks (startPluginHost, stopPluginHost); without it both do nothing.

#include <cstdint>

namespace ThumbMetaLib {

void StartPluginHost();
void StopPluginHost(uint32_t* word1, uint32_t* word2);

}  // namespace ThumbMetaLib
