// The drop target a framework window registers for its native window. It turns each
// drag callback into a framework drop event, finds the view under the point that takes
// the drop, and tells views when a drag enters, moves over, leaves or drops on them.
//
// Called on the thread that registered it, inside the drag loop. The window deletes it
// directly when its native window goes, whatever the reference count; the registry's
// reference is given back first.
#pragma once

#include <cstdint>

#include "framework/process/Messages.h"
#include "platform/ui/DragDrop.h"

namespace Tarvik {

class CView;
class CWindow;

class CWinDragTarget : public platform::ui::IDropTarget {
public:
    explicit CWinDragTarget(CWindow* window);
    CWinDragTarget(const CWinDragTarget&) = delete;
    CWinDragTarget& operator=(const CWinDragTarget&) = delete;
    virtual ~CWinDragTarget();

    platform::ui::HRESULT QueryInterface(const platform::ui::Guid& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    platform::ui::HRESULT DragEnter(platform::ui::IDataObject* data, uint32_t keyState, platform::ui::PointL screen,
                                    uint32_t* effect) override;
    platform::ui::HRESULT DragOver(uint32_t keyState, platform::ui::PointL screen, uint32_t* effect) override;
    platform::ui::HRESULT DragLeave() override;
    platform::ui::HRESULT Drop(platform::ui::IDataObject* data, uint32_t keyState, platform::ui::PointL screen,
                               uint32_t* effect) override;

    CWindow* GetWindow() const { return window_; }
    uint32_t GetReferenceCount() const { return references_; }

private:
    // The dragged data as the drop event holds it: its references go to the data object.
    class CHeldData : public CDropData {
    public:
        void AddRef() override;
        void Release() override;
        platform::ui::IDataObject* object = nullptr;
    };

    bool HasWindow() const;
    bool DropViewIsOurs() const;
    // The event of the stored fields over the given data.
    CDrop MakeDrop(platform::ui::IDataObject* data);
    // The view under the point that takes the drop.
    CView* FindDropView(CDrop& drop);
    // Leaves the previous drop view for the new one and answers the event's effect.
    void MoveToDropView(CDrop& drop, CView* view, uint32_t* effect);
    void Store(uint32_t keyState, platform::ui::PointL screen, const uint32_t* effect);
    void EndDrag();

    CWindow* window_;
    uint32_t references_ = 1;
    platform::ui::IDataObject* data_ = nullptr;
    uint32_t keyState_ = 0;
    platform::ui::PointL point_;
    uint32_t effect_ = 0;
    platform::ui::IDropTargetHelper* helper_ = nullptr;
    CHeldData eventData_;
};

}  // namespace Tarvik
