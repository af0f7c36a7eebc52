/*
 * Draws lines and text on a GDI device context and manages its origin, clip and selected tools.
 * Callers work in local coordinates: the window origin maps them to the device, and clip regions
 * are shifted by that origin on their way in and out of the DC. Selecting an ink, pen or font
 * applies it to the DC and remembers it in a member, which later calls such as DrawLine use as
 * their default. Text drawing first puts the DC into a known state with PrepareDC, then selects
 * the font and colour, so that order must be kept. Text is handled as UTF-16, and coordinate sums
 * wrap instead of overflowing.
 */
#include "framework/graphics/CSystemPort.h"

#include "framework/graphics/CDrawTools.h"

#include <cmath>
#include <string>
#include <vector>

#include "framework/graphics/Placement.h"
#include "rtl/Dextrel.h"

namespace Tarvik {

namespace gdi = platform::gdi;

namespace {

// Brush patterns repeat every 8 pixels, so only the low three bits of the distance matter, and the
// result is 0 to 7 even for negative distances. With value 0 and origin 10, -10 & 7 gives 6:
// device pixel 6 is local 16, a multiple of 8, so the pattern stays fixed to local coordinates.
int32_t PatternPhase(int32_t value, int32_t origin)
{
    return WrapSub(value, origin) & 7;
}

// Without kTextMnemonic an ampersand is ordinary text. With it, 0 lets the system underline the
// marked character, while kTextHideMnemonic drops the ampersand without the underline.
uint32_t PrefixFormat(uint32_t options)
{
    if ((options & kTextMnemonic) == 0)
        return gdi::kDtNoPrefix;
    if ((options & kTextHideMnemonic) != 0)
        return gdi::kDtHidePrefix;
    return 0;
}

// Half away from zero; 64-bit so that hostile end points stay defined.
int64_t RoundAwayFromZero(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double r = std::round(v);
    // Huge values are cut to half the 64-bit range, so that adding a 32-bit coordinate afterwards
    // cannot overflow.
    if (r >= 9.0e18)
        return INT64_MAX / 2;
    if (r <= -9.0e18)
        return INT64_MIN / 2;
    return static_cast<int64_t>(r);
}

int32_t SignOf(int64_t v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Keeps the low 32 bits by going through unsigned types, so an end point beyond the 32-bit range
// wraps.
int32_t WrapTo32(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Offsets of the UTF-16 units at which each character starts, and the length at the end.
std::vector<uint32_t> CharacterStarts(const std::u16string& units)
{
    std::vector<uint32_t> starts;
    for (uint32_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // A low surrogate counts as trailing only right after a high one; a lone surrogate starts
        // a character of its own. For one letter followed by one surrogate pair, the result is 0,
        // 1, 3.
        const bool trailing = u >= 0xDC00 && u <= 0xDFFF && i > 0 && units[i - 1] >= 0xD800 && units[i - 1] <= 0xDBFF;
        if (!trailing)
            starts.push_back(i);
    }
    starts.push_back(static_cast<uint32_t>(units.size()));
    return starts;
}

}  // namespace

// Builds the text with keep characters left: mode 1 cuts the start, mode 3 the end, and other
// values the middle. Counts are in characters, so a surrogate pair is never split.
CString TruncationCandidate(const CString& text, uint32_t keep, int32_t mode, const CString& ellipsis)
{
    std::u16string units;
    text.GetWString(units);
    const std::vector<uint32_t> starts = CharacterStarts(units);
    const auto n = static_cast<uint32_t>(starts.size() - 1);
    // Clamped so that the lookups into starts stay in range.
    keep = keep > n ? n : keep;
    auto head = [&](uint32_t count) { return CString(units.data(), starts[count]); };
    auto tail = [&](uint32_t count) {
        const uint32_t from = starts[n - count];
        return CString(units.data() + from, static_cast<uint32_t>(units.size()) - from);
    };
    if (mode == 1)
        return ellipsis + tail(keep);
    if (mode == 3)
        return head(keep) + ellipsis;
    // An odd count gives the extra character to the head: keeping 5 takes 3 from the start and 2
    // from the end.
    return head((keep + 1) / 2) + ellipsis + tail(keep / 2);
}

CSystemPort::CSystemPort()
    : fillInk_(CInk::CInkFromColor(CColor{0}, 0)), framePen_(CPen::CPenWithMode(1, 1, 0)),
      backInk_(CInk::CInkFromColor(CColor{0xFFFFFF}, 0)), font_(0)
{
}

CSystemPort::~CSystemPort() = default;

Point CSystemPort::Origin()
{
    Point p;
    GetOrigin(p);
    return p;
}

// PrepareDC works out the brush phase from the current origin, so it runs after the origin has
// been reset.
void CSystemPort::Reset()
{
    ResetOrigin();
    ResetClip();
    PrepareDC();
}

void CSystemPort::GetOrigin(Point& out)
{
    Point p;
    out = gdi::GetWindowOrgEx(GetDC(), &p) ? p : Point{};
}

// Moving the origin also drops any pattern origin, so SetPatternOrigin has to be called after
// this, not before. The brush origin is in device pixels and does not follow the window origin,
// hence the new phase.
void CSystemPort::SetOrigin(const Point& point)
{
    HDC dc = GetDC();
    // Sets up a DC in hand; it fails only for a dead DC, whose drawing is lost anyway.
    (void)gdi::SetWindowOrgEx(dc, point.x, point.y, nullptr);
    patternOrigin_ = {};
    (void)gdi::SetBrushOrgEx(dc, PatternPhase(0, point.x), PatternPhase(0, point.y), nullptr);
}

void CSystemPort::OffsetOrigin(const Point& delta)
{
    const Point o = Origin();
    SetOrigin({WrapAdd(o.x, delta.x), WrapAdd(o.y, delta.y)});
}

void CSystemPort::UnoffsetOrigin(const Point& delta)
{
    const Point o = Origin();
    SetOrigin({WrapSub(o.x, delta.x), WrapSub(o.y, delta.y)});
}

void CSystemPort::ResetOrigin()
{
    SetOrigin({0, 0});
}

// Device position is local position minus origin: with origin (10, 20), a region at local (15, 25)
// moves to (5, 5). DeviceRegionToLocal is the exact reverse.
void CSystemPort::LocalRegionToDevice(CRegion& region)
{
    const Point o = Origin();
    region.Offset(WrapSub(0, o.x), WrapSub(0, o.y));
}

void CSystemPort::DeviceRegionToLocal(CRegion& region)
{
    const Point o = Origin();
    region.Offset(o.x, o.y);
}

void CSystemPort::GetClip(CRegion& out)
{
    // GetClipRgn answers 1 only when a clip is set, and then copies it into the region given, in
    // device coordinates. With no clip, or on an error, the local bounds stand in, so out is
    // filled either way.
    if (gdi::GetClipRgn(GetDC(), out.GetHandle()) == 1) {
        DeviceRegionToLocal(out);
        return;
    }
    Rect bounds;
    GetLocalBounds(bounds);
    out.SetToRect(bounds);
}

void CSystemPort::SetClip(const CRegion& region)
{
    // Works on a copy because the caller's region must stay in local coordinates. SelectClipRgn
    // takes its own copy, so this one may be destroyed on return.
    CRegion device(region);
    LocalRegionToDevice(device);
    // Sets up a DC in hand; it fails only for a dead DC, whose drawing is lost anyway.
    (void)gdi::SelectClipRgn(GetDC(), device.GetHandle());
}

void CSystemPort::ResetClip()
{
    Rect bounds;
    GetLocalBounds(bounds);
    SetClip(CRegion(bounds));
}

void CSystemPort::SaveOriginAndClip(Point& point, CRegion& region)
{
    GetOrigin(point);
    GetClip(region);
}

// Takes values from SaveOriginAndClip. The clip is converted with the restored point, because it
// was saved in local coordinates relative to that origin. The pattern origin is not part of the
// saved pair and goes back to zero.
void CSystemPort::RestoreOriginAndClip(const Point& point, const CRegion& region)
{
    HDC dc = GetDC();
    patternOrigin_ = {};
    // Sets up a DC in hand; it fails only for a dead DC, whose drawing is lost anyway.
    (void)gdi::SetWindowOrgEx(dc, point.x, point.y, nullptr);
    (void)gdi::SetBrushOrgEx(dc, PatternPhase(0, point.x), PatternPhase(0, point.y), nullptr);
    CRegion device(region);
    device.Offset(WrapSub(0, point.x), WrapSub(0, point.y));
    (void)gdi::SelectClipRgn(dc, device.GetHandle());
}

void CSystemPort::ResetOriginAndClip()
{
    ResetOrigin();
    ResetClip();
}

// Notes what the DC holds at this moment. The brush, pen and font handles are borrowed, not
// copied, so they must still exist when RestoreState selects them again.
void CSystemPort::SaveState(CPortState& state)
{
    HDC dc = GetDC();
    state.brush = gdi::GetCurrentObject(dc, gdi::kObjBrush);
    state.pen = gdi::GetCurrentObject(dc, gdi::kObjPen);
    state.font = gdi::GetCurrentObject(dc, gdi::kObjFont);
    state.textColor = gdi::GetTextColor(dc);
    state.backColor = gdi::GetBkColor(dc);
    Point brushOrigin;
    // On failure the saved origin is zero, the DC's initial one.
    (void)gdi::GetBrushOrgEx(dc, &brushOrigin);
    state.brushOriginX = brushOrigin.x;
    state.brushOriginY = brushOrigin.y;
    state.rop2 = gdi::GetROP2(dc);
    state.bkMode = gdi::GetBkMode(dc);
}

// Puts back the DC side only; the remembered ink, pen and font members are not changed.
void CSystemPort::RestoreState(const CPortState& state)
{
    HDC dc = GetDC();
    // Sets up a DC in hand; it fails only for a dead DC, whose drawing is lost anyway.
    (void)gdi::SetBrushOrgEx(dc, state.brushOriginX, state.brushOriginY, nullptr);
    gdi::SelectObject(dc, state.brush);
    gdi::SelectObject(dc, state.pen);
    gdi::SelectObject(dc, state.font);
    gdi::SetTextColor(dc, state.textColor);
    gdi::SetBkColor(dc, state.backColor);
    gdi::SetROP2(dc, state.rop2);
    gdi::SetBkMode(dc, state.bkMode);
}

// Gives the DC a fixed starting state: no brush, no pen, the system font, copy mode and opaque
// background. Window origin and clip stay as they are, but the pattern origin is dropped. Tools
// selected earlier are no longer in the DC afterwards, so callers select what they need after this
// call.
HDC CSystemPort::PrepareDC()
{
    HDC dc = GetDC();
    patternOrigin_ = {};
    const Point o = Origin();
    // Sets up a DC in hand; it fails only for a dead DC, whose drawing is lost anyway.
    (void)gdi::SetBrushOrgEx(dc, PatternPhase(0, o.x), PatternPhase(0, o.y), nullptr);
    gdi::SelectObject(dc, gdi::GetStockObject(gdi::kNullBrush));
    gdi::SelectObject(dc, gdi::GetStockObject(gdi::kNullPen));
    gdi::SelectObject(dc, gdi::GetStockObject(gdi::kSystemFont));
    gdi::SetTextColor(dc, 0x02000000);
    gdi::SetBkColor(dc, 0x02FFFFFF);
    gdi::SetROP2(dc, gdi::kR2CopyPen);
    gdi::SetBkMode(dc, gdi::kOpaque);
    return dc;
}

// The ink is remembered only after it has been applied, so if applying throws, fillInk_ keeps its
// former value. The other Select methods follow the same order.
HDC CSystemPort::SelectFillInk(const CInk& ink)
{
    HDC dc = ink.ApplyTo(GetDC());
    fillInk_ = ink;
    return dc;
}

HDC CSystemPort::SelectFramePen(const CPen& pen)
{
    HDC dc = pen.ApplyTo(GetDC());
    framePen_ = pen;
    return dc;
}

HDC CSystemPort::SelectFillAndFrame(const CInk& ink, const CPen& pen)
{
    HDC dc = CInk::ApplyWithPen(ink, GetDC(), pen);
    fillInk_ = ink;
    framePen_ = pen;
    return dc;
}

HDC CSystemPort::SelectBackInk(const CInk& ink)
{
    HDC dc = ink.ApplyTo(GetDC());
    backInk_ = ink;
    return dc;
}

HDC CSystemPort::SelectFont(const CFont& font)
{
    HDC dc = font.ApplyTo(GetDC());
    font_ = font;
    return dc;
}

void CSystemPort::SetPatternOrigin(int32_t x, int32_t y)
{
    // Keeps the full coordinates in the member, while the DC gets only their phase relative to the
    // current origin.
    patternOrigin_ = {x, y};
    const Point o = Origin();
    // Sets up a DC in hand; it fails only for a dead DC, whose drawing is lost anyway.
    (void)gdi::SetBrushOrgEx(GetDC(), PatternPhase(x, o.x), PatternPhase(y, o.y), nullptr);
}

void CSystemPort::ResetPatternOrigin()
{
    SetPatternOrigin(0, 0);
}

// Draws one line including its last pixel and leaves pen selected as the frame pen. It does not
// touch penPosition_; its callers move that themselves.
void CSystemPort::StrokeLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const CPen& pen)
{
    const CPaintRecord& r = pen.Record();
    // A line without length would draw nothing, so a block the size of the pen is filled around
    // the point instead. At x 10 with a width of 3, it covers 9 up to but not including 12.
    if (x1 == x2 && y1 == y2) {
        const int32_t left = WrapSub(x1, r.width / 2);
        const int32_t top = WrapSub(y1, r.height / 2);
        HDC dc = SelectFramePen(pen);
        // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
        (void)gdi::FillRect(dc, {left, top, WrapAdd(left, r.width), WrapAdd(top, r.height)}, r.brush);
        return;
    }
    // 64-bit, so that reaching one further than the largest 32-bit coordinate does not overflow
    // before the final wrap.
    int64_t ex = x2, ey = y2;
    if (r.cosmetic) {
        // The system leaves the last pixel of such a line out; reach one further.
        const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
        const int32_t sx = SignOf(dx), sy = SignOf(dy);
        if (dy == 0) {
            ex += sx;
        } else if (dx == 0) {
            ey += sy;
        } else {
            // Sloped lines grow by one unit along their longer axis, and the other coordinate is
            // worked out again from the slope to keep the direction. From (0, 0) to (4, 2) the
            // slope is 0.5: x becomes 5 and y is 2.5 rounded to 3. From (0, 0) to (2, 4) the slope
            // is 2: y becomes 5 and x is 2.5 rounded to 3. An exact diagonal takes the second
            // branch.
            const double s = static_cast<double>(dy) / static_cast<double>(dx);
            if (std::fabs(s) < 1) {
                ey = y1 + RoundAwayFromZero(s * static_cast<double>(dx + sx));
                ex += sx;
            } else {
                ex = x1 + RoundAwayFromZero(static_cast<double>(dy + sy) / s);
                ey += sy;
            }
        }
    }
    HDC dc = SelectFramePen(pen);
    // Drawing on a DC in hand; a failure leaves the pixels as they were, with no one to tell.
    (void)gdi::BeginPath(dc);
    (void)gdi::MoveToEx(dc, x1, y1, nullptr);
    (void)gdi::LineTo(dc, WrapTo32(ex), WrapTo32(ey));
    (void)gdi::EndPath(dc);
    (void)gdi::StrokePath(dc);
}

void CSystemPort::MoveTo(int32_t x, int32_t y)
{
    penPosition_ = {x, y};
}

// Draws from the remembered position and then moves it to the new end, so repeated calls form a
// connected line.
void CSystemPort::LineTo(int32_t x, int32_t y)
{
    StrokeLine(penPosition_.x, penPosition_.y, x, y, framePen_);
    penPosition_ = {x, y};
}

void CSystemPort::LineBy(int32_t dx, int32_t dy)
{
    LineTo(WrapAdd(penPosition_.x, dx), WrapAdd(penPosition_.y, dy));
}

void CSystemPort::DrawLineWith(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const CPen& pen)
{
    StrokeLine(x1, y1, x2, y2, pen);
    penPosition_ = {x2, y2};
}

void CSystemPort::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    DrawLineWith(x1, y1, x2, y2, framePen_);
}

// Selects the font as a side effect, so it stays the current one after measuring.
CFontMetrics& CSystemPort::GetFontMetricsOf(const CFont& font, CFontMetrics& out)
{
    gdi::TextMetricW tm;
    // On failure the figures stay zero: what cannot be measured takes no room.
    (void)gdi::GetTextMetricsW(SelectFont(font), &tm);
    out = {tm.ascent, tm.descent, tm.externalLeading, tm.maxCharWidth};
    return out;
}

int32_t CSystemPort::MeasureTextWith(const CString& text, const CFont& font, uint32_t options)
{
    HDC dc = SelectFont(font);
    std::u16string units;
    text.GetWString(units);
    // Text with mnemonics must be measured by the call that understands the ampersand prefix,
    // otherwise the marker would add to the width. Plain text takes the simpler extent call.
    if ((options & kTextMnemonic) != 0) {
        Rect r;
        RTL_DrawTextW(dc, units.data(), static_cast<int>(units.size()), &r,
                      gdi::kDtSingleLine | gdi::kDtCalcRect | PrefixFormat(options));
        return WrapSub(r.right, r.left);
    }
    gdi::Size size;
    // On failure the figures stay zero: what cannot be measured takes no room.
    (void)gdi::GetTextExtentPoint32W(dc, units.data(), static_cast<int>(units.size()), &size);
    return size.cx;
}

// Without kTextWrap the given width is ignored and the text is measured as a single line. The font
// stays selected afterwards.
void CSystemPort::MeasureTextBox(gdi::Size& out, const CString& text, const CFont& font, int32_t width,
                                 uint32_t options)
{
    HDC dc = SelectFont(font);
    std::u16string units;
    text.GetWString(units);
    const bool wrap = (options & kTextWrap) != 0;
    Rect r{0, 0, wrap ? width : 0, 0};
    RTL_DrawTextW(dc, units.data(), static_cast<int>(units.size()), &r,
                  gdi::kDtCalcRect | (wrap ? gdi::kDtWordBreak : gdi::kDtSingleLine) | PrefixFormat(options));
    out = {WrapSub(r.right, r.left), WrapSub(r.bottom, r.top)};
}

// Shortens text in place until it fits, by searching for the largest number of characters that can
// stay beside the ellipsis. Mode 0, or text that already fits, leaves it untouched. The search
// takes for granted that keeping more characters makes the text wider.
void CSystemPort::TruncateTextWith(CString& text, const CFont& font, int32_t width, int32_t mode, uint32_t options)
{
    // Two units of the width are held back as a margin, and the limit never drops below 1.
    const int32_t limit = width < 3 ? 1 : width - 2;
    if (mode == 0 || MeasureTextWith(text, font, options) <= limit)
        return;
    CString ellipsis("$$$/Tarvik/Ellipsis=...");
    ellipsis.Localize();
    std::u16string units;
    text.GetWString(units);
    const auto n = static_cast<uint32_t>(CharacterStarts(units).size() - 1);
    uint32_t step = 1;
    // Starts at the largest power of two below n: for 10 characters, that is 8.
    while (n > 2 && step * 2 < n)
        step *= 2;
    uint32_t k = 0;
    CString best;
    for (; step > 0; step /= 2) {
        // Keeping all characters is pointless, since the full text was already too wide and the
        // ellipsis only adds to it. With n at 10 and room for 6, the search tries 8 (too wide), 4
        // (fits), 6 (fits) and 7 (too wide), and ends at 6.
        if (k + step >= n)
            continue;
        CString candidate = TruncationCandidate(text, k + step, mode, ellipsis);
        if (MeasureTextWith(candidate, font, options) <= limit) {
            best = candidate;
            k += step;
        }
    }
    // If no candidate fitted, best is still a default CString and replaces the text.
    text = best;
}

// The options rank in this order: disabled, fill colour, pen colour. With none of them set, the DC
// keeps its text colour, which after PrepareDC is the default one.
void CSystemPort::SetTextColorByOptions(HDC dc, uint32_t options)
{
    if ((options & kTextDisabled) != 0) {
        // The drawing tools follow the system's grey text colour.
        CDrawTools* tools = CServiceT<CDrawTools>::Get(true);
        // Falls back to a fixed grey when the drawing tools, or their colour, are not available.
        const CColor* gray = tools != nullptr ? tools->GetGrayTextColor() : nullptr;
        gdi::SetTextColor(dc, gray != nullptr ? gray->ToCOLORREF() : kGrayTextColor);
    } else if ((options & kTextFillColor) != 0)
        gdi::SetTextColor(dc, fillInk_.Record().foreColorRef);
    else if ((options & kTextPenColor) != 0)
        gdi::SetTextColor(dc, framePen_.Record().foreColorRef);
}

// Draws one line of text with point as its reference. PrepareDC comes first because it resets font
// and text colour; the font and colour chosen afterwards would otherwise be lost.
void CSystemPort::DrawTextWith(const CString& text, const Point& point, const CFont& font, int32_t hAlign,
                               int32_t vAlign, uint32_t options)
{
    PrepareDC();
    HDC dc = SelectFont(font);
    SetTextColorByOptions(dc, options);
    gdi::TextMetricW tm;
    // On failure the figures stay zero: what cannot be measured takes no room.
    (void)gdi::GetTextMetricsW(dc, &tm);
    const int64_t y = point.y;
    int64_t baseline = y;
    // Turns the vertical reference into a baseline: point.y is the top with leading (0), the top
    // of the ascent (1), the middle (2), the bottom of the descent (4) or the bottom with leading
    // (5); other values take it as the baseline. For the middle, with ascent 12 and descent 4, the
    // baseline is y + 8 - 4, so the text reaches from y - 8 to y + 8.
    switch (vAlign) {
        case 0: baseline = y + tm.ascent + tm.externalLeading; break;
        case 1: baseline = y + tm.ascent; break;
        case 2: baseline = y + (int64_t{tm.ascent} + tm.descent + 1) / 2 - tm.descent; break;
        case 4: baseline = y - tm.descent; break;
        case 5: baseline = y - tm.descent - tm.externalLeading; break;
        default: break;
    }
    const int32_t base = WrapTo32(baseline);
    std::u16string units;
    text.GetWString(units);
    const int count = static_cast<int>(units.size());
    if ((options & kTextMnemonic) == 0) {
        const uint32_t align =
            gdi::kTaBaseline | (hAlign == 2 ? gdi::kTaCenter : (hAlign == 3 ? gdi::kTaRight : gdi::kTaLeft));
        const uint32_t previous = gdi::SetTextAlign(dc, align);
        RTL_ExtTextOutW(dc, point.x, base, 0, nullptr, units.data(), count, nullptr);
        // The alignment must go back to what it was, because DrawText expects the default top-left
        // alignment in later calls.
        gdi::SetTextAlign(dc, previous);
        return;
    }
    const uint32_t prefix = PrefixFormat(options);
    Rect box;
    // DrawText places text by a rectangle rather than a baseline, so the text is measured first
    // and a box of just that size is built around the reference point.
    RTL_DrawTextW(dc, units.data(), count, &box, gdi::kDtSingleLine | gdi::kDtCalcRect | prefix);
    const int32_t w = WrapSub(box.right, box.left), h = WrapSub(box.bottom, box.top);
    uint32_t format = gdi::kDtSingleLine | prefix;
    int32_t left = point.x;
    if (hAlign == 2) {
        left = WrapSub(point.x, w / 2);
        format |= gdi::kDtCenter;
    } else if (hAlign == 3) {
        left = WrapSub(point.x, w);
        format |= gdi::kDtRight;
    }
    // The top of the box lies one ascent above the baseline, so both branches put the text at the
    // same height.
    const int32_t top = WrapSub(base, tm.ascent);
    Rect place{left, top, WrapAdd(left, w), WrapAdd(top, h)};
    RTL_DrawTextW(dc, units.data(), count, &place, format);
}

// Narrows the current clip to rect, draws, and puts the former clip back. An empty rect draws
// nothing. The intersection keeps text out of areas the caller had already clipped away.
void CSystemPort::DrawTextClippedWith(const CString& text, const Rect& rect, const CFont& font, int32_t hAlign,
                                      int32_t vAlign, uint32_t options)
{
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return;
    CRegion saved;
    GetClip(saved);
    SetClip(CRegion(saved, CRegion(rect), CRegion::Intersect));
    if (RTL_IsRTL() != 0)
        hAlign = hAlign == 3 ? 0 : (hAlign == 2 ? 2 : 3);
    // Summed in 64 bits, as two large edges could overflow 32 bits before the halving.
    const int32_t midX = static_cast<int32_t>((int64_t{rect.left} + rect.right) / 2);
    const int32_t x = hAlign == 2 ? midX : (hAlign == 3 ? rect.right : rect.left);
    Point at{x, rect.top};
    int32_t reference = 0;
    // Here 2 means the middle and 3 the bottom of rect, and other values mean the top. They are
    // translated to the references of DrawTextWith, where bottom is 5 rather than 3.
    if (vAlign == 2) {
        at.y = static_cast<int32_t>((int64_t{rect.top} + rect.bottom) / 2);
        reference = 2;
    } else if (vAlign == 3) {
        at.y = rect.bottom;
        reference = 5;
    }
    DrawTextWith(text, at, font, hAlign, reference, options);
    SetClip(saved);
}

void CSystemPort::DrawTextInBoxWith(const CString& text, const Rect& rect, const CFont& font, const CInk& backInk,
                                    int32_t hAlign, uint32_t options)
{
    // Resets font and colours, so the back ink, font and text colour have to be selected after it.
    PrepareDC();
    SelectBackInk(backInk);
    HDC dc = SelectFont(font);
    SetTextColorByOptions(dc, options);
    std::u16string units;
    text.GetWString(units);
    // A copy, because rect is const and the drawing call takes a rectangle it may change.
    Rect box = rect;
    const uint32_t align = hAlign == 2 ? gdi::kDtCenter : (hAlign == 3 ? gdi::kDtRight : gdi::kDtLeft);
    RTL_DrawTextW(dc, units.data(), static_cast<int>(units.size()), &box,
                  gdi::kDtWordBreak | align | PrefixFormat(options));
}

}  // namespace Tarvik
