// Device ports: display pixmaps and their DIB sections, image, wrapper and window
// ports, the desktop service over test monitors and the desktop port.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "framework/core/CException.h"
#include "framework/process/ViewLayer.h"
#include "framework/graphics/CDesktop.h"
#include "framework/graphics/CDevicePorts.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/graphics/GraphicsTestSupport.h"
#include "tests/platform/gdi/PillowPixels.h"

namespace DevicePortTests {

namespace gdi = platform::gdi;
namespace ui = platform::ui;
using platform::gdi::HDC;
using platform::ui::Point;
using platform::ui::Rect;
using Tarvik::CColor;
using Tarvik::CDesktop;
using Tarvik::CDisplayInfo;
using Tarvik::CDisplayPixmap;
using Tarvik::CImage;
using Tarvik::CImagePort;
using Tarvik::CInk;
using Tarvik::CRegion;

// Takes the edges in the order left, top, right, bottom. Each is checked on its own, so a failure
// names the wrong edge and the test goes on.
void ExpectRect(const Rect& r, int32_t l, int32_t t, int32_t rr, int32_t b)
{
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rr);
    EXPECT_EQ(r.bottom, b);
}

TEST(DisplayPixmap, EmptyPixmapGetsAOnePixelDibAndKeepsItWhenTheSizeStays)
{
    CImagePort port(0, 32);
    CDisplayPixmap pixmap(32, 0, 0);
    EXPECT_EQ(pixmap.GetDIBSection(), nullptr);
    // Attaching to a port is what creates the DIB section. A zero-sized pixmap still gets one, of
    // a single pixel.
    pixmap.AttachPort(&port);
    ASSERT_NE(pixmap.GetDIBSection(), nullptr);
    gdi::SurfaceView view;
    ASSERT_TRUE(gdi::GetSurfaceView(pixmap.GetDIBSection(), view));
    EXPECT_EQ(view.width, 1);
    EXPECT_EQ(view.height, 1);

    pixmap.SetSize(6, 3);
    const gdi::HBITMAP dib = pixmap.GetDIBSection();
    // This marker byte and the saved handle together show that setting the same size again neither
    // replaces the DIB nor clears its pixels.
    pixmap.GetBaseAddress()[5] = 0x5A;
    pixmap.SetSize(6, 3);
    EXPECT_EQ(pixmap.GetDIBSection(), dib);
    EXPECT_EQ(pixmap.GetBaseAddress()[5], 0x5A);
    // Six pixels of 4 bytes in 3 rows make 72 bytes. Rows at 32 bits need no padding.
    EXPECT_EQ(pixmap.GetBitsSize(), 6u * 4 * 3);
    pixmap.AttachPort(nullptr);
    // Detaching clears both sides: the pixmap gives up its DIB section and the port forgets the
    // pixmap.
    EXPECT_EQ(pixmap.GetDIBSection(), nullptr);
    EXPECT_EQ(port.GetPixmap(), nullptr);
}

TEST(ImagePort, GreyRampPaletteRunsFromWhiteToBlack)
{
    CImagePort port(2, 8);
    ASSERT_NE(port.GetPalette(), nullptr);
    gdi::PaletteEntry entries[256];
    ASSERT_EQ(gdi::GetPaletteEntries(port.GetPalette(), 0, 256, entries), 256u);
    for (uint32_t i = 0; i < 256; ++i) {
        // Entry i is 255 minus its rounded share of the ramp. For i = 128, (32640 + 127) / 255 is
        // 128 in whole numbers, which gives 127.
        const uint32_t want = 255 - (i * 255 + 127) / 255;
        ASSERT_EQ(entries[i].red, want) << i;
        ASSERT_EQ(entries[i].green, want) << i;
        ASSERT_EQ(entries[i].blue, want) << i;
    }
    EXPECT_EQ(entries[0].red, 255);
    EXPECT_EQ(entries[128].red, 127);
    EXPECT_EQ(entries[255].red, 0);
    // At depth 1 the ramp has two entries, so it holds the two ends, white and black.
    CImagePort two(2, 1);
    ASSERT_EQ(gdi::GetPaletteEntries(two.GetPalette(), 0, 2, entries), 2u);
    EXPECT_EQ(entries[0].red, 255);
    EXPECT_EQ(entries[1].red, 0);
}

TEST(ImagePort, PalettesThatCannotBeMadeAreRefused)
{
    const struct {
        int32_t kind, depth;
    } refused[] = {{2, 0}, {2, 9}, {1, 16}, {2, -1}};
    // Each pair asks for a palette at a depth that can't have one, and the constructor throws
    // instead of leaving a port without it.
    for (const auto& c : refused)
        EXPECT_THROW(CImagePort(c.kind, c.depth), Tarvik::CSystemError) << c.kind << " " << c.depth;
    CImagePort noPalette(0, 32);
    EXPECT_EQ(noPalette.GetPalette(), nullptr);
    Rect r;
    // With no pixmap attached, both kinds of bounds are empty.
    noPalette.GetBounds(r);
    ExpectRect(r, 0, 0, 0, 0);
    noPalette.GetLocalBounds(r);
    ExpectRect(r, 0, 0, 0, 0);
}

TEST(ImagePort, AttachedPixmapsOriginIsTheFirstPixel)
{
    CImagePort port(0, 32);
    CDisplayPixmap pixmap(32, 100, 50);
    pixmap.SetOriginXY(20, 30);
    pixmap.AttachPort(&port);
    Rect r;
    port.GetLocalBounds(r);
    // Local bounds start at the pixmap's origin: 20 + 100 gives 120 and 30 + 50 gives 80.
    // GetBounds reports the same size from (0, 0).
    ExpectRect(r, 20, 30, 120, 80);
    port.GetBounds(r);
    ExpectRect(r, 0, 0, 100, 50);
    std::memset(pixmap.GetBaseAddress(), 0, pixmap.GetBitsSize());
    gdi::HBRUSH red = gdi::CreateSolidBrush(gdi::Rgb(255, 0, 0));
    // Setup and cleanup; the checks below see their outcome.
    (void)gdi::FillRect(port.GetDC(), Rect{20, 30, 21, 31}, red);
    // Drawing beyond the pixmap is clipped away.
    (void)gdi::FillRect(port.GetDC(), Rect{-500, -500, 20, 500}, red);
    (void)gdi::DeleteObject(red);
    // Pixels are stored blue, green, red, so offset 2 is the red byte. Offset 4 + 2 is the next
    // pixel and rowBytes + 2 the row below. Both stay zero, which shows that the first fill
    // touched one pixel and the second none.
    const uint8_t* px = pixmap.GetBaseAddress();
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[4 + 2], 0);
    EXPECT_EQ(px[pixmap.rowBytes + 2], 0);

    // The port's origin moves the pixmap with it.
    port.SetOrigin(Point{-5, 7});
    EXPECT_EQ(pixmap.left, -5);
    EXPECT_EQ(pixmap.top, 7);
    port.SetPixmapBounds(Rect{0, 0, 40, 10});
    port.GetLocalBounds(r);
    ExpectRect(r, 0, 0, 40, 10);
    // After the change to 40 by 10 the pixmap still has a DIB section while attached.
    ASSERT_NE(pixmap.GetDIBSection(), nullptr);
    pixmap.AttachPort(nullptr);
}

TEST(WrapperPort, BoundsFollowTheViewportExtent)
{
    GraphicsTestSupport::GraphicsTestSurface surface(640, 480);
    Tarvik::CWrapperPort port(surface.Dc(), 77);
    Rect r;
    port.GetBounds(r);
    ExpectRect(r, 0, 0, 640, 480);
    port.SetOrigin(Point{10, 10});
    port.GetLocalBounds(r);
    // The size stays 640 by 480, and the origin is added to both corners.
    ExpectRect(r, 10, 10, 650, 490);
    EXPECT_EQ(port.GetValue(), 77u);
    port.SetOrigin(Point{0, 0});
}

// ---- displays ----------------------------------------------------------------

struct TestMonitor {
    Rect monitor;
    bool primary;
    int32_t bits;
};

// Replaces the system's monitors with the given ones, in the order they will be enumerated. Each
// work area is 40 pixels shorter at the bottom, so a monitor 1080 high has work space down to
// 1040.
void SetTestMonitors(const std::vector<TestMonitor>& monitors)
{
    std::vector<ui::MonitorInfo> list;
    for (const TestMonitor& m : monitors) {
        ui::MonitorInfo info;
        info.monitor = m.monitor;
        info.work = Rect{m.monitor.left, m.monitor.top, m.monitor.right, m.monitor.bottom - 40};
        info.primary = m.primary;
        info.bitsPerPixel = m.bits;
        info.dpiX = info.dpiY = 96;
        list.push_back(info);
    }
    ui::test::SetMonitors(list);
}

// How the framework describes a monitor once started; the tests run without it.
bool WindowSystemDisplay(const void* monitor, CDisplayInfo& info)
{
    // A null monitor stands for the primary one, which the fallback display relies on.
    ui::Handle handle =
        monitor != nullptr ? static_cast<ui::Handle>(const_cast<void*>(monitor)) : ui::GetPrimaryMonitor();
    ui::MonitorInfo m;
    // On failure info is left untouched.
    if (!ui::GetMonitorInfo(handle, m))
        return false;
    info.monitorRect = {m.monitor.left, m.monitor.top, m.monitor.right, m.monitor.bottom};
    info.workArea = {m.work.left, m.work.top, m.work.right, m.work.bottom};
    info.bitsPerPixel = m.bitsPerPixel;
    info.flags = m.primary ? uint32_t{CDisplayInfo::kPrimary} : 0u;
    return true;
}

// A monitor source that adds nothing, so the desktop sees an empty list.
void NoMonitors(std::vector<CDesktop::Monitor>&) {}

// Fixture for tests that swap the monitors or the sources describing them. Those are shared by the
// whole process, so TearDown must put them back or later tests would see them.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override { installed_ = CDisplayInfo::SetSource(&WindowSystemDisplay); }
    void TearDown() override
    {
        ui::test::ResetMonitors();
        CDesktop::SetMonitorSource(nullptr);
        CDisplayInfo::SetSource(installed_);
        // The refresh comes last, so that a shared desktop, if there is one, reads the restored
        // monitors and sources.
        if (CDesktop* desktop = Tarvik::CServiceT<CDesktop>::Get(false))
            desktop->Refresh();
    }

private:
    CDisplayInfo::Source installed_ = nullptr;  // the framework's, when a test before installed it
};

// Records modal callbacks as text, so a single string comparison checks both their number and
// their order. The two arguments are joined without a separator, which reads clearly for single
// digits.
class CountingDesktop : public CDesktop {
public:
    void OnModalBegin() override { log += "B"; }
    void OnModalEnd() override { log += "E"; }
    void NotifyModalChange(uint32_t a, uint32_t b) override
    {
        log += "(" + std::to_string(a) + std::to_string(b) + ")";
    }
    std::string log;
};

TEST_F(DesktopTest, UnionsOfTwoDisplays)
{
    // The primary is given second, so finding it at index 0 below shows that the desktop reorders
    // the list.
    SetTestMonitors({{{1920, 0, 3200, 1024}, false, 32}, {{0, 0, 1920, 1080}, true, 32}});
    CDesktop desktop;
    ASSERT_EQ(desktop.CountDisplays(), 2u);
    EXPECT_EQ(desktop.GetDisplay(0)->monitorRect.right, 1920);  // the primary first
    Rect r;
    desktop.GetScreenBounds(r);
    ExpectRect(r, 0, 0, 3200, 1080);
    desktop.GetWorkBounds(r);
    // The work areas end at 984 and 1040, and the union takes the lower edge, 1040.
    ExpectRect(r, 0, 0, 3200, 1040);
    CRegion region;
    desktop.GetScreenRegion(region);
    EXPECT_TRUE(region.Contains(Point{3000, 1000}));
    // The bounding rectangle includes this point, but the right display ends at 1024. The region
    // follows the real shape of the displays.
    EXPECT_FALSE(region.Contains(Point{3000, 1050}));
    // The rectangle crosses the shared edge at x = 1920, so it meets both.
    EXPECT_EQ(desktop.CountDisplaysMeeting(Rect{1900, 0, 1940, 10}), 2u);
    EXPECT_EQ(desktop.GetDisplay(7), nullptr);
}

TEST_F(DesktopTest, ChoosersPreferCoverageSizeAndDepthAndTiesGoToThePrimary)
{
    // The primary enumerated last and first: it wins every tie either way.
    for (bool primaryLast : {true, false}) {
        SCOPED_TRACE(primaryLast);
        std::vector<TestMonitor> monitors = {{{0, 0, 1000, 1000}, false, 16}, {{1000, 0, 2000, 1000}, true, 16}};
        if (!primaryLast)
            std::swap(monitors[0], monitors[1]);
        SetTestMonitors(monitors);
        CDesktop desktop;
        CDisplayInfo* primary = desktop.GetPrimaryDisplay();
        ASSERT_NE(primary, nullptr);
        EXPECT_EQ(primary->monitorRect.left, 1000);
        // It covers 100 by 10 pixels on each side of x = 1000. With equal sizes and depths as
        // well, each chooser faces a tie.
        const Rect straddling{900, 0, 1100, 10};
        EXPECT_EQ(desktop.GetDisplayMostCovering(straddling), primary);
        EXPECT_EQ(desktop.GetLargestDisplayMeeting(straddling), primary);
        EXPECT_EQ(desktop.GetDeepestDisplayMeeting(straddling), primary);
        // Meets no display at all, and the choosers then answer with the primary instead of null.
        const Rect off{5000, 5000, 5100, 5100};
        EXPECT_EQ(desktop.GetDisplayMostCovering(off), primary);
        EXPECT_EQ(desktop.GetLargestDisplayMeeting(off), primary);
        EXPECT_EQ(desktop.GetDeepestDisplayMeeting(off), primary);
    }
    SetTestMonitors({{{0, 0, 1000, 1000}, true, 16}, {{1000, 0, 3000, 1000}, false, 32}});
    CDesktop desktop;
    // Covers 1000 by 10 pixels on the left display and 10 by 10 on the right. Coverage therefore
    // picks the left, while size and depth pick the right, which is larger and has 32 bits.
    const Rect mostlyLeft{0, 0, 1010, 10};
    EXPECT_EQ(desktop.GetDisplayMostCovering(mostlyLeft)->monitorRect.left, 0);
    EXPECT_EQ(desktop.GetLargestDisplayMeeting(mostlyLeft)->monitorRect.left, 1000);
    EXPECT_EQ(desktop.GetDeepestDisplayMeeting(mostlyLeft)->monitorRect.left, 1000);
}

TEST_F(DesktopTest, NoMonitorGivesOneFallbackPrimary)
{
    CDesktop::SetMonitorSource(&NoMonitors);
    CDesktop desktop;
    ASSERT_EQ(desktop.CountDisplays(), 1u);
    // The fallback has no monitor handle, so WindowSystemDisplay receives null and describes the
    // primary monitor.
    EXPECT_EQ(desktop.GetDisplay(0)->monitor, nullptr);
    EXPECT_TRUE(desktop.GetDisplay(0)->flags & CDisplayInfo::kPrimary);
    // Described as the system's screen: the default primary monitor.
    Rect r;
    desktop.GetScreenBounds(r);
    ExpectRect(r, 0, 0, 1920, 1080);
    desktop.GetWorkBounds(r);
    ExpectRect(r, 0, 0, 1920, 1040);
}

TEST_F(DesktopTest, OnlyTheOuterModalLevelNotifies)
{
    CountingDesktop desktop;
    // Ending with no modal level open must leave the count at zero, not wrap the unsigned value
    // round.
    desktop.EndModal();
    EXPECT_EQ(desktop.GetModalCount(), 0u);
    desktop.BeginModal();
    desktop.BeginModal();
    EXPECT_EQ(desktop.GetModalCount(), 2u);
    // The count is also visible through the shared desktop state, not just on the object.
    EXPECT_EQ(Tarvik::GetDesktopState().modalCount, 2u);
    desktop.EndModal();
    desktop.EndModal();
    desktop.EndModal();
    EXPECT_EQ(desktop.GetModalCount(), 0u);
    // The first begin logs B(01) and the end that returns to zero logs E(01). The nested pair and
    // the two unmatched ends add nothing. Both notifications pass 0 and 1 in the same order.
    EXPECT_EQ(desktop.log, "B(01)E(01)");
}

TEST_F(DesktopTest, DesktopPortStartsAtTheLeftmostDisplay)
{
    SetTestMonitors({{{0, 0, 1920, 1080}, true, 32}, {{-1280, 56, 0, 1080}, false, 32}});
    Tarvik::CDesktopPort port;
    // The union runs from x = -1280 to 1920 and from y = 0 to 1080, 3200 by 1080 in all. Local (0,
    // 0) is its top-left corner.
    EXPECT_EQ(port.ScreenOrigin().x, -1280);
    EXPECT_EQ(port.ScreenOrigin().y, 0);
    EXPECT_EQ(port.Origin().x, 0);
    EXPECT_EQ(port.Origin().y, 0);
    Rect r;
    port.GetBounds(r);
    ExpectRect(r, 0, 0, 3200, 1080);
    const Point screen = port.PortPointToScreen(Point{0, 0});
    EXPECT_EQ(screen.x, -1280);
    EXPECT_EQ(screen.y, 0);
    // The DC maps local (0, 0) to the desktop's top-left corner in screen terms.
    gdi::Point org;
    ASSERT_TRUE(gdi::GetWindowOrgEx(port.GetDC(), &org));
    // A device coordinate is the local one minus the window origin, so an origin of 1280 puts
    // local 0 at -1280.
    EXPECT_EQ(0 - org.x, -1280);
    // The clip is the displays' union: the corner above the left display lies outside.
    CRegion clip;
    port.GetClip(clip);
    // Local (10, 100) is screen (-1270, 100), inside the left display, which starts at y = 56.
    // Local (10, 10) falls above it.
    EXPECT_TRUE(clip.Contains(Point{10, 100}));
    EXPECT_FALSE(clip.Contains(Point{10, 10}));
    // Moving the origin renames the same screen places: the two points checked above are now (15,
    // 105) and (15, 15).
    port.SetOrigin(Point{5, 5});
    EXPECT_EQ(port.Origin().x, 5);
    port.GetClip(clip);
    EXPECT_TRUE(clip.Contains(Point{15, 105}));
    EXPECT_FALSE(clip.Contains(Point{15, 15}));
}

// ---- window ports --------------------------------------------------------------

class TestWindowPort : public Tarvik::CWindowPort {
public:
    explicit TestWindowPort(ui::HWND window) : window_(window) {}
    HDC GetDC() override { return dc; }
    ui::HWND GetWindowHandle() override { return window_; }
    // Stays null until the paint handler stores the DC from BeginPaint. A port used just for
    // window questions, as in the test below, never sets it.
    HDC dc = nullptr;

private:
    ui::HWND window_;
};

// The image for ImageCopyProc, which is a plain function and has no other way to get it. It must
// be set before the window paints and cleared before the image goes out of scope.
CImage* g_image = nullptr;

// Paints by copying the image's port into the window's port.
ui::LRESULT ImageCopyProc(ui::HWND window, uint32_t message, ui::WPARAM, ui::LPARAM)
{
    if (message != ui::kMsgPaint)
        return 0;
    gdi::PaintStruct ps;
    TestWindowPort port(window);
    port.dc = gdi::BeginPaint(window, &ps);
    Rect bounds;
    port.GetBounds(bounds);
    // Without a DC or an image the copy is skipped, but EndPaint still closes the paint that
    // BeginPaint opened.
    if (port.dc != nullptr && g_image != nullptr)
        port.CopyFromPort(*g_image, bounds, bounds);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::EndPaint(window, &ps);
    return 0;
}

// Dispatches queued messages until none are left. The limit of 1000 keeps a window that goes on
// asking for paint from hanging the test.
void PumpWindows()
{
    ui::Msg msg;
    for (int i = 0; i < 1000 && ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove); ++i)
        ui::DispatchMessage(msg);
}

TEST(WindowPort, ImageCopiedIntoTheWindowShowsInItsFrame)
{
    const int32_t width = 24, height = 16;
    // A class an earlier test registered answers false; it is there either way.
    (void)ui::RegisterWindowClass("KvImageCopy", &ImageCopyProc);
    CImage image(0, 32, width, height);
    // Quadrants filled through the image's port.
    const struct {
        Rect rect;
        gdi::COLORREF color;
    } quadrants[] = {{{0, 0, 12, 8}, gdi::Rgb(255, 0, 0)},
                     {{12, 0, 24, 8}, gdi::Rgb(0, 255, 0)},
                     {{0, 8, 12, 16}, gdi::Rgb(0, 0, 255)},
                     {{12, 8, 24, 16}, gdi::Rgb(10, 20, 30)}};
    // The four colours differ, so a copy that is shifted, flipped or has its channels swapped
    // can't match.
    for (const auto& q : quadrants)
        image.FillRectWith(q.rect, CInk::CInkFromColor(CColor::FromCOLORREF(q.color), 0));
    g_image = &image;

    char folderTemplate[] = "/tmp/kv-image-frames-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array.
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    // Set before the window exists, so that its painting is captured in the folder, and unset once
    // the first pump is done.
    setenv("KV_FRAME_DIR", folder.c_str(), 1);
    ui::HWND window = ui::CreateWindow("KvImageCopy", nullptr, {50, 60, 50 + width, 60 + height});
    ui::ShowWindow(window, 5);
    PumpWindows();
    unsetenv("KV_FRAME_DIR");

    TestWindowPort port(window);
    CRegion shape;
    port.GetWindowRegion(shape);
    Rect box;
    shape.GetBounds(box);
    // The region is in window coordinates, so it starts at (0, 0) although the window stands at
    // (50, 60).
    ExpectRect(box, 0, 0, width, height);
    EXPECT_EQ(port.ScreenOrigin().x, 50);
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::DestroyWindow(window);
    // Handles what destroying the window queued, while g_image still points to a live image.
    PumpWindows();
    g_image = nullptr;

    // The folder is read and removed before the checks, so a failed one leaves no files behind.
    const kvtest::FrameFolder written = kvtest::ReadFramesAndRemove(folder, "RGB");
    const std::vector<std::string>& frames = written.frames;
    const std::string& pixels = written.lastPixels;
    ASSERT_FALSE(frames.empty());
    std::string expected;
    char hex[8];
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The row half adds 2 and the column half adds 1. Pixel (13, 9) gives index 3, the
            // colour (10, 20, 30).
            const gdi::COLORREF c = quadrants[(y >= 8 ? 2 : 0) + (x >= 12 ? 1 : 0)].color;
            // A COLORREF keeps red in its low byte, so taking the low byte first writes the digits
            // as RGB: index 3 becomes 0a141e. Six digits and the terminator fit in the 8 bytes.
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
            expected += hex;
        }
    EXPECT_EQ(pixels, expected);
}

}  // namespace DevicePortTests
