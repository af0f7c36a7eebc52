// Message boxes and beeps: headless, each box logged and answered by the test
// script, the queued answers or its default button (TestHooks.h sets those).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Handles.h"

namespace platform::ui {

enum : uint32_t {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbAbortRetryIgnore = 0x2,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbRetryCancel = 0x5,
    kMbCancelTryContinue = 0x6,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
    kMbDefButton2 = 0x100,
    kMbDefButton3 = 0x200,
    kMbDefButton4 = 0x300,
    kMbSystemModal = 0x1000,
    kMbTaskModal = 0x2000,
    kMbSetForeground = 0x10000,
    kMbTopmost = 0x40000,
    kMbRight = 0x80000,
    kMbRtlReading = 0x100000,
};
enum : int {
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
    kIdTryAgain = 10,
    kIdContinue = 11
};
// Shows a box: while it is up, the top-level window of the owner (task-modal
// without an owner: every enabled top-level window of the thread) is disabled and
// the test script runs; then the box answers the script's nonzero answer, else the
// next queued answer, else its default button. Each box is logged (standard error
// and the box log).
int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, uint32_t type);
void MessageBeep(uint32_t type);
struct LoggedBox {
    std::u16string text, caption;
    uint32_t type = 0;
    int answer = 0;
    // ---- recorded with the box ----
    HWND owner = nullptr;
    uint16_t language = 0;  // of the Ex forms
    bool ansi = false;      // shown by an A form
};
std::vector<LoggedBox> TakeMessageBoxLog();
uint32_t TakeBeepCount();

// ---- message boxes: the system's forms ----
// A null text is empty; a null caption is "Error". The A forms speak UTF-8.
int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type);
int MessageBoxA(HWND owner, const char* text, const char* caption, uint32_t type);
int MessageBoxExW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type, uint16_t language);
int MessageBoxExA(HWND owner, const char* text, const char* caption, uint32_t type, uint16_t language);
// The types of the beeps since the last take, in order (TakeBeepCount takes them too).
std::vector<uint32_t> TakeBeeps();

}  // namespace platform::ui
