// Worker threads file and remove message information at once: the store stays whole.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pluginhost/host/MessageInfo.h"

namespace {

using namespace Honeyvine;

TEST(MessageInfoThreadsTest, EightThreadsFileAndRemoveTheirOwnRecords)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    // Sized once, so the element addresses that serve as record keys stay fixed while the threads
    // run. Each thread writes its own slot of `failures`, so the counts need no lock.
    std::vector<int> records(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop goes on changing it after the thread starts.
        threads.emplace_back([&, t] {
            const void* record = &records[size_t(t)];
            for (int i = 0; i < kRounds; ++i) {
                if (SetMessageInfo(record, HV_CODE('i', 'm', 'a', 'g'), i) != 0 ||
                    SetMessageInfo(record, HV_CODE('e', 'r', 'r', ' '), t) != 0)
                    ++failures[size_t(t)];
                // Starts at -1, which `i` never equals, so an output left unwritten can't pass for
                // the stored value.
                intptr_t v = -1;
                if (GetMessageInfo(record, HV_CODE('i', 'm', 'a', 'g'), &v) != 0 || v != i)
                    ++failures[size_t(t)];
                if (!HasMessageInfo(record, HV_CODE('e', 'r', 'r', ' ')))
                    ++failures[size_t(t)];
                if (RemoveMessageInfo(record, HV_CODE('e', 'r', 'r', ' ')) != 0 || RemoveAllMessageInfo(record) != 0)
                    ++failures[size_t(t)];
            }
        });
    }
    // The joins come before the counts are read and before the vectors the threads use are
    // destroyed.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[size_t(t)], 0) << "thread " << t;
    EXPECT_EQ(MessageInfoRecordCount(), 0u);
}

}  // namespace
