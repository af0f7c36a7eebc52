// The frames of child windows in a written frame: a client edge, a static edge and a plain
// border show around the child's client in the classic colours, the window's own pixels
// stay inside. Expected colours are the system colours, places the window rectangle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/ui/State.h"
#include "platform/ui/Ui.h"
#include "tests/platform/gdi/PillowPixels.h"
#include "tests/platform/ui/PumpMessages.h"

namespace {

namespace ui = platform::ui;
namespace gdi = platform::gdi;

std::map<ui::HWND, gdi::COLORREF> g_fill;

// Fills its client with its colour.
ui::LRESULT FillingProc(ui::HWND window, uint32_t message, ui::WPARAM, ui::LPARAM)
{
    if (message != ui::kMsgPaint)
        return 0;
    gdi::PaintStruct ps;
    gdi::HDC dc = gdi::BeginPaint(window, &ps);
    ui::Rect client;
    EXPECT_TRUE(ui::GetClientRect(window, client));
    if (dc != nullptr && g_fill.count(window) != 0) {
        gdi::HBRUSH brush = gdi::CreateSolidBrush(g_fill[window]);
        // Setup and cleanup; the checks below see their outcome.
        (void)gdi::FillRect(dc, client, brush);
        (void)gdi::DeleteObject(brush);
    }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::EndPaint(window, &ps);
    return 0;
}

void Pump()
{
    kvtest::PumpMessages(kvtest::Keys::AsPosted);
}

// "rrggbbaa" of an opaque COLORREF (0x00bbggrr).
std::string Hex(gdi::COLORREF c)
{
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02xff", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return text;
}

class ChildFrameTest : public testing::Test {
protected:
    // A class an earlier test registered answers false; it is there either way.
    static void SetUpTestSuite() { (void)ui::RegisterWindowClass("FrameFilling", &FillingProc); }
    void TearDown() override
    {
        // Cleanup: a status here changes nothing the test checks.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            (void)ui::DestroyWindow(*it);
        g_fill.clear();
        Pump();
    }
    ui::HWND Child(ui::HWND parent, uint32_t style, uint32_t exStyle, ui::Rect r)
    {
        ui::HWND w = ui::CreateWindowEx(exStyle, u"FrameFilling", u"", ui::kWsChild | ui::kWsVisible | style, r.left,
                                        r.top, r.right - r.left, r.bottom - r.top, parent, 0, nullptr, nullptr);
        made_.push_back(w);
        g_fill[w] = gdi::Rgb(0, 255, 0);
        return w;
    }
    // The parent's frame with its children composed, as "rrggbbaa" per pixel.
    std::string FrameOf(ui::HWND parent)
    {
        char folderTemplate[] = "/tmp/kv-child-frames-XXXXXX";
        if (mkdtemp(folderTemplate) == nullptr)
            return {};
        // The checks below see the outcome; the status adds nothing.
        for (ui::HWND w : made_)
            (void)gdi::InvalidateRect(w, nullptr, false);
        Pump();
        setenv("KV_FRAME_DIR", folderTemplate, 1);
        ui::Rect corner{0, 0, 1, 1};
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::InvalidateRect(parent, &corner, false);
        (void)gdi::UpdateWindow(parent);
        unsetenv("KV_FRAME_DIR");
        return kvtest::ReadFramesAndRemove(folderTemplate).lastPixels;
    }
    std::vector<ui::HWND> made_;
};

TEST_F(ChildFrameTest, EdgesAndBordersShowAroundTheClientInTheClassicColours)
{
    const int32_t width = 120, height = 60;
    ui::HWND parent = ui::CreateWindow("FrameFilling", nullptr, {50, 50, 50 + width, 50 + height});
    made_.insert(made_.begin(), parent);
    g_fill[parent] = gdi::Rgb(255, 0, 0);
    ui::ShowWindow(parent, 5);

    const std::string red = Hex(gdi::Rgb(255, 0, 0)), green = Hex(gdi::Rgb(0, 255, 0));
    const std::string shadow = Hex(ui::GetSysColor(ui::kColorBtnShadow));
    const std::string highlight = Hex(ui::GetSysColor(ui::kColorBtnHighlight));
    const std::string darkShadow = Hex(ui::GetSysColor(ui::kColor3dDkShadow));
    const std::string light = Hex(ui::GetSysColor(ui::kColor3dLight));
    const std::string frame = Hex(ui::GetSysColor(ui::kColorWindowFrame));
    // Each ring from the outside in: the colour of its top and left lines, then of its
    // bottom and right lines (which hold the top-right and bottom-left corners).
    struct Ring {
        std::string topLeft, bottomRight;
    };
    struct Case {
        const char* name;
        uint32_t style, exStyle;
        ui::Rect window;
        std::vector<Ring> rings;
    };
    const std::vector<Case> cases = {
        {"client edge", 0, ui::kWsExClientEdge, {4, 4, 34, 24}, {{shadow, highlight}, {darkShadow, light}}},
        {"static edge", 0, ui::kWsExStaticEdge, {40, 4, 70, 24}, {{shadow, highlight}}},
        {"border", ui::kWsBorder, 0, {76, 4, 106, 24}, {{frame, frame}}},
        {"border and client edge",
         ui::kWsBorder,
         ui::kWsExClientEdge,
         {4, 30, 44, 56},
         {{frame, frame}, {shadow, highlight}, {darkShadow, light}}},
        {"no frame", 0, 0, {50, 30, 80, 56}, {}},
    };
    for (const Case& c : cases)
        Child(parent, c.style, c.exStyle, c.window);
    const std::string pixels = FrameOf(parent);
    ASSERT_EQ(pixels.size(), size_t(width) * height * 8);
    const auto at = [&](int32_t x, int32_t y) { return pixels.substr((size_t(y) * width + x) * 8, 8); };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Rect r = c.window;
        EXPECT_EQ(at(r.left - 1, r.top + 5), red) << "nothing outside the window";
        EXPECT_EQ(at(r.right, r.top + 5), red);
        for (const Ring& ring : c.rings) {
            const int32_t midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
            EXPECT_EQ(at(midX, r.top), ring.topLeft);
            EXPECT_EQ(at(r.left, midY), ring.topLeft);
            EXPECT_EQ(at(r.left, r.top), ring.topLeft);
            EXPECT_EQ(at(midX, r.bottom - 1), ring.bottomRight);
            EXPECT_EQ(at(r.right - 1, midY), ring.bottomRight);
            EXPECT_EQ(at(r.right - 1, r.top), ring.bottomRight);
            EXPECT_EQ(at(r.left, r.bottom - 1), ring.bottomRight);
            r = ui::Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        }
        // What is left is the client, the child's own pixels.
        EXPECT_EQ(at(r.left, r.top), green);
        EXPECT_EQ(at(r.right - 1, r.bottom - 1), green);
        ui::Rect client;
        EXPECT_TRUE(ui::GetClientRect(made_[&c - cases.data() + 1], client));
        EXPECT_EQ(client.right, r.right - r.left);
        EXPECT_EQ(client.bottom, r.bottom - r.top);
    }
}

}  // namespace
