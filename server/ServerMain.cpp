#include "server/ServerMain.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <typeinfo>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"
#include "foundation/io/NamedPipe.h"
#include "foundation/system/Environment.h"
#include "foundation/util/Encoding.h"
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
// Heaps for the service's threads. Each keeps up to kKeptFreeBytes at its top through any
// trim, so an idle service holds that much per heap: one per thread ever busy at once
// (eight per processor by default) held hundreds of megabytes after a busy hour.
constexpr int kHeaps = 4;
// What the heap may keep free once no connection is open: an idle service holds about
// what it held at its start, however much the last clients' requests took.
constexpr size_t kIdleKeptFreeBytes = size_t(1) << 20;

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
    {"-port", "N", "the parent's TCP port (-privateInstance needs it)"},
    {"-threadCt", "N", "connections to open to the parent (with -privateInstance; default 1)"},
    {"-idleTimeout", "S",
     "a public instance looks every S seconds (1 to 31536000, default 120)\n"
     "and ends when no connection is open at that moment"},
};
static_assert(VantorIO::kIdleSeconds == 120.0, "the help text names the default idle time");

// What the connections closed at the end of a stop have to let their threads go.
constexpr double kLastStopSeconds = 0.5;

// The longest idle period a command line may ask for: a year.
constexpr long long kMaxIdleSeconds = 365LL * 24 * 3600;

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
                 "\nSIGTERM, SIGINT (Ctrl-C) and SIGHUP end it in order.\n"
                 "Exit codes: 0 orderly end, 66 failure (logged; also when another instance serves),\n"
                 "99 fatal signal, %d bad command line.\n",
                 "-h, --help", kExitUsage);
}

// A whole number of seconds from 1 to a year, as the idle period wants it.
bool IsIdleSeconds(const char* text)
{
    long long seconds = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        seconds = seconds * 10 + (*p - '0');
        if (seconds > kMaxIdleSeconds)
            return false;
    }
    return *text && seconds > 0;
}

// One line on err that says what is wrong; nothing has started.
[[gnu::format(printf, 2, 3)]] int RefuseCommandLine(std::FILE* err, const char* format, ...)
{
    std::fputs("KalvenorLx4: ", err);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(err, format, arguments);
    va_end(arguments);
    std::fputs(" (KalvenorLx4 --help lists the options)\n", err);
    return kExitUsage;
}

IQMString* Literal(const char* text)
{
    return impl::QMLiteral::Intern(text);
}

// A fault ends the process at once with its own code; a closed peer is an error of
// the write, not the end of the process; SIGTERM, SIGINT and SIGHUP (the terminal of
// `make run` closed) wait for the runner, which ends the service in order. Called
// before any thread starts.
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

// A second public instance of the same user would be refused the endpoint only once
// its libraries are up, and without -debug would say so to the system log alone. Asked
// first, it says why where the person who started it looks, and touches nothing of the
// running instance's.
bool AnotherInstanceServes()
{
    base::AutoReleaseScope pool;
    if (system::IQMEnvironment::HasOption(Literal("-privateInstance")))
        return false;
    std::string path;
    IQMString* name = io::IQMPipeServer::DefaultPipeName();
    if (!platform::ipc::SocketPathForPipeName(name->CString(util::UTF8::Shared()), path) ||
        !platform::ipc::IsServed(path))
        return false;
    std::fprintf(stderr, "KalvenorLx4: another instance is serving %s\n", path.c_str());
    return true;
}

int ServeUntilDone()
{
    SetWorkingDirectory();
    if (AnotherInstanceServes())
        return kExitException;
    SetUpLogging();
    StartTempJournal();
    {
        std::optional<VantorServer> server;
        try {
            server.emplace();
        } catch (...) {
            // No request ran: a start that failed (another instance took the endpoint
            // first, for one) leaves no journal beside the running instance's.
            platform::os::StopTempJournal();
            throw;
        }
        server->Host()->SetIdleHook([] { (void)platform::os::ReturnFreedMemory(kIdleKeptFreeBytes); });
        server->Run();
        // After a stop signal the requests running send their replies, if they can in time;
        // then the connections of those still handled close (their handlers see the client
        // gone) while replies on their way go on for the rest of the stop's time.
        ncomm::INCHost* host = server->Host();
        if (!host->WaitIdleFor(VantorIO::kReplySeconds)) {
            host->CloseAllButReplies();
            if (!host->WaitIdleFor(VantorIO::kStopSeconds))
                host->CloseConnections();
        }
        if (!host->WaitIdleFor(kLastStopSeconds)) {
            // The libraries cannot be taken down under a running request. The journal
            // stays, so that the next start removes what those requests leave.
            util::LogError("Requests still running %g seconds after the stop: ending without them",
                           VantorIO::kReplySeconds + VantorIO::kStopSeconds);
            EndProcess(kExitOrderly);
        }
    }
    // Every temporary name is gone with the requests that made them.
    platform::os::StopTempJournal();
    return kExitOrderly;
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
    bool privateInstance = false;
    bool port = false;
    for (int i = 1; i < argc; ++i) {
        const OptionInfo* option = FindOption(argv[i]);
        if (!option)
            return RefuseCommandLine(err, "unknown option '%s'", argv[i]);
        privateInstance |= !std::strcmp(option->name, "-privateInstance");
        if (!option->value)
            continue;
        if (i + 1 == argc)
            return RefuseCommandLine(err, "%s needs a value", option->name);
        const char* value = argv[++i];
        port |= !std::strcmp(option->name, "-port");
        if (!std::strcmp(option->name, "-idleTimeout") && !IsIdleSeconds(value))
            return RefuseCommandLine(err, "-idleTimeout wants whole seconds from 1 to %lld, not '%s'", kMaxIdleSeconds,
                                     value);
    }
    if (privateInstance && !port)
        return RefuseCommandLine(err, "-privateInstance needs -port N, the parent's port");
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
    (void)platform::os::LimitHeapsTo(kHeaps);
    try {
        InstallSignalHandlers();
        return ServeUntilDone();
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
