#pragma once
// The system log (syslog), which stands in for an event log.
#include <string>

namespace platform::os {

enum class SysLogSeverity { kError, kWarning, kInformation };

// Opens the system log with the given ident (kept for the life of the process).
// Opening again replaces the ident.
void SysLogOpen(const std::string& ident);
// Writes one entry; failures are the system's to ignore.
void SysLogWrite(SysLogSeverity severity, const std::string& message);
void SysLogClose();

}  // namespace platform::os
