// A window's geometry state on its own, with no window made: frame outsets and the
// rectangles they relate, the sizing limits told to the system, the saved placement
// and zoom, and the resize and move flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "framework/views/CWindow.h"
#include "framework/views/CWindowGeometryState.h"

namespace Tarvik {
namespace {

using GeoState = CWindowGeometryState;
using GeoRect = platform::ui::Rect;
using GeoPoint = platform::ui::Point;

// Compares all four edges and gives only a yes or no, so a failing EXPECT_TRUE around it doesn't
// print the differing values.
bool GeoSame(const GeoRect& a, const GeoRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

int32_t Wrapped(int64_t v)
{
    // Keeps the low 32 bits and reads them as signed. The sum is made in 64 bits first, so the
    // expected value can't itself overflow: minimum minus maximum is -4294967295, which wraps to
    // 1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// A frame 8 pixels wide at the sides and bottom with a 30-pixel caption.
GeoState WithCaptionOutsets()
{
    GeoState state;
    // Frame first, then content; each outset is a frame edge less the same content edge: 100 - 108
    // = -8, 80 - 110 = -30, 420 - 412 = 8 and 330 - 322 = 8.
    state.MeasureOutsets({100, 80, 420, 330}, {108, 110, 412, 322});
    return state;
}

TEST(WindowGeometryStateTest, BitsAreTheWindowsOwn)
{
    // The values must match because callers may pass the window's own constants straight to the
    // state, as the Set call below does.
    EXPECT_EQ(uint32_t{GeoState::kResizing}, uint32_t{CWindow::kState_Resizing});
    EXPECT_EQ(uint32_t{GeoState::kMoving}, uint32_t{CWindow::kState_Moving});
    EXPECT_EQ(uint32_t{GeoState::kInSizeMove}, uint32_t{CWindow::kState_InSizeMove});
    GeoState state;
    state.Reset(0xFFFFFFFFu);
    EXPECT_EQ(state.Bits(), GeoState::kBits);
    state.Set(0xFFFFFFFFu, false);
    // The modal bit lies outside kBits, so Set must drop it and leave only the moving bit.
    state.Set(CWindow::kState_Modal | CWindow::kState_Moving, true);
    EXPECT_EQ(state.Bits(), uint32_t{GeoState::kMoving});
}

TEST(WindowGeometryStateTest, OutsetsAreTheFrameLessTheContent)
{
    const GeoState state = WithCaptionOutsets();
    EXPECT_TRUE(GeoSame(state.Outsets(), {-8, -30, 8, 8}));
    EXPECT_TRUE(GeoSame(state.FrameFor({0, 0, 200, 100}), {-8, -30, 208, 108}));
    EXPECT_TRUE(GeoSame(state.ContentFor({-8, -30, 208, 108}), {0, 0, 200, 100}));
    // Left and top outsets are negative, so subtracting them moves the origin inward: 50 + 8 and
    // 60 + 30.
    const GeoPoint origin = state.ContentOriginFor({50, 60});
    EXPECT_EQ(origin.x, 58);
    EXPECT_EQ(origin.y, 90);
    const GeoPoint size = state.ContentSizeFor(320, 250);
    EXPECT_EQ(size.x, 320 - 16);
    EXPECT_EQ(size.y, 250 - 38);
    // The work area less margins, less the frame: the content stays where the frame fits.
    EXPECT_TRUE(GeoSame(state.AllowedContentArea({0, 0, 1920, 1040}, {2, 2, 2, 2}), {10, 32, 1910, 1030}));
}

TEST(WindowGeometryStateTest, ParkedEmptyContentLeavesTheOutsets)
{
    // One step beyond the parked edge. A measurement is skipped only when the content is empty and
    // its left or top is at or beyond that edge; the rows vary these conditions separately.
    const int32_t far = GeoState::kParkedEdge - 1;
    const struct {
        GeoRect content;
        bool measured;
    } rows[] = {
        {{far, far, far, far}, false},
        {{far, far, far + 10, far + 10}, true},
        {{GeoState::kParkedEdge, 0, GeoState::kParkedEdge, 0}, false},
        {{GeoState::kParkedEdge + 1, far, GeoState::kParkedEdge + 1, far}, false},
        {{0, 0, 0, 0}, true},
    };
    for (const auto& r : rows) {
        GeoState state = WithCaptionOutsets();
        // Frames the content by 4, 20, 4 and 4, unlike the starting outsets, so a skipped
        // measurement can be told from one that was taken.
        const GeoRect frame{r.content.left - 4, r.content.top - 20, r.content.right + 4, r.content.bottom + 4};
        state.MeasureOutsets(frame, r.content);
        const GeoRect expected = r.measured ? GeoRect{-4, -20, 4, 4} : GeoRect{-8, -30, 8, 8};
        EXPECT_TRUE(GeoSame(state.Outsets(), expected)) << r.content.left << "," << r.content.top;
    }
}

TEST(WindowGeometryStateTest, HostileRectanglesWrap)
{
    const int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
    GeoState state;
    // Both rectangles are inside out and extreme, so every subtraction overflows 32 bits: the left
    // outset wraps to 1 and the right to -1.
    state.MeasureOutsets({small, small, big, big}, {big, big, small, small});
    const GeoRect o = state.Outsets();
    EXPECT_EQ(o.left, Wrapped(int64_t{small} - big));
    EXPECT_EQ(o.right, Wrapped(int64_t{big} - small));
    const GeoRect content{big, small, big, small};
    const GeoRect frame = state.FrameFor(content);
    EXPECT_EQ(frame.left, Wrapped(int64_t{big} + o.left));
    EXPECT_EQ(frame.bottom, Wrapped(int64_t{small} + o.bottom));
    // Adding and then subtracting the same outsets cancels out even when both steps wrap, so the
    // content comes back exactly.
    EXPECT_TRUE(GeoSame(state.ContentFor(frame), content));
}

TEST(WindowGeometryStateTest, SizingLimitsAddTheFrameAndStayInTheSystemsRange)
{
    const GeoState state = WithCaptionOutsets();  // 16 across, 38 down
    const struct {
        GeoPoint minimum, maximum;
        GeoPoint proposedMax, maxSize, minTrack, maxTrack;
    } rows[] = {
        // No maximum across: only the system's largest side limits it.
        {{100, 50}, {GeoState::kNoMaximum, 400}, {1920, 1080}, {1920, 438}, {116, 88}, {32767, 438}},
        // A minimum below nothing still leaves one pixel.
        {{-100, 0}, {500, 40000}, {1920, 1080}, {516, 1080}, {1, 38}, {516, 32767}},
    };
    for (const auto& r : rows) {
        platform::ui::MinMaxInfo info;
        info.maxSize = r.proposedMax;
        info.minTrackSize = {1, 1};
        // Starts above 32767 so that the cap shows even on an axis without a maximum.
        info.maxTrackSize = {40000, 40000};
        // Rewrites info in place, reading the proposed maxSize. In the second row 500 + 16 = 516
        // replaces 1920, while 40000 + 38 leaves 1080 alone, and -100 + 16 is raised to 1.
        state.LimitTracking(r.minimum, r.maximum, info);
        EXPECT_EQ(info.maxSize.x, r.maxSize.x);
        EXPECT_EQ(info.maxSize.y, r.maxSize.y);
        EXPECT_EQ(info.minTrackSize.x, r.minTrack.x);
        EXPECT_EQ(info.minTrackSize.y, r.minTrack.y);
        EXPECT_EQ(info.maxTrackSize.x, r.maxTrack.x);
        EXPECT_EQ(info.maxTrackSize.y, r.maxTrack.y);
    }
}

TEST(WindowGeometryStateTest, ZoomedAndMinimizedKeepTheirNormalContent)
{
    GeoState state = WithCaptionOutsets();
    EXPECT_EQ(state.ShowCommandForSavedState(), 0);
    // Takes the frame and saves the content, using the outsets measured earlier: 92 + 8, 70 + 30,
    // 508 - 8 and 408 - 8.
    state.RecordZoomed({92, 70, 508, 408});
    EXPECT_EQ(state.Saved().state, uint32_t{CWindowState::kWinState_Maximized});
    EXPECT_TRUE(GeoSame(state.Saved().GetLastRect(), {100, 100, 500, 400}));
    EXPECT_EQ(state.ShowCommandForSavedState(), int32_t{platform::ui::kSwShowMaximized});
    state.RecordMinimized({-8, -30, 208, 108});
    EXPECT_EQ(state.Saved().state, uint32_t{CWindowState::kWinState_Minimized});
    EXPECT_TRUE(GeoSame(state.Saved().GetLastRect(), {0, 0, 200, 100}));
    EXPECT_EQ(state.ShowCommandForSavedState(), int32_t{platform::ui::kSwShowMinimized});
    // Takes content, not a frame, so the rectangle is saved unchanged.
    state.RecordNormal({10, 20, 30, 40});
    EXPECT_EQ(state.Saved().state, uint32_t{CWindowState::kWinState_Normal});
    EXPECT_TRUE(GeoSame(state.Saved().GetLastRect(), {10, 20, 30, 40}));
    EXPECT_EQ(state.ShowCommandForSavedState(), 0);
}

TEST(WindowGeometryStateTest, ResizeMoveAndTheSizeMoveLoopAreIndependent)
{
    GeoState state;
    state.SetResizing(true);
    state.SetMoving(true);
    EXPECT_TRUE(state.IsResizing());
    EXPECT_TRUE(state.IsMoving());
    EXPECT_FALSE(state.IsInSizeMove());
    state.SetInSizeMove(true);
    // With all three flags set the word equals kBits, so the mask holds nothing else.
    EXPECT_EQ(state.Bits(), GeoState::kBits);
    state.SetResizing(false);
    state.SetMoving(false);
    EXPECT_EQ(state.Bits(), uint32_t{GeoState::kInSizeMove});
    // Whatever the window's word held, the outsets and the saved state are not in it.
    state.Reset(0);
    // The size-move flag was still set before the reset, so zero here shows that Reset replaces
    // the flags instead of adding to them.
    EXPECT_EQ(state.Bits(), 0u);
}

}  // namespace
}  // namespace Tarvik
