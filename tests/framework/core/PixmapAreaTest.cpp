// Pixmap geometry and the area walker: basic and tiled pixmaps against a per-sample
// model, tile locks, and the walker's pieces.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/core/CException.h"
#include "framework/core/CMemoryPixmap.h"
#include "framework/core/CVirtualHeap.h"
#include "framework/core/CVirtualPixmap.h"
#include "framework/core/PixmapArea.h"
#include "framework/process/ViewLayer.h"

namespace PixmapAreaTests {

namespace fs = std::filesystem;
using platform::ui::Rect;
using Tarvik::CBasicPixmap;
using Tarvik::CMemoryPixmap;
using Tarvik::CPixelLayout;
using Tarvik::CPixmap;
using Tarvik::CPixmapAreaGroup;
using Tarvik::CVirtualHeap;
using Tarvik::CVirtualPixmap;
using Tarvik::CVirtualTile;

TEST(PixmapGeometry, RowAndPlaneBytes)
{
    // Expected values follow from rounding the row up to the alignment: seven 16-bit samples take
    // 14 bytes, padded to 16 for alignment 8, and three such rows make a plane stride of 48.
    const struct {
        uint32_t depth;
        int32_t width, height;
        uint32_t planes, alignment;
        int64_t rowBytes, planeBytes;
    } cases[] = {
        {1, 10, 5, 1, 4, 4, 0},  // 2 bytes of bits, padded to 4; one plane has no plane stride
        {32, 3, 2, 1, 4, 12, 0},
        {8, 5, 5, 3, 1, 5, 25},
        {16, 7, 3, 2, 8, 16, 48},
    };
    for (const auto& c : cases) {
        // The label packs the case into one number, so a failure marked 16007 is the 16-bit,
        // 7-wide case.
        SCOPED_TRACE(c.depth * 1000 + c.width);
        CMemoryPixmap pixmap(c.depth, c.width, c.height, c.planes, c.alignment, 0);
        EXPECT_EQ(pixmap.GetRowBytes(), c.rowBytes);
        EXPECT_EQ(pixmap.GetRowBits(), c.rowBytes * 8);
        EXPECT_EQ(pixmap.GetPlaneBytes(), c.planeBytes);
        EXPECT_EQ(pixmap.GetPlaneBits(), c.planeBytes * 8);
        // Integer division makes the x term 0 for 1-bit samples, which is right here because bit 2
        // still lies in the row's first byte. For the 32-bit case the offset is 4 * 2 + 12 = 20.
        EXPECT_EQ(pixmap.GetByteOffset(2, 1), int64_t{c.depth / 8} * 2 + c.rowBytes);
    }
}

// A count of -1 runs through the last plane, and a first plane out of range is pulled to the
// nearest one. With three planes, (7, -1) becomes plane 2 alone, (1, 5) is cut to planes 1 and 2,
// and (-3, 1) becomes plane 0.
TEST(PixmapGeometry, PlaneRangesAreClampedToThePlanesThereAre)
{
    CMemoryPixmap pixmap(8, 5, 5, 3, 1, 0);
    const struct {
        int32_t first, count, wantFirst, wantCount;
    } cases[] = {{7, -1, 2, 1}, {1, -1, 1, 2}, {1, 5, 1, 2}, {0, 2, 0, 2}, {-3, 1, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first * 100 + c.count);
        CPixelLayout layout;
        // Zero for width and height takes what remains of the pixmap right of and below (1, 2),
        // hence the 4 x 3 expected from a 5 x 5 pixmap.
        pixmap.GetPixelBufferOfArea(layout, 1, 2, 0, 0, c.first, c.count);
        // These two are assertions because the loop below indexes the plane addresses by the
        // expected count.
        ASSERT_EQ(layout.firstPlane, c.wantFirst);
        ASSERT_EQ(layout.planeCount, c.wantCount);
        EXPECT_EQ(layout.width, 4);
        EXPECT_EQ(layout.height, 3);
        for (int32_t i = 0; i < c.wantCount; ++i)
            EXPECT_EQ(layout.planes[i], pixmap.GetBaseAddress() + 2 * 5 + 1 + (c.wantFirst + i) * 25);
    }
}

TEST(PixmapGeometry, BitOffsetOfOneBitSamples)
{
    CMemoryPixmap pixmap(1, 40, 2, 1, 4, 0);
    CPixelLayout layout;
    // Sample 11 lies in byte 1 of its row, at bit 11 - 8 = 3. The address therefore points at the
    // whole byte, and the layout's zero carries the remaining 3 bits.
    pixmap.GetPixelBufferOfArea(layout, 11, 1, 3, 1, 0, 1);
    EXPECT_EQ(layout.zero, 3u);
    EXPECT_EQ(layout.planes[0], pixmap.GetBaseAddress() + pixmap.rowBytes + 1);
    // A rectangle outside the pixmap gives an empty layout.
    pixmap.GetPixelBufferOfRect(layout, Rect{50, 0, 60, 2}, 0, 1);
    // The layout still held the previous area's plane, so these checks also show that the call
    // resets what it was given.
    EXPECT_EQ(layout.planeCount, 0);
    EXPECT_EQ(layout.planes, nullptr);
}

TEST(PixmapGeometry, ZeroPixelsClearsEverySupportedDepth)
{
    for (uint32_t depth : {8u, 16u, 32u, 64u}) {
        SCOPED_TRACE(depth);
        // Nine 8-bit samples padded to 12 bytes leave three bytes per row that the check below
        // skips, which is why it walks sample bytes and not whole rows.
        CMemoryPixmap pixmap(depth, 9, 4, 2, 4, 0);
        // Start from a non-zero pattern, or memory that happened to be zero would pass.
        std::memset(pixmap.GetBaseAddress(), 0xA5, pixmap.GetPixelBytes());
        // A shifted origin changes the coordinates of the samples but not their place in memory,
        // so clearing must still reach all of them.
        pixmap.SetOriginXY(-3, 7);
        pixmap.ZeroPixels();
        // Samples are cleared; row padding is no pixel's.
        for (uint32_t row = 0; row < 2 * 4; ++row)
            for (uint32_t i = 0; i < 9 * depth / 8; ++i)
                ASSERT_EQ(pixmap.GetBaseAddress()[row * pixmap.rowBytes + i], 0) << row << " " << i;
    }
}

TEST(PixmapLists, ClearEmptiesEveryListAndFreesItsNodes)
{
    Tarvik::CPixmapLists lists(4, 4096);
    // Clearing lists that hold nothing must work too and leave both ends null.
    lists.Clear();
    for (const auto& l : lists.lists)
        ASSERT_TRUE(l.first == nullptr && l.last == nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        // Neither the node nor its pixmap is deleted here; once appended, both are left to the
        // lists.
        auto* node = new Tarvik::CPixmapLists::Node;
        node->pixmap = new CMemoryPixmap(8, 4, 4, 1, 4, 0);
        node->pixmap->GetPixelBuffer(node->layout);
        // Nodes 0 and 1 go to list 5 and node 2 to list 31, so Clear has to deal with a chain, a
        // single node and empty lists in one call.
        lists.Append(i == 2 ? 31 : 5, node);
    }
    // With exactly two nodes, first and last must be each other's neighbours; this checks the
    // links in both directions.
    EXPECT_EQ(lists.lists[5].first->next, lists.lists[5].last);
    EXPECT_EQ(lists.lists[5].last->previous, lists.lists[5].first);
    lists.Clear();
    for (const auto& l : lists.lists)
        ASSERT_TRUE(l.first == nullptr && l.last == nullptr);
    // The two constructor values are settings, not contents, and must survive Clear.
    EXPECT_EQ(lists.first, 4u);
    EXPECT_EQ(lists.second, 4096u);
}

// ---- the model -----------------------------------------------------------------

class TiledFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        parent_ = fs::temp_directory_path() / ("kv-tiles-" + std::to_string(::getpid()));
        fs::create_directories(parent_);
        // No test passes this heap to a tiled pixmap, yet the out-of-tiles test starves one
        // through it, so the heap has to be alive while tiled pixmaps are in use.
        heap_ = std::make_unique<CVirtualHeap>(Tarvik::CString(parent_.c_str()), 64ull << 20);
    }
    void TearDown() override
    {
        // The heap goes before the directory it was given. Pixmaps are locals of the test body, so
        // they are already destroyed when this runs.
        heap_.reset();
        fs::remove_all(parent_);
    }

    // Reads and writes one sample the slow way: basic pixmaps through their plane
    // arithmetic, virtual ones through one tile lock per sample.
    static uint64_t Get(CPixmap& pixmap, int32_t plane, int32_t x, int32_t y)
    {
        // Just depth / 8 bytes are copied in, so the upper bytes must start as zero. On a
        // little-endian machine the result is then the sample's plain value.
        uint64_t v = 0;
        Access(pixmap, plane, x, y, [&](uint8_t* p) { std::memcpy(&v, p, pixmap.GetDepth() / 8); });
        return v;
    }
    // Stores the low depth / 8 bytes of v on a little-endian machine; higher bits are dropped, so
    // callers mask the value they keep for comparison.
    static void Set(CPixmap& pixmap, int32_t plane, int32_t x, int32_t y, uint64_t v)
    {
        Access(pixmap, plane, x, y, [&](uint8_t* p) { std::memcpy(p, &v, pixmap.GetDepth() / 8); });
    }
    // Calls f with the address of one sample, given in the pixmap's own coordinates, which begin
    // at its origin and not at 0. The sample must be whole bytes wide, and for a tiled pixmap the
    // address is good only during the call, while the tile is locked.
    template <typename F>
    static void Access(CPixmap& pixmap, int32_t plane, int32_t x, int32_t y, F f)
    {
        const Rect b = pixmap.Bounds();
        const int32_t bytes = pixmap.GetDepth() / 8;
        if (auto* basic = dynamic_cast<CBasicPixmap*>(&pixmap)) {
            // Planes lie one after another, each rowBytes * height long. The 64-bit casts come
            // first so that the products are not computed in 32 bits.
            f(basic->GetBaseAddress() + int64_t{plane} * basic->rowBytes * basic->height +
              int64_t{y - b.top} * basic->rowBytes + int64_t{x - b.left} * bytes);
            return;
        }
        // A reference cast throws std::bad_cast if the pixmap is of neither kind, so a new kind
        // cannot slip through unnoticed.
        auto& tiled = dynamic_cast<CVirtualPixmap&>(pixmap);
        const int32_t tw = tiled.GetTileWidth(), th = tiled.GetTileHeight();
        // Subtracting the bounds first keeps the dividend non-negative, so division gives the tile
        // and remainder the place in it. With tiles 5 wide, sample 12 from the left edge is column
        // 2, offset 2.
        const int32_t c = (x - b.left) / tw, r = (y - b.top) / th;
        void* handle = nullptr;
        uint8_t* data = tiled.LockTile(c, r, plane, handle, false);
        // Rows inside a tile are packed at tile width times sample size, without the padding a
        // basic pixmap may have.
        f(data + int64_t{(y - b.top) % th} * tw * bytes + int64_t{(x - b.left) % tw} * bytes);
        // The handle set by LockTile goes back with the same column, row and plane. Each access
        // ends unlocked, so these helpers do not disturb the lock counts checked later.
        tiled.UnlockTile(c, r, plane, handle, true, false);
    }

    // Pairs a pixmap with the samples it is expected to hold. Tests change the pixmap through the
    // framework and the vector by plain loops, then compare the two.
    struct Model {
        std::unique_ptr<CPixmap> pixmap;
        std::vector<uint64_t> samples;  // [plane][y][x]
        uint64_t& At(int32_t plane, int32_t x, int32_t y)
        {
            const Rect b = pixmap->Bounds();
            const int32_t w = b.right - b.left, h = b.bottom - b.top;
            return samples[(size_t(plane) * h + (y - b.top)) * w + (x - b.left)];
        }
    };

    // Builds a pixmap of random size, origin and content together with its matching model. Width
    // is 20 to 49 and height 15 to 39, so the small rectangles used by the tests fit.
    Model Make(bool tiled, uint32_t depth, int32_t planes, std::mt19937& random)
    {
        Model m;
        const int32_t w = 20 + int32_t(random() % 30), h = 15 + int32_t(random() % 25);
        // Tile sides are odd, 3 to 11 wide and 3 to 9 high, so tile edges seldom line up with
        // those of another pixmap.
        if (tiled)
            m.pixmap = std::make_unique<CVirtualPixmap>(depth, w, h, planes, 3 + 2 * int32_t(random() % 5),
                                                        3 + 2 * int32_t(random() % 4));
        else
            m.pixmap = std::make_unique<CMemoryPixmap>(depth, w, h, planes, 1 + random() % 8, 0);
        m.pixmap->SetOriginXY(int32_t(random() % 21) - 10, int32_t(random() % 21) - 10);
        m.samples.resize(size_t(planes) * w * h);
        // Read the bounds after the origin is set; both At and Set take coordinates relative to
        // it.
        const Rect b = m.pixmap->Bounds();
        // Shifting a 64-bit value by 64 is undefined, so that depth gets its mask directly. Depth
        // 16 gives 0xFFFF.
        const uint64_t mask = depth == 64 ? ~uint64_t{0} : (uint64_t{1} << depth) - 1;
        for (int32_t p = 0; p < planes; ++p)
            for (int32_t y = b.top; y < b.bottom; ++y)
                for (int32_t x = b.left; x < b.right; ++x) {
                    const uint64_t v = ((uint64_t{random()} << 32) | random()) & mask;
                    m.At(p, x, y) = v;
                    Set(*m.pixmap, p, x, y, v);
                }
        return m;
    }

    // A mismatch ends this function at the first wrong sample, but the calling test carries on.
    static void ExpectSame(Model& m)
    {
        const Rect b = m.pixmap->Bounds();
        for (int32_t p = 0; p < m.pixmap->GetPlaneCount(); ++p)
            for (int32_t y = b.top; y < b.bottom; ++y)
                for (int32_t x = b.left; x < b.right; ++x)
                    ASSERT_EQ(Get(*m.pixmap, p, x, y), m.At(p, x, y)) << p << " " << x << "," << y;
    }

    static void ExpectNothingLocked(CPixmap& pixmap)
    {
        auto* tiled = dynamic_cast<CVirtualPixmap*>(&pixmap);
        // Basic pixmaps have no tiles to lock, so callers may pass either kind.
        if (tiled == nullptr)
            return;
        // GetTile gives null for a tile that has not been made; such a tile has no lock to check.
        for (int32_t p = 0; p < tiled->GetPlaneCount(); ++p)
            for (int32_t r = 0; r < tiled->GetTileRows(); ++r)
                for (int32_t c = 0; c < tiled->GetTileColumns(); ++c)
                    if (CVirtualTile* tile = tiled->GetTile(c, r, p)) {
                        ASSERT_EQ(tile->lockCount, 0) << c << "," << r << "," << p;
                    }
    }

    // Gives a non-empty rectangle that may hang over an edge or miss the pixmap. Its left edge
    // runs from b.left - 5 to b.right - 1, so a width of 1 at the lowest start ends at b.left - 4,
    // wholly outside.
    static Rect RandomRect(const CPixmap& pixmap, std::mt19937& random)
    {
        const Rect b = pixmap.Bounds();
        const int32_t x = b.left - 5 + int32_t(random() % uint32_t(b.right - b.left + 5));
        const int32_t y = b.top - 5 + int32_t(random() % uint32_t(b.bottom - b.top + 5));
        return Rect{x, y, x + 1 + int32_t(random() % 30), y + 1 + int32_t(random() % 25)};
    }
    // Rectangles that do not meet come out inverted, not empty: -5 to -4 clipped to 0 to 20 gives
    // left 0, right -4. Loops over the result run zero times, but a caller must compare the edges
    // before using the size.
    static Rect Clip(const Rect& r, const Rect& b)
    {
        return Rect{std::max(r.left, b.left), std::max(r.top, b.top), std::min(r.right, b.right),
                    std::min(r.bottom, b.bottom)};
    }

    fs::path parent_;
    std::unique_ptr<CVirtualHeap> heap_;
};

TEST_F(TiledFixture, CopyFillAndInvertMatchAPerSampleModel)
{
    // A fixed seed, so a failing round can be run again.
    std::mt19937 random(20261215);
    // Fill values are 32-bit, the raw buffer has 4 bytes per plane and the mask below shifts by
    // the depth, so a 64-bit depth would need all three changed.
    const uint32_t depths[] = {8, 16, 32};
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const uint32_t depth = depths[round % 3];
        const int32_t planes = 1 + int32_t(random() % 3);
        Model to = Make(random() % 2 == 0, depth, planes, random);
        // The source sometimes has one plane more than the destination, so that the copy can start
        // at different planes on the two sides.
        Model from = Make(random() % 2 == 0, depth, planes + int32_t(random() % 2), random);
        const Rect toBounds = to.pixmap->Bounds(), fromBounds = from.pixmap->Bounds();

        // Copy: pick a source rect, then a destination of the same clipped size so
        // that the copy happens in most rounds.
        Rect sr = Clip(RandomRect(*from.pixmap, random), fromBounds);
        if (sr.left < sr.right && sr.top < sr.bottom) {
            const int32_t w = sr.right - sr.left, h = sr.bottom - sr.top;
            // If the source is wider than the destination, max keeps the modulus at 1 and the
            // offset at 0. For 30 into 20, 20 - 30 + 1 = -9 becomes 1, and the rectangle hangs
            // over the right edge.
            const int32_t dx =
                toBounds.left + int32_t(random() % uint32_t(std::max(1, toBounds.right - toBounds.left - w + 1)));
            const int32_t dy =
                toBounds.top + int32_t(random() % uint32_t(std::max(1, toBounds.bottom - toBounds.top - h + 1)));
            const Rect dr{dx, dy, dx + w, dy + h};
            const int32_t firstTo = int32_t(random() % uint32_t(planes));
            const int32_t count = planes - firstTo;
            // Leaves room for count planes: with 4 source planes and a count of 2, the first may
            // be 0, 1 or 2.
            const int32_t firstFrom = int32_t(random() % uint32_t(from.pixmap->GetPlaneCount() - count + 1));
            Tarvik::CopyPixmapArea(*to.pixmap, *from.pixmap, dr, sr, firstTo, count, firstFrom, count);
            // A destination that loses any part to clipping no longer matches the source's size,
            // and then the model expects no copy at all, not a partial one.
            const Rect dc = Clip(dr, toBounds);
            if (dc.right - dc.left == w && dc.bottom - dc.top == h)
                for (int32_t p = 0; p < count; ++p)
                    for (int32_t y = 0; y < h; ++y)
                        for (int32_t x = 0; x < w; ++x)
                            to.At(firstTo + p, dr.left + x, dr.top + y) =
                                from.At(firstFrom + p, sr.left + x, sr.top + y);
        }

        // Fill with one value per selected plane.
        const Rect fr = RandomRect(*to.pixmap, random);
        const int32_t fillFirst = int32_t(random() % uint32_t(planes));
        uint32_t values[3] = {uint32_t(random()), uint32_t(random()), uint32_t(random())};
        uint8_t raw[3 * 4];
        // Values are packed at sample size: for 16 bits they start at bytes 0, 2 and 4. The first
        // belongs to the first selected plane, not to plane 0.
        for (int i = 0; i < 3; ++i)
            std::memcpy(raw + i * (depth / 8), &values[i], depth / 8);
        Tarvik::FillPixmapPlanes(*to.pixmap, fr, raw, fillFirst, -1);
        // Unlike the copy, a fill that hangs over the edge still writes the part inside.
        const Rect fc = Clip(fr, toBounds);
        const uint64_t mask = (uint64_t{1} << depth) - 1;
        for (int32_t p = fillFirst; p < planes; ++p)
            for (int32_t y = fc.top; y < fc.bottom; ++y)
                for (int32_t x = fc.left; x < fc.right; ++x)
                    to.At(p, x, y) = values[p - fillFirst] & mask;

        // Invert one plane.
        const Rect ir = RandomRect(*to.pixmap, random);
        const int32_t invertPlane = int32_t(random() % uint32_t(planes));
        Tarvik::InvertPixmapArea(*to.pixmap, ir, invertPlane, 1);
        // The complement of a 64-bit value also sets the bits above the sample, so it is masked:
        // 0x0F at depth 8 must become 0xF0.
        const Rect ic = Clip(ir, toBounds);
        for (int32_t y = ic.top; y < ic.bottom; ++y)
            for (int32_t x = ic.left; x < ic.right; ++x)
                to.At(invertPlane, x, y) = ~to.At(invertPlane, x, y) & mask;

        // Check locks before ExpectSame, which itself locks and unlocks tiles while reading.
        ExpectNothingLocked(*to.pixmap);
        ExpectNothingLocked(*from.pixmap);
        ExpectSame(to);
        // The source must come through the copy unchanged.
        ExpectSame(from);
    }
}

TEST_F(TiledFixture, TransfersThatCannotPairTheirAreasWriteNothing)
{
    std::mt19937 random(7);
    Model to = Make(false, 8, 3, random);
    Model from = Make(true, 8, 2, random);
    const Rect tb = to.pixmap->Bounds(), fb = from.pixmap->Bounds();
    const Rect inside{tb.left, tb.top, tb.left + 4, tb.top + 4};
    const Rect source{fb.left, fb.top, fb.left + 4, fb.top + 4};
    // The source selects two planes, the destination three.
    Tarvik::CopyPixmapArea(*to.pixmap, *from.pixmap, inside, source, 0, 3, 0, 2);
    // The source lies outside its pixmap: its area is discarded.
    Tarvik::CopyPixmapArea(*to.pixmap, *from.pixmap, inside, Rect{fb.right, fb.top, fb.right + 4, fb.top + 4}, 0, 1, 0,
                           1);
    // A source of another size once clipped.
    Tarvik::CopyPixmapArea(*to.pixmap, *from.pixmap, inside, Rect{fb.right - 2, fb.top, fb.right + 2, fb.top + 4}, 0, 1,
                           0, 1);
    // Samples of another size.
    Model wide = Make(false, 16, 1, random);
    Tarvik::CopyPixmapArea(*to.pixmap, *wide.pixmap, inside, wide.pixmap->Bounds(), 0, 1, 0, 1);
    // One comparison at the end covers the four calls, since none of them may change a sample.
    ExpectSame(to);
    // The tiled source must hold no locks even when its transfer is given up.
    ExpectNothingLocked(*from.pixmap);
}

struct PieceLog {
    int calls = 0;
    std::vector<Rect> pieces[2];
};

// Walk callback that records the rectangle of the first two areas at each call. Entry n of both
// lists belongs to the same piece, so they can be compared by index.
bool LogPieces(CPixmapAreaGroup& group, void* argument)
{
    auto& log = *static_cast<PieceLog*>(argument);
    ++log.calls;
    for (size_t i = 0; i < group.Count() && i < 2; ++i) {
        const CPixelLayout& l = group.Area(i).layout;
        // Turns position and size into exclusive right and bottom edges, in the coordinates of
        // that area's own pixmap.
        log.pieces[i].push_back(Rect{l.left, l.top, l.left + l.width, l.top + l.height});
    }
    return true;
}

TEST_F(TiledFixture, KernelRunsOncePerTileOfTheArea)
{
    CMemoryPixmap a(8, 10, 10, 1, 4, 0), b(8, 10, 10, 1, 4, 0);
    {
        CPixmapAreaGroup group;
        ASSERT_TRUE(group.AddArea(a, Rect{0, 0, 10, 10}, 0, 1));
        ASSERT_TRUE(group.AddArea(b, Rect{0, 0, 10, 10}, 0, 1));
        PieceLog log;
        group.Walk(&LogPieces, &log);
        // With no tiles on either side there is nothing to split at, so the whole area comes as
        // one piece.
        EXPECT_EQ(log.calls, 1);
        ASSERT_EQ(log.pieces[1].size(), 1u);
        EXPECT_EQ(log.pieces[0][0].right, 10);
        EXPECT_EQ(log.pieces[1][0].bottom, 10);
    }
    // 2 x 2 tiles of 8 x 8 hold the area (4, 4)-(16, 16).
    CVirtualPixmap tiled(8, 16, 16, 1, 8, 8);
    CMemoryPixmap plain(8, 12, 12, 1, 4, 0);
    CPixmapAreaGroup group;
    ASSERT_TRUE(group.AddArea(plain, Rect{0, 0, 12, 12}, 0, 1));
    // The tile edge at 8 lies 4 samples into this area, so the plain pixmap is cut at 4 as well:
    // pieces are 4 or 8 long on each axis.
    ASSERT_TRUE(group.AddArea(tiled, Rect{4, 4, 16, 16}, 0, 1));
    PieceLog log;
    group.Walk(&LogPieces, &log);
    EXPECT_EQ(log.calls, 4);
    ASSERT_EQ(log.pieces[0].size(), 4u);
    // In the plain pixmap's coordinates, left to right and then down; the order of the calls is
    // checked too.
    const Rect quarters[] = {{0, 0, 4, 4}, {4, 0, 12, 4}, {0, 4, 4, 12}, {4, 4, 12, 12}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log.pieces[0][i].left, quarters[i].left) << i;
        EXPECT_EQ(log.pieces[0][i].top, quarters[i].top) << i;
        EXPECT_EQ(log.pieces[0][i].right, quarters[i].right) << i;
        EXPECT_EQ(log.pieces[0][i].bottom, quarters[i].bottom) << i;
    }
    // The group still exists here, so the walk itself must have returned the locks, not the
    // group's destructor.
    ExpectNothingLocked(tiled);
}

TEST_F(TiledFixture, RunningOutOfTilesMidWalkLeavesNothingLocked)
{
    CVirtualPixmap tiled(8, 16, 16, 2, 8, 8);
    void* handle = nullptr;
    // Makes tile (0, 0) in both planes while the heap can still supply it. The copy can then lock
    // its first piece and fails later, at a tile that does not exist yet.
    tiled.LockTile(0, 0, 0, handle, false);
    tiled.UnlockTile(0, 0, 0, handle, false, false);
    tiled.LockTile(0, 0, 1, handle, false);
    tiled.UnlockTile(0, 0, 1, handle, false, false);
    // No file may grow and every free tile is taken: the next tile cannot be made.
    for (Tarvik::CTileFile* file : heap_->GetFiles())
        file->largestSize = file->usedSize;
    std::vector<CVirtualTile*> taken;
    for (uint32_t c = 0; c < Tarvik::kTileClassCount; ++c)
        while (heap_->GetFreeTileCount(c) > 0)
            taken.push_back(heap_->AcquireTile(c, c, 1));
    CMemoryPixmap plain(8, 16, 16, 2, 4, 0);
    EXPECT_THROW(Tarvik::CopyPixmapArea(tiled, plain, Rect{0, 0, 16, 16}, Rect{0, 0, 16, 16}, 0, 2, 0, 2),
                 Tarvik::CError);
    // The tile made beforehand survives the failure, while the one that could not be had leaves no
    // entry behind.
    EXPECT_NE(tiled.GetTile(0, 0, 0), nullptr);
    EXPECT_EQ(tiled.GetTile(1, 0, 0), nullptr);
    ExpectNothingLocked(tiled);
    // Tiles taken straight from the heap belong to no pixmap, so they are handed back here, before
    // TearDown destroys the heap.
    for (CVirtualTile* tile : taken)
        heap_->ReleaseTile(tile);
}

}  // namespace PixmapAreaTests
