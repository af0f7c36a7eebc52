// Visual styles. This platform draws its controls itself and has no theme
// library: unless a theme source is installed (tests do, to see what the framework asks
// of a theme), every theme is closed, drawing does nothing and colours are opaque black.
#pragma once

#include <cstdint>

#include "framework/core/SharedRecord.h"

namespace Tarvik {

bool IsAppThemed();

// What an open theme draws and answers. Main thread only.
class CThemeSource {
public:
    virtual ~CThemeSource() = default;
    virtual bool IsAppThemed() = 0;
    // A handle for the class list on the window, or null when the class does not open.
    virtual void* OpenTheme(const void* window, const char16_t* classList) = 0;
    virtual void DrawThemeBackground(void* theme, void* deviceContext, int part, int state, const void* rect,
                                     const void* clip) = 0;
    // 0xRRGGBB; false when the theme has no such colour.
    virtual bool GetThemeColor(void* theme, int part, int state, int property, uint32_t& rgb) = 0;
    virtual void CloseTheme(void* theme) = 0;
};

// Null (the start) leaves every theme closed. Themes opened from a source must be released
// before it goes.
void SetThemeSource(CThemeSource* source);

class CTheme {
public:
    CTheme() = default;

    static CTheme Open(const void* window, const char16_t* classList);
    bool IsOpen() const;
    void DrawBackground(void* deviceContext, int part, int state, const void* rect, const void* clip) const;
    // 0xFF000000 + red * 65536 + green * 256 + blue; opaque black without a theme.
    uint32_t GetColor(int part, int state, int property) const;
    void Release();

private:
    struct Record : SharedCount {
        // Closes the theme through the source that opened it.
        ~Record();

        void* drawHandle = nullptr;
        void* closeHandle = nullptr;
    };
    SharedRecord<Record> record_;
};

}  // namespace Tarvik
