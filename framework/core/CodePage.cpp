/*
 * Converts between code-page bytes and UTF-16 text with one iconv descriptor per call. Decode and
 * Encode open a Converter, return before touching out if that fails, and let Run do the work. The
 * UTF-16 side is fixed to little-endian and packed byte by byte, so the host's byte order does not
 * matter.
 */
#include "framework/core/CodePage.h"

#include <cerrno>
#include <iconv.h>

namespace Tarvik::codepage {

namespace {

std::string ConverterName(uint32_t codePage)
{
    switch (codePage) {
        case 0:
        case 65001: return "UTF-8";
        case 1200: return "UTF-16LE";
        case 1201: return "UTF-16BE";
        case 20127: return "ASCII";
        case 28591: return "ISO-8859-1";
        case 10000: return "MACINTOSH";
        default: return "CP" + std::to_string(codePage);
    }
}

class Converter {
public:
    Converter(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Converter()
    {
        if (IsOpen())
            iconv_close(cd_);
    }
    // iconv_open reports failure as -1, not as null, and that value must not reach iconv_close.
    bool IsOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts everything; on a byte it cannot take it writes the replacement and
    // skips one input unit of inUnit bytes.
    void Run(const char* in, size_t inLength, size_t inUnit, const std::string& replacement, std::string& out)
    {
        char buffer[1024];
        char* src = const_cast<char*>(in);
        while (inLength > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            size_t r = iconv(cd_, &src, &inLength, &dst, &room);
            // Output made before a stop is kept first, so that the replacement lands after it.
            // E2BIG just means a full buffer, and the next round goes on from the advanced src.
            out.append(buffer, static_cast<size_t>(dst - buffer));
            if (r != static_cast<size_t>(-1) || errno == E2BIG)
                continue;
            out += replacement;
            // A cut-off last unit can be shorter than inUnit; without the limit inLength would
            // wrap below zero.
            size_t skip = inLength < inUnit ? inLength : inUnit;
            src += skip;
            inLength -= skip;
        }
        char* dst = buffer;
        size_t room = sizeof buffer;
        // Null input makes iconv write whatever returns a stateful encoding to its initial state.
        iconv(cd_, nullptr, nullptr, &dst, &room);
        out.append(buffer, static_cast<size_t>(dst - buffer));
    }

private:
    iconv_t cd_;
};

}  // namespace

bool Decode(uint32_t codePage, const char* bytes, size_t length, std::u16string& out)
{
    Converter c("UTF-16LE", ConverterName(codePage));
    if (!c.IsOpen())
        return false;
    std::string raw;
    c.Run(bytes, length, 1, std::string("\xFD\xFF", 2), raw);
    out.resize(raw.size() / 2);
    // The uint8_t casts stop sign extension: bytes AC 20 give 0x20AC.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) | static_cast<uint8_t>(raw[2 * i + 1]) << 8);
    return true;
}

bool Encode(uint32_t codePage, const std::u16string& text, std::string& out)
{
    Converter c(ConverterName(codePage), "UTF-16LE");
    if (!c.IsOpen())
        return false;
    std::string raw(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        raw[2 * i] = static_cast<char>(text[i] & 0xFF);
        raw[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    out.clear();
    c.Run(raw.data(), raw.size(), 2, "?", out);
    return true;
}

}  // namespace Tarvik::codepage
