#include "platform/pdf/workerhost/Canvas.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform::pdf::host {

namespace {

// Canvases are made in steps of this, the smallest holding a 256-pixel square thumbnail.
constexpr uint64_t kCanvasStep = uint64_t(256) << 10;

}  // namespace

// Gives the worker a canvas of bytes at least (a multiple of kCanvasStep), sealed at its
// size so that the worker can neither shrink it under this process's reading nor grow it;
// the smaller one it had is let go on both sides.
Outcome GiveCanvas(PageWorker::Process& process, uint64_t bytes, Clock::time_point start, Clock::time_point end,
                   double seconds)
{
    const uint64_t size = std::min(kMaxDrawBytes, (bytes + kCanvasStep - 1) / kCanvasStep * kCanvasStep);
    if (size < bytes)
        return {kErrTooLarge, false};
    const int shared = ::memfd_create("kalvenor-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (shared < 0)
        return {kErrNoMemory, false};
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{shared};
    if (::ftruncate(shared, off_t(size)) != 0 ||
        ::fcntl(shared, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return {kErrNoMemory, false};
    void* mapped = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, shared, 0);
    if (mapped == MAP_FAILED)
        return {kErrNoMemory, false};
    process.DropCanvas();
    process.canvas = static_cast<const uint8_t*>(mapped);
    process.canvasBytes = size;
    wire::Ask ask;
    ask.kind = wire::kCanvas;
    wire::Answer answer;
    Outcome outcome = Exchange(process, ask, shared, answer, start, end, seconds, false);
    if (outcome.failure == kErrNone && answer.code != kErrNone)
        outcome.failure = answer.code == kErrNoMemory ? kErrNoMemory : kErrDamaged;
    if (outcome.failure != kErrNone)
        process.DropCanvas();
    return outcome;
}

}  // namespace platform::pdf::host

namespace platform::pdf {

void PageWorker::CopyDrawn(uint32_t width, uint32_t height, uint8_t* pixels, size_t rowBytes) const
{
    // Copied out, so that what the thumbnail is made from is this process's own: the
    // worker can write its canvas at any time.
    const uint8_t* from = process_->canvas;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + size_t(y) * rowBytes;
        const uint8_t* source = from + size_t(y) * width * 4;
        // The alpha is the service's to say: the page is opaque. Two pixels at a time.
        uint32_t x = 0;
        for (; x + 2 <= width; x += 2) {
            uint64_t pair;
            std::memcpy(&pair, source + 4 * size_t(x), 8);
            pair |= 0xFF000000FF000000u;
            std::memcpy(row + 4 * size_t(x), &pair, 8);
        }
        if (x < width) {
            std::memcpy(row + 4 * size_t(x), source + 4 * size_t(x), 3);
            row[4 * size_t(x) + 3] = 255;
        }
    }
}

}  // namespace platform::pdf
