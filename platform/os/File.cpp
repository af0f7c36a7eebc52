/*
 * Wraps the POSIX file calls so that results come back through reference parameters and the return
 * value is 0 or an errno. The path and descriptor queries for file details go through one statx
 * helper. Opening for the caller's use checks the file's type before the descriptor is handed
 * over, and reads, writes and seeks then work on that descriptor until CloseFile. Unsigned
 * positions and sizes are checked against the signed range before they reach the system.
 */
#include "platform/os/File.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform::os {

namespace {

// 2 s and 5 ns become 2000000005.
int64_t ToNs(const struct statx_timestamp& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The folder and flags choose what is looked at: a path with links followed, a link itself, or an
// open descriptor. On failure out is left as it was.
int StatAt(int folder, const char* path, int flags, FileInfo& out)
{
    struct statx sx {};
    unsigned mask = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_ATIME | STATX_CTIME | STATX_BTIME | STATX_INO;
    if (statx(folder, path, flags, mask, &sx) != 0)
        return errno;
    out.isDirectory = S_ISDIR(sx.stx_mode);
    out.isRegularFile = S_ISREG(sx.stx_mode);
    out.isSymbolicLink = S_ISLNK(sx.stx_mode);
    out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.inode = sx.stx_ino;
    out.mode = sx.stx_mode;
    out.changeNs = ToNs(sx.stx_ctime);
    out.size = sx.stx_size;
    out.modifiedNs = ToNs(sx.stx_mtime);
    out.accessNs = ToNs(sx.stx_atime);
    // statx sets the mask bit only for a birth time it really has, so the bit decides, not the
    // value.
    out.birthNs = (sx.stx_mask & STATX_BTIME) ? ToNs(sx.stx_btime) : ToNs(sx.stx_ctime);
    return 0;
}

}  // namespace

int StatPath(const std::string& path, FileInfo& out)
{
    return StatAt(AT_FDCWD, path.c_str(), 0, out);
}

int StatLink(const std::string& path, FileInfo& out)
{
    return StatAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, out);
}

int StatOpenFile(int fd, FileInfo& out)
{
    // With AT_EMPTY_PATH the empty path makes statx describe fd itself.
    return StatAt(fd, "", AT_EMPTY_PATH, out);
}

int OpenFileNoWait(const std::string& path, int& fd)
{
    do {
        // Unlike OpenFile, this neither checks the type nor takes O_NONBLOCK off again, so the
        // caller gets a descriptor that still carries the flag.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? errno : 0;
}

int ReadFileAt(int fd, void* buffer, size_t count, uint64_t offset, size_t& got)
{
    // off_t is signed, so a larger offset would turn negative in the cast.
    if (offset > static_cast<uint64_t>(INT64_MAX))
        return EINVAL;
    ssize_t n;
    do {
        n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno;
    got = static_cast<size_t>(n);
    return 0;
}

int CheckUpdatable(const std::string& path)
{
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return errno;
    // The folder is taken from the resolved path, because a link's target lives in its own folder,
    // not in the link's.
    std::string real;
    const int error = ResolvePath(path, real);
    if (error != 0)
        return error;
    const size_t slash = real.rfind('/');
    // "/a/b" gives "/a"; for "/a" the slash is at 0 and the folder is the root.
    const std::string folder = slash == 0 || slash == std::string::npos ? "/" : real.substr(0, slash);
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int ResolvePath(const std::string& path, std::string& out)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return errno;
    // realpath allocated the text, so it is copied and then freed here.
    out = real;
    std::free(real);
    return 0;
}

int OpenFile(const std::string& path, FileAccess access, bool create, int& fd)
{
    // Opened without waiting: a named pipe or a device where a file is read (perhaps put
    // in the file's place since it was looked at) is refused at once, never waited on.
    int flags = (access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (create)
        flags |= O_CREAT;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    struct stat st;
    // The type is read from the open descriptor, so it is that of the file really opened, even if
    // the name has since changed hands.
    int error = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) ? 0 : EINVAL;
    // On a regular file the flag changes nothing; it goes so that the descriptor is a plain one.
    const int now = error == 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (error == 0 && (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0))
        error = errno;
    // The errno is already kept in error, so close cannot overwrite it. The caller never receives
    // an open descriptor together with an error.
    if (error != 0) {
        ::close(fd);
        fd = -1;
    }
    return error;
}

int CloseFile(int fd)
{
    // Not retried on EINTR: Linux has released the descriptor by then, and a second close could
    // hit one just opened by another thread.
    return ::close(fd) == 0 ? 0 : errno;
}

// May return fewer bytes than asked before the end of the file; only got equal to 0 for a nonzero
// count marks the end.
int ReadFile(int fd, void* buffer, size_t count, size_t& got)
{
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno;
    got = static_cast<size_t>(n);
    return 0;
}

int WriteFile(int fd, const void* buffer, size_t count)
{
    const char* p = static_cast<const char*>(buffer);
    // write may take only part: of 10 bytes with 4 taken, p moves on by 4 and 6 remain. After an
    // error, the bytes already written stay in the file.
    while (count > 0) {
        ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

int SeekFileTo(int fd, uint64_t position)
{
    if (position > static_cast<uint64_t>(INT64_MAX))
        return EINVAL;
    return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0 ? errno : 0;
}

int SeekFileBy(int fd, int64_t delta, uint64_t& position)
{
    off_t r = ::lseek(fd, static_cast<off_t>(delta), SEEK_CUR);
    if (r < 0)
        return errno;
    position = static_cast<uint64_t>(r);
    return 0;
}

int GetFilePosition(int fd, uint64_t& position)
{
    // A move by 0 leaves the position alone and reports it.
    return SeekFileBy(fd, 0, position);
}

int GetFileSize(int fd, uint64_t& size)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    size = static_cast<uint64_t>(st.st_size);
    return 0;
}

// Growing a file this way fills the new part with zero bytes; the file position does not move.
int SetFileSize(int fd, uint64_t size)
{
    if (size > static_cast<uint64_t>(INT64_MAX))
        return EINVAL;
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int DeleteFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

// Judges by the real user id, as access does, while CheckUpdatable uses the effective one.
int CheckReplaceable(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return errno;
    std::string file = real;
    std::free(real);
    if (::access(file.c_str(), W_OK) != 0)
        return errno;
    // For "/a" the part before the slash is empty, which stands for the root below.
    std::string folder = file.substr(0, file.rfind('/'));
    return ::access(folder.empty() ? "/" : folder.c_str(), W_OK) == 0 ? 0 : errno;
}

}  // namespace platform::os
