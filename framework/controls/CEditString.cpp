/*
 * Wraps the native Windows edit control as a pane that edits text, filters keys, grows with its
 * content and reports to a supervisor. The constructors meet in CreateEditWindow, which bounds the
 * layout's numbers, makes the native control and fits the frame. Gaining or losing the target,
 * activation or enabling switches the editing state; leaving it commits the text. Keys run through
 * HandleKey, which gives each to the window, to an editing command or to the native control. The
 * flags in textState_ tie this together: they hold the options and also mark growing, committing
 * and silent changes, so nested calls neither recurse nor report twice.
 */
#include "framework/controls/CEditString.h"

#include <algorithm>
#include <string>

#include "framework/controls/ClipboardKeys.h"
#include "framework/process/CProcess.h"
#include "framework/core/CService.h"
#include "framework/process/Messages.h"
#include "framework/process/Registries.h"
#include "framework/core/SystemHelpers.h"
#include "framework/graphics/CDrawTools.h"
#include "framework/graphics/CSystemPort.h"
#include "framework/views/CCursor.h"
#include "framework/views/CViewParams.h"
#include "framework/views/CWinClass.h"
#include "framework/views/ViewReaders.h"
#include "platform/controls/Edit.h"

namespace Tarvik {

namespace ui = platform::ui;

namespace {

constexpr uint32_t kFieldViewOptionsOn = kView_TabStop | kView_InvalidOnActivate;
constexpr int32_t kDefaultWhiteSpace = 1;
constexpr int32_t kFrameWidth = 2;
constexpr int32_t kScrollBarAllowance = 17;
constexpr int32_t kScrollZone = 16;
constexpr int32_t kSmallestGrowWidth = 3;
// Layouts are untrusted: white space, grow widths and line counts are held to sizes no
// window reaches, so that no sum over them leaves 32 bits.
constexpr int32_t kMostWhiteSpace = 4096;
// Together with the line limit of 65,536 this bounds what AutoGrow adds up; 1 << 20 is 1,048,576
// pixels.
constexpr int32_t kMostGrowWidth = 1 << 20;
constexpr int32_t kMostGrowLines = 1 << 16;
constexpr uint32_t kOneLineMeasure = 1;
constexpr uint32_t kWrappedMeasure = 5;
constexpr uint32_t kKindControl = 2;

// Virtual keys the filtering looks at.
enum : uint32_t {
    kVkTab = 0x09,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkF1 = 0x70,
    kVkF2 = 0x71,
    kVkF3 = 0x72,
    kVkF4 = 0x73,
    kVkF12 = 0x7B,
    kVkC = 0x43,
    kVkOpenBracket = 0xDB,
};
// Character 3 is also what Ctrl+C produces and 27 what Ctrl+[ produces, so the tests for Enter and
// Escape look at the virtual key as well.
enum : uint32_t { kCharTab = 9, kCharEnter = 3, kCharReturn = 13, kCharEscape = 27 };

uint32_t TextStateOf(uint32_t textOptions)
{
    // Tab and Escape go to the window unless a setter turns that off. The frame option is the one
    // with reversed sense: a field is framed when kEdit_NoFrame is absent.
    uint32_t state = CEditString::kTextPassTab | CEditString::kTextPassEscape;
    if (textOptions & CEditString::kEdit_MultiLine)
        state |= CEditString::kTextMultiLine;
    if (textOptions & CEditString::kEdit_AutoGrow)
        state |= CEditString::kTextAutoGrow;
    if ((textOptions & CEditString::kEdit_NoFrame) == 0)
        state |= CEditString::kTextFramed;
    if (textOptions & CEditString::kEdit_ReadOnly)
        state |= CEditString::kTextReadOnly;
    if (textOptions & CEditString::kEdit_Password)
        state |= CEditString::kTextPassword;
    if (textOptions & CEditString::kEdit_CanScroll)
        state |= CEditString::kTextCanScroll;
    if (textOptions & CEditString::kEdit_ReturnIsEnter)
        state |= CEditString::kTextReturnIsEnter;
    if (textOptions & CEditString::kEdit_IgnoreFKeys)
        state |= CEditString::kTextIgnoreFKeys;
    return state;
}

int32_t LineHeightOf(CSystemPort& port, const CFont& font)
{
    CFontMetrics metrics;
    port.GetFontMetricsOf(font, metrics);
    return metrics.ascent + metrics.descent + metrics.externalLeading;
}

// The new edges of one side of a frame growing to size, the anchor's column or row keeping
// its edge (0 the start, 1 the centre, 2 the end); then slid into [boundLow, boundHigh) and
// each edge clamped into it. 64-bit, since frames come from layouts.
void GrowAlong(int32_t& low32, int32_t& high32, int32_t size, int32_t place, int32_t boundLow, int32_t boundHigh)
{
    // Growing 10..30 to 40 inside 0..100 gives 10..50 from the start and 0..40 about the centre.
    // Keeping the end gives -10..30 at first, which then slides to 0..40.
    int64_t low = low32, high = high32;
    if (place == 1) {
        low += (high - low) / 2 - size / 2;
        high = low + size;
    } else if (place == 2) {
        low = high - size;
    } else {
        high = low + size;
    }
    // std::clamp needs its low bound not to exceed its high one, so reversed bounds collapse to an
    // empty range at boundLow.
    const int64_t bl = boundLow, bh = std::max(boundLow, boundHigh);
    if (high > bh) {
        low -= high - bh;
        high = bh;
    }
    // Tested after the high side, so the start edge wins when the size exceeds the bounds: 10..210
    // in 0..100 slides to -100..100, then to 0..200, and the clamp leaves 0..100.
    if (low < bl) {
        high += bl - low;
        low = bl;
    }
    low32 = static_cast<int32_t>(std::clamp(low, bl, bh));
    high32 = static_cast<int32_t>(std::clamp(high, bl, bh));
}

Rect BoundedWhiteSpace(const Rect& r)
{
    return {std::clamp(r.left, 0, kMostWhiteSpace), std::clamp(r.top, 0, kMostWhiteSpace),
            std::clamp(r.right, 0, kMostWhiteSpace), std::clamp(r.bottom, 0, kMostWhiteSpace)};
}

bool IsProcessInteractive()
{
    CProcess* process = CProcess::Get();
    return process != nullptr && process->IsInteractive();
}

}  // namespace

// ---- construction ----

CEditString::CEditString(CView* parent, const CViewParams& params, bool mostDerived)
    : CSystemControl(parent, params, ReadViewFrame(params, parent), Rect{},
                     ReadViewOptions(params, OptionDefaults{0, kFieldViewOptionsOn, 0}),
                     ReadViewBinding(params, 0, 0, 0), ReadViewID(params, 0), *ReadTextFont(params), mostDerived),
      textState_(TextStateOf(ReadTextOptions(params, OptionDefaults{}))),
      whiteSpace_(
          ReadWhiteSpace(params, {kDefaultWhiteSpace, kDefaultWhiteSpace, kDefaultWhiteSpace, kDefaultWhiteSpace})),
      alignment_(ReadTextAlignX(params, kAlign_Default)), maxCharacters_(ReadMaxCharacters(params, 0)),
      growAnchor_(ReadGrowAnchor(params, kPos_TopLeft)), minGrowWidth_(ReadMinGrowWidth(params, 3)),
      maxGrowWidth_(ReadMaxGrowWidth(params, 128)), minGrowLines_(ReadMinGrowLines(params, 1)),
      maxGrowLines_(ReadMaxGrowLines(params, 3))
{
    CreateEditWindow();
}

// Appearance and options come from the arguments here, but the growth anchor and limits are still
// read from params.
CEditString::CEditString(CView* parent, const CViewParams& params, const Rect& frame, const Rect& whiteSpace,
                         uint32_t options, uint32_t binding, uint32_t id, uint32_t textOptions, const CFont& font,
                         int32_t alignment, int32_t maxCharacters, bool mostDerived)
    : CSystemControl(parent, params, frame, Rect{}, options | kFieldViewOptionsOn, binding, id, font, mostDerived),
      textState_(TextStateOf(textOptions)), whiteSpace_(whiteSpace), alignment_(alignment),
      maxCharacters_(maxCharacters), growAnchor_(ReadGrowAnchor(params, kPos_TopLeft)),
      minGrowWidth_(ReadMinGrowWidth(params, 3)), maxGrowWidth_(ReadMaxGrowWidth(params, 128)),
      minGrowLines_(ReadMinGrowLines(params, 1)), maxGrowLines_(ReadMaxGrowLines(params, 3))
{
    CreateEditWindow();
}

CEditString::CEditString(CView* parent, const Rect& frame, const Rect& whiteSpace, uint32_t options, uint32_t binding,
                         uint32_t id, uint32_t textOptions, const CFont& font, int32_t alignment, int32_t maxCharacters,
                         bool mostDerived)
    : CSystemControl(parent, frame, Rect{}, options | kFieldViewOptionsOn, binding, id, font, mostDerived),
      textState_(TextStateOf(textOptions)), whiteSpace_(whiteSpace), alignment_(alignment),
      maxCharacters_(maxCharacters)
{
    CreateEditWindow();
}

CEditString::~CEditString()
{
    Release();
}

void CEditString::CreateEditWindow()
{
    // The three constructors pass through here, so this is the one place where their numbers are
    // bounded. Growth limits may stay negative at this point; AutoGrow raises them to usable
    // minimums each time it runs.
    whiteSpace_ = BoundedWhiteSpace(whiteSpace_);
    minGrowWidth_ = std::clamp(minGrowWidth_, -kMostGrowWidth, kMostGrowWidth);
    maxGrowWidth_ = std::clamp(maxGrowWidth_, -kMostGrowWidth, kMostGrowWidth);
    minGrowLines_ = std::clamp(minGrowLines_, -kMostGrowLines, kMostGrowLines);
    maxGrowLines_ = std::clamp(maxGrowLines_, -kMostGrowLines, kMostGrowLines);
    const bool framed = (textState_ & kTextFramed) != 0;
    // From here on whiteSpace_ includes the frame: 1 on each side becomes 3. AutoGrow relies on
    // that, and running this step twice would count the frame twice.
    if (framed)
        whiteSpace_ = {whiteSpace_.left + kFrameWidth, whiteSpace_.top + kFrameWidth, whiteSpace_.right + kFrameWidth,
                       whiteSpace_.bottom + kFrameWidth};
    CWindow* window = native::WindowOf(*this);
    // Without a window there is no native control to make. The text and selection methods test for
    // this case, so the object can still be used.
    if (window == nullptr)
        return;
    uint32_t style = ui::kWsChild | ui::kWsClipSiblings;
    // A single-line edit control without horizontal auto-scrolling would refuse text wider than
    // itself; a multi-line one wraps and scrolls vertically instead.
    if (textState_ & kTextMultiLine) {
        style |= ui::kEsMultiline | ui::kEsAutoVScroll;
        if (textState_ & kTextCanScroll)
            style |= ui::kWsVScroll;
    } else {
        style |= ui::kEsAutoHScroll;
    }
    // Any other alignment adds no style, which leaves the edit control at its own default, the
    // left.
    if (alignment_ == kAlign_Center)
        style |= ui::kEsCenter;
    else if (alignment_ == kAlign_Right)
        style |= ui::kEsRight;
    if (textState_ & kTextReadOnly)
        style |= ui::kEsReadOnly;
    if (textState_ & kTextPassword)
        style |= ui::kEsPassword;
    CreateNativeWindow(ui::kEditClassName, style, framed ? ui::kWsExClientEdge : 0u, kKindControl, window->GetHandle());
    ui::HWND edit = GetNativeWindow();
    // The low word is the left margin and the high word the right one, each 1 pixel.
    ui::SendMessage(edit, ui::kEmSetMargins, ui::kEcLeftMargin | ui::kEcRightMargin, 1 | (1 << 16));
    Rect frame;
    GetFrameRect(frame);
    // A frame of 100 by 20 gives a text area from 1 to 99 across and the full 20 down. Only
    // multi-line edit controls act on this message.
    Rect formatting{1, 0, frame.right - frame.left - 1, frame.bottom - frame.top};
    ui::SendMessage(edit, ui::kEmSetRect, 0, reinterpret_cast<ui::LPARAM>(&formatting));
    SyncNativeState();
    // Comes last because AutoGrow gives up while there is no native window.
    AutoGrow();
}

// ---- state ----

void CEditString::SetTextStateBits(uint32_t bits, bool on)
{
    textState_ = on ? (textState_ | bits) : (textState_ & ~bits);
}

bool CEditString::IsLiveForUser()
{
    return IsProcessInteractive() && IsShown() && IsEnabled() && IsActive();
}

// The words sent are 1 when editing begins, 2 when the text changes and 4 when it is committed. A
// field whose id is 0 sends none of them, though its change callback still runs.
void CEditString::SendValueWord(uint32_t word)
{
    if (GetID() == 0)
        return;
    CValueMessage message(this, GetID(), word);
    PassValueUp(message);
}

bool CEditString::IsEditing() const
{
    return (textState_ & kTextEditing) != 0;
}

// Only real transitions count, so repeated calls from the target, activation and enabling handlers
// give one begin and one end. The bit changes before the notice goes out, so a handler that asks
// IsEditing sees the new state. Editing ends even if the commit is refused, since EndEditing drops
// the result.
void CEditString::SetEditing(bool editing)
{
    if (editing) {
        if (IsEditing())
            return;
        SetBit(kTextEditing, true);
        NotifyEditBegin();
    } else {
        if (!IsEditing())
            return;
        SetBit(kTextEditing, false);
        EndEditing();
    }
}

// ---- the text ----

void CEditString::GetText(CString& out) const
{
    GetControlText(out);
}

void CEditString::SetText(const CString& text, bool localize, bool now)
{
    const CString old = GetText();
    CString replacement(text);
    if (localize)
        replacement.Localize();
    // An equal text is not written again, which spares the native control an update; the selection
    // and the redraw below happen either way.
    if (GetNativeWindow() != nullptr && !(replacement == old)) {
        // While both bits are on, the change notice that writing the text sets off sends no word
        // 2, and Commit returns at once. The earlier state is kept because SetText may be called
        // from the change callback, when both bits are already on and must stay on afterwards.
        const uint32_t saved = textState_ & (kTextNotificationsSuppressed | kTextCommitting);
        SetBit(kTextNotificationsSuppressed | kTextCommitting, true);
        std::u16string wide;
        replacement.GetWString(wide);
        // A native field not made yet or gone shows no text; the control keeps its own.
        (void)ui::SetWindowTextW(GetNativeWindow(), wide);
        AutoGrow();
        textState_ = (textState_ & ~(kTextNotificationsSuppressed | kTextCommitting)) | saved;
    }
    SelectAll();
    if (IsShown())
        DrawOwnDrawNow(now);
}

uint32_t CEditString::GetTextLength() const
{
    return GetText().GetLength();
}

bool CEditString::CanInsertCharacter() const
{
    if (maxCharacters_ < 1)
        return true;
    // Typing replaces the selection, so selected characters do not count. With a limit of 5 and 5
    // characters present, typing is refused, but with 2 of them selected the count is 3 and a
    // character fits. A limit below 1 means no limit.
    int64_t count = GetTextLength();
    int32_t start = 0, end = 0;
    GetSelection(start, end);
    if (end > start)
        count = std::max<int64_t>(count - (end - start), 0);
    return count < maxCharacters_;
}

bool CEditString::HasSelection() const
{
    int32_t start = 0, end = 0;
    GetSelection(start, end);
    return end > start;
}

void CEditString::GetSelection(int32_t& start, int32_t& end) const
{
    start = end = 0;
    if (GetNativeWindow() == nullptr)
        return;
    uint32_t s = 0, e = 0;
    // The positions are fetched through pointers because the message's return value packs them
    // into 16 bits each, too few for a long text.
    ui::SendMessage(GetNativeWindow(), ui::kEmGetSel, reinterpret_cast<ui::WPARAM>(&s),
                    reinterpret_cast<ui::LPARAM>(&e));
    start = static_cast<int32_t>(s);
    end = static_cast<int32_t>(e);
}

void CEditString::SetSelection(int32_t start, int32_t end)
{
    if (GetNativeWindow() != nullptr)
        ui::SendMessage(GetNativeWindow(), ui::kEmSetSel, static_cast<ui::WPARAM>(start), static_cast<ui::LPARAM>(end));
}

void CEditString::SelectAll()
{
    // To the edit control, a start of 0 with an end of -1 means the whole text.
    SetSelection(0, -1);
}

int32_t CEditString::GetLineCount() const
{
    if ((textState_ & kTextMultiLine) == 0 || GetNativeWindow() == nullptr)
        return 1;
    const auto lines = static_cast<int32_t>(ui::SendMessage(GetNativeWindow(), ui::kEmGetLineCount, 0, 0));
    return lines == 0 ? 1 : lines;
}

// ---- growth ----

bool CEditString::IsAutoGrow() const
{
    return (textState_ & kTextAutoGrow) != 0;
}

void CEditString::SetAutoGrow(bool autoGrow)
{
    SetBit(kTextAutoGrow, autoGrow);
    // Turning growth on fits the frame at once; turning it off leaves the frame at its present
    // size.
    AutoGrow();
}

void CEditString::SetGrowLimits(int32_t anchor, int32_t minWidth, int32_t maxWidth, int32_t minLines, int32_t maxLines)
{
    growAnchor_ = anchor;
    // Each maximum is bounded by the minimum just settled, so the order matters: a minimum of 50
    // with a maximum of 20 ends as 50 and 50.
    minGrowWidth_ = std::clamp(minWidth, kSmallestGrowWidth, kMostGrowWidth);
    maxGrowWidth_ = std::clamp(maxWidth, minGrowWidth_, kMostGrowWidth);
    minGrowLines_ = std::clamp(minLines, 1, kMostGrowLines);
    maxGrowLines_ = std::clamp(maxLines, minGrowLines_, kMostGrowLines);
    AutoGrow();
}

void CEditString::AutoGrow()
{
    const bool multiLine = (textState_ & kTextMultiLine) != 0;
    const int32_t minW = std::max(minGrowWidth_, kSmallestGrowWidth) + (multiLine ? 4 : 0);
    const int32_t maxW = std::max(maxGrowWidth_, minW);
    const int32_t minL = std::max(minGrowLines_, 1);
    const int32_t maxL = std::max(maxGrowLines_, minL);
    // The kTextGrowing test stops recursion: moving the frame or touching the selection can send
    // notifications that lead back here. Both early returns come before the bit is set, so it
    // cannot be left on by them.
    if (GetNativeWindow() == nullptr || !IsAutoGrow() || (textState_ & kTextGrowing) != 0)
        return;
    CSystemPort* port = GetPort();
    CView* parent = GetParent();
    if (port == nullptr || parent == nullptr)
        return;
    SetBit(kTextGrowing, true);
    const CString text = GetText();
    const bool framed = (textState_ & kTextFramed) != 0;
    const int32_t least = framed ? 6 : 2;
    // For a framed field with white space of 1 the stored sides are 3 and 3, which just meets the
    // least of 6.
    const int32_t h = std::max(whiteSpace_.left + whiteSpace_.right, least);
    const int32_t v = std::max(whiteSpace_.top + whiteSpace_.bottom, least);
    Rect bounds;
    parent->GetFrameRect(bounds);

    int32_t measured = 0;
    int32_t w = minW;
    // An empty text keeps the minimum width and leaves measured at 0, so it counts as fitting
    // below.
    if (!text.IsEmpty()) {
        if (multiLine) {
            platform::gdi::Size size{};
            // Wrapping is measured at the greatest width allowed, so the frame widens first and
            // the text breaks into more lines only beyond that.
            port->MeasureTextBox(size, text, GetFont(), maxW, kWrappedMeasure);
            measured = size.cx + 4;
        } else {
            measured = port->MeasureTextWith(text, GetFont(), kOneLineMeasure) + 4;
        }
        w = std::clamp(measured, minW, maxW);
    }
    // A framed single-line text 36 wide measures 40 with its allowance; within limits of 3 to 128,
    // and with sides adding up to 6, the frame becomes 46 wide.
    int32_t width = h + w;
    if (multiLine && (textState_ & kTextCanScroll))
        width += kScrollBarAllowance;

    // The anchor's remainder by 3 is its column and the quotient its row, so 5 means the end
    // column and the middle row. An anchor outside the range grows from the top left.
    const bool anchorKnown = growAnchor_ >= kPos_TopLeft && growAnchor_ <= kPos_BottomRight;
    Rect frame;
    GetFrameInParent(frame);
    if (frame.right - frame.left != width) {
        GrowAlong(frame.left, frame.right, width, anchorKnown ? growAnchor_ % 3 : 0, bounds.left, bounds.right);
        MoveFrameTo(frame);
    }
    if (!multiLine) {
        if (measured <= maxW) {
            // A text that fits is shown from its beginning.
            int32_t start = 0, end = 0;
            // The selection is read first and put back afterwards, so moving to the start does not
            // cost the user the selection.
            GetSelection(start, end);
            SetSelection(0, 0);
            SetSelection(start, end);
        }
    } else {
        // The lines are counted after the width has been applied, since a new width changes the
        // wrapping. Five lines under a limit of 3 count as 3; at 13 pixels each, with 6 of white
        // space, the height is 45.
        const int64_t lines = std::clamp(GetLineCount(), minL, maxL);
        const auto height =
            static_cast<int32_t>(std::min<int64_t>(lines * LineHeightOf(*port, GetFont()) + v, 0x3FFFFFFF));
        GetFrameInParent(frame);
        if (frame.bottom - frame.top != height) {
            GrowAlong(frame.top, frame.bottom, height, anchorKnown ? growAnchor_ / 3 : 0, bounds.top, bounds.bottom);
            MoveFrameTo(frame);
        }
    }
    SetBit(kTextGrowing, false);
}

// ---- setters ----

void CEditString::SetChangeCallback(EditChangeCallback callback, uint32_t data)
{
    changeCallback_ = callback;
    callbackData_ = data;
}

void CEditString::ClearChangeCallback()
{
    changeCallback_ = nullptr;
    callbackData_ = 0;
}

// Matters only for a multi-line field; in a single-line one Return commits anyway.
void CEditString::SetReturnIsEnter(bool on)
{
    SetBit(kTextReturnIsEnter, on);
}
// On, F1 to F12 go to the window; off, F2, F3 and F4 cut, copy and paste.
void CEditString::SetIgnoreFKeys(bool on)
{
    SetBit(kTextIgnoreFKeys, on);
}
void CEditString::SetPassTab(bool on)
{
    SetBit(kTextPassTab, on);
}
void CEditString::SetPassEnter(bool on)
{
    SetBit(kTextPassEnter, on);
}
void CEditString::SetPassReturn(bool on)
{
    SetBit(kTextPassReturn, on);
}
void CEditString::SetPassEscape(bool on)
{
    SetBit(kTextPassEscape, on);
}
void CEditString::SetPassHorizontalArrows(bool on)
{
    SetBit(kTextPassHorizontalArrows, on);
}
// An owner such as CEditSlider turns this on to receive Up and Down itself while the field is
// being edited.
void CEditString::SetPassVerticalArrows(bool on)
{
    SetBit(kTextPassVerticalArrows, on);
}
void CEditString::SetPassRefusedCharacters(bool on)
{
    SetBit(kTextPassRefusedCharacters, on);
}

// ---- edit commands ----

void CEditString::SetCanUndo(bool /*canUndo*/) {}

bool CEditString::CanUndo() const
{
    return false;
}

bool CEditString::CanPaste() const
{
    // Windows converts between its text formats on demand, so testing for the plain one also finds
    // Unicode text.
    return (textState_ & kTextReadOnly) == 0 && ui::IsClipboardFormatAvailable(ui::kCfText);
}

void CEditString::Undo()
{
    if (GetNativeWindow() != nullptr && ui::SendMessage(GetNativeWindow(), ui::kEmCanUndo, 0, 0) != 0)
        ui::SendMessage(GetNativeWindow(), ui::kEmUndo, 0, 0);
}

void CEditString::Cut()
{
    // HasSelection is false without a native window, so it also guards the message.
    if ((textState_ & kTextReadOnly) == 0 && HasSelection())
        ui::SendMessage(GetNativeWindow(), ui::kMsgCut, 0, 0);
}

void CEditString::Copy()
{
    if (HasSelection())
        ui::SendMessage(GetNativeWindow(), ui::kMsgCopy, 0, 0);
}

void CEditString::Paste()
{
    if ((textState_ & kTextReadOnly) == 0 && GetNativeWindow() != nullptr)
        ui::SendMessage(GetNativeWindow(), ui::kMsgPaste, 0, 0);
}

void CEditString::Clear()
{
    if ((textState_ & kTextReadOnly) == 0 && HasSelection())
        ui::SendMessage(GetNativeWindow(), ui::kMsgClear, 0, 0);
}

// ---- value messages ----

void CEditString::NotifyEditBegin()
{
    SendValueWord(1);
}

void CEditString::EndEditing()
{
    Commit();
}

void CEditString::NotifyTextChanged()
{
    if ((textState_ & kTextNotificationsSuppressed) == 0)
        SendValueWord(2);
}

bool CEditString::Commit()
{
    // The callback or the supervisor may do something that ends editing and leads back here. The
    // inner call then reports success without a second round.
    if (textState_ & kTextCommitting)
        return true;
    const uint32_t saved = textState_ & (kTextNotificationsSuppressed | kTextCommitting);
    SetBit(kTextNotificationsSuppressed | kTextCommitting, true);
    bool result = true;
    // The callback can refuse the text by returning false. Then no word 4 is sent, and
    // HandleEditKey sends no command either.
    if (changeCallback_ != nullptr)
        result = changeCallback_(this, callbackData_, IsLiveForUser());
    // Sent while both bits are still on, so a supervisor that answers with SetText sets off
    // neither a word 2 nor another commit.
    if (result)
        SendValueWord(4);
    textState_ = (textState_ & ~(kTextNotificationsSuppressed | kTextCommitting)) | saved;
    return result;
}

bool CEditString::SendCommand()
{
    if (GetID() == 0)
        return false;
    // The result tells whether somebody up the chain took the command; an id of 0 counts as not
    // taken.
    CCommandMessage message(this, GetID());
    return PassCommandUp(message);
}

// ---- keys ----

bool CEditString::PassKeyToWindow(const CKeyboardMessage& message)
{
    const uint32_t vk = message.key.virtualKey;
    if (message.id == ids::messageKeyDown) {
        // Tab navigation runs on the key-down: with its character alone a field could never
        // be left by Tab.
        if (vk == kVkTab && (textState_ & kTextPassTab) && (message.modifiers.bits & CModifierKeys::kControl) == 0)
            return true;
        if ((vk == kVkLeft || vk == kVkRight) && (textState_ & kTextPassHorizontalArrows))
            return true;
        if ((vk == kVkUp || vk == kVkDown) && (textState_ & kTextPassVerticalArrows))
            return true;
        return vk >= kVkF1 && vk <= kVkF12 && (textState_ & kTextIgnoreFKeys);
    }
    if (message.id != ids::messageKeyChar)
        return false;
    // The remaining tests concern typed characters. The two with a virtual key keep Ctrl+C and
    // Ctrl+[ in the field although they carry the codes of Enter and Escape.
    const uint32_t c = message.key.character;
    if (c == kCharTab && (textState_ & kTextPassTab))
        return true;
    if (c == kCharEnter && vk != kVkC && (textState_ & kTextPassEnter))
        return true;
    if (c == kCharReturn && (textState_ & kTextPassReturn))
        return true;
    if (c == kCharEscape && vk != kVkOpenBracket && (textState_ & kTextPassEscape))
        return true;
    // Runs before HandleEditKey, so with this option on, a character that a derived field refuses
    // goes to the window before it can commit or edit anything.
    return (textState_ & kTextPassRefusedCharacters) && !IsAcceptedCharacter(message);
}

bool CEditString::IsAcceptedCharacter(const CKeyboardMessage& message)
{
    return message.id == ids::messageKeyChar;
}

bool CEditString::HandleEditKey(const CKeyboardMessage& message, bool& passToWindow)
{
    passToWindow = false;
    if (HandleClipboardKey(*this, message, true))
        return true;
    if (message.id == ids::messageKeyDown && (textState_ & kTextIgnoreFKeys) == 0) {
        switch (message.key.virtualKey) {
            case kVkF2: Cut(); return true;
            case kVkF3: Copy(); return true;
            // F4 is used up even when there is nothing to paste, so it does not reach the window
            // as another command.
            case kVkF4:
                if (CanPaste())
                    Paste();
                return true;
            default: break;
        }
    }
    if (message.id == ids::messageKeyChar) {
        const uint32_t c = message.key.character;
        const bool enter = c == kCharEnter && message.key.virtualKey != kVkC;
        const bool commitsOnReturn =
            c == kCharReturn && ((textState_ & kTextMultiLine) == 0 || (textState_ & kTextReturnIsEnter) != 0);
        if (enter || commitsOnReturn) {
            // A refused commit swallows the key. After a successful one the key goes on to the
            // window only if nobody took the field's command.
            if (Commit())
                passToWindow = !SendCommand();
            return true;
        }
    }
    return false;
}

ui::LRESULT CEditString::KeyToWindow(const CNativeMessage& r)
{
    return CSystemControl::HandleKey(r);
}

ui::LRESULT CEditString::HandleKey(const CNativeMessage& r)
{
    const CKeyboardMessage message(r.message, r.wParam, r.lParam, false);
    // Outside editing the field claims no key. PassKeyToWindow is asked before the editing keys,
    // so a passed Return or Enter does not commit here.
    if (!IsEditing() || PassKeyToWindow(message))
        return KeyToWindow(r);
    bool pass = false;
    bool handled = HandleEditKey(message, pass);
    if (!handled) {
        const uint32_t mods = message.modifiers.bits;
        const bool controlOnly = (mods & CModifierKeys::kControl) != 0 && (mods & CModifierKeys::kOption) == 0;
        const uint32_t vk = message.key.virtualKey;
        // Control combinations that HandleEditKey did not use belong to the window, except Control
        // with Left or Right, which the edit control uses to move by words.
        if (controlOnly && vk != kVkLeft && vk != kVkRight)
            return KeyToWindow(r);
        if (message.id == ids::messageKeyChar) {
            if (!IsAcceptedCharacter(message))
                return KeyToWindow(r);
            // Control characters such as Backspace are let through at the limit, or a full field
            // could not be shortened by typing.
            if (!message.key.IsControlCharacter() && !CanInsertCharacter()) {
                Beep();
                handled = true;
            }
        }
    }
    // Tested before handled, because a commit whose command nobody took sets both.
    if (pass)
        return KeyToWindow(r);
    const ui::LRESULT result = handled ? 0 : CallDefaultProc(r);
    ResetKeyRepeat();
    return result;
}

// ---- the pane's operations ----

void CEditString::GetMinimumSize(Point& out) const
{
    out = {0, 0};
    CSystemPort* port = GetContext() != nullptr ? GetPort() : nullptr;
    if (port == nullptr)
        return;
    const bool framed = (textState_ & kTextFramed) != 0;
    // Room for two digits: with "00" 14 pixels wide, a framed field needs 14 + 6 + 2 = 22.
    out.x = port->MeasureTextWith(CString("00"), GetFont(), 0) + (framed ? 6 : 2) + 2;
    out.y = LineHeightOf(*port, GetFont()) + 2 + (framed ? 4 : 0);
}

void CEditString::GetPreferredSize(Point& out) const
{
    out = {0, 0};
    CSystemPort* port = GetContext() != nullptr ? GetPort() : nullptr;
    if (port == nullptr)
        return;
    const bool framed = (textState_ & kTextFramed) != 0;
    // The same sum as the minimum size but with the present text, so the answer changes as the
    // user types.
    out.x = port->MeasureTextWith(GetText(), GetFont(), 0) + (framed ? 6 : 2) + 2;
    out.y = LineHeightOf(*port, GetFont()) + 2 + (framed ? 4 : 0);
}

void CEditString::GetBackgroundInk(const CInk*& out, Point* patternOrigin) const
{
    out = CServiceT<CDrawTools>::Get(true)->GetWindowInk();
    if (patternOrigin != nullptr)
        *patternOrigin = {0, 0};
}

void CEditString::SetCursor(const CMouseLocation& location)
{
    if (!IsEnabled() || !IsActive()) {
        GetArrowCursor().SetCurrent();
        return;
    }
    Rect interior;
    GetInterior(interior);
    // The rightmost 16 pixels of a scrolling field show the arrow, as the scroll bar sits there:
    // with a right edge at 100, from 84 on.
    if ((textState_ & kTextCanScroll) && location.x >= interior.right - kScrollZone)
        GetArrowCursor().SetCurrent();
    else
        GetIBeamCursor().SetCurrent();
}

void CEditString::OnEnabled()
{
    CSystemControl::OnEnabled();
    // Being enabled is not enough to edit; the field must also be active and hold the target.
    // OnActivated makes the matching test when activation comes last.
    if (IsActive() && IsTarget())
        SetEditing(true);
}

void CEditString::OnDisabled()
{
    // Editing ends before the base class is told, so the commit and its messages come first.
    // OnDeactivated and OnResignedTarget keep the same order.
    SetEditing(false);
    CSystemControl::OnDisabled();
}

void CEditString::OnActivated()
{
    CSystemControl::OnActivated();
    if (IsEnabled() && IsTarget())
        SetEditing(true);
}

void CEditString::OnDeactivated()
{
    SetEditing(false);
    CSystemControl::OnDeactivated();
}

bool CEditString::HandleNotification(uint32_t code)
{
    // A native focus change, for instance from a click into the text, makes the field the target
    // here, and so starts editing through OnBecameTarget.
    if (code == ui::kEnSetFocus) {
        BecomeTarget(true);
    } else if (code == ui::kEnChange) {
        // The frame is fitted before the notice, so a supervisor that looks at the field finds it
        // at its new size.
        AutoGrow();
        NotifyTextChanged();
    }
    return false;
}

// ---- the messenger's operations ----

void CEditString::OnMadeTarget()
{
    SelectAll();
}

void CEditString::OnBecameTarget()
{
    CSystemControl::OnBecameTarget();
    if (IsActive())
        SetEditing(true);
}

void CEditString::OnResignedTarget()
{
    SetEditing(false);
    CSystemControl::OnResignedTarget();
}

bool CEditString::HandleCommand(CCommandMessage& msg)
{
    if (!IsEditing())
        return CSystemControl::HandleCommand(msg);
    const uint32_t id = msg.id;
    if (id == ids::commandUndo) {
        if (!CanUndo())
            return CSystemControl::HandleCommand(msg);
        Undo();
        return true;
    }
    // Cut, Copy, Paste and Clear count as handled even when they change nothing, for example in a
    // read-only field, so no other handler acts on a different target.
    if (id == ids::commandCut) {
        Cut();
        return true;
    }
    if (id == ids::commandCopy) {
        Copy();
        return true;
    }
    if (id == ids::commandPaste) {
        Paste();
        return true;
    }
    if (id == ids::commandClear) {
        Clear();
        return true;
    }
    if (id == ids::commandSelectAll) {
        SelectAll();
        return true;
    }
    return CSystemControl::HandleCommand(msg);
}

bool CEditString::HandleMenu(CMenuMessage& msg)
{
    if (!IsEditing())
        return CSystemControl::HandleMenu(msg);
    const uint32_t id = msg.id;
    const bool writable = (textState_ & kTextReadOnly) == 0;
    if (id == ids::menuEdit || id == ids::commandSelectAll) {
        msg.SetEnabled(true);
        return true;
    }
    if (id == ids::commandUndo || id == ids::commandRedo) {
        if (!CanUndo())
            return CSystemControl::HandleMenu(msg);
        msg.SetEnabled(id == ids::commandUndo);
        return true;
    }
    // These are the conditions Cut and Clear test themselves, so an enabled item has something to
    // work on.
    if (id == ids::commandCut || id == ids::commandClear) {
        msg.SetEnabled(writable && HasSelection());
        return true;
    }
    if (id == ids::commandCopy) {
        msg.SetEnabled(HasSelection());
        return true;
    }
    if (id == ids::commandPaste) {
        msg.SetEnabled(CanPaste());
        return true;
    }
    return CSystemControl::HandleMenu(msg);
}

// ---- measuring ----

void MeasureEditField(CView* container, CViewParams& params)
{
    const bool widthUnset = params.width == CViewParams::kUnset;
    const bool heightUnset = params.height == CViewParams::kUnset;
    if (!widthUnset && !heightUnset)
        return;
    CSystemPort* port = container != nullptr ? container->GetPort() : nullptr;
    const uint32_t options = ReadTextOptions(params, OptionDefaults{});
    // Unlike whiteSpace_ after construction, this white space does not include the frame, which is
    // added separately below.
    const Rect space = BoundedWhiteSpace(
        ReadWhiteSpace(params, {kDefaultWhiteSpace, kDefaultWhiteSpace, kDefaultWhiteSpace, kDefaultWhiteSpace}));
    const CFont& font = *ReadTextFont(params);
    const int32_t frame = (options & CEditString::kEdit_NoFrame) ? 0 : kFrameWidth;
    CFontMetrics metrics;
    int32_t zero = 0;
    if (port != nullptr) {
        port->GetFontMetricsOf(font, metrics);
        zero = port->MeasureTextWith(CString("0"), font, 0);
    }
    // Counts come from a layout text: keep the products inside 32 bits.
    auto scaled = [](int64_t count, int64_t unit) {
        // 1,000,000 times 7,000 gives 1,073,741,823 instead of overflowing, and a negative product
        // gives 0. With a unit of 1 it only bounds a sum.
        return static_cast<int32_t>(std::clamp<int64_t>(count * unit, 0, 0x3FFFFFFF));
    };
    if (widthUnset) {
        int32_t width = std::max(ReadTextWidth(params, 0), zero);
        const int32_t digits = ReadTextDigits(params, 0);
        if (digits > 0)
            width = std::max(width, scaled(digits, zero));
        const int32_t characters = ReadTextCharacters(params, 0);
        if (characters > 0)
            width = std::max(width, scaled(characters, metrics.maxCharWidth));
        // Ten digits of 7 pixels in a framed field with white space of 1 and no pad give 70 + 2 +
        // 4 + 2 = 78.
        params.width = scaled(int64_t{width} + space.left + space.right + 2 * frame + 2 + ReadPadWidth(params, 0), 1);
    }
    if (heightUnset) {
        const int32_t lines = std::max(ReadTextLines(params, 1), 1);
        // One 13-pixel line in the same field gives 13 + 2 + 4 = 19.
        params.height = scaled(int64_t{scaled(lines, metrics.ascent + metrics.descent + metrics.externalLeading)} +
                                   space.top + space.bottom + 2 * frame + ReadPadHeight(params, 0),
                               1);
    }
}

template <>
void CPaneBuilder<CEditString>::Measure(CView* container, CViewParams& params)
{
    // Runs first, so the base measurement finds width and height already filled in.
    MeasureEditField(container, params);
    CPaneBuilder<CSystemControl>::Measure(container, params);
}

}  // namespace Tarvik
