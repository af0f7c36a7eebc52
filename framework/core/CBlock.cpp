#include "framework/core/CBlock.h"

#include <cstring>
#include <vector>

#include "framework/core/CException.h"

namespace Tarvik {

CBlock::~CBlock() = default;

uint32_t CBlock::Capacity(uint32_t size) const
{
    if (m_granularity <= 1)
        return size;
    uint64_t rounded = (static_cast<uint64_t>(size) + m_granularity - 1) / m_granularity * m_granularity;
    if (rounded > UINT32_MAX)
        throw CSystemError(static_cast<uint32_t>(kErrorOutOfMemory));
    return static_cast<uint32_t>(rounded);
}

void CBlock::SetSize(uint32_t size, bool preserve)
{
    if (size == 0) {
        if (m_size > 0)
            Free(Capacity(m_size));
        m_data = nullptr;
        m_size = 0;
        return;
    }
    if (size == m_size)
        return;
    uint32_t oldCapacity = m_size ? Capacity(m_size) : 0;
    uint32_t newCapacity = Capacity(size);
    if (newCapacity != oldCapacity || m_data == nullptr)
        Reallocate(newCapacity, oldCapacity, preserve);
    m_size = size;
}

void CBlock::Clear()
{
    SetSize(0, false);
}

void CBlock::CopyFrom(const CBlock& other, uint32_t offset, uint32_t count)
{
    if (&other == this) {
        if (count)
            std::memmove(m_data, m_data + offset, count);
        SetSize(count, true);
        return;
    }
    SetSize(count, false);
    if (count)
        std::memcpy(m_data, other.m_data + offset, count);
}

CBlock& CBlock::operator=(const CBlock& other)
{
    if (&other != this)
        CopyFrom(other, 0, other.m_size);
    return *this;
}

void CBlock::SetData(const void* source, uint32_t offset, uint32_t count)
{
    SetSize(count, false);
    if (source != nullptr && count)
        std::memmove(m_data, static_cast<const uint8_t*>(source) + offset, count);
}

void CBlock::Fill(uint32_t offset, uint32_t count, uint8_t byte)
{
    if (count)
        std::memset(m_data + offset, byte, count);
}

void CBlock::InsertFrom(uint32_t offset, const CBlock& other, uint32_t otherOffset, uint32_t count)
{
    if (count == 0)
        return;
    std::vector<uint8_t> copy(other.m_data + otherOffset, other.m_data + otherOffset + count);
    uint32_t tail = m_size - offset;
    SetSize(m_size + count, true);
    std::memmove(m_data + offset + count, m_data + offset, tail);
    std::memcpy(m_data + offset, copy.data(), count);
}

void CBlock::RemoveRange(uint32_t offset, uint32_t count)
{
    if (count == 0)
        return;
    std::memmove(m_data + offset, m_data + offset + count, m_size - offset - count);
    SetSize(m_size - count, true);
}

void CBlock::RemoveFromEnd(uint32_t count)
{
    SetSize(count >= m_size ? 0 : m_size - count, true);
}

void CBlock::InsertPointer(uint32_t index, const void* value)
{
    uint32_t count = GetPointerCount();
    if (index > count)
        index = count;
    SetSize((count + 1) * static_cast<uint32_t>(sizeof(void*)), true);
    uint8_t* at = m_data + static_cast<size_t>(index) * sizeof(void*);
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
    std::memcpy(&p, m_data + static_cast<size_t>(index) * sizeof(void*), sizeof(void*));
    return p;
}

}  // namespace Tarvik
