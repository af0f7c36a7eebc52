// Window classes, their names and kind codes, the window procedures' fallbacks and
// the native alert over the headless window system's scripted boxes.
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/CException.h"
#include "framework/process/CProcess.h"
#include "framework/core/CReporter.h"
#include "framework/core/CService.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "framework/views/CWinClass.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "rtl/Dextrel.h"

namespace Tarvik {
namespace {

namespace ui = platform::ui;

// The window system's values, as its documentation gives them.
constexpr int kIDOK = 1, kIDCANCEL = 2, kIDABORT = 3, kIDRETRY = 4, kIDIGNORE = 5, kIDYES = 6, kIDNO = 7;
// An answer that belongs to none of the button sets below, used to see what an unmapped answer
// does.
constexpr int kIDTRYAGAIN = 10;
// The default-button bits name the second and third button; the first has no bit, so a box that
// defaults to it adds 0.
constexpr uint32_t kMB_DEFBUTTON2 = 0x100, kMB_DEFBUTTON3 = 0x200, kMB_RIGHT = 0x80000, kMB_RTLREADING = 0x100000;
constexpr uint32_t kCS_VREDRAW = 0x1, kCS_HREDRAW = 0x2, kCS_OWNDC = 0x20;

// Alert answers are ids of registered names rather than fixed numbers, so the tests look them up
// through the same registry as the code under test.
uint32_t AlertId(const char* which)
{
    return RegisteredNameID((std::string("Tarvik/Alert/") + which).c_str());
}

// A process that names its own layered windows and answers nothing else, so that the
// framework's names and codes show through; its messenger's window owns alerts.
class Kind5Process : public CProcess {
public:
    // A null name or a zero code means the process has no answer of its own, and the framework's
    // fallback is used.
    const char* GetWindowClassName(uint32_t kind) override { return kind == 5 ? "KvTest_LayeredClass" : nullptr; }
    uint32_t GetWindowKindCode(uint32_t kind) override { return kind == 5 ? FourCharCode("Tlay") : 0; }
    ui::HWND GetWindowHandle() override { return appWindow; }
    ui::HWND appWindow = nullptr;
};

// Goes straight to the window system, so no framework window stands behind the handle. It returns
// null when the class is not registered, which the tests use to see that a class is gone.
ui::HWND MakeWindow(const std::u16string& className)
{
    return ui::CreateWindowEx(0, className, u"", ui::kWsPopup, 0, 0, 50, 40, nullptr, 0, GetAppInstance(), nullptr);
}

// Shutting the service down destroys its class object, which unregisters the name. As a plain
// function template it can also be put into a table as a function pointer.
template <typename T>
void ShutdownClass()
{
    CServiceT<T>::Holder().Shutdown();
}

class WindowClassTest : public testing::Test {
protected:
    void SetUp() override
    {
        InitFramework();
        // Any earlier test that made a framework window left its class registered; these
        // tests watch the classes come and go, so each starts with none.
        ShutdownClasses();
        // Boxes and beeps are logged globally and later compared as whole lists, so leftovers from
        // an earlier test would make the counts wrong.
        ui::test::ResetMessageBoxes();
        (void)ui::TakeBeeps();
    }
    void TearDown() override
    {
        ui::test::ResetMessageBoxes();
        ShutdownClasses();
    }
    static void ShutdownClasses()
    {
        ShutdownClass<CWindowClass>();
        ShutdownClass<CChildWindowClass>();
        ShutdownClass<CLayeredWindowClass>();
        ShutdownClass<CMDIDocClass>();
    }
};

// Kind 5 shows the process's answer winning over the framework's. Kinds 9 and 0xFFFFFFFF are past
// the named ones and read as kind 0 in both name and code.
TEST_F(WindowClassTest, NamesAndKindCodesFallBackToTheFrameworksOwn)
{
    Kind5Process process;
    struct Case {
        uint32_t kind;
        const char* name;
        const char code[5];
    };
    const Case cases[] = {
        {0, "Tarvik_WindowClass", "Jwin"},          {1, "Tarvik_WindowClass", "Jmvw"},
        {2, "Tarvik_ModalClass", "Jctl"},           {3, "Tarvik_FloatingClass", "Jpop"},
        {4, "Tarvik_PopupClass", "Jcbx"},           {5, "KvTest_LayeredClass", "Tlay"},
        {6, "Tarvik_MDIFrameClass", "Jwin"},        {7, "Tarvik_MDIChildClass", "Jwin"},
        {8, "Tarvik_ChildClass", "Jwin"},           {9, "Tarvik_WindowClass", "Jwin"},
        {0xFFFFFFFF, "Tarvik_WindowClass", "Jwin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_STREQ(GetWindowClassName(c.kind), c.name);
        // The first character goes into the top byte, so "Jwin" becomes 0x4A77696E. Going through
        // uint8_t first keeps a negative char from spreading its sign over the higher bytes.
        uint32_t code = (uint32_t(uint8_t(c.code[0])) << 24) | (uint32_t(uint8_t(c.code[1])) << 16) |
                        (uint32_t(uint8_t(c.code[2])) << 8) | uint32_t(uint8_t(c.code[3]));
        EXPECT_EQ(GetWindowKindCode(c.kind), code);
    }
}

// Kinds 0 and 1 share a name and differ only in their code. The child window class registers under
// kind 8's name instead, so it does not collide with the window class.
TEST_F(WindowClassTest, APlainProcessNamesKindsZeroAndOneAlike)
{
    CProcess process;
    EXPECT_STREQ(GetWindowClassName(0), "Tarvik_WindowClass");
    EXPECT_STREQ(GetWindowClassName(1), "Tarvik_WindowClass");
    EXPECT_EQ(GetWindowKindCode(0), 0x4A77696Eu);  // 'Jwin'
    EXPECT_EQ(GetWindowKindCode(1), 0x4A6D7677u);  // 'Jmvw'
    // Both framework window classes can be registered side by side.
    ASSERT_NE(CWindowClass::Get(true), nullptr);
    ASSERT_NE(CChildWindowClass::Get(true), nullptr);
    EXPECT_NE(CWindowClass::Get(false)->GetName(), CChildWindowClass::Get(false)->GetName());
}

TEST_F(WindowClassTest, ServicesRegisterTheirClassesOnceAndUnregisterAtShutdown)
{
    // Must exist before the layered class is created, since that class asks the process for its
    // name.
    Kind5Process process;
    struct Case {
        // With create false the getter only reports an existing class object, or null; with true
        // it makes one when there is none. The lambdas capture nothing, so they convert to this
        // pointer type.
        CWinClass* (*get)(bool create);
        void (*shutdown)();
        std::u16string name;
        uint32_t style;
    };
    const uint32_t own = kCS_OWNDC | kCS_HREDRAW | kCS_VREDRAW;
    const Case cases[] = {
        {[](bool c) -> CWinClass* { return CWindowClass::Get(c); }, &ShutdownClass<CWindowClass>, u"Tarvik_WindowClass",
         own},
        {[](bool c) -> CWinClass* { return CChildWindowClass::Get(c); }, &ShutdownClass<CChildWindowClass>,
         u"Tarvik_ChildClass", own},
        // The process's own name for kind 5, without an own device context.
        {[](bool c) -> CWinClass* { return CLayeredWindowClass::Get(c); }, &ShutdownClass<CLayeredWindowClass>,
         u"KvTest_LayeredClass", kCS_HREDRAW | kCS_VREDRAW},
        {[](bool c) -> CWinClass* { return CMDIDocClass::Get(c); }, &ShutdownClass<CMDIDocClass>,
         u"Tarvik_MDIChildClass", own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(c.get(false), nullptr);
        CWinClass* registered = c.get(true);
        ASSERT_NE(registered, nullptr);
        // A second request returns the same object; registering the name again would throw, as the
        // next test shows.
        EXPECT_EQ(c.get(true), registered);
        EXPECT_EQ(registered->GetName(), c.name);
        EXPECT_NE(registered->GetAtom(), 0);
        ui::HWND window = MakeWindow(c.name);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(ui::GetClassStyle(window), c.style);
        // Four extra bytes hold the framework window's pointer at index 0.
        int marker = 0;
        (void)ui::SetWindowLongPtr(window, 0, reinterpret_cast<intptr_t>(&marker));
        EXPECT_EQ(ui::GetWindowLongPtr(window, 0), reinterpret_cast<intptr_t>(&marker));
        // Windows refuses to unregister a class that still has windows, so the window goes before
        // the shutdown.
        EXPECT_TRUE(ui::DestroyWindow(window));
        c.shutdown();
        EXPECT_EQ(c.get(false), nullptr);
        // The getter's null only shows that the service is empty; a failed creation shows that the
        // window system has dropped the name too.
        EXPECT_EQ(MakeWindow(c.name), nullptr);
    }
}

TEST_F(WindowClassTest, ATakenNameThrowsTheExistsError)
{
    // Stays alive through the try block, so its name is still registered when the second object
    // asks for it.
    CWinClass first(CString("KvTest_Taken"), 0, &FrameworkWindowProc);
    EXPECT_NE(first.GetAtom(), 0);
    try {
        CWinClass second(CString("KvTest_Taken"), 0, &FrameworkWindowProc);
        FAIL() << "a second registration of the name succeeded";
    } catch (const CSystemError& e) {
        EXPECT_EQ(e.GetCode(), 80u);  // ERROR_FILE_EXISTS, the code EEXIST reads as
    }
}

TEST_F(WindowClassTest, AWindowTheFrameworkDoesNotKnowGetsTheDefaultProcedure)
{
    CProcess process;
    ASSERT_NE(CWindowClass::Get(true), nullptr);
    // The class is the framework's, but no framework window was attached to the handle, so the
    // procedure has nobody to pass messages to.
    ui::HWND window = MakeWindow(u"Tarvik_WindowClass");
    ASSERT_NE(window, nullptr);
    // The default procedure keeps the text and destroys a window asked to close.
    EXPECT_EQ(ui::SendMessage(window, ui::kMsgSetText, 0, reinterpret_cast<ui::LPARAM>(u"Shown")), 1);
    EXPECT_EQ(ui::GetWindowTextLengthW(window), 5);
    // Called directly rather than sent, so the zero is the framework procedure's own return value.
    EXPECT_EQ(FrameworkWindowProc(window, ui::kMsgClose, 0, 0), 0);
    EXPECT_FALSE(ui::IsWindow(window));
}

// ---- native alert ----------------------------------------------------------------

struct KindButtons {
    // The buttons are listed in the order the box shows them, because a button's position decides
    // which default bit is expected.
    uint32_t kind;
    uint32_t type;  // MB_OK 0, MB_OKCANCEL 1, MB_ABORTRETRYIGNORE 2, MB_YESNOCANCEL 3, MB_YESNO 4, MB_RETRYCANCEL 5
    std::vector<int> buttons;
};

// Several kinds share one box: 3, 6 and 8 show Yes, No and Cancel, 2 and 7 show Yes and No, and 0
// and 9 a lone OK.
const KindButtons kKinds[] = {
    {0, 0, {kIDOK}},
    {1, 1, {kIDOK, kIDCANCEL}},
    {2, 4, {kIDYES, kIDNO}},
    {3, 3, {kIDYES, kIDNO, kIDCANCEL}},
    {4, 5, {kIDRETRY, kIDCANCEL}},
    {5, 2, {kIDABORT, kIDRETRY, kIDIGNORE}},
    {6, 3, {kIDYES, kIDNO, kIDCANCEL}},
    {7, 4, {kIDYES, kIDNO}},
    {8, 3, {kIDYES, kIDNO, kIDCANCEL}},
    {9, 0, {kIDOK}},
};

// OK, Yes and Retry agree; Cancel and Abort refuse; No and Ignore take the other way.
uint32_t ExpectedAnswer(int button)
{
    if (button == kIDOK || button == kIDYES || button == kIDRETRY)
        return AlertId("Ok");
    if (button == kIDCANCEL || button == kIDABORT)
        return AlertId("Cancel");
    return AlertId("Other");
}

// The first button that answers the default id is the default; none: the first.
uint32_t ExpectedDefaultBits(const KindButtons& k, uint32_t defaultButton)
{
    // For example, kind 5 shows Abort, Retry and Ignore; with Other as the default, Ignore matches
    // at index 2 and gives 0x200. With Cancel, Abort matches at index 0 and no bit is added.
    for (size_t i = 0; i < k.buttons.size(); ++i)
        if (defaultButton != 0 && ExpectedAnswer(k.buttons[i]) == defaultButton)
            return i == 1 ? kMB_DEFBUTTON2 : i == 2 ? kMB_DEFBUTTON3 : 0;
    // Reached when no default was asked for or the box has no such answer, such as Cancel for the
    // Yes and No of kind 2.
    return 0;
}

// Crosses each kind with each default and each of its buttons, 88 boxes in all, to show that the
// default changes only the box's type and never the meaning of the pressed button.
TEST_F(WindowClassTest, AlertKindsShowTheirButtonsDefaultsAndMapEveryAnswer)
{
    const uint32_t defaults[] = {0, AlertId("Ok"), AlertId("Cancel"), AlertId("Other")};
    for (const KindButtons& k : kKinds) {
        for (uint32_t defaultButton : defaults) {
            for (int pressed : k.buttons) {
                SCOPED_TRACE(testing::Message()
                             << "kind " << k.kind << " default " << defaultButton << " pressed " << pressed);
                // Queued first, because the call returns only once the box has been answered.
                ui::test::QueueMessageBoxAnswer(pressed);
                // A value that is no expected answer, so a call that left the result unwritten
                // would fail.
                uint32_t result = 12345;
                ShowNativeAlert(result, k.kind, 0, 0, CString("Message"), CString(), CString("Title"), defaultButton,
                                nullptr);
                EXPECT_EQ(result, ExpectedAnswer(pressed));
                // Taking the log also empties it, so the size check counts this call's box alone.
                std::vector<ui::LoggedBox> log = ui::TakeMessageBoxLog();
                ASSERT_EQ(log.size(), 1u);
                EXPECT_EQ(log[0].type, k.type | ExpectedDefaultBits(k, defaultButton));
                EXPECT_FALSE(log[0].ansi);
            }
        }
    }
    // IsModal is framework-wide state, so one unbalanced alert among all those above would still
    // show here.
    EXPECT_FALSE(IsModal());
}

TEST_F(WindowClassTest, TheKindThreeExampleDefaultsToCancelAndNoAnswersOther)
{
    ui::test::QueueMessageBoxAnswer(kIDNO);
    uint32_t result = 0;
    ShowNativeAlert(result, 3, 0, 0, CString("Save?"), CString(), CString(""), AlertId("Cancel"), nullptr);
    EXPECT_EQ(result, AlertId("Other"));
    // Yes, No and Cancel put Cancel at index 2, so the type is 3 | 0x200 = 0x203.
    EXPECT_EQ(ui::TakeMessageBoxLog()[0].type, 3u | kMB_DEFBUTTON3);
}

TEST_F(WindowClassTest, AnAnswerNoButtonGivesLeavesTheResultNone)
{
    ui::test::QueueMessageBoxAnswer(kIDTRYAGAIN);
    // Starts nonzero so that the expected 0 can only come from the call clearing it.
    uint32_t result = 7;
    ShowNativeAlert(result, 1, 0, 0, CString("M"), CString(), CString("T"), 0, nullptr);
    EXPECT_EQ(result, 0u);
}

TEST_F(WindowClassTest, IconsAndModalities)
{
    // MB_ICONINFORMATION 0x40, MB_ICONQUESTION 0x20, MB_ICONEXCLAMATION 0x30, MB_ICONHAND 0x10;
    // MB_TASKMODAL 0x2000, MB_SYSTEMMODAL 0x1000, MB_APPLMODAL 0.
    const uint32_t icons[] = {0, 0x40, 0x20, 0x30, 0x10, 0};
    // Both tables are indexed by the framework's code. Icon 5 and modality 3 add no bits, just
    // like 0.
    const uint32_t modalities[] = {0, 0x2000, 0x1000, 0};
    for (uint32_t icon = 0; icon < 6; ++icon) {
        for (uint32_t modality = 0; modality < 4; ++modality) {
            SCOPED_TRACE(testing::Message() << "icon " << icon << " modality " << modality);
            uint32_t result = 0;
            ShowNativeAlert(result, 0, icon, modality, CString("M"), CString(), CString("T"), 0, nullptr);
            // No answer was queued, so the headless box answers OK by itself.
            EXPECT_EQ(result, AlertId("Ok"));
            EXPECT_EQ(ui::TakeMessageBoxLog()[0].type, icons[icon] | modalities[modality]);
        }
    }
}

TEST_F(WindowClassTest, TextsAreLocalisedAndAnEmptyExplanationLeavesTheMessageAlone)
{
    struct Case {
        const char* message;
        const char* explanation;
        const char* title;
        std::u16string text;
        std::u16string caption;
    };
    // A blank line joins message and explanation only when there is an explanation. A "$$$/"
    // string is looked up by its path, and the text after the equals sign is used when the tables
    // lack it. The message's own trailing line break is kept.
    const Case cases[] = {
        {"Save changes?", "They will be lost.", "Title", u"Save changes?\n\nThey will be lost.", u"Title"},
        {"Done", "", "T", u"Done", u"T"},
        {"$$$/KvTest/Alert/None=Fallback message", "$$$/KvTest/Alert/More=Fallback more",
         "$$$/KvTest/Alert/Caption=Fallback caption", u"Fallback message\n\nFallback more", u"Fallback caption"},
        {"Line\n", "", "", u"Line\n", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        uint32_t result = 0;
        ShowNativeAlert(result, 0, 0, 0, CString(c.message), CString(c.explanation), CString(c.title), 0, nullptr);
        std::vector<ui::LoggedBox> log = ui::TakeMessageBoxLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].text, c.text);
        EXPECT_EQ(log[0].caption, c.caption);
    }
}

TEST_F(WindowClassTest, TheOwnerIsTheGivenWindowElseTheApplications)
{
    Kind5Process process;
    // MakeWindow needs a registered class, and SetUp has just shut them all down.
    ASSERT_NE(CWindowClass::Get(true), nullptr);
    ui::HWND appWindow = MakeWindow(u"Tarvik_WindowClass");
    ui::HWND given = MakeWindow(u"Tarvik_WindowClass");
    process.appWindow = appWindow;
    uint32_t result = 0;
    // The first call names its owner although the process has a window too, so the log shows that
    // the argument wins; the second falls back to the process's GetWindowHandle.
    ShowNativeAlert(result, 0, 0, 0, CString("M"), CString(), CString("T"), 0, given);
    ShowNativeAlert(result, 0, 0, 0, CString("M"), CString(), CString("T"), 0, nullptr);
    std::vector<ui::LoggedBox> log = ui::TakeMessageBoxLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].owner, given);
    EXPECT_EQ(log[1].owner, appWindow);
    // Both windows go before TearDown shuts their class down.
    EXPECT_TRUE(ui::DestroyWindow(given));
    EXPECT_TRUE(ui::DestroyWindow(appWindow));
}

TEST_F(WindowClassTest, ARightToLeftInterfaceReadsTheBoxRightToLeft)
{
    for (int rtl : {0, 1}) {
        SCOPED_TRACE(rtl);
        RTL_Init(rtl);
        uint32_t result = 0;
        ShowNativeAlert(result, 2, 1, 1, CString("M"), CString(), CString("T"), 0, nullptr);
        // Kind 2 gives 4, icon 1 gives 0x40 and modality 1 gives 0x2000, so the type is 0x2044
        // left to right and 0x182044 right to left.
        uint32_t expected = 4u | 0x40 | 0x2000 | (rtl != 0 ? kMB_RIGHT | kMB_RTLREADING : 0);
        EXPECT_EQ(ui::TakeMessageBoxLog()[0].type, expected);
    }
    // The direction outlives the test, and other tests compare the type exactly, so it is put
    // back.
    RTL_Init(0);
}

TEST_F(WindowClassTest, AFailureInsideTheBoxAnswersCancelBeepsAndEndsTheModalState)
{
    struct Case {
        const char* what;
        void (*raise)();
    };
    // Three kinds of exception, the last a plain int that only a catch-all handler stops. None may
    // leave ShowNativeAlert, or the test would end here.
    const Case cases[] = {
        {"framework", [] { throw CError("broken", false, true); }},
        {"standard", [] { throw std::runtime_error("broken"); }},
        {"other", [] { throw 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool modalInside = false;
        // The script runs while the box is up, the one moment when the modal state can be seen
        // from inside.
        ui::test::SetMessageBoxScript([&](const ui::LoggedBox&) -> int {
            modalInside = IsModal();
            c.raise();
            // Not reached, since each raise throws; it only gives the lambda its int result.
            return kIDOK;
        });
        uint32_t result = 0;
        ShowNativeAlert(result, 2, 0, 0, CString("M"), CString(), CString("T"), 0, nullptr);
        EXPECT_TRUE(modalInside);
        EXPECT_EQ(result, AlertId("Cancel"));
        EXPECT_FALSE(IsModal());
        EXPECT_EQ(ui::TakeBeeps(), std::vector<uint32_t>{0x30});  // MB_ICONEXCLAMATION
        // The script holds references to this pass's locals, so it is removed before they go out
        // of scope.
        ui::test::SetMessageBoxScript(nullptr);
    }
}

TEST_F(WindowClassTest, TheReportersAlertsUseTheNativeAlert)
{
    // The last argument of CError decides whether the reporter shows an alert; the quiet error
    // further down passes false.
    CServiceT<CReporter>::Get(true)->Report(CError("Disk on fire", false, true));
    std::vector<ui::LoggedBox> log = ui::TakeMessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, u"Disk on fire");
    // The reporter's title, in whatever language the program's string tables hold.
    CString title("$$$/Tarvik/Reporter/Title=Error");
    // Localised the same way as the reporter's title, so the comparison holds whichever language
    // is loaded.
    title.Localize();
    std::u16string caption;
    title.GetWString(caption);
    EXPECT_EQ(log[0].caption, caption);
    EXPECT_EQ(log[0].type, 0x10u | 0x1000u);  // OK alone, error icon, system-modal
    // An error that wants no alert only beeps.
    CServiceT<CReporter>::Get(true)->Report(CError("quiet", false, false));
    EXPECT_TRUE(ui::TakeMessageBoxLog().empty());
    // The beeps were not taken after the first report, so a single entry also shows that the alert
    // itself did not beep.
    EXPECT_EQ(ui::TakeBeeps(), std::vector<uint32_t>{0x30});
}

}  // namespace
}  // namespace Tarvik
