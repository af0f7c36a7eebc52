// Drag and drop: drop targets registered for windows, the reference-counted
// interfaces they speak, and a test drag that moves a data object over screen
// points the way the system's drag loop does.
//
// Drop targets are called on the calling thread only: a test drag runs on the
// thread that owns the windows, as the system's modal drag loop does.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Ui.h"

namespace platform::ui {

using HRESULT = int32_t;

enum : HRESULT {
    kSOk = 0,
    kSFalse = 1,
    kENoInterface = static_cast<HRESULT>(0x80004002),
    kEPointer = static_cast<HRESULT>(0x80004003),
    kEInvalidArg = static_cast<HRESULT>(0x80070057),
    kClassNotRegistered = static_cast<HRESULT>(0x80040154),
    kDragDropNotRegistered = static_cast<HRESULT>(0x80040100),
    kDragDropAlreadyRegistered = static_cast<HRESULT>(0x80040101),
    kDragDropInvalidHwnd = static_cast<HRESULT>(0x80040102),
    kDragDropDrop = 0x00040100,    // the drag ended in a drop
    kDragDropCancel = 0x00040101,  // the drag was cancelled
};

// Files dropped on a window with kWsExAcceptFiles; the default procedure ignores it.
enum : uint32_t { kMsgDropFiles = 0x0233 };

// Drop effects and the key-state bits a drop target receives (kMk* of Ui.h plus Alt).
enum : uint32_t { kDropEffectNone = 0, kDropEffectCopy = 1, kDropEffectMove = 2, kDropEffectLink = 4 };
enum : uint32_t { kMkAlt = 0x20 };

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};
    bool operator==(const Guid&) const = default;
};

inline constexpr Guid kIidIUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIidIDataObject{0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kIidIDropTarget{0x00000122, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid kClsidDragDropHelper{
    0x4657278A, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
inline constexpr Guid kIidIDropTargetHelper{
    0x4657278B, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};

// Objects are deleted through Release, never through these bases.
class IUnknown {
public:
    virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// The dragged data; a test drag only holds references to it.
class IDataObject : public IUnknown {
protected:
    ~IDataObject() = default;
};

struct PointL {
    int32_t x = 0, y = 0;
};

// effect: in, the effects the source allows; out, the one the target would take.
class IDropTarget : public IUnknown {
public:
    virtual HRESULT DragEnter(IDataObject* data, uint32_t keyState, PointL screen, uint32_t* effect) = 0;
    virtual HRESULT DragOver(uint32_t keyState, PointL screen, uint32_t* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, uint32_t keyState, PointL screen, uint32_t* effect) = 0;

protected:
    ~IDropTarget() = default;
};

// The shell's drag-image helper; it cannot be made here (CoCreateInstance fails),
// so callers only ever hold null.
class IDropTargetHelper : public IUnknown {
public:
    virtual HRESULT DragEnter(HWND target, IDataObject* data, Point* screen, uint32_t effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT DragOver(Point* screen, uint32_t effect) = 0;
    virtual HRESULT Drop(IDataObject* data, Point* screen, uint32_t effect) = 0;
    virtual HRESULT Show(bool show) = 0;

protected:
    ~IDropTargetHelper() = default;
};

// Holds a reference to the target until RevokeDragDrop.
HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
HRESULT RevokeDragDrop(HWND window);
// No class is registered: clears out and answers kClassNotRegistered.
HRESULT CoCreateInstance(const Guid& classId, IUnknown* outer, uint32_t context, const Guid& iid, void** out);
// Sets or clears kWsExAcceptFiles.
void DragAcceptFiles(HWND window, bool accept);

namespace test {
// The drop target registered for a window, null when none (no reference added).
IDropTarget* DropTargetOf(HWND window);

struct DragStep {
    Point screen;
    uint32_t keyState = kMkLButton;
};
enum class DragEnd { kDrop, kCancel };
struct DragResult {
    HRESULT result = 0;  // kDragDropDrop or kDragDropCancel
    uint32_t effect = kDropEffectNone;
    std::vector<uint32_t> stepEffects;  // the effect answered at each step (none over no target)
};
// The system's drag loop over the points: the target of a point is the drop target
// registered for the window under it (WindowFromPoint) or its nearest ancestor.
// A new target gets DragEnter after the old one's DragLeave; the same target gets
// DragOver. At the end the target under the last point gets Drop with the last key
// state less the mouse buttons, unless its last effect was none or the drag is
// cancelled: then DragLeave. The data object is held for the whole drag.
DragResult Drag(IDataObject* data, uint32_t allowedEffects, const std::vector<DragStep>& steps, DragEnd end);
}  // namespace test

}  // namespace platform::ui
