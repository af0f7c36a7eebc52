// The worker process's side of PageWorker: it confines itself, then opens and draws what
// the service asks, one page at a time.

#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>
#include <qpdf/QPDF.hh>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/pdf/drawing/PdfEngine.h"
#include "platform/pdf/worker/PageSizes.h"
#include "platform/pdf/worker/PageWorkerProcess.h"
#include "platform/xmp/FdInputSource.h"
#include "platform/pdf/worker/PageWorkerWire.h"
#include "platform/pdf/worker/WorkerConfinement.h"

namespace platform::pdf {

using kvxmp::FdInputSource;

namespace {

volatile sig_atomic_t g_allocationFailed = 0;

struct Opened {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec changed{};
    std::unique_ptr<Document> document;

    ~Opened() { Close(); }
    void Close()
    {
        document.reset();
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // Whether the document open is the one of info: the same file, and for a fresh open
    // (another request's) also unchanged since. Within a request the document stays what
    // was opened, and a file cut meanwhile is found by the document itself.
    bool Same(const struct stat& info, bool fresh) const
    {
        return document && info.st_dev == device && info.st_ino == inode &&
               (!fresh || (info.st_size == size && info.st_ctim.tv_sec == changed.tv_sec &&
                           info.st_ctim.tv_nsec == changed.tv_nsec));
    }
};

// The shared memory the service gave this worker for its drawings: mapped once, until
// the service gives another.
struct Canvas {
    uint8_t* at = nullptr;
    size_t size = 0;

    ~Canvas() { Drop(); }
    void Drop()
    {
        if (at)
            ::munmap(at, size);
        at = nullptr;
        size = 0;
    }
};

// Whether a drawing of width x height goes into the canvas, within the sizes the service
// draws at all.
bool Drawable(const Canvas& canvas, uint32_t width, uint32_t height)
{
    return DrawableSize(width, height) && uint64_t(width) * height * 4 <= canvas.size;
}

// Draws the page into the canvas at width x height, rows packed, within seconds.
void DrawIntoCanvas(const PageRef& page, const Canvas& canvas, uint32_t width, uint32_t height, double seconds)
{
    SetDrawTimeLimit(seconds);
    const FixedRect destination{0, Fixed(int64_t(height) << 16), Fixed(int64_t(width) << 16), 0};
    page.DrawBGRA(destination, canvas.at, size_t(width) * 4);
}

int32_t CodeOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PdfError& e) {
        return e.Code();
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    } catch (...) {
        return kErrDamaged;
    }
}

// The page (the document of fd, opened again only when it is another file), drawn into
// the canvas when the ask fits it.
void AnswerPage(Opened& opened, const Canvas& canvas, int fd, const wire::Ask& ask, wire::Answer& answer, int fault)
{
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        if (fd >= 0)
            ::close(fd);
        answer.code = kErrOpenFile;
        return;
    }
    if (opened.Same(info, ask.fresh != 0)) {
        ::close(fd);
    } else {
        opened.Close();
        opened.fd = fd;
        opened.device = info.st_dev;
        opened.inode = info.st_ino;
        opened.size = info.st_size;
        opened.changed = info.st_ctim;
        opened.document = std::make_unique<Document>(Document::kOpenFd, fd);
    }
    answer.pageCount = opened.document->PageCount();
    if (ask.index >= 0) {
        PageRef page(*opened.document, ask.index);
        const FixedRect device = TransformRect(page.Matrix(), page.Box());
        answer.width = PagePixelExtent(int64_t(device.right) - device.left);
        answer.height = PagePixelExtent(int64_t(device.top) - device.bottom);
        uint32_t width = 0, height = 0;
        if (ask.fit)
            FitPageSize(answer.width, answer.height, ask.limit, ask.mostPixels, &width, &height);
        if (ask.fit && Drawable(canvas, width, height)) {
            if (ask.index == fault)
                __builtin_trap();  // the tests' way to make a worker crash (an illegal instruction)
            // Set first: a failure from here on is the drawing's, not the opening's.
            answer.drawnWidth = width;
            answer.drawnHeight = height;
            DrawIntoCanvas(page, canvas, width, height, ask.seconds);
        }
    }
}

// Maps the canvas the service sends; the old one is let go.
void AnswerCanvas(Canvas& canvas, int fd, wire::Answer& answer)
{
    canvas.Drop();
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size <= 0 || uint64_t(info.st_size) > kMaxDrawBytes) {
        if (fd >= 0)
            ::close(fd);
        answer.code = kErrTooLarge;
        return;
    }
    void* mapped = ::mmap(nullptr, size_t(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        answer.code = kErrNoMemory;
        return;
    }
    canvas.at = static_cast<uint8_t*>(mapped);
    canvas.size = size_t(info.st_size);
}

// Closes a descriptor the worker was handed, however its answer ends.
struct DescriptorCloser {
    int fd;
    ~DescriptorCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads the document's structure as the structure roads do (recovery on, warnings kept
// quiet). That it ended is the answer: how it ended is for those roads to find, their own
// reading then taking no longer than this one did.
void AnswerStructure(int fd, wire::Answer& answer)
{
    const DescriptorCloser closer{fd};
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        answer.code = kErrOpenFile;
        return;
    }
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(true);
        pdf.processInputSource(std::make_shared<FdInputSource>(::dup(fd), "document"));
    } catch (const std::bad_alloc&) {
        answer.code = kErrNoMemory;
    } catch (const std::exception&) {
    }
}

void AnswerDraw(Opened& opened, const Canvas& canvas, int fd, const wire::Ask& ask, int fault)
{
    const DescriptorCloser closer{fd};
    if (!opened.document)
        Raise(kErrOpenFile);
    if (ask.index == fault)
        __builtin_trap();  // the tests' way to make a worker crash (an illegal instruction)
    if (!Drawable(canvas, ask.width, ask.height))
        Raise(kErrTooLarge);
    DrawIntoCanvas(PageRef(*opened.document, ask.index), canvas, ask.width, ask.height, ask.seconds);
}

// What the renderer does when an allocation fails is often to give up (abort) or to go on
// with what it did not get (a fault): the page is then told as out of its memory, in the
// answer to the ask being served, before the signal ends the worker. Without a failed
// allocation the worker just dies, and its page is damaged.
volatile sig_atomic_t g_answerSocket = -1;
volatile sig_atomic_t g_answering = 0;  // the sequence of the ask being served

void EndAfterAllocationFailure(int)
{
    if (g_allocationFailed && g_answerSocket >= 0) {
        wire::Answer answer;
        answer.code = kErrNoMemory;
        answer.sequence = uint32_t(g_answering);
        (void)wire::Send(g_answerSocket, &answer, sizeof answer, -1);
        g_answerSocket = -1;
    }
    // Handled once (SA_RESETHAND): on return the signal ends the worker as it would have.
}

void TellAllocationFailuresAtEnd(int socket)
{
    g_answerSocket = socket;
    struct sigaction action {};
    action.sa_handler = EndAfterAllocationFailure;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS})
        (void)::sigaction(signal, &action, nullptr);
}

}  // namespace

void EndWorker(int code)
{
    ::_exit(code);
}

void NoteAllocationFailure()
{
    g_allocationFailed = 1;
}

bool PrepareWorker(int socket)
{
    // What a page would otherwise load behind the filter: the library and the fonts'
    // configuration.
    if (!StartThread())
        return false;
    FcInit();
    TellAllocationFailuresAtEnd(socket);
    return ConfineWorker(socket);
}

int RunPageWorker(int socket, int fault)
{
    if (!PrepareWorker(socket))
        return 1;
    wire::Answer ready;
    if (!wire::Send(socket, &ready, sizeof ready, -1))
        return 1;
    Opened opened;
    Canvas canvas;
    for (;;) {
        wire::Ask ask;
        int fd = -1;
        const ssize_t got = wire::Receive(socket, &ask, sizeof ask, &fd);
        if (got <= 0)
            return 0;  // the service is gone
        wire::Answer answer;
        g_allocationFailed = 0;
        if (got == ssize_t(sizeof ask))
            answer.sequence = ask.sequence;
        g_answering = sig_atomic_t(answer.sequence);
        if (got == ssize_t(sizeof ask) && ask.magic == wire::kMagic && ask.kind == wire::kLetGo) {
            if (fd >= 0)
                ::close(fd);
            // The heap is left as it is: trimmed, the next document's first page would
            // pay for its memory again, several milliseconds a page.
            opened.Close();
            continue;
        }
        if (got != ssize_t(sizeof ask) || ask.magic != wire::kMagic) {
            if (fd >= 0)
                ::close(fd);
            answer.code = kErrDamaged;
        } else {
            try {
                if (ask.kind == wire::kPage)
                    AnswerPage(opened, canvas, fd, ask, answer, fault);
                else if (ask.kind == wire::kDraw)
                    AnswerDraw(opened, canvas, fd, ask, fault);
                else if (ask.kind == wire::kStructure)
                    AnswerStructure(fd, answer);
                else if (ask.kind == wire::kCanvas)
                    AnswerCanvas(canvas, fd, answer);
                else
                    answer.code = kErrDamaged;
            } catch (...) {
                answer.code = CodeOf(std::current_exception());
                const bool drawing = answer.drawnWidth != 0;
                answer.drawnWidth = answer.drawnHeight = 0;
                // A document that failed to open is not kept; a page that failed to draw
                // says nothing of the opening.
                if (ask.kind == wire::kPage && answer.code != kErrBadPage && !drawing)
                    opened.Close();
            }
        }
        if (g_allocationFailed && (answer.code == kErrNone || ask.kind != wire::kPage || ask.fit)) {
            answer.code = kErrNoMemory;
            // What the document left behind may be cut short as well.
            opened.Close();
        }
        if (!wire::Send(socket, &answer, sizeof answer, -1))
            return 0;
    }
}

}  // namespace platform::pdf
