/*
 * Turns a channel's partial reads into one exact-length read by calling Read until the count is
 * met.
 */
#include "foundation/io/Channel.h"

#include "foundation/base/Exceptions.h"

namespace qmfoundation::io {

void ReadFully(IQMChannel* channel, void* buffer, int32_t length)
{
    if (length < 1)
        return;
    if (!buffer || !channel)
        base::QMNullPtr::Throw();
    auto* at = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        int32_t got = channel->Read(at, length);
        // Bytes received before the end are already in the caller's buffer when this throws.
        if (got <= 0)
            QMEndOfFile::Throw("<End Of File>");
        at += got;
        length -= got;
    }
}

}  // namespace qmfoundation::io
