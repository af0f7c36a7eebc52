/*
 * Checks the calls that stand in front of the closed libraries: modules found by name, colour
 * profiles held by reference count, and starts that fail on request. Each test sets a switch where
 * it needs one, makes the call, then reads the answer, the call log or the last module error.
 * Switches, log and registered name outlive a single call, so the fixture resets around every
 * test, and within a test an earlier switch stays on for later checks.
 */
#include <gtest/gtest.h>

#include "platform/binding/ClosedLibraries.h"

namespace bind = platform::binding;

namespace {

class ClosedLibraries : public ::testing::Test {
protected:
    void SetUp() override { bind::ResetForTesting(); }
    void TearDown() override { bind::ResetForTesting(); }
};

TEST_F(ClosedLibraries, ModulesByNameAndTheirEntries)
{
    struct Case {
        const char16_t* module;
        const char* start;
        const char* stop;
        bind::Failure missing;
    } cases[] = {
        {u"TVK.dll", "TVKInitialize", "TVKTerminate", bind::Failure::kGraphicsModuleMissing},
        {u"Glyphora.dll", "GYInit", "GYCleanup", bind::Failure::kFontModuleMissing},
    };
    for (const Case& c : cases) {
        bind::Module* m = bind::LoadModuleByName(c.module);
        ASSERT_NE(m, nullptr);
        // The second case begins with the 126 left by the first, so this also shows that a
        // successful load clears the error.
        EXPECT_EQ(bind::GetLastModuleError(), 0u);
        auto start = reinterpret_cast<bind::InitEntry>(bind::FindEntry(m, c.start));
        auto stop = reinterpret_cast<bind::TerminateEntry>(bind::FindEntry(m, c.stop));
        ASSERT_NE(start, nullptr);
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(bind::FindEntry(m, "NoSuchEntry"), nullptr);
        start(bind::GetHost(), 1, 0, 0);
        stop();
        // The whole log is compared, so loading a module and looking up entries must add nothing
        // to it. The clear that follows gives the next case an empty log.
        EXPECT_EQ(bind::GetCallLog(), (std::vector<std::string>{c.start, c.stop}));
        bind::ClearCallLog();
        bind::SetFailure(c.missing, true);
        EXPECT_EQ(bind::LoadModuleByName(c.module), nullptr);
        EXPECT_EQ(bind::GetLastModuleError(), 126u);
    }
    EXPECT_EQ(bind::LoadModuleByName(u"Other.dll"), nullptr);
}

int g_released = 0;

TEST_F(ClosedLibraries, GraphicsProfilesGiveTheirEngineReferenceBackOnce)
{
    int engineProfile = 0;
    auto release = [](void*) { ++g_released; };
    g_released = 0;
    bind::GraphicsProfile p = bind::NewColorProfileFromICC(&engineProfile, release);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(bind::GraphicsProfileEngineHandle(p), &engineProfile);
    // The manager takes a reference of its own here, so the maker's release below is not the last
    // one.
    bind::SetUncalibratedProfile(1, p);
    bind::ReleaseGraphicsProfile(p);
    EXPECT_EQ(g_released, 0);  // the graphics manager still holds it
    auto start =
        reinterpret_cast<bind::InitEntry>(bind::FindEntry(bind::LoadModuleByName(u"TVK.dll"), "TVKInitialize"));
    auto stop =
        reinterpret_cast<bind::TerminateEntry>(bind::FindEntry(bind::LoadModuleByName(u"TVK.dll"), "TVKTerminate"));
    start(bind::GetHost(), 267030, 0, 0);
    // Stopping the manager gives up the profile it held for kind 1, which takes the count from 0
    // to 1.
    stop();
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(bind::GetUncalibratedProfile(1), 0u);
    EXPECT_EQ(bind::NewColorProfileFromICC(nullptr, release), 0u);
}

TEST_F(ClosedLibraries, StartsAnswerAndFailOnRequest)
{
    EXPECT_EQ(bind::ColorEngineStart(bind::GetHost(), 0), 1);
    bind::SetFailure(bind::Failure::kColorEngineAnswersZero, true);
    EXPECT_EQ(bind::ColorEngineStart(bind::GetHost(), 0), 0);
    EXPECT_TRUE(bind::XMPInitialize());
    bind::SetFailure(bind::Failure::kXMPInitializeFails, true);
    EXPECT_FALSE(bind::XMPInitialize());
    // The switch for answering false is still on, so this also shows that throwing wins over it.
    bind::SetFailure(bind::Failure::kXMPInitializeThrows, true);
    EXPECT_THROW(bind::XMPInitialize(), bind::ClosedLibraryError);
    bind::SetFailure(bind::Failure::kBindingUtilitiesThrow, true);
    EXPECT_THROW(bind::BindingUtilitiesStart(bind::GetHost()), bind::ClosedLibraryError);
    bind::AppRegistration r = 0;
    EXPECT_EQ(bind::RegisterApplication(&r, "KalvenorLx3", 1), 0);
    EXPECT_NE(r, 0u);
    EXPECT_EQ(bind::GetRegisteredApplication(), "KalvenorLx3");
    EXPECT_EQ(bind::UnRegisterApplication(r), 0);
    EXPECT_EQ(bind::GetRegisteredApplication(), "");
}

}  // namespace
