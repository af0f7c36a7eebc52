// The one table from errno to the kind of failure, shared by the foundation's and the
// framework's exception mappings so that both read a Linux error the same way.
#pragma once

#include <cerrno>

namespace platform::os {

enum class ErrnoKind { kFileNotFound, kAccessDenied, kExists, kDiskFull, kTimeOut, kOther };

struct ErrnoKindRow {
    int error;
    ErrnoKind kind;
};

// The first row of a kind is the errno that speaks for it when only the kind is known.
// A timed socket that reports EAGAIN passes ETIMEDOUT.
inline constexpr ErrnoKindRow kErrnoKinds[] = {
    {ENOENT, ErrnoKind::kFileNotFound}, {ENOTDIR, ErrnoKind::kFileNotFound}, {ENAMETOOLONG, ErrnoKind::kFileNotFound},
    {EACCES, ErrnoKind::kAccessDenied}, {EPERM, ErrnoKind::kAccessDenied},   {EEXIST, ErrnoKind::kExists},
    {ENOSPC, ErrnoKind::kDiskFull},     {EDQUOT, ErrnoKind::kDiskFull},      {ETIMEDOUT, ErrnoKind::kTimeOut},
};

constexpr ErrnoKind KindOfErrno(int error)
{
    for (const ErrnoKindRow& row : kErrnoKinds)
        if (row.error == error)
            return row.kind;
    return ErrnoKind::kOther;
}

// The errno of the kind's first row; 0 for kOther.
constexpr int ErrnoOfKind(ErrnoKind kind)
{
    for (const ErrnoKindRow& row : kErrnoKinds)
        if (row.kind == kind)
            return row.error;
    return 0;
}

}  // namespace platform::os
