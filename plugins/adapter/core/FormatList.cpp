/*
 * Decodes a plug-in's property list into a FormatList. ParseFormatList walks the property headers,
 * bounds each payload by the bytes left, and passes those of the expected vendor to TakeProperty,
 * which fills the result by key. A malformed header, length or name drops the list as a whole, so
 * a caller gets no half-filled result.
 */
#include "plugins/adapter/core/FormatList.h"

#include <cctype>
#include <cstring>

#include "plugins/EditorPlugin.h"

namespace EditorAdapter {

namespace {

// Upper bound of properties in one list; real lists hold a few dozen.
constexpr uint32_t kMaxProperties = 4096;

// Reads four bytes low byte first, one at a time, so p needs no alignment. The caller must have
// checked that four bytes are there.
uint32_t ListWord(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct RawProperty {
    uint32_t vendor = 0;
    uint32_t key = 0;
    const uint8_t* data = nullptr;
    size_t length = 0;
};

// Takes the high byte first and drops blanks and zero bytes: the code 'P','N','G',' ' becomes
// "png", and a code of four blanks becomes an empty string.
std::string CodeText(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        if (c != ' ' && c != 0)
            text += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The step is the distance between codes taken: 8 takes the first of each pair, 4 takes every
// code. A tail shorter than four bytes is ignored.
std::vector<uint32_t> Codes(const RawProperty& p, size_t step)
{
    std::vector<uint32_t> codes;
    for (size_t at = 0; at + 4 <= p.length; at += step)
        codes.push_back(ListWord(p.data + at));
    return codes;
}

// False means the whole list is to be rejected; a key not handled here is passed over with true.
bool TakeProperty(const RawProperty& p, FormatList& out, bool& formatKind)
{
    switch (p.key) {
        case uint32_t(EP_CODE('k', 'i', 'n', 'd')):
            formatKind = p.length >= 4 && ListWord(p.data) == uint32_t(EP_KIND_FORMAT);
            return true;
        case uint32_t(EP_CODE('n', 'a', 'm', 'e')):
            // The count byte and its text must both fit: a payload of 4 bytes may hold a name of
            // 3, not of 4.
            if (p.length < 1 || size_t(p.data[0]) + 1 > p.length)
                return false;
            out.name.assign(reinterpret_cast<const char*>(p.data + 1), p.data[0]);
            return true;
        case uint32_t(EP_CODE('w', 'x', '8', '6')):
            // The name may fill its payload without a terminating zero, so the search stops at the
            // payload's end.
            out.entry.assign(reinterpret_cast<const char*>(p.data),
                             strnlen(reinterpret_cast<const char*>(p.data), p.length));
            return true;
        case uint32_t(EP_CODE('f', 'm', 'T', 'C')):
            for (uint32_t type : Codes(p, 8))
                out.fileTypes.push_back(type);
            return true;
        case uint32_t(EP_CODE('R', 'd', 'T', 'y')):
            // Pairs of type and creator: the creator ("    ", any) is no file type, and
            // taken as one it would claim every file.
            for (uint32_t type : Codes(p, 8))
                out.fileTypes.push_back(type);
            return true;
        case uint32_t(EP_CODE('R', 'd', 'E', 'x')):
            for (uint32_t code : Codes(p, 4)) {
                if (std::string e = CodeText(code); !e.empty())
                    out.readExtensions.push_back(e);
            }
            return true;
        case uint32_t(EP_CODE('m', 'o', 'd', 'e')):
            if (p.length >= 2)
                out.modes = uint16_t(p.data[0] << 8 | p.data[1]);
            return true;
        case uint32_t(EP_CODE('x', 'm', 'p', 'r')): out.readsXmp = p.length >= 1 && p.data[0] != 0; return true;
        default: return true;
    }
}

}  // namespace

std::optional<FormatList> ParseFormatList(const uint8_t* data, size_t size)
{
    if (!data || size < 8)
        return std::nullopt;
    const uint32_t count = ListWord(data + 4);
    // Each property takes at least its 16-byte header, so 40 bytes can hold (40 - 8) / 16 = 2 at
    // most. Dividing avoids a product that could overflow.
    if (count > kMaxProperties || count > (size - 8) / 16)
        return std::nullopt;
    FormatList out;
    bool formatKind = false;
    size_t at = 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 16)
            return std::nullopt;
        RawProperty p;
        p.vendor = ListWord(data + at);
        p.key = ListWord(data + at + 4);
        p.length = ListWord(data + at + 12);
        at += 16;
        if (p.length > size - at)
            return std::nullopt;
        p.data = data + at;
        // Payloads are padded to four bytes, 5 taking up 8. The last one may lack its padding, so
        // the step is cut at the end of the data and size - at cannot wrap.
        const size_t padded = (p.length + 3) & ~size_t(3);
        at += padded > size - at ? size - at : padded;
        if (p.vendor == uint32_t(EP_VENDOR) && !TakeProperty(p, out, formatKind))
            return std::nullopt;
    }
    if (!formatKind || out.name.empty() || out.entry.empty())
        return std::nullopt;
    return out;
}

std::string JoinExtensions(const std::vector<std::string>& extensions)
{
    std::string joined;
    for (const std::string& e : extensions)
        joined += (joined.empty() ? "" : ",") + e;
    return joined;
}

}  // namespace EditorAdapter
