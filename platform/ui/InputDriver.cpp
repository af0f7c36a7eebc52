// Key state as of each message, key translation, and the test input driver that
// plays the user: mouse, wheel, keys and the size/move loop.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>

#include "platform/ui/Controls.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/WindowManager.h"

namespace platform::ui {

using namespace detail;

namespace {

using KeyBytes = std::array<uint8_t, 256>;  // 0x80 down, 0x01 toggled

std::array<std::atomic<uint8_t>, 256> g_keys{};
// Direct injection (test::SetKeyDown, test::ResetInput) starts a new generation, so
// that threads stop answering from the key state of older messages.
std::atomic<uint64_t> g_generation{1};

struct Snapshot {
    uint64_t generation = 0;
    KeyBytes keys{};
};

std::mutex g_snapshotLock;
std::map<uint64_t, Snapshot> g_snapshots;  // by message sequence
// Messages that are never taken must not pile up snapshots without bound.
constexpr size_t kMaxSnapshots = 4096;

thread_local Snapshot t_messageKeys{};

KeyBytes PhysicalKeys()
{
    KeyBytes keys{};
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = g_keys[i].load();
    return keys;
}

void Remember(uint64_t sequence, const Snapshot& snapshot)
{
    std::lock_guard<std::mutex> hold(g_snapshotLock);
    if (g_snapshots.size() >= kMaxSnapshots)
        g_snapshots.erase(g_snapshots.begin());
    g_snapshots[sequence] = snapshot;
}

// Posts to the window's queue, carrying the key state of this moment; in front of
// the queue for characters that translation makes.
bool PostInput(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam, bool front, const Snapshot& keys)
{
    std::shared_ptr<Queue> queue = QueueOfThread(GetWindowThreadId(window));
    if (!queue)
        return false;
    Msg msg = MakeMessage(window, message, wParam, lParam);
    Remember(msg.sequence, keys);
    {
        std::lock_guard<std::mutex> hold(queue->lock);
        if (front)
            queue->posted.push_front(msg);
        else
            queue->posted.push_back(msg);
    }
    queue->Wake();
    return true;
}

Snapshot Now()
{
    return Snapshot{g_generation.load(), PhysicalKeys()};
}

bool Down(const KeyBytes& keys, uint32_t vk)
{
    return (keys[vk & 0xFF] & 0x80) != 0;
}

}  // namespace

namespace detail {

void NoteMessageTaken(const Msg& msg)
{
    std::lock_guard<std::mutex> hold(g_snapshotLock);
    auto it = g_snapshots.find(msg.sequence);
    if (it == g_snapshots.end())
        return;
    t_messageKeys = it->second;
    g_snapshots.erase(it);
}

}  // namespace detail

uint16_t GetKeyState(uint32_t virtualKey)
{
    if (virtualKey >= g_keys.size())
        return 0;
    uint8_t state =
        t_messageKeys.generation == g_generation.load() ? t_messageKeys.keys[virtualKey] : g_keys[virtualKey].load();
    return static_cast<uint16_t>(((state & 0x80) != 0 ? 0x8000 : 0) | (state & 0x01));
}

uint16_t GetAsyncKeyState(uint32_t virtualKey)
{
    if (virtualKey >= g_keys.size())
        return 0;
    return (g_keys[virtualKey].load() & 0x80) != 0 ? 0x8000 : 0;
}

namespace {

// The character a key makes on a US layout, 0 for none.
uint32_t CharacterOf(uint32_t vk, const KeyBytes& keys)
{
    bool shift = Down(keys, kVkShift), control = Down(keys, kVkControl);
    bool caps = (keys[kVkCapital] & 0x01) != 0;
    if (vk >= 'A' && vk <= 'Z') {
        if (control)
            return vk - 'A' + 1;
        return shift != caps ? vk : vk - 'A' + 'a';
    }
    if (vk >= '0' && vk <= '9') {
        static const char kShifted[] = ")!@#$%^&*(";
        if (control)
            return 0;
        return shift ? static_cast<uint8_t>(kShifted[vk - '0']) : vk;
    }
    if (vk == kVkOem4)
        return control ? 0x1B : shift ? '{' : '[';
    if (vk >= 0x60 && vk <= 0x69)
        return '0' + (vk - 0x60);
    switch (vk) {
        case kVkBack: return control ? 0x7F : 0x08;
        case kVkTab: return control ? 0 : 0x09;
        case kVkReturn: return control ? 0x0A : 0x0D;
        case kVkEscape:
        case kVkSpace: return vk;
        default: return 0;
    }
}

uint32_t ScanCodeOf(uint32_t vk)
{
    for (uint32_t scan = 1; scan < 0x80; ++scan)
        if (MapVirtualKey(scan, 1) == vk)
            return scan;
    return 0;
}

}  // namespace

// Characters follow their key message at once, with the same key state.
bool TranslateMessage(const Msg& msg)
{
    if (msg.message != kMsgKeyDown && msg.message != kMsgSysKeyDown)
        return false;
    Snapshot keys = t_messageKeys.generation == g_generation.load() ? t_messageKeys : Now();
    uint32_t character = CharacterOf(static_cast<uint32_t>(msg.wParam), keys.keys);
    if (character != 0 && msg.window != nullptr)
        PostInput(msg.window, msg.message == kMsgKeyDown ? kMsgChar : kMsgSysChar, character, msg.lParam, true, keys);
    return true;
}

namespace test {

void SetKeyDown(uint32_t virtualKey, bool down)
{
    if (virtualKey >= g_keys.size())
        return;
    uint8_t toggled = g_keys[virtualKey].load() & 0x01;
    g_keys[virtualKey].store(static_cast<uint8_t>((down ? 0x80 : 0) | toggled));
    ++g_generation;
}

void ResetInput()
{
    for (auto& key : g_keys)
        key.store(0);
    SetCursorPos(Point{});
    ++g_generation;
}

}  // namespace test

namespace {

struct ButtonInfo {
    uint32_t vk, down, up, ncDown, ncUp, xButton;
};

ButtonInfo InfoOf(test::Button button)
{
    switch (button) {
        case test::Button::kLeft:
            return {kVkLButton, kMsgLButtonDown, kMsgLButtonUp, kMsgNcLButtonDown, kMsgNcLButtonUp, 0};
        case test::Button::kRight:
            return {kVkRButton, kMsgRButtonDown, kMsgRButtonUp, kMsgNcRButtonDown, kMsgNcRButtonUp, 0};
        case test::Button::kMiddle:
            return {kVkMButton, kMsgMButtonDown, kMsgMButtonUp, kMsgNcMButtonDown, kMsgNcMButtonUp, 0};
        case test::Button::kX1:
            return {kVkXButton1, kMsgXButtonDown, kMsgXButtonUp, kMsgNcXButtonDown, kMsgNcXButtonUp, kXButton1};
        case test::Button::kX2:
            return {kVkXButton2, kMsgXButtonDown, kMsgXButtonUp, kMsgNcXButtonDown, kMsgNcXButtonUp, kXButton2};
    }
    return {};
}

WPARAM MouseKeys(const KeyBytes& keys)
{
    WPARAM bits = 0;
    bits |= Down(keys, kVkLButton) ? WPARAM{kMkLButton} : 0;
    bits |= Down(keys, kVkRButton) ? WPARAM{kMkRButton} : 0;
    bits |= Down(keys, kVkShift) ? WPARAM{kMkShift} : 0;
    bits |= Down(keys, kVkControl) ? WPARAM{kMkControl} : 0;
    bits |= Down(keys, kVkMButton) ? WPARAM{kMkMButton} : 0;
    bits |= Down(keys, kVkXButton1) ? WPARAM{kMkXButton1} : 0;
    bits |= Down(keys, kVkXButton2) ? WPARAM{kMkXButton2} : 0;
    return bits;
}

LPARAM Pack(int32_t low, int32_t high)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(low) & 0xFFFF) | ((static_cast<uint32_t>(high) & 0xFFFF) << 16));
}

void SetKey(uint32_t vk, bool down)
{
    uint8_t old = g_keys[vk & 0xFF].load();
    uint8_t toggled = old & 0x01;
    if (down && (old & 0x80) == 0)
        toggled ^= 0x01;
    g_keys[vk & 0xFF].store(static_cast<uint8_t>((down ? 0x80 : 0) | toggled));
}

// The last press, for double clicks: a second press of the same button on the same
// window of a kCsDblClks class, within the double-click time and rectangle, becomes
// the double-click message; the press after that starts afresh.
struct LastPress {
    HWND window = nullptr;
    uint32_t message = 0;
    uint32_t time = 0;
    Point screen;
};
LastPress g_lastPress;
std::mutex g_lastPressLock;

bool IsButtonDown(uint32_t message)
{
    return message == kMsgLButtonDown || message == kMsgRButtonDown || message == kMsgMButtonDown ||
           message == kMsgXButtonDown;
}

uint32_t CountClick(HWND window, uint32_t message, Point screen)
{
    if (!IsButtonDown(message))
        return message;
    std::lock_guard<std::mutex> hold(g_lastPressLock);
    if ((GetClassStyle(window) & kCsDblClks) == 0) {
        g_lastPress = {};
        return message;
    }
    uint32_t now = GetTickCount();
    const LastPress& last = g_lastPress;
    bool twice = last.window == window && last.message == message && now - last.time <= GetDoubleClickTime() &&
                 std::abs(screen.x - last.screen.x) <= GetSystemMetrics(kSmCxDoubleClk) / 2 &&
                 std::abs(screen.y - last.screen.y) <= GetSystemMetrics(kSmCyDoubleClk) / 2;
    if (twice) {
        g_lastPress = {};
        // Each button's double-click message follows its up message.
        return message + 2;
    }
    g_lastPress = {window, message, now, screen};
    return message;
}

// A window that answers kHtTransparent lets the mouse through to its parent.
constexpr int kMaxTransparentSteps = 64;

// One mouse message: to the capture window in its client coordinates, else to the
// window under the cursor after hit testing, mouse activation for presses and the
// cursor question; a non-client message outside the client area. A disabled
// top-level window under the cursor hears only the cursor question, with kHtError.
void Mouse(uint32_t clientMessage, uint32_t ncMessage, uint32_t xButton, bool press)
{
    Point screen = GetCursorPos();
    Snapshot keys = Now();
    WPARAM extra = static_cast<WPARAM>(xButton) << 16;
    if (HWND capture = GetCapture()) {
        Point p = screen;
        // The capturing window was just found alive; otherwise the point stays as it is.
        (void)ScreenToClient(capture, p);
        PostInput(capture, CountClick(capture, clientMessage, screen), MouseKeys(keys.keys) | extra, Pack(p.x, p.y),
                  false, keys);
        return;
    }
    bool disabled = false;
    HWND target = MouseTargetAt(screen, disabled);
    if (target == nullptr)
        return;
    if (disabled) {
        SendMessage(target, kMsgSetCursor, reinterpret_cast<WPARAM>(target), Pack(kHtError, clientMessage));
        return;
    }
    LRESULT hit = SendMessage(target, kMsgNcHitTest, 0, Pack(screen.x, screen.y));
    for (int step = 0; hit == kHtTransparent && step < kMaxTransparentSteps; ++step) {
        HWND parent = GetAncestor(target, kGaParent);
        if (parent == nullptr)
            break;
        target = parent;
        hit = SendMessage(target, kMsgNcHitTest, 0, Pack(screen.x, screen.y));
    }
    bool eat = false;
    HWND root = GetAncestor(target, kGaRoot);
    if (press && root != GetActiveWindow()) {
        LRESULT answer =
            SendMessage(target, kMsgMouseActivate, reinterpret_cast<WPARAM>(root), Pack(hit, clientMessage));
        if (answer == kMaActivate || answer == kMaActivateAndEat)
            ActivateWindow(root, kWaClickActive);
        eat = answer == kMaActivateAndEat || answer == kMaNoActivateAndEat;
    }
    SendMessage(target, kMsgSetCursor, reinterpret_cast<WPARAM>(target), Pack(hit, clientMessage));
    if (eat || !IsWindow(target))
        return;
    if (hit == kHtClient) {
        Point p = screen;
        // The target was just found under the pointer; otherwise the point stays as it is.
        (void)ScreenToClient(target, p);
        PostInput(target, CountClick(target, clientMessage, screen), MouseKeys(keys.keys) | extra, Pack(p.x, p.y),
                  false, keys);
        return;
    }
    PostInput(target, ncMessage, static_cast<WPARAM>(hit) | extra, Pack(screen.x, screen.y), false, keys);
}

HWND KeyTarget(bool& toActive)
{
    HWND focus = GetFocus();
    toActive = focus == nullptr;
    return focus != nullptr ? focus : GetActiveWindow();
}

}  // namespace

namespace test {

void MouseMove(Point screen)
{
    SetCursorPos(screen);
    Mouse(kMsgMouseMove, kMsgNcMouseMove, 0, false);
}

void MouseDown(Button button)
{
    ButtonInfo info = InfoOf(button);
    SetKey(info.vk, true);
    Mouse(info.down, info.ncDown, info.xButton, true);
}

void MouseUp(Button button)
{
    ButtonInfo info = InfoOf(button);
    SetKey(info.vk, false);
    Mouse(info.up, info.ncUp, info.xButton, false);
}

void MouseWheel(int32_t delta)
{
    bool toActive = false;
    HWND target = KeyTarget(toActive);
    if (target == nullptr)
        return;
    Snapshot keys = Now();
    Point screen = GetCursorPos();
    WPARAM wParam = MouseKeys(keys.keys) | (static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16);
    PostInput(target, kMsgMouseWheel, wParam, Pack(screen.x, screen.y), false, keys);
}

// Alt without Ctrl makes system keys, as does F10; without a focus window keys go
// to the active window as system keys.
void KeyDown(uint32_t virtualKey)
{
    if (virtualKey >= 256)
        return;
    bool repeat = (g_keys[virtualKey].load() & 0x80) != 0;
    SetKey(virtualKey, true);
    Snapshot keys = Now();
    bool alt = Down(keys.keys, kVkMenu), control = Down(keys.keys, kVkControl);
    bool toActive = false;
    HWND target = KeyTarget(toActive);
    if (target == nullptr)
        return;
    bool sys = (alt && !control) || virtualKey == kVkF10 || toActive;
    LPARAM lParam =
        1 | (static_cast<LPARAM>(ScanCodeOf(virtualKey)) << 16) | (alt ? (1L << 29) : 0) | (repeat ? (1L << 30) : 0);
    PostInput(target, sys ? kMsgSysKeyDown : kMsgKeyDown, virtualKey, lParam, false, keys);
}

void KeyUp(uint32_t virtualKey)
{
    if (virtualKey >= 256)
        return;
    KeyBytes before = PhysicalKeys();
    bool alt = Down(before, kVkMenu), control = Down(before, kVkControl);
    SetKey(virtualKey, false);
    Snapshot keys = Now();
    bool toActive = false;
    HWND target = KeyTarget(toActive);
    if (target == nullptr)
        return;
    bool sys = (alt && !control) || virtualKey == kVkF10 || toActive;
    LPARAM lParam = 1 | (static_cast<LPARAM>(ScanCodeOf(virtualKey)) << 16) |
                    (alt && virtualKey != kVkMenu ? (1L << 29) : 0) | (1L << 30) | (1L << 31);
    PostInput(target, sys ? kMsgSysKeyUp : kMsgKeyUp, virtualKey, lParam, false, keys);
}

}  // namespace test

namespace {

// The tracking rectangle after the cursor moved by d from the start, with the
// dragged edges kept inside the tracking sizes.
Rect Track(const Rect& start, int32_t hit, Point d, const MinMaxInfo& info)
{
    Rect r = start;
    if (hit == kHtCaption)
        return Rect{r.left + d.x, r.top + d.y, r.right + d.x, r.bottom + d.y};
    bool left = hit == kHtLeft || hit == kHtTopLeft || hit == kHtBottomLeft;
    bool right = hit == kHtRight || hit == kHtTopRight || hit == kHtBottomRight;
    bool top = hit == kHtTop || hit == kHtTopLeft || hit == kHtTopRight;
    bool bottom = hit == kHtBottom || hit == kHtBottomLeft || hit == kHtBottomRight;
    auto clampX = [&](int32_t w) {
        return std::clamp(w, info.minTrackSize.x, std::max(info.minTrackSize.x, info.maxTrackSize.x));
    };
    auto clampY = [&](int32_t h) {
        return std::clamp(h, info.minTrackSize.y, std::max(info.minTrackSize.y, info.maxTrackSize.y));
    };
    if (left)
        r.left = r.right - clampX(r.right - (r.left + d.x));
    if (right)
        r.right = r.left + clampX(r.right + d.x - r.left);
    if (top)
        r.top = r.bottom - clampY(r.bottom - (r.top + d.y));
    if (bottom)
        r.bottom = r.top + clampY(r.bottom + d.y - r.top);
    return r;
}

void PumpPosted()
{
    Msg msg;
    while (PeekMessage(msg, nullptr, 0, 0, kPeekRemove) && msg.message != kMsgQuit) {
        TranslateMessage(msg);
        DispatchMessage(msg);
    }
}

}  // namespace

namespace test {

void DragFrame(HWND window, int32_t hitCode, Point delta, int32_t steps)
{
    bool moving = hitCode == kHtCaption;
    if (!IsWindow(window) || (!moving && (hitCode < kHtLeft || hitCode > kHtBottomRight)))
        return;
    steps = std::clamp(steps, 1, 10000);
    Rect start;
    if (!GetWindowRect(window, start))
        return;
    if (HWND parent = GetAncestor(window, kGaParent))
        MapWindowPoints(nullptr, parent, reinterpret_cast<Point*>(&start), 2);
    Point cursor = GetCursorPos();
    SetCapture(window);
    SendMessage(window, kMsgEnterSizeMove, 0, 0);
    MinMaxInfo info = DefaultMinMax(window);
    SendMessage(window, kMsgGetMinMaxInfo, 0, reinterpret_cast<LPARAM>(&info));
    for (int32_t i = 1; i <= steps && IsWindow(window); ++i) {
        Point d{static_cast<int32_t>(static_cast<int64_t>(delta.x) * i / steps),
                static_cast<int32_t>(static_cast<int64_t>(delta.y) * i / steps)};
        SetCursorPos(Point{cursor.x + d.x, cursor.y + d.y});
        Rect r = Track(start, hitCode, d, info);
        if (moving)
            SendMessage(window, kMsgMoving, 0, reinterpret_cast<LPARAM>(&r));
        else
            SendMessage(window, kMsgSizing, static_cast<WPARAM>(hitCode - kHtLeft + kWmszLeft),
                        reinterpret_cast<LPARAM>(&r));
        // Each step's outcome is what the window's own messages report.
        (void)SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           kSwpNoZOrder | kSwpNoActivate | (moving ? uint32_t{kSwpNoSize} : 0u));
        PumpPosted();
    }
    // Gives up capture; with none held there is nothing to give up.
    if (GetCapture() == window)
        (void)ReleaseCapture();
    SendMessage(window, kMsgExitSizeMove, 0, 0);
}

}  // namespace test

}  // namespace platform::ui
