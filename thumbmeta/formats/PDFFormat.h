#pragma once
// The PDF format: PDF documents and the illustration documents ("ai", "ait") that
// carry a PDF body. It draws pages, counts them and reads and writes the document's
// XMP. Also the per-thread start of the PDF library that the server's own PDF
// requests share, and the page drawing both use.
//
// Threading: the PDF library keeps its state per thread; every call here works on
// the calling thread's state, so workers draw different documents at once.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/drawing/PdfEngine.h"
#include "thumbmeta/FileFormat.h"

namespace ThumbMetaLib {

// The library on the calling thread: -1 not tried, 0 failed (not retried), 1 ready.
[[nodiscard]] bool InitPdfEngineForThread();
void TermPdfEngineForThread();
// Non-null while the library is ready on the calling thread.
const void* GetThreadPdfHostTables();

// The most pixels one drawn page may have; a larger page is drawn smaller, keeping
// its proportions.
constexpr uint64_t kMaxPdfPagePixels = uint64_t(1) << 25;

// Pixel size of a page whose natural (device) size is width × height when it is to fit
// limit (0: no limit): the natural size when it fits, else the size that
// Pixels::ScaleToFit gives; then made to fit kMaxPdfPagePixels. 0 × 0 for an empty page.
void PdfDrawSize(int64_t width, int64_t height, uint32_t limit, uint32_t* outWidth, uint32_t* outHeight);

// Interleaved four-channel RGB pixels (blue, green, red, 255) from drawn rows of
// 3-byte pixels padded to 4 bytes; null when the rows are shorter than the size needs.
std::shared_ptr<Pixels> PixelsFromPdfRows(const uint8_t* rows, size_t size, uint32_t width, uint32_t height);
// Pixels of that layout, their memory not yet written; null for an empty or too large size.
std::shared_ptr<Pixels> NewPdfPagePixels(uint32_t width, uint32_t height);

// What a document's drawings take their memory from: the budget of every decode. A
// refusal keeps the budget's own reason, which the drawing's error then tells.
class PdfBudgetMemory : public platform::pdf::DrawMemory {
public:
    PdfBudgetMemory();
    ~PdfBudgetMemory() override;
    bool Take(uint64_t bytes) override;
    void Give() override;
    uint64_t Most() const override;
    void Exceeded(uint64_t bytes) override;
    // The budget's reason of the last refusal, else "".
    const std::string& Refusal() const { return refusal_; }

private:
    std::vector<std::shared_ptr<void>> held_;
    std::string refusal_;
};

class FBPDFFormat : public FBFileFormat {
public:
    FBPDFFormat();
    static std::shared_ptr<FBFileFormat> Instance();

    Tarvik::CString GetKindName() const override;
    bool SupportsQuickThumbnail() const override { return false; }
    std::shared_ptr<Pixels> GetEmbeddedThumbnail(ZFileSpec&, ThumbnailInfo*) override { return nullptr; }
    std::shared_ptr<Pixels> CreateThumbnail(ZFileSpec& file, uint32_t size, ThumbnailInfo* info) override;
    bool Accepts(ZFileSpec& file, uint32_t creator, uint32_t type, const Tarvik::CString& extension) override;
    bool HasColorProfile() const override { return true; }
    void GetColorProfile(HWLProfileRef&) override {}
    void Reserved12(uintptr_t, uintptr_t, uintptr_t* out) override { *out = 0; }
    bool SupportsDirectXMPRead() const override { return true; }
    bool SupportsDirectXMPWrite() const override { return true; }
    bool Reserved16() const override { return false; }
    [[nodiscard]] int32_t ReadXMP(ZFileSpec& file, ThumbnailXMP& packet, bool* writable) override;
    [[nodiscard]] int32_t WriteXMP(ZFileSpec& file, const ThumbnailXMP& packet, uint32_t options) override;
    // The same by the path's bytes as they are, whatever their encoding.
    [[nodiscard]] int32_t ReadXMPAt(const std::string& path, ThumbnailXMP& packet, bool* writable);
    [[nodiscard]] int32_t WriteXMPAt(const std::string& path, const ThumbnailXMP& packet);
    bool SupportsPages() const override { return true; }
    int32_t GetPageCount(ZFileSpec& file) override;
    std::shared_ptr<Pixels> CreatePageThumbnail(ZFileSpec& file, int32_t page, uint32_t size) override;
    void BeginSession() override {}
    void EndSession() override {}

    // The page (from 0) drawn to fit size (0: its natural size); null on any failure.
    virtual std::shared_ptr<Pixels> RenderPage(ZFileSpec& file, uint32_t size, int32_t index);
};

void RegisterPdfFormat();

}  // namespace ThumbMetaLib
