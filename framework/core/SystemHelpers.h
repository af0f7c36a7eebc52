// Small process-wide helpers: locale characters and the UI language, times and
// rounding, input state, key codes.
#pragma once

#include <cstdint>

#include "framework/core/CString.h"

namespace Tarvik {

// ---- locale ----
uint32_t GetDecimalSeparator();
// Replaces the characters read from the user locale (tests, and hosts that know better).
void SetLocaleCharacters(uint32_t decimal, uint32_t thousands, uint32_t positive = '+', uint32_t negative = '-');

CString GetUILocale();
// The process object's language when it has installed its source, else the UI locale.
CString GetUILanguage();
using UILanguageSource = bool (*)(CString& out);
void SetUILanguageSource(UILanguageSource source);
// The UI locale that the language table gives a language id; "en_US" when none.
CString UILocaleFromLanguageID(uint16_t languageID);
// The user's UI language as a language id, from LC_ALL, LC_MESSAGES or LANG.
uint16_t GetSystemUILanguageID();
CString GetUIFontFace();
int32_t AdjustFontSizeForLocale(int32_t size);
uint8_t GetDefaultGUICharset();
// The stock system font's character set, read once (defined by the graphics library,
// which reads the drawing layer).
uint8_t GetDefaultCharset();
// Writes at most 32 bytes, the terminating zero included. No monitors here: "DISPLAY".
void GetMonitorDeviceName(const void* monitor, char* name);

// ---- rounding ----
// (The tick clock and the double-click time are the window system's: framework/process.)
uint32_t SecondsToMilliseconds(double seconds);
int64_t SecondsToMilliseconds64(double seconds);
double Round(double x);
int32_t RoundToInt(double x);
int32_t RoundToInteger(double x);
int64_t RoundToInt64(double x);
double Floor(double x);
double Ceiling(double x);
double PassThroughRound(double x);
double RadiansToDegrees(double x);
double DegreesToRadians(double x);

// ---- input state ----
// The window layer installs its input state here; without one no key or button is
// down and the cursor stands at (0, 0).
struct CInputSource {
    // Bit 15: down; bit 0: toggled. asOfMessage picks the state of the current message.
    uint16_t (*keyState)(uint32_t virtualKey, bool asOfMessage);
    bool (*buttonsSwapped)();
    void (*cursorPosition)(int32_t& x, int32_t& y);
};
void SetInputSource(const CInputSource* source);

bool IsKeyDown(uint32_t virtualKey, bool asOfMessage);
bool IsPrimaryButtonDown(bool asOfMessage);
bool IsPrimaryButtonDown();
bool IsPrimaryMouseButtonDown();
bool IsSecondaryButtonDown(bool asOfMessage);
bool IsTertiaryButtonDown(bool asOfMessage);
void GetCursorPosition(int32_t& x, int32_t& y);

struct CModifierKeys {
    enum : uint32_t {
        kCommand = 0x1,
        kOption = 0x2,
        kControl = 0x4,
        kShift = 0x8,
        kCapsLock = 0x10,
        kSpace = 0x20,
        kPageScroll = 0x40  // the wheel scrolls by pages
    };
    uint32_t bits = 0;

    void SetCommand(bool on) { SetBit(kCommand, on); }
    void SetOption(bool on) { SetBit(kOption, on); }
    void SetControl(bool on) { SetBit(kControl, on); }
    void SetShift(bool on) { SetBit(kShift, on); }
    void SetCapsLock(bool on) { SetBit(kCapsLock, on); }
    void SetSpaceBar(bool on) { SetBit(kSpace, on); }
    void SetPageScroll(bool on) { SetBit(kPageScroll, on); }
    // Command and the bits above shift do not take part.
    bool SameOptionControlShift(const CModifierKeys& other) const
    {
        constexpr uint32_t mask = kOption | kControl | kShift;
        return (bits & mask) == (other.bits & mask);
    }
    void SetBit(uint32_t bit, bool on) { bits = on ? (bits | bit) : (bits & ~bit); }

    static CModifierKeys GetCurrent(bool asOfMessage);
    static void GetCurrent(CModifierKeys& out, bool asOfMessage) { out = GetCurrent(asOfMessage); }
};

uint32_t KeyCodeToVirtualKey(uint32_t keyCode);

// ---- threads and defaults ----
bool IsMainThread();
// Marks the calling thread as the one that ran the framework's start-up.
void SetMainThread();
bool DefaultTrue();
bool DefaultFalse();
int32_t ParseInteger(const CString& text);

}  // namespace Tarvik
