// Pixel layouts of memory pixmaps: plane addresses and copies that own their plane tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "framework/core/CMemoryPixmap.h"

using namespace Tarvik;

namespace {

// Planes stand one after another: plane p starts p * height * rowBytes bytes after the base.
void ExpectLayoutOf(const CMemoryPixmap& pixmap, const CPixelLayout& layout, uint32_t rowBytes)
{
    EXPECT_EQ(layout.width, pixmap.width);
    EXPECT_EQ(layout.height, pixmap.height);
    EXPECT_EQ(layout.left, pixmap.left);
    EXPECT_EQ(layout.top, pixmap.top);
    EXPECT_EQ(layout.rowBytes, static_cast<int32_t>(rowBytes));
    EXPECT_EQ(layout.rowBits, static_cast<int32_t>(rowBytes * 8));
    EXPECT_EQ(layout.pixelBits, static_cast<int32_t>(pixmap.bitsPerPixel));
    EXPECT_EQ(layout.pixelBytes, static_cast<int32_t>(pixmap.bitsPerPixel / 8));
    // A wrong count ends this helper at once, before the loop asks for planes that the layout
    // doesn't have. It doesn't end the calling test.
    ASSERT_EQ(layout.planeCount, static_cast<int32_t>(pixmap.planes));
    // With height 4 and 8 bytes a row, plane 2 starts 2 * 4 * 8 = 64 bytes after the base. The
    // product is formed in 64 bits so that the expected offset can't overflow.
    for (uint32_t p = 0; p < pixmap.planes; ++p)
        EXPECT_EQ(layout.Plane(static_cast<int32_t>(p)),
                  pixmap.GetBaseAddress() + uint64_t{p} * static_cast<uint64_t>(pixmap.height) * rowBytes)
            << "plane " << p;
    // Valid plane numbers run from 0 to planes - 1; the first one past the end answers null.
    EXPECT_EQ(layout.Plane(static_cast<int32_t>(pixmap.planes)), nullptr);
}

}  // namespace

// A layout owns its table of planes but not the pixels: the addresses in the table point into the
// pixmap. The pixmap therefore stays alive through each round, while the layout that was copied
// from is destroyed.
TEST(PixelLayout, CopiesKeepGeometryAndPlanesAfterTheSourceIsGone)
{
    struct Case {
        uint32_t bits;
        int32_t width, height;
        uint32_t planes, alignment;
        uint32_t rowBytes;      // ceil(width * bits / 8) rounded up to the alignment
        uint32_t targetPlanes;  // planes of the layout assigned over
    } cases[] = {
        {8, 5, 4, 3, 4, 8, 0}, {8, 5, 4, 1, 1, 5, 6},    {16, 3, 2, 6, 2, 6, 1},
        {8, 7, 3, 5, 8, 8, 4}, {32, 2, 2, 4, 16, 16, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.width << "x" << c.height << " planes " << c.planes);
        CMemoryPixmap pixmap(c.bits, c.width, c.height, c.planes, c.alignment, 0);
        // Origins other than 0, one of them negative, show that left and top travel into the
        // layout and through its copies.
        pixmap.left = 3;
        pixmap.top = -2;
        auto source = std::make_unique<CPixelLayout>();
        pixmap.GetPixelBuffer(*source);
        ExpectLayoutOf(pixmap, *source, c.rowBytes);

        CPixelLayout copied(*source);
        CPixelLayout assigned;
        // The target already holds a table of another length, longer in two rows (6 planes against
        // 1, 9 against 4) and shorter in the others, so assignment has to replace the table and
        // not merely fill it.
        CMemoryPixmap other(8, 1, 1, c.targetPlanes, 1, 0);
        other.GetPixelBuffer(assigned);
        assigned = *source;
        // The source goes before the copies are checked; a copy that shared its table would now
        // read freed memory.
        source.reset();
        ExpectLayoutOf(pixmap, copied, c.rowBytes);
        ExpectLayoutOf(pixmap, assigned, c.rowBytes);

        // Self-assignment: an operator that released its own table before copying would lose the
        // planes here.
        assigned = *&assigned;
        ExpectLayoutOf(pixmap, assigned, c.rowBytes);
        assigned.Reset();
        EXPECT_EQ(assigned.planeCount, 0);
        EXPECT_EQ(assigned.width, 0);
        EXPECT_EQ(assigned.Plane(0), nullptr);
    }
}

TEST(MemoryPixmap, CopyHoldsItsOwnPixels)
{
    CMemoryPixmap pixmap(8, 4, 2, 2, 4, 0);
    pixmap.GetBaseAddress()[0] = 17;
    CMemoryPixmap copy(pixmap);
    EXPECT_EQ(copy.width, 4);
    EXPECT_EQ(copy.planes, 2u);
    EXPECT_EQ(copy.rowBytes, 4u);
    EXPECT_EQ(copy.GetPixelBytes(), pixmap.GetPixelBytes());
    // The two buffers must be different before the next check means anything; with a shared buffer
    // the byte 17 would be found there in any case.
    ASSERT_NE(copy.GetBaseAddress(), pixmap.GetBaseAddress());
    EXPECT_EQ(copy.GetBaseAddress()[0], 17);
}

TEST(MemoryPixmap, RectangleGivesOriginAndSize)
{
    const struct {
        CPixmapRect rect;
        uint32_t bits, planes, alignment;
        uint32_t rowBytes;  // ceil(width * bits / 8) rounded up to the alignment
    } cases[] = {
        {{10, 20, 15, 23}, 8, 3, 4, 8},
        {{-4, -2, 3, 1}, 16, 1, 2, 14},
        {{0, 0, 9, 1}, 1, 1, 1, 2},
        {{7, 7, 7, 9}, 8, 1, 4, 0},  // no width: an empty pixmap at (7, 7)
    };
    // Right and bottom are exclusive. The rectangle (-4, -2, 3, 1) is 7 wide and 3 high; at 16
    // bits a row takes 14 bytes, so one plane holds 42. Nine pixels of 1 bit need 2 bytes.
    for (const auto& c : cases) {
        const CMemoryPixmap pixmap(c.rect, c.bits, c.planes, c.alignment, 0);
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top);
        EXPECT_EQ(pixmap.left, c.rect.left);
        EXPECT_EQ(pixmap.top, c.rect.top);
        EXPECT_EQ(pixmap.width, c.rect.right - c.rect.left);
        EXPECT_EQ(pixmap.height, c.rect.bottom - c.rect.top);
        EXPECT_EQ(pixmap.rowBytes, c.rowBytes);
        // The expected size is multiplied in 64 bits, and a row of 0 bytes makes the whole pixmap
        // 0 bytes.
        EXPECT_EQ(pixmap.GetPixelBytes(), uint64_t{c.rowBytes} * c.planes * uint64_t(c.rect.bottom - c.rect.top));
    }
}
