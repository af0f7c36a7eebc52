// Pages whose streams would keep the renderer past its limits are refused before
// drawing: content, forms and fonts that inflate past their caps, images that declare
// more pixels than the caps. Pages within the caps still draw.
#include "platform/pdf/PageWork.h"

#include <PDFDoc.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "platform/pdf/PdfEngine.h"
#include "tests/platform/pdf/PdfTestSupport.h"

namespace platform::pdf {
namespace {

constexpr size_t kMegabyte = size_t(1) << 20;

// A zlib stream of `megabytes` MB of one byte. After a full flush the compressor
// forgets what it saw, so every further megabyte compresses to the same bytes: the
// stream is made from two compressions however large it inflates.
std::string Deflated(size_t megabytes, char fill)
{
    const std::string chunk(kMegabyte, fill);
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    auto compress = [&](int flush) {
        std::string out(deflateBound(&z, chunk.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        z.avail_in = uInt(chunk.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        EXPECT_EQ(deflate(&z, flush), Z_OK);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    std::string stream = compress(Z_FULL_FLUSH);
    const std::string again = compress(Z_FULL_FLUSH);
    deflateEnd(&z);
    const uLong oneAdler =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data()), uInt(kMegabyte));
    uLong adler = oneAdler;
    for (size_t i = 1; i < megabytes; ++i) {
        stream += again;
        adler = adler32_combine(adler, oneAdler, z_off_t(kMegabyte));
    }
    stream += std::string("\x03\x00", 2);  // an empty final block
    for (int shift = 24; shift >= 0; shift -= 8)
        stream += char((adler >> shift) & 0xFF);
    return stream;
}

using pdf_test::StreamObject;

// Object 1 is the catalog, 2 the page tree, 3 the one page; `more` are objects 4 on.
std::string OnePage(const std::string& pageEntries, const std::vector<std::string>& more)
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + pageEntries + " >>"};
    objects.insert(objects.end(), more.begin(), more.end());
    return pdf_test::PdfOfObjects(objects);
}

std::string Image(int width, int height, const std::string& entries = "")
{
    return StreamObject(Deflated(1, '\0'), "/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                                               " /Height " + std::to_string(height) +
                                               " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode " +
                                               entries);
}

// A JPEG image under a deflate filter, as some writers store them.
std::string DeflatedJpeg(const std::string& data, int width, int height)
{
    return StreamObject(data, "/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                                  std::to_string(height) +
                                  " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter [/FlateDecode /DCTDecode]");
}

// Objects 5 (the font) and 6 (its descriptor); the program is object 7.
std::vector<std::string> FontObjects(const std::string& programKey)
{
    return {"<< /Type /Font /Subtype /TrueType /BaseFont /Big /FirstChar 32 /LastChar 126 /FontDescriptor 6 0 R >>",
            "<< /Type /FontDescriptor /FontName /Big /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 "
            "/Descent -200 /CapHeight 700 /StemV 80 /" +
                programKey + " 7 0 R >>"};
}

// A gray JPEG of 1024 × 1024 whose markers carry `megabytes` MB before its image data.
std::string JpegWithMarkers(int megabytes)
{
    const std::string jpeg = pdf_test::EncodeJpeg(1024, 1024, 1);
    const std::string marker = std::string("\xFF\xEF\xFF\xFF", 4) + std::string(65533, '\0');
    std::string markers;
    for (int i = 0; i < megabytes * 16; ++i)
        markers += marker;
    return jpeg.substr(0, 2) + markers + jpeg.substr(2);
}

std::string Repeated(const std::string& text, size_t times)
{
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

class PageWorkTest : public ::testing::Test {
protected:
    // The caps are what is tested: a limit no loaded machine reaches, so that a page past a
    // cap is never answered with the time-out first.
    void SetUp() override
    {
        ASSERT_TRUE(StartThread());
        limit_ = DrawTimeLimit();
        SetDrawTimeLimit(3600);
    }
    void TearDown() override { SetDrawTimeLimit(limit_); }
    double limit_ = 0;
    // kErrNone when the page draws.
    int32_t DrawError(const std::string& bytes)
    {
        const std::string path = dir_.File("page.pdf");
        pdf_test::WriteFile(path, bytes);
        try {
            Document doc(path);
            PageRef page(doc, 0);
            const FixedRect dest{0, Fixed(50 << 16), Fixed(50 << 16), 0};
            std::vector<uint8_t> buffer(page.DrawSize(dest));
            page.Draw(dest, buffer.data(), buffer.size());
        } catch (const PdfError& e) {
            return e.Code();
        }
        return kErrNone;
    }
    // The weighing alone, without drawing.
    PageWorkResult Weigh(const std::string& bytes, const PageWorkLimits& limits = kPageWorkLimits)
    {
        const std::string path = dir_.File("weigh.pdf");
        pdf_test::WriteFile(path, bytes);
        Document doc(path);
        StreamSizes sizes;
        return WeighPage(doc.Impl()->getPage(1), doc.Impl()->getXRef(), sizes, limits, [] { return false; });
    }
    pdf_test::ScratchDir dir_;
};

TEST_F(PageWorkTest, PagesPastTheCapsAreRefusedAndPagesWithinThemDraw)
{
    const std::string flate = "/Filter /FlateDecode";
    const std::string xobject = "/Resources << /XObject << /X 5 0 R >> >> /Contents 4 0 R";
    const std::string draw = StreamObject("q 200 0 0 200 0 0 cm /X Do Q");
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 1 1] ";
    const uint64_t contentMB = kPageWorkLimits.contentBytes / kMegabyte;
    struct Case {
        const char* what;
        std::string pdf;
        int32_t error;
    } cases[] = {
        // Inflated once, counted each time it is drawn.
        {"a form of 4 MB drawn past the content's cap",
         OnePage(xobject, {StreamObject(Repeated("q 200 0 0 200 0 0 cm /X Do Q ", contentMB / 4 + 1)),
                           StreamObject(Deflated(4, ' '), form + flate)}),
         kErrTooMuchWork},
        {"white space content within the cap", OnePage("/Contents 4 0 R", {StreamObject(Deflated(24, ' '), flate)}),
         kErrNone},
        {"a form that names itself",
         OnePage(xobject,
                 {draw, StreamObject("0 0 1 rg 0 0 1 1 re f /X Do", "/Type /XObject /Subtype /Form /BBox [0 0 1 1] "
                                                                    "/Resources << /XObject << /X 5 0 R >> >>")}),
         kErrNone},
        {"a font program past the cap",
         OnePage("/Resources << /Font << /F 5 0 R >> >> /Contents 4 0 R",
                 {StreamObject("BT /F 24 Tf 10 10 Td (Hi) Tj ET"), FontObjects("FontFile2")[0],
                  FontObjects("FontFile2")[1],
                  StreamObject(Deflated(kPageWorkLimits.fontBytes / kMegabyte + 4, '\0'), flate)}),
         kErrTooMuchWork},
        {"an image declaring more pixels than the cap", OnePage(xobject, {draw, Image(1 << 17, (1 << 16) + 1)}),
         kErrTooMuchWork},
        {"an image within the cap", OnePage(xobject, {draw, Image(1024, 1024)}), kErrNone},
        {"a JPEG 2000 image whose deflated data inflates past its cap",
         OnePage(xobject, {draw, StreamObject(Deflated(513, 0), "/Type /XObject /Subtype /Image /Width 64 /Height 64 "
                                                                "/ColorSpace /DeviceGray /BitsPerComponent 8 "
                                                                "/Filter [/FlateDecode /JPXDecode]")}),
         kErrTooMuchWork},
        {"a deflated JPEG within its cap",
         OnePage(xobject, {draw, DeflatedJpeg(pdf_test::Zipped(pdf_test::EncodeJpeg(64, 64, 3)), 64, 64)}), kErrNone},
        {"a JPEG whose markers run past eight bytes a pixel, drawn small",
         OnePage(xobject, {draw, StreamObject(JpegWithMarkers(12), "/Type /XObject /Subtype /Image /Width 1024 /Height "
                                                                   "1024 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                                                   "/Filter /DCTDecode")}),
         kErrNone},
        {"a JPEG whose markers stay within its cap, drawn small",
         OnePage(xobject, {draw, StreamObject(JpegWithMarkers(2), "/Type /XObject /Subtype /Image /Width 1024 /Height "
                                                                  "1024 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                                                  "/Filter /DCTDecode")}),
         kErrNone},
        {"a soft mask declaring more pixels than the cap",
         OnePage(xobject, {draw, Image(64, 64, "/SMask 6 0 R"), Image(1 << 17, (1 << 16) + 1)}), kErrTooMuchWork},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrawError(c.pdf), c.error) << c.what;
}

// Content and JPEG data are inflated to be measured, gigabytes at the caps themselves: the
// same weighing against caps of a few megabytes.
TEST_F(PageWorkTest, InflatedContentAndImageDataCountAgainstTheirCaps)
{
    PageWorkLimits limits = kPageWorkLimits;
    limits.contentBytes = uint64_t(16) << 20;
    limits.streamedImageData = uint64_t(8) << 20;
    const uint64_t contentMB = limits.contentBytes / kMegabyte;
    const std::string flate = "/Filter /FlateDecode";
    const std::string xobject = "/Resources << /XObject << /X 5 0 R >> >> /Contents 4 0 R";
    const std::string draw = StreamObject("q 200 0 0 200 0 0 cm /X Do Q");
    const PageWorkResult kFits = PageWorkResult::kFits, kTooMuch = PageWorkResult::kTooMuch;
    struct Case {
        const char* what;
        std::string pdf;
        PageWorkResult result;
    } cases[] = {
        {"white space content past the cap",
         OnePage("/Contents 4 0 R", {StreamObject(Deflated(contentMB + 1, ' '), flate)}), kTooMuch},
        {"white space content within the cap",
         OnePage("/Contents 4 0 R", {StreamObject(Deflated(contentMB - 1, ' '), flate)}), kFits},
        {"one stream named in the contents until past the cap",
         OnePage("/Contents [4 0 R 4 0 R 4 0 R 4 0 R 4 0 R]", {StreamObject(Deflated(contentMB / 4, ' '), flate)}),
         kTooMuch},
        {"a form past the cap",
         OnePage(xobject, {draw, StreamObject(Deflated(contentMB + 1, ' '),
                                              "/Type /XObject /Subtype /Form /BBox [0 0 1 1] " + flate)}),
         kTooMuch},
        {"a JPEG whose deflated data inflates past its cap",
         OnePage(xobject, {draw, DeflatedJpeg(Deflated(9, 0), 64, 64)}), kTooMuch},
        {"a JPEG whose deflated data stays within its cap",
         OnePage(xobject, {draw, DeflatedJpeg(Deflated(7, 0), 64, 64)}), kFits},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Weigh(c.pdf, limits), c.result) << c.what;
}

// Forms `levels` deep from the page: each draws the next `times` times, the last draws
// `leaf`. The forms are objects 5 on.
std::string NestedForms(int levels, int times, const std::string& leaf, const std::string& page = "/X Do")
{
    std::vector<std::string> objects = {StreamObject(page)};
    for (int level = 0; level < levels; ++level) {
        std::string draws;
        for (int i = 0; i < times; ++i)
            draws += "/X Do ";
        objects.push_back(level + 1 < levels
                              ? StreamObject(draws, "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << "
                                                    "/XObject << /X " +
                                                        std::to_string(6 + level) + " 0 R >> >>")
                              : StreamObject(leaf, "/Type /XObject /Subtype /Form /BBox [0 0 200 200]"));
    }
    return OnePage("/Resources << /XObject << /X 5 0 R >> >> /Contents 4 0 R", objects);
}

// A form drawn N times counts N times, and a form inside it N times each of those.
TEST_F(PageWorkTest, FormsCountEachTimeTheyAreDrawn)
{
    // Through the drawing: refused before it starts.
    EXPECT_EQ(DrawError(NestedForms(10, 10, "0 0 1 1 re f")), kErrTooMuchWork);
    EXPECT_EQ(DrawError(NestedForms(3, 10, "0 0 1 1 re f")), kErrNone);
    const PageWorkResult kFits = PageWorkResult::kFits, kTooMuch = PageWorkResult::kTooMuch;
    const uint64_t draws = kPageWorkLimits.formDraws;
    const uint64_t contentMB = kPageWorkLimits.contentBytes / kMegabyte;
    const std::string flate = "/Filter /FlateDecode";
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 200 200]";
    const std::string xobject = "/Resources << /XObject << /X 5 0 R >> >> /Contents 4 0 R";
    struct Case {
        const char* what;
        std::string pdf;
        PageWorkResult result;
    } cases[] = {
        {"ten forms, each drawing the next ten times", NestedForms(10, 10, "0 0 1 1 re f"), kTooMuch},
        {"three forms, each drawing the next ten times", NestedForms(3, 10, "0 0 1 1 re f"), kFits},
        {"a form drawn a million times by one stream",
         OnePage(xobject, {StreamObject(pdf_test::Zipped(Repeated("/X Do ", 1000000)), flate),
                           StreamObject("0 0 1 1 re f", form)}),
         kFits},
        {"a form drawn as often as the cap allows",
         OnePage(xobject, {StreamObject(pdf_test::Zipped(Repeated("/X Do ", draws)), flate),
                           StreamObject("0 0 1 1 re f", form)}),
         kFits},
        {"a form drawn once more than the cap allows, from two streams",
         OnePage("/Resources << /XObject << /X 5 0 R >> >> /Contents [4 0 R 6 0 R]",
                 {StreamObject(pdf_test::Zipped(Repeated("/X Do ", draws)), flate), StreamObject("0 0 1 1 re f", form),
                  StreamObject("/X Do")}),
         kTooMuch},
        {"a form of 2 MB drawn past the content's cap",
         OnePage(xobject, {StreamObject(Repeated("/X Do ", contentMB / 2 + 1)),
                           StreamObject(Deflated(2, ' '), form + " " + flate)}),
         kTooMuch},
        {"a form of 2 MB drawn within the content's cap",
         OnePage(xobject, {StreamObject(Repeated("/X Do ", contentMB / 2 - 8)),
                           StreamObject(Deflated(2, ' '), form + " " + flate)}),
         kFits},
        // Each drawing of an image is decoded and scaled on its own, in no more memory.
        {"an image of 2^28 pixels drawn a thousand times",
         OnePage(xobject, {StreamObject(Repeated("/X Do ", 1000)), Image(1 << 14, 1 << 14)}), kFits},
        // A form without resources of its own finds its names in the page's.
        {"a form drawing the page's form, ten deep by inheritance",
         OnePage("/Resources << /XObject << /X 5 0 R /Y 6 0 R >> >> /Contents 4 0 R",
                 {StreamObject(Repeated("/X Do ", 3000)), StreamObject(Repeated("/Y Do ", 3000), form),
                  StreamObject("0 0 1 1 re f", form)}),
         kTooMuch},
        // Names the renderer does not draw: in strings, comments, inline image data, or
        // after another operand.
        // Each "/X Do" would draw eleven forms: 9,900,000 in all.
        {"names that are no drawing",
         OnePage(xobject,
                 {StreamObject(pdf_test::Zipped("(" + Repeated("/X Do ", 300000) + ") pop\n% " +
                                                Repeated("/X Do ", 300000) + "\nBI /W 1 /H 1 /CS /G /BPC 8 ID\n" +
                                                Repeated("/X Do ", 300000) + "\nEI /X 1 Do\n"),
                               flate),
                  StreamObject(Repeated("/Y Do ", 10), form + " /Resources << /XObject << /Y 6 0 R >> >>"),
                  StreamObject("0 0 1 1 re f", form)}),
         kFits},
        // Escapes in names: /#58 is /X.
        {"a name written with an escape", NestedForms(10, 10, "0 0 1 1 re f", "/#58 Do"), kTooMuch},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Weigh(c.pdf), c.result) << c.what;
}

// Forms `levels` deep, each drawing the next `times` times, drawn `draws` times by a page
// whose content array splits each "/X Do" between two streams: "/X", then "Do /X" again
// and again, then "Do". The renderer reads the array as one stream.
std::string SplitNestedForms(int levels, int times, size_t draws)
{
    std::vector<std::string> objects = {StreamObject("/X")};
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 200 200]";
    for (int level = 0; level < levels; ++level) {
        objects.push_back(level + 1 < levels ? StreamObject(Repeated("/X Do ", size_t(times)),
                                                            form + " /Resources << /XObject << /X " +
                                                                std::to_string(6 + level) + " 0 R >> >>")
                                             : StreamObject("0 0 1 1 re f", form));
    }
    const int middle = 5 + levels, last = middle + 1;
    objects.push_back(StreamObject("Do /X"));
    objects.push_back(StreamObject("Do"));
    const std::string contents =
        "[4 0 R" + Repeated(" " + std::to_string(middle) + " 0 R", draws - 1) + " " + std::to_string(last) + " 0 R]";
    return OnePage("/Resources << /XObject << /X 5 0 R >> >> /Contents " + contents, objects);
}

// A Type 3 font whose glyph "a" draws forms `levels` deep, each drawing the next `times`
// times; the page shows "a" `shown` times, or with `inForm` a form does in the font the
// page sets. Its box is larger than the renderer's glyph cache takes.
std::string GlyphOfNestedForms(int levels, int times, size_t shown, bool inForm = false)
{
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000]";
    const std::string text = "BT 0 0 Td (" + std::string(shown, 'a') + ") Tj ET";
    std::vector<std::string> objects = {
        StreamObject(inForm ? "/T 20 Tf /F Do" : "/T 20 Tf " + text),
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100000 100000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /a 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
        "/LastChar 97 /Widths [1000] /Resources << /XObject << /X 7 0 R >> >> >>",
        StreamObject("1000 0 0 0 100000 100000 d1 /X Do")};
    for (int level = 0; level < levels; ++level) {
        objects.push_back(level + 1 < levels ? StreamObject(Repeated("/X Do ", size_t(times)),
                                                            form + " /Resources << /XObject << /X " +
                                                                std::to_string(8 + level) + " 0 R >> >>")
                                             : StreamObject("0 0 1 1 re f", form));
    }
    objects.push_back(StreamObject(text, form));
    return OnePage("/Resources << /Font << /T 5 0 R >> /XObject << /F " + std::to_string(7 + levels) +
                       " 0 R >> >> /Contents 4 0 R",
                   objects);
}

// The page's streams are read as the renderer reads them: a content array as one stream,
// inline image data as far as the image's rows and filters take it and then up to the
// next "EI" however joined, and the glyphs of a Type 3 font each time they are shown.
TEST_F(PageWorkTest, ContentIsReadAsTheRendererReadsIt)
{
    const PageWorkResult kFits = PageWorkResult::kFits, kTooMuch = PageWorkResult::kTooMuch;
    const std::string inlineImage = "BI /W 1 /H 1 /CS /G /BPC 8 ID\nxEI";
    // 100 draws of forms four deep, each drawing the next 100 times: 101,010,100 forms.
    const std::string hundred = Repeated("/X Do ", 100);
    struct Case {
        const char* what;
        std::string pdf;
        PageWorkResult result;
    } cases[] = {
        {"one stream drawing forms 101,010,100 times", NestedForms(4, 100, "0 0 1 1 re f", hundred), kTooMuch},
        {"the same split between the streams of a content array", SplitNestedForms(4, 100, 100), kTooMuch},
        {"a thousandth of it split between the streams of a content array", SplitNestedForms(3, 100, 10), kFits},
        {"the same behind inline data ended by xEI", NestedForms(4, 100, "0 0 1 1 re f", inlineImage + " " + hundred),
         kTooMuch},
        {"the same behind hexadecimal inline data ended by >EI",
         NestedForms(4, 100, "0 0 1 1 re f", "BI /W 2 /H 1 /CS /G /BPC 8 /F /AHx ID 00ff>EI" + hundred), kTooMuch},
        // Past the declared byte " EI (" would open a string that hides what follows.
        {"the same behind inline data holding \" EI (\"",
         NestedForms(4, 100, "0 0 1 1 re f", "BI /W 8 /H 1 /CS /G /BPC 8 ID\n EI (   EI " + hundred), kTooMuch},
        // The renderer reads none of an image it cannot draw and goes on from the first
        // "EI" in its data.
        {"the same inside the data of an inline image of no width",
         NestedForms(4, 100, "0 0 1 1 re f", "BI /W 0 /H 1 /CS /G /BPC 8 ID\nEI " + hundred + "EI"), kTooMuch},
        {"the same inside the data of an inline image in a colour space the page does not have",
         NestedForms(4, 100, "0 0 1 1 re f", "BI /W 603 /H 1 /CS /Foo /BPC 8 ID\nEI " + hundred + "EI"), kTooMuch},
        {"an inline JPEG 2000 image, whose decoder takes the rest of the stream",
         NestedForms(4, 100, "0 0 1 1 re f",
                     "BI /W 4 /H 4 /CS /G /BPC 8 /F /JPXDecode ID\n" + std::string(64, 'x') + " EI 0 0 1 1 re f"),
         kFits},
        // The renderer draws forms 100 deep and passes over those deeper.
        {"forms 150 deep", NestedForms(150, 1, "0 0 1 1 re f"), kFits},
        {"\"ID\" outside an inline image", NestedForms(4, 100, "0 0 1 1 re f", "ID " + hundred + " EI"), kTooMuch},
        {"a Type 3 glyph drawing 1,010,101 forms shown 100 times", GlyphOfNestedForms(4, 100, 100), kTooMuch},
        {"the same glyph shown 3 times", GlyphOfNestedForms(4, 100, 3), kFits},
        {"the glyph shown 100 times by a form in the font the page sets", GlyphOfNestedForms(4, 100, 100, true),
         kTooMuch},
        {"the glyph shown 3 times by a form in the font the page sets", GlyphOfNestedForms(4, 100, 3, true), kFits},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Weigh(c.pdf), c.result) << c.what;
        if (c.result == kTooMuch) {
            EXPECT_EQ(DrawError(c.pdf), kErrTooMuchWork) << c.what;
        }
    }
}

// The font program inflates to 2 GiB. Refused each time, in one document and in the
// next; the address-sanitizer build's leak check sees that nothing of it stays behind.
TEST_F(PageWorkTest, AFontOfTwoGigabytesIsRefusedEveryTime)
{
    const std::string path = dir_.File("font.pdf");
    pdf_test::WriteFile(
        path, OnePage("/Resources << /Font << /F 5 0 R >> >> /Contents 4 0 R",
                      {StreamObject("BT /F 24 Tf 10 10 Td (Hi) Tj ET"), FontObjects("FontFile2")[0],
                       FontObjects("FontFile2")[1], StreamObject(Deflated(2048, 0), "/Filter /FlateDecode")}));
    for (int document = 0; document < 2; ++document) {
        Document doc(path);
        PageRef page(doc, 0);
        const FixedRect dest{0, Fixed(50 << 16), Fixed(50 << 16), 0};
        std::vector<uint8_t> buffer(page.DrawSize(dest));
        for (int time = 0; time < 2; ++time) {
            int32_t code = kErrNone;
            try {
                page.Draw(dest, buffer.data(), buffer.size());
            } catch (const PdfError& e) {
                code = e.Code();
            }
            EXPECT_EQ(code, kErrTooMuchWork) << "document " << document << ", time " << time;
        }
    }
}

TEST_F(PageWorkTest, WeighingStopsWhenAskedTo)
{
    const std::string path = dir_.File("stop.pdf");
    pdf_test::WriteFile(path, OnePage("/Contents 4 0 R", {StreamObject(Deflated(64, ' '), "/Filter /FlateDecode")}));
    Document doc(path);
    StreamSizes sizes;
    int asked = 0;
    EXPECT_EQ(
        WeighPage(doc.Impl()->getPage(1), doc.Impl()->getXRef(), sizes, kPageWorkLimits, [&] { return ++asked > 3; }),
        PageWorkResult::kStopped);
    // A stopped weighing learns nothing, so the next one inflates the stream again.
    EXPECT_EQ(WeighPage(doc.Impl()->getPage(1), doc.Impl()->getXRef(), sizes, kPageWorkLimits, [] { return false; }),
              PageWorkResult::kFits);
}

}  // namespace
}  // namespace platform::pdf
