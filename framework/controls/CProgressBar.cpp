/*
 * Draws progress as a bar filled from the left for values from 0 to 1, and as moving stripes for
 * negative values, which mean unknown progress. SetProgress stores the value and ProgressChanged
 * picks the area to repaint; Draw then divides the region between DrawBar and DrawFrame along the
 * bar's rectangle. No timer runs here: the stripes advance only when SetProgress is called again
 * with a negative value. The system variant reuses this path and replaces the bar rectangle, the
 * unfilled ink and the frame.
 */
#include "framework/controls/CProgressBar.h"

#include <cmath>
#include <cstdint>

#include "framework/panes/PaneFields.h"
#include "framework/controls/ControlSizes.h"
#include "framework/core/CService.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CInk.h"
#include "framework/graphics/CRegion.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

// The unknown state steps its stripes at most this often.
constexpr double kAnimationStepSeconds = 0.05;
// Rows of the stripe pattern at phase 0: diagonal stripes four pixels wide.
constexpr uint8_t kStripeRows[8] = {0x87, 0xC3, 0xE1, 0xF0, 0x78, 0x3C, 0x1E, 0x0F};
// The classic look: a one-pixel sunken bevel and a one-pixel face gap around the bar.
constexpr int32_t kSystemBarInset = 2;

CDrawTools* ProgressDrawTools()
{
    return CServiceT<CDrawTools>::Get(true);
}

// The pattern words of the stripes at a phase: the rows rotated to start at row phase.
void StripeWords(uint32_t phase, uint32_t& first, uint32_t& second)
{
    first = 0;
    second = 0;
    // The earliest row ends up in the highest byte. At phase 6 the first word takes rows 6, 7, 0
    // and 1 and the second rows 2, 3, 4 and 5.
    for (uint32_t i = 0; i < 4; ++i) {
        first = (first << 8) | kStripeRows[(phase + i) % 8];
        second = (second << 8) | kStripeRows[(phase + 4 + i) % 8];
    }
}

Rect InsetProgressRect(const Rect& r, int32_t by)
{
    return Rect{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

}  // namespace

CProgressBar::CProgressBar(CView* parent, const CViewParams& params, bool /*mostDerived*/)
    : CPane(parent, params), autoHide_(ReadProgressAutoHide(params, false)), lastStepTime_(GetTickSeconds())
{
}

CProgressBar::CProgressBar(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id,
                           bool autoHide, bool /*mostDerived*/)
    : CPane(parent, frame, id, options | kView_InvalidOnActivate, binding), autoHide_(autoHide),
      lastStepTime_(GetTickSeconds())
{
}

CProgressBar::~CProgressBar()
{
    Release();
}

void CProgressBar::SetProgress(double value, bool now)
{
    const double oldValue = progress_;
    // Not a number fails this test too and so becomes 1.
    const double newValue = value <= 1.0 ? value : 1.0;
    bool stepped = false;
    // Stripes step only when the bar was already unknown. Entering or leaving that state repaints
    // anyway, because the value differs.
    if (oldValue < 0.0 && newValue < 0.0) {
        const double time = GetTickSeconds();
        // A repeated -1 after 0.03 seconds changes nothing and returns without a repaint; after
        // 0.06 seconds it moves the stripes one step, however much time has passed.
        if (time - lastStepTime_ > kAnimationStepSeconds) {
            lastStepTime_ = time;
            ++animationStep_;
            stepped = true;
        }
    }
    progress_ = newValue;
    if (oldValue == newValue && !stepped)
        return;
    ProgressChanged(oldValue, newValue, now);
}

void CProgressBar::ProgressChanged(double oldValue, double newValue, bool now)
{
    // With auto-hide, reaching or leaving 1 makes the frame vanish or appear as well, so the bar's
    // region alone would not be enough.
    if (autoHide_ && (oldValue >= 1.0 || newValue >= 1.0)) {
        DrawNow(now);
        return;
    }
    CRegion bar;
    GetBarRegion(bar);
    DrawInDrawNow(bar, now);
}

void CProgressBar::GetBarRegion(CRegion& out)
{
    out.SetToRect(GetBarRect());
}

Rect CProgressBar::GetBarRect() const
{
    Rect interior;
    GetInterior(interior);
    return interior;
}

const CInk* CProgressBar::GetUnfilledInk() const
{
    CDrawTools* tools = ProgressDrawTools();
    return tools != nullptr ? tools->GetWindowBackgroundInk() : nullptr;
}

void CProgressBar::Draw(const CRegion& region)
{
    if (autoHide_ && progress_ >= 1.0) {
        DrawParentBehind(region);
        return;
    }
    CRegion bar;
    GetBarRegion(bar);
    CRegion outside;
    // Each part is drawn only if the region touches it, so an ordinary progress change does not
    // redraw the frame.
    if (CRegion::Subtract(region, bar, outside) && !outside.IsEmpty())
        DrawFrame(outside);
    CRegion inside;
    if (CRegion::Intersect(region, bar, inside) && !inside.IsEmpty())
        DrawBar(inside);
}

void CProgressBar::DrawBar(const CRegion& /*region*/)
{
    CSystemPort* port = GetPort();
    CDrawTools* tools = ProgressDrawTools();
    if (port == nullptr || tools == nullptr)
        return;
    const Rect r = GetBarRect();
    if (progress_ >= 0.0) {
        // A bar from 2 to 98 at 0.25 splits at 2 + 24 = 26. At 0 the split is the left edge and at
        // 1 the right edge, and the checks below skip the part that is then empty.
        const int32_t split = r.left + static_cast<int32_t>(Round((r.right - r.left) * progress_));
        if (split > r.left && r.bottom > r.top)
            port->FillRectWith(Rect{r.left, r.top, split, r.bottom}, *tools->GetSelectionInk());
        if (split < r.right && r.bottom > r.top) {
            // A null ink leaves the unfilled part unpainted.
            if (const CInk* rest = GetUnfilledInk())
                port->FillRectWith(Rect{split, r.top, r.right, r.bottom}, *rest);
        }
        return;
    }
    uint32_t first = 0;
    uint32_t second = 0;
    // The pattern has eight rows, so the stripes are back at their start after eight steps.
    StripeWords(animationStep_ % 8, first, second);
    CInk stripes = CInk::CInkFromPattern(first, second, 0);
    stripes.SetColor(tools->GetSelectionColor() != nullptr ? *tools->GetSelectionColor() : CColor{0});
    port->FillRectWith(r, stripes);
}

void CProgressBar::DrawFrame(const CRegion& region)
{
    DrawParentBehind(region);
}

CSystemProgress::CSystemProgress(CView* parent, const CViewParams& params, bool mostDerived)
    : CProgressBar(parent, params, mostDerived)
{
}

CSystemProgress::CSystemProgress(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id,
                                 bool autoHide, bool mostDerived)
    : CProgressBar(parent, frame, options, binding, id, autoHide, mostDerived)
{
}

CSystemProgress::~CSystemProgress()
{
    // The base destructor calls Release again, so Release has to tolerate a second call.
    Release();
}

void CSystemProgress::GetBarRegion(CRegion& out)
{
    out.SetToRect(GetBarRect());
}

Rect CSystemProgress::GetBarRect() const
{
    Rect interior;
    GetInterior(interior);
    // An interior of 100 x 14 leaves a bar of 96 x 10. The two pixels on each side are filled by
    // the two rings that DrawFrame draws, so the inset and the rings must change together.
    return InsetProgressRect(interior, kSystemBarInset);
}

const CInk* CSystemProgress::GetUnfilledInk() const
{
    CDrawTools* tools = ProgressDrawTools();
    return tools != nullptr ? tools->GetBackgroundInk() : nullptr;
}

void CSystemProgress::DrawFrame(const CRegion& /*region*/)
{
    CSystemPort* port = GetPort();
    CDrawTools* tools = ProgressDrawTools();
    if (port == nullptr || tools == nullptr)
        return;
    Rect r;
    GetInterior(r);
    const Rect ones{1, 1, 1, 1};
    // Shadow and highlight inks form the outermost ring, and the face ink fills the ring between
    // it and the bar. The region is not needed because neither ring reaches into the bar.
    port->FrameRectBevel(r, ones, tools->GetShadowInk(), tools->GetShadowInk(), tools->GetHiliteInk(),
                         tools->GetHiliteInk(), false);
    port->FrameRectWidths(InsetProgressRect(r, 1), ones, *tools->GetFaceInk());
}

template <>
void CPaneBuilder<CSystemProgress>::Measure(CView* container, CViewParams& params)
{
    // Only sizes left unset are filled in, before the base builder measures with them.
    FillUnsetSize(params, 100, 14);
    CPaneBuilder<CProgressBar>::Measure(container, params);
}

}  // namespace Tarvik
