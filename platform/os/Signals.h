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

}  // namespace platform::os
