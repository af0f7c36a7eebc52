/*
 * Decides whether a click continues the last sequence, and keeps the owner, button, count, time
 * and place that this is judged by.
 */
#include "framework/views/ClickSequence.h"

#include <cstdlib>

namespace Tarvik {

bool ClickSequence::Continues(const void* owner, const Click& click, double interval) const
{
    // The differences are taken in 64 bits so that distant coordinates cannot overflow. A shift of
    // 2 on an axis continues the sequence, 3 does not.
    return owner_ != nullptr && owner_ == owner && click.button == button_ &&
           std::llabs(int64_t(click.x) - x_) < kSlop && std::llabs(int64_t(click.y) - y_) < kSlop &&
           click.time - time_ <= interval;
}

void ClickSequence::Start(const void* owner, const Click& click)
{
    TakePlace(click);
    count_ = 1;
    owner_ = owner;
    button_ = click.button;
}

void ClickSequence::Record(const void* owner, uint32_t button, double time)
{
    owner_ = owner;
    button_ = button;
    time_ = time;
    count_ = 1;
}

void ClickSequence::AddClick()
{
    if (count_ < INT32_MAX)
        ++count_;
}

void ClickSequence::TakePlace(const Click& click)
{
    time_ = click.time;
    x_ = click.x;
    y_ = click.y;
}

void ClickSequence::Forget()
{
    owner_ = nullptr;
    count_ = 0;
    button_ = 0;
}

void ClickSequence::ForgetOwner(const void* owner)
{
    // Only the pointer is compared, so the owner may already be partly destroyed.
    if (owner_ == owner)
        owner_ = nullptr;
}

}  // namespace Tarvik
