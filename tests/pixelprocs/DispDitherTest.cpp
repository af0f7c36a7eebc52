// Display dithering: the threshold matrices against their published values, the
// worked examples, and every routine against a reference written from the level
// functions over zoom factors, phases and shapes.

#include "pixelprocs/Disp.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "PlaneTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::disp;

namespace {

// For loops over slot numbers. The caller's Fn must be the signature of the routine in the slot,
// since a plain number carries no type.
template <class Fn>
Fn DispDitherSlot(int slot)
{
    return SlotAs<Fn>(FindProcTable(kDisp, 4), slot);
}

std::vector<uint8_t> DispDitherRandom(size_t n, uint32_t seed)
{
    return test::RandomBytes(n, seed);
}

using Matrix = std::vector<std::vector<int>>;

// The matrices as published, row by row.
Matrix Parse(const char* text)
{
    Matrix m;
    std::stringstream rows(text);
    std::string row;
    // A slash ends a row and blanks separate the values. The row lengths are not checked here; the
    // matrix test asserts 8 by 8 before it indexes.
    while (std::getline(rows, row, '/')) {
        std::stringstream vals(row);
        std::vector<int> r;
        int v;
        while (vals >> v)
            r.push_back(v);
        m.push_back(r);
    }
    return m;
}

// Parsed on the first call and kept, so the reference stays valid for the whole run; the other
// five matrices work the same way. This one is a 4 by 4 pattern repeated, with thresholds 0 to 7,
// just less than the first step of the five-bit levels, which is 8.
const Matrix& A()
{
    static const Matrix m = Parse("0 4 1 5 0 4 1 5 / 6 2 7 3 6 2 7 3 / 1 5 0 4 1 5 0 4 / 7 3 6 2 7 3 6 2 /"
                                  "0 4 1 5 0 4 1 5 / 6 2 7 3 6 2 7 3 / 1 5 0 4 1 5 0 4 / 7 3 6 2 7 3 6 2");
    return m;
}
// Thresholds 0 to 50, one short of the cube's level distance of 51, so an exact level such as 102
// is never pushed to the next one.
const Matrix& B()
{
    static const Matrix m =
        Parse("0 25 7 32 2 27 8 33 / 38 13 44 19 40 14 46 21 / 10 35 3 29 11 36 5 30 / 47 22 41 16 49 24 43 18 / "
              "3 28 9 34 1 26 7 32 / 40 15 47 21 39 14 45 20 / 12 37 6 31 10 36 4 29 / 50 25 43 18 48 23 42 17");
    return m;
}
// Thresholds from 3 to 252. Against the limit of 256 this means that 0 never sets a bit and 255
// always does.
const Matrix& C()
{
    static const Matrix m = Parse("3 129 35 161 11 137 43 169 / 192 66 224 98 200 74 232 106 / 51 177 19 145 59 "
                                  "183 27 153 / 240 114 208 82 248 122 216 90 / 15 141 47 173 7 133 39 165 / 204 "
                                  "78 236 110 196 80 228 102 / 63 189 31 157 55 181 23 149 / 252 126 220 94 244 "
                                  "118 212 86");
    return m;
}
// Thresholds from 171 to 254, for pixels whose channels are all at most 84. At threshold 171 even
// 84 only reaches 255 and stays off, while 172 turns it on.
const Matrix& D()
{
    static const Matrix m =
        Parse("171 212 182 223 174 215 184 226 / 234 192 245 203 237 195 247 206 / 187 229 176 218 190 231 179 221 / "
              "250 208 239 198 253 211 242 200 / 175 217 186 227 172 214 183 225 / 238 196 249 207 235 197 246 204 / "
              "191 233 180 222 188 230 178 219 / 254 212 243 202 251 210 241 199");
    return m;
}
// Thresholds 1 to 83, below the distance of 85 between the four gray levels.
const Matrix& E()
{
    static const Matrix m = Parse("1 43 11 53 3 45 14 56 / 64 22 74 32 66 24 77 35 / 17 58 6 48 19 61 9 51 / 79 "
                                  "37 69 27 82 40 71 30 / 5 47 15 57 2 44 13 54 / 68 26 78 36 65 23 75 34 / 20 62 "
                                  "10 52 18 60 7 49 / 83 41 73 31 81 39 70 28");
    return m;
}
// Thresholds 0 to 16, below the distance of 17 between the sixteen gray levels.
const Matrix& F()
{
    static const Matrix m = Parse("0 8 2 10 0 9 2 11 / 12 4 14 6 13 4 15 7 / 3 11 1 9 3 12 1 10 / 15 7 13 5 16 8 14 "
                                  "6 / 1 9 3 11 0 8 2 10 / 13 5 15 7 13 4 15 6 / 4 12 2 10 3 12 1 9 / 16 8 14 6 16 "
                                  "7 14 5");
    return m;
}

TEST(DispMatrices, MatchThePublishedValues)
{
    const std::pair<const Matrix*, const uint8_t(*)[8]> pairs[] = {
        {&A(), kDitherMatrixA}, {&B(), kDitherMatrixB}, {&C(), kDitherMatrixC},
        {&D(), kDitherMatrixD}, {&E(), kDitherMatrixE}, {&F(), kDitherMatrixF},
    };
    for (int i = 0; i < 6; ++i) {
        const auto& [want, got] = pairs[i];
        const char name = char('A' + i);
        // Asserted before indexing, so that a row lost in parsing ends the test and does not read
        // outside the vectors.
        ASSERT_EQ(want->size(), 8u);
        for (int r = 0; r < 8; ++r) {
            ASSERT_EQ((*want)[r].size(), 8u);
            for (int c = 0; c < 8; ++c)
                EXPECT_EQ(got[r][c], (*want)[r][c]) << "matrix " << name << " " << r << "," << c;
        }
    }
}

// ---- level functions, from their definitions ----

int Q5(int v)
{
    // Lower bounds of the 32 levels. The result is the last level whose bound is not above v, so 7
    // gives 0 and 8 gives 1. A sum above 255 stays at level 31.
    static const int t[32] = {0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,  90,  98,  107, 115, 123,
                              131, 140, 148, 156, 164, 173, 181, 189, 197, 206, 214, 222, 230, 239, 247, 255};
    int k = 0;
    for (int i = 0; i < 32; ++i)
        if (t[i] <= v)
            k = i;
    return k;
}
// The argument is a sample plus its threshold. The largest sum, 255 + 50 = 305, still gives level
// 5.
int L6(int v)
{
    return std::min(5, v / 51);
}
int L4(int v)
{
    return std::min(3, v / 85);
}
int L16(int v)
{
    return std::min(15, v / 17);
}
// Unlike the functions above, this rounds to the nearest multiple of 51: 25 goes to level 0 and 26
// to level 1. Values below 0 or above 255 end at level 0 or 5, which the diffusion reference
// relies on.
int NearestCubeLevel(int v)
{
    int best = 0;
    for (int k = 1; k < 6; ++k)
        if (std::abs(v - 51 * k) < std::abs(v - 51 * best))
            best = k;
    return best;
}

// Shared by the ordered and the diffusion tests. The phases shift the pattern against the output
// position, and rows and columns count source pixels before the zoom.
struct DitherCase {
    int32_t rows, cols, yPhase, xPhase;
    int16_t zoom;
};

std::ostream& operator<<(std::ostream& os, const DitherCase& k)
{
    return os << k.rows << "x" << k.cols << " phase " << k.yPhase << "," << k.xPhase << " zoom " << k.zoom;
}

class DispDither : public ::testing::TestWithParam<DitherCase> {};

bool DispDitherBit(const uint8_t* row, int64_t x)
{
    return (row[x / 8] >> (7 - x % 8)) & 1;
}

TEST_P(DispDither, OrderedDithersFollowTheLevelFunctions)
{
    const DitherCase k = GetParam();
    // Output dimensions; the strides, buffers and loops below are in these units.
    const int32_t z = k.zoom, outRows = k.rows * z, outCols = k.cols * z;
    std::vector<uint8_t> pixels = DispDitherRandom(size_t(k.rows) * k.cols * 4, 1);
    // Some pixels dark in all three channels, for the dim branch of the four planes.
    for (size_t i = 0; i < pixels.size(); i += 12)
        pixels[i + 1] %= 85, pixels[i + 2] %= 85, pixels[i + 3] %= 85;
    std::vector<uint8_t> gray = DispDitherRandom(size_t(k.rows) * k.cols, 2);

    const int32_t stride16 = outCols * 2 + 5;  // rounded down to even by the routine
    const int32_t stride8 = outCols + 3;
    // One output row holds its four planes one after another, each a quarter of the stride. For 13
    // columns a plane takes 2 bytes and a spare one, so the stride is 12.
    const int32_t planeStride = ((outCols + 7) / 8 + 1) * 4;
    // Bytes per row at four and at eight outputs per byte, with one spare byte: 13 columns give 5
    // and 3.
    const int32_t packed2 = (outCols + 3) / 4 + 1, packed1 = (outCols + 7) / 8 + 1;
    std::vector<uint8_t> rgb555(size_t(stride16) * outRows + 8, 0xEE), cube(size_t(stride8) * outRows, 0xEE),
        planes(size_t(planeStride) * outRows, 0xEE), grayPlanes = planes, g4(cube.size(), 0xEE),
                                                     g2(size_t(packed2) * outRows, 0xEE),
                                                     g1(size_t(packed1) * outRows, 0xEE);
    // Kept because the routine shares the last byte of a row with bits it must not change.
    const std::vector<uint8_t> g2Before = g2;

    Routine(kDitherToRGB555Slot)(pixels.data(), rgb555.data(), k.rows, k.cols, k.yPhase, k.xPhase, stride16, k.zoom);
    Routine(kDitherToColorCubeSlot)(pixels.data(), cube.data(), k.rows, k.cols, k.yPhase, k.xPhase, stride8, k.zoom);
    Routine(kDitherToFourPlanesSlot)(pixels.data(), planes.data(), k.rows, k.cols, k.yPhase, k.xPhase, planeStride,
                                     k.zoom);
    Routine(kDitherGrayToFourPlanesSlot)(gray.data(), grayPlanes.data(), k.rows, k.cols, k.yPhase, k.xPhase,
                                         planeStride, k.zoom);
    Routine(kDitherGrayTo4BitSlot)(gray.data(), g4.data(), k.rows, k.cols, k.yPhase, k.xPhase, stride8, k.zoom);
    Routine(kDitherGrayTo2BitSlot)(gray.data(), g2.data(), k.rows, k.cols, k.yPhase, k.xPhase, packed2, k.zoom);
    Routine(kDitherGrayTo1BitSlot)(gray.data(), g1.data(), k.rows, k.cols, k.yPhase, k.xPhase, packed1, k.zoom);

    const int32_t pb = planeStride / 4;
    for (int32_t y = 0; y < outRows; ++y)
        for (int32_t x = 0; x < outCols; ++x) {
            const int my = (((y + k.yPhase) % 8) + 8) % 8, mx = (((x + k.xPhase) % 8) + 8) % 8;
            // The zoom divides only the source position. The matrix index above uses the output
            // position, so the pixels enlarged from one source sample still get different
            // thresholds.
            const uint8_t* p = &pixels[(size_t(y / z) * k.cols + x / z) * 4];
            const int v = gray[size_t(y / z) * k.cols + x / z];

            const int ta = A()[my][mx];
            // Bytes 1, 2 and 3 of the pixel go to bits 10 to 14, 5 to 9 and 0 to 4. The top bit
            // stays 0, so full white is 0x7FFF.
            const uint16_t want555 = uint16_t(Q5(p[1] + ta) << 10 | Q5(p[2] + ta) << 5 | Q5(p[3] + ta));
            uint16_t got555;
            // The stride passed in is always odd, and the routine rounds it down, so the rows
            // really lie stride16 - 1 bytes apart.
            std::memcpy(&got555, &rgb555[size_t(y) * (stride16 - 1) + x * 2], 2);
            ASSERT_EQ(got555, want555) << y << "," << x;

            const int tb = B()[my][mx];
            // The three levels form a base-six number from 0 to 215.
            ASSERT_EQ(cube[size_t(y) * stride8 + x], 36 * L6(p[1] + tb) + 6 * L6(p[2] + tb) + L6(p[3] + tb));

            bool want[4];
            // One channel above 84 is enough to make the whole pixel bright. All three channels
            // then use matrix C, and plane 3 is set wherever any of the other planes is.
            if (p[1] > 84 || p[2] > 84 || p[3] > 84) {
                const int t = C()[my][mx];
                want[0] = p[1] + t > 255, want[1] = p[2] + t > 255, want[2] = p[3] + t > 255;
                want[3] = want[2] || want[0] || want[1];
            } else {
                // A dark pixel uses the higher thresholds of matrix D and leaves plane 3 clear.
                const int t = D()[my][mx];
                want[0] = p[1] + t > 255, want[1] = p[2] + t > 255, want[2] = p[3] + t > 255, want[3] = false;
            }
            const int te = E()[my][mx];
            const int level4 = L4(v + te);
            // The gray level is stored as a two-bit number: its low bit goes to planes 0 to 2
            // alike and its high bit to plane 3. Level 2 therefore sets plane 3 alone.
            const bool wantGray[4] = {level4 == 3 || level4 == 1, level4 == 3 || level4 == 1,
                                      level4 == 3 || level4 == 1, level4 >= 2};
            for (int pl = 0; pl < 4; ++pl) {
                ASSERT_EQ(DispDitherBit(&planes[size_t(y) * planeStride + pl * pb], x), want[pl])
                    << y << "," << x << " " << pl;
                ASSERT_EQ(DispDitherBit(&grayPlanes[size_t(y) * planeStride + pl * pb], x), wantGray[pl])
                    << y << "," << x;
            }
            // The scale is inverted, with white as 0 and black as 15. Each output takes a whole
            // byte, although the value needs only four bits.
            ASSERT_EQ(g4[size_t(y) * stride8 + x], 15 - L16(v + F()[my][mx]));
            // Four two-bit fields per byte, the leftmost in the top bits. The level is the one the
            // gray planes use, from the same matrix.
            ASSERT_EQ((g2[size_t(y) * packed2 + x / 4] >> (6 - 2 * (x % 4))) & 3, level4);
            ASSERT_EQ(DispDitherBit(&g1[size_t(y) * packed1], x), v + C()[my][mx] >= 256);
        }
    // Fields past the last output of a packed byte keep their bits; whole
    // bytes past the row are not touched.
    for (int32_t y = 0; y < outRows; ++y) {
        for (int32_t x = outCols; x < packed2 * 4; ++x)
            ASSERT_EQ((g2[size_t(y) * packed2 + x / 4] >> (6 - 2 * (x % 4))) & 3,
                      (g2Before[size_t(y) * packed2 + x / 4] >> (6 - 2 * (x % 4))) & 3);
        ASSERT_EQ(cube[size_t(y) * stride8 + outCols], 0xEE);
    }
}

// Zooms 1 to 4 and 8 with phases up to 7. Most output widths are not a multiple of 8, so the
// packed rows end inside a byte.
INSTANTIATE_TEST_SUITE_P(Shapes, DispDither,
                         ::testing::Values(DitherCase{1, 1, 0, 0, 1}, DitherCase{9, 13, 0, 0, 1},
                                           DitherCase{5, 11, 3, 6, 1}, DitherCase{4, 7, 1, 2, 2},
                                           DitherCase{3, 5, 7, 5, 3}, DitherCase{2, 17, 4, 1, 4},
                                           DitherCase{1, 3, 2, 3, 8}));

TEST(DispDitherExamples, WorkedRows)
{
    // Mid-gray through the cube: 86 where B is at most 24, 129 where it is 25 or more.
    std::vector<uint8_t> mid(8 * 8 * 4, 128), cube(64);
    Routine(kDitherToColorCubeSlot)(mid.data(), cube.data(), 8, 8, 0, 0, 8, 1);
    // The step from 86 to 129 follows from the levels: 128 + 24 = 152 is level 2 and 128 + 25 =
    // 153 is level 3. Equal channels give 43 times the level, since 36 + 6 + 1 = 43.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(cube[y * 8 + x], B()[y][x] <= 24 ? 86 : 129) << y << "," << x;

    std::vector<uint8_t> white(8 * 8 * 4, 255), black(8 * 8 * 4, 0);
    std::vector<uint16_t> words(64, 1);
    // White stays at level 31 under any threshold, and black plus at most 7 stays below 8, so the
    // phases 3 and 5 must make no difference. The stride of 16 bytes is eight words.
    Routine(kDitherToRGB555Slot)(white.data(), words.data(), 8, 8, 3, 5, 16, 1);
    EXPECT_EQ(words, std::vector<uint16_t>(64, 0x7FFF));
    Routine(kDitherToRGB555Slot)(black.data(), words.data(), 8, 8, 3, 5, 16, 1);
    EXPECT_EQ(words, std::vector<uint16_t>(64, 0));

    std::vector<uint8_t> bits(8, 0x5A), g(64, 255);
    // The smallest threshold, 3, already lifts 255 to 258, and the largest, 252, leaves 0 below
    // 256. Flat white and black therefore come out without any pattern.
    Routine(kDitherGrayTo1BitSlot)(g.data(), bits.data(), 8, 8, 0, 0, 1, 1);
    EXPECT_EQ(bits, std::vector<uint8_t>(8, 0xFF));
    std::fill(g.begin(), g.end(), 0);
    Routine(kDitherGrayTo1BitSlot)(g.data(), bits.data(), 8, 8, 0, 0, 1, 1);
    EXPECT_EQ(bits, std::vector<uint8_t>(8, 0));
    std::vector<uint8_t> four(64, 0);
    Routine(kDitherGrayTo4BitSlot)(g.data(), four.data(), 8, 8, 2, 1, 8, 1);
    EXPECT_EQ(four, std::vector<uint8_t>(64, 15));
}

// (0, 0, 200) zoomed takes the bright branch: planes 2 and 3 where 200 + C > 255.
TEST(DispDitherExamples, FourPlanesZoomedBrightBranch)
{
    const uint8_t px[4] = {0, 0, 0, 200};
    std::vector<uint8_t> planes(8 * 4, 0xEE);
    // One pixel at zoom 8 fills the matrix exactly once. The stride of 4 leaves one byte for each
    // plane.
    Routine(kDitherToFourPlanesSlot)(px, planes.data(), 1, 1, 0, 0, 4, 8);
    for (int y = 0; y < 8; ++y) {
        uint8_t want = 0;
        // A bit is set where the threshold is 56 or more, with column 0 in the top bit. Planes 0
        // and 1 stay empty because 0 + 252 does not exceed 255, and plane 3 repeats plane 2, the
        // only one with bits.
        for (int x = 0; x < 8; ++x)
            want |= uint8_t((200 + C()[y][x] > 255) << (7 - x));
        EXPECT_EQ(planes[y * 4 + 0], 0) << y;
        EXPECT_EQ(planes[y * 4 + 1], 0) << y;
        EXPECT_EQ(planes[y * 4 + 2], want) << y;
        EXPECT_EQ(planes[y * 4 + 3], want) << y;
    }
}

TEST(DispDitherExamples, FourPlanesInPlaceMatchesACopy)
{
    const int cols = 40;
    // Bright channels, so that a channel overwritten by a plane byte would dither differently.
    std::vector<uint8_t> pixels = DispDitherRandom(cols * 4, 9);
    for (auto& v : pixels)
        v = uint8_t(240 + v % 16);
    std::vector<uint8_t> apart(cols * 4, 0);
    // The reference run writes to a separate buffer, so its source can't be changed on the way.
    Routine(kDitherToFourPlanesSlot)(pixels.data(), apart.data(), 1, cols, 0, 0, cols, 1);
    // Each plane is a quarter of the 40-byte stride: plane 3 lands on pixels not yet read.
    std::vector<uint8_t> inPlace = pixels;
    Routine(kDitherToFourPlanesSlot)(inPlace.data(), inPlace.data(), 1, cols, 0, 0, cols, 1);
    // Only the first 5 bytes of each 10-byte plane carry output for 40 columns; the rest is not
    // compared.
    for (int pl = 0; pl < 4; ++pl)
        for (int b = 0; b < cols / 8; ++b)
            EXPECT_EQ(inPlace[pl * (cols / 4) + b], apart[pl * (cols / 4) + b]) << pl << "," << b;
}

TEST(DispGray, ConvertToGray8Weights)
{
    const int rows = 3, cols = 300, stride = 310;
    std::vector<uint8_t> pixels = DispDitherRandom(rows * cols * 4, 10), out(rows * stride, 0xEE);
    Routine(kConvertToGray8Slot)(pixels.data(), out.data(), rows, cols, stride);
    for (int r = 0; r < rows; ++r) {
        for (int x = 0; x < cols; ++x) {
            const uint8_t* p = &pixels[(r * cols + x) * 4];
            // The weights add up to 16384, so equal channels keep their value and white stays 255.
            // Adding 0.5 before the floor rounds halves up.
            const int want = int(std::floor((4915.0 * p[1] + 9667.0 * p[2] + 1802.0 * p[3]) / 16384.0 + 0.5));
            ASSERT_EQ(out[r * stride + x], want) << r << "," << x;
        }
        EXPECT_EQ(out[r * stride + cols], 0xEE);
    }
}

TEST(DispGray, DitherTo555WidenedKeepsByteZero)
{
    const int rows = 9, cols = 11;
    std::vector<uint8_t> src = DispDitherRandom(rows * cols * 4, 11), dst(rows * cols * 4 + 4, 0xEE);
    Routine(kDitherTo555WidenedSlot)(src.data(), dst.data(), rows, cols, 5, 2);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const int t = A()[(y + 5) % 8][(x + 2) % 8];
            const size_t o = (size_t(y) * cols + x) * 4;
            // Byte 0 is carried over from the source. The destination was prefilled with 0xEE, so
            // it can't match just by being left alone.
            ASSERT_EQ(dst[o], src[o]);
            for (int k = 1; k < 4; ++k) {
                const int q = Q5(src[o + k] + t);
                // Widening repeats the top three bits of the level below it, so level 31 becomes
                // 248 + 7 = 255 and level 13 becomes 104 + 3 = 107.
                ASSERT_EQ(dst[o + k], q * 8 + q / 4) << y << "," << x;
            }
        }
    EXPECT_EQ(dst[rows * cols * 4], 0xEE);
}

TEST(DispBits, ResampleBitsTakesEveryStepthBit)
{
    for (int32_t first : {0, 3, 13})
        for (int32_t step : {1, 2, 5}) {
            // The strides cover the worst case: first bit 13 and step 5 read up to bit 13 + 36 * 5
            // = 193, which is byte 24 of the 32 in a row.
            const int rows = 4, cols = 37, srcStride = 32, dstStride = 6;
            std::vector<uint8_t> src = DispDitherRandom(rows * srcStride, 12),
                                 dst = DispDitherRandom(rows * dstStride, 13);
            const std::vector<uint8_t> before = dst;
            Routine(kResampleBitsSlot)(src.data(), dst.data(), first, rows, cols, srcStride, step, dstStride);
            // Walks all 48 bits of a destination row. The 37 resampled ones follow the source, and
            // the other 11 must keep their earlier values, including those that share a byte with
            // the last output.
            for (int r = 0; r < rows; ++r)
                for (int x = 0; x < dstStride * 8; ++x)
                    ASSERT_EQ(DispDitherBit(&dst[r * dstStride], x),
                              x < cols ? DispDitherBit(&src[r * srcStride], first + x * step)
                                       : DispDitherBit(&before[r * dstStride], x))
                        << first << "," << step << " " << r << "," << x;
        }
}

// ---- error diffusion ----

// Serpentine error diffusion written from the rules: errors indexed by output
// column, the margins kept as separate values.
std::vector<uint8_t> DispDitherRefDiffuse(const std::vector<uint8_t>& px, int rows, int cols, int yPhase, int z)
{
    const int outRows = rows * z, outCols = cols * z;
    std::vector<uint8_t> out(size_t(outRows) * outCols, 0);
    // The channels don't influence each other. Each is diffused by itself and adds its share of
    // the cube index to out.
    for (int ch = 0; ch < 3; ++ch) {
        // The extra entry at either end takes error that falls outside the row. It is not given
        // back to any pixel.
        std::vector<int> below(outCols + 2, 0);  // below[x + 1] for column x
        for (int y = 0; y < outRows; ++y) {
            // Direction alternates from row to row, and an odd phase makes the first row run from
            // right to left.
            const bool ltr = (yPhase + y) % 2 == 0;
            const int first = ltr ? 0 : outCols - 1, dir = ltr ? 1 : -1;
            // One array serves two rows. Entries ahead of the current column still hold error from
            // the row above, while those behind it already collect error for the row below. The
            // first entry is therefore taken out and zeroed before the row starts.
            int carried = 0, incoming = below[first + 1];
            below[first + 1] = 0;
            for (int i = 0, x = first; i < outCols; ++i, x += dir) {
                const int v = px[(size_t(y / z) * cols + x / z) * 4 + 1 + ch] + carried + incoming;
                const int value = std::clamp(v, 0, 255);
                // Outside 0 to 255 the error is the overshoot beyond the limit; inside, it is the
                // distance to the chosen level. A value of 35 goes to level 1 and leaves -16.
                const int e = v > 255 ? v - 255 : v < 0 ? v : v - 51 * NearestCubeLevel(v);
                // The shares are rounded down, also for negative errors, and the last share is
                // what remains, so nothing is lost. An error of -1 gives three shares of -1 and a
                // remainder of 2.
                const int e7 = int(std::floor(7.0 * e / 16)), e5 = int(std::floor(5.0 * e / 16)),
                          e1 = int(std::floor(e / 16.0));
                carried = e7;
                below[x + 1] += e5;
                // The entry ahead must be read for the next pixel before it is overwritten. The
                // following line assigns and does not add, because the old content belonged to the
                // row above.
                incoming = below[x + 1 + dir];
                below[x + 1 + dir] = e1;
                // The remainder, about 3/16, goes to the column just passed, which already has its
                // shares from earlier pixels of this row.
                below[x + 1 - dir] += e - e1 - e5 - e7;
                out[size_t(y) * outCols + x] += uint8_t((ch == 0 ? 36 : ch == 1 ? 6 : 1) * NearestCubeLevel(value));
            }
        }
    }
    return out;
}

class DispDiffuse : public ::testing::TestWithParam<DitherCase> {};

TEST_P(DispDiffuse, MatchesTheSerpentineReference)
{
    const DitherCase k = GetParam();
    std::vector<uint8_t> px = DispDitherRandom(size_t(k.rows) * k.cols * 4, 20);
    const int outRows = k.rows * k.zoom, outCols = k.cols * k.zoom;
    // Two spare bytes per row, so that a write past the row end is seen.
    std::vector<uint8_t> out(size_t(outRows) * (outCols + 2), 0xEE);
    Routine(kDiffuseToColorCubeSlot)(px.data(), out.data(), k.rows, k.cols, k.yPhase, k.xPhase, outCols + 2, k.zoom);
    // The reference has no column phase. The case with xPhase 3 thus also checks that the
    // routine's output does not depend on it.
    const std::vector<uint8_t> want = DispDitherRefDiffuse(px, k.rows, k.cols, k.yPhase, k.zoom);
    for (int y = 0; y < outRows; ++y) {
        for (int x = 0; x < outCols; ++x)
            ASSERT_EQ(out[size_t(y) * (outCols + 2) + x], want[size_t(y) * outCols + x]) << y << "," << x;
        ASSERT_EQ(out[size_t(y) * (outCols + 2) + outCols], 0xEE);
    }
}

// Row phase 1 starts the serpentine from the right, and zooms 3 and 4 carry error between outputs
// of the same source pixel.
INSTANTIATE_TEST_SUITE_P(Shapes, DispDiffuse,
                         ::testing::Values(DitherCase{1, 1, 0, 0, 1}, DitherCase{7, 23, 0, 0, 1},
                                           DitherCase{6, 9, 1, 3, 1}, DitherCase{3, 5, 0, 0, 3},
                                           DitherCase{2, 4, 1, 0, 4}));

TEST(DispDiffuseExamples, FlatFieldOf25CarriesErrorUntilLevelOne)
{
    const int cols = 16;
    std::vector<uint8_t> px(cols * 4, 0);
    for (int x = 0; x < cols; ++x)
        px[x * 4 + 3] = 25;  // third channel only: outputs are its level
    std::vector<uint8_t> out(cols, 0xEE);
    Routine(kDiffuseToColorCubeSlot)(px.data(), out.data(), 1, cols, 0, 0, cols, 1);
    // 25 rounds to level 0; 7/16 of each error carries on: 25, 25 + 10 = 35 gives level 1.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    // After the two values worked out by hand, the whole row is held against the reference.
    EXPECT_EQ(out, DispDitherRefDiffuse(px, 1, cols, 0, 1));
}

// Refuses every request, to drive the routines into their paths without a buffer.
void* DispDitherFailingAllocator(size_t)
{
    return nullptr;
}

TEST(DispDiffuseExamples, NoErrorRowFallsBackToTheOrderedDither)
{
    const int rows = 5, cols = 13;
    std::vector<uint8_t> px = DispDitherRandom(rows * cols * 4, 21), ordered(rows * 2 * cols * 2),
                         diffused(ordered.size(), 1);
    // The expected picture comes from the ordered dither with the same phases, stride and zoom 2.
    // The diffused buffer starts as all 1, so it can't be taken for finished output.
    Routine(kDitherToColorCubeSlot)(px.data(), ordered.data(), rows, cols, 3, 1, cols * 2, 2);
    // The allocator stays in effect between calls, so it covers both routines below until it is
    // replaced.
    SetDiffusionAllocator(&DispDitherFailingAllocator);
    Routine(kDiffuseToColorCubeSlot)(px.data(), diffused.data(), rows, cols, 3, 1, cols * 2, 2);
    // Without its row copy the in-place four-plane dither reads the row in place.
    std::vector<uint8_t> inPlace = DispDitherRandom(cols * 4, 22);
    Routine(kDitherToFourPlanesSlot)(inPlace.data(), inPlace.data(), 1, cols, 0, 0, cols, 1);
    // Reset before the comparison, so that the failing allocator does not reach later tests even
    // if the expectation fails.
    SetDiffusionAllocator(nullptr);
    EXPECT_EQ(diffused, ordered);
}

TEST(DispDiffuseExamples, ZoomZeroWritesNothing)
{
    std::vector<uint8_t> px = DispDitherRandom(16, 23), out(64, 0xEE);
    // The four routines share one signature, including the one that reads gray bytes, so one
    // function type serves the loop. The last argument is the zoom.
    for (int slot : {kDiffuseToColorCube, kDitherToColorCube, kDitherGrayTo1Bit, kDitherToFourPlanes})
        DispDitherSlot<DitherPixelsFn>(slot)(px.data(), out.data(), 2, 2, 0, 0, 8, 0);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
}

}  // namespace
