/*
 * Decides how signals end the process. Faults run a handler that exits at once with a stored code,
 * and broken pipes are ignored. Stop signals are blocked by HoldStopSignals and then taken one at
 * a time by WaitForStopSignal; both use the set from StopSignals, because sigwait needs its
 * signals blocked beforehand.
 */
#include "platform/os/Signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform::os {

namespace {

// Read by the handler: lock-free, so reading it there is safe.
std::atomic<int> g_faultExitCode{1};

void OnFault(int)
{
    _exit(g_faultExitCode.load(std::memory_order_relaxed));
}

}  // namespace

void ExitImmediately(int code)
{
    _exit(code);
}

int EndOnFaultsAndIgnoreBrokenPipes(int exitCode)
{
    // Stored before the handlers are installed, so a fault right after the first sigaction already
    // finds the code.
    g_faultExitCode.store(exitCode, std::memory_order_relaxed);
    struct sigaction action = {};
    action.sa_handler = &OnFault;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS})
        if (::sigaction(signal, &action, nullptr) != 0)
            return errno;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return ::sigaction(SIGPIPE, &ignore, nullptr) == 0 ? 0 : errno;
}

namespace {

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

int HoldStopSignals()
{
    const sigset_t set = StopSignals();
    // pthread_sigmask returns its error number directly and does not set errno.
    return ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStopSignal()
{
    const sigset_t set = StopSignals();
    for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) == 0)
            return signal;
    }
}

const char* StopSignalName(int signal)
{
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

}  // namespace platform::os
