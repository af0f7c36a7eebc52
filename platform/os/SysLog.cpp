#include "platform/os/SysLog.h"

#include <syslog.h>

#include <list>
#include <mutex>

namespace platform::os {
namespace {

std::mutex& IdentMutex()
{
    static std::mutex mutex;
    return mutex;
}

// openlog keeps the pointer, not the text: every ident ever opened stays alive (and
// reachable) until the process ends, since entries may be in flight on other threads.
std::list<std::string>& Idents()
{
    static auto* idents = new std::list<std::string>();
    return *idents;
}

int Priority(SysLogSeverity severity)
{
    switch (severity) {
        case SysLogSeverity::kError: return LOG_ERR;
        case SysLogSeverity::kWarning: return LOG_WARNING;
        case SysLogSeverity::kInformation: return LOG_INFO;
    }
    return LOG_ERR;
}

}  // namespace

void SysLogOpen(const std::string& ident)
{
    std::lock_guard<std::mutex> lock(IdentMutex());
    if (Idents().empty() || Idents().back() != ident)
        Idents().push_back(ident);
    openlog(Idents().back().c_str(), LOG_PID, LOG_USER);
}

void SysLogWrite(SysLogSeverity severity, const std::string& message)
{
    syslog(Priority(severity), "%s", message.c_str());
}

void SysLogClose()
{
    closelog();
}

}  // namespace platform::os
