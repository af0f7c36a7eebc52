#include "thumbmeta/formats/JPEGFileFormat.h"

#include <cstdio>

#include "framework/core/Files.h"
#include "vantorcommon/TReadStream.h"
#include "thumbmeta/FormatChoice.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/KeptBlocks.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/EmbeddedMetadata.h"
#include "vantorcommon/Localized.h"

namespace ThumbMetaLib {
namespace {

// The profile that this thread's last JPEG CreateThumbnail found.
struct JpegFoundProfile {
    bool found = false;
    HWLProfileRef profile;
};
JpegFoundProfile& ThreadJpegFoundProfile()
{
    thread_local JpegFoundProfile state;
    return state;
}

// The codec asks for a few kilobytes at a time and the frame scan for a few bytes at
// each marker: both are served from one window of large reads, whose memory the
// thread keeps for its next file. A window that stays in the processor's cache
// between the read that fills it and the copies out of it costs less than one large
// read, at a few dozen reads for a photograph.
constexpr uint32_t kReadWindowBytes = 256u << 10;

class OpenedFile {
public:
    explicit OpenedFile(ZFileSpec& file)
    {
        Tarvik::CFile entry;
        if (const int32_t status = file.ToFile(entry); status != 0)
            ThrowNoThumbnail("the file cannot be opened", status);
        window_ = TakeKeptBlock(kReadWindowBytes);
        container_ =
            std::make_unique<VantorCommon::TBufferedReadContainer>(entry, window_->GetData(), kReadWindowBytes);
    }
    Tarvik::CContainer* get() const { return container_.get(); }

private:
    std::shared_ptr<Tarvik::CMemoryBlock> window_;  // outlives the container
    std::unique_ptr<Tarvik::CContainer> container_;
};

}  // namespace

FBJPEGFormat::FBJPEGFormat()
{
    priority = 0;
    AddFileType(platform::color::FourCC('J', 'P', 'E', 'G'));
    AddFileType(platform::color::FourCC('J', 'F', 'I', 'F'));
    AddFileType(platform::color::FourCC('p', 'J', 'P', 'G'));
    AddExtensionList("JPG, JPEG, JPE");
}

FBJPEGFormat::~FBJPEGFormat() = default;

std::shared_ptr<FBFileFormat> FBJPEGFormat::Instance()
{
    // The instance is the format choice's built-in JPEG slot from the moment it exists.
    static std::shared_ptr<FBFileFormat> instance = [] {
        std::shared_ptr<FBFileFormat> made = std::make_shared<FBJPEGFormat>();
        BuiltInFormatSlot(BuiltInSlot::kJPEG) = made;
        return made;
    }();
    return instance;
}

Tarvik::CString FBJPEGFormat::GetKindName() const
{
    return VantorCommon::Localized("$$$/Vantor/Core/JPEGFileKind=JPEG file");
}

std::shared_ptr<Pixels> FBJPEGFormat::GetEmbeddedThumbnail(ZFileSpec& file, ThumbnailInfo* info)
{
    uint16_t orientation = 0;
    int32_t size[2] = {0, 0};
    std::shared_ptr<Pixels> thumbnail = ReadJPEGThumbnail(file, orientation, size);
    if (thumbnail) {
        if (info) {
            info->width = uint32_t(size[0]);
            info->height = uint32_t(size[1]);
            info->orientation = orientation;
            info->bitsPerChannel = 8;
        }
        return thumbnail;
    }
    if (size[0] > 256 || size[1] > 256) {
        OpenedFile container(file);
        FBJPEGStream stream;
        std::shared_ptr<Pixels> pixels;
        stream.Decode(pixels, container.get(), 256, info);
        if (pixels && info) {
            info->width = uint32_t(size[0]);
            info->height = uint32_t(size[1]);
        }
        return pixels;
    }
    return nullptr;
}

std::shared_ptr<Pixels> FBJPEGFormat::CreateThumbnail(ZFileSpec& file, uint32_t size, ThumbnailInfo* info)
{
    if (info)
        info->status = -1;
    JpegFoundProfile& kept = ThreadJpegFoundProfile();
    kept.found = false;
    kept.profile = HWLProfileRef();
    OpenedFile container(file);
    FBJPEGStream stream;
    std::shared_ptr<Pixels> pixels = stream.DecodeOrThrow(container.get(), size, info);
    if (stream.HasColorProfile()) {
        kept.found = true;
        stream.GetColorProfile(kept.profile);
    }
    // As on the other roads: the thumbnail is made untagged, and the log says why its
    // colours may be off.
    if (stream.ProfileDamaged())
        std::fprintf(stderr, "ThumbMetaLib: embedded colour profile is damaged, ignored: %.300s\n",
                     file.GetPathUTF8().c_str());
    return pixels;
}

bool FBJPEGFormat::GetImageInfo(ZFileSpec& file, uint32_t& width, uint32_t& height, Tarvik::CString& profileName,
                                int32_t& mode, int32_t& bitsPerChannel, int32_t& resolution)
{
    width = 0;
    height = 0;
    profileName = Tarvik::CString();
    mode = -1;
    bitsPerChannel = 0;
    resolution = 0;
    OpenedFile container(file);
    ThumbnailInfo record;
    record.bitsPerChannel = 0;
    FBJPEGStream stream;
    stream.ReadInfo(container.get(), &record);
    width = record.width;
    height = record.height;
    profileName = record.profileName;
    bitsPerChannel = int32_t(record.bitsPerChannel);
    resolution = int32_t(record.resolution);
    return false;
}

bool FBJPEGFormat::HasColorProfile() const
{
    return ThreadJpegFoundProfile().found;
}

void FBJPEGFormat::GetColorProfile(HWLProfileRef& out)
{
    out = ThreadJpegFoundProfile().profile;
}

void RegisterJPEGFormat()
{
    std::shared_ptr<FBFileFormat> instance = FBJPEGFormat::Instance();
    BuiltInFormatSlot(BuiltInSlot::kJPEG) = instance;
    FormatRegistry::Add(instance);
}

}  // namespace ThumbMetaLib
