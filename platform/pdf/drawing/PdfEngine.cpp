#include "platform/pdf/drawing/PdfEngine.h"

#include <Error.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <XRef.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <emmintrin.h>
#include <fcntl.h>
#include <immintrin.h>
#include <sys/stat.h>
#include <tmmintrin.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/Environment.h"
#include "platform/os/Memory.h"
#include "platform/pdf/drawing/BlockFileStream.h"
#include "platform/pdf/drawing/DocumentChecks.h"
#include "platform/pdf/drawing/OpenedFile.h"
#include "platform/pdf/drawing/PageOutput.h"
#include "platform/pdf/drawing/PageResources.h"
#include "platform/xmp/XMPCore.h"

namespace platform::pdf {

double PageTimeLimitFromEnvironment()
{
    if (std::optional<std::string> text = platform::os::GetEnv("KALVENOR_PDF_PAGE_SECONDS")) {
        char* end = nullptr;
        const double seconds = std::strtod(text->c_str(), &end);
        if (end && *end == 0 && !text->empty() && std::isfinite(seconds) && seconds >= 0)
            return seconds;
    }
    return 15.0;
}

namespace {

std::atomic<double> g_drawTimeLimit{PageTimeLimitFromEnvironment()};
thread_local bool t_ready = false;

struct Text {
    int32_t code;
    const char* text;
};
const Text kTexts[] = {
    {kErrOpenFile, "The file cannot be opened"},
    {kErrNotPdf, "The file is not a PDF document"},
    {kErrDamaged, "The document is damaged and cannot be repaired"},
    {kErrEncrypted, "The document is encrypted"},
    {kErrBadPage, "No page of that number"},
    {kErrPageSize, "The page has no area"},
    {kErrTooLarge, "The page is too large to draw"},
    {kErrCancelled, "Drawing the page took too long"},
    {kErrNoMemory, "Out of memory"},
    {kErrNotStarted, "The PDF library is not started on this thread"},
    {kErrBadText, "The text cannot be converted"},
    {kErrTooMuchWork, "The page holds more than can be drawn"},
    {kErrCutShort, "The file was cut short while it was read"},
    {kErrHungUp, "Drawing the page stopped: the client went away"},
    {kErrOverBudget, "Drawing the page needs more memory than the decode budget has"},
};

void Quiet(ErrorCategory, Goffset, const char*) {}

void StartProcess()
{
    globalParams = std::make_unique<GlobalParams>();
    // Damaged files are expected input: poppler's complaints would only fill the log.
    setErrorCallback(Quiet);
    // The first graphics state makes poppler's shared colour profiles without a lock;
    // made here once, threads that draw at the same time only read them.
    PDFRectangle box(0, 0, 1, 1);
    GfxState warm(72, 72, &box, 0, true);
}

Fixed ToFixed(double value)
{
    double scaled = std::round(value * kFixedOne);
    constexpr double kMax = 2147483647.0, kMin = -2147483647.0;
    if (!(scaled > kMin))  // also NaN
        return scaled > 0 ? Fixed(kMax) : (std::isnan(scaled) ? 0 : Fixed(kMin));
    return scaled > kMax ? Fixed(kMax) : Fixed(scaled);
}

Fixed Clamp64(int64_t value)
{
    return Fixed(std::clamp<int64_t>(value, -2147483647, 2147483647));
}

int64_t Mul(Fixed a, Fixed b)
{
    return (int64_t(a) * int64_t(b)) >> 16;
}

struct Deadline {
    std::chrono::steady_clock::time_point end;
    std::chrono::steady_clock::time_point nextPoll{};
    bool expired = false;
    bool hungUp = false;  // expired because the client went away
};

// How often a drawing asks whether its client is still there: the question is a
// system call, the renderer asks every few operators.
constexpr std::chrono::milliseconds kClientPollInterval{50};

bool AbortCheck(void* data)
{
    auto* deadline = static_cast<Deadline*>(data);
    if (deadline->expired)
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline->end)
        deadline->expired = true;
    if (now >= deadline->nextPoll) {
        deadline->nextPoll = now + kClientPollInterval;
        if (kvxmp::XMP_CancelScope::Cancelled())
            deadline->expired = deadline->hungUp = true;
    }
    return deadline->expired;
}

// Why a drawing stopped: its client, or its time.
int32_t StopCode(const Deadline& deadline)
{
    return deadline.hungUp ? kErrHungUp : kErrCancelled;
}

// Annotations are drawn after the page's contents; once stopped, none is begun.
bool AnnotationWanted(Annot*, void* data)
{
    return !static_cast<Deadline*>(data)->expired;
}

void Size(const FixedRect& destination, int64_t* width, int64_t* height)
{
    *width = PixelExtent(int64_t(destination.right) - destination.left);
    *height = PixelExtent(int64_t(destination.top) - destination.bottom);
}

uint64_t RowBytes(int64_t width)
{
    return ((uint64_t(width) * 24 + 31) / 32) * 4;
}

}  // namespace

void Raise(int32_t code)
{
    throw PdfError(code);
}

void ErrorText(int32_t code, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    buffer[0] = 0;
    for (const Text& t : kTexts) {
        if (t.code == code) {
            std::snprintf(buffer, size, "%s", t.text);
            return;
        }
    }
}

bool StartThread()
{
    static std::once_flag once;
    if (t_ready)
        return true;
    try {
        std::call_once(once, StartProcess);
        t_ready = globalParams != nullptr;
    } catch (...) {
        t_ready = false;
    }
    return t_ready;
}

void EndThread()
{
    t_ready = false;
}

void SetDrawTimeLimit(double seconds)
{
    g_drawTimeLimit = seconds;
}

double DrawTimeLimit()
{
    return g_drawTimeLimit;
}

int64_t PixelExtent(int64_t fixedExtent)
{
    if (fixedExtent < 0)
        fixedExtent = -fixedExtent;
    return (fixedExtent + 0x8000) >> 16;
}

int64_t PagePixelExtent(int64_t fixedExtent)
{
    int64_t pixels = PixelExtent(fixedExtent);
    return pixels == 0 && fixedExtent != 0 ? 1 : pixels;
}

FixedRect TransformRect(const FixedMatrix& m, const FixedRect& r)
{
    const Fixed xs[2] = {r.left, r.right}, ys[2] = {r.bottom, r.top};
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (Fixed x : xs) {
        for (Fixed y : ys) {
            int64_t dx = Mul(m.a, x) + Mul(m.c, y) + m.h;
            int64_t dy = Mul(m.b, x) + Mul(m.d, y) + m.v;
            minX = std::min(minX, dx), maxX = std::max(maxX, dx);
            minY = std::min(minY, dy), maxY = std::max(maxY, dy);
        }
    }
    return {Clamp64(minX), Clamp64(maxY), Clamp64(maxX), Clamp64(minY)};
}

// ---- documents

Document::Document(const std::string& path)
{
    if (!t_ready)
        Raise(kErrNotStarted);
    // Every read below goes to the inode opened here, whatever takes the name meanwhile.
    const OpenedFile opened(path);
    if (!opened.Ok())
        Raise(kErrOpenFile);
    Open(opened.Fd());
}

Document::Document(OpenFd, int fd)
{
    if (!t_ready)
        Raise(kErrNotStarted);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        Raise(kErrOpenFile);
    Open(fd);
}

void Document::Open(int fd)
{
    // poppler calls any file damaged; a file without a PDF header is no PDF at all.
    char head[1024];
    ssize_t got;
    while ((got = ::pread(fd, head, sizeof head, 0)) < 0 && errno == EINTR) {}
    if (got < 0)
        Raise(kErrOpenFile);
    if (std::string_view(head, size_t(got)).find("%PDF-") == std::string_view::npos)
        Raise(kErrNotPdf);
    if (!CrossReferenceTablesFit(fd))
        Raise(kErrDamaged);
    try {
        blocks_ = FileBlocks::Adopt(::dup(fd));
        if (!blocks_)
            Raise(kErrOpenFile);
        const Goffset size = blocks_->Size();
        doc_ = std::make_unique<PDFDoc>(new BlockFileStream(blocks_, 0, false, size, Object(objNull)));
    } catch (const std::bad_alloc&) {
        Raise(kErrNoMemory);
    }
    if (Shrank())
        Raise(kErrCutShort);
    if (doc_->isOk()) {
        if (PagesLost(doc_.get()))
            Raise(kErrDamaged);
        return;
    }
    switch (doc_->getErrorCode()) {
        case errOpenFile: Raise(kErrOpenFile);
        case errEncrypted: Raise(kErrEncrypted);
        case errDamaged: Raise(kErrDamaged);
        default: Raise(kErrNotPdf);
    }
}

Document::~Document() = default;

bool Document::Shrank() const
{
    struct stat info;
    return blocks_ && (::fstat(blocks_->Fd(), &info) != 0 || Goffset(info.st_size) < blocks_->Size());
}

PageOutput& Document::Output()
{
    if (!output_)
        output_ = std::make_unique<PageOutput>(doc_.get());
    return *output_;
}

void Document::DropOutput()
{
    output_.reset();
}

int32_t Document::PageCount() const
{
    return std::max(0, doc_->getNumPages());
}

// ---- pages

PageRef::PageRef(Document& document, int32_t index) : document_(&document), index_(index), page_(nullptr)
{
    if (index < 0 || index >= document.PageCount())
        Raise(kErrBadPage);
    page_ = document.Impl()->getPage(index + 1);
    if (!page_)
        Raise(kErrBadPage);
}

FixedRect PageRef::Box() const
{
    // Moved to the origin first: a page placed far out (2e9 points) still has its
    // extents, where its corners would be clamped together by 16.16.
    const PDFRectangle* box = page_->getCropBox();
    return {0, ToFixed(std::fabs(box->y2 - box->y1)), ToFixed(std::fabs(box->x2 - box->x1)), 0};
}

FixedMatrix PageRef::Matrix() const
{
    switch (page_->getRotate()) {
        case 90: return {0, -kFixedOne, kFixedOne, 0, 0, 0};
        case 180: return {-kFixedOne, 0, 0, -kFixedOne, 0, 0};
        case 270: return {0, kFixedOne, -kFixedOne, 0, 0, 0};
        default: return {};
    }
}

size_t PageRef::DrawSize(const FixedRect& destination) const
{
    int64_t width = 0, height = 0;
    Size(destination, &width, &height);
    if (width <= 0 || height <= 0)
        Raise(kErrPageSize);
    // Each extent is below 2^16 pixels (a 16.16 value), so this product fits.
    uint64_t bytes = RowBytes(width) * uint64_t(height);
    if (bytes > kMaxDrawBytes)
        Raise(kErrTooLarge);
    return size_t(bytes);
}

namespace {

// As the renderer divides by 255 when it lays the page over its paper.
inline unsigned Div255(unsigned x)
{
    return (x + (x >> 8) + 0x80) >> 8;
}

// The drawing laid over white paper: each sample is blended with 255 by its alpha, which
// gives the sample where the page is opaque and white where nothing was drawn.
inline uint8_t OverWhite(uint8_t sample, uint8_t alpha)
{
    return uint8_t(Div255(unsigned(255 - alpha) * 255u + unsigned(alpha) * sample));
}

// One row of the drawing laid over white into blue, green, red, 255; the pixels from
// `from` on.
void OverWhiteRow(const uint8_t* src, const uint8_t* alpha, uint8_t* out, int from, int columns)
{
    for (int x = from; x < columns; ++x) {
        out[4 * x] = OverWhite(src[3 * x + 2], alpha[x]);
        out[4 * x + 1] = OverWhite(src[3 * x + 1], alpha[x]);
        out[4 * x + 2] = OverWhite(src[3 * x], alpha[x]);
        out[4 * x + 3] = 255;
    }
}

// As OverWhiteRow, four pixels at a time in 16-bit lanes: (255 - a)·255 + a·s is
// 65025 - a·(255 - s), and the renderer's division by 255 stays below 2^16. The fourth
// byte of each pixel has a and s zero, which makes 255. Runs of sixteen pixels of bare
// paper are stored white at once.
__attribute__((target("ssse3"))) void OverWhiteRowSSSE3(const uint8_t* src, const uint8_t* alpha, uint8_t* out,
                                                        int columns)
{
    const __m128i toBgr = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i spread = _mm_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i paper = _mm_set1_epi16(int16_t(uint16_t(65025)));
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i white = _mm_set1_epi8(-1);
    const auto blend = [&](__m128i a, __m128i s) {
        const __m128i t = _mm_mullo_epi16(a, _mm_sub_epi16(full, s));
        const __m128i x = _mm_sub_epi16(paper, t);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), half), 8);
    };
    int x = 0;
    // Sixteen bytes are read for each four pixels' twelve.
    while (x + 6 <= columns) {
        if (x + 16 <= columns && _mm_movemask_epi8(_mm_cmpeq_epi8(
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x)), zero)) == 0xFFFF) {
            for (int i = 0; i < 4; ++i)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x + 16 * i), white);
            x += 16;
            continue;
        }
        int32_t four;
        std::memcpy(&four, alpha + x, 4);
        const __m128i a = _mm_shuffle_epi8(_mm_cvtsi32_si128(four), spread);
        const __m128i s = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x)), toBgr);
        const __m128i low = blend(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(s, zero));
        const __m128i high = blend(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(s, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi16(low, high));
        x += 4;
    }
    OverWhiteRow(src, alpha, out, x, columns);
}

// Sixteen samples over white in 16-bit lanes, as in OverWhiteRowSSSE3.
__attribute__((target("avx2"), always_inline)) inline __m256i OverWhite16(__m256i a, __m256i s)
{
    const __m256i t = _mm256_mullo_epi16(a, _mm256_sub_epi16(_mm256_set1_epi16(255), s));
    const __m256i x = _mm256_sub_epi16(_mm256_set1_epi16(int16_t(uint16_t(65025))), t);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), _mm256_set1_epi16(0x80)),
                             8);
}

// As OverWhiteRowSSSE3, eight pixels at a time: each 128-bit half does four.
__attribute__((target("avx2"))) void OverWhiteRowAVX2(const uint8_t* src, const uint8_t* alpha, uint8_t* out,
                                                      int columns)
{
    const __m256i toBgr = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2, 1, 0, -1, 5, 4, 3,
                                           -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, -1, 1, 1, 1, -1, 2, 2, 2, -1, 3, 3, 3, -1, 4, 4, 4, -1, 5, 5, 5,
                                            -1, 6, 6, 6, -1, 7, 7, 7, -1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i white = _mm256_set1_epi8(-1);
    int x = 0;
    // Each half reads sixteen bytes for its four pixels' twelve.
    while (x + 10 <= columns) {
        if (x + 32 <= columns && _mm256_movemask_epi8(_mm256_cmpeq_epi8(
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alpha + x)), zero)) == -1) {
            for (int i = 0; i < 4; ++i)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x + 32 * i), white);
            x += 32;
            continue;
        }
        const __m256i a = _mm256_shuffle_epi8(
            _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + x))), spread);
        const __m256i samples = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * x + 12)), 1);
        const __m256i s = _mm256_shuffle_epi8(samples, toBgr);
        const __m256i low = OverWhite16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(s, zero));
        const __m256i high = OverWhite16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(s, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_packus_epi16(low, high));
        x += 8;
    }
    OverWhiteRow(src, alpha, out, x, columns);
}

// Freed heap a process keeps after a page: more goes back to the system.
constexpr size_t kKeptFreeAfterPage = size_t(32) << 20;

}  // namespace

const SplashBitmap* PageRef::Render(const FixedRect& destination, int64_t* width, int64_t* height) const
{
    Size(destination, width, height);

    // The page's own extents in device points decide the resolution that fills the
    // destination exactly; the slice then fixes the bitmap to that size.
    const PDFRectangle* box = page_->getCropBox();
    double pageWidth = std::fabs(box->x2 - box->x1), pageHeight = std::fabs(box->y2 - box->y1);
    int rotate = page_->getRotate();
    if (rotate == 90 || rotate == 270)
        std::swap(pageWidth, pageHeight);
    if (!(pageWidth > 0) || !(pageHeight > 0))
        Raise(kErrPageSize);
    double hDPI = 72.0 * double(*width) / pageWidth, vDPI = 72.0 * double(*height) / pageHeight;

    // The device's bitmap: three samples and an alpha a pixel. Taken before the clock
    // starts, so that waiting for the memory is not drawing time.
    DrawMemory* memory = document_->Memory();
    HeldMemory raster;
    if (!raster.Take(memory, uint64_t(*width) * uint64_t(*height) * 4))
        Raise(kErrOverBudget);
    Deadline deadline{std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(std::max(0.0, DrawTimeLimit())))};
    // What a heavy page freed goes back to the system once it is drawn or ended: a worker
    // is kept for the next page, whose memory ceiling counts from the worker's idle size.
    struct GiveBack {
        ~GiveBack() { (void)platform::os::ReturnFreedMemory(kKeptFreeAfterPage); }
    } giveBack;
    try {
        PageOutput& out = document_->Output();
        out.StartDrawing(memory);
        out.StopWhen(AbortCheck, &deadline);
        document_->Impl()->displayPageSlice(&out, index_ + 1, hDPI, vDPI, 0, false, true, false, 0, 0, int(*width),
                                            int(*height), AbortCheck, &deadline, AnnotationWanted, &deadline);
        out.StopWhen(nullptr, nullptr);
        // An operator that never asks the check still ends past the limit: that is late,
        // not drawn.
        if (!deadline.expired && std::chrono::steady_clock::now() >= deadline.end)
            deadline.expired = true;
        if (document_->Shrank())
            Raise(kErrCutShort);
        if (deadline.expired)
            Raise(StopCode(deadline));
        if (out.MemoryRefused())
            Raise(kErrOverBudget);
        const SplashBitmap* bitmap = out.getBitmap();
        if (!bitmap || !bitmap->getDataPtr() || !bitmap->getAlphaPtr() || bitmap->getMode() != splashModeRGB8)
            return nullptr;
        return bitmap;
    } catch (const std::bad_alloc&) {
        // A drawing cut short may leave the device half way through a page.
        document_->DropOutput();
        Raise(kErrNoMemory);
    }
}

void PageRef::Draw(const FixedRect& destination, uint8_t* buffer, size_t size) const
{
    const size_t needed = DrawSize(destination);
    if (!buffer || size < needed)
        Raise(kErrTooLarge);
    int64_t width = 0, height = 0;
    const SplashBitmap* bitmap = Render(destination, &width, &height);
    if (!bitmap)
        return;
    // The bitmap may come out smaller than asked; what it lacks stays as it was.
    const uint64_t rowBytes = RowBytes(width);
    const int rows = std::min<int>(bitmap->getHeight(), int(height));
    const int columns = int(std::min<int64_t>(std::max(0, bitmap->getWidth()), width));
    for (int y = 0; y < rows; ++y) {
        const uint8_t* src = bitmap->getDataPtr() + int64_t(y) * bitmap->getRowSize();
        const uint8_t* alpha = bitmap->getAlphaPtr() + int64_t(y) * bitmap->getWidth();
        uint8_t* out = buffer + uint64_t(y) * rowBytes;
        for (int x = 0; x < columns; ++x) {
            out[3 * x] = OverWhite(src[3 * x], alpha[x]);
            out[3 * x + 1] = OverWhite(src[3 * x + 1], alpha[x]);
            out[3 * x + 2] = OverWhite(src[3 * x + 2], alpha[x]);
        }
    }
}

void PageRef::DrawBGRA(const FixedRect& destination, uint8_t* pixels, size_t rowBytes) const
{
    (void)DrawSize(destination);
    int64_t width = 0, height = 0;
    Size(destination, &width, &height);
    if (!pixels || rowBytes < uint64_t(width) * 4)
        Raise(kErrTooLarge);
    const SplashBitmap* bitmap = Render(destination, &width, &height);
    const int rows = bitmap ? std::min<int>(bitmap->getHeight(), int(height)) : 0;
    const int columns = bitmap ? int(std::min<int64_t>(std::max(0, bitmap->getWidth()), width)) : 0;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* out = pixels + uint64_t(y) * rowBytes;
        int x = 0;
        if (y < rows) {
            const uint8_t* src = bitmap->getDataPtr() + y * bitmap->getRowSize();
            const uint8_t* alpha = bitmap->getAlphaPtr() + y * bitmap->getWidth();
            if (avx2)
                OverWhiteRowAVX2(src, alpha, out, columns);
            else if (ssse3)
                OverWhiteRowSSSE3(src, alpha, out, columns);
            else
                OverWhiteRow(src, alpha, out, 0, columns);
            x = columns;
        }
        // What the bitmap lacks is white paper.
        std::memset(out + 4 * x, 0xFF, size_t(width - x) * 4);
    }
}

}  // namespace platform::pdf
