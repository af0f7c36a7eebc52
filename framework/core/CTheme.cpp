#include "framework/core/CTheme.h"

namespace Tarvik {

bool IsAppThemed()
{
    return false;
}

CTheme::CTheme(const CTheme& other) : m_record(other.m_record)
{
    if (m_record)
        ++m_record->refCount;
}

CTheme& CTheme::operator=(const CTheme& other)
{
    if (other.m_record == m_record)
        return *this;
    if (other.m_record)
        ++other.m_record->refCount;
    Release();
    m_record = other.m_record;
    return *this;
}

CTheme::~CTheme()
{
    Release();
}

CTheme CTheme::Open(const void*, const char16_t*)
{
    CTheme theme;
    theme.m_record = new Record;
    return theme;
}

bool CTheme::IsOpen() const
{
    return m_record != nullptr && m_record->drawHandle != nullptr;
}

void CTheme::DrawBackground(void*, int, int, const void*, const void*) const {}

uint32_t CTheme::GetColor(int, int, int) const
{
    return 0xFF000000u;
}

void CTheme::Release()
{
    if (m_record && --m_record->refCount == 0)
        delete m_record;
    m_record = nullptr;
}

}  // namespace Tarvik
