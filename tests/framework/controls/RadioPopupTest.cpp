// Radio popups and switch popups in a window built from a layout text, driven through the
// window system's "COMBOBOX" class with injected keys and clicks: the choice the popup keeps,
// the native list it mirrors, the value messages its supervisor receives (posted: they
// arrive when the process runs its events), and the rows it paints for owner-draw requests.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "framework/panes/CSwitchPane.h"
#include "framework/controls/CRadioPopup.h"
#include "framework/controls/CSwitchPopup.h"
#include "framework/core/CBlock.h"
#include "framework/process/CProcess.h"
#include "framework/core/CString.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/ViewReaders.h"
#include "platform/gdi/Gdi.h"
#include "platform/controls/ComboBox.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/RecordingSupervisor.h"
#include "tests/framework/controls/ListWindowFixture.h"

namespace radiopopuptest {

using listtest::ControlFontLine;
using listtest::ListWindowTest;
using listtest::Pump;

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using kvtest::Recorded;
using Tarvik::CRadioPopup;
using Tarvik::CRadioPopupItem;
using Tarvik::CString;
using Tarvik::CSwitchPopup;
using Tarvik::Rect;

// 'Jpop', the identifier the window routes popup rows by.
constexpr uint32_t kPopupCode = 0x4A706F70;
// The message DrawRow sends to the window to ask for one owner-drawn row.
constexpr uint32_t kDrawItem = 0x002B;
// Desktop colour indexes.
constexpr int kColorWindow = 5, kColorHighlight = 13, kColorShadow = 16, kColorGrayText = 17;

// These repeat the view_id numbers in kLayout, and both places must change together. The two
// button numbers are also what Commands() reports after a click.
constexpr uint32_t kPlainID = 201, kOwnerID = 202, kUnsizedID = 203, kShortID = 204, kApplyID = 103, kCancelID = 102;

// Each popup differs in one point: 201 is the ordinary one, 202 draws its own rows, 203 has no
// height and 204 limits the open list to three rows. The ampersand makes 'a' the hot key of Apply.
constexpr char kLayout[] = R"(CWindow(window_title: 'Lists', placement: place_column, margin: 8, spacing: 4) {
  CRadioPopup(view_id: 201, width: 120, height: 22);
  CRadioPopup(view_id: 202, width: 120, height: 22, radio_custom_items: true);
  CRadioPopup(view_id: 203, width: 120);
  CRadioPopup(view_id: 204, width: 120, height: 22, max_items: 3);
  CPushButton(view_id: 103, button_label: '&Apply');
  CPushButton(view_id: 102, button_label: 'Cancel', cancel_button: true);
})";

// Two ways of counting meet in these tests. The popup counts its items from 1 and uses 0 for no
// choice; the native list counts rows from 0 and answers kCbErr for none. Popup index 3 is
// therefore native row 2. Value messages are posted, so a test has to call RunEvents() before it
// can claim that one was or wasn't sent.
class RadioPopupTest : public ListWindowTest {
protected:
    void SetUp() override { Open(kLayout); }

    // A, a separator, C (or the given labels; "-" makes a separator, "~x" a disabled x).
    CRadioPopup& Fill(uint32_t id, const std::vector<std::string>& labels)
    {
        // Items are added behind those the popup already has; nothing is cleared first.
        CRadioPopup& popup = Control<CRadioPopup>(id);
        for (const std::string& label : labels) {
            uint32_t flags = 0;
            std::string text = label;
            if (label == "-")
                flags = CRadioPopupItem::kSeparator;
            else if (label[0] == '~') {
                // An empty label gets here safely, because label[0] of an empty string is the null
                // character; it becomes an ordinary item without text.
                flags = CRadioPopupItem::kDisabled;
                text = label.substr(1);
            }
            // The item is handed to the popup here, and the fixture keeps no pointer to it.
            popup.AppendItem(new CRadioPopupItem(&popup, CString(text.c_str()), flags, 0, 0), true, false);
        }
        return popup;
    }
};

TEST_F(RadioPopupTest, DownOnTheClosedListSkipsTheSeparatorAndPostsOneChange)
{
    // The separator takes up index 2, so a single Down from index 1 has to land on 3, which is
    // native row 2.
    CRadioPopup& popup = Fill(kPlainID, {"A", "-", "C"});
    popup.SetSelectedIndex(1, false);
    ui::SetFocus(popup.GetNativeWindow());
    // Whatever the focus change causes is delivered now, so that the cleared log afterwards holds
    // only the effects of the key.
    Pump();
    RunEvents();
    recorder_.Clear();

    Key(ui::kVkDown);
    EXPECT_EQ(popup.GetSelectedIndex(), 3u);
    EXPECT_EQ(NativeSelection(popup), 2);
    // Posted: nothing yet while the notification ran.
    EXPECT_TRUE(Values().empty());
    // Delivers the posted message; the choice itself had already changed while the key was
    // handled.
    RunEvents();
    const std::vector<Recorded> sent = Values();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, kPlainID);
    EXPECT_EQ(sent[0].word, 2u);
    EXPECT_EQ(sent[0].payload, "word");
    // The first value is the new index and the second the one before it: from 1 to 3 here.
    EXPECT_EQ((std::vector<double>{sent[0].values[0], sent[0].values[1], sent[0].values[2]}),
              (std::vector<double>{3, 1, 1}));
    // The log keeps the sender as a CMessenger pointer, so the popup is converted to that base
    // before the addresses are compared.
    EXPECT_EQ(sent[0].sender, static_cast<Tarvik::CMessenger*>(&popup));
}

TEST_F(RadioPopupTest, ClickOrReleaseOnADisabledRowKeepsTheChoiceAndSendsNothing)
{
    CRadioPopup& popup = Fill(kPlainID, {"A", "~B", "C"});
    popup.SetSelectedIndex(1, false);
    recorder_.Clear();
    // Press on the field (the list drops), drag onto the disabled row, release there.
    Rect field;
    // The rectangle is in screen coordinates, as the injected mouse positions are; the point used
    // lies 10 pixels in, at half height.
    EXPECT_TRUE(ui::GetWindowRect(popup.GetNativeWindow(), field));
    ui::test::MouseMove({field.left + 10, (field.top + field.bottom) / 2});
    ui::test::MouseDown(ui::test::Button::kLeft);
    Pump();
    // The list must already be open on the press, before the button comes up, or there would be no
    // row to drag to.
    ASSERT_NE(ui::test::DroppedComboList(), nullptr);
    // RowCentre takes the native row, so 1 is the disabled B, which the popup knows as item 2.
    const ui::Point onB = RowCentre(popup, 1);
    ui::test::MouseMove(onB);
    Pump();
    ui::test::MouseUp(ui::test::Button::kLeft);
    Pump();
    RunEvents();
    EXPECT_EQ(ui::test::DroppedComboList(), nullptr);
    EXPECT_EQ(popup.GetSelectedIndex(), 1u);
    // The native list has to agree as well: if it stayed on the refused row, the field would show
    // B while the popup still answered A.
    EXPECT_EQ(NativeSelection(popup), 0);
    EXPECT_TRUE(Values().empty());

    // A click on the refused row, the mouse arriving there with it, keeps the choice too.
    Drop(popup);
    ClickAt(RowCentre(popup, 1));
    RunEvents();
    EXPECT_EQ(ui::test::DroppedComboList(), nullptr);
    EXPECT_EQ(popup.GetSelectedIndex(), 1u);
    EXPECT_EQ(NativeSelection(popup), 0);
    EXPECT_TRUE(Values().empty());

    // Hovering with the button up moves the highlight past the refused row.
    Drop(popup);
    ui::test::MouseMove(RowCentre(popup, 1));
    Pump();
    // The pointer is over row 1, but the highlight goes on from row 0 to row 2, the next usable
    // one.
    EXPECT_EQ(NativeSelection(popup), 2);
    // Closes the list without accepting row 2, so the next part starts from choice 1 again.
    Key(ui::kVkEscape);
    RunEvents();
    EXPECT_EQ(popup.GetSelectedIndex(), 1u);

    // A usable row is taken, and said once.
    Drop(popup);
    ClickAt(RowCentre(popup, 2));
    RunEvents();
    EXPECT_EQ(popup.GetSelectedIndex(), 3u);
    // The log was last cleared before the first press, so this one message is the total for all
    // four attempts. Its previous index of 1 shows that the refused ones left no trace.
    ASSERT_EQ(Values().size(), 1u);
    EXPECT_EQ(Values()[0].values[0], 3);
    EXPECT_EQ(Values()[0].values[1], 1);
}

TEST_F(RadioPopupTest, EscapeAfterMovingInTheOpenListRestoresWithoutAMessage)
{
    CRadioPopup& popup = Fill(kPlainID, {"A", "B", "C"});
    popup.SetSelectedIndex(1, false);
    Drop(popup);
    ASSERT_NE(ui::test::DroppedComboList(), nullptr);
    recorder_.Clear();
    // With the list open, the arrows move only the native highlight, here from row 0 to row 2. On
    // a closed list the same key changes the popup's choice at once.
    Key(ui::kVkDown);
    Key(ui::kVkDown);
    EXPECT_EQ(NativeSelection(popup), 2);
    Key(ui::kVkEscape);
    RunEvents();
    EXPECT_EQ(ui::test::DroppedComboList(), nullptr);
    EXPECT_EQ(popup.GetSelectedIndex(), 1u);
    // Escape must move the native highlight back from row 2 to row 0, since the popup's own index
    // is still 1.
    EXPECT_EQ(NativeSelection(popup), 0);
    EXPECT_TRUE(Values().empty());
    // The Escape closed the list; it did not also cancel the window.
    EXPECT_TRUE(Commands().empty());
}

TEST_F(RadioPopupTest, PrintableKeysOfTheClosedListGoToTheFrameworkArrowsToTheClass)
{
    CRadioPopup& popup = Fill(kPlainID, {"A", "B", "C"});
    popup.SetSelectedIndex(1, false);
    ui::SetFocus(popup.GetNativeWindow());
    Pump();
    ui::test::LogWindowMessages(popup.GetNativeWindow(), true);
    // The result is dropped on purpose: it takes out messages logged before the key, such as those
    // from the focus change.
    ui::test::TakeWindowMessages(popup.GetNativeWindow());
    recorder_.Clear();

    // 'a' is the Apply button's hot key: the window's keyboard handling clicks it.
    Key('A');
    // Exactly one command is expected; a second entry would mean that the key was handled twice.
    EXPECT_EQ(Commands(), std::vector<uint32_t>{kApplyID});
    std::vector<uint32_t> chars;
    for (const ui::test::LoggedMessage& m : ui::test::TakeWindowMessages(popup.GetNativeWindow()))
        if (m.message == ui::kMsgChar)
            chars.push_back(static_cast<uint32_t>(m.wParam));
    // This is the telling check. A is already chosen, so if the class had received the letter and
    // jumped to the matching row, the index would still be 1.
    EXPECT_TRUE(chars.empty());
    EXPECT_EQ(popup.GetSelectedIndex(), 1u);

    // The hot key's button may have taken the focus; the arrow goes to the focused popup.
    ui::SetFocus(popup.GetNativeWindow());
    Pump();
    // Empties the log again, so that a Down found below can only come from the next key.
    ui::test::TakeWindowMessages(popup.GetNativeWindow());
    recorder_.Clear();
    Key(ui::kVkDown);
    bool downReached = false;
    for (const ui::test::LoggedMessage& m : ui::test::TakeWindowMessages(popup.GetNativeWindow()))
        downReached = downReached || (m.message == ui::kMsgKeyDown && m.wParam == ui::kVkDown);
    // The arrow must reach the native class as a key message, because the class is what moves the
    // choice of a closed list.
    EXPECT_TRUE(downReached);
    EXPECT_EQ(popup.GetSelectedIndex(), 2u);
    EXPECT_TRUE(Commands().empty());
    ui::test::LogWindowMessages(popup.GetNativeWindow(), false);
}

TEST_F(RadioPopupTest, RemovingAnItemKeepsTheSameItemChosen)
{
    // The numbers are popup indexes, counted from 1. In the first row C is item 3, and removing A
    // makes it item 2; in the second, B stays item 2 when C goes.
    const struct {
        uint32_t chosen, removed, expected;
        const char* label;
    } cases[] = {
        {3, 1, 2, "C"},  // before the choice: the index follows the item
        {2, 3, 2, "B"},  // after it: nothing moves
    };
    CRadioPopup& popup = Control<CRadioPopup>(kPlainID);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.removed);
        // Both cases use the same popup, so the list is emptied first; otherwise the second case
        // would start with the two items left by the first.
        popup.RemoveAllItems(true, false);
        for (const char* label : {"A", "B", "C"})
            popup.AddItem(CString(label), true, false);
        popup.SetSelectedIndex(c.chosen, false);
        popup.RemoveItem(c.removed, true, false);
        EXPECT_EQ(popup.GetSelectedIndex(), c.expected);
        ASSERT_NE(popup.GetSelectedItem(), nullptr);
        EXPECT_EQ(popup.GetSelectedItem()->GetText(), CString(c.label));
        EXPECT_EQ(ui::SendMessage(popup.GetNativeWindow(), ui::kCbGetCount, 0, 0), 2);
        // Both cases end on popup index 2, so the native list must have row 1 selected.
        EXPECT_EQ(NativeSelection(popup), static_cast<int64_t>(c.expected) - 1);
    }
    // Run once after both cases, so a message posted by either of them would show up here.
    RunEvents();
    EXPECT_TRUE(Values().empty());
}

TEST_F(RadioPopupTest, SetSelectedIndexIsLimitedAndSilent)
{
    CRadioPopup& popup = Fill(kPlainID, {"A", "B", "C", "D", "E"});
    // An index past the end is cut to the last item: 99 with five items gives 5, native row 4.
    popup.SetSelectedIndex(99, false);
    EXPECT_EQ(popup.GetSelectedIndex(), 5u);
    EXPECT_EQ(NativeSelection(popup), 4);
    // Index 0 clears the choice: there is no selected item, and the native list reports kCbErr in
    // place of a row.
    popup.SetSelectedIndex(0, false);
    EXPECT_EQ(popup.GetSelectedIndex(), 0u);
    EXPECT_EQ(NativeSelection(popup), ui::kCbErr);
    EXPECT_EQ(popup.GetSelectedItem(), nullptr);
    RunEvents();
    EXPECT_TRUE(Values().empty());
}

TEST_F(RadioPopupTest, UnsizedPopupIsTheLinePlusEightAndDropsAtMostMaxItemsRows)
{
    Rect frame;
    Control<CRadioPopup>(kUnsizedID).GetFrameRect(frame);
    // The height follows from the control font: a line of 16 pixels would give a popup of 24.
    EXPECT_EQ(frame.bottom - frame.top, ControlFontLine() + 8);

    CRadioPopup& popup = Fill(kShortID, {"A", "B", "C", "D", "E"});
    Drop(popup);
    ASSERT_NE(ui::test::DroppedComboList(), nullptr);
    Rect list;
    EXPECT_TRUE(ui::GetWindowRect(ui::test::DroppedComboList(), list));
    // Item 0 asks for the height of a row in the list, not that of the closed field.
    const auto row = static_cast<int32_t>(ui::SendMessage(popup.GetNativeWindow(), ui::kCbGetItemHeight, 0, 0));
    // Three rows inside a one-pixel border; the rows are the closed field's height.
    EXPECT_EQ(row, 22 - 6);
    // Five items are in the list but only three rows show: 3 * 16 + 2 = 50 pixels, where all five
    // would need 82.
    EXPECT_EQ(list.bottom - list.top, 3 * row + 2);
    Key(ui::kVkEscape);
}

TEST_F(RadioPopupTest, ChangedItemTextReachesTheNativeRow)
{
    CRadioPopup& popup = Fill(kPlainID, {"A", "B", "C"});
    popup.SetSelectedIndex(2, false);
    // Item 2 is native row 1, which is the row asked in the checks below.
    popup.SetItemText(2, CString("Blue"), false);
    char16_t text[16] = {};
    // The length leaves out the terminator. It is asserted before the copy because the next
    // message takes no buffer size and would write past a buffer that is too small.
    ASSERT_EQ(ui::SendMessage(popup.GetNativeWindow(), ui::kCbGetLbTextLen, 1, 0), 4);
    ui::SendMessage(popup.GetNativeWindow(), ui::kCbGetLbText, 1, reinterpret_cast<ui::LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"Blue");
    EXPECT_EQ(ui::SendMessage(popup.GetNativeWindow(), ui::kCbGetCount, 0, 0), 3);
    EXPECT_EQ(NativeSelection(popup), 1);
    // Each native row carries a pointer to its item. Changing the text must leave that pointer,
    // the row count and the selection as they were, even if the row is replaced to do so.
    EXPECT_EQ(ui::SendMessage(popup.GetNativeWindow(), ui::kCbGetItemData, 1, 0),
              reinterpret_cast<ui::LRESULT>(popup.GetItem(2)));
}

// ---- owner-drawn rows ------------------------------------------------------------------

class RadioRowDrawTest : public RadioPopupTest {
protected:
    // The odd height gives the row a true middle line: 17 / 2 = 8, with eight lines above it and
    // eight below.
    static constexpr int32_t kW = 60, kH = 17;

    // The row drawn through the window's WM_DRAWITEM routing into a fresh (black) bitmap,
    // its pixels read back.
    kvtest::PixelMap DrawRow(CRadioPopup& popup, int32_t item, uint32_t state)
    {
        gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
        // The null device context asks for a bitmap in the screen's format. A new memory context
        // starts with a monochrome bitmap, so passing dc here would give a bitmap without colours.
        gdi::HBITMAP bitmap = gdi::CreateCompatibleBitmap(nullptr, kW, kH);
        // The previous bitmap is kept so that it can be put back before the cleanup; a bitmap
        // still selected into a device context can't be deleted.
        gdi::HGDIOBJ old = gdi::SelectObject(dc, bitmap);
        ui::DrawItemStruct record;
        record.ctlType = ui::kOdtComboBox;
        record.ctlId = kPopupCode;
        // An item of -1 turns into the largest unsigned value, the usual mark for a request
        // without an item, as for a closed field with nothing chosen.
        record.itemId = static_cast<uint32_t>(item);
        record.itemState = state;
        // The identifier is the same for every popup in the window, so this handle is what tells
        // them apart.
        record.item = popup.GetNativeWindow();
        record.dc = dc;
        record.rcItem = {0, 0, kW, kH};
        // The message is sent, not posted, so the record on the stack is valid for the whole
        // drawing and the pixels are ready on return.
        drawn_ = ui::SendMessage(window_->GetHandle(), kDrawItem, kPopupCode, reinterpret_cast<ui::LPARAM>(&record));
        // Read while the bitmap is still selected; after the next line the context no longer draws
        // on it.
        kvtest::PixelMap out = kvtest::PixelsOfDC(dc, {0, 0, kW, kH});
        gdi::SelectObject(dc, old);
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteObject(bitmap);
        (void)gdi::DeleteDC(dc);
        return out;
    }

    // The window's answer to the last DrawRow call; 1 means that the request was handled.
    ui::LRESULT drawn_ = 0;
};

TEST_F(RadioRowDrawTest, SelectedAndPlainRowsFillWithTheDesktopColours)
{
    // The first item has no text, so every pixel of its row is background and can be compared with
    // one colour.
    CRadioPopup& popup = Fill(kOwnerID, {"", "B"});
    const uint32_t window = kvtest::SystemColour(kColorWindow), highlight = kvtest::SystemColour(kColorHighlight);
    const kvtest::PixelMap selected = DrawRow(popup, 0, ui::kOdsSelected);
    EXPECT_EQ(drawn_, 1);
    for (uint32_t p : selected.rgb)
        ASSERT_EQ(p, highlight);
    const kvtest::PixelMap plain = DrawRow(popup, 0, 0);
    for (uint32_t p : plain.rgb)
        ASSERT_EQ(p, window);
    // The closed field with nothing chosen: an empty row in the same colours.
    const kvtest::PixelMap empty = DrawRow(popup, -1, ui::kOdsSelected | ui::kOdsComboBoxEdit);
    for (uint32_t p : empty.rgb)
        ASSERT_EQ(p, highlight);
}

TEST_F(RadioRowDrawTest, SeparatorIsOneShadowLineAtTheRowCentre)
{
    CRadioPopup& popup = Fill(kOwnerID, {"A", "-"});
    // Selected and focused are both passed to show that a separator ignores them: no highlight and
    // no dotted edge, just one shadow line at y = 8.
    const kvtest::PixelMap row = DrawRow(popup, 1, ui::kOdsSelected | ui::kOdsFocus);
    const int32_t centre = kH / 2;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            ASSERT_EQ(row.At(x, y), kvtest::SystemColour(y == centre ? kColorShadow : kColorWindow)) << x << "," << y;
}

TEST_F(RadioRowDrawTest, DisabledRowsAreGreyAndFocusedRowsDotted)
{
    CRadioPopup& popup = Fill(kOwnerID, {"~HH", "HH"});
    const uint32_t window = kvtest::SystemColour(kColorWindow), gray = kvtest::SystemColour(kColorGrayText);
    // A refused row takes neither the selection nor the focus look; its label is grey.
    const kvtest::PixelMap disabled = DrawRow(popup, 0, ui::kOdsSelected | ui::kOdsFocus);
    // One pixel of the exact grey is enough, since text smoothing may blend the others with the
    // background.
    bool grey = false;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint32_t p = disabled.At(x, y);
            grey = grey || p == gray;
            // The label starts 2 pixels in; the edge is untouched by a focus rectangle.
            if (x < 2 || y == 0 || y == kH - 1 || x == kW - 1) {
                // The row was asked for as selected and focused, yet its border has to keep the
                // plain window colour.
                ASSERT_EQ(p, window) << x << "," << y;
            }
        }
    EXPECT_TRUE(grey);

    // A usable row with the focus: the one-pixel edge inverted where x + y is even.
    const uint32_t highlight = kvtest::SystemColour(kColorHighlight);
    const kvtest::PixelMap focused = DrawRow(popup, 1, ui::kOdsSelected | ui::kOdsFocus);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            // Only the border is compared, because the label covers part of the inside.
            const bool edge = x == 0 || y == 0 || x == kW - 1 || y == kH - 1;
            if (!edge)
                continue;
            // The corner 0, 0 is even and inverted, while 1, 0 keeps the highlight. The mask drops
            // the top byte, which the pixel values don't use: a highlight of 0x0078D7 gives
            // 0xFF8728.
            const uint32_t expected = (x + y) % 2 == 0 ? (~highlight & 0xFFFFFFu) : highlight;
            ASSERT_EQ(focused.At(x, y), expected) << x << "," << y;
        }
}

TEST_F(RadioRowDrawTest, IndentMovesTheLabelButNotInTheClosedField)
{
    CRadioPopup& popup = Fill(kOwnerID, {"HH"});
    // The popup counts items from 1, while DrawRow takes native rows from 0, so this item is row 0
    // below.
    popup.GetItem(1)->SetIndent(20, false);
    const uint32_t window = kvtest::SystemColour(kColorWindow);
    // Goes column by column, so the first pixel that isn't background is the leftmost ink of the
    // label. A blank row gives kW, which is past the last column.
    auto firstInk = [&](const kvtest::PixelMap& m) {
        for (int32_t x = 0; x < kW; ++x)
            for (int32_t y = 0; y < kH; ++y)
                if (m.At(x, y) != window)
                    return x;
        return kW;
    };
    const int32_t inList = firstInk(DrawRow(popup, 0, 0));
    const int32_t inField = firstInk(DrawRow(popup, 0, ui::kOdsComboBoxEdit));
    EXPECT_GE(inField, 2);
    // The difference cancels out the blank space the font leaves before the letter: ink at 3 in
    // the field has to be at 23 in the list.
    EXPECT_EQ(inList - inField, 20);
}

// An 8 x 8 opaque red picture, written as PNG by the drawing layer and decoded as a
// resource would be.
Tarvik::CPictureSet RedIcon()
{
    gdi::BitmapInfo info{};
    info.header.width = 8;
    // A negative height stores the top row first.
    info.header.height = -8;
    info.header.bitCount = 32;
    void* bits = nullptr;
    gdi::HBITMAP bitmap = gdi::CreateDIBSection(nullptr, &info, gdi::kDibRgbColors, &bits, nullptr, 0);
    auto* pixels = static_cast<uint32_t*>(bits);
    // Rows of 32-bit pixels need no padding, so the 64 values lie one after another. Each has full
    // alpha, full red and no green or blue.
    for (int i = 0; i < 8 * 8; ++i)
        pixels[i] = 0xFFFF0000u;
    gdi::SurfaceView view;
    EXPECT_TRUE(gdi::GetSurfaceView(bitmap, view));
    // The process number keeps test processes that run side by side from writing to the same file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kv-radio-icon-" + std::to_string(getpid()) + ".png");
    EXPECT_TRUE(gdi::WriteSurfacePng(view, file.string()));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(bitmap);
    // Binary mode keeps the bytes unchanged, and the whole file is read into memory before it is
    // removed.
    std::ifstream in(file, std::ios::binary);
    std::vector<char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    // The block is given the address and length of png, which is declared earlier and so outlives
    // it.
    Tarvik::CObjectBlock block(png.data(), 0, static_cast<uint32_t>(png.size()));
    Tarvik::CPicture picture;
    picture.LoadFromBlock(block);
    Tarvik::CPictureSet set;
    set.Get()->pictures[Tarvik::kPictureNormal] = picture;
    return set;
}

TEST_F(RadioRowDrawTest, IconSitsTwoPixelsInAndCentredOnTheRow)
{
    CRadioPopup& popup = Fill(kOwnerID, {""});
    const Tarvik::CPictureSet icon = RedIcon();
    // The item receives a pointer to the local picture set, which stays alive until after the row
    // is drawn.
    popup.GetItem(1)->SetIcon(&icon, false);
    popup.GetItem(1)->SetIconWidth(8, false);
    const kvtest::PixelMap row = DrawRow(popup, 0, 0);
    // x = left + 2; centred on cy = 17 / 2 = 8: rows 4 to 11.
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const bool inIcon = x >= 2 && x < 10 && y >= 4 && y < 12;
            // The pixel map holds colour without alpha, so the opaque red 0xFFFF0000 is compared
            // as 0xFF0000. The item has no text, so anything outside the icon must be background.
            ASSERT_EQ(row.At(x, y), inIcon ? 0xFF0000u : kvtest::SystemColour(kColorWindow)) << x << "," << y;
        }
}

// ---- switch popups ---------------------------------------------------------------------

constexpr uint32_t kSwitchPopupID = 301, kLostPopupID = 302, kSwitchID = 310, kCaseIDs[] = {311, 312, 313};

// The three popups stand above the switch pane, so they must find it although it comes later in
// the layout. Popup 301 names the real pane, 302 a number that no view here has, and 303 names
// popup 301, which is the wrong kind of view. The pane starts on case 312, titled B.
constexpr char kSwitchLayout[] = R"(CWindow(window_title: 'Pages', placement: place_column, margin: 8, spacing: 4) {
  CSwitchPopup(view_id: 301, width: 120, height: 22, switch_id: 310);
  CSwitchPopup(view_id: 302, width: 120, height: 22, switch_id: 399);
  CSwitchPopup(view_id: 303, width: 120, height: 22, switch_id: 301);
  CSwitchPane(view_id: 310, width: 120, height: 60, case_id: 312) {
    CCasePane(view_id: 311, title: 'A', width: 120, height: 60);
    CCasePane(view_id: 312, title: 'B', width: 120, height: 60);
    CCasePane(view_id: 313, title: 'C', width: 120, height: 60);
  }
})";

class SwitchPopupTest : public ListWindowTest {
protected:
    void SetUp() override { Open(kSwitchLayout); }

    // One flag for each case in the order of kCaseIDs, so {false, true, false} means that only B
    // is shown.
    std::vector<bool> Shown()
    {
        std::vector<bool> out;
        for (uint32_t id : kCaseIDs)
            out.push_back(Control<Tarvik::CView>(id).IsShown());
        return out;
    }
};

TEST_F(SwitchPopupTest, ListsTheCasesWithTheShownOneChosenAndSaysNothing)
{
    CSwitchPopup& popup = Control<CSwitchPopup>(kSwitchPopupID);
    ASSERT_EQ(popup.GetItemCount(), 3u);
    CString text;
    const char* titles[] = {"A", "B", "C"};
    for (uint32_t n = 1; n <= 3; ++n)
        EXPECT_EQ(popup.GetItemText(text, n), CString(titles[n - 1]));
    // The pane starts on its second case, which is popup index 2 and native row 1.
    EXPECT_EQ(popup.GetSelectedIndex(), 2u);
    EXPECT_EQ(ui::SendMessage(popup.GetNativeWindow(), ui::kCbGetCurSel, 0, 0), 1);
    EXPECT_TRUE(Values().empty());
}

// The switch pane's shown cases at the moment the value message arrives.
class CaseWatcher : public kvtest::RecordingSupervisor {
public:
    // Must be set before the first message arrives, since calling an empty std::function throws.
    std::function<std::vector<bool>()> look;
    std::vector<std::vector<bool>> seen;
    bool DispatchValue(Tarvik::CValueMessage& msg) override
    {
        // The snapshot is taken before the message is recorded, so seen and log match entry by
        // entry.
        seen.push_back(look());
        return RecordingSupervisor::DispatchValue(msg);
    }
};

TEST_F(SwitchPopupTest, ChoosingShowsTheCaseBeforeTheMessageArrives)
{
    CaseWatcher watcher;
    watcher.look = [this] { return Shown(); };
    window_->SetSupervisor(&watcher);
    CSwitchPopup& popup = Control<CSwitchPopup>(kSwitchPopupID);
    Drop(popup);
    ASSERT_NE(ui::test::DroppedComboList(), nullptr);
    // Native row 2 is the third case, C.
    ClickAt(RowCentre(popup, 2));
    // The pane has already changed here, before RunEvents() delivers the posted message. A
    // supervisor that reacts to the message can therefore rely on the new case being shown.
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, true}));
    RunEvents();
    ASSERT_EQ(watcher.log.size(), 1u);
    EXPECT_EQ(watcher.log[0].word, 2u);
    // The new index is 3 and the previous one 2, because this popup started on B.
    EXPECT_EQ((std::vector<double>{watcher.log[0].values[0], watcher.log[0].values[1], watcher.log[0].values[2]}),
              (std::vector<double>{3, 2, 2}));
    ASSERT_EQ(watcher.seen.size(), 1u);
    EXPECT_EQ(watcher.seen[0], (std::vector<bool>{false, false, true}));
    // The watcher is local to this test while the window belongs to the fixture, so the window
    // gets its usual supervisor back before the watcher goes out of scope.
    window_->SetSupervisor(&recorder_);
}

TEST_F(SwitchPopupTest, EscapeLeavesTheCaseAlone)
{
    CSwitchPopup& popup = Control<CSwitchPopup>(kSwitchPopupID);
    Drop(popup);
    // Moves the highlight from B to C in the open list only; the pane follows a choice once it is
    // accepted, and Escape drops this one.
    Key(ui::kVkDown);
    Key(ui::kVkEscape);
    RunEvents();
    EXPECT_EQ(Shown(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(popup.GetSelectedIndex(), 2u);
    EXPECT_TRUE(Values().empty());
}

TEST_F(SwitchPopupTest, ShowingACaseNumberBeyondTheCasesSelectsNothing)
{
    CSwitchPopup& popup = Control<CSwitchPopup>(kSwitchPopupID);
    // The pane has three cases, so number 5 matches none: all of them are hidden and the popup's
    // choice is cleared to 0. It is not cut to the last case, as SetSelectedIndex would do.
    popup.ShowSwitchCaseNumber(5);
    EXPECT_EQ(popup.GetSelectedIndex(), 0u);
    EXPECT_EQ(Shown(), (std::vector<bool>{false, false, false}));
    // Choosing by view id brings both back from the empty state: 311 is the first case, so the
    // popup goes to index 1.
    popup.ShowSwitchCaseID(kCaseIDs[0]);
    EXPECT_EQ(popup.GetSelectedIndex(), 1u);
    EXPECT_EQ(Shown(), (std::vector<bool>{true, false, false}));
    RunEvents();
    EXPECT_TRUE(Values().empty());
}

TEST_F(SwitchPopupTest, ASwitchIdNamingNoSwitchPaneLeavesThePopupEmpty)
{
    CSwitchPopup& lost = Control<CSwitchPopup>(kLostPopupID);
    EXPECT_EQ(lost.GetSwitchPane(), nullptr);
    EXPECT_EQ(lost.GetItemCount(), 0u);
    EXPECT_EQ(ui::SendMessage(lost.GetNativeWindow(), ui::kCbGetCount, 0, 0), 0);
    // Without a pane the call has to do nothing, and the case number stays 0.
    lost.ShowSwitchCaseNumber(1);
    EXPECT_EQ(lost.GetSelectedIndex(), 0u);
    EXPECT_EQ(lost.GetSwitchCaseNumber(), 0);
    // A view that is no switch pane is no pane to switch either.
    CSwitchPopup& self = Control<CSwitchPopup>(303);
    // The number 301 does name an existing view, so finding a view isn't enough; it must also be a
    // switch pane.
    EXPECT_EQ(self.GetSwitchPane(), nullptr);
    EXPECT_EQ(self.GetItemCount(), 0u);
    // The other popup's pane is untouched.
    EXPECT_EQ(Shown(), (std::vector<bool>{false, true, false}));
}

}  // namespace radiopopuptest
