// Framework start, the application object, services shut down at the end, and the
// system queries, all on the main thread without a display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "framework/process/CApplication.h"
#include "framework/core/CDisplayInfo.h"
#include "framework/core/CService.h"
#include "framework/core/Files.h"
#include "framework/process/Framework.h"
#include "framework/process/Registries.h"
#include "platform/ui/Ui.h"

namespace Tarvik {
namespace {

// Builds an application object on the stack, runs its loop and compares what it and the framework
// report. Destructors and run hooks append words to this one list, so an order of events is proved
// by comparing the entire list. The list outlives a single test, so the tests that read it clear
// it first. While an application lives it can be reached through CApplication::Get(), which the
// quit event relies on.
std::vector<std::string> g_order;

struct First {
    ~First() { g_order.push_back("first"); }
};
struct Second {
    ~Second() { g_order.push_back("second"); }
};

class TestApplication : public CApplication {
public:
    // Counts calls instead of recording windows, so that a repeated report for the same window
    // shows up as a number that is too high.
    void OnFrontWindowChanged(CExecutable*, CExecutable*) override { ++frontChanges; }
    void PreRun() override { g_order.push_back("prerun"); }
    void PostRun() override { g_order.push_back("postrun"); }
    int frontChanges = 0;
};

// Asks the application to quit from inside its loop.
struct QuitEvent : CProcessEvent {
    QuitEvent() : CProcessEvent(0) {}
    void Run() override { CApplication::Get()->Quit(); }
};

std::string ExecutablePath()
{
    // On Linux this link names the running binary, which gives an answer independent of the
    // framework to compare with.
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

TEST(ApplicationTest, StartConstructAndShutDownInOrder)
{
    InitFramework();
    EXPECT_TRUE(IsMainThread());
    // Starts as true so that false can only come from the worker; the join comes before the read,
    // so the two threads never touch it at once.
    bool workerIsMain = true;
    std::thread([&] { workerIsMain = IsMainThread(); }).join();
    EXPECT_FALSE(workerIsMain);

    g_order.clear();
    // First is created before Second, and the list ends as second, first: services are destroyed
    // in the reverse order of their creation.
    CServiceT<First>::Get(true);
    {
        // The inner scope destroys the application before the null checks and before
        // TerminateFramework.
        TestApplication app;
        EXPECT_EQ(CApplication::Get(), &app);
        EXPECT_EQ(CProcess::Get(), static_cast<CProcess*>(&app));
        EXPECT_TRUE(app.GetTimer().IsScheduled());
        EXPECT_EQ(CMessenger::GetTarget(), static_cast<CMessenger*>(&app));
        EXPECT_EQ(app.GetWindowHandle(), nullptr);
        EXPECT_EQ(app.GetMainWindow(), nullptr);
        EXPECT_EQ(app.GetExecutable(), static_cast<CExecutable*>(&app));
        EXPECT_EQ(app.GetWindowKindCode(0), FourCharCode("JaWi"));
        EXPECT_STREQ(app.GetWindowClassName(2), "TarvikApp_ModalClass");
        EXPECT_STREQ(app.GetWindowClassName(8), "TarvikApp_ChildClass");
        EXPECT_TRUE(app.IsApplication());
        uint32_t show = 0;
        EXPECT_FALSE(app.GetStartupShowCommand(show));
        CServiceT<Second>::Get(true);
    }
    EXPECT_EQ(CApplication::Get(), nullptr);
    EXPECT_EQ(CProcess::Get(), nullptr);
    TerminateFramework();
    EXPECT_EQ(g_order, (std::vector<std::string>{"second", "first"}));
}

TEST(ApplicationTest, MainRunsTheLoopUntilQuit)
{
    InitFramework();
    g_order.clear();
    TestApplication app;
    // Posted before Main so that the loop already has its way out when it starts; with nothing to
    // call Quit, Main would not return here.
    app.PostEvent(new QuitEvent);
    app.Main();
    EXPECT_EQ(g_order, (std::vector<std::string>{"prerun", "postrun"}));
    EXPECT_TRUE(app.IsStopped());
    EXPECT_EQ(GetCurrentExecutable(), nullptr);
}

TEST(ApplicationTest, FrontWindowChangesAreReportedOnce)
{
    TestApplication app;
    CExecutable window(&app, 0, true, true, false, false);
    app.SetFrontWindow(&window);
    // Setting the same window again is no change, so the count stays at 1; forgetting it below is
    // one and makes 2.
    app.SetFrontWindow(&window);
    EXPECT_EQ(app.frontChanges, 1);
    EXPECT_EQ(app.GetFrontMessenger(), static_cast<CMessenger*>(&window));
    app.ForgetFrontWindow(&window);
    EXPECT_EQ(app.GetFrontWindow(), nullptr);
    EXPECT_EQ(app.frontChanges, 2);
}

TEST(ApplicationTest, ExecutablePathAndStartupInfo)
{
    std::string path = ExecutablePath();
    EXPECT_EQ(GetModuleFileName(nullptr), path);
    EXPECT_EQ(GetModuleFileName(GetAppInstance()), path);
    EXPECT_NE(GetAppInstance(), nullptr);
    EXPECT_EQ(GetResourceModule(), nullptr);
    TestApplication app;
    CFile file;
    app.GetApplicationFile(file);
    EXPECT_EQ(file.GetPath().ToUTF8(), path);
    CDirectory folder;
    app.GetApplicationFolder(folder);
    // Folder paths end with a separator.
    EXPECT_EQ(folder.GetPath().ToUTF8(), std::filesystem::path(path).parent_path().string() + "/");
    CStartupInfo info;
    // A nonzero start value shows that GetStartupInfo overwrites the flags.
    info.flags = 7;
    GetStartupInfo(info);
    EXPECT_EQ(info.size, 68u);
    EXPECT_EQ(info.flags, 0u);
}

TEST(ApplicationTest, HeadlessDisplay)
{
    InitFramework();
    CDisplayInfo display;
    EXPECT_EQ(display.monitorRect.right, 1920);
    EXPECT_EQ(display.monitorRect.bottom, 1080);
    EXPECT_EQ(display.bitsPerPixel, 32);
    EXPECT_EQ(display.resolutionX, 96.0);
    EXPECT_TRUE(display.flags & CDisplayInfo::kPrimary);
}

}  // namespace
}  // namespace Tarvik
