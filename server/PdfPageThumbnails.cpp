// "createPageThumbnails": one JPEG thumbnail per page of a PDF document, in page order.

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/data/Data.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "foundation/thread/Thread.h"
#include "platform/os/Process.h"
#include "server/Delegate.h"
#include "server/FileCheck.h"
#include "server/Names.h"
#include "server/ThumbnailRotation.h"
#include "server/PdfDocument.h"
#include "thumbmeta/Pixels.h"
#include "thumbmeta/formats/PDFFormat.h"

namespace qmvantor {

namespace {
// Room made ahead in the list; a document's page count is its own claim.
constexpr int32_t kPageListRoomAhead = 256;
// A document whose pages each run out of drawing time would hold the worker for as
// many time limits as it has pages; after this many, the other pages are not drawn.
constexpr int32_t kMaxTimedOutPages = 2;
// An answer is built whole before it is sent: its pages and its JPEG bytes are bounded
// so that one request cannot hold gigabytes. Pages past the byte cap get error maps.
constexpr int32_t kMaxPagesPerAnswer = 1000;
constexpr int64_t kMaxAnswerBytes = int64_t(256) << 20;

[[noreturn]] void ThrowPageNoThumb(qmfoundation::data::IQMString* filePath, int32_t index)
{
    qmfoundation::ncomm::NCException::ThrowFormat(names::kNoThumb, "Failed to create thumb for file '%@' page: %d",
                                                  filePath, static_cast<int>(index));
}

// Threads that draw a document's pages side by side, the request's own among them, at
// most; each opens the document for itself. Page requests drawing at the same time share
// the cores, so under load each draws on its own thread alone.
constexpr int kMaxPageThreads = 4;
// Fewer pages than this per thread are not worth another opening of the document.
constexpr int32_t kLeastPagesPerThread = 4;
std::atomic<int> g_openPageRequests{0};
// Threads drawing pages, the requests' own among them: helpers are started only while
// they are fewer than the cores, as each holds a page worker, and one that waits for its
// turn to draw only holds memory.
std::atomic<int> g_pageThreads{0};

struct OpenPageRequest {
    OpenPageRequest()
    {
        open = g_openPageRequests.fetch_add(1, std::memory_order_relaxed) + 1;
        g_pageThreads.fetch_add(1, std::memory_order_relaxed);
    }
    ~OpenPageRequest()
    {
        g_openPageRequests.fetch_sub(1, std::memory_order_relaxed);
        g_pageThreads.fetch_sub(1, std::memory_order_relaxed);
    }
    OpenPageRequest(const OpenPageRequest&) = delete;
    OpenPageRequest& operator=(const OpenPageRequest&) = delete;
    int open;
};

// A helper's place among the page threads, when there is one below the cores.
bool TakePageThread(int cores)
{
    if (g_pageThreads.fetch_add(1, std::memory_order_relaxed) < cores)
        return true;
    g_pageThreads.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

// The page drawn and encoded; retained. Raises as the drawing does.
qmfoundation::data::IQMMap* DrawPageMap(PdfRenderDocument& document, qmfoundation::data::IQMString* filePath,
                                        int32_t index, uint32_t limit, int32_t quality)
{
    PixelsPtr pixels = document.RenderPageToPixels(index, limit);
    if (!pixels)
        ThrowPageNoThumb(filePath, index);
    if (PixelsPtr scaled = pixels->ScaleToFit(limit, ThumbMetaLib::ScaleChoice::kResizer))
        pixels = std::move(scaled);
    qmfoundation::data::IQMMap* map = Delegate::EncodeThumbnail(pixels, quality);
    if (!map)
        ThrowPageNoThumb(filePath, index);
    map->Retain();
    return map;
}

int64_t MapBytes(qmfoundation::data::IQMMap* map)
{
    if (auto* data = qmfoundation::base::QMCast<qmfoundation::data::IQMData>(map->Get(names::kData)))
        return data->Length();
    return 0;
}

// The reply's own error keys, for one page: the client still gets every page it can draw,
// each at its index.
qmfoundation::data::IQMMap* PageErrorMap(const qmfoundation::ncomm::NCException& error)
{
    return qmfoundation::data::IQMMap::MakeFromPairs(names::kErrReason, error.Why(), names::kErrWhy, error.Message(),
                                                     nullptr);
}

// One page's answer as the threads leave it: its map (retained), or nothing when it was
// not drawn because the answer or the time-outs had already reached their limits.
struct PageSlot {
    qmfoundation::data::IQMMap* map = nullptr;
    bool drawn = false;
    bool timedOut = false;
    int64_t bytes = 0;
};

// The pages of one request, handed out to its threads in page order.
struct PageRequestWork {
    Request* request;
    qmfoundation::data::IQMString* filePath;
    uint32_t limit;
    int32_t quality;
    std::vector<PageSlot> slots;
    std::atomic<int32_t> next{0};
    std::atomic<int64_t> answerBytes{0};
    std::atomic<int32_t> timedOutPages{0};
    std::atomic<bool> cancelled{false};

    // Every thread asks the client itself: the request's own may be in a page of its own,
    // or waiting for the others, when the client hangs up.
    bool Cancelled()
    {
        if (!cancelled && request->ClientGone())
            cancelled = true;
        return cancelled;
    }

    // Draws pages until none is left; pages past the limits seen so far are left undrawn
    // (the answer is put together in page order afterwards, and draws what it still needs).
    void Run(PdfRenderDocument& document, bool requestThread)
    {
        for (;;) {
            if (requestThread && kvxmp::XMP_CancelScope::Cancelled())
                cancelled = true;
            const int32_t index = next.fetch_add(1);
            if (index >= int32_t(slots.size()) || cancelled)
                return;
            if (answerBytes >= kMaxAnswerBytes || timedOutPages >= kMaxTimedOutPages)
                continue;
            Draw(document, index);
        }
    }

    void Draw(PdfRenderDocument& document, int32_t index)
    {
        PageSlot& slot = slots[size_t(index)];
        qmfoundation::base::AutoReleaseScope pool;
        const int32_t timedOutBefore = document.TimedOutPages();
        try {
            slot.map = DrawPageMap(document, filePath, index, limit, quality);
            slot.bytes = MapBytes(slot.map);
            answerBytes += slot.bytes;
        } catch (const qmfoundation::ncomm::NCException& error) {
            slot.map = PageErrorMap(error);
            slot.map->Retain();
        }
        slot.timedOut = document.TimedOutPages() > timedOutBefore;
        if (slot.timedOut)
            ++timedOutPages;
        slot.drawn = true;
    }
};

// A helper thread: the document opened for itself, pages drawn until none is left. A
// document that does not open here leaves its pages to the others.
void HelpDrawPages(PageRequestWork* work)
{
    struct Place {
        ~Place() { g_pageThreads.fetch_sub(1, std::memory_order_relaxed); }
    } place;
    qmfoundation::base::AutoReleaseScope pool;
    qmfoundation::thread::ThreadPriorityScope priority(kThumbnailPriority);
    kvxmp::XMP_CancelScope cancel([work] { return work->Cancelled(); });
    try {
        if (ThumbMetaLib::InitPdfEngineForThread()) {
            PdfRenderDocument document(work->filePath);
            work->Run(document, false);
        }
    } catch (...) {
    }
    ThumbMetaLib::TermPdfEngineForThread();
}
}  // namespace

void Delegate::CreatePageThumbnails(Request* request)
{
    using namespace qmfoundation;
    data::IQMString* filePath = RequirePath(request);
    data::IQMList* sizes = RequireList(request, names::kSizes);
    int32_t quality = ReadQuality(request);
    uint32_t limit = uint32_t(NumberInRange(sizes->Get(0), names::kSizes, 1, kMaxThumbnailSize));
    thread::ThreadPriorityScope priority(kThumbnailPriority);
    kvxmp::XMP_CancelScope cancel = CancelWhenClientGone(request);
    // A folder, a device or a named pipe is no document, and opening a pipe would hold
    // the worker; the library's own open error names it.
    std::string path = filePath->UTF8String();
    if (!WhyNotReadableFile(path).empty())
        ThrowPdfOpenError(platform::pdf::kErrOpenFile, filePath);

    if (!ThumbMetaLib::InitPdfEngineForThread())
        base::QMException::Throw(impl::QMLiteral::Intern("VARa initialization failed"));
    PdfRenderDocument document(filePath);
    int32_t count = document.PageCount();
    if (count > kMaxPagesPerAnswer) {
        ncomm::NCException::ThrowFormat(names::kBadRequest,
                                        "The document '%@' has %d pages; page thumbnails are answered for at most %d",
                                        filePath, static_cast<int>(count), static_cast<int>(kMaxPagesPerAnswer));
    }

    PageRequestWork work;
    work.request = request;
    work.filePath = filePath;
    work.limit = limit;
    work.quality = quality;
    work.slots.resize(size_t(std::max(0, count)));
    {
        OpenPageRequest open;
        // The cores this process may run on: fewer than the machine's when it is pinned.
        // Their share is rounded up: a thread waits on its page's worker as long as it
        // draws, and the page threads in all stay below the cores.
        const int cores = platform::os::UsableCores();
        const int threads = std::min({std::max(1, (cores + open.open - 1) / open.open), kMaxPageThreads,
                                      std::max(1, int(count / kLeastPagesPerThread))});
        std::vector<std::thread> helpers;
        for (int i = 1; i < threads && TakePageThread(cores); ++i) {
            try {
                helpers.emplace_back(HelpDrawPages, &work);
            } catch (const std::exception&) {
                g_pageThreads.fetch_sub(1, std::memory_order_relaxed);
                break;  // no thread to be had: the others draw its pages
            }
        }
        try {
            work.Run(document, true);
        } catch (...) {
            work.cancelled = true;
            for (std::thread& helper : helpers)
                helper.join();
            for (PageSlot& slot : work.slots) {
                if (slot.map)
                    slot.map->Release();
            }
            throw;
        }
        for (std::thread& helper : helpers)
            helper.join();
    }

    // The answer in page order, with the limits applied in that order: a page drawn past
    // them is answered as not drawn, one left undrawn before them is drawn now.
    int64_t answerBytes = 0;
    int32_t timedOutPages = 0;
    data::IQMMutableList* thumbnails = data::IQMMutableList::Make(std::min(count, kPageListRoomAhead));
    for (int32_t index = 0; index < count; ++index) {
        base::AutoReleaseScope pool;
        PageSlot& slot = work.slots[size_t(index)];
        data::IQMMap* map = slot.map;
        slot.map = nullptr;
        try {
            if (answerBytes >= kMaxAnswerBytes) {
                if (map)
                    map->Release();
                map = nullptr;
                ncomm::NCException::ThrowFormat(
                    names::kNoThumb,
                    "Failed to create thumb for file '%@' page: %d (not drawn: the answer reached %d MB)", filePath,
                    static_cast<int>(index), static_cast<int>(kMaxAnswerBytes >> 20));
            }
            if (timedOutPages >= kMaxTimedOutPages) {
                if (map)
                    map->Release();
                map = nullptr;
                ncomm::NCException::ThrowFormat(
                    names::kNoThumb,
                    "Failed to create thumb for file '%@' page: %d (not drawn: %d pages ran out of time)", filePath,
                    static_cast<int>(index), static_cast<int>(kMaxTimedOutPages));
            }
            if (!slot.drawn && !work.cancelled)
                work.Draw(document, index);
            if (!slot.drawn)
                ThrowPageNoThumb(filePath, index);
            if (!map) {
                map = slot.map;
                slot.map = nullptr;
            }
            answerBytes += slot.bytes;
            if (slot.timedOut)
                ++timedOutPages;
            thumbnails->Add(map);
            map->Release();
        } catch (const ncomm::NCException& error) {
            thumbnails->Add(PageErrorMap(error));
        }
    }
    request->Result()->Put(names::kThumbnails, thumbnails);
}

}  // namespace qmvantor
