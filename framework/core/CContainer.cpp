/*
 * Keeps the position and length of a byte container and leaves the storage to the Do methods. Each
 * field changes only after its Do call has returned, so an exception thrown there leaves that
 * field as it was.
 */
#include "framework/core/CStream.h"

#include <cstring>

#include "framework/core/CException.h"

namespace Tarvik {

void CContainer::ThrowEndOfData()
{
    throw CError("$$$/Tarvik/Container/Error/EndOfData=The end of data was reached while reading from a container.",
                 false, true);
}

void CContainer::Read(void* buffer, uint32_t count)
{
    if (count == 0)
        return;
    // Subtracting avoids a sum that could wrap: at length 10 and position 8, 2 bytes remain and a
    // count of 3 throws before DoRead.
    if (position > length || count > length - position)
        ThrowEndOfData();
    DoRead(buffer, count);
    position += count;
}

void CContainer::Write(const void* buffer, uint32_t count)
{
    if (count == 0)
        return;
    DoWrite(buffer, count);
    position += count;
    // Overwriting inside the data leaves the length alone; only a write past the end raises it.
    if (position > length)
        length = position;
}

// Negative counts move back; the sum wraps as unsigned and a result beyond the
// length is refused like any other.
void CContainer::Skip(int64_t count)
{
    SetPosition(position + static_cast<uint64_t>(count));
}

void CContainer::SkipExtending(int64_t count)
{
    SetPositionExtending(position + static_cast<uint64_t>(count));
}

void CContainer::SetLength(uint64_t newLength)
{
    if (newLength == length)
        return;
    DoSetLength(newLength);
    length = newLength;
    // Cutting the container pulls a position beyond the new end back to it.
    if (position > length)
        position = length;
}

void CContainer::SetPosition(uint64_t newPosition)
{
    if (newPosition == position)
        return;
    if (newPosition > length)
        ThrowEndOfData();
    DoSetPosition(newPosition);
    position = newPosition;
}

void CContainer::SetPositionExtending(uint64_t newPosition)
{
    if (newPosition == position)
        return;
    // The length grows first, so the new position never lies beyond it.
    if (newPosition > length)
        SetLength(newPosition);
    DoSetPosition(newPosition);
    position = newPosition;
}

}  // namespace Tarvik
