/*
 * Converts between UTF-8 in std::string and the foundation's UTF-16 strings. Incoming bytes pass
 * through a decoder that replaces bad input instead of failing; the way back uses the shared UTF-8
 * encoder.
 */
#include "foundation/system/RuntimeText.h"

#include <vector>

#include "foundation/data/String.h"
#include "foundation/util/Encoding.h"

namespace qmfoundation::impl {
namespace {

// Length of the sequence that a lead byte starts, 0 for a byte that cannot lead.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could start only overlong forms, and leads above 0xF4 only codes beyond
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Text from the system (variables, arguments, paths) is not always valid UTF-8: each
// byte that does not start a valid sequence becomes U+FFFD instead of failing.
std::u16string DecodeLossy(const std::string& text)
{
    std::u16string units;
    // Enough for any input: no sequence yields more units than it has bytes.
    units.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        int length = SequenceLength(lead);
        // Keeps the payload bits of the lead; each following byte adds six. E2 82 AC gives 2, then
        // 0x82, then 0x20AC.
        uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + size_t(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + size_t(k)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (!valid || overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            units.push_back(u'\uFFFD');
            // Only one byte is skipped, so decoding resumes at the very next one. A text ending in
            // the cut-off sequence E2 82 yields two U+FFFD.
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // Splits the code into a surrogate pair: U+1F600 leaves 0xF600, giving D83D and DE00.
            units.push_back(char16_t(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            units.push_back(char16_t(code));
        }
        i += size_t(length);
    }
    return units;
}

}  // namespace

data::IQMString* CreateStringUTF8(const std::string& text)
{
    std::u16string units = DecodeLossy(text);
    return data::IQMString::Create(units.data(), static_cast<int32_t>(units.size()));
}

data::IQMString* MakeStringUTF8(const std::string& text)
{
    return QMAutoRelease(CreateStringUTF8(text));
}

std::string StringToUTF8(const data::IQMString* text)
{
    if (!text)
        return {};
    int32_t length = text->Length();
    util::IQMEncoding* utf8 = util::UTF8::Shared();
    std::vector<char> bytes(static_cast<size_t>(utf8->MaxBytes(length)) + 1);
    // Only this many bytes are kept; the buffer is sized for the worst case.
    int32_t written = 0;
    text->GetBytes(0, length, utf8, '?', bytes.data(), static_cast<int32_t>(bytes.size()), &written);
    return std::string(bytes.data(), static_cast<size_t>(written));
}

}  // namespace qmfoundation::impl
