// Deflated and JPEG images drawn far below their size (label sheets, scans, photos, pages
// of icons) against pdftoppm's drawing of the same page at the same size.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pdf/drawing/PdfEngine.h"
#include "tests/platform/pdf/PdfTestSupport.h"

namespace platform::pdf {
namespace {

// An image of one colour model, its samples made by a formula, and where it is drawn.
struct ShrinkImage {
    int width, height, components;
    std::string samples;
    int quality = 0;  // stored as a JPEG of this quality; 0: deflated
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

// A photograph: soft shading over the frame, and fine detail of several frequencies
// and directions, in every channel differently.
ShrinkImage PhotoImage(int width, int height)
{
    ShrinkImage image{width, height, 3, std::string(size_t(width) * size_t(height) * 3, '\0')};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            char* p = &image.samples[(size_t(y) * size_t(width) + size_t(x)) * 3];
            const double detail = 30 * std::sin(x * 0.9 + y * 0.3) * std::sin(y * 0.7);
            p[0] = char(std::clamp(int(60 + 150 * u + detail), 0, 255));
            p[1] = char(std::clamp(int(200 - 140 * v + 25 * std::sin(x * 0.05) + detail / 2), 0, 255));
            p[2] = char(std::clamp(int(128 + 100 * std::sin(u * 7 + v * 3) - detail), 0, 255));
        }
    }
    return image;
}

// The image as a baseline JPEG of libjpeg's at `quality`.
std::string JpegOf(const ShrinkImage& image, int quality)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(image.width);
    info.image_height = JDIMENSION(image.height);
    info.input_components = image.components;
    info.in_color_space = image.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<JSAMPLE*>(
            const_cast<char*>(image.samples.data() + size_t(y) * size_t(image.width) * size_t(image.components)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

std::string ImageObject(const ShrinkImage& image)
{
    if (image.quality)
        return pdf_test::StreamObject(JpegOf(image, image.quality),
                                      "/Type /XObject /Subtype /Image /Width " + std::to_string(image.width) +
                                          " /Height " + std::to_string(image.height) + " /ColorSpace " +
                                          (image.components == 1 ? "/DeviceGray" : "/DeviceRGB") +
                                          " /BitsPerComponent 8 /Filter /DCTDecode");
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
        const pdf_test::RGBImage ours = pdf_test::DrawnPage(path, 180, 256);
        const pdf_test::RGBImage theirs = pdf_test::PdftoppmPage(path, 1, 180, 256, dir_.File("ref"));
        EXPECT_GE(pdf_test::PSNR(ours, theirs), 30.0) << theirs.width << "x" << theirs.height;
    }
}

// JPEG images shown at a small fraction of their size: each shrunk by the boxes the renderer
// shrinks it by, so that the thumbnail matches pdftoppm's.
TEST_F(ShrunkImageTest, JpegImagesDrawnFarBelowTheirSizeMatchPdftoppm)
{
    if (pdf_test::RunTool("pdftoppm -v 2>/dev/null") != 0)
        GTEST_SKIP() << "pdftoppm is not installed";
    const auto jpeg = [](ShrinkImage image, int quality) {
        image.quality = quality;
        return image;
    };
    std::vector<ShrinkImage> labels;
    for (int kind = 0; kind < 4; ++kind)
        labels.push_back(jpeg(kind % 2 ? LabelImage(300 + kind * 20) : IconImage(320, kind * 7), 85));
    struct Case {
        const char* what;
        std::string pdf;
    } cases[] = {
        {"a 600 dpi A4 gray scan of fine lines",
         ImagePage(595.3, 841.9, {jpeg(ScanImage(), 75)}, "q 595.3 0 0 841.9 0 0 cm /I0 Do Q")},
        {"an RGB photograph over most of the page",
         ImagePage(595, 842, {jpeg(PhotoImage(3000, 2000), 90)}, "q 520 0 0 346.7 37.5 300 cm /I0 Do Q")},
        {"a sheet of 400 JPEG labels of 4 kinds", ImagePage(595, 842, labels, GridContent(595, 842, 20, 20, 4, true))},
        {"a JPEG photograph turned and slanted",
         ImagePage(595, 842, {jpeg(PhotoImage(1200, 900), 80)}, "q 300 120 -80 400 200 150 cm /I0 Do Q")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.File("shrunk.pdf");
        pdf_test::WriteFile(path, c.pdf);
        const pdf_test::RGBImage ours = pdf_test::DrawnPage(path, 180, 256);
        const pdf_test::RGBImage theirs = pdf_test::PdftoppmPage(path, 1, 180, 256, dir_.File("ref"));
        const double psnr = pdf_test::PSNR(ours, theirs);
        std::printf("%s: %.1f dB\n", c.what, psnr);
        // Shrunk by the renderer's boxes, from a decode at a reduced scale weighed by the
        // pixels each stands for, the pictures differ by a level or two at most; boxes
        // rounded to the reduced pixels gave the scan 30.5 dB.
        EXPECT_GE(psnr, 35.0) << theirs.width << "x" << theirs.height;
    }
}

}  // namespace
}  // namespace platform::pdf
