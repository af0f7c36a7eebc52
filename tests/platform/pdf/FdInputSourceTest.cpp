// Our block-reading source against qpdf's own file source: the same file, the same
// random walk of seeks, reads and end-of-line searches, the same answers, with line
// ends placed across the edges of our blocks.
#include "platform/xmp/FdInputSource.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <qpdf/FileInputSource.hh>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace platform::pdf {

using kvxmp::FdInputSource;
namespace {

std::string MakeContent()
{
    std::mt19937 random(7);
    std::string bytes(3 * 65536 + 123, 'a');
    for (char& c : bytes)
        c = "abc \r\n"[random() % 6 == 0 ? 4 + random() % 2 : random() % 4];
    // Runs of line ends that start before a block edge and end after it.
    for (size_t edge : {size_t(65536), size_t(2 * 65536)})
        bytes.replace(edge - 3, 7, "\r\n\r\n\n\r\n");
    bytes.replace(bytes.size() - 2, 2, "\r\n");
    return bytes;
}

TEST(FdInputSource, AnswersAsQpdfsFileSourceDoes)
{
    const std::string path = (std::filesystem::temp_directory_path() / "kv-fd-input-source.bin").string();
    const std::string content = MakeContent();
    std::ofstream(path, std::ios::binary) << content;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FdInputSource ours(fd, path);
    FileInputSource theirs(path.c_str());
    const qpdf_offset_t size = qpdf_offset_t(content.size());
    const qpdf_offset_t edges[] = {0, 65530, 65533, 65536, 131069, 131072, size - 3, size};

    std::mt19937 random(11);
    for (int step = 0; step < 4000; ++step) {
        SCOPED_TRACE(step);
        switch (random() % 6) {
            case 0: {
                qpdf_offset_t to = random() % 2 ? edges[random() % 8] : qpdf_offset_t(random() % (size + 1));
                ours.seek(to, SEEK_SET);
                theirs.seek(to, SEEK_SET);
                break;
            }
            case 1: {
                qpdf_offset_t back = -qpdf_offset_t(random() % 100);
                ours.seek(back, SEEK_END);
                theirs.seek(back, SEEK_END);
                break;
            }
            case 2: {
                size_t length = random() % 3 ? random() % 64 : random() % 150000;
                std::string a(length, '\0'), b(length, '\0');
                size_t gotA = ours.read(a.data(), length);
                size_t gotB = theirs.read(b.data(), length);
                ASSERT_EQ(gotA, gotB);
                ASSERT_EQ(a.substr(0, gotA), b.substr(0, gotB));
                ASSERT_EQ(ours.getLastOffset(), theirs.getLastOffset());
                break;
            }
            case 3:
                ASSERT_EQ(ours.findAndSkipNextEOL(), theirs.findAndSkipNextEOL());
                ASSERT_EQ(ours.getLastOffset(), theirs.getLastOffset());
                break;
            case 4: {
                // qpdf only ever gives back the byte it has just read.
                char a = 0, b = 0;
                ASSERT_EQ(ours.read(&a, 1), theirs.read(&b, 1));
                ASSERT_EQ(a, b);
                if (ours.getLastOffset() < ours.tell()) {
                    ours.unreadCh(a);
                    theirs.unreadCh(b);
                }
                break;
            }
            default: {
                qpdf_offset_t by = qpdf_offset_t(random() % 200) - 100;
                if (ours.tell() + by < 0)
                    break;
                ours.seek(by, SEEK_CUR);
                theirs.seek(by, SEEK_CUR);
            }
        }
        ASSERT_EQ(ours.tell(), theirs.tell());
    }
    std::filesystem::remove(path);
}

TEST(FdInputSource, RefusesASeekBeforeTheStart)
{
    const std::string path = (std::filesystem::temp_directory_path() / "kv-fd-input-source-short.bin").string();
    std::ofstream(path, std::ios::binary) << "%PDF-1.4\n";
    FdInputSource ours(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path);
    EXPECT_THROW(ours.seek(-10, SEEK_END), std::runtime_error);
    EXPECT_THROW(ours.seek(-1, SEEK_SET), std::runtime_error);
    std::filesystem::remove(path);
}

// A bounded reading reads the file until its check says stop, and from then on every
// read fails (a library loop that retries reads nothing more), whether its reads ask for a
// block's worth or a few bytes at a time.
TEST(FdInputSource, ABoundedReadingStopsForGoodWhenItsCheckSaysSo)
{
    const std::string path = (std::filesystem::temp_directory_path() / "kv-fd-input-source-bound.bin").string();
    const std::string content = MakeContent();
    std::ofstream(path, std::ios::binary) << content;
    struct Case {
        const char* what;
        size_t chunk;  // bytes a read asks for: a block's worth, or a few within one
        int allowed;   // the check's answers of "go on" before it says stop
    };
    for (const Case& c : {Case{"block by block", 65536, 1}, Case{"small reads within a block", 16, 3}}) {
        SCOPED_TRACE(c.what);
        FdInputSource ours(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path);
        int asked = 0;
        ours.Bound([&asked, &c]() -> int32_t { return ++asked > c.allowed ? 7 : 0; });
        std::string read;
        std::string chunk(c.chunk, '\0');
        bool threw = false;
        try {
            for (;;) {
                const size_t got = ours.read(chunk.data(), chunk.size());
                if (got == 0)
                    break;
                read.append(chunk, 0, got);
            }
        } catch (const std::runtime_error&) {
            threw = true;
        }
        EXPECT_TRUE(threw);
        EXPECT_EQ(ours.Stopped(), 7);
        EXPECT_LT(read.size(), content.size());
        EXPECT_EQ(read, content.substr(0, read.size()));
        // Stopped for good: a seek back and a read again fail too, the check not asked again.
        const int before = asked;
        ours.seek(0, SEEK_SET);
        EXPECT_THROW(ours.read(chunk.data(), chunk.size()), std::runtime_error);
        EXPECT_EQ(asked, before);
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace platform::pdf
