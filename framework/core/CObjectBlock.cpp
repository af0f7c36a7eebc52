/*
 * Keeps a growable run of bytes in storage from the object allocator, whose calls want the old
 * capacity along with the pointer. The insert methods grow the block first and then shift the tail
 * to open a gap; the append methods are inserts at the end.
 */
#include <cstring>

#include "framework/core/CBlock.h"
#include "framework/core/Memory.h"

namespace Tarvik {

CObjectBlock::CObjectBlock(uint32_t count, uint8_t fill, FillTag)
{
    Initialize(count);
    Fill(0, count, fill);
}

CObjectBlock::CObjectBlock(const void* source, uint32_t offset, uint32_t count)
{
    SetData(source, offset, count);
}

CObjectBlock::CObjectBlock(const CObjectBlock& other) : CBlock(other.GetGranularity())
{
    CopyFrom(other, 0, other.GetSize());
}

CObjectBlock::CObjectBlock(const CBlock& other) : CBlock(other.GetGranularity())
{
    CopyFrom(other, 0, other.GetSize());
}

CObjectBlock::~CObjectBlock()
{
    Clear();
}

void CObjectBlock::Reallocate(uint32_t newCapacity, uint32_t oldCapacity, bool preserve)
{
    data_ = static_cast<uint8_t*>(preserve ? ReallocateObject(data_, oldCapacity, newCapacity)
                                           : ResizeObject(data_, oldCapacity, newCapacity));
}

void CObjectBlock::Free(uint32_t capacity)
{
    FreeObject(data_, capacity);
    data_ = nullptr;
}

void CObjectBlock::AppendByte(uint8_t byte)
{
    InsertByte(GetSize(), byte);
}

void CObjectBlock::InsertByte(uint32_t index, uint8_t byte)
{
    uint32_t size = GetSize();
    if (index > size)
        index = size;
    SetSize(size + 1, true);
    // data_ is used only after SetSize, which may have moved the buffer. With size 5 and index 2,
    // the three bytes from offset 2 move to offset 3.
    std::memmove(data_ + index + 1, data_ + index, size - index);
    data_[index] = byte;
}

void CObjectBlock::AppendWord(uint16_t unit)
{
    InsertWord(GetSize() / 2, unit);
}

void CObjectBlock::InsertWord(uint32_t unitIndex, uint16_t unit)
{
    // Counts whole words only: size 5 gives 2, so the new size is 6 and the odd byte at offset 4
    // is overwritten.
    uint32_t count = GetSize() / 2;
    if (unitIndex > count)
        unitIndex = count;
    SetSize((count + 1) * 2, true);
    uint8_t* at = data_ + static_cast<size_t>(unitIndex) * 2;
    std::memmove(at + 2, at, (count - unitIndex) * 2);
    std::memcpy(at, &unit, 2);
}

}  // namespace Tarvik
