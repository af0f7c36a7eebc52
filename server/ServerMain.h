#pragma once

namespace qmvantor {

// Exit codes of the process.
inline constexpr int kExitOrderly = 0;
inline constexpr int kExitException = 66;
inline constexpr int kExitFatalSignal = 99;

// The service's main body: last-chance handlers, working folder, log, the server
// object and its run. Returns the exit code (0, or 66 when an exception reached it).
int ServerMain();

// Ends the process with the code at once: no static destructors, no atexit work.
[[noreturn]] void EndProcess(int code);

}  // namespace qmvantor
