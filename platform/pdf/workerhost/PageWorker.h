#pragma once
// The service's side of the page workers: PageWorker is what the rest of the service calls
// to open a document, size and draw its pages and bound a reading of its structure. Behind
// it this folder starts the worker processes (platform/pdf/worker) and ends them, keeps the
// idle ones ready, exchanges one record each way with a worker under the page's deadline
// while watching for the client's hang-up, and hands each worker the shared canvas it
// draws into. It draws nothing itself.
//
// Pages of outside documents are opened and drawn in a worker process of our own, with
// limits the kernel holds: the renderer's own loops neither ask for a time-out nor count
// their memory, so the service ends the worker (SIGKILL) when the page's time passes or
// its client hangs up, instead of asking it to stop, and never waits for one alive (ended
// workers are reaped by a thread of their own). Workers are kept warm and reused; one
// found ended or stopped is replaced, and a kept one that ends before it answered anything
// is replaced and asked again once. A worker is started only at its page's turn, outside
// the page's time; workers alive, kept ones included, stay within the turns and a few
// more. Pages drawn at once are bounded by the cores this process may use and by half the
// decode budget at their memory ceiling; a page's time starts when its turn comes, and an
// opening's turn goes on to its first page.
//
// What crosses: the opened document as a descriptor, the page, its pixel size and the
// time left; back a status, the page's natural size and the pixels through a canvas of
// shared memory that each worker is given once (and anew only when a page needs more),
// sized and sealed here. A thumbnail's page is drawn in the same exchange as its size is
// asked. Everything the worker sends is checked here as untrusted.
//
// Threading: a PageWorker belongs to the thread that uses it; several threads each with
// their own draw at once (each holds a worker process of its own). Workers given back are
// kept warm while requests come, and ended once they have been idle a while.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/pdf/drawing/PdfEngine.h"
#include "platform/pdf/worker/PageSizes.h"

namespace platform::pdf {

namespace wire {
struct Ask;
struct Answer;
}  // namespace wire

// The most memory one page's worker may take above its own idle size: 512 MB unless the
// environment variable KALVENOR_PDF_PAGE_MEMORY sets it (bytes, suffix K, M or G); never
// more than what the page's DrawMemory can give.
uint64_t PageMemoryCeiling();

// How long past its time limit a page's worker is let answer before it is ended.
inline constexpr double kPageKillGrace = 0.3;

// The least time a worker is given to start before a page's turn, whatever the page's limit.
inline constexpr double kWorkerStartSeconds = 5.0;

// What a page is drawn at in the same exchange as its size is asked (PageWorker::PageSize).
struct PageFit {
    uint32_t limit = 0;
    uint64_t mostPixels = 0;
};

class PageWorker {
public:
    PageWorker();
    ~PageWorker();
    PageWorker(const PageWorker&) = delete;
    PageWorker& operator=(const PageWorker&) = delete;

    // Opens the document at path (the inode opened here is what the worker reads);
    // answers its page count. Raises PdfError as Document does, kErrCancelled or
    // kErrHungUp when the opening is ended.
    int32_t Open(const std::string& path);
    // The page's natural size in pixels (its box through its matrix at 72 per inch, an
    // extent under half a pixel counted as one). Raises kErrBadPage. With fit, the page is
    // drawn in the same exchange at the size FitPageSize gives (when it is drawable), for
    // the DrawBGRA of that page at that size that follows; a drawing that fails raises here.
    void PageSize(int32_t index, int64_t* width, int64_t* height, const PageFit* fit = nullptr);
    // Draws the page at width × height into rows of 4 bytes a pixel (blue, green, red, 255),
    // rowBytes apart. Raises as PageRef::Draw; kErrOverBudget also when the worker runs out
    // of its memory limit; kErrDamaged when it dies or answers what no worker answers.
    void DrawBGRA(int32_t index, uint32_t width, uint32_t height, uint8_t* pixels, size_t rowBytes);
    // Reads the structure of the document opened as fd in the worker, as qpdf reads it in
    // this process, on the page's time limit (a second at least): raises kErrCancelled when
    // it does not end in time, kErrHungUp, kErrOverBudget past its memory, kErrDamaged
    // when the worker dies or answers what no worker answers.
    void ReadStructure(int fd);
    // What the pages' memory is reserved from; null: nothing is counted.
    void SetDrawMemory(DrawMemory* memory) { memory_ = memory; }
    // The worker's process id, -1 when none is held (tests).
    int Pid() const;

    struct Process;

private:
    struct Held;
    struct Turn;
    // Waits for the page's turn among the pages drawn at once, then reserves its memory
    // from memory_ (the ceiling, at most what it can give), both waits watched for a
    // hang-up and outside the page's time; the bytes the worker may take.
    uint64_t Reserve(Held& held, Turn& turn);
    // Raises the worker's error code; running out of its memory is the budget's error.
    [[noreturn]] void Refused(int32_t code, uint64_t reserve);
    // Sends the ask and waits for its answer, starting a worker when none is held, ending
    // the worker past seconds (and a grace) or once the client hangs up; a drawing that
    // answers past seconds is late. A kept worker found ended before it answered is
    // replaced and asked again once.
    // A drawing needs a canvas of canvasBytes at least: a smaller one is replaced first.
    void Ask(wire::Ask& ask, int fd, wire::Answer& answer, double seconds, uint64_t reserve, bool drawing,
             uint64_t canvasBytes = 0);

    // The time the page has left; raises kErrCancelled once none is.
    double Left() const;

    // A worker for the next ask: a kept one, else one started now, at the page's turn and
    // outside its time (a start is bounded by a page's time of its own).
    void Ready();
    // Copies what the worker drew into its canvas, width × height, into pixels (opaque).
    void CopyDrawn(uint32_t width, uint32_t height, uint8_t* pixels, size_t rowBytes) const;

    Process* process_ = nullptr;
    std::chrono::steady_clock::time_point pageEnd_{};
    // The page the last size ask drew into the worker's canvas, and at what size.
    int32_t drawnIndex_ = -1;
    uint32_t drawnWidth_ = 0, drawnHeight_ = 0;
    bool opened_ = false;       // the next page is the first after the opening, on its time
    bool carriedTurn_ = false;  // the opening's turn, held for the first page
    int document_ = -1;
    DrawMemory* memory_ = nullptr;
};

}  // namespace platform::pdf
