/*
 * Implements a growable UTF-16 string and the formatting calls built on it. Insertions and appends
 * go through MakeRoom, which opens a gap that the caller must fill, and Delete closes one. The
 * appends of characters and strings on the shared base are insertions at Length(), while C strings
 * are decoded by AppendBytes. Between calls a buffer, when there is one, holds a zero after its
 * length_ units, and capacity_ does not count that zero. Formatted strings are written into a
 * temporary MutableString, and TakeString then moves the text out.
 */
#include <climits>
#include <cstring>
#include <string>

#include "foundation/base/Allocator.h"
#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/base/Formatter.h"
#include "foundation/data/String.h"

namespace qmfoundation::data {

using base::QMIllegalArgument;
using base::QMNullPtr;
using base::QMOutOfMemory;
using base::QMOutOfRange;

namespace {

// Stands for the contents while buffer_ is null. Characters() must not answer null here, because
// IQMString's shared code takes null to mean that there is no contiguous storage and then reads
// unit by unit.
constexpr char16_t kNoUnits[1] = {0};
constexpr int32_t kTakeOverUnits = 128;

int32_t CheckedLength(size_t length)
{
    if (length > static_cast<size_t>(INT32_MAX))
        QMIllegalArgument::Throw("length < 0");
    return static_cast<int32_t>(length);
}

bool IsTrimmable(char16_t u)
{
    return u == 32 || u == 9 || u == 10 || u == 13;
}

}  // namespace

MutableString* MutableString::Create(int32_t capacity)
{
    if (capacity < 0)
        QMIllegalArgument::Throw("capacity < 0");
    MutableString* string = new MutableString();
    if (capacity > 0) {
        try {
            // MakeRoom counts the reserved units as contents, so the length has to go back to 0
            // afterwards. A request for 100 units gives a capacity of 128, as MakeRoom grows by
            // doubling.
            string->MakeRoom(0, capacity);
        } catch (...) {
            string->Release();
            throw;
        }
        string->length_ = 0;
        string->buffer_[0] = 0;
    }
    return string;
}

MutableString::~MutableString()
{
    base::Malloc::Shared()->Free(buffer_);
}

IQMString* MutableString::Copy()
{
    return UTF16String::Create(buffer_, length_);
}

char16_t MutableString::CharAt(int32_t index) const
{
    if (index < 0 || index >= length_)
        QMOutOfRange::ThrowIndex(index, 0, length_);
    return buffer_[index];
}

const char16_t* MutableString::Characters() const
{
    return buffer_ ? buffer_ : kNoUnits;
}

void MutableString::CheckInsertIndex(int32_t index) const
{
    if (index < 0 || index > length_)
        QMOutOfRange::ThrowIndex(index, 0, length_ + 1);
}

// Opens n units at index and returns their address, with length_ already raised and the terminator
// in place. Callers check index and n first and must overwrite the gap. Earlier pointers into the
// buffer may be stale afterwards, since growing replaces the block.
char16_t* MutableString::MakeRoom(int32_t index, int32_t n)
{
    int64_t needed = static_cast<int64_t>(length_) + n;
    if (needed > INT32_MAX - 1)
        QMOutOfMemory::Throw();
    if (n > capacity_ - length_) {
        // Doubling comes before the first test, so the smallest buffer holds 32 units. With
        // capacity 32, length 30 and n 50, needed is 80 and the capacity goes to 64, then 128.
        int64_t capacity = capacity_ == 0 ? 16 : capacity_;
        do {
            capacity *= 2;
        } while (capacity < needed);
        // The cap keeps the byte count within 32 bits: INT32_MAX - 1 units and the terminator take
        // 4294967294 bytes.
        if (capacity > INT32_MAX - 1)
            capacity = INT32_MAX - 1;
        base::IQMAllocator* heap = base::Malloc::Shared();
        auto grown = static_cast<char16_t*>(heap->Allocate(static_cast<uint32_t>((capacity + 1) * 2)));
        if (buffer_) {
            std::memcpy(grown, buffer_, static_cast<size_t>(index) * sizeof(char16_t));
            std::memcpy(grown + index + n, buffer_ + index, static_cast<size_t>(length_ - index) * sizeof(char16_t));
        }
        heap->Free(buffer_);
        buffer_ = grown;
        capacity_ = static_cast<int32_t>(capacity);
    } else if (n > 0) {
        std::memmove(buffer_ + index + n, buffer_ + index, static_cast<size_t>(length_ - index) * sizeof(char16_t));
    }
    length_ += n;
    if (buffer_)
        buffer_[length_] = 0;
    return buffer_ + index;
}

IQMMutableString* MutableString::AppendBytes(const void* bytes, int32_t byteCount, util::IQMEncoding* encoding)
{
    if (byteCount < 0)
        QMIllegalArgument::Throw("cStrLen < 0");
    if ((byteCount > 0 && !bytes) || !encoding)
        QMNullPtr::Throw();
    if (byteCount == 0)
        return this;
    int32_t oldLength = length_;
    // Reserves one unit per byte and gives the decoder that same limit; length_ is then cut back
    // to what was produced. Three UTF-8 bytes that form one unit reserve 3 and keep 1.
    char16_t* room = MakeRoom(oldLength, byteCount);
    int32_t produced = 0;
    int32_t consumed = encoding->Decode(static_cast<const uint8_t*>(bytes), byteCount, room, byteCount, &produced);
    // Length and terminator are set before the check, so the string stays well formed when the
    // decode fails; units decoded by then remain appended.
    length_ = oldLength + produced;
    buffer_[length_] = 0;
    if (consumed != byteCount)
        QMIllegalArgument::Throw("decode failed");
    return this;
}

IQMMutableString* MutableString::InsertCharacters(int32_t index, const char16_t* units, int32_t count)
{
    CheckInsertIndex(index);
    if (count < 0)
        QMIllegalArgument::Throw("length < 0");
    if (count > 0 && !units)
        QMNullPtr::Throw();
    if (count == 0)
        return this;
    // The units may lie inside this string's own buffer, which MakeRoom can move.
    std::u16string copy(units, static_cast<size_t>(count));
    char16_t* room = MakeRoom(index, count);
    std::memcpy(room, copy.data(), static_cast<size_t>(count) * sizeof(char16_t));
    return this;
}

IQMMutableString* MutableString::InsertWCString(int32_t index, const char16_t* text)
{
    if (!text)
        QMNullPtr::Throw();
    return InsertCharacters(index, text, CheckedLength(std::char_traits<char16_t>::length(text)));
}

IQMMutableString* MutableString::InsertString(int32_t index, const IQMString* string, int32_t start, int32_t count)
{
    CheckInsertIndex(index);
    if (!string)
        QMNullPtr::Throw();
    string->CheckRange(start, count);
    if (count == 0)
        return this;
    if (string == this) {
        std::u16string copy(buffer_ + start, static_cast<size_t>(count));
        return InsertCharacters(index, copy.data(), count);
    }
    char16_t* room = MakeRoom(index, count);
    string->GetCharacters(room, start, count);
    return this;
}

IQMMutableString* MutableString::InsertString(int32_t index, const IQMString* string)
{
    if (!string)
        QMNullPtr::Throw();
    return InsertString(index, string, 0, string->Length());
}

IQMMutableString* MutableString::Delete(int32_t start, int32_t count)
{
    CheckRange(start, count);
    if (count == 0)
        return this;
    std::memmove(buffer_ + start, buffer_ + start + count,
                 static_cast<size_t>(length_ - start - count) * sizeof(char16_t));
    length_ -= count;
    buffer_[length_] = 0;
    return this;
}

IQMMutableString* MutableString::Trim()
{
    int32_t end = length_;
    while (end > 0 && IsTrimmable(buffer_[end - 1]))
        --end;
    // The tail goes first, which shortens length_ and bounds the scan from the front. For two
    // spaces, an a and one space, end is 3 and begin is 2; an all-blank string is emptied here and
    // begin stays 0.
    Delete(end, length_ - end);
    int32_t begin = 0;
    while (begin < length_ && IsTrimmable(buffer_[begin]))
        ++begin;
    return Delete(0, begin);
}

// Moves the contents into a string the caller owns and leaves this one empty and reusable. Up to
// 127 units are copied, so the buffer can serve again; from 128 on the buffer itself is given up,
// and the wrapper later frees it through the same allocator that MakeRoom used.
IQMString* MutableString::TakeString()
{
    if (length_ < kTakeOverUnits) {
        IQMString* copy = UTF16String::Create(buffer_, length_);
        length_ = 0;
        if (buffer_)
            buffer_[0] = 0;
        return copy;
    }
    IQMString* taken = UTF16Wrapper::Create(buffer_, length_, base::Malloc::Shared());
    // Cleared only once the wrapper exists: a throw in Create leaves the buffer owned here, and
    // without the clearing both objects would free it.
    buffer_ = nullptr;
    length_ = 0;
    capacity_ = 0;
    return taken;
}

// ---- IQMMutableString: operations shared by every mutable string ----

IQMMutableString* IQMMutableString::Make(int32_t capacity)
{
    return QMAutoRelease(MutableString::Create(capacity));
}

IQMMutableString* IQMMutableString::MakeCopy(const IQMString* string)
{
    if (!string)
        QMNullPtr::Throw();
    IQMMutableString* copy = Make(0);
    copy->InsertString(0, string);
    return copy;
}

IQMMutableString* IQMMutableString::AppendString(const IQMString* string)
{
    return InsertString(Length(), string);
}

IQMMutableString* IQMMutableString::AppendSubstring(const IQMString* string, int32_t start, int32_t count)
{
    return InsertString(Length(), string, start, count);
}

IQMMutableString* IQMMutableString::AppendCharacters(const char16_t* units, int32_t count)
{
    return InsertCharacters(Length(), units, count);
}

IQMMutableString* IQMMutableString::AppendCharacter(char16_t unit)
{
    return InsertCharacters(Length(), &unit, 1);
}

IQMMutableString* IQMMutableString::AppendWCString(const char16_t* text)
{
    if (!text)
        QMNullPtr::Throw();
    return InsertWCString(Length(), text);
}

IQMMutableString* IQMMutableString::AppendCString(const char* text, util::IQMEncoding* encoding)
{
    if (!text)
        QMNullPtr::Throw();
    return AppendBytes(text, CheckedLength(std::strlen(text)), encoding);
}

// Replaces matches from left to right and returns how many there were. The search resumes behind
// the inserted text, so replacing a with aa comes to an end: aXa becomes aaXa with from at 2, then
// aaXaa with from at 5, and the empty rest gives no match.
int32_t IQMMutableString::ReplaceAll(const IQMString* target, const IQMString* replacement)
{
    if (!target || !replacement)
        QMNullPtr::Throw();
    if (target->Length() == 0)
        QMIllegalArgument::Throw("target is empty");
    int32_t count = 0;
    int32_t from = 0;
    for (;;) {
        QMRange found = IndexOf(target, from, Length() - from);
        if (found.location < 0)
            return count;
        Delete(found.location, found.length);
        InsertString(found.location, replacement);
        from = found.location + replacement->Length();
        ++count;
    }
}

IQMString* IQMMutableString::ToString()
{
    return QMAutoRelease(TakeString());
}

IQMMutableString* IQMMutableString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    try {
        AppendFormatV(format, args);
    } catch (...) {
        // va_end is required on the throwing path too, which is the reason for the catch.
        va_end(args);
        throw;
    }
    va_end(args);
    return this;
}

IQMMutableString* IQMMutableString::AppendFormatV(const char* format, va_list args)
{
    impl::QMASCIIWrapper view(format);
    base::FormatInto(this, &view, args);
    return this;
}

IQMMutableString* IQMMutableString::AppendFormatString(const IQMString* format, ...)
{
    va_list args;
    va_start(args, format);
    try {
        base::FormatInto(this, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return this;
}

// ---- formatted strings ----

IQMString* IQMString::CreateFormattedWith(const IQMString* format, va_list args)
{
    QMRef<MutableString> builder(MutableString::Create(0));
    base::FormatInto(builder.get(), format, args);
    // The caller owns the result. Text of 128 units or more keeps the builder's buffer, so it is
    // not copied again.
    return builder->TakeString();
}

IQMString* IQMString::CreateFormattedV(const char* format, va_list args)
{
    impl::QMASCIIWrapper view(format);
    return CreateFormattedWith(&view, args);
}

IQMString* IQMString::CreateFormatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    IQMString* result = nullptr;
    try {
        result = CreateFormattedV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return result;
}

IQMString* IQMString::MakeFormatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    IQMString* result = nullptr;
    try {
        result = CreateFormattedV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return QMAutoRelease(result);
}

}  // namespace qmfoundation::data
