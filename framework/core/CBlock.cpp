/*
 * Sizes, copies and edits a run of bytes whose storage a subclass supplies through Reallocate and
 * Free. Growing edits call SetSize before they move bytes, while removals move bytes first,
 * because shrinking may give up the tail. Apart from the clamps in RemoveFromEnd and
 * InsertPointer, offsets and counts are taken as given, so callers must keep them inside the
 * blocks.
 */
#include "framework/core/CBlock.h"

#include <cstring>
#include <vector>

#include "framework/core/CException.h"

namespace Tarvik {

CBlock::~CBlock() = default;

uint32_t CBlock::Capacity(uint32_t size) const
{
    if (granularity_ <= 1)
        return size;
    // Granularity 16 turns size 17 into (17 + 15) / 16 * 16 = 32. The sum is 64-bit so that a size
    // near the 32-bit limit cannot wrap to a small capacity.
    uint64_t rounded = (static_cast<uint64_t>(size) + granularity_ - 1) / granularity_ * granularity_;
    if (rounded > UINT32_MAX)
        throw CSystemError(static_cast<uint32_t>(kErrorOutOfMemory));
    return static_cast<uint32_t>(rounded);
}

void CBlock::SetSize(uint32_t size, bool preserve)
{
    if (size == 0) {
        if (size_ > 0)
            Free(Capacity(size_));
        data_ = nullptr;
        size_ = 0;
        return;
    }
    if (size == size_)
        return;
    // The old capacity is computed again from the size, so the granularity must not change while
    // storage is held.
    uint32_t oldCapacity = size_ ? Capacity(size_) : 0;
    uint32_t newCapacity = Capacity(size);
    // With granularity 16, going from 17 to 30 bytes stays at 32 and only the size changes.
    // Reallocate has to set data_ itself, and if it throws, size_ keeps its old value.
    if (newCapacity != oldCapacity || data_ == nullptr)
        Reallocate(newCapacity, oldCapacity, preserve);
    size_ = size;
}

void CBlock::Clear()
{
    SetSize(0, false);
}

void CBlock::CopyFrom(const CBlock& other, uint32_t offset, uint32_t count)
{
    if (&other == this) {
        // The wanted range moves to the front before the block shrinks; source and destination may
        // overlap.
        if (count)
            std::memmove(data_, data_ + offset, count);
        SetSize(count, true);
        return;
    }
    SetSize(count, false);
    if (count)
        std::memcpy(data_, other.data_ + offset, count);
}

CBlock& CBlock::operator=(const CBlock& other)
{
    if (&other != this)
        CopyFrom(other, 0, other.size_);
    return *this;
}

void CBlock::SetData(const void* source, uint32_t offset, uint32_t count)
{
    SetSize(count, false);
    // A null source only sizes the block and leaves its bytes unset.
    if (source != nullptr && count)
        std::memmove(data_, static_cast<const uint8_t*>(source) + offset, count);
}

void CBlock::Fill(uint32_t offset, uint32_t count, uint8_t byte)
{
    if (count)
        std::memset(data_ + offset, byte, count);
}

void CBlock::InsertFrom(uint32_t offset, const CBlock& other, uint32_t otherOffset, uint32_t count)
{
    if (count == 0)
        return;
    // The bytes are copied out first because other may be this same block, whose storage SetSize
    // can move.
    std::vector<uint8_t> copy(other.data_ + otherOffset, other.data_ + otherOffset + count);
    uint32_t tail = size_ - offset;
    SetSize(size_ + count, true);
    std::memmove(data_ + offset + count, data_ + offset, tail);
    std::memcpy(data_ + offset, copy.data(), count);
}

void CBlock::RemoveRange(uint32_t offset, uint32_t count)
{
    if (count == 0)
        return;
    std::memmove(data_ + offset, data_ + offset + count, size_ - offset - count);
    SetSize(size_ - count, true);
}

void CBlock::RemoveFromEnd(uint32_t count)
{
    SetSize(count >= size_ ? 0 : size_ - count, true);
}

void CBlock::InsertPointer(uint32_t index, const void* value)
{
    uint32_t count = GetPointerCount();
    // An index past the end appends.
    if (index > count)
        index = count;
    SetSize((count + 1) * static_cast<uint32_t>(sizeof(void*)), true);
    uint8_t* at = data_ + static_cast<size_t>(index) * sizeof(void*);
    std::memmove(at + sizeof(void*), at, (count - index) * sizeof(void*));
    std::memcpy(at, &value, sizeof(void*));
}

bool CBlock::FindPointer(const void* value, uint32_t start, uint32_t& index) const
{
    for (uint32_t i = start; i < GetPointerCount(); ++i) {
        if (GetPointer(i) == value) {
            index = i;
            return true;
        }
    }
    return false;
}

void* CBlock::GetPointer(uint32_t index) const
{
    void* p;
    std::memcpy(&p, data_ + static_cast<size_t>(index) * sizeof(void*), sizeof(void*));
    return p;
}

}  // namespace Tarvik
