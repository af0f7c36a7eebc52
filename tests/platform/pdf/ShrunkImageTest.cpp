// Deflated images drawn far below their size (label sheets, scans, pages of icons) against
// pdftoppm's drawing of the same page at the same size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pdf/PdfEngine.h"
#include "tests/platform/pdf/PdfTestSupport.h"

namespace platform::pdf {
namespace {

// An image of one colour model, its samples made by a formula, and where it is drawn.
struct ShrinkImage {
    int width, height, components;
    std::string samples;
};

// A label: a disc shaded left to right in a ring, a bar code of 2-pixel-scale stripes
// under it, on white; written in runs, so that it deflates to a few KB.
ShrinkImage LabelImage(int side)
{
    ShrinkImage image{side, side, 1, std::string(size_t(side) * size_t(side), '\xFF')};
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double d = std::hypot(x - side / 2.0, y - side / 2.0);
            int v = 255;
            if (d < side * 0.38)
                v = 40 + 150 * x / side;
            if (std::fabs(d - side * 0.44) < side * 0.015)
                v = 20;
            if (std::abs(y - side * 85 / 100) < side / 20 && (x / std::max(1, side / 60)) % 3 != 0)
                v = 0;
            image.samples[size_t(y) * size_t(side) + size_t(x)] = char(v);
        }
    }
    return image;
}

// A page of typescript scanned at 600 dpi: lines of glyph-like strokes 5 pixels wide.
ShrinkImage ScanImage()
{
    const int width = 4960, height = 7016;
    ShrinkImage image{width, height, 1, std::string(size_t(width) * size_t(height), '\xFF')};
    std::string line(size_t(width), '\xFF');
    for (int x = 400; x < width - 400; ++x)
        line[size_t(x)] = (x % 37) < 5 || (x % 91) == 11 ? '\0' : '\xFF';
    for (int y = 400; y < height - 400; ++y) {
        if (y % 80 < 32 && (y / 80) % 7 != 6)
            image.samples.replace(size_t(y) * size_t(width), size_t(width), line);
    }
    return image;
}

// An RGB icon: a disc of one colour over a ramp of another, different for each `kind`.
ShrinkImage IconImage(int side, int kind)
{
    ShrinkImage image{side, side, 3, std::string(size_t(side) * size_t(side) * 3, '\0')};
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            char* p = &image.samples[(size_t(y) * size_t(side) + size_t(x)) * 3];
            const bool disc = std::hypot(x - side / 2.0, y - side / 2.0) < side / 3.0;
            p[0] = char(disc ? (kind * 37) & 0xFF : 255 * x / side);
            p[1] = char(disc ? (kind * 91) & 0xFF : 255 * y / side);
            p[2] = char(disc ? 255 - kind * 13 % 256 : 128);
        }
    }
    return image;
}

std::string ImageObject(const ShrinkImage& image)
{
    return pdf_test::StreamObject(pdf_test::Zipped(image.samples),
                                  "/Type /XObject /Subtype /Image /Width " + std::to_string(image.width) + " /Height " +
                                      std::to_string(image.height) + " /ColorSpace " +
                                      (image.components == 1 ? "/DeviceGray" : "/DeviceRGB") +
                                      " /BitsPerComponent 8 /Filter /FlateDecode");
}

// One page of the box drawing the images (named /I0, /I1 ...) with the content given.
std::string ImagePage(double boxWidth, double boxHeight, const std::vector<ShrinkImage>& images,
                      const std::string& content)
{
    std::string names;
    for (size_t i = 0; i < images.size(); ++i)
        names += "/I" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
    char box[64];
    std::snprintf(box, sizeof box, "0 0 %g %g", boxWidth, boxHeight);
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [" + std::string(box) +
                                            "] /Contents 4 0 R /Resources << /XObject << " + names + ">> >> >>",
                                        pdf_test::StreamObject(content)};
    for (const ShrinkImage& image : images)
        objects.push_back(ImageObject(image));
    return pdf_test::PdfOfObjects(objects);
}

// A grid of `columns` × `rows` cells over the page, cell i drawing image i % kinds at 90%
// of the cell; `flip` draws every other cell upside down.
std::string GridContent(double boxWidth, double boxHeight, int columns, int rows, int kinds, bool flip)
{
    std::string content;
    const double cw = boxWidth / columns, ch = boxHeight / rows;
    for (int i = 0; i < columns * rows; ++i) {
        const bool down = flip && i % 2;
        char draw[160];
        std::snprintf(draw, sizeof draw, "q %.3f 0 0 %.3f %.3f %.3f cm /I%d Do Q\n", cw * 0.9,
                      down ? -ch * 0.9 : ch * 0.9, cw * (i % columns) + 0.37,
                      ch * (i / columns) + (down ? ch * 0.9 : 0) + 0.21, i % kinds);
        content += draw;
    }
    return content;
}

pdf_test::RGBImage DrawShrinkPage(const std::string& path, int width, int height)
{
    Document doc(path);
    PageRef page(doc, 0);
    const FixedRect dest{0, Fixed(int64_t(height) << 16), Fixed(int64_t(width) << 16), 0};
    std::vector<uint8_t> buffer(page.DrawSize(dest), 0xFF);
    page.Draw(dest, buffer.data(), buffer.size());
    pdf_test::RGBImage image;
    image.width = width;
    image.height = height;
    const size_t rowBytes = ((size_t(width) * 24 + 31) / 32) * 4;
    for (int y = 0; y < height; ++y)
        image.rgb.insert(image.rgb.end(), buffer.begin() + ptrdiff_t(y * rowBytes),
                         buffer.begin() + ptrdiff_t(y * rowBytes + size_t(width) * 3));
    return image;
}

class ShrunkImageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartThread()); }
    pdf_test::ScratchDir dir_;
};

// Thumbnails of 256 pixels (an A4 page at 180 × 256) of pages whose images are drawn at a
// small fraction of their size: they must match pdftoppm's as closely as vector pages do.
TEST_F(ShrunkImageTest, ImagesDrawnFarBelowTheirSizeMatchPdftoppm)
{
    if (pdf_test::RunTool("pdftoppm -v 2>/dev/null") != 0)
        GTEST_SKIP() << "pdftoppm is not installed";
    std::vector<ShrinkImage> icons;
    for (int kind = 0; kind < 100; ++kind)
        icons.push_back(IconImage(40, kind));
    struct Case {
        const char* what;
        std::string pdf;
    } cases[] = {
        {"a sheet of 400 labels of one image",
         ImagePage(595, 842, {LabelImage(400)}, GridContent(595, 842, 20, 20, 1, false))},
        {"a sheet of 60 labels, every other one upside down",
         ImagePage(595, 842, {LabelImage(500)}, GridContent(595, 842, 6, 10, 1, true))},
        {"a 600 dpi A4 scan", ImagePage(595.3, 841.9, {ScanImage()}, "q 595.3 0 0 841.9 0 0 cm /I0 Do Q")},
        {"5,000 icons of 100 kinds", ImagePage(595, 842, icons, GridContent(595, 842, 50, 100, 100, false))},
        {"labels mirrored left to right", ImagePage(595, 842, {LabelImage(400)}, "q -595 0 0 842 595 0 cm /I0 Do Q")},
        {"a label turned and slanted", ImagePage(595, 842, {LabelImage(400)}, "q 300 120 -80 400 200 150 cm /I0 Do Q")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.File("shrunk.pdf");
        pdf_test::WriteFile(path, c.pdf);
        const pdf_test::RGBImage ours = DrawShrinkPage(path, 180, 256);
        const pdf_test::RGBImage theirs = pdf_test::PdftoppmPage(path, 1, 180, 256, dir_.File("ref"));
        EXPECT_GE(pdf_test::PSNR(ours, theirs), 30.0) << theirs.width << "x" << theirs.height;
    }
}

}  // namespace
}  // namespace platform::pdf
