// The right-to-left wrapper library (libDextrel.so): one process-wide switch that, when on,
// makes text, windows, menus and message boxes read right to left. While it is off every
// wrapper hands its arguments to the window system unchanged.
//
// Wide text is UTF-16 (const char16_t*); the A forms take UTF-8, counted in bytes. Every
// export but RTL_SetHandle holds the library's one lock, which the same thread may take
// again, for the whole call, the window-system call included.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Handles.h"

extern "C" {

// Stores the module whose menu resource 1 the menu wrappers load.
void RTL_SetHandle(void* module);
// Only the low byte of the flag counts; without a stored module, stores the program's.
void RTL_Init(int flag);
uint8_t RTL_IsRTL();
// A script code of 4 makes text of digits and number signs read right to left.
void RTL_UIScript_Init(int32_t script);
int32_t RTL_UIScript();

int RTL_DrawTextA(platform::gdi::HDC dc, const char* text, int count, platform::ui::Rect* rect, uint32_t format);
int RTL_DrawTextExA(platform::gdi::HDC dc, const char* text, int count, platform::ui::Rect* rect, uint32_t format,
                    platform::gdi::DrawTextParams* params);
int RTL_DrawTextW(platform::gdi::HDC dc, const char16_t* text, int count, platform::ui::Rect* rect, uint32_t format);
// Draws as RTL_DrawTextW does; the parameter record is left unread.
int RTL_DrawTextExW(platform::gdi::HDC dc, const char16_t* text, int count, platform::ui::Rect* rect, uint32_t format,
                    platform::gdi::DrawTextParams* params);
bool RTL_TextOutA(platform::gdi::HDC dc, int32_t x, int32_t y, const char* text, int count);
bool RTL_TextOutW(platform::gdi::HDC dc, int32_t x, int32_t y, const char16_t* text, int count);
bool RTL_ExtTextOutA(platform::gdi::HDC dc, int32_t x, int32_t y, uint32_t options, const platform::ui::Rect* rect,
                     const char* text, int count, const int32_t* spacing);
bool RTL_ExtTextOutW(platform::gdi::HDC dc, int32_t x, int32_t y, uint32_t options, const platform::ui::Rect* rect,
                     const char16_t* text, int count, const int32_t* spacing);

int RTL_MessageBoxA(platform::ui::HWND owner, const char* text, const char* caption, uint32_t type);
int RTL_MessageBoxExA(platform::ui::HWND owner, const char* text, const char* caption, uint32_t type,
                      uint16_t language);
int RTL_MessageBoxW(platform::ui::HWND owner, const char16_t* text, const char16_t* caption, uint32_t type);
int RTL_MessageBoxExW(platform::ui::HWND owner, const char16_t* text, const char16_t* caption, uint32_t type,
                      uint16_t language);

// A class below 0x10000 is an atom, not a name.
platform::ui::HWND RTL_CreateWindowExA(uint32_t exStyle, const char* className, const char* windowName, uint32_t style,
                                       int32_t x, int32_t y, int32_t width, int32_t height, platform::ui::HWND parent,
                                       uintptr_t menu, void* instance, void* param);
platform::ui::HWND RTL_CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* windowName,
                                       uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                                       platform::ui::HWND parent, uintptr_t menu, void* instance, void* param);

platform::ui::Handle RTL_CreateMenu();
platform::ui::Handle RTL_CreatePopupMenu();
}
