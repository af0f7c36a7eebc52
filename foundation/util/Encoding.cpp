/*
 * Converts between UTF-16 units and bytes in three ways: UTF-8 that tolerates ill-formed input,
 * UTF-8 that keeps stray bytes as lone low surrogates, and ASCII. The converters keep no state
 * between calls: each stops when the next character does not fit and returns the input consumed,
 * from which a caller can go on. Both UTF-8 decoders write through PutCodePoint, and the escaping
 * one leaves encoding to the plain one, which turns the escape units back into bytes.
 */
#include "foundation/util/Encoding.h"

namespace qmfoundation::util {

namespace {

// One instance per encoding type, made on the first call and never deleted, so it outlives static
// destruction.
template <class T>
IQMEncoding* SharedOf()
{
    static T* instance = new T();
    return instance;
}

// Trailing bytes announced by a lead byte; 0x80-0xBF stand for themselves.
int TrailingBytes(uint8_t lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

// What the marker bits add up to in Decode's shift-and-add, by number of trailing bytes. For C3 A9
// the sum is 0x3169; less 0x3080 that leaves 0xE9.
constexpr uint32_t kOffsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};
constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool IsLowSurrogate(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

int BytesFor(uint32_t c)
{
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c < 0x10000)
        return 3;
    return 4;
}

// Fills from the last byte back, six bits at a time, until c holds just the lead byte's bits: 0xE9
// with n = 2 gives 0xA9, then 0x03 | 0xC0 = 0xC3. With n = 1 the mark is 0, so an escaped byte
// goes out unchanged.
void WriteUTF8(uint32_t c, int n, uint8_t* out)
{
    static constexpr uint8_t kLeadMarks[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    for (int i = n - 1; i > 0; --i) {
        out[i] = static_cast<uint8_t>((c & 0x3F) | 0x80);
        c >>= 6;
    }
    out[0] = static_cast<uint8_t>(c | kLeadMarks[n]);
}

// The length of the well-formed UTF-8 sequence at bytes (Unicode's table of well-formed
// byte sequences), or 0 when the bytes there are not one.
int WellFormedLength(const uint8_t* bytes, int32_t left)
{
    const uint8_t b = bytes[0];
    if (b < 0x80)
        return 1;
    int n = 0;
    uint8_t low = 0x80, high = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        // A smaller second byte after E0 or F0 would be an overlong form.
        low = b == 0xE0 ? 0xA0 : 0x80;
        high = b == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        low = b == 0xF0 ? 0x90 : 0x80;
        high = b == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of input is never read past it.
    if (left < n || bytes[1] < low || bytes[1] > high)
        return 0;
    for (int k = 2; k < n; ++k) {
        if (bytes[k] < 0x80 || bytes[k] > 0xBF)
            return 0;
    }
    return n;
}

// Writes a code point as one unit or a surrogate pair (the caller has made room for one
// unit); false when the pair has no room.
bool PutCodePoint(uint32_t c, char16_t* output, int32_t maxUnits, int32_t& produced)
{
    if (c <= 0xFFFF) {
        if (output)
            output[produced] = static_cast<char16_t>(c);
        ++produced;
        return true;
    }
    if (output && produced + 2 > maxUnits)
        return false;
    // U+1F600 leaves 0xF600: the top ten bits, 0x3D, give D83D and the low ten, 0x200, give DE00.
    c -= 0x10000;
    if (output) {
        output[produced] = static_cast<char16_t>(0xD800 + (c >> 10));
        output[produced + 1] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
    produced += 2;
    return true;
}
}  // namespace

IQMEncoding* UTF8::Shared()
{
    return SharedOf<UTF8>();
}

int32_t UTF8::Decode(const uint8_t* bytes, int32_t count, char16_t* output, int32_t maxUnits,
                     int32_t* unitsProduced) const
{
    int32_t produced = 0;
    int32_t i = 0;
    while (i < count) {
        if (output && produced >= maxUnits)
            break;
        int trail = TrailingBytes(bytes[i]);
        if (count - i < trail + 1)
            break;
        uint32_t c = 0;
        for (int k = 0; k <= trail; ++k)
            c = (c << 6) + bytes[i + k];
        c -= kOffsets[trail];
        // A sum below its offset wraps to a huge value and is replaced as well: C0 00 gives 0x3000
        // - 0x3080, hence one U+FFFD for both bytes.
        if (trail >= 4 || (c > 0xFFFF && c > 0x10FFFF)) {
            if (output)
                output[produced] = kReplacement;
            ++produced;
        } else if (!PutCodePoint(c, output, maxUnits, produced)) {
            break;
        }
        i += trail + 1;
    }
    if (unitsProduced)
        *unitsProduced = produced;
    return i;
}

int32_t UTF8::Encode(const char16_t* units, int32_t count, uint8_t, uint8_t* output, int32_t maxBytes,
                     int32_t* bytesWritten) const
{
    int32_t written = 0;
    int32_t i = 0;
    while (i < count) {
        if (output && written >= maxBytes)
            break;
        uint32_t c = units[i];
        int consumed = 1;
        if (IsHighSurrogate(units[i]) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            c = ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u) + 0x10000;
            consumed = 2;
        }
        int n = BytesFor(c);
        // Only an unpaired unit is an escape: DC80 alone writes the byte 0x80, while D83D DC80 is
        // a pair and takes four bytes.
        if (consumed == 1 && UTF8Escaped::IsEscape(units[i])) {
            c = units[i] - 0xDC00u;
            n = 1;
        }
        if (output) {
            // Leaves before i moves, so a pair that does not fit stays unconsumed as a whole.
            if (n > maxBytes - written)
                break;
            WriteUTF8(c, n, output + written);
        }
        written += n;
        i += consumed;
    }
    if (bytesWritten)
        *bytesWritten = written;
    return i;
}

IQMEncoding* UTF8Escaped::Shared()
{
    return SharedOf<UTF8Escaped>();
}

int32_t UTF8Escaped::Encode(const char16_t* units, int32_t count, uint8_t lossByte, uint8_t* output, int32_t maxBytes,
                            int32_t* bytesWritten) const
{
    return UTF8::Shared()->Encode(units, count, lossByte, output, maxBytes, bytesWritten);
}

int32_t UTF8Escaped::Decode(const uint8_t* bytes, int32_t count, char16_t* output, int32_t maxUnits,
                            int32_t* unitsProduced) const
{
    int32_t produced = 0;
    int32_t i = 0;
    while (i < count) {
        if (output && produced >= maxUnits)
            break;
        const int n = WellFormedLength(bytes + i, count - i);
        if (n == 0) {
            // Escapes a single byte and tries again at the next one: C3 28 gives DCC3 and then a
            // plain 0x28.
            if (output)
                output[produced] = static_cast<char16_t>(0xDC00 + bytes[i]);
            ++produced;
            ++i;
            continue;
        }
        // The mask drops the length marker from the lead byte; n = 3 keeps 0xFF >> 4 = 0x0F.
        uint32_t c = n == 1 ? bytes[i] : bytes[i] & (0xFF >> (n + 1));
        for (int k = 1; k < n; ++k)
            c = (c << 6) | (bytes[i + k] & 0x3F);
        if (!PutCodePoint(c, output, maxUnits, produced))
            break;
        i += n;
    }
    if (unitsProduced)
        *unitsProduced = produced;
    return i;
}

IQMEncoding* ASCII::Shared()
{
    return SharedOf<ASCII>();
}

int32_t ASCII::Encode(const char16_t* units, int32_t count, uint8_t lossByte, uint8_t* output, int32_t maxBytes,
                      int32_t* bytesWritten) const
{
    int32_t i = 0;
    for (; i < count; ++i) {
        if (output && i >= maxBytes)
            break;
        char16_t u = units[i];
        // With loss byte 0 the return value is the index of the first unit that ASCII cannot hold.
        // Otherwise units are replaced singly, so a surrogate pair becomes two loss bytes.
        if (u > 127 && lossByte == 0)
            break;
        if (output)
            output[i] = u > 127 ? lossByte : static_cast<uint8_t>(u);
    }
    if (bytesWritten)
        *bytesWritten = i;
    return i;
}

int32_t ASCII::Decode(const uint8_t* bytes, int32_t count, char16_t* output, int32_t maxUnits,
                      int32_t* unitsProduced) const
{
    int32_t n = count < maxUnits ? count : maxUnits;
    if (n < 0)
        n = 0;
    if (output) {
        // Bytes are widened as they are: 0x80 to 0xFF become U+0080 to U+00FF.
        for (int32_t i = 0; i < n; ++i)
            output[i] = bytes[i];
    }
    if (unitsProduced)
        *unitsProduced = n;
    return n;
}

}  // namespace qmfoundation::util
