/*
 * Implements the read side of UTF-16 strings and the two immutable classes that hold them. Shared
 * operations ask Characters() first: a non-null answer is used as one contiguous run, while null
 * sends them through CharAt, in small windows or into a local copy. Factories named Create give
 * the caller a reference, and the Make forms hand it to the autorelease pool. Short decoded text
 * is copied into a UTF16String, whereas longer text keeps its heap block inside a UTF16Wrapper.
 */
#include "foundation/data/String.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>

#include "foundation/base/Allocator.h"
#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/base/Formatter.h"

namespace qmfoundation::data {

using base::QMIllegalArgument;
using base::QMNullPtr;
using base::QMOutOfMemory;
using base::QMOutOfRange;

namespace {

constexpr int32_t kWindow = 64;

// Bytes of (units + 1) code units, refused when they exceed what an allocator takes.
uint32_t UnitBytes(int64_t units)
{
    int64_t bytes = (units + 1) * static_cast<int64_t>(sizeof(char16_t));
    if (units < 0 || bytes > static_cast<int64_t>(UINT32_MAX))
        QMOutOfMemory::Throw();
    return static_cast<uint32_t>(bytes);
}

// A string's units as one contiguous run: its own storage or a local copy.
class UnitView {
public:
    // The caller checks the range. The units stay valid only while this view lives and the string
    // is unchanged, and a view must not be copied, because units_ may point into its own copy_.
    UnitView(const IQMString* string, int32_t start, int32_t count)
    {
        const char16_t* own = string->Characters();
        if (own) {
            units_ = own + start;
            return;
        }
        copy_.resize(static_cast<size_t>(count));
        string->GetCharacters(copy_.data(), start, count);
        units_ = copy_.data();
    }
    const char16_t* units() const { return units_; }

private:
    const char16_t* units_ = nullptr;
    std::u16string copy_;
};

uint32_t HashUnits(uint32_t h, const char16_t* units, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        h = h * 257 + units[i];
    return h;
}

}  // namespace

// ---- IQMString: shared behaviour ----

void IQMString::CheckRange(int32_t start, int32_t count) const
{
    QMOutOfRange::CheckRange(start, count, Length());
}

void IQMString::GetCharacters(char16_t* buffer, int32_t start, int32_t count) const
{
    CheckRange(start, count);
    if (count > 0 && !buffer)
        QMNullPtr::Throw();
    ReadUnits(buffer, start, count);
}

void IQMString::ReadUnits(char16_t* buffer, int32_t start, int32_t count) const
{
    if (count <= 0)
        return;
    if (const char16_t* own = Characters()) {
        std::memcpy(buffer, own + start, static_cast<size_t>(count) * sizeof(char16_t));
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        buffer[i] = CharAt(start + i);
}

// Returns the number of units converted, which is below count when the encoder takes less than it
// was offered. A contiguous string is offered in one call; 150 units read through the window go as
// 64, 64 and 22.
int32_t IQMString::GetBytes(int32_t start, int32_t count, util::IQMEncoding* encoding, uint8_t lossByte, void* buffer,
                            int32_t maxLength, int32_t* bytesWritten) const
{
    CheckRange(start, count);
    if (maxLength < 0)
        QMIllegalArgument::Throw("maxLength < 0");
    if ((maxLength > 0 && !buffer) || !encoding)
        QMNullPtr::Throw();
    if (bytesWritten)
        *bytesWritten = 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const char16_t* own = Characters();
    int32_t converted = 0;
    int32_t written = 0;
    char16_t window[kWindow];
    while (converted < count) {
        int32_t n = own ? count - converted : std::min(kWindow, count - converted);
        const char16_t* chunk = own ? own + start + converted : window;
        if (!own)
            GetCharacters(window, start + converted, n);
        int32_t chunkBytes = 0;
        int32_t used =
            encoding->Encode(chunk, n, lossByte, out ? out + written : nullptr, maxLength - written, &chunkBytes);
        converted += used;
        written += chunkBytes;
        if (bytesWritten)
            *bytesWritten = written;
        if (used < n)
            break;
    }
    return converted;
}

bool IQMString::GetCString(char* buffer, int32_t size, util::IQMEncoding* encoding) const
{
    if (!buffer)
        QMNullPtr::Throw();
    int32_t written = 0;
    // One byte is held back for the terminator. A size of 0 becomes a limit of -1, which GetBytes
    // rejects by throwing. When only part of the text is converted, the buffer holds that
    // terminated part and the answer is false.
    int32_t converted = GetBytes(0, Length(), encoding, 0, buffer, size - 1, &written);
    buffer[written] = '\0';
    return converted == Length();
}

// The pool owns the result, so a caller that needs it longer must copy it. The buffer is sized by
// MaxBytes plus the terminator, and a failed conversion has nothing to free, since the buffer is
// in the pool already.
const char* IQMString::CString(util::IQMEncoding* encoding)
{
    if (!encoding)
        QMNullPtr::Throw();
    int32_t length = Length();
    int64_t size = encoding->MaxBytes(length) + 1;
    if (size > static_cast<int64_t>(INT32_MAX))
        QMOutOfMemory::Throw();
    char* text = static_cast<char*>(base::AllocateAutoReleased(static_cast<uint32_t>(size), base::Malloc::Shared()));
    int32_t written = 0;
    if (GetBytes(0, length, encoding, 0, text, static_cast<int32_t>(size - 1), &written) != length)
        base::QMException::Throw(impl::QMLiteral::Intern("IQMString::CString failed"));
    text[written] = '\0';
    return text;
}

const char* IQMString::UTF8String()
{
    return CString(util::UTF8::Shared());
}

// Compares code units exactly, across string classes, with no case folding or normalisation.
// Lengths are compared first, so the later steps can read both strings over one length; windows
// are used as soon as either side lacks contiguous storage.
bool IQMString::Equals(const IQMType* other) const
{
    if (other == this)
        return true;
    auto string = dynamic_cast<const IQMString*>(other);
    if (!string || string->Length() != Length())
        return false;
    int32_t length = Length();
    const char16_t* mine = Characters();
    const char16_t* theirs = string->Characters();
    if (mine && theirs)
        return std::memcmp(mine, theirs, static_cast<size_t>(length) * sizeof(char16_t)) == 0;
    char16_t a[kWindow];
    char16_t b[kWindow];
    for (int32_t at = 0; at < length; at += kWindow) {
        int32_t n = std::min(kWindow, length - at);
        ReadUnits(a, at, n);
        string->ReadUnits(b, at, n);
        if (std::memcmp(a, b, static_cast<size_t>(n) * sizeof(char16_t)) != 0)
            return false;
    }
    return true;
}

// Mixes the length with all units of a string of up to 16, or with the first and last 8 of a
// longer one, so equally long strings that differ only in the middle collide. For "ab", h goes 2,
// 611, 157125, and adding its shift by 2 gives 785625.
uint32_t IQMString::Hash() const
{
    int32_t n = Length();
    uint32_t h = static_cast<uint32_t>(n);
    char16_t units[16];
    if (n <= 16) {
        ReadUnits(units, 0, n);
        h = HashUnits(h, units, n);
    } else {
        ReadUnits(units, 0, 8);
        ReadUnits(units + 8, n - 8, 8);
        h = HashUnits(h, units, 16);
    }
    return (h << (static_cast<uint32_t>(n) % 32)) + h;
}

IQMString* IQMString::Description() const
{
    return QMAutoRelease(const_cast<IQMString*>(this)->Copy());
}

// ---- factories ----

IQMString* IQMString::Create(const char16_t* units, int32_t length)
{
    return UTF16String::Create(units, length);
}

IQMString* IQMString::Make(const char16_t* units, int32_t length)
{
    return QMAutoRelease(Create(units, length));
}

IQMString* IQMString::MakeFromWCString(const char16_t* text)
{
    if (!text)
        QMNullPtr::Throw();
    return Make(text, static_cast<int32_t>(std::char_traits<char16_t>::length(text)));
}

// The buffer must end in a zero unit, which determines the length. On success the new string owns
// the buffer and frees it through allocator; when a check here throws, it stays with the caller.
IQMString* IQMString::CreateWrapping(char16_t* buffer, base::IQMAllocator* allocator)
{
    if (!buffer || !allocator)
        QMNullPtr::Throw();
    size_t length = std::char_traits<char16_t>::length(buffer);
    if (length > static_cast<size_t>(INT32_MAX))
        QMIllegalArgument::Throw("length < 0");
    return UTF16Wrapper::Create(buffer, static_cast<int32_t>(length), allocator);
}

IQMString* IQMString::MakeWrapping(char16_t* buffer, base::IQMAllocator* allocator)
{
    return QMAutoRelease(CreateWrapping(buffer, allocator));
}

IQMString* IQMString::Create(const void* bytes, int32_t byteCount, util::IQMEncoding* encoding)
{
    if (byteCount < 0)
        QMIllegalArgument::Throw("length < 0");
    if ((byteCount > 0 && !bytes) || !encoding)
        QMNullPtr::Throw();
    if (byteCount == 0)
        return Empty();
    constexpr int32_t kInline = 128;
    char16_t inlineUnits[kInline];
    char16_t* units = inlineUnits;
    base::IQMAllocator* heap = base::Malloc::Shared();
    // The inline array serves up to 127 bytes, at one unit each plus the terminator; 128 bytes go
    // to a heap block of 256 units. The decoder is limited to byteCount units, so room for the
    // zero remains.
    if (static_cast<int64_t>(byteCount) + 1 > kInline) {
        int64_t capacity = kInline;
        while (capacity < static_cast<int64_t>(byteCount) + 1)
            capacity *= 2;
        units = static_cast<char16_t*>(heap->Allocate(UnitBytes(capacity - 1)));
    }
    int32_t produced = 0;
    int32_t consumed = encoding->Decode(static_cast<const uint8_t*>(bytes), byteCount, units, byteCount, &produced);
    if (consumed != byteCount) {
        if (units != inlineUnits)
            heap->Free(units);
        QMIllegalArgument::Throw("Unable to decode characters");
    }
    if (units == inlineUnits)
        return UTF16String::Create(units, produced);
    units[produced] = 0;
    // Shrinks the block to the units produced before the wrapper takes it over, as multi-byte text
    // and the doubling above can leave much of it unused.
    units = static_cast<char16_t*>(heap->Reallocate(units, UnitBytes(produced)));
    return UTF16Wrapper::Create(units, produced, heap);
}

IQMString* IQMString::Make(const void* bytes, int32_t byteCount, util::IQMEncoding* encoding)
{
    return QMAutoRelease(Create(bytes, byteCount, encoding));
}

IQMString* IQMString::MakeFromCString(const char* text, util::IQMEncoding* encoding)
{
    if (!text)
        QMNullPtr::Throw();
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(INT32_MAX))
        QMIllegalArgument::Throw("length < 0");
    return Make(text, static_cast<int32_t>(length), encoding);
}

IQMString* IQMString::MakeFromUTF8(const char* text)
{
    return MakeFromCString(text, util::UTF8::Shared());
}

// ---- further operations ----

int32_t IQMString::IntValue() const
{
    char text[32];
    // The result is ignored, so only what fits in 31 bytes is parsed. strtol skips leading white
    // space and yields 0 without digits: 12px gives 12, and 3000000000 ends up as 2147483647.
    GetCString(text, sizeof text, util::ASCII::Shared());
    long value = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

const char16_t* IQMString::WCString() const
{
    if (const char16_t* own = Characters())
        return own;
    int32_t length = Length();
    auto copy = static_cast<char16_t*>(base::AllocateAutoReleased(UnitBytes(length), base::Malloc::Shared()));
    ReadUnits(copy, 0, length);
    copy[length] = 0;
    return copy;
}

IQMString* IQMString::WithDirectStorage()
{
    if (Characters()) {
        // Copy may itself lack contiguous storage, hence the second test; rebuilding from the
        // units gives a UTF16String, which has it.
        IQMString* copy = QMAutoRelease(Copy());
        if (copy->Characters())
            return copy;
    }
    UnitView view(this, 0, Length());
    return Make(view.units(), Length());
}

IQMString* IQMString::CreateConcat(const IQMString* other) const
{
    if (!other)
        QMNullPtr::Throw();
    int64_t total = static_cast<int64_t>(Length()) + other->Length();
    if (total > INT32_MAX)
        QMOutOfMemory::Throw();
    std::u16string units(static_cast<size_t>(total), u'\0');
    ReadUnits(units.data(), 0, Length());
    other->ReadUnits(units.data() + Length(), 0, other->Length());
    return Create(units.data(), static_cast<int32_t>(total));
}

IQMString* IQMString::Concat(const IQMString* other) const
{
    return QMAutoRelease(CreateConcat(other));
}

QMRange IQMString::IndexOf(const IQMString* target, int32_t start, int32_t count) const
{
    CheckRange(start, count);
    if (!target)
        QMNullPtr::Throw();
    int32_t targetLength = target->Length();
    // An empty range finds nothing, not even an empty target; in a non-empty range an empty target
    // matches at start.
    if (targetLength > count || count == 0)
        return {-1, 0};
    if (targetLength == 0)
        return {start, 0};
    UnitView hay(this, start, count);
    UnitView needle(target, 0, targetLength);
    const char16_t* h = hay.units();
    const char16_t* n = needle.units();
    size_t bytes = static_cast<size_t>(targetLength) * sizeof(char16_t);
    // Positions are relative to start and made absolute on return. Looking for b in abcb from 2
    // over 2 units matches at p = 1 and answers 3.
    for (int32_t p = 0; p + targetLength <= count; ++p) {
        if (h[p] == n[0] && std::memcmp(h + p, n, bytes) == 0)
            return {start + p, targetLength};
    }
    return {-1, 0};
}

bool IQMString::HasPrefix(const IQMString* prefix) const
{
    if (!prefix)
        QMNullPtr::Throw();
    int32_t n = prefix->Length();
    if (n > Length())
        return false;
    UnitView mine(this, 0, n);
    UnitView theirs(prefix, 0, n);
    return std::memcmp(mine.units(), theirs.units(), static_cast<size_t>(n) * sizeof(char16_t)) == 0;
}

bool IQMString::HasSuffix(const IQMString* suffix) const
{
    if (!suffix)
        QMNullPtr::Throw();
    int32_t n = suffix->Length();
    if (n > Length())
        return false;
    UnitView mine(this, Length() - n, n);
    UnitView theirs(suffix, 0, n);
    return std::memcmp(mine.units(), theirs.units(), static_cast<size_t>(n) * sizeof(char16_t)) == 0;
}

namespace {

// Case mapping of the C.UTF-8 locale, whatever the process locale is.
locale_t LowerCaseLocale()
{
    // Made once and kept for the process. It is null when the locale is not available, and
    // LowerCodePoint then maps only A to Z.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

uint32_t LowerCodePoint(uint32_t c)
{
    locale_t locale = LowerCaseLocale();
    if (locale)
        return static_cast<uint32_t>(towlower_l(static_cast<wint_t>(c), locale));
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

}  // namespace

// Works on a private copy that the result takes over, and keeps the length: a mapping that would
// need a different number of units is skipped.
IQMString* IQMString::LowerCase() const
{
    int32_t length = Length();
    base::IQMAllocator* heap = base::Malloc::Shared();
    auto units = static_cast<char16_t*>(heap->Allocate(UnitBytes(length)));
    ReadUnits(units, 0, length);
    units[length] = 0;
    for (int32_t i = 0; i < length; ++i) {
        char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Joins the pair into one code point. D801 DC00 gives 0x10400; a lower form of 0x10428
            // is split again into D801 DC28.
            uint32_t c = ((u - 0xD800u) << 10) + (units[i + 1] - 0xDC00u) + 0x10000;
            uint32_t lower = LowerCodePoint(c);
            // Only a mapping that keeps the pair's length is applied in place.
            if (lower >= 0x10000 && lower <= 0x10FFFF) {
                lower -= 0x10000;
                units[i] = static_cast<char16_t>(0xD800 + (lower >> 10));
                units[i + 1] = static_cast<char16_t>(0xDC00 + (lower & 0x3FF));
            }
            ++i;
            continue;
        }
        // A surrogate without its partner is no character of its own and stays as it is.
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        uint32_t lower = LowerCodePoint(u);
        if (lower <= 0xFFFF && !(lower >= 0xD800 && lower <= 0xDFFF))
            units[i] = static_cast<char16_t>(lower);
    }
    return QMAutoRelease(UTF16Wrapper::Create(units, length, heap));
}

IQMString* IQMString::ToBackslashes()
{
    int32_t length = Length();
    // Only a string that starts or ends with a slash is converted: /a/b becomes \a\b, while a/b
    // comes back as this same object. The length test protects both CharAt calls.
    if (length == 0 || (CharAt(0) != u'/' && CharAt(length - 1) != u'/'))
        return this;
    IQMMutableString* copy = IQMMutableString::MakeCopy(this);
    copy->ReplaceAll(impl::QMLiteral::Intern("/"), impl::QMLiteral::Intern("\\"));
    return copy;
}

// ---- UTF16String ----

UTF16String::UTF16String(const char16_t* units, int32_t length) : length_(length)
{
    char16_t* inline_units = DirectElements();
    if (length > 0)
        std::memcpy(inline_units, units, static_cast<size_t>(length) * sizeof(char16_t));
    inline_units[length] = 0;
}

UTF16String* UTF16String::Create(const char16_t* units, int32_t length)
{
    if (length < 0)
        QMIllegalArgument::Throw("length < 0");
    if (length > 0 && !units)
        QMNullPtr::Throw();
    UnitBytes(length);
    return new (static_cast<size_t>(length) + 1) UTF16String(units, length);
}

// The units do not change after construction, so another reference serves as the copy.
IQMString* UTF16String::Copy()
{
    Retain();
    return this;
}

char16_t UTF16String::CharAt(int32_t index) const
{
    if (index < 0 || index >= length_)
        QMOutOfRange::ThrowIndex(index, 0, length_);
    return DirectElements()[index];
}

// ---- UTF16Wrapper ----

UTF16Wrapper::UTF16Wrapper(char16_t* units, int32_t length, base::IQMAllocator* allocator)
    : allocator_(QMRetain(allocator)), length_(length), buffer_(units)
{
}

// The block is returned before the allocator reference, which the constructor took so that the
// allocator is still there at this point.
UTF16Wrapper::~UTF16Wrapper()
{
    allocator_->Free(buffer_);
    allocator_->Release();
}

// Takes ownership of units on success. They must come from allocator, which later frees them, and
// have a zero at units[length], because WCString hands out such storage as terminated text.
UTF16Wrapper* UTF16Wrapper::Create(char16_t* units, int32_t length, base::IQMAllocator* allocator)
{
    if (!units || !allocator)
        QMNullPtr::Throw();
    if (length < 0)
        QMIllegalArgument::Throw("length < 0");
    return new UTF16Wrapper(units, length, allocator);
}

IQMString* UTF16Wrapper::Copy()
{
    Retain();
    return this;
}

char16_t UTF16Wrapper::CharAt(int32_t index) const
{
    if (index < 0 || index >= length_)
        QMOutOfRange::ThrowIndex(index, 0, length_);
    return buffer_[index];
}

}  // namespace qmfoundation::data
