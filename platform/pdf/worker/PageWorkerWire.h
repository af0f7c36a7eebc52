#pragma once
// What the service and its page worker say to each other: one fixed record a message,
// over a socket pair that keeps messages apart, with at most one descriptor beside it.
// Each ask carries a number the answer repeats, so that an answer to an earlier ask (one
// sent twice, or late) is never taken for the current one; the ready record carries 0.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform::pdf::wire {

constexpr uint32_t kMagic = 0x4b565057;  // "KVPW"
// kStructure: the document's structure read as qpdf reads it, to see that it can be.
// kCanvas: the shared memory that drawings go into from then on, kept by both sides.
// kLetGo: the requests are over for now: the document is closed. It has no answer.
enum Kind : uint32_t { kReady = 1, kPage = 2, kDraw = 3, kStructure = 4, kCanvas = 5, kLetGo = 6 };

struct Ask {
    uint32_t magic = kMagic;
    uint32_t kind = 0;
    int32_t index = -1;  // kPage: -1 asks for the page count alone
    uint32_t width = 0, height = 0;
    uint32_t fresh = 0;  // kPage: the document is opened anew unless it is unchanged
    double seconds = 0;  // kDraw, and kPage with fit: the time the drawing has
    uint32_t sequence = 0;
    // kPage: also draws the page into the canvas at the size FitPageSize gives for limit
    // and mostPixels, when that size is drawable and the canvas holds it.
    uint32_t fit = 0;
    uint32_t limit = 0;
    uint64_t mostPixels = 0;
};

struct Answer {
    uint32_t magic = kMagic;
    int32_t code = 0;
    int64_t pageCount = 0;
    int64_t width = 0, height = 0;
    uint32_t sequence = 0;  // the ask's
    // kPage with fit: the size drawn into the canvas, 0 x 0 when it was not drawn.
    uint32_t drawnWidth = 0, drawnHeight = 0;
};

// Sends one record with at most one descriptor (-1: none); false when the other end is gone
// (or, not waiting, when the socket has no room for it).
bool Send(int socket, const void* record, size_t size, int fd, bool wait = true);
// Receives one record and the descriptor it carries (-1: none; more than one are closed).
// The length received: 0 when the other end closed, negative on an error; a longer
// record than asked for comes back cut, its length told as larger.
ssize_t Receive(int socket, void* record, size_t size, int* fd);

}  // namespace platform::pdf::wire
