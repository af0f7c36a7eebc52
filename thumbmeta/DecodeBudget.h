#pragma once
// One memory budget shared by every decode of the process, so that concurrent
// requests for large images cannot together exhaust the machine.
//
// A decode reserves what it will hold (its pixels and the codec's buffers) before it
// allocates. A reservation that does not fit beside the others waits for them to end;
// one that alone exceeds the whole budget is refused at once with ThumbError. Waiting
// reservations are admitted in the order they came, and one that comes while others
// wait joins the line even if it would fit: a large decode is never passed over for
// ever by a stream of small ones, and a small one waits at most for the decodes ahead
// of it (each bounded by its time limit). A thread
// that already holds a reservation is admitted without waiting (it could otherwise
// wait on itself), so the budget may be passed by at most one decode per such thread.
//
// The budget is a quarter of the machine's physical memory, at least 256 MiB; the
// environment variable KALVENOR_DECODE_BUDGET sets it in bytes (suffix K, M or G for
// binary multiples), for tests and for machines shared with other work.
//
// Threading: every operation is safe from any thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ThumbMetaLib {

class DecodeBudget {
public:
    // Bytes held until the ticket is destroyed (or released in part).
    class Ticket {
    public:
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        uint64_t Bytes() const { return bytes_; }
        // Gives back part of the reservation early (at most what is held).
        void Release(uint64_t part);

    private:
        friend class DecodeBudget;
        Ticket(DecodeBudget& budget, uint64_t bytes, std::shared_ptr<int64_t> holder);
        DecodeBudget& budget_;
        uint64_t bytes_;
        std::shared_ptr<int64_t> holder_;  // the reserving thread's count of live tickets
    };

    static DecodeBudget& Get();
    explicit DecodeBudget(uint64_t total);
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    std::shared_ptr<Ticket> Reserve(uint64_t bytes);

    uint64_t Total() const;
    uint64_t InUse() const;
    // The most bytes ever held at once.
    uint64_t Peak() const;

    // Tests only.
    void SetTotalForTesting(uint64_t total);
    // Called (without the budget's lock) whenever a reservation begins to wait.
    void SetWaitObserverForTesting(std::function<void()> observer);

private:
    void Give(uint64_t bytes);

    mutable std::mutex lock_;
    std::condition_variable changed_;
    uint64_t total_;
    uint64_t inUse_ = 0;
    uint64_t nextInLine_ = 0;  // the place the next waiting reservation takes
    uint64_t admitted_ = 0;    // places admitted so far: the front of the line
    uint64_t peak_ = 0;
    std::function<void()> waitObserver_;
};

// "1048576", "64M", "2G"...; empty when the text is not such a size.
std::optional<uint64_t> ParseByteSize(const std::string& text);
// The budget the process starts with (the environment, else the machine's memory).
uint64_t DefaultDecodeBudget();

}  // namespace ThumbMetaLib
