/*
 * Turns error numbers into typed exceptions that carry a formatted message. System-call errors are
 * classified by platform::os::KindOfErrno directly, C run-time errors through a narrower table
 * first; both paths end in ThrowMapped, which picks the class. The formatting functions hold their
 * message in a QMRef, so their reference is released as the exception unwinds.
 */
#include "foundation/base/SystemError.h"

#include <cerrno>
#include <cstring>

#include "foundation/data/String.h"
#include "platform/os/ErrnoKind.h"

namespace qmfoundation::system {

namespace {

using data::IQMString;
using platform::os::ErrnoKind;

// The C run time's mapping knows only these numbers; EPERM, ENAMETOOLONG, EDQUOT and
// ETIMEDOUT from it stay QMSysError.
constexpr int kRunTimeMappedErrors[] = {ENOENT, ENOTDIR, EACCES, EEXIST, ENOSPC};

// A number outside the table never reaches KindOfErrno, so a change to that shared mapping affects
// run-time errors only for the listed numbers.
ErrnoKind MapRunTimeError(int32_t error)
{
    for (int mapped : kRunTimeMappedErrors)
        if (mapped == error)
            return platform::os::KindOfErrno(error);
    return ErrnoKind::kOther;
}

[[noreturn]] void ThrowMapped(ErrnoKind kind, IQMString* message, IQMString* domain, int32_t error)
{
    switch (kind) {
        case ErrnoKind::kFileNotFound: throw io::QMFileNotFound(message, domain, error);
        case ErrnoKind::kAccessDenied: throw QMAccessDenied(message, domain, error);
        case ErrnoKind::kExists: throw io::QMFileExists(message, domain, error);
        case ErrnoKind::kDiskFull: throw io::QMDiskFull(message, domain, error);
        // This class takes neither domain nor number, so the number survives only if the message
        // text contains it, as the text from ThrowLastError does.
        case ErrnoKind::kTimeOut: throw io::QMTimeOut(message);
        case ErrnoKind::kOther: break;
    }
    throw QMSysError(message, domain, error);
}

// The C library's text for an error number it knows, as a literal; "N/A" otherwise.
IQMString* KnownErrorText(int32_t error)
{
    // strerror_r would make up an "Unknown error" text for such numbers; strerrorname_np returns
    // null for them, which tells them apart.
    if (error <= 0 || !strerrorname_np(error))
        return impl::QMLiteral::Intern("N/A");
    char scratch[256];
    // The GNU form returns the text and may leave scratch untouched, so the returned pointer must
    // be used, not the array.
    const char* text = strerror_r(error, scratch, sizeof scratch);
    return impl::QMLiteral::Intern(text);
}

IQMString* NewMessageV(const char* format, va_list args)
{
    return IQMString::CreateFormattedV(format, args);
}

}  // namespace

IQMString* SystemErrorDomain()
{
    // Interned on the first call; initialisation of a local static is thread-safe.
    static IQMString* domain = impl::QMLiteral::Intern(kSystemErrorDomainName);
    return domain;
}

IQMString* PosixErrorDomain()
{
    static IQMString* domain = impl::QMLiteral::Intern(kPosixErrorDomainName);
    return domain;
}

IQMString* ErrorMessage(int32_t error)
{
    return KnownErrorText(error);
}

IQMString* PosixErrorMessage(int32_t error)
{
    return KnownErrorText(error);
}

void ThrowMappedError(IQMString* message, int32_t error)
{
    ThrowMapped(platform::os::KindOfErrno(error), message, SystemErrorDomain(), error);
}

void ThrowLastError(const char* callName, int32_t error)
{
    // With callName "munmap" and EINVAL, which is 22 on Linux, the text starts "munmap() failed
    // <22: ".
    QMRef<IQMString> message(IQMString::CreateFormatted("%s() failed <%d: %@>", callName, error, ErrorMessage(error)));
    ThrowMappedError(message.get(), error);
}

void ThrowErrorFormat(int32_t error, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QMRef<IQMString> message;
    try {
        message.Reset(NewMessageV(format, args));
    } catch (...) {
        // Formatting can throw, and va_end must run in this function before the exception leaves
        // it.
        va_end(args);
        throw;
    }
    // Has to come before the next call, which never returns.
    va_end(args);
    ThrowMappedError(message.get(), error);
}

void ThrowPosixError(IQMString* message, int32_t error)
{
    ThrowMapped(MapRunTimeError(error), message, PosixErrorDomain(), error);
}

// Builds its message as ThrowErrorFormat does, but ends in the "Posix" domain with the narrower
// mapping.
void ThrowPosixErrorFormat(int32_t error, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QMRef<IQMString> message;
    try {
        message.Reset(NewMessageV(format, args));
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    ThrowPosixError(message.get(), error);
}

}  // namespace qmfoundation::system
