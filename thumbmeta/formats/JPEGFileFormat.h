#pragma once
// The JPEG file format over the library's JPEG streams.
//
// Threading: the format object is shared; the profile that its last CreateThumbnail
// found is kept per thread, so a request reads back its own profile.

#include <memory>

#include "thumbmeta/FileFormat.h"
#include "thumbmeta/JPEGStream.h"

namespace ThumbMetaLib {

class FBJPEGFormat : public FBFileFormat, public UntaggedRGBIsWorkingSpace {
public:
    FBJPEGFormat();
    ~FBJPEGFormat() override;
    static std::shared_ptr<FBFileFormat> Instance();

    Tarvik::CString GetKindName() const override;
    bool SupportsQuickThumbnail() const override { return true; }
    std::shared_ptr<Pixels> GetEmbeddedThumbnail(ZFileSpec& file, ThumbnailInfo* info) override;
    std::shared_ptr<Pixels> CreateThumbnail(ZFileSpec& file, uint32_t size, ThumbnailInfo* info) override;
    [[nodiscard]] bool GetImageInfo(ZFileSpec& file, uint32_t& width, uint32_t& height, Tarvik::CString& profileName,
                                    int32_t& mode, int32_t& bitsPerChannel, int32_t& resolution) override;
    // The profile found by this thread's last CreateThumbnail.
    bool HasColorProfile() const override;
    void GetColorProfile(HWLProfileRef& out) override;
};

void RegisterJPEGFormat();

}  // namespace ThumbMetaLib
