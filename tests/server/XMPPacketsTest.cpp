/*
 * Tests how a thumbnail is chosen and read from XMP metadata, how an orientation value becomes a
 * turn, and whether the reported write capability agrees with a real update. The thumbnail tests
 * build metadata in memory from Item values and compare the index of the record that comes back,
 * counted from 1 as in XMP arrays. The last test works on real JPEG files, with read-only modes
 * and, where the system permits it, read-only mounts.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/xmp/XMPCore.h"
#include "server/XMPFilesService.h"
#include "server/ThumbnailRotation.h"
#include "server/XMPPackets.h"

namespace qmvantor {
namespace {

using kvxmp::TXMPMeta;

struct Item {
    const char* format;  // null: leave the item without format
    int width;           // -1: leave out
    int height;
    std::string image;  // empty: leave out
};

std::string Base64(const std::string& raw)
{
    std::string encoded;
    kvxmp::TXMPUtils::EncodeToBase64(raw, &encoded);
    return encoded;
}

// The array itself is always in the xmp namespace; fieldNS changes only the namespace of the
// item's fields. Fields marked as left out in the Item are not written, which makes incomplete
// items possible, while a width or height of 0 would still be written.
void AddItem(TXMPMeta& meta, const char* array, const Item& item, const char* fieldNS = kvxmp::kXMP_NS_XMP_Image)
{
    meta.AppendArrayItem(kvxmp::kXMP_NS_XMP, array, kvxmp::kXMP_PropValueIsArray | kvxmp::kXMP_PropArrayIsAlternate, "",
                         kvxmp::kXMP_PropValueIsStruct);
    std::string path;
    kvxmp::TXMPUtils::ComposeArrayItemPath(kvxmp::kXMP_NS_XMP, array, kvxmp::kXMP_ArrayLastItem, &path);
    auto set = [&](const char* field, const std::string& value) {
        meta.SetStructField(kvxmp::kXMP_NS_XMP, path.c_str(), fieldNS, field, value);
    };
    if (item.format)
        set("format", item.format);
    if (item.width >= 0)
        set("width", std::to_string(item.width));
    if (item.height >= 0)
        set("height", std::to_string(item.height));
    if (!item.image.empty())
        set("image", Base64(item.image));
}

// The image text repeats the side: Jpeg(256) is 256 by 192 with the bytes "jpeg-256".
// BytesNameTheSide relies on this.
Item Jpeg(int side, const char* format = "JPEG")
{
    return {format, side, side * 3 / 4, "jpeg-" + std::to_string(side)};
}

TXMPMeta WithThumbnails(const std::vector<Item>& items)
{
    TXMPMeta meta;
    for (const Item& item : items)
        AddItem(meta, "Thumbnails", item);
    return meta;
}

struct ChoiceCase {
    const char* name;
    std::vector<Item> items;
    int32_t size;
    int32_t wantIndex;  // -1: empty
};

TEST(ChooseXMPThumbnail, ChoosesByTheTable)
{
    const Item incomplete{"JPEG", -1, 96, "x"};
    // With sides 64, 256 and 512, size 160 takes 256, the smallest above it, and size 600 takes
    // 512, the largest there is. An incomplete second item ends the walk, so 512 is not reached
    // and item 1 is the answer. For sides 160 and 200 at size 160, the exact first item is passed
    // over for item 2. Items of other formats are skipped but still count: an AGIF before the JPEG
    // makes the JPEG item 2.
    const std::vector<ChoiceCase> cases = {
        {"smallest above the size", {Jpeg(64), Jpeg(256), Jpeg(512)}, 160, 2},
        {"largest when none is above", {Jpeg(64), Jpeg(256), Jpeg(512)}, 600, 3},
        {"a later exact match", {Jpeg(64), Jpeg(256), Jpeg(512)}, 256, 2},
        {"walk stops at an incomplete item", {Jpeg(64), incomplete, Jpeg(512)}, 600, 1},
        {"walk stops at an incomplete item, small size", {Jpeg(64), incomplete, Jpeg(512)}, 32, 1},
        {"first item is not tested for an exact match", {Jpeg(160), Jpeg(200)}, 160, 2},
        {"lower-case format counts as JPEG", {Jpeg(300, "jpeg")}, 100, 1},
        {"other formats take no part", {Jpeg(300, "AGIF"), Jpeg(80)}, 100, 2},
        {"no item at all", {}, 100, -1},
    };
    for (const ChoiceCase& c : cases) {
        XMPThumbnailRecord record = ChooseXMPThumbnail(WithThumbnails(c.items), c.size);
        EXPECT_EQ(record.index, c.wantIndex) << c.name;
    }
}

TEST(ChooseXMPThumbnail, FallsBackToThePageInfoItemOfAnyFormat)
{
    // The only thumbnail is an AGIF, which takes no part in the choice, so the PageInfo array is
    // used. There the format does not matter, and the index 1 refers to that array.
    TXMPMeta meta = WithThumbnails({Jpeg(300, "AGIF")});
    AddItem(meta, "PageInfo", {"PNG", 40, 30, "png-bytes"});
    XMPThumbnailRecord record = ChooseXMPThumbnail(meta, 100);
    EXPECT_EQ(record.index, 1);
    EXPECT_EQ(record.format, "PNG");
    EXPECT_EQ(record.image, "png-bytes");
}

// Stands for a check of the bytes: only images whose bytes name their own larger side.
bool BytesNameTheSide(const XMPThumbnailRecord& record)
{
    // An item of 256 by 192 passes with "jpeg-256" and fails with "jpeg-16".
    return record.image == "jpeg-" + std::to_string(record.LargerSide());
}

TEST(ChooseXMPThumbnail, ItemsThatTheTestRefusesAreAsIfAbsent)
{
    // The item claims side 256 but its bytes say 16. With the test it is skipped and the walk goes
    // on to item 3, unlike an incomplete item, which ends the walk. Without the test, item 2 is
    // the smallest above 160.
    const Item lying{"JPEG", 256, 192, "jpeg-16"};
    TXMPMeta meta = WithThumbnails({Jpeg(64), lying, Jpeg(512)});
    EXPECT_EQ(ChooseXMPThumbnail(meta, 160, &BytesNameTheSide).index, 3);
    EXPECT_EQ(ChooseXMPThumbnail(meta, 160).index, 2);
    // Nor does a refused page item stand in for the thumbnails.
    TXMPMeta page = WithThumbnails({lying});
    // The page item is 40 by 30 but its bytes say 4, so it is refused as well and nothing remains.
    AddItem(page, "PageInfo", {"JPEG", 40, 30, "jpeg-4"});
    EXPECT_FALSE(ChooseXMPThumbnail(page, 100, &BytesNameTheSide).Exists());
    EXPECT_EQ(ChooseXMPThumbnail(page, 100).index, 1);
}

TEST(ReadXMPThumbnail, ReadsAllFieldsAndUpperCasesTheFormat)
{
    XMPThumbnailRecord record = ReadXMPThumbnail(WithThumbnails({{"jpeg", 120, 90, "\xff\xd8\xff\xd9"}}), 1);
    EXPECT_EQ(record.index, 1);
    EXPECT_EQ(record.format, "JPEG");
    EXPECT_EQ(record.width, 120);
    EXPECT_EQ(record.height, 90);
    EXPECT_EQ(record.LargerSide(), 120);
    EXPECT_EQ(record.image, "\xff\xd8\xff\xd9");
}

TEST(ReadXMPThumbnail, IncompleteItemsAreEmpty)
{
    // Each item lacks one of the four fields: format, width, height or image. The record is then
    // empty and nothing is thrown, and the same holds for an index past the end of the array.
    for (const Item& item : std::vector<Item>{
             {nullptr, 10, 10, "x"}, {"JPEG", -1, 10, "x"}, {"JPEG", 10, -1, "x"}, {"JPEG", 10, 10, ""}}) {
        EXPECT_FALSE(ReadXMPThumbnail(WithThumbnails({item}), 1).Exists());
    }
    EXPECT_FALSE(ReadXMPThumbnail(WithThumbnails({Jpeg(64)}), 2).Exists());
}

TEST(ReadXMPThumbnail, AWidthThatIsNoNumberRaisesTheToolkitError)
{
    TXMPMeta meta;
    AddItem(meta, "Thumbnails", {"JPEG", 10, 10, "x"});
    // AddItem can write only whole numbers, so the valid width is overwritten afterwards. A
    // missing width gives an empty record, but one that cannot be read as a number raises the
    // toolkit's error.
    meta.SetStructField(kvxmp::kXMP_NS_XMP, "Thumbnails[1]", kvxmp::kXMP_NS_XMP_Image, "width", "wide");
    EXPECT_THROW(ReadXMPThumbnail(meta, 1), kvxmp::XMP_Error);
}

TEST(ReadXMPThumbnail, ReadsTheAlternativeNamespace)
{
    std::string prefix;
    // The toolkit accepts only registered namespaces, so this has to come before the fields are
    // written.
    TXMPMeta::RegisterNamespace(kXMP_NS_XMP_ImageAlt, "xmpGImgAlt", &prefix);
    TXMPMeta meta;
    AddItem(meta, "Thumbnails", {"JPEG", 32, 24, "alt"}, kXMP_NS_XMP_ImageAlt);
    XMPThumbnailRecord record = ReadXMPThumbnail(meta, 1);
    EXPECT_EQ(record.index, 1);
    EXPECT_EQ(record.image, "alt");
    // The page info array reads only the usual namespace.
    TXMPMeta page;
    AddItem(page, "PageInfo", {"JPEG", 32, 24, "alt"}, kXMP_NS_XMP_ImageAlt);
    EXPECT_FALSE(ReadPageInfoThumbnail(page, 1).Exists());
}

TEST(Orientation, MapsEveryValueToATurnAndAMirror)
{
    constexpr int32_t M = kMirrorFirst;
    // The position in the table is the orientation value. kMirrorFirst is added to the degrees
    // when a mirror is needed: 6 gives a plain 90, while 7 gives 90 with the mirror. The values 0
    // and 9 lie outside the range 1 to 8 and give 0.
    const int32_t want[] = {0, 0, M, 180, M + 180, M + 270, 90, M + 90, 270, 0};
    for (int32_t value = 0; value <= 9; ++value)
        EXPECT_EQ(OrientationToDegrees(value), want[value]) << value;
    TXMPMeta meta;
    // Without an orientation property the turn is 0. A value that is not a number throws instead
    // of counting as 0.
    EXPECT_EQ(GetOrientationDegrees(meta), 0);
    meta.SetProperty_Int(kvxmp::kXMP_NS_TIFF, "Orientation", 6);
    EXPECT_EQ(GetOrientationDegrees(meta), 90);
    meta.SetProperty(kvxmp::kXMP_NS_TIFF, "Orientation", "sideways");
    EXPECT_THROW(GetOrientationDegrees(meta), kvxmp::XMP_Error);
}

// The write capability a read reports is what an update then gets: the update itself is
// the reference. Root passes permission bits, so a read-only mount stands in for them there.
TEST(WriteCapability, IsWhatAnUpdateGets)
{
    namespace fs = std::filesystem;
    char folder[] = "/tmp/write-capability-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string root = folder;
    const std::string source = root + "/source.jpg";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 8x8 xc:gray '" + source + "'").c_str()), 0);
    XMPFilesService service;
    {
        // The source gets a packet before it is copied, so each later update changes an existing
        // Rating from 1 to 2.
        TXMPMeta meta;
        meta.SetProperty(kvxmp::kXMP_NS_XMP, "Rating", "1");
        service.PutPacket(source, "jpg", meta);
    }
    bool mounted = false;
    struct Case {
        const char* what;
        // Makes the file (and its folder) and answers the path to read and update.
        std::function<std::string(const std::string& dir)> make;
        bool neverWritable;  // whoever runs the test
    };
    auto copy = [&](const std::string& dir) {
        fs::create_directories(dir);
        fs::copy_file(source, dir + "/f.jpg", fs::copy_options::overwrite_existing);
        return dir + "/f.jpg";
    };
    // Copies the file into a folder beside dir and mounts that folder over dir, so the same file
    // appears under dir through a read-only view. An empty string means that mounting failed.
    auto readOnlyView = [&](const std::string& dir) {
        std::string real = copy(dir + "-real");
        fs::create_directories(dir);
        if (mount((dir + "-real").c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string();
        // Set between the two calls, so the loop still unmounts dir when the second one fails. Two
        // calls are needed because Linux does not apply the read-only flag while it creates a bind
        // mount.
        mounted = true;
        if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return std::string();
        (void)real;
        return dir + "/f.jpg";
    };
    // In the two mode cases the result depends on the user, since root may write in spite of the
    // permission bits. They only require that capability and update agree, while the mount cases
    // also require a capability of 0.
    const Case cases[] = {
        {"writable", copy, false},
        {"read-only file",
         [&](const std::string& dir) {
             std::string path = copy(dir);
             chmod(path.c_str(), 0444);
             return path;
         },
         false},
        {"read-only folder",
         [&](const std::string& dir) {
             std::string path = copy(dir);
             chmod(dir.c_str(), 0555);
             return path;
         },
         false},
        {"read-only mount", readOnlyView, true},
        {"link into a read-only mount",
         [&](const std::string& dir) {
             // The link lies in a writable folder and its target in a read-only mount, so the
             // capability has to follow the target and not the folder of the link.
             std::string target = readOnlyView(dir + "-view");
             fs::create_directories(dir);
             fs::create_symlink(target, dir + "/link.jpg");
             return target.empty() ? target : dir + "/link.jpg";
         },
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string dir = root + "/case" + std::to_string(n++);
        mounted = false;
        std::string path = c.make(dir);
        if (path.empty()) {
            // Mounting needs privileges; the mode cases still run.
            std::printf("%s: no read-only mount here, case left out\n", c.what);
            // The mount point is dir itself in one case and dir with "-view" added in the link
            // case, where dir holds only the link.
            if (mounted)
                umount2((c.what == std::string("read-only mount") ? dir : dir + "-view").c_str(), MNT_DETACH);
            continue;
        }
        TXMPMeta meta;
        int32_t capability = -1;
        // The capability is read before the update is tried, so it is a prediction that the update
        // then confirms or refutes.
        ASSERT_TRUE(service.GetPacket(path, "jpg", &meta, &capability)) << c.what;
        bool updated = true;
        try {
            meta.SetProperty(kvxmp::kXMP_NS_XMP, "Rating", "2");
            service.PutPacket(path, "jpg", meta);
        } catch (const kvxmp::XMP_Error&) {
            updated = false;
        }
        // A capability of 0 must go with an update that throws, and any other value with one that
        // succeeds.
        EXPECT_EQ(updated, capability != 0) << c.what << " capability " << capability;
        if (c.neverWritable) {
            EXPECT_EQ(0, capability) << c.what;
        }
        // The mount has to go before the final remove_all, which could not delete files through a
        // read-only view.
        if (mounted)
            umount2((c.what == std::string("read-only mount") ? dir : dir + "-view").c_str(), MNT_DETACH);
        // Gives back the write permission that the read-only folder case took away; without it an
        // ordinary user could not delete the file inside.
        chmod(dir.c_str(), 0755);
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace qmvantor
