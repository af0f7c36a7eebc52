#pragma once

// The foundation's exception family. Exceptions are values: thrown by value, caught
// by reference (IQMException& or the concrete class); each owns references to the
// strings it carries.

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <typeinfo>

#include "foundation/base/IQMType.h"

namespace qmfoundation::base {

class IQMException {
public:
    // Not owned by the caller; may be null.
    virtual data::IQMString* Message() const = 0;
    // Always null here: no trace is captured.
    virtual IQMType* Trace() const = 0;
    // Writes "<class name>: <message>\nTrace: <trace>" to the log at the level.
    virtual void Log(int32_t level) const = 0;

protected:
    ~IQMException() = default;
};

class QMException : public IQMException {
public:
    explicit QMException(data::IQMString* message);
    QMException(const QMException& other);
    QMException& operator=(const QMException& other);
    virtual ~QMException();

    data::IQMString* Message() const override { return message_; }
    IQMType* Trace() const override { return trace_; }
    void Log(int32_t level) const override;

    [[noreturn]] static void Throw(data::IQMString* message);
    [[noreturn]] static void ThrowFormat(const char* format, ...);

private:
    data::IQMString* message_ = nullptr;
    IQMType* trace_ = nullptr;
};

class QMOutOfMemory : public QMException {
public:
    using QMException::QMException;
    [[noreturn]] static void Throw();
};

class QMNullPtr : public QMException {
public:
    using QMException::QMException;
    [[noreturn]] static void Throw();
};

class QMBadCast : public QMException {
public:
    using QMException::QMException;
    // "Cannot cast <class of object> to <wanted class>".
    [[noreturn]] static void Throw(const std::type_info& wanted, const IQMType* object);
};

class QMIllegalArgument : public QMException {
public:
    using QMException::QMException;
    [[noreturn]] static void Throw(const char* format, ...);
};

class QMIllegalState : public QMException {
public:
    using QMException::QMException;
    [[noreturn]] static void Throw(const char* format, ...);
};

class QMOutOfRange : public QMException {
public:
    using QMException::QMException;
    [[noreturn]] static void Throw(data::IQMString* message);
    // "index out of bounds %d  [%d:%d]" with index, start and start + count.
    [[noreturn]] static void ThrowIndex(int32_t index, int32_t start, int32_t count);
    [[noreturn]] static void ThrowIndex(int32_t index, int32_t count);
    // The range check of strings, data and lists over [start, start + count) of a
    // collection of `length`: start, then the end, then a negative count.
    static void CheckRange(int32_t start, int32_t count, int32_t length);
};

class QMUnsupportedOperation : public QMException {
public:
    using QMException::QMException;
    // Callers pass the qualified operation name as the format.
    [[noreturn]] static void Throw(const char* format, ...);
};

// Casts to T or throws QMBadCast naming both classes; null stays null.
template <class T>
T* QMCast(IQMType* object)
{
    if (!object)
        return nullptr;
    T* cast = dynamic_cast<T*>(object);
    if (!cast)
        QMBadCast::Throw(typeid(T), object);
    return cast;
}

}  // namespace qmfoundation::base

namespace qmfoundation::ncomm {

// A request failure that carries an error name (sent to the client as "errReason").
class NCException : public base::QMException {
public:
    NCException(data::IQMString* why, data::IQMString* reason);
    NCException(const NCException& other);
    NCException& operator=(const NCException& other);
    ~NCException() override;

    data::IQMString* Why() const { return why_; }

    [[noreturn]] static void Throw(data::IQMString* why, data::IQMString* reason);
    [[noreturn]] static void ThrowFormat(data::IQMString* why, const char* format, ...);

private:
    data::IQMString* why_ = nullptr;
};

}  // namespace qmfoundation::ncomm

namespace qmfoundation::system {

// An operating-system or C run-time call failed: domain and error number.
class QMSysError : public base::QMException {
public:
    QMSysError(data::IQMString* message, data::IQMString* domain, int32_t code);
    QMSysError(const QMSysError& other);
    QMSysError& operator=(const QMSysError& other);
    ~QMSysError() override;

    data::IQMString* Domain() const { return domain_; }
    int32_t Code() const { return code_; }

private:
    data::IQMString* domain_ = nullptr;
    int32_t code_ = 0;
};

class QMAccessDenied : public QMSysError {
public:
    using QMSysError::QMSysError;
};

}  // namespace qmfoundation::system

namespace qmfoundation::io {

class QMFileNotFound : public system::QMSysError {
public:
    using QMSysError::QMSysError;
};

class QMFileExists : public system::QMSysError {
public:
    using QMSysError::QMSysError;
};

class QMDiskFull : public system::QMSysError {
public:
    using QMSysError::QMSysError;
};

// Not a QMSysError: a time-out carries a message only.
class QMTimeOut : public base::QMException {
public:
    using QMException::QMException;
    [[noreturn]] static void Throw(const char* format, ...);
};

// A stream ended before the data that was required; message "<End Of File>".
class QMEndOfFile : public base::QMException {
public:
    using QMException::QMException;
    [[noreturn]] static void Throw(const char* format, ...);
};

// A value read to its end and then refused (a container above the reader's count
// limit): unlike other read failures, the stream is still in step.
class QMValueRefused : public base::QMException {
public:
    using QMException::QMException;
    [[noreturn]] static void Throw(const char* format, ...);
};

}  // namespace qmfoundation::io

namespace qmfoundation::base {

// The kind of a failure in a few plain words ("file not found", "out of memory"), for
// people and clients who never see our class names; never null.
const char* FailureReason(const IQMException& exception);
const char* FailureReason(const std::exception& exception);
// What a client is told: the message when it has one, else the kind in words.
// Standard exceptions outside the run-time family carry the library's own jargon
// ("vector::_M_default_append"), so they get the kind in words.
const char* FailureText(const std::exception& exception);

}  // namespace qmfoundation::base
