#pragma once

namespace Tarvik {

// Registers the builders of the views and windows, then those of the panes, controls and
// containers from their one table, on the first call (InstallFramework() makes it). At the top
// layer, the only one that sees them all.
void ForceLinkPaneBuilders();

}  // namespace Tarvik
