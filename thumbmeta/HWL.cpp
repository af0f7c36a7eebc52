/*
 * Turns the engine's status codes into exceptions and its raw handles into counted references.
 * Calls that make or read something go through GetProcs, which binds the engine and may raise;
 * releases go through CurrentProcs, because they run in destructors. The default CMYK profile
 * takes the longest path: build the database once, list the output profiles, pick a description,
 * open that profile, and fall back to the calibrated record. The only changing state kept here is
 * the flag that the database is built.
 */
#include "thumbmeta/HWL.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "thumbmeta/ScratchArena.h"

namespace ThumbMetaLib {
namespace {

constexpr uint32_t kDescriptionUnits = 2048;
const char kSWOPDescription[] = "U.S. Web Coated (SWOP) v2";

std::mutex g_databaseLock;
std::atomic<bool> g_databaseBuilt{false};

HWLProfileRef ProfileFromCode(uint32_t code)
{
    hwl::Profile* handle = nullptr;
    ThrowIfHWLError(hwl::GetProcs().ProfileFromCode(&handle, code));
    return HWLProfileRef(handle);
}

// Built once per start of the engine; a failing build raises and is tried again next time.
void EnsureProfileDatabase()
{
    if (g_databaseBuilt.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> guard(g_databaseLock);
    // Another thread may have finished the build while this one waited. The mutex already orders
    // the two, so a relaxed load is enough.
    if (g_databaseBuilt.load(std::memory_order_relaxed))
        return;
    ThrowIfHWLError(hwl::GetProcs().BuildDatabase());
    g_databaseBuilt.store(true, std::memory_order_release);
}

// The description of one list item; 'noU ' gives an empty string, trailing zero
// units stay, any other failure raises.
Tarvik::CString ListItemDescription(const HWLProfileList& list, uint32_t index)
{
    ScratchBuffer buffer(kDescriptionUnits * sizeof(char16_t));
    uint32_t units = 0;
    hwl::Status s = hwl::GetProcs().ProfileListItemDescription(
        list.list, index, reinterpret_cast<char16_t*>(buffer.data), kDescriptionUnits, &units);
    if (s == hwl::kNoUnicode)
        return Tarvik::CString();
    // An overflow is not a failure here: the part of the text that fitted is used.
    if (s != 0 && s != hwl::kStringOverflow)
        throw HWLException(int32_t(s));
    // The engine may report more units than it was given room for. A count of 3000 is cut to 2048,
    // so the string is not read past the buffer.
    if (units > kDescriptionUnits)
        units = kDescriptionUnits;
    return Tarvik::CString(reinterpret_cast<const char16_t*>(buffer.data), units);
}

std::shared_ptr<HWLProfileList> MakeCMYKOutputList()
{
    const hwl::Procs& procs = hwl::GetProcs();
    auto list = std::make_shared<HWLProfileList>();
    ThrowIfHWLError(procs.MakeProfileList(&list->list, platform::color::listkind::kCMYKOutput));
    // The list already has its owner, so a failing count still releases it through the destructor.
    ThrowIfHWLError(procs.ProfileListCount(list->list, &list->count));
    return list;
}

HWLProfileRef InstalledCMYKProfile()
{
    EnsureProfileDatabase();
    std::shared_ptr<HWLProfileList> list = MakeCMYKOutputList();
    if (list->count == 0)
        return MakeCalibratedCMYKProfile();
    Tarvik::CString chosen;
    for (uint32_t i = 0; i < list->count; ++i) {
        Tarvik::CString description = ListItemDescription(*list, i);
        if (description == kSWOPDescription) {
            chosen = description;
            break;
        }
    }
    // Empty means that no item matched, since a match is never empty. Item 0 exists because a
    // count of zero has returned above.
    if (chosen.IsEmpty())
        chosen = ListItemDescription(*list, 0);
    hwl::Profile* handle = nullptr;
    // A failure to open the chosen profile is not raised; it leads straight to the calibrated one.
    if (hwl::GetProcs().ProfileFromDescription(&handle, chosen.ToUTF8()) != 0)
        return MakeCalibratedCMYKProfile();
    return HWLProfileRef(handle);
}

platform::color::CalCMYKRecord BuildCalibratedRecord()
{
    platform::color::CalCMYKRecord r{};
    const double groups[][3] = {{0.9505, 0.99989, 1.0891},   {0, 0, 0},
                                {0.34454, 0.48733, 0.80418}, {0.51828, 0.25587, 0.48379},
                                {0.77058, 0.91659, 0.1664},  {0.12578, 0.06302, 0.45325},
                                {0.20898, 0.37558, 0.27542}, {0, 0, 0},
                                {0.44971, 0.24461, 0.02522}};
    // Flattens the nine groups in order: component 1 of group 3, 0.25587, lands in values[10].
    for (int g = 0; g < 9; ++g) {
        for (int k = 0; k < 3; ++k)
            r.values[g * 3 + k] = groups[g][k];
    }
    r.tail[0] = 1.83;
    r.tail[1] = 0.9505;
    r.tail[2] = 1.0;
    r.tail[3] = 1.089;
    return r;
}

}  // namespace

HWLException::HWLException(int32_t status) : Tarvik::CError(false, false)
{
    Tarvik::CString text("$$$/Vantor/AlertText/HWLError=A color management error has occurred.  Error code: ^0");
    text.ReplaceParam(0, Tarvik::CString::FromLong(status));
    SetError(text);
}

void ThrowIfHWLError(hwl::Status status)
{
    if (status != 0)
        throw HWLException(int32_t(status));
}

// Retain binds the engine, so copying a non-null reference can raise; copying a null one makes no
// engine call.
HWLProfileRef::HWLProfileRef(const HWLProfileRef& other) : profile_(other.Retain()) {}

HWLProfileRef& HWLProfileRef::operator=(const HWLProfileRef& other)
{
    // Without this test, Release would null the shared member and Retain would then copy that
    // null, losing the profile.
    if (this == &other)
        return *this;
    Release();
    // If Retain raises, this object is already null and holds no stale handle.
    profile_ = other.Retain();
    return *this;
}

HWLProfileRef& HWLProfileRef::operator=(HWLProfileRef&& other) noexcept
{
    if (this == &other)
        return *this;
    Release();
    profile_ = other.profile_;
    // The reference has moved without a change of its count; the source must forget it or it would
    // be released twice.
    other.profile_ = nullptr;
    return *this;
}

HWLProfileRef::~HWLProfileRef()
{
    Release();
}

hwl::Profile* HWLProfileRef::Retain() const
{
    if (profile_)
        hwl::GetProcs().ReferenceProfile(profile_);
    return profile_;
}

void HWLProfileRef::Release()
{
    if (!profile_)
        return;
    hwl::CurrentProcs().UnReferenceProfile(profile_);
    profile_ = nullptr;
}

HWLProfileList::~HWLProfileList()
{
    if (list)
        hwl::CurrentProcs().UnReferenceProfileList(list);
}

HWLProfileRef MakeProfileFromICC(const Tarvik::CMemoryBlock& bytes)
{
    const hwl::Procs& procs = hwl::GetProcs();
    if (bytes.GetSize() == 0)
        return HWLProfileRef();
    hwl::Profile* handle = nullptr;
    ThrowIfHWLError(procs.MakeBufferProfile(&handle, bytes.GetData(), bytes.GetSize()));
    return HWLProfileRef(handle);
}

Tarvik::CMemoryBlock GetProfileICCData(const HWLProfileRef& profile)
{
    const hwl::Procs& procs = hwl::GetProcs();
    Tarvik::CMemoryBlock block;
    if (profile.IsNull())
        return block;
    uint32_t size = 0;
    ThrowIfHWLError(procs.ProfileSize(profile.Get(), &size));
    block.SetSize(size, false);
    // ProfileData is told no capacity, so the block must first have exactly the size the engine
    // reported.
    ThrowIfHWLError(procs.ProfileData(profile.Get(), block.GetData()));
    return block;
}

bool ProfilesEqual(const HWLProfileRef& a, const HWLProfileRef& b)
{
    const hwl::Procs& procs = hwl::GetProcs();
    // Two null references are equal and a null never equals a profile; the engine is not asked
    // about nulls.
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    bool equal = false;
    hwl::Status s = procs.ProfilesEqual(a.Get(), b.Get(), &equal);
    if (s == hwl::kMemFull)
        throw HWLException(int32_t(s));
    return s == 0 && equal;
}

bool IsProfileValid(const HWLProfileRef& profile)
{
    const hwl::Procs& procs = hwl::GetProcs();
    if (profile.IsNull())
        return false;
    uint32_t value = 0;
    // Only the status answers the question; the value that the engine writes is ignored.
    return procs.QueryProfile(profile.Get(), platform::color::query::kValid, &value) == 0;
}

uint32_t GetProfileColorSpace(const HWLProfileRef& profile)
{
    if (profile.IsNull())
        return 0;
    uint32_t value = 0;
    if (hwl::GetProcs().QueryProfile(profile.Get(), platform::color::query::kColorSpace, &value) != 0)
        return 0;
    return value;
}

Tarvik::CString GetProfileDescription(const HWLProfileRef& profile)
{
    if (profile.IsNull())
        return Tarvik::CString();
    try {
        const hwl::Procs& procs = hwl::GetProcs();
        ScratchBuffer buffer(kDescriptionUnits * sizeof(char16_t));
        auto* units16 = reinterpret_cast<char16_t*>(buffer.data);
        uint32_t units = 0;
        hwl::Status s = procs.ProfileDescription(profile.Get(), units16, kDescriptionUnits, &units);
        if (s != 0 && s != hwl::kStringOverflow)
            return Tarvik::CString();
        if (units > kDescriptionUnits)
            units = kDescriptionUnits;
        // Terminators counted by the engine are trimmed, unlike in ListItemDescription: 26 units
        // ending in one zero give a name of 25.
        while (units > 0 && units16[units - 1] == 0)
            --units;
        return Tarvik::CString(units16, units);
    } catch (...) {
        // A name is never worth a failure (no engine, no memory, no name): it must not raise.
        return Tarvik::CString();
    }
}

HWLProfileRef EmbeddedProfileOrNone(const std::vector<uint8_t>& icc, const std::string& path)
{
    // The block's size has 32 bits. A longer vector would wrap in the cast below, giving a small
    // block that the full-length copy overruns.
    if (icc.empty() || icc.size() > UINT32_MAX)
        return HWLProfileRef();
    Tarvik::CMemoryBlock bytes(uint32_t(icc.size()));
    std::memcpy(bytes.GetData(), icc.data(), icc.size());
    try {
        return MakeProfileFromICC(bytes);
    } catch (const HWLException&) {
        std::fprintf(stderr, "ThumbMetaLib: embedded colour profile of %zu bytes is damaged, ignored: %.300s\n",
                     icc.size(), path.c_str());
        return HWLProfileRef();
    }
}

// Besides direct requests, this is the profile a JPEG without an embedded one gets when its Exif
// interop kind is 2 or its colour space is 1; interop kind 1 gets MakeProfileGZ98 instead.
HWLProfileRef MakeSRGBProfile()
{
    return ProfileFromCode(platform::color::code::kSRGB);
}
HWLProfileRef MakeXYZProfile()
{
    return ProfileFromCode(platform::color::code::kXYZ);
}
HWLProfileRef MakeProfileGZ98()
{
    return ProfileFromCode(platform::color::code::kWideRGB1998);
}
HWLProfileRef MakeDefaultGrayProfile()
{
    return ProfileFromCode(platform::color::code::kGrayGamma22);
}
HWLProfileRef MakeLabProfile()
{
    return ProfileFromCode(platform::color::code::kLabD50);
}

HWLProfileRef MakeMonitorProfile(const char* deviceName)
{
    const hwl::Procs& procs = hwl::GetProcs();
    const char* name = deviceName && *deviceName ? deviceName : "DISPLAY";
    hwl::Profile* handle = nullptr;
    ThrowIfHWLError(procs.MonitorProfile(&handle, name));
    return HWLProfileRef(handle);
}

const platform::color::CalCMYKRecord& CalibratedCMYKRecord()
{
    // Built on the first call, once even if threads race for it, so the returned reference stays
    // good for later callers.
    static const platform::color::CalCMYKRecord record = BuildCalibratedRecord();
    return record;
}

HWLProfileRef MakeCalibratedCMYKProfile()
{
    const hwl::Procs& procs = hwl::GetProcs();
    hwl::Profile* handle = nullptr;
    ThrowIfHWLError(procs.MakeCalCMYK(&handle, CalibratedCMYKRecord()));
    return HWLProfileRef(handle);
}

HWLProfileRef MakeDefaultCMYKProfile()
{
    try {
        // This may itself have tried the calibrated profile and failed, in which case the handler
        // below tries it a second time and lets that failure out.
        return InstalledCMYKProfile();
    } catch (const Tarvik::CException&) {
        // No usable installed profile: the calibrated one always exists.
        return MakeCalibratedCMYKProfile();
    }
}

void ForgetProfileDatabase()
{
    // Takes no lock, so a build still running would set the flag again after this store. Call it
    // when no other thread is using the database.
    g_databaseBuilt.store(false, std::memory_order_release);
}

}  // namespace ThumbMetaLib
