/*
 * Checks how XMP packets are read from files and how a stored thumbnail is taken out of a packet.
 * Small builders put packets together as text, and the suite's files are made with command line
 * tools, which must be installed. The file tests compare the read result and the packet's title,
 * which differs by source ("handler", "scanned", "direct") and so tells which route delivered it.
 * The thumbnail tests need no handler: they place base64 images straight into a packet and look at
 * the decoded pixels or the refusal.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "framework/core/SystemHelpers.h"
#include "platform/xmp/XMPCore.h"
#include "tests/thumbmeta/Fixtures.h"
#include "thumbmeta/XMPRead.h"

using namespace ThumbMetaLib;
namespace fx = ThumbMetaLib::testing;
using ThumbMetaLib::testing::Capture;
using ThumbMetaLib::testing::Shell;
using ThumbMetaLib::testing::TempFolder;

namespace {

// Wraps the body in one rdf:Description, so it may use only the prefixes declared here: dc, xmp,
// xmpGImg, pdf, rdf and x. The blanks are the padding that lets a packet grow in place, and
// end="w" marks it as writable, which the scanning tests rely on for their result.
std::string Packet(const std::string& body)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
           " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:xmpGImg=\"http://ns.adobe.com/xap/1.0/g/img/\""
           " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n" +
           body + "\n</rdf:Description></rdf:RDF></x:xmpmeta>\n" + std::string(200, ' ') + "\n<?xpacket end=\"w\"?>";
}

// The text goes in unescaped, so a caller must write markup characters as entities.
std::string Title(const std::string& text)
{
    return "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + text + "</rdf:li></rdf:Alt></dc:title>";
}

// Parses the packet again instead of searching its text, so it works however the packet was
// serialized. XMP array items count from 1, and item 1 is the only title the tests write.
std::string TitleOf(const ThumbnailXMP& xmp)
{
    kvxmp::TXMPMeta meta;
    meta.ParseFromBuffer(xmp.packet.data(), xmp.packet.size());
    std::string title;
    meta.GetArrayItem(kvxmp::kXMP_NS_DC, "title", 1, &title, nullptr);
    return title;
}

// A format that reads XMP itself with a fixed answer.
class DirectFormat : public FBFileFormat {
public:
    // An answer of 0 stands for a successful read; writable is handed out separately.
    DirectFormat(int32_t answer, bool writable, bool throws = false)
        : answer(answer), writable(writable), throws(throws)
    {
    }
    Tarvik::CString GetKindName() const override { return Tarvik::CString("direct"); }
    bool SupportsQuickThumbnail() const override { return false; }
    std::shared_ptr<Pixels> GetEmbeddedThumbnail(ZFileSpec&, ThumbnailInfo*) override { return nullptr; }
    std::shared_ptr<Pixels> CreateThumbnail(ZFileSpec&, uint32_t, ThumbnailInfo*) override { return nullptr; }
    bool SupportsDirectXMPRead() const override { return true; }
    int32_t ReadXMP(ZFileSpec&, ThumbnailXMP& xmp, bool* out) override
    {
        // Counted before the throw, so a failed attempt still shows. With a nonzero answer the
        // packet stays as it was, while the writable flag is set all the same; a throw leaves both
        // untouched.
        ++reads;
        if (throws)
            throw std::runtime_error("direct read failed");
        if (answer == 0)
            xmp.packet = Packet(Title("direct"));
        *out = writable;
        return answer;
    }
    int32_t answer;
    bool writable;
    bool throws;
    int reads = 0;
};

// The files are made once for the suite: the tools are slow to start.
class XMPReadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new TempFolder();
        // A JPEG whose packet exiftool wrote: its own handler reads it and can write back.
        jpeg = folder->File("tagged.jpg");
        // Each step runs only if those before it succeeded. A missing tool therefore leaves made
        // false, and SetUp reports it for each test.
        made = Shell("convert-im6.q16 -size 8x8 xc:red " + jpeg) == 0 &&
               Shell("exiftool -overwrite_original -XMP-dc:Title=handler " + jpeg) == 0;
        // A file of no known kind that carries a packet: only scanning finds it.
        scanned = folder->File("blob.dat");
        // The filler before and after keeps the packet away from both ends of the file, so it can
        // be found only by searching the content.
        fx::WriteBytes(scanned, Bytes(std::string(300, 'z') + Packet(Title("scanned")) + std::string(99, 'q')));
        plain = folder->File("plain.jpg");
        made = made && Shell("convert-im6.q16 -size 8x8 xc:blue " + plain) == 0;
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running on files that were not made.
        ASSERT_TRUE(made);
        ASSERT_TRUE(IsXMPFilesAvailable());
    }
    static std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

    // A pointer, so that the folder is released in TearDownTestSuite and not at program exit. The
    // paths below are valid only between the suite's set-up and its end.
    static inline TempFolder* folder = nullptr;
    static inline std::string jpeg, scanned, plain;
    static inline bool made = false;
};

TEST_F(XMPReadTest, ThroughTheFileHandlerAndByScanning)
{
    ZFileSpec handled = fx::Spec(jpeg);
    ZFileSpec blob = fx::Spec(scanned);
    ThumbnailXMP xmp;
    EXPECT_EQ(ReadXMPThroughFileHandler(handled, xmp, kXMPOpenOwnHandler), kXMPReadWritable);
    EXPECT_EQ(TitleOf(xmp), "handler");

    // The format's own handler does not scan; scanning finds the packet and returns it raw.
    ThumbnailXMP scan;
    // The packet must stay empty on this miss, because the same object is filled by the scanning
    // read that follows.
    EXPECT_EQ(ReadXMPThroughFileHandler(blob, scan, kXMPOpenOwnHandler), kXMPReadNothing);
    EXPECT_TRUE(scan.packet.empty());
    EXPECT_EQ(ReadXMPThroughFileHandler(blob, scan, kXMPOpenScanning), kXMPReadWritable);
    EXPECT_EQ(TitleOf(scan), "scanned");

    // ReadFileXMP without a format takes both routes in turn.
    for (const std::string& path : {jpeg, scanned}) {
        // A new object for each path, so that a packet left from the file before cannot pass for
        // this one's.
        ThumbnailXMP any;
        ZFileSpec spec = fx::Spec(path);
        EXPECT_EQ(ReadFileXMP(nullptr, spec, any, true), kXMPReadWritable) << path;
        EXPECT_FALSE(any.packet.empty());
    }

    // A file that does not exist reads nothing; a JPEG without a packet can take one.
    ZFileSpec missing = fx::Spec(folder->File("none.jpg"));
    ZFileSpec bare = fx::Spec(plain);
    ThumbnailXMP none;
    EXPECT_EQ(ReadFileXMP(nullptr, missing, none, true), kXMPReadNothing);
    EXPECT_EQ(ReadFileXMP(nullptr, bare, none, true), kXMPReadWritable);
    EXPECT_TRUE(none.packet.empty());
}

TEST_F(XMPReadTest, DirectReadsAndTheirFallBack)
{
    ZFileSpec handled = fx::Spec(jpeg);
    // The file always holds the title "handler", so a title of "direct" proves that the format's
    // packet was used. In the third row the format returns -1 with the writable flag set: the
    // title comes from the handler, but the result drops from kXMPReadWritable to kXMPReadDone. In
    // the fourth row the throw leaves no such mark, and the handler's kXMPReadWritable stands.
    struct Case {
        const char* name;
        int32_t answer;
        bool writable, throws, direct;
        int32_t expected;
        const char* title;
    } cases[] = {
        {"direct read, not writable: no file handler", 0, false, false, true, kXMPReadDone, "direct"},
        {"direct read, writable", 0, true, false, true, kXMPReadWritable, "direct"},
        {"direct read failed: writable handler gives 2", -1, true, false, true, kXMPReadDone, "handler"},
        {"direct read threw: the handler's answer stands", 0, false, true, true, kXMPReadWritable, "handler"},
        {"direct reading not allowed", 0, false, false, false, kXMPReadWritable, "handler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectFormat format(c.answer, c.writable, c.throws);
        ThumbnailXMP xmp;
        EXPECT_EQ(ReadFileXMP(&format, handled, xmp, c.direct), c.expected);
        EXPECT_EQ(TitleOf(xmp), c.title);
        // One attempt even where it fails or throws, and none when direct reading is not allowed.
        EXPECT_EQ(format.reads, c.direct ? 1 : 0);
    }
    ThumbnailXMP nothing;
    // The file does hold a packet, so this result comes from the null format, not from the file.
    EXPECT_EQ(ReadFileXMP(FBNullFileFormat::Instance().get(), handled, nothing, true), kXMPReadNothing);
    EXPECT_TRUE(nothing.packet.empty());
}

// Reports key code 0x01 as held, by the top bit of the 16-bit state, and all others as up.
uint16_t ButtonDown(uint32_t key, bool)
{
    return key == 0x01 ? 0x8000 : 0;
}

TEST_F(XMPReadTest, UserAbortOnTheMainThreadOnly)
{
    // Static, so that the registered pointer stays valid until it is taken back below.
    static const Tarvik::CInputSource pressed{ButtonDown, nullptr, nullptr};
    Tarvik::SetInputSource(&pressed);
    Tarvik::SetMainThread();
    ZFileSpec blob = fx::Spec(scanned);
    ThumbnailXMP xmp;
    EXPECT_EQ(ReadXMPThroughFileHandler(blob, xmp, kXMPOpenScanning), kXMPReadAborted);
    EXPECT_EQ(ReadFileXMP(nullptr, blob, xmp, true), kXMPReadAborted);
    // Another thread's reads never stop early.
    int32_t worker = -1;
    // Joined at once, so worker is written before it is compared and the two threads never read at
    // the same time. The button still counts as pressed here.
    std::thread([&] {
        ThumbnailXMP other;
        worker = ReadFileXMP(nullptr, blob, other, true);
    }).join();
    EXPECT_EQ(worker, kXMPReadWritable);
    // Has to be undone, or later reads on this thread would abort too. The same read then
    // succeeds, which shows that the input source alone caused the abort.
    Tarvik::SetInputSource(nullptr);
    EXPECT_EQ(ReadXMPThroughFileHandler(blob, xmp, kXMPOpenScanning), kXMPReadWritable);
}

// ---- stored thumbnails

std::string Base64Of(const std::vector<uint8_t>& bytes)
{
    std::string out;
    kvxmp::TXMPUtils::EncodeToBase64(reinterpret_cast<const char*>(bytes.data()), bytes.size(), &out);
    return out;
}

// One entry of the thumbnail list. The format label and the image are independent, so a test can
// label bytes as something they are not.
std::string Item(const std::string& format, const std::string& image)
{
    return "<rdf:li rdf:parseType=\"Resource\"><xmpGImg:format>" + format + "</xmpGImg:format><xmpGImg:image>" + image +
           "</xmpGImg:image></rdf:li>";
}

std::string Thumbnails(const std::string& items)
{
    return "<xmp:Thumbnails><rdf:Alt>" + items + "</rdf:Alt></xmp:Thumbnails>";
}

TEST(XMPThumbnail, TheFirstJPEGItemIsDecoded)
{
    TempFolder folder;
    const std::string red = folder.File("red.jpg"), green = folder.File("green.jpg"), png = folder.File("p.png");
    ASSERT_EQ(Shell("convert-im6.q16 -size 12x9 xc:'#e01010' -quality 95 " + red), 0);
    ASSERT_EQ(Shell("convert-im6.q16 -size 7x5 xc:'#10e010' -quality 95 " + green), 0);
    ASSERT_EQ(Shell("convert-im6.q16 -size 20x20 xc:blue " + png), 0);
    const std::string redText = Base64Of(fx::ReadBytes(red)), greenText = Base64Of(fx::ReadBytes(green));
    const std::string pngText = Base64Of(fx::ReadBytes(png));

    ThumbnailXMP xmp;
    // The three images differ in size (20 x 20, 12 x 9, 7 x 5), so a width of 12 already shows
    // that the PNG was passed over and that the first of the two JPEG items won.
    xmp.packet = Packet(Thumbnails(Item("PNG", pngText) + Item("JPEG", redText) + Item("JPEG", greenText)));
    std::shared_ptr<Pixels> pixels = ReadXMPThumbnail(xmp);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 12u);
    EXPECT_EQ(pixels->height, 9u);
    const fx::RGB at = fx::PixelAt(*pixels, 5, 4);
    // JPEG is lossy, so each channel may be off by up to 8.
    EXPECT_NEAR(at.r, 0xe0, 8);
    EXPECT_NEAR(at.g, 0x10, 8);
    EXPECT_NEAR(at.b, 0x10, 8);

    // Base64 with line breaks, as packets wrap it, decodes the same.
    std::string wrapped;
    // Lines of 76 characters, each ended by a character reference that the XML parser turns into a
    // line feed.
    for (size_t i = 0; i < redText.size(); i += 76)
        wrapped += redText.substr(i, 76) + "&#xA;";
    xmp.packet = Packet(Thumbnails(Item("JPEG", wrapped)));
    ASSERT_TRUE(ReadXMPThumbnail(xmp));
}

TEST(XMPThumbnail, PacketsWithoutAUsableThumbnail)
{
    {
        TempFolder folder;
        const std::string jpeg = folder.File("ok.jpg");
        ASSERT_EQ(Shell("convert-im6.q16 -size 16x16 xc:gray " + jpeg), 0);
        ThumbnailXMP fits;
        // Counterpart to the case "text beyond the bound": 1000 blanks stay within the limit and
        // do no harm, so there it is the length that leads to the refusal.
        fits.packet = Packet(Thumbnails(Item("JPEG", Base64Of(fx::ReadBytes(jpeg)) + std::string(1000, ' '))));
        ASSERT_TRUE(ReadXMPThumbnail(fits)) << "blanks in the text are skipped";
    }
    TempFolder folder;
    const std::string jpeg = folder.File("a.jpg");
    ASSERT_EQ(Shell("convert-im6.q16 -size 16x16 xc:gray " + jpeg), 0);
    std::vector<uint8_t> bytes = fx::ReadBytes(jpeg);
    // A JPEG whose frame header claims 65000 x 65000: refused before decoding.
    std::vector<uint8_t> huge = bytes;
    // Looks for the frame header, FF C0 or FF C2. After the two marker bytes, two length bytes and
    // one precision byte come the height at i + 5 and the width at i + 7, both big-endian: 0xFDE8
    // is 65000. The loop bound keeps i + 8 inside the file.
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && (huge[i + 1] == 0xC0 || huge[i + 1] == 0xC2)) {
            huge[i + 5] = huge[i + 7] = 0xFD;
            huge[i + 6] = huge[i + 8] = 0xE8;
            break;
        }
    // 40 bytes keep the JPEG signature but are too few even for one full quantisation table.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
    // A good image whose text is padded with blanks (which base64 skips) beyond the bound.
    const std::string padded = Base64Of(bytes) + std::string(kMaxXMPThumbnailText, ' ');
    // The bytes are those of the good JPEG, so only the label can be the reason for passing the
    // item over.
    const std::string pngOnly = Item("PNG", Base64Of(bytes));
    struct Case {
        const char* name;
        std::string packet;
    } cases[] = {
        {"no thumbnails", Packet(Title("x"))},
        {"only a PNG item", Packet(Thumbnails(pngOnly))},
        {"empty image", Packet(Thumbnails(Item("JPEG", "")))},
        {"not base64", Packet(Thumbnails(Item("JPEG", "!!!*&amp;*!!!")))},
        {"not a JPEG", Packet(Thumbnails(Item("JPEG", Base64Of(std::vector<uint8_t>(300, 0x41)))))},
        {"cut JPEG", Packet(Thumbnails(Item("JPEG", Base64Of(cut))))},
        {"huge JPEG", Packet(Thumbnails(Item("JPEG", Base64Of(huge))))},
        {"text beyond the bound", Packet(Thumbnails(Item("JPEG", padded)))},
        {"not a packet", "<x:xmpmeta"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThumbnailXMP xmp;
        xmp.packet = c.packet;
        // Each case must give a null pointer; an exception would fail the test as well.
        EXPECT_FALSE(ReadXMPThumbnail(xmp));
    }
}

TEST(XMPThumbnail, TrustedSources)
{
    // A null argument leaves its property out of the packet; with both null a title fills the
    // body.
    auto producer = [](const char* format, const char* producer) {
        std::string body;
        if (format)
            body += std::string("<xmp:Format>") + format + "</xmp:Format>";
        if (producer)
            body += std::string("<pdf:Producer>") + producer + "</pdf:Producer>";
        ThumbnailXMP xmp;
        xmp.packet = Packet(body.empty() ? Title("x") : body);
        return xmp;
    };
    // The extension must be ai or ait in either case, taken from the last part of the path, so
    // "/x.ai/a" fails. The format must be present. If it is exactly "application/pdf", the
    // producer has to match to the last character, and one trailing blank is enough to fail.
    // "Application/PDF" differs in case, counts as another format and needs no producer.
    struct Case {
        const char* path;
        const char* format;
        const char* producer;
        bool trusted;
    } cases[] = {
        {"/x/a.ai", "application/pdf", "Kovra PDF library 6.66", true},
        {"/x/a.AIT", "application/pdf", "Kovra PDF library 6.66", true},
        {"/x/a.ai", "application/pdf", "Another Writer 1.0", false},
        {"/x/a.ai", "application/pdf", "Kovra PDF library 6.66 ", false},
        {"/x/a.ai", "application/pdf", nullptr, false},
        {"/x/a.ai", "application/illustration", nullptr, true},
        {"/x/a.ai", "Application/PDF", nullptr, true},
        {"/x/a.ai", nullptr, "Kovra PDF library 6.66", false},
        {"/x/a.pdf", "application/illustration", nullptr, false},
        {"/x.ai/a", "application/illustration", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.format ? c.format : "-") + " " + (c.producer ? c.producer : "-"));
        // No file is made at these paths: the answer depends on the name and the packet.
        ZFileSpec spec = fx::Spec(c.path);
        EXPECT_EQ(IsTrustedXMPThumbnailSource(spec, producer(c.format, c.producer)), c.trusted);
    }
}

}  // namespace
