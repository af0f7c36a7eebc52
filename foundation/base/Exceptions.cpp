/*
 * Gives the exception values ownership of their strings, builds their messages and turns a caught
 * failure into plain words. Constructors and assignments take copies through CopyOf, so an
 * exception does not depend on the references of the code that threw it. The formatting throw
 * helpers build the text in a temporary QMRef, let the exception copy it and leave the temporary
 * to stack unwinding. On the catching side the FailureReason overloads walk ordered tables of type
 * tests, and FailureText prefers the text of run-time errors over those words.
 */
#include "foundation/base/Exceptions.h"

#include <new>
#include <stdexcept>

#include "foundation/base/LogHook.h"
#include "foundation/data/String.h"

namespace qmfoundation::base {

namespace {

// The formatted message as a new string (released by the exception's own copy).
data::IQMString* NewMessage(const char* format, va_list args)
{
    return data::IQMString::CreateFormattedV(format, args);
}

// Null passes through, so an exception made without a message, name or domain simply stays without
// one. A non-null result is a reference that the keeper has to release.
data::IQMString* CopyOf(data::IQMString* string)
{
    return string ? string->Copy() : nullptr;
}

// The copy is made before the kept string goes: a copy that throws changes nothing.
void ReplaceWithCopy(data::IQMString*& kept, data::IQMString* other)
{
    data::IQMString* copy = CopyOf(other);
    // By now the copy stands on its own reference, so this release may even end the life of
    // `other` when both are the same string.
    QMRelease(kept);
    kept = copy;
}

}  // namespace

// ---- QMException ----

QMException::QMException(data::IQMString* message) : message_(CopyOf(message)), trace_(nullptr) {}

// The message is copied, while the trace is shared through one more retained reference. The
// destructor releases both, so each must be acquired here.
QMException::QMException(const QMException& other) : message_(CopyOf(other.message_)), trace_(QMRetain(other.trace_)) {}

QMException& QMException::operator=(const QMException& other)
{
    if (this == &other)
        return *this;
    // Both new references are secured before the old ones go. If the copy throws, this object
    // still holds its former message and trace.
    data::IQMString* message = CopyOf(other.message_);
    IQMType* trace = QMRetain(other.trace_);
    QMRelease(trace_);
    QMRelease(message_);
    message_ = message;
    trace_ = trace;
    return *this;
}

QMException::~QMException()
{
    QMRelease(trace_);
    QMRelease(message_);
}

void QMException::Log(int32_t level) const
{
    // typeid on the dereferenced object gives the run-time class, since the class is polymorphic.
    // A QMIllegalState logged through an IQMException& is named as itself, not as QMException.
    impl::LogThroughHook(level, "%@: %@\nTrace: %@", impl::ClassNameOf(typeid(*this)), message_, trace_);
}

void QMException::Throw(data::IQMString* message)
{
    throw QMException(message);
}

void QMException::ThrowFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QMRef<data::IQMString> message;
    // va_end has to run on both ways out. An exception from the formatting would skip the call
    // below, so the handler ends the list and rethrows.
    try {
        message.Reset(NewMessage(format, args));
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    // The exception makes its own copy of the message; unwinding then destroys `message` and drops
    // the temporary reference.
    throw QMException(message.get());
}

void QMOutOfMemory::Throw()
{
    throw QMOutOfMemory(impl::QMLiteral::Intern("Out of memory"));
}

void QMNullPtr::Throw()
{
    throw QMNullPtr(data::IQMString::Empty());
}

void QMBadCast::Throw(const std::type_info& wanted, const IQMType* object)
{
    // A null object has no run-time class, so its name stays null and "%@" prints "(null)". QMCast
    // returns early for null, so that case can only come from other callers.
    data::IQMString* have = object ? impl::ClassName(object) : nullptr;
    QMRef<data::IQMString> message(
        data::IQMString::CreateFormatted("Cannot cast <%@> to <%@>", have, impl::ClassNameOf(wanted)));
    throw QMBadCast(message.get());
}

// The variadic throw helpers share one shape: format, then throw the class.
#define QM_DEFINE_FORMAT_THROW(Class)                                                                                  \
    void Class::Throw(const char* format, ...)                                                                         \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, format);                                                                                        \
        QMRef<data::IQMString> message;                                                                                \
        try {                                                                                                          \
            message.Reset(data::IQMString::CreateFormattedV(format, args));                                            \
        } catch (...) {                                                                                                \
            va_end(args);                                                                                              \
            throw;                                                                                                     \
        }                                                                                                              \
        va_end(args);                                                                                                  \
        throw Class(message.get());                                                                                    \
    }

// Each class needs its own expansion because the concrete class is thrown by value. One shared
// helper throwing QMException would lose the type that handlers and the reason tables test for.
QM_DEFINE_FORMAT_THROW(QMIllegalArgument)
QM_DEFINE_FORMAT_THROW(QMIllegalState)
QM_DEFINE_FORMAT_THROW(QMUnsupportedOperation)

void QMOutOfRange::Throw(data::IQMString* message)
{
    throw QMOutOfRange(message);
}

void QMOutOfRange::ThrowIndex(int32_t index, int32_t start, int32_t count)
{
    // Signed overflow is undefined in C++, so the sum is formed unsigned, where it wraps.
    // ThrowIndex(7, 2, 3) gives end 5 and the message "index out of bounds 7  [2:5]".
    int32_t end = static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(count));
    QMRef<data::IQMString> message(
        data::IQMString::CreateFormatted("index out of bounds %d  [%d:%d]", index, start, end));
    throw QMOutOfRange(message.get());
}

void QMOutOfRange::ThrowIndex(int32_t index, int32_t count)
{
    ThrowIndex(index, 0, count);
}

// Returns silently when the range fits, including an empty range at the very end: start 5, count
// 0, length 5 passes. Otherwise the first failing test picks the number reported, and the bounds
// shown are those of the collection, not of the requested range.
void QMOutOfRange::CheckRange(int32_t start, int32_t count, int32_t length)
{
    // Widening before the addition keeps a large start plus count from wrapping to a negative
    // number and slipping past the comparison with length. For start 3, count 4 and length 5, end
    // is 7 and the message reads "index out of bounds 7  [0:5]".
    int64_t end = static_cast<int64_t>(start) + count;
    if (start < 0)
        ThrowIndex(start, 0, length);
    if (end > length)
        ThrowIndex(static_cast<int32_t>(end), 0, length);
    // A negative count can pass the end test: start 2, count -1, length 5 gives end 1. This last
    // test then reports -1 as the index.
    if (count < 0)
        ThrowIndex(count, 0, length);
}

}  // namespace qmfoundation::base

namespace qmfoundation::io {

// Lookup of data:: and QMRef climbs from io to the enclosing namespaces, so the macro works
// unchanged here. It must stay defined until after these uses.
QM_DEFINE_FORMAT_THROW(QMTimeOut)
QM_DEFINE_FORMAT_THROW(QMEndOfFile)
QM_DEFINE_FORMAT_THROW(QMValueRefused)

#undef QM_DEFINE_FORMAT_THROW

}  // namespace qmfoundation::io

namespace qmfoundation::ncomm {

// The reason becomes the base class's message, while `why` is kept separately. The base is
// complete before `why` is copied, so if that copy throws, the base destructor still releases the
// message.
NCException::NCException(data::IQMString* why, data::IQMString* reason) : QMException(reason), why_(base::CopyOf(why))
{
}

NCException::NCException(const NCException& other) : QMException(other), why_(base::CopyOf(other.why_)) {}

NCException& NCException::operator=(const NCException& other)
{
    if (this == &other)
        return *this;
    // The base assignment replaces message and trace. Without it the object would carry the new
    // error name with its old message.
    QMException::operator=(other);
    base::ReplaceWithCopy(why_, other.why_);
    return *this;
}

NCException::~NCException()
{
    QMRelease(why_);
}

void NCException::Throw(data::IQMString* why, data::IQMString* reason)
{
    throw NCException(why, reason);
}

// The arguments apply to the reason alone. `why` is copied as it is, so percent signs in it have
// no effect.
void NCException::ThrowFormat(data::IQMString* why, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    QMRef<data::IQMString> reason;
    try {
        reason.Reset(data::IQMString::CreateFormattedV(format, args));
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    throw NCException(why, reason.get());
}

}  // namespace qmfoundation::ncomm

namespace qmfoundation::system {

QMSysError::QMSysError(data::IQMString* message, data::IQMString* domain, int32_t code)
    : QMException(message), domain_(base::CopyOf(domain)), code_(code)
{
}

QMSysError::QMSysError(const QMSysError& other)
    : QMException(other), domain_(base::CopyOf(other.domain_)), code_(other.code_)
{
}

QMSysError& QMSysError::operator=(const QMSysError& other)
{
    if (this == &other)
        return *this;
    QMException::operator=(other);
    // The string goes before the number: if copying the domain throws, the old domain and the old
    // code still belong together.
    base::ReplaceWithCopy(domain_, other.domain_);
    code_ = other.code_;
    return *this;
}

QMSysError::~QMSysError()
{
    QMRelease(domain_);
}

}  // namespace qmfoundation::system

namespace qmfoundation::impl {

void ThrowOutOfMemory()
{
    base::QMOutOfMemory::Throw();
}

}  // namespace qmfoundation::impl

namespace qmfoundation::base {

namespace {

// The pointer form of dynamic_cast answers null on a mismatch, where the reference form would
// throw. It also accepts classes derived from Kind, which is why the order of table rows matters.
template <class Kind, class Base>
bool Is(const Base& exception)
{
    return dynamic_cast<const Kind*>(&exception) != nullptr;
}

// Pairs a type test with its words. The pointer's signature fixes Base, so a row needs to name
// only the class it tests for.
template <class Base>
struct ReasonEntry {
    bool (*is)(const Base&);
    const char* reason;
};

// The array size is deduced, so a new row needs no count to be updated. The words in the tables
// are string literals and outlive the exception.
template <class Base, size_t N>
const char* FirstReason(const ReasonEntry<Base> (&table)[N], const Base& exception, const char* otherwise)
{
    for (const ReasonEntry<Base>& entry : table) {
        if (entry.is(exception))
            return entry.reason;
    }
    return otherwise;
}

// Subclasses before their bases: the first match wins.
constexpr ReasonEntry<IQMException> kFoundationReasons[] = {
    {Is<io::QMFileNotFound>, "file not found"},
    {Is<system::QMAccessDenied>, "access denied"},
    {Is<io::QMFileExists>, "the file exists already"},
    {Is<io::QMDiskFull>, "the disk is full"},
    {Is<system::QMSysError>, "a system call failed"},
    {Is<io::QMTimeOut>, "timed out"},
    {Is<io::QMEndOfFile>, "the data ended early"},
    {Is<io::QMValueRefused>, "a value beyond the limits of the wire"},
    {Is<QMBadCast>, "a value of the wrong type"},
    {Is<QMOutOfRange>, "an index out of range"},
    {Is<QMIllegalArgument>, "an illegal argument"},
    {Is<QMIllegalState>, "an operation at the wrong time"},
    {Is<QMNullPtr>, "a required value is missing"},
    {Is<QMOutOfMemory>, "out of memory"},
    {Is<QMUnsupportedOperation>, "an unsupported operation"},
};

// std::logic_error stands last because length_error, out_of_range and invalid_argument derive from
// it and would be hidden behind it. A std::domain_error has no row of its own and ends as "an
// internal error", while a bare std::runtime_error matches nothing and gets the fallback.
constexpr ReasonEntry<std::exception> kStandardReasons[] = {
    {Is<std::bad_alloc>, "out of memory"},
    {Is<std::length_error>, "a length beyond the limit"},
    {Is<std::out_of_range>, "a value out of range"},
    {Is<std::invalid_argument>, "an invalid argument"},
    {Is<std::bad_cast>, "a value of the wrong type"},
    {Is<std::range_error>, "a number beyond its range"},
    {Is<std::overflow_error>, "a number beyond its range"},
    {Is<std::underflow_error>, "a number beyond its range"},
    {Is<std::logic_error>, "an internal error"},
};

}  // namespace

// IQMException does not derive from std::exception, so the static type at the call picks the
// overload and with it the table. A QMAccessDenied yields "access denied", another QMSysError
// without a closer row "a system call failed", and a plain QMException the fallback.
const char* FailureReason(const IQMException& exception)
{
    return FirstReason(kFoundationReasons, exception, "the operation failed");
}

const char* FailureReason(const std::exception& exception)
{
    return FirstReason(kStandardReasons, exception, "the operation failed");
}

// The result may point into the exception itself, so it must be used or copied while the exception
// is alive.
const char* FailureText(const std::exception& exception)
{
    const char* what = exception.what();
    // std::runtime_error("bad header") passes its own text on, and one with an empty text falls
    // through to "the operation failed". A std::length_error skips its text and gives "a length
    // beyond the limit".
    if (Is<std::runtime_error>(exception) && what && *what)
        return what;
    return FailureReason(exception);
}

}  // namespace qmfoundation::base
