/*
 * Builds framework views from layout classes in two passes that share one CViewParams. DefineView
 * reads a view's attributes from its argument scope, lets the registered builder adjust or measure
 * them, and writes them into the view scope for the solver; for a window class it also makes or
 * adopts the window. CreateView later reads the view scope, then configures that window or has the
 * pane builder make the view under its parent. Tables of names and member pointers drive much of
 * the copying, and placements and alignments are recoded between the two numberings on the way.
 */
#include "framework/views/CSelkGenerator.h"

#include "framework/views/CExpressionScope.h"
#include "framework/views/CViewBuilder.h"
#include "framework/views/CViewProxy.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWindow.h"

namespace Tarvik {

namespace {

// Attributes copied between a scope and the parameters under the same name (the alignments
// recoded on the way).
struct NumericAttribute {
    // The member pointer names the field, so one loop serves the whole table and a new attribute
    // of this kind needs just a new row.
    const char* name;
    int32_t CViewParams::*field;
};

constexpr NumericAttribute kNumericAttributes[] = {
    {"width", &CViewParams::width},
    {"height", &CViewParams::height},
    {"left", &CViewParams::left},
    {"top", &CViewParams::top},
    {"right", &CViewParams::right},
    {"bottom", &CViewParams::bottom},
    {"left_offset", &CViewParams::leftOffset},
    {"top_offset", &CViewParams::topOffset},
    {"margin", &CViewParams::margin},
    {"margin_width", &CViewParams::marginWidth},
    {"margin_height", &CViewParams::marginHeight},
    {"margin_left", &CViewParams::marginLeft},
    {"margin_top", &CViewParams::marginTop},
    {"margin_right", &CViewParams::marginRight},
    {"margin_bottom", &CViewParams::marginBottom},
    {"cushion", &CViewParams::cushion},
    {"cushion_x", &CViewParams::cushionX},
    {"cushion_y", &CViewParams::cushionY},
    {"cushion_left", &CViewParams::cushionLeft},
    {"cushion_top", &CViewParams::cushionTop},
    {"cushion_right", &CViewParams::cushionRight},
    {"cushion_bottom", &CViewParams::cushionBottom},
    {"spacing", &CViewParams::spacing},
    {"inset", &CViewParams::inset},
    {"top_inset", &CViewParams::topInset},
};

// Outsets are read under either spelling; the first one found wins.
struct OutsetAttribute {
    const char* name;
    const char* otherName;
    int32_t CViewParams::*field;
};

constexpr OutsetAttribute kOutsetAttributes[] = {
    {"outset", nullptr, &CViewParams::outset},
    {"outset_width", "width_outset", &CViewParams::outsetWidth},
    {"outset_height", "height_outset", &CViewParams::outsetHeight},
    {"outset_left", "left_outset", &CViewParams::outsetLeft},
    {"outset_top", "top_outset", &CViewParams::outsetTop},
    {"outset_right", "right_outset", &CViewParams::outsetRight},
    {"outset_bottom", "bottom_outset", &CViewParams::outsetBottom},
};

constexpr NumericAttribute kAlignmentAttributes[] = {
    {"horizontal", &CViewParams::horizontal},
    {"vertical", &CViewParams::vertical},
    {"child_horizontal", &CViewParams::childHorizontal},
    {"child_vertical", &CViewParams::childVertical},
};

// Leaves out untouched when the scope lacks the name, so a missing attribute keeps what Reset gave
// it.
void ReadGivenNumber(const CExpressionScope& scope, const char* name, int32_t& out)
{
    int32_t number = 0;
    if (scope.GetInt(name, &number))
        out = number;
}

}  // namespace

CSelkGenerator::CSelkGenerator(CViewParams& params, bool rightToLeft) : params_(params)
{
    SetRightToLeft(rightToLeft);
    // The params are held by reference and used again in the destructor, so they must outlive this
    // generator.
    params_.generator = this;
}

CSelkGenerator::~CSelkGenerator()
{
    // A generator installed later for the same params is left in place.
    if (params_.generator == this)
        params_.generator = nullptr;
}

int32_t CSelkGenerator::PlacementFromLayout(int32_t code)
{
    // The builders' placement codes lie one above the layout's, so an in-range 2 becomes 3; codes
    // outside the range become kPlace_None.
    return code >= kPlaceColumn && code <= kPlaceOffscreen ? code + 1 : CViewParams::kPlace_None;
}

int32_t CSelkGenerator::PlacementToLayout(int32_t code)
{
    // The way back has no code for none, so an unknown value falls to kPlaceColumn.
    // WriteAttributes skips kPlace_None and so does not turn it into a column.
    return code >= CViewParams::kPlace_Column && code <= CViewParams::kPlace_Offscreen ? code - 1 : kPlaceColumn;
}

int32_t CSelkGenerator::AlignmentFromLayout(int32_t code)
{
    switch (code) {
        case kAlignFill: return CViewParams::kAlign_Fill;
        case kAlignCenter: return CViewParams::kAlign_Center;
        case kAlignProportional: return CViewParams::kAlign_Proportional;
        case kAlignLeadingEdge: return CViewParams::kAlign_Start;
        case kAlignTrailingEdge: return CViewParams::kAlign_End;
        default: return CViewParams::kAlign_None;
    }
}

int32_t CSelkGenerator::AlignmentToLayout(int32_t code)
{
    switch (code) {
        case CViewParams::kAlign_Start: return kAlignLeadingEdge;
        case CViewParams::kAlign_End: return kAlignTrailingEdge;
        case CViewParams::kAlign_Center: return kAlignCenter;
        case CViewParams::kAlign_Fill: return kAlignFill;
        case CViewParams::kAlign_Proportional: return kAlignProportional;
        default: return kAlignDefault;
    }
}

void CSelkGenerator::ReadAttributes(const CExpressionScope& scope)
{
    // The same params serve one view after another, so without the reset one view's attributes
    // would carry over to the next.
    params_.Reset();
    int32_t code = 0;
    if (scope.GetInt("placement", &code))
        params_.placement = PlacementFromLayout(code);
    for (const NumericAttribute& attribute : kAlignmentAttributes)
        if (scope.GetInt(attribute.name, &code))
            params_.*attribute.field = AlignmentFromLayout(code);
    for (const NumericAttribute& attribute : kNumericAttributes)
        ReadGivenNumber(scope, attribute.name, params_.*attribute.field);
    for (const OutsetAttribute& attribute : kOutsetAttributes) {
        int32_t number = 0;
        // The second spelling is asked for just when the first is missing: outset_left 4 beside
        // left_outset 9 gives 4.
        if (scope.GetInt(attribute.name, &number) ||
            (attribute.otherName != nullptr && scope.GetInt(attribute.otherName, &number)))
            params_.*attribute.field = number;
    }
    bool flag = false;
    if (scope.GetBool("alwaysL2R", &flag))
        params_.alwaysL2R = flag;
}

void CSelkGenerator::WriteAttributes(CExpressionScope& scope) const
{
    const CViewParams& p = params_;
    if (p.placement != CViewParams::kPlace_None)
        scope.DefineInt("placement", PlacementToLayout(p.placement));
    for (const NumericAttribute& attribute : kAlignmentAttributes)
        if (p.*attribute.field != CViewParams::kAlign_None)
            scope.DefineInt(attribute.name, AlignmentToLayout(p.*attribute.field));
    for (const NumericAttribute& attribute : kNumericAttributes)
        if (!IsUnset(p.*attribute.field))
            scope.DefineInt(attribute.name, p.*attribute.field);
    // The solver reads the four single outsets; the wider forms are spread onto them, the
    // narrower ones winning.
    const auto defineOutsets = [&scope](int32_t number, bool horizontal, bool vertical) {
        if (IsUnset(number))
            return;
        if (horizontal) {
            scope.DefineInt("left_outset", number);
            scope.DefineInt("right_outset", number);
        }
        if (vertical) {
            scope.DefineInt("top_outset", number);
            scope.DefineInt("bottom_outset", number);
        }
    };
    if (!IsUnset(p.outset))
        scope.DefineInt("outset", p.outset);
    // The order from widest to narrowest matters, as a later define replaces an earlier one:
    // outset 5, outsetWidth 8 and outsetLeft 2 end as left 2, right 8, top and bottom 5.
    defineOutsets(p.outset, true, true);
    defineOutsets(p.outsetWidth, true, false);
    defineOutsets(p.outsetHeight, false, true);
    if (!IsUnset(p.outsetLeft))
        scope.DefineInt("left_outset", p.outsetLeft);
    if (!IsUnset(p.outsetTop))
        scope.DefineInt("top_outset", p.outsetTop);
    if (!IsUnset(p.outsetRight))
        scope.DefineInt("right_outset", p.outsetRight);
    if (!IsUnset(p.outsetBottom))
        scope.DefineInt("bottom_outset", p.outsetBottom);
    if (p.alwaysL2R)
        scope.DefineInt("alwaysL2R", 1);
}

void CSelkGenerator::DefineView(const char* className, CExpressionScope* argumentScope, CExpressionScope* viewScope)
{
    // Copied before WriteAttributes runs, so the adjusted attributes land on top of the copied
    // ones.
    if (argumentScope != nullptr && viewScope != nullptr)
        CopyVisibleValues(*argumentScope, rootScope_, viewScope);
    if (argumentScope != nullptr)
        ReadAttributes(*argumentScope);
    else
        params_.Reset();

    // Set before a builder is called, because the params' getters look names up through the
    // current scope, and cleared again at the end.
    currentScope_ = viewScope_ = viewScope;
    CViewBuilderBase* builder = CViewBuilderBase::Find(className);
    if (auto* windowBuilder = dynamic_cast<CWindowBuilderBase*>(builder)) {
        // A given target window is realized and adopted instead of a new one being made. Without
        // it, a window is created just while there is neither a created window nor a container; a
        // further window class then changes nothing here.
        if (params_.targetWindow != nullptr) {
            windowBuilder->PrepareParams(params_);
            params_.targetWindow->Realize();
            params_.createdWindow = params_.targetWindow;
            params_.currentContainer = params_.targetWindow;
        } else if (params_.createdWindow == nullptr && params_.currentContainer == nullptr) {
            windowBuilder->PrepareParams(params_);
            CWindow* window = windowBuilder->Create(params_.owner, params_);
            if (window != nullptr) {
                // Recorded before Realize so that a failing build still tells its caller.
                params_.createdWindow = window;
                params_.currentContainer = window;
                window->Realize();
            }
        }
    } else if (auto* paneBuilder = dynamic_cast<CPaneBuilderBase*>(builder)) {
        // A pane is measured against the current container, such as the window recorded above;
        // without one its attributes pass through as read.
        if (params_.currentContainer != nullptr)
            paneBuilder->Measure(params_.currentContainer, params_);
    }

    // Written after the builder has run, so its adjustments reach the solver.
    if (viewScope != nullptr)
        WriteAttributes(*viewScope);
    currentScope_ = viewScope_ = nullptr;
}

CLayoutObject CSelkGenerator::CreateView(const char* className, CExpressionScope* viewScope, CLayoutObject parentObject)
{
    currentScope_ = viewScope;
    if (viewScope != nullptr)
        ReadAttributes(*viewScope);
    else
        params_.Reset();

    CView* made = nullptr;
    CViewBuilderBase* builder = CViewBuilderBase::Find(className);
    if (auto* windowBuilder = dynamic_cast<CWindowBuilderBase*>(builder)) {
        // The window was recorded in createdWindow beforehand, so it is configured here and not
        // made; without one the answer holds null.
        if (params_.createdWindow != nullptr) {
            windowBuilder->Configure(*params_.createdWindow, params_);
            made = params_.createdWindow;
        }
    } else if (auto* paneBuilder = dynamic_cast<CPaneBuilderBase*>(builder)) {
        // A pane needs a parent view; without one, or for a class name with no matching builder,
        // made stays null.
        if (CView* parent = parentObject.As<CView>())
            made = paneBuilder->Create(parent, params_);
    }
    currentScope_ = nullptr;
    return CLayoutObject::Of(made);
}

}  // namespace Tarvik
