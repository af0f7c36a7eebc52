/*
 * Gives a tree of views its native window and keeps the two in step. OnStart calls Realize, which
 * creates the window hidden, restores its placement and adds the size box; Open then shows it
 * unless kWin_OpenHidden is set. OnStop, Close and the destructor lead to DestroyContents, which
 * hides the window, deletes the subviews and destroys the native window. native_ is null outside
 * that span, and many methods test it. The window's state bits are divided among activation_,
 * geometry_ and winState_, and window messages find their object through values stored in the
 * native window.
 */
#include "framework/views/CWindow.h"

#include <exception>

#include "framework/core/CException.h"
#include "framework/process/CProcess.h"
#include "framework/core/CService.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CDesktop.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWinClass.h"
#include "framework/views/CWinDragTarget.h"
#include "framework/views/ViewReaders.h"
#include "framework/views/WindowDispatch.h"
#include "framework/views/WindowHooks.h"
#include "framework/views/WindowLayer.h"
#include "platform/gdi/Gdi.h"
#include "platform/os/Environment.h"
#include "platform/ui/DragDrop.h"
#include "platform/ui/Mdi.h"
#include "platform/ui/Menu.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace ui = platform::ui;
namespace gdi = platform::gdi;

namespace {

// Main windows opened so far; only the first one takes the start-up show command.
uint32_t g_openedWindowCount = 0;

constexpr uint32_t kMsgSetIcon = 0x0080;
constexpr ui::WPARAM kIconSmall = 0, kIconBig = 1;
// RedrawWindow: invalidate, all children, update now, frame.
constexpr uint32_t kRedrawWholeWindow = 0x581;
// Where a new native window waits, hidden, until its placement is restored.
constexpr int32_t kParkedPosition = 10000;
constexpr int32_t kParkedSize = 100;
constexpr int32_t kSizeBoxSide = 16;
constexpr char16_t kLeftToRightMark = u'\u200E';

// The native styles and state bits of one window kind with its features.
struct NativeStyle {
    // The kind's row sets these first; NativeStyleFor then adds the feature bits to state.
    uint32_t style = 0;
    uint32_t extendedStyle = 0;
    uint32_t state = 0;
};

struct FeatureFlags {
    bool closable, movable, sizable, sizeBox, liveResize, zoomable, minimizable, disablesOwner, acceptsFiles;

    // Leaves disablesOwner and acceptsFiles alone; a row that must drop those does so itself.
    void ClearFrameFeatures() { closable = movable = sizable = sizeBox = liveResize = zoomable = minimizable = false; }
    uint32_t Boxes() const { return (zoomable ? ui::kWsMaximizeBox : 0u) | (minimizable ? ui::kWsMinimizeBox : 0u); }
    uint32_t ThickFrameIfSizable() const { return sizable ? ui::kWsThickFrame : 0u; }
};

FeatureFlags FlagsFromFeatures(uint32_t features)
{
    const bool sizable = (features & kWin_CanSize) != 0;
    // The values follow the declaration order of FeatureFlags, so adding or moving a field means
    // changing both. A size box and live resizing count only for a sizable window: kWin_HasSizeBox
    // without kWin_CanSize gives false.
    return {(features & kWin_CanClose) != 0,
            (features & kWin_CanMove) != 0,
            sizable,
            sizable && (features & kWin_HasSizeBox) != 0,
            sizable && (features & kWin_LiveResize) != 0,
            (features & kWin_CanZoom) != 0,
            (features & kWin_CanCollapse) != 0,
            (features & kWin_DisableOwner) != 0,
            (features & kWin_DropFiles) != 0};
}

constexpr uint32_t kCaptionAndMenu = ui::kWsCaption | ui::kWsSysMenu;
constexpr uint32_t kPopupDialogFrame = ui::kWsPopup | ui::kWsDlgFrame;

// The style of a floating palette, shared by the topmost one.
uint32_t PaletteStyle(const FeatureFlags& f)
{
    return ui::kWsCaption | (f.closable ? ui::kWsSysMenu : 0u) | (f.sizable ? ui::kWsThickFrame : ui::kWsBorder) |
           f.Boxes();
}

// Applies the kind's row: forced features, kind bits and the native styles.
void ApplyStyleRow(int32_t style, FeatureFlags& f, NativeStyle& out)
{
    // Rows that force features do so before building the style, because Boxes, ThickFrameIfSizable
    // and PaletteStyle read the changed flags. Features that are switched off here disappear from
    // the state bits as well.
    switch (style) {
        case kWin_Document:
        case kWin_DocumentSeamless:
            f.closable = f.movable = true;
            out.style = kCaptionAndMenu | f.ThickFrameIfSizable() | f.Boxes() | ui::kWsClipChildren;
            out.extendedStyle = f.sizable ? 0u : ui::kWsExWindowEdge;
            return;
        case kWin_Alert:
            out.state = CWindow::kState_Modal;
            f.disablesOwner = true;
            // movable is the one frame feature an alert may keep; it decides between a caption and
            // a plain popup frame.
            f.closable = f.sizable = f.sizeBox = f.liveResize = f.zoomable = f.minimizable = false;
            out.style = f.movable ? ui::kWsCaption : kPopupDialogFrame;
            out.extendedStyle = f.movable ? ui::kWsExDlgModalFrame : 0u;
            return;
        case kWin_Dialog:
            out.state = CWindow::kState_Modal;
            f.disablesOwner = true;
            // A dialog that cannot move has no caption, so the features that would need one are
            // dropped even if they were asked for.
            if (!f.movable) {
                f.ClearFrameFeatures();
                out.style = kPopupDialogFrame;
                return;
            }
            out.style = ui::kWsCaption | (f.closable ? ui::kWsSysMenu : 0u) | f.Boxes() | f.ThickFrameIfSizable();
            out.extendedStyle = f.sizable ? 0u : ui::kWsExDlgModalFrame;
            return;
        case kWin_Palette:
            out.state = CWindow::kState_Floating;
            f.movable = true;
            out.style = PaletteStyle(f);
            out.extendedStyle = ui::kWsExToolWindow;
            return;
        case kWin_Toolbar:
            out.state = CWindow::kState_Floating;
            f.ClearFrameFeatures();
            out.style = ui::kWsPopup | ui::kWsBorder;
            return;
        case kWin_Popup:
            out.state = CWindow::kState_Popup;
            f.ClearFrameFeatures();
            f.disablesOwner = false;
            out.style = kPopupDialogFrame;
            out.extendedStyle = ui::kWsExTopmost;
            return;
        case kWin_MDIFrame:
            out.state = CWindow::kState_MDIFrame;
            f.closable = f.movable = true;
            out.style = kCaptionAndMenu | f.ThickFrameIfSizable() | f.Boxes();
            out.extendedStyle = f.sizable ? 0u : ui::kWsExWindowEdge;
            return;
        case kWin_MDIDocument:
            out.state = CWindow::kState_MDIDocument;
            f.closable = f.movable = true;
            out.style = ui::kWsChild | ui::kWsClipSiblings | kCaptionAndMenu | f.ThickFrameIfSizable() | f.Boxes();
            out.extendedStyle = ui::kWsExMdiChild | (f.sizable ? 0u : ui::kWsExWindowEdge);
            return;
        case 9:
            out.state = CWindow::kState_Layered;
            out.style = ui::kWsPopup;
            out.extendedStyle = ui::kWsExLayered | ui::kWsExToolWindow;
            return;
        case 10:
            // This row sets no kind bit and forces no features, so the state holds just the
            // features that were asked for.
            out.style = ui::kWsPopup;
            out.extendedStyle = ui::kWsExToolWindow;
            return;
        case 11:
            out.state = CWindow::kState_TopmostPalette;
            f.movable = true;
            out.style = PaletteStyle(f);
            out.extendedStyle = ui::kWsExToolWindow | ui::kWsExTopmost;
            return;
        case 13:
            out.state = CWindow::kState_ChildTool;
            f.ClearFrameFeatures();
            f.disablesOwner = f.acceptsFiles = false;
            out.style = ui::kWsChild | ui::kWsClipSiblings;
            out.extendedStyle = ui::kWsExNoActivate | ui::kWsExToolWindow;
            return;
        // A style without a row gets no native style bits, but its requested features still reach
        // the state word.
        default: return;
    }
}

NativeStyle NativeStyleFor(int32_t style, uint32_t features)
{
    FeatureFlags f = FlagsFromFeatures(features);
    NativeStyle out;
    ApplyStyleRow(style, f, out);
    // Built after the row has run, so the bits show the features as forced, not as requested. A
    // kWin_Document created without kWin_CanClose still gets kState_Closable.
    const struct {
        bool on;
        uint32_t bit;
    } bits[] = {{f.closable, CWindow::kState_Closable},        {f.movable, CWindow::kState_Movable},
                {f.sizable, CWindow::kState_Sizable},          {f.sizeBox, CWindow::kState_HasSizeBox},
                {f.liveResize, CWindow::kState_LiveResize},    {f.zoomable, CWindow::kState_Zoomable},
                {f.minimizable, CWindow::kState_Minimizable},  {f.disablesOwner, CWindow::kState_DisablesOwner},
                {f.acceptsFiles, CWindow::kState_AcceptsFiles}};
    for (const auto& b : bits)
        if (b.on)
            out.state |= b.bit;
    return out;
}

// Removes one entry per call. AppendUnlessNull does not look for duplicates, so a view that was
// added twice must be removed twice.
void RemoveFirst(std::vector<CView*>& list, CView* view)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == view) {
            list.erase(it);
            // Returning at once matters, because erase has made the iterator invalid.
            return;
        }
}

void AppendUnlessNull(std::vector<CView*>& list, CView* view)
{
    if (view != nullptr)
        list.push_back(view);
}

bool OwnedByThisProcess(ui::HWND window)
{
    // Starts at 0 so that a failed lookup, which leaves it untouched, does not match this process.
    uint32_t processId = 0;
    ui::GetWindowThreadProcessId(window, &processId);
    return processId == platform::os::ProcessId();
}

}  // namespace

// The window's state word is the union of its own bits and its parts'; each bit has one owner.
static_assert((CWindowActivationState::kBits &
               (CWindow::kState_Popup | CWindow::kState_Modal | CWindow::kState_Floating |
                CWindow::kState_TopmostPalette | CWindow::kState_DisablesOwner | CWindow::kState_ModalRegistered |
                CWindow::kState_OwnerDisabling | CWindow::kState_HiddenByDeactivation |
                CWindow::kState_ActiveAtDeactivation | CWindow::kState_DisabledOwner)) ==
              CWindowActivationState::kBits);
static_assert((CWindowGeometryState::kBits & (CWindow::kState_Resizing | CWindow::kState_Moving |
                                              CWindow::kState_InSizeMove)) == CWindowGeometryState::kBits);
// SetWindowStateBits and ResetStateWord hand the same word to both parts, so a bit claimed by both
// would have two owners.
static_assert((CWindowActivationState::kBits & CWindowGeometryState::kBits) == 0);

// ---- construction ----

CWindow::CWindow(CExecutable* owner, const CViewParams& params)
    : CWindow(owner, ReadWindowStyle(params, kWin_Document), params)
{
}

CWindow::CWindow(CExecutable* owner, int32_t style, const CViewParams& params)
    : CWindow(owner, style, ReadWindowFeatures(params, OptionDefaults{}), CWindowState(params), ReadViewID(params, 0),
              ReadWindowAutoOpen(params, false))
{
    ReadViewTips(params, *this);
}

CWindow::CWindow(CExecutable* owner, int32_t style, uint32_t features, const CWindowState& savedState, uint32_t id,
                 bool startsWithOwner)
    : CContext(owner, Rect{}, kRootViewOptions, id), CExecutable(owner, id, false, false, startsWithOwner, false),
      style_(style), features_(features), geometry_(savedState)
{
    CommonSetUp();
}

void CWindow::CommonSetUp()
{
    // Creates the desktop service up front, since some later calls, such as the one in Hide, ask
    // for it without creating it.
    CServiceT<CDesktop>::Get(true);
    // Tab stop implies bullseye, and bullseye implies target. The order carries the implication
    // through: with kWin_CanTabStop alone, the first test adds kWin_CanBullseye and the second
    // then adds kWin_CanTarget.
    if ((features_ & kWin_CanTabStop) != 0)
        features_ |= kWin_CanBullseye;
    if ((features_ & kWin_CanBullseye) != 0)
        features_ |= kWin_CanTarget;
    SetDeletesWhenStopped((features_ & kWin_AutoDelete) != 0);
    // -1 means that no start-up show command is waiting; ShowCommand uses values from 1 up.
    pendingShow_ = -1;
}

CWindow::~CWindow()
{
    Stop();
    // Does nothing if stopping has already destroyed the native window, because DestroyContents
    // returns when native_ is null.
    DestroyContents();
    // The menu holds a pointer back to its window, which must be cleared before the window goes.
    if (menu_ != nullptr)
        menu_->SetWindow(nullptr);
    menu_ = nullptr;
    hotKeyPanes_.clear();
    buttons_.clear();
    nativeChildren_.clear();
}

// ---- lookups ----

CWindow* CWindow::WindowFromHandle(ui::HWND window)
{
    // The stored pointer means something only in the process that wrote it, so windows of other
    // processes are turned away first.
    if (window == nullptr || !OwnedByThisProcess(window))
        return nullptr;
    // Other windows of this process may keep their own values in these slots. The pointer is read
    // only if the user data holds the kind 0 code that CreateNative wrote, so that code must not
    // change while windows exist.
    if (static_cast<uint32_t>(ui::GetWindowLongPtr(window, ui::kGwlpUserData)) != GetWindowKindCode(0))
        return nullptr;
    return reinterpret_cast<CWindow*>(ui::GetWindowLongPtr(window, 0));
}

bool DispatchToFrameworkWindow(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam,
                               ui::LRESULT& result)
{
    CWindow* w = CWindow::WindowFromHandle(window);
    // False tells the caller to handle the message itself. This happens during creation, before
    // the pointer is stored, and during destruction, after it has been cleared.
    if (w == nullptr)
        return false;
    result = w->HandleMessage(message, wParam, lParam);
    return true;
}

CWindow* CWindow::WindowFromHandleOrAncestor(ui::HWND window)
{
    // Climbs from a native control or other inner window to the nearest ancestor that is a
    // framework window.
    for (ui::HWND w = window; w != nullptr; w = ui::GetParent(w))
        if (CWindow* found = WindowFromHandle(w))
            return found;
    return nullptr;
}

CWindow* CWindow::FromScreenPoint(const Point& point)
{
    return WindowFromHandleOrAncestor(ui::WindowFromPoint(point));
}

namespace {

struct RedrawPass {
    std::exception_ptr failure;
};

// Called by the system's enumeration, which C++ exceptions must not cross. A failure is stored in
// the pass and false ends the enumeration; RedrawAllWindows throws it again afterwards.
bool RedrawOneWindow(ui::HWND window, ui::LPARAM data)
{
    auto* pass = reinterpret_cast<RedrawPass*>(data);
    try {
        if (CWindow* w = CWindow::WindowFromHandle(window))
            w->Redraw();
        // A repaint request; a window already gone has nothing to repaint.
        else
            (void)gdi::UpdateWindow(window);
        return true;
    } catch (...) {
        pass->failure = std::current_exception();
        return false;
    }
}

}  // namespace

void CWindow::RedrawAllWindows()
{
    // A repaint request; a window already gone has nothing to repaint.
    (void)gdi::UpdateWindow(nullptr);
    RedrawPass pass;
    // The pass records its own failures, checked below.
    (void)ui::EnumThreadWindows(ui::CurrentThreadId(), &RedrawOneWindow, reinterpret_cast<ui::LPARAM>(&pass));
    if (pass.failure)
        std::rethrow_exception(pass.failure);
}

uint32_t CWindow::GetOpenedWindowCount()
{
    return g_openedWindowCount;
}

void CWindow::ResetOpenedWindowCount()
{
    g_openedWindowCount = 0;
}

CWindow* CWindow::GetOwnerWindow()
{
    return WindowFromHandleOrAncestor(owner_);
}

// ---- kinds and flags ----

bool CWindow::IsFloatingKind()
{
    return activation_.Has(kState_Floating | kState_TopmostPalette) || HasWindowState(kState_MDIFrame);
}

bool CWindow::IsTargetingKind()
{
    // An MDI frame takes no target itself, so Open skips the focus step for it.
    return !activation_.TakesNoTarget() && !HasWindowState(kState_MDIFrame);
}

// Both parts are given the full word; the bits that neither of them owns are kept in winState_.
void CWindow::SetWindowStateBits(uint32_t bits, bool on)
{
    activation_.Set(bits, on);
    geometry_.Set(bits, on);
    bits &= ~(CWindowActivationState::kBits | CWindowGeometryState::kBits);
    winState_ = on ? (winState_ | bits) : (winState_ & ~bits);
}

// Replaces the whole word, so bits set while the window was running are lost along with the old
// kind.
void CWindow::ResetStateWord(uint32_t word)
{
    activation_.Reset(word);
    geometry_.Reset(word);
    winState_ = word & ~(CWindowActivationState::kBits | CWindowGeometryState::kBits);
}

bool CWindow::IsWindowBuffered()
{
    return HasWindowState(kState_Buffered);
}

void CWindow::SetWindowBuffered(bool buffered)
{
    SetWindowStateBits(kState_Buffered, buffered);
    // Switching buffering off, or on while hidden, changes just the flag; a repaint follows only
    // when a shown window becomes buffered.
    if (!buffered || !IsShown())
        return;
    Invalidate();
    // A repaint request; a window already gone has nothing to repaint.
    if (native_ != nullptr)
        (void)gdi::RedrawWindow(native_, nullptr, nullptr, kRedrawWholeWindow);
    Redraw();
    Flush();
}

bool CWindow::AcceptsFiles()
{
    return HasWindowState(kState_AcceptsFiles);
}

void CWindow::SetAcceptFiles(bool accept)
{
    SetWindowStateBits(kState_AcceptsFiles, accept);
    // The feature is changed along with the state bit because CreateFromStyle rebuilds the state
    // word from features_ when the window is realized again.
    features_ = accept ? (features_ | kWin_DropFiles) : (features_ & ~uint32_t{kWin_DropFiles});
    if (native_ != nullptr)
        ui::DragAcceptFiles(native_, accept);
}

// ---- zooming and collapsing ----

bool CWindow::IsZoomed()
{
    return IsMaximized();
}

bool CWindow::IsCollapsed()
{
    return IsMinimized();
}

void CWindow::Zoom()
{
    Maximize();
}

void CWindow::Collapse()
{
    Minimize();
}

void CWindow::Maximize()
{
    if (native_ != nullptr)
        ui::ShowWindow(native_, ui::kSwShowMaximized);
}

void CWindow::Minimize()
{
    if (native_ != nullptr)
        ui::ShowWindow(native_, ui::kSwShowMinimized);
}

void CWindow::Restore()
{
    if (native_ != nullptr)
        ui::ShowWindow(native_, ui::kSwShowNormal);
}

// ---- title ----

void CWindow::GetTitle(CString& out)
{
    out.Clear();
    if (native_ == nullptr)
        return;
    const int32_t length = ui::GetWindowTextLengthW(native_);
    if (length <= 0)
        return;
    // One unit more than the length makes room for the terminating null: a title of 5 units needs
    // a buffer of 6. The copied count leaves the null out, so it can be passed on as the length.
    std::u16string units(static_cast<size_t>(length) + 1, u'\0');
    const int32_t copied = ui::GetWindowTextW(native_, units.data(), length + 1);
    if (copied > 0)
        out.SetUTF16(units.data(), 0, static_cast<uint32_t>(copied));
}

void CWindow::SetTitle(const CString& title)
{
    if (native_ == nullptr)
        return;
    CString text = title;
    text.Localize();
    std::u16string units;
    text.GetWString(units);
    // The mark becomes part of the native title, so GetTitle returns it as well.
    if (RTL_IsRTL() != 0)
        units.push_back(kLeftToRightMark);
    // A window not made yet or gone shows no title.
    (void)ui::SetWindowTextW(native_, units);
}

// ---- life cycle ----

void CWindow::Open()
{
    // Clears a leftover command, so that ShowCommand sees one only if it is taken below.
    pendingShow_ = -1;
    if (g_openedWindowCount == 0 && !activation_.Has(kState_Modal | kState_Floating | kState_Popup)) {
        ++g_openedWindowCount;
        uint32_t command = 0;
        CProcess* process = CProcess::Get();
        // The window has been counted by now, so the chance is used up even if the process has no
        // command to give.
        if (process != nullptr && process->GetStartupShowCommand(command)) {
            pendingShow_ = static_cast<int32_t>(command);
            // These three commands ask for a window that does not become active, so activation,
            // centering, raising and focus are skipped. Other commands stay in pendingShow_ until
            // the Show further down uses them.
            if (command == ui::kSwShowNoActivate || command == ui::kSwShowMinNoActive || command == ui::kSwShowNa) {
                Show();
                Redraw();
                pendingShow_ = -1;
                return;
            }
        }
    }
    Activate();
    if (!activation_.IsPopup())
        Center(2);
    Show();
    BringToFront();
    Redraw();
    // Focus goes to the first view that can take it; without one, the window itself becomes the
    // target, provided it is active.
    if (IsTargetingKind() && IsEnabled()) {
        if (CView* first = FindFirstTarget())
            first->TakeTabFocus(true);
        else if (IsEnabled() && IsActive())
            MakeTarget(false);
    }
    pendingShow_ = -1;
}

void CWindow::Realize()
{
    // Makes a second call harmless: the window is created once until DestroyNative clears native_.
    if (native_ != nullptr)
        return;
    CreateFromStyle(style_, features_);
    RestorePlacement();
    // Comes after RestorePlacement because AddSizeBox places the box from the interior as it is at
    // that moment.
    if (HasWindowState(kState_HasSizeBox))
        AddSizeBox();
    OnRealized();
}

void CWindow::AddSizeBox()
{
    Rect interior;
    GetInterior(interior);
    const bool rtl = RTL_IsRTL() != 0;
    // The box sits in the bottom right corner, or bottom left in right-to-left layout. An interior
    // ending at (400, 300) gives {384, 284, 400, 300}.
    const int32_t left = rtl ? interior.left : interior.right - kSizeBoxSide;
    const Rect frame{left, interior.bottom - kSizeBoxSide, left + kSizeBoxSide, interior.bottom};
    const uint32_t binding = rtl ? (kBind_Left | kBind_Bottom) : (kBind_Right | kBind_Bottom);
    CView* box = WindowHook(&CWindowHooks::makeSizeBox, "makeSizeBox")(this, frame, binding, ids::roleWindowSizeBox,
                                                                       HasWindowState(kState_LiveResize));
    // The hook may return null or may already have put the box into this window; appending it then
    // would add it twice.
    if (box != nullptr && box->GetParent() != this)
        AppendSubview(box);
}

void CWindow::DestroyContents()
{
    if (native_ == nullptr)
        return;
    // Hiding comes first, while the native window still exists, because Hide saves the placement
    // and ends a counted modal state.
    Hide();
    SetTargetOptions(false, false, false);
    OnDestroyingContents();
    // The view leaves the list before it is deleted, and the list is read afresh each time round,
    // so a destructor that changes the list does not upset the loop.
    while (!subviews_.empty()) {
        CView* last = subviews_.back();
        subviews_.pop_back();
        delete last;
    }
    // The drawing port is reset before DestroyNative releases the device context.
    CContext::Reset();
    DestroyNative();
}

// Builds the contents only if there is no native window yet, but starts the window either way. The
// three functions after it follow the same pattern with other sources.
void CWindow::BuildFromText(const CString& text)
{
    if (native_ == nullptr) {
        CViewParams params;
        params.BuildInto(*this, text.ToUTF8().c_str());
    }
    Start();
}

void CWindow::BuildFromBlock(const void* data, uint32_t size)
{
    if (native_ == nullptr) {
        CViewParams params;
        params.BuildInto(*this, data, size);
    }
    Start();
}

void CWindow::BuildFromResourceID(int32_t id)
{
    if (native_ == nullptr) {
        CViewParams params;
        params.BuildIntoFromResourceID(*this, id);
    }
    Start();
}

void CWindow::BuildFromResourceName(const CString& name)
{
    if (native_ == nullptr) {
        CViewParams params;
        params.BuildIntoFromResourceName(*this, name);
    }
    Start();
}

void CWindow::SetBigIcon(ui::Handle icon)
{
    if (native_ != nullptr)
        ui::SendMessage(native_, kMsgSetIcon, kIconBig, reinterpret_cast<ui::LPARAM>(icon));
}

void CWindow::SetSmallIcon(ui::Handle icon)
{
    if (native_ != nullptr)
        ui::SendMessage(native_, kMsgSetIcon, kIconSmall, reinterpret_cast<ui::LPARAM>(icon));
}

void CWindow::RegisterNativeChild(CView* view)
{
    AppendUnlessNull(nativeChildren_, view);
}

void CWindow::UnregisterNativeChild(CView* view)
{
    RemoveFirst(nativeChildren_, view);
}

void CWindow::CreateFromStyle(int32_t style, uint32_t features)
{
    const NativeStyle native = NativeStyleFor(style, features);
    // The state word must be in place before CreateNative, which reads it to choose the class and
    // the parent and to see whether files are accepted.
    ResetStateWord(native.state);
    CreateNative(native.style, native.extendedStyle);
    SetTargetOptions((features & kWin_CanTarget) != 0, (features & kWin_CanBullseye) != 0,
                     (features & kWin_CanTabStop) != 0);
}

void CWindow::Close()
{
    Stop();
    DestroyContents();
    if (menu_ != nullptr)
        menu_->SetWindow(nullptr);
    menu_ = nullptr;
}

void CWindow::CreateNative(uint32_t style, uint32_t extendedStyle)
{
    // The core finds windows, routes the mouse and runs window timers through the window
    // layer, which the program's start-up installs.
    RequireWindowLayer();
    // Zero creates the window without a menu.
    const uintptr_t menu = menu_ != nullptr ? menu_->GetNativeMenu() : 0;
    SetInvalidOnActivate(true);
    SetParentShown(true);
    SetParentEnabled(true);
    CView::Enable();
    hotKeyPanes_.clear();
    buttons_.clear();
    nativeChildren_.clear();
    ui::HWND parent = nullptr;
    const CWinClass* windowClass = nullptr;
    if (HasWindowState(kState_MDIDocument)) {
        windowClass = CMDIDocClass::Get(true);
        // The client of the MDI frame that owns the document.
        CExecutable* owner = GetOwner();
        // The owner's handle must lead to a framework window; otherwise no MDI client is looked up
        // and the throw below follows.
        CWindow* frame = owner != nullptr ? WindowFromHandle(owner->GetWindowHandle()) : nullptr;
        if (frame != nullptr)
            parent = WindowHook(&CWindowHooks::mdiClientOf, "mdiClientOf")(*frame);
        // Without an MDI client there is nothing to make the document in.
        if (parent == nullptr)
            throw CSystemError(uint32_t{1400});
    } else {
        parent = GetSupervisorWindowHandle();
        windowClass = ClassForKind();
    }
    // Kept for later: Hide can activate this window, GetOwnerWindow searches from it, and an MDI
    // document is destroyed through it.
    owner_ = parent;
    native_ = RTL_CreateWindowExW(extendedStyle, windowClass->GetName().c_str(), u"", style, kParkedPosition,
                                  kParkedPosition, kParkedSize, kParkedSize, parent, menu, GetAppInstance(), nullptr);
    if (native_ == nullptr) {
        // Read straight after the failed call, before another call can change it. Some failures
        // leave no code, and the fallback keeps the exception from carrying 0.
        const uint32_t code = GetLastError();
        throw CSystemError(code != 0 ? code : uint32_t{14});
    }
    // Held for the life of the window and released in DestroyNative.
    dc_ = gdi::GetDC(native_);
    UpdateFrameOutsets();
    ui::ShowWindow(native_, ui::kSwHide);
    // From here on messages can reach this object. Between the two calls the mark is set but slot
    // 0 still holds zero, so WindowFromHandle returns null and not a wild pointer.
    ui::SetWindowLongPtr(native_, ui::kGwlpUserData, static_cast<intptr_t>(GetWindowKindCode(0)));
    ui::SetWindowLongPtr(native_, 0, reinterpret_cast<intptr_t>(this));
    // Must follow the creation of native_, because the constructor registers itself with the
    // window's handle.
    dropTarget_ = new CWinDragTarget(this);
    if (AcceptsFiles())
        ui::DragAcceptFiles(native_, true);
}

const CWinClass* CWindow::ClassForKind()
{
    if (HasWindowState(kState_Layered))
        return CLayeredWindowClass::Get(true);
    if (HasWindowState(kState_ChildTool))
        return CChildWindowClass::Get(true);
    return CWindowClass::Get(true);
}

void CWindow::DestroyNative()
{
    hotKeyPanes_.clear();
    buttons_.clear();
    nativeChildren_.clear();
    // Deleted while native_ is still set, because the destructor needs the handle to revoke its
    // registration.
    delete dropTarget_;
    dropTarget_ = nullptr;
    if (native_ != nullptr) {
        // Both slots are cleared before the window is destroyed, so the messages sent during
        // destruction no longer reach this object.
        ui::SetWindowLongPtr(native_, ui::kGwlpUserData, 0);
        ui::SetWindowLongPtr(native_, 0, 0);
        if (HasWindowState(kState_MDIDocument) && owner_ != nullptr) {
            // An MDI child must be destroyed by its client window, which keeps its own records of
            // the children; DestroyWindow would bypass them.
            ui::SendMessage(owner_, ui::kMsgMdiDestroy, reinterpret_cast<ui::WPARAM>(native_), 0);
        } else {
            // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
            (void)gdi::ReleaseDC(native_, dc_);
            // The system destroys a menu that is still attached to a window together with it.
            // Detaching it first leaves the menu to menu_.
            ui::SetMenu(native_, nullptr);
            (void)ui::DestroyWindow(native_);
        }
    }
    native_ = nullptr;
    owner_ = nullptr;
    dc_ = nullptr;
    // The kind and feature bits go too; CreateFromStyle sets them again if the window is realized
    // once more.
    ResetStateWord(0);
    pendingShow_ = -1;
    geometry_.ClearOutsets();
}

// ---- the view side ----

void CWindow::Show()
{
    // The counted flag pairs this BeginModal with the EndModal in Hide.
    if (activation_.NeedsModalCount()) {
        if (CDesktop* desktop = CServiceT<CDesktop>::Get(true))
            desktop->BeginModal();
        activation_.SetModalCounted(true);
    }
    if (activation_.DisablesOwner())
        DisableOwner();
    if (native_ != nullptr && !ui::IsWindowVisible(native_))
        ui::ShowWindow(native_, ShowCommand());
    CContext::Show();
}

int CWindow::ShowCommand()
{
    // -1 means no command, and 0 would hide the window, so neither is taken as a way to show it.
    if (pendingShow_ >= 1)
        return pendingShow_;
    // A saved zoom state comes next; 0 means there is none to bring back.
    if (const int32_t zoom = geometry_.ShowCommandForSavedState(); zoom != 0)
        return zoom;
    // A disabled window is shown without being activated, since it could not take input.
    return ui::IsWindowEnabled(native_) ? ui::kSwShow : ui::kSwShowNoActivate;
}

void CWindow::Hide()
{
    // The owner is enabled before this window disappears. With the owner still disabled, the
    // system would pass activation to some other window, perhaps one of another application.
    EnableOwner();
    CMessenger::SetEnabled(false);
    CMessenger::SetActive(false);
    // Saved before the native window is hidden.
    SavePlacement();
    if (native_ != nullptr && ui::IsWindowVisible(native_)) {
        if (!HasWindowState(kState_MDIDocument) && IsActive() && IsEnabled() && owner_ != nullptr)
            ui::SetActiveWindow(owner_);
        ui::ShowWindow(native_, ui::kSwHide);
    }
    CContext::Hide();
    Deactivate();
    // Ends the modal state only if Show counted one, so repeated calls to Hide stay balanced.
    if (activation_.IsModalCounted()) {
        if (CDesktop* desktop = CServiceT<CDesktop>::Get(false))
            desktop->EndModal();
        activation_.SetModalCounted(false);
    }
}

void CWindow::Enable()
{
    // The native window is enabled before the view tree, and Disable goes the other way round, so
    // the tree is enabled only while the native window is too.
    if (native_ != nullptr)
        ui::EnableWindow(native_, true);
    CContext::Enable();
}

void CWindow::Disable()
{
    CContext::Disable();
    if (native_ != nullptr)
        ui::EnableWindow(native_, false);
}

void CWindow::DrawSubviews(const CRegion& region)
{
    if (IsWindowBuffered())
        DrawContent(region);
    else
        CContext::DrawSubviews(region);
}

void CWindow::GetBackgroundInk(const CInk*& out, Point* patternOrigin) const
{
    // The base call still supplies the pattern origin; only the ink is replaced, and only if the
    // drawing tools exist.
    CContext::GetBackgroundInk(out, patternOrigin);
    if (CDrawTools* tools = CServiceT<CDrawTools>::Get(true))
        out = tools->GetBackgroundInk();
}

void CWindow::OnShown()
{
    UpdateDefaultButton();
}

void CWindow::OnEnabled()
{
    UpdateMenu(0, 1);
}

void CWindow::OnDisabled()
{
    UpdateMenu(0, 1);
}

void CWindow::OnActivated()
{
    UpdateMenu(0, 1);
}

void CWindow::OnDeactivated()
{
    UpdateMenu(0, 1);
}

// ---- the root view's side: the native window's update regions ----

void CWindow::GetInvalidRegion(CRegion& out) const
{
    CContext::GetInvalidRegion(out);
    if (native_ == nullptr || !IsShown())
        return;
    CRegion update;
    // Passing false reads the update region without erasing the background. Adding it brings in
    // areas the system has marked that the views do not know about.
    if (gdi::GetUpdateRgn(native_, update.GetHandle(), false) != gdi::kRgnError)
        CRegion::Union(out, update, out);
    ChildUpdateRegions(out);
}

void CWindow::ChildUpdateRegions(CRegion& region) const
{
    // Visits the direct children; a window nested inside a child is not looked at.
    for (ui::HWND child = ui::GetWindow(native_, ui::kGwChild); child != nullptr;
         child = ui::GetWindow(child, ui::kGwHwndNext)) {
        if (!ui::IsWindowVisible(child))
            continue;
        CRegion update;
        const int kind = gdi::GetUpdateRgn(child, update.GetHandle(), false);
        if (kind == gdi::kRgnError || kind == gdi::kNullRegion)
            continue;
        // Mapping the child's (0, 0) gives its place in this window. For a child at (30, 40), an
        // update of {0, 0, 10, 10} is added as {30, 40, 40, 50}.
        Point origin;
        ui::MapWindowPoints(child, native_, &origin, 1);
        update.Offset(origin.x, origin.y);
        CRegion::Union(region, update, region);
    }
}

void CWindow::ValidateContextRegion(const CRegion& region)
{
    CContext::ValidateContextRegion(region);
    if (native_ == nullptr || !IsShown())
        return;
    // Works on a copy with the frames of shown native children cut out, so the area under them is
    // not validated in this window.
    CRegion r = region;
    for (CView* view : nativeChildren_) {
        if (!view->IsShown())
            continue;
        CRegion frame;
        view->GetFrameRegion(frame);
        Point offset;
        view->GetOffsetToContext(offset);
        frame.Offset(offset.x, offset.y);
        CRegion::Subtract(r, frame, r);
    }
    // A repaint request; a window already gone has nothing to repaint.
    (void)gdi::ValidateRgn(native_, r.GetHandle());
}

void CWindow::InvalidateContextRegion(const CRegion& region)
{
    CContext::InvalidateContextRegion(region);
    if (native_ == nullptr || !IsShown())
        return;
    // A repaint request; a window already gone has nothing to repaint.
    (void)gdi::InvalidateRgn(native_, region.GetHandle(), false);
    for (ui::HWND child = ui::GetWindow(native_, ui::kGwChild); child != nullptr;
         child = ui::GetWindow(child, ui::kGwHwndNext)) {
        Rect client;
        // Hidden children and those with an empty client area have nothing to repaint.
        if (!ui::IsWindowVisible(child) || !ui::GetClientRect(child, client) || client.right <= client.left ||
            client.bottom <= client.top)
            continue;
        Point origin;
        ui::MapWindowPoints(child, native_, &origin, 1);
        CRegion part = region;
        // The reverse of the mapping in ChildUpdateRegions: the region moves into the child's
        // coordinates and is then clipped to its client area.
        part.Offset(-origin.x, -origin.y);
        CRegion::Intersect(part, CRegion(client), part);
        // A repaint request; a window already gone has nothing to repaint.
        if (!part.IsEmpty())
            (void)gdi::InvalidateRgn(child, part.GetHandle(), false);
    }
}

// ---- the executable's side ----

bool CWindow::CanStop()
{
    // The window can stop only if the target can be given up, so a refusal there keeps it open.
    return PassTargetOn(false);
}

void CWindow::OnStart()
{
    // The native window must exist before Open can show it; with kWin_OpenHidden it is created but
    // stays hidden.
    Realize();
    if (!IsDisposed())
        Dispose();
    // A floating window starts out showing accelerators the way its owner does.
    if (activation_.IsFloating())
        if (CWindow* owner = GetOwnerWindow())
            SetAcceleratorsShown(owner->AreAcceleratorsShown());
    if ((features_ & kWin_OpenHidden) == 0)
        Open();
}

void CWindow::OnStop()
{
    // Does nothing when Close or the destructor has already destroyed the native window.
    DestroyContents();
}

// ---- the messenger's side ----

CMessenger* CWindow::FindChildByID(uint32_t id)
{
    // Views are searched before the executable's children, so a view wins if both have the id.
    if (CMessenger* found = CContext::FindChildByID(id))
        return found;
    return CExecutable::FindChildByID(id);
}

bool CWindow::HandleCommand(CCommandMessage& msg)
{
    if (msg.id == ids::roleWindowCloseBox) {
        // The close box only requests the stop; the window is not destroyed while the command is
        // still being handled.
        SetStopRequestedSelf(true);
        return true;
    }
    if (CContext::HandleCommand(msg))
        return true;
    return CExecutable::HandleCommand(msg);
}

void CWindow::OnExitTargetChain()
{
    UpdateDefaultButton();
}

void CWindow::OnTargetChainChanged()
{
    // Both the default button and the menu state can depend on the target, so both are refreshed
    // when the chain changes.
    UpdateDefaultButton();
    UpdateMenu(0, 1);
}

}  // namespace Tarvik
