/*
 * Starts the library, registers the built-in formats and stops it again, with the closed libraries
 * replaced by fakes and the hooks by recorders. Fakes and hooks write into one shared call log, so
 * a test can compare the exact order of steps or ask whether a step happened. GetBringupState
 * tells which parts came up, and the failure tests check that a part that did not come up is not
 * shut down either. The hooks, the format registry and the colour state are global, so the fixture
 * sets them up before each test and puts them back afterwards. Tests clear the log between phases
 * to look at one phase alone.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TestFormats.h"
#include "pixelprocs/PathGeometry.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "platform/binding/ClosedLibraries.h"
#include "tests/platform/binding/FakeClosedLibraries.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/Library.h"
#include "thumbmeta/ThumbError.h"

namespace ThumbMetaLib {
namespace {

namespace bind = platform::binding;
namespace fake = platform::binding::fake;
using testing::TestFormat;
using testing::TestRawFormat;
using Log = std::vector<std::string>;

// The hook keeps the pointer and not a copy of the text, so the name has to outlive it; the string
// literals passed here do.
std::function<void()> Recorder(const char* name)
{
    return [name] { fake::RecordCall(name); };
}

// SetUp gives each test fresh hooks and six format modules that differ in the steps they fill in,
// so a log shows which step of which module ran. TearDown stops the closed libraries while the
// fakes and hooks are still in place, and only then clears the registry and puts the hooks back.
// The fakes are reset last, because stopping still calls into them.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::Reset();
        FormatRegistry::ClearForTesting();
        LibraryHooks& hooks = GetLibraryHooks();
        hooks = LibraryHooks();
        hooks.selectProcessorLevel = Recorder("SelectProcessorLevel");
        hooks.buildDisplayTransforms = Recorder("DisplayTransforms::Get");
        hooks.startPluginHost = Recorder("StartPluginHost");
        hooks.stopPluginHost = [](uint32_t*, uint32_t*) { fake::RecordCall("StopPluginHost"); };
        hooks.closeAllStreams = Recorder("CloseAllStreams");
        // The formats' modules in the order the service hands them over.
        std::vector<FormatModule> modules(6);
        modules[0].start = Recorder("StartFallback");
        // Captures the fixture and not the format, so a test may put another object into jpeg up
        // to the moment RegisterBuiltInFormats runs; StartAndStopInOrder relies on this.
        modules[1].registerFormat = [this] {
            fake::RecordCall("RegisterJPEGFormat");
            FormatRegistry::Add(jpeg);
        };
        modules[2].registerFormat = Recorder("RegisterTessariumLibFormat");
        modules[2].stop = Recorder("StopImageLibrary");
        modules[3].registerFormat = Recorder("RegisterPdfFormat");
        modules[3].stop = Recorder("TermPdfEngineForThread");
        modules[4].registerFormat = Recorder("RegisterScitexFormat");
        modules[5].registerFormat = Recorder("RegisterFB3DFormat");
        // This step is apart from stop: it runs after the formats' sessions have ended, while the
        // stop steps of modules 2 and 3 run before that.
        modules[5].stopAfterSessions = Recorder("StopRendering");
        SetFormatModules(std::move(modules));
        hooks.displayTransformsExist = [] { return true; };
        hooks.clearDisplayTransforms = Recorder("DisplayTransforms::Clear");
    }
    void TearDown() override
    {
        StopClosedLibraries();
        ColorState::Release();
        FormatRegistry::ClearForTesting();
        CameraRawFormat::SetRawFormat(nullptr);
        GetLibraryHooks() = LibraryHooks();
        SetFormatModules({});
        fake::Reset();
    }
    // The record can be a local because TMLInit takes its strings over into the record that
    // GetInitParams hands out. Returns what TMLInit returns, which is 1 even when some of the
    // optional parts failed to start.
    static int32_t Init()
    {
        TMLInitParams params;
        params.host = bind::GetHost();
        params.applicationFolder = TMLInitParams::NewString("/opt/kalvenor");
        params.secondFolder = TMLInitParams::NewString("/opt/kalvenor");
        params.pluginCachePath = TMLInitParams::NewString("/opt/kalvenor");
        params.applicationName = TMLInitParams::NewString("KalvenorLx3");
        return TMLInit(params);
    }
    // Looks for an exact entry among the calls logged since the log was last cleared. To check the
    // stop alone, a test has to clear the log after Init.
    static bool Called(const char* entry)
    {
        Log log = fake::GetCallLog();
        return std::find(log.begin(), log.end(), entry) != log.end();
    }

    std::shared_ptr<TestFormat> jpeg = std::make_shared<TestFormat>("jpeg", 0, "jpg");
};

// Compares the whole log for start, registration and stop, so an added, lost or moved step fails
// here. The stop is not the start reversed: XMP, the graphics manager and the font engine go down
// in the order they came up, the colour engine follows them, and the binding utilities go last.
TEST_F(LibraryTest, StartAndStopInOrder)
{
    // Logs the end of the format's session, which shows where that step falls between the modules'
    // stop and stopAfterSessions steps.
    struct EndLogger : TestFormat {
        using TestFormat::TestFormat;
        void EndSession() override { fake::RecordCall("EndSession " + name); }
    };
    // Has to come before RegisterBuiltInFormats, since the module's hook registers whatever jpeg
    // holds at that time.
    jpeg = std::make_shared<EndLogger>("jpeg", 0, "jpg");

    EXPECT_EQ(Init(), 1);
    // The formats' start steps come up with the colour engine, before it starts.
    EXPECT_EQ(fake::GetCallLog(), (Log{"StartFallback", "HWL#3", "HWL_RegisterApplicationProc", "Zolt8SharedExpat#1",
                                       "TXMPMeta::Initialize", "XMPClientGlue(wrapper)", "TVKInitialize",
                                       "TVKNewColorProfileICCProfileProcV7", "TVKNewColorProfileICCProfileProcV7",
                                       "TVKUtilsSetUncalProfile(1)", "TVKUtilsSetUncalProfile(2)", "GYInit",
                                       "SelectProcessorLevel", "StartPluginHost", "NXOUtils#3"}));
    EXPECT_EQ(fake::GetRegisteredApplication(), "KalvenorLx3");
    BringupState state = GetBringupState();
    EXPECT_TRUE(state.colorEngine && state.xmp && state.graphicsManager && state.fontEngine && state.bindingUtilities);
    // The graphics manager holds the working spaces.
    HWLProfileRef rgb = ColorState::Get().GetRGBProfile();
    // Both sides must name the same engine profile: the handle behind the graphics manager's
    // profile 1 and the RGB profile of the colour state.
    EXPECT_EQ(bind::GraphicsProfileEngineHandle(bind::GetUncalibratedProfile(1)), rgb.Get());
    EXPECT_NE(bind::GetUncalibratedProfile(2), 0u);

    fake::ClearCallLog();
    RegisterBuiltInFormats();
    EXPECT_EQ(fake::GetCallLog(), (Log{"DisplayTransforms::Get", "RegisterJPEGFormat", "RegisterTessariumLibFormat",
                                       "RegisterPdfFormat", "RegisterScitexFormat", "RegisterFB3DFormat"}));
    // Five modules have a registration step, but only the JPEG one adds a format; the others just
    // log.
    EXPECT_EQ(FormatRegistry::Count(), 1u);

    fake::ClearCallLog();
    uint32_t a = 0, b = 0;
    TMLTerminate(&a, &b);
    EXPECT_EQ(fake::GetCallLog(),
              (Log{"CloseAllStreams", "StopImageLibrary", "TermPdfEngineForThread", "EndSession jpeg", "StopRendering",
                   "StopPluginHost", "DisplayTransforms::Clear", "XMPClientGlue(none)", "TXMPMeta::Terminate",
                   "Zolt8SharedExpat#2", "TVKTerminate", "GYCleanup", "HWL_UnRegisterApplicationProc", "HWL#4",
                   "NXOUtils#4"}));
    EXPECT_FALSE(ColorState::Exists());
    state = GetBringupState();
    EXPECT_FALSE(state.colorEngine || state.xmp || state.graphicsManager || state.fontEngine || state.bindingUtilities);
    EXPECT_EQ(FormatRegistry::Count(), 1u);  // the registry stays until exit
    // The stop also lets go of the profiles handed to the graphics manager, so the slot reads 0
    // again.
    EXPECT_EQ(bind::GetUncalibratedProfile(1), 0u);
}

TEST_F(LibraryTest, StartPreparesThePixelRoutines)
{
    EXPECT_EQ(Init(), 1);
    // The division table: 0 for a = 0, 255 when b <= a, else 255 a / b rounded.
    struct Division {
        uint32_t a, b;
    } divisions[] = {{0, 7}, {0, 0}, {9, 9}, {200, 3}, {100, 200}, {1, 255}, {254, 255}, {37, 91}};
    for (const Division& d : divisions) {
        // The order of the tests matters: a = 0 is answered first, so 0/0 gives 0, and b <= a
        // next, so b = 0 never reaches the division. Adding b / 2 rounds to nearest: 100/200 gives
        // (25500 + 100) / 200 = 128, and 37/91 gives (9435 + 45) / 91 = 104.
        const uint32_t expected = d.a == 0 ? 0 : d.b <= d.a ? 255 : (255 * d.a + d.b / 2) / d.b;
        EXPECT_EQ(expected, pixelprocs::Divide8(d.a, d.b)) << d.a << "/" << d.b;
    }
    // The dither noise: the minimal standard generator from 1129900996, bits 8 to 15 of
    // each state, and the state that the dithering routines read.
    uint64_t state = 1129900996;
    // The first step gives 1129900996 * 16807 mod 2147483647 = 48149351, whose bits 8 to 15 are
    // 179, the first entry. The product stays below 2^46, so 64 bits hold it. Each state follows
    // from the one before, so the check stops at the first wrong entry.
    for (int i = 0; i < 64; ++i) {
        state = state * 16807 % 2147483647;
        ASSERT_EQ((state >> 8) & 255, pixelprocs::DitherNoiseTable[i]) << i;
    }
    EXPECT_EQ(pixelprocs::DitherNoiseState.base, pixelprocs::DitherNoiseTable);
    EXPECT_EQ(pixelprocs::DitherNoiseState.size, 16384);
    EXPECT_EQ(pixelprocs::DitherNoiseState.periodEnd, pixelprocs::DitherNoiseTable + 12281);
    // The routines' system errors are the framework's.
    try {
        pixelprocs::ThrowSystemError(-108);
        ADD_FAILURE() << "nothing thrown";
    } catch (const Tarvik::CSystemError& e) {
        // The code is kept unsigned, so -108 is compared as 4294967188.
        EXPECT_EQ(uint32_t(-108), e.GetCode());
    }
    // A source of 1 by 1 mapped onto a destination of 1 by 1 leaves the scale at one in both
    // directions.
    const pixelprocs::path::RectMapping& identity = pixelprocs::path::IdentityPointMapping();
    EXPECT_EQ(1, identity.sourceSize.v);
    EXPECT_EQ(1, identity.sourceSize.h);
    EXPECT_EQ(1, identity.destinationSize.v);
    EXPECT_EQ(1, identity.destinationSize.h);
}

// The strings change hands: the caller's pointers come back null and the kept record holds the
// text, so the two never own the same string. Plain values such as host and cacheCheck are carried
// over, and a string that was not set stays null.
TEST_F(LibraryTest, TakesOverTheRecordsStrings)
{
    TMLInitParams params;
    params.host = 77;
    params.applicationName = TMLInitParams::NewString("KalvenorLx3");
    params.applicationFolder = TMLInitParams::NewString("/opt/k");
    params.cacheCheck[0] = 5;
    EXPECT_EQ(TMLInit(params), 1);
    EXPECT_EQ(params.applicationName, nullptr);
    EXPECT_EQ(params.applicationFolder, nullptr);
    std::shared_ptr<TMLInitParams> kept = GetInitParams();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->host, 77u);
    EXPECT_STREQ(kept->applicationName, "KalvenorLx3");
    EXPECT_STREQ(kept->applicationFolder, "/opt/k");
    EXPECT_EQ(kept->secondFolder, nullptr);
    EXPECT_EQ(kept->cacheCheck[0], 5u);
}

TEST_F(LibraryTest, DisplayTransformsClearedOnlyWhenBuilt)
{
    // The fixture's hook answers true; with false the stop has to leave out the clearing step.
    GetLibraryHooks().displayTransformsExist = [] { return false; };
    Init();
    fake::ClearCallLog();
    uint32_t a = 0, b = 0;
    TMLTerminate(&a, &b);
    EXPECT_FALSE(Called("DisplayTransforms::Clear"));
}

TEST_F(LibraryTest, PluginFormatsOfPriorityZeroComeFirst)
{
    auto plugin = std::make_shared<TestFormat>("plugin", 0, "abc");
    // This hook runs inside Init, so the plug-in's format is in the registry before
    // RegisterBuiltInFormats adds the JPEG one. Both have priority 0, and equal priorities keep
    // the order of arrival.
    GetLibraryHooks().selectProcessorLevel = [plugin] { FormatRegistry::Add(plugin); };  // before the plug-in host
    Init();
    RegisterBuiltInFormats();
    ASSERT_EQ(FormatRegistry::Count(), 2u);
    EXPECT_EQ(FormatRegistry::At(0), plugin.get());
    EXPECT_EQ(FormatRegistry::At(1), jpeg.get());
}

// Three cases: no raw format at all, one whose library is there, and one whose library is not. In
// the last the session is begun and ended again, the preload still follows, and the format is
// taken out of the registry, so the count falls back to 0.
TEST_F(LibraryTest, RawConverterSessions)
{
    struct Case {
        bool present, libraryAvailable;
        Log events;
        uint32_t registered;
    } cases[] = {
        {false, true, {}, 0},
        {true, true, {"begin raw", "preload raw"}, 1},
        {true, false, {"begin raw", "end raw", "preload raw"}, 0},
    };
    for (const Case& c : cases) {
        FormatRegistry::ClearForTesting();
        auto raw = std::make_shared<TestRawFormat>(0, c.libraryAvailable);
        if (c.present) {
            // The setter gets a bare pointer, so it is set back to null below before raw goes out
            // of scope at the end of the round.
            CameraRawFormat::SetRawFormat(raw.get());
            FormatRegistry::Add(raw);
        }
        Init();
        EXPECT_EQ(raw->ownEvents, c.events);
        EXPECT_EQ(FormatRegistry::Count(), c.registered);
        // Without a stop in each round the next Init would find the libraries already up.
        StopClosedLibraries();
        CameraRawFormat::SetRawFormat(nullptr);
    }
}

// Whether the module is missing or a profile cannot be made, Init leaves with a ThumbError whose
// text names the graphics manager. The start ends there, so the font engine and the binding
// utilities, which come later, are not touched.
TEST_F(LibraryTest, GraphicsManagerFailuresLeaveAsTheLibrarysError)
{
    for (fake::Failure failure : {fake::Failure::kGraphicsModuleMissing, fake::Failure::kGraphicsProfileThrows}) {
        fake::Reset();
        fake::SetFailure(failure, true);
        try {
            Init();
            ADD_FAILURE() << "no exception";
        } catch (const ThumbError& e) {
            EXPECT_NE(std::string::npos, e.GetError().ToUTF8().find("graphics manager")) << e.GetError().ToUTF8();
        }
        EXPECT_FALSE(GetBringupState().graphicsManager);
        EXPECT_FALSE(Called("GYInit"));
        EXPECT_FALSE(Called("NXOUtils#3"));
        fake::ClearCallLog();
        StopClosedLibraries();
        // The manager does not count as started, so stopping must not call its terminate step, and
        // no profile may stay in the slot.
        EXPECT_FALSE(Called("TVKTerminate"));
        EXPECT_EQ(bind::GetUncalibratedProfile(1), 0u);
    }
}

TEST_F(LibraryTest, GraphicsManagerStartsOnce)
{
    Init();
    // A second call finds the manager up and must not initialize it again.
    InitTVK();
    Log log = fake::GetCallLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "TVKInitialize"), 1);
}

// The font engine is optional: Init goes on to the binding utilities and answers 1 without it. A
// failed try is not remembered, so each InitGlyphora call looks again until the module is found.
TEST_F(LibraryTest, MissingFontEngineIsToleratedAndTriedAgain)
{
    fake::SetFailure(fake::Failure::kFontModuleMissing, true);
    EXPECT_EQ(Init(), 1);
    EXPECT_FALSE(GetBringupState().fontEngine);
    EXPECT_TRUE(GetBringupState().bindingUtilities);
    InitGlyphora();  // still missing
    EXPECT_FALSE(GetBringupState().fontEngine);
    fake::SetFailure(fake::Failure::kFontModuleMissing, false);
    InitGlyphora();  // a later caller finds it
    EXPECT_TRUE(GetBringupState().fontEngine);
    EXPECT_TRUE(Called("GYInit"));
}

TEST_F(LibraryTest, FontEngineStillMissingAtStopIsNotCleanedUp)
{
    fake::SetFailure(fake::Failure::kFontModuleMissing, true);
    Init();
    fake::ClearCallLog();
    uint32_t a = 0, b = 0;
    TMLTerminate(&a, &b);
    // Cleanup goes by whether the font engine came up, while the other parts stop as usual.
    EXPECT_FALSE(Called("GYCleanup"));
    EXPECT_TRUE(Called("TVKTerminate"));
}

// With an engine that answers zero Init still succeeds, only without colour; with no interface
// bound it throws, because the graphics manager's profiles need the engine. Either way there is no
// registration, so the stop has nothing to undo.
TEST_F(LibraryTest, ColorEngineThatDoesNotStart)
{
    for (fake::Failure failure : {fake::Failure::kColorEngineAnswersZero, fake::Failure::kColorInterfaceUnbound}) {
        fake::Reset();
        // Drops a binding left by an earlier start, which would otherwise hide the unbound case.
        hwl::UnbindEngine();
        fake::SetFailure(failure, true);
        if (failure == fake::Failure::kColorInterfaceUnbound) {
            // The graphics manager cannot get its profiles either without an engine.
            EXPECT_THROW(Init(), ThumbError);
        } else {
            EXPECT_EQ(Init(), 1);
        }
        EXPECT_FALSE(GetBringupState().colorEngine);
        EXPECT_EQ(GetApplicationRegistration(), 0u);
        EXPECT_FALSE(Called("HWL_RegisterApplicationProc"));
        // Lifted before the stop, so that the missing stop calls come from the recorded state and
        // not from the failure itself.
        fake::SetFailure(failure, false);
        fake::ClearCallLog();
        StopClosedLibraries();
        EXPECT_FALSE(Called("HWL_UnRegisterApplicationProc"));
        EXPECT_FALSE(Called("HWL#4"));
        ColorState::Release();
    }
    StartColorEngine();  // a later caller tries again
    EXPECT_TRUE(GetBringupState().colorEngine);
}

// None of these failures stops Init. If initializing fails, the toolkit counts as not started; if
// only the registration after it throws, it counts as started and has to be terminated.
TEST_F(LibraryTest, XMPToolkitFailures)
{
    struct Case {
        fake::Failure failure;
        bool started;
    } cases[] = {
        {fake::Failure::kXMPInitializeThrows, false},
        {fake::Failure::kXMPInitializeFails, false},
        {fake::Failure::kXMPRegisterThrows, true},
    };
    for (const Case& c : cases) {
        fake::Reset();
        fake::SetFailure(c.failure, true);
        EXPECT_EQ(Init(), 1);
        EXPECT_EQ(GetBringupState().xmp, c.started);
        EXPECT_TRUE(GetBringupState().graphicsManager);
        fake::ClearCallLog();
        StopClosedLibraries();
        // The terminate call and the second expat call belong together: both happen when the
        // toolkit was started, and neither when it was not.
        EXPECT_EQ(Called("TXMPMeta::Terminate"), c.started);
        EXPECT_EQ(Called("Zolt8SharedExpat#2"), c.started);
    }
}

// Unlike the failures above, this one reaches the caller in the library's own exception type, not
// as a ThumbError. The utilities start last, so the graphics manager is already up when it is
// thrown and still has to be stopped.
TEST_F(LibraryTest, BindingUtilitiesErrorReachesTheCaller)
{
    fake::SetFailure(fake::Failure::kBindingUtilitiesThrow, true);
    EXPECT_THROW(Init(), fake::ClosedLibraryError);
    EXPECT_FALSE(GetBringupState().bindingUtilities);
    EXPECT_TRUE(GetBringupState().graphicsManager);
    fake::ClearCallLog();
    StopClosedLibraries();
    EXPECT_FALSE(Called("NXOUtils#4"));
}

void Throws(uintptr_t, uintptr_t)
{
    throw std::runtime_error("client failure");
}
uintptr_t g_seen = 0;
void Adds(uintptr_t a, uintptr_t b)
{
    g_seen = a + b;
}

// The wrapper swallows what a callback throws, so nothing passes through the toolkit's frames. The
// second call shows that a later callback still runs and gets both arguments, since 40 + 2 gives
// 42.
TEST_F(LibraryTest, XMPClientCallbacksKeepExceptionsOut)
{
    EXPECT_NO_THROW(XMPClientCallbackWrapper(Throws, 1, 2));
    XMPClientCallbackWrapper(Adds, 40, 2);
    EXPECT_EQ(g_seen, 42u);
}

}  // namespace
}  // namespace ThumbMetaLib
