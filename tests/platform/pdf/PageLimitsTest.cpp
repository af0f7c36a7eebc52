// Nothing is counted before a page is drawn: pages whose streams run long, whose functions
// or meshes are large, are drawn as pdftoppm draws them, and pages that would keep the
// renderer busy past its limits are ended by the page's time limit in the worker.
#include <PDFDoc.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/pdf/workerhost/PageWorker.h"
#include "platform/pdf/drawing/PdfEngine.h"
#include "tests/platform/pdf/PdfTestSupport.h"

namespace platform::pdf {
namespace {

constexpr size_t kMegabyte = size_t(1) << 20;
constexpr int kSide = 256;  // the pages are 200 points square, drawn at 256 pixels

using pdf_test::StreamObject;

// A zlib stream of `prefix` followed by `megabytes` MB of one byte. After a full flush
// the compressor forgets what it saw, so every further megabyte compresses to the same
// bytes: the stream is made from a few compressions however large it inflates.
std::string Deflated(const std::string& prefix, size_t megabytes, char fill)
{
    const std::string chunk(kMegabyte, fill);
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    auto compress = [&](const std::string& data) {
        std::string out(deflateBound(&z, data.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = uInt(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    std::string stream = compress(prefix);
    const std::string again = compress(chunk);
    deflateEnd(&z);
    uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(prefix.data()), uInt(prefix.size()));
    const uLong oneAdler =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data()), uInt(kMegabyte));
    stream.reserve(stream.size() + again.size() * megabytes + 8);
    for (size_t i = 0; i < megabytes; ++i) {
        stream += again;
        adler = adler32_combine(adler, oneAdler, z_off_t(kMegabyte));
    }
    stream += std::string("\x03\x00", 2);  // an empty final block
    for (int shift = 24; shift >= 0; shift -= 8)
        stream += char((adler >> shift) & 0xFF);
    return stream;
}

// A page of 200 x 200 points: object 4 its contents, objects 5 on `more`.
std::string PagePdf(const std::string& content, const std::string& resources, const std::vector<std::string>& more)
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                                        "/Resources << " +
                                            resources + " >> >>",
                                        StreamObject(content)};
    objects.insert(objects.end(), more.begin(), more.end());
    return pdf_test::PdfOfObjects(objects);
}

// An 8 x 8 JPEG image whose stream runs on with `megabytes` MB of zeros after its end, deflated.
std::string LongJpegStream(size_t megabytes)
{
    return PagePdf("q 160 0 0 160 20 20 cm /I Do Q", "/XObject << /I 5 0 R >>",
                   {StreamObject(Deflated(pdf_test::EncodeJpeg(8, 8, 3), megabytes, '\0'),
                                 "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                                 "/BitsPerComponent 8 /Filter [/FlateDecode /DCTDecode]")});
}

// A JBIG2 image whose data is `megabytes` MB of zeros, deflated, over a filled square.
std::string LongJbig2Stream(size_t megabytes)
{
    return PagePdf("0 0 1 rg 20 20 80 80 re f q 160 0 0 160 20 20 cm /I Do Q", "/XObject << /I 5 0 R >>",
                   {StreamObject(Deflated("", megabytes, '\0'),
                                 "/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 1 /Filter [/FlateDecode /JBIG2Decode]")});
}

// An axial shading from left to right through a PostScript function of `objects` objects
// (its braces, numbers and operators; an even count) that answers its input.
std::string PostScriptFill(int objects)
{
    std::string program = "{ dup";
    for (int i = 0; i < (objects - 4) / 2; ++i)
        program += " 1 pop";
    program += " pop }";
    return PagePdf(
        "/S sh", "/Shading << /S 5 0 R >>",
        {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Extend [true true] /Function 6 0 R >>",
         StreamObject(program, "/FunctionType 4 /Domain [0 1] /Range [0 1]")});
}

// A 2 x 2 grey inline image whose dictionary holds `megabytes` MB of other entries, 64
// bytes each.
[[maybe_unused]] std::string InlineImageWithLongDictionary(size_t megabytes)
{
    const std::string entry = "/abcdefghijklmnopqrstuvwxyzabcde /abcdefghijklmnopqrstuvwxyzabc ";
    std::string entries;
    entries.reserve((megabytes << 20) + entry.size());
    while (entries.size() <= (megabytes << 20))
        entries += entry;
    const std::string content = "q 100 0 0 100 50 50 cm BI /W 2 /H 2 /CS /G /BPC 8 " + entries + " ID\n" +
                                std::string("\x00\xff\xff\x00", 4) + "\nEI Q";
    return pdf_test::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                   StreamObject(pdf_test::Zipped(content), "/Filter /FlateDecode")});
}

// A Coons patch mesh of `patches` small square patches in rows over the page, each of its
// own grey (flag 0: twelve points and four colours of one byte each).
[[maybe_unused]] std::string PatchMesh(int patches)
{
    const int columns = 500;
    std::string data;
    data.reserve(size_t(patches) * 29);
    for (int i = 0; i < patches; ++i) {
        const int x = (i % columns) / 2, y = (i / columns) % 250;
        const int x1 = std::min(x + 1, 255), y1 = std::min(y + 1, 255);
        // The boundary from the lower left, up the left side, along the top, down the right
        // side and back along the bottom, each side a straight line in thirds.
        const int points[12][2] = {{x, y},   {x, y},   {x, y1}, {x, y1}, {x, y1}, {x1, y1},
                                   {x1, y1}, {x1, y1}, {x1, y}, {x1, y}, {x1, y}, {x, y}};
        data += char(0);
        for (const auto& p : points) {
            data += char(p[0]);
            data += char(p[1]);
        }
        const char grey = char((x * 7 + y * 3) & 0xFF);
        data.append(4, grey);
    }
    return PagePdf("/S sh", "/Shading << /S 5 0 R >>",
                   {StreamObject(pdf_test::Zipped(data), "/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                                                         "/BitsPerComponent 8 /BitsPerFlag 8 "
                                                         "/Decode [0 200 0 200 0 1] /Filter /FlateDecode")});
}

// Forms drawn `outer` x `inner` times, and once more.
std::string ManyFormDraws(int outer, int inner)
{
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 200 200]";
    std::string draws, innerDraws;
    for (int i = 0; i < outer; ++i)
        draws += "/A Do ";
    for (int i = 0; i < inner; ++i)
        innerDraws += "/B Do ";
    return PagePdf(draws + "/B Do", "/XObject << /A 5 0 R /B 6 0 R >>",
                   {StreamObject(innerDraws, form + " /Resources << /XObject << /B 6 0 R >> >>"),
                    StreamObject("0 0 1 1 re f", form)});
}

// Content of `megabytes` MB of white space, deflated.
std::string LongContent(size_t megabytes)
{
    return pdf_test::PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                                   StreamObject(Deflated("", megabytes, ' '), "/Filter /FlateDecode")});
}

// One grey image of side x side pixels, its data a megabyte of zeros.
std::string LargeImage(int side)
{
    return PagePdf("q 200 0 0 200 0 0 cm /I Do Q", "/XObject << /I 5 0 R >>",
                   {StreamObject(Deflated("", 1, '\0'), "/Type /XObject /Subtype /Image /Width " +
                                                            std::to_string(side) + " /Height " + std::to_string(side) +
                                                            " /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                                            "/Filter /FlateDecode")});
}

// A tiling pattern whose step is not its cell, over the page: cells x cells of them.
std::string ManyCells(int cells)
{
    const double step = 200.0 / cells;
    return PagePdf("/Pattern cs /P scn 0 0 200 200 re f", "/Pattern << /P 5 0 R >>",
                   {StreamObject("0 0 0.01 0.01 re f", "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 " +
                                                           std::to_string(step / 2) + " " + std::to_string(step / 2) +
                                                           "] /XStep " + std::to_string(step) + " /YStep " +
                                                           std::to_string(step) + " /Resources << >>")});
}

// An axial shading through a sampled function of `samples` one-byte samples: the renderer
// holds each as a double.
std::string LargeSampledFunction(size_t samples)
{
    return PagePdf("/S sh", "/Shading << /S 5 0 R >>",
                   {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Function 6 0 R >>",
                    StreamObject(Deflated("", samples >> 20, '\x80'),
                                 "/FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size [" +
                                     std::to_string(samples) + "] /Filter /FlateDecode")});
}

class PageLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartThread());
        limit_ = DrawTimeLimit();
    }
    void TearDown() override { SetDrawTimeLimit(limit_); }

    std::string Write(const std::string& bytes)
    {
        const std::string path = dir_.File("page.pdf");
        pdf_test::WriteFile(path, bytes);
        return path;
    }

    // The page drawn here at 256 x 256, and its PSNR against pdftoppm's drawing; -1 when
    // it is not drawn.
    double DrawnAgainstPdftoppm(const std::string& bytes)
    {
        // What is tested is that the page is drawn, not how soon.
        SetDrawTimeLimit(3600);
        const std::string path = Write(bytes);
        pdf_test::RGBImage ours;
        try {
            Document doc(path);
            PageRef page(doc, 0);
            const FixedRect dest{0, Fixed(kSide << 16), Fixed(kSide << 16), 0};
            std::vector<uint8_t> buffer(page.DrawSize(dest), 0xFF);
            page.Draw(dest, buffer.data(), buffer.size());
            ours.width = ours.height = kSide;
            const size_t rowBytes = ((size_t(kSide) * 24 + 31) / 32) * 4;
            for (int y = 0; y < kSide; ++y)
                ours.rgb.insert(ours.rgb.end(), buffer.begin() + long(y * rowBytes),
                                buffer.begin() + long(y * rowBytes + size_t(kSide) * 3));
        } catch (const PdfError& e) {
            ADD_FAILURE() << "not drawn: " << e.what();
            return -1;
        }
        const pdf_test::RGBImage theirs = pdf_test::PdftoppmPage(path, 1, kSide, kSide, dir_.File("reference"));
        return pdf_test::PSNR(ours, theirs);
    }

    // Draws the page in a worker on a page time of `seconds`: its error code, and the
    // seconds from the opening of its document to the answer.
    int32_t DrawnInWorker(const std::string& bytes, double seconds, double* took)
    {
        const std::string plain = dir_.File("plain.pdf");
        pdf_test::WriteFile(plain, pdf_test::MakePdf({{"0 0 20 20", 0, "0 0 1 rg 0 0 10 10 re f"}}));
        const std::string path = Write(bytes);
        SetDrawTimeLimit(seconds);
        // A worker started and warm first: starting one is not the page's time.
        PageWorker worker;
        EXPECT_EQ(worker.Open(plain), 1);
        const auto start = std::chrono::steady_clock::now();
        int32_t code = kErrNone;
        try {
            worker.Open(path);
            int64_t width = 0, height = 0;
            worker.PageSize(0, &width, &height);
            std::vector<uint8_t> pixels(size_t(width * height * 4));
            worker.DrawBGRA(0, uint32_t(width), uint32_t(height), pixels.data(), size_t(width) * 4);
        } catch (const PdfError& e) {
            code = e.Code();
        }
        *took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return code;
    }

    double limit_ = 0;
    pdf_test::ScratchDir dir_;
};

struct DrawnCase {
    const char* what;
    std::string (*make)();
};

// Each of these pdftoppm draws in well under a second and a few tens of MB.
TEST_F(PageLimitsTest, PagesOfLongStreamsAndLargeProgramsAreDrawnAsPdftoppmDrawsThem)
{
    const DrawnCase cases[] = {
        {"an 8 x 8 JPEG image whose stream runs on past 4 GiB", [] { return LongJpegStream((size_t(4) << 10) + 1); }},
        {"JBIG2 data past 512 MiB", [] { return LongJbig2Stream(513); }},
        {"a fill through a PostScript function of 131,074 objects", [] { return PostScriptFill(131074); }},
    };
    for (const DrawnCase& c : cases)
        EXPECT_GE(DrawnAgainstPdftoppm(c.make()), 30.0) << c.what;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Seconds of processor time and up to some 330 MB each, in pdftoppm as here: left out of
// the sanitizers' builds, where they take minutes.
TEST_F(PageLimitsTest, HeavyPagesWithinThePageLimitsAreDrawnAsPdftoppmDrawsThem)
{
    const DrawnCase cases[] = {
        {"an inline image whose dictionary runs past 32 MB", [] { return InlineImageWithLongDictionary(32); }},
        {"a patch mesh of 175,000 patches", [] { return PatchMesh(175000); }},
        {"a patch mesh of 200,000 patches", [] { return PatchMesh(200000); }},
    };
    for (const DrawnCase& c : cases)
        EXPECT_GE(DrawnAgainstPdftoppm(c.make()), 30.0) << c.what;
}
#endif

// Pages that keep the renderer busy far past any page's time are ended by it, on a page
// time of a second here: within it and the second the service gives a worker to end.
TEST_F(PageLimitsTest, PagesPastThePageTimeEndWithinIt)
{
    const struct {
        const char* what;
        std::string pdf;
    } cases[] = {
        {"4,194,305 form draws", ManyFormDraws(2048, 2048)},
        {"2 GB of content", LongContent((size_t(2) << 10) + 1)},
        {"a 92682 x 92682 image", LargeImage(92682)},
        {"4100 x 4100 pattern cells drawn one by one", ManyCells(4100)},
    };
    constexpr double kSeconds = 1.0;
    for (const auto& c : cases) {
        double took = 0;
        EXPECT_EQ(DrawnInWorker(c.pdf, kSeconds, &took), kErrCancelled) << c.what;
        EXPECT_LT(took, kSeconds + 1.0) << c.what;
    }
}

// The worker's resident memory is held at the page's ceiling (512 MB): a page that needs
// more ends with the memory error, within its time.
TEST_F(PageLimitsTest, PagesPastTheMemoryCeilingEndWithTheMemoryError)
{
    ASSERT_EQ(PageMemoryCeiling(), uint64_t(512) << 20);
    const struct {
        const char* what;
        size_t samples;
    } cases[] = {
        {"768 MB of samples", size_t(96) << 20},
        {"1 GB of samples", size_t(128) << 20},
    };
    constexpr double kSeconds = 60;
    for (const auto& c : cases) {
        double took = 0;
        EXPECT_EQ(DrawnInWorker(LargeSampledFunction(c.samples), kSeconds, &took), kErrOverBudget) << c.what;
        EXPECT_LT(took, kSeconds) << c.what;
    }
}

}  // namespace
}  // namespace platform::pdf
