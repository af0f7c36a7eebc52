// A menu for the controls' tests: records each PopUpAt (owner, screen point, fractions,
// rounding step, event time), answers WasJustClosed from a script, can throw from PopUpAt,
// and holds item menus with titles for a menu bar. onPopUp runs while the menu is "open", so a
// test can look at the control in that state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/controls/CMenu.h"
#include "framework/core/CString.h"
#include "framework/views/CMouseEvent.h"

namespace kvtest {

struct PopUpCall {
    Tarvik::CMessenger* owner = nullptr;
    platform::ui::Point point;
    double fx = -1;
    double fy = -1;
    double (*rounding)(double) = nullptr;
    double time = 0;
};

class TestMenu : public Tarvik::CMenu {
public:
    explicit TestMenu(std::string title = "", bool enabled = true) : title(std::move(title)), enabled(enabled) {}

    bool IsMenuEnabled() override { return enabled; }
    void GetMenuTitle(Tarvik::CString& out) override { out = Tarvik::CString(title.c_str()); }
    void PopUpAt(Tarvik::CMessenger* owner, const Tarvik::CMouseEvent& event, double fx, double fy,
                 double (*rounding)(double)) override
    {
        calls.push_back({owner, {event.x, event.y}, fx, fy, rounding, event.time});
        if (onPopUp)
            onPopUp();
        if (throws)
            throw std::runtime_error("the menu failed");
    }
    bool WasJustClosed(double time) override
    {
        closedQueries.push_back(time);
        if (justClosed.empty())
            return false;
        const bool answer = justClosed.front();
        justClosed.erase(justClosed.begin());
        return answer;
    }
    int32_t CountItemMenus() override { return static_cast<int32_t>(items.size()); }
    Tarvik::CMenu* GetItemMenu(int32_t index) override
    {
        return index >= 0 && static_cast<size_t>(index) < items.size() ? items[index].get() : nullptr;
    }

    TestMenu& AddItem(const std::string& itemTitle, bool itemEnabled = true)
    {
        items.push_back(std::make_unique<TestMenu>(itemTitle, itemEnabled));
        return *items.back();
    }

    std::string title;
    bool enabled;
    bool throws = false;
    // Answers of WasJustClosed, first in first out; false once it runs out.
    std::vector<bool> justClosed;
    std::vector<double> closedQueries;
    std::vector<PopUpCall> calls;
    std::function<void()> onPopUp;
    std::vector<std::unique_ptr<TestMenu>> items;
};

}  // namespace kvtest
