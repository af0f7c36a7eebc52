/*
 * Maps single code points by range arithmetic and two small tables, with no state. ToUpper and
 * ToLower work through the same ranges from opposite sides, and a code point that no test catches
 * comes back unchanged.
 */
#include "framework/core/CaseMap.h"

namespace Tarvik::casemap {

namespace {

// Base letters of U+00C0-U+00FF; '*' keeps the character.
constexpr char kLatin1Base[] = "AAAAAAACEEEEIIII"
                               "DNOOOOO*OUUUUY**"
                               "aaaaaaaceeeeiiii"
                               "dnooooo*ouuuuy*y";
// Base letters of U+0100-U+017F.
constexpr char kExtendedABase[] = "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOo"
                                  "RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
// One entry per code point plus the closing zero: 64 + 1 and 128 + 1. A lost letter would shift
// the rest of its table.
static_assert(sizeof kLatin1Base == 65 && sizeof kExtendedABase == 129);

// In Latin Extended-A the capital of a pair sits at an even code point in these
// ranges and at an odd one elsewhere.
bool EvenCapitalRange(uint32_t ch)
{
    // Pairs here differ in the lowest bit: clearing it in 0x101 gives the capital 0x100. U+0138,
    // U+0149 and U+017F belong to neither range and keep their value.
    return (ch >= 0x100 && ch <= 0x137) || (ch >= 0x14A && ch <= 0x177);
}
bool OddCapitalRange(uint32_t ch)
{
    return (ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E);
}

}  // namespace

uint32_t ToUpper(uint32_t ch)
{
    if (ch >= 'a' && ch <= 'z')
        return ch - 32;
    if (ch < 0xB5)
        return ch;
    // 0xF7 is the division sign and has no case; ToLower leaves out 0xD7, the multiplication sign,
    // likewise.
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7)
        return ch - 32;
    if (ch == 0xFF)
        return 0x178;
    if (EvenCapitalRange(ch))
        return ch & ~1u;
    if (OddCapitalRange(ch))
        return (ch & 1u) ? ch : ch - 1;
    if ((ch >= 0x3B1 && ch <= 0x3C1) || (ch >= 0x3C3 && ch <= 0x3CB))
        return ch - 32;
    // Final sigma shares its capital with 0x3C3, so ToLower turns the result into 0x3C3, not back
    // into 0x3C2.
    if (ch == 0x3C2)
        return 0x3A3;
    if (ch == 0x3AC)
        return 0x386;
    if (ch >= 0x3AD && ch <= 0x3AF)
        return ch - 37;
    if (ch == 0x3CC)
        return 0x38C;
    if (ch == 0x3CD || ch == 0x3CE)
        return ch - 63;
    if (ch >= 0x430 && ch <= 0x44F)
        return ch - 32;
    // These lie 80 above their capitals, unlike the 32 of the main block: 0x451 gives 0x401.
    if (ch >= 0x450 && ch <= 0x45F)
        return ch - 80;
    return ch;
}

uint32_t ToLower(uint32_t ch)
{
    if (ch >= 'A' && ch <= 'Z')
        return ch + 32;
    if (ch < 0xC0)
        return ch;
    if (ch <= 0xDE && ch != 0xD7)
        return ch + 32;
    if (ch == 0x178)
        return 0xFF;
    if (EvenCapitalRange(ch))
        return ch | 1u;
    if (OddCapitalRange(ch))
        return (ch & 1u) ? ch + 1 : ch;
    if ((ch >= 0x391 && ch <= 0x3A1) || (ch >= 0x3A3 && ch <= 0x3AB))
        return ch + 32;
    if (ch == 0x386)
        return 0x3AC;
    if (ch >= 0x388 && ch <= 0x38A)
        return ch + 37;
    if (ch == 0x38C)
        return 0x3CC;
    if (ch == 0x38E || ch == 0x38F)
        return ch + 63;
    if (ch >= 0x410 && ch <= 0x42F)
        return ch + 32;
    if (ch >= 0x400 && ch <= 0x40F)
        return ch + 80;
    return ch;
}

uint32_t BaseLetter(uint32_t ch)
{
    if (ch >= 0xC0 && ch <= 0xFF) {
        // Case is kept: 0xE9 reads entry 41, an 'e'.
        char b = kLatin1Base[ch - 0xC0];
        return b == '*' ? ch : static_cast<uint32_t>(b);
    }
    if (ch >= 0x100 && ch <= 0x17F)
        return static_cast<uint32_t>(kExtendedABase[ch - 0x100]);
    return ch;
}

uint32_t NarrowWidth(uint32_t ch)
{
    // 0xFF21 less 0xFEE0 is 0x41, an 'A'.
    return (ch >= 0xFF01 && ch <= 0xFF5E) ? ch - 0xFEE0 : ch;
}

}  // namespace Tarvik::casemap
