/*
 * Turns a layout's parameters into the values that views are built from: numbers, texts, fonts,
 * option words, bindings, tips and frames. Two schemes are shared through the helpers at the top:
 * a chain, where the first key present wins and the fallback comes last, and an option word, where
 * a mask is read and named flags then adjust it. Single-key readers come from macros, and
 * composites are put together from the chains one coordinate at a time. No state is kept between
 * calls; ReadViewTips and SwapFrames act on the views passed in, while the other readers just
 * return a value.
 */
#include "framework/views/ViewReaders.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CFont.h"
#include "framework/views/CView.h"
#include "framework/views/CViewParams.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

using platform::ui::Point;
using platform::ui::Rect;

namespace {

// Marks a parsed field for which the layout gave no value. Zero is an ordinary value and does not
// count as unset.
constexpr int32_t kUnsetField = CViewParams::kUnset;

// Keys are listed from the most specific to the most general, and the search stops at the first
// one present. A specific key that holds 0 therefore still beats a general key that holds 5.
int32_t FirstInt(const CViewParams& params, std::initializer_list<const char*> keys, int32_t fallback)
{
    int32_t value = 0;
    for (const char* key : keys)
        if (params.FindInt(key, value))
            return value;
    return fallback;
}

double FirstNumber(const CViewParams& params, std::initializer_list<const char*> keys, double fallback)
{
    double value = 0.0;
    for (const char* key : keys)
        if (params.FindNumber(key, value))
            return value;
    return fallback;
}

// An explicit false also ends the search: with the first key false and the second true, the answer
// is false.
bool FirstBool(const CViewParams& params, std::initializer_list<const char*> keys, bool fallback)
{
    bool value = false;
    for (const char* key : keys)
        if (params.FindBool(key, value))
            return value;
    return fallback;
}

// The first of the parsed fields that is set, else the fallback.
int32_t FirstSetField(std::initializer_list<int32_t> fields, int32_t fallback)
{
    // Works on fields already parsed into the parameters, where being unset is shown by a marker
    // value instead of a missing key.
    for (int32_t field : fields)
        if (field != kUnsetField)
            return field;
    return fallback;
}

// Layout numbers are untrusted, so frame arithmetic is done wide and clamped once.
int32_t ClampFrameCoordinate(int64_t value)
{
    // A coordinate past the 32-bit range stops at its end: 3000000000 becomes 2147483647 instead
    // of wrapping to a negative number.
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// One row of an option table: the layout key and the bit it controls in the word.
struct OptionFlag {
    const char* key;
    uint32_t bit;
    bool inverted = false;  // true clears the bit, false sets it
};

// Builds the word in layers: the mask key or the default value, then the flags present, then the
// forced bits. With mask 0x5, flag 0x4 false and flag 0x2 true, the word becomes 0x3; forceOff 0x1
// and forceOn 0x8 then make it 0xA. Flags missing from the layout leave their bits as the mask had
// them.
uint32_t ReadOptionWord(const CViewParams& params, const char* maskKey, std::initializer_list<OptionFlag> flags,
                        const OptionDefaults& defaults)
{
    // The default passes through a signed integer and back, which keeps its bits, the top one
    // included.
    uint32_t result = static_cast<uint32_t>(params.GetInt(maskKey, static_cast<int32_t>(defaults.value)));
    bool on = false;
    for (const OptionFlag& flag : flags)
        if (params.FindBool(flag.key, on)) {
            // For a plain flag true sets the bit; for an inverted one false sets it and true
            // clears it.
            if (on != flag.inverted)
                result |= flag.bit;
            else
                result &= ~flag.bit;
        }
    // The forced-on bits are added last, so a bit named in both sets ends up on. Neither set can
    // be overridden by the layout.
    return (result & ~defaults.forceOff) | defaults.forceOn;
}

CFont* UIFont()
{
    return CDrawTools::GetFontByKind(kFont_UI);
}

}  // namespace

// Mirroring needs the right-to-left environment and no objection from the layout, which may object
// through the parsed field or through the key. ReadScrollerGap and ReadViewBinding both ask here,
// so gaps and bindings turn together.
bool IsMirroredLayout(const CViewParams& params)
{
    return RTL_IsRTL() != 0 && !params.alwaysL2R && !params.GetBool("alwaysL2R", false);
}

// ---- single keys ----

#define KV_INT_READER(name, key)                                                                                       \
    int32_t Read##name(const CViewParams& params, int32_t fallback)                                                    \
    {                                                                                                                  \
        return params.GetInt(key, fallback);                                                                           \
    }
#define KV_BOOL_READER(name, key)                                                                                      \
    bool Read##name(const CViewParams& params, bool fallback)                                                          \
    {                                                                                                                  \
        return params.GetBool(key, fallback);                                                                          \
    }
#define KV_NUMBER_READER(name, key)                                                                                    \
    double Read##name(const CViewParams& params, double fallback)                                                      \
    {                                                                                                                  \
        return params.GetNumber(key, fallback);                                                                        \
    }

// Each line defines a whole function: the PadWidth line makes ReadPadWidth(params, fallback),
// which reads "pad_width". Searching for the full function name will not lead to these lines.
// These readers look at one key alone; a value with several spellings needs a chain further down.
KV_INT_READER(ViewBoundsWidth, "view_bounds_width")
KV_INT_READER(ViewBoundsHeight, "view_bounds_height")
KV_INT_READER(WindowStyle, "window_style")
KV_INT_READER(FrameStyle, "frame_style")
KV_INT_READER(InteriorWidth, "interior_width")
KV_INT_READER(InteriorHeight, "interior_height")
KV_INT_READER(PadWidth, "pad_width")
KV_INT_READER(PadHeight, "pad_height")
KV_INT_READER(TextAlignY, "text_align_y")
KV_INT_READER(TextTrim, "text_trim")
KV_INT_READER(TextWidth, "text_width")
KV_INT_READER(TextCharacters, "text_characters")
KV_INT_READER(TextDigits, "text_digits")
KV_INT_READER(TextLines, "text_lines")
KV_INT_READER(MaxCharacters, "max_characters")
KV_INT_READER(GrowAnchor, "grow_anchor")
KV_INT_READER(MinGrowWidth, "min_grow_width")
KV_INT_READER(MaxGrowWidth, "max_grow_width")
KV_INT_READER(MinGrowLines, "min_grow_lines")
KV_INT_READER(MaxGrowLines, "max_grow_lines")
KV_INT_READER(ControlSize, "control_size")
KV_INT_READER(ControlOrient, "control_orient")
KV_INT_READER(ButtonKind, "button_kind")
KV_INT_READER(ButtonValue, "button_value")
KV_INT_READER(ButtonStyle, "button_style")
KV_INT_READER(DecimalDigits, "decimal_digits")
KV_INT_READER(MaxItems, "max_items")
KV_INT_READER(SliderPositions, "slider_positions")
KV_INT_READER(SliderOrientation, "slider_orientation")
KV_INT_READER(SliderTicks, "slider_ticks")
KV_INT_READER(ScrollbarStyle, "scrollbar_style")
KV_INT_READER(FitInViewCushion, "fit_in_view_cushion")
KV_INT_READER(CellCount, "cell_count")
KV_INT_READER(ToolFrame, "tool_frame")
KV_INT_READER(EnclosureIndex, "enclosure_index")

KV_BOOL_READER(WindowAutoOpen, "window_auto_open")
KV_BOOL_READER(CancelButton, "cancel_button")
KV_BOOL_READER(TriState, "tri_state")
KV_BOOL_READER(FitInView, "fit_in_view")
KV_BOOL_READER(ProgressAutoHide, "progress_auto_hide")
KV_BOOL_READER(SizeLive, "size_live")
KV_BOOL_READER(SizeFiller, "size_filler")

KV_NUMBER_READER(NumberValue, "number_value")
KV_NUMBER_READER(NumberMinimum, "number_minimum")
KV_NUMBER_READER(NumberMaximum, "number_maximum")
KV_NUMBER_READER(SliderTickLoc, "slider_tick_loc")
KV_NUMBER_READER(ScrollPage, "scroll_page")
KV_NUMBER_READER(ScrollButtonIncrement, "scroll_button_increment")
KV_NUMBER_READER(ScrollPageIncrement, "scroll_page_increment")
KV_NUMBER_READER(PopupPosX, "popup_pos_x")
KV_NUMBER_READER(PopupPosY, "popup_pos_y")
KV_NUMBER_READER(MenuPosX, "menu_pos_x")
KV_NUMBER_READER(MenuPosY, "menu_pos_y")
KV_NUMBER_READER(AngleOffset, "angle_offset")
KV_NUMBER_READER(AngleRange, "angle_range")
KV_NUMBER_READER(Zoom, "zoom")
KV_NUMBER_READER(ZoomMin, "zoom_min")
KV_NUMBER_READER(ZoomMax, "zoom_max")

#undef KV_INT_READER
#undef KV_BOOL_READER
#undef KV_NUMBER_READER

CString ReadText(const CViewParams& params, const CString& fallback)
{
    return params.GetString("text", fallback);
}

CString ReadTitle(const CViewParams& params, const CString& fallback)
{
    return params.GetString("title", fallback);
}

CString ReadButtonLabel(const CViewParams& params, const CString& fallback)
{
    return params.GetString("button_label", fallback);
}

// Takes no fallback, unlike the text readers above, so a caller gets whatever GetIcon answers for
// a missing icon.
CPictureSet ReadIcon(const CViewParams& params)
{
    return params.GetIcon("icon");
}

uint32_t ReadViewID(const CViewParams& params, uint32_t fallback)
{
    return params.GetIDOr("view_id", fallback);
}

uint32_t ReadToolSet(const CViewParams& params, uint32_t fallback)
{
    return params.GetIDOr("tool_set", fallback);
}

// ---- chains ----

int32_t ReadFrameSizeLeft(const CViewParams& params, int32_t fallback)
{
    // The side comes first, then its axis, then the key for all sides. With "frame_size" 4 and
    // "frame_size_x" 2, left and right read 2 while top and bottom read 4.
    return FirstInt(params, {"frame_size_left", "frame_size_x", "frame_size"}, fallback);
}

int32_t ReadFrameSizeTop(const CViewParams& params, int32_t fallback)
{
    return FirstInt(params, {"frame_size_top", "frame_size_y", "frame_size"}, fallback);
}

int32_t ReadFrameSizeRight(const CViewParams& params, int32_t fallback)
{
    return FirstInt(params, {"frame_size_right", "frame_size_x", "frame_size"}, fallback);
}

int32_t ReadFrameSizeBottom(const CViewParams& params, int32_t fallback)
{
    return FirstInt(params, {"frame_size_bottom", "frame_size_y", "frame_size"}, fallback);
}

int32_t ReadTextAlignX(const CViewParams& params, int32_t fallback)
{
    // The horizontal alignment also accepts the plain "text_align" key. The vertical reader above
    // does not, so "text_align" alone leaves the vertical fallback in place.
    return FirstInt(params, {"text_align_x", "text_align"}, fallback);
}

int32_t ReadCellCountX(const CViewParams& params, int32_t fallback)
{
    // The plain "cell_count" key serves both axes, so a layout with that key alone gets a square
    // count.
    return FirstInt(params, {"cell_count_x", "cell_count"}, fallback);
}

int32_t ReadCellCountY(const CViewParams& params, int32_t fallback)
{
    return FirstInt(params, {"cell_count_y", "cell_count"}, fallback);
}

int32_t ReadCellSizeX(const CViewParams& params, int32_t fallback)
{
    return FirstInt(params, {"cell_size_x", "cell_size"}, fallback);
}

int32_t ReadCellSizeY(const CViewParams& params, int32_t fallback)
{
    return FirstInt(params, {"cell_size_y", "cell_size"}, fallback);
}

int32_t ReadCellSpacingX(const CViewParams& params, int32_t fallback)
{
    return FirstInt(params, {"cell_spacing_x", "cell_spacing"}, fallback);
}

int32_t ReadCellSpacingY(const CViewParams& params, int32_t fallback)
{
    return FirstInt(params, {"cell_spacing_y", "cell_spacing"}, fallback);
}

// The two keys are names for the same setting; when a layout has both, "default_button" decides.
bool ReadDefaultButton(const CViewParams& params, bool fallback)
{
    return FirstBool(params, {"default_button", "ok_button"}, fallback);
}

double ReadMinorIncrement(const CViewParams& params, double fallback)
{
    return FirstNumber(params, {"minor_increment", "increment"}, fallback);
}

// Without a key of its own the major step is ten times the minor one: an "increment" of 0.5 gives
// 5.0, and a layout with neither gives 10.0. The caller passes no fallback for that reason.
double ReadMajorIncrement(const CViewParams& params)
{
    double value = 0.0;
    if (params.FindNumber("major_increment", value))
        return value;
    return 10.0 * ReadMinorIncrement(params, 1.0);
}

// Lets one reader serve sliders and number fields; the slider key wins when both are present. The
// minimum and maximum readers below follow the same order, so the three values come from matching
// keys when a layout uses one family throughout.
double ReadControlValue(const CViewParams& params, double fallback)
{
    return FirstNumber(params, {"slider_value", "number_value"}, fallback);
}

double ReadControlMinimum(const CViewParams& params, double fallback)
{
    return FirstNumber(params, {"slider_minimum", "number_minimum"}, fallback);
}

double ReadControlMaximum(const CViewParams& params, double fallback)
{
    return FirstNumber(params, {"slider_maximum", "number_maximum"}, fallback);
}

// A plain "scale" applies to both axes, and an axis key overrides it for that axis alone.
double ReadScaleX(const CViewParams& params, double fallback)
{
    return FirstNumber(params, {"scale_x", "scale"}, fallback);
}

double ReadScaleY(const CViewParams& params, double fallback)
{
    return FirstNumber(params, {"scale_y", "scale"}, fallback);
}

double ReadBaseResolutionX(const CViewParams& params, double fallback)
{
    // The base keys both come before the general ones, so "base_resolution" 72 beats
    // "resolution_x" 144 even though the latter names the axis.
    return FirstNumber(params, {"base_resolution_x", "base_resolution", "resolution_x", "resolution"}, fallback);
}

double ReadBaseResolutionY(const CViewParams& params, double fallback)
{
    return FirstNumber(params, {"base_resolution_y", "base_resolution", "resolution_y", "resolution"}, fallback);
}

double ReadLocalResolutionX(const CViewParams& params, double fallback)
{
    // Has the same order as the base resolution but its own first two keys. A layout that gives
    // only "resolution" therefore gets equal base and local values.
    return FirstNumber(params, {"local_resolution_x", "local_resolution", "resolution_x", "resolution"}, fallback);
}

double ReadLocalResolutionY(const CViewParams& params, double fallback)
{
    return FirstNumber(params, {"local_resolution_y", "local_resolution", "resolution_y", "resolution"}, fallback);
}

// ---- composites ----

Rect ReadFrameSize(const CViewParams& params, const Rect& fallback)
{
    // The sides are filled in the order left, top, right, bottom. Each side falls back by itself,
    // so a layout that gives just one side keeps the other three from the fallback.
    return {ReadFrameSizeLeft(params, fallback.left), ReadFrameSizeTop(params, fallback.top),
            ReadFrameSizeRight(params, fallback.right), ReadFrameSizeBottom(params, fallback.bottom)};
}

Rect ReadWhiteSpace(const CViewParams& params, const Rect& fallback)
{
    // Resolved like the frame size, from side to axis to the common key, again with a separate
    // fallback for each side.
    return {FirstInt(params, {"white_space_left", "white_space_x", "white_space"}, fallback.left),
            FirstInt(params, {"white_space_top", "white_space_y", "white_space"}, fallback.top),
            FirstInt(params, {"white_space_right", "white_space_x", "white_space"}, fallback.right),
            FirstInt(params, {"white_space_bottom", "white_space_y", "white_space"}, fallback.bottom)};
}

Rect ReadScrollerGap(const CViewParams& params, const Rect& fallback)
{
    // Mirroring swaps the keys but not the fallbacks, which are already meant for the physical
    // sides. With "scroller_gap_left" 15 alone and fallbacks of 3 on the left and 5 on the right,
    // a mirrored layout gives 3 on the left and 15 on the right.
    const bool mirrored = IsMirroredLayout(params);
    return {params.GetInt(mirrored ? "scroller_gap_right" : "scroller_gap_left", fallback.left),
            params.GetInt("scroller_gap_top", fallback.top),
            params.GetInt(mirrored ? "scroller_gap_left" : "scroller_gap_right", fallback.right),
            params.GetInt("scroller_gap_bottom", fallback.bottom)};
}

Point ReadIconOffset(const CViewParams& params, const Point& fallback)
{
    // The plain "icon_offset" moves the icon by the same amount on both axes unless an axis key
    // replaces it.
    return {FirstInt(params, {"icon_offset_x", "icon_offset"}, fallback.x),
            FirstInt(params, {"icon_offset_y", "icon_offset"}, fallback.y)};
}

// This reader and the two after it pair the single-axis chains, so a point and its separate
// coordinates are read by the same rules.
Point ReadCellCountPoint(const CViewParams& params, const Point& fallback)
{
    return {ReadCellCountX(params, fallback.x), ReadCellCountY(params, fallback.y)};
}

Point ReadCellSizePoint(const CViewParams& params, const Point& fallback)
{
    return {ReadCellSizeX(params, fallback.x), ReadCellSizeY(params, fallback.y)};
}

Point ReadCellSpacingPoint(const CViewParams& params, const Point& fallback)
{
    return {ReadCellSpacingX(params, fallback.x), ReadCellSpacingY(params, fallback.y)};
}

// ---- fonts ----

CFont* ReadFont(const CViewParams& params, const char* key, CFont* fallback)
{
    // A text under the key reads as the unset number: it names no font kind.
    int32_t kind = 0;
    // The kind is looked at only after the key is found. The fallback arrives already evaluated,
    // so in nested calls such as the menu font's the inner font is looked up even when it goes
    // unused.
    return params.FindInt(key, kind) && kind != kUnsetField ? CDrawTools::GetFontByKind(kind) : fallback;
}

CFont* ReadTextFont(const CViewParams& params)
{
    return ReadFont(params, "text_font", UIFont());
}

CFont* ReadLabelFont(const CViewParams& params)
{
    return ReadFont(params, "label_font", UIFont());
}

// Falls back to the bold interface font, not to "label_font": a layout that changes just the label
// font leaves bold labels as they were.
CFont* ReadBoldLabelFont(const CViewParams& params)
{
    return ReadFont(params, "bold_label_font", CDrawTools::GetFontByKind(kFont_UIBold));
}

CFont* ReadControlFont(const CViewParams& params)
{
    return ReadFont(params, "control_font", UIFont());
}

CFont* ReadPushButtonFont(const CViewParams& params)
{
    return ReadFont(params, "push_button_font", UIFont());
}

// Searches "menu_font", then "control_font", then the interface font, so a layout that sets the
// control font changes its menus too. The menu bar font follows the same path with its own first
// key.
CFont* ReadMenuFont(const CViewParams& params)
{
    return ReadFont(params, "menu_font", ReadControlFont(params));
}

CFont* ReadMenuBarFont(const CViewParams& params)
{
    return ReadFont(params, "menu_bar_font", ReadControlFont(params));
}

// ---- cushions ----

int32_t ReadCushionLeft(const CViewParams& params, int32_t fallback)
{
    // Cushions come from parsed fields, in the order side, axis, common. With cushion 8 and
    // cushionX 4, left and right read 4 while top and bottom read 8. A cushion of 0 is a set value
    // and ends the search.
    return FirstSetField({params.cushionLeft, params.cushionX, params.cushion}, fallback);
}

int32_t ReadCushionRight(const CViewParams& params, int32_t fallback)
{
    return FirstSetField({params.cushionRight, params.cushionX, params.cushion}, fallback);
}

int32_t ReadCushionTop(const CViewParams& params, int32_t fallback)
{
    return FirstSetField({params.cushionTop, params.cushionY, params.cushion}, fallback);
}

int32_t ReadCushionBottom(const CViewParams& params, int32_t fallback)
{
    return FirstSetField({params.cushionBottom, params.cushionY, params.cushion}, fallback);
}

// ---- option words ----

uint32_t ReadViewOptions(const CViewParams& params, const OptionDefaults& defaults)
{
    // No two keys share a bit here, so the order of the rows has no effect on the word. A row
    // added with a bit already in use would make the result depend on that order.
    return ReadOptionWord(params, "view_options",
                          {{"view_invisible", 0x1},
                           {"view_disabled", 0x2},
                           {"view_target", 0x4},
                           {"view_bullseye", 0x8},
                           {"view_tabstop", 0x10},
                           {"view_target_ring", 0x20},
                           {"view_context_click", 0x40},
                           {"view_invalid_on_activate", 0x80},
                           {"view_draw_buffer", 0x100},
                           {"view_draw_parts", 0x200},
                           {"view_chunky_scroll", 0x400},
                           {"view_entire_scroll", 0x800},
                           {"view_big_coordinates", 0x1000},
                           {"view_ignore_mouse_events", 0x2000},
                           {"view_multi_on_mouse_up", 0x4000},
                           {"view_no_focus_on_click", 0x8000},
                           {"view_no_tab_navigate", 0x10000},
                           {"view_supress_surrenders", 0x20000}},
                          defaults);
}

// Rows run in table order, so with "window_can_zoom" true and "window_can_maximize" false, bit
// 0x20 ends clear. Moving these rows would change what such a layout means.
uint32_t ReadWindowFeatures(const CViewParams& params, const OptionDefaults& defaults)
{
    // The zoom and maximize boxes are one bit, as are collapse and minimize: the later key wins.
    return ReadOptionWord(params, "window_features",
                          {{"window_can_close", 0x1},
                           {"window_can_move", 0x2},
                           {"window_can_size", 0x4},
                           {"window_has_size_box", 0x8},
                           {"window_live_resize", 0x10},
                           {"window_can_zoom", 0x20},
                           {"window_can_collapse", 0x40},
                           {"window_can_maximize", 0x20},
                           {"window_can_minimize", 0x40},
                           {"window_can_target", 0x80},
                           {"window_can_bullseye", 0x100},
                           {"window_can_tabstop", 0x200},
                           {"window_open_hidden", 0x400},
                           {"window_auto_delete", 0x800},
                           {"window_disable_owner", 0x1000},
                           {"window_drop_files", 0x2000},
                           {"window_resolution_independent", 0x4000}},
                          defaults);
}

// The inversion applies to the named key and not to the mask: "text_options" 0x4 means no frame,
// just as "text_framed" false does. When the key is absent, the bit stays as the mask or default
// has it.
uint32_t ReadTextOptions(const CViewParams& params, const OptionDefaults& defaults)
{
    // Layouts say whether a field is framed; the word keeps the opposite bit.
    return ReadOptionWord(params, "text_options",
                          {{"text_multi_line", 0x1},
                           {"text_auto_grow", 0x2},
                           {"text_framed", 0x4, true},
                           {"text_read_only", 0x8},
                           {"text_password", 0x10},
                           {"text_can_scroll", 0x20},
                           {"text_return_is_enter", 0x40},
                           {"text_ignore_fkeys", 0x80}},
                          defaults);
}

uint32_t ReadStaticOptions(const CViewParams& params, const OptionDefaults& defaults)
{
    return ReadOptionWord(params, "static_options", {{"static_wrap", 0x1}, {"static_group_title", 0x2}}, defaults);
}

uint32_t ReadScrollerAttributes(const CViewParams& params, const OptionDefaults& defaults)
{
    return ReadOptionWord(params, "scroller_attributes",
                          {{"scroller_horizontal_bar", 0x1},
                           {"scroller_vertical_bar", 0x2},
                           {"scroller_size_box", 0x4},
                           {"scroller_well_frame", 0x8},
                           {"scroller_autohide_scrollbars", 0x10}},
                          defaults);
}

uint32_t ReadNumberFormat(const CViewParams& params, const OptionDefaults& defaults)
{
    return ReadOptionWord(params, "number_format",
                          {{"decimal_number", 0x1},
                           {"decimal_fixed", 0x2},
                           {"integer_pad", 0x4},
                           {"show_plus", 0x8},
                           {"wrap_around", 0x10}},
                          defaults);
}

uint32_t ReadRadioOptions(const CViewParams& params, const OptionDefaults& defaults)
{
    return ReadOptionWord(params, "radio_options", {{"radio_custom_items", 0x1}}, defaults);
}

// Custom items are bit 0x2 here but 0x1 in the radio options, so the two words cannot stand in for
// each other.
uint32_t ReadComboOptions(const CViewParams& params, const OptionDefaults& defaults)
{
    return ReadOptionWord(params, "combo_options", {{"combo_editable", 0x1}, {"combo_custom_items", 0x2}}, defaults);
}

// The selection settings also exist for cells, at other positions: multiple selection is 0x1 here
// and 0x20 in the cell options. A mask must not be carried over from one to the other.
uint32_t ReadListOptions(const CViewParams& params, const OptionDefaults& defaults)
{
    return ReadOptionWord(params, "list_options",
                          {{"list_multi_select", 0x1},
                           {"list_contiguous_select", 0x2},
                           {"list_track_select", 0x4},
                           {"list_track_range", 0x8},
                           {"list_deselect_outside", 0x10}},
                          defaults);
}

uint32_t ReadAngleSliderOptions(const CViewParams& params, const OptionDefaults& defaults)
{
    return ReadOptionWord(
        params, "angle_slider_options",
        {{"angle_slider_clockwise", 0x1}, {"angle_slider_bidirectional", 0x2}, {"angle_slider_pin_value", 0x4}},
        defaults);
}

uint32_t ReadCellOptions(const CViewParams& params, const OptionDefaults& defaults)
{
    return ReadOptionWord(params, "cell_options",
                          {{"cell_flow_right", 0x1},
                           {"cell_one_dimension", 0x2},
                           {"cell_size_variable", 0x4},
                           {"cell_variable_resizes", 0x8},
                           {"cell_fill_empty", 0x10},
                           {"cell_multi_select", 0x20},
                           {"cell_contiguous_select", 0x40},
                           {"cell_track_select", 0x80},
                           {"cell_track_range", 0x100},
                           {"cell_deselect_outside", 0x200}},
                          defaults);
}

// ---- bindings and tips ----

uint32_t MirrorBinding(uint32_t binding)
{
    // Each case returns at once, so a bit just moved to the left is not moved back by the second
    // test. Other bits pass through unchanged.
    if ((binding & kBind_Right) != 0)
        return (binding & ~uint32_t{kBind_Right}) | kBind_Left;
    if ((binding & kBind_Left) != 0)
        return (binding & ~uint32_t{kBind_Left}) | kBind_Right;
    return binding;
}

// The caller's clear and set masks are applied after the layout's value, with set winning where
// both name a bit. Mirroring comes last, so both masks are written for a left-to-right layout: a
// set left bit ends up as right in a mirrored one.
uint32_t ReadViewBinding(const CViewParams& params, uint32_t fallback, uint32_t set, uint32_t clear)
{
    uint32_t binding = static_cast<uint32_t>(params.GetInt("view_binding", static_cast<int32_t>(fallback)));
    binding = (binding & ~clear) | set;
    return IsMirroredLayout(params) ? MirrorBinding(binding) : binding;
}

void ReadViewTips(const CViewParams& params, CView& view)
{
    // Pairs each tip kind with its two keys. The kind numbers are passed to SetTip as they stand,
    // 0 to 2 for the tips and 10 to 12 for the help texts.
    static const struct {
        const char* windowsKey;
        const char* plainKey;
        int32_t kind;
    } kTipKeys[] = {{"view_tip_win", "view_tip", 0},
                    {"view_tip_enabled_win", "view_tip_enabled", 1},
                    {"view_tip_disabled_win", "view_tip_disabled", 2},
                    {"view_help_win", "view_help", 10},
                    {"view_help_enabled_win", "view_help_enabled", 11},
                    {"view_help_disabled_win", "view_help_disabled", 12}};
    CString text;
    // The plain key is tried only when the Windows one is missing. A kind with neither key is
    // skipped, so a tip the view already has for it is not touched.
    for (const auto& tip : kTipKeys)
        if (params.FindString(tip.windowsKey, text) || params.FindString(tip.plainKey, text))
            view.SetTip(text, tip.kind);
}

// ---- frames ----

Rect ReadViewFrame(const CViewParams& params, const CView* parent)
{
    int32_t interiorKind = 0;
    Rect out;
    // A named interior of the parent replaces the whole calculation: position, size and cushions
    // from the layout are then ignored. Without a parent the key is not even looked up.
    if (parent != nullptr && params.FindInt("frame_interior", interiorKind)) {
        parent->GetInteriorOfKind(out, interiorKind);
        return out;
    }
    const int64_t cushionLeft = ReadCushionLeft(params, 0);
    const int64_t cushionTop = ReadCushionTop(params, 0);
    // The cushion moves the edge inward only when a position is given; an unset position is plain
    // 0.
    const int64_t left = params.left != kUnsetField ? params.left + cushionLeft : 0;
    const int64_t top = params.top != kUnsetField ? params.top + cushionTop : 0;
    // Both cushions come off the width. With left 10, width 100 and cushions of 5, the frame runs
    // from 15 to 105, which is 90 wide. An unset width gives an empty frame at the left edge.
    const int64_t right =
        params.width != kUnsetField ? params.width - int64_t{ReadCushionRight(params, 0)} - cushionLeft + left : left;
    const int64_t bottom =
        params.height != kUnsetField ? params.height - int64_t{ReadCushionBottom(params, 0)} - cushionTop + top : top;
    // Layout positions count from the parent's interior, so its top-left corner is added; without
    // a parent they stand as they are.
    int64_t dx = 0, dy = 0;
    if (parent != nullptr) {
        Rect interior;
        parent->GetInterior(interior);
        dx = interior.left;
        dy = interior.top;
    }
    return {ClampFrameCoordinate(left + dx), ClampFrameCoordinate(top + dy), ClampFrameCoordinate(right + dx),
            ClampFrameCoordinate(bottom + dy)};
}

// Gives the width that ReadViewFrame would, but without working out a position: 100 with cushions
// of 5 gives 90. The two must stay in step, including the precedence of "frame_interior".
int32_t ReadViewWidth(const CViewParams& params, const CView* parent)
{
    int32_t interiorKind = 0;
    if (parent != nullptr && params.FindInt("frame_interior", interiorKind)) {
        Rect interior;
        parent->GetInteriorOfKind(interior, interiorKind);
        return ClampFrameCoordinate(int64_t{interior.right} - interior.left);
    }
    if (params.width == kUnsetField)
        return 0;
    // Nothing keeps the result from going negative when the cushions exceed the width: 8 with
    // cushions of 5 gives -2.
    return ClampFrameCoordinate(int64_t{params.width} - ReadCushionLeft(params, 0) - ReadCushionRight(params, 0));
}

// The same rules as for the width, with the top and bottom cushions and the interior's height.
int32_t ReadViewHeight(const CViewParams& params, const CView* parent)
{
    int32_t interiorKind = 0;
    if (parent != nullptr && params.FindInt("frame_interior", interiorKind)) {
        Rect interior;
        parent->GetInteriorOfKind(interior, interiorKind);
        return ClampFrameCoordinate(int64_t{interior.bottom} - interior.top);
    }
    if (params.height == kUnsetField)
        return 0;
    return ClampFrameCoordinate(int64_t{params.height} - ReadCushionTop(params, 0) - ReadCushionBottom(params, 0));
}

void SwapFrames(CView& a, CView& b)
{
    // Both frames are read before either view moves; reading the second after the first move could
    // give back a frame that had already changed.
    Rect frameA, frameB;
    a.GetFrameInParent(frameA);
    b.GetFrameInParent(frameB);
    a.MoveFrameTo(frameB);
    b.MoveFrameTo(frameA);
}

// Moves quickly at first and slows toward the end as t goes from 0 to 1. From 0 to 100, the
// halfway step is about 70.7 before rounding, not 50. Expects from to be no greater than to,
// because the limits below take from as the lower end.
int32_t EaseSine(int32_t from, int32_t to, double t)
{
    // Half pi as a float, widened: the animation steps were tuned against it.
    constexpr double kHalfPi = 1.5707963705062866;
    // Both ends are widened before subtracting, so a distance larger than 32 bits hold does not
    // overflow.
    double value = double(from) + Round((double(to) - double(from)) * std::sin(t * kHalfPi));
    // Written so that a step of NaN lands on an end rather than in an undefined conversion.
    if (!(value <= double(to)))
        value = to;
    if (!(value >= double(from)))
        value = from;
    // The limits above have brought the value between two 32-bit numbers, so this conversion is
    // defined.
    return static_cast<int32_t>(value);
}

}  // namespace Tarvik
