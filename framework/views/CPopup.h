// Transient windows that open next to a view (menus, slider popups, flyouts). Every
// running popup sits in one process-wide list, oldest first; a click elsewhere, Return,
// Escape or cancel mode closes them, and each tells its owner when it closed.
// Main thread only: the list is unguarded.
#pragma once

#include <cstdint>

#include "framework/graphics/Placement.h"
#include "framework/views/CWindow.h"

namespace Tarvik {

class CPopup : public CWindow {
public:
    CPopup(CExecutable* owner, const CViewParams& params);
    // ownerView, when given, becomes the popup's supervisor, so that what the popup
    // passes up (its closing among it) reaches the view it was opened for.
    CPopup(CExecutable* owner, CView* ownerView, uint32_t features = kWin_NoFeatures, uint32_t id = 0);
    ~CPopup() override;

    // The popup's own virtual operations (overridden by name, so their order here means nothing).
    // False: a press outside the popups only closes them and goes no further.
    virtual bool PassesOutsideClicks() { return true; }
    // The view a press handed over by HandOverMouseDown goes to.
    virtual CView* GetMouseTarget() { return this; }
    virtual Point GetPopupSize() { return Point{100, 100}; }
    // Places the popup so that the point at fractions (fx, fy) of it lies on the
    // anchor (screen coordinates), then starts it; nothing while it runs.
    virtual void OpenAt(const Point& anchor, double fx, double fy, RoundingFunction rounding);
    // Gives the press that opened the popup to its mouse target, so that a drag goes
    // on inside the popup. The event's point is on the screen. Answers whether more
    // than a double-click interval has passed since the press.
    virtual bool HandOverMouseDown(const CMouseEvent& event);
    virtual bool OpenAtMouseDown(const CMouseEvent& event, const Point& anchor, double fx, double fy,
                                 RoundingFunction rounding);

    CView* GetOwnerView() const { return ownerView_; }
    void SetOwnerView(CView* view);
    // Called as a view is destroyed: every popup it owns, open or not, forgets it (so its
    // closing notice goes nowhere) and the open ones close.
    static void ForgetOwner(const CView* view);
    CPopup* GetPreviousPopup() const { return previous_; }
    CPopup* GetNextPopup() const { return next_; }

    // The list of open popups.
    static CPopup* GetOldestPopup();
    static CPopup* GetNewestPopup();
    static bool AnyPopupOpen();
    static bool IsPopupOwner(const CView* view);
    // Each stops popups newest first; update redraws every window of the thread.
    static bool DismissAll(bool update);
    static bool DismissOthers(CPopup* keep, bool update);
    static bool DismissThrough(CPopup* last, bool update);
    static bool HideAllPopups();
    static void RequestStopAll();
    // The process's filter of mouse presses while a popup is open: clicked is the
    // framework window pressed (or null), screen the press's point. False consumes
    // the press.
    static bool FilterMousePress(CWindow* clicked, const Point& screen);

    void Open() override;
    void Draw(const CRegion& region) override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    bool HandleKey(CKeyboardMessage& msg) override;
    void OnStart() override;
    void OnStop() override;

private:
    void LinkAtTail();
    void Unlink();
    static void StopAndUnlink(CPopup* popup);

    CPopup* previous_ = nullptr;
    CPopup* next_ = nullptr;
    CView* ownerView_ = nullptr;
    bool linked_ = false;
};

// The core's mouse-press hook: the window pressed and the press's message.
bool OfferPressToOpenPopups(platform::ui::HWND window, const platform::ui::Msg& msg);

}  // namespace Tarvik
