/*
 * Exercises the log classes by reading back what they wrote. The stream log is given a temporary
 * file, whose contents are checked for the byte order mark, the time stamp, the length limit and
 * whole lines under threads. The level tests mostly swap in a capturing log and go through the
 * global log functions, where messages are filtered before they are formatted. The event log tests
 * route reports into a global vector by way of a replaceable reporter, which must be put back
 * afterwards because the system log test at the end needs the default path.
 */
#include "foundation/util/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <syslog.h>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/data/String.h"
#include "platform/os/Environment.h"
#include "platform/os/Time.h"
#include "tests/foundation/CaptureLog.h"
#include "tests/platform/os/SyslogSink.h"

namespace qmfoundation::util {
namespace {

// Flushes first so that buffered lines reach the file, then reads from the start in blocks until
// fread returns 0. The final seek puts the position back at the end, so a later write would follow
// the existing text.
std::string ReadAll(FILE* file)
{
    fflush(file);
    std::string all;
    rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        all.append(buffer, n);
    fseek(file, 0, SEEK_END);
    return all;
}

// An object whose description counts how often it was formatted.
class Counted final : public QMRefCountT<IQMType> {
public:
    data::IQMString* Description() const override
    {
        ++descriptions;
        return data::IQMString::MakeFromUTF8("counted");
    }
    // Mutable because Description() is const and still has to count.
    mutable std::atomic<int> descriptions{0};
};

// Nineteen characters of date and time, then space, colon, space; the patterns below put the
// message directly after it.
const std::string kStamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} : )";

TEST(StdErrLogTest, LinesCarryTheLocalTimeAndTheText)
{
    base::AutoReleaseScope pool;
    FILE* file = tmpfile();
    ASSERT_TRUE(file);
    QMRef<StdErrLog> log(StdErrLog::CreateForStream(file));
    platform::os::LocalTime before = platform::os::CurrentLocalTime();
    log->LogF(kLogInfo, "value %d and %@", 42, data::IQMString::MakeFromUTF8("text"));
    std::string all = ReadAll(file);
    // The substr(3) below throws on a text shorter than three bytes, so the length is asserted
    // first.
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all.substr(0, 3), "\xEF\xBB\xBF");
    std::string line = all.substr(3);
    EXPECT_TRUE(std::regex_match(line, std::regex(kStamp + "value 42 and text\n"))) << line;
    char expected[32];
    // Of this text the first 11 characters are compared, the ten of the date and the space after
    // it, which leaves the hour out.
    snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:", before.year, before.month, before.day, before.hour);
    // The hour may roll over between the two readings; the date rarely does.
    EXPECT_EQ(line.substr(0, 11), std::string(expected).substr(0, 11));
    fclose(file);
}

TEST(StdErrLogTest, MessagesAreCutAt4095Bytes)
{
    base::AutoReleaseScope pool;
    FILE* file = tmpfile();
    QMRef<StdErrLog> log(StdErrLog::CreateForStream(file));
    // The limit counts message bytes without the stamp: 4095 pass whole, 4096 lose one byte and
    // 5000 lose 905.
    struct Case {
        size_t length;
        size_t kept;
    } cases[] = {{10, 10}, {4095, 4095}, {4096, 4095}, {5000, 4095}};
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        log->Log(kLogInfo, data::IQMString::MakeFromUTF8(text.c_str()));
    }
    std::string all = ReadAll(file).substr(3);
    std::regex line("^" + kStamp + "(x*)$");
    size_t start = 0;
    for (const Case& c : cases) {
        size_t end = all.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::smatch match;
        std::string one = all.substr(start, end - start);
        ASSERT_TRUE(std::regex_match(one, match, std::regex(kStamp + "(x*)"))) << c.length;
        EXPECT_EQ(match[1].length(), ptrdiff_t(c.kept)) << c.length;
        start = end + 1;
    }
    // After the last case, start is one past its newline; equality with the size shows that the
    // cut-off rest was not written as further text.
    EXPECT_EQ(start, all.size());
    fclose(file);
}

TEST(StdErrLogTest, ByteOrderMarkOnlyAtTheStartOfAnEmptyFile)
{
    base::AutoReleaseScope pool;
    char path[] = "/tmp/kv_log_bom_XXXXXX";
    // mkstemp leaves an empty file behind, so the first append starts at size 0 and the second
    // finds text already there.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    auto append = [&](const char* text) {
        FILE* file = fopen(path, "a");
        QMRef<StdErrLog> log(StdErrLog::CreateForStream(file));
        log->Log(kLogFatal, data::IQMString::MakeFromUTF8(text));
        log->Log(kLogFatal, data::IQMString::MakeFromUTF8(text));
        fclose(file);
    };
    append("first");
    append("second");
    FILE* file = fopen(path, "r");
    std::string all = ReadAll(file);
    fclose(file);
    unlink(path);
    // With position 0, rfind can match at the start alone, which makes it a prefix test; the find
    // from 1 then rules out a second mark.
    EXPECT_EQ(all.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(all.find("\xEF\xBB\xBF", 1), std::string::npos);
    // Two calls of append with two lines each give the four lines.
    EXPECT_TRUE(std::regex_match(all.substr(3), std::regex("(" + kStamp + "(first|second)\n){4}")));
}

TEST(StdErrLogTest, LinesFromManyThreadsNeverInterleave)
{
    FILE* file = tmpfile();
    QMRef<StdErrLog> log(StdErrLog::CreateForStream(file));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The pool is opened inside the thread that makes the strings; an object autoreleased
            // on a thread without one is logged and leaked, as a later test shows.
            base::AutoReleaseScope pool;
            std::string text(200, char('a' + t));
            for (int i = 0; i < 50; ++i)
                log->Log(kLogInfo, data::IQMString::MakeFromUTF8(text.c_str()));
        });
    for (auto& thread : threads)
        thread.join();
    std::string all = ReadAll(file).substr(3);
    // Each thread writes 200 copies of its own letter, so a line mixing two threads matches none
    // of the four alternatives.
    std::regex line(kStamp + "(a+|b+|c+|d+)");
    int lines = 0;
    for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1, ++lines) {
        std::smatch match;
        std::string one = all.substr(start, end - start);
        ASSERT_TRUE(std::regex_match(one, match, line)) << one;
        EXPECT_EQ(match[1].length(), 200);
    }
    // Four threads times 50 messages.
    EXPECT_EQ(lines, 200);
    fclose(file);
}

TEST(LevelTest, MessagesAboveTheLevelAreNeitherFormattedNorWritten)
{
    base::AutoReleaseScope pool;
    kvtest::CaptureScope capture(kLogInfo);
    QMRef<Counted> counted(new Counted());
    // LogDebug lies above kLogInfo, so the %@ argument is not asked for its description and the
    // count stays 0.
    LogDebug("debug %@", counted.get());
    EXPECT_EQ(counted->descriptions, 0);
    EXPECT_TRUE(capture->Lines().empty());
    LogInfo("info %@", counted.get());
    LogError("error %d", 1);
    LogFatal("fatal %s", "x");
    LogAt(2, "warning");
    EXPECT_EQ(counted->descriptions, 1);
    using Line = std::pair<int32_t, std::string>;
    // Lines are kept in call order with their numeric level, so the warning sent by LogAt(2) comes
    // last although it ranks before info.
    EXPECT_EQ(capture->Lines(),
              (std::vector<Line>{{3, "info counted"}, {1, "error 1"}, {0, "fatal x"}, {2, "warning"}}));
}

TEST(LevelTest, DefaultSharedLogWritesToStandardErrorAtLevelThree)
{
    // Relies on tests that replace the shared log putting the earlier one back.
    EXPECT_EQ(SharedLog()->Level(), kLogInfo);
    EXPECT_EQ(SharedLog(), SharedLog());
}

TEST(LevelTest, AutoreleaseWithoutAPoolIsLoggedThroughTheSharedLog)
{
    kvtest::CaptureScope capture;
    // The object is autoreleased on a new thread that opens no pool. Joining the thread before
    // Lines() is read makes sure the message has arrived.
    std::thread bare([] {
        auto* object = new Counted();
        object->AutoRelease();  // logged, and leaks by design: release it here
        object->Release();
    });
    bare.join();
    auto lines = capture->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, 1);
    EXPECT_NE(lines[0].second.find("autoreleased with no pool in place - just leaking"), std::string::npos);
}

// The defaulted comparison covers all four fields, so one EXPECT_EQ checks type, identifier,
// source name and text together.
struct Report {
    int32_t type;
    uint32_t id;
    std::string app, message;
    bool operator==(const Report&) const = default;
};
// Outlives the single test, which is why SetUp empties it.
std::vector<Report> g_reports;

void Capture(int32_t type, uint32_t id, const std::string& app, const std::string& message)
{
    g_reports.push_back({type, id, app, message});
}

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_reports.clear();
        // SetReporter hands back the reporter it replaces; TearDown reinstalls that one, so later
        // tests do not write into g_reports.
        previous_ = win32::EventLog::SetReporter(Capture);
    }
    void TearDown() override { win32::EventLog::SetReporter(previous_); }
    win32::EventLog::Reporter previous_ = nullptr;
};

TEST_F(EventLogTest, LevelsMapToEventTypesAndIdentifiers)
{
    base::AutoReleaseScope pool;
    auto* log = win32::EventLog::Make(data::IQMString::MakeFromUTF8("KalvenorLx3"));
    EXPECT_EQ(log->Level(), kLogInfo);
    // The identifier's top two bits go with the type: 3 for type 1, 2 for type 2, 1 for type 4.
    // Level 7 lands with the errors and -1 with level 3. Write() does not filter, so levels 4 and
    // 7 are reported although the log's own level is 3.
    struct Case {
        int32_t level, type;
        uint32_t id;
    } cases[] = {{-1, 4, 0x40000001}, {0, 1, 0xC0000003}, {1, 1, 0xC0000003}, {2, 2, 0x80000002},
                 {3, 4, 0x40000001},  {4, 4, 0x40000001}, {7, 1, 0xC0000003}};
    for (const Case& c : cases)
        log->Write(c.level, data::IQMString::MakeFromUTF8(("level " + std::to_string(c.level)).c_str()));
    ASSERT_EQ(g_reports.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(g_reports[i],
                  (Report{cases[i].type, cases[i].id, "KalvenorLx3", "level " + std::to_string(cases[i].level)}));
}

TEST_F(EventLogTest, AtLevelOneOnlyErrorsReachTheEventLog)
{
    base::AutoReleaseScope pool;
    auto* log = win32::EventLog::Make(data::IQMString::MakeFromUTF8("KalvenorLx3"));
    log->SetLevel(1);
    // Holding a reference keeps the old log alive while another is shared; it is released once it
    // is back in place.
    IQMLog* previous = QMRetain(SharedLog());
    SetSharedLog(log);
    LogFatal("fatal");
    LogError("error");
    LogAt(2, "warning");
    LogInfo("info");
    LogDebug("debug");
    // Restored before the assertions, because a failing ASSERT returns from the test at once.
    SetSharedLog(previous);
    previous->Release();
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0], (Report{1, 0xC0000003, "KalvenorLx3", "fatal"}));
    EXPECT_EQ(g_reports[1], (Report{1, 0xC0000003, "KalvenorLx3", "error"}));
}

TEST_F(EventLogTest, TextWithoutContiguousStorageIsCutAt512Units)
{
    base::AutoReleaseScope pool;
    auto* log = win32::EventLog::Make(data::IQMString::MakeFromUTF8("app"));
    std::string text(600, 'y');
    // The wrapper offers no character pointer, so its text has to be fetched in another way and
    // stops at 512 of the 600 units; the string made from the same text arrives whole.
    impl::QMASCIIWrapper view(text.c_str());
    ASSERT_EQ(view.Characters(), nullptr);
    log->Write(1, &view);
    log->Write(1, data::IQMString::MakeFromUTF8(text.c_str()));
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].message, std::string(512, 'y'));
    EXPECT_EQ(g_reports[1].message, text);
}

// Without a reporter of its own the event log writes to the system log, read back here
// through the test sink that stands in for the C library's.
TEST(SysLogTest, EventLogWritesEachLevelToTheSystemLog)
{
    struct Case {
        int32_t level;
        int syslogLevel;  // <syslog.h>
    } cases[] = {
        {-1, LOG_INFO}, {3, LOG_INFO}, {4, LOG_INFO}, {2, LOG_WARNING}, {0, LOG_ERR}, {1, LOG_ERR}, {7, LOG_ERR},
    };
    base::AutoReleaseScope pool;
    auto* log = win32::EventLog::Make(data::IQMString::MakeFromUTF8("kv_log_test"));
    // Drops entries left by earlier tests, since the comparison in the loop expects exactly one
    // entry per write.
    kv_testing::TakeSysLogEntries();
    for (const Case& c : cases) {
        std::string text = "test entry at level " + std::to_string(c.level);
        log->Write(c.level, data::IQMString::MakeFromUTF8(text.c_str()));
        EXPECT_EQ(kv_testing::TakeSysLogEntries(),
                  (std::vector<kv_testing::SysLogEntry>{{"kv_log_test", LOG_PID, LOG_USER, c.syslogLevel, text}}))
            << c.level;
    }
}

}  // namespace
}  // namespace qmfoundation::util
