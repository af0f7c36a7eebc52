#pragma once
// The plug-in host's bring-up and stop, called from the thumbnail library's start and
// stop on the thread that starts and stops the library.

#include <cstdint>

#include "pluginhost/Honeyvine.h"

namespace Honeyvine {

// Adds the plug-in folders, opens the manager on the first one that exists, publishes the
// host's suites and starts the plug-ins. A manager error while starting them is thrown.
void BringUpPluginHost();
// Shuts the plug-ins down and closes the manager; fills the words when it writes the
// plug-in list cache. Errors are ignored.
void ShutDownPluginHost(uint32_t* word1, uint32_t* word2);
// The first call opens the manager on the folder, later calls add folders; errors are thrown.
void AddPluginFolder(const char* path);
// Makes the thumbnail library's start and stop bring the host up and down.
void InstallPluginHost();

bool PluginHostReady();
HVPlugin* HostPlugin();

// The host's policies, as the manager asks them.
int32_t HostFilter(int32_t selector, const void* argument);
int32_t HostRefusesPlugin(HVPlugin* plugin);

}  // namespace Honeyvine
