// A theme source for tests: while it lives, CTheme opens through it. It records every open
// (class list, window), every background drawn (class list, part, state, rectangle, clip)
// and every colour asked for, and answers the colours the test sets. A class list the test
// refuses does not open. Drawing paints nothing unless the test names a fill colour, so
// that a themed path shows in pixels only when a test wants it to. The drawing tools keep
// the first variant of a themed picture they load, so a test that loads one while the
// recorder says "themed" should set themed to false if later tests expect the plain ones.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/CTheme.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Ui.h"

namespace kvtest {

struct ThemeDraw {
    std::u16string classList;
    int part = 0;
    int state = 0;
    platform::ui::Rect rect;
    bool clipped = false;
    void* deviceContext = nullptr;
};

struct ThemeColorQuery {
    std::u16string classList;
    int part = 0;
    int state = 0;
    int property = 0;
};

class ThemeRecorder : public Tarvik::CThemeSource {
public:
    ThemeRecorder() { Tarvik::SetThemeSource(this); }
    ~ThemeRecorder() override { Tarvik::SetThemeSource(nullptr); }
    ThemeRecorder(const ThemeRecorder&) = delete;
    ThemeRecorder& operator=(const ThemeRecorder&) = delete;

    // What IsAppThemed answers.
    bool themed = true;
    // Class lists that do not open (compared whole).
    std::set<std::u16string> refused;
    // When set, each background drawn fills its rectangle with this 0xRRGGBB.
    std::optional<uint32_t> fill;

    std::vector<std::u16string> opened;
    std::vector<ThemeDraw> draws;
    std::vector<ThemeColorQuery> colorQueries;
    int closed = 0;

    // Colours answered by class list, part, state and property; others are missing.
    void SetColor(const std::u16string& classList, int part, int state, int property, uint32_t rgb)
    {
        colors_[{classList, part, state, property}] = rgb;
    }
    // Themes opened and not yet closed.
    int OpenCount() const { return static_cast<int>(opened.size()) - closed; }
    void Clear()
    {
        opened.clear();
        draws.clear();
        colorQueries.clear();
        closed = 0;
    }

    bool IsAppThemed() override { return themed; }

    void* OpenTheme(const void* /*window*/, const char16_t* classList) override
    {
        const std::u16string name = classList != nullptr ? classList : u"";
        if (refused.count(name) != 0)
            return nullptr;
        opened.push_back(name);
        handles_.push_back(name);
        return &handles_.back();
    }

    void DrawThemeBackground(void* theme, void* deviceContext, int part, int state, const void* rect,
                             const void* clip) override
    {
        ThemeDraw d;
        d.classList = *static_cast<std::u16string*>(theme);
        d.part = part;
        d.state = state;
        if (rect != nullptr)
            d.rect = *static_cast<const platform::ui::Rect*>(rect);
        d.clipped = clip != nullptr;
        d.deviceContext = deviceContext;
        draws.push_back(d);
        if (fill && deviceContext != nullptr)
            Paint(static_cast<platform::gdi::HDC>(deviceContext), d.rect, *fill);
    }

    bool GetThemeColor(void* theme, int part, int state, int property, uint32_t& rgb) override
    {
        const std::u16string& name = *static_cast<std::u16string*>(theme);
        colorQueries.push_back({name, part, state, property});
        const auto found = colors_.find({name, part, state, property});
        if (found == colors_.end())
            return false;
        rgb = found->second;
        return true;
    }

    void CloseTheme(void* /*theme*/) override { ++closed; }

private:
    static void Paint(platform::gdi::HDC dc, const platform::ui::Rect& rect, uint32_t rgb)
    {
        platform::gdi::HBRUSH brush =
            platform::gdi::CreateSolidBrush(platform::gdi::Rgb(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)));
        // Setup and cleanup; the checks below see their outcome.
        (void)platform::gdi::FillRect(dc, rect, brush);
        (void)platform::gdi::DeleteObject(brush);
    }

    std::map<std::tuple<std::u16string, int, int, int>, uint32_t> colors_;
    // Stable addresses: each open hands out a pointer to its own entry.
    std::deque<std::u16string> handles_;
};

}  // namespace kvtest
