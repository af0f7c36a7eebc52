#pragma once
// The library's layer over the colour engine: the exception for engine failures,
// reference-counted profile handles and the operations that make and read profiles.
//
// Every operation binds the engine first; an engine that cannot be bound raises
// std::runtime_error("couldn't init CHWL") before any engine call. A non-zero
// engine status raises HWLException unless the operation says otherwise.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/CBlock.h"
#include "framework/core/CException.h"
#include "framework/core/CString.h"
#include "thumbmeta/HWLBinding.h"

namespace ThumbMetaLib {

class HWLException : public Tarvik::CError {
public:
    explicit HWLException(int32_t status);
    HWLException(const HWLException&) = default;
};

// Raises HWLException for a non-zero status.
void ThrowIfHWLError(hwl::Status status);

// Owns one engine reference of a profile; null when empty.
class HWLProfileRef {
public:
    HWLProfileRef() = default;
    // Adopts a handle that an engine "make" procedure has just returned.
    explicit HWLProfileRef(hwl::Profile* adopted) : profile_(adopted) {}
    HWLProfileRef(const HWLProfileRef& other);
    HWLProfileRef(HWLProfileRef&& other) noexcept : profile_(other.profile_) { other.profile_ = nullptr; }
    HWLProfileRef& operator=(const HWLProfileRef& other);
    HWLProfileRef& operator=(HWLProfileRef&& other) noexcept;
    ~HWLProfileRef();

    bool IsNull() const { return profile_ == nullptr; }
    hwl::Profile* Get() const { return profile_; }
    // The raw handle with one more engine reference, which the caller then owns.
    hwl::Profile* Retain() const;

private:
    void Release();
    hwl::Profile* profile_ = nullptr;
};

// An engine profile list and its item count; released when the last owner goes.
struct HWLProfileList {
    hwl::ProfileList* list = nullptr;
    uint32_t count = 0;
    ~HWLProfileList();
};

// An empty block gives a null reference without an engine call.
HWLProfileRef MakeProfileFromICC(const Tarvik::CMemoryBlock& bytes);
// A file's embedded ICC bytes as a profile; null when there are none. A damaged
// profile costs the picture its tag (it is shown in the working space), not its
// thumbnail: null, with a line in the log that says why the colours may be off.
HWLProfileRef EmbeddedProfileOrNone(const std::vector<uint8_t>& icc, const std::string& path);
// A null profile gives an empty block.
Tarvik::CMemoryBlock GetProfileICCData(const HWLProfileRef& profile);
// Raises only for 'memF'; any other engine failure answers not equal.
bool ProfilesEqual(const HWLProfileRef& a, const HWLProfileRef& b);
// Never raises.
bool IsProfileValid(const HWLProfileRef& profile);
// Never raises: any failure gives the empty string.
Tarvik::CString GetProfileDescription(const HWLProfileRef& profile);
// The profile's colour space (a platform::color::space code); 0 for a null profile or
// when the engine cannot tell. Never raises.
uint32_t GetProfileColorSpace(const HWLProfileRef& profile);

HWLProfileRef MakeSRGBProfile();
HWLProfileRef MakeXYZProfile();
HWLProfileRef MakeProfileGZ98();
HWLProfileRef MakeDefaultGrayProfile();
HWLProfileRef MakeLabProfile();
// The monitor's display-device name, "DISPLAY" when empty.
HWLProfileRef MakeMonitorProfile(const char* deviceName);
// The installed "U.S. Web Coated (SWOP) v2", else the first installed CMYK output
// profile, else the calibrated CMYK profile. Raises only when the calibrated
// profile cannot be made.
HWLProfileRef MakeDefaultCMYKProfile();
HWLProfileRef MakeCalibratedCMYKProfile();
// The record of the calibrated CMYK profile.
const platform::color::CalCMYKRecord& CalibratedCMYKRecord();

// Forgets that the engine's profile database was built, so that the next use builds
// it again: the colour engine's stop calls it, since a restarted engine starts empty.
void ForgetProfileDatabase();

}  // namespace ThumbMetaLib
