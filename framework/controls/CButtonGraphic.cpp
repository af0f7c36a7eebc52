/*
 * Draws the button looks and chooses among them. A control sets state, value and rectangle on a
 * graphic, and Draw routes the pair of state and value to one method; the base looks try the
 * system theme first and fall back to classic rings, bevels and fills. Subclasses replace single
 * looks, insets or the content rectangle. Graphics are made by style number or, through a registry
 * filled by static objects, by class name, and are null when allocation fails. The margin and
 * measuring helpers make a short-lived graphic just to ask for its numbers.
 */
#include "framework/controls/CButtonGraphic.h"

#include <map>
#include <new>
#include <optional>
#include <string>

#include "framework/core/CService.h"
#include "framework/core/CTheme.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/views/CViewParams.h"
#include "framework/views/ViewReaders.h"

namespace Tarvik {

namespace {

constexpr Rect kOnePixel{1, 1, 1, 1};

CDrawTools* ButtonTools()
{
    return CServiceT<CDrawTools>::Get(true);
}

Rect InsetByOne(const Rect& r)
{
    return {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

Rect InsetBy(const Rect& r, const Rect& insets)
{
    return {r.left + insets.left, r.top + insets.top, r.right - insets.right, r.bottom - insets.bottom};
}

// A one-ink ring, then inset; the shape every classic button look starts with.
Rect RingAndInset(CSystemPort* port, const Rect& r, const CInk& ink)
{
    port->FrameRectWidths(r, kOnePixel, ink);
    return InsetByOne(r);
}

// A ring; inside it a bevel with left and top in one ink, right and bottom in another; inside
// that a fill.
void RingBevelFill(CSystemPort* port, const Rect& r, const CInk& ring, const CInk* lightSides, const CInk* darkSides,
                   bool topLeftLast, const CInk& fill)
{
    // The ring takes the outermost pixel, the bevel the next and the fill the rest: a 26 by 23
    // rectangle keeps a fill of 22 by 19. Callers wanting a sunken look pass the darker ink as
    // lightSides, so that left and top come out darker than right and bottom.
    const Rect bevel = RingAndInset(port, r, ring);
    port->FrameRectBevel(bevel, kOnePixel, lightSides, lightSides, darkSides, darkSides, topLeftLast);
    port->FillRectWith(InsetByOne(bevel), fill);
}

// The registry lives from the first registration to the end of the process; the static
// registrations below are made after it and so are undone before it goes.
std::optional<std::map<std::string, CButtonGraphic::Factory>>& StyleRegistry()
{
    // Being local to the function, the optional exists before its first use, even when that comes
    // from a static constructor in another source file. It stays empty until something is
    // registered.
    static std::optional<std::map<std::string, CButtonGraphic::Factory>> registry;
    return registry;
}

template <typename T>
std::unique_ptr<CButtonGraphic> MakeButtonGraphic()
{
    // The nothrow form turns a failed allocation into a null pointer, which is why users of a
    // graphic test it first.
    return std::unique_ptr<CButtonGraphic>(new (std::nothrow) T());
}

template <typename T>
struct StyleClassRegistration {
    // Only the pointer is kept for the destructor, so the name must outlive this object; the
    // string literals below do.
    explicit StyleClassRegistration(const char* name) : name_(name)
    {
        CButtonGraphic::RegisterStyleClass(name, &MakeButtonGraphic<T>);
    }
    ~StyleClassRegistration() { CButtonGraphic::UnregisterStyleClass(name_); }
    // A copy would unregister the name when it is destroyed, while the original still counts on
    // the entry.
    StyleClassRegistration(const StyleClassRegistration&) = delete;
    StyleClassRegistration& operator=(const StyleClassRegistration&) = delete;
    const char* name_;
};

// These strings are what "button_style_class" is matched against, case included. A layout naming a
// class that is not registered gets the base graphic without any error.
const StyleClassRegistration<CButtonGraphic> g_baseGraphicClass("CButtonGraphic");
const StyleClassRegistration<CToolButtonGraphic> g_toolGraphicClass("CToolButtonGraphic");
const StyleClassRegistration<CDisclosureButtonGraphic> g_disclosureGraphicClass("CDisclosureButtonGraphic");
const StyleClassRegistration<CBevelButtonGraphic> g_bevelGraphicClass("CBevelButtonGraphic");
const StyleClassRegistration<CEmptyButtonGraphic> g_emptyGraphicClass("CEmptyButtonGraphic");

Rect MarginsOrZero(const std::unique_ptr<CButtonGraphic>& graphic)
{
    return graphic ? CButtonGraphic::GetMarginsOf(*graphic) : Rect{0, 0, 0, 0};
}

}  // namespace

// ---- the base graphic ----

void CButtonGraphic::Draw(CSystemPort* port)
{
    // Within a state: 1 on, 2 mixed, anything else off.
    const bool on = value_ == 1, mixed = value_ == 2;
    // Every state splits into the same three values, and any unlisted state is drawn as normal.
    // For example, kDrawRollover with value 1 goes to DrawRolloverOn, while value 3 would go to
    // DrawRolloverOff.
    switch (drawState_) {
        case kDrawPressed: return on ? DrawPressedOn(port) : mixed ? DrawPressedMixed(port) : DrawPressedOff(port);
        case kDrawRollover: return on ? DrawRolloverOn(port) : mixed ? DrawRolloverMixed(port) : DrawRolloverOff(port);
        case kDrawInactive: return on ? DrawInactiveOn(port) : mixed ? DrawInactiveMixed(port) : DrawInactiveOff(port);
        case kDrawDisabled: return on ? DrawDisabledOn(port) : mixed ? DrawDisabledMixed(port) : DrawDisabledOff(port);
        case kDrawDisabledInactive:
            return on      ? DrawDisabledInactiveOn(port)
                   : mixed ? DrawDisabledInactiveMixed(port)
                           : DrawDisabledInactiveOff(port);
        default: return on ? DrawNormalOn(port) : mixed ? DrawNormalMixed(port) : DrawNormalOff(port);
    }
}

void CButtonGraphic::GetContentRect(Rect& out) const
{
    // Must agree with GetContentInsets, which sizes the button: a rectangle of {0, 0, 26, 23}
    // gives {2, 2, 24, 20}, the default 22 by 18 content. The extra pixel is at the bottom.
    out = {rect_.left + 2, rect_.top + 2, rect_.right - 2, rect_.bottom - 3};
}

void CButtonGraphic::GetContentInsets(Rect& out) const
{
    out = {2, 2, 2, 3};
}

void CButtonGraphic::GetMargins(Rect& out) const
{
    out = {0, 0, 0, 0};
}

int32_t CButtonGraphic::GetPreferredWidth() const
{
    // Asks the virtual insets, so a subclass changing only those gets a matching size. Margins are
    // not included; CButton::GetMinimumSize adds them itself.
    Rect insets;
    GetContentInsets(insets);
    return GetDefaultContentWidth() + insets.left + insets.right;
}

int32_t CButtonGraphic::GetPreferredHeight() const
{
    Rect insets;
    GetContentInsets(insets);
    return GetDefaultContentHeight() + insets.top + insets.bottom;
}

int32_t CButtonGraphic::GetDefaultContentWidth() const
{
    return 22;
}

int32_t CButtonGraphic::GetDefaultContentHeight() const
{
    return 18;
}

bool CButtonGraphic::IsTransparent() const
{
    return false;
}

void CButtonGraphic::SetState(bool enabled, bool active, bool pressed, bool rollover)
{
    // The order is the priority: disabled beats inactive, inactive beats pressed, and pressed
    // beats rollover. A button that is enabled and active but both pressed and under the pointer
    // becomes kDrawPressed; a disabled one ignores both flags.
    if (!enabled)
        drawState_ = active ? kDrawDisabled : kDrawDisabledInactive;
    else if (!active)
        drawState_ = kDrawInactive;
    else if (pressed)
        drawState_ = kDrawPressed;
    else if (rollover)
        drawState_ = kDrawRollover;
    else
        drawState_ = kDrawNormal;
}

Rect CButtonGraphic::GetContentInsetsOf(const CButtonGraphic& graphic)
{
    // Starts from zeros so that an override which leaves out untouched still yields a defined
    // result.
    Rect out{0, 0, 0, 0};
    graphic.GetContentInsets(out);
    return out;
}

Rect CButtonGraphic::GetMarginsOf(const CButtonGraphic& graphic)
{
    Rect out{0, 0, 0, 0};
    graphic.GetMargins(out);
    return out;
}

bool CButtonGraphic::DrawThemed(CSystemPort* port, int32_t themeState)
{
    // False means that nothing was painted and the caller must draw the classic look itself.
    CTheme theme = OpenPortTheme(port, u"TOOLBAR");
    if (!theme.IsOpen())
        return false;
    // Filled first, so that pixels the theme part leaves unpainted or translucent show the
    // background ink and not what was there before.
    port->FillRectWith(rect_, *ButtonTools()->GetBackgroundInk());
    theme.DrawBackground(port->PrepareDC(), 1, themeState, &rect_, nullptr);
    theme.Release();
    return true;
}

void CButtonGraphic::DrawNormalOff(CSystemPort* port)
{
    if (!DrawThemed(port, 1))
        port->FillRectWith(rect_, *ButtonTools()->GetBackgroundInk());
}

void CButtonGraphic::DrawNormalOn(CSystemPort* port)
{
    if (DrawThemed(port, 5))
        return;
    CDrawTools* t = ButtonTools();
    // Black at left and top against the shadow ink at right and bottom makes the button look
    // sunken.
    RingBevelFill(port, rect_, *t->GetBackgroundInk(), t->GetBlackColorInk(), t->GetShadowInk(), true,
                  *t->GetWindowInk());
}

void CButtonGraphic::DrawPressedOff(CSystemPort* port)
{
    if (!DrawThemed(port, 3))
        DrawNormalOn(port);
}

void CButtonGraphic::DrawRolloverOff(CSystemPort* port)
{
    if (DrawThemed(port, 2))
        return;
    CDrawTools* t = ButtonTools();
    // The inks are the reverse of the on look: highlight at left and top, dark shadow at right and
    // bottom, so the button looks raised.
    RingBevelFill(port, rect_, *t->GetBackgroundInk(), t->GetHiliteInk(), t->GetDarkShadowInk(), false,
                  *t->GetFaceInk());
}

void CButtonGraphic::DrawRolloverOn(CSystemPort* port)
{
    if (DrawThemed(port, 6))
        return;
    CDrawTools* t = ButtonTools();
    // Same bevel as DrawNormalOn; only the fill differs, the face ink in place of the window ink.
    RingBevelFill(port, rect_, *t->GetBackgroundInk(), t->GetBlackColorInk(), t->GetShadowInk(), true,
                  *t->GetFaceInk());
}

void CButtonGraphic::DrawInactiveOff(CSystemPort* port)
{
    if (!DrawThemed(port, 4))
        port->FillRectWith(rect_, *ButtonTools()->GetBackgroundInk());
}

void CButtonGraphic::DrawInactiveOn(CSystemPort* port)
{
    if (DrawThemed(port, 4))
        return;
    CDrawTools* t = ButtonTools();
    // Two nested rings and no bevel: background ink outside, shadow ink inside it, then the face
    // fill, so an inactive on button looks flat.
    const Rect r = RingAndInset(port, rect_, *t->GetBackgroundInk());
    port->FillRectWith(RingAndInset(port, r, *t->GetShadowInk()), *t->GetFaceInk());
}

void CButtonGraphic::RegisterStyleClass(const char* name, Factory factory)
{
    if (name == nullptr)
        return;
    auto& registry = StyleRegistry();
    // Created on the first registration, whichever static object makes it.
    if (!registry)
        registry.emplace();
    registry->emplace(name, factory);  // keeps an earlier factory of the name
}

void CButtonGraphic::UnregisterStyleClass(const char* name)
{
    auto& registry = StyleRegistry();
    // An unknown name erases nothing, and a call before any registration is harmless.
    if (registry && name != nullptr)
        registry->erase(name);
}

// ---- the tool graphic ----

void CToolButtonGraphic::GetContentRect(Rect& out) const
{
    // Moves all four edges, so the content shifts by a pixel without changing size: {0, 0, 26, 22}
    // gives {2, 2, 24, 20}, or {3, 3, 25, 21} when pressed. The insets leave the shift out, so
    // pressing does not alter the measured size.
    const int32_t shift = drawState_ == kDrawPressed ? 1 : 0;
    out = {rect_.left + 2 + shift, rect_.top + 2 + shift, rect_.right - 2 + shift, rect_.bottom - 2 + shift};
}

void CToolButtonGraphic::GetContentInsets(Rect& out) const
{
    out = {2, 2, 2, 2};
}

// ---- the bevel graphic ----

void CBevelButtonGraphic::GetContentRect(Rect& out) const
{
    // Starts from the base rectangle, with its deeper bottom edge, and adds the same one-pixel
    // pressed shift as the tool graphic.
    CButtonGraphic::GetContentRect(out);
    if (drawState_ == kDrawPressed)
        out = {out.left + 1, out.top + 1, out.right + 1, out.bottom + 1};
}

void CBevelButtonGraphic::DrawNormalOff(CSystemPort* port)
{
    CDrawTools* t = ButtonTools();
    // The bevel looks here never ask for a theme; the outer ring is black instead of blending into
    // the background.
    RingBevelFill(port, rect_, *t->GetBlackColorInk(), t->GetHiliteInk(), t->GetShadowInk(), true, *t->GetFaceInk());
}

void CBevelButtonGraphic::DrawNormalOn(CSystemPort* port)
{
    CDrawTools* t = ButtonTools();
    RingBevelFill(port, rect_, *t->GetBlackColorInk(), t->GetDarkShadowInk(), t->GetShadowInk(), true,
                  *t->GetShadowInk());
}

void CBevelButtonGraphic::DrawInactiveOff(CSystemPort* port)
{
    CDrawTools* t = ButtonTools();
    // An inactive bevel button loses its bevel: one shadow ring, then the face fill right inside
    // it.
    port->FillRectWith(RingAndInset(port, rect_, *t->GetShadowInk()), *t->GetFaceInk());
}

// ---- the disclosure graphic ----

void CDisclosureButtonGraphic::GetContentRect(Rect& out) const
{
    Rect insets;
    GetContentInsets(insets);
    // Derived from the insets, so the two cannot drift apart when the insets change.
    out = InsetBy(rect_, insets);
}

void CDisclosureButtonGraphic::GetContentInsets(Rect& out) const
{
    out = {1, 1, 1, 1};
}

int32_t CDisclosureButtonGraphic::GetDefaultContentWidth() const
{
    // With the insets of 1 on each side the button measures 18 by 19 when themed and 17 by 16
    // otherwise.
    return IsAppThemed() ? 16 : 15;
}

int32_t CDisclosureButtonGraphic::GetDefaultContentHeight() const
{
    return IsAppThemed() ? 17 : 14;
}

bool CDisclosureButtonGraphic::IsTransparent() const
{
    // When themed, only the chevron picture is drawn, so the parent must paint behind the whole
    // button; the classic look fills its own background.
    return IsAppThemed();
}

void CDisclosureButtonGraphic::DrawChevron(CSystemPort* port, bool up)
{
    CDrawTools* tools = ButtonTools();
    const CPictureSet* set = up ? tools->GetDiscloseChevronUpPictures() : tools->GetDiscloseChevronDownPictures();
    // The draw state is the picture index, so the order of the draw states and the order of
    // pictures in the set must stay in step. Without a set no chevron appears.
    if (set != nullptr)
        port->DrawPicture(set->GetByIndex(drawState_), rect_);
}

void CDisclosureButtonGraphic::DrawNormalOff(CSystemPort* port)
{
    if (!IsAppThemed())
        CButtonGraphic::DrawNormalOff(port);
    DrawChevron(port, false);
}

void CDisclosureButtonGraphic::DrawNormalOn(CSystemPort* port)
{
    // The off background is intended for the on value too, as the chevron's direction alone tells
    // on from off. The base class is named explicitly because an unqualified call would come back
    // to this class and add a second chevron, pointing down.
    if (!IsAppThemed())
        CButtonGraphic::DrawNormalOff(port);
    DrawChevron(port, true);
}

void CDisclosureButtonGraphic::DrawPressedOff(CSystemPort* port)
{
    if (!IsAppThemed())
        CButtonGraphic::DrawNormalOn(port);
    DrawChevron(port, false);
}

void CDisclosureButtonGraphic::DrawPressedOn(CSystemPort* port)
{
    if (!IsAppThemed())
        CButtonGraphic::DrawNormalOn(port);
    DrawChevron(port, true);
}

void CDisclosureButtonGraphic::DrawRolloverOff(CSystemPort* port)
{
    if (IsAppThemed()) {
        // Reusing the normal method still gives the rollover picture, because DrawChevron picks it
        // by drawState_.
        CDisclosureButtonGraphic::DrawNormalOff(port);
        return;
    }
    CButtonGraphic::DrawRolloverOff(port);
    DrawChevron(port, false);
}

void CDisclosureButtonGraphic::DrawRolloverOn(CSystemPort* port)
{
    if (IsAppThemed()) {
        CDisclosureButtonGraphic::DrawNormalOn(port);
        return;
    }
    // Raised background for both values, again leaving the difference to the chevron.
    CButtonGraphic::DrawRolloverOff(port);
    DrawChevron(port, true);
}

void CDisclosureButtonGraphic::DrawInactiveOff(CSystemPort* port)
{
    if (!IsAppThemed())
        CButtonGraphic::DrawInactiveOff(port);
    DrawChevron(port, false);
}

void CDisclosureButtonGraphic::DrawInactiveOn(CSystemPort* port)
{
    if (!IsAppThemed())
        CButtonGraphic::DrawInactiveOff(port);
    DrawChevron(port, true);
}

// ---- the empty graphic ----

void CEmptyButtonGraphic::GetContentRect(Rect& out) const
{
    // Two pixels on every side, matching the insets below; keep the two in step.
    out = {rect_.left + 2, rect_.top + 2, rect_.right - 2, rect_.bottom - 2};
}

void CEmptyButtonGraphic::GetContentInsets(Rect& out) const
{
    out = {2, 2, 2, 2};
}

// ---- factories ----

std::unique_ptr<CButtonGraphic> CreateButtonGraphicForStyle(int32_t style)
{
    switch (style) {
        case kButtonStyle_Bevel: return MakeButtonGraphic<CBevelButtonGraphic>();
        case kButtonStyle_Disclosure: return MakeButtonGraphic<CDisclosureButtonGraphic>();
        case kButtonStyle_Tool: return MakeButtonGraphic<CToolButtonGraphic>();
        case kButtonStyle_None: return MakeButtonGraphic<CEmptyButtonGraphic>();
        // An unknown style number gets the base graphic, so null can only mean that the allocation
        // failed.
        default: return MakeButtonGraphic<CButtonGraphic>();
    }
}

std::unique_ptr<CButtonGraphic> CreateButtonGraphicByClassName(const char* name)
{
    const auto& registry = StyleRegistry();
    if (registry && name != nullptr) {
        const auto found = registry->find(name);
        // A name registered with a null factory is treated like an unknown one and falls through
        // to the base graphic.
        if (found != registry->end() && found->second != nullptr)
            return found->second();
    }
    return MakeButtonGraphic<CButtonGraphic>();
}

std::unique_ptr<CButtonGraphic> CreateButtonGraphic(const CViewParams& params)
{
    CString className;
    // A class name wins over "button_style", even an unregistered one: that yields the base
    // graphic and the style is not consulted.
    if (params.FindString("button_style_class", className))
        return CreateButtonGraphicByClassName(className.ToUTF8().c_str());
    return CreateButtonGraphicForStyle(ReadButtonStyle(params, kButtonStyle_Default));
}

Rect GetDefaultButtonMargins(int32_t style)
{
    // The graphic lives only for this question and is freed on return.
    return MarginsOrZero(CreateButtonGraphicForStyle(style));
}

Rect GetButtonMarginsForParams(const CViewParams& params)
{
    return MarginsOrZero(CreateButtonGraphic(params));
}

void MeasureButtonGraphicControl(CViewParams& params, int32_t defaultSide)
{
    // With both sizes given there is nothing to fill in, so no graphic is made.
    if (params.width != CViewParams::kUnset && params.height != CViewParams::kUnset)
        return;
    const std::unique_ptr<CButtonGraphic> graphic = CreateButtonGraphic(params);
    Rect insets{0, 0, 0, 0};
    // These defaults hold when the allocation fails: the insets are then zero and the content is a
    // square of defaultSide.
    int32_t contentWidth = defaultSide;
    int32_t contentHeight = defaultSide;
    if (graphic) {
        insets = CButtonGraphic::GetContentInsetsOf(*graphic);
        contentWidth = graphic->GetDefaultContentWidth();
        contentHeight = graphic->GetDefaultContentHeight();
    }
    // Each side is filled in on its own, so a given width survives an unset height. With the base
    // graphic and no interior width in the layout, the width becomes 22 + 2 + 2 = 26. Margins stay
    // out of it, as CButton's constructor adds them around the frame.
    if (params.width == CViewParams::kUnset)
        params.width = ReadInteriorWidth(params, contentWidth) + insets.left + insets.right;
    if (params.height == CViewParams::kUnset)
        params.height = ReadInteriorHeight(params, contentHeight) + insets.top + insets.bottom;
}

}  // namespace Tarvik
