/*
 * Routes a request to the Delegate member named by its function name, and gives those members
 * their shared argument readers and error reporting. Handle looks the name up in a constant table
 * and runs the handler on the calling thread; the handler then pulls its arguments through the
 * Require, Optional and range readers. Type checks go through Expect, which raises QMBadCast for a
 * value of the wrong kind, while absent or out-of-range values raise an NCException named
 * kBadRequest. DescribeException and Refuse turn other exceptions into text or an error that a
 * reply can carry. The two converters at the end carry strings between the library's type and
 * std::string.
 */
#include "server/Delegate.h"

#include <iterator>
#include <string>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/Data.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "foundation/system/Environment.h"
#include "foundation/thread/Monitor.h"
#include "foundation/thread/Thread.h"
#include "foundation/util/Encoding.h"
#include "framework/core/CException.h"
#include "platform/os/Memory.h"
#include "server/Names.h"
#include "server/PdfThreadState.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;
using data::IQMData;
using data::IQMList;
using data::IQMMap;
using data::IQMString;

// Holds the address of the name variable, not its value, so the table can be built before the
// names themselves are set; Handle reads the string through the pointer at each lookup.
struct HandlerEntry {
    IQMString* const* name;
    Delegate::Handler handler;
};

// The request set; a name matches with exact, case-sensitive equality.
const HandlerEntry kHandlers[] = {
    {&names::kCreateThumbnail, &Delegate::CreateThumbnail},
    {&names::kCreatePageThumbnails, &Delegate::CreatePageThumbnails},
    {&names::kGetMainPacket, &Delegate::GetMainPacket},
    {&names::kUpdateMainPacket, &Delegate::UpdateMainPacket},
    {&names::kParseRawXMP, &Delegate::ParseRawXMP},
    {&names::kParseRefs, &Delegate::ParseRefs},
    {&names::kUpdateRefs, &Delegate::UpdateRefs},
    {&names::kWatermark, &Delegate::Empty},
    {&names::kApplyFilters, &Delegate::Empty},
};

// Empty text passes, since the loop finds nothing to refuse, and then means "no file type". Dots
// and slashes fail, so "tar.gz" or "a/b" cannot change the folder or add a second suffix when the
// type is appended to a file name.
bool IsExtensionText(IQMString* text)
{
    int32_t length = text->Length();
    if (length > kMaxExtensionLength)
        return false;
    for (int32_t i = 0; i < length; ++i) {
        char16_t c = text->CharAt(i);
        bool alnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!alnum)
            return false;
    }
    return true;
}

// Freed heap the service keeps for the next requests; beyond it, memory goes back.
constexpr size_t kKeptFreeHeapBytes = size_t(64) << 20;

}  // namespace

// ---- object

Delegate::Delegate(ThumbnailLibrary* thumbnails, XMPFilesService* xmpFiles)
    : thumbnails_(thumbnails), xmpFiles_(xmpFiles)
{
}

// The new object is handed to the autorelease pool, so a caller that keeps it beyond the pool's
// life must retain it.
Delegate* Delegate::Make(ThumbnailLibrary* thumbnails, XMPFilesService* xmpFiles)
{
    auto* delegate = new Delegate(thumbnails, xmpFiles);
    delegate->AutoRelease();
    return delegate;
}

IQMString* Delegate::Name()
{
    return impl::QMLiteral::Intern("QMVantorIO");
}

// There is no COM to initialise on this platform.
void Delegate::ThreadStart() {}

void Delegate::ThreadEnd()
{
    // The main thread leaves before the lock is taken, so its PDF state is not ended here.
    if (thread::IQMThread::IsMainThread())
        return;
    // Threads ending on the same delegate pass through the PDF cleanup one at a time.
    thread::MonitorLock lock(this);
    EndThreadPdfState();
}

void Delegate::Handle(Request* request)
{
    IQMString* name = request->Name();
    for (const HandlerEntry& entry : kHandlers) {
        if ((*entry.name)->Equals(name)) {
            // After a large request, whether it answered or failed, the heap it freed goes
            // back to the system rather than staying with an idle service.
            struct GiveBack {
                // Whether any went back changes nothing for the request.
                ~GiveBack() { (void)platform::os::ReturnFreedMemory(kKeptFreeHeapBytes); }
            } giveBack;
            (this->*entry.handler)(request);
            // Without this return a request that was served would fall through to the "Unknown
            // function" error below.
            return;
        }
    }
    ncomm::NCException::ThrowFormat(names::kBadRequest, "Unknown function: %@", name);
}

namespace {

// The casts also match derived classes. The words are fixed and general; the exception's own text
// travels separately, in why.
const char* FrameworkReason(const Tarvik::CException& e)
{
    if (dynamic_cast<const Tarvik::CAbort*>(&e))
        return "cancelled";
    if (dynamic_cast<const Tarvik::CSystemError*>(&e))
        return "a system call failed";
    return "the operation failed";
}

}  // namespace

// Rethrowing is the way to get the type back out of an exception_ptr. The two output strings are
// set only when the answer is true; on false the caller must not read them.
bool Delegate::DescribeException(std::exception_ptr error, IQMString*& reason, IQMString*& why)
{
    try {
        std::rethrow_exception(error);
    } catch (const Tarvik::CException& e) {
        Tarvik::CString text = e.GetError();
        // An exception without error text is described by the task it was doing.
        if (text.IsEmpty())
            text = e.GetTask();
        text.Localize();
        reason = impl::QMLiteral::Intern(FrameworkReason(e));
        // The text may name a file: its bytes pass as they are.
        why = PathName(std::string(text.GetBytes() ? text.GetBytes() : "", text.GetByteLength()));
        return true;
    } catch (...) {
        return false;  // not a family this layer knows: the host's generic reply
    }
}

// Keeps the refusal's message but gives it the name kBadRequest. The error is stored on the
// request, not thrown, so control returns to the caller.
void Delegate::Refuse(Request* request, base::IQMException& refusal)
{
    ncomm::NCException named(names::kBadRequest, refusal.Message());
    request->SetError(named);
}

// ---- argument readers

namespace {

// A null value gives false. The address of each instance also serves as the identity of its type,
// which KindWords relies on.
template <class T>
bool IsA(IQMType* value)
{
    return dynamic_cast<T*>(value) != nullptr;
}

struct ValueKind {
    bool (*is)(IQMType*);
    const char* words;
};

// The kinds of value of the wire, as a client would name them.
constexpr ValueKind kValueKinds[] = {
    {IsA<IQMString>, "a string"}, {IsA<data::IQMNumber>, "a number"}, {IsA<data::IQMBool>, "a boolean"},
    {IsA<IQMData>, "data"},       {IsA<IQMList>, "a list"},           {IsA<IQMMap>, "a map"},
    {IsA<data::IQMNull>, "nil"},
};

// The first matching row wins. A null pointer matches no row, but Expect returns before asking
// about one; an IQMNull object is a real value and reads as "nil".
const char* KindOf(IQMType* value)
{
    for (const ValueKind& kind : kValueKinds) {
        if (kind.is(value))
            return kind.words;
    }
    return "a value of another kind";
}

template <class T>
const char* KindWords()
{
    for (const ValueKind& kind : kValueKinds) {
        // Compares function addresses and calls nothing, so the words come from the type alone. A
        // type without a row in kValueKinds gets the fallback words.
        if (kind.is == &IsA<T>)
            return kind.words;
    }
    return "a value of another kind";
}

}  // namespace

// Null passes through as null, leaving each caller to decide whether absence is an error. A list
// given for a string key reads "key: a list where a string belongs".
template <class T>
T* Delegate::Expect(IQMType* value, IQMString* key)
{
    if (!value)
        return nullptr;
    if (T* cast = dynamic_cast<T*>(value))
        return cast;
    QMRef<IQMString> message(IQMString::CreateFormatted("%@: %s where %s belongs", key, KindOf(value), KindWords<T>()));
    throw base::QMBadCast(message.get());
}

// The template's body is in this source file, so other files can link only to the types
// instantiated here. A new type needs a line here, and a row in kValueKinds to be named properly
// in messages.
template IQMString* Delegate::Expect<IQMString>(IQMType*, IQMString*);
template IQMList* Delegate::Expect<IQMList>(IQMType*, IQMString*);
template IQMData* Delegate::Expect<IQMData>(IQMType*, IQMString*);
template IQMMap* Delegate::Expect<IQMMap>(IQMType*, IQMString*);
template data::IQMNumber* Delegate::Expect<data::IQMNumber>(IQMType*, IQMString*);
template data::IQMBool* Delegate::Expect<data::IQMBool>(IQMType*, IQMString*);

void Delegate::ThrowMissingParameter(IQMString* key)
{
    ncomm::NCException::ThrowFormat(names::kBadRequest, "missing parameter: %@", key);
}

void Delegate::ThrowXMPError(const kvxmp::XMP_Error& error)
{
    // Only malformed XML has a name of its own; other XMP errors share one and are told apart by
    // the number in the message.
    IQMString* why = error.GetID() == kvxmp::kXMPErr_BadXML ? names::kXMPBadXML : names::kXMPError;
    // The message may name a file: its bytes pass as they are.
    ncomm::NCException::ThrowFormat(why, "XMPError <%d>: %@", static_cast<int>(error.GetID()),
                                    PathName(error.GetErrMsg()));
}

// Escaped bytes are let through here, unlike in OptionalString, because RequirePath uses this
// reader and a file name may hold bytes that are not UTF-8.
IQMString* Delegate::RequireString(Request* request, IQMString* key)
{
    IQMType* value = request->Arguments()->Get(key);
    if (!value)
        ThrowMissingParameter(key);
    return Expect<IQMString>(value, key);
}

IQMList* Delegate::RequireList(Request* request, IQMString* key)
{
    IQMType* value = request->Arguments()->Get(key);
    if (!value)
        ThrowMissingParameter(key);
    return Expect<IQMList>(value, key);
}

IQMData* Delegate::RequireData(Request* request, IQMString* key)
{
    IQMType* value = request->Arguments()->Get(key);
    if (!value)
        ThrowMissingParameter(key);
    return Expect<IQMData>(value, key);
}

// Bytes that were not UTF-8 arrive as escapes (see util::UTF8Escaped): a file name keeps
// them and reaches the file system as the bytes sent; a value that must be text cannot.
IQMString* Delegate::RequireText(IQMString* text, IQMString* key)
{
    for (int32_t i = 0; i < text->Length(); ++i) {
        if (util::UTF8Escaped::IsEscape(text->CharAt(i)))
            ncomm::NCException::ThrowFormat(names::kBadRequest, "%@: not UTF-8", key);
    }
    return text;
}

// A value of the wrong kind raises an error and does not fall back to the default. The default
// itself is returned unchecked.
IQMString* Delegate::OptionalString(Request* request, IQMString* key, IQMString* defaultValue)
{
    IQMType* value = request->Arguments()->Get(key);
    return value ? RequireText(Expect<IQMString>(value, key), key) : defaultValue;
}

bool Delegate::OptionalBool(Request* request, IQMString* key, bool defaultValue)
{
    IQMType* value = request->Arguments()->Get(key);
    return value ? Expect<data::IQMBool>(value, key)->BoolValue() : defaultValue;
}

IQMString* Delegate::RequirePath(Request* request)
{
    IQMString* path = RequireString(request, names::kFilePath);
    // A zero character would end the path early once it is used as a C string: "a.pdf", a zero,
    // then ".jpg" would open "a.pdf".
    for (int32_t i = 0; i < path->Length(); ++i) {
        if (path->CharAt(i) == 0)
            ncomm::NCException::ThrowFormat(names::kBadRequest, "Bad file path: '%@'", path);
    }
    return path;
}

// An "ext" argument wins over the path's own ending. Without one, a null from PathExtension
// becomes the empty string, so callers such as CreateThumbnail can treat "no type" as plain empty
// text.
IQMString* Delegate::GetExtension(Request* request, IQMString* path)
{
    IQMType* value = request->Arguments()->Get(names::kExt);
    if (value) {
        IQMString* extension = RequireText(Expect<IQMString>(value, names::kExt), names::kExt);
        // The file type may become part of a file name: letters and digits only.
        if (!IsExtensionText(extension))
            ncomm::NCException::ThrowFormat(names::kBadRequest, "Bad file type: '%@'", extension);
        return extension;
    }
    IQMString* extension = system::PathExtension(path);
    return extension ? extension : IQMString::Empty();
}

// Both bounds are inclusive. A null value, such as an absent list entry, is reported as a missing
// parameter.
int32_t Delegate::NumberInRange(IQMType* value, IQMString* key, int32_t min, int32_t max)
{
    auto* number = Expect<data::IQMNumber>(value, key);
    if (!number)
        ThrowMissingParameter(key);
    // Compared at 64 bits before narrowing: 4294967297 cut to 32 bits would become 1 and pass a
    // range that starts at 1.
    int64_t wide = number->Int64Value();
    if (wide < min || wide > max) {
        ncomm::NCException::ThrowFormat(names::kBadRequest, "parameter out of range: %@ (%@ not in %d to %d)", key,
                                        number, static_cast<int>(min), static_cast<int>(max));
    }
    return static_cast<int32_t>(wide);
}

// Only an absent value gives the default; one outside the range raises an error and is not
// clamped.
int32_t Delegate::ReadQuality(Request* request)
{
    IQMType* value = request->Arguments()->Get(names::kQuality);
    return value ? NumberInRange(value, names::kQuality, kMinQuality, kMaxQuality) : kDefaultQuality;
}

void Delegate::GetThumbnailSizes(Request* request, int32_t* large, int32_t* small)
{
    IQMType* value = request->Arguments()->Get(names::kSizes);
    if (!value) {
        *large = 512;
        *small = 128;
        // Both outputs must be set before leaving, as the caller gets no other sign that the
        // defaults were used.
        return;
    }
    IQMList* sizes = Expect<IQMList>(value, names::kSizes);
    *large = NumberInRange(sizes->Get(0), names::kSizes, 1, kMaxThumbnailSize);
    *small = NumberInRange(sizes->Get(1), names::kSizes, 1, kMaxThumbnailSize);
}

// The host answers with status 0 and the empty result.
void Delegate::Empty(Request*) {}

// Null becomes an empty string. The copy ends at the first zero byte, which is why RequirePath
// refuses zeros beforehand.
std::string UTF8(qmfoundation::data::IQMString* text)
{
    return text ? std::string(text->UTF8String()) : std::string();
}

// The length is passed explicitly, so a zero byte does not cut the text short. Bytes that are not
// UTF-8 become escapes, which lets error messages and library calls carry any file name.
IQMString* PathName(const std::string& path)
{
    return IQMString::Make(path.data(), static_cast<int32_t>(path.size()), util::UTF8Escaped::Shared());
}

}  // namespace qmvantor
