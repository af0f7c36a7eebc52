// Menus: extended templates read from bytes and from the program's resources, hostile
// templates, the item calls, a window's menu row and the walk through a menu.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MessageLog.h"
#include "platform/os/Module.h"
#include "platform/ui/Menu.h"
#include "tests/platform/ui/PumpMessages.h"

namespace platform::ui {
namespace {

using testing_log::Logged;
using testing_log::MessageLog;

// Tests loading menus from extended templates, editing and reading their items, and the layout and
// messages of a window with a menu bar. MenuTemplateWriter produces the bytes for the loader
// tests; a good template must yield the expected tree, and a bad one must yield null and leave the
// live menu count as it was. Ownership follows attachment: destroying a menu takes the pop-ups
// still attached to it, while a removed pop-up has to be destroyed separately. The window tests
// compare logged messages, and a chosen command appears there after the queue is pumped.
constexpr uint32_t kMenuTestCommand = 0x0111;

// Writes extended menu templates by the published layout: a 4-byte header, the
// offset 4 and a help id, then items on 4-byte boundaries.
class MenuTemplateWriter {
public:
    // The version and offset are parameters so that a test can write a bad header. The offset
    // counts from the end of the 4-byte header, so 4 skips the help id and puts the first item at
    // byte 8.
    explicit MenuTemplateWriter(uint16_t version = 1, uint16_t offset = 4)
    {
        U16(version);
        U16(offset);
        U32(0);
    }
    // flags: 0x01 a pop-up follows, 0x80 the last item of its menu.
    MenuTemplateWriter& Item(uint32_t type, uint32_t state, uint32_t id, uint16_t flags, const std::u16string& text)
    {
        // Padding is measured from the start of the vector, so the vector must hold the template
        // from its first byte for items to land on the right boundaries.
        Pad();
        U32(type);
        U32(state);
        U32(id);
        U16(flags);
        for (char16_t c : text)
            U16(c);
        U16(0);
        // An item with the text " " takes 14 fixed bytes, 2 of text and 2 of terminator, 18 in
        // all, padded to 20. A help id or another item can then follow directly.
        Pad();
        return *this;
    }
    // Belongs straight after an item with flag 0x01, ahead of the pop-up's own items. Item has
    // already padded, so the value is aligned.
    MenuTemplateWriter& HelpId(uint32_t id)
    {
        U32(id);
        return *this;
    }
    // Public so that a chained expression can hand over the result. Item returns an lvalue
    // reference, so even from a temporary writer the bytes are copied out before it dies.
    std::vector<uint8_t> bytes;

private:
    void U16(uint32_t v)
    {
        // The low byte goes first, and anything above 16 bits is dropped.
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v)
    {
        // The low word goes first, so 0x6000 is written as 00 60 00 00.
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Pad()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
};

// The right-to-left placeholder menu: a bar with one pop-up of type 0x6000 holding
// item 30, 52 bytes, written out byte by byte.
const std::vector<uint8_t> kRightOrderMenu = {
    0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,  // version 1, offset 4, help id 0
    0x00, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // type 0x6000, state 0
    0x00, 0x00, 0x00, 0x00, 0x81, 0x00, 0x20, 0x00,  // id 0, flags 0x81, " "
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // zero, padding, pop-up help id 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // type 0, state 0
    0x1E, 0x00, 0x00, 0x00, 0x80, 0x00, 0x20, 0x00,  // id 30, flags 0x80, " "
    0x00, 0x00, 0x00, 0x00,                          // zero, padding
};

// Reads an item by position or by command id, and its text too when asked. It uses EXPECT because
// an ASSERT cannot be used in a function that returns a value.
MenuItemInfo MenuItemInfoOf(HMENU menu, uint32_t item, bool byPosition, std::u16string* text = nullptr)
{
    MenuItemInfo info;
    info.mask = kMiimFType | kMiimState | kMiimId | kMiimSubMenu | kMiimData;
    EXPECT_TRUE(GetMenuItemInfoW(menu, item, byPosition, info));
    if (text != nullptr) {
        // The first read has no buffer and just reports the length. The second passes room for the
        // terminator and gets back the length without it: for "Save" it passes 5 and gets 4.
        MenuItemInfo length;
        length.mask = kMiimString;
        EXPECT_TRUE(GetMenuItemInfoW(menu, item, byPosition, length));
        // Filled with question marks, so the terminator check below passes only if the call really
        // wrote a zero.
        std::u16string buffer(length.cch + 1, u'?');
        MenuItemInfo copy;
        copy.mask = kMiimString;
        copy.typeData = buffer.data();
        copy.cch = length.cch + 1;
        EXPECT_TRUE(GetMenuItemInfoW(menu, item, byPosition, copy));
        EXPECT_EQ(copy.cch, length.cch);
        EXPECT_EQ(buffer[length.cch], u'\0');
        *text = buffer.substr(0, length.cch);
    }
    return info;
}

// What the placeholder menu must hold, however it was loaded.
void ExpectRightOrderMenu(HMENU bar)
{
    // A failing ASSERT leaves this helper but not the test that called it, which carries on with
    // its next statement.
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    std::u16string text;
    MenuItemInfo top = MenuItemInfoOf(bar, 0, true, &text);
    EXPECT_EQ(top.type, 0x6000u);
    EXPECT_EQ(top.state, 0u);
    EXPECT_EQ(top.id, 0u);
    EXPECT_EQ(text, u" ");
    HMENU popup = GetSubMenu(bar, 0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(top.subMenu, popup);
    ASSERT_EQ(GetMenuItemCount(popup), 1);
    MenuItemInfo inner = MenuItemInfoOf(popup, 0, true, &text);
    EXPECT_EQ(inner.type, 0u);
    EXPECT_EQ(inner.id, 30u);
    EXPECT_EQ(inner.subMenu, nullptr);
    EXPECT_EQ(text, u" ");
    EXPECT_TRUE(IsMenuRightToLeft(bar));
    // The inner item has type 0, so the pop-up's order comes from the bar item of type 0x6000 that
    // opens it.
    EXPECT_TRUE(IsMenuRightToLeft(popup));
}

TEST(MenuTemplate, PlaceholderBytesLoadIntoRightToLeftBar)
{
    ASSERT_EQ(kRightOrderMenu.size(), 52u);
    MenuTemplateWriter writer;
    writer.Item(0x6000, 0, 0, 0x81, u" ").HelpId(0).Item(0, 0, 30, 0x80, u" ");
    // Checks the writer against the hand-written bytes, since the later tests build their
    // templates with it. The sum is 8 for the header, 20 for the bar item, 4 for the help id and
    // 20 for the inner item.
    EXPECT_EQ(writer.bytes, kRightOrderMenu);

    // Compared again at the end. Using a difference keeps menus that were alive before this test
    // out of the result.
    size_t before = test::LiveMenuCount();
    HMENU bar = LoadMenuTemplate(kRightOrderMenu.data(), kRightOrderMenu.size());
    ExpectRightOrderMenu(bar);
    // An empty bar that keeps the order: the pop-up item goes, the pop-up stays alive.
    HMENU popup = GetSubMenu(bar, 0);
    // Removing the item detaches the pop-up without destroying it, so from here the test has to
    // destroy it itself.
    ASSERT_TRUE(RemoveMenu(bar, 0, kMfByPosition));
    EXPECT_EQ(GetMenuItemCount(bar), 0);
    EXPECT_TRUE(IsMenuRightToLeft(bar));
    EXPECT_TRUE(IsMenu(popup));
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_TRUE(IsMenu(popup));
    EXPECT_TRUE(DestroyMenu(popup));

    // An empty pop-up that keeps the order.
    bar = LoadMenuTemplate(kRightOrderMenu.data(), kRightOrderMenu.size());
    popup = GetSubMenu(bar, 0);
    ASSERT_TRUE(RemoveMenu(popup, 0, kMfByPosition));
    EXPECT_EQ(GetMenuItemCount(popup), 0);
    EXPECT_TRUE(IsMenuRightToLeft(popup));
    EXPECT_TRUE(DestroyMenu(bar));
    // This time the item was removed from the pop-up, which stayed attached to the bar and so went
    // with it.
    EXPECT_FALSE(IsMenu(popup));
    EXPECT_EQ(test::LiveMenuCount(), before);
}

TEST(MenuTemplate, LoadsFromTheProgramsResources)
{
    HMENU byId = LoadMenuA(nullptr, MakeIntResourceA(1));
    ExpectRightOrderMenu(byId);
    // The text "#1" names the resource with id 1, so this finds the same menu as the numeric load
    // above, here with the module given explicitly.
    HMENU byNumber = LoadMenuW(os::ProgramModule(), u"#1");
    ExpectRightOrderMenu(byNumber);
    HMENU byName = LoadMenuA(nullptr, "Spare");
    ExpectRightOrderMenu(byName);
    for (HMENU menu : {byId, byNumber, byName})
        DestroyMenu(menu);
    // Taken after the three good menus are gone, so a partly built menu left by a refused load
    // would show as a higher count.
    size_t before = test::LiveMenuCount();
    EXPECT_EQ(LoadMenuA(nullptr, MakeIntResourceA(2)), nullptr);  // none
    EXPECT_EQ(LoadMenuA(nullptr, MakeIntResourceA(3)), nullptr);  // cut short
    EXPECT_EQ(LoadMenuA(nullptr, "spare"), nullptr);              // names keep their case
    EXPECT_EQ(test::LiveMenuCount(), before);
}

// A chain of pop-ups `levels` deep, one item each, the innermost holding item 7.
std::vector<uint8_t> NestedTemplate(int levels)
{
    // Each pop-up item is the last of its menu, and its contents follow at once. Two levels give
    // the items 100, 101 and 7, in that order.
    MenuTemplateWriter writer;
    for (int i = 0; i < levels; ++i)
        writer.Item(0, 0, 100 + i, 0x81, u"p").HelpId(0);
    writer.Item(0, 0, 7, 0x80, u"leaf");
    return writer.bytes;
}

std::vector<uint8_t> FlatTemplate(size_t items)
{
    MenuTemplateWriter writer;
    // Just the final item carries the end flag. With zero items the loop writes nothing, which
    // leaves a bare header.
    for (size_t i = 0; i < items; ++i)
        writer.Item(0, 0, static_cast<uint32_t>(i), i + 1 == items ? 0x80 : 0, u"");
    return writer.bytes;
}

TEST(MenuTemplate, HostileTemplatesFailAndLeaveNothing)
{
    size_t before = test::LiveMenuCount();
    // Tries every length from 0 to 51. At 50 and 51 the final terminator is complete and just
    // padding is missing, and the load must still fail.
    for (size_t size = 0; size < kRightOrderMenu.size(); ++size)
        EXPECT_EQ(LoadMenuTemplate(kRightOrderMenu.data(), size), nullptr) << "cut at " << size;
    EXPECT_EQ(LoadMenuTemplate(nullptr, 0), nullptr);

    std::vector<uint8_t> unterminated = MenuTemplateWriter().Item(0, 0, 1, 0x80, u"").bytes;
    // With an empty text the template is 8 + 14 + 2 = 24 bytes and needs no padding, so the last
    // two bytes are the terminator. A text of another length could leave padding there instead.
    unterminated.resize(unterminated.size() - 2);  // the text's zero
    unterminated.push_back('A');
    unterminated.push_back(0);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    // Offset 2 points into the help id and 0xFFF0 far beyond the data. Both size limits are tried
    // on either side of the edge: 16 and 17 levels, 4096 and 4097 items.
    const Case cases[] = {
        {"version 0", MenuTemplateWriter(0).Item(0, 0, 1, 0x80, u"x").bytes, false},
        {"version 2", MenuTemplateWriter(2).Item(0, 0, 1, 0x80, u"x").bytes, false},
        {"offset short of the help id", MenuTemplateWriter(1, 2).Item(0, 0, 1, 0x80, u"x").bytes, false},
        {"offset past the end", MenuTemplateWriter(1, 0xFFF0).Item(0, 0, 1, 0x80, u"x").bytes, false},
        {"unterminated text", unterminated, false},
        {"no last item", MenuTemplateWriter().Item(0, 0, 1, 0, u"x").Item(0, 0, 2, 0, u"y").bytes, false},
        {"pop-up without items", MenuTemplateWriter().Item(0, 0, 1, 0x81, u"x").HelpId(0).bytes, false},
        {"nesting 16", NestedTemplate(16), true},
        {"nesting 17", NestedTemplate(17), false},
        {"4096 items", FlatTemplate(4096), true},
        {"4097 items", FlatTemplate(4097), false},
    };
    for (const Case& c : cases) {
        HMENU menu = LoadMenuTemplate(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(menu != nullptr, c.loads) << c.name;
        // Refused templates pass null here, so the result is not checked.
        DestroyMenu(menu);
    }
    EXPECT_EQ(test::LiveMenuCount(), before);

    // The deepest template that loads: sixteen pop-ups down to the leaf, found by id.
    std::vector<uint8_t> deep = NestedTemplate(16);
    HMENU bar = LoadMenuTemplate(deep.data(), deep.size());
    HMENU menu = bar;
    // Sixteen steps lead from the bar to the menu that holds the leaf. The search by id from the
    // bar must reach that same item through all the levels.
    for (int level = 0; level < 16; ++level)
        menu = GetSubMenu(menu, 0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuItemInfoOf(bar, 7, false).id, 7u);
    EXPECT_EQ(MenuItemInfoOf(menu, 0, true).id, 7u);
    EXPECT_FALSE(IsMenuRightToLeft(bar));
    DestroyMenu(bar);
    EXPECT_FALSE(IsMenu(menu));
    EXPECT_EQ(test::LiveMenuCount(), before);
}

TEST(MenuItems, AppendInsertRemoveAndRead)
{
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    HMENU recent = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(recent, kMfString, 41, u"One"));
    ASSERT_TRUE(AppendMenuA(file, kMfString, 10, "Open\xE2\x80\xA6"));  // U+2026 in UTF-8
    ASSERT_TRUE(AppendMenuW(file, kMfSeparator, 0, nullptr));
    // For a pop-up item the id argument carries the sub-menu's handle. From here on, recent
    // belongs to file.
    ASSERT_TRUE(AppendMenuW(file, kMfPopup | kMfGrayed, reinterpret_cast<uintptr_t>(recent), u"Recent"));
    ASSERT_TRUE(AppendMenuW(bar, kMfPopup, reinterpret_cast<uintptr_t>(file), u"File"));
    // A sub-menu sits in one item, and never inside itself.
    EXPECT_FALSE(AppendMenuW(bar, kMfPopup, reinterpret_cast<uintptr_t>(recent), u"Again"));
    // bar already holds file, which holds recent, so putting bar into recent would close a ring.
    EXPECT_FALSE(AppendMenuW(recent, kMfPopup, reinterpret_cast<uintptr_t>(bar), u"Loop"));
    EXPECT_FALSE(AppendMenuW(recent, kMfPopup, reinterpret_cast<uintptr_t>(recent), u"Self"));

    MenuItemInfo insert;
    insert.mask = kMiimFType | kMiimState | kMiimId | kMiimString | kMiimData;
    insert.type = kMftRadioCheck;
    insert.state = kMfsChecked;
    insert.id = 11;
    insert.itemData = 0xABCD;
    std::u16string save = u"Save";
    insert.typeData = save.data();
    // The search for id 10 starts at bar and goes down into file, and the new item is inserted in
    // the menu where the match was found.
    ASSERT_TRUE(InsertMenuItemW(bar, 10, false, insert));  // before "Open", inside file
    MenuItemInfo badSize = insert;
    // The same structure was accepted a moment ago with its own size, so the changed size alone
    // causes the refusal.
    badSize.size = 48;
    EXPECT_FALSE(InsertMenuItemW(bar, 0, true, badSize));

    // The order is now Save, Open, separator, Recent. The positions 0 to 3 used below depend on
    // it.
    ASSERT_EQ(GetMenuItemCount(file), 4);
    std::u16string text;
    MenuItemInfo saved = MenuItemInfoOf(file, 0, true, &text);
    EXPECT_EQ(text, u"Save");
    EXPECT_EQ(saved.type, uint32_t{kMftRadioCheck});
    EXPECT_EQ(saved.state, uint32_t{kMfsChecked});
    EXPECT_EQ(saved.itemData, 0xABCDu);
    MenuItemInfoOf(bar, 10, false, &text);
    EXPECT_EQ(text, u"Open\u2026");
    EXPECT_EQ(MenuItemInfoOf(file, 2, true).type, uint32_t{kMftSeparator});
    MenuItemInfo recentItem = MenuItemInfoOf(file, 3, true, &text);
    EXPECT_EQ(recentItem.subMenu, recent);
    EXPECT_EQ(recentItem.state, uint32_t{kMfGrayed});
    EXPECT_EQ(GetSubMenu(file, 3), recent);
    EXPECT_EQ(GetSubMenu(file, 0), nullptr);
    EXPECT_EQ(GetSubMenu(file, 9), nullptr);

    // A short buffer gets what fits and a terminator.
    char16_t small[3] = {u'x', u'x', u'x'};
    MenuItemInfo shortRead;
    shortRead.mask = kMiimString;
    shortRead.typeData = small;
    shortRead.cch = 3;
    ASSERT_TRUE(GetMenuItemInfoW(file, 0, true, shortRead));
    // The count is what was copied, 2, and not the full length of "Save". The third unit of the
    // buffer goes to the terminator.
    EXPECT_EQ(shortRead.cch, 2u);
    EXPECT_EQ(std::u16string(small, 3), std::u16string(u"Sa\0", 3));

    // By command through the sub-menus: the item goes, a removed pop-up stays alive.
    ASSERT_TRUE(RemoveMenu(bar, 41, kMfByCommand));
    EXPECT_EQ(GetMenuItemCount(recent), 0);
    // The first call removed item 41 from recent, two levels below bar, so the same search now
    // finds nothing.
    EXPECT_FALSE(RemoveMenu(bar, 41, kMfByCommand));
    ASSERT_TRUE(RemoveMenu(file, 3, kMfByPosition));
    EXPECT_TRUE(IsMenu(recent));
    EXPECT_EQ(GetMenuItemCount(file), 3);
    // Three items are left at positions 0 to 2, so 3 is now past the end.
    EXPECT_FALSE(RemoveMenu(file, 3, kMfByPosition));

    // Destroying the bar takes the pop-ups it holds.
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(file));
    // recent was removed from file earlier, so destroying the bar no longer reaches it.
    EXPECT_TRUE(IsMenu(recent));
    EXPECT_TRUE(DestroyMenu(recent));
    EXPECT_FALSE(DestroyMenu(recent));
    // A destroyed handle gives -1, which differs from the 0 of a live but empty menu.
    EXPECT_EQ(GetMenuItemCount(recent), -1);
}

TEST(MenuItems, LimitsAndRightOrder)
{
    HMENU flat = CreatePopupMenu();
    for (size_t i = 0; i < kMaxMenuItems; ++i)
        ASSERT_TRUE(AppendMenuW(flat, kMfString, i, u""));
    EXPECT_FALSE(AppendMenuW(flat, kMfString, 0, u""));
    DestroyMenu(flat);

    // Sixteen levels below a top menu, and not one more.
    std::vector<HMENU> chain{CreateMenu()};
    // Each new pop-up hangs from the one before, so chain.front() is the top menu and chain.back()
    // the deepest level allowed.
    for (int level = 1; level <= kMaxMenuDepth; ++level) {
        chain.push_back(CreatePopupMenu());
        ASSERT_TRUE(AppendMenuW(chain[level - 1], kMfPopup, reinterpret_cast<uintptr_t>(chain[level]), u"p"));
    }
    HMENU extra = CreatePopupMenu();
    EXPECT_FALSE(AppendMenuW(chain.back(), kMfPopup, reinterpret_cast<uintptr_t>(extra), u"p"));
    HMENU deepTop = CreateMenu();
    // The chain may not grow from above either. The menu being attached already has the full depth
    // below it, so the check must count those levels too.
    EXPECT_FALSE(AppendMenuW(deepTop, kMfPopup, reinterpret_cast<uintptr_t>(chain.front()), u"p"));
    DestroyMenu(chain.front());
    EXPECT_FALSE(IsMenu(chain.back()));
    // The attempts to attach extra and deepTop failed, so destroying the chain did not touch them
    // and each is destroyed here.
    DestroyMenu(extra);
    DestroyMenu(deepTop);

    // A right-ordered item marks its menu and its pop-up for good.
    HMENU bar = CreateMenu();
    HMENU popup = CreatePopupMenu();
    EXPECT_FALSE(IsMenuRightToLeft(bar));
    ASSERT_TRUE(AppendMenuW(bar, kMfPopup | kMfRightOrder, reinterpret_cast<uintptr_t>(popup), u"x"));
    EXPECT_TRUE(IsMenuRightToLeft(bar));
    EXPECT_TRUE(IsMenuRightToLeft(popup));
    ASSERT_TRUE(RemoveMenu(bar, 0, kMfByPosition));
    // The item that brought the order is gone, but the mark stays on the menu.
    EXPECT_TRUE(IsMenuRightToLeft(bar));
    DestroyMenu(bar);
    DestroyMenu(popup);
}

// The caption and sizing frame give the 19-pixel caption and 4-pixel borders that the layout sums
// below rely on.
constexpr uint32_t kMenuTestFrame = kWsCaption | kWsSysMenu | kWsThickFrame;

class MenuBarTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The log is shared, so an answer callback left in place would also reply for the windows
        // made here.
        MessageLog::Get().SetAnswer(nullptr);
        MessageLog::Get().Only({});
        MessageLog::Get().Clear();
    }
    void TearDown() override
    {
        // Cleanup: a status here changes nothing the test checks.
        for (HWND window : made_)
            (void)DestroyWindow(window);
        // Pumps after the windows are gone so that no posted command stays queued for the next
        // test. The log is cleared last because pumping may add to it.
        PumpMenuMessages();
        MessageLog::Get().Only({});
        MessageLog::Get().Clear();
    }
    HWND Make(uint32_t style, HWND parent = nullptr, HMENU menu = nullptr)
    {
        // The menu goes in the parameter that holds the id of a child window. For a top-level
        // window the same value is its menu handle.
        HWND window = CreateWindowEx(0, MessageLog::ClassName(), u"", style, 100, 100, 300, 200, parent,
                                     reinterpret_cast<uintptr_t>(menu), nullptr, nullptr);
        made_.push_back(window);
        return window;
    }
    static void PumpMenuMessages() { kvtest::PumpMessages(kvtest::Keys::AsPosted); }
    std::vector<HWND> made_;
};

TEST_F(MenuBarTest, MenuRowTakesItsHeightFromTheClient)
{
    HWND window = Make(kMenuTestFrame);
    HMENU bar = CreateMenu();
    ASSERT_TRUE(AppendMenuW(bar, kMfString, 5, u"Go"));
    // Frame 4 on each side, caption 19: the client before and after the menu row.
    Rect client;
    ASSERT_TRUE(GetClientRect(window, client));
    // 200 less 8 for the borders and 19 for the caption leaves 173.
    EXPECT_EQ(client.bottom, 200 - 2 * 4 - 19);

    MessageLog::Get().Only({kMsgSize});
    MessageLog::Get().Clear();
    ASSERT_TRUE(SetMenu(window, bar));
    EXPECT_EQ(GetMenu(window), bar);
    Rect frame;
    ASSERT_TRUE(GetWindowRect(window, frame));
    EXPECT_EQ(frame.top, 100);
    EXPECT_EQ(frame.bottom, 300);
    ASSERT_TRUE(GetClientRect(window, client));
    EXPECT_EQ(client.bottom, 200 - 2 * 4 - 19 - kMenuBarHeight);
    EXPECT_EQ(client.right, 300 - 2 * 4);
    // Puts x in the low word and y in the high word. It does not mask x, so x has to lie between 0
    // and 65535.
    auto pack = [](int32_t x, int32_t y) { return static_cast<LPARAM>(x | (y << 16)); };
    EXPECT_EQ(MessageLog::Get().Take(),
              (std::vector<Logged>{{window, kMsgSize, kSizeRestored, pack(292, 200 - 27 - kMenuBarHeight)}}));
    Point origin;
    ASSERT_TRUE(ClientToScreen(window, origin));
    EXPECT_EQ(origin.y, 100 + 4 + 19 + kMenuBarHeight);
    // The three points sit on the edges: 123 is the first row of the menu, 122 the last of the
    // caption, and origin.y the first of the client area.
    EXPECT_EQ(SendMessage(window, kMsgNcHitTest, 0, pack(200, 100 + 4 + 19)), kHtMenu);
    EXPECT_EQ(SendMessage(window, kMsgNcHitTest, 0, pack(200, 100 + 4 + 18)), kHtCaption);
    EXPECT_EQ(SendMessage(window, kMsgNcHitTest, 0, pack(200, origin.y)), kHtClient);

    // The same menu again changes nothing; none gives the row back.
    ASSERT_TRUE(SetMenu(window, bar));
    EXPECT_TRUE(MessageLog::Get().Take().empty());
    // Setting a menu does not count as drawing the bar; DrawMenuBar raises the count.
    EXPECT_EQ(test::MenuBarDrawCount(window), 0u);
    EXPECT_TRUE(DrawMenuBar(window));
    EXPECT_EQ(test::MenuBarDrawCount(window), 1u);
    ASSERT_TRUE(SetMenu(window, nullptr));
    EXPECT_FALSE(DrawMenuBar(window));
    ASSERT_TRUE(GetClientRect(window, client));
    EXPECT_EQ(client.bottom, 200 - 2 * 4 - 19);
    // Taking the menu off the window does not destroy it, so the test can use it again below.
    EXPECT_TRUE(IsMenu(bar));

    // Children have no menu bar.
    HWND child = Make(kWsChild | kWsVisible, window);
    EXPECT_FALSE(SetMenu(child, bar));
    EXPECT_EQ(GetMenu(child), nullptr);

    // A menu given at creation is the bar from the start and goes with the window.
    HWND withMenu = Make(kMenuTestFrame, nullptr, bar);
    EXPECT_EQ(GetMenu(withMenu), bar);
    ASSERT_TRUE(GetClientRect(withMenu, client));
    EXPECT_EQ(client.bottom, 200 - 2 * 4 - 19 - kMenuBarHeight);
    // Cleanup: a status here changes nothing the test checks.
    (void)DestroyWindow(withMenu);
    // Unlike SetMenu with null, destroying the window destroys the menu it still has. TearDown
    // will try this window again, and ignores the result.
    EXPECT_FALSE(IsMenu(bar));
}

TEST_F(MenuBarTest, OpeningAndChoosingSendTheMenuMessages)
{
    HMENU bar = CreateMenu();
    HMENU edit = CreatePopupMenu();
    HMENU more = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(more, kMfString, 0x1234, u"Deep"));
    ASSERT_TRUE(AppendMenuW(more, kMfString | kMfGrayed, 0x1235, u"Off"));
    ASSERT_TRUE(AppendMenuW(edit, kMfString | kMfChecked, 21, u"Copy"));
    ASSERT_TRUE(AppendMenuW(edit, kMfPopup, reinterpret_cast<uintptr_t>(more), u"More"));
    ASSERT_TRUE(AppendMenuW(bar, kMfString, 5, u"Go"));
    ASSERT_TRUE(AppendMenuW(bar, kMfPopup, reinterpret_cast<uintptr_t>(edit), u"Edit"));
    HWND window = Make(kMenuTestFrame, nullptr, bar);
    MessageLog::Get().Only({kMsgEnterMenuLoop, kMsgExitMenuLoop, kMsgInitMenu, kMsgInitMenuPopup, kMsgMenuSelect,
                            kMsgUninitMenuPopup, kMenuTestCommand});
    MessageLog::Get().Clear();
    auto param = [](uint32_t low, uint32_t high) { return static_cast<WPARAM>((low & 0xFFFF) | (high << 16)); };
    auto handle = [](HMENU menu) { return reinterpret_cast<WPARAM>(menu); };
    const uint32_t kSelected = kMfHilite | kMfMouseSelect;
    // Both walks end with this pair: a selection message with 0xFFFF in the high word and no menu,
    // then the end of the menu loop.
    const Logged kClose[] = {{window, kMsgMenuSelect, 0xFFFF0000u, 0}, {window, kMsgExitMenuLoop, 0, 0}};

    ASSERT_TRUE(test::OpenMenu(window, 1));
    // A pop-up item is reported by its position, here 1, and the 1 in the pop-up's own message is
    // that position again.
    std::vector<Logged> expected = {
        {window, kMsgEnterMenuLoop, 0, 0},
        {window, kMsgInitMenu, handle(bar), 0},
        {window, kMsgMenuSelect, param(1, kMfPopup | kSelected), static_cast<LPARAM>(handle(bar))},
        {window, kMsgInitMenuPopup, handle(edit), 1},
        {window, kMsgUninitMenuPopup, handle(edit), 0},
        kClose[0],
        kClose[1],
    };
    EXPECT_EQ(MessageLog::Get().Take(), expected);
    EXPECT_FALSE(test::OpenMenu(window, 0));  // a command item opens nothing
    // The bar has two items, so position 2 does not exist. This refusal and the one above must log
    // nothing, or the exact list below would fail.
    EXPECT_FALSE(test::OpenMenu(window, 2));

    ASSERT_TRUE(test::ChooseMenuItem(window, 0x1234));
    // The walk goes from bar through edit to more, and the pop-ups close innermost first. The
    // final item is reported by its id, 0x1234, and not by position.
    expected = {
        {window, kMsgEnterMenuLoop, 0, 0},
        {window, kMsgInitMenu, handle(bar), 0},
        {window, kMsgMenuSelect, param(1, kMfPopup | kSelected), static_cast<LPARAM>(handle(bar))},
        {window, kMsgInitMenuPopup, handle(edit), 1},
        {window, kMsgMenuSelect, param(1, kMfPopup | kSelected), static_cast<LPARAM>(handle(edit))},
        {window, kMsgInitMenuPopup, handle(more), 1},
        {window, kMsgMenuSelect, param(0x1234, kSelected), static_cast<LPARAM>(handle(more))},
        {window, kMsgUninitMenuPopup, handle(more), 0},
        {window, kMsgUninitMenuPopup, handle(edit), 0},
        kClose[0],
        kClose[1],
    };
    // The filter lets the command through, yet it is absent here because it is still waiting in
    // the queue.
    EXPECT_EQ(MessageLog::Get().Take(), expected);
    // The command is posted, with lParam 0 for a menu.
    PumpMenuMessages();
    EXPECT_EQ(MessageLog::Get().Take(), (std::vector<Logged>{{window, kMenuTestCommand, 0x1234, 0}}));

    // A checked item on the bar's pop-up reports its state; a grayed one posts nothing.
    ASSERT_TRUE(test::ChooseMenuItem(window, 21));
    std::vector<Logged> got = MessageLog::Get().Take();
    // Eight messages: enter, menu init, bar selection, pop-up init, item selection, pop-up close
    // and the closing pair. The item's own selection is therefore at index 4.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[4],
              (Logged{window, kMsgMenuSelect, param(21, kMfChecked | kSelected), static_cast<LPARAM>(handle(edit))}));
    PumpMenuMessages();
    EXPECT_EQ(MessageLog::Get().Take(), (std::vector<Logged>{{window, kMenuTestCommand, 21, 0}}));
    // Choosing a grayed item fails but still walks the menu, so the log ends with the loop's exit
    // and holds no command even after pumping.
    EXPECT_FALSE(test::ChooseMenuItem(window, 0x1235));
    PumpMenuMessages();
    got = MessageLog::Get().Take();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), kClose[1]);
    // An unknown id is refused before the menu loop starts, so nothing at all is logged.
    EXPECT_FALSE(test::ChooseMenuItem(window, 999));
    EXPECT_TRUE(MessageLog::Get().Take().empty());
}

}  // namespace
}  // namespace platform::ui
