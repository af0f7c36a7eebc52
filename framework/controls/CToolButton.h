// The button of a tool palette: a flat, radio-kind custom button standing for one tool or for
// a whole tool set. The palette's logic lives in a tool handler that the application
// registers; the button finds it by tool-set id, shows itself on while its tool is the
// handler's current one and asks the handler to select its tool when pressed. Without a
// handler the button stays inert. Main thread only.
#pragma once

#include <cstdint>

#include "framework/controls/CCustomButton.h"
#include "framework/graphics/CPicture.h"

namespace Tarvik {

class CMouseEvent;
struct PaneFields;
class CRegion;
class CToolButton;

// What a tool does; the application implements it.
class CTool {
public:
    CTool() = default;
    CTool(const CTool&) = delete;
    CTool& operator=(const CTool&) = delete;
    virtual ~CTool() = default;
    // The six-state icon, or null.
    virtual CPictureSet* GetIcon() = 0;
    // A press on a button of this tool, before the handler selects it.
    virtual void ToolMouseDown(CToolButton& button, const CMouseEvent& event) = 0;
    // A double or further click; the answer is the button's.
    virtual bool ToolMultiClick(int32_t count) = 0;
};

// Keeps a palette's current set and tool; the application implements it and links it into
// the handler registry, which tool buttons search by tool-set id.
class CToolHandler {
public:
    CToolHandler() = default;
    CToolHandler(const CToolHandler&) = delete;
    CToolHandler& operator=(const CToolHandler&) = delete;
    virtual ~CToolHandler() = default;
    virtual void AddToolButton(CToolButton* button) = 0;
    virtual void RemoveToolButton(CToolButton* button) = 0;
    virtual uint32_t GetToolSetID() = 0;
    // Leaving both null means the view id stands for nothing.
    virtual void LookUpTool(uint32_t viewID, CToolSet*& set, CTool*& tool) = 0;
    virtual CToolSet* GetCurrentToolSet() = 0;
    virtual CTool* GetCurrentTool() = 0;
    virtual void SelectTool(CTool* tool) = 0;

    // The registry's link to the next handler.
    CToolHandler* next = nullptr;
};

// The first registered handler whose tool-set id is id, or null.
CToolHandler* FindToolHandler(uint32_t id);
// Puts a handler at the front of the registry; the framework itself registers none.
void LinkToolHandler(CToolHandler* handler);
void UnlinkToolHandler(CToolHandler* handler);

class CToolButton : public CCustomButton {
public:
    // Frame, "view_id", "view_binding" and "view_options" from the layout; the handler is
    // the one registered for "tool_set" (default "tarvik/tool/set/default").
    CToolButton(CView* parent, const CViewParams& params);
    ~CToolButton() override;

    void Draw(const CRegion& region) override;
    // Acts at once: the tool hears of the press first, then the handler selects it; the
    // release is not waited for.
    void MouseDownPrimary(const CMouseEvent& event) override;
    void MouseDownContext(const CMouseEvent& event) override { MouseDownPrimary(event); }
    // The tool's answer; false without a tool or when the button is inactive or disabled.
    bool MultiClickPrimary(const CMouseEvent& event, int32_t count) override;
    // Asks the handler to select the tool; sends no message.
    void PerformAction() override;
    void Release() override;

    // Answers the stored handler and forgets it when it is the given one.
    virtual CToolHandler* DetachToolHandler(CToolHandler* handler);
    virtual bool IsToolSetButton() const { return set_ != nullptr && tool_ == nullptr; }
    virtual bool IsSingleToolButton() const { return set_ != nullptr && tool_ != nullptr; }
    virtual CToolHandler* GetToolHandler() const { return handler_; }
    virtual CToolSet* GetToolSet() const { return set_; }
    // The single tool, else the set's current tool.
    virtual CTool* GetTool() const;
    virtual CPictureSet* GetToolIcon() const;
    virtual void UpdateSelection(CToolSet* set, CTool* tool, bool redraw);
    virtual void UpdateFromHandler(bool redraw);
    virtual void DrawUp(bool rollover);
    virtual void DrawDown(bool rollover);
    virtual void DrawDisabled(const CRegion& region);

private:
    CToolButton(CView* parent, const CViewParams& params, const PaneFields& fields);

    CToolHandler* handler_ = nullptr;
    CToolSet* set_ = nullptr;
    CTool* tool_ = nullptr;
};

template <>
struct PaneBuilderParent<CToolButton> {
    using type = CCustomButton;
};
// An unset width becomes 24 and an unset height 20, one pixel less than a tool-grid cell.
template <>
void CPaneBuilder<CToolButton>::Measure(CView* container, CViewParams& params);

}  // namespace Tarvik
