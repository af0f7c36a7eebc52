// The text wrappers: right-to-left reading flags for right-to-left text, and the wide forms
// draw the prefixed copy.
#include <vector>

#include "platform/gdi/Gdi.h"
#include "rtl/Dextrel.h"
#include "rtl/State.h"
#include "rtl/TextRules.h"

namespace gdi = platform::gdi;
using platform::ui::Rect;

namespace dextrel {
namespace {

constexpr uint32_t kDtRtlReadingFlag = 0x20000;
// This one is a text alignment bit kept on the DC, while the flag above travels in the format
// argument of a single call.
constexpr uint32_t kTaRtlReadingFlag = 0x100;

// Whether the flag is on and (text, count) reads right to left; a null text is never read.
bool ReadsRightToLeft(const char* text, int count)
{
    // The switch is tested first, so text is not scanned while it is off. The switch and the
    // script code are both shared state, so the caller must hold the library lock.
    return FlagOn() && text != nullptr && IsRightToLeftText(text, CountedBytes(text, count));
}

bool ReadsRightToLeft(const char16_t* text, int count)
{
    return FlagOn() && text != nullptr && IsRightToLeftText(text, CountedUnits(text, count));
}

// Tests the caller's own text, before any sign is put in front: U+206E is itself above 0xFF and
// would make every text count as right to left. Null text, and any text while the switch is off,
// goes through with its arguments unchanged.
int DrawWide(gdi::HDC dc, const char16_t* text, int count, Rect* rect, uint32_t format)
{
    LibraryLock lock;
    if (!ReadsRightToLeft(text, count))
        return gdi::DrawTextW(dc, text, count, rect, format);
    // A negative count is resolved here, as the copy needs a real length: a count of -1 on a text
    // of five units gives a copy of six.
    DrawnText drawn = PrefixedCopy(text, CountedUnits(text, count));
    // Without a copy the caller's pointer and count are passed on as they came, a negative count
    // included; only the reading flag is added.
    if (!drawn.copied)
        return gdi::DrawTextW(dc, text, count, rect, format | kDtRtlReadingFlag);
    // The cast cannot overflow, because PrefixedCopy makes no copy for counts of INT_MAX or more.
    return gdi::DrawTextW(dc, drawn.Text(), static_cast<int>(drawn.Count()), rect, format | kDtRtlReadingFlag);
}

// Right-to-left reading stays set on the DC afterwards, as callers of the system expect.
void MarkRightToLeft(gdi::HDC dc)
{
    // The bit is added to the current alignment, so the caller's other alignment settings survive.
    gdi::SetTextAlign(dc, gdi::GetTextAlign(dc) | kTaRtlReadingFlag);
}

bool TextOutWide(gdi::HDC dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, const char16_t* text, int count,
                 const int32_t* spacing)
{
    LibraryLock lock;
    // Has to come before the copy, since PrefixedCopy must not be given null text.
    if (!FlagOn() || text == nullptr)
        return gdi::ExtTextOutW(dc, x, y, options, rect, text, count, spacing);
    size_t units = CountedUnits(text, count);
    DrawnText drawn = PrefixedCopy(text, units);
    // The test sees the text as it will be drawn. A sign in front, or one already inside the
    // count, is above 0xFF and is enough to mark the DC; only when no copy could be made do the
    // caller's other units decide. The mark must be set before the drawing call, which takes its
    // alignment from the DC.
    if (IsRightToLeftText(drawn.Text(), drawn.Count()))
        MarkRightToLeft(dc);
    if (!drawn.copied)
        return gdi::ExtTextOutW(dc, x, y, options, rect, text, count, spacing);
    // The sign in front takes no room of its own: the caller's advances follow a zero one,
    // and are read no further than the caller's count.
    std::vector<int32_t> advances;
    // Advances of 7, 9 and 4 for three units become 0, 7, 9 and 4 for the four units drawn.
    if (spacing != nullptr) {
        try {
            advances.reserve(units + 1);
            advances.push_back(0);
            advances.insert(advances.end(), spacing, spacing + units);
        } catch (const std::bad_alloc&) {
            // The caller's text is drawn with the caller's advances, since the prefixed text would
            // need one entry more than spacing holds. A mark already set on the DC stays.
            return gdi::ExtTextOutW(dc, x, y, options, rect, text, count, spacing);
        }
    }
    // Null spacing stays null, so the window system goes on choosing the advances itself.
    return gdi::ExtTextOutW(dc, x, y, options, rect, drawn.Text(), static_cast<int>(drawn.Count()),
                            spacing != nullptr ? advances.data() : nullptr);
}

}  // namespace
}  // namespace dextrel

extern "C" {

// The narrow forms add no sign, so text and count pass through untouched and only the flag may
// change. The lambda alters this call's own copy of format, and anything thrown inside gives 0.
int RTL_DrawTextA(gdi::HDC dc, const char* text, int count, Rect* rect, uint32_t format)
{
    return dextrel::Guarded("RTL_DrawTextA", 0, [&] {
        dextrel::LibraryLock lock;
        if (dextrel::ReadsRightToLeft(text, count))
            format |= dextrel::kDtRtlReadingFlag;
        return gdi::DrawTextA(dc, text, count, rect, format);
    });
}

int RTL_DrawTextExA(gdi::HDC dc, const char* text, int count, Rect* rect, uint32_t format, gdi::DrawTextParams* params)
{
    return dextrel::Guarded("RTL_DrawTextExA", 0, [&] {
        dextrel::LibraryLock lock;
        if (dextrel::ReadsRightToLeft(text, count))
            format |= dextrel::kDtRtlReadingFlag;
        return gdi::DrawTextExA(dc, text, count, rect, format, params);
    });
}

int RTL_DrawTextW(gdi::HDC dc, const char16_t* text, int count, Rect* rect, uint32_t format)
{
    // The lock is taken inside DrawWide, within the guarded body.
    return dextrel::Guarded("RTL_DrawTextW", 0, [&] { return dextrel::DrawWide(dc, text, count, rect, format); });
}

int RTL_DrawTextExW(gdi::HDC dc, const char16_t* text, int count, Rect* rect, uint32_t format,
                    gdi::DrawTextParams* /*params*/)
{
    return dextrel::Guarded("RTL_DrawTextExW", 0, [&] { return dextrel::DrawWide(dc, text, count, rect, format); });
}

bool RTL_TextOutA(gdi::HDC dc, int32_t x, int32_t y, const char* text, int count)
{
    return dextrel::Guarded("RTL_TextOutA", false, [&] {
        dextrel::LibraryLock lock;
        // Marks the DC before drawing, as this call has no format argument to carry the flag.
        if (dextrel::ReadsRightToLeft(text, count))
            dextrel::MarkRightToLeft(dc);
        return gdi::TextOutA(dc, x, y, text, count);
    });
}

bool RTL_ExtTextOutA(gdi::HDC dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, const char* text, int count,
                     const int32_t* spacing)
{
    return dextrel::Guarded("RTL_ExtTextOutA", false, [&] {
        dextrel::LibraryLock lock;
        if (dextrel::ReadsRightToLeft(text, count))
            dextrel::MarkRightToLeft(dc);
        // With no sign put in front, spacing still matches the text entry for entry and needs no
        // shifting.
        return gdi::ExtTextOutA(dc, x, y, options, rect, text, count, spacing);
    });
}

// Draws through ExtTextOutW even while the switch is off, with no options, rectangle or advances,
// so both wide forms share one path.
bool RTL_TextOutW(gdi::HDC dc, int32_t x, int32_t y, const char16_t* text, int count)
{
    return dextrel::Guarded("RTL_TextOutW", false,
                            [&] { return dextrel::TextOutWide(dc, x, y, 0, nullptr, text, count, nullptr); });
}

bool RTL_ExtTextOutW(gdi::HDC dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, const char16_t* text,
                     int count, const int32_t* spacing)
{
    return dextrel::Guarded("RTL_ExtTextOutW", false,
                            [&] { return dextrel::TextOutWide(dc, x, y, options, rect, text, count, spacing); });
}
}
