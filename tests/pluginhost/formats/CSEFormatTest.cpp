// The swatch-exchange format: swatch books stay with the plug-in, illustration files that
// begin like a PDF document go to the PDF format (a stub here).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "pluginhost/formats/CSEFormat.h"
#include "pluginhost/host/SuiteProvider.h"
#include "pluginhost/manager/Manager.h"
#include "platform/xmp/XMPCore.h"
#include "tests/vantorcommon/TempFolder.h"
#include "tests/thumbmeta/Fixtures.h"
#include "thumbmeta/FormatRegistry.h"

namespace {

using namespace ThumbMetaLib;
using namespace Honeyvine;
namespace hv = Honeyvine;

// Stands in for the PDF format and counts the calls that reach it, so a test can tell whether
// CSEFormat answered by itself or passed the work on.
class StubPDFFormat : public FBFileFormat {
public:
    Tarvik::CString GetKindName() const override { return Tarvik::CString("PDF"); }
    bool SupportsQuickThumbnail() const override { return false; }
    std::shared_ptr<Pixels> GetEmbeddedThumbnail(ZFileSpec&, ThumbnailInfo*) override { return nullptr; }
    std::shared_ptr<Pixels> CreateThumbnail(ZFileSpec&, uint32_t, ThumbnailInfo*) override
    {
        ++thumbnails;
        // The 4 by 4 size differs from the 10 by 6 preview used below, so the two sources cannot
        // be confused.
        return Pixels::Create(4, 4, false, 3, kLayoutInterleaved, 0, 3, true);
    }
    int32_t ReadXMP(ZFileSpec&, ThumbnailXMP& packet, bool*) override
    {
        ++reads;
        // The packet is filled only on success; with another readAnswer it stays untouched, and
        // text found in it afterwards came from elsewhere.
        if (readAnswer == 0)
            packet.packet = "from the PDF format";
        return readAnswer;
    }
    // The 5 is recognisable: a swatch book's WriteXMP gives 0, so 5 shows that the call was passed
    // on.
    int32_t WriteXMP(ZFileSpec&, const ThumbnailXMP&, uint32_t) override { return 5; }
    int32_t readAnswer = 0;
    int thumbnails = 0;
    int reads = 0;
};

class CSEFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FormatRegistry::ClearForTesting();
        ASSERT_EQ(hv::OpenManager(&procs, nullptr, 0), HV_NO_ERROR);
        ASSERT_EQ(hv::AddInternalPlugin(
                      "Books", [](HVAtom, HVAtom, void*) { return HVError(0); }, 0, &plugin),
                  HV_NO_ERROR);
        // The name is a length-prefixed string: 0x0e is 14, the number of characters in "Test CSE
        // Books". Changing the text means changing that byte.
        static const uint8_t name[] = "\x0eTest CSE Books";
        HVFormatRegistration2 record{0, 0, nullptr, name, 0, "ase ai ait"};
        void* handle = nullptr;
        ASSERT_EQ(FileFormatTable()->Register2(plugin, 0, &record, 0x1, &handle), HV_NO_ERROR);
        // A void pointer carries no type for dynamic_cast to inspect, so the handle first becomes
        // the FBFileFormat pointer it was registered as.
        format = dynamic_cast<CSEFormat*>(static_cast<FBFileFormat*>(handle));
        ASSERT_NE(format, nullptr);
        CSEFormat::SetPDFFormatForTesting(pdf);
    }
    void TearDown() override
    {
        // The stub is set through a static function and would outlive this fixture, so it is taken
        // out before the next test.
        CSEFormat::SetPDFFormatForTesting(nullptr);
        FormatRegistry::ClearForTesting();
        EXPECT_EQ(hv::CloseManager(), HV_NO_ERROR);
    }
    ZFileSpec File(const std::string& name, const std::string& contents) const
    {
        return ZFileSpec(Tarvik::CString(folder.File(name, contents).c_str()));
    }

    HVHostProcs procs{};
    HVPlugin* plugin = nullptr;
    CSEFormat* format = nullptr;
    std::shared_ptr<StubPDFFormat> pdf = std::make_shared<StubPDFFormat>();
    pluginhost_testing::TempFolder folder;
};

// Nine bytes of header and 40 spaces make 49 bytes. The padding matters: "short.ait" below has the
// same signature in only 8 bytes and gets no thumbnail.
const std::string kPDFHead = "%PDF-1.4\n" + std::string(40, ' ');

TEST_F(CSEFormatTest, SwatchBooksHaveNoImageAndAreNotWritten)
{
    ZFileSpec book = File("colours.ase", "ASEF...");
    EXPECT_EQ(format->CreateThumbnail(book, 256, nullptr), nullptr);
    EXPECT_TRUE(format->Accepts(book, 0, 0, Tarvik::CString("ase")));
    ThumbnailXMP xmp;
    EXPECT_EQ(format->WriteXMP(book, xmp, 0), 0);
    EXPECT_EQ(format->ReadXMP(book, xmp, nullptr), 0);
    // Both XMP calls on the book report success, yet the stub saw no read: the answer did not come
    // from the PDF format.
    EXPECT_EQ(pdf->reads, 0);
    EXPECT_FALSE(format->SupportsQuickThumbnail());
}

TEST_F(CSEFormatTest, PDFCompatibleIllustrationsGoToThePDFFormat)
{
    ZFileSpec art = File("art.AI", kPDFHead);
    ThumbnailInfo info;
    EXPECT_NE(format->CreateThumbnail(art, 256, &info), nullptr);
    EXPECT_EQ(pdf->thumbnails, 1);
    // The stub never touches the info record, so this value was set by CSEFormat around the call
    // it passed on.
    EXPECT_EQ(info.filled, 2u);
    // Illustrations are turned down here although CreateThumbnail serves them; only the swatch
    // book extension is accepted in these tests.
    EXPECT_FALSE(format->Accepts(art, 0, 0, Tarvik::CString("ai")));
    EXPECT_FALSE(format->Accepts(art, 0, 0, Tarvik::CString("AIT")));
    ThumbnailXMP xmp;
    EXPECT_EQ(format->ReadXMP(art, xmp, nullptr), 0);
    EXPECT_EQ(xmp.packet, "from the PDF format");
    EXPECT_EQ(format->WriteXMP(art, xmp, 0), 5);
}

TEST_F(CSEFormatTest, IllustrationsThatAreNoPDFGetNoThumbnail)
{
    const struct {
        const char* name;
        std::string contents;
    } files[] = {
        {"plain.ai", "%!PS-Adobe-3.0" + std::string(40, ' ')},
        {"short.ait", "%PDF-1.4"},
        {"missing.ai", ""},
    };
    for (const auto& f : files) {
        // Empty contents mark the file that must not exist, so its path is put together by hand
        // instead of through File, which is given contents to write.
        ZFileSpec file = f.contents.empty() ? ZFileSpec(Tarvik::CString((folder.path + "/" + f.name).c_str()))
                                            : File(f.name, f.contents);
        EXPECT_EQ(format->CreateThumbnail(file, 256, nullptr), nullptr) << f.name;
    }
    EXPECT_EQ(pdf->thumbnails, 0);
}

// Wraps the body in one rdf:Description that declares the xmp, xmpGImg and pdf prefixes; a body
// using another prefix must declare it itself. The 200 spaces are the padding a writable packet,
// marked end="w", customarily carries.
std::string Packet(const std::string& body)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
           " xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n" +
           body + "\n</rdf:Description></rdf:RDF></x:xmpmeta>\n" + std::string(200, ' ') + "\n<?xpacket end=\"w\"?>";
}

// A one-page PDF document whose catalog holds the packet as its metadata stream.
std::string PDFWithPacket(const std::string& packet)
{
    // The entry at index i becomes object i + 1, and references such as "4 0 R" rely on that, so
    // the order is fixed. The metadata length counts the packet alone, without the line breaks
    // around it.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] >>",
        "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) + " >>\nstream\n" + packet +
            "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's first byte. The two
        // header lines take 9 and 6 bytes, which puts object 1 at offset 15.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // Four objects give "0 5", because the table also counts entry 0, the head of the free list
    // with generation 65535.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        // A cross-reference entry is exactly 20 bytes, such as "0000000015 00000 n " and a line
        // feed; the 21st byte holds the terminator.
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// An illustration document whose packet carries a stored JPEG preview (made by ImageMagick)
// from the given producer.
std::string IllustrationWithPreview(const std::string& jpegPath, const char* producer)
{
    std::string encoded;
    const std::vector<uint8_t> jpeg = ThumbMetaLib::testing::ReadBytes(jpegPath);
    kvxmp::TXMPUtils::EncodeToBase64(reinterpret_cast<const char*>(jpeg.data()), jpeg.size(), &encoded);
    const std::string body = std::string("<xmp:Format>application/pdf</xmp:Format><pdf:Producer>") + producer +
                             "</pdf:Producer><xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType=\"Resource\">"
                             "<xmpGImg:format>JPEG</xmpGImg:format><xmpGImg:image>" +
                             encoded + "</xmpGImg:image></rdf:li></rdf:Alt></xmp:Thumbnails>";
    return PDFWithPacket(Packet(body));
}

TEST_F(CSEFormatTest, StoredPreviewsOfTrustedIllustrationsAreUsed)
{
    // The empty file only provides a path in the folder; the ImageMagick command then writes the
    // picture over it.
    const std::string jpeg = folder.File("preview.jpg", "");
    ASSERT_EQ(ThumbMetaLib::testing::Shell("convert-im6.q16 -size 10x6 xc:'#1030e0' -quality 95 " + jpeg), 0);
    const struct {
        const char* name;
        const char* producer;
        bool stored;
    } cases[] = {
        {"trusted.Ai", "Kovra PDF library 6.66", true},
        {"other.ait", "Another Writer 2.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one stub, so the count starts again to keep the first case out of the
        // second.
        pdf->thumbnails = 0;
        ZFileSpec art = File(c.name, IllustrationWithPreview(jpeg, c.producer));
        ThumbnailInfo info;
        std::shared_ptr<Pixels> pixels = format->CreateThumbnail(art, 256, &info);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(info.filled, 2u);
        // The packet reaches the caller in both cases; the producer decides only where the pixels
        // come from.
        EXPECT_NE(info.xmp.packet.find(c.producer), std::string::npos);
        // A stored preview means the stub was never asked; otherwise it drew the thumbnail once.
        EXPECT_EQ(pdf->thumbnails, c.stored ? 0 : 1);
        if (c.stored) {
            EXPECT_EQ(pixels->width, 10u);
            EXPECT_EQ(pixels->height, 6u);
            const ThumbMetaLib::testing::RGB at = ThumbMetaLib::testing::PixelAt(*pixels, 4, 3);
            // JPEG is lossy, so each channel may be off by 8: red 0x10 is 16 and passes from 8 to
            // 24.
            EXPECT_NEAR(at.r, 0x10, 8);
            EXPECT_NEAR(at.g, 0x30, 8);
            EXPECT_NEAR(at.b, 0xe0, 8);
        }
    }
}

TEST_F(CSEFormatTest, IllustrationXMPTheReaderRefusesComesFromTheFile)
{
    const std::string jpeg = folder.File("preview.jpg", "");
    ASSERT_EQ(ThumbMetaLib::testing::Shell("convert-im6.q16 -size 4x4 xc:gray " + jpeg), 0);
    pdf->readAnswer = 7;
    ThumbnailXMP xmp;
    ZFileSpec art = File("art.ai", IllustrationWithPreview(jpeg, "Some Writer"));
    // The reader's error 7 is passed on, yet the packet is filled. The stub leaves it empty on
    // failure, so the text was taken from the file's own bytes.
    EXPECT_EQ(format->ReadXMP(art, xmp, nullptr), 7);
    EXPECT_NE(xmp.packet.find("Some Writer"), std::string::npos);

    ThumbnailXMP none;
    ZFileSpec bare = File("bare.ait", "%!PS-Adobe-3.0\n" + std::string(60, '%'));
    // With no packet in the file the answer is -1, not the reader's 7.
    EXPECT_EQ(format->ReadXMP(bare, none, nullptr), -1);
    // Two reads show that the PDF format was also asked about the bare file, which does not begin
    // like a PDF document.
    EXPECT_EQ(pdf->reads, 2);
}

}  // namespace
