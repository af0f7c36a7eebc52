#pragma once
// The raw-photo converter's format: while the converter's library suite can be had, it
// classifies and decodes files by calling that suite directly on the caller's thread;
// without the suite every operation is the plain plug-in format's.
//
// Threading: library requests take no host lock (the converter decodes concurrently);
// the raw format and the suite are written at registration, first use and destruction.
// The preload message has its own lock and busy flag, apart from the plug-in call lock.

#include <cstdint>

#include "pluginhost/formats/PluginFileFormat.h"
#include "pluginhost/formats/RawLibrary.h"
#include "thumbmeta/FormatRegistry.h"

namespace Honeyvine {

// The largest side and pixel count the host takes from the converter.
constexpr int32_t kMaxRawPixelSide = 1 << 16;
constexpr uint64_t kMaxRawPixels = uint64_t(1) << 26;
constexpr int32_t kMaxRawXMP = 64 << 20;

class CameraRawPluginFormat : public PluginFileFormat, public ThumbMetaLib::CameraRawFormat {
public:
    static CameraRawPluginFormat* Make(HVPlugin* plugin, const Tarvik::CString& name, uint32_t flags);
    CameraRawPluginFormat(HVPlugin* plugin, const Tarvik::CString& name, uint32_t flags);
    ~CameraRawPluginFormat() override;

    std::shared_ptr<ThumbMetaLib::Pixels> GetEmbeddedThumbnail(ZFileSpec& file,
                                                               ThumbMetaLib::ThumbnailInfo* info) override;
    std::shared_ptr<ThumbMetaLib::Pixels> CreateThumbnail(ZFileSpec& file, uint32_t size,
                                                          ThumbMetaLib::ThumbnailInfo* info) override;
    bool Accepts(ZFileSpec& file, uint32_t creator, uint32_t type, const Tarvik::CString& extension) override;
    bool Reserved16() const override { return SupportsDirectXMPWrite(); }
    [[nodiscard]] int32_t ReadXMP(ZFileSpec& file, ThumbMetaLib::ThumbnailXMP& packet, bool* writable) override;

    int32_t ClassifyFile(ZFileSpec& file, const Tarvik::CString& extension) override;
    bool IsLibraryAvailable() override { return LibrarySuite() != nullptr; }
    void PreloadPlugin() override;

    // Acquired on first use; null when the converter does not offer it. A failed
    // attempt is not repeated.
    static const RawLibrarySuite* LibrarySuite();

private:
    enum class Answer { kNoSuite, kDone };
    Answer Request(ZFileSpec& file, RawLibraryRequest& request, int32_t* result);
    std::shared_ptr<ThumbMetaLib::Pixels> ReadPixels(ZFileSpec& file, int32_t side, bool preview,
                                                     ThumbMetaLib::ThumbnailInfo* info);
};

}  // namespace Honeyvine
