/*
 * Drives the resize core with recording drivers in place of pixel loops and checks the tables and
 * steps it hands them. A test describes a call with Args, RunCore clears the shared record and the
 * allocation count and runs the core, and the driver the core picked copies its arguments into
 * gRec, where the test reads them. The counting allocators sit in the same build, so a chosen
 * allocation can be made to fail. The closing tests call the aligned allocators, the copy
 * functions and the Lanczos weight functions directly, without the core.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "resize/ResizeInternal.h"

namespace resize {
namespace {

// What a driver received, copied out of the core's tables.
struct Recorded {
    int calls = 0;
    int slot = -1;
    const void* src = nullptr;
    // pixelStep and channels start at -1 because 0 is a value the core does pass, to the
    // one-channel drivers of a planar call.
    int32_t srcStep = 0, dstStep = 0, width = 0, height = 0, pixelStep = -1, channels = -1;
    std::vector<ResizeRowOffset> rows;
    std::vector<int32_t> cols;
    std::vector<uint16_t> rowW16, colW16;
    std::vector<float> rowWf, colWf;
    std::vector<int32_t> rooms;  // Lanczos: left, top, right, bottom, upscaling
    bool aligned = true;
};
// Drivers are plain function pointers without a context argument, so the record is global.
// Repeated calls in one run overwrite it, and only the call count adds up.
Recorded gRec;

bool Aligned32(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 31) == 0;
}

// SLOT makes each table entry a function of its own, so the record shows which one the core
// picked. The index tables are copied during the call, height row offsets and width column
// offsets, so the tests do not depend on how long the core keeps them.
template <int SLOT>
void RecordNearest(const void* src, void*, int32_t dstStep, int32_t width, int32_t height,
                   const ResizeRowOffset* rowIndex, const int32_t* colIndex, int32_t pixelStep)
{
    ++gRec.calls;
    gRec.slot = SLOT;
    gRec.src = src;
    gRec.dstStep = dstStep;
    gRec.width = width;
    gRec.height = height;
    gRec.pixelStep = pixelStep;
    gRec.rows.assign(rowIndex, rowIndex + height);
    gRec.cols.assign(colIndex, colIndex + width);
    gRec.aligned = Aligned32(rowIndex) && Aligned32(colIndex);
}

template <int SLOT>
void RecordLinear(const void* src, void*, int32_t srcStep, int32_t dstStep, int32_t width, int32_t height,
                  const ResizeRowOffset* rowIndex, const int32_t* colIndex, const void* rowWeights,
                  const void* colWeights, void* b0, void* b1, int32_t pixelStep, int32_t channels)
{
    // This shared part has to run first: it assigns the aligned flag afresh, and the checks at the
    // end can only narrow it.
    RecordNearest<SLOT>(src, nullptr, dstStep, width, height, rowIndex, colIndex, pixelStep);
    gRec.srcStep = srcStep;
    gRec.channels = channels;
    // The data types cycle through 8-bit, 16-bit and float within each group, so among slots 9 to
    // 14 the float drivers are 11 and 14. Float weights come one to a column; the integer form has
    // a pair for each column but one weight for each row, hence 2 * width beside height.
    if (SLOT % 3 == 2) {
        gRec.rowWf.assign(static_cast<const float*>(rowWeights), static_cast<const float*>(rowWeights) + height);
        gRec.colWf.assign(static_cast<const float*>(colWeights), static_cast<const float*>(colWeights) + width);
    } else {
        const auto* r = static_cast<const uint16_t*>(rowWeights);
        const auto* c = static_cast<const uint16_t*>(colWeights);
        gRec.rowW16.assign(r, r + height);
        gRec.colW16.assign(c, c + 2 * width);
    }
    gRec.aligned = gRec.aligned && Aligned32(rowWeights) && Aligned32(colWeights) && Aligned32(b0) && Aligned32(b1);
}

template <int SLOT>
void RecordCubic(const void* src, void*, int32_t srcStep, int32_t dstStep, int32_t width, int32_t height,
                 const ResizeRowOffset* rowIndex, const int32_t* colIndex, const float* rowFractions,
                 const float* colFractions, float* b0, float* b1, float* b2, float* b3, int32_t pixelStep,
                 int32_t channels)
{
    RecordNearest<SLOT>(src, nullptr, dstStep, width, height, rowIndex, colIndex, pixelStep);
    gRec.srcStep = srcStep;
    gRec.channels = channels;
    gRec.rowWf.assign(rowFractions, rowFractions + height);
    gRec.colWf.assign(colFractions, colFractions + width);
    gRec.aligned = gRec.aligned && Aligned32(rowFractions) && Aligned32(colFractions) && Aligned32(b0) &&
                   Aligned32(b1) && Aligned32(b2) && Aligned32(b3);
}

template <int SLOT>
void RecordLanczos(const void* src, void*, int32_t srcStep, int32_t dstStep, int32_t width, int32_t height,
                   const ResizeRowOffset* rowIndex, const int32_t* colIndex, const float* rowWeights,
                   const float* colWeights, float* const* buffers, int32_t leftRoom, int32_t topRoom,
                   int32_t rightExtent, int32_t bottomExtent, int32_t upscaling, int32_t pixelStep, int32_t channels)
{
    RecordNearest<SLOT>(src, nullptr, dstStep, width, height, rowIndex, colIndex, pixelStep);
    gRec.srcStep = srcStep;
    gRec.channels = channels;
    gRec.rowWf.assign(rowWeights, rowWeights + 6 * height);
    gRec.colWf.assign(colWeights, colWeights + 6 * width);
    gRec.rooms = {leftRoom, topRoom, rightExtent, bottomExtent, upscaling};
    for (int k = 0; k < 6; ++k)
        gRec.aligned = gRec.aligned && Aligned32(buffers[k]);
}

// The entry order decides what the slot numbers in the tests mean. Nearest has groups starting at
// 0 for three channels, 3 for one and 6 for four. The other kinds have a multi-channel group
// followed by a one-channel group, so one 8-bit channel is slot 12 for linear, and one float
// channel is slot 20 for cubic.
const ResizeDriverTable kRecordingTable = {
    {RecordNearest<0>, RecordNearest<1>, RecordNearest<2>, RecordNearest<3>, RecordNearest<4>, RecordNearest<5>,
     RecordNearest<6>, RecordNearest<7>, RecordNearest<8>},
    {RecordLinear<9>, RecordLinear<10>, RecordLinear<11>, RecordLinear<12>, RecordLinear<13>, RecordLinear<14>},
    {RecordCubic<15>, RecordCubic<16>, RecordCubic<17>, RecordCubic<18>, RecordCubic<19>, RecordCubic<20>},
    {RecordLanczos<21>, RecordLanczos<22>, RecordLanczos<23>, RecordLanczos<24>, RecordLanczos<25>, RecordLanczos<26>},
    {},
};
// The same without cubic and Lanczos drivers.
const ResizeDriverTable kTwoKindTable = {
    {RecordNearest<0>, RecordNearest<1>, RecordNearest<2>, RecordNearest<3>, RecordNearest<4>, RecordNearest<5>,
     RecordNearest<6>, RecordNearest<7>, RecordNearest<8>},
    {RecordLinear<9>, RecordLinear<10>, RecordLinear<11>, RecordLinear<12>, RecordLinear<13>, RecordLinear<14>},
    {},
    {},
    {},
};

int gAllocs = 0;
int gFailAt = -1;
void* CountingAlloc32(int64_t n)
{
    // The old count is compared, so gFailAt is a zero-based index: 0 fails the first allocation.
    // The count goes up on failures too, and -1 matches nothing.
    if (gAllocs++ == gFailAt)
        return nullptr;
    return ResizeAlignedAlloc32_Generic(n);
}
void* CountingAlloc16(int64_t n)
{
    if (gAllocs++ == gFailAt)
        return nullptr;
    return ResizeAlignedAlloc16_Generic(n);
}

const ResizeBuild kRecordingBuild = {&kRecordingTable, CountingAlloc32, CountingAlloc16,
                                     generic::ResizeLanczosWeights_Generic, nullptr};

uint8_t gSrc[100 * 100 * 4];
uint8_t gDst[256 * 256 * 4];

ResizeCoreArgs Args(int32_t srcW, int32_t srcH, int32_t roiX, int32_t roiY, int32_t roiW, int32_t roiH, int32_t dstW,
                    int32_t dstH, double fx, double fy, int32_t interpolation, int32_t channels = 1,
                    int32_t dataType = kResize8u)
{
    // Steps are in bytes and worked out here for one byte a sample. A test with 16-bit or float
    // data has to set them itself if it depends on them.
    return {gSrc, srcW, srcH, srcW * channels, roiX,     roiY,     roiW, roiH,         gDst, dstW * channels, dstW,
            dstH, fx,   fy,   channels,        channels, dataType, 0,    interpolation};
}

ResizeStatus RunCore(const ResizeCoreArgs& a)
{
    gRec = Recorded{};
    gAllocs = 0;
    return ResizeCoreRun(kRecordingBuild, a);
}

TEST(ResizeCore, StatusOrder)
{
    struct Case {
        const char* name;
        ResizeCoreArgs args;
        ResizeStatus status;
    };
    // Many of these cases carry more than one fault, so the status shows which check comes first.
    // Here the destination size, the factors and the kind are wrong as well, and the null source
    // still wins.
    ResizeCoreArgs nullSrc = Args(10, 10, 0, 0, 10, 10, 0, 0, 0, 0, 99);
    nullSrc.src = nullptr;
    ResizeCoreArgs nullDst = Args(10, 10, 0, 0, 10, 10, 5, 5, 1, 1, kResizeLinear);
    nullDst.dst = nullptr;
    const Case cases[] = {
        {"null source before everything", nullSrc, kResizeNullPointer},
        {"null destination", nullDst, kResizeNullPointer},
        {"zero source width", Args(0, 10, 0, 0, 10, 10, 0, 0, 0, 0, 99), kResizeSizeError},
        {"negative region origin", Args(10, 10, -1, 0, 5, 5, 0, 0, 0, 0, 99), kResizeSizeError},
        {"zero region height", Args(10, 10, 0, 0, 5, 0, 0, 0, 0, 0, 99), kResizeSizeError},
        {"region at right edge before destination size", Args(10, 10, 10, 0, 5, 5, 0, 0, 0, 0, 99), kResizeRoiOutside},
        {"region at bottom edge", Args(10, 10, 0, 10, 5, 5, 5, 5, 1, 1, 2), kResizeRoiOutside},
        {"destination size before factor", Args(10, 10, 0, 0, 5, 5, 0, 5, 0, 0, 99), kResizeSizeError},
        {"factor before interpolation", Args(10, 10, 0, 0, 5, 5, 5, 5, 1, -1, 99), kResizeBadFactor},
        {"not-a-number factor", Args(10, 10, 0, 0, 5, 5, 5, 5, 1, NAN, 2), kResizeBadFactor},
        {"supersampling reaching the core", Args(10, 10, 0, 0, 5, 5, 5, 5, 1, 1, kResizeSuperSample),
         kResizeBadInterpolation},
        {"unknown kind", Args(10, 10, 0, 0, 5, 5, 5, 5, 1, 1, 3), kResizeBadInterpolation},
        {"scaled region below half a pixel", Args(10, 10, 0, 0, 4, 4, 5, 5, 0.1, 1, 2), kResizeEmptyDestination},
        {"scaled size beyond 32 bits", Args(10, 10, 0, 0, 4, 4, 5, 5, 1e9, 1, 2), kResizeSizeError},
        {"linear", Args(10, 10, 0, 0, 10, 10, 5, 5, 0.5, 0.5, kResizeLinear), kResizeNoError},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunCore(c.args), c.status) << c.name;
        if (c.status != kResizeNoError) {
            EXPECT_EQ(gAllocs, 0) << c.name;
            EXPECT_EQ(gRec.calls, 0) << c.name;
        }
    }
}

TEST(ResizeCore, AKindWithoutDriversIsRefused)
{
    const ResizeBuild twoKinds = {&kTwoKindTable, CountingAlloc32, CountingAlloc16,
                                  generic::ResizeLanczosWeights_Generic, nullptr};
    // A 10 x 10 source is large enough that neither kind falls back to linear, so the core does
    // meet the empty driver entries.
    for (int32_t kind : {kResizeCubic, kResizeLanczos}) {
        gRec = Recorded{};
        gAllocs = 0;
        EXPECT_EQ(ResizeCoreRun(twoKinds, Args(10, 10, 0, 0, 10, 10, 5, 5, 0.5, 0.5, kind)), kResizeBadInterpolation);
        EXPECT_EQ(gAllocs, 0);
        EXPECT_EQ(gRec.calls, 0);
    }
}

TEST(ResizeCore, CubicTablesOfTheWorkedExample)
{
    // Four columns enlarged 1.5 times: positions 0, 0.6, ... 3.0; every anchor moves to column 1
    // (taps 0 to 3), the position becoming -1.0, -0.4, 0.2, 0.8, 1.4 and 2.0 relative to it.
    EXPECT_EQ(RunCore(Args(4, 4, 0, 0, 4, 4, 6, 6, 1.5, 1.5, kResizeCubic, 3)), kResizeNoError);
    EXPECT_EQ(gRec.slot, 15);
    EXPECT_EQ(gRec.cols, (std::vector<int32_t>{3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(gRec.rows, (std::vector<ResizeRowOffset>{12, 12, 12, 12, 12, 12}));
    const float positions[] = {-1.0f, -0.4f, 0.2f, 0.8f, 1.4f, 2.0f};
    for (int j = 0; j < 6; ++j) {
        EXPECT_NEAR(gRec.colWf[j], positions[j], 1e-6) << j;
        EXPECT_NEAR(gRec.rowWf[j], positions[j], 1e-6) << j;
    }
    EXPECT_EQ(gRec.colWf[0], -1.0f);
    EXPECT_EQ(gRec.colWf[5], 2.0f);
    EXPECT_TRUE(gRec.aligned);
    EXPECT_EQ(RunCore(Args(4, 4, 0, 0, 4, 4, 6, 6, 1.5, 1.5, kResizeCubic, 1, kResize32f)), kResizeNoError);
    EXPECT_EQ(gRec.slot, 20);
}

TEST(ResizeCore, CubicTapsStayInTheImageForAnyRegion)
{
    // Regions touching every edge and inside: the four taps r - 1 .. r + 2 of every anchor lie in
    // the image, and anchor plus position is the mapped position.
    const int32_t w = 30;
    for (int32_t roiX : {0, 1, 5, 26, 27, 28, 29}) {
        for (double f : {0.3, 1.0, 2.7}) {
            const int32_t roiW = w - roiX;
            // A region starting at 29 scaled by 0.3 gives 0.3 of a column, which the core reports
            // as an empty destination; one starting at 28 gives 0.6 and is kept as one column.
            if (roiW * f < 0.5)
                continue;  // nothing to map
            ASSERT_EQ(RunCore(Args(w, 8, roiX, 0, w, 8, 200, 50, f, 1.0, kResizeCubic)), kResizeNoError);
            // The step maps 0 to roiW * f - 1 onto 0 to roiW - 1: four columns at 2.7 give 3 /
            // 9.8, about 0.306. A scaled width of 1 or less would make the divisor zero or
            // negative, so there the step is 0.
            const double s = roiW * f > 1 ? (roiW - 1) / (roiW * f - 1) : 0.0;
            for (int32_t j = 0; j < gRec.width; ++j) {
                // Column offsets count from the region, so the origin is added to get image
                // columns. They can be negative: with the region starting at 29 the anchor may lie
                // no further right than 27, which is -2.
                const int32_t a = roiX + gRec.cols[j];
                EXPECT_GE(a - 1, 0) << roiX << " " << f << " " << j;
                EXPECT_LE(a + 2, w - 1) << roiX << " " << f << " " << j;
                EXPECT_NEAR(gRec.cols[j] + gRec.colWf[j], j * s, 1e-5) << roiX << " " << f << " " << j;
            }
        }
    }
}

TEST(ResizeCore, LanczosTablesAndRooms)
{
    // Region (3, 2) of 5 x 4 in a 20 x 10 image, enlarged 2 times across and reduced down.
    EXPECT_EQ(RunCore(Args(20, 10, 3, 2, 5, 4, 10, 2, 2.0, 0.5, kResizeLanczos, 4)), kResizeNoError);
    EXPECT_EQ(gRec.slot, 21);
    // Left and top are the region's origin; right and bottom run from there to the image edge, 20
    // - 3 = 17 and 10 - 2 = 8. The last entry follows the factor down the image: 0.5 gives 0 here
    // and 1.0 gives 1 in the second call, though both enlarge by 2 across.
    EXPECT_EQ(gRec.rooms, (std::vector<int32_t>{3, 2, 17, 8, 0}));
    EXPECT_EQ(gRec.rows.front(), 0);
    ASSERT_EQ(gRec.width, 10);
    // Columns at positions 4j/9: anchors trunc, six weights each adding up to 1; a position on a
    // sample weighs it alone.
    for (int32_t j = 0; j < 10; ++j) {
        const double x = 4.0 * j / 9;
        // Four channels turn the anchor columns into multiples of 4. The 1e-7 keeps a position
        // computed just under a whole number from truncating to the column before.
        EXPECT_EQ(gRec.cols[j], 4 * static_cast<int32_t>(x + 1e-7)) << j;
        double sum = 0;
        for (int k = 0; k < 6; ++k)
            sum += gRec.colWf[6 * j + k];
        EXPECT_NEAR(sum, 1.0, 1e-6) << j;
    }
    // The third of the six weights belongs to the anchor sample itself, with two taps before it
    // and three after.
    EXPECT_EQ(gRec.colWf[2], 1.0f);
    EXPECT_EQ(gRec.colWf[0] + gRec.colWf[1] + gRec.colWf[3] + gRec.colWf[4] + gRec.colWf[5], 0.0f);
    EXPECT_TRUE(gRec.aligned);
    // One channel, and an enlargement down: the one-channel slot with the upscaling flag.
    EXPECT_EQ(RunCore(Args(20, 10, 0, 0, 20, 10, 40, 20, 2.0, 1.0, kResizeLanczos, 1, kResize16u)), kResizeNoError);
    EXPECT_EQ(gRec.slot, 25);
    EXPECT_EQ(gRec.rooms, (std::vector<int32_t>{0, 0, 20, 10, 1}));
}

TEST(ResizeCore, KindFallsBackBySourceSize)
{
    // Lanczos on 3 pixels runs linear, on 1 pixel nearest; cubic on 3 pixels runs linear.
    EXPECT_EQ(RunCore(Args(3, 50, 0, 0, 3, 50, 6, 6, 2, 0.1, kResizeLanczos)), kResizeNoError);
    EXPECT_EQ(gRec.slot, 12);
    EXPECT_EQ(RunCore(Args(1, 50, 0, 0, 1, 50, 6, 6, 2, 0.1, kResizeLanczos)), kResizeNoError);
    EXPECT_EQ(gRec.slot, 3);
    EXPECT_EQ(RunCore(Args(50, 3, 0, 0, 50, 3, 6, 6, 0.1, 2, kResizeCubic)), kResizeNoError);
    EXPECT_EQ(gRec.slot, 12);
    EXPECT_EQ(RunCore(Args(50, 1, 0, 0, 50, 1, 6, 6, 0.1, 2, kResizeLinear)), kResizeNoError);
    EXPECT_EQ(gRec.slot, 3);
}

TEST(ResizeCore, ClipsTheRegionAndBoundsTheDestination)
{
    // The region asks for columns 90 to 139 and is cut at 100, which leaves ten. Its origin goes
    // into the source pointer, so the tables count from the region.
    EXPECT_EQ(RunCore(Args(100, 100, 90, 0, 50, 100, 50, 100, 1.0, 1.0, kResizeNearest)), kResizeNoError);
    EXPECT_EQ(gRec.width, 10);
    EXPECT_EQ(gRec.height, 100);
    EXPECT_EQ(gRec.src, gSrc + 90);
    // A small destination receives the top-left part of the scaled image.
    EXPECT_EQ(RunCore(Args(100, 100, 0, 0, 100, 100, 7, 9, 0.5, 0.5, kResizeNearest)), kResizeNoError);
    EXPECT_EQ(gRec.width, 7);
    EXPECT_EQ(gRec.height, 9);
    // Nearest samples at the middle of the destination pixel: (6 + 0.5) / 0.5 = 13, where its left
    // edge would give 12.
    EXPECT_EQ(gRec.cols[6], 13);
    // 4 x 0.15 = 0.6 rounds up to one column.
    EXPECT_EQ(RunCore(Args(100, 100, 0, 0, 4, 4, 5, 5, 0.15, 1, kResizeLinear)), kResizeNoError);
    EXPECT_EQ(gRec.width, 1);
}

TEST(ResizeCore, NearestIndices)
{
    EXPECT_EQ(RunCore(Args(100, 100, 0, 0, 5, 5, 10, 10, 2.0, 2.0, kResizeNearest, 3)), kResizeNoError);
    EXPECT_EQ(gRec.slot, 0);
    EXPECT_EQ(gRec.pixelStep, 3);
    // (j + 0.5) / 2 truncates to 0, 0, 1, 1 and so on, and is then multiplied by the three
    // channels; rows are multiplied by the step of 300.
    EXPECT_EQ(gRec.cols, (std::vector<int32_t>{0, 0, 3, 3, 6, 6, 9, 9, 12, 12}));
    EXPECT_EQ(gRec.rows, (std::vector<ResizeRowOffset>{0, 0, 300, 300, 600, 600, 900, 900, 1200, 1200}));
    EXPECT_TRUE(gRec.aligned);
    EXPECT_EQ(RunCore(Args(100, 100, 0, 0, 5, 5, 10, 10, 2.0, 2.0, kResizeNearest, 4)), kResizeNoError);
    EXPECT_EQ(gRec.slot, 6);
}

TEST(ResizeCore, NearestIndexRaisedToOneColumnStaysInTheRegion)
{
    // 3 x f is within 1e-7 of 0.5 and raised to one column; 0.5 / f then truncates to 3, past the region.
    const double f = 0.16666665;
    EXPECT_EQ(RunCore(Args(100, 100, 10, 10, 3, 3, 5, 5, f, f, kResizeNearest)), kResizeNoError);
    ASSERT_EQ(gRec.width, 1);
    EXPECT_EQ(gRec.cols[0], 2);
    EXPECT_EQ(gRec.rows[0], 2 * 100);
}

TEST(ResizeCore, LinearTablesOfTheWorkedExample)
{
    // An image 4 pixels wide scaled by 1.5.
    EXPECT_EQ(RunCore(Args(4, 4, 0, 0, 4, 4, 6, 6, 1.5, 1.5, kResizeLinear, 3)), kResizeNoError);
    EXPECT_EQ(gRec.slot, 9);
    EXPECT_EQ(gRec.width, 6);
    EXPECT_EQ(gRec.cols, (std::vector<int32_t>{0, 0, 3, 3, 6, 6}));
    // Each pair holds the weights of the anchor and of its right neighbour in units of 1/16384 and
    // adds up to 16384. Column 1 lies at 0.6, and 0.6 x 16384 = 9830.4 is truncated to 9830,
    // leaving 6554. The last column lies at 3, where the neighbour would be outside the image, so
    // it anchors on 2 and gives that neighbour all the weight.
    EXPECT_EQ(gRec.colW16,
              (std::vector<uint16_t>{16384, 0, 6554, 9830, 13108, 3276, 3277, 13107, 9831, 6553, 0, 16384}));
    EXPECT_EQ(gRec.rows, (std::vector<ResizeRowOffset>{0, 0, 12, 12, 24, 24}));
    EXPECT_EQ(gRec.rowW16, (std::vector<uint16_t>{0, 9830, 3276, 13107, 6553, 16384}));
    EXPECT_EQ(gRec.srcStep, 12);
    EXPECT_EQ(gRec.pixelStep, 3);
    EXPECT_EQ(gRec.channels, 3);
    EXPECT_TRUE(gRec.aligned);
}

TEST(ResizeCore, LinearLastColumnOfTheImage)
{
    // roiWidth 10, factor 2: 20 columns, s = 9/19, column 19 on region column 9.
    EXPECT_EQ(RunCore(Args(10, 10, 0, 0, 10, 10, 40, 40, 2.0, 2.0, kResizeLinear)), kResizeNoError);
    EXPECT_EQ(gRec.width, 20);
    EXPECT_EQ(gRec.cols[19], 8);
    EXPECT_EQ(gRec.colW16[38], 0);
    EXPECT_EQ(gRec.colW16[39], 16384);
    // Inside the image the anchor stays on the region's last column and reads one past it.
    EXPECT_EQ(RunCore(Args(100, 100, 0, 0, 10, 10, 40, 40, 2.0, 2.0, kResizeLinear)), kResizeNoError);
    EXPECT_EQ(gRec.cols[19], 9);
    EXPECT_EQ(gRec.colW16[39], 0);
}

TEST(ResizeCore, LinearSmallScaledRegionMapsToTheFirstColumn)
{
    EXPECT_EQ(RunCore(Args(100, 100, 5, 5, 3, 3, 10, 10, 0.3, 0.3, kResizeLinear)), kResizeNoError);
    EXPECT_EQ(gRec.width, 1);
    // 3 x 0.3 = 0.9 still makes one column, but the usual step would divide 2 by -0.1, so position
    // 0 is used instead.
    EXPECT_EQ(gRec.cols[0], 0);
    EXPECT_EQ(gRec.colW16[1], 0);
}

TEST(ResizeCore, LinearFloatTables)
{
    ResizeCoreArgs a = Args(4, 4, 0, 0, 4, 4, 6, 6, 1.5, 1.5, kResizeLinear, 1, kResize32f);
    // Four floats take 16 bytes, not the 4 that Args works out. The drivers get the step in
    // samples, which brings it back to 4.
    a.srcStep = 16;
    EXPECT_EQ(RunCore(a), kResizeNoError);
    EXPECT_EQ(gRec.slot, 14);
    EXPECT_EQ(gRec.cols, (std::vector<int32_t>{0, 0, 1, 1, 2, 2}));
    ASSERT_EQ(gRec.colWf.size(), 6u);
    EXPECT_FLOAT_EQ(gRec.colWf[1], 0.6f);
    EXPECT_FLOAT_EQ(gRec.colWf[5], 1.0f);
    EXPECT_EQ(gRec.srcStep, 4);  // 16 bytes of floats
}

TEST(ResizeCore, StepsInSamplesAndNegativeSteps)
{
    ResizeCoreArgs a = Args(10, 10, 2, 3, 8, 7, 8, 7, 1, 1, kResizeNearest, 1, kResize16u);
    // With a negative step the rows go to lower addresses, so row 0 starts well inside the buffer.
    // The step of -40 bytes becomes -20 samples of 16 bits in the row table, while the source
    // pointer moves in bytes: three rows of -40 and two pixels of 2.
    a.src = gSrc + 20000;
    a.srcStep = -40;
    a.dstStep = 18;
    EXPECT_EQ(RunCore(a), kResizeNoError);
    EXPECT_EQ(gRec.slot, 4);
    EXPECT_EQ(gRec.dstStep, 9);
    EXPECT_EQ(gRec.rows[1], -20);
    EXPECT_EQ(gRec.src, gSrc + 20000 + 3 * -40 + 2 * 2);
}

TEST(ResizeCore, RowOffsetsBeyond32Bits)
{
    // The driver is only handed the offsets here; no pixel is read.
    ResizeCoreArgs a = Args(10, 4, 0, 0, 10, 4, 10, 4, 1, 1, kResizeNearest);
    // Row 3 lies at 3 x 2^30 = 3221225472, beyond a signed 32-bit offset. In the linear run the
    // last row lies at position 3 and anchors on row 2, whose 2^31 is too large by one.
    a.srcStep = 1 << 30;
    EXPECT_EQ(RunCore(a), kResizeNoError);
    ASSERT_EQ(gRec.rows.size(), 4u);
    EXPECT_EQ(gRec.rows[3], ResizeRowOffset{3} << 30);
    a.interpolation = kResizeLinear;
    a.yFactor = 2;
    a.dstHeight = 8;
    EXPECT_EQ(RunCore(a), kResizeNoError);
    EXPECT_EQ(gRec.rows[7], ResizeRowOffset{2} << 30);  // the last row anchors one row above
}

TEST(ResizeCore, PlanarCallsTheOneChannelDriverPerPlane)
{
    const uint8_t* planes[3] = {gSrc, gSrc + 1000, gSrc + 2000};
    uint8_t* out[3] = {gDst, gDst + 1000, gDst + 2000};
    ResizeCoreArgs a = Args(20, 20, 1, 2, 10, 10, 5, 5, 0.5, 0.5, kResizeLinear, 3);
    a.src = planes;
    a.dst = out;
    a.planar = 1;
    a.srcStep = 20;
    EXPECT_EQ(RunCore(a), kResizeNoError);
    EXPECT_EQ(gRec.calls, 3);
    EXPECT_EQ(gRec.slot, 12);
    // The record holds the last of the three calls, so this is the third plane moved by the
    // region's two rows and one column.
    EXPECT_EQ(gRec.src, gSrc + 2000 + 2 * 20 + 1);
    EXPECT_EQ(gRec.pixelStep, 0);
    EXPECT_EQ(gRec.channels, 0);
}

TEST(ResizeCore, AllocationFailureFreesAndWritesNothing)
{
    // Index tables, weights (and for Lanczos the positions), then the row buffers.
    struct Kind {
        int32_t kind, allocations;
    };
    for (const Kind k : {Kind{kResizeLinear, 6}, Kind{kResizeCubic, 8}, Kind{kResizeLanczos, 12}}) {
        // Fails each allocation in turn. There are two index tables and two weight tables, then
        // two row buffers for linear and four for cubic; Lanczos adds two position tables and
        // takes six row buffers, twelve allocations in all.
        for (int failAt = 0; failAt < k.allocations; ++failAt) {
            gFailAt = failAt;
            EXPECT_EQ(RunCore(Args(10, 10, 0, 0, 10, 10, 5, 5, 0.5, 0.5, k.kind)), kResizeNoMemory) << failAt;
            EXPECT_EQ(gRec.calls, 0);
        }
        // The run succeeds with the failing index just past the last allocation, which shows that
        // the loop above covered them all.
        gFailAt = k.allocations;
        EXPECT_EQ(RunCore(Args(10, 10, 0, 0, 10, 10, 5, 5, 0.5, 0.5, k.kind)), kResizeNoError) << k.kind;
    }
    gFailAt = -1;
}

TEST(ResizeAligned, BlocksAreAlignedAndKeepTheFullAddress)
{
    EXPECT_EQ(ResizeAlignedAlloc32_Generic(0), nullptr);
    EXPECT_EQ(ResizeAlignedAlloc16_Generic(-5), nullptr);
    EXPECT_EQ(ResizeAlignedAlloc32_Generic(int64_t{1} << 62), nullptr);
    ResizeAlignedFree(nullptr);
    for (int64_t n : {1, 3, 17, 1000}) {
        for (auto alloc : {ResizeAlignedAlloc32_Generic, ResizeAlignedAlloc16_Generic, sse3::ResizeAlignedAlloc32_SSE3,
                           sse3::ResizeAlignedAlloc16_SSE3}) {
            void* p = alloc(n);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
            // The argument counts elements, not bytes: both kinds of allocator must leave room for
            // at least n elements of two bytes.
            std::memset(p, 0xAB, static_cast<size_t>(n) * 2);
            ResizeAlignedFree(p);
        }
    }
}

TEST(ResizeCopy, ChecksBeforeCopying)
{
    float a[5] = {1, 2, 3, 4, 5};
    float b[5] = {};
    for (auto copy : {generic::kLevel.copy32f, sse::kLevel.copy32f, sse2::kLevel.copy32f, sse3::kLevel.copy32f,
                      ssse3::kLevel.copy32f}) {
        EXPECT_EQ(copy(a, nullptr, 0), -8);
        EXPECT_EQ(copy(nullptr, b, 5), -8);
        EXPECT_EQ(copy(a, b, 0), -6);
        EXPECT_EQ(copy(a, b, 5), 0);
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    }
}

TEST(ResizeLanczos, TableAndWeights)
{
    EXPECT_EQ(ResizeLanczos3Table[0], 1.0f);
    // Entry k is the kernel at k / 100, so entry 50 stands for 0.5, and the kernel's zeros at 1
    // and 3 are entries 100 and 300.
    EXPECT_NEAR(ResizeLanczos3Table[50], 0.6079271f, 1e-7);
    EXPECT_NEAR(ResizeLanczos3Table[150], -0.1350949f, 1e-7);
    EXPECT_NEAR(ResizeLanczos3Table[250], 0.02431709f, 1e-7);
    EXPECT_EQ(ResizeLanczos3Table[100], 0.0f);
    EXPECT_EQ(ResizeLanczos3Table[300], 0.0f);
    EXPECT_EQ(ResizeLanczos3Table[301], 0.0f);
    const float fractions[4] = {0.0f, 0.5f, 0.25f, -1e-7f};
    // Each row is divided by its sum and so adds up to 1: at 0.5 the table's 0.6079271 over a sum
    // of about 0.9943 gives 0.6114130.
    const float expected[3][6] = {{0, 0, 1, 0, 0, 0},
                                  {0.0244565f, -0.1358696f, 0.6114130f, 0.6114130f, -0.1358696f, 0.0244565f},
                                  {0.0301123f, -0.1332746f, 0.8927708f, 0.2710106f, -0.0679973f, 0.0073783f}};
    using Weights = void (*)(const float*, int32_t, float*);
    const Weights builds[] = {
        generic::ResizeLanczosWeights_Generic,
        sse::ResizeLanczosWeights_SSE,
        [](const float* f, int32_t n, float* w) { sse2::ResizeLanczosWeights_SSE2(f, n, w, ResizeLanczos3Table); },
        [](const float* f, int32_t n, float* w) { sse3::ResizeLanczosWeights_SSE3(f, n, w, ResizeLanczos3Table); },
        [](const float* f, int32_t n, float* w) { ssse3::ResizeLanczosWeights_SSSE3(f, n, w, ResizeLanczos3Table); },
    };
    std::vector<std::vector<float>> all;
    for (Weights weights : builds) {
        float w[24];
        weights(fractions, 4, w);
        for (int p = 0; p < 3; ++p)
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR(w[6 * p + k], expected[p][k], 2e-7) << p << " " << k;
        // The fourth fraction, -1e-7, is a position just under its anchor. It must act like 0: the
        // anchor keeps nearly all the weight and the last tap gets exactly none.
        EXPECT_NEAR(w[18 + 2], 1.0f, 1e-5);
        EXPECT_EQ(w[18 + 5], 0.0f);
        all.emplace_back(w, w + 24);
    }
    // The three vector builds compute the same single-precision values.
    EXPECT_EQ(all[2], all[3]);
    EXPECT_EQ(all[2], all[4]);
    float untouched = 7.0f;
    generic::ResizeLanczosWeights_Generic(fractions, 0, &untouched);
    sse::ResizeLanczosWeights_SSE(fractions, 0, &untouched);
    EXPECT_EQ(untouched, 7.0f);
}

}  // namespace
}  // namespace resize
