// Keyboard cues: a change goes up to the top-level window, which sends the update
// down through its children.
#include <mutex>
#include <vector>

#include "platform/ui/WindowManager.h"

namespace platform::ui::detail {
namespace {

constexpr uint32_t kAllUiStateBits = kUisfHideFocus | kUisfHideAccel | kUisfActive;

// Splits the value into action (low word) and bits (high word): 0x00030001 gives action 1 and bits
// 3. Anything above 32 bits, an unknown action, an unknown bit or no bit at all is refused, and
// callers then change nothing.
bool ParseUiState(WPARAM wParam, uint32_t& action, uint32_t& bits)
{
    if ((wParam >> 32) != 0)
        return false;
    action = static_cast<uint32_t>(wParam & 0xFFFF);
    bits = static_cast<uint32_t>((wParam >> 16) & 0xFFFF);
    return action >= kUisSet && action <= kUisInitialize && bits != 0 && (bits & ~kAllUiStateBits) == 0;
}

// Every action but kUisClear adds the bits: from state 3 with bits 1, clearing gives 2 and setting
// leaves 3.
uint32_t Applied(uint32_t state, uint32_t action, uint32_t bits)
{
    return action == kUisClear ? state & ~bits : state | bits;
}

// Passes the request up unconditionally; only a window without a parent compares, and it starts
// the update only if its own state would change.
LRESULT ChangeUiState(HWND window, WPARAM wParam)
{
    uint32_t action = 0, bits = 0;
    if (!ParseUiState(wParam, action, bits))
        return 0;
    HWND parent = nullptr;
    bool changes = false;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr)
            return 0;
        parent = w->parent;
        changes = Applied(w->uiState, action, bits) != w->uiState;
    }
    // Sent after the lock is released, because handling these messages takes it again.
    if (parent != nullptr)
        SendMessage(parent, kMsgChangeUiState, wParam, 0);
    else if (changes)
        SendMessage(window, kMsgUpdateUiState, wParam, 0);
    return 0;
}

LRESULT UpdateUiState(HWND window, WPARAM wParam)
{
    uint32_t action = 0, bits = 0;
    if (!ParseUiState(wParam, action, bits))
        return 0;
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> hold(StateLock());
        Window* w = WindowOf(window);
        if (w == nullptr)
            return 0;
        w->uiState = Applied(w->uiState, action, bits);
        // A copy, since children may come or go while the updates are sent without the lock.
        children = w->children;
    }
    for (HWND child : children)
        SendMessage(child, kMsgUpdateUiState, wParam, 0);
    return 0;
}

}  // namespace

bool IsUiStateMessage(uint32_t message)
{
    return message == kMsgChangeUiState || message == kMsgUpdateUiState || message == kMsgQueryUiState;
}

// Expects a message that IsUiStateMessage accepts, as whatever is neither change nor update is
// answered as a query.
LRESULT DefUiStateProc(HWND window, uint32_t message, WPARAM wParam)
{
    if (message == kMsgChangeUiState)
        return ChangeUiState(window, wParam);
    if (message == kMsgUpdateUiState)
        return UpdateUiState(window, wParam);
    std::lock_guard<std::mutex> hold(StateLock());
    Window* w = WindowOf(window);
    return w != nullptr ? static_cast<LRESULT>(w->uiState) : 0;
}

}  // namespace platform::ui::detail
