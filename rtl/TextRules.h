// When text counts as right-to-left text, and the copy of wide text that the drawing
// wrappers draw: U+206E (national digit shapes) in front unless the text holds it already.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dextrel {

constexpr char16_t kDigitShapes = 0x206E;

// The count a wrapper tests: a negative count is the text's length up to its first zero.
size_t CountedUnits(const char16_t* text, int count);
size_t CountedBytes(const char* text, int count);

bool IsNumericText(const char* text, size_t count);
bool IsNumericText(const char16_t* text, size_t count);
// Both read the script code: call them under the library lock.
bool IsRightToLeftText(const char* text, size_t count);
bool IsRightToLeftText(const char16_t* text, size_t count);

// The text to draw: the prefixed copy (one unit longer than the caller's), or the caller's
// own text when it holds the sign already or when no copy can be made.
struct DrawnText {
    const char16_t* original = nullptr;
    size_t originalCount = 0;
    bool copied = false;  // the sign was put in front
    std::u16string copy;

    const char16_t* Text() const { return copied ? copy.data() : original; }
    size_t Count() const { return copied ? copy.size() : originalCount; }
};
// text is not null.
DrawnText PrefixedCopy(const char16_t* text, size_t count);

}  // namespace dextrel
