// A window's message dispatch: one handler per window message, the default
// procedures, the mouse path into the view tree, painting, commands, owner-drawn
// items, and the keyboard routing with its repeat counting.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "framework/process/CMouseLocation.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/process/ViewLayer.h"
#include "framework/graphics/CDevicePorts.h"
#include "framework/graphics/CRegion.h"
#include "framework/views/CCursor.h"
#include "framework/views/CTracker.h"
#include "framework/views/CWindow.h"
#include "framework/views/CWindowMessageMap.h"
#include "framework/views/CPopup.h"
#include "framework/views/WindowHooks.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/DragDrop.h"
#include "platform/ui/Mdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ToolTips.h"
#include "platform/ui/Ui.h"

namespace Tarvik {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using ui::LRESULT;

// ---- hooks and process-wide flags ------------------------------------------

CWindowMenuItem::~CWindowMenuItem() = default;

CWindowHooks& GetWindowHooks()
{
    static CWindowHooks hooks{};
    return hooks;
}

void MissingWindowHook(const char* member)
{
    std::fprintf(stderr, "fatal: CWindowHooks::%s called but not installed (Tarvik::InstallFramework())\n", member);
    std::abort();
}

void RequireWholeWindowHooks()
{
    const CWindowHooks& h = GetWindowHooks();
    const std::pair<bool, const char*> members[] = {
        {h.makeSizeBox != nullptr, "makeSizeBox"},
        {h.forwardNotification != nullptr, "forwardNotification"},
        {h.forwardToMDIPane != nullptr, "forwardToMDIPane"},
        {h.handleScrollMessage != nullptr, "handleScrollMessage"},
        {h.drawComboBoxItem != nullptr, "drawComboBoxItem"},
        {h.drawRadioPopupItem != nullptr, "drawRadioPopupItem"},
        {h.mdiClientOf != nullptr, "mdiClientOf"},
        {h.fillTipText != nullptr, "fillTipText"},
        {h.isMDIPane != nullptr, "isMDIPane"},
        {h.mdiPaneClient != nullptr, "mdiPaneClient"},
    };
    for (const auto& [set, name] : members)
        if (!set)
            MissingWindowHook(name);
}

namespace {

bool g_themeChangePending = false;

// The keyboard routing state: the last key pressed, how often it came down in a row,
// and whether its last key-down was handled.
struct KeyRouting {
    uint32_t lastKey = 0;
    uint32_t repeatCount = 0;
    bool lastDownHandled = false;
    // The key (scan code and extended bit) of the handled key-down: only its own
    // character is swallowed. Its key-up may go to another window (the press moved the
    // focus), and a later key's character must not be taken for it.
    uint32_t handledScan = 0;
};

uint32_t ScanOfKeyMessage(ui::LPARAM lParam)
{
    return static_cast<uint32_t>((static_cast<uintptr_t>(lParam) >> 16) & 0x1FF);
}

KeyRouting& Routing()
{
    static KeyRouting routing;
    return routing;
}

// Owner-drawn control types and the kind codes that mark the framework's own drop lists.
enum : uint32_t {
    kOdtComboBox = 3,
    kComboBoxKindCode = 0x4A636278 /* 'Jcbx' */,
    kPopupKindCode = 0x4A706F70 /* 'Jpop' */
};

uint32_t LowWord(uintptr_t value)
{
    return static_cast<uint32_t>(value & 0xFFFF);
}
uint32_t HighWord(uintptr_t value)
{
    return static_cast<uint32_t>((value >> 16) & 0xFFFF);
}
// The signed coordinates of a packed point.
Point PointOfParam(ui::LPARAM lParam)
{
    return {static_cast<int16_t>(LowWord(static_cast<uintptr_t>(lParam))),
            static_cast<int16_t>(HighWord(static_cast<uintptr_t>(lParam)))};
}

bool IsCharacterMessage(uint32_t message)
{
    return message == ui::kMsgChar || message == ui::kMsgDeadChar || message == ui::kMsgSysChar ||
           message == ui::kMsgSysDeadChar;
}

// The time of the message being handled, in seconds.
double HandledMessageSeconds()
{
    return ui::GetMessageTime() / 1000.0;
}

CTracker* ActiveTracker()
{
    return GetViewMouseRecords().activeTracker;
}

bool HasTrackerFlags(const CTracker& tracker, uint32_t flags)
{
    return (tracker.GetFlags() & flags) == flags;
}

void UseArrowCursor()
{
    GetArrowCursor().SetCurrent();
}

// A client point of the window in its root view's coordinates.
Point ClientToRoot(const CWindow& window, Point point)
{
    Point offset;
    window.GetOffsetToContext(offset);
    return {point.x - offset.x, point.y - offset.y};
}

CMouseLocation MessageLocation(const CWindow& window, const CWindowMessage& msg)
{
    Point p = ClientToRoot(window, PointOfParam(msg.lParam));
    return CMouseLocation(p.x, p.y, CModifierKeys::GetCurrent(true), HandledMessageSeconds());
}

bool TakesMouse(CWindow& window)
{
    return window.IsActive() && window.AcceptsMouseEvents();
}

void DispatchMovedAt(CWindow& window, const CMouseLocation& location)
{
    CMouseEvent event(location, 0, ids::messageMouseMoved);
    window.DispatchMouseMoved(event);
}

// Runs a button dispatch of the root view when the point lies in its draw region,
// with the port focused on the root view and clipped to that region.
template <typename Dispatch>
void DispatchInDrawRegion(CWindow& window, CMouseEvent& event, Dispatch dispatch)
{
    if (!window.IsShown() || !window.AcceptsMouseEvents())
        return;
    CRegion draw;
    window.GetDrawRegion(draw);
    if (!draw.Contains(Point{event.x, event.y}))
        return;
    window.FocusPort();
    window.SetClip(draw);
    dispatch(event);
    window.CWindowPort::Reset();
}

// The X button of a message: backward for the first, forward for the second, 0 for
// anything else.
uint32_t XButtonOf(const CWindowMessage& msg)
{
    switch (HighWord(msg.wParam)) {
        case ui::kXButton1: return ids::mouseButtonBackward;
        case ui::kXButton2: return ids::mouseButtonForward;
        default: return 0;
    }
}

LRESULT ButtonDown(CWindow& window, CWindowMessage& msg, uint32_t button)
{
    CMouseEvent event(MessageLocation(window, msg), button, ids::messageMouseDown);
    CTracker* tracker = ActiveTracker();
    if (tracker == nullptr) {
        DispatchInDrawRegion(window, event, [&window](CMouseEvent& e) { window.DispatchMouseDown(e); });
        return 0;
    }
    if (!HasTrackerFlags(*tracker, CTracker::kTrackRunning | CTracker::kTrackAcceptsClicks))
        return 0;
    Point screen = PointOfParam(msg.lParam);
    // On failure the point or rectangle keeps its value: a window gone has no place to map.
    (void)ui::ClientToScreen(window.GetHandle(), screen);
    event.x = screen.x;
    event.y = screen.y;
    tracker->StepMouseDown(event);
    return 0;
}

LRESULT ButtonUp(CWindow& window, CWindowMessage& msg, uint32_t button)
{
    if (CTracker* tracker = ActiveTracker()) {
        if (tracker->GetButton() == button)
            tracker->Stop();
        return 0;
    }
    CMouseEvent event(MessageLocation(window, msg), button, ids::messageMouseUp);
    DispatchInDrawRegion(window, event, [&window](CMouseEvent& e) { window.DispatchMouseUp(e); });
    return 0;
}

// Lines per wheel notch from the system, 3 when it cannot tell; a page setting scrolls
// one page per notch.
int64_t WheelLines(CModifierKeys& modifiers)
{
    uint32_t lines = 3;
    if (!ui::SystemParametersInfoW(ui::kSpiGetWheelScrollLines, 0, &lines, 0))
        lines = 3;
    if (lines == ui::kWheelPageScroll) {
        modifiers.SetPageScroll(true);
        return 1;
    }
    return lines;
}

CKeyboardMessage MakeKeyMessage(const CWindowMessage& msg, bool repeated)
{
    ui::Msg record;
    record.message = msg.message;
    record.wParam = msg.wParam;
    record.lParam = msg.lParam;
    record.time = ui::GetMessageTime();
    return CKeyboardMessage(record, repeated);
}

// Counts repeats of the key that went down: the same key again adds one, another
// key starts at one, a key-up forgets the key. Characters change nothing.
void CountKeyRepeat(KeyRouting& routing, const CWindowMessage& msg, bool down, bool character)
{
    if (character)
        return;
    if (!down) {
        routing.lastKey = 0;
        routing.repeatCount = 0;
        return;
    }
    uint32_t key = static_cast<uint32_t>(msg.wParam);
    if (key == routing.lastKey && routing.repeatCount != 0) {
        if (routing.repeatCount < std::numeric_limits<uint32_t>::max())
            ++routing.repeatCount;
        return;
    }
    routing.lastKey = key;
    routing.repeatCount = 1;
}

}  // namespace

bool IsThemeChangePending()
{
    return g_themeChangePending;
}
void SetThemeChangePending(bool pending)
{
    g_themeChangePending = pending;
}

CWindow* WindowAtScreenPoint(int32_t x, int32_t y)
{
    return CWindow::FromScreenPoint(Point{x, y});
}
bool IsWindowActive(CWindow* window)
{
    return window != nullptr && window->IsActive();
}
bool WindowAcceptsMouse(CWindow* window)
{
    return window != nullptr && window->AcceptsMouseEvents();
}
// The core hands a location; the event names its message and no button.
void RouteMouseEvent1(CWindow* window, const CMouseLocation& location)
{
    CMouseEvent event(location, 0, ids::messageMouseDown);
    window->OnMouseEvent1(event);
}
void RouteMouseEvent2(CWindow* window, const CMouseLocation& location)
{
    CMouseEvent event(location, 0, ids::messageMouseUp);
    window->OnMouseEvent2(event);
}
void RouteMouseEvent3(CWindow* window, const CMouseLocation& location)
{
    CMouseEvent event(location, 0, ids::messageMouseMoved);
    window->OnMouseEvent3(event);
}

// ---- dispatch ---------------------------------------------------------------

LRESULT CWindow::HandleMessage(uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    CWindowMessage msg{message, wParam, lParam};
    switch (message) {
        case ui::kMsgNotify: {
            auto* header = reinterpret_cast<ui::NotifyHeader*>(lParam);
            if (header == nullptr || header->code != ui::kTtnGetDispInfoW)
                return HandleOtherMessage(msg);
            WindowHook(&CWindowHooks::fillTipText, "fillTipText")(*this,
                                                                  *reinterpret_cast<ui::ToolTipDispInfo*>(lParam));
            return 0;
        }
        case ui::kMsgNotifyFormat: return lParam == ui::kNfQuery ? LRESULT{ui::kNfrUnicode} : HandleOtherMessage(msg);
        default: break;
    }
    if (const CWindowMessageMap::Handler handler = CWindowMessageMap::Find(message))
        return (this->*handler)(msg);
    return HandleOtherMessage(msg);
}

LRESULT CWindow::DefaultProc(CWindowMessage& msg)
{
    ui::HWND window = GetHandle();
    if (HasWindowState(kState_MDIFrame)) {
        ui::HWND client = WindowHook(&CWindowHooks::mdiClientOf, "mdiClientOf")(*this);
        if (client != nullptr)
            return ui::DefFrameProcW(window, client, msg.message, msg.wParam, msg.lParam);
        return ui::DefWindowProc(window, msg.message, msg.wParam, msg.lParam);
    }
    if (HasWindowState(kState_MDIDocument))
        return ui::DefMDIChildProcW(window, msg.message, msg.wParam, msg.lParam);
    return ui::DefWindowProc(window, msg.message, msg.wParam, msg.lParam);
}

LRESULT CWindow::HandleOtherMessage(CWindowMessage& msg)
{
    return DefaultProc(msg);
}

// ---- handlers that leave the message to the default procedure ---------------

LRESULT CWindow::OnMouseActivate(CWindowMessage& msg)
{
    return DefaultProc(msg);
}
LRESULT CWindow::OnEraseBackground(CWindowMessage& msg)
{
    return DefaultProc(msg);
}
// The views count clicks themselves.
LRESULT CWindow::OnLeftButtonDoubleClick(CWindowMessage& msg)
{
    return DefaultProc(msg);
}
LRESULT CWindow::OnRightButtonDoubleClick(CWindowMessage& msg)
{
    return DefaultProc(msg);
}
LRESULT CWindow::OnMiddleButtonDoubleClick(CWindowMessage& msg)
{
    return DefaultProc(msg);
}
LRESULT CWindow::OnXButtonDoubleClick(CWindowMessage& msg)
{
    return DefaultProc(msg);
}
LRESULT CWindow::OnKillFocus(CWindowMessage& msg)
{
    return DefaultProc(msg);
}
LRESULT CWindow::OnChangeUIState(CWindowMessage& msg)
{
    return DefaultProc(msg);
}
LRESULT CWindow::OnInitMenuPopup(CWindowMessage& msg)
{
    return DefaultProc(msg);
}
LRESULT CWindow::OnMenuSelect(CWindowMessage& msg)
{
    return DefaultProc(msg);
}
LRESULT CWindow::OnMoving(CWindowMessage& msg)
{
    return DefaultProc(msg);
}
LRESULT CWindow::OnSizing(CWindowMessage& msg)
{
    return DefaultProc(msg);
}
LRESULT CWindow::OnDropFiles(CWindowMessage& msg)
{
    return DefaultProc(msg);
}

// ---- window life ---------------------------------------------------------------

// The native window is never destroyed by the default procedure: closing goes through
// the framework's stop.
LRESULT CWindow::OnClose(CWindowMessage& /*msg*/)
{
    CCommandMessage command(this, ids::roleWindowCloseBox);
    DispatchCommand(command);
    return 0;
}

LRESULT CWindow::OnShowWindow(CWindowMessage& msg)
{
    // An owner being minimised or restored shows and hides its owned windows itself.
    if (msg.lParam != 0)
        return DefaultProc(msg);
    if (msg.wParam != 0) {
        CView::Show();
        return 0;
    }
    Deactivate();
    CView::Hide();
    return 0;
}

LRESULT CWindow::OnCancelMode(CWindowMessage& msg)
{
    if (CTracker* tracker = ActiveTracker())
        tracker->Finish();
    CPopup::HideAllPopups();
    CPopup::RequestStopAll();
    geometry_.SetInSizeMove(false);
    SetResizing(false);
    SetMoving(false);
    return DefaultProc(msg);
}

LRESULT CWindow::OnPaint(CWindowMessage& /*msg*/)
{
    ui::HWND window = GetHandle();
    CRegion update;
    if (gdi::GetUpdateRgn(window, update.GetHandle(), false) > 1)
        CRegion::Union(invalid_, update, invalid_);
    gdi::PaintStruct paint;
    gdi::BeginPaint(window, &paint);
    if (paint.paint.left < paint.paint.right && paint.paint.top < paint.paint.bottom)
        CRegion::Union(invalid_, CRegion(paint.paint), invalid_);
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)gdi::EndPaint(window, &paint);
    Redraw();
    return 0;
}

LRESULT CWindow::OnDisplayChange(CWindowMessage& msg)
{
    Invalidate();
    return DefaultProc(msg);
}

LRESULT CWindow::OnThemeChanged(CWindowMessage& msg)
{
    SetThemeChangePending(true);
    Invalidate();
    return DefaultProc(msg);
}

LRESULT CWindow::OnUpdateUIState(CWindowMessage& msg)
{
    LRESULT result = DefaultProc(msg);
    DrawDrawNow(false);
    return result;
}

LRESULT CWindow::OnInitMenu(CWindowMessage& /*msg*/)
{
    UpdateMenu(0, 0);
    return 0;
}

// ---- the mouse -------------------------------------------------------------------

LRESULT CWindow::OnMouseMove(CWindowMessage& msg)
{
    if (ActiveTracker() != nullptr)
        return 0;
    if (TakesMouse(*this)) {
        DispatchMovedAt(*this, MessageLocation(*this, msg));
        return 0;
    }
    UseArrowCursor();
    CView::ClearMouseOver();
    return 0;
}

LRESULT CWindow::OnSetCursor(CWindowMessage& msg)
{
    // A running tracker owns the cursor.
    if (ActiveTracker() != nullptr)
        return 1;
    const bool client = static_cast<int16_t>(LowWord(static_cast<uintptr_t>(msg.lParam))) == ui::kHtClient;
    if (reinterpret_cast<ui::HWND>(msg.wParam) != GetHandle() || !client)
        return DefaultProc(msg);
    if (!TakesMouse(*this)) {
        UseArrowCursor();
        CView::ClearMouseOver();
        return 1;
    }
    Point cursor = ui::GetCursorPos();
    // On failure the point or rectangle keeps its value: a window gone has no place to map.
    (void)ui::ScreenToClient(GetHandle(), cursor);
    Point p = ClientToRoot(*this, cursor);
    DispatchMovedAt(*this, CMouseLocation(p.x, p.y, CModifierKeys::GetCurrent(true), HandledMessageSeconds()));
    return 1;
}

LRESULT CWindow::OnLeftButtonDown(CWindowMessage& msg)
{
    return ButtonDown(*this, msg, ids::mouseButtonPrimary);
}
LRESULT CWindow::OnLeftButtonUp(CWindowMessage& msg)
{
    return ButtonUp(*this, msg, ids::mouseButtonPrimary);
}
LRESULT CWindow::OnRightButtonDown(CWindowMessage& msg)
{
    return ButtonDown(*this, msg, ids::mouseButtonContext);
}
LRESULT CWindow::OnRightButtonUp(CWindowMessage& msg)
{
    return ButtonUp(*this, msg, ids::mouseButtonContext);
}
LRESULT CWindow::OnMiddleButtonDown(CWindowMessage& msg)
{
    return ButtonDown(*this, msg, ids::mouseButtonTertiary);
}
LRESULT CWindow::OnMiddleButtonUp(CWindowMessage& msg)
{
    return ButtonUp(*this, msg, ids::mouseButtonTertiary);
}
LRESULT CWindow::OnXButtonDown(CWindowMessage& msg)
{
    uint32_t button = XButtonOf(msg);
    return button != 0 ? ButtonDown(*this, msg, button) : DefaultProc(msg);
}
LRESULT CWindow::OnXButtonUp(CWindowMessage& msg)
{
    uint32_t button = XButtonOf(msg);
    return button != 0 ? ButtonUp(*this, msg, button) : DefaultProc(msg);
}

LRESULT CWindow::OnMouseWheelMessage(CWindowMessage& msg)
{
    CView* view = CView::GetMouseOverView();
    if (view == nullptr)
        return 0;
    CModifierKeys modifiers;
    const int64_t lines = WheelLines(modifiers);
    const int64_t delta = static_cast<int16_t>(HighWord(msg.wParam));
    // Division truncates toward zero; a huge line setting cannot leave 32 bits.
    const int64_t amount = std::clamp<int64_t>(lines * delta / 120, std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max());
    const bool shift = (msg.wParam & ui::kMkShift) != 0;
    modifiers.SetShift(shift);
    modifiers.SetControl((msg.wParam & ui::kMkControl) != 0);
    view->HandleMouseWheel(static_cast<int32_t>(amount), shift ? 1 : 2, modifiers);
    return 0;
}

// ---- commands, scroll bars and owner-drawn items ----------------------------------

LRESULT CWindow::OnCommand(CWindowMessage& msg)
{
    if (msg.lParam == 0) {
        CWindowMenu* menu = GetMenu();
        CWindowMenuItem* item = menu != nullptr ? menu->FindItem(LowWord(msg.wParam)) : nullptr;
        if (item == nullptr)
            return DefaultProc(msg);
        CMenuChoice choice(item, false, false);
        choice.modifiers = CModifierKeys::GetCurrent(true);
        choice.time = GetTickSeconds();
        item->Invoke(choice);
        return 0;
    }
    auto control = reinterpret_cast<ui::HWND>(msg.lParam);
    const uint32_t code = HighWord(msg.wParam), id = LowWord(msg.wParam);
    if (WindowHook(&CWindowHooks::forwardNotification, "forwardNotification")(control, code, id))
        return 0;
    if (WindowHook(&CWindowHooks::forwardToMDIPane, "forwardToMDIPane")(control, code, id))
        return 0;
    return DefaultProc(msg);
}

LRESULT CWindow::OnScroll(CWindowMessage& msg)
{
    auto handle = WindowHook(&CWindowHooks::handleScrollMessage, "handleScrollMessage");
    auto scrollBar = reinterpret_cast<ui::HWND>(msg.lParam);
    if (handle(scrollBar, LowWord(msg.wParam), HighWord(msg.wParam)))
        return 0;
    return DefaultProc(msg);
}

LRESULT CWindow::OnMeasureItem(CWindowMessage& msg)
{
    auto* record = reinterpret_cast<ui::MeasureItemStruct*>(msg.lParam);
    if (record == nullptr || record->ctlType != ui::kOdtMenu)
        return DefaultProc(msg);
    auto* item = reinterpret_cast<CWindowMenuItem*>(record->itemData);
    if (item == nullptr)
        return 0;
    record->itemWidth = 200;
    record->itemHeight = static_cast<uint32_t>(ui::GetSystemMetrics(ui::kSmCyMenu));
    CDesktopPort port;
    item->Measure(port, *record);
    return 1;
}

LRESULT CWindow::OnDrawItem(CWindowMessage& msg)
{
    const auto* record = reinterpret_cast<const ui::DrawItemStruct*>(msg.lParam);
    if (record == nullptr)
        return DefaultProc(msg);
    if (record->ctlType == ui::kOdtMenu) {
        auto* item = reinterpret_cast<CWindowMenuItem*>(record->itemData);
        if (item == nullptr)
            return 0;
        CWrapperPort port(record->dc, 0);
        item->Draw(port, record->rcItem, *record);
        return 1;
    }
    const bool dropList = record->ctlType == kOdtComboBox && msg.wParam == record->ctlId;
    if (dropList && record->ctlId == kComboBoxKindCode &&
        WindowHook(&CWindowHooks::drawComboBoxItem, "drawComboBoxItem")(record->item, *record))
        return 1;
    if (dropList && record->ctlId == kPopupKindCode &&
        WindowHook(&CWindowHooks::drawRadioPopupItem, "drawRadioPopupItem")(record->item, *record))
        return 1;
    return DefaultProc(msg);
}

// ---- keys --------------------------------------------------------------------------

void CWindow::ResetKeyRepeat()
{
    Routing().lastKey = 0;
    Routing().repeatCount = 0;
}

bool CWindow::HandleKeyboardMessage(const CWindowMessage& msg, bool force)
{
    KeyRouting& routing = Routing();
    const bool down = msg.message == ui::kMsgKeyDown || msg.message == ui::kMsgSysKeyDown;
    const bool character = IsCharacterMessage(msg.message);
    CountKeyRepeat(routing, msg, down, character);
    if (CTracker* tracker = ActiveTracker()) {
        if (!tracker->AcceptsKeys() || !HasTrackerFlags(*tracker, CTracker::kTrackRunning))
            return false;
        tracker->StepKey(MakeKeyMessage(msg, routing.repeatCount > 1));
        return true;
    }
    // The character of a key press that was already handled goes nowhere.
    if (!force && routing.lastDownHandled && character && ScanOfKeyMessage(msg.lParam) == routing.handledScan)
        return true;
    CKeyboardMessage key = MakeKeyMessage(msg, routing.repeatCount > 1);
    CMessenger* target = CMessenger::GetTarget();
    const bool handled = target != nullptr && target->DispatchKey(key);
    if (down) {
        routing.lastDownHandled = handled;
        routing.handledScan = ScanOfKeyMessage(msg.lParam);
    } else if (!character)
        routing.lastDownHandled = false;
    return handled;
}

LRESULT CWindow::OnKey(CWindowMessage& msg)
{
    return HandleKeyboardMessage(msg, false) ? 0 : DefaultProc(msg);
}

// A system key the framework leaves alone still reaches the default procedure, which
// opens the menu on Alt and the window menu on Alt+Space.
LRESULT CWindow::OnSysKey(CWindowMessage& msg)
{
    if (msg.message == ui::kMsgSysKeyDown)
        SetAcceleratorsShown(true);
    return HandleKeyboardMessage(msg, false) ? 0 : DefaultProc(msg);
}

}  // namespace Tarvik
