// The looks of the window system's BUTTON and STATIC classes: the pixels each state
// puts in place, repainted at once, and labels in the window's font.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Ui.h"
#include "tests/platform/gdi/WindowPixel.h"
#include "tests/platform/ui/PumpMessages.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;

namespace {

// A system colour as the surface stores it: 0xAARRGGBB, opaque.
uint32_t SysArgb(int index)
{
    uint32_t c = ui::GetSysColor(index);
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

uint32_t ControlPixel(ui::HWND window, int32_t x, int32_t y)
{
    return gdi::testing_pixels::WindowSurfacePixel(window, x, y);
}

// The host hears clicks and reads the button's left inside pixel as it hears them.
std::vector<uint32_t> g_pixelAtClick;

ui::LRESULT LookHostProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (message == ui::kMsgCommand && (wParam >> 16) == ui::kBnClicked)
        g_pixelAtClick.push_back(ControlPixel(reinterpret_cast<ui::HWND>(lParam), 1, 12));
    return ui::DefWindowProc(window, message, wParam, lParam);
}

class ControlLookTest : public testing::Test {
protected:
    // A class an earlier test registered answers false; it is there either way.
    static void SetUpTestSuite() { (void)ui::RegisterWindowClass("ControlLookHost", &LookHostProc); }
    void SetUp() override
    {
        host_ = ui::CreateWindow("ControlLookHost", nullptr, ui::Rect{0, 0, 400, 300});
        ui::ShowWindow(host_, ui::kSwShow);
        Drain();
        g_pixelAtClick.clear();
    }
    void TearDown() override
    {
        // Cleanup: a status here changes nothing the test checks.
        (void)ui::DestroyWindow(host_);
        Drain();
    }
    static void Drain() { kvtest::PumpMessages(kvtest::Keys::AsPosted); }
    ui::HWND Make(const char16_t* className, uint32_t style, int32_t width, int32_t height, const char16_t* text = u"")
    {
        ui::HWND w = ui::CreateWindowEx(0, className, text, ui::kWsChild | ui::kWsVisible | style, 20, 20, width,
                                        height, host_, 7, nullptr, nullptr);
        Drain();
        return w;
    }
    ui::HWND host_ = nullptr;
};

TEST_F(ControlLookTest, EachStatePutsItsColoursInPlace)
{
    enum class Then { kNothing, kCheck, kMixed, kPush, kFocus };
    struct Case {
        const char* name;
        uint32_t style;
        int32_t width, height;
        Then then;
        ui::Point at;
        int color;
    } const kCases[] = {
        // Push buttons, 80 x 24: frame 1 (2 when default), pushed inside, focus at 4.
        {"push frame", ui::kBsPushButton, 80, 24, Then::kNothing, {0, 0}, ui::kColorWindowFrame},
        {"push face", ui::kBsPushButton, 80, 24, Then::kNothing, {1, 1}, ui::kColorBtnFace},
        {"push no focus", ui::kBsPushButton, 80, 24, Then::kNothing, {4, 12}, ui::kColorBtnFace},
        {"default frame", ui::kBsDefPushButton, 80, 24, Then::kNothing, {1, 1}, ui::kColorWindowFrame},
        {"default face", ui::kBsDefPushButton, 80, 24, Then::kNothing, {2, 2}, ui::kColorBtnFace},
        {"pushed", ui::kBsPushButton, 80, 24, Then::kPush, {1, 1}, ui::kColorBtnShadow},
        {"pushed frame", ui::kBsPushButton, 80, 24, Then::kPush, {79, 23}, ui::kColorWindowFrame},
        {"default pushed", ui::kBsDefPushButton, 80, 24, Then::kPush, {2, 2}, ui::kColorBtnShadow},
        {"focus rectangle", ui::kBsPushButton, 80, 24, Then::kFocus, {4, 12}, ui::kColorBtnText},
        {"focus corner", ui::kBsPushButton, 80, 24, Then::kFocus, {75, 19}, ui::kColorBtnText},
        {"inside the focus", ui::kBsPushButton, 80, 24, Then::kFocus, {5, 5}, ui::kColorBtnFace},
        // Check boxes, 100 x 20: the box at (0, 3), 13 x 13.
        {"box frame", ui::kBsCheckBox, 100, 20, Then::kNothing, {0, 3}, ui::kColorWindowFrame},
        {"box empty", ui::kBsCheckBox, 100, 20, Then::kNothing, {6, 9}, ui::kColorWindow},
        {"box face around", ui::kBsCheckBox, 100, 20, Then::kNothing, {6, 1}, ui::kColorBtnFace},
        {"box checked", ui::kBsCheckBox, 100, 20, Then::kCheck, {6, 9}, ui::kColorWindowText},
        {"box check corner", ui::kBsCheckBox, 100, 20, Then::kCheck, {3, 6}, ui::kColorWindowText},
        {"box check edge", ui::kBsCheckBox, 100, 20, Then::kCheck, {9, 12}, ui::kColorWindowText},
        {"box around the check", ui::kBsCheckBox, 100, 20, Then::kCheck, {10, 13}, ui::kColorWindow},
        {"box mixed", ui::kBs3State, 100, 20, Then::kMixed, {6, 9}, ui::kColorBtnShadow},
        {"box pushed", ui::kBsCheckBox, 100, 20, Then::kPush, {1, 4}, ui::kColorBtnFace},
        // Radio buttons: the corners in the face colour, the dot over 4..8.
        {"radio corner", ui::kBsRadioButton, 100, 20, Then::kNothing, {0, 3}, ui::kColorBtnFace},
        {"radio edge", ui::kBsRadioButton, 100, 20, Then::kNothing, {1, 3}, ui::kColorWindowFrame},
        {"radio off", ui::kBsRadioButton, 100, 20, Then::kNothing, {6, 9}, ui::kColorWindow},
        {"radio on", ui::kBsRadioButton, 100, 20, Then::kCheck, {6, 9}, ui::kColorWindowText},
        {"radio dot edge", ui::kBsRadioButton, 100, 20, Then::kCheck, {4, 7}, ui::kColorWindowText},
        {"radio around the dot", ui::kBsRadioButton, 100, 20, Then::kCheck, {3, 6}, ui::kColorWindow},
        // Group boxes, 120 x 60: the frame reaches the bottom corners.
        {"group bottom left", ui::kBsGroupBox, 120, 60, Then::kNothing, {0, 59}, ui::kColorBtnShadow},
        {"group right", ui::kBsGroupBox, 120, 60, Then::kNothing, {119, 58}, ui::kColorBtnShadow},
        {"group inside", ui::kBsGroupBox, 120, 60, Then::kNothing, {60, 40}, ui::kColorBtnFace},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ui::HWND button = Make(ui::kButtonClassName, c.style, c.width, c.height);
        ASSERT_NE(button, nullptr);
        // No messages are taken after the change: the button repaints as it changes.
        switch (c.then) {
            case Then::kNothing: break;
            case Then::kCheck: ui::SendMessage(button, ui::kMsgBmSetCheck, ui::kBstChecked, 0); break;
            case Then::kMixed: ui::SendMessage(button, ui::kMsgBmSetCheck, ui::kBstIndeterminate, 0); break;
            case Then::kPush: ui::SendMessage(button, ui::kMsgBmSetState, 1, 0); break;
            case Then::kFocus: ui::SetFocus(button); break;
        }
        EXPECT_EQ(ControlPixel(button, c.at.x, c.at.y), SysArgb(c.color));
        // Cleanup: a status here changes nothing the test checks.
        (void)ui::DestroyWindow(button);
        Drain();
    }
}

TEST_F(ControlLookTest, AClickIsToldAfterThePushedLookIsGone)
{
    ui::HWND button = Make(ui::kButtonClassName, ui::kBsPushButton, 80, 24, u"OK");
    ui::SendMessage(button, ui::kMsgLButtonDown, ui::kMkLButton, 5 | (5 << 16));
    EXPECT_EQ(ControlPixel(button, 1, 12), SysArgb(ui::kColorBtnShadow));
    ui::SendMessage(button, ui::kMsgLButtonUp, 0, 5 | (5 << 16));
    EXPECT_EQ(g_pixelAtClick, std::vector<uint32_t>{SysArgb(ui::kColorBtnFace)});
    // BM_SETSTYLE with a redraw shows the default frame at once; without, later.
    ui::SendMessage(button, ui::kMsgBmSetStyle, ui::kBsDefPushButton, 1);
    EXPECT_EQ(ControlPixel(button, 1, 1), SysArgb(ui::kColorWindowFrame));
    ui::SendMessage(button, ui::kMsgBmSetStyle, ui::kBsPushButton, 0);
    EXPECT_EQ(ControlPixel(button, 1, 1), SysArgb(ui::kColorWindowFrame));
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::InvalidateRect(button, nullptr, true);
    Drain();
    EXPECT_EQ(ControlPixel(button, 1, 1), SysArgb(ui::kColorBtnFace));
}

TEST_F(ControlLookTest, StaticErasesWithTheFaceColourAndHoldsChildren)
{
    ui::HWND host = Make(ui::kStaticClassName, ui::kWsClipChildren, 60, 40);
    ui::HWND inner = ui::CreateWindowEx(0, ui::kButtonClassName, u"", ui::kWsChild | ui::kWsVisible | ui::kBsCheckBox,
                                        10, 10, 30, 20, host, 1, nullptr, nullptr);
    Drain();
    for (ui::Point p : {ui::Point{0, 0}, ui::Point{59, 39}, ui::Point{30, 5}, ui::Point{5, 35}})
        EXPECT_EQ(ControlPixel(host, p.x, p.y), SysArgb(ui::kColorBtnFace)) << p.x << "," << p.y;
    EXPECT_EQ(ControlPixel(inner, 6, 9), SysArgb(ui::kColorWindow));
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::DestroyWindow(host);
    EXPECT_FALSE(ui::IsWindow(inner));
}

// Rows of the button's inside that hold any pixel other than the face colour, and
// the darkest red value there.
struct Ink {
    int rows = 0;
    uint32_t darkestRed = 255;
};

Ink InkOf(ui::HWND button, int32_t width, int32_t height)
{
    Ink ink;
    for (int32_t y = 6; y < height - 6; ++y) {
        bool any = false;
        for (int32_t x = 6; x < width - 6; ++x) {
            uint32_t p = ControlPixel(button, x, y);
            if (p != SysArgb(ui::kColorBtnFace)) {
                any = true;
                ink.darkestRed = std::min(ink.darkestRed, (p >> 16) & 0xFF);
            }
        }
        ink.rows += any ? 1 : 0;
    }
    return ink;
}

TEST_F(ControlLookTest, LabelsUseTheWindowsFontAndGreyWhenDisabled)
{
    gdi::LogFontW small, large;
    small.height = -10;
    large.height = -30;
    gdi::HFONT smallFont = gdi::CreateFontIndirectW(&small);
    gdi::HFONT largeFont = gdi::CreateFontIndirectW(&large);
    ASSERT_NE(smallFont, nullptr);
    ASSERT_NE(largeFont, nullptr);
    ui::HWND button = Make(ui::kButtonClassName, ui::kBsPushButton, 200, 60, u"MMMM");
    ui::SendMessage(button, ui::kMsgSetFont, reinterpret_cast<ui::WPARAM>(smallFont), 1);
    Ink withSmall = InkOf(button, 200, 60);
    ui::SendMessage(button, ui::kMsgSetFont, reinterpret_cast<ui::WPARAM>(largeFont), 1);
    Ink withLarge = InkOf(button, 200, 60);
    EXPECT_GT(withSmall.rows, 0);
    // Capital letters stand about as tall as three quarters of the em.
    EXPECT_GE(withLarge.rows, 2 * withSmall.rows);
    EXPECT_LT(withLarge.darkestRed, 0x40u);
    // Disabled, the label is drawn in the grey text colour: nothing darker than it.
    ui::EnableWindow(button, false);
    Ink disabled = InkOf(button, 200, 60);
    EXPECT_EQ(disabled.rows, withLarge.rows);
    EXPECT_GE(disabled.darkestRed, ui::GetSysColor(ui::kColorGrayText) & 0xFF);
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::DestroyWindow(button);
    (void)gdi::DeleteObject(smallFont);
    (void)gdi::DeleteObject(largeFont);
}

}  // namespace
