#pragma once

#include <cstdio>
#include <optional>

namespace qmvantor {

// Exit codes of the process.
inline constexpr int kExitOrderly = 0;
inline constexpr int kExitException = 66;
inline constexpr int kExitFatalSignal = 99;
// A command line the service does not understand; nothing was started.
inline constexpr int kExitUsage = 2;

// Looks at the command line before anything starts. "-h", "-help" or "--help"
// anywhere prints the options to out and answers 0; an argument that is neither a
// known option nor the value of one, an option without its value, an "-idleTimeout"
// that is no whole number of seconds from 1 to a year, or "-privateInstance" without
// "-port" is reported in one line on err and answers kExitUsage. Otherwise answers
// nothing and the service goes on.
std::optional<int> CheckCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// The service's main body: last-chance handlers, working folder, log, the server
// object and its run. Returns the exit code (0, or 66 when an exception reached it or
// another public instance of the user serves already).
int ServerMain();

// Ends the process with the code at once: no static destructors, no atexit work.
[[noreturn]] void EndProcess(int code);

}  // namespace qmvantor
