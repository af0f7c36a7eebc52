/*
 * Loads the working profiles and transform options once and keeps them in one process-wide object,
 * g_state. Get builds the object on first use and publishes it only after Load has returned;
 * Release frees it. Load tries the colour workflow's settings file, then the default preset, then
 * built-in values. Both kinds of settings file are read by UpdateColorStateFromCSF, where a key
 * that the file lacks gets a substitute and does not fail the load. Nothing here takes a lock, so
 * Get and Release must not run at the same time on different threads.
 */
#include "thumbmeta/ColorState.h"

#include <cstring>
#include <memory>

#include "thumbmeta/Bringup.h"
#include "vantorcommon/Localized.h"

namespace ThumbMetaLib {
namespace {

using hwl::FourCC;

constexpr uint32_t kSettingsKind = FourCC('G', 'z', 'C', 's');
ColorState* g_state = nullptr;

// Releases the engine settings when the loading ends, also by an exception.
class CUnReferenceHWLSettings {
public:
    explicit CUnReferenceHWLSettings(hwl::Settings* settings) : settings_(settings) {}
    virtual ~CUnReferenceHWLSettings()
    {
        if (settings_)
            hwl::CurrentProcs().UnReferenceSettings(settings_);
    }
    // Copying is barred because two guards on one settings object would release it twice.
    CUnReferenceHWLSettings(const CUnReferenceHWLSettings&) = delete;
    CUnReferenceHWLSettings& operator=(const CUnReferenceHWLSettings&) = delete;

private:
    hwl::Settings* settings_;
};

HWLProfileRef SettingsProfile(hwl::Settings* settings, uint32_t key, HWLProfileRef (*fallback)())
{
    hwl::Profile* handle = nullptr;
    hwl::Status s = hwl::GetProcs().GetSettingsProfile(settings, key, &handle);
    // A missing key and a success with a null handle both mean that no profile is set, so the
    // fallback makes one. Other engine errors are raised.
    if (s == hwl::kMissingKey || (s == 0 && !handle))
        return fallback();
    ThrowIfHWLError(s);
    return HWLProfileRef(handle);
}

uint32_t SettingsOption(hwl::Settings* settings, uint32_t key)
{
    // Only an answer of 0 fills the option: an engine may leave the out word
    // undefined when the settings do not hold the key.
    uint32_t value = 0;
    return hwl::GetProcs().GetSettingsUnsigned32(settings, key, &value) == 0 ? value : 0;
}

Tarvik::CString LastComponent(const char* path)
{
    // "/a/b/X.csf" gives "X.csf"; a path without a slash is taken whole.
    const char* slash = std::strrchr(path, '/');
    Tarvik::CString leaf;
    leaf.SetUTF8(slash ? slash + 1 : path);
    return leaf;
}

}  // namespace

ColorState& ColorState::Get()
{
    if (g_state)
        return *g_state;
    std::unique_ptr<ColorState> state(new ColorState);
    // If Load throws, the unique_ptr frees the half-made object and g_state stays null, so the
    // next Get starts again.
    state->Load();
    state->initialised = true;
    g_state = state.release();
    return *g_state;
}

// References handed out by Get dangle after this. The pointer is reset so that a later Get loads
// afresh.
void ColorState::Release()
{
    delete g_state;
    g_state = nullptr;
}

bool ColorState::Exists()
{
    return g_state != nullptr;
}

ColorState::~ColorState()
{
    lab = HWLProfileRef();
    gray = HWLProfileRef();
    cmyk = HWLProfileRef();
    rgb = HWLProfileRef();
}

// Overwrites all profiles and options, so nothing survives from a settings load that failed
// halfway.
void ColorState::UseFallbacks()
{
    rgb = MakeSRGBProfile();
    cmyk = MakeDefaultCMYKProfile();
    gray = MakeDefaultGrayProfile();
    lab = MakeLabProfile();
    cInt = 1;
    kpc = 1;
    eCMS = 0;
    eCMM = 0;
    dith = 1;
}

void ColorState::Load()
{
    try {
        uintptr_t registration = GetApplicationRegistration();
        _t_HWL_FileSpec spec{};
        // Both a and b start at 1, so the workflow's file is used only when the engine itself sets
        // them to 0. The value in c is not read.
        uint32_t a = 1, b = 1, c = 0;
        if (registration && hwl::GetProcs().GetColorWorkflow(registration, &spec, &a, &b, &c) == 0 && a == 0 &&
            b == 0) {
            try {
                UpdateColorStateFromCSF(&spec);
                return;
            } catch (const Tarvik::CException&) {
                // The workflow's own file failed to load: the default settings file, if any, instead.
                if (!FindDefaultSettingsFile(&spec))
                    throw;
                // An exception from this second load leaves the handler and reaches the outer
                // catch, which leads to UseFallbacks.
                UpdateColorStateFromCSF(&spec);
                return;
            }
        }
        if (FindDefaultSettingsFile(&spec)) {
            // The status is ignored: the preset's file is loaded whatever the engine answers.
            hwl::GetProcs().SetColorWorkflow(registration, &spec, 0, 0);
            UpdateColorStateFromCSF(&spec);
            return;
        }
    } catch (const Tarvik::CException&) {
        // Settings that cannot be read end in the built-in working spaces.
    }
    UseFallbacks();
}

void ColorState::UpdateColorStateFromCSF(const _t_HWL_FileSpec* spec)
{
    const hwl::Procs& procs = hwl::GetProcs();
    hwl::Settings* settings = nullptr;
    ThrowIfHWLError(procs.MakeSettings(&settings, kSettingsKind));
    // The guard stands before LoadSettings so that a failed load still releases the settings.
    CUnReferenceHWLSettings guard(settings);
    ThrowIfHWLError(procs.LoadSettings(settings, spec));
    rgb = SettingsProfile(settings, FourCC('w', 'R', 'G', 'B'), MakeSRGBProfile);
    cmyk = SettingsProfile(settings, FourCC('w', 'C', 'M', 'Y'), MakeDefaultCMYKProfile);
    gray = SettingsProfile(settings, FourCC('w', 'G', 'r', 'y'), MakeDefaultGrayProfile);
    // Lab is not looked up in the settings; it is the built-in profile on both paths.
    lab = MakeLabProfile();
    // An option missing from the file becomes 0 here, whereas UseFallbacks sets cInt, kpc and dith
    // to 1.
    cInt = SettingsOption(settings, FourCC('c', 'I', 'n', 't'));
    kpc = SettingsOption(settings, FourCC('k', 'p', 'c', ' '));
    eCMS = SettingsOption(settings, FourCC('e', 'C', 'M', 'S'));
    eCMM = SettingsOption(settings, FourCC('e', 'C', 'M', 'M'));
    dith = SettingsOption(settings, FourCC('d', 'i', 't', 'h'));
}

bool FindDefaultSettingsFile(_t_HWL_FileSpec* out)
{
    Tarvik::CString name =
        VantorCommon::Localized("$$$/Vantor/ColorSettings/DefaultCSF=North America General Purpose.csf");
    const hwl::Procs& procs = hwl::GetProcs();
    hwl::PresetList* list = nullptr;
    // Stays 0 when no list could be made, so the loop below is skipped and the answer is false.
    uint32_t count = 0;
    bool made = procs.MakePresetList(&list, kSettingsKind) == 0;
    if (made)
        procs.PresetListCount(list, &count);
    bool found = false;
    for (uint32_t i = 0; i < count && !found; ++i) {
        _t_HWL_FileSpec spec{};
        if (procs.PresetListItemFile(list, i, &spec) != 0)
            continue;
        // LastComponent searches the path as a C string, so a terminator is forced in case the
        // engine filled the whole array.
        spec.path[sizeof(spec.path) - 1] = 0;
        if (LastComponent(spec.path).CompareLocale(name, false, true, false) != 0)
            continue;
        *out = spec;
        found = true;
    }
    if (made)
        procs.UnReferencePresetList(list);
    return found;
}

}  // namespace ThumbMetaLib
