// The size grip of DrawFrameControl (both corners) and the SCROLLBAR class's look: the pixels
// each piece puts at the place the bar's geometry gives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/Ui.h"
#include "tests/platform/gdi/WindowPixel.h"
#include "tests/platform/ui/PumpMessages.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;

namespace {

uint32_t SysArgb(int index)
{
    uint32_t c = ui::GetSysColor(index);
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// A 32-bit memory DC of w x h filled with a marker colour.
class MemoryCanvas {
public:
    MemoryCanvas(int32_t w, int32_t h) : w_(w), h_(h)
    {
        dc_ = gdi::CreateCompatibleDC(nullptr);
        bitmap_ = gdi::CreateCompatibleBitmap(nullptr, w, h);
        old_ = gdi::SelectObject(dc_, bitmap_);
        gdi::HBRUSH marker = gdi::CreateSolidBrush(gdi::Rgb(1, 2, 3));
        // Setup and cleanup; the checks below see their outcome.
        (void)gdi::FillRect(dc_, ui::Rect{0, 0, w, h}, marker);
        (void)gdi::DeleteObject(marker);
    }
    ~MemoryCanvas()
    {
        gdi::SelectObject(dc_, old_);
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteDC(dc_);
        (void)gdi::DeleteObject(bitmap_);
    }
    gdi::HDC Dc() const { return dc_; }
    uint32_t At(int32_t x, int32_t y) const
    {
        gdi::SurfaceView view;
        if (!gdi::GetSurfaceView(bitmap_, view) || x < 0 || y < 0 || x >= view.width || y >= view.height)
            return 0xDEADBEEF;
        const uint8_t* p = view.Row(y) + 4 * x;
        return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    static constexpr uint32_t kMarker = 0xFF010203;

private:
    int32_t w_, h_;
    gdi::HDC dc_ = nullptr;
    gdi::HBITMAP bitmap_ = nullptr;
    gdi::HGDIOBJ old_ = nullptr;
};

TEST(FrameControlTest, TheSizeGripStripesTheCornerInBothForms)
{
    // A rectangle wider than high inside a larger canvas: nothing may leave it.
    const ui::Rect r{3, 2, 23, 16};
    for (uint32_t form : {uint32_t{gdi::kDfcsScrollSizeGrip}, uint32_t{gdi::kDfcsScrollSizeGripRight}}) {
        SCOPED_TRACE(form);
        MemoryCanvas canvas(30, 20);
        ASSERT_TRUE(gdi::DrawFrameControl(canvas.Dc(), r, gdi::kDfcScroll, form));
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 30; ++x) {
                uint32_t want = MemoryCanvas::kMarker;
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                    const int32_t u = form == gdi::kDfcsScrollSizeGrip ? r.right - 1 - x : x - r.left;
                    const int32_t d = u + (r.bottom - 1 - y);
                    want = SysArgb(ui::kColorBtnFace);
                    if (d >= 1 && d <= 11 && d % 4 == 3)
                        want = SysArgb(ui::kColorBtnHighlight);
                    else if (d >= 1 && d <= 11 && d % 4 != 0)
                        want = SysArgb(ui::kColorBtnShadow);
                }
                ASSERT_EQ(canvas.At(x, y), want) << x << ", " << y;
            }
    }
    // Other pieces are not drawn.
    MemoryCanvas canvas(30, 20);
    EXPECT_FALSE(gdi::DrawFrameControl(canvas.Dc(), r, 2, 0));
    EXPECT_FALSE(gdi::DrawFrameControl(canvas.Dc(), r, gdi::kDfcScroll, 0x1));
    EXPECT_EQ(canvas.At(10, 10), MemoryCanvas::kMarker);
}

ui::LRESULT HostProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return ui::DefWindowProc(window, message, wParam, lParam);
}

void Drain()
{
    kvtest::PumpMessages(kvtest::Keys::AsPosted);
}

TEST(ScrollBarLookTest, PiecesAreDrawnWhereTheGeometryPutsThem)
{
    // A class an earlier test registered answers false; it is there either way.
    (void)ui::RegisterWindowClass("ScrollBarLookHost", &HostProc);
    ui::HWND host = ui::CreateWindow("ScrollBarLookHost", nullptr, ui::Rect{0, 0, 200, 200});
    ui::ShowWindow(host, ui::kSwShow);
    Drain();
    // Vertical, 16 x 100: arrows 16, track 16..84, thumb 16 long.
    const int32_t length = 100, arrow = 16, thumb = 16;
    ui::HWND bar = ui::CreateWindowEx(0, ui::kScrollBarClassName, u"", ui::kWsChild | ui::kWsVisible | ui::kSbsVert, 10,
                                      10, 16, length, host, 1, nullptr, nullptr);
    Drain();
    ui::ScrollInfo info;
    info.mask = ui::kSifRange | ui::kSifPos;
    info.minimum = 0;
    info.maximum = 100;
    info.position = 50;
    ui::SetScrollInfo(bar, ui::kSbCtl, info, true);
    const int32_t thumbStart = arrow + (length - 2 * arrow - thumb) * 50 / 100;
    struct Probe {
        const char* name;
        int32_t x, y;
        int color;
    } const kProbes[] = {
        {"top arrow frame", 0, 0, ui::kColorWindowFrame},
        {"top arrow face", 2, 2, ui::kColorBtnFace},
        {"top arrow tip", 8, 6, ui::kColorBtnText},
        {"track above", 8, thumbStart - 3, ui::kColorScrollBar},
        // The track and the thumb's face share a colour here: the thumb's frame marks its ends.
        {"just above the thumb", 0, thumbStart - 1, ui::kColorScrollBar},
        {"thumb left frame", 0, thumbStart + 5, ui::kColorWindowFrame},
        {"just below the thumb", 0, thumbStart + thumb, ui::kColorScrollBar},
        {"thumb frame", 8, thumbStart, ui::kColorWindowFrame},
        {"thumb face", 3, thumbStart + 8, ui::kColorBtnFace},
        {"thumb bottom frame", 8, thumbStart + thumb - 1, ui::kColorWindowFrame},
        {"track below", 8, thumbStart + thumb + 2, ui::kColorScrollBar},
        {"bottom arrow frame", 15, length - 1, ui::kColorWindowFrame},
        {"bottom arrow face", 2, length - 3, ui::kColorBtnFace},
    };
    ASSERT_NE(SysArgb(ui::kColorScrollBar), SysArgb(ui::kColorWindowFrame));
    for (const Probe& p : kProbes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(gdi::testing_pixels::WindowSurfacePixel(bar, p.x, p.y), SysArgb(p.color));
    }
    // Nothing to scroll: no thumb, grey arrows.
    info.mask = ui::kSifRange;
    info.maximum = 0;
    ui::SetScrollInfo(bar, ui::kSbCtl, info, true);
    EXPECT_EQ(gdi::testing_pixels::WindowSurfacePixel(bar, 0, thumbStart + 5), SysArgb(ui::kColorScrollBar));
    EXPECT_EQ(gdi::testing_pixels::WindowSurfacePixel(bar, 8, 6), SysArgb(ui::kColorGrayText));
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::DestroyWindow(host);
    Drain();
}

}  // namespace
