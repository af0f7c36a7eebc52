// The text clipboard of this process.
//
// The clipboard holds one UTF-16 text (at most kMaxClipboardUnits units) that any
// window of the process reads back; it is opened, emptied, filled and closed as the
// system's clipboard is, by one window (or none) at a time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Ui.h"

namespace platform::ui {

enum : uint32_t { kCfText = 1, kCfUnicodeText = 13 };
inline constexpr size_t kMaxClipboardUnits = size_t{1} << 20;
// Fails while another window holds it open.
bool OpenClipboard(HWND owner);
bool CloseClipboard();
// Only while open; drops the text.
bool EmptyClipboard();
// Only while open; text longer than kMaxClipboardUnits is refused.
bool SetClipboardText(const std::u16string& text);
// Readable without opening; false when it holds no text.
bool GetClipboardText(std::u16string& out);
// kCfText and kCfUnicodeText are both answered by the one text.
bool IsClipboardFormatAvailable(uint32_t format);
HWND GetOpenClipboardWindow();

namespace test {
// Empties and closes the clipboard.
void ResetClipboard();
}  // namespace test

}  // namespace platform::ui
