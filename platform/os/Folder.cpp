/*
 * Creates, removes and lists folders and tells the current one, turning each failed system call
 * that it reports into its errno.
 */
#include "platform/os/Folder.h"

#include <dirent.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::os {

int CreateFolder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int CreatePrivateFolderAt(const std::string& path)
{
    return ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
}

int RemoveFolder(const std::string& path)
{
    return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

int GetCurrentFolder(std::string& out)
{
    char buffer[PATH_MAX];
    // A path that does not fit in the buffer fails with ERANGE.
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return errno;
    out = buffer;
    return 0;
}

int ListFolder(const std::string& path, std::vector<std::string>& names)
{
    DIR* folder = ::opendir(path.c_str());
    if (!folder)
        return errno;
    // Cleared only once the folder is open, so a failed open leaves the caller's list untouched.
    names.clear();
    while (const struct dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    return 0;
}

}  // namespace platform::os
