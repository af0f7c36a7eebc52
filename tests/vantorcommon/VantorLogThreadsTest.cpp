/*
 * Four threads write 50 entries each to one log, each thread with its own letter, so an entry torn
 * or mixed by another thread shows in its length or its letters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "vantorcommon/VantorLog.h"

namespace {

TEST(VantorLogThreads, EntriesFromSeveralThreadsStayWhole)
{
    pluginhost_testing::TempFolder t;
    std::string path = t.path + "/log.txt";
    VantorCommon::VantorLog log{Tarvik::CString(path.c_str())};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&log, i] {
            std::string text(200, char('a' + i));
            for (int k = 0; k < 50; ++k)
                log.WriteEntry(Tarvik::CString(text.c_str()));
        });
    }
    for (auto& th : threads)
        th.join();
    std::ifstream f(path);
    int lines = 0;
    for (std::string line; std::getline(f, line); ++lines) {
        // 200 letters plus 3 for "<p>" and 4 for "</p>".
        ASSERT_EQ(line.size(), 207u);
        // The first character that differs from the entry's letter must be the '<' of the closing
        // tag, at 3 + 200.
        EXPECT_EQ(line.find_first_not_of(line[3], 3), 203u) << line;
    }
    EXPECT_EQ(lines, 200);
}

}  // namespace
