// "createPageThumbnails": one JPEG thumbnail per page of a PDF document, in page order.

#include <algorithm>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/data/Data.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "foundation/thread/Thread.h"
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

qmfoundation::data::IQMMap* PageThumbnailMap(PdfRenderDocument& document, qmfoundation::data::IQMString* filePath,
                                             int32_t index, uint32_t limit, int32_t quality, int64_t* answerBytes)
{
    if (*answerBytes >= kMaxAnswerBytes) {
        qmfoundation::ncomm::NCException::ThrowFormat(
            names::kNoThumb, "Failed to create thumb for file '%@' page: %d (not drawn: the answer reached %d MB)",
            filePath, static_cast<int>(index), static_cast<int>(kMaxAnswerBytes >> 20));
    }
    if (document.TimedOutPages() >= kMaxTimedOutPages) {
        qmfoundation::ncomm::NCException::ThrowFormat(
            names::kNoThumb, "Failed to create thumb for file '%@' page: %d (not drawn: %d pages ran out of time)",
            filePath, static_cast<int>(index), static_cast<int>(kMaxTimedOutPages));
    }
    PixelsPtr pixels = document.RenderPageToPixels(index, limit);
    if (!pixels)
        ThrowPageNoThumb(filePath, index);
    if (PixelsPtr scaled = pixels->ScaleToFit(limit, ThumbMetaLib::ScaleChoice::kResizer))
        pixels = std::move(scaled);
    qmfoundation::data::IQMMap* map = Delegate::EncodeThumbnail(pixels, quality);
    if (!map)
        ThrowPageNoThumb(filePath, index);
    if (auto* data = qmfoundation::base::QMCast<qmfoundation::data::IQMData>(map->Get(names::kData)))
        *answerBytes += data->Length();
    return map;
}

// The reply's own error keys, for one page: the client still gets every page it can draw,
// each at its index.
qmfoundation::data::IQMMap* PageErrorMap(const qmfoundation::ncomm::NCException& error)
{
    return qmfoundation::data::IQMMap::MakeFromPairs(names::kErrReason, error.Why(), names::kErrWhy, error.Message(),
                                                     nullptr);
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
    int64_t answerBytes = 0;
    data::IQMMutableList* thumbnails = data::IQMMutableList::Make(std::min(count, kPageListRoomAhead));
    for (int32_t index = 0; index < count; ++index) {
        base::AutoReleaseScope pool;
        try {
            thumbnails->Add(PageThumbnailMap(document, filePath, index, limit, quality, &answerBytes));
        } catch (const ncomm::NCException& error) {
            thumbnails->Add(PageErrorMap(error));
        }
    }
    request->Result()->Put(names::kThumbnails, thumbnails);
}

}  // namespace qmvantor
