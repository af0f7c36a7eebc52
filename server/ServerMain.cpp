#include "server/ServerMain.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"
#include "foundation/system/Environment.h"
#include "foundation/util/Log.h"
#include "foundation/util/LogTerminate.h"
#include "platform/ipc/LocalSocket.h"
#include "platform/os/Memory.h"
#include "platform/os/Signals.h"
#include "platform/os/TempJournal.h"
#include "server/Names.h"
#include "server/Runners.h"
#include "server/VantorServer.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;
using data::IQMString;

// Heap blocks from this size up are mapped on their own (see ServerMain).
constexpr size_t kMappedBlockBytes = size_t(1) << 20;
constexpr size_t kKeptFreeBytes = size_t(8) << 20;

// The options the service reads; a value option takes the next argument as it stands.
struct OptionInfo {
    const char* name;
    const char* value;  // null for a flag
    const char* help;
};

const OptionInfo kOptions[] = {
    {"-debug", nullptr,
     "log to standard error at the debug level (without it: a log file in\n"
     "$KOVRA_NCOMM_logdir when set, else errors only, to the system log)"},
    {"-privateInstance", nullptr, "serve a parent over loopback TCP instead of the per-user socket"},
    {"-port", "N", "the parent's TCP port (with -privateInstance)"},
    {"-threadCt", "N", "connections to open to the parent (with -privateInstance; default 1)"},
    {"-idleTimeout", "S", "seconds without a client before a public instance ends (default 120)"},
};
static_assert(VantorIO::kIdleSeconds == 120.0, "the help text names the default idle time");

bool IsHelp(const char* argument)
{
    return !std::strcmp(argument, "-h") || !std::strcmp(argument, "-help") || !std::strcmp(argument, "--help");
}

const OptionInfo* FindOption(const char* argument)
{
    for (const OptionInfo& option : kOptions) {
        if (!std::strcmp(argument, option.name))
            return &option;
    }
    return nullptr;
}

void PrintHelp(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: KalvenorLx4 [options]\n"
                 "The thumbnail and metadata service. A public instance listens on the per-user socket\n"
                 "$XDG_RUNTIME_DIR/com.kovra.kalvenorLx4-<user> (else /tmp/kalvenor-<uid>/...); one runs per user.\n"
                 "\nOptions:\n");
    for (const OptionInfo& option : kOptions) {
        char left[32];
        std::snprintf(left, sizeof left, "%s%s%s", option.name, option.value ? " " : "",
                      option.value ? option.value : "");
        // Continuation lines of a help text line up under its first line.
        std::fprintf(out, "  %-18s ", left);
        for (const char* p = option.help; *p; ++p) {
            std::fputc(*p, out);
            if (*p == '\n')
                std::fprintf(out, "  %-18s ", "");
        }
        std::fputc('\n', out);
    }
    std::fprintf(out,
                 "  %-18s print this help and exit\n"
                 "\nExit codes: 0 orderly end, 66 failure (logged), 99 fatal signal, %d bad command line.\n",
                 "-h, --help", kExitUsage);
}

IQMString* Literal(const char* text)
{
    return impl::QMLiteral::Intern(text);
}

// A fault ends the process at once with its own code; a closed peer is an error of
// the write, not the end of the process; SIGTERM and SIGINT wait for the runner, which
// ends the service in order. Called before any thread starts.
void InstallSignalHandlers()
{
    int error = platform::os::EndOnFaultsAndIgnoreBrokenPipes(kExitFatalSignal);
    if (error == 0)
        error = platform::os::HoldStopSignals();
    if (error != 0)
        util::LogFatal("Cannot install the signal handlers: %s", std::strerror(error));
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
    util::IQMLog* eventLog = win32::EventLog::Make(Literal(names::kApplicationName));
    eventLog->SetLevel(util::kLogError);
    util::SetSharedLog(eventLog);
}

// The exception that ends the service; no trace is captured here, so no "Trace:"
// line unless there is one.
void LogEnding(const base::IQMException& e)
{
    if (e.Trace()) {
        e.Log(util::kLogFatal);
        return;
    }
    util::LogFatal("%@: %@", impl::ClassNameOf(typeid(e)), e.Message());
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
    {
        VantorServer server;
        server.Run();
        // After a stop signal the requests running send their replies, if they can in time.
        if (!server.Host()->WaitIdleFor(VantorIO::kReplySeconds))
            server.Host()->CloseConnections();
        if (!server.Host()->WaitIdleFor(VantorIO::kStopSeconds)) {
            // The libraries cannot be taken down under a running request. The journal
            // stays, so that the next start removes what those requests leave.
            util::LogError("Requests still running %g seconds after the stop: ending without them",
                           VantorIO::kStopSeconds);
            EndProcess(kExitOrderly);
        }
    }
    // Every temporary name is gone with the requests that made them.
    platform::os::StopTempJournal();
}

}  // namespace

std::optional<int> CheckCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err)
{
    for (int i = 1; i < argc; ++i) {
        if (IsHelp(argv[i])) {
            PrintHelp(out);
            return kExitOrderly;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const OptionInfo* option = FindOption(argv[i]);
        if (!option) {
            std::fprintf(err, "KalvenorLx4: unknown option '%s' (KalvenorLx4 --help lists the options)\n", argv[i]);
            return kExitUsage;
        }
        if (option->value && i + 1 < argc)
            ++i;
    }
    return std::nullopt;
}

void EndProcess(int code)
{
    std::fflush(nullptr);
    platform::os::ExitImmediately(code);
}

int ServerMain()
{
    util::InstallTerminateLog();
    // Decoded frames and pictures of a megabyte and more go back to the system when their
    // request frees them, instead of staying with the idle service.
    (void)platform::os::MapBlocksFrom(kMappedBlockBytes);
    // Page thumbnails take and free a few hundred kilobytes per page on each drawing thread;
    // handing that back at once cost them a fifth of their time in address-translation
    // flushes. A request that leaves much more than this free still gives it back.
    (void)platform::os::KeepFreedMemoryUpTo(kKeptFreeBytes);
    try {
        InstallSignalHandlers();
        ServeUntilDone();
        return kExitOrderly;
    } catch (base::IQMException& e) {
        LogEnding(e);
    } catch (std::exception& e) {
        util::LogFatal("Exception: %s", e.what());
    } catch (...) {
        // The last handler of the process: whatever reaches it ends the service with 66.
        util::LogFatal("<Uncaught exception>");
    }
    return kExitException;
}

}  // namespace qmvantor
