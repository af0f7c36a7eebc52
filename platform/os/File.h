// Files on POSIX for the framework's file ports and entries. Every call answers 0 or
// the errno of the failing system call; callers map errno to their own error numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::os {

struct FileInfo {
    bool isDirectory = false;
    uint64_t size = 0;
    // Nanoseconds since the Unix epoch; birth falls back to the change time when the
    // file system keeps no birth time.
    int64_t birthNs = 0;
    int64_t modifiedNs = 0;
    int64_t accessNs = 0;
    bool isRegularFile = false;
    bool isSymbolicLink = false;  // only from StatLink: the other calls follow links
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t mode = 0;     // type and permission bits, as st_mode
    int64_t changeNs = 0;  // the status-change time
};

enum class FileAccess { Read, ReadWrite };

[[nodiscard]] int StatPath(const std::string& path, FileInfo& out);
// The link itself when path names a symbolic link (lstat).
[[nodiscard]] int StatLink(const std::string& path, FileInfo& out);
[[nodiscard]] int StatOpenFile(int fd, FileInfo& out);
// Opens with O_CLOEXEC; create adds O_CREAT (mode 0666 less the umask). Only a regular
// file or a folder is opened: anything else (a FIFO, a device) answers EINVAL at once,
// without the wait a plain open of it could take.
[[nodiscard]] int OpenFile(const std::string& path, FileAccess access, bool create, int& fd);
// Opens to read without waiting on a FIFO or device and without taking a terminal, so
// that a path named by a peer cannot hang the caller before it has looked at the file.
[[nodiscard]] int OpenFileNoWait(const std::string& path, int& fd);
[[nodiscard]] int CloseFile(int fd);
// One read(2), retried on EINTR; got is 0 at the end of the file.
[[nodiscard]] int ReadFile(int fd, void* buffer, size_t count, size_t& got);
// One pread(2) at offset, retried on EINTR; the file position stays.
[[nodiscard]] int ReadFileAt(int fd, void* buffer, size_t count, uint64_t offset, size_t& got);
// Writes every byte or fails.
[[nodiscard]] int WriteFile(int fd, const void* buffer, size_t count);
[[nodiscard]] int SeekFileTo(int fd, uint64_t position);
[[nodiscard]] int SeekFileBy(int fd, int64_t delta, uint64_t& position);
[[nodiscard]] int GetFilePosition(int fd, uint64_t& position);
[[nodiscard]] int GetFileSize(int fd, uint64_t& size);
[[nodiscard]] int SetFileSize(int fd, uint64_t size);
[[nodiscard]] int DeleteFile(const std::string& path);
// 0 when this user may both write the file (symbolic links followed) and replace it in
// its folder, as access(2) judges (read-only mounts included), else the errno.
[[nodiscard]] int CheckReplaceable(const std::string& path);
// 0 when the effective user may write the file and may write and search the folder
// that holds it once symbolic links are resolved (faccessat with AT_EACCESS), else errno.
[[nodiscard]] int CheckUpdatable(const std::string& path);
// The absolute path with every symbolic link, "." and ".." resolved (realpath(3)).
[[nodiscard]] int ResolvePath(const std::string& path, std::string& out);

}  // namespace platform::os
