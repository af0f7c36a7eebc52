/*
 * Holds text as raw bytes tagged with an encoding, and converts between ASCII, UTF-8 and UTF-16 by
 * way of code points. DecodeText turns bytes into code points and Encode turns them back, so
 * strings of different kinds can be compared and joined. Copies, substrings and joined strings
 * store their bytes through Assign, which keeps the buffer rules: capacity_ is the allocated size,
 * and a negative value marks memory that belongs to someone else.
 */
#include "plugins/swatchbook/core/EncodedString.h"

#include <algorithm>
#include <cstring>

namespace Swatchfolio {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

void DecodeUtf16(const uint8_t* bytes, size_t length, std::vector<char32_t>& out)
{
    // An odd last byte makes no unit and is ignored.
    const size_t units = length / 2;
    auto unit = [&](size_t i) {
        char16_t u;
        // Copied, not cast, because the bytes need not be aligned for char16_t.
        std::memcpy(&u, bytes + 2 * i, 2);
        return char32_t(u);
    };
    for (size_t i = 0; i < units; ++i) {
        const char32_t u = unit(i);
        // A high surrogate joins the low one right after it: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. The i + 1 test has to come before the next unit is read.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) < 0xE000) {
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
            continue;
        }
        out.push_back(u);
    }
}

void DecodeUtf8(const uint8_t* bytes, size_t length, std::vector<char32_t>& out)
{
    size_t i = 0;
    while (i < length) {
        const uint8_t b = bytes[i];
        // Continuation bytes the lead byte asks for. A stray continuation byte (0x80 to 0xBF) gets
        // 0 and comes out as a code point of its own value.
        const size_t extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (extra && i + extra >= length)
            return;  // cut off by the end of the string
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 more bytes. C3
        // A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (size_t k = 1; k <= extra; ++k)
            c = (c << 6) | (bytes[i + k] & 0x3F);
        // Four bytes can carry values up to 0x1FFFFF, past the last code point.
        out.push_back(c > 0x10FFFF ? kReplacement : c);
        i += extra + 1;
    }
}

void PutUtf16(std::vector<uint8_t>& out, char32_t c)
{
    auto put = [&](char16_t u) {
        uint8_t two[2];
        std::memcpy(two, &u, 2);
        out.insert(out.end(), two, two + 2);
    };
    if (c >= 0x10000) {
        // Reverses the pairing in DecodeUtf16: 0x1F600 less 0x10000 is 0xF600, whose upper bits
        // 0x3D give D83D and low ten bits 0x200 give DE00.
        put(char16_t(0xD800 + ((c - 0x10000) >> 10)));
        put(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        return;
    }
    put(char16_t(c));
}

std::vector<uint8_t> Encode(TextKind kind, const std::vector<char32_t>& text)
{
    std::vector<uint8_t> out;
    std::string utf8;
    for (char32_t c : text) {
        // Code points from 128 up all become 127, so this conversion cannot be undone.
        if (kind == TextKind::Ascii)
            out.push_back(c < 128 ? uint8_t(c) : 127);
        else if (kind == TextKind::Utf16)
            PutUtf16(out, c);
        else
            AppendUtf8(utf8, c);
    }
    if (kind == TextKind::Utf8)
        out.assign(utf8.begin(), utf8.end());
    return out;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c)
{
    // A lone surrogate that DecodeText let through ends here as U+FFFD, because UTF-8 has no valid
    // form for it.
    if (IsSurrogate(c) || c > 0x10FFFF)
        c = kReplacement;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

std::vector<char32_t> DecodeText(TextKind kind, const uint8_t* bytes, size_t length)
{
    std::vector<char32_t> out;
    if (kind == TextKind::Utf16)
        DecodeUtf16(bytes, length, out);
    else if (kind == TextKind::Utf8)
        DecodeUtf8(bytes, length, out);
    else
        for (size_t i = 0; i < length; ++i)
            out.push_back(bytes[i] < 128 ? bytes[i] : 127);
    return out;
}

EncodedString::EncodedString(const char* ascii)
{
    Assign(TextKind::Ascii, ascii, std::strlen(ascii));
}

EncodedString::EncodedString(const char16_t* units)
{
    size_t n = 0;
    while (units[n])
        ++n;
    Assign(TextKind::Utf16, units, n * 2);
}

EncodedString::EncodedString(const char16_t* units, size_t count)
{
    Assign(TextKind::Utf16, units, count * 2);
}

// capacity_ starts at 0, so a copy of a borrowed string takes its own copy of the bytes and can be
// reassigned.
EncodedString::EncodedString(const EncodedString& other)
{
    Assign(other.kind_, other.bytes_, other.length_);
}

EncodedString& EncodedString::operator=(const EncodedString& other)
{
    if (this != &other)
        Assign(other.kind_, other.bytes_, other.length_);
    return *this;
}

EncodedString::~EncodedString()
{
    // A borrowed buffer has capacity_ -1 and is left to its owner.
    if (capacity_ > 0)
        delete[] bytes_;
}

EncodedString EncodedString::Borrow(TextKind kind, const void* bytes, size_t length)
{
    EncodedString s;
    s.kind_ = kind;
    s.bytes_ = static_cast<uint8_t*>(const_cast<void*>(bytes));
    s.length_ = length;
    s.capacity_ = -1;
    return s;
}

bool EncodedString::Assign(TextKind kind, const void* bytes, size_t length)
{
    // Must come before the cast below, which would turn a negative capacity into a huge one.
    if (capacity_ < 0)
        return false;
    // A first buffer fits exactly, later ones get 256 spare bytes: 10 bytes into an empty string
    // allocate 10, then 20 bytes allocate 276. A shorter text keeps the buffer.
    if (length > size_t(capacity_)) {
        // A string that grows once tends to grow again: leave room when it had a buffer.
        const size_t wanted = length + (bytes_ ? 256 : 0);
        auto* fresh = new uint8_t[wanted ? wanted : 1];
        delete[] bytes_;
        bytes_ = fresh;
        capacity_ = int64_t(wanted);
    }
    if (length)
        std::memmove(bytes_, bytes, length);
    length_ = length;
    kind_ = kind;
    return true;
}

size_t EncodedString::ConvertTo(TextKind kind, void* buffer, size_t capacity, bool terminate) const
{
    // The same kind passes the raw bytes through, malformed ones included; a change of kind
    // decodes and encodes again.
    std::vector<uint8_t> out = kind == kind_ ? std::vector<uint8_t>(bytes_, bytes_ + length_)
                                             : Encode(kind, DecodeText(kind_, bytes_, length_));
    if (terminate)
        out.insert(out.end(), kind == TextKind::Utf16 ? 2 : 1, 0);
    // A buffer that is too small is left untouched, not partly filled. The size is returned either
    // way, so callers can measure with a null buffer and then call again.
    if (buffer && capacity >= out.size() && !out.empty())
        std::memcpy(buffer, out.data(), out.size());
    return out.size();
}

std::string EncodedString::Utf8() const
{
    std::string out;
    for (char32_t c : DecodeText(kind_, bytes_, length_))
        AppendUtf8(out, c);
    return out;
}

std::u16string EncodedString::Utf16() const
{
    std::vector<uint8_t> bytes(ConvertTo(TextKind::Utf16, nullptr, 0, false));
    (void)ConvertTo(TextKind::Utf16, bytes.data(), bytes.size(), false);
    // Halving drops an odd trailing byte, which ConvertTo passes through for a string that is
    // already UTF-16.
    std::u16string out(bytes.size() / 2, u'\0');
    if (!out.empty())
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

bool EncodedString::Equals(const EncodedString& other) const
{
    // Compared as code points, so ASCII "A" equals UTF-16 "A". There is no case folding or
    // normalisation.
    return DecodeText(kind_, bytes_, length_) == DecodeText(other.kind_, other.bytes_, other.length_);
}

EncodedString EncodedString::Substring(size_t start, size_t count) const
{
    std::vector<char32_t> text = DecodeText(kind_, bytes_, length_);
    if (kind_ == TextKind::Utf16) {
        // Characters of a UTF-16 string are its units.
        text.clear();
        // Read unit by unit because DecodeText would join surrogate pairs and shift every index
        // after them.
        for (size_t i = 0; i * 2 + 1 < length_; ++i) {
            char16_t u;
            std::memcpy(&u, bytes_ + 2 * i, 2);
            text.push_back(u);
        }
    }
    const size_t from = start < text.size() ? start : text.size();
    // Compares count with what remains, since start + count could wrap: 5 characters, start 3 and
    // count 10 give from 3 and to 5.
    const size_t to = count < text.size() - from ? from + count : text.size();
    std::vector<uint8_t> bytes;
    for (size_t i = from; i < to; ++i) {
        if (kind_ == TextKind::Utf16) {
            const char16_t u = char16_t(text[i]);
            const auto* p = reinterpret_cast<const uint8_t*>(&u);
            bytes.insert(bytes.end(), p, p + 2);
        } else {
            const std::vector<uint8_t> one = Encode(kind_, {text[i]});
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
    }
    EncodedString s;
    s.Assign(kind_, bytes.data(), bytes.size());
    return s;
}

EncodedString EncodedString::Concat(const EncodedString& other) const
{
    // The result keeps this string's kind, so the other text is converted first; joined to an
    // ASCII string, its characters from 128 up become 127.
    std::vector<uint8_t> tail(other.ConvertTo(kind_, nullptr, 0, false));
    (void)other.ConvertTo(kind_, tail.data(), tail.size(), false);
    std::vector<uint8_t> bytes(bytes_, bytes_ + length_);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    EncodedString s;
    s.Assign(kind_, bytes.data(), bytes.size());
    return s;
}

bool EncodedString::StartsWith(const EncodedString& prefix) const
{
    const auto text = DecodeText(kind_, bytes_, length_);
    const auto head = DecodeText(prefix.kind_, prefix.bytes_, prefix.length_);
    return head.size() <= text.size() && std::equal(head.begin(), head.end(), text.begin());
}

bool EncodedString::EndsWith(const EncodedString& suffix) const
{
    const auto text = DecodeText(kind_, bytes_, length_);
    const auto tail = DecodeText(suffix.kind_, suffix.bytes_, suffix.length_);
    // Reverse iterators line up the last characters; the size test keeps the walk from running off
    // the front of text.
    return tail.size() <= text.size() && std::equal(tail.rbegin(), tail.rend(), text.rbegin());
}

std::vector<uint8_t> EncodedString::Serialise() const
{
    // ASCII "Ab" becomes 00 41 62. No length is stored, so whoever calls Deserialise has to know
    // it.
    std::vector<uint8_t> out(1 + length_);
    out[0] = uint8_t(kind_);
    if (length_)
        std::memcpy(out.data() + 1, bytes_, length_);
    return out;
}

EncodedString EncodedString::Deserialise(const uint8_t* bytes, size_t length)
{
    EncodedString s;
    // Keeps the cast below within TextKind. Empty input and an unknown kind both give an empty
    // UTF-8 string, so callers cannot tell them apart.
    if (length == 0 || bytes[0] > 2)
        return s;
    s.Assign(TextKind(bytes[0]), bytes + 1, length - 1);
    return s;
}

}  // namespace Swatchfolio
