/*
 * Loads, builds, lists and compares ICC profiles and runs pixel buffers through LittleCMS
 * transforms made from them. A handle from LittleCMS passes through Adopt into a reference-counted
 * Profile. A Transform holds a reference on its two profiles and makes one LittleCMS transform per
 * pair of sample sizes, when that pair is first needed. ApplyGeneral checks the buffers against
 * the profiles, then converts row by row through packed scratch rows. Profile work shares the
 * engine lock, which is not recursive: code that holds it must not call MakeBufferProfile,
 * ProfileFromCode, UnReferenceProfile or Transform::For, since these take it themselves.
 */
#include "platform/color/ColorEngine.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/color/CalibratedCmyk.h"

namespace platform::color {

namespace {

// LittleCMS objects are created and serialised under one lock; transforms then run
// without it.
std::mutex& EngineLock()
{
    // Built on the first call, which the language makes thread-safe, so the lock does not depend
    // on the order in which static objects are initialised.
    static std::mutex lock;
    return lock;
}

// Guards only the search path string. MakeProfileList finishes SearchFolders before it takes the
// engine lock, so the two locks are never held together and cannot deadlock.
std::mutex& SearchPathLock()
{
    static std::mutex lock;
    return lock;
}

std::string& SearchPath()
{
    static std::string path;
    return path;
}

// Profiles larger than this are refused; real ones are at most a few megabytes.
constexpr size_t kMaxProfileBytes = 64u << 20;

// Installs a handler that drops LittleCMS's messages, since failures are reported through status
// codes. The handler is process-wide state, hence the once flag; entry points that may be the
// first to reach the library call this before using it.
void SilenceLittleCms()
{
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char*) {}); });
}

// Converts a null-terminated wide string. Where wchar_t has 32 bits, a character above 0xFFFF
// becomes a surrogate pair: for U+1F600 the offset is 0xF600, giving 0xD800 + 0x3D = 0xD83D and
// 0xDC00 + 0x200 = 0xDE00. Values above 0x10FFFF are dropped.
std::u16string WideToUtf16(const wchar_t* text)
{
    std::u16string out;
    for (; *text; ++text) {
        const uint32_t c = static_cast<uint32_t>(*text);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        uint32_t c = b;
        // The lead byte tells how many continuation bytes follow, and the mask 0x3F >> extra keeps
        // its payload bits. For E2 82 AC, extra is 2 and c starts as 0x2; the loop below makes it
        // 0x82 and then 0x20AC.
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        if (b >= 0x80)
            c = b & (0x3F >> extra);
        // Ends the conversion when a multi-byte sequence runs past the end of the text, so that
        // text[i + k] stays in range; what was converted before it is kept. With extra at 0 the
        // test cannot succeed inside the loop.
        if (i + extra >= text.size() + (extra ? 0 : 1))
            break;
        for (int k = 1; k <= extra; ++k)
            c = (c << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        i += extra + 1;
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Maps a LittleCMS signature to the engine's space code. An unlisted space keeps its own
// signature, for which FormatOf answers 0, so such a profile can be opened but fails the kValid
// query and cannot be used in a transform.
uint32_t SpaceOf(cmsColorSpaceSignature sig)
{
    switch (sig) {
        case cmsSigGrayData: return space::kGray;
        case cmsSigRgbData: return space::kRGB;
        case cmsSigLabData: return space::kLab;
        case cmsSigCmykData: return space::kCMYK;
        case cmsSigXYZData: return space::kXYZ;
        default: return static_cast<uint32_t>(sig);
    }
}

// The LittleCMS pixel format for packed samples of a colour space.
cmsUInt32Number FormatOf(uint32_t spaceCode, uint32_t sampleSize)
{
    // Any size other than 2 is treated as 8-bit here; Describes limits buffers to 1 or 2
    // beforehand. XYZ has no 8-bit format, so it answers 0, which callers take as "not possible".
    const bool wide = sampleSize == 2;
    switch (spaceCode) {
        case space::kGray: return wide ? TYPE_GRAY_16 : TYPE_GRAY_8;
        case space::kRGB: return wide ? TYPE_RGB_16 : TYPE_RGB_8;
        case space::kLab: return wide ? TYPE_Lab_16 : TYPE_Lab_8;
        case space::kCMYK: return wide ? TYPE_CMYK_16 : TYPE_CMYK_8;
        case space::kXYZ: return wide ? TYPE_XYZ_16 : 0;
        default: return 0;
    }
}

// Writes a one-entry "en"/"US" description, the same language and country that DescriptionOf asks
// for. ProfileFromDescription finds built-ins by this text, so changing a string in the makers
// below changes which names it matches.
void SetDescription(cmsHPROFILE profile, const wchar_t* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetWide(mlu, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

cmsHPROFILE MakeWideRGB1998()
{
    // Primaries and white of the Exif "R03" interoperability space, gamma 563/256.
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.6400, 0.3300, 1.0}, {0.2100, 0.7100, 1.0}, {0.1500, 0.0600, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    // One curve serves all three channels. The profile keeps its own copy, so the curve is freed
    // once, right after creation, whether or not that succeeded.
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    if (p)
        SetDescription(p, L"Wide Gamut RGB (Exif R03)");
    return p;
}

cmsHPROFILE MakeGrayGamma22()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    if (p)
        SetDescription(p, L"Gray Gamma 2.2");
    return p;
}

// Returns a new handle that the caller must close or hand to Adopt, or null for an unknown code as
// well as for a failed creation; ProfileFromCode reports both as kUnknownCode.
cmsHPROFILE MakeBuiltIn(uint32_t builtInCode)
{
    cmsHPROFILE p = nullptr;
    switch (builtInCode) {
        case code::kSRGB:
            p = cmsCreate_sRGBProfile();
            if (p)
                SetDescription(p, L"sRGB IEC61966-2.1");
            return p;
        case code::kXYZ:
            p = cmsCreateXYZProfile();
            if (p)
                SetDescription(p, L"XYZ");
            return p;
        case code::kWideRGB1998: return MakeWideRGB1998();
        case code::kGrayGamma22: return MakeGrayGamma22();
        case code::kLabD50:
            p = cmsCreateLab4Profile(cmsD50_xyY());
            if (p)
                SetDescription(p, L"Lab D50");
            return p;
        default: return nullptr;
    }
}

std::vector<std::string> SearchFolders()
{
    std::string path;
    {
        // The path is copied under its lock, so the splitting below works on a stable string even
        // if SetProfileSearchPath runs at the same time.
        std::lock_guard<std::mutex> lock(SearchPathLock());
        path = SearchPath();
    }
    if (path.empty()) {
        path = "/usr/share/color/icc";
        if (const char* home = std::getenv("HOME"))
            path += std::string(":") + home + "/.local/share/icc";
    }
    std::vector<std::string> folders;
    size_t start = 0;
    // Splits at colons and skips empty parts: "/a::/b:" gives "/a" and "/b". After a trailing
    // colon start equals path.size(), where substr is still valid and returns an empty part.
    while (start <= path.size()) {
        const size_t end = path.find(':', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty())
            folders.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return folders;
}

bool HasIccExtension(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".icc" || ext == ".icm";
}

// Installed profile files below the search folders (one level of subfolders).
void CollectProfileFiles(const std::string& folder, int depth, std::vector<std::string>& out)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        // Skips "." and "..", without which the recursion would revisit the same folders, and also
        // hidden entries.
        if (e->d_name[0] != '.')
            names.emplace_back(e->d_name);
    }
    closedir(dir);
    // readdir gives no fixed order. Sorting keeps the list stable between runs, and so decides
    // which file ProfileFromDescription takes when two have the same description.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        if (HasIccExtension(name)) {
            out.push_back(path);
        } else if (depth > 0) {
            // Names without a profile extension are simply tried as folders; for a plain file
            // opendir fails and the call returns at once. With the starting depth of 1, files
            // directly in a subfolder are found but nothing deeper.
            CollectProfileFiles(path, depth - 1, out);
        }
    }
}

}  // namespace

// Owns one LittleCMS handle and closes it on destruction. The count starts at 1 for the creator.
// Destruction must happen under the engine lock, which is why UnReferenceProfile takes it before
// deleting.
class Profile {
public:
    explicit Profile(cmsHPROFILE handle) : handle_(handle) {}
    ~Profile() { cmsCloseProfile(handle_); }
    cmsHPROFILE handle() const { return handle_; }
    void Retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
    // True for the caller that dropped the last reference, who must then delete the object. The
    // acquire-release order makes the other threads' earlier use of the profile visible before it
    // is destroyed.
    bool Release() { return refs_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

    // The ICC bytes, made once; callers hold the engine lock.
    const std::vector<uint8_t>* Bytes()
    {
        // Empty means not serialised yet. The first save call only asks for the size and the
        // second fills the buffer. bytes_ is set after both succeed, so a failure leaves it empty
        // and the next call tries again.
        if (bytes_.empty()) {
            cmsUInt32Number needed = 0;
            if (!cmsSaveProfileToMem(handle_, nullptr, &needed) || needed == 0)
                return nullptr;
            std::vector<uint8_t> bytes(needed);
            if (!cmsSaveProfileToMem(handle_, bytes.data(), &needed))
                return nullptr;
            bytes.resize(needed);
            bytes_ = std::move(bytes);
        }
        return &bytes_;
    }

private:
    cmsHPROFILE handle_;
    std::atomic<int> refs_{1};
    std::vector<uint8_t> bytes_;
};

// Holds plain copies of paths and descriptions, not open profiles, so reading or deleting a list
// needs no engine lock.
class ProfileList {
public:
    std::vector<std::pair<std::string, std::u16string>> items;  // path, description
    std::atomic<int> refs{1};
};

// Keeps both profiles alive for its whole life, because For may need their handles long after
// construction, when a new pair of sample sizes first appears. A handle returned by For belongs to
// this object and is valid until its destruction.
class Transform {
public:
    Transform(Profile* src, Profile* dst, uint32_t intent, uint32_t flags)
        : source(src), destination(dst), intent(intent), flags(flags)
    {
        src->Retain();
        dst->Retain();
    }
    ~Transform()
    {
        for (cmsHTRANSFORM t : made) {
            if (t)
                cmsDeleteTransform(t);
        }
        // UnReferenceProfile may take the engine lock, so a Transform must not be destroyed by
        // code that already holds it.
        UnReferenceProfile(source);
        UnReferenceProfile(destination);
    }
    // The LittleCMS transform for packed samples of the given sizes, made on first use.
    cmsHTRANSFORM For(uint32_t sourceSize, uint32_t destinationSize)
    {
        // The source size gives the high bit and the destination size the low bit: 16-bit to 8-bit
        // is 2 + 0 = slot 2, matching the order of made.
        const int slot = (sourceSize == 2 ? 2 : 0) + (destinationSize == 2 ? 1 : 0);
        std::lock_guard<std::mutex> lock(EngineLock());
        if (!made[slot] && !failed[slot]) {
            const cmsUInt32Number in = FormatOf(SpaceOf(cmsGetColorSpace(source->handle())), sourceSize);
            const cmsUInt32Number out = FormatOf(SpaceOf(cmsGetColorSpace(destination->handle())), destinationSize);
            if (in && out) {
                // XYZ spans twice the white and comes mostly dark from a raw converter: a sampled
                // table loses the steep start of a display's curve, so the pipeline runs exactly.
                const bool exact = cmsGetColorSpace(source->handle()) == cmsSigXYZData;
                made[slot] = cmsCreateTransform(source->handle(), in, destination->handle(), out, intent,
                                                flags | (exact ? cmsFLAGS_NOOPTIMIZE : 0));
            }
            // Remembers a failed pair, including one with no pixel format, so that later calls
            // return null without trying again.
            failed[slot] = made[slot] == nullptr;
        }
        return made[slot];
    }
    cmsHTRANSFORM For(uint32_t sampleSize) { return For(sampleSize, sampleSize); }

    Profile* source;
    Profile* destination;
    uint32_t intent;
    uint32_t flags;
    // By source and destination sample size: 8/8, 8/16, 16/8, 16/16.
    cmsHTRANSFORM made[4] = {nullptr, nullptr, nullptr, nullptr};
    bool failed[4] = {false, false, false, false};
};

namespace {

// Takes ownership of the handle in every case: it goes into the new Profile, or is closed when
// allocation fails. *out is written only on success. Callers hold the engine lock. A null handle
// becomes kBadProfile, which is how MakeCalCMYK reports a record that BuildCalibratedCmyk refuses.
Status Adopt(cmsHPROFILE handle, Profile** out)
{
    if (!handle)
        return status::kBadProfile;
    Profile* p = new (std::nothrow) Profile(handle);
    if (!p) {
        cmsCloseProfile(handle);
        return status::kMemFull;
    }
    *out = p;
    return status::kOk;
}

std::u16string DescriptionOf(cmsHPROFILE handle)
{
    const cmsUInt32Number size = cmsGetProfileInfo(handle, cmsInfoDescription, "en", "US", nullptr, 0);
    if (size == 0)
        return {};
    // LittleCMS gives the size in bytes, so it is divided into wide characters; the extra zeroed
    // element guarantees the terminator that WideToUtf16 relies on.
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, 0);
    cmsGetProfileInfo(handle, cmsInfoDescription, "en", "US", text.data(), size);
    return WideToUtf16(text.data());
}

// Copies without a terminator; *units is the number copied, not the length needed. With 10 units
// of text and a capacity of 4, it copies 4, sets *units to 4 and answers kStringOverflow. A null
// buffer is accepted only with capacity 0.
Status CopyUnits(const std::u16string& text, char16_t* buffer, uint32_t capacity, uint32_t* units)
{
    if (!units || (!buffer && capacity > 0))
        return status::kBadParam;
    if (text.empty()) {
        *units = 0;
        return status::kNoUnicode;
    }
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(text.size(), capacity));
    std::copy(text.begin(), text.begin() + n, buffer);
    *units = n;
    return n < text.size() ? status::kStringOverflow : status::kOk;
}

}  // namespace

Status MakeBufferProfile(Profile** out, const void* bytes, size_t count)
{
    if (!out || !bytes || count == 0)
        return status::kBadParam;
    // An ICC header takes 128 bytes, so anything shorter cannot be a profile. The upper limit also
    // keeps count within the 32-bit size passed to LittleCMS.
    if (count > kMaxProfileBytes || count < 128)
        return status::kBadProfile;
    const auto* b = static_cast<const uint8_t*>(bytes);
    // The header starts with the profile's size, high byte first: 00 00 0C 48 declares 3144 bytes.
    // Bytes beyond the declared size are tolerated, but fewer are not.
    const uint32_t declared = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    if (declared > count)
        return status::kBadProfile;  // a cut-off profile
    SilenceLittleCms();
    std::lock_guard<std::mutex> lock(EngineLock());
    Profile* p = nullptr;
    // LittleCMS copies the memory it opens for reading, so the caller may free its bytes
    // afterwards, as MonitorProfile does with its local vector.
    Status st = Adopt(cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(count)), &p);
    if (st != status::kOk)
        return st;
    // LittleCMS reads tags lazily; writing the profile out reads every tag, so a
    // damaged profile is refused here rather than in the middle of a conversion.
    if (!p->Bytes()) {
        // Deleted directly because the engine lock is already held here; UnReferenceProfile would
        // try to lock it again and deadlock.
        delete p;
        return status::kBadProfile;
    }
    *out = p;
    return status::kOk;
}

Status ProfileFromCode(Profile** out, uint32_t builtInCode)
{
    if (!out)
        return status::kBadParam;
    SilenceLittleCms();
    std::lock_guard<std::mutex> lock(EngineLock());
    cmsHPROFILE handle = MakeBuiltIn(builtInCode);
    if (!handle)
        return status::kUnknownCode;
    return Adopt(handle, out);
}

// Tries the device's own variable, then the general one, then sRGB. No engine lock is held,
// because the functions called take it themselves.
Status MonitorProfile(Profile** out, const char* deviceName)
{
    if (!out)
        return status::kBadParam;
    // A monitor's profile is an ICC file named by KALVENOR_MONITOR_PROFILE_<device> (letters
    // and digits of the device name), else by KALVENOR_MONITOR_PROFILE; a monitor without
    // one, or whose file is not a usable profile, is taken to be sRGB.
    std::string key = "KALVENOR_MONITOR_PROFILE";
    const char* path = nullptr;
    if (deviceName && *deviceName) {
        std::string device = key + "_";
        // Characters other than ASCII letters and digits are left out: "HDMI-1" looks up
        // KALVENOR_MONITOR_PROFILE_HDMI1. The length test bounds the variable name at 128
        // characters.
        for (const char* c = deviceName; *c && device.size() < 128; ++c)
            if ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9'))
                device += *c;
        path = std::getenv(device.c_str());
    }
    if (!path || !*path)
        path = std::getenv(key.c_str());
    // Only an absolute path is accepted, so the result does not depend on the current directory.
    if (path && *path == '/') {
        std::vector<uint8_t> bytes;
        if (FILE* file = std::fopen(path, "rb")) {
            constexpr size_t kMaxProfile = 16u << 20;
            uint8_t chunk[65536];
            size_t n = 0;
            // Stops before the data would exceed 16 MiB. A larger file leaves only its beginning
            // in bytes, which MakeBufferProfile refuses when the header declares more than was
            // read; the monitor then falls back to sRGB.
            while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() + n <= kMaxProfile)
                bytes.insert(bytes.end(), chunk, chunk + n);
            std::fclose(file);
        }
        Profile* made = nullptr;
        if (!bytes.empty() && MakeBufferProfile(&made, bytes.data(), bytes.size()) == status::kOk) {
            uint32_t valid = 0;
            if (QueryProfile(made, query::kValid, &valid) == status::kOk && valid == 1) {
                *out = made;
                return status::kOk;
            }
            UnReferenceProfile(made);
        }
    }
    return ProfileFromCode(out, code::kSRGB);
}

Status MakeCalCMYK(Profile** out, const CalCMYKRecord& record)
{
    if (!out)
        return status::kBadParam;
    SilenceLittleCms();
    std::lock_guard<std::mutex> lock(EngineLock());
    return Adopt(BuildCalibratedCmyk(record), out);
}

// Looks through the built-ins first and then the installed CMYK output profiles, so a built-in
// wins over a file with the same description. The match is exact, including case.
Status ProfileFromDescription(Profile** out, const std::string& utf8Description)
{
    if (!out)
        return status::kBadParam;
    const std::u16string wanted = Utf8ToUtf16(utf8Description);
    for (uint32_t c : {code::kSRGB, code::kWideRGB1998, code::kGrayGamma22, code::kLabD50, code::kXYZ}) {
        Profile* p = nullptr;
        if (ProfileFromCode(&p, c) != status::kOk)
            continue;
        bool match;
        {
            // The lock covers only the description. It must be released before UnReferenceProfile
            // or the next ProfileFromCode, which both lock it again.
            std::lock_guard<std::mutex> lock(EngineLock());
            match = DescriptionOf(p->handle()) == wanted;
        }
        if (match) {
            *out = p;
            return status::kOk;
        }
        UnReferenceProfile(p);
    }
    ProfileList* list = nullptr;
    Status st = MakeProfileList(&list, listkind::kCMYKOutput);
    if (st != status::kOk)
        return st;
    std::string path;
    for (const auto& item : list->items) {
        if (item.second == wanted) {
            path = item.first;
            break;
        }
    }
    UnReferenceProfileList(list);
    if (path.empty())
        return status::kNotFound;
    // The list kept only the path, so the file is opened afresh; if it has gone or changed since
    // the scan and no longer opens, Adopt answers kBadProfile.
    std::lock_guard<std::mutex> lock(EngineLock());
    return Adopt(cmsOpenProfileFromFile(path.c_str(), "r"), out);
}

void ReferenceProfile(Profile* profile)
{
    if (profile)
        profile->Retain();
}

void UnReferenceProfile(Profile* profile)
{
    if (profile && profile->Release()) {
        std::lock_guard<std::mutex> lock(EngineLock());
        delete profile;
    }
}

Status ProfileSize(Profile* profile, uint32_t* size)
{
    if (!profile || !size)
        return status::kBadParam;
    std::lock_guard<std::mutex> lock(EngineLock());
    const std::vector<uint8_t>* bytes = profile->Bytes();
    if (!bytes)
        return status::kBadProfile;
    *size = static_cast<uint32_t>(bytes->size());
    return status::kOk;
}

Status ProfileData(Profile* profile, void* out)
{
    if (!profile || !out)
        return status::kBadParam;
    std::lock_guard<std::mutex> lock(EngineLock());
    const std::vector<uint8_t>* bytes = profile->Bytes();
    if (!bytes)
        return status::kBadProfile;
    std::memcpy(out, bytes->data(), bytes->size());
    return status::kOk;
}

Status ProfilesEqual(Profile* a, Profile* b, bool* equal)
{
    if (!a || !b || !equal)
        return status::kBadParam;
    if (a == b) {
        *equal = true;
        return status::kOk;
    }
    std::lock_guard<std::mutex> lock(EngineLock());
    const std::vector<uint8_t>* x = a->Bytes();
    const std::vector<uint8_t>* y = b->Bytes();
    if (!x || !y)
        return status::kBadProfile;
    // The length check also protects the fixed offsets below: with at least 128 bytes in both,
    // every compared range lies inside the data.
    if (x->size() != y->size() || x->size() < 128) {
        *equal = false;
        return status::kOk;
    }
    // The creation date (bytes 24-35) and the profile id (84-99) say nothing of the colours.
    auto same = [&](size_t from, size_t to) {
        return std::equal(x->begin() + from, x->begin() + to, y->begin() + from);
    };
    *equal = same(0, 24) && same(36, 84) && same(100, x->size());
    return status::kOk;
}

Status QueryProfile(Profile* profile, uint32_t selector, uint32_t* value)
{
    if (!profile || !value)
        return status::kBadParam;
    std::lock_guard<std::mutex> lock(EngineLock());
    const cmsColorSpaceSignature sig = cmsGetColorSpace(profile->handle());
    switch (selector) {
        case query::kValid:
            *value = FormatOf(SpaceOf(sig), 2) != 0 ? 1 : 0;
            return *value ? status::kOk : status::kBadProfile;
        case query::kColorSpace: *value = SpaceOf(sig); return status::kOk;
        case query::kChannels: *value = cmsChannelsOf(sig); return status::kOk;
        default: return status::kUnsupported;
    }
}

Status ProfileDescription(Profile* profile, char16_t* buffer, uint32_t capacity, uint32_t* units)
{
    if (!profile)
        return status::kBadParam;
    std::u16string text;
    {
        std::lock_guard<std::mutex> lock(EngineLock());
        text = DescriptionOf(profile->handle());
    }
    return CopyUnits(text, buffer, capacity, units);
}

Status MakeProfileList(ProfileList** out, uint32_t kind)
{
    if (!out)
        return status::kBadParam;
    if (kind != listkind::kCMYKOutput)
        return status::kUnsupported;
    SilenceLittleCms();
    auto list = std::make_unique<ProfileList>();
    std::vector<std::string> files;
    // The folders are walked before the engine lock is taken, so a slow disk does not hold up
    // other threads at this stage. Missing folders add nothing, and an empty list is still kOk.
    for (const std::string& folder : SearchFolders())
        CollectProfileFiles(folder, 1, files);
    std::lock_guard<std::mutex> lock(EngineLock());
    for (const std::string& path : files) {
        cmsHPROFILE p = cmsOpenProfileFromFile(path.c_str(), "r");
        if (!p)
            continue;
        if (cmsGetColorSpace(p) == cmsSigCmykData && cmsGetDeviceClass(p) == cmsSigOutputClass) {
            list->items.emplace_back(path, DescriptionOf(p));
        }
        cmsCloseProfile(p);
    }
    *out = list.release();
    return status::kOk;
}

Status ProfileListCount(ProfileList* list, uint32_t* count)
{
    if (!list || !count)
        return status::kBadParam;
    *count = static_cast<uint32_t>(list->items.size());
    return status::kOk;
}

Status ProfileListItemDescription(ProfileList* list, uint32_t index, char16_t* buffer, uint32_t capacity,
                                  uint32_t* units)
{
    if (!list)
        return status::kBadParam;
    if (index >= list->items.size())
        return status::kNotFound;
    return CopyUnits(list->items[index].second, buffer, capacity, units);
}

void UnReferenceProfileList(ProfileList* list)
{
    if (list && list->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete list;
}

// Affects only later scans; lists already made keep their items.
void SetProfileSearchPath(const std::string& colonSeparatedFolders)
{
    std::lock_guard<std::mutex> lock(SearchPathLock());
    SearchPath() = colonSeparatedFolders;
}

Status MakeColorTransform(Transform** out, Profile* source, Profile* destination, uint32_t intent,
                          const TransformOption* options, uint32_t optionCount)
{
    if (!out || !source || !destination || intent > 3 || (optionCount && !options))
        return status::kBadParam;
    uint32_t flags = 0;
    for (uint32_t i = 0; i < optionCount; ++i) {
        // Other keys are passed over without an error, and a black-point option with value 0
        // leaves compensation off.
        if (options[i].key == kOptionBlackPoint && options[i].value)
            flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    }
    // The unique_ptr drops the profile references again on the failure path below. That is
    // possible there because For has released the engine lock by the time it returns.
    auto transform = std::make_unique<Transform>(source, destination, intent, flags);
    // Make the transform now, so that an impossible pairing fails here: 8-bit, or
    // 16-bit for spaces that have no 8-bit buffers (XYZ, as the display transforms use).
    if (!transform->For(1) && !transform->For(2))
        return status::kBadProfile;
    *out = transform.release();
    return status::kOk;
}

// Deletes at once: a transform carries no count of its own, so no other thread may still be using
// it. Its references on the two profiles are dropped with it.
void UnReferenceTransform(Transform* transform)
{
    if (!transform)
        return;
    delete transform;
}

namespace {

// Reads (or writes) one row of a general buffer as packed samples.
template <typename Sample>
void GatherRow(const GeneralBuffer& buffer, uint32_t row, uint32_t cols, Sample* packed)
{
    const uint32_t n = buffer.channels;
    constexpr Sample kMax = static_cast<Sample>(~Sample(0));
    for (uint32_t c = 0; c < n; ++c) {
        const ChannelDesc& ch = buffer.channel[c];
        // Steps are signed, so a buffer stored bottom-up can use a negative rowStep from its last
        // row; the 64-bit product keeps large offsets from overflowing.
        const auto* p = static_cast<const uint8_t*>(ch.base) + int64_t(row) * ch.rowStep;
        const bool inverted = ch.flags & kChannelInverted;
        for (uint32_t x = 0; x < cols; ++x, p += ch.colStep) {
            Sample v;
            // memcpy allows 16-bit samples at odd addresses, which a direct read through a pointer
            // would not.
            std::memcpy(&v, p, sizeof v);
            // Interleaves the channels: in a four-channel row, channel 1 of pixel 2 goes to index
            // 2 * 4 + 1 = 9. An inverted 8-bit sample of 40 becomes 255 - 40 = 215.
            packed[x * n + c] = inverted ? Sample(kMax - v) : v;
        }
    }
}

// The reverse of GatherRow: takes packed pixels apart into the channels' own addresses and inverts
// after the conversion, so LittleCMS sees only upright values.
template <typename Sample>
void ScatterRow(const GeneralBuffer& buffer, uint32_t row, uint32_t cols, const Sample* packed)
{
    const uint32_t n = buffer.channels;
    constexpr Sample kMax = static_cast<Sample>(~Sample(0));
    for (uint32_t c = 0; c < n; ++c) {
        const ChannelDesc& ch = buffer.channel[c];
        auto* p = static_cast<uint8_t*>(ch.base) + int64_t(row) * ch.rowStep;
        const bool inverted = ch.flags & kChannelInverted;
        for (uint32_t x = 0; x < cols; ++x, p += ch.colStep) {
            const Sample v = inverted ? Sample(kMax - packed[x * n + c]) : packed[x * n + c];
            std::memcpy(p, &v, sizeof v);
        }
    }
}

// In and Out must match the sample sizes for which t was made, since LittleCMS reads and writes by
// its own formats. A whole row is gathered before any of it is written back, which is what makes
// conversion in place work.
template <typename In, typename Out>
Status ApplyRows(cmsHTRANSFORM t, const GeneralBuffer& src, const GeneralBuffer& dst, uint32_t rows, uint32_t cols)
{
    std::vector<In> in(size_t(cols) * src.channels);
    std::vector<Out> out(size_t(cols) * dst.channels);
    for (uint32_t y = 0; y < rows; ++y) {
        GatherRow(src, y, cols, in.data());
        cmsDoTransform(t, in.data(), out.data(), cols);
        ScatterRow(dst, y, cols, out.data());
    }
    return status::kOk;
}

// Checks what the row loops rely on: a channel count within 1 to 4, a known sample size, and a
// base address for each channel in use. The steps are taken as given, so the caller must supply
// ones that stay inside its memory.
bool Describes(const GeneralBuffer& b, uint32_t profileSpace)
{
    if (b.channels < 1 || b.channels > 4 || b.space != profileSpace)
        return false;
    if (b.sampleSize != 1 && b.sampleSize != 2)
        return false;
    for (uint32_t c = 0; c < b.channels; ++c) {
        if (!b.channel[c].base)
            return false;
    }
    return true;
}

}  // namespace

Status ApplyGeneral(Transform* transform, const GeneralBuffer& source, const GeneralBuffer& destination, uint32_t rows,
                    uint32_t cols)
{
    if (!transform)
        return status::kBadParam;
    // An empty area succeeds before the buffers are looked at, so their descriptions need not be
    // filled in for it.
    if (rows == 0 || cols == 0)
        return status::kOk;
    cmsColorSpaceSignature srcSig, dstSig;
    {
        // Scoped so that the lock is free again before For takes it below.
        std::lock_guard<std::mutex> lock(EngineLock());
        srcSig = cmsGetColorSpace(transform->source->handle());
        dstSig = cmsGetColorSpace(transform->destination->handle());
    }
    if (!Describes(source, SpaceOf(srcSig)) || !Describes(destination, SpaceOf(dstSig)))
        return status::kBadParam;
    // The packed rows are sized from the buffers' channel counts while LittleCMS steps by the
    // profiles' counts; a mismatch would run past the end of those rows.
    if (source.channels != cmsChannelsOf(srcSig) || destination.channels != cmsChannelsOf(dstSig)) {
        return status::kBadParam;
    }
    // Sample sizes may differ: 16-bit XYZ goes to 8-bit RGB for the display.
    cmsHTRANSFORM t = transform->For(source.sampleSize, destination.sampleSize);
    if (!t)
        return status::kBadProfile;
    if (source.sampleSize == 2)
        return destination.sampleSize == 2 ? ApplyRows<uint16_t, uint16_t>(t, source, destination, rows, cols)
                                           : ApplyRows<uint16_t, uint8_t>(t, source, destination, rows, cols);
    return destination.sampleSize == 2 ? ApplyRows<uint8_t, uint16_t>(t, source, destination, rows, cols)
                                       : ApplyRows<uint8_t, uint8_t>(t, source, destination, rows, cols);
}

Status GetColorWorkflow(std::string* /*settingsPath*/)
{
    return status::kNotFound;
}

// Zero is answered with kOk, so a caller that loops over the count needs no special case.
Status PresetListCount(uint32_t /*kind*/, uint32_t* count)
{
    if (!count)
        return status::kBadParam;
    *count = 0;
    return status::kOk;
}

}  // namespace platform::color
