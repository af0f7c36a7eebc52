#pragma once
// The colour engine: profiles, built-in spaces, profile lists, colour settings and
// transforms, on LittleCMS 2.
//
// Every operation answers a 32-bit status, 0 for success and otherwise a
// four-character code (see `status`). Handles are reference-counted: a Make or
// From operation returns a handle with one reference that the caller owns.
//
// Threading: every operation may be called from several threads at once. Profile
// and transform creation are serialised inside the engine; ApplyGeneral runs
// without a lock (LittleCMS transforms keep their cache per call).

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::color {

using Status = uint32_t;

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

namespace status {
constexpr Status kOk = 0;
constexpr Status kNoUnicode = FourCC('n', 'o', 'U', ' ');       // no description text
constexpr Status kStringOverflow = FourCC('s', 't', 'r', 'O');  // text cut to the buffer
constexpr Status kMissingKey = FourCC('m', 'K', 'e', 'y');      // settings lack the key
constexpr Status kMemFull = FourCC('m', 'e', 'm', 'F');         // out of memory
constexpr Status kBadProfile = FourCC('b', 'P', 'r', 'f');      // bytes are no usable profile
constexpr Status kBadParam = FourCC('p', 'a', 'r', 'm');        // null handle, bad record
constexpr Status kUnknownCode = FourCC('u', 'C', 'o', 'd');     // no built-in of that code
constexpr Status kNotFound = FourCC('f', 'n', 'f', ' ');        // no such profile, file or item
constexpr Status kUnsupported = FourCC('u', 'n', 's', 'p');     // selector or layout not served
}  // namespace status

// Built-in profile codes.
namespace code {
constexpr uint32_t kSRGB = FourCC('s', 'R', 'G', 'B');
constexpr uint32_t kXYZ = FourCC('f', 'X', 'Y', 'Z');
// The wide-gamut RGB space of Exif interoperability "R03" (DCF option colour space).
constexpr uint32_t kWideRGB1998 = FourCC('G', 'Z', '9', '8');
constexpr uint32_t kGrayGamma22 = FourCC('G', 'G', '2', '2');
constexpr uint32_t kLabD50 = FourCC('L', 'D', '5', '0');
}  // namespace code

// Colour-space codes of buffers and profiles.
namespace space {
constexpr uint32_t kGray = FourCC('G', 'R', 'A', 'Y');
constexpr uint32_t kRGB = FourCC('R', 'G', 'B', ' ');
constexpr uint32_t kLab = FourCC('L', 'a', 'b', ' ');
constexpr uint32_t kCMYK = FourCC('C', 'M', 'Y', 'K');
constexpr uint32_t kXYZ = FourCC('X', 'Y', 'Z', ' ');
}  // namespace space

// QueryProfile selectors.
namespace query {
constexpr uint32_t kValid = FourCC('v', 'M', 'o', 'n');       // answers 1 for a usable profile
constexpr uint32_t kColorSpace = FourCC('c', 's', 'p', 'c');  // a `space` code
constexpr uint32_t kChannels = FourCC('n', 'C', 'h', 'n');
}  // namespace query

// Profile list kinds.
namespace listkind {
// Installed CMYK output profiles (from the system's ICC folders).
constexpr uint32_t kCMYKOutput = FourCC('c', 'S', 'I', 'n');
}  // namespace listkind

class Profile;
class ProfileList;
class Transform;

// Profiles.
[[nodiscard]] Status MakeBufferProfile(Profile** out, const void* bytes, size_t count);
[[nodiscard]] Status ProfileFromCode(Profile** out, uint32_t builtInCode);
// The ICC file that $KALVENOR_MONITOR_PROFILE_<device> (the device name's letters and
// digits) or $KALVENOR_MONITOR_PROFILE names; sRGB for a monitor without a usable one.
[[nodiscard]] Status MonitorProfile(Profile** out, const char* deviceName);
// A profile whose description matches: a built-in, or an installed profile.
[[nodiscard]] Status ProfileFromDescription(Profile** out, const std::string& utf8Description);
void ReferenceProfile(Profile* profile);
void UnReferenceProfile(Profile* profile);
[[nodiscard]] Status ProfileSize(Profile* profile, uint32_t* size);
[[nodiscard]] Status ProfileData(Profile* profile, void* bytes);  // ProfileSize bytes
// Equal when the ICC data are equal apart from creation date and profile id.
[[nodiscard]] Status ProfilesEqual(Profile* a, Profile* b, bool* equal);
[[nodiscard]] Status QueryProfile(Profile* profile, uint32_t selector, uint32_t* value);
// The description as UTF-16 units, at most `capacity`; kStringOverflow when cut.
[[nodiscard]] Status ProfileDescription(Profile* profile, char16_t* buffer, uint32_t capacity, uint32_t* units);

// The record of the calibrated CMYK profile: 48 doubles, twelve 32-bit words,
// 7 doubles. Doubles 0-2 hold the paper white (XYZ); 6-26 hold the XYZ of the
// secondary and tertiary overprints in the order cyan, magenta, yellow, blue
// (cyan+magenta), green (cyan+yellow), three-colour black, red (magenta+yellow);
// tail[0] is the dot-gain exponent and tail[1..3] the adapted white.
struct CalCMYKRecord {
    double values[48];
    uint32_t reserved[12];
    double tail[7];
};
static_assert(sizeof(CalCMYKRecord) == 488, "the record keeps its size");
[[nodiscard]] Status MakeCalCMYK(Profile** out, const CalCMYKRecord& record);

// Profile lists.
[[nodiscard]] Status MakeProfileList(ProfileList** out, uint32_t kind);
[[nodiscard]] Status ProfileListCount(ProfileList* list, uint32_t* count);
[[nodiscard]] Status ProfileListItemDescription(ProfileList* list, uint32_t index, char16_t* buffer, uint32_t capacity,
                                                uint32_t* units);
void UnReferenceProfileList(ProfileList* list);
// Where installed profiles are looked for ("/usr/share/color/icc" and the user's
// "~/.local/share/icc"); tests point it elsewhere. Empty restores the default.
void SetProfileSearchPath(const std::string& colonSeparatedFolders);

// Transforms.
struct TransformOption {
    uint32_t key;  // 'kptc' black-point compensation; 'CMS ', 'CMM ', 'dth8' accepted
    uint32_t value;
};
constexpr uint32_t kOptionBlackPoint = FourCC('k', 'p', 't', 'c');
// Intent: 0 perceptual, 1 relative colorimetric, 2 saturation, 3 absolute colorimetric.
[[nodiscard]] Status MakeColorTransform(Transform** out, Profile* source, Profile* destination, uint32_t intent,
                                        const TransformOption* options, uint32_t optionCount);
void UnReferenceTransform(Transform* transform);

// A pixel buffer as the engine reads and writes it: per channel a base address and
// row and column steps in bytes. Channel flag bit 0: the channel's samples are stored
// inverted (255 - v, or 65535 - v).
struct ChannelDesc {
    void* base;
    int32_t rowStep;
    int32_t colStep;
    uint32_t flags;
};
constexpr uint32_t kChannelInverted = 1;
struct GeneralBuffer {
    uint32_t reserved0;
    uint32_t space;       // a `space` code
    uint32_t channels;    // 1 to 4 here
    uint32_t sampleSize;  // 1: 8-bit samples, 2: 16-bit samples
    uint32_t reserved1[3];
    ChannelDesc channel[64];
};
// Converts rows x cols pixels. Source and destination may overlap exactly (the same
// addresses), as for in-place conversion of four-byte pixels.
[[nodiscard]] Status ApplyGeneral(Transform* transform, const GeneralBuffer& source, const GeneralBuffer& destination,
                                  uint32_t rows, uint32_t cols);

// Colour settings and presets. This platform has no colour-settings files: there is
// no current workflow, the preset list is empty and loading answers kNotFound.
[[nodiscard]] Status GetColorWorkflow(std::string* settingsPath);
[[nodiscard]] Status PresetListCount(uint32_t kind, uint32_t* count);

}  // namespace platform::color
