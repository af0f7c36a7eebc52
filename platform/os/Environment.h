#pragma once
// Process environment: variables, command line, program path, user, folders and the
// standard streams. Paths are UTF-8 with "/" as the only separator.
#include <sys/types.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::os {

// Holds the one process-wide lock under which variables are read and written
// (setenv and getenv are not safe against each other in glibc).
class EnvironmentLock {
public:
    EnvironmentLock();
    ~EnvironmentLock();
    EnvironmentLock(const EnvironmentLock&) = delete;
    EnvironmentLock& operator=(const EnvironmentLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

// The value of a variable, or nothing when it is not set.
std::optional<std::string> GetEnv(const std::string& name);
// Sets a variable; a null value removes it. Returns 0 or errno.
[[nodiscard]] int SetEnv(const std::string& name, const char* value);
// Every variable as (name, value), in the order of the environment block.
std::vector<std::pair<std::string, std::string>> EnvironmentEntries();

// Keeps the command line that main received. Until it is called, CommandLine reads
// /proc/self/cmdline.
void SaveCommandLine(int argc, const char* const* argv);
std::vector<std::string> CommandLine();

// The absolute path of the running executable (/proc/self/exe); empty on failure.
std::string ProgramPath();

// The null device.
const char* NullDevice();

// The name of the user that runs the process, from the password database; the user id
// in decimal when there is no entry.
std::string UserName();
// $HOME, else the password database's home folder; empty when neither exists.
std::string HomeDirectory();
// $TMPDIR (else /tmp), always ending with "/".
std::string TempDirectory();

// The current folder, or empty with errno set.
std::string CurrentDirectory();
// Returns 0 or errno.
[[nodiscard]] int SetCurrentDirectory(const std::string& path);

uint32_t ProcessId();

enum class StdStream { kIn, kOut, kErr };
// Reopens a standard stream on a file with an fopen mode. Returns 0 or errno.
[[nodiscard]] int ReopenStdStream(StdStream stream, const std::string& path, const std::string& mode);
FILE* StdStreamFile(StdStream stream);

}  // namespace platform::os
