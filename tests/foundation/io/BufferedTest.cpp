/*
 * Checks the buffered reader and writer adapters against a recording channel in memory. A test
 * wraps a MemoryChannel, drives the adapter, and then compares what the channel saw: the separate
 * writes with their bytes, and the number of reads, flushes and closes. The channel's chunk size
 * makes short reads, so a test can tell bytes served from the buffer from bytes fetched anew. Each
 * test builds its own channel and adapter, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/base/Exceptions.h"
#include "foundation/io/Buffered.h"
#include "MemoryChannel.h"
#include "tests/foundation/ValueTestSupport.h"

namespace {

using namespace qmfoundation;
using kvtest::MemoryChannel;

class BufferedTest : public kvtest::PoolTest {};

std::string Filled(int n, char c)
{
    return std::string(static_cast<size_t>(n), c);
}

TEST_F(BufferedTest, WriterCollectsSmallWrites)
{
    QMRef<MemoryChannel> channel(new MemoryChannel());
    io::IQMChannel* writer = io::IQMBufferedWriter::Make(channel.get(), 16);
    // The temporary string is gone after this statement and the channel has seen nothing yet, so
    // the writer has to copy the bytes into its own buffer during the call.
    writer->Write(Filled(8, 'a').data(), 8);
    writer->Write(Filled(8, 'b').data(), 8);
    EXPECT_TRUE(channel->writes.empty());
    // 16 bytes are pending in a buffer of 16, so the third write first hands them on as one write
    // and then keeps its own 8, which go out with Flush.
    writer->Write(Filled(8, 'c').data(), 8);
    ASSERT_EQ(channel->writes.size(), 1u);
    EXPECT_EQ(channel->writes[0], Filled(8, 'a') + Filled(8, 'b'));
    writer->Flush();
    ASSERT_EQ(channel->writes.size(), 2u);
    EXPECT_EQ(channel->writes[1], Filled(8, 'c'));
    EXPECT_EQ(channel->flushes, 1);
}

TEST_F(BufferedTest, WriterPassesLargeWritesThrough)
{
    QMRef<MemoryChannel> channel(new MemoryChannel());
    io::IQMChannel* writer = io::IQMBufferedWriter::Make(channel.get(), 16);
    writer->Write(Filled(4, 'p').data(), 4);
    // A write as large as the buffer goes out as a write of its own. The 4 pending bytes must
    // still go first, or the stream would be out of order, so the channel sees writes of 4 and 16.
    writer->Write(Filled(16, 'L').data(), 16);
    ASSERT_EQ(channel->writes.size(), 2u);
    EXPECT_EQ(channel->writes[0], Filled(4, 'p'));
    EXPECT_EQ(channel->writes[1], Filled(16, 'L'));
}

TEST_F(BufferedTest, WriterFillsTheBufferExactlyBeforeHandingOver)
{
    QMRef<MemoryChannel> channel(new MemoryChannel());
    auto* writer = static_cast<io::BufferedWriter*>(io::IQMBufferedWriter::Make(channel.get(), 16));
    writer->Write(Filled(10, 'a').data(), 10);
    writer->Write(Filled(6, 'b').data(), 6);
    EXPECT_TRUE(channel->writes.empty());
    EXPECT_EQ(writer->Pending(), 16);
    // 10 + 6 fill the buffer exactly, and a full buffer still waits: it takes the next byte to
    // push the 16 out, which leaves 1 pending.
    writer->Write("c", 1);
    ASSERT_EQ(channel->writes.size(), 1u);
    EXPECT_EQ(channel->writes[0].size(), 16u);
    EXPECT_EQ(writer->Pending(), 1);
}

TEST_F(BufferedTest, WriterCloseFlushesAndClosesOnce)
{
    QMRef<MemoryChannel> channel(new MemoryChannel());
    io::IQMChannel* writer = io::IQMBufferedWriter::Make(channel.get(), 16);
    writer->Write("xy", 2);
    writer->Close();
    EXPECT_EQ(channel->Written(), "xy");
    EXPECT_EQ(channel->flushes, 1);
    EXPECT_EQ(channel->closes, 1);
    writer->Close();
    EXPECT_EQ(channel->closes, 1);
    try {
        writer->Write("z", 1);
        FAIL();
    } catch (const base::QMIllegalState& e) {
        EXPECT_EQ(kvtest::Utf8(e.Message()), "Channel Closed");
    }
    EXPECT_THROW(writer->Flush(), base::QMIllegalState);
    char c;
    EXPECT_THROW(writer->Read(&c, 1), base::QMUnsupportedOperation);
    EXPECT_EQ(writer->Handle(), -1);
}

TEST_F(BufferedTest, ReaderHandsOutPiecesOfLargeReads)
{
    // 20 bytes in chunks of 10: the first Read of 4 fetches 10 and leaves 6 buffered, and the Read
    // of 8 takes those 6 and fetches once more for the last 2, "ab".
    QMRef<MemoryChannel> channel(new MemoryChannel("0123456789abcdefghij", 10));
    io::IQMChannel* reader = io::IQMBufferedReader::Make(channel.get(), 32768);
    char out[16] = {};
    EXPECT_EQ(reader->Read(out, 4), 4);
    EXPECT_EQ(std::string(out, 4), "0123");
    EXPECT_EQ(static_cast<io::BufferedReader*>(reader)->Buffered(), 6);
    EXPECT_EQ(channel->reads, 1);
    EXPECT_EQ(reader->Read(out, 8), 8);
    EXPECT_EQ(std::string(out, 8), "456789ab");
    EXPECT_EQ(channel->reads, 2);
}

TEST_F(BufferedTest, ReaderAtTheEndOfTheStream)
{
    QMRef<MemoryChannel> channel(new MemoryChannel(""));
    io::IQMChannel* reader = io::IQMBufferedReader::Make(channel.get(), 64);
    char out[4];
    EXPECT_EQ(reader->Read(out, 4), 0);
    try {
        io::ReadFully(reader, out, 4);
        FAIL();
    } catch (const io::QMEndOfFile& e) {
        EXPECT_EQ(kvtest::Utf8(e.Message()), "<End Of File>");
    }
    QMRef<MemoryChannel> shorter(new MemoryChannel("ab"));
    io::IQMChannel* partial = io::IQMBufferedReader::Make(shorter.get(), 64);
    // A short stream gives a short count from Read, here 2 of 4; it is ReadFully that turns a
    // shortage into QMEndOfFile.
    EXPECT_EQ(partial->Read(out, 4), 2);
    io::ReadFully(partial, out, 0);  // nothing asked, nothing read
}

TEST_F(BufferedTest, LargeReadsBypassTheBuffer)
{
    std::string input = Filled(40000, 'q');
    QMRef<MemoryChannel> channel(new MemoryChannel(input, 30000));
    io::IQMChannel* reader = io::IQMBufferedReader::Make(channel.get(), 32768);
    std::string out(40000, '\0');
    EXPECT_EQ(reader->Read(out.data(), 40000), 40000);
    EXPECT_EQ(out, input);
    // 30000 straight in, then 10000 left (below the buffer size) through the buffer.
    EXPECT_EQ(channel->reads, 2);
}

TEST_F(BufferedTest, ReaderCloseAndMisuse)
{
    QMRef<MemoryChannel> channel(new MemoryChannel("abc"));
    io::IQMChannel* reader = io::IQMBufferedReader::Make(channel.get(), 8);
    EXPECT_THROW(reader->Write("x", 1), base::QMUnsupportedOperation);
    reader->Flush();
    reader->Close();
    reader->Close();
    EXPECT_EQ(channel->closes, 1);
    char c;
    EXPECT_THROW(reader->Read(&c, 1), base::QMIllegalState);
}

TEST_F(BufferedTest, MakeChecksAndBufferPlacement)
{
    QMRef<MemoryChannel> channel(new MemoryChannel());
    for (int32_t size : {0, -1}) {
        try {
            io::IQMBufferedReader::Make(channel.get(), size);
            FAIL();
        } catch (const base::QMIllegalArgument& e) {
            EXPECT_EQ(kvtest::Utf8(e.Message()), "bufferSize <= 0");
        }
        EXPECT_THROW(io::IQMBufferedWriter::Make(channel.get(), size), base::QMIllegalArgument);
    }
    EXPECT_THROW(io::IQMBufferedReader::Make(nullptr, 16), base::QMNullPtr);
    EXPECT_THROW(io::IQMBufferedWriter::Make(nullptr, 16), base::QMNullPtr);
    // BufferIsInline is true at a size of 8191 and false at 8192; the two calls pin that boundary
    // from both sides.
    EXPECT_TRUE(static_cast<io::BufferedReader*>(io::IQMBufferedReader::Make(channel.get(), 8191))->BufferIsInline());
    EXPECT_FALSE(static_cast<io::BufferedReader*>(io::IQMBufferedReader::Make(channel.get(), 8192))->BufferIsInline());
}

}  // namespace
