// Extension lists come from plug-ins' property lists: outside text. The parsed
// extensions must be short, trimmed, lower-cased words, and the format's type list
// must hold one code per extension.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

#include "thumbmeta/FileFormat.h"

namespace {

class ListFormat : public ThumbMetaLib::FBFileFormat {
public:
    Tarvik::CString GetKindName() const override { return Tarvik::CString(); }
    bool SupportsQuickThumbnail() const override { return false; }
    std::shared_ptr<ThumbMetaLib::Pixels> GetEmbeddedThumbnail(ZFileSpec&, ThumbMetaLib::ThumbnailInfo*) override
    {
        return nullptr;
    }
    std::shared_ptr<ThumbMetaLib::Pixels> CreateThumbnail(ZFileSpec&, uint32_t, ThumbMetaLib::ThumbnailInfo*) override
    {
        return nullptr;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    ListFormat format;
    format.AddExtensionList(text.c_str());
    for (const Tarvik::CString& e : format.extensions) {
        assert(e.HasText());
        assert(e.GetLength() <= 4);
        assert(format.HasExtension(e));
    }
    assert(format.GetTypeList().GetExtensionCount() == format.extensions.size());
    return 0;
}
