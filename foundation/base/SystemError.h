#pragma once

// Operating-system failures become exceptions that carry the failing call, the error
// number (an errno value) and the system's text for it.
//
// Two domains: "Posix" for failures of the C run time (stream reopening and the
// like), and kSystemErrorDomainName for failed system calls (files, links, pipes,
// sockets, threads), which the former Windows calls became.

#include <cstdint>

#include "foundation/base/Exceptions.h"

namespace qmfoundation::system {

inline constexpr const char kSystemErrorDomainName[] = "kQMLinuxErrorDomain";
inline constexpr const char kPosixErrorDomainName[] = "Posix";

// The two domain literals (interned, immortal).
data::IQMString* SystemErrorDomain();
data::IQMString* PosixErrorDomain();

// System-call errors: ENOENT, ENOTDIR, ENAMETOOLONG -> io::QMFileNotFound;
// EACCES, EPERM -> QMAccessDenied; EEXIST -> io::QMFileExists; ENOSPC, EDQUOT ->
// io::QMDiskFull; ETIMEDOUT -> io::QMTimeOut (message only); else QMSysError.
// A timed socket that reports EAGAIN passes ETIMEDOUT.
[[noreturn]] void ThrowMappedError(data::IQMString* message, int32_t error);
// "%s() failed <%d: %@>" with the call's name, the number and ErrorMessage.
[[noreturn]] void ThrowLastError(const char* callName, int32_t error);
// Message formatted by the foundation formatter, class chosen by the mapping.
[[noreturn]] void ThrowErrorFormat(int32_t error, const char* format, ...);
// The system's text for the number (strerror_r), or "N/A" when it has none.
data::IQMString* ErrorMessage(int32_t error);

// C run-time errors: 2, 20 -> io::QMFileNotFound; 13 -> QMAccessDenied;
// 17 -> io::QMFileExists; 28 -> io::QMDiskFull; else QMSysError; domain "Posix".
[[noreturn]] void ThrowPosixError(data::IQMString* message, int32_t error);
[[noreturn]] void ThrowPosixErrorFormat(int32_t error, const char* format, ...);
// The run time's text as an interned literal, or "N/A" for an unknown number.
data::IQMString* PosixErrorMessage(int32_t error);

}  // namespace qmfoundation::system
