// The process's text clipboard.
#include <mutex>
#include <optional>

#include "platform/ui/Clipboard.h"

namespace platform::ui {

namespace {

struct ClipboardState {
    std::mutex lock;
    bool open = false;
    // May be null while the clipboard is open, so `open` has to be kept separately.
    HWND opener = nullptr;
    std::optional<std::u16string> text;
};

// Built on first use, which the language makes happen once even when several threads arrive
// together.
ClipboardState& Clipboard()
{
    static ClipboardState state;
    return state;
}

}  // namespace

// Openings are not counted: one CloseClipboard ends them all. Callers that pass null count as the
// same opener.
bool OpenClipboard(HWND owner)
{
    ClipboardState& c = Clipboard();
    std::lock_guard lock(c.lock);
    // The same window may open it again, as the system allows.
    if (c.open && c.opener != owner)
        return false;
    c.open = true;
    c.opener = owner;
    return true;
}

bool CloseClipboard()
{
    ClipboardState& c = Clipboard();
    std::lock_guard lock(c.lock);
    if (!c.open)
        return false;
    // The text stays, since reading does not need an open clipboard.
    c.open = false;
    c.opener = nullptr;
    return true;
}

bool EmptyClipboard()
{
    ClipboardState& c = Clipboard();
    std::lock_guard lock(c.lock);
    if (!c.open)
        return false;
    c.text.reset();
    return true;
}

bool SetClipboardText(const std::u16string& text)
{
    ClipboardState& c = Clipboard();
    std::lock_guard lock(c.lock);
    // Exactly 1048576 units are still accepted. A refused text leaves the earlier one in place.
    if (!c.open || text.size() > kMaxClipboardUnits)
        return false;
    c.text = text;
    return true;
}

bool GetClipboardText(std::u16string& out)
{
    ClipboardState& c = Clipboard();
    std::lock_guard lock(c.lock);
    // An empty string that was set counts as text; false means that nothing was set since the last
    // reset.
    if (!c.text)
        return false;
    out = *c.text;
    return true;
}

bool IsClipboardFormatAvailable(uint32_t format)
{
    ClipboardState& c = Clipboard();
    std::lock_guard lock(c.lock);
    return (format == kCfText || format == kCfUnicodeText) && c.text.has_value();
}

// Null has two meanings: closed, or opened without a window.
HWND GetOpenClipboardWindow()
{
    ClipboardState& c = Clipboard();
    std::lock_guard lock(c.lock);
    return c.open ? c.opener : nullptr;
}

void test::ResetClipboard()
{
    ClipboardState& c = Clipboard();
    std::lock_guard lock(c.lock);
    c.open = false;
    c.opener = nullptr;
    c.text.reset();
}

}  // namespace platform::ui
