// The swatch-book model's text, encodings, name pool and searches, and the plug-in's
// property list. Expected bytes are
// the Unicode standard's encodings and the conversion rules written out by hand.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resources/ModuleResources.h"
#include "plugins/EditorPlugin.h"
#include "plugins/adapter/core/FormatList.h"
#include "platform/xmp/XMPCore.h"
#include "plugins/swatchbook/core/SwatchPacket.h"
#include "plugins/swatchbook/core/SwatchReader.h"
#include "plugins/swatchbook/core/Swatchbook.h"
#include "tests/vantorcommon/TempFolder.h"

namespace {

using Swatchfolio::EncodedString;
using Swatchfolio::TextKind;

// ConvertTo runs twice: a null buffer of size zero makes it report the byte count, then a buffer
// of exactly that size is filled. Both counts must agree, so a miscounted terminator or surrogate
// fails here.
std::vector<uint8_t> Converted(const EncodedString& s, TextKind kind, bool terminate = false)
{
    std::vector<uint8_t> out(s.ConvertTo(kind, nullptr, 0, terminate));
    EXPECT_EQ(s.ConvertTo(kind, out.data(), out.size(), terminate), out.size());
    return out;
}

TEST(SwatchText, Utf16ToUtf8)
{
    // An unpaired surrogate becomes U+FFFD, the bytes EF BF BD. In the third case 0x42 is no low
    // surrogate, so it must survive as a letter and not be swallowed as half of a pair.
    struct Case {
        std::u16string units;
        std::vector<uint8_t> utf8;
    } cases[] = {
        {u"A\u00e9", {0x41, 0xC3, 0xA9}},
        {std::u16string{0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},  // a joined surrogate pair
        {std::u16string{0x41, 0xD800, 0x42}, {0x41, 0xEF, 0xBF, 0xBD, 0x42}},
        {std::u16string{0xDC00}, {0xEF, 0xBF, 0xBD}},
    };
    for (const Case& c : cases) {
        const EncodedString s(c.units.data(), c.units.size());
        EXPECT_EQ(Converted(s, TextKind::Utf8), c.utf8);
    }
}

TEST(SwatchText, Utf8ToUtf16AndAscii)
{
    // These four bytes decode to 4 << 18 plus 0x10 << 12, one past the last code point. The whole
    // sequence gives a single U+FFFD, not one for each byte.
    const uint8_t beyond[] = {0x41, 0xF4, 0x90, 0x80, 0x80};  // U+110000
    EncodedString s;
    ASSERT_TRUE(s.Assign(TextKind::Utf8, beyond, sizeof beyond));
    EXPECT_EQ(s.Utf16(), (std::u16string{0x41, 0xFFFD}));
    const uint8_t cut[] = {0x41, 0xE2, 0x82};  // a sequence cut off ends the text
    ASSERT_TRUE(s.Assign(TextKind::Utf8, cut, sizeof cut));
    EXPECT_EQ(s.Utf16(), u"A");
    const char16_t mixed[] = u"a\u00e9z";
    EXPECT_EQ(Converted(EncodedString(mixed), TextKind::Ascii, true), (std::vector<uint8_t>{'a', 127, 'z', 0}));
    EXPECT_EQ(Converted(EncodedString("ab"), TextKind::Utf16, true).size(), 6u);
}

TEST(SwatchText, EqualityAndPiecesAcrossKinds)
{
    const EncodedString wide(u"Cyan 50");
    const EncodedString narrow("Cyan 50");
    EXPECT_TRUE(wide.Equals(narrow));
    EXPECT_TRUE(wide.StartsWith(EncodedString("Cyan")));
    EXPECT_TRUE(narrow.EndsWith(EncodedString(u"50")));
    EXPECT_FALSE(narrow.EndsWith(EncodedString("Cyan 50!")));
    const EncodedString joined = wide.Concat(EncodedString("%"));
    EXPECT_EQ(joined.kind(), TextKind::Utf16);
    EXPECT_EQ(joined.Utf8(), "Cyan 50%");
    EXPECT_EQ(wide.Substring(5, 10).Utf8(), "50");
    EXPECT_EQ(EncodedString().kind(), TextKind::Utf8);

    EncodedString borrowed = EncodedString::Borrow(TextKind::Ascii, "fixed", 5);
    EXPECT_FALSE(borrowed.Assign(TextKind::Ascii, "x", 1));
    EXPECT_EQ(borrowed.Utf8(), "fixed");

    const std::vector<uint8_t> bytes = wide.Serialise();
    // The serialised form opens with the kind, 2 for UTF-16. A leading 3 names no kind, and such
    // input gives an empty string.
    EXPECT_EQ(bytes[0], 2);
    EXPECT_TRUE(EncodedString::Deserialise(bytes.data(), bytes.size()).Equals(wide));
    const uint8_t badKind[] = {3, 'a'};
    EXPECT_TRUE(EncodedString::Deserialise(badKind, 2).empty());
}

TEST(SwatchEncodings, ConversionRules)
{
    using namespace Swatchfolio;
    // Going up to 16 bits, L is multiplied by 257 so that 255 reaches 65535, while a and b are
    // shifted by eight bits, so 255 becomes 65280. The components cannot share one rule.
    const uint8_t lab8[3] = {255, 0, 255};
    uint16_t lab16[3];
    ConvertEncoding(kLab, 3, kEightBit, lab8, kSixteenBit, lab16);
    EXPECT_EQ(lab16[0], 255 * 257);
    EXPECT_EQ(lab16[1], 0);
    EXPECT_EQ(lab16[2], 255 << 8);
    // Going down, a and b add 128 before the shift, to round. 0xFF80 + 128 is 0x10000, which
    // shifts to 256 and must be held at 255 or it would wrap to 0; 0x1280 + 128 gives 19.
    const uint16_t ab16[3] = {0, 0xFF80, 0x1280};
    uint8_t back[3];
    ConvertEncoding(kLab, 3, kSixteenBit, ab16, kEightBit, back);
    EXPECT_EQ(back[1], 255);
    EXPECT_EQ(back[2], (0x1280 + 128) >> 8);
    const uint8_t cmyk8[4] = {128, 1, 254, 255};
    double cmyk[4];
    ConvertEncoding(kCMYK, 4, kEightBit, cmyk8, kReal, cmyk);
    EXPECT_DOUBLE_EQ(cmyk[0], 0.5);  // 128 / 255 to two decimals
    EXPECT_DOUBLE_EQ(cmyk[1], 0.0);
    EXPECT_DOUBLE_EQ(cmyk[2], 1.0);
    // Real a and b are offset by 128 for the byte: -128 gives 0, and 127.6 gives 255.6, which must
    // end at 255 and not round to 256.
    const double labReal[3] = {50.0, -128.0, 127.6};
    uint8_t lab8Back[3];
    ConvertEncoding(kLab, 3, kReal, labReal, kEightBit, lab8Back);
    EXPECT_EQ(lab8Back[0], 128);  // 50 x 255 / 100 = 127.5, rounded up
    EXPECT_EQ(lab8Back[1], 0);
    EXPECT_EQ(lab8Back[2], 255);
    const double rgb[3] = {-0.5, 0.5, 2.0};
    uint16_t rgb16[3];
    ConvertEncoding(kRGB, 3, kReal, rgb, kSixteenBit, rgb16);
    EXPECT_EQ(rgb16[0], 0);
    EXPECT_EQ(rgb16[1], 32768);
    EXPECT_EQ(rgb16[2], 65535);
}

TEST(SwatchBookModel, SpacesNamesAndSearch)
{
    using namespace Swatchfolio;
    VantorSwatchBook book;
    EXPECT_EQ(book.GetSpaceCount(), 4);
    EXPECT_EQ(book.GetSpaceName2(2).Utf8(), "LAB");
    EXPECT_EQ(book.GetSpaceName3(3).Utf8(), "3");
    EXPECT_EQ(book.ChooseSpace(kRGB), 1);
    EXPECT_EQ(book.ChooseSpace(0), 2);  // Lab is the best kind when none is wanted
    EXPECT_TRUE(book.SetSpaceEncoding(2, kEightBit));
    EXPECT_EQ(book.ChooseSpace(kLab), 2);
    EXPECT_EQ(book.ChooseSpace(kXYZ), -1);
    EXPECT_FALSE(book.SetSpaceComponentCount(1, 2));  // only spaces of any other kind
    EXPECT_TRUE(book.SetSpaceName3(1, EncodedString("screen")));
    EXPECT_EQ(book.FindSpaceByName(EncodedString(u"screen")), 1);

    for (const char* name : {"a", "b", "a"}) {
        const int32_t i = book.AddSwatch();
        book.SetSwatchName(i, EncodedString(name));
    }
    EXPECT_EQ(book.GetGroupCount(), 1);
    EXPECT_EQ(book.IsDefaultGroup(), 1);
    // The last argument is where the search starts, so the match at 0 is passed over and the one
    // at 2 is found.
    EXPECT_EQ(book.FindSwatch(EncodedString("a"), false, 1), 2);
    EXPECT_EQ(book.FindSwatch(EncodedString("b"), false, 2), 1);  // wraps to the start
    EXPECT_EQ(book.FindSwatch(EncodedString("a"), true, 0), -1);  // no prefix or postfix: nothing to find
    EXPECT_EQ(book.GetSwatchName(7).Utf8(), "");

    const uint8_t grey[1] = {51};
    EXPECT_TRUE(book.SetSwatchColor8(0, 0, grey));
    double out[4] = {};
    EXPECT_EQ(book.GetSwatchComponents(0, 0, out), 1);
    // Components pass through single precision. 51 / 255 is 0.2, but the nearest float widened to
    // double differs from the double 0.2, so the expected value takes the same detour.
    EXPECT_EQ(out[0], double(float(51 / 255.0)));
}

TEST(SwatchBookModel, NamePoolReusesIdsAndCompacts)
{
    Swatchfolio::VantorSwatchBook book;
    std::vector<int32_t> ids;
    // Each name takes 602 bytes in the pool: a kind byte, 600 letters and one digit. Four of them
    // make 2,408 bytes, half of which is 1,204.
    const std::string big(600, 'n');
    for (int k = 0; k < 4; ++k)
        ids.push_back(book.AddName(EncodedString((big + std::to_string(k)).c_str())));
    book.RemoveName(ids[0]);
    book.RemoveName(ids[1]);
    // 1,204 bytes free: more than 1,024 but not more than half of the block.
    EXPECT_EQ(book.PoolBytes(), 4 * 602u);
    EXPECT_EQ(book.NameOf(ids[0]).Utf8(), "");
    EXPECT_EQ(book.NameOf(ids[3]).Utf8(), big + "3");
    // The third removal brings the free space to 1,806 bytes, past both 1,024 and half of the
    // block, so the pool is compacted.
    book.RemoveName(ids[3]);
    EXPECT_EQ(book.PoolBytes(), 602u);  // one kind byte and 601 characters left
    const int32_t again = book.AddName(EncodedString("short"));
    EXPECT_TRUE(again == ids[0] || again == ids[1] || again == ids[3]);
    EXPECT_EQ(book.NameOf(again).Utf8(), "short");
    // Ids must survive compaction: this name's bytes have moved to the start of the pool, yet its
    // old id still finds them.
    EXPECT_EQ(book.NameOf(ids[2]).Utf8(), big + "2");
}

}  // namespace

namespace {

uint32_t LittleU32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
    // more shifted by 24 would run into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The plug-in's property list as hosts read it: seventeen counted records and "fmip"
// after them, and the dialog and manifest beside it.
TEST(SwatchPluginList, CountedRecordsAndTheOneAfter)
{
    int error = 0;
    auto module = platform::resources::ModuleResources::Open(KV_SWATCH_PLUGIN, error);
    ASSERT_TRUE(module);
    EXPECT_TRUE(module->ById("DLOG", 16050));
    EXPECT_TRUE(module->ById("MANI", 1));
    const auto* resource = module->ById("PiPL", 16000);
    ASSERT_TRUE(resource && resource->data.size() > 10);
    const std::vector<uint8_t>& d = resource->data;
    // The list starts two bytes into the resource. The offsets into d further down include those
    // two bytes: the count is at 6 and the first record at 10.
    const auto list = EditorAdapter::ParseFormatList(d.data() + 2, d.size() - 2);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->name, "CSE Format");
    EXPECT_EQ(list->entry, "PluginMain");
    EXPECT_EQ(list->fileTypes.front(), uint32_t(EP_CODE('C', 'S', 'E', ' ')));
    EXPECT_EQ(EditorAdapter::JoinExtensions(list->readExtensions), "cse,kx");
    EXPECT_EQ(list->modes, 0xFFC0);
    EXPECT_TRUE(list->readsXmp);

    EXPECT_EQ(LittleU32(d.data() + 6), 17u);
    std::vector<std::string> keys;
    uint32_t fmip = 0;
    // The walk goes by record length to the end of the data, not by the stored count, which is how
    // the record after the seventeen is reached. A record has a 16-byte head, with the key at 4
    // and the payload length at 12, and its payload is padded to a multiple of four: a length of 5
    // moves on by 16 + 8 = 24 bytes.
    for (size_t at = 10; at + 16 <= d.size();) {
        const uint32_t key = LittleU32(d.data() + at + 4);
        const uint32_t length = LittleU32(d.data() + at + 12);
        keys.push_back({char(key >> 24), char(key >> 16), char(key >> 8), char(key)});
        if (keys.back() == "fmip" && length == 4)
            fmip = LittleU32(d.data() + at + 16);
        at += 16 + ((length + 3) & ~3u);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"kind", "name", "vers", "wx86", "hstm", "mode", "enbl", "ms32", "mxsz",
                                              "mxch", "fmTC", "fftT", "RdEx", "WrEx", "fftE", "xmpr", "fmtf", "fmip"}));
    EXPECT_EQ(fmip, 80u);
}

// A book filled through the model, not the reader, can hold components beyond what an
// integer field carries; those are written as the smallest 32-bit integer.
TEST(SwatchPacketFields, IntegersOutOfRange)
{
    Swatchfolio::VantorSwatchBook book;
    const int32_t i = book.AddSwatch();
    // Times 255, the outer two lie beyond the 32-bit range on opposite sides. Both must give the
    // same minimum, so the large positive value is not clamped to the maximum.
    const double rgb[3] = {1e12, 0.5, -1e12};
    ASSERT_TRUE(book.SetSwatchColorReal(i, 1, rgb));
    // The toolkit has to be initialised before a TXMPMeta is made from the packet.
    kvxmp::TXMPMeta::Initialize();
    const std::string packet = Swatchfolio::BuildSwatchPacket(book);
    kvxmp::TXMPMeta meta(packet.data(), packet.size());
    const std::string item = "xmpTPg:SwatchGroups[1]/xmpG:Colorants[1]";
    std::string red, green, blue;
    ASSERT_TRUE(meta.GetStructField(kvxmp::kXMP_NS_XMP_PagedFile, item.c_str(), kvxmp::kXMP_NS_XMP_Graphics, "red",
                                    &red, nullptr));
    ASSERT_TRUE(meta.GetStructField(kvxmp::kXMP_NS_XMP_PagedFile, item.c_str(), kvxmp::kXMP_NS_XMP_Graphics, "green",
                                    &green, nullptr));
    ASSERT_TRUE(meta.GetStructField(kvxmp::kXMP_NS_XMP_PagedFile, item.c_str(), kvxmp::kXMP_NS_XMP_Graphics, "blue",
                                    &blue, nullptr));
    EXPECT_EQ(red, "-2147483648");
    EXPECT_EQ(green, "127");  // 0.5 x 255 = 127.5, truncated
    EXPECT_EQ(blue, "-2147483648");
}

TEST(SwatchFileStream, SeekMovesTheReadPositionAndAFailedSeekClosesTheStream)
{
    pluginhost_testing::TempFolder folder;
    const int fd = open(folder.File("book.ase", "0123456789").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Swatchfolio::DataFilterStream stream(fd);
    ASSERT_TRUE(stream.IsOpen());
    char bytes[4] = {};
    // The positions go forward, back to the start and up to the end. At 9 one byte is left for a
    // read of three; at 10, the file's size, the seek still succeeds and the read gives nothing.
    const struct {
        uint64_t position;
        const char* expected;
    } cases[] = {{7, "789"}, {0, "012"}, {9, "9"}, {10, ""}};
    for (const auto& c : cases) {
        stream.Seek(c.position);
        EXPECT_TRUE(stream.IsOpen()) << c.position;
        const int64_t got = stream.Read(bytes, 3);
        EXPECT_EQ(std::string(bytes, size_t(got)), c.expected) << c.position;
    }
    // No file position is that far: the seek fails and the stream reads nothing more.
    stream.Seek(UINT64_MAX);
    EXPECT_FALSE(stream.IsOpen());
    stream.Seek(0);
    EXPECT_EQ(stream.Read(bytes, 3), 0);
    close(fd);
}

}  // namespace
