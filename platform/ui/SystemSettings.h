// System metrics, system parameters and the system colours.
#pragma once

#include <cstdint>

namespace platform::ui {

// GetSystemMetrics indices. Frames, caption and edges match the window manager's
// outsets; screen sizes follow the monitors.
enum : int {
    kSmCxScreen = 0,
    kSmCyScreen = 1,
    kSmCxVScroll = 2,
    kSmCyHScroll = 3,
    kSmCyCaption = 4,
    kSmCxBorder = 5,
    kSmCyBorder = 6,
    kSmCxDlgFrame = 7,
    kSmCyDlgFrame = 8,
    kSmCyVThumb = 9,
    kSmCxHThumb = 10,
    kSmCxIcon = 11,
    kSmCyIcon = 12,
    kSmCxCursor = 13,
    kSmCyCursor = 14,
    kSmCyMenu = 15,
    kSmCxFullScreen = 16,
    kSmCyFullScreen = 17,
    kSmMousePresent = 19,
    kSmCyVScroll = 20,
    kSmCxHScroll = 21,
    kSmSwapButton = 23,
    kSmCxFrame = 32,
    kSmCyFrame = 33,
    kSmCxDoubleClk = 36,
    kSmCyDoubleClk = 37,
    kSmCxIconSpacing = 38,
    kSmCyIconSpacing = 39,
    kSmMenuDropAlignment = 40,
    kSmCMouseButtons = 43,
    kSmCxEdge = 45,
    kSmCyEdge = 46,
    kSmCxSmIcon = 49,
    kSmCySmIcon = 50,
    kSmCySmCaption = 51,
    kSmCxMaximized = 61,
    kSmCyMaximized = 62,
    kSmCxDrag = 68,
    kSmCyDrag = 69,
    kSmCxMenuCheck = 71,
    kSmCyMenuCheck = 72,
    kSmMouseWheelPresent = 75,
    kSmXVirtualScreen = 76,
    kSmYVirtualScreen = 77,
    kSmCxVirtualScreen = 78,
    kSmCyVirtualScreen = 79,
    kSmCMonitors = 80,
    kSmSameDisplayFormat = 81,
};
// 0 for an index not in the list.
int32_t GetSystemMetrics(int index);

// SystemParametersInfoW actions; pvParam points at a uint32_t for numbers, an
// int32_t for yes/no answers, a Rect for the work area.
enum : uint32_t {
    kSpiGetDragFullWindows = 0x0026,
    kSpiSetWorkArea = 0x002F,  // pvParam: the primary monitor's new work area, inside it
    kSpiGetWorkArea = 0x0030,
    kSpiGetScreenReader = 0x0046,
    kSpiGetMouseHoverWidth = 0x0062,
    kSpiGetMouseHoverHeight = 0x0064,
    kSpiGetMouseHoverTime = 0x0066,
    kSpiGetWheelScrollLines = 0x0068,
    kSpiSetWheelScrollLines = 0x0069,  // uiParam: lines per notch or kWheelPageScroll
    kSpiGetMenuShowDelay = 0x006A,
    kSpiGetWheelScrollChars = 0x006C,
    kSpiSetWheelScrollChars = 0x006D,  // uiParam: characters per notch
    kSpiGetKeyboardCues = 0x100A,
    kSpiGetFlatMenu = 0x1022,
};
// A wheel notch scrolls a page.
enum : uint32_t { kWheelPageScroll = 0xFFFFFFFF };
// winIni bits: kSpifSendChange sends kMsgSettingChange (wParam: the action) to the
// top-level windows after a change, as kMsgDisplayChange goes.
enum : uint32_t { kSpifUpdateIniFile = 0x1, kSpifSendChange = 0x2 };
enum : uint32_t { kMsgSettingChange = 0x001A };
// False for an unknown action or a missing or unfit parameter.
[[nodiscard]] bool SystemParametersInfoW(uint32_t action, uint32_t uiParam, void* pvParam, uint32_t winIni);

// System colours of the classic scheme, as 0x00BBGGRR; indices 0-30, others 0.
enum : int {
    kColorScrollBar = 0,
    kColorBackground = 1,
    kColorActiveCaption = 2,
    kColorInactiveCaption = 3,
    kColorMenu = 4,
    kColorWindow = 5,
    kColorWindowFrame = 6,
    kColorMenuText = 7,
    kColorWindowText = 8,
    kColorCaptionText = 9,
    kColorActiveBorder = 10,
    kColorInactiveBorder = 11,
    kColorAppWorkspace = 12,
    kColorHighlight = 13,
    kColorHighlightText = 14,
    kColorBtnFace = 15,
    kColorBtnShadow = 16,
    kColorGrayText = 17,
    kColorBtnText = 18,
    kColorInactiveCaptionText = 19,
    kColorBtnHighlight = 20,
    kColor3dDkShadow = 21,
    kColor3dLight = 22,
    kColorInfoText = 23,
    kColorInfoBk = 24,
    kColorHotLight = 26,
    kColorGradientActiveCaption = 27,
    kColorGradientInactiveCaption = 28,
    kColorMenuHilight = 29,
    kColorMenuBar = 30,
};
uint32_t GetSysColor(int index);

}  // namespace platform::ui
