// DrawTextW over hostile text, formats, rectangles and fonts: no crash, no hang, and a
// measured rectangle never narrower than nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace gdi = platform::gdi;

namespace {

constexpr size_t kMaxUnits = 512;

// Before any font is looked up: the fuzzer's own fonts, whatever the machine holds.
const bool g_fonts = [] {
    setenv("FONTCONFIG_FILE", KV_GDI_TEST_FONTCONFIG, 1);
    return true;
}();

int16_t Read16(const uint8_t* data)
{
    int16_t v;
    std::memcpy(&v, data, 2);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kHeader = 14;
    if (size < kHeader)
        return 0;
    uint32_t format;
    std::memcpy(&format, data, 4);
    gdi::Rect rect{Read16(data + 4), Read16(data + 6), Read16(data + 8), Read16(data + 10)};
    auto height = static_cast<int8_t>(data[12]);
    uint8_t flags = data[13];
    std::vector<char16_t> text((size - kHeader) / 2);
    if (text.size() > kMaxUnits)
        text.resize(kMaxUnits);
    std::memcpy(text.data(), data + kHeader, text.size() * 2);

    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(nullptr, 64, 48);
    gdi::HGDIOBJ oldBitmap = gdi::SelectObject(dc, bitmap);
    gdi::LogFontW log;
    log.height = height;
    log.weight = (flags & 1) != 0 ? 700 : 400;
    log.italic = (flags >> 1) & 1;
    log.underline = (flags >> 2) & 1;
    log.strikeOut = (flags >> 3) & 1;
    const char16_t face[] = u"Sans";
    std::memcpy(log.faceName, face, sizeof face);
    gdi::HFONT font = gdi::CreateFontIndirectW(&log);
    gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, font);
    gdi::SetBkMode(dc, (flags & 16) != 0 ? gdi::kOpaque : gdi::kTransparent);
    gdi::SetTextAlign(dc, (flags & 32) != 0 ? static_cast<uint32_t>(gdi::kTaRtlReading) : 0u);

    // A count of -1 reads to the first zero unit, which the copy always holds.
    std::vector<char16_t> terminated(text);
    terminated.push_back(0);
    int count = (flags & 64) != 0 ? -1 : static_cast<int>(text.size());
    gdi::Rect drawn = rect;
    gdi::DrawTextW(dc, terminated.data(), count, &drawn, format & ~gdi::kDtCalcRect);
    gdi::Rect measured = rect;
    int h = gdi::DrawTextW(dc, terminated.data(), count, &measured, format | gdi::kDtCalcRect);
    if (h < 0 || measured.right < measured.left || measured.bottom < measured.top)
        std::abort();

    gdi::SelectObject(dc, oldFont);
    // Cleanup; the fuzzer looks for crashes and leaks, not statuses.
    (void)gdi::DeleteObject(font);
    gdi::SelectObject(dc, oldBitmap);
    (void)gdi::DeleteObject(bitmap);
    (void)gdi::DeleteDC(dc);
    return 0;
}
