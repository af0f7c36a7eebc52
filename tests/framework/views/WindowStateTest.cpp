// The saved window state: its record operations and the content rectangle it places
// on a monitor, for any 32-bit field values.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/views/CWindow.h"
#include "framework/views/CWindowState.h"

namespace Tarvik {
namespace {

using Rect = platform::ui::Rect;

// A window that reports a given work area and frame outsets and remembers which
// monitor it was asked about.
class PlacedWindow : public CWindow {
public:
    PlacedWindow(const Rect& work, const Rect& outsets)
        : CWindow(nullptr, kWin_Document, kWin_NoFeatures, CWindowState(), 0, false), work_(work), outsets_(outsets)
    {
    }
    void GetMonitorWorkArea(uint32_t monitor, Rect& out) override
    {
        askedMonitor = monitor;
        out = work_;
    }
    void GetFrameOutsets(Rect& out) override { out = outsets_; }
    uint32_t askedMonitor = 0xFFFFFFFF;

private:
    Rect work_, outsets_;
};

bool SameRect(const Rect& a, const Rect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const Rect& r)
{
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
           std::to_string(r.bottom) + ")";
}

TEST(WindowStateTest, ConstructorsAndPlacementKeepWhatTheyShould)
{
    CWindowState defaults;
    EXPECT_EQ(defaults.state, CWindowState::kWinState_Default);
    EXPECT_EQ(defaults.monitor, 0u);
    EXPECT_EQ(defaults.sizeX, -100);
    EXPECT_EQ(defaults.sizeY, -100);
    EXPECT_EQ(defaults.positionX, 0);
    EXPECT_EQ(defaults.slopX, 2);
    EXPECT_EQ(defaults.slopY, 2);

    CWindowState placed(CWindowState::kWinState_Maximized, Rect{1, 2, 3, 4});
    EXPECT_EQ(placed.state, 3u);
    EXPECT_TRUE(SameRect(placed.GetLastRect(), Rect{1, 2, 3, 4}));
    EXPECT_TRUE(SameRect(placed.userRect, Rect{1, 2, 3, 4}));
    EXPECT_EQ(placed.sizeX, -100);

    placed.monitor = 4;
    placed.sizeX = 640;
    placed.positionY = -30;
    placed.slopX = 0;
    placed.SetPlacement(CWindowState::kWinState_Minimized, Rect{10, 20, 30, 40});
    EXPECT_EQ(placed.state, 2u);
    EXPECT_TRUE(SameRect(placed.lastRect, Rect{10, 20, 30, 40}));
    EXPECT_TRUE(SameRect(placed.userRect, Rect{10, 20, 30, 40}));
    EXPECT_EQ(placed.monitor, 4u);
    EXPECT_EQ(placed.sizeX, 640);
    EXPECT_EQ(placed.positionY, -30);
    EXPECT_EQ(placed.slopX, 0);
}

TEST(WindowStateTest, OnlyAnUnsetSizeTakesTheGivenOne)
{
    struct Case {
        int32_t sizeX, sizeY, expectX, expectY;
    };
    const Case cases[] = {{0, 0, 300, 200}, {-50, 0, -50, 200}, {0, 480, 300, 480}, {640, -100, 640, -100}};
    for (const Case& c : cases) {
        CWindowState state;
        state.sizeX = c.sizeX;
        state.sizeY = c.sizeY;
        state.SetSizeIfUnset(300, 200);
        EXPECT_EQ(state.sizeX, c.expectX);
        EXPECT_EQ(state.sizeY, c.expectY);
    }
}

struct ContentCase {
    const char* what;
    Rect work, outsets;
    int32_t sizeX, sizeY, positionX, positionY;
    int16_t slopX, slopY;
    Rect expected;
};

// Expected rectangles follow the placement rule by hand: the work area shrunk by the
// slop is M, the frame outsets F; a size -p gives the outer length round(p% of M's
// length) and the content that less the frame, a pixel size is the content (at least
// 1) and the outer that plus the frame; a position -p puts the outer start at
// round(p% of the free length) past M's start, a pixel position that far past it;
// the content starts F's before-outset inside the outer start.
const ContentCase kContentCases[] = {
    // Outer 1020 x 764, content 1012 x 740.
    {"defaults", {0, 0, 1024, 768}, {-4, -20, 4, 4}, -100, -100, 0, 0, 2, 2, {6, 22, 1018, 762}},
    // Outer 308 x 224 at (2 + round(0.5 * 712), 2 + round(0.5 * 540)) = (358, 272).
    {"centred", {0, 0, 1024, 768}, {-4, -20, 4, 4}, 300, 200, -50, -50, 2, 2, {362, 292, 662, 492}},
    // No slop: the outer frame fills the work area exactly.
    {"slop 0", {0, 0, 1024, 768}, {-4, -20, 4, 4}, -100, -100, 0, 0, 0, 0, {4, 20, 1020, 764}},
    // Pixel sizes of 0 are raised to 1.
    {"size 0", {0, 0, 1024, 768}, {-4, -20, 4, 4}, 0, 0, 0, 0, 2, 2, {6, 22, 7, 23}},
    // One per cent: outer round(10.2) = 10 and round(7.64) = 8; the height less the
    // frame is -16 and stays so.
    {"1 per cent", {0, 0, 1024, 768}, {-4, -20, 4, 4}, -1, -1, 0, 0, 2, 2, {6, 22, 8, 6}},
    // -100 puts the outer frame against the far slop margin: 2 + 712 = 714.
    {"far edge", {0, 0, 1024, 768}, {-4, -20, 4, 4}, 300, 200, -100, -100, 2, 2, {718, 562, 1018, 762}},
    {"pixel position", {0, 0, 1024, 768}, {-4, -20, 4, 4}, 300, 200, 10, 20, 2, 2, {16, 42, 316, 242}},
    // Halves round away from zero: 0.5 * 713 = 356.5 gives 357; 0.5 * (1020 - 2009)
    // = -494.5 gives -495.
    {"halves up", {0, 0, 1025, 768}, {-4, -20, 4, 4}, 300, 200, -50, -50, 2, 2, {363, 292, 663, 492}},
    {"halves down", {0, 0, 1024, 768}, {-4, -20, 4, 4}, 2001, 200, -50, -50, 2, 2, {-489, 292, 1512, 492}},
    {"offset monitor",
     {-1280, 100, 0, 1124},
     {-4, -20, 4, 4},
     -50,
     -50,
     -50,
     -50,
     10,
     10,
     {-1280 + 10 + 315 + 4, 100 + 10 + 251 + 20, -1280 + 10 + 315 + 4 + 622, 100 + 10 + 251 + 20 + 478}},
    // A work area spanning all of 32 bits: its length overflows 32 bits, the result does not.
    {"whole 32-bit plane",
     {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
     {-4, -20, 4, 4},
     -100,
     -100,
     0,
     0,
     2,
     2,
     {INT32_MIN + 6, INT32_MIN + 22, INT32_MAX - 6, INT32_MAX - 6}},
    // The most negative size is 21474836.48 monitors wide: clamped, not wrapped.
    {"size -2147483648",
     {0, 0, 1024, 768},
     {-4, -20, 4, 4},
     INT32_MIN,
     INT32_MIN,
     0,
     0,
     2,
     2,
     {6, 22, INT32_MAX, INT32_MAX}},
    {"position -2147483648",
     {0, 0, 1024, 768},
     {-4, -20, 4, 4},
     300,
     200,
     INT32_MIN,
     INT32_MIN,
     2,
     2,
     {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}},
    // round(21474836.48 * (1020 - 2147483647 - 8)) is far below the 32-bit range.
    {"size and position extreme",
     {0, 0, 1024, 768},
     {-4, -20, 4, 4},
     INT32_MAX,
     INT32_MAX,
     INT32_MIN,
     INT32_MIN,
     2,
     2,
     {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}},
    // A frame 2^32 - 1 wide: the outer start is 2 + round(0.5 * (1020 - 4294967395)) =
    // -2147483186, and the content 2^31 inside it.
    {"extreme outsets",
     {0, 0, 1024, 768},
     {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
     100,
     100,
     -50,
     -50,
     2,
     2,
     {462, 334, 562, 434}},
    {"extreme slop",
     {0, 0, 1024, 768},
     {-4, -20, 4, 4},
     -100,
     -100,
     0,
     0,
     INT16_MIN,
     INT16_MIN,
     {-32768 + 4, -32768 + 20, 1024 + 32768 - 4, 768 + 32768 - 4}},
};

TEST(WindowStateTest, ContentRectanglesStayDefinedForEveryFieldValue)
{
    for (const ContentCase& c : kContentCases) {
        SCOPED_TRACE(c.what);
        PlacedWindow window(c.work, c.outsets);
        CWindowState state;
        state.monitor = 3;
        state.sizeX = c.sizeX;
        state.sizeY = c.sizeY;
        state.positionX = c.positionX;
        state.positionY = c.positionY;
        state.slopX = c.slopX;
        state.slopY = c.slopY;
        Rect out{-1, -1, -1, -1};
        state.ComputeContentRect(window, out);
        EXPECT_TRUE(SameRect(out, c.expected)) << Text(out) << " expected " << Text(c.expected);
        EXPECT_EQ(window.askedMonitor, 3u);
    }
}

}  // namespace
}  // namespace Tarvik
