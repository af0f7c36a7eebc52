#include "server/Runners.h"

#include <chrono>
#include <thread>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/List.h"
#include "foundation/data/String.h"
#include "foundation/io/NamedPipe.h"
#include "foundation/ncomm/NCHost.h"
#include "foundation/net/TcpChannel.h"
#include "foundation/system/Environment.h"
#include "foundation/thread/Monitor.h"
#include "foundation/thread/Thread.h"
#include "foundation/util/Log.h"
#include "platform/os/Signals.h"
#include "server/ServerMain.h"
#include "server/VantorServer.h"

namespace VantorIO {
namespace {

using namespace qmfoundation;
using data::IQMString;

IQMString* Literal(const char* text)
{
    return impl::QMLiteral::Intern(text);
}

double IdleSeconds()
{
    IQMString* text = system::IQMEnvironment::GetOption(Literal("-idleTimeout"), nullptr);
    if (!text)
        return kIdleSeconds;
    int32_t seconds = text->IntValue();
    return seconds > 0 ? seconds : kIdleSeconds;
}

template <class R>
void StartThread(R* runner, void (R::*body)())
{
    thread::IQMRunnable* runnable = thread::CreateMemberRunnable(runner, body);
    runnable->AutoRelease();
    thread::IQMThread::Start(runnable);
}

// The run loop turns, and once it has quit the runner's monitor marks the server as
// gone to a stop signal that comes later.
template <class R>
void RunUntilQuit(R* runner, bool& ended)
{
    StartThread(runner, &R::AwaitStopSignal);
    system::IQMRunLoop::RunGUILoop();
    thread::MonitorLock lock(runner);
    ended = true;
}

void LogStop(int signal)
{
    util::LogInfo("%s received: exiting", platform::os::StopSignalName(signal));
}

// Armed before anything that may wait (the runner's monitor, the host, the teardown), so
// that the bound holds however the orderly end goes.
void ArmStopDeadline()
{
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::duration<double>(kExitSeconds));
        base::AutoReleaseScope pool;
        util::LogError("Still not ended %g seconds after the stop signal: ending now", kExitSeconds);
        qmvantor::EndProcess(0);
    }).detach();
}

// The rest of a stop: no new request is taken, the connections waiting for one are
// closed and the run loop quits; the requests running go on to their replies. Under
// the runner's monitor, while the server lives.
void Stop(ncomm::INCHost* host)
{
    host->FinishConnections();
    system::IQMRunLoop::QuitGUILoop();
}

}  // namespace

// ---- public runner

PublicRunner::PublicRunner(qmvantor::VantorServer* server) : server_(server) {}

PublicRunner::~PublicRunner()
{
    if (idleTimer_)
        idleTimer_->Invalidate();
    QMRelease(idleTimer_);
    QMRelease(pipeServer_);
}

PublicRunner* PublicRunner::Make(qmvantor::VantorServer* server)
{
    auto* runner = new PublicRunner(server);
    runner->AutoRelease();
    runner->CreatePipeServer();
    auto* onTick = base::CreateMemberInvocation<system::IQMTimer*, PublicRunner>(runner, &PublicRunner::OnIdleTimer);
    onTick->AutoRelease();
    runner->idleTimer_ = QMRetain(system::WinTimer::Make(IdleSeconds(), onTick, true));
    return runner;
}

void PublicRunner::CreatePipeServer()
{
    try {
        pipeServer_ = QMRetain(io::IQMPipeServer::Make(io::IQMPipeServer::DefaultPipeName()));
    } catch (base::IQMException& e) {
        base::QMException::ThrowFormat("Failed to create communication pipe: %@", e.Message());
    }
    if (auto* endpoint = dynamic_cast<io::WinPipeServer*>(pipeServer_))
        util::LogInfo("Listening on %@", endpoint->SocketPath());
}

void PublicRunner::Run()
{
    {
        // A client reads its hello while its connection waits to be handed out, and its
        // request then puts it ahead of connections that send nothing.
        base::AutoReleaseScope pool;
        server_->Host()->GreetAtAccept(pipeServer_);
    }
    StartThread(this, &PublicRunner::AcceptLoop);
    RunUntilQuit(this, ended_);
}

void PublicRunner::AwaitStopSignal()
{
    const int signal = platform::os::WaitForStopSignal();
    ArmStopDeadline();
    base::AutoReleaseScope pool;
    thread::MonitorLock lock(this);
    if (ended_ || idleExit_)
        return;
    LogStop(signal);
    idleExit_ = true;  // the accept loop's end is ours, not a failure
    pipeServer_->Close();
    Stop(server_->Host());
}

void PublicRunner::AcceptLoop()
{
    while (pipeServer_->IsOpen())
        AcceptOne();
    {
        thread::MonitorLock lock(this);
        if (idleExit_)
            return;
    }
    // The endpoint failed for good: nobody new can reach this instance, so it ends
    // once the clients it has are done instead of waiting for the idle tick.
    base::AutoReleaseScope pool;
    util::LogError("The endpoint is closed: exiting when the open connections end");
    server_->Host()->WaitIdle();
    system::IQMRunLoop::QuitGUILoop();
}

void PublicRunner::AcceptOne()
{
    base::AutoReleaseScope pool;
    try {
        ServeConnection(pipeServer_->Accept());
    } catch (base::IQMException& e) {
        if (pipeServer_->IsOpen())
            e.Log(util::kLogError);
    }
}

void PublicRunner::ServeConnection(io::IQMChannel* channel)
{
    thread::MonitorLock lock(this);
    // Refused after the idle tick closed the endpoint: it goes with the pool.
    if (pipeServer_->IsOpen())
        server_->Host()->ServeAccepted(channel);
}

void PublicRunner::OnIdleTimer(system::IQMTimer*)
{
    thread::MonitorLock lock(this);
    if (server_->Host()->BusyCount() != 0)
        return;
    util::LogInfo("No connection open at the idle check (every %d seconds): exiting", static_cast<int>(IdleSeconds()));
    idleExit_ = true;
    pipeServer_->Close();
    system::IQMRunLoop::QuitGUILoop();
}

// ---- private runner

PrivateRunner::PrivateRunner(qmvantor::VantorServer* server) : server_(server) {}

PrivateRunner::~PrivateRunner()
{
    QMRelease(channels_);
}

PrivateRunner* PrivateRunner::Make(qmvantor::VantorServer* server)
{
    auto* runner = new PrivateRunner(server);
    runner->AutoRelease();
    runner->OpenChannels();
    return runner;
}

int32_t PrivateRunner::GetThreadCount()
{
    IQMString* text = system::IQMEnvironment::GetOption(Literal("-threadCt"), Literal("1"));
    int32_t count = text->IntValue();
    if (count < 1)
        base::QMException::ThrowFormat("Invalid -threadCt parameter: '%@'", text);
    return count;
}

void PrivateRunner::OpenChannels()
{
    IQMString* port = system::IQMEnvironment::GetOption(Literal("-port"), nullptr);
    if (!port)
        base::QMException::ThrowFormat("missing argument: -port");
    int32_t count = GetThreadCount();
    data::IQMMutableList* opened = data::IQMMutableList::Make(0);
    for (int32_t i = 0; i < count; ++i)
        opened->Add(net::IQMTcpSocket::Make(Literal("localhost"), port->IntValue()));
    channels_ = opened->Copy();
}

void PrivateRunner::Run()
{
    StartThread(this, &PrivateRunner::ServeChannels);
    RunUntilQuit(this, ended_);
}

void PrivateRunner::AwaitStopSignal()
{
    const int signal = platform::os::WaitForStopSignal();
    ArmStopDeadline();
    base::AutoReleaseScope pool;
    thread::MonitorLock lock(this);
    if (ended_)
        return;
    LogStop(signal);
    // The serving thread quits the run loop once the host lets it go; the server must
    // not be taken down while that thread is still inside the host.
    ncomm::INCHost* host = server_->Host();
    host->FinishConnections();
    if (!host->WaitIdleFor(kReplySeconds))
        host->CloseConnections();
    if (!host->WaitIdleFor(kStopSeconds))
        system::IQMRunLoop::QuitGUILoop();  // the process ends without its teardown
}

void PrivateRunner::ServeChannels()
{
    // The process ends when the serving ends, however it ends: otherwise the main
    // thread would wait in its run loop for ever.
    base::AutoReleaseScope pool;
    struct QuitOnExit {
        ~QuitOnExit() { system::IQMRunLoop::QuitGUILoop(); }
    } quit;
    try {
        server_->Host()->Serve(channels_);
    } catch (base::IQMException& e) {
        e.Log(util::kLogError);
    }
}

}  // namespace VantorIO
