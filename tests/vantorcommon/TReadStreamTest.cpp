/*
 * Tests reading through TReadStream, which moves the position of a container it either made for a
 * file or borrowed, and through TBufferedReadContainer, which serves reads from a window of fixed
 * size. File contents are chosen so that a byte shows which offset it came from. Errors are
 * expected as exceptions, after which the container must still be usable.
 */
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "framework/core/CException.h"
#include "vantorcommon/TReadStream.h"

#include <unistd.h>

#include <string>

namespace {

TEST(TReadStream, SeeksWithinTheFile)
{
    pluginhost_testing::TempFolder t;
    std::string path = t.File("data.bin", "0123456789");
    Tarvik::CFile file{Tarvik::CString(path.c_str())};
    // The caller owns the stream that CreateForFile returns.
    std::unique_ptr<VantorCommon::TReadStream> stream(VantorCommon::TReadStream::CreateForFile(file));
    ASSERT_NE(stream, nullptr);
    Tarvik::CContainer* c = stream->GetContainer();
    EXPECT_EQ(c->GetLength(), 10u);
    EXPECT_EQ(c->GetPosition(), 0u);
    stream->Seek(4);
    // Each digit equals its own offset, so '4' proves that the seek on the stream moved the
    // container.
    EXPECT_EQ(c->ReadUInt8(), '4');
    // The end itself, offset 10 of 10 bytes, is a valid position. Offset 11 raises and leaves the
    // position where it was.
    stream->Seek(10);
    EXPECT_EQ(c->GetPosition(), 10u);
    EXPECT_THROW(stream->Seek(11), Tarvik::CError);
    EXPECT_EQ(c->GetPosition(), 10u);
}

TEST(TReadStream, BorrowedContainerIsNotDeleted)
{
    Tarvik::CMemoryContainer memory;
    memory.SetLength(4);
    {
        // With false the stream must leave the container alone; deleting this one, which lives on
        // the stack, would be fatal. The position set through the stream stays after the stream
        // has gone.
        VantorCommon::TReadStream stream(&memory, false);
        stream.SetPosition(2);
    }
    EXPECT_EQ(memory.GetPosition(), 2u);
}

TEST(TReadStream, MissingFileRaises)
{
    Tarvik::CFile missing;
    Tarvik::CFile::TryGetFromPath(Tarvik::CString("/nonexistent/file.bin"), missing, false);
    // The delete frees the stream should the call return one instead of raising.
    EXPECT_THROW(delete VantorCommon::TReadStream::CreateForFile(missing), Tarvik::CException);
}

}  // namespace

namespace {

// Multiplying by 131 alone would repeat every 256 bytes; adding i / 251 breaks that. Byte 0 is 0
// but byte 256 is 1, so data from a wrong window is noticed.
std::string Pattern(size_t n)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xFF);
    return bytes;
}

TEST(TBufferedReadContainer, ReadsWhatTheFileHoldsAtAnyPlaceAndSize)
{
    pluginhost_testing::TempFolder t;
    const std::string content = Pattern(1000);
    std::string path = t.File("data.bin", content);
    Tarvik::CFile file{Tarvik::CString(path.c_str())};
    // A window of 64 bytes, its own or the caller's (which must not be written outside
    // its bounds): reads inside one window, across windows, as large as the window and
    // larger, backwards, and up to the last byte.
    std::string callers(64 + 2 * 16, '#');
    VantorCommon::TBufferedReadContainer own(file, 64);
    // The window starts 16 bytes into the 96-byte string, leaving 16 '#' bytes on each side as
    // guards.
    VantorCommon::TBufferedReadContainer lent(file, reinterpret_cast<uint8_t*>(callers.data()) + 16, 64);
    for (VantorCommon::TBufferedReadContainer* c : {&own, &lent}) {
        ASSERT_EQ(c->GetLength(), 1000u);
        struct Case {
            uint64_t at;
            uint32_t count;
        } cases[] = {{0, 1},   {1, 10},   {60, 10},  {70, 64},  {10, 200}, {5, 3},
                     {999, 1}, {936, 64}, {0, 1000}, {500, 63}, {499, 2}};
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << (c == &own) << " " << k.at << "+" << k.count);
            c->SetPosition(k.at);
            std::string got(k.count, '\0');
            c->Read(got.data(), k.count);
            EXPECT_EQ(content.substr(k.at, k.count), got);
            // The position must advance by exactly the count, whether or not the window was used.
            EXPECT_EQ(c->GetPosition(), k.at + k.count);
        }
        c->SetPosition(990);
        char past[11];
        // 990 + 11 is 1001, one byte past the end: the read raises instead of returning the ten
        // bytes there are.
        EXPECT_THROW(c->Read(past, 11), Tarvik::CException);
        EXPECT_THROW(c->Write(past, 1), Tarvik::CException);
    }
    EXPECT_EQ(std::string(16, '#'), callers.substr(0, 16));
    // The second guard starts at 16 + 64 = 80.
    EXPECT_EQ(std::string(16, '#'), callers.substr(80));
}

TEST(TBufferedReadContainer, AFileCutWhileReadIsAReadError)
{
    pluginhost_testing::TempFolder t;
    const std::string content = Pattern(4096);
    std::string path = t.File("data.bin", content);
    Tarvik::CFile file{Tarvik::CString(path.c_str())};
    VantorCommon::TBufferedReadContainer c(file, 256);
    char head[16];
    // Fills the window before the cut. It holds 256 bytes at most, so the read at 2000 has to go
    // to the file.
    c.Read(head, sizeof head);
    ASSERT_EQ(0, truncate(path.c_str(), 1000));
    // Bytes beyond the new end are no longer there: an error, not stale or zero bytes.
    c.SetPosition(2000);
    char tail[16];
    EXPECT_THROW(c.Read(tail, sizeof tail), Tarvik::CException);
    // What is still there reads as before.
    c.SetPosition(900);
    // 900 + 100 is exactly the new length, so this read ends on the last byte left, after an
    // earlier read has failed.
    std::string got(100, '\0');
    c.Read(got.data(), 100);
    EXPECT_EQ(content.substr(900, 100), got);
}

}  // namespace
