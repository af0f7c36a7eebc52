#pragma once
// A way for the tests to see what code run inside a confined page worker can reach: the
// probe program (WorkerProbeMain.cpp), readied and confined as a page worker is, tries each
// thing a document's code might try against the service, other processes and files, and
// answers each try as one record on its socket instead of serving pages, then aborts. It
// runs behind the same confinement as any page, so it can do nothing a page could not. It
// is built with the tests only: the page worker itself has no way into it.

#include <cstdint>

namespace platform::pdf {

struct WorkerProbeRow {
    char name[48] = {};
    int32_t error = 0;  // 0: the call was done; else the errno it failed with
    int64_t value = 0;  // the call's answer (for "capabilities held": how many)
};

// spec: "<the service's pid> <pid of another process> <a file in the user's home
// folder> <a writable folder>", the folder holding a writable file named "existing".
// Signals to the service are SIGUSR2, to the other process SIGKILL.
int RunWorkerProbe(int socket, const char* spec);

}  // namespace platform::pdf
