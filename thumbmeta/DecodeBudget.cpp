/*
 * Shares one byte budget among decodes and makes those that do not fit wait in line. Reserve adds
 * to inUse_ and returns a Ticket; the ticket passes its bytes back through Give, which wakes the
 * waiters so that the front one can test again. The counters, the per-thread ticket counts among
 * them, change under lock_.
 */
#include "thumbmeta/DecodeBudget.h"

#include <algorithm>
#include <cctype>

#include "framework/core/Memory.h"
#include "platform/os/Environment.h"
#include "thumbmeta/ThumbError.h"

namespace ThumbMetaLib {
namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kLeastBudget = 256 * kMiB;

// This thread's count of live tickets, shared with the tickets so that one released
// on another thread still counts down here.
std::shared_ptr<int64_t>& ThreadHolder()
{
    thread_local std::shared_ptr<int64_t> held = std::make_shared<int64_t>(0);
    return held;
}

std::string Megabytes(uint64_t bytes)
{
    // Rounds up, so a single byte already reads "1 MB".
    return std::to_string((bytes + kMiB - 1) / kMiB) + " MB";
}

}  // namespace

std::optional<uint64_t> ParseByteSize(const std::string& text)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Checked before the multiplication: up to this bound, value * 10 + 9 still fits in 64
        // bits.
        if (value > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + uint64_t(text[i] - '0');
    }
    uint32_t shift = 0;
    if (i < text.size()) {
        switch (std::toupper(static_cast<unsigned char>(text[i]))) {
            case 'K': shift = 10; break;
            case 'M': shift = 20; break;
            case 'G': shift = 30; break;
            default: return std::nullopt;
        }
        // The suffix must be the last character: "64M" passes, "64MB" does not.
        if (++i != text.size())
            return std::nullopt;
    }
    // With G the number may be at most 2^34 - 1, or the shift would lose high bits.
    if (shift && value > (UINT64_MAX >> shift))
        return std::nullopt;
    return value << shift;
}

uint64_t DefaultDecodeBudget()
{
    if (std::optional<std::string> text = platform::os::GetEnv("KALVENOR_DECODE_BUDGET")) {
        // A text that does not parse, or a zero, falls through to the machine's memory.
        if (std::optional<uint64_t> bytes = ParseByteSize(*text); bytes && *bytes > 0)
            return *bytes;
    }
    // 16 GiB of memory gives 4 GiB; 512 MiB would give 128 MiB and is raised to 256.
    return std::max(Tarvik::GetPhysicalMemorySize() / 4, kLeastBudget);
}

DecodeBudget& DecodeBudget::Get()
{
    // Not deleted, so a ticket that ends during process exit still has a budget to refer to.
    static auto* budget = new DecodeBudget(DefaultDecodeBudget());
    return *budget;
}

DecodeBudget::DecodeBudget(uint64_t total) : total_(total) {}

DecodeBudget::Ticket::Ticket(DecodeBudget& budget, uint64_t bytes, std::shared_ptr<int64_t> holder)
    : budget_(budget), bytes_(bytes), holder_(std::move(holder))
{
}

DecodeBudget::Ticket::~Ticket()
{
    // Give takes lock_ itself, so it must return before the guard below takes the same
    // non-recursive mutex.
    budget_.Give(bytes_);
    std::lock_guard<std::mutex> guard(budget_.lock_);
    --*holder_;
}

void DecodeBudget::Ticket::Release(uint64_t part)
{
    // The clamp keeps bytes_ from wrapping. After Release(30) on a ticket of 100, the destructor
    // gives back 70.
    part = std::min(part, bytes_);
    bytes_ -= part;
    budget_.Give(part);
}

std::shared_ptr<DecodeBudget::Ticket> DecodeBudget::Reserve(uint64_t bytes)
{
    std::shared_ptr<int64_t> holder = ThreadHolder();
    std::unique_lock<std::mutex> guard(lock_);
    if (bytes > total_)
        throw ThumbError("the decode needs " + Megabytes(bytes) + ", more than the decode memory budget of " +
                         Megabytes(total_));
    bool queued = false;
    // Unequal counters mean that someone is waiting. With a total of 100, 80 in use and a request
    // for 50 in line, a request for 10 queues too.
    if (*holder == 0 && (inUse_ + bytes > total_ || admitted_ != nextInLine_)) {
        const uint64_t place = nextInLine_++;
        queued = true;
        // The place is taken before the lock is dropped, so the order holds while the observer
        // runs.
        if (std::function<void()> observer = waitObserver_) {
            guard.unlock();
            observer();
            guard.lock();
        }
        changed_.wait(guard, [&] { return admitted_ == place && inUse_ + bytes <= total_; });
        ++admitted_;
    }
    inUse_ += bytes;
    peak_ = std::max(peak_, inUse_);
    ++*holder;
    guard.unlock();
    // The next in line may fit beside this one.
    if (queued)
        changed_.notify_all();
    return std::shared_ptr<Ticket>(new Ticket(*this, bytes, std::move(holder)));
}

void DecodeBudget::Give(uint64_t bytes)
{
    if (bytes == 0)
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Clamped so that the unsigned count cannot wrap below zero.
        inUse_ -= std::min(bytes, inUse_);
    }
    // Wakes all waiters, since only the front place may go on and a single wake could reach
    // another one.
    changed_.notify_all();
}

uint64_t DecodeBudget::Total() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return total_;
}

uint64_t DecodeBudget::InUse() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return inUse_;
}

uint64_t DecodeBudget::Peak() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return peak_;
}

void DecodeBudget::SetTotalForTesting(uint64_t total)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        total_ = total;
        // The peak restarts from what is held now.
        peak_ = inUse_;
    }
    changed_.notify_all();
}

void DecodeBudget::SetWaitObserverForTesting(std::function<void()> observer)
{
    std::lock_guard<std::mutex> guard(lock_);
    waitObserver_ = std::move(observer);
}

}  // namespace ThumbMetaLib
