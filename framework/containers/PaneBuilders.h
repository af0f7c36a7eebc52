#pragma once

namespace Tarvik {

// Refers to the builders of the panes, controls and containers, so that a program that builds
// layouts has them all registered. Declared at the top layer, the only one that sees them all.
void ForceLinkPaneBuilders();

}  // namespace Tarvik
