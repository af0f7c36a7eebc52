// A tool tip or help text attached to a view. A view keeps its tips in a singly
// linked list, newest first, and owns them. While shown, a tool tip owns one native
// tool-tip control that covers its area of the view's window.
#pragma once

#include <cstdint>

#include "framework/core/CString.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Handles.h"
#include "platform/ui/MessageQueue.h"

namespace Tarvik {

class CView;

class CTip {
public:
    // Kinds: tool tips for any state, while enabled, while disabled; then the same three
    // for help texts.
    enum : int32_t {
        kToolTip = 0,
        kEnabledToolTip = 1,
        kDisabledToolTip = 2,
        kHelpText = 10,
        kEnabledHelpText = 11,
        kDisabledHelpText = 12,
    };

    CTip(CView* view, const CString& text, int32_t kind);
    // An empty area means the whole view: the view is asked for it when needed.
    CTip(CView* view, const CString& text, const platform::ui::Rect& area, int32_t kind);
    CTip(const CTip&) = delete;
    CTip& operator=(const CTip&) = delete;
    // A tip that goes away stops being the current tip or help tip first.
    virtual ~CTip();

    // Makes a new tool-tip control for the tip; immediate drops the control's initial
    // delay, for a tip that follows closely on another.
    virtual void Show(bool immediate);
    virtual void Hide();
    // Hides a visible tip; a tip still waiting for its delay stops being current.
    virtual void Dismiss();
    // Mouse moves over windows of this process go on to the control.
    virtual void RelayMouseMessage(const platform::ui::Msg& msg);

    platform::ui::HWND GetToolTipWindow() const { return toolTip_; }
    bool IsToolTipVisible() const;

    int32_t GetKind() const { return kind_; }
    CView* GetView() const { return view_; }
    const CString& GetText() const { return text_; }
    const platform::ui::Rect& GetArea() const { return area_; }
    bool CoversWholeView() const { return area_.left >= area_.right || area_.top >= area_.bottom; }
    CTip* GetNext() const { return next_; }
    void SetNext(CTip* next) { next_ = next; }

private:
    int32_t kind_;
    CView* view_;
    CString text_;
    platform::ui::Rect area_;
    CTip* next_ = nullptr;
    platform::ui::HWND toolTip_ = nullptr;

    void DestroyToolTip();
};

}  // namespace Tarvik
