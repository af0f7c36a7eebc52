#include "framework/core/ErrnoMap.h"

#include <cerrno>
#include <cstring>

#include "framework/core/CException.h"

namespace Tarvik {

namespace {

struct ErrnoRow {
    int err;
    uint32_t code;
};

// The first row of a code also gives its message.
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {ENAMETOOLONG, kErrorFilenameTooLong},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},
    {EROFS, 19},  // write protected
    {EEXIST, kErrorFileExists},
    {ENOSPC, kErrorDiskFull},
    {EDQUOT, kErrorDiskFull},
    {ENOMEM, kErrorOutOfMemory},
    {EBADF, kErrorInvalidHandle},
    {EINVAL, kErrorInvalidParameter},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {EBUSY, 32},  // in use
    {EMFILE, 4},  // too many open files
    {ENFILE, 4},
    {EXDEV, 17},   // not the same device
    {EFBIG, 223},  // file too large
    {ENXIO, 21},   // device not ready
    {ENODEV, 21},
    {EIO, 1117},        // I/O device error
    {ETIMEDOUT, 1460},  // time-out
    {ELOOP, 1921},      // link cannot be resolved
};

struct FixedText {
    uint32_t code;
    const char* text;
};

// Codes the framework throws without an errno behind them.
constexpr FixedText kFixedTexts[] = {
    {kErrorInvalidDrive, "No such volume."},
    {kErrorHandleEOF, "Reached the end of the file."},
    {kErrorDirectory, "Not a directory, or no such directory."},
    {kErrorAlreadyExists, "File exists."},
};

}  // namespace

uint32_t MapErrno(int err)
{
    if (err == 0)
        return 0;
    for (const ErrnoRow& row : kErrnoTable)
        if (row.err == err)
            return row.code;
    return kErrnoCodeFlag | static_cast<uint32_t>(err);
}

uint32_t GetLastError()
{
    return MapErrno(errno);
}

std::string SystemErrorMessage(uint32_t code)
{
    for (const FixedText& f : kFixedTexts)
        if (f.code == code)
            return f.text;
    int err = 0;
    for (const ErrnoRow& row : kErrnoTable) {
        if (row.code == code) {
            err = row.err;
            break;
        }
    }
    if (err == 0 && (code & ~0xFFFFu) == kErrnoCodeFlag)
        err = static_cast<int>(code & 0xFFFF);
    if (err == 0)
        return {};
    char buffer[256];
    return strerror_r(err, buffer, sizeof buffer);
}

}  // namespace Tarvik
