#pragma once
// Where a page is drawn: this folder opens a document (read in blocks through a descriptor
// of its own: BlockFileStream, OpenedFile, with the checks made around its opening in
// DocumentChecks) and draws its pages on one output device per document (PageOutput, its
// text, strokes and images, the glyphs it holds in GlyphCache, the images it decodes small:
// ReducedJpeg, FlateImage). It knows nothing of where it runs: the page worker
// (platform/pdf/worker) draws with it, and nothing here includes the folders above.
//
// The PDF library: documents, pages, their boxes and default matrices, and drawing a
// page into memory as 8-bit RGB rows. Drawn with poppler's core interface, which
// offers the abort check that bounds a drawing in time.
//
// Errors are raised as PdfError with one of the codes below; ErrorText names them.
// Numbers are 16.16 fixed point; rectangles are (left, top, right, bottom) with y
// growing upwards.
//
// Threading: StartThread must have answered true on the calling thread. Documents
// and pages belong to the thread that made them; different threads may open and
// draw different documents at once (poppler guards its shared font and cache state).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class PDFDoc;
class Page;
class SplashBitmap;

namespace platform::pdf {

class FileBlocks;
class PageOutput;

using Fixed = int32_t;
inline constexpr Fixed kFixedOne = 0x10000;

struct FixedRect {
    Fixed left = 0, top = 0, right = 0, bottom = 0;
};
struct FixedMatrix {
    Fixed a = kFixedOne, b = 0, c = 0, d = kFixedOne, h = 0, v = 0;
};

enum ErrorCode : int32_t {
    kErrNone = 0,
    kErrOpenFile = 0x40020001,  // the file cannot be opened
    kErrNotPdf,                 // no PDF header or no usable structure
    kErrDamaged,                // the structure is damaged beyond repair
    kErrEncrypted,              // a password is needed
    kErrBadPage,                // no page of that index
    kErrPageSize,               // the page has no area to draw
    kErrTooLarge,               // the drawing would exceed the memory cap
    kErrCancelled,              // the drawing ran past its time limit
    kErrNoMemory,
    kErrNotStarted,   // StartThread has not succeeded on this thread
    kErrBadText,      // text that cannot be converted
    kErrTooMuchWork,  // no longer answered: kept so that the codes after it keep their values
    kErrCutShort,     // the file became shorter than it was when it was opened
    kErrHungUp,       // the drawing stopped because its client hung up
    kErrOverBudget,   // the drawing's memory was refused by its DrawMemory
};

class PdfError : public std::exception {
public:
    explicit PdfError(int32_t code) : code_(code) {}
    int32_t Code() const { return code_; }
    const char* what() const noexcept override { return "PDF library error"; }

private:
    int32_t code_;
};

[[noreturn]] void Raise(int32_t code);

// Fills the buffer (size > 0) with the code's text, NUL-terminated; an unknown code
// leaves it empty.
void ErrorText(int32_t code, char* buffer, size_t size);

// Brings the library up for the calling thread (the process-wide part once);
// true when ready. EndThread ends the thread's use.
bool StartThread();
void EndThread();

// The most bytes one drawing may take, and its time limit (seconds; 0 cancels at the
// first check). Both process-wide.
inline constexpr uint64_t kMaxDrawBytes = uint64_t(256) << 20;
void SetDrawTimeLimit(double seconds);
double DrawTimeLimit();
// The time limit a process starts with: KALVENOR_PDF_PAGE_SECONDS when set to a number of
// seconds, else 15.
double PageTimeLimitFromEnvironment();

// Where a drawing takes its memory from: the page's raster, a long or dashed path, a
// pattern's tiles, a shading's mesh and a sampled function are taken before they are
// made and given back, last taken first, when the drawing no longer holds them.
class DrawMemory {
public:
    virtual ~DrawMemory() = default;
    // False when the bytes cannot be had: the drawing then ends with kErrOverBudget.
    virtual bool Take(uint64_t bytes) = 0;
    // Gives back the last bytes taken and not yet given back.
    virtual void Give() = 0;
    // The most it could ever give at once.
    virtual uint64_t Most() const { return UINT64_MAX; }
    // Told when a drawing needed more than the bytes it had taken (its worker ran out of
    // its memory limit).
    virtual void Exceeded(uint64_t bytes) { (void)bytes; }
};

class Document {
public:
    explicit Document(const std::string& path);  // raises
    // The document of the open file fd, read through a descriptor of its own: never
    // opened again by name (a confined process may reach no name of it). Raises.
    enum OpenFd { kOpenFd };
    Document(OpenFd, int fd);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    int32_t PageCount() const;
    PDFDoc* Impl() const { return doc_.get(); }
    // Inflated sizes of the streams its pages share, learnt while weighing pages.
    // The device its pages are drawn on, made at the first drawing.
    PageOutput& Output();
    void DropOutput();
    // What its drawings take their memory from; null (the default): nothing is counted.
    void SetDrawMemory(DrawMemory* memory) { memory_ = memory; }
    DrawMemory* Memory() const { return memory_; }
    // Whether the file is now shorter than when it was opened: another program cut it
    // while it was read, and what was read is no longer the document.
    bool Shrank() const;

private:
    void Open(int fd);

    std::shared_ptr<FileBlocks> blocks_;
    std::unique_ptr<PDFDoc> doc_;
    std::unique_ptr<PageOutput> output_;
    DrawMemory* memory_ = nullptr;
};

class PageRef {
public:
    PageRef(Document& document, int32_t index);  // raises kErrBadPage
    // The crop box's extents in default user space, moved so that its lower left
    // corner is the origin, each value clamped to what 16.16 holds.
    FixedRect Box() const;
    // Default user space to device space at 72 units per inch, the page's /Rotate
    // applied (the y axis still grows upwards).
    FixedMatrix Matrix() const;
    // Bytes of a drawing whose pixel size is the destination's extents rounded to the
    // nearest pixel: rows of 3 × width bytes padded to 4. Raises kErrPageSize for an
    // empty size and kErrTooLarge above kMaxDrawBytes.
    size_t DrawSize(const FixedRect& destination) const;
    // Draws the whole page scaled to fill the destination's pixel size, RGB, top row
    // first, over what the buffer holds. Raises kErrCancelled past the time limit,
    // kErrHungUp once the client hangs up, kErrOverBudget when its memory is refused.
    void Draw(const FixedRect& destination, uint8_t* buffer, size_t size) const;
    // Draws as Draw, into rows of 4 bytes a pixel (blue, green, red, 255) rowBytes apart,
    // the whole destination written: what the drawing lacks is white.
    void DrawBGRA(const FixedRect& destination, uint8_t* pixels, size_t rowBytes) const;

private:
    // The page drawn at the destination's pixel size, its samples not yet laid over the
    // paper; null when the device has no bitmap of its own to give.
    const SplashBitmap* Render(const FixedRect& destination, int64_t* width, int64_t* height) const;

    Document* document_;
    int32_t index_;
    ::Page* page_;
};

// The rectangle through the matrix, normalised (left <= right, bottom <= top) and
// clamped to what 16.16 holds.
FixedRect TransformRect(const FixedMatrix& matrix, const FixedRect& rect);

// Pixels of one destination extent: |extent| rounded to the nearest, halves up.
int64_t PixelExtent(int64_t fixedExtent);
// Pixels of one extent of a page drawn at its natural size: as PixelExtent, but an
// extent of less than half a pixel is one pixel, as other PDF viewers draw it.
int64_t PagePixelExtent(int64_t fixedExtent);

}  // namespace platform::pdf
