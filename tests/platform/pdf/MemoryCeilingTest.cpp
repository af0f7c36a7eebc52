// The worker's memory ceiling counts what a page holds resident: pages that pdftoppm draws
// just under 512 MB of resident memory are drawn in a worker at the default ceiling, as
// pdftoppm draws them. pdftoppm's own peak is measured here, so that each page is known
// to be such a page on the poppler installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/pdf/workerhost/PageWorker.h"
#include "platform/pdf/drawing/PdfEngine.h"
#include "tests/platform/pdf/PdfTestSupport.h"

namespace platform::pdf {
namespace {

using pdf_test::StreamObject;

constexpr double kMegabyte = 1 << 20;

// A zlib stream of `unit` repeated `count` times (count a multiple of `perChunk`), made from
// two compressions of perChunk units: after a full flush the compressor forgets what it
// saw, so every further chunk compresses to the same bytes.
std::string DeflatedRepeat(const std::string& unit, size_t count, size_t perChunk)
{
    std::string chunk;
    chunk.reserve(unit.size() * perChunk);
    for (size_t i = 0; i < perChunk; ++i)
        chunk += unit;
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    auto compress = [&]() {
        std::string out(deflateBound(&z, chunk.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_in = uInt(chunk.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
        out.resize(out.size() - z.avail_out);
        return out;
    };
    std::string stream = compress();
    const std::string again = compress();
    deflateEnd(&z);
    const uLong one = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data()), uInt(chunk.size()));
    uLong adler = one;
    for (size_t i = 1; i < count / perChunk; ++i) {
        stream += again;
        adler = adler32_combine(adler, one, z_off_t(chunk.size()));
    }
    stream += std::string("\x03\x00", 2);  // an empty final block
    for (int shift = 24; shift >= 0; shift -= 8)
        stream += char((adler >> shift) & 0xFF);
    return stream;
}

std::string Catalog(const std::string& box, const std::string& contents, const std::string& resources,
                    const std::vector<std::string>& more)
{
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Contents " + contents +
                                            " /Resources << " + resources + " >> >>"};
    objects.insert(objects.end(), more.begin(), more.end());
    return pdf_test::PdfOfObjects(objects);
}

// A 2 x 2 grey inline image whose dictionary holds `pairs` entries of a one-letter key and
// a 45-letter name, between a content stream before and one after it: the renderer holds
// every entry while it reads the image.
std::string InlineImageOfManyEntries(size_t pairs)
{
    const std::string unit = "/a/" + std::string(45, 'b');
    return Catalog("0 0 200 200", "[4 0 R 5 0 R 6 0 R]", "",
                   {StreamObject("q 100 0 0 100 50 50 cm BI /W 2 /H 2 /CS /G /BPC 8 "),
                    StreamObject(DeflatedRepeat(unit, pairs, 20000), "/Filter /FlateDecode"),
                    StreamObject(" ID\n" + std::string("\x00\xff\xff\x00", 4) + "\nEI Q")});
}

// An axial shading through a sampled function of `samples` one-byte samples, which the
// renderer holds as doubles.
std::string SampledFunction(size_t samples)
{
    return Catalog("0 0 200 200", "4 0 R", "/Shading << /S 5 0 R >>",
                   {StreamObject("/S sh"),
                    "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] /Function 6 0 R >>",
                    StreamObject(DeflatedRepeat("\x80", samples, size_t(1) << 20),
                                 "/FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size [" +
                                     std::to_string(samples) + "] /Filter /FlateDecode")});
}

// A rule across an A4 page cut into 1,150,000 dashes of half a thousandth of a point.
std::string MillionDashes()
{
    return Catalog("0 0 595 842", "4 0 R", "", {StreamObject("1 w [0.0005 0.0005] 0 d 10 421 m 585 421 l S")});
}

// pdftoppm's drawing of the first page at width x height, and its peak resident size in
// MB (as the kernel counts it for the ended child); -1 when it did not run.
pdf_test::RGBImage PdftoppmWithPeak(const std::string& pdf, int width, int height, const std::string& base,
                                    double* peakMegabytes)
{
    *peakMegabytes = -1;
    const std::string w = std::to_string(width), h = std::to_string(height);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("pdftoppm", "pdftoppm", "-singlefile", "-scale-to-x", w.c_str(), "-scale-to-y", h.c_str(), pdf.c_str(),
                 base.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return pdf_test::RGBImage();
    *peakMegabytes = double(usage.ru_maxrss) * 1024 / kMegabyte;  // ru_maxrss is in KB
    return pdf_test::ReadPPM(base + ".ppm");
}

class MemoryCeilingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartThread());
        limit_ = DrawTimeLimit();
    }
    void TearDown() override { SetDrawTimeLimit(limit_); }

    // The first page drawn at width x height in the test's one worker; empty when it is
    // not drawn.
    pdf_test::RGBImage DrawnInWorker(const std::string& path, int width, int height)
    {
        // What is tested is that the page is drawn within its memory, not how soon.
        SetDrawTimeLimit(3600);
        pdf_test::RGBImage image;
        try {
            worker_.Open(path);
            int64_t naturalWidth = 0, naturalHeight = 0;
            worker_.PageSize(0, &naturalWidth, &naturalHeight);
            std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
            worker_.DrawBGRA(0, uint32_t(width), uint32_t(height), pixels.data(), size_t(width) * 4);
            image.width = width;
            image.height = height;
            for (size_t i = 0; i < pixels.size(); i += 4)
                image.rgb.insert(image.rgb.end(), {pixels[i + 2], pixels[i + 1], pixels[i]});
        } catch (const PdfError& e) {
            ADD_FAILURE() << "not drawn, error " << std::hex << e.Code();
        }
        return image;
    }

    double limit_ = 0;
    pdf_test::ScratchDir dir_;
    PageWorker worker_;
};

// The pages are drawn in turn by one worker, as a kept worker draws the pages of the
// requests that follow: what one page freed must not count against the next one's
// ceiling. Resident sizes under the sanitizers hold their shadow memory and the pages take
// minutes there: this runs in the plain builds only.
TEST_F(MemoryCeilingTest, PagesPdftoppmDrawsJustUnderTheCeilingAreDrawnAtIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "resident sizes under a sanitizer hold its shadow memory";
#endif
    if (pdf_test::RunTool("pdftoppm -v 2>/dev/null") != 0)
        GTEST_SKIP() << "pdftoppm is not installed";
    ASSERT_EQ(PageMemoryCeiling(), uint64_t(512) << 20);
    const struct {
        const char* what;
        std::string pdf;
        int width, height;
    } cases[] = {
        {"an inline image of 3,700,000 dictionary entries", InlineImageOfManyEntries(3700000), 256, 256},
        {"a fill through a sampled function of 54 M samples", SampledFunction(size_t(54) << 20), 256, 256},
        {"a rule of 1,150,000 dashes", MillionDashes(), 181, 256},
    };
    int pid = -1, index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir_.File("page" + std::to_string(index++) + ".pdf");
        pdf_test::WriteFile(path, c.pdf);
        double peak = 0;
        const pdf_test::RGBImage theirs = PdftoppmWithPeak(path, c.width, c.height, dir_.File("reference"), &peak);
        // The page is one that pdftoppm draws near, and within, the ceiling.
        EXPECT_GE(peak, 380);
        EXPECT_LE(peak, 512);
        const double psnr = pdf_test::PSNR(DrawnInWorker(path, c.width, c.height), theirs);
        std::printf("%s: pdftoppm %.0f MB, drawn in a worker at %.1f dB against it\n", c.what, peak, psnr);
        EXPECT_GE(psnr, 30.0);
        // The same worker, not one started anew after a page that failed.
        if (pid != -1) {
            EXPECT_EQ(worker_.Pid(), pid);
        }
        pid = worker_.Pid();
    }
}

}  // namespace
}  // namespace platform::pdf
