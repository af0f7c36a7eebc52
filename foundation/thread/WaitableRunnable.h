#pragma once
// A runnable that another thread can wait for: one thread hands work to another and
// blocks until it has run (or failed). It runs once; a second run is refused.
#include "foundation/thread/Runnable.h"

namespace qmfoundation::thread {

class IQMThread;

class IQMWaitableRunnable : public IQMRunnable {
public:
    // Returns once the runnable has run; throws QMIllegalState "Deadlock prevented"
    // when called by the thread that is running it.
    virtual void Wait() = 0;
};

class WaitableRunnable final : public util::QMRefCountT<IQMWaitableRunnable> {
public:
    // Autoreleased; a null runnable throws QMNullPtr.
    static WaitableRunnable* Make(IQMRunnable* runnable);

    // Throws QMIllegalState "Already Running" when it runs or has run.
    void Run() override;
    void Wait() override;

private:
    explicit WaitableRunnable(IQMRunnable* runnable);
    ~WaitableRunnable() override;
    void Finish();

    IQMRunnable* runnable_;
    bool done_ = false;
    IQMThread* running_ = nullptr;  // not retained
};

}  // namespace qmfoundation::thread
