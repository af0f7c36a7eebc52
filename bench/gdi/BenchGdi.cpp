// CombineRgn over 200 overlapping rectangles beside raw pixman_region32 unions; a full
// 1920 x 1080 fill with an 8 x 8 pattern brush; AlphaBlend of 1024 x 1024 premultiplied
// pixels beside pixman's OVER composite of the same pixels; GetTextExtentPoint32W over
// 10,000 strings beside FreeType's hinted advances summed directly.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace gdi = platform::gdi;

namespace {

// Times gdi calls against pixman or FreeType doing like work; the pattern fill runs alone. The
// input makers use fixed seeds, so both sides of a pair get the same rectangles, pixels or
// strings. Contexts, bitmaps, brushes and fonts are set up and released outside the timed loops,
// while regions are made anew in each iteration because the unions accumulate in them.
std::vector<gdi::Rect> OverlappingRects()
{
    std::mt19937 random(200);
    std::vector<gdi::Rect> rects;
    for (int i = 0; i < 200; ++i) {
        int32_t x = static_cast<int32_t>(random() % 900), y = static_cast<int32_t>(random() % 700);
        // Sides are 20 to 139 wide and 20 to 109 high, so no rectangle is empty; the rightmost
        // edge possible is 899 + 20 + 119 = 1038.
        rects.push_back(
            {x, y, x + 20 + static_cast<int32_t>(random() % 120), y + 20 + static_cast<int32_t>(random() % 90)});
    }
    return rects;
}

void BM_CombineRgnUnion200(benchmark::State& state)
{
    auto rects = OverlappingRects();
    for (auto _ : state) {
        // Starts empty in every iteration; a region kept from the last one would already cover all
        // the rectangles, and the unions would have nothing to add.
        gdi::HRGN all = gdi::CreateRectRgn(0, 0, 0, 0);
        gdi::HRGN one = gdi::CreateRectRgn(0, 0, 0, 0);
        for (const auto& r : rects) {
            // The timed call; its inputs are valid, and the result region is what counts.
            (void)gdi::SetRectRgn(one, r.left, r.top, r.right, r.bottom);
            // The running union is both source and destination, so the region grows with each of
            // the 200 steps.
            benchmark::DoNotOptimize(gdi::CombineRgn(all, all, one, gdi::kRgnOr));
        }
        // Cleanup after the timing; its status changes no figure.
        (void)gdi::DeleteObject(one);
        (void)gdi::DeleteObject(all);
    }
}
BENCHMARK(BM_CombineRgnUnion200);

void BM_PixmanRegionUnion200(benchmark::State& state)
{
    auto rects = OverlappingRects();
    for (auto _ : state) {
        pixman_region32_t all, one;
        pixman_region32_init(&all);
        for (const auto& r : rects) {
            // pixman takes a width and height where SetRectRgn takes edges: left 100 and right 150
            // become x 100, width 50.
            pixman_region32_init_rect(&one, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                                      static_cast<unsigned>(r.bottom - r.top));
            benchmark::DoNotOptimize(pixman_region32_union(&all, &all, &one));
            pixman_region32_fini(&one);
        }
        pixman_region32_fini(&all);
    }
}
BENCHMARK(BM_PixmanRegionUnion200);

// A memory context with a 32-bit bitmap selected into it for the whole life of the object. The
// pixels behind `bits` belong to the bitmap, so the pointer must not be used after the Canvas is
// gone.
struct Canvas {
    gdi::HDC dc;
    gdi::HBITMAP bitmap;
    gdi::HGDIOBJ previous;
    void* bits = nullptr;
    Canvas(int32_t w, int32_t h)
    {
        dc = gdi::CreateCompatibleDC(nullptr);
        gdi::BitmapInfo info{};
        info.header.width = w;
        // A negative height asks for a top-down bitmap, so `bits` points at the top row.
        info.header.height = -h;
        info.header.bitCount = 32;
        bitmap = gdi::CreateDIBSection(dc, &info, gdi::kDibRgbColors, &bits, nullptr, 0);
        previous = gdi::SelectObject(dc, bitmap);
    }
    ~Canvas()
    {
        // The earlier bitmap goes back first, because a bitmap should not be deleted while it is
        // still selected into a context.
        gdi::SelectObject(dc, previous);
        // Cleanup after the timing; its status changes no figure.
        (void)gdi::DeleteObject(bitmap);
        (void)gdi::DeleteDC(dc);
    }
};

void BM_PatternFill1920x1080(benchmark::State& state)
{
    Canvas canvas(1920, 1080);
    // CreateBitmap rows are padded to 16 bits: eight one-bit pixels fill the first byte of each
    // pair and the second is padding, giving 8 x 2 = 16 bytes.
    uint8_t rows[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
    gdi::HBITMAP pattern = gdi::CreateBitmap(8, 8, 1, 1, rows);
    gdi::HBRUSH brush = gdi::CreatePatternBrush(pattern);
    for (auto _ : state)
        benchmark::DoNotOptimize(gdi::FillRect(canvas.dc, gdi::Rect{0, 0, 1920, 1080}, brush));
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
    // Cleanup after the timing; its status changes no figure.
    (void)gdi::DeleteObject(brush);
    (void)gdi::DeleteObject(pattern);
}
BENCHMARK(BM_PatternFill1920x1080)->Unit(benchmark::kMillisecond);

constexpr int32_t kSide = 1024;

// Writes kSide x kSide pixels, so the buffer must hold at least that many.
void FillPremultiplied(uint32_t* pixels, uint32_t seed)
{
    std::mt19937 random(seed);
    for (int32_t i = 0; i < kSide * kSide; ++i) {
        uint32_t a = random() & 0xFF, v = a << 24;
        // No colour channel may exceed alpha in premultiplied pixels: with a = 128, random() % 129
        // gives 0 to 128. At a = 0 the whole pixel is zero.
        for (int c = 0; c < 3; ++c)
            v |= (a == 0 ? 0 : random() % (a + 1)) << (8 * c);
        pixels[i] = v;
    }
}

void BM_AlphaBlend1MP(benchmark::State& state)
{
    Canvas source(kSide, kSide), dest(kSide, kSide);
    FillPremultiplied(static_cast<uint32_t*>(source.bits), 1);
    FillPremultiplied(static_cast<uint32_t*>(dest.bits), 2);
    // The destination isn't refilled between iterations, so each blend starts from the last
    // result, as in the pixman benchmark. A constant alpha of 255 leaves only the per-pixel alpha
    // at work, matching OVER without a mask.
    for (auto _ : state)
        benchmark::DoNotOptimize(gdi::AlphaBlend(dest.dc, 0, 0, kSide, kSide, source.dc, 0, 0, kSide, kSide,
                                                 gdi::BlendFunction{gdi::kAcSrcOver, 0, 255, gdi::kAcSrcAlpha}));
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_AlphaBlend1MP)->Unit(benchmark::kMillisecond);

void BM_PixmanOver1MP(benchmark::State& state)
{
    std::vector<uint32_t> src(static_cast<size_t>(kSide) * kSide), dst(src.size());
    FillPremultiplied(src.data(), 1);
    FillPremultiplied(dst.data(), 2);
    // The stride is in bytes, 1024 x 4 = 4096. The image uses the vector's memory without owning
    // it, so the vectors must outlive both images.
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, src.data(), kSide * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, dst.data(), kSide * 4);
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kSide, kSide);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    pixman_image_unref(s);
    pixman_image_unref(d);
}
BENCHMARK(BM_PixmanOver1MP)->Unit(benchmark::kMillisecond);

std::vector<std::u16string> Strings10000()
{
    std::mt19937 random(10000);
    std::vector<std::u16string> strings;
    for (int i = 0; i < 10000; ++i) {
        std::u16string s;
        // The length is drawn once, 4 to 23 characters, each from U+0020 to U+007E.
        for (size_t n = 4 + random() % 20; n > 0; --n)
            s += static_cast<char16_t>(u' ' + random() % 95);
        strings.push_back(std::move(s));
    }
    return strings;
}

void BM_TextExtent10000(benchmark::State& state)
{
    auto strings = Strings10000();
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::LogFontW log;
    // A negative height sets the em size rather than the cell height, which corresponds to the 13
    // pixels given to FT_Set_Pixel_Sizes.
    log.height = -13;
    const char16_t face[] = u"DejaVu Sans";
    // The range includes the terminating zero, so 12 code units are copied and the name is ended.
    std::copy(std::begin(face), std::end(face), log.faceName);
    gdi::HFONT font = gdi::CreateFontIndirectW(&log);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, font);
    for (auto _ : state) {
        int64_t total = 0;
        for (const auto& s : strings) {
            gdi::Size size;
            // The timed call; the measured size is what counts.
            (void)gdi::GetTextExtentPoint32W(dc, s.data(), static_cast<int>(s.size()), &size);
            total += size.cx;
        }
        benchmark::DoNotOptimize(total);
    }
    gdi::SelectObject(dc, old);
    // Cleanup after the timing; its status changes no figure.
    (void)gdi::DeleteObject(font);
    (void)gdi::DeleteDC(dc);
}
BENCHMARK(BM_TextExtent10000);

void BM_FreeTypeAdvances10000(benchmark::State& state)
{
    auto strings = Strings10000();
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) != 0) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    // A width of 0 means the same as the height.
    FT_Set_Pixel_Sizes(face, 0, 13);
    for (auto _ : state) {
        int64_t total = 0;
        for (const auto& s : strings)
            for (char16_t c : s) {
                // Every character is loaded again, with no cache here. Each load overwrites the
                // face's single glyph slot, so the advance has to be read before the next one.
                FT_Load_Char(face, c, FT_LOAD_DEFAULT);
                // Advances are in 1/64 pixel; adding 32 before the shift rounds to the nearest
                // pixel: 470 gives 502 >> 6 = 7, and 480 gives 512 >> 6 = 8.
                total += (face->glyph->advance.x + 32) >> 6;
            }
        benchmark::DoNotOptimize(total);
    }
    // The face goes first, since closing the library also destroys the faces still open in it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeAdvances10000);

}  // namespace

BENCHMARK_MAIN();
