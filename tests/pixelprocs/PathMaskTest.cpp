/*
 * Checks the path routines for one-bit masks, framed lines and span buffers by comparing their
 * output, pixel by pixel, with slow references computed here from plain geometry or boolean logic.
 * Bits go through a mask context laid over a local byte vector; polygons and curves go through a
 * span buffer, where edges are added, resolved with a merge operation and then drawn into a mask
 * or summed as coverage. Random inputs come from fixed seeds, so a failing trial number can be
 * reproduced. Guard values placed after each mask and span buffer reveal writes past the end, and
 * the scratch run arrays must come back as zeros.
 */
#include "pixelprocs/PathRoutines.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::path;

namespace {

// The caller names the function type, and it must match the slot. This form suits slots that are
// picked at run time, such as the three combinations that one test loops over.
template <class Fn>
Fn PathMaskSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kPath), slot);
}

constexpr int kGuardBytes = 16;
constexpr uint8_t kGuardValue = 0xA5;

// A mask with guard bytes after its rows, placed at a device rect; the source
// and destination rects are the device rect, so both mappings are identities.
struct Mask {
    // The context refers to memory owned by the bits vector. A copied Mask therefore has its own
    // bits, but its context still points at the storage of the Mask it was copied from; Get and
    // Count read the own bits, while a routine given the copied context would write into the other
    // mask.
    explicit Mask(const Rect& device, uint8_t fill = 0) : device(device)
    {
        // Rounds the width up to whole 32-bit words, in bytes: 20 pixels give (51 >> 3) & ~3 = 4,
        // and 40 pixels give (71 >> 3) & ~3 = 8. The vector has to be sized before the context
        // exists, so the stride is computed here, while Get uses the one stored in the context.
        const int32_t rowBytes = ((device.right - device.left + 31) >> 3) & ~3;
        bits.assign(size_t(rowBytes) * size_t(device.bottom - device.top) + kGuardBytes, fill);
        std::fill(bits.end() - kGuardBytes, bits.end(), kGuardValue);
        Routine(kInitMaskContextSlot)(&device, &device, &device, bits.data(), 77, &context);
    }
    int32_t RowBytes() const { return context.pixMap.rowBytes; }
    // Takes device coordinates and does no range check. The leftmost pixel is the high bit of its
    // byte: with device.left 0, h = 10 reads byte 1, bit 5. Columns beyond the right edge but
    // within the row's last word can be read too, which the marker test uses to look at the
    // padding.
    bool Get(int32_t v, int32_t h) const
    {
        const int32_t y = v - device.top, x = h - device.left;
        return (bits[size_t(y) * RowBytes() + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
    }
    void Set(int32_t v, int32_t h, bool on)
    {
        const int32_t y = v - device.top, x = h - device.left;
        uint8_t& b = bits[size_t(y) * RowBytes() + size_t(x >> 3)];
        b = on ? uint8_t(b | (0x80 >> (x & 7))) : uint8_t(b & ~(0x80 >> (x & 7)));
    }
    bool GuardIntact() const
    {
        return std::all_of(bits.end() - kGuardBytes, bits.end(), [](uint8_t b) { return b == kGuardValue; });
    }
    // Fills the padding at the row ends as well as the pixels, and stops before the guard. Adding
    // kGuardBytes to i, instead of subtracting it from the size, keeps the unsigned comparison
    // from wrapping.
    void Randomize(uint32_t seed)
    {
        std::mt19937 rng(seed);
        for (size_t i = 0; i + kGuardBytes < bits.size(); ++i)
            bits[i] = uint8_t(rng());
    }
    // Counts only pixels inside the device rect, so bits set in the row padding do not show up
    // here.
    int Count() const
    {
        int n = 0;
        for (int32_t v = device.top; v < device.bottom; ++v)
            for (int32_t h = device.left; h < device.right; ++h)
                n += Get(v, h);
        return n;
    }
    Rect device;
    std::vector<uint8_t> bits;
    MaskContext context{};
};

// ---- mask contexts

TEST(PathMask, ContextFieldsAndAccessors)
{
    const Rect device{10, 64, 30, 104};
    Mask m(device);
    const MaskPixMap& pm = m.context.pixMap;
    EXPECT_EQ(pm.rowBytes, 8);  // 40 pixels in whole 32-bit words
    // The pixel map's own bounds start at zero; the device position (10, 64) is kept apart, in the
    // context's origin.
    EXPECT_EQ(pm.bounds, (Rect16{0, 0, 20, 40}));
    EXPECT_EQ(pm.hRes, 4718592);
    EXPECT_EQ(pm.vRes, 4718592);
    EXPECT_EQ(pm.pixelSize, 1);
    EXPECT_EQ(pm.cmpCount, 1);
    EXPECT_EQ(pm.cmpSize, 1);
    EXPECT_EQ(m.context.origin, (Point{10, 64}));
    EXPECT_EQ(Routine(kGetMaskUserValueSlot)(&m.context), 77u);
    Rect bounds{};
    Routine(kGetMaskBoundsSlot)(&m.context, &bounds);
    EXPECT_EQ(bounds, device);
    // A null output pointer has to be accepted; there is nothing to compare, the call just has to
    // return.
    Routine(kGetMaskBoundsSlot)(&m.context, nullptr);
    Rect source{}, destination{};
    Routine(kGetMaskMappingRectsSlot)(&m.context, &source, &destination);
    EXPECT_EQ(source, device);
    EXPECT_EQ(destination, device);
    // Mapping sizes are in 1/32 pixel, so 20 by 40 pixels become 640 by 1280. The marker positions
    // further down use the same unit.
    EXPECT_EQ(m.context.fixedMapping.sourceSize, (Point{20 * 32, 40 * 32}));
    // Showing a mask goes to the display set, which does nothing in this host.
    Routine(kDisplayMaskSlot)(&m.context, &device, 1);
    EXPECT_EQ(m.Count(), 0);
}

TEST(PathMask, ClearMaskRectWidensToWholeBytes)
{
    Mask m(Rect{0, 0, 8, 40}, 0xFF);
    // Rects are ordered top, left, bottom, right. Columns 3 to 12 grow to the byte boundaries 0
    // and 16, while the rows stay as given. The routine writes the widened rect back, so callers
    // can learn what was really cleared.
    Rect r{2, 3, 5, 12};
    Routine(kClearMaskRectSlot)(&m.context, &r);
    EXPECT_EQ(r, (Rect{2, 0, 5, 16}));
    for (int32_t v = 0; v < 8; ++v)
        for (int32_t h = 0; h < 40; ++h)
            EXPECT_EQ(m.Get(v, h), !(v >= 2 && v < 5 && h < 16)) << v << "," << h;
    // Rows 20 to 30 miss the eight-row mask entirely, and the rect comes back as zero.
    Rect outside{20, 0, 30, 10};
    Routine(kClearMaskRectSlot)(&m.context, &outside);
    EXPECT_EQ(outside, kZeroRect);
    EXPECT_TRUE(m.GuardIntact());
}

TEST(PathMask, CombinationsWorkInWholeWords)
{
    using Op = std::function<bool(bool, bool)>;
    const struct {
        int slot;
        Op op;
    } cases[] = {{kXorMask, [](bool d, bool s) { return d != s; }},
                 {kUnionMask, [](bool d, bool s) { return d || s; }},
                 {kSubtractMask, [](bool d, bool s) { return d && !s; }}};
    for (const auto& c : cases) {
        // The masks have different left edges, 32 and 0, that differ by whole words, so one device
        // column has the same bit position within a word in both. Columns 70 to 80 lie in the word
        // covering 64 to 96, which is word 1 of a destination row and word 2 of a source row.
        Mask dst(Rect{4, 32, 20, 132}), src(Rect{0, 0, 18, 160});
        dst.Randomize(1);
        src.Randomize(2);
        // Only Get may be used on this snapshot, since its context still refers to the storage of
        // dst.
        const Mask before = dst;
        Rect r{6, 70, 9, 80};  // width 10: one whole word
        PathMaskSlot<CombineMaskFn>(c.slot)(&dst.context, &r, &src.context);
        EXPECT_EQ(r, (Rect{6, 64, 9, 96}));
        for (int32_t v = 4; v < 20; ++v)
            for (int32_t h = 32; h < 132; ++h) {
                const bool inside = v >= 6 && v < 9 && h >= 64 && h < 96;
                const bool expected = inside ? c.op(before.Get(v, h), src.Get(v, h)) : before.Get(v, h);
                ASSERT_EQ(dst.Get(v, h), expected) << c.slot << " " << v << "," << h;
            }
        Rect nothing{30, 40, 40, 50};
        PathMaskSlot<CombineMaskFn>(c.slot)(&dst.context, &nothing, &src.context);
        EXPECT_TRUE(dst.GuardIntact());
    }
}

TEST(PathMask, IntersectMaskWordPathEqualsBytePathAndReference)
{
    std::mt19937 rng(3);
    for (int trial = 0; trial < 300; ++trial) {
        const Rect device{0, 0, 12, 96};
        Mask start(device);
        start.Randomize(trial);
        // The same source bits in a map with word rows and in one with odd rows.
        const int32_t srcRows = 24, srcCols = 200;
        // 200 pixels need 25 bytes, so both strides hold a full row. 28 is a multiple of four and
        // 27 is not, which keeps the second map's rows from all starting on word boundaries.
        std::vector<uint8_t> wordBits(size_t(28) * srcRows + kGuardBytes), byteBits(size_t(27) * srcRows + kGuardBytes);
        std::vector<uint8_t> reference(size_t(srcRows) * srcCols);
        for (auto& b : reference)
            b = (rng() % 3) != 0;
        // Writes the reference into a map by setting bits only, so the memory must be zero
        // beforehand. Both maps get the same picture and differ only in stride.
        auto pack = [&](std::vector<uint8_t>& mem, int32_t rowBytes) {
            for (int32_t y = 0; y < srcRows; ++y)
                for (int32_t x = 0; x < srcCols; ++x)
                    if (reference[size_t(y) * srcCols + x])
                        mem[size_t(y) * rowBytes + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        };
        pack(wordBits, 28);
        pack(byteBits, 27);
        // The source bounds start at (-3, -5), not at zero, so the test also covers the
        // subtraction of the map's origin.
        const Rect16 srcBounds{-3, -5, int16_t(srcRows - 3), int16_t(srcCols - 5)};
        MaskPixMap wordMap{}, byteMap{};
        InitMaskPixMap(wordMap, srcBounds, wordBits.data());
        // Set after InitMaskPixMap, so that this is the stride the routine sees whatever the
        // initialisation stored.
        wordMap.rowBytes = 28;
        InitMaskPixMap(byteMap, srcBounds, byteBits.data());
        byteMap.rowBytes = 27;
        // The rect may start above or left of the mask and may end beyond it, so clipping is
        // exercised along with the bit shifts.
        const int32_t top = int32_t(rng() % 14) - 2, left = int32_t(rng() % 110) - 7;
        const Rect r{top, left, top + 1 + int32_t(rng() % 10), left + 1 + int32_t(rng() % 90)};
        // Source pixels stay inside the source map; every other trial lines
        // the two maps up modulo 32 pixels so that the word path runs.
        int32_t sh = int32_t(rng() % 106) - 5;
        if (trial % 2 == 0) {
            // With sh = left - 5, the source column h + sh - left + 5 is simply h, so source and
            // destination bits line up. Steps of 32 keep that alignment while moving sh into
            // range: left = -7 gives -12, which becomes 20.
            sh = r.left - 5;
            while (sh < -5)
                sh += 32;
            while (sh > 100)
                sh -= 32;
        }
        const Point16 at{int16_t(rng() % 8), int16_t(sh)};
        Mask viaWords = start, viaBytes = start;
        // The copies still point at the storage of start. Without these two lines both calls would
        // change start, and neither result would be seen by Get.
        viaWords.context.pixMap.baseAddress = viaWords.bits.data();
        viaBytes.context.pixMap.baseAddress = viaBytes.bits.data();
        Routine(kIntersectMaskSlot)(&viaWords.context, &r, &wordMap, at);
        Routine(kIntersectMaskSlot)(&viaBytes.context, &r, &byteMap, at);
        for (int32_t v = device.top; v < device.bottom; ++v)
            for (int32_t h = device.left; h < device.right; ++h) {
                bool expected = start.Get(v, h);
                if (v >= r.top && v < r.bottom && h >= r.left && h < r.right) {
                    // The point at belongs to the corner of the unclipped rect. If r.top is -2,
                    // mask row 0 must read source row at.v + 2, so clipping has to move the source
                    // position along with the destination.
                    const int32_t sy = v + at.v - r.top - srcBounds.top, sx = h + at.h - r.left - srcBounds.left;
                    ASSERT_TRUE(sy >= 0 && sy < srcRows && sx >= 0 && sx < srcCols);
                    expected = expected && reference[size_t(sy) * srcCols + size_t(sx)];
                }
                ASSERT_EQ(viaWords.Get(v, h), expected) << trial << " " << v << "," << h;
                ASSERT_EQ(viaBytes.Get(v, h), expected) << trial << " " << v << "," << h;
            }
        ASSERT_TRUE(viaWords.GuardIntact());
        ASSERT_TRUE(viaBytes.GuardIntact());
    }
    Mask m(Rect{0, 0, 4, 32});
    // A null rect and a null source map must both be tolerated; the call only has to return.
    Routine(kIntersectMaskSlot)(&m.context, nullptr, nullptr, Point16{0, 0});
}

TEST(PathMask, HighlightFlipsThirtyTwoBitPixelsUnderTheMask)
{
    Mask m(Rect{0, 0, 6, 20});
    m.Randomize(8);
    // The pitch of 24 pixels is wider than the 20 columns in use, so a routine that took the width
    // for the stride would change the wrong pixels from the second row on.
    const int32_t rows = 6, cols = 20, pitch = 24;
    std::vector<uint32_t> pixels(size_t(rows) * pitch);
    std::mt19937 rng(4);
    for (auto& p : pixels)
        p = rng();
    const std::vector<uint32_t> original = pixels;
    MaskPixMap dst{};
    InitMaskPixMap(dst, Rect16{0, 0, int16_t(rows), int16_t(cols)}, reinterpret_cast<uint8_t*>(pixels.data()));
    dst.rowBytes = int16_t(pitch * 4);
    dst.pixelSize = 32;
    const Rect device{0, 0, rows, cols};
    const Rect16 where{0, 0, int16_t(rows), int16_t(cols)};
    // Masked pixels have their upper 24 bits inverted, and the low byte has to survive.
    Routine(kHighlightMask32ExSlot)(&m.context, &device, &dst, &where, 1);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x)
            EXPECT_EQ(pixels[size_t(y) * pitch + x],
                      original[size_t(y) * pitch + x] ^ (m.Get(y, x) ? 0xFFFFFF00u : 0u));
    // Inverting twice must restore everything. Comparing the whole vector also covers the four
    // unused pixels at the end of each row, which the column loop above does not visit.
    Routine(kHighlightMask32ExSlot)(&m.context, &device, &dst, &where, 1);
    EXPECT_EQ(pixels, original);
    // The form without the last argument flips only the top bit of each of the upper three bytes.
    // This is checked on the first row only.
    Routine(kHighlightMask32Slot)(&m.context, &device, &dst, &where);
    for (int32_t x = 0; x < cols; ++x)
        EXPECT_EQ(pixels[x], original[x] ^ (m.Get(0, x) ? 0x80808000u : 0u));
    pixels = original;
    // The buffer is still described with a 32-bit stride, but the routine must look at pixelSize
    // and leave other depths untouched.
    for (int16_t size : {8, 16}) {
        dst.pixelSize = size;
        Routine(kHighlightMask32ExSlot)(&m.context, &device, &dst, &where, 1);
        EXPECT_EQ(pixels, original);
    }
}

TEST(PathMask, MarkersMergeAndStayInsideTheRow)
{
    const uint8_t data7[7] = {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10};
    const uint8_t mask7[7] = {0x38, 0x7C, 0xFE, 0xFE, 0xFE, 0x7C, 0x38};
    std::mt19937 rng(12);
    for (int trial = 0; trial < 400; ++trial) {
        Mask m(Rect{0, 0, 16, 32});
        m.Randomize(trial);
        const Mask before = m;
        // Centres run from -7 to 22 vertically and to 38 horizontally, on a mask of 16 by 32. A
        // marker reaches three pixels each way, so trials range from fully inside through clipped
        // at an edge to fully outside.
        const int32_t cv = int32_t(rng() % 30) - 7, ch = int32_t(rng() % 46) - 7;
        // Positions are in 1/32 pixel, and adding 16 puts the point at the middle of pixel (cv,
        // ch).
        Routine(kStampMarker7Slot)(&m.context, Point{cv * 32 + 16, ch * 32 + 16}, data7, mask7);
        for (int32_t v = 0; v < 16; ++v)
            for (int32_t h = 0; h < 32; ++h) {
                const int32_t r = v - (cv - 3), c = h - (ch - 3);
                bool expected = before.Get(v, h);
                if (r >= 0 && r < 7 && c >= 0 && c < 7) {
                    // The marker's left column is the high bit, and the lowest bit of each byte is
                    // not part of the seven columns. The first data byte 0x10 sets c = 3 alone,
                    // and its mask byte 0x38 covers c = 2 to 4.
                    const bool mb = (mask7[r] >> (7 - c)) & 1, db = (data7[r] >> (7 - c)) & 1;
                    // The mask clears first and the data is set afterwards, so a bit present in
                    // both ends up set.
                    expected = (expected && !mb) || db;
                }
                ASSERT_EQ(m.Get(v, h), expected) << trial << " " << v << "," << h << " cv " << cv << " ch " << ch;
            }
        ASSERT_TRUE(m.GuardIntact()) << trial;
    }
    // A mask 20 pixels wide keeps its row padding (pixels 20..31) as it was.
    for (int32_t ch = 14; ch < 26; ++ch) {
        Mask narrow(Rect{0, 0, 16, 20});
        narrow.Randomize(uint32_t(ch));
        const Mask before = narrow;
        Routine(kStampMarker7Slot)(&narrow.context, Point{8 * 32 + 16, ch * 32 + 16}, data7, data7);
        for (int32_t v = 0; v < 16; ++v)
            for (int32_t h = 20; h < 32; ++h)
                ASSERT_EQ(narrow.Get(v, h), before.Get(v, h)) << ch << " " << v << "," << h;
    }
    // Centre one pixel left of the mask: its right columns reach columns 0..2.
    Mask m(Rect{0, 0, 16, 32});
    // A horizontal position of -16 is half a pixel left of the edge, so the centre is pixel -1 and
    // the marker covers columns -4 to 2. Row 8 is its middle row, with all seven bits set.
    Routine(kStampMarker7Slot)(&m.context, Point{8 * 32 + 16, -16}, data7, data7);
    EXPECT_TRUE(m.Get(8, 0) && m.Get(8, 1) && m.Get(8, 2));
    EXPECT_FALSE(m.Get(8, 3));

    uint8_t data15[30], mask15[30];
    // Each row of the larger marker takes two bytes, high byte first; 0xFF 0xFE sets 15 columns
    // and leaves the last bit clear.
    for (int i = 0; i < 15; ++i) {
        data15[2 * i] = 0xFF;
        data15[2 * i + 1] = 0xFE;
        mask15[2 * i] = 0xFF;
        mask15[2 * i + 1] = 0xFE;
    }
    Mask wide(Rect{0, 0, 20, 32});
    Routine(kStampMarker15Slot)(&wide.context, Point{10 * 32, 30 * 32}, data15, mask15);
    EXPECT_EQ(wide.Count(), 15 * 9);  // columns 23..31 of rows 3..17
    EXPECT_TRUE(wide.GuardIntact());
}

TEST(PathMask, AndPatternUsesTheDeviceRow)
{
    Mask m(Rect{3, 8, 13, 48}, 0xFF);
    const uint8_t pattern[8] = {0x00, 0x0F, 0xF0, 0xAA, 0x55, 0xFF, 0x81, 0x7E};
    const Rect r{4, 10, 12, 45};
    Routine(kAndPatternIntoMaskSlot)(&m.context, &r, pattern);
    for (int32_t v = 3; v < 13; ++v)
        for (int32_t h = 8; h < 48; ++h) {
            const bool inside = v >= r.top && v < r.bottom && h >= r.left && h < r.right;
            // The pattern is anchored to device coordinates, not to the mask's corner or the
            // rect's. Row 4 therefore uses pattern[4] = 0x55 although it is the second row of the
            // mask, and column 10 reads bit 5 of it, which is clear.
            const bool expected = !inside || ((pattern[v & 7] >> (7 - (h & 7))) & 1);
            ASSERT_EQ(m.Get(v, h), expected) << v << "," << h;
        }
}

// ---- framing

std::vector<int32_t> ZeroRuns()
{
    return std::vector<int32_t>(1024, 0);
}

bool AllZero(const std::vector<int32_t>& runs)
{
    return std::all_of(runs.begin(), runs.end(), [](int32_t r) { return r == 0; });
}

TEST(PathFrame, HorizontalPolylineExample)
{
    Mask m(Rect{0, 0, 8, 32});
    std::vector<int32_t> runs = ZeroRuns();
    // In pixels this is a line from (1.5, 0.625) to (1.5, 10.3125), so it should set row 1 from
    // column 0 through column 10.
    const DoublePoint points[] = {{48 / 32.0, 20 / 32.0}, {48 / 32.0, 330 / 32.0}};
    const Rect clip{0, 0, 8, 32};
    Routine(kFramePolylineSlot)(&m.context, &clip, points, 2, runs.data());
    for (int32_t v = 0; v < 8; ++v)
        for (int32_t h = 0; h < 32; ++h)
            EXPECT_EQ(m.Get(v, h), v == 1 && h <= 10) << v << "," << h;
    EXPECT_TRUE(AllZero(runs));
}

TEST(PathFrame, SinglePointsNeedToBeNearAPixelCentre)
{
    const Rect clip{0, 0, 8, 32};
    const struct {
        DoublePoint p;
        bool set;
    } cases[] = {{{2.5, 3.5}, true}, {{2.0, 3.0}, false}, {{2.5, 3.03}, true}, {{2.1, 3.1}, false}};
    for (const auto& c : cases) {
        Mask m(clip);
        std::vector<int32_t> runs = ZeroRuns();
        Routine(kFramePolylineSlot)(&m.context, &clip, &c.p, 1, runs.data());
        EXPECT_EQ(m.Count(), c.set ? 1 : 0) << c.p.v << "," << c.p.h;
    }
}

// Shortest distance from a point to the segments. The projection onto each segment is clamped to
// its ends, and a segment of zero length counts as its start point, which avoids a division by
// zero. A single point is handled separately, and an empty line gives 1e30.
double DistanceToPolyline(double v, double h, const std::vector<DoublePoint>& line)
{
    double best = 1e30;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const DoublePoint a = line[i], b = line[i + 1];
        const double dv = b.v - a.v, dh = b.h - a.h, len2 = dv * dv + dh * dh;
        const double t = len2 > 0 ? std::clamp(((v - a.v) * dv + (h - a.h) * dh) / len2, 0.0, 1.0) : 0.0;
        best = std::min(best, std::hypot(v - (a.v + t * dv), h - (a.h + t * dh)));
    }
    if (line.size() == 1)
        best = std::hypot(v - line[0].v, h - line[0].h);
    return best;
}

// Every set pixel lies next to the line, and every stretch of the line has a
// set pixel next to it.
void ExpectTraces(const Mask& m, const std::vector<DoublePoint>& line, const std::string& what)
{
    for (int32_t v = m.device.top; v < m.device.bottom; ++v)
        for (int32_t h = m.device.left; h < m.device.right; ++h)
            if (m.Get(v, h)) {
                ASSERT_LE(DistanceToPolyline(v + 0.5, h + 0.5, line), 1.0) << what << " " << v << "," << h;
            }
    for (size_t i = 0; i + 1 < line.size(); ++i)
        for (int k = 0; k <= 20; ++k) {
            const double t = k / 20.0;
            const double pv = line[i].v + t * (line[i + 1].v - line[i].v);
            const double ph = line[i].h + t * (line[i + 1].h - line[i].h);
            const int32_t cv = int32_t(std::floor(pv)), ch = int32_t(std::floor(ph));
            // Samples close to the border are skipped because the loop below reads all eight
            // neighbours and Get does not check its range.
            if (cv < m.device.top + 1 || cv >= m.device.bottom - 1 || ch < m.device.left + 1 ||
                ch >= m.device.right - 1)
                continue;
            bool near = false;
            for (int dv = -1; dv <= 1; ++dv)
                for (int dh = -1; dh <= 1; ++dh)
                    near = near || m.Get(cv + dv, ch + dh);
            ASSERT_TRUE(near) << what << " segment " << i << " t " << t;
        }
}

TEST(PathFrame, RandomPolylinesAreTraced)
{
    std::mt19937 rng(31);
    const Rect device{0, 0, 48, 64};
    for (int trial = 0; trial < 200; ++trial) {
        Mask m(device);
        std::vector<int32_t> runs = ZeroRuns();
        std::vector<DoublePoint> line(2 + rng() % 6);
        for (auto& p : line)
            p = DoublePoint{(rng() % (58 * 32)) / 32.0 - 5, (rng() % (74 * 32)) / 32.0 - 5};
        Routine(kFramePolylineSlot)(&m.context, &device, line.data(), int32_t(line.size()), runs.data());
        ExpectTraces(m, line, std::to_string(trial));
        ASSERT_TRUE(AllZero(runs)) << trial;
        ASSERT_TRUE(m.GuardIntact());
    }
}

TEST(PathFrame, ClosedSquareAndRepeatedPoints)
{
    const Rect device{0, 0, 16, 16};
    Mask m(device);
    std::vector<int32_t> runs = ZeroRuns();
    // Two corners are given twice. The segments of zero length between them must not add, drop or
    // shift pixels of the ring.
    const std::vector<DoublePoint> square = {{2.5, 2.5},  {2.5, 12.5}, {2.5, 12.5}, {12.5, 12.5},
                                             {12.5, 2.5}, {12.5, 2.5}, {2.5, 2.5}};
    Routine(kFramePolylineSlot)(&m.context, &device, square.data(), int32_t(square.size()), runs.data());
    for (int32_t v = 0; v < 16; ++v)
        for (int32_t h = 0; h < 16; ++h) {
            const bool onRing = (v == 2 || v == 12) ? (h >= 2 && h <= 12) : (h == 2 || h == 12) && v > 2 && v < 12;
            EXPECT_EQ(m.Get(v, h), onRing) << v << "," << h;
        }
    EXPECT_TRUE(AllZero(runs));
}

TEST(PathFrame, CubicCurvesAreTraced)
{
    std::mt19937 rng(41);
    const Rect device{0, 0, 64, 64};
    for (int trial = 0; trial < 100; ++trial) {
        Mask m(device);
        std::vector<int32_t> runs = ZeroRuns();
        double p[4][2];
        for (auto& q : p) {
            // Control points stay between 2 and 62, and a cubic never leaves the hull of its
            // control points, so no part of the curve is clipped.
            q[0] = (rng() % (60 * 32)) / 32.0 + 2;
            q[1] = (rng() % (60 * 32)) / 32.0 + 2;
        }
        Routine(kFrameCubicSlot)(&m.context, &device, p[0], p[1], p[2], p[3], runs.data());
        std::vector<DoublePoint> curve;
        for (int k = 0; k <= 400; ++k) {
            const double t = k / 400.0, u = 1 - t;
            // Bernstein weights of the four control points; they sum to one for each t. The
            // reference curve is thus 400 short chords, independent of how the routine subdivides.
            const double w[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
            DoublePoint c{0, 0};
            for (int j = 0; j < 4; ++j) {
                c.v += w[j] * p[j][0];
                c.h += w[j] * p[j][1];
            }
            curve.push_back(c);
        }
        // The flattened line may stand up to about two pixels off the curve.
        for (int32_t v = 0; v < 64; ++v)
            for (int32_t h = 0; h < 64; ++h)
                if (m.Get(v, h)) {
                    ASSERT_LE(DistanceToPolyline(v + 0.5, h + 0.5, curve), 3.0) << trial;
                }
        ASSERT_GT(m.Count(), 0);
        ASSERT_TRUE(AllZero(runs));
    }
}

// ---- span buffers

struct Spans {
    // The size routine answers in bytes while the memory is held in 32-bit words, hence the
    // division. All words start as the guard pattern, so the buffer is not zero before it is
    // initialised, and the words after sizeWords must keep that pattern.
    Spans(const Rect& pixelRect, int32_t entries, int32_t hf = 1, int32_t vf = 1) : rect(pixelRect)
    {
        const int32_t size = Routine(kSpanBufferSizeSlot)(pixelRect.bottom - pixelRect.top, entries, vf);
        memory.assign(size_t(size) / 4 + kGuardWords, kGuardWord);
        Routine(kInitSpanBufferSlot)(memory.data(), &pixelRect, entries, &pixelRect, &pixelRect, hf, vf);
        sizeWords = size_t(size) / 4;
    }
    // Edges only become pending here. Several calls may come before one Resolve and then count as
    // a single shape, which is how a hole or a curve with a closing line is built.
    void Add(const std::vector<DoublePoint>& points)
    {
        std::vector<int32_t> runs(4096, 0);
        Routine(kAddPolygonEdgesSlot)(memory.data(), points.data(), int32_t(points.size()), runs.data());
        EXPECT_TRUE(AllZero(runs));
    }
    // Merges the pending shape into what the rows already hold: 0 is union, 1 existing minus new,
    // 2 intersection, 3 exclusive or. The flag picks the non-zero rule for the pending shape,
    // otherwise even-odd.
    void Resolve(int32_t op, bool nonZero) { Routine(kResolveSpanRowsSlot)(memory.data(), op, nonZero); }
    Mask Draw() const
    {
        Mask m(rect);
        Routine(kDrawSpansIntoMaskSlot)(&m.context, &rect, const_cast<uint32_t*>(memory.data()));
        return m;
    }
    const SpanBufferHeader& Header() const { return *reinterpret_cast<const SpanBufferHeader*>(memory.data()); }
    bool GuardIntact() const
    {
        return std::all_of(memory.begin() + long(sizeWords), memory.end(), [](uint32_t w) { return w == kGuardWord; });
    }
    static constexpr size_t kGuardWords = 8;
    static constexpr uint32_t kGuardWord = 0xDEADBEEF;
    Rect rect;
    std::vector<uint32_t> memory;
    size_t sizeWords = 0;
};

// Needs at least one point. The edge routine does not join the last point to the first by itself,
// so a shape meant to be filled has to repeat its first point.
std::vector<DoublePoint> Closed(std::vector<DoublePoint> p)
{
    p.push_back(p.front());
    return p;
}

// Winding number of a closed polygon at a point, exact for these inputs.
int Winding(const std::vector<DoublePoint>& poly, double v, double h)
{
    int wn = 0;
    for (size_t i = 0; i + 1 < poly.size(); ++i) {
        const DoublePoint a = poly[i], b = poly[i + 1];
        const double side = (b.h - a.h) * (v - a.v) - (h - a.h) * (b.v - a.v);
        if (a.v <= v) {
            if (b.v > v && side < 0)
                ++wn;
        } else if (b.v <= v && side > 0) {
            --wn;
        }
    }
    return wn;
}

// Centres within 1/16 pixel of an edge are left out of the comparison, since there a tiny rounding
// difference decides which side they fall on.
bool NearAnEdge(const std::vector<DoublePoint>& poly, double v, double h)
{
    return DistanceToPolyline(v, h, poly) < 2.0 / 32;
}

bool Inside(const std::vector<DoublePoint>& poly, int32_t v, int32_t h, bool nonZero)
{
    // Pixels are sampled at their centres. The parity test below also works for negative winding
    // numbers.
    const int w = Winding(poly, v + 0.5, h + 0.5);
    return nonZero ? w != 0 : (w & 1) != 0;
}

TEST(PathSpans, TriangleNeedsItsClosingPoint)
{
    const Rect r{0, 0, 16, 16};
    const std::vector<DoublePoint> triangle = {{1, 1}, {14, 3}, {6, 13}};
    Spans closed(r, 8);
    closed.Add(Closed(triangle));
    closed.Resolve(0, true);
    const Mask m = closed.Draw();
    for (int32_t v = 0; v < 16; ++v)
        for (int32_t h = 0; h < 16; ++h)
            EXPECT_EQ(m.Get(v, h), Inside(Closed(triangle), v, h, true)) << v << "," << h;
    Spans open(r, 8);
    open.Add(triangle);
    bool someOdd = false;
    for (int32_t y = 0; y < 16; ++y) {
        // Rows start after 16 header words and lie stride words apart; the second word of a row
        // counts its pending crossings. Without the closing edge from (6, 13) to (1, 1), rows 1 to
        // 5 are crossed by just one of the two given edges.
        const uint32_t* row = open.memory.data() + 16 + size_t(y) * open.Header().stride;
        someOdd = someOdd || (row[1] & 1);
    }
    EXPECT_TRUE(someOdd);
}

TEST(PathSpans, HolesByWindingRule)
{
    const Rect r{0, 0, 20, 20};
    const std::vector<DoublePoint> outer = Closed({{2, 2}, {2, 18}, {18, 18}, {18, 2}});     // clockwise
    const std::vector<DoublePoint> innerCcw = Closed({{6, 6}, {14, 6}, {14, 14}, {6, 14}});  // counter-clockwise
    const std::vector<DoublePoint> innerCw = Closed({{6, 6}, {6, 14}, {14, 14}, {14, 6}});   // clockwise
    const struct {
        const std::vector<DoublePoint>* inner;
        bool nonZero;
        bool hole;
    } cases[] = {{&innerCcw, true, true}, {&innerCw, true, false}, {&innerCw, false, true}, {&innerCcw, false, true}};
    for (const auto& c : cases) {
        Spans s(r, 8);
        s.Add(outer);
        s.Add(*c.inner);
        s.Resolve(0, c.nonZero);
        const Mask m = s.Draw();
        EXPECT_EQ(m.Get(10, 10), !c.hole);
        EXPECT_TRUE(m.Get(4, 4));
        EXPECT_FALSE(m.Get(1, 1));
        EXPECT_EQ(m.Count(), c.hole ? 16 * 16 - 8 * 8 : 16 * 16);
    }
}

// Returns 3 to maxPoints corners plus the closing point; maxPoints must be above 2 or the modulus
// would be zero. Coordinates reach margin pixels beyond the extent on each side, and the cast to
// signed comes before the subtraction so that negative values do not wrap.
std::vector<DoublePoint> RandomPolygon(std::mt19937& rng, int maxPoints, int extent, int margin)
{
    std::vector<DoublePoint> p(3 + rng() % uint32_t(maxPoints - 2));
    for (auto& q : p)
        q = DoublePoint{(int32_t(rng() % uint32_t((extent + 2 * margin) * 32)) - margin * 32) / 32.0,
                        (int32_t(rng() % uint32_t((extent + 2 * margin) * 32)) - margin * 32) / 32.0};
    return Closed(p);
}

TEST(PathSpans, RandomPolygonsMatchAPointInPolygonReference)
{
    std::mt19937 rng(77);
    const Rect r{0, 0, 40, 40};
    for (int trial = 0; trial < 300; ++trial) {
        const bool nonZero = trial % 2 == 0;
        const auto poly = RandomPolygon(rng, 12, 40, trial % 3 == 0 ? 15 : 0);
        // At most 12 edges can cross a row, so 64 entries leave room and no crossing is dropped in
        // this comparison.
        Spans s(r, 64);
        s.Add(poly);
        s.Resolve(0, nonZero);
        const Mask m = s.Draw();
        for (int32_t v = 0; v < 40; ++v)
            for (int32_t h = 0; h < 40; ++h) {
                if (NearAnEdge(poly, v + 0.5, h + 0.5))
                    continue;
                ASSERT_EQ(m.Get(v, h), Inside(poly, v, h, nonZero)) << trial << " " << v << "," << h;
            }
        ASSERT_TRUE(s.GuardIntact());
    }
}

TEST(PathSpans, BooleanMergesCombineShapes)
{
    std::mt19937 rng(91);
    const Rect r{0, 0, 32, 32};
    const std::function<bool(bool, bool)> ops[] = {
        [](bool e, bool n) { return e || n; }, [](bool e, bool n) { return e && !n; },
        [](bool e, bool n) { return e && n; }, [](bool e, bool n) { return e != n; }, [](bool e, bool) { return e; }};
    for (int trial = 0; trial < 150; ++trial) {
        const int op = trial % 5;
        const auto a = RandomPolygon(rng, 8, 32, 4), b = RandomPolygon(rng, 8, 32, 4);
        Spans s(r, 64);
        s.Add(a);
        // Resolving the first shape by union into the empty buffer turns it into the existing
        // content that the second shape is merged with.
        s.Resolve(0, true);
        s.Add(b);
        // Code 9 is none of the four operations; the expected result is that the existing shape
        // stays as it was.
        s.Resolve(op == 4 ? 9 : op, false);
        const Mask m = s.Draw();
        for (int32_t v = 0; v < 32; ++v)
            for (int32_t h = 0; h < 32; ++h) {
                if (NearAnEdge(a, v + 0.5, h + 0.5) || NearAnEdge(b, v + 0.5, h + 0.5))
                    continue;
                ASSERT_EQ(m.Get(v, h), ops[op](Inside(a, v, h, true), Inside(b, v, h, false)))
                    << trial << " op " << op << " " << v << "," << h;
            }
    }
}

TEST(PathSpans, RowsWithoutPendingCrossings)
{
    const Rect r{0, 0, 8, 8};
    for (int op : {0, 1, 2, 3}) {
        Spans s(r, 8);
        Routine(kFillSpanBufferRowsSlot)(s.memory.data());
        s.Resolve(op, true);
        // With nothing pending, the new shape is empty: union, subtraction and exclusive or keep
        // all 64 pixels, and intersection removes them.
        EXPECT_EQ(s.Draw().Count(), op == 2 ? 0 : 64) << op;
    }
    // The full buffer minus a shape leaves its complement.
    Spans s(r, 8);
    Routine(kFillSpanBufferRowsSlot)(s.memory.data());
    const auto square = Closed({{2, 2}, {2, 6}, {6, 6}, {6, 2}});
    s.Add(square);
    s.Resolve(1, true);
    const Mask m = s.Draw();
    for (int32_t v = 0; v < 8; ++v)
        for (int32_t h = 0; h < 8; ++h)
            EXPECT_EQ(m.Get(v, h), !(v >= 2 && v < 6 && h >= 2 && h < 6));
    // Two coincident edges cancel.
    Spans twice(r, 8);
    twice.Add(Closed({{0, 3}, {8, 3}, {8, 5}, {0, 5}}));
    twice.Add(Closed({{0, 5}, {8, 5}, {8, 7}, {0, 7}}));
    twice.Resolve(0, false);
    EXPECT_EQ(twice.Draw().Count(), 8 * 4);
}

TEST(PathSpans, CoverageCountsSubSamples)
{
    const Rect r{0, 0, 4, 4};
    // Four by four samples make 16 the value of a full pixel. Pixel (1, 2) is covered from 2 to
    // 2.5, two of its four sample columns in four rows, which gives 8.
    Spans s(r, 16, 4, 4);
    // Pixel (1, 1) whole, pixel (1, 2) its left half.
    s.Add(Closed({{1, 1}, {1, 2.5}, {2, 2.5}, {2, 1}}));
    s.Resolve(0, true);
    // The output rows are 6 bytes apart for a 4 pixel rect, and the last two bytes of each row
    // have to stay zero.
    std::vector<uint8_t> coverage(4 * 6, 0);
    void* result = Routine(kAccumulateCoverage8Slot)(s.memory.data(), coverage.data(), &r, 6);
    EXPECT_EQ(result, s.memory.data());
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(coverage[size_t(y) * 6 + x], y == 1 && x == 1 ? 16 : y == 1 && x == 2 ? 8 : 0) << y << "," << x;
    // Rows 9 to 12 do not meet the buffer at all; the routine reports that by returning null
    // instead of the buffer pointer.
    const Rect below{9, 0, 12, 4};
    EXPECT_EQ(Routine(kAccumulateCoverage8Slot)(s.memory.data(), coverage.data(), &below, 6), nullptr);
    // Zero factors divide nothing and write nothing.
    Spans zero(r, 16, 0, 1);
    EXPECT_EQ(Routine(kAccumulateCoverage8Slot)(zero.memory.data(), coverage.data(), &r, 6), nullptr);
}

TEST(PathSpans, CurvesFillAndSpansStopAtTheBuffer)
{
    const Rect r{0, 0, 32, 32};
    Spans s(r, 16);
    std::vector<int32_t> runs(1024, 0);
    const double p0[2] = {2, 2}, p1[2] = {2, 40}, p2[2] = {30, 40}, p3[2] = {30, 2};
    Routine(kAddCubicEdgesSlot)(s.memory.data(), p0, p1, p2, p3, runs.data());
    s.Add({{30, 2}, {2, 2}});  // closes the shape
    s.Resolve(0, true);
    EXPECT_TRUE(AllZero(runs));
    // The mask has eight more rows than the span buffer, and the clip rect covers them too.
    // Drawing must stop at the buffer's last row instead of reading rows that do not exist.
    Mask m(Rect{0, 0, 40, 32});
    const Rect clip{0, 0, 40, 32};
    Routine(kDrawSpansIntoMaskSlot)(&m.context, &clip, s.memory.data());
    EXPECT_TRUE(m.Get(16, 16));
    EXPECT_FALSE(m.Get(16, 1));
    for (int32_t v = 32; v < 40; ++v)
        for (int32_t h = 0; h < 32; ++h)
            EXPECT_FALSE(m.Get(v, h));
}

TEST(PathSpans, CrossingsNeverOverrunARow)
{
    // A zigzag crosses every row many times: far more crossings than the rows
    // hold. Every record stays within its count and the buffer's guard stays.
    std::vector<DoublePoint> zigzag;
    // The 39 slanted segments and the closing one each pass all 16 row centres, so a row would
    // need 40 crossings while it is offered 6 at most.
    for (int i = 0; i < 40; ++i)
        zigzag.push_back(DoublePoint{i % 2 ? 15.9 : 0.1, 0.5 + i * 0.7});
    zigzag = Closed(zigzag);
    for (int32_t entries : {-3, -2, -1, 0, 1, 2, 3, 6}) {
        const Rect r{0, 0, 16, 32};
        Spans s(r, entries);
        s.Add(zigzag);
        const int32_t stride = s.Header().stride;
        // Negative entry counts can leave a stride too short for the two count words, so there
        // would be nothing valid to read in a row.
        if (stride >= 2) {
            for (int32_t y = 0; y < 16; ++y) {
                const uint32_t* row = s.memory.data() + 16 + size_t(y) * size_t(stride);
                // Two count words lead each row, so the counts together may not exceed stride - 2.
                // The sum is made in 64 bits, because a 32-bit sum could wrap and hide an overrun.
                ASSERT_LE(int64_t(row[0]) + row[1], stride - 2) << entries;
            }
        }
        // Further merges, a fill, drawing and coverage all run on rows that have already dropped
        // crossings. Their output is not compared; the guard check at the end covers the writing
        // steps together.
        s.Resolve(0, true);
        s.Resolve(3, false);
        Routine(kFillSpanBufferRowsSlot)(s.memory.data());
        (void)s.Draw();
        std::vector<uint8_t> coverage(16 * 32, 0);
        Routine(kAccumulateCoverage8Slot)(s.memory.data(), coverage.data(), &r, 32);
        ASSERT_TRUE(s.GuardIntact()) << entries;
    }
    // The true size is far beyond 32 bits, and the result has to saturate rather than wrap to a
    // small or negative number.
    EXPECT_EQ(Routine(kSpanBufferSizeSlot)(1 << 20, 1 << 20, 16), INT32_MAX);
}

// ---- a picture to look at: set KV_PATH_PICTURES to a directory

void WritePicture(const std::string& name, const std::vector<uint8_t>& gray, int32_t rows, int32_t cols)
{
    const char* dir = std::getenv("KV_PATH_PICTURES");
    if (!dir)
        return;
    const std::string pgm = std::string(dir) + "/" + name + ".pgm";
    std::ofstream out(pgm, std::ios::binary);
    out << "P5\n" << cols << " " << rows << "\n255\n";
    out.write(reinterpret_cast<const char*>(gray.data()), std::streamsize(gray.size()));
    // The file has to be closed before the command runs, or the converter could see data that is
    // still in the stream's buffer.
    out.close();
    const std::string command = "convert-im6.q16 '" + pgm + "' '" + std::string(dir) + "/" + name + ".png'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(PathPicture, StarWithHoleAndFramedCurve)
{
    const int32_t size = 128;
    const Rect r{0, 0, size, size};
    Spans s(r, 64, 4, 4);
    std::vector<DoublePoint> star;
    for (int i = 0; i < 5; ++i) {
        // Steps of 144 degrees visit every second corner of a pentagon, which draws a star whose
        // outline crosses itself. Starting at -90 degrees puts the first tip at (8, 64). The
        // middle is wound twice, so even-odd would leave it empty.
        const double a = -M_PI / 2 + i * 4 * M_PI / 5;
        star.push_back(DoublePoint{64 + 56 * std::sin(a), 64 + 56 * std::cos(a)});
    }
    std::vector<DoublePoint> hole;
    for (int i = 0; i < 24; ++i) {
        const double a = -i * 2 * M_PI / 24;
        hole.push_back(DoublePoint{64 + 12 * std::sin(a), 64 + 12 * std::cos(a)});
    }
    s.Add(Closed(star));
    s.Resolve(0, true);  // non-zero: the pentagon inside the star is filled
    s.Add(Closed(hole));
    // Subtracts the 24-sided disc from the star that is already resolved. Had both been pending
    // together, the winding rule would have decided the result instead of the operation.
    s.Resolve(1, true);
    std::vector<uint8_t> coverage(size_t(size) * size, 0);
    Routine(kAccumulateCoverage8Slot)(s.memory.data(), coverage.data(), &r, size);
    EXPECT_EQ(coverage[size_t(64) * size + 64], 0);   // the hole
    EXPECT_EQ(coverage[size_t(40) * size + 64], 16);  // inside the star's pentagon
    EXPECT_EQ(coverage[size_t(2) * size + 2], 0);     // outside
    // Stretches 0 to 16 samples over the grey range: 8 becomes 127 and 16 becomes 255.
    for (auto& c : coverage)
        c = uint8_t(std::min(255, c * 255 / 16));

    Mask m(r);
    std::vector<int32_t> runs(1024, 0);
    // The inner control points lie above and below the 128-pixel picture, so the curve swings
    // widely.
    const double p0[2] = {120, 8}, p1[2] = {-40, 40}, p2[2] = {160, 90}, p3[2] = {10, 120};
    Routine(kFrameCubicSlot)(&m.context, &r, p0, p1, p2, p3, runs.data());
    std::vector<uint8_t> curve(size_t(size) * size);
    for (int32_t v = 0; v < size; ++v)
        for (int32_t h = 0; h < size; ++h)
            curve[size_t(v) * size + h] = m.Get(v, h) ? 0 : 255;
    EXPECT_GT(m.Count(), 100);
    WritePicture("star_with_hole", coverage, size, size);
    WritePicture("framed_curve", curve, size, size);
}

}  // namespace
