/*
 * Shows one page at a time behind a row of overlapping tabs, with a button at the top right for
 * the current tab's menu. LayoutTabs gives each visible tab a rectangle for drawing and a region
 * for clicks, so both Draw and the click handler run it before they use either. It works again
 * only when the strip changes, so a change to the tabs must invalidate the layout. Selecting by ID
 * or number ends in SelectTabID, which switches the page and passes a value message up.
 * pressedTab_ and buttonState_ carry the mouse state into the drawing code.
 */
#include "framework/containers/CTabbedFrame.h"

#include <algorithm>
#include <vector>

#include "framework/process/CMessenger.h"
#include "framework/core/CService.h"
#include "framework/process/Messages.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CTracker.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// The pieces of a tab and where its label sits.
constexpr int32_t kLeftCapWidth = 17;
// The two caps take 17 + 28 = 45 pixels, so only a tab wider than that has a middle piece.
constexpr int32_t kRightCapWidth = 28;
constexpr int32_t kLabelInset = 12;
constexpr int32_t kLabelBaselineRise = 4;
// The tab's width less the label allowance, plus the two pixels the port keeps free when it
// shortens: a label that sized its tab then fits whole.
constexpr int32_t kLabelSpare = CTabbedFrame::kLabelAllowance - 2;
// The menu shape starts this far left of the button.
constexpr int32_t kMenuShapeReach = 19;
// The separator stops this far short of the strip's right edge while the menu shape is drawn.
constexpr int32_t kMenuShapeSpare = 37;
// Used for red, green and blue alike: 75 is 0x4B, so the ink is 0xFF4B4B4B.
constexpr uint32_t kBackLabelGrey = 75;

// Positions are summed in 64 bits, since many wide labels could overflow 32; results out of range
// are pinned to the nearest limit instead of wrapping.
int32_t ClampToInt32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool HasArea(const Rect& r)
{
    return r.right > r.left && r.bottom > r.top;
}

// The left and top edges count as inside, the right and bottom ones do not, so rectangles that
// only touch share no point.
bool RectContains(const Rect& r, const Point& p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

CDrawTools* Tools()
{
    return CServiceT<CDrawTools>::Get(true);
}

CPicture NormalOf(const CPictureSet* set)
{
    return set != nullptr ? set->GetNormal() : CPicture();
}

// Tabs of different widths can come out of the squeeze closer than a step, or pushed left of
// the row; every tab stays at least a step right of the one before, the last ending at the
// right edge, and none starts left of x0 (a row too short even for that runs off the right).
void KeepTabsApart(std::vector<int64_t>& left, const std::vector<int64_t>& width, int64_t x0, int64_t right)
{
    const int64_t step = CTabbedFrame::kTabStep;
    // Right to left: each tab is pulled back to end by the right edge and to start at least a step
    // before its neighbour. This may push the first tabs left of x0, which the next pass mends.
    for (size_t k = left.size(); k-- > 0;) {
        left[k] = std::min(left[k], right - width[k]);
        if (k + 1 < left.size())
            left[k] = std::min(left[k], left[k + 1] - step);
    }
    // This pass runs last, so its rules win over the right edge. With x0 at 0 and a step of 10,
    // starts of -5, 3 and 40 become 0, 10 and 40.
    for (size_t k = 0; k < left.size(); ++k)
        left[k] = std::max(left[k], k == 0 ? x0 : left[k - 1] + step);
}

}  // namespace

// Lays the tabs out at their natural widths with a fixed overlap, then squeezes the starts, not
// the widths, if the row is too long. Suppose three labels of 100, x0 0, right 220, an overlap of
// 20 and a step of 10: the starts are 0, 80 and 160, and the last tab ends at 260, 40 too far.
// Scaling by 120/160 gives 0, 60 and 120, and the row ends at 220. out must have room for count
// entries; with bad input it is left untouched.
void LayOutTabRow(const int32_t* labelWidths, int32_t count, int32_t x0, int32_t right, TabSpan* out)
{
    if (labelWidths == nullptr || out == nullptr || count <= 0)
        return;
    const int64_t step = CTabbedFrame::kTabStep;
    // The widest tab that still leaves one step of each other tab in view.
    int64_t widest = int64_t{right} - x0;
    if (count > 1)
        widest -= (int64_t{count} - 1) * step;
    // The floor also keeps the std::clamp below valid, as its upper bound must not be under its
    // lower one.
    widest = std::max<int64_t>(widest, CTabbedFrame::kMinimumTabWidth);
    std::vector<int64_t> left(static_cast<size_t>(count)), width(static_cast<size_t>(count));
    int64_t x = x0;
    for (size_t i = 0; i < left.size(); ++i) {
        width[i] = std::clamp<int64_t>(labelWidths[i], CTabbedFrame::kMinimumTabWidth, widest);
        left[i] = x;
        x += width[i] - CTabbedFrame::kTabOverlap;
    }
    // d: where the last tab starts; limit: where it would have to start to end at the right edge.
    const int64_t d = left.back() - x0;
    const int64_t lastEnd = left.back() + width.back();
    const int64_t limit = lastEnd > right ? d - (lastEnd - right) : d;
    // A single tab has d = 0, so this test also guards the division below; its width is already
    // capped by widest.
    if (d > 0 && limit < d) {
        for (size_t k = 0; k < left.size(); ++k) {
            // Adding d / 2 rounds to the nearest pixel: with limit 120 and d 160, an offset of 81
            // gives 60.75 and becomes 61.
            const int64_t squeezed = x0 + ((left[k] - x0) * limit + d / 2) / d;
            left[k] = std::max<int64_t>(squeezed, x0 + static_cast<int64_t>(k) * step);
        }
        // The last tab must end by the right edge, the one before it a step earlier, and so on
        // towards the left.
        int64_t end = right;
        for (size_t k = left.size(); k-- > 0;) {
            if (left[k] + width[k] > end)
                left[k] = end - width[k];
            end -= step;
        }
        KeepTabsApart(left, width, x0, right);
    }
    for (size_t i = 0; i < left.size(); ++i)
        out[i] = {ClampToInt32(left[i]), ClampToInt32(width[i])};
}

// ---- CTabbedPane ----

CTabbedPane::CTabbedPane(CView* parent, const CViewParams& params) : CCasePane(parent, params) {}

CTabbedPane::~CTabbedPane()
{
    Release();
}

// Hiding the tab hides its page too, while showing the tab leaves the page hidden until it is
// selected.
void CTabbedPane::SetTabFlag(bool visible)
{
    if (visible == tabVisible_)
        return;
    tabVisible_ = visible;
    if (!visible)
        Hide();
}

// ---- CTabbedFrame ----

CTabbedFrame::CTabbedFrame(CView* parent, const CViewParams& params)
    : CSwitchPane(parent, params), labelFont_(*ReadLabelFont(params)), boldLabelFont_(*ReadBoldLabelFont(params))
{
    SetDrawBuffered(true);
}

CTabbedFrame::~CTabbedFrame()
{
    Release();
}

template <class Visit>
void CTabbedFrame::ForEachVisibleTab(Visit visit) const
{
    // Numbers start at 1. A case that is not a CTabbedPane comes back from GetTab as null and is
    // skipped, so visit gets no null.
    const int32_t count = CountTabs();
    for (int32_t number = 1; number <= count; ++number)
        if (CTabbedPane* tab = GetTab(number); tab != nullptr && tab->IsTabVisible())
            visit(tab);
}

void CTabbedFrame::GetStripRect(Rect& out) const
{
    Rect i;
    GetInterior(i);
    // The pixel left free on each side holds the frame line that Draw paints.
    out = {i.left + 1, i.top + 1, i.right - 1, i.bottom - 1};
}

void CTabbedFrame::GetButtonRect(Rect& out) const
{
    Rect s;
    GetStripRect(s);
    out = {s.right - kButtonSize, s.top, s.right, s.top + kButtonSize};
}

void CTabbedFrame::GetInteriorOfKind(Rect& out, int32_t /*kind*/) const
{
    Rect s;
    GetStripRect(s);
    // Counting the frame line, the left, right and bottom lose 2 pixels each, the same as the
    // builder's default margins.
    out = {s.left + 1, s.top + kTabHeight + 1, s.right - 1, s.bottom - 1};
}

void CTabbedFrame::GetBackgroundInk(const CInk*& out, Point* patternOrigin) const
{
    CDrawTools* tools = Tools();
    if (tools == nullptr) {
        CSwitchPane::GetBackgroundInk(out, patternOrigin);
        return;
    }
    // DrawBody fills with the same ink while the current tab is visible, so page, body and front
    // tab look like one surface.
    out = tools->GetSelectedTabInk();
    if (patternOrigin != nullptr)
        *patternOrigin = {0, 0};
}

int32_t CTabbedFrame::CountVisibleTabs() const
{
    int32_t count = 0;
    ForEachVisibleTab([&count](CTabbedPane*) { ++count; });
    return count;
}

CTabbedPane* CTabbedFrame::GetTab(int32_t number) const
{
    return dynamic_cast<CTabbedPane*>(GetCaseAt(number));
}

CTabbedPane* CTabbedFrame::GetCurrentTab() const
{
    return dynamic_cast<CTabbedPane*>(GetCurrentCase());
}

bool CTabbedFrame::IsOwnTab(const CTabbedPane* tab) const
{
    // Compares pointers only and reads nothing through tab, so it can be asked about a page that
    // may be gone. Pass no null: a case of another type also comes back as null and would match.
    const int32_t count = CountTabs();
    for (int32_t n = 1; n <= count; ++n)
        if (GetTab(n) == tab)
            return true;
    return false;
}

bool CTabbedFrame::CurrentTabHasMenu() const
{
    // Hover, click and drawing all ask here, so the button shows and reacts under the same
    // conditions.
    const CTabbedPane* current = GetCurrentTab();
    return current != nullptr && current->IsTabVisible() && current->GetTabMenu() != nullptr;
}

// ---- choosing, hiding and showing tabs ----

void CTabbedFrame::SelectTabID(uint32_t id)
{
    uint32_t current = 0;
    GetCurrentCaseID(current);
    // Choosing the current tab again neither redraws nor sends a message.
    if (id == current)
        return;
    ShowCaseID(id);
    InvalidateOwnDraw();
    // The receiver reads the new tab from the frame.
    CValueMessage msg(this, GetID(), CValMsg<CNumber>::kChanged);
    PassValueUp(msg);
}

void CTabbedFrame::SelectTabNumber(int32_t number)
{
    uint32_t id = 0;
    GetCaseIDAt(id, number);
    SelectTabID(id);
}

void CTabbedFrame::SelectTab(CTabbedPane* tab)
{
    if (tab != nullptr) {
        SelectTabID(tab->GetID());
        return;
    }
    // Tab numbers start at 1, so 0 picks no tab. Unlike SelectTabID, this path passes no value
    // message up itself.
    ShowCaseNumber(0);
    InvalidateOwnDraw();
}

void CTabbedFrame::SetTabShownByID(uint32_t id, bool shown)
{
    SetTabShown(dynamic_cast<CTabbedPane*>(FindCaseByID(id)), shown);
}

void CTabbedFrame::SetTabShownByNumber(int32_t number, bool shown)
{
    SetTabShown(GetTab(number), shown);
}

void CTabbedFrame::SetTabShown(CTabbedPane* tab, bool shown)
{
    if (tab == nullptr || tab->IsTabVisible() == shown)
        return;
    // The selection moves away while the tab still counts as visible; only then is its flag
    // cleared.
    if (!shown && tab == GetCurrentTab()) {
        const int32_t number = GetCurrentTabNumber();
        const int32_t count = CountTabs();
        int32_t next = 0;
        // The nearest visible tab on the left wins, then the nearest on the right. With tab 3 of 5
        // going and tab 2 hidden, tab 1 is chosen; with no other visible tab, next stays 0.
        for (int32_t n = number - 1; n >= 1 && next == 0; --n)
            if (CTabbedPane* other = GetTab(n); other != nullptr && other->IsTabVisible())
                next = n;
        for (int32_t n = number + 1; n <= count && next == 0; ++n)
            if (CTabbedPane* other = GetTab(n); other != nullptr && other->IsTabVisible())
                next = n;
        SelectTabNumber(next);
    }
    tab->SetTabFlag(shown);
    // LayoutTabs compares only the strip, which stays the same when a tab comes or goes, so the
    // layout has to be dropped explicitly.
    InvalidateLayout();
    InvalidateOwnDraw();
}

// ---- layout ----

void CTabbedFrame::LayoutTabs()
{
    Rect strip;
    GetStripRect(strip);
    // The tab rectangles and regions from the last run stay in use while the strip is unchanged.
    // New titles or fonts do not show up in this test.
    if (strip.left == layoutCache_.left && strip.top == layoutCache_.top && strip.right == layoutCache_.right &&
        strip.bottom == layoutCache_.bottom)
        return;
    layoutCache_ = strip;
    std::vector<CTabbedPane*> tabs;
    ForEachVisibleTab([&tabs](CTabbedPane* tab) { tabs.push_back(tab); });
    if (tabs.empty())
        return;
    CSystemPort* port = GetPort();
    std::vector<int32_t> widths;
    widths.reserve(tabs.size());
    for (CTabbedPane* tab : tabs) {
        CString title;
        tab->GetTitleCopy(title);
        // Measured in bold, the selected tab's font, so the widths fit whichever tab is selected
        // and a selection needs no new layout.
        const int32_t measured = port != nullptr ? port->MeasureTextWith(title, boldLabelFont_, 0) : 0;
        widths.push_back(ClampToInt32(int64_t{measured} + kLabelAllowance));
    }
    std::vector<TabSpan> spans(tabs.size());
    const int32_t x0 = strip.left + kStripLeftOffset;
    LayOutTabRow(widths.data(), static_cast<int32_t>(tabs.size()), x0, strip.right - kRightReserve, spans.data());
    const int32_t top = strip.top + kTabTopOffset, bottom = strip.top + kTabHeight;
    // Every tab reaches into the body's top line, so a click there picks the front tab.
    const CRegion body(strip.left, strip.top + kTabHeight - 1, strip.right, strip.bottom);
    for (size_t i = 0; i < tabs.size(); ++i) {
        const Rect r{spans[i].left, top, ClampToInt32(int64_t{spans[i].left} + spans[i].width), bottom};
        tabs[i]->SetTabRect(r);
        // In the row a tab takes clicks from 1 pixel left of its rectangle to 6 short of its right
        // edge: a tab from 50 to 150 covers 49 up to 144. Neighbouring regions may overlap;
        // FindTabAt settles who gets the click.
        CRegion region(r.left - 1, top, r.right - 6, bottom);
        CRegion::Union(region, body, region);
        tabs[i]->SetTabRegion(region);
    }
}

// ---- clicking ----

void CTabbedFrame::MouseDownPrimary(const CMouseEvent& event)
{
    if (!IsEnabled() || !IsActive())
        return;
    Rect s;
    GetStripRect(s);
    // Clicks below the row must stop here, since each tab's region includes the body and would
    // claim them.
    if (event.x >= s.left && event.x <= s.right - 1 && event.y >= s.top && event.y <= s.top + kTabHeight - 1)
        HandleTabRowClick(event);
}

CTabbedPane* CTabbedFrame::FindTabAt(const Point& point)
{
    auto hit = [&point](CTabbedPane* tab) {
        return tab != nullptr && tab->IsTabVisible() && tab->GetTabRegion().Contains(point);
    };
    const int32_t count = CountTabs();
    CTabbedPane* current = GetCurrentTab();
    // Without a visible current tab, the lowest number lies on top, because DrawTabRow then paints
    // from the last tab to the first.
    if (current == nullptr || !current->IsTabVisible()) {
        for (int32_t n = 1; n <= count; ++n)
            if (CTabbedPane* tab = GetTab(n); hit(tab))
                return tab;
        return nullptr;
    }
    // Stacking order: the front tab, then the nearer tabs before the farther ones.
    if (hit(current))
        return current;
    // The reverse of the paint order in DrawTabRow: with tab 3 of 5 current, the search goes 3, 2,
    // 1, 4, 5. Change both together, or clicks will go to a tab other than the one seen.
    const int32_t number = GetCurrentTabNumber();
    for (int32_t n = number - 1; n >= 1; --n)
        if (CTabbedPane* tab = GetTab(n); hit(tab))
            return tab;
    for (int32_t n = number + 1; n <= count; ++n)
        if (CTabbedPane* tab = GetTab(n); hit(tab))
            return tab;
    return nullptr;
}

void CTabbedFrame::HandleTabRowClick(const CMouseEvent& event)
{
    if (CountTabs() < 1)
        return;
    // The hit test reads the tab regions, which may be unset or belong to an older strip size.
    LayoutTabs();
    const Point point{event.x, event.y};
    if (CTabbedPane* tab = FindTabAt(point)) {
        TrackTab(event, tab);
        return;
    }
    Rect button;
    GetButtonRect(button);
    // Reached only when no tab claimed the point, so a tab wins where it overlaps the button.
    if (RectContains(button, point) && CurrentTabHasMenu())
        PopUpTabMenu(event, GetCurrentTab()->GetTabMenu());
}

void CTabbedFrame::TrackTab(const CMouseEvent& event, CTabbedPane* tab)
{
    if (tab == nullptr)
        return;
    // Set before the first draw, so the tab gets the front look at once, even before the selection
    // has changed.
    pressedTab_ = tab;
    DrawInOwnDrawNow(CRegion(tab->GetTabRect()), true);
    SelectTab(tab);
    Redraw();
    CViewTracker tracker(this, 0, 0);
    tracker.TrackPart(event, 0);
    // The page may have gone while the mouse was down.
    const bool stillHere = pressedTab_ == tab && IsOwnTab(tab);
    pressedTab_ = nullptr;
    // With pressedTab_ cleared, the tab's look depends on the selection alone, so it is drawn once
    // more.
    if (stillHere)
        DrawInOwnDrawNow(CRegion(tab->GetTabRect()), true);
}

void CTabbedFrame::PopUpTabMenu(const CMouseEvent& event, CTabMenu* menu)
{
    if (menu == nullptr || menu->DeclinesPopUp(event.button))
        return;
    CMessenger* messenger = GetCurrentTab();
    if (messenger == nullptr)
        messenger = this;
    // The current tab, or else the frame, stands for the menu's receiver; if it is on the target
    // chain, the target itself takes its place.
    if (messenger->IsOnTargetChain())
        if (CMessenger* target = CMessenger::GetTarget())
            messenger = target;
    // Kept so that the pressed bit can be undone once the menu closes.
    const uint32_t before = buttonState_;
    SetButtonState(before | kButton_Pressed, true);
    Rect button;
    GetButtonRect(button);
    Point offset{0, 0};
    GetOffsetToScreen(offset);
    CMouseEvent at = event;
    // The menu opens at the button's lower left corner, 1 pixel in, in screen coordinates: a
    // button at x 180 with an offset of 400 gives 581. The other event fields stay as they were.
    at.x = ClampToInt32(int64_t{button.left} + 1 + offset.x);
    at.y = ClampToInt32(int64_t{button.bottom} + offset.y);
    menu->PopUp(messenger, at, 0.0, 0.0, PassThroughRound);
    // The rollover bit is dropped even if it was set before; the next mouse move over the button
    // sets it again.
    SetButtonState(before & ~kButton_Rollover, true);
}

// ---- the menu button's state ----

void CTabbedFrame::SetButtonState(uint32_t state, bool drawNow)
{
    // Only these two bits are taken from state; any others in buttonState_ keep their values. If
    // both are unchanged nothing is drawn, so the hover handlers can call this on each mouse move.
    constexpr uint32_t kBits = kButton_Pressed | kButton_Rollover;
    if ((state & kBits) == (buttonState_ & kBits))
        return;
    buttonState_ = (buttonState_ & ~kBits) | (state & kBits);
    // The new state is already stored, so a hidden frame shows it at its next draw.
    if (!IsShown())
        return;
    Rect button;
    GetButtonRect(button);
    DrawInOwnDrawNow(CRegion(button), drawNow);
}

void CTabbedFrame::UpdateButtonHover(const CMouseLocation& location)
{
    Rect button;
    GetButtonRect(button);
    // Without a menu this is false wherever the mouse is, which also clears a rollover left from
    // another tab.
    const bool over = CurrentTabHasMenu() && RectContains(button, Point{location.x, location.y});
    SetButtonState(over ? (buttonState_ | kButton_Rollover) : (buttonState_ & ~kButton_Rollover), true);
}

void CTabbedFrame::MouseOver(const CMouseLocation& location)
{
    UpdateButtonHover(location);
}

void CTabbedFrame::MouseWithin(const CMouseLocation& location)
{
    UpdateButtonHover(location);
}

void CTabbedFrame::MouseExited()
{
    SetButtonState(buttonState_ & ~kButton_Rollover, true);
}

// ---- drawing ----

void CTabbedFrame::Draw(const CRegion& region)
{
    // Must come before the row is drawn, which reads the tab rectangles set here.
    LayoutTabs();
    CSystemPort* port = GetPort();
    CDrawTools* tools = Tools();
    if (port == nullptr || tools == nullptr)
        return;
    Rect interior;
    GetInterior(interior);
    port->FrameRectWith(interior, *tools->GetFramePen());
    Rect s;
    GetStripRect(s);
    CRegion saved;
    // Row and body are each drawn under their own clip, so tabs cannot paint into the body. Keep
    // the way to the final SetClip free of returns, or the narrowed clip would stay on the port.
    port->GetClip(saved);
    CRegion row;
    CRegion::Intersect(region, CRegion(s.left, s.top, s.right, s.top + kTabHeight), row);
    if (!row.IsEmpty()) {
        port->SetClip(row);
        DrawTabRow(row);
    }
    CRegion body;
    CRegion::Intersect(region, CRegion(s.left, s.top + kTabHeight, s.right, s.bottom), body);
    if (!body.IsEmpty()) {
        port->SetClip(body);
        DrawBody(body);
    }
    port->SetClip(saved);
}

void CTabbedFrame::DrawBody(const CRegion& region)
{
    CSystemPort* port = GetPort();
    CDrawTools* tools = Tools();
    if (port == nullptr || tools == nullptr)
        return;
    const CTabbedPane* current = GetCurrentTab();
    // Gray remains only when no tab is visible at all; visible tabs without a visible current one
    // get the plain tab ink.
    const CInk* ink = tools->GetGrayInk();
    if (current != nullptr && current->IsTabVisible())
        ink = tools->GetSelectedTabInk();
    else if (CountVisibleTabs() > 0)
        ink = tools->GetTabInk();
    Rect bounds;
    region.GetBounds(bounds);
    port->FillRectWith(bounds, *ink);
}

void CTabbedFrame::DrawTabRow(const CRegion& region)
{
    CSystemPort* port = GetPort();
    CDrawTools* tools = Tools();
    if (port == nullptr || tools == nullptr)
        return;
    Rect bounds;
    region.GetBounds(bounds);
    port->FillRectWith(bounds, *tools->GetGrayInk());
    const int32_t count = CountTabs();
    CTabbedPane* current = GetCurrentTab();
    if (current == nullptr || !current->IsTabVisible()) {
        for (int32_t n = count; n >= 1; --n)
            if (CTabbedPane* tab = GetTab(n); tab != nullptr && tab->IsTabVisible())
                DrawTab(tab, tab->GetTabRegion(), false, false);
        Rect s;
        GetStripRect(s);
        // No tab is joined to the body, so the separator runs the full width of the strip.
        port->FillRectWith(Rect{s.left, s.top + kTabHeight - 1, s.right, s.top + kTabHeight}, *tools->GetWhiteInk());
        return;
    }
    // Nearer tabs cover farther ones; the pressed tab and then the current one come on top.
    const int32_t number = GetCurrentTabNumber();
    // Leaves out the pressed tab, which is painted later on top of these.
    auto drawBack = [this](int32_t n) {
        CTabbedPane* tab = GetTab(n);
        if (tab != nullptr && tab->IsTabVisible() && tab != pressedTab_)
            DrawTab(tab, tab->GetTabRegion(), false, false);
    };
    for (int32_t n = count; n > number; --n)
        drawBack(n);
    for (int32_t n = 1; n < number; ++n)
        drawBack(n);
    // IsOwnTab has to be asked before IsTabVisible, which reads through the pointer. If the
    // pressed tab is also the current one, the call below draws it.
    if (pressedTab_ != nullptr && pressedTab_ != current && IsOwnTab(pressedTab_) && pressedTab_->IsTabVisible())
        DrawTab(pressedTab_, pressedTab_->GetTabRegion(), false, false);
    const bool hasMenu = CurrentTabHasMenu();
    DrawTab(current, current->GetTabRegion(), true, hasMenu);
    if (!hasMenu)
        return;
    Rect button;
    GetButtonRect(button);
    // Wider than the button's click area by 19 pixels on the left, and 3 lower at the top.
    const Rect area{button.left - kMenuShapeReach, button.top + 3, button.right, button.bottom};
    port->DrawPictureScaled(NormalOf(tools->GetTb2FlyoutShapeFillPictures()), area, *tools->GetSelectedTabInk(), false);
    port->DrawPicture(NormalOf(tools->GetTb2FlyoutShapePictures()), area);
    if (const CPictureSet* set = tools->GetTb2OptionFlyoutPictures()) {
        const CPicture state = set->GetForState(IsEnabled(), IsActive(), (buttonState_ & kButton_Pressed) != 0,
                                                (buttonState_ & kButton_Rollover) != 0);
        // Measured from the button this is 22 - 19 = 3 pixels in and 3 + 2 = 5 down.
        const int32_t x = area.left + 22, y = area.top + 2;
        port->DrawPicture(state, Rect{x, y, x + state.GetWidth(), y + state.GetHeight()});
    }
}

void CTabbedFrame::DrawTab(CTabbedPane* tab, const CRegion& /*region*/, bool selected, bool hasMenu)
{
    CSystemPort* port = GetPort();
    CDrawTools* tools = Tools();
    if (tab == nullptr || port == nullptr || tools == nullptr)
        return;
    const bool front = selected || tab == pressedTab_;
    const Rect& r = tab->GetTabRect();
    // A back tab stops one pixel early and leaves the row's last line to the white separator.
    const int32_t bottom = front ? r.bottom : r.bottom - 1;
    // A tab from 0 to 100 splits into 0 to 17, 17 to 72 and 72 to 100. At a width of 40 the middle
    // would run from 17 to 12; HasArea skips it, and the caps overlap.
    const Rect pieces[3] = {{r.left, r.top, r.left + kLeftCapWidth, bottom},
                            {r.left + kLeftCapWidth, r.top, r.right - kRightCapWidth, bottom},
                            {r.right - kRightCapWidth, r.top, r.right, bottom}};
    const CPictureSet* fills[3] = {
        front ? tools->GetTb2FrontLeftFillPictures() : tools->GetTb2BackLeftFillPictures(),
        front ? tools->GetTb2FrontCenterFillPictures() : tools->GetTb2BackCenterFillPictures(),
        front ? tools->GetTb2FrontRightFillPictures() : tools->GetTb2BackRightFillPictures()};
    const CPictureSet* outlines[3] = {front ? tools->GetTb2FrontLeftNoGripPictures() : tools->GetTb2BackLeftPictures(),
                                      front ? tools->GetTb2FrontCenterPictures() : tools->GetTb2BackCenterPictures(),
                                      front ? tools->GetTb2FrontRightPictures() : tools->GetTb2BackRightPictures()};
    // Fills for all the pieces come before the outlines, so where caps overlap no fill covers an
    // outline.
    for (int i = 0; i < 3; ++i)
        if (HasArea(pieces[i]))
            port->DrawPictureScaled(NormalOf(fills[i]), pieces[i], *tools->GetSelectedTabInk(), false);
    for (int i = 0; i < 3; ++i)
        if (HasArea(pieces[i]))
            port->DrawPicture(NormalOf(outlines[i]), pieces[i]);
    if (selected) {
        // The separator runs beside the selected tab, never under it, so tab and body join.
        Rect s;
        GetStripRect(s);
        const CInk& white = *tools->GetWhiteInk();
        if (r.left > s.left)
            port->FillRectWith(Rect{s.left, bottom - 1, r.left, bottom}, white);
        // With a menu the line ends early, so the menu shape joins the body as the tab does.
        const int32_t end = hasMenu ? s.right - kMenuShapeSpare : s.right;
        if (end > r.right)
            port->FillRectWith(Rect{r.right, bottom - 1, end, bottom}, white);
    }
    DrawTabLabel(tab, selected, front);
}

void CTabbedFrame::DrawTabLabel(CTabbedPane* tab, bool selected, bool front)
{
    CSystemPort* port = GetPort();
    CDrawTools* tools = Tools();
    if (port == nullptr || tools == nullptr)
        return;
    const Rect& r = tab->GetTabRect();
    // The pressed tab gets black ink but stays in the normal font until it is selected.
    const CFont& font = selected ? boldLabelFont_ : labelFont_;
    CString title;
    tab->GetTitleCopy(title);
    // Shortens the local copy, never the tab's own title. A label measured at 40 has 42 pixels
    // here, unless the layout had to narrow its tab.
    port->TruncateTextWith(title, font, r.right - r.left - kLabelSpare, 3, 1);
    const CInk grey =
        CInk::CInkFromColor(CColor{0xFF000000u | (kBackLabelGrey << 16) | (kBackLabelGrey << 8) | kBackLabelGrey}, 0);
    port->SelectFillInk(front ? *tools->GetBlackInk() : grey);
    port->DrawTextWith(title, Point{r.left + kLabelInset, r.bottom - kLabelBaselineRise}, font, 1, 3, 9);
}

// ---- builders ----

template <>
void CPaneBuilder<CTabbedFrame>::Measure(CView* parent, CViewParams& params)
{
    constexpr int32_t kUnset = CViewParams::kUnset;
    // The fallback size of 4 by 22 is just the default margins added up, 2 + 2 and 20 + 2, with no
    // room for a page.
    if (params.width == kUnset)
        params.width = 4;
    if (params.height == kUnset)
        params.height = 22;
    // Room for the frame line and the tab row around the pages.
    if (params.margin == kUnset) {
        // A side gets its default only if neither it nor its axis was given. With marginWidth set,
        // left and right stay unset for the base to handle, while top and bottom still become 20
        // and 2.
        if (params.marginWidth == kUnset && params.marginLeft == kUnset)
            params.marginLeft = 2;
        if (params.marginHeight == kUnset && params.marginTop == kUnset)
            params.marginTop = 20;
        if (params.marginWidth == kUnset && params.marginRight == kUnset)
            params.marginRight = 2;
        if (params.marginHeight == kUnset && params.marginBottom == kUnset)
            params.marginBottom = 2;
    }
    // Runs last, as the base has to see the defaults filled in above.
    CPaneBuilder<CSwitchPane>::Measure(parent, params);
}

}  // namespace Tarvik
