/*
 * Tests the layer that binds closed libraries, first with no fake installed and then against a
 * fake that logs calls and can be told to fail. Modules are loaded by name and their start and
 * stop entries looked up as untyped pointers, which the tests cast before calling. The fake's log,
 * failure switches and registrations are shared by the whole process, so the fixture resets them
 * on both sides of each test.
 */
#include <gtest/gtest.h>

#include "platform/binding/ClosedLibraries.h"
#include "tests/platform/binding/FakeClosedLibraries.h"

namespace bind = platform::binding;
namespace fake = platform::binding::fake;

namespace {

class ClosedLibraries : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    void TearDown() override { fake::Reset(); }
};

// Stays outside the fixture on purpose of its subject: binding nullptr must still leave every call
// here with a working answer.
TEST(OwnStandIns, StartWithoutAFake)
{
    bind::BindClosedLibraries(nullptr);
    EXPECT_EQ(bind::ColorEngineStart(bind::GetHost(), 0), 1);
    EXPECT_TRUE(bind::BindColorInterface());
    EXPECT_TRUE(bind::XMPInitialize());
    bind::AppRegistration first = 0, second = 0;
    EXPECT_EQ(bind::RegisterApplication(&first, "KalvenorLx3", 1), 0);
    EXPECT_EQ(bind::RegisterApplication(&second, "KalvenorLx3", 1), 0);
    EXPECT_NE(first, 0u);
    // Registering the same name twice must give two different handles, neither of them 0.
    EXPECT_NE(first, second);
    EXPECT_NE(bind::LoadModuleByName(u"TVK.dll"), nullptr);
    // A successful load sets the error to 0, and the failed one below leaves 126.
    EXPECT_EQ(bind::GetLastModuleError(), 0u);
    EXPECT_EQ(bind::LoadModuleByName(u"Other.dll"), nullptr);
    EXPECT_EQ(bind::GetLastModuleError(), 126u);
}

TEST_F(ClosedLibraries, ModulesByNameAndTheirEntries)
{
    struct Case {
        const char16_t* module;
        const char* start;
        const char* stop;
        fake::Failure missing;
    } cases[] = {
        {u"TVK.dll", "TVKInitialize", "TVKTerminate", fake::Failure::kGraphicsModuleMissing},
        {u"Glyphora.dll", "GYInit", "GYCleanup", fake::Failure::kFontModuleMissing},
    };
    for (const Case& c : cases) {
        bind::Module* m = bind::LoadModuleByName(c.module);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(bind::GetLastModuleError(), 0u);
        auto start = reinterpret_cast<bind::InitEntry>(bind::FindEntry(m, c.start));
        auto stop = reinterpret_cast<bind::TerminateEntry>(bind::FindEntry(m, c.stop));
        ASSERT_NE(start, nullptr);
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(bind::FindEntry(m, "NoSuchEntry"), nullptr);
        start(bind::GetHost(), 1, 0, 0);
        stop();
        EXPECT_EQ(fake::GetCallLog(), (std::vector<std::string>{c.start, c.stop}));
        // The log is compared as a whole, so the next module must begin with an empty one.
        fake::ClearCallLog();
        // The switch stays on for the next round, so the second module also shows that one
        // module's failure does not affect the other.
        fake::SetFailure(c.missing, true);
        EXPECT_EQ(bind::LoadModuleByName(c.module), nullptr);
        EXPECT_EQ(bind::GetLastModuleError(), 126u);
    }
    EXPECT_EQ(bind::LoadModuleByName(u"Other.dll"), nullptr);
}

// Counts the releases in a global because the callback captures nothing and receives only the
// engine's handle.
int g_released = 0;

TEST_F(ClosedLibraries, GraphicsProfilesGiveTheirEngineReferenceBackOnce)
{
    int engineProfile = 0;
    auto release = [](void*) { ++g_released; };
    g_released = 0;
    bind::GraphicsProfile p = bind::NewColorProfileFromICC(&engineProfile, release);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(bind::GraphicsProfileEngineHandle(p), &engineProfile);
    // The manager takes a hold of its own here, so the profile outlives the release of the
    // caller's reference on the next line.
    bind::SetUncalibratedProfile(1, p);
    bind::ReleaseGraphicsProfile(p);
    EXPECT_EQ(g_released, 0);  // the graphics manager still holds it
    auto start =
        reinterpret_cast<bind::InitEntry>(bind::FindEntry(bind::LoadModuleByName(u"TVK.dll"), "TVKInitialize"));
    auto stop =
        reinterpret_cast<bind::TerminateEntry>(bind::FindEntry(bind::LoadModuleByName(u"TVK.dll"), "TVKTerminate"));
    start(bind::GetHost(), 267030, 0, 0);
    stop();
    // Stopping the graphics module drops the last hold, and only then is the engine's handle given
    // back, once.
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(bind::GetUncalibratedProfile(1), 0u);
    // Without an engine handle there is nothing to wrap, and the answer is the empty profile 0.
    EXPECT_EQ(bind::NewColorProfileFromICC(nullptr, release), 0u);
}

TEST_F(ClosedLibraries, StartsAnswerAndFailOnRequest)
{
    EXPECT_EQ(bind::ColorEngineStart(bind::GetHost(), 0), 1);
    fake::SetFailure(fake::Failure::kColorEngineAnswersZero, true);
    EXPECT_EQ(bind::ColorEngineStart(bind::GetHost(), 0), 0);
    EXPECT_TRUE(bind::XMPInitialize());
    fake::SetFailure(fake::Failure::kXMPInitializeFails, true);
    EXPECT_FALSE(bind::XMPInitialize());
    fake::SetFailure(fake::Failure::kXMPInitializeThrows, true);
    // The switch for a plain failure is still on, so this also shows that throwing takes
    // precedence over returning false.
    EXPECT_THROW((void)bind::XMPInitialize(), fake::ClosedLibraryError);
    fake::SetFailure(fake::Failure::kBindingUtilitiesThrow, true);
    EXPECT_THROW(bind::BindingUtilitiesStart(bind::GetHost()), fake::ClosedLibraryError);
    bind::AppRegistration r = 0;
    EXPECT_EQ(bind::RegisterApplication(&r, "KalvenorLx3", 1), 0);
    EXPECT_NE(r, 0u);
    EXPECT_EQ(fake::GetRegisteredApplication(), "KalvenorLx3");
    EXPECT_EQ(bind::UnRegisterApplication(r), 0);
    // Unregistering the handle must also clear the name that the fake remembered.
    EXPECT_EQ(fake::GetRegisteredApplication(), "");
}

}  // namespace
