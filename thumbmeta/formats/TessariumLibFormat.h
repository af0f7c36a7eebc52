#pragma once
// The format of layered-image documents (PSD, PSB, PDD) and TIFF files. The decode
// reduces the stored composite to about the requested size, band by band into an
// image sink, and hands back planar 8-bit pixels in the document's colour mode
// (gray, RGB, CMYK or Lab; bitmap, indexed and duotone documents as RGB, a
// multichannel document as its first channel in gray).
//
// Threading: decodes of different files run at once on different threads (the reader
// keeps no process-wide state); the profile that a decode or preview found is kept per
// thread, so a request reads back its own profile.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/imaging/ImageLibrary.h"
#include "thumbmeta/FileFormat.h"
#include "thumbmeta/HWL.h"
#include "thumbmeta/Pixels.h"

namespace ThumbMetaLib {

// Rows per band for a band width.
uint32_t BandHeight(uint64_t width);

class TessariumLibFormat : public FBFileFormat {
public:
    TessariumLibFormat();
    ~TessariumLibFormat() override;
    static std::shared_ptr<FBFileFormat> Instance();

    Tarvik::CString GetKindName() const override;
    bool SupportsQuickThumbnail() const override { return true; }
    std::shared_ptr<Pixels> GetEmbeddedThumbnail(ZFileSpec& file, ThumbnailInfo* info) override;
    std::shared_ptr<Pixels> CreateThumbnail(ZFileSpec& file, uint32_t size, ThumbnailInfo* info) override;
    [[nodiscard]] bool GetImageInfo(ZFileSpec& file, uint32_t& width, uint32_t& height, Tarvik::CString& profileName,
                                    int32_t& mode, int32_t& bitsPerChannel, int32_t& resolution) override;
    bool HasColorProfile() const override;
    void GetColorProfile(HWLProfileRef& out) override;
    [[nodiscard]] int32_t ReadXMP(ZFileSpec& file, ThumbnailXMP& packet, bool* writable) override;
    [[nodiscard]] int32_t WriteXMP(ZFileSpec&, const ThumbnailXMP&, uint32_t) override { return 0; }
};

void RegisterTessariumLibFormat();
// Tests: called on the decoding thread once a thumbnail's file is open, before it is read.
void SetDecodeStartObserverForTesting(std::function<void()> observer);
// The image-reading library's start, once per process (other threads wait for it), and
// its stop: after the stop the format's requests answer their failure without reading.
// The library is not started again in the process.
void EnsureImageLibrary();
void StartImageLibrary();
void StopImageLibrary();
// The start record's log procedure: a printf-style line into the host log.
void ImageLibraryLogProc(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The start record's preferences procedure: memory and scratch settings, and the colour-book
// and plug-in folders of the start parameters' folders. Answers 0, or -1 when a folder of
// the start parameters does not exist.
int32_t ImageLibraryPreferencesProc(platform::imaging::Dictionary& preferences);

}  // namespace ThumbMetaLib
