/*
 * Passes the stages of a mouse track on to the view in view_, together with the tracker itself.
 * Without a view the notifications do nothing and the questions answer true, so the missing view
 * does not stop the track.
 */
#include "framework/views/CTracker.h"
#include "framework/views/CView.h"

namespace Tarvik {

void CViewTracker::TrackPart(const CMouseEvent& event, uint32_t part)
{
    // The part is stored before Track starts, so it is already in place for whatever runs during
    // the track.
    part_ = part;
    Track(event);
}

void CViewTracker::TrackBegin()
{
    if (view_ != nullptr)
        view_->TrackBegin(this);
}

bool CViewTracker::TrackStart()
{
    return view_ == nullptr || view_->TrackStart(this);
}

bool CViewTracker::TrackMove(bool moved, bool modifiersChanged)
{
    return view_ == nullptr || view_->TrackMove(this, moved, modifiersChanged);
}

bool CViewTracker::TrackKey(const CKeyboardMessage& message)
{
    return view_ == nullptr || view_->TrackKey(this, message);
}

bool CViewTracker::TrackMouseDown(const CMouseEvent& event)
{
    return view_ == nullptr || view_->TrackMouseDown(this, event);
}

bool CViewTracker::TrackTime(double time)
{
    return view_ == nullptr || view_->TrackTime(this, time);
}

void CViewTracker::TrackEnd(bool cancelled)
{
    if (view_ != nullptr)
        view_->TrackEnd(this, cancelled);
}

void CViewTracker::TrackFinish()
{
    if (view_ != nullptr)
        view_->TrackFinish(this);
}

}  // namespace Tarvik
