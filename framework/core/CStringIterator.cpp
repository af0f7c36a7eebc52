#include <cstring>

#include "framework/core/CString.h"
#include "framework/core/Utf8.h"

namespace Tarvik {

namespace {

const uint8_t* Bytes(const CString& s)
{
    return reinterpret_cast<const uint8_t*>(s.GetBytes());
}

}  // namespace

CString::Iterator::Iterator(const CString& string, uint32_t index) : m_string(&string)
{
    MoveTo(index);
}

CString::Iterator::Iterator(const Iterator& other, int32_t delta) : m_string(other.m_string)
{
    m_offset = other.m_offset;
    m_index = other.m_index;
    int64_t target = static_cast<int64_t>(other.m_index) + delta;
    MoveTo(target < 0 ? 0 : static_cast<uint32_t>(target > UINT32_MAX ? UINT32_MAX : target));
}

void CString::Iterator::MoveTo(uint32_t index)
{
    uint32_t count = m_string->GetLength();
    if (index == 0 || m_index > count || m_offset > m_string->GetByteLength()) {
        m_offset = 0;
        m_index = 0;
        if (index == 0)
            return;
    }
    if (index >= count) {
        MoveToEnd();
        return;
    }
    while (m_index < index)
        Next();
    while (m_index > index)
        Previous();
}

void CString::Iterator::Next()
{
    if (IsAtEnd())
        return;
    uint32_t n = utf8::LeadLength(Bytes(*m_string)[m_offset]);
    m_offset += n ? n : 1;
    ++m_index;
}

void CString::Iterator::Previous()
{
    if (m_index == 0)
        return;
    const uint8_t* p = Bytes(*m_string);
    do {
        --m_offset;
    } while (m_offset > 0 && utf8::LeadLength(p[m_offset]) == 0);
    --m_index;
}

uint32_t CString::Iterator::Current() const
{
    if (IsAtEnd())
        return 0;
    uint32_t n;
    return utf8::Decode(Bytes(*m_string) + m_offset, n);
}

uint32_t CString::Iterator::NextThenCurrent()
{
    Next();
    return Current();
}

uint32_t CString::Iterator::CurrentThenNext()
{
    uint32_t ch = Current();
    Next();
    return ch;
}

bool CString::Iterator::IsNotLast() const
{
    uint32_t count = m_string->GetLength();
    return !(count > 0 && m_index == count - 1);
}

void CString::Iterator::MoveToEnd()
{
    m_offset = m_string->GetByteLength();
    m_index = m_string->GetLength();
}

bool CString::Iterator::FindForward(uint32_t ch)
{
    for (; NotAtEnd(); Next())
        if (Current() == ch)
            return true;
    return false;
}

bool CString::Iterator::FindBackward(uint32_t ch)
{
    while (HasPrevious()) {
        Previous();
        if (Current() == ch)
            return true;
    }
    return false;
}

bool CString::Iterator::FindString(const CString& other)
{
    uint32_t n = other.GetByteLength();
    uint32_t length = m_string->GetByteLength();
    if (n > 0) {
        for (; NotAtEnd(); Next())
            if (length - m_offset >= n && std::memcmp(m_string->GetBytes() + m_offset, other.GetBytes(), n) == 0)
                return true;
    }
    MoveToEnd();
    return false;
}

}  // namespace Tarvik
