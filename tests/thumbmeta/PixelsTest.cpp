/*
 * Checks the pixel buffer from its arithmetic up to its ownership of memory. The channel count
 * follows from the mode, the row length from layout, channels and width, and the byte size from
 * these and the height; Create uses them all to describe a buffer and, when asked, to allocate it.
 * Memory can also be attached later, as an owned block, a shared one or a host's block that goes
 * back through a hook. The rest covers the red and blue swap, the start values of the thumbnail
 * record and the cache capacities.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/core/CException.h"
#include "thumbmeta/Pixels.h"

namespace ThumbMetaLib {
namespace {

// Rows are rounded up to a multiple of four bytes. A planar row holds one channel, so width 5
// gives 8 whatever the channel count, and no layout counts one byte a pixel too, 9 giving 12. An
// interleaved row takes three bytes a pixel unless there are four channels: one channel at width 5
// gives 15, rounded to 16. The last case is 2^32, which is why the result has 64 bits.
TEST(Pixels, RowBytes)
{
    struct Case {
        uint32_t layout, channels, width;
        uint64_t expected;
    } cases[] = {
        {kLayoutInterleaved, 3, 1, 4},
        {kLayoutInterleaved, 4, 3, 12},
        {kLayoutPlanar, 4, 5, 8},
        {kLayoutInterleaved, 1, 5, 16},
        {kLayoutInterleaved, 3, 4, 12},
        {kLayoutInterleaved, 4, 0, 0},
        {kLayoutPlanar, 1, 1, 4},
        {kLayoutNone, 3, 9, 12},
        {kLayoutInterleaved, 3, 0x40000000, 0xC0000000},
        {kLayoutInterleaved, 4, 0x40000000, 0x100000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RowBytesFor(c.layout, c.channels, c.width), c.expected)
            << c.layout << " " << c.channels << " " << c.width;
    }
}

// For most modes the count is fixed by the mode, plus one for the extra channel, and the given
// number is ignored. Mode 7 starts from the given number instead, so 0 with an extra channel gives
// 1 and -2 comes back unchanged. Modes 11 and 12 give 0, even with an extra channel.
TEST(Pixels, ChannelsForMode)
{
    struct Case {
        uint32_t mode;
        bool extra;
        int32_t given, expected;
    } cases[] = {
        {0, false, -1, 1}, {1, true, -1, 2},  {2, false, 0, 1},   {3, false, -1, 3},
        {3, true, -1, 4},  {4, false, -1, 4}, {5, false, -1, 3},  {6, true, -1, 4},
        {7, false, 0, 0},  {7, true, 0, 1},   {7, false, -2, -2}, {8, false, -1, 2},
        {9, false, -1, 3}, {10, true, -1, 4}, {12, true, -1, 0},  {11, false, 5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelsForMode(c.mode, c.extra, c.given), c.expected) << c.mode << " " << c.extra;
    }
}

// A positive channel count passed to Create wins over the mode's, as in the last case, where mode
// 3 gets 4. Planar buffers multiply by the channels: 8 bytes a row, 2 rows and 4 channels make 64.
// Buffers with 0 channels still get interleaved rows of three bytes a pixel, 15 rounded to 16.
TEST(Pixels, CreateDescribesAndAllocates)
{
    struct Case {
        uint32_t width, height;
        bool extra;
        uint32_t mode, layout;
        int32_t channels;
        uint32_t expectedChannels, expectedRowBytes;
        uint64_t expectedBytes;
    } cases[] = {
        {3, 2, false, 3, kLayoutInterleaved, -1, 3, 12, 24}, {3, 2, true, 3, kLayoutInterleaved, -1, 4, 12, 24},
        {5, 2, false, 4, kLayoutPlanar, 0, 4, 8, 64},        {5, 1, false, 7, kLayoutInterleaved, 0, 0, 16, 16},
        {5, 1, true, 12, kLayoutInterleaved, -1, 0, 16, 16}, {2, 2, false, 3, kLayoutInterleaved, 4, 4, 8, 16},
    };
    for (const Case& c : cases) {
        auto p = Pixels::Create(c.width, c.height, c.extra, c.mode, c.layout, 0, c.channels, true);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->channels, c.expectedChannels);
        EXPECT_EQ(p->rowBytes, c.expectedRowBytes);
        EXPECT_EQ(p->GetByteSize(), c.expectedBytes);
        ASSERT_NE(p->GetPixelData(), nullptr);
        EXPECT_EQ(p->GetPixelData()->block->GetSize(), c.expectedBytes);
        EXPECT_EQ(p->shared_from_this(), p);
    }
}

// The total is checked as well as the row. In the second case a row is only 196608 bytes, but
// 65536 of them make 12 GiB; in the third, 32768 * 32768 * 4 is exactly 2^32, the first size that
// no longer fits.
TEST(Pixels, SizesBeyondThirtyTwoBitsAreRefused)
{
    struct Case {
        uint32_t width, height, mode, layout;
    } cases[] = {
        {0x40000000, 1, 4, kLayoutInterleaved},  // four channels: a 4 GiB row
        {0x10000, 0x10000, 3, kLayoutInterleaved},
        {0x8000, 0x8000, 4, kLayoutPlanar},
    };
    for (const Case& c : cases) {
        try {
            Pixels::Create(c.width, c.height, false, c.mode, c.layout, 0, -1, true);
            ADD_FAILURE() << c.width << " x " << c.height;
        } catch (const Tarvik::CSystemError& e) {
            EXPECT_EQ(e.GetCode(), 14u);
        }
    }
}

TEST(Pixels, UsualCreatorGetsThreeChannelsWithoutMemory)
{
    // Allocation is asked for, but a buffer of 0 by 0 gets no block, so the data and the address
    // stay null.
    auto p = Pixels::Create(0, 0, false, 3, kLayoutInterleaved, 0, -1, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->channels, 3u);
    EXPECT_EQ(p->GetPixelData(), nullptr);
    EXPECT_EQ(p->GetAddress(), nullptr);
    EXPECT_EQ(p->reserved, 0);
    EXPECT_TRUE(p->profile.IsNull());
}

// Once new memory is attached the pixels are no longer those of the file, so both ways of
// attaching must empty the path.
TEST(Pixels, AttachingMemoryClearsTheBackingFile)
{
    auto p = Pixels::Create(0, 0, false, 3, kLayoutInterleaved, 0, -1, false);
    p->backingFilePath = Tarvik::CString("/tmp/thumb.jpg");
    p->AdoptPixelBlock(new Tarvik::CMemoryBlock(16));
    EXPECT_TRUE(p->backingFilePath.IsEmpty());
    auto shared = std::make_shared<Tarvik::CMemoryBlock>(32);
    p->backingFilePath = Tarvik::CString("/tmp/thumb.jpg");
    auto before = p->GetPixelData();
    p->SetPixelBlock(shared);
    EXPECT_TRUE(p->backingFilePath.IsEmpty());
    EXPECT_EQ(p->GetAddress(), shared->GetData());
    EXPECT_NE(p->GetPixelData(), before);
    p->ReleasePixelData();
    EXPECT_EQ(p->GetPixelData(), nullptr);
    // Back to one: after the release the test's own pointer is the only owner left.
    EXPECT_EQ(shared.use_count(), 1);
}

uint8_t* g_freed = nullptr;

TEST(Pixels, HostBlocksGoBackThroughTheHost)
{
    SetHostBlockFree([](void* block) {
        g_freed = static_cast<uint8_t*>(block);
        delete[] static_cast<uint8_t*>(block);
    });
    auto* block = new uint8_t[16];
    {
        auto p = Pixels::Create(0, 0, false, 3, kLayoutInterleaved, 0, -1, false);
        p->backingFilePath = Tarvik::CString("/tmp/x.jpg");
        // The buffer owns the host's block from here on and frees it through the hook when the
        // scope ends, so the test must not delete it.
        p->AdoptHostBlock(block);
        EXPECT_EQ(p->GetAddress(), block);
        EXPECT_TRUE(p->backingFilePath.IsEmpty());
    }
    EXPECT_EQ(g_freed, block);
    // The hook is global; left in place it would reach later tests.
    SetHostBlockFree(nullptr);
}

TEST(Pixels, SwapRedBlueTouchesOnlyPixels)
{
    auto p = Pixels::Create(3, 2, true, 3, kLayoutInterleaved, 0, -1, true);
    ASSERT_EQ(p->rowBytes, 12u);
    uint8_t* d = p->GetAddress();
    for (uint32_t i = 0; i < 24; ++i)
        d[i] = uint8_t(i);
    p->SwapRedBlue();
    // In each group of four, bytes 0 and 2 change places while 1 and 3 stay: 8, 9, 10, 11 becomes
    // 10, 9, 8, 11.
    const uint8_t expected[24] = {2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 18, 17, 16, 19, 22, 21, 20, 23};
    EXPECT_EQ(std::memcmp(d, expected, 24), 0);

    auto wide = Pixels::Create(3, 1, true, 3, kLayoutInterleaved, 0, -1, false);
    wide->rowBytes = 16;  // rows padded past their pixels
    wide->AdoptPixelBlock(new Tarvik::CMemoryBlock(16));
    for (uint32_t i = 0; i < 16; ++i)
        wide->GetAddress()[i] = uint8_t(i);
    wide->SwapRedBlue();
    // Three pixels fill bytes 0 to 11, and 12 to 15 are padding. A swap that ran over the whole
    // row would exchange 12 and 14.
    EXPECT_EQ(wide->GetAddress()[12], 12);
    EXPECT_EQ(wide->GetAddress()[14], 14);
    EXPECT_EQ(wide->GetAddress()[8], 10);

    auto three = Pixels::Create(2, 1, false, 3, kLayoutInterleaved, 0, -1, true);
    for (uint32_t i = 0; i < 8; ++i)
        three->GetAddress()[i] = uint8_t(i);
    three->SwapRedBlue();  // only four-channel buffers
    EXPECT_EQ(three->GetAddress()[0], 0);
}

TEST(Pixels, ThumbnailInfoStartsAsTheServerExpects)
{
    ThumbnailInfo info;
    EXPECT_EQ(info.flags, 1u);
    EXPECT_EQ(info.orientation, 0);
    EXPECT_EQ(info.status, -1);
    EXPECT_EQ(info.colorMode, -1);
    EXPECT_EQ(info.filled, 0u);
    EXPECT_TRUE(info.profileName.IsEmpty());
    EXPECT_TRUE(info.xmp.packet.empty());
}

TEST(Pixels, CachesHaveTheirCapacities)
{
    EXPECT_EQ(GetPixelsCache(0).GetCapacity(), 18u);
    EXPECT_EQ(GetPixelsCache(1).GetCapacity(), 300u);
    EXPECT_EQ(GetPixelsCache(2).GetCapacity(), 6u);
    GetPixelsCache(1).Clear();
}

}  // namespace
}  // namespace ThumbMetaLib
