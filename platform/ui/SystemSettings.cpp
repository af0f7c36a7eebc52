// System metrics, system parameters and the classic colour scheme of the
// headless desktop.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/ui/Desktop.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestHooks.h"

namespace platform::ui {
namespace {

constexpr uint32_t kDefaultWheelLines = 3;
std::atomic<uint32_t> g_wheelLines{kDefaultWheelLines};
std::atomic<uint32_t> g_wheelChars{kDefaultWheelLines};

// The non-client sizes of the window manager's outset table.
constexpr int32_t kBorder = 1, kDialogFrame = 3, kSizingFrame = 4, kEdge = 2;
constexpr int32_t kCaption = 19, kToolCaption = 15;
constexpr int32_t kScrollBar = 17;

MonitorInfo PrimaryInfo()
{
    MonitorInfo m;
    (void)GetMonitorInfo(GetPrimaryMonitor(), m);
    return m;
}

int32_t Width(const Rect& r)
{
    return r.right - r.left;
}

int32_t Height(const Rect& r)
{
    return r.bottom - r.top;
}

struct Desk {
    Rect bounds;  // the union of the monitors
    int32_t count = 0;
    bool sameDepth = true;
};

Desk DeskOfMonitors()
{
    Desk d;
    int32_t depth = 0;
    for (HMONITOR handle : GetMonitors()) {
        MonitorInfo m;
        if (!GetMonitorInfo(handle, m))
            continue;
        const Rect& r = m.monitor;
        d.bounds = d.count == 0 ? r
                                : Rect{std::min(d.bounds.left, r.left), std::min(d.bounds.top, r.top),
                                       std::max(d.bounds.right, r.right), std::max(d.bounds.bottom, r.bottom)};
        d.sameDepth = d.sameDepth && (d.count == 0 || depth == m.bitsPerPixel);
        depth = m.bitsPerPixel;
        ++d.count;
    }
    return d;
}

// Metrics that do not depend on the monitors; -1 for none of them.
int32_t FixedMetric(int index)
{
    switch (index) {
        case kSmCxVScroll:
        case kSmCyHScroll:
        case kSmCyVThumb:
        case kSmCxHThumb:
        case kSmCyVScroll:
        case kSmCxHScroll: return kScrollBar;
        case kSmCyCaption: return kCaption;
        case kSmCySmCaption: return kToolCaption;
        case kSmCxBorder:
        case kSmCyBorder: return kBorder;
        case kSmCxDlgFrame:
        case kSmCyDlgFrame: return kDialogFrame;
        case kSmCxFrame:
        case kSmCyFrame: return kSizingFrame;
        case kSmCxEdge:
        case kSmCyEdge: return kEdge;
        case kSmCxIcon:
        case kSmCyIcon:
        case kSmCxCursor:
        case kSmCyCursor: return 32;
        case kSmCxSmIcon:
        case kSmCySmIcon: return 16;
        case kSmCxIconSpacing:
        case kSmCyIconSpacing: return 75;
        case kSmCyMenu: return kMenuBarHeight;
        case kSmCxMenuCheck:
        case kSmCyMenuCheck: return 13;
        case kSmCxDoubleClk:
        case kSmCyDoubleClk:
        case kSmCxDrag:
        case kSmCyDrag: return 4;
        case kSmMousePresent:
        case kSmMouseWheelPresent: return 1;
        case kSmCMouseButtons: return 3;
        case kSmMenuDropAlignment: return 0;
        case kSmSwapButton: return AreMouseButtonsSwapped() ? 1 : 0;
        default: return -1;
    }
}

int32_t ScreenMetric(int index)
{
    switch (index) {
        case kSmCxScreen: return Width(PrimaryInfo().monitor);
        case kSmCyScreen: return Height(PrimaryInfo().monitor);
        // A maximised window's client area with a caption.
        case kSmCxFullScreen: return Width(PrimaryInfo().work);
        case kSmCyFullScreen: return Height(PrimaryInfo().work) - kCaption;
        // A maximised sizable window: the work area with its frames outside.
        case kSmCxMaximized: return Width(PrimaryInfo().work) + 2 * kSizingFrame;
        case kSmCyMaximized: return Height(PrimaryInfo().work) + 2 * kSizingFrame;
        case kSmXVirtualScreen: return DeskOfMonitors().bounds.left;
        case kSmYVirtualScreen: return DeskOfMonitors().bounds.top;
        case kSmCxVirtualScreen: return Width(DeskOfMonitors().bounds);
        case kSmCyVirtualScreen: return Height(DeskOfMonitors().bounds);
        case kSmCMonitors: return DeskOfMonitors().count;
        case kSmSameDisplayFormat: return DeskOfMonitors().sameDepth ? 1 : 0;
        default: return 0;
    }
}

template <class T>
bool Answer(void* out, T value)
{
    if (out == nullptr)
        return false;
    std::memcpy(out, &value, sizeof value);
    return true;
}

// The actions that read a setting; false for an action that is not one.
bool GetParameter(uint32_t action, void* out, bool& known)
{
    known = true;
    switch (action) {
        case kSpiGetWorkArea: return Answer(out, PrimaryInfo().work);
        case kSpiGetWheelScrollLines: return Answer(out, g_wheelLines.load());
        case kSpiGetWheelScrollChars: return Answer(out, g_wheelChars.load());
        case kSpiGetMouseHoverWidth:
        case kSpiGetMouseHoverHeight: return Answer(out, uint32_t{4});
        case kSpiGetMouseHoverTime:
        case kSpiGetMenuShowDelay: return Answer(out, uint32_t{400});
        case kSpiGetDragFullWindows: return Answer(out, int32_t{1});
        // No keyboard cues until the keyboard is used, as a desktop set up for the mouse.
        case kSpiGetKeyboardCues:
        case kSpiGetScreenReader:
        case kSpiGetFlatMenu: return Answer(out, int32_t{0});
        default: known = false; return false;
    }
}

bool SetParameter(uint32_t action, uint32_t value, void* in)
{
    switch (action) {
        case kSpiSetWheelScrollLines: g_wheelLines.store(value); return true;
        case kSpiSetWheelScrollChars: g_wheelChars.store(value); return true;
        case kSpiSetWorkArea: {
            if (in == nullptr)
                return false;
            Rect work;
            std::memcpy(&work, in, sizeof work);
            return detail::SetPrimaryWorkArea(work);
        }
        default: return false;
    }
}

// The classic scheme, 0x00BBGGRR.
constexpr uint32_t Colour(uint32_t r, uint32_t g, uint32_t b)
{
    return r | (g << 8) | (b << 16);
}

constexpr std::array<uint32_t, 31> kClassicColours = {
    Colour(212, 208, 200),  // scroll bar
    Colour(58, 110, 165),   // desktop
    Colour(10, 36, 106),    // active caption
    Colour(128, 128, 128),  // inactive caption
    Colour(212, 208, 200),  // menu
    Colour(255, 255, 255),  // window
    Colour(0, 0, 0),        // window frame
    Colour(0, 0, 0),        // menu text
    Colour(0, 0, 0),        // window text
    Colour(255, 255, 255),  // caption text
    Colour(212, 208, 200),  // active border
    Colour(212, 208, 200),  // inactive border
    Colour(128, 128, 128),  // application workspace
    Colour(10, 36, 106),    // highlight
    Colour(255, 255, 255),  // highlighted text
    Colour(212, 208, 200),  // button face
    Colour(128, 128, 128),  // button shadow
    Colour(128, 128, 128),  // grey text
    Colour(0, 0, 0),        // button text
    Colour(212, 208, 200),  // inactive caption text
    Colour(255, 255, 255),  // button highlight
    Colour(64, 64, 64),     // 3-D dark shadow
    Colour(212, 208, 200),  // 3-D light
    Colour(0, 0, 0),        // tool-tip text
    Colour(255, 255, 225),  // tool-tip background
    Colour(181, 181, 181),  // alternate button face
    Colour(0, 0, 128),      // hot-tracked item
    Colour(166, 202, 240),  // active caption gradient
    Colour(192, 192, 192),  // inactive caption gradient
    Colour(10, 36, 106),    // menu highlight
    Colour(212, 208, 200),  // menu bar
};

}  // namespace

int32_t GetSystemMetrics(int index)
{
    int32_t fixed = FixedMetric(index);
    return fixed >= 0 ? fixed : ScreenMetric(index);
}

bool SystemParametersInfoW(uint32_t action, uint32_t uiParam, void* pvParam, uint32_t winIni)
{
    bool known = false;
    bool done = GetParameter(action, pvParam, known);
    if (known)
        return done;
    if (!SetParameter(action, uiParam, pvParam))
        return false;
    if ((winIni & kSpifSendChange) != 0)
        detail::TellTopLevelWindows(kMsgSettingChange, action, 0);
    return true;
}

uint32_t GetSysColor(int index)
{
    return index >= 0 && static_cast<size_t>(index) < kClassicColours.size() ? kClassicColours[index] : 0;
}

namespace test {

void ResetSystemSettings()
{
    g_wheelLines.store(kDefaultWheelLines);
    g_wheelChars.store(kDefaultWheelLines);
}

}  // namespace test
}  // namespace platform::ui
