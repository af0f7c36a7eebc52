#pragma once
// Thread objects. The foundation starts threads that run a runnable, and wraps every
// other thread on first use, so that any thread has a name, a property map and a
// priority.
//
// Priority: the object keeps a logical system priority (-15 idle ... 0 normal ... 15
// time critical). Lowering it is applied as a nice value; an unprivileged process
// cannot raise its threads again on Linux, so raising is tried and otherwise only
// tracked. SystemPriority/SetSystemPriority save and restore the exact logical value;
// Priority/SetPriority work on the 0.0 to 1.0 scale.
#include <atomic>
#include <cstdint>

#include "foundation/base/IQMType.h"
#include "foundation/data/Forward.h"
#include "foundation/thread/Runnable.h"
#include "platform/os/Thread.h"

namespace qmfoundation::thread {

class IQMThread : public IQMType {
public:
    // Autoreleased; read under the thread's monitor.
    virtual data::IQMString* Name() const = 0;
    // Required; keeps a copy.
    virtual void SetName(data::IQMString* name) = 0;
    virtual bool IsAlive() const = 0;
    // (system priority + 15) / 30.
    virtual double Priority() const = 0;
    // 0.0 to 1.0; anything else throws QMIllegalArgument "Bad priority: %f".
    virtual void SetPriority(double priority) = 0;
    // 0 once the thread has ended; 258 when the seconds ran out.
    virtual uint32_t Join() = 0;
    virtual uint32_t Join(double seconds) = 0;
    // Borrowed; null for wrapped threads.
    virtual IQMRunnable* Runnable() const = 0;
    // Borrowed; made empty on first use.
    virtual data::IQMMutableMap* Properties() = 0;
    // The exact logical system priority, -15 to 15.
    virtual int32_t SystemPriority() const = 0;
    virtual void SetSystemPriority(int32_t priority) = 0;

    // The calling thread's object, not owned by the caller.
    static IQMThread* Current();
    static bool IsMainThread();
    // Starts a thread named "QMThread-%d"; returns it autoreleased.
    static IQMThread* Start(IQMRunnable* runnable);
    // Stack size 0 takes the default.
    static IQMThread* Start(IQMRunnable* runnable, data::IQMString* name, uint32_t stackSize);
};

constexpr uint32_t kWaitObject0 = 0;
constexpr uint32_t kWaitTimeout = 258;

// The parts shared by started and wrapped threads.
class AbstractThread : public IQMThread, public TLS::Base {
public:
    data::IQMString* Name() const override;
    void SetName(data::IQMString* name) override;
    IQMRunnable* Runnable() const override { return runnable_; }
    data::IQMMutableMap* Properties() override;
    double Priority() const override;
    void SetPriority(double priority) override;
    int32_t SystemPriority() const override;
    void SetSystemPriority(int32_t priority) override;

protected:
    AbstractThread(data::IQMString* name, IQMRunnable* runnable);
    ~AbstractThread() override;
    // Drops the property map's entries (on the thread itself, at its end).
    void ClearProperties();

    data::IQMString* name_ = nullptr;  // guarded by the monitor
    IQMRunnable* runnable_ = nullptr;
    platform::os::ThreadRef state_;

private:
    data::IQMMutableMap* properties_ = nullptr;
    std::atomic<int32_t> priority_{0};
};

class Thread final : public AbstractThread {
public:
    // A started thread (count 1 for the caller); the thread runs at once.
    static Thread* Create(IQMRunnable* runnable, data::IQMString* name, uint32_t stackSize);

    uint32_t RetainCount() const override { return count_.load(); }
    IQMType* Retain() override;
    void Release() override;
    IQMType* AutoRelease() override;

    bool IsAlive() const override;
    uint32_t Join() override;
    uint32_t Join(double seconds) override;
    void DestroyTLS() override { Release(); }

private:
    friend class IQMThread;
    enum class Kind { kStarted, kWrapped, kMain };
    Thread(data::IQMString* name, IQMRunnable* runnable, Kind kind);
    ~Thread() override = default;
    static void Body(void* self);
    void RunBody();
    static Thread* Wrap(data::IQMString* name, Kind kind);

    std::atomic<uint32_t> count_;
};

// Sets the calling thread's priority (0.0 to 1.0 scale) for a scope and restores the
// exact logical priority it had before, also when an exception leaves the scope.
// Restoring through the 0.0 to 1.0 scale would not do: normal reads as 0.5, which sets
// "above normal".
class ThreadPriorityScope {
public:
    explicit ThreadPriorityScope(double priority);
    ~ThreadPriorityScope();
    ThreadPriorityScope(const ThreadPriorityScope&) = delete;
    ThreadPriorityScope& operator=(const ThreadPriorityScope&) = delete;

private:
    IQMThread* thread_;
    int32_t saved_;
};

// The next "QMThread-%d" number (the first is 1).
int32_t NextThreadNumber();

// Seconds to milliseconds, truncated; more than 2147483647 gives kInfiniteMillis (no
// limit); negative or not-a-number gives 0.
uint32_t SecondsToMillis(double seconds);
double MillisToSeconds(uint32_t millis);
// A file time (100 ns units since 1601, as two unsigned words) in seconds since 1970.
double FileTimeToSeconds(uint32_t low, uint32_t high);

}  // namespace qmfoundation::thread
