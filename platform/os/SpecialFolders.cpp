/*
 * Finds the program, configuration and temporary folders from /proc and the environment. Variables
 * count only when they hold an absolute path; otherwise a fallback is used.
 */
#include "platform/os/SpecialFolders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace platform::os {

namespace {

bool IsAbsolute(const char* s)
{
    return s != nullptr && s[0] == '/';
}

void DropTrailingSlashes(std::string& s)
{
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
}

int GetHomeFolder(std::string& out)
{
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) {
        out = home;
        return 0;
    }
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr)
        return ENOENT;
    // pw_dir points into the local buffer, so the text is copied before returning.
    out = pw.pw_dir;
    return 0;
}

}  // namespace

int GetProgramFolder(std::string& out)
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n < 0)
        return errno;
    // readlink writes no terminating zero; its result is the only length there is.
    out.assign(buffer, static_cast<size_t>(n));
    size_t slash = out.rfind('/');
    if (slash == std::string::npos)
        return ENOENT;
    // "/opt/x/app" gives "/opt/x", while "/app" keeps its slash and gives "/".
    out.resize(slash == 0 ? 1 : slash);
    return 0;
}

int GetApplicationDataFolder(std::string& out)
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (IsAbsolute(xdg)) {
        out = xdg;
    } else {
        if (int e = GetHomeFolder(out))
            return e;
        DropTrailingSlashes(out);
        // "/home/u/" has become "/home/u" and gives "/home/u/.config"; the root keeps its slash,
        // so it gets no second one.
        out += out == "/" ? ".config" : "/.config";
    }
    DropTrailingSlashes(out);
    return 0;
}

int GetTemporaryFolder(std::string& out)
{
    const char* tmp = std::getenv("TMPDIR");
    out = IsAbsolute(tmp) ? tmp : "/tmp";
    DropTrailingSlashes(out);
    return 0;
}

}  // namespace platform::os
