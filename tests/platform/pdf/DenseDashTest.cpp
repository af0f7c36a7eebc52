// Strokes of far more dashes than pixels (dotted rules, dotted graph paper) drawn at
// thumbnail size against pdftoppm's drawing of the same page at the same size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/pdf/drawing/PdfEngine.h"
#include "tests/platform/pdf/PdfTestSupport.h"

namespace platform::pdf {
namespace {

std::string DashPage(const std::string& content)
{
    return pdf_test::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
                                   pdf_test::StreamObject(content)});
}

// Graph paper of `step` points: every line one subpath of one path, stroked with `dash`.
std::string GraphPaper(double step, const std::string& style)
{
    std::string content = style + "\n";
    char line[96];
    for (double x = 0; x <= 595; x += step) {
        std::snprintf(line, sizeof line, "%.3f 0 m %.3f 842 l\n", x, x);
        content += line;
    }
    for (double y = 0; y <= 842; y += step) {
        std::snprintf(line, sizeof line, "0 %.3f m 595 %.3f l\n", y, y);
        content += line;
    }
    return content + "S\n";
}

// The dash segments the pattern cuts a path of `length` into: one for each entry of
// each repeat of the pattern along it.
double Segments(double length, double period, int entries)
{
    return length / period * entries;
}

class DenseDashTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartThread()); }
    pdf_test::ScratchDir dir_;
};

// Each line's dashes, far finer than a pixel, come out as the light dotted line pdftoppm
// draws (not a solid one), however many there are.
TEST_F(DenseDashTest, DenseDashesMatchPdftoppm)
{
    if (pdf_test::RunTool("pdftoppm -v 2>/dev/null") != 0)
        GTEST_SKIP() << "pdftoppm is not installed";
    const double mm = 72 / 25.4;
    const double paperLines = (595 / mm + 1) * 842 + (842 / mm + 1) * 595;
    struct Case {
        const char* what;
        double segments;
        std::string content;
    } cases[] = {
        {"a rule of a million dashes", Segments(575, 0.001, 2), "1 w [0.001 0.001] 0 d 10 421 m 585 421 l S"},
        {"thick slanted dashes with round caps, in red", Segments(2 * 700, 0.011, 2),
         "1 0 0 RG 4 w 1 J 1 j [0.003 0.008] 0.002 d 30 60 m 560 780 l 40 780 m 560 100 l S"},
        {"a dotted circle, square caps", Segments(2 * 3.1416 * 200, 0.012, 2),
         "0 0 1 RG 2.5 w 2 J [0.004 0.008] 0 d 497.5 421 m 497.5 531.5 407.9 621 297.5 621 c "
         "187.1 621 97.5 531.5 97.5 421 c 97.5 310.6 187.1 221 297.5 221 c 407.9 221 497.5 310.6 497.5 421 c S"},
        {"a zigzag of a hundred corners with mitred dashes, under a clip",
         Segments(100 * std::hypot(5.75, 300), 0.3, 3),
         [] {
             std::string c = "100 100 400 500 re W n 0.2 0.6 0.1 RG 1.5 w [0.1 0.1 0.1] 0 d 10 200 m";
             char step[48];
             for (int i = 1; i <= 100; ++i) {
                 std::snprintf(step, sizeof step, " %.3f %d l", 10 + i * 5.75, i % 2 ? 500 : 200);
                 c += step;
             }
             return c + " S";
         }()},
        {"1-mm dotted graph paper", Segments(paperLines, 1, 2), GraphPaper(mm, "0 G 0.2 w [0.2 0.8] 0 d")},
        {"hairline dashes", Segments(575 * 3, 0.01, 2),
         "0 w [0.004 0.006] 0 d 10 300 m 585 300 l 10 500 m 585 520 l 10 700 m 585 650 l S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Far past the count the renderer can hold for one stroke within a few MB.
        EXPECT_GT(c.segments, 100000);
        const std::string path = dir_.File("dashes.pdf");
        pdf_test::WriteFile(path, DashPage(c.content));
        const pdf_test::RGBImage ours = pdf_test::DrawnPage(path, 180, 256);
        const pdf_test::RGBImage theirs = pdf_test::PdftoppmPage(path, 1, 180, 256, dir_.File("ref"));
        const double psnr = pdf_test::PSNR(ours, theirs);
        std::printf("%s: %.1f dB\n", c.what, psnr);
        EXPECT_GE(psnr, 30.0);
    }
}

// Processor seconds the drawing of the page at `path` takes, and the code it ends with.
double DrawSeconds(const std::string& path, int32_t* code)
{
    const std::clock_t start = std::clock();
    *code = kErrNone;
    try {
        pdf_test::DrawnPage(path, 180, 256);
    } catch (const PdfError& e) {
        *code = e.Code();
    }
    return double(std::clock() - start) / CLOCKS_PER_SEC;
}

// Hundreds of millions of dashes would take minutes to cut: the drawing stops cutting
// them once it is past its time limit, not at the end of the path.
TEST_F(DenseDashTest, ABillionDashesStopAtTheTimeLimit)
{
    // The yardstick is this machine's own: the same dashes along a rule short enough to be
    // drawn whole, a few of the batches the cutting checks the time between (the dashes of
    // one pixel cost far more per batch than dashes spread along the rule).
    const std::string few = dir_.File("short.pdf");
    pdf_test::WriteFile(few, DashPage("1 w [0.0000005 0.0000005] 0 d 10 421 m 10.07 421 l S"));
    int32_t code = kErrNone;
    const double whole = DrawSeconds(few, &code);
    ASSERT_EQ(code, kErrNone);

    const std::string path = dir_.File("billion.pdf");
    pdf_test::WriteFile(path, DashPage("1 w [0.0000005 0.0000005] 0 d 10 421 m 585 421 l S"));
    const double before = DrawTimeLimit();
    SetDrawTimeLimit(0.2);
    const double seconds = DrawSeconds(path, &code);
    SetDrawTimeLimit(before);
    std::printf("a rule of 0.07 pt: %.3f s; the whole rule, stopped: %.3f s\n", whole, seconds);
    EXPECT_EQ(code, kErrCancelled);
    // The limit is counted on the clock, so a loaded machine only shortens the work before it.
    EXPECT_LT(seconds, 0.2 + 2 * whole);
}

}  // namespace
}  // namespace platform::pdf
