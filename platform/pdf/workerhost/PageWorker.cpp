#include "platform/pdf/workerhost/PageWorker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/os/Environment.h"
#include "platform/os/Process.h"
#include "platform/pdf/worker/PageWorkerWire.h"
#include "platform/pdf/workerhost/Canvas.h"
#include "platform/pdf/workerhost/Exchange.h"
#include "platform/pdf/workerhost/StructureReading.h"
#include "platform/pdf/workerhost/WorkerPool.h"
#include "platform/xmp/XMPCore.h"

namespace platform::pdf {

namespace {

using host::Acquire;
using host::Clock;
using host::Exchange;
using host::GiveCanvas;
using host::kHangUpCheckSeconds;
using host::NoteNotStarted;
using host::Outcome;
using host::PageTime;
using host::ReadingTimedOut;
using host::Return;
using host::Seconds;
using host::SetLimits;
using host::Start;
using host::Until;
using host::WorkerJustNotStarted;

constexpr uint64_t kDefaultPageCeiling = uint64_t(512) << 20;

std::optional<uint64_t> ByteSize(const std::string& text)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0)
        return std::nullopt;
    int shift = 0;
    if (*end == 'K' || *end == 'k')
        shift = 10, ++end;
    else if (*end == 'M' || *end == 'm')
        shift = 20, ++end;
    else if (*end == 'G' || *end == 'g')
        shift = 30, ++end;
    if (*end != 0 || value > (ULLONG_MAX >> shift))
        return std::nullopt;
    return uint64_t(value) << shift;
}

}  // namespace

uint64_t PageMemoryCeiling()
{
    static const uint64_t ceiling = [] {
        if (std::optional<std::string> text = platform::os::GetEnv("KALVENOR_PDF_PAGE_MEMORY")) {
            if (std::optional<uint64_t> bytes = ByteSize(*text); bytes && *bytes > 0)
                return *bytes;
        }
        return kDefaultPageCeiling;
    }();
    return ceiling;
}

namespace {

// Pages drawn at once, across the process: no more than the cores this process may run on
// carry, and no more than half the decode budget holds at their ceilings, so that the
// other half stays for the decodes that are not pages. A page waits for its turn before
// its time starts.
std::mutex g_turnLock;
std::condition_variable g_turnFreed;
int g_turnsTaken = 0;
// Turns this thread holds: a thread never waits for a second one (it draws one page at a
// time), so that one holding a turn cannot wait on itself.
thread_local int t_turnsHeld = 0;

void GiveTurn()
{
    std::lock_guard<std::mutex> guard(g_turnLock);
    --g_turnsTaken;
    --t_turnsHeld;
    g_turnFreed.notify_all();
}

int MostPagesAtOnce(const DrawMemory* memory)
{
    uint64_t most = uint64_t(std::max(1, platform::os::UsableCores()));
    if (memory)
        most = std::min(most, memory->Most() / 2 / PageMemoryCeiling());
    return int(std::max<uint64_t>(1, most));
}

}  // namespace

// One page's turn to use a processor, given back when its ask is answered.
struct PageWorker::Turn {
    bool taken = false;
    ~Turn()
    {
        if (taken)
            GiveTurn();
    }
};

// One reservation of the page's memory, given back when the page is answered.
struct PageWorker::Held {
    DrawMemory* memory = nullptr;
    bool taken = false;
    ~Held()
    {
        if (taken)
            memory->Give();
    }
};

PageWorker::PageWorker() = default;

PageWorker::~PageWorker()
{
    if (document_ >= 0)
        ::close(document_);
    if (process_) {
        process_->untried = false;
        Return(process_);
    }
    if (carriedTurn_)
        GiveTurn();
}

uint64_t PageWorker::Reserve(Held& held, Turn& turn)
{
    // Waiting for a turn or for the budget is not the page's time.
    const auto asked = Clock::now();
    if (carriedTurn_) {
        carriedTurn_ = false;
        turn.taken = true;
    } else {
        const int most = MostPagesAtOnce(memory_);
        host::NoteMostInUse(std::max(most, platform::os::UsableCores()));
        std::unique_lock<std::mutex> guard(g_turnLock);
        while (g_turnsTaken >= most && t_turnsHeld == 0) {
            if (kvxmp::XMP_CancelScope::Cancelled())
                Raise(kErrHungUp);
            g_turnFreed.wait_for(guard, Seconds(kHangUpCheckSeconds));
        }
        ++g_turnsTaken;
        ++t_turnsHeld;
        turn.taken = true;
    }
    uint64_t bytes = PageMemoryCeiling();
    if (memory_) {
        bytes = std::min(bytes, memory_->Most());
        if (!memory_->Take(bytes))
            Raise(kErrOverBudget);
        held.memory = memory_;
        held.taken = true;
    }
    // A worker is started only at the page's turn, and outside its time.
    Ready();
    pageEnd_ += Clock::now() - asked;
    return bytes;
}

void PageWorker::Ready()
{
    // A worker's start says nothing of the document: at a short page limit, a busy machine
    // may take longer than the page's time to start one.
    if (!process_)
        process_ = Acquire(Clock::now() + Seconds(std::max(PageTime(), kWorkerStartSeconds)));
}

void PageWorker::Refused(int32_t code, uint64_t reserve)
{
    // The worker's memory is its limit: what it could not have is past the reservation.
    if (code == kErrNoMemory || code == kErrOverBudget) {
        if (memory_)
            memory_->Exceeded(reserve);
        // What the failed page left in its heap is not given back: the next page gets a
        // fresh worker.
        delete process_;
        process_ = nullptr;
        Raise(kErrOverBudget);
    }
    Raise(code);
}

double PageWorker::Left() const
{
    const double left = Until(pageEnd_);
    if (left <= 0)
        Raise(kErrCancelled);
    return left;
}

int PageWorker::Pid() const
{
    return process_ ? int(process_->pid) : -1;
}

void PageWorker::Ask(wire::Ask& ask, int fd, wire::Answer& answer, double seconds, uint64_t reserve, bool drawing,
                     uint64_t canvasBytes)
{
    // The canvas holds the last drawing only until the next ask.
    drawnIndex_ = -1;
    // A worker started again within the ask is within its time.
    const auto start = Clock::now();
    const auto end = start + Seconds(seconds + kPageKillGrace);
    for (bool retried = false;; retried = true) {
        if (!process_)
            process_ = retried ? Start(end) : Acquire(end);
        Process* process = process_;
        SetLimits(*process, std::max(0.0, Until(end)), reserve);
        Outcome outcome;
        if (canvasBytes > process->canvasBytes)
            outcome = GiveCanvas(*process, canvasBytes, start, end, seconds);
        if (outcome.failure == kErrNone)
            outcome = Exchange(*process, ask, fd, answer, start, end, seconds, drawing);
        if (outcome.failure == kErrNone) {
            process->untried = false;
            return;
        }
        // A kept worker that ended before it answered anything (killed while it waited)
        // tells nothing of the document: a new one is asked once, in the time left.
        const bool again = outcome.gone && outcome.failure == kErrDamaged && process->untried && !retried;
        process_ = nullptr;
        delete process;
        if (!again)
            Raise(outcome.failure);
    }
}

int32_t PageWorker::Open(const std::string& path)
{
    if (document_ >= 0)
        ::close(document_);
    document_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info;
    if (document_ >= 0 && (::fstat(document_, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(document_);
        document_ = -1;
    }
    if (document_ < 0)
        Raise(kErrOpenFile);
    // A document whose structure could not be read in a page's time by this request's
    // first road costs it one limit, not a second one here; nor does a worker that just
    // did not start for it.
    if (ReadingTimedOut(info))
        Raise(kErrCancelled);
    if (WorkerJustNotStarted(info))
        Raise(kErrNotStarted);
    wire::Ask ask;
    ask.kind = wire::kPage;
    ask.index = -1;
    ask.fresh = 1;
    wire::Answer answer;
    Held held;
    Turn turn;
    uint64_t reserve = 0;
    try {
        reserve = Reserve(held, turn);
    } catch (const PdfError& e) {
        if (e.Code() == kErrNotStarted)
            NoteNotStarted(info);
        throw;
    }
    pageEnd_ = Clock::now() + Seconds(PageTime());
    opened_ = true;
    Ask(ask, document_, answer, Left(), reserve, false);
    if (answer.code != kErrNone)
        Refused(answer.code, reserve);
    // The turn goes on to the first page: the worker holding the document is not left
    // waiting for another turn.
    turn.taken = false;
    carriedTurn_ = true;
    if (answer.pageCount < 0 || answer.pageCount > INT32_MAX)
        Raise(kErrDamaged);
    return int32_t(answer.pageCount);
}

void PageWorker::PageSize(int32_t index, int64_t* width, int64_t* height, const PageFit* fit)
{
    if (document_ < 0)
        Raise(kErrOpenFile);
    wire::Ask ask;
    ask.kind = wire::kPage;
    ask.index = index;
    wire::Answer answer;
    Held held;
    Turn turn;
    const uint64_t reserve = Reserve(held, turn);
    // The first page goes on with the opening's time; each later one has its own.
    if (!opened_)
        pageEnd_ = Clock::now() + Seconds(PageTime());
    opened_ = false;
    const double seconds = Left();
    // A thumbnail's page is drawn in the same exchange, into a canvas that holds the
    // largest drawing the limit gives.
    uint64_t canvasBytes = 0;
    if (fit) {
        ask.fit = 1;
        ask.limit = fit->limit;
        ask.mostPixels = fit->mostPixels;
        ask.seconds = std::min(DrawTimeLimit(), seconds);
        if (fit->limit > 0)
            canvasBytes = std::min<uint64_t>(uint64_t(fit->limit) * fit->limit * 4, kMaxDrawBytes);
    }
    Ask(ask, document_, answer, seconds, reserve, fit != nullptr, canvasBytes);
    if (answer.code != kErrNone)
        Refused(answer.code, reserve);
    // A 16.16 extent is below 2^15 pixels a side.
    if (answer.width < 0 || answer.height < 0 || answer.width > 65536 || answer.height > 65536)
        Raise(kErrDamaged);
    *width = answer.width;
    *height = answer.height;
    if (fit && (answer.drawnWidth != 0 || answer.drawnHeight != 0)) {
        // What was drawn must be what the size asked gives, and within the canvas.
        uint32_t expectedWidth = 0, expectedHeight = 0;
        FitPageSize(answer.width, answer.height, fit->limit, fit->mostPixels, &expectedWidth, &expectedHeight);
        if (answer.drawnWidth != expectedWidth || answer.drawnHeight != expectedHeight ||
            !DrawableSize(expectedWidth, expectedHeight) ||
            uint64_t(expectedWidth) * expectedHeight * 4 > process_->canvasBytes)
            Raise(kErrDamaged);
        drawnIndex_ = index;
        drawnWidth_ = expectedWidth;
        drawnHeight_ = expectedHeight;
    }
}

void PageWorker::DrawBGRA(int32_t index, uint32_t width, uint32_t height, uint8_t* pixels, size_t rowBytes)
{
    if (document_ < 0)
        Raise(kErrOpenFile);
    if (width == 0 || height == 0)
        Raise(kErrPageSize);
    const uint64_t bytes = uint64_t(width) * height * 4;
    if (width > 0x7FFF || height > 0x7FFF || bytes > kMaxDrawBytes || rowBytes < uint64_t(width) * 4)
        Raise(kErrTooLarge);
    // Drawn already with its size.
    if (process_ && drawnIndex_ == index && drawnWidth_ == width && drawnHeight_ == height) {
        drawnIndex_ = -1;
        CopyDrawn(width, height, pixels, rowBytes);
        return;
    }
    Held held;
    Turn turn;
    const uint64_t reserve = Reserve(held, turn);
    wire::Ask ask;
    ask.kind = wire::kDraw;
    ask.index = index;
    ask.width = width;
    ask.height = height;
    ask.seconds = std::min(DrawTimeLimit(), Left());
    wire::Answer answer;
    Ask(ask, -1, answer, ask.seconds, reserve, true, bytes);
    if (answer.code != kErrNone)
        Refused(answer.code, reserve);
    CopyDrawn(width, height, pixels, rowBytes);
}

void PageWorker::ReadStructure(int fd)
{
    wire::Ask ask;
    ask.kind = wire::kStructure;
    ask.seconds = PageTime();
    wire::Answer answer;
    Held held;
    Turn turn;
    const uint64_t reserve = Reserve(held, turn);
    Ask(ask, fd, answer, ask.seconds, reserve, true);
    if (answer.code != kErrNone)
        Refused(answer.code, reserve);
}

}  // namespace platform::pdf
