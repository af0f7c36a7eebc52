// A test sink for the system log. A test binary that links SyslogSink.cpp defines openlog,
// syslog and closelog itself; the executable's definitions come before the C library's, so
// entries stay in the process instead of going to /dev/log, and the test reads them back.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kv_testing {

struct SysLogEntry {
    std::string ident;  // read through the pointer openlog was given, when the entry is written
    int option;
    int facility;  // of the openlog call, or of the priority when it names one
    int level;     // LOG_ERR, LOG_WARNING, LOG_INFO...
    std::string message;

    bool operator==(const SysLogEntry&) const = default;
};

inline void PrintTo(const SysLogEntry& e, std::ostream* os)
{
    *os << "{" << e.ident << ", option " << e.option << ", facility " << e.facility << ", level " << e.level << ", \""
        << e.message << "\"}";
}

// The entries written since the last call, oldest first.
std::vector<SysLogEntry> TakeSysLogEntries();
bool SysLogIsOpen();

}  // namespace kv_testing
