// The window kinds: the kind each one passes, MDI documents inside MDI frames, the close
// boxes of frames and document windows, the frame's MDI pane, Return in a toolbar, the
// application menu item, and the background of palettes and toolbars.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "framework/process/CDocument.h"
#include "framework/core/CException.h"
#include "framework/process/CProcess.h"
#include "framework/process/Registries.h"
#include "framework/views/CExpressionScope.h"
#include "framework/views/CSelkGenerator.h"
#include "framework/views/CViewBuilder.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/WindowHooks.h"
#include "framework/views/WindowKinds.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/Mdi.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/WindowHookDoubles.h"
#include "tests/framework/views/ViewTestWindow.h"
#include "tests/platform/gdi/PillowPixels.h"
#include "tests/platform/ui/PumpMessages.h"

namespace {

using Tarvik::CDocumentWindow;
using Tarvik::CExecutable;
using Tarvik::CMDIFrame;
using Tarvik::CView;
using Tarvik::CViewParams;
using Tarvik::CWindow;
using Tarvik::Rect;
namespace ids = Tarvik::ids;
namespace ui = platform::ui;
namespace gdi = platform::gdi;

// A process whose stop requests and menu the tests can see.
class KindsProcess : public Tarvik::CProcess {
public:
    void SetStopRequestedSelf(bool requested) override
    {
        stopRequests += requested ? 1 : 0;
        CProcess::SetStopRequestedSelf(requested);
    }
    void* GetMenu() override { return menu; }

    int stopRequests = 0;
    Tarvik::CWindowMenu* menu = nullptr;
};

class KindsDocument : public Tarvik::CDocument {
public:
    explicit KindsDocument(CExecutable* owner) : CDocument(owner) {}
    void SetStopRequestedSelf(bool requested) override
    {
        stopRequests += requested ? 1 : 0;
        CDocument::SetStopRequestedSelf(requested);
    }

    int stopRequests = 0;
};

class KindsMenu : public Tarvik::CWindowMenu {
public:
    uintptr_t GetNativeMenu() override { return 0; }
    void SetWindow(CWindow* w) override { window = w; }
    Tarvik::CWindowMenuItem* FindItem(uint32_t) override { return nullptr; }
    void Update(uint32_t, uint32_t) override {}

    CWindow* window = nullptr;
};

// A view of the frame's tree; the one marked as an MDI pane hosts an MDI client window.
class KindsPane : public kvtest::ChildPane {
public:
    KindsPane(uint32_t id, bool mdiPane) : ChildPane(Rect{0, 0, 50, 40}, 0, 0, id), mdiPane_(mdiPane) {}
    ~KindsPane() override
    {
        // Cleanup: a status here changes nothing the test checks.
        if (client_ != nullptr)
            (void)ui::DestroyWindow(client_);
    }

    bool IsMDIPane() const { return mdiPane_; }
    ui::HWND Client()
    {
        if (client_ == nullptr && mdiPane_ && GetWindowHandle() != nullptr)
            client_ = ui::CreateWindowEx(0, ui::kMdiClientClassName, u"", ui::kWsChild, 0, 0, 200, 150,
                                         GetWindowHandle(), 0, nullptr, nullptr);
        return client_;
    }

private:
    bool mdiPane_;
    ui::HWND client_ = nullptr;
};

bool KindsIsMDIPane(CView& view)
{
    auto* pane = dynamic_cast<KindsPane*>(&view);
    return pane != nullptr && pane->IsMDIPane();
}

ui::HWND KindsPaneClient(CView& view)
{
    auto* pane = dynamic_cast<KindsPane*>(&view);
    return pane != nullptr ? pane->Client() : nullptr;
}

// Records what a menu-status query answered.
class KindsMenuItem : public Tarvik::CMenuItemTarget {
public:
    void SetEnabled(bool enabled, uint32_t, uint32_t) override { this->enabled = enabled ? 1 : 0; }
    void SetChecked(bool, uint32_t, uint32_t) override {}
    void SetItemText(const Tarvik::CString&, uint32_t, uint32_t) override {}

    int enabled = -1;
};

void PumpKindsMessages()
{
    kvtest::PumpMessages(kvtest::Keys::AsPosted);
}

// lParam of a key message: repeat count 1 and the scan code in bits 16-23.
intptr_t KeyLParam(uint32_t scanCode)
{
    return static_cast<intptr_t>(1 | (scanCode << 16));
}

class WindowKindsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tarvik::InstallWindowKindHooks();
        hooks_.isMDIPane = &KindsIsMDIPane;
        hooks_.mdiPaneClient = &KindsPaneClient;
    }

    kvtest::DecliningWindowHooksScope declining_;
    Tarvik::CWindowHooks& hooks_ = Tarvik::GetWindowHooks();
    KindsProcess process_;
    CViewParams params_;
};

// Every kind is registered under its class name and passes its own kind to the window.
TEST_F(WindowKindsTest, BuildersMakeEachKindWithItsStyle)
{
    const struct {
        const char* name;
        int32_t style;
        std::function<bool(CWindow*)> isKind;
    } kinds[] = {
        {"CAlert", 2, [](CWindow* w) { return dynamic_cast<Tarvik::CAlert*>(w) != nullptr; }},
        {"CDialog", 3, [](CWindow* w) { return dynamic_cast<Tarvik::CDialog*>(w) != nullptr; }},
        {"CFloater", 4, [](CWindow* w) { return dynamic_cast<Tarvik::CFloater*>(w) != nullptr; }},
        {"CToolbar", 5, [](CWindow* w) { return dynamic_cast<Tarvik::CToolbar*>(w) != nullptr; }},
        {"CDocumentWindow", 1, [](CWindow* w) { return dynamic_cast<CDocumentWindow*>(w) != nullptr; }},
        {"CMDIFrame", 7, [](CWindow* w) { return dynamic_cast<CMDIFrame*>(w) != nullptr; }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        auto* builder = dynamic_cast<Tarvik::CWindowBuilderBase*>(Tarvik::CViewBuilderBase::Find(k.name));
        ASSERT_NE(builder, nullptr);
        std::unique_ptr<CWindow> window(builder->Create(nullptr, params_));
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(k.isKind(window.get()));
        EXPECT_EQ(window->GetStyle(), k.style);
        window->Realize();
        EXPECT_NE(window->GetHandle(), nullptr);
    }
}

// A layout text that names a kind makes a window of that kind, sized to the text; a document
// window made for an MDI frame goes into the client of the frame's MDI pane.
TEST_F(WindowKindsTest, LayoutTextsMakeTheKindsTheyName)
{
    CMDIFrame frame(nullptr, params_);
    frame.Realize();
    auto* pane = new KindsPane(ids::roleMDIPane, true);
    frame.AppendSubview(pane);
    const struct {
        const char* text;
        CExecutable* owner;
        int32_t style;
    } cases[] = {
        {"CAlert(width: 61, height: 31);", nullptr, Tarvik::kWin_Alert},
        {"CDialog(width: 62, height: 32);", nullptr, Tarvik::kWin_Dialog},
        {"CFloater(width: 63, height: 33);", nullptr, Tarvik::kWin_Palette},
        {"CToolbar(width: 64, height: 34);", nullptr, Tarvik::kWin_Toolbar},
        {"CDocumentWindow(width: 65, height: 35);", nullptr, Tarvik::kWin_Document},
        {"CDocumentWindow(width: 66, height: 36);", &frame, Tarvik::kWin_MDIDocument},
        {"CMDIFrame(width: 67, height: 37);", nullptr, Tarvik::kWin_MDIFrame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CViewParams params;
        params.owner = c.owner;
        std::unique_ptr<CWindow> window(dynamic_cast<CWindow*>(params.GenerateFromText(c.text)));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetStyle(), c.style);
        ASSERT_NE(window->GetHandle(), nullptr);
        // The text's sizes are 60 + n by 30 + n for the n-th row.
        const ui::Point size = window->GetContentSize();
        EXPECT_EQ(size.x - 60, size.y - 30);
        EXPECT_EQ(size.x - 60, static_cast<int32_t>(&c - cases) + 1);
        if (c.style == Tarvik::kWin_MDIDocument) {
            EXPECT_EQ(ui::GetParent(window->GetHandle()), pane->Client());
        }
    }
}

// A document window is an MDI document exactly when its owner's window is an MDI frame.
TEST_F(WindowKindsTest, DocumentWindowsAreMDIDocumentsOnlyUnderAnMDIFrame)
{
    CMDIFrame frame(nullptr, params_);
    frame.Realize();
    CMDIFrame unrealisedFrame(nullptr, params_);
    CWindow plain(nullptr, params_);
    plain.Realize();
    KindsDocument documentInFrame(&frame);
    KindsDocument documentAlone(nullptr);
    const struct {
        const char* what;
        CExecutable* owner;
        CMDIFrame* frame;
    } cases[] = {
        {"no owner", nullptr, nullptr},
        {"plain window", &plain, nullptr},
        {"MDI frame", &frame, &frame},
        {"document inside the frame", &documentInFrame, &frame},
        {"document without window", &documentAlone, nullptr},
        {"frame without native window", &unrealisedFrame, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Tarvik::IsInMDIFrame(c.owner), c.frame);
        CDocumentWindow window(c.owner, params_);
        EXPECT_EQ(window.GetStyle(), c.frame != nullptr ? Tarvik::kWin_MDIDocument : Tarvik::kWin_Document);
    }
}

// An MDI document is made inside the client window of its frame's MDI pane.
TEST_F(WindowKindsTest, MDIDocumentGoesIntoTheClientOfTheFramesPane)
{
    CMDIFrame frame(nullptr, params_);
    frame.Realize();
    auto* pane = new KindsPane(ids::roleMDIPane, true);
    frame.AppendSubview(pane);
    ASSERT_EQ(frame.GetMDIPane(), pane);
    ASSERT_NE(pane->Client(), nullptr);
    {
        CDocumentWindow document(&frame, params_);
        document.Realize();
        ASSERT_NE(document.GetHandle(), nullptr);
        EXPECT_EQ(ui::GetParent(document.GetHandle()), pane->Client());
        EXPECT_EQ(document.GetOwnerHandle(), pane->Client());
    }
    // When the hook that knows MDI panes knows none, the frame has none, and a document has
    // nowhere to go.
    hooks_.isMDIPane = kvtest::DecliningWindowHooks().isMDIPane;
    EXPECT_EQ(frame.GetMDIPane(), nullptr);
    CDocumentWindow orphan(&frame, params_);
    EXPECT_THROW(orphan.Realize(), Tarvik::CSystemError);
}

// The frame's MDI pane is the descendant whose id "mdi_id" names (a registered name, or a
// number), when that view is an MDI pane; an id of 0 finds nothing.
TEST_F(WindowKindsTest, FrameFindsItsMDIPaneByIdAmongAllDescendants)
{
    const uint32_t named = Tarvik::RegisteredNameID("Kinds/Test/MDIPane");
    const struct {
        const char* what;
        const char* mdiText;  // "mdi_id" as a text, or
        int32_t mdiNumber;    // as a number, unless unset
        uint32_t paneId;      // the frame's pane id that results
        uint32_t innerId;
        bool innerIsMDIPane;
        bool found;
    } cases[] = {
        {"default id, nested MDI pane", nullptr, CViewParams::kUnset, ids::roleMDIPane, ids::roleMDIPane, true, true},
        {"default id names a view that is no MDI pane", nullptr, CViewParams::kUnset, ids::roleMDIPane,
         ids::roleMDIPane, false, false},
        {"named id", "Kinds/Test/MDIPane", CViewParams::kUnset, named, named, true, true},
        {"named id names a view that is no MDI pane", "Kinds/Test/MDIPane", CViewParams::kUnset, named, named, false,
         false},
        {"numeric id", nullptr, 7, 7, 7, true, true},
        {"MDI pane of another id", nullptr, 7, 7, 6, true, false},
        {"id 0", nullptr, 0, 0, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CViewParams params;
        Tarvik::CSelkGenerator generator(params, false);
        Tarvik::CExpressionScope scope(nullptr);
        if (c.mdiText != nullptr)
            scope.DefineString("mdi_id", c.mdiText);
        else if (c.mdiNumber != CViewParams::kUnset)
            scope.DefineInt("mdi_id", c.mdiNumber);
        generator.SetCurrentScope(&scope);
        CMDIFrame frame(nullptr, params);
        generator.SetCurrentScope(nullptr);
        EXPECT_EQ(frame.GetMDIPaneID(), c.paneId);
        frame.Realize();
        auto* outer = new KindsPane(5, false);
        frame.AppendSubview(outer);
        auto* inner = new KindsPane(c.innerId, c.innerIsMDIPane);
        outer->AppendSubview(inner);
        EXPECT_EQ(frame.GetMDIPane(), c.found ? inner : nullptr);
    }
}

// Close boxes: a frame quits the application, a document window closes its document, and
// any other window only itself.
TEST_F(WindowKindsTest, CloseBoxesStopTheApplicationTheDocumentOrTheWindow)
{
    enum Owner { kNone, kDocument };
    enum Kind { kFrame, kDocumentWindow, kPlain };
    enum Stops { kProcess, kDocumentStops, kWindowStops, kNothing };
    const struct {
        const char* what;
        Kind kind;
        Owner owner;
        bool byCloseCommand;  // "tarvik/command/close" instead of the close box
        Stops expected;
    } cases[] = {
        {"frame close box", kFrame, kNone, false, kProcess},
        {"frame close command", kFrame, kNone, true, kNothing},
        {"document window of a document", kDocumentWindow, kDocument, false, kDocumentStops},
        {"close command in a document window", kDocumentWindow, kDocument, true, kDocumentStops},
        {"document window without document", kDocumentWindow, kNone, false, kWindowStops},
        {"close command without document", kDocumentWindow, kNone, true, kWindowStops},
        {"plain window of a document", kPlain, kDocument, false, kWindowStops},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        process_.stopRequests = 0;
        KindsDocument document(nullptr);
        CExecutable* owner = c.owner == kDocument ? &document : nullptr;
        std::unique_ptr<CWindow> window;
        if (c.kind == kFrame)
            window = std::make_unique<CMDIFrame>(owner, params_);
        else if (c.kind == kDocumentWindow)
            window = std::make_unique<CDocumentWindow>(owner, params_);
        else
            window = std::make_unique<CWindow>(owner, params_);
        window->Start();
        ASSERT_NE(window->GetHandle(), nullptr);
        if (c.byCloseCommand) {
            Tarvik::CCommandMessage close(nullptr, ids::commandClose);
            EXPECT_EQ(window->HandleCommand(close), c.expected != kNothing);
        } else {
            ui::SendMessage(window->GetHandle(), ui::kMsgClose, 0, 0);
        }
        EXPECT_EQ(process_.stopRequests, c.expected == kProcess ? 1 : 0);
        EXPECT_EQ(document.stopRequests, c.expected == kDocumentStops ? 1 : 0);
        EXPECT_EQ(window->IsStopRequested(), c.expected == kWindowStops);
        window.reset();
    }
}

// A frame shows the process's menu, and lets go of it when it is deleted.
TEST_F(WindowKindsTest, FrameCarriesTheProcessMenu)
{
    KindsMenu menu;
    process_.menu = &menu;
    {
        CMDIFrame frame(nullptr, params_);
        EXPECT_EQ(frame.GetMenu(), &menu);
        EXPECT_EQ(menu.window, &frame);
    }
    EXPECT_EQ(menu.window, nullptr);
    process_.menu = nullptr;
    CMDIFrame withoutMenu(nullptr, params_);
    EXPECT_EQ(withoutMenu.GetMenu(), nullptr);
}

// Dialogs and document windows keep the application menu usable; nothing else is answered.
TEST_F(WindowKindsTest, DialogsAndDocumentWindowsEnableTheApplicationMenu)
{
    enum Kind { kDialog, kDocument, kAlert, kPlain };
    const struct {
        const char* what;
        Kind kind;
        uint32_t item;
        bool answered;
    } cases[] = {
        {"dialog", kDialog, ids::menuApple, true},
        {"document window", kDocument, ids::menuApple, true},
        {"dialog, file menu", kDialog, ids::menuFile, false},
        {"document window, file menu", kDocument, ids::menuFile, false},
        {"alert", kAlert, ids::menuApple, false},
        {"plain window", kPlain, ids::menuApple, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CWindow> window;
        if (c.kind == kDialog)
            window = std::make_unique<Tarvik::CDialog>(nullptr, params_);
        else if (c.kind == kDocument)
            window = std::make_unique<CDocumentWindow>(nullptr, params_);
        else if (c.kind == kAlert)
            window = std::make_unique<Tarvik::CAlert>(nullptr, params_);
        else
            window = std::make_unique<CWindow>(nullptr, params_);
        KindsMenuItem item;
        Tarvik::CMenuMessage query(nullptr, c.item, &item, 0, 0);
        EXPECT_EQ(window->HandleMenu(query), c.answered);
        EXPECT_EQ(item.enabled, c.answered ? 1 : -1);
    }
}

// Return typed in a toolbar that holds the target hands the target back to the owner; the
// key then goes on to the window's own handling, which a palette gives it too.
TEST_F(WindowKindsTest, ReturnInAToolbarPassesTheTargetOn)
{
    constexpr uint32_t kScanReturn = 0x1C, kScanM = 0x32, kScanC = 0x2E, kScanEscape = 0x01;
    const struct {
        const char* what;
        uint32_t message;
        uintptr_t wParam;
        uint32_t scanCode;
        bool hidden;
        bool passes;
    } cases[] = {
        {"Return", ui::kMsgChar, 13, kScanReturn, false, true},
        {"Ctrl+M", ui::kMsgChar, 13, kScanM, false, false},
        {"Ctrl+C", ui::kMsgChar, 3, kScanC, false, false},
        {"Escape", ui::kMsgChar, 27, kScanEscape, false, false},
        {"Return as a system character", ui::kMsgSysChar, 13, kScanReturn, false, false},
        {"Return key down", ui::kMsgKeyDown, 13, kScanReturn, false, false},
        {"Return in a hidden toolbar", ui::kMsgChar, 13, kScanReturn, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CWindow owner(nullptr, params_);
        owner.Start();
        Tarvik::CToolbar toolbar(&owner, params_);
        toolbar.Start();
        Tarvik::CFloater floater(&owner, params_);
        floater.Start();
        // Layouts give these the targeting features; here the root views take them directly.
        owner.SetTargetOptions(true, true, false);
        toolbar.SetTargetOptions(true, true, false);
        ASSERT_TRUE(toolbar.MakeTarget(false));
        ASSERT_TRUE(toolbar.IsTarget());
        if (c.hidden)
            toolbar.Hide();
        Tarvik::CKeyboardMessage key(c.message, c.wParam, KeyLParam(c.scanCode), false);
        Tarvik::CKeyboardMessage sameKey(c.message, c.wParam, KeyLParam(c.scanCode), false);
        const bool handled = toolbar.HandleKey(key);
        EXPECT_EQ(toolbar.IsOnTargetChain(), c.passes ? false : !c.hidden);
        if (c.passes) {
            EXPECT_TRUE(owner.IsOnTargetChain());
        }
        EXPECT_EQ(handled, floater.HandleKey(sameKey));
    }
}

// Palettes, toolbars and plain windows alike paint their background with the ink the window
// answers, the face colour.
TEST_F(WindowKindsTest, PalettesAndToolbarsEraseWithTheBackgroundInk)
{
    const uint32_t face = ui::GetSysColor(15);
    ASSERT_NE(face & 0xFFFFFF, 0xFFFFFFu);
    enum Kind { kFloater, kToolbar, kPlain };
    const struct {
        const char* what;
        Kind kind;
        uint32_t colour;  // COLORREF
    } cases[] = {
        {"palette", kFloater, face},
        {"toolbar", kToolbar, face},
        {"plain window", kPlain, face},
    };
    constexpr int32_t w = 24, h = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char folderTemplate[] = "/tmp/kv-kinds-frames-XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        setenv("KV_FRAME_DIR", folderTemplate, 1);
        {
            std::unique_ptr<CWindow> window;
            if (c.kind == kFloater)
                window = std::make_unique<Tarvik::CFloater>(nullptr, params_);
            else if (c.kind == kToolbar)
                window = std::make_unique<Tarvik::CToolbar>(nullptr, params_);
            else
                window = std::make_unique<CWindow>(nullptr, params_);
            window->Start();
            window->SetContentRect({200, 200, 200 + w, 200 + h});
            // The checks below see the outcome; the status adds nothing.
            (void)gdi::InvalidateRect(window->GetHandle(), nullptr, false);
            PumpKindsMessages();
        }
        unsetenv("KV_FRAME_DIR");
        const kvtest::FrameFolder written = kvtest::ReadFramesAndRemove(folderTemplate, "RGB");
        ASSERT_FALSE(written.frames.empty());
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", c.colour & 0xFF, (c.colour >> 8) & 0xFF,
                      (c.colour >> 16) & 0xFF);
        std::string expected;
        for (int32_t i = 0; i < w * h; ++i)
            expected += hex;
        EXPECT_EQ(written.lastPixels, expected);
    }
}

}  // namespace
