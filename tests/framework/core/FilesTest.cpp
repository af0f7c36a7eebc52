// Files, folders, volumes, path splitting and file-type sets on a scratch folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "framework/core/CException.h"
#include "framework/core/CFileTypeSet.h"
#include "framework/core/Files.h"
#include "platform/os/TempFile.h"

using namespace Tarvik;

namespace {

CString Path(const std::string& s)
{
    CString c;
    c.SetUTF8(s.c_str());
    return c;
}

uint32_t CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CSystemError& e) {
        return e.GetCode();
    }
    return 0;
}

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kv-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::string p = root_ + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    CDirectory Root() { return CDirectory(Path(root_)); }

    std::string root_;
};

}  // namespace

TEST(Paths, NameBaseNameAndExtension)
{
    struct Case {
        const char* path;
        const char* name;
        const char* base;
        const char* extension;
    } cases[] = {
        {"/dir/file.tar.gz", "file.tar.gz", "file.tar", "gz"},
        {"/home/.profile", ".profile", ".profile", ""},
        {"/dir/", "dir", "dir", ""},
        {"/a/b/noext", "noext", "noext", ""},
        {"/a/trailing.", "trailing.", "trailing", ""},
    };
    for (const Case& c : cases) {
        CVolEntry e(Path(c.path));
        CString name, base, ext;
        e.GetName(name);
        e.GetBaseName(base);
        e.GetExtension(ext);
        EXPECT_EQ(name.ToUTF8(), c.name) << c.path;
        EXPECT_EQ(base.ToUTF8(), c.base) << c.path;
        EXPECT_EQ(ext.ToUTF8(), c.extension) << c.path;
    }
}

TEST(Paths, ExtensionCodes)
{
    EXPECT_EQ(CVolEntry(Path("/x.jpg")).GetExtensionCode(), 0x6A706700u);
    EXPECT_EQ(CVolEntry(Path("/x.JPEG")).GetExtensionCode(), 0x4A504547u);
    EXPECT_EQ(CVolEntry(Path("/x.jpeg2")).GetExtensionCode(), 0u);
    EXPECT_EQ(CVolEntry(Path("/x")).GetExtensionCode(), 0u);
    struct Case {
        const char* text;
        uint32_t code;
    } cases[] = {{"tiff", 0x54494646u}, {"j", 0x4A202020u}, {"jpg", 0x4A504720u}, {"\xC3\xA9", 0xC9202020u}};
    for (const Case& c : cases)
        EXPECT_EQ(CFileTypeSet::ExtensionToCode(Path(c.text)), c.code) << c.text;
    EXPECT_EQ(CFileTypeSet::CodeToString(0x54455854u).ToUTF8(), "TEXT");
    EXPECT_EQ(CFileTypeSet::CodeToString(0x4A504720u).ToUTF8(), "JPG");
    EXPECT_EQ(CFileTypeSet::CodeToString(0x20202020u).ToUTF8(), "");
    EXPECT_EQ(CFileTypeSet::CodeToString(0x41004200u).ToUTF8(), "A");
}

TEST(Paths, SplitAndParents)
{
    CString root, folder, base, ext;
    SplitPath(Path("/srv/share/a/b.txt"), &root, &folder, &base, &ext);
    EXPECT_EQ(root.ToUTF8(), "/");
    EXPECT_EQ(folder.ToUTF8(), "srv/share/a/");
    EXPECT_EQ(base.ToUTF8(), "b");
    EXPECT_EQ(ext.ToUTF8(), ".txt");
    SplitPath(Path("/a.b/c"), nullptr, &folder, &base, &ext);
    EXPECT_EQ(folder.ToUTF8(), "a.b/");
    EXPECT_EQ(base.ToUTF8(), "c");
    EXPECT_TRUE(ext.IsEmpty());

    CString parent;
    EXPECT_FALSE(GetParentPath(Path("/"), parent));
    EXPECT_TRUE(GetParentPath(Path("/a/b/"), parent));
    EXPECT_EQ(parent.ToUTF8(), "/a/");
    EXPECT_TRUE(GetParentPath(Path("/a/b.txt"), parent));
    EXPECT_EQ(parent.ToUTF8(), "/a/");
    EXPECT_EQ(GetAncestorPath(Path("/a/b/c"), 9, parent), 3);
    EXPECT_EQ(parent.ToUTF8(), "/");
    EXPECT_EQ(CVolEntry(Path("/a/b/c")).GetDepth(), 3);
    EXPECT_EQ(CDirectory(CVolEntry(Path("/a/b/c")), 1).GetPath().ToUTF8(), "/a/b/");
}

TEST(Paths, TrailingSeparatorsAndSamePaths)
{
    // (path, with a separator added): "/" is the only separator; the empty path stays empty.
    const std::pair<const char*, const char*> added[] = {
        {"", ""}, {"/", "/"}, {"/a", "/a/"}, {"/a/", "/a/"}, {"ü", "ü/"}};
    for (const auto& [path, expected] : added) {
        CString p = Path(path);
        AddTrailingSeparator(p);
        EXPECT_EQ(p.ToUTF8(), expected) << path;
    }
    // (path, with one separator removed): a root keeps its separator; only one goes.
    const std::pair<const char*, const char*> removed[] = {{"", ""},      {"/", "/"},      {"/a", "/a"},
                                                           {"/a/", "/a"}, {"/a//", "/a/"}, {"/ü/", "/ü"}};
    for (const auto& [path, expected] : removed) {
        CString p = Path(path);
        RemoveTrailingSeparator(p);
        EXPECT_EQ(p.ToUTF8(), expected) << path;
        // The character count follows the bytes: one per byte that does not continue a UTF-8 sequence.
        const std::string e(expected);
        EXPECT_EQ(p.GetLength(), std::count_if(e.begin(), e.end(), [](char b) { return (b & 0xC0) != 0x80; })) << path;
    }
    // Same units in the same number; case and a trailing separator count.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } pairs[] = {{"/a/b", "/a/b", true},   {"", "", true},          {"/a/b", "/a/B", false},
                 {"/a/b", "/a/b/", false}, {"/a/b", "/x/b", false}, {"/ä", "/ä", true}};
    for (const auto& c : pairs)
        EXPECT_EQ(SamePath(Path(c.a), Path(c.b)), c.same) << c.a << " " << c.b;
}

TEST_F(Files, MissingFilesAndFolders)
{
    EXPECT_EQ(CodeOf([&] { CFile f(Path(root_ + "/nope")); }), 2u);
    EXPECT_EQ(CodeOf([&] { CFile f(Path(root_)); }), 2u);  // a folder is no file
    EXPECT_EQ(CodeOf([&] { CDirectory d(Path(root_ + "/nope")); }), 267u);
    Write("plain", "x");
    EXPECT_EQ(CodeOf([&] { CDirectory d(Path(root_ + "/plain")); }), 267u);
    EXPECT_EQ(CodeOf([&] { CFile f(Root(), Path("missing"), false); }), 2u);
    EXPECT_EQ(CodeOf([&] { CDirectory d(Root(), Path("missing"), false); }), 267u);
    EXPECT_EQ(CodeOf([&] { CFilePort p(CVolEntry(Path(root_ + "/nope")), 2); }), 2u);
}

TEST_F(Files, CreateFormsAndNoThrowForms)
{
    CFile made(Root(), Path("$$$/Test/FileName=made.txt"), true);
    EXPECT_EQ(made.GetPath().ToUTF8(), root_ + "/made.txt");
    EXPECT_TRUE(made.Exists());
    CDirectory sub(Root(), Path("sub"), true);
    EXPECT_EQ(sub.GetPath().ToUTF8(), root_ + "/sub/");
    EXPECT_TRUE(CDirectory::HasSubdirectory(Root(), Path("sub")));
    EXPECT_FALSE(CDirectory::HasSubdirectory(Root(), Path("made.txt")));

    CFile deep;
    EXPECT_FALSE(CFile::TryGetFromPath(Path(root_ + "/x/y/z.bin"), deep, false));
    EXPECT_TRUE(CFile::TryGetFromPath(Path(root_ + "/x/y/z.bin"), deep, true));
    EXPECT_TRUE(deep.IsFile());
    CDirectory folder;
    EXPECT_TRUE(CDirectory::TryGetFromPath(Path(root_ + "/p/q"), folder, true));
    EXPECT_EQ(folder.GetPath().ToUTF8(), root_ + "/p/q/");
    CDirectory child;
    EXPECT_FALSE(CDirectory::TryGetSubdirectory(folder, Path("r"), child, false));
    EXPECT_TRUE(CDirectory::TryGetSubdirectory(folder, Path("r"), child, true));
    CFile inFolder;
    EXPECT_TRUE(CDirectory::TryGetFile(child, Path("f"), inFolder, true));

    inFolder.Delete();
    EXPECT_FALSE(inFolder.Exists());
    child.Delete();
    EXPECT_FALSE(child.Exists());
    EXPECT_EQ(CodeOf([&] { child.Delete(); }), 2u);
}

TEST_F(Files, ReadingAtTheEnd)
{
    std::string p = Write("data.bin", "abcdef");
    CFile file(Path(p));
    {
        CFilePort port(file, 2);
        char buffer[8];
        EXPECT_EQ(port.ReadAt(buffer, 8, 4), 2u);  // a short read is accepted
        EXPECT_EQ(CodeOf([&] { port.Read(buffer, 1); }), 38u);
        EXPECT_EQ(port.Read(buffer, 0), 0u);
    }
    CFileContainer container(file, 2);
    EXPECT_EQ(container.length, 6u);
    char buffer[8] = {};
    container.Read(buffer, 4);
    EXPECT_STREQ(buffer, "abcd");
    try {
        container.Read(buffer, 3);
        FAIL();
    } catch (const CError& e) {
        EXPECT_TRUE(e.GetError().StartsWith("$$$/Tarvik/Container/Error/EndOfData="));
    }
    EXPECT_EQ(container.position, 4u);
}

TEST_F(Files, WritingThroughPortsWithoutShareModes)
{
    std::string p = Write("rw.bin", "0123");
    CFile file(Path(p));
    CFilePort writer(file, 1);
    CFilePort other(file, 1);  // nothing keeps a second writer out here
    writer.WriteAt("xy", 2, 1);
    char buffer[4];
    other.ReadAt(buffer, 4, 0);
    EXPECT_EQ(std::string(buffer, 4), "0xy3");
    writer.SetSize(10);
    EXPECT_EQ(writer.GetSize(), 10u);
    EXPECT_EQ(writer.GetPosition(), 10u);
    writer.MoveWritePosition(-9);
    writer.Write("Z", 1);
    other.ReadAt(buffer, 2, 0);
    EXPECT_EQ(std::string(buffer, 2), "0Z");

    CFileContainer container(&writer);
    container.SetPosition(8);
    container.Write("END", 3);
    EXPECT_EQ(container.length, 11u);
    EXPECT_EQ(writer.GetSize(), 11u);
    EXPECT_EQ(CodeOf([&] {
                  CFilePort readOnly(file, 2);
                  readOnly.Write("q", 1);
              }),
              6u);  // EBADF
    EXPECT_EQ(CodeOf([&] { CFilePort dir(CVolEntry(Path(root_)), 2); }), 5u);
}

TEST_F(Files, OffsetOperationsMoveFromTheCurrentPosition)
{
    std::string p = Write("offsets.bin", "0123456789");
    CFile file(Path(p));
    CFilePort port(file, 1);
    port.SetWritePosition(2);
    // From position 2, +3 lands on 5; the write then leaves the position at 7.
    port.WriteAtOffset("ab", 2, 3);
    EXPECT_EQ(port.GetPosition(), 7u);
    char buffer[3] = {};
    // From 7, -6 lands on 1: bytes 1, 2, 3.
    EXPECT_EQ(port.ReadAtOffset(buffer, 3, -6), 3u);
    EXPECT_EQ(std::string(buffer, 3), "123");
    EXPECT_EQ(port.GetPosition(), 4u);
    EXPECT_EQ(port.ReadAtOffset(buffer, 3, 0), 3u);
    EXPECT_EQ(std::string(buffer, 3), "4ab");
    // Reading from past the end gives the end-of-file error.
    EXPECT_EQ(CodeOf([&] { port.ReadAtOffset(buffer, 1, 100); }), 38u);
    std::ifstream check(p, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(check), {}), "01234ab789");
}

TEST_F(Files, TimesAreFileTimes)
{
    std::string p = Write("t", "x");
    struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(p.c_str(), times), 0);
    CFile file(Path(p));
    EXPECT_EQ(file.GetModificationTime(), 126444736000000000ull);
    EXPECT_EQ(file.GetAccessTime(), 126444736000000000ull);
    EXPECT_GT(file.GetCreationTime(), 0u);
    uint64_t c = 1, m = 1, a = 1;
    CVolEntry(Path(root_ + "/none")).GetTimes(&c, &m, &a);
    EXPECT_EQ(c + m + a, 0u);
}

TEST_F(Files, SpecialFolders)
{
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    std::string saved = oldXdg ? oldXdg : "";
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    CDirectory appData(CDirectory::kApplicationData);
    EXPECT_EQ(appData.GetPath().ToUTF8(), root_ + "/config/");
    EXPECT_TRUE(appData.Exists());  // made when missing
    if (oldXdg)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");

    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string program(exe, static_cast<size_t>(n));
    program.resize(program.rfind('/') + 1);
    EXPECT_EQ(CDirectory(CDirectory::kProgramFiles).GetPath().ToUTF8(), program);
    EXPECT_TRUE(CDirectory(CDirectory::kTemporary).Exists());
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    const std::string cwd = std::string(buffer).back() == '/' ? buffer : std::string(buffer) + "/";
    EXPECT_EQ(CDirectory(0).GetPath().ToUTF8(), cwd);
}

TEST_F(Files, Volumes)
{
    CVolume volume{CVolEntry(Path(root_))};
    std::string root = volume.GetRootPath().ToUTF8();
    EXPECT_EQ((root_ + "/").compare(0, root.size(), root), 0);
    EXPECT_TRUE(volume.IsAvailable());
    EXPECT_GT(volume.GetTotalBytes(), 0u);
    EXPECT_LE(volume.GetFreeBytes(), volume.GetTotalBytes());
    EXPECT_EQ(volume.GetAttributes(), 0x10u);
    CDirectory rootDir;
    volume.GetRootDirectory(rootDir);
    EXPECT_TRUE(rootDir.Exists());
    ASSERT_GE(CountLogicalDrives(), 1u);
    CVolume first(1, 0);
    EXPECT_TRUE(first.GetRootPath().HasText());
    EXPECT_EQ(CodeOf([] { CVolume v(1, 100000); }), 15u);
    EXPECT_TRUE(CDirectory(CDirectory::kSystem).IsDirectory());
    EXPECT_TRUE(CDirectory(CVolEntry(Path("/")), 0).IsRoot());
}

TEST(FileTypeSet, SharedRecord)
{
    CFileTypeSet set = CFileTypeSet::Create();
    set.AddExtension(CFileTypeSet::ExtensionToCode(Path("jpg")));
    set.AddType(0x4A504547u);
    CFileTypeSet copy(set);
    copy.AddExtension(CFileTypeSet::ExtensionToCode(Path("jpeg")));
    EXPECT_EQ(set.GetExtensionCount(), 2u);
    EXPECT_EQ(set.GetExtension(1), 0x4A504547u);
    EXPECT_EQ(set.GetExtension(2), 0u);
    EXPECT_EQ(set.GetTypeCount(), 1u);
    copy.Release();
    EXPECT_EQ(set.GetExtensionCount(), 2u);
}

TEST_F(Files, TemporaryFilesAreUniqueAndOpen)
{
    std::string a, b;
    int fa = -1, fb = -1;
    ASSERT_EQ(platform::os::CreateTempFile(root_, "vh", a, fa), 0);
    ASSERT_EQ(platform::os::CreateTempFile(root_ + "/", "vh", b, fb), 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.compare(0, root_.size() + 3, root_ + "/vh"), 0);
    EXPECT_EQ(write(fa, "x", 1), 1);
    close(fa);
    close(fb);
    EXPECT_EQ(CFile(Path(a)).GetPath().ToUTF8(), a);
    EXPECT_NE(platform::os::CreateTempFile(root_ + "/missing", "vh", a, fa), 0);
}

TEST(Paths, FoldersOfAVolumeByKind)
{
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    const std::string cwd = std::string(buffer).back() == '/' ? buffer : std::string(buffer) + "/";
    const std::string temporary = CDirectory(2).GetPath().ToUTF8();
    const CVolume temporaryVolume(CVolEntry(CDirectory(2).GetPath()));
    // /proc is a mount of its own on every Linux system, so never the temporary folder's.
    const CVolume procVolume(CVolEntry(Path("/proc/self")));
    const struct {
        const CVolume& volume;
        int kind;
        std::string expected;
    } cases[] = {
        {temporaryVolume, 2, temporary}, {temporaryVolume, 3, temporary},
        {temporaryVolume, 4, temporary}, {procVolume, 2, "/proc/"},
        {procVolume, 4, "/proc/"},       {procVolume, 1, "/usr/lib/"},
        {procVolume, 10, "/usr/"},       {procVolume, 7, cwd},
        {temporaryVolume, 0, cwd},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDirectory(c.volume, c.kind).GetPath().ToUTF8(), c.expected) << c.kind;
}

TEST_F(Files, EntriesExistAsTheirKind)
{
    const std::string file = Write("present", "x");
    EXPECT_TRUE(CVolEntry(Path(file)).EntryExists());
    EXPECT_TRUE(CVolEntry(Path(root_)).EntryExists());
    EXPECT_FALSE(CVolEntry(Path(root_ + "/absent")).EntryExists());
    EXPECT_TRUE(Root().EntryExists());
    EXPECT_TRUE(CFile(Path(file)).EntryExists());
}
