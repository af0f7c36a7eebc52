// The "SCROLLBAR" class: range, page and position, the user's gestures as scroll codes
// to the parent, auto-repeat on the window system's clock (ScrollBar.h).
#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "platform/ui/ScrollBar.h"
#include "platform/ui/WindowManager.h"

namespace platform::ui {

using namespace detail;

namespace {

// Keeps one record for each scroll-bar window in a table keyed by window handle, and turns mouse,
// capture and timer messages into scroll codes for the parent. Messages enter through
// ScrollBarWindowProc; the gesture handlers copy the record with SbReadBar, work out geometry and
// hit part from the copy, and write changes back with SbChangeBar. A press runs from SbPress
// through SbMove or SbRepeat to SbEndPress, and the pressed field says which part is held. The
// record exists from kMsgNcCreate to kMsgNcDestroy. The public calls look the window up in the
// table first and then send it a class message.
enum SbPart : uint32_t { kSbPartNone, kSbPartArrowUp, kSbPartPageUp, kSbPartThumb, kSbPartPageDown, kSbPartArrowDown };

constexpr size_t kSbMaxReceivedInfos = 256;

// After SbLimit, pos lies within min..highest. Gestures write pressed, trackPos, grab and pointer
// but leave pos alone; only the set messages change it. A new record has the range 0..0, so it
// takes no press until a range is set.
struct SbBarState {
    int32_t min = 0;
    int32_t max = 0;
    uint32_t page = 0;
    int32_t pos = 0;
    // Doubles as the guard of a press: SbPress refuses to start while it is set, and SbEndPress
    // does nothing once it is cleared.
    SbPart pressed = kSbPartNone;
    // Counts only while the thumb is pressed. It starts as pos, so a release without any move
    // reports the unchanged position.
    int32_t trackPos = 0;
    int32_t grab = 0;  // pointer's distance from the thumb's start when the drag began
    Point pointer;     // last pointer seen during a press, client coordinates
    std::deque<ScrollInfo> received;
};

std::mutex& SbBarTableLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_map<HWND, SbBarState>& SbBarTable()
{
    static std::unordered_map<HWND, SbBarState> table;
    return table;
}

// Copies the record field by field and leaves out received, so a read does not copy up to 256
// infos. A new field that handlers need must be added here too. Without a record it answers false
// and leaves out untouched.
bool SbReadBar(HWND window, SbBarState& out)
{
    std::lock_guard hold(SbBarTableLock());
    auto it = SbBarTable().find(window);
    if (it == SbBarTable().end())
        return false;
    out.min = it->second.min;
    out.max = it->second.max;
    out.page = it->second.page;
    out.pos = it->second.pos;
    out.pressed = it->second.pressed;
    out.trackPos = it->second.trackPos;
    out.grab = it->second.grab;
    out.pointer = it->second.pointer;
    return true;
}

// Runs change under the table lock, or not at all when the window has no record, so results
// captured by the caller need a starting value. The mutex is not recursive: change must not call
// anything that takes the table lock or sends a message that could.
template <class F>
void SbChangeBar(HWND window, F change)
{
    std::lock_guard hold(SbBarTableLock());
    auto it = SbBarTable().find(window);
    if (it != SbBarTable().end())
        change(it->second);
}

// Pages 0 and 1 both leave max as the highest position; the range 0..99 with page 25 gives 75. 64
// bits keep the subtraction from overflowing near the ends of int32_t.
int64_t SbHighest(const SbBarState& s)
{
    return int64_t{s.max} - std::max<int64_t>(int64_t{s.page} - 1, 0);
}

// Page within 0..range + 1, position within min..highest.
void SbLimit(SbBarState& s)
{
    // The full int32_t range spans 2^32 positions, one more than uint32_t holds, hence 64 bits.
    const int64_t span = int64_t{s.max} - s.min + 1;
    if (int64_t{s.page} > span)
        s.page = static_cast<uint32_t>(std::min<int64_t>(span, UINT32_MAX));
    // Must follow the page limit, because highest depends on the page. With 0..9 and page 20 the
    // page becomes 10, highest 0 and pos 0. The inner max keeps the clamp's bounds in order, as
    // std::clamp requires.
    const int64_t highest = SbHighest(s);
    s.pos = static_cast<int32_t>(std::clamp<int64_t>(s.pos, s.min, std::max<int64_t>(highest, s.min)));
}

bool SbIsVertical(HWND window)
{
    return (static_cast<uint32_t>(GetWindowLongPtr(window, kGwlStyle)) & kSbsVert) != 0;
}

// The pieces along the bar's axis, in client coordinates.
struct SbGeometry {
    bool vertical = false;
    int32_t length = 0, breadth = 0;
    int32_t arrow = 0;
    int32_t trackStart = 0, trackEnd = 0;
    bool hasThumb = false;
    int32_t thumb = 0;  // thumb length
    int32_t thumbStart = 0;
};

// A page that covers the whole range makes highest equal to min, so such a bar takes no press even
// when enabled.
bool SbTakesPresses(HWND window, const SbBarState& s)
{
    return IsWindowEnabled(window) && SbHighest(s) > s.min;
}

SbGeometry SbGeometryOf(HWND window, const SbBarState& s)
{
    SbGeometry g;
    g.vertical = SbIsVertical(window);
    Rect client;
    // All lengths stay 0 here, and SbHitTest then answers kSbPartNone for every point.
    if (!GetClientRect(window, client))
        return g;
    const int32_t w = std::max(client.right - client.left, 0), h = std::max(client.bottom - client.top, 0);
    g.length = g.vertical ? h : w;
    g.breadth = g.vertical ? w : h;
    // A vertical bar of 16 x 100 gets arrows of 16 and a track from 16 to 84. At 16 x 20 the
    // arrows shrink to 10 and the track is empty.
    g.arrow = std::min(g.breadth, g.length / 2);
    g.trackStart = g.arrow;
    g.trackEnd = g.length - g.arrow;
    const int64_t track = g.trackEnd - g.trackStart;
    // Past this point highest is above min, which keeps the division for thumbStart from dividing
    // by zero. Arrows and track are already filled in, so a bar without a thumb can still be
    // drawn.
    if (!SbTakesPresses(window, s))
        return g;
    int64_t thumb = g.arrow;
    if (s.page > 0) {
        const int64_t span = int64_t{s.max} - s.min + 1;
        // With a track of 68, the range 0..99 and page 25 the thumb is 68 x 25 / 100 = 17 long.
        // Page 1 would give 0 and is raised to 8.
        thumb = std::max<int64_t>(track * s.page / span, kScrollMinThumb);
    }
    if (thumb > track || thumb <= 0)
        return g;
    g.hasThumb = true;
    g.thumb = static_cast<int32_t>(thumb);
    const int64_t shown = s.pressed == kSbPartThumb ? s.trackPos : s.pos;
    const int64_t highest = SbHighest(s);
    // trackPos is not limited again when the parent changes the range during a drag, so the offset
    // is clamped here to keep the thumb inside the track.
    const int64_t offset = std::clamp<int64_t>(shown - s.min, 0, highest - s.min);
    // Track 16..84, thumb 17, highest 75 and position 30 give 16 + 51 x 30 / 75 = 36, the fraction
    // dropped.
    g.thumbStart = g.trackStart + static_cast<int32_t>((track - thumb) * offset / (highest - s.min));
    return g;
}

int32_t SbAxisOf(const SbGeometry& g, Point p)
{
    return g.vertical ? p.y : p.x;
}

// Each part includes its start and excludes its end, and the tests run along the axis, so each
// relies on the ones before it. Without a thumb the track belongs to no part, while the arrows
// still answer; callers check SbTakesPresses themselves.
SbPart SbHitTest(const SbGeometry& g, Point p)
{
    const int32_t across = g.vertical ? p.x : p.y;
    const int32_t a = SbAxisOf(g, p);
    if (across < 0 || across >= g.breadth || a < 0 || a >= g.length)
        return kSbPartNone;
    if (a < g.trackStart)
        return kSbPartArrowUp;
    if (a >= g.trackEnd)
        return kSbPartArrowDown;
    if (!g.hasThumb)
        return kSbPartNone;
    if (a < g.thumbStart)
        return kSbPartPageUp;
    if (a >= g.thumbStart + g.thumb)
        return kSbPartPageDown;
    return kSbPartThumb;
}

// The position that puts the thumb's start at start, rounded to the nearest.
int32_t SbPositionForThumbStart(const SbGeometry& g, const SbBarState& s, int32_t start)
{
    const int64_t room = int64_t{g.trackEnd} - g.trackStart - g.thumb;
    // A thumb as long as the track cannot move, and room is the divisor below.
    if (room <= 0)
        return s.min;
    // A pointer dragged beyond either end of the track gives the lowest or the highest position.
    const int64_t moved = std::clamp<int64_t>(int64_t{start} - g.trackStart, 0, room);
    // Adding room before dividing by twice room rounds halves up. With room 51 and 75 steps, 20
    // pixels are 29.4 positions and give 29.
    const int64_t steps = SbHighest(s) - s.min;
    // Pixels times positions may pass 63 bits for a long bar over a wide range.
    const __int128 units = (__int128{2} * moved * steps + room) / (__int128{2} * room);
    return static_cast<int32_t>(s.min + static_cast<int64_t>(units));
}

uint32_t SbCodeOf(SbPart part)
{
    switch (part) {
        case kSbPartArrowUp: return kSbLineUp;
        case kSbPartArrowDown: return kSbLineDown;
        case kSbPartPageUp: return kSbPageUp;
        case kSbPartPageDown: return kSbPageDown;
        default: return kSbEndScroll;
    }
}

// The halves are read as signed 16-bit numbers, because a captured pointer can be left of or above
// the bar: 0xFFFB becomes -5.
Point SbPointOf(LPARAM lParam)
{
    return Point{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
}

void SbRedrawNow(HWND window)
{
    if (RegisteredPaintHooks().redrawNow != nullptr)
        RegisteredPaintHooks().redrawNow(window);
}

void SbNotify(HWND window, uint32_t code, int32_t position)
{
    HWND to = nullptr;
    {
        // WindowOf needs StateLock. The block releases it before the message is sent, since the
        // receiver runs its own code and may call back into the window system.
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr)
            return;
        to = IsChildLocked(*w) ? w->parent : w->owner;
    }
    if (to == nullptr)
        return;
    WPARAM wParam = code & 0xFFFF;
    // Only 16 bits fit: 70000 arrives as 4464. During SB_THUMBTRACK the parent can read the full
    // value as trackPosition through GetScrollInfo; by SB_THUMBPOSITION the press has been cleared
    // and that field gives pos again.
    if (code == kSbThumbTrack || code == kSbThumbPosition)
        wParam |= (static_cast<WPARAM>(position) & 0xFFFF) << 16;
    SendMessage(to, SbIsVertical(window) ? kMsgVScroll : kMsgHScroll, wParam, reinterpret_cast<LPARAM>(window));
}

void SbPress(HWND window, Point point)
{
    SbBarState s;
    if (!SbReadBar(window, s) || s.pressed != kSbPartNone || !SbTakesPresses(window, s))
        return;
    const SbGeometry g = SbGeometryOf(window, s);
    const SbPart part = SbHitTest(g, point);
    if (part == kSbPartNone)
        return;
    // The press is recorded before the capture, the redraw and the parent's message, so whatever
    // they trigger already sees it. grab has a meaning only for the thumb.
    SbChangeBar(window, [&](SbBarState& b) {
        b.pressed = part;
        b.pointer = point;
        b.trackPos = b.pos;
        b.grab = SbAxisOf(g, point) - g.thumbStart;
    });
    // Capture brings the moves and the release here even when the pointer has left the bar.
    SetCapture(window);
    SbRedrawNow(window);
    if (part == kSbPartThumb)
        return;
    // The parent handles the first step before the delay starts. Should it end the press
    // meanwhile, for example by disabling the bar, the timer's first tick finds nothing pressed
    // and stops it.
    SbNotify(window, SbCodeOf(part), 0);
    // The bar is handling a press, so it is alive, and a window timer fails for nothing else.
    (void)SetTimer(window, kScrollRepeatTimer, kScrollFirstDelayMs, nullptr);
}

// Ends a press: a thumb drag tells where it ended; every press ends with SB_ENDSCROLL.
void SbEndPress(HWND window)
{
    SbBarState s;
    if (!SbReadBar(window, s) || s.pressed == kSbPartNone)
        return;
    // Cleared before the capture is given up, so a kMsgCaptureChanged that results finds no press
    // and SB_ENDSCROLL is not sent twice. The copy in s still tells which part was held and where
    // the drag ended.
    SbChangeBar(window, [](SbBarState& b) { b.pressed = kSbPartNone; });
    // Stops a timer that may not be running; either way none runs after this.
    (void)KillTimer(window, kScrollRepeatTimer);
    // Gives up capture; with none held there is nothing to give up.
    if (GetCapture() == window)
        (void)ReleaseCapture();
    // With pressed cleared the thumb is placed by pos again, so it returns to the last set
    // position unless the parent adopts the dragged one.
    SbRedrawNow(window);
    if (s.pressed == kSbPartThumb)
        SbNotify(window, kSbThumbPosition, s.trackPos);
    SbNotify(window, kSbEndScroll, 0);
}

void SbMove(HWND window, Point point)
{
    SbBarState s;
    if (!SbReadBar(window, s) || s.pressed == kSbPartNone)
        return;
    // Stored for arrows and page areas too, because SbRepeat tests this point when the timer
    // fires, without a new mouse message.
    SbChangeBar(window, [&](SbBarState& b) { b.pointer = point; });
    if (s.pressed != kSbPartThumb)
        return;
    const SbGeometry g = SbGeometryOf(window, s);
    if (!g.hasThumb)
        return;
    // The pointer less grab is where the thumb should start. Grabbed at 40 with the thumb at 36,
    // grab is 4; moving to 50 asks for a start at 46.
    const int32_t position = SbPositionForThumbStart(g, s, SbAxisOf(g, point) - s.grab);
    // Stored before the parent is told, so a GetScrollInfo from its handler sees the new
    // trackPosition.
    SbChangeBar(window, [&](SbBarState& b) { b.trackPos = position; });
    if (position != s.trackPos)
        SbRedrawNow(window);
    SbNotify(window, kSbThumbTrack, position);
}

// A held arrow or page area repeats while the pointer is over it (where it is now).
void SbRepeat(HWND window)
{
    SbBarState s;
    if (!SbReadBar(window, s) || s.pressed == kSbPartNone || s.pressed == kSbPartThumb) {
        // Stops a timer that may not be running; either way none runs after this.
        (void)KillTimer(window, kScrollRepeatTimer);
        return;
    }
    // The bar is handling a press, so it is alive, and a window timer fails for nothing else.
    (void)SetTimer(window, kScrollRepeatTimer, kScrollRepeatMs, nullptr);
    // The timer was set again above whatever this test says, so repeating resumes when the pointer
    // comes back. The hit test uses the current position: once paging has brought the thumb under
    // the pointer, the part no longer matches and the steps stop.
    if (SbTakesPresses(window, s) && SbHitTest(SbGeometryOf(window, s), s.pointer) == s.pressed)
        SbNotify(window, SbCodeOf(s.pressed), 0);
}

int32_t SbApplyInfo(HWND window, const ScrollInfo& info)
{
    int32_t pos = 0;
    SbChangeBar(window, [&](SbBarState& b) {
        b.received.push_back(info);
        while (b.received.size() > kSbMaxReceivedInfos)
            b.received.pop_front();
        if ((info.mask & kSifRange) != 0) {
            b.min = std::min(info.minimum, info.maximum);
            b.max = std::max(info.minimum, info.maximum);
        }
        if ((info.mask & kSifPage) != 0)
            b.page = info.page;
        if ((info.mask & kSifPos) != 0)
            b.pos = info.position;
        // Limits apply after all fields are in, so one call can widen 0..10 to 0..100 and set
        // position 50. Running them earlier would cut the position to the old range.
        SbLimit(b);
        pos = b.pos;
    });
    return pos;
}

// Fills only the fields the mask names and leaves the others as the caller had them.
void SbFillInfo(HWND window, ScrollInfo& info)
{
    SbBarState s;
    if (!SbReadBar(window, s))
        return;
    if ((info.mask & kSifRange) != 0) {
        info.minimum = s.min;
        info.maximum = s.max;
    }
    if ((info.mask & kSifPage) != 0)
        info.page = s.page;
    if ((info.mask & kSifPos) != 0)
        info.position = s.pos;
    if ((info.mask & kSifTrackPos) != 0)
        info.trackPosition = s.pressed == kSbPartThumb ? s.trackPos : s.pos;
}

Rect SbAlongAxis(const SbGeometry& g, int32_t start, int32_t end)
{
    return g.vertical ? Rect{0, start, g.breadth, end} : Rect{start, 0, end, g.breadth};
}

ControlLook SbLookOf(HWND window)
{
    ControlLook look;
    {
        // BaseLookLocked needs StateLock; the block ends before the table lock is taken, so the
        // two are not nested here.
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr)
            return look;
        look = BaseLookLocked(*w);
    }
    SbBarState s;
    if (!SbReadBar(window, s))
        return look;
    const SbGeometry g = SbGeometryOf(window, s);
    look.scrollVertical = g.vertical;
    look.scrollActive = SbTakesPresses(window, s);
    look.scrollArrowUp = SbAlongAxis(g, 0, g.trackStart);
    look.scrollArrowDown = SbAlongAxis(g, g.trackEnd, g.length);
    // The pressed page area is measured from the thumb's present place, so the shaded stretch
    // shrinks as paging moves the thumb towards the pointer.
    if (g.hasThumb) {
        look.scrollThumb = SbAlongAxis(g, g.thumbStart, g.thumbStart + g.thumb);
        if (s.pressed == kSbPartPageUp)
            look.scrollPressed = SbAlongAxis(g, g.trackStart, g.thumbStart);
        else if (s.pressed == kSbPartPageDown)
            look.scrollPressed = SbAlongAxis(g, g.thumbStart + g.thumb, g.trackEnd);
    }
    if (s.pressed == kSbPartArrowUp)
        look.scrollPressed = look.scrollArrowUp;
    else if (s.pressed == kSbPartArrowDown)
        look.scrollPressed = look.scrollArrowDown;
    return look;
}

// Answers null for any other bar kind or a window without a record. The table lock is free again
// on return, which the callers need, since the message they send next takes it in the handler.
HWND SbBarWindow(HWND window, int32_t bar)
{
    if (bar != kSbCtl)
        return nullptr;
    std::lock_guard hold(SbBarTableLock());
    return SbBarTable().count(window) != 0 ? window : nullptr;
}

}  // namespace

LRESULT detail::ScrollBarWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (DefControlMessage(window, message, wParam, lParam, result))
        return result;
    switch (message) {
        case kMsgNcCreate: {
            std::lock_guard hold(SbBarTableLock());
            SbBarTable()[window] = SbBarState{};
            return DefWindowProc(window, message, wParam, lParam);
        }
        case kMsgNcDestroy: {
            // Stops a timer that may not be running; either way none runs after this.
            (void)KillTimer(window, kScrollRepeatTimer);
            {
                std::lock_guard hold(SbBarTableLock());
                SbBarTable().erase(window);
            }
            return DefWindowProc(window, message, wParam, lParam);
        }
        case kMsgPaint:
            if (RegisteredPaintHooks().paintControl == nullptr)
                return DefaultPaint(window);
            RegisteredPaintHooks().paintControl(window, SbLookOf(window));
            return 0;
        // The look covers the whole client area.
        case kMsgEraseBkgnd: return 1;
        case kMsgLButtonDown:
        case kMsgLButtonDblClk: SbPress(window, SbPointOf(lParam)); return 0;
        case kMsgMouseMove: SbMove(window, SbPointOf(lParam)); return 0;
        // One release can bring more than one of these messages; the first ends the press and the
        // rest find none.
        case kMsgLButtonUp:
        case kMsgCaptureChanged:
        case kMsgCancelMode: SbEndPress(window); return 0;
        case kMsgTimer:
            if (wParam != kScrollRepeatTimer)
                return 0;
            SbRepeat(window);
            return 0;
        case kMsgEnable: {
            // Disabling in the middle of a press ends it first, so the parent still gets
            // SB_ENDSCROLL. The redraw below follows in both directions because the look depends
            // on the enabled state.
            if (wParam == 0)
                SbEndPress(window);
            LRESULT r = DefWindowProc(window, message, wParam, lParam);
            SbRedrawNow(window);
            return r;
        }
        case kMsgSbmSetScrollInfo: {
            const auto* info = reinterpret_cast<const ScrollInfo*>(lParam);
            // The 0 for a refused info looks the same as position 0, so the caller cannot tell
            // them apart by the answer.
            if (info == nullptr || info->size != sizeof(ScrollInfo))
                return 0;
            const int32_t pos = SbApplyInfo(window, *info);
            if (wParam != 0)
                SbRedrawNow(window);
            return pos;
        }
        case kMsgSbmGetScrollInfo: {
            auto* info = reinterpret_cast<ScrollInfo*>(lParam);
            if (info == nullptr || info->size != sizeof(ScrollInfo))
                return 0;
            SbFillInfo(window, *info);
            return 1;
        }
        case kMsgSbmSetPos: {
            int32_t old = 0;
            SbChangeBar(window, [&](SbBarState& b) {
                // Taken before the change and never limited here, so the answer is the position in
                // force until now.
                old = b.pos;
                // Narrowing to 32 bits restores negative positions: 0xFFFFFFFB becomes -5.
                b.pos = static_cast<int32_t>(wParam);
                SbLimit(b);
            });
            if (lParam != 0)
                SbRedrawNow(window);
            return old;
        }
        case kMsgSbmGetPos: {
            SbBarState s;
            return SbReadBar(window, s) ? s.pos : 0;
        }
        default: return DefWindowProc(window, message, wParam, lParam);
    }
}

int32_t SetScrollInfo(HWND window, int32_t bar, const ScrollInfo& info, bool redraw)
{
    if (SbBarWindow(window, bar) == nullptr)
        return 0;
    // Passing the address of info works because SendMessage returns only after the message has
    // been handled.
    return static_cast<int32_t>(
        SendMessage(window, kMsgSbmSetScrollInfo, redraw ? 1 : 0, reinterpret_cast<LPARAM>(&info)));
}

bool GetScrollInfo(HWND window, int32_t bar, ScrollInfo& info)
{
    if (SbBarWindow(window, bar) == nullptr)
        return false;
    // The caller must have set size and mask in info before the call, as the handler checks the
    // one and obeys the other.
    return SendMessage(window, kMsgSbmGetScrollInfo, 0, reinterpret_cast<LPARAM>(&info)) != 0;
}

int32_t SetScrollPos(HWND window, int32_t bar, int32_t position, bool redraw)
{
    if (SbBarWindow(window, bar) == nullptr)
        return 0;
    return static_cast<int32_t>(
        SendMessage(window, kMsgSbmSetPos, static_cast<WPARAM>(static_cast<uint32_t>(position)), redraw ? 1 : 0));
}

int32_t GetScrollPos(HWND window, int32_t bar)
{
    if (SbBarWindow(window, bar) == nullptr)
        return 0;
    return static_cast<int32_t>(SendMessage(window, kMsgSbmGetPos, 0, 0));
}

// Copies and clears under one hold of the lock, so no info is lost or returned twice between the
// two steps. A window without a record gives an empty list.
std::vector<ScrollInfo> test::TakeScrollInfos(HWND window)
{
    std::lock_guard hold(SbBarTableLock());
    auto it = SbBarTable().find(window);
    if (it == SbBarTable().end())
        return {};
    std::vector<ScrollInfo> out(it->second.received.begin(), it->second.received.end());
    it->second.received.clear();
    return out;
}

}  // namespace platform::ui
