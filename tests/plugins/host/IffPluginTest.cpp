// The IFF plug-in driven by the host core: images it writes read back to the pattern
// they were made from, and its entry answers the selectors it must refuse.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/host/EditorHost.h"
#include "plugins/support/PluginSupport.h"
#include "tests/vantorcommon/TempFolder.h"

namespace {

using EditorHost::Image;
using EditorHost::Session;

// A pattern written down here, apart from the plug-in.
uint32_t IffPattern(int depth, int plane, int row, int column)
{
    if (depth == 1)
        return (row + column * 2) % 3 == 0 ? 1 : 0;
    if (depth == 16)
        return uint32_t(row * 997 + column * 263 + plane * 5003) % 65536;
    return uint32_t(row * 7 + column * 13 + plane * 50) % 256;
}

Image IffSource(int16_t mode, int16_t depth, int16_t planes, int rows, int columns)
{
    Image im;
    im.mode = mode;
    im.depth = depth;
    im.planes = planes;
    im.rows = rows;
    im.columns = columns;
    im.samples.resize(size_t(planes) * size_t(rows) * size_t(columns) * im.BytesPerSample());
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                im.SetSample(p, y, x, IffPattern(depth, p, y, x));
    for (int i = 0; i < 256; ++i) {
        im.red[i] = uint8_t(i);
        im.green[i] = uint8_t(255 - i);
        im.blue[i] = uint8_t(i * 3);
    }
    return im;
}

// A four-character code as the host's descriptors hold it: first character highest.
uint32_t IffCode(const char* c)
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

// One descriptor record of native 32-bit words: key, type, enumerated value.
std::vector<uint8_t> IffPlatformRecord(const char* value)
{
    const uint32_t words[3] = {IffCode("Pltf"), IffCode("Pltf"), IffCode(value)};
    std::vector<uint8_t> bytes(sizeof words);
    std::memcpy(bytes.data(), words, sizeof words);
    return bytes;
}

class IffPluginTest : public ::testing::Test {
protected:
    IffPluginTest() : library_(KV_IFF_PLUGIN, "ENTRYPOINT1") {}

    int OpenFresh(const std::string& name)
    {
        return open((folder_.path + "/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    }

    // Writes `source` to a fresh file with `writer` and reads that file with `reader`.
    void RoundTrip(Session& writer, Session& reader, const Image& source, const std::string& name, Image& back)
    {
        const int fd = OpenFresh(name);
        ASSERT_GE(fd, 0);
        const int16_t wrote = writer.Write(fd, source);
        const bool rewound = lseek(fd, 0, SEEK_SET) == 0;
        const int16_t read = wrote == 0 && rewound ? reader.Read(fd, 0, back) : int16_t(-1);
        close(fd);
        ASSERT_EQ(wrote, 0) << writer.refusal();
        ASSERT_EQ(read, 0) << reader.refusal();
    }

    // Reads a file of `bytes` with `reader`.
    void ReadFileOf(Session& reader, const std::vector<uint8_t>& bytes, const std::string& name, Image& back)
    {
        const int fd = OpenFresh(name);
        ASSERT_GE(fd, 0);
        const bool wrote =
            write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && lseek(fd, 0, SEEK_SET) == 0;
        const int16_t read = wrote ? reader.Read(fd, 0, back) : int16_t(-1);
        close(fd);
        ASSERT_TRUE(wrote);
        ASSERT_EQ(read, 0) << reader.refusal();
    }

    // The first four bytes of a file: "FORM" for Amiga ILBM, "FOR4" for Maya IFF.
    static std::string Magic(int fd)
    {
        char magic[4] = {};
        if (pread(fd, magic, 4, 0) != 4)
            return {};
        return std::string(magic, 4);
    }

    pluginhost_testing::TempFolder folder_;
    EditorHost::Library library_;
};

TEST_F(IffPluginTest, AboutComesFirstWithoutPluginDataAndUnknownSelectorsAreRefused)
{
    Session session(library_.entry());
    EXPECT_EQ(session.About(), 0);
    EXPECT_EQ(session.pluginData(), 0);
    // A left click on the box closes it: the OK queued after the click is never taken.
    session.script().dialogClicks = {PluginSupport::kClickOnDialog, 1};
    EXPECT_EQ(session.About(), 0);
    EXPECT_EQ(session.script().dialogClicks.size(), 1u);
    const int fd = OpenFresh("empty.iff");
    ASSERT_GE(fd, 0);
    // The filter selector is not one this plug-in knows.
    EXPECT_EQ(session.Filter(fd, 0), -30500);
    close(fd);
}

TEST_F(IffPluginTest, WrittenImagesReadBackToTheirPattern)
{
    struct Case {
        const char* name;
        int16_t mode, depth, planes;
        int rows, columns;
        int16_t readMode;
    };
    // ILBM for 8-bit RGB and indexed, Maya for 16-bit; sizes cross the 64-row bands.
    const Case cases[] = {
        {"rgb", EP_MODE_RGB, 8, 3, 70, 100, EP_MODE_RGB},
        {"indexed", EP_MODE_INDEXED, 8, 1, 65, 33, EP_MODE_INDEXED},
        {"deep", EP_MODE_RGB48, 16, 3, 65, 65, EP_MODE_RGB48},
    };
    // One reader for every file: its data slot must survive from one run to the next.
    Session reader(library_.entry());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image source = IffSource(c.mode, c.depth, c.planes, c.rows, c.columns);
        Session writer(library_.entry());
        Image back;
        RoundTrip(writer, reader, source, std::string(c.name) + ".iff", back);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(back.mode, c.readMode);
        ASSERT_EQ(back.rows, c.rows);
        ASSERT_EQ(back.columns, c.columns);
        ASSERT_EQ(back.planes, c.planes);
        int wrong = 0;
        for (int p = 0; p < c.planes; ++p)
            for (int y = 0; y < c.rows; ++y)
                for (int x = 0; x < c.columns; ++x) {
                    const uint32_t want = IffPattern(c.depth, p, y, x);
                    const uint32_t got = back.Sample(p, y, x);
                    wrong += got != want;
                }
        EXPECT_EQ(wrong, 0);
        if (c.mode == EP_MODE_INDEXED) {
            for (int i = 0; i < 33; ++i)
                EXPECT_EQ(back.red[i], i);
        }
    }
}

TEST_F(IffPluginTest, SixteenBitSamplesRoundTripFromHostsOfEitherMaximum)
{
    // A host keeps its 16-bit samples to 65535 or to 32768 and says so in the record; the
    // file's run to 65535 and read back unscaled, so a host of 32768 takes them back as
    // round(v x 32768 / 65535).
    for (const uint32_t maximum : {65535u, 32768u}) {
        SCOPED_TRACE(maximum);
        Image source = IffSource(EP_MODE_RGB48, 16, 3, 70, 130);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < source.rows; ++y)
                for (int x = 0; x < source.columns; ++x)
                    source.SetSample(p, y, x, IffPattern(16, p, y, x) % (maximum + 1));
        Session writer(library_.entry()), reader(library_.entry());
        writer.script().sixteenBitMaximum = int32_t(maximum);
        Image back;
        RoundTrip(writer, reader, source, "deep.iff", back);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(back.rows, source.rows);
        ASSERT_EQ(back.columns, source.columns);
        int wrong = 0;
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < source.rows; ++y)
                for (int x = 0; x < source.columns; ++x) {
                    const uint32_t got = back.Sample(p, y, x);
                    const uint32_t host = maximum == 65535 ? got : (got * 32768 + 32767) / 65535;
                    wrong += host != source.Sample(p, y, x);
                }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(IffPluginTest, BitmapsKeepTheirBlack)
{
    const Image bits = IffSource(EP_MODE_BITMAP, 1, 1, 20, 37);
    int fd = OpenFresh("bits.iff");
    ASSERT_GE(fd, 0);
    Session writer(library_.entry());
    ASSERT_EQ(writer.Write(fd, bits), 0) << writer.refusal();
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    Session reader(library_.entry());
    Image back;
    ASSERT_EQ(reader.Read(fd, 0, back), 0) << reader.refusal();
    close(fd);
    ASSERT_EQ(back.rows, 20);
    ASSERT_EQ(back.columns, 37);
    int wrong = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 37; ++x) {
            const uint32_t v = back.Sample(0, y, x);
            const bool black = back.mode == EP_MODE_BITMAP ? v == 1 : back.red[v] == 0 && back.blue[v] == 0;
            wrong += black != (IffPattern(1, 0, y, x) == 1);
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(IffPluginTest, AReadTheUserCancelsAnswersCancelled)
{
    // Wide enough that a band holds only a few of its 200 rows.
    const Image source = IffSource(EP_MODE_RGB, 8, 3, 200, 2000);
    const int fd = OpenFresh("long.iff");
    ASSERT_GE(fd, 0);
    Session writer(library_.entry());
    ASSERT_EQ(writer.Write(fd, source), 0) << writer.refusal();
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    Session reader(library_.entry());
    reader.script().abortAfterRows = 64;
    Image back;
    EXPECT_EQ(reader.Read(fd, 0, back), -128);
    EXPECT_LT(reader.rowsMoved(), 200);
    close(fd);
}

TEST_F(IffPluginTest, FilePropertyAndDialogLibraryFailure)
{
    Session session(library_.entry());
    int32_t answer = -1;
    ASSERT_EQ(session.FileProperty(int32_t(IffCode("frot")), answer), 0);
    EXPECT_EQ(answer, 2);
    ASSERT_EQ(session.FileProperty(int32_t(IffCode("xmpc")), answer), 0);
    EXPECT_EQ(answer, 0);

    // Only the About and options selectors need the dialog library.
    Session failing(library_.entry());
    failing.script().dialogStartFails = true;
    EXPECT_EQ(failing.About(), -30900);
    EXPECT_EQ(failing.pluginData(), 0);
    EXPECT_EQ(failing.Options(IffSource(EP_MODE_RGB, 8, 3, 4, 4)), -30900);
    ASSERT_EQ(failing.FileProperty(int32_t(IffCode("frot")), answer), 0);
    EXPECT_EQ(answer, 2);
}

TEST_F(IffPluginTest, OptionsDialogOffersWhatTheModeAllowsAndCancelStops)
{
    struct Case {
        const char* name;
        int16_t mode, depth, planes;
        std::vector<int> clicks;  // 1000 Amiga, 1001 Maya, 1 OK, 2 Cancel
        int16_t result;
        const char* magic;
        const char* platform;
    };
    const Case cases[] = {
        {"rgb maya", EP_MODE_RGB, 8, 3, {1001, 1}, 0, "FOR4", "Maya"},
        {"rgb back to amiga", EP_MODE_RGB, 8, 3, {1001, 1000, 1}, 0, "FORM", "Amga"},
        {"16-bit keeps maya", EP_MODE_RGB48, 16, 3, {1000, 1}, 0, "FOR4", "Maya"},
        {"indexed keeps amiga", EP_MODE_INDEXED, 8, 1, {1001, 1}, 0, "FORM", "Amga"},
        {"grey keeps amiga", EP_MODE_GRAY, 8, 1, {1001, 1}, 0, "FORM", "Amga"},
        {"bitmap keeps amiga", EP_MODE_BITMAP, 1, 1, {1001, 1}, 0, "FORM", "Amga"},
        {"cancel", EP_MODE_RGB, 8, 3, {1001, 2}, -128, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image source = IffSource(c.mode, c.depth, c.planes, 9, 11);
        Session session(library_.entry());
        session.PlayDescriptor({}, 1);
        session.script().dialogClicks.assign(c.clicks.begin(), c.clicks.end());
        ASSERT_EQ(session.Options(source), c.result);
        EXPECT_TRUE(session.script().dialogClicks.empty());
        if (!c.magic)
            continue;
        const int fd = OpenFresh("options.iff");
        ASSERT_GE(fd, 0);
        ASSERT_EQ(session.Write(fd, source), 0) << session.refusal();
        EXPECT_EQ(Magic(fd), c.magic);
        close(fd);
        EXPECT_EQ(session.RecordedDescriptor(), IffPlatformRecord(c.platform));
    }
}

TEST_F(IffPluginTest, ScriptedPlatformChoosesWithoutTheDialog)
{
    const Image source = IffSource(EP_MODE_RGB, 8, 3, 9, 11);
    // Played silently: the dialog is not shown, so the queued Cancel stays unused.
    Session silent(library_.entry());
    silent.PlayDescriptor(IffPlatformRecord("Maya"), 0);
    silent.script().dialogClicks = {2};
    ASSERT_EQ(silent.Options(source), 0);
    EXPECT_EQ(silent.script().dialogClicks.size(), 1u);
    int fd = OpenFresh("silent.iff");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(silent.Write(fd, source), 0) << silent.refusal();
    EXPECT_EQ(Magic(fd), "FOR4");
    close(fd);
    EXPECT_EQ(silent.RecordedDescriptor(), IffPlatformRecord("Maya"));

    // Shown, the dialog starts from the scripted choice; OK keeps it.
    Session shown(library_.entry());
    shown.PlayDescriptor(IffPlatformRecord("Maya"), 1);
    shown.script().dialogClicks = {1};
    ASSERT_EQ(shown.Options(source), 0);
    fd = OpenFresh("shown.iff");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(shown.Write(fd, source), 0) << shown.refusal();
    EXPECT_EQ(Magic(fd), "FOR4");
    close(fd);

    // Without options the write is Amiga ILBM, and says so.
    Session plain(library_.entry());
    fd = OpenFresh("plain.iff");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(plain.Write(fd, source), 0) << plain.refusal();
    EXPECT_EQ(Magic(fd), "FORM");
    close(fd);
    EXPECT_EQ(plain.RecordedDescriptor(), IffPlatformRecord("Amga"));
}

TEST_F(IffPluginTest, ACancelledWriteLeavesNoFile)
{
    // ILBM and Maya alike; the cancel comes after 64 rows, a few ILBM bands of 2000 pixel
    // rows or the first row of Maya tiles.
    const Image sources[] = {IffSource(EP_MODE_RGB, 8, 3, 200, 2000), IffSource(EP_MODE_RGB48, 16, 3, 200, 20)};
    for (const Image& source : sources) {
        SCOPED_TRACE(source.depth);
        const int fd = OpenFresh("cancelled.iff");
        ASSERT_GE(fd, 0);
        Session writer(library_.entry());
        writer.script().abortAfterRows = 64;
        EXPECT_EQ(writer.Write(fd, source), -128);
        EXPECT_LT(writer.rowsMoved(), 200);
        EXPECT_EQ(lseek(fd, 0, SEEK_END), 0);
        close(fd);
    }
}

// A binary PPM as netpbm and OpenImageIO write it; samples widened to 16 bits when the
// maximum value asks for two bytes.
bool ReadPpm(const std::string& path, int& width, int& height, int& maxval, std::vector<uint32_t>& samples)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char magic[3] = {};
    const bool header = std::fscanf(f, "%2s %d %d %d", magic, &width, &height, &maxval) == 4 &&
                        std::string(magic) == "P6" && std::fgetc(f) != EOF;
    const size_t bytes = maxval > 255 ? 2 : 1;
    std::vector<uint8_t> data(header ? size_t(width) * size_t(height) * 3 * bytes : 0);
    const bool ok = header && std::fread(data.data(), 1, data.size(), f) == data.size();
    std::fclose(f);
    samples.resize(data.size() / bytes);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = bytes == 2 ? uint32_t(data[2 * i] << 8 | data[2 * i + 1]) : data[i];
    return ok;
}

// What a shell command writes to its standard output.
std::string RunTool(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        pclose(p);
    }
    return out;
}

TEST_F(IffPluginTest, FilesWrittenBandByBandReadInNetpbmAndOpenImageIO)
{
    if (RunTool("command -v ilbmtoppm && command -v iinfo && command -v oiiotool").find("oiiotool") ==
        std::string::npos)
        GTEST_SKIP() << "netpbm or OpenImageIO missing";
    struct Case {
        const char* name;
        int16_t mode, depth, planes;
        int rows, columns;
        const char* header;  // what the tool says of the file
        bool maya;           // chosen in the options dialog; 16-bit images are always Maya
    };
    // Wide enough that an ILBM band holds a few rows; Maya files go a 64 x 64 tile at a
    // time, 70 x 130 crossing the tile edges both ways. Alpha is left out of an ILBM. The
    // packaged OpenImageIO misreads 16-bit files, so only its header of one is judged.
    const Case cases[] = {
        {"rgb", EP_MODE_RGB, 8, 3, 90, 700, "dimensions: 700x90, 24 planes", false},
        {"rgba", EP_MODE_RGB, 8, 4, 40, 300, "dimensions: 300x40, 24 planes", false},
        {"indexed", EP_MODE_INDEXED, 8, 1, 70, 900, "dimensions: 900x70, 8 planes", false},
        {"bits", EP_MODE_BITMAP, 1, 1, 50, 1333, "dimensions: 1333x50, 1 planes", false},
        {"maya", EP_MODE_RGB, 8, 3, 70, 130, "130 x 70, 3 channel, uint8 iff", true},
        {"maya alpha", EP_MODE_RGB, 8, 4, 70, 130, "130 x 70, 4 channel, uint8 iff", true},
        {"deep", EP_MODE_RGB48, 16, 3, 70, 130, "130 x 70, 3 channel, uint16 iff", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image source = IffSource(c.mode, c.depth, c.planes, c.rows, c.columns);
        const std::string path = folder_.path + "/" + c.name + ".iff", ppm = path + ".ppm";
        const int fd = OpenFresh(std::string(c.name) + ".iff");
        ASSERT_GE(fd, 0);
        Session writer(library_.entry());
        if (c.maya && c.depth == 8) {
            writer.PlayDescriptor({}, 1);
            writer.script().dialogClicks = {1001, 1};
            ASSERT_EQ(writer.Options(source), 0);
        }
        ASSERT_EQ(writer.Write(fd, source), 0) << writer.refusal();
        close(fd);
        const bool maya = c.maya;
        std::string said = maya ? RunTool("iinfo -v '" + path + "' 2>&1")
                                : RunTool("ilbmtoppm -verbose '" + path + "' 2>&1 > '" + ppm + "'");
        // iinfo pads its numbers; one space between words is enough to compare.
        std::string words;
        for (char ch : said)
            if (!(ch == ' ' && !words.empty() && words.back() == ' '))
                words += ch;
        EXPECT_NE(words.find(c.header), std::string::npos) << said;
        EXPECT_NE(said.find(maya ? "compression: \"rle\"" : "compression: byterun1"), std::string::npos) << said;
        if (c.depth == 16)
            continue;
        if (maya)
            said = RunTool("oiiotool '" + path + "' --ch R,G,B -o '" + ppm + "' 2>&1");
        int w = 0, h = 0, maxval = 0;
        std::vector<uint32_t> rgb;
        ASSERT_TRUE(ReadPpm(ppm, w, h, maxval, rgb)) << said;
        ASSERT_EQ(w, c.columns);
        ASSERT_EQ(h, c.rows);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    uint32_t want = 0;
                    if (c.mode == EP_MODE_BITMAP)
                        want = IffPattern(1, 0, y, x) ? 0 : 255;  // 1 is black
                    else if (c.mode == EP_MODE_INDEXED)
                        want = k == 0   ? source.red[IffPattern(8, 0, y, x)]
                               : k == 1 ? source.green[IffPattern(8, 0, y, x)]
                                        : source.blue[IffPattern(8, 0, y, x)];
                    else
                        want = IffPattern(c.depth, k, y, x);
                    const uint32_t got = rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(k)];
                    if (got != want && wrong++ < 4)
                        ADD_FAILURE() << "at " << x << "," << y << "," << k << ": " << got << " for " << want;
                }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace

namespace {

void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void PutChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& body)
{
    out.insert(out.end(), id, id + 4);
    PutBig(out, uint32_t(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2)
        out.push_back(0);
}

// An uncompressed ILBM: its header, colour map and body as given.
std::vector<uint8_t> IffIlbm(int width, int height, int planes, int xAspect, int yAspect,
                             const std::vector<uint8_t>& cmap, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> bmhd;
    PutBig(bmhd, uint32_t(width), 2);
    PutBig(bmhd, uint32_t(height), 2);
    PutBig(bmhd, 0, 4);
    bmhd.insert(bmhd.end(), {uint8_t(planes), 0, 0, 0, 0, 0, uint8_t(xAspect), uint8_t(yAspect)});
    PutBig(bmhd, uint32_t(width), 2);
    PutBig(bmhd, uint32_t(height), 2);
    std::vector<uint8_t> form{'I', 'L', 'B', 'M'};
    PutChunk(form, "BMHD", bmhd);
    PutChunk(form, "CMAP", cmap);
    PutChunk(form, "BODY", body);
    std::vector<uint8_t> file;
    PutChunk(file, "FORM", form);
    return file;
}

// An uncompressed two-plane ILBM of zeros with the given pixel aspect.
std::vector<uint8_t> BlankIlbm(int width, int height, int xAspect, int yAspect)
{
    std::vector<uint8_t> cmap(12, 0);
    cmap[3] = cmap[4] = cmap[5] = 0xF0;
    const size_t rowBytes = size_t(((width + 15) >> 3) & ~1) * 2;
    return IffIlbm(width, height, 2, xAspect, yAspect, cmap, std::vector<uint8_t>(rowBytes * size_t(height), 0));
}

}  // namespace

TEST_F(IffPluginTest, ThePixelAspectGivesTheSmallerResolutionToTheWiderSide)
{
    struct Case {
        int width, height, xAspect, yAspect;
        double h, v;
    };
    // The side with the smaller aspect keeps 72 dpi: 72 m / x and 72 m / y, m the smaller.
    for (const Case& c : {Case{640, 200, 20, 11, 72.0 * 11 / 20, 72.0}, Case{320, 256, 10, 11, 72.0, 72.0 * 10 / 11},
                          Case{64, 64, 1, 1, 72.0, 72.0}}) {
        const std::vector<uint8_t> bytes = BlankIlbm(c.width, c.height, c.xAspect, c.yAspect);
        const int fd = OpenFresh("aspect.iff");
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        Session reader(library_.entry());
        Image back;
        ASSERT_EQ(reader.Read(fd, 0, back), 0) << reader.refusal();
        EXPECT_NEAR(reader.record().hResolution / 65536.0, c.h, 1e-3) << c.xAspect << ":" << c.yAspect;
        EXPECT_NEAR(reader.record().vResolution / 65536.0, c.v, 1e-3) << c.xAspect << ":" << c.yAspect;
        close(fd);
    }
}

TEST_F(IffPluginTest, AReadForASmallPictureKeepsTheImageThinnedAndStopsWhenAsked)
{
    const Image source = IffSource(EP_MODE_RGB, 8, 3, 300, 200);
    const int fd = OpenFresh("thin.iff");
    ASSERT_GE(fd, 0);
    Session writer(library_.entry());
    ASSERT_EQ(writer.Write(fd, source), 0) << writer.refusal();
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    Session reader(library_.entry());
    reader.SetReadFitSide(50);  // every third row and column: 300 / (2 x 50)
    Image back;
    ASSERT_EQ(reader.Read(fd, 0, back), 0) << reader.refusal();
    EXPECT_EQ(back.reduce, 3);
    ASSERT_EQ(back.rows, 100);
    ASSERT_EQ(back.columns, 67);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < back.rows; y += 7)
            for (int x = 0; x < back.columns; x += 5)
                ASSERT_EQ(back.Sample(p, y, x), IffPattern(8, p, 3 * y, 3 * x)) << p << " " << y << " " << x;

    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    Session stopped(library_.entry());
    stopped.SetStopTest([](void*) { return 1; }, nullptr);
    EXPECT_EQ(stopped.Read(fd, 0, back), -128);
    close(fd);
}

namespace {

// A one-plane uncompressed ILBM whose pixel (x, y) has index (x + 2 y) % 3 == 0, with
// the two colours given.
std::vector<uint8_t> OnePlaneIlbm(int width, int height, uint8_t first, uint8_t second)
{
    const size_t rowBytes = size_t(((width + 15) >> 3) & ~1);
    std::vector<uint8_t> body(rowBytes * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x + 2 * y) % 3 == 0)
                body[size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    return IffIlbm(width, height, 1, 1, 1, {first, first, first, second, second, second}, body);
}

}  // namespace

TEST_F(IffPluginTest, OnePlaneImagesAreBitmapsWhoseOneIsBlack)
{
    struct Case {
        uint8_t first, second;
        bool bitmap;
    };
    // White then black: index 1 is black as it stands; black then white: inverted; any
    // other pair of colours stays an indexed image.
    for (const Case& c : {Case{0xFF, 0x00, true}, Case{0x00, 0xFF, true}, Case{0x81, 0x35, false}}) {
        const std::vector<uint8_t> bytes = OnePlaneIlbm(21, 5, c.first, c.second);
        const int fd = OpenFresh("one.iff");
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        Session reader(library_.entry());
        Image back;
        ASSERT_EQ(reader.Read(fd, 0, back), 0) << reader.refusal();
        close(fd);
        EXPECT_EQ(reader.record().maxValue, 0xFFFF);
        ASSERT_EQ(back.mode, c.bitmap ? EP_MODE_BITMAP : EP_MODE_INDEXED) << int(c.first);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 21; ++x) {
                const uint8_t colour = (x + 2 * y) % 3 == 0 ? c.second : c.first;
                const uint32_t v = back.Sample(0, y, x);
                if (c.bitmap)
                    ASSERT_EQ(v, colour == 0 ? 1u : 0u) << x << "," << y;
                else
                    ASSERT_EQ(back.red[v], colour) << x << "," << y;
            }
    }
}

namespace {

// An uncompressed six-plane ILBM with a 16-entry colour map (HAM6) of zeros.
std::vector<uint8_t> BlankHam6(int width, int height)
{
    const size_t rowBytes = size_t(((width + 15) >> 3) & ~1) * 6;
    return IffIlbm(width, height, 6, 1, 1, std::vector<uint8_t>(48, 0x33),
                   std::vector<uint8_t>(rowBytes * size_t(height), 0));
}

}  // namespace

namespace {

// Two lists of buffer sizes hold the same sizes.
void ExpectSameSizes(std::vector<int64_t> got, std::vector<int64_t> want)
{
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

}  // namespace

TEST_F(IffPluginTest, EveryBandIsAHostBufferTakenOncePerReadOrWrite)
{
    // A read takes its bands from the host's buffer procedures once, however many bands
    // it moves: the pixel band (none for a bitmap, whose data is its plane band), the plane
    // band, the packed band of a packed file and the HAM row of a HAM image. An ILBM write
    // takes the pixel band (none for a bitmap), the plane band and the packed band. The
    // host refuses any transfer whose data lies outside its own buffers.
    struct Case {
        const char* name;
        int width, height, bodyPlanes;
        bool packed, ham, bitmap;
        int hostRowBytes;
    };
    const Case cases[] = {
        {"rgb", 700, 90, 24, true, false, false, 700 * 3},
        {"bits", 1333, 400, 1, true, false, true, ((1333 + 15) >> 3) & ~1},
        {"ham6", 3000, 40, 6, false, true, false, 3000 * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session reader(library_.entry());
        Image back;
        if (c.ham) {
            ReadFileOf(reader, BlankHam6(c.width, c.height), "ham6.iff", back);
        } else {
            Session writer(library_.entry());
            const Image source = c.bitmap ? IffSource(EP_MODE_BITMAP, 1, 1, c.height, c.width)
                                          : IffSource(EP_MODE_RGB, 8, 3, c.height, c.width);
            RoundTrip(writer, reader, source, std::string(c.name) + ".iff", back);
            if (HasFatalFailure())
                return;
            // Plane rows and host rows within 64 KB a band.
            const int64_t planeRow = ((c.width + 15) >> 3) & ~1, packedRow = planeRow + planeRow / 128 + 1;
            const int64_t rows = std::max<int64_t>(
                1, std::min<int64_t>({0x10000 / (c.bodyPlanes * planeRow), 0x10000 / c.hostRowBytes, c.height}));
            std::vector<int64_t> wrote{c.bodyPlanes * rows * planeRow, c.bodyPlanes * rows * packedRow};
            if (!c.bitmap)
                wrote.push_back(rows * c.hostRowBytes);
            ExpectSameSizes(writer.bufferSizes(), wrote);
        }
        if (HasFatalFailure())
            return;
        // Packed data within 32 KB and host rows within 64 KB a band.
        const int64_t planeRow = ((c.width + 15) >> 3) & ~1, packedRow = planeRow + planeRow / 128 + 1;
        const int64_t perRow = c.packed ? packedRow * c.bodyPlanes : planeRow * c.bodyPlanes;
        const int64_t bandRows = std::max<int64_t>(
            1, std::min<int64_t>({(c.packed ? 0x7FFF : 0x10000) / perRow, 0x10000 / c.hostRowBytes, c.height}));
        ASSERT_LT(bandRows, c.height);
        std::vector<int64_t> want{c.bodyPlanes * bandRows * planeRow + 128};
        if (!c.bitmap)
            want.push_back(bandRows * c.hostRowBytes);
        if (c.packed)
            want.push_back(c.bodyPlanes * bandRows * packedRow);
        if (c.ham)
            want.push_back(c.width);
        ExpectSameSizes(reader.bufferSizes(), want);
    }
}

TEST_F(IffPluginTest, MayaTilesMoveThroughHostBuffersTakenOncePerReadOrWrite)
{
    // A Maya write takes a tile of every byte plane and a pack buffer of twice that and 4;
    // a read takes the tile's data, its byte planes and the tile the host receives, each a
    // tile of every byte plane or of a depth value's four bytes. The host refuses any
    // transfer outside its own buffers, so tiles stored packed (moved planar) and raw (moved
    // interleaved) both come back only through them.
    struct Case {
        const char* name;
        int16_t mode, depth, planes;
        bool flat;  // runs of 16 equal samples pack; the pattern does not
    };
    const Case cases[] = {
        {"rgb raw", EP_MODE_RGB, 8, 3, false},
        {"rgba packed", EP_MODE_RGB, 8, 4, true},
        {"deep raw", EP_MODE_RGB48, 16, 3, false},
        {"deep packed", EP_MODE_RGB48, 16, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image source = IffSource(c.mode, c.depth, c.planes, 70, 130);
        if (c.flat)
            for (int p = 0; p < c.planes; ++p)
                for (int y = 0; y < source.rows; ++y)
                    for (int x = 0; x < source.columns; ++x)
                        source.SetSample(p, y, x, uint32_t(x / 16 + y / 8 * 3 + p * 40) * (c.depth == 16 ? 257 : 1));
        Session writer(library_.entry()), reader(library_.entry());
        if (c.depth == 8) {
            // Maya chosen in the options dialog; 16-bit images are always Maya.
            writer.PlayDescriptor({}, 1);
            writer.script().dialogClicks = {1001, 1};
            ASSERT_EQ(writer.Options(source), 0);
        }
        Image back;
        RoundTrip(writer, reader, source, std::string(c.name) + ".iff", back);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(back.planes, c.planes);
        int wrong = 0;
        for (int p = 0; p < c.planes; ++p)
            for (int y = 0; y < source.rows; ++y)
                for (int x = 0; x < source.columns; ++x)
                    wrong += back.Sample(p, y, x) != source.Sample(p, y, x);
        EXPECT_EQ(wrong, 0);
        const int64_t tile = int64_t(c.planes) * (c.depth / 8) * 4096;
        ExpectSameSizes(writer.bufferSizes(), {tile, 2 * tile + 4});
        const int64_t readTile = 4096 * std::max<int64_t>(c.planes * (c.depth / 8), 4);
        ExpectSameSizes(reader.bufferSizes(), {readTile, readTile, readTile});
    }
}

namespace {

// An entry between the host and the plug-in: it counts the abort questions and keeps the
// progress reports of each call, and notes the record's transfer fields after it.
struct RecordNote {
    int16_t selector;
    bool data;
    int16_t top, left, bottom, right, hiPlane;
    int32_t transparencyPlane, matting;
    int aborts;
    std::vector<int32_t> progress;
    std::vector<int16_t> planeMap;  // loPlane .. hiPlane
};

struct Spy {
    EPEntryProc real = nullptr;
    EPAbortProc hostAbort = nullptr;
    std::vector<RecordNote> notes;
    int aborts = 0;
    std::vector<int32_t> progress;
    int32_t mattingBeforeRead = -1;       // set into the record before read start when not -1
    int16_t planesBeforeWrite = 0;        // set into the record before write start when not 0
    int32_t transparencyBeforeRead = -1;  // set into the record before read start when not -1
};
Spy g_spy;

uint8_t SpyAbort()
{
    ++g_spy.aborts;
    return g_spy.hostAbort ? g_spy.hostAbort() : 0;
}

void SpyProgress(int32_t done, int32_t)
{
    g_spy.progress.push_back(done);
}

void SpyEntry(int16_t selector, void* record, intptr_t* data, int16_t* result)
{
    auto* r = selector == EP_SELECTOR_ABOUT ? nullptr : static_cast<EPFormatRecord*>(record);
    if (r) {
        if (r->abortProc != SpyAbort) {
            g_spy.hostAbort = r->abortProc;
            r->abortProc = SpyAbort;
        }
        r->progressProc = SpyProgress;
        if (selector == EP_SELECTOR_READ_START && g_spy.mattingBeforeRead != -1)
            r->transparencyMatting = g_spy.mattingBeforeRead;
        if (selector == EP_SELECTOR_READ_START && g_spy.transparencyBeforeRead != -1)
            r->transparencyPlane = g_spy.transparencyBeforeRead;
        if (selector == EP_SELECTOR_WRITE_START && g_spy.planesBeforeWrite)
            r->planes = g_spy.planesBeforeWrite;
        if (selector == EP_SELECTOR_ESTIMATE_START)
            r->data = &g_spy;
    }
    g_spy.aborts = 0;
    g_spy.progress.clear();
    g_spy.real(selector, record, data, result);
    if (r) {
        std::vector<int16_t> map;
        for (int p = std::max<int>(r->loPlane, 0); p <= r->hiPlane && p < EP_PLANE_MAP_SIZE; ++p)
            map.push_back(r->planeMap[p]);
        g_spy.notes.push_back({selector, r->data != nullptr, r->top, r->left, r->bottom, r->right, r->hiPlane,
                               r->transparencyPlane, r->transparencyMatting, g_spy.aborts, g_spy.progress, map});
    }
}

std::vector<RecordNote> NotesOf(int16_t selector)
{
    std::vector<RecordNote> out;
    for (const RecordNote& n : g_spy.notes)
        if (n.selector == selector)
            out.push_back(n);
    return out;
}

std::vector<int32_t> OneToN(int32_t n)
{
    std::vector<int32_t> counted;
    for (int32_t i = 1; i <= n; ++i)
        counted.push_back(i);
    return counted;
}

}  // namespace

TEST_F(IffPluginTest, RecordFieldsAfterEverySelectorOfAReadAndAWrite)
{
    g_spy = Spy{};
    g_spy.real = library_.entry();
    struct Case {
        const char* name;
        bool maya;
        int16_t planes;
        int32_t transparency;  // the host's transparency plane, -1 none
        int32_t writeMatting;
        int16_t writeHiPlane;
    };
    // An ILBM leaves a transparency plane out and asks for matting 3; a Maya file keeps it
    // as alpha with matting 0.
    const Case cases[] = {
        {"ilbm", false, 3, -1, 0, 2},
        {"ilbm with transparency", false, 4, 3, 3, 2},
        {"maya", true, 3, -1, 0, 2},
        {"maya with transparency", true, 4, 3, 0, 3},
    };
    constexpr int kRows = 200, kColumns = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image source = IffSource(EP_MODE_RGB, 8, c.planes, kRows, kColumns);
        source.transparencyPlane = c.transparency;
        Session writer(SpyEntry), reader(SpyEntry);
        if (c.maya) {
            writer.PlayDescriptor({}, 1);
            writer.script().dialogClicks = {1001, 1};
            ASSERT_EQ(writer.Options(source), 0);
        }
        // Estimate start leaves no data pointer, whatever the record held.
        g_spy.notes.clear();
        int32_t least = 0, most = 0;
        ASSERT_EQ(writer.Estimate(source, least, most), 0);
        EXPECT_LE(least, most);
        ASSERT_EQ(NotesOf(EP_SELECTOR_ESTIMATE_START).size(), 1u);
        EXPECT_FALSE(NotesOf(EP_SELECTOR_ESTIMATE_START)[0].data);

        g_spy.notes.clear();
        const int fd = OpenFresh("fields.iff");
        ASSERT_GE(fd, 0);
        ASSERT_EQ(writer.Write(fd, source), 0) << writer.refusal();
        ASSERT_EQ(Magic(fd), c.maya ? "FOR4" : "FORM");
        const auto start = NotesOf(EP_SELECTOR_WRITE_START);
        ASSERT_EQ(start.size(), 1u);
        EXPECT_TRUE(start[0].data);
        EXPECT_EQ(start[0].matting, c.writeMatting);
        EXPECT_EQ(start[0].hiPlane, c.writeHiPlane);
        // A Maya file stores the channels last plane first, and asks for them so.
        std::vector<int16_t> map;
        for (int p = 0; p <= c.writeHiPlane; ++p)
            map.push_back(int16_t(c.maya ? c.writeHiPlane - p : p));
        EXPECT_EQ(start[0].planeMap, map);
        const auto writeContinues = NotesOf(EP_SELECTOR_WRITE_CONTINUE);
        ASSERT_FALSE(writeContinues.empty());
        // Maya bands of 64 rows from the bottom: each asks once and reports the rows before it.
        std::vector<int32_t> bandStarts;
        for (int32_t y = 0; y < kRows; y += 64)
            bandStarts.push_back(y);
        for (const RecordNote& n : writeContinues) {
            EXPECT_FALSE(n.data);
            if (c.maya) {
                // The rectangle of the last tile is cleared.
                EXPECT_EQ(std::vector<int16_t>({n.top, n.left, n.bottom, n.right}), std::vector<int16_t>(4, 0));
                EXPECT_EQ(n.aborts, int(bandStarts.size()));
                EXPECT_EQ(n.progress, bandStarts);
            } else {
                // An ILBM asks and reports every row.
                EXPECT_GE(n.aborts, kRows);
                EXPECT_EQ(n.progress, OneToN(kRows));
            }
        }
        const auto writeFinish = NotesOf(EP_SELECTOR_WRITE_FINISH);
        ASSERT_EQ(writeFinish.size(), 1u);
        EXPECT_FALSE(writeFinish[0].data);

        g_spy.notes.clear();
        g_spy.mattingBeforeRead = 7;
        ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        Image back;
        ASSERT_EQ(reader.Read(fd, 0, back), 0) << reader.refusal();
        close(fd);
        g_spy.mattingBeforeRead = -1;
        const bool alpha = c.maya && c.transparency >= 0;
        const auto readStart = NotesOf(EP_SELECTOR_READ_START);
        ASSERT_EQ(readStart.size(), 1u);
        // An ILBM's first band is empty; a Maya read points at nothing until its tiles come.
        EXPECT_EQ(readStart[0].data, !c.maya);
        EXPECT_EQ(readStart[0].top, 0);
        EXPECT_EQ(readStart[0].bottom, 0);
        EXPECT_EQ(readStart[0].left, 0);
        EXPECT_EQ(readStart[0].right, kColumns);
        EXPECT_EQ(readStart[0].transparencyPlane, alpha ? 3 : -1);
        // A Maya read says its alpha is not matted; without alpha, and in an ILBM read, the
        // field is left alone.
        EXPECT_EQ(readStart[0].matting, alpha ? 0 : 7);
        const auto readContinues = NotesOf(EP_SELECTOR_READ_CONTINUE);
        ASSERT_FALSE(readContinues.empty());
        // Maya: one question and one report before every tile chunk, of the rows delivered,
        // which grow a 64-row band at a time from the bottom, five tiles a band.
        std::vector<int32_t> chunkReports;
        for (int i = 0; i < 20; ++i)
            chunkReports.push_back(i == 0 ? 0 : std::min(kRows, ((i - 1) / 5 + 1) * 64));
        for (const RecordNote& n : readContinues) {
            EXPECT_FALSE(n.data);
            if (c.maya) {
                EXPECT_EQ(std::vector<int16_t>({n.top, n.left, n.bottom, n.right}), std::vector<int16_t>(4, 0));
                EXPECT_EQ(n.aborts, 20);
                EXPECT_EQ(n.progress, chunkReports);
            } else {
                EXPECT_EQ(n.bottom, kRows);
                EXPECT_EQ(n.right, kColumns);
                EXPECT_GE(n.aborts, kRows);
                EXPECT_EQ(n.progress, OneToN(kRows));
            }
        }
        const auto readFinish = NotesOf(EP_SELECTOR_READ_FINISH);
        ASSERT_EQ(readFinish.size(), 1u);
        EXPECT_FALSE(readFinish[0].data);
        ASSERT_EQ(back.planes, alpha ? 4 : 3);
        int wrong = 0;
        for (int p = 0; p < back.planes; ++p)
            for (int y = 0; y < kRows; ++y)
                for (int x = 0; x < kColumns; ++x)
                    wrong += back.Sample(p, y, x) != source.Sample(p, y, x);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(IffPluginTest, AMayaWriteTakesAlphaFromTheRecordsTransparencyPlane)
{
    // A host that counts its transparency apart from its colour planes: three planes in the
    // record and plane 3 named as transparency.
    g_spy = Spy{};
    g_spy.real = library_.entry();
    Image source = IffSource(EP_MODE_RGB, 8, 4, 70, 130);
    source.transparencyPlane = 3;
    Session writer(SpyEntry), reader(library_.entry());
    writer.PlayDescriptor({}, 1);
    writer.script().dialogClicks = {1001, 1};
    ASSERT_EQ(writer.Options(source), 0);
    g_spy.planesBeforeWrite = 3;
    Image back;
    RoundTrip(writer, reader, source, "alpha.iff", back);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(back.planes, 4);
    EXPECT_EQ(back.transparencyPlane, 3);
    int wrong = 0;
    for (int y = 0; y < source.rows; ++y)
        for (int x = 0; x < source.columns; ++x)
            wrong += back.Sample(3, y, x) != source.Sample(3, y, x);
    EXPECT_EQ(wrong, 0);
}

namespace {

// A Maya file of alpha alone: one raw tile of `width` x `height` 8-bit samples, rows bottom-up.
std::vector<uint8_t> AlphaOnlyMaya(int width, int height, const std::vector<uint8_t>& topDown)
{
    std::vector<uint8_t> out;
    auto put = [&out](const char* id, uint32_t size) {
        out.insert(out.end(), id, id + 4);
        PutBig(out, size, 4);
    };
    std::vector<uint8_t> tile;
    PutBig(tile, 0, 2);
    PutBig(tile, 0, 2);
    PutBig(tile, uint32_t(width - 1), 2);
    PutBig(tile, uint32_t(height - 1), 2);
    for (int y = height - 1; y >= 0; --y)
        tile.insert(tile.end(), topDown.begin() + y * width, topDown.begin() + (y + 1) * width);
    const size_t padded = (tile.size() + 3) & ~size_t(3);
    const uint32_t inner = uint32_t(4 + 8 + padded);
    put("FOR4", uint32_t(4 + 40 + 8 + inner));
    out.insert(out.end(), {'C', 'I', 'M', 'G'});
    put("TBHD", 32);
    PutBig(out, uint32_t(width), 4);
    PutBig(out, uint32_t(height), 4);
    PutBig(out, 1, 2);
    PutBig(out, 1, 2);
    PutBig(out, 2, 4);  // alpha alone
    PutBig(out, 0, 2);  // 8-bit
    PutBig(out, 1, 2);
    PutBig(out, 0, 4);
    PutBig(out, 0, 4);
    PutBig(out, 0, 4);
    put("FOR4", inner);
    out.insert(out.end(), {'T', 'B', 'M', 'P'});
    put("RGBA", uint32_t(tile.size()));
    out.insert(out.end(), tile.begin(), tile.end());
    out.resize(out.size() + padded - tile.size(), 0);
    return out;
}

}  // namespace

TEST_F(IffPluginTest, AlphaOnlyMayaFilesReadAsGreyAndWriteBack)
{
    // 16-bit: written as a Maya file of alpha alone (flags 2, 16-bit), which reads back to
    // the same samples.
    const Image deep = IffSource(EP_MODE_GRAY, 16, 1, 70, 130);
    Session writer(library_.entry()), reader(library_.entry());
    Image back;
    const int fd = OpenFresh("alpha16.iff");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(writer.Write(fd, deep), 0) << writer.refusal();
    EXPECT_EQ(Magic(fd), "FOR4");
    uint8_t flags[6] = {};
    ASSERT_EQ(pread(fd, flags, 6, 32), 6);  // TBHD flags and bytes
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 6), std::vector<uint8_t>({0, 0, 0, 2, 0, 1}));
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    ASSERT_EQ(reader.Read(fd, 0, back), 0) << reader.refusal();
    close(fd);
    ASSERT_EQ(back.mode, EP_MODE_GRAY);
    ASSERT_EQ(back.depth, 16);
    ASSERT_EQ(back.rows, 70);
    ASSERT_EQ(back.columns, 130);
    int wrong = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 130; ++x)
            wrong += back.Sample(0, y, x) != deep.Sample(0, y, x);
    EXPECT_EQ(wrong, 0);
    // What was read writes back again to the same samples.
    Session rewriter(library_.entry()), rereader(library_.entry());
    Image again;
    RoundTrip(rewriter, rereader, back, "alpha16again.iff", again);
    if (HasFatalFailure())
        return;
    wrong = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 130; ++x)
            wrong += again.Sample(0, y, x) != deep.Sample(0, y, x);
    EXPECT_EQ(wrong, 0);

    // 8-bit: reads as 8-bit grey and writes back as an ILBM of 256 greys, whose palette
    // gives every sample back.
    constexpr int kW = 10, kH = 7;
    std::vector<uint8_t> alpha(size_t(kW * kH));
    for (int i = 0; i < kW * kH; ++i)
        alpha[size_t(i)] = uint8_t(i * 37 % 256);
    Session reader8(library_.entry()), writer8(library_.entry()), rereader8(library_.entry());
    Image grey;
    ReadFileOf(reader8, AlphaOnlyMaya(kW, kH, alpha), "alpha8.iff", grey);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(grey.mode, EP_MODE_GRAY);
    ASSERT_EQ(grey.depth, 8);
    wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            wrong += grey.Sample(0, y, x) != alpha[size_t(y * kW + x)];
    EXPECT_EQ(wrong, 0);
    Image back8;
    RoundTrip(writer8, rereader8, grey, "alpha8back.iff", back8);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(back8.rows, kH);
    ASSERT_EQ(back8.columns, kW);
    wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t v = back8.Sample(0, y, x);
            const uint32_t level = back8.mode == EP_MODE_INDEXED ? back8.red[v] : v;
            wrong += level != alpha[size_t(y * kW + x)];
        }
    EXPECT_EQ(wrong, 0);
}

namespace {

int32_t BlockInt(const uint8_t* block, size_t at, size_t bytes)
{
    int32_t v32 = 0;
    int16_t v16 = 0;
    if (bytes == 4) {
        std::memcpy(&v32, block + at, 4);
        return v32;
    }
    std::memcpy(&v16, block + at, 2);
    return v16;
}

}  // namespace

TEST_F(IffPluginTest, AReadKeepsTheHeaderItParsedInTheParameterBlock)
{
    // FORM ILBM: BMHD at 12, CMAP (8 entries) at 40 with its data at 48, DEST at 72, BODY
    // at 88 with its 16 bytes at 96: three planes and a mask plane, two rows of 16 pixels.
    std::vector<uint8_t> bmhd;
    PutBig(bmhd, 16, 2);
    PutBig(bmhd, 2, 2);
    PutBig(bmhd, 0, 4);
    bmhd.insert(bmhd.end(), {3, 1, 0, 0, 0, 0, 10, 11});
    PutBig(bmhd, 16, 2);
    PutBig(bmhd, 2, 2);
    std::vector<uint8_t> cmap(24);
    for (size_t i = 0; i < cmap.size(); ++i)
        cmap[i] = uint8_t(i * 11 + 1);
    std::vector<uint8_t> dest{5, 0};
    PutBig(dest, 0x0007, 2);
    PutBig(dest, 0x0008, 2);
    PutBig(dest, 0x001F, 2);
    std::vector<uint8_t> form{'I', 'L', 'B', 'M'};
    PutChunk(form, "BMHD", bmhd);
    PutChunk(form, "CMAP", cmap);
    PutChunk(form, "DEST", dest);
    PutChunk(form, "BODY", std::vector<uint8_t>(16, 0x5A));
    std::vector<uint8_t> file;
    PutChunk(file, "FORM", form);
    ASSERT_EQ(file.size(), 112u);

    Session reader(library_.entry());
    Image back;
    ReadFileOf(reader, file, "dest.iff", back);
    if (HasFatalFailure())
        return;
    ASSERT_NE(reader.record().revertInfo, nullptr);
    const auto* block = static_cast<const uint8_t*>(*reinterpret_cast<void* const*>(reader.record().revertInfo));
    struct Field {
        const char* name;
        size_t at, bytes;
        int32_t want;
    };
    // Offsets of the block as the plug-in keeps it between calls.
    const Field ilbm[] = {{"height", 0, 4, 2},           {"width", 4, 4, 16},         {"x aspect", 8, 2, 10},
                          {"y aspect", 10, 2, 11},       {"planes", 12, 2, 3},        {"palette bits", 14, 2, 5},
                          {"masking", 16, 2, 1},         {"compression", 18, 2, 0},   {"plane pick", 20, 2, 7},
                          {"plane on/off", 22, 2, 8},    {"plane mask", 24, 2, 0x1F}, {"file size", 28, 4, 112},
                          {"colour map", 32, 4, 48},     {"body", 36, 4, 96},         {"body size", 40, 4, 16},
                          {"maya compression", 44, 4, 0}};
    for (const Field& f : ilbm)
        EXPECT_EQ(BlockInt(block, f.at, f.bytes), f.want) << f.name;
    EXPECT_EQ(block[48], 0);

    // A 16-bit Maya file as this plug-in writes it: the body is the inner form's tiles.
    const Image deep = IffSource(EP_MODE_RGB48, 16, 3, 70, 130);
    Session writer(library_.entry()), mayaReader(library_.entry());
    const int fd = OpenFresh("deep.iff");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(writer.Write(fd, deep), 0) << writer.refusal();
    const off_t length = lseek(fd, 0, SEEK_END);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    ASSERT_EQ(mayaReader.Read(fd, 0, back), 0) << mayaReader.refusal();
    close(fd);
    const auto* maya = static_cast<const uint8_t*>(*reinterpret_cast<void* const*>(mayaReader.record().revertInfo));
    // FOR4 CIMG (12), TBHD (40), then the inner FOR4's size at 56 and its tiles after TBMP.
    const Field mayaFields[] = {
        {"height", 0, 4, 70},          {"width", 4, 4, 130},      {"planes", 12, 2, 48},
        {"masking", 16, 2, 0},         {"compression", 18, 2, 1}, {"file size", 28, 4, int32_t(length)},
        {"colour map", 32, 4, 0},      {"body", 36, 4, 64},       {"body size", 40, 4, int32_t(length - 60)},
        {"maya compression", 44, 4, 1}};
    for (const Field& f : mayaFields)
        EXPECT_EQ(BlockInt(maya, f.at, f.bytes), f.want) << f.name;
    EXPECT_EQ(maya[48], 1);
}

namespace {

// A Maya file of 8-bit RGB with a depth buffer: one raw colour tile and one raw depth tile
// of `width` x `height`, the depths rising along the rows.
std::vector<uint8_t> MayaWithDepth(int width, int height)
{
    std::vector<uint8_t> out;
    auto put = [&out](const char* id, uint32_t size) {
        out.insert(out.end(), id, id + 4);
        PutBig(out, size, 4);
    };
    auto corners = [width, height](std::vector<uint8_t>& tile) {
        PutBig(tile, 0, 2);
        PutBig(tile, 0, 2);
        PutBig(tile, uint32_t(width - 1), 2);
        PutBig(tile, uint32_t(height - 1), 2);
    };
    std::vector<uint8_t> colour, depth;
    corners(colour);
    corners(depth);
    for (int i = 0; i < width * height; ++i) {
        colour.insert(colour.end(), {uint8_t(i), uint8_t(i * 3), uint8_t(i * 7)});
        const float z = float(i);
        uint32_t bits;
        std::memcpy(&bits, &z, 4);
        for (int k = 0; k < 4; ++k)
            depth.push_back(uint8_t(bits >> (8 * k)));  // little-endian, as such files keep depths
    }
    const auto padded = [](size_t n) { return (n + 3) & ~size_t(3); };
    const uint32_t inner = uint32_t(4 + 8 + padded(colour.size()) + 8 + padded(depth.size()));
    put("FOR4", uint32_t(4 + 40 + 8 + inner));
    out.insert(out.end(), {'C', 'I', 'M', 'G'});
    put("TBHD", 32);
    PutBig(out, uint32_t(width), 4);
    PutBig(out, uint32_t(height), 4);
    PutBig(out, 1, 2);
    PutBig(out, 1, 2);
    PutBig(out, 1 | 4, 4);  // RGB with a depth buffer
    PutBig(out, 0, 2);      // 8-bit
    PutBig(out, 1, 2);
    PutBig(out, 0, 4);
    PutBig(out, 0, 4);
    PutBig(out, 0, 4);
    put("FOR4", inner);
    out.insert(out.end(), {'T', 'B', 'M', 'P'});
    for (const auto* tile : {&colour, &depth}) {
        put(tile == &colour ? "RGBA" : "ZBUF", uint32_t(tile->size()));
        out.insert(out.end(), tile->begin(), tile->end());
        out.resize(out.size() + padded(tile->size()) - tile->size(), 0);
    }
    return out;
}

// The SHA-256 of a file, as coreutils gives it.
std::string Sha256Of(const std::string& path)
{
    return RunTool("sha256sum '" + path + "'").substr(0, 64);
}

}  // namespace

TEST_F(IffPluginTest, AMayaReadReportsEveryChunkOfBothPassesAndKeepsTheHostsTransparency)
{
    g_spy = Spy{};
    g_spy.real = library_.entry();
    // With a depth buffer a first pass reads the depths' spread: each pass asks and reports
    // before each of its two chunks, the rows delivered so far.
    {
        Session reader(SpyEntry);
        Image back;
        ReadFileOf(reader, MayaWithDepth(10, 7), "depth.iff", back);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(back.planes, 4);
        // The bottom row's second pixel is the second stored, its channels last plane first.
        EXPECT_EQ(back.Sample(0, 6, 1), 7u);
        EXPECT_EQ(back.Sample(2, 6, 1), 1u);
        const auto continues = NotesOf(EP_SELECTOR_READ_CONTINUE);
        ASSERT_EQ(continues.size(), 1u);
        EXPECT_EQ(continues[0].aborts, 4);
        EXPECT_EQ(continues[0].progress, std::vector<int32_t>({0, 0, 0, 7}));
        const auto start = NotesOf(EP_SELECTOR_READ_START);
        ASSERT_EQ(start.size(), 1u);
        EXPECT_FALSE(start[0].data);
        EXPECT_EQ(start[0].transparencyPlane, -1);  // a depth plane is never transparency
    }
    // A transparency plane the host named stays, and nothing is said of matting; without
    // one, the file's alpha is plane 3 and not matted.
    const Image source = IffSource(EP_MODE_RGB, 8, 4, 20, 30);
    for (const int32_t given : {0, -1}) {
        SCOPED_TRACE(given);
        g_spy.notes.clear();
        g_spy.transparencyBeforeRead = given;
        g_spy.mattingBeforeRead = 7;
        Session writer(library_.entry()), reader(SpyEntry);
        writer.PlayDescriptor({}, 1);
        writer.script().dialogClicks = {1001, 1};
        ASSERT_EQ(writer.Options(source), 0);
        Image back;
        RoundTrip(writer, reader, source, "given.iff", back);
        g_spy.transparencyBeforeRead = -1;
        g_spy.mattingBeforeRead = -1;
        if (HasFatalFailure())
            return;
        const auto start = NotesOf(EP_SELECTOR_READ_START);
        ASSERT_EQ(start.size(), 1u);
        EXPECT_EQ(start[0].transparencyPlane, given == -1 ? 3 : given);
        EXPECT_EQ(start[0].matting, given == -1 ? 0 : 7);
    }
}

TEST_F(IffPluginTest, TheEstimateHoldsTheFileAWriteMakes)
{
    struct Case {
        const char* name;
        int16_t mode, depth, planes;
        bool maya;  // chosen in the options dialog
    };
    const Case cases[] = {
        {"grey 16", EP_MODE_GRAY, 16, 1, false},  {"grey 8", EP_MODE_GRAY, 8, 1, false},
        {"rgb", EP_MODE_RGB, 8, 3, false},        {"rgb maya", EP_MODE_RGB, 8, 3, true},
        {"rgba maya", EP_MODE_RGB, 8, 4, true},   {"rgb 16", EP_MODE_RGB48, 16, 3, false},
        {"rgba 16", EP_MODE_RGB48, 16, 4, false}, {"indexed", EP_MODE_INDEXED, 8, 1, false},
    };
    // One pixel; a short wide strip, where every column of tiles has a head of its own; and
    // a square whose tiles are full. The pattern packs badly, so files are near their largest.
    const int sizes[][2] = {{1, 1}, {3, 1000}, {200, 200}};
    for (const Case& c : cases)
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
            const Image source = IffSource(c.mode, c.depth, c.planes, size[0], size[1]);
            Session writer(library_.entry());
            if (c.maya) {
                writer.PlayDescriptor({}, 1);
                writer.script().dialogClicks = {1001, 1};
                ASSERT_EQ(writer.Options(source), 0);
            }
            int32_t least = 0, most = 0;
            ASSERT_EQ(writer.Estimate(source, least, most), 0);
            const int fd = OpenFresh("estimated.iff");
            ASSERT_GE(fd, 0);
            ASSERT_EQ(writer.Write(fd, source), 0) << writer.refusal();
            const off_t written = lseek(fd, 0, SEEK_END);
            close(fd);
            EXPECT_LE(least, most);
            EXPECT_GE(most, written);
        }
}

// Every mode, depth and plane count, at sizes whose planes x rows is odd and even: an
// uncompressed body of odd length takes a pad byte after it. The samples are hashed so that
// rows do not pack, which brings the file to its largest.
TEST_F(IffPluginTest, TheEstimateHoldsTheFileAtEveryPlaneCountAndRowParity)
{
    struct Case {
        std::string name;
        int16_t mode, depth, planes;
        bool maya;
        int filePlanes;  // the planes an ILBM file holds; 0 for Maya
    };
    std::vector<Case> cases = {
        {"bitmap", EP_MODE_BITMAP, 1, 1, false, 1}, {"grey 8", EP_MODE_GRAY, 8, 1, false, 8},
        {"rgb", EP_MODE_RGB, 8, 3, false, 24},      {"rgb maya", EP_MODE_RGB, 8, 3, true, 0},
        {"rgba maya", EP_MODE_RGB, 8, 4, true, 0},  {"grey 16", EP_MODE_GRAY, 16, 1, false, 0},
        {"rgb 16", EP_MODE_RGB48, 16, 3, false, 0}, {"rgba 16", EP_MODE_RGB48, 16, 4, false, 0},
    };
    for (int planes = 1; planes <= 8; ++planes)
        cases.push_back({"indexed " + std::to_string(planes) + " planes", EP_MODE_INDEXED, 8, 1, false, planes});
    // Rows x columns: one pixel; odd and even rows at widths of whole and part words.
    const int sizes[][2] = {{1, 1}, {2, 1}, {71, 100}, {72, 100}, {3, 17}, {4, 17}, {1, 300}};
    for (const Case& c : cases)
        for (const auto& size : sizes) {
            SCOPED_TRACE(c.name + " " + std::to_string(size[0]) + " rows x " + std::to_string(size[1]));
            Image source = IffSource(c.mode, c.depth, c.planes, size[0], size[1]);
            const uint32_t levels = c.mode == EP_MODE_INDEXED ? 1u << c.filePlanes : c.depth == 1 ? 2u : 1u << c.depth;
            for (int p = 0; p < c.planes; ++p)
                for (int y = 0; y < size[0]; ++y)
                    for (int x = 0; x < size[1]; ++x) {
                        uint32_t h = uint32_t(p * 7919 + y * 104729 + x) * 2654435761u;
                        h ^= h >> 15;
                        source.SetSample(p, y, x, (h * 2246822519u >> 8) % levels);
                    }
            if (c.mode == EP_MODE_INDEXED) {
                // Past the last colour the table is white, so the file holds exactly 2^planes colours.
                for (uint32_t i = levels - 1; i < 256; ++i)
                    source.red[i] = source.green[i] = source.blue[i] = 0xFF;
            }
            Session writer(library_.entry());
            if (c.maya) {
                writer.PlayDescriptor({}, 1);
                writer.script().dialogClicks = {1001, 1};
                ASSERT_EQ(writer.Options(source), 0);
            }
            int32_t least = 0, most = 0;
            ASSERT_EQ(writer.Estimate(source, least, most), 0);
            const int fd = OpenFresh("estimated.iff");
            ASSERT_GE(fd, 0);
            ASSERT_EQ(writer.Write(fd, source), 0) << writer.refusal();
            const off_t written = lseek(fd, 0, SEEK_END);
            uint8_t head[29] = {};
            const ssize_t got = pread(fd, head, sizeof head, 0);
            close(fd);
            if (c.filePlanes > 0) {
                // An ILBM's header: "FORM", its length, "ILBM", "BMHD", 20, then width,
                // height, origin and at byte 28 the plane count.
                ASSERT_EQ(got, ssize_t(sizeof head));
                ASSERT_EQ(std::string(reinterpret_cast<const char*>(head) + 8, 4), "ILBM");
                ASSERT_EQ(head[28], c.filePlanes);
            }
            EXPECT_LE(least, most);
            EXPECT_GE(most, written);
        }
}

TEST_F(IffPluginTest, MayaFilesAreWrittenToTheSameBytesAsBefore)
{
    // The sums are of the files this writer made before it asked the host for a Maya
    // file's channels last plane first and for one abort question a band; the files must
    // not change with that. Where OpenImageIO or netpbm reads the format, its reading of
    // the file is the source's pixels.
    struct Case {
        const char* name;
        int16_t mode, depth, planes;
        bool flat;  // runs of 16 equal samples pack; the pattern does not
        bool maya;  // chosen in the options dialog; 16-bit images are always Maya
        const char* sha256;
    };
    const Case cases[] = {
        {"maya rgb", EP_MODE_RGB, 8, 3, false, true,
         "4eca9a067623b1dae1afd143476bd900a9265849ee566af2ba1b4070b3e41fef"},
        {"maya rgba", EP_MODE_RGB, 8, 4, true, true,
         "f6e7db1a6891176b09d6aa390b578b8a72a12e983d94f5000b084c27581d129b"},
        {"deep rgb", EP_MODE_RGB48, 16, 3, false, true,
         "3fd83cd526e4d0e3e8adba694fbcd6952c72af6955c55dc694ae14d4838de1a9"},
        {"deep rgba", EP_MODE_RGB48, 16, 4, true, true,
         "98406648ab399157654df23708d93a60efe0cd7ae8ef3c0aac0a75e40e13135c"},
        {"grey 16", EP_MODE_GRAY, 16, 1, false, true,
         "109c1bf17cb070ea238fc3f683884b554da53eb4ea0396904477d81122dc82cd"},
        {"ilbm rgb", EP_MODE_RGB, 8, 3, false, false,
         "3b028c69b01188bbbd061eb9817f055ee1ce7d6b327bbe11f360771f00c80d47"},
    };
    const bool tools = RunTool("command -v ilbmtoppm && command -v oiiotool").find("oiiotool") != std::string::npos;
    constexpr int kRows = 70, kColumns = 130;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image source = IffSource(c.mode, c.depth, c.planes, kRows, kColumns);
        if (c.flat)
            for (int p = 0; p < c.planes; ++p)
                for (int y = 0; y < kRows; ++y)
                    for (int x = 0; x < kColumns; ++x)
                        source.SetSample(p, y, x, uint32_t(x / 16 + y / 8 * 3 + p * 40) * (c.depth == 16 ? 257 : 1));
        if (c.planes == 4)
            source.transparencyPlane = 3;
        Session writer(library_.entry());
        if (c.maya && c.depth == 8) {
            writer.PlayDescriptor({}, 1);
            writer.script().dialogClicks = {1001, 1};
            ASSERT_EQ(writer.Options(source), 0);
        }
        const std::string path = folder_.path + "/same.iff", ppm = path + ".ppm";
        const int fd = OpenFresh("same.iff");
        ASSERT_GE(fd, 0);
        ASSERT_EQ(writer.Write(fd, source), 0) << writer.refusal();
        close(fd);
        EXPECT_EQ(Sha256Of(path), c.sha256);
        // The packaged OpenImageIO misreads 16-bit files.
        if (!tools || c.depth == 16)
            continue;
        std::vector<std::string> reads = {c.maya ? "oiiotool '" + path + "' --ch R,G,B -o '" + ppm + "' 2>&1"
                                                 : "ilbmtoppm '" + path + "' 2>&1 > '" + ppm + "'"};
        if (c.planes == 4)
            reads.push_back("oiiotool '" + path + "' --ch A,A,A -o '" + ppm + "' 2>&1");
        for (size_t k = 0; k < reads.size(); ++k) {
            const std::string said = RunTool(reads[k]);
            int w = 0, h = 0, maxval = 0;
            std::vector<uint32_t> rgb;
            ASSERT_TRUE(ReadPpm(ppm, w, h, maxval, rgb)) << said;
            ASSERT_EQ(w, kColumns);
            ASSERT_EQ(h, kRows);
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        wrong += rgb[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(ch)] !=
                                 source.Sample(k == 0 ? ch : 3, y, x);
            EXPECT_EQ(wrong, 0) << reads[k];
        }
    }
}
