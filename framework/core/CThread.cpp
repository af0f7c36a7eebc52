#include "framework/core/CThread.h"

#include "framework/core/CException.h"
#include "platform/os/Thread.h"

namespace Tarvik {

namespace {

// Thrown by Exit to unwind the thread to its entry. A framework exception (with nothing of
// its own to report), so that handlers on the way treat it as they treat the others.
struct ThreadExit : CException {
    explicit ThreadExit(uint32_t exitCode) : code(exitCode) {}
    uint32_t code;
};

}  // namespace

CThread::~CThread()
{
    if (thread_.joinable())
        thread_.detach();
}

// Priorities are recorded only: an unprivileged process cannot raise a thread's
// priority, and lowering it alone would invert the order the owner asked for.
void CThread::Start(uint32_t)
{
    if (running_.load())
        return;
    if (thread_.joinable())
        thread_.join();
    running_.store(true);
    thread_ = std::thread(&CThread::Entry, this);
}

uint32_t CThread::Entry(CThread* self)
{
    if (self == nullptr)
        return 0;
    self->threadID_.store(static_cast<uint32_t>(platform::os::CurrentThreadId()));
    uint32_t code;
    try {
        code = self->Run();
    } catch (const ThreadExit& e) {
        code = e.code;
    } catch (...) {
        // Nothing above the thread's entry can catch it: the thread ends with the failure code.
        code = 0xFFFFFFFF;
    }
    self->exitCode_.store(code);
    self->running_.store(false);
    return code;
}

void CThread::Terminate(uint32_t exitCode)
{
    if (!thread_.joinable())
        return;
    thread_.detach();
    exitCode_.store(exitCode);
    running_.store(false);
    threadID_.store(0);
}

void CThread::Yield()
{
    if (thread_.joinable())
        std::this_thread::yield();
}

void CThread::Exit(uint32_t exitCode)
{
    throw ThreadExit(exitCode);
}

uint32_t CThread::Join()
{
    if (thread_.joinable())
        thread_.join();
    return exitCode_.load();
}

}  // namespace Tarvik
