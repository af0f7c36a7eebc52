// The framework's one composition root: the lower layers declare what they need of the
// upper ones (the window system of the drawing layer, the core of the window layer, a
// window of the controls and containers), and this installs every implementation.
#pragma once

namespace Tarvik {

// Called once at start-up by a program that uses the framework, and by the test kit,
// before the first window; calling it again installs the same again.
void InstallFramework();

}  // namespace Tarvik
