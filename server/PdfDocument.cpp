/*
 * Opens PDF files, counts their pages and draws pages into memory, turning PDF library errors from
 * opening, page access and drawing into VARaError exceptions that carry the code and its text.
 * There are two routes: PdfDocument with PdfPage keeps the document open in a pdf::Document and
 * draws into a destination box, while PdfRenderDocument goes through worker_ and draws a page by
 * index at a size it works out. Both lend memory_ to the drawing side and take the refusal text
 * from it when a drawing goes over budget. The request functions at the end use the second route,
 * after starting the engine for their thread.
 */
#include "server/PdfDocument.h"

#include <cstring>

#include "foundation/base/Exceptions.h"
#include "foundation/data/Data.h"
#include "foundation/data/String.h"
#include "thumbmeta/Pixels.h"
#include "thumbmeta/formats/PDFFormat.h"

namespace qmvantor {
namespace {

using namespace qmfoundation;
using data::IQMString;
namespace pdf = platform::pdf;

IQMString* VARaError()
{
    return impl::QMLiteral::Intern("VARaError");
}

}  // namespace

IQMString* PdfErrorText(int32_t code)
{
    char text[256];
    // Zeroed first, so a code for which nothing is written leaves an empty string and gets the
    // fallback text below.
    std::memset(text, 0, sizeof text);
    pdf::ErrorText(code, text, sizeof text);
    if (text[0] == 0)
        return impl::QMLiteral::Intern("<Unknown Error>");
    return IQMString::MakeFromUTF8(text);
}

void ThrowPdfOpenError(int32_t code, IQMString* filePath)
{
    ncomm::NCException::ThrowFormat(VARaError(), "Error <%d>'%@' opening file: %@", static_cast<int>(code),
                                    PdfErrorText(code), filePath);
}

PdfPath::PdfPath(IQMString* filePath) : path_(filePath->UTF8String()) {}

PdfDocument::PdfDocument(IQMString* filePath)
{
    try {
        PdfPath path(filePath);
        document_ = std::make_unique<pdf::Document>(path.Path());
        // The document draws against this object's memory_, and ThrowDrawError later reads the
        // refusal from the same member.
        document_->SetDrawMemory(&memory_);
    } catch (const pdf::PdfError& e) {
        ThrowPdfOpenError(e.Code(), filePath);
    }
}

PdfDocument::~PdfDocument() = default;

int32_t PdfDocument::PageCount() const
{
    return document_->PageCount();
}

namespace {
// Stands apart from the constructor because page_ is built in the initialiser list, where a try
// block in the constructor's body would not catch the PdfError.
pdf::PageRef AcquirePage(PdfDocument& document, int32_t index)
{
    try {
        return pdf::PageRef(document.Document(), index);
    } catch (const pdf::PdfError& e) {
        ncomm::NCException::ThrowFormat(VARaError(), "Error <%d>'%@' aquiring page : %d", static_cast<int>(e.Code()),
                                        PdfErrorText(e.Code()), static_cast<int>(index));
    }
}
}  // namespace

PdfPage::PdfPage(PdfDocument& document, int32_t index)
    : document_(&document), page_(AcquirePage(document, index)), index_(index)
{
}

// The code is stored before the throw, so it stays on the page after the exception has left. The
// budget's own refusal replaces the general error text only for kErrOverBudget, and only when
// there is one.
void PdfPage::ThrowDrawError(int32_t code)
{
    drawError_ = code;
    const std::string& refusal = document_->Memory().Refusal();
    IQMString* text =
        code == pdf::kErrOverBudget && !refusal.empty() ? IQMString::MakeFromUTF8(refusal.c_str()) : PdfErrorText(code);
    ncomm::NCException::ThrowFormat(VARaError(), "Error <%d>'%@' rendering page : %d", static_cast<int>(code), text,
                                    static_cast<int>(index_));
}

PdfBox PdfPage::GetBox() const
{
    return page_.Box();
}

PdfMatrix PdfPage::GetMatrix() const
{
    return page_.Matrix();
}

// Only the destination box has an effect here; the matrix and the other unnamed arguments are
// ignored.
data::IQMMutableData* PdfPage::DrawToMemory(const PdfMatrix&, uint32_t, int32_t, const char*, int32_t,
                                            const PdfBox& destination)
{
    try {
        size_t size = page_.DrawSize(destination);
        data::IQMMutableData* rows = data::IQMMutableData::Make(int32_t(size));
        // The rows start at 0xFF, so bytes that the drawing leaves alone have a defined value.
        std::memset(rows->MutableBytes(), 0xFF, size);
        page_.Draw(destination, static_cast<uint8_t*>(rows->MutableBytes()), size);
        return rows;
    } catch (const pdf::PdfError& e) {
        ThrowDrawError(e.Code());
    }
}

std::shared_ptr<ThumbMetaLib::Pixels> PdfPage::DrawToPixels(const PdfBox& destination)
{
    try {
        (void)page_.DrawSize(destination);
        // The edges are widened before subtracting: a box from -2000000000 to 2000000000 is
        // 4000000000 wide, more than 32 bits signed can hold. The height is top minus bottom, as
        // the box's vertical axis points up.
        const int64_t width = pdf::PixelExtent(int64_t(destination.right) - destination.left);
        const int64_t height = pdf::PixelExtent(int64_t(destination.top) - destination.bottom);
        std::shared_ptr<ThumbMetaLib::Pixels> pixels =
            ThumbMetaLib::NewPdfPagePixels(uint32_t(width), uint32_t(height));
        // Without a pixel buffer nothing is drawn, and the caller gets the empty pointer instead
        // of an exception.
        if (pixels)
            page_.DrawBGRA(destination, pixels->GetAddress(), pixels->rowBytes);
        return pixels;
    } catch (const pdf::PdfError& e) {
        ThrowDrawError(e.Code());
    }
}

PdfBox PdfTransformBox(const PdfMatrix& matrix, const PdfBox& box)
{
    return pdf::TransformRect(matrix, box);
}

// ---- one page into pixels

PdfRenderDocument::PdfRenderDocument(IQMString* filePath) : filePath_(filePath->Copy())
{
    worker_.SetDrawMemory(&memory_);
    try {
        pageCount_ = worker_.Open(PdfPath(filePath).Path());
    } catch (const pdf::PdfError& e) {
        // The destructor does not run for an object whose constructor throws, so the copy taken in
        // the initialiser list is released here. The message then uses the caller's string, not
        // the released copy.
        filePath_->Release();
        ThrowPdfOpenError(e.Code(), filePath);
    }
}

PdfRenderDocument::~PdfRenderDocument()
{
    filePath_->Release();
}

// Chooses the message by code, and each path through it throws. A cancelled page is counted in
// timedOutPages_ and then still reported as a rendering error by the last throw.
void PdfRenderDocument::DrawFailed(int32_t index, int32_t code)
{
    if (code == pdf::kErrCancelled)
        ++timedOutPages_;
    // What went wrong is the file, not the page: the answer names the file.
    if (code == pdf::kErrCutShort)
        ncomm::NCException::ThrowFormat(VARaError(), "Error <%d>'%@' reading file: %@",
                                        static_cast<int>(pdf::kErrCutShort), PdfErrorText(pdf::kErrCutShort),
                                        filePath_);
    // Also reached from the index check in RenderPageToPixels; the wording matches AcquirePage, so
    // both routes report a bad page alike.
    if (code == pdf::kErrBadPage)
        ncomm::NCException::ThrowFormat(VARaError(), "Error <%d>'%@' aquiring page : %d", static_cast<int>(code),
                                        PdfErrorText(code), static_cast<int>(index));
    const std::string& refusal = memory_.Refusal();
    IQMString* text =
        code == pdf::kErrOverBudget && !refusal.empty() ? IQMString::MakeFromUTF8(refusal.c_str()) : PdfErrorText(code);
    ncomm::NCException::ThrowFormat(VARaError(), "Error <%d>'%@' rendering page : %d", static_cast<int>(code), text,
                                    static_cast<int>(index));
}

// Its own checks raise PdfError inside the try block, so they pass through DrawFailed just like
// errors from the worker. An empty result means that no pixel buffer could be had.
std::shared_ptr<ThumbMetaLib::Pixels> PdfRenderDocument::RenderPageToPixels(int32_t index, uint32_t limit)
{
    try {
        // A page the document does not count is not asked for (a document of no page has
        // no first page to draw).
        if (index < 0 || index >= pageCount_)
            pdf::Raise(pdf::kErrBadPage);
        int64_t naturalWidth = 0, naturalHeight = 0;
        // Drawn in the same exchange at the size that the natural size gives below.
        const pdf::PageFit fit{limit, ThumbMetaLib::kMaxPdfPagePixels};
        worker_.PageSize(index, &naturalWidth, &naturalHeight, &fit);
        // The natural size decides; a page larger than the request or the pixel cap is
        // drawn directly at the size it would be scaled to.
        uint32_t width = 0, height = 0;
        ThumbMetaLib::PdfDrawSize(naturalWidth, naturalHeight, limit, &width, &height);
        // Sides of 1 to 32767 pass. The byte check that follows rounds each row up to a multiple
        // of 4: 101 pixels need 303 bytes, and (2424 + 31) / 32 * 4 gives 304.
        if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF)
            pdf::Raise(pdf::kErrPageSize);
        // As the library bounds a drawing of RGB rows padded to 4 bytes.
        if ((uint64_t(width) * 24 + 31) / 32 * 4 * height > pdf::kMaxDrawBytes)
            pdf::Raise(pdf::kErrTooLarge);
        std::shared_ptr<ThumbMetaLib::Pixels> pixels = ThumbMetaLib::NewPdfPagePixels(width, height);
        if (pixels)
            worker_.DrawBGRA(index, width, height, pixels->GetAddress(), pixels->rowBytes);
        return pixels;
    } catch (const pdf::PdfError& e) {
        DrawFailed(index, e.Code());
    }
}

std::shared_ptr<ThumbMetaLib::Pixels> MakePagePixels(data::IQMMutableData* rgb, int32_t width, int32_t height)
{
    // Refusing sizes of zero or less also keeps the unsigned casts below honest: -1 would turn
    // into 4294967295.
    if (!rgb || width <= 0 || height <= 0)
        return nullptr;
    return ThumbMetaLib::PixelsFromPdfRows(static_cast<const uint8_t*>(rgb->Bytes()), size_t(rgb->Length()),
                                           uint32_t(width), uint32_t(height));
}

namespace {
// The engine is set up per thread, so both request functions call this before they open a document
// on the worker they run on.
void StartPdfEngineForRequest()
{
    if (!ThumbMetaLib::InitPdfEngineForThread())
        base::QMException::Throw(impl::QMLiteral::Intern("VARa initialization failed"));
}
}  // namespace

int32_t PdfDocumentPageCount(IQMString* filePath)
{
    StartPdfEngineForRequest();
    // The temporary document lives until the count has been read, then is destroyed before the
    // caller gets the value.
    return PdfRenderDocument(filePath).PageCount();
}

// The page count is stored before drawing, so it is set even if the drawing throws; pageCount must
// not be null. A document with no pages throws, since index 0 is then already out of range.
std::shared_ptr<ThumbMetaLib::Pixels> PdfPageThumbnail(IQMString* filePath, int32_t size, int32_t* pageCount)
{
    StartPdfEngineForRequest();
    PdfRenderDocument document(filePath);
    *pageCount = document.PageCount();
    std::shared_ptr<ThumbMetaLib::Pixels> pixels = document.RenderPageToPixels(0, uint32_t(size));
    if (pixels) {
        // If scaling gives nothing, the page is returned at the size it was drawn.
        if (auto scaled = pixels->ScaleToFit(uint32_t(size), ThumbMetaLib::ScaleChoice::kResizer))
            pixels = std::move(scaled);
    }
    return pixels;
}

}  // namespace qmvantor
