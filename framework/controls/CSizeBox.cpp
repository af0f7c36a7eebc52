/*
 * Paints the corner grip and hands a press on it to a CLiveResizer. Drawing, cursor choice and the
 * press test the filler flag, activity, enabling and the restored state for themselves, so a
 * change to one test has to be matched in the others. Instances come from a layout, after Measure
 * has settled their size, or from the maker hook.
 */
#include "framework/controls/CSizeBox.h"

#include "framework/controls/ControlSizes.h"
#include "framework/core/CTheme.h"
#include "framework/process/Registries.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CCursor.h"
#include "framework/views/CMouseEvent.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"
#include "framework/views/ControlTrackers.h"
#include "framework/views/ViewReaders.h"
#include "framework/views/WindowHooks.h"
#include "platform/gdi/Gdi.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace gdi = platform::gdi;

namespace {

CView* MakeSizeBox(CView* parent, const Rect& frame, uint32_t binding, uint32_t id, bool liveResize)
{
    // The zero is the options argument, to which the constructor still adds
    // kView_InvalidOnActivate. A box made here starts as a real grip, not a filler.
    return new CSizeBox(parent, frame, 0, binding, id, liveResize, false);
}

}  // namespace

void InstallSizeBoxHooks()
{
    GetWindowHooks().makeSizeBox = &MakeSizeBox;
}

template <>
void CPaneBuilder<CSizeBox>::Measure(CView* container, CViewParams& params)
{
    // Comes before the base Measure, which then works with 16 by 16 where the layout gave no size.
    FillUnsetSize(params, CSizeBox::kSide, CSizeBox::kSide);
    CPaneBuilder<CPane>::Measure(container, params);
}

CSizeBox::CSizeBox(CView* parent, const CViewParams& params)
    : CPane(parent, params), sizeLive_(ReadSizeLive(params, false)), filler_(ReadSizeFiller(params, false))
{
}

// kView_InvalidOnActivate is added whatever the caller passes, because Draw shows the grip only
// while the pane is active and the picture must follow activation.
CSizeBox::CSizeBox(CView* parent, const Rect& frame, uint32_t options, uint32_t binding, uint32_t id, bool sizeLive,
                   bool filler)
    : CPane(parent, frame, id, options | kView_InvalidOnActivate, binding), sizeLive_(sizeLive), filler_(filler)
{
}

CSizeBox::~CSizeBox()
{
    Release();
}

bool CSizeBox::IsGripLive()
{
    return !filler_ && IsEnabled() && IsActive() && IsRestored();
}

void CSizeBox::Draw(const CRegion& /*region*/)
{
    CSystemPort* port = GetPort();
    if (port == nullptr)
        return;
    Rect interior;
    GetInterior(interior);
    auto* window = dynamic_cast<CWindow*>(GetContext());
    CTheme theme = CTheme::Open(window != nullptr ? window->GetHandle() : nullptr, u"SCROLLBAR");
    const CInk* ink = nullptr;
    GetBackgroundInk(ink, nullptr);
    const bool grip = IsGripLive();
    if (theme.IsOpen()) {
        // The ink goes down first, since the grip is painted over the same rectangle.
        if (ink != nullptr)
            port->FillRectWith(interior, *ink);
        if (grip)
            theme.DrawBackground(port->PrepareDC(), kThemePartSizeBox, kThemeStateRightAlign, &interior, nullptr);
    } else if (grip) {
        const uint32_t form = RTL_IsRTL() != 0 ? gdi::kDfcsScrollSizeGripRight : gdi::kDfcsScrollSizeGrip;
        // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
        (void)gdi::DrawFrameControl(port->PrepareDC(), interior, gdi::kDfcScroll, form);
    } else if (ink != nullptr) {
        port->FillRectWith(interior, *ink);
    }
    theme.Release();
}

void CSizeBox::SetCursor(const CMouseLocation& /*location*/)
{
    // The cursor's diagonal follows the corner: bottom right normally, bottom left in a
    // right-to-left interface. The arrow is set explicitly in the other case.
    if (!filler_ && IsActive() && IsEnabled() && IsRestored())
        (RTL_IsRTL() != 0 ? GetSizeNESWCursor() : GetSizeNWSECursor()).SetCurrent();
    else
        GetArrowCursor().SetCurrent();
}

void CSizeBox::MouseDownPrimary(const CMouseEvent& event)
{
    auto* window = dynamic_cast<CWindow*>(GetContext());
    if (filler_ || window == nullptr || !IsActive() || !IsEnabled())
        return;
    // Both commands go up even if the window is not restored; then nothing is tracked between
    // them. Their results are ignored, so a receiver cannot cancel the resize through them.
    CCommandMessage begin(this, ids::messageSizeBoxBegin);
    (void)PassCommandUp(begin);
    if (IsRestored()) {
        // The box moves with the corner being dragged, so the resizer gets the press in screen
        // coordinates. With an offset of (800, 600), a press at (5, 7) becomes (805, 607).
        Point offset;
        GetOffsetToScreen(offset);
        CMouseEvent onScreen(event);
        onScreen.x = event.x + offset.x;
        onScreen.y = event.y + offset.y;
        CLiveResizer resizer(window);
        resizer.Track(onScreen);
    }
    CCommandMessage end(this, ids::messageSizeBoxEnd);
    (void)PassCommandUp(end);
}

}  // namespace Tarvik
