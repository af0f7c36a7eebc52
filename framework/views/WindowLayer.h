// Connects the core to the window layer (see WindowLayer.cpp).
#pragma once

namespace Tarvik {

// The views' side of InstallFramework(): the core's view layer, the window hooks of
// this layer (tips, window kinds), the root view finder and the native alert.
void InstallWindowLayer();
// Ends the process, saying so, when the window layer was never installed: a framework
// window would find no window under the mouse and run no timers.
void RequireWindowLayer();

}  // namespace Tarvik
