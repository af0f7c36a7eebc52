// The host core driven by the stub format plug-in: every layout moves the stub's pattern
// byte-exact in both directions, and bad transfer descriptions are refused.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/resources/ModuleResources.h"
#include "plugins/adapter/core/FormatList.h"
#include "plugins/host/EditorHost.h"
#include "tests/vantorcommon/TempFolder.h"
#include "tests/plugins/host/StubFile.h"

namespace {

using EditorHost::Image;
using EditorHost::Session;

// The stub's pattern, written down here independently of the stub.
uint32_t Expected(int mode, int depth, int plane, int row, int column)
{
    // One-bit samples are kept as 0 or 1. Row 1, column 2 gives 5 and so 1, while row 1, column 1
    // gives 4 and so 0.
    if (depth == 1)
        return (row * 3 + column) % 5 == 0 ? 1 : 0;
    // Row 2, column 3, plane 1 gives 2062 + 771 + 4099 + 17 = 6949, whose two bytes differ, so
    // swapped bytes would show.
    if (depth == 16)
        return uint32_t(row * 1031 + column * 257 + plane * 4099 + 17) % 65536;
    // These samples are indices into the colour tables. Row 2, column 3 gives 31.
    if (mode == EP_MODE_INDEXED && plane == 0)
        return uint32_t(row * 11 + column * 3) % 256;
    // Row 2, column 3, plane 1 gives 4 + 9 + 40 + 5 = 58. The factors differ for rows, columns and
    // planes, so mixing them up changes the value.
    return uint32_t(row * 2 + column * 3 + plane * 40 + 5) % 256;
}

// One picture and the way the stub moves it. A transparency of -1 means that the picture has no
// such plane.
struct Case {
    const char* name;
    int16_t mode, depth, planes, layout, transparency, bandRows;
};

// The two sizes differ, so swapped rows and columns are noticed. Neither divides evenly: 13 rows
// in bands of 4 leave one row over, and 11 one-bit columns end inside their second byte.
constexpr int kRows = 13;
constexpr int kColumns = 11;

// Two entries are also used by position: the first is the plain RGB case of several tests, and the
// one at index 11 is the indexed picture. New cases belong at the end.
const Case kCases[] = {
    {"rgb_interleaved", EP_MODE_RGB, 8, 3, STUB_LAYOUT_INTERLEAVED, -1, 4},
    {"rgb_planar_bands", EP_MODE_RGB, 8, 3, STUB_LAYOUT_PLANAR_BANDS, -1, 3},
    {"rgb_plane_map", EP_MODE_RGB, 8, 3, STUB_LAYOUT_PLANE_MAP, -1, 5},
    {"rgb_planar_whole", EP_MODE_RGB, 8, 3, STUB_LAYOUT_PLANAR_WHOLE, -1, 1},
    {"rgba_transparency", EP_MODE_RGB, 8, 4, STUB_LAYOUT_INTERLEAVED, 3, 2},
    {"rgba_transparency_map", EP_MODE_RGB, 8, 4, STUB_LAYOUT_PLANE_MAP, 3, 6},
    {"gray16_interleaved", EP_MODE_GRAY, 16, 1, STUB_LAYOUT_INTERLEAVED, -1, 4},
    {"rgb48_planar_bands", EP_MODE_RGB48, 16, 3, STUB_LAYOUT_PLANAR_BANDS, -1, 7},
    {"rgb48_plane_map", EP_MODE_RGB48, 16, 3, STUB_LAYOUT_PLANE_MAP, -1, 13},
    {"bitmap", EP_MODE_BITMAP, 1, 1, STUB_LAYOUT_INTERLEAVED, -1, 3},
    {"bitmap_continue", EP_MODE_BITMAP, 1, 1, STUB_LAYOUT_PLANAR_BANDS, -1, 5},
    {"indexed", EP_MODE_INDEXED, 8, 1, STUB_LAYOUT_PLANAR_BANDS, -1, 4},
};

// Fields not set here stay zero, because the whole head is written to the file as raw bytes. The
// fault is for the tests that want the stub to misbehave.
StubHead Head(const Case& c, int16_t fault = STUB_FAULT_NONE)
{
    StubHead h{};
    std::memcpy(h.magic, "STUB", 4);
    h.mode = c.mode;
    h.rows = kRows;
    h.columns = kColumns;
    h.depth = c.depth;
    h.planes = c.planes;
    h.layout = c.layout;
    h.transparencyPlane = c.transparency;
    h.bandRows = c.bandRows;
    h.fault = fault;
    return h;
}

// Members are built in the order of their declaration, so the library is loaded before the session
// takes its entry. They are destroyed in reverse, so the session goes while the plug-in's code is
// still loaded.
class EditorHostTest : public ::testing::Test {
protected:
    EditorHostTest() : library_(KV_STUB_PLUGIN, "StubMain"), session_(library_.entry()) {}
    ~EditorHostTest() override
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // The file holds the head and no samples: when reading, the stub makes up its pattern from the
    // head. The descriptor is kept in fd_ for the destructor, so a test that opens a second file
    // closes the first one itself.
    int Open(const StubHead& head)
    {
        std::string file = folder_.File("image.stub", std::string(reinterpret_cast<const char*>(&head), sizeof head));
        fd_ = open(file.c_str(), O_RDWR);
        return fd_;
    }
    // Reads what the stub wrote after the head. pread takes its own offset, so it does not matter
    // where the write left the file position.
    std::vector<uint8_t> WrittenSamples(size_t n)
    {
        std::vector<uint8_t> bytes(n);
        EXPECT_EQ(pread(fd_, bytes.data(), n, sizeof(StubHead)), ssize_t(n));
        return bytes;
    }

    pluginhost_testing::TempFolder folder_;
    EditorHost::Library library_;
    Session session_;
    int fd_ = -1;
};

TEST_F(EditorHostTest, ReadsEveryLayout)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Image image;
        ASSERT_EQ(session_.Read(Open(Head(c)), 0, image), 0) << session_.refusal();
        close(fd_);
        // Keeps the destructor from closing the same number again, which by then could belong to
        // another file.
        fd_ = -1;
        ASSERT_EQ(image.rows, kRows);
        ASSERT_EQ(image.columns, kColumns);
        ASSERT_EQ(image.planes, c.planes);
        EXPECT_EQ(image.transparencyPlane, c.transparency);
        // Mismatches are counted and checked once, so a broken layout gives one failure instead of
        // one for each sample.
        int wrong = 0;
        for (int p = 0; p < c.planes; ++p)
            for (int r = 0; r < kRows; ++r)
                for (int x = 0; x < kColumns; ++x)
                    wrong += image.Sample(p, r, x) != Expected(c.mode, c.depth, p, r, x);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(EditorHostTest, IndexedImagesExpandThroughTheColourTables)
{
    Image image;
    // Index 11 is the indexed case, the one whose samples need colour tables.
    ASSERT_EQ(session_.Read(Open(Head(kCases[11])), 0, image), 0);
    const EditorHost::RgbPixels rgb = EditorHost::ExpandToRgb(image);
    ASSERT_EQ(rgb.channels, 3);
    for (int r = 0; r < kRows; ++r) {
        for (int x = 0; x < kColumns; ++x) {
            const int i = int(Expected(EP_MODE_INDEXED, 8, 0, r, x));
            // Pixels lie row by row with three bytes each: row 2, column 3 begins at (2 * 11 + 3)
            // * 3 = 75.
            const uint8_t* px = &rgb.bytes[(size_t(r) * kColumns + x) * 3];
            // The stub's tables hold i for red, three times i modulo 256 for green and 255 - i for
            // blue. Index 100 must give 100, 44 and 155.
            EXPECT_EQ(px[0], i);
            EXPECT_EQ(px[1], (i * 3) % 256);
            EXPECT_EQ(px[2], 255 - i);
        }
    }
}

TEST_F(EditorHostTest, WritesEveryLayout)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Image image;
        image.mode = c.mode;
        image.rows = kRows;
        image.columns = kColumns;
        image.depth = c.depth;
        image.planes = c.planes;
        image.transparencyPlane = c.transparency;
        // The offset of the plane after the last one is the size of all planes together, so the
        // buffer gets room for exactly the samples set below.
        image.samples.assign(image.SampleOffset(c.planes, 0, 0), 0);
        for (int p = 0; p < c.planes; ++p)
            for (int r = 0; r < kRows; ++r)
                for (int x = 0; x < kColumns; ++x)
                    image.SetSample(p, r, x, Expected(c.mode, c.depth, p, r, x));
        ASSERT_EQ(session_.Write(Open(Head(c)), image), 0) << session_.refusal();
        // One-bit samples are expected as a whole byte each in the stub's file, so they are sized
        // like 8-bit ones.
        const size_t bps = c.depth == 16 ? 2 : 1;
        const std::vector<uint8_t> got = WrittenSamples(size_t(c.planes) * kRows * kColumns * bps);
        close(fd_);
        fd_ = -1;
        int wrong = 0;
        for (int p = 0; p < c.planes; ++p) {
            for (int r = 0; r < kRows; ++r) {
                for (int x = 0; x < kColumns; ++x) {
                    // The stub stores plane after plane whatever layout moved them, so one formula
                    // serves all cases. With 16-bit samples, plane 1, row 2, column 3 is at ((13 +
                    // 2) * 11 + 3) * 2 = 336.
                    const size_t at = ((size_t(p) * kRows + r) * kColumns + x) * bps;
                    // The low byte comes first in the file.
                    const uint32_t v = bps == 2 ? uint32_t(got[at] | got[at + 1] << 8) : got[at];
                    wrong += v != Expected(c.mode, c.depth, p, r, x);
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(EditorHostTest, AbortAfterRowsCancels)
{
    for (int16_t layout : {STUB_LAYOUT_INTERLEAVED, STUB_LAYOUT_PLANAR_BANDS}) {
        SCOPED_TRACE(layout);
        session_.script().abortAfterRows = 5;
        Case c = kCases[0];
        c.layout = layout;
        // With bands of one row, the transfer can end exactly after the fifth row. A taller band
        // could run past it.
        c.bandRows = 1;
        Image image;
        EXPECT_EQ(session_.Read(Open(Head(c)), 0, image), EP_CANCELLED);
        close(fd_);
        fd_ = -1;
        EXPECT_EQ(session_.rowsMoved(), 5);
    }
}

TEST_F(EditorHostTest, BadTransfersAreRefusedBeforeAnyByteMoves)
{
    // Four faults in two layouts make eight bad transfers, all from the same session, so a refusal
    // must not spoil the next run.
    const int16_t faults[] = {STUB_FAULT_RECT, STUB_FAULT_STRIDE, STUB_FAULT_PLANE, STUB_FAULT_FOREIGN};
    for (int16_t layout : {STUB_LAYOUT_INTERLEAVED, STUB_LAYOUT_PLANAR_BANDS}) {
        for (int16_t fault : faults) {
            SCOPED_TRACE(std::to_string(layout) + "/" + std::to_string(fault));
            Case c = kCases[0];
            c.layout = layout;
            Image image;
            EXPECT_EQ(session_.Read(Open(Head(c, fault)), 0, image), EP_BAD_PARAMETERS);
            close(fd_);
            fd_ = -1;
            // The host has to give a reason in words, and the row count must still be zero, which
            // shows that the check comes before the copying.
            EXPECT_FALSE(session_.refusal().empty());
            EXPECT_EQ(session_.rowsMoved(), 0);
        }
    }
}

TEST_F(EditorHostTest, AllocationFailureReachesThePlugin)
{
    // With no allocation allowed, the first request already fails. The result expected below is
    // the plug-in's own error, handed back through the session.
    session_.script().allocationsAllowed = 0;
    Image image;
    EXPECT_EQ(session_.Read(Open(Head(kCases[0])), 0, image), EP_NO_MEMORY);
}

TEST_F(EditorHostTest, XmpPacketAndFilter)
{
    std::string packet;
    ASSERT_EQ(session_.ReadXmp(Open(Head(kCases[0])), 0, packet), 0);
    EXPECT_EQ(
        packet,
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/x-stub\"/>"
        "</rdf:RDF></x:xmpmeta>");
    // The descriptor from ReadXmp is still open, and its file begins with the stub's magic, so the
    // filter accepts it.
    EXPECT_EQ(session_.Filter(fd_, 0), 0);
    close(fd_);
    std::string other = folder_.File("other.bin", std::string(32, 'x'));
    // Kept in fd_ so that the destructor closes it. The file is 32 letters "x" and does not begin
    // with "STUB", which the filter must notice.
    fd_ = open(other.c_str(), O_RDONLY);
    EXPECT_EQ(session_.Filter(fd_, 0), EP_BAD_PARAMETERS);
}

}  // namespace

namespace {

// A list as the tool writes it: version, count, then {vendor, key, id, length, data}.
struct ListWriter {
    // The first eight bytes are the version, left at zero, and the count, which Add fills in.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
    uint32_t count = 0;
    // Appends the low byte first: 0x0102 becomes 02 01 00 00.
    static void Word(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }
    ListWriter& Add(const char* key, const std::vector<uint8_t>& data, const char* vendor = "8BIM")
    {
        const auto code = [](const char* c) { return uint32_t(EP_CODE(c[0], c[1], c[2], c[3])); };
        Word(bytes, code(vendor));
        Word(bytes, code(key));
        Word(bytes, 0);
        // The length is that of the data alone. The zeros added below to reach a multiple of four
        // are not counted, so a reader has to round up by itself: 11 bytes are stored as 12.
        Word(bytes, uint32_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
        ++count;
        // The count is written again after each property, so the list is complete after any number
        // of calls.
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = uint8_t(count >> (8 * i));
        return *this;
    }
};

// A code is stored as a little-endian word, so its last character comes first: "STUB" becomes B,
// U, T, S.
std::vector<uint8_t> CodeBytes(const char* c)
{
    return {uint8_t(c[3]), uint8_t(c[2]), uint8_t(c[1]), uint8_t(c[0])};
}

// Gives either a length byte and the characters, or the characters and a zero. One byte holds the
// length, so a prefixed text may have at most 255 characters.
std::vector<uint8_t> Text(const std::string& s, bool lengthPrefixed)
{
    std::vector<uint8_t> out;
    if (lengthPrefixed)
        out.push_back(uint8_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    if (!lengthPrefixed)
        out.push_back(0);
    return out;
}

// Builds a list with the properties the tests look at. The second "name" carries another vendor's
// code, and a parser that matched keys alone would take "Oth" for the format's name.
ListWriter GoodList()
{
    ListWriter w;
    std::vector<uint8_t> extensions = CodeBytes("STB ");
    const std::vector<uint8_t> kx = CodeBytes("KX  ");
    extensions.insert(extensions.end(), kx.begin(), kx.end());
    std::vector<uint8_t> typeCreator = CodeBytes("STUB");
    const std::vector<uint8_t> creator = CodeBytes("8BIM");
    typeCreator.insert(typeCreator.end(), creator.begin(), creator.end());
    w.Add("kind", CodeBytes("8BIF"))
        .Add("name", Text("CSE Format", true))
        .Add("wx86", Text("PluginMain", false))
        .Add("fmTC", typeCreator)
        .Add("RdEx", extensions)
        .Add("mode", {0xFF, 0xC0, 0, 0})
        .Add("xmpr", {1})
        .Add("name", Text("Oth", true), "KOVR");  // no padding at the end: every byte counts
    return w;
}

TEST(FormatListTest, ReadsTheFieldsOfAWellFormedList)
{
    const ListWriter w = GoodList();
    const auto list = EditorAdapter::ParseFormatList(w.bytes.data(), w.bytes.size());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->name, "CSE Format");
    EXPECT_EQ(list->entry, "PluginMain");
    // The property holds a type followed by a creator, and the creator must not turn up among the
    // file types.
    EXPECT_EQ(list->fileTypes, std::vector<uint32_t>({uint32_t(EP_CODE('S', 'T', 'U', 'B'))}));
    // The stored extensions are in capitals and filled up with blanks to four characters. They
    // come back in small letters without the blanks.
    EXPECT_EQ(EditorAdapter::JoinExtensions(list->readExtensions), "stb,kx");
    // The mode bytes are read in their stored order, unlike the words of the list: FF C0 gives
    // 0xFFC0.
    EXPECT_EQ(list->modes, 0xFFC0);
    EXPECT_TRUE(list->readsXmp);
}

TEST(FormatListTest, RefusesDamagedLists)
{
    const ListWriter good = GoodList();
    // Every cut of the list short of its end loses a property's bytes or its count.
    for (size_t n = 0; n < good.bytes.size(); n += 3)
        EXPECT_FALSE(EditorAdapter::ParseFormatList(good.bytes.data(), n)) << n;
    // Bytes 4 to 7 are the count with the low byte first, so these two changes turn 8 into
    // 0x7F0000FF, far more properties than the list can hold. The parser must not rely on the
    // count to find the end.
    ListWriter counted = good;
    counted.bytes[4] = 0xFF;
    counted.bytes[7] = 0x7F;
    EXPECT_FALSE(EditorAdapter::ParseFormatList(counted.bytes.data(), counted.bytes.size()));
    ListWriter longName;
    // The length byte promises 200 characters and two follow. Kind and entry are in order, so the
    // name alone is the reason for the refusal.
    longName.Add("kind", CodeBytes("8BIF")).Add("wx86", Text("E", false)).Add("name", {200, 'a', 'b'});
    EXPECT_FALSE(EditorAdapter::ParseFormatList(longName.bytes.data(), longName.bytes.size()));
    // This list is well formed and has a name and an entry. It is refused because its kind is not
    // that of a format.
    ListWriter filter;
    filter.Add("kind", CodeBytes("8BFM")).Add("wx86", Text("E", false)).Add("name", Text("N", true));
    EXPECT_FALSE(EditorAdapter::ParseFormatList(filter.bytes.data(), filter.bytes.size()));
}

}  // namespace

namespace {

TEST_F(EditorHostTest, AboutGetsTheBasicSuite)
{
    EXPECT_EQ(session_.About(), 0);
}

TEST_F(EditorHostTest, RevertHandleLastsAcrossRuns)
{
    Image image;
    // All three runs use one session. The stub counts its runs in the memory behind the handle, so
    // the numbers 1, 2, 3 appear if the host gives the same memory back each time.
    for (int run = 1; run <= 3; ++run) {
        ASSERT_EQ(session_.Read(Open(Head(kCases[0])), 0, image), 0);
        close(fd_);
        fd_ = -1;
        ASSERT_NE(session_.record().revertInfo, nullptr);
        int32_t runs = 0;
        // A handle points to a pointer to the block, so it is followed once to reach the bytes.
        // memcpy reads the count without any demand on alignment.
        std::memcpy(&runs, *reinterpret_cast<void**>(session_.record().revertInfo), 4);
        EXPECT_EQ(runs, run);
    }
}

// One pixel per mode, expanded for the thumbnail path.
TEST(ExpandToRgbTest, EveryModeBecomesEightBitRgb)
{
    struct Row {
        int16_t mode, depth, planes;
        int32_t transparency;
        std::vector<uint32_t> samples;
        std::vector<uint8_t> rgb;
    };
    // In a bitmap 1 is black and 0 is white. Samples of 16 bits keep their high byte, so 0x1234
    // becomes 0x12 and 0x00FF becomes 0. A transparency plane adds a fourth byte to the pixel,
    // here 9.
    const Row rows[] = {
        {EP_MODE_BITMAP, 1, 1, -1, {1}, {0, 0, 0}},
        {EP_MODE_BITMAP, 1, 1, -1, {0}, {255, 255, 255}},
        {EP_MODE_GRAY, 8, 1, -1, {77}, {77, 77, 77}},
        {EP_MODE_GRAY, 16, 1, -1, {0x1234}, {0x12, 0x12, 0x12}},
        {EP_MODE_RGB, 8, 3, -1, {1, 2, 3}, {1, 2, 3}},
        {EP_MODE_RGB, 8, 4, 3, {1, 2, 3, 9}, {1, 2, 3, 9}},
        {EP_MODE_RGB48, 16, 3, -1, {0xAB00, 0x00FF, 0x8080}, {0xAB, 0x00, 0x80}},
        {EP_MODE_INDEXED, 8, 1, -1, {5}, {50, 51, 52}},
    };
    for (const Row& r : rows) {
        Image image;
        image.mode = r.mode;
        image.depth = r.depth;
        image.planes = r.planes;
        image.rows = image.columns = 1;
        image.transparencyPlane = r.transparency;
        // Entry 5 is set for each mode although the indexed row alone refers to it. The other rows
        // thereby also show that their modes leave the tables alone.
        image.red[5] = 50;
        image.green[5] = 51;
        image.blue[5] = 52;
        image.samples.assign(image.SampleOffset(r.planes, 0, 0), 0);
        for (int p = 0; p < r.planes; ++p)
            image.SetSample(p, 0, 0, r.samples[size_t(p)]);
        const EditorHost::RgbPixels rgb = EditorHost::ExpandToRgb(image);
        EXPECT_EQ(rgb.bytes, r.rgb) << "mode " << r.mode << " depth " << r.depth;
    }
}

// The stub's list as the build tool wrote it from pipl/stub.txt, read back from the
// stub's file; the expected values are that text's.
TEST(FormatListTest, ReadsTheListTheToolWrote)
{
    int error = 0;
    auto module = platform::resources::ModuleResources::Open(KV_STUB_PLUGIN, error);
    ASSERT_TRUE(module);
    const auto* resource = module->ById("PiPL", 16000);
    ASSERT_TRUE(resource && resource->data.size() > 2);
    // The list begins two bytes into the resource. The size check above makes sure that something
    // is left after them.
    const auto list = EditorAdapter::ParseFormatList(resource->data.data() + 2, resource->data.size() - 2);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->name, "Stub Format");
    EXPECT_EQ(list->entry, "StubMain");
    EXPECT_EQ(list->fileTypes, std::vector<uint32_t>({uint32_t(EP_CODE('S', 'T', 'U', 'B'))}));
    EXPECT_EQ(EditorAdapter::JoinExtensions(list->readExtensions), "stb");
    EXPECT_EQ(list->modes, 0xF000);
    EXPECT_TRUE(list->readsXmp);
    // "mxsz words16 32767 32767": two little-endian 16-bit words after the 16-byte head.
    const std::vector<uint8_t>& d = resource->data;
    // The key "mxsz" is stored as a little-endian word, so its characters appear in reverse.
    const uint8_t key[] = {'z', 's', 'x', 'm'};
    const auto at = std::search(d.begin(), d.end(), std::begin(key), std::end(key));
    ASSERT_NE(at, d.end());
    // A property's head is vendor, key, id and length, four bytes each. The key is the second, so
    // the data begins 12 bytes after the start of the key.
    const size_t data = size_t(at - d.begin()) + 12;
    // Checked before the bytes are read, as a cut list could end right after the key.
    ASSERT_LE(data + 4, d.size());
    // The length word comes just before the data, and its low byte is 4 for the two words. Each
    // word is 32767, or 0x7FFF, stored as FF 7F.
    EXPECT_EQ(d[data - 4], 4);
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + long(data), d.begin() + long(data) + 4),
              std::vector<uint8_t>({0xFF, 0x7F, 0xFF, 0x7F}));
}

}  // namespace

// The IFF plug-in's list (amberlode.txt): its read types are pairs of type and any
// creator; the creator is no file type, or the format would take every file.
TEST(FormatListTest, ReadTypePairsGiveTheirTypesOnly)
{
    int error = 0;
    auto module = platform::resources::ModuleResources::Open(KV_IFF_PLUGIN, error);
    ASSERT_TRUE(module);
    const auto* resource = module->ById("PiPL", 16000);
    ASSERT_TRUE(resource && resource->data.size() > 2);
    const auto list = EditorAdapter::ParseFormatList(resource->data.data() + 2, resource->data.size() - 2);
    ASSERT_TRUE(list);
    const uint32_t ilbm = uint32_t(EP_CODE('I', 'L', 'B', 'M'));
    // ILBM is expected twice: the parser keeps the types in their order and does not drop repeated
    // ones.
    EXPECT_EQ(list->fileTypes, std::vector<uint32_t>({ilbm, ilbm, uint32_t(EP_CODE('I', 'F', 'F', ' '))}));
    EXPECT_EQ(EditorAdapter::JoinExtensions(list->readExtensions), "iff,tdi");
}

// The swatch-book plug-in describes an illustration's preview in read start and hands its
// pixels over only in read continue, with no data pointer left in between.
TEST(EditorHostPreviewTest, APreviewDescribedInStartArrivesThroughContinue)
{
    constexpr int kWidth = 7, kHeight = 5;
    // The channels are 85 apart, so a mixed-up order shows: row 1, column 2, channel 1 gives 40 +
    // 18 + 85 = 143.
    auto value = [](int row, int column, int channel) { return (row * 40 + column * 9 + channel * 85) % 256; };
    std::string hex;
    // Room for two hex digits and the terminating zero that snprintf adds.
    char pair[3];
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c)
            for (int k = 0; k < 3; ++k) {
                std::snprintf(pair, sizeof pair, "%02x", value(r, c, k));
                hex += pair;
            }
    // The thumbnail line gives the width, the height and 24 bits for each pixel. The data line
    // counts hex digits without the leading percent sign: 7 * 5 * 3 bytes make 210 digits.
    const std::string text = "%!PS-Adobe-3.0\n%%KX7_Thumbnail: 7 5 24\n%%BeginData: " + std::to_string(hex.size()) +
                             " Hex Bytes\n%" + hex + "\n%%EndData\n" + std::string(400, '%') + "\n";
    pluginhost_testing::TempFolder folder;
    const std::string path = folder.File("art.kx", text);
    // Kept loaded, as the service keeps its plug-ins: what the plug-in sets up once for
    // the life of the library stays its own.
    static auto* plugin = new EditorHost::Library(KV_SWATCH_PLUGIN, "PluginMain");
    Session session(plugin->entry());
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Image image;
    ASSERT_EQ(session.Read(fd, 0, image), 0) << session.refusal();
    close(fd);
    ASSERT_EQ(image.rows, kHeight);
    ASSERT_EQ(image.columns, kWidth);
    ASSERT_EQ(image.planes, 3);
    // The file holds the three channels of a pixel side by side, while Sample takes the channel as
    // a plane, so the loops run over planes first.
    int wrong = 0;
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < kHeight; ++r)
            for (int c = 0; c < kWidth; ++c)
                wrong += int(image.Sample(k, r, c)) != value(r, c, k);
    EXPECT_EQ(wrong, 0);
}

namespace {

// A swatch-exchange book of `count` RGB swatches in the default group.
std::string RgbBook(int count)
{
    std::string out = "CSEF";
    // Appends the given number of bytes of v, high byte first, always to "out".
    auto put = [&out](uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out.push_back(char(uint8_t(v >> (8 * i))));
    };
    put(0x00010000, 4);
    put(uint32_t(count), 4);
    for (int i = 0; i < count; ++i) {
        std::string body;
        // The length of a block comes before its body, so the body must be finished first. As put
        // writes to "out", the swap parks the book in "body" while the swatch is built, and the
        // second swap puts both back.
        std::swap(out, body);
        put(2, 2);  // the name "s" and its terminating zero
        put('s', 2);
        put(0, 2);
        out += "RGB ";
        for (int k = 0; k < 3; ++k) {
            // Keeps the colour between 0 and 1 and varies it from swatch to swatch: swatch 1,
            // channel 2 gives 107 / 255.
            const float v = float((i * 7 + k * 50) % 256) / 255.0f;
            uint32_t bits;
            // Copies the bits of the float unchanged, so that put can write them high byte first.
            std::memcpy(&bits, &v, 4);
            put(bits, 4);
        }
        put(0, 2);
        std::swap(out, body);
        put(1, 2);
        // Each body has 24 bytes: 2 for the character count, 4 for the name, 4 for the colour
        // model, 12 for three floats and 2 for the last word.
        put(uint32_t(body.size()), 4);
        out += body;
    }
    return out;
}

struct AskCounter {
    int asks = 0;
    int stopAt = -1;  // answers "stop" from this ask on; -1 never
};

// Counts the question before it decides, so a stopAt of 1 stops at the very first one. The
// comparison is "at least", so later questions would be answered with a stop too.
int CountedStop(void* context)
{
    auto* c = static_cast<AskCounter*>(context);
    ++c->asks;
    return c->stopAt >= 0 && c->asks >= c->stopAt ? 1 : 0;
}

}  // namespace

// A swatch book's packet has the stop a decode has: the host's abort procedure, which
// carries its time limit and its client's hang-up, is asked between swatches.
TEST(EditorHostPreviewTest, ASwatchBooksPacketStopsWhenTheHostSaysSo)
{
    constexpr int kSwatches = 300;
    pluginhost_testing::TempFolder folder;
    const std::string path = folder.File("book.cse", RgbBook(kSwatches));
    static auto* plugin = new EditorHost::Library(KV_SWATCH_PLUGIN, "PluginMain");
    const uint32_t cse = uint32_t(EP_CODE('C', 'S', 'E', 'F'));

    // Never stopped: the packet is whole, and the question came for every swatch of the
    // groups and of the pages.
    AskCounter quiet;
    Session whole(plugin->entry());
    // The session gets the address of the counter, which is declared earlier and therefore
    // outlives it.
    whole.SetStopTest(CountedStop, &quiet);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string packet;
    ASSERT_EQ(whole.ReadXmp(fd, int32_t(cse), packet), 0);
    close(fd);
    EXPECT_NE(packet.find("PageInfo"), std::string::npos);
    // One question for each swatch in each of the two passes makes at least 600. More are allowed,
    // since the plug-in may also ask elsewhere.
    EXPECT_GE(quiet.asks, 2 * kSwatches);

    // Stopped part way, as a passed limit or a hang-up stops it: cancelled, and no packet.
    for (const int stopAt : {1, kSwatches, 2 * kSwatches}) {
        SCOPED_TRACE(stopAt);
        AskCounter stopping{0, stopAt};
        // A new session for each stop, so nothing of a cancelled run carries over. The library is
        // shared by all of them.
        Session stopped(plugin->entry());
        stopped.SetStopTest(CountedStop, &stopping);
        fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string none;
        EXPECT_EQ(stopped.ReadXmp(fd, int32_t(cse), none), -128);
        close(fd);
        EXPECT_TRUE(none.empty());
        // The plug-in must end at the first "stop" and not ask again, so the count equals stopAt
        // exactly.
        EXPECT_EQ(stopping.asks, stopAt);
    }
}
