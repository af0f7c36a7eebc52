/*
 * Tests the formatting helper of VantorLog, the paragraphs a log object writes, and the one log
 * shared by the process. The file is read back while the log is still open, so entries must reach
 * it without waiting for the destructor.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "TempFolder.h"
#include "vantorcommon/VantorLog.h"

namespace {

using pluginhost_testing::TempFolder;
using VantorCommon::VantorLog;

std::string ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

int32_t FormatInto(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* text = nullptr;
    // Format allocates the text; the caller releases it with std::free.
    int32_t n = VantorLog::Format(&text, format, args);
    va_end(args);
    out = text ? text : "";
    std::free(text);
    return n;
}

TEST(VantorLog, FormatsWithoutOutgrowingItsBuffer)
{
    std::string out;
    EXPECT_EQ(FormatInto(out, "%d-%s", 42, "x"), 4);
    EXPECT_EQ(out, "42-x");
    // 1e300 prints 301 digits, a point and six decimals, 308 characters in all.
    int32_t n = FormatInto(out, "%f", 1e300);
    EXPECT_EQ(n, int32_t(out.size()));
    std::vector<char> reference(size_t(std::snprintf(nullptr, 0, "%f", 1e300)) + 1);
    std::snprintf(reference.data(), reference.size(), "%f", 1e300);
    EXPECT_EQ(out, reference.data());
    // The width comes from the arguments: 40 columns and the bar make 41.
    EXPECT_EQ(FormatInto(out, "%*d|", 40, 7), 41);
}

TEST(VantorLog, EntriesAreParagraphsAndTheFileStartsEmpty)
{
    TempFolder t;
    std::string path = t.path + "/VantorLog.txt";
    {
        std::ofstream(path) << "old contents\n";
        VantorLog log{Tarvik::CString(path.c_str())};
        ASSERT_TRUE(log.IsOpen());
        std::string long300(300, 'q');
        log.WriteEntry(Tarvik::CString(long300.c_str()));
        // An entry is written as it stands; its percent signs are not read as a format.
        log.WriteEntry(Tarvik::CString("100% sure %s %d"));
        EXPECT_EQ(ReadAll(path), "<p>" + long300 + "</p>\n<p>100% sure %s %d</p>\n");
        log.SetLevel(0);
        log.WriteEntry(Tarvik::CString("ignored"));
    }
    VantorLog second{Tarvik::CString(path.c_str())};
    second.WriteEntry(Tarvik::CString("again"));
    EXPECT_EQ(ReadAll(path), "<p>again</p>\n");
}

TEST(VantorLog, ProcessLogInApplicationData)
{
    TempFolder t;
    // Has to come before the first GetLog(), since later calls return that same log.
    setenv("XDG_CONFIG_HOME", t.path.c_str(), 1);
    VantorLog::Printf("before %d", 1);  // the log is not open yet: nothing is written
    VantorLog* log = VantorLog::GetLog();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(VantorLog::GetLog(), log);
    // Only the format is expanded. The percent sign in an argument must survive.
    std::string arg = "50% off";
    VantorLog::Printf("%s and %d", arg.c_str(), 3);
    EXPECT_EQ(ReadAll(t.path + "/Kovra/Vantor Lx4/VantorLog.txt"), "<p>50% off and 3</p>\n");
}

}  // namespace
