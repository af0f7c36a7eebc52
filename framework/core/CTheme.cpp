#include "framework/core/CTheme.h"

namespace Tarvik {

bool IsAppThemed()
{
    return false;
}

CTheme CTheme::Open(const void*, const char16_t*)
{
    CTheme theme;
    theme.record_ = SharedRecord<Record>::Make();
    return theme;
}

bool CTheme::IsOpen() const
{
    return record_ && record_->drawHandle != nullptr;
}

void CTheme::DrawBackground(void*, int, int, const void*, const void*) const {}

uint32_t CTheme::GetColor(int, int, int) const
{
    return 0xFF000000u;
}

void CTheme::Release()
{
    record_.Reset();
}

}  // namespace Tarvik
