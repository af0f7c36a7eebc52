// Button graphics and custom-drawn buttons: the graphics' metrics, the choice of a graphic by
// style number and class name, the classic pixels worked out here from the ring, bevel and fill
// steps and the desktop's colours, the themed toolbar parts as a theme recorder sees them, and
// buttons followed through scripted presses, moves and releases on a test clock.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "framework/controls/CButton.h"
#include "framework/controls/CButtonGraphic.h"
#include "framework/controls/CCustomButton.h"
#include "framework/process/CProcess.h"
#include "framework/process/CTimer.h"
#include "framework/process/Registries.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CWindow.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/LookPainter.h"
#include "tests/framework/kit/ScriptedInput.h"
#include "tests/framework/kit/ThemeRecorder.h"
#include "tests/framework/kit/TrackingFixture.h"
#include "tests/framework/views/ViewTestWindow.h"

namespace buttontest {

namespace ui = platform::ui;
using kvtest::Edges;
using Tarvik::CBevelButtonGraphic;
using Tarvik::CButton;
using Tarvik::CButtonGraphic;
using Tarvik::CCustomButton;
using Tarvik::CDisclosureButtonGraphic;
using Tarvik::CEmptyButtonGraphic;
using Tarvik::CToolButtonGraphic;
using Tarvik::EButtonValue;
using Tarvik::Rect;

// Rectangles compared edge by edge.
template <class T>
std::unique_ptr<CButtonGraphic> Make()
{
    // &Make<T> is a plain function pointer returning the base type, the form in which both the
    // case tables and RegisterStyleClass take a factory.
    return std::make_unique<T>();
}

// ---- metrics ----

TEST(ButtonGraphic, MetricsOfEveryClass)
{
    const Rect at{10, 20, 60, 50};
    // Insets are left, top, right, bottom. For the base, {2, 2, 2, 3} turns the rectangle 10, 20,
    // 60, 50 into 12, 22, 58, 47. Pressing shifts the content of the tool and bevel graphics by
    // one pixel right and down; the others keep theirs in place.
    const struct {
        const char* name;
        std::unique_ptr<CButtonGraphic> (*make)();
        bool themed;
        int32_t width, height;
        Rect insets;
        Rect content;         // in draw state 0, for the rectangle above
        Rect pressedContent;  // in draw state 1
        bool transparent;
    } cases[] = {
        {"base", &Make<CButtonGraphic>, false, 26, 23, {2, 2, 2, 3}, {12, 22, 58, 47}, {12, 22, 58, 47}, false},
        {"tool", &Make<CToolButtonGraphic>, false, 27, 23, {2, 2, 2, 2}, {12, 22, 58, 48}, {13, 23, 59, 49}, false},
        {"bevel", &Make<CBevelButtonGraphic>, false, 26, 23, {2, 2, 2, 3}, {12, 22, 58, 47}, {13, 23, 59, 48}, false},
        {"disclosure",
         &Make<CDisclosureButtonGraphic>,
         false,
         17,
         16,
         {1, 1, 1, 1},
         {11, 21, 59, 49},
         {11, 21, 59, 49},
         false},
        {"disclosure themed",
         &Make<CDisclosureButtonGraphic>,
         true,
         18,
         19,
         {1, 1, 1, 1},
         {11, 21, 59, 49},
         {11, 21, 59, 49},
         true},
        {"empty", &Make<CEmptyButtonGraphic>, false, 26, 22, {2, 2, 2, 2}, {12, 22, 58, 48}, {12, 22, 58, 48}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::ThemeRecorder theme;
        // Set before the graphic exists, because the disclosure graphic answers by theme: 18 by 19
        // and transparent with one, 17 by 16 and opaque without.
        theme.themed = c.themed;
        std::unique_ptr<CButtonGraphic> g = c.make();
        g->rect_ = at;
        EXPECT_EQ(g->GetPreferredWidth(), c.width);
        EXPECT_EQ(g->GetPreferredHeight(), c.height);
        EXPECT_EQ(Edges(CButtonGraphic::GetContentInsetsOf(*g)), Edges(c.insets));
        EXPECT_EQ(Edges(CButtonGraphic::GetMarginsOf(*g)), Edges({0, 0, 0, 0}));
        EXPECT_EQ(g->IsTransparent(), c.transparent);
        Rect content;
        g->GetContentRect(content);
        EXPECT_EQ(Edges(content), Edges(c.content));
        // GetContentRect works from drawState_ at the time of the call, so the same object gives
        // the pressed rectangle without being rebuilt.
        g->drawState_ = Tarvik::kDrawPressed;
        g->GetContentRect(content);
        EXPECT_EQ(Edges(content), Edges(c.pressedContent));
    }
}

TEST(ButtonGraphic, SetStateTakesDisabledThenInactiveThenPressedThenRollover)
{
    // The rows leave lower-ranking flags set to show that they lose: with pressed and rollover
    // both true, a disabled inactive button still gives 5, and an enabled active one gives 1, not
    // 2.
    const struct {
        bool enabled, active, pressed, rollover;
        int32_t state;
    } cases[] = {
        {false, false, true, true, 5}, {false, true, true, true, 4}, {true, false, true, true, 3},
        {true, true, true, true, 1},   {true, true, false, true, 2}, {true, true, false, false, 0},
    };
    CButtonGraphic g;
    for (const auto& c : cases) {
        g.SetState(c.enabled, c.active, c.pressed, c.rollover);
        EXPECT_EQ(g.drawState_, c.state) << c.enabled << c.active << c.pressed << c.rollover;
    }
}

// ---- choosing a graphic ----

TEST(ButtonGraphic, StyleNumbersAndClassNamesPickTheGraphic)
{
    // Numbers 1, 9, 10 and 11 have graphics of their own. The others tried here, including 12 and
    // -1, fall back to the base class instead of yielding null.
    const struct {
        int32_t style;
        // A reference, since type_info cannot be copied; the objects that typeid names live until
        // the program ends.
        const std::type_info& type;
    } styles[] = {
        {0, typeid(CButtonGraphic)},           {1, typeid(CBevelButtonGraphic)}, {2, typeid(CButtonGraphic)},
        {3, typeid(CButtonGraphic)},           {4, typeid(CButtonGraphic)},      {5, typeid(CButtonGraphic)},
        {6, typeid(CButtonGraphic)},           {7, typeid(CButtonGraphic)},      {8, typeid(CButtonGraphic)},
        {9, typeid(CDisclosureButtonGraphic)}, {10, typeid(CToolButtonGraphic)}, {11, typeid(CEmptyButtonGraphic)},
        {12, typeid(CButtonGraphic)},          {-1, typeid(CButtonGraphic)},
    };
    for (const auto& s : styles) {
        std::unique_ptr<CButtonGraphic> g = Tarvik::CreateButtonGraphicForStyle(s.style);
        ASSERT_NE(g, nullptr);
        // The dereference matters: typeid of a polymorphic object gives its dynamic class, whereas
        // typeid(g) would name the smart pointer's type.
        EXPECT_EQ(typeid(*g), s.type) << "style " << s.style;
        EXPECT_EQ(Edges(Tarvik::GetDefaultButtonMargins(s.style)), Edges({0, 0, 0, 0}));
    }
    // Names are matched with case: cToolButtonGraphic is as unknown as CNoSuchGraphic, and both
    // give the base graphic.
    const struct {
        const char* name;
        const std::type_info& type;
    } names[] = {
        {"CButtonGraphic", typeid(CButtonGraphic)},
        {"CToolButtonGraphic", typeid(CToolButtonGraphic)},
        {"CDisclosureButtonGraphic", typeid(CDisclosureButtonGraphic)},
        {"CBevelButtonGraphic", typeid(CBevelButtonGraphic)},
        {"CEmptyButtonGraphic", typeid(CEmptyButtonGraphic)},
        {"cToolButtonGraphic", typeid(CButtonGraphic)},
        {"CNoSuchGraphic", typeid(CButtonGraphic)},
        {"", typeid(CButtonGraphic)},
    };
    for (const auto& n : names) {
        std::unique_ptr<CButtonGraphic> g = Tarvik::CreateButtonGraphicByClassName(n.name);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(typeid(*g), n.type) << "name '" << n.name << "'";
    }
}

// Registrations outlast the call that makes them, so the added name is unregistered again, and the
// framework's own names must come through unchanged.
TEST(ButtonGraphic, TheFirstRegistrationOfANameWins)
{
    // A framework name keeps its own factory.
    CButtonGraphic::RegisterStyleClass("CToolButtonGraphic", &Make<CEmptyButtonGraphic>);
    EXPECT_EQ(typeid(*Tarvik::CreateButtonGraphicByClassName("CToolButtonGraphic")), typeid(CToolButtonGraphic));

    CButtonGraphic::RegisterStyleClass("TestBevelLook", &Make<CBevelButtonGraphic>);
    CButtonGraphic::RegisterStyleClass("TestBevelLook", &Make<CEmptyButtonGraphic>);
    EXPECT_EQ(typeid(*Tarvik::CreateButtonGraphicByClassName("TestBevelLook")), typeid(CBevelButtonGraphic));
    CButtonGraphic::UnregisterStyleClass("TestBevelLook");
    // One removal is enough to make the name unknown. Had the refused second registration been
    // stacked behind the first, CEmptyButtonGraphic would appear here.
    EXPECT_EQ(typeid(*Tarvik::CreateButtonGraphicByClassName("TestBevelLook")), typeid(CButtonGraphic));
    // Unknown names are ignored on removal, and the others stay.
    CButtonGraphic::UnregisterStyleClass("TestBevelLook");
    EXPECT_EQ(typeid(*Tarvik::CreateButtonGraphicByClassName("CBevelButtonGraphic")), typeid(CBevelButtonGraphic));
}

// ---- classic pixels ----

using Colours = kvtest::ButtonColours;
using Painter = kvtest::LookPainter;

constexpr int32_t kImageWidth = 12, kImageHeight = 10;
constexpr uint32_t kGround = 0x123456;
// Leaves one pixel of ground on each side of the 12 by 10 image, so that drawing outside the
// button's rectangle shows up in the comparison.
constexpr Rect kButtonRect{1, 1, 11, 9};

kvtest::PixelMap DrawOffscreen(CButtonGraphic& g, int32_t state, int32_t value)
{
    return kvtest::DrawButtonGraphic(g, kImageWidth, kImageHeight, kGround, kButtonRect, state, value);
}

TEST(ButtonGraphic, ClassicLooksFollowTheirRingsBevelsAndFills)
{
    Tarvik::InitFramework();
    const Colours c;
    using Steps = std::function<void(Painter&)>;
    // A ring, a bevel inside it, a fill inside that.
    const auto ringBevelFill = [](uint32_t ring, uint32_t light, uint32_t dark, bool topLeftLast, uint32_t fill) {
        // The calls nest from the inside out: Ring and Bevel each return the rectangle left inside
        // them, which the next step takes. The colours are captured by value because the returned
        // steps run after this lambda's arguments are gone.
        return Steps([=](Painter& p) { p.Fill(p.Bevel(p.Ring(kButtonRect, ring), light, dark, topLeftLast), fill); });
    };
    const struct {
        const char* name;
        std::unique_ptr<CButtonGraphic> (*make)();
        // State is the draw state that SetState works out (0 normal, 1 pressed, 2 rollover, 3
        // inactive, 4 disabled); value is 0 for off, 1 for on, 2 for mixed.
        int32_t state, value;
        Steps steps;
    } cases[] = {
        {"base normal on", &Make<CButtonGraphic>, 0, 1, ringBevelFill(c.back, c.dark, c.shadow, true, c.window)},
        {"base rollover off", &Make<CButtonGraphic>, 2, 0,
         ringBevelFill(c.back, c.hilite, c.darkShadow, false, c.face)},
        {"base rollover on", &Make<CButtonGraphic>, 2, 1, ringBevelFill(c.back, c.dark, c.shadow, true, c.face)},
        {"base inactive on", &Make<CButtonGraphic>, 3, 1,
         [&](Painter& p) {
             // The inactive look has a second ring in one colour where the other looks have a
             // bevel in two.
             Rect r = p.Ring(kButtonRect, c.back);
             r = p.Ring(r, c.shadow);
             p.Fill(r, c.face);
         }},
        {"base normal off", &Make<CButtonGraphic>, 0, 0, [&](Painter& p) { p.Fill(kButtonRect, c.back); }},
        {"bevel rollover off: raised", &Make<CBevelButtonGraphic>, 2, 0,
         ringBevelFill(c.dark, c.hilite, c.shadow, true, c.face)},
        {"bevel normal mixed: sunken", &Make<CBevelButtonGraphic>, 0, 2,
         ringBevelFill(c.dark, c.darkShadow, c.shadow, true, c.shadow)},
        {"bevel disabled on: flat", &Make<CBevelButtonGraphic>, 4, 1,
         [&](Painter& p) {
             const Rect r = p.Ring(kButtonRect, c.shadow);
             p.Fill(r, c.face);
         }},
        {"empty", &Make<CEmptyButtonGraphic>, 1, 1, [](Painter&) {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<CButtonGraphic> g = k.make();
        // Starts from the same ground as the real drawing. The empty graphic's steps paint
        // nothing, so its picture has to be ground throughout.
        Painter expected(kImageWidth, kImageHeight, kGround);
        k.steps(expected);
        EXPECT_EQ(DrawOffscreen(*g, k.state, k.value), expected.Map());
    }
}

TEST(ButtonGraphic, ForwardedOperationsDrawLikeTheirTargets)
{
    Tarvik::InitFramework();
    const auto base = &Make<CButtonGraphic>;
    const auto bevel = &Make<CBevelButtonGraphic>;
    // This program carries no classic chevron pictures, so a classic disclosure graphic shows
    // only the base look it draws under its chevron.
    const auto disclosure = &Make<CDisclosureButtonGraphic>;
    // Each row names a second state and value that must give the same picture. Base pressed off
    // equals base normal on; state 9 with value 7 is out of range and draws like 0 and 0. In the
    // disclosure rows an on or mixed value still gives the base look for off.
    const struct {
        const char* name;
        std::unique_ptr<CButtonGraphic> (*make)();
        int32_t state, value;
        std::unique_ptr<CButtonGraphic> (*likeMake)();
        int32_t likeState, likeValue;
    } cases[] = {
        {"base disabled mixed", base, 4, 2, base, 3, 1},
        {"base disabled-inactive off", base, 5, 0, base, 3, 0},
        {"base pressed off", base, 1, 0, base, 0, 1},
        {"base normal mixed", base, 0, 2, base, 0, 1},
        {"base state out of range", base, 9, 7, base, 0, 0},
        {"bevel pressed off", bevel, 1, 0, bevel, 0, 1},
        {"bevel inactive on", bevel, 3, 1, bevel, 3, 0},
        {"tool rollover on", &Make<CToolButtonGraphic>, 2, 1, base, 2, 1},
        {"disclosure normal on", disclosure, 0, 1, base, 0, 0},
        {"disclosure pressed off", disclosure, 1, 0, base, 0, 1},
        {"disclosure rollover on", disclosure, 2, 1, base, 2, 0},
        {"disclosure inactive on", disclosure, 3, 1, base, 3, 0},
        {"disclosure disabled mixed", disclosure, 4, 2, base, 3, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Two separate objects, so that no state set for one drawing can carry over into the
        // other.
        std::unique_ptr<CButtonGraphic> a = k.make(), b = k.likeMake();
        EXPECT_EQ(DrawOffscreen(*a, k.state, k.value), DrawOffscreen(*b, k.likeState, k.likeValue));
    }
}

// ---- themed ----

class ThemedButtonGraphic : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tarvik::InitFramework();
        window_ = kvtest::MakeQuietWindow({0, 0, 40, 30});
        // The themed look needs a port on a window; the offscreen images used above are drawn
        // classic even when a theme is available.
        root_ = std::make_unique<kvtest::HeldDCRoot>(window_, 40, 30, 0);
    }
    void TearDown() override
    {
        // The root was built on the window, so it goes first; destroying the window before it
        // would leave it with a dead handle.
        root_.reset();
        // Cleanup: a status here changes nothing the test checks.
        (void)ui::DestroyWindow(window_);
    }
    Tarvik::CSystemPort& Port() { return *root_; }

    ui::HWND window_ = nullptr;
    std::unique_ptr<kvtest::HeldDCRoot> root_;
};

TEST_F(ThemedButtonGraphic, TheToolbarButtonPartIsDrawnInTheStateOfTheOperation)
{
    // Theme state by draw state (rows) and value (off, on, mixed).
    const int32_t expected[6][3] = {{1, 5, 5}, {3, 3, 3}, {2, 6, 6}, {4, 4, 4}, {4, 4, 4}, {4, 4, 4}};
    // One table serves both classes. Rollover with the value on, state 2 and value 1, expects
    // theme state 6; pressed expects 3 whatever the value.
    for (auto make : {&Make<CButtonGraphic>, &Make<CToolButtonGraphic>}) {
        std::unique_ptr<CButtonGraphic> g = make();
        g->rect_ = {3, 4, 29, 27};
        for (int32_t state = 0; state < 6; ++state)
            for (int32_t value = 0; value < 3; ++value) {
                SCOPED_TRACE(testing::Message() << typeid(*g).name() << " state " << state << " value " << value);
                // New for each combination, so draws holds the single call made by this
                // DrawObject.
                kvtest::ThemeRecorder theme;
                g->drawState_ = state;
                g->value_ = value;
                Port().DrawObject(*g);
                ASSERT_EQ(theme.draws.size(), 1u);
                EXPECT_EQ(theme.draws[0].classList, u"TOOLBAR");
                EXPECT_EQ(theme.draws[0].part, 1);
                EXPECT_EQ(theme.draws[0].state, expected[state][value]);
                EXPECT_EQ(Edges(theme.draws[0].rect), Edges(g->rect_));
                // A theme opened for the drawing has to be closed again before DrawObject returns.
                EXPECT_EQ(theme.OpenCount(), 0);
            }
    }
}

TEST_F(ThemedButtonGraphic, BevelsOffscreenPortsAndRefusedThemesDrawClassic)
{
    kvtest::ThemeRecorder theme;
    CBevelButtonGraphic bevel;
    bevel.rect_ = {3, 4, 29, 27};
    for (int32_t state = 0; state < 6; ++state) {
        bevel.drawState_ = state;
        Port().DrawObject(bevel);
    }
    // Checks opened and not just draws: the bevel graphic does not even ask for a theme in any of
    // the six states.
    EXPECT_TRUE(theme.opened.empty());

    CButtonGraphic base;
    // The same rollover look is drawn offscreen once with themes available and once with TOOLBAR
    // refused; equal pictures mean that the offscreen port went classic without being refused.
    EXPECT_EQ(DrawOffscreen(base, 2, 0), [] {
        kvtest::ThemeRecorder none;
        none.refused.insert(u"TOOLBAR");
        CButtonGraphic classic;
        return DrawOffscreen(classic, 2, 0);
    }());
    EXPECT_TRUE(theme.draws.empty());

    // The same kind of graphic on a window port does draw themed in the test above, so an empty
    // list here is due to the refusal.
    theme.refused.insert(u"TOOLBAR");
    base.rect_ = {3, 4, 29, 27};
    Port().DrawObject(base);
    EXPECT_TRUE(theme.draws.empty());
}

// ---- buttons from layouts ----

using ButtonLayoutTest = kvtest::ControlFixture;

TEST_F(ButtonLayoutTest, TheClassNameWinsAndUnsetSizesComeFromTheGraphic)
{
    // View 1 names both a class and a style, and the class is used. View 2 shows that an unknown
    // class name ends at the base graphic and does not fall through to its tool style.
    Build("CWindow(width: 300, height: 100, placement: place_row, spacing: 2) {"
          " CButton(view_id: 1, button_style_class: 'CToolButtonGraphic', button_style: kButtonStyle_Bevel);"
          " CButton(view_id: 2, button_style_class: 'CNoSuchGraphic', button_style: kButtonStyle_Tool);"
          " CButton(view_id: 3, button_style: kButtonStyle_Disclosure);"
          " CButton(view_id: 4, width: 40, interior_height: 10);"
          " CButton(view_id: 5, interior_width: 30, button_style: kButtonStyle_None);"
          " CCustomButton(view_id: 6);"
          "}");
    // Expected sizes are the interior plus the two insets: view 1 gets 23 + 2 + 2 = 27. An outer
    // width, as in view 4, is taken as it stands, so 40 stays 40 while its interior height of 10
    // grows to 15.
    const struct {
        uint32_t id;
        const std::type_info& type;
        int32_t width, height;
    } cases[] = {
        {1, typeid(CToolButtonGraphic), 23 + 2 + 2, 19 + 2 + 2},
        {2, typeid(CButtonGraphic), 22 + 2 + 2, 18 + 2 + 3},
        {3, typeid(CDisclosureButtonGraphic), 15 + 1 + 1, 14 + 1 + 1},
        {4, typeid(CButtonGraphic), 40, 10 + 2 + 3},
        {5, typeid(CEmptyButtonGraphic), 30 + 2 + 2, 18 + 2 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto* button = Find<CButton>(c.id);
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->GetGraphic(), nullptr);
        EXPECT_EQ(typeid(*button->GetGraphic()), c.type);
        Rect frame;
        button->GetFrameRect(frame);
        EXPECT_EQ(frame.right - frame.left, c.width);
        EXPECT_EQ(frame.bottom - frame.top, c.height);
    }
    auto* custom = Find<CCustomButton>(6);
    ASSERT_NE(custom, nullptr);
    Rect frame;
    custom->GetFrameRect(frame);
    EXPECT_EQ(Edges(frame), Edges({0, 0, 16, 16}));
}

// ---- following the mouse ----

// Logs the tracking and pressed bits each time they change.
class LoggingButton : public CButton {
public:
    LoggingButton(Tarvik::CView* parent, const Rect& frame, uint32_t id, int32_t kind, EButtonValue value)
        : CButton(parent, frame, id, 0, 0, Tarvik::kButtonStyle_Default, kind, value)
    {
    }
    // The base runs first, since GetFlags() must show the new bits. Calls that leave both bits
    // alone, such as a pure change of value, add no entry.
    void SetValueAndFlags(EButtonValue value, uint32_t flags, bool drawNow) override
    {
        CButton::SetValueAndFlags(value, flags, drawNow);
        // Bit 0 is tracking and bit 1 pressed: 3 is held inside, 1 is held with the pointer moved
        // off, 2 is pressed without the mouse as in Click(), and 0 is at rest.
        const uint32_t bits = GetFlags() & 3;
        if (bits != lastBits_)
            pressBits.push_back(bits);
        lastBits_ = bits;
    }
    std::vector<uint32_t> pressBits;

private:
    // Kept when a test clears pressBits, so the next entry again needs a real change of the bits.
    uint32_t lastBits_ = 0;
};

class ButtonTrackingTest : public kvtest::TrackingFixture {
protected:
    // 50 by 24 pixels. The points given to Press and MoveTo count from its top left corner, so {5,
    // 5} is inside and {80, 5} is 30 past the right edge.
    static constexpr Rect kButton{20, 10, 70, 34};

    void SetUp() override
    {
        TrackingFixture::SetUp();
        // With this set, a press starts from an empty log, so From() returns what that press alone
        // sent, even when a test presses twice.
        clearLogOnPress_ = true;
        Build("CWindow(width: 120, height: 60) {}");
    }

    LoggingButton* Add(uint32_t id, int32_t kind, EButtonValue value)
    {
        auto* button = new LoggingButton(&Window(), kButton, id, kind, value);
        Pump();
        return button;
    }
};

TEST_F(ButtonTrackingTest, PressLeaveReenterReleaseActsOnceAndReleasingOutsideSendsNothing)
{
    LoggingButton* push = Add(31, Tarvik::CButtonControl::kPushButton, Tarvik::kButtonOff);
    Press(*push, {5, 5}, {MoveTo(*push, {80, 5}), MoveTo(*push, {10, 10})});
    // Down inside, off the button, back on, released. The single command checked below belongs to
    // the release inside; coming back onto the button sends nothing extra.
    EXPECT_EQ(push->pressBits, (std::vector<uint32_t>{3, 1, 3, 0}));
    std::vector<kvtest::Recorded> sent = From(31);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, kvtest::Recorded::kCommand);
    // Compared as a CMessenger pointer, because a base's address can differ from the button's own
    // when a class has several bases.
    EXPECT_EQ(sent[0].sender, static_cast<Tarvik::CMessenger*>(push));

    push->pressBits.clear();
    Press(*push, {5, 5}, {MoveTo(*push, {80, 5})});
    // Released while the pressed bit is off: the sequence goes from 1 straight to 0 and no command
    // follows.
    EXPECT_EQ(push->pressBits, (std::vector<uint32_t>{3, 1, 0}));
    EXPECT_TRUE(From(31).empty());
    EXPECT_EQ(push->GetValue(), Tarvik::kButtonOff);
}

TEST_F(ButtonTrackingTest, CheckButtonsToggleAndReportTheirValues)
{
    // The first of the three reported values is the new one; the other two equal the value before
    // the press. Mixed goes to on, not off: starting from 2, the report is 1, 2, 2.
    const struct {
        EButtonValue start;
        double expected[3];
        EButtonValue after;
    } cases[] = {
        {Tarvik::kButtonMixed, {1, 2, 2}, Tarvik::kButtonOn},
        {Tarvik::kButtonOn, {0, 1, 1}, Tarvik::kButtonOff},
        {Tarvik::kButtonOff, {1, 0, 0}, Tarvik::kButtonOn},
    };
    LoggingButton* check = Add(32, Tarvik::CButtonControl::kCheckBox, Tarvik::kButtonOff);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        // SetValue sends no message of its own, so the press below accounts for the one record.
        check->SetValue(c.start);
        Press(*check, {5, 5}, {});
        const std::vector<kvtest::Recorded> sent = From(32);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, kvtest::Recorded::kValue);
        EXPECT_EQ(sent[0].payload, "button");
        EXPECT_EQ(sent[0].word, 2u);
        EXPECT_EQ(sent[0].values[0], c.expected[0]);
        EXPECT_EQ(sent[0].values[1], c.expected[1]);
        EXPECT_EQ(sent[0].values[2], c.expected[2]);
        EXPECT_EQ(check->GetValue(), c.after);
    }
}

TEST_F(ButtonTrackingTest, TheContextButtonClicksAndRadiosKeepTheirValue)
{
    LoggingButton* radio = Add(33, Tarvik::CButtonControl::kRadioButton, Tarvik::kButtonOff);
    // The context button runs through the same bits as a plain press, 3 then 0, and a command is
    // sent. The radio button does not switch itself on, so its value stays off.
    Press(*radio, {5, 5}, {}, {.context = true});
    EXPECT_EQ(radio->pressBits, (std::vector<uint32_t>{3, 0}));
    const std::vector<kvtest::Recorded> sent = From(33);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, kvtest::Recorded::kCommand);
    EXPECT_EQ(radio->GetValue(), Tarvik::kButtonOff);

    // Disabled: no tracking, nothing sent.
    radio->Disable();
    // Cleared after Disable(), so that an entry caused by disabling could not be mistaken for
    // tracking.
    radio->pressBits.clear();
    Press(*radio, {5, 5}, {});
    EXPECT_TRUE(radio->pressBits.empty());
    EXPECT_TRUE(From(33).empty());
}

TEST_F(ButtonTrackingTest, ClickShowsThePressedLookForOneTwoHundredMillisecondSleep)
{
    LoggingButton* push = Add(34, Tarvik::CButtonControl::kPushButton, Tarvik::kButtonOff);
    Paint();
    // The centre of the button: the face while up, the window colour of the sunken look while
    // pressed.
    const int32_t cx = (kButton.left + kButton.right) / 2, cy = (kButton.top + kButton.bottom) / 2;
    // Reads pixel 45, 22, which the Paint() above has to have drawn already for it to show the
    // colour of the button at rest.
    const uint32_t up = Pixel(cx, cy);
    std::vector<std::pair<uint32_t, uint32_t>> sleeps;  // milliseconds, centre pixel then
    // The hook runs at the moment of the sleep, so the pixel it samples shows that the pressed
    // look is already painted by then and not just pending.
    Tarvik::SetSleepHookForTesting([&](uint32_t ms) { sleeps.emplace_back(ms, Pixel(cx, cy)); });
    // Cleared by hand, because this click does not go through Press(), which would start from an
    // empty log.
    recorder.Clear();
    const bool clicked = push->Click();
    // Removed before the first assertion: the hook refers to locals of this test, and a failing
    // ASSERT would return with it still installed.
    Tarvik::SetSleepHookForTesting(nullptr);
    EXPECT_TRUE(clicked);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0].first, 200u);
    EXPECT_EQ(up, kvtest::SystemColour(15));
    EXPECT_EQ(sleeps[0].second, kvtest::SystemColour(5));
    // No mouse button is held, so the tracking bit stays off and the sequence is 2, 0 instead of
    // 3, 0.
    EXPECT_EQ(push->pressBits, (std::vector<uint32_t>{2, 0}));
    EXPECT_EQ(From(34).size(), 1u);

    // Hidden: no click, no sleep.
    push->Hide();
    Tarvik::SetSleepHookForTesting([&](uint32_t ms) { sleeps.emplace_back(ms, 0); });
    EXPECT_FALSE(push->Click());
    Tarvik::SetSleepHookForTesting(nullptr);
    // Still the one entry from the first click; the hidden button returns false without sleeping.
    EXPECT_EQ(sleeps.size(), 1u);
}

TEST_F(ButtonTrackingTest, SetValueSendsNothingAndInvalidatesOnlyOnAChange)
{
    LoggingButton* check = Add(35, Tarvik::CButtonControl::kCheckBox, Tarvik::kButtonOn);
    Paint();
    recorder.Clear();
    Tarvik::CRegion invalid;
    Window().GetInvalidRegion(invalid);
    // Painting has to leave nothing invalid, or the checks below would say nothing about SetValue.
    ASSERT_TRUE(invalid.IsEmpty());

    check->SetValue(Tarvik::kButtonOn);
    Window().GetInvalidRegion(invalid);
    EXPECT_TRUE(invalid.IsEmpty());

    // A real change marks the button's whole rectangle for redrawing, and the region's bounds must
    // equal kButton, no more and no less.
    check->SetValue(Tarvik::kButtonMixed);
    Window().GetInvalidRegion(invalid);
    Rect bounds;
    invalid.GetBounds(bounds);
    EXPECT_EQ(Edges(bounds), Edges(kButton));
    EXPECT_EQ(check->GetValue(), Tarvik::kButtonMixed);
    // Unlike a press, which reports old and new value, a value set by code is not announced.
    EXPECT_TRUE(From(35).empty());
}

}  // namespace buttontest
