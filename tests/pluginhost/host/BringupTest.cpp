// The host's bring-up and stop through the thumbnail library's hooks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "platform/binding/ClosedLibraries.h"
#include "pluginhost/host/SuiteProvider.h"
#include "tests/pluginhost/host/RecordedPage.h"
#include "vantorcommon/FindFolder.h"
#include "pluginhost/host/PluginHost.h"
#include "pluginhost/manager/Manager.h"
#include "tests/vantorcommon/TempFolder.h"
#include "thumbmeta/Bringup.h"
#include "thumbmeta/PluginHostCalls.h"

namespace {

using pluginhost_testing::TempFolder;
namespace hv = Honeyvine;

// Drives the plug-in host through the thumbnail library's start and stop calls and looks at the
// manager's state afterwards. SetUp points the shared folder and the application folder at empty
// temporary folders and installs the host without starting it. Each test first lays out the
// plug-in files it needs, then calls StartPluginHost, because files added later would come too
// late for the search. TearDown stops the host and checks that the manager's open count is back at
// zero, even for the test that never opened it.
class BringupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(setenv("KALVENOR_COMMON_FILES", common.path.c_str(), 1), 0);
        ClearFolderCacheForTesting();
        auto params = std::make_shared<ThumbMetaLib::TMLInitParams>();
        params->applicationFolder = ThumbMetaLib::TMLInitParams::NewString(service.path.c_str());
        params->host = platform::binding::GetHost();
        ThumbMetaLib::SetInitParams(params);
        Honeyvine::InstallPluginHost();
    }
    void TearDown() override
    {
        uint32_t w1 = 0, w2 = 0;
        ThumbMetaLib::StopPluginHost(&w1, &w2);
        EXPECT_EQ(hv::S().openCount, 0);
        ThumbMetaLib::SetInitParams(nullptr);
        unsetenv("KALVENOR_COMMON_FILES");
        ClearFolderCacheForTesting();
    }
    // Each pair is a test library's name without its ending and the file name it gets in the
    // folder, since the file name matters to the policies. An empty list still creates the folder,
    // and that is enough for the host to become ready.
    std::string PluginsFolder(const std::vector<std::pair<std::string, std::string>>& plugins)
    {
        const std::string folder = service.Folder("Plug-Ins");
        for (const auto& [from, to] : plugins)
            std::filesystem::copy_file(std::string(KV_TEST_PLUGIN_DIR) + "/" + from + ".so", folder + "/" + to);
        return folder;
    }
    static HVPlugin* Named(const char* name)
    {
        HVPlugin* p = nullptr;
        (void)hv::FindNamedPlugin(name, &p);  // not found leaves p null
        return p;
    }

    TempFolder common;
    TempFolder service;
};

// Unlike the tests with an empty Plug-Ins folder, this one has no folder at all, so the manager
// must stay closed.
TEST_F(BringupTest, NoFolderOpensNothing)
{
    ThumbMetaLib::StartPluginHost();
    EXPECT_FALSE(Honeyvine::PluginHostReady());
    EXPECT_EQ(hv::S().openCount, 0);
}

TEST_F(BringupTest, EveryHostSuiteIsAcquirableAndAnswers)
{
    PluginsFolder({{"hp_suites", "suites.so"}});
    ThumbMetaLib::StartPluginHost();
    ASSERT_TRUE(Honeyvine::PluginHostReady());
    EXPECT_EQ(hv::S().openCount, 1);
    HVPlugin* caller = Named("Suite Caller");
    ASSERT_NE(caller, nullptr);
    // RTLD_NOLOAD gives the copy the host has loaded, so FailedLine and RecordedPage tell what
    // happened during the host's own calls.
    void* module = dlopen(caller->fileSpec, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    // The plug-in runs its checks itself and keeps the line of the first failure; 0 means none
    // failed.
    auto failedLine = reinterpret_cast<int (*)()>(dlsym(module, "FailedLine"));
    ASSERT_NE(failedLine, nullptr);
    EXPECT_EQ(failedLine(), 0) << "first failed check at SuitesPlugin.c line " << failedLine();
    // The page the plug-in recorded through the suite renders as cairo draws it.
    auto recordedPage = reinterpret_cast<void* (*)()>(dlsym(module, "RecordedPage"));
    ASSERT_NE(recordedPage, nullptr);
    // Taken and drawn while the host is running, because the plug-in's reference ends at its
    // shutdown.
    void* page = recordedPage();
    ASSERT_NE(page, nullptr);
    pluginhost_testing::ExpectPageAsCairoDrawsIt(page);  // the plug-in releases it when it shuts down
    dlclose(module);
    // Comparing both flags with COMPLETED alone also demands that BROKEN is clear.
    EXPECT_EQ(caller->flags & (HV_FLAG_COMPLETED | HV_FLAG_BROKEN), uint32_t(HV_FLAG_COMPLETED));
}

// The two policies leave different traces. A file whose name starts with a tilde is never listed,
// so Named gives null; a refused plug-in is listed but marked broken.
TEST_F(BringupTest, PoliciesSkipTildeFilesAndRefuseTheHelperPlugins)
{
    PluginsFolder({{"hp_plain", "~plain.so"},
                   {"hp_helper", "helper.so"},
                   {"hp_xknd", "xknd.so"},
                   {"hp_asks_host", "asks~host.so"}});
    ThumbMetaLib::StartPluginHost();
    ASSERT_TRUE(Honeyvine::PluginHostReady());
    EXPECT_EQ(Named("Plain"), nullptr);
    HVPlugin* asks = Named("Asks Host");  // a tilde later in the name is no reason to skip
    ASSERT_NE(asks, nullptr);
    EXPECT_TRUE(asks->flags & HV_FLAG_COMPLETED);
    for (const char* refused : {"GZHelp Plugin", "Refused Kind"}) {
        HVPlugin* p = Named(refused);
        ASSERT_NE(p, nullptr) << refused;
        // BROKEN set and STARTED clear: the plug-in was turned down before it was started.
        EXPECT_EQ(p->flags & (HV_FLAG_BROKEN | HV_FLAG_STARTED), uint32_t(HV_FLAG_BROKEN)) << refused;
    }
}

TEST_F(BringupTest, HostPluginExportsTheHostAndStartsWhenAsked)
{
    PluginsFolder({});
    ThumbMetaLib::StartPluginHost();
    ASSERT_TRUE(Honeyvine::PluginHostReady());
    HVPlugin* host = Honeyvine::HostPlugin();
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->name, "Keel Runner Host plug-in");
    const HVRawProperty* expt = nullptr;
    ASSERT_EQ(hv::FindPluginProperty(host, HV_VENDOR_KOVR, HV_KEY_EXPORTS, 0, &expt), HV_NO_ERROR);
    ASSERT_NE(expt, nullptr);
    // The exported name begins eight bytes into the property's data.
    EXPECT_STREQ(reinterpret_cast<const char*>(HV_RAW_DATA(expt)) + 8, "Kovra Vantor");
    // Started with the internal plug-ins; stopped again, an exporter query starts it.
    EXPECT_TRUE(host->flags & HV_FLAG_STARTED);
    // Clearing the flag by hand makes the host plug-in look stopped, so that the exporter query
    // has something to start.
    host->flags &= ~uint32_t(HV_FLAG_STARTED);
    int32_t found = 0;
    ASSERT_EQ(hv::StartExporters(nullptr, "Kovra Vantor", 1, &found), HV_NO_ERROR);
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(host->flags & HV_FLAG_STARTED);
}

TEST_F(BringupTest, SharedFolderFromTheEnvironmentOpensTheManager)
{
    // The application folder gets no Plug-Ins here, so the plug-in can only be found through the
    // shared folder named by the environment.
    const std::string shared = common.Folder("Kovra/Plug-Ins/Lx4/File Formats");
    std::filesystem::copy_file(std::string(KV_TEST_PLUGIN_DIR) + "/hp_suites.so", shared + "/suites.so");
    ThumbMetaLib::StartPluginHost();
    ASSERT_TRUE(Honeyvine::PluginHostReady());
    EXPECT_NE(Named("Suite Caller"), nullptr);
    EXPECT_STREQ(hv::S().firstFolder, shared.c_str());
}

TEST_F(BringupTest, WZImageExtrasIsNotAcquirableAndActionSpecVersionsShareATable)
{
    PluginsFolder({});
    ThumbMetaLib::StartPluginHost();
    const void* table = nullptr;
    EXPECT_EQ(hv::AcquireSuite(nullptr, HV_IMAGE_EXTRAS_SUITE, 2, 0, &table), HV_ERR_SUITE_NOT_FOUND);
    EXPECT_EQ(hv::AcquireSuite(nullptr, HV_IMAGE_EXTRAS_SUITE, 3, 0, &table), HV_ERR_SUITE_NOT_FOUND);
    const void* v3 = nullptr;
    const void* v2 = nullptr;
    ASSERT_EQ(hv::AcquireSuite(nullptr, HV_ACTION_SPEC_SUITE, 3, 0, &v3), HV_NO_ERROR);
    ASSERT_EQ(hv::AcquireSuite(nullptr, HV_ACTION_SPEC_SUITE, 2, 0, &v2), HV_NO_ERROR);
    // The same pointer, not just equal contents: both versions are answered with one table.
    EXPECT_EQ(v2, v3);
}

}  // namespace
