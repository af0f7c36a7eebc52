/*
 * Calls the selection routines by slot number through Routine and compares their output with
 * answers worked out by hand, by point sampling or with plain floating-point formulas. Ellipse is
 * the shared way to the ellipse renderer, and Coverage gives the independent figure it is held
 * against. Many output buffers start filled with a marker such as 0x5A or 0xEE, so that a missing
 * write and a write out of bounds both show. The boundary and edge routines look at neighbouring
 * pixels, so they get a pointer one row and one column into a plane that has a margin. The matte
 * and stretch tests fill the shared tables first.
 */
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/Sele.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::sele;

namespace {

// Renders a rows by cols window of an ellipse filling a boxH by boxW box. Top and left are the
// window's position in the box: buffer pixel (y, x) is box pixel (y + top, x + left).
std::vector<uint8_t> Ellipse(int rows, int cols, int boxH, int boxW, int top, int left)
{
    // Rows are packed without padding, and the eight extra bytes after the last row keep their
    // 0x5A unless the routine runs past the end.
    std::vector<uint8_t> d(size_t(rows) * cols + 8, 0x5A);
    Routine(kRenderEllipse8Slot)(d.data(), rows, cols, cols, boxH, boxW, top, left);
    return d;
}

TEST(SeleShapes, EllipseExampleAndZeroBoxes)
{
    const auto d = Ellipse(4, 4, 4, 4, 0, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Pixel (1, 1) has its farthest corner at (1, 1), which scales to (-0.5, -0.5) and a
            // squared distance of 0.5, so it is whole. Pixel (0, 0) shares that inner corner, but
            // its outer one lies at distance 2, so it is partly covered.
            const bool centre = (y == 1 || y == 2) && (x == 1 || x == 2);
            if (centre)
                EXPECT_EQ(d[size_t(y * 4 + x)], 255);
            else
                EXPECT_TRUE(d[size_t(y * 4 + x)] > 0 && d[size_t(y * 4 + x)] < 255) << y << "," << x;
        }
    // A box with a zero or negative side has no ellipse. The buffer must then stay as it was,
    // which differs from being cleared to 0.
    for (auto [h, w] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 5}}) {
        const auto z = Ellipse(3, 3, h, w, 0, 0);
        EXPECT_TRUE(std::all_of(z.begin(), z.end(), [](uint8_t v) { return v == 0x5A; }));
    }
    // Far outside the box: nothing inside, no overflow in the squares.
    const auto far = Ellipse(2, 2, 3, 3, 2000000000, -2000000000);
    // The buffer began as 0x5A, so a 0 here shows that the pixel was written as empty and not
    // skipped.
    EXPECT_EQ(far[0], 0);
}

// Coverage of a pixel by the ellipse, on a 32 x 32 grid of sample points.
double Coverage(int y, int x, double h, double w)
{
    int in = 0;
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j) {
            // The half step puts the samples at the centres of the grid cells, from 1/64 to 63/64
            // of the pixel, so none lies on an edge shared with the next pixel.
            const double py = y + (i + 0.5) / 32, px = x + (j + 0.5) / 32;
            // Scales the box to -1..1 on both axes, which turns the ellipse into the unit circle.
            // With h = 20, py = 0 gives -1, 10 gives 0 and 20 gives 1.
            const double ny = (2 * py - h) / h, nx = (2 * px - w) / w;
            in += ny * ny + nx * nx <= 1.0;
        }
    return in / 1024.0;
}

TEST(SeleShapes, EllipseAgainstASampledReference)
{
    // The cases cover a window equal to the box, one reaching past both sides of it (box columns
    // -2 to 11 of a box 9 wide), one wholly inside a larger box, and a very flat ellipse.
    const struct {
        int h, w, top, left, rows, cols;
    } cases[] = {{20, 30, 0, 0, 20, 30}, {17, 9, 3, -2, 12, 14}, {64, 64, 10, 20, 30, 30}, {5, 41, 0, 0, 5, 41}};
    for (const auto& c : cases) {
        const auto d = Ellipse(c.rows, c.cols, c.h, c.w, c.top, c.left);
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.cols; ++x) {
                const double cov = Coverage(y + c.top, x + c.left, c.h, c.w);
                const int v = d[size_t(y * c.cols + x)];
                // The farthest corner decides whether the pixel is whole.
                double farthest = 0;
                // An ellipse is convex, so a pixel whose four corners are inside it is inside as a
                // whole.
                for (int cy = 0; cy < 2; ++cy)
                    for (int cx = 0; cx < 2; ++cx) {
                        const double ny = (2.0 * (y + c.top + cy) - c.h) / c.h;
                        const double nx = (2.0 * (x + c.left + cx) - c.w) / c.w;
                        farthest = std::max(farthest, ny * ny + nx * nx);
                    }
                // Squared distances between 0.999 and 1.001 are left undecided, since rounding may
                // put a corner that close to the curve on either side.
                if (v == 255) {
                    EXPECT_LE(farthest, 1.001) << y << "," << x;
                }
                if (farthest < 0.999) {
                    EXPECT_EQ(v, 255) << y << "," << x;
                }
                if (cov == 0.0 && v != 0) {
                    // Pixels beside the box's axes may be counted from their
                    // corners only; they stay small.
                    EXPECT_LE(v, 40) << y << "," << x;
                }
                // The routine's coverage is an estimate, so partial pixels may differ from the
                // sampled share by 0.35, about 89 of 255 levels.
                EXPECT_NEAR(v / 255.0, cov, 0.35) << c.h << "x" << c.w << " " << y << "," << x;
            }
        EXPECT_EQ(d[size_t(c.rows) * c.cols], 0x5A);
    }
}

TEST(SeleShapes, SubtractReplicateAndThreshold)
{
    const std::vector<uint8_t> src = {255, 0, 100};
    std::vector<uint8_t> dst = {200, 200, 200};
    // With a last argument of 1 the complement of the source is subtracted and the result stops at
    // 0: 200 - (255 - 100) = 45, and 200 - 255 gives 0.
    Routine(kSubtractFromSelection8Slot)(src.data(), dst.data(), 1, 3, 3, 3, 1);
    EXPECT_EQ(dst, (std::vector<uint8_t>{200, 0, 45}));
    // Works on the result of the call before. With 0 the source itself is subtracted, so 45 - 100
    // stops at 0.
    Routine(kSubtractFromSelection8Slot)(src.data(), dst.data(), 1, 3, 3, 3, 0);
    EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0, 0}));

    // Cell size 4, phase 1, 10 columns: 3, 4 and 3 columns; rows alike.
    const uint8_t cells[6] = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> out(5 * 12, 0xEE);
    // The phase is the part of the first cell already used up. Row phase 2 leaves 4 - 2 = 2 rows
    // for the first cell row, and the other 3 rows fall in the second.
    Routine(kReplicateCells8Slot)(cells, out.data(), 5, 10, 2, 1, 3, 12, 4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 12; ++x) {
            const int cellRow = y < 2 ? 0 : 1, cellCol = x < 3 ? 0 : x < 7 ? 1 : 2;
            // Columns 10 and 11 are padding between the width of 10 and the row pitch of 12, and
            // must keep the marker.
            EXPECT_EQ(out[size_t(y * 12 + x)], x < 10 ? cells[cellRow * 3 + cellCol] : 0xEE) << y << "," << x;
        }
    std::vector<uint8_t> untouched(8, 0xEE);
    // A cell size of 0 must write nothing.
    Routine(kReplicateCells8Slot)(cells, untouched.data(), 2, 4, 0, 0, 3, 4, 0);
    EXPECT_EQ(untouched, std::vector<uint8_t>(8, 0xEE));

    // Cells of 2 bits: samples below the threshold clear their cells.
    const uint8_t samples[2] = {10, 200};
    std::vector<uint8_t> bits(4, 0xFF);
    Routine(kThresholdCellsToBits8Slot)(samples, bits.data(), 1, 2, 1, 1, 2, 2, 100, 0, 2);
    // 0x9F is 1001 1111 with bit 0 at the top. The first cell starts at bit 1, and the second, on
    // bits 3 and 4, stays set because 200 is not below 100.
    EXPECT_EQ(bits[0], 0x9F);  // bits 1 and 2 cleared
    EXPECT_EQ(bits[2], 0x9F);  // copied to the cell's second bit row
    EXPECT_EQ(bits[1], 0xFF);
}

TEST(SeleShapes, BoundaryOfAFilledSquare)
{
    // A 6 x 6 square in an 8 x 8 plane with a margin of zeros around it.
    const int n = 10;
    std::vector<uint8_t> plane(size_t(n) * n, 0);
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x)
            plane[size_t(y * n + x)] = 200;
    for (uint8_t mode : {0, 1}) {
        std::vector<uint8_t> bits(8 * 2, 0xFF);
        // Skipping one row and one column makes the square cover rows and columns 1 to 6 of the 8
        // x 8 view, with readable zeros on every side.
        Routine(kMarkBoundaryBits8Slot)(plane.data() + n + 1, bits.data(), 8, 8, n, 2, mode);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The boundary is the outermost layer of the square's own pixels, not the zeros
                // around it, and both modes must agree on that here.
                const bool ring = (y == 1 || y == 6) ? (x >= 1 && x <= 6) : (y > 1 && y < 6 && (x == 1 || x == 6));
                EXPECT_EQ((bits[size_t(y * 2)] >> (7 - x)) & 1, ring ? 1 : 0) << int(mode) << " " << y << "," << x;
            }
        // Eight columns fill the first byte of a row. The second began as 0xFF, so a 0 shows that
        // the routine clears the rest of the row pitch.
        for (int y = 0; y < 8; ++y)
            EXPECT_EQ(bits[size_t(y * 2 + 1)], 0);
    }
}

TEST(SeleShapes, ChannelKeys)
{
    const uint8_t p0[] = {200, 100, 20}, p1[] = {100, 100, 100}, p2[] = {50, 50, 80};
    uint8_t excess[3], deficit[3];
    Routine(kChannelExcessKey8Slot)(p0, p1, p2, excess, 1, 3, 3, 3);
    Routine(kChannelDeficitKey8Slot)(p0, p1, p2, deficit, 1, 3, 3, 3);
    // The first channel exceeds the larger of the others by 200 - 100 = 100. Added to it is that
    // excess scaled by the room above the brightest channel, 255 - 200 = 55, rounded.
    EXPECT_EQ(excess[0], 100 + (55 * 100 + 127) / 255);  // 122
    EXPECT_EQ(excess[1], 0);
    EXPECT_EQ(deficit[0], 0);
    // The mirror case: 20 lies 60 below the smaller of the others, 80, and 155 is the room above
    // the brightest channel, 100.
    EXPECT_EQ(deficit[2], 60 + int(std::lround(60 * 155 / 255.0)));
    const uint16_t q0[] = {32768, 65535}, q1[] = {0, 0}, q2[] = {0, 0};
    uint16_t k16[2];
    Routine(kChannelExcessKey16Slot)(q0, q1, q2, k16, 1, 2, 4, 4);
    EXPECT_EQ(k16[0], 32768);
    EXPECT_EQ(k16[1], 32768);  // above full scale is held at full scale
}

TEST(SeleShapes, MatteRemovalUndoesBlendingWithTheMatte)
{
    InitBottleneckTables();
    std::mt19937 rng(2);
    for (int i = 0; i < 2000; ++i) {
        // Coverage runs from 1 to 254: at 0 the blend holds nothing of f, so there would be
        // nothing to recover.
        const int m = int(rng() % 256), f = int(rng() % 256), a = 1 + int(rng() % 254);
        // A colour f blended over the matte m with coverage a.
        uint8_t c = uint8_t(std::lround(m + (f - m) * a / 255.0));
        uint8_t mask = uint8_t(a), matte = uint8_t(m);
        uint8_t* planes[1] = {&c};
        Routine(kRemoveMatte1x8Slot)(planes, &mask, &matte, 1, 1, 1, 1);
        // Rounding the blend costs up to half a level, and removal multiplies that by 255 / a. The
        // limit is therefore 256 at coverage 1 but about 2 at 254.
        ASSERT_NEAR(c, f, 255.0 / a + 1) << m << " " << f << " " << a;
    }
    uint8_t values[3] = {10, 77, 200}, masks[3] = {0, 100, 255}, matte[3] = {77, 77, 77};
    // All three planes share one row, so the expected values must survive repeated passes:
    // coverage 0, a value equal to the matte, and full coverage each leave the pixel alone.
    uint8_t* planes[3] = {values, values, values};
    Routine(kRemoveMatte3x8Slot)(planes, masks, matte, 1, 3, 3, 3);
    EXPECT_EQ(values[0], 10);
    EXPECT_EQ(values[1], 77);
    EXPECT_EQ(values[2], 200);
    uint16_t v16 = 20000, a16 = 16384, m16 = 10000;
    uint16_t* p16[1] = {&v16};
    Routine(kRemoveMatte1x16Slot)(p16, &a16, &m16, 1, 1, 2, 2);
    // Full scale is 32768, so the coverage is one half and the distance from the matte doubles:
    // 10000 + (20000 - 10000) x 2.
    EXPECT_EQ(v16, 30000);
}

TEST(SeleShapes, EdgeMagnitudes)
{
    // A vertical step of height 40 in the middle of a plane with a margin.
    const int rows = 6, cols = 8, pitch = cols + 2;
    std::vector<uint8_t> src(size_t(rows + 2) * pitch);
    for (int y = 0; y < rows + 2; ++y)
        for (int x = 0; x < pitch; ++x)
            src[size_t(y * pitch + x)] = uint8_t(x < 5 ? 50 : 90);
    std::vector<uint8_t> dst(size_t(rows) * cols, 0xEE);
    Routine(kEdgeMagnitude8Slot)(src.data() + pitch + 1, dst.data(), rows, cols, pitch, cols);
    for (int x = 0; x < cols; ++x) {
        // Sobel gx = 4 x 40 on the two columns beside the step.
        const int expected = (x == 3 || x == 4) ? 160 : 0;
        EXPECT_EQ(dst[size_t(x)], expected) << x;
    }
    // Random planes: the table magnitude is within a unit of the true one.
    std::mt19937 rng(6);
    std::vector<uint8_t> noise(size_t(rows + 2) * pitch);
    for (auto& v : noise)
        v = uint8_t(rng() % 64);
    Routine(kEdgeMagnitude8Slot)(noise.data() + pitch + 1, dst.data(), rows, cols, pitch, cols);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            auto at = [&](int dy, int dx) { return int(noise[size_t((y + 1 + dy) * pitch + x + 1 + dx)]); };
            const int gx = 2 * (at(0, 1) - at(0, -1)) + (at(-1, 1) - at(-1, -1)) + (at(1, 1) - at(1, -1));
            const int gy = 2 * (at(1, 0) - at(-1, 0)) + (at(1, -1) - at(-1, -1)) + (at(1, 1) - at(-1, 1));
            EXPECT_NEAR(dst[size_t(y * cols + x)], std::min(255.0, std::hypot(gx, gy)), 1.5) << y << "," << x;
        }
    // Sixteen bits: a full-scale step gives a magnitude far above 255, capped.
    std::vector<uint16_t> s16(size_t(rows + 2) * pitch), d16(size_t(rows) * cols, 7);
    for (int y = 0; y < rows + 2; ++y)
        for (int x = 0; x < pitch; ++x)
            s16[size_t(y * pitch + x)] = uint16_t(x < 5 ? 0 : 32768);
    // One plane stands for all three channels. The pitches are in bytes, so they are twice the
    // sample counts.
    Routine(kEdgeMagnitude3x16Slot)(s16.data() + pitch + 1, s16.data() + pitch + 1, s16.data() + pitch + 1, d16.data(),
                                    rows, cols, pitch * 2, cols * 2);
    for (int x = 0; x < cols; ++x)
        EXPECT_EQ(d16[size_t(x)], (x == 3 || x == 4) ? 255 : 0) << x;
    std::vector<uint16_t> small(size_t(rows + 2) * pitch);
    for (int y = 0; y < rows + 2; ++y)
        for (int x = 0; x < pitch; ++x)
            small[size_t(y * pitch + x)] = uint16_t(x < 5 ? 0 : 30);
    Routine(kEdgeMagnitude16Slot)(small.data() + pitch + 1, d16.data(), rows, cols, pitch * 2, cols * 2);
    EXPECT_EQ(d16[3], 120);  // exact square root of 120^2
}

TEST(SeleShapes, StretchUnderMask)
{
    InitBottleneckTables();
    const uint8_t mask[] = {0, 0, 0, 0, 200};
    std::vector<uint8_t> plane = {100, 40, 150, 149, 100};
    Routine(kStretchUnderMask8Slot)(mask, plane.data(), 1, 5, 5, 5, 50, 150);
    // Where the mask is 0, the range 50..150 spreads to 0..255: 100 becomes (255 x 50 + 50) / 100
    // = 128, and 40 is held at 0. The last pixel has mask 200 and stays.
    EXPECT_EQ(plane, (std::vector<uint8_t>{128, 0, 255, (255 * 99 + 50) / 100, 100}));
    std::vector<uint8_t> same = {100};
    // Equal limits leave a range of 0 to divide by, so the plane must come back unchanged.
    Routine(kStretchUnderMask8Slot)(mask, same.data(), 1, 1, 1, 1, 150, 150);
    EXPECT_EQ(same[0], 100);
}

}  // namespace
