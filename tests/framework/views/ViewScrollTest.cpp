// Scrolling views: blits and exposed strips against a full redraw, the drawing order of
// chunky strips, revealing rectangles and scroll positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "framework/graphics/CColor.h"
#include "framework/graphics/CDevicePorts.h"
#include "framework/graphics/CDisplayPixmap.h"
#include "framework/graphics/CInk.h"
#include "tests/framework/views/ViewTestWindow.h"
#include "tests/platform/gdi/PillowPixels.h"

namespace {

using Tarvik::CRegion;
using Tarvik::CView;
using Tarvik::Point;
using Tarvik::Rect;
namespace gdi = platform::gdi;

// The window, the scrolled pane in it, and the content behind the pane.
constexpr int32_t kWindowWidth = 48;
constexpr int32_t kWindowHeight = 40;
constexpr Rect kPaneInWindow{4, 3, 36, 27};
constexpr int32_t kPaneWidth = kPaneInWindow.right - kPaneInWindow.left;
constexpr int32_t kPaneHeight = kPaneInWindow.bottom - kPaneInWindow.top;
constexpr int32_t kContentWidth = 200;
constexpr int32_t kContentHeight = 150;
// A subview that scrolls with the content, in content coordinates.
constexpr Rect kChildInContent{50, 40, 70, 50};

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kChildColour{10, 20, 200};

// The content's colour at a content point; no two points of the content share one, and
// neither the background nor the subview's colour occurs.
Rgb ContentColour(int32_t x, int32_t y)
{
    return {uint8_t(x & 255), uint8_t(y & 255), uint8_t(((x >> 8) << 4) | (y >> 8))};
}

gdi::COLORREF ToColorRef(Rgb c)
{
    return gdi::Rgb(c.r, c.g, c.b);
}

// The window as it must look with the content scrolled to (sx, sy): hex RGB, rows top
// down, as Pillow writes them.
std::string ExpectedFrame(int32_t sx, int32_t sy)
{
    std::string out;
    char hex[8];
    for (int32_t y = 0; y < kWindowHeight; ++y)
        for (int32_t x = 0; x < kWindowWidth; ++x) {
            Rgb c = kBackground;
            if (x >= kPaneInWindow.left && x < kPaneInWindow.right && y >= kPaneInWindow.top &&
                y < kPaneInWindow.bottom) {
                const int32_t cx = x - kPaneInWindow.left + sx;
                const int32_t cy = y - kPaneInWindow.top + sy;
                const bool inChild = cx >= kChildInContent.left && cx < kChildInContent.right &&
                                     cy >= kChildInContent.top && cy < kChildInContent.bottom;
                c = inChild ? kChildColour : ContentColour(cx, cy);
            }
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", c.r, c.g, c.b);
            out += hex;
        }
    return out;
}

// The whole content drawn once into an image; the pane copies from it.
class ContentImage {
public:
    ContentImage() : image_(0, 32, kContentWidth, kContentHeight)
    {
        Tarvik::CDisplayPixmap& pixmap = image_.GetImagePixmap();
        uint8_t* base = pixmap.GetBaseAddress();
        const int64_t rowBytes = pixmap.GetRowBytes();
        for (int32_t y = 0; y < kContentHeight; ++y)
            for (int32_t x = 0; x < kContentWidth; ++x) {
                // A 32-bit device-independent bitmap keeps blue, green, red, unused.
                uint8_t* p = base + y * rowBytes + x * 4;
                const Rgb c = ContentColour(x, y);
                p[0] = c.b;
                p[1] = c.g;
                p[2] = c.r;
                p[3] = 0;
            }
    }
    Tarvik::CImage& Port() { return image_; }

private:
    Tarvik::CImage image_;
};

std::vector<std::string>* g_scrollLog = nullptr;

void ScrollLog(const std::string& line)
{
    if (g_scrollLog != nullptr)
        g_scrollLog->push_back(line);
}

class ScrollRoot : public kvtest::HeldDCRoot {
public:
    using HeldDCRoot::HeldDCRoot;
    void Draw(const CRegion& region) override
    {
        FillRegionWith(region, Tarvik::CInk::CInkFromColor(Tarvik::CColor::FromCOLORREF(ToColorRef(kBackground)), 0));
    }
    void ScrollRect(const Rect& rect, int32_t dx, int32_t dy, CRegion& update) override
    {
        ++blits;
        HeldDCRoot::ScrollRect(rect, dx, dy, update);
    }
    int blits = 0;
};

class SolidPane : public kvtest::ChildPane {
public:
    SolidPane(const Rect& frame, Rgb colour)
        : ChildPane(frame, 0, Tarvik::kBind_Left | Tarvik::kBind_Top, 21), colour_(colour)
    {
    }
    void Draw(const CRegion& region) override
    {
        GetPort()->FillRegionWith(region,
                                  Tarvik::CInk::CInkFromColor(Tarvik::CColor::FromCOLORREF(ToColorRef(colour_)), 0));
    }
    void AncestorScrolled(int32_t dx, int32_t dy) override
    {
        ScrollLog("child.ancestor " + std::to_string(dx) + "," + std::to_string(dy));
    }

private:
    Rgb colour_;
};

// The scrolled view: its content comes from the content image by content coordinates
// (local coordinates minus the interior's top-left, which big coordinates move).
class ScrollPane : public kvtest::ChildPane {
public:
    ScrollPane(ContentImage& content, uint32_t options)
        : ChildPane(kPaneInWindow, options, Tarvik::kBind_Scrollable | Tarvik::kBind_LimitLeft | Tarvik::kBind_LimitTop,
                    20),
          content_(content)
    {
        SetInterior({0, 0, kContentWidth, kContentHeight}, false);
    }
    void Draw(const CRegion& region) override
    {
        Rect box;
        region.GetBounds(box);
        const Rect source{box.left - interior_.left, box.top - interior_.top, box.right - interior_.left,
                          box.bottom - interior_.top};
        GetPort()->CopyFromPort(content_.Port(), source, box);
    }
    void DrawArea(const CRegion& region) override
    {
        drawn.push_back(region);
        ChildPane::DrawArea(region);
    }
    void AdjustScrollRegion(CRegion& region, int32_t /*dx*/, int32_t /*dy*/) override
    {
        if (!hole.IsEmpty())
            CRegion::Subtract(region, hole, region);
    }
    void AncestorScrolled(int32_t dx, int32_t dy) override
    {
        ScrollLog("pane.ancestor " + std::to_string(dx) + "," + std::to_string(dy));
    }
    void OnScrolled(const Point& delta, const Point& position, const Point& range, const Point& frameSize) override
    {
        ScrollLog("pane.scrolled " + std::to_string(delta.x) + "," + std::to_string(delta.y) + " at " +
                  std::to_string(position.x) + "," + std::to_string(position.y) + " of " + std::to_string(range.x) +
                  "," + std::to_string(range.y) + " frame " + std::to_string(frameSize.x) + "," +
                  std::to_string(frameSize.y));
    }
    Point Position() const
    {
        Point p;
        GetScrollPosition(p);
        return p;
    }

    std::vector<CRegion> drawn;
    CRegion hole;

private:
    ContentImage& content_;
};

// A window with the pane and its subview, all drawn once.
class ScrollScene {
public:
    explicit ScrollScene(uint32_t options)
    {
        window_ = kvtest::MakeQuietWindow({30, 40, 30 + kWindowWidth, 40 + kWindowHeight});
        kvtest::ui::ShowWindow(window_, 5);
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::UpdateWindow(window_);
        root = new ScrollRoot(window_, kWindowWidth, kWindowHeight, 0);
        root->Live();
        pane = new ScrollPane(content_, options);
        root->AppendSubview(pane);
        pane->AppendSubview(new SolidPane(kChildInContent, kChildColour));
        Redraw();
    }
    ~ScrollScene()
    {
        delete root;
        // Cleanup: a status here changes nothing the test checks.
        (void)kvtest::ui::DestroyWindow(window_);
    }
    ScrollScene(const ScrollScene&) = delete;
    ScrollScene& operator=(const ScrollScene&) = delete;

    void Redraw()
    {
        root->InvalidateContextRegion(CRegion(0, 0, kWindowWidth, kWindowHeight));
        root->RedrawDraw();
    }
    // A paint that draws nothing: it writes the window's frame as it stands.
    void Capture()
    {
        const Rect one{0, 0, 1, 1};
        // The checks below see the outcome; the status adds nothing.
        (void)gdi::InvalidateRect(window_, &one, false);
        (void)gdi::UpdateWindow(window_);
    }
    bool InvalidEmpty() const
    {
        CRegion r;
        root->GetInvalidRegion(r);
        return r.IsEmpty();
    }

    ScrollRoot* root = nullptr;
    ScrollPane* pane = nullptr;

private:
    ContentImage content_;
    kvtest::ui::HWND window_ = nullptr;
};

// Frames written while it lives go to a folder of its own.
class FrameFolder {
public:
    FrameFolder()
    {
        char folderTemplate[] = "/tmp/kv-scroll-frames-XXXXXX";
        if (mkdtemp(folderTemplate) != nullptr)
            path_ = folderTemplate;
        setenv("KV_FRAME_DIR", path_.c_str(), 1);
    }
    ~FrameFolder()
    {
        unsetenv("KV_FRAME_DIR");
        std::filesystem::remove_all(path_);
    }
    FrameFolder(const FrameFolder&) = delete;
    FrameFolder& operator=(const FrameFolder&) = delete;

    // The newest frame.
    std::string Last() const
    {
        std::vector<std::string> frames;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            frames.push_back(entry.path().string());
        std::sort(frames.begin(), frames.end());
        return frames.empty() ? std::string() : frames.back();
    }

private:
    std::string path_;
};

constexpr int32_t kRangeX = kContentWidth - kPaneWidth;
constexpr int32_t kRangeY = kContentHeight - kPaneHeight;

TEST(ViewScroll, SeededScrollsMatchAFullRedrawPixelForPixel)
{
    const struct {
        const char* name;
        uint32_t options;
    } modes[] = {
        {"normal", 0},
        {"chunky", Tarvik::kView_ChunkyScroll},
        {"entire", Tarvik::kView_EntireScroll},
        {"big chunky", Tarvik::kView_BigCoordinates | Tarvik::kView_ChunkyScroll},
        {"big normal", Tarvik::kView_BigCoordinates},
    };
    // Each step picks a kind of move: small on both axes, wider than the pane, along one
    // axis only, anywhere.
    enum Move { kSmall, kWide, kAlongX, kAlongY, kAnywhere };
    const Move plan[] = {kSmall, kWide, kAlongX, kSmall, kAlongY, kAnywhere, kSmall, kWide, kSmall};
    FrameFolder folder;
    std::vector<std::string> frames;
    std::vector<std::string> labels;
    std::vector<Point> positions;
    std::mt19937 rng(20261215);
    for (const auto& mode : modes) {
        ScrollScene scene(mode.options);
        int32_t sx = 0, sy = 0;
        int step = 0;
        for (const Move move : plan) {
            auto pick = [&](int32_t now, int32_t range, bool wide) {
                if (!wide)
                    return std::clamp(now + int32_t(rng() % 21) - 10, 0, range);
                const int32_t far = kPaneWidth + 1 + int32_t(rng() % 40);
                return now + far <= range ? now + far : std::max(0, now - far);
            };
            int32_t tx = sx, ty = sy;
            switch (move) {
                case kSmall:
                    tx = pick(sx, kRangeX, false);
                    ty = pick(sy, kRangeY, false);
                    break;
                case kWide:
                    tx = pick(sx, kRangeX, true);
                    ty = pick(sy, kRangeY, false);
                    break;
                case kAlongX: tx = pick(sx, kRangeX, true); break;
                case kAlongY: ty = pick(sy, kRangeY, false); break;
                case kAnywhere:
                    tx = int32_t(rng() % (kRangeX + 1));
                    ty = int32_t(rng() % (kRangeY + 1));
                    break;
            }
            // Every other step draws into a port the caller has focused already.
            const bool drawNow = (step++ % 2) == 1;
            if (drawNow) {
                scene.pane->FocusPort();
                scene.pane->ClipPortToDrawRegion();
            }
            scene.pane->ScrollBy(tx - sx, ty - sy, true, drawNow);
            if (drawNow) {
                // The caller's port is given back focused on the pane where it now is.
                Point origin, expectOrigin;
                CRegion clip;
                scene.root->SaveOriginAndClip(origin, clip);
                scene.pane->GetContextToLocalOffset(expectOrigin);
                EXPECT_EQ(origin.x, expectOrigin.x) << mode.name;
                EXPECT_EQ(origin.y, expectOrigin.y) << mode.name;
                Rect box, frame;
                clip.GetBounds(box);
                scene.pane->GetFrameRect(frame);
                EXPECT_TRUE(box.left == frame.left && box.top == frame.top && box.right == frame.right &&
                            box.bottom == frame.bottom)
                    << mode.name;
                scene.root->CWindowPort::Reset();
            }
            sx = tx;
            sy = ty;
            ASSERT_EQ(scene.pane->Position().x, sx) << mode.name;
            ASSERT_EQ(scene.pane->Position().y, sy) << mode.name;
            scene.Capture();
            frames.push_back(folder.Last());
            labels.push_back(std::string(mode.name) + " step " + std::to_string(step));
            positions.push_back({sx, sy});
        }
        scene.Redraw();
        scene.Capture();
        frames.push_back(folder.Last());
        labels.push_back(std::string(mode.name) + " full redraw");
        positions.push_back({sx, sy});
    }
    const std::vector<std::string> pixels = kvtest::PillowPixelsOfEach(frames, "RGB");
    ASSERT_EQ(pixels.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_FALSE(pixels[i].empty()) << labels[i];
        EXPECT_EQ(pixels[i], ExpectedFrame(positions[i].x, positions[i].y))
            << labels[i] << " at " << positions[i].x << "," << positions[i].y;
    }
}

// Every pixel of a rectangle around the pane's frame: in the region exactly when the
// predicate says so.
template <typename Predicate>
void ExpectPixels(const CRegion& region, Predicate inside, const std::string& what)
{
    int wrong = 0;
    for (int32_t y = -10; y < 90; ++y)
        for (int32_t x = -10; x < 100; ++x)
            if (region.Contains(Point{x, y}) != inside(x, y) && ++wrong <= 3)
                ADD_FAILURE() << what << " at " << x << "," << y;
}

class ViewScrollFixture : public ::testing::Test {
protected:
    void SetUp() override { g_scrollLog = &log; }
    void TearDown() override { g_scrollLog = nullptr; }
    std::vector<std::string> log;
};

using ViewScrollOrder = ViewScrollFixture;

TEST_F(ViewScrollOrder, ChunkyDrawsTopStripThenShortenedRightStripThenTheRest)
{
    ScrollScene scene(Tarvik::kView_ChunkyScroll);
    ScrollPane& pane = *scene.pane;
    pane.SetScrollPosition({20, 20});
    scene.root->RedrawDraw();
    ASSERT_TRUE(scene.InvalidEmpty());
    // The frame is {20, 20, 52, 44} in local coordinates; a hole that does not move makes
    // the blit leave more than the two strips.
    const Rect frame{20, 20, 20 + kPaneWidth, 20 + kPaneHeight};
    const Rect hole{30, 30, 34, 33};
    pane.hole = CRegion(hole);
    const int32_t dx = 5, dy = -4;
    pane.drawn.clear();
    scene.root->blits = 0;
    pane.ScrollBy(dx, dy, false, false);
    EXPECT_EQ(scene.root->blits, 1);
    ASSERT_EQ(pane.drawn.size(), 3u);

    // Before the move: M, the region that moves; a pixel of M stays uncovered when the
    // pixel whose content comes to it (p + d) is not in M.
    auto in = [](const Rect& r, int32_t x, int32_t y) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    auto moves = [&](int32_t x, int32_t y) { return in(frame, x, y) && !in(hole, x, y); };
    auto uncovered = [&](int32_t x, int32_t y) { return moves(x, y) && !moves(x + dx, y + dy); };
    const Rect top{frame.left, frame.top, frame.right, frame.top - dy};
    const Rect right{frame.right - dx, frame.top - dy, frame.right, frame.bottom};
    // Drawn after the move, in local coordinates that moved by d.
    ExpectPixels(
        pane.drawn[0], [&](int32_t x, int32_t y) { return moves(x - dx, y - dy) && in(top, x - dx, y - dy); },
        "top strip");
    ExpectPixels(
        pane.drawn[1], [&](int32_t x, int32_t y) { return moves(x - dx, y - dy) && in(right, x - dx, y - dy); },
        "right strip");
    ExpectPixels(
        pane.drawn[2],
        [&](int32_t x, int32_t y) {
            const int32_t bx = x - dx, by = y - dy;
            return uncovered(bx, by) && !in(top, bx, by) && !in(right, bx, by);
        },
        "rest");
}

TEST_F(ViewScrollOrder, StripsInTheOtherDirectionsComeInTheirOrder)
{
    // dy > 0 draws the bottom strip last; dx < 0 puts the vertical strip at the left.
    ScrollScene scene(Tarvik::kView_ChunkyScroll);
    ScrollPane& pane = *scene.pane;
    pane.SetScrollPosition({20, 20});
    scene.root->RedrawDraw();
    const Rect frame{20, 20, 20 + kPaneWidth, 20 + kPaneHeight};
    const int32_t dx = -3, dy = 6;
    pane.drawn.clear();
    pane.ScrollBy(dx, dy, false, false);
    ASSERT_EQ(pane.drawn.size(), 2u);
    const Rect left{frame.left, frame.top, frame.left - dx, frame.bottom - dy};
    const Rect bottom{frame.left, frame.bottom - dy, frame.right, frame.bottom};
    auto in = [](const Rect& r, int32_t x, int32_t y) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    };
    ExpectPixels(
        pane.drawn[0], [&](int32_t x, int32_t y) { return in(left, x - dx, y - dy); }, "left strip");
    ExpectPixels(
        pane.drawn[1], [&](int32_t x, int32_t y) { return in(bottom, x - dx, y - dy); }, "bottom strip");
}

TEST_F(ViewScrollOrder, WideMovesAndEntireModeRepaintInsteadOfBlitting)
{
    const struct {
        uint32_t options;
        int32_t dx, dy;
        bool blits;
    } cases[] = {
        {0, kPaneWidth - 1, 0, true},
        {0, kPaneWidth, 0, false},
        {0, 0, -kPaneHeight, false},
        {0, -3, 2, true},
        {Tarvik::kView_EntireScroll, 1, 1, false},
        {Tarvik::kView_ChunkyScroll, kPaneWidth + 5, 1, false},
    };
    for (const auto& c : cases) {
        ScrollScene scene(c.options);
        ScrollPane& pane = *scene.pane;
        pane.SetScrollPosition({60, 60});
        // Something invalid inside the pane: drawn first before a blit, else validated.
        scene.root->InvalidateContextRegion(CRegion(10, 10, 12, 12));
        pane.drawn.clear();
        scene.root->blits = 0;
        pane.ScrollBy(c.dx, c.dy, false, false);
        const std::string what = std::to_string(c.options) + " by " + std::to_string(c.dx) + "," + std::to_string(c.dy);
        EXPECT_EQ(scene.root->blits, c.blits ? 1 : 0) << what;
        EXPECT_TRUE(scene.InvalidEmpty()) << what;
        if (c.blits)
            continue;
        // One repaint of the whole frame, in the moved local coordinates.
        ASSERT_EQ(pane.drawn.size(), 1u) << what;
        const Rect now{60 + c.dx, 60 + c.dy, 60 + c.dx + kPaneWidth, 60 + c.dy + kPaneHeight};
        Rect box;
        pane.drawn[0].GetBounds(box);
        EXPECT_EQ(box.left, now.left) << what;
        EXPECT_EQ(box.top, now.top) << what;
        EXPECT_EQ(box.right, now.right) << what;
        EXPECT_EQ(box.bottom, now.bottom) << what;
    }
}

TEST_F(ViewScrollOrder, ZeroMoveDoesNothingAndOthersTellTheTree)
{
    ScrollScene scene(0);
    ScrollPane& pane = *scene.pane;
    pane.SetScrollPosition({10, 10});
    scene.root->RedrawDraw();
    pane.drawn.clear();
    log.clear();
    pane.ScrollBy(0, 0, true, false);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(pane.drawn.empty());
    EXPECT_EQ(scene.root->blits, 0);
    EXPECT_EQ(pane.Position().x, 10);

    pane.ScrollBy(3, -2, true, false);
    EXPECT_EQ(log, (std::vector<std::string>{"pane.ancestor 3,-2", "child.ancestor 3,-2",
                                             "pane.scrolled 3,-2 at 13,8 of " + std::to_string(kRangeX) + "," +
                                                 std::to_string(kRangeY) + " frame " + std::to_string(kPaneWidth) +
                                                 "," + std::to_string(kPaneHeight)}));
    // A hidden view moves its content and tells, but draws nothing.
    pane.Hide();
    pane.drawn.clear();
    log.clear();
    pane.ScrollBy(-4, 1, false, false);
    EXPECT_EQ(pane.Position().x, 9);
    EXPECT_EQ(pane.Position().y, 9);
    EXPECT_TRUE(pane.drawn.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"pane.ancestor -4,1", "child.ancestor -4,1"}));
}

// ---- revealing rectangles and scroll positions ---------------------------------

using ViewReveal = ViewScrollFixture;

TEST_F(ViewReveal, RevealRectScrollsOnlyForRectanglesWhollyOutside)
{
    // The frame sits at {20, 20, 52, 44}.
    const int32_t fl = 20, ft = 20, fr = 20 + kPaneWidth, fb = 20 + kPaneHeight;
    const struct {
        Rect rect;
        Point plain;  // after RevealRect
        Point whole;  // after RevealRectWith (whole)
    } cases[] = {
        {{10, 25, 30, 30}, {20, 20}, {20 + (10 - fl), 20}},               // partly out at the left
        {{0, 25, 15, 30}, {20 + (0 - fl), 20}, {20 + (0 - fl), 20}},      // wholly out at the left
        {{60, 25, 100, 30}, {20 + (60 - fl), 20}, {20 + (60 - fl), 20}},  // wider than the frame: left edges
        {{45, 25, 60, 30}, {20, 20}, {20 + (60 - fr), 20}},               // partly out at the right
        {{25, 0, 30, 10}, {20, 20 + (0 - ft)}, {20, 20 + (0 - ft)}},      // wholly above
        {{25, 40, 30, 50}, {20, 20}, {20, 20 + (50 - fb)}},               // partly below
        {{0, 0, 10, 10}, {0, 0}, {0, 0}},                                 // both axes
        {{10, 25, 60, 30}, {20, 20}, {20 + (60 - fr), 20}},  // out on both sides, at least as wide: right edges
        {{25, 25, 30, 30}, {20, 20}, {20, 20}},              // inside
    };
    for (const bool whole : {false, true}) {
        ScrollScene scene(0);
        for (const auto& c : cases) {
            scene.pane->SetScrollPosition({20, 20});
            if (whole)
                scene.pane->RevealRectWith(c.rect, true, false, false);
            else
                scene.pane->RevealRect(c.rect, false, false);
            const Point expect = whole ? c.whole : c.plain;
            EXPECT_EQ(scene.pane->Position().x, expect.x)
                << whole << " " << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
            EXPECT_EQ(scene.pane->Position().y, expect.y)
                << whole << " " << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
        }
    }
}

TEST_F(ViewReveal, RevealRectCenteredHalvesEachCentre)
{
    // The frame sits at {100, 60, 132, 84}.
    const int32_t fl = 100, ft = 60, fr = 100 + kPaneWidth, fb = 60 + kPaneHeight;
    const struct {
        Rect rect;
        Point expect;
    } cases[] = {
        // Narrower, only its left edge outside: centred, each centre truncated on its own.
        {{85, 65, 90, 70}, {100 + ((85 + 90) / 2 - (fl + fr) / 2), 60}},
        {{90, 65, 130, 70}, {100 + (130 - fr), 60}},   // at least as wide: right edges
        {{110, 65, 150, 70}, {100 + (110 - fl), 60}},  // at least as wide, out at the right: left edges
        {{120, 65, 140, 70}, {100 + ((120 + 140) / 2 - (fl + fr) / 2), 60}},
        {{105, 90, 110, 97}, {100, 60 + ((90 + 97) / 2 - (ft + fb) / 2)}},
        {{105, 0, 110, 100}, {100, 60}},  // covers the frame: no edge alone is outside
        {{105, 65, 110, 70}, {100, 60}},
    };
    static_assert((85 + 90) / 2 - (100 + 132) / 2 != (85 + 90 - (100 + 132)) / 2, "the case tells the halvings apart");
    ScrollScene scene(0);
    for (const auto& c : cases) {
        scene.pane->SetScrollPosition({100, 60});
        scene.pane->RevealRectCentered(c.rect, false, false);
        EXPECT_EQ(scene.pane->Position().x, c.expect.x) << c.rect.left << "," << c.rect.top;
        EXPECT_EQ(scene.pane->Position().y, c.expect.y) << c.rect.left << "," << c.rect.top;
    }
}

TEST_F(ViewReveal, ScrollPositionsAreClampedToTheRange)
{
    for (const uint32_t options : {0u, uint32_t(Tarvik::kView_BigCoordinates)}) {
        ScrollScene scene(options);
        ScrollPane& pane = *scene.pane;
        Rect frameBefore;
        pane.GetFrameRect(frameBefore);
        const struct {
            Point asked, expect;
        } cases[] = {{{500, -5}, {kRangeX, 0}}, {{-1, 1000}, {0, kRangeY}}, {{7, 9}, {7, 9}}};
        for (const auto& c : cases) {
            Point p = c.asked;
            pane.ConstrainScroll(p);
            EXPECT_EQ(p.x, c.expect.x) << options;
            EXPECT_EQ(p.y, c.expect.y) << options;
            pane.SetScrollPosition(c.asked);
            EXPECT_EQ(pane.Position().x, c.expect.x) << options;
            EXPECT_EQ(pane.Position().y, c.expect.y) << options;
            pane.ScrollTo({0, 0}, false, false);
            pane.ScrollTo(c.asked, false, false);
            EXPECT_EQ(pane.Position().x, c.expect.x) << options;
            EXPECT_EQ(pane.Position().y, c.expect.y) << options;
        }
        // Big coordinates keep the frame where it is; small ones move it.
        Rect frameAfter;
        pane.GetFrameRect(frameAfter);
        EXPECT_EQ(frameAfter.left == frameBefore.left, options != 0) << options;
        // Jumping invalidates instead of drawing.
        pane.drawn.clear();
        scene.root->RedrawDraw();
        pane.drawn.clear();
        pane.SetScrollPosition({3, 3});
        EXPECT_TRUE(pane.drawn.empty());
        EXPECT_FALSE(scene.InvalidEmpty());
    }
    // Content no larger than the frame does not scroll.
    kvtest::ChildPane small({0, 0, 30, 20}, 0, Tarvik::kBind_Scrollable, 3);
    Point p{5, 5};
    small.ConstrainScroll(p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

}  // namespace
