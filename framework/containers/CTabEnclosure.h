// The pieces of a docking tab-panel system: panels (CTabPane) that a dock arranges as tabs,
// and enclosures (CTabEnclosurePane, through CTabEnclosure) that hold such docks in a window.
// The framework has no dock and no tab group of its own: CTabDock and CTabGroup say what a
// panel expects of them. Without them panels stay hidden and enclosures stay empty.
#pragma once

#include <cstdint>

#include "framework/panes/CPane.h"
#include "framework/graphics/CRegion.h"

namespace Tarvik {

class CTabPane;
class CWindow;

// The group a panel belongs to.
class CTabGroup {
public:
    CTabGroup() = default;
    CTabGroup(const CTabGroup&) = delete;
    CTabGroup& operator=(const CTabGroup&) = delete;
    virtual ~CTabGroup() = default;

    // The panel, or null to clear the link.
    virtual void SetPanel(CTabPane* panel) = 0;
    virtual void SetSizeLimits(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) = 0;
    virtual void PanelIndexChanged(int32_t index) = 0;
    virtual void UpdateSize(const Point& size) = 0;
    virtual int32_t GetGroupHeight() const = 0;
    virtual int32_t GetNextIndex() = 0;
    // Whether a shown panel follows its parent's bounds.
    virtual bool UpdatesOnBoundsChange() const = 0;
};

// The dock that arranges panels; a panel's parent when docked.
class CTabDock {
public:
    CTabDock() = default;
    CTabDock(const CTabDock&) = delete;
    CTabDock& operator=(const CTabDock&) = delete;
    virtual ~CTabDock() = default;

    virtual CTabPane* GetCurrentPanel() const = 0;
    virtual void SelectPanel(CTabPane* panel) = 0;
    virtual void UpdateGroup() = 0;
    virtual void Relayout() = 0;
    // True: panels take the group's height.
    virtual bool PanelsTakeGroupHeight() const = 0;
    virtual Rect PlacePanel(int32_t width, int32_t height) const = 0;
    virtual uint32_t GetTag() const = 0;
    virtual CTabGroup* GetTabGroup() const = 0;
};

class CTabEnclosure {
public:
    CTabEnclosure() = default;
    CTabEnclosure(const CTabEnclosure&) = delete;
    CTabEnclosure& operator=(const CTabEnclosure&) = delete;
    virtual ~CTabEnclosure() = default;

    virtual CTabGroup* GetTabGroup() const = 0;
    virtual CView* GetTabContent() const = 0;
    virtual CView* GetEnclosureView() = 0;
    virtual CWindow* GetEnclosureWindow();
    virtual int32_t GetEnclosureIndex() const = 0;
    virtual void GetEnclosureSize(Point& out);

    // Hooks for a dock; nothing in the framework calls them.
    virtual bool IsAdaptingSuspended() const { return false; }
    virtual void ContentAttached() {}
    virtual void ContentChanged() {}
    virtual void ContentResized(int32_t /*width*/, int32_t /*height*/) {}
    virtual void ContentDetached() {}
    virtual void ContentActivated(int32_t /*index*/) {}
};

class CTabEnclosurePane : public CPane, public CTabEnclosure {
public:
    CTabEnclosurePane(CView* parent, const CViewParams& params);
    ~CTabEnclosurePane() override;

    CTabGroup* GetTabGroup() const override { return group_; }
    CView* GetTabContent() const override { return content_; }
    CView* GetEnclosureView() override { return this; }
    int32_t GetEnclosureIndex() const override { return enclosureIndex_; }
    void ContentChanged() override { Redraw(); }

    void ParentInteriorChanged(const Rect& delta) override;
    void Draw(const CRegion& region) override;
    void Release() override;

private:
    CTabEnclosurePane(CView* parent, const struct PaneFields& fields, const CViewParams& params);

    CTabGroup* group_ = nullptr;
    CView* content_ = nullptr;
    int32_t enclosureIndex_ = 0;
};

class CTabPane : public CPane {
public:
    CTabPane(CView* parent, const CViewParams& params);
    // A panel of a group: it registers with the group and hands it its size limits.
    CTabPane(CView* parent, const CViewParams& params, CTabGroup* group);
    ~CTabPane() override;

    void ParentInteriorChanged(const Rect& delta) override;
    void Release() override;

    virtual void SetDock(CTabDock* dock);
    virtual void SetPanelIndex(int32_t index);
    virtual void BringPanelToFront();
    virtual void UpdatePanelSize();

    CTabDock* GetDock() const { return dock_; }
    CTabGroup* GetGroup() const { return group_; }
    int32_t GetPanelIndex() const { return index_; }
    uint32_t GetDockTag() const { return dockTag_; }
    const Rect& GetTabRect() const { return tabRect_; }
    const CRegion& GetTabRegion() const { return tabRegion_; }

private:
    CTabPane(CView* parent, const struct PaneFields& fields, const CViewParams& params, CTabGroup* group);

    uint32_t dockTag_ = 0;
    CTabGroup* group_ = nullptr;
    CTabDock* dock_ = nullptr;
    int32_t index_ = 0;
    Rect tabRect_{0, 0, 0, 0};
    CRegion tabRegion_;
};

template <>
void CPaneBuilder<CTabEnclosurePane>::Measure(CView* parent, CViewParams& params);

template <>
void CPaneBuilder<CTabPane>::DefineConstants(CViewParams& params);

}  // namespace Tarvik
