// Start-up order, suite retries, shut-down order, library unloading and containment.
#include <algorithm>

#include "tests/pluginhost/manager/ManagerFixture.h"

namespace {

using namespace pluginhost_testing;
namespace hv = Honeyvine;

class StartupTest : public ManagerTest {};

size_t LogIndex(const std::string& entry)
{
    // Finds the first matching entry, or the size of the log if there is none. Two positions
    // compared with "less than" therefore also prove that the earlier entry is present.
    return IndexOf(Log(), entry);
}

HVAccess* AccessOf(HVPlugin* p)
{
    HVAccess* a = nullptr;
    (void)hv::FindAccess(p, &a);  // none leaves a null
    return a;
}

TEST_F(StartupTest, OrderingGroupsComeFirstInTheirOrder)
{
    AddPluginFolder({"tp_plain", "tp_ask", "tp_expt", "tp_stsp"});
    ASSERT_EQ(hv::StartUpEverything(), HV_NO_ERROR);
    const auto names = PluginNames();
    // Four plug-ins come from the folder, and the manager's own adapter plug-in, at the head of
    // the list, makes five.
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[0], "Honeyvine 2 Adapter Plugin");
    EXPECT_EQ(names[1], "Stsp");
    EXPECT_EQ(names[2], "Expt");
    EXPECT_EQ(names[3], "Ask");
    EXPECT_EQ(names[4], "Plain");
    const size_t stsp = LogIndex("stsp:HV Interface/Startup");
    const size_t expt = LogIndex("expt:HV Interface/Startup");
    const size_t ask = LogIndex("ask:HV Interface/Startup");
    const size_t plain = LogIndex("plain:HV Interface/Startup");
    // Once the last position is known to lie inside the log, the three comparisons below show that
    // the other entries are there too, because a missing one would give the log's size and fail.
    ASSERT_LT(plain, Log().size());
    EXPECT_LT(stsp, expt);
    EXPECT_LT(expt, ask);
    EXPECT_LT(ask, plain);
    for (const char* name : {"Stsp", "Expt", "Ask", "Plain"})
        EXPECT_EQ(PluginNamed(name)->flags & (HV_FLAG_STARTED | HV_FLAG_COMPLETED),
                  uint32_t(HV_FLAG_STARTED | HV_FLAG_COMPLETED))
            << name;
}

TEST_F(StartupTest, ASuiteAddedLaterGivesTheLackingPluginItsRetry)
{
    // "Needs" is in the first ordering group, so it starts before the plain provider.
    AddPluginFolder({"tp_needs", "tp_provider_of"});
    ASSERT_EQ(hv::StartUpEverything(), HV_NO_ERROR);
    const auto starts = std::count(Log().begin(), Log().end(), "needs:HV Interface/Startup");
    // The first start fails for want of the suite, and the second follows once the provider has
    // added it. LogIndex finds the first of the two, which is why it stands before the provider's
    // start.
    EXPECT_EQ(starts, 2);
    EXPECT_LT(LogIndex("needs:HV Interface/Startup"), LogIndex("provider:HV Interface/Startup"));
    HVPlugin* needs = PluginNamed("Needs");
    ASSERT_NE(needs, nullptr);
    EXPECT_TRUE(needs->flags & HV_FLAG_COMPLETED);
    EXPECT_TRUE(PluginNamed("Provider")->flags & HV_FLAG_PROVIDER);
}

TEST_F(StartupTest, SuiteProviderIsShutDownLastAndNoShutdownFlagIsHonoured)
{
    // The provider stands first among the plug-ins, so only its flag keeps it for last.
    AddPluginFolder({"tp_provider_first", "tp_plain", "tp_ask", "tp_noshut"});
    ASSERT_EQ(hv::StartUpEverything(), HV_NO_ERROR);
    // Drops the start-up entries, so that what is read below was sent by shutting down or closing.
    Log().clear();
    ASSERT_EQ(hv::ShutDownEverything(), HV_NO_ERROR);
    ASSERT_EQ(hv::CloseManager(), HV_NO_ERROR);
    std::vector<std::string> shutdowns;
    for (const auto& e : Log()) {
        // The part before the colon is the plug-in's log name, so "plain:HV Interface/Shutdown"
        // becomes "plain".
        if (e.find("HV Interface/Shutdown") != std::string::npos)
            shutdowns.push_back(e.substr(0, e.find(':')));
    }
    // Four plug-ins were loaded and the one named "noshut" is left out, which leaves plain, ask
    // and provider.
    ASSERT_EQ(shutdowns.size(), 3u);
    EXPECT_EQ(shutdowns.back(), "provider");
    EXPECT_EQ(std::count(shutdowns.begin(), shutdowns.end(), "noshut"), 0);
}

TEST_F(StartupTest, ReleasePropertyUnloadsRightAfterStartAndReleaseNeverUnloads)
{
    AddPluginFolder({"tp_relp", "tp_plain"});
    ASSERT_EQ(hv::StartUpEverything(), HV_NO_ERROR);
    EXPECT_EQ(AccessOf(PluginNamed("RelP")), nullptr);
    // The unload message must have been logged, so the library was told before its access went
    // away.
    EXPECT_LT(LogIndex("relp:HV Access/Unload"), Log().size());
    HVAccess* plain = AccessOf(PluginNamed("Plain"));
    ASSERT_NE(plain, nullptr);
    // No user is left after start-up, yet the library stays loaded. One more release reports an
    // error instead of counting below zero, and the same access is still there afterwards.
    EXPECT_EQ(plain->users, 0);
    EXPECT_EQ(hv::ReleaseAccess(plain), HV_ERR_ACCESS_RELEASED);
    EXPECT_EQ(AccessOf(PluginNamed("Plain")), plain);
}

TEST_F(StartupTest, ThrowingEntryFailsTheCallAndTheManagerGoesOn)
{
    AddPluginFolder({"tp_throw", "tp_plain"});
    ASSERT_EQ(hv::StartUpEverything(), HV_NO_ERROR);
    HVPlugin* thrower = PluginNamed("Throw");
    ASSERT_NE(thrower, nullptr);
    const hv::Atoms& atoms = hv::S().atoms;
    // A value the call would not produce by itself, so the zero expected below must have been
    // written by the failing call.
    HVError result = 12345;
    EXPECT_EQ(hv::SendMessage(thrower, atoms.hvInterface, atoms.about, nullptr, &result), HV_ERR_NO_ADAPTER);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(AccessOf(thrower)->users, 1);  // a failed call keeps its access
    // The flag has to be cleared even when the entry is left by an exception, or the plug-in would
    // go on looking busy.
    EXPECT_EQ(thrower->flags & HV_FLAG_IN_CALL, 0u);
    EXPECT_EQ(hv::SendMessage(PluginNamed("Plain"), atoms.hvInterface, atoms.about, nullptr, &result), HV_NO_ERROR);
    // The test plug-in throws on "About" alone, so a start message shows that the earlier throw
    // did not shut it out for good.
    EXPECT_EQ(hv::SendMessage(thrower, atoms.hvInterface, atoms.startup, nullptr, &result), HV_NO_ERROR);
}

TEST_F(StartupTest, FailingStartMarksBrokenAndMissingEntryFallsBackToPluginMain)
{
    AddPluginFolder({"tp_failing", "tp_pluginmain"});
    ASSERT_EQ(hv::StartUpEverything(), HV_NO_ERROR);
    HVPlugin* failing = PluginNamed("Failing");
    // StartUpEverything still reported success: one plug-in's failure is kept in its own flags and
    // does not stop the others.
    EXPECT_EQ(failing->flags & (HV_FLAG_BROKEN | HV_FLAG_SKIP_SHUTDOWN),
              uint32_t(HV_FLAG_BROKEN | HV_FLAG_SKIP_SHUTDOWN));
    HVPlugin* fallback = PluginNamed("Fallback");
    EXPECT_TRUE(fallback->flags & HV_FLAG_COMPLETED);
    EXPECT_LT(LogIndex("pluginmain:HV Interface/Startup"), Log().size());
}

TEST_F(StartupTest, AFileThatIsNoLibraryMakesNoPlugin)
{
    // Sixty-four equal bytes cannot form a library header, so the name ends in ".so" but nothing
    // can be loaded from it.
    folder.File("garbage.so", std::string(64, '\x7f'));
    AddPluginFolder({"tp_plain"});
    ASSERT_EQ(hv::StartUpEverything(), HV_NO_ERROR);
    // The two are the manager's adapter plug-in and "Plain".
    EXPECT_EQ(PluginNames().size(), 2u);
}

TEST_F(StartupTest, PluginWhoseLibraryVanishedIsBrokenAndGetsNoShutdown)
{
    AddPluginFolder({"tp_plain"});
    // Discovery runs while the file still exists, so the plug-in gets into the list. The file is
    // removed before the start, which is the step that then needs the library.
    ASSERT_EQ(hv::DiscoverPlugins(), HV_NO_ERROR);
    std::filesystem::remove(folder.path + "/tp_plain.so");
    ASSERT_EQ(hv::StartUpEverything(), HV_NO_ERROR);
    HVPlugin* plain = PluginNamed("Plain");
    EXPECT_TRUE(plain->flags & HV_FLAG_BROKEN);
    // The started flag is set although loading failed, so shutting down must heed more than this
    // flag to leave the plug-in out.
    EXPECT_TRUE(plain->flags & HV_FLAG_STARTED);
    Log().clear();
    ASSERT_EQ(hv::ShutDownEverything(), HV_NO_ERROR);
    ASSERT_EQ(hv::CloseManager(), HV_NO_ERROR);
    EXPECT_TRUE(Log().empty());
}

TEST_F(StartupTest, EmptyListAsksTheFilterOnceAndAZeroAnswerStops)
{
    static int asked = 0;
    // The lambda below must capture nothing to become a plain function pointer, hence the static.
    // Setting it here makes a repeated run of the test count from zero again.
    asked = 0;
    // The fixture opened the manager without a filter, so it is closed and opened again with one.
    // TearDown closes this second opening.
    ASSERT_EQ(hv::CloseManager(), HV_NO_ERROR);
    procs = HVHostProcs{};
    procs.filter = [](int32_t selector, const void*) -> int32_t {
        if (selector == HV_FILTER_PLAIN_PLUGINS) {
            ++asked;
            return 0;
        }
        return 0;
    };
    ASSERT_EQ(hv::OpenManager(&procs, nullptr, 0), HV_NO_ERROR);
    EXPECT_EQ(hv::StartUpEverything(), HV_ERR_HOST_STOP);
    EXPECT_EQ(asked, 1);
}

// Two internal plug-ins whose purge answers each bring the other's library back, so
// that every purge round unloads something.
HVPlugin* g_churn[2];
int g_rounds = 0;

// Purge answer for the two churn plug-ins. It agrees to the unload of its own library, then
// acquires and releases the other one, which leaves that one loaded without users for the next
// round. While the manager is in the Disposing state it brings nothing back and counts no round.
HVError ChurnPurge(HVAtom, HVAccess* access, int32_t* unload)
{
    *unload = 1;
    if (hv::S().runState == hv::RunState::Disposing)
        return HV_NO_ERROR;
    for (int i = 0; i < 2; ++i) {
        if (access->plugin != g_churn[i])
            continue;
        ++g_rounds;
        HVAccess* other = nullptr;
        // With two entries, 1 - i is the other index: 0 gives 1 and 1 gives 0.
        HVError e = hv::AcquireAccess(g_churn[1 - i], &other);
        if (e == HV_NO_ERROR)
            e = hv::ReleaseAccess(other);
        return e;
    }
    return HV_NO_ERROR;
}

TEST_F(StartupTest, DisposingRepeatsIdlePurgesAtMostSixTimes)
{
    auto handler = [](HVAtom, HVAtom, void*) { return HVError(0); };
    ASSERT_EQ(hv::AddInternalPlugin("Churn A", handler, 0, &g_churn[0]), HV_NO_ERROR);
    ASSERT_EQ(hv::AddInternalPlugin("Churn B", handler, 0, &g_churn[1]), HV_NO_ERROR);
    // Only the first churn library is loaded and idle when disposing begins.
    for (HVAccess* a; (a = AccessOf(g_churn[1])) != nullptr;)
        ASSERT_EQ(hv::UnloadAccess(a), HV_NO_ERROR);
    HVAccess* a = nullptr;
    ASSERT_EQ(hv::AcquireAccess(g_churn[0], &a), HV_NO_ERROR);
    // Writing zero makes the access idle however many users it had, so the first purge round can
    // take it.
    a->users = 0;
    g_rounds = 0;
    int32_t count = 0;
    ASSERT_EQ(hv::Dispose(ChurnPurge, &count), HV_NO_ERROR);
    // Without a limit the two would revive each other for ever. Each of the six rounds asks the
    // one churn library that is idle then, so at least six unloads are counted.
    EXPECT_EQ(g_rounds, 6);
    EXPECT_GE(count, 6);
}

TEST_F(StartupTest, FlushAsksPurgingPluginsAndUnloadsIdleLibraries)
{
    AddPluginFolder({"tp_purger", "tp_plain"});
    ASSERT_EQ(hv::StartUpEverything(), HV_NO_ERROR);
    int32_t count = 0;
    ASSERT_EQ(hv::Flush(nullptr, &count), HV_NO_ERROR);
    EXPECT_LT(LogIndex("purger:HV Cache/Plug-in Purge"), Log().size());
    // A position equal to the log's size means the entry is missing: "Plain" is not asked, yet its
    // idle library is unloaded all the same.
    EXPECT_EQ(LogIndex("plain:HV Cache/Plug-in Purge"), Log().size());
    EXPECT_EQ(AccessOf(PluginNamed("Plain")), nullptr);
    EXPECT_EQ(AccessOf(PluginNamed("Purger")), nullptr);
    EXPECT_GE(count, 2);
}

TEST_F(StartupTest, ExportersStartByNameAndVersion)
{
    AddPluginFolder({"tp_expt"});
    // The plug-ins are discovered but not started, so the started flag checked at the end must
    // come from StartExporters.
    ASSERT_EQ(hv::DiscoverPlugins(), HV_NO_ERROR);
    // Starts at 1 so that the 0 below is known to be written by the call. A version that is not
    // exported counts as success with nothing found.
    int32_t found = 1;
    ASSERT_EQ(hv::StartExporters(nullptr, "Exported", 2, &found), HV_NO_ERROR);
    EXPECT_EQ(found, 0);
    ASSERT_EQ(hv::StartExporters(nullptr, "Exported", 1, &found), HV_NO_ERROR);
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(PluginNamed("Expt")->flags & HV_FLAG_STARTED);
}

}  // namespace
