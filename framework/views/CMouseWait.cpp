/*
 * Holds a mouse press in a tracking loop until the pointer has moved far enough, enough time has
 * passed or the tracking ends, and answers whether the awaited condition was met. The Wait
 * variants set the conditions and share Wait, which runs the tracker; the tracker's callbacks set
 * triggered_ and return false to end the loop.
 */
#include <cstdlib>

#include "framework/graphics/Placement.h"
#include "framework/views/CTracker.h"
#include "framework/views/CView.h"

namespace Tarvik {

CMouseWait::CMouseWait(CView* view) : CTracker(0, view != nullptr ? view->GetContext() : nullptr), waitView_(view) {}

bool CMouseWait::WaitDistanceOrTime(const CMouseEvent& event, const Point& distance, double time)
{
    distance_ = distance;
    useDistance_ = true;
    waitTime_ = time;
    useTime_ = true;
    return Wait(event);
}

bool CMouseWait::WaitTime(const CMouseEvent& event, double time)
{
    waitTime_ = time;
    useTime_ = true;
    useDistance_ = false;
    return Wait(event);
}

bool CMouseWait::WaitDistance(const CMouseEvent& event, const Point& distance)
{
    distance_ = distance;
    useDistance_ = true;
    useTime_ = false;
    return Wait(event);
}

bool CMouseWait::WaitRelease(const CMouseEvent& event)
{
    useDistance_ = false;
    useTime_ = false;
    return Wait(event);
}

bool CMouseWait::Wait(const CMouseEvent& event)
{
    CMouseEvent onScreen(event);
    triggered_ = false;
    if (waitView_ != nullptr) {
        Point offset;
        waitView_->GetOffsetToScreen(offset);
        onScreen.x = WrapAdd(onScreen.x, offset.x);
        onScreen.y = WrapAdd(onScreen.y, offset.y);
    }
    SetWantsTime(useTime_);
    Track(onScreen);
    return triggered_;
}

bool CMouseWait::TrackStart()
{
    // A distance below 1 on either axis counts as reached at once, so {0, 5} ends the wait before
    // any movement.
    if (useDistance_ && (distance_.x < 1 || distance_.y < 1))
        triggered_ = true;
    return !triggered_;
}

bool CMouseWait::TrackMove(bool /*moved*/, bool /*modifiersChanged*/)
{
    // Widened to 64 bits so the subtraction cannot overflow. One axis is enough: with a distance
    // of {4, 4}, a move of (4, 0) triggers and (3, 3) does not.
    const int64_t dx = std::llabs(int64_t(current_.x) - startEvent_.x);
    const int64_t dy = std::llabs(int64_t(current_.y) - startEvent_.y);
    if (useDistance_ && (dx >= distance_.x || dy >= distance_.y))
        triggered_ = true;
    return !triggered_;
}

bool CMouseWait::TrackTime(double time)
{
    if (useTime_ && time - startEvent_.time >= waitTime_)
        triggered_ = true;
    return !triggered_;
}

void CMouseWait::TrackEnd(bool cancelled)
{
    // Cancelling wins over a condition already met, so Wait then answers false.
    if (cancelled)
        triggered_ = false;
}

}  // namespace Tarvik
