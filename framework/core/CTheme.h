// Visual styles. This platform draws its controls itself and has no theme
// library: every theme is closed, drawing does nothing and colours are opaque black.
#pragma once

#include <cstdint>

#include "framework/core/SharedRecord.h"

namespace Tarvik {

bool IsAppThemed();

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
    struct Record {
        uint32_t count = 1;
        void* drawHandle = nullptr;
        void* closeHandle = nullptr;
    };
    SharedRecord<Record> record_;
};

}  // namespace Tarvik
