// The tool-tip control's window procedure and its per-control state.
#include "platform/ui/ToolTips.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "platform/ui/WindowManager.h"

namespace platform::ui {

using namespace detail;

namespace {

// A hostile or unterminated text stops here instead of being read without end.
constexpr size_t kMaxTipText = 4096;
// The ids let the kMsgTimer case tell the two timers apart: the first leads to ShowTip, the second
// to HideTip.
constexpr uintptr_t kInitialTimer = 1;
constexpr uintptr_t kAutopopTimer = 2;
// The tip sits below the cursor's hot spot, clear of the cursor itself.
constexpr int32_t kBelowCursor = 20;
// Text is not measured, so ShowTip sizes the tip from these estimates, in pixels. Padding is added
// twice to the width but once to the height.
constexpr int32_t kCharWidth = 7;
constexpr int32_t kLineHeight = 16;
constexpr int32_t kPadding = 4;

// The control's own copy of an added tool. Window and id together are its key for FindTool and
// DeleteTool, and the text is copied, so the caller's string need not outlive the add message.
struct TipTool {
    uint32_t flags = 0;
    HWND window = nullptr;
    uintptr_t id = 0;
    Rect rect;
    std::u16string text;
    // True when the text must be asked for at each showing. AskForText clears it once an answer
    // carries kTtfDiSetItem.
    bool callback = false;
    LPARAM lParam = 0;
};

// The record of one tip window, created at kMsgNcCreate and erased at kMsgNcDestroy. It is read
// and written only under ControlsLock.
struct TipControl {
    std::vector<TipTool> tools;
    bool active = true;
    // Zero or less means no limit, so ShowTip keeps the text on one line.
    int32_t maxTipWidth = -1;
    uint32_t initialDelay = 0, autopopDelay = 0, reshowDelay = 0;
    // The tool under the mouse (shown or pending) by its window and id.
    bool hasCurrent = false;
    // Kept as a key and not as a TipTool pointer, because adding or deleting tools moves the
    // vector's elements. The values stay behind after HideTip and count only while hasCurrent is
    // true.
    HWND currentWindow = nullptr;
    uintptr_t currentId = 0;
    // Pending runs from a relayed move until ShowTip takes it up, and shown from the placed window
    // until the tip is hidden or another tool's delay starts.
    bool shown = false, pending = false;
    Point lastPoint;
    std::u16string shownText;
    uint32_t notifyFormat = 0, dispInfoCount = 0, dispInfoFlags = 0;
    std::u16string dispInfoText;
};

// Guards the whole map and its records. The mutex is not recursive, and a sent message can come
// back into ToolTipWindowProc, which locks again, so messages are sent and windows shown or moved
// only with it released.
std::mutex& ControlsLock()
{
    static std::mutex lock;
    return lock;
}

// Callers hold ControlsLock for as long as they use the map or a reference into it. After the lock
// has been dropped, a record must be looked up again, since the window may have been destroyed
// meanwhile.
std::map<HWND, TipControl>& Controls()
{
    static std::map<HWND, TipControl> controls;
    return controls;
}

// Copies at most kMaxTipText units, and longer text is cut there. One-byte text is gathered first
// and then converted as a whole, so characters are not converted one by one.
template <typename Char>
std::u16string BoundedText(const Char* text)
{
    std::basic_string<Char> out;
    for (size_t i = 0; text[i] != 0 && i < kMaxTipText; ++i)
        out += text[i];
    if constexpr (sizeof(Char) == 1)
        return Utf16OfText(out);
    else
        return out;
}

// Derives the delays from the double-click time: with 500 ms the initial delay is 500, autopop
// 5000 and reshow 100. Automatic resets all three, another kind only its own, and an unknown kind
// nothing.
void SetDefaultDelays(TipControl& c, uint32_t which)
{
    uint32_t base = GetDoubleClickTime();
    if (which == kTtdtAutomatic || which == kTtdtInitial)
        c.initialDelay = base;
    if (which == kTtdtAutomatic || which == kTtdtAutopop)
        c.autopopDelay = base * 10;
    if (which == kTtdtAutomatic || which == kTtdtReshow)
        c.reshowDelay = base / 5;
}

// Sets one delay, or with kTtdtAutomatic all three in the same 1 : 10 : 1/5 proportion as the
// defaults.
void SetDelay(TipControl& c, WPARAM which, LPARAM value)
{
    // Only the low word counts, read as signed, so the largest delay that can be set is 32767 ms.
    // A low word of 0x8000 or more is negative and restores the default, just as -1 does.
    auto ms = static_cast<int16_t>(value & 0xFFFF);
    if (value == -1 || ms < 0) {
        SetDefaultDelays(c, static_cast<uint32_t>(which));
        return;
    }
    auto v = static_cast<uint32_t>(static_cast<uint16_t>(ms));
    switch (which) {
        case kTtdtAutomatic:
            c.initialDelay = v;
            c.autopopDelay = v * 10;
            c.reshowDelay = v / 5;
            break;
        case kTtdtInitial: c.initialDelay = v; break;
        case kTtdtAutopop: c.autopopDelay = v; break;
        case kTtdtReshow: c.reshowDelay = v; break;
        default: break;
    }
}

template <typename Char>
LRESULT AddTool(TipControl& c, const BasicToolInfo<Char>* info)
{
    // The size check comes before the other fields are read, so a record of another layout is
    // refused with 0 and leaves the list unchanged.
    if (info == nullptr || info->size != sizeof(BasicToolInfo<Char>))
        return 0;
    // The values follow TipTool's field order; a field inserted in the struct must be inserted
    // here too.
    TipTool tool{info->flags, info->window, info->id, info->rect, {}, false, info->lParam};
    // The pointer value -1 is a marker and must be tested before the text is read as a string. A
    // null text leaves the tool with an empty string, for which ShowTip shows nothing.
    if (reinterpret_cast<intptr_t>(info->text) == -1)
        tool.callback = true;
    else if (info->text != nullptr)
        tool.text = BoundedText(info->text);
    // Duplicates are not refused: FindTool then finds the one added first, while DeleteTool
    // removes them all.
    c.tools.push_back(std::move(tool));
    return 1;
}

template <typename Char>
void DeleteTool(TipControl& c, const BasicToolInfo<Char>* info)
{
    if (info == nullptr || info->size != sizeof(BasicToolInfo<Char>))
        return;
    // A tip already on screen stays up. If the tool was only pending, ShowTip no longer finds it
    // and shows nothing.
    std::erase_if(c.tools, [&](const TipTool& t) { return t.window == info->window && t.id == info->id; });
}

// The pointer is valid only while the lock is held and the list is unchanged.
TipTool* FindTool(TipControl& c, HWND window, uintptr_t id)
{
    for (TipTool& t : c.tools)
        if (t.window == window && t.id == id)
            return &t;
    return nullptr;
}

Point PointOf(LPARAM packed)
{
    // Each half is sign-extended because coordinates can be negative: a low word of 0xFFFF becomes
    // x = -1, not 65535.
    return Point{static_cast<int16_t>(packed & 0xFFFF), static_cast<int16_t>((packed >> 16) & 0xFFFF)};
}

// The tool that a relayed mouse message lies over.
const TipTool* ToolAt(const TipControl& c, const Msg& msg)
{
    Point p = PointOf(msg.lParam);
    // The first match in the order of adding wins where areas overlap.
    for (const TipTool& t : c.tools) {
        // With kTtfIdIsHwnd the whole window named by id is the tool and the point is ignored.
        // Otherwise the rectangle is half open: with left 10 and right 20, x = 10 hits and x = 20
        // misses.
        if ((t.flags & kTtfIdIsHwnd) != 0 ? reinterpret_cast<HWND>(t.id) == msg.window
                                          : t.window == msg.window && p.x >= t.rect.left && p.x < t.rect.right &&
                                                p.y >= t.rect.top && p.y < t.rect.bottom)
            return &t;
    }
    return nullptr;
}

// Ends a shown or pending tip. Clearing hasCurrent makes the next relayed move count as entering a
// tool afresh, even over the same one, so it waits the initial delay again.
void HideTip(HWND tip)
{
    bool wasShown = false;
    {
        std::lock_guard<std::mutex> hold(ControlsLock());
        auto it = Controls().find(tip);
        if (it == Controls().end())
            return;
        // Read before the flags are reset, so that a tip which was merely pending does not cause a
        // ShowWindow call.
        wasShown = it->second.shown;
        it->second.shown = it->second.pending = it->second.hasCurrent = false;
        it->second.shownText.clear();
    }
    // Stops a timer that may not be running; either way none runs after this.
    (void)KillTimer(tip, kInitialTimer);
    (void)KillTimer(tip, kAutopopTimer);
    if (wasShown)
        ShowWindow(tip, kSwHide);
}

// Asks the tool's window for the text; answers it (empty: nothing to show).
std::u16string AskForText(HWND tip, const TipTool& tool)
{
    ToolTipDispInfo info;
    info.header = NotifyHeader{tip, tool.id, kTtnGetDispInfoW};
    info.lParam = tool.lParam;
    // Sent without the lock, as the tool's window may send messages to this control while it
    // answers. The call returns only after the answer, so the record can live on the stack.
    SendMessage(tool.window, kMsgNotify, tool.id, reinterpret_cast<LPARAM>(&info));
    std::u16string text;
    // An answer in the buffer is forced to end within its 80 units. The record's text pointer
    // starts null, so a window that leaves it alone gives no text.
    if (info.text == info.buffer) {
        info.buffer[std::size(info.buffer) - 1] = 0;
        text = info.buffer;
    } else if (info.text != nullptr && info.text != kTextCallbackW) {
        text = BoundedText(info.text);
    }
    std::lock_guard<std::mutex> hold(ControlsLock());
    // The control may have been destroyed during the send, and its record is then gone.
    auto it = Controls().find(tip);
    if (it == Controls().end())
        return {};
    TipControl& c = it->second;
    ++c.dispInfoCount;
    c.dispInfoFlags = info.flags;
    c.dispInfoText = text;
    // The tool is looked up again by key, because the list may have changed while the window
    // answered. The saved text is used for later showings without asking.
    if (TipTool* kept = (info.flags & kTtfDiSetItem) != 0 ? FindTool(c, tool.window, tool.id) : nullptr) {
        kept->text = text;
        kept->callback = false;
    }
    return text;
}

// Runs when the initial timer fires, or directly from RelayToTip for a zero delay. Taking pending
// back to false under the lock makes one relayed move lead to at most one showing.
void ShowTip(HWND tip)
{
    TipTool tool;
    int32_t maxWidth = -1;
    uint32_t autopop = 0;
    {
        std::lock_guard<std::mutex> hold(ControlsLock());
        auto it = Controls().find(tip);
        if (it == Controls().end() || !it->second.pending)
            return;
        TipControl& c = it->second;
        c.pending = false;
        TipTool* found = FindTool(c, c.currentWindow, c.currentId);
        if (found == nullptr)
            return;
        // A copy, since the list can change as soon as the lock is released.
        tool = *found;
        maxWidth = c.maxTipWidth;
        autopop = c.autopopDelay;
    }
    // Stops a timer that may not be running; either way none runs after this.
    (void)KillTimer(tip, kInitialTimer);
    std::u16string text = tool.callback ? AskForText(tip, tool) : tool.text;
    // The tip window is checked again because answering the text request may have destroyed it.
    if (text.empty() || !IsWindow(tip))
        return;
    // Estimates the size: 30 characters give 210 pixels, and a maximum width of 100 makes that
    // (210 + 99) / 100 = 3 lines. With padding the window is 108 by 52.
    auto natural = static_cast<int32_t>(std::min(text.size(), kMaxTipText)) * kCharWidth;
    int32_t width = maxWidth > 0 ? std::min(natural, maxWidth) : natural;
    int32_t lines = width > 0 ? (natural + width - 1) / width : 1;
    Point at = GetCursorPos();
    // The tip is a window of ours, alive while it shows.
    (void)SetWindowPos(tip, kHwndTopmost, at.x, at.y + kBelowCursor, width + 2 * kPadding,
                       lines * kLineHeight + kPadding, kSwpNoActivate | kSwpShowWindow);
    {
        std::lock_guard<std::mutex> hold(ControlsLock());
        auto it = Controls().find(tip);
        if (it == Controls().end())
            return;
        // Recorded only once the window has been placed, so shown is not set for a tip without
        // text.
        it->second.shown = true;
        it->second.shownText = text;
    }
    // The tip is a live window of ours, and a window timer fails for nothing else.
    if (autopop != 0)
        (void)SetTimer(tip, kAutopopTimer, autopop, nullptr);
}

// A move onto a new tool starts its delay (the short reshow delay when a tip is up);
// a move off every tool or any button hides the tip.
void RelayToTip(HWND tip, const Msg* msg)
{
    if (msg == nullptr || msg->message < kMsgMouseFirst || msg->message > kMsgMouseLast)
        return;
    // A button or wheel message hides the tip even while the control is inactive; only moves are
    // subject to the active flag.
    if (msg->message != kMsgMouseMove) {
        HideTip(tip);
        return;
    }
    uint32_t delay = 0;
    bool reshow = false;
    {
        std::lock_guard<std::mutex> hold(ControlsLock());
        auto it = Controls().find(tip);
        if (it == Controls().end() || !it->second.active)
            return;
        TipControl& c = it->second;
        const TipTool* t = ToolAt(c, *msg);
        if (t != nullptr && c.hasCurrent && t->window == c.currentWindow && t->id == c.currentId) {
            Point p = PointOf(msg->lParam);
            bool moved = p.x != c.lastPoint.x || p.y != c.lastPoint.y;
            c.lastPoint = p;
            // A repeated move at the same point leaves the running delay alone, and a tip that is
            // already up stays as it is.
            if (c.shown || !moved)
                return;
            delay = c.initialDelay;  // the pointer must rest for the whole delay
        } else if (t == nullptr) {
            // UINT32_MAX marks "off every tool" here, because HideTip takes the lock itself and
            // must wait until this block has released it.
            delay = UINT32_MAX;
        } else {
            reshow = c.shown;
            delay = reshow ? c.reshowDelay : c.initialDelay;
            c.currentWindow = t->window;
            c.currentId = t->id;
            c.lastPoint = PointOf(msg->lParam);
        }
    }
    if (delay == UINT32_MAX) {
        HideTip(tip);
        return;
    }
    if (reshow) {
        // Stops a timer that may not be running; either way none runs after this.
        (void)KillTimer(tip, kAutopopTimer);
        ShowWindow(tip, kSwHide);
    }
    {
        std::lock_guard<std::mutex> hold(ControlsLock());
        auto it = Controls().find(tip);
        if (it == Controls().end())
            return;
        // Must be set before ShowTip or the timer, since ShowTip does nothing unless pending is
        // true.
        it->second.hasCurrent = it->second.pending = true;
        it->second.shown = false;
        it->second.shownText.clear();
    }
    if (delay == 0)
        ShowTip(tip);
    // The tip is a live window of ours, and a window timer fails for nothing else.
    else
        (void)SetTimer(tip, kInitialTimer, delay, nullptr);
}

// Messages that only read or change the control's record.
LRESULT ControlMessage(HWND tip, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // Held for the whole switch, so a case added here must not send messages or call a function
    // that locks again.
    std::lock_guard<std::mutex> hold(ControlsLock());
    auto it = Controls().find(tip);
    if (it == Controls().end())
        return 0;
    TipControl& c = it->second;
    switch (message) {
        case kTtmAddToolW: return AddTool(c, reinterpret_cast<const ToolInfo*>(lParam));
        case kTtmAddToolA: return AddTool(c, reinterpret_cast<const ToolInfoA*>(lParam));
        case kTtmDelToolW: DeleteTool(c, reinterpret_cast<const ToolInfo*>(lParam)); return 0;
        case kTtmDelToolA: DeleteTool(c, reinterpret_cast<const ToolInfoA*>(lParam)); return 0;
        case kTtmGetToolCount: return static_cast<LRESULT>(c.tools.size());
        // Stores the new width and answers the one it replaces.
        case kTtmSetMaxTipWidth: return std::exchange(c.maxTipWidth, static_cast<int32_t>(lParam));
        case kTtmGetMaxTipWidth: return c.maxTipWidth;
        case kTtmSetDelayTime: SetDelay(c, wParam, lParam); return 0;
        case kTtmActivate: c.active = wParam != 0; return 0;
        default: return 0;
    }
}

}  // namespace

// Sorts messages by their locking needs: those that touch windows go to functions that lock in
// short stretches, and pure record changes go to ControlMessage.
LRESULT detail::ToolTipWindowProc(HWND tip, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case kMsgNcCreate: {
            {
                std::lock_guard<std::mutex> hold(ControlsLock());
                // The one place where the map's index operator creates a record. Elsewhere find is
                // used, so a message after destruction does not bring a record back.
                SetDefaultDelays(Controls()[tip], kTtdtAutomatic);
            }
            // A tip is a borderless-looking popup of its own, whatever style it was made with.
            SetWindowLongPtr(tip, kGwlStyle, GetWindowLongPtr(tip, kGwlStyle) | kWsPopup | kWsBorder);
            SetWindowLongPtr(tip, kGwlExStyle, GetWindowLongPtr(tip, kGwlExStyle) | kWsExToolWindow);
            return DefWindowProc(tip, message, wParam, lParam);
        }
        case kMsgNcDestroy: {
            std::lock_guard<std::mutex> hold(ControlsLock());
            Controls().erase(tip);
            return 0;
        }
        case kMsgTimer:
            if (wParam == kInitialTimer)
                ShowTip(tip);
            else if (wParam == kAutopopTimer)
                HideTip(tip);
            return 0;
        case kTtmRelayEvent: RelayToTip(tip, reinterpret_cast<const Msg*>(lParam)); return 0;
        case kTtmPop: HideTip(tip); return 0;
        // Turning off hides the tip first and then clears the flag; the two steps take the lock
        // separately.
        case kTtmActivate:
            if (wParam == 0)
                HideTip(tip);
            return ControlMessage(tip, message, wParam, lParam);
        case kTtmAddToolW:
        case kTtmAddToolA: {
            // A null or wrongly sized record is answered with 0 here, before its window field is
            // read below.
            if (ControlMessage(tip, message, wParam, lParam) == 0)
                return 0;
            // Both record forms start alike up to the window.
            HWND window = reinterpret_cast<const ToolInfo*>(lParam)->window;
            auto format =
                static_cast<uint32_t>(SendMessage(window, kMsgNotifyFormat, reinterpret_cast<WPARAM>(tip), kNfQuery));
            // The lock is taken anew and the record looked up again, because the queried window
            // may have destroyed the control. The answer is 1 either way.
            std::lock_guard<std::mutex> hold(ControlsLock());
            if (auto it = Controls().find(tip); it != Controls().end())
                it->second.notifyFormat = format;
            return 1;
        }
        case kTtmDelToolW:
        case kTtmDelToolA:
        case kTtmGetToolCount:
        case kTtmSetMaxTipWidth:
        case kTtmGetMaxTipWidth:
        case kTtmSetDelayTime: return ControlMessage(tip, message, wParam, lParam);
        // Lets the mouse hit what lies beneath, so the tip does not catch the pointer.
        case kMsgNcHitTest: return kHtTransparent;
        case kMsgMouseActivate: return kMaNoActivate;
        default: return DefWindowProc(tip, message, wParam, lParam);
    }
}

// Copies the record under the lock. For an unknown window, out is left untouched.
bool test::ToolTipOf(HWND toolTip, ToolTipState& out)
{
    std::lock_guard<std::mutex> hold(ControlsLock());
    auto it = Controls().find(toolTip);
    if (it == Controls().end())
        return false;
    const TipControl& c = it->second;
    out = ToolTipState{};
    out.shown = c.shown;
    out.pending = c.pending;
    // The stored key outlives a hidden tip, so it is reported only while hasCurrent holds.
    out.toolId = c.hasCurrent ? c.currentId : 0;
    out.toolWindow = c.hasCurrent ? c.currentWindow : nullptr;
    out.text = c.shownText;
    out.maxTipWidth = c.maxTipWidth;
    out.initialDelay = c.initialDelay;
    out.autopopDelay = c.autopopDelay;
    out.reshowDelay = c.reshowDelay;
    out.notifyFormat = c.notifyFormat;
    out.dispInfoCount = c.dispInfoCount;
    out.dispInfoFlags = c.dispInfoFlags;
    out.dispInfoText = c.dispInfoText;
    return true;
}

}  // namespace platform::ui
