// The solver: sizes from the leaves up, positions from the root down, then the views are made
// parent first. Every sum and difference wraps through 32 unsigned bits, so a hostile text
// gives odd boxes but never a signed overflow.
#include <algorithm>
#include <cmath>

#include "framework/views/CGenerator.h"
#include "framework/views/CViewProxy.h"

namespace Tarvik {

namespace {

using Wrap::Add;
using Wrap::Sub;

// Gaps number one fewer than the children: 3 children at spacing 8 give 16. The count must be at
// least 1, since 0 would come out as minus one gap; Measure and Place return early for a container
// without children.
int32_t GapsBetween(size_t count, int32_t spacing)
{
    return Wrap::Mul(static_cast<int32_t>(static_cast<uint32_t>(count - 1)), spacing);
}

// Alignment code 0 stands for no choice made. The fallback depends on the axis: the callers pass
// the leading edge horizontally and the centre vertically.
int32_t Or(int32_t code, int32_t fallback)
{
    return code == 0 ? fallback : code;
}

// The direction flag is spread over the tree by SetRightToLeft, so this answer holds only after
// that pass. A container's own alwaysLeftToRight cancels mirroring for that container alone.
bool IsMirrored(const CViewProxy& p)
{
    return p.rightToLeft && !p.alwaysLeftToRight;
}

// Spare room shared out among k children; none when nothing is spare.
int32_t ExtraPerChild(int32_t sum, int32_t avail, int32_t k)
{
    // Children that already fill the room get nothing rather than a negative share, and the test
    // on k also keeps the division below from dividing by zero.
    if (k <= 0 || sum >= avail)
        return 0;
    // The remainder is dropped: 100 used of 161 among 3 children gives 20 each, and 1 pixel stays
    // unused.
    return Sub(avail, sum) / k;
}

// round(offset / room * extra + cur); with no room the running position is kept.
int32_t Proportional(int32_t offset, int32_t room, int32_t extra, int32_t cur)
{
    if (room == 0)
        return cur;
    // With offset 30, room 120, extra 40 and cur 50, a quarter of the extra is added and the
    // position is 60.
    double position = std::round(double(offset) / double(room) * double(extra) + double(cur));
    // |offset / room * extra| stays below 2^62, so the 64-bit cast is defined.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(position)));
}

// Needs the children measured and already in their final order, because the top outset comes from
// the first child and the bottom one from the last. An outset counts only as far as it reaches
// beyond the margin. Sizes grow by max, so a width or height set beforehand acts as a minimum.
void MeasureColumn(CViewProxy& p)
{
    const CViewProxy& first = *p.children.front();
    const CViewProxy& last = *p.children.back();
    p.topOutset = std::max(p.topOutset, Sub(first.topOutset, p.marginTop));
    p.bottomOutset = std::max(p.bottomOutset, Sub(last.bottomOutset, p.marginBottom));
    int32_t labelMax = 0, restMax = 0, widthMax = 0, sumH = 0;
    for (const auto& child : p.children) {
        const CViewProxy& c = *child;
        p.leftOutset = std::max(p.leftOutset, Sub(c.leftOutset, p.marginLeft));
        p.rightOutset = std::max(p.rightOutset, Sub(c.rightOutset, p.marginRight));
        bool leading = c.horizontal == 0 || c.horizontal == kAlignFill || c.horizontal == kAlignLeadingEdge;
        // Labels and the parts beside them are maximised apart so that the labels can share one
        // column. Children of width 140 with label 40 and width 110 with label 60 need 60 + 100 =
        // 160, more than either child alone.
        if (leading && c.hasLabelWidth) {
            p.hasLabelWidth = true;
            labelMax = std::max(labelMax, c.labelWidth);
            restMax = std::max(restMax, Sub(c.width, c.labelWidth));
        } else {
            widthMax = std::max(widthMax, leading ? Add(c.width, c.inset) : c.width);
        }
        sumH = Add(sumH, c.height);
    }
    widthMax = std::max(widthMax, Add(labelMax, restMax));
    // Stored without the gaps, because PlaceColumn takes the gaps off the available height before
    // it compares the two.
    p.sumChildHeights = sumH;
    // The container's label width is counted from its own left edge, margin included; AlignAcross
    // takes the margin off again.
    if (p.hasLabelWidth)
        p.labelWidth = std::max(p.labelWidth, Add(p.marginLeft, labelMax));
    if (p.children.size() > 1)
        sumH = Add(sumH, GapsBetween(p.children.size(), p.spacing));
    p.height = std::max(p.height, Add(Add(sumH, p.marginBottom), p.marginTop));
    p.width = std::max(p.width, Add(Add(widthMax, p.marginRight), p.marginLeft));
}

// Widths add up along the row, while the height is built around a common inset line. As in a
// column, earlier sizes act as minimums.
void MeasureRow(CViewProxy& p)
{
    const CViewProxy& first = *p.children.front();
    const CViewProxy& last = *p.children.back();
    int32_t h1 = Or(first.horizontal, kAlignLeadingEdge);
    int32_t d = std::max(0, Sub(first.leftOutset, p.marginLeft));
    p.leftOutset = std::max(p.leftOutset, Sub(d, p.leftOutset));
    d = std::max(0, Sub(last.rightOutset, p.marginRight));
    p.rightOutset = std::max(p.rightOutset, Sub(d, p.rightOutset));
    // A row passes on the label of its first child alone, and not when that child is centred,
    // since its label would then not start at the left edge. PlaceRow repeats this test before it
    // widens the label.
    if (first.hasLabelWidth && h1 != kAlignCenter) {
        p.hasLabelWidth = true;
        p.labelWidth = Add(Add(first.labelWidth, p.marginLeft), p.leftOutset);
    }
    int32_t below = 0, sumW = 0;
    for (const auto& child : p.children) {
        const CViewProxy& c = *child;
        p.topInset = std::max(p.topInset, c.topInset);
        // The parts above and below the inset line are maximised apart. Insets 4 and 10 with
        // heights 20 and 22 give 10 above and 16 below, so 26 in all, though no child is taller
        // than 22.
        below = std::max(below, Sub(c.height, c.topInset));
        p.topOutset = std::max(p.topOutset, Sub(c.topOutset, p.marginTop));
        p.bottomOutset = std::max(p.bottomOutset, Sub(c.bottomOutset, p.marginBottom));
        sumW = Add(sumW, c.width);
    }
    p.sumChildWidths = sumW;
    if (p.children.size() > 1)
        sumW = Add(sumW, GapsBetween(p.children.size(), p.spacing));
    p.height = std::max(p.height, Add(Add(Add(p.marginBottom, p.marginTop), p.topInset), below));
    p.width = std::max(p.width, Add(Add(sumW, p.marginLeft), p.marginRight));
}

// The children share one area instead of following each other, so the largest width and height are
// taken, with no sums and no spacing.
void MeasureOffscreen(CViewProxy& p)
{
    int32_t widthMax = 0, heightMax = 0;
    for (const auto& child : p.children) {
        const CViewProxy& c = *child;
        p.topOutset = std::max(p.topOutset, Sub(c.topOutset, p.marginTop));
        p.bottomOutset = std::max(p.bottomOutset, Sub(c.bottomOutset, p.marginBottom));
        p.leftOutset = std::max(p.leftOutset, Sub(c.leftOutset, p.marginLeft));
        p.rightOutset = std::max(p.rightOutset, Sub(c.rightOutset, p.marginRight));
        widthMax = std::max(widthMax, c.width);
        heightMax = std::max(heightMax, c.height);
    }
    p.height = std::max(p.height, Add(Add(heightMax, p.marginBottom), p.marginTop));
    p.width = std::max(p.width, Add(Add(widthMax, p.marginRight), p.marginLeft));
}

// Children come first because a container's size is made from theirs.
void Measure(CViewProxy& p)
{
    for (auto& child : p.children)
        Measure(*child);
    if (p.children.empty())
        return;
    // The order is turned here, before front and back are read, and it stays turned for placing
    // and for creating the views. Measuring the same tree twice would turn it back.
    if (p.reverse)
        std::reverse(p.children.begin(), p.children.end());
    if (p.placement == kPlaceColumn)
        MeasureColumn(p);
    else if (p.placement == kPlaceRow)
        MeasureRow(p);
    else if (p.placement == kPlaceOffscreen)
        MeasureOffscreen(p);
}

// x and width of a child across a column (or an offscreen container).
void AlignAcross(const CViewProxy& p, CViewProxy& c, bool labels)
{
    // Mirroring changes the fill and leading-edge cases below; a centred child sits the same way
    // in both directions.
    bool mirrored = IsMirrored(p);
    int32_t mL = p.marginLeft;
    switch (Or(c.horizontal, kAlignLeadingEdge)) {
        case kAlignFill:
            c.width = Sub(Sub(p.width, p.marginRight), mL);
            // The child's new label width is read later, when Place goes down into the child; a
            // row then widens its first child to match.
            if (labels)
                c.labelWidth = Sub(p.labelWidth, mL);
            c.x = mirrored ? Sub(Sub(Sub(p.width, c.width), p.leftOutset), mL) : Add(p.leftOutset, mL);
            break;
        case kAlignCenter:
        // With one child across the axis there is nothing to be proportional to, so this case is
        // treated as centring.
        case kAlignProportional: c.x = Add(Sub(p.width, c.width) / 2, p.leftOutset); break;
        case kAlignLeadingEdge:
            if (labels && c.hasLabelWidth) {
                // The child widens by as much as its label grows, so the part beside the label
                // keeps its size. With container label 70, margin 10, child label 40 and width
                // 140, the label becomes 60 and the width 160.
                c.width = Add(c.width, Sub(Sub(p.labelWidth, mL), c.labelWidth));
                c.labelWidth = Sub(p.labelWidth, mL);
            }
            c.x = mirrored ? Sub(Sub(Sub(p.width, c.width), mL), p.leftOutset) : Add(Add(c.inset, mL), p.leftOutset);
            break;
        case kAlignTrailingEdge: c.x = Sub(Sub(Sub(p.width, c.width), mL), p.leftOutset); break;
        default: break;
    }
}

// Walks the trailing run of children with the trailing alignment from the far edge; answers
// how many children lead that run (those placed by the running position).
template <typename PlaceTrailing>
size_t TrailingRun(const CViewProxy& p, int32_t CViewProxy::*align, int32_t CViewProxy::*size, int32_t edge,
                   PlaceTrailing place)
{
    size_t i = p.children.size();
    // Codes 0 to 4 end the run, so a trailing child that stands before such a child is left to the
    // caller's forward walk. With height 100, far margin 10, spacing 5 and trailing heights 20 and
    // 30, the last child is placed with edge 10 at 60 and the other with edge 45 at 35.
    while (i > 0) {
        CViewProxy& c = *p.children[i - 1];
        if (c.*align >= 0 && c.*align <= 4)
            break;
        if (c.*align == kAlignTrailingEdge)
            place(c, edge);
        // The edge moves on even for a code that is not placed, so that child still takes up its
        // room.
        edge = Add(edge, Add(c.*size, p.spacing));
        --i;
    }
    return i;
}

// Shares spare height among the children, placing the trailing run from the bottom and the others
// from the top. The share must be worked out before any height changes, as it rests on the sum
// stored by Measure.
void PlaceColumn(CViewProxy& p)
{
    int32_t mT = p.marginTop, mB = p.marginBottom;
    int32_t cur = Add(p.topOutset, mT);
    int32_t k = 0;
    // Code 0 is counted here because it means centre on this axis; PlaceRow starts its count at 1
    // because there 0 means the leading edge.
    for (const auto& c : p.children)
        k += c->vertical >= 0 && c->vertical <= 3;
    int32_t avail = Sub(Sub(Sub(p.height, GapsBetween(p.children.size(), p.spacing)), mB), mT);
    int32_t extra = ExtraPerChild(p.sumChildHeights, avail, k);
    size_t leading = TrailingRun(p, &CViewProxy::vertical, &CViewProxy::height, mB,
                                 [&p](CViewProxy& c, int32_t yb) { c.y = Sub(Sub(p.height, c.height), yb); });
    int32_t room = Sub(Sub(Sub(Sub(p.height, p.bottomOutset), p.topOutset), mB), mT);
    for (size_t i = 0; i < leading; ++i) {
        CViewProxy& c = *p.children[i];
        int32_t v = Or(c.vertical, kAlignCenter);
        // In a column of 200 without margins or spacing, a filling child of 40 and a centred one
        // of 60 get 50 each: the first covers 0 to 90, the second starts at 90 + 25 = 115.
        if (v == kAlignFill) {
            c.height = Add(c.height, extra);
            c.y = cur;
        } else if (v == kAlignCenter) {
            c.y = Add(cur, extra / 2);
        } else if (v == kAlignProportional) {
            c.y = Proportional(Sub(Sub(cur, p.topOutset), mT), Sub(Sub(room, c.height), extra), extra, cur);
        } else if (v == kAlignLeadingEdge || v == kAlignTrailingEdge) {
            c.y = cur;
        }
        cur = Add(cur, Add(c.height, p.spacing));
        // A filling child has taken its share into its height, which was added above; these two
        // kinds leave theirs as empty room, so it is added here.
        if (v == kAlignCenter || v == kAlignProportional)
            cur = Add(cur, extra);
    }
    for (auto& c : p.children)
        AlignAcross(p, *c, p.hasLabelWidth);
}

void AlignRowChildVertically(const CViewProxy& p, CViewProxy& c)
{
    // The child's own inset is taken off and the row's largest added, so that children aligned to
    // the top have their inset lines level.
    int32_t top = Add(Add(Sub(p.marginTop, c.topInset), p.topOutset), p.topInset);
    int32_t bottom = Add(Sub(p.height, p.marginBottom), p.topOutset);
    switch (Or(c.vertical, kAlignCenter)) {
        case kAlignFill:
            c.y = top;
            c.height = Sub(bottom, top);
            break;
        case kAlignCenter: c.y = Add(Sub(Sub(bottom, c.height), top) / 2, top); break;
        case kAlignLeadingEdge: c.y = top; break;
        case kAlignTrailingEdge: c.y = Sub(bottom, c.height); break;
        default: break;
    }
}

void PlaceRow(CViewProxy& p)
{
    bool mirrored = IsMirrored(p);
    int32_t mL = p.marginLeft, mR = p.marginRight;
    int32_t cur = Add(p.leftOutset, mL);
    CViewProxy& first = *p.children.front();
    // A column may have widened this row's label in AlignAcross. The first child takes up the
    // difference, and the width sum grows with it so that the same room is not shared out again as
    // extra. With row label 70, cur 10 and child label 40, the child grows by 20.
    if (p.labelWidth > 0 && first.hasLabelWidth && Or(first.horizontal, kAlignLeadingEdge) != kAlignCenter) {
        int32_t grow = Sub(Sub(p.labelWidth, cur), first.labelWidth);
        first.width = Add(first.width, grow);
        first.labelWidth = Sub(p.labelWidth, cur);
        p.sumChildWidths = Add(p.sumChildWidths, grow);
    }
    int32_t k = 0;
    for (const auto& c : p.children)
        k += c->horizontal >= 1 && c->horizontal <= 3;
    int32_t avail = Sub(Sub(Sub(p.width, GapsBetween(p.children.size(), p.spacing)), mR), mL);
    int32_t extra = ExtraPerChild(p.sumChildWidths, avail, k);
    for (auto& c : p.children)
        AlignRowChildVertically(p, *c);
    size_t leading =
        TrailingRun(p, &CViewProxy::horizontal, &CViewProxy::width, mR, [&p, mirrored](CViewProxy& c, int32_t xr) {
            // Mirrored, the far edge is the left one, so the run is laid out from the left.
            c.x = mirrored ? Add(c.leftOutset, xr) : Sub(Sub(p.width, c.width), xr);
        });
    int32_t room = Sub(Sub(Sub(Sub(p.width, p.rightOutset), p.leftOutset), mL), mR);
    for (size_t i = 0; i < leading; ++i) {
        CViewProxy& c = *p.children[i];
        int32_t h = Or(c.horizontal, kAlignLeadingEdge);
        // Taken from the width before any filling; the fill case works its position out again
        // after the width has grown.
        int32_t fromRight = Sub(Sub(p.width, c.width), cur);
        if (h == kAlignFill) {
            c.width = Add(c.width, extra);
            c.x = mirrored ? Sub(Sub(p.width, c.width), cur) : cur;
        } else if (h == kAlignCenter) {
            c.x = mirrored ? Sub(Add(p.width, c.leftOutset), Add(Add(extra / 2, c.width), cur)) : Add(cur, extra / 2);
        } else if (h == kAlignProportional) {
            c.x = Proportional(Sub(Sub(cur, p.leftOutset), mL), Sub(Sub(room, c.width), extra), extra, cur);
        } else if (h == kAlignLeadingEdge) {
            c.x = mirrored ? fromRight : cur;
        } else if (h == kAlignTrailingEdge && mirrored) {
            c.x = fromRight;
        }
        cur = Add(cur, Add(c.width, p.spacing));
        if (h == kAlignCenter || h == kAlignProportional)
            cur = Add(cur, extra);
    }
}

void PlaceOffscreen(CViewProxy& p)
{
    for (auto& child : p.children) {
        CViewProxy& c = *child;
        // Label alignment is switched off, as children that share one area have no label column in
        // common.
        AlignAcross(p, c, false);
        c.y = Add(p.topOutset, p.marginTop);
        c.height = Sub(Sub(p.height, p.marginBottom), p.marginTop);
    }
}

void Place(CViewProxy& p)
{
    if (p.children.empty())
        return;
    if (p.placement == kPlaceRow)
        PlaceRow(p);
    else if (p.placement == kPlaceOffscreen)
        PlaceOffscreen(p);
    else
        PlaceColumn(p);
    // The offsets are added after the siblings are placed, so they move one child without pushing
    // the others. Positions are relative to the container, so the child's own contents move along
    // with it.
    for (auto& c : p.children) {
        c->x = Add(c->x, c->leftOffset);
        c->y = Add(c->y, c->topOffset);
    }
    // Goes down last, because a child's contents are placed by the final width, height and label
    // width it was given here.
    for (auto& c : p.children)
        Place(*c);
}

void SetRightToLeft(CViewProxy& p, bool rightToLeft)
{
    p.rightToLeft = rightToLeft;
    for (auto& c : p.children)
        SetRightToLeft(*c, rightToLeft);
}

// The solved box is defined in the scope before CreateView receives that scope, so the numbers are
// there when the view is made. The new object is then handed down as the parent of the children's
// objects.
CLayoutObject Create(CGenerator& generator, CViewProxy& p, CLayoutObject parentObject)
{
    CExpressionScope& scope = *p.scope;
    scope.DefineInt("height", p.height);
    scope.DefineInt("width", p.width);
    scope.DefineInt("top", p.y);
    scope.DefineInt("left", p.x);
    scope.DefineInt("outset", p.outset);
    scope.DefineInt("top_outset", p.topOutset);
    scope.DefineInt("left_outset", p.leftOutset);
    scope.DefineInt("bottom_outset", p.bottomOutset);
    scope.DefineInt("right_outset", p.rightOutset);
    scope.DefineInt("label_width", p.labelWidth);
    CLayoutObject object = generator.CreateView(p.className.c_str(), &scope, parentObject);
    for (auto& c : p.children)
        Create(generator, *c, object);
    return object;
}

}  // namespace

CLayoutObject Solve(CGenerator* generator, CViewProxy* top)
{
    // The passes depend on this order: the direction is read while placing, placing needs the
    // measured sizes, and creation needs the final boxes. Place sets only children's positions, so
    // the top proxy keeps its own x and y.
    SetRightToLeft(*top, generator->IsRightToLeft());
    Measure(*top);
    Place(*top);
    CLayoutObject object = Create(*generator, *top, CLayoutObject());
    // A result recorded in the generator takes precedence over the object made for the top proxy.
    return generator->Result() ? generator->Result() : object;
}

}  // namespace Tarvik
