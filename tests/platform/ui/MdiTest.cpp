// Multiple-document windows: the client's active document, the messages of an
// activation and a destruction, and the frame's and documents' defaults.
#include <gtest/gtest.h>

#include <vector>

#include "MessageLog.h"
#include "platform/ui/Mdi.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/platform/ui/PumpMessages.h"

namespace platform::ui {
namespace {

using testing_log::Logged;
using testing_log::MessageLog;

WPARAM W(HWND h)
{
    return reinterpret_cast<WPARAM>(h);
}

LPARAM L(HWND h)
{
    return reinterpret_cast<LPARAM>(h);
}

class MdiTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::DeactivateApp();
        constexpr uint32_t kFrameStyle = kWsCaption | kWsSysMenu | kWsThickFrame | kWsVisible;
        frame_ = CreateWindowEx(0, MessageLog::ClassName(), u"frame", kFrameStyle, 0, 0, 640, 480, nullptr, 0, nullptr,
                                nullptr);
        ClientCreateStruct ccs{nullptr, 100};
        client_ = CreateWindowEx(0, kMdiClientClassName, u"", kWsChild | kWsVisible, 0, 0, 600, 400, frame_, 0, nullptr,
                                 &ccs);
        ASSERT_NE(client_, nullptr);
        // Documents fall back to the document default, the frame to the frame default.
        MessageLog::Get().SetAnswer([this](HWND w, uint32_t m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
            if (w == frame_)
                return DefFrameProcW(w, client_, m, wp, lp);
            if (GetParent(w) == client_)
                return DefMDIChildProcW(w, m, wp, lp);
            return std::nullopt;
        });
        SetActiveWindow(frame_);
        Pump();
        MessageLog::Get().Clear();
    }
    void TearDown() override
    {
        // Cleanup: a status here changes nothing the test checks.
        (void)DestroyWindow(frame_);
        Pump();
        MessageLog::Get().SetAnswer(nullptr);
        MessageLog::Get().Only({});
        MessageLog::Get().Clear();
    }
    static void Pump() { kvtest::PumpMessages(kvtest::Keys::AsPosted); }
    HWND MakeDocument()
    {
        return CreateWindowEx(kWsExMdiChild, MessageLog::ClassName(), u"doc",
                              kWsChild | kWsClipSiblings | kWsCaption | kWsVisible, 10, 10, 200, 150, client_, 0,
                              nullptr, nullptr);
    }
    HWND Active(bool* maximised = nullptr)
    {
        return reinterpret_cast<HWND>(SendMessage(client_, kMsgMdiGetActive, 0, reinterpret_cast<LPARAM>(maximised)));
    }

    HWND frame_ = nullptr, client_ = nullptr;
};

TEST_F(MdiTest, NewDocumentsBecomeActiveWithNumberedIds)
{
    MessageLog::Get().Only({kMsgNcActivate, kMsgMdiActivate});
    HWND one = MakeDocument();
    ASSERT_NE(one, nullptr);
    HWND two = MakeDocument();
    std::vector<Logged> expected{
        {one, kMsgNcActivate, 1, 0}, {one, kMsgMdiActivate, 0, L(one)},
        {one, kMsgNcActivate, 0, 0}, {one, kMsgMdiActivate, W(one), L(two)},
        {two, kMsgNcActivate, 1, 0}, {two, kMsgMdiActivate, W(one), L(two)},
    };
    EXPECT_EQ(MessageLog::Get().Take(), expected);
    bool maximised = true;
    EXPECT_EQ(Active(&maximised), two);
    EXPECT_FALSE(maximised);
    EXPECT_EQ(GetWindowLongPtr(one, kGwlpId), 100);
    EXPECT_EQ(GetWindowLongPtr(two, kGwlpId), 101);
    EXPECT_EQ(GetFocus(), two);
    EXPECT_EQ(GetWindow(client_, kGwChild), two);
}

TEST_F(MdiTest, ActivationRaisesTheDocumentAndMovesTheFocus)
{
    HWND one = MakeDocument(), two = MakeDocument();
    MessageLog::Get().Only({kMsgNcActivate, kMsgMdiActivate, kMsgSetFocus, kMsgKillFocus});
    MessageLog::Get().Clear();
    EXPECT_EQ(SendMessage(client_, kMsgMdiActivate, W(one), 0), 0);
    std::vector<Logged> expected{
        {two, kMsgNcActivate, 0, 0},     {two, kMsgMdiActivate, W(two), L(one)},
        {one, kMsgNcActivate, 1, 0},     {one, kMsgMdiActivate, W(two), L(one)},
        {two, kMsgKillFocus, W(one), 0}, {one, kMsgSetFocus, W(two), 0},
    };
    EXPECT_EQ(MessageLog::Get().Take(), expected);
    EXPECT_EQ(Active(), one);
    EXPECT_EQ(GetWindow(client_, kGwChild), one);
    // Activating the active document again says nothing.
    SendMessage(client_, kMsgMdiActivate, W(one), 0);
    EXPECT_TRUE(MessageLog::Get().Take().empty());
    // The frame's default activates a document chosen by its id, as from the window menu.
    EXPECT_EQ(SendMessage(frame_, kMsgCommand, 101, 0), 0);
    EXPECT_EQ(Active(), two);
}

TEST_F(MdiTest, DestroyingTheActiveDocumentActivatesTheNext)
{
    HWND one = MakeDocument(), two = MakeDocument(), three = MakeDocument();
    SendMessage(client_, kMsgMdiActivate, W(one), 0);  // z-order now: one, three, two
    MessageLog::Get().Only({kMsgMdiActivate, kMsgDestroy});
    MessageLog::Get().Clear();
    SendMessage(client_, kMsgMdiDestroy, W(one), 0);
    std::vector<Logged> expected{
        {one, kMsgMdiActivate, W(one), L(three)},
        {three, kMsgMdiActivate, W(one), L(three)},
        {one, kMsgDestroy, 0, 0},
    };
    EXPECT_EQ(MessageLog::Get().Take(), expected);
    EXPECT_FALSE(IsWindow(one));
    EXPECT_EQ(Active(), three);
    // Closing a document goes through the client; the last one leaves none active.
    SendMessage(two, kMsgClose, 0, 0);
    EXPECT_FALSE(IsWindow(two));
    EXPECT_EQ(Active(), three);
    MessageLog::Get().Clear();
    SendMessage(three, kMsgClose, 0, 0);
    expected = {{three, kMsgMdiActivate, W(three), 0}, {three, kMsgDestroy, 0, 0}};
    EXPECT_EQ(MessageLog::Get().Take(), expected);
    EXPECT_EQ(Active(), nullptr);
}

TEST_F(MdiTest, TheFrameDefaultFitsTheClientAndPassesTheFocus)
{
    HWND doc = MakeDocument();
    ASSERT_TRUE(MoveWindow(frame_, 0, 0, 808, 627, true));
    // The frame's client area is the window less 4-pixel frames and a 19-pixel caption.
    Rect r;
    ASSERT_TRUE(GetClientRect(client_, r));
    EXPECT_EQ(r.right, 808 - 8);
    EXPECT_EQ(r.bottom, 627 - 8 - 19);
    SetFocus(frame_);
    EXPECT_EQ(GetFocus(), doc);
    // A window that is not an MDI client gets the plain default.
    EXPECT_EQ(DefFrameProcW(frame_, frame_, kMsgGetTextLength, 0, 0), 5);
}

}  // namespace
}  // namespace platform::ui
