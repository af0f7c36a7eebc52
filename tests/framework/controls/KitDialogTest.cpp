// A dialog that holds a control of every kind, built from tests/data/kit-dialog.layout and
// driven step by step as a user would: the classes found, Tab through a page, a tab chosen,
// a number typed and dragged, a combo item picked, list rows and a cell selected, a zoom in,
// a size-box drag and the progress bar. Each step's messages are checked right after it and
// its frame is left in <build>/kit-dialog-frames for a look. Expected values come from the
// formulas written here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "framework/containers/CCellSheet.h"
#include "framework/containers/CFrameInsert.h"
#include "framework/containers/CGroupPane.h"
#include "framework/containers/CListBox.h"
#include "framework/containers/CScroller.h"
#include "framework/containers/CTabbedFrame.h"
#include "framework/containers/CZoomPane.h"
#include "framework/controls/CCheckButton.h"
#include "framework/controls/CComboBox.h"
#include "framework/controls/CEditNumber.h"
#include "framework/controls/CEditSlider.h"
#include "framework/controls/CEditString.h"
#include "framework/controls/CIconButton.h"
#include "framework/controls/CKovraSlider.h"
#include "framework/controls/CProgressBar.h"
#include "framework/controls/CPushButton.h"
#include "framework/controls/CRadioButton.h"
#include "framework/controls/CRadioListControl.h"
#include "framework/controls/CRadioPopup.h"
#include "framework/controls/CSizeBox.h"
#include "framework/controls/CStaticText.h"
#include "framework/controls/CToolButton.h"
#include "framework/controls/CToolGrid.h"
#include "framework/controls/CZoomPanel.h"
#include "framework/core/CString.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CPicture.h"
#include "framework/views/CWindow.h"
#include "framework/views/ViewReaders.h"
#include "platform/gdi/Gdi.h"
#include "platform/controls/ComboBox.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ToolPalette.h"
#include "tests/framework/kit/TrackingFixture.h"
#include "tests/platform/gdi/PillowPixels.h"

// fontconfig keeps a few hundred bytes of the configuration it parsed for the first font lookup,
// once per process: not the panes' to free. Read by the leak checker of the sanitizer build.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace kitdialogtest {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using kvtest::Recorded;
using kvtest::SystemColour;
using Tarvik::CString;
using Tarvik::CView;
using Tarvik::Point;
using Tarvik::Rect;

// The ids the layout file gives.
constexpr uint32_t kTabs = 10, kButtonsPage = 11, kFieldsPage = 12, kListsPage = 13;
constexpr uint32_t kGroup = 20, kGroupTitle = 22, kPush = 23, kCheck = 24, kRadioOne = 25, kRadioTwo = 26;
constexpr uint32_t kAmount = 30, kAmountLabel = 31, kText = 32, kChoice = 33, kCombo = 34;
constexpr uint32_t kList = 40, kCells = 41;
constexpr uint32_t kScroller = 50, kZoom = 51, kZoomPanel = 52;
constexpr uint32_t kProgress = 60, kTools = 70, kSizeBox = 80;
constexpr uint32_t kToolSet = 77;

// The zoom pane's ladder of levels, from the zoom levels it is made with.
constexpr double kLadder[] = {0.001, 0.005, 0.01, 0.025, 0.0625, 0.125, 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0,
                              1.0,   2.0,   3.0,  4.0,   6.0,    8.0,   10.0, 12.0,      16.0};

double NextLevel(double zoom)
{
    for (double level : kLadder)
        if (level > zoom)
            return level;
    return zoom;
}

// The zoom as the panel writes it: a percentage with one decimal at most, half away from zero.
std::string PercentOf(double zoom)
{
    const long long tenths = std::llround(zoom * 1000.0);
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0)
        text += "." + std::to_string(tenths % 10);
    return text + "%";
}

std::string ReadLayout()
{
    std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/kit-dialog.layout");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using kvtest::ControlFontLine;

// A row of the list (60 x 10) or a cell of the sheet (30 x 30): the selection lives in the
// item, and a chosen one is left to the sheet's highlight fill, so that a look at the frame
// shows it.
template <class Item, int32_t kWidth, int32_t kHeight>
class Selectable : public Item {
public:
    void Draw(Tarvik::CCellSheet& sheet, int32_t index, const Rect& cell, const Rect& frame, Tarvik::CRegion& remaining,
              Tarvik::CRegion& gap, Tarvik::CRegion& highlight) override
    {
        if (!selected_) {
            sheet.DrawCell(index, cell, frame, remaining, gap, highlight);
            return;
        }
        Tarvik::CRegion::Union(highlight, Tarvik::CRegion(cell), highlight);
        Tarvik::CRegion::Union(gap, Tarvik::CRegion(frame), gap);
    }
    bool IsSelected() const override { return selected_; }
    void SetSelected(bool selected) override { selected_ = selected; }
    Point* GetSize(Point& out) override
    {
        out = {kWidth, kHeight};
        return &out;
    }

private:
    bool selected_ = false;
};
using Row = Selectable<Tarvik::CListBoxItem, 60, 10>;
using Cell = Selectable<Tarvik::CCellSheetItem, 30, 30>;

// The palette behind the tool grid: one set of three tools, none chosen yet; a chosen tool
// becomes the current one and the buttons are told. Outlives the window, whose tool buttons
// tell it when they go.
struct Palette {
    kvtest::ToolLog log;
    kvtest::FakeToolSet set{kToolSet};
    kvtest::FakeTool pencil{"pencil", log}, brush{"brush", log}, eraser{"eraser", log};
    kvtest::FakeToolHandler handler{kToolSet, log};
};

Palette& ThePalette()
{
    static Palette palette;
    return palette;
}

// The document frame's part: the zoom panel's buttons zoom the pane, the field shows it.
class ZoomOwner : public Tarvik::CMessenger {
public:
    Tarvik::CZoomPane* pane = nullptr;
    Tarvik::CZoomPanel* panel = nullptr;
    bool DispatchCommand(Tarvik::CCommandMessage& msg) override
    {
        if (pane == nullptr || panel == nullptr)
            return false;
        if (msg.id == Tarvik::ids::roleZoomPanelIncButton)
            pane->ZoomIn(nullptr);
        else if (msg.id == Tarvik::ids::roleZoomPanelDecButton)
            pane->ZoomOut(nullptr);
        else
            return false;
        panel->SetZoom(pane->GetZoom());
        return true;
    }
};

// word, new, previous, start
using Number = std::array<double, 4>;

class KitDialogTest : public kvtest::TrackingFixture {
protected:
    void SetUp() override
    {
        TrackingFixture::SetUp();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        std::filesystem::create_directories(folder_, ignored);
        Palette& p = ThePalette();
        p.log.clear();
        p.handler.buttons.clear();
        p.handler.table = {{71, {&p.set, &p.pencil}}, {72, {&p.set, &p.brush}}, {73, {&p.set, &p.eraser}}};
        p.handler.currentSet = &p.set;
        p.handler.currentTool = nullptr;
        p.handler.followSelection = true;
        Tarvik::LinkToolHandler(&p.handler);
    }
    void TearDown() override
    {
        recorder.next = nullptr;
        Tarvik::UnlinkToolHandler(&ThePalette().handler);
        TrackingFixture::TearDown();
    }

    // The whole window, children composed, as NN-name.png.
    void Frame(const std::string& name)
    {
        char number[16];
        std::snprintf(number, sizeof number, "%02d-", ++frames_);
        lastFrame_ = folder_ + "/" + number + name + ".png";
        WriteFrameTo(lastFrame_);
    }

    // The last frame as Pillow reads it back, for what only the composed picture holds: the
    // frames the window system draws around native children.
    struct Picture {
        int32_t width = 0;
        std::string hex;  // "rrggbb" a pixel
        uint32_t At(int32_t x, int32_t y) const
        {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 6;
            if (x < 0 || y < 0 || x >= width || at + 6 > hex.size())
                return 0xFFFFFFFFu;
            return static_cast<uint32_t>(std::stoul(hex.substr(at, 6), nullptr, 16));
        }
    };
    Picture LastFrame()
    {
        ui::Rect client;
        EXPECT_TRUE(ui::GetClientRect(Handle(), client));
        return {client.right - client.left, kvtest::PillowPixels(lastFrame_, "RGB")};
    }
    // A native window's whole rectangle, frame included, in the dialog's client coordinates.
    ui::Rect WindowInClient(ui::HWND window)
    {
        ui::Rect r;
        EXPECT_TRUE(ui::GetWindowRect(window, r));
        ui::Point topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
        EXPECT_TRUE(ui::ScreenToClient(Handle(), topLeft));
        EXPECT_TRUE(ui::ScreenToClient(Handle(), bottomRight));
        return {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    }

    // A point of a view in the window's client coordinates.
    ui::Point ClientOf(const CView& view, Point local)
    {
        ui::Point p = ScreenOf(view, local);
        EXPECT_TRUE(ui::ScreenToClient(Handle(), p));
        return p;
    }
    // A pixel of a view as drawn into the native window that holds it.
    static uint32_t PixelOf(CView& view, Point local)
    {
        ui::HWND window = view.GetNativeHandle();
        ui::Point p = ScreenOf(view, local);
        if (window == nullptr || !ui::ScreenToClient(window, p))
            return 0xFFFFFFFFu;
        gdi::HDC dc = gdi::GetDC(window);
        const kvtest::PixelMap one = kvtest::PixelsOfDC(dc, {p.x, p.y, p.x + 1, p.y + 1});
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::ReleaseDC(window, dc);
        return one.rgb.empty() ? 0xFFFFFFFFu : one.rgb[0];
    }

    static Rect FrameOf(const CView& view)
    {
        Rect r;
        view.GetFrameInParent(r);
        return r;
    }
    static Rect InteriorOf(const CView& view)
    {
        Rect r;
        view.GetInterior(r);
        return r;
    }

    uint32_t TargetID() const
    {
        Tarvik::CMessenger* target = Tarvik::CMessenger::GetTarget();
        return target != nullptr ? target->GetID() : 0;
    }

    // What is queued, with key-downs translated into characters as a process's loop does.
    static void PumpTranslated()
    {
        ui::Msg msg;
        for (int i = 0; i < 10000 && ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove); ++i) {
            ui::TranslateMessage(msg);
            ui::DispatchMessage(msg);
        }
    }
    void Key(uint32_t key)
    {
        ui::test::KeyDown(key);
        PumpTranslated();
        ui::test::KeyUp(key);
        PumpTranslated();
    }
    void KeyWithShift(uint32_t key)
    {
        ui::test::KeyDown(ui::kVkShift);
        PumpTranslated();
        Key(key);
        ui::test::KeyUp(ui::kVkShift);
        PumpTranslated();
    }
    // The process's posted events (the popups' value messages) run.
    void RunEvents()
    {
        for (int i = 0; i < 1000 && process_.PeekEvent() != nullptr; ++i)
            process_.RunNextEvent();
    }

    // The number messages one id sent, in order.
    std::vector<Number> Numbers(uint32_t id) const
    {
        std::vector<Number> out;
        for (const Recorded& r : From(id))
            if (r.kind == Recorded::kValue && r.payload == "number")
                out.push_back({double(r.word), r.values[0], r.values[1], r.values[2]});
        return out;
    }
    std::vector<uint32_t> Words(uint32_t id) const
    {
        std::vector<uint32_t> out;
        for (const Recorded& r : From(id))
            if (r.kind == Recorded::kValue)
                out.push_back(r.word);
        return out;
    }
    std::vector<uint32_t> Commands() const
    {
        std::vector<uint32_t> out;
        for (const Recorded& r : recorder.log)
            if (r.kind == Recorded::kCommand)
                out.push_back(r.id);
        return out;
    }

    ZoomOwner owner_;
    const std::string folder_ = std::string(KV_BINARY_DIR) + "/kit-dialog-frames";
    int frames_ = 0;
    std::string lastFrame_;
};

TEST_F(KitDialogTest, AUserGoesThroughEveryControl)
{
    // ---- built: every id found with its class ----
    const std::string layout = ReadLayout();
    ASSERT_FALSE(layout.empty());
    Build(layout, Tarvik::kWin_Dialog);
    Window().Show();
    ui::SetActiveWindow(Handle());
    Pump();
    const struct {
        uint32_t id;
        std::type_index type;
    } kClasses[] = {
        {kTabs, typeid(Tarvik::CTabbedFrame)},       {kButtonsPage, typeid(Tarvik::CTabbedPane)},
        {kFieldsPage, typeid(Tarvik::CTabbedPane)},  {kListsPage, typeid(Tarvik::CTabbedPane)},
        {kGroup, typeid(Tarvik::CGroupPane)},        {21, typeid(Tarvik::CFrameInsert)},
        {kGroupTitle, typeid(Tarvik::CStaticText)},  {kPush, typeid(Tarvik::CPushButton)},
        {kCheck, typeid(Tarvik::CCheckButton)},      {kRadioOne, typeid(Tarvik::CRadioButton)},
        {kRadioTwo, typeid(Tarvik::CRadioButton)},   {kAmount, typeid(Tarvik::CEditSlider)},
        {kAmountLabel, typeid(Tarvik::CStaticText)}, {kText, typeid(Tarvik::CEditString)},
        {kChoice, typeid(Tarvik::CRadioPopup)},      {kCombo, typeid(Tarvik::CComboBox)},
        {kList, typeid(Tarvik::CListBox)},           {kCells, typeid(Tarvik::CCellSheet)},
        {kScroller, typeid(Tarvik::CScroller)},      {kZoom, typeid(Tarvik::CZoomPane)},
        {kZoomPanel, typeid(Tarvik::CZoomPanel)},    {kProgress, typeid(Tarvik::CProgressBar)},
        {kTools, typeid(Tarvik::CToolGrid)},         {71, typeid(Tarvik::CToolButton)},
        {72, typeid(Tarvik::CToolButton)},           {73, typeid(Tarvik::CToolButton)},
        {kSizeBox, typeid(Tarvik::CSizeBox)},
    };
    for (const auto& c : kClasses) {
        CView* view = Find(c.id);
        ASSERT_NE(view, nullptr) << c.id;
        EXPECT_EQ(std::type_index(typeid(*view)), c.type) << c.id;
    }
    EXPECT_EQ(ThePalette().handler.buttons.size(), 3u) << "each tool button found the palette";
    auto& tabs = *Find<Tarvik::CTabbedFrame>(kTabs);
    auto& group = *Find<Tarvik::CGroupPane>(kGroup);
    auto& amount = *Find<Tarvik::CEditSlider>(kAmount);
    auto& combo = *Find<Tarvik::CComboBox>(kCombo);
    auto& list = *Find<Tarvik::CListBox>(kList);
    auto& cells = *Find<Tarvik::CCellSheet>(kCells);
    auto& scroller = *Find<Tarvik::CScroller>(kScroller);
    auto& zoom = *Find<Tarvik::CZoomPane>(kZoom);
    auto& panel = *Find<Tarvik::CZoomPanel>(kZoomPanel);
    auto& progress = *Find<Tarvik::CProgressBar>(kProgress);
    auto& sizeBox = *Find<Tarvik::CSizeBox>(kSizeBox);
    EXPECT_EQ(tabs.GetCurrentTabNumber(), 1);
    uint32_t chosen = 0;
    EXPECT_EQ(group.GetSelectedID(chosen), kRadioOne);

    // What the layout cannot give: the rows, the cells and the combo's items.
    for (int i = 0; i < 6; ++i)
        list.AppendItem(new Row, true, false);
    for (int i = 0; i < 9; ++i)
        cells.MakeItems().push_back(new Cell);
    for (const char* label : {"Red", "Green", "Blue"})
        combo.AppendItem(new Tarvik::CRadioPopupItem(&combo, CString(label), 0u, 0, 0), true, false);
    auto& choice = *Find<Tarvik::CRadioPopup>(kChoice);
    for (const char* label : {"Small", "Medium", "Large"})
        choice.AppendItem(new Tarvik::CRadioPopupItem(&choice, CString(label), 0u, 0, 0), true, false);
    choice.SetSelectedIndex(2, true);
    owner_.pane = &zoom;
    owner_.panel = &panel;
    recorder.next = &owner_;
    Paint();
    Frame("built");
    // The dialog's own background, in the margin around its panes and beside the bottom row,
    // is the face colour the window answers as its background.
    {
        const uint32_t face = SystemColour(ui::kColorBtnFace);
        const Rect row = FrameOf(*Find(4));
        EXPECT_EQ(PixelOf(Window(), {2, 2}), face);
        EXPECT_EQ(PixelOf(Window(), {row.right + 2, row.top + 2}), face);
        const Picture picture = LastFrame();
        EXPECT_EQ(picture.At(2, 2), face);
        EXPECT_EQ(picture.At(row.right + 2, row.top + 2), face);
    }

    // The group's etched frame: its lines in the middle of the bands (6 on three sides, 16 at
    // the top), the odd pixel outside; an outer ring of shadow top and left and highlight
    // bottom and right, an inner ring the other way round.
    {
        const uint32_t shadow = SystemColour(ui::kColorBtnShadow), light = SystemColour(ui::kColorBtnHighlight);
        const Rect in = InteriorOf(group);
        const auto outer = [](int32_t band) { return (band - 2) - (band - 2) / 2; };
        const Rect line{in.left + outer(6), in.top + outer(16), in.right - outer(6), in.bottom - outer(6)};
        const int32_t midY = (line.top + line.bottom) / 2, midX = line.right - 6;
        EXPECT_EQ(PixelOf(group, {line.left, midY}), shadow);
        EXPECT_EQ(PixelOf(group, {line.left + 1, midY}), light);
        EXPECT_EQ(PixelOf(group, {line.right - 1, midY}), light);
        EXPECT_EQ(PixelOf(group, {line.right - 2, midY}), shadow);
        EXPECT_EQ(PixelOf(group, {midX, line.top}), shadow);
        EXPECT_EQ(PixelOf(group, {midX, line.top + 1}), light);
        EXPECT_EQ(PixelOf(group, {midX, line.bottom - 1}), light);
        EXPECT_EQ(PixelOf(group, {midX, line.bottom - 2}), shadow);
        // The title cuts the top line: no line under its middle.
        const Rect title = FrameOf(*Find(kGroupTitle));
        EXPECT_NE(PixelOf(*Find(kGroupTitle), {(title.right - title.left) / 2, 7}), shadow);
    }
    // The zoom pane's document, 120 x 90 at zoom 1, lies in the middle of the pane with a black
    // outline one pixel outside it on the workspace colour. (The pane's own coordinates are the
    // document's: places are taken in the scroller's.)
    {
        const Rect pane = FrameOf(zoom);
        const int32_t left = pane.left + (pane.right - pane.left - 120) / 2;
        const int32_t top = pane.top + (pane.bottom - pane.top - 90) / 2;
        const Rect doc{left, top, left + 120, top + 90};
        const uint32_t workspace = SystemColour(ui::kColorAppWorkspace);
        for (const Point& p : {Point{doc.left - 1, doc.top + 10}, Point{doc.right, doc.top + 10},
                               Point{doc.left + 10, doc.top - 1}, Point{doc.left + 10, doc.bottom}})
            EXPECT_EQ(PixelOf(scroller, p), 0x000000u) << p.x << "," << p.y;
        EXPECT_EQ(PixelOf(scroller, {doc.left, doc.top}), 0xFFFFFFu);
        EXPECT_EQ(PixelOf(scroller, {doc.right - 1, doc.bottom - 1}), 0xFFFFFFu);
        EXPECT_EQ(PixelOf(scroller, {doc.left - 2, doc.top}), workspace);
        EXPECT_EQ(PixelOf(scroller, {pane.left, pane.top}), workspace);
    }

    // ---- Tab through the first page ----
    // Depth first in layout order, only the shown page's views, the radio buttons that are off
    // skipped; after the last the first again.
    ASSERT_TRUE(Window().FocusNextTarget(true));
    std::vector<uint32_t> order{TargetID()};
    for (int i = 0; i < 3; ++i) {
        Key(ui::kVkTab);
        order.push_back(TargetID());
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{kPush, kCheck, kRadioOne, kPush}));
    KeyWithShift(ui::kVkTab);
    EXPECT_EQ(TargetID(), kRadioOne) << "Shift-Tab goes back round";
    Frame("tab-first-page");

    // ---- choose the second tab ----
    recorder.Clear();
    {
        const Rect second = tabs.GetTab(2)->GetTabRect();
        Press(tabs, {(second.left + second.right) / 2, second.top + 6});
    }
    EXPECT_EQ(Words(kTabs), std::vector<uint32_t>{2});
    EXPECT_EQ(tabs.GetCurrentTabNumber(), 2);
    EXPECT_TRUE(tabs.GetTab(2)->IsVisible());
    EXPECT_FALSE(tabs.GetTab(1)->IsVisible());
    Frame("second-tab");
    {
        const Picture picture = LastFrame();
        const uint32_t shadow = SystemColour(ui::kColorBtnShadow), highlight = SystemColour(ui::kColorBtnHighlight);
        const uint32_t dark = SystemColour(ui::kColor3dDkShadow), light = SystemColour(ui::kColor3dLight);
        const uint32_t face = SystemColour(ui::kColorBtnFace), windowColour = SystemColour(ui::kColorWindow);
        // The text field's sunken frame runs whole round it: an outer ring of the shadow
        // colour above and left and the highlight below and right, an inner ring of the dark
        // shadow and the light colour; the white field inside.
        const ui::Rect r = WindowInClient(Find<Tarvik::CEditString>(kText)->GetNativeWindow());
        ASSERT_EQ(r.right - r.left, 160);
        ASSERT_EQ(r.bottom - r.top, 22);
        for (int32_t x = r.left; x < r.right; ++x) {
            EXPECT_EQ(picture.At(x, r.top), x < r.right - 1 ? shadow : highlight) << x;
            EXPECT_EQ(picture.At(x, r.bottom - 1), highlight) << x;
            if (x > r.left && x < r.right - 1) {
                EXPECT_EQ(picture.At(x, r.top + 1), x < r.right - 2 ? dark : light) << x;
                EXPECT_EQ(picture.At(x, r.bottom - 2), light) << x;
            }
        }
        for (int32_t y = r.top + 1; y < r.bottom - 1; ++y) {
            EXPECT_EQ(picture.At(r.left, y), shadow) << y;
            EXPECT_EQ(picture.At(r.right - 1, y), highlight) << y;
        }
        EXPECT_EQ(picture.At(r.left + 2, r.top + 2), windowColour);
        EXPECT_EQ(picture.At(r.right - 3, r.bottom - 3), windowColour);
        EXPECT_EQ(picture.At((r.left + r.right) / 2, r.top + 2), windowColour) << "no notch in the field";

        // The radio popup and the combo box: the plain border, the sunken edge inside it and
        // a raised drop button at the field's right end (light and highlight above and left,
        // dark shadow and shadow below and right, the face inside).
        for (uint32_t id : {kChoice, kCombo}) {
            SCOPED_TRACE(id);
            const ui::Rect b = WindowInClient(Find(id)->GetNativeHandle());
            const int32_t midX = (b.left + b.right) / 2 - 20, midY = (b.top + b.bottom) / 2;
            const uint32_t frame = SystemColour(ui::kColorWindowFrame);
            EXPECT_EQ(picture.At(midX, b.top), frame);
            EXPECT_EQ(picture.At(b.left, midY), frame);
            EXPECT_EQ(picture.At(midX, b.bottom - 1), frame);
            EXPECT_EQ(picture.At(b.right - 1, midY), frame);
            EXPECT_EQ(picture.At(midX, b.top + 1), shadow);
            EXPECT_EQ(picture.At(midX, b.top + 2), dark);
            EXPECT_EQ(picture.At(midX, b.bottom - 2), highlight);
            EXPECT_EQ(picture.At(midX, b.bottom - 3), light);
            const ui::Rect client{b.left + 3, b.top + 3, b.right - 3, b.bottom - 3};
            const int32_t left = client.right - ui::kComboButtonWidth;
            const int32_t middle = (client.top + client.bottom) / 2;
            EXPECT_EQ(picture.At(left, middle), light);
            EXPECT_EQ(picture.At(left + 1, middle), highlight);
            EXPECT_EQ(picture.At(client.right - 1, middle), dark);
            EXPECT_EQ(picture.At(client.right - 2, middle), shadow);
            EXPECT_EQ(picture.At(left + 3, client.top), light);
            EXPECT_EQ(picture.At(left + 3, client.bottom - 1), dark);
            EXPECT_EQ(picture.At(left + 2, client.top + 2), face);
        }
        // The radio popup shows its current choice, the second item.
        ui::HWND popup = Find(kChoice)->GetNativeHandle();
        EXPECT_EQ(ui::SendMessage(popup, ui::kCbGetCurSel, 0, 0), 1);
        char16_t shown[32] = {};
        ui::SendMessage(popup, ui::kMsgGetText, 32, reinterpret_cast<ui::LPARAM>(shown));
        EXPECT_EQ(std::u16string(shown), u"Medium");
    }
    // Tab on the second page: the number field inside the slider pane, the text field, the
    // radio popup and the combo box, then round.
    Tarvik::CEditNumber& field = *amount.GetField();
    Tarvik::CKovraSlider& slider = *amount.GetSlider();
    ASSERT_TRUE(Window().FocusNextTarget(true));
    order = {TargetID()};
    for (int i = 0; i < 4; ++i) {
        Key(ui::kVkTab);
        order.push_back(TargetID());
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{field.GetID(), kText, kChoice, kCombo, field.GetID()}));

    // ---- type a number ----
    // Each keystroke says the new value under the pane's id (new, previous, start) and moves the
    // slider; Return commits the entry.
    ASSERT_TRUE(field.IsTarget());
    ui::SetFocus(field.GetNativeWindow());
    Pump();
    int32_t first = 0, last = 0;
    slider.GetPositionRange(first, last);
    ASSERT_EQ(last - first, 100) << "one pixel per value";
    recorder.Clear();
    Type("4");
    EXPECT_EQ(slider.GetValue(), 4.0);
    Type("2");
    EXPECT_EQ(slider.GetValue(), 42.0);
    EXPECT_EQ(slider.GetThumbPosition(), first + 42);
    EXPECT_EQ(Numbers(kAmount), (std::vector<Number>{{2, 4, 10, 10}, {2, 42, 4, 4}}));
    recorder.Clear();
    Type("\r");
    EXPECT_EQ(Numbers(kAmount), (std::vector<Number>{{4, 42, 42, 42}}));
    EXPECT_EQ(amount.GetValue(), 42.0);
    Frame("typed-42");

    // ---- drag the slider ----
    // Press (5) at the thumb, moves (6) to 50 and 60, then the pane's change (2) and the end of
    // the drag (7), each with the value at the press as the start; the field follows.
    {
        const Rect frame = FrameOf(slider);
        const int32_t y = frame.bottom - frame.top - 3;
        recorder.Clear();
        Press(slider, {first + 42, y}, {MoveTo(slider, {first + 50, y}), MoveTo(slider, {first + 60, y})});
    }
    EXPECT_EQ(
        Numbers(kAmount),
        (std::vector<Number>{{5, 42, 42, 42}, {6, 50, 42, 42}, {6, 60, 50, 42}, {2, 60, 42, 42}, {7, 60, 42, 42}}));
    EXPECT_EQ(field.GetText().ToUTF8(), "60");
    EXPECT_EQ(amount.GetValue(), 60.0);
    Frame("dragged-60");

    // ---- pick a combo item ----
    // The drop button at the field's right end opens the list; a click on the second row takes
    // it: the choice is said as the item numbers {new, old, old}.
    {
        ui::SetFocus(combo.GetEditWindow());
        Pump();
        RunEvents();
        recorder.Clear();
        ui::Rect r;
        EXPECT_TRUE(ui::GetWindowRect(combo.GetNativeWindow(), r));
        const ui::Point button{r.right - 6, (r.top + r.bottom) / 2};
        ui::test::MouseMove(button);
        ui::test::MouseDown(ui::test::Button::kLeft);
        ui::test::MouseUp(ui::test::Button::kLeft);
        Pump();
        ASSERT_NE(ui::test::DroppedComboList(), nullptr);
        Frame("combo-dropped");
        ui::Rect dropped;
        EXPECT_TRUE(ui::GetWindowRect(ui::test::DroppedComboList(), dropped));
        const auto height = static_cast<int32_t>(ui::SendMessage(combo.GetNativeWindow(), ui::kCbGetItemHeight, 0, 0));
        const ui::Point row{(dropped.left + dropped.right) / 2, dropped.top + 1 + height + height / 2};
        ui::test::MouseMove(row);
        ui::test::MouseDown(ui::test::Button::kLeft);
        ui::test::MouseUp(ui::test::Button::kLeft);
        Pump();
        RunEvents();
        EXPECT_EQ(ui::test::DroppedComboList(), nullptr);
    }
    EXPECT_EQ(combo.GetSelectedIndex(), 2u);
    EXPECT_EQ(combo.GetText(), CString("Green"));
    {
        std::vector<std::array<double, 4>> choices;
        for (const Recorded& r : From(kCombo))
            if (r.kind == Recorded::kValue && r.payload == "word")
                choices.push_back({double(r.word), r.values[0], r.values[1], r.values[2]});
        EXPECT_EQ(choices, (std::vector<std::array<double, 4>>{{2, 2, 0, 0}}));
    }
    Frame("combo-picked");

    // ---- select rows and a cell ----
    recorder.Clear();
    {
        const Rect third = tabs.GetTab(3)->GetTabRect();
        Press(tabs, {(third.left + third.right) / 2, third.top + 6});
    }
    EXPECT_EQ(Words(kTabs), std::vector<uint32_t>{2});
    ASSERT_EQ(tabs.GetCurrentTabNumber(), 3);
    auto& page = *Find(kListsPage);
    // Rows a line and two pixels high; a click chooses one, Shift-click reaches to another
    // (several may be chosen); each change is one value message with word 2.
    const int32_t row = ControlFontLine() + 2;
    const auto rowPoint = [&](int32_t position) { return ClientOf(list, {5, (position - 1) * row + row / 2}); };
    const auto selected = [&] {
        std::vector<int32_t> out;
        for (int32_t p = 1; p <= list.GetItemCount(); ++p)
            if (list.GetItemAt(p)->IsSelected())
                out.push_back(p);
        return out;
    };
    recorder.Clear();
    Click(rowPoint(1));
    EXPECT_EQ(selected(), std::vector<int32_t>{1});
    ui::test::SetKeyDown(ui::kVkShift, true);
    Click(rowPoint(3));
    ui::test::SetKeyDown(ui::kVkShift, false);
    EXPECT_EQ(selected(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Words(kList), (std::vector<uint32_t>{2, 2}));
    EXPECT_TRUE(list.IsTarget());
    // The target ring, two pixels outside the list's frame: an outer ring of the shadow colour
    // and, inside it, edges of three quarters of the shadow colour.
    const uint32_t shadow = SystemColour(ui::kColorBtnShadow);
    const uint32_t ring =
        (((shadow >> 16) & 0xFF) * 3 / 4) << 16 | (((shadow >> 8) & 0xFF) * 3 / 4) << 8 | ((shadow & 0xFF) * 3 / 4);
    Paint();
    {
        const Rect f = FrameOf(list);
        const int32_t midX = (f.left + f.right) / 2, midY = (f.top + f.bottom) / 2;
        EXPECT_EQ(PixelOf(page, {f.left - 1, midY}), ring);
        EXPECT_EQ(PixelOf(page, {f.left - 2, midY}), shadow);
        EXPECT_EQ(PixelOf(page, {f.right, midY}), ring);
        EXPECT_EQ(PixelOf(page, {f.right + 1, midY}), shadow);
        EXPECT_EQ(PixelOf(page, {midX, f.top - 1}), ring);
        EXPECT_EQ(PixelOf(page, {midX, f.top - 2}), shadow);
        EXPECT_EQ(PixelOf(page, {midX, f.bottom}), ring);
        EXPECT_EQ(PixelOf(page, {midX, f.bottom + 1}), shadow);
    }
    Frame("rows-selected");

    // Cells of 30 with 4 between, three to a row: a click on the fifth (second row, middle)
    // selects it alone with one word-2 message, and the ring moves to the sheet.
    recorder.Clear();
    Click(ClientOf(cells, {34 * 1 + 15, 34 * 1 + 15}));
    {
        std::vector<int32_t> chosen;
        for (int32_t i = 0; i < cells.GetCount(); ++i)
            if (cells.GetItem(i)->IsSelected())
                chosen.push_back(i);
        EXPECT_EQ(chosen, std::vector<int32_t>{4});
    }
    EXPECT_EQ(Words(kCells), std::vector<uint32_t>{2});
    EXPECT_TRUE(cells.IsTarget());
    Paint();
    {
        const Rect f = FrameOf(cells);
        const Rect l = FrameOf(list);
        EXPECT_EQ(PixelOf(page, {f.left - 1, (f.top + f.bottom) / 2}), ring);
        EXPECT_NE(PixelOf(page, {l.left - 1, (l.top + l.bottom) / 2}), ring) << "the list's ring went";
    }
    Frame("cell-selected");
    // Tab on the third page: from the sheet, the last stop, round to the list and on again.
    Key(ui::kVkTab);
    EXPECT_EQ(TargetID(), kList);
    Key(ui::kVkTab);
    EXPECT_EQ(TargetID(), kCells);

    // ---- zoom in twice ----
    // The panel's plus passes its id up as a command; the frame's owner zooms the pane one step
    // of the ladder and gives the panel the new zoom, which its field shows.
    ASSERT_NE(panel.GetIncButton(), nullptr);
    recorder.Clear();
    double expected = zoom.GetZoom();
    ASSERT_EQ(expected, 1.0);
    for (int i = 0; i < 2; ++i) {
        Tarvik::CIconButton& plus = *panel.GetIncButton();
        const Rect b = FrameOf(plus);
        Press(plus, {(b.right - b.left) / 2, (b.bottom - b.top) / 2});
        expected = NextLevel(expected);
        EXPECT_EQ(zoom.GetZoom(), expected);
        EXPECT_EQ(panel.GetZoom(), expected);
        Frame("zoomed-in-" + std::to_string(i + 1));
    }
    EXPECT_EQ(expected, 3.0);
    EXPECT_EQ(panel.GetLabel().ToUTF8(), PercentOf(expected));
    EXPECT_EQ(panel.GetLabel().ToUTF8(), "300%");
    EXPECT_EQ(Commands(),
              (std::vector<uint32_t>{Tarvik::ids::roleZoomPanelIncButton, Tarvik::ids::roleZoomPanelIncButton}));

    // ---- press a tool ----
    // The press hands the tool its mouse-down first and then asks the palette to select it;
    // the palette makes it the current tool and the button shows on: sunken, black above
    // and left, the shadow colour below and right. The other buttons stay off.
    {
        Palette& palette = ThePalette();
        palette.log.clear();
        auto& pencil = *Find<Tarvik::CToolButton>(71);
        ASSERT_FALSE(pencil.IsOn());
        const Rect b = FrameOf(pencil);
        Press(pencil, {(b.right - b.left) / 2, (b.bottom - b.top) / 2});
        EXPECT_EQ(palette.log, (kvtest::ToolLog{"down pencil", "select 1"}));
        ASSERT_EQ(palette.handler.selected.size(), 1u);
        EXPECT_EQ(palette.handler.selected[0], &palette.pencil);
        EXPECT_TRUE(pencil.IsOn());
        EXPECT_FALSE(Find<Tarvik::CToolButton>(72)->IsOn());
        EXPECT_FALSE(Find<Tarvik::CToolButton>(73)->IsOn());
        Paint();
        const Rect in = InteriorOf(pencil);
        const int32_t midX = (in.left + in.right) / 2, midY = (in.top + in.bottom) / 2;
        const uint32_t shadow = SystemColour(ui::kColorBtnShadow);
        EXPECT_EQ(PixelOf(pencil, {in.left, midY}), 0x000000u);
        EXPECT_EQ(PixelOf(pencil, {midX, in.top}), 0x000000u);
        EXPECT_EQ(PixelOf(pencil, {in.right - 1, midY}), shadow);
        EXPECT_EQ(PixelOf(pencil, {midX, in.bottom - 1}), shadow);
        auto& brush = *Find<Tarvik::CToolButton>(72);
        const Rect other = InteriorOf(brush);
        EXPECT_NE(PixelOf(brush, {other.left, (other.top + other.bottom) / 2}), 0x000000u) << "off: not sunken";
        Frame("tool-pressed");
    }

    // ---- drag the size box ----
    // The window grows by the drag; the scroller grows with it, the tabbed frame keeps its
    // size, the bottom row moves down and the box stays in the corner.
    {
        const auto clientSize = [&] {
            ui::Rect r;
            EXPECT_TRUE(ui::GetClientRect(Handle(), r));
            return std::array<int32_t, 2>{r.right - r.left, r.bottom - r.top};
        };
        const std::array<int32_t, 2> before = clientSize();
        const Rect scrollerBefore = FrameOf(scroller), tabsBefore = FrameOf(tabs);
        const Rect rowBefore = FrameOf(*Find(4));
        recorder.Clear();
        Press(sizeBox, {8, 8}, {MoveTo(sizeBox, {8 + 20, 8 + 10}), MoveTo(sizeBox, {8 + 40, 8 + 30})});
        const std::array<int32_t, 2> after = clientSize();
        EXPECT_EQ(after[0], before[0] + 40);
        EXPECT_EQ(after[1], before[1] + 30);
        const Rect s = FrameOf(scroller), t = FrameOf(tabs), r = FrameOf(*Find(4)), box = FrameOf(sizeBox);
        EXPECT_EQ(s.right - s.left, scrollerBefore.right - scrollerBefore.left + 40);
        EXPECT_EQ(s.bottom - s.top, scrollerBefore.bottom - scrollerBefore.top + 30);
        EXPECT_EQ(t.right - t.left, tabsBefore.right - tabsBefore.left);
        EXPECT_EQ(t.bottom - t.top, tabsBefore.bottom - tabsBefore.top);
        EXPECT_EQ(r.top, rowBefore.top + 30);
        EXPECT_EQ(box.right, after[0]);
        EXPECT_EQ(box.bottom, after[1]);
        EXPECT_EQ(Commands(),
                  (std::vector<uint32_t>{Tarvik::ids::messageSizeBoxBegin, Tarvik::ids::messageSizeBoxEnd}));
    }
    Frame("resized");

    // ---- the progress bar ----
    // Half: the band of the highlight colour reaches Round(width / 2) in from the left, the
    // rest is the window colour.
    {
        progress.SetProgress(0.5, true);
        Pump();
        const Rect in = InteriorOf(progress);
        const int32_t split = in.left + static_cast<int32_t>(std::lround((in.right - in.left) * 0.5));
        const int32_t y = (in.top + in.bottom) / 2;
        const uint32_t highlight = SystemColour(ui::kColorHighlight), window = SystemColour(ui::kColorWindow);
        EXPECT_EQ(split - in.left, 101) << "201 pixels at one half: 100.5 rounds up";
        EXPECT_EQ(PixelOf(progress, {in.left, y}), highlight);
        EXPECT_EQ(PixelOf(progress, {split - 1, y}), highlight);
        EXPECT_EQ(PixelOf(progress, {split, y}), window);
        EXPECT_EQ(PixelOf(progress, {in.right - 1, y}), window);
        Frame("progress-half");

        // Unknown: diagonal stripes of the highlight colour, four pixels of every eight in a
        // row, each row the one above moved one pixel on.
        progress.SetProgress(-1, true);
        Pump();
        for (int32_t row = in.top; row < in.bottom; ++row) {
            int on = 0;
            for (int32_t x = in.left + 16; x < in.left + 24; ++x)
                on += PixelOf(progress, {x, row}) == highlight ? 1 : 0;
            EXPECT_EQ(on, 4) << "row " << row;
            if (row + 1 >= in.bottom)
                continue;
            for (int32_t x = in.left + 16; x < in.left + 24; ++x) {
                EXPECT_EQ(PixelOf(progress, {x, row}) == highlight, PixelOf(progress, {x + 1, row + 1}) == highlight)
                    << x << "," << row;
            }
        }
        Frame("progress-unknown");
    }
}

}  // namespace kitdialogtest
