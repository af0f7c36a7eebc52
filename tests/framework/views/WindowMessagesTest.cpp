// A window's message dispatch over real headless native windows: closing, painting,
// the mouse path with and without a tracker, the wheel, commands, owner-drawn items,
// notifications, the cursor, and the keyboard routing with its repeat counting.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/Messages.h"
#include "framework/graphics/CColor.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CWindow.h"
#include "framework/views/WindowHooks.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ToolTips.h"
#include "platform/ui/Ui.h"
#include "tests/framework/graphics/GraphicsTestSupport.h"

namespace WindowMessagesTests {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using Tarvik::CKeyboardMessage;
using Tarvik::CModifierKeys;
using Tarvik::CMouseEvent;
using Tarvik::CRegion;
using Tarvik::CTracker;
using Tarvik::CView;
using Tarvik::CWindow;
using Tarvik::CWindowMessage;
using Tarvik::Point;
using Tarvik::Rect;
using Tarvik::RegisteredNameID;

constexpr uint32_t kMsgHScroll = 0x0114, kMsgThemeChanged = 0x031A;

ui::WPARAM MakeWParam(uint32_t low, uint32_t high)
{
    return static_cast<ui::WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
ui::LPARAM MakeLParam(int32_t low, int32_t high)
{
    return static_cast<ui::LPARAM>(static_cast<uint32_t>(low & 0xFFFF) | (static_cast<uint32_t>(high & 0xFFFF) << 16));
}

// A plain window that records what reaches its default procedure and its root view's
// mouse entries, and paints its whole root view in one colour.
class RecordingWindow : public CWindow {
public:
    explicit RecordingWindow(int32_t style = Tarvik::kWin_Document, uint32_t features = Tarvik::kWin_CanSize)
        : CWindow(nullptr, style, features, Tarvik::CWindowState{}, 77, false)
    {
    }
    ~RecordingWindow() override { Close(); }

    ui::LRESULT DefaultProc(CWindowMessage& msg) override
    {
        defaults.push_back(msg.message);
        return CWindow::DefaultProc(msg);
    }
    bool DispatchMouseMoved(CMouseEvent& event) override
    {
        moved.push_back(event);
        return true;
    }
    bool DispatchMouseDown(CMouseEvent& event) override
    {
        downs.push_back(event);
        return true;
    }
    bool DispatchMouseUp(CMouseEvent& event) override
    {
        ups.push_back(event);
        return true;
    }
    void SetAcceleratorsShown(bool shown) override { accelerators.push_back(shown); }
    void Draw(const CRegion& region) override
    {
        FillRegionWith(region, Tarvik::CInk::CInkFromColor(Tarvik::CColor::FromCOLORREF(colour), 0));
    }

    // Realised, shown, enabled and active.
    void Bring()
    {
        Start();
        Show();
        Enable();
        Activate();
        defaults.clear();
    }
    bool Defaulted(uint32_t message) const
    {
        for (uint32_t m : defaults)
            if (m == message)
                return true;
        return false;
    }
    ui::LRESULT Send(uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
    {
        return ui::SendMessage(GetHandle(), message, wParam, lParam);
    }

    std::vector<uint32_t> defaults;
    std::vector<CMouseEvent> moved, downs, ups;
    std::vector<bool> accelerators;
    gdi::COLORREF colour = gdi::Rgb(255, 255, 255);
};

// A tracker with the options word and start button a test gives it.
class FlagTracker : public CTracker {
public:
    FlagTracker(uint32_t flags, uint32_t button) : CTracker(nullptr)
    {
        flags_ = flags;
        startEvent_.button = button;
    }
    void Stop() override { ++stops; }
    void Finish() override { ++finishes; }
    void StepKey(const CKeyboardMessage& message) override { keys.push_back(message.windowMessage); }
    void StepMouseDown(const CMouseEvent& event) override { downs.push_back(event); }

    int stops = 0, finishes = 0;
    std::vector<uint32_t> keys;
    std::vector<CMouseEvent> downs;
};

// Makes the tracker the running one for the scope.
class ActiveTrackerScope {
public:
    explicit ActiveTrackerScope(CTracker* tracker) { Tarvik::GetViewMouseRecords().activeTracker = tracker; }
    ~ActiveTrackerScope() { Tarvik::GetViewMouseRecords().activeTracker = nullptr; }
    ActiveTrackerScope(const ActiveTrackerScope&) = delete;
    ActiveTrackerScope& operator=(const ActiveTrackerScope&) = delete;
};

// Empties the hook record when a test ends.
class HookScope {
public:
    HookScope() { Tarvik::GetWindowHooks() = {}; }
    ~HookScope() { Tarvik::GetWindowHooks() = {}; }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;
};

// ---- closing and showing --------------------------------------------------------

TEST(WindowMessages, CloseRequestsAStopAndKeepsTheNativeWindow)
{
    RecordingWindow window;
    window.Bring();
    ui::HWND native = window.GetHandle();
    ASSERT_NE(native, nullptr);
    ASSERT_FALSE(window.IsStopRequested());
    EXPECT_EQ(window.Send(ui::kMsgClose, 0, 0), 0);
    EXPECT_TRUE(window.IsStopRequested());
    EXPECT_FALSE(window.Defaulted(ui::kMsgClose));
    EXPECT_TRUE(ui::IsWindow(native));
}

TEST(WindowMessages, NotifyFormatAnswersUnicodeToTheQueryOnly)
{
    RecordingWindow window;
    window.Bring();
    EXPECT_EQ(window.Send(ui::kMsgNotifyFormat, 0, ui::kNfQuery), ui::LRESULT{2});
    EXPECT_FALSE(window.Defaulted(ui::kMsgNotifyFormat));
    window.Send(ui::kMsgNotifyFormat, 0, 4);  // a re-query goes on
    EXPECT_TRUE(window.Defaulted(ui::kMsgNotifyFormat));
}

// ---- painting ---------------------------------------------------------------------

// The window's client pixels as 0xRRGGBB, copied out of its device context.
struct ClientPixels {
    explicit ClientPixels(CWindow& window)
    {
        Rect client;
        ui::GetClientRect(window.GetHandle(), client);
        surface = std::make_unique<GraphicsTestSupport::GraphicsTestSurface>(client.right, client.bottom);
        gdi::HDC dc = gdi::GetDC(window.GetHandle());
        gdi::BitBlt(surface->Dc(), 0, 0, client.right, client.bottom, dc, 0, 0, gdi::kSrcCopy);
        gdi::ReleaseDC(window.GetHandle(), dc);
    }
    std::unique_ptr<GraphicsTestSupport::GraphicsTestSurface> surface;
};

TEST(WindowMessages, PaintDrawsTheInvalidAreaIntoTheWindow)
{
    // Each case invalidates some rectangles in the native window and some in the root
    // view; the paint rectangle is the bounds of the native update region and is drawn
    // as a whole, so the new colour covers the box around everything made invalid.
    const struct {
        std::vector<Rect> native, root;
        Rect painted;
    } cases[] = {
        {{{3, 4, 11, 9}}, {}, {3, 4, 11, 9}},
        {{{3, 4, 11, 9}}, {{20, 15, 26, 30}}, {3, 4, 26, 30}},
        {{}, {{0, 0, 1, 1}}, {0, 0, 1, 1}},
        {{{40, 2, 41, 3}, {5, 33, 9, 40}}, {}, {5, 2, 41, 40}},
    };
    RecordingWindow window;
    window.Bring();
    ui::HWND native = window.GetHandle();
    Rect client;
    ASSERT_TRUE(ui::GetClientRect(native, client));
    ASSERT_GE(client.right, 41);
    ASSERT_GE(client.bottom, 40);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The whole client in the old colour first.
        window.colour = gdi::Rgb(10, 200, 30);
        gdi::InvalidateRect(native, nullptr, false);
        window.Send(ui::kMsgPaint, 0, 0);
        window.colour = gdi::Rgb(220, 20, 90);
        for (const Rect& r : c.native)
            gdi::InvalidateRect(native, &r, false);
        for (const Rect& r : c.root)
            window.CView::InvalidateRegion(CRegion(r));
        window.defaults.clear();
        EXPECT_EQ(window.Send(ui::kMsgPaint, 0, 0), 0);
        EXPECT_FALSE(window.Defaulted(ui::kMsgPaint));

        ClientPixels pixels(window);
        const Rect& p = c.painted;
        int wrong = 0;
        for (int32_t y = 0; y < client.bottom; ++y)
            for (int32_t x = 0; x < client.right; ++x) {
                const bool inside = x >= p.left && x < p.right && y >= p.top && y < p.bottom;
                const uint32_t expected = inside ? 0xDC145Au : 0x0AC81Eu;
                if (pixels.surface->Rgb(x, y) != expected && ++wrong < 4)
                    ADD_FAILURE() << "case " << i << " pixel " << x << "," << y << " is " << std::hex
                                  << pixels.surface->Rgb(x, y);
            }
        EXPECT_EQ(wrong, 0) << "case " << i;
        CRegion invalid;
        window.GetInvalidRegion(invalid);
        EXPECT_TRUE(invalid.IsEmpty()) << "case " << i;
    }
}

}  // namespace WindowMessagesTests
