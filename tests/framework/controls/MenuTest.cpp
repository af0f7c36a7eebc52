// Menu popups, fly-outs and the menu bar over a root view that is also a recording port: it
// answers fixed font metrics and text widths when a test asks, records the titles, frames and
// pictures the panes draw and draws them as well, into a memory surface the tests read back.
// Expected places come from the formulas written here; expected colours from the system colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "framework/containers/PaneBuilders.h"
#include "framework/controls/CFlyoutGraphic.h"
#include "framework/controls/CFlyoutPopup.h"
#include "framework/panes/CGraphic.h"
#include "framework/controls/CIconButton.h"
#include "framework/controls/CIconButtonDropDown.h"
#include "framework/controls/CMenuBarPane.h"
#include "framework/controls/CMenuPopup.h"
#include "framework/core/CBlock.h"
#include "framework/process/CProcess.h"
#include "framework/core/CService.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/views/CContext.h"
#include "framework/views/CExpressionScope.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CSelkGenerator.h"
#include "framework/views/CViewParams.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"
#include "tests/framework/graphics/GraphicsTestSupport.h"
#include "tests/framework/kit/RecordingSupervisor.h"
#include "tests/framework/kit/TestMenu.h"

// fontconfig keeps a few hundred bytes of the configuration it parsed for the first font lookup,
// once per process: not the panes' to free. Read by the leak checker of the sanitizer build.
extern "C" const char* __lsan_default_suppressions()
{
    // The leak checker's runtime finds this hook by its exact unmangled name. The text holds one
    // pattern per line, and a leak is dropped when a frame of its allocation stack matches.
    return "leak:libfontconfig.so\n";
}

namespace menutest {

namespace ui = platform::ui;
using kvtest::TestMenu;
using Tarvik::CFlyoutPopup;
using Tarvik::CMenuBarPane;
using Tarvik::CMenuPopup;
using Tarvik::CMouseEvent;
using Tarvik::CMouseLocation;
using Tarvik::CViewParams;
using Tarvik::Point;
using Tarvik::Rect;

// The window's place on the screen; the root view fills its client area.
constexpr Rect kWindowRect{200, 100, 400, 200};
// The rectangle holds edges, not sizes: 400 - 200 makes the root 200 wide and 200 - 100 makes it
// 100 high.
constexpr int32_t kRootWidth = kWindowRect.right - kWindowRect.left;
constexpr int32_t kRootHeight = kWindowRect.bottom - kWindowRect.top;

// One text draw as the pane asked for it. The options are kept raw: the menu bar tests expect 1
// for a normal title and 3 for a dimmed one.
struct TextDraw {
    std::string text;
    Rect rect;
    uint32_t options;
};

// A copy of the frame's style and rectangle, taken at the time of drawing, so that later changes
// to the graphic do not alter the record.
struct FrameDraw {
    int32_t style;
    Rect rect;
};

// The pixmap pointer serves as an identity: tests compare it with a pixmap of a known picture set
// and do not read through it.
struct PictureDraw {
    const void* pixmap;
    Rect rect;
};

// Besides the pixmap this keeps the picture's size, which tells arrows apart when a test has no
// set to compare with, and the rounding function, which is compared by address.
struct AlignedDraw {
    const void* pixmap;
    int32_t width, height;
    Point point;
    double fx, fy;
    double (*rounding)(double);
};

// Default handling is enough, because the tests call the panes' mouse and draw methods directly
// and send nothing through the window.
ui::LRESULT MenuTestWindowProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return ui::DefWindowProc(window, message, wParam, lParam);
}

// The drawing overrides below note the call first and then pass it to CContext, so a test can
// check both what a pane asked for and which pixels came out. The records grow until ClearRecords.
class MenuRoot : public Tarvik::CContext {
public:
    explicit MenuRoot(ui::HWND window)
        : CContext(nullptr, Rect{0, 0, kRootWidth, kRootHeight}, 0, 1), window_(window),
          surface_(kRootWidth, kRootHeight)
    {
        // The root has no parent to pass these states down, so it sets them itself. The presses in
        // these tests need panes that are active and enabled.
        SetParentShown(true);
        SetParentEnabled(true);
        Activate();
    }
    ~MenuRoot() override
    {
        // This runs in the destructor's body because the surface, a member, still exists here and
        // is destroyed right after it.
        PrepareDC();
        surface_.Deselect();
    }

    // Drawing goes to the memory surface, while the handle below is that of the real window.
    // Pixels are therefore read from the surface and screen positions come from the window.
    Tarvik::HDC GetDC() override { return surface_.Dc(); }
    ui::HWND GetWindowHandle() override { return window_; }

    Tarvik::CFontMetrics& GetFontMetricsOf(const Tarvik::CFont& font, Tarvik::CFontMetrics& out) override
    {
        // A negative ascent means that the test has set no metrics, and the real font answers.
        // Otherwise the fields other than ascent and descent are left at their zero values.
        if (ascent < 0)
            return CContext::GetFontMetricsOf(font, out);
        out = {};
        out.ascent = ascent;
        out.descent = descent;
        return out;
    }
    int32_t MeasureTextWith(const Tarvik::CString& text, const Tarvik::CFont& font, uint32_t options) override
    {
        // Widths are looked up by the exact UTF-8 text, whatever the font and options. A text that
        // is not listed is measured for real, so a forgotten entry makes a position depend on the
        // installed fonts.
        auto found = widths.find(text.ToUTF8());
        return found != widths.end() ? found->second : CContext::MeasureTextWith(text, font, options);
    }
    void DrawTextClippedWith(const Tarvik::CString& text, const Rect& rect, const Tarvik::CFont& font, int32_t hAlign,
                             int32_t vAlign, uint32_t options) override
    {
        texts.push_back({text.ToUTF8(), rect, options});
        CContext::DrawTextClippedWith(text, rect, font, hAlign, vAlign, options);
    }
    void DrawObject(Tarvik::CDrawable& object) override
    {
        // Frames are the one kind of drawable that is noted; other objects are drawn without a
        // record.
        if (auto* frame = dynamic_cast<Tarvik::CFrameGraphic*>(&object))
            frames.push_back({frame->style_, frame->rect_});
        CContext::DrawObject(object);
    }
    void DrawPicture(const Tarvik::CPicture& picture, const Rect& rect) override
    {
        pictures.push_back({picture.GetPixmap(), rect});
        CContext::DrawPicture(picture, rect);
    }

    void DrawPictureAligned(const Tarvik::CPicture& picture, const Point& anchor, double fx, double fy,
                            double (*rounding)(double)) override
    {
        aligned.push_back({picture.GetPixmap(), picture.GetWidth(), picture.GetHeight(), anchor, fx, fy, rounding});
        CContext::DrawPictureAligned(picture, anchor, fx, fy, rounding);
    }

    // Empties the four lists but leaves the surface's pixels, the fixed metrics and the widths as
    // they are. Tests call it just before the draw they want to count.
    void ClearRecords()
    {
        texts.clear();
        frames.clear();
        pictures.clear();
        aligned.clear();
    }
    // 0xRRGGBB at a point of the root.
    uint32_t Rgb(int32_t x, int32_t y) const { return surface_.Rgb(x, y); }

    // Stays negative until a test wants fixed metrics; see GetFontMetricsOf.
    int32_t ascent = -1;
    int32_t descent = 0;
    std::map<std::string, int32_t> widths;
    std::vector<TextDraw> texts;
    std::vector<FrameDraw> frames;
    std::vector<PictureDraw> pictures;
    std::vector<AlignedDraw> aligned;

private:
    // Not owned: the fixture creates the window before the root and destroys it after the root.
    ui::HWND window_;
    GraphicsTestSupport::GraphicsTestSurface surface_;
};

uint32_t SysRgb(int index)
{
    // The outer bytes change places and the middle one stays: 0x00C8D0D4 becomes 0xD4D0C8, the
    // order in which the surface reports its pixels.
    const uint32_t c = ui::GetSysColor(index);  // 0x00BBGGRR
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Layout parameters whose keys the test defines, as a layout text would.
struct LayoutKeys {
    // The member order is the order of construction: the generator needs the parameters, the root
    // scope needs the generator and the inner scope needs the root. They are tied to one another
    // by address, so an instance has to stay where it was made.
    CViewParams params;
    Tarvik::CSelkGenerator generator{params, false};
    Tarvik::CSwiftpaneScope root{nullptr, &generator};
    Tarvik::CExpressionScope scope{&root};

    explicit LayoutKeys(const Rect& frame)
    {
        // The generator has to know both scopes before a pane is built from the parameters; keys
        // that a test defines in the inner scope are found through it.
        generator.SetRootScope(&root);
        generator.SetCurrentScope(&scope);
        params.left = frame.left;
        params.top = frame.top;
        params.width = frame.right - frame.left;
        params.height = frame.bottom - frame.top;
    }
};

// Marks a size or cushion that the layout text left out, so that the builder fills in its own
// value.
constexpr int32_t kUnset = CViewParams::kUnset;

// A layout's given sizes and cushion, then the sizes the builder should leave in the parameters.
// An unset input asks for the class's default.
struct SizeCase {
    int32_t width, height, cushion;
    int32_t wantWidth, wantHeight;
};

// The builder registered under a class name, when the class's own layer supplies it.
Tarvik::CPaneBuilderBase* PaneBuilderOf(const char* className)
{
    // The builders have to be linked in before the lookup. An unknown name, a builder of another
    // kind and one that cannot build all give null, which the tests assert against before they use
    // the result.
    Tarvik::ForceLinkPaneBuilders();
    auto* builder = dynamic_cast<Tarvik::CPaneBuilderBase*>(Tarvik::CViewBuilderBase::Find(className));
    return builder != nullptr && builder->CanBuild() ? builder : nullptr;
}

// A builder's measuring of layouts that set or leave unset the width and height.
void ExpectMeasured(Tarvik::CPaneBuilderBase& builder, std::initializer_list<SizeCase> cases)
{
    for (const SizeCase& c : cases) {
        // Fresh parameters for each case, because Measure writes its results over the inputs. A
        // given size is kept: a fly-out of width 20 stays 20, while an unset one with cushion 2
        // becomes 15 + 2 + 2 = 19.
        CViewParams params;
        params.width = c.width;
        params.height = c.height;
        params.cushion = c.cushion;
        builder.Measure(nullptr, params);
        EXPECT_EQ(params.width, c.wantWidth) << c.width << " " << c.cushion;
        EXPECT_EQ(params.height, c.wantHeight) << c.height << " " << c.cushion;
    }
}

// Indices for SysRgb. Expected pixels are looked up through them and not written as fixed values,
// so the tests follow the system's colours.
constexpr int kColorFace = 15;
constexpr int kColorShadow = 16;
constexpr int kColorHilite = 20;

class MenuFixture : public testing::Test {
protected:
    void SetUp() override
    {
        Tarvik::InitFramework();
        // A class an earlier test registered answers false; it is there either way.
        (void)ui::RegisterWindowClass("KvMenuTestWindow", &MenuTestWindowProc);
        // The root takes this window's handle, so the window has to exist before it. It is there
        // to turn root points into screen points; the panes draw elsewhere.
        window_ = ui::CreateWindow("KvMenuTestWindow", nullptr, kWindowRect);
        root_ = std::make_unique<MenuRoot>(window_);
    }
    void TearDown() override
    {
        // Panes were built with the root as their context and the root holds the window's handle,
        // so they go in the order panes, root, window.
        panes_.clear();
        root_.reset();
        // Cleanup: a status here changes nothing the test checks.
        (void)ui::DestroyWindow(window_);
        // The reading direction is shared by the whole process; a test that stopped halfway
        // through a mirrored case would otherwise pass it on to the next one.
        RTL_Init(0);
    }

    // Turns a rectangle of edges into the position and size that layouts use: 10, 20, 40, 35
    // becomes left 10, top 20, width 30, height 15.
    static void Place(CViewParams& params, const Rect& frame)
    {
        params.left = frame.left;
        params.top = frame.top;
        params.width = frame.right - frame.left;
        params.height = frame.bottom - frame.top;
    }
    // The pane is owned by panes_, and the returned pointer holds until that list is cleared.
    // Tests that loop over cases clear it at the end of each round.
    template <typename T>
    T* Make(const Rect& frame)
    {
        CViewParams params;
        Place(params, frame);
        auto* pane = new T(root_.get(), params);
        panes_.emplace_back(pane);
        return pane;
    }

    // A root point on the screen.
    Point Screen(Point rootPoint) const
    {
        // ClientToScreen changes the point in place, here the by-value copy. Root points need no
        // other step because the root starts at the client area's origin.
        EXPECT_TRUE(ui::ClientToScreen(window_, rootPoint));
        return rootPoint;
    }
    // A pane's local point in the root (what the surface shows).
    static Point InRoot(const Tarvik::CView& view, Point local)
    {
        Point offset;
        view.GetOffsetToContext(offset);
        return {local.x + offset.x, local.y + offset.y};
    }
    // The event goes straight to a pane's handler, so its point is local to that pane. Tests that
    // follow the time into the menu pass their own; the others accept the default.
    static CMouseEvent Press(Point local, double time = 12.5)
    {
        return CMouseEvent(local, Tarvik::CModifierKeys(), time, Tarvik::ids::mouseButtonPrimary,
                           Tarvik::ids::messageMouseDown);
    }
    // A pointer position without a button, for the entering and moving handlers.
    static CMouseLocation At(Point local) { return CMouseLocation(local.x, local.y, Tarvik::CModifierKeys(), 1.0); }
    static Rect Interior(const Tarvik::CView& view)
    {
        Rect r;
        view.GetInterior(r);
        return r;
    }
    // The popup's state bits as a value, so that tests can also read them from inside an open
    // menu's callback.
    static uint32_t StateOf(const CMenuPopup& popup)
    {
        uint32_t state = 0;
        popup.GetButtonState(state);
        return state;
    }
    static Tarvik::CDrawTools& Tools() { return *Tarvik::CServiceT<Tarvik::CDrawTools>::Get(true); }

    // The panes are declared last and so are destroyed first, even when TearDown has not run.
    ui::HWND window_ = nullptr;
    std::unique_ptr<MenuRoot> root_;
    // Destroyed before the root, last made first.
    struct PaneList {
        std::vector<Tarvik::CView*> panes;
        // Takes ownership of the pane.
        void emplace_back(Tarvik::CView* pane) { panes.push_back(pane); }
        void clear()
        {
            // Can run more than once: by the test, by TearDown and by the destructor. Each pane is
            // popped after its deletion, so the later calls find an empty list.
            while (!panes.empty()) {
                delete panes.back();
                panes.pop_back();
            }
        }
        ~PaneList() { clear(); }
    } panes_;
};

// ---- menu popups ----

using MenuPopupTest = MenuFixture;

TEST_F(MenuPopupTest, PlacementTruncatesTowardZeroAndPassesTheMenuFractions)
{
    // The frame plays no part in this test, as GetPopupPlacement gets its rectangle as an
    // argument.
    CMenuPopup* popup = Make<CMenuPopup>({10, 20, 40, 35});
    struct Case {
        Rect rect;
        double px, py, mx, my;
        Point anchor;
    };
    // The anchor is the rectangle's corner plus the fraction of its size. The last case gives 3 +
    // 30 / 3 = 13 and 4 + 20 * 0.9 = 22; since the fraction is cut and not rounded, a product that
    // fell just below 10 or 18 would show as one pixel less.
    const Case cases[] = {
        // Interior 15 high, half way down: 7.5 becomes 7.
        {{0, 0, 15, 15}, 0.0, 0.5, 0.0, 0.0, {0, 7}},
        // Left of zero the truncation still goes toward zero: -7.5 becomes -7, not -8.
        {{-15, -15, 0, 0}, 0.5, 0.5, 0.25, 0.75, {-7, -7}},
        {{3, 4, 33, 24}, 1.0, 0.0, 1.0, 1.0, {33, 4}},
        {{3, 4, 33, 24}, 1.0 / 3.0, 0.9, 0.5, 0.0, {3 + 10, 4 + 18}},
    };
    for (const Case& c : cases) {
        popup->SetPopupPositions(c.px, c.py, c.mx, c.my);
        // Values that no case expects, so an output that was not written fails the comparison.
        Point anchor{-999, -999};
        double mx = -1, my = -1;
        popup->GetPopupPlacement(c.rect, anchor, mx, my);
        EXPECT_EQ(anchor.x, c.anchor.x) << c.px;
        EXPECT_EQ(anchor.y, c.anchor.y) << c.py;
        EXPECT_EQ(mx, c.mx);
        EXPECT_EQ(my, c.my);
    }
}

TEST_F(MenuPopupTest, PressOpensTheMenuAtTheAnchorOnTheScreen)
{
    struct Case {
        // When true the popup keeps the positions of a layout that names none: the bottom left
        // corner, with both menu fractions 0.
        bool defaults;
        double px, py, mx, my;
        Point rootAnchor;  // the interior's corner, in the root
        double fx, fy;
    };
    // The pane's frame is 10, 20 to 40, 35 in the root, its interior the whole frame.
    const Case cases[] = {
        {true, 0, 0, 0, 0, {10, 35}, 0.0, 0.0},
        {false, 1.0, 0.0, 1.0, 1.0, {40, 20}, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        CMenuPopup* popup = Make<CMenuPopup>({10, 20, 40, 35});
        if (!c.defaults)
            popup->SetPopupPositions(c.px, c.py, c.mx, c.my);
        // The popup keeps a pointer to this menu, which lives for one round. That is why the panes
        // are cleared at the end of the loop's body, while the menu still exists.
        TestMenu menu;
        popup->SetMenu(&menu);
        popup->MouseDownPrimary(Press({2, 2}, 42.25));
        ASSERT_EQ(menu.calls.size(), 1u);
        const kvtest::PopUpCall& call = menu.calls[0];
        // Compared as the base class the menu is handed, since the address of a base part can
        // differ from that of the whole pane.
        EXPECT_EQ(call.owner, static_cast<Tarvik::CMessenger*>(popup));
        const Point expected = Screen(c.rootAnchor);
        EXPECT_EQ(call.point.x, expected.x);
        EXPECT_EQ(call.point.y, expected.y);
        EXPECT_EQ(call.fx, c.fx);
        EXPECT_EQ(call.fy, c.fy);
        EXPECT_EQ(call.rounding, &Tarvik::PassThroughRound);
        EXPECT_EQ(call.time, 42.25);
        // The press's own time goes to the question whether the menu has just closed as well as to
        // the opening, with one question per press.
        ASSERT_EQ(menu.closedQueries.size(), 1u);
        EXPECT_EQ(menu.closedQueries[0], 42.25);
        panes_.clear();
    }
}

TEST_F(MenuPopupTest, FractionsFromTheLayoutKeys)
{
    LayoutKeys keys({10, 20, 40, 35});
    // Whole numbers in the layout arrive as the fractions 1.0 and 0.0. Popup position 1, 0 is the
    // frame's top right corner: 40, 20 in the root.
    keys.scope.DefineInt("popup_pos_x", 1);
    keys.scope.DefineInt("popup_pos_y", 0);
    keys.scope.DefineInt("menu_pos_x", 1);
    keys.scope.DefineInt("menu_pos_y", 1);
    // Built by hand because Make uses parameters of its own, which would not carry the keys.
    auto* popup = new CMenuPopup(root_.get(), keys.params);
    panes_.emplace_back(popup);
    TestMenu menu;
    popup->SetMenu(&menu);
    popup->MouseDownPrimary(Press({2, 2}));
    ASSERT_EQ(menu.calls.size(), 1u);
    const Point topRight = Screen({40, 20});
    EXPECT_EQ(menu.calls[0].point.x, topRight.x);
    EXPECT_EQ(menu.calls[0].point.y, topRight.y);
    EXPECT_EQ(menu.calls[0].fx, 1.0);
    EXPECT_EQ(menu.calls[0].fy, 1.0);
}

TEST_F(MenuPopupTest, OpenBitDuringTheMenuAndNoMouseOverAfterIt)
{
    CMenuPopup* popup = Make<CMenuPopup>({10, 20, 40, 35});
    TestMenu menu;
    popup->SetMenu(&menu);
    popup->MouseEntered(At({3, 3}));
    EXPECT_EQ(StateOf(*popup), uint32_t{CMenuPopup::kMouseOver});
    uint32_t during = 0;
    // The callback runs inside the menu's opening, in the middle of MouseDownPrimary. It is the
    // one moment at which the open bit can be seen, because the bit is gone when the press
    // returns.
    menu.onPopUp = [&] { during = StateOf(*popup); };
    popup->MouseDownPrimary(Press({3, 3}));
    EXPECT_EQ(during, uint32_t{CMenuPopup::kMenuOpen | CMenuPopup::kMouseOver});
    // The pointer is still over the pane, but only its next movement says so.
    EXPECT_EQ(StateOf(*popup), 0u);
    popup->MouseWithin(At({4, 3}));
    EXPECT_EQ(StateOf(*popup), uint32_t{CMenuPopup::kMouseOver});
    popup->MouseExited();
    EXPECT_EQ(StateOf(*popup), 0u);
}

TEST_F(MenuPopupTest, ContextPressOpensTooAndOtherStateBitsAreIgnored)
{
    CMenuPopup* popup = Make<CMenuPopup>({10, 20, 40, 35});
    TestMenu menu;
    popup->SetMenu(&menu);
    // The event still names the primary button; the handler that is called decides that this is a
    // context press.
    popup->MouseDownContext(Press({3, 3}));
    EXPECT_EQ(menu.calls.size(), 1u);
    // Of the bits passed in, the popup keeps the one it knows. 0x1 and 0x8 must leave no trace in
    // the state read back.
    popup->SetButtonState(0x1 | 0x8 | CMenuPopup::kMenuOpen, false);
    EXPECT_EQ(StateOf(*popup), uint32_t{CMenuPopup::kMenuOpen});
}

TEST_F(MenuPopupTest, PressesThatOpenNothing)
{
    struct Case {
        const char* what;
        bool withMenu, active, enabled, justClosed;
    };
    // Each row takes away one condition of a press that opens, so a failure names the check that
    // let it through.
    const Case cases[] = {
        {"no menu", false, true, true, false},
        {"inactive", true, false, true, false},
        {"disabled", true, true, false, false},
        {"just closed", true, true, true, true},
    };
    for (const Case& c : cases) {
        CFlyoutPopup* flyout = Make<CFlyoutPopup>({50, 10, 65, 25});
        TestMenu menu;
        menu.justClosed = {c.justClosed};
        if (c.withMenu)
            flyout->SetMenu(&menu);
        if (!c.active)
            flyout->Deactivate();
        if (!c.enabled)
            flyout->Disable();
        // Cleared after the changes of state above, whose own redraws are not what this test
        // counts.
        root_->ClearRecords();
        flyout->MouseDownPrimary(Press({7, 7}));
        EXPECT_TRUE(menu.calls.empty()) << c.what;
        EXPECT_EQ(StateOf(*flyout), 0u) << c.what;
        // Nothing is redrawn either: the press changed nothing.
        EXPECT_TRUE(root_->pictures.empty()) << c.what;
        panes_.clear();
    }
}

TEST_F(MenuPopupTest, ThrowingMenuRestoresTheStateAndTheLookAtOnce)
{
    CFlyoutPopup* flyout = Make<CFlyoutPopup>({50, 10, 65, 25});
    TestMenu menu;
    menu.throws = true;
    flyout->SetMenu(&menu);
    flyout->MouseEntered(At({7, 7}));
    // Entering the pane may have drawn the rollover look; the two pictures expected below are
    // those of the press alone.
    root_->ClearRecords();
    EXPECT_THROW(flyout->MouseDownPrimary(Press({7, 7})), std::runtime_error);
    // The failure clears the open bit and the mouse-over bit alike, as a normal closing does. The
    // second picture is therefore the normal one and not the rollover one, although the pointer
    // has not moved.
    EXPECT_EQ(StateOf(*flyout), 0u);
    // Drawn pressed when the menu opened, then normal at once when it failed.
    Tarvik::CPictureSet& set = *Tools().GetFlyoutPictures();
    ASSERT_EQ(root_->pictures.size(), 2u);
    EXPECT_EQ(root_->pictures[0].pixmap, set.GetByIndex(Tarvik::kPicturePressed).GetPixmap());
    EXPECT_EQ(root_->pictures[1].pixmap, set.GetByIndex(Tarvik::kPictureNormal).GetPixmap());
}

// ---- fly-outs ----

using FlyoutTest = MenuFixture;

TEST_F(FlyoutTest, PictureForEachState)
{
    struct Case {
        const char* what;
        bool withMenu, active, enabled, over;
        int32_t picture;
    };
    const Case cases[] = {
        // Without a menu the fly-out looks disabled although the pane is enabled.
        {"no menu, active", false, true, true, false, Tarvik::kPictureDisabled},
        {"no menu, inactive", false, false, true, false, Tarvik::kPictureDisabledInactive},
        {"menu, normal", true, true, true, false, Tarvik::kPictureNormal},
        {"menu, under the pointer", true, true, true, true, Tarvik::kPictureRollover},
        {"menu, inactive", true, false, true, false, Tarvik::kPictureInactive},
        {"menu, disabled", true, true, false, false, Tarvik::kPictureDisabled},
    };
    Tarvik::CPictureSet& set = *Tools().GetFlyoutPictures();
    for (const Case& c : cases) {
        CFlyoutPopup* flyout = Make<CFlyoutPopup>({50, 10, 65, 25});
        TestMenu menu;
        if (c.withMenu)
            flyout->SetMenu(&menu);
        if (!c.active)
            flyout->Deactivate();
        if (!c.enabled)
            flyout->Disable();
        // Sets the bit directly and without a real entry. The draw that counts is the explicit one
        // below.
        if (c.over)
            flyout->SetButtonState(CMenuPopup::kMouseOver, false);
        root_->ClearRecords();
        flyout->DrawOwnDrawNow(true);
        ASSERT_EQ(root_->pictures.size(), 1u) << c.what;
        EXPECT_EQ(root_->pictures[0].pixmap, set.GetByIndex(c.picture).GetPixmap()) << c.what;
        const Rect in = Interior(*flyout);
        // The picture sits at the interior's left and bottom edges and is 15 wide, whatever its
        // state.
        EXPECT_EQ(root_->pictures[0].rect.left, in.left);
        EXPECT_EQ(root_->pictures[0].rect.bottom, in.bottom);
        EXPECT_EQ(root_->pictures[0].rect.right - root_->pictures[0].rect.left, 15) << c.what;
        panes_.clear();
    }
    Tarvik::CPictureSet& sets = set;
    // The comparisons above could also hold between two pictures that failed to load; a real width
    // rules that out.
    EXPECT_GT(sets.GetWidth(), 0) << "the fly-out pictures are embedded in the program";
}

TEST_F(FlyoutTest, PressedPictureWhileTheMenuIsOpen)
{
    CFlyoutPopup* flyout = Make<CFlyoutPopup>({50, 10, 65, 25});
    TestMenu menu;
    flyout->SetMenu(&menu);
    root_->ClearRecords();
    size_t drawnBefore = 0;
    // Counts the draws at the moment the menu opens. The pressed picture has to be there by then,
    // because the press does not return before the menu closes.
    menu.onPopUp = [&] { drawnBefore = root_->pictures.size(); };
    flyout->MouseDownPrimary(Press({7, 7}));
    Tarvik::CPictureSet& set = *Tools().GetFlyoutPictures();
    ASSERT_EQ(drawnBefore, 1u);
    EXPECT_EQ(root_->pictures[0].pixmap, set.GetByIndex(Tarvik::kPicturePressed).GetPixmap());
}

TEST_F(FlyoutTest, ClassicLookFillsTheInsetCircleWithTheFace)
{
    CFlyoutPopup* flyout = Make<CFlyoutPopup>({50, 10, 65, 25});
    TestMenu menu;
    flyout->SetMenu(&menu);
    flyout->DrawOwnDrawNow(true);
    // The picture is a ring with a mark in its middle column; left and right of the mark,
    // inside the ring, the face shows.
    const Point left = InRoot(*flyout, {3, 7});
    const Point right = InRoot(*flyout, {11, 7});
    EXPECT_EQ(root_->Rgb(left.x, left.y), SysRgb(kColorFace));
    EXPECT_EQ(root_->Rgb(right.x, right.y), SysRgb(kColorFace));
}

TEST_F(FlyoutTest, MeasuresFifteenSquarePlusCushionsAndMirrorsUnderRightToLeft)
{
    Tarvik::CPaneBuilderBase* builder = PaneBuilderOf("CFlyoutPopup");
    ASSERT_NE(builder, nullptr);
    // The cushion is added on both sides of a default size, and a given size stands: width 20
    // remains 20 while the unset height becomes 15.
    ExpectMeasured(*builder, {
                                 {kUnset, kUnset, kUnset, 15, 15},
                                 {kUnset, kUnset, 2, 15 + 2 + 2, 15 + 2 + 2},
                                 {20, kUnset, kUnset, 20, 15},
                             });
    CFlyoutPopup* flyout = Make<CFlyoutPopup>({50, 10, 65, 25});
    Point minimum;
    flyout->GetMinimumSize(minimum);
    EXPECT_EQ(minimum.x, 15);
    EXPECT_EQ(minimum.y, 15);

    struct Mirror {
        uint8_t rtl;
        int32_t given, measured;
    };
    // Under right to left, start and end change places, while centre and fill have no side to
    // swap. The rows with 0 show that the left to right direction leaves the alignment alone.
    const Mirror mirrors[] = {
        {1, CViewParams::kAlign_Start, CViewParams::kAlign_End},
        {1, CViewParams::kAlign_End, CViewParams::kAlign_Start},
        {1, CViewParams::kAlign_Center, CViewParams::kAlign_Center},
        {1, CViewParams::kAlign_Fill, CViewParams::kAlign_Fill},
        {0, CViewParams::kAlign_Start, CViewParams::kAlign_Start},
        {0, CViewParams::kAlign_End, CViewParams::kAlign_End},
    };
    for (const Mirror& m : mirrors) {
        // The direction is set before measuring, because the builder mirrors the alignment during
        // Measure and writes it back into the parameters.
        RTL_Init(m.rtl);
        CViewParams params;
        params.horizontal = m.given;
        builder->Measure(nullptr, params);
        EXPECT_EQ(params.horizontal, m.measured) << int(m.rtl) << " " << m.given;
    }
    RTL_Init(0);
}

// ---- the menu bar ----

class MenuBarTest : public MenuFixture {
protected:
    // Bar font of ascent 13 and descent 3, "0" 7 wide, titles 20 and 22 wide.
    CMenuBarPane* MakeBar(int32_t height, bool titles = true)
    {
        root_->ascent = 13;
        root_->descent = 3;
        root_->widths = {{"0", 7}, {"File", 20}, {"Edit", 22}, {"View", 18}};
        CMenuBarPane* bar = Make<CMenuBarPane>({5, 40, 195, 40 + height});
        // Items are appended to the fixture's single menu. A test that makes bars in a loop has to
        // empty menu_.items each time, or the titles pile up.
        if (titles) {
            menu_.AddItem("File");
            menu_.AddItem("Edit");
        }
        bar->SetMenu(&menu_, false);
        return bar;
    }
    // The rectangle of the title's text, without the padding around it.
    static Rect ItemRect(CMenuBarPane& bar, int32_t index)
    {
        Rect r;
        bar.GetItemRect(r, index);
        return r;
    }
    // The area that is framed and reacts to the pointer: the text widened by kPad on both sides,
    // over the bar's full height.
    static Rect HiliteRect(CMenuBarPane& bar, int32_t index)
    {
        Rect r;
        bar.GetItemHiliteRect(r, index);
        return r;
    }
    // The pair holds the title under the pointer and then the title whose menu is open, with -1
    // for none: 0, -1 is a hot first title and 0, 0 an open one.
    static CMenuBarPane::Highlight HighlightOf(const CMenuBarPane& bar)
    {
        CMenuBarPane::Highlight h;
        bar.GetHighlight(h);
        return h;
    }
    // Picks frames by their horizontal edges alone. The caller checks top, bottom and style, so a
    // wrong height shows as a failed comparison and not as a missing frame.
    std::vector<FrameDraw> FramesAround(int32_t textLeft, int32_t textRight) const
    {
        std::vector<FrameDraw> out;
        for (const FrameDraw& f : root_->frames)
            if (f.rect.left == textLeft - kPad && f.rect.right == textRight + kPad)
                out.push_back(f);
        return out;
    }

    // Equal to the width that MakeBar gives "0"; the expected positions hold as long as the two
    // agree.
    static constexpr int32_t kPad = 7;
    // As a member of the derived class it is destroyed before the base's panes, which point at it.
    // TearDown clears the panes earlier, while the menu still exists.
    TestMenu menu_{"bar"};
};

TEST_F(MenuBarTest, BuilderFillsHundredByTwentyThree)
{
    Tarvik::CPaneBuilderBase* builder = PaneBuilderOf("CMenuBarPane");
    ASSERT_NE(builder, nullptr);
    // Cushion 3 gives 100 + 6 = 106 by 23 + 6 = 29; sizes that the layout names are kept.
    ExpectMeasured(*builder, {
                                 {kUnset, kUnset, kUnset, 100, 23},
                                 {kUnset, kUnset, 3, 100 + 3 + 3, 23 + 3 + 3},
                                 {250, 30, kUnset, 250, 30},
                             });
}

TEST_F(MenuBarTest, TextTopTruncatesTowardZero)
{
    struct Case {
        int32_t height;
        int32_t textTop;
    };
    // (height - (13 + 3)) / 2, truncated toward zero: 3.5 -> 3 and -3.5 -> -3 (not -4).
    const Case cases[] = {{23, (23 - 16) / 2}, {10, -3}, {9, -3}, {16, 0}};
    static_assert((23 - 16) / 2 == 3);
    for (const Case& c : cases) {
        CMenuBarPane* bar = MakeBar(c.height);
        bar->UpdateLayout(true);
        const Rect in = Interior(*bar);
        const Rect r = ItemRect(*bar, 0);
        // In a bar lower than its text the line starts above the interior and keeps its height: at
        // height 9 it runs from -3 to 13, over both edges.
        EXPECT_EQ(r.top - in.top, c.textTop) << c.height;
        EXPECT_EQ(r.bottom - r.top, 16) << c.height;
        panes_.clear();
        // MakeBar adds both titles again for the next height.
        menu_.items.clear();
    }
}

TEST_F(MenuBarTest, TitleLayoutAndAdjacentHighlights)
{
    CMenuBarPane* bar = MakeBar(23);
    bar->UpdateLayout(false);
    const Rect in = Interior(*bar);
    // x starts at 2 * pad and moves by width + 2 * pad.
    const int32_t x0 = 2 * kPad, x1 = x0 + 20 + 2 * kPad;
    // Spelled out as numbers so that a change of kPad, which the limits in the hit test below do
    // not follow, is noticed here first.
    ASSERT_EQ(x0, 14);
    ASSERT_EQ(x1, 48);
    struct Case {
        int32_t index, left, right, hiliteLeft, hiliteRight;
    };
    // The highlights come out as 7 to 41 for the first title and 41 to 77 for the second, counted
    // from the interior's left edge.
    const Case cases[] = {
        {0, x0, x0 + 20, x0 - kPad, x0 + 20 + kPad},
        {1, x1, x1 + 22, x1 - kPad, x1 + 22 + kPad},
    };
    for (const Case& c : cases) {
        const Rect r = ItemRect(*bar, c.index);
        EXPECT_EQ(r.left - in.left, c.left);
        EXPECT_EQ(r.right - in.left, c.right);
        const Rect h = HiliteRect(*bar, c.index);
        EXPECT_EQ(h.left - in.left, c.hiliteLeft);
        EXPECT_EQ(h.right - in.left, c.hiliteRight);
        EXPECT_EQ(h.top, in.top);
        EXPECT_EQ(h.bottom, in.bottom);
    }
    EXPECT_EQ(HiliteRect(*bar, 0).right, HiliteRect(*bar, 1).left) << "adjacent highlights";
    // Every x of the highlights hits a title, the ones before and after none.
    for (int32_t x = 0; x < 90; ++x) {
        // The limits are those of the two highlights, with the right edge excluded: 40 belongs to
        // the first title, 41 to the second, and 77 to none.
        const int32_t want = x < 7 ? -1 : (x < 41 ? 0 : (x < 77 ? 1 : -1));
        EXPECT_EQ(bar->HitTestItem({in.left + x, in.top + 5}), want) << x;
    }
    // Vertically the whole interior counts, not just the line of text: its top row is included and
    // its bottom edge is not.
    EXPECT_EQ(bar->HitTestItem({in.left + 20, in.top - 1}), -1);
    EXPECT_EQ(bar->HitTestItem({in.left + 20, in.bottom}), -1);
    EXPECT_EQ(bar->HitTestItem({in.left + 20, in.bottom - 1}), 0);
    // Outside the layout: an empty rectangle at the interior's left edge, same line.
    for (int32_t index : {-1, 2}) {
        const Rect r = ItemRect(*bar, index);
        EXPECT_EQ(r.left, in.left);
        EXPECT_EQ(r.right, in.left);
        EXPECT_EQ(r.top, in.top + 3);
        EXPECT_EQ(r.bottom, in.top + 3 + 16);
    }
}

TEST_F(MenuBarTest, HotTitleRaisedOpenTitleSunkenAndMovedByOnePixel)
{
    CMenuBarPane* bar = MakeBar(23);
    bar->UpdateLayout(false);
    const Rect in = Interior(*bar);
    // Taken once and used for the open state as well: the layout stays put, and the shift by one
    // pixel is made in drawing.
    const Rect file = ItemRect(*bar, 0);
    const Rect edit = ItemRect(*bar, 1);
    // As wide as the highlight, but one pixel inside the bar at the top and at the bottom.
    const Rect frame{file.left - kPad, in.top + 1, file.right + kPad, in.bottom - 1};

    // Hot: a raised frame, light on the top-left, shadow on the bottom-right.
    bar->MouseWithin(At({file.left + 2, in.top + 4}));
    EXPECT_EQ(HighlightOf(*bar), (CMenuBarPane::Highlight{0, -1}));
    root_->ClearRecords();
    bar->DrawOwnDrawNow(true);
    auto frames = FramesAround(file.left, file.right);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].style, Tarvik::kFrameOut3D);
    EXPECT_EQ(frames[0].rect.top, frame.top);
    EXPECT_EQ(frames[0].rect.bottom, frame.bottom);
    const Point topLeft = InRoot(*bar, {frame.left, frame.top});
    // Right and bottom edges lie outside a rectangle, so its last pixel is one less each way.
    const Point bottomRight = InRoot(*bar, {frame.right - 1, frame.bottom - 1});
    EXPECT_EQ(root_->Rgb(topLeft.x, topLeft.y), SysRgb(kColorHilite));
    EXPECT_EQ(root_->Rgb(bottomRight.x, bottomRight.y), SysRgb(kColorShadow));
    // Copied, because the callback below clears the records while the menu is open.
    std::vector<TextDraw> hotTexts = root_->texts;

    // Open: sunken, the title 1, 1 further, drawn at once when the menu opens.
    menu_.items[0]->onPopUp = [&] {
        EXPECT_EQ(HighlightOf(*bar), (CMenuBarPane::Highlight{0, 0}));
        root_->ClearRecords();
        bar->DrawOwnDrawNow(true);
        auto open = FramesAround(file.left, file.right);
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].style, Tarvik::kFrameIn3D);
        EXPECT_EQ(root_->Rgb(topLeft.x, topLeft.y), SysRgb(kColorShadow));
        EXPECT_EQ(root_->Rgb(bottomRight.x, bottomRight.y), SysRgb(kColorHilite));
        ASSERT_EQ(root_->texts.size(), 2u);
        EXPECT_EQ(root_->texts[0].rect.left, file.left + 1);
        EXPECT_EQ(root_->texts[0].rect.top, file.top + 1);
        EXPECT_EQ(root_->texts[0].rect.right, file.right + 1);
        EXPECT_EQ(root_->texts[0].rect.bottom, file.bottom + 1);
        EXPECT_EQ(root_->texts[0].options, 1u);
        // The title after it stays in place.
        EXPECT_EQ(root_->texts[1].rect.left, edit.left);
        EXPECT_EQ(root_->texts[1].rect.top, edit.top);
    };
    bar->MouseDownPrimary(Press({file.left + 2, in.top + 4}));
    // Shows that the menu was opened at all; otherwise the expectations in the callback would have
    // been skipped without a sound.
    ASSERT_EQ(menu_.items[0]->calls.size(), 1u);
    ASSERT_EQ(hotTexts.size(), 2u);
    EXPECT_EQ(hotTexts[0].rect.left, file.left);
    EXPECT_EQ(hotTexts[0].rect.top, file.top);
}

TEST_F(MenuBarTest, PressedTitleTextPixelsMoveByOneOne)
{
    CMenuBarPane* bar = MakeBar(23);
    bar->UpdateLayout(false);
    const Rect file = ItemRect(*bar, 0);
    // The dark pixels' bounding box of the first title, in the root.
    auto darkBox = [&]() {
        // Starts inside out, so the first dark pixel sets all four edges. With no dark pixel left
        // stays greater than right, which the ASSERT_LT below catches.
        Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        // The scan reaches a few pixels beyond the text on each side, so a title moved by one
        // pixel is still seen whole.
        for (int32_t y = file.top - 2; y < file.bottom + 3; ++y)
            for (int32_t x = file.left - 2; x < file.right + 3; ++x) {
                const Point p = InRoot(*bar, {x, y});
                const uint32_t c = root_->Rgb(p.x, p.y);
                // Dark means that the three channels add up to less than 240, an average below
                // 0x50. That takes in the softened edges of letters near black and leaves out the
                // bar's face.
                if (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 0x50) {
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
                }
            }
        return box;
    };
    // The second argument asks for a redraw at once; the pixels are read right after it, with no
    // draw call in between.
    bar->SetHighlight({0, -1}, true);
    const Rect hot = darkBox();
    ASSERT_LT(hot.left, hot.right) << "the title draws dark pixels";
    Rect open{};
    // No draw call here either: the press itself must have put the moved title on the surface
    // before the menu opened.
    menu_.items[0]->onPopUp = [&] { open = darkBox(); };
    bar->MouseDownPrimary(Press({file.left + 1, file.top + 1}));
    EXPECT_EQ(open.left, hot.left + 1);
    EXPECT_EQ(open.top, hot.top + 1);
}

TEST_F(MenuBarTest, PressOpensBelowTheBarWithoutOwnerThenPlainUntilTheNextMove)
{
    CMenuBarPane* bar = MakeBar(23);
    bar->UpdateLayout(false);
    const Rect edit = ItemRect(*bar, 1);
    const Rect hilite = HiliteRect(*bar, 1);
    // Makes the title hot first, so the plain look after closing is a real change and not just the
    // state the bar started in.
    bar->MouseWithin(At({edit.left + 1, edit.top + 1}));
    bar->MouseDownPrimary(Press({edit.left + 1, edit.top + 1}, 77.0));
    TestMenu& item = *menu_.items[1];
    ASSERT_EQ(item.calls.size(), 1u);
    EXPECT_EQ(item.calls[0].owner, nullptr);
    // The menu starts at the highlight's left edge, one pixel below the bar, and not at the point
    // of the press.
    const Point anchor = Screen(InRoot(*bar, {hilite.left, hilite.bottom + 1}));
    EXPECT_EQ(item.calls[0].point.x, anchor.x);
    EXPECT_EQ(item.calls[0].point.y, anchor.y);
    EXPECT_EQ(item.calls[0].fx, 0.0);
    EXPECT_EQ(item.calls[0].fy, 0.0);
    EXPECT_EQ(item.calls[0].rounding, &Tarvik::PassThroughRound);
    // Compared as a whole list: one question, with the time of the press.
    EXPECT_EQ(item.closedQueries, std::vector<double>{77.0});
    EXPECT_TRUE(menu_.items[0]->calls.empty());

    // Closed: plain although the pointer has not left the title.
    EXPECT_EQ(HighlightOf(*bar), (CMenuBarPane::Highlight{-1, -1}));
    root_->ClearRecords();
    bar->DrawOwnDrawNow(true);
    // No frame at all means that the title is neither raised nor sunken.
    EXPECT_TRUE(root_->frames.empty());
    bar->MouseWithin(At({edit.left + 2, edit.top + 1}));
    EXPECT_EQ(HighlightOf(*bar), (CMenuBarPane::Highlight{1, -1}));
    bar->MouseExited();
    EXPECT_EQ(HighlightOf(*bar), (CMenuBarPane::Highlight{-1, -1}));
}

TEST_F(MenuBarTest, PressesThatOpenNothing)
{
    struct Case {
        const char* what;
        bool active, enabled, justClosed;
        Point at;  // relative to the first title's left and top
    };
    // The first three rows each take away one condition over a title that would open. The last
    // keeps them all and misses: the first text starts at 14, so the press lands at 134, well past
    // the last highlight's end at 77.
    const Case cases[] = {
        {"inactive bar", false, true, false, {2, 2}},
        {"disabled bar", true, false, false, {2, 2}},
        {"menu just closed", true, true, true, {2, 2}},
        {"past the titles", true, true, false, {120, 2}},
    };
    for (const Case& c : cases) {
        CMenuBarPane* bar = MakeBar(23);
        bar->UpdateLayout(false);
        const Rect file = ItemRect(*bar, 0);
        // Set on each title's own menu, because the bar asks the menu under the press and not the
        // one that holds the titles.
        for (auto& item : menu_.items)
            item->justClosed = {c.justClosed};
        if (!c.active)
            bar->Deactivate();
        if (!c.enabled)
            bar->Disable();
        bar->MouseDownPrimary(Press({file.left + c.at.x, file.top + c.at.y}));
        for (auto& item : menu_.items)
            EXPECT_TRUE(item->calls.empty()) << c.what;
        EXPECT_EQ(HighlightOf(*bar), (CMenuBarPane::Highlight{-1, -1})) << c.what;
        panes_.clear();
        // The next round's MakeBar would otherwise add its titles after these.
        menu_.items.clear();
    }
}

TEST_F(MenuBarTest, DimmedTitlesOpenAndInactiveBarsDrawNoFrames)
{
    CMenuBarPane* bar = MakeBar(23, false);
    menu_.AddItem("File");
    menu_.AddItem("Edit", false);
    // The items were added after the bar had been given its menu, so the layout has to be marked
    // stale before UpdateLayout will measure them.
    bar->InvalidateLayout(false);
    bar->UpdateLayout(false);
    bar->SetHighlight({1, -1}, false);
    root_->ClearRecords();
    bar->DrawOwnDrawNow(true);
    ASSERT_EQ(root_->texts.size(), 2u);
    EXPECT_EQ(root_->texts[0].options, 1u);
    // 3 is the normal 1 with the bit 2 added, which marks a dimmed title.
    EXPECT_EQ(root_->texts[1].options, 3u);
    // The hot title gets its frame although it is dimmed.
    EXPECT_EQ(root_->frames.size(), 1u);
    // A dimmed title still opens its menu.
    const Rect edit = ItemRect(*bar, 1);
    bar->MouseDownPrimary(Press({edit.left, edit.top}));
    EXPECT_EQ(menu_.items[1]->calls.size(), 1u);

    // A title is made hot before the bar goes inactive, so the missing frame below comes from the
    // inactive bar and not from the lack of a hot title.
    bar->SetHighlight({0, -1}, false);
    bar->Deactivate();
    root_->ClearRecords();
    bar->DrawOwnDrawNow(true);
    ASSERT_EQ(root_->texts.size(), 2u);
    // In an inactive bar a title that could open is drawn dimmed too.
    EXPECT_EQ(root_->texts[0].options, 3u);
    EXPECT_EQ(root_->texts[1].options, 3u);
    EXPECT_TRUE(root_->frames.empty());
}

TEST_F(MenuBarTest, ThrowingMenuRestoresTheHighlight)
{
    CMenuBarPane* bar = MakeBar(23);
    bar->UpdateLayout(false);
    const Rect file = ItemRect(*bar, 0);
    menu_.items[0]->throws = true;
    bar->SetHighlight({0, -1}, false);
    EXPECT_THROW(bar->MouseDownPrimary(Press({file.left, file.top})), std::runtime_error);
    // Both halves are back at -1: the title is not left open, nor does it return to the hot state
    // it had before the press.
    EXPECT_EQ(HighlightOf(*bar), (CMenuBarPane::Highlight{-1, -1}));
}

TEST_F(MenuBarTest, MenuThatChangedItemsWithoutInvalidateIsLaidOutAgain)
{
    CMenuBarPane* bar = MakeBar(23);
    bar->UpdateLayout(false);
    // A third item arrives without InvalidateLayout: drawing must not read a third pair that was
    // never measured, and measures again instead.
    menu_.AddItem("View");
    root_->ClearRecords();
    bar->DrawOwnDrawNow(true);
    ASSERT_EQ(root_->texts.size(), 3u);
    // 14 + 20 + 14 + 22 + 14 = 84: two paddings before each title, after the widths of those ahead
    // of it.
    const int32_t x2 = 2 * kPad + 20 + 2 * kPad + 22 + 2 * kPad;
    const Rect in = Interior(*bar);
    EXPECT_EQ(root_->texts[2].text, "View");
    EXPECT_EQ(root_->texts[2].rect.left - in.left, x2);
    EXPECT_EQ(root_->texts[2].rect.right - root_->texts[2].rect.left, 18);
    const Rect view = ItemRect(*bar, 2);
    // The hit test has to know the new title as well, not just the drawing.
    bar->MouseDownPrimary(Press({view.left + 1, view.top + 1}));
    EXPECT_EQ(menu_.items[2]->calls.size(), 1u);

    // Fewer items: the titles that went are not drawn or hit.
    menu_.items.resize(1);
    root_->ClearRecords();
    bar->DrawOwnDrawNow(true);
    ASSERT_EQ(root_->texts.size(), 1u);
    // The place where the third title was; a hit here would name an item that no longer exists.
    EXPECT_EQ(bar->HitTestItem({view.left + 1, view.top + 1}), -1);
}

TEST_F(MenuBarTest, NoMenuErasesAndShowsNothing)
{
    CMenuBarPane* bar = Make<CMenuBarPane>({5, 40, 195, 63});
    root_->ClearRecords();
    bar->DrawOwnDrawNow(true);
    EXPECT_TRUE(root_->texts.empty());
    const Point p = InRoot(*bar, {Interior(*bar).left + 3, Interior(*bar).top + 3});
    // The bar still paints its background with the face colour; just the titles are missing.
    EXPECT_EQ(root_->Rgb(p.x, p.y), SysRgb(kColorFace));
    // With no menu there is nothing to hit, so a press has to pass without setting a highlight.
    bar->MouseDownPrimary(Press({10, 5}));
    EXPECT_EQ(HighlightOf(*bar), (CMenuBarPane::Highlight{-1, -1}));
}

// ---- icon buttons ----

// A picture of one colour, every pixel opaque, made as a PNG here and decoded as resources are.
Tarvik::CPicture SolidPicture(int32_t width, int32_t height, uint32_t rgb)
{
    // The uncompressed image as PNG wants it: for each row one filter byte, then red, green, blue
    // and alpha for each pixel, so (4 * width + 1) * height bytes.
    std::string raw;
    for (int32_t y = 0; y < height; ++y) {
        // Filter type 0: the row's bytes are stored as they are.
        raw.push_back('\0');
        for (int32_t x = 0; x < width; ++x)
            raw += {char(rgb >> 16), char(rgb >> 8), char(rgb), char(0xFF)};
    }
    // compressBound gives the largest size the result can have. compress then puts the real length
    // into packedSize, and the string is cut to it.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    // PNG stores its numbers with the highest byte first: 16 becomes 0, 0, 0, 16.
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    auto chunk = [&](const char* kind, const std::string& data) {
        const std::string body = std::string(kind, 4) + data;
        // The checksum covers the chunk's type and data but not the length in front, and that
        // length counts the data without the type.
        const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        return be32(static_cast<uint32_t>(data.size())) + body + be32(crc);
    };
    // After the size: 8 bits per channel, colour type 6 (colour with alpha), then the standard
    // compression and filter methods and no interlacing.
    const std::string header = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
    const std::string png =
        std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
    Tarvik::CMemoryBlock block(static_cast<uint32_t>(png.size()));
    block.SetData(png.data(), 0, static_cast<uint32_t>(png.size()));
    Tarvik::CPicture picture;
    picture.LoadFromBlock(block);
    return picture;
}

Tarvik::CPictureSet SolidSet(int32_t width, int32_t height, uint32_t rgb)
{
    Tarvik::CPictureSet set;
    const Tarvik::CPicture picture = SolidPicture(width, height, rgb);
    // Each state gets the same picture, so the colour found on the surface tells which set was
    // drawn, whatever the button's state.
    for (Tarvik::CPicture& p : set.Get()->pictures)
        p = picture;
    return set;
}

// Stands in for the running process with a brightness that the test chooses. It is not handed to
// the buttons: constructing it before them is enough for them to ask it.
class BrightnessProcess : public Tarvik::CProcess {
public:
    double GetInterfaceBrightness() override { return brightness; }
    double brightness = 1.0;
};

class IconButtonTest : public MenuFixture {
protected:
    // A button whose content rectangle is width x height with the base graphic.
    template <typename T>
    T* MakeButton(int32_t width, int32_t height)
    {
        const std::unique_ptr<Tarvik::CButtonGraphic> graphic =
            Tarvik::CreateButtonGraphicForStyle(Tarvik::kButtonStyle_Default);
        // The frame has to be larger than the content by the graphic's insets. With insets of 2
        // left and 2 right, a content width of 16 needs a button 20 wide.
        const Rect insets = Tarvik::CButtonGraphic::GetContentInsetsOf(*graphic);
        return Make<T>({20, 30, 20 + width + insets.left + insets.right, 30 + height + insets.top + insets.bottom});
    }
    // Draws before it asks, and that draw is also the one whose records the tests count: they
    // clear the records, call this once and then look at the lists.
    static Rect ContentOf(Tarvik::CButton& button)
    {
        button.DrawOwnDrawNow(true);
        Rect content;
        button.GetGraphic()->GetContentRect(content);
        return content;
    }
    // The bounding box, in the button's coordinates, of the pixels of one colour inside a
    // rectangle of the button.
    Rect BoxOf(const Tarvik::CView& view, uint32_t rgb, const Rect& within) const
    {
        // Starts inside out as long as no pixel matches, so a left edge of INT32_MAX means that
        // the colour is absent. The match is exact; blended pixels do not count.
        Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t y = within.top; y < within.bottom; ++y)
            for (int32_t x = within.left; x < within.right; ++x) {
                const Point p = InRoot(view, {x, y});
                if (root_->Rgb(p.x, p.y) == rgb)
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
            }
        return box;
    }

    // Colours for the test icons, distinct from each other and from the black of the arrows, so
    // one drawing can be searched for each of them.
    static constexpr uint32_t kRed = 0xE01010;
    static constexpr uint32_t kBlue = 0x1010E0;
};

TEST_F(IconButtonTest, DarkIconBelowTheBrightnessLimit)
{
    BrightnessProcess process;
    struct Case {
        double brightness;
        bool withDark;
        bool drawsDark;
    };
    // The limit itself is not dark: 0.47 keeps the normal icon. NaN compares as false with any
    // limit and keeps it too, and without a dark set the normal one is drawn at 0.3 as well.
    const Case cases[] = {
        {1.0, true, false}, {0.47, true, false}, {0.3, true, true}, {NAN, true, false}, {0.3, false, false},
    };
    const Tarvik::CPictureSet normal = SolidSet(16, 16, kRed);
    const Tarvik::CPictureSet dark = SolidSet(16, 16, kBlue);
    for (const Case& c : cases) {
        // Set before the button is made, so whatever the button reads while it is built or drawn
        // is this case's value.
        process.brightness = c.brightness;
        auto* button = MakeButton<Tarvik::CIconButton>(16, 16);
        button->SetIcon(normal, false);
        if (c.withDark)
            button->SetDarkIcon(dark, false);
        EXPECT_EQ(button->GetCurrentIcon().GetNormal().GetPixmap(),
                  (c.drawsDark ? dark : normal).GetNormal().GetPixmap())
            << c.brightness;
        root_->ClearRecords();
        const Rect content = ContentOf(*button);
        ASSERT_EQ(root_->aligned.size(), 1u);
        // The set that GetCurrentIcon names has to be the set that was really drawn.
        EXPECT_EQ(root_->aligned[0].pixmap, (c.drawsDark ? dark : normal).GetNormal().GetPixmap());
        const Rect box = BoxOf(*button, c.drawsDark ? kBlue : kRed, content);
        const Point centre{content.left + (content.right - content.left) / 2,
                           content.top + (content.bottom - content.top) / 2};
        // Half of the 16 pixel icon lies on each side of the centre; with a content of 16 it fills
        // the content from edge to edge.
        EXPECT_EQ(box.left, centre.x - 8) << c.brightness;
        EXPECT_EQ(box.top, centre.y - 8) << c.brightness;
        EXPECT_EQ(box.right, centre.x + 8) << c.brightness;
        panes_.clear();
    }
}

TEST_F(IconButtonTest, MinimumSizeOfASixteenSquareIconWithTheBaseGraphic)
{
    auto* button = Make<Tarvik::CIconButton>({0, 0, 30, 30});
    button->SetIcon(SolidSet(16, 16, kRed), false);
    Point minimum;
    button->GetMinimumSize(minimum);
    // 16 plus 4 across and 16 plus 5 down. The result follows the icon, not the frame of 30 that
    // the button was given.
    EXPECT_EQ(minimum.x, 20);
    EXPECT_EQ(minimum.y, 21);
}

TEST_F(IconButtonTest, NarrowDropDownDrawsOnlyTheLargeArrow)
{
    auto* button = MakeButton<Tarvik::CIconButtonDropDown>(16, 16);
    button->SetIcon(SolidSet(8, 8, kRed), false);
    root_->ClearRecords();
    const Rect c = ContentOf(*button);
    ASSERT_EQ(c.right - c.left, 16);
    ASSERT_EQ(c.bottom - c.top, 16);
    Tarvik::CPictureSet& large = *Tools().GetPopupDnArrowLgPictures();
    ASSERT_EQ(root_->aligned.size(), 1u);
    // With a content of 16 there is no room for both, so the single aligned draw is the arrow,
    // centred in the whole content.
    EXPECT_EQ(root_->aligned[0].pixmap, large.GetNormal().GetPixmap());
    EXPECT_EQ(root_->aligned[0].point.x, c.left + 8);
    EXPECT_EQ(root_->aligned[0].point.y, c.top + 8);
    EXPECT_EQ(root_->aligned[0].fx, 0.5);
    EXPECT_EQ(root_->aligned[0].fy, 0.5);
    EXPECT_EQ(root_->aligned[0].rounding, &Tarvik::PassThroughRound);
    EXPECT_EQ(BoxOf(*button, kRed, c).left, INT32_MAX) << "no icon";
    // The standard arrow is black; its box starts half its size (truncated) before the centre.
    const Rect box = BoxOf(*button, 0x000000, c);
    const int32_t w = large.GetWidth(), h = large.GetHeight();
    // With the large arrow of 9 by 5 the box starts at 8 - 4 = 4 and 8 - 2 = 6 from the content's
    // corner and ends at 13 across.
    EXPECT_EQ(box.left, c.left + 8 - w / 2);
    EXPECT_EQ(box.top, c.top + 8 - h / 2);
    EXPECT_EQ(box.right, c.left + 8 - w / 2 + w);
}

TEST_F(IconButtonTest, WideDropDownCentresTheIconLeftAndTheMediumArrowRight)
{
    auto* button = MakeButton<Tarvik::CIconButtonDropDown>(40, 16);
    button->SetIcon(SolidSet(8, 8, kRed), false);
    root_->ClearRecords();
    const Rect c = ContentOf(*button);
    ASSERT_EQ(c.right - c.left, 40);
    // The icon in the left 28 pixels, the arrow centred 6 pixels from the right edge.
    const Point iconAt{c.left + 28 / 2, c.top + 16 / 2};
    const Point arrowAt{c.right - 6, c.top + 16 / 2};
    // The icon of 8 centred on 14 covers 10 to 18 across, and 4 to 12 down, from the content's
    // corner.
    const Rect icon = BoxOf(*button, kRed, c);
    EXPECT_EQ(icon.left, iconAt.x - 4);
    EXPECT_EQ(icon.top, iconAt.y - 4);
    EXPECT_EQ(icon.right, iconAt.x + 4);
    EXPECT_EQ(icon.bottom, iconAt.y + 4);
    Tarvik::CPictureSet& medium = *Tools().GetPopupDnArrowMdPictures();
    // The icon is drawn first and the arrow second, so index 1 below is the arrow.
    ASSERT_EQ(root_->aligned.size(), 2u);
    EXPECT_EQ(root_->aligned[1].pixmap, medium.GetNormal().GetPixmap());
    EXPECT_EQ(root_->aligned[1].point.x, arrowAt.x);
    EXPECT_EQ(root_->aligned[1].point.y, arrowAt.y);
    const Rect arrow = BoxOf(*button, 0x000000, c);
    // For the medium arrow of 7 by 4 the centre lies at 34, 8 in the content and the box starts at
    // 34 - 3 = 31 and 8 - 2 = 6.
    EXPECT_EQ(arrow.left, arrowAt.x - medium.GetWidth() / 2);
    EXPECT_EQ(arrow.top, arrowAt.y - medium.GetHeight() / 2);
}

// The drawing tools' sets stand in for given arrows; their sizes tell which set was drawn:
// the standard large arrow 9 x 5, "PopupDnArrowMd.png" 7 x 4, "Flyout.png" 15 x 15.
TEST_F(IconButtonTest, DropDownArrowsFromTheLayoutByBrightness)
{
    BrightnessProcess process;
    struct Case {
        const char* what;
        // Null leaves the key out of the layout, which is not the same as naming an empty picture.
        const char* arrow;
        const char* darkArrow;
        double brightness;
        int32_t width, height;
    };
    // The first row shows that a dark arrow counts only beside a normal one: given alone it is
    // ignored, and the standard large arrow is drawn even in the dark.
    const Case cases[] = {
        {"no arrow, a dark one given", nullptr, "Flyout.png", 0.3, 9, 5},
        {"arrow, bright", "PopupDnArrowMd.png", "Flyout.png", 1.0, 7, 4},
        {"arrow, dark", "PopupDnArrowMd.png", "Flyout.png", 0.3, 15, 15},
        // Without a dark arrow the given one stays, as the icon keeps its normal set.
        {"arrow without a dark one, dark", "PopupDnArrowMd.png", nullptr, 0.3, 7, 4},
    };
    for (const Case& c : cases) {
        process.brightness = c.brightness;
        const std::unique_ptr<Tarvik::CButtonGraphic> graphic =
            Tarvik::CreateButtonGraphicForStyle(Tarvik::kButtonStyle_Default);
        const Rect insets = Tarvik::CButtonGraphic::GetContentInsetsOf(*graphic);
        // The same frame as MakeButton's for a content of 16 by 16, but with parameters that can
        // carry the arrow keys. That content has room for an arrow alone, so one draw is expected.
        LayoutKeys keys({20, 30, 20 + 16 + insets.left + insets.right, 30 + 16 + insets.top + insets.bottom});
        if (c.arrow != nullptr)
            keys.scope.DefineString("arrow", c.arrow);
        if (c.darkArrow != nullptr)
            keys.scope.DefineString("arrow_dbg", c.darkArrow);
        auto* button = new Tarvik::CIconButtonDropDown(root_.get(), keys.params);
        panes_.emplace_back(button);
        root_->ClearRecords();
        button->DrawOwnDrawNow(true);
        ASSERT_EQ(root_->aligned.size(), 1u) << c.what;
        // Compared by size and not by pixmap, because the button loads its arrows by name and the
        // test holds no set of its own to compare with.
        EXPECT_EQ(root_->aligned[0].width, c.width) << c.what;
        EXPECT_EQ(root_->aligned[0].height, c.height) << c.what;
        panes_.clear();
    }
}

TEST_F(IconButtonTest, DropDownPressOpensItsMenuInsteadOfClicking)
{
    kvtest::RecordingSupervisor supervisor;
    // Sits above the button to catch any command that a click would send. It is a local and the
    // root outlives it, so it is taken off again at the end.
    root_->SetSupervisor(&supervisor);
    auto* button = MakeButton<Tarvik::CIconButtonDropDown>(16, 16);
    TestMenu menu;
    button->SetMenu(&menu);
    button->MouseEntered(At({3, 3}));
    uint32_t during = 0;
    menu.onPopUp = [&] { button->GetButtonState(during); };
    button->MouseDownPrimary(Press({3, 3}, 8.5));
    ASSERT_EQ(menu.calls.size(), 1u);
    EXPECT_EQ(menu.calls[0].owner, static_cast<Tarvik::CMessenger*>(button));
    const Rect in = Interior(*button);
    // The menu opens at the interior's bottom left corner, wherever in the button the press was.
    const Point anchor = Screen(InRoot(*button, {in.left, in.bottom}));
    EXPECT_EQ(menu.calls[0].point.x, anchor.x);
    EXPECT_EQ(menu.calls[0].point.y, anchor.y);
    EXPECT_EQ(menu.calls[0].fx, 0.0);
    EXPECT_EQ(menu.calls[0].fy, 0.0);
    // While its menu is open the button looks pressed and keeps the rollover that the entry above
    // gave it.
    EXPECT_EQ(during, uint32_t{Tarvik::CTrackedButton::kFlagPressed | Tarvik::CTrackedButton::kFlagRollover});
    uint32_t after = 0;
    button->GetButtonState(after);
    // Both flags are gone after the menu closes, although the pointer has not left the button.
    EXPECT_EQ(after, 0u);
    EXPECT_TRUE(supervisor.log.empty()) << "no click, no command";
    EXPECT_EQ(button->GetValue(), Tarvik::kButtonOff);

    // One answer is queued: the next press is refused and opens nothing, while the press after
    // that reaches the menu again, where it throws.
    menu.justClosed = {true};
    button->MouseDownPrimary(Press({3, 3}));
    EXPECT_EQ(menu.calls.size(), 1u);
    menu.throws = true;
    EXPECT_THROW(button->MouseDownPrimary(Press({3, 3})), std::runtime_error);
    button->GetButtonState(after);
    // A menu that throws must not leave the button pressed.
    EXPECT_EQ(after, 0u);
    root_->SetSupervisor(nullptr);
}

}  // namespace menutest
