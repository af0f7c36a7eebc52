/*
 * Checks the foundation's exception classes: the text they build, what copies keep, how they are
 * logged, and which class an errno turns into. Most tests throw inside a lambda and compare the
 * text that MessageOf returns, which also fixes the class, since MessageOf catches only the type
 * it is given. The errno tests run one table, kErrnoCases, through two throwing routines;
 * KindOfThrown reduces what was caught to a Kind, a domain, a code and a message for comparison
 * with the row.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/base/Exceptions.h"
#include "foundation/base/SystemError.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "tests/foundation/ValueTestSupport.h"

namespace {

using namespace qmfoundation;
using kvtest::MessageOf;
using kvtest::Utf8;

// The inherited pool lives as long as the test body, and the tests do not release the strings they
// get from the Make calls.
class ExceptionsTest : public kvtest::PoolTest {};

// The arguments are index, start and count, and the message shows start and end: 12, 3, 5 gives
// [3:8], as 3 + 5 = 8. With two arguments the start is 0, so 7, 4 gives [0:4].
TEST_F(ExceptionsTest, IndexMessagesUseStartPlusCountAsTheEnd)
{
    EXPECT_EQ(MessageOf<base::QMOutOfRange>([] { base::QMOutOfRange::ThrowIndex(12, 3, 5); }),
              "index out of bounds 12  [3:8]");
    EXPECT_EQ(MessageOf<base::QMOutOfRange>([] { base::QMOutOfRange::ThrowIndex(7, 4); }),
              "index out of bounds 7  [0:4]");
    // A message of the caller's own is carried unchanged.
    EXPECT_EQ(MessageOf<base::QMOutOfRange>(
                  [] { base::QMOutOfRange::Throw(data::IQMString::MakeFormatted("slot %d of %d", 9, 4)); }),
              "slot 9 of 4");
}

TEST_F(ExceptionsTest, FixedMessagesAndClasses)
{
    EXPECT_EQ(MessageOf<base::QMOutOfMemory>([] { base::QMOutOfMemory::Throw(); }), "Out of memory");
    EXPECT_EQ(MessageOf<base::QMNullPtr>([] { base::QMNullPtr::Throw(); }), "");
    EXPECT_EQ(MessageOf<base::QMIllegalArgument>([] { base::QMIllegalArgument::Throw("%s < %d", "count", 0); }),
              "count < 0");
    EXPECT_EQ(MessageOf<base::QMIllegalState>([] { base::QMIllegalState::Throw("state %d", 3); }), "state 3");
    EXPECT_EQ(MessageOf<base::QMException>([] { base::QMException::ThrowFormat("x=%@", data::Int::Create(4)); }),
              "x=4");
    EXPECT_EQ(MessageOf<io::QMEndOfFile>([] { io::QMEndOfFile::Throw("<End Of File>"); }), "<End Of File>");
    EXPECT_EQ(MessageOf<io::QMTimeOut>([] { io::QMTimeOut::Throw("Pipe operation timed out"); }),
              "Pipe operation timed out");
    // Every class is caught through the interface too.
    try {
        // A count of 0 makes the empty range [0:0], in which even index 0 would be out of bounds.
        base::QMOutOfRange::ThrowIndex(1, 0);
    } catch (const base::IQMException& e) {
        EXPECT_EQ(Utf8(e.Message()), "index out of bounds 1  [0:0]");
        EXPECT_EQ(e.Trace(), nullptr);
    }
}

TEST_F(ExceptionsTest, MessageIsFrozenAndCopiesShareIt)
{
    QMRef<data::MutableString> text(data::MutableString::Create(0));
    text->AppendFormat("before");
    base::QMException original(text.get());
    // The text changes after the exception was made from it. The message must still read "before",
    // so the exception cannot simply hold on to the mutable string.
    text->AppendFormat(" after");
    EXPECT_EQ(Utf8(original.Message()), "before");
    base::QMException copy(original);
    // Compares pointers, not characters: the copy has to hold the very same string object.
    EXPECT_EQ(copy.Message(), original.Message());
    // A null message is allowed and stays null, and a later assignment replaces it.
    base::QMException assigned(nullptr);
    EXPECT_EQ(assigned.Message(), nullptr);
    assigned = copy;
    EXPECT_EQ(Utf8(assigned.Message()), "before");
}

TEST_F(ExceptionsTest, BadCastNamesBothClasses)
{
    IQMType* number = data::Int::Create(42);
    // The source is named by the object's own class, Int, although the pointer's type is IQMType.
    EXPECT_EQ(MessageOf<base::QMBadCast>([&] { base::QMCast<data::IQMString>(number); }),
              "Cannot cast <class qmfoundation::data::Int> to <class qmfoundation::data::IQMString>");
    // A cast that fits returns the same pointer, and null passes through without an exception.
    EXPECT_EQ(base::QMCast<data::IQMNumber>(number), number);
    EXPECT_EQ(base::QMCast<data::IQMString>(nullptr), nullptr);
    // Answers the Create at the top; the casts in between are not released.
    number->Release();
}

TEST_F(ExceptionsTest, NCExceptionCarriesItsErrorName)
{
    try {
        ncomm::NCException::ThrowFormat(impl::QMLiteral::Intern("kVantorIO_BadRequest"), "bad %s", "thing");
    } catch (const ncomm::NCException& e) {
        // Both strings are read from a copy, so this covers the copy constructor as well as the
        // formatting.
        ncomm::NCException copy(e);
        EXPECT_EQ(Utf8(copy.Why()), "kVantorIO_BadRequest");
        EXPECT_EQ(Utf8(copy.Message()), "bad thing");
    }
}

TEST_F(ExceptionsTest, CopiesOutliveTheExceptionTheyCameFrom)
{
    auto* why = data::IQMString::MakeFormatted("kVantorIO_%s", "Closed");
    auto* reason = data::IQMString::MakeFormatted("closed %d", 7);
    auto* domain = data::IQMString::MakeFormatted("%s", "posix");
    auto* message = data::IQMString::MakeFormatted("%s", "read failed");
    // The targets start out with null strings, so the assignments below have to replace nulls with
    // real values.
    ncomm::NCException assigned(nullptr, nullptr);
    system::QMSysError assignedError(nullptr, nullptr, 0);
    std::unique_ptr<system::QMSysError> copiedError;
    {
        const ncomm::NCException original(why, reason);
        const system::QMSysError error(message, domain, 5);
        assigned = original;
        // Assigning an exception to itself must leave its strings as they were, which is checked
        // after the block.
        assigned = *&assigned;
        assignedError = error;
        assignedError = *&assignedError;
        copiedError = std::make_unique<system::QMSysError>(error);
    }
    // The originals were destroyed at the end of the block, so from here on only the copies hold
    // the values.
    EXPECT_EQ(Utf8(assigned.Why()), "kVantorIO_Closed");
    EXPECT_EQ(Utf8(assigned.Message()), "closed 7");
    for (const system::QMSysError* e : {&assignedError, copiedError.get()}) {
        EXPECT_EQ(Utf8(e->Domain()), "posix");
        EXPECT_EQ(e->Code(), 5);
        EXPECT_EQ(Utf8(e->Message()), "read failed");
    }
}

TEST_F(ExceptionsTest, LogOfNullPtrWritesClassNameEmptyMessageAndNullTrace)
{
    kvtest::LogCapture log;
    try {
        base::QMNullPtr::Throw();
    } catch (const base::IQMException& e) {
        e.Log(1);
    }
    // An ASSERT, because the lines below index the first entry and must not run when nothing was
    // logged.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, 1);
    EXPECT_EQ(log.lines()[0].text, "class qmfoundation::base::QMNullPtr: \nTrace: (null)");
}

std::string StrError(int error)
{
    char scratch[256];
    // This is the GNU strerror_r, which returns the text's address and may leave scratch unused.
    // The returned std::string copies the text before scratch goes out of scope.
    return strerror_r(error, scratch, sizeof scratch);
}

enum class Kind { kFileNotFound, kAccessDenied, kFileExists, kDiskFull, kTimeOut, kSysError };

// Handlers are tried in order, so QMSysError stands after the more specific classes; placed
// earlier, it would take any of them that derives from it. An exception of a class not listed here
// passes through to the caller.
Kind KindOfThrown(const std::function<void()>& f, std::string* domain, int32_t* code, std::string* message)
{
    try {
        f();
    } catch (const io::QMFileNotFound& e) {
        *domain = Utf8(e.Domain()), *code = e.Code(), *message = Utf8(e.Message());
        return Kind::kFileNotFound;
    } catch (const system::QMAccessDenied& e) {
        *domain = Utf8(e.Domain()), *code = e.Code(), *message = Utf8(e.Message());
        return Kind::kAccessDenied;
    } catch (const io::QMFileExists& e) {
        *domain = Utf8(e.Domain()), *code = e.Code(), *message = Utf8(e.Message());
        return Kind::kFileExists;
    } catch (const io::QMDiskFull& e) {
        *domain = Utf8(e.Domain()), *code = e.Code(), *message = Utf8(e.Message());
        return Kind::kDiskFull;
    } catch (const system::QMSysError& e) {
        *domain = Utf8(e.Domain()), *code = e.Code(), *message = Utf8(e.Message());
        return Kind::kSysError;
    } catch (const io::QMTimeOut& e) {
        *domain = "", *code = 0, *message = Utf8(e.Message());
        // No domain or code is read from a timeout, so the caller gets "" and 0 and should not
        // compare them with the errno.
        return Kind::kTimeOut;
    }
    ADD_FAILURE() << "nothing thrown";
    // Only there to return a value; the failure is already recorded.
    return Kind::kSysError;
}

// Each errno with the class a failed system call throws and the one a C run-time
// failure throws; the run-time mapping leaves ENAMETOOLONG, EPERM, EDQUOT and ETIMEDOUT plain.
struct ErrnoCase {
    int error;
    Kind systemCall;
    Kind runTime;
};
// kSysError stands for the plain class, with no special one for that errno. EDQUOT, for example,
// is kDiskFull from a system call but kSysError from the run time.
const ErrnoCase kErrnoCases[] = {
    {ENOENT, Kind::kFileNotFound, Kind::kFileNotFound},
    {ENOTDIR, Kind::kFileNotFound, Kind::kFileNotFound},
    {ENAMETOOLONG, Kind::kFileNotFound, Kind::kSysError},
    {EACCES, Kind::kAccessDenied, Kind::kAccessDenied},
    {EPERM, Kind::kAccessDenied, Kind::kSysError},
    {EISDIR, Kind::kSysError, Kind::kSysError},
    {EROFS, Kind::kSysError, Kind::kSysError},
    {EEXIST, Kind::kFileExists, Kind::kFileExists},
    {ENOSPC, Kind::kDiskFull, Kind::kDiskFull},
    {EDQUOT, Kind::kDiskFull, Kind::kSysError},
    {ENOMEM, Kind::kSysError, Kind::kSysError},
    {EBADF, Kind::kSysError, Kind::kSysError},
    {EINVAL, Kind::kSysError, Kind::kSysError},
    {ENOTEMPTY, Kind::kSysError, Kind::kSysError},
    {EBUSY, Kind::kSysError, Kind::kSysError},
    {EMFILE, Kind::kSysError, Kind::kSysError},
    {ENFILE, Kind::kSysError, Kind::kSysError},
    {EXDEV, Kind::kSysError, Kind::kSysError},
    {EFBIG, Kind::kSysError, Kind::kSysError},
    {ENXIO, Kind::kSysError, Kind::kSysError},
    {ENODEV, Kind::kSysError, Kind::kSysError},
    {EIO, Kind::kSysError, Kind::kSysError},
    {ETIMEDOUT, Kind::kTimeOut, Kind::kSysError},
    {ELOOP, Kind::kSysError, Kind::kSysError},
    {EAGAIN, Kind::kSysError, Kind::kSysError},
    {EPIPE, Kind::kSysError, Kind::kSysError},
};

TEST_F(ExceptionsTest, SystemCallErrorsMapByTheTable)
{
    for (const ErrnoCase& c : kErrnoCases) {
        std::string domain;
        // Starts at -1, which is no errno in the table, so a code that was not filled in would
        // show.
        int32_t code = -1;
        std::string message;
        Kind kind = KindOfThrown([&] { system::ThrowLastError("link", c.error); }, &domain, &code, &message);
        EXPECT_EQ(kind, c.systemCall) << c.error;
        // For ENOENT, which is 2 on Linux, this expects "link() failed <2: No such file or
        // directory>".
        EXPECT_EQ(message, "link() failed <" + std::to_string(c.error) + ": " + StrError(c.error) + ">");
        if (c.systemCall != Kind::kTimeOut) {
            EXPECT_EQ(domain, "kQMLinuxErrorDomain");
            EXPECT_EQ(code, c.error);
        }
    }
}

TEST_F(ExceptionsTest, RunTimeErrorsMapWithThePosixDomain)
{
    for (const ErrnoCase& c : kErrnoCases) {
        std::string domain;
        int32_t code = -1;
        std::string message;
        Kind kind = KindOfThrown(
            [&] {
                // %@ takes a string object and %d a plain int. For EEXIST, 17 on Linux, the result
                // is "_wfreopen('/x', 'r', stdin) failed <17: File exists>".
                system::ThrowPosixErrorFormat(c.error, "_wfreopen('%@', '%@', stdin) failed <%d: %@>",
                                              kvtest::Str("/x"), kvtest::Str("r"), c.error,
                                              system::PosixErrorMessage(c.error));
            },
            &domain, &code, &message);
        EXPECT_EQ(kind, c.runTime) << c.error;
        // Checked for every row, unlike in the test above: no run-time entry in the table is
        // kTimeOut, so a domain and a code are always there.
        EXPECT_EQ(domain, "Posix");
        EXPECT_EQ(code, c.error);
        EXPECT_EQ(message,
                  "_wfreopen('/x', 'r', stdin) failed <" + std::to_string(c.error) + ": " + StrError(c.error) + ">");
    }
}

TEST_F(ExceptionsTest, UnknownErrorNumbersHaveNoText)
{
    // Zero counts as unknown too, although strerror has a text for it.
    for (int error : {0, -3, 4000, 1 << 20}) {
        EXPECT_EQ(Utf8(system::ErrorMessage(error)), "N/A") << error;
        EXPECT_EQ(Utf8(system::PosixErrorMessage(error)), "N/A") << error;
    }
    // An unknown number still throws, as a QMSysError, with N/A in the place of the text.
    EXPECT_EQ(MessageOf<system::QMSysError>([] { system::ThrowLastError("wait", 4000); }), "wait() failed <4000: N/A>");
    // The texts are interned: asking twice gives the same string.
    EXPECT_EQ(system::PosixErrorMessage(ENOENT), system::PosixErrorMessage(ENOENT));
}

// The errno only selects the class here: nothing like "<17: File exists>" is added to the message.
// ThrowErrorFormat builds the message from a format, while ThrowMappedError takes a finished
// string, with the errno second.
TEST_F(ExceptionsTest, MappedErrorKeepsTheGivenMessage)
{
    EXPECT_EQ(
        MessageOf<io::QMFileExists>([] { system::ThrowErrorFormat(EEXIST, "link('%s, %s') failed", "/a", "/b"); }),
        "link('/a, /b') failed");
    EXPECT_EQ(MessageOf<io::QMFileNotFound>([] { system::ThrowMappedError(kvtest::Str("gone"), ENOENT); }), "gone");
}

}  // namespace
