/*
 * Answers questions about the running process and changes its variables, current folder and
 * standard streams. Calls on variables and on the current folder take one recursive lock, so a
 * thread already holding an EnvironmentLock can group several of them into one step. The command
 * line has a mutex of its own and comes from the saved copy, or from /proc while none is saved.
 * User name and home folder share one password-database lookup.
 */
#include "platform/os/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace platform::os {
namespace {

// Recursive because a caller may hold an EnvironmentLock while GetEnv or SetEnv takes it again on
// the same thread; a plain mutex would deadlock there.
std::recursive_mutex& EnvMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

std::mutex& CommandLineMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Optional, so that a saved but empty command line still differs from none saved. Callers hold
// CommandLineMutex.
std::optional<std::vector<std::string>>& SavedCommandLine()
{
    static std::optional<std::vector<std::string>> saved;
    return saved;
}

std::vector<std::string> ReadProcCommandLine()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    // Each argument ends with a NUL: "a\0b\0" gives "a" at 0 and "b" at 2, then start is 4, the
    // size, and the loop ends without an extra empty argument. "a\0\0" does keep its empty second
    // one.
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// One password-database entry for the real user id, read with the re-entrant call.
bool LookUpUser(std::string* name, std::string* home)
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no size.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with a null result, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    // The entry's strings point into buffer, so they are copied before it goes.
    if (name)
        *name = found->pw_name ? found->pw_name : "";
    if (home)
        *home = found->pw_dir ? found->pw_dir : "";
    return true;
}

}  // namespace

EnvironmentLock::EnvironmentLock() : lock_(EnvMutex()) {}
EnvironmentLock::~EnvironmentLock() = default;

std::optional<std::string> GetEnv(const std::string& name)
{
    EnvironmentLock lock;
    const char* value = getenv(name.c_str());
    if (!value)
        return std::nullopt;
    // Copied while the lock is held, since a later setenv may replace the text.
    return std::string(value);
}

int SetEnv(const std::string& name, const char* value)
{
    EnvironmentLock lock;
    int rc = value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
    return rc == 0 ? 0 : errno;
}

std::vector<std::pair<std::string, std::string>> EnvironmentEntries()
{
    EnvironmentLock lock;
    std::vector<std::pair<std::string, std::string>> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* text = *entry;
        const char* equals = strchr(text, '=');
        // Only the first "=" divides: "A=b=c" gives "A" and "b=c".
        if (!equals)
            continue;
        entries.emplace_back(std::string(text, equals), std::string(equals + 1));
    }
    return entries;
}

void SaveCommandLine(int argc, const char* const* argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv && argv[i]; ++i)
        args.emplace_back(argv[i]);
    std::lock_guard<std::mutex> lock(CommandLineMutex());
    SavedCommandLine() = std::move(args);
}

std::vector<std::string> CommandLine()
{
    {
        std::lock_guard<std::mutex> lock(CommandLineMutex());
        if (SavedCommandLine())
            return *SavedCommandLine();
    }
    return ReadProcCommandLine();
}

std::string ProgramPath()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // readlink cuts a long path without an error and adds no NUL; only a result shorter than
        // the buffer is surely whole.
        if (size_t(n) < buffer.size())
            return std::string(buffer.data(), size_t(n));
        buffer.resize(buffer.size() * 2);
    }
}

const char* NullDevice()
{
    return "/dev/null";
}

std::string UserName()
{
    std::string name;
    if (LookUpUser(&name, nullptr) && !name.empty())
        return name;
    return std::to_string(getuid());
}

std::string HomeDirectory()
{
    // A HOME that is set but empty counts as not set.
    if (auto home = GetEnv("HOME"); home && !home->empty())
        return *home;
    std::string home;
    LookUpUser(nullptr, &home);
    return home;
}

std::string TempDirectory()
{
    std::string dir = GetEnv("TMPDIR").value_or("");
    if (dir.empty())
        dir = "/tmp";
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

std::string CurrentDirectory()
{
    EnvironmentLock lock;
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()))
            return std::string(buffer.data());
        // ERANGE alone means the buffer was too small; other errors leave errno for the caller.
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

int SetCurrentDirectory(const std::string& path)
{
    EnvironmentLock lock;
    return chdir(path.c_str()) == 0 ? 0 : errno;
}

uint32_t ProcessId()
{
    return uint32_t(getpid());
}

FILE* StdStreamFile(StdStream stream)
{
    switch (stream) {
        case StdStream::kIn: return stdin;
        case StdStream::kOut: return stdout;
        case StdStream::kErr: return stderr;
    }
    return nullptr;
}

int ReopenStdStream(StdStream stream, const std::string& path, const std::string& mode)
{
    FILE* file = StdStreamFile(stream);
    // Cleared so that a failure that sets no errno becomes EINVAL, not an older error.
    errno = 0;
    if (freopen(path.c_str(), mode.c_str(), file))
        return 0;
    return errno ? errno : EINVAL;
}

}  // namespace platform::os
