/*
 * Checks the system log wrapper from open to close by reading back what arrives in the test sink.
 * Entries pile up in the sink until they are taken, so each test starts by emptying it and ends by
 * closing the log. Whole entries are compared, which covers the ident, option, facility and level
 * as well as the text.
 */
#include "platform/os/SysLog.h"

#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/platform/os/SyslogSink.h"

namespace platform::os {
namespace {

using kv_testing::SysLogEntry;
using kv_testing::TakeSysLogEntries;

class SysLogTest : public testing::Test {
protected:
    // Taking the entries discards whatever an earlier test left behind.
    void SetUp() override { TakeSysLogEntries(); }
    void TearDown() override { SysLogClose(); }
};

TEST_F(SysLogTest, EntriesReachTheSystemLogWithTheirLevel)
{
    struct Case {
        SysLogSeverity severity;
        const char* message;
        int level;  // <syslog.h>
    } cases[] = {
        {SysLogSeverity::kError, "an error", LOG_ERR},
        {SysLogSeverity::kWarning, "a warning", LOG_WARNING},
        {SysLogSeverity::kInformation, "for information", LOG_INFO},
        // The text is never read as a format.
        {SysLogSeverity::kInformation, "50%% of %d%%", LOG_INFO},
    };
    SysLogOpen("kv_platform_os_test");
    for (const Case& c : cases) {
        SysLogWrite(c.severity, c.message);
        // Comparing the full list also catches an entry written twice. In the last case a format
        // pass would have turned "%%" into "%", so the text must come back unchanged.
        EXPECT_EQ(TakeSysLogEntries(),
                  (std::vector<SysLogEntry>{{"kv_platform_os_test", LOG_PID, LOG_USER, c.level, c.message}}))
            << c.message;
    }
    SysLogClose();
    EXPECT_FALSE(kv_testing::SysLogIsOpen());
}

// The system keeps the ident's pointer: the text must outlive the caller's string and a later
// open under another name.
TEST_F(SysLogTest, IdentOutlivesTheCallersTextAndFollowsTheLastOpen)
{
    {
        std::string ident = std::string("kv_first_") + std::to_string(getpid());
        SysLogOpen(ident);
    }
    // The caller's string is gone by now, and the sink reads the ident pointer only on this write,
    // so a pointer into that string would dangle here.
    SysLogWrite(SysLogSeverity::kWarning, "one");
    SysLogOpen(std::string("kv_second"));
    SysLogWrite(SysLogSeverity::kWarning, "two");
    // Going back to the first name must switch the ident again, even though that name was opened
    // before.
    SysLogOpen(std::string("kv_first_") + std::to_string(getpid()));
    SysLogWrite(SysLogSeverity::kWarning, "three");
    std::string first = "kv_first_" + std::to_string(getpid());
    EXPECT_EQ(TakeSysLogEntries(), (std::vector<SysLogEntry>{{first, LOG_PID, LOG_USER, LOG_WARNING, "one"},
                                                             {"kv_second", LOG_PID, LOG_USER, LOG_WARNING, "two"},
                                                             {first, LOG_PID, LOG_USER, LOG_WARNING, "three"}}));
}

}  // namespace
}  // namespace platform::os
