// A window built from a layout text, end to end: the text names a window holding a column and
// a row of test panes; the window is opened, its paints run, and the frame it writes is read
// back by Pillow. Every pane's rectangle is worked out here by hand from the solver's rules.
// The same text embedded as a layout resource, found by id and by name, draws the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/CString.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/WindowHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/views/LayoutTestPane.h"
#include "tests/platform/gdi/PillowPixels.h"
#include "tests/platform/ui/PumpMessages.h"

namespace {

namespace ui = platform::ui;

kvtest::LayoutTestPaneBuilder g_layoutWindowPaneBuilder;

// The layout resource's id and name, as the test program embeds them.
constexpr int32_t kLayoutResourceID = 1400;
constexpr char kLayoutResourceName[] = "LayoutWindow";

std::string LayoutText()
{
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/framework/views/data/LayoutWindow.txt");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct PaneBox {
    const char* name;
    ui::Rect rect;    // in the window's client area
    uint32_t colour;  // 0xRRGGBB, as the text gives it
    bool labelled;
};

struct Solved {
    int32_t width = 0, height = 0;  // the window's content
    std::vector<PaneBox> panes;     // containers before the panes they hold
};

// The text's geometry by the solver's rules: measuring from the leaves up, then placing from
// the window down. Sizes and codes are the text's; "extra" is the spare space a container
// shares among the children that take it.
Solved SolveByHand()
{
    // Leaves: they keep their own sizes.
    const int32_t aW = 40, aH = 20, bW = 56, bH = 14, cW = 30, cH = 24;
    const int32_t dW = 24, dH = 30, eW = 18, eH = 12, wF = 20, hF = 16;

    // The column: margin 4, spacing 3, height 80 given. Measured width is the widest child
    // plus both margins; its own height wins over the children's 58 + 2 * 3 + 2 * 4.
    const int32_t colM = 4, colSp = 3;
    const int32_t colW = std::max({aW, bW, cW}) + 2 * colM;
    const int32_t colSumH = aH + bH + cH;
    const int32_t colH = std::max(80, colSumH + 2 * colSp + 2 * colM);

    // The row: margin 5, spacing 2. Width is the children's sum with spacing and margins,
    // height the tallest child with the margins.
    const int32_t rowM = 5, rowSp = 2;
    const int32_t rowSumW = dW + eW + wF;
    const int32_t rowMeasuredW = rowSumW + 2 * rowSp + 2 * rowM;
    const int32_t rowMeasuredH = std::max({dH, eH, hF}) + 2 * rowM;

    // The window: a row, margin 8, spacing 6, width 200 given.
    const int32_t winM = 8, winSp = 6;
    const int32_t winW = std::max(200, colW + rowMeasuredW + winSp + 2 * winM);
    const int32_t winH = std::max(colH, rowMeasuredH) + 2 * winM;

    // Placing the window's row: only the row container fills (horizontal fill), so it takes
    // all the spare width; vertically the column is centred and the row fills.
    const int32_t winExtra = (winW - winSp - 2 * winM - (colW + rowMeasuredW)) / 1;
    const int32_t top = winM, bottom = winH - winM;
    const int32_t colX = winM, colY = (bottom - colH - top) / 2 + top;
    const int32_t rowX = colX + colW + winSp, rowY = top;
    const int32_t rowW = rowMeasuredW + winExtra, rowH = bottom - top;

    // Placing the column: all three children share the spare height (default and fill are
    // both counted), truncated; A and C are centred in their share, B grows by it.
    const int32_t colAvail = colH - 2 * colSp - 2 * colM;
    const int32_t colExtra = colSumH < colAvail ? (colAvail - colSumH) / 3 : 0;
    int32_t cur = colM;
    const int32_t aY = cur + colExtra / 2;
    cur += aH + colSp + colExtra;
    const int32_t bY = cur, bHFilled = bH + colExtra;
    cur += bHFilled + colSp;
    const int32_t cY = cur + colExtra / 2;
    // Across: A and B left at the margin; C right-aligned, from the left margin.
    const int32_t aX = colM, bX = colM, cX = colW - cW - colM;

    // Placing the row: F alone fills, so it takes the spare width; vertically D is centred
    // (the default), E sits on the bottom margin and F is centred.
    const int32_t rowAvail = rowW - 2 * rowSp - 2 * rowM;
    const int32_t rowExtra = rowSumW < rowAvail ? (rowAvail - rowSumW) / 1 : 0;
    const int32_t rTop = rowM, rBottom = rowH - rowM;
    const int32_t dY = (rBottom - dH - rTop) / 2 + rTop, eY = rBottom - eH, yF = (rBottom - hF - rTop) / 2 + rTop;
    const int32_t dX = rowM, eX = dX + dW + rowSp, xF = eX + eW + rowSp, wFFilled = wF + rowExtra;

    auto at = [](int32_t x, int32_t y, int32_t w, int32_t h) { return ui::Rect{x, y, x + w, y + h}; };
    Solved out;
    out.width = winW;
    out.height = winH;
    out.panes = {
        {"column", at(colX, colY, colW, colH), 0xCC9999, false},
        {"row", at(rowX, rowY, rowW, rowH), 0x99CCFF, false},
        {"A1", at(colX + aX, colY + aY, aW, aH), 0xFF0000, true},
        {"B2", at(colX + bX, colY + bY, bW, bHFilled), 0x00FF00, true},
        {"C3", at(colX + cX, colY + cY, cW, cH), 0x0000FF, true},
        {"D4", at(rowX + dX, rowY + dY, dW, dH), 0xFFFF00, true},
        {"E5", at(rowX + eX, rowY + eY, eW, eH), 0xFF00FF, true},
        {"F6", at(rowX + xF, rowY + yF, wFFilled, hF), 0x00FFFF, true},
    };
    return out;
}

// Sends the window's pending messages until no paint waits.
void RunUntilPainted()
{
    kvtest::PumpMessages(kvtest::Keys::AsPosted);
}

struct Built {
    int32_t width = -1, height = -1;
    Tarvik::CString title;
    std::string frame;  // the last frame's file, kept until the test ends
};

// Builds a window the given way, opens it, lets it paint and keeps the last frame it wrote.
Built BuildAndPaint(const std::function<void(Tarvik::CWindow&)>& build, const std::string& keepAs)
{
    char folder[] = "/tmp/kv-layout-window-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return {};
    setenv("KV_FRAME_DIR", folder, 1);
    Built out;
    {
        Tarvik::CViewParams params;
        Tarvik::CWindow window(nullptr, params);
        build(window);
        // Opening drew the window at once; a frame is written by a paint, so ask for one.
        // The checks below see the outcome; the status adds nothing.
        (void)platform::gdi::InvalidateRect(window.GetHandle(), nullptr, false);
        RunUntilPainted();
        const ui::Point size = window.GetContentSize();
        out.width = size.x;
        out.height = size.y;
        window.GetTitle(out.title);
    }
    unsetenv("KV_FRAME_DIR");
    std::vector<std::string> frames;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        frames.push_back(entry.path().string());
    std::sort(frames.begin(), frames.end());
    if (!frames.empty()) {
        std::filesystem::rename(frames.back(), keepAs);
        out.frame = keepAs;
    }
    std::filesystem::remove_all(folder);
    return out;
}

uint32_t PixelAt(const std::string& rgbHex, int32_t width, int32_t x, int32_t y)
{
    const size_t at = (static_cast<size_t>(y) * width + x) * 6;
    return static_cast<uint32_t>(std::stoul(rgbHex.substr(at, 6), nullptr, 16));
}

class LayoutWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/kv-layout-kept-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        kept_ = folder;
    }
    void TearDown() override { std::filesystem::remove_all(kept_); }

    std::string kept_;
};

TEST_F(LayoutWindowTest, PanesLandWhereTheSolverPutsThemInEveryWayOfBuilding)
{
    const std::string text = LayoutText();
    ASSERT_FALSE(text.empty());
    const Solved solved = SolveByHand();
    // A folder the person running the test named: the frame built from the text is left
    // there as LayoutWindow.png for a look (the builds below use folders of their own).
    const char* named = std::getenv("KV_FRAME_DIR");
    const std::string lookFolder = named != nullptr ? named : "";

    const Built fromText =
        BuildAndPaint([&](Tarvik::CWindow& w) { w.BuildFromText(Tarvik::CString(text.c_str())); }, kept_ + "/text.png");
    const Built fromID =
        BuildAndPaint([](Tarvik::CWindow& w) { w.BuildFromResourceID(kLayoutResourceID); }, kept_ + "/id.png");
    const Built fromName = BuildAndPaint(
        [](Tarvik::CWindow& w) { w.BuildFromResourceName(Tarvik::CString(kLayoutResourceName)); }, kept_ + "/name.png");

    if (!lookFolder.empty()) {
        setenv("KV_FRAME_DIR", lookFolder.c_str(), 1);
        if (!fromText.frame.empty())
            std::filesystem::copy_file(fromText.frame, lookFolder + "/LayoutWindow.png",
                                       std::filesystem::copy_options::overwrite_existing);
    }

    EXPECT_EQ(fromText.width, solved.width);
    EXPECT_EQ(fromText.height, solved.height);
    EXPECT_TRUE(fromText.title == "Layout panes");
    ASSERT_FALSE(fromText.frame.empty());
    ASSERT_FALSE(fromID.frame.empty());
    ASSERT_FALSE(fromName.frame.empty());

    const std::vector<std::string> pixels =
        kvtest::PillowPixelsOfEach({fromText.frame, fromID.frame, fromName.frame}, "RGB");
    const std::string& frame = pixels[0];
    ASSERT_EQ(frame.size(), static_cast<size_t>(solved.width) * solved.height * 6);
    EXPECT_EQ(pixels[1], frame) << "by resource id";
    EXPECT_EQ(pixels[2], frame) << "by resource name";

    // Each pixel shows the innermost pane over it: its colour, except where the pane writes
    // its label, which keeps its distance from the edges and does show.
    for (size_t i = 0; i < solved.panes.size(); ++i) {
        const PaneBox& pane = solved.panes[i];
        SCOPED_TRACE(pane.name);
        int32_t wrong = 0, label = 0;
        for (int32_t y = pane.rect.top; y < pane.rect.bottom; ++y)
            for (int32_t x = pane.rect.left; x < pane.rect.right; ++x) {
                bool covered = false;
                for (size_t j = i + 1; j < solved.panes.size(); ++j) {
                    const ui::Rect& r = solved.panes[j].rect;
                    covered = covered || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                }
                if (covered)
                    continue;
                const bool inLabel = pane.labelled && x >= pane.rect.left + kvtest::kLabelInset &&
                                     x < pane.rect.right - kvtest::kLabelInset &&
                                     y >= pane.rect.top + kvtest::kLabelInset &&
                                     y < pane.rect.bottom - kvtest::kLabelInset;
                const uint32_t got = PixelAt(frame, solved.width, x, y);
                if (got == pane.colour)
                    continue;
                if (inLabel)
                    ++label;
                else
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        if (pane.labelled) {
            EXPECT_GT(label, 0);
        }
    }
}

}  // namespace
