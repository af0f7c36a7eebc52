// The document wrappers and the PDF format against hand-written documents.
#include "server/PdfDocument.h"

#include <gtest/gtest.h>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/Exceptions.h"
#include "foundation/data/Data.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "server/Delegate.h"
#include "tests/server/ServerTestSupport.h"
#include "tests/platform/pdf/PdfTestSupport.h"
#include "platform/pdf/structure/PdfStructure.h"
#include "thumbmeta/Pixels.h"
#include "thumbmeta/formats/PDFFormat.h"

namespace qmvantor {
namespace {

using pdf_test::MakePdf;
using qmfoundation::data::IQMString;

// Each test gets its own scratch folder and autorelease scope. The scope is declared first, so it
// is destroyed last, after the folder object.
class PdfDocumentTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::string path = dir_.File(name);
        pdf_test::WriteFile(path, bytes);
        return path;
    }
    // Goes through a C string, so text holding a zero byte would be cut there.
    static IQMString* S(const std::string& text) { return IQMString::MakeFromUTF8(text.c_str()); }
    // (why, reason) of what the call throws; empty when it does not.
    template <class F>
    static std::pair<std::string, std::string> Thrown(F call)
    {
        // Just NCException is caught here. Another type of exception passes through and fails the
        // calling test, so it cannot be mistaken for a call that succeeded.
        try {
            call();
        } catch (const qmfoundation::ncomm::NCException& e) {
            // The pair holds std::string copies, made while the exception is still alive, so
            // callers can compare them after the handler has ended.
            return {e.Why()->UTF8String(), e.Message()->UTF8String()};
        }
        return {};
    }

    // Holds the autoreleased strings, lists and maps that a test makes without releasing them
    // itself.
    qmfoundation::base::AutoReleaseScope pool_;
    pdf_test::ScratchDir dir_;
};

// Pins the message layout callers see: code in angle brackets, library text in quotes, then the
// action and its subject. Opening is tested with a file that is no PDF, page access with an index
// past the end.
TEST_F(PdfDocumentTest, ErrorsCarryTheFixedMessages)
{
    // The engine is set up per thread, so a test that uses it directly does this first and stops
    // if it fails.
    ASSERT_TRUE(ThumbMetaLib::InitPdfEngineForThread());
    std::string text = Write("text.pdf", "hello");
    // Two pages have the indexes 0 and 1, so the index 2 used below is the first one out of range.
    std::string two = Write("two.pdf", MakePdf({{}, {}}));
    // The library supplies the expected text, so a reworded library message does not break this
    // test. The wrapper's own layout around it does.
    char expectedText[256] = {};
    platform::pdf::ErrorText(platform::pdf::kErrNotPdf, expectedText, sizeof expectedText);

    auto open = Thrown([&] { PdfDocument doc(S(text)); });
    EXPECT_EQ(open.first, "VARaError");
    EXPECT_EQ(open.second,
              "Error <" + std::to_string(platform::pdf::kErrNotPdf) + ">'" + expectedText + "' opening file: " + text);

    PdfDocument doc(S(two));
    // The document opens normally here, so the exception can come from nothing but the page index.
    auto page = Thrown([&] { PdfPage p(doc, 2); });
    EXPECT_EQ(page.first, "VARaError");
    EXPECT_NE(page.second.find("' aquiring page : 2"), std::string::npos) << page.second;

    // A code without a text of its own gives this fixed string and not null, so the result can be
    // put into a message directly.
    EXPECT_STREQ(PdfErrorText(987654)->UTF8String(), "<Unknown Error>");
}

// With no drawing time every page runs out of it: two pages are tried, the rest are not,
// and each page has its own error where its thumbnail would be.
TEST_F(PdfDocumentTest, AfterTwoPagesRunOutOfTimeTheOthersAreNotDrawn)
{
    using namespace qmfoundation::data;
    ASSERT_TRUE(ThumbMetaLib::InitPdfEngineForThread());
    std::string content;
    // Repeating the fill 200 times gives a page a long run of drawing operations instead of a
    // blank sheet that is finished at once.
    for (int i = 0; i < 200; ++i)
        content += "0 0 1 rg 10 10 100 100 re f\n";
    std::string path = Write("slow.pdf", MakePdf({{"0 0 200 200", 0, content},
                                                  {"0 0 200 200", 0, content},
                                                  {"0 0 200 200", 0, content},
                                                  {"0 0 200 200", 0, content}}));
    auto* request = testing::FakeRequest::Make(
        "createPageThumbnails",
        IQMMap::MakeFromPairs(S("filePath"), S(path), S("sizes"),
                              IQMList::MakeWithObjects(IQMNumber::MakeInt32(64), nullptr), nullptr));
    // The limit is set through a free function and outlives this test, so the old value is kept.
    // It is put back right after the call, before the assertions, because a failed ASSERT returns
    // early and would leave later tests with no drawing time.
    const double before = platform::pdf::DrawTimeLimit();
    platform::pdf::SetDrawTimeLimit(0);
    // This request is answered without a thumbnail library or an XMP service, so both are null.
    Delegate::Make(nullptr, nullptr)->CreatePageThumbnails(request);
    platform::pdf::SetDrawTimeLimit(before);
    auto* pages = qmfoundation::base::QMCast<IQMList>(request->Result()->Get(S("thumbnails")));
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->Count(), 4);
    // Indexes 0 and 1 were started and carry a rendering error. Indexes 2 and 3 carry the text for
    // pages that were skipped. The result still has four entries, so a list position remains a
    // page index.
    const char* want[] = {"rendering page : 0", "rendering page : 1", "page: 2 (not drawn", "page: 3 (not drawn"};
    for (int32_t i = 0; i < 4; ++i) {
        auto* page = qmfoundation::base::QMCast<IQMMap>(pages->Get(i));
        std::string why = page->Get(S("errWhy"))->Description()->UTF8String();
        EXPECT_NE(why.find(want[i]), std::string::npos) << why;
        // An entry with an error has no image data, so a reader can tell the two kinds apart by
        // either key.
        EXPECT_EQ(page->Get(S("data")), nullptr);
    }
}

// A document of many pages is drawn on several threads at once: its pages still come back
// in their order (each page's own width tells it), and the limit on pages that ran out of
// time holds in page order, whichever thread drew which page.
TEST_F(PdfDocumentTest, PagesDrawnSideBySideComeBackInOrderWithinTheLimits)
{
    using namespace qmfoundation::data;
    ASSERT_TRUE(ThumbMetaLib::InitPdfEngineForThread());
    constexpr int32_t kPages = 40;
    std::vector<pdf_test::PageSpec> specs;
    // Page i is 60 + i wide and 40 high, so widths run from 60 to 99. All are below the requested
    // size of 256, so no page is scaled down and the returned width names its page: 75 can be
    // index 15 alone.
    for (int32_t i = 0; i < kPages; ++i)
        specs.push_back({"0 0 " + std::to_string(60 + i) + " 40", 0, "0 0 1 rg 5 5 20 20 re f"});
    const std::string path = Write("many.pdf", MakePdf(specs));
    auto pagesOf = [&](IQMMap* arguments) {
        auto* request = testing::FakeRequest::Make("createPageThumbnails", arguments);
        Delegate::Make(nullptr, nullptr)->CreatePageThumbnails(request);
        return qmfoundation::base::QMCast<IQMList>(request->Result()->Get(S("thumbnails")));
    };
    // Builds a new argument map for each of the two runs, so the second does not depend on what
    // the first did with its map.
    auto arguments = [&] {
        return IQMMap::MakeFromPairs(S("filePath"), S(path), S("sizes"),
                                     IQMList::MakeWithObjects(IQMNumber::MakeInt32(256), nullptr), nullptr);
    };

    // The first run keeps the normal time limit and must give a picture for all 40 pages.
    IQMList* pages = pagesOf(arguments());
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->Count(), kPages);
    for (int32_t i = 0; i < kPages; ++i) {
        auto* page = qmfoundation::base::QMCast<IQMMap>(pages->Get(i));
        ASSERT_NE(page, nullptr);
        auto* width = qmfoundation::base::QMCast<IQMNumber>(page->Get(S("width")));
        ASSERT_NE(width, nullptr) << "page " << i;
        EXPECT_EQ(width->IntValue(), 60 + i);
        EXPECT_NE(page->Get(S("data")), nullptr);
    }

    // The second run uses the same file with no drawing time. The limit is restored before the
    // checks, so an early return cannot leave it at zero.
    const double before = platform::pdf::DrawTimeLimit();
    platform::pdf::SetDrawTimeLimit(0);
    pages = pagesOf(arguments());
    platform::pdf::SetDrawTimeLimit(before);
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->Count(), kPages);
    for (int32_t i = 0; i < kPages; ++i) {
        auto* page = qmfoundation::base::QMCast<IQMMap>(pages->Get(i));
        std::string why = page->Get(S("errWhy"))->Description()->UTF8String();
        // The expected text depends on the index alone. Even if a thread reaches page 7 before
        // page 1, page 1 must report a rendering error and page 7 that it was not drawn.
        const std::string want = i < 2 ? "rendering page : " + std::to_string(i)
                                       : "page: " + std::to_string(i) + " (not drawn: 2 pages ran out of time)";
        EXPECT_NE(why.find(want), std::string::npos) << why;
    }
}

// The filled square runs from -5 to 25 both ways and so covers the 13 by 7 page beyond its edges.
// No border pixel is mixed with the background, which is why exact byte values can be compared.
TEST_F(PdfDocumentTest, PagesBecomeBlueGreenRedAndFullAlpha)
{
    // One red page: every pixel is the bytes 0, 0, 255, 255.
    std::string red = Write("red.pdf", MakePdf({{"0 0 13 7", 0, "1 0 0 rg -5 -5 30 30 re f"}}));
    int32_t count = 0;
    // The page is smaller than 256 both ways and is expected at its own size, not enlarged.
    auto pixels = PdfPageThumbnail(S(red), 256, &count);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 13u);
    EXPECT_EQ(pixels->height, 7u);
    // A row is exactly 13 * 4 = 52 bytes with no padding. The loop below relies on this when it
    // walks the pixels as one continuous run.
    EXPECT_EQ(pixels->rowBytes, 13u * 4);
    const uint8_t* p = pixels->GetAddress();
    for (uint32_t i = 0; i < 13 * 7; ++i) {
        ASSERT_EQ(p[i * 4 + 0], 0) << i;
        ASSERT_EQ(p[i * 4 + 1], 0) << i;
        ASSERT_EQ(p[i * 4 + 2], 255) << i;
        ASSERT_EQ(p[i * 4 + 3], 255) << i;
    }
}

TEST_F(PdfDocumentTest, RowsShorterThanTheSizeAreRefused)
{
    // Rows of 5 pixels take 16 bytes each (15 padded to 4).
    auto* rows = qmfoundation::data::IQMMutableData::Make(16 * 3 - 1);
    // Three rows need 3 * 16 = 48 bytes. With 47 the last row is one byte short, and the result is
    // empty rather than a partly filled image.
    EXPECT_FALSE(MakePagePixels(rows, 5, 3));
    auto* enough = qmfoundation::data::IQMMutableData::Make(16 * 3);
    EXPECT_TRUE(MakePagePixels(enough, 5, 3));
}

// Drawn at one pixel per point, this page would take 14400 * 7200 * 4 bytes, about 415 million.
// Fitting the longer side to 300 divides both sides by 48, which gives 300 by 150.
TEST_F(PdfDocumentTest, HugePagesAreDrawnNoLargerThanTheRequestNeeds)
{
    std::string huge = Write("huge.pdf", MakePdf({{"0 0 14400 7200", 0, "0 0 1 rg 0 0 7200 7200 re f"}}));
    int32_t count = 0;
    auto pixels = PdfPageThumbnail(S(huge), 300, &count);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(pixels->width, 300u);
    EXPECT_EQ(pixels->height, 150u);
}

// Page numbers start at 1 in this interface, unlike the indexes of PdfPage. The widths 20, 30 and
// 40 tell the pages apart, so asking for page 2 must give 30. Numbers 0 and 4 lie just outside the
// range and give no image.
TEST_F(PdfDocumentTest, FormatCountsPagesAndDrawsTheAskedOne)
{
    ThumbMetaLib::FBPDFFormat format;
    std::string three = Write("three.pdf", MakePdf({{"0 0 20 10", 0, ""}, {"0 0 30 10", 0, ""}, {"0 0 40 10", 0, ""}}));
    std::string junk = Write("junk.pdf", "%PDF-1.4 but nothing else");
    ZFileSpec file(Tarvik::CString(three.c_str(), uint32_t(three.size())));
    ZFileSpec bad(Tarvik::CString(junk.c_str(), uint32_t(junk.size())));
    EXPECT_EQ(format.GetPageCount(file), 3);
    // A document that cannot be read counts as one page, not zero.
    EXPECT_EQ(format.GetPageCount(bad), 1);
    EXPECT_FALSE(format.CreatePageThumbnail(file, 0, 256));
    auto second = format.CreatePageThumbnail(file, 2, 256);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->width, 30u);
    EXPECT_FALSE(format.CreatePageThumbnail(file, 4, 256));
}

// The two illustration extensions need content that starts as a PDF and is long enough: old.ai has
// the length but another header, short.ait has the header but just nine bytes. The .pdf file is
// accepted although its content is not PDF, because the extension alone decides there.
TEST_F(PdfDocumentTest, IllustrationDocumentsNeedAPdfBody)
{
    ThumbMetaLib::FBPDFFormat format;
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"new.ai", MakePdf({{}}), true},
        {"old.ai", "%!PS-Adobe-3.0 an old illustration, long enough to read", false},
        {"short.ait", "%PDF-1.4\n", false},
        {"plain.pdf", "%!PS not checked for PDF files", true},
    };
    for (const Case& c : cases) {
        std::string path = Write(c.name, c.bytes);
        ZFileSpec file(Tarvik::CString(path.c_str(), uint32_t(path.size())));
        // Takes the text after the last dot, so "new.ai" is passed on as "ai", without the dot.
        std::string ext = path.substr(path.rfind('.') + 1);
        EXPECT_EQ(format.Accepts(file, 0, 0, Tarvik::CString(ext.c_str(), uint32_t(ext.size()))), c.accepted) << c.name;
    }
}

}  // namespace
}  // namespace qmvantor

namespace qmvantor {
namespace {

// Builds an XMP packet with two stored thumbnails, of which the second holds the given JPEG. The
// PNG entry stands first, so a reader that took the first entry without looking at its format
// would not get the JPEG.
std::string XMPWithThumbnail(const std::string& format, const std::string& producer, const std::string& base64)
{
    std::string packet =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">";
    // An empty argument leaves the property out altogether, so a case can test a missing value
    // rather than an empty element.
    if (!format.empty())
        packet += "<xmp:Format>" + format + "</xmp:Format>";
    if (!producer.empty())
        packet += "<pdf:Producer>" + producer + "</pdf:Producer>";
    packet += "<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType=\"Resource\"><xmpGImg:format>PNG</xmpGImg:format>"
              "<xmpGImg:image>AAAA</xmpGImg:image></rdf:li><rdf:li rdf:parseType=\"Resource\">"
              "<xmpGImg:format>JPEG</xmpGImg:format><xmpGImg:image>" +
              base64 + "</xmpGImg:image></rdf:li></rdf:Alt></xmp:Thumbnails></rdf:Description></rdf:RDF></x:xmpmeta>";
    return packet;
}

// The picture's width shows where it came from, since the stored JPEG is 40 wide and the page 100.
// Both are under the requested 256, so neither is scaled.
TEST(PdfFormatIllustrationTest, TrustedStoredThumbnailsComeBeforeDrawing)
{
    pdf_test::ScratchDir dir;
    std::string jpeg = dir.File("thumb.jpg");
    // Needs the ImageMagick and base64 command line tools. Without them the test stops here.
    ASSERT_EQ(pdf_test::RunTool("convert-im6.q16 -size 40x20 xc:green -quality 90 " + pdf_test::Quote(jpeg)), 0);
    std::string base64;
    // The -w0 option keeps the output free of line breaks, so it can go into the XML element as
    // one piece.
    ASSERT_EQ(pdf_test::RunTool("base64 -w0 " + pdf_test::Quote(jpeg), &base64), 0);
    // The illustration format is enough by itself in an .ai file. The PDF format also needs the
    // matching producer, so c and d are drawn. Case f repeats the values of a under a .pdf name
    // and is drawn, which shows that the extension counts too.
    struct Case {
        const char* name;
        const char* format;
        const char* producer;
        uint32_t width;  // 40: the stored thumbnail; 100: the drawn page
    } cases[] = {
        {"a.ai", "application/illustration", "", 40},
        {"b.ait", "application/pdf", "Kovra PDF library 6.66", 40},
        {"c.ai", "application/pdf", "Another Writer 1.0", 100},
        {"d.ai", "application/pdf", "", 100},
        {"e.ai", "", "", 100},
        {"f.pdf", "application/illustration", "", 100},
    };
    ThumbMetaLib::FBPDFFormat format;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.File(c.name);
        pdf_test::WriteFile(path, MakePdf({{"0 0 100 50", 0, ""}}));
        // The metadata goes into an existing document, so the PDF has to be written first.
        ASSERT_EQ(platform::pdf::WriteMetadata(path, XMPWithThumbnail(c.format, c.producer, base64)), 0);
        ZFileSpec file(Tarvik::CString(path.c_str(), uint32_t(path.size())));
        ThumbMetaLib::ThumbnailInfo info;
        auto pixels = format.CreateThumbnail(file, 256, &info);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->width, c.width);
    }
}

}  // namespace
}  // namespace qmvantor
