// A menu bar drawn as an ordinary pane: one line of titles, one per item menu of its menu, laid
// out from the left in the bar font. The title under the pointer is raised, the one whose menu is
// open sunken. The layout is measured on first need and kept until InvalidateLayout.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "framework/panes/CPane.h"
#include "framework/graphics/CFont.h"

namespace Tarvik {

class CMenu;

class CMenuBarPane : public CPane {
public:
    // {hot index, open index}; -1 is none.
    using Highlight = std::pair<int32_t, int32_t>;

    // The bar font from "menu_bar_font" (default the "control_font" value).
    CMenuBarPane(CView* parent, const CViewParams& params);
    ~CMenuBarPane() override;

    // Not owned; null shows an empty bar.
    virtual void SetMenu(CMenu* menu, bool now);
    virtual void InvalidateLayout(bool now);
    // The owner handed to the item menus: none.
    virtual CMessenger* GetMenuTarget() { return nullptr; }
    virtual void GetItemRect(Rect& out, int32_t index);
    virtual void GetItemHiliteRect(Rect& out, int32_t index);
    virtual void InvalidateItem(int32_t index, bool now);
    virtual void GetHighlight(Highlight& out) const { out = {hot_, open_}; }
    virtual void SetHighlight(const Highlight& highlight, bool now);
    virtual int32_t HitTestItem(const Point& point);
    virtual void ClearHighlight() { SetHighlight({-1, open_}, true); }
    virtual void SetHotItemAt(const Point& point);
    virtual void UpdateLayout(bool force);

    void GetBackgroundInk(const CInk*& out, Point* patternOrigin) const override;
    void Draw(const CRegion& region) override;
    void MouseOver(const CMouseLocation& location) override { FollowPointer(location); }
    void MouseWithin(const CMouseLocation& location) override { FollowPointer(location); }
    void MouseExited() override;
    void SetCursor(const CMouseLocation& location) override;
    void SetAltCursor() override;
    void MouseDownPrimary(const CMouseEvent& event) override;
    void MouseDownContext(const CMouseEvent& event) override { MouseDownPrimary(event); }

    CMenu* GetMenu() const { return menu_; }

private:
    struct TitleSpan {
        int32_t x;
        int32_t width;
    };

    void FollowPointer(const CMouseLocation& location);
    // The item menus the bar may read: never more than the measured titles.
    int32_t CountLaidOutItems();
    void DrawTitle(CSystemPort& port, CMenu& item, int32_t index, bool live);

    CMenu* menu_ = nullptr;
    CFont barFont_;
    std::vector<TitleSpan> layout_;
    int32_t hot_ = -1;
    int32_t open_ = -1;
    int32_t textTop_ = 0;
    int32_t lineHeight_ = 0;
    int32_t pad_ = 0;
    bool layoutValid_ = false;
};

// Unset sizes become 100 x 23.
template <>
void CPaneBuilder<CMenuBarPane>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
