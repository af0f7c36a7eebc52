#pragma once
// 3D scene files: registered so that the registry knows their extensions and kind
// name; they give no thumbnail here. The format's stop entry stops the process's
// render queue.

#include <memory>

#include "thumbmeta/FileFormat.h"

namespace ThumbMetaLib {

class FB3DFormat : public FBFileFormat {
public:
    FB3DFormat();
    ~FB3DFormat() override;
    static std::shared_ptr<FBFileFormat> Instance();

    Tarvik::CString GetKindName() const override;
    bool SupportsQuickThumbnail() const override { return false; }
    std::shared_ptr<Pixels> GetEmbeddedThumbnail(ZFileSpec&, ThumbnailInfo*) override { return nullptr; }
    std::shared_ptr<Pixels> CreateThumbnail(ZFileSpec&, uint32_t, ThumbnailInfo*) override { return nullptr; }

    void StopRendering();
};

void RegisterFB3DFormat();

}  // namespace ThumbMetaLib
