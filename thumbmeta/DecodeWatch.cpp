/*
 * Tells a decode when to stop, because its time ran out or its client went away, and keeps the
 * first reason found. Check throws what Stopped has recorded, with the text from Why.
 */
#include "thumbmeta/DecodeWatch.h"

#include "platform/xmp/XMPCore.h"
#include "thumbmeta/ThumbError.h"

namespace ThumbMetaLib {
namespace {

constexpr std::chrono::milliseconds kClientAskInterval{50};

}  // namespace

DecodeWatch::DecodeWatch(std::chrono::milliseconds limit) : end_(Clock::now() + limit), limit_(limit) {}

bool DecodeWatch::Stopped()
{
    if (reason_ != Reason::kNone)
        return true;
    const Clock::time_point now = Clock::now();
    // Time is tested first, so past the limit the client is not asked.
    if (end_ && now >= *end_)
        reason_ = Reason::kTime;
    else if (now >= nextPoll_) {
        // Set before asking, so the next question comes at least 50 ms after this one.
        nextPoll_ = now + kClientAskInterval;
        if (kvxmp::XMP_CancelScope::Cancelled())
            reason_ = Reason::kClient;
    }
    return reason_ != Reason::kNone;
}

void DecodeWatch::Check()
{
    if (Stopped())
        throw ThumbError(Why());
}

void DecodeWatch::Exclude(std::chrono::steady_clock::duration waited)
{
    // Once a reason is recorded, the end stays where it was.
    if (end_ && reason_ == Reason::kNone)
        *end_ += waited;
}

std::string DecodeWatch::Why() const
{
    switch (reason_) {
        case Reason::kTime:
            return "the decode ran past its time limit of " + std::to_string(limit_.count() / 1000) + " s";
        case Reason::kClient: return "the decode stopped: the client went away";
        case Reason::kNone: break;
    }
    return {};
}

}  // namespace ThumbMetaLib
