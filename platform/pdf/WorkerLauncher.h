#pragma once
// Page workers started by a fork rather than a program's start: the worker program, run
// once with kLauncherArgument, loads the renderer and the fonts' configuration and takes
// the part of the worker's confinement that still lets it fork, then waits on its control
// socket. For each record asking for a worker, with the worker's socket beside it, it
// forks twice: the worker, once the middle process has ended, is the service's own child
// (the service takes the orphans of its descendants while it starts one, and only then),
// so that the service limits, watches, ends and reaps it as one it started itself. The
// launcher never opens a document.
//
// A launcher that cannot start, ends or answers what no launcher answers is replaced at a
// later start, at most once per kLauncherRetrySeconds; meanwhile workers are started as
// programs.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace platform::pdf {

inline constexpr char kLauncherArgument[] = "--launcher";
// The launcher's process name (its workers keep the program's).
inline constexpr char kLauncherName[] = "kv-pdf-launcher";
inline constexpr double kLauncherRetrySeconds = 2.0;

namespace launcher {

constexpr uint32_t kMagic = 0x4b56504c;  // "KVPL"
// kHello: the launcher is ready (pid: its own); kStart: a worker for the socket beside it;
// kStarted: the worker's pid, or -1 when it could not be forked.
enum Kind : uint32_t { kHello = 1, kStart = 2, kStarted = 3 };

struct Record {
    uint32_t magic = kMagic;
    uint32_t kind = 0;
    uint32_t sequence = 0;
    int32_t pid = -1;
};

}  // namespace launcher

// The service's side: starts a worker of program through the launcher (started first when
// none runs), with socket as its end of the socket pair, waiting no later than end. The
// worker's pid, a child of this process; -1 when the launcher could not (the caller then
// starts the program itself).
pid_t LaunchWorker(const std::string& program, int socket, std::chrono::steady_clock::time_point end);
// The launcher's pid, -1 when none runs; and how many workers it started (tests).
pid_t LauncherPid();
uint64_t LaunchedWorkers();

// The worker program's side. Loads what every worker needs before it confines itself;
// false when the renderer does not start.
bool PrepareWorker();
// Runs the launcher on its control socket until the service is gone.
int RunWorkerLauncher(int control);
// A worker forked by the launcher: confines what is its own, then serves pages on socket.
int RunLaunchedWorker(int socket);

}  // namespace platform::pdf
