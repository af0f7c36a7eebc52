// Channel interleaving and byte-order routines of the memo set, reached
// through the registry and compared with direct references.

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <random>

using namespace pixelprocs;
using namespace pixelprocs::memo;

namespace {

// Checks the memo routines that weave separate planes into four-sample pixels, take them apart
// again, and reverse byte order within units. The plane test fills guarded buffers, interleaves
// them, compares each pixel sample and each guard, then feeds that result to the matching
// deinterleave routine and expects the original planes back. Planes and pixels walk through memory
// in opposite directions, and some strides carry stray bytes which the routines have to round
// away. The byte-order test uses small buffers of known bytes, both as runs and as rectangles.
template <class Fn>
Fn MemoInterleaveSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kMemo), slot);
}

struct Layout {
    // The two gaps differ in scale: planeExtra adds that many samples to each plane row, while
    // pixelExtra counts whole pixels and is multiplied by 4 when the pixel pitch is formed.
    int32_t rows, cols, planeExtra, pixelExtra;  // gaps in samples
    bool up;
};

// A buffer of rows with guard samples; row 0 is the last row in memory when up.
template <class T>
struct MemoInterleaveRows {
    std::vector<T> mem;
    int32_t rows, pitch;
    bool up;
    MemoInterleaveRows(int32_t r, int32_t p, bool u, uint32_t seed)
        : mem(size_t(std::max(r, 1) * p + 8)), rows(r), pitch(p), up(u)
    {
        std::mt19937 rng(seed);
        // Values are reduced to T, so 8-bit buffers keep the low byte. Floats receive whole
        // numbers below 30000, which they hold exactly, so comparing them with ASSERT_EQ is sound.
        for (auto& v : mem)
            v = T(rng() % 30000);
    }
    // The 4 skips the leading guards; the + 8 in the allocation leaves another 4 at the end. Row
    // order is flipped here, so the checks can use logical rows whichever way the buffer walks.
    size_t Index(int32_t r, int32_t i) const { return size_t(4 + (up ? rows - 1 - r : r) * pitch + i); }
    T* row0() { return &mem[Index(0, 0)]; }
    // extraBytes is added after the sign, so it always moves the stride upwards. Rounding down
    // then removes it in both directions.
    int32_t stride(int extraBytes) const { return (up ? -1 : 1) * pitch * int32_t(sizeof(T)) + extraBytes; }
};

// s3 and s4 are the slots that interleave three and four planes, d3 and d4 those that take pixels
// apart. A negative s4 means there is no four-plane routine to call for this type, and the
// four-plane pass stops there, before the way back.
template <class T>
void CheckPlanes(const Layout& g, int s3, int s4, int d3, int d4)
{
    const int32_t ppitch = g.cols + g.planeExtra, xpitch = 4 * g.cols + 4 * g.pixelExtra;
    // Odd byte strides: wide samples round down, 8-bit pixel rows round down to whole pixels.
    const int strayPixel = sizeof(T) == 1 ? (g.up ? -3 : 3) : 1, strayPlane = sizeof(T) == 1 ? 0 : 1;
    const int32_t xstride = (g.up ? -1 : 1) * xpitch * int32_t(sizeof(T)) + (g.up && sizeof(T) == 1 ? 0 : strayPixel);
    (void)xstride;
    for (int planes : {3, 4}) {
        std::vector<MemoInterleaveRows<T>> p;
        for (int k = 0; k < 4; ++k)
            p.emplace_back(g.rows, ppitch, g.up, 10 + k);
        // The pixel buffer walks opposite to the planes, so each call has to handle its two
        // strides separately.
        MemoInterleaveRows<T> x(g.rows, xpitch, !g.up, 20);
        const auto before = x.mem;
        // Strides share the planes' layout; the same stride serves all planes.
        const int32_t planeStride = p[0].stride(g.up ? 0 : strayPlane);
        // Strays are added where the pixel rows walk upward. With 7 columns and no gap the 8-bit
        // stride is -28 + 3 = -25, which must round to -28; rounding towards zero would give -24
        // and shift every later row.
        const int32_t pixelStride = x.stride(!g.up ? (sizeof(T) == 1 ? 3 : 1) : 0);
        if (planes == 3)
            MemoInterleaveSlot<Interleave3Fn<T>>(s3)(p[0].row0(), p[1].row0(), p[2].row0(), x.row0(), g.rows, g.cols,
                                                     planeStride, pixelStride);
        else if (s4 >= 0)
            MemoInterleaveSlot<Interleave4Fn<T>>(s4)(p[0].row0(), p[1].row0(), p[2].row0(), p[3].row0(), x.row0(),
                                                     g.rows, g.cols, planeStride, pixelStride);
        else
            continue;
        // Marks the samples the output may cover. All others, meaning row gaps and both end
        // guards, are compared with the copy taken before the call.
        std::vector<bool> inside(x.mem.size(), false);
        for (int32_t r = 0; r < g.rows; ++r)
            for (int32_t c = 0; c < g.cols; ++c)
                for (int i = 0; i < 4; ++i) {
                    const size_t at = x.Index(r, 4 * c + i);
                    inside[at] = true;
                    // Three planes fill samples 1 to 3 of each pixel, and sample 0 is expected to
                    // be written as zero. Four planes map straight to samples 0 to 3.
                    const T e =
                        planes == 3 ? (i == 0 ? T(0) : p[i - 1].mem[p[i - 1].Index(r, c)]) : p[i].mem[p[i].Index(r, c)];
                    ASSERT_EQ(x.mem[at], e) << planes << " planes at " << r << "," << c << "," << i;
                }
        for (size_t i = 0; i < x.mem.size(); ++i)
            if (!inside[i]) {
                ASSERT_EQ(x.mem[i], before[i]) << "guard " << i;
            }
        // And back into fresh planes.
        std::vector<MemoInterleaveRows<T>> q;
        // These seeds differ from those of the source planes, so leftover contents do not pass for
        // copied data.
        for (int k = 0; k < 4; ++k)
            q.emplace_back(g.rows, ppitch, g.up, 30 + k);
        const auto qBefore = q[0].mem;
        if (planes == 3)
            MemoInterleaveSlot<Deinterleave3Fn<T>>(d3)(x.row0(), q[0].row0(), q[1].row0(), q[2].row0(), g.rows, g.cols,
                                                       pixelStride, planeStride);
        else
            MemoInterleaveSlot<Deinterleave4Fn<T>>(d4)(x.row0(), q[0].row0(), q[1].row0(), q[2].row0(), q[3].row0(),
                                                       g.rows, g.cols, pixelStride, planeStride);
        for (int k = 0; k < planes; ++k)
            for (int32_t r = 0; r < g.rows; ++r)
                for (int32_t c = 0; c < g.cols; ++c)
                    ASSERT_EQ(q[k].mem[q[k].Index(r, c)], p[k].mem[p[k].Index(r, c)]) << k << " " << r << "," << c;
        // Row gaps are checked on the first plane, against its contents before the call.
        for (int32_t r = 0; r < g.rows; ++r)
            for (int32_t c = g.cols; c < ppitch; ++c)
                ASSERT_EQ(q[0].mem[q[0].Index(r, c)], qBefore[q[0].Index(r, c)]);
    }
}

TEST(MemoInterleave, PlanesAndPixelsRoundTrip)
{
    for (const Layout& g : std::vector<Layout>{
             {1, 1, 0, 0, false}, {3, 5, 1, 1, true}, {4, 7, 2, 0, false}, {0, 3, 1, 1, false}, {6, 2, 0, 3, true}}) {
        CheckPlanes<uint8_t>(g, kInterleave3To4_8, kInterleave4_8, kDeinterleave4To3_8, kDeinterleave4_8);
        CheckPlanes<uint16_t>(g, kInterleave3To4_16, kInterleave4_16, kDeinterleave4To3_16, kDeinterleave4_16);
        CheckPlanes<float>(g, kInterleave3To4_32f, -1, kDeinterleave4To3_32f, kDeinterleave4_32f);
    }
}

TEST(MemoInterleave, ByteOrder)
{
    for (int unit : {2, 3, 4, 8})
        for (int count : {0, 1, 5}) {
            // Three bytes follow the last unit to show where the routine stops. With count 0 the
            // whole buffer is such a tail and must stay as it was.
            std::vector<uint8_t> v(size_t(unit * count + 3));
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = uint8_t(i + 1);
            const auto before = v;
            const int slot = unit == 2   ? kSwapBytes16
                             : unit == 3 ? kSwapBytes24
                             : unit == 4 ? kSwapBytes32
                                         : kSwapBytes64;
            MemoInterleaveSlot<SwapBytesFn>(slot)(v.data(), count);
            for (int u = 0; u < count; ++u)
                for (int i = 0; i < unit; ++i)
                    EXPECT_EQ(v[size_t(u * unit + i)], before[size_t(u * unit + unit - 1 - i)]) << unit << "/" << u;
            for (size_t i = size_t(unit * count); i < v.size(); ++i)
                EXPECT_EQ(v[i], before[i]);
        }
    uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    Routine(kSwapBytes24Slot)(six, 2);
    EXPECT_EQ(std::vector<uint8_t>(six, six + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
    uint8_t px[8] = {0x11, 0x22, 0x33, 0x44, 1, 2, 3, 4};
    // The pixel is reversed and its last byte then set to 0xFF, so the first input byte, 0x11, is
    // lost. The count of 1 leaves the second pixel alone.
    Routine(kReverseToOpaque32Slot)(px, 1);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 8), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0xFF, 1, 2, 3, 4}));

    // Rectangles: strides rounded down to whole pixels, rows walking up on one side.
    for (bool reverse : {false, true}) {
        const int rows = 3, cols = 5, sp = 7, dp = 6;
        std::vector<uint8_t> src(size_t(rows * sp * 4)), dst(size_t(rows * dp * 4), 0xEE);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(i * 7 + 3);
        // The source starts at its last row in memory and walks up. Its stride of -28 + 1 must
        // round down to -28 and the destination's 24 + 3 to 24, otherwise later rows start inside
        // a pixel.
        const uint8_t* s0 = &src[size_t((rows - 1) * sp * 4)];
        MemoInterleaveSlot<PixelRect32Fn>(reverse ? kReverseToOpaqueRect32 : kSetOpaqueRect32)(
            s0, dst.data(), rows, cols, -sp * 4 + 1, dp * 4 + 3);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 6; ++c) {
                const uint8_t* in = &src[size_t(((rows - 1 - r) * sp + c) * 4)];
                const uint8_t* out = &dst[size_t((r * dp + c) * 4)];
                // Column 5 is the gap between the 5 pixels of a row and the destination pitch of
                // 6, so the fill value must survive there.
                if (c == 5) {
                    EXPECT_EQ(out[0], 0xEE);
                    continue;
                }
                const std::vector<uint8_t> e = reverse ? std::vector<uint8_t>{in[3], in[2], in[1], 255}
                                                       : std::vector<uint8_t>{in[0], in[1], in[2], 255};
                EXPECT_EQ(std::vector<uint8_t>(out, out + 4), e) << r << "," << c;
            }
    }
}

}  // namespace
