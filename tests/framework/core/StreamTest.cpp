// Streams and containers over memory and borrowed blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "framework/core/CException.h"
#include "framework/core/CStream.h"

using namespace Tarvik;

namespace {

// Exercises positions, growth and byte order of containers that own their memory or write into a
// block lent to them. This helper runs one call and tells whether it failed with the end-of-data
// error, which it knows by the key in front of the "=" and not by the text after it. An exception
// that is not a CError passes through and fails the test. The tests call it in the middle of a
// sequence and then go on with the same container, since a refused read or move must leave the
// position as it was.
bool ThrowsEndOfData(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CError& e) {
        return e.GetError().StartsWith("$$$/Tarvik/Container/Error/EndOfData=");
    }
    return false;
}

}  // namespace

TEST(Container, ReadPastEndThrowsAndKeepsPosition)
{
    CMemoryContainer c;
    c.Write("0123456789", 10);
    // Three bytes are left from position 7. Asking for four must take none of them, so that the
    // read of three still gets "789".
    c.SetPosition(c.length - 3);
    char buffer[4];
    EXPECT_TRUE(ThrowsEndOfData([&] { c.Read(buffer, 4); }));
    EXPECT_EQ(c.position, 7u);
    c.Read(buffer, 3);
    EXPECT_EQ(std::memcmp(buffer, "789", 3), 0);
    EXPECT_TRUE(ThrowsEndOfData([&] { c.ReadUInt8(); }));
    // Reading nothing at the very end is allowed, unlike the one byte above.
    c.Read(buffer, 0);
}

TEST(Container, SkipAndSkipExtending)
{
    CMemoryContainer c;
    c.Write("abcd", 4);
    c.SetPosition(0);
    EXPECT_TRUE(ThrowsEndOfData([&] { c.Skip(5); }));
    EXPECT_TRUE(ThrowsEndOfData([&] { c.SetPosition(5); }));
    // Position 4 equals the length and is still valid; only going past it throws. A negative skip
    // then moves back to 2.
    c.Skip(4);
    c.Skip(-2);
    EXPECT_EQ(c.position, 2u);
    // 2 + 6 = 8 lies past the length of 4, so the length grows along with the position.
    c.SkipExtending(6);
    EXPECT_EQ(c.position, 8u);
    EXPECT_EQ(c.length, 8u);
    // Cutting the length below the position pulls the position back to the new end, from 8 to 3.
    c.SetLength(3);
    EXPECT_EQ(c.position, 3u);
}

TEST(Container, WritingBeyondTheEndGrows)
{
    CMemoryContainer c(64);
    // Moves past both the length of 0 and the 64 given at construction. Two bytes written at 100
    // make the length 102.
    c.SetPositionExtending(100);
    c.Write("xy", 2);
    EXPECT_EQ(c.length, 102u);
    EXPECT_GE(c.GetBlock().GetSize(), 102u);
    EXPECT_EQ(c.GetData()[101], 'y');
}

TEST(Container, ByteOrder)
{
    const uint8_t bytes[] = {0x12, 0x34, 0x12, 0x34, 0x56, 0x78};
    CObjectBlock block(bytes, 0, sizeof bytes);
    CBlockContainer c(block);
    EXPECT_EQ(c.length, 6u);
    c.SetBigEndian(true);
    EXPECT_EQ(c.ReadUInt16(), 0x1234);
    c.SetBigEndian(false);
    c.SetPosition(0);
    EXPECT_EQ(c.ReadUInt16(), 0x3412);
    c.SetBigEndian(true);
    // Reads on from position 2, where the bytes are 12 34 56 78.
    EXPECT_EQ(c.ReadUInt32(), 0x12345678u);
    c.SetPosition(0);
    c.WriteUInt32(0xA1B2C3D4u);
    EXPECT_EQ(block.GetData()[0], 0xA1);
    c.SetBigEndian(false);
    // Follows the first four bytes, so it covers 4 to 7 of a block of six. Little-endian puts the
    // low byte D4 first.
    c.WriteUInt32(0xA1B2C3D4u);
    EXPECT_EQ(block.GetData()[4], 0xD4);
    EXPECT_EQ(block.GetSize(), 8u);  // writes grow the borrowed block
}

TEST(Container, ReadIntoContainerCarriesByteOrder)
{
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    CObjectBlock block(bytes, 0, sizeof bytes);
    CBlockContainer source(block);
    source.SetBigEndian(true);
    // Moves to position 1, so the four bytes handed over are 2, 3, 4 and 5.
    source.ReadUInt8();
    CMemoryContainer target;
    source.ReadIntoContainer(target, 4);
    EXPECT_EQ(target.length, 4u);
    EXPECT_EQ(target.position, 0u);
    EXPECT_TRUE(target.IsBigEndian());
    EXPECT_EQ(target.ReadUInt32(), 0x02030405u);
}

TEST(Container, LengthBeyondBlockStorageIsRefused)
{
    CMemoryContainer c;
    // 2^33 does not fit in 32 bits. The length must still be 0 after the throw.
    EXPECT_THROW(c.SetLength(uint64_t{1} << 33), CSystemError);
    EXPECT_EQ(c.length, 0u);
}
