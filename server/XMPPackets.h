#pragma once

// Thumbnails stored in XMP packets: the record of one stored thumbnail, the readers
// of the two arrays that hold them (xmp:Thumbnails and xmp:PageInfo), the packet's
// orientation, and the choice of the best stored JPEG thumbnail for a size.
//
// Errors of the toolkit while converting numbers or decoding Base64 pass to the
// caller as kvxmp::XMP_Error; incomplete items are logged and read as empty records.

#include <cstdint>
#include <string>

#include "platform/xmp/XMPCore.h"

namespace qmvantor {

struct XMPThumbnailRecord {
    int32_t index = -1;  // the item's position from 1; above 0 when the record holds a thumbnail
    std::string format;  // upper case: "JPEG", "AGIF", ...
    int32_t width = -1;
    int32_t height = -1;
    std::string image;  // the image file's bytes

    bool Exists() const { return index > 0; }
    int32_t LargerSide() const { return width > height ? width : height; }
    void Clear() { *this = XMPThumbnailRecord(); }
};

// The thumbnail-structure namespace of a later revision of the XMP metadata, read
// when an item's fields are not in the usual one.
inline constexpr const char* kXMP_NS_XMP_ImageAlt = "http://ns.adobe.com/xmp/g/img/";

// Clockwise degrees that show an image with this TIFF/Exif orientation upright:
// 3 gives 180, 6 gives 90, 8 gives 270; the mirrored ones are mirrored left to right
// first (kMirrorFirst added): 2 with no turn, 4 with 180, 5 with 270, 7 with 90;
// anything else 0.
int32_t OrientationToDegrees(int32_t orientation);
// The degrees of the packet's tiff:Orientation (0 when absent).
int32_t GetOrientationDegrees(const kvxmp::TXMPMeta& meta);
XMPThumbnailRecord ReadXMPThumbnail(const kvxmp::TXMPMeta& meta, int32_t item);
XMPThumbnailRecord ReadPageInfoThumbnail(const kvxmp::TXMPMeta& meta, int32_t item);
using StoredThumbnailTest = bool (*)(const XMPThumbnailRecord& record);

// A later JPEG item whose larger side equals the size wins at once; otherwise the
// smallest JPEG item above the size, else the largest; without any JPEG item, item 1
// of xmp:PageInfo (possibly empty). Items that `usable` refuses take no part, as if
// they were absent.
XMPThumbnailRecord ChooseXMPThumbnail(const kvxmp::TXMPMeta& meta, int32_t size, StoredThumbnailTest usable = nullptr);

}  // namespace qmvantor
