#pragma once
// How the process meets signals and ends without clean-up.

namespace platform::os {

// Ends the process at once with code: no destructors, no atexit handlers, no flushing of
// C streams (_exit). Safe in a signal handler.
[[noreturn]] void ExitImmediately(int code);

// A fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS) ends the process at once with
// exitCode; a write to a closed pipe or socket fails with EPIPE instead of ending the
// process (SIGPIPE ignored). Returns 0 or errno.
[[nodiscard]] int EndOnFaultsAndIgnoreBrokenPipes(int exitCode);

// SIGTERM, SIGINT and SIGHUP (the terminal closed) stay pending for WaitForStopSignal
// instead of ending the process: held back in the calling thread and every thread it
// starts afterwards, so call it before any other thread starts. Returns 0 or errno.
[[nodiscard]] int HoldStopSignals();
// Waits until a stop signal comes (held back by HoldStopSignals); answers it.
int WaitForStopSignal();
// "SIGTERM", "SIGINT", "SIGHUP", else "a signal".
const char* StopSignalName(int signal);

}  // namespace platform::os
