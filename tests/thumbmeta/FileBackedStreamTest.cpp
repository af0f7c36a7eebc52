/*
 * Exercises a stream that keeps its data in a temporary file: reading, seeking and writing,
 * independent readers over the same data, and removal of the files on closing or at process exit.
 * The fixture points TMPDIR at a fresh folder before a stream is made, so the tests can list what
 * is on disk. Streams are also entered in a shared registry that CloseAllStreams empties.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/thumbmeta/Fixtures.h"
#include "thumbmeta/FileBackedStream.h"

using namespace ThumbMetaLib;
using ThumbMetaLib::testing::TempFolder;
namespace fx = ThumbMetaLib::testing;

namespace {

// Every file below the folder, recursively.
std::vector<std::string> FilesUnder(const std::string& folder)
{
    std::vector<std::string> found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + "/" + name;
            struct stat st;
            // Uses lstat, so a symbolic link is listed as an entry and not followed.
            if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                // Folders are listed too, with a trailing slash, so the counts in the tests
                // include the streams' private folder.
                found.push_back(path + "/");
                for (const std::string& inner : FilesUnder(path))
                    found.push_back(inner);
            } else {
                found.push_back(path);
            }
        }
        closedir(d);
    }
    return found;
}

uint64_t SizeOnDisk(const std::string& path)
{
    // A file that cannot be examined counts as 0 bytes, the same as an empty one.
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Values wrap after 255; Counting(64, 100) runs from 100 to 163, so a byte's value tells its
// offset.
std::vector<uint8_t> Counting(uint32_t n, uint8_t from = 0)
{
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = uint8_t(from + i);
    return v;
}

class FileBackedStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = getenv("TMPDIR");
        saved = old ? old : "";
        // Kept apart from the saved text so that an unset TMPDIR is unset again rather than
        // restored as empty.
        hadTmp = old != nullptr;
        setenv("TMPDIR", folder.path.c_str(), 1);
    }
    void TearDown() override
    {
        // Clears the registry and the files while the temporary folder still exists, so that one
        // test's streams do not count in the next.
        FileBackedNXOStream::CloseAllStreams();
        if (hadTmp)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    TempFolder folder;
    std::string saved;
    bool hadTmp = false;
};

TEST_F(FileBackedStreamTest, ReadsStopAtTheWrittenLength)
{
    FileBackedNXOStream stream;
    const std::vector<uint8_t> data = Counting(50, 1);
    stream.Write(data.data(), 50);
    EXPECT_EQ(stream.Length(), 50u);
    stream.Seek(10, ClientPositionableStream::kFromStart);
    std::vector<uint8_t> got(100, 0xAA);
    // Only 40 bytes lie between position 10 and length 50; the byte after them must keep its 0xAA.
    EXPECT_EQ(stream.Read(got.data(), 100), 40u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 40), std::vector<uint8_t>(data.begin() + 10, data.end()));
    EXPECT_EQ(got[40], 0xAA);
    EXPECT_EQ(stream.Read(got.data(), 100), 0u);
    EXPECT_EQ(stream.Mark(), 50u);

    // A write of nothing changes nothing.
    stream.Seek(5, ClientPositionableStream::kFromStart);
    stream.Write(data.data(), 0);
    EXPECT_EQ(stream.Mark(), 5u);
    EXPECT_EQ(stream.Length(), 50u);
    EXPECT_EQ(SizeOnDisk(stream.FilePath()), 50u);
}

TEST_F(FileBackedStreamTest, SeekOrigins)
{
    FileBackedNXOStream stream;
    const std::vector<uint8_t> data = Counting(30);
    stream.Write(data.data(), 30);
    struct Case {
        int32_t offset, origin;
        uint32_t expected;
    } cases[] = {
        {7, 0, 7}, {5, 1, 12}, {-4, 1, 8}, {-10, 2, 20}, {0, 2, 30}, {99, 3, 30}, {-30, 2, 0},
    };
    for (const Case& c : cases) {
        stream.Seek(c.offset, c.origin);
        EXPECT_EQ(stream.Mark(), c.expected) << c.offset << " from " << c.origin;
    }
    stream.Seek(3, 0);
    stream.Rewind();
    EXPECT_EQ(stream.Mark(), 0u);
}

TEST_F(FileBackedStreamTest, SeekingBeyondTheLengthExtendsTheFileNotTheLength)
{
    FileBackedNXOStream stream;
    const std::vector<uint8_t> data = Counting(20);
    stream.Write(data.data(), 20);
    stream.Seek(100, ClientPositionableStream::kFromStart);
    // The seek grows the file to 100 bytes while the length stays 20, so reading at 100 gives
    // nothing and leaves the position there.
    EXPECT_EQ(SizeOnDisk(stream.FilePath()), 100u);
    EXPECT_EQ(stream.Length(), 20u);
    uint8_t byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1), 0u);
    const uint8_t seven = 7;
    stream.Write(&seven, 1);
    // One byte written at offset 100 makes the length 101, which brings the gap from 20 to 100
    // inside the stream.
    EXPECT_EQ(stream.Length(), 101u);
    stream.Seek(100, ClientPositionableStream::kFromStart);
    EXPECT_EQ(stream.Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 7);
}

TEST_F(FileBackedStreamTest, IndependentReaders)
{
    FileBackedNXOStream stream;
    const std::vector<uint8_t> data = Counting(64, 100);
    stream.Write(data.data(), 64);
    stream.Seek(33, ClientPositionableStream::kFromStart);
    // Readers begin at 0 whatever the stream's own position, here 33, and c shows that a reader
    // can itself make another.
    std::unique_ptr<ClientPositionableStream> a(stream.CreateIndependentlyPositionableStream());
    std::unique_ptr<ClientPositionableStream> b(stream.CreateIndependentlyRewindableStream());
    std::unique_ptr<ClientPositionableStream> c(a->CreateIndependentlyPositionableStream());
    uint8_t got[16];
    EXPECT_EQ(a->Read(got, 10), 10u);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 10), std::vector<uint8_t>(data.begin(), data.begin() + 10));
    b->Seek(-6, ClientPositionableStream::kFromEnd);
    // Six bytes from the end of 64 is position 58, so a request for 16 gives 6.
    EXPECT_EQ(b->Read(got, 16), 6u);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 6), std::vector<uint8_t>(data.end() - 6, data.end()));
    EXPECT_EQ(a->Read(got, 4), 4u);
    // Still continues from a's own offset 10, although b has read in between.
    EXPECT_EQ(got[0], data[10]);
    EXPECT_EQ(a->Mark(), 14u);
    EXPECT_EQ(b->Mark(), 64u);
    EXPECT_EQ(c->Mark(), 0u);
    // The stream's own position is where it was, and a reader writes nothing.
    EXPECT_EQ(stream.Mark(), 33u);
    c->Write(data.data(), 10);
    EXPECT_EQ(stream.Length(), 64u);
    EXPECT_EQ(stream.Read(got, 1), 1u);
    EXPECT_EQ(got[0], data[33]);
}

TEST_F(FileBackedStreamTest, CloseAllStreamsRemovesEveryFile)
{
    auto first = std::make_unique<FileBackedNXOStream>();
    auto second = std::make_unique<FileBackedNXOStream>();
    const std::vector<uint8_t> data = Counting(10);
    first->Write(data.data(), 10);
    EXPECT_EQ(FileBackedNXOStream::RegisteredCountForTesting(), 2u);
    // Made within the same millisecond or not, the names differ.
    EXPECT_NE(first->FilePath(), second->FilePath());
    // A search limited to position 0 is a prefix test: the file must lie under the TMPDIR set by
    // the fixture.
    EXPECT_EQ(first->FilePath().rfind(folder.path, 0), 0u);
    EXPECT_NE(first->FilePath().find("_YKF"), std::string::npos);
    // The files live in a folder only this user can enter.
    const std::string dir = first->FilePath().substr(0, first->FilePath().rfind('/'));
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Two files and the private folder that holds them.
    EXPECT_EQ(FilesUnder(folder.path).size(), 3u);

    FileBackedNXOStream::CloseAllStreams();
    EXPECT_EQ(FileBackedNXOStream::RegisteredCountForTesting(), 0u);
    // Empty means that the private folder has gone as well as the files.
    EXPECT_TRUE(FilesUnder(folder.path).empty());
    // Closed streams read nothing and only move on writes.
    EXPECT_FALSE(first->IsOpen());
    uint8_t byte;
    first->Seek(0, ClientPositionableStream::kFromStart);
    EXPECT_EQ(first->Read(&byte, 1), 0u);
    first->Write(data.data(), 10);
    EXPECT_EQ(first->Mark(), 0u);
    // Destroying streams after the closing must neither fail nor bring files back.
    first.reset();
    second.reset();
    EXPECT_TRUE(FilesUnder(folder.path).empty());

    // A stream destroyed before the closing leaves the registry at once.
    {
        // Streams can be made again after CloseAllStreams, and the registry counts them from 0.
        FileBackedNXOStream gone;
        EXPECT_EQ(FileBackedNXOStream::RegisteredCountForTesting(), 1u);
    }
    EXPECT_EQ(FileBackedNXOStream::RegisteredCountForTesting(), 0u);
    // With nothing registered the call must still leave no private folder behind.
    FileBackedNXOStream::CloseAllStreams();
    EXPECT_TRUE(FilesUnder(folder.path).empty());
}

TEST_F(FileBackedStreamTest, NoFileIsLeftAtExit)
{
    // The clean-up under test happens when a process ends, so a child process does the exiting and
    // the parent inspects the folder.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Streams that nobody closes: the exit-time clean-up removes their files.
        static FileBackedNXOStream* kept[2];
        kept[0] = new FileBackedNXOStream();
        const uint8_t byte = 1;
        kept[0]->Write(&byte, 1);
        kept[1] = new FileBackedNXOStream();
        // Uses exit, not _exit, so that exit-time handlers run. The status is 0 only if the folder
        // and both files existed at this point; without that check an empty folder afterwards
        // would prove nothing.
        exit(FilesUnder(folder.path).size() == 3 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(FilesUnder(folder.path).empty());
}

TEST_F(FileBackedStreamTest, ATemporaryFolderThatCannotHoldFilesFailsConstruction)
{
    const std::string notAFolder = folder.File("plain");
    fx::WriteBytes(notAFolder, {1, 2, 3});
    // TMPDIR now names a plain file, so nothing can be created beneath it. The constructor must
    // throw and leave no entry in the registry.
    setenv("TMPDIR", notAFolder.c_str(), 1);
    EXPECT_ANY_THROW(FileBackedNXOStream());
    EXPECT_EQ(FileBackedNXOStream::RegisteredCountForTesting(), 0u);
}

}  // namespace
