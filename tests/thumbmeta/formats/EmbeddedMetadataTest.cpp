// The embedded metadata readers and the image-resource parser, and hostile files
// through the whole JPEG road: each gives no thumbnail or a good one, never a crash.
#include <gtest/gtest.h>

#include <cstring>

#include "../Fixtures.h"
#include "framework/core/Files.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/EmbeddedMetadata.h"
#include "thumbmeta/formats/JPEGFileFormat.h"

namespace ThumbMetaLib {
namespace {

using namespace ThumbMetaLib::testing;
using EmbeddedMetadataBytes = std::vector<uint8_t>;

// Low byte first, with bits above the lower 16 dropped: 0x0112 becomes 12 01.
void Put16LE(EmbeddedMetadataBytes& b, uint32_t v)
{
    b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
}
void Put32LE(EmbeddedMetadataBytes& b, uint32_t v)
{
    Put16LE(b, v & 0xFFFF), Put16LE(b, v >> 16);
}
void Put16BE(EmbeddedMetadataBytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v));
}
void Put32BE(EmbeddedMetadataBytes& b, uint32_t v)
{
    Put16BE(b, v >> 16), Put16BE(b, v & 0xFFFF);
}

// Little-endian TIFF: header, then IFDs given as (tag, type, count, value) at the
// offsets the caller chooses.
struct IFDEntry {
    // Written in this order, an entry takes 2 + 2 + 4 + 4 = 12 bytes. The value is always written
    // as 32 bits. A 16-bit value such as orientation 6 becomes 06 00 00 00, so a reader of its
    // first two bytes still gets 6.
    uint16_t tag, type;
    uint32_t count, value;
};
// Writes the entry count, the entries and the offset of the next IFD, in all 6 + 12 bytes for each
// entry. Gaps before the offset are filled with zeros and bytes already there are overwritten, so
// callers must space their IFDs: two entries at offset 8 end at 38.
void PutIFD(EmbeddedMetadataBytes& b, size_t at, const std::vector<IFDEntry>& entries, uint32_t next)
{
    if (b.size() < at)
        b.resize(at, 0);
    EmbeddedMetadataBytes ifd;
    Put16LE(ifd, uint32_t(entries.size()));
    for (const IFDEntry& e : entries) {
        Put16LE(ifd, e.tag), Put16LE(ifd, e.type), Put32LE(ifd, e.count), Put32LE(ifd, e.value);
    }
    Put32LE(ifd, next);
    if (b.size() < at + ifd.size())
        b.resize(at + ifd.size(), 0);
    std::memcpy(b.data() + at, ifd.data(), ifd.size());
}
// The header is 8 bytes long, so a firstIFD of 8 puts the first IFD directly behind it.
EmbeddedMetadataBytes TIFFHeader(uint32_t firstIFD)
{
    EmbeddedMetadataBytes b = {'I', 'I'};
    Put16LE(b, 42);
    Put32LE(b, firstIFD);
    return b;
}

// The length counts its own two bytes but not the marker: a payload of 5 bytes gives 7. A payload
// may have at most 65533 bytes, because Put16BE drops higher bits.
EmbeddedMetadataBytes Segment(uint8_t marker, const EmbeddedMetadataBytes& payload)
{
    EmbeddedMetadataBytes s = {0xFF, marker};
    Put16BE(s, uint32_t(payload.size() + 2));
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}
// Offsets inside the TIFF data count from its own header, not from this six-byte prefix, so the
// same bytes can serve here and as a TIFF file.
EmbeddedMetadataBytes ExifPayload(const EmbeddedMetadataBytes& tiff)
{
    EmbeddedMetadataBytes p = {'E', 'x', 'i', 'f', 0, 0};
    p.insert(p.end(), tiff.begin(), tiff.end());
    return p;
}
// Inserts segments right after the start-of-image marker.
EmbeddedMetadataBytes WithSegments(const EmbeddedMetadataBytes& jpeg,
                                   const std::vector<EmbeddedMetadataBytes>& segments)
{
    // The first two bytes are the start-of-image marker, which must stay in front. The new
    // segments come before the picture's own, in the order given.
    EmbeddedMetadataBytes out(jpeg.begin(), jpeg.begin() + 2);
    for (const EmbeddedMetadataBytes& s : segments)
        out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// The name is a length byte and its characters, padded to an even total: an empty name takes 2
// bytes, "ab" takes 4 with padding and "abc" takes 4 without. Data is padded to even length as
// well, but the size field gives the unpadded size, so a parser has to skip the extra byte itself.
EmbeddedMetadataBytes ResourceBlock(uint32_t signature, uint16_t id, const std::string& name,
                                    const EmbeddedMetadataBytes& data)
{
    EmbeddedMetadataBytes b;
    Put32BE(b, signature);
    Put16BE(b, id);
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    if (name.size() % 2 == 0)
        b.push_back(0);
    Put32BE(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2)
        b.push_back(0);
    return b;
}
// A 28-byte header followed by the JPEG. The fixed numbers fit the 16 x 12 red thumbnail: 48 bytes
// a row is 16 * 3, and 576 is 48 * 12. Tests pass another format or bit depth to make the header
// unacceptable.
EmbeddedMetadataBytes ThumbnailResource(const EmbeddedMetadataBytes& jpeg, uint32_t format = 1, uint16_t bits = 24)
{
    EmbeddedMetadataBytes d;
    Put32BE(d, format), Put32BE(d, 16), Put32BE(d, 12), Put32BE(d, 48), Put32BE(d, 576);
    Put32BE(d, uint32_t(jpeg.size()));
    Put16BE(d, bits), Put16BE(d, 1);
    d.insert(d.end(), jpeg.begin(), jpeg.end());
    return d;
}
// The characters 8BIM as a big-endian number, so Put32BE writes them in reading order.
constexpr uint32_t k8BIM = 0x3842494D;

// The two JPEGs are made once for the suite and only read by the tests; damaged variants are built
// from copies.
class MetadataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new TempFolder;
        const std::string small = folder->File("small.jpg"), red = folder->File("red.jpg");
        ASSERT_EQ(0, Shell(QuadrantCommand(640, 480) + " -quality 85 '" + small + "'"));
        // Pure red shows whether the red and blue channels were swapped, which the tests check at
        // the centre pixel.
        ASSERT_EQ(0, Shell("convert-im6.q16 -size 16x12 xc:'#ff0000' -quality 95 '" + red + "'"));
        base = new EmbeddedMetadataBytes(ReadBytes(small));
        redThumb = new EmbeddedMetadataBytes(ReadBytes(red));
    }
    static void TearDownTestSuite() { delete folder, delete base, delete redThumb; }
    static TempFolder* folder;
    static EmbeddedMetadataBytes* base;
    static EmbeddedMetadataBytes* redThumb;

    // A second save under the same name replaces the file, so tests that loop over cases can reuse
    // one name.
    std::string Save(const std::string& name, const EmbeddedMetadataBytes& bytes)
    {
        std::string path = folder->File(name);
        WriteBytes(path, bytes);
        return path;
    }
};
TempFolder* MetadataTest::folder = nullptr;
EmbeddedMetadataBytes* MetadataTest::base = nullptr;
EmbeddedMetadataBytes* MetadataTest::redThumb = nullptr;

TEST_F(MetadataTest, ExifThumbnailOrientationAndFrameSize)
{
    std::string path = folder->File("exifthumb.jpg");
    WriteBytes(path, *base);
    ASSERT_EQ(0, Shell("exiftool -q -overwrite_original '-ThumbnailImage<=" + folder->File("red.jpg") +
                       "' -IFD0:Orientation=8 -n '" + path + "'"));
    ZFileSpec spec = Spec(path);
    uint16_t orientation = 0;
    int32_t size[2];
    auto thumb = ReadJPEGThumbnail(spec, orientation, size);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(16u, thumb->width);
    EXPECT_EQ(8, orientation);
    // The size is that of the main picture, 640 x 480, and not of the 16 x 12 thumbnail.
    EXPECT_EQ(640, size[0]);
    EXPECT_EQ(480, size[1]);
    RGB c = PixelAt(*thumb, 8, 6);
    // The limits leave room for JPEG loss; exact values of 255 and 0 are not guaranteed.
    EXPECT_GT(c.r, 240);
    EXPECT_LT(c.g, 20);
}

TEST_F(MetadataTest, ImageResourceThumbnailInAPP13)
{
    EmbeddedMetadataBytes app13(kImageResourceSegmentID, kImageResourceSegmentID + 14);
    // This unrelated block has five data bytes and therefore a padding byte. The scan must skip
    // both to find the thumbnail block behind it.
    EmbeddedMetadataBytes blocks = ResourceBlock(k8BIM, 1028, "", EmbeddedMetadataBytes(5, 1));
    EmbeddedMetadataBytes old = ResourceBlock(k8BIM, 1033, "ab", ThumbnailResource(*redThumb));
    blocks.insert(blocks.end(), old.begin(), old.end());
    app13.insert(app13.end(), blocks.begin(), blocks.end());
    std::string path = Save("app13.jpg", WithSegments(*base, {Segment(0xED, app13)}));
    // exiftool sees the same identifier that we look for.
    EXPECT_NE(std::string::npos, Capture("exiftool -G -a '" + path + "'").find("Photoshop"));
    ZFileSpec spec = Spec(path);
    // Starts at 7 so that the 0 expected below can only come from the reader, which has to set it
    // even when there is no Exif orientation.
    uint16_t orientation = 7;
    int32_t size[2];
    auto thumb = ReadJPEGThumbnail(spec, orientation, size);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(0, orientation);
    EXPECT_EQ(640, size[0]);
    // The older resource's colours are stored the other way round: red comes back blue.
    RGB c = PixelAt(*thumb, 8, 6);
    EXPECT_GT(c.b, 240);
    EXPECT_LT(c.r, 20);
}

TEST_F(MetadataTest, ImageResourceParserTable)
{
    EmbeddedMetadataBytes section;
    auto add = [&](const EmbeddedMetadataBytes& b) { section.insert(section.end(), b.begin(), b.end()); };
    add(ResourceBlock(k8BIM, 1036, "", EmbeddedMetadataBytes{1, 2, 3}));
    add(ResourceBlock(k8BIM, 1036, "abc", EmbeddedMetadataBytes{9, 9, 9, 9, 9}));  // replaces the first
    // The first four data bytes, 0 0 0 7, are taken as a code. The resource is then found under
    // byCode[7] with the other six bytes, and not under its id.
    add(ResourceBlock(k8BIM, 4001, "x", EmbeddedMetadataBytes{0, 0, 0, 7, 1, 2, 3, 4, 5, 6}));
    // Three bytes are too few for a four-byte code, so this one stays under its id.
    add(ResourceBlock(k8BIM, 4002, "", EmbeddedMetadataBytes{1, 2, 3}));
    // A block with another signature must not be listed, yet it must be read past: the final
    // position is expected at the very end of the section.
    add(ResourceBlock(0x4D654261, 1033, "", EmbeddedMetadataBytes{1}));
    Tarvik::CMemoryContainer c;
    c.Write(section.data(), uint32_t(section.size()));
    c.SetPosition(0);
    // The resource fields are big-endian, so the container is switched to that order before Parse
    // reads from it.
    c.SetBigEndian(true);
    auto resources = ImageResources::Parse(c, int32_t(section.size()));
    ASSERT_TRUE(resources->Has(1036));
    EXPECT_EQ(5u, resources->Get(1036)->GetSize());
    EXPECT_FALSE(resources->Has(4001));
    ASSERT_EQ(1u, resources->byCode.count(7));
    EXPECT_EQ(6u, resources->byCode[7].front().data->GetSize());
    EXPECT_TRUE(resources->Has(4002));
    EXPECT_FALSE(resources->Has(1033));
    EXPECT_EQ(section.size(), c.GetPosition());

    // A block that claims more data than there is raises end of data without allocating it.
    EmbeddedMetadataBytes lying;
    // Twelve bytes in all: signature, id, an empty name with its padding, and a size with no data
    // behind it. The length of 1000 passed to Parse also exceeds what the container holds.
    Put32BE(lying, k8BIM), Put16BE(lying, 1036), lying.push_back(0), lying.push_back(0), Put32BE(lying, 0x7FFFFFF0);
    Tarvik::CMemoryContainer d;
    d.Write(lying.data(), uint32_t(lying.size()));
    d.SetPosition(0);
    d.SetBigEndian(true);
    EXPECT_THROW(ImageResources::Parse(d, 1000), Tarvik::CError);
}

TEST_F(MetadataTest, ResourceScanRefusesBadThumbnailHeaders)
{
    // Each case spoils one thing in an otherwise good resource: the format, the bit depth or the
    // JPEG data, whose size then becomes 0.
    struct Case {
        const char* name;
        EmbeddedMetadataBytes data;
    } cases[] = {
        {"format 0", ThumbnailResource(*redThumb, 0)},
        {"32 bits", ThumbnailResource(*redThumb, 1, 32)},
        {"empty jpeg", ThumbnailResource(EmbeddedMetadataBytes{}, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmbeddedMetadataBytes block = ResourceBlock(k8BIM, 1036, "", c.data);
        Tarvik::CMemoryContainer m;
        m.Write(block.data(), uint32_t(block.size()));
        m.SetPosition(0);
        VantorCommon::TReadStream stream(&m, false);
        EXPECT_FALSE(FindResourceThumbnail(stream, int32_t(block.size())));
        // The resource fields are big-endian, but a refused scan must not leave the container in
        // that order for whoever reads it next.
        EXPECT_FALSE(m.IsBigEndian());
    }
}

TEST_F(MetadataTest, HostileFilesGiveNoThumbnailOrAGoodOne)
{
    // Exif structures that loop or point outside their segment.
    EmbeddedMetadataBytes cyclic = TIFFHeader(8);
    PutIFD(cyclic, 8, {{274, 3, 1, 6}}, 40);
    PutIFD(cyclic, 40, {{256, 4, 1, 10}}, 8);  // back to IFD0
    EmbeddedMetadataBytes selfSub = TIFFHeader(8);
    // The Exif pointer, tag 34665, leads to offset 8, which is this same IFD.
    PutIFD(selfSub, 8, {{330, 4, 2, 60}, {34665, 4, 1, 8}}, 0);
    PutIFD(selfSub, 60, {{330, 4, 1, 8}}, 0);
    selfSub.resize(80, 0);
    // Sets the next-IFD field of the IFD at 60 to 8. The field lies behind the two-byte count and
    // one 12-byte entry: 60 + 14 = 74.
    std::memcpy(selfSub.data() + 60 + 14, "\x08\x00\x00\x00", 4);
    // So close to the 32-bit limit that adding 16 wraps to 0; a bounds check that adds in 32 bits
    // would be fooled.
    EmbeddedMetadataBytes outside = TIFFHeader(0xFFFFFFF0);
    EmbeddedMetadataBytes badValues = TIFFHeader(8);
    // The thumbnail offset, the Exif pointer, the length of tag 34377 and the next IFD all reach
    // past the data; only the orientation is usable.
    PutIFD(badValues, 8, {{513, 4, 1, 0x7FFFFFF0}, {34665, 4, 1, 0xFFFFF}, {34377, 7, 0x7FFFFFFF, 9}, {274, 3, 1, 3}},
           0xFFFFFE);
    EmbeddedMetadataBytes strip = TIFFHeader(8);
    PutIFD(strip, 8, {{256, 4, 1, 0}}, 30);
    // 60000 * 60000 * 3 is 10800000000 bytes, more than 32 bits can hold, while the strip claims
    // only 100.
    PutIFD(strip, 30,
           {{254, 4, 1, 1},
            {256, 4, 1, 60000},
            {257, 4, 1, 60000},
            {258, 3, 1, 8},
            {259, 3, 1, 1},
            {262, 3, 1, 2},
            {273, 4, 1, 8},
            {277, 3, 1, 3},
            {278, 4, 1, 60000},
            {279, 4, 1, 100},
            {284, 3, 1, 1}},
           0);

    std::vector<uint8_t> truncated(base->begin(), base->begin() + base->size() / 2);
    EmbeddedMetadataBytes hugeFrame = *base;
    // Looks for the baseline frame header. After the marker come two bytes of length and one of
    // precision, so the height is at i + 5 and the width at i + 7. The loop bound keeps i + 8
    // inside the file.
    for (size_t i = 2; i + 9 < hugeFrame.size(); ++i)
        if (hugeFrame[i] == 0xFF && hugeFrame[i + 1] == 0xC0) {
            hugeFrame[i + 5] = 0xFD, hugeFrame[i + 6] = 0xE8;  // height 65000
            hugeFrame[i + 7] = 0xFD, hugeFrame[i + 8] = 0xE8;  // width 65000
            break;
        }
    // An ICC profile in three chunks with the middle one missing.
    std::vector<uint8_t> profile = ReadBytes("/usr/share/color/icc/ghostscript/esrgb.icc");
    ASSERT_GT(profile.size(), 9000u);
    // Each chunk has a 14-byte header: the identifier with its null, a sequence number counted
    // from 1, and the total, fixed at 3.
    auto chunk = [&](size_t from, size_t to, uint8_t seq) {
        EmbeddedMetadataBytes p = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, seq, 3};
        p.insert(p.end(), profile.begin() + long(from), profile.begin() + long(to));
        return Segment(0xE2, p);
    };
    // The division rounds down, so the last chunk runs to the end of the profile and takes the
    // remainder.
    const size_t third = profile.size() / 3;
    EmbeddedMetadataBytes brokenChain = WithSegments(*base, {chunk(0, third, 1), chunk(2 * third, profile.size(), 3)});
    EmbeddedMetadataBytes wholeChain =
        WithSegments(*base, {chunk(0, third, 1), chunk(third, 2 * third, 2), chunk(2 * third, profile.size(), 3)});
    EmbeddedMetadataBytes tinyExif =
        WithSegments(*base, {Segment(0xE1, EmbeddedMetadataBytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I'})});
    // Lengths of 0 and 1 are less than the two bytes of the length field itself, so subtracting 2
    // would go below zero.
    EmbeddedMetadataBytes zeroLength = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0xFF, 0xE1, 0x00, 0x01, 0, 0, 0, 0};

    struct Case {
        const char* name;
        EmbeddedMetadataBytes file;
        bool thumbnail;  // the decode still succeeds
    } cases[] = {
        {"cyclic IFDs", WithSegments(*base, {Segment(0xE1, ExifPayload(cyclic))}), true},
        {"self-referencing SubIFDs", WithSegments(*base, {Segment(0xE1, ExifPayload(selfSub))}), true},
        {"IFD0 outside", WithSegments(*base, {Segment(0xE1, ExifPayload(outside))}), true},
        {"offsets outside", WithSegments(*base, {Segment(0xE1, ExifPayload(badValues))}), true},
        {"huge uncompressed strip", WithSegments(*base, {Segment(0xE1, ExifPayload(strip))}), true},
        {"short Exif", tinyExif, true},
        {"broken APP2 chain", brokenChain, true},
        {"whole APP2 chain", wholeChain, true},
        {"huge declared frame", hugeFrame, false},
        {"truncated", truncated, false},
        {"zero-length segments", zeroLength, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Save("hostile.jpg", c.file);
        ZFileSpec spec = Spec(path);
        ThumbnailInfo info;
        // Starts as true so that the check below proves it was cleared.
        bool retry = true;
        std::shared_ptr<Pixels> out;
        CreateThumbnail(out, FBJPEGFormat::Instance().get(), spec, 256, &info, &retry, false);
        EXPECT_FALSE(retry);
        // False does not demand a failure: of those cases, only the huge declared frame must give
        // no picture.
        if (c.thumbnail) {
            ASSERT_TRUE(out);
            EXPECT_EQ(256u, out->width);  // 640 wide: an eighth would fall short of the limit
        }
        const std::string name = c.name;
        if (name == "huge declared frame") {
            EXPECT_FALSE(out);
        } else if (name == "broken APP2 chain") {
            // The picture must still decode, but without the incomplete profile. The answer comes
            // from the shared format instance, so it is asked before the next case decodes.
            EXPECT_FALSE(FBJPEGFormat::Instance()->HasColorProfile());
        } else if (name == "whole APP2 chain") {
            EXPECT_TRUE(FBJPEGFormat::Instance()->HasColorProfile());
        } else if (name == "cyclic IFDs") {
            EXPECT_EQ(6, info.orientation);
        }
        uint16_t orientation;
        int32_t size[2];
        // The results are ignored on purpose. Each reader, even the TIFF one on a JPEG file, only
        // has to return without crashing or throwing.
        ReadJPEGThumbnail(spec, orientation, size);
        ReadTIFFThumbnail(spec, size, orientation);
        FBJPEGFormat::Instance()->GetEmbeddedThumbnail(spec, &info);
    }
    // The same TIFF structures read as TIFF files.
    for (const EmbeddedMetadataBytes& tiff : {cyclic, selfSub, outside, badValues, strip}) {
        std::string path = Save("hostile.tif", tiff);
        ZFileSpec spec = Spec(path);
        uint16_t orientation = 0;
        int32_t size[2] = {0, 0};
        EXPECT_FALSE(ReadTIFFThumbnail(spec, size, orientation));
    }
}

TEST_F(MetadataTest, DocumentThumbnailResources)
{
    // Builds only the start of a document: a 26-byte header, zero after the version, an empty
    // colour-mode section and the resources. The thumbnail must be found without a valid picture
    // size or any picture data.
    auto document = [&](const std::vector<EmbeddedMetadataBytes>& blocks) {
        EmbeddedMetadataBytes d = {'8', 'B', 'P', 'S', 0, 1};
        d.resize(26, 0);
        Put32BE(d, 0);  // no colour-mode data
        EmbeddedMetadataBytes section;
        for (const EmbeddedMetadataBytes& b : blocks)
            section.insert(section.end(), b.begin(), b.end());
        Put32BE(d, uint32_t(section.size()));
        d.insert(d.end(), section.begin(), section.end());
        return d;
    };
    // Swapped means the picture came from resource 1033, whose red and blue are exchanged. In
    // "both" that block comes first, yet 1036 must win.
    struct Case {
        const char* name;
        std::vector<EmbeddedMetadataBytes> blocks;
        bool found;
        bool swapped;
    } cases[] = {
        {"both",
         {ResourceBlock(k8BIM, 1033, "", ThumbnailResource(*redThumb)),
          ResourceBlock(k8BIM, 1036, "", ThumbnailResource(*redThumb))},
         true,
         false},
        {"old only", {ResourceBlock(k8BIM, 1033, "", ThumbnailResource(*redThumb))}, true, true},
        {"format 0", {ResourceBlock(k8BIM, 1036, "", ThumbnailResource(*redThumb, 0))}, false, false},
        {"none", {ResourceBlock(k8BIM, 1005, "", EmbeddedMetadataBytes(16, 0))}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Save("doc.psd", document(c.blocks));
        ZFileSpec spec = Spec(path);
        HWLProfileRef profile;
        auto thumb = ReadDocumentThumbnail(spec, profile);
        ASSERT_EQ(c.found, thumb != nullptr);
        if (!thumb)
            continue;
        RGB px = PixelAt(*thumb, 8, 6);
        EXPECT_EQ(c.swapped, px.b > 240);
        EXPECT_EQ(!c.swapped, px.r > 240);
    }
    // A section that runs past the end of the file is an error for the caller.
    EmbeddedMetadataBytes cut = document({ResourceBlock(k8BIM, 1036, "", ThumbnailResource(*redThumb))});
    // Removes the last 20 bytes of the thumbnail data while the length fields keep their old
    // values.
    cut.resize(cut.size() - 20);
    ZFileSpec spec = Spec(Save("cut.psd", cut));
    HWLProfileRef profile;
    EXPECT_THROW(ReadDocumentThumbnail(spec, profile), Tarvik::CError);
}

TEST_F(MetadataTest, UncompressedStripThumbnailInIFD1)
{
    EmbeddedMetadataBytes tiff = TIFFHeader(8);
    PutIFD(tiff, 8, {{256, 4, 1, 500}, {257, 4, 1, 400}}, 40);
    // Eleven entries take 138 bytes, so this IFD ends at 178, before the pixels at 200. The strip
    // length agrees with the picture: 2 * 2 * 3 = 12.
    PutIFD(tiff, 40,
           {{254, 4, 1, 1},
            {256, 4, 1, 2},
            {257, 4, 1, 2},
            {258, 3, 1, 8},
            {259, 3, 1, 1},
            {262, 3, 1, 2},
            {273, 4, 1, 200},
            {277, 3, 1, 3},
            {278, 4, 1, 2},
            {279, 4, 1, 12},
            {284, 3, 1, 1}},
           0);
    // Pads with zeros up to 200, the strip offset given in tag 273.
    tiff.resize(200, 0);
    for (uint8_t v : {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120})
        tiff.push_back(v);
    std::string path = Save("strip.tif", tiff);
    ZFileSpec spec = Spec(path);
    uint16_t orientation = 0;
    int32_t size[2] = {0, 0};
    auto thumb = ReadTIFFThumbnail(spec, size, orientation);
    ASSERT_TRUE(thumb);
    // The size comes from the thumbnail's IFD, not from the 500 x 400 of the first one.
    EXPECT_EQ(2, size[0]);
    EXPECT_EQ(2, size[1]);
    const uint8_t* p = thumb->GetAddress();
    // The first pixel is stored as red 10, green 20, blue 30. It comes back as blue, green, red
    // and an opaque alpha of 255.
    EXPECT_EQ(30, p[0]);
    EXPECT_EQ(20, p[1]);
    EXPECT_EQ(10, p[2]);
    EXPECT_EQ(255, p[3]);
}

}  // namespace
}  // namespace ThumbMetaLib
