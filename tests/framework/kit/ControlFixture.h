// The controls' test fixture: builds a layout text into a real headless window, live as
// its process would open it, with a recording supervisor above everything in it, paints it,
// reads the pixels of the window's surface, finds views by id and clicks and types through
// the input driver. When KV_FRAME_DIR names a folder, each test leaves its window's last
// frame there as <suite>.<test>.png (children composed) for a look.
//
//     class SliderTest : public kvtest::ControlFixture {};
//     TEST_F(SliderTest, Moves)
//     {
//         Build("CWindow(width: 60, height: 30) { CPane(view_id: 7, width: 10, height: 10); }");
//         Paint();
//         EXPECT_EQ(Pixel(3, 3), 0xF0F0F0u);
//         auto* pane = Find<Tarvik::CPane>(7);
//     }
//
// Offscreen drawing goes through OffscreenImage, whose pixels read the same way;
// SystemColour gives the desktop's colours that expected maps are made of.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "framework/containers/PaneBuilders.h"
#include "framework/panes/CPane.h"
#include "framework/core/CString.h"
#include "framework/process/Framework.h"
#include "framework/graphics/CDevicePorts.h"
#include "framework/views/CView.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/ViewReaders.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/RecordingSupervisor.h"
#include "tests/platform/ui/PumpMessages.h"

namespace kvtest {

// 0xRRGGBB pixels, row by row.
struct PixelMap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> rgb;

    uint32_t At(int32_t x, int32_t y) const { return rgb[static_cast<size_t>(y) * width + x]; }
    bool operator==(const PixelMap&) const = default;
};

// A system colour of the headless desktop's table (COLOR_ index) as 0xRRGGBB.
inline uint32_t SystemColour(int index)
{
    const uint32_t c = platform::ui::GetSysColor(index);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// A solid copy-mode ink of 0xRRGGBB.
inline Tarvik::CInk SolidInk(uint32_t rgb)
{
    return Tarvik::CInk::CInkFromColor(Tarvik::CColor{0xFF000000u | (rgb & 0xFFFFFFu)}, 0);
}

// The pixels of a 32-bit surface view (bytes blue, green, red, alpha).
inline PixelMap PixelsOfSurface(const platform::gdi::SurfaceView& view)
{
    PixelMap out;
    if (view.bitsPerPixel != 32 || view.bits == nullptr)
        return out;
    out.width = view.width;
    out.height = view.height;
    out.rgb.reserve(static_cast<size_t>(view.width) * view.height);
    for (int32_t y = 0; y < view.height; ++y) {
        const uint8_t* row = view.Row(y);
        for (int32_t x = 0; x < view.width; ++x)
            out.rgb.push_back((uint32_t(row[4 * x + 2]) << 16) | (uint32_t(row[4 * x + 1]) << 8) | row[4 * x]);
    }
    return out;
}

// The pixels of rect of any DC, copied out through a 32-bit bitmap.
inline PixelMap PixelsOfDC(platform::gdi::HDC dc, const platform::ui::Rect& rect)
{
    namespace gdi = platform::gdi;
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0)
        return {};
    gdi::HDC copyDC = gdi::CreateCompatibleDC(dc);
    gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(nullptr, w, h);
    gdi::HGDIOBJ old = gdi::SelectObject(copyDC, bitmap);
    // Setup and cleanup; the checks below see their outcome.
    (void)gdi::BitBlt(copyDC, 0, 0, w, h, dc, rect.left, rect.top, gdi::kSrcCopy);
    gdi::SelectObject(copyDC, old);
    (void)gdi::DeleteDC(copyDC);
    gdi::SurfaceView view;
    PixelMap out;
    if (gdi::GetSurfaceView(bitmap, view))
        out = PixelsOfSurface(view);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(bitmap);
    return out;
}

// A rectangle's left, top, right and bottom, for comparing rectangles in one check.
inline std::array<int32_t, 4> Edges(const platform::ui::Rect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// A view's frame rectangle, its interior, and its frame in its parent's coordinates.
inline platform::ui::Rect FrameOf(const Tarvik::CView& view)
{
    platform::ui::Rect r;
    view.GetFrameRect(r);
    return r;
}
inline platform::ui::Rect InteriorOf(const Tarvik::CView& view)
{
    platform::ui::Rect r;
    view.GetInterior(r);
    return r;
}
inline platform::ui::Rect FrameInParent(const Tarvik::CView& view)
{
    platform::ui::Rect r;
    view.GetFrameInParent(r);
    return r;
}

// The control font's line: ascent + descent + external leading, read from the font itself.
inline int32_t ControlFontLine()
{
    namespace gdi = platform::gdi;
    Tarvik::CViewParams none;
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, Tarvik::ReadControlFont(none)->GetHFONT());
    gdi::TextMetricW tm{};
    EXPECT_TRUE(gdi::GetTextMetricsW(dc, &tm));
    gdi::SelectObject(dc, old);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteDC(dc);
    return tm.ascent + tm.descent + tm.externalLeading;
}

// An offscreen 32-bit image port.
class OffscreenImage {
public:
    OffscreenImage(int32_t width, int32_t height) : image_(0, 32, width, height) {}

    Tarvik::CImage& Port() { return image_; }
    PixelMap Pixels()
    {
        platform::gdi::SurfaceView view;
        if (!platform::gdi::GetSurfaceView(image_.GetImagePixmap().GetDIBSection(), view))
            return {};
        return PixelsOfSurface(view);
    }
    void Fill(uint32_t rgb)
    {
        Tarvik::Rect bounds;
        image_.GetLocalBounds(bounds);
        image_.FillRectWith(bounds, SolidInk(rgb));
    }

private:
    Tarvik::CImage image_;
};

class ControlFixture : public ::testing::Test {
protected:
    ControlFixture()
    {
        Tarvik::InitFramework();
        Tarvik::ForceLinkPaneBuilders();
        if (const char* named = std::getenv("KV_FRAME_DIR"); named != nullptr && *named != '\0')
            lookFolder_ = named;
        // Frames of the paints go to a folder of our own; the test's frame is copied out last.
        unsetenv("KV_FRAME_DIR");
    }

    ~ControlFixture() override
    {
        if (window_ != nullptr && !lookFolder_.empty())
            WriteFrame();
        window_.reset();
        Pump();
        platform::ui::test::ResetInput();
        if (!lookFolder_.empty())
            setenv("KV_FRAME_DIR", lookFolder_.c_str(), 1);
    }

    // Builds the text (its outermost class is the window's) into a new window of the kind,
    // replacing the last one, and lets it paint.
    Tarvik::CWindow& Build(const std::string& layoutText, int32_t kind = Tarvik::kWin_Document)
    {
        window_.reset();
        Pump();
        Tarvik::CViewParams params;
        // Targeting, as the windows a process opens for its controls are: the build starts
        // and opens the window, whose showing makes its messenger enabled and active, so that
        // the target chain climbs from the controls through it to the recorder.
        window_ = std::make_unique<Tarvik::CWindow>(nullptr, kind, Tarvik::kWin_CanBullseye,
                                                    Tarvik::CWindowState(params), 0, false);
        window_->SetSupervisor(&recorder);
        window_->BuildFromText(Tarvik::CString(layoutText.c_str()));
        window_->SetSupervisor(&recorder);
        Paint();
        return *window_;
    }

    Tarvik::CWindow& Window() { return *window_; }
    platform::ui::HWND Handle() { return window_ != nullptr ? window_->GetHandle() : nullptr; }

    // Dispatches what is queued (paints included), with a bound so a message that keeps
    // posting itself cannot hang the test.
    static void Pump() { kvtest::PumpMessages(kvtest::Keys::AsPosted); }

    // Invalidates the whole client area and runs the paints.
    void Paint()
    {
        if (Handle() == nullptr)
            return;
        // The checks below see the outcome; the status adds nothing.
        (void)platform::gdi::InvalidateRect(Handle(), nullptr, true);
        Pump();
    }

    // The client area's pixels (the window's own surface; child windows are not composed).
    PixelMap Pixels()
    {
        platform::ui::Rect client;
        if (Handle() == nullptr || !platform::ui::GetClientRect(Handle(), client))
            return {};
        return Pixels(client);
    }
    PixelMap Pixels(const platform::ui::Rect& rect)
    {
        if (Handle() == nullptr)
            return {};
        platform::gdi::HDC dc = platform::gdi::GetDC(Handle());
        PixelMap out = PixelsOfDC(dc, rect);
        // Cleanup: a status here changes nothing the test checks.
        (void)platform::gdi::ReleaseDC(Handle(), dc);
        return out;
    }
    uint32_t Pixel(int32_t x, int32_t y)
    {
        const PixelMap one = Pixels({x, y, x + 1, y + 1});
        return one.rgb.empty() ? 0xFFFFFFFFu : one.rgb[0];
    }

    // The user's input, at points of the client area; each step's messages are dispatched.
    void MoveMouse(const platform::ui::Point& client)
    {
        platform::ui::Point screen = client;
        if (Handle() == nullptr || !platform::ui::ClientToScreen(Handle(), screen))
            return;
        platform::ui::test::MouseMove(screen);
        Pump();
    }
    void PressMouse(const platform::ui::Point& client)
    {
        MoveMouse(client);
        platform::ui::test::MouseDown(platform::ui::test::Button::kLeft);
        Pump();
    }
    void ReleaseMouse(const platform::ui::Point& client)
    {
        MoveMouse(client);
        platform::ui::test::MouseUp(platform::ui::test::Button::kLeft);
        Pump();
    }
    void Click(const platform::ui::Point& client)
    {
        PressMouse(client);
        ReleaseMouse(client);
    }
    // Down and up of a virtual key, to the focus window (else the active one).
    void TapKey(uint32_t virtualKey)
    {
        platform::ui::test::KeyDown(virtualKey);
        Pump();
        platform::ui::test::KeyUp(virtualKey);
        Pump();
    }
    // The same with Shift held.
    void TapWithShift(uint32_t virtualKey)
    {
        platform::ui::test::KeyDown(platform::ui::kVkShift);
        Pump();
        TapKey(virtualKey);
        platform::ui::test::KeyUp(platform::ui::kVkShift);
        Pump();
    }
    // Characters as the keyboard gives them to the focus window.
    static void Type(const std::string& text)
    {
        for (char c : text) {
            // The checks below see the outcome; the status adds nothing.
            (void)platform::ui::PostMessage(platform::ui::GetFocus(), platform::ui::kMsgChar,
                                            static_cast<platform::ui::WPARAM>(c), 1);
            Pump();
        }
    }

    // The view with the id anywhere in the window, as T; null when absent or of another class.
    template <class T = Tarvik::CView>
    T* Find(uint32_t id)
    {
        if (window_ == nullptr)
            return nullptr;
        return dynamic_cast<T*>(window_->FindSubview(id, true));
    }

    // Paints once more with frames going to a folder of our own and keeps the last frame as
    // <suite>.<test><suffix>.png in KV_FRAME_DIR. Tests call it for extra frames; the
    // fixture calls it at the end.
    void WriteFrame(const std::string& suffix = "")
    {
        if (!lookFolder_.empty())
            WriteFrameTo(lookFolder_ + "/" + FrameName() + suffix + ".png");
    }
    // The same, kept at the path, whatever KV_FRAME_DIR says.
    void WriteFrameTo(const std::string& path)
    {
        if (Handle() == nullptr)
            return;
        char folder[] = "/tmp/kv-control-frames-XXXXXX";
        if (mkdtemp(folder) == nullptr)
            return;
        // The frame is taken as the window finishes its paint and composes its children's
        // last pictures: they are brought up to date first.
        Paint();
        setenv("KV_FRAME_DIR", folder, 1);
        Paint();
        unsetenv("KV_FRAME_DIR");
        std::vector<std::filesystem::path> frames;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            frames.push_back(entry.path());
        std::sort(frames.begin(), frames.end());
        std::error_code ignored;
        if (!frames.empty())
            std::filesystem::copy_file(frames.back(), path, std::filesystem::copy_options::overwrite_existing, ignored);
        std::filesystem::remove_all(folder, ignored);
    }

    RecordingSupervisor recorder;

private:
    static std::string FrameName()
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "frame";
        std::replace(name.begin(), name.end(), '/', '_');
        return name;
    }

    std::unique_ptr<Tarvik::CWindow> window_;
    std::string lookFolder_;
};

}  // namespace kvtest
