#pragma once

// Immutable UTF-16 strings, interned literals, the stack-only view of 8-bit text and
// the mutable string. Every string class compares and hashes by its code units alone,
// so strings of any class find each other as map keys.

#include <cstdarg>
#include <cstdint>

#include "foundation/base/IQMType.h"
#include "foundation/util/Encoding.h"

namespace qmfoundation::base {
class IQMAllocator;
}

namespace qmfoundation::data {

// A match of IQMString::IndexOf: location -1 and length 0 when nothing matched.
struct QMRange {
    int32_t location;
    int32_t length;
};

class IQMString : public util::IQMCloning {
public:
    // A new reference to an immutable string with the same units.
    IQMString* Copy() override = 0;
    // Zero-terminated UTF-8, owned elsewhere (autoreleased, or a literal's own text).
    virtual const char* UTF8String();
    virtual int32_t Length() const = 0;
    virtual void GetCharacters(char16_t* buffer, int32_t start, int32_t count) const;
    virtual char16_t CharAt(int32_t index) const = 0;
    // The string's own zero-terminated UTF-16 storage, or null when it has none.
    virtual const char16_t* Characters() const = 0;
    // Converts [start, start + count) into at most maxLength bytes; answers the
    // units converted. Never throws for text the encoding cannot represent.
    virtual int32_t GetBytes(int32_t start, int32_t count, util::IQMEncoding* encoding, uint8_t lossByte, void* buffer,
                             int32_t maxLength, int32_t* bytesWritten) const;
    // True when every unit was converted; the buffer is zero-terminated either way.
    virtual bool GetCString(char* buffer, int32_t size, util::IQMEncoding* encoding) const;
    // Autoreleased zero-terminated text; throws QMException "IQMString::CString
    // failed" when a unit cannot be converted.
    virtual const char* CString(util::IQMEncoding* encoding);

    bool Equals(const IQMType* other) const override;
    uint32_t Hash() const override;
    // Immutable strings answer themselves; the others an autoreleased copy.
    IQMString* Description() const override;

    // Factories.
    static IQMString* Create(const char16_t* units, int32_t length);
    static IQMString* Make(const char16_t* units, int32_t length);
    static IQMString* MakeFromWCString(const char16_t* text);
    static IQMString* CreateWrapping(char16_t* buffer, base::IQMAllocator* allocator);
    static IQMString* MakeWrapping(char16_t* buffer, base::IQMAllocator* allocator);
    // Decodes; throws QMIllegalArgument "Unable to decode characters" unless every
    // byte was consumed.
    static IQMString* Create(const void* bytes, int32_t byteCount, util::IQMEncoding* encoding);
    static IQMString* Make(const void* bytes, int32_t byteCount, util::IQMEncoding* encoding);
    static IQMString* MakeFromCString(const char* text, util::IQMEncoding* encoding);
    static IQMString* MakeFromUTF8(const char* text);
    static IQMString* Empty();

    // Formatting through the foundation formatter.
    static IQMString* CreateFormattedWith(const IQMString* format, va_list args);
    static IQMString* CreateFormatted(const char* format, ...);
    static IQMString* CreateFormattedV(const char* format, va_list args);
    static IQMString* MakeFormatted(const char* format, ...);

    // Further operations.
    bool IsEmpty() const { return Length() == 0; }
    // strtol-style base-10 value of the ASCII text, saturated to 32 bits.
    int32_t IntValue() const;
    // Zero-terminated UTF-16: own storage or an autoreleased copy.
    const char16_t* WCString() const;
    IQMString* WithDirectStorage();
    IQMString* Concat(const IQMString* other) const;
    IQMString* CreateConcat(const IQMString* other) const;
    QMRange IndexOf(const IQMString* target, int32_t start, int32_t count) const;
    bool HasPrefix(const IQMString* prefix) const;
    bool HasSuffix(const IQMString* suffix) const;
    IQMString* LowerCase() const;
    // Strings that begin or end with "/" get every "/" turned into "\".
    IQMString* ToBackslashes();

    // Range checks shared by every operation over [start, start + count).
    void CheckRange(int32_t start, int32_t count) const;

protected:
    // Reads a window of units through the fastest path the class has.
    void ReadUnits(char16_t* buffer, int32_t start, int32_t count) const;
};

// Immutable string with its units inline.
class UTF16String final : public util::QMRefCountT<IQMString>, public impl::QMDirectStorage<UTF16String, char16_t, 2> {
public:
    static UTF16String* Create(const char16_t* units, int32_t length);

    IQMString* Copy() override;
    int32_t Length() const override { return length_; }
    char16_t CharAt(int32_t index) const override;
    const char16_t* Characters() const override { return DirectElements(); }
    IQMString* Description() const override { return const_cast<UTF16String*>(this); }

    using impl::QMDirectStorage<UTF16String, char16_t, 2>::operator new;
    using impl::QMDirectStorage<UTF16String, char16_t, 2>::operator delete;

private:
    UTF16String(const char16_t* units, int32_t length);
    int32_t length_;
};

// Immutable string over a buffer it owns (one zero unit behind the last unit).
class UTF16Wrapper final : public util::QMRefCountT<IQMString> {
public:
    static UTF16Wrapper* Create(char16_t* units, int32_t length, base::IQMAllocator* allocator);

    IQMString* Copy() override;
    int32_t Length() const override { return length_; }
    char16_t CharAt(int32_t index) const override;
    const char16_t* Characters() const override { return buffer_; }
    IQMString* Description() const override { return const_cast<UTF16Wrapper*>(this); }

private:
    UTF16Wrapper(char16_t* units, int32_t length, base::IQMAllocator* allocator);
    ~UTF16Wrapper() override;
    base::IQMAllocator* allocator_;
    int32_t length_;
    char16_t* buffer_;
};

}  // namespace qmfoundation::data

namespace qmfoundation::impl {

// A view of 8-bit text (each byte one unit) that lives in a local variable for one
// call. It refuses to be counted: callers keep its Copy.
class QMASCIIWrapper : public data::IQMString {
public:
    explicit QMASCIIWrapper(const char* text);
    QMASCIIWrapper(const char* text, int32_t length);
    ~QMASCIIWrapper() override = default;

    uint32_t RetainCount() const override { return 1; }
    IQMType* Retain() override;
    void Release() override;
    IQMType* AutoRelease() override;

    data::IQMString* Copy() override;
    const char* UTF8String() override;
    int32_t Length() const override { return length_; }
    void GetCharacters(char16_t* buffer, int32_t start, int32_t count) const override;
    char16_t CharAt(int32_t index) const override;
    const char16_t* Characters() const override { return nullptr; }
    const char* CString(util::IQMEncoding* encoding) override;
    bool Equals(const IQMType* other) const override;

    const char* Text() const { return text_; }

protected:
    // The own text serves as an ASCII-compatible C string only when it is
    // zero-terminated and pure ASCII (bytes above 127 are not UTF-8).
    bool OwnTextServes(util::IQMEncoding* encoding) const;

    const char* text_;
    int32_t length_;
    bool terminated_;
    bool ascii_;
};

// Interned, immortal literal. Intern keeps one literal per content for the process.
class QMLiteral final : public QMASCIIWrapper {
public:
    static data::IQMString* Intern(const char* text, int32_t length);
    static data::IQMString* Intern(const char* text);

    uint32_t RetainCount() const override { return kImmortalRetainCount; }
    IQMType* Retain() override { return this; }
    void Release() override {}
    IQMType* AutoRelease() override { return this; }
    data::IQMString* Copy() override { return this; }
    IQMString* Description() const override { return const_cast<QMLiteral*>(this); }

private:
    friend struct LiteralTable;
    QMLiteral(const char* text, int32_t length);
};

}  // namespace qmfoundation::impl

namespace qmfoundation::data {

class IQMMutableString : public IQMString {
public:
    virtual IQMMutableString* AppendBytes(const void* bytes, int32_t byteCount, util::IQMEncoding* encoding) = 0;
    virtual IQMMutableString* InsertCharacters(int32_t index, const char16_t* units, int32_t count) = 0;
    virtual IQMMutableString* InsertWCString(int32_t index, const char16_t* text) = 0;
    virtual IQMMutableString* InsertString(int32_t index, const IQMString* string, int32_t start, int32_t count) = 0;
    virtual IQMMutableString* InsertString(int32_t index, const IQMString* string) = 0;
    virtual IQMMutableString* Delete(int32_t start, int32_t count) = 0;
    virtual IQMMutableString* Trim() = 0;
    // A new immutable string with the contents; this string is empty afterwards.
    virtual IQMString* TakeString() = 0;

    static IQMMutableString* Make(int32_t capacity);
    static IQMMutableString* MakeCopy(const IQMString* string);

    IQMMutableString* AppendString(const IQMString* string);
    IQMMutableString* AppendSubstring(const IQMString* string, int32_t start, int32_t count);
    IQMMutableString* AppendCharacters(const char16_t* units, int32_t count);
    IQMMutableString* AppendCharacter(char16_t unit);
    IQMMutableString* AppendWCString(const char16_t* text);
    IQMMutableString* AppendCString(const char* text, util::IQMEncoding* encoding);
    // Replaces every occurrence of a non-empty target; answers the count.
    int32_t ReplaceAll(const IQMString* target, const IQMString* replacement);
    // TakeString, autoreleased.
    IQMString* ToString();

    IQMMutableString* AppendFormat(const char* format, ...);
    IQMMutableString* AppendFormatV(const char* format, va_list args);
    IQMMutableString* AppendFormatString(const IQMString* format, ...);
};

class MutableString final : public util::QMRefCountT<IQMMutableString> {
public:
    static MutableString* Create(int32_t capacity);

    IQMString* Copy() override;
    int32_t Length() const override { return length_; }
    char16_t CharAt(int32_t index) const override;
    const char16_t* Characters() const override;
    int32_t Capacity() const { return capacity_; }

    IQMMutableString* AppendBytes(const void* bytes, int32_t byteCount, util::IQMEncoding* encoding) override;
    IQMMutableString* InsertCharacters(int32_t index, const char16_t* units, int32_t count) override;
    IQMMutableString* InsertWCString(int32_t index, const char16_t* text) override;
    IQMMutableString* InsertString(int32_t index, const IQMString* string, int32_t start, int32_t count) override;
    IQMMutableString* InsertString(int32_t index, const IQMString* string) override;
    IQMMutableString* Delete(int32_t start, int32_t count) override;
    IQMMutableString* Trim() override;
    IQMString* TakeString() override;

private:
    MutableString() = default;
    ~MutableString() override;
    void CheckInsertIndex(int32_t index) const;
    // Opens a gap of n units at index (length grows by n, zero unit behind).
    char16_t* MakeRoom(int32_t index, int32_t n);

    char16_t* buffer_ = nullptr;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
};

}  // namespace qmfoundation::data
