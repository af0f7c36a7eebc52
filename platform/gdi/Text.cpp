// Fonts through fontconfig and FreeType, text measuring and drawing, and DrawText's
// line layout with '&' prefixes and right-to-left reading through FriBidi.
#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gdi/Objects.h"

namespace platform::gdi {

using detail::DcObject;
using detail::Surface;

namespace {

// Bound for the pixel height in either direction; Realise clamps the LOGFONT height to it before
// negating and scaling by 64.
constexpr int32_t kMaxPixelHeight = 2048;
// Longest text taken by one call, 1,048,576 units; longer text is cut there, which also keeps
// lengths well within int.
constexpr size_t kMaxTextUnits = size_t{1} << 20;
// On reaching this count the font cache is emptied as a whole; there is no order of use to evict
// by.
constexpr size_t kMaxCachedFonts = 256;
constexpr size_t kMaxCachedAdvances = 8192;

// A face and the size a font asks of it, with what has to be synthesised.
struct RealFont {
    // Borrowed from FontCache's faces_ and shared by other RealFonts of the same file and index,
    // so its current size may belong to another font until Apply runs.
    FT_Face face = nullptr;
    // Kept after realisation so that Apply can put the shared face back to this font's size.
    FT_Size_RequestRec request{};
    bool bold = false, italic = false;  // synthesised
    LogFontW log;
    // Whole pixels. Ascent counts up from the baseline and descent counts down from it, so both
    // are normally positive and their sum is the line height.
    int32_t ascent = 0, descent = 0, em = 0, maxAdvance = 0, lineGap = 0;
    // Distances from the baseline: the underline lies below it and the strike-out above it.
    int32_t underlinePosition = 0, underlineThickness = 1, strikePosition = 0;
    // Advance in pixels by code point, at this font's size and with its synthesised styles, so it
    // cannot be shared with another font on the same face.
    std::unordered_map<uint32_t, int32_t> advances;
};

// Faces by file and index, and realised fonts by their LOGFONT bytes, kept for the process.
class FontCache {
public:
    static FontCache& Get()
    {
        // Allocated once and not destroyed at exit, so the faces and the mutex stay usable while
        // other static objects are torn down.
        static FontCache* cache = new FontCache();
        return *cache;
    }
    // The other methods do not lock. A caller takes this before Realise and holds it until its
    // last use of the RealFont, its face or the glyph slot. The mutex is not recursive, so a
    // function holding it must not call another that takes it.
    std::mutex& Lock() { return mutex_; }

    // Looks the record up by its bytes, or else matches a file, opens the face, sets the size and
    // reads the metrics. Returns null if one of these steps fails, and a failure is not cached, so
    // the next call tries again. The pointer belongs to the cache and lives until the cache is
    // next cleared.
    RealFont* Realise(const LogFontW& log)
    {
        // The whole record is the key, so records that differ in a field matching ignores, such as
        // underline, get entries of their own.
        std::string key(reinterpret_cast<const char*>(&log), sizeof log);
        auto found = fonts_.find(key);
        if (found != fonts_.end())
            return found->second.get();
        auto font = std::make_unique<RealFont>();
        font->log = log;
        bool wantBold = log.weight >= 600, wantItalic = log.italic != 0;
        std::string file;
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        if (!Match(log, file, index, weight, slant))
            return nullptr;
        font->face = Face(file, index);
        if (font->face == nullptr)
            return nullptr;
        // A style is synthesised when it was asked for and the matched file lacks it: weight 700
        // answered by a regular face is emboldened, but answered by a bold face it is left as it
        // is.
        font->bold = wantBold && weight < FC_WEIGHT_DEMIBOLD;
        font->italic = wantItalic && slant == FC_SLANT_ROMAN;
        int32_t h = std::clamp(log.height, -kMaxPixelHeight, kMaxPixelHeight);
        // A positive height is that of the character cell, ascender to descender; a negative one
        // is that of the em square. So 16 and -16 both request 16 * 64 = 1024 in 26.6 units, but
        // against different measures of the face.
        font->request.type = h > 0 ? FT_SIZE_REQUEST_TYPE_REAL_DIM : FT_SIZE_REQUEST_TYPE_NOMINAL;
        // Zero stands for a 12 pixel em, since h > 0 is false for it and the request above is then
        // nominal.
        font->request.height = static_cast<FT_Long>(h == 0 ? 12 : (h > 0 ? h : -h)) * 64;
        // The metrics below are read from the face's current size, so this font's request has to
        // be in force first.
        if (!Apply(*font))
            return nullptr;
        const FT_Size_Metrics& m = font->face->size->metrics;
        // Rounds 26.6 units up so that no part of a pixel is cut off: 700 gives (700 + 63) >> 6 =
        // 11. FreeType's descender is negative below the baseline, hence the sign change on the
        // next line.
        font->ascent = static_cast<int32_t>((m.ascender + 63) >> 6);
        font->descent = static_cast<int32_t>((-m.descender + 63) >> 6);
        font->em = m.y_ppem;
        font->maxAdvance = static_cast<int32_t>((m.max_advance + 63) >> 6);
        // Ascent and descent were rounded up and the height is rounded down, so the difference can
        // fall below zero; it is held at zero.
        font->lineGap = std::max<int32_t>(0, static_cast<int32_t>(m.height >> 6) - font->ascent - font->descent);
        FT_Fixed scale = m.y_scale;
        // FreeType gives the underline position as negative below the baseline. Negated, scaled to
        // 26.6 and cut to whole pixels, it becomes a distance downwards of at least one pixel, so
        // the line does not touch the baseline row.
        font->underlinePosition =
            std::max<int32_t>(1, static_cast<int32_t>(-FT_MulFix(font->face->underline_position, scale) >> 6));
        font->underlineThickness =
            std::max<int32_t>(1, static_cast<int32_t>((FT_MulFix(font->face->underline_thickness, scale) + 32) >> 6));
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(font->face, FT_SFNT_OS2));
        // Without an OS/2 table or a positive position in it, the line goes a third of the ascent
        // above the baseline.
        font->strikePosition = os2 != nullptr && os2->yStrikeoutPosition > 0
                                   ? static_cast<int32_t>((FT_MulFix(os2->yStrikeoutPosition, scale) + 32) >> 6)
                                   : font->ascent / 3;
        // Taken before the move below empties the unique_ptr; the RealFont itself stays where it
        // is on the heap.
        RealFont* raw = font.get();
        // Fonts come and go by their records; the cache starts over rather than grow.
        if (fonts_.size() >= kMaxCachedFonts)
            fonts_.clear();
        // Added after the clearing above, so the font being returned survives it. Pointers
        // returned by earlier calls do not, so a RealFont must not be kept across another Realise.
        fonts_.emplace(std::move(key), std::move(font));
        return raw;
    }

    // Makes the font's size the face's current one (faces are shared between sizes).
    static bool Apply(RealFont& font) { return FT_Request_Size(font.face, &font.request) == 0; }

private:
    FontCache()
    {
        // With no library, Face returns null and so Realise fails, which the text calls report as
        // their own failure.
        if (FT_Init_FreeType(&library_) != 0)
            library_ = nullptr;
    }

    // Asks fontconfig for the nearest installed font and returns its file and index, with the
    // weight and slant it really has, from which Realise decides what to synthesise. Returns false
    // if there is no match or the match names no file.
    static bool Match(const LogFontW& log, std::string& file, int& index, int& weight, int& slant)
    {
        FcPattern* pattern = FcPatternCreate();
        if (pattern == nullptr)
            return false;
        std::string family;
        // Turns the UTF-16 name into UTF-8 for fontconfig, stopping at a zero or after 32 units.
        // U+00E9, for example, becomes the bytes C3 A9.
        for (size_t i = 0; i < 32 && log.faceName[i] != 0; ++i) {
            char32_t c = log.faceName[i];
            if (c < 0x80) {
                family += static_cast<char>(c);
            } else if (c < 0x800) {
                family += static_cast<char>(0xC0 | (c >> 6));
                family += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                // Surrogates are not paired here: each half becomes a U+FFFD of its own, which
                // keeps the string valid UTF-8.
                if (c >= 0xD800 && c < 0xE000)
                    c = 0xFFFD;
                family += static_cast<char>(0xE0 | (c >> 12));
                family += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                family += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        // The face name is one family name as it stands, never a pattern to parse.
        if (!family.empty())
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        // LOGFONT's zero means no preference and is asked for as 400. The result is on the
        // OpenType scale and is converted on the next line, because fontconfig numbers its weights
        // differently.
        int requested = log.weight <= 0 ? 400 : std::min(log.weight, 1000);
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(requested));
        FcPatternAddInteger(pattern, FC_SLANT, log.italic != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // The size is requested freely later on, which calls for outlines rather than fixed bitmap
        // sizes.
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Both substitutions have to come before FcFontMatch: they add the configured aliases and
        // fill in the properties the pattern leaves out.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (match == nullptr)
            return false;
        // The path belongs to match, so it is copied into file before match is destroyed below.
        FcChar8* path = nullptr;
        bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr;
        if (ok)
            file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch)
            index = 0;
        if (FcPatternGetInteger(match, FC_WEIGHT, 0, &weight) != FcResultMatch)
            weight = FC_WEIGHT_REGULAR;
        if (FcPatternGetInteger(match, FC_SLANT, 0, &slant) != FcResultMatch)
            slant = FC_SLANT_ROMAN;
        FcPatternDestroy(match);
        return ok;
    }

    // Opens each file and index once and keeps the face. Failures are not stored. Clearing fonts_
    // leaves the faces open, so a font realised again reuses them.
    FT_Face Face(const std::string& file, int index)
    {
        auto key = std::make_pair(file, index);
        auto found = faces_.find(key);
        if (found != faces_.end())
            return found->second;
        FT_Face face = nullptr;
        if (library_ == nullptr || FT_New_Face(library_, file.c_str(), index, &face) != 0)
            return nullptr;
        // With this map selected, LoadGlyph can look glyphs up by Unicode code point.
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        faces_.emplace(key, face);
        return face;
    }

    // Guards both maps and also the state inside the faces, their current size and glyph slot,
    // which measuring and drawing overwrite.
    std::mutex mutex_;
    FT_Library library_ = nullptr;
    std::map<std::pair<std::string, int>, FT_Face> faces_;
    std::map<std::string, std::unique_ptr<RealFont>> fonts_;
};

// Loads a glyph into the face's slot with the synthesised styles applied.
bool LoadGlyph(RealFont& font, uint32_t codePoint)
{
    // A character the face lacks gives index 0, so the face's missing-glyph shape is loaded and
    // measured rather than nothing.
    FT_UInt glyph = FT_Get_Char_Index(font.face, codePoint);
    // Overwrites the face's single slot; whatever is needed of the previous glyph must have been
    // used by now.
    if (FT_Load_Glyph(font.face, glyph, FT_LOAD_DEFAULT) != 0)
        return false;
    // Both changes work on the outline, so they have to come before FT_Render_Glyph. Emboldening
    // also widens the slot's advance, which Advance then picks up.
    if (font.italic)
        FT_GlyphSlot_Oblique(font.face->glyph);
    if (font.bold)
        FT_GlyphSlot_Embolden(font.face->glyph);
    return true;
}

// Characters that steer layout but have no shape, such as zero-width joiners, direction marks and
// the byte order mark. Their cells stay in the run so that the bidirectional algorithm sees them,
// but they get no natural width and are not drawn.
bool IsFormat(uint32_t c)
{
    return c == 0x61C || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

// Width of one character in whole pixels, from the font's cache or by loading the glyph. The
// font's size must be current, as FontOfDc leaves it. A glyph that cannot be loaded counts as
// zero, and that zero is cached too.
int32_t Advance(RealFont& font, uint32_t codePoint)
{
    if (IsFormat(codePoint))
        return 0;
    auto found = font.advances.find(codePoint);
    if (found != font.advances.end())
        return found->second;
    // Rounds 26.6 units to the nearest pixel: 500 gives (500 + 32) >> 6 = 8.
    int32_t advance = LoadGlyph(font, codePoint) ? static_cast<int32_t>((font.face->glyph->advance.x + 32) >> 6) : 0;
    if (font.advances.size() >= kMaxCachedAdvances)
        font.advances.clear();
    font.advances.emplace(codePoint, advance);
    return advance;
}

// One character of a line: its code point, the UTF-16 unit it starts at, its advance.
struct Cell {
    uint32_t codePoint = 0;
    // Lets ExtTextOutW find a character's spacing, which is given per UTF-16 unit and not per
    // character.
    size_t unit = 0;
    int32_t advance = 0;
    bool underline = false;  // a '&' prefix marked it
};

// Makes one cell for each code point, with advances left at zero for Measure. There are never more
// cells than units, so the reserve is enough.
std::vector<Cell> Decode(const char16_t* text, size_t count)
{
    std::vector<Cell> cells;
    cells.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = text[i];
        size_t start = i;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of
            // i skips the second half, while start still names the first.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // A surrogate without its partner is shown as the replacement character.
            c = 0xFFFD;
        }
        cells.push_back(Cell{c, start, 0, false});
    }
    return cells;
}

// The cells in the order they are seen, by the bidirectional algorithm with a
// right-to-left paragraph.
void ReorderRightToLeft(std::vector<Cell>& cells)
{
    if (cells.empty())
        return;
    std::vector<FriBidiChar> logical(cells.size());
    for (size_t i = 0; i < cells.size(); ++i)
        logical[i] = cells[i].codePoint;
    std::vector<FriBidiCharType> types(cells.size());
    std::vector<FriBidiBracketType> brackets(cells.size());
    std::vector<FriBidiLevel> levels(cells.size());
    auto length = static_cast<FriBidiStrIndex>(cells.size());
    fribidi_get_bidi_types(logical.data(), length, types.data());
    fribidi_get_bracket_types(logical.data(), length, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_RTL;
    // Returns zero on failure; the cells then stay in logical order and are still drawn.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()) == 0)
        return;
    // Starts as the identity because fribidi_reorder_line permutes the entries it is given.
    // Afterwards map[i] is the logical index of the cell seen at place i: three Hebrew letters
    // give 2, 1, 0.
    std::vector<FriBidiStrIndex> map(cells.size());
    for (size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<FriBidiStrIndex>(i);
    if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), length, 0, direction, levels.data(), nullptr,
                             map.data()) == 0)
        return;
    std::vector<Cell> visual(cells.size());
    // Whole cells move, so advances and prefix underlines stay with their characters.
    for (size_t i = 0; i < map.size(); ++i)
        visual[i] = cells[static_cast<size_t>(map[i])];
    cells.swap(visual);
}

// Sums in 64 bits and clamps, so very long runs do not overflow. Negative spacing can make the sum
// negative, and the width is then zero.
int32_t RunWidth(const std::vector<Cell>& cells)
{
    int64_t sum = 0;
    for (const Cell& c : cells)
        sum += c.advance;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, 0, INT32_MAX));
}

// Mixes the three colour channels by coverage from 0 to 255 and sets the top byte to opaque.
// Coverage 0 gives the background's colour exactly and 255 the foreground's.
uint32_t Blend(uint32_t background, uint32_t foreground, uint32_t coverage)
{
    uint32_t out = 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t b = (background >> shift) & 0xFF, f = (foreground >> shift) & 0xFF;
        // Adding 127 rounds to nearest: black over white at coverage 128 gives (0 + 255 * 127 +
        // 127) / 255 = 127.
        out |= ((f * coverage + b * (255 - coverage) + 127) / 255) << shift;
    }
    return out;
}

// Paints a device rectangle, within an area, with one colour.
void FillDevice(Surface& surface, const pixman_region32_t* area, int64_t l, int64_t t, int64_t r, int64_t b,
                uint32_t value)
{
    // The right and bottom edges are exclusive, and an empty or inverted rectangle paints nothing
    // because the loops do not start. Coordinates stay 64-bit until they are cut to a box of the
    // area, after which they fit the casts.
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(area), &count);
    for (int i = 0; i < count; ++i)
        for (int64_t y = std::max<int64_t>(t, boxes[i].y1); y < std::min<int64_t>(b, boxes[i].y2); ++y)
            for (int64_t x = std::max<int64_t>(l, boxes[i].x1); x < std::min<int64_t>(r, boxes[i].x2); ++x)
                surface.Put(static_cast<int32_t>(x), static_cast<int32_t>(y), value);
}

// Line styles of the font itself, drawn across the whole run, unlike Cell::underline, which marks
// one character.
struct RunStyle {
    bool underline = false, strikeOut = false;
};

// Draws cells in visual order from `left` on a baseline, all in device coordinates.
void DrawCells(DcObject& dc, RealFont& font, const std::vector<Cell>& cells, int64_t left, int64_t baseline,
               const pixman_region32_t* area, RunStyle style)
{
    // Not checked for null here: both callers have made sure of a surface before they draw.
    Surface* surface = detail::SurfaceOf(dc);
    // The colour is needed in two forms: text for blending on 32-bit surfaces, textValue as the
    // finished pixel for solid lines and for other depths.
    uint32_t text = detail::ColorOf(dc, dc.textColor);
    uint32_t textValue = detail::DeviceValue(dc, *surface, dc.textColor);
    if (surface->bitsPerPixel == 32)
        textValue |= 0xFF000000;
    // The bounding box is a cheap first test for each pixel, ahead of the exact lookup in the
    // region.
    pixman_box32_t extent = *pixman_region32_extents(const_cast<pixman_region32_t*>(area));
    int64_t x = left;
    for (const Cell& cell : cells) {
        int64_t next = x + cell.advance;
        // The margin of two maximum advances allows for glyphs that reach beyond their own cell,
        // as slanted ones do. The order of the tests matters: the glyph is loaded only if it may
        // be visible, and rendered only if it loaded.
        if (IsFormat(cell.codePoint) || x >= extent.x2 + 2 * int64_t{font.maxAdvance} ||
            next < extent.x1 - 2 * int64_t{font.maxAdvance} || !LoadGlyph(font, cell.codePoint) ||
            FT_Render_Glyph(font.face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            // A skipped cell still takes up its advance, so the cells after it keep their places.
            x = next;
            continue;
        }
        const FT_GlyphSlot slot = font.face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            // bitmap_top counts upwards from the baseline while y grows downwards: with baseline
            // 20 and top 12, row 0 lands on y = 8.
            int64_t py = baseline - slot->bitmap_top + row;
            // The signed cast matters because FreeType's pitch may be negative.
            const uint8_t* line = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
            for (unsigned col = 0; col < bitmap.width; ++col) {
                // A mono bitmap packs eight pixels to a byte, leftmost in the highest bit: column
                // 10 is bit 5 of byte 1. Its 0 or 1 is widened to 0 or 255 so the code below
                // treats both kinds alike.
                uint32_t coverage = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                        ? ((line[col >> 3] >> (7 - (col & 7))) & 1) * 255
                                        : line[col];
                int64_t px = x + slot->bitmap_left + col;
                if (coverage == 0 || px < extent.x1 || px >= extent.x2 || py < extent.y1 || py >= extent.y2 ||
                    !pixman_region32_contains_point(const_cast<pixman_region32_t*>(area), static_cast<int>(px),
                                                    static_cast<int>(py), nullptr))
                    continue;
                auto dx = static_cast<int32_t>(px), dy = static_cast<int32_t>(py);
                // Only 32-bit pixels are blended. At other depths a pixel is either set or left,
                // with half coverage as the limit.
                if (surface->bitsPerPixel == 32)
                    surface->Put(dx, dy, Blend(surface->Get(dx, dy), text, coverage));
                else if (coverage >= 128)
                    surface->Put(dx, dy, textValue);
            }
        }
        // Spans the character's advance rather than its ink.
        if (cell.underline)
            FillDevice(*surface, area, x, baseline + font.underlinePosition, next,
                       baseline + font.underlinePosition + font.underlineThickness, textValue);
        x = next;
    }
    // x has by now passed every cell, skipped ones included, so the line covers the full run.
    if (style.underline)
        FillDevice(*surface, area, left, baseline + font.underlinePosition, x,
                   baseline + font.underlinePosition + font.underlineThickness, textValue);
    if (style.strikeOut)
        FillDevice(*surface, area, left, baseline - font.strikePosition, x,
                   baseline - font.strikePosition + font.underlineThickness, textValue);
}

// Gives the DC's font ready for use, or null if the DC has no font object or the font cannot be
// realised. The cache lock must be held by the caller, and stay held while the font is in use.
RealFont* FontOfDc(const DcObject& dc)
{
    detail::FontObject* object = detail::FontOf(dc.font);
    if (object == nullptr)
        return nullptr;
    RealFont* font = FontCache::Get().Realise(object->log);
    // Needed on a cache hit, since another font on the same face may have changed its size in the
    // meantime.
    if (font != nullptr && !FontCache::Apply(*font))
        return nullptr;
    return font;
}

void Measure(RealFont& font, std::vector<Cell>& cells)
{
    for (Cell& c : cells)
        c.advance = Advance(font, c.codePoint);
}

// Number of units to read. A count of zero or more is taken as given, even across embedded zeros;
// a negative count means the text runs to a zero. Both are capped, and null text has length 0.
size_t Length(const char16_t* text, int count)
{
    if (text == nullptr)
        return 0;
    if (count >= 0)
        return std::min<size_t>(static_cast<size_t>(count), kMaxTextUnits);
    size_t n = 0;
    while (n < kMaxTextUnits && text[n] != 0)
        ++n;
    return n;
}

// UTF-8 as UTF-16; what does not decode stands for U+FFFD. steps, when given, gets the
// bytes each character took.
std::u16string FromUtf8(const char* text, size_t length, std::vector<size_t>* steps = nullptr)
{
    std::u16string wide;
    wide.reserve(length);
    for (size_t i = 0; i < length;) {
        auto b = static_cast<uint8_t>(text[i]);
        // The top bits of the lead byte give the sequence length: C3 gives 2, E2 gives 3, F0 gives
        // 4. A continuation byte or another value gives 0 and is handled as an error below.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        uint32_t c = 0xFFFD;
        if (n == 1) {
            c = b;
        } else if (n > 0 && i + n <= length) {
            // The mask keeps the lead byte's payload, 0x1F, 0x0F or 0x07 for two, three or four
            // bytes. E2 82 AC then builds up as 0x2, 0x82 and 0x20AC.
            c = b & (0x7F >> n);
            for (size_t k = 1; k < n; ++k) {
                auto t = static_cast<uint8_t>(text[i + k]);
                if ((t & 0xC0) != 0x80) {
                    c = 0xFFFD;
                    // Takes just the bytes before the offending one, which is then decoded afresh:
                    // C3 41 gives U+FFFD and then 'A'.
                    n = k;
                    break;
                }
                c = (c << 6) | (t & 0x3F);
            }
        } else {
            // A stray byte, or a sequence cut off by the end of the text, uses up one byte, so the
            // loop always moves on.
            n = 1;
        }
        if (c >= 0x10000 && c < 0x110000) {
            wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<char16_t>(c > 0xFFFF ? 0xFFFD : c);
        }
        // One entry for each character, even one that became two units. The entries add up to
        // length, which keeps ExtTextOutA's walk over the spacing within the caller's bytes.
        if (steps != nullptr)
            steps->push_back(n);
        i += n;
    }
    return wide;
}

}  // namespace

// Only stores the record. No font file is looked for until a text call uses the font, so an
// unknown face name does not fail here.
HFONT CreateFontIndirectW(const LogFontW* font)
{
    if (font == nullptr)
        return nullptr;
    auto object = std::make_unique<detail::FontObject>();
    object->log = *font;
    // Makes sure the stored name ends, even if the caller filled all 32 units.
    object->log.faceName[31] = 0;
    return detail::Register(std::move(object));
}

// Copies the fields across and decodes the face name as UTF-8, whatever charSet says.
HFONT CreateFontIndirectA(const LogFontA* font)
{
    if (font == nullptr)
        return nullptr;
    LogFontW wide;
    wide.height = font->height;
    wide.width = font->width;
    wide.escapement = font->escapement;
    wide.orientation = font->orientation;
    wide.weight = font->weight;
    wide.italic = font->italic;
    wide.underline = font->underline;
    wide.strikeOut = font->strikeOut;
    wide.charSet = font->charSet;
    wide.outPrecision = font->outPrecision;
    wide.clipPrecision = font->clipPrecision;
    wide.quality = font->quality;
    wide.pitchAndFamily = font->pitchAndFamily;
    size_t length = 0;
    // Stops at 31 bytes in case the name has no terminating zero. Decoding yields no more units
    // than bytes, so the result leaves room for the zero.
    while (length < 31 && font->faceName[length] != 0)
        ++length;
    std::u16string face = FromUtf8(font->faceName, length).substr(0, 31);
    std::copy(face.begin(), face.end(), wide.faceName);
    return CreateFontIndirectW(&wide);
}

bool GetTextMetricsW(HDC dc, TextMetricW* out)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr || out == nullptr)
        return false;
    // Held from the font lookup to the end, because Advance may load a glyph into the shared face.
    std::lock_guard lock(FontCache::Get().Lock());
    RealFont* font = FontOfDc(*d);
    if (font == nullptr)
        return false;
    TextMetricW tm;
    tm.ascent = font->ascent;
    tm.descent = font->descent;
    tm.height = font->ascent + font->descent;
    // The part of the line height beyond the em: ascent 15, descent 4 and em 16 give 3.
    tm.internalLeading = std::max(0, tm.height - font->em);
    tm.externalLeading = font->lineGap;
    // The width of 'x' stands for the average.
    tm.aveCharWidth = Advance(*font, 'x');
    tm.maxCharWidth = font->maxAdvance;
    // This and the styles below report what the font record asked for, not what the matched file
    // offers.
    tm.weight = font->log.weight <= 0 ? 400 : font->log.weight;
    tm.italic = font->log.italic != 0 ? 1 : 0;
    tm.underlined = font->log.underline != 0 ? 1 : 0;
    tm.struckOut = font->log.strikeOut != 0 ? 1 : 0;
    tm.charSet = font->log.charSet;
    tm.pitchAndFamily = font->log.pitchAndFamily;
    *out = tm;
    return true;
}

// Measures the text as one line: '&' and line breaks get no special treatment, and the DC's
// spacing or alignment plays no part. Null text is accepted with a count of zero and gives width 0
// and the full line height.
bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, Size* out)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr || out == nullptr || count < 0 || (text == nullptr && count > 0))
        return false;
    std::lock_guard lock(FontCache::Get().Lock());
    RealFont* font = FontOfDc(*d);
    if (font == nullptr)
        return false;
    std::vector<Cell> cells = Decode(text, Length(text, count));
    Measure(*font, cells);
    *out = Size{RunWidth(cells), font->ascent + font->descent};
    return true;
}

// ---- the test log of the text calls' arguments ----
namespace {

// Separate from the font cache's mutex. TextCallScope lets go of it before the text call locks the
// cache, so the two are not held together.
std::mutex g_textLogLock;
bool g_textLogOn = false;
std::vector<TextCall> g_textLog;
// The A forms and DrawTextW reach the others: only the caller's own call is logged.
thread_local int t_textCallDepth = 0;

// Placed first in a text call, it records the arguments before they are checked, so refused calls
// are logged as well. TextOutW and TextOutA appear as the ExtTextOut form they forward to, and
// DrawTextEx called directly leaves no entry.
struct TextCallScope {
    TextCallScope(const TextCall& call, size_t unitSize, int spacingCount)
    {
        // Counts up even when nothing is logged, since the destructor counts down after every one
        // of the early returns.
        if (t_textCallDepth++ != 0)
            return;
        std::lock_guard lock(g_textLogLock);
        if (!g_textLogOn)
            return;
        TextCall logged = call;
        if (DcObject* d = detail::DcOf(call.dc))
            logged.textAlign = d->textAlign;
        // ExtTextOut refuses a negative count and reads nothing; DrawText runs to a zero.
        bool measures = call.kind == TextCall::kDrawTextW || call.kind == TextCall::kDrawTextA;
        if (call.text != nullptr && (call.count >= 0 || measures)) {
            size_t n = 0;
            if (call.count >= 0)
                n = std::min<size_t>(static_cast<size_t>(call.count), kMaxTextUnits);
            else if (unitSize == 1)
                n = strnlen(static_cast<const char*>(call.text), kMaxTextUnits);
            else
                n = Length(static_cast<const char16_t*>(call.text), -1);
            // The text is copied because the caller's buffer need not outlive the call.
            if (unitSize == 1)
                logged.bytes.assign(static_cast<const char*>(call.text), n);
            else
                logged.wide.assign(static_cast<const char16_t*>(call.text), n);
        }
        if (call.spacing != nullptr && spacingCount > 0)
            logged.advances.assign(call.spacing,
                                   call.spacing + std::min<size_t>(static_cast<size_t>(spacingCount), kMaxTextUnits));
        g_textLog.push_back(std::move(logged));
    }
    ~TextCallScope() { --t_textCallDepth; }
    TextCallScope(const TextCallScope&) = delete;
    TextCallScope& operator=(const TextCallScope&) = delete;
};

}  // namespace

// Switching in either direction discards what was gathered so far.
void SetTextCallLog(bool on)
{
    std::lock_guard lock(g_textLogLock);
    g_textLogOn = on;
    g_textLog.clear();
}

// Hands over the entries and leaves the log empty, without switching logging on or off.
std::vector<TextCall> TakeTextCallLog()
{
    std::lock_guard lock(g_textLogLock);
    return std::exchange(g_textLog, {});
}

bool ExtTextOutW(HDC dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, const char16_t* text, int count,
                 const int32_t* spacing)
{
    TextCallScope logged({TextCall::kExtTextOutW, dc, x, y, options, rect, text, {}, {}, count, 0, 0, spacing, {}}, 2,
                         count);
    // Everything is checked before the first pixel is touched, so a false return means nothing was
    // drawn and the current position has not moved.
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr || count < 0 || (text == nullptr && count > 0))
        return false;
    Surface* surface = detail::SurfaceOf(*d);
    if (surface == nullptr)
        return false;
    std::lock_guard lock(FontCache::Get().Lock());
    RealFont* font = FontOfDc(*d);
    if (font == nullptr)
        return false;
    size_t length = Length(text, count);
    std::vector<Cell> cells = Decode(text, length);
    Measure(*font, cells);
    if (spacing != nullptr)
        for (Cell& c : cells) {
            // Given spacing replaces the measured advance. It is indexed by UTF-16 unit, so a
            // character written as a surrogate pair gets the sum of its two entries.
            int64_t advance = spacing[c.unit];
            if (c.codePoint >= 0x10000 && c.unit + 1 < length)
                advance += spacing[c.unit + 1];
            // 1 << 24 is 16,777,216, which keeps one entry within int32_t however large the sum
            // was.
            c.advance = static_cast<int32_t>(std::clamp<int64_t>(advance, -(1 << 24), 1 << 24));
        }
    if ((d->textAlign & kTaRtlReading) != 0)
        ReorderRightToLeft(cells);
    // In this mode the passed x and y are ignored and the text starts at the DC's current
    // position.
    if ((d->textAlign & kTaUpdateCp) != 0) {
        x = d->position.x;
        y = d->position.y;
    }
    int32_t width = RunWidth(cells);
    // From here on coordinates are device ones, while x and y stay logical for the position update
    // below.
    int64_t left = int64_t{x} - d->windowOrigin.x, baseline = int64_t{y} - d->windowOrigin.y;
    // kTaCenter and kTaBaseline serve as masks too, as their bits include those of kTaRight and
    // kTaBottom; hence the comparisons with whole values rather than single-bit tests.
    uint32_t horizontal = d->textAlign & kTaCenter, vertical = d->textAlign & kTaBaseline;
    if (horizontal == kTaCenter)
        left -= width / 2;
    else if (horizontal == kTaRight)
        left -= width;
    // Turns the reference point into a baseline. With y = 10, ascent 15 and descent 4, bottom
    // alignment gives 6 and the default top alignment gives 25.
    if (vertical == kTaBottom)
        baseline -= font->descent;
    else if (vertical != kTaBaseline)
        baseline += font->ascent;
    // Right-aligned text moves the position back by its width, so the next piece joins on at the
    // left.
    if ((d->textAlign & kTaUpdateCp) != 0)
        d->position.x = static_cast<int32_t>(horizontal == kTaRight ? x - width : x + width);

    pixman_region32_t area;
    // The region is released once at the end; a return added in between would have to release it
    // as well.
    detail::VisibleRegion(*d, &area);
    int64_t rl = 0, rt = 0, rr = 0, rb = 0;
    if (rect != nullptr) {
        rl = int64_t{rect->left} - d->windowOrigin.x;
        rt = int64_t{rect->top} - d->windowOrigin.y;
        rr = int64_t{rect->right} - d->windowOrigin.x;
        rb = int64_t{rect->bottom} - d->windowOrigin.y;
    }
    uint32_t background = detail::DeviceValue(*d, *surface, d->bkColor);
    if (surface->bitsPerPixel == 32)
        background |= 0xFF000000;
    // Filled before the clip below, which would make no difference here since the fill is bounded
    // by the same rectangle.
    if ((options & kEtoOpaque) != 0 && rect != nullptr)
        FillDevice(*surface, &area, rl, rt, rr, rb, background);
    if ((options & kEtoClipped) != 0 && rect != nullptr) {
        pixman_region32_t box;
        auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); };
        pixman_region32_init_rect(&box, clamp(rl), clamp(rt), static_cast<unsigned>(std::max(0, clamp(rr) - clamp(rl))),
                                  static_cast<unsigned>(std::max(0, clamp(rb) - clamp(rt))));
        pixman_region32_intersect(&area, &area, &box);
        pixman_region32_fini(&box);
    }
    // The text's own background box is left out when the caller asked for an opaque rectangle
    // instead.
    if (d->bkMode == kOpaque && (options & kEtoOpaque) == 0)
        FillDevice(*surface, &area, left, baseline - font->ascent, left + width, baseline + font->descent, background);
    DrawCells(*d, *font, cells, left, baseline, &area, RunStyle{font->log.underline != 0, font->log.strikeOut != 0});
    pixman_region32_fini(&area);
    return true;
}

bool TextOutW(HDC dc, int32_t x, int32_t y, const char16_t* text, int count)
{
    return ExtTextOutW(dc, x, y, 0, nullptr, text, count, nullptr);
}

namespace {

// Lines of cells after '&' prefixes, CR/LF breaks and word breaks.
std::vector<std::vector<Cell>> LayOut(RealFont& font, const char16_t* text, size_t length, uint32_t format,
                                      int64_t boxWidth)
{
    // Works in stages: strip prefixes, measure, split at line breaks, then wrap. The result has at
    // least one line, even for empty text, so an empty string still takes one line of height.
    std::vector<Cell> all = Decode(text, length);
    if ((format & kDtNoPrefix) == 0) {
        std::vector<Cell> kept;
        kept.reserve(all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].codePoint != '&') {
                kept.push_back(all[i]);
                continue;
            }
            // A lone '&' at the very end is dropped.
            if (i + 1 == all.size())
                break;
            ++i;
            Cell next = all[i];
            // "&File" marks the F, and "&&" leaves one plain '&'. With kDtHidePrefix the '&' is
            // still removed but nothing is marked.
            next.underline = next.codePoint != '&' && (format & kDtHidePrefix) == 0;
            kept.push_back(next);
        }
        all.swap(kept);
    }
    Measure(font, all);
    bool single = (format & kDtSingleLine) != 0;
    std::vector<std::vector<Cell>> paragraphs(1);
    for (size_t i = 0; i < all.size(); ++i) {
        uint32_t c = all[i].codePoint;
        if (c == '\r' || c == '\n') {
            // In single-line mode break characters vanish without leaving a space.
            if (single)
                continue;
            // CR LF counts as one break, while a CR or LF alone is a break of its own:
            // "a\r\n\r\nb" gives three paragraphs.
            if (c == '\r' && i + 1 < all.size() && all[i + 1].codePoint == '\n')
                ++i;
            paragraphs.emplace_back();
            continue;
        }
        paragraphs.back().push_back(all[i]);
    }
    if (single || (format & kDtWordBreak) == 0)
        return paragraphs;
    std::vector<std::vector<Cell>> lines;
    int32_t space = Advance(font, ' ');
    for (const std::vector<Cell>& paragraph : paragraphs) {
        // Words between single spaces, placed greedily; a word wider than the box keeps a
        // line of its own.
        std::vector<std::vector<Cell>> words(1);
        for (const Cell& c : paragraph) {
            // Two spaces in a row leave an empty word between them, so joining the words again
            // restores both spaces.
            if (c.codePoint == ' ')
                words.emplace_back();
            else
                words.back().push_back(c);
        }
        std::vector<Cell> line;
        int64_t lineWidth = 0;
        bool started = false;
        for (const std::vector<Cell>& word : words) {
            int64_t w = RunWidth(word);
            // With a box of 50, a space of 4 and words of 20, the second word fits at 44 and the
            // third would need 68, so it starts a new line. The started test lets the first word
            // in whatever its width.
            if (started && lineWidth + space + w > boxWidth) {
                lines.push_back(std::move(line));
                line.clear();
                started = false;
                lineWidth = 0;
            }
            if (started) {
                // Spaces go back only between words on the same line, so the one at a wrap
                // disappears and adds nothing to the width.
                line.push_back(Cell{' ', 0, space, false});
                lineWidth += space;
            }
            line.insert(line.end(), word.begin(), word.end());
            lineWidth += w;
            started = true;
        }
        // Runs for an empty paragraph too, which keeps blank lines.
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

// Lays the text out, then either reports its size or draws it. Returns the height of all lines, or
// 0 on failure; params is not used.
int DrawTextExW(HDC dc, const char16_t* text, int count, Rect* rect, uint32_t format, DrawTextParams* /*params*/)
{
    DcObject* d = detail::DcOf(dc);
    if (d == nullptr || rect == nullptr || (text == nullptr && count != 0))
        return 0;
    Surface* surface = detail::SurfaceOf(*d);
    if (surface == nullptr)
        return 0;
    std::lock_guard lock(FontCache::Get().Lock());
    RealFont* font = FontOfDc(*d);
    if (font == nullptr)
        return 0;
    int64_t boxWidth = int64_t{rect->right} - rect->left, boxHeight = int64_t{rect->bottom} - rect->top;
    std::vector<std::vector<Cell>> lines = LayOut(*font, text, Length(text, count), format, boxWidth);
    int32_t lineHeight = font->ascent + font->descent;
    int64_t total = static_cast<int64_t>(lines.size()) * lineHeight;
    // Only measures: left and top stay, right and bottom are set from the text, and nothing is
    // drawn. The box width passed in still decides where lines wrap.
    if ((format & kDtCalcRect) != 0) {
        int64_t widest = 0;
        for (const auto& line : lines)
            widest = std::max<int64_t>(widest, RunWidth(line));
        rect->right = static_cast<int32_t>(std::min<int64_t>(int64_t{rect->left} + widest, INT32_MAX));
        rect->bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{rect->top} + total, INT32_MAX));
        return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
    }
    int64_t top = int64_t{rect->top} - d->windowOrigin.y;
    // Applies to the block of lines as a whole: a box of 40 and a text of 30 start 5 lower. Text
    // taller than the box gives a negative offset and starts above it.
    if ((format & kDtVCenter) != 0)
        top += (boxHeight - total) / 2;
    else if ((format & kDtBottom) != 0)
        top += boxHeight - total;
    pixman_region32_t area;
    detail::VisibleRegion(*d, &area);
    // Text is confined to the rectangle unless the caller opts out.
    if ((format & kDtNoClip) == 0) {
        pixman_region32_t box;
        auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); };
        int32_t l = clamp(int64_t{rect->left} - d->windowOrigin.x), t = clamp(int64_t{rect->top} - d->windowOrigin.y);
        pixman_region32_init_rect(&box, l, t, static_cast<unsigned>(std::max(0, clamp(l + boxWidth) - l)),
                                  static_cast<unsigned>(std::max(0, clamp(t + boxHeight) - t)));
        pixman_region32_intersect(&area, &area, &box);
        pixman_region32_fini(&box);
    }
    uint32_t background = detail::DeviceValue(*d, *surface, d->bkColor);
    if (surface->bitsPerPixel == 32)
        background |= 0xFF000000;
    bool rtl = (format & kDtRtlReading) != 0 || (d->textAlign & kTaRtlReading) != 0;
    for (std::vector<Cell>& line : lines) {
        // Done for each finished line, because the visual order depends on which characters share
        // a line.
        if (rtl)
            ReorderRightToLeft(line);
        int32_t width = RunWidth(line);
        int64_t left = int64_t{rect->left} - d->windowOrigin.x;
        if ((format & kDtCenter) != 0)
            left += (boxWidth - width) / 2;
        else if ((format & kDtRight) != 0)
            left += boxWidth - width;
        // Covers the width of the text, not of the box.
        if (d->bkMode == kOpaque)
            FillDevice(*surface, &area, left, top, left + width, top + lineHeight, background);
        DrawCells(*d, *font, line, left, top + font->ascent, &area,
                  RunStyle{font->log.underline != 0, font->log.strikeOut != 0});
        top += lineHeight;
    }
    pixman_region32_fini(&area);
    return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

int DrawTextW(HDC dc, const char16_t* text, int count, Rect* rect, uint32_t format)
{
    TextCallScope logged({TextCall::kDrawTextW, dc, 0, 0, 0, rect, text, {}, {}, count, format, 0, nullptr, {}}, 2, 0);
    return DrawTextExW(dc, text, count, rect, format, nullptr);
}

int DrawTextA(HDC dc, const char* text, int count, Rect* rect, uint32_t format)
{
    TextCallScope logged({TextCall::kDrawTextA, dc, 0, 0, 0, rect, text, {}, {}, count, format, 0, nullptr, {}}, 1, 0);
    return DrawTextExA(dc, text, count, rect, format, nullptr);
}

// Resolves a negative count here, in bytes, and passes on the exact number of decoded units.
int DrawTextExA(HDC dc, const char* text, int count, Rect* rect, uint32_t format, DrawTextParams* params)
{
    if (text == nullptr && count != 0)
        return 0;
    size_t length = 0;
    if (count >= 0)
        length = std::min<size_t>(static_cast<size_t>(count), kMaxTextUnits);
    else
        length = strnlen(text, kMaxTextUnits);
    std::u16string wide = FromUtf8(text, length);
    return DrawTextExW(dc, wide.data(), static_cast<int>(wide.size()), rect, format, params);
}

// Decodes the text as UTF-8 and converts the spacing from one entry per byte to one per UTF-16
// unit before handing over to ExtTextOutW.
bool ExtTextOutA(HDC dc, int32_t x, int32_t y, uint32_t options, const Rect* rect, const char* text, int count,
                 const int32_t* spacing)
{
    TextCallScope logged({TextCall::kExtTextOutA, dc, x, y, options, rect, text, {}, {}, count, 0, 0, spacing, {}}, 1,
                         count);
    if (count < 0 || (text == nullptr && count > 0))
        return false;
    size_t length = std::min<size_t>(static_cast<size_t>(count), kMaxTextUnits);
    std::vector<size_t> steps;
    std::u16string wide = FromUtf8(text, length, &steps);
    std::vector<int32_t> advances;
    if (spacing != nullptr) {
        // Each character's bytes give their advances to its first unit (the second unit of
        // a pair adds nothing).
        advances.assign(wide.size(), 0);
        size_t unit = 0, i = 0;
        for (size_t step : steps) {
            int64_t sum = 0;
            // An é stored as C3 A9 with spacing 5 and 3 gets 8 on its single unit.
            for (size_t k = 0; k < step; ++k)
                sum += spacing[i + k];
            advances[unit] = static_cast<int32_t>(std::clamp<int64_t>(sum, -(1 << 24), 1 << 24));
            unit += wide[unit] >= 0xD800 && wide[unit] < 0xDC00 ? 2 : 1;
            i += step;
        }
    }
    return ExtTextOutW(dc, x, y, options, rect, wide.data(), static_cast<int>(wide.size()),
                       spacing != nullptr ? advances.data() : nullptr);
}

// count is in bytes, not characters.
bool TextOutA(HDC dc, int32_t x, int32_t y, const char* text, int count)
{
    return ExtTextOutA(dc, x, y, 0, nullptr, text, count, nullptr);
}

}  // namespace platform::gdi
