#include "framework/views/CWindowState.h"

#include <algorithm>
#include <cstdint>

#include "framework/core/SystemHelpers.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"

namespace Tarvik {

namespace {

// Every field may hold any 32-bit value, so the sums, negations and products are
// taken in doubles (exact for the sums of 32-bit values) and clamped once at the end.
int32_t ClampToInt32(double value)
{
    return static_cast<int32_t>(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

struct AxisPlace {
    double contentStart;
    double contentLength;
};

// One axis of the content rectangle: the usable span [low, high) of the monitor, the
// frame's outsets before and after the content, the saved size and position.
AxisPlace PlaceOnAxis(double low, double high, double outsetBefore, double outsetAfter, int32_t size, int32_t position)
{
    double span = high - low;
    double frame = outsetAfter - outsetBefore;
    double content, outer;
    if (size < 0) {
        outer = Round(-double(size) / 100.0 * span);
        content = outer - frame;
    } else {
        content = std::max(double(size), 1.0);
        outer = content + frame;
    }
    double outerStart = position < 0 ? Round(-double(position) / 100.0 * (span - outer)) + low : low + position;
    return {outerStart - outsetBefore, content};
}

}  // namespace

CWindowState::CWindowState(uint32_t state, const Rect& rect) : state(state), lastRect(rect), userRect(rect) {}

CWindowState::CWindowState(const CViewParams& params)
{
    ReadFrom(params);
}

void CWindowState::ReadFrom(const CViewParams& params)
{
    state = static_cast<uint32_t>(params.GetInt("window_state", kWinState_Default));
    monitor = static_cast<uint32_t>(params.GetInt("window_monitor", 0));
    // A window whose layout gives it a size opens at that size unless told otherwise.
    sizeX = params.GetInt("window_size_x", params.width != CViewParams::kUnset ? params.width : 0);
    sizeY = params.GetInt("window_size_y", params.height != CViewParams::kUnset ? params.height : 0);
    positionX = params.GetInt("window_position_x", 0);
    positionY = params.GetInt("window_position_y", 0);
    slopX = static_cast<int16_t>(params.GetInt("window_slop_x", 2));
    slopY = static_cast<int16_t>(params.GetInt("window_slop_y", 2));
    lastRect = {params.GetInt("window_last_left", 0), params.GetInt("window_last_top", 0),
                params.GetInt("window_last_right", 0), params.GetInt("window_last_bottom", 0)};
    userRect = {params.GetInt("window_user_left", 0), params.GetInt("window_user_top", 0),
                params.GetInt("window_user_right", 0), params.GetInt("window_user_bottom", 0)};
}

void CWindowState::SetPlacement(uint32_t newState, const Rect& rect)
{
    state = newState;
    lastRect = rect;
    userRect = rect;
}

void CWindowState::SetSizeIfUnset(int32_t width, int32_t height)
{
    if (sizeX == 0)
        sizeX = width;
    if (sizeY == 0)
        sizeY = height;
}

void CWindowState::ComputeContentRect(CWindow& window, Rect& out) const
{
    Rect work;
    window.GetMonitorWorkArea(monitor, work);
    Rect outsets;
    window.GetFrameOutsets(outsets);
    AxisPlace x = PlaceOnAxis(double(work.left) + slopX, double(work.right) - slopX, outsets.left, outsets.right, sizeX,
                              positionX);
    AxisPlace y = PlaceOnAxis(double(work.top) + slopY, double(work.bottom) - slopY, outsets.top, outsets.bottom, sizeY,
                              positionY);
    out.left = ClampToInt32(x.contentStart);
    out.top = ClampToInt32(y.contentStart);
    out.right = ClampToInt32(x.contentStart + x.contentLength);
    out.bottom = ClampToInt32(y.contentStart + y.contentLength);
}

}  // namespace Tarvik
