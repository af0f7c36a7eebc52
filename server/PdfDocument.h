#pragma once
// The server's way to the PDF library: small holders of a path, a document and a page
// that turn the library's errors into "VARaError" exceptions with fixed messages and
// release what they hold when they go; the drawing of one page into thumbnail pixels;
// the first-page thumbnail of "createThumbnail".
//
// Threading: everything runs on the calling worker thread after
// ThumbMetaLib::InitPdfEngineForThread answered true there; holders never leave it.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pdf/workerhost/PageWorker.h"
#include "platform/pdf/drawing/PdfEngine.h"
#include "thumbmeta/formats/PDFFormat.h"

namespace qmfoundation::data {
class IQMMutableData;
class IQMString;
}  // namespace qmfoundation::data
namespace ThumbMetaLib {
class Pixels;
}

namespace qmvantor {

using PdfBox = platform::pdf::FixedRect;
using PdfMatrix = platform::pdf::FixedMatrix;

// The library's text for the code, else "<Unknown Error>".
qmfoundation::data::IQMString* PdfErrorText(int32_t code);

// "VARaError" "Error <%d>'%@' opening file: %@".
[[noreturn]] void ThrowPdfOpenError(int32_t code, qmfoundation::data::IQMString* filePath);

// The library's name of a file.
class PdfPath {
public:
    explicit PdfPath(qmfoundation::data::IQMString* filePath);
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

class PdfDocument {
public:
    // Raises "VARaError" "Error <%d>'%@' opening file: %@".
    explicit PdfDocument(qmfoundation::data::IQMString* filePath);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    int32_t PageCount() const;
    platform::pdf::Document& Document() { return *document_; }
    const ThumbMetaLib::PdfBudgetMemory& Memory() const { return memory_; }

private:
    ThumbMetaLib::PdfBudgetMemory memory_;  // first: the document's drawings use it until it closes
    std::unique_ptr<platform::pdf::Document> document_;
};

class PdfPage {
public:
    // Raises "VARaError" "Error <%d>'%@' aquiring page : %d".
    PdfPage(PdfDocument& document, int32_t index);

    PdfBox GetBox() const;
    PdfMatrix GetMatrix() const;
    // The page drawn to fill the destination's pixel size: RGB rows padded to 4 bytes,
    // top row first, over white. Only the destination decides the size; the other
    // arguments are what the library's drawing takes and are kept for it. Raises
    // "VARaError" "Error <%d>'%@' rendering page : %d". Autoreleased.
    qmfoundation::data::IQMMutableData* DrawToMemory(const PdfMatrix& matrix, uint32_t flags, int32_t smoothing,
                                                     const char* colorSpace, int32_t bitsPerComponent,
                                                     const PdfBox& destination);
    // The same drawing straight into thumbnail pixels (blue, green, red, 255); null when
    // the size is empty or too large for them. Raises as DrawToMemory.
    std::shared_ptr<ThumbMetaLib::Pixels> DrawToPixels(const PdfBox& destination);
    // The library's code of the last drawing that raised, else kErrNone.
    int32_t DrawError() const { return drawError_; }

private:
    // "VARaError" "Error <%d>'%@' rendering page : %d", the code kept as DrawError.
    [[noreturn]] void ThrowDrawError(int32_t code);

    PdfDocument* document_;
    platform::pdf::PageRef page_;
    int32_t index_;
    int32_t drawError_ = platform::pdf::kErrNone;
};

PdfBox PdfTransformBox(const PdfMatrix& matrix, const PdfBox& box);

// A document whose pages are opened and drawn in a worker process (PageWorker): each
// holds a worker of its own for as long as it lives.
class PdfRenderDocument {
public:
    // Raises "VARaError" "Error <%d>'%@' opening file: %@".
    explicit PdfRenderDocument(qmfoundation::data::IQMString* filePath);
    ~PdfRenderDocument();
    PdfRenderDocument(const PdfRenderDocument&) = delete;
    PdfRenderDocument& operator=(const PdfRenderDocument&) = delete;

    int32_t PageCount() const { return pageCount_; }
    // Pages whose drawing ran out of time so far.
    int32_t TimedOutPages() const { return timedOutPages_; }
    // The page at its natural size, or fitted to limit when it is larger (0: no
    // limit); never more than ThumbMetaLib::kMaxPdfPagePixels pixels. Raises
    // "Error <%d>'%@' aquiring page : %d" for a page the document lacks, else
    // "Error <%d>'%@' rendering page : %d".
    std::shared_ptr<ThumbMetaLib::Pixels> RenderPageToPixels(int32_t index, uint32_t limit = 0);
    // The worker's process id, -1 when none is held (tests).
    int WorkerPid() const { return worker_.Pid(); }

private:
    // Counts a page that ran out of time; a file cut short is named as the file's error;
    // raises the page's error.
    [[noreturn]] void DrawFailed(int32_t index, int32_t code);

    ThumbMetaLib::PdfBudgetMemory memory_;  // first: the worker's reservations are given back to it
    platform::pdf::PageWorker worker_;
    qmfoundation::data::IQMString* filePath_;
    int32_t pageCount_ = 0;
    int32_t timedOutPages_ = 0;
};

std::shared_ptr<ThumbMetaLib::Pixels> MakePagePixels(qmfoundation::data::IQMMutableData* rgb, int32_t width,
                                                     int32_t height);

// The document's page count, without drawing; raises as PdfPageThumbnail.
int32_t PdfDocumentPageCount(qmfoundation::data::IQMString* filePath);

// The first page fitted to size, and the document's page count; raises
// "VARa initialization failed" when the thread's PDF library cannot start.
std::shared_ptr<ThumbMetaLib::Pixels> PdfPageThumbnail(qmfoundation::data::IQMString* filePath, int32_t size,
                                                       int32_t* pageCount);

}  // namespace qmvantor
