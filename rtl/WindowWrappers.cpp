// Windows, message boxes and menus: right-to-left extended styles for new windows, the
// reading flags for message boxes whose text reads right to left, and menus built from the
// right-ordered template.
#include <string>

#include "platform/ui/Menu.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "rtl/State.h"
#include "rtl/TextRules.h"

namespace ui = platform::ui;

namespace dextrel {
namespace {

constexpr uint32_t kMbRightToLeft = 0x180000;  // right-aligned, read right to left
constexpr uint32_t kWsExRtlReading = 0x2000;
constexpr uint32_t kWsExMirrored = 0x7000;  // right-aligned, read right to left, scroll bar left

// UTF-8 as UTF-16; a byte that starts no well-formed character stands for U+FFFD.
std::u16string WideFromUtf8(const char* text)
{
    std::u16string wide;
    if (text == nullptr)
        return wide;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        unsigned n = *p < 0x80 ? 0 : (*p >> 5) == 6 ? 1 : (*p >> 4) == 14 ? 2 : (*p >> 3) == 30 ? 3 : 4;
        uint32_t c = n == 0 ? *p : *p & (0x3F >> n);
        unsigned k = 1;
        for (; n < 4 && k <= n && (p[k] & 0xC0) == 0x80; ++k)
            c = (c << 6) | (p[k] & 0x3F);
        bool whole = n < 4 && k == n + 1 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (!whole) {
            c = 0xFFFD;
            k = k > 1 ? k : 1;
        }
        if (c >= 0x10000) {
            wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<char16_t>(c);
        }
        p += k;
    }
    return wide;
}

std::u16string WideOrEmpty(const char16_t* text)
{
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// A class below 0x10000 is an atom: it counts as every other window.
bool IsAtom(const void* className)
{
    return reinterpret_cast<uintptr_t>(className) < 0x10000;
}

bool SameClassName(const std::u16string& name, const char* ascii)
{
    size_t i = 0;
    for (; ascii[i] != 0; ++i) {
        if (i >= name.size())
            return false;
        char16_t c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char16_t>(c - 'A' + 'a');
        if (c != static_cast<char16_t>(ascii[i]))
            return false;
    }
    return i == name.size();
}

uint32_t ExtendedStyleAdded(bool atom, const std::u16string& className, uint32_t style)
{
    if (!atom && SameClassName(className, "static") && (style & 0x0C) != 0)
        return kWsExRtlReading;
    if (!atom && SameClassName(className, "button") && (style & 0x1E) == 0)
        return kWsExRtlReading;
    return kWsExMirrored;
}

// Our window system names classes only: an atom reaches it as an empty name, which it
// refuses.
ui::HWND CreateWindowUnderLock(uint32_t exStyle, bool atom, const std::u16string& className,
                               const std::u16string& windowName, uint32_t style, int32_t x, int32_t y, int32_t width,
                               int32_t height, ui::HWND parent, uintptr_t menu, void* instance, void* param)
{
    if (FlagOn())
        exStyle |= ExtendedStyleAdded(atom, className, style);
    return ui::CreateWindowEx(exStyle, atom ? std::u16string() : className, windowName, style, x, y, width, height,
                              parent, menu, instance, param);
}

// The type of a box whose text (to its end) decides; the caption is never tested.
uint32_t BoxType(uint32_t type, bool readsRightToLeft)
{
    return FlagOn() && readsRightToLeft ? type | kMbRightToLeft : type;
}

uint32_t BoxTypeForText(uint32_t type, const char* text)
{
    return BoxType(type, text != nullptr && IsRightToLeftText(text, CountedBytes(text, -1)));
}

uint32_t BoxTypeForText(uint32_t type, const char16_t* text)
{
    return BoxType(type, text != nullptr && IsRightToLeftText(text, CountedUnits(text, -1)));
}

// The right-ordered template of the stored module while the switch is on, or null.
ui::HMENU LoadRightOrderedMenu()
{
    void* module = StoredModule();
    if (!FlagOn() || module == nullptr)
        return nullptr;
    return ui::LoadMenuA(module, ui::MakeIntResourceA(1));
}

}  // namespace
}  // namespace dextrel

extern "C" {

ui::HWND RTL_CreateWindowExA(uint32_t exStyle, const char* className, const char* windowName, uint32_t style, int32_t x,
                             int32_t y, int32_t width, int32_t height, ui::HWND parent, uintptr_t menu, void* instance,
                             void* param)
{
    return dextrel::Guarded("RTL_CreateWindowExA", ui::HWND{nullptr}, [&] {
        dextrel::LibraryLock lock;
        bool atom = dextrel::IsAtom(className);
        return dextrel::CreateWindowUnderLock(exStyle, atom, atom ? std::u16string() : dextrel::WideFromUtf8(className),
                                              dextrel::WideFromUtf8(windowName), style, x, y, width, height, parent,
                                              menu, instance, param);
    });
}

ui::HWND RTL_CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* windowName, uint32_t style,
                             int32_t x, int32_t y, int32_t width, int32_t height, ui::HWND parent, uintptr_t menu,
                             void* instance, void* param)
{
    return dextrel::Guarded("RTL_CreateWindowExW", ui::HWND{nullptr}, [&] {
        dextrel::LibraryLock lock;
        bool atom = dextrel::IsAtom(className);
        return dextrel::CreateWindowUnderLock(exStyle, atom, atom ? std::u16string() : dextrel::WideOrEmpty(className),
                                              dextrel::WideOrEmpty(windowName), style, x, y, width, height, parent,
                                              menu, instance, param);
    });
}

int RTL_MessageBoxA(ui::HWND owner, const char* text, const char* caption, uint32_t type)
{
    return dextrel::Guarded("RTL_MessageBoxA", 0, [&] {
        dextrel::LibraryLock lock;
        return ui::MessageBoxA(owner, text, caption, dextrel::BoxTypeForText(type, text));
    });
}

int RTL_MessageBoxExA(ui::HWND owner, const char* text, const char* caption, uint32_t type, uint16_t language)
{
    return dextrel::Guarded("RTL_MessageBoxExA", 0, [&] {
        dextrel::LibraryLock lock;
        return ui::MessageBoxExA(owner, text, caption, dextrel::BoxTypeForText(type, text), language);
    });
}

int RTL_MessageBoxW(ui::HWND owner, const char16_t* text, const char16_t* caption, uint32_t type)
{
    return dextrel::Guarded("RTL_MessageBoxW", 0, [&] {
        dextrel::LibraryLock lock;
        return ui::MessageBoxW(owner, text, caption, dextrel::BoxTypeForText(type, text));
    });
}

int RTL_MessageBoxExW(ui::HWND owner, const char16_t* text, const char16_t* caption, uint32_t type, uint16_t language)
{
    return dextrel::Guarded("RTL_MessageBoxExW", 0, [&] {
        dextrel::LibraryLock lock;
        return ui::MessageBoxExW(owner, text, caption, dextrel::BoxTypeForText(type, text), language);
    });
}

ui::Handle RTL_CreateMenu()
{
    return dextrel::Guarded("RTL_CreateMenu", ui::Handle{nullptr}, [] {
        dextrel::LibraryLock lock;
        if (ui::HMENU bar = dextrel::LoadRightOrderedMenu()) {
            // Only the right order is wanted: the placeholder pop-up goes, and since removing
            // an item leaves its pop-up alive, it is destroyed rather than leaked per call.
            ui::HMENU placeholder = ui::GetSubMenu(bar, 0);
            (void)ui::RemoveMenu(bar, 0, ui::kMfByPosition);
            if (placeholder != nullptr)
                (void)ui::DestroyMenu(placeholder);
            return bar;
        }
        return ui::CreateMenu();
    });
}

ui::Handle RTL_CreatePopupMenu()
{
    return dextrel::Guarded("RTL_CreatePopupMenu", ui::Handle{nullptr}, [] {
        dextrel::LibraryLock lock;
        ui::HMENU bar = dextrel::LoadRightOrderedMenu();
        ui::HMENU popup = bar != nullptr ? ui::GetSubMenu(bar, 0) : nullptr;
        if (popup == nullptr) {
            if (bar != nullptr)
                (void)ui::DestroyMenu(bar);
            return ui::CreatePopupMenu();
        }
        (void)ui::RemoveMenu(popup, 0, ui::kMfByPosition);
        // Taken out of the bar, the pop-up outlives it, and the bar is not left behind.
        (void)ui::RemoveMenu(bar, 0, ui::kMfByPosition);
        (void)ui::DestroyMenu(bar);
        return popup;
    });
}
}
