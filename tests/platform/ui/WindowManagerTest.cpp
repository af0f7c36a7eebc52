// The window manager: styled windows and their outsets, positioning, showing,
// z-order, activation and focus, enabling, capture and the input driver, checked
// against the message sequences and numbers the window system promises.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "MessageLog.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/platform/ui/PumpMessages.h"

namespace platform::ui {
namespace {

using testing_log::Logged;
using testing_log::MessageLog;

// Frame 4 and caption 19 give this style its outsets, so the client origin lies (4, 23) inside the
// window's corner and the client area is 8 narrower and 27 lower than the window. Most expected
// coordinates below rest on those four numbers.
constexpr uint32_t kOverlappedWindow = kWsCaption | kWsSysMenu | kWsThickFrame | kWsMinimizeBox | kWsMaximizeBox;

// Builds the value that carries a point, a size or a pair of codes: low in bits 0 to 15, high in
// bits 16 to 31. Both halves are masked before they are joined, so a negative low half cannot
// spill into the high one: Pack(-14, -18) is 0xFFEEFFF2.
LPARAM Pack(int32_t low, int32_t high)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(low) & 0xFFFF) | ((static_cast<uint32_t>(high) & 0xFFFF) << 16));
}

// Focus messages name the other window in wParam and activation messages name it in lParam, which
// is why the expected lists need a handle in both forms.
WPARAM Param(HWND window)
{
    return reinterpret_cast<WPARAM>(window);
}

LPARAM LParam(HWND window)
{
    return reinterpret_cast<LPARAM>(window);
}

// Each test makes windows through Make, drives them, and compares what MessageLog recorded with an
// expected list. The log, the injected input, the activation and the capture outlive a single
// test, so SetUp and TearDown both bring them back to a known state.
class WindowManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A custom answer goes first, because the calls below can themselves send messages to
        // windows. An empty Only list records everything. Clear has to follow Pump, or messages
        // left in the queue would show up in the test's first Take.
        Log().SetAnswer(nullptr);
        Log().Only({});
        test::ResetInput();
        test::DeactivateApp();
        // Cleanup: a status here changes nothing the test checks.
        (void)ReleaseCapture();
        Pump();
        Log().Clear();
    }
    void TearDown() override
    {
        // The test's answer must be gone before the windows are destroyed; otherwise it would
        // still be consulted for the messages that destruction sends.
        Log().SetAnswer(nullptr);
        // Cleanup: a status here changes nothing the test checks.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            (void)DestroyWindow(*it);
        // Delivers whatever destruction left queued while nothing is checked any more, so that the
        // Clear below removes it from the log.
        Pump();
        Log().Only({});
        Log().Clear();
        test::ResetInput();
    }
    static MessageLog& Log() { return MessageLog::Get(); }
    // Takes a rectangle with exclusive right and bottom edges and hands on a width and height:
    // Rect{10, 10, 210, 110} becomes 200 x 100 at (10, 10). With kWsChild the rectangle is in the
    // parent's client coordinates; for a popup the last argument is the owner. A window made with
    // kWsVisible is shown and activated during creation, so tests that count messages clear the
    // log afterwards.
    HWND Make(uint32_t style, uint32_t exStyle, Rect r, HWND parent = nullptr)
    {
        HWND w = CreateWindowEx(exStyle, MessageLog::ClassName(), u"", style, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, parent, 0, nullptr, nullptr);
        made_.push_back(w);
        return w;
    }
    static void Pump() { kvtest::PumpMessages(kvtest::Keys::Translated); }
    // Kept in creation order, so TearDown's backward walk meets children and owned windows before
    // the window they belong to. Handles a test has already destroyed stay in the list. The
    // z-order test also uses it to leave out windows it did not make.
    std::vector<HWND> made_;
};

TEST_F(WindowManagerTest, OutsetsFollowTheStyleTable)
{
    struct Case {
        uint32_t style, exStyle;
        int32_t frame, caption;
    };
    // A thick frame is 4 wide, a caption without one gets 3, a plain border 1, and a client edge
    // adds 2 (the last row: 1 + 2). The caption is 19 high, or 15 with kWsExToolWindow, which adds
    // nothing to a window that has no caption.
    const Case kCases[] = {
        {kOverlappedWindow, 0, 4, 19},
        {kWsCaption | kWsSysMenu, kWsExWindowEdge, 3, 19},
        {kWsCaption | kWsThickFrame, kWsExToolWindow, 4, 15},
        {kWsCaption | kWsBorder, kWsExToolWindow, 3, 15},
        {kWsCaption, kWsExDlgModalFrame, 3, 19},
        {kWsPopup | kWsBorder, 0, 1, 0},
        {kWsPopup | kWsDlgFrame, 0, 3, 0},
        {kWsPopup, kWsExDlgModalFrame, 3, 0},
        {kWsPopup, kWsExToolWindow | kWsExLayered, 0, 0},
        {kWsPopup | kWsBorder, kWsExClientEdge, 3, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.style << " " << c.exStyle);
        // Outsets are measured outward from the client area, so left and top are negative. The
        // first row gives (-4, -23, 4, 4).
        Rect o = NonClientOutsets(c.style, c.exStyle);
        EXPECT_EQ(o.left, -c.frame);
        EXPECT_EQ(o.top, -c.frame - c.caption);
        EXPECT_EQ(o.right, c.frame);
        EXPECT_EQ(o.bottom, c.frame);
        // The window is 300 x 300 at (100, 200). For the first row this makes a client area of 292
        // x 273 whose origin is at (104, 223) on screen.
        HWND w = Make(c.style, c.exStyle, Rect{100, 200, 400, 500});
        Rect client;
        ASSERT_TRUE(GetClientRect(w, client));
        EXPECT_EQ(client.right, 300 - 2 * c.frame);
        EXPECT_EQ(client.bottom, 300 - 2 * c.frame - c.caption);
        Point origin{0, 0};
        ASSERT_TRUE(ClientToScreen(w, origin));
        EXPECT_EQ(origin.x, 100 + c.frame);
        EXPECT_EQ(origin.y, 200 + c.frame + c.caption);
        // Hit testing takes screen coordinates; (250, 350) is the middle of the window.
        EXPECT_EQ(SendMessage(w, kMsgNcHitTest, 0, Pack(250, 350)), kHtClient);
        if (c.caption != 0) {
            // The first caption row lies directly below the top frame, at y = 204 for a 4-pixel
            // frame.
            EXPECT_EQ(SendMessage(w, kMsgNcHitTest, 0, Pack(250, 200 + c.frame)), kHtCaption);
        }
        if ((c.style & kWsThickFrame) != 0) {
            // Right and bottom edges are exclusive, so (399, 499) is the last pixel that still
            // belongs to the window.
            EXPECT_EQ(SendMessage(w, kMsgNcHitTest, 0, Pack(399, 499)), kHtBottomRight);
        }
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(w);
    }
}

TEST_F(WindowManagerTest, ChildrenLiveInTheirParentsClientArea)
{
    HWND parent = Make(kOverlappedWindow, 0, Rect{100, 50, 500, 450});
    HWND child = Make(kWsChild | kWsBorder | kWsVisible, 0, Rect{10, 20, 40, 60}, parent);
    Rect r;
    ASSERT_TRUE(GetWindowRect(child, r));
    // Parent client origin: (100 + 4, 50 + 4 + 19).
    EXPECT_EQ(r.left, 114);
    EXPECT_EQ(r.top, 93);
    EXPECT_EQ(r.right, 144);
    EXPECT_EQ(r.bottom, 133);
    Point p{0, 0};
    // The child's 1-pixel border puts its client origin at (10 + 1, 20 + 1) in the parent's client
    // area. The call changes the point in place and also returns the shift it applied, packed.
    EXPECT_EQ(MapWindowPoints(child, parent, &p, 1), Pack(11, 21));
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 21);
    // The child's corner (114, 93) plus its 1-pixel border, that is, its client origin on screen.
    Point s{115, 94};
    ASSERT_TRUE(ScreenToClient(child, s));
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetAncestor(child, kGaRoot), parent);
    EXPECT_EQ(GetWindow(parent, kGwChild), child);
    // A child has a parent but no owner; the two relations are kept apart even though GetParent
    // answers with the owner for an owned popup.
    EXPECT_EQ(GetWindow(child, kGwOwner), nullptr);
    EXPECT_EQ(GetWindowLongPtr(child, kGwlpHwndParent), LParam(parent));
    // Moving the parent carries the child along.
    ASSERT_TRUE(MoveWindow(parent, 200, 60, 400, 400, true));
    ASSERT_TRUE(GetWindowRect(child, r));
    // The new client origin of the parent is (204, 83), and the child keeps its offset of (10, 20)
    // inside it.
    EXPECT_EQ(r.left, 214);
    EXPECT_EQ(r.top, 103);
}

TEST_F(WindowManagerTest, MoveWindowSendsPositionThenMoveAndSize)
{
    HWND w = Make(kOverlappedWindow, 0, Rect{10, 10, 210, 110});
    Log().Clear();
    ASSERT_TRUE(MoveWindow(w, 20, 30, 300, 200, true));
    // The size limits are asked for between the two position messages, while the new size can
    // still be changed. kMsgMove and kMsgSize speak of the client area, not the window: origin
    // (24, 53) and size 292 x 173. The lParam of kMsgGetMinMaxInfo is really a pointer, yet
    // entries for it compare as 0 here.
    std::vector<Logged> expected{
        {w, kMsgWindowPosChanging, 0, 0},
        {w, kMsgGetMinMaxInfo, 0, 0},
        {w, kMsgWindowPosChanged, 0, 0},
        {w, kMsgMove, 0, Pack(20 + 4, 30 + 23)},
        {w, kMsgSize, kSizeRestored, Pack(300 - 8, 200 - 27)},
    };
    EXPECT_EQ(Log().Take(), expected);
    // A move without a size change moves only.
    ASSERT_TRUE(SetWindowPos(w, nullptr, 25, 30, 0, 0, kSwpNoSize | kSwpNoZOrder | kSwpNoActivate));
    // With the size unchanged there is no question about limits and no kMsgSize. The flags make
    // the call ignore the zero width and height.
    expected = {{w, kMsgWindowPosChanging, 0, 0}, {w, kMsgWindowPosChanged, 0, 0}, {w, kMsgMove, 0, Pack(29, 53)}};
    EXPECT_EQ(Log().Take(), expected);
}

TEST_F(WindowManagerTest, ShowingMinimisingMaximisingAndRestoring)
{
    HWND w = Make(kOverlappedWindow, 0, Rect{10, 10, 210, 110});
    Log().Clear();
    // The return value says whether the window was visible before, not whether the call worked.
    EXPECT_FALSE(ShowWindow(w, kSwShow));
    // SetUp left the application inactive, so showing the window also brings kMsgActivateApp
    // before the window's own activation. Focus comes last. Creation fixed the place and size
    // already, hence no kMsgMove or kMsgSize.
    std::vector<Logged> expected{
        {w, kMsgShowWindow, 1, 0},  {w, kMsgWindowPosChanging, 0, 0}, {w, kMsgWindowPosChanged, 0, 0},
        {w, kMsgActivateApp, 1, 0}, {w, kMsgNcActivate, 1, 0},        {w, kMsgActivate, kWaActive, 0},
        {w, kMsgSetFocus, 0, 0},
    };
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_NE(GetWindowLongPtr(w, kGwlStyle) & kWsVisible, 0);
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetFocus(), w);

    Log().Only({kMsgMove, kMsgSize});
    EXPECT_TRUE(ShowWindow(w, kSwShowMinimized));
    // A minimised window is parked far off screen with an empty client area, which is why the size
    // is 0 x 0 and the origin is the parking position itself, without the frame and caption added.
    expected = {{w, kMsgMove, 0, Pack(-32000, -32000)}, {w, kMsgSize, kSizeMinimized, 0}};
    EXPECT_EQ(Log().Take(), expected);
    Rect r, client;
    EXPECT_TRUE(GetWindowRect(w, r));
    EXPECT_TRUE(GetClientRect(w, client));
    EXPECT_EQ(r.left, kMinimizedPosition);
    EXPECT_EQ(r.top, kMinimizedPosition);
    EXPECT_EQ(client.right, 0);
    EXPECT_TRUE(IsIconic(w));
    // The placement keeps the normal rectangle (10, 10) - (210, 110) while GetWindowRect reports
    // the parking position; restoring depends on it.
    WindowPlacement placement;
    ASSERT_TRUE(GetWindowPlacement(w, placement));
    EXPECT_EQ(placement.showCmd, uint32_t(kSwShowMinimized));
    EXPECT_EQ(placement.normalPosition.left, 10);
    EXPECT_EQ(placement.normalPosition.bottom, 110);

    // Maximised: the work area (the 1920 x 1080 monitor less its 40-pixel task bar)
    // with the side and bottom frames outside it.
    EXPECT_TRUE(ShowWindow(w, kSwShowMaximized));
    // The client area starts at (0, 19), directly under the caption, so the window's own corner is
    // at (0 - 4, 19 - 23) = (-4, -4). The client height is 1080 - 40 - 19 = 1021.
    expected = {{w, kMsgMove, 0, Pack(0, 19)}, {w, kMsgSize, kSizeMaximized, Pack(1920, 1080 - 40 - 19)}};
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_TRUE(GetWindowRect(w, r));
    EXPECT_EQ(r.left, -4);
    EXPECT_EQ(r.right, 1924);
    EXPECT_TRUE(IsZoomed(w));
    EXPECT_FALSE(IsIconic(w));

    EXPECT_TRUE(ShowWindow(w, kSwRestore));
    // Restoring returns to the normal rectangle, not to the minimised state that came before
    // maximising: origin (10 + 4, 10 + 23), client size 200 - 8 by 100 - 27.
    expected = {{w, kMsgMove, 0, Pack(14, 33)}, {w, kMsgSize, kSizeRestored, Pack(192, 73)}};
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_FALSE(IsZoomed(w));

    Log().Only({});
    EXPECT_TRUE(ShowWindow(w, kSwHide));
    // Hiding the active window takes its activation and focus after the position messages. No
    // other window here can take over, so none is active afterwards, yet the application is not
    // told that it became inactive.
    expected = {{w, kMsgShowWindow, 0, 0}, {w, kMsgWindowPosChanging, 0, 0},  {w, kMsgWindowPosChanged, 0, 0},
                {w, kMsgNcActivate, 0, 0}, {w, kMsgActivate, kWaInactive, 0}, {w, kMsgKillFocus, 0, 0}};
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(WindowManagerTest, ShowCommandsActivateAndChangeState)
{
    struct Case {
        int command;
        bool activates, iconic, zoomed;
    };
    // Pairs to keep apart: kSwShowMinimized activates while kSwMinimize and kSwShowMinNoActive do
    // not, and kSwShow activates while kSwShowNa does not.
    const Case kCases[] = {
        {kSwShowNormal, true, false, false},
        {kSwShowMinimized, true, true, false},
        {kSwShowMaximized, true, false, true},
        {kSwShowNoActivate, false, false, false},
        {kSwShow, true, false, false},
        {kSwMinimize, false, true, false},
        {kSwShowMinNoActive, false, true, false},
        {kSwShowNa, false, false, false},
    };
    HWND other = Make(kOverlappedWindow | kWsVisible, 0, Rect{500, 500, 700, 700});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.command);
        // Puts activation back on the other window in every round; otherwise a command that must
        // not activate could not be told from one that does.
        SetActiveWindow(other);
        HWND w = Make(kOverlappedWindow, 0, Rect{0, 0, 200, 200});
        Log().Only({kMsgShowWindow, kMsgSize});
        Log().Clear();
        EXPECT_FALSE(ShowWindow(w, c.command));
        std::vector<Logged> log = Log().Take();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), (Logged{w, kMsgShowWindow, 1, 0}));
        // A plain show logs only kMsgShowWindow, so the last entry is that message with wParam 1.
        // Minimising or maximising adds kMsgSize as a second entry, and its wParam is the state
        // code.
        WPARAM code = c.iconic ? kSizeMinimized : c.zoomed ? kSizeMaximized : kSizeRestored;
        EXPECT_EQ(log.size(), code == kSizeRestored ? 1u : 2u);
        EXPECT_EQ(log.back().wParam, log.size() == 2 ? code : WPARAM{1});
        EXPECT_TRUE(IsWindowVisible(w));
        EXPECT_EQ(IsIconic(w), c.iconic);
        EXPECT_EQ(IsZoomed(w), c.zoomed);
        EXPECT_EQ(GetActiveWindow(), c.activates ? w : other);
        EXPECT_TRUE(ShowWindow(w, kSwShowNa));
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(w);
    }
}

TEST_F(WindowManagerTest, OwnedWindowsHideAndReturnWithTheirOwner)
{
    HWND owner = Make(kOverlappedWindow | kWsVisible, 0, Rect{0, 0, 200, 200});
    HWND owned = Make(kWsPopup | kWsBorder | kWsVisible, 0, Rect{20, 20, 80, 80}, owner);
    // Made without kWsVisible, to show that the owner brings back only the windows it hid itself.
    HWND hidden = Make(kWsPopup | kWsBorder, 0, Rect{20, 20, 80, 80}, owner);
    Log().Only({kMsgShowWindow});
    Log().Clear();
    ShowWindow(owner, kSwMinimize);
    // The lParam tells an owned window that its owner caused the change. The window that was
    // already hidden hears nothing, either now or on restore.
    std::vector<Logged> expected{{owned, kMsgShowWindow, 0, kSwParentClosing}};
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_FALSE(IsWindowVisible(owned));
    ShowWindow(owner, kSwRestore);
    expected = {{owned, kMsgShowWindow, 1, kSwParentOpening}};
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_TRUE(IsWindowVisible(owned));
    EXPECT_FALSE(IsWindowVisible(hidden));
}

TEST_F(WindowManagerTest, DefaultProcedureAsksParentsAndCloses)
{
    HWND a = Make(kOverlappedWindow, 0, Rect{0, 0, 200, 200});
    HWND child = Make(kWsChild | kWsVisible, 0, Rect{0, 0, 50, 50}, a);
    Log().Only({kMsgSetCursor, kMsgDestroy, kMsgNcDestroy});
    Log().Clear();
    LPARAM where = Pack(kHtClient, kMsgMouseMove);
    EXPECT_EQ(SendMessage(child, kMsgSetCursor, Param(child), where), 0);
    // Returning a value answers the message in place of the default handling; an empty optional
    // lets the default procedure run. Only the parent answers here, so the child still reaches its
    // default procedure and passes the question on.
    Log().SetAnswer([a](HWND w, uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (w == a && m == kMsgSetCursor)
            return 1;
        return std::nullopt;
    });
    EXPECT_EQ(SendMessage(child, kMsgSetCursor, Param(child), where), 1);
    // Two sends give four entries, because the child's default procedure asks the parent each time
    // with the same parameters. The parent's 0 lets the child answer 0, and its 1 becomes the
    // child's answer.
    std::vector<Logged> expected{{child, kMsgSetCursor, Param(child), where},
                                 {a, kMsgSetCursor, Param(child), where},
                                 {child, kMsgSetCursor, Param(child), where},
                                 {a, kMsgSetCursor, Param(child), where}};
    EXPECT_EQ(Log().Take(), expected);
    // Closing destroys: the window first, then its children, each told last with
    // kMsgNcDestroy.
    SendMessage(a, kMsgClose, 0, 0);
    expected = {
        {a, kMsgDestroy, 0, 0}, {child, kMsgDestroy, 0, 0}, {child, kMsgNcDestroy, 0, 0}, {a, kMsgNcDestroy, 0, 0}};
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_FALSE(IsWindow(a));
}

TEST_F(WindowManagerTest, ActivationBetweenTwoWindowsAndOfTheApplication)
{
    HWND a = Make(kOverlappedWindow, 0, Rect{0, 0, 200, 200});
    HWND b = Make(kOverlappedWindow, 0, Rect{300, 0, 500, 200});
    ShowWindow(a, kSwShowNa);
    ShowWindow(b, kSwShowNa);
    SetActiveWindow(a);
    Log().Only({kMsgNcActivate, kMsgActivate, kMsgKillFocus, kMsgSetFocus, kMsgActivateApp});
    Log().Clear();
    EXPECT_EQ(SetActiveWindow(b), a);
    // The old window is told first, then the new one, each with the other's handle; focus moves
    // only after both. The application was active already, so kMsgActivateApp is absent.
    std::vector<Logged> expected{
        {a, kMsgNcActivate, 0, 0},       {a, kMsgActivate, kWaInactive, LParam(b)},
        {b, kMsgNcActivate, 1, 0},       {b, kMsgActivate, kWaActive, LParam(a)},
        {a, kMsgKillFocus, Param(b), 0}, {b, kMsgSetFocus, Param(a), 0},
    };
    EXPECT_EQ(Log().Take(), expected);

    test::DeactivateApp();
    // No window takes over, so the partner handle is 0 throughout. Every window learns that the
    // application went inactive before the focus is taken away.
    expected = {{b, kMsgNcActivate, 0, 0},
                {b, kMsgActivate, kWaInactive, 0},
                {b, kMsgActivateApp, 0, 0},
                {a, kMsgActivateApp, 0, 0},
                {b, kMsgKillFocus, 0, 0}};
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_EQ(GetActiveWindow(), nullptr);

    // Gaining the application back: every window hears of it, front first.
    SetActiveWindow(a);
    expected = {{a, kMsgActivateApp, 1, 0},
                {b, kMsgActivateApp, 1, 0},
                {a, kMsgNcActivate, 1, 0},
                {a, kMsgActivate, kWaActive, 0},
                {a, kMsgSetFocus, 0, 0}};
    EXPECT_EQ(Log().Take(), expected);
}

TEST_F(WindowManagerTest, ClickActivationAndItsAnswers)
{
    HWND a = Make(kOverlappedWindow | kWsVisible, 0, Rect{0, 0, 200, 200});
    HWND b = Make(kOverlappedWindow | kWsVisible, 0, Rect{300, 0, 500, 200});
    SetActiveWindow(a);
    // Puts the pointer over b's client area and delivers the move now, so that the list below
    // holds only what the press causes.
    test::MouseMove(Point{350, 50});
    Pump();
    Log().Only({kMsgNcHitTest, kMsgMouseActivate, kMsgNcActivate, kMsgActivate, kMsgKillFocus, kMsgSetFocus,
                kMsgSetCursor, kMsgLButtonDown});
    Log().Clear();
    test::MouseDown(test::Button::kLeft);
    Pump();
    // The press waits until activation, focus and the cursor question are done. Activation by
    // mouse is marked kWaClickActive. The hit test uses screen coordinates, while the press uses
    // client ones: b's client origin is (304, 23), which gives (46, 27).
    std::vector<Logged> expected{
        {b, kMsgNcHitTest, 0, Pack(350, 50)},
        {b, kMsgMouseActivate, Param(b), Pack(kHtClient, kMsgLButtonDown)},
        {a, kMsgNcActivate, 0, 0},
        {a, kMsgActivate, kWaInactive, LParam(b)},
        {b, kMsgNcActivate, 1, 0},
        {b, kMsgActivate, kWaClickActive, LParam(a)},
        {a, kMsgKillFocus, Param(b), 0},
        {b, kMsgSetFocus, Param(a), 0},
        {b, kMsgSetCursor, Param(b), Pack(kHtClient, kMsgLButtonDown)},
        {b, kMsgLButtonDown, kMkLButton, Pack(350 - 304, 50 - 23)},
    };
    EXPECT_EQ(Log().Take(), expected);
    test::MouseUp(test::Button::kLeft);

    // An answer that eats the click activates without the press.
    SetActiveWindow(a);
    Pump();
    Log().SetAnswer([](HWND, uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == kMsgMouseActivate)
            return kMaActivateAndEat;
        return std::nullopt;
    });
    Log().Only({kMsgLButtonDown});
    Log().Clear();
    test::MouseDown(test::Button::kLeft);
    Pump();
    EXPECT_EQ(Log().Take(), std::vector<Logged>{});
    EXPECT_EQ(GetActiveWindow(), b);
    test::MouseUp(test::Button::kLeft);
    Pump();

    // A disabled window swallows the click: only the cursor question, with kHtError.
    SetActiveWindow(a);
    EnableWindow(b, false);
    Log().Only({});
    Log().Clear();
    test::MouseDown(test::Button::kLeft);
    test::MouseUp(test::Button::kLeft);
    Pump();
    expected = {{b, kMsgSetCursor, Param(b), Pack(kHtError, kMsgLButtonDown)},
                {b, kMsgSetCursor, Param(b), Pack(kHtError, kMsgLButtonUp)}};
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_EQ(GetActiveWindow(), a);
    EnableWindow(b, true);
    SetActiveWindow(b);

    // A child asks its parent first.
    Log().SetAnswer(nullptr);
    // On screen the child covers (4, 23) - (54, 73), so the pointer at (10, 30) is over it. The
    // custom answer had to be removed first, or the child would answer kMsgMouseActivate itself
    // and its parent would not be asked.
    HWND child = Make(kWsChild | kWsVisible, 0, Rect{0, 0, 50, 50}, a);
    test::MouseMove(Point{10, 30});
    Log().Only({kMsgMouseActivate});
    Log().Clear();
    test::MouseDown(test::Button::kLeft);
    Pump();
    // The wParam names the top-level window in both entries, even in the one sent to the child.
    expected = {{child, kMsgMouseActivate, Param(a), Pack(kHtClient, kMsgLButtonDown)},
                {a, kMsgMouseActivate, Param(a), Pack(kHtClient, kMsgLButtonDown)}};
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_EQ(GetActiveWindow(), a);
    // Losing a child leaves its window active.
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(child);
    EXPECT_EQ(GetActiveWindow(), a);
}

TEST_F(WindowManagerTest, EnablingMovesTheFocusAndTells)
{
    HWND a = Make(kOverlappedWindow | kWsVisible, 0, Rect{0, 0, 200, 200});
    ASSERT_EQ(GetFocus(), a);
    Log().Clear();
    // The return value says whether the window was disabled before the call, so the first call
    // answers false and the repeated one true. The repeat changes nothing and sends nothing.
    EXPECT_FALSE(EnableWindow(a, false));
    std::vector<Logged> expected{{a, kMsgKillFocus, 0, 0}, {a, kMsgEnable, 0, 0}};
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_FALSE(IsWindowEnabled(a));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_NE(GetWindowLongPtr(a, kGwlStyle) & kWsDisabled, 0);
    EXPECT_TRUE(EnableWindow(a, false));
    EXPECT_EQ(Log().Take(), std::vector<Logged>{});
    EXPECT_TRUE(EnableWindow(a, true));
    // Enabling does not give back the focus that disabling took: kMsgEnable is the only message.
    expected = {{a, kMsgEnable, 1, 0}};
    EXPECT_EQ(Log().Take(), expected);
}

TEST_F(WindowManagerTest, DrivenResizeRunsTheSizeLoop)
{
    HWND a = Make(kOverlappedWindow | kWsVisible, 0, Rect{100, 100, 300, 250});
    Log().Only({kMsgEnterSizeMove, kMsgGetMinMaxInfo, kMsgSizing, kMsgMoving, kMsgWindowPosChanging,
                kMsgWindowPosChanged, kMsgMove, kMsgSize, kMsgCaptureChanged, kMsgExitSizeMove});
    Log().Clear();
    test::DragFrame(a, kHtBottomRight, Point{30, 20}, 2);
    // Client 192 x 123 grows by (15, 10) per step.
    std::vector<Logged> expected{
        {a, kMsgEnterSizeMove, 0, 0},
        {a, kMsgGetMinMaxInfo, 0, 0},
        {a, kMsgSizing, kWmszBottomRight, 0},
        {a, kMsgWindowPosChanging, 0, 0},
        {a, kMsgGetMinMaxInfo, 0, 0},
        {a, kMsgWindowPosChanged, 0, 0},
        {a, kMsgSize, kSizeRestored, Pack(207, 133)},
        {a, kMsgSizing, kWmszBottomRight, 0},
        {a, kMsgWindowPosChanging, 0, 0},
        {a, kMsgGetMinMaxInfo, 0, 0},
        {a, kMsgWindowPosChanged, 0, 0},
        {a, kMsgSize, kSizeRestored, Pack(222, 143)},
        {a, kMsgCaptureChanged, 0, 0},
        {a, kMsgExitSizeMove, 0, 0},
    };
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_EQ(GetCapture(), nullptr);

    // The tracking sizes bound the drag; the opposite edge stays.
    Log().SetAnswer([](HWND, uint32_t m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m != kMsgGetMinMaxInfo)
            return std::nullopt;
        // The message's lParam points at the sender's own structure; what is written here is what
        // the drag is then limited by.
        auto* info = reinterpret_cast<MinMaxInfo*>(l);
        info->minTrackSize = Point{150, 100};
        info->maxTrackSize = Point{260, 180};
        return 0;
    });
    test::DragFrame(a, kHtBottomRight, Point{100, 100}, 3);
    Rect r;
    EXPECT_TRUE(GetWindowRect(a, r));
    // The window was 230 x 170 after the first drag. Adding 100 each way would give 330 x 270, so
    // both maximum sizes apply.
    EXPECT_EQ(r.right - r.left, 260);
    EXPECT_EQ(r.bottom - r.top, 180);
    test::DragFrame(a, kHtLeft, Point{200, 0}, 1);
    EXPECT_TRUE(GetWindowRect(a, r));
    // Pulling the left edge 200 to the right would leave a width of 60. The minimum of 150 holds,
    // measured from the fixed right edge: 360 - 150 = 210.
    EXPECT_EQ(r.right, 360);
    EXPECT_EQ(r.left, 210);
    Log().Clear();
    test::DragFrame(a, kHtCaption, Point{-10, 5}, 1);
    EXPECT_TRUE(GetWindowRect(a, r));
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 105);
    Log().Only({kMsgMoving});
}

// Enumeration callback: lParam is the address of the vector to fill, which must outlive the
// enumeration, and returning true keeps it going.
bool CollectWindow(HWND window, LPARAM lParam)
{
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(window);
    return true;
}

TEST_F(WindowManagerTest, ZOrderHitTestingAndEnumeration)
{
    HWND owner = Make(kOverlappedWindow | kWsVisible, 0, Rect{0, 0, 400, 400});
    HWND owned = Make(kWsPopup | kWsBorder | kWsVisible, 0, Rect{50, 50, 150, 150}, owner);
    HWND other = Make(kOverlappedWindow | kWsVisible, 0, Rect{0, 0, 600, 600});
    HWND topmost = Make(kWsPopup | kWsVisible, kWsExTopmost, Rect{0, 0, 60, 60});
    // A child wider than its parent's client area: (4, 23) - (504, 523) on screen.
    HWND child = Make(kWsChild | kWsVisible, 0, Rect{0, 0, 500, 500}, owner);
    // Lists this test's top-level windows from front to back. Children are not enumerated, and
    // windows of the thread that the test did not make are filtered out through made_.
    auto order = [&] {
        std::vector<HWND> all, mine;
        // The checks below see the outcome; the status adds nothing.
        (void)EnumThreadWindows(CurrentThreadId(), &CollectWindow, reinterpret_cast<LPARAM>(&all));
        for (HWND h : all)
            if (std::find(made_.begin(), made_.end(), h) != made_.end())
                mine.push_back(h);
        return mine;
    };
    EXPECT_EQ(order(), (std::vector<HWND>{topmost, other, owned, owner}));
    ASSERT_TRUE(BringWindowToTop(owner));
    // Raising the owner takes its owned window along, still directly above it, but neither passes
    // the topmost window.
    EXPECT_EQ(order(), (std::vector<HWND>{topmost, owned, owner, other}));
    EXPECT_EQ(GetWindow(owned, kGwOwner), owner);
    EXPECT_EQ(GetParent(owned), owner);
    EXPECT_EQ(GetAncestor(owned, kGaRootOwner), owner);

    EXPECT_EQ(WindowFromPoint(Point{55, 55}), topmost);
    EXPECT_EQ(WindowFromPoint(Point{100, 100}), owned);
    EnableWindow(owned, false);
    // A disabled window is skipped and the search goes on beneath it: from the owned popup to the
    // child, then to the owner itself.
    EXPECT_EQ(WindowFromPoint(Point{100, 100}), child);
    EnableWindow(child, false);
    EXPECT_EQ(WindowFromPoint(Point{100, 100}), owner);
    EXPECT_EQ(WindowFromPoint(Point{200, 10}), owner);   // the caption
    EXPECT_EQ(WindowFromPoint(Point{450, 450}), other);  // the child is clipped to its parent
    ShowWindow(topmost, kSwHide);
    // The owned popup and the child also cover this point, but both are still disabled, so the
    // owner is found.
    EXPECT_EQ(WindowFromPoint(Point{55, 55}), owner);
    EXPECT_EQ(WindowFromPoint(Point{700, 700}), nullptr);

    ASSERT_TRUE(SetWindowPos(other, kHwndTopmost, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize | kSwpNoActivate));
    // The window enters the topmost group at its front. The hidden topmost window is still
    // enumerated.
    EXPECT_EQ(order(), (std::vector<HWND>{other, topmost, owned, owner}));
    EXPECT_NE(GetWindowLongPtr(other, kGwlExStyle) & kWsExTopmost, 0);
    // Destroying the owner takes its owned window along.
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(owner);
    EXPECT_FALSE(IsWindow(owned));
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowManagerTest, CaptureRoutesTheMouse)
{
    HWND a = Make(kOverlappedWindow | kWsVisible, 0, Rect{0, 0, 200, 200});
    HWND b = Make(kOverlappedWindow | kWsVisible, 0, Rect{300, 0, 500, 200});
    Log().Only({kMsgMouseMove, kMsgCaptureChanged});
    Log().Clear();
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(GetCapture(), a);
    test::MouseMove(Point{350, 50});
    test::MouseMove(Point{-10, 5});
    Pump();
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_TRUE(ReleaseCapture());
    test::MouseMove(Point{350, 50});
    Pump();
    // While a holds the capture it gets moves anywhere, in its own client coordinates: (350 - 4,
    // 50 - 23), and negative ones for a point outside it. The loser of the capture is told who
    // took it, or 0 on a plain release.
    std::vector<Logged> expected{
        {a, kMsgMouseMove, 0, Pack(346, 27)},  {a, kMsgMouseMove, 0, Pack(-14, -18)},
        {a, kMsgCaptureChanged, 0, LParam(b)}, {b, kMsgCaptureChanged, 0, 0},
        {b, kMsgMouseMove, 0, Pack(46, 27)},
    };
    EXPECT_EQ(Log().Take(), expected);
    EXPECT_EQ(GetCapture(), nullptr);
    // Destroying the window that holds the capture must also give the capture up, so that no dead
    // handle stays behind.
    SetCapture(b);
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(b);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowManagerTest, KeysCarryTheirStateAndTranslateToCharacters)
{
    HWND a = Make(kOverlappedWindow | kWsVisible, 0, Rect{0, 0, 200, 200});
    // Static so that the answer below can reach it without a capture. It therefore keeps its
    // contents between runs and has to be cleared.
    static std::vector<uint16_t> s_shiftSeen;
    s_shiftSeen.clear();
    Log().SetAnswer([](HWND, uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == kMsgKeyDown || m == kMsgChar || m == kMsgKeyUp)
            s_shiftSeen.push_back(GetKeyState(kVkShift) & 0x8000);
        return std::nullopt;
    });
    Log().Only({kMsgKeyDown, kMsgKeyUp, kMsgChar, kMsgSysKeyDown, kMsgSysKeyUp, kMsgSysChar});
    Log().Clear();
    test::KeyDown(kVkShift);
    test::KeyDown('K');
    test::KeyUp('K');
    test::KeyUp(kVkShift);
    // Dispatched after every key is up: each message still sees its own moment.
    Pump();
    auto log = Log().Take();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1].message, kMsgKeyDown);
    EXPECT_EQ(log[1].wParam, WPARAM{'K'});
    EXPECT_EQ((log[1].lParam >> 16) & 0xFF, 0x25);  // scan code of K
    // The character message follows its key press and repeats that press's lParam. Shift makes it
    // an upper-case K.
    EXPECT_EQ(log[2], (Logged{a, kMsgChar, 'K', log[1].lParam}));
    EXPECT_EQ(log[3].message, kMsgKeyUp);
    EXPECT_NE(log[3].lParam & (1L << 31), 0);
    // Shift reads as down for every message except its own release, although all keys were up
    // before the first dispatch. The state belongs to the message being handled, while
    // GetAsyncKeyState reports the present.
    EXPECT_EQ(s_shiftSeen, (std::vector<uint16_t>{0x8000, 0x8000, 0x8000, 0x8000, 0}));
    EXPECT_EQ(GetAsyncKeyState(kVkShift), 0);

    test::KeyDown('K');
    test::KeyUp('K');
    test::KeyDown(kVkControl);
    test::KeyDown('A');
    test::KeyUp('A');
    test::KeyUp(kVkControl);
    test::KeyDown(kVkMenu);
    test::KeyDown('F');
    test::KeyUp('F');
    test::KeyUp(kVkMenu);
    Pump();
    std::vector<uint32_t> messages;
    std::vector<WPARAM> chars;
    for (const Logged& m : Log().Take()) {
        messages.push_back(m.message);
        if (m.message == kMsgChar || m.message == kMsgSysChar)
            chars.push_back(m.wParam);
    }
    // Control leaves the ordinary key messages in place, whereas kVkMenu turns its own press and
    // release, and those of the key held with it, into the system variants.
    EXPECT_EQ(messages, (std::vector<uint32_t>{kMsgKeyDown, kMsgChar, kMsgKeyUp, kMsgKeyDown, kMsgKeyDown, kMsgChar,
                                               kMsgKeyUp, kMsgKeyUp, kMsgSysKeyDown, kMsgSysKeyDown, kMsgSysChar,
                                               kMsgSysKeyUp, kMsgSysKeyUp}));
    // Without shift the letter is lower case, control with A gives character code 1, and the
    // system character is a plain f.
    EXPECT_EQ(chars, (std::vector<WPARAM>{'k', 1, 'f'}));
}

TEST_F(WindowManagerTest, ExtraButtonsAndTheWheel)
{
    HWND a = Make(kOverlappedWindow | kWsVisible, 0, Rect{0, 0, 200, 200});
    test::MouseMove(Point{50, 50});
    Log().Only({kMsgXButtonDown, kMsgXButtonUp, kMsgMouseWheel, kMsgNcLButtonDown});
    Log().Clear();
    test::MouseDown(test::Button::kX2);
    test::MouseUp(test::Button::kX2);
    test::MouseDown(test::Button::kX1);
    test::MouseUp(test::Button::kX1);
    test::MouseWheel(-120);
    test::MouseMove(Point{50, 10});
    test::MouseDown(test::Button::kLeft);
    test::MouseUp(test::Button::kLeft);
    Pump();
    // The high half of wParam is the button number and the low half the buttons still held, which
    // is why a release has an empty low half. Button messages use client coordinates; the wheel
    // and the caption press use screen ones. A wheel turn of -120 is 0xFF88 in 16 bits.
    std::vector<Logged> expected{
        {a, kMsgXButtonDown, (WPARAM{kXButton2} << 16) | kMkXButton2, Pack(46, 27)},
        {a, kMsgXButtonUp, WPARAM{kXButton2} << 16, Pack(46, 27)},
        {a, kMsgXButtonDown, (WPARAM{kXButton1} << 16) | kMkXButton1, Pack(46, 27)},
        {a, kMsgXButtonUp, WPARAM{kXButton1} << 16, Pack(46, 27)},
        {a, kMsgMouseWheel, WPARAM{0xFF88} << 16, Pack(50, 50)},
        {a, kMsgNcLButtonDown, kHtCaption, Pack(50, 10)},
    };
    EXPECT_EQ(Log().Take(), expected);
}

TEST_F(WindowManagerTest, CreationWordsTextsAndOwningProcess)
{
    Log().Only({kMsgNcCreate, kMsgCreate});
    HWND w = CreateWindowEx(0, MessageLog::ClassName(), u"Gr\u00f6\u00dfe", kOverlappedWindow, 5, 6, 70, 80, nullptr, 0,
                            nullptr, nullptr);
    made_.push_back(w);
    ASSERT_NE(w, nullptr);
    std::vector<Logged> expected{{w, kMsgNcCreate, 0, 0}, {w, kMsgCreate, 0, 0}};
    EXPECT_EQ(Log().Take(), expected);
    char utf8[16];
    // Five characters but seven bytes, since two of them take two bytes each in UTF-8. The count
    // leaves out the terminator.
    EXPECT_EQ(GetWindowTextA(w, utf8, sizeof utf8), 7);
    // The literal is split because a hex escape would otherwise take the following e as another
    // digit.
    EXPECT_STREQ(utf8, "Gr\xC3\xB6\xC3\x9F"
                       "e");
    // Room for three bytes and a terminator would cut the two-byte third character in half, so
    // only the first two are copied.
    EXPECT_EQ(GetWindowTextA(w, utf8, 4), 2);  // never half a character
    ASSERT_TRUE(SetWindowTextA(w, "\xE2\x9C\x93 ok"));
    char16_t wide[8];
    // The check mark takes three bytes in UTF-8 but one UTF-16 unit, so the length is 4.
    EXPECT_EQ(GetWindowTextLengthW(w), 4);
    EXPECT_EQ(GetWindowTextW(w, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide), u"\u2713 ok");

    // Four extra bytes hold a whole pointer.
    const intptr_t pointer = static_cast<intptr_t>(0x123456789ABCDEF0ULL);
    SetWindowLongPtr(w, 0, pointer);
    EXPECT_EQ(GetWindowLongPtr(w, 0), pointer);
    // The pointer takes bytes 0 to 7; storing it must not show at offset 8.
    EXPECT_EQ(GetWindowLongPtr(w, 8), 0);
    SetWindowLongPtr(w, kGwlpUserData, 0x4A77696E);
    EXPECT_EQ(GetWindowLongPtr(w, kGwlpUserData), 0x4A77696E);
    EXPECT_EQ(static_cast<uint32_t>(GetWindowLongPtr(w, kGwlStyle)), kOverlappedWindow);
    EXPECT_EQ(GetClassStyle(w), kCsOwnDc | kCsHRedraw | kCsVRedraw);

    uint32_t pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(w, &pid), CurrentThreadId());
    EXPECT_EQ(pid, static_cast<uint32_t>(getpid()));
    test::SetWindowForeign(w, true);
    GetWindowThreadProcessId(w, &pid);
    EXPECT_NE(pid, static_cast<uint32_t>(getpid()));

    Log().SetAnswer([](HWND, uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == kMsgCreate)
            return -1;
        return std::nullopt;
    });
    size_t before = GetThreadWindows(CurrentThreadId()).size();
    // Answering kMsgCreate with -1 refuses the window. The call is made directly rather than
    // through Make, so no null handle enters made_, and the unchanged count shows that the
    // half-made window was removed.
    EXPECT_EQ(CreateWindowEx(0, MessageLog::ClassName(), u"", kWsPopup, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetThreadWindows(CurrentThreadId()).size(), before);
}

TEST_F(WindowManagerTest, FailedRegistrationsSayWhyInErrno)
{
    auto proc = [](HWND w, uint32_t m, WPARAM wp, LPARAM lp) -> LRESULT { return DefWindowProc(w, m, wp, lp); };
    WindowClassEx good;
    good.proc = proc;
    good.windowExtra = 4;
    good.className = u"KvTest_RegistrationErrors";
    // Has to succeed and stay registered, since the "taken" case below depends on the name being
    // in use.
    ASSERT_NE(RegisterClassEx(good), 0);
    struct Case {
        const char* what;
        WindowClassEx record;
        int error;
    };
    // Each copy spoils one field. All but the nameless one still carry the taken name, so their
    // EINVAL also shows that a malformed record is reported ahead of a name already in use.
    WindowClassEx noName = good, noProc = good, tooMuch = good, negative = good;
    noName.className.clear();
    noProc.proc = nullptr;
    tooMuch.windowExtra = 4097;
    negative.classExtra = -1;
    const Case cases[] = {
        {"taken", good, EEXIST},         {"no name", noName, EINVAL},          {"no procedure", noProc, EINVAL},
        {"4097 bytes", tooMuch, EINVAL}, {"negative bytes", negative, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, so a registration that fails without setting errno
        // cannot pass on an old value.
        errno = 0;
        EXPECT_EQ(RegisterClassEx(c.record), 0);
        EXPECT_EQ(errno, c.error);
    }
    // Frees the name again, so that running the test twice in one process does not fail at the
    // first registration.
    EXPECT_TRUE(UnregisterClass(good.className, nullptr));
}

}  // namespace
}  // namespace platform::ui
