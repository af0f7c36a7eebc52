// The system's "SCROLLBAR" class: a bar of its own (SB_CTL) that reports the user's
// gestures to its parent and leaves every position change to it.
//
// A bar keeps a range (minimum..maximum), a page (0..maximum - minimum + 1) and a position
// within minimum..maximum - max(page - 1, 0), the highest position. It takes no press while
// the window is disabled or while the highest position is not above minimum (nothing to
// scroll); then it shows no thumb.
//
// Geometry (client w x h): vertical bars (kSbsVert) have square arrows min(w, h / 2)
// high at the top and the bottom, horizontal ones min(h, w / 2) wide at the left and the
// right; the track lies between them. The thumb is page x track / (maximum - minimum + 1)
// long for a page above 0 (at least kScrollMinThumb), else as long as an arrow; it is
// left out when the track is shorter. Its start is track start + (track - thumb) x
// (position - minimum) / (highest - minimum), rounded down.
//
// Gestures with the left button (a double click presses again):
//   an arrow: SB_LINEUP (up or left) or SB_LINEDOWN at once; held, again after
//     kScrollFirstDelayMs and then every kScrollRepeatMs while the pointer is over
//     that arrow;
//   the track before or after the thumb: SB_PAGEUP or SB_PAGEDOWN likewise, repeating
//     while the pointer is over the same side of the thumb where the thumb is now;
//   the release (or the loss of the capture) ends the press with SB_ENDSCROLL;
//   the thumb: each mouse move sends SB_THUMBTRACK with the position under the
//     pointer (the grab point kept), the release SB_THUMBPOSITION with the last one
//     and then SB_ENDSCROLL. The thumb is shown where it is dragged; the position
//     stays what the parent last set.
// The delays run on the window system's clock (SetClock) through a window timer.
// To the parent (a top-level bar: its owner) go kMsgVScroll for kSbsVert, else
// kMsgHScroll, with the code in the low word of wParam, for SB_THUMBTRACK and
// SB_THUMBPOSITION the 16-bit position in the high word, and the bar as lParam.
//
// Look (paintControl hook): the track in COLOR_SCROLLBAR; arrows and thumb in
// COLOR_BTNFACE framed 1 pixel in COLOR_WINDOWFRAME; a pressed arrow or page area in
// COLOR_BTNSHADOW; the arrows' triangles in COLOR_BTNTEXT (COLOR_GRAYTEXT when the bar
// takes no press).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Ui.h"

namespace platform::ui {

inline constexpr char16_t kScrollBarClassName[] = u"SCROLLBAR";

enum : uint32_t { kMsgHScroll = 0x0114, kMsgVScroll = 0x0115 };

// Styles (the low bits of the window style).
enum : uint32_t { kSbsHorz = 0x0, kSbsVert = 0x1 };

// Which bar the calls mean: only a scroll-bar control's own (kSbCtl) is kept;
// the others are refused.
enum : int32_t { kSbHorz = 0, kSbVert = 1, kSbCtl = 2 };

// Scroll codes (low word of kMsgHScroll / kMsgVScroll).
enum : uint32_t {
    kSbLineUp = 0,
    kSbLineDown = 1,
    kSbPageUp = 2,
    kSbPageDown = 3,
    kSbThumbPosition = 4,
    kSbThumbTrack = 5,
    kSbTop = 6,
    kSbBottom = 7,
    kSbEndScroll = 8,
};

// Which fields of ScrollInfo count.
enum : uint32_t {
    kSifRange = 0x1,
    kSifPage = 0x2,
    kSifPos = 0x4,
    kSifDisableNoScroll = 0x8,
    kSifTrackPos = 0x10,
    kSifAll = kSifRange | kSifPage | kSifPos | kSifTrackPos,
};

struct ScrollInfo {
    uint32_t size = sizeof(ScrollInfo);
    uint32_t mask = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    uint32_t page = 0;
    int32_t position = 0;
    int32_t trackPosition = 0;  // read only: the dragged thumb's position, else position
};
static_assert(sizeof(ScrollInfo) == 28);

// The class's messages: kMsgSbmSetScrollInfo (wParam: nonzero redraws; lParam: the
// info) answers the new position; kMsgSbmGetScrollInfo (lParam: the info, mask
// says what to fill) answers nonzero; kMsgSbmSetPos (wParam: position, lParam:
// nonzero redraws) answers the old position; kMsgSbmGetPos answers the position.
enum : uint32_t {
    kMsgSbmSetPos = 0x00E0,
    kMsgSbmGetPos = 0x00E1,
    kMsgSbmSetScrollInfo = 0x00E9,
    kMsgSbmGetScrollInfo = 0x00EA,
};

// The delays of a held arrow or page area, and the shortest thumb.
inline constexpr uint32_t kScrollFirstDelayMs = 400;
inline constexpr uint32_t kScrollRepeatMs = 50;
inline constexpr int32_t kScrollMinThumb = 8;
// The window timer a held press uses.
inline constexpr uintptr_t kScrollRepeatTimer = 0x5C;

// The calls on a bar (bar must be kSbCtl and the window a "SCROLLBAR"). A size
// other than sizeof(ScrollInfo) is refused. The range's ends may be given either way
// round: the lower becomes minimum. The page is limited to 0..maximum - minimum + 1 and the
// position to minimum..highest; a call without kSifPos keeps the old position within
// the new limits. SetScrollInfo answers the position (0 when refused); GetScrollInfo
// false when refused; SetScrollPos the old position.
int32_t SetScrollInfo(HWND window, int32_t bar, const ScrollInfo& info, bool redraw);
bool GetScrollInfo(HWND window, int32_t bar, ScrollInfo& info);
int32_t SetScrollPos(HWND window, int32_t bar, int32_t position, bool redraw);
int32_t GetScrollPos(HWND window, int32_t bar);

namespace detail {
LRESULT ScrollBarWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
}  // namespace detail

namespace test {
// The infos a bar's class received through kMsgSbmSetScrollInfo, as given, oldest
// first; the list empties. At most 256 are kept, the oldest go.
std::vector<ScrollInfo> TakeScrollInfos(HWND window);
}  // namespace test

}  // namespace platform::ui
