#pragma once
// The swatch-exchange format: a plug-in format whose plug-in reads swatch books (their
// content reaches the service as XMP), and whose illustration files ("ai", "ait") that
// begin like a PDF document go to the library's PDF format instead.

#include <memory>

#include "pluginhost/formats/PluginFileFormat.h"

namespace Honeyvine {

class CSEFormat : public PluginFileFormat {
public:
    static CSEFormat* Make(HVPlugin* plugin, const Tarvik::CString& name, uint32_t flags);
    using PluginFileFormat::PluginFileFormat;

    bool SupportsQuickThumbnail() const override { return false; }
    std::shared_ptr<ThumbMetaLib::Pixels> CreateThumbnail(ZFileSpec& file, uint32_t size,
                                                          ThumbMetaLib::ThumbnailInfo* info) override;
    bool Accepts(ZFileSpec& file, uint32_t creator, uint32_t type, const Tarvik::CString& extension) override;
    [[nodiscard]] int32_t ReadXMP(ZFileSpec& file, ThumbMetaLib::ThumbnailXMP& packet, bool* writable) override;
    [[nodiscard]] int32_t WriteXMP(ZFileSpec& file, const ThumbMetaLib::ThumbnailXMP& packet,
                                   uint32_t options) override;

    static bool IsIllustration(const Tarvik::CString& extension);
    // True when the file is at least 32 bytes long and begins with "%PDF-".
    static bool IsPDFCompatible(ZFileSpec& file);
    // The PDF format that illustration files go to (the library's own unless replaced).
    static std::shared_ptr<ThumbMetaLib::FBFileFormat> PDFFormat();
    static void SetPDFFormatForTesting(std::shared_ptr<ThumbMetaLib::FBFileFormat> format);
};

}  // namespace Honeyvine
