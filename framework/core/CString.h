// The framework's string value: a handle to a shared, reference-counted record of
// UTF-8 bytes that keeps its byte length and character count. Copies share the
// record; every change first makes it private. Positions and counts are characters.
//
// Threads: the reference count is atomic, so handles sharing a record may live on
// different threads; one handle must not be changed while another thread uses it.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace Tarvik {

// A declaration is enough here, since CBlock appears in this header only as a reference parameter.
class CBlock;

// Byte and character counts agree only for ASCII text: "a©b" has byteLength 4 and charCount 3.
// Whatever changes the bytes must set both, because iterators use byteLength for offsets and
// charCount for the end test.
struct CStringBuffer {
    char* data = nullptr;  // not NUL-terminated
    uint32_t byteLength = 0;
    uint32_t charCount = 0;
    // Starts at zero, so a new record counts no handle until its first owner adds itself.
    std::atomic<uint32_t> refCount{0};
};

// Code pages: 0 is the system code page, which is UTF-8 on this platform.
constexpr uint32_t kCodePageSystem = 0;
constexpr uint32_t kCodePageUTF8 = 65001;

// A null buffer_ is a regular state and reads as the empty string: both lengths are 0 and GetBytes
// answers null. Code that hands GetBytes to memcmp or similar must therefore test the length
// first, as Localize does.
class CString {
public:
    // Declared ahead because the editing methods take positions by reference; the definition
    // follows the class, whose inline members need the complete CString.
    class Iterator;

    CString() = default;
    CString(const CString& other);
    // Takes over the record without touching its reference count, since the number of handles
    // stays the same. The source must be nulled, or both destructors would give up the same
    // reference; it stays usable as an empty string.
    CString(CString&& other) noexcept : buffer_(other.buffer_) { other.buffer_ = nullptr; }
    CString(const char* text);
    CString(const char* text, uint32_t length);
    CString(const char16_t* text);
    CString(const char16_t* text, uint32_t count);
    // Explicit, so that a number passed where a string is expected does not silently become a
    // one-character text.
    explicit CString(uint32_t ch);
    CString(const CString& a, const CString& b);
    CString(const std::string& bytes, uint32_t codePage);
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* text);
    CString& operator=(const char16_t* text);

    void SetUTF8(const char* text);
    // The length is in bytes, not characters: Localize passes a distance between two byte
    // pointers, DecodeEscapes the size of a std::string.
    void SetUTF8(const char* text, uint32_t length);
    void SetUTF16(const char16_t* units, uint32_t start, uint32_t count);
    void SetUTF16Block(const CBlock& block, uint32_t start, uint32_t count);
    void AssignUTF16Block(const CBlock& block, uint32_t start, uint32_t count);
    void SetASCII(const char* text, uint32_t start, uint32_t length);
    void SetCodePageBytes(const char* bytes, uint32_t start, uint32_t length, uint32_t codePage);
    void SetCodePage(const CBlock& block, uint32_t start, uint32_t length, uint32_t codePage);
    void Clear();

    // Queries.
    bool IsEmpty() const { return GetLength() == 0; }
    bool HasText() const { return !IsEmpty(); }
    // Constant time, as the count is kept in the record. Use it for iterator positions only;
    // arithmetic on GetBytes needs GetByteLength, which for "©" is 2 where this is 1.
    uint32_t GetLength() const { return buffer_ ? buffer_->charCount : 0; }
    uint32_t GetByteLength() const { return buffer_ ? buffer_->byteLength : 0; }
    // The UTF-8 bytes (not terminated); null for the empty string.
    const char* GetBytes() const { return buffer_ ? buffer_->data : nullptr; }
    bool operator==(const CString& other) const;
    bool operator!=(const CString& other) const { return !(*this == other); }
    bool EqualBytes(const CString& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    int Compare(const char* text, bool caseSensitive = true) const;
    bool StartsWith(const char* text, bool caseSensitive = true) const;
    bool Contains(const char* text, bool caseSensitive = true) const;
    int CompareLocale(const CString& other, bool caseSensitive, bool diacriticSensitive,
                      bool systemLocale = false) const;
    uint32_t GetMnemonic() const;
    bool HasParam(uint32_t n) const;
    bool IsBlank() const;

    // Conversions out; each replaces the block's whole content.
    uint32_t GetUTF16(CBlock& block) const;
    uint32_t GetUTF8(CBlock& block) const;
    const char* GetCString(CBlock& block) const;
    uint32_t GetCodePage(CBlock& block, uint32_t codePage) const;
    uint32_t GetWString(std::u16string& out) const;
    uint32_t GetStdString(std::string& out, uint32_t codePage = kCodePageSystem) const;
    std::string ToStdString(uint32_t codePage = kCodePageSystem) const;
    // The UTF-8 bytes as a standard string (paths handed to the platform layer).
    std::string ToUTF8() const { return buffer_ ? std::string(buffer_->data, buffer_->byteLength) : std::string(); }

    // Mutators.
    void Append(const CString& other);
    CString& operator+=(const CString& other)
    {
        Append(other);
        return *this;
    }
    void Insert(const Iterator& at, const CString& other);
    void AppendChar(uint32_t ch) { AppendCharRepeated(ch, 1); }
    void AppendCharRepeated(uint32_t ch, uint32_t count);
    void PrependCharRepeated(uint32_t ch, uint32_t count);
    void InsertChar(const Iterator& at, uint32_t ch, uint32_t count);
    void Delete(const Iterator& at, uint32_t count);
    // Removed and inserted counts are separate. The decimal point helpers pass 1 and 1, which
    // keeps the character count even when the two separators differ in byte length.
    void ReplaceChars(const Iterator& at, uint32_t count, uint32_t ch, uint32_t repeat);
    void Replace(const Iterator& at, uint32_t count, const CString& with);
    CString Cut(const Iterator& at, uint32_t count);
    void SetSubstring(const CString& source, const Iterator& begin, const Iterator& end);
    void SetSubstring(const CString& source, const Iterator& at, uint32_t count);
    CString Left(const Iterator& end) const;
    CString Right(const Iterator& begin) const;
    void MakeLowerASCII();
    void MakeUpper();
    void TrimSpaces();
    void RemoveTrailingEllipsis();
    void TrimTrailingNuls();
    void EnsureTrailingNul();
    void StripMnemonic();

    // Paths; separators are '\' and '/'.
    uint32_t GetPathSeparator() const;
    bool IsPathRoot() const;
    void AppendPathSeparator();
    void RemoveTrailingSeparator();
    void GetPathLeaf(CString& out) const;
    CString GetPathLeaf() const
    {
        CString s;
        GetPathLeaf(s);
        return s;
    }
    void GetPathExtension(CString& out) const;
    void SplitLeafExtension(CString& base, CString& extension) const;
    void RemoveLastPathComponent();

    Iterator Begin() const;
    Iterator End() const;
    Iterator Last() const;

    // Number and text conversion.
    static CString FromLong(int32_t value);
    static CString FromULong(uint32_t value);
    static CString FromDouble(double value);
    static CString FromNumber(double value, int32_t decimals, bool fixed);
    // Without a number of decimals nothing is rounded to places; the text has up to 13 significant
    // digits, as FromDouble gives.
    static CString FromNumber(double value) { return FromDouble(value); }
    static CString FromLocalizedDouble(double value);
    static CString FromLocalizedNumber(double value, int32_t decimals, bool fixed);
    // Both decimal point helpers edit the given string in place, so callers that must keep the
    // original work on a copy, as ParseLocalizedDouble does.
    static void LocalizeDecimalPoint(CString& text);
    static void DelocalizeDecimalPoint(CString& text);
    static int32_t ToLong(const CString& text);
    static double ToDouble(const CString& text);
    static double ParseLocalizedDouble(const CString& text);
    static double ParseLocalizedNumber(const CString& text) { return ParseLocalizedDouble(text); }

    // Localisation of "$$$/<key>=<default>" texts.
    void Localize();
    void DecodeEscapes();
    void ReplaceParam(uint32_t n, const CString& value);

private:
    friend class Iterator;

    static void Release(CStringBuffer* buffer);
    void MakeUnique();
    char* PrepareWhole(uint32_t byteLength);
    char* Splice(uint32_t offset, uint32_t oldLength, uint32_t newLength);
    void SetBytes(const char* bytes, uint32_t byteLength, uint32_t charCount);
    void SetFromUTF16(const char16_t* units, uint32_t count);
    // Each length comes in bytes and in characters because the record stores both counts, and
    // neither can be derived from the other without decoding the text.
    void ReplaceBytes(uint32_t offset, uint32_t oldBytes, uint32_t oldChars, const char* bytes, uint32_t newBytes,
                      uint32_t newChars);

    // Null after default construction and after being moved from; otherwise the shared record in
    // which this handle holds one reference.
    CStringBuffer* buffer_ = nullptr;
};

CString operator+(const CString& a, const CString& b);

// A character position in a string; sees the string's current record.
class CString::Iterator {
public:
    // Keeps the address of the string, not a reference to its record, so the CString must outlive
    // the iterator. A temporary also binds here and would leave the iterator dangling after the
    // full expression.
    explicit Iterator(const CString& string, uint32_t index = 0);
    // A copy of the other position moved by delta characters and held within the string: from
    // index 2, a delta of -5 lands on 0.
    Iterator(const Iterator& other, int32_t delta);

    uint32_t GetIndex() const { return index_; }
    uint32_t GetByteOffset() const { return offset_; }
    const CString& GetString() const { return *string_; }

    void MoveTo(uint32_t index);
    void Next();
    void Previous();
    uint32_t Current() const;
    uint32_t NextThenCurrent();
    uint32_t CurrentThenNext();
    bool HasPrevious() const { return index_ != 0; }
    // Compares with the string's present length, so appending text turns an end position into an
    // ordinary one. The test is for equality, so after the string has been shortened call MoveTo
    // first, which restarts a position that lies beyond the new end.
    bool IsAtEnd() const { return index_ == string_->GetLength(); }
    bool NotAtEnd() const { return !IsAtEnd(); }
    bool IsNotLast() const;
    void MoveToEnd();
    bool FindForward(uint32_t ch);
    bool FindBackward(uint32_t ch);
    bool FindString(const CString& other);
    bool Find(const CString& other) { return FindString(other); }

private:
    // Not owned. Edits to the string are seen through this pointer, while the two position fields
    // below stay as they were.
    const CString* string_;
    // The byte offset and the character index describe the same place and must move together: in
    // "a©b" the 'b' is at index 2 and offset 3.
    uint32_t offset_ = 0;
    uint32_t index_ = 0;
};

// Whether the text equals one of the names, case included (std::string or CString).
template <class Text>
bool IsOneOf(const Text& text, std::initializer_list<const char*> names)
{
    // Relies on the text type's own comparison with a C string, hence exact and case-sensitive. An
    // empty list answers false.
    for (const char* name : names)
        if (text == name)
            return true;
    return false;
}

}  // namespace Tarvik
