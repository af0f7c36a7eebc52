// A pane that shows exactly one of its case children (CCasePane). Cases are named by id
// (the case's view id) or by number (1-based among the case children only, in subview
// order); other children are neither counted nor shown or hidden by it.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"

namespace Tarvik {

class CCasePane;
struct PaneFields;

class CSwitchPane : public CPane {
public:
    CSwitchPane(CView* parent, const CViewParams& params);
    ~CSwitchPane() override;

    // Once the whole tree is built: shows the case "case_id" named.
    void OnDispose() override;

    virtual uint32_t GetCaseIDAt(uint32_t& out, int32_t number) const;
    virtual int32_t GetCaseNumberOfID(uint32_t id) const;
    virtual int32_t CountCases() const;
    virtual CCasePane* GetCaseAtRaw(int32_t number) const;
    virtual CCasePane* GetCaseAt(int32_t number) const;
    virtual CCasePane* FindCaseByID(uint32_t id) const;
    virtual CCasePane* GetCurrentCase() const { return FindCaseByID(currentCaseID_); }
    virtual uint32_t GetCurrentCaseID(uint32_t& out) const
    {
        out = currentCaseID_;
        return out;
    }
    virtual void ShowCaseID(uint32_t id);
    virtual int32_t GetCurrentCaseNumber() const { return GetCaseNumberOfID(currentCaseID_); }
    virtual void ShowCaseNumber(int32_t number);
    // Subclasses that list their cases in another order map between positions and numbers.
    virtual int32_t MapCaseIndex(int32_t number) const { return number; }
    virtual int32_t MapCaseNumber(int32_t number) const { return number; }

private:
    CSwitchPane(CView* parent, const PaneFields& fields, const CViewParams& params);

    uint32_t currentCaseID_ = 0;
};

}  // namespace Tarvik
