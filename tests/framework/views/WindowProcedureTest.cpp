// The framework window procedures: a framework window's messages reach its handler,
// and nothing a handler throws leaves the procedure.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/CException.h"
#include "framework/core/CService.h"
#include "framework/process/Framework.h"
#include "framework/views/CWinClass.h"
#include "framework/views/CWindow.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"

namespace Tarvik {
namespace {

namespace ui = platform::ui;

// Each test ties a ThrowingWindow to a native window through AttachNative, then feeds it messages
// with SendMessage or by calling a window procedure directly. The outcome is read from three
// places: the returned value, the window's own list of handled messages and the log of message
// boxes. The fixture empties that log around each test and shuts down both window class services
// afterwards, once the test body has destroyed its native windows.
constexpr ui::LRESULT kHandled = 42;
// These start one above kMsgUser, so a plain kMsgUser still takes the handler's default branch and
// returns normally.
enum : uint32_t {
    kThrowFramework = ui::kMsgUser + 1,
    kThrowStandard = ui::kMsgUser + 2,
    kThrowOther = ui::kMsgUser + 3,
};

class ThrowingWindow : public CWindow {
public:
    // Construction creates no native window; AttachNative supplies one.
    ThrowingWindow() : CWindow(nullptr, kWin_Document, kWin_NoFeatures, CWindowState(), 0, false) {}
    ui::LRESULT HandleMessage(uint32_t message, ui::WPARAM wParam, ui::LPARAM /*lParam*/) override
    {
        // Recorded before the switch, so a message that throws is listed too, and an empty list
        // proves the handler never ran.
        handled.push_back(message);
        switch (message) {
            case kThrowFramework: throw CError("Framework failure", false, true);
            case kThrowStandard: throw std::runtime_error("Standard failure");
            case kThrowOther: throw 7;
            // Adding wParam shows that the argument arrived: 5 gives 42 + 5 = 47.
            default: return kHandled + static_cast<ui::LRESULT>(wParam);
        }
    }
    std::vector<uint32_t> handled;
};

std::u16string Localized(const char* text)
{
    CString string(text);
    string.Localize();
    std::u16string out;
    string.GetWString(out);
    return out;
}

// A native window of the class that carries the framework's mark and the window.
ui::HWND AttachNative(const CWinClass& windowClass, CWindow& window)
{
    // Messages sent during creation come before the mark and pointer are stored, so they do not
    // reach the handler. The native window keeps only a raw pointer, so the CWindow must outlive
    // its use.
    ui::HWND native = ui::CreateWindowEx(0, windowClass.GetName(), u"", ui::kWsPopup, 0, 0, 30, 30, nullptr, 0,
                                         GetAppInstance(), nullptr);
    if (native == nullptr)
        return nullptr;
    (void)ui::SetWindowLongPtr(native, ui::kGwlpUserData, static_cast<intptr_t>(0x4A77696E));  // 'Jwin'
    (void)ui::SetWindowLongPtr(native, 0, reinterpret_cast<intptr_t>(&window));
    return native;
}

class WindowProcedureTest : public testing::Test {
protected:
    void SetUp() override
    {
        InitFramework();
        ui::test::ResetMessageBoxes();
    }
    void TearDown() override
    {
        ui::test::ResetMessageBoxes();
        CServiceT<CWindowClass>::Holder().Shutdown();
        CServiceT<CMDIDocClass>::Holder().Shutdown();
    }
};

TEST_F(WindowProcedureTest, MessagesReachTheFrameworkWindowsHandler)
{
    struct Case {
        const char* what;
        // The casts in the lambdas below give both the one return type this pointer needs.
        CWinClass* (*windowClass)();
    };
    const Case cases[] = {
        {"window class", [] { return static_cast<CWinClass*>(CWindowClass::Get(true)); }},
        {"MDI document class", [] { return static_cast<CWinClass*>(CMDIDocClass::Get(true)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThrowingWindow window;
        ui::HWND native = AttachNative(*c.windowClass(), window);
        ASSERT_NE(native, nullptr);
        EXPECT_EQ(ui::SendMessage(native, ui::kMsgUser, 5, 0), kHandled + 5);
        // Close goes to the handler, not to the default procedure, which would destroy.
        EXPECT_EQ(ui::SendMessage(native, ui::kMsgClose, 0, 0), kHandled);
        EXPECT_TRUE(ui::IsWindow(native));
        // Compared before DestroyWindow, whose own messages could lengthen the list.
        EXPECT_EQ(window.handled, (std::vector<uint32_t>{ui::kMsgUser, ui::kMsgClose}));
        EXPECT_TRUE(ui::DestroyWindow(native));
    }
}

TEST_F(WindowProcedureTest, WhatAHandlerThrowsIsReportedAndAnswersZero)
{
    struct Case {
        uint32_t message;
        std::u16string reported;
    };
    const Case cases[] = {
        {kThrowFramework, u"Framework failure"},
        // A standard exception becomes an error carrying its text.
        {kThrowStandard, u"Standard failure"},
        // Anything else is reported as a plain framework exception.
        {kThrowOther, Localized("$$$/Tarvik/Reporter/Default=The operation could not be completed.")},
    };
    ThrowingWindow window;
    ui::HWND native = AttachNative(*CWindowClass::Get(true), window);
    ASSERT_NE(native, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Starts at -1 so that the 0 below can only come from the procedure returning.
        ui::LRESULT result = -1;
        EXPECT_NO_THROW(result = FrameworkWindowProc(native, c.message, 0, 0));
        EXPECT_EQ(result, 0);
        // Taking the log also empties it, which is why every pass can expect exactly one box.
        std::vector<ui::LoggedBox> log = ui::TakeMessageBoxLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, c.reported);
    }
    // The same native window serves here, although its class is CWindowClass and not the MDI
    // document class.
    EXPECT_NO_THROW(MDIChildWindowProc(native, kThrowStandard, 0, 0));
    EXPECT_EQ(ui::TakeMessageBoxLog().size(), 1u);
    EXPECT_TRUE(ui::DestroyWindow(native));
}

TEST_F(WindowProcedureTest, AWindowWithoutTheFrameworksMarkIsNotHandled)
{
    ThrowingWindow window;
    ui::HWND native = AttachNative(*CWindowClass::Get(true), window);
    ASSERT_NE(native, nullptr);
    (void)ui::SetWindowLongPtr(native, ui::kGwlpUserData, 0x4A776964);  // 'Jwid', not 'Jwin'
    // The handler would have answered 42, so 0 already points to the default procedure.
    EXPECT_EQ(FrameworkWindowProc(native, ui::kMsgClose, 0, 0), 0);
    EXPECT_TRUE(window.handled.empty());
    EXPECT_FALSE(ui::IsWindow(native));  // the default procedure destroyed it
}

}  // namespace
}  // namespace Tarvik
