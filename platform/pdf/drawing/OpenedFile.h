#pragma once
// A document's file opened once, for the life of the object, so that every later open
// by name reaches that inode whatever has since taken the file's name.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace platform::pdf {

class OpenedFile {
public:
    // Opened without waiting: a named pipe or a device in the file's place is refused at
    // once (not Ok), never waited on.
    explicit OpenedFile(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat info;
        if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenedFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // A name that opens the same inode again, for code that opens files by name.
    std::string Name() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_ = -1;
};

}  // namespace platform::pdf
