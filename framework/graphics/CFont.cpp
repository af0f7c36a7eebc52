/*
 * Implements a copy-on-write font value over GDI and builds the framework's standard fonts with
 * it. Setters first call MakeUnique so other handles keep their look; size and style changes then
 * edit the description read back from the current font and swap in a new handle through
 * ReplaceFont. UpdateColors refreshes cached drawing values, which ApplyTo passes to a device
 * context. MakeStandardFont picks a base font by kind, lets localised name and size texts override
 * it, and gives the process a last chance to adjust the result.
 */
#include "framework/graphics/CFont.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "framework/core/CException.h"
#include "framework/process/CProcess.h"
#include "framework/core/SystemHelpers.h"

namespace Tarvik {

namespace gdi = platform::gdi;

namespace {

constexpr uint8_t kFontOutTtPrecis = 4;
constexpr uint8_t kFontDraftQuality = 1;

// Sets all four attributes, so a style replaces the old look instead of adding to it: 0x5 gives
// weight 700 with underline and clears italic and strikeout.
void ApplyStyleBits(gdi::LogFontW& lf, uint32_t style)
{
    lf.weight = (style & kFontStyleBold) != 0 ? 700 : 400;
    lf.italic = (style & kFontStyleItalic) != 0 ? 1 : 0;
    lf.underline = (style & kFontStyleUnderline) != 0 ? 1 : 0;
    lf.strikeOut = (style & kFontStyleStrikeOut) != 0 ? 1 : 0;
}

bool IsDefaultText(const CString& text)
{
    // The keys carry this text as their default, so finding it after localisation means there is
    // no override.
    return text == "<default>";
}

// Raises a parsed 0 or negative number to 1, because GDI gives zero and sign a special meaning in
// a font height.
int32_t ReadFontSize(const CString& text)
{
    return std::max<int32_t>(ParseInteger(text), 1);
}

CString LocalizedCopy(const CString& key)
{
    CString copy(key);
    copy.Localize();
    return copy;
}

}  // namespace

int32_t TextModeToBkMode(int32_t textMode)
{
    return textMode == 1 ? gdi::kOpaque : gdi::kTransparent;
}

uint32_t FaceNameCutLength(const char16_t* face, uint32_t length)
{
    constexpr uint32_t kMaxUnits = 31;
    if (length <= kMaxUnits)
        return length;
    // A high surrogate as the last unit kept would leave half a pair.
    const char16_t last = face[kMaxUnits - 1];
    return last >= 0xD800 && last <= 0xDBFF ? kMaxUnits - 1 : kMaxUnits;
}

// Rebuilds the font from its description, so the copy and the original can be deleted
// independently.
HFONT DuplicateFont(HFONT font)
{
    gdi::LogFontW lf;
    ThrowIfFailed(gdi::GetObject(font, sizeof(lf), &lf) == static_cast<int>(sizeof(lf)));
    HFONT copy = gdi::CreateFontIndirectW(&lf);
    ThrowIfNoMemory(copy);
    return copy;
}

bool UsesFrameworkUIFonts()
{
    CProcess* process = CProcess::Get();
    return process != nullptr && process->UsesFrameworkUIFonts();
}

void AdjustStandardFont(int32_t kind, CFont& font)
{
    if (CProcess* process = CProcess::Get())
        process->AdjustFont(static_cast<uint32_t>(kind), &font);
}

CFont::Record* CFont::NewRecord(int32_t textMode)
{
    auto* r = new Record;
    r->textMode = textMode;
    // Starting from a stock font leaves the record with something to draw with if a later font
    // creation fails.
    r->font = gdi::GetStockObject(gdi::kSystemFont);
    UpdateColors(*r);
    return r;
}

CFont::Record::~Record()
{
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    if (font != nullptr)
        (void)gdi::DeleteObject(font);
}

// Must run after any change to the colours or text mode, since ApplyTo reads only the derived
// values for these.
void CFont::UpdateColors(Record& record)
{
    record.textColorRef = record.textColor.ToCOLORREF();
    record.backColorRef = record.backColor.ToCOLORREF();
    record.bkMode = TextModeToBkMode(record.textMode);
}

CFont::CFont(int32_t textMode) : record_(NewRecord(textMode)) {}

CFont::CFont(HFONT font, int32_t textMode) : record_(NewRecord(textMode))
{
    if (font != nullptr)
        ReplaceFont(DuplicateFont(font));
}

CFont::CFont(const CString& face, int32_t size, uint32_t style, int32_t textMode) : record_(NewRecord(textMode))
{
    CreateFromFace(face, size, style);
}

CFont::CFont(const CFont& other) = default;
CFont& CFont::operator=(const CFont& other) = default;
CFont::~CFont() = default;

// Takes ownership of font. A null, as from a failed creation, keeps the current font. The record
// must not be shared at this point, or every handle on it would change.
void CFont::ReplaceFont(HFONT font)
{
    if (font == nullptr)
        return;
    // Frees a handle of ours; it fails only for one already gone, which leaves nothing to free.
    (void)gdi::DeleteObject(record_->font);
    record_->font = font;
}

void CFont::MakeUnique()
{
    if (!record_.IsShared())
        return;
    // Until Adopt, the unique_ptr frees the new record if DuplicateFont throws, and this handle
    // stays on the shared one. The derived colour values are not copied, so callers must finish
    // with UpdateColors.
    auto r = std::make_unique<Record>();
    r->textColor = record_->textColor;
    r->backColor = record_->backColor;
    r->textMode = record_->textMode;
    r->font = DuplicateFont(record_->font);
    record_.Adopt(r.release());
}

// Writes to the record without MakeUnique, which holds because only a constructor calls it, on a
// record just made.
void CFont::CreateFromFace(const CString& face, int32_t size, uint32_t style)
{
    CString name(face);
    name.Localize();
    std::u16string wide;
    name.GetWString(wide);
    gdi::LogFontW lf;
    // A negative height asks GDI for character height, not cell height: size 12 is stored as -12.
    lf.height = -size;
    ApplyStyleBits(lf, style);
    lf.charSet = GetDefaultCharset();
    lf.outPrecision = kFontOutTtPrecis;
    lf.clipPrecision = 0;
    lf.quality = kFontDraftQuality;
    lf.pitchAndFamily = 0;
    // At most 31 units are copied, which leaves room for the terminating zero.
    const uint32_t n = FaceNameCutLength(wide.data(), static_cast<uint32_t>(wide.size()));
    std::memcpy(lf.faceName, wide.data(), n * sizeof(char16_t));
    lf.faceName[n] = 0;
    ReplaceFont(gdi::CreateFontIndirectW(&lf));
    UpdateColors(*record_);
}

// Keeps the sign information: height -11 gives 11, while a font described by cell height 16 gives
// -16.
int32_t CFont::GetSize() const
{
    gdi::LogFontW lf;
    if (gdi::GetObject(record_->font, sizeof(lf), &lf) != static_cast<int>(sizeof(lf)))
        return 0;
    // Negation of the most negative height would overflow; such a font has no size.
    return lf.height == INT32_MIN ? 0 : -lf.height;
}

void CFont::SetSize(int32_t size)
{
    MakeUnique();
    gdi::LogFontW lf;
    if (gdi::GetObject(record_->font, sizeof(lf), &lf) == static_cast<int>(sizeof(lf))) {
        // Negating INT32_MIN would overflow, so the nearest representable height is used.
        lf.height = size == INT32_MIN ? INT32_MAX : -size;
        ReplaceFont(gdi::CreateFontIndirectW(&lf));
    }
    UpdateColors(*record_);
}

void CFont::SetStyle(uint32_t style)
{
    MakeUnique();
    gdi::LogFontW lf;
    if (gdi::GetObject(record_->font, sizeof(lf), &lf) == static_cast<int>(sizeof(lf))) {
        ApplyStyleBits(lf, style);
        ReplaceFont(gdi::CreateFontIndirectW(&lf));
    }
    UpdateColors(*record_);
}

void CFont::SetColor(const CColor& color)
{
    MakeUnique();
    record_->textColor = color;
    UpdateColors(*record_);
}

HDC CFont::ApplyTo(HDC dc) const
{
    gdi::SelectObject(dc, record_->font);
    gdi::SetTextColor(dc, record_->textColorRef);
    // GDI ignores the background colour in transparent mode, so it is set only for mode 1.
    if (record_->textMode == 1)
        gdi::SetBkColor(dc, record_->backColorRef);
    gdi::SetBkMode(dc, record_->bkMode);
    return dc;
}

CFont MakeFontFromKeys(const CString& nameKey, const CString& sizeKey, uint32_t style, const CFont& base)
{
    CFont result(base);
    const CString name = LocalizedCopy(nameKey);
    const CString size = LocalizedCopy(sizeKey);
    if (!IsDefaultText(name)) {
        // A base size of -16 is negated again when the font is created, so the base's height of 16
        // survives. No conversion from points takes place.
        const int32_t points = IsDefaultText(size) ? base.GetSize() : ReadFontSize(size);
        // Only this branch uses style, and it starts from default colours; the others keep the
        // look of base.
        result = CFont(name, points, style, 0);
    } else if (!IsDefaultText(size)) {
        // result still shares its record with base here; SetSize separates them, so base is
        // unchanged.
        result.SetSize(ReadFontSize(size));
    }
    return result;
}

namespace {

struct StandardFontFamily {
    const char* nameKey;
    const char* sizeKey;
    int32_t nominalSize;
};

// Rows must follow the order of the UI kinds, four kinds to a row, because they are indexed by
// arithmetic.
constexpr StandardFontFamily kStandardFamilies[] = {
    {"$$$/private/Tarvik/Font/Win/UI/Name=<default>", "$$$/private/Tarvik/Font/Win/UI/Size=<default>", 11},
    {"$$$/private/Tarvik/Font/Win/UILarge/Name=<default>", "$$$/private/Tarvik/Font/Win/UILarge/Size=<default>", 12},
    {"$$$/private/Tarvik/Font/Win/UIMedium/Name=<default>", "$$$/private/Tarvik/Font/Win/UIMedium/Size=<default>", 11},
    {"$$$/private/Tarvik/Font/Win/UISmall/Name=<default>", "$$$/private/Tarvik/Font/Win/UISmall/Size=<default>", 10},
    {"$$$/private/Tarvik/Font/Win/UIMicro/Name=<default>", "$$$/private/Tarvik/Font/Win/UIMicro/Size=<default>", 9},
};

CFont FrameworkFaceFont(int32_t nominalSize, uint32_t style)
{
    return CFont(GetUIFontFace(), AdjustFontSizeForLocale(nominalSize), style, 0);
}

CFont StandardFontOfKind(int32_t kind)
{
    if (kind == kFont_System)
        return MakeFontFromKeys("$$$/private/Tarvik/Font/Win/System/Name=<default>",
                                "$$$/private/Tarvik/Font/Win/System/Size=<default>", 0,
                                CFont(gdi::GetStockObject(gdi::kSystemFont), 0));
    if (kind == kFont_Application)
        return MakeFontFromKeys("$$$/private/Tarvik/Font/Win/Application/Name=<default>",
                                "$$$/private/Tarvik/Font/Win/Application/Size=<default>", 0,
                                CFont(gdi::GetStockObject(gdi::kDefaultGuiFont), 0));
    // Kind 9 gives (9 - 2) / 4 = 1, the UILarge row, and 7 % 4 = 3, which is bold plus italic.
    // This relies on the kinds' order matching the style bits and on MakeStandardFont's range
    // check.
    const StandardFontFamily& family = kStandardFamilies[(kind - kFont_UI) / 4];
    const auto style = static_cast<uint32_t>((kind - kFont_UI) % 4);
    // The micro kinds use the framework face whatever the process says.
    if (kind >= kFont_UIMicro || UsesFrameworkUIFonts())
        return MakeFontFromKeys(family.nameKey, family.sizeKey, style, FrameworkFaceFont(family.nominalSize, style));
    CFont base(gdi::GetStockObject(gdi::kDefaultGuiFont), 0);
    if (style != 0)
        base.SetStyle(style);
    return MakeFontFromKeys(family.nameKey, family.sizeKey, style, base);
}

}  // namespace

CFont* MakeStandardFont(int32_t kind)
{
    if (kind < 0 || kind >= kFontKindCount)
        return nullptr;
    CFont font = StandardFontOfKind(kind);
    AdjustStandardFont(kind, font);
    // The heap copy shares the local font's record, adjustments included. Allocating last means an
    // exception earlier leaves nothing to release.
    return new CFont(font);
}

uint8_t GetDefaultCharset()
{
    // Read once on first use and kept for the life of the process; 1 is used if the system font
    // cannot be read.
    static const uint8_t charset = [] {
        gdi::LogFontW lf;
        const int got = gdi::GetObject(gdi::GetStockObject(gdi::kSystemFont), sizeof lf, &lf);
        return got == static_cast<int>(sizeof lf) ? lf.charSet : uint8_t{1};
    }();
    return charset;
}

}  // namespace Tarvik
