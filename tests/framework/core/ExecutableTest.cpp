// Executables: start and stop order, children, run-once decisions.
#include <gtest/gtest.h>

#include <string>

#include "framework/process/CExecutable.h"

namespace Tarvik {
namespace {

std::string g_log;

class Exec : public CExecutable {
public:
    Exec(const char* name, CExecutable* owner, bool startsWithOwner = true, bool deletesWhenStopped = false)
        : CExecutable(owner, 0, true, true, startsWithOwner, deletesWhenStopped), name(name)
    {
    }
    ~Exec() override
    {
        Stop();
        g_log += std::string("~") + name + " ";
    }
    void OnStart() override { g_log += std::string("start ") + name + " "; }
    void OnStop() override { g_log += std::string("stop ") + name + " "; }
    void OnChildStopped(CExecutable*) override { g_log += std::string("child-stopped@") + name + " "; }
    bool CanStop() override { return canStop; }
    bool IsModal() override { return modal; }

    const char* name;
    bool canStop = true;
    bool modal = true;
};

// An owner's destruction leaves its children alive; the tests delete them.
void DeleteChildren(CExecutable& owner)
{
    while (owner.GetChildCount() != 0)
        delete owner.GetChild(0);
}

class ExecutableTest : public testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
};

TEST_F(ExecutableTest, ChildrenStartAfterAndStopBeforeTheirOwner)
{
    Exec root("root", nullptr, false);
    new Exec("a", &root);
    new Exec("b", &root, false);
    new Exec("c", &root, true, true);
    root.Start();
    EXPECT_EQ(g_log, "start root start a start c ");
    g_log.clear();
    root.Start();  // already running: nothing but the stop request is cleared
    EXPECT_EQ(g_log, "");
    root.Stop();
    // Last first; c deletes itself when stopped; b was never running.
    EXPECT_EQ(g_log, "stop c child-stopped@root ~c stop a child-stopped@root stop root ");
    EXPECT_EQ(root.GetChildCount(), 2u);
    g_log.clear();
    root.Stop();
    EXPECT_EQ(g_log, "");
    EXPECT_FALSE(root.IsRunning());
    DeleteChildren(root);
}

TEST_F(ExecutableTest, DeletesWhenStoppedEvenWhenNotRunning)
{
    Exec root("root", nullptr, false);
    new Exec("idle", &root, false, true);
    root.Start();
    g_log.clear();
    root.Stop();
    EXPECT_EQ(g_log, "~idle stop root ");
    EXPECT_EQ(root.GetChildCount(), 0u);
}

TEST_F(ExecutableTest, RefusedStopRequestIsWithdrawnUpToTheRoot)
{
    Exec root("root", nullptr, false);
    Exec* child = new Exec("child", &root);
    root.Start();
    root.canStop = false;
    child->SetStopRequested(true);
    EXPECT_TRUE(root.IsStopRequested());
    bool stop = false;
    EXPECT_TRUE(root.RunOnce(&stop));
    EXPECT_TRUE(child->IsStopped());  // the child could stop
    EXPECT_FALSE(root.IsStopRequested());
    root.canStop = true;
    root.SetStopRequested(true);
    stop = root.IsStopRequested();
    EXPECT_FALSE(root.RunOnce(&stop));
    EXPECT_TRUE(root.IsStopped());
    DeleteChildren(root);
}

TEST_F(ExecutableTest, ExecuteOfANonModalExecutableStartsAndStops)
{
    Exec root("root", nullptr, false);
    root.modal = false;
    root.Execute();
    EXPECT_EQ(g_log, "start root stop root ");
}

TEST_F(ExecutableTest, DeletingRemovesFromOwnerAndOrphansChildren)
{
    Exec root("root", nullptr, false);
    Exec* mid = new Exec("mid", &root);
    Exec* leaf = new Exec("leaf", mid);
    mid->SetID(7);
    EXPECT_EQ(root.FindByID(7), static_cast<CMessenger*>(mid));
    delete mid;
    EXPECT_EQ(root.GetChildCount(), 0u);
    EXPECT_EQ(leaf->GetOwner(), nullptr);
    delete leaf;
}

TEST_F(ExecutableTest, DeactivationSuspendsChildrenFirstAndActivationResumesOwnersFirst)
{
    struct Hooked : Exec {
        using Exec::Exec;
        void OnSuspend() override { g_log += std::string("suspend ") + name + " "; }
        void OnResume(uintptr_t arg) override { g_log += std::string("resume ") + name + std::to_string(arg) + " "; }
    };
    Hooked root("root", nullptr, false);
    new Hooked("a", &root);
    new Hooked("b", &root);
    root.Deactivate();
    EXPECT_EQ(g_log, "suspend a suspend b suspend root ");
    g_log.clear();
    root.Activate(0);
    EXPECT_EQ(g_log, "resume root0 resume a0 resume b0 ");
    DeleteChildren(root);
}

TEST_F(ExecutableTest, StartFailureLeavesItStopped)
{
    struct Failing : Exec {
        Failing() : Exec("failing", nullptr) {}
        void OnStart() override { throw 3; }
    } failing;
    EXPECT_THROW(failing.Start(), int);
    EXPECT_TRUE(failing.IsStopped());
}

TEST_F(ExecutableTest, ToggleRunningStartsAStoppedOneAndStopsARunningOne)
{
    Exec e("e", nullptr);
    e.ToggleRunning();
    EXPECT_TRUE(e.IsRunning());
    EXPECT_EQ(g_log, "start e ");
    e.ToggleRunning();
    EXPECT_FALSE(e.IsRunning());
    EXPECT_EQ(g_log, "start e stop e ");
}

}  // namespace
}  // namespace Tarvik
