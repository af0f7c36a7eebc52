// The File Format suite (format plug-ins register their formats) and the Image suite
// (plug-ins deliver pixels, XMP and profiles into an image sink). Every value a plug-in
// hands in is checked before use.
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "pluginhost/formats/CSEFormat.h"
#include "pluginhost/formats/CameraRawFormat.h"
#include "pluginhost/formats/PluginFileFormat.h"
#include "pluginhost/host/HostErrors.h"
#include "pluginhost/manager/Manager.h"
#include "pluginhost/host/SuiteProvider.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/formats/ImageSink.h"

namespace Honeyvine {

namespace {

// Bounds more than type lists: pair lists and format parameters use it too.
constexpr int32_t kMaxTypes = 4096;
constexpr size_t kMaxExtensionList = 4096;
constexpr intptr_t kMaxHostString = 64 << 20;
constexpr intptr_t kMaxMetadata = 64 << 20;
constexpr int32_t kMaxImageSide = 1 << 18;
// Applies in both directions and fits in 32 bits, so the casts of checked steps to int32_t lose
// nothing.
constexpr intptr_t kMaxStep = 1 << 24;
constexpr HVError kNotImplemented = HV_CODE('!', 'I', 'M', 'P');
constexpr HVError kBadMode = HV_CODE('l', 'e', 'r', 'r');
constexpr HVError kBadLayer = HV_CODE('b', 'a', 'd', 'l');

[[noreturn]] void Refuse()
{
    // Each use runs inside the body of a GuardSuiteCall; a new caller must do the same, so that
    // the exception is not thrown straight into a plug-in.
    throw HVErrException(HV_ERR_PARM);
}

uint32_t TypeIn(uint32_t type)
{
    // The plug-ins' wildcard and the library's differ, so types are translated on the way in here
    // and back by TypeOut. A wildcard a plug-in registers thus reads back as its own wildcard.
    return type == uint32_t(HV_WILDCARD_TYPE) ? ThumbMetaLib::kAnyCode : type;
}

uint32_t TypeOut(uint32_t type)
{
    return type == ThumbMetaLib::kAnyCode ? uint32_t(HV_WILDCARD_TYPE) : type;
}

// A format handle that a plug-in hands back must be one of the registry's.
ThumbMetaLib::FBFileFormat* CheckedFormat(void* handle)
{
    // Only addresses are compared, so an unknown handle is never dereferenced; null skips the loop
    // and is refused. Handles must be FBFileFormat addresses, which is why Register converts to
    // that type before giving one out: a class with several bases can have a different address for
    // each.
    for (uint32_t i = 0; handle && i < ThumbMetaLib::FormatRegistry::Count(); ++i) {
        if (ThumbMetaLib::FormatRegistry::At(i) == handle)
            return ThumbMetaLib::FormatRegistry::At(i);
    }
    Refuse();
}

PluginFileFormat* CheckedPluginFormat(void* handle)
{
    // The registry can also hold formats that do not come from plug-ins; those have no flags or
    // plug-in to report and are refused.
    auto* format = dynamic_cast<PluginFileFormat*>(CheckedFormat(handle));
    if (!format)
        Refuse();
    return format;
}

Tarvik::CString NameFrom(const uint8_t* counted)
{
    if (!counted)
        Refuse();
    // The first byte is the length and no terminator is needed: the bytes 3, 'C', 'S', 'E' give
    // "CSE".
    return Tarvik::CString(reinterpret_cast<const char*>(counted + 1), counted[0]);
}

const char* CheckedExtensions(const char* list)
{
    // Reaching the limit means no terminator was found within it, so 4095 characters pass and 4096
    // are refused. A null list is allowed and means that none was given.
    if (list && strnlen(list, kMaxExtensionList) == kMaxExtensionList)
        Refuse();
    return list;
}

bool HasFlagProperty(HVPlugin* plugin, uint32_t key)
{
    const HVRawProperty* raw = nullptr;
    // The property must hold at least one byte; its value is not looked at.
    return Honeyvine::FindPluginProperty(plugin, uint32_t(HV_CODE('8', 'B', 'I', 'M')), key, 0, &raw) == 0 && raw &&
           raw->length >= 1;
}

// Which kind of plug-in format a registration makes.
PluginFileFormat* MakeFormat(HVPlugin* plugin, const Tarvik::CString& name, uint32_t flags, bool localized)
{
    // The tests below compare the name after localisation, so they depend on what Localize
    // returns. Registrations through the older entry pass false and always get the plain plug-in
    // format.
    Tarvik::CString shown = name;
    if (localized)
        shown.Localize();
    // The name alone is not enough: all three properties must be present, otherwise the tests
    // below decide.
    if (localized && shown == "Dusklens" && HasFlagProperty(plugin, HV_CODE('p', 'i', 'P', 'F')) &&
        HasFlagProperty(plugin, HV_CODE('f', 'f', 'b', 's')) && HasFlagProperty(plugin, HV_CODE('r', 's', 'c', 'p')))
        return CameraRawPluginFormat::Make(plugin, shown, flags);
    if (localized && shown.Contains("CSE"))
        return CSEFormat::Make(plugin, shown, flags);
    return PluginFileFormat::Make(plugin, shown, flags);
}

void Register(HVPlugin* plugin, const uint8_t* name, const char* extensions, const uint32_t* types, int32_t count,
              uint32_t flags, bool second, void** out)
{
    // Arguments are checked before MakeFormat because making a format also adds it to the
    // registry, and nothing here takes it out again. The name is checked in time as well, since it
    // is converted before MakeFormat is entered.
    if (!plugin || !out || count < 0 || count > kMaxTypes || (count > 0 && !types))
        Refuse();
    CheckedExtensions(extensions);
    PluginFileFormat* format = MakeFormat(plugin, NameFrom(name), flags, second);
    if (extensions)
        format->AddExtensionList(extensions);
    // Types are added one by one after the format is already registered.
    for (int32_t i = 0; i < count; ++i)
        format->AddFileType(TypeIn(types[i]));
    *out = static_cast<ThumbMetaLib::FBFileFormat*>(format);
}

// The entries are matched to the suite's members by position, so their order must follow the
// declaration of HVFileFormatSuite. The lambdas capture nothing, which is what lets them convert
// to plain function pointers.
const HVFileFormatSuite kFileFormatSuite = {
    [](HVPlugin* plugin, intptr_t, const HVFormatRegistration* record, uint32_t flags, void** out) {
        return GuardSuiteCall([&] {
            if (!record)
                Refuse();
            // The single type in this older record is passed as a list of one.
            Register(plugin, record->name, record->extensions, &record->type, 1, flags, false, out);
        });
    },
    [](intptr_t, void** reference) {
        // Only the address matters: it gives the same non-null reference on every call, and the
        // integer itself is not read.
        static int host;
        return GuardSuiteCall([&] {
            if (!reference)
                Refuse();
            *reference = &host;
        });
    },
    [](void* format, uint32_t* flags) {
        return GuardSuiteCall([&] {
            if (!flags)
                Refuse();
            *flags = CheckedPluginFormat(format)->Flags();
        });
    },
    [](void* format, uint32_t flags) { return GuardSuiteCall([&] { CheckedPluginFormat(format)->SetFlags(flags); }); },
    [](void* format, HVPlugin** plugin) {
        return GuardSuiteCall([&] {
            if (!plugin)
                Refuse();
            *plugin = CheckedPluginFormat(format)->Plugin();
        });
    },
    [](int32_t* count) {
        return GuardSuiteCall([&] {
            if (!count)
                Refuse();
            *count = int32_t(ThumbMetaLib::FormatRegistry::Count());
        });
    },
    [](int32_t index, void** format) {
        return GuardSuiteCall([&] {
            // The sign is tested before the cast, and the upper bound is the registry's count at
            // the time of this call.
            if (!format || index < 0 || uint32_t(index) >= ThumbMetaLib::FormatRegistry::Count())
                Refuse();
            *format = ThumbMetaLib::FormatRegistry::At(uint32_t(index));
        });
    },
    [](void* format, char* text) {
        return GuardSuiteCall([&] {
            ThumbMetaLib::FBFileFormat* f = CheckedFormat(format);
            if (!text)
                Refuse();
            // A format without extensions gives empty text instead of an error.
            const std::string ext = f->extensions.empty() ? std::string() : f->GetPrimaryExtension().ToStdString();
            // Longer extensions are cut to leave room for the terminator, so the caller's buffer
            // needs at most HV_EXTENSION_SIZE bytes.
            const size_t n = std::min(ext.size(), size_t(HV_EXTENSION_SIZE - 1));
            std::memcpy(text, ext.data(), n);
            text[n] = 0;
        });
    },
    [](HVPlugin* plugin, intptr_t, const HVFormatRegistration2* record, uint32_t flags, void** out) {
        return GuardSuiteCall([&] {
            if (!record)
                Refuse();
            // A null type list makes the count irrelevant, so a format can be registered by name
            // and extensions alone.
            const int32_t count = record->types ? record->typeCount : 0;
            Register(plugin, record->name, record->extensions, record->types, count, flags, true, out);
        });
    },
    [](void* format, uint8_t* name) {
        return GuardSuiteCall([&] {
            ThumbMetaLib::FBFileFormat* f = CheckedFormat(format);
            if (!name)
                Refuse();
            const std::string text = f->GetKindName().ToStdString();
            // Written as a counted string without a terminator. Longer names are cut at 255 bytes,
            // the most the length byte can express, so the caller needs room for up to 256 bytes.
            const size_t n = std::min(text.size(), size_t(255));
            name[0] = uint8_t(n);
            std::memcpy(name + 1, text.data(), n);
        });
    },
    [](void* format, int32_t* count, uint32_t* types) {
        return GuardSuiteCall([&] {
            ThumbMetaLib::FBFileFormat* f = CheckedFormat(format);
            // The count goes both ways: capacity on entry, number written on return. With room for
            // 3 and 5 types held, the first 3 are written and the count stays 3, so a full buffer
            // may mean that more exist.
            if (!count || *count < 0 || (*count > 0 && !types))
                Refuse();
            const size_t n = std::min(f->fileTypes.size(), size_t(*count));
            for (size_t i = 0; i < n; ++i)
                types[i] = TypeOut(f->fileTypes[i]);
            *count = int32_t(n);
        });
    },
    [](void* format, int32_t count, const uint32_t* pairs, const char* extensions) {
        return GuardSuiteCall([&] {
            ThumbMetaLib::FBFileFormat* f = CheckedFormat(format);
            // The count is in pairs, so the array must hold twice as many values.
            if (count < 0 || count > kMaxTypes || (count > 0 && !pairs))
                Refuse();
            CheckedExtensions(extensions);
            for (int32_t i = 0; i < count; ++i)
                f->AddTypeCreator(TypeIn(pairs[2 * i + 1]), TypeIn(pairs[2 * i]));
            if (extensions) {
                // A new extension list replaces the old one, whereas the pairs above are added to
                // those already held. A null list keeps the present extensions.
                f->extensions.clear();
                f->AddExtensionList(extensions);
            }
        });
    },
    [](void* format, int32_t* count, uint32_t* pairs) {
        return GuardSuiteCall([&] {
            ThumbMetaLib::FBFileFormat* f = CheckedFormat(format);
            if (!count || *count < 0 || (*count > 0 && !pairs))
                Refuse();
            // Capacity and result are counted in pairs here as well: a count of 2 needs room for 4
            // values.
            const size_t n = std::min(f->typeCreators.size(), size_t(*count));
            for (size_t i = 0; i < n; ++i) {
                pairs[2 * i] = TypeOut(f->typeCreators[i].second);
                pairs[2 * i + 1] = TypeOut(f->typeCreators[i].first);
            }
            *count = int32_t(n);
        });
    },
    [](void* hostString, const char* text, intptr_t length) {
        return GuardSuiteCall([&] {
            // Null text is allowed only with length 0 and then empties the string.
            if (!hostString || length < 0 || length > kMaxHostString || (length > 0 && !text))
                Refuse();
            // The handle is used as a std::string without further proof, so it must be one that
            // the host gave out as such. The text may contain zero bytes, since the length is
            // passed along.
            static_cast<std::string*>(hostString)->assign(text ? text : "", size_t(length));
        });
    },
    [](const HVFormatParameter* entries, int32_t count) {
        return GuardSuiteCall([&] {
            if (count < 0 || count > kMaxTypes || (count > 0 && !entries))
                Refuse();
            SetFormatParameters(entries, count);
        });
    },
};

// ---- Image suite ----

struct ModeInfo {
    uint32_t code;
    uint32_t channels;
    int32_t colorMode;
    // Modes that are listed but not accepted get the same refusal as unknown codes, in both the
    // query and the configure call.
    bool accepted;
};

// The last entry is accepted with 0 channels and a colour mode of -1, which reaches Configure as
// 4294967295 after the cast to unsigned.
constexpr ModeInfo kModes[] = {
    {uint32_t(HV_CODE('b', 'i', 't', 'l')), 3, 0, false}, {uint32_t(HV_CODE('g', 'r', 'y', 'l')), 1, 1, true},
    {uint32_t(HV_CODE('g', 'r', '1', '6')), 1, 1, true},  {uint32_t(HV_CODE('g', 'r', '3', '2')), 1, 1, false},
    {uint32_t(HV_CODE('i', 'n', 'd', 'l')), 3, 2, false}, {uint32_t(HV_CODE('r', 'g', 'b', 'l')), 3, 3, true},
    {uint32_t(HV_CODE('r', 'g', '4', '8')), 3, 3, true},  {uint32_t(HV_CODE('r', 'g', '9', '6')), 3, 3, false},
    {uint32_t(HV_CODE('c', 'm', 'y', 'l')), 4, 4, true},  {uint32_t(HV_CODE('c', 'm', '6', '4')), 4, 4, true},
    {uint32_t(HV_CODE('l', 'a', 'b', 'l')), 3, 9, true},  {uint32_t(HV_CODE('l', 'a', '4', '8')), 3, 9, true},
    {uint32_t(HV_CODE('o', 't', 'h', 'r')), 0, -1, true},
};

const ModeInfo* FindMode(uint32_t code)
{
    for (const ModeInfo& m : kModes) {
        if (m.code == code)
            return &m;
    }
    return nullptr;
}

// Images that the suite made itself; only those may be destroyed through it.
std::mutex& MadeLock()
{
    // Never freed, like the set below, so both outlive any plug-in call made while statics are
    // being destroyed.
    static auto* lock = new std::mutex;
    return *lock;
}

std::set<ThumbMetaLib::ImageSink*>& MadeImages()
{
    // Read and changed only with MadeLock held.
    static auto* made = new std::set<ThumbMetaLib::ImageSink*>;
    return *made;
}

ThumbMetaLib::ImageSink* Sink(void* image)
{
    // Only null is refused; the sink need not be in MadeImages, because images made elsewhere may
    // be written to but not destroyed through the suite.
    if (!image)
        Refuse();
    return static_cast<ThumbMetaLib::ImageSink*>(image);
}

ThumbMetaLib::SinkRect CheckedRect(const ThumbMetaLib::ImageSink& sink, int32_t left, int32_t top, int32_t right,
                                   int32_t bottom)
{
    const ThumbMetaLib::SinkRect r{left, top, right, bottom};
    const ThumbMetaLib::SinkRect& b = sink.sourceBounds;
    // The rectangle must lie wholly inside the source bounds and is not clipped. With bounds 0, 0,
    // 100, 50 a right edge of 100 passes and 101 is refused.
    if (r.IsEmpty() || left < b.left || top < b.top || right > b.right || bottom > b.bottom)
        Refuse();
    return r;
}

void CheckSamples(const void* samples, intptr_t rowStep, intptr_t columnStep)
{
    // Negative steps are allowed, for samples stored bottom-up or right to left; zero is not, as
    // it would read the same sample again and again.
    if (!samples || rowStep == 0 || columnStep == 0 || rowStep > kMaxStep || rowStep < -kMaxStep ||
        columnStep > kMaxStep || columnStep < -kMaxStep)
        Refuse();
}

HVError PutRect(void* image, int32_t left, int32_t top, int32_t right, int32_t bottom, intptr_t plane,
                const void* samples, intptr_t rowStep, intptr_t columnStep)
{
    // Shared by slots 51 and 69. All arguments are checked before the sink is written, so a
    // refused call puts no samples.
    return GuardSuiteCall([&] {
        ThumbMetaLib::ImageSink* sink = Sink(image);
        const ThumbMetaLib::SinkRect r = CheckedRect(*sink, left, top, right, bottom);
        CheckSamples(samples, rowStep, columnStep);
        if (plane < 0 || plane >= intptr_t(sink->planeCount))
            Refuse();
        sink->PutRect(r, uint32_t(plane), static_cast<const uint8_t*>(samples), int32_t(rowStep), int32_t(columnStep));
    });
}

template <int Answer>
intptr_t Fixed()
{
    // A template, so that each constant answer has a function of its own whose address can go into
    // the table.
    return Answer;
}

HVImageSuite MakeImageSuite()
{
    // Every slot first gets a function answering 0, and later assignments override it. The order
    // matters: slots not named below keep that default, and moving the loop down would wipe out
    // the real entries.
    HVImageSuite t{};
    for (auto& p : t.procs)
        p = reinterpret_cast<void (*)()>(Fixed<0>);
    for (int i : {30, 47})
        t.procs[i] = reinterpret_cast<void (*)()>(Fixed<1>);
    for (int i : {65, 66})
        t.procs[i] = nullptr;
    // The cast erases the signature, so the lambdas are first converted to their proc types; the
    // compiler checks them there and nowhere later.
    auto set = [&](int slot, auto proc) { t.procs[slot] = reinterpret_cast<void (*)()>(proc); };
    set(1, static_cast<HVImageModeQueryProc>([](void*, uint32_t mode) {
            // An unknown code gives a null entry and therefore the answer 0.
            const ModeInfo* m = FindMode(mode);
            return int32_t(m && m->accepted);
        }));
    set(2, static_cast<HVImageModeQueryProc>(
               [](void*, uint32_t mode) { return int32_t(mode == uint32_t(HV_CODE('t', 'r', 'n', 's'))); }));
    set(3, static_cast<HVImageNewProc>([](intptr_t, intptr_t, void** out) {
            return GuardSuiteCall([&] {
                if (!out)
                    Refuse();
                auto* sink = new ThumbMetaLib::ImageSink(1024);
                std::lock_guard<std::mutex> hold(MadeLock());
                // Recorded under the lock, so that slot 8 later recognises the image as one it may
                // delete.
                MadeImages().insert(sink);
                *out = sink;
            });
        }));
    set(4, static_cast<HVImageNewProc>([](intptr_t, intptr_t, void** out) {
            // The output is cleared although the call fails, so a plug-in that overlooks the error
            // does not go on with an old pointer.
            if (out)
                *out = nullptr;
            return kNotImplemented;
        }));
    set(8, static_cast<HVImageDisposeProc>([](void* image) {
            return GuardSuiteCall([&] {
                auto* sink = static_cast<ThumbMetaLib::ImageSink*>(image);
                std::lock_guard<std::mutex> hold(MadeLock());
                // The pointer is only looked up, not dereferenced. Null, an image the suite did
                // not make or one already disposed of is not in the set, and the call then does
                // nothing.
                if (MadeImages().erase(sink))
                    delete sink;
            });
        }));
    // The return value is the size itself, so there is no way to report an error and a null image
    // counts as 0 wide. These are the destination's bounds, while rectangles are checked against
    // the source's.
    const HVImageSizeProc width = [](void* image) {
        return image ? static_cast<ThumbMetaLib::ImageSink*>(image)->destinationBounds.Width() : 0;
    };
    const HVImageSizeProc height = [](void* image) {
        return image ? static_cast<ThumbMetaLib::ImageSink*>(image)->destinationBounds.Height() : 0;
    };
    set(11, width);
    set(26, width);
    set(12, height);
    set(27, height);
    set(14, static_cast<HVImageResolutionProc>([](void*, float* h, float* v) {
            // Either output may be null; the answer is 72 for both directions whatever the image.
            if (h)
                *h = 72.0f;
            if (v)
                *v = 72.0f;
            return HVError(0);
        }));
    for (int i : {15, 55, 56})
        set(i, Fixed<kNotImplemented>);
    set(20, static_cast<HVImageConfigureProc>([](void* image, uint32_t mode, intptr_t, intptr_t, intptr_t, intptr_t,
                                                 int32_t w, int32_t h, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                                 intptr_t, intptr_t, void** out) {
            // The mode is judged before the image, so an unusable mode answers kBadMode even when
            // the image is null.
            const ModeInfo* m = FindMode(mode);
            if (!m || !m->accepted)
                return kBadMode;
            return GuardSuiteCall([&] {
                ThumbMetaLib::ImageSink* sink = Sink(image);
                // A side of 262144 passes and 262145 is refused.
                if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide)
                    Refuse();
                sink->Configure(m->channels, uint32_t(m->colorMode), uint32_t(w), uint32_t(h));
                if (out)
                    *out = sink;
            });
        }));
    set(36, Fixed<0xFF>);
    set(38, Fixed<12000>);
    set(51, static_cast<HVImagePutRectProc>(PutRect));
    set(53, static_cast<HVImagePutTileProc>([](void* image, int32_t l, int32_t t, int32_t r, int32_t b,
                                               const void* samples, intptr_t rowStep, intptr_t columnStep) {
            return GuardSuiteCall([&] {
                ThumbMetaLib::ImageSink* sink = Sink(image);
                const ThumbMetaLib::SinkRect rect = CheckedRect(*sink, l, t, r, b);
                // There is no plane argument here, so unlike PutRect no plane range is tested.
                CheckSamples(samples, rowStep, columnStep);
                sink->PutTile(rect, static_cast<const uint8_t*>(samples), int32_t(rowStep), int32_t(columnStep));
            });
        }));
    set(62, Fixed<kBadLayer>);
    set(63, static_cast<HVImageEncodingProc>([](void*, int16_t) { return kBadLayer; }));
    set(69, static_cast<HVImagePutRectProc>([](void* image, int32_t l, int32_t t, int32_t r, int32_t b, intptr_t plane,
                                               const void* samples, intptr_t rowStep, intptr_t columnStep) {
            // A null image is skipped here and left for PutRect to refuse.
            if (image)
                static_cast<ThumbMetaLib::ImageSink*>(image)->sampleDepth = 16;
            // The high byte of each little-endian 16-bit sample.
            const auto* high = samples ? static_cast<const uint8_t*>(samples) + 1 : nullptr;
            // The steps still span whole 16-bit samples, so one byte of each is taken: 0x1234 is
            // stored as 34 12, and starting one byte later picks 0x12. Null samples stay null so
            // that CheckSamples can refuse them; adding 1 would hide them from it.
            return PutRect(image, l, t, r, b, plane, high, rowStep, columnStep);
        }));
    set(71, static_cast<HVImageMetadataKindProc>([](uint32_t kind) {
            // Five kinds are answered with 1, although the entry that receives metadata stores
            // only 'xmpd' and ignores the others.
            for (uint32_t k : {HV_CODE('c', 'p', 'y', 'r'), HV_CODE('c', 'p', 'y', 'R'), HV_CODE('E', 'X', 'I', 'F'),
                               HV_CODE('x', 'm', 'p', 'd'), HV_CODE('c', 'a', 'p', 't')}) {
                if (kind == k)
                    return int32_t(1);
            }
            return int32_t(0);
        }));
    set(77, static_cast<HVImageMetadataProc>([](void* image, uint32_t kind, const void* data, intptr_t length) {
            return GuardSuiteCall([&] {
                // Other kinds, a null image or null data end the call without an error and store
                // nothing; the length is checked only for a packet that will be stored.
                if (kind != uint32_t(HV_CODE('x', 'm', 'p', 'd')) || !image || !data)
                    return;
                if (length < 0 || length > kMaxMetadata)
                    Refuse();
                Sink(image)->SetXMPPacket(static_cast<const char*>(data), uint32_t(length));
            });
        }));
    set(78, static_cast<HVImageProfileProc>([](void* image, const void* data, intptr_t length) {
            return GuardSuiteCall([&] {
                // Null data is an error here, unlike in the metadata entry above.
                if (!data || length < 0 || length > kMaxMetadata)
                    Refuse();
                Sink(image)->SetICCData(static_cast<const uint8_t*>(data), uint32_t(length));
            });
        }));
    set(79, static_cast<HVImagePutRectProc>([](void* image, int32_t l, int32_t t, int32_t r, int32_t b, intptr_t plane,
                                               const void* samples, intptr_t rowStep, intptr_t columnStep) {
            return GuardSuiteCall([&] {
                ThumbMetaLib::ImageSink* sink = Sink(image);
                const ThumbMetaLib::SinkRect rect = CheckedRect(*sink, l, t, r, b);
                CheckSamples(samples, rowStep, columnStep);
                if (plane < 0 || plane >= intptr_t(sink->planeCount))
                    Refuse();
                // Changed only after every check has passed, so a refused call leaves the sink's
                // depth as it was.
                sink->sampleDepth = 32;
                // PutRect32 takes the plane before the rectangle, the reverse of PutRect.
                sink->PutRect32(uint32_t(plane), rect, static_cast<const uint8_t*>(samples), int32_t(rowStep),
                                int32_t(columnStep));
            });
        }));
    set(81, static_cast<HVImageEncodingProc>([](void* image, int16_t value) {
            // The signed 16-bit value is stored as unsigned, so -1 becomes 65535.
            return GuardSuiteCall([&] { Sink(image)->matte = uint16_t(value); });
        }));
    return t;
}

}  // namespace

const HVFileFormatSuite* FileFormatTable()
{
    return &kFileFormatSuite;
}

const HVImageSuite* ImageTable()
{
    // Built on the first call, once even if several threads arrive together; the same address is
    // returned from then on.
    static const HVImageSuite table = MakeImageSuite();
    return &table;
}

}  // namespace Honeyvine
