// Files, folders and memory from the system, checked against the system calls themselves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/File.h"
#include "platform/os/Folder.h"
#include "platform/os/Memory.h"

namespace platform::os {
namespace {

// Owns a fresh folder under /tmp for one test and deletes it with its contents on destruction.
// When the folder cannot be made, the path stays empty.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp overwrites the six X's in place, so the name has to be a writable array and not
        // a string literal.
        char name[] = "/tmp/kvfileXXXXXX";
        if (::mkdtemp(name))
            path_ = name;
    }
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& Path() const { return path_; }
    // Returns the full path even if the file could not be opened. An existing file of that name is
    // truncated first.
    std::string Add(const std::string& name, const std::string& text) const
    {
        const std::string full = path_ + "/" + name;
        FILE* f = std::fopen(full.c_str(), "w");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return full;
    }

private:
    std::string path_;
};

TEST(FileTest, StatsFollowLinksOrNotAndMatchTheSystem)
{
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string file = folder.Add("data", "12345");
    const std::string link = folder.Path() + "/link";
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    // Reference values: stat goes through a link to the file behind it, while lstat describes the
    // link itself, so the two inodes differ.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    struct stat lst {};
    ASSERT_EQ(::lstat(link.c_str(), &lst), 0);

    FileInfo followed, own, opened;
    ASSERT_EQ(StatPath(link, followed), 0);
    EXPECT_TRUE(followed.isRegularFile);
    EXPECT_FALSE(followed.isSymbolicLink);
    // Five bytes is the length of "12345" in the target. The link's own size would be the length
    // of the path it stores.
    EXPECT_EQ(followed.size, 5u);
    EXPECT_EQ(followed.device, uint64_t(st.st_dev));
    EXPECT_EQ(followed.inode, uint64_t(st.st_ino));
    EXPECT_EQ(followed.mode, uint32_t(st.st_mode));
    // Seconds are widened to 64 bits before scaling; 2 s and 5 ns give 2000000005.
    EXPECT_EQ(followed.changeNs, int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);

    ASSERT_EQ(StatLink(link, own), 0);
    EXPECT_TRUE(own.isSymbolicLink);
    EXPECT_FALSE(own.isRegularFile);
    EXPECT_EQ(own.inode, uint64_t(lst.st_ino));

    int fd = -1;
    // The open file must report the same inode as the path, which ties the descriptor form to the
    // path form.
    ASSERT_EQ(OpenFile(file, FileAccess::Read, false, fd), 0);
    ASSERT_EQ(StatOpenFile(fd, opened), 0);
    EXPECT_EQ(opened.inode, uint64_t(st.st_ino));
    EXPECT_EQ(CloseFile(fd), 0);

    FileInfo folderInfo;
    ASSERT_EQ(StatPath(folder.Path(), folderInfo), 0);
    EXPECT_TRUE(folderInfo.isDirectory);
    EXPECT_FALSE(folderInfo.isRegularFile);
    // A failed call answers with the errno value as its result, so no test has to read errno after
    // it.
    EXPECT_EQ(StatLink(folder.Path() + "/missing", own), ENOENT);
    EXPECT_EQ(StatOpenFile(-1, opened), EBADF);
}

TEST(FileTest, OpensAFifoWithoutWaitingAndReadsAtAnOffset)
{
    TempFolder folder;
    const std::string fifo = folder.Path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int fd = -1;
    // With no writer a plain open would wait for one.
    ASSERT_EQ(OpenFileNoWait(fifo, fd), 0);
    FileInfo info;
    ASSERT_EQ(StatOpenFile(fd, info), 0);
    // The open that does not wait accepts a fifo, so a caller that wants a regular file has to
    // check this flag afterwards.
    EXPECT_FALSE(info.isRegularFile);
    EXPECT_EQ(CloseFile(fd), 0);
    EXPECT_EQ(OpenFileNoWait(folder.Path() + "/missing", fd), ENOENT);
    // The plain open refuses it at once, to read or to write.
    for (bool create : {false, true}) {
        for (FileAccess access : {FileAccess::Read, FileAccess::ReadWrite}) {
            EXPECT_EQ(OpenFile(fifo, access, create, fd), EINVAL);
            // A refused open leaves -1 in fd, so the number of a descriptor closed earlier cannot
            // be mistaken for an open one.
            EXPECT_EQ(fd, -1);
        }
    }

    const std::string file = folder.Add("digits", "0123456789");
    ASSERT_EQ(OpenFileNoWait(file, fd), 0);
    char buffer[4] = {};
    size_t got = 0;
    // From offset 6, four of the ten bytes remain, which fills the buffer exactly.
    ASSERT_EQ(ReadFileAt(fd, buffer, sizeof buffer, 6, got), 0);
    EXPECT_EQ(std::string(buffer, got), "6789");
    // Reading past the end is no error: the call succeeds with a count of 0, and that is how a
    // caller recognises the end of the file.
    ASSERT_EQ(ReadFileAt(fd, buffer, sizeof buffer, 20, got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);  // the position stays
    // File offsets are signed 64-bit values here, so INT64_MAX + 1 cannot be expressed as one and
    // is refused before it could turn negative.
    EXPECT_EQ(ReadFileAt(fd, buffer, 1, uint64_t(INT64_MAX) + 1, got), EINVAL);
    EXPECT_EQ(CloseFile(fd), 0);
    EXPECT_EQ(ReadFileAt(fd, buffer, 1, 0, got), EBADF);
}

TEST(FileTest, ResolvesPathsAndJudgesUpdates)
{
    TempFolder folder;
    const std::string file = folder.Add("doc", "x");
    const std::string link = folder.Path() + "/alias";
    // The link target is relative, so it resolves from the link's own folder and not from the
    // current directory.
    ASSERT_EQ(::symlink("doc", link.c_str()), 0);
    // The expected path comes from realpath because the temporary folder's path may itself contain
    // links. With a null buffer it allocates the result, which the caller frees.
    char* real = ::realpath(file.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string expected = real;
    std::free(real);
    std::string out;
    ASSERT_EQ(ResolvePath(folder.Path() + "/./alias", out), 0);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ResolvePath(folder.Path() + "/missing", out), ENOENT);

    EXPECT_EQ(CheckUpdatable(link), 0);
    EXPECT_EQ(CheckUpdatable(folder.Path() + "/missing"), ENOENT);
    // Permission bits do not stop root, so the refusals below would not occur. The checks above
    // hold for any user and have already run.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write anything";
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(CheckUpdatable(file), EACCES);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // Without write permission on the folder no entry can be added or renamed in it. The file is
    // writable again by now, so the refusal can come only from the folder.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
    EXPECT_EQ(CheckUpdatable(file), EACCES);  // the folder refuses the replacement
    // Write permission has to return before the TempFolder destructor runs, or it could not delete
    // the file inside.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0700), 0);
}

TEST(FolderTest, ListsNamesAndMakesPrivateFolders)
{
    TempFolder folder;
    folder.Add("b", "");
    folder.Add(".hidden", "");
    const std::string sub = folder.Path() + "/a";
    ASSERT_EQ(CreatePrivateFolderAt(sub), 0);
    struct stat st {};
    ASSERT_EQ(::stat(sub.c_str(), &st), 0);
    // The mask drops the file type bits; what is left must give the owner full access and nobody
    // else any.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(CreatePrivateFolderAt(sub), EEXIST);

    std::vector<std::string> names;
    ASSERT_EQ(ListFolder(folder.Path(), names), 0);
    // The system lists a folder in no particular order, so the names are sorted before comparing.
    // The expected list has the hidden file but neither "." nor "..".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a", "b"}));
    // The vector still holds three names from the previous listing, so an empty result also proves
    // that old contents are dropped.
    ASSERT_EQ(ListFolder(sub, names), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(ListFolder(folder.Path() + "/missing", names), ENOENT);
    EXPECT_EQ(ListFolder(folder.Path() + "/b", names), ENOTDIR);
}

TEST(MemoryTest, HugeMappingsAreAlignedZeroedAndWritable)
{
    constexpr uint64_t kTwoMB = uint64_t(2) << 20;
    // Each pair is the requested size and the mapped size, rounded up to whole 2 MB units: 1 byte
    // takes 2 MB, an exact 2 MB stays, one byte more takes 4 MB, and 10 MB less 7 bytes takes 10
    // MB.
    const uint64_t cases[][2] = {{1, kTwoMB}, {kTwoMB, kTwoMB}, {kTwoMB + 1, 2 * kTwoMB}, {5 * kTwoMB - 7, 5 * kTwoMB}};
    for (const auto& c : cases) {
        uint64_t mapped = 0;
        auto* p = static_cast<uint8_t*>(MapHugeAligned(c[0], mapped));
        ASSERT_NE(p, nullptr) << c[0];
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kTwoMB, 0u) << c[0];
        EXPECT_EQ(mapped, c[1]) << c[0];
        EXPECT_EQ(p[0], 0);
        // This byte can lie beyond the requested size, so the whole rounded length must be zeroed
        // and usable.
        EXPECT_EQ(p[mapped - 1], 0);
        p[0] = 1;
        p[mapped - 1] = 2;
        // Unmapping takes the rounded length that was reported, not the size asked for.
        UnmapMemory(p, mapped);
    }
    uint64_t mapped = 0;
    EXPECT_EQ(MapHugeAligned(0, mapped), nullptr);
}

TEST(MemoryTest, BlockSizesAndPhysicalMemoryMatchTheSystem)
{
    void* block = std::malloc(100);
    ASSERT_NE(block, nullptr);
    // The allocator may round a request up, so 100 is only a lower bound.
    EXPECT_GE(AllocatedBlockSize(block), 100u);
    std::free(block);
    const uint64_t expected = uint64_t(::sysconf(_SC_PHYS_PAGES)) * uint64_t(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(PhysicalMemoryBytes(), expected);
    EXPECT_GT(PhysicalMemoryBytes(), 0u);
}

}  // namespace
}  // namespace platform::os
