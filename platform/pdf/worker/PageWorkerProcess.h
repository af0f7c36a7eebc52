#pragma once
// The page worker process: a program of its own (KalvenorLx4PdfWorker) that the service
// starts beside it for each page worker it keeps. Once started it loads the library and the
// fonts' configuration, confines itself (WorkerConfinement.h: what it may still do) and
// then serves the service's asks, one record each way (PageWorkerWire.h), drawing pages
// with the engine into the canvas the service gave it. Nothing here runs in the service:
// the service's side, which starts, keeps and talks to these processes, is
// platform/pdf/workerhost.

namespace platform::pdf {

// Readies the worker started with socket: brings the library up, loads the fonts'
// configuration, and confines the process. False when it cannot be confined.
bool PrepareWorker(int socket);
// No page: what a worker crashes on when it is not made to crash.
inline constexpr int kNoFaultPage = -2;

// The worker's own side: prepares it, then serves the service's asks on the socket until
// it closes. It crashes on the page of index fault: a way in for the tests of what the
// service makes of a worker that dies, which only a worker built for them uses.
int RunPageWorker(int socket, int fault = kNoFaultPage);
// Ends the worker process at once with the code.
[[noreturn]] void EndWorker(int code);
// Tells the worker's page that an allocation failed: it then answers the budget's error,
// whatever the renderer made of the failure. Safe anywhere (it only sets a flag).
void NoteAllocationFailure();

}  // namespace platform::pdf
