#include "server/ServerMain.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <exception>
#include <unistd.h>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"
#include "foundation/system/Environment.h"
#include "foundation/util/Log.h"
#include "foundation/util/LogTerminate.h"
#include "platform/ipc/LocalSocket.h"
#include "platform/os/TempJournal.h"
#include "server/VantorServer.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;
using data::IQMString;

constexpr const char* kApplicationName = "KalvenorLx3";

IQMString* Literal(const char* text)
{
    return impl::QMLiteral::Intern(text);
}

void OnFatalSignal(int)
{
    _exit(kExitFatalSignal);
}

// A fault ends the process at once with its own code; a closed peer is an error of
// the write, not the end of the process.
void InstallSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = &OnFatalSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS})
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void SetWorkingDirectory()
{
    base::AutoReleaseScope pool;
    system::IQMEnvironment* environment = system::IQMEnvironment::Shared();
    environment->SetCurrentDirectory(system::PathRemoveFileSpec(environment->ModuleFile()));
}

void SetUpLogging()
{
    base::AutoReleaseScope pool;
    if (system::IQMEnvironment::HasOption(Literal("-debug"))) {
        util::SharedLog()->SetLevel(util::kLogDebug);
        return;
    }
    system::IQMEnvironment* environment = system::IQMEnvironment::Shared();
    IQMString* null = environment->NullDevice();
    environment->ReopenStdin(null, Literal("r"));
    environment->ReopenStdout(null, Literal("a"));
    environment->ReopenStderr(null, Literal("a"));
    if (IQMString* folder = environment->GetEnv(Literal("KOVRA_NCOMM_logdir"), nullptr)) {
        IQMString* name = IQMString::MakeFormatted("KalvenorLx3-%d.log", static_cast<int>(environment->ProcessId()));
        environment->ReopenStderr(system::PathCombine(folder, name), Literal("a"));
        return;
    }
    util::IQMLog* eventLog = win32::EventLog::Make(Literal(kApplicationName));
    eventLog->SetLevel(util::kLogError);
    util::SetSharedLog(eventLog);
}

// The temporary names that an earlier run left when it crashed go before the first
// request; this run records its own in the same folder.
void StartTempJournal()
{
    std::string runtime;
    platform::ipc::Status status = platform::ipc::UserRuntimeDir(runtime);
    int error = status ? platform::os::StartTempJournal(runtime + "/kalvenor-temp") : status.error;
    if (error != 0)
        util::LogError("No journal of temporary names <%d>: %s", error, std::strerror(error));
}

void ServeUntilDone()
{
    SetWorkingDirectory();
    SetUpLogging();
    StartTempJournal();
    VantorServer server;
    server.Run();
}

}  // namespace

void EndProcess(int code)
{
    std::fflush(nullptr);
    _exit(code);
}

int ServerMain()
{
    util::InstallTerminateLog();
    try {
        InstallSignalHandlers();
        ServeUntilDone();
        return kExitOrderly;
    } catch (base::IQMException& e) {
        e.Log(util::kLogFatal);
    } catch (std::exception& e) {
        util::LogFatal("Exception: %s", e.what());
    } catch (...) {
        util::LogFatal("<Uncaught exception>");
    }
    return kExitException;
}

}  // namespace qmvantor
