#pragma once
// The process-wide working spaces (RGB, CMYK, Gray, Lab) and transform options,
// loaded from the colour engine's current colour settings, else from the default
// colour-settings preset, else from built-in fallbacks.
//
// Threading: Get takes no lock; the instance is made during library start on the
// starting thread, before any worker runs, and only read afterwards.

#include <cstdint>

#include "thumbmeta/HWL.h"

namespace ThumbMetaLib {

class ColorState {
public:
    static ColorState& Get();
    static void Release();
    // True when an instance exists (tests).
    static bool Exists();

    HWLProfileRef GetRGBProfile() const { return rgb; }
    HWLProfileRef GetCMYKProfile() const { return cmyk; }
    HWLProfileRef GetGrayProfile() const { return gray; }
    HWLProfileRef GetLabProfile() const { return lab; }
    // Raises when the settings file cannot be loaded.
    void UpdateColorStateFromCSF(const _t_HWL_FileSpec* spec);

    ~ColorState();

    bool initialised = false;
    HWLProfileRef rgb;
    HWLProfileRef cmyk;
    HWLProfileRef gray;
    HWLProfileRef lab;
    uint32_t cInt = 0;
    uint32_t kpc = 0;
    uint32_t eCMS = 0;
    uint32_t eCMM = 0;
    uint32_t dith = 0;

private:
    ColorState() = default;
    void Load();
    void UseFallbacks();
};

// Looks among the colour-settings presets for the localised default file name;
// true and the spec copied when found. No engine status raises.
[[nodiscard]] bool FindDefaultSettingsFile(_t_HWL_FileSpec* out);

}  // namespace ThumbMetaLib
