// What the window system offers the drawing layer above it (platform/gdi), and all it
// offers: the handle table the drawing layer's objects share with windows and the lock
// that guards it, what painting needs of a window, and the hook tables through which the
// window system's painting, edit control and combo box reach the drawing layer. Beyond
// this header the drawing layer uses only the window system's public interface (Ui.h).
#pragma once

#include <cstdint>
#include <functional>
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

// ---- the hook tables, filled once at start-up by the drawing layer's installation ----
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

// One laid-out line: units [start, start + length) of the shown text, and where it
// starts in client coordinates.
struct EditLine {
    size_t start = 0, length = 0;
    int32_t x = 0, y = 0;
    // Where the line's unit edges start in the view's offsets (length + 1 of them).
    size_t firstOffset = 0;
};

// Everything a paint of the control needs, in client coordinates.
struct EditPaintView {
    HWND window = nullptr;
    Handle font = nullptr;  // null: the default GUI font
    std::u16string shown;   // the text, or its masks
    std::vector<EditLine> lines;
    std::vector<int32_t> offsets;  // per line: x of each unit's left edge from the line's start, and its end
    size_t selStart = 0, selEnd = 0;
    bool caret = false;  // focused: draw the caret at caretIndex
    size_t caretIndex = 0;
    int32_t lineHeight = 16;
    Rect format;
    bool grey = false;
};

struct EditHooks {
    // The advance of each unit of text in the font (the second unit of a pair 0);
    // false when the font cannot be measured.
    bool (*advances)(Handle font, const char16_t* text, size_t count, int32_t* out) = nullptr;
    // Ascent plus descent plus external leading; 0 when unknown.
    int32_t (*lineHeight)(Handle font) = nullptr;
    // Answers WM_PAINT.
    void (*paint)(const EditPaintView& view) = nullptr;
    // Marks the whole client for repainting.
    void (*invalidate)(HWND window) = nullptr;
};
void SetEditHooks(const EditHooks& hooks);

struct ComboHooks {
    // Ascent plus descent plus external leading of the font (null: the default GUI
    // font); 0 when unknown.
    int32_t (*lineHeight)(Handle font) = nullptr;
    // Answers WM_PAINT: runs draw between BeginPaint and EndPaint with the font
    // selected into the DC.
    void (*paint)(HWND window, Handle font, const std::function<void(Handle dc)>& draw) = nullptr;
    // Fills a rectangle with a system colour.
    void (*fill)(Handle dc, const Rect& rect, int colorIndex) = nullptr;
    // One line of text in a system colour, from the rectangle's left edge, centred
    // vertically and clipped to it, on a transparent background.
    void (*text)(Handle dc, const Rect& rect, const std::u16string& text, int colorIndex) = nullptr;
    // The dotted focus rectangle.
    void (*focusRect)(Handle dc, const Rect& rect) = nullptr;
    // Marks the whole client for repainting.
    void (*invalidate)(HWND window) = nullptr;
};
void SetComboHooks(const ComboHooks& hooks);

// Called by the drawing layer's installation, after the three setters.
void MarkDrawingLayerInstalled();

}  // namespace platform::ui::drawing
