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

// System-call errors by the kind platform::os::KindOfErrno gives: file not found ->
// io::QMFileNotFound; access denied -> QMAccessDenied; exists -> io::QMFileExists;
// disk full -> io::QMDiskFull; time-out -> io::QMTimeOut (message only); else QMSysError.
[[noreturn]] void ThrowMappedError(data::IQMString* message, int32_t error);
// "%s() failed <%d: %@>" with the call's name, the number and ErrorMessage.
[[noreturn]] void ThrowLastError(const char* callName, int32_t error);
// Message formatted by the foundation formatter, class chosen by the mapping.
[[noreturn]] void ThrowErrorFormat(int32_t error, const char* format, ...);
// The system's text for the number (strerror_r), or "N/A" when it has none.
data::IQMString* ErrorMessage(int32_t error);

// C run-time errors: ENOENT, ENOTDIR, EACCES, EEXIST and ENOSPC map as above; every
// other number is QMSysError; domain "Posix".
[[noreturn]] void ThrowPosixError(data::IQMString* message, int32_t error);
[[noreturn]] void ThrowPosixErrorFormat(int32_t error, const char* format, ...);
// The run time's text as an interned literal, or "N/A" for an unknown number.
data::IQMString* PosixErrorMessage(int32_t error);

}  // namespace qmfoundation::system
