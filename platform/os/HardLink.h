#pragma once
// Hard and symbolic links and removal of single files.
#include <string>
#include <sys/types.h>

namespace platform::os {

// Makes linkPath a second name of existingPath (link(2)). Returns 0 or errno; EEXIST
// when linkPath already exists.
[[nodiscard]] int MakeHardLink(const std::string& linkPath, const std::string& existingPath);
// Makes linkPath a second name of the file open as fd: the inode itself, whatever its
// names have become since it was opened (linkat through /proc/self/fd). 0 or errno.
[[nodiscard]] int LinkOpenFile(int fd, const std::string& linkPath);
// Makes linkPath a symbolic link to target (symlink(2)). 0 or errno.
[[nodiscard]] int MakeSymbolicLink(const std::string& linkPath, const std::string& target);
// The absolute path of the file open as fd, symbolic links resolved; empty when the
// system does not tell or the file has no name any more.
std::string OpenFilePath(int fd);
// Removes one name of a file (unlink(2)). Returns 0 or errno.
[[nodiscard]] int UnlinkFile(const std::string& path);
// Removes path only while it is the inode dev/ino itself (not followed); ESTALE when
// the name now holds something else. Returns 0 or errno.
[[nodiscard]] int UnlinkIfSameInode(const std::string& path, dev_t dev, ino_t ino);

}  // namespace platform::os
