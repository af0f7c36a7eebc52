/*
 * Converts between single code points, UTF-8 and UTF-16, taking sequence lengths from one table of
 * lead bytes. FromUTF16 joins surrogate pairs and passes each code point through Encode; ToUTF16
 * walks the bytes with Decode and splits code points above 0xFFFF into pairs again. UTF-8 here
 * reaches 31 bits, so a value beyond UTF-16's range becomes U+FFFD on the way out.
 */
#include "framework/core/Utf8.h"

namespace Tarvik::utf8 {

namespace {

constexpr uint8_t LengthOf(unsigned b)
{
    return b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : 6;
}

// The value of the smallest lead byte of each length followed by 0x80 bytes.
constexpr uint32_t kOffsets[7] = {0, 0, 0x3080u, 0xE2080u, 0x3C82080u, 0xFA082080u, 0x82082080u};

}  // namespace

const uint8_t kLeadLength[256] = {
#define R16(b)                                                                                                         \
    LengthOf(b), LengthOf(b + 1), LengthOf(b + 2), LengthOf(b + 3), LengthOf(b + 4), LengthOf(b + 5), LengthOf(b + 6), \
        LengthOf(b + 7), LengthOf(b + 8), LengthOf(b + 9), LengthOf(b + 10), LengthOf(b + 11), LengthOf(b + 12),       \
        LengthOf(b + 13), LengthOf(b + 14), LengthOf(b + 15)
    R16(0x00), R16(0x10), R16(0x20), R16(0x30), R16(0x40), R16(0x50), R16(0x60), R16(0x70),
    R16(0x80), R16(0x90), R16(0xA0), R16(0xB0), R16(0xC0), R16(0xD0), R16(0xE0), R16(0xF0),
#undef R16
};

uint32_t Decode(const uint8_t* p, uint32_t& length)
{
    length = kLeadLength[p[0]];
    if (length == 0)
        return 0xFFFD;
    if (length == 1)
        return p[0];
    // The marker bits are summed with the payload and removed by one subtraction: C3 A9 gives 0xC3
    // * 64 + 0xA9 = 0x3169, and less 0x3080 that is 0xE9. Six-byte forms wrap modulo 2^32, as
    // their offset does.
    uint32_t v = p[0];
    for (uint32_t i = 1; i < length; ++i)
        v = v * 64 + p[i];
    return v - kOffsets[length];
}

uint32_t EncodedLength(uint32_t ch)
{
    // The last case is the length of U+FFFD, which Encode writes for values it cannot take.
    return ch < 0x80         ? 1
           : ch < 0x800      ? 2
           : ch < 0x10000    ? 3
           : ch < 0x200000   ? 4
           : ch < 0x4000000  ? 5
           : ch < 0x7FFFFFFF ? 6
                             : 3;
}

uint32_t Encode(uint32_t ch, char* out)
{
    if (ch >= 0x7FFFFFFF)
        ch = 0xFFFD;
    uint32_t n = EncodedLength(ch);
    if (n == 1) {
        out[0] = static_cast<char>(ch);
        return 1;
    }
    static constexpr uint8_t kLeadMarks[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    for (uint32_t i = n - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (ch & 0x3F));
        ch >>= 6;
    }
    out[0] = static_cast<char>(kLeadMarks[n] | ch);
    return n;
}

uint32_t FromUTF16(const char16_t* units, uint32_t count, std::string& out)
{
    out.clear();
    out.reserve(static_cast<size_t>(count) * 3);
    uint32_t chars = 0;
    char buffer[6];
    for (uint32_t i = 0; i < count; ++i, ++chars) {
        uint32_t u = units[i];
        // A high surrogate is joined only with a low one behind it: D83D DE00 becomes 0x1F600. A
        // lone surrogate is encoded as it stands, in three bytes.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
            ++i;
        }
        out.append(buffer, Encode(u, buffer));
    }
    return chars;
}

void ToUTF16(const char* bytes, uint32_t byteLength, std::u16string& out)
{
    out.clear();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    uint32_t offset = 0;
    while (offset < byteLength) {
        uint32_t n;
        uint32_t ch = Decode(p + offset, n);
        // A stray continuation byte has length 0; stepping one byte keeps the loop moving.
        offset += n ? n : 1;
        if (ch < 0x10000) {
            out += static_cast<char16_t>(ch);
        } else if (ch < 0x110000) {
            ch -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (ch >> 10));
            out += static_cast<char16_t>(0xDC00 + (ch & 0x3FF));
        } else {
            out += u'\xFFFD';
        }
    }
}

}  // namespace Tarvik::utf8
