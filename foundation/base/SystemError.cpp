#include "foundation/base/SystemError.h"

#include <cerrno>
#include <cstring>

#include "foundation/data/String.h"

namespace qmfoundation::system {

namespace {

using data::IQMString;

enum class Mapped { kFileNotFound, kAccessDenied, kFileExists, kDiskFull, kTimeOut, kOther };

Mapped MapSystemCallError(int32_t error)
{
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG: return Mapped::kFileNotFound;
        case EACCES:
        case EPERM: return Mapped::kAccessDenied;
        case EEXIST: return Mapped::kFileExists;
        case ENOSPC:
        case EDQUOT: return Mapped::kDiskFull;
        case ETIMEDOUT: return Mapped::kTimeOut;
        default: return Mapped::kOther;
    }
}

Mapped MapRunTimeError(int32_t error)
{
    switch (error) {
        case 2:
        case 20: return Mapped::kFileNotFound;
        case 13: return Mapped::kAccessDenied;
        case 17: return Mapped::kFileExists;
        case 28: return Mapped::kDiskFull;
        default: return Mapped::kOther;
    }
}

[[noreturn]] void ThrowMapped(Mapped mapped, IQMString* message, IQMString* domain, int32_t error)
{
    switch (mapped) {
        case Mapped::kFileNotFound: throw io::QMFileNotFound(message, domain, error);
        case Mapped::kAccessDenied: throw QMAccessDenied(message, domain, error);
        case Mapped::kFileExists: throw io::QMFileExists(message, domain, error);
        case Mapped::kDiskFull: throw io::QMDiskFull(message, domain, error);
        case Mapped::kTimeOut: throw io::QMTimeOut(message);
        case Mapped::kOther: break;
    }
    throw QMSysError(message, domain, error);
}

// The C library's text for an error number it knows, as a literal; "N/A" otherwise.
IQMString* KnownErrorText(int32_t error)
{
    if (error <= 0 || !strerrorname_np(error))
        return impl::QMLiteral::Intern("N/A");
    char scratch[256];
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
    ThrowMapped(MapSystemCallError(error), message, SystemErrorDomain(), error);
}

void ThrowLastError(const char* callName, int32_t error)
{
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
        va_end(args);
        throw;
    }
    va_end(args);
    ThrowMappedError(message.get(), error);
}

void ThrowPosixError(IQMString* message, int32_t error)
{
    ThrowMapped(MapRunTimeError(error), message, PosixErrorDomain(), error);
}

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
