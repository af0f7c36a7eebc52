/*
 * Replaces the C library's system log functions with versions that keep entries in memory. openlog
 * stores the settings, and the writing functions all pass through Record, which combines them with
 * the message. One mutex guards this shared state, so threads may log while a test takes the
 * entries out.
 */
#include "tests/platform/os/SyslogSink.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace kv_testing {
namespace {

std::mutex g_mutex;
// As the C library keeps it: the pointer, not the text.
const char* g_ident = nullptr;
int g_option = 0;
int g_facility = LOG_USER;
bool g_open = false;
std::vector<SysLogEntry> g_entries;

void Record(int priority, const char* format, va_list args)
{
    // Longer messages are cut to 2047 characters plus the terminating zero.
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> lock(g_mutex);
    // A facility in the priority wins over the one from openlog: LOG_DAEMON | LOG_ERR records
    // LOG_DAEMON, while plain LOG_ERR has no facility bits and falls back.
    int facility = (priority & LOG_FACMASK) != 0 ? (priority & LOG_FACMASK) : g_facility;
    g_entries.push_back({g_ident ? g_ident : "", g_option, facility, LOG_PRI(priority), text});
}

}  // namespace

std::vector<SysLogEntry> TakeSysLogEntries()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<SysLogEntry> entries;
    // Swapping empties the store under the same lock, so no entry is lost or returned twice.
    entries.swap(g_entries);
    return entries;
}

bool SysLogIsOpen()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_open;
}

}  // namespace kv_testing

extern "C" {

void openlog(const char* ident, int option, int facility)
{
    std::lock_guard<std::mutex> lock(kv_testing::g_mutex);
    kv_testing::g_ident = ident;
    kv_testing::g_option = option;
    kv_testing::g_facility = facility;
    kv_testing::g_open = true;
}

void closelog()
{
    std::lock_guard<std::mutex> lock(kv_testing::g_mutex);
    // Only the ident and the open flag are reset; option and facility keep their last values.
    kv_testing::g_ident = nullptr;
    kv_testing::g_open = false;
}

void vsyslog(int priority, const char* format, va_list args)
{
    kv_testing::Record(priority, format, args);
}

void syslog(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    kv_testing::Record(priority, format, args);
    va_end(args);
}

// The forms a fortified build calls.
void __syslog_chk(int priority, int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    kv_testing::Record(priority, format, args);
    va_end(args);
}

void __vsyslog_chk(int priority, int, const char* format, va_list args)
{
    kv_testing::Record(priority, format, args);
}

}  // extern "C"
