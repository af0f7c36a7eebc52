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
};

enum class FileAccess { Read, ReadWrite };

int StatPath(const std::string& path, FileInfo& out);
// Opens with O_CLOEXEC; create adds O_CREAT (mode 0666 less the umask).
int OpenFile(const std::string& path, FileAccess access, bool create, int& fd);
int CloseFile(int fd);
// One read(2), retried on EINTR; got is 0 at the end of the file.
int ReadFile(int fd, void* buffer, size_t count, size_t& got);
// Writes every byte or fails.
int WriteFile(int fd, const void* buffer, size_t count);
int SeekFileTo(int fd, uint64_t position);
int SeekFileBy(int fd, int64_t delta, uint64_t& position);
int GetFilePosition(int fd, uint64_t& position);
int GetFileSize(int fd, uint64_t& size);
int SetFileSize(int fd, uint64_t size);
int DeleteFile(const std::string& path);
// 0 when this user may both write the file (symbolic links followed) and replace it in
// its folder, as access(2) judges (read-only mounts included), else the errno.
int CheckReplaceable(const std::string& path);

}  // namespace platform::os
