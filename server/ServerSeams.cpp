#include "server/ServerSeams.h"

#include "server/Delegate.h"
#include "thumbmeta/Pixels.h"

namespace qmvantor {

void EndThreadPdfState() {}

// Stored-thumbnail coding comes with the thumbnail requests: until then a stored
// thumbnail that would need decoding gives no pixels, and the reply keeps nil there.
std::shared_ptr<ThumbMetaLib::Pixels> Delegate::DecodeThumbnailRecord(const XMPThumbnailRecord&)
{
    return nullptr;
}

std::shared_ptr<ThumbMetaLib::Pixels> Delegate::FitAndRotate(std::shared_ptr<ThumbMetaLib::Pixels> pixels, int32_t,
                                                             int32_t)
{
    return pixels;
}

qmfoundation::data::IQMMap* Delegate::EncodeThumbnail(const std::shared_ptr<ThumbMetaLib::Pixels>&, int32_t)
{
    return nullptr;
}

}  // namespace qmvantor
