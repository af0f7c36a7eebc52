// The suite list, the Basic suite and adapters.
#include "tests/pluginhost/manager/ManagerFixture.h"

namespace {

using namespace pluginhost_testing;
namespace hv = Honeyvine;

class SuiteTest : public ManagerTest {};

// The tests compare addresses and never read through them, so two separate integers do as suite
// tables.
const int kTableA = 1;
const int kTableB = 2;

// An internal version of 0 in a search asks for the highest one present. With 1 and 3 added under
// "Versions", the search gives the table of 3, which is kTableB.
TEST_F(SuiteTest, BasicSuiteWithoutInternalVersionGivesTheHighestAdded)
{
    const void* table = nullptr;
    ASSERT_EQ(hv::AcquireSuite(nullptr, HV_BASIC_SUITE, 4, 0, &table), HV_NO_ERROR);
    const void* exact = nullptr;
    ASSERT_EQ(hv::AcquireSuite(nullptr, HV_BASIC_SUITE, 4, 1, &exact), HV_NO_ERROR);
    EXPECT_EQ(table, exact);
    EXPECT_EQ(table, hv::S().basicSuite);
    ASSERT_EQ(hv::AddSuite(nullptr, nullptr, "Versions", 1, 1, &kTableA, nullptr), HV_NO_ERROR);
    ASSERT_EQ(hv::AddSuite(nullptr, nullptr, "Versions", 1, 3, &kTableB, nullptr), HV_NO_ERROR);
    ASSERT_EQ(hv::AcquireSuite(nullptr, "Versions", 1, 0, &table), HV_NO_ERROR);
    EXPECT_EQ(table, &kTableB);
}

TEST_F(SuiteTest, AddingRules)
{
    // Zero is refused here because in a search it stands for "the highest", so a suite stored
    // under it could not be asked for by number.
    EXPECT_EQ(hv::AddSuite(nullptr, nullptr, "S", 1, 0, &kTableA, nullptr), HV_ERR_SUITE_INTERNAL_VERSION);
    ASSERT_EQ(hv::AddSuite(nullptr, nullptr, "S", 1, 1, &kTableA, nullptr), HV_NO_ERROR);
    EXPECT_EQ(hv::AddSuite(nullptr, nullptr, "S", 1, 1, &kTableB, nullptr), HV_ERR_SUITE_EXISTS);

    // A suite added with a null table is merely declared. Adding it again with a table fills in
    // the same entry, so both calls give the same pointer, whereas the suite above, which already
    // had its table, was refused as existing.
    HVSuite* declared = nullptr;
    HVSuite* completed = nullptr;
    ASSERT_EQ(hv::AddSuite(nullptr, nullptr, "Declared", 1, 1, nullptr, &declared), HV_NO_ERROR);
    ASSERT_EQ(hv::AddSuite(nullptr, nullptr, "Declared", 1, 1, &kTableB, &completed), HV_NO_ERROR);
    EXPECT_EQ(declared, completed);
    const void* table = nullptr;
    ASSERT_EQ(hv::AcquireSuite(nullptr, "Declared", 1, 1, &table), HV_NO_ERROR);
    EXPECT_EQ(table, &kTableB);
}

TEST_F(SuiteTest, AFailedSearchRaisesTheNeededFlagOnceWhenTheSuiteArrives)
{
    // Taking the flag also clears it, so the test begins with it down whatever opening the manager
    // did.
    hv::TakeNeededSuiteFlag(nullptr);
    const void* table = nullptr;
    EXPECT_EQ(hv::AcquireSuite(nullptr, "Late", 2, 0, &table), HV_ERR_SUITE_NOT_FOUND);
    EXPECT_EQ(hv::AcquireSuite(nullptr, "Late", 2, 0, &table), HV_ERR_SUITE_NOT_FOUND);
    // A failed search leaves the flag down. It remembers what was missing, and the flag goes up
    // when that suite is added.
    EXPECT_EQ(hv::TakeNeededSuiteFlag(nullptr), 0);
    ASSERT_EQ(hv::AddSuite(nullptr, nullptr, "Late", 2, 1, &kTableA, nullptr), HV_NO_ERROR);
    EXPECT_EQ(hv::TakeNeededSuiteFlag(nullptr), 1);
    ASSERT_EQ(hv::AddSuite(nullptr, nullptr, "Late", 2, 2, &kTableB, nullptr), HV_NO_ERROR);
    // The need was met by the first adding, so a higher internal version of the same suite does
    // not raise the flag again. Two failed searches thus lead to one raise.
    EXPECT_EQ(hv::TakeNeededSuiteFlag(nullptr), 0);
}

TEST_F(SuiteTest, ReleasingMoreThanAcquiredFails)
{
    ASSERT_EQ(hv::AddSuite(nullptr, nullptr, "Counted", 1, 1, &kTableA, nullptr), HV_NO_ERROR);
    const void* table = nullptr;
    ASSERT_EQ(hv::AcquireSuite(nullptr, "Counted", 1, 0, &table), HV_NO_ERROR);
    EXPECT_EQ(hv::ReleaseSuite(nullptr, "Counted", 1, 0), HV_NO_ERROR);
    // The count is back at zero after the first release. The manager tells a suite that exists but
    // is not held from one it does not know, and gives each its own error.
    EXPECT_EQ(hv::ReleaseSuite(nullptr, "Counted", 1, 0), HV_ERR_SUITE_RELEASED);
    EXPECT_EQ(hv::ReleaseSuite(nullptr, "Never Added", 1, 0), HV_ERR_SUITE_NOT_FOUND);
}

TEST_F(SuiteTest, BasicSuiteRefusesNullArguments)
{
    // Calls go through the function table, the way plug-ins make them, so the checks on arguments
    // belong to the table's functions.
    const HVBasicSuite* basic = hv::S().basicSuite;
    const void* table = nullptr;
    void* block = nullptr;
    EXPECT_EQ(basic->AcquireSuite(nullptr, 4, &table), HV_ERR_PARM);
    EXPECT_EQ(basic->AcquireSuite(HV_BASIC_SUITE, 4, nullptr), HV_ERR_PARM);
    EXPECT_EQ(basic->ReleaseSuite(nullptr, 4), HV_ERR_PARM);
    EXPECT_EQ(basic->AllocateBlock(8, nullptr), HV_ERR_PARM);
    EXPECT_EQ(basic->FreeBlock(nullptr), HV_ERR_PARM);
    // Unlike the C library's realloc, this does not treat a null block as a request for a new one.
    EXPECT_EQ(basic->ReallocateBlock(nullptr, 8, &block), HV_ERR_PARM);
    ASSERT_EQ(basic->AllocateBlock(8, &block), HV_NO_ERROR);
    // The same variable gives the old block and receives the new one. The old pointer may no
    // longer be valid after this, so the block is freed through the updated variable.
    ASSERT_EQ(basic->ReallocateBlock(block, 64, &block), HV_NO_ERROR);
    EXPECT_EQ(basic->FreeBlock(block), HV_NO_ERROR);
    EXPECT_EQ(basic->IsEqual("a", "a"), 1);
    EXPECT_EQ(basic->IsEqual("a", nullptr), 0);
    EXPECT_EQ(basic->Undefined(), HV_NO_ERROR);
}

// Names and versions are written out here instead of taken from the header's macros, so a changed
// macro cannot change the test with it. Two of the suites are listed in two versions.
TEST_F(SuiteTest, EveryManagerSuiteIsAcquirableByItsVersion)
{
    const struct {
        const char* name;
        int32_t version;
    } suites[] = {
        {"HV Access Suite", 3},      {"HV Adapters Suite", 3}, {"HV Basic Suite", 4},      {"HV Blocks Suite", 2},
        {"HV Block Debug Suite", 2}, {"HV Caches Suite", 2},   {"HV Files Suite", 3},      {"HV Interface Suite", 2},
        {"HV Plug-ins Suite", 4},    {"HV Plug-ins Suite", 5}, {"HV Properties Suite", 2}, {"HV Properties Suite", 3},
        {"HV Runtime Suite", 5},     {"HV Strings Suite", 2},  {"HV Suites Suite", 2},
    };
    for (const auto& s : suites) {
        // Reset for each suite, so a table left from the one before cannot pass for this one's.
        const void* table = nullptr;
        EXPECT_EQ(hv::AcquireSuite(nullptr, s.name, s.version, 0, &table), HV_NO_ERROR) << s.name;
        EXPECT_NE(table, nullptr) << s.name;
    }
}

TEST_F(SuiteTest, AdapterVersionsReplaceOnlyUpwards)
{
    HVPlugin* first = nullptr;
    HVPlugin* second = nullptr;
    auto handler = [](HVAtom, HVAtom, void*) { return HVError(0); };
    ASSERT_EQ(hv::AddInternalPlugin("Adapter One", handler, 0, &first), HV_NO_ERROR);
    ASSERT_EQ(hv::AddInternalPlugin("Adapter Two", handler, 0, &second), HV_NO_ERROR);
    HVAdapter* a = nullptr;
    ASSERT_EQ(hv::AddAdapter(nullptr, first, "X", 1, &a), HV_NO_ERROR);
    // The higher version takes over the name, so a search for "X" now gives the second plug-in.
    ASSERT_EQ(hv::AddAdapter(nullptr, second, "X", 2, &a), HV_NO_ERROR);
    HVAdapter* found = nullptr;
    ASSERT_EQ(hv::FindAdapter(nullptr, "X", &found), HV_NO_ERROR);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->plugin, second);
    EXPECT_EQ(found->version, 2);
    // With version 2 in place, a lower version and an equal one are both refused. The first
    // plug-in cannot win the name back by adding its adapter again.
    EXPECT_EQ(hv::AddAdapter(nullptr, first, "X", 1, &a), HV_ERR_ADAPTER_EXISTS);
    EXPECT_EQ(hv::AddAdapter(nullptr, first, "X", 2, &a), HV_ERR_ADAPTER_EXISTS);
}

TEST_F(SuiteTest, ForeignAdapterPluginsAreNeverCalledDirectly)
{
    HVPlugin* adapterPlugin = nullptr;
    ASSERT_EQ(hv::AddInternalPlugin(
                  "Foreign Adapter", [](HVAtom, HVAtom, void*) { return HVError(0); }, 0, &adapterPlugin),
              HV_NO_ERROR);
    HVAdapter* foreign = nullptr;
    ASSERT_EQ(hv::AddAdapter(nullptr, adapterPlugin, "Foreign", 1, &foreign), HV_NO_ERROR);
    EXPECT_EQ(foreign->flags & 1u, 1u);  // its plug-in has no 'adpt' property
    HVPlugin* driven = nullptr;
    // The path leads to no file and the call still succeeds, so adding a plug-in does not load its
    // library. What counts is that the adapter name is known, as the last check of this test
    // shows.
    ASSERT_EQ(hv::AddPlugin(nullptr, "/nonexistent/driven.so", nullptr, 0, "Foreign", 0, &driven), HV_NO_ERROR);
    HVError result = 0;
    const hv::Atoms& atoms = hv::S().atoms;
    // Starting the plug-in and acquiring its access are both refused with the same error, while
    // the "about" message further down goes through without one.
    EXPECT_EQ(hv::SendMessage(driven, atoms.hvInterface, atoms.startup, nullptr, &result), HV_ERR_FOREIGN_PLUGIN);
    HVAccess* access = nullptr;
    EXPECT_EQ(hv::AcquireAccess(driven, &access), HV_ERR_FOREIGN_PLUGIN);
    EXPECT_EQ(hv::SendMessage(driven, atoms.hvInterface, atoms.about, nullptr, &result), HV_NO_ERROR);
    EXPECT_EQ(hv::AddPlugin(nullptr, "/x.so", nullptr, 0, "No Such Adapter", 0, &driven), HV_ERR_NO_ADAPTER);
}

}  // namespace
