// Labels and static images in a real headless window: the label's mnemonic as a hot key
// for another pane, scrubbing by dragging, the underline with and without keyboard cues,
// wrapped measuring, and the image's placement and builder size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "framework/panes/CPane.h"
#include "framework/controls/CStaticImage.h"
#include "framework/controls/CStaticText.h"
#include "framework/core/CBlock.h"
#include "framework/process/CProcess.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CWindow.h"
#include "platform/gdi/Gdi.h"
#include "platform/ui/TestHooks.h"
#include "platform/ui/Ui.h"
#include "tests/framework/kit/ControlFixture.h"
#include "tests/framework/kit/ThemeRecorder.h"

namespace statictexttest {

namespace ui = platform::ui;
namespace gdi = platform::gdi;
using Tarvik::Point;
using Tarvik::Rect;

// A pane that can be scrubbed and records each call.
class ScrubPane : public Tarvik::CPane {
public:
    ScrubPane(Tarvik::CView* parent, const Rect& frame, uint32_t id) : CPane(parent, frame, id, 0, 0) {}
    // Release is called from the most derived destructor. Inside this body the object is still a
    // ScrubPane, so virtual calls made during the release reach the overrides above and below. In
    // the base destructor they would not.
    ~ScrubPane() override { Release(); }
    // This answer is what makes CanScrubTarget of a label true. A plain CPane as target gives
    // false, as NoScrubbingWithoutAScrubbableTarget checks.
    bool CanScrub() override { return true; }
    void Scrub(const Tarvik::CMouseLocation& /*location*/, int32_t deltaX, uint32_t phase) override
    {
        calls.push_back({phase, deltaX});
    }
    // Phase first, then deltaX, which is the reverse of the parameter order of Scrub. The list is
    // compared as a whole, so a call too many, a missing one or a wrong order fails the drag test.
    std::vector<std::pair<uint32_t, int32_t>> calls;
};

// A target pane that counts the hot keys handed to it and then takes them as a pane does.
class HotKeyTarget : public Tarvik::CPane {
public:
    // kView_Target is the same option that the layout in the underline test gives its target pane.
    HotKeyTarget(Tarvik::CView* parent, const Rect& frame, uint32_t id)
        : CPane(parent, frame, id, Tarvik::kView_Target, 0)
    {
    }
    ~HotKeyTarget() override { Release(); }
    // Counts before handing on to CPane, whose answer is returned unchanged. That way hits shows
    // that the key arrived, whatever the base decides about taking it.
    bool HandleHotKey() override
    {
        ++hits;
        return CPane::HandleHotKey();
    }
    int hits = 0;
};

// Injected input for a tracking loop: each timer message takes the next step, and after the
// last the button goes up.
struct DragSteps {
    // Positions are in screen coordinates, so a test must convert the press point before it
    // derives the moves from it.
    std::vector<Point> screenMoves;
    size_t next = 0;
    // Keeps ticks that arrive after the last move from injecting a second button release.
    bool released = false;
};
// The window procedure is a plain function without a context argument, so the steps reach it
// through this pointer. It is null outside a drag, and timer messages then get the default
// handling.
DragSteps* g_drag = nullptr;

// One timer message performs one step. With three moves, ticks one to three move the mouse, tick
// four releases the button, and later ticks do nothing. It depends on the tracking loop
// dispatching messages while it waits for input.
ui::LRESULT DragStepProc(ui::HWND window, uint32_t message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (message != ui::kMsgTimer || g_drag == nullptr)
        return ui::DefWindowProc(window, message, wParam, lParam);
    if (g_drag->next < g_drag->screenMoves.size()) {
        ui::test::MouseMove(g_drag->screenMoves[g_drag->next++]);
    } else if (!g_drag->released) {
        // Set before the release is injected, so that the step counts as done by the time anything
        // reacts to it.
        g_drag->released = true;
        ui::test::MouseUp(ui::test::Button::kLeft);
    }
    return 0;
}

class StaticTextTest : public kvtest::ControlFixture {
protected:
    // The drag test moves the cursor and holds the left button down in the injected input state.
    // Resetting before and after each test keeps such state from reaching the next one.
    void SetUp() override { ui::test::ResetInput(); }
    void TearDown() override { ui::test::ResetInput(); }

    // Takes the point by value and converts the copy in place. A failed conversion is reported,
    // but the test goes on with whatever the point then holds.
    Point ClientToScreenPoint(Point p)
    {
        EXPECT_TRUE(ui::ClientToScreen(Handle(), p));
        return p;
    }
    // The view's top-left in the window's client area.
    static Point OriginOf(Tarvik::CView& view)
    {
        Rect frame;
        // The frame is relative to the parent, so the result is in client coordinates just for
        // views placed directly in the window, as the labels and images passed here are.
        view.GetFrameInParent(frame);
        return {frame.left, frame.top};
    }
    // The text calls that drew (not measured) the text.
    static std::vector<gdi::TextCall> DrawsOf(const std::u16string& text)
    {
        std::vector<gdi::TextCall> out;
        // The match is on the complete string given to the draw call, ampersand included, so a
        // caller looks for "&Amount" and not for "Amount". Matching entries are moved out, since
        // the log is not read again afterwards.
        for (gdi::TextCall& call : gdi::TakeTextCallLog())
            if (call.kind == gdi::TextCall::kDrawTextW && call.wide == text && (call.format & gdi::kDtCalcRect) == 0)
                out.push_back(std::move(call));
        return out;
    }

    // A member of the fixture, so it is constructed before SetUp runs, and it is destroyed ahead
    // of the ControlFixture base and what that holds.
    Tarvik::CProcess process_;
};

TEST_F(StaticTextTest, MnemonicBecomesTheHotKeyAndReachesTheTarget)
{
    // Label 1 has both a mnemonic and a target id. Label 3 has the id but no mnemonic, label 4 the
    // mnemonic but no id, so each of the two misses exactly one condition for a hot key.
    Build("CWindow(window_title: 'Labels', width: 200, height: 80) {"
          " CStaticText(view_id: 1, text: '&Amount', hotkey_id: 2);"
          " CStaticText(view_id: 3, text: '&&Both', hotkey_id: 2);"
          " CStaticText(view_id: 4, text: '&Plain'); }");
    auto* label = Find<Tarvik::CStaticText>(1);
    ASSERT_NE(label, nullptr);
    // Created after the layout, when the labels already carry hotkey_id 2. The label must
    // therefore look its target up by id later than at build time for the checks below to hold.
    auto* target = new HotKeyTarget(&Window(), Rect{100, 10, 140, 30}, 2);
    EXPECT_EQ(label->GetHotKey(), uint32_t{'A'});
    EXPECT_EQ(label->GetHotKeyTarget(), target);
    EXPECT_EQ(Find<Tarvik::CStaticText>(3)->GetHotKey(), 0u) << "a doubled ampersand is an ordinary character";
    EXPECT_EQ(Find<Tarvik::CStaticText>(4)->GetHotKey(), 0u) << "no hot key without a target id";

    Window().Show();
    ui::SetActiveWindow(Handle());
    Pump();
    // The window's hot-key pass: with hidden underlines the letter does nothing; shown,
    // the letter in either case goes through the label to its target.
    auto key = [](char16_t c) { return Tarvik::CKeyboardMessage(ui::kMsgChar, c, 1, false); };
    Window().SetAcceleratorsShown(false);
    Tarvik::CKeyboardMessage hidden = key(u'a');
    EXPECT_FALSE(Window().HandleHotKey(hidden));
    // A false result alone would not show whether the target had been asked. The count proves that
    // it was not.
    EXPECT_EQ(target->hits, 0);
    Window().SetAcceleratorsShown(true);
    // The stored hot key is the capital 'A', so the small letter passes only if the comparison
    // ignores case.
    for (char16_t c : {u'a', u'A'}) {
        Tarvik::CKeyboardMessage message = key(c);
        EXPECT_TRUE(Window().HandleHotKey(message));
    }
    EXPECT_EQ(target->hits, 2);
    // The m is the second letter of "Amount". Only the letter after the ampersand counts.
    Tarvik::CKeyboardMessage other = key(u'm');
    EXPECT_FALSE(Window().HandleHotKey(other));
    EXPECT_EQ(target->hits, 2);

    // The target id stays 2 here, so the change from 'A' to 'T' comes from the text alone.
    label->SetText(Tarvik::CString("&Total"), false);
    EXPECT_EQ(label->GetHotKey(), uint32_t{'T'}) << "the hot key follows the text";
    // Id 0 means no target. The text still reads "&Total", yet the hot key goes away with the
    // target.
    label->SetHotKeyID(0, false);
    EXPECT_EQ(label->GetHotKey(), 0u);
    EXPECT_FALSE(label->HandleHotKey()) << "without a target the key is not taken";
}

TEST_F(StaticTextTest, UnderlineOnlyWhenTheWindowShowsKeyboardCues)
{
    Build("CWindow(window_title: 'Labels', width: 200, height: 60) {"
          " CStaticText(view_id: 1, text: '&Amount', hotkey_id: 2);"
          " CPane(view_id: 2, width: 40, height: 20, view_options: kView_Target); }");
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "cues shown" : "cues hidden");
        Window().SetAcceleratorsShown(shown);
        // Logging is turned on right before the paint and the calls are taken before it is turned
        // off, so the list covers this one paint and not the drawing of the other pass.
        gdi::SetTextCallLog(true);
        Paint();
        const std::vector<gdi::TextCall> draws = DrawsOf(u"&Amount");
        gdi::SetTextCallLog(false);
        // With no draws the loop below would run zero times and the test would pass without having
        // checked anything.
        ASSERT_FALSE(draws.empty());
        for (const gdi::TextCall& call : draws) {
            EXPECT_EQ((call.format & gdi::kDtNoPrefix) != 0, false) << "the ampersand is a prefix";
            // The prefix flags differ between the passes in this bit alone: it is set for hidden
            // cues and clear for shown ones. In both cases the ampersand itself is processed and
            // not printed.
            EXPECT_EQ((call.format & gdi::kDtHidePrefix) != 0, !shown);
        }
    }
}

TEST_F(StaticTextTest, DraggingScrubsTheTargetInPhases)
{
    Build("CWindow(window_title: 'Labels', width: 200, height: 60) {"
          " CStaticText(view_id: 1, text: 'Width', scrub_id: 9); }");
    auto* label = Find<Tarvik::CStaticText>(1);
    ASSERT_NE(label, nullptr);
    // The label names scrub_id 9 before a view with that id exists. As with the hot key, the
    // target is found when it is asked for.
    auto* target = new ScrubPane(&Window(), Rect{100, 10, 160, 30}, 9);
    ASSERT_EQ(label->GetScrubTarget(), target);
    ASSERT_TRUE(label->CanScrubTarget());
    Window().Show();
    Pump();

    // Three pixels in from the label's corner. It is the same spot as the local point {3, 3} given
    // to MouseDownPrimary below, and the two must agree, because the moves are built from this
    // one.
    const Point press = ClientToScreenPoint({OriginOf(*label).x + 3, OriginOf(*label).y + 3});
    DragSteps drag;
    // Horizontally the samples lie 4, 4 and 10 pixels right of the press. The middle one differs
    // from the first just by 2 pixels downwards.
    drag.screenMoves = {{press.x + 4, press.y}, {press.x + 4, press.y + 2}, {press.x + 10, press.y}};
    // Set before the driver window and its timer exist, so that the first tick already finds the
    // steps.
    g_drag = &drag;
    // A class an earlier test registered answers false; it is there either way.
    (void)ui::RegisterWindowClass("KvStaticTextDrag", &DragStepProc);
    // The window exists to own the timer. Its messages are dispatched by the label's tracking
    // loop, which is how input can arrive while the test itself is inside MouseDownPrimary.
    ui::HWND driver = ui::CreateWindow("KvStaticTextDrag", nullptr, Rect{0, 0, 1, 1});
    // Zero would mean that no timer was set. The ticks supply both the moves and the button
    // release on which the tracking loop ends.
    EXPECT_NE(ui::SetTimer(driver, 1, 1, nullptr), 0u);

    // The event is handed to the label directly, so the cursor position and the button state are
    // first set to what a real press would have left behind.
    ui::test::SetCursorPos(press);
    ui::test::SetKeyDown(ui::kVkLButton, true);
    // The handler is called by hand and not through the window's dispatch, so the label's port is
    // made current here first.
    label->FocusPort();
    label->MouseDownPrimary(Tarvik::CMouseEvent(Point{3, 3}, Tarvik::CModifierKeys::GetCurrent(false),
                                                Tarvik::GetTickSeconds(), Tarvik::ids::mouseButtonPrimary,
                                                Tarvik::ids::messageMouseDown));
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::KillTimer(driver, 1);
    (void)ui::DestroyWindow(driver);
    // The steps live on this function's stack. Leaving the pointer set would let a later timer
    // message reach into a dead frame.
    g_drag = nullptr;

    // Start and end carry no movement; a sample that only moved vertically sends nothing.
    const std::vector<std::pair<uint32_t, int32_t>> expected = {{5, 0}, {6, 4}, {6, 6}, {7, 0}};
    // Deltas count from the previous sample and not from the press: 4 - 0 = 4, then 4 - 4 = 0,
    // which is left out, then 10 - 4 = 6. Together they make up the full 10 pixels of the drag.
    EXPECT_EQ(target->calls, expected);
}

TEST_F(StaticTextTest, TrimShortensTheDrawnTextOnly)
{
    // Two labels with the same text and size, which differ in text_trim alone, so the second
    // serves as the control.
    Build("CWindow(window_title: 'Labels', width: 200, height: 60) {"
          " CStaticText(view_id: 1, text: 'Truncated label text', text_trim: kTrim_End, width: 50, height: 16);"
          " CStaticText(view_id: 2, text: 'Truncated label text', width: 50, height: 16); }");
    gdi::SetTextCallLog(true);
    Paint();
    // These labels are looked up under the ExtTextOutW kind of log entry, unlike in DrawsOf, which
    // filters for DrawTextW.
    std::vector<std::u16string> drawn;
    for (const gdi::TextCall& call : gdi::TakeTextCallLog())
        if (call.kind == gdi::TextCall::kExtTextOutW)
            drawn.push_back(call.wide);
    gdi::SetTextCallLog(false);
    // One call per label. This must be an assertion, as both elements are indexed below.
    ASSERT_EQ(drawn.size(), 2u);
    const std::u16string full = u"Truncated label text";
    // Does not rely on the order in which the labels paint. If both were drawn in full, trimmed
    // would be the full text as well and the length check below would fail.
    const std::u16string& trimmed = drawn[0] == full ? drawn[1] : drawn[0];
    EXPECT_TRUE(drawn[0] == full || drawn[1] == full) << "without trimming the whole text is drawn";
    // More than three characters means that some text remains before the dots. It also keeps
    // size() - 3 from wrapping around in the unsigned arithmetic below.
    ASSERT_GT(trimmed.size(), 3u);
    EXPECT_LT(trimmed.size(), full.size());
    EXPECT_EQ(trimmed.substr(trimmed.size() - 3), u"...");
    // Compares everything before the dots with the start of the full text. A result such as
    // "Trunc..." has 8 characters, so the first 5 would be compared.
    EXPECT_EQ(full.compare(0, trimmed.size() - 3, trimmed, 0, trimmed.size() - 3), 0) << "the end is cut";
    EXPECT_EQ(Find<Tarvik::CStaticText>(1)->GetText(), Tarvik::CString("Truncated label text"));
}

TEST_F(StaticTextTest, NoScrubbingWithoutAScrubbableTarget)
{
    Build("CWindow(window_title: 'Labels', width: 200, height: 60) {"
          " CStaticText(view_id: 1, text: 'Width', scrub_id: 9);"
          " CPane(view_id: 9, width: 40, height: 20); }");
    auto* label = Find<Tarvik::CStaticText>(1);
    ASSERT_NE(label, nullptr);
    // Finding the target and being able to scrub it are separate questions: the plain pane is
    // found by its id and then refuses.
    EXPECT_NE(label->GetScrubTarget(), nullptr);
    EXPECT_FALSE(label->CanScrubTarget()) << "a plain pane cannot be scrubbed";
    // No view in the window has the id 77, so the lookup ends in null.
    label->SetScrubID(77, false);
    EXPECT_EQ(label->GetScrubTarget(), nullptr);
}

TEST_F(StaticTextTest, WrappedLabelInANarrowInteriorMeasuresAt256)
{
    std::string words;
    for (int i = 0; i < 30; ++i)
        words += "word ";
    Build("CWindow(window_title: 'Labels', width: 300, height: 200) {"
          " CStaticText(view_id: 1, text: '" +
          words + "', static_options: kStatic_Wrap, width: 12, height: 40); }");
    auto* label = Find<Tarvik::CStaticText>(1);
    ASSERT_NE(label, nullptr);
    Rect interior;
    label->GetInterior(interior);
    // The label keeps one pixel free on each side, which leaves 10 of the 12 for text. The test
    // needs this narrow width, for which the label measures at 256 instead.
    ASSERT_EQ(interior.right - interior.left, 12) << "an interior of 10 pixels once the sides are taken";

    // The same text laid out by the drawing layer in a 256-pixel box.
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    // The label's own font has to be selected, since the extents depend on it. The previous object
    // is kept and put back before the context is deleted.
    gdi::HGDIOBJ old = gdi::SelectObject(dc, label->GetFont().GetHFONT());
    // Widening character by character is correct because the words are plain ASCII.
    std::u16string units(words.begin(), words.end());
    Rect box{0, 0, 256, 0};
    // With kDtCalcRect nothing is drawn. The call changes the box instead, so its bottom, 0 at
    // first, becomes the height of the wrapped lines.
    gdi::DrawTextW(dc, units.data(), static_cast<int>(units.size()), &box,
                   gdi::kDtCalcRect | gdi::kDtWordBreak | gdi::kDtNoPrefix);
    gdi::TextMetricW metrics;
    ASSERT_TRUE(gdi::GetTextMetricsW(dc, &metrics));
    gdi::SelectObject(dc, old);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteDC(dc);
    // If everything fitted on one line, the comparison below would say nothing about wrapping.
    ASSERT_GT(box.bottom - box.top, metrics.height) << "the text takes more than one line";
    ASSERT_LE(box.right - box.left, 256);

    Point size;
    label->GetMinimumSize(size);
    // The 2 is one pixel for each side. The height gets no such addition.
    EXPECT_EQ(size.x, box.right - box.left + 2);
    EXPECT_EQ(size.y, box.bottom - box.top);
}

TEST_F(StaticTextTest, LabelBuilderMeasuresItsTextWithPadding)
{
    Build("CWindow(window_title: 'Labels', width: 300, height: 100) {"
          " CStaticText(view_id: 1, text: 'Measured', pad_width: 6, pad_height: 4); }");
    auto* label = Find<Tarvik::CStaticText>(1);
    ASSERT_NE(label, nullptr);
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, label->GetFont().GetHFONT());
    gdi::Size extent;
    // The 8 is the number of characters in "Measured".
    ASSERT_TRUE(gdi::GetTextExtentPoint32W(dc, u"Measured", 8, &extent));
    gdi::TextMetricW metrics;
    ASSERT_TRUE(gdi::GetTextMetricsW(dc, &metrics));
    gdi::SelectObject(dc, old);
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteDC(dc);
    Rect frame;
    label->GetFrameInParent(frame);
    // Text width plus one pixel per side plus pad_width: a text 50 pixels wide would give 50 + 2 +
    // 6 = 58.
    EXPECT_EQ(frame.right - frame.left, extent.cx + 2 + 6);
    // The height comes from the font's line metrics and pad_height, with no extra pixels for the
    // sides.
    EXPECT_EQ(frame.bottom - frame.top, metrics.ascent + metrics.descent + metrics.externalLeading + 4);
}

// A 16 x 16 opaque red picture, written as PNG by the drawing layer and decoded as a
// resource would be.
Tarvik::CPictureSet RedPicture()
{
    gdi::BitmapInfo info{};
    info.header.width = 16;
    // A negative height makes the bitmap top-down, with its first row at the top.
    info.header.height = -16;
    info.header.bitCount = 32;
    void* bits = nullptr;
    // The pixels belong to the bitmap, so the pointer stored in bits stays valid until the bitmap
    // is deleted. Filling and writing the PNG both happen before that.
    gdi::HBITMAP bitmap = gdi::CreateDIBSection(nullptr, &info, gdi::kDibRgbColors, &bits, nullptr, 0);
    auto* pixels = static_cast<uint32_t*>(bits);
    // Rows of 32-bit pixels need no padding, so the 256 pixels can be filled as one run.
    for (int i = 0; i < 16 * 16; ++i)
        pixels[i] = 0xFFFF0000u;
    gdi::SurfaceView view;
    EXPECT_TRUE(gdi::GetSurfaceView(bitmap, view));
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kv-static-image-" + std::to_string(getpid()) + ".png");
    EXPECT_TRUE(gdi::WriteSurfacePng(view, file.string()));
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::DeleteObject(bitmap);
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first argument stop the line from being parsed as a
    // function declaration. All bytes are read before the file is removed.
    std::vector<char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    Tarvik::CObjectBlock block(png.data(), 0, static_cast<uint32_t>(png.size()));
    Tarvik::CPicture picture;
    picture.LoadFromBlock(block);
    Tarvik::CPictureSet set;
    set.Get()->pictures[Tarvik::kPictureNormal] = picture;
    return set;
}

// Text blends into the background at its edges: a green text leaves pixels whose green
// clearly leads, and a grey one pixels no darker than its grey.
int CountGreenish(const kvtest::PixelMap& pixels)
{
    // Green must lead red and blue by more than 0x40. 0x00C000 passes, and so does its even blend
    // with white, about 0x7FDF7F. Greys and white fail because their channels are equal.
    return static_cast<int>(std::count_if(pixels.rgb.begin(), pixels.rgb.end(), [](uint32_t c) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        return g > r + 0x40 && g > b + 0x40;
    }));
}
int DarkestChannel(const kvtest::PixelMap& pixels)
{
    // An area that is entirely white, or empty, leaves this at 0xFF. The dimmed check below relies
    // on that to tell drawn text from none.
    int darkest = 0xFF;
    for (uint32_t c : pixels.rgb)
        darkest = std::min({darkest, int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)});
    return darkest;
}

TEST_F(StaticTextTest, GroupTitleTakesTheThemeColourUnlessDimmed)
{
    kvtest::ThemeRecorder theme;
    constexpr uint32_t kThemeGreen = 0x00C000;
    theme.SetColor(u"BUTTON", 4, 1, 3803, kThemeGreen);
    Build("CWindow(window_title: 'Labels', width: 200, height: 60) {"
          " CStaticText(view_id: 1, text: 'llll IIII llll', static_options: kStatic_GroupTitle);"
          " CStaticText(view_id: 2, text: 'llll IIII llll'); }");
    Window().Show();
    ui::SetActiveWindow(Handle());
    Pump();
    auto* title = Find<Tarvik::CStaticText>(1);
    auto* plain = Find<Tarvik::CStaticText>(2);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(plain, nullptr);
    // Reads what the last Paint left in the view's frame, so it has to be called after painting.
    auto pixelsOf = [this](Tarvik::CView& view) {
        Rect frame;
        view.GetFrameInParent(frame);
        return Pixels(frame);
    };
    // Showing the window and pumping messages may already have painted and asked for colours.
    // Clearing here makes the counts below belong to the one Paint that follows.
    theme.Clear();
    Paint();
    EXPECT_GT(CountGreenish(pixelsOf(*title)), 0);
    EXPECT_EQ(CountGreenish(pixelsOf(*plain)), 0) << "only a group title asks the theme";
    EXPECT_LT(DarkestChannel(pixelsOf(*plain)), 0x6D) << "enabled text is darker than the grey";
    ASSERT_EQ(theme.colorQueries.size(), 1u);
    EXPECT_EQ(theme.colorQueries[0].classList, u"BUTTON");
    EXPECT_EQ(theme.colorQueries[0].property, 3803);
    EXPECT_EQ(theme.OpenCount(), 0) << "the theme is released after each draw";

    // Disabled, the title draws dimmed although the theme is open.
    title->Disable();
    theme.Clear();
    Paint();
    const kvtest::PixelMap dimmed = pixelsOf(*title);
    EXPECT_EQ(CountGreenish(dimmed), 0);
    EXPECT_LT(DarkestChannel(dimmed), 0xFF) << "the text is drawn";
    EXPECT_GE(DarkestChannel(dimmed), 0x6D) << "in the grey of disabled text";
    // The dimmed title does not ask for the theme colour at all, rather than asking and discarding
    // it.
    EXPECT_TRUE(theme.colorQueries.empty());
}

TEST_F(StaticTextTest, PictureIsCentredInTheImage)
{
    // The surplus is 40 - 16 = 24 in one case and 41 - 16 = 25 in the other. Both halve to 12, so
    // in the wider image the spare pixel falls on the right.
    const struct {
        const char* name;
        int32_t width, height;
    } cases[] = {{"40 x 40", 40, 40}, {"an odd surplus rounds down", 41, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Build("CWindow(window_title: 'Images', width: 100, height: 100) {"
              " CStaticImage(view_id: 1, width: " +
              std::to_string(c.width) + ", height: " + std::to_string(c.height) + "); }");
        auto* image = Find<Tarvik::CStaticImage>(1);
        ASSERT_NE(image, nullptr);
        // Checks the decoding by itself, so that a picture that failed to load is not mistaken for
        // wrong placement.
        ASSERT_GT(RedPicture().GetWidth(), 0);
        image->SetIcon(RedPicture(), false);
        Paint();
        const Point at = OriginOf(*image);
        const int32_t left = (c.width - 16) / 2, top = (c.height - 16) / 2;
        EXPECT_EQ(left, 12);
        // The picture covers offsets 0 to 15 from its corner. Two opposite corners must be red and
        // the four neighbours just outside them must not be, which fixes both place and size.
        EXPECT_EQ(Pixel(at.x + left, at.y + top), 0xFF0000u);
        EXPECT_EQ(Pixel(at.x + left + 15, at.y + top + 15), 0xFF0000u);
        EXPECT_NE(Pixel(at.x + left - 1, at.y + top), 0xFF0000u);
        EXPECT_NE(Pixel(at.x + left, at.y + top - 1), 0xFF0000u);
        EXPECT_NE(Pixel(at.x + left + 16, at.y + top + 15), 0xFF0000u);
        EXPECT_NE(Pixel(at.x + left + 15, at.y + top + 16), 0xFF0000u);
        Point minimum;
        image->GetMinimumSize(minimum);
        // The minimum is the picture's own size and does not depend on the larger frame.
        EXPECT_EQ(minimum.x, 16);
        EXPECT_EQ(minimum.y, 16);
    }
}

TEST_F(StaticTextTest, EtchedImageWithoutSizeIs36)
{
    Build("CWindow(window_title: 'Images', width: 100, height: 100) {"
          " CStaticImage(view_id: 1, frame_style: kFrameEtched); CStaticImage(view_id: 2); }");
    // An image without a size is 32 pixels on each side. The etched frame adds 2 on every edge, so
    // 32 + 2 + 2 = 36.
    const struct {
        uint32_t id;
        int32_t side;
    } cases[] = {{1, 32 + 2 + 2}, {2, 32}};
    for (const auto& c : cases) {
        auto* image = Find<Tarvik::CStaticImage>(c.id);
        ASSERT_NE(image, nullptr);
        Rect frame;
        image->GetFrameInParent(frame);
        EXPECT_EQ(frame.right - frame.left, c.side) << c.id;
        EXPECT_EQ(frame.bottom - frame.top, c.side) << c.id;
    }
}

}  // namespace statictexttest
