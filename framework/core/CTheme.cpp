/*
 * Forwards theme calls to the installed source and answers as a closed theme without one. Open
 * stores the handle together with its source, and the later calls and the closing go through that
 * pair.
 */
#include "framework/core/CTheme.h"

namespace Tarvik {

namespace {

CThemeSource* g_themeSource = nullptr;

}  // namespace

void SetThemeSource(CThemeSource* source)
{
    g_themeSource = source;
}

bool IsAppThemed()
{
    return g_themeSource != nullptr && g_themeSource->IsAppThemed();
}

CTheme::Record::~Record()
{
    if (drawHandle != nullptr && closeHandle != nullptr)
        static_cast<CThemeSource*>(closeHandle)->CloseTheme(drawHandle);
}

CTheme CTheme::Open(const void* window, const char16_t* classList)
{
    CTheme theme;
    theme.record_ = SharedRecord<Record>::Make();
    if (g_themeSource != nullptr) {
        theme.record_->drawHandle = g_themeSource->OpenTheme(window, classList);
        // Remembering the source here keeps an open theme with the one that made its handle, even
        // if SetThemeSource installs another afterwards.
        theme.record_->closeHandle = g_themeSource;
    }
    return theme;
}

bool CTheme::IsOpen() const
{
    return record_ && record_->drawHandle != nullptr;
}

void CTheme::DrawBackground(void* deviceContext, int part, int state, const void* rect, const void* clip) const
{
    if (!IsOpen())
        return;
    static_cast<CThemeSource*>(record_->closeHandle)
        ->DrawThemeBackground(record_->drawHandle, deviceContext, part, state, rect, clip);
}

uint32_t CTheme::GetColor(int part, int state, int property) const
{
    uint32_t rgb = 0;
    if (!IsOpen() || !static_cast<CThemeSource*>(record_->closeHandle)
                          ->GetThemeColor(record_->drawHandle, part, state, property, rgb))
        return 0xFF000000u;
    // The mask drops whatever the source put above 24 bits, so 0x123456 comes back as 0xFF123456.
    return 0xFF000000u | (rgb & 0xFFFFFFu);
}

void CTheme::Release()
{
    record_.Reset();
}

}  // namespace Tarvik
