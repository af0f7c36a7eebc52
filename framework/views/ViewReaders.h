// The names a layout text may use for the framework's codes, and the readers through which
// builders and view constructors take a view's properties from its parameters. Each reader
// looks up one key or a chain of keys and falls back to a default when none is set.
#pragma once

#include <cstdint>

#include "framework/core/CString.h"
#include "framework/graphics/CPicture.h"
#include "platform/ui/Geometry.h"

namespace Tarvik {

class CFont;
class CView;
class CViewParams;

// Defines every name of the layout vocabulary as a constant of the build's root scope.
void DefineLayoutVocabulary(CViewParams& params);
// The vocabulary as (name, value) pairs in definition order, for callers that define it
// into a scope of their own.
struct LayoutConstant {
    const char* name;
    int32_t value;
};
const LayoutConstant* GetLayoutVocabulary(uint32_t& count);

// An option word's default: the starting value, then bits forced on and forced off last.
struct OptionDefaults {
    uint32_t value = 0;
    uint32_t forceOn = 0;
    uint32_t forceOff = 0;
};

// Whether sides are mirrored for these parameters: a right-to-left interface, unless the
// view asks to stay left to right.
bool IsMirroredLayout(const CViewParams& params);

// Single keys.
int32_t ReadViewBoundsWidth(const CViewParams& params, int32_t fallback);
int32_t ReadViewBoundsHeight(const CViewParams& params, int32_t fallback);
int32_t ReadWindowStyle(const CViewParams& params, int32_t fallback);
int32_t ReadFrameStyle(const CViewParams& params, int32_t fallback);
int32_t ReadInteriorWidth(const CViewParams& params, int32_t fallback);
int32_t ReadInteriorHeight(const CViewParams& params, int32_t fallback);
int32_t ReadPadWidth(const CViewParams& params, int32_t fallback);
int32_t ReadPadHeight(const CViewParams& params, int32_t fallback);
int32_t ReadTextAlignY(const CViewParams& params, int32_t fallback);
int32_t ReadTextTrim(const CViewParams& params, int32_t fallback);
int32_t ReadTextWidth(const CViewParams& params, int32_t fallback);
int32_t ReadTextCharacters(const CViewParams& params, int32_t fallback);
int32_t ReadTextDigits(const CViewParams& params, int32_t fallback);
int32_t ReadTextLines(const CViewParams& params, int32_t fallback);
int32_t ReadMaxCharacters(const CViewParams& params, int32_t fallback);
int32_t ReadGrowAnchor(const CViewParams& params, int32_t fallback);
int32_t ReadMinGrowWidth(const CViewParams& params, int32_t fallback);
int32_t ReadMaxGrowWidth(const CViewParams& params, int32_t fallback);
int32_t ReadMinGrowLines(const CViewParams& params, int32_t fallback);
int32_t ReadMaxGrowLines(const CViewParams& params, int32_t fallback);
int32_t ReadControlSize(const CViewParams& params, int32_t fallback);
int32_t ReadControlOrient(const CViewParams& params, int32_t fallback);
int32_t ReadButtonKind(const CViewParams& params, int32_t fallback);
int32_t ReadButtonValue(const CViewParams& params, int32_t fallback);
int32_t ReadButtonStyle(const CViewParams& params, int32_t fallback);
int32_t ReadDecimalDigits(const CViewParams& params, int32_t fallback);
int32_t ReadMaxItems(const CViewParams& params, int32_t fallback);
int32_t ReadSliderPositions(const CViewParams& params, int32_t fallback);
int32_t ReadSliderOrientation(const CViewParams& params, int32_t fallback);
int32_t ReadSliderTicks(const CViewParams& params, int32_t fallback);
int32_t ReadScrollbarStyle(const CViewParams& params, int32_t fallback);
int32_t ReadFitInViewCushion(const CViewParams& params, int32_t fallback);
int32_t ReadCellCount(const CViewParams& params, int32_t fallback);
int32_t ReadToolFrame(const CViewParams& params, int32_t fallback);
int32_t ReadEnclosureIndex(const CViewParams& params, int32_t fallback);

bool ReadWindowAutoOpen(const CViewParams& params, bool fallback);
bool ReadCancelButton(const CViewParams& params, bool fallback);
bool ReadTriState(const CViewParams& params, bool fallback);
bool ReadFitInView(const CViewParams& params, bool fallback);
bool ReadProgressAutoHide(const CViewParams& params, bool fallback);
bool ReadSizeLive(const CViewParams& params, bool fallback);
bool ReadSizeFiller(const CViewParams& params, bool fallback);

double ReadNumberValue(const CViewParams& params, double fallback);
double ReadNumberMinimum(const CViewParams& params, double fallback);
double ReadNumberMaximum(const CViewParams& params, double fallback);
double ReadSliderTickLoc(const CViewParams& params, double fallback);
double ReadScrollPage(const CViewParams& params, double fallback);
double ReadScrollButtonIncrement(const CViewParams& params, double fallback);
double ReadScrollPageIncrement(const CViewParams& params, double fallback);
double ReadPopupPosX(const CViewParams& params, double fallback);
double ReadPopupPosY(const CViewParams& params, double fallback);
double ReadMenuPosX(const CViewParams& params, double fallback);
double ReadMenuPosY(const CViewParams& params, double fallback);
double ReadAngleOffset(const CViewParams& params, double fallback);
double ReadAngleRange(const CViewParams& params, double fallback);
double ReadZoom(const CViewParams& params, double fallback);
double ReadZoomMin(const CViewParams& params, double fallback);
double ReadZoomMax(const CViewParams& params, double fallback);

CString ReadText(const CViewParams& params, const CString& fallback);
CString ReadTitle(const CViewParams& params, const CString& fallback);
CString ReadButtonLabel(const CViewParams& params, const CString& fallback);
CPictureSet ReadIcon(const CViewParams& params);
uint32_t ReadViewID(const CViewParams& params, uint32_t fallback);
uint32_t ReadToolSet(const CViewParams& params, uint32_t fallback);

// Chains: the first key found wins.
int32_t ReadFrameSizeLeft(const CViewParams& params, int32_t fallback);
int32_t ReadFrameSizeTop(const CViewParams& params, int32_t fallback);
int32_t ReadFrameSizeRight(const CViewParams& params, int32_t fallback);
int32_t ReadFrameSizeBottom(const CViewParams& params, int32_t fallback);
int32_t ReadTextAlignX(const CViewParams& params, int32_t fallback);
int32_t ReadCellCountX(const CViewParams& params, int32_t fallback);
int32_t ReadCellCountY(const CViewParams& params, int32_t fallback);
int32_t ReadCellSizeX(const CViewParams& params, int32_t fallback);
int32_t ReadCellSizeY(const CViewParams& params, int32_t fallback);
int32_t ReadCellSpacingX(const CViewParams& params, int32_t fallback);
int32_t ReadCellSpacingY(const CViewParams& params, int32_t fallback);
bool ReadDefaultButton(const CViewParams& params, bool fallback);
double ReadMinorIncrement(const CViewParams& params, double fallback);
// Without the key: ten times the minor increment (read with default 1.0).
double ReadMajorIncrement(const CViewParams& params);
double ReadControlValue(const CViewParams& params, double fallback);
double ReadControlMinimum(const CViewParams& params, double fallback);
double ReadControlMaximum(const CViewParams& params, double fallback);
double ReadScaleX(const CViewParams& params, double fallback);
double ReadScaleY(const CViewParams& params, double fallback);
double ReadBaseResolutionX(const CViewParams& params, double fallback);
double ReadBaseResolutionY(const CViewParams& params, double fallback);
double ReadLocalResolutionX(const CViewParams& params, double fallback);
double ReadLocalResolutionY(const CViewParams& params, double fallback);

// Composites; each component falls back to the same component of the default.
platform::ui::Rect ReadFrameSize(const CViewParams& params, const platform::ui::Rect& fallback);
platform::ui::Rect ReadWhiteSpace(const CViewParams& params, const platform::ui::Rect& fallback);
// Left and right swap places in a mirrored layout.
platform::ui::Rect ReadScrollerGap(const CViewParams& params, const platform::ui::Rect& fallback);
platform::ui::Point ReadIconOffset(const CViewParams& params, const platform::ui::Point& fallback);
platform::ui::Point ReadCellCountPoint(const CViewParams& params, const platform::ui::Point& fallback);
platform::ui::Point ReadCellSizePoint(const CViewParams& params, const platform::ui::Point& fallback);
platform::ui::Point ReadCellSpacingPoint(const CViewParams& params, const platform::ui::Point& fallback);

// Fonts: a number under the key names a drawing-tools font kind; else the default.
CFont* ReadFont(const CViewParams& params, const char* key, CFont* fallback);
CFont* ReadTextFont(const CViewParams& params);
CFont* ReadLabelFont(const CViewParams& params);
CFont* ReadBoldLabelFont(const CViewParams& params);
CFont* ReadControlFont(const CViewParams& params);
CFont* ReadPushButtonFont(const CViewParams& params);
CFont* ReadMenuFont(const CViewParams& params);
CFont* ReadMenuBarFont(const CViewParams& params);

// Cushions, from the parsed fields: the side, else its axis, else the plain cushion.
int32_t ReadCushionLeft(const CViewParams& params, int32_t fallback);
int32_t ReadCushionRight(const CViewParams& params, int32_t fallback);
int32_t ReadCushionTop(const CViewParams& params, int32_t fallback);
int32_t ReadCushionBottom(const CViewParams& params, int32_t fallback);

// Option words: the mask key's number (else the default value), each flag key found sets or
// clears its bit, then the forced bits apply.
uint32_t ReadViewOptions(const CViewParams& params, const OptionDefaults& defaults);
uint32_t ReadWindowFeatures(const CViewParams& params, const OptionDefaults& defaults);
uint32_t ReadTextOptions(const CViewParams& params, const OptionDefaults& defaults);
uint32_t ReadStaticOptions(const CViewParams& params, const OptionDefaults& defaults);
uint32_t ReadScrollerAttributes(const CViewParams& params, const OptionDefaults& defaults);
uint32_t ReadNumberFormat(const CViewParams& params, const OptionDefaults& defaults);
uint32_t ReadRadioOptions(const CViewParams& params, const OptionDefaults& defaults);
uint32_t ReadComboOptions(const CViewParams& params, const OptionDefaults& defaults);
uint32_t ReadListOptions(const CViewParams& params, const OptionDefaults& defaults);
uint32_t ReadAngleSliderOptions(const CViewParams& params, const OptionDefaults& defaults);
uint32_t ReadCellOptions(const CViewParams& params, const OptionDefaults& defaults);

// "view_binding" (else the default) with the set and clear bits applied; a mirrored layout
// attaches to the other side.
uint32_t ReadViewBinding(const CViewParams& params, uint32_t fallback, uint32_t set, uint32_t clear);
// The binding's left and right attachments exchanged (right wins when both are set).
uint32_t MirrorBinding(uint32_t binding);

// Hands every tip text found to the view; a "_win" key wins over the plain one.
void ReadViewTips(const CViewParams& params, CView& view);

// The frame of a new view from its solved box and cushions; with a parent, in the parent's
// interior (or that interior itself when "frame_interior" names one).
platform::ui::Rect ReadViewFrame(const CViewParams& params, const CView* parent);
int32_t ReadViewWidth(const CViewParams& params, const CView* parent);
int32_t ReadViewHeight(const CViewParams& params, const CView* parent);

// Exchanges the frames of two views, each in its parent's coordinates.
void SwapFrames(CView& a, CView& b);
// from + round((to - from) * sin(t * pi/2)), kept within [from, to].
int32_t EaseSine(int32_t from, int32_t to, double t);

}  // namespace Tarvik
