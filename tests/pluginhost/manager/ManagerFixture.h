/*
 * Tests run between SetUp, which empties the log, opens the manager and adds the log suite, and
 * TearDown, which closes the manager if it is still open. A plug-in's report goes through
 * kLogSuite to RecordEvent, which appends it to the one list that Log returns. Tests then look up
 * positions in that list, so the order of the entries is the order of the calls.
 */
#pragma once
// Opens the plug-in manager over a private folder of test plug-ins, with a log suite
// through which the plug-ins report the messages they receive.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pluginhost/manager/Manager.h"
#include "tests/vantorcommon/TempFolder.h"
#include "tests/pluginhost/manager/TestLogSuite.h"

namespace pluginhost_testing {

inline std::vector<std::string>& Log()
{
    // A static inside an inline function is one object for the whole program, so test files that
    // include this header share it.
    static std::vector<std::string> log;
    return log;
}

inline void RecordEvent(const char* plugin, const char* event)
{
    // Entries have the form "plain:HV Interface/Startup", and tests search for that exact text.
    Log().push_back(std::string(plugin) + ":" + event);
}

inline const TestLogSuite kLogSuite = {RecordEvent};

// Copies built test plug-ins ("tp_plain" and so on) into a folder.
inline void CopyPlugins(const std::string& folder, const std::vector<std::string>& names)
{
    for (const auto& n : names) {
        std::filesystem::copy_file(std::string(KV_TEST_PLUGIN_DIR) + "/" + n + ".so", folder + "/" + n + ".so",
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

inline HVPlugin* PluginNamed(const char* name)
{
    HVPlugin* p = nullptr;
    (void)Honeyvine::FindNamedPlugin(name, &p);  // not found leaves p null
    return p;
}

inline std::vector<std::string> PluginNames()
{
    std::vector<std::string> names;
    for (HVPlugin* p = Honeyvine::S().plugins->first; p; p = p->next)
        names.push_back(p->name ? p->name : "");
    return names;
}

inline size_t IndexOf(const std::vector<std::string>& v, const std::string& s)
{
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == s)
            return i;
    }
    // A missing entry gives the size, so a test proves presence by comparing with it.
    return v.size();
}

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log().clear();
        procs = HVHostProcs{};
        ASSERT_EQ(Honeyvine::OpenManager(&procs, nullptr, 0), HV_NO_ERROR);
        ASSERT_EQ(Honeyvine::AddSuite(nullptr, nullptr, TEST_LOG_SUITE, TEST_LOG_SUITE_VERSION, 1, &kLogSuite, nullptr),
                  HV_NO_ERROR);
    }
    void TearDown() override
    {
        // Some tests close the manager themselves, and a second close is skipped for them.
        if (Honeyvine::S().openCount > 0) {
            EXPECT_EQ(Honeyvine::CloseManager(), HV_NO_ERROR);
        }
    }
    void AddPluginFolder(const std::vector<std::string>& names)
    {
        CopyPlugins(folder.path, names);
        ASSERT_EQ(Honeyvine::AddFolder(nullptr, folder.path.c_str()), HV_NO_ERROR);
    }

    HVHostProcs procs{};
    TempFolder folder;
};

}  // namespace pluginhost_testing
