/*
 * Picks a stored thumbnail out of an XMP packet and turns the packet's orientation into degrees.
 * ChooseXMPThumbnail asks ReadXMPThumbnail for items 1, 2, 3 and so on, keeps the best one seen,
 * and turns to ReadPageInfoThumbnail only when nothing was kept. Both readers build an item path,
 * read the format first and leave the other fields to ReadRest. A failed read comes back as a
 * default record, whose index of -1 makes Exists() false, and the loop relies on that to stop.
 */
#include "server/XMPPackets.h"

#include "foundation/util/Log.h"
#include "platform/os/TextHelpers.h"
#include "server/ThumbnailRotation.h"

namespace qmvantor {
namespace {

using kvxmp::TXMPMeta;
using kvxmp::TXMPUtils;

std::string ItemPath(const char* array, int32_t item)
{
    std::string path;
    TXMPUtils::ComposeArrayItemPath(kvxmp::kXMP_NS_XMP, array, item, &path);
    return path;
}

bool ReadField(const TXMPMeta& meta, const std::string& item, const char* fieldNS, const char* field,
               std::string* value)
{
    return meta.GetStructField(kvxmp::kXMP_NS_XMP, item.c_str(), fieldNS, field, value, nullptr);
}

// Width, height and image of an item whose format was read; false when a field is
// missing (logged when `complain`).
bool ReadRest(const TXMPMeta& meta, const std::string& item, const char* fieldNS, bool complain,
              XMPThumbnailRecord* record)
{
    std::string text;
    if (!ReadField(meta, item, fieldNS, "width", &text)) {
        if (complain)
            qmfoundation::util::LogError("Incomplete xmp thumbnail data. missing 'width'");
        return false;
    }
    record->width = TXMPUtils::ConvertToInt(text.c_str());
    if (!ReadField(meta, item, fieldNS, "height", &text)) {
        if (complain)
            qmfoundation::util::LogError("Incomplete xmp thumbnail data. missing 'height'");
        return false;
    }
    record->height = TXMPUtils::ConvertToInt(text.c_str());
    if (!ReadField(meta, item, fieldNS, "image", &text)) {
        if (complain)
            qmfoundation::util::LogError("Incomplete xmp thumbnail data. missing 'image'");
        return false;
    }
    TXMPUtils::DecodeFromBase64(text, &record->image);
    // An empty result counts as a failed decode. It is logged even when `complain` is false, so a
    // PageInfo item can cause this message too.
    if (record->image.empty()) {
        qmfoundation::util::LogError("Base64 decode failed");
        return false;
    }
    return true;
}

// The format field in the usual namespace, else in the alternative one; null when
// neither has it.
const char* ReadFormat(const TXMPMeta& meta, const std::string& item, std::string* format)
{
    if (ReadField(meta, item, kvxmp::kXMP_NS_XMP_Image, "format", format))
        return kvxmp::kXMP_NS_XMP_Image;
    // A packet that does not know the alternative namespace has no field in it.
    std::string prefix;
    if (!meta.LookupNamespacePrefix(kXMP_NS_XMP_ImageAlt, &prefix))
        return nullptr;
    if (ReadField(meta, item, kXMP_NS_XMP_ImageAlt, "format", format))
        return kXMP_NS_XMP_ImageAlt;
    return nullptr;
}

// With size 256, a candidate of 512 replaces a best of 160 (one side is not above 256, so the
// larger wins), 300 then replaces 512 (both are above, so the smaller wins), and 200 does not
// replace 300. Equal sides replace nothing, so the earlier item stays.
bool Replaces(const XMPThumbnailRecord& candidate, const XMPThumbnailRecord& best, int32_t size)
{
    int32_t side = candidate.LargerSide();
    int32_t bestSide = best.LargerSide();
    if (side <= size || bestSide <= size)
        return side > bestSide;
    return side < bestSide;
}

}  // namespace

int32_t OrientationToDegrees(int32_t orientation)
{
    switch (orientation) {
        case 2: return kMirrorFirst;
        case 3: return 180;
        case 4: return kMirrorFirst + 180;
        case 5: return kMirrorFirst + 270;
        case 6: return 90;
        case 7: return kMirrorFirst + 90;
        case 8: return 270;
        default: return 0;
    }
}

int32_t GetOrientationDegrees(const TXMPMeta& meta)
{
    int32_t orientation = 0;
    // An absent property gives 0, the same as orientation 1, which falls to the default case
    // above.
    if (!meta.GetProperty_Int(kvxmp::kXMP_NS_TIFF, "Orientation", &orientation, nullptr))
        return 0;
    return OrientationToDegrees(orientation);
}

XMPThumbnailRecord ReadXMPThumbnail(const TXMPMeta& meta, int32_t item)
{
    XMPThumbnailRecord record;
    std::string path = ItemPath("Thumbnails", item);
    // The namespace that held the format goes on to ReadRest, so the fields of one item are not
    // mixed from two namespaces.
    const char* fieldNS = ReadFormat(meta, path, &record.format);
    if (!fieldNS)
        return XMPThumbnailRecord();
    record.format = platform::os::UpperASCII(record.format);
    if (!ReadRest(meta, path, fieldNS, true, &record))
        return XMPThumbnailRecord();
    // Set after the whole item was read, because Exists() looks at the index alone.
    record.index = item;
    return record;
}

XMPThumbnailRecord ReadPageInfoThumbnail(const TXMPMeta& meta, int32_t item)
{
    XMPThumbnailRecord record;
    std::string path = ItemPath("PageInfo", item);
    if (!ReadField(meta, path, kvxmp::kXMP_NS_XMP_Image, "format", &record.format))
        return XMPThumbnailRecord();
    record.format = platform::os::UpperASCII(record.format);
    if (!ReadRest(meta, path, kvxmp::kXMP_NS_XMP_Image, false, &record))
        return XMPThumbnailRecord();
    record.index = item;
    return record;
}

XMPThumbnailRecord ChooseXMPThumbnail(const TXMPMeta& meta, int32_t size, StoredThumbnailTest usable)
{
    XMPThumbnailRecord best;
    for (int32_t item = 1;; ++item) {
        XMPThumbnailRecord record = ReadXMPThumbnail(meta, item);
        // Missing and incomplete items both read as an empty record, so an incomplete item ends
        // the walk too and the items after it are not looked at.
        if (!record.Exists())
            break;
        // The reader has put the format in upper case, so a stored "jpeg" matches as well. A null
        // `usable` refuses nothing.
        if (record.format != "JPEG" || (usable && !usable(record)))
            continue;
        if (!best.Exists()) {
            best = std::move(record);
            continue;
        }
        if (record.LargerSide() == size)
            return record;
        if (Replaces(record, best, size))
            best = std::move(record);
    }
    if (best.Exists())
        return best;
    // This item is returned whatever its format or size; only `usable` can refuse it.
    XMPThumbnailRecord page = ReadPageInfoThumbnail(meta, 1);
    if (page.Exists() && usable && !usable(page))
        return XMPThumbnailRecord();
    return page;
}

}  // namespace qmvantor
