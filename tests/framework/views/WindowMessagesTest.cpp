// A window's message dispatch over real headless native windows: closing, painting,
// the mouse path with and without a tracker, the wheel, commands, owner-drawn items,
// notifications, the cursor, and the keyboard routing with its repeat counting; and the
// table of handlers on its own, with no window made.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/process/Framework.h"
#include "framework/process/Messages.h"
#include "framework/process/ViewLayer.h"
#include "framework/graphics/CColor.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CPopup.h"
#include "framework/views/CTracker.h"
#include "framework/views/CWindow.h"
#include "framework/views/CWindowMessageMap.h"
#include "framework/views/WindowHooks.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Mdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/ToolTips.h"
#include "platform/ui/Ui.h"
#include "tests/framework/graphics/GraphicsTestSupport.h"
#include "tests/framework/kit/WindowHookDoubles.h"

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

// Two message numbers that the scroll-bar test and the redraw test below send to the window by
// value.
constexpr uint32_t kMsgHScroll = 0x0114, kMsgThemeChanged = 0x031A;

// Packs two 16-bit halves into a wParam. Both are masked before the shift, so a negative wheel
// delta passed as unsigned keeps its low word: -120 becomes 0xFFFFFF88, is cut to 0xFF88 and ends
// up as 0xFF880000 with no keys set.
ui::WPARAM MakeWParam(uint32_t low, uint32_t high)
{
    return static_cast<ui::WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
// Packs a pair such as a client point into an lParam, low half first: (7, 9) gives 0x00090007.
// Each half keeps just its low 16 bits.
ui::LPARAM MakeLParam(int32_t low, int32_t high)
{
    // The high half is shifted as an unsigned value, so a set bit 15 moves into bit 31 without
    // overflowing a signed int.
    return static_cast<ui::LPARAM>(static_cast<uint32_t>(low & 0xFFFF) | (static_cast<uint32_t>(high & 0xFFFF) << 16));
}

// A plain window that records what reaches its default procedure and its root view's
// mouse entries, and paints its whole root view in one colour.
// Windows are placed on the desktop's work area, which the framework's start-up connects.
struct FrameworkStarted {
    // Runs the start-up from a constructor so that a class can have it happen before one of its
    // other bases is built.
    FrameworkStarted() { Tarvik::InitFramework(); }
};

// Bases are built in the order they are listed, so FrameworkStarted must stay ahead of CWindow:
// the start-up has to be done when the CWindow constructor runs. It is repeated for each window a
// test makes.
class RecordingWindow : private FrameworkStarted, public CWindow {
public:
    // The defaults give a sizable document window without an owner. The MDI frame test passes its
    // own style instead.
    explicit RecordingWindow(int32_t style = Tarvik::kWin_Document, uint32_t features = Tarvik::kWin_CanSize)
        : CWindow(nullptr, style, features, Tarvik::CWindowState{}, 77, false)
    {
    }
    // Closes here, while the object is still a RecordingWindow. Once this destructor has finished,
    // the vectors are gone and virtual calls reach CWindow's own versions, so messages sent during
    // a later close could no longer be recorded.
    ~RecordingWindow() override { Close(); }

    // Sees each message that the window's handlers pass on. It notes the number and still runs the
    // real default, so recording does not change the behaviour under test.
    ui::LRESULT DefaultProc(CWindowMessage& msg) override
    {
        // Noted before the call below, so a message that the default procedure sends in turn is
        // listed after the one that caused it.
        defaults.push_back(msg.message);
        return CWindow::DefaultProc(msg);
    }
    void DispatchMouseMoved(const Tarvik::CMouseLocation& location) override
    {
        // A move arrives as a bare location. It is wrapped in an event with zeros for the other
        // two arguments so that moves, downs and ups can share one element type.
        moved.push_back(CMouseEvent(location, 0, 0));
    }
    // Button events stop here: CWindow's own dispatch is not called, so no view below the root
    // reacts to the clicks a test sends.
    void DispatchMouseDown(const CMouseEvent& event) override { downs.push_back(event); }
    void DispatchMouseUp(const CMouseEvent& event) override { ups.push_back(event); }
    // Keeps the sequence of requests rather than the last state, which lets the key test see that
    // exactly one request came and that it was to show.
    void SetAcceleratorsShown(bool shown) override { accelerators.push_back(shown); }
    void Draw(const CRegion& region) override
    {
        // Fills just the region it is handed with the colour of the moment. Changing the colour
        // between two paints therefore shows which pixels the second one covered.
        FillRegionWith(region, Tarvik::CInk::CInkFromColor(Tarvik::CColor::FromCOLORREF(colour), 0));
    }

    // Realised, shown, enabled and active.
    void Bring()
    {
        // The native window has to exist before it can be shown, and the window is made active
        // last, after it is shown and enabled.
        Start();
        Show();
        Enable();
        Activate();
        // Starting and showing the window can send messages of their own. Dropping them lets a
        // test read the list as the effect of what it sends itself. The other records are left as
        // they are.
        defaults.clear();
    }
    // True when the message reached the default procedure at least once since the list was last
    // cleared. Tests clear it before the send they want to judge.
    bool Defaulted(uint32_t message) const
    {
        for (uint32_t m : defaults)
            if (m == message)
                return true;
        return false;
    }
    ui::LRESULT Send(uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
    {
        // Goes through the native handle instead of calling a handler directly, so a test covers
        // the whole dispatch, including the choice between a handler and DefaultProc.
        return ui::SendMessage(GetHandle(), message, wParam, lParam);
    }

    // Message numbers in order of arrival, with repeats kept.
    std::vector<uint32_t> defaults;
    std::vector<CMouseEvent> moved, downs, ups;
    std::vector<bool> accelerators;
    // The colour of the next Draw. Setting it repaints nothing by itself.
    gdi::COLORREF colour = gdi::Rgb(255, 255, 255);
};

// A tracker with the options word and start button a test gives it.
class FlagTracker : public CTracker {
public:
    // The base constructor takes neither value, so the options word and the start button are
    // written into the inherited members afterwards. Button 0 is used where the test sends no
    // button messages.
    FlagTracker(uint32_t flags, uint32_t button, CView* view = nullptr) : CTracker(view, 0)
    {
        flags_ = flags;
        startEvent_.button = button;
    }
    // Counts the request and does nothing else: the running flag stays set and the tracker stays
    // registered until its scope ends.
    void Stop() override { ++stops; }
    void Finish() override { ++finishes; }
    // Keeps the native message number, so a test can compare the keys a tracker got with the
    // messages it sent, in order.
    void StepKey(const CKeyboardMessage& message) override { keys.push_back(message.windowMessage); }
    void StepMouseDown(const CMouseEvent& event) override { downs.push_back(event); }

    int stops = 0, finishes = 0;
    std::vector<uint32_t> keys;
    std::vector<CMouseEvent> downs;
};

// Makes the tracker the running one for the scope.
class ActiveTrackerScope {
public:
    // Registers the tracker in the shared mouse records without owning it. The tracker must
    // outlive the scope, so tests declare it first. A null pointer is allowed and means that no
    // tracker runs.
    explicit ActiveTrackerScope(CTracker* tracker) { Tarvik::GetViewMouseRecords().activeTracker = tracker; }
    // Resets to null instead of to the earlier value, so these scopes must not be nested: the
    // inner one would end the outer one's registration.
    ~ActiveTrackerScope() { Tarvik::GetViewMouseRecords().activeTracker = nullptr; }
    // A copy would clear the record when it was destroyed, while the first scope was still in use.
    ActiveTrackerScope(const ActiveTrackerScope&) = delete;
    ActiveTrackerScope& operator=(const ActiveTrackerScope&) = delete;
};

// Every hook declines for the test, and the installed record comes back when it ends.
using HookScope = kvtest::DecliningWindowHooksScope;

// ---- closing and showing --------------------------------------------------------

TEST(WindowMessages, CloseRequestsAStopAndKeepsTheNativeWindow)
{
    RecordingWindow window;
    window.Bring();
    // Fetched before the close message, because the last check asks about this very handle
    // afterwards.
    ui::HWND native = window.GetHandle();
    ASSERT_NE(native, nullptr);
    ASSERT_FALSE(window.IsStopRequested());
    EXPECT_EQ(window.Send(ui::kMsgClose, 0, 0), 0);
    EXPECT_TRUE(window.IsStopRequested());
    // The close must not reach the default procedure, whose usual answer to it is to destroy the
    // native window. Here closing only leaves a stop request for later.
    EXPECT_FALSE(window.Defaulted(ui::kMsgClose));
    EXPECT_TRUE(ui::IsWindow(native));
}

TEST(WindowMessages, NotifyFormatAnswersUnicodeToTheQueryOnly)
{
    RecordingWindow window;
    window.Bring();
    // The query is answered by the window itself, with a fixed value, and never gets to the
    // default procedure.
    EXPECT_EQ(window.Send(ui::kMsgNotifyFormat, 0, ui::kNfQuery), ui::LRESULT{2});
    EXPECT_FALSE(window.Defaulted(ui::kMsgNotifyFormat));
    window.Send(ui::kMsgNotifyFormat, 0, 4);  // a re-query goes on
    EXPECT_TRUE(window.Defaulted(ui::kMsgNotifyFormat));
}

// ---- painting ---------------------------------------------------------------------

// The window's client pixels as 0xRRGGBB, copied out of its device context.
struct ClientPixels {
    // Takes a snapshot: painting done after the constructor does not show up in it, so each case
    // makes a new one once its paint is over.
    explicit ClientPixels(CWindow& window)
    {
        Rect client;
        EXPECT_TRUE(ui::GetClientRect(window.GetHandle(), client));
        // A client rectangle starts at 0,0, so its right and bottom are the width and height of
        // the surface.
        surface = std::make_unique<GraphicsTestSupport::GraphicsTestSurface>(client.right, client.bottom);
        // The device context is borrowed and has to be given back with the ReleaseDC below.
        gdi::HDC dc = gdi::GetDC(window.GetHandle());
        // Setup and cleanup; the checks below see their outcome.
        (void)gdi::BitBlt(surface->Dc(), 0, 0, client.right, client.bottom, dc, 0, 0, gdi::kSrcCopy);
        (void)gdi::ReleaseDC(window.GetHandle(), dc);
    }
    std::unique_ptr<GraphicsTestSupport::GraphicsTestSurface> surface;
};

// Each case paints twice: first the whole client in one colour, then the invalid area in another.
// Every client pixel is compared after that, so both a missed pixel and one painted too many are
// caught.
TEST(WindowMessages, PaintDrawsTheInvalidAreaIntoTheWindow)
{
    // Each case invalidates some rectangles in the native window and some in the root
    // view; the paint rectangle is the bounds of the native update region and is drawn
    // as a whole, so the new colour covers the box around everything made invalid.
    const struct {
        // The rectangles to invalidate on the native side and on the view side. In the second row
        // {3,4,11,9} and {20,15,26,30} combine to {3,4,26,30}, so the gap between them is
        // repainted as well.
        std::vector<Rect> native, root;
        // The box around all rectangles of the row, with right and bottom exclusive.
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
    // 41 and 40 are the largest right and bottom in the table. In a smaller client some expected
    // boxes would be cut off and the comparison would prove less.
    ASSERT_GE(client.right, 41);
    ASSERT_GE(client.bottom, 40);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // The whole client in the old colour first.
        window.colour = gdi::Rgb(10, 200, 30);
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::InvalidateRect(native, nullptr, false);
        // This paint also leaves nothing invalid, so the next one covers what the case itself
        // invalidates.
        window.Send(ui::kMsgPaint, 0, 0);
        // From here on a pixel in the new colour must come from the second paint.
        window.colour = gdi::Rgb(220, 20, 90);
        // The checks below see the outcome; the status adds nothing.
        for (const Rect& r : c.native)
            (void)gdi::InvalidateRect(native, &r, false);
        // The qualified name calls CView's version even if CWindow overrides it, so this
        // invalidation enters through the view side and not through the native calls above.
        for (const Rect& r : c.root)
            window.CView::InvalidateRegion(CRegion(r));
        // The first paint is not what the check below is about.
        window.defaults.clear();
        EXPECT_EQ(window.Send(ui::kMsgPaint, 0, 0), 0);
        EXPECT_FALSE(window.Defaulted(ui::kMsgPaint));

        ClientPixels pixels(window);
        const Rect& p = c.painted;
        int wrong = 0;
        for (int32_t y = 0; y < client.bottom; ++y)
            for (int32_t x = 0; x < client.right; ++x) {
                const bool inside = x >= p.left && x < p.right && y >= p.top && y < p.bottom;
                // The two colours set above as 0xRRGGBB: (220, 20, 90) is DC 14 5A and (10, 200,
                // 30) is 0A C8 1E.
                const uint32_t expected = inside ? 0xDC145Au : 0x0AC81Eu;
                // The count rises for each wrong pixel, but just the first three are reported,
                // which keeps a badly failing case from printing the whole client.
                if (pixels.surface->Rgb(x, y) != expected && ++wrong < 4)
                    ADD_FAILURE() << "case " << i << " pixel " << x << "," << y << " is " << std::hex
                                  << pixels.surface->Rgb(x, y);
            }
        EXPECT_EQ(wrong, 0) << "case " << i;
        // A finished paint must leave no invalid region behind. A leftover would also widen the
        // box of the next case.
        CRegion invalid;
        window.GetInvalidRegion(invalid);
        EXPECT_TRUE(invalid.IsEmpty()) << "case " << i;
    }
}

// ---- the mouse ------------------------------------------------------------------------

// A view that is only ever the view under the mouse: it records the wheel and the exit.
class WheelView : public CView {
public:
    // Has no parent. Tests make it the view under the mouse by writing it into the shared mouse
    // records themselves.
    WheelView() : CView(nullptr, nullptr, Rect{0, 0, 10, 10}, 0, 0, 10, 10, 5) {}
    ~WheelView() override
    {
        // A failed ASSERT leaves a test early, before it clears the record. Clearing it here keeps
        // the record from pointing at a destroyed view, and the comparison spares a record that
        // names another view.
        if (Tarvik::GetViewMouseRecords().viewUnderMouse == this)
            Tarvik::GetViewMouseRecords().viewUnderMouse = nullptr;
    }
    // Fixed answers, since there is no parent to work them out from.
    void GetOffsetToContext(Point& out) const override { out = {0, 0}; }
    void GetParentInterior(Rect& out) const override { out = {}; }
    // Answers true, meaning that the view used the wheel step.
    bool OnMouseWheel(int32_t lines, int32_t axis, const CModifierKeys& modifiers) override
    {
        wheels.push_back({lines, axis, modifiers.bits});
        return true;
    }
    // Counts the calls, so a test can tell one exit notice from none or several.
    void MouseExited() override { ++exits; }

    struct Wheel {
        int32_t lines, axis;
        uint32_t modifiers;
    };
    std::vector<Wheel> wheels;
    int exits = 0;
};

// Changes the system's wheel setting for one scope.
class WheelLinesScope {
public:
    explicit WheelLinesScope(uint32_t lines)
    {
        EXPECT_TRUE(ui::SystemParametersInfoW(ui::kSpiSetWheelScrollLines, lines, nullptr, 0));
    }
    // Resets the system settings to their defaults, not to the values found on entry, so a change
    // made by an outer scope would be lost too.
    ~WheelLinesScope() { ui::test::ResetSystemSettings(); }
    WheelLinesScope(const WheelLinesScope&) = delete;
    WheelLinesScope& operator=(const WheelLinesScope&) = delete;
};

// Lines are the setting times the delta divided by 120, cut toward zero: 3 x 240 / 120 = 6. With
// the page setting the count is the delta over 120 alone, so -360 gives -3, and the page bit joins
// the modifiers. Shift switches the axis from 2 to 1.
TEST(WindowMessages, WheelGoesToTheViewUnderTheMouseInLinesOrPages)
{
    constexpr uint32_t kShift = CModifierKeys::kShift, kControl = CModifierKeys::kControl;
    constexpr uint32_t kPage = CModifierKeys::kPageScroll;
    const struct {
        uint32_t setting;
        int32_t delta;
        uint32_t keys;  // MK_ bits of the message
        // A result of 0 lines is still delivered: 1 x 30 / 120 = 0.25 gives 0, yet the check below
        // wants one recorded step. For the huge setting the exact result lies far below the 32-bit
        // range, so the lowest value is expected.
        int32_t lines, axis;
        // Shift and Control are carried over from the message. The row with the left button held
        // shows that a button bit adds nothing.
        uint32_t modifiers;
    } cases[] = {
        {3, -120, 0, -3, 2, 0},
        {3, 120, 0, 3, 2, 0},
        {3, -120, ui::kMkShift, -3, 1, kShift},
        {3, 240, ui::kMkControl, 6, 2, kControl},
        {3, 240, ui::kMkControl | ui::kMkShift | ui::kMkLButton, 6, 1, kControl | kShift},
        {3, 60, 0, 1, 2, 0},     // 3 x 60 / 120 = 1.5
        {3, -60, 0, -1, 2, 0},   // truncated toward zero
        {5, -119, 0, -4, 2, 0},  // 5 x -119 / 120 = -4.96
        {1, 30, 0, 0, 2, 0},
        {ui::kWheelPageScroll, -120, 0, -1, 2, kPage},
        {ui::kWheelPageScroll, 120, ui::kMkShift, 1, 1, kPage | kShift},
        {ui::kWheelPageScroll, -360, 0, -3, 2, kPage},
        // A huge setting stays inside 32 bits.
        {0x7FFFFFFF, -32768, 0, INT32_MIN, 2, 0},
    };
    RecordingWindow window;
    window.Bring();
    WheelView view;
    for (const auto& c : cases) {
        // Lives for one row, so each row starts from the default settings plus its own value.
        WheelLinesScope lines(c.setting);
        Tarvik::GetViewMouseRecords().viewUnderMouse = &view;
        view.wheels.clear();
        window.defaults.clear();
        // The cast turns the signed delta into a bit pattern, of which MakeWParam keeps the low 16
        // bits. The receiver has to read that half as signed again.
        const ui::WPARAM wParam = MakeWParam(c.keys, static_cast<uint32_t>(c.delta));
        EXPECT_EQ(window.Send(ui::kMsgMouseWheel, wParam, MakeLParam(5, 5)), 0);
        // ASSERT, because the lines below read element 0.
        ASSERT_EQ(view.wheels.size(), 1u) << c.setting << " " << c.delta;
        EXPECT_EQ(view.wheels[0].lines, c.lines) << c.setting << " " << c.delta;
        EXPECT_EQ(view.wheels[0].axis, c.axis) << c.setting << " " << c.delta;
        EXPECT_EQ(view.wheels[0].modifiers, c.modifiers) << c.setting << " " << c.delta;
        EXPECT_FALSE(window.Defaulted(ui::kMsgMouseWheel));
    }
    // Without a view under the mouse the wheel goes nowhere.
    Tarvik::GetViewMouseRecords().viewUnderMouse = nullptr;
    view.wheels.clear();
    // The window still answers 0 and keeps the message from the default procedure: having no view
    // to send it to does not make it unhandled.
    EXPECT_EQ(window.Send(ui::kMsgMouseWheel, MakeWParam(0, 120), 0), 0);
    EXPECT_TRUE(view.wheels.empty());
    EXPECT_FALSE(window.Defaulted(ui::kMsgMouseWheel));
}

// Sends each button message to a window with no tracker running and checks which button name the
// root view gets, or that the message goes on to the default procedure.
TEST(WindowMessages, ButtonsReachTheRootViewWithTheirNames)
{
    const struct {
        uint32_t message;
        // Matters for the X buttons alone. Values other than the two known ones, such as 0, 3 or
        // 0xFFFF, name no button, and the message is then left to the default procedure.
        uint32_t high;       // of wParam: the X button
        const char* button;  // null: the default procedure takes it
        // Not read in rows without a button name, which leave the loop body before it is used.
        bool down;
    } cases[] = {
        {ui::kMsgLButtonDown, 0, "Tarvik/MouseButton/Primary", true},
        {ui::kMsgLButtonUp, 0, "Tarvik/MouseButton/Primary", false},
        {ui::kMsgRButtonDown, 0, "Tarvik/MouseButton/Context", true},
        {ui::kMsgRButtonUp, 0, "Tarvik/MouseButton/Context", false},
        {ui::kMsgMButtonDown, 0, "Tarvik/MouseButton/Tertiary", true},
        {ui::kMsgMButtonUp, 0, "Tarvik/MouseButton/Tertiary", false},
        {ui::kMsgXButtonDown, ui::kXButton1, "Tarvik/MouseButton/Backward", true},
        {ui::kMsgXButtonUp, ui::kXButton1, "Tarvik/MouseButton/Backward", false},
        {ui::kMsgXButtonDown, ui::kXButton2, "Tarvik/MouseButton/Forward", true},
        {ui::kMsgXButtonUp, ui::kXButton2, "Tarvik/MouseButton/Forward", false},
        {ui::kMsgXButtonDown, 0, nullptr, true},
        {ui::kMsgXButtonDown, 3, nullptr, true},
        {ui::kMsgXButtonUp, 0xFFFF, nullptr, false},
        {ui::kMsgXButtonUp, 4, nullptr, false},
        // The views count clicks themselves.
        {ui::kMsgLButtonDblClk, 0, nullptr, true},
        {ui::kMsgXButtonDblClk, ui::kXButton1, nullptr, true},
    };
    RecordingWindow window;
    window.Bring();
    for (const auto& c : cases) {
        window.downs.clear();
        window.ups.clear();
        window.defaults.clear();
        // The answer is 0 in each row, handled or not, so the result alone cannot tell the two
        // apart. The records below do.
        EXPECT_EQ(window.Send(c.message, MakeWParam(0, c.high), MakeLParam(7, 9)), 0) << std::hex << c.message;
        if (c.button == nullptr) {
            EXPECT_TRUE(window.Defaulted(c.message)) << std::hex << c.message << " " << c.high;
            EXPECT_TRUE(window.downs.empty() && window.ups.empty()) << std::hex << c.message;
            continue;
        }
        EXPECT_FALSE(window.Defaulted(c.message)) << std::hex << c.message;
        const auto& events = c.down ? window.downs : window.ups;
        ASSERT_EQ(events.size(), 1u) << std::hex << c.message;
        // Events carry the numeric id of a registered name, so the expected text is turned into
        // its id for the comparison.
        EXPECT_EQ(events[0].button, RegisteredNameID(c.button));
        EXPECT_EQ(events[0].message, RegisteredNameID(c.down ? "Tarvik/Message/MouseDown" : "Tarvik/Message/MouseUp"));
        // Without a tracker the point stays in client coordinates, just as it was packed into the
        // message.
        EXPECT_EQ(events[0].x, 7);
        EXPECT_EQ(events[0].y, 9);
    }
}

// While a tracker is registered, button messages belong to it. Those it has no use for are
// dropped: in no row does the root view or the default procedure see one.
TEST(WindowMessages, ButtonsWhileATrackerRuns)
{
    const uint32_t primary = RegisteredNameID("Tarvik/MouseButton/Primary");
    constexpr uint32_t kRun = CTracker::kTrackRunning, kClicks = CTracker::kTrackAcceptsClicks;
    const struct {
        // Taking a click needs both bits. With the click bit alone the tracker is not running, and
        // the button-down is swallowed without a step.
        uint32_t flags;
        uint32_t message;
        int stops;     // the tracker's Stop calls
        bool stepped;  // StepMouseDown with the screen point
    } cases[] = {
        {kRun, ui::kMsgLButtonUp, 1, false},  // the tracker's own button ends it
        {kRun, ui::kMsgRButtonUp, 0, false},  // another button's up is ignored
        {kRun, ui::kMsgMButtonUp, 0, false},
        {kRun | kClicks, ui::kMsgRButtonDown, 0, true},  // a click the tracker takes
        {kRun | kClicks, ui::kMsgLButtonDown, 0, true},
        {kRun, ui::kMsgRButtonDown, 0, false},     // it does not take clicks
        {kClicks, ui::kMsgRButtonDown, 0, false},  // it is not running
    };
    RecordingWindow window;
    window.Bring();
    // The message carries a client point, but the tracker is stepped with a screen point, so the
    // expected one is converted here.
    Point screen{7, 9};
    ASSERT_TRUE(ui::ClientToScreen(window.GetHandle(), screen));
    for (const auto& c : cases) {
        // Started with the primary button, which is why a left button-up stops it and a right or
        // middle one does not.
        FlagTracker tracker(c.flags, primary);
        // Declared after the tracker and so destroyed before it, which takes the pointer out of
        // the records while the tracker still exists.
        ActiveTrackerScope scope(&tracker);
        window.downs.clear();
        window.ups.clear();
        window.defaults.clear();
        EXPECT_EQ(window.Send(c.message, 0, MakeLParam(7, 9)), 0);
        EXPECT_EQ(tracker.stops, c.stops) << std::hex << c.flags << " " << c.message;
        ASSERT_EQ(tracker.downs.size(), c.stepped ? 1u : 0u) << std::hex << c.flags << " " << c.message;
        if (c.stepped) {
            EXPECT_EQ(tracker.downs[0].x, screen.x);
            EXPECT_EQ(tracker.downs[0].y, screen.y);
        }
        EXPECT_TRUE(window.downs.empty() && window.ups.empty());
        EXPECT_TRUE(window.defaults.empty());
    }
}

// Set-cursor and mouse-move messages share one outcome table: an active window passes the move to
// its root view, an inactive one shows the arrow and clears the view under the mouse, and a
// running tracker suppresses both.
TEST(WindowMessages, MouseMovesAndTheCursor)
{
    const ui::HCURSOR arrow = ui::LoadCursorW(nullptr, ui::kIdcArrow);
    const ui::HCURSOR cross = ui::LoadCursorW(nullptr, ui::kIdcCross);
    RecordingWindow window;
    window.Bring();
    ui::HWND native = window.GetHandle();
    // A set-cursor message carries no point, so the window has to ask for the cursor position.
    // Placing the cursor over client point (11, 13) makes that path report the same point as the
    // move messages.
    Point screen{11, 13};
    ASSERT_TRUE(ui::ClientToScreen(native, screen));
    ui::test::SetCursorPos(screen);
    WheelView under;
    FlagTracker tracker(CTracker::kTrackRunning, 0);
    // For a set-cursor message the low half of lParam is the hit code and the high half the mouse
    // message behind it.
    const ui::LPARAM client = MakeLParam(ui::kHtClient, ui::kMsgMouseMove);
    const struct {
        uint32_t message;
        bool ownWindow;
        ui::LPARAM lParam;
        bool active, tracking;
        ui::LRESULT result;
        // The last flag stands for three effects that come together: the arrow cursor is set, the
        // view under the mouse is told once that the mouse left, and the record of that view
        // becomes null.
        bool defaulted, moved, arrowAndCleared;
    } cases[] = {
        {ui::kMsgSetCursor, true, client, true, false, 1, false, true, false},
        {ui::kMsgSetCursor, true, client, false, false, 1, false, false, true},
        {ui::kMsgSetCursor, true, client, true, true, 1, false, false, false},
        {ui::kMsgSetCursor, true, MakeLParam(ui::kHtCaption, ui::kMsgMouseMove), true, false, 0, true, false, false},
        {ui::kMsgSetCursor, true, MakeLParam(ui::kHtBottomRight, 0), true, false, 0, true, false, false},
        {ui::kMsgSetCursor, false, client, true, false, 0, true, false, false},
        {ui::kMsgMouseMove, true, MakeLParam(11, 13), true, false, 0, false, true, false},
        {ui::kMsgMouseMove, true, MakeLParam(11, 13), false, false, 0, false, false, true},
        {ui::kMsgMouseMove, true, MakeLParam(11, 13), true, true, 0, false, false, false},
    };
    // A class an earlier test registered answers false; it is there either way.
    (void)ui::RegisterWindowClass("KvMessagesOther", &ui::DefWindowProc);
    // A second native window, whose handle goes into wParam for the row where the cursor is not
    // over the window itself.
    ui::HWND other = ui::CreateWindow("KvMessagesOther", nullptr, Rect{0, 0, 20, 20});
    for (const auto& c : cases) {
        if (c.active)
            window.Activate();
        else
            window.Deactivate();
        ActiveTrackerScope scope(c.tracking ? &tracker : nullptr);
        // Set afresh for each row, because rows for an inactive window clear it.
        Tarvik::GetViewMouseRecords().viewUnderMouse = &under;
        under.exits = 0;
        // Starts from a cursor other than the arrow, so finding the arrow afterwards proves that
        // this row set it.
        ui::SetCursor(cross);
        window.moved.clear();
        window.defaults.clear();
        const ui::WPARAM wParam = reinterpret_cast<ui::WPARAM>(c.ownWindow ? native : other);
        // wParam holds a window handle for set-cursor alone. For a move it is sent as 0, with no
        // keys or buttons held.
        const ui::LRESULT result = window.Send(c.message, c.message == ui::kMsgSetCursor ? wParam : 0, c.lParam);
        const std::string what = std::to_string(c.message) + " hit " + std::to_string(c.lParam & 0xFFFF) +
                                 (c.active ? " active" : " inactive") + (c.tracking ? " tracking" : "");
        // A row that expects the default procedure and 0 does not compare the result, since that
        // value belongs to the default procedure and not to the window.
        if (c.result != 0 || !c.defaulted) {
            EXPECT_EQ(result, c.result) << what;
        }
        EXPECT_EQ(window.Defaulted(c.message), c.defaulted) << what;
        ASSERT_EQ(window.moved.size(), c.moved ? 1u : 0u) << what;
        if (c.moved) {
            EXPECT_EQ(window.moved[0].x, 11) << what;
            EXPECT_EQ(window.moved[0].y, 13) << what;
        }
        EXPECT_EQ(ui::GetCursor() == arrow, c.arrowAndCleared) << what;
        EXPECT_EQ(under.exits, c.arrowAndCleared ? 1 : 0) << what;
        EXPECT_EQ(Tarvik::GetViewMouseRecords().viewUnderMouse == nullptr, c.arrowAndCleared) << what;
    }
    Tarvik::GetViewMouseRecords().viewUnderMouse = nullptr;
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::DestroyWindow(other);
    ui::test::ResetInput();
}

// ---- commands, scroll bars, owner-drawn items and tips -------------------------------

class RecordingItem : public Tarvik::CWindowMenuItem {
public:
    // The command number is what RecordingMenu compares when it looks the item up.
    explicit RecordingItem(uint32_t command) : command_(command) {}
    uint32_t GetID() const override { return command_; }
    void Invoke(const Tarvik::CMenuChoice& choice) override { choices.push_back(choice); }
    // Saves the sizes the window put into the record before changing the width, so a test can
    // check both the suggested size and that the item's own width survives.
    void Measure(Tarvik::CSystemPort& port, ui::MeasureItemStruct& record) override
    {
        measuredWidth = record.itemWidth;
        measuredHeight = record.itemHeight;
        // Kept to show that a port was passed. It is compared with null and not used after the
        // call.
        measuredPort = &port;
        record.itemWidth = 123;
    }
    void Draw(Tarvik::CSystemPort& port, const Rect& rect, const ui::DrawItemStruct& record) override
    {
        // The port should draw on the device context named in the message, so its DC is kept for
        // comparison.
        drawnDC = port.GetDC();
        drawnRect = rect;
        // The address is kept, not a copy: the test checks that the item is handed the very record
        // that was sent.
        drawnRecord = &record;
    }

    std::vector<Tarvik::CMenuChoice> choices;
    uint32_t measuredWidth = 0, measuredHeight = 0;
    Tarvik::CSystemPort* measuredPort = nullptr;
    gdi::HDC drawnDC = nullptr;
    Rect drawnRect;
    const ui::DrawItemStruct* drawnRecord = nullptr;

private:
    uint32_t command_;
};

// A menu with one item that logs each lookup, so a test can tell a command that was looked up and
// not found from one that was never looked up.
class RecordingMenu : public Tarvik::CWindowMenu {
public:
    uintptr_t GetNativeMenu() override { return 0; }
    void SetWindow(CWindow* window) override { window_ = window; }
    Tarvik::CWindowMenuItem* FindItem(uint32_t command) override
    {
        lookups.push_back(command);
        return command == item.GetID() ? &item : nullptr;
    }
    void Update(uint32_t, uint32_t) override {}

    // The same number as the command the menu test sends.
    RecordingItem item{0x4321};
    std::vector<uint32_t> lookups;

private:
    CWindow* window_ = nullptr;
};

// What the hook doubles were offered, and which of them take it.
struct Offers {
    // One offer to a hook: the native window it concerns and two numbers. For scroll messages the
    // id field holds the scroll position.
    struct Offer {
        ui::HWND window;
        uint32_t code, id;
    };
    std::vector<Offer> controls, panes, scrolls;
    std::vector<ui::HWND> combos, popups;
    int tips = 0;
    // The answer each hook double gives. With all of them false, every offer is recorded and then
    // declined.
    bool controlTakes = false, paneTakes = false, scrollTakes = false, comboTakes = false, popupTakes = false;
};
// The lambdas below capture nothing and reach the test's record through this pointer. A test with
// a new Offers must install it before it sends the next message.
Offers* g_offers = nullptr;

// Replaces six hooks in the shared record and does not put them back. Callers hold a HookScope,
// which restores them when the test ends.
void InstallOfferHooks(Offers& offers)
{
    g_offers = &offers;
    Tarvik::CWindowHooks& hooks = Tarvik::GetWindowHooks();
    hooks.forwardNotification = [](ui::HWND w, uint32_t code, uint32_t id) {
        g_offers->controls.push_back({w, code, id});
        return g_offers->controlTakes;
    };
    hooks.forwardToMDIPane = [](ui::HWND w, uint32_t code, uint32_t id) {
        g_offers->panes.push_back({w, code, id});
        return g_offers->paneTakes;
    };
    hooks.handleScrollMessage = [](ui::HWND w, uint32_t code, uint32_t position) {
        g_offers->scrolls.push_back({w, code, position});
        return g_offers->scrollTakes;
    };
    hooks.drawComboBoxItem = [](ui::HWND w, const ui::DrawItemStruct&) {
        g_offers->combos.push_back(w);
        return g_offers->comboTakes;
    };
    hooks.drawRadioPopupItem = [](ui::HWND w, const ui::DrawItemStruct&) {
        g_offers->popups.push_back(w);
        return g_offers->popupTakes;
    };
    // Has no answer to give back. It points the text at the record's own buffer and writes one
    // letter there, which the test recognises by comparing the two pointers.
    hooks.fillTipText = [](CWindow&, ui::ToolTipDispInfo& info) {
        ++g_offers->tips;
        info.text = info.buffer;
        info.buffer[0] = u'T';
    };
}

// A command message with no control handle in lParam is a menu command. The low half of wParam is
// looked up in the window's menu, and the item found is invoked; otherwise the message goes on to
// the default procedure.
TEST(WindowMessages, MenuCommandsGoToTheMenuItem)
{
    RecordingWindow window;
    window.Bring();
    const uint32_t command = 0x4321;
    // Without a menu object the command goes on.
    EXPECT_EQ(window.Send(ui::kMsgCommand, MakeWParam(command, 0), 0), 0);
    EXPECT_TRUE(window.Defaulted(ui::kMsgCommand));

    RecordingMenu menu;
    window.SetMenu(&menu);
    window.defaults.clear();
    // Times taken before and after the send enclose the time stamped on the choice, so the check
    // needs no exact clock value.
    const double before = Tarvik::GetTickSeconds();
    EXPECT_EQ(window.Send(ui::kMsgCommand, MakeWParam(command, 1), 0), 0);  // an accelerator
    EXPECT_FALSE(window.Defaulted(ui::kMsgCommand));
    ASSERT_EQ(menu.item.choices.size(), 1u);
    const Tarvik::CMenuChoice& choice = menu.item.choices[0];
    EXPECT_EQ(choice.item, &menu.item);
    EXPECT_EQ(choice.itemID, command);
    EXPECT_EQ(choice.flags, 0u);
    EXPECT_GE(choice.time, before);
    EXPECT_LE(choice.time, Tarvik::GetTickSeconds());
    // An id no item has goes on.
    EXPECT_EQ(window.Send(ui::kMsgCommand, MakeWParam(0x1111, 0), 0), 0);
    EXPECT_TRUE(window.Defaulted(ui::kMsgCommand));
    // Two lookups, one per command sent with a menu set. The very first send had no menu to ask
    // and left no trace here.
    EXPECT_EQ(menu.lookups, (std::vector<uint32_t>{command, 0x1111}));
    EXPECT_EQ(menu.item.choices.size(), 1u);
    // The menu is declared after the window and so destroyed before it. Detaching it keeps the
    // window from holding a pointer to a menu that is gone.
    window.SetMenu(nullptr);
}

TEST(WindowMessages, ControlNotificationsGoToTheControlThenTheMDIPane)
{
    const struct {
        // The control is asked first and the pane only if it declines. In the last row both would
        // take the notification, and the pane is still not asked.
        bool controlTakes, paneTakes;
        size_t paneOffers;
        bool defaulted;
    } cases[] = {{true, false, 0, false}, {false, true, 1, false}, {false, false, 1, true}, {true, true, 0, false}};
    // Declared before the window, so the window is closed while the test's hooks are in place, and
    // the installed ones come back after that.
    HookScope hooks;
    RecordingWindow window;
    window.Bring();
    // A class an earlier test registered answers false; it is there either way.
    (void)ui::RegisterWindowClass("KvMessagesControl", &ui::DefWindowProc);
    ui::HWND control = ui::CreateWindow("KvMessagesControl", window.GetHandle(), Rect{0, 0, 10, 10});
    for (const auto& c : cases) {
        // A new record per row, so the counts below belong to one message.
        Offers offers;
        offers.controlTakes = c.controlTakes;
        offers.paneTakes = c.paneTakes;
        InstallOfferHooks(offers);
        window.defaults.clear();
        const ui::WPARAM wParam = MakeWParam(0x0777, 0x0300);  // id, notification code
        // The control's handle in lParam is what sets a notification apart from a menu command.
        // The halves of wParam must come out as separate id and code.
        EXPECT_EQ(window.Send(ui::kMsgCommand, wParam, reinterpret_cast<ui::LPARAM>(control)), 0);
        ASSERT_EQ(offers.controls.size(), 1u);
        EXPECT_EQ(offers.controls[0].window, control);
        EXPECT_EQ(offers.controls[0].code, 0x0300u);
        EXPECT_EQ(offers.controls[0].id, 0x0777u);
        ASSERT_EQ(offers.panes.size(), c.paneOffers);
        if (c.paneOffers != 0) {
            EXPECT_EQ(offers.panes[0].window, control);
            EXPECT_EQ(offers.panes[0].code, 0x0300u);
            EXPECT_EQ(offers.panes[0].id, 0x0777u);
        }
        EXPECT_EQ(window.Defaulted(ui::kMsgCommand), c.defaulted);
    }
    // When every layer's hook declines, a notification goes to the default procedure.
    Tarvik::GetWindowHooks() = kvtest::DecliningWindowHooks();
    window.defaults.clear();
    // The result is not compared, because it is the default procedure's own.
    window.Send(ui::kMsgCommand, MakeWParam(1, 0), reinterpret_cast<ui::LPARAM>(control));
    EXPECT_TRUE(window.Defaulted(ui::kMsgCommand));
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::DestroyWindow(control);
}

TEST(WindowMessages, ScrollBarsAndTips)
{
    HookScope hooks;
    RecordingWindow window;
    window.Bring();
    // The hook only records the handle, so the window itself can play the part of the scroll bar.
    ui::HWND bar = window.GetHandle();
    for (bool takes : {true, false}) {
        Offers offers;
        offers.scrollTakes = takes;
        InstallOfferHooks(offers);
        window.defaults.clear();
        // Low half 5 is the scroll code, high half 42 the position.
        EXPECT_EQ(window.Send(kMsgHScroll, MakeWParam(5, 42), reinterpret_cast<ui::LPARAM>(bar)), 0);
        ASSERT_EQ(offers.scrolls.size(), 1u);
        EXPECT_EQ(offers.scrolls[0].window, bar);
        EXPECT_EQ(offers.scrolls[0].code, 5u);
        EXPECT_EQ(offers.scrolls[0].id, 42u);
        EXPECT_EQ(window.Defaulted(kMsgHScroll), !takes);
    }
    Offers offers;
    // Installed again, because this Offers is a different object from those used in the loop.
    InstallOfferHooks(offers);
    ui::ToolTipDispInfo info;
    info.header.code = ui::kTtnGetDispInfoW;
    window.defaults.clear();
    // The message passes the address of the record. The hook writes into it, which is why its
    // fields can be read after the call.
    EXPECT_EQ(window.Send(ui::kMsgNotify, 0, reinterpret_cast<ui::LPARAM>(&info)), 0);
    EXPECT_EQ(offers.tips, 1);
    EXPECT_EQ(info.text, info.buffer);
    EXPECT_FALSE(window.Defaulted(ui::kMsgNotify));
    info.header.code = ui::kTtnShow;
    // Another notification code in the same record: the tip hook is not asked again, so the count
    // stays at 1, and the default procedure gets the message.
    window.Send(ui::kMsgNotify, 0, reinterpret_cast<ui::LPARAM>(&info));
    EXPECT_EQ(offers.tips, 1);
    EXPECT_TRUE(window.Defaulted(ui::kMsgNotify));
}

TEST(WindowMessages, OwnerDrawnMenuItems)
{
    RecordingWindow window;
    window.Bring();
    RecordingItem item(9);
    ui::MeasureItemStruct measure;
    measure.ctlType = ui::kOdtMenu;
    // The item's address travels in the record's data field, and that is how the window finds the
    // item without any menu being set here.
    measure.itemData = reinterpret_cast<uintptr_t>(&item);
    EXPECT_EQ(window.Send(ui::kMsgMeasureItem, 0, reinterpret_cast<ui::LPARAM>(&measure)), 1);
    // The window fills in a width of 200 and the menu bar height before it asks the item, so an
    // item that sets nothing keeps these sizes.
    EXPECT_EQ(item.measuredWidth, 200u);
    EXPECT_EQ(item.measuredHeight, static_cast<uint32_t>(ui::kMenuBarHeight));
    EXPECT_EQ(measure.itemWidth, 123u);  // what the item wrote stays
    EXPECT_NE(item.measuredPort, nullptr);

    GraphicsTestSupport::GraphicsTestSurface surface(20, 20);
    ui::DrawItemStruct draw;
    draw.ctlType = ui::kOdtMenu;
    // A memory surface stands in for the menu, and the port given to the item must use this same
    // DC.
    draw.dc = surface.Dc();
    draw.rcItem = {2, 3, 18, 9};
    draw.itemData = reinterpret_cast<uintptr_t>(&item);
    EXPECT_EQ(window.Send(ui::kMsgDrawItem, 0, reinterpret_cast<ui::LPARAM>(&draw)), 1);
    EXPECT_EQ(item.drawnDC, surface.Dc());
    EXPECT_EQ(item.drawnRect.left, 2);
    EXPECT_EQ(item.drawnRect.bottom, 9);
    EXPECT_EQ(item.drawnRecord, &draw);

    // Items without data answer 0; neither goes to the default procedure.
    measure.itemData = 0;
    draw.itemData = 0;
    window.defaults.clear();
    // An answer of 0 with nothing defaulted: the control type says that the record is a menu's, so
    // the window keeps the message even though there is no item to ask.
    EXPECT_EQ(window.Send(ui::kMsgMeasureItem, 0, reinterpret_cast<ui::LPARAM>(&measure)), 0);
    EXPECT_EQ(window.Send(ui::kMsgDrawItem, 0, reinterpret_cast<ui::LPARAM>(&draw)), 0);
    EXPECT_TRUE(window.defaults.empty());
    // Other control types are the default procedure's.
    measure.ctlType = 4;
    // The data field is still 0 from above. That this message now goes on shows that the control
    // type is looked at before the data.
    window.Send(ui::kMsgMeasureItem, 0, reinterpret_cast<ui::LPARAM>(&measure));
    EXPECT_TRUE(window.Defaulted(ui::kMsgMeasureItem));
}

TEST(WindowMessages, OwnerDrawnDropListItemsGoToTheirControls)
{
    constexpr uint32_t kCombo = 0x4A636278, kPopup = 0x4A706F70;  // 'Jcbx', 'Jpop'
    const struct {
        // A hook is asked when wParam equals the control id, the id is one of the two tags, and
        // the control type is 3. The rows break one condition at a time, and then neither hook
        // hears of the item.
        ui::WPARAM wParam;
        uint32_t ctlId, ctlType;
        bool comboTakes, popupTakes;
        size_t combos, popups;
        // 0 stands for a message that went to the default procedure, because the hook declined or
        // was not asked.
        ui::LRESULT result;
    } cases[] = {
        {kCombo, kCombo, 3, true, false, 1, 0, 1},
        {kCombo, kCombo, 3, false, false, 1, 0, 0},  // not a combo box: default
        {kPopup, kPopup, 3, false, true, 0, 1, 1},
        {kPopup, kPopup, 3, false, false, 0, 1, 0},
        {kCombo, kCombo, 4, true, true, 0, 0, 0},  // not a combo-box item
        {kCombo, kPopup, 3, true, true, 0, 0, 0},  // wParam and id disagree
        {7, 7, 3, true, true, 0, 0, 0},
    };
    HookScope hooks;
    RecordingWindow window;
    window.Bring();
    // The window's own handle plays the control; what counts is that it reaches the hook
    // unchanged.
    ui::HWND control = window.GetHandle();
    for (const auto& c : cases) {
        Offers offers;
        offers.comboTakes = c.comboTakes;
        offers.popupTakes = c.popupTakes;
        InstallOfferHooks(offers);
        ui::DrawItemStruct draw;
        draw.ctlType = c.ctlType;
        draw.ctlId = c.ctlId;
        draw.item = control;
        window.defaults.clear();
        const ui::LRESULT result = window.Send(ui::kMsgDrawItem, c.wParam, reinterpret_cast<ui::LPARAM>(&draw));
        EXPECT_EQ(offers.combos.size(), c.combos) << std::hex << c.ctlId << " " << c.ctlType;
        EXPECT_EQ(offers.popups.size(), c.popups) << std::hex << c.ctlId << " " << c.ctlType;
        if (!offers.combos.empty()) {
            EXPECT_EQ(offers.combos[0], control);
        }
        EXPECT_EQ(window.Defaulted(ui::kMsgDrawItem), c.result == 0) << std::hex << c.ctlId << " " << c.ctlType;
        // A value is compared just where a hook took the item. In the other rows the result is the
        // default procedure's.
        if (c.result != 0) {
            EXPECT_EQ(result, c.result);
        }
    }
}

// Both ends belong to the range, and a reversed range holds nothing: 7 is not in 9 to 5. The rows
// from 0x80000000 up need an unsigned comparison; read as signed, 0x7FFFFFFF to 0x80000001 would
// run backwards and lose 0x80000000.
TEST(WindowMessages, IdRangesAreInclusiveAndUnsigned)
{
    const struct {
        uint32_t id, first, last;
        bool inside;
    } cases[] = {{5, 5, 9, true},
                 {9, 5, 9, true},
                 {4, 5, 9, false},
                 {10, 5, 9, false},
                 {7, 9, 5, false},
                 {0xFFFFFFFF, 0, 0xFFFFFFFF, true},
                 {0x80000000, 1, 0x7FFFFFFF, false},
                 {0x80000000, 0x7FFFFFFF, 0x80000001, true}};
    for (const auto& c : cases)
        EXPECT_EQ(Tarvik::IsIdInRange(c.id, c.first, c.last), c.inside) << c.id << " " << c.first << " " << c.last;
}

// ---- keys --------------------------------------------------------------------------------

// The current target: it records what reaches it and handles what the test says.
class KeyTarget : public Tarvik::CMessenger {
public:
    // Enabled and made active before it asks to be the target. If the request is refused, the
    // check fails here rather than as missing keys later on.
    KeyTarget()
    {
        SetEnabled(true);
        SetActive(true);
        EXPECT_TRUE(BecomeTarget(true));
    }
    bool HandleKey(CKeyboardMessage& msg) override
    {
        // Records the repeat flag as the target sees it, since the window may have added its own
        // counting to the message.
        received.push_back({msg.windowMessage, msg.IsRepeated()});
        return handles;
    }

    struct Received {
        uint32_t message;
        bool repeated;
    };
    std::vector<Received> received;
    // False by default, so a target that is told nothing lets its keys go on to the default
    // procedure.
    bool handles = false;
};

// lParam of a key message with the given repeat count and scan code.
ui::LPARAM KeyLParam(uint32_t count, uint32_t scan = 0x1E)
{
    // The count fills bits 0 to 15 and the scan code starts at bit 16: count 1 with scan code 0x0F
    // gives 0x000F0001.
    return static_cast<ui::LPARAM>((count & 0xFFFF) | (scan << 16));
}

// The steps form one sequence and cannot be reordered. Two things carry over between them: how
// often the current key has gone down, and whether its last key-down was handled. The second
// decides whether the character that follows is swallowed.
TEST(WindowMessages, KeyRepeatsAndSwallowedCharacters)
{
    using ui::kMsgChar, ui::kMsgKeyDown, ui::kMsgKeyUp, ui::kMsgSysChar, ui::kMsgSysKeyDown, ui::kMsgSysKeyUp;
    const struct {
        uint32_t message;
        ui::WPARAM key;
        uint32_t count;  // the message's own repeat count
        bool handles;    // what the target answers
        // Whether the target sees the message, whether it is marked as a repeat there, and whether
        // the default procedure gets it. A swallowed character has all three false.
        bool reaches, repeated, defaulted;
    } steps[] = {
        {kMsgKeyDown, 'A', 1, true, true, false, false},     // a press, handled
        {kMsgChar, 'a', 1, true, false, false, false},       // its character is swallowed
        {kMsgKeyDown, 'A', 1, true, true, true, false},      // held: repeats
        {kMsgKeyDown, 'A', 1, false, true, true, true},      // held, not handled
        {kMsgChar, 'a', 1, true, true, true, false},         // so its character goes out, as a repeat
        {kMsgKeyUp, 'A', 1, false, true, false, true},       // released
        {kMsgKeyDown, 'A', 1, false, true, false, true},     // a new press starts at 1
        {kMsgChar, 'a', 1, false, true, false, true},        // not handled: default
        {kMsgKeyDown, 'B', 2, true, true, true, false},      // its own count says repeated
        {kMsgKeyDown, 'A', 1, true, true, false, false},     // another key starts at 1
        {kMsgKeyUp, 'A', 1, false, true, false, true},       // an up clears the handled mark
        {kMsgChar, 'a', 1, true, true, false, false},        // so this character goes out
        {kMsgSysKeyDown, 'F', 1, false, true, false, true},  // Alt+F: the menu's
        {kMsgSysChar, 'f', 1, false, true, false, true},
        {kMsgSysKeyUp, 'F', 1, false, true, false, true},
        {kMsgSysKeyDown, 'F', 1, true, true, false, false},
        {kMsgSysChar, 'f', 1, false, false, false, false},  // swallowed as well
    };
    RecordingWindow window;
    window.Bring();
    KeyTarget target;
    // Counting starts from nothing, so the first step is a first press.
    window.ResetKeyRepeat();
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        target.handles = step.handles;
        target.received.clear();
        window.defaults.clear();
        window.accelerators.clear();
        // Each step answers 0, whichever way the message went.
        EXPECT_EQ(window.Send(step.message, step.key, KeyLParam(step.count)), 0) << "step " << i;
        ASSERT_EQ(target.received.size(), step.reaches ? 1u : 0u) << "step " << i;
        if (step.reaches) {
            EXPECT_EQ(target.received[0].message, step.message) << "step " << i;
            EXPECT_EQ(target.received[0].repeated, step.repeated) << "step " << i;
        }
        EXPECT_EQ(window.Defaulted(step.message), step.defaulted) << "step " << i;
        // A system key-down shows the keyboard cues first.
        EXPECT_EQ(window.accelerators, step.message == kMsgSysKeyDown ? std::vector<bool>{true} : std::vector<bool>{})
            << "step " << i;
    }
    // Forgetting the repeat makes the next press of the held key a first one.
    target.handles = true;
    // The second press below has no key-up before it. Without the reset it would count as a
    // repeat, like the third step of the table.
    window.Send(kMsgKeyDown, 'Q', KeyLParam(1));
    window.ResetKeyRepeat();
    target.received.clear();
    window.Send(kMsgKeyDown, 'Q', KeyLParam(1));
    ASSERT_EQ(target.received.size(), 1u);
    EXPECT_FALSE(target.received[0].repeated);
    window.Send(kMsgKeyUp, 'Q', KeyLParam(1));
}

// A handled press whose key-up goes to another window (Tab moved the focus) leaves its mark
// behind: the mark swallows that key's own character, never the next key's.
TEST(WindowMessages, OnlyTheHandledKeysOwnCharacterIsSwallowed)
{
    // The two scan codes tell the keys apart, which is what lets the window match a character with
    // the key-down it came from.
    constexpr uint32_t kTabScan = 0x0F, kEscapeScan = 0x01;
    RecordingWindow window;
    window.Bring();
    KeyTarget target;
    window.ResetKeyRepeat();
    target.handles = true;
    // The target handles this press, which leaves the mark. No key-up follows until the end of the
    // test.
    window.Send(ui::kMsgKeyDown, ui::kVkTab, KeyLParam(1, kTabScan));
    target.received.clear();
    window.Send(ui::kMsgChar, '\t', KeyLParam(1, kTabScan));
    EXPECT_TRUE(target.received.empty()) << "the handled key's own character";
    // A character from a different key, with no key-down seen by this window, must still reach the
    // target.
    window.Send(ui::kMsgChar, 27, KeyLParam(1, kEscapeScan));
    ASSERT_EQ(target.received.size(), 1u) << "Escape, whose key-down went to a native field";
    EXPECT_EQ(target.received[0].message, ui::kMsgChar);
    window.Send(ui::kMsgKeyUp, ui::kVkTab, KeyLParam(1, kTabScan));
}

// While a tracker is registered, no key reaches the target: each one either steps the tracker or
// goes to the default procedure. Stepping needs the running bit, the key bit, and a tracked view
// that is null or the current target.
TEST(WindowMessages, KeysWhileATrackerRuns)
{
    constexpr uint32_t kRun = CTracker::kTrackRunning, kKeys = CTracker::kTrackAcceptsKeys;
    WheelView notTarget;
    const struct {
        uint32_t flags;
        CView* view;
        bool stepped;  // else every key is the default procedure's
    } cases[] = {
        {kRun, nullptr, false},
        {kKeys, nullptr, false},
        {kRun | kKeys, nullptr, true},
        {kRun | kKeys, &notTarget, false},  // the tracked view is not the target
    };
    const uint32_t messages[] = {ui::kMsgKeyDown, ui::kMsgChar, ui::kMsgKeyUp, ui::kMsgSysKeyDown, ui::kMsgSysKeyUp};
    RecordingWindow window;
    window.Bring();
    KeyTarget target;
    // The target would handle whatever it got, so a key that leaked to it would show up in its
    // record.
    target.handles = true;
    for (const auto& c : cases) {
        FlagTracker tracker(c.flags, 0, c.view);
        ActiveTrackerScope scope(&tracker);
        window.ResetKeyRepeat();
        target.received.clear();
        for (uint32_t message : messages) {
            window.defaults.clear();
            EXPECT_EQ(window.Send(message, 'K', KeyLParam(1, 0x25)), 0);
            EXPECT_EQ(window.Defaulted(message), !c.stepped) << std::hex << c.flags << " " << message;
        }
        // Holds for the declined rows too: a key the tracker does not take is not offered to the
        // target instead.
        EXPECT_TRUE(target.received.empty()) << std::hex << c.flags;
        // Compares the whole sequence, so a key that was missing, doubled or out of order would
        // fail.
        EXPECT_EQ(tracker.keys,
                  c.stepped ? std::vector<uint32_t>(std::begin(messages), std::end(messages)) : std::vector<uint32_t>{})
            << std::hex << c.flags;
    }
}

// ---- small handlers and the default procedures ---------------------------------------------

TEST(WindowMessages, ShowCancelModeAndRedrawNotes)
{
    HookScope hooks;
    RecordingWindow window;
    window.Bring();

    // A show or hide from an owner being minimised or restored is the system's.
    window.Send(ui::kMsgShowWindow, 0, ui::kSwParentClosing);
    EXPECT_TRUE(window.Defaulted(ui::kMsgShowWindow));
    // wParam 0 asked for a hide, but with this reason code the view side does not follow.
    EXPECT_TRUE(window.IsVisible());
    // Otherwise only the view side follows.
    window.defaults.clear();
    EXPECT_EQ(window.Send(ui::kMsgShowWindow, 0, 0), 0);
    EXPECT_FALSE(window.IsVisible());
    EXPECT_FALSE(window.IsActive());
    // The message reports a change and does not make one. The view side is hidden while the native
    // window, which nobody hid, is still visible.
    EXPECT_TRUE(ui::IsWindowVisible(window.GetHandle()));
    EXPECT_EQ(window.Send(ui::kMsgShowWindow, 1, 0), 0);
    EXPECT_TRUE(window.IsVisible());
    EXPECT_FALSE(window.Defaulted(ui::kMsgShowWindow));

    // Cancel mode ends the tracker at once, hides the popups and asks them to stop (the
    // run loop closes them later, outside this message), then goes on.
    FlagTracker tracker(CTracker::kTrackRunning, 0);
    Tarvik::CPopup popup(nullptr, nullptr);
    popup.Start();
    ASSERT_TRUE(popup.IsShown());
    {
        // The block ends the registration right after the message, so the checks that follow run
        // without a tracker.
        ActiveTrackerScope scope(&tracker);
        window.Send(ui::kMsgCancelMode, 0, 0);
    }
    // Finish, not Stop: cancel mode ends the tracker through a different call than the button-up
    // in the tracker test above.
    EXPECT_EQ(tracker.finishes, 1);
    EXPECT_EQ(tracker.stops, 0);
    EXPECT_FALSE(popup.IsShown());
    EXPECT_TRUE(popup.IsRunning());
    EXPECT_TRUE(popup.IsStopRequested());
    // No run loop is active in this test to act on the stop request, so the popup is stopped by
    // hand.
    popup.Stop();
    EXPECT_TRUE(window.Defaulted(ui::kMsgCancelMode));
    EXPECT_FALSE(window.IsResizing());
    EXPECT_FALSE(window.IsMoving());

    // A display or theme change leaves the whole root view invalid; the theme change
    // also leaves its note for the next refresh.
    Tarvik::SetThemeChangePending(false);
    const uint32_t notes[] = {ui::kMsgDisplayChange, kMsgThemeChanged};
    for (uint32_t message : notes) {
        // Painting first empties the invalid region, so what is invalid afterwards comes from the
        // message.
        window.Send(ui::kMsgPaint, 0, 0);
        window.defaults.clear();
        window.Send(message, 32, 0);
        EXPECT_TRUE(window.Defaulted(message)) << std::hex << message;
        CRegion invalid, draw;
        window.GetInvalidRegion(invalid);
        window.GetDrawRegion(draw);
        CRegion missing;
        // What remains of the draw region after the invalid one is taken away. Nothing left means
        // that the whole draw region is invalid, even if the invalid one is larger.
        CRegion::Subtract(draw, invalid, missing);
        // With an empty draw region the next check would hold without proving anything.
        EXPECT_FALSE(draw.IsEmpty());
        EXPECT_TRUE(missing.IsEmpty()) << std::hex << message;
    }
    EXPECT_TRUE(Tarvik::IsThemeChangePending());
    // The pending note is shared state, so it is cleared again for the tests that run after this
    // one.
    Tarvik::SetThemeChangePending(false);
}

TEST(WindowMessages, MDIFrameDefaultsThroughItsClientWhenItHasOne)
{
    HookScope hooks;
    RecordingWindow frame(Tarvik::kWin_MDIFrame, Tarvik::kWin_CanSize);
    frame.Bring();
    ui::HWND native = frame.GetHandle();
    ui::ClientCreateStruct create;
    // Made directly under the frame at 10 by 10, a size that differs from the frame's client area,
    // so any resizing of it can be seen.
    ui::HWND client = ui::CreateWindowEx(0, ui::kMdiClientClassName, u"", ui::kWsChild | ui::kWsVisible, 0, 0, 10, 10,
                                         native, 0, nullptr, &create);
    ASSERT_NE(client, nullptr);
    Rect frameClient;
    ASSERT_TRUE(ui::GetClientRect(native, frameClient));
    // If the frame were no wider than 10, a fitted client could not be told from an untouched one.
    ASSERT_GT(frameClient.right, 10);
    const ui::LPARAM size = MakeLParam(frameClient.right, frameClient.bottom);

    // Without a client the frame's default is the plain one: the client keeps its size.
    static int asked;
    // The counter is static so that the lambda can use it without a capture. It is set to 0 here
    // because a static keeps its value if the test runs again in the same process.
    asked = 0;
    Tarvik::GetWindowHooks().mdiClientOf = [](CWindow&) -> ui::HWND {
        ++asked;
        return nullptr;
    };
    // The frame's own size handler lays out its client itself, so the default
    // procedure is asked directly.
    CWindowMessage sized{ui::kMsgSize, ui::kSizeRestored, size};
    // Goes through RecordingWindow's override and on to CWindow's default, which asks the hook for
    // a client, gets none, and leaves the child window alone.
    frame.DefaultProc(sized);
    EXPECT_EQ(asked, 1);
    Rect r;
    EXPECT_TRUE(ui::GetClientRect(client, r));
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 10);

    // With one, the frame's default fits the client to the frame's client area.
    static ui::HWND theClient;
    // Assigned apart from the declaration, because a static initialiser runs once and a repeated
    // run makes a new client window.
    theClient = client;
    Tarvik::GetWindowHooks().mdiClientOf = [](CWindow&) { return theClient; };
    // The same message as before, so the different outcome comes from the hook's answer alone.
    frame.DefaultProc(sized);
    EXPECT_TRUE(ui::GetClientRect(client, r));
    EXPECT_EQ(r.right, frameClient.right);
    EXPECT_EQ(r.bottom, frameClient.bottom);
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::DestroyWindow(client);
}

}  // namespace WindowMessagesTests

namespace WindowMessageMapTests {

using Tarvik::CWindow;
using Tarvik::CWindowMessageMap;
namespace mui = platform::ui;
using MessageMap = CWindowMessageMap;

// Checks the table against its own lookup: the entries have handlers, their numbers rise strictly,
// and Find returns the handler listed for each number.
TEST(WindowMessageMapTest, EachMessageHasOneHandlerAndEveryEntryIsFound)
{
    const auto entries = MessageMap::Entries();
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(entries.empty());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_NE(entries[i].handler, nullptr) << entries[i].message;
        if (i > 0) {
            // Strictly less, so a message listed twice fails as well as one out of order. A new
            // entry has to be put in at its place by number.
            EXPECT_LT(entries[i - 1].message, entries[i].message);
        }
        EXPECT_EQ(MessageMap::Find(entries[i].message), entries[i].handler) << entries[i].message;
    }
}

// Related messages must lead to the same handler: the plain key messages to one, the system key
// messages to another, and both scroll directions to a third. Entering and leaving a size or move
// keep separate handlers.
TEST(WindowMessageMapTest, FamiliesShareTheirHandler)
{
    const struct {
        uint32_t message;
        MessageMap::Handler handler;
    } rows[] = {
        {mui::kMsgKeyDown, &CWindow::OnKey},
        {mui::kMsgKeyUp, &CWindow::OnKey},
        {mui::kMsgChar, &CWindow::OnKey},
        {mui::kMsgDeadChar, &CWindow::OnKey},
        {mui::kMsgSysKeyDown, &CWindow::OnSysKey},
        {mui::kMsgSysKeyUp, &CWindow::OnSysKey},
        {mui::kMsgSysChar, &CWindow::OnSysKey},
        {mui::kMsgSysDeadChar, &CWindow::OnSysKey},
        {MessageMap::kMsgHScrollBar, &CWindow::OnScroll},
        {MessageMap::kMsgVScrollBar, &CWindow::OnScroll},
        {mui::kMsgEnterSizeMove, &CWindow::OnEnterSizeMove},
        {mui::kMsgExitSizeMove, &CWindow::OnExitSizeMove},
        {MessageMap::kMsgThemeChangedNote, &CWindow::OnThemeChanged},
    };
    for (const auto& r : rows)
        EXPECT_EQ(MessageMap::Find(r.message), r.handler) << r.message;
}

// For a number without an entry Find answers null. The list includes both ends of the 32-bit
// range, 0 and 0xFFFFFFFF, where a search that ran past the table would be likely to show.
TEST(WindowMessageMapTest, LeavesOtherMessagesToTheWindow)
{
    // Notifications are looked into before any handler is chosen; the rest are unknown.
    for (const uint32_t message :
         {uint32_t{mui::kMsgNotify}, uint32_t{mui::kMsgNotifyFormat}, 0u, 0x0400u, 0xFFFFFFFFu})
        EXPECT_EQ(MessageMap::Find(message), nullptr) << message;
}

}  // namespace WindowMessageMapTests
