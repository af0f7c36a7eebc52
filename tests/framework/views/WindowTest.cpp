// Framework windows: their native styles by kind and features, the lookups through
// the native window, the title, and the life cycle from start to destroyed contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/CService.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CColor.h"
#include "framework/graphics/CDesktop.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewBuilder.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/WindowHooks.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Mdi.h"
#include "platform/ui/TestHooks.h"
#include "rtl/Dextrel.h"
#include "tests/framework/kit/WindowHookDoubles.h"
#include "tests/platform/gdi/PillowPixels.h"

namespace {

using Tarvik::CRegion;
using Tarvik::CView;
using Tarvik::CWindow;
using Tarvik::CWindowState;
using Tarvik::Point;
using Tarvik::Rect;
namespace ui = platform::ui;
namespace gdi = platform::gdi;

// The bits the window system adds to GWL_STYLE for the window's current state.
constexpr uint32_t kWinStateStyleBits = ui::kWsVisible | ui::kWsDisabled | ui::kWsMinimize | ui::kWsMaximize;

uint32_t NativeStyleOf(ui::HWND window)
{
    return static_cast<uint32_t>(ui::GetWindowLongPtr(window, ui::kGwlStyle)) & ~kWinStateStyleBits;
}

uint32_t NativeExStyleOf(ui::HWND window)
{
    return static_cast<uint32_t>(ui::GetWindowLongPtr(window, ui::kGwlExStyle));
}

// The MDI client of the owning frame an MDI document goes into; the test installs it
// as the window kinds' hook.
ui::HWND g_winMdiClient = nullptr;
ui::HWND WinMdiClientOf(CWindow& /*frame*/)
{
    return g_winMdiClient;
}

int g_winPanesDeleted = 0;
int g_winPaneDraws = 0;

// A pane of one colour that counts its deletions.
class WinPane : public CView {
public:
    WinPane(const Rect& frame, gdi::COLORREF colour, uint32_t id)
        : CView(nullptr, nullptr, frame, 0, 0, frame.right - frame.left, frame.bottom - frame.top, id), colour_(colour)
    {
    }
    ~WinPane() override { ++g_winPanesDeleted; }
    CView* GetParent() const override { return parent_; }
    void SetParentView(CView* parent) override
    {
        parent_ = parent;
        SetSupervisor(parent);
        SetContextAndPort(parent != nullptr ? parent->GetContext() : nullptr);
        if (parent != nullptr) {
            SetParentShown(parent->IsShown());
            SetParentEnabled(parent->IsEnabled());
        }
    }
    void LeaveParentView(CView* /*parent*/) override { SetParentView(nullptr); }
    void GetOffsetToContext(Point& out) const override
    {
        GetOffsetToParent(out);
        if (parent_ != nullptr) {
            Point p;
            parent_->GetOffsetToContext(p);
            out = {out.x + p.x, out.y + p.y};
        }
    }
    void GetParentInterior(Rect& out) const override
    {
        out = {};
        if (parent_ != nullptr)
            parent_->GetInterior(out);
    }
    void Draw(const CRegion& region) override
    {
        ++g_winPaneDraws;
        GetPort()->FillRegionWith(region, Tarvik::CInk::CInkFromColor(Tarvik::CColor::FromCOLORREF(colour_), 0));
    }
    // Takes effect at the next draw.
    void SetColour(gdi::COLORREF colour) { colour_ = colour; }

private:
    CView* parent_ = nullptr;
    gdi::COLORREF colour_;
};

CWindow* MakeWindow(Tarvik::CExecutable* owner, int32_t style, uint32_t features)
{
    return new CWindow(owner, style, features, CWindowState(), 0, false);
}

void PumpWindowMessages()
{
    ui::Msg msg;
    for (int i = 0; i < 1000 && ui::PeekMessage(msg, nullptr, 0, 0, ui::kPeekRemove); ++i)
        ui::DispatchMessage(msg);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { hooks_.mdiClientOf = &WinMdiClientOf; }
    void TearDown() override { RTL_Init(0); }

    kvtest::DecliningWindowHooksScope declining_;
    Tarvik::CWindowHooks& hooks_ = Tarvik::GetWindowHooks();
};

// Native styles, extended styles and state bits, as the kinds' table gives them.
TEST_F(WindowTest, KindsAndFeaturesGiveTheirNativeStylesAndState)
{
    using namespace Tarvik;
    // Accepting dropped files marks the native window with WS_EX_ACCEPTFILES.
    constexpr uint32_t kAcceptFiles = 0x10;
    constexpr uint32_t kFrameBoxes = kWin_CanSize | kWin_HasSizeBox | kWin_LiveResize | kWin_CanZoom | kWin_CanCollapse;
    const struct {
        int32_t style;
        uint32_t features;
        uint32_t nativeStyle, extendedStyle, state;
    } cases[] = {
        // Documents always close and move; a sizable one has a thick frame and no window edge.
        {1, kWin_NoFeatures, 0x00C80000 | 0x02000000, 0x100, 0x20 | 0x40},
        {1, kFrameBoxes, 0x00C80000 | 0x02000000 | 0x40000 | 0x10000 | 0x20000, 0,
         0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800},
        {12, kWin_CanZoom, 0x00C80000 | 0x02000000 | 0x10000, 0x100, 0x20 | 0x40 | 0x400},
        // A size box or live resizing needs a sizable frame.
        {1, kWin_HasSizeBox | kWin_LiveResize, 0x00C80000 | 0x02000000, 0x100, 0x20 | 0x40},
        // Alerts: a caption and a modal frame only when movable; never closable or sizable.
        {2, kWin_CanMove | kWin_CanClose | kWin_CanSize | kWin_CanZoom, 0x00C00000, 0x1, 0x2 | 0x40 | 0x4000},
        {2, kWin_CanClose, 0x80400000, 0, 0x2 | 0x4000},
        // Dialogs keep their features only when movable.
        {3, kWin_CanMove | kWin_CanClose | kWin_CanZoom, 0x00C00000 | 0x80000 | 0x10000, 0x1,
         0x2 | 0x20 | 0x40 | 0x400 | 0x4000},
        {3, kWin_CanMove | kWin_CanSize | kWin_CanCollapse, 0x00C00000 | 0x40000 | 0x20000, 0,
         0x2 | 0x40 | 0x80 | 0x800 | 0x4000},
        {3, kWin_CanClose | kWin_CanSize, 0x80400000, 0, 0x2 | 0x4000},
        // Palettes: tool windows with a border unless sizable.
        {4, kWin_CanClose, 0x00C00000 | 0x80000 | 0x00800000, 0x80, 0x4 | 0x20 | 0x40},
        {4, kWin_CanSize | kWin_CanCollapse, 0x00C00000 | 0x40000 | 0x20000, 0x80, 0x4 | 0x40 | 0x80 | 0x800},
        {5, kWin_AllFeatures | kWin_DisableOwner, 0x80800000, 0, 0x4 | 0x4000},
        {6, kWin_AllFeatures | kWin_DisableOwner | kWin_DropFiles, 0x80400000, 0x8 | kAcceptFiles, 0x1 | 0x4000000},
        {7, kWin_CanSize, 0x00C80000 | 0x40000, 0, 0x1000 | 0x20 | 0x40 | 0x80},
        {7, kWin_NoFeatures, 0x00C80000, 0x100, 0x1000 | 0x20 | 0x40},
        {8, kWin_NoFeatures, 0x44C80000, 0x40 | 0x100, 0x2000 | 0x20 | 0x40},
        {8, kWin_CanSize | kWin_CanZoom, 0x44C80000 | 0x40000 | 0x10000, 0x40, 0x2000 | 0x20 | 0x40 | 0x80 | 0x400},
        {9, kWin_CanClose, 0x80000000, 0x80080, 0x10 | 0x20},
        {10, kWin_DisableOwner | kWin_DropFiles, 0x80000000, 0x80 | kAcceptFiles, 0x4000 | 0x4000000},
        {11, kWin_CanClose | kWin_CanSize, 0x00C00000 | 0x80000 | 0x40000, 0x88, 0x8 | 0x20 | 0x40 | 0x80},
        {13, kWin_AllFeatures | kWin_DisableOwner | kWin_DropFiles, 0x44000000, 0x08000080, 0x8000000},
        // Outside the table: no native style, the features as they are.
        {14, kWin_CanClose | kWin_CanSize | kWin_DropFiles, 0, kAcceptFiles, 0x20 | 0x80 | 0x4000000},
    };
    std::unique_ptr<CWindow> owner(MakeWindow(nullptr, kWin_Document, kWin_NoFeatures));
    owner->Realize();
    g_winMdiClient = ui::CreateWindowEx(0, ui::kMdiClientClassName, u"", ui::kWsChild, 0, 0, 200, 200,
                                        owner->GetHandle(), 0, nullptr, nullptr);
    ASSERT_NE(g_winMdiClient, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style) + " features " + std::to_string(c.features));
        std::unique_ptr<CWindow> w(MakeWindow(owner.get(), c.style, c.features));
        w->Realize();
        ASSERT_NE(w->GetHandle(), nullptr);
        EXPECT_EQ(NativeStyleOf(w->GetHandle()), c.nativeStyle);
        EXPECT_EQ(NativeExStyleOf(w->GetHandle()), c.extendedStyle);
        EXPECT_EQ(w->GetStateBits(), c.state);
        // Layered windows alone go without a device context of their own.
        EXPECT_EQ(ui::GetClassStyle(w->GetHandle()), c.style == 9 ? 0x3u : 0x23u);
        EXPECT_EQ(w->GetOwnerHandle(), c.style == 8 ? g_winMdiClient : owner->GetHandle());
        EXPECT_EQ(static_cast<uint32_t>(ui::GetWindowLongPtr(w->GetHandle(), ui::kGwlpUserData)),
                  (uint32_t('J') << 24) | (uint32_t('w') << 16) | (uint32_t('i') << 8) | uint32_t('n'));
        EXPECT_EQ(CWindow::WindowFromHandle(w->GetHandle()), w.get());
    }
    owner.reset();
    g_winMdiClient = nullptr;
}

TEST_F(WindowTest, TargetingFeaturesImplyTheWeakerOnes)
{
    using namespace Tarvik;
    const struct {
        uint32_t features;
        bool target, bullseye, tabStop;
    } cases[] = {
        {kWin_CanTabStop, true, true, true},
        {kWin_CanBullseye, true, true, false},
        {kWin_CanTarget, true, false, false},
        {kWin_NoFeatures, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.features);
        std::unique_ptr<CWindow> w(MakeWindow(nullptr, kWin_Document, c.features));
        w->Realize();
        EXPECT_EQ(w->WantsTarget(), c.target);
        EXPECT_EQ(w->WantsBullseye(), c.bullseye);
        EXPECT_EQ(w->IsTabStop(), c.tabStop);
    }
}

TEST_F(WindowTest, OnlyFrameworkWindowsOfThisProcessAreFound)
{
    std::unique_ptr<CWindow> w(MakeWindow(nullptr, Tarvik::kWin_Document, 0));
    w->Realize();
    ui::HWND native = w->GetHandle();
    ui::HWND child =
        ui::CreateWindowEx(0, ui::kMdiClientClassName, u"", ui::kWsChild, 0, 0, 10, 10, native, 0, nullptr, nullptr);
    ui::HWND plain =
        ui::CreateWindowEx(0, ui::kMdiClientClassName, u"", ui::kWsPopup, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(CWindow::WindowFromHandle(nullptr), nullptr);
    EXPECT_EQ(CWindow::WindowFromHandle(native), w.get());
    EXPECT_EQ(CWindow::WindowFromHandle(child), nullptr);
    EXPECT_EQ(CWindow::WindowFromHandleOrAncestor(child), w.get());
    EXPECT_EQ(CWindow::WindowFromHandleOrAncestor(plain), nullptr);
    // The pointer in word 0 alone does not make a framework window.
    ui::SetWindowLongPtr(plain, 0, reinterpret_cast<intptr_t>(w.get()));
    EXPECT_EQ(CWindow::WindowFromHandle(plain), nullptr);
    ui::test::SetWindowForeign(native, true);
    EXPECT_EQ(CWindow::WindowFromHandle(native), nullptr);
    EXPECT_EQ(CWindow::WindowFromHandleOrAncestor(child), nullptr);
    ui::test::SetWindowForeign(native, false);
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::DestroyWindow(plain);
}

TEST_F(WindowTest, TitleRoundTripsThroughTheNativeWindow)
{
    const struct {
        bool rtl;
        const char* title;
        std::u16string native;
    } cases[] = {
        {false, "Palette", u"Palette"},
        {true, "Palette", u"Palette\u200E"},
        {false,
         "Gr\xC3\xB6\xC3\x9F"
         "e",
         u"Gr\u00F6\u00DF"
         u"e"},
        {true, "", u"\u200E"},
        // Localisable texts resolve first; this key is in no table.
        {false, "$$$/Tarvik/Test/NoSuchTitle=Werkzeuge", u"Werkzeuge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        RTL_Init(c.rtl ? 1 : 0);
        std::unique_ptr<CWindow> w(MakeWindow(nullptr, Tarvik::kWin_Document, 0));
        Tarvik::CString title;
        title.SetUTF8(c.title);
        // Without a native window the title is dropped.
        w->SetTitle(title);
        Tarvik::CString read;
        w->GetTitle(read);
        EXPECT_TRUE(read.IsEmpty());
        w->Realize();
        w->GetTitle(read);
        EXPECT_TRUE(read.IsEmpty());
        w->SetTitle(title);
        char16_t units[64] = {};
        const int32_t n = ui::GetWindowTextW(w->GetHandle(), units, 64);
        EXPECT_EQ(std::u16string(units, static_cast<size_t>(std::max(n, 0))), c.native);
        w->GetTitle(read);
        std::u16string back;
        read.GetWString(back);
        EXPECT_EQ(back, c.native);
    }
}

TEST_F(WindowTest, StartRealisesAndOpensUnlessOpenHidden)
{
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        std::unique_ptr<CWindow> w(
            MakeWindow(nullptr, Tarvik::kWin_Document, hidden ? uint32_t{Tarvik::kWin_OpenHidden} : 0u));
        EXPECT_EQ(w->GetHandle(), nullptr);
        w->Start();
        ASSERT_NE(w->GetHandle(), nullptr);
        EXPECT_TRUE(w->IsRunning());
        EXPECT_TRUE(w->IsDisposed());
        EXPECT_EQ(ui::IsWindowVisible(w->GetHandle()), !hidden);
        EXPECT_EQ(w->IsShown(), !hidden);
        EXPECT_EQ(w->GetPendingShowCommand(), -1);
        if (hidden) {
            w->Open();
            EXPECT_TRUE(ui::IsWindowVisible(w->GetHandle()));
            EXPECT_TRUE(w->IsShown());
        }
    }
}

// A modal window holds the desktop's modal count and disables its owner while shown.
TEST_F(WindowTest, ModalWindowRegistersWhileShown)
{
    Tarvik::CDesktop* desktop = Tarvik::CServiceT<Tarvik::CDesktop>::Get(true);
    const uint32_t before = desktop->GetModalCount();
    std::unique_ptr<CWindow> owner(MakeWindow(nullptr, Tarvik::kWin_Document, 0));
    owner->Start();
    const struct {
        int32_t style;
        bool setModal;
    } cases[] = {{Tarvik::kWin_Alert, false}, {Tarvik::kWin_Dialog, false}, {Tarvik::kWin_Document, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        std::unique_ptr<CWindow> w(MakeWindow(owner.get(), c.style, Tarvik::kWin_OpenHidden | Tarvik::kWin_CanMove));
        w->Start();
        if (c.setModal)
            w->SetModal(true);
        EXPECT_EQ(desktop->GetModalCount(), before);
        w->Show();
        EXPECT_EQ(desktop->GetModalCount(), before + 1);
        EXPECT_NE(w->GetStateBits() & CWindow::kState_ModalRegistered, 0u);
        EXPECT_FALSE(ui::IsWindowEnabled(owner->GetHandle()));
        // A second show registers nothing more.
        w->Show();
        EXPECT_EQ(desktop->GetModalCount(), before + 1);
        w->Hide();
        EXPECT_EQ(desktop->GetModalCount(), before);
        EXPECT_EQ(w->GetStateBits() & CWindow::kState_ModalRegistered, 0u);
        EXPECT_TRUE(ui::IsWindowEnabled(owner->GetHandle()));
        EXPECT_FALSE(ui::IsWindowVisible(w->GetHandle()));
        EXPECT_FALSE(w->IsShown());
        w->Show();
        w->Close();
        EXPECT_EQ(desktop->GetModalCount(), before);
        EXPECT_TRUE(ui::IsWindowEnabled(owner->GetHandle()));
    }
}

// An owner that was already disabled stays disabled after the window hides.
TEST_F(WindowTest, OwnerDisabledBeforehandStaysDisabled)
{
    std::unique_ptr<CWindow> owner(MakeWindow(nullptr, Tarvik::kWin_Document, 0));
    owner->Start();
    std::unique_ptr<CWindow> w(MakeWindow(owner.get(), Tarvik::kWin_Dialog, Tarvik::kWin_OpenHidden));
    w->Start();
    ui::EnableWindow(owner->GetHandle(), false);
    w->Show();
    w->Hide();
    EXPECT_FALSE(ui::IsWindowEnabled(owner->GetHandle()));
}

TEST_F(WindowTest, CloseBoxCommandRequestsAStopThatDestroysTheContents)
{
    std::unique_ptr<CWindow> w(MakeWindow(nullptr, Tarvik::kWin_Document, 0));
    w->Start();
    ui::HWND native = w->GetHandle();
    Tarvik::CCommandMessage other(w.get(), Tarvik::ids::commandAbout);
    EXPECT_FALSE(w->DispatchCommand(other));
    EXPECT_FALSE(w->IsStopRequested());
    Tarvik::CCommandMessage close(w.get(), Tarvik::ids::roleWindowCloseBox);
    EXPECT_TRUE(w->DispatchCommand(close));
    EXPECT_TRUE(w->IsStopRequested());
    EXPECT_FALSE(w->RunOnce(nullptr));
    EXPECT_FALSE(w->IsRunning());
    EXPECT_EQ(w->GetHandle(), nullptr);
    EXPECT_FALSE(ui::IsWindow(native));
}

TEST_F(WindowTest, CloseAndDestroyContentsLeaveNoNativeWindowNorSubviews)
{
    for (const bool viaClose : {true, false}) {
        SCOPED_TRACE(viaClose);
        std::unique_ptr<CWindow> w(MakeWindow(nullptr, Tarvik::kWin_Document, Tarvik::kWin_CanTabStop));
        w->Start();
        w->AppendSubview(new WinPane({0, 0, 10, 10}, 0, 11));
        w->AppendSubview(new WinPane({10, 0, 20, 10}, 0, 12));
        ui::HWND native = w->GetHandle();
        g_winPanesDeleted = 0;
        if (viaClose)
            w->Close();
        else
            w->DestroyContents();
        EXPECT_EQ(g_winPanesDeleted, 2);
        EXPECT_EQ(w->CountSubviews(), 0u);
        EXPECT_EQ(w->GetHandle(), nullptr);
        EXPECT_FALSE(ui::IsWindow(native));
        EXPECT_EQ(w->GetStateBits(), 0u);
        EXPECT_FALSE(w->WantsTarget());
        EXPECT_EQ(w->IsRunning(), !viaClose);
        // The window can be realised again.
        w->Realize();
        EXPECT_NE(w->GetHandle(), nullptr);
        EXPECT_EQ(w->GetStateBits(), uint32_t{CWindow::kState_Closable | CWindow::kState_Movable});
    }
}

int g_winBuilds = 0;
// Counts the layout builds that reach a window class's builder.
struct WinCountingBuilder : Tarvik::CWindowBuilder<CWindow> {
    WinCountingBuilder() : Tarvik::CWindowBuilder<CWindow>("WinCountedWindow") {}
    void PrepareParams(Tarvik::CViewParams& /*params*/) override { ++g_winBuilds; }
};

TEST_F(WindowTest, BuildingIntoARealisedWindowOnlyStartsIt)
{
    WinCountingBuilder builder;
    for (const bool realised : {false, true}) {
        SCOPED_TRACE(realised);
        g_winBuilds = 0;
        std::unique_ptr<CWindow> w(MakeWindow(nullptr, Tarvik::kWin_Document, Tarvik::kWin_OpenHidden));
        if (realised)
            w->Realize();
        w->BuildFromText(Tarvik::CString("WinCountedWindow();"));
        EXPECT_EQ(g_winBuilds, realised ? 0 : 1);
        EXPECT_TRUE(w->IsRunning());
        EXPECT_NE(w->GetHandle(), nullptr);
    }
}

// A size grip goes into the corner of a sizable window that asks for one, through the
// factory of the layer above.
CView* WinMakeSizeBox(CView* parent, const Rect& frame, uint32_t binding, uint32_t id, bool /*live*/)
{
    auto* box = new WinPane(frame, 0, id);
    box->SetBinding(binding);
    parent->AppendSubview(box);
    return box;
}

TEST_F(WindowTest, SizeBoxSitsInTheBottomCorner)
{
    hooks_.makeSizeBox = &WinMakeSizeBox;
    const struct {
        uint32_t features;
        bool rtl;
        bool made;
        uint32_t binding;
    } cases[] = {
        {Tarvik::kWin_CanSize | Tarvik::kWin_HasSizeBox, false, true, 0xC0},
        {Tarvik::kWin_CanSize | Tarvik::kWin_HasSizeBox, true, true, 0x90},
        {Tarvik::kWin_HasSizeBox, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rtl);
        RTL_Init(c.rtl ? 1 : 0);
        std::unique_ptr<CWindow> w(MakeWindow(nullptr, Tarvik::kWin_Document, c.features));
        w->Realize();
        ASSERT_EQ(w->CountSubviews(), c.made ? 1u : 0u);
        if (!c.made)
            continue;
        CView* box = w->GetSubview(0);
        Rect interior, frame;
        w->GetInterior(interior);
        box->GetFrameInParent(frame);
        const int32_t left = c.rtl ? interior.left : interior.right - 16;
        EXPECT_EQ(frame.left, left);
        EXPECT_EQ(frame.right, left + 16);
        EXPECT_EQ(frame.top, interior.bottom - 16);
        EXPECT_EQ(frame.bottom, interior.bottom);
        uint32_t binding = 0;
        box->GetBinding(binding);
        EXPECT_EQ(binding, c.binding);
        EXPECT_EQ(box->GetID(), Tarvik::ids::roleWindowSizeBox);
    }
}

bool WinSameArea(const CRegion& a, const CRegion& b)
{
    CRegion difference;
    CRegion::Xor(a, b, difference);
    return difference.IsEmpty();
}

CRegion WinUpdateRegionOf(ui::HWND window)
{
    CRegion r;
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::GetUpdateRgn(window, r.GetHandle(), false);
    return r;
}

// What the root view invalidates reaches the native window and the visible part of its
// native children; validating leaves out the frames of views that host native children.
TEST_F(WindowTest, RootViewRegionsFollowTheNativeUpdateRegions)
{
    std::unique_ptr<CWindow> w(MakeWindow(nullptr, Tarvik::kWin_Document, 0));
    w->Start();
    w->SetContentRect({200, 200, 260, 240});
    ui::HWND native = w->GetHandle();
    ui::HWND child = ui::CreateWindowEx(0, ui::kMdiClientClassName, u"", ui::kWsChild | ui::kWsVisible, 30, 10, 20, 20,
                                        native, 0, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    PumpWindowMessages();
    w->ValidateContextRegion(CRegion(0, 0, 60, 40));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::ValidateRect(native, nullptr);
    (void)gdi::ValidateRect(child, nullptr);

    w->InvalidateContextRegion(CRegion(20, 5, 40, 25));
    EXPECT_TRUE(WinSameArea(WinUpdateRegionOf(native), CRegion(20, 5, 40, 25)));
    // The child's part, in the child's own coordinates.
    EXPECT_TRUE(WinSameArea(WinUpdateRegionOf(child), CRegion(0, 0, 10, 15)));

    // The invalid region takes in the children's own update regions, moved to the window.
    const Rect childArea{5, 5, 15, 15};
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::InvalidateRect(child, &childArea, false);
    CRegion invalid;
    w->GetInvalidRegion(invalid);
    CRegion expected(20, 5, 40, 25);
    CRegion::Union(expected, CRegion(35, 15, 45, 25), expected);
    EXPECT_TRUE(WinSameArea(invalid, expected));

    // A shown view hosting a native child keeps its frame invalid in the native window.
    auto* host = new WinPane({30, 10, 50, 30}, 0, 40);
    w->AppendSubview(host);
    w->RegisterNativeChild(host);
    w->ValidateContextRegion(CRegion(0, 0, 60, 40));
    EXPECT_TRUE(WinSameArea(WinUpdateRegionOf(native), CRegion(30, 10, 40, 25)));
    w->UnregisterNativeChild(host);
    w->ValidateContextRegion(CRegion(0, 0, 60, 40));
    EXPECT_TRUE(WinUpdateRegionOf(native).IsEmpty());
}

// The executable's suspend pass reaches a window's hook without deactivating its view.
class WinSuspendCounter : public CWindow {
public:
    explicit WinSuspendCounter(Tarvik::CExecutable* owner)
        : CWindow(owner, Tarvik::kWin_Document, 0, CWindowState(), 0, true)
    {
    }
    void OnSuspend() override { ++suspended; }
    int suspended = 0;
};

TEST_F(WindowTest, DeactivationPassSuspendsWithoutDeactivatingTheView)
{
    Tarvik::CExecutable root(nullptr, 0, true, true, false, false);
    auto* w = new WinSuspendCounter(&root);
    root.Start();
    ASSERT_NE(w->GetHandle(), nullptr);
    w->CContext::Activate();
    ASSERT_TRUE(w->IsActive());
    root.Deactivate();
    EXPECT_EQ(w->suspended, 1);
    EXPECT_TRUE(w->IsActive());
    root.Stop();
    delete w;
}

// The first show takes the saved show state, or the native window's enabled state.
TEST_F(WindowTest, ShowCommandFollowsSavedStateAndEnabling)
{
    const struct {
        uint32_t savedState;
        bool enabled;
        bool iconic, zoomed, activated;
    } cases[] = {
        {Tarvik::CWindowState::kWinState_Default, true, false, false, true},
        {Tarvik::CWindowState::kWinState_Normal, false, false, false, false},
        {Tarvik::CWindowState::kWinState_Minimized, true, true, false, true},
        {Tarvik::CWindowState::kWinState_Maximized, true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savedState);
        CWindowState state;
        state.state = c.savedState;
        std::unique_ptr<CWindow> w(new CWindow(nullptr, Tarvik::kWin_Document,
                                               Tarvik::kWin_OpenHidden | Tarvik::kWin_CanSize | Tarvik::kWin_CanZoom |
                                                   Tarvik::kWin_CanCollapse,
                                               state, 0, false));
        w->Start();
        ui::HWND other = ui::CreateWindowEx(0, ui::kMdiClientClassName, u"", ui::kWsPopup | ui::kWsVisible, 0, 0, 10,
                                            10, nullptr, 0, nullptr, nullptr);
        ui::SetActiveWindow(other);
        ui::EnableWindow(w->GetHandle(), c.enabled);
        w->Show();
        EXPECT_TRUE(ui::IsWindowVisible(w->GetHandle()));
        EXPECT_EQ(ui::IsIconic(w->GetHandle()), c.iconic);
        EXPECT_EQ(ui::IsZoomed(w->GetHandle()), c.zoomed);
        EXPECT_EQ(ui::GetActiveWindow() == w->GetHandle(), c.activated);
        // Cleanup: a status here changes nothing the test checks.
        (void)ui::DestroyWindow(other);
    }
}

TEST_F(WindowTest, FindChildByIDSearchesViewsBeforeChildWindows)
{
    std::unique_ptr<CWindow> w(MakeWindow(nullptr, Tarvik::kWin_Document, 0));
    auto* child = new CWindow(w.get(), Tarvik::kWin_Palette, 0, CWindowState(), 77, false);
    auto* pane = new WinPane({0, 0, 5, 5}, 0, 77);
    auto* other = new WinPane({0, 0, 5, 5}, 0, 78);
    w->AppendSubview(pane);
    w->AppendSubview(other);
    EXPECT_EQ(w->FindChildByID(77), static_cast<Tarvik::CMessenger*>(pane));
    EXPECT_EQ(w->FindChildByID(78), static_cast<Tarvik::CMessenger*>(other));
    w->RemoveSubview(pane);
    delete pane;
    EXPECT_EQ(w->FindChildByID(77), static_cast<Tarvik::CMessenger*>(child));
    EXPECT_EQ(w->FindChildByID(79), nullptr);
    delete child;
}

TEST_F(WindowTest, AcceptingFilesMarksTheNativeWindow)
{
    std::unique_ptr<CWindow> w(MakeWindow(nullptr, Tarvik::kWin_Document, 0));
    w->SetAcceptFiles(true);
    EXPECT_TRUE(w->AcceptsFiles());
    EXPECT_NE(w->GetFeatures() & Tarvik::kWin_DropFiles, 0u);
    w->Realize();
    // Realising rebuilt the state from the features, which now accept files.
    EXPECT_TRUE(w->AcceptsFiles());
    EXPECT_NE(NativeExStyleOf(w->GetHandle()) & ui::kWsExAcceptFiles, 0u);
    w->SetAcceptFiles(false);
    EXPECT_FALSE(w->AcceptsFiles());
    EXPECT_EQ(w->GetFeatures() & Tarvik::kWin_DropFiles, 0u);
    EXPECT_EQ(NativeExStyleOf(w->GetHandle()) & ui::kWsExAcceptFiles, 0u);
}

int g_winForeignPaints = 0;
ui::LRESULT WinCountingPaintProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (message != ui::kMsgPaint)
        return ui::DefWindowProc(window, message, wParam, lParam);
    ++g_winForeignPaints;
    gdi::PaintStruct ps;
    gdi::BeginPaint(window, &ps);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::EndPaint(window, &ps);
    return 0;
}

// Framework windows redraw their view trees; other windows of the thread are updated.
TEST_F(WindowTest, RedrawAllWindowsReachesEveryWindowOfTheThread)
{
    ui::WindowClassEx cls;
    cls.proc = &WinCountingPaintProc;
    cls.className = u"KvWinCountingPaint";
    // A class an earlier test registered answers 0; it is there either way.
    (void)ui::RegisterClassEx(cls);
    ui::HWND plain = ui::CreateWindowEx(0, u"KvWinCountingPaint", u"", ui::kWsPopup | ui::kWsVisible, 0, 0, 30, 30,
                                        nullptr, 0, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    std::unique_ptr<CWindow> w(MakeWindow(nullptr, Tarvik::kWin_Document, 0));
    w->Start();
    w->SetContentRect({300, 300, 340, 330});
    w->AppendSubview(new WinPane({0, 0, 40, 30}, 0, 50));
    PumpWindowMessages();
    w->GetSubview(0)->Invalidate();
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::InvalidateRect(plain, nullptr, false);
    g_winPaneDraws = 0;
    g_winForeignPaints = 0;
    CWindow::RedrawAllWindows();
    EXPECT_EQ(g_winPaneDraws, 1);
    EXPECT_EQ(g_winForeignPaints, 1);
    CRegion invalid;
    w->GetInvalidRegion(invalid);
    EXPECT_TRUE(invalid.IsEmpty());
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::DestroyWindow(plain);
}

TEST_F(WindowTest, EnablingFollowsTheNativeWindow)
{
    std::unique_ptr<CWindow> w(MakeWindow(nullptr, Tarvik::kWin_Document, 0));
    w->Start();
    w->Disable();
    EXPECT_FALSE(w->IsEnabled());
    EXPECT_FALSE(ui::IsWindowEnabled(w->GetHandle()));
    w->Enable();
    EXPECT_TRUE(w->IsEnabled());
    EXPECT_TRUE(ui::IsWindowEnabled(w->GetHandle()));
}

// The frame of an opened window, read back by Pillow, shows each pane where its frame is.
TEST_F(WindowTest, OpenedWindowFrameShowsItsPanes)
{
    const int32_t w = 48, h = 36;
    const struct {
        Rect rect;
        gdi::COLORREF colour;
    } panes[] = {{{4, 6, 20, 18}, gdi::Rgb(255, 0, 0)},
                 {{14, 10, 40, 30}, gdi::Rgb(0, 128, 255)},
                 {{30, 2, 46, 34}, gdi::Rgb(20, 160, 40)},
                 {{0, 0, w, h}, gdi::Rgb(255, 255, 255)}};
    char folderTemplate[] = "/tmp/kv-window-frames-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    setenv("KV_FRAME_DIR", folder.c_str(), 1);
    {
        std::unique_ptr<CWindow> window(MakeWindow(nullptr, Tarvik::kWin_Document, Tarvik::kWin_OpenHidden));
        window->Start();
        window->SetContentRect({100, 120, 100 + w, 120 + h});
        uint32_t id = 30;
        for (const auto& p : panes)
            window->AppendSubview(new WinPane(p.rect, p.colour, id++));
        window->Open();
        // Opening drew the panes at once; the next paint writes the frame as it stands.
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::InvalidateRect(window->GetHandle(), nullptr, false);
        PumpWindowMessages();
    }
    unsetenv("KV_FRAME_DIR");
    const kvtest::FrameFolder written = kvtest::ReadFramesAndRemove(folder, "RGB");
    const std::vector<std::string>& frames = written.frames;
    const std::string& pixels = written.lastPixels;
    ASSERT_FALSE(frames.empty());

    // The first pane listed is in front.
    std::string expected;
    char hex[8];
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            gdi::COLORREF c = 0;
            for (const auto& p : panes)
                if (x >= p.rect.left && x < p.rect.right && y >= p.rect.top && y < p.rect.bottom) {
                    c = p.colour;
                    break;
                }
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
            expected += hex;
        }
    EXPECT_EQ(pixels, expected);
}

// The window draws its views after EndPaint: the frame of a paint is what that paint drew,
// written once.
TEST_F(WindowTest, OnePaintWritesTheFrameItDrew)
{
    const int32_t w = 20, h = 14;
    std::unique_ptr<CWindow> window(MakeWindow(nullptr, Tarvik::kWin_Document, Tarvik::kWin_OpenHidden));
    window->Start();
    window->SetContentRect({100, 120, 100 + w, 120 + h});
    auto* pane = new WinPane({0, 0, w, h}, gdi::Rgb(255, 0, 0), 30);
    window->AppendSubview(pane);
    window->Open();
    PumpWindowMessages();

    char folderTemplate[] = "/tmp/kv-window-frames-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    setenv("KV_FRAME_DIR", folderTemplate, 1);
    pane->SetColour(gdi::Rgb(0, 128, 255));
    // The checks below see the outcome; the status adds nothing.
    (void)gdi::InvalidateRect(window->GetHandle(), nullptr, false);
    PumpWindowMessages();
    unsetenv("KV_FRAME_DIR");
    const kvtest::FrameFolder written = kvtest::ReadFramesAndRemove(folderTemplate, "RGB");
    EXPECT_EQ(written.frames.size(), 1u);
    std::string expected;
    for (int32_t i = 0; i < w * h; ++i)
        expected += "0080ff";
    EXPECT_EQ(written.lastPixels, expected);
}

}  // namespace
