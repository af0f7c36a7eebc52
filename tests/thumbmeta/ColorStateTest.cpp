/*
 * Checks how ColorState::Get chooses its working spaces and options when the colour engine's
 * workflow, preset list and settings files are replaced by fakes. Each test fills the global
 * tables, calls Get, then compares the profiles, the five option values and sometimes the recorded
 * engine calls. The expected order of sources is the current workflow, then the North America
 * preset, then built-in spaces. Get keeps its result, so ColorState::Release must come before a
 * new scenario.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "EngineFakes.h"
#include "thumbmeta/Bringup.h"
#include "thumbmeta/ColorState.h"

namespace ThumbMetaLib {
namespace {

using hwl::FourCC;
using testing::PatchedEngine;

// A fake engine with colour-settings files: each file is a map from key to either a
// built-in profile code, a status, or an option value.
struct FakeFile {
    std::map<uint32_t, uint32_t> profiles;  // key -> built-in code, or 0 for a null profile
    // A status listed here is returned before profiles is consulted, so a key can be made to fail
    // even if it also has a profile.
    std::map<uint32_t, hwl::Status> profileStatus;
    std::map<uint32_t, uint32_t> options;
    // Makes LoadSettings fail for a path that is present, with the same status as for an unknown
    // path.
    bool loadFails = false;
};

// The fake procedures are lambdas without captures, so they reach the test data through these
// globals; SetUp resets them.
std::map<std::string, FakeFile> g_files;
std::vector<std::string> g_presets;
struct Workflow {
    hwl::Status status = FourCC('n', 'o', 'W', 'F');
    std::string path;
    uint32_t a = 0, b = 0;
} g_workflow;
std::vector<std::string> g_calls;
// Goes up in MakeSettings and down in UnReferenceSettings, so anything but 0 at the end means a
// settings object was leaked or released twice.
int g_liveSettings = 0;

// Points into g_files, so that map must keep the entry while the settings live. The readers
// dereference file without a check and therefore need a successful LoadSettings first.
struct FakeSettings {
    const FakeFile* file = nullptr;
};

// Clears the whole field and copies at most its size less one, so the path stays null-terminated;
// a longer path is cut.
void Copy(const std::string& path, _t_HWL_FileSpec* spec)
{
    std::memset(spec->path, 0, sizeof spec->path);
    path.copy(spec->path, sizeof spec->path - 1);
}

hwl::Procs FakeSettingsProcs()
{
    // Starts from the engine's own table, so procedures not replaced below, such as
    // ProfileFromCode, keep their normal behaviour.
    hwl::Procs p = hwl::EngineProcs();
    p.GetColorWorkflow = [](uintptr_t, _t_HWL_FileSpec* spec, uint32_t* a, uint32_t* b, uint32_t* c) {
        g_calls.push_back("GetColorWorkflow");
        Copy(g_workflow.path, spec);
        *a = g_workflow.a;
        *b = g_workflow.b;
        *c = 0;
        // The path and words are filled in even when the status is an error, so a caller that
        // ignored the status would go on to load the wrong file.
        return g_workflow.status;
    };
    p.SetColorWorkflow = [](uintptr_t, const _t_HWL_FileSpec* spec, uint32_t, uint32_t) -> hwl::Status {
        g_calls.push_back(std::string("SetColorWorkflow ") + spec->path);
        // Reports an error on each call. DefaultPresetWithoutGrayKey still expects the preset to
        // be loaded, so this result must not stop the load.
        return FourCC('n', 'o', 'R', 'g');
    };
    p.MakePresetList = [](hwl::PresetList** out, uint32_t kind) -> hwl::Status {
        EXPECT_EQ(kind, FourCC('G', 'z', 'C', 's'));
        *out = reinterpret_cast<hwl::PresetList*>(&g_presets);
        return 0;
    };
    p.PresetListCount = [](hwl::PresetList*, uint32_t* count) -> hwl::Status {
        *count = uint32_t(g_presets.size());
        return 0;
    };
    p.PresetListItemFile = [](hwl::PresetList*, uint32_t i, _t_HWL_FileSpec* spec) -> hwl::Status {
        Copy(g_presets[i], spec);
        return 0;
    };
    // The list handed out is g_presets itself, so there is nothing to free.
    p.UnReferencePresetList = [](hwl::PresetList*) {};
    p.MakeSettings = [](hwl::Settings** out, uint32_t) -> hwl::Status {
        ++g_liveSettings;
        *out = reinterpret_cast<hwl::Settings*>(new FakeSettings);
        return 0;
    };
    p.LoadSettings = [](hwl::Settings* s, const _t_HWL_FileSpec* spec) -> hwl::Status {
        g_calls.push_back(std::string("LoadSettings ") + spec->path);
        auto it = g_files.find(spec->path);
        if (it == g_files.end() || it->second.loadFails)
            return FourCC('l', 'o', 'a', 'd');
        reinterpret_cast<FakeSettings*>(s)->file = &it->second;
        return 0;
    };
    p.GetSettingsProfile = [](hwl::Settings* s, uint32_t key, hwl::Profile** out) -> hwl::Status {
        const FakeFile& f = *reinterpret_cast<FakeSettings*>(s)->file;
        *out = nullptr;
        // Four outcomes are possible: a forced status, kMissingKey for an unlisted key, success
        // with a null profile for code 0, or a real profile.
        if (auto st = f.profileStatus.find(key); st != f.profileStatus.end())
            return st->second;
        auto it = f.profiles.find(key);
        if (it == f.profiles.end())
            return hwl::kMissingKey;
        if (it->second == 0)
            return 0;
        // Goes to the engine's own table, not the patched one, so a test that replaces
        // engine.procs.ProfileFromCode does not affect profiles read from a file.
        return hwl::EngineProcs().ProfileFromCode(out, it->second);
    };
    p.GetSettingsUnsigned32 = [](hwl::Settings* s, uint32_t key, uint32_t* value) -> hwl::Status {
        const FakeFile& f = *reinterpret_cast<FakeSettings*>(s)->file;
        auto it = f.options.find(key);
        if (it == f.options.end()) {
            *value = 0xDEAD;  // a failing engine may leave garbage; the state must keep 0
            return hwl::kMissingKey;
        }
        *value = it->second;
        return 0;
    };
    p.UnReferenceSettings = [](hwl::Settings* s) {
        --g_liveSettings;
        delete reinterpret_cast<FakeSettings*>(s);
    };
    return p;
}

constexpr uint32_t kSRGB = platform::color::code::kSRGB;
constexpr uint32_t kGZ98 = platform::color::code::kWideRGB1998;
constexpr uint32_t kGray = platform::color::code::kGrayGamma22;
constexpr uint32_t kLab = platform::color::code::kLabD50;

class ColorStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drops any state left by an earlier test, since Get would otherwise return it without
        // asking the fakes.
        ColorState::Release();
        engine.procs = FakeSettingsProcs();
        g_files.clear();
        g_presets.clear();
        g_workflow = Workflow();
        g_calls.clear();
        g_liveSettings = 0;
    }
    void TearDown() override
    {
        ColorState::Release();
        StopClosedLibraries();
        // Checked after Release, when no settings object may remain, including on the paths where
        // a load or a profile read failed.
        EXPECT_EQ(g_liveSettings, 0);
    }
    // Compares through ProfilesEqual rather than by handle. The reference profile comes from the
    // engine's own table, so it is available even when a test has patched ProfileFromCode.
    static bool Is(const HWLProfileRef& p, uint32_t code)
    {
        hwl::Profile* h = nullptr;
        hwl::EngineProcs().ProfileFromCode(&h, code);
        return ProfilesEqual(p, HWLProfileRef(h));
    }
    // Fixes the order of the expected vectors: cInt, kpc, eCMS, eCMM, dith.
    static std::vector<uint32_t> Options(const ColorState& s) { return {s.cInt, s.kpc, s.eCMS, s.eCMM, s.dith}; }
    static void ExpectFallbacks(const ColorState& s)
    {
        EXPECT_TRUE(Is(s.rgb, kSRGB));
        EXPECT_TRUE(ProfilesEqual(s.cmyk, MakeDefaultCMYKProfile()));
        EXPECT_TRUE(Is(s.gray, kGray));
        EXPECT_TRUE(Is(s.lab, kLab));
        // These defaults differ from a loaded file without options, which gives all zeros, so the
        // options alone show which path was taken.
        EXPECT_EQ(Options(s), (std::vector<uint32_t>{1, 1, 0, 0, 1}));
    }

    PatchedEngine engine;
};

TEST_F(ColorStateTest, NoWorkflowAndNoPresetGiveBuiltInSpaces)
{
    // A preset is present but is not the North America one, so it must be passed over.
    g_presets = {"/presets/Europe General Purpose.csf"};
    ColorState& s = ColorState::Get();
    EXPECT_TRUE(s.initialised);
    ExpectFallbacks(s);
    EXPECT_EQ(&s, &ColorState::Get());
    // Without a registration the engine is not asked for its workflow.
    EXPECT_EQ(g_calls, std::vector<std::string>{});
}

TEST_F(ColorStateTest, OnThisPlatformTheEngineHasNoSettings)
{
    // Puts the engine's own procedures back in place of the fakes, and StartColorEngine supplies
    // the registration that lets the workflow be queried.
    engine.procs = hwl::EngineProcs();
    StartColorEngine();
    ExpectFallbacks(ColorState::Get());
}

TEST_F(ColorStateTest, DefaultPresetWithoutGrayKey)
{
    // The second name differs from the usual spelling in case only, so the match must ignore case,
    // and it must look past the first entry.
    g_presets = {"/presets/Other.csf", "/presets/NORTH AMERICA general purpose.CSF"};
    FakeFile& f = g_files["/presets/NORTH AMERICA general purpose.CSF"];
    f.profiles = {{FourCC('w', 'R', 'G', 'B'), kGZ98}, {FourCC('w', 'C', 'M', 'Y'), kLab}};
    f.options = {{FourCC('c', 'I', 'n', 't'), 3}, {FourCC('e', 'C', 'M', 'M'), 7}};
    ColorState& s = ColorState::Get();
    EXPECT_TRUE(Is(s.rgb, kGZ98));
    EXPECT_TRUE(Is(s.cmyk, kLab));
    // Only the missing gray key falls back; RGB and CMYK still come from the file.
    EXPECT_TRUE(Is(s.gray, kGray));
    EXPECT_TRUE(Is(s.lab, kLab));
    // Keys absent from the file read as 0, not as the built-in 1 and not as the 0xDEAD that the
    // fake leaves behind.
    EXPECT_EQ(Options(s), (std::vector<uint32_t>{3, 0, 0, 7, 0}));
    // The chosen preset is set as the workflow before it is loaded. GetColorWorkflow is absent
    // because the engine was not started.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"SetColorWorkflow /presets/NORTH AMERICA general purpose.CSF",
                                                 "LoadSettings /presets/NORTH AMERICA general purpose.CSF"}));
}

TEST_F(ColorStateTest, CurrentWorkflowWins)
{
    StartColorEngine();
    ASSERT_NE(GetApplicationRegistration(), 0u);
    g_workflow.status = 0;
    g_workflow.path = "/user/current.csf";
    g_files["/user/current.csf"].profiles = {
        {FourCC('w', 'R', 'G', 'B'), kGZ98}, {FourCC('w', 'G', 'r', 'y'), 0}, {FourCC('w', 'C', 'M', 'Y'), kSRGB}};
    g_files["/user/current.csf"].options = {{FourCC('k', 'p', 'c', ' '), 1}, {FourCC('d', 'i', 't', 'h'), 1}};
    ColorState& s = ColorState::Get();
    EXPECT_TRUE(Is(s.rgb, kGZ98));
    EXPECT_TRUE(Is(s.gray, kGray));  // a null profile takes the fallback
    EXPECT_TRUE(Is(s.cmyk, kSRGB));
    EXPECT_EQ(Options(s), (std::vector<uint32_t>{0, 1, 0, 0, 1}));
    // A current workflow that loads is used as it is: no preset is looked up or set.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"GetColorWorkflow", "LoadSettings /user/current.csf"}));
}

// The current workflow counts only if its status and both words are 0 and its file loads;
// otherwise the preset is tried, then the built-in spaces.
TEST_F(ColorStateTest, WorkflowFallbacks)
{
    struct Case {
        const char* name;
        hwl::Status workflowStatus;
        uint32_t a, b;
        bool currentLoads;
        bool presetExists;
        bool expectPreset;  // else the built-in spaces
    } cases[] = {
        {"current fails, preset used", 0, 0, 0, false, true, true},
        {"current fails, no preset", 0, 0, 0, false, false, false},
        {"word A set", 0, 1, 0, true, true, true},
        {"word B set, no preset", 0, 0, 2, true, false, false},
        {"status set", FourCC('n', 'o', 'W', 'F'), 0, 0, true, true, true},
    };
    StartColorEngine();
    for (const Case& c : cases) {
        ColorState::Release();
        g_files.clear();
        g_presets.clear();
        g_workflow.status = c.workflowStatus;
        g_workflow.a = c.a;
        g_workflow.b = c.b;
        g_workflow.path = "/user/current.csf";
        // Lab as the RGB space matches neither the preset's kGZ98 nor the built-in sRGB, so
        // wrongly using this file would show in each case.
        g_files["/user/current.csf"].profiles = {{FourCC('w', 'R', 'G', 'B'), kLab}};
        g_files["/user/current.csf"].loadFails = !c.currentLoads;
        if (c.presetExists) {
            g_presets = {"/p/North America General Purpose.csf"};
            g_files["/p/North America General Purpose.csf"].profiles = {{FourCC('w', 'R', 'G', 'B'), kGZ98}};
        }
        ColorState& s = ColorState::Get();
        if (c.expectPreset) {
            EXPECT_TRUE(Is(s.rgb, kGZ98)) << c.name;
            EXPECT_EQ(Options(s), (std::vector<uint32_t>{0, 0, 0, 0, 0})) << c.name;
        } else {
            ExpectFallbacks(s);
        }
    }
}

TEST_F(ColorStateTest, FailingProfileReadGivesBuiltInSpaces)
{
    g_presets = {"/p/North America General Purpose.csf"};
    FakeFile& f = g_files["/p/North America General Purpose.csf"];
    f.profiles = {{FourCC('w', 'R', 'G', 'B'), kGZ98}};
    // A status other than kMissingKey rejects the whole file: the RGB profile that reads correctly
    // is dropped too, and the built-in options return.
    f.profileStatus = {{FourCC('w', 'C', 'M', 'Y'), FourCC('b', 'a', 'd', '!')}};
    ExpectFallbacks(ColorState::Get());
}

TEST_F(ColorStateTest, FailingFallbackLeavesGetAndIsTriedAgain)
{
    // With no workflow or preset, Get needs the built-in profiles, and this makes creating them
    // fail. The exception must leave no half-built state, so that the second Get starts afresh.
    engine.procs.ProfileFromCode = [](hwl::Profile**, uint32_t) -> hwl::Status { return hwl::kMemFull; };
    EXPECT_THROW(ColorState::Get(), HWLException);
    EXPECT_FALSE(ColorState::Exists());
    engine.procs.ProfileFromCode = hwl::EngineProcs().ProfileFromCode;
    ExpectFallbacks(ColorState::Get());
}

TEST_F(ColorStateTest, WorkingSpacesAreCopies)
{
    ColorState& s = ColorState::Get();
    HWLProfileRef rgb = s.GetRGBProfile();
    // The returned reference shares the state's handle instead of cloning the profile.
    EXPECT_EQ(rgb.Get(), s.rgb.Get());
    ColorState::Release();
    EXPECT_FALSE(ColorState::Exists());
    EXPECT_TRUE(IsProfileValid(rgb));  // the copy holds its own reference
}

}  // namespace
}  // namespace ThumbMetaLib
