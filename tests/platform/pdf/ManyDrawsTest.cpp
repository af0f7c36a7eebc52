// Pages that draw one image or one form many times, as catalogues, label sheets and plots
// do: each is drawn, and comes out as pdftoppm draws it. What such a page costs is one
// small decode or form at a time, however many times over.
#include <PDFDoc.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pdf/drawing/PdfEngine.h"
#include "tests/platform/pdf/PdfTestSupport.h"

namespace platform::pdf {
namespace {

constexpr double kPageWidth = 595, kPageHeight = 842;  // A4
constexpr int kThumbWidth = 181, kThumbHeight = 256;

using pdf_test::StreamObject;

// A grey logo of side × side: a dark disc on a light ground with a bar across it, shaded
// from left to right, deflated (a few KB however large it is).
std::string Logo(int side)
{
    std::string pixels(size_t(side) * size_t(side), '\0');
    const double centre = side / 2.0, radius = side * 0.4;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double dx = x - centre, dy = y - centre;
            const bool disc = dx * dx + dy * dy < radius * radius;
            const bool bar = y > side * 9 / 20 && y < side * 11 / 20;
            const int shade = 40 * x / side;
            pixels[size_t(y) * size_t(side) + size_t(x)] = char(bar ? 230 : disc ? 50 + shade : 200 + shade / 2);
        }
    }
    return StreamObject(pdf_test::Zipped(pixels), "/Type /XObject /Subtype /Image /Width " + std::to_string(side) +
                                                      " /Height " + std::to_string(side) +
                                                      " /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                                      "/Filter /FlateDecode");
}

// An A4 page: object 4 its contents, objects 5 on `more`; its resources name `xobjects`.
std::string A4Page(const std::string& content, const std::string& xobjects, const std::vector<std::string>& more)
{
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << " + xobjects +
            " >> >> /Contents 4 0 R >>",
        StreamObject(pdf_test::Zipped(content), "/Filter /FlateDecode")};
    objects.insert(objects.end(), more.begin(), more.end());
    return pdf_test::PdfOfObjects(objects);
}

// The logo of `side` pixels drawn `count` times in a grid of `columns`, each in its cell.
std::string LogoSheet(int side, int count, int columns)
{
    const int rows = (count + columns - 1) / columns;
    const double cellWidth = (kPageWidth - 20) / columns, cellHeight = (kPageHeight - 20) / rows;
    const double size = std::min(cellWidth, cellHeight) * 0.9;
    std::string content;
    char op[128];
    for (int i = 0; i < count; ++i) {
        std::snprintf(op, sizeof op, "q %.2f 0 0 %.2f %.2f %.2f cm /L Do Q\n", size, size,
                      10 + (i % columns) * cellWidth, 10 + (i / columns) * cellHeight);
        content += op;
    }
    return A4Page(content, "/L 5 0 R", {Logo(side)});
}

// A scatter plot of `markers` markers, each a form of its own drawn once: rows of 1000,
// each row a form drawn once at its height.
std::string ScatterPlot(int markers)
{
    constexpr int kPerRow = 1000;
    const int rows = markers / kPerRow;
    std::string row;
    char op[128];
    uint32_t seed = 12345;
    for (int i = 0; i < kPerRow; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::snprintf(op, sizeof op, "q 1 0 0 1 %.2f %.2f cm /M Do Q\n", i * 575.0 / kPerRow,
                      (seed >> 16) % 1000 / 100.0);
        row += op;
    }
    std::string content;
    for (int i = 0; i < rows; ++i) {
        std::snprintf(op, sizeof op, "q 1 0 0 1 10 %.3f cm /R Do Q\n", 10 + i * 810.0 / rows);
        content += op;
    }
    return A4Page(content, "/R 5 0 R",
                  {StreamObject(pdf_test::Zipped(row), "/Type /XObject /Subtype /Form /BBox [0 0 600 20] /Resources << "
                                                       "/XObject << /M 6 0 R >> >> /Filter /FlateDecode"),
                   StreamObject("0 0 0.6 rg 0 0 1.2 1.2 re f", "/Type /XObject /Subtype /Form /BBox [0 0 2 2]")});
}

class ManyDrawsTest : public ::testing::Test {
protected:
    // What is tested is that the page is drawn, not how soon: a limit no loaded machine
    // reaches.
    void SetUp() override
    {
        ASSERT_TRUE(StartThread());
        limit_ = DrawTimeLimit();
        SetDrawTimeLimit(3600);
    }
    void TearDown() override { SetDrawTimeLimit(limit_); }

    // The page drawn at the thumbnail's size, and its PSNR against pdftoppm's drawing.
    double DrawnAgainstPdftoppm(const std::string& bytes)
    {
        const std::string path = dir_.File("page.pdf");
        pdf_test::WriteFile(path, bytes);
        EXPECT_LT(bytes.size(), size_t(64) << 10) << "a page of a few KB";
        Document doc(path);
        PageRef page(doc, 0);
        const FixedRect dest{0, Fixed(kThumbHeight << 16), Fixed(kThumbWidth << 16), 0};
        std::vector<uint8_t> buffer(page.DrawSize(dest), 0xFF);
        page.Draw(dest, buffer.data(), buffer.size());
        pdf_test::RGBImage ours;
        ours.width = kThumbWidth;
        ours.height = kThumbHeight;
        const size_t rowBytes = ((size_t(kThumbWidth) * 24 + 31) / 32) * 4;
        for (int y = 0; y < kThumbHeight; ++y)
            ours.rgb.insert(ours.rgb.end(), buffer.begin() + long(y * rowBytes),
                            buffer.begin() + long(y * rowBytes + size_t(kThumbWidth) * 3));
        const pdf_test::RGBImage theirs =
            pdf_test::PdftoppmPage(path, 1, kThumbWidth, kThumbHeight, dir_.File("reference"));
        return pdf_test::PSNR(ours, theirs);
    }

    double limit_ = 0;
    pdf_test::ScratchDir dir_;
};

TEST_F(ManyDrawsTest, ALogoDrawn250TimesOnAnA4Page)
{
    EXPECT_GE(DrawnAgainstPdftoppm(LogoSheet(1600, 250, 10)), 30.0);
}

TEST_F(ManyDrawsTest, ALogoOf2000PixelsDrawn150Times)
{
    EXPECT_GE(DrawnAgainstPdftoppm(LogoSheet(2000, 150, 10)), 30.0);
}

TEST_F(ManyDrawsTest, ASheetOf400Labels)
{
    EXPECT_GE(DrawnAgainstPdftoppm(LogoSheet(1200, 400, 16)), 30.0);
}

TEST_F(ManyDrawsTest, AScatterPlotOf600000Markers)
{
    const std::string page = ScatterPlot(600000);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Drawn by both it takes some 25 s of processor time, minutes in a sanitizer's build.
    EXPECT_GE(DrawnAgainstPdftoppm(page), 30.0);
#endif
}

}  // namespace
}  // namespace platform::pdf
