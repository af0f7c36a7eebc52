/*
 * Links tab panels to the dock and group that arrange them, and gives an enclosing pane access to
 * its window, its size and the content it owns. A panel finds its dock by casting its parent,
 * takes its index from the group, sends the group its size limits and registers with it last.
 * Later size and index changes are passed on to the group. Dock and group are borrowed pointers,
 * while an enclosure deletes its content. Release cuts these ties and also runs from the
 * destructors, so it must stand being repeated.
 */
#include "framework/containers/CTabEnclosure.h"

#include "framework/panes/PaneFields.h"
#include "framework/core/CService.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

constexpr int32_t kDefaultEnclosureWidth = 206;
constexpr int32_t kDefaultPanelWidth = 206;
constexpr int32_t kDefaultPanelHeight = 96;

PaneFields ReadPanelFields(CView* parent, const CViewParams& params)
{
    // The binding is overwritten after the read, so left and top apply whatever the layout gives.
    PaneFields fields = ReadPaneFields(parent, params, kView_Invisible | kView_Target);
    fields.binding = kBind_Left | kBind_Top;
    // A docked panel goes where its dock places a panel of the layout's size.
    if (auto* dock = dynamic_cast<CTabDock*>(parent)) {
        // Only the frame's size counts here: a layout frame of 10, 20, 216, 116 asks the dock to
        // place 206 by 96, and the position is dropped.
        const Rect& f = fields.frame;
        fields.frame = dock->PlacePanel(f.right - f.left, f.bottom - f.top);
    }
    return fields;
}

}  // namespace

// ---- CTabEnclosure ----

CWindow* CTabEnclosure::GetEnclosureWindow()
{
    CView* view = GetEnclosureView();
    // The cast yields null when the context is something other than a window, so expect null even
    // with a view present.
    return view != nullptr ? dynamic_cast<CWindow*>(view->GetContext()) : nullptr;
}

void CTabEnclosure::GetEnclosureSize(Point& out)
{
    // Set first, so that out is 0 by 0 rather than untouched when there is no view.
    out = {0, 0};
    if (CView* view = GetEnclosureView()) {
        Rect interior;
        view->GetInterior(interior);
        out = {interior.right - interior.left, interior.bottom - interior.top};
    }
}

// ---- CTabEnclosurePane ----

CTabEnclosurePane::CTabEnclosurePane(CView* parent, const CViewParams& params)
    : CTabEnclosurePane(parent, ReadPaneFields(parent, params, kView_Target), params)
{
}

CTabEnclosurePane::CTabEnclosurePane(CView* parent, const PaneFields& fields, const CViewParams& params)
    : CPane(parent, params, fields.frame, fields.boundsWidth, fields.boundsHeight, fields.id, fields.options,
            fields.binding),
      enclosureIndex_(ReadEnclosureIndex(params, 0))
{
}

CTabEnclosurePane::~CTabEnclosurePane()
{
    Release();
}

void CTabEnclosurePane::ParentInteriorChanged(const Rect& delta)
{
    CPane::ParentInteriorChanged(delta);
    // Content adapts through its dock; the framework docks nothing into an enclosure.
}

void CTabEnclosurePane::Draw(const CRegion& region)
{
    CSystemPort* port = GetPort();
    CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
    if (port == nullptr || tools == nullptr)
        return;
    Rect bounds;
    region.GetBounds(bounds);
    port->FillRectWith(bounds, *tools->GetWorkspaceBackgroundInk());
}

void CTabEnclosurePane::Release()
{
    // content_ is cleared before the delete, so code run by the content's destructor already finds
    // GetTabContent null, and a second Release deletes nothing.
    CView* content = content_;
    content_ = nullptr;
    delete content;
    CPane::Release();
}

// ---- CTabPane ----

CTabPane::CTabPane(CView* parent, const CViewParams& params) : CTabPane(parent, params, nullptr) {}

CTabPane::CTabPane(CView* parent, const CViewParams& params, CTabGroup* group)
    : CTabPane(parent, ReadPanelFields(parent, params), params, group)
{
}

CTabPane::CTabPane(CView* parent, const PaneFields& fields, const CViewParams& params, CTabGroup* group)
    : CPane(parent, params, fields.frame, fields.boundsWidth, fields.boundsHeight, fields.id, fields.options,
            fields.binding),
      group_(group), dock_(dynamic_cast<CTabDock*>(parent))
{
    if (dock_ != nullptr)
        dockTag_ = dock_->GetTag();
    if (group_ != nullptr)
        index_ = group_->GetNextIndex();
    // Only a panel without an ID gets one from its index: index 2 gives tabPaneFirst + 2. With no
    // group the index stays 0.
    if (GetID() == 0)
        SetID(ids::tabPaneFirst + static_cast<uint32_t>(index_));
    if (group_ == nullptr)
        return;
    Rect interior;
    GetInterior(interior);
    const int32_t w = interior.right - interior.left, h = interior.bottom - interior.top;
    // A limit the layout leaves out falls back to the current interior, so with none given the
    // minimum equals the maximum.
    group_->SetSizeLimits(params.GetInt("panel_min_x", w), params.GetInt("panel_min_y", h),
                          params.GetInt("panel_max_x", w), params.GetInt("panel_max_y", h));
    // Registered last, when ID, index and limits are in place.
    group_->SetPanel(this);
}

CTabPane::~CTabPane()
{
    Release();
}

void CTabPane::Release()
{
    if (group_ != nullptr) {
        // group_ is cleared before the call, so a Release reached from SetPanel cannot notify the
        // group again.
        CTabGroup* group = group_;
        group_ = nullptr;
        group->SetPanel(nullptr);
    }
    CPane::Release();
}

void CTabPane::ParentInteriorChanged(const Rect& delta)
{
    CPane::ParentInteriorChanged(delta);
    if (!IsShown() || dock_ == nullptr)
        return;
    // The dock's group decides whether to follow, but the size goes to the panel's own group_.
    if (CTabGroup* group = dock_->GetTabGroup(); group != nullptr && group->UpdatesOnBoundsChange())
        UpdatePanelSize();
}

void CTabPane::SetDock(CTabDock* dock)
{
    dock_ = dock;
    if (dock != nullptr)
        return;
    tabRect_ = Rect{0, 0, 0, 0};
    tabRegion_.MakeEmpty();
}

void CTabPane::SetPanelIndex(int32_t index)
{
    index_ = index;
    // Only an ID from the tab panel range follows the index; an ID from outside it survives. An
    // index the range cannot hold keeps the old ID, yet the group still hears of it.
    if (IsIdInRange(GetID(), ids::tabPaneFirst, ids::tabPaneLast) && index >= 0 &&
        index <= static_cast<int32_t>(ids::tabPaneLast - ids::tabPaneFirst))
        SetID(ids::tabPaneFirst + static_cast<uint32_t>(index));
    if (group_ != nullptr)
        group_->PanelIndexChanged(index);
}

void CTabPane::BringPanelToFront()
{
    if (dock_ == nullptr || dock_->GetCurrentPanel() == this)
        return;
    // Selecting comes first, so that the group update and the layout work from the new panel.
    dock_->SelectPanel(this);
    dock_->UpdateGroup();
    dock_->Relayout();
}

void CTabPane::UpdatePanelSize()
{
    if (group_ == nullptr)
        return;
    Rect frame;
    GetFrameRect(frame);
    // The width is the panel's own. A frame of 206 by 96 with a group height of 300 reports 206 by
    // 300 when the dock asks for the group's height.
    const bool groupHeight = dock_ != nullptr && dock_->PanelsTakeGroupHeight();
    group_->UpdateSize(
        Point{frame.right - frame.left, groupHeight ? group_->GetGroupHeight() : frame.bottom - frame.top});
}

// ---- builders ----

template <>
void CPaneBuilder<CTabEnclosurePane>::Measure(CView* parent, CViewParams& params)
{
    // The default must be in place before the base measures.
    if (params.width == CViewParams::kUnset)
        params.width = kDefaultEnclosureWidth;
    CPaneBuilder<CPane>::Measure(parent, params);
}

template <>
void CPaneBuilder<CTabPane>::DefineConstants(CViewParams& params)
{
    params.DefineConstant("kTab_DefaultPanelWidth", kDefaultPanelWidth);
    params.DefineConstant("kTab_DefaultPanelHeight", kDefaultPanelHeight);
}

}  // namespace Tarvik
