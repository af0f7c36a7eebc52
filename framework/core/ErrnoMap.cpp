#include "framework/core/ErrnoMap.h"

#include <cerrno>
#include <cstring>

#include "framework/core/CException.h"
#include "platform/os/ErrnoKind.h"

namespace Tarvik {

namespace {

using platform::os::ErrnoKind;

struct ErrnoKindCode {
    ErrnoKind kind;
    uint32_t code;
};

// Kinds whose errno values all share one code; the kind's first errno gives its message.
constexpr ErrnoKindCode kErrnoKindCodes[] = {
    {ErrnoKind::kAccessDenied, kErrorAccessDenied},
    {ErrnoKind::kExists, kErrorFileExists},
    {ErrnoKind::kDiskFull, kErrorDiskFull},
    {ErrnoKind::kTimeOut, kErrorTimeout},
};

struct ErrnoRow {
    int err;
    uint32_t code;
};

// Numbers the kinds leave out or group more coarsely than the framework does; the
// first row of a code also gives its message.
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {ENAMETOOLONG, kErrorFilenameTooLong},
    {EISDIR, kErrorAccessDenied},
    {EROFS, kErrorWriteProtect},
    {ENOMEM, kErrorOutOfMemory},
    {EBADF, kErrorInvalidHandle},
    {EINVAL, kErrorInvalidParameter},
    {ENOTEMPTY, kErrorDirNotEmpty},
    {EBUSY, kErrorSharingViolation},
    {EMFILE, kErrorTooManyOpenFiles},
    {ENFILE, kErrorTooManyOpenFiles},
    {EXDEV, kErrorNotSameDevice},
    {EFBIG, kErrorFileTooLarge},
    {ENXIO, kErrorNotReady},
    {ENODEV, kErrorNotReady},
    {EIO, kErrorIoDevice},
    {ELOOP, kErrorCantResolveFilename},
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

// The errno whose text a code reads as; 0 when none stands behind it.
int ErrnoBehindCode(uint32_t code)
{
    for (const ErrnoKindCode& row : kErrnoKindCodes)
        if (row.code == code)
            return platform::os::ErrnoOfKind(row.kind);
    for (const ErrnoRow& row : kErrnoTable)
        if (row.code == code)
            return row.err;
    if ((code & ~0xFFFFu) == kErrnoCodeFlag)
        return static_cast<int>(code & 0xFFFF);
    return 0;
}

}  // namespace

uint32_t MapErrno(int err)
{
    if (err == 0)
        return 0;
    for (const ErrnoRow& row : kErrnoTable)
        if (row.err == err)
            return row.code;
    const ErrnoKind kind = platform::os::KindOfErrno(err);
    for (const ErrnoKindCode& row : kErrnoKindCodes)
        if (row.kind == kind)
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
    const int err = ErrnoBehindCode(code);
    if (err == 0)
        return {};
    char buffer[256];
    return strerror_r(err, buffer, sizeof buffer);
}

}  // namespace Tarvik
