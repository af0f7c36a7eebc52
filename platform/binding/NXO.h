#pragma once
// The binding library NXO as the server starts and ends it: its version, its start
// with an error callback (answering the host handle that the thumbnail library is
// given) and its end. Both go through the closed-library entries bound
// (BindClosedLibraries).

#include <cstdint>

#include "platform/binding/ClosedLibraries.h"

namespace platform::binding {

// The version this library reports; the server needs at least 0x10201 once the
// top bit is cleared.
inline constexpr uint32_t kNXOVersion = 0x10201;

uint32_t NXOGetVersion();
// The host handle, or 0 when the start failed. The callback is kept for the
// library's error reports until NXOTerminate.
HostHandle NXOInitialize(NXOErrorCallback onError);
void NXOTerminate();
bool NXOIsStarted();

}  // namespace platform::binding
