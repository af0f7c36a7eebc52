// Glyphs held by the document's device across its pages: a page drawn after others,
// whose fonts the renderer has dropped and made again, still equals pdftoppm's drawing of
// it byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pdf/drawing/PdfEngine.h"
#include "tests/platform/pdf/PdfTestSupport.h"

namespace platform::pdf {
namespace {

// The standard fonts, each its own font object: more of them at two sizes than the
// renderer keeps fonts, so that it drops fonts and makes others in their memory.
const char* const kBaseFonts[] = {"Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                                  "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
                                  "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique"};
constexpr int kFonts = int(sizeof kBaseFonts / sizeof kBaseFonts[0]);
constexpr int kPages = 6;

std::string HeldGlyphsDocument()
{
    std::string fonts;
    for (int f = 0; f < kFonts; ++f)
        fonts += "/F" + std::to_string(f) + " " + std::to_string(3 + 2 * kPages + f) + " 0 R ";
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int p = 0; p < kPages; ++p) {
        kids += std::to_string(3 + 2 * p) + " 0 R ";
        // Each page sets every font at a size of its own, small and large, on lines whose
        // sub-pixel offsets differ, in a colour and at an alpha of its own.
        std::string content = "/A gs ";
        for (int f = 0; f < kFonts; ++f) {
            const int font = (f + p * 5) % kFonts;
            const double size = (f + p) % 2 ? 7.3 : 15.0;
            content += std::to_string((f * 37 % 100) / 100.0) + " 0.2 " + std::to_string(p / 10.0) + " rg BT /F" +
                       std::to_string(font) + " " + std::to_string(size) + " Tf " + std::to_string(5 + f * 0.37) + " " +
                       std::to_string(185 - f * 14.3) + " Td (Glyphs AaBbWw 0123 " + kBaseFonts[font] + ") Tj ET\n";
            if (f == kFonts / 2)
                content += "/B gs ";
        }
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents " +
                          std::to_string(4 + 2 * p) + " 0 R /Resources << /Font << " + fonts +
                          ">> /ExtGState << /A << /ca 1 >> /B << /ca 0.6 >> >> >> >>");
        objects.push_back(pdf_test::StreamObject(content));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>";
    for (const char* base : kBaseFonts)
        objects.push_back(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base + " >>");
    return pdf_test::PdfOfObjects(objects);
}

// The page at width × height as tightly packed RGB.
pdf_test::RGBImage DrawPage(Document& doc, int32_t index, int width, int height)
{
    PageRef page(doc, index);
    const FixedRect dest{0, Fixed(height << 16), Fixed(width << 16), 0};
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    page.DrawBGRA(dest, pixels.data(), size_t(width) * 4);
    pdf_test::RGBImage image;
    image.width = width;
    image.height = height;
    for (size_t i = 0; i < pixels.size(); i += 4)
        image.rgb.insert(image.rgb.end(), {pixels[i + 2], pixels[i + 1], pixels[i]});
    return image;
}

TEST(HeldGlyphsTest, PagesDrawnAfterOthersEqualPdftoppm)
{
    ASSERT_TRUE(StartThread());
    pdf_test::ScratchDir dir;
    const std::string path = dir.File("fonts.pdf");
    pdf_test::WriteFile(path, HeldGlyphsDocument());
    // At the page's size and at a thumbnail's, where glyphs are a few pixels each.
    for (const int width : {300, 123}) {
        const int height = width * 2 / 3;
        std::vector<pdf_test::RGBImage> theirs;
        for (int p = 0; p < kPages; ++p) {
            theirs.push_back(pdf_test::PdftoppmPage(path, p + 1, width, height, dir.File("ref")));
            ASSERT_EQ(theirs.back().width, width);
        }
        Document doc(path);
        // Forwards, then backwards and forwards again with every glyph held from before.
        std::vector<int> order;
        for (int round = 0; round < 3; ++round) {
            for (int p = 0; p < kPages; ++p)
                order.push_back(round == 1 ? kPages - 1 - p : p);
        }
        for (const int p : order) {
            const pdf_test::RGBImage ours = DrawPage(doc, p, width, height);
            size_t differing = 0;
            for (size_t i = 0; i < ours.rgb.size(); ++i)
                differing += ours.rgb[i] != theirs[size_t(p)].rgb[i];
            EXPECT_EQ(differing, 0u) << "page " << p << " at " << width << ", PSNR "
                                     << pdf_test::PSNR(ours, theirs[size_t(p)]);
        }
    }
}

}  // namespace
}  // namespace platform::pdf
