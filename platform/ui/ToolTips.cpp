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
constexpr uintptr_t kInitialTimer = 1;
constexpr uintptr_t kAutopopTimer = 2;
// The tip sits below the cursor's hot spot, clear of the cursor itself.
constexpr int32_t kBelowCursor = 20;
constexpr int32_t kCharWidth = 7;
constexpr int32_t kLineHeight = 16;
constexpr int32_t kPadding = 4;

struct Tool {
    uint32_t flags = 0;
    HWND window = nullptr;
    uintptr_t id = 0;
    Rect rect;
    std::u16string text;
    bool callback = false;
    LPARAM lParam = 0;
};

struct Control {
    std::vector<Tool> tools;
    bool active = true;
    int32_t maxTipWidth = -1;
    uint32_t initialDelay = 0, autopopDelay = 0, reshowDelay = 0;
    // The tool under the mouse (shown or pending) by its window and id.
    bool hasCurrent = false;
    HWND currentWindow = nullptr;
    uintptr_t currentId = 0;
    bool shown = false, pending = false;
    Point lastPoint;
    std::u16string shownText;
    uint32_t dispInfoCount = 0, dispInfoFlags = 0;
    std::u16string dispInfoText;
};

std::mutex& ControlsLock()
{
    static std::mutex lock;
    return lock;
}

std::map<HWND, Control>& Controls()
{
    static std::map<HWND, Control> controls;
    return controls;
}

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

void SetDefaultDelays(Control& c, uint32_t which)
{
    uint32_t base = GetDoubleClickTime();
    if (which == kTtdtAutomatic || which == kTtdtInitial)
        c.initialDelay = base;
    if (which == kTtdtAutomatic || which == kTtdtAutopop)
        c.autopopDelay = base * 10;
    if (which == kTtdtAutomatic || which == kTtdtReshow)
        c.reshowDelay = base / 5;
}

void SetDelay(Control& c, WPARAM which, LPARAM value)
{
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
LRESULT AddTool(Control& c, const BasicToolInfo<Char>* info)
{
    if (info == nullptr || info->size != sizeof(BasicToolInfo<Char>))
        return 0;
    Tool tool{info->flags, info->window, info->id, info->rect, {}, false, info->lParam};
    if (reinterpret_cast<intptr_t>(info->text) == -1)
        tool.callback = true;
    else if (info->text != nullptr)
        tool.text = BoundedText(info->text);
    c.tools.push_back(std::move(tool));
    return 1;
}

template <typename Char>
void DeleteTool(Control& c, const BasicToolInfo<Char>* info)
{
    if (info == nullptr || info->size != sizeof(BasicToolInfo<Char>))
        return;
    std::erase_if(c.tools, [&](const Tool& t) { return t.window == info->window && t.id == info->id; });
}

Tool* FindTool(Control& c, HWND window, uintptr_t id)
{
    for (Tool& t : c.tools)
        if (t.window == window && t.id == id)
            return &t;
    return nullptr;
}

// The tool that a relayed mouse message lies over.
const Tool* ToolAt(const Control& c, const Msg& msg)
{
    Point p{static_cast<int16_t>(msg.lParam & 0xFFFF), static_cast<int16_t>((msg.lParam >> 16) & 0xFFFF)};
    for (const Tool& t : c.tools) {
        if ((t.flags & kTtfIdIsHwnd) != 0 ? reinterpret_cast<HWND>(t.id) == msg.window
                                          : t.window == msg.window && p.x >= t.rect.left && p.x < t.rect.right &&
                                                p.y >= t.rect.top && p.y < t.rect.bottom)
            return &t;
    }
    return nullptr;
}

void HideTip(HWND tip)
{
    bool wasShown = false;
    {
        std::lock_guard<std::mutex> hold(ControlsLock());
        auto it = Controls().find(tip);
        if (it == Controls().end())
            return;
        wasShown = it->second.shown;
        it->second.shown = it->second.pending = it->second.hasCurrent = false;
        it->second.shownText.clear();
    }
    KillTimer(tip, kInitialTimer);
    KillTimer(tip, kAutopopTimer);
    if (wasShown)
        ShowWindow(tip, kSwHide);
}

// Asks the tool's window for the text; answers it (empty: nothing to show).
std::u16string AskForText(HWND tip, const Tool& tool)
{
    ToolTipDispInfo info;
    info.header = NotifyHeader{tip, tool.id, kTtnGetDispInfoW};
    info.lParam = tool.lParam;
    SendMessage(tool.window, kMsgNotify, tool.id, reinterpret_cast<LPARAM>(&info));
    std::u16string text;
    if (info.text == info.buffer) {
        info.buffer[std::size(info.buffer) - 1] = 0;
        text = info.buffer;
    } else if (info.text != nullptr && info.text != kTextCallbackW) {
        text = BoundedText(info.text);
    }
    std::lock_guard<std::mutex> hold(ControlsLock());
    auto it = Controls().find(tip);
    if (it == Controls().end())
        return {};
    Control& c = it->second;
    ++c.dispInfoCount;
    c.dispInfoFlags = info.flags;
    c.dispInfoText = text;
    if (Tool* kept = (info.flags & kTtfDiSetItem) != 0 ? FindTool(c, tool.window, tool.id) : nullptr) {
        kept->text = text;
        kept->callback = false;
    }
    return text;
}

void ShowTip(HWND tip)
{
    Tool tool;
    int32_t maxWidth = -1;
    uint32_t autopop = 0;
    {
        std::lock_guard<std::mutex> hold(ControlsLock());
        auto it = Controls().find(tip);
        if (it == Controls().end() || !it->second.pending)
            return;
        Control& c = it->second;
        c.pending = false;
        Tool* found = FindTool(c, c.currentWindow, c.currentId);
        if (found == nullptr)
            return;
        tool = *found;
        maxWidth = c.maxTipWidth;
        autopop = c.autopopDelay;
    }
    KillTimer(tip, kInitialTimer);
    std::u16string text = tool.callback ? AskForText(tip, tool) : tool.text;
    if (text.empty() || !IsWindow(tip))
        return;
    auto natural = static_cast<int32_t>(std::min(text.size(), kMaxTipText)) * kCharWidth;
    int32_t width = maxWidth > 0 ? std::min(natural, maxWidth) : natural;
    int32_t lines = width > 0 ? (natural + width - 1) / width : 1;
    Point at = GetCursorPos();
    SetWindowPos(tip, kHwndTopmost, at.x, at.y + kBelowCursor, width + 2 * kPadding, lines * kLineHeight + kPadding,
                 kSwpNoActivate | kSwpShowWindow);
    {
        std::lock_guard<std::mutex> hold(ControlsLock());
        auto it = Controls().find(tip);
        if (it == Controls().end())
            return;
        it->second.shown = true;
        it->second.shownText = text;
    }
    if (autopop != 0)
        SetTimer(tip, kAutopopTimer, autopop, nullptr);
}

// A move onto a new tool starts its delay (the short reshow delay when a tip is up);
// a move off every tool or any button hides the tip.
void Relay(HWND tip, const Msg* msg)
{
    if (msg == nullptr || msg->message < kMsgMouseFirst || msg->message > kMsgMouseLast)
        return;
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
        Control& c = it->second;
        const Tool* t = ToolAt(c, *msg);
        if (t != nullptr && c.hasCurrent && t->window == c.currentWindow && t->id == c.currentId) {
            Point p{static_cast<int16_t>(msg->lParam & 0xFFFF), static_cast<int16_t>((msg->lParam >> 16) & 0xFFFF)};
            bool moved = p.x != c.lastPoint.x || p.y != c.lastPoint.y;
            c.lastPoint = p;
            if (c.shown || !moved)
                return;
            delay = c.initialDelay;  // the pointer must rest for the whole delay
        } else if (t == nullptr) {
            delay = UINT32_MAX;
        } else {
            reshow = c.shown;
            delay = reshow ? c.reshowDelay : c.initialDelay;
            c.currentWindow = t->window;
            c.currentId = t->id;
            c.lastPoint =
                Point{static_cast<int16_t>(msg->lParam & 0xFFFF), static_cast<int16_t>((msg->lParam >> 16) & 0xFFFF)};
        }
    }
    if (delay == UINT32_MAX) {
        HideTip(tip);
        return;
    }
    if (reshow) {
        KillTimer(tip, kAutopopTimer);
        ShowWindow(tip, kSwHide);
    }
    {
        std::lock_guard<std::mutex> hold(ControlsLock());
        auto it = Controls().find(tip);
        if (it == Controls().end())
            return;
        it->second.hasCurrent = it->second.pending = true;
        it->second.shown = false;
        it->second.shownText.clear();
    }
    if (delay == 0)
        ShowTip(tip);
    else
        SetTimer(tip, kInitialTimer, delay, nullptr);
}

// Messages that only read or change the control's record.
LRESULT ControlMessage(HWND tip, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard<std::mutex> hold(ControlsLock());
    auto it = Controls().find(tip);
    if (it == Controls().end())
        return 0;
    Control& c = it->second;
    switch (message) {
        case kTtmAddToolW: return AddTool(c, reinterpret_cast<const ToolInfo*>(lParam));
        case kTtmAddToolA: return AddTool(c, reinterpret_cast<const ToolInfoA*>(lParam));
        case kTtmDelToolW: DeleteTool(c, reinterpret_cast<const ToolInfo*>(lParam)); return 0;
        case kTtmDelToolA: DeleteTool(c, reinterpret_cast<const ToolInfoA*>(lParam)); return 0;
        case kTtmGetToolCount: return static_cast<LRESULT>(c.tools.size());
        case kTtmSetMaxTipWidth: return std::exchange(c.maxTipWidth, static_cast<int32_t>(lParam));
        case kTtmGetMaxTipWidth: return c.maxTipWidth;
        case kTtmSetDelayTime: SetDelay(c, wParam, lParam); return 0;
        case kTtmActivate: c.active = wParam != 0; return 0;
        default: return 0;
    }
}

}  // namespace

LRESULT detail::ToolTipWindowProc(HWND tip, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case kMsgNcCreate: {
            {
                std::lock_guard<std::mutex> hold(ControlsLock());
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
        case kTtmRelayEvent: Relay(tip, reinterpret_cast<const Msg*>(lParam)); return 0;
        case kTtmPop: HideTip(tip); return 0;
        case kTtmActivate:
            if (wParam == 0)
                HideTip(tip);
            return ControlMessage(tip, message, wParam, lParam);
        case kTtmAddToolW:
        case kTtmAddToolA:
        case kTtmDelToolW:
        case kTtmDelToolA:
        case kTtmGetToolCount:
        case kTtmSetMaxTipWidth:
        case kTtmGetMaxTipWidth:
        case kTtmSetDelayTime: return ControlMessage(tip, message, wParam, lParam);
        case kMsgNcHitTest: return kHtTransparent;
        case kMsgMouseActivate: return kMaNoActivate;
        default: return DefWindowProc(tip, message, wParam, lParam);
    }
}

bool test::ToolTipOf(HWND toolTip, ToolTipState& out)
{
    std::lock_guard<std::mutex> hold(ControlsLock());
    auto it = Controls().find(toolTip);
    if (it == Controls().end())
        return false;
    const Control& c = it->second;
    out = ToolTipState{c.shown,
                       c.pending,
                       c.hasCurrent ? c.currentId : 0,
                       c.hasCurrent ? c.currentWindow : nullptr,
                       c.shownText,
                       c.maxTipWidth,
                       c.initialDelay,
                       c.autopopDelay,
                       c.reshowDelay,
                       c.dispInfoCount,
                       c.dispInfoFlags,
                       c.dispInfoText};
    return true;
}

}  // namespace platform::ui
