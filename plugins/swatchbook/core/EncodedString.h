// A name as the swatch books keep it: bytes tagged with their encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Swatchfolio {

enum class TextKind : int32_t { Ascii = 0, Utf8 = 1, Utf16 = 2 };

class EncodedString {
public:
    EncodedString() = default;
    explicit EncodedString(const char* ascii);
    // UTF-16 units in host order, up to the first zero unit.
    explicit EncodedString(const char16_t* units);
    EncodedString(const char16_t* units, size_t count);
    EncodedString(const EncodedString& other);
    EncodedString& operator=(const EncodedString& other);
    ~EncodedString();

    // A string over memory it does not own and that it refuses to replace.
    static EncodedString Borrow(TextKind kind, const void* bytes, size_t length);

    // False for a borrowed string.
    bool Assign(TextKind kind, const void* bytes, size_t length);

    TextKind kind() const { return kind_; }
    const uint8_t* bytes() const { return bytes_; }
    size_t length() const { return length_; }
    bool empty() const { return length_ == 0; }

    // Bytes this string takes in `kind`, written into buffer when it is given and large
    // enough; with terminate a zero unit follows (and is counted).
    size_t ConvertTo(TextKind kind, void* buffer, size_t capacity, bool terminate) const;
    std::string Utf8() const;
    std::u16string Utf16() const;

    bool Equals(const EncodedString& other) const;
    // Characters are units of ASCII and UTF-16 and code points of UTF-8.
    EncodedString Substring(size_t start, size_t count) const;
    EncodedString Concat(const EncodedString& other) const;
    bool StartsWith(const EncodedString& prefix) const;
    bool EndsWith(const EncodedString& suffix) const;

    // One kind byte, then the bytes.
    std::vector<uint8_t> Serialise() const;
    static EncodedString Deserialise(const uint8_t* bytes, size_t length);

private:
    TextKind kind_ = TextKind::Utf8;
    uint8_t* bytes_ = nullptr;
    size_t length_ = 0;
    int64_t capacity_ = 0;  // negative: borrowed
};

// Code points of text in one kind; a cut-off UTF-8 sequence ends the text, and lone
// surrogates come out as they are so that callers decide what to make of them.
std::vector<char32_t> DecodeText(TextKind kind, const uint8_t* bytes, size_t length);
void AppendUtf8(std::string& out, char32_t c);

}  // namespace Swatchfolio
