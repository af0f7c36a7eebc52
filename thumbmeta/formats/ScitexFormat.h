#pragma once
// Scitex continuous-tone (CT) images: the prepress raster format of gray, RGB and
// CMYK pictures at 8 bits per sample. The whole picture is decoded at full size into
// planar pixels; the common pipeline scales and converts it afterwards.
//
// The header's numbers are fixed-width ASCII fields. Everything in the file is
// outside input: sizes are checked against the file's length and a pixel cap before
// anything is allocated, and every failure ends as "no pixels".
//
// Threading: the format holds no state of its own; any thread may decode.

#include <cstdint>
#include <memory>

#include "framework/core/CStream.h"
#include "thumbmeta/FileFormat.h"

namespace ThumbMetaLib {

// The code of the ThumbError that a header breaking a rule of the format raises.
constexpr int32_t kScitexBadHeader = -41;
// Where the header's parameter block starts and the image data begins.
constexpr uint64_t kScitexParametersOffset = 1024;
constexpr uint64_t kScitexDataOffset = 2048;
// The largest line count and pixels per line a header may give.
constexpr int32_t kScitexMaxSide = 30000;

// A sign, an optional '.', then `digits` decimal digits. '-' is refused when the
// range is checked, and so is a value above kScitexMaxSide. Throws ThumbError
// (kScitexBadHeader).
int32_t ReadScitexWholeNumber(Tarvik::CContainer& in, int32_t digits, bool point, bool checkRange);
// "+.12700000E+02": a signed 8-digit fraction, 'E', a signed 2-digit exponent.
double ReadScitexScaledNumber(Tarvik::CContainer& in);

class FBScitexFormat : public FBFileFormat {
public:
    FBScitexFormat();
    ~FBScitexFormat() override;
    static std::shared_ptr<FBFileFormat> Instance();

    Tarvik::CString GetKindName() const override;
    bool SupportsQuickThumbnail() const override { return false; }
    std::shared_ptr<Pixels> GetEmbeddedThumbnail(ZFileSpec&, ThumbnailInfo*) override { return nullptr; }
    // The size is not used: the picture is decoded whole.
    std::shared_ptr<Pixels> CreateThumbnail(ZFileSpec& file, uint32_t size, ThumbnailInfo* info) override;
};

void RegisterScitexFormat();

}  // namespace ThumbMetaLib
