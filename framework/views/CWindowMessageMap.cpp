/*
 * Maps a window message number to the CWindow member that handles it. The rows are written in a
 * readable order, sorted while compiling and checked for duplicates, so the finished table is
 * constant data that needs no setup at run time. Find searches it by halves and relies on that
 * order; Entries hands out the same table for walking through. To handle another message, add a
 * row anywhere in the list; the sort and the check take care of the rest.
 */
#include "framework/views/CWindowMessageMap.h"

#include <algorithm>
#include <array>

#include "platform/ui/DragDrop.h"
#include "platform/ui/Mdi.h"
#include "platform/ui/Menu.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

using Map = CWindowMessageMap;

// Sorted once, so that a lookup is a binary search whatever order the rows are written in.
constexpr auto SortedMessageMap()
{
    // The array's length follows from the number of rows, so there is no count to keep in step.
    // Several messages may share a handler, as the key messages do with OnKey and OnSysKey, but a
    // message may appear once.
    std::array rows{
        Map::Entry{ui::kMsgMove, &CWindow::OnMove},
        Map::Entry{ui::kMsgSize, &CWindow::OnSize},
        Map::Entry{ui::kMsgActivate, &CWindow::OnActivateMessage},
        Map::Entry{ui::kMsgSetFocus, &CWindow::OnSetFocus},
        Map::Entry{ui::kMsgKillFocus, &CWindow::OnKillFocus},
        Map::Entry{ui::kMsgEnable, &CWindow::OnEnableMessage},
        Map::Entry{ui::kMsgPaint, &CWindow::OnPaint},
        Map::Entry{ui::kMsgClose, &CWindow::OnClose},
        Map::Entry{ui::kMsgEraseBkgnd, &CWindow::OnEraseBackground},
        Map::Entry{ui::kMsgShowWindow, &CWindow::OnShowWindow},
        Map::Entry{ui::kMsgActivateApp, &CWindow::OnActivateApp},
        Map::Entry{ui::kMsgCancelMode, &CWindow::OnCancelMode},
        Map::Entry{ui::kMsgSetCursor, &CWindow::OnSetCursor},
        Map::Entry{ui::kMsgMouseActivate, &CWindow::OnMouseActivate},
        Map::Entry{ui::kMsgGetMinMaxInfo, &CWindow::OnGetMinMaxInfo},
        Map::Entry{ui::kMsgDrawItem, &CWindow::OnDrawItem},
        Map::Entry{ui::kMsgMeasureItem, &CWindow::OnMeasureItem},
        Map::Entry{ui::kMsgWindowPosChanged, &CWindow::OnWindowPosChanged},
        Map::Entry{ui::kMsgDisplayChange, &CWindow::OnDisplayChange},
        Map::Entry{ui::kMsgNcActivate, &CWindow::OnNcActivate},
        Map::Entry{ui::kMsgKeyDown, &CWindow::OnKey},
        Map::Entry{ui::kMsgKeyUp, &CWindow::OnKey},
        Map::Entry{ui::kMsgChar, &CWindow::OnKey},
        Map::Entry{ui::kMsgDeadChar, &CWindow::OnKey},
        Map::Entry{ui::kMsgSysKeyDown, &CWindow::OnSysKey},
        Map::Entry{ui::kMsgSysKeyUp, &CWindow::OnSysKey},
        Map::Entry{ui::kMsgSysChar, &CWindow::OnSysKey},
        Map::Entry{ui::kMsgSysDeadChar, &CWindow::OnSysKey},
        Map::Entry{ui::kMsgCommand, &CWindow::OnCommand},
        Map::Entry{Map::kMsgHScrollBar, &CWindow::OnScroll},
        Map::Entry{Map::kMsgVScrollBar, &CWindow::OnScroll},
        Map::Entry{ui::kMsgInitMenu, &CWindow::OnInitMenu},
        Map::Entry{ui::kMsgInitMenuPopup, &CWindow::OnInitMenuPopup},
        Map::Entry{ui::kMsgMenuSelect, &CWindow::OnMenuSelect},
        Map::Entry{ui::kMsgChangeUiState, &CWindow::OnChangeUIState},
        Map::Entry{ui::kMsgUpdateUiState, &CWindow::OnUpdateUIState},
        Map::Entry{ui::kMsgMouseMove, &CWindow::OnMouseMove},
        Map::Entry{ui::kMsgLButtonDown, &CWindow::OnLeftButtonDown},
        Map::Entry{ui::kMsgLButtonUp, &CWindow::OnLeftButtonUp},
        Map::Entry{ui::kMsgLButtonDblClk, &CWindow::OnLeftButtonDoubleClick},
        Map::Entry{ui::kMsgRButtonDown, &CWindow::OnRightButtonDown},
        Map::Entry{ui::kMsgRButtonUp, &CWindow::OnRightButtonUp},
        Map::Entry{ui::kMsgRButtonDblClk, &CWindow::OnRightButtonDoubleClick},
        Map::Entry{ui::kMsgMButtonDown, &CWindow::OnMiddleButtonDown},
        Map::Entry{ui::kMsgMButtonUp, &CWindow::OnMiddleButtonUp},
        Map::Entry{ui::kMsgMButtonDblClk, &CWindow::OnMiddleButtonDoubleClick},
        Map::Entry{ui::kMsgMouseWheel, &CWindow::OnMouseWheelMessage},
        Map::Entry{ui::kMsgXButtonDown, &CWindow::OnXButtonDown},
        Map::Entry{ui::kMsgXButtonUp, &CWindow::OnXButtonUp},
        Map::Entry{ui::kMsgXButtonDblClk, &CWindow::OnXButtonDoubleClick},
        Map::Entry{ui::kMsgSizing, &CWindow::OnSizing},
        Map::Entry{ui::kMsgMoving, &CWindow::OnMoving},
        Map::Entry{ui::kMsgMdiActivate, &CWindow::OnMDIActivate},
        Map::Entry{ui::kMsgEnterSizeMove, &CWindow::OnEnterSizeMove},
        Map::Entry{ui::kMsgExitSizeMove, &CWindow::OnExitSizeMove},
        Map::Entry{ui::kMsgDropFiles, &CWindow::OnDropFiles},
        Map::Entry{Map::kMsgThemeChangedNote, &CWindow::OnThemeChanged},
    };
    // Ordered by message number alone, the same order that Find's comparison assumes; changing one
    // without the other would break the lookup.
    std::sort(rows.begin(), rows.end(), [](const Map::Entry& a, const Map::Entry& b) { return a.message < b.message; });
    return rows;
}

// Being constexpr, the table exists before any code runs, so a window created during static
// initialisation can already look up its handlers.
constexpr auto kMessageMap = SortedMessageMap();

// Equal numbers stand side by side after the sort, so comparing each row with the one before it
// finds every duplicate. The loop starts at 1 because the first row has none before it.
constexpr bool NoMessageTwice()
{
    for (size_t i = 1; i < kMessageMap.size(); ++i)
        if (kMessageMap[i - 1].message == kMessageMap[i].message)
            return false;
    return true;
}
// A second row for a message stops the build here; otherwise the search would settle on one of the
// two and the other handler would silently go unused.
static_assert(NoMessageTwice(), "a window message has one handler");

}  // namespace

// Returns null for a message that has no row, so the caller has to test the handler before calling
// through it.
CWindowMessageMap::Handler CWindowMessageMap::Find(uint32_t message)
{
    const auto it = std::lower_bound(kMessageMap.begin(), kMessageMap.end(), message,
                                     [](const Entry& e, uint32_t m) { return e.message < m; });
    // The search stops at the first row not below the message, which may be a larger one or the
    // end. With rows 3 and 5, looking for 4 stops at 5, and the equality test turns that into
    // null.
    return it != kMessageMap.end() && it->message == message ? it->handler : nullptr;
}

std::span<const CWindowMessageMap::Entry> CWindowMessageMap::Entries()
{
    // The span points into the static table, so it stays valid for the life of the program, and
    // its rows come in ascending message order.
    return kMessageMap;
}

}  // namespace Tarvik
