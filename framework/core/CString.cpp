/*
 * Implements a shared UTF-8 string: a CString points to a reference-counted record with the bytes,
 * the byte length and the character count, and an empty string holds no record. Copies share a
 * record until one of them is edited. Writing a whole new text goes through PrepareWhole and
 * replacing a part through Splice; both give the string a record of its own but leave the
 * character count to the caller. Code page text passes through UTF-16 in both directions, and the
 * path methods build on iterators and substrings.
 */
#include "framework/core/CString.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "framework/core/CBlock.h"
#include "framework/core/CaseMap.h"
#include "framework/core/CodePage.h"
#include "framework/core/Utf8.h"

namespace Tarvik {

namespace {

// Rounds up to a multiple of 16: 16 stays 16, 17 becomes 32.
uint32_t Round16(uint32_t n)
{
    return (n + 15u) & ~15u;
}

// Sets a record's byte length; storage changes only when the 16-byte capacity does.
void SetBufferLength(CStringBuffer* b, uint32_t length)
{
    if (length == 0) {
        std::free(b->data);
        b->data = nullptr;
    } else if (b->data == nullptr || Round16(length) != Round16(b->byteLength)) {
        // If realloc fails, the old block and byteLength are still in place, so the record stays
        // consistent when the exception leaves.
        void* p = std::realloc(b->data, Round16(length));
        if (p == nullptr)
            throw std::bad_alloc();
        b->data = static_cast<char*>(p);
    }
    b->byteLength = length;
}

// Folds ASCII letters only; the bytes of multi-byte UTF-8 characters are 0x80 or above and pass
// unchanged.
uint8_t Fold(uint8_t b, bool caseSensitive)
{
    return (!caseSensitive && b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 32) : b;
}

// Compares n bytes; a NUL common to both sides ends the comparison as equal.
bool SameBytes(const char* a, const char* b, size_t n, bool caseSensitive)
{
    for (size_t i = 0; i < n; ++i) {
        uint8_t x = Fold(static_cast<uint8_t>(a[i]), caseSensitive);
        uint8_t y = Fold(static_cast<uint8_t>(b[i]), caseSensitive);
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
    return true;
}

// The result holds count characters, a number the callers then add to the string's character
// count.
std::string RepeatChar(uint32_t ch, uint32_t count)
{
    char unit[6];
    uint32_t n = utf8::Encode(ch, unit);
    std::string s;
    s.reserve(static_cast<size_t>(n) * count);
    for (uint32_t i = 0; i < count; ++i)
        s.append(unit, n);
    return s;
}

}  // namespace

// ---- records -------------------------------------------------------------

void CString::Release(CStringBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    // fetch_sub returns the count before the decrement, so a value above 1 means other strings
    // still hold the record. The acquire-release order makes their earlier accesses complete
    // before the last holder frees it.
    if (buffer->refCount.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    std::free(buffer->data);
    delete buffer;
}

// Must run before bytes are changed in place, since other strings may share the record. A sole
// owner keeps its record, and an empty string stays without one.
void CString::MakeUnique()
{
    if (buffer_ == nullptr || buffer_->refCount.load(std::memory_order_acquire) < 2)
        return;
    auto copy = std::make_unique<CStringBuffer>();
    SetBufferLength(copy.get(), buffer_->byteLength);
    std::memcpy(copy->data, buffer_->data, buffer_->byteLength);
    copy->charCount = buffer_->charCount;
    copy->refCount.store(1, std::memory_order_relaxed);
    Release(buffer_);
    buffer_ = copy.release();
}

// Gives room for a completely new text. The old contents need not survive, so a shared record is
// dropped instead of copied. The caller must fill the bytes and set charCount; a null result means
// the string is now empty and there is nothing to fill.
char* CString::PrepareWhole(uint32_t byteLength)
{
    if (byteLength == 0) {
        Clear();
        return nullptr;
    }
    if (buffer_ != nullptr && buffer_->refCount.load(std::memory_order_acquire) >= 2)
        Clear();
    if (buffer_ == nullptr) {
        buffer_ = new CStringBuffer;
        buffer_->refCount.store(1, std::memory_order_relaxed);
    }
    SetBufferLength(buffer_, byteLength);
    return buffer_->data;
}

// Opens or closes a gap at offset so that oldLength bytes become newLength, keeping the bytes on
// both sides. The range must lie within the string. Replacing 1 byte at offset 2 of a 5-byte
// string by 3 gives a total of 7 and moves the 2-byte tail from 3 to 5.
char* CString::Splice(uint32_t offset, uint32_t oldLength, uint32_t newLength)
{
    uint32_t total = GetByteLength() - oldLength + newLength;
    if (total == 0) {
        Clear();
        return nullptr;
    }
    MakeUnique();
    if (buffer_ == nullptr) {
        buffer_ = new CStringBuffer;
        buffer_->refCount.store(1, std::memory_order_relaxed);
    }
    uint32_t tail = buffer_->byteLength - offset - oldLength;
    // Growing needs the larger block before the tail can move up; shrinking must move the tail
    // down first, because the smaller block could cut it off.
    if (newLength > oldLength) {
        SetBufferLength(buffer_, total);
        std::memmove(buffer_->data + offset + newLength, buffer_->data + offset + oldLength, tail);
    } else {
        std::memmove(buffer_->data + offset + newLength, buffer_->data + offset + oldLength, tail);
        SetBufferLength(buffer_, total);
    }
    return buffer_->data;
}

void CString::SetBytes(const char* bytes, uint32_t byteLength, uint32_t charCount)
{
    char* data = PrepareWhole(byteLength);
    if (data == nullptr)
        return;
    std::memmove(data, bytes, byteLength);
    buffer_->charCount = charCount;
}

// The point where partial edits meet: it keeps bytes and character count in step. The source bytes
// must not lie in this string's own record, since Splice may move it; callers pass a separate
// buffer or hold a second reference.
void CString::ReplaceBytes(uint32_t offset, uint32_t oldBytes, uint32_t oldChars, const char* bytes, uint32_t newBytes,
                           uint32_t newChars)
{
    // Taken before Splice, which may replace the record.
    uint32_t chars = GetLength() - oldChars + newChars;
    char* data = Splice(offset, oldBytes, newBytes);
    if (data == nullptr)
        return;
    if (newBytes)
        std::memcpy(data + offset, bytes, newBytes);
    buffer_->charCount = chars;
}

// ---- construction ----------------------------------------------------------

CString::CString(const CString& other) : buffer_(other.buffer_)
{
    if (buffer_)
        buffer_->refCount.fetch_add(1, std::memory_order_relaxed);
}

CString::CString(const char* text)
{
    SetASCII(text, 0, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
}

CString::CString(const char* text, uint32_t length)
{
    SetASCII(text, 0, length);
}

CString::CString(const char16_t* text)
{
    uint32_t n = 0;
    if (text)
        while (text[n])
            ++n;
    SetFromUTF16(text, n);
}

CString::CString(const char16_t* text, uint32_t count)
{
    SetFromUTF16(text, count);
}

// Makes a string of one character from its code point, whatever number of bytes it encodes to.
CString::CString(uint32_t ch)
{
    char unit[6];
    SetBytes(unit, utf8::Encode(ch, unit), 1);
}

// Shares a's record at first; Append makes its own copy before writing, so a is unchanged.
CString::CString(const CString& a, const CString& b) : CString(a)
{
    Append(b);
}

CString::CString(const std::string& bytes, uint32_t codePage)
{
    SetCodePageBytes(bytes.data(), 0, static_cast<uint32_t>(bytes.size()), codePage);
}

CString::~CString()
{
    Release(buffer_);
}

CString& CString::operator=(const CString& other)
{
    if (other.buffer_ == buffer_)
        return *this;
    // The new record is retained before the old one is released, so the count of neither can drop
    // to zero too early.
    if (other.buffer_)
        other.buffer_->refCount.fetch_add(1, std::memory_order_relaxed);
    CStringBuffer* old = buffer_;
    buffer_ = other.buffer_;
    Release(old);
    return *this;
}

CString& CString::operator=(CString&& other) noexcept
{
    if (this != &other) {
        Release(buffer_);
        buffer_ = other.buffer_;
        other.buffer_ = nullptr;
    }
    return *this;
}

CString& CString::operator=(const char* text)
{
    SetASCII(text, 0, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
    return *this;
}

CString& CString::operator=(const char16_t* text)
{
    CString s(text);
    return *this = std::move(s);
}

void CString::SetASCII(const char* text, uint32_t start, uint32_t length)
{
    if (text == nullptr)
        length = 0;
    char* data = PrepareWhole(length);
    if (data == nullptr)
        return;
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t b = static_cast<uint8_t>(text[start + i]);
        data[i] = b >= 0x80 ? '?' : static_cast<char>(b);
    }
    buffer_->charCount = length;
}

void CString::SetUTF8(const char* text)
{
    SetUTF8(text, text ? static_cast<uint32_t>(std::strlen(text)) : 0);
}

// Stray continuation bytes become '?' ('c' for 0xA9, the Latin-1 copyright sign).
// A final character cut short also becomes one '?', so that no later decoding can
// read past the data.
void CString::SetUTF8(const char* text, uint32_t length)
{
    if (text == nullptr)
        length = 0;
    char* data = PrepareWhole(length);
    if (data == nullptr)
        return;
    std::memmove(data, text, length);
    uint32_t chars = 0;
    uint32_t i = 0;
    while (i < length) {
        uint8_t b = static_cast<uint8_t>(data[i]);
        uint32_t n = utf8::LeadLength(b);
        ++chars;
        if (n == 0) {
            data[i++] = b == 0xA9 ? 'c' : '?';
            continue;
        }
        // A three-byte lead with only one byte after it is cut here: 41 E2 82 (hex) becomes "A?",
        // with length 2 and 2 characters.
        if (n > length - i) {
            data[i] = '?';
            length = i + 1;
            break;
        }
        i += n;
    }
    // The length may have shrunk at a cut character, so the record is adjusted again; it is at
    // least 1 here.
    SetBufferLength(buffer_, length);
    buffer_->charCount = chars;
}

void CString::SetFromUTF16(const char16_t* units, uint32_t count)
{
    if (units == nullptr || count == 0) {
        Clear();
        return;
    }
    std::string bytes;
    uint32_t chars = utf8::FromUTF16(units, count, bytes);
    SetBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), chars);
}

void CString::SetUTF16(const char16_t* units, uint32_t start, uint32_t count)
{
    SetFromUTF16(units ? units + start : nullptr, count);
}

// Start and count are in 16-bit units and are limited to the block. An odd last byte is ignored: a
// 7-byte block has 3 units, so start 1 and count 5 read 2.
void CString::SetUTF16Block(const CBlock& block, uint32_t start, uint32_t count)
{
    uint32_t available = block.GetSize() / 2;
    if (start >= available)
        count = 0;
    else if (count > available - start)
        count = available - start;
    if (count == 0) {
        Clear();
        return;
    }
    std::u16string units(count, u'\0');
    // Copied bytewise because the block's data need not be aligned for char16_t.
    std::memcpy(units.data(), block.GetData() + 2 * static_cast<size_t>(start), 2 * static_cast<size_t>(count));
    SetFromUTF16(units.data(), count);
}

void CString::AssignUTF16Block(const CBlock& block, uint32_t start, uint32_t count)
{
    SetUTF16Block(block, start, count);
}

// Start and length are in bytes. Null input, a failed decoding or an empty result all leave the
// string empty, not with its former text.
void CString::SetCodePageBytes(const char* bytes, uint32_t start, uint32_t length, uint32_t codePage)
{
    std::u16string units;
    if (bytes == nullptr || length == 0 || !codepage::Decode(codePage, bytes + start, length, units) || units.empty()) {
        Clear();
        return;
    }
    SetFromUTF16(units.data(), static_cast<uint32_t>(units.size()));
}

void CString::SetCodePage(const CBlock& block, uint32_t start, uint32_t length, uint32_t codePage)
{
    // Start is limited before length, so the subtraction below can't wrap. With a 10-byte block,
    // start 12 and length 5 become 10 and 0, which clears the string.
    if (start > block.GetSize())
        start = block.GetSize();
    if (length > block.GetSize() - start)
        length = block.GetSize() - start;
    SetCodePageBytes(reinterpret_cast<const char*>(block.GetData()), start, length, codePage);
}

void CString::Clear()
{
    Release(buffer_);
    buffer_ = nullptr;
}

CString operator+(const CString& a, const CString& b)
{
    return CString(a, b);
}

// ---- queries -------------------------------------------------------------

bool CString::operator==(const CString& other) const
{
    // Strings sharing a record are equal without a look at the bytes; this also covers two empty
    // strings, both without a record.
    if (buffer_ == other.buffer_)
        return true;
    if (buffer_ == nullptr || other.buffer_ == nullptr)
        return false;
    return buffer_->charCount == other.buffer_->charCount && buffer_->byteLength == other.buffer_->byteLength &&
           std::memcmp(buffer_->data, other.buffer_->data, buffer_->byteLength) == 0;
}

// Compares bytes alone, without the character counts, and treats a string without a record as zero
// bytes.
bool CString::EqualBytes(const CString& other) const
{
    uint32_t n = GetByteLength();
    if (n != other.GetByteLength())
        return false;
    return n == 0 || std::memcmp(buffer_->data, other.buffer_->data, n) == 0;
}

// A string without a record equals a null text but not "", so this is not a test for emptiness
// with an empty literal.
bool CString::operator==(const char* text) const
{
    if (buffer_ == nullptr)
        return text == nullptr;
    if (text == nullptr)
        return false;
    size_t n = std::strlen(text);
    return n == buffer_->byteLength && std::memcmp(text, buffer_->data, n) == 0;
}

// Orders by unsigned byte value, folding ASCII case on request, and returns -1, 0 or 1. A null
// text counts as empty.
int CString::Compare(const char* text, bool caseSensitive) const
{
    uint32_t length = GetByteLength();
    if (text == nullptr || text[0] == '\0')
        return (length == 0 || buffer_->data[0] == '\0') ? 0 : 1;
    if (length == 0)
        return -1;
    // The string's data has no terminator, so its end is read as 0 here. "ab" against "abc"
    // compares 0 with 'c' at index 2 and gives -1; a NUL inside the string ends the comparison in
    // the same way.
    for (uint32_t i = 0;; ++i) {
        uint8_t a = i < length ? Fold(static_cast<uint8_t>(buffer_->data[i]), caseSensitive) : 0;
        uint8_t b = Fold(static_cast<uint8_t>(text[i]), caseSensitive);
        if (a != b)
            return a < b ? -1 : 1;
        if (a == 0)
            return 0;
    }
}

// An empty or null text is not a prefix. The length check also ensures that a record exists before
// its data is read.
bool CString::StartsWith(const char* text, bool caseSensitive) const
{
    size_t n = text ? std::strlen(text) : 0;
    if (n == 0 || n > GetByteLength())
        return false;
    return SameBytes(buffer_->data, text, n, caseSensitive);
}

// Tries each byte offset where the text still fits; an empty or null text is not found.
bool CString::Contains(const char* text, bool caseSensitive) const
{
    size_t n = text ? std::strlen(text) : 0;
    if (n == 0 || n > GetByteLength())
        return false;
    for (size_t i = 0; i + n <= buffer_->byteLength; ++i)
        if (SameBytes(buffer_->data + i, text, n, caseSensitive))
            return true;
    return false;
}

namespace {

std::u32string CodePoints(const CString& s)
{
    std::u32string out;
    for (CString::Iterator it(s); it.NotAtEnd();)
        out += static_cast<char32_t>(it.CurrentThenNext());
    return out;
}

// Compares one collation level. The first differing key decides; if the common part is equal, the
// shorter string comes first.
int CompareKeys(const std::u32string& a, const std::u32string& b, uint32_t (*key)(uint32_t))
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t x = key(a[i]);
        uint32_t y = key(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

uint32_t PrimaryKey(uint32_t ch)
{
    return casemap::ToLower(casemap::BaseLetter(casemap::NarrowWidth(ch)));
}
uint32_t AccentKey(uint32_t ch)
{
    return casemap::ToLower(casemap::NarrowWidth(ch));
}
// Lower case sorts before upper case, as in the system's collation.
uint32_t CaseKey(uint32_t ch)
{
    uint32_t n = casemap::NarrowWidth(ch);
    return casemap::ToLower(n) == n ? 0 : 1;
}

}  // namespace

// Collation by levels: letters without accent and case first, then accents, then
// case (lower before upper); width is always ignored. Unlike the system's word sort,
// punctuation and hyphens are not skipped and non-Latin scripts order by code point.
int CString::CompareLocale(const CString& other, bool caseSensitive, bool diacriticSensitive,
                           bool /*systemLocale*/) const
{
    if (IsEmpty())
        return other.IsEmpty() ? 0 : -1;
    if (other.IsEmpty())
        return 1;
    std::u32string a = CodePoints(*this);
    std::u32string b = CodePoints(other);
    // A difference in base letters anywhere outranks an earlier one in accents or case. Once this
    // level is equal, both strings have the same number of characters, so the later levels are
    // decided by their keys alone.
    if (int r = CompareKeys(a, b, PrimaryKey))
        return r;
    if (diacriticSensitive)
        if (int r = CompareKeys(a, b, AccentKey))
            return r;
    if (caseSensitive)
        if (int r = CompareKeys(a, b, CaseKey))
            return r;
    return 0;
}

// Returns the character after the first single '&', or 0 if there is none. In "A && &B" the pair
// is skipped as a literal ampersand and 'B' is returned; an '&' at the very end is ignored.
uint32_t CString::GetMnemonic() const
{
    for (Iterator it(*this); it.NotAtEnd(); it.Next()) {
        if (it.Current() != '&' || !it.IsNotLast())
            continue;
        it.Next();
        if (it.Current() != '&')
            return it.Current();
    }
    return 0;
}

// Only the space character counts as blank, not tabs or line breaks; an empty string is blank.
bool CString::IsBlank() const
{
    for (uint32_t i = 0; i < GetByteLength(); ++i)
        if (buffer_->data[i] != ' ')
            return false;
    return true;
}

// ---- conversions out -------------------------------------------------------

uint32_t CString::GetUTF16(CBlock& block) const
{
    std::u16string units;
    GetWString(units);
    // The block's size is in bytes, two for each unit, while the return value counts units. No
    // terminator is added.
    block.SetData(units.data(), 0, static_cast<uint32_t>(units.size() * 2));
    return static_cast<uint32_t>(units.size());
}

uint32_t CString::GetUTF8(CBlock& block) const
{
    block.SetData(GetBytes(), 0, GetByteLength());
    return GetByteLength();
}

// The result points into block, so it lasts only as long as the block keeps its data. The extra
// byte holds the terminator the record lacks.
const char* CString::GetCString(CBlock& block) const
{
    uint32_t n = GetByteLength();
    block.SetSize(n + 1, false);
    if (n)
        std::memcpy(block.GetData(), buffer_->data, n);
    block.GetData()[n] = 0;
    return reinterpret_cast<const char*>(block.GetData());
}

// Returns the byte count. An empty string and a failed conversion both give 0 and clear the block.
uint32_t CString::GetCodePage(CBlock& block, uint32_t codePage) const
{
    std::string bytes;
    if (!GetStdString(bytes, codePage)) {
        block.Clear();
        return 0;
    }
    block.SetData(bytes.data(), 0, static_cast<uint32_t>(bytes.size()));
    return block.GetSize();
}

uint32_t CString::GetWString(std::u16string& out) const
{
    if (IsEmpty()) {
        out.clear();
        return 0;
    }
    utf8::ToUTF16(buffer_->data, buffer_->byteLength, out);
    return static_cast<uint32_t>(out.size());
}

uint32_t CString::GetStdString(std::string& out, uint32_t codePage) const
{
    out.clear();
    std::u16string units;
    // Output left by a failed encoding is discarded, so callers don't see a partial text.
    if (GetWString(units) == 0 || !codepage::Encode(codePage, units, out))
        out.clear();
    return static_cast<uint32_t>(out.size());
}

std::string CString::ToStdString(uint32_t codePage) const
{
    std::string s;
    GetStdString(s, codePage);
    return s;
}

// ---- mutators --------------------------------------------------------------

void CString::Append(const CString& other)
{
    CString keep(other);  // other may be this very string
    // When both are the same string, keep's reference makes the count at least 2, so Splice copies
    // the record and the source bytes stay in place.
    ReplaceBytes(GetByteLength(), 0, 0, keep.GetBytes(), keep.GetByteLength(), keep.GetLength());
}

// Only the iterator's byte offset is used, so it must be a position in this string. The string's
// bytes change, and positions taken earlier may no longer fit.
void CString::Insert(const Iterator& at, const CString& other)
{
    CString keep(other);
    ReplaceBytes(at.GetByteOffset(), 0, 0, keep.GetBytes(), keep.GetByteLength(), keep.GetLength());
}

void CString::AppendCharRepeated(uint32_t ch, uint32_t count)
{
    if (count == 0)
        return;
    std::string s = RepeatChar(ch, count);
    ReplaceBytes(GetByteLength(), 0, 0, s.data(), static_cast<uint32_t>(s.size()), count);
}

void CString::PrependCharRepeated(uint32_t ch, uint32_t count)
{
    if (count == 0)
        return;
    std::string s = RepeatChar(ch, count);
    ReplaceBytes(0, 0, 0, s.data(), static_cast<uint32_t>(s.size()), count);
}

void CString::InsertChar(const Iterator& at, uint32_t ch, uint32_t count)
{
    if (count == 0)
        return;
    std::string s = RepeatChar(ch, count);
    ReplaceBytes(at.GetByteOffset(), 0, 0, s.data(), static_cast<uint32_t>(s.size()), count);
}

void CString::Delete(const Iterator& at, uint32_t count)
{
    Replace(at, count, CString());
}

// A repeat of 0 makes this a plain deletion.
void CString::ReplaceChars(const Iterator& at, uint32_t count, uint32_t ch, uint32_t repeat)
{
    // The bytes and characters to remove are both measured between the two iterators, so they
    // describe the same range even when characters differ in width.
    Iterator end(at, static_cast<int32_t>(count));
    std::string s = RepeatChar(ch, repeat);
    ReplaceBytes(at.GetByteOffset(), end.GetByteOffset() - at.GetByteOffset(), end.GetIndex() - at.GetIndex(), s.data(),
                 static_cast<uint32_t>(s.size()), repeat);
}

void CString::Replace(const Iterator& at, uint32_t count, const CString& with)
{
    CString keep(with);
    Iterator end(at, static_cast<int32_t>(count));
    ReplaceBytes(at.GetByteOffset(), end.GetByteOffset() - at.GetByteOffset(), end.GetIndex() - at.GetIndex(),
                 keep.GetBytes(), keep.GetByteLength(), keep.GetLength());
}

// The part is copied before the deletion, while the iterator still matches the text.
CString CString::Cut(const Iterator& at, uint32_t count)
{
    CString part;
    part.SetSubstring(*this, at, count);
    Delete(at, count);
    return part;
}

// Both iterators must refer to source. An end at or before the beginning gives an empty string.
void CString::SetSubstring(const CString& source, const Iterator& begin, const Iterator& end)
{
    if (end.GetByteOffset() <= begin.GetByteOffset() || end.GetIndex() <= begin.GetIndex()) {
        Clear();
        return;
    }
    CString keep(source);
    uint32_t bytes = end.GetByteOffset() - begin.GetByteOffset();
    // Copied out first because source may be this very string, whose record SetBytes can
    // reallocate.
    std::string copy(keep.GetBytes() + begin.GetByteOffset(), bytes);
    SetBytes(copy.data(), bytes, end.GetIndex() - begin.GetIndex());
}

void CString::SetSubstring(const CString& source, const Iterator& at, uint32_t count)
{
    SetSubstring(source, at, Iterator(at, static_cast<int32_t>(count)));
}

CString CString::Left(const Iterator& end) const
{
    CString s;
    s.SetSubstring(*this, Begin(), end);
    return s;
}

CString CString::Right(const Iterator& begin) const
{
    CString s;
    s.SetSubstring(*this, begin, End());
    return s;
}

// Works on single bytes, which can't damage other characters: every byte of a multi-byte UTF-8
// character lies outside 'A' to 'Z'.
void CString::MakeLowerASCII()
{
    if (IsEmpty())
        return;
    MakeUnique();
    for (uint32_t i = 0; i < buffer_->byteLength; ++i) {
        char& c = buffer_->data[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
}

// The system's upper-casing is replaced by the simple case table of the scripts
// the framework shows.
void CString::MakeUpper()
{
    if (IsEmpty())
        return;
    std::string out;
    char unit[6];
    for (Iterator it(*this); it.NotAtEnd();)
        out.append(unit, utf8::Encode(casemap::ToUpper(it.CurrentThenNext()), unit));
    // Each character maps to exactly one, so the character count is kept, but the byte length may
    // change; hence the text is rebuilt and not edited in place.
    SetBytes(out.data(), static_cast<uint32_t>(out.size()), GetLength());
}

void CString::TrimSpaces()
{
    uint32_t n = GetByteLength();
    uint32_t first = 0;
    while (first < n && buffer_->data[first] == ' ')
        ++first;
    uint32_t last = n;
    while (last > first && buffer_->data[last - 1] == ' ')
        --last;
    if (first == 0 && last == n)
        return;
    // A space is one byte and one character, so the byte counts trimmed can be taken from the
    // character count. Two spaces, a two-byte letter and a space are 5 bytes and 4 characters; 4 -
    // 2 - 1 leaves 1.
    uint32_t chars = GetLength() - first - (n - last);
    // SetBytes may reallocate the record, so the kept part is copied out first. A string of spaces
    // alone ends up empty.
    std::string copy(buffer_->data + first, last - first);
    SetBytes(copy.data(), last - first, chars);
}

// Removes one ellipsis, either the single character U+2026 or three dots: "Open..." has 7
// characters, so 3 are deleted from index 4.
void CString::RemoveTrailingEllipsis()
{
    uint32_t length = GetLength();
    if (length == 0)
        return;
    if (Last().Current() == 0x2026) {
        Delete(Last(), 1);
        return;
    }
    if (length >= 3 && GetByteLength() >= 3 && std::memcmp(buffer_->data + buffer_->byteLength - 3, "...", 3) == 0)
        Delete(Iterator(*this, length - 3), 3);
}

void CString::TrimTrailingNuls()
{
    uint32_t n = GetByteLength();
    uint32_t last = n;
    while (last > 0 && buffer_->data[last - 1] == '\0')
        --last;
    if (last == n)
        return;
    // Each NUL is one byte and one character, so the byte difference serves as a character count:
    // "ab" with two NULs is cut from character 2 on.
    Delete(Iterator(*this, GetLength() - (n - last)), n - last);
}

// The NUL becomes part of the text and counts in its length; a second call adds nothing.
void CString::EnsureTrailingNul()
{
    if (GetByteLength() > 0 && buffer_->data[buffer_->byteLength - 1] == '\0')
        return;
    AppendChar(0);
}

// Removes the first mnemonic mark and turns each "&&" before it into "&". "Save && &Exit" becomes
// "Save & Exit". A lone '&' at the end stays.
void CString::StripMnemonic()
{
    Iterator it(*this);
    while (it.FindForward('&')) {
        if (!it.IsNotLast())
            return;
        Delete(it, 1);
        // The text has changed, so a fresh iterator is made from the index, which now names the
        // character after the deleted '&'.
        Iterator at(*this, it.GetIndex());
        if (at.Current() == '&') {
            // This '&' is the literal half of a pair; the search goes on behind it so that it
            // isn't taken for a mark.
            it = Iterator(*this, at.GetIndex() + 1);
            continue;
        }
        uint32_t index = at.GetIndex();
        // A mnemonic in brackets of its own goes with them: "Open (&O)" is now "Open (O)", and the
        // three characters from '(' are deleted. The space before them stays.
        if (index >= 1 && index + 1 < GetLength() && Iterator(*this, index - 1).Current() == '(' &&
            Iterator(*this, index + 1).Current() == ')')
            Delete(Iterator(*this, index - 1), 3);
        return;
    }
}

// ---- paths -----------------------------------------------------------------

uint32_t CString::GetPathSeparator() const
{
    // Without any '/' the backslash is used, also for an empty string; one '/' anywhere decides
    // for '/'.
    if (IsEmpty())
        return '\\';
    return (buffer_->data[0] == '/' || Contains("/")) ? '/' : '\\';
}

// True for anything shorter than two characters, for two separators, and for three characters with
// ':' in the middle, such as "C:\". Callers use it to leave such paths unshortened.
bool CString::IsPathRoot() const
{
    uint32_t length = GetLength();
    if (length < 2)
        return true;
    auto isSep = [](uint32_t c) { return c == '/' || c == '\\'; };
    if (length == 2)
        return isSep(Iterator(*this, 0).Current()) && isSep(Iterator(*this, 1).Current());
    return length == 3 && Iterator(*this, 1).Current() == ':';
}

// An empty path stays empty, so it doesn't turn into a root.
void CString::AppendPathSeparator()
{
    if (IsEmpty())
        return;
    char last = buffer_->data[buffer_->byteLength - 1];
    if (last == '\\' || last == '/')
        return;
    AppendChar(Contains("/") ? '/' : '\\');
}

void CString::RemoveTrailingSeparator()
{
    if (IsPathRoot())
        return;
    // A path that is not a root has at least two characters, so the record exists here.
    char last = buffer_->data[buffer_->byteLength - 1];
    if (last == '\\' || last == '/')
        Delete(Last(), 1);
}

// Gives the part after the last separator, ignoring one trailing separator: "C:\Temp\a.txt" gives
// "a.txt" and "C:\Temp\" gives "Temp".
void CString::GetPathLeaf(CString& out) const
{
    CString copy(*this);
    copy.RemoveTrailingSeparator();
    Iterator it = copy.End();
    if (!it.FindBackward(GetPathSeparator())) {
        out = copy;
        return;
    }
    CString leaf = copy.Right(Iterator(it, 1));
    // A root such as "C:\" has nothing behind its separator, so it is returned whole.
    out = leaf.IsEmpty() ? copy : leaf;
}

void CString::GetPathExtension(CString& out) const
{
    CString base;
    SplitLeafExtension(base, out);
}

// Splits the leaf at its last dot, which belongs to neither part: "archive.tar.gz" gives
// "archive.tar" and "gz". Without a dot the whole leaf is the base. Directories are dropped.
void CString::SplitLeafExtension(CString& base, CString& extension) const
{
    CString leaf;
    GetPathLeaf(leaf);
    Iterator it = leaf.End();
    if (!it.FindBackward('.')) {
        base = leaf;
        extension.Clear();
        return;
    }
    CString ext = leaf.Right(Iterator(it, 1));
    base = leaf.Left(it);
    extension = ext;
}

// Shortens the path to its parent, which keeps a trailing separator: "C:\a\b" becomes "C:\a\", and
// "C:\a" becomes "C:\". A root is unchanged, and a path without an inner separator loses only a
// trailing one.
void CString::RemoveLastPathComponent()
{
    if (IsPathRoot())
        return;
    RemoveTrailingSeparator();
    Iterator it = End();
    if (!it.FindBackward(GetPathSeparator()))
        return;
    CString parent = Left(it);
    parent.AppendPathSeparator();
    bool unc = GetLength() >= 2 && (buffer_->data[0] == '\\' || buffer_->data[0] == '/') &&
               (buffer_->data[1] == '\\' || buffer_->data[1] == '/');
    // In "\\server" the last separator is part of the prefix, and the parent would be a single
    // "\"; the server name is kept instead.
    if (parent.GetLength() < 3 && unc)
        return;
    *this = parent;
}

CString::Iterator CString::Begin() const
{
    return Iterator(*this, 0);
}
CString::Iterator CString::End() const
{
    Iterator it(*this, 0);
    it.MoveToEnd();
    return it;
}
// Gives the position of the last character, or the end position when the string is empty.
CString::Iterator CString::Last() const
{
    Iterator it = End();
    if (it.HasPrevious())
        it.Previous();
    return it;
}

}  // namespace Tarvik
