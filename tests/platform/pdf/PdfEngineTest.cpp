// The PDF library layer against documents written by hand and checked by pdftoppm and qpdf.
#include "platform/pdf/PdfEngine.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/platform/pdf/PdfTestSupport.h"

namespace platform::pdf {
namespace {

using pdf_test::MakePdf;
using pdf_test::PageSpec;

class PdfEngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartThread()); }
    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::string path = dir_.File(name);
        pdf_test::WriteFile(path, bytes);
        return path;
    }
    static int32_t OpenError(const std::string& path)
    {
        try {
            Document doc(path);
        } catch (const PdfError& e) {
            return e.Code();
        }
        return kErrNone;
    }
    // The page drawn at its natural size, as tightly packed RGB.
    static pdf_test::RGBImage Draw(Document& doc, int32_t index, int64_t width = 0, int64_t height = 0)
    {
        PageRef page(doc, index);
        FixedRect device = TransformRect(page.Matrix(), page.Box());
        FixedRect dest{0, device.top - device.bottom, device.right - device.left, 0};
        if (width > 0)
            dest = {0, Fixed(height << 16), Fixed(width << 16), 0};
        std::vector<uint8_t> buffer(page.DrawSize(dest), 0xFF);
        page.Draw(dest, buffer.data(), buffer.size());
        pdf_test::RGBImage image;
        image.width = int(PixelExtent(int64_t(dest.right) - dest.left));
        image.height = int(PixelExtent(int64_t(dest.top) - dest.bottom));
        size_t rowBytes = ((size_t(image.width) * 24 + 31) / 32) * 4;
        EXPECT_EQ(buffer.size(), rowBytes * image.height);
        for (int y = 0; y < image.height; ++y)
            image.rgb.insert(image.rgb.end(), buffer.begin() + y * rowBytes,
                             buffer.begin() + y * rowBytes + size_t(image.width) * 3);
        return image;
    }

    pdf_test::ScratchDir dir_;
};

TEST_F(PdfEngineTest, PageSizeIsTheBoxThroughTheMatrixRoundedToNearest)
{
    struct Case {
        const char* box;
        int rotate;
        int64_t width, height;
    } cases[] = {
        {"0 0 612.4 791.6", 0, 612, 792},
        {"0 0 200 100", 90, 100, 200},
        {"0 0 200 100", 270, 100, 200},
        {"0 0 200 100", 180, 200, 100},
        {"612 792 0 0", 0, 612, 792},
        {"-50 -20 50.5 20", 0, 101, 40},
        // Less than half a pixel is still a pixel; a flat page has no rows.
        {"0 0 0.4 0.4", 0, 1, 1},
        {"0 0 100 0", 0, 100, 0},
        // Far beyond what 16.16 holds, 612 x 792 all the same.
        {"2000000000 2000000000 2000000612 2000000792", 0, 612, 792},
        {"-2000000000 -2000000000 -1999999388 -1999999208", 90, 792, 612},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " rotate " + std::to_string(c.rotate));
        std::string path = Write("size.pdf", MakePdf({{c.box, c.rotate, ""}}));
        Document doc(path);
        PageRef page(doc, 0);
        FixedRect device = TransformRect(page.Matrix(), page.Box());
        EXPECT_EQ(PagePixelExtent(int64_t(device.right) - device.left), c.width);
        EXPECT_EQ(PagePixelExtent(int64_t(device.top) - device.bottom), c.height);
    }
}

TEST_F(PdfEngineTest, BadDocumentsRaiseTheirCodes)
{
    std::string good = Write("good.pdf", MakePdf({{}}));
    std::string encrypted = dir_.File("encrypted.pdf");
    ASSERT_EQ(pdf_test::RunTool("qpdf --encrypt secret owner 256 -- " + pdf_test::Quote(good) + " " +
                                pdf_test::Quote(encrypted)),
              0);
    // A table that claims 30 million entries in a few hundred bytes.
    std::string claim = MakePdf({{}});
    size_t table = claim.find("xref\n0 ");
    ASSERT_NE(table, std::string::npos);
    claim.replace(table, 7, "xref\n0 30000000");
    struct Case {
        std::string path;
        int32_t code;
    } cases[] = {
        {dir_.File("missing.pdf"), kErrOpenFile},
        {Write("claim.pdf", claim), kErrDamaged},
        {Write("text.pdf", "just some text, not a document\n"), kErrNotPdf},
        {Write("empty.pdf", ""), kErrNotPdf},
        {encrypted, kErrEncrypted},
        {good, kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(OpenError(c.path), c.code);
    }
}

TEST_F(PdfEngineTest, PageIndexOutsideTheDocumentRaisesBadPage)
{
    Document doc(Write("two.pdf", MakePdf({{}, {}})));
    EXPECT_EQ(doc.PageCount(), 2);
    for (int32_t index : {-1, 2, 1000}) {
        try {
            PageRef page(doc, index);
            ADD_FAILURE() << "index " << index;
        } catch (const PdfError& e) {
            EXPECT_EQ(e.Code(), kErrBadPage);
        }
    }
}

TEST_F(PdfEngineTest, ErrorTextIsEmptyForUnknownCodes)
{
    char text[128] = "x";
    ErrorText(12345, text, sizeof text);
    EXPECT_STREQ(text, "");
    ErrorText(kErrEncrypted, text, sizeof text);
    EXPECT_STRNE(text, "");
}

TEST_F(PdfEngineTest, BlankPageDrawsWhite)
{
    Document doc(Write("blank.pdf", MakePdf({{"0 0 61 37", 0, ""}})));
    pdf_test::RGBImage image = Draw(doc, 0);
    ASSERT_EQ(image.width, 61);
    ASSERT_EQ(image.height, 37);
    for (uint8_t v : image.rgb)
        ASSERT_EQ(v, 255);
}

// Threshold: antialiasing at edges differs a little between poppler's front ends at
// the same scale; 30 dB still fails for a page turned or drawn upside down.
TEST_F(PdfEngineTest, DrawingMatchesPdftoppmAtTheSameSize)
{
    struct Case {
        const char* box;
        double w, h;
        int rotate;
        int64_t width, height;
    } cases[] = {
        {"0 0 612.4 791.6", 612.4, 791.6, 0, 198, 256},
        {"0 0 300 200", 300, 200, 90, 100, 150},
        {"0 0 300 200", 300, 200, 0, 300, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        std::string path = Write("vector.pdf", MakePdf({{c.box, c.rotate, pdf_test::VectorContent(c.w, c.h)}}));
        Document doc(path);
        pdf_test::RGBImage ours = Draw(doc, 0, c.width, c.height);
        pdf_test::RGBImage theirs = pdf_test::PdftoppmPage(path, 1, int(c.width), int(c.height), dir_.File("ref"));
        EXPECT_GE(pdf_test::PSNR(ours, theirs), 30.0)
            << ours.width << "x" << ours.height << " vs " << theirs.width << "x" << theirs.height;
    }
}

TEST_F(PdfEngineTest, DrawingPastTheTimeLimitIsCancelled)
{
    std::string content;
    for (int i = 0; i < 2000; ++i)
        content += "0 0 1 rg 10 10 100 100 re f\n";
    Document doc(Write("slow.pdf", MakePdf({{"0 0 200 200", 0, content}})));
    double before = DrawTimeLimit();
    SetDrawTimeLimit(0);
    try {
        Draw(doc, 0);
        ADD_FAILURE() << "not cancelled";
    } catch (const PdfError& e) {
        EXPECT_EQ(e.Code(), kErrCancelled);
    }
    SetDrawTimeLimit(before);
    EXPECT_EQ(Draw(doc, 0).width, 200);
}

TEST_F(PdfEngineTest, OversizedOrEmptyDrawingsAreRefusedBeforeAllocation)
{
    Document doc(Write("huge.pdf", MakePdf({{"0 0 14400 14400", 0, ""}})));
    PageRef page(doc, 0);
    FixedRect device = TransformRect(page.Matrix(), page.Box());
    FixedRect dest{0, device.top - device.bottom, device.right - device.left, 0};
    struct Case {
        FixedRect dest;
        int32_t code;
    } cases[] = {
        {dest, kErrTooLarge},
        {{0, 0, 100 << 16, 0}, kErrPageSize},
        {{0, 0x4000, 0x4000, 0}, kErrPageSize},
    };
    for (const Case& c : cases) {
        try {
            page.DrawSize(c.dest);
            ADD_FAILURE();
        } catch (const PdfError& e) {
            EXPECT_EQ(e.Code(), c.code);
        }
    }
    // A buffer smaller than the drawing is refused, not overrun.
    uint8_t small[16];
    EXPECT_THROW(page.Draw({0, 10 << 16, 10 << 16, 0}, small, sizeof small), PdfError);
}

// Different documents drawn on several threads at once give what one thread gives.
TEST_F(PdfEngineTest, ThreadsDrawDifferentDocumentsAtOnce)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        double w = 100 + 37 * i, h = 150 + 11 * i;
        paths.push_back(
            Write("t" + std::to_string(i) + ".pdf",
                  MakePdf({{"0 0 " + std::to_string(w) + " " + std::to_string(h), 0, pdf_test::VectorContent(w, h)}})));
    }
    std::vector<pdf_test::RGBImage> alone;
    for (const std::string& path : paths) {
        Document doc(path);
        alone.push_back(Draw(doc, 0));
    }
    std::vector<pdf_test::RGBImage> together(paths.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < paths.size(); ++i) {
        threads.emplace_back([&, i] {
            StartThread();
            for (int round = 0; round < 5; ++round) {
                Document doc(paths[i]);
                together[i] = Draw(doc, 0);
            }
            EndThread();
        });
    }
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(together[i].rgb, alone[i].rgb) << paths[i];
}

}  // namespace
}  // namespace platform::pdf
