#pragma once
// What the page worker keeps once it is started: a worker runs whatever code a damaged
// document can make the renderer run, so it is left able to read its document (handed
// over as a descriptor), the fonts and the fonts' configuration, to answer on its socket
// and to end, and to do nothing else.

namespace platform::pdf {

// Confines the calling process, started and with its fonts' configuration loaded:
// closes every descriptor above socket, takes its limits (no core file, no file written,
// no process started, 256 descriptors), makes it undumpable, drops every capability,
// keeps its files to the fonts' where the kernel has Landlock, and allows only the
// system calls the drawing makes, signals only to itself and the socket only to
// socket. False when a step that must hold did not.
bool ConfineWorker(int socket);

// Whether the worker's files are kept to the fonts' (the kernel has Landlock); known
// once ConfineWorker has answered.
bool WorkerFilesConfined();

}  // namespace platform::pdf
