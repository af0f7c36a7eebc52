/*
 * Run claims the single run under the object's monitor and calls the wrapped runnable outside that
 * lock, so that Wait can enter meanwhile; Finish then sets done_ and wakes the waiters.
 */
#include "foundation/thread/WaitableRunnable.h"

#include "foundation/base/Exceptions.h"
#include "foundation/thread/Monitor.h"
#include "foundation/thread/Thread.h"

namespace qmfoundation::thread {

WaitableRunnable* WaitableRunnable::Make(IQMRunnable* runnable)
{
    if (!runnable)
        base::QMNullPtr::Throw();
    return QMAutoRelease(new WaitableRunnable(runnable));
}

WaitableRunnable::WaitableRunnable(IQMRunnable* runnable) : runnable_(QMRetain(runnable)) {}

WaitableRunnable::~WaitableRunnable()
{
    QMRelease(runnable_);
}

void WaitableRunnable::Run()
{
    {
        MonitorLock lock(this);
        if (running_ || done_)
            base::QMIllegalState::Throw("Already Running");
        running_ = IQMThread::Current();
    }
    try {
        runnable_->Run();
    } catch (...) {
        // Waiters must wake on failure too; they return normally, and the exception goes only to
        // Run's caller.
        Finish();
        throw;
    }
    Finish();
}

void WaitableRunnable::Finish()
{
    MonitorLock lock(this);
    running_ = nullptr;
    done_ = true;
    lock.NotifyAll();
}

void WaitableRunnable::Wait()
{
    MonitorLock lock(this);
    if (running_ && running_ == IQMThread::Current())
        base::QMIllegalState::Throw("Deadlock prevented");
    // Wait before Run blocks until a run has ended.
    while (!done_)
        lock.Wait();
}

}  // namespace qmfoundation::thread
