// Folder scanning and discovery: property lists read from files without running them.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/pluginhost/manager/ManagerFixture.h"

namespace {

using namespace pluginhost_testing;
namespace hv = Honeyvine;

// Checks how folders become file records and how those records become plug-ins. AddFolder scans
// and records paths, then DiscoverPlugins reads property lists from the recorded files, so tests
// of scanning alone stop after the first call and look at the file chain. Others count plug-ins by
// name, including across repeated discovery and duplicate files. The last tests need no folder:
// they call the default filter directly and feed the list parser byte arrays, both well formed and
// damaged.
class DiscoveryTest : public ManagerTest {};

std::vector<std::string> FilePaths()
{
    std::vector<std::string> paths;
    for (HVFile* f = hv::S().files->first; f; f = f->next)
        paths.push_back(f->path);
    return paths;
}

TEST_F(DiscoveryTest, TwoAcceptedListsMakeTwoPluginsAndOthersAreIgnored)
{
    AddPluginFolder({"tp_two"});
    ASSERT_EQ(hv::DiscoverPlugins(), HV_NO_ERROR);
    HVPlugin* a = PluginNamed("Two A");
    HVPlugin* b = PluginNamed("Two B");  // stored under the type spelt "pipl"
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // One file may yield several plug-ins, so both carry the same file path.
    EXPECT_STREQ(a->fileSpec, b->fileSpec);
    EXPECT_EQ(PluginNamed("Version One"), nullptr);
    EXPECT_EQ(PluginNamed("Foreign Kind"), nullptr);
    EXPECT_EQ(PluginNamed("No Kind"), nullptr);
    EXPECT_EQ(hv::S().plugins->count, 3);  // with the manager's own adapter plug-in
    EXPECT_EQ(hv::S().files->first->pluginMade, 1);

    // Discovering again adds nothing: the file is marked as made.
    ASSERT_EQ(hv::DiscoverPlugins(), HV_NO_ERROR);
    EXPECT_EQ(hv::S().plugins->count, 3);
}

// The bytes of the built test plug-in with `tail` appended (an ELF file ignores
// bytes after its tables, so the copy stays a working plug-in).
void WritePluginCopy(const std::string& path, const std::string& tail)
{
    // Binary mode matters, as the duplicate check compares contents and the copies must match the
    // built file byte for byte.
    std::ifstream in(std::string(KV_TEST_PLUGIN_DIR) + "/tp_plain.so", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(path, std::ios::binary) << bytes << tail;
}

size_t PluginsNamed(const char* name)
{
    // Counts rather than finds, since a lookup by name could not tell one plug-in from three with
    // the same name.
    const auto names = PluginNames();
    return size_t(std::count(names.begin(), names.end(), std::string(name)));
}

TEST_F(DiscoveryTest, CopiesOfOnePluginFileMakeOnePlugin)
{
    // One copy sits in a subfolder, so the scan must descend and the comparison must reach across
    // folders.
    const std::string deeper = folder.Folder("deeper");
    for (const std::string& path : {folder.path + "/a.so", folder.path + "/b.so", deeper + "/c.so"})
        WritePluginCopy(path, "");
    // The same size as each other, different in their last byte: two plug-ins.
    WritePluginCopy(folder.path + "/d.so", std::string(16, '\0'));
    // Fifteen zeros and one letter make 16 bytes, the same tail length as d.so. Size alone
    // therefore cannot separate the two files; their contents must be compared to the end.
    WritePluginCopy(folder.path + "/e.so", std::string(15, '\0') + "x");
    testing::internal::CaptureStderr();
    ASSERT_EQ(hv::AddFolder(nullptr, folder.path.c_str()), HV_NO_ERROR);
    ASSERT_EQ(hv::DiscoverPlugins(), HV_NO_ERROR);
    const std::string err = testing::internal::GetCapturedStderr();
    // One plug-in for a, b and c together, one for d and one for e.
    EXPECT_EQ(PluginsNamed("Plain"), 3u);
    // Two of a, b and c are skipped, each with a line that names it.
    size_t lines = 0;
    // The search resumes one character after the last match, otherwise it would find the same
    // message forever.
    for (size_t at = err.find("contents equal"); at != std::string::npos; at = err.find("contents equal", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << err;
    EXPECT_EQ(err.find("d.so"), std::string::npos) << err;
    EXPECT_EQ(err.find("e.so"), std::string::npos) << err;

    // A folder added later with another copy adds no plug-in either.
    TempFolder later;
    // The equal file was handled in an earlier discovery, so contents must be compared with files
    // from previous passes too.
    WritePluginCopy(later.path + "/f.so", "");
    testing::internal::CaptureStderr();
    ASSERT_EQ(hv::AddFolder(nullptr, later.path.c_str()), HV_NO_ERROR);
    ASSERT_EQ(hv::DiscoverPlugins(), HV_NO_ERROR);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("f.so"), std::string::npos);
    EXPECT_EQ(PluginsNamed("Plain"), 3u);
}

TEST_F(DiscoveryTest, DiscoveryNeverRunsPluginCode)
{
    const std::string marker = folder.path + "/constructor-ran";
    // Set before discovery so that the plug-in's code would see it if it ran. The marker path lies
    // beside the scanned folder, not in it, so it cannot turn up as a scanned file.
    ASSERT_EQ(setenv("KV_TEST_PLUGIN_MARKER", marker.c_str(), 1), 0);
    folder.Folder("plugins");
    CopyPlugins(folder.path + "/plugins", {"tp_marker"});
    ASSERT_EQ(hv::AddFolder(nullptr, (folder.path + "/plugins").c_str()), HV_NO_ERROR);
    ASSERT_EQ(hv::DiscoverPlugins(), HV_NO_ERROR);
    // Finding the plug-in comes first: a missing marker proves nothing unless the file was really
    // read.
    EXPECT_NE(PluginNamed("Marker"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(marker));
    unsetenv("KV_TEST_PLUGIN_MARKER");
}

TEST_F(DiscoveryTest, SymbolicLinkLoopsEnd)
{
    const std::string inner = folder.Folder("a/b");
    folder.File("a/b/plugin.txt");
    // The links form a cycle: a/b/back-to-a leads to a, which holds b again, and a/loop leads to
    // a/b. The text file can be reached along many paths, yet exactly one record is expected.
    std::filesystem::create_directory_symlink(folder.path + "/a", inner + "/back-to-a");
    std::filesystem::create_directory_symlink(inner, folder.path + "/a/loop");
    ASSERT_EQ(hv::AddFolder(nullptr, folder.path.c_str()), HV_NO_ERROR);
    const auto paths = FilePaths();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_NE(paths[0].find("plugin.txt"), std::string::npos);
}

TEST_F(DiscoveryTest, OnlyAbsoluteFoldersAreScanned)
{
    folder.File("x.so");
    const std::string cwd = std::filesystem::current_path();
    // The working directory belongs to the whole process, so it is restored before the results are
    // checked. The relative path returns success but records nothing, although x.so is there to be
    // found.
    std::filesystem::current_path(folder.path);
    EXPECT_EQ(hv::AddFolder(nullptr, "."), HV_NO_ERROR);
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(FilePaths().empty());
    EXPECT_EQ(hv::AddFolder(nullptr, folder.path.c_str()), HV_NO_ERROR);
    EXPECT_EQ(FilePaths().size(), 1u);
}

TEST_F(DiscoveryTest, AddingAFolderTwiceKeepsOneRecordPerPath)
{
    folder.File("one.so");
    folder.File("two.so");
    ASSERT_EQ(hv::AddFolder(nullptr, folder.path.c_str()), HV_NO_ERROR);
    // The second scan meets the same two paths, so there must be two records and not four.
    ASSERT_EQ(hv::AddFolder(nullptr, folder.path.c_str()), HV_NO_ERROR);
    EXPECT_EQ(FilePaths().size(), 2u);
    EXPECT_EQ(hv::S().files->count, 2);
}

TEST_F(DiscoveryTest, AnUnreadableFolderGivesTAdd)
{
    // Permission bits do not stop root, so the folder would open and the expected error would not
    // occur.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    const std::string closed = folder.Folder("closed");
    std::filesystem::permissions(closed, std::filesystem::perms::none);
    EXPECT_EQ(hv::AddFolder(nullptr, closed.c_str()), HV_ERR_FOLDER);
    // Removing a folder tree means opening its folders, so access is given back before the test
    // ends.
    std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
}

TEST(DefaultFilterTest, SkipsParenthesisedNamesAndDebugFiles)
{
    // A name is skipped when the part before its extension both starts and ends with a bracket:
    // "(old).bak" qualifies, "(a)b.c" does not. The debug extensions match in lower case only and
    // need a name before the dot, so ".pdb" is kept.
    const struct {
        const char* path;
        int32_t skip;
    } cases[] = {
        {"/p/(disabled)", 1}, {"/p/(old).bak", 1}, {"/p/x/lib.pdb", 1}, {"/p/x/lib.ilk", 1},
        {"/p/(abc", 0},       {"/p/abc)", 0},      {"/p/.pdb", 0},      {"/p/lib.PDB", 0},
        {"/p/plugin.so", 0},  {"/p/(a)b.c", 0},    {"(top)", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hv::DefaultFilter(HV_FILTER_PATH, c.path), c.skip) << c.path;
    // The bracket rule belongs to path queries; the same kind of name in a file query is not
    // skipped.
    EXPECT_EQ(hv::DefaultFilter(HV_FILTER_FILE, "/p/(x)"), 0);
    EXPECT_EQ(hv::DefaultFilter(HV_FILTER_PLAIN_PLUGINS, nullptr), 1);
    EXPECT_EQ(hv::DefaultFilter(2, nullptr), 0);
}

// List data from the version word, built here field by field.
struct ListBuilder {
    // The first eight bytes are the version word, left at zero, and the property count at offset
    // 4. Numbers are stored low byte first.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    // Appends a 16-byte head, whose last word is the length, then the data padded to a multiple of
    // four. The declared length is passed separately and does not include the padding.
    void Property(uint32_t vendor, uint32_t key, std::vector<uint8_t> data, uint32_t declared)
    {
        U32(vendor);
        U32(key);
        U32(0);
        U32(declared);
        while (data.size() % 4)
            data.push_back(0);
        bytes.insert(bytes.end(), data.begin(), data.end());
        // Only the low byte of the count is updated, so a list built here must stay below 256
        // properties.
        const uint32_t count = bytes[4] + 1u;
        bytes[4] = uint8_t(count);
    }
};

std::vector<uint8_t> Word(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

TEST_F(DiscoveryTest, PropertyDataPaddingAndOverruns)
{
    ListBuilder list;
    // Five data bytes are padded to eight, and with the 16-byte head that makes 24. The next
    // property takes 16 + 4 = 20, giving 52 bytes with the list head.
    list.Property(HV_VENDOR_KOVR, HV_CODE('f', 'i', 'v', 'e'), {1, 2, 3, 4, 5}, 5);  // next one 24 bytes on
    list.Property(HV_VENDOR_KOVR, HV_KEY_KIND, Word(uint32_t(HV_KIND_PLUGIN)), 4);
    ASSERT_EQ(list.bytes.size(), 8u + 24u + 20u);
    EXPECT_TRUE(hv::IsAcceptedListData(list.bytes.data(), list.bytes.size()));
    HVPropertyList* parsed = nullptr;
    ASSERT_EQ(hv::NewPropertyList(&parsed), HV_NO_ERROR);
    ASSERT_EQ(hv::AddPropertiesFromData(parsed, list.bytes.data(), list.bytes.size(), 0, 1), HV_NO_ERROR);
    EXPECT_EQ(parsed->count, 2);
    EXPECT_EQ(parsed->first->key, uint32_t(HV_KEY_KIND));  // new properties go to the front
    hv::FreePropertyList(parsed);

    // Damaged variants of the good list. The first property is intact in several of them, yet the
    // parser must add nothing at all, and the acceptance check must agree with it.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } hostile[] = {
        {"truncated data", std::vector<uint8_t>(list.bytes.begin(), list.bytes.end() - 1)},
        {"truncated head", std::vector<uint8_t>(list.bytes.begin(), list.bytes.begin() + 8 + 24 + 10)},
        {"count too large",
         [&] {
             auto b = list.bytes;
             // Claims three properties where two exist, so reading a third would start exactly at
             // the end of the data.
             b[4] = 3;
             return b;
         }()},
        {"count huge",
         [&] {
             auto b = list.bytes;
             // Sets the top byte of the count, turning 2 into 0x7F000002, far more than 52 bytes
             // can hold.
             b[7] = 0x7F;
             return b;
         }()},
        {"length past the end",
         [&] {
             auto b = list.bytes;
             // Offset 12 in a property is its length word. Changing its lowest and highest bytes
             // turns 5 into 0xFF0000FF, which is negative as a signed 32-bit number, so a signed
             // comparison could miss the overrun.
             b[8 + 12] = 0xFF;
             b[8 + 15] = 0xFF;
             return b;
         }()},
        {"too short", {0, 0, 0}},
    };
    for (const auto& h : hostile) {
        HVPropertyList* l = nullptr;
        // A fresh list per case makes the zero count below meaningful, as nothing carries over
        // from the case before.
        ASSERT_EQ(hv::NewPropertyList(&l), HV_NO_ERROR);
        EXPECT_NE(hv::AddPropertiesFromData(l, h.bytes.data(), h.bytes.size(), 0, 1), HV_NO_ERROR) << h.what;
        EXPECT_EQ(l->count, 0) << h.what;
        EXPECT_FALSE(hv::IsAcceptedListData(h.bytes.data(), h.bytes.size())) << h.what;
        hv::FreePropertyList(l);
    }

    // The properties remain valid; the version word alone, now 1 instead of 0, must be enough for
    // a refusal.
    ListBuilder wrongVersion = list;
    wrongVersion.bytes[0] = 1;
    EXPECT_FALSE(hv::IsAcceptedListData(wrongVersion.bytes.data(), wrongVersion.bytes.size()));
}

}  // namespace
