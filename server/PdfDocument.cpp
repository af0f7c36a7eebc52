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

data::IQMMutableData* PdfPage::DrawToMemory(const PdfMatrix&, uint32_t, int32_t, const char*, int32_t,
                                            const PdfBox& destination)
{
    try {
        size_t size = page_.DrawSize(destination);
        data::IQMMutableData* rows = data::IQMMutableData::Make(int32_t(size));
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
        const int64_t width = pdf::PixelExtent(int64_t(destination.right) - destination.left);
        const int64_t height = pdf::PixelExtent(int64_t(destination.top) - destination.bottom);
        std::shared_ptr<ThumbMetaLib::Pixels> pixels =
            ThumbMetaLib::NewPdfPagePixels(uint32_t(width), uint32_t(height));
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

PdfRenderDocument::PdfRenderDocument(IQMString* filePath)
    : document_(filePath), filePath_(filePath->Copy()), pageCount_(document_.PageCount())
{
}

PdfRenderDocument::~PdfRenderDocument()
{
    filePath_->Release();
}

PdfBox PdfRenderDocument::Destination(PdfPage& page, uint32_t limit, int32_t* width, int32_t* height)
{
    PdfMatrix matrix = page.GetMatrix();
    PdfBox device = PdfTransformBox(matrix, page.GetBox());
    // The natural size decides; a page larger than the request or the pixel cap is
    // drawn directly at the size it would be scaled to.
    uint32_t w = 0, h = 0;
    ThumbMetaLib::PdfDrawSize(pdf::PagePixelExtent(int64_t(device.right) - device.left),
                              pdf::PagePixelExtent(int64_t(device.top) - device.bottom), limit, &w, &h);
    *width = int32_t(w);
    *height = int32_t(h);
    if (w > 0x7FFF || h > 0x7FFF)
        return {0, 0, 0, 0};  // beyond what the library's numbers hold: the drawing refuses it
    return {0, pdf::Fixed(int64_t(h) << 16), pdf::Fixed(int64_t(w) << 16), 0};
}

void PdfRenderDocument::DrawFailed(const PdfPage& page)
{
    if (page.DrawError() == pdf::kErrCancelled)
        ++timedOutPages_;
    // What went wrong is the file, not the page: the answer names the file.
    if (page.DrawError() == pdf::kErrCutShort)
        ncomm::NCException::ThrowFormat(VARaError(), "Error <%d>'%@' reading file: %@",
                                        static_cast<int>(pdf::kErrCutShort), PdfErrorText(pdf::kErrCutShort),
                                        filePath_);
}

data::IQMMutableData* PdfRenderDocument::RenderPage(int32_t index, int32_t* width, int32_t* height, uint32_t limit)
{
    PdfPage page(document_, index);
    PdfBox destination = Destination(page, limit, width, height);
    try {
        return page.DrawToMemory(page.GetMatrix(), 0x141, 7, "DeviceRGB", 8, destination);
    } catch (const qmfoundation::ncomm::NCException&) {
        DrawFailed(page);
        throw;
    }
}

std::shared_ptr<ThumbMetaLib::Pixels> PdfRenderDocument::RenderPageToPixels(int32_t index, uint32_t limit)
{
    // Drawn into the pixels themselves: no RGB rows between the page and the thumbnail.
    PdfPage page(document_, index);
    int32_t width = 0, height = 0;
    PdfBox destination = Destination(page, limit, &width, &height);
    try {
        return page.DrawToPixels(destination);
    } catch (const qmfoundation::ncomm::NCException&) {
        DrawFailed(page);
        throw;
    }
}

std::shared_ptr<ThumbMetaLib::Pixels> MakePagePixels(data::IQMMutableData* rgb, int32_t width, int32_t height)
{
    if (!rgb || width <= 0 || height <= 0)
        return nullptr;
    return ThumbMetaLib::PixelsFromPdfRows(static_cast<const uint8_t*>(rgb->Bytes()), size_t(rgb->Length()),
                                           uint32_t(width), uint32_t(height));
}

namespace {
void StartPdfEngineForRequest()
{
    if (!ThumbMetaLib::InitPdfEngineForThread())
        base::QMException::Throw(impl::QMLiteral::Intern("VARa initialization failed"));
}
}  // namespace

int32_t PdfDocumentPageCount(IQMString* filePath)
{
    StartPdfEngineForRequest();
    return PdfDocument(filePath).PageCount();
}

std::shared_ptr<ThumbMetaLib::Pixels> PdfPageThumbnail(IQMString* filePath, int32_t size, int32_t* pageCount)
{
    StartPdfEngineForRequest();
    PdfRenderDocument document(filePath);
    *pageCount = document.PageCount();
    std::shared_ptr<ThumbMetaLib::Pixels> pixels = document.RenderPageToPixels(0, uint32_t(size));
    if (pixels) {
        if (auto scaled = pixels->ScaleToFit(uint32_t(size), ThumbMetaLib::ScaleChoice::kResizer))
            pixels = std::move(scaled);
    }
    return pixels;
}

}  // namespace qmvantor
