#pragma once
// The time limit of one decode and its client's hang-up, asked from inside the
// decoders' loops, so that a hostile file stops at its limit and a request whose
// client has gone stops soon after.
//
// Asking the client is a system call: the watch asks at most every 50 ms and reads
// the clock in between. The client is the one of the cancel scope that the request
// set up on this thread; a watch must be asked on the thread that made it.

#include <chrono>
#include <optional>
#include <string>

namespace ThumbMetaLib {

// The longest a still-image or layered-document decode may take, as a page drawing.
inline constexpr std::chrono::milliseconds kDecodeTimeLimit{15000};

class DecodeWatch {
public:
    // No limit: only the client's hang-up stops the decode.
    DecodeWatch() = default;
    explicit DecodeWatch(std::chrono::milliseconds limit);

    // True once the limit has passed or the client has gone; stays true.
    bool Stopped();
    // Throws the request-ending ThumbError that says why, once Stopped.
    void Check();
    // Why the watch stopped ("" while it has not).
    std::string Why() const;
    // Moves the limit on by time the decode spent waiting for its memory: the limit
    // counts the decode's own work, not its place in the queue for the budget.
    void Exclude(std::chrono::steady_clock::duration waited);

private:
    enum class Reason { kNone, kTime, kClient };
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> end_;
    std::chrono::milliseconds limit_{0};
    Clock::time_point nextPoll_{};
    Reason reason_ = Reason::kNone;
};

}  // namespace ThumbMetaLib
