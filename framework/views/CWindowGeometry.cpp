// A window's geometry: its content and frame rectangles and the outsets between them,
// work areas, placement, centring and keeping on screen, the minimum and maximum
// sizes it tells the system, the size and move notifications to its view tree, and
// the menu bar it carries.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "framework/core/CService.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDesktop.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/Placement.h"
#include "framework/views/CWindow.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using ui::LRESULT;

namespace {

// RedrawWindow: invalidate, no children, update now, frame.
constexpr uint32_t kRedrawNowNoChildren = 0x541;

// Compares all four edges. SetContentRect uses it to skip a second native move, and
// FitRectToWorkArea to answer whether the window already lies where it should.
bool SameWindowRect(const Rect& a, const Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A visible window repaints what the move uncovers.
void MoveNativeFrame(ui::HWND window, const Rect& frame)
{
    // A native window gone has no place; the window keeps its own frame.
    (void)ui::MoveWindow(window, frame.left, frame.top, WrapSub(frame.right, frame.left),
                         WrapSub(frame.bottom, frame.top), ui::IsWindowVisible(window));
}

Rect RectOfDisplay(const CDisplayRect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// The primary display's work area as the desktop last read it.
Rect PrimaryWorkArea()
{
    // Without a desktop or a primary display the answer is an empty rectangle at 0,0, which Center
    // and PlaceProportionally then use as their area.
    CDesktop* desktop = CServiceT<CDesktop>::Get(true);
    CDisplayInfo* display = desktop != nullptr ? desktop->GetPrimaryDisplay() : nullptr;
    return display != nullptr ? RectOfDisplay(display->workArea) : Rect{};
}

// The work area of the display that covers most of the rectangle, after a fresh look
// at the displays.
Rect WorkAreaMostCovering(const Rect& rect)
{
    CDesktop* desktop = CServiceT<CDesktop>::Get(true);
    if (desktop == nullptr)
        return {};
    // The refresh comes before the lookup, so that a display added or moved since the last look is
    // taken into account.
    desktop->Refresh();
    CDisplayInfo* display = desktop->GetDisplayMostCovering(rect);
    return display != nullptr ? RectOfDisplay(display->workArea) : Rect{};
}

// The client rectangle of the MDI client that an MDI document lives in.
Rect MDIClientArea(ui::HWND client)
{
    // GetClientRect puts the left and top at 0,0, so this area is in the MDI client's own
    // coordinates, the ones GetClientOrigin uses for an MDI document. A null handle or a failed
    // call gives an empty rectangle.
    Rect r;
    if (client == nullptr || !ui::GetClientRect(client, r))
        return {};
    return r;
}

int32_t WidthOf(const Rect& r)
{
    return WrapSub(r.right, r.left);
}

int32_t HeightOf(const Rect& r)
{
    return WrapSub(r.bottom, r.top);
}

// The client area in screen coordinates, whatever the window's global ones are.
Rect ContentScreenRect(ui::HWND window)
{
    // GetClientRect starts at 0,0, so adding the client's screen origin is enough: a client of 800
    // by 600 at 108,131 gives 108,131,908,731. A failure gives an empty rectangle.
    Rect r;
    Point origin{0, 0};
    if (window == nullptr || !ui::GetClientRect(window, r) || !ui::ClientToScreen(window, origin))
        return {};
    return {WrapAdd(r.left, origin.x), WrapAdd(r.top, origin.y), WrapAdd(r.right, origin.x),
            WrapAdd(r.bottom, origin.y)};
}

// The root view takes a new content size: its frame grows by the difference, it is
// invalidated, and a buffered window draws at once rather than at the next paint.
void GrowRootViewTo(CWindow& window, const Point& size, bool redrawNative)
{
    // The difference is taken before AdjustFrame changes the view's size. Only the right and
    // bottom edges move: from 400 by 300 to 420 by 290 the change is 0,0,20,-10.
    const int32_t dw = WrapSub(size.x, window.FrameWidth()), dh = WrapSub(size.y, window.FrameHeight());
    if (dw != 0 || dh != 0)
        window.AdjustFrame({0, 0, dw, dh});
    window.Invalidate();
    if (!window.IsWindowBuffered())
        return;
    // A repaint request; a window already gone has nothing to repaint.
    if (redrawNative && window.GetHandle() != nullptr)
        (void)gdi::RedrawWindow(window.GetHandle(), nullptr, nullptr, kRedrawNowNoChildren);
    window.Redraw();
    window.Flush();
}

}  // namespace

// ---- rectangles and sizes ----

void CWindow::GetClientOrigin(Point& out)
{
    // The result is 0,0 without a native window. Otherwise the client's own 0,0 is mapped, for an
    // MDI document into the client window that holds it and for other windows onto the screen.
    out = {0, 0};
    if (native_ == nullptr)
        return;
    if (HasWindowState(kState_MDIDocument) && owner_ != nullptr)
        ui::MapWindowPoints(native_, owner_, &out, 1);
    // On failure the point or rectangle keeps its value: a window gone has no place to map.
    else
        (void)ui::ClientToScreen(native_, out);
}

Point CWindow::ClientOrigin()
{
    Point p;
    GetClientOrigin(p);
    return p;
}

// The desktop answers the primary display for every monitor code.
void CWindow::GetMonitorWorkArea(uint32_t /*monitor*/, Rect& out)
{
    if (HasWindowState(kState_MDIDocument)) {
        out = MDIClientArea(owner_);
        return;
    }
    // Emptied first, so that a missing desktop or display leaves an empty rectangle rather than
    // the caller's old values.
    out = {};
    CDesktop* desktop = CServiceT<CDesktop>::Get(true);
    if (desktop == nullptr)
        return;
    desktop->Refresh();
    if (CDisplayInfo* display = desktop->GetDisplayForWindow(this))
        out = RectOfDisplay(display->workArea);
}

// The display is chosen by the content's place on the screen, not the frame's. An MDI document
// gets its client's area, in that client's coordinates.
void CWindow::GetWorkArea(Rect& out)
{
    if (HasWindowState(kState_MDIDocument)) {
        out = MDIClientArea(owner_);
        return;
    }
    out = WorkAreaMostCovering(ContentScreenRect(native_));
}

// Screen coordinates for every kind of window; GetWindowFrameRect gives the global ones. A failed
// call leaves an empty rectangle, so GetFrameSize then answers zero by zero.
void CWindow::GetWindowRect(Rect& out)
{
    if (native_ == nullptr || !ui::GetWindowRect(native_, out))
        out = {};
}

// The screen rectangle goes through the client's screen origin into the global
// coordinates, which for an MDI document are its client's.
void CWindow::GetWindowFrameRect(Rect& out)
{
    GetWindowRect(out);
    if (native_ == nullptr)
        return;
    Point screen{0, 0};
    // On failure the point or rectangle keeps its value: a window gone has no place to map.
    (void)ui::ClientToScreen(native_, screen);
    // For a window on the screen both origins agree and the shift is zero. For an MDI document
    // whose client origin is 130,110 on the screen and 10,30 in its MDI client, the shift is
    // -120,-80, and a frame left of 122 becomes 2.
    const Point origin = ClientOrigin();
    const int32_t dx = WrapSub(origin.x, screen.x), dy = WrapSub(origin.y, screen.y);
    out = {WrapAdd(out.left, dx), WrapAdd(out.top, dy), WrapAdd(out.right, dx), WrapAdd(out.bottom, dy)};
}

// The port's bounds moved by the client origin, so the result is in the same global coordinates
// that SetContentRect takes.
void CWindow::GetContentRect(Rect& out)
{
    CWindowPort::GetBounds(out);
    const Point origin = ClientOrigin();
    out = {WrapAdd(out.left, origin.x), WrapAdd(out.top, origin.y), WrapAdd(out.right, origin.x),
           WrapAdd(out.bottom, origin.y)};
}

void CWindow::GetPlacementRect(Rect& out)
{
    geometry_.Saved().ComputeContentRect(*this, out);
}

// Measured afresh before the answer. Left and top are usually negative, since they are frame minus
// content: a frame at 100 around content at 108 gives -8.
void CWindow::GetFrameOutsets(Rect& out)
{
    UpdateFrameOutsets();
    out = geometry_.Outsets();
}

Point CWindow::GetFrameSize()
{
    Rect r;
    GetWindowRect(r);
    return {WidthOf(r), HeightOf(r)};
}

Point CWindow::GetContentSize()
{
    Rect r;
    CWindowPort::GetBounds(r);
    return {WidthOf(r), HeightOf(r)};
}

Point CWindow::MaximumSize()
{
    Point p;
    GetMaximumSize(p);
    return p;
}

Rect CWindow::GetScreenMargins()
{
    return {2, 2, 2, 2};
}

void CWindow::GetContentWorkArea(Rect& out)
{
    out = WorkAreaMostCovering(ContentScreenRect(native_));
}

// Works out a rectangle without moving the window. It starts at the current top left and takes the
// largest size allowed, not the current size: a maximum of 1200 in an allowed width of 1900 gives
// 1200. The answer is true when the window already has that rectangle.
bool CWindow::FitRectToWorkArea(Rect& out)
{
    UpdateFrameOutsets();
    Rect work;
    GetContentWorkArea(work);
    const Rect margins = GetScreenMargins();
    // AllowedContentArea subtracts the outsets, so they have to be measured before this.
    const Rect allowed = geometry_.AllowedContentArea(work, margins);
    Rect current;
    GetContentRect(current);
    const Point maximum = MaximumSize();
    out = {current.left, current.top, WrapAdd(current.left, std::min(maximum.x, WidthOf(allowed))),
           WrapAdd(current.top, std::min(maximum.y, HeightOf(allowed)))};
    MoveRectInside(out, allowed);
    return SameWindowRect(out, current);
}

void CWindow::GetSavedState(CWindowState& out)
{
    out = geometry_.Saved();
}

// Stores the state without moving the window; RestorePlacement is what applies it.
void CWindow::SetSavedState(const CWindowState& state)
{
    geometry_.SetSaved(state);
}

// ---- placement and moves ----

void CWindow::RestorePlacement()
{
    // A state that was recorded brings its own last rectangle; the default state has its place
    // computed instead. Either way only the content rectangle is set here, not the zoom.
    if (geometry_.Saved().state != CWindowState::kWinState_Default) {
        SetContentRect(geometry_.Saved().GetLastRect());
        return;
    }
    Rect r;
    GetPlacementRect(r);
    SetContentRect(r);
}

// Mode 1 works from the primary display's work area and mode 2 from the owner's frame; other modes
// do nothing.
void CWindow::Center(int32_t mode)
{
    if (mode != 1 && mode != 2)
        return;
    Rect area = PrimaryWorkArea();
    // When the owner's handle belongs to no CWindow, the primary work area read above stays in
    // use.
    if (mode == 2)
        if (CWindow* owner = WindowFromHandle(owner_))
            owner->GetWindowFrameRect(area);
    Rect frame;
    GetWindowFrameRect(frame);
    // Integer halves round toward zero.
    const int64_t x = int64_t{area.left} + (int64_t{area.right} - area.left) / 2 - int64_t{WidthOf(frame)} / 2;
    // The sums are made in 64 bits so that extreme edges do not overflow before the narrowing.
    // With an area from 0 to 1040 and a frame 601 high, 520 less 300 gives 220.
    const int64_t y = int64_t{area.top} + (int64_t{area.bottom} - area.top) / 2 - int64_t{HeightOf(frame)} / 2;
    MoveContentTo({static_cast<int32_t>(x), static_cast<int32_t>(y)});
}

void CWindow::KeepOnScreen(bool shrink)
{
    // A zoomed or minimised window has its place from the system, so moving it here would disturb
    // that.
    if (!IsRestored())
        return;
    CRegion screen;
    Rect work;
    if (HasWindowState(kState_MDIDocument)) {
        work = MDIClientArea(owner_);
        screen = CRegion(work);
    } else {
        work = WorkAreaMostCovering(ContentScreenRect(native_));
        if (CDesktop* desktop = CServiceT<CDesktop>::Get(true))
            desktop->GetWorkRegion(screen);
    }
    Rect frame;
    GetWindowFrameRect(frame);
    CRegion outside;
    // What remains is the part of the frame outside the whole work region. A frame that lies
    // entirely within the region stays put, even if it reaches beyond the one display whose work
    // area is used below.
    CRegion::Subtract(CRegion(frame), screen, outside);
    if (outside.IsEmpty())
        return;
    if (shrink) {
        UpdateFrameOutsets();
        Point minimum;
        GetMinimumSize(minimum);
        // The limit never falls below the minimum content plus the frame's extent. With a work
        // area 1024 wide, a minimum of 1100 and 16 of frame, the limit is 1116, so a frame of 1300
        // shrinks to 1116 and not to 1024.
        const int64_t allowedWidth = std::max<int64_t>(WidthOf(work), int64_t{minimum.x} + geometry_.ExtraWidth());
        const int64_t allowedHeight = std::max<int64_t>(HeightOf(work), int64_t{minimum.y} + geometry_.ExtraHeight());
        if (WidthOf(frame) > allowedWidth)
            frame.right = static_cast<int32_t>(frame.left + allowedWidth);
        if (HeightOf(frame) > allowedHeight)
            frame.bottom = static_cast<int32_t>(frame.top + allowedHeight);
    }
    MoveRectInside(frame, work);
    SetFrameRect(frame);
}

void CWindow::ConstrainSize()
{
    if (!IsRestored())
        return;
    Point minimum, maximum;
    GetMinimumSize(minimum);
    GetMaximumSize(maximum);
    // The maximum is applied last and so wins over a larger minimum: limits of 300 and 200 give
    // 200.
    const int32_t width = std::min(std::max(FrameWidth(), minimum.x), maximum.x);
    const int32_t height = std::min(std::max(FrameHeight(), minimum.y), maximum.y);
    // FrameWidth and FrameHeight are the root view's size. A size already within its limits gives
    // two zeros, and ResizeContentBy then does nothing.
    ResizeContentBy(WrapSub(width, FrameWidth()), WrapSub(height, FrameHeight()));
}

// The factors share out the free space: 0 puts the frame at the left or top, 1 at the right or
// bottom. An area 1000 wide and a frame of 400 leave 600, so 0.5 places the frame at 300.
void CWindow::PlaceProportionally(double x, double y)
{
    const Rect area = HasWindowState(kState_MDIDocument) ? MDIClientArea(owner_) : PrimaryWorkArea();
    Rect frame;
    GetWindowFrameRect(frame);
    // Free space is negative when the frame is larger than the area, and the frame then starts
    // before the area's edge for a positive factor.
    const double freeWidth = static_cast<double>(WidthOf(area)) - WidthOf(frame);
    const double freeHeight = static_cast<double>(HeightOf(area)) - HeightOf(frame);
    MoveWindowFrameTo({WrapAdd(area.left, TruncateRounded(freeWidth * x, &Round)),
                       WrapAdd(area.top, TruncateRounded(freeHeight * y, &Round))});
}

void CWindow::SetContentRect(const Rect& rect)
{
    if (native_ == nullptr)
        return;
    // FrameFor adds the measured outsets, so stale ones would put the frame around the wrong
    // content.
    UpdateFrameOutsets();
    const Rect frame = geometry_.FrameFor(rect);
    MoveNativeFrame(native_, frame);
    // The outsets can change with the size, as when a menu bar wraps.
    UpdateFrameOutsets();
    // If a wrapped menu bar changes the top outset from -50 to -70, content at 200 needs its frame
    // at 130 instead of 150. The correction is made once, not repeated until it settles.
    const Rect again = geometry_.FrameFor(rect);
    if (!SameWindowRect(again, frame))
        MoveNativeFrame(native_, again);
    // The root view takes the size the window really got, since the system may have refused the
    // one asked for.
    GrowRootViewTo(*this, GetContentSize(), false);
}

// The frame is taken as given and the content follows from it, so one move is enough; the outsets
// are measured afterwards for later calls.
void CWindow::SetFrameRect(const Rect& rect)
{
    if (native_ == nullptr)
        return;
    MoveNativeFrame(native_, rect);
    UpdateFrameOutsets();
    GrowRootViewTo(*this, GetContentSize(), false);
}

void CWindow::OffsetContentEdges(const Rect& edges)
{
    // Returning early spares the native move and the repaint that SetContentRect would cause even
    // for an unchanged rectangle.
    if (edges.left == 0 && edges.top == 0 && edges.right == 0 && edges.bottom == 0)
        return;
    Rect r;
    GetContentRect(r);
    SetContentRect({WrapAdd(r.left, edges.left), WrapAdd(r.top, edges.top), WrapAdd(r.right, edges.right),
                    WrapAdd(r.bottom, edges.bottom)});
}

void CWindow::SetContentSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    Rect r;
    GetContentRect(r);
    r.bottom = WrapAdd(r.top, height);
    // In a right-to-left layout the right edge stays and the left one moves. Content from 100 to
    // 500 set to a width of 300 becomes 200 to 500, and in a left-to-right layout 100 to 400.
    if (RTL_IsRTL() != 0)
        r.left = WrapSub(r.right, width);
    else
        r.right = WrapAdd(r.left, width);
    SetContentRect(r);
}

// The top left corner stays where it is in either reading direction, unlike in SetContentSize.
void CWindow::ResizeContentBy(int32_t dx, int32_t dy)
{
    if (dx == 0 && dy == 0)
        return;
    Rect r;
    GetContentRect(r);
    SetContentRect({r.left, r.top, WrapAdd(r.right, dx), WrapAdd(r.bottom, dy)});
}

// Brings the root view to the native client size after the system has changed it; the message
// handlers call it once the default handling is done.
void CWindow::SyncToNativeSize()
{
    if (native_ == nullptr)
        return;
    const Point size = GetContentSize();
    // An empty client, as a minimised window has, is ignored so that the view tree keeps its last
    // real layout. An equal size returns early, which makes repeated calls cheap.
    if (size.x < 1 || size.y < 1 || (size.x == FrameWidth() && size.y == FrameHeight()))
        return;
    GrowRootViewTo(*this, size, true);
}

void CWindow::MoveContentTo(const Point& point)
{
    if (native_ == nullptr)
        return;
    UpdateFrameOutsets();
    // The size comes from the root view, so the move keeps the content size the views know.
    const Rect content{point.x, point.y, WrapAdd(point.x, FrameWidth()), WrapAdd(point.y, FrameHeight())};
    MoveNativeFrame(native_, geometry_.FrameFor(content));
}

void CWindow::MoveWindowFrameTo(const Point& point)
{
    UpdateFrameOutsets();
    // ContentOriginFor takes the outsets off and MoveContentTo adds them back, so the frame's
    // corner lands on the point. With outsets of -8,-31 the point 100,100 asks for content at
    // 108,131.
    MoveContentTo(geometry_.ContentOriginFor(point));
}

void CWindow::MoveContentBy(const Point& delta)
{
    const Point origin = ClientOrigin();
    MoveContentTo({WrapAdd(origin.x, delta.x), WrapAdd(origin.y, delta.y)});
}

// Both rectangles are in screen coordinates, also for an MDI document, so their differences are
// true outsets. Without a native window the last ones stay.
void CWindow::UpdateFrameOutsets()
{
    if (native_ == nullptr)
        return;
    Rect w;
    GetWindowRect(w);
    geometry_.MeasureOutsets(w, ContentScreenRect(native_));
}

void CWindow::SavePlacement()
{
    if (native_ == nullptr)
        return;
    UpdateFrameOutsets();
    ui::WindowPlacement placement;
    if (!ui::GetWindowPlacement(native_, placement))
        return;
    // For a zoomed or minimised window the system's normal position is recorded, so that its
    // restored place is not lost. A hidden window that is neither records nothing, and the earlier
    // placement stays.
    if (ui::IsZoomed(native_)) {
        geometry_.RecordZoomed(placement.normalPosition);
    } else if (ui::IsIconic(native_)) {
        geometry_.RecordMinimized(placement.normalPosition);
    } else if (ui::IsWindowVisible(native_)) {
        Rect content;
        GetContentRect(content);
        geometry_.RecordNormal(content);
    }
}

// ---- resizing and moving ----

bool CWindow::IsResizing()
{
    return geometry_.IsResizing();
}

bool CWindow::IsMoving()
{
    return geometry_.IsMoving();
}

void CWindow::SetResizing(bool on)
{
    // Only a change sends a notification, so OnExitSizeMove can switch both kinds off without
    // asking whether either was under way.
    if (on == IsResizing())
        return;
    // The flag changes before the notification goes out, so a view that asks IsResizing while
    // handling it gets the new answer.
    geometry_.SetResizing(on);
    if (on)
        NotifyResizeBegin();
    else
        NotifyResizeEnd();
}

void CWindow::SetMoving(bool on)
{
    if (on == IsMoving())
        return;
    geometry_.SetMoving(on);
    if (on)
        NotifyMoveBegin();
    else
        NotifyMoveEnd();
}

namespace {

// The phase values sent with the resize and move messages: one begin, any number of steps, then an
// end followed at once by a changed.
enum : uint32_t { kPhaseChanged = 2, kPhaseBegin = 5, kPhaseStep = 6, kPhaseEnd = 7 };

// The window tells its own view tree through its value dispatch.
void SendWindowValue(CMessenger& window, uint32_t id, uint32_t phase)
{
    CValueMessage msg(&window, id, phase);
    window.DispatchValue(msg);
}

}  // namespace

void CWindow::NotifyResizeBegin()
{
    SendWindowValue(*this, ids::messageWindowResize, kPhaseBegin);
}

void CWindow::NotifyResizing()
{
    SendWindowValue(*this, ids::messageWindowResize, kPhaseStep);
}

void CWindow::NotifyResizeEnd()
{
    // The end goes first, so a view that waits for the changed phase hears it after the run is
    // closed, and once for a whole drag.
    SendWindowValue(*this, ids::messageWindowResize, kPhaseEnd);
    SendWindowValue(*this, ids::messageWindowResize, kPhaseChanged);
}

void CWindow::NotifyMoveBegin()
{
    SendWindowValue(*this, ids::messageWindowMove, kPhaseBegin);
}

void CWindow::NotifyMoving()
{
    SendWindowValue(*this, ids::messageWindowMove, kPhaseStep);
}

void CWindow::NotifyMoveEnd()
{
    SendWindowValue(*this, ids::messageWindowMove, kPhaseEnd);
    SendWindowValue(*this, ids::messageWindowMove, kPhaseChanged);
}

// ---- size and move messages ----

namespace {

// The operations of one kind of notification: moves or resizes.
struct NotifyKind {
    // Members are called through these pointers, so NotifyStep serves both kinds with a single
    // body.
    bool (CWindow::*busy)();
    void (CWindow::*setBusy)(bool);
    void (CWindow::*begin)();
    void (CWindow::*step)();
    void (CWindow::*end)();
};

constexpr NotifyKind kMoveNotes{&CWindow::IsMoving, &CWindow::SetMoving, &CWindow::NotifyMoveBegin,
                                &CWindow::NotifyMoving, &CWindow::NotifyMoveEnd};
constexpr NotifyKind kResizeNotes{&CWindow::IsResizing, &CWindow::SetResizing, &CWindow::NotifyResizeBegin,
                                  &CWindow::NotifyResizing, &CWindow::NotifyResizeEnd};

// A step while the kind is under way; inside the system's size/move loop the first
// step begins it, and outside it one step is a whole change.
void NotifyStep(CWindow& window, const NotifyKind& kind)
{
    // The middle branch sends its begin through setBusy, and OnExitSizeMove later sends the end.
    // The last branch sends all three itself and leaves the flag alone, so IsMoving and IsResizing
    // answer false during it.
    if ((window.*kind.busy)()) {
        (window.*kind.step)();
    } else if ((window.GetStateBits() & CWindow::kState_InSizeMove) != 0) {
        (window.*kind.setBusy)(true);
        (window.*kind.step)();
    } else {
        (window.*kind.begin)();
        (window.*kind.step)();
        (window.*kind.end)();
    }
}

}  // namespace

LRESULT CWindow::OnMove(CWindowMessage& msg)
{
    const LRESULT result = DefaultProc(msg);
    // The views get their size before the move is announced, so those that react to it see a
    // current layout.
    SyncToNativeSize();
    if (IsShown())
        NotifyStep(*this, kMoveNotes);
    return result;
}

LRESULT CWindow::OnSize(CWindowMessage& msg)
{
    // An MDI frame lays out its own client.
    const bool frame = HasWindowState(kState_MDIFrame);
    // The default procedure of an MDI frame would size the MDI client to fill the frame and undo
    // that layout, so it is skipped and 0 returned.
    const LRESULT result = frame ? 0 : DefaultProc(msg);
    SyncToNativeSize();
    // The state is set before the notification, so that views see it. The remaining codes tell of
    // some other window being zoomed or restored and change nothing here.
    switch (msg.wParam) {
        case ui::kSizeRestored: SetRestored(); break;
        case ui::kSizeMinimized: SetMinimized(); break;
        case ui::kSizeMaximized: SetMaximized(); break;
        default: break;
    }
    if (IsShown())
        NotifyStep(*this, kResizeNotes);
    return result;
}

LRESULT CWindow::OnGetMinMaxInfo(CWindowMessage& msg)
{
    // The default handling runs first, so that LimitTracking narrows the final proposals. The
    // outsets used are those last measured.
    const LRESULT result = DefaultProc(msg);
    auto* info = reinterpret_cast<ui::MinMaxInfo*>(msg.lParam);
    if (info == nullptr)
        return result;
    Point minimum, maximum;
    GetMinimumSize(minimum);
    GetMaximumSize(maximum);
    geometry_.LimitTracking(minimum, maximum, *info);
    return result;
}

LRESULT CWindow::OnWindowPosChanged(CWindowMessage& msg)
{
    if (const auto* pos = reinterpret_cast<const ui::WindowPos*>(msg.lParam)) {
        // The default procedure is what sends the size and move messages, so the root view grows
        // before it, by a size reckoned from the new frame and the last outsets. SyncToNativeSize
        // afterwards corrects it if the outsets have changed.
        const Point size = geometry_.ContentSizeFor(pos->cx, pos->cy);
        if (size.x >= 1 && size.y >= 1 && (size.x != FrameWidth() || size.y != FrameHeight()))
            GrowRootViewTo(*this, size, true);
    }
    const LRESULT result = DefaultProc(msg);
    SyncToNativeSize();
    return result;
}

LRESULT CWindow::OnEnterSizeMove(CWindowMessage& msg)
{
    const LRESULT result = DefaultProc(msg);
    geometry_.SetInSizeMove(true);
    return result;
}

LRESULT CWindow::OnExitSizeMove(CWindowMessage& msg)
{
    const LRESULT result = DefaultProc(msg);
    // Cleared before the two ends are sent: a view that resizes the window in answer then causes a
    // whole change of its own, not a new run that nothing would end.
    geometry_.SetInSizeMove(false);
    SetResizing(false);
    SetMoving(false);
    return result;
}

// ---- the menu bar ----

void CWindow::UpdateMenu(uint32_t a, uint32_t b)
{
    if (menu_ != nullptr)
        menu_->Update(a, b);
}

void CWindow::SetMenu(CWindowMenu* menu)
{
    // The same menu may have changed its height, so the outsets are still measured.
    if (menu == menu_) {
        UpdateFrameOutsets();
        return;
    }
    if (menu == nullptr) {
        RemoveMenu();
        UpdateFrameOutsets();
        return;
    }
    // The old menu lets go of the window before the new one takes it. Neither this method nor
    // RemoveMenu deletes a menu.
    if (menu_ != nullptr)
        menu_->SetWindow(nullptr);
    menu_ = menu;
    menu_->SetWindow(this);
    if (native_ != nullptr) {
        ui::SetMenu(native_, reinterpret_cast<ui::HMENU>(menu_->GetNativeMenu()));
        RedrawMenuBar();
    }
    // A menu bar lies between the frame's top and the content, so the top outset changes with it.
    UpdateFrameOutsets();
}

// Detaches the menu but does not measure the outsets; SetMenu does that after calling it with a
// null menu.
void CWindow::RemoveMenu()
{
    if (menu_ == nullptr)
        return;
    menu_->SetWindow(nullptr);
    menu_ = nullptr;
    if (native_ != nullptr) {
        ui::SetMenu(native_, nullptr);
        RedrawMenuBar();
    }
}

void CWindow::RedrawMenuBar()
{
    if (native_ != nullptr && IsShown())
        ui::DrawMenuBar(native_);
}

}  // namespace Tarvik
