#pragma once
// Stand-in for the binding library NXO as the server starts and ends it: its
// version, its start with an error callback (answering the host handle that the
// thumbnail library is given) and its end. Nothing here can fail unless a test
// asks it to.

#include <cstdint>

#include "platform/binding/ClosedLibraries.h"

namespace platform::binding {

// The version this stand-in reports; the server needs at least 0x10201 once the
// top bit is cleared.
inline constexpr uint32_t kNXOVersion = 0x10201;

using NXOErrorCallback = void (*)(const char* message);

uint32_t NXOGetVersion();
// The host handle, or 0 when the start failed. The callback is kept for the
// library's error reports until NXOTerminate.
HostHandle NXOInitialize(NXOErrorCallback onError);
void NXOTerminate();
bool NXOIsStarted();

// Tests: the version to report (0 restores kNXOVersion) and a start that fails.
void NXOSetVersionForTesting(uint32_t version);
void NXOSetStartFailsForTesting(bool fails);

}  // namespace platform::binding
