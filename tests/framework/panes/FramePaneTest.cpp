// Frame panes, group panes, frame inserts, switch and case panes: the band geometry and the
// children's areas, a group's radio bookkeeping and arrow keys, an insert cutting the frame
// line, cases counted among other children, and a layout text with all of them built into a
// window, painted, written to PNG and walked through with Tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/panes/CCasePane.h"
#include "framework/containers/CFrameInsert.h"
#include "framework/panes/CFramePane.h"
#include "framework/containers/CGroupPane.h"
#include "framework/panes/CSwitchPane.h"
#include "framework/panes/CGraphic.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CColor.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/RecordingSupervisor.h"
#include "tests/framework/views/LayoutTestPane.h"
#include "tests/framework/views/ViewTestWindow.h"
#include "tests/platform/gdi/PillowPixels.h"

namespace framepanetest {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using Tarvik::CCasePane;
using Tarvik::CFrameInsert;
using Tarvik::CFramePane;
using Tarvik::CGroupPane;
using Tarvik::CPane;
using Tarvik::CSwitchPane;
using Tarvik::CView;
using Tarvik::CViewParams;
using Tarvik::Rect;

// A radio button as the group sees one: a click only reports itself (the group turns it
// on), and its value is whatever it was last given.
class TestRadio : public CPane, public Tarvik::CButtonControl {
public:
    TestRadio(CView* parent, const CViewParams& params) : CPane(parent, params), CButtonControl(kRadioButton) {}
    TestRadio(CView* parent, const Rect& frame, uint32_t id, uint32_t options)
        : CPane(parent, frame, id, options, 0), CButtonControl(kRadioButton)
    {
    }
    ~TestRadio() override { Release(); }
    void SetID(uint32_t id) override { CMessenger::SetID(id); }
    uint32_t GetID() const override { return CMessenger::GetID(); }
    bool Click() override
    {
        Tarvik::CCommandMessage msg(this, GetID());
        PassCommandUp(msg);
        return true;
    }
    Tarvik::EButtonValue GetValue() override { return value_; }
    void SetValue(Tarvik::EButtonValue value) override { value_ = value; }

private:
    Tarvik::EButtonValue value_ = Tarvik::kButtonOff;
};

class TestRadioBuilder : public Tarvik::CPaneBuilder<CPane> {
public:
    TestRadioBuilder() : CPaneBuilder<CPane>("FrameTestRadio") {}
    CView* Create(CView* parent, CViewParams& params) override { return new TestRadio(parent, params); }
};

TestRadioBuilder g_testRadioBuilder;
kvtest::LayoutTestPaneBuilder g_framePaneFillBuilder;

constexpr int kFace = 15, kShadow = 16, kHilite = 20, kDarkShadow = 21;

// What lies behind every pane of the tree: the root fills itself with one colour.
constexpr uint32_t kRootColour = 0x2040A0;

class FilledRoot : public kvtest::HeldDCRoot {
public:
    FilledRoot(ui::HWND window, int32_t width, int32_t height) : HeldDCRoot(window, width, height, kTargetable) {}
    void Draw(const Tarvik::CRegion& region) override
    {
        if (Tarvik::CSystemPort* port = GetPort())
            port->FillRegionWith(region, kvtest::SolidInk(kRootColour));
    }
};

class FramePaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tarvik::InitFramework();
        window_ = kvtest::MakeQuietWindow({0, 0, 160, 120});
        root_ = std::make_unique<FilledRoot>(window_, 160, 120);
        root_->SetSupervisor(&recorder_);
        root_->Live();
    }
    void TearDown() override
    {
        root_.reset();
        // Cleanup: a status here changes nothing the test checks.
        (void)ui::DestroyWindow(window_);
    }

    // Paints the whole root into the window.
    void Paint()
    {
        CView* root = root_.get();
        root->DrawNow(true);
    }

    ui::HWND window_ = nullptr;
    kvtest::RecordingSupervisor recorder_;
    std::unique_ptr<FilledRoot> root_;
};

// extra = max(s, e) - e; the outer part takes the odd pixel.
TEST(FrameBandTest, LinesSitInTheMiddleOfTheirBandWithTheOddPixelOutside)
{
    struct Case {
        int32_t band, edge;
    };
    const Case cases[] = {{7, 2}, {0, 1}, {8, 2}, {1, 2}, {2, 2}, {-5, 1}, {10, 0}, {3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "band " << c.band << " edge " << c.edge);
        const int32_t extra = std::max(c.band, c.edge) - c.edge;
        const Tarvik::FrameBand b = Tarvik::ComputeFrameBand(c.band, c.edge);
        EXPECT_EQ(b.outer, (extra + 1) / 2);
        EXPECT_EQ(b.edge, c.edge);
        EXPECT_EQ(b.inner, extra / 2);
    }
    const Tarvik::FrameBand seven = Tarvik::ComputeFrameBand(7, 2);
    EXPECT_EQ(seven.outer, 3);
    EXPECT_EQ(seven.edge, 2);
    EXPECT_EQ(seven.inner, 2);
}

TEST_F(FramePaneTest, BandsPlaceTheLinesAndTheContentOnEachSide)
{
    // Etched lines are 2 wide on every side; bands 7, 0, 3 and 4.
    auto* pane = new CFramePane(root_.get(), Rect{10, 10, 90, 70}, 1, 0, 0, Tarvik::kFrameEtched, Rect{7, 0, 3, 4});
    // left 3/2/2, top 0/2/0 (widened to the lines), right 1/2/0, bottom 1/2/1.
    const Rect line = pane->GetLineRect();
    EXPECT_EQ(line.left, 3);
    EXPECT_EQ(line.top, 0);
    EXPECT_EQ(line.right, 80 - 1);
    EXPECT_EQ(line.bottom, 60 - 1);
    const Rect content = pane->GetContentRect();
    EXPECT_EQ(content.left, 3 + 2 + 2);
    EXPECT_EQ(content.top, 0 + 2 + 0);
    EXPECT_EQ(content.right, 80 - 1 - 2 - 0);
    EXPECT_EQ(content.bottom, 60 - 1 - 2 - 1);
    Rect margins;
    pane->GetFrameMargins(margins);
    EXPECT_EQ(margins.left, 7);
    EXPECT_EQ(margins.top, 2);
    EXPECT_EQ(margins.right, 3);
    EXPECT_EQ(margins.bottom, 4);
    EXPECT_TRUE(pane->WantsTarget()) << "a frame pane always takes the target option";
}

TEST_F(FramePaneTest, TheFiveInteriorKindsCutTheInteriorAtTheContent)
{
    // Solid lines are 1 wide: bands 10, 6, 4, 8 leave the content at 10, 6, 80 - 4, 60 - 8.
    auto* pane = new CFramePane(root_.get(), Rect{0, 0, 80, 60}, 1, 0, 0, Tarvik::kFrameSolidDark, Rect{10, 6, 4, 8});
    struct Case {
        int32_t kind;
        Rect want;
    };
    const Case cases[] = {
        {Tarvik::kInterior_FrameInterior, {10, 6, 76, 52}},    {Tarvik::kInterior_FrameInsertTop, {0, 0, 80, 6}},
        {Tarvik::kInterior_FrameInsertLeft, {0, 0, 10, 60}},   {Tarvik::kInterior_FrameInsertBottom, {0, 52, 80, 60}},
        {Tarvik::kInterior_FrameInsertRight, {76, 0, 80, 60}}, {99, {10, 6, 76, 52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Rect got;
        pane->GetInteriorOfKind(got, c.kind);
        EXPECT_EQ(got.left, c.want.left);
        EXPECT_EQ(got.top, c.want.top);
        EXPECT_EQ(got.right, c.want.right);
        EXPECT_EQ(got.bottom, c.want.bottom);
    }
}

TEST_F(FramePaneTest, UIBDividersHandTheirChildrenTheDividerGrey)
{
    const Tarvik::CInk* parentInk = nullptr;
    root_->GetBackgroundInk(parentInk, nullptr);
    auto* divided = new CFramePane(root_.get(), Rect{0, 0, 40, 40}, 1, 0, 0, Tarvik::kDividerTopUIB, Rect{});
    auto* plain = new CFramePane(root_.get(), Rect{0, 0, 40, 40}, 2, 0, 0, Tarvik::kDividerTop, Rect{});
    const Tarvik::CInk* ink = nullptr;
    Tarvik::Point origin{5, 7};
    divided->GetBackgroundInk(ink, &origin);
    ASSERT_NE(ink, nullptr);
    // b = 1.0 as a float, minus 0.24, times 255, truncated.
    const auto level = static_cast<uint32_t>((1.0f - 0.24f) * 255.0f) & 0xFF;
    EXPECT_EQ(level, 193u);
    const Tarvik::CColor colour = ink->Record().foreColor;
    EXPECT_EQ(colour.Red(), level);
    EXPECT_EQ(colour.Green(), level);
    EXPECT_EQ(colour.Blue(), level);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    const Tarvik::CInk* other = nullptr;
    plain->GetBackgroundInk(other, nullptr);
    EXPECT_EQ(other, parentInk);
}

TEST_F(FramePaneTest, MeasuringSizesByTheBandsAndMirrorsTheAlignmentRightToLeft)
{
    auto* builder = dynamic_cast<Tarvik::CPaneBuilderBase*>(Tarvik::CViewBuilderBase::Find("CFramePane"));
    ASSERT_NE(builder, nullptr);
    constexpr int32_t kUnset = CViewParams::kUnset;
    struct Case {
        bool rtl;
        int32_t horizontal, wantHorizontal;
        int32_t margin, marginWidth, wantLeft;
    };
    const Case cases[] = {
        {false, CViewParams::kAlign_Start, CViewParams::kAlign_Start, kUnset, kUnset, 0},
        {true, CViewParams::kAlign_Start, CViewParams::kAlign_End, kUnset, kUnset, 0},
        {true, CViewParams::kAlign_End, CViewParams::kAlign_Start, kUnset, kUnset, 0},
        {true, CViewParams::kAlign_Center, CViewParams::kAlign_Center, kUnset, kUnset, 0},
        {false, CViewParams::kAlign_None, CViewParams::kAlign_None, 4, kUnset, kUnset},
        {false, CViewParams::kAlign_None, CViewParams::kAlign_None, kUnset, 4, kUnset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rtl " << c.rtl << " horizontal " << c.horizontal);
        RTL_Init(c.rtl ? 1 : 0);
        CViewParams params;
        params.horizontal = c.horizontal;
        params.margin = c.margin;
        params.marginWidth = c.marginWidth;
        builder->Measure(root_.get(), params);
        RTL_Init(0);
        EXPECT_EQ(params.horizontal, c.wantHorizontal);
        // No style and no bands: nothing to add, but the margins follow the (empty) bands.
        EXPECT_EQ(params.width, 0);
        EXPECT_EQ(params.height, 0);
        EXPECT_EQ(params.marginLeft, c.wantLeft == 0 ? 0 : kUnset);
        EXPECT_EQ(params.marginTop, c.margin == kUnset ? 0 : kUnset);
    }
}

// The group's messages as {new, old, start} of the value messages, in order.
std::vector<std::vector<double>> GroupValues(const kvtest::RecordingSupervisor& recorder, uint32_t groupID)
{
    std::vector<std::vector<double>> out;
    for (const kvtest::Recorded& r : recorder.log)
        if (r.kind == kvtest::Recorded::kValue) {
            EXPECT_EQ(r.id, groupID);
            EXPECT_EQ(r.word, 2u);
            EXPECT_EQ(r.payload, "objid");
            out.push_back({r.values[0], r.values[1], r.values[2]});
        }
    return out;
}

TEST_F(FramePaneTest, AGroupReportsNewOldOldOncePerChange)
{
    CViewParams params;
    auto* group = new CGroupPane(root_.get(), params);
    group->SetID(500);
    auto* label = new CPane(group, Rect{0, 0, 10, 10}, 99, 0, 0);
    auto* a = new TestRadio(group, Rect{0, 10, 10, 20}, 11, kTargetable);
    auto* b = new TestRadio(group, Rect{0, 20, 10, 30}, 12, kTargetable);
    auto* c = new TestRadio(group, Rect{0, 30, 10, 40}, 13, kTargetable);
    (void)label;
    uint32_t selected = 77;
    EXPECT_EQ(group->GetSelectedID(selected), 0u);
    EXPECT_EQ(selected, 0u);

    recorder_.Clear();
    a->Click();
    a->Click();  // already on: nothing to report
    c->Click();
    b->Click();
    using V = std::vector<double>;
    EXPECT_EQ(GroupValues(recorder_, 500), (std::vector<V>{V{11, 0, 0}, V{13, 11, 11}, V{12, 13, 13}}));
    EXPECT_FALSE(a->IsOn());
    EXPECT_TRUE(b->IsOn());
    EXPECT_FALSE(c->IsOn());
    EXPECT_EQ(group->GetSelectedID(selected), 12u);

    // Programmatic choice is silent.
    recorder_.Clear();
    group->SelectID(13);
    EXPECT_TRUE(GroupValues(recorder_, 500).empty());
    EXPECT_EQ(group->GetSelectedID(selected), 13u);
    EXPECT_FALSE(b->IsOn());

    // A radio going away tells the chain; the group lets that pass and chooses nothing.
    recorder_.Clear();
    delete a;
    ASSERT_FALSE(recorder_.log.empty());
    EXPECT_EQ(recorder_.log.front().kind, kvtest::Recorded::kCommand);
    EXPECT_EQ(recorder_.log.front().id, Tarvik::ids::messageDisposePane);
    EXPECT_TRUE(GroupValues(recorder_, 500).empty());
    EXPECT_TRUE(c->IsOn());
}

TEST_F(FramePaneTest, ArrowKeysMoveTheFocusAmongEnabledButtonsAndWrap)
{
    CViewParams params;
    auto* group = new CGroupPane(root_.get(), params);
    auto* a = new TestRadio(group, Rect{0, 0, 10, 10}, 11, kTargetable);
    new CPane(group, Rect{0, 10, 10, 20}, 99, kTargetable, 0);
    auto* b = new TestRadio(group, Rect{0, 20, 10, 30}, 12, kTargetable | Tarvik::kView_Disabled);
    auto* c = new TestRadio(group, Rect{0, 30, 10, 40}, 13, kTargetable);
    auto* d = new TestRadio(group, Rect{0, 40, 10, 50}, 14, kTargetable);
    (void)b;
    ASSERT_TRUE(a->MakeTarget(false));
    struct Step {
        uint32_t key;
        CView* want;
    };
    // Up and Left go back, Down and Right forward; the disabled b and the plain pane are
    // passed over.
    const Step steps[] = {{0x26, d}, {0x25, c}, {0x25, a}, {0x28, c}, {0x27, d}, {0x28, a}, {0x27, c}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "key " << step.key);
        auto* target = dynamic_cast<CView*>(Tarvik::CMessenger::GetTarget());
        ASSERT_NE(target, nullptr);
        Tarvik::CKeyboardMessage key(ui::kMsgKeyDown, step.key, 0, false);
        EXPECT_TRUE(target->DispatchKey(key));
        EXPECT_EQ(Tarvik::CMessenger::GetTarget(), static_cast<Tarvik::CMessenger*>(step.want));
    }
    // A hidden group leaves the arrows alone.
    group->Hide();
    Tarvik::CKeyboardMessage key(ui::kMsgKeyDown, 0x28, 0, false);
    EXPECT_FALSE(group->HandleKey(key));
}

TEST_F(FramePaneTest, AFrameInsertWidensItsBandAndCutsTheLineAroundItsChild)
{
    // Solid black lines 1 wide in bands of 4: outer part 2.
    auto* frame = new CFramePane(root_.get(), Rect{10, 10, 90, 60}, 1, 0, 0, Tarvik::kFrameSolidDark, Rect{4, 4, 4, 4});
    CViewParams params;
    params.left = 20;
    params.top = 0;
    params.width = 30;
    params.height = 14;
    params.vertical = CViewParams::kAlign_Start;
    auto* insert = new CFrameInsert(frame, params);
    Rect size;
    frame->GetFrameSize(size);
    EXPECT_EQ(size.top, 14);
    EXPECT_EQ(size.left, 4);
    // A narrower insert leaves the band alone.
    CViewParams small;
    small.left = 60;
    small.width = 8;
    small.height = 6;
    small.vertical = CViewParams::kAlign_Start;
    new CFrameInsert(frame, small);
    frame->GetFrameSize(size);
    EXPECT_EQ(size.top, 14);

    // The top band of 14 puts the line at 7 (extra 13, outer part 7).
    const int32_t lineY = 7;
    EXPECT_EQ(frame->GetLineRect().top, lineY);
    // The child sits at 4..26 across in the insert, 24..46 in the frame.
    new CPane(insert, Rect{4, 3, 26, 11}, 2, 0, 0);
    Tarvik::CRegion background, content;
    insert->GetInsertRegions(background, content);
    Rect bounds;
    content.GetBounds(bounds);
    EXPECT_EQ(bounds.left, 4 - 2);
    EXPECT_EQ(bounds.top, 3 - 2);
    EXPECT_EQ(bounds.right, 26 + 2);
    EXPECT_EQ(bounds.bottom, 11 + 2);

    Paint();
    const uint32_t black = 0x000000, face = kRootColour;
    // Window x of a frame x on the line row.
    const kvtest::PixelMap pixels = kvtest::PixelsOfDC(root_->GetDC(), {0, 0, 160, 120});
    auto at = [&](int32_t x) { return pixels.At(10 + x, 10 + lineY); };
    struct Probe {
        int32_t x;
        uint32_t want;
    };
    const Probe probes[] = {
        {10, black},  // line, away from the insert
        {20, black},  // the insert's own background shows the line
        {21, black},  // just outside the gap
        {22, face},   // 2 pixels before the child
        {24, face},   // the child
        {47, face},   // the child's right edge + 1
        {48, black},  // the line resumes
        {49, black},  //
        {70, black},  //
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.x);
        EXPECT_EQ(at(p.x), p.want);
    }
}

TEST_F(FramePaneTest, CaseNumbersCountOnlyCaseChildren)
{
    CViewParams params;
    auto* sw = new CSwitchPane(root_.get(), params);
    new CPane(sw, Rect{0, 0, 10, 10}, 40, 0, 0);  // a label, not a case
    auto* a = new CCasePane(sw, params);
    a->SetID(41);
    new CPane(sw, Rect{0, 0, 10, 10}, 42, 0, 0);
    auto* b = new CCasePane(sw, params);
    b->SetID(43);
    auto* unnamed = new CCasePane(sw, params);

    EXPECT_EQ(sw->CountCases(), 3);
    struct Case {
        int32_t number;
        CCasePane* page;
        uint32_t id;
    };
    const Case cases[] = {{0, nullptr, 0}, {1, a, 41}, {2, b, 43}, {3, unnamed, 0}, {4, nullptr, 0}, {-1, nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(sw->GetCaseAt(c.number), c.page);
        uint32_t id = 99;
        EXPECT_EQ(sw->GetCaseIDAt(id, c.number), c.id);
    }
    EXPECT_EQ(sw->GetCaseNumberOfID(41), 1);
    EXPECT_EQ(sw->GetCaseNumberOfID(43), 2);
    EXPECT_EQ(sw->GetCaseNumberOfID(42), 0) << "a plain child is no case";
    EXPECT_EQ(sw->GetCaseNumberOfID(0), 0) << "even with a case without id";

    sw->ShowCaseNumber(2);
    EXPECT_FALSE(a->IsVisible());
    EXPECT_TRUE(b->IsVisible());
    EXPECT_FALSE(unnamed->IsVisible());
    uint32_t current = 0;
    EXPECT_EQ(sw->GetCurrentCaseID(current), 43u);
    EXPECT_EQ(sw->GetCurrentCase(), b);
    EXPECT_EQ(sw->GetCurrentCaseNumber(), 2);
    EXPECT_TRUE(sw->GetSubview(0)->IsVisible()) << "other children are left alone";

    sw->ShowCaseID(41);
    EXPECT_TRUE(a->IsVisible());
    EXPECT_FALSE(b->IsVisible());
    sw->ShowCaseNumber(0);
    EXPECT_FALSE(a->IsVisible());
    EXPECT_FALSE(b->IsVisible());
    EXPECT_EQ(sw->GetCurrentCaseID(current), 0u);
    sw->ShowCaseID(77);
    EXPECT_FALSE(a->IsVisible() || b->IsVisible() || unnamed->IsVisible());
    EXPECT_EQ(sw->GetCurrentCaseID(current), 0u);
}

// ---- a layout text, end to end ----

std::string FramePanesText()
{
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/framework/panes/data/FramePanes.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text's column: margin 4, spacing 2, frames 20 x 12 from the top.
constexpr int32_t kMargin = 4, kSpacing = 2, kFrameW = 20, kFrameH = 12;
// The styles in the order the text lists them.
constexpr int32_t kStyles[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 50, 51, 52, 53, 54, 55, 60, 61, 62, 63};
constexpr int32_t kStyleCount = static_cast<int32_t>(std::size(kStyles));

int32_t FrameTop(int32_t index)
{
    return kMargin + index * (kFrameH + kSpacing);
}

class FramePanesLayoutTest : public kvtest::ControlFixture {
protected:
    void SetUp() override
    {
        const std::string text = FramePanesText();
        ASSERT_FALSE(text.empty());
        Build(text);
    }
};

TEST_F(FramePanesLayoutTest, EveryStyleGroupAndSwitchPaneBuildsPaintsAndIsWrittenToPNG)
{
    // The frames land in the column where the text puts them.
    for (int32_t i = 0; i < kStyleCount; ++i) {
        SCOPED_TRACE(kStyles[i]);
        auto* pane = dynamic_cast<CFramePane*>(Find(static_cast<uint32_t>(100 + kStyles[i])));
        ASSERT_NE(pane, nullptr);
        EXPECT_EQ(pane->GetFrameStyle(), kStyles[i]);
        Rect inParent;
        pane->GetFrameInParent(inParent);
        EXPECT_EQ(inParent.left, kMargin);
        EXPECT_EQ(inParent.top, FrameTop(i));
        EXPECT_EQ(inParent.right - inParent.left, kFrameW);
        EXPECT_EQ(inParent.bottom - inParent.top, kFrameH);
    }

    // A paint written to PNG, read back by Pillow.
    char folder[] = "/tmp/kv-frame-panes-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("KV_FRAME_DIR", folder, 1);
    Paint();
    unsetenv("KV_FRAME_DIR");
    const kvtest::FrameFolder written = kvtest::ReadFramesAndRemove(folder, "RGB");
    ASSERT_FALSE(written.frames.empty());
    const std::string& rgb = written.lastPixels;
    const ui::Point size = Window().GetContentSize();
    ASSERT_EQ(rgb.size(), static_cast<size_t>(size.x) * size.y * 6);
    auto pixel = [&](int32_t x, int32_t y) {
        const size_t at = (static_cast<size_t>(y) * size.x + x) * 6;
        return static_cast<uint32_t>(std::stoul(rgb.substr(at, 6), nullptr, 16));
    };
    // The window's own surface agrees with the file.
    EXPECT_EQ(Pixel(kMargin + 1, FrameTop(3) + 5), pixel(kMargin + 1, FrameTop(3) + 5));

    const uint32_t face = kvtest::SystemColour(kFace), shadow = kvtest::SystemColour(kShadow),
                   hilite = kvtest::SystemColour(kHilite);
    const uint32_t dark = kvtest::SystemColour(kDarkShadow);
    // Inside and beside its lines a frame pane shows what lies behind it: the window's
    // margin, where nothing else draws.
    const uint32_t behind = pixel(0, 0);
    // The focus ring's inner edges: three quarters of the shadow colour.
    const uint32_t ring =
        (((shadow >> 16) & 0xFF) * 3 / 4) << 16 | (((shadow >> 8) & 0xFF) * 3 / 4) << 8 | ((shadow & 0xFF) * 3 / 4);
    const uint32_t grey = (static_cast<uint32_t>((1.0f - 0.24f) * 255.0f) & 0xFF) * 0x010101;
    // Bands of 3 around lines 1 or 2 wide put the line rectangle 1 in from the frame;
    // a side a divider leaves empty keeps 2 of its 3 pixels outside the line rectangle.
    struct Probe {
        int32_t style, x, y;
        uint32_t want;
    };
    const Probe probes[] = {
        {0, 1, 5, behind},   {3, 1, 5, 0x000000}, {3, 10, 1, 0x000000}, {3, 10, 5, behind},  {4, 1, 5, shadow},
        {5, 1, 5, hilite},   {8, 1, 5, hilite},   {8, 18, 5, shadow},   {8, 10, 10, shadow}, {9, 1, 5, shadow},
        {9, 18, 5, hilite},  {10, 1, 5, shadow},  {10, 2, 5, dark},     {10, 17, 5, face},   {11, 1, 5, shadow},
        {11, 2, 5, hilite},  {11, 18, 5, hilite}, {11, 17, 5, shadow},  {12, 1, 5, shadow},  {12, 2, 5, ring},
        {12, 1, 1, face},    {50, 1, 5, shadow},  {50, 2, 5, hilite},   {50, 18, 5, behind}, {51, 10, 1, shadow},
        {51, 10, 2, hilite}, {52, 17, 5, shadow}, {52, 18, 5, hilite},  {60, 1, 5, grey},    {60, 2, 5, behind},
        {61, 10, 1, grey},   {62, 18, 5, grey},   {63, 10, 10, grey},   {63, 10, 9, behind},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "style " << p.style << " at " << p.x << "," << p.y);
        const auto* found = std::find(std::begin(kStyles), std::end(kStyles), p.style);
        const auto index = static_cast<int32_t>(found - std::begin(kStyles));
        EXPECT_EQ(pixel(kMargin + p.x, FrameTop(index) + p.y), p.want);
    }

    // Without a size of its own a frame pane is as wide and tall as its bands (solid lines
    // are 1 wide, so the unset top band is 1); with children its bands are their margins.
    Rect measured;
    Find(500)->GetFrameRect(measured);
    EXPECT_EQ(measured.right - measured.left, 5 + 2);
    EXPECT_EQ(measured.bottom - measured.top, 1 + 3);
    // The insert takes the group's top band; the group's etched line (2 wide in a band of 6:
    // outer part (6 - 2 + 1) / 2) is left out 2 pixels beyond the insert's child.
    Rect inGroup;
    Find(210)->GetFrameInParent(inGroup);
    EXPECT_EQ(inGroup.left, 0);
    EXPECT_EQ(inGroup.top, 0);
    EXPECT_EQ(inGroup.bottom, 6);
    Tarvik::Point groupAt, childAt;
    Find(200)->GetOffsetToContext(groupAt);
    ASSERT_EQ(Find(210)->CountSubviews(), 1u);
    CView* child = Find(210)->GetSubview(0);
    child->GetOffsetToContext(childAt);
    Rect childFrame;
    child->GetFrameRect(childFrame);
    const int32_t lineY = groupAt.y + (6 - 2 + 1) / 2;
    const int32_t childRight = childAt.x + childFrame.right - childFrame.left;
    ASSERT_GE(lineY, childAt.y);
    ASSERT_LT(lineY, childAt.y + childFrame.bottom - childFrame.top);
    EXPECT_EQ(pixel(childRight + 1, lineY), behind) << "the gap beside the insert's child";
    EXPECT_EQ(pixel(childRight + 2, lineY), shadow) << "the group's line resumes";

    // The group holds its radios; the switch pane shows its second case only and the one
    // whose "case_id" names no case shows none.
    auto* group = dynamic_cast<CGroupPane*>(Find(200));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->CountSubviews(), 3u);
    auto* sw = dynamic_cast<CSwitchPane*>(Find(300));
    ASSERT_NE(sw, nullptr);
    uint32_t current = 0;
    EXPECT_EQ(sw->GetCurrentCaseID(current), 302u);
    EXPECT_FALSE(Find(301)->IsVisible());
    EXPECT_TRUE(Find(302)->IsVisible());
    auto* none = dynamic_cast<CSwitchPane*>(Find(350));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetCurrentCaseID(current), 0u);
    EXPECT_FALSE(Find(351)->IsVisible());
    EXPECT_FALSE(Find(352)->IsVisible());
    auto* title = dynamic_cast<CCasePane*>(Find(302));
    ASSERT_NE(title, nullptr);
    Tarvik::CString text;
    title->GetTitleCopy(text);
    EXPECT_TRUE(text == "Second");

    // Pixels of the switch pane: the shown case's fill, where the hidden one would be the
    // window's background.
    ASSERT_EQ(Find(302)->CountSubviews(), 1u);
    ASSERT_EQ(Find(301)->CountSubviews(), 1u);
    Tarvik::Point shownAt, hiddenAt;
    Find(302)->GetSubview(0)->GetOffsetToContext(shownAt);
    Find(301)->GetSubview(0)->GetOffsetToContext(hiddenAt);
    EXPECT_EQ(pixel(shownAt.x + 1, shownAt.y + 1), 0x3366CCu);
    EXPECT_EQ(pixel(hiddenAt.x + 1, hiddenAt.y + 1), behind);
}

TEST_F(FramePanesLayoutTest, TabWalksThroughNestedFramePanesInOrderAndWraps)
{
    const uint32_t order[] = {401, 411, 412, 402};
    CView* first = Find(order[0]);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->MakeTarget(false));
    auto press = [&](bool shift) {
        if (shift)
            ui::test::KeyDown(ui::kVkShift);
        TapKey(ui::kVkTab);
        if (shift)
            ui::test::KeyUp(ui::kVkShift);
    };
    // Forward through all four and round to the first again, then back the same way.
    for (size_t i = 1; i <= std::size(order); ++i) {
        press(false);
        EXPECT_EQ(Tarvik::CMessenger::GetTarget(), static_cast<Tarvik::CMessenger*>(Find(order[i % std::size(order)])))
            << "forward step " << i;
    }
    for (size_t i = 1; i <= std::size(order); ++i) {
        press(true);
        const size_t want = (std::size(order) * 2 - i) % std::size(order);
        EXPECT_EQ(Tarvik::CMessenger::GetTarget(), static_cast<Tarvik::CMessenger*>(Find(order[want])))
            << "backward step " << i;
    }
}

}  // namespace framepanetest
