// An application's tool palette for tests of tool buttons: tools that log their presses,
// a set with a selected tool and a handler that looks tools up by view id and logs what it
// is asked to select. Each log line reads "down <tool>", "multi <tool> <count>" or
// "select <1 when a tool, 0 when none>".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls/CToolButton.h"
#include "framework/views/CMouseEvent.h"

namespace kvtest {

using ToolLog = std::vector<std::string>;

class FakeTool : public Tarvik::CTool {
public:
    FakeTool(std::string name, ToolLog& log) : name_(std::move(name)), log_(log) {}
    Tarvik::CPictureSet* GetIcon() override { return nullptr; }
    void ToolMouseDown(Tarvik::CToolButton& /*button*/, const Tarvik::CMouseEvent& /*event*/) override
    {
        log_.push_back("down " + name_);
    }
    bool ToolMultiClick(int32_t count) override
    {
        log_.push_back("multi " + name_ + " " + std::to_string(count));
        return true;
    }

private:
    std::string name_;
    ToolLog& log_;
};

class FakeToolSet : public Tarvik::CToolSet {
public:
    explicit FakeToolSet(uint32_t id) : id_(id) {}
    uint32_t GetIdentifier() const override { return id_; }
    Tarvik::CTool* GetSelectedTool() override { return selected; }
    Tarvik::CTool* selected = nullptr;

private:
    uint32_t id_;
};

class FakeToolHandler : public Tarvik::CToolHandler {
public:
    FakeToolHandler(uint32_t setID, ToolLog& log) : setID_(setID), log_(log) {}
    void AddToolButton(Tarvik::CToolButton* button) override { buttons.push_back(button); }
    void RemoveToolButton(Tarvik::CToolButton* button) override { removed.push_back(button); }
    uint32_t GetToolSetID() override { return setID_; }
    void LookUpTool(uint32_t viewID, Tarvik::CToolSet*& set, Tarvik::CTool*& tool) override
    {
        if (auto it = table.find(viewID); it != table.end()) {
            set = it->second.first;
            tool = it->second.second;
        }
    }
    Tarvik::CToolSet* GetCurrentToolSet() override { return currentSet; }
    Tarvik::CTool* GetCurrentTool() override { return currentTool; }
    void SelectTool(Tarvik::CTool* tool) override
    {
        log_.push_back("select " + std::to_string(reinterpret_cast<uintptr_t>(tool) != 0));
        selected.push_back(tool);
        if (followSelection) {
            currentTool = tool;
            for (Tarvik::CToolButton* button : buttons)
                button->UpdateSelection(currentSet, currentTool, true);
        }
    }

    std::map<uint32_t, std::pair<Tarvik::CToolSet*, Tarvik::CTool*>> table;
    Tarvik::CToolSet* currentSet = nullptr;
    Tarvik::CTool* currentTool = nullptr;
    std::vector<Tarvik::CToolButton*> buttons;
    std::vector<Tarvik::CToolButton*> removed;
    std::vector<Tarvik::CTool*> selected;
    // As an application's palette does: a selected tool becomes the current one and every
    // button is told, so that the chosen one shows on.
    bool followSelection = false;

private:
    uint32_t setID_;
    ToolLog& log_;
};

}  // namespace kvtest
