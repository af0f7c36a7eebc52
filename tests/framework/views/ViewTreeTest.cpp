// View trees: state bits, tree edits, how frames follow their parent, state passing,
// invalidation through the root view and the front-to-back drawing order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "framework/graphics/CColor.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CContext.h"
#include "platform/gdi/Gdi.h"
#include "tests/framework/views/ViewTestWindow.h"
#include "tests/platform/gdi/PillowPixels.h"
#include "tests/platform/ui/PumpMessages.h"

namespace {

using Tarvik::CContext;
using Tarvik::CRegion;
using Tarvik::CView;
using Tarvik::Point;
using Tarvik::Rect;
namespace ui = platform::ui;

// Points at a vector owned by the running test while its hooks are being recorded. Null means the
// hooks are dropped, so tests that don't look at hooks need no setup.
std::vector<std::string>* g_log = nullptr;

void Log(const std::string& what)
{
    if (g_log != nullptr)
        g_log->push_back(what);
}

// A root view over no native window: its client area is a fixed rectangle.
class TestRoot : public CContext {
public:
    TestRoot(int32_t w, int32_t h, uint32_t options = 0) : CContext(nullptr, Rect{0, 0, w, h}, options, 1), w_(w), h_(h)
    {
    }
    Tarvik::HDC GetDC() override { return nullptr; }
    ui::HWND GetWindowHandle() override { return nullptr; }
    // Client bounds and window region both come from the constructor's size, so they stay put even
    // when a test moves the root's frame.
    void GetBounds(Rect& out) override { out = {0, 0, w_, h_}; }
    void GetWindowRegion(CRegion& out) override { out.SetToRect(Rect{0, 0, w_, h_}); }
    void Draw(const CRegion& region) override;

    // Per-pixel paint record over the client area: count and the painter's id.
    std::vector<int> counts, owners;

private:
    int32_t w_, h_;
};

// A small pane: it knows its parent and takes its context from it.
class TestPane : public kvtest::ChildPane {
public:
    TestPane(const Rect& frame, uint32_t options, uint32_t binding, uint32_t id, std::string name = {})
        : ChildPane(frame, options, binding, id), name_(std::move(name))
    {
    }
    // Each hook logs the pane's name plus a suffix, so one log shows both which hook ran and in
    // what order across the tree. A pane made without a name logs just the suffix, such as
    // ".shown".
    void OnShown() override { Log(name_ + ".shown"); }
    void OnHidden() override { Log(name_ + ".hidden"); }
    void OnMinimized() override { Log(name_ + ".minimized"); }
    void OnMaximized() override { Log(name_ + ".maximized"); }
    void OnRestored() override { Log(name_ + ".restored"); }
    void OnEnabled() override { Log(name_ + ".enabled"); }
    void OnDisabled() override { Log(name_ + ".disabled"); }
    void Draw(const CRegion& region) override;

private:
    std::string name_;
};

// Records every pixel of the region (local coordinates) in the root's paint record.
void Paint(CView& view, const CRegion& region, TestRoot& root, int id)
{
    // The region is in the view's own coordinates while the record is in the root's, so every
    // pixel is shifted by this offset before it is stored.
    Point off;
    view.GetOffsetToContext(off);
    Rect box;
    region.GetBounds(box);
    Rect client;
    root.GetBounds(client);
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x) {
            // The loops walk the bounding box, but a region need not be a rectangle: pixels cut
            // out of it, for instance by a pane in front, must not count as painted.
            if (!region.Contains(Point{x, y}))
                continue;
            const int32_t cx = x + off.x, cy = y + off.y;
            // Keeps the index below inside the record, which covers the client area only.
            if (cx < 0 || cy < 0 || cx >= client.right || cy >= client.bottom)
                continue;
            // Rows are stored one after another. The client starts at 0,0, so its right edge is
            // the row width: in a 64 wide root, pixel (5, 5) is entry 5 * 64 + 5 = 325.
            const size_t at = static_cast<size_t>(cy) * static_cast<size_t>(client.right) + static_cast<size_t>(cx);
            // The count adds up while the owner is overwritten, so a pixel painted twice shows as
            // count 2 with the later painter's id.
            ++root.counts[at];
            root.owners[at] = id;
        }
}

void TestRoot::Draw(const CRegion& region)
{
    // An empty record switches recording off. A test that wants it sizes both vectors to width
    // times height first; the root itself paints as id 0.
    if (!counts.empty())
        Paint(*this, region, *this, 0);
}

void TestPane::Draw(const CRegion& region)
{
    // The cast is unchecked, so this Draw may only run under a TestRoot. ColourPane, which lives
    // under a WindowRoot, overrides it. The context is null while the pane has no parent.
    auto* root = static_cast<TestRoot*>(GetContext());
    if (root != nullptr && !root->counts.empty())
        Paint(*this, region, *root, static_cast<int>(GetID()));
}

Rect FrameIn(const CView& v)
{
    Rect r;
    v.GetFrameInParent(r);
    return r;
}

// A root has no parent to hand these two states down, so they are set by hand. Without them the
// root counts as hidden and keeps no invalid area.
void ShowRoot(CContext& root)
{
    root.SetParentShown(true);
    root.SetParentEnabled(true);
}

bool InvalidEmpty(const CContext& root)
{
    CRegion r;
    root.GetInvalidRegion(r);
    return r.IsEmpty();
}

TEST(ViewTree, OptionsMapToStateBits)
{
    // Each option's state bit; the three target options imply the weaker ones.
    struct Case {
        // Every bit of mustHave has to be set and every bit of mustLack clear; bits in neither
        // mask are not checked. Invisible and Disabled work in reverse: each leaves clear a bit
        // that a pane without options has set.
        uint32_t options, mustHave, mustLack;
    } cases[] = {
        {Tarvik::kView_NoOptions, 0x1 | 0x4, 0x80 | 0x100 | 0x200},
        {Tarvik::kView_Invisible, 0x4, 0x1},
        {Tarvik::kView_Disabled, 0x1, 0x4},
        {Tarvik::kView_Target, 0x80, 0x100 | 0x200},
        {Tarvik::kView_Bullseye, 0x80 | 0x100, 0x200},
        {Tarvik::kView_TabStop, 0x80 | 0x100 | 0x200, 0},
        {Tarvik::kView_TargetRing, 0x400, 0x80},
        {Tarvik::kView_ContextClick, 0x20000, 0x40},
        {Tarvik::kView_InvalidOnActivate, 0x800, 0},
        {Tarvik::kView_DrawBuffer, 0x1000, 0x2000},
        {Tarvik::kView_EntireScroll, 0x8000, 0x4000},
        {Tarvik::kView_BigCoordinates, 0x10000, 0},
        {Tarvik::kView_IgnoreMouseEvents, 0x40000, 0x20000},
        {Tarvik::kView_NoFocusOnClick, 0x100000, 0},
        {Tarvik::kView_NoTabNavigate, 0x200000, 0},
        {Tarvik::kView_SupressSurrenders, 0x400000, 0x800000},
    };
    for (const Case& c : cases) {
        TestPane v({0, 0, 10, 10}, c.options, 0, 5);
        EXPECT_EQ(v.GetStateWord() & c.mustHave, c.mustHave) << c.options;
        EXPECT_EQ(v.GetStateWord() & c.mustLack, 0u) << c.options;
        // Parent-shown and parent-enabled start clear: a new view is neither shown nor enabled.
        EXPECT_FALSE(v.IsShown());
        EXPECT_FALSE(v.IsEnabled());
    }
}

TEST(ViewTree, SubviewListEdges)
{
    TestRoot root(100, 100);
    auto* a = new TestPane({0, 0, 10, 10}, 0, 0, 10);
    auto* b = new TestPane({0, 0, 10, 10}, 0, 0, 11);
    auto* c = new TestPane({0, 0, 10, 10}, 0, 0, 12);
    root.AppendSubview(a);
    root.InsertSubview(0, b);
    root.InsertSubview(99, c);  // past the end appends
    // A null subview is ignored, so the count below stays at three.
    root.InsertSubview(0, nullptr);
    ASSERT_EQ(root.CountSubviews(), 3u);
    EXPECT_EQ(root.GetSubview(0), b);
    EXPECT_EQ(root.GetSubview(1), a);
    EXPECT_EQ(root.GetSubview(2), c);
    // "Not found" is reported as the number of subviews, both for null and for a view that was
    // never added. The answer therefore changes with the list: 3 here, 2 once a pane has been
    // removed.
    EXPECT_EQ(root.IndexOfSubview(nullptr), 3u);
    TestPane stranger({0, 0, 1, 1}, 0, 0, 13);
    EXPECT_EQ(root.IndexOfSubview(&stranger), 3u);
    EXPECT_EQ(a->GetParent(), &root);
    EXPECT_EQ(root.FindSubview(12, false), c);
    root.RemoveSubview(a);
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(root.IndexOfSubview(a), 2u);
    // The removed pane is no longer in the root's list, so the test frees it itself.
    delete a;
}

TEST(ViewGeometry, ScrollableBoundsCentreTheFrame)
{
    // The frame is 200 wider than the interior. Without a limit the excess is split evenly, giving
    // -100 to 200; a left limit puts it all on the right, 0 to 300; a right limit puts it all on
    // the left, -200 to 100.
    struct Case {
        uint32_t binding;
        int32_t boundsLeft, boundsRight;
    } cases[] = {
        {Tarvik::kBind_XScrollable, 0 - (300 - 100) / 2, 0 - (300 - 100) / 2 + 300},
        {Tarvik::kBind_XScrollable | Tarvik::kBind_LimitLeft, 0, 300},
        {Tarvik::kBind_XScrollable | Tarvik::kBind_LimitRight, 100 - 300, 100},
    };
    for (const Case& c : cases) {
        // Frame 300 wide over an interior 100 wide.
        TestPane v({0, 0, 300, 40}, 0, c.binding, 1);
        v.SetInterior({0, 0, 100, 40}, false);
        Rect bounds, interior, frame;
        v.GetBounds(bounds);
        v.GetInterior(interior);
        v.GetFrameRect(frame);
        EXPECT_EQ(bounds.left, c.boundsLeft) << c.binding;
        EXPECT_EQ(bounds.right, c.boundsRight) << c.binding;
        EXPECT_EQ(bounds.left, interior.left + c.boundsLeft) << c.binding;
        // Whichever limit is set, the frame must not stick out of the bounds on either side.
        EXPECT_GE(frame.left, bounds.left);
        EXPECT_LE(frame.right, bounds.right);
    }
}

TEST(ViewGeometry, FollowingTheParentEdges)
{
    struct Case {
        uint32_t binding;
        // Without the sizeable bit both edges move by one delta and the width of 30 is kept: left
        // gives 5 to 35, right gives 30 to 60. With it the edges move separately, so the plain
        // sizeable pane becomes 5 to 60. When both edge bits are set, left wins.
        Rect expect;  // child frame in parent after the parent grows by {-5, 0, +20, 0}
    } cases[] = {
        {Tarvik::kBind_Left | Tarvik::kBind_Right, {10 - 5, 10, 40 - 5, 30}},  // left edge only
        {Tarvik::kBind_Right, {10 + 20, 10, 40 + 20, 30}},
        {Tarvik::kBind_XSizeable, {10 - 5, 10, 40 + 20, 30}},
        {Tarvik::kBind_XSizeable | Tarvik::kBind_Left, {10 - 5, 10, 40, 30}},
        {Tarvik::kBind_XSizeable | Tarvik::kBind_Right, {10, 10, 40 + 20, 30}},
        {Tarvik::kBind_Fixed, {10, 10, 40, 30}},
    };
    for (const Case& c : cases) {
        TestRoot root(100, 100);
        auto* child = new TestPane({10, 10, 40, 30}, 0, c.binding, 2);
        root.AppendSubview(child);
        // The edge deltas are passed on directly, without moving the root's frame first.
        root.PropagateInteriorChange({-5, 0, 20, 0});
        const Rect f = FrameIn(*child);
        EXPECT_EQ(f.left, c.expect.left) << c.binding;
        EXPECT_EQ(f.right, c.expect.right) << c.binding;
        EXPECT_EQ(f.top, c.expect.top) << c.binding;
        EXPECT_EQ(f.bottom, c.expect.bottom) << c.binding;
    }
}

TEST(ViewGeometry, OddWidthAroundTheCentre)
{
    TestRoot root(100, 60);
    auto* child = new TestPane({0, 0, 7, 5}, 0, Tarvik::kBind_XCenter, 3);
    root.AppendSubview(child);
    // Centring works from the parent's present interior and not from the deltas, so even an
    // all-zero change moves the pane from 0 to the middle.
    child->ParentInteriorChanged({0, 0, 0, 0});
    const Rect f = FrameIn(*child);
    // The middle is 50 and 7 / 2 truncates to 3, so the pane runs from 47 to 54: the odd pixel
    // falls to the right of the centre.
    EXPECT_EQ(f.left, 50 - 7 / 2);
    EXPECT_EQ(f.left, 47);
    EXPECT_EQ(f.right, 54);
}

TEST(ViewGeometry, HostileCoordinatesStayDefined)
{
    TestRoot root(100, 60);
    // The distance between these edges is 2^32 - 1, which does not fit in 32 signed bits, so any
    // plain width calculation on this frame would overflow.
    auto* child = new TestPane({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0,
                               Tarvik::kBind_XCenter | Tarvik::kBind_YSizeable | Tarvik::kBind_XScrollable, 3);
    root.AppendSubview(child);
    // The resulting frame is not compared with anything. The call has to get through, and the wrap
    // check below starts from whatever frame it leaves.
    child->ParentInteriorChanged({INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX});
    // Each edge moves by its delta, wrapping as 32-bit arithmetic does (sanitizers reject
    // an overflow on the way).
    const auto wrap = [](int32_t a, int32_t b) {
        // Unsigned addition is defined to wrap modulo 2^32, whereas overflow in signed addition is
        // undefined. With it INT32_MAX plus 1 gives INT32_MIN.
        return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
    };
    const Rect before = FrameIn(*child);
    child->MoveFrameBy({INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN});
    const Rect after = FrameIn(*child);
    EXPECT_EQ(after.left, wrap(before.left, INT32_MAX));
    EXPECT_EQ(after.top, wrap(before.top, INT32_MAX));
    EXPECT_EQ(after.right, wrap(before.right, INT32_MIN));
    EXPECT_EQ(after.bottom, wrap(before.bottom, INT32_MIN));
    // The width of this interior overflows 32 signed bits as well; the call only has to complete.
    child->SetInterior({INT32_MIN, 0, INT32_MAX, 1}, false);
}

TEST(ViewInvalidation, ZeroMoveInvalidatesNothing)
{
    TestRoot root(100, 100);
    ShowRoot(root);
    auto* child = new TestPane({10, 10, 30, 30}, 0, 0, 4);
    root.AppendSubview(child);
    ASSERT_TRUE(child->IsShown());
    // Empties whatever the setup invalidated, so that anything found afterwards comes from the
    // moves alone.
    root.RedrawDraw();
    ASSERT_TRUE(InvalidEmpty(root));
    child->MoveFrameBy({0, 0, 0, 0});
    EXPECT_TRUE(InvalidEmpty(root));
    EXPECT_EQ(FrameIn(*child).left, 10);
    // A real move invalidates the old and the new place.
    child->MoveFrameBy({5, 0, 5, 0});
    CRegion inv;
    root.GetInvalidRegion(inv);
    // The pane goes from 10..30 to 15..35 with right and bottom edges exclusive. Pixel (10, 10)
    // lies only in the old place, (34, 29) only in the new one, and x = 35 is just outside both.
    EXPECT_TRUE(inv.Contains(Point{10, 10}));
    EXPECT_TRUE(inv.Contains(Point{34, 29}));
    EXPECT_FALSE(inv.Contains(Point{35, 10}));
}

TEST(ViewInvalidation, HiddenRootKeepsNothing)
{
    TestRoot root(100, 100);
    // The root has not been shown yet, so this area is dropped and not saved up for later.
    root.InvalidateContextRegion(CRegion(0, 0, 50, 50));
    EXPECT_TRUE(InvalidEmpty(root));
    ShowRoot(root);
    EXPECT_TRUE(InvalidEmpty(root));  // nothing was kept while hidden
    root.InvalidateContextRegion(CRegion(0, 0, 50, 50));
    EXPECT_FALSE(InvalidEmpty(root));
    // A region that misses the invalid area repaints nothing and keeps it.
    root.RedrawContextRegion(CRegion(60, 60, 70, 70));
    CRegion inv;
    root.GetInvalidRegion(inv);
    EXPECT_TRUE(inv.Contains(Point{49, 49}));
    // Outside the draw region too: RedrawDraw still empties it.
    root.InvalidateContextRegion(CRegion(150, 150, 200, 200));
    root.RedrawDraw();
    EXPECT_TRUE(InvalidEmpty(root));
}

TEST(ViewState, HideUnderHiddenParentTouchesOnlyTheBit)
{
    std::vector<std::string> log;
    g_log = &log;
    TestRoot root(100, 100);
    auto* parent = new TestPane({0, 0, 50, 50}, Tarvik::kView_Invisible, 0, 5, "p");
    auto* child = new TestPane({0, 0, 10, 10}, 0, 0, 6, "c");
    auto* grandchild = new TestPane({0, 0, 5, 5}, 0, 0, 7, "g");
    root.AppendSubview(parent);
    parent->AppendSubview(child);
    child->AppendSubview(grandchild);
    // The root is shown after the tree is built, so the state travels down to the parent pane and
    // stops there because that pane is itself invisible.
    ShowRoot(root);
    ASSERT_FALSE(parent->IsShown());
    // Drops hooks fired during setup, leaving only those of the calls under test.
    log.clear();
    // The child is not on screen anyway, so hiding it clears its own visible bit and does nothing
    // else: no hook, no invalid area, and the grandchild's own bit stays set.
    child->Hide();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(child->IsVisible());
    EXPECT_TRUE(grandchild->IsVisible());
    EXPECT_TRUE(InvalidEmpty(root));
    // Sets the bit again so that the child takes part when the parent is shown below.
    child->Show();
    EXPECT_TRUE(log.empty());
    // Showing the parent shows the subtree in list order, the shower's hook first.
    parent->Show();
    EXPECT_EQ(log, (std::vector<std::string>{"p.shown", "c.shown", "g.shown"}));
    EXPECT_TRUE(grandchild->IsShown());
    CRegion inv;
    root.GetInvalidRegion(inv);
    EXPECT_TRUE(inv.Contains(Point{49, 49}));
    log.clear();
    parent->Hide();
    // Hiding runs the other way round from showing: the deepest view is told first and the view
    // that was hidden last.
    EXPECT_EQ(log, (std::vector<std::string>{"g.hidden", "c.hidden", "p.hidden"}));
    EXPECT_FALSE(child->IsShown());
    // Stops recording before the tree is torn down, and before the local vector goes out of scope.
    g_log = nullptr;
}

TEST(ViewState, MaximizeAMinimizedView)
{
    std::vector<std::string> log;
    g_log = &log;
    TestRoot root(100, 100);
    auto* p = new TestPane({0, 0, 50, 50}, 0, 0, 5, "p");
    auto* c = new TestPane({0, 0, 10, 10}, 0, 0, 6, "c");
    root.AppendSubview(p);
    p->AppendSubview(c);
    p->SetMinimized();
    // Minimizing reports children first, while maximizing and restoring report the view itself
    // first.
    EXPECT_EQ(log, (std::vector<std::string>{"c.minimized", "p.minimized"}));
    log.clear();
    p->SetMaximized();
    // The view goes straight from minimized to maximized. The exact match also proves that no
    // restored hook fires in between, and the minimized state is gone from both views.
    EXPECT_EQ(log, (std::vector<std::string>{"p.maximized", "c.maximized"}));
    EXPECT_FALSE(p->IsMinimized());
    EXPECT_TRUE(p->IsMaximized());
    EXPECT_FALSE(c->IsMinimized());
    log.clear();
    p->SetRestored();
    EXPECT_EQ(log, (std::vector<std::string>{"p.restored", "c.restored"}));
    g_log = nullptr;
}

TEST(ViewState, DisablingTheTargetPassesItOn)
{
    TestRoot root(100, 100, Tarvik::kView_Bullseye);
    ShowRoot(root);
    auto* pane = new TestPane({0, 0, 10, 10}, Tarvik::kView_Bullseye, 0, 8);
    // The root is already shown and enabled, so the pane picks up those states as it is attached.
    root.AppendSubview(pane);
    ASSERT_TRUE(pane->IsEnabledAndActive());
    ASSERT_TRUE(pane->MakeTarget(false));
    ASSERT_TRUE(pane->IsTarget());
    // Recording starts only after the pane has become the target, so the log holds nothing but
    // what Disable causes.
    std::vector<std::string> log;
    g_log = &log;
    pane->Disable();
    g_log = nullptr;
    EXPECT_FALSE(pane->IsTarget());
    EXPECT_EQ(log, std::vector<std::string>{".disabled"});  // the state hook fires once
    // Only asks that the current target is no longer this pane, not which messenger took over.
    EXPECT_NE(Tarvik::CMessenger::GetCurrentTargetVariable(), static_cast<Tarvik::CMessenger*>(pane));
    root.RemoveSubview(pane);
    delete pane;
}

// ---- bindings against the rules written out independently ---------------------

struct Axis {
    // Edges are 64 bits wide, so sums and differences of 32-bit coordinates cannot overflow in the
    // reference calculation.
    int64_t lo, hi;
};

// One axis of a frame following its parent's interior (old parent p - d, new parent p).
Axis Follow(Axis f, bool sizeable, bool center, bool low, bool high, int64_t dLo, int64_t dHi, Axis p)
{
    if (!center) {
        // The order of these tests is part of the rule: when both edge bits are set, the low edge
        // wins, here and in the other branches.
        if (sizeable && low)
            return {f.lo + dLo, f.hi};
        if (sizeable && high)
            return {f.lo, f.hi + dHi};
        if (sizeable)
            return {f.lo + dLo, f.hi + dHi};
        // Both edges take the same delta, so the pane shifts and keeps its size.
        if (low)
            return {f.lo + dLo, f.hi + dLo};
        if (high)
            return {f.lo + dHi, f.hi + dHi};
        return f;
    }
    const int64_t mid = (p.lo + p.hi) / 2;  // C++ division truncates toward zero
    const int64_t w = f.hi - f.lo;
    // A centred pane of fixed size is placed from the new middle and its width alone; where it
    // stood before has no influence. Low makes it end at the middle, high makes it start there.
    if (!sizeable) {
        if (low)
            return {mid - w, mid};
        if (high)
            return {mid, mid + w};
        return {mid - w / 2, mid - w / 2 + w};
    }
    // The old parent is worked back from the new one and the deltas, because growth is measured as
    // the change of each half.
    const Axis old{p.lo - dLo, p.hi - dHi};
    const int64_t oldMid = (old.lo + old.hi) / 2;
    // The halves are measured separately since truncation can split a change unevenly. A parent
    // going from 0..100 to 0..105 moves its middle from 50 to 52, so the left half grows by 2 and
    // the right half by 3.
    const int64_t growLeft = (mid - p.lo) - (oldMid - old.lo);
    const int64_t growRight = (p.hi - mid) - (old.hi - oldMid);
    // With that parent, a pane 20 wide becomes 30..52 when bound low, 52..75 when bound high, and
    // 40..65 with neither, where the total is 25 and half of it truncates to 12.
    if (low)
        return {mid - growLeft - w, mid};
    if (high)
        return {mid, mid + w + growRight};
    const int64_t total = w + growLeft + growRight;
    return {mid - total / 2, mid - total / 2 + total};
}

TEST(ViewBindings, SeededParentChangesMatchTheRules)
{
    // A fixed seed makes a failure repeatable: the same build draws the same numbers on each run.
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int32_t> coord(-400, 400), size(1, 300), delta(-120, 120);
    for (uint32_t bits = 0; bits < 256; ++bits) {
        const uint32_t binding = bits;  // sizeable, centre and edge bits of both axes
        for (int round = 0; round < 8; ++round) {
            // Parents are 101 to 400 on a side, yet each edge may move by up to 120, so a narrow
            // one can end up inverted: 101 - 240 = -139. The rules are expected to hold there too.
            const int32_t pw = size(rng) + 100, ph = size(rng) + 100;
            TestRoot root(pw, ph);
            const int32_t x = coord(rng), y = coord(rng);
            // Braced initializers are evaluated left to right, so the two random sizes are drawn
            // in a fixed order.
            auto* child = new TestPane({x, y, x + size(rng), y + size(rng)}, 0, binding, 9);
            root.AppendSubview(child);
            const Rect before = FrameIn(*child);
            // The root's interior follows its frame; move its frame edges and let it propagate.
            const Rect d{delta(rng), delta(rng), delta(rng), delta(rng)};
            Rect oldInterior;
            root.GetInterior(oldInterior);
            root.MoveFrameBy(d);
            Rect newInterior;
            root.GetInterior(newInterior);
            // The deltas are measured on the interior and not taken from the requested frame move,
            // since the interior is what the pane follows. Widening the first operand makes the
            // subtraction 64 bits wide.
            const int64_t dl = int64_t(newInterior.left) - oldInterior.left;
            const int64_t dt = int64_t(newInterior.top) - oldInterior.top;
            const int64_t dr = int64_t(newInterior.right) - oldInterior.right;
            const int64_t db = int64_t(newInterior.bottom) - oldInterior.bottom;
            // Each axis has four bits, in the order sizeable, centre, low edge, high edge: 1, 4,
            // 16 and 64 for x, and 2, 8, 32 and 128 for y. Binding 21 is thus sizeable, centred
            // and low on x, and fixed on y.
            const Axis ex = Follow({before.left, before.right}, binding & 1, binding & 4, binding & 16, binding & 64,
                                   dl, dr, {newInterior.left, newInterior.right});
            const Axis ey = Follow({before.top, before.bottom}, binding & 2, binding & 8, binding & 32, binding & 128,
                                   dt, db, {newInterior.top, newInterior.bottom});
            const Rect after = FrameIn(*child);
            ASSERT_EQ(after.left, ex.lo) << "binding " << binding << " round " << round;
            ASSERT_EQ(after.right, ex.hi) << "binding " << binding << " round " << round;
            ASSERT_EQ(after.top, ey.lo) << "binding " << binding << " round " << round;
            ASSERT_EQ(after.bottom, ey.hi) << "binding " << binding << " round " << round;
        }
    }
}

// ---- drawing order ---------------------------------------------------------------

TEST(ViewDrawing, EveryPixelOnceByTheFrontmostShownPane)
{
    const int32_t w = 64, h = 48;
    TestRoot root(w, h);
    root.counts.assign(size_t(w) * h, 0);
    // Owner -1 marks a pixel nobody painted; 0 is the root and panes start at 100.
    root.owners.assign(size_t(w) * h, -1);
    ShowRoot(root);
    // The pane appended first is in front. Pixel (25, 15) lies in the first, second and fourth and
    // belongs to the first; (5, 35) lies only in the hidden third, so the root shows through.
    const Rect rects[] = {{5, 5, 30, 25}, {20, 10, 50, 40}, {0, 30, 40, 48}, {10, 0, 60, 20}};
    const bool shown[] = {true, true, false, true};
    for (int i = 0; i < 4; ++i) {
        auto* pane = new TestPane(rects[i], shown[i] ? 0u : uint32_t(Tarvik::kView_Invisible), 0, uint32_t(100 + i));
        root.AppendSubview(pane);
    }
    root.InvalidateContextRegion(CRegion(0, 0, w, h));
    root.RedrawDraw();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int expect = 0;  // the root's own content
            for (int i = 0; i < 4; ++i)
                if (shown[i] && x >= rects[i].left && x < rects[i].right && y >= rects[i].top && y < rects[i].bottom) {
                    expect = 100 + i;
                    break;
                }
            const size_t at = size_t(y) * w + x;
            // Exactly one means there is neither a gap nor a pixel painted first by a view behind
            // and then covered.
            ASSERT_EQ(root.counts[at], 1) << x << "," << y;
            ASSERT_EQ(root.owners[at], expect) << x << "," << y;
        }
    EXPECT_TRUE(InvalidEmpty(root));
}

// ---- painting into a window ------------------------------------------------------

namespace gdi = platform::gdi;

// Fills through the port's own region fill (copy mode), so the port's origin decides
// where the pixels land.
void FillThroughPort(Tarvik::CSystemPort& port, const CRegion& region, gdi::COLORREF colour)
{
    port.FillRegionWith(region, Tarvik::CInk::CInkFromColor(Tarvik::CColor::FromCOLORREF(colour), 0));
}

// A root view over a real window; it paints through the DC of the paint in progress.
class WindowRoot : public CContext {
public:
    explicit WindowRoot(ui::HWND window, int32_t w, int32_t h)
        : CContext(nullptr, Rect{0, 0, w, h}, 0, 1), window_(window)
    {
    }
    // Not null only while RootPaintProc is inside a paint, because the DC ends with that paint.
    Tarvik::HDC GetDC() override { return dc; }
    ui::HWND GetWindowHandle() override { return window_; }
    void Draw(const CRegion& region) override;
    // Records every copy into the window, then copies.
    void CopyFromPort(Tarvik::CSystemPort& port, const Rect& source, const Rect& destination) override
    {
        copies.push_back({source, destination});
        // The base class does the real copy; without this call the pixels of buffered panes would
        // not reach the window.
        CContext::CopyFromPort(port, source, destination);
    }
    Tarvik::HDC dc = nullptr;
    std::vector<std::pair<Rect, Rect>> copies;
    // Ids of panes that drew while their port was this window.
    std::vector<uint32_t> drewIntoWindow;

private:
    ui::HWND window_;
};

class ColourPane : public TestPane {
public:
    ColourPane(const Rect& frame, uint32_t options, gdi::COLORREF c, uint32_t id)
        : TestPane(frame, options, 0, id), colour_(c)
    {
    }
    void Draw(const CRegion& region) override
    {
        // The context is itself a port, so the two pointers match exactly when the pane draws
        // straight into the window. A buffered pane has another port at this point and is not
        // recorded.
        if (GetPort() == static_cast<Tarvik::CSystemPort*>(GetContext()))
            static_cast<WindowRoot*>(GetContext())->drewIntoWindow.push_back(GetID());
        FillThroughPort(*GetPort(), region, colour_);
    }

private:
    gdi::COLORREF colour_;
};

void WindowRoot::Draw(const CRegion& region)
{
    FillThroughPort(*this, region, gdi::Rgb(255, 255, 255));
}

// The window procedure receives only a window handle, so this is how it finds the root. It is set
// just while messages are pumped and the root is alive.
WindowRoot* g_windowRoot = nullptr;

ui::LRESULT RootPaintProc(ui::HWND window, uint32_t message, ui::WPARAM, ui::LPARAM)
{
    if (message != ui::kMsgPaint)
        return 0;
    gdi::PaintStruct ps;
    Tarvik::HDC dc = gdi::BeginPaint(window, &ps);
    // A paint that arrives when no root is set is still begun and ended, but draws nothing.
    if (g_windowRoot != nullptr && dc != nullptr) {
        g_windowRoot->dc = dc;
        // Clearing both lists at each paint leaves only the last one on record, which matches the
        // last frame that the test reads back.
        g_windowRoot->copies.clear();
        g_windowRoot->drewIntoWindow.clear();
        Rect all;
        g_windowRoot->GetFrameRect(all);
        // Invalidates the whole frame, so every paint draws the full tree and the recorded copies
        // do not depend on which part of the window needed repainting.
        g_windowRoot->InvalidateContextRegion(CRegion(all));
        g_windowRoot->RedrawDraw();
        g_windowRoot->dc = nullptr;
    }
    // Cleanup: a status here changes nothing the test checks.
    (void)gdi::EndPaint(window, &ps);
    return 0;
}

// Buffered panes paint into the shared scratch image; their pixels may reach the window
// only through one copy of the bounding box of what shows of them.
TEST(ViewDrawing, WindowFrameShowsTheFrontmostPaneColours)
{
    const int32_t w = 40, h = 30;
    // A class an earlier test registered answers false; it is there either way.
    (void)ui::RegisterWindowClass("KvViewRoot", &RootPaintProc);
    // Listed front to back, in the order they are appended. The hidden third pane overlaps others
    // on purpose: it must neither cover anything nor cause a copy.
    const struct {
        Rect rect;
        gdi::COLORREF colour;
        bool shown;
        bool buffered;
    } panes[] = {{{4, 4, 20, 18}, gdi::Rgb(255, 0, 0), true, false},
                 {{12, 10, 36, 28}, gdi::Rgb(0, 128, 255), true, true},
                 {{0, 0, 40, 8}, gdi::Rgb(0, 200, 0), false, true},
                 {{18, 2, 30, 26}, gdi::Rgb(90, 60, 30), true, true},
                 {{2, 20, 10, 29}, gdi::Rgb(200, 200, 0), true, false}};
    const size_t paneCount = std::size(panes);
    // A writable array, because mkdtemp puts the final name over the X characters in place.
    char folderTemplate[] = "/tmp/kv-view-frames-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    setenv("KV_FRAME_DIR", folder.c_str(), 1);
    ui::HWND window = ui::CreateWindow("KvViewRoot", nullptr, {30, 40, 30 + w, 40 + h});
    std::vector<std::pair<Rect, Rect>> copies;
    std::vector<uint32_t> drewIntoWindow;
    {
        // This scope ends the root before the window is destroyed; what it recorded is copied out
        // first.
        WindowRoot root(window, w, h);
        ShowRoot(root);
        for (size_t i = 0; i < paneCount; ++i) {
            const auto& p = panes[i];
            const uint32_t options = (p.shown ? 0u : uint32_t(Tarvik::kView_Invisible)) |
                                     (p.buffered ? uint32_t(Tarvik::kView_DrawBuffer) : 0u);
            root.AppendSubview(new ColourPane(p.rect, options, p.colour, uint32_t(20 + i)));
        }
        g_windowRoot = &root;
        ui::ShowWindow(window, 5);
        // The paint is handled in here, so the root must already be reachable through the global.
        kvtest::PumpMessages(kvtest::Keys::AsPosted);
        g_windowRoot = nullptr;
        copies = root.copies;
        drewIntoWindow = root.drewIntoWindow;
    }
    unsetenv("KV_FRAME_DIR");
    // Cleanup: a status here changes nothing the test checks.
    (void)ui::DestroyWindow(window);
    const kvtest::FrameFolder written = kvtest::ReadFramesAndRemove(folder, "RGB");
    const std::vector<std::string>& frames = written.frames;
    const std::string& pixels = written.lastPixels;
    ASSERT_FALSE(frames.empty());

    // Reference: the frontmost shown pane owns a pixel; a buffered pane's box grows over
    // the pixels it owns.
    std::string expected;
    // Each box starts inverted, so the first owned pixel sets all four edges. A pane that owns
    // nothing keeps left 40 and right 0 and is skipped later.
    std::vector<Rect> boxes(paneCount, Rect{w, h, 0, 0});
    char hex[8];
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            gdi::COLORREF c = gdi::Rgb(255, 255, 255);
            for (size_t i = 0; i < paneCount; ++i) {
                const auto& p = panes[i];
                if (p.shown && x >= p.rect.left && x < p.rect.right && y >= p.rect.top && y < p.rect.bottom) {
                    c = p.colour;
                    Rect& b = boxes[i];
                    b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1), std::max(b.bottom, y + 1)};
                    break;
                }
            }
            // The red byte is the lowest in a COLORREF, so Rgb(0, 128, 255) is written as 0080ff.
            // Six digits and the terminator fit in the buffer.
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
            expected += hex;
        }
    EXPECT_EQ(pixels, expected);

    // Copies in drawing order (front first), each box in the pane's own coordinates.
    std::vector<std::pair<Rect, Rect>> expectedCopies;
    std::vector<uint32_t> expectedDirect;
    for (size_t i = 0; i < paneCount; ++i) {
        const Rect& b = boxes[i];
        if (b.left >= b.right)
            continue;
        if (!panes[i].buffered) {
            expectedDirect.push_back(uint32_t(20 + i));
            continue;
        }
        // The fourth pane, {18, 2, 30, 26}, is covered from row 10 down by the second. What shows
        // of it is boxed by {18, 2, 30, 10}, or {0, 0, 12, 8} in its own coordinates.
        const Rect local{b.left - panes[i].rect.left, b.top - panes[i].rect.top, b.right - panes[i].rect.left,
                         b.bottom - panes[i].rect.top};
        expectedCopies.push_back({local, local});
    }
    // Stops here on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(copies.size(), expectedCopies.size());
    for (size_t i = 0; i < copies.size(); ++i) {
        for (const Rect* r : {&copies[i].first, &copies[i].second}) {
            const Rect& e = expectedCopies[i].first;
            EXPECT_EQ(r->left, e.left) << i;
            EXPECT_EQ(r->top, e.top) << i;
            EXPECT_EQ(r->right, e.right) << i;
            EXPECT_EQ(r->bottom, e.bottom) << i;
        }
    }
    // Only the shown panes without a buffer may draw straight into the window: ids 20 and 24,
    // front one first.
    EXPECT_EQ(drewIntoWindow, expectedDirect);
}

}  // namespace
