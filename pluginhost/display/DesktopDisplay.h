// The desktop for the plug-in host in a program with a window system and a drawing layer:
// the window system's monitors for the display transforms, and device contexts of the
// drawing layer for the raw converter's preview pixels. The service has neither and
// installs nothing.
#pragma once

namespace Honeyvine {

// Installs both; call before the thumbnail library starts (it reads the monitors then).
void InstallDesktopDisplay();

}  // namespace Honeyvine
