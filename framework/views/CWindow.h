// The framework's window: the root view and drawing port of one native window, an
// executable with a start/stop life cycle, and a messenger on the target chain.
// Main thread only: the opened-window count and the hooks below are unguarded.
//
// Lifetime: a window owns its native window from Realize until DestroyContents; the
// native window's word 0 points back at the window, so a window must not move.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/process/CExecutable.h"
#include "framework/core/CString.h"
#include "framework/views/CContext.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CWindowActivationState.h"
#include "framework/views/CWindowGeometryState.h"
#include "framework/views/CWindowState.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Handles.h"

namespace Tarvik {

// Forward declarations are enough for these types because this header uses them only through
// pointers and references. A member held by value, or an inline body that calls into one of them,
// would need the full header here.
class CButtonControl;
class CWindowButton;
class CWinClass;
class CKeyboardMessage;
class CViewParams;
class CWindow;
class CWindowMenuItem;

// An empty base that lets lists link windows without another allocation.
template <typename T>
class CLink {
};

// The values are kinds, not bit flags, so compare them for equality. A mask test would go wrong:
// kWin_Dialog is 3, which has the bits of kWin_Document (1) and kWin_Alert (2) set. The numbers
// also jump from 8 to 12, so the enum cannot serve as a dense table index.
enum window_style : int32_t {
    kWin_Document = 1,
    kWin_Alert = 2,
    kWin_Dialog = 3,
    kWin_Palette = 4,
    kWin_Toolbar = 5,
    kWin_Popup = 6,
    kWin_MDIFrame = 7,
    kWin_MDIDocument = 8,
    kWin_DocumentSeamless = 12,
};

// These are bit flags to be combined with |. The zoom and maximize names share 0x20, and the
// collapse and minimize names share 0x40, so neither pair can be told apart once stored.
enum window_features : uint32_t {
    kWin_NoFeatures = 0,
    kWin_CanClose = 0x1,
    kWin_CanMove = 0x2,
    kWin_CanSize = 0x4,
    kWin_HasSizeBox = 0x8,
    kWin_LiveResize = 0x10,
    kWin_CanZoom = 0x20,
    kWin_CanMaximize = 0x20,
    kWin_CanCollapse = 0x40,
    kWin_CanMinimize = 0x40,
    // Covers just the seven bits from 0x1 to 0x40. Targeting and every flag from 0x400 up must be
    // added by name; for example, kWin_AllFeatures | kWin_AutoDelete is 0x87F.
    kWin_AllFeatures = 0x7F,
    kWin_CanTarget = 0x80,
    kWin_CanBullseye = 0x100,
    kWin_CanTabStop = 0x200,
    // The union of the three targeting flags: 0x80 + 0x100 + 0x200 = 0x380. A test with & against
    // this mask succeeds if even one is set, so compare the masked result with the mask when all
    // three are required.
    kWin_AllTargeting = 0x380,
    kWin_OpenHidden = 0x400,
    kWin_AutoDelete = 0x800,
    kWin_DisableOwner = 0x1000,
    kWin_DropFiles = 0x2000,
    kWin_ResolutionIndependent = 0x4000,
};

// The menu bar object a window can attach; the window does not own it.
class CWindowMenu {
public:
    virtual ~CWindowMenu() = default;
    virtual uintptr_t GetNativeMenu() = 0;
    // The back reference; null detaches.
    virtual void SetWindow(CWindow* window) = 0;
    virtual CWindowMenuItem* FindItem(uint32_t command) = 0;
    virtual void Update(uint32_t a, uint32_t b) = 0;
};

// One message as the handlers see it.
struct CWindowMessage {
    // The handlers take this struct by non-const reference, so a change one of them makes to a
    // field is seen by whatever handles the same object next.
    uint32_t message = 0;
    platform::ui::WPARAM wParam = 0;
    platform::ui::LPARAM lParam = 0;
};

// What activation tells every window of the thread.
struct CActivationRecord {
    // Both window pointers start out null, so a receiver has to check each one before following
    // it.
    CWindow* gaining = nullptr;
    CWindow* losing = nullptr;
    bool activating = false;
    bool byClick = false;
};

// With several base classes, the CExecutable part need not sit at the address of the CWindow
// itself. A pointer stored as an untyped value, such as the one in the native window's word 0,
// must therefore be cast back to exactly the type it was stored from; only a typed cast adjusts
// the address.
class CWindow : public CContext, public CExecutable, public CLink<CWindow> {
public:
    // State bits.
    enum : uint32_t {
        // This numbering is separate from window_features, and the two must not be mixed:
        // kWin_CanClose is 0x1, which here means kState_Popup, while the closable state is 0x20.
        // Features have to be translated bit by bit, never copied across.
        kState_Popup = 0x1,
        kState_Modal = 0x2,
        kState_Floating = 0x4,
        kState_TopmostPalette = 0x8,
        kState_Layered = 0x10,
        kState_Closable = 0x20,
        kState_Movable = 0x40,
        kState_Sizable = 0x80,
        kState_HasSizeBox = 0x100,
        kState_LiveResize = 0x200,
        kState_Zoomable = 0x400,
        kState_Minimizable = 0x800,
        kState_MDIFrame = 0x1000,
        kState_MDIDocument = 0x2000,
        kState_DisablesOwner = 0x4000,
        kState_ModalRegistered = 0x8000,
        kState_OwnerDisabling = 0x10000,
        kState_Resizing = 0x20000,
        kState_Moving = 0x40000,
        kState_InSizeMove = 0x80000,
        kState_HiddenByDeactivation = 0x100000,
        kState_ActiveAtDeactivation = 0x200000,
        kState_DisabledOwner = 0x400000,
        // The values jump here from 0x400000 to 0x2000000, leaving 0x800000 and 0x1000000 unnamed.
        // The full state word also takes in bits from the activation and geometry parts, so check
        // those before giving either value a meaning.
        kState_Buffered = 0x2000000,
        kState_AcceptsFiles = 0x4000000,
        kState_ChildTool = 0x8000000,
    };
    // The root view's options: invisible, disabled, invalid on activation.
    static constexpr uint32_t kRootViewOptions = kView_Invisible | kView_Disabled | kView_InvalidOnActivate;

    // The owner is an executable in the framework's life cycle, which is a different thing from
    // owner_, the native owner window's handle.
    CWindow(CExecutable* owner, const CViewParams& params);
    CWindow(CExecutable* owner, int32_t style, const CViewParams& params);
    CWindow(CExecutable* owner, int32_t style, uint32_t features, const CWindowState& savedState, uint32_t id,
            bool startsWithOwner);
    // By the time this body runs, any subclass part is already gone, so virtual calls made from it
    // reach CWindow's own versions. A subclass that needs its overrides to take part in teardown
    // must trigger that teardown before its destructor finishes.
    ~CWindow() override;

    // Lookups.
    static CWindow* WindowFromHandle(platform::ui::HWND window);
    static CWindow* WindowFromHandleOrAncestor(platform::ui::HWND window);
    static CWindow* FromScreenPoint(const Point& point);
    static void RedrawAllWindows();
    // The process-wide count of opened main windows (0 until the first opens).
    static uint32_t GetOpenedWindowCount();
    static void ResetOpenedWindowCount();

    // The window's virtual operations (overridden by name, so their order here means nothing).
    virtual platform::ui::HWND GetOwnerHandle() { return owner_; }
    // Returns native_, as do GetFrameHandle, GetWindowHandle and GetNativeHandle, but each reads
    // the field directly. Overriding one leaves the other three unchanged. All of them give null
    // while no native window exists.
    virtual platform::ui::HWND GetHandle() { return native_; }
    virtual platform::ui::HWND GetFrameHandle() { return native_; }
    virtual CWindow* GetOwnerWindow();
    virtual bool IsFloatingKind();
    virtual bool IsTargetingKind();
    virtual void SetModal(bool modal);
    virtual bool IsWindowBuffered();
    virtual void SetWindowBuffered(bool buffered);
    virtual bool AcceptsFiles();
    virtual void SetAcceptFiles(bool accept);
    // The base answer means no scaling. A subclass that scales its content has to override this.
    virtual double GetScaleFactor() { return 1.0; }
    // Rectangles and sizes.
    virtual void GetClientOrigin(Point& out);
    virtual Point ClientOrigin();
    virtual void GetMonitorWorkArea(uint32_t monitor, Rect& out);
    virtual void GetWorkArea(Rect& out);
    virtual void GetWindowRect(Rect& out);
    virtual void GetWindowFrameRect(Rect& out);
    virtual void GetContentRect(Rect& out);
    virtual void GetPlacementRect(Rect& out);
    virtual void GetFrameOutsets(Rect& out);
    virtual Point GetFrameSize();
    virtual Point GetContentSize();
    virtual Point MaximumSize();
    virtual Rect GetScreenMargins();
    virtual void GetContentWorkArea(Rect& out);
    virtual bool FitRectToWorkArea(Rect& out);
    virtual void GetSavedState(CWindowState& out);
    virtual void SetSavedState(const CWindowState& state);
    // Placement and moves.
    virtual void RestorePlacement();
    virtual void Center(int32_t mode);
    virtual void KeepOnScreen(bool shrink);
    virtual void ConstrainSize();
    virtual void PlaceProportionally(double x, double y);
    virtual void SetContentRect(const Rect& rect);
    virtual void SetFrameRect(const Rect& rect);
    virtual void OffsetContentEdges(const Rect& edges);
    virtual void SetContentSize(int32_t width, int32_t height);
    virtual void ResizeContentBy(int32_t dx, int32_t dy);
    virtual void SyncToNativeSize();
    virtual void MoveContentTo(const Point& point);
    virtual void MoveWindowFrameTo(const Point& point);
    virtual void MoveContentBy(const Point& delta);
    virtual bool IsZoomed();
    virtual bool IsCollapsed();
    virtual void Zoom();
    virtual void Collapse();
    virtual void Maximize();
    virtual void Minimize();
    virtual void Restore();
    virtual bool IsResizing();
    virtual bool IsMoving();
    virtual void SetResizing(bool on);
    virtual void SetMoving(bool on);
    virtual void GetTitle(CString& out);
    virtual void SetTitle(const CString& title);
    // Does nothing here, so help text is dropped unless a subclass shows it somewhere.
    virtual void DisplayHelpText(const CString& /*text*/, CView* /*view*/) {}
    virtual void DrawFrameActive(bool active);
    virtual void BringToFront();
    virtual void ActivateAndTarget();
    // The four mouse hooks have empty bodies, so a subclass can override just the ones it needs
    // and has no base behaviour to call.
    virtual void OnMouseEvent1(CMouseEvent& /*event*/) {}
    virtual void OnMouseEvent2(CMouseEvent& /*event*/) {}
    virtual void OnMouseEvent3(CMouseEvent& /*event*/) {}
    virtual void OnMouseEvent4(CMouseEvent& /*event*/) {}
    virtual bool AreAcceleratorsShown();
    virtual void SetAcceleratorsShown(bool shown);
    virtual bool AreFocusRectsShown();
    virtual void SetFocusRectsShown(bool shown);
    virtual void AddHotKeyPane(CView* pane);
    virtual void RemoveHotKeyPane(CView* pane);
    virtual void AddButton(CView* button);
    virtual void RemoveButton(CView* button);
    virtual CButtonControl* GetDefaultButton();
    virtual CButtonControl* GetCancelButton();
    virtual CButtonControl* GetDefaultButtonControl();
    virtual void SetDefaultButton(CView* button);
    virtual void SetCancelButton(CView* button);
    virtual CView* GetEffectiveDefaultButton(bool usableOnly);
    virtual void ShowDefaultButton(CView* button);
    virtual void UpdateDefaultButton();
    virtual void SwapDefaultAndCancel();
    virtual void Open();
    virtual void SavePlacement();
    virtual void Realize();
    virtual void DestroyContents();
    virtual void BuildFromText(const CString& text);
    virtual void BuildFromBlock(const void* data, uint32_t size);
    virtual void BuildFromResourceID(int32_t id);
    virtual void BuildFromResourceName(const CString& name);
    virtual void UpdateMenu(uint32_t a, uint32_t b);
    virtual void SetMenu(CWindowMenu* menu);
    virtual void RemoveMenu();
    virtual void RedrawMenuBar();
    virtual void SetBigIcon(platform::ui::Handle icon);
    virtual void SetSmallIcon(platform::ui::Handle icon);
    virtual void RegisterNativeChild(CView* view);
    virtual void UnregisterNativeChild(CView* view);
    virtual void ResetKeyRepeat();
    // force: a character is dispatched even when its key-down was handled.
    virtual bool HandleKeyboardMessage(const CWindowMessage& msg, bool force);
    virtual void UpdateFrameOutsets();
    virtual void NotifyResizeBegin();
    virtual void NotifyResizing();
    virtual void NotifyResizeEnd();
    virtual void NotifyMoveBegin();
    virtual void NotifyMoving();
    virtual void NotifyMoveEnd();
    virtual void CreateFromStyle(int32_t style, uint32_t features);
    virtual void Close();
    virtual void DisableOwner();
    virtual void EnableOwner();
    // This hook and OnDestroyingContents are empty extension points, so overriding them replaces
    // no base work.
    virtual void OnRealized() {}
    virtual void OnDestroyingContents() {}
    virtual bool HandleHotKey(CKeyboardMessage& message);
    // These are native Windows style bits for the window being created, unlike the style given to
    // CreateFromStyle, which is a window_style kind.
    virtual void CreateNative(uint32_t style, uint32_t extendedStyle);
    virtual void DestroyNative();
    virtual void RefreshAfterThemeChange();
    virtual void OnActivationChanged(const CActivationRecord& record);
    using CExecutable::OnActivate;
    virtual void OnActivate(platform::ui::WPARAM wParam, platform::ui::LPARAM lParam);
    virtual void EnableFloatingWindows(bool enable);
    virtual void PropagateAcceleratorsShown(bool shown);
    virtual bool ForwardHotKeyToFloating(CKeyboardMessage& message);
    // Offers the key to every shown, active and enabled floating window of the thread.
    static bool ForwardHotKeyToAllFloating(CKeyboardMessage& message);
    // Message handlers, one per window message; each answers the procedure's result.
    virtual platform::ui::LRESULT OnCommand(CWindowMessage& msg);
    // The system's default handling of a close message destroys the native window, so an override
    // that wants the window to stay open must not pass the message on.
    virtual platform::ui::LRESULT OnClose(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnShowWindow(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnEnableMessage(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnActivateMessage(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnMDIActivate(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnMouseActivate(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnActivateApp(CWindowMessage& msg);
    // When the frame is about to turn inactive, the result matters: answering zero tells Windows
    // to refuse the change.
    virtual platform::ui::LRESULT OnNcActivate(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnCancelMode(CWindowMessage& msg);
    // Windows keeps sending paint messages while the update region is not empty, so a path through
    // here that neither validates the region nor reaches the default procedure makes the message
    // repeat endlessly.
    virtual platform::ui::LRESULT OnPaint(CWindowMessage& msg);
    // A nonzero result tells Windows that the background is done; zero leaves it marked for
    // erasing at the next paint.
    virtual platform::ui::LRESULT OnEraseBackground(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnMouseMove(CWindowMessage& msg);
    // The wheel message carries its position in screen coordinates, while the button and move
    // messages use client coordinates, so the point must be converted before it is matched to a
    // view.
    virtual platform::ui::LRESULT OnMouseWheelMessage(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnLeftButtonDown(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnLeftButtonUp(CWindowMessage& msg);
    // For window classes that ask for double clicks, this message replaces the second button-down.
    // A double click arrives as down, up, double-click, up, so code that counts presses in
    // OnLeftButtonDown alone sees one instead of two.
    virtual platform::ui::LRESULT OnLeftButtonDoubleClick(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnRightButtonDown(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnRightButtonUp(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnRightButtonDoubleClick(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnMiddleButtonDown(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnMiddleButtonUp(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnMiddleButtonDoubleClick(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnXButtonDown(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnXButtonUp(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnXButtonDoubleClick(CWindowMessage& msg);
    // A nonzero result stops further cursor handling. Answering zero after setting a cursor lets
    // later processing replace it.
    virtual platform::ui::LRESULT OnSetCursor(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnKey(CWindowMessage& msg);
    // The default procedure turns system keys into standard actions such as Alt+F4 closing the
    // window, so swallowing a key here also removes its standard action.
    virtual platform::ui::LRESULT OnSysKey(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnSetFocus(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnKillFocus(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnChangeUIState(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnUpdateUIState(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnInitMenu(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnInitMenuPopup(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnMenuSelect(CWindowMessage& msg);
    // The limits are returned by editing the structure lParam points to. Windows can send this
    // message while the native window is still being created, before the creating call has
    // returned its handle.
    virtual platform::ui::LRESULT OnGetMinMaxInfo(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnEnterSizeMove(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnExitSizeMove(CWindowMessage& msg);
    // lParam points to the proposed screen rectangle, and changing it in place changes where the
    // drag goes; OnSizing works the same way.
    virtual platform::ui::LRESULT OnMoving(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnSizing(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnMove(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnSize(CWindowMessage& msg);
    // The default procedure produces the move and size messages from this one. An override that
    // does not pass it on also silences OnMove and OnSize.
    virtual platform::ui::LRESULT OnWindowPosChanged(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnDisplayChange(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnThemeChanged(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnScroll(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnMeasureItem(CWindowMessage& msg);
    virtual platform::ui::LRESULT OnDrawItem(CWindowMessage& msg);
    // The drop handle in wParam holds memory that must be released with DragFinish once the file
    // names have been read.
    virtual platform::ui::LRESULT OnDropFiles(CWindowMessage& msg);
    virtual platform::ui::LRESULT HandleOtherMessage(CWindowMessage& msg);
    // Windows expects MDI frames and MDI children to fall back on their own default procedures
    // instead of the ordinary one, so the fallback has to match the window's kind.
    virtual platform::ui::LRESULT DefaultProc(CWindowMessage& msg);
    using CMessenger::HandleMessage;
    // The only entry from the window procedure.
    virtual platform::ui::LRESULT HandleMessage(uint32_t message, platform::ui::WPARAM wParam,
                                                platform::ui::LPARAM lParam);

    // The view side.
    void Show() override;
    void Hide() override;
    void Enable() override;
    void Disable() override;
    // Deactivate is also the executable's name for its pass; that pass reaches windows
    // through DeactivateTree, so here it is the view's alone.
    using CExecutable::Activate;
    // Without the using declaration above, this override would hide the executable's other
    // overloads of the name from callers that hold a CWindow.
    void Activate() override;
    void Deactivate() override;
    void DrawSubviews(const CRegion& region) override;
    void GetBackgroundInk(const CInk*& out, Point* patternOrigin) const override;
    void OnShown() override;
    void OnEnabled() override;
    void OnDisabled() override;
    void OnActivated() override;
    void OnDeactivated() override;
    // The root view's side.
    void GetInvalidRegion(CRegion& out) const override;
    void ValidateContextRegion(const CRegion& region) override;
    void InvalidateContextRegion(const CRegion& region) override;
    // The port's side.
    HDC GetDC() override { return dc_; }
    platform::ui::HWND GetWindowHandle() override { return native_; }
    // The executable's side.
    bool CanStop() override;
    void OnStart() override;
    void OnStop() override;
    void OnSuspend() override;
    void OnResume(uintptr_t arg) override;
    // The messenger's side.
    CMessenger* FindChildByID(uint32_t id) override;
    platform::ui::HWND GetNativeHandle() override { return native_; }
    // A window is itself an executable, so the lookup ends here and does not go on to the owner
    // passed to the constructor.
    CExecutable* GetExecutable() override { return this; }
    bool HandleCommand(CCommandMessage& msg) override;
    bool HandleKey(CKeyboardMessage& msg) override;
    void OnExitTargetChain() override;
    void OnTargetChainChanged() override;

    // Plain accessors.
    int32_t GetStyle() const { return style_; }
    uint32_t GetFeatures() const { return features_; }
    // Joins the three parts with a bitwise or: 0x60 in winState_, 0x20000 from one part and
    // 0x100000 from the other give 0x120060. A bit must live in one part only, or clearing it
    // there would still leave it set in the result.
    uint32_t GetStateBits() const { return winState_ | activation_.Bits() | geometry_.Bits(); }
    int32_t GetPendingShowCommand() const { return pendingShow_; }
    CWindowMenu* GetMenu() const { return menu_; }
    // This and the two getters below return the live list, not a copy. Adding or removing an entry
    // during a loop over it can invalidate the iterators, so copy the list first if the loop body
    // may change it.
    const std::vector<CView*>& GetNativeChildren() const { return nativeChildren_; }
    const std::vector<CView*>& GetButtons() const { return buttons_; }
    const std::vector<CView*>& GetHotKeyPanes() const { return hotKeyPanes_; }

protected:
    // True if at least one of the given bits is set, not necessarily all. With only
    // kState_Zoomable (0x400) set, asking for 0xC00 answers true; an empty mask answers false.
    bool HasWindowState(uint32_t bits) const { return (GetStateBits() & bits) != 0; }
    // Each bit goes to the part that owns it.
    void SetWindowStateBits(uint32_t bits, bool on);

private:
    void CommonSetUp();
    // The whole state word, shared out among the parts.
    void ResetStateWord(uint32_t word);
    int ShowCommand();
    const CWinClass* ClassForKind();
    void AddSizeBox();
    // Windows keeps a separate update region for each child window, so the window's own region
    // does not tell the whole story where native children lie over the root view.
    void ChildUpdateRegions(CRegion& region) const;
    void ValidateOutsideNativeChildren(const CRegion& region);
    void InvalidateNativeChildren(const CRegion& region);
    // Activation and window keys.
    CView* FirstListedButton(bool usableOnly, bool (*role)(CWindowButton&));
    void ResumeAfterAppDeactivation();

    platform::ui::HWND native_ = nullptr;
    // Windows destroys an owned window together with its owner, so the native window can disappear
    // while this object still exists.
    platform::ui::HWND owner_ = nullptr;
    // GetDC hands out this stored handle without acquiring a new one, so callers have nothing of
    // their own to release, and they get null while it is unset.
    HDC dc_ = nullptr;
    int32_t style_ = kWin_Document;
    uint32_t features_ = 0;
    // The kind and feature bits; the parts below keep their own.
    uint32_t winState_ = 0;
    CWindowActivationState activation_;
    CWindowGeometryState geometry_;
    // These three lists hold plain pointers. Dropping an entry deletes no view, and a view
    // destroyed while still listed leaves a dangling pointer behind.
    std::vector<CView*> hotKeyPanes_;
    std::vector<CView*> buttons_;
    std::vector<CView*> nativeChildren_;
    // The class keyword here also declares the type, in the Tarvik namespace and not nested inside
    // CWindow.
    class CWinDragTarget* dropTarget_ = nullptr;
    // The menu holds a pointer back to the window, so the two links must be changed together;
    // clearing one alone leaves the other pointing at an object that may be gone.
    CWindowMenu* menu_ = nullptr;
    // Show commands start at 0, which is the one that hides a window, so the initial -1 cannot be
    // mistaken for a real command. Test against -1, not for zero.
    int32_t pendingShow_ = -1;
};

}  // namespace Tarvik
