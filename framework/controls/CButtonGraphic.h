// Button graphics: how a custom-drawn button of one look paints itself in each of six draw
// states and three values, how much room its content gets and what size it wants. A button
// picks its look from the layout by style number or by the name of a registered class.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/panes/CGraphic.h"

namespace Tarvik {

class CViewParams;

enum button_styles : int32_t {
    kButtonStyle_Default = 0,
    kButtonStyle_Bevel = 1,
    kButtonStyle_Push = 2,
    kButtonStyle_Check = 3,
    kButtonStyle_Radio = 4,
    kButtonStyle_Round = 5,
    kButtonStyle_SmallCheck = 6,
    kButtonStyle_SmallRadio = 7,
    kButtonStyle_SmallRound = 8,
    kButtonStyle_Disclosure = 9,
    kButtonStyle_Tool = 10,
    kButtonStyle_None = 11,
};

// The six draw states, the same index as the pictures of a picture set.
enum button_draw_states : int32_t {
    kDrawNormal = 0,
    kDrawPressed = 1,
    kDrawRollover = 2,
    kDrawInactive = 3,
    kDrawDisabled = 4,
    kDrawDisabledInactive = 5,
};

class CButtonGraphic : public CGraphic {
public:
    using Factory = std::unique_ptr<CButtonGraphic> (*)();

    explicit CButtonGraphic(int32_t drawState = kDrawNormal, int32_t value = 0) : drawState_(drawState), value_(value)
    {
    }
    ~CButtonGraphic() override = default;

    // Calls one of the eighteen drawing operations for the state and value.
    void Draw(CSystemPort* port) override;
    virtual void GetContentRect(Rect& out) const;
    virtual void GetContentInsets(Rect& out) const;
    // How far the graphic's rectangle lies inside its owner's interior.
    virtual void GetMargins(Rect& out) const;
    virtual int32_t GetPreferredWidth() const;
    virtual int32_t GetPreferredHeight() const;
    virtual int32_t GetDefaultContentWidth() const;
    virtual int32_t GetDefaultContentHeight() const;
    // True when not every pixel of the rectangle is painted, so the owner paints behind it.
    virtual bool IsTransparent() const;

    // Three per state (off, on, mixed); an operation a class leaves alone forwards to another
    // one through the virtual table.
    virtual void DrawNormalOff(CSystemPort* port);
    virtual void DrawNormalOn(CSystemPort* port);
    virtual void DrawNormalMixed(CSystemPort* port) { DrawNormalOn(port); }
    virtual void DrawPressedOff(CSystemPort* port);
    virtual void DrawPressedOn(CSystemPort* port) { DrawPressedOff(port); }
    virtual void DrawPressedMixed(CSystemPort* port) { DrawPressedOn(port); }
    virtual void DrawRolloverOff(CSystemPort* port);
    virtual void DrawRolloverOn(CSystemPort* port);
    virtual void DrawRolloverMixed(CSystemPort* port) { DrawRolloverOn(port); }
    virtual void DrawInactiveOff(CSystemPort* port);
    virtual void DrawInactiveOn(CSystemPort* port);
    virtual void DrawInactiveMixed(CSystemPort* port) { DrawInactiveOn(port); }
    virtual void DrawDisabledOff(CSystemPort* port) { DrawInactiveOff(port); }
    virtual void DrawDisabledOn(CSystemPort* port) { DrawInactiveOn(port); }
    virtual void DrawDisabledMixed(CSystemPort* port) { DrawInactiveMixed(port); }
    virtual void DrawDisabledInactiveOff(CSystemPort* port) { DrawDisabledOff(port); }
    virtual void DrawDisabledInactiveOn(CSystemPort* port) { DrawDisabledOn(port); }
    virtual void DrawDisabledInactiveMixed(CSystemPort* port) { DrawDisabledMixed(port); }

    // 5 disabled and inactive, 4 disabled, 3 inactive, 1 pressed, 2 rollover, else 0.
    void SetState(bool enabled, bool active, bool pressed, bool rollover);

    static Rect GetContentInsetsOf(const CButtonGraphic& graphic);
    static Rect GetMarginsOf(const CButtonGraphic& graphic);

    // The first registration of a name wins; unknown names are ignored on removal.
    static void RegisterStyleClass(const char* name, Factory factory);
    static void UnregisterStyleClass(const char* name);

    // Set by the owner before each draw.
    Rect rect_{0, 0, 0, 0};
    int32_t drawState_;
    int32_t value_;

protected:
    // The toolbar button part in the theme state over the rectangle, when the port is a
    // window's and the theme opens on it; false when the classic look must be drawn.
    bool DrawThemed(CSystemPort* port, int32_t themeState);
};

// Draws exactly like the base; its content moves with the press.
class CToolButtonGraphic : public CButtonGraphic {
public:
    using CButtonGraphic::CButtonGraphic;
    void GetContentRect(Rect& out) const override;
    void GetContentInsets(Rect& out) const override;
    int32_t GetDefaultContentWidth() const override { return 23; }
    int32_t GetDefaultContentHeight() const override { return 19; }
};

// A chevron pointing down while off and up while on.
class CDisclosureButtonGraphic : public CButtonGraphic {
public:
    using CButtonGraphic::CButtonGraphic;
    void GetContentRect(Rect& out) const override;
    void GetContentInsets(Rect& out) const override;
    int32_t GetDefaultContentWidth() const override;
    int32_t GetDefaultContentHeight() const override;
    bool IsTransparent() const override;
    void DrawNormalOff(CSystemPort* port) override;
    void DrawNormalOn(CSystemPort* port) override;
    void DrawPressedOff(CSystemPort* port) override;
    void DrawPressedOn(CSystemPort* port) override;
    void DrawRolloverOff(CSystemPort* port) override;
    void DrawRolloverOn(CSystemPort* port) override;
    void DrawInactiveOff(CSystemPort* port) override;
    void DrawInactiveOn(CSystemPort* port) override;

private:
    void DrawChevron(CSystemPort* port, bool up);
};

// Raised while off, sunken while on or pressed, flat while inactive; never themed.
class CBevelButtonGraphic : public CButtonGraphic {
public:
    using CButtonGraphic::CButtonGraphic;
    void GetContentRect(Rect& out) const override;
    void DrawNormalOff(CSystemPort* port) override;
    void DrawNormalOn(CSystemPort* port) override;
    void DrawNormalMixed(CSystemPort* port) override { DrawNormalOn(port); }
    void DrawPressedOff(CSystemPort* port) override { DrawNormalOn(port); }
    void DrawRolloverOff(CSystemPort* port) override { DrawNormalOff(port); }
    void DrawRolloverOn(CSystemPort* port) override { DrawNormalOn(port); }
    void DrawInactiveOff(CSystemPort* port) override;
    void DrawInactiveOn(CSystemPort* port) override { DrawInactiveOff(port); }
};

// Paints nothing; the owner's content shows on its parent's background.
class CEmptyButtonGraphic : public CButtonGraphic {
public:
    using CButtonGraphic::CButtonGraphic;
    void Draw(CSystemPort* /*port*/) override {}
    void GetContentRect(Rect& out) const override;
    void GetContentInsets(Rect& out) const override;
    bool IsTransparent() const override { return true; }
};

// 1 bevel, 9 disclosure, 10 tool, 11 empty, any other number the base graphic. Null only
// when the allocation failed.
std::unique_ptr<CButtonGraphic> CreateButtonGraphicForStyle(int32_t style);
// The registered class's graphic; the base graphic for a name nobody registered.
std::unique_ptr<CButtonGraphic> CreateButtonGraphicByClassName(const char* name);
// "button_style_class" when present, else "button_style" (default 0).
std::unique_ptr<CButtonGraphic> CreateButtonGraphic(const CViewParams& params);
// Fills the width and height a layout leaves unset for a control drawn with the layout's
// button graphic: the interior size (else the graphic's default content, without a graphic
// defaultSide) plus the graphic's content insets.
void MeasureButtonGraphicControl(CViewParams& params, int32_t defaultSide);
// The margins of the graphic those would make; zero when none is made.
Rect GetDefaultButtonMargins(int32_t style);
Rect GetButtonMarginsForParams(const CViewParams& params);

}  // namespace Tarvik
