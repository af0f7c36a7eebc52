// One page of a switch pane: a plain container with a title.
#pragma once

#include "framework/panes/CPane.h"
#include "framework/core/CString.h"

namespace Tarvik {

struct PaneFields;

class CCasePane : public CPane {
public:
    CCasePane(CView* parent, const CViewParams& params);
    ~CCasePane() override;

    virtual void GetTitle(CString& out) const { out = title_; }
    // Nothing is redrawn.
    virtual void SetTitle(const CString& title) { title_ = title; }
    void GetTitleCopy(CString& out) const
    {
        out = CString();
        GetTitle(out);
    }

private:
    CCasePane(CView* parent, const PaneFields& fields, const CViewParams& params);

    CString title_;
};

}  // namespace Tarvik
