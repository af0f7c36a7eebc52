// Window painting: update regions becoming one WM_PAINT, where it comes among the
// other messages, RedrawWindow, window DCs, size changes and frame files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/ui/State.h"
#include "platform/ui/Ui.h"
#include "tests/platform/gdi/PillowPixels.h"
#include "tests/platform/gdi/WindowPixel.h"
#include "tests/platform/ui/PumpMessages.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;

namespace {

constexpr uint32_t kStyleVRedraw = 0x1;
constexpr uint32_t kStyleHRedraw = 0x2;
constexpr uint32_t kStyleOwnDc = 0x20;

struct Delivered {
    ui::HWND window = nullptr;
    uint32_t message = 0;
    ui::Rect paint;           // WM_PAINT: the paint rectangle
    bool updateLeft = false;  // WM_PAINT: an update region remained after BeginPaint
    int32_t eraseLeft = 0;    // WM_PAINT: the paint structure's erase flag
};
std::vector<Delivered> g_delivered;

// How each test window paints: its left half in one colour, its right half in another.
struct Colors {
    gdi::COLORREF left, right;
};
std::map<ui::HWND, Colors> g_colors;

ui::LRESULT PaintingProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM)
{
    if (message == ui::kMsgCreate || message == ui::kMsgDestroy)
        return 0;
    Delivered d;
    d.window = window;
    d.message = message;
    if (message == ui::kMsgEraseBkgnd) {
        g_delivered.push_back(d);
        return ui::detail::DefaultEraseBackground(window, wParam);
    }
    if (message == ui::kMsgPaint) {
        gdi::PaintStruct ps;
        gdi::HDC dc = gdi::BeginPaint(window, &ps);
        d.paint = ps.paint;
        d.eraseLeft = ps.erase;
        d.updateLeft = gdi::GetUpdateRect(window, nullptr, false);
        auto it = g_colors.find(window);
        if (dc != nullptr && it != g_colors.end()) {
            ui::Rect client;
            EXPECT_TRUE(ui::GetWindowRect(window, client));
            int32_t width = client.right - client.left, height = client.bottom - client.top;
            for (auto [rect, color] : {std::pair{ui::Rect{0, 0, width / 2, height}, it->second.left},
                                       std::pair{ui::Rect{width / 2, 0, width, height}, it->second.right}}) {
                gdi::HBRUSH brush = gdi::CreateSolidBrush(color);
                // Setup and cleanup; the checks below see their outcome.
                (void)gdi::FillRect(dc, rect, brush);
                (void)gdi::DeleteObject(brush);
            }
        }
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::EndPaint(window, &ps);
    }
    g_delivered.push_back(d);
    return 0;
}

// Draws after EndPaint, through a DC of its own, as the framework's windows draw their views:
// the whole client in its left colour.
ui::LRESULT DrawsAfterEndPaintProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (message != ui::kMsgPaint)
        return ui::DefWindowProc(window, message, wParam, lParam);
    gdi::PaintStruct ps;
    // Cleanup: a status here changes nothing the test checks.
    if (gdi::BeginPaint(window, &ps) != nullptr)
        (void)gdi::EndPaint(window, &ps);
    gdi::HDC dc = gdi::GetDC(window);
    ui::Rect client;
    EXPECT_TRUE(ui::GetClientRect(window, client));
    gdi::HBRUSH brush = gdi::CreateSolidBrush(g_colors[window].left);
    // Setup and cleanup; the checks below see their outcome.
    (void)gdi::FillRect(dc, client, brush);
    (void)gdi::DeleteObject(brush);
    (void)gdi::ReleaseDC(window, dc);
    return 0;
}

// Leaves painting to the default procedure.
ui::LRESULT DefaultPaintingProc(ui::HWND window, uint32_t message, ui::WPARAM, ui::LPARAM)
{
    if (message != ui::kMsgPaint)
        return 0;
    Delivered d;
    d.window = window;
    d.message = message;
    g_delivered.push_back(d);
    return ui::detail::DefaultPaint(window);
}

class PaintClock : public ui::Clock {
public:
    uint64_t NowMilliseconds() override { return now.load(); }
    std::atomic<uint64_t> now{5000000};
};

int CountOf(ui::HWND window, uint32_t message)
{
    return static_cast<int>(std::count_if(g_delivered.begin(), g_delivered.end(), [&](const Delivered& d) {
        return d.window == window && d.message == message;
    }));
}

bool HasUpdate(ui::HWND window)
{
    return gdi::GetUpdateRect(window, nullptr, false);
}

bool UpdateHolds(ui::HWND window, int32_t x, int32_t y)
{
    gdi::HRGN region = gdi::CreateRectRgn(0, 0, 0, 0);
    // Setup and cleanup; the checks below see their outcome.
    (void)gdi::GetUpdateRgn(window, region, false);
    bool inside = gdi::PtInRegion(region, x, y);
    (void)gdi::DeleteObject(region);
    return inside;
}

uint32_t SurfacePixel(ui::HWND window, int32_t x, int32_t y)
{
    return gdi::testing_pixels::WindowSurfacePixel(window, x, y);
}

class WindowPaintTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A class an earlier test registered answers false; it is there either way.
        (void)ui::RegisterWindowClass("PaintPlain", &PaintingProc);
        (void)ui::RegisterWindowClass("PaintOwnDc", &PaintingProc);
        (void)ui::RegisterWindowClass("PaintHRedraw", &PaintingProc);
        (void)ui::RegisterWindowClass("PaintBackground", &PaintingProc);
        (void)ui::RegisterWindowClass("PaintDefault", &DefaultPaintingProc);
        (void)ui::RegisterWindowClass("PaintAfterEnd", &DrawsAfterEndPaintProc);
        (void)ui::SetClassPaintStyle("PaintOwnDc", kStyleOwnDc, nullptr);
        (void)ui::SetClassPaintStyle("PaintHRedraw", kStyleHRedraw, nullptr);
        (void)ui::SetClassPaintStyle("PaintBackground", kStyleVRedraw, gdi::GetStockObject(gdi::kGrayBrush));
    }
    void SetUp() override
    {
        ui::SetClock(&clock_);
        Pump();
        g_delivered.clear();
    }
    void TearDown() override
    {
        // Cleanup: a status here changes nothing the test checks.
        for (ui::HWND w : made_)
            (void)ui::DestroyWindow(w);
        g_colors.clear();
        Pump();
        ui::SetClock(nullptr);
    }
    ui::HWND Make(const char* className, ui::HWND parent, ui::Rect rect, bool show = true)
    {
        ui::HWND w = nullptr;
        if (parent == nullptr) {
            w = ui::CreateWindow(className, parent, rect);
        } else {
            std::u16string name(className, className + std::char_traits<char>::length(className));
            w = ui::CreateWindowEx(0, name, u"", ui::kWsChild, rect.left, rect.top, rect.right - rect.left,
                                   rect.bottom - rect.top, parent, 0, nullptr, nullptr);
        }
        made_.insert(made_.begin(), w);  // children go before their parents
        if (show) {
            // Showing paints the window whole; tests start from there.
            ui::ShowWindow(w, 5);
            Pump();
            g_delivered.clear();
        }
        return w;
    }
    // Dispatches every waiting message; a window that never validates would loop, so
    // the count is bounded.
    static void Pump() { kvtest::PumpMessages(kvtest::Keys::AsPosted); }
    // What the window system does when a window's client changes size.
    static void Resize(ui::HWND window, int32_t width, int32_t height)
    {
        int32_t oldWidth, oldHeight;
        {
            std::lock_guard<std::mutex> hold(ui::detail::StateLock());
            ui::Rect& r = ui::detail::WindowOf(window)->rect;
            oldWidth = r.right - r.left, oldHeight = r.bottom - r.top;
            r.right = r.left + width, r.bottom = r.top + height;
        }
        ui::detail::NoteWindowSized(window, oldWidth, oldHeight);
    }

    PaintClock clock_;
    std::vector<ui::HWND> made_;
};

TEST_F(WindowPaintTest, TwoInvalidationsBecomeOnePaintBoundingTheirUnion)
{
    ui::HWND w = Make("PaintPlain", nullptr, {0, 0, 100, 80});
    ui::Rect a{10, 10, 20, 20}, b{50, 40, 70, 60};
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::InvalidateRect(w, &a, false);
    (void)gdi::InvalidateRect(w, &b, false);
    // The update region is the union itself, not its box.
    EXPECT_TRUE(UpdateHolds(w, 15, 15));
    EXPECT_TRUE(UpdateHolds(w, 69, 59));
    EXPECT_FALSE(UpdateHolds(w, 30, 30));
    gdi::HRGN region = gdi::CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(gdi::GetUpdateRgn(w, region, false), gdi::kComplexRegion);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(region);
    Pump();
    ASSERT_EQ(CountOf(w, ui::kMsgPaint), 1);
    const Delivered& paint = g_delivered.back();
    EXPECT_EQ(paint.paint.left, std::min(a.left, b.left));
    EXPECT_EQ(paint.paint.top, std::min(a.top, b.top));
    EXPECT_EQ(paint.paint.right, std::max(a.right, b.right));
    EXPECT_EQ(paint.paint.bottom, std::max(a.bottom, b.bottom));
    EXPECT_FALSE(paint.updateLeft);
    EXPECT_FALSE(HasUpdate(w));

    // Outside the client nothing is invalid; a rectangle reaching past it is cut.
    ui::Rect outside{200, 200, 300, 300}, across{90, 70, 500, 500};
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::InvalidateRect(w, &outside, false);
    EXPECT_FALSE(HasUpdate(w));
    (void)gdi::InvalidateRect(w, &across, false);
    ui::Rect box;
    ASSERT_TRUE(gdi::GetUpdateRect(w, &box, false));
    EXPECT_EQ(box.right, 100);
    EXPECT_EQ(box.bottom, 80);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::ValidateRect(w, nullptr);
    EXPECT_FALSE(HasUpdate(w));
    ui::Msg msg;
    EXPECT_FALSE(ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekNoRemove));
}

TEST_F(WindowPaintTest, HiddenWindowsGetNoPaintUntilShown)
{
    ui::HWND parent = Make("PaintPlain", nullptr, {0, 0, 50, 50}, false);
    ui::HWND child = Make("PaintPlain", parent, {5, 5, 20, 20});
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::InvalidateRect(parent, nullptr, false);
    (void)gdi::InvalidateRect(child, nullptr, false);
    (void)gdi::UpdateWindow(parent);
    Pump();
    EXPECT_TRUE(g_delivered.empty());
    ui::ShowWindow(parent, 5);
    Pump();
    EXPECT_EQ(CountOf(parent, ui::kMsgPaint), 1);
    EXPECT_EQ(CountOf(child, ui::kMsgPaint), 1);
}

TEST_F(WindowPaintTest, AWindowThatAppearsIsPaintedWholeAndTheDefaultPaintValidates)
{
    ui::HWND w = Make("PaintDefault", nullptr, {0, 0, 30, 20}, false);
    EXPECT_FALSE(HasUpdate(w));
    ui::ShowWindow(w, 5);
    ui::Rect box;
    ASSERT_TRUE(gdi::GetUpdateRect(w, &box, false));
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 30);
    EXPECT_EQ(box.bottom, 20);
    Pump();
    EXPECT_EQ(CountOf(w, ui::kMsgPaint), 1);
    EXPECT_FALSE(HasUpdate(w));
    // Showing a visible window again asks for nothing.
    ui::ShowWindow(w, 5);
    EXPECT_FALSE(HasUpdate(w));

    // A client too large for a surface gets no DC, and its update is still taken.
    ui::HWND huge = Make("PaintPlain", nullptr, {0, 0, 40000, 40000}, false);
    ui::ShowWindow(huge, 5);
    Pump();
    EXPECT_EQ(CountOf(huge, ui::kMsgPaint), 1);
    EXPECT_FALSE(HasUpdate(huge));
    EXPECT_EQ(gdi::GetDC(huge), nullptr);
}

TEST_F(WindowPaintTest, PaintComesAfterPostedAndInputMessagesAndBeforeTimers)
{
    ui::HWND w = Make("PaintPlain", nullptr, {0, 0, 40, 30});
    EXPECT_NE(ui::SetTimer(w, 7, 10, nullptr), 0u);
    clock_.now += 50;
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::InvalidateRect(w, nullptr, false);
    (void)ui::PostMessage(w, ui::kMsgUser + 1, 0, 0);
    (void)ui::PostMessage(w, ui::kMsgKeyDown, 'A', 0);
    (void)ui::PostMessage(w, ui::kMsgMouseMove, 0, 0);
    (void)ui::PostMessage(w, ui::kMsgUser + 2, 0, 0);
    // Asked for by range, WM_PAINT comes out ahead of what waits before it.
    ui::Msg msg;
    ASSERT_TRUE(ui::PeekMessage(msg, nullptr, ui::kMsgPaint, ui::kMsgPaint, ui::kPeekNoRemove));
    EXPECT_EQ(msg.message, ui::kMsgPaint);
    EXPECT_EQ(msg.window, w);
    Pump();
    std::vector<uint32_t> order;
    for (const Delivered& d : g_delivered)
        order.push_back(d.message);
    EXPECT_EQ(order, (std::vector<uint32_t>{ui::kMsgUser + 1, ui::kMsgKeyDown, ui::kMsgMouseMove, ui::kMsgUser + 2,
                                            ui::kMsgPaint, ui::kMsgTimer}));
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::KillTimer(w, 7);
}

TEST_F(WindowPaintTest, RedrawWindowFlags)
{
    ui::HWND parent = Make("PaintPlain", nullptr, {0, 0, 100, 80});
    ui::HWND child = Make("PaintPlain", parent, {10, 10, 40, 40});
    struct Case {
        uint32_t flags;
        bool parentLeft, childLeft;     // update regions after the call
        int parentPaints, childPaints;  // WM_PAINT sent during the call
    };
    const Case cases[] = {
        {0x1, true, false, 0, 0},    {0x81, true, true, 0, 0},    {0xC1, true, false, 0, 0},
        {0x101, false, false, 1, 0}, {0x181, false, false, 1, 1}, {0x541, false, false, 1, 0},
        {0x581, false, false, 1, 1}, {0x501, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
        g_delivered.clear();
        EXPECT_TRUE(gdi::RedrawWindow(parent, nullptr, nullptr, c.flags));
        EXPECT_EQ(HasUpdate(parent), c.parentLeft);
        EXPECT_EQ(HasUpdate(child), c.childLeft);
        EXPECT_EQ(CountOf(parent, ui::kMsgPaint), c.parentPaints);
        EXPECT_EQ(CountOf(child, ui::kMsgPaint), c.childPaints);
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::ValidateRect(parent, nullptr);
        (void)gdi::ValidateRect(child, nullptr);
    }
    // The area reaches the child in its own coordinates, cut to its client.
    ui::Rect area{30, 30, 60, 60};
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::RedrawWindow(parent, &area, nullptr, 0x81);
    ui::Rect box;
    ASSERT_TRUE(gdi::GetUpdateRect(child, &box, false));
    EXPECT_EQ(box.left, 30 - 10);
    EXPECT_EQ(box.top, 30 - 10);
    EXPECT_EQ(box.right, 40 - 10);
    EXPECT_EQ(box.bottom, 40 - 10);
    // Validation through RedrawWindow takes the same path back out.
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::RedrawWindow(parent, nullptr, nullptr, 0x88);
    EXPECT_FALSE(HasUpdate(parent));
    EXPECT_FALSE(HasUpdate(child));
}

TEST_F(WindowPaintTest, OwnDcKeepsItsStateOtherDcsStartFresh)
{
    ui::HWND own = Make("PaintOwnDc", nullptr, {0, 0, 30, 30});
    ui::HWND plain = Make("PaintPlain", nullptr, {0, 0, 30, 30});

    gdi::HDC dc = gdi::GetDC(own);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(gdi::GetObjectType(dc), gdi::kObjDc);
    gdi::SetTextColor(dc, gdi::Rgb(1, 2, 3));
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::SetWindowOrgEx(dc, 5, 6, nullptr);
    EXPECT_EQ(gdi::ReleaseDC(own, dc), 1);
    EXPECT_EQ(gdi::GetDC(own), dc);
    EXPECT_EQ(gdi::GetTextColor(dc), gdi::Rgb(1, 2, 3));
    // Setup and cleanup; the checks below see their outcome.
    (void)gdi::ReleaseDC(own, dc);
    (void)gdi::InvalidateRect(own, nullptr, false);
    gdi::PaintStruct ps;
    EXPECT_EQ(gdi::BeginPaint(own, &ps), dc);
    gdi::Point origin;
    EXPECT_TRUE(gdi::GetWindowOrgEx(dc, &origin));
    EXPECT_EQ(origin.x, 5);
    EXPECT_EQ(origin.y, 6);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::EndPaint(own, &ps);
    EXPECT_EQ(gdi::GetTextColor(gdi::GetDC(own)), gdi::Rgb(1, 2, 3));
    (void)gdi::ReleaseDC(own, dc);

    gdi::HDC first = gdi::GetDC(plain);
    gdi::SetTextColor(first, gdi::Rgb(9, 9, 9));
    EXPECT_EQ(gdi::ReleaseDC(plain, first), 1);
    EXPECT_EQ(gdi::ReleaseDC(plain, first), 0);
    gdi::HDC second = gdi::GetDC(plain);
    EXPECT_EQ(gdi::GetTextColor(second), gdi::Rgb(0, 0, 0));
    // A window DC keeps its window's surface.
    gdi::HBITMAP other = gdi::CreateBitmap(4, 4, 1, 32, nullptr);
    EXPECT_EQ(gdi::SelectObject(second, other), nullptr);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(other);
    // A DC never released goes with its window.
    (void)gdi::GetDC(plain);
}

TEST_F(WindowPaintTest, PaintDrawsOnlyInsideTheUpdateRegionAndErasesWithTheClassBrush)
{
    ui::HWND brushed = Make("PaintBackground", nullptr, {0, 0, 40, 40}, false);
    ui::HWND bare = Make("PaintPlain", nullptr, {0, 0, 40, 40}, false);
    for (ui::HWND w : {brushed, bare}) {
        ui::ShowWindow(w, 5);
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::ValidateRect(w, nullptr);  // before anything erased it
    }
    const uint32_t gray = 0xFF808080;  // the stock gray brush
    ui::Rect erased{0, 0, 10, 10}, kept{20, 20, 30, 30};
    for (ui::HWND w : {brushed, bare}) {
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::InvalidateRect(w, &erased, true);
        (void)gdi::InvalidateRect(w, &kept, false);
    }
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::UpdateWindow(brushed);
    (void)gdi::UpdateWindow(bare);
    ASSERT_EQ(CountOf(brushed, ui::kMsgPaint), 1);
    ASSERT_EQ(CountOf(bare, ui::kMsgPaint), 1);
    EXPECT_EQ(CountOf(brushed, ui::kMsgEraseBkgnd), 1);
    // The brush covered the whole update region, and only it.
    EXPECT_EQ(SurfacePixel(brushed, 5, 5), gray);
    EXPECT_EQ(SurfacePixel(brushed, 25, 25), gray);
    EXPECT_EQ(SurfacePixel(brushed, 15, 15), 0u);
    EXPECT_EQ(SurfacePixel(bare, 5, 5), 0u);
    for (const Delivered& d : g_delivered)
        if (d.message == ui::kMsgPaint) {
            EXPECT_EQ(d.eraseLeft != 0, d.window == bare);
        }

    // The window's own drawing is held to the update region as well.
    g_colors[brushed] = {gdi::Rgb(255, 0, 0), gdi::Rgb(255, 0, 0)};
    ui::Rect strip{0, 30, 40, 35};
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::InvalidateRect(brushed, &strip, false);
    (void)gdi::UpdateWindow(brushed);
    EXPECT_EQ(SurfacePixel(brushed, 3, 32), 0xFFFF0000u);
    EXPECT_EQ(SurfacePixel(brushed, 3, 36), 0u);
    EXPECT_EQ(SurfacePixel(brushed, 5, 5), gray);
}

TEST_F(WindowPaintTest, SizeChangesInvalidateExposedStripsOrAllByClassStyle)
{
    struct Case {
        const char* className;
        int32_t width, height;
        bool wholeInvalid;   // (50, 40), inside the old client, is invalid
        bool stripsInvalid;  // (110, 5) or (5, 85), when inside the new client
    };
    const Case cases[] = {
        {"PaintPlain", 120, 90, false, true},   {"PaintHRedraw", 120, 80, true, true},
        {"PaintHRedraw", 100, 90, false, true}, {"PaintBackground", 100, 90, true, true},
        {"PaintPlain", 60, 50, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.className << " " << c.width << "x" << c.height);
        ui::HWND w = Make(c.className, nullptr, {0, 0, 100, 80});
        g_colors[w] = {gdi::Rgb(255, 0, 0), gdi::Rgb(0, 0, 255)};
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::InvalidateRect(w, nullptr, false);
        (void)gdi::UpdateWindow(w);
        Resize(w, c.width, c.height);
        EXPECT_EQ(HasUpdate(w), c.wholeInvalid || c.stripsInvalid);
        if (c.width > 100 || c.height > 80) {
            EXPECT_EQ(UpdateHolds(w, 50, 40), c.wholeInvalid);
            if (c.width > 100) {
                EXPECT_TRUE(UpdateHolds(w, 110, 5));
            }
            if (c.height > 80) {
                EXPECT_TRUE(UpdateHolds(w, 5, 85));
            }
        }
        // The surface follows the client and keeps its pixels in place.
        gdi::HDC dc = gdi::GetDC(w);
        gdi::Size size;
        EXPECT_TRUE(gdi::GetViewportExtEx(dc, &size));
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::ReleaseDC(w, dc);
        EXPECT_EQ(size.cx, c.width);
        EXPECT_EQ(size.cy, c.height);
        EXPECT_EQ(SurfacePixel(w, 10, 10), 0xFFFF0000u);
        EXPECT_EQ(SurfacePixel(w, 55, 45), 0xFF0000FFu);
    }
}

TEST_F(WindowPaintTest, FramePngHoldsThePaintedPixelsWithChildrenComposed)
{
    char folderTemplate[] = "/tmp/kv-frames-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    std::string folder = folderTemplate;

    const int32_t width = 64, height = 48;
    ui::HWND parent = Make("PaintPlain", nullptr, {100, 100, 100 + width, 100 + height});
    ui::HWND child = Make("PaintPlain", parent, {8, 4, 24, 20});
    setenv("KV_FRAME_DIR", folder.c_str(), 1);
    g_colors[parent] = {gdi::Rgb(255, 0, 0), gdi::Rgb(0, 0, 255)};
    g_colors[child] = {gdi::Rgb(0, 255, 0), gdi::Rgb(0, 255, 0)};
    // The child shows its left half only; the parent loses its bottom rows.
    EXPECT_EQ(gdi::SetWindowRgn(child, gdi::CreateRectRgn(0, 0, 8, 16), false), 1);
    EXPECT_EQ(gdi::SetWindowRgn(parent, gdi::CreateRectRgn(0, 0, width, 40), false), 1);
    gdi::HRGN shape = gdi::CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(gdi::GetWindowRgn(child, shape), gdi::kSimpleRegion);
    gdi::Rect shapeBox;
    // Setup and cleanup; the checks below see their outcome.
    (void)gdi::GetRgnBox(shape, &shapeBox);
    EXPECT_EQ(shapeBox.right, 8);
    (void)gdi::DeleteObject(shape);

    (void)gdi::InvalidateRect(parent, nullptr, false);
    (void)gdi::InvalidateRect(child, nullptr, false);
    Pump();
    // The child painted after its parent's frame; the next frame has it.
    ui::Rect corner{0, 0, 1, 1};
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::InvalidateRect(parent, &corner, false);
    (void)gdi::UpdateWindow(parent);
    unsetenv("KV_FRAME_DIR");

    const kvtest::FrameFolder written = kvtest::ReadFramesAndRemove(folder);
    const std::vector<std::string>& frames = written.frames;
    const std::string& pixels = written.lastPixels;
    ASSERT_EQ(frames.size(), 2u);  // one per paint of the parent, none for the child

    std::string expected;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            if (y >= 40)
                expected += "00000000";
            else if (x >= 8 && x < 16 && y >= 4 && y < 20)
                expected += "00ff00ff";
            else
                expected += x < width / 2 ? "ff0000ff" : "0000ffff";
        }
    EXPECT_EQ(pixels, expected);
}

// A paint's frame is written when its handling returns, so it holds what was drawn after
// EndPaint; a paint that ends outside WM_PAINT writes its frame at once.
TEST_F(WindowPaintTest, AFrameHoldsWhatThePaintDrewAfterEndPaint)
{
    char folderTemplate[] = "/tmp/kv-frames-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const int32_t width = 12, height = 8;
    ui::HWND w = Make("PaintAfterEnd", nullptr, {100, 100, 100 + width, 100 + height});
    g_colors[w] = {gdi::Rgb(0, 0, 255), gdi::Rgb(0, 0, 255)};
    Pump();
    g_colors[w] = {gdi::Rgb(255, 0, 0), gdi::Rgb(255, 0, 0)};
    setenv("KV_FRAME_DIR", folderTemplate, 1);
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::InvalidateRect(w, nullptr, false);
    Pump();
    gdi::PaintStruct ps;
    ASSERT_NE(gdi::BeginPaint(w, &ps), nullptr);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::EndPaint(w, &ps);
    unsetenv("KV_FRAME_DIR");
    const kvtest::FrameFolder written = kvtest::ReadFramesAndRemove(folderTemplate);
    ASSERT_EQ(written.frames.size(), 2u) << "one for the paint, one for the paint outside WM_PAINT";
    std::string red;
    for (int32_t i = 0; i < width * height; ++i)
        red += "ff0000ff";
    EXPECT_EQ(written.firstPixels, red) << "the paint's own drawing";
    EXPECT_EQ(written.lastPixels, red);
}

TEST_F(WindowPaintTest, InvalidatingFromAnotherThreadWakesTheWindowsThread)
{
    std::atomic<ui::HWND> window{nullptr};
    std::atomic<bool> woke{false};
    std::atomic<int> paints{0};
    std::thread owner([&] {
        ui::HWND w = ui::CreateWindow("PaintPlain", nullptr, {0, 0, 20, 20});
        ui::ShowWindow(w, 5);
        ui::Msg shown;
        while (ui::PeekMessage(shown, nullptr, 0, 0, ui::kPeekRemove))
            ui::DispatchMessage(shown);
        window = w;
        // Waits are bounded only so that a broken wake fails instead of hanging; a wait
        // may also end for what came before.
        for (int i = 0; i < 100 && paints == 0; ++i) {
            woke = ui::WaitMessage(10000);
            if (!woke)
                break;
            ui::Msg msg;
            while (ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove))
                if (msg.message == ui::kMsgPaint) {
                    ui::DispatchMessage(msg);
                    ++paints;
                }
        }
        // Cleanup: a status here changes nothing the test checks.
        (void)ui::DestroyWindow(w);
    });
    while (window.load() == nullptr)
        std::this_thread::yield();
    ui::Rect area{1, 1, 5, 5};
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::InvalidateRect(window.load(), &area, false);
    owner.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(paints, 1);
}

}  // namespace

// The drawing layer's records are whole or refused: a member left out ends the process,
// and the message names it, since the window system would otherwise quietly skip painting.
TEST(DrawingLayerDeathTest, AMemberLeftOutOfAnInstalledRecordIsFatalAndNamed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ui::detail::PaintHooks paint = ui::detail::RegisteredPaintHooks();
    paint.painted = nullptr;
    EXPECT_DEATH(ui::detail::SetPaintHooks(paint), "PaintHooks::painted");
    // The whole records as installed are taken again.
    ui::detail::SetPaintHooks(ui::detail::RegisteredPaintHooks());
    EXPECT_NE(ui::detail::RegisteredPaintHooks().painted, nullptr);
}
