// The tool-tip control: a system window class ("tooltips_class32") that keeps a
// list of tools, watches the mouse messages relayed to it, and after the initial
// delay on the window system's clock asks the tool's window for its text
// (kMsgNotify with kTtnGetDispInfoW) and shows the tip.
//
// Headless, a shown tip is a visible, topmost, borderless popup placed below the
// cursor, sized by a fixed per-character estimate (the control cannot measure text
// without the drawing layer); what it shows is readable through test::ToolTipOf.
// Mouse messages reach the control only through kTtmRelayEvent: kTtfSubclass is
// kept with the tool but does not hook the tool's window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/Ui.h"

namespace platform::ui {

inline constexpr char16_t kToolTipsClassName[] = u"tooltips_class32";

enum : uint32_t {
    kMsgNotify = 0x004E,        // wParam: the sender's id; lParam: NotifyHeader* (first field of the record)
    kMsgNotifyFormat = 0x0055,  // wParam: the asking window; lParam: kNfQuery
    kTtmActivate = kMsgUser + 1,
    kTtmSetDelayTime = kMsgUser + 3,  // wParam: kTtdt*; lParam: milliseconds in the low word, -1 default
    kTtmAddToolA = kMsgUser + 4,      // lParam: ToolInfoA*; answers 1 when added
    kTtmDelToolA = kMsgUser + 5,
    kTtmRelayEvent = kMsgUser + 7,  // lParam: Msg*
    kTtmGetToolCount = kMsgUser + 13,
    kTtmSetMaxTipWidth = kMsgUser + 24,  // lParam: pixels, -1 none; answers the previous width
    kTtmGetMaxTipWidth = kMsgUser + 25,
    kTtmPop = kMsgUser + 28,
    kTtmAddToolW = kMsgUser + 50,  // lParam: ToolInfo*; answers 1 when added
    kTtmDelToolW = kMsgUser + 51,
};

// Notification codes are negative numbers carried in an unsigned field.
enum : uint32_t {
    kTtnGetDispInfoW = static_cast<uint32_t>(-530),
    kTtnShow = static_cast<uint32_t>(-521),
    kTtnPop = static_cast<uint32_t>(-522),
};

// kMsgNotifyFormat: the control asks each tool's window on kTtmAddTool*; the answer
// is recorded only, text requests are always kTtnGetDispInfoW.
enum : uint32_t { kNfQuery = 3, kNfrAnsi = 1, kNfrUnicode = 2 };

// Control style, tool flags and delay kinds.
enum : uint32_t { kTtsAlwaysTip = 0x1, kTtsNoPrefix = 0x2 };
enum : uint32_t {
    kTtfIdIsHwnd = 0x1,
    kTtfCenterTip = 0x2,
    kTtfRtlReading = 0x4,
    kTtfSubclass = 0x10,
    kTtfDiSetItem = 0x8000,  // in a display-info answer: keep the text
};
enum : uint32_t { kTtdtAutomatic = 0, kTtdtReshow = 1, kTtdtAutopop = 2, kTtdtInitial = 3 };

// The text pointer that makes the control ask the tool's window for the text.
inline char16_t* const kTextCallbackW = reinterpret_cast<char16_t*>(-1);
inline char* const kTextCallbackA = reinterpret_cast<char*>(-1);

// A tool. size must be sizeof the record (72 on this 64-bit layout; the 32-bit 44
// is refused). With kTtfIdIsHwnd, id is the tool's own window and rect is unused;
// otherwise rect is the tool's area in the client coordinates of window.
template <typename Char>
struct BasicToolInfo {
    uint32_t size = sizeof(BasicToolInfo);
    uint32_t flags = 0;
    HWND window = nullptr;
    uintptr_t id = 0;
    Rect rect;
    void* instance = nullptr;
    Char* text = nullptr;  // null: no text; kTextCallback*: ask the window
    LPARAM lParam = 0;
    void* reserved = nullptr;
};
using ToolInfo = BasicToolInfo<char16_t>;
using ToolInfoA = BasicToolInfo<char>;
static_assert(sizeof(ToolInfo) == 72 && offsetof(ToolInfo, text) == 48 && sizeof(ToolInfoA) == 72);

// The head of every kMsgNotify record.
struct NotifyHeader {
    HWND from = nullptr;
    uintptr_t idFrom = 0;
    uint32_t code = 0;
};

// kTtnGetDispInfoW: the window answers by pointing text at its string, or by
// writing into buffer and pointing text there; kTtfDiSetItem in flags makes the
// control keep the text for later showings.
struct ToolTipDispInfo {
    NotifyHeader header;
    char16_t* text = nullptr;
    char16_t buffer[80] = {};
    void* instance = nullptr;
    uint32_t flags = 0;
    LPARAM lParam = 0;
};
static_assert(sizeof(NotifyHeader) == 24 && offsetof(ToolTipDispInfo, buffer) == 32 && sizeof(ToolTipDispInfo) == 216);

namespace test {
// What a tooltip control shows and what the tool's window last answered.
struct ToolTipState {
    bool shown = false;
    bool pending = false;  // a relayed move started the initial delay
    uintptr_t toolId = 0;  // of the tool shown or pending
    HWND toolWindow = nullptr;
    std::u16string text;  // shown text
    int32_t maxTipWidth = -1;
    uint32_t initialDelay = 0, autopopDelay = 0, reshowDelay = 0;
    uint32_t notifyFormat = 0;    // the answer to the format query of the last tool added
    uint32_t dispInfoCount = 0;   // kTtnGetDispInfoW notifications sent
    uint32_t dispInfoFlags = 0;   // flags of the last answer
    std::u16string dispInfoText;  // text of the last answer
};
// False when the window is not a tooltip control.
bool ToolTipOf(HWND toolTip, ToolTipState& out);
}  // namespace test

}  // namespace platform::ui
