// The page output device's text: filled anti-aliased glyphs laid over the bitmap here, with
// the renderer's own arithmetic, and held for the document (GlyphCache); anything but a
// plain fill in a solid colour is left to the renderer.
#include "platform/pdf/drawing/PageOutput.h"

#include <Function.h>
#include <Gfx.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <Object.h>
#include <Stream.h>
#include <goo/gmem.h>
#include <splash/Splash.h>
#include <splash/SplashBitmap.h>
#include <splash/SplashClip.h>
#include <splash/SplashFont.h>
#include <splash/SplashGlyphBitmap.h>
#include <splash/SplashMath.h>
#include <splash/SplashPath.h>
#include <splash/SplashPattern.h>
#include <splash/SplashXPath.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "platform/pdf/drawing/OutputDetail.h"
#include "platform/pdf/drawing/PdfEngine.h"

namespace platform::pdf {
namespace {

// As the renderer divides by 255 when it blends.
inline unsigned GlyphDiv255(unsigned x)
{
    return (x + (x >> 8) + 0x80) >> 8;
}

// floor(n / d) for n < 2^16 and 0 < d < 256 by one multiply: ceil(2^32 / d) errs by less
// than 1 / 2^32 per unit of n, too little to carry any such quotient over an integer.
struct Reciprocals {
    uint64_t of[256] = {};
    Reciprocals()
    {
        for (unsigned d = 1; d < 256; ++d)
            of[d] = ((uint64_t(1) << 32) + d - 1) / d;
    }
};
const Reciprocals g_reciprocals;

inline unsigned Divide(unsigned n, unsigned d)
{
    return unsigned((uint64_t(n) * g_reciprocals.of[d]) >> 32);
}

// One glyph pixel of coverage `shape` laid over an RGB pixel with its alpha, as the
// renderer's anti-aliased RGB blend does it with identity transfer.
// Over some alpha, not opaque: kept out of the loop over the glyph, which mostly copies.
__attribute__((noinline)) void BlendGlyphPixelOver(uint8_t* color, uint8_t* alpha, unsigned aSrc, const uint8_t* source)
{
    const unsigned aDest = *alpha;
    const unsigned aResult = aSrc + aDest - GlyphDiv255(aSrc * aDest);
    if (aResult == 0) {
        color[0] = color[1] = color[2] = 0;
        *alpha = 0;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (color[i] != source[i])
            color[i] = uint8_t(Divide((aResult - aSrc) * color[i] + aSrc * source[i], aResult));
    }
    *alpha = uint8_t(aResult);
}

inline void BlendGlyphPixel(uint8_t* color, uint8_t* alpha, unsigned aSrc, const uint8_t* source)
{
    if (aSrc == 255 || (*alpha == 0 && aSrc != 0)) {
        // Over nothing, or opaque: the source colour itself.
        color[0] = source[0];
        color[1] = source[1];
        color[2] = source[2];
        *alpha = uint8_t(aSrc);
        return;
    }
    BlendGlyphPixelOver(color, alpha, aSrc, source);
}

// The clip's test of a glyph's pixels, as the renderer makes it of a glyph from its cache
// (its library does not export the test): inside is the clip's box, less its paths. Either
// way a glyph found inside is drawn whole, and one found outside not at all.
SplashClipResult TestGlyphClip(SplashClip* clip, int x, int y, int w, int h)
{
    const SplashCoord xMin = x, yMin = y, xEnd = SplashCoord(x + w), yEnd = SplashCoord(y + h);
    if (xEnd <= clip->getXMin() || xMin >= clip->getXMax() || yEnd <= clip->getYMin() || yMin >= clip->getYMax())
        return splashClipAllOutside;
    if (xMin >= clip->getXMin() && xEnd <= clip->getXMax() && yMin >= clip->getYMin() && yEnd <= clip->getYMax() &&
        clip->getNumPaths() == 0)
        return splashClipAllInside;
    return splashClipPartial;
}

}  // namespace

// The font's file and matrices, which make the renderer's font. Read as members, since
// the font's inline getters would be checked by the sanitizer against type information
// its library does not export.
struct FontFileTag {
    using Member = SplashFontFile* SplashFont::*;
    friend Member MemberOf(FontFileTag);
};
struct MatrixTag {
    using Member = SplashCoord (SplashFont::*)[4];
    friend Member MemberOf(MatrixTag);
};
struct TextMatrixTag {
    using Member = SplashCoord (SplashFont::*)[4];
    friend Member MemberOf(TextMatrixTag);
};
template struct FunctionsOf<FontFileTag, &SplashFont::fontFile>;
template struct FunctionsOf<MatrixTag, &SplashFont::mat>;
template struct FunctionsOf<TextMatrixTag, &SplashFont::textMat>;

void PageOutput::updateTransfer(GfxState* state)
{
    Function** transfer = state->getTransfer();
    for (int i = 0; i < 4; ++i)
        transferSet_ = transferSet_ || transfer[i];
    SplashOutputDev::updateTransfer(state);
}

void PageOutput::drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY,
                          CharCode code, int nBytes, const Unicode* u, int uLen)
{
    if (fontCurrent_ && FillGlyph(state, x - originX, y - originY, code))
        return;
    SplashOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, nBytes, u, uLen);
    // Past invisible text the renderer has made its current font.
    fontCurrent_ = fontCurrent_ || state->getRender() != 3;
}

// poppler does not export the type information of its font class, which the sanitizer's
// check of virtual calls would look the font up by.
__attribute__((no_sanitize("vptr"))) bool PageOutput::FillGlyph(GfxState* state, double x, double y, CharCode code)
{
    Splash* splash = getSplash();
    SplashFont* font = getCurrentFont();
    SplashBitmap* bitmap = getBitmap();
    if (state->getRender() != 0 || !font || !splash || !bitmap || transferSet_ || groupDepth_ != 0 ||
        state->getFillOverprint() || !state->getFillColorSpace() || state->getFillColorSpace()->isNonMarking() ||
        bitmap->getMode() != splashModeRGB8 || !bitmap->getDataPtr() || !bitmap->getAlphaPtr() ||
        splash->getSoftMask() || splash->getInNonIsolatedGroup() || splash->getBlendFunc() || !splash->getFillPattern())
        return false;
    SplashPattern* pattern = splash->getFillPattern();
    SplashClip* clip = splash->getClip();
    if (!pattern->isStatic() || !clip)
        return false;
    // What the renderer sets before it fills a glyph, when nothing overprints.
    splash->setOverprintMask(0xffffffff, false);

    const SplashCoord* m = splash->getMatrix();
    const SplashCoord xt = SplashCoord(x) * m[0] + SplashCoord(y) * m[2] + m[4];
    const SplashCoord yt = SplashCoord(x) * m[1] + SplashCoord(y) * m[3] + m[5];
    const int x0 = splashFloor(xt), y0 = splashFloor(yt);
    const int xFrac = splashFloor((xt - x0) * splashFontFraction);
    const int yFrac = splashFloor((yt - y0) * splashFontFraction);
    if (face_ < 0)
        face_ = FindFace(font, state);
    int32_t* slot = glyphs_.Slot(face_, code, xFrac, yFrac);
    if (slot && *slot == GlyphCache::kNoGlyph)
        return true;
    GlyphCache::Glyph held;
    if (slot && *slot >= 0) {
        held = glyphs_.At(*slot);
        const SplashClipResult clipResult = TestGlyphClip(clip, x0 - held.x, y0 - held.y, held.w, held.h);
        if (clipResult == splashClipAllOutside)
            return true;
        if (clipResult != splashClipAllInside)
            return false;
    } else {
        SplashGlyphBitmap glyph;
        SplashClipResult clipResult;
        if (!font->getGlyph(int(code), xFrac, yFrac, &glyph, x0, y0, clip, &clipResult)) {
            // No glyph (a space, or one too small to cover a pixel): nothing drawn, as by
            // the renderer, which would rasterise it again each time. Were it an
            // allocation that failed, the page ends out of memory and the document with it.
            if (slot)
                *slot = GlyphCache::kNoGlyph;
            return true;
        }
        struct Owned {
            SplashGlyphBitmap* glyph;
            ~Owned()
            {
                if (glyph->freeData)
                    gfree(glyph->data);
            }
        } owned{&glyph};
        if (clipResult == splashClipAllOutside)
            return true;
        // Bitmap glyphs, and glyphs the clip cuts through, are left to the renderer, which
        // takes them from its cache again.
        if (!glyph.aa || !glyph.data || glyph.w <= 0 || glyph.h <= 0)
            return false;
        const size_t bytes = size_t(glyph.w) * size_t(glyph.h);
        if (!slot || !GlyphCache::Holdable(bytes)) {
            if (clipResult != splashClipAllInside)
                return false;
            // Too large to hold: laid from the renderer's bitmap.
            LayGlyph(bitmap, glyph.data, glyph.x, glyph.y, glyph.w, glyph.h, x0, y0,
                     SourceAlpha(splash->getFillAlpha()), pattern);
            return true;
        }
        if (glyphs_.MakeRoom(bytes))
            slot = glyphs_.Slot(face_, code, xFrac, yFrac);
        held = glyphs_.Hold(slot, glyph.x, glyph.y, glyph.w, glyph.h, glyph.data);
        if (clipResult != splashClipAllInside)
            return false;
    }
    LayGlyph(bitmap, glyphs_.Coverage(held), held.x, held.y, held.w, held.h, x0, y0,
             SourceAlpha(splash->getFillAlpha()), pattern);
    return true;
}

const uint8_t* PageOutput::SourceAlpha(double fillAlpha)
{
    const unsigned aInput = unsigned(uint8_t(splashRound(fillAlpha * 255)));
    if (sourceAlphaFor_ != aInput) {
        for (unsigned shape = 0; shape < 256; ++shape)
            sourceAlpha_[shape] = uint8_t(GlyphDiv255(aInput * shape));
        sourceAlphaFor_ = aInput;
    }
    return sourceAlpha_;
}

__attribute__((no_sanitize("vptr"))) void PageOutput::LayGlyph(SplashBitmap* bitmap, const uint8_t* data, int glyphX,
                                                               int glyphY, int glyphW, int glyphH, int x0, int y0,
                                                               const uint8_t* sourceAlpha, SplashPattern* pattern)
{
    SplashColor color;
    pattern->getColor(0, 0, color);
    // A copy the bitmap's writes cannot alias, held in registers.
    const uint8_t source[3] = {color[0], color[1], color[2]};

    const unsigned char* p = data;
    int xStart = x0 - glyphX, yStart = y0 - glyphY;
    int columns = glyphW, rows = glyphH;
    if (yStart < 0) {
        p += int64_t(glyphW) * -yStart;
        rows += yStart;
        yStart = 0;
    }
    if (xStart < 0) {
        p += -xStart;
        columns += xStart;
        xStart = 0;
    }
    const int width = bitmap->getWidth(), height = bitmap->getHeight();
    if (columns + xStart >= width)
        columns = width - xStart;
    if (rows + yStart >= height)
        rows = height - yStart;
    if (rows <= 0 || columns <= 0)
        return;
    const int64_t rowSize = bitmap->getRowSize();
    uint8_t* samples = bitmap->getDataPtr() + int64_t(yStart) * rowSize + 3 * int64_t(xStart);
    uint8_t* alpha = bitmap->getAlphaPtr() + int64_t(yStart) * width + xStart;
    for (int yy = 0; yy < rows; ++yy, p += glyphW, samples += rowSize, alpha += width) {
        for (int xx = 0; xx < columns; ++xx) {
            const unsigned shape = p[xx];
            if (shape != 0)
                BlendGlyphPixel(samples + 3 * xx, alpha + xx, sourceAlpha[shape], source);
        }
    }
}

__attribute__((no_sanitize("vptr"))) int PageOutput::FindFace(SplashFont* font, GfxState* state)
{
    const std::shared_ptr<GfxFont>& gfxFont = state->getFont();
    if (!gfxFont)
        return -1;
    GlyphCache::Face face{};
    face.file = font->*MemberOf(FontFileTag{});
    face.refNum = gfxFont->getID()->num;
    face.refGen = gfxFont->getID()->gen;
    const SplashCoord* matrix = font->*MemberOf(MatrixTag{});
    const SplashCoord* textMatrix = font->*MemberOf(TextMatrixTag{});
    for (int i = 0; i < 4; ++i) {
        face.matrix[i] = matrix[i];
        face.textMatrix[i] = textMatrix[i];
    }
    return glyphs_.FindFace(std::move(face));
}

}  // namespace platform::pdf
