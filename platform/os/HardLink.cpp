/*
 * Makes and removes names of files, and goes from an open descriptor back to a name. Both
 * descriptor calls rely on the /proc/self/fd entry, a link that leads to the open file, so /proc
 * must be mounted for them to work.
 */
#include "platform/os/HardLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace platform::os {
namespace {

std::string DescriptorLink(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

int MakeHardLink(const std::string& linkPath, const std::string& existingPath)
{
    return link(existingPath.c_str(), linkPath.c_str()) == 0 ? 0 : errno;
}

int LinkOpenFile(int fd, const std::string& linkPath)
{
    std::string source = DescriptorLink(fd);
    // Without AT_SYMLINK_FOLLOW the link would be made to the /proc entry itself, not to the file
    // behind it.
    return linkat(AT_FDCWD, source.c_str(), AT_FDCWD, linkPath.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

int MakeSymbolicLink(const std::string& linkPath, const std::string& target)
{
    return symlink(target.c_str(), linkPath.c_str()) == 0 ? 0 : errno;
}

std::string OpenFilePath(int fd)
{
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = readlink(DescriptorLink(fd).c_str(), buffer.data(), buffer.size());
    // A full buffer may hold a cut path, and a pipe or socket gives text such as "pipe:[123]" that
    // does not start with "/".
    if (n <= 0 || size_t(n) >= buffer.size() || buffer[0] != '/')
        return {};
    std::string path(buffer.data(), size_t(n));
    // The system's mark of a file whose last name was removed.
    static const std::string deleted = " (deleted)";
    // A file may really bear a name with this ending, so the link count decides: the path is
    // dropped only when no name is left.
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_nlink == 0)
            return {};
    }
    return path;
}

int UnlinkFile(const std::string& path)
{
    return unlink(path.c_str()) == 0 ? 0 : errno;
}

int UnlinkIfSameInode(const std::string& path, dev_t dev, ino_t ino)
{
    struct stat st;
    // lstat, so that a symbolic link is compared by its own inode, not its target's.
    if (lstat(path.c_str(), &st) != 0)
        return errno;
    if (st.st_dev != dev || st.st_ino != ino)
        return ESTALE;
    return unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace platform::os
