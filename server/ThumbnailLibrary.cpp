/*
 * Finds, for a file extension, a format that reads or writes XMP directly, and carries those reads
 * and writes out. The library constructor starts ThumbMeta and then walks its format registry
 * once, wrapping the direct formats and filling directFormats_, which lookups consult from then
 * on. A wrapper hands PDF files to the PDF format by path and other files through a ZFileSpec
 * built from the path's text. Because that text may not give back the same bytes, PathTextKeeps
 * tells beforehand whether a path survives the conversion.
 */
#include "server/ThumbnailLibrary.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"
#include "foundation/system/Environment.h"
#include "foundation/util/Log.h"
#include "framework/core/CFileTypeSet.h"
#include "vantorcommon/ZFileSpec.h"
#include "pluginhost/host/PluginHost.h"
#include "server/Delegate.h"
#include "server/Names.h"
#include "server/XMPFilesService.h"
#include "thumbmeta/FileFormat.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/Library.h"
#include "thumbmeta/formats/FormatModules.h"
#include "thumbmeta/formats/PDFFormat.h"

namespace qmvantor {
namespace {

using qmfoundation::data::IQMString;

constexpr const char* kCameraRawKind = "Dusklens";
IQMString* KindName(ThumbMetaLib::FBFileFormat* format)
{
    return IQMString::MakeFromUTF8(format->GetKindName().ToUTF8().c_str());
}

ZFileSpec FileSpecForPath(const std::string& path)
{
    return ZFileSpec(PathText(path));
}

std::string ExtensionText(uint32_t code)
{
    return Tarvik::CFileTypeSet::CodeToString(code).ToUTF8();
}

}  // namespace

Tarvik::CString PathText(const std::string& path)
{
    Tarvik::CString text;
    text.SetUTF8(path.data(), static_cast<uint32_t>(path.size()));
    return text;
}

// True when the path comes back byte for byte from PathText. An empty path passes. One UTF-16 unit
// per byte is room enough for well-formed text: a four-byte character needs two units, shorter
// ones need one.
bool PathTextKeeps(const std::string& path)
{
    // Bytes that are not well-formed UTF-8 may come back from the framework's strings as
    // other characters (an overlong "/" among them), even where they are stored as sent.
    std::vector<char16_t> units(path.size());
    int32_t produced = 0;
    qmfoundation::util::UTF8Escaped::Shared()->Decode(reinterpret_cast<const uint8_t*>(path.data()),
                                                      static_cast<int32_t>(path.size()), units.data(),
                                                      static_cast<int32_t>(units.size()), &produced);
    if (std::any_of(units.begin(), units.begin() + produced, &qmfoundation::util::UTF8Escaped::IsEscape))
        return false;
    return PathText(path).ToUTF8() == path;
}

// ---- format wrapper

TMLFormat::TMLFormat(ThumbMetaLib::FBFileFormat* format)
    : cameraRaw_(format->GetKindName() == kCameraRawKind), format_(format),
      pdf_(dynamic_cast<ThumbMetaLib::FBPDFFormat*>(format))
{
}

// The wrapper is autoreleased, so whoever keeps it past the current pool must retain it.
// RegisterFormats does so once for each map entry.
TMLFormat* TMLFormat::Make(ThumbMetaLib::FBFileFormat* format)
{
    auto* wrapper = new TMLFormat(format);
    wrapper->AutoRelease();
    return wrapper;
}

IQMString* TMLFormat::Description() const
{
    return IQMString::MakeFormatted("[TMLFormat %@]", KindName(format_));
}

bool TMLFormat::ReadThroughName(const std::string& path, ThumbMetaLib::ThumbnailXMP& packet, bool* writable)
{
    ZFileSpec file = FileSpecForPath(path);
    return format_->ReadXMP(file, packet, writable) == 0;
}

int32_t TMLFormat::WriteThroughName(const std::string& path, const ThumbMetaLib::ThumbnailXMP& packet, uint32_t options)
{
    ZFileSpec file = FileSpecForPath(path);
    return format_->WriteXMP(file, packet, options);
}

// On failure answers false and leaves meta and writeCapability as they were. A file without a
// packet is still a success: meta stays untouched and the capability is reported, 2 for writable
// and 0 for not.
bool TMLFormat::DoDirectXMPRead(const std::string& path, kvxmp::TXMPMeta* meta, int32_t* writeCapability)
{
    ThumbMetaLib::ThumbnailXMP packet;
    bool writable = false;
    // The two calls signal success in opposite ways: ReadXMPAt with zero, ReadThroughName with
    // true.
    if (pdf_ ? pdf_->ReadXMPAt(path, packet, &writable) != 0 : !ReadThroughName(path, packet, &writable))
        return false;
    if (!packet.packet.empty())
        meta->ParseFromBuffer(packet.packet.data(), packet.packet.size());
    *writeCapability = writable ? 2 : 0;
    return true;
}

void TMLFormat::DoDirectXMPWrite(const std::string& path, const kvxmp::TXMPMeta& meta, uint32_t options)
{
    ThumbMetaLib::ThumbnailXMP packet;
    meta.SerializeToBuffer(&packet.packet, 0, 0);
    // Either way zero means success and any other result becomes the exception below. The options
    // reach only the write by name; WriteXMPAt takes none.
    int32_t result = pdf_ ? pdf_->WriteXMPAt(path, packet) : WriteThroughName(path, packet, options);
    if (result != 0) {
        qmfoundation::base::QMException::ThrowFormat("%@::DoDirectXMPWrite(%@) failed <%d>", Description(),
                                                     PathName(path), result);
    }
}

// ---- library

ThumbnailLibrary::ThumbnailLibrary(platform::binding::HostHandle host)
{
    // Holds the autoreleased wrappers until the constructor ends, by which time the map has its
    // own references to those it uses.
    qmfoundation::base::AutoReleaseScope pool;
    // The current directory is read here once and serves as all three folders below, so it must be
    // set before this object is made.
    std::string folder = qmfoundation::system::IQMEnvironment::Shared()->CurrentDirectory()->UTF8String();
    ThumbMetaLib::TMLInitParams params;
    params.host = host;
    params.applicationFolder = ThumbMetaLib::TMLInitParams::NewString(folder.c_str());
    params.secondFolder = ThumbMetaLib::TMLInitParams::NewString(folder.c_str());
    params.usePluginCache = 0;
    params.pluginCachePath = ThumbMetaLib::TMLInitParams::NewString(folder.c_str());
    params.applicationName = ThumbMetaLib::TMLInitParams::NewString(names::kApplicationName);
    Honeyvine::InstallPluginHost();
    ThumbMetaLib::SetFormatModules(ThumbMetaLib::BuiltInFormatModules());
    if (ThumbMetaLib::TMLInit(params) == 0)
        throw std::runtime_error("Failed to initialize ThumbMeta.");
    started_ = true;
    try {
        ThumbMetaLib::RegisterBuiltInFormats();
        RegisterFormats();
    } catch (...) {
        // A constructor that throws never has its destructor run, so the map's references and the
        // started library are given up here.
        ReleaseFormats();
        uint32_t words[2] = {0, 0};
        ThumbMetaLib::TMLTerminate(&words[0], &words[1]);
        throw;
    }
}

// Builds the map from whatever the registry holds already. The library is not started, and
// started_ is not set, so that the destructor does not terminate what this object never began.
ThumbnailLibrary::ThumbnailLibrary(MapOnly)
{
    qmfoundation::base::AutoReleaseScope pool;
    RegisterFormats();
}

ThumbnailLibrary::~ThumbnailLibrary()
{
    if (started_) {
        uint32_t words[2] = {0, 0};
        ThumbMetaLib::TMLTerminate(&words[0], &words[1]);
    }
    ReleaseFormats();
}

// Releases once per entry, not per wrapper: a format entered under three extensions was retained
// three times. Clearing the map keeps a second call from releasing again.
void ThumbnailLibrary::ReleaseFormats()
{
    for (auto& entry : directFormats_)
        entry.second->Release();
    directFormats_.clear();
}

void ThumbnailLibrary::RegisterFormats()
{
    uint32_t count = ThumbMetaLib::FormatRegistry::Count();
    for (uint32_t i = 0; i < count; ++i) {
        ThumbMetaLib::FBFileFormat* format = ThumbMetaLib::FormatRegistry::At(i);
        // Either ability is enough to be entered, so a format found by lookup may still lack the
        // other one.
        if (!format->SupportsDirectXMPRead() && !format->SupportsDirectXMPWrite())
            continue;
        TMLFormat* wrapper = TMLFormat::Make(format);
        Tarvik::CFileTypeSet types = format->GetTypeList();
        uint32_t extensions = types.IsValid() ? types.GetExtensionCount() : 0;
        for (uint32_t e = 0; e < extensions; ++e) {
            // The first direct format in registry order keeps an extension.
            auto added = directFormats_.emplace(LowerASCII(ExtensionText(types.GetExtension(e))), wrapper);
            // One reference for each slot won. A wrapper whose extensions were all taken gets none
            // and goes with the caller's pool.
            if (added.second)
                wrapper->Retain();
        }
    }
    // Looked up after the loop, so the PDF wrapper replaces whichever format claimed "ai" or "ait"
    // there. Without a direct PDF format those claims stand.
    auto pdf = directFormats_.find("pdf");
    if (pdf == directFormats_.end())
        return;
    // The maker's illustration documents and their templates are PDF inside.
    for (const char* extension : {"ai", "ait"}) {
        auto& slot = directFormats_[extension];
        TMLFormat* previous = slot;
        slot = pdf->second;
        // Retained before the previous holder is released, since both may be the same wrapper when
        // the PDF format lists the extension itself.
        slot->Retain();
        if (previous)
            previous->Release();
    }
}

// ASCII case does not matter: "PDF" finds the entry "pdf". The result is null for an unknown
// extension and otherwise still belongs to the map, so it must not outlive this object without a
// retain.
TMLFormat* ThumbnailLibrary::LookupDirectXMPFormat(const std::string& extension) const
{
    auto found = directFormats_.find(LowerASCII(extension));
    return found == directFormats_.end() ? nullptr : found->second;
}

void ThumbnailLibrary::LogSupportedFormats()
{
    using qmfoundation::util::LogInfo;
    LogInfo("----    Supported FileFormats     ----");
    uint32_t count = ThumbMetaLib::FormatRegistry::Count();
    for (uint32_t i = 0; i < count; ++i) {
        // A pool for each turn frees one format's temporary strings before the next is logged.
        qmfoundation::base::AutoReleaseScope pool;
        ThumbMetaLib::FBFileFormat* format = ThumbMetaLib::FormatRegistry::At(i);
        // Each piece brings its own leading space, which is why the format string below has none
        // before the last %s. Formats without direct XMP are listed too, just without the closing
        // words.
        std::string line;
        Tarvik::CFileTypeSet types = format->GetTypeList();
        uint32_t extensions = types.IsValid() ? types.GetExtensionCount() : 0;
        for (uint32_t e = 0; e < extensions; ++e)
            line += " " + ExtensionText(types.GetExtension(e));
        if (format->SupportsDirectXMPRead())
            line += " DirectXMPRead";
        if (format->SupportsDirectXMPWrite())
            line += " DirectXMPWrite";
        LogInfo("%2d. '%@'<%d>%s", static_cast<int>(i), KindName(format), static_cast<int>(format->priority),
                line.c_str());
    }
    LogInfo("---- End of Supported FileFormats ----");
}

}  // namespace qmvantor
