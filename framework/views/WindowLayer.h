// Connects the core to the window layer (see WindowLayer.cpp).
#pragma once

namespace Tarvik {

void InstallWindowLayer();

}  // namespace Tarvik
