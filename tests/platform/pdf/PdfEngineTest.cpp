// The PDF library layer against documents written by hand and checked by pdftoppm and qpdf.
#include "platform/pdf/drawing/PdfEngine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/xmp/XMPCore.h"
#include "tests/platform/pdf/PdfTestSupport.h"

// fontconfig keeps a few hundred bytes of the configuration it parsed when poppler first
// looks a system font up, once per process: not the drawing's to free. Read by the leak
// checker of the address-sanitizer build.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace platform::pdf {
namespace {

using pdf_test::MakePdf;
using pdf_test::PageSpec;
using pdf_test::StreamObject;

// A memory that counts what is held, and refuses past its total.
class CountedMemory : public DrawMemory {
public:
    explicit CountedMemory(uint64_t total) : total_(total) {}
    bool Take(uint64_t bytes) override
    {
        if (held_ + bytes > total_)
            return false;
        taken_.push_back(bytes);
        held_ += bytes;
        most_ = std::max(most_, held_);
        return true;
    }
    void Give() override
    {
        ASSERT_FALSE(taken_.empty());
        held_ -= taken_.back();
        taken_.pop_back();
    }
    uint64_t held_ = 0, most_ = 0;

private:
    uint64_t total_;
    std::vector<uint64_t> taken_;
};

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

    // The first page drawn with a memory of `total` bytes is refused for want of it, and
    // gives back all it took.
    static void ExpectOverBudget(Document& doc, uint64_t total)
    {
        CountedMemory little(total);
        doc.SetDrawMemory(&little);
        try {
            Draw(doc, 0);
            ADD_FAILURE() << "drawn";
        } catch (const PdfError& e) {
            EXPECT_EQ(e.Code(), kErrOverBudget);
        }
        EXPECT_EQ(little.held_, 0u);
        doc.SetDrawMemory(nullptr);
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
    // The same claim read across the reader's windows: "xref" astride its first megabyte,
    // and the numbers after far more white space than one look ahead holds.
    std::string astride = claim;
    const size_t header = astride.find('\n') + 1, at = astride.find("xref");
    astride.insert(header, "%" + std::string((size_t(1) << 20) - 2 - at - 2, 'a') + "\n");
    ASSERT_EQ(astride.find("xref"), (size_t(1) << 20) - 2);
    std::string spaced = claim;
    spaced.replace(spaced.find("xref\n0 "), 7, "xref" + std::string(100000, ' ') + "0 ");
    const std::string pipe = dir_.File("pipe.pdf");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string path;
        int32_t code;
    } cases[] = {
        {dir_.File("missing.pdf"), kErrOpenFile},
        {Write("claim.pdf", claim), kErrDamaged},
        {Write("astride.pdf", astride), kErrDamaged},
        {Write("spaced.pdf", spaced), kErrDamaged},
        {Write("text.pdf", "just some text, not a document\n"), kErrNotPdf},
        {Write("empty.pdf", ""), kErrNotPdf},
        {pipe, kErrOpenFile},  // refused at once, never waited on
        {dir_.File("."), kErrOpenFile},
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

// A photograph on a page is decoded at a reduced scale when the page is drawn small; the
// thumbnail must still look as pdftoppm's full decode shrunk. The threshold is the one
// of vector pages: a wrong scale, place, turn or colour order falls far below it.
TEST_F(PdfEngineTest, PhotoPagesMatchPdftoppmAtThumbnailSize)
{
    const std::string photo = pdf_test::EncodeJpeg(6000, 4000, 3);  // 24 MP
    const std::string gray = pdf_test::EncodeJpeg(3000, 2000, 1);
    const std::string small = pdf_test::EncodeJpeg(900, 600, 3);
    struct Case {
        const char* what;
        const std::string& jpeg;
        int width, height;
        bool deflated;
        bool inlined;  // in the content stream rather than an image object
        const char* place;
        int64_t drawWidth, drawHeight;
    } cases[] = {
        {"24 MP filling the page", photo, 6000, 4000, false, false, "600 0 0 400 0 0 cm", 256, 171},
        {"24 MP turned and placed small", photo, 6000, 4000, false, false, "0 300 -200 0 400 50 cm", 256, 171},
        {"24 MP under deflate", photo, 6000, 4000, true, false, "600 0 0 400 0 0 cm", 256, 171},
        {"gray, drawn at a third", gray, 3000, 2000, false, false, "600 0 0 400 0 0 cm", 900, 600},
        {"small enough to keep its full decode", small, 900, 600, false, false, "600 0 0 400 0 0 cm", 256, 171},
        {"inline, under deflate", small, 900, 600, true, true, "600 0 0 400 0 0 cm", 256, 171},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = c.deflated ? pdf_test::Zipped(c.jpeg) : c.jpeg;
        const std::string filter = c.deflated ? "[/FlateDecode /DCTDecode]" : "/DCTDecode";
        const std::string space = &c.jpeg == &gray ? "DeviceGray" : "DeviceRGB";
        const std::string inlined = "BI /W " + std::to_string(c.width) + " /H " + std::to_string(c.height) + " /CS /" +
                                    space + " /BPC 8 /F " + filter + " ID\n" + data + "\nEI";
        const std::string path = Write(
            "photo.pdf", pdf_test::PdfOfObjects(
                             {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 400] /Contents 4 0 R "
                              "/Resources << /XObject << /Im 5 0 R >> >> >>",
                              StreamObject(std::string("q ") + c.place + " " + (c.inlined ? inlined : "/Im Do") + " Q"),
                              StreamObject(data, "/Type /XObject /Subtype /Image /Width " + std::to_string(c.width) +
                                                     " /Height " + std::to_string(c.height) + " /ColorSpace /" + space +
                                                     " /BitsPerComponent 8 /Filter " + filter)}));
        Document doc(path);
        pdf_test::RGBImage ours = Draw(doc, 0, c.drawWidth, c.drawHeight);
        pdf_test::RGBImage theirs =
            pdf_test::PdftoppmPage(path, 1, int(c.drawWidth), int(c.drawHeight), dir_.File("ref"));
        EXPECT_GE(pdf_test::PSNR(ours, theirs), 30.0)
            << ours.width << "x" << ours.height << " vs " << theirs.width << "x" << theirs.height;
    }
}

// Image samples of width × height × components: smooth ramps with a slow wave, which a
// thumbnail keeps whatever the filter that shrinks it.
std::string FlateTestSamples(int width, int height, int components)
{
    std::string samples(size_t(width) * size_t(height) * size_t(components), '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < components; ++k) {
                const double wave = 40.0 * std::sin((x + 2 * y + 90 * k) * 6.2832 / 400.0);
                const double ramp = k % 2 ? 200.0 * y / height : 200.0 * x / width;
                samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(components) + size_t(k)] =
                    char(std::clamp(int(ramp + wave + 30.0), 0, 255));
            }
        }
    }
    return samples;
}

// The rows under the PNG filters, row y under filter type y % 5, as the PNG format
// defines them.
std::string PngFiltered(const std::string& samples, int width, int height, int components)
{
    const size_t rowBytes = size_t(width) * size_t(components), bpp = size_t(components);
    std::string out;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(samples.data()) + size_t(y) * rowBytes;
        const uint8_t* up = y > 0 ? row - rowBytes : nullptr;
        const int type = y % 5;
        out += char(type);
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = up ? up[i] : 0, c = up && i >= bpp ? up[i - bpp] : 0;
            const int p = a + b - c;
            const int paeth = (std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c))
                                  ? a
                                  : (std::abs(p - b) <= std::abs(p - c) ? b : c);
            const int predicted[5] = {0, a, b, (a + b) / 2, paeth};
            out += char(uint8_t(row[i] - predicted[type]));
        }
    }
    return out;
}

// Deflated images are inflated at once and averaged down when drawn far below their size;
// the page must still look as pdftoppm draws it, with every PNG filter undone, and data
// this path does not take (cut short, another colour model) drawn as before.
TEST_F(PdfEngineTest, FlateImagesMatchPdftoppm)
{
    struct Case {
        const char* what;
        int width, height, components;
        const char* space;
        bool predicted;
        const char* extra;  // more entries of the image's dictionary
        size_t cutTo;       // the deflated data cut to this many bytes; 0 keeps it whole
        int64_t drawWidth, drawHeight;
    } cases[] = {
        {"RGB drawn at a tenth", 2400, 1600, 3, "/DeviceRGB", false, "", 0, 240, 160},
        {"gray under the PNG filters, drawn small", 1500, 1000, 1, "/DeviceGray", true, "", 0, 256, 171},
        {"RGB under the PNG filters, drawn larger", 300, 200, 3, "/DeviceRGB", true, "", 0, 600, 400},
        {"RGB under the PNG filters, drawn at its size", 300, 200, 3, "/DeviceRGB", true, "", 0, 300, 200},
        {"gray with an inverting decode", 1200, 800, 1, "/DeviceGray", false, "/Decode [1 0]", 0, 150, 100},
        {"CMYK drawn small", 1200, 800, 4, "/DeviceCMYK", false, "", 0, 150, 100},
        {"indexed, drawn small", 1200, 800, 1, "indexed", false, "", 0, 150, 100},
        {"data cut short", 1200, 800, 3, "/DeviceRGB", false, "", 200000, 150, 100},
    };
    std::string palette;
    for (int i = 0; i < 256; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", i, 255 - i, (i * 7) & 0xff);
        palette += hex;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string samples = FlateTestSamples(c.width, c.height, c.components);
        std::string data =
            pdf_test::Zipped(c.predicted ? PngFiltered(samples, c.width, c.height, c.components) : samples);
        if (c.cutTo)
            data.resize(std::min(data.size(), c.cutTo));
        std::string space = c.space;
        if (space == "indexed")
            space = "[/Indexed /DeviceRGB 255 <" + palette + ">]";
        const std::string parms = c.predicted
                                      ? " /DecodeParms << /Predictor 15 /Colors " + std::to_string(c.components) +
                                            " /Columns " + std::to_string(c.width) + " >>"
                                      : "";
        const std::string path =
            Write("flate.pdf",
                  pdf_test::PdfOfObjects(
                      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 400] /Contents 4 0 R "
                       "/Resources << /XObject << /Im 5 0 R >> >> >>",
                       StreamObject("q 600 0 0 400 0 0 cm /Im Do Q"),
                       StreamObject(data, "/Type /XObject /Subtype /Image /Width " + std::to_string(c.width) +
                                              " /Height " + std::to_string(c.height) + " /ColorSpace " + space +
                                              " /BitsPerComponent 8 /Filter /FlateDecode" + parms + " " + c.extra)}));
        Document doc(path);
        pdf_test::RGBImage ours = Draw(doc, 0, c.drawWidth, c.drawHeight);
        pdf_test::RGBImage theirs =
            pdf_test::PdftoppmPage(path, 1, int(c.drawWidth), int(c.drawHeight), dir_.File("ref"));
        EXPECT_GE(pdf_test::PSNR(ours, theirs), 30.0)
            << ours.width << "x" << ours.height << " vs " << theirs.width << "x" << theirs.height;
    }
}

// The pages of a document are drawn one after another on one device: a page's fonts,
// size and turn must not carry into the next, and drawing a page again gives it again.
TEST_F(PdfEngineTest, PagesOfOneDocumentMatchPdftoppmInTurn)
{
    auto text = [](const char* font, int size, int top) {
        std::string content = "BT /" + std::string(font) + " " + std::to_string(size) + " Tf 20 " +
                              std::to_string(top) + " Td " + std::to_string(size + 3) + " TL\n";
        for (int line = 0; line < 40; ++line)
            content += "(Line " + std::to_string(line) + " of running text, set long enough to leave the page) '\n";
        return content + "ET";
    };
    struct Page {
        const char* box;
        int rotate;
        std::string content;
        int64_t width, height;
    } pages[] = {
        {"0 0 612 792", 0, text("F1", 11, 760), 198, 256},
        {"0 0 300 200", 90, text("F2", 24, 170), 100, 150},
        {"0 0 612 792", 0, pdf_test::VectorContent(612, 792), 198, 256},
        {"0 0 612 792", 0, text("F2", 9, 760), 396, 512},
    };
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R] /Count 4 >>"};
    for (const Page& page : pages) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [" + std::string(page.box) + "] /Rotate " +
                          std::to_string(page.rotate) + " /Contents " + std::to_string(objects.size() + 2) +
                          " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                          "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >> >> >> >>");
        objects.push_back(StreamObject(page.content));
    }
    const std::string path = Write("pages.pdf", pdf_test::PdfOfObjects(objects));
    Document doc(path);
    pdf_test::RGBImage first;
    for (int32_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        const Page& page = pages[index];
        pdf_test::RGBImage ours = Draw(doc, index, page.width, page.height);
        pdf_test::RGBImage theirs =
            pdf_test::PdftoppmPage(path, index + 1, int(page.width), int(page.height), dir_.File("ref"));
        EXPECT_GE(pdf_test::PSNR(ours, theirs), 30.0)
            << ours.width << "x" << ours.height << " vs " << theirs.width << "x" << theirs.height;
        if (index == 0)
            first = ours;
    }
    EXPECT_EQ(Draw(doc, 0, pages[0].width, pages[0].height).rgb, first.rgb);
}

// The thumbnail road draws straight into four-byte pixels; they must be the RGB rows'
// pixels reordered, with text, strokes and a half-transparent fill laid over the paper
// alike, and pdftoppm's drawing must still match them.
TEST_F(PdfEngineTest, FourBytePixelsAreTheRowsReordered)
{
    const std::string content = pdf_test::VectorContent(300, 200) +
                                "\nBT /F1 9 Tf 10 180 Td 11 TL (Text laid over the paper) ' (and again) ' ET"
                                "\n/G gs 0 0.5 0 rg 20 20 200 120 re f";
    const std::string path =
        Write("bgra.pdf",
              pdf_test::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources "
                                      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                                      "/ExtGState << /G << /ca 0.5 >> >> >> >>",
                                      StreamObject(content)}));
    Document doc(path);
    const int64_t widths[] = {300, 97};
    for (int64_t width : widths) {
        const int64_t height = width * 2 / 3;
        SCOPED_TRACE(width);
        pdf_test::RGBImage rows = Draw(doc, 0, width, height);
        PageRef page(doc, 0);
        const size_t rowBytes = size_t(width) * 4 + 8;  // rows further apart than the pixels need
        std::vector<uint8_t> pixels(rowBytes * size_t(height), 0);
        page.DrawBGRA({0, Fixed(height << 16), Fixed(width << 16), 0}, pixels.data(), rowBytes);
        pdf_test::RGBImage reordered;
        reordered.width = int(width);
        reordered.height = int(height);
        for (int64_t y = 0; y < height; ++y) {
            for (int64_t x = 0; x < width; ++x) {
                const uint8_t* p = &pixels[size_t(y) * rowBytes + size_t(x) * 4];
                ASSERT_EQ(p[3], 255);
                reordered.rgb.insert(reordered.rgb.end(), {p[2], p[1], p[0]});
            }
        }
        EXPECT_EQ(reordered.rgb, rows.rgb);
        pdf_test::RGBImage theirs = pdf_test::PdftoppmPage(path, 1, int(width), int(height), dir_.File("ref"));
        EXPECT_GE(pdf_test::PSNR(reordered, theirs), 30.0);
    }
}

// Filled text is laid over the page by the library's own glyph loop; at the renderer's own
// resolution every pixel must be pdftoppm's: glyphs over paper, over an opaque fill and over
// each other in another colour, half transparent, cut by the page's edges and by a clip,
// in three faces and several sizes, through a transfer function and inside a group.
TEST_F(PdfEngineTest, TextMatchesPdftoppmExactly)
{
    const std::string content =
        "BT /F1 30 Tf 20 160 Td (Overlap WWW) Tj ET 1 0 0 rg BT /F1 30 Tf 22 158 Td (Overlap WWW) Tj ET"
        "\n0 0.5 1 rg BT /F2 7 Tf 200 170 Td (small Times glyphs ab cd) Tj ET"
        "\n/G gs 0 0.6 0 rg BT /F1 24 Tf 20 120 Td (Half alpha) Tj ET /O gs"
        "\n0.5 0.5 0.5 rg 150 0 150 60 re f 1 1 0 rg BT /F3 20 Tf 160 20 Td (Over grey) Tj ET"
        "\nq 20 60 80 20 re W n 0.3 0.2 0.1 rg BT /F1 26 Tf 10 62 Td (Clipped text) Tj ET Q"
        "\nBT /F1 16 Tf -8 190 Td (Past the edges ppp) Tj 170 -195 Td (Past the bottom) Tj ET"
        "\nq /T gs 0 0 1 rg BT /F2 18 Tf 180 120 Td (Transfer) Tj ET Q"
        "\nq /G gs /X Do Q";
    const std::string form = "1 0 0 rg BT /F1 22 Tf 150 85 Td (Grouped) Tj ET";
    const std::string path =
        Write("text.pdf",
              pdf_test::PdfOfObjects(
                  {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << "
                   "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> "
                   "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> "
                   "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >> >> "
                   "/ExtGState << /G << /ca 0.5 >> /O << /ca 1 >> /T << /TR << /FunctionType 2 /Domain [0 1] /C0 [1] "
                   "/C1 [0] /N 1 >> >> >> /XObject << /X 5 0 R >> >> >>",
                   StreamObject(content),
                   "<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] /Group << /S /Transparency /I true >> "
                   "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Length " +
                       std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream"}));
    Document doc(path);
    pdf_test::RGBImage ours = Draw(doc, 0);
    pdf_test::RGBImage theirs = pdf_test::PdftoppmPage(path, 1, 300, 200, dir_.File("ref"));
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    size_t differing = 0;
    for (size_t i = 0; i < ours.rgb.size(); ++i)
        differing += ours.rgb[i] != theirs.rgb[i];
    EXPECT_EQ(differing, 0u) << "PSNR " << pdf_test::PSNR(ours, theirs);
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

TEST_F(PdfEngineTest, ADrawingWhoseClientHungUpSaysSoNotThatItTookTooLong)
{
    Document doc(Write("plain.pdf", MakePdf({{"0 0 200 200", 0, "0 0 1 rg 10 10 100 100 re f"}})));
    int32_t code = kErrNone;
    {
        kvxmp::XMP_CancelScope gone([] { return true; });
        try {
            Draw(doc, 0);
        } catch (const PdfError& e) {
            code = e.Code();
        }
    }
    EXPECT_EQ(code, kErrHungUp);
    EXPECT_EQ(Draw(doc, 0).width, 200);
}

// A time limit no loaded machine reaches, for the tests of memory: their pages must be
// refused for want of memory, never for time.
struct NoTimeLimit {
    NoTimeLimit() : before(DrawTimeLimit()) { SetDrawTimeLimit(3600); }
    ~NoTimeLimit() { SetDrawTimeLimit(before); }
    double before;
};

TEST_F(PdfEngineTest, ADrawingTakesItsMemoryAndGivesItBackOrIsRefused)
{
    const NoTimeLimit noLimit;
    // A 2000 x 2000 raster (16 MB with its alpha), a path of 100,000 points, and dashes.
    std::string path = "0 0 m";
    for (int i = 0; i < 100000; ++i)
        path += " " + std::to_string(i % 2000) + " " + std::to_string((i * 7) % 2000) + " l";
    const std::string content = path + " f 1 w [2 2] 0 d 0 0 m 2000 2000 l S";
    Document doc(Write("large.pdf", MakePdf({{"0 0 2000 2000", 0, content}})));
    CountedMemory enough(uint64_t(1) << 30);
    doc.SetDrawMemory(&enough);
    EXPECT_EQ(Draw(doc, 0).width, 2000);
    EXPECT_EQ(enough.held_, 0u);
    EXPECT_GE(enough.most_, uint64_t(2000) * 2000 * 4);

    ExpectOverBudget(doc, uint64_t(8) << 20);
}

// Soft masks eight deep over a 2000 x 2000 page, then one on the page itself: each mask's
// bitmap, a byte a pixel, is held beside the raster until its state is restored or the
// page ends.
TEST_F(PdfEngineTest, SoftMasksHoldTheirBitmapsUntilTheirStateEnds)
{
    const NoTimeLimit noLimit;
    std::string content;
    for (int i = 0; i < 8; ++i)
        content += "q /M gs ";
    content += "0 0 1 rg 0 0 2000 2000 re f";
    for (int i = 0; i < 8; ++i)
        content += " Q";
    content += " /M gs 1 0 0 rg 0 0 100 100 re f";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2000 2000] /Contents 4 0 R /Resources << /ExtGState << /M "
        "<< /SMask << /Type /Mask /S /Luminosity /G 5 0 R >> >> >> >> >>",
        StreamObject(content),
        StreamObject("0.8 g 0 0 2000 2000 re f", "/Type /XObject /Subtype /Form /BBox [0 0 2000 2000] "
                                                 "/Group << /S /Transparency /CS /DeviceGray >>")};
    Document doc(Write("masks.pdf", pdf_test::PdfOfObjects(objects)));
    const uint64_t raster = uint64_t(2000) * 2000 * 4, mask = uint64_t(2000) * 2000;
    CountedMemory enough(uint64_t(1) << 30);
    doc.SetDrawMemory(&enough);
    EXPECT_EQ(Draw(doc, 0).width, 2000);
    EXPECT_EQ(enough.held_, 0u);
    EXPECT_GE(enough.most_, raster + 8 * mask);

    // Room for the raster and the eight masks, but not for the masks beside the groups
    // that make them.
    ExpectOverBudget(doc, raster + 8 * mask);
}

// Forms five deep, each drawing the next ten times, the last filling the page a hundred
// times: within the caps, and minutes of filling. Each form's stream holds fewer
// operators than the renderer reads between two looks at its abort check, so the stop
// must reach every level from the forms themselves.
TEST_F(PdfEngineTest, NestedFormsStopAtTheTimeLimit)
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                        "/Resources << /XObject << /X 5 0 R >> >> >>",
                                        StreamObject("/X Do")};
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792]";
    std::string draws, fills;
    for (int i = 0; i < 10; ++i)
        draws += "/X Do ";
    for (int i = 0; i < 100; ++i)
        fills += "0 0 612 792 re f ";
    for (int level = 0; level < 5; ++level)
        objects.push_back(
            StreamObject(draws, form + " /Resources << /XObject << /X " + std::to_string(6 + level) + " 0 R >> >>"));
    objects.push_back(StreamObject(fills, form));
    Document doc(Write("forms.pdf", pdf_test::PdfOfObjects(objects)));
    const double before = DrawTimeLimit();
    const double limit = 1.0;
    SetDrawTimeLimit(limit);
    const auto start = std::chrono::steady_clock::now();
    int32_t code = kErrNone;
    try {
        Draw(doc, 0, 256, 331);
    } catch (const PdfError& e) {
        code = e.Code();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SetDrawTimeLimit(before);
    EXPECT_EQ(code, kErrCancelled);
    EXPECT_LT(seconds, limit + 1.0);
}

// Another program cuts the file short after it was opened: the drawing says so, whatever
// the renderer made of the bytes that were left.
TEST_F(PdfEngineTest, AFileCutShortAfterOpeningRaisesCutShort)
{
    std::string content;
    for (int i = 0; i < 4000; ++i)
        content += "0 0 1 rg " + std::to_string(i % 200) + " 10 5 5 re f\n";
    const std::string path = Write("cut.pdf", MakePdf({{"0 0 200 200", 0, content}}));
    Document doc(path);
    ASSERT_EQ(truncate(path.c_str(), off_t(content.size() / 2)), 0);
    int32_t code = kErrNone;
    try {
        Draw(doc, 0);
    } catch (const PdfError& e) {
        code = e.Code();
    }
    EXPECT_EQ(code, kErrCutShort);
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
    // A photograph decoded at half its size, and text in a system font.
    const std::string photo = pdf_test::EncodeJpeg(1200, 1000, 3);
    paths.push_back(
        Write("photo.pdf",
              pdf_test::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 500] /Contents 4 0 R "
                                      "/Resources << /XObject << /Im 5 0 R >> >> >>",
                                      StreamObject("q 600 0 0 500 0 0 cm /Im Do Q"),
                                      StreamObject(photo, "/Type /XObject /Subtype /Image /Width 1200 /Height "
                                                          "1000 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                                          "/Filter /DCTDecode")})));
    paths.push_back(
        Write("text.pdf",
              pdf_test::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R "
                                      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
                                      "/Helvetica >> >> >> >>",
                                      StreamObject("BT /F1 14 Tf 20 150 Td (Several threads, one face) Tj ET")})));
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
