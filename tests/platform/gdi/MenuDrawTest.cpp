// Owner-drawn menu items: the owner measures them once and draws them into a DC of the
// pop-up, stacked in the sizes it gave.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Ui.h"
#include "tests/platform/ui/PumpMessages.h"

namespace gdi = platform::gdi;
namespace ui = platform::ui;

namespace {

// The test passes the address of one of these as an item's data, and the window procedure casts it
// back, so an instance must outlive the menu that refers to it.
struct OwnerItemLook {
    uint32_t width, height;
    uint8_t r, g, b;
};

struct SeenDraw {
    ui::DrawItemStruct record;
    uint32_t inside = 0;   // the pixel at the middle of the item, after filling it
    uint32_t outside = 0;  // the pixel right of the item, at the DC's last column
};
// Filled by MenuOwnerProc in the order the messages arrive. The test indexes both lists by that
// order and clears them before its second phase.
std::vector<ui::MeasureItemStruct> g_menuMeasured;
std::vector<SeenDraw> g_menuDrawn;

// Reads the bitmap selected into the DC directly, so x and y are surface coordinates counted from
// the top left. A surface that isn't 32-bit, or a point outside it, gives 0xDEADBEEF; masked to
// 0xADBEEF, that matches none of the colours the test expects, so a failed read fails the check.
uint32_t MenuRawPixel(gdi::HDC dc, int32_t x, int32_t y)
{
    gdi::SurfaceView view;
    if (!gdi::GetSurfaceView(gdi::GetCurrentObject(dc, gdi::kObjBitmap), view) || view.bitsPerPixel != 32 || x < 0 ||
        y < 0 || x >= view.width || y >= view.height)
        return 0xDEADBEEF;
    const uint8_t* p = view.Row(y) + static_cast<size_t>(x) * 4;
    // The lowest byte is blue: kWide's bytes 20, 10, 200 give 0xC80A14 once the top byte is masked
    // off.
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
}

ui::LRESULT MenuOwnerProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (message == ui::kMsgMeasureItem) {
        auto* measure = reinterpret_cast<ui::MeasureItemStruct*>(lParam);
        // Copied before the size is filled in, so the list holds what the menu asked, not the
        // answer.
        g_menuMeasured.push_back(*measure);
        const auto* look = reinterpret_cast<const OwnerItemLook*>(measure->itemData);
        measure->itemWidth = look->width;
        measure->itemHeight = look->height;
        return 1;
    }
    if (message == ui::kMsgDrawItem) {
        const auto* draw = reinterpret_cast<const ui::DrawItemStruct*>(lParam);
        const auto* look = reinterpret_cast<const OwnerItemLook*>(draw->itemData);
        gdi::HBRUSH brush = gdi::CreateSolidBrush(gdi::Rgb(look->r, look->g, look->b));
        // Setup and cleanup; the checks below see their outcome.
        (void)gdi::FillRect(draw->dc, draw->rcItem, brush);
        (void)gdi::DeleteObject(brush);
        gdi::SurfaceView view;
        EXPECT_TRUE(gdi::GetSurfaceView(gdi::GetCurrentObject(draw->dc, gdi::kObjBitmap), view));
        const ui::Rect& r = draw->rcItem;
        // The pixels are read while the message is being handled, since the DC is only known to be
        // usable then. For kTall at 0,25 to 80,55 the middle is (40, 40), and the last column of a
        // DC 120 wide is 119, well past the item's right edge. For the widest item that column
        // lies inside the item, so only the narrower one's outside value is checked.
        g_menuDrawn.push_back(SeenDraw{*draw, MenuRawPixel(draw->dc, (r.left + r.right) / 2, (r.top + r.bottom) / 2),
                                       MenuRawPixel(draw->dc, view.width - 1, (r.top + r.bottom) / 2)});
        return 1;
    }
    return ui::DefWindowProc(window, message, wParam, lParam);
}

TEST(MenuOwnerDraw, ItemsAreMeasuredOnceAndDrawnStackedInTheirSizes)
{
    // A static initialiser runs once per process, so repeating the test doesn't register the class
    // a second time.
    static const bool registered = [] {
        ui::WindowClassEx wc;
        wc.proc = &MenuOwnerProc;
        wc.className = u"KvMenuOwnerWindow";
        return ui::RegisterClassEx(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // One item is wider and the other taller, so mixed-up sizes or an offset taken from the wrong
    // item would show in the rectangles.
    static const OwnerItemLook kWide{120, 25, 200, 10, 20};
    static const OwnerItemLook kTall{80, 30, 5, 150, 60};
    ui::HMENU bar = ui::CreateMenu();
    ui::HMENU popup = ui::CreatePopupMenu();
    // For an owner-drawn item the text argument carries the item data instead of a string.
    ASSERT_TRUE(ui::AppendMenuW(popup, ui::kMfOwnerDraw, 71, reinterpret_cast<const char16_t*>(&kWide)));
    // The owner is never asked about this item. It also adds no height to the owner's stack: item
    // 73 is expected at 25, directly below item 71.
    ASSERT_TRUE(ui::AppendMenuW(popup, ui::kMfString, 72, u"Plain"));
    ASSERT_TRUE(
        ui::AppendMenuW(popup, ui::kMfOwnerDraw | ui::kMfChecked, 73, reinterpret_cast<const char16_t*>(&kTall)));
    ASSERT_TRUE(ui::AppendMenuW(bar, ui::kMfPopup, reinterpret_cast<uintptr_t>(popup), u"Tools"));
    ui::HWND window = ui::CreateWindowEx(0, u"KvMenuOwnerWindow", u"", ui::kWsCaption, 0, 0, 200, 150, nullptr,
                                         reinterpret_cast<uintptr_t>(bar), nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    // The expected colours as 32-bit pixels 0xAARRGGBB, less alpha.
    auto rgb = [](const OwnerItemLook& l) { return static_cast<uint32_t>(l.r << 16 | l.g << 8 | l.b); };
    // Also serves as the mask that drops the alpha byte before colours are compared.
    constexpr uint32_t kWhite = 0xFFFFFF;
    ASSERT_TRUE(ui::test::OpenMenu(window, 0));
    // Fatal on a mismatch, because the lines below index into the list.
    ASSERT_EQ(g_menuMeasured.size(), 2u);
    EXPECT_EQ(g_menuMeasured[0].ctlType, uint32_t{ui::kOdtMenu});
    EXPECT_EQ(g_menuMeasured[0].itemId, 71u);
    EXPECT_EQ(g_menuMeasured[1].itemId, 73u);
    ASSERT_EQ(g_menuDrawn.size(), 2u);
    const ui::DrawItemStruct& first = g_menuDrawn[0].record;
    EXPECT_EQ(first.ctlType, uint32_t{ui::kOdtMenu});
    EXPECT_EQ(first.itemId, 71u);
    EXPECT_EQ(first.itemAction, uint32_t{ui::kOdaDrawEntire});
    EXPECT_EQ(first.itemState, 0u);
    EXPECT_EQ(first.item, popup);
    EXPECT_EQ(first.itemData, reinterpret_cast<uintptr_t>(&kWide));
    EXPECT_EQ(first.rcItem.left, 0);
    EXPECT_EQ(first.rcItem.top, 0);
    EXPECT_EQ(first.rcItem.right, 120);
    EXPECT_EQ(first.rcItem.bottom, 25);
    EXPECT_EQ(g_menuDrawn[0].inside & kWhite, rgb(kWide));
    const ui::DrawItemStruct& second = g_menuDrawn[1].record;
    EXPECT_EQ(second.itemState, uint32_t{ui::kOdsChecked});
    EXPECT_EQ(second.rcItem.top, 25);
    // The first item's height of 25 plus this one's 30.
    EXPECT_EQ(second.rcItem.bottom, 55);
    EXPECT_EQ(second.rcItem.right, 80);
    EXPECT_EQ(g_menuDrawn[1].inside & kWhite, rgb(kTall));
    // The DC is as wide as the widest item; the narrower one leaves white beside it.
    EXPECT_EQ(g_menuDrawn[1].outside & kWhite, kWhite);

    // Choosing the second item draws it selected, without measuring again.
    g_menuMeasured.clear();
    g_menuDrawn.clear();
    ASSERT_TRUE(ui::test::ChooseMenuItem(window, 73));
    EXPECT_TRUE(g_menuMeasured.empty());
    // Two draws precede the one for the selection, which is therefore at index 2.
    ASSERT_EQ(g_menuDrawn.size(), 3u);
    const ui::DrawItemStruct& chosen = g_menuDrawn[2].record;
    EXPECT_EQ(chosen.itemId, 73u);
    EXPECT_EQ(chosen.itemAction, uint32_t{ui::kOdaSelect});
    // Selection is added to the checked state and doesn't replace it.
    EXPECT_EQ(chosen.itemState, uint32_t{ui::kOdsSelected | ui::kOdsChecked});
    EXPECT_EQ(chosen.rcItem.top, 25);
    EXPECT_EQ(g_menuDrawn[2].inside & kWhite, rgb(kTall));

    kvtest::PumpMessages(kvtest::Keys::AsPosted);
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::DestroyWindow(window);
    // The test destroys neither menu itself: the pop-up hangs from the bar and the bar from the
    // window, so destroying the window must take both.
    EXPECT_FALSE(ui::IsMenu(popup));
}

}  // namespace
