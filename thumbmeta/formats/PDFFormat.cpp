/*
 * Turns PDF documents, and illustration documents that carry a PDF body, into page pixels, page
 * counts and XMP packets. Drawing and counting first ready the calling thread's library, then hand
 * the file's path to a worker process, while PdfBudgetMemory charges the drawing to the budget
 * that other decodes share. Illustration files are searched for a stored XMP thumbnail before a
 * page is drawn; other files go straight to drawing. Metadata calls pass the path to the PDF
 * library in this process. The start state is per thread, so those methods begin with
 * InitPdfEngineForThread on whichever thread they run.
 */
#include "thumbmeta/formats/PDFFormat.h"

#include "platform/pdf/workerhost/PageWorker.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "framework/core/CBlock.h"
#include "platform/pdf/drawing/PdfEngine.h"
#include "framework/core/CException.h"
#include "framework/core/CStream.h"
#include "platform/pdf/structure/PdfStructure.h"
#include "platform/xmp/XMPCore.h"
#include "thumbmeta/DecodeBudget.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/XMPRead.h"
#include "thumbmeta/JPEGStream.h"
#include "vantorcommon/Localized.h"

namespace ThumbMetaLib {
namespace pdf = platform::pdf;
namespace {

thread_local int32_t t_status = -1;
// Stands for the library's per-thread tables: its address marks a ready thread.
thread_local char t_hostTables[128];
// Serialises starting and ending the library across threads; t_status needs no lock of its own
// because each thread has its own copy.
std::mutex g_engineLock;

bool IsIllustrationExtension(const std::string& lower)
{
    return lower == "ai" || lower == "ait";
}

// The first 32 bytes begin "%PDF-".
bool HasPdfBody(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char head[32];
    size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // The whole 32-byte block has to arrive, so a shorter file is refused even when it begins with
    // the right five bytes.
    return got == sizeof head && std::memcmp(head, "%PDF-", 5) == 0;
}

}  // namespace

// ---- the library per thread

bool InitPdfEngineForThread()
{
    // Both outcomes are remembered: a thread whose start failed gets false from here on, without
    // taking the lock or trying again.
    if (t_status != -1)
        return t_status == 1;
    // Set before the attempt, so a start that returns false or throws leaves the thread marked as
    // failed rather than untried.
    t_status = 0;
    std::lock_guard<std::mutex> guard(g_engineLock);
    if (pdf::StartThread())
        t_status = 1;
    return t_status == 1;
}

void TermPdfEngineForThread()
{
    std::lock_guard<std::mutex> guard(g_engineLock);
    // A failed thread keeps its 0, so ending it does not open the way to a second try; a ready one
    // goes back to -1 and may start again.
    if (t_status != 1)
        return;
    pdf::EndThread();
    t_status = -1;
}

const void* GetThreadPdfHostTables()
{
    return t_status == 1 ? t_hostTables : nullptr;
}

// ---- drawing

void PdfDrawSize(int64_t width, int64_t height, uint32_t limit, uint32_t* outWidth, uint32_t* outHeight)
{
    pdf::FitPageSize(width, height, limit, kMaxPdfPagePixels, outWidth, outHeight);
}

std::shared_ptr<Pixels> NewPdfPagePixels(uint32_t width, uint32_t height)
{
    // The byte count has to fit the 32-bit size that the memory block takes: 1000 x 500 needs 4000
    // x 500 = 2,000,000 bytes.
    const uint64_t rowBytes = uint64_t(width) * 4;
    if (width == 0 || height == 0 || rowBytes * height > 0xFFFFFFFFu)
        return nullptr;
    // Made at 0 x 0, then given its size, stride and block by hand, so that rows are exactly width
    // * 4 bytes with no padding.
    std::shared_ptr<Pixels> pixels = Pixels::Create(0, 0, false, 3, kLayoutInterleaved, 1, 4, false);
    if (!pixels)
        return nullptr;
    pixels->layout = kLayoutInterleaved;
    pixels->channels = 4;
    pixels->mode = 3;
    pixels->converted = 1;
    pixels->width = width;
    pixels->height = height;
    pixels->rowBytes = uint32_t(rowBytes);
    auto block = std::make_shared<Tarvik::CMemoryBlock>(uint32_t(rowBytes * height));
    pixels->SetPixelBlock(block);
    if (!pixels->GetAddress())
        return nullptr;
    return pixels;
}

std::shared_ptr<Pixels> PixelsFromPdfRows(const uint8_t* rows, size_t size, uint32_t width, uint32_t height)
{
    // Rounds a 24-bit row up to whole 4-byte words: width 5 gives (120 + 31) / 32 = 4 words, so 16
    // bytes, 15 of them pixels.
    const uint64_t sourceRow = ((uint64_t(width) * 24 + 31) / 32) * 4;
    if (!rows || sourceRow * height > size)
        return nullptr;
    std::shared_ptr<Pixels> pixels = NewPdfPagePixels(width, height);
    if (!pixels)
        return nullptr;
    uint8_t* out = pixels->GetAddress();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = rows + sourceRow * y;
        uint8_t* o = out + uint64_t(pixels->rowBytes) * y;
        for (uint32_t x = 0; x < width; ++x, in += 3, o += 4) {
            // The first and third bytes change places, so the source is taken as red, green, blue;
            // the fourth byte makes the pixel opaque.
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            o[3] = 255;
        }
    }
    return pixels;
}

// ---- the format

FBPDFFormat::FBPDFFormat()
{
    priority = 0;
    AddFileType(0x50444620);  // 'PDF '
    AddExtensionList("PDF, PDP, AI, AIT");
}

std::shared_ptr<FBFileFormat> FBPDFFormat::Instance()
{
    // Built on the first call; C++ runs this initialisation once even when several threads arrive
    // together.
    static std::shared_ptr<FBFileFormat> instance = std::make_shared<FBPDFFormat>();
    return instance;
}

Tarvik::CString FBPDFFormat::GetKindName() const
{
    return VantorCommon::Localized("$$$/Vantor/FileKind/PDF=PDF document");
}

// The base class judges first, so a file is opened here just for an accepted illustration
// extension; other accepted files pass without a look at their content.
bool FBPDFFormat::Accepts(ZFileSpec& file, uint32_t creator, uint32_t type, const Tarvik::CString& extension)
{
    if (!FBFileFormat::Accepts(file, creator, type, extension))
        return false;
    std::string ext = extension.ToUTF8();
    for (char& c : ext)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    // An illustration document of an old kind has no PDF body and is not ours.
    if (IsIllustrationExtension(ext))
        return HasPdfBody(file.GetPathUTF8());
    return true;
}

PdfBudgetMemory::PdfBudgetMemory() = default;
PdfBudgetMemory::~PdfBudgetMemory() = default;

// A granted reservation is kept in held_ until Give. A refused one adds nothing there, so Give
// belongs to successful calls; the refusal's reason is saved for RenderPage to report.
bool PdfBudgetMemory::Take(uint64_t bytes)
{
    try {
        held_.push_back(DecodeBudget::Get().Reserve(bytes));
        return true;
    } catch (const ThumbError& e) {
        refusal_ = e.Reason();
        return false;
    }
}

uint64_t PdfBudgetMemory::Most() const
{
    return DecodeBudget::Get().Total();
}

void PdfBudgetMemory::Exceeded(uint64_t bytes)
{
    const uint64_t total = DecodeBudget::Get().Total();
    // Rounds up to whole megabytes, so one byte over 1 MB is told as 2 MB.
    const auto megabytes = [](uint64_t n) { return std::to_string((n + (uint64_t(1) << 20) - 1) >> 20) + " MB"; };
    // A limit that reaches the budget's total means that the budget itself was too small; a lower
    // one is the page's own limit.
    refusal_ = bytes >= total ? "the drawing needs more than the decode memory budget of " + megabytes(total)
                              : "the drawing needs more than its page limit of " + megabytes(bytes);
}

// Drops the newest reservation, so Take and Give work as a stack; a call with nothing held does
// nothing.
void PdfBudgetMemory::Give()
{
    if (!held_.empty())
        held_.pop_back();
}

// Returns pixels or throws; CreatePageThumbnail wraps it in TryDecode with null as the fallback.
std::shared_ptr<Pixels> FBPDFFormat::RenderPage(ZFileSpec& file, uint32_t size, int32_t index)
{
    if (!InitPdfEngineForThread())
        ThrowNoThumbnail("the PDF engine could not be started");
    // Declared outside the try block for two reasons: the worker holds a pointer to it and must be
    // destroyed first, and the handler below reads its refusal.
    PdfBudgetMemory memory;
    try {
        // Opened and drawn in a worker process, whose limits the kernel holds.
        pdf::PageWorker worker;
        worker.SetDrawMemory(&memory);
        (void)worker.Open(file.GetPathUTF8());
        int64_t naturalWidth = 0, naturalHeight = 0;
        // Drawn in the same exchange at the size that the natural size gives below.
        const pdf::PageFit fit{size, kMaxPdfPagePixels};
        worker.PageSize(index, &naturalWidth, &naturalHeight, &fit);
        uint32_t width = 0, height = 0;
        // Repeats the fit passed to PageSize, with the same size and pixel cap. If the two rules
        // differed, DrawBGRA would ask for another size than the one already drawn.
        PdfDrawSize(naturalWidth, naturalHeight, size, &width, &height);
        // An empty page gives 0 x 0. The bound on each side is needed beside the pixel cap: 40000
        // x 100 is just 4,000,000 pixels, far below 2^25.
        if (width == 0 || height == 0 || width > 0x7FFF || height > 0x7FFF)
            ThrowNoThumbnail("PDF page size out of range");
        std::shared_ptr<Pixels> pixels = NewPdfPagePixels(width, height);
        if (!pixels)
            ThrowNoThumbnail("PDF page size out of range");
        worker.DrawBGRA(index, width, height, pixels->GetAddress(), pixels->rowBytes);
        return pixels;
    } catch (const pdf::PdfError& e) {
        // The budget's refusal ends the request, as other decodes' do.
        if (e.Code() == pdf::kErrOverBudget && !memory.Refusal().empty())
            throw ThumbError(memory.Refusal());
        // Told again as the library's own error, with the PDF library's status.
        char text[128];
        pdf::ErrorText(e.Code(), text, sizeof text);
        ThrowNoThumbnail(text, e.Code());
    }
}

std::shared_ptr<Pixels> FBPDFFormat::CreateThumbnail(ZFileSpec& file, uint32_t size, ThumbnailInfo* info)
{
    std::string path = file.GetPathUTF8();
    if (IsIllustrationExtension(file.GetLowerExtension())) {
        // The stored thumbnail first: drawing an illustration page can be slow.
        ThumbnailXMP xmp;
        const int32_t read = ReadFileXMP(this, file, xmp, true);
        // An aborted read ends the request by exception instead of falling through to the slower
        // drawing.
        if (read == kXMPReadAborted)
            throw Tarvik::CAbort(true, false);
        std::shared_ptr<Pixels> stored;
        if (read != kXMPReadNothing) {
            if (IsTrustedXMPThumbnailSource(file, xmp))
                stored = ReadXMPThumbnail(xmp);
            // Moved away last, because the source test and ReadXMPThumbnail above still read the
            // packet; info receives it even when no stored thumbnail is used.
            if (info)
                info->xmp = std::move(xmp);
        }
        // Set whether or not the read found a packet; if a page is drawn after all, the value 1
        // below replaces it.
        if (info)
            info->filled = 2;
        if (stored)
            return stored;
    }
    std::shared_ptr<Pixels> pixels = RenderPage(file, size, 0);
    if (pixels && info) {
        // These are the drawn sizes after fitting, not the page's natural ones.
        info->width = pixels->width;
        info->height = pixels->height;
        info->status = -1;
        info->filled = 1;
    }
    return pixels;
}

int32_t FBPDFFormat::GetPageCount(ZFileSpec& file)
{
    if (!InitPdfEngineForThread())
        return 1;
    try {
        PdfBudgetMemory memory;
        pdf::PageWorker worker;
        worker.SetDrawMemory(&memory);
        return worker.Open(file.GetPathUTF8());
    } catch (const pdf::PdfError&) {
        // A document that does not open is counted as one page, which then fails to draw.
        return 1;
    }
}

std::shared_ptr<Pixels> FBPDFFormat::CreatePageThumbnail(ZFileSpec& file, int32_t page, uint32_t size)
{
    // Pages count from 1 here and from 0 in RenderPage, so page 1 draws index 0.
    if (page <= 0)
        return nullptr;
    return TryDecode([&] { return RenderPage(file, size, page - 1); }, nullptr);
}

int32_t FBPDFFormat::ReadXMP(ZFileSpec& file, ThumbnailXMP& packet, bool* writable)
{
    return ReadXMPAt(file.GetPathUTF8(), packet, writable);
}

int32_t FBPDFFormat::ReadXMPAt(const std::string& path, ThumbnailXMP& packet, bool* writable)
{
    // When the library is not ready, *writable is left as the caller set it.
    if (!InitPdfEngineForThread())
        return 0;
    bool canWrite = false;
    int32_t result = pdf::ReadMetadata(path, &packet.packet, &canWrite);
    if (writable)
        *writable = canWrite && SupportsDirectXMPWrite();
    return result;
}

int32_t FBPDFFormat::WriteXMP(ZFileSpec& file, const ThumbnailXMP& packet, uint32_t)
{
    return WriteXMPAt(file.GetPathUTF8(), packet);
}

int32_t FBPDFFormat::WriteXMPAt(const std::string& path, const ThumbnailXMP& packet)
{
    if (!InitPdfEngineForThread())
        return 0;
    return pdf::WriteMetadata(path, packet.packet);
}

void RegisterPdfFormat()
{
    FormatRegistry::Add(FBPDFFormat::Instance());
}

}  // namespace ThumbMetaLib
