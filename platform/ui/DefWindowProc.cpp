// The default window procedure for the messages the window manager defines.
#include "platform/ui/Menu.h"
#include "platform/ui/WindowManager.h"

namespace platform::ui {

using namespace detail;

namespace {

// Supplies the default answer to window messages that a window's own procedure passes on.
// DefWindowProc diverts the keyboard cue messages first, then switches on the rest: text is stored
// in the window record, hit tests are computed from its rectangles, and a position change is
// turned into move and size messages. Helpers read the record under StateLock() and let go of it
// before sending anything, because a send can run window procedures that need the same lock.
int32_t LowSigned(LPARAM value)
{
    return static_cast<int16_t>(value & 0xFFFF);
}

int32_t HighSigned(LPARAM value)
{
    return static_cast<int16_t>((value >> 16) & 0xFFFF);
}

// Each coordinate keeps its low 16 bits, x below y: (-8, 30) packs to 0x001EFFF8, and LowSigned
// and HighSigned turn that back into -8 and 30.
LPARAM PackPoint(int32_t x, int32_t y)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

// Right and bottom edges are outside, so adjoining rectangles never both claim a point.
bool Inside(const Rect& r, Point p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Sizing borders answer the edge or corner; thin and dialog frames only kHtBorder.
LRESULT HitTest(HWND window, Point p)
{
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    if (w == nullptr)
        return kHtNowhere;
    Rect outer = ScreenRectLocked(*w);
    Rect client = ScreenClientLocked(*w);
    if (!Inside(outer, p))
        return kHtNowhere;
    // A minimized window answers as caption all over, before any client or frame test.
    if (w->iconic)
        return kHtCaption;
    if (Inside(client, p))
        return kHtClient;
    Rect o = OutsetsLocked(*w);
    // The right outset serves as the border thickness on all four sides, since the top one also
    // has to cover the caption and menu row. With an outer rectangle of 200 x 100 and a border of
    // 8, inner runs from (8, 8) to (192, 92).
    int32_t frame = o.right;
    Rect inner{outer.left + frame, outer.top + frame, outer.right - frame, outer.bottom - frame};
    // ---- menus: the menu row answers kHtMenu ----
    if (Inside(inner, p) && p.y < client.top && p.y >= client.top - MenuRowLocked(*w))
        return kHtMenu;
    // The menu row was tested above, so what is left over the client area is caption.
    if (Inside(inner, p))
        return p.y < client.top ? kHtCaption : kHtNowhere;
    if ((w->style & kWsThickFrame) == 0)
        return kHtBorder;
    bool left = p.x < inner.left, right = p.x >= inner.right;
    bool top = p.y < inner.top, bottom = p.y >= inner.bottom;
    // Top and bottom go before the sides so that corners are found: with a border of 8, (3, 3) is
    // top left, (50, 3) top and (3, 50) left.
    if (top)
        return left ? kHtTopLeft : right ? kHtTopRight : kHtTop;
    if (bottom)
        return left ? kHtBottomLeft : right ? kHtBottomRight : kHtBottom;
    return left ? kHtLeft : kHtRight;
}

// Sends the move before the size. Both use one reading of the window taken under the lock, so a
// handler that moves the window again during the first message does not alter the second.
void Notify(HWND window, const WindowPos& pos)
{
    Rect client;
    bool iconic = false, zoomed = false;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr)
            return;
        client = ClientInParentLocked(*w);
        iconic = w->iconic;
        zoomed = w->zoomed;
    }
    if ((pos.flags & kSwpNoClientMove) == 0)
        SendMessage(window, kMsgMove, 0, PackPoint(client.left, client.top));
    // A state change sends the size message even when the client size stayed the same, because its
    // code tells minimized, maximized and restored apart. Minimized wins if both flags are set.
    if ((pos.flags & kSwpNoClientSize) == 0 || (pos.flags & kSwpStateChanged) != 0) {
        WPARAM code = iconic ? kSizeMinimized : zoomed ? kSizeMaximized : kSizeRestored;
        SendMessage(window, kMsgSize, code, PackPoint(client.right - client.left, client.bottom - client.top));
    }
}

// Child windows ask their parent first; a parent's nonzero answer stands.
LRESULT AskParent(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    HWND parent = GetAncestor(window, kGaParent);
    return parent != nullptr ? SendMessage(parent, message, wParam, lParam) : 0;
}

}  // namespace

LRESULT DefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // ---- keyboard cues ----
    if (IsUiStateMessage(message))
        return DefUiStateProc(window, message, wParam);
    switch (message) {
        case kMsgNcCreate: {
            const auto* cs = reinterpret_cast<const CreateStruct*>(lParam);
            // A null name leaves the text as it is. The answer is 1 either way, as zero here
            // refuses the window by Windows convention.
            if (cs != nullptr && cs->name != nullptr) {
                std::lock_guard<std::mutex> hold(StateLock());
                if (Window* w = WindowOf(window))
                    w->text = cs->name;
            }
            return 1;
        }
        case kMsgSetText: {
            std::lock_guard<std::mutex> hold(StateLock());
            Window* w = WindowOf(window);
            if (w == nullptr)
                return 0;
            const auto* text = reinterpret_cast<const char16_t*>(lParam);
            w->text = text != nullptr ? text : u"";
            return 1;
        }
        case kMsgGetText:
            return GetWindowTextW(window, reinterpret_cast<char16_t*>(lParam), static_cast<int32_t>(wParam));
        case kMsgGetTextLength: return GetWindowTextLengthW(window);
        case kMsgWindowPosChanged: {
            const auto* pos = reinterpret_cast<const WindowPos*>(lParam);
            if (pos != nullptr)
                Notify(window, *pos);
            return 0;
        }
        case kMsgNcHitTest: return HitTest(window, Point{LowSigned(lParam), HighSigned(lParam)});
        case kMsgSetCursor: return AskParent(window, message, wParam, lParam) != 0 ? 1 : 0;
        case kMsgMouseActivate: {
            LRESULT answer = AskParent(window, message, wParam, lParam);
            // Zero from the parent means it has no opinion, so the click activates the window.
            return answer != 0 ? answer : LRESULT{kMaActivate};
        }
        case kMsgNcActivate: return 1;
        case kMsgShowWindow:
            // Other values of lParam come from a direct show or hide and need no follow-up here.
            if (lParam == kSwParentClosing || lParam == kSwParentOpening)
                ShowWithOwner(window, wParam != 0);
            return 0;
        case kMsgActivate:
            // The low word is the activation state and the high word is nonzero for a minimized
            // window, so 0x00010001 activates without taking the focus.
            if ((wParam & 0xFFFF) != kWaInactive && (wParam >> 16) == 0)
                SetFocus(window);
            return 0;
        // Closing destroys the window; one already gone needs nothing more.
        case kMsgClose: (void)DestroyWindow(window); return 0;
        case kMsgPaint: return DefaultPaint(window);
        case kMsgEraseBkgnd: return DefaultEraseBackground(window, wParam);
        case kMsgCancelMode:
            // Gives up capture; with none held there is nothing to give up.
            if (GetCapture() == window)
                (void)ReleaseCapture();
            return 0;
        default: return 0;
    }
}

}  // namespace platform::ui
