// What the window system offers the drawing layer above it (platform/gdi), and all it
// offers: the handle table the drawing layer's objects share with windows and the lock
// that guards it, what painting needs of a window, and the hook table through which the
// window system's painting reaches the drawing layer. Beyond this header the drawing
// layer uses only the window system's public interface (Ui.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/Ui.h"

namespace platform::ui::drawing {

// ---- handles ----
// Guards the handle table, the class list, windows and the queue registry. Never
// held while a window procedure or timer procedure runs.
std::mutex& StateLock();

// The drawing layer's objects (device contexts, bitmaps, brushes, pens, palettes,
// regions) live in the same table as windows.
enum class HandleKind : uint8_t {
    kFree = 0,
    kWindow,
    kMonitor,
    kDc,
    kBitmap,
    kBrush,
    kPen,
    kPalette,
    kRegion,
    kIcon,
    kFont,
    // ---- cursors ----
    kCursor,
    // ---- menus ----
    kMenu
};

// Callers hold StateLock() around the three calls.
Handle AllocateHandle(HandleKind kind, void* object);
void* LookupHandle(Handle handle, HandleKind kind);
void FreeHandle(Handle handle);

// ---- painting ----
// What painting needs of a window, read in one step.
struct PaintGeometry {
    HWND parent = nullptr;
    uint64_t threadId = 0;
    int32_t clientWidth = 0, clientHeight = 0;
    Point clientInWindow;  // the client's origin relative to the window's top-left
    Point clientInParent;  // the client's origin in the parent's client coordinates
    bool shown = false;    // it and all its ancestors are visible
    uint32_t classStyle = 0;
    Handle background = nullptr;
    uint32_t style = 0, exStyle = 0;  // for the frame drawn around a child's client
};
bool PaintGeometryOf(HWND window, PaintGeometry& out);
// The direct children of a window, back to front.
std::vector<HWND> ChildWindowsOf(HWND window);
// Whether this thread is inside a window's WM_PAINT handling.
bool InPaintHandling();
// Marks whether a window waits for WM_PAINT, waking its thread when it starts to.
void SetNeedsPaint(HWND window, bool needsPaint);

// ---- the hook table, filled once at start-up by the drawing layer's installation ----
// What a native control shows, for the drawing layer's paintControl hook.
struct ControlLook {
    std::u16string className;
    uint32_t style = 0;  // the window style
    uint32_t state = 0;  // kBst* bits
    bool enabled = true;
    Handle font = nullptr;
    std::u16string text;
    // Scroll bars: the arrows, the thumb (empty: none) and the pressed piece in client
    // coordinates; scrollActive: the bar takes presses.
    bool scrollVertical = false;
    bool scrollActive = false;
    Rect scrollArrowUp, scrollArrowDown, scrollThumb, scrollPressed;
};
struct PaintHooks {
    void (*sized)(HWND window, int oldClientW, int oldClientH) = nullptr;
    void (*destroyed)(HWND window) = nullptr;  // after WM_DESTROY, while the handle is live
    LRESULT (*eraseBackground)(HWND window, WPARAM dc) = nullptr;
    void (*shown)(HWND window) = nullptr;
    void (*defaultPaint)(HWND window) = nullptr;
    // ---- menus: a DC over a fresh surface for drawing owner-drawn items, and its
    // release ----
    Handle (*makeMenuDc)(int32_t width, int32_t height) = nullptr;
    void (*releaseMenuDc)(Handle dc) = nullptr;
    // ---- controls: a native control paints itself (BeginPaint to EndPaint) by its
    // look; redrawNow repaints a window whole at once; eraseWithColor fills the DC's
    // client area with a system colour ----
    void (*paintControl)(HWND window, const ControlLook& look) = nullptr;
    void (*redrawNow)(HWND window) = nullptr;
    LRESULT (*eraseWithColor)(HWND window, WPARAM dc, int colorIndex) = nullptr;
    // ---- after a window's WM_PAINT handling has returned (its drawing done) ----
    void (*painted)(HWND window) = nullptr;
};
// Fatal when a member is null.
void SetPaintHooks(const PaintHooks& hooks);

// Called by the drawing layer's installation, after SetPaintHooks.
void MarkDrawingLayerInstalled();

}  // namespace platform::ui::drawing
