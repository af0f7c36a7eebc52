#include "rtl/TextRules.h"

#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "rtl/State.h"

namespace dextrel {
namespace {

bool IsDigitUnit(uint32_t c)
{
    return c >= '0' && c <= '9';
}

// The signs that may stand beside digits in a number: space, quote, percent, '*' to '.'
// (no slash) and the degree sign.
bool IsNumberSign(uint32_t c)
{
    return c == 0x20 || c == 0x22 || c == 0x25 || (c >= 0x2A && c <= 0x2E) || c == 0xB0;
}

template <typename Unit, typename Sign>
bool NumericUnits(const Unit* text, size_t count, Sign isSign)
{
    bool digit = false;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = static_cast<std::make_unsigned_t<Unit>>(text[i]);
        if (IsDigitUnit(c))
            digit = true;
        else if (!isSign(c))
            return false;
    }
    return digit;
}

}  // namespace

size_t CountedUnits(const char16_t* text, int count)
{
    if (count >= 0 || text == nullptr)
        return count >= 0 ? static_cast<size_t>(count) : 0;
    return std::char_traits<char16_t>::length(text);
}

size_t CountedBytes(const char* text, int count)
{
    if (count >= 0 || text == nullptr)
        return count >= 0 ? static_cast<size_t>(count) : 0;
    return std::strlen(text);
}

bool IsNumericText(const char* text, size_t count)
{
    return NumericUnits(text, count, IsNumberSign);
}

bool IsNumericText(const char16_t* text, size_t count)
{
    return NumericUnits(text, count, [](uint32_t c) { return IsNumberSign(c) || c == kDigitShapes; });
}

bool IsRightToLeftText(const char* text, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (static_cast<uint8_t>(text[i]) > 0x7F)
            return true;
    return ScriptCode() == 4 && IsNumericText(text, count);
}

bool IsRightToLeftText(const char16_t* text, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (text[i] > 0xFF)
            return true;
    return ScriptCode() == 4 && IsNumericText(text, count);
}

DrawnText PrefixedCopy(const char16_t* text, size_t count)
{
    DrawnText drawn;
    drawn.original = text;
    drawn.originalCount = count;
    bool holdsShapes = false;
    for (size_t i = 0; i < count && text[i] != 0 && !holdsShapes; ++i)
        holdsShapes = text[i] == kDigitShapes;
    // A text that holds the sign already is drawn as it is; so is one whose grown count
    // would not fit the system call's int.
    if (holdsShapes || count >= static_cast<size_t>(INT_MAX))
        return drawn;
    try {
        drawn.copy.reserve(count + 1);
        drawn.copy.push_back(kDigitShapes);
        drawn.copy.append(text, count);
    } catch (const std::bad_alloc&) {
        // Without memory for the copy the caller's text is drawn as it is.
        return drawn;
    } catch (const std::length_error&) {
        return drawn;
    }
    drawn.copied = true;
    return drawn;
}

}  // namespace dextrel
