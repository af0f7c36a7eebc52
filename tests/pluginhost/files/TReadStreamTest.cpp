/*
 * Checks how a read stream moves the position of the container beneath it, who owns that
 * container, and what opening a missing file does. Streams made by CreateForFile belong to the
 * caller, who deletes them.
 */
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "framework/core/CException.h"
#include "pluginhost/files/TReadStream.h"

namespace {

TEST(TReadStream, SeeksWithinTheFile)
{
    pluginhost_testing::TempFolder t;
    std::string path = t.File("data.bin", "0123456789");
    Tarvik::CFile file{Tarvik::CString(path.c_str())};
    std::unique_ptr<VantorCommon::TReadStream> stream(VantorCommon::TReadStream::CreateForFile(file));
    ASSERT_NE(stream, nullptr);
    Tarvik::CContainer* c = stream->GetContainer();
    EXPECT_EQ(c->GetLength(), 10u);
    EXPECT_EQ(c->GetPosition(), 0u);
    stream->Seek(4);
    EXPECT_EQ(c->ReadUInt8(), '4');
    stream->Seek(10);
    EXPECT_EQ(c->GetPosition(), 10u);
    // Position 10, just past the last byte, is allowed; 11 throws and must leave the position at
    // 10.
    EXPECT_THROW(stream->Seek(11), Tarvik::CError);
    EXPECT_EQ(c->GetPosition(), 10u);
}

TEST(TReadStream, BorrowedContainerIsNotDeleted)
{
    Tarvik::CMemoryContainer memory;
    memory.SetLength(4);
    {
        VantorCommon::TReadStream stream(&memory, false);
        stream.SetPosition(2);
    }
    EXPECT_EQ(memory.GetPosition(), 2u);
}

TEST(TReadStream, MissingFileRaises)
{
    Tarvik::CFile missing;
    Tarvik::CFile::TryGetFromPath(Tarvik::CString("/nonexistent/file.bin"), missing, false);
    // The delete frees the stream should the call return one instead of throwing.
    EXPECT_THROW(delete VantorCommon::TReadStream::CreateForFile(missing), Tarvik::CException);
}

}  // namespace
