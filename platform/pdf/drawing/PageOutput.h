#pragma once
// The device a document's pages are drawn on. One per document: the fonts it loaded and
// the glyphs it rasterised serve every page, where a device per page made each page
// load and rasterise them again. A JPEG image is decoded at the smallest of libjpeg's
// reduced scales whose pixels still cover what the page gives the image, so that a
// photograph of many megapixels on a thumbnail costs a reduced decode, not a full one
// shrunk afterwards.

#include <SplashOutputDev.h>

#include "platform/pdf/drawing/FlateImage.h"
#include "platform/pdf/drawing/GlyphCache.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class Function;
class SplashFont;
class SplashFontFile;
class SplashPattern;

namespace platform::pdf {

class DrawMemory;
class HeldMemory;

class PageOutput : public SplashOutputDev {
public:
    explicit PageOutput(PDFDoc* doc);

    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                   bool interpolate, const int* maskColors, bool inlineImg) override;

    // The page is left unblended with its paper: the copy out of the bitmap lays it over
    // white as it goes, where the renderer would make a pass over the bitmap of its own.
    // The soft masks set at the page's own level end with it.
    void endPage() override
    {
        GiveMasks(0);
        ForgetImages();
    }

    // Called before each drawing, with what its memory is taken from (null: not counted);
    // afterwards MemoryRefused() is true when an operator's memory could not be had.
    void StartDrawing(DrawMemory* memory)
    {
        memoryRefused_ = false;
        memory_ = memory;
        groupsHeld_.clear();
        masksHeld_.clear();
        stateDepth_ = 0;
    }
    bool MemoryRefused() const { return memoryRefused_; }

    // The drawing's abort check, asked at every form, Type 3 glyph, path, pattern and
    // shading, and every few evaluations of a shading's function; null between drawings.
    void StopWhen(bool (*stopped)(void*), void* data)
    {
        stopped_ = stopped;
        stopData_ = data;
    }
    // True once the drawing is to end: its abort check said so, or its memory was refused.
    bool Stopped() { return memoryRefused_ || (stopped_ && stopped_(stopData_)); }

    // The renderer's own loops over a path's dashes, a pattern's cells and a shading's
    // pixels ask no abort check: a pattern drawn cell by cell is drawn here with the check
    // between its cells, a path's dashes are bounded before it is stroked, and a shading's
    // functions are made to answer at once once the drawing is to end, so that its loop
    // runs out in moments.
    void stroke(GfxState* state) override;
    void clipToStrokePath(GfxState* state) override;
    void fill(GfxState* state) override;
    void eoFill(GfxState* state) override;
    bool tilingPatternFill(GfxState* state, Gfx* gfx, Catalog* catalog, GfxTilingPattern* tPat, const double* mat,
                           int x0, int y0, int x1, int y1, double xStep, double yStep) override;
    bool useShadedFills(int type) override { return type >= 1 && type <= 7; }
    bool functionShadedFill(GfxState* state, GfxFunctionShading* shading) override;
    bool axialShadedFill(GfxState* state, GfxAxialShading* shading, double tMin, double tMax) override;
    bool radialShadedFill(GfxState* state, GfxRadialShading* shading, double sMin, double sMax) override;
    bool gouraudTriangleShadedFill(GfxState* state, GfxGouraudTriangleShading* shading) override;
    // Patch meshes are drawn by the renderer's own subdivision, with the functions bounded here.
    bool patchMeshShadedFill(GfxState* state, GfxPatchMeshShading* shading) override;

    // The renderer asks its abort check only every eleven operators of one content
    // stream, and each form's stream starts that count again: forms of a few operators
    // each, nested, are never asked, and a stop ends only the innermost. Once the check
    // says stop, every form still to come is handed to this device's drawForm, which
    // draws nothing, and every glyph procedure is passed over, so each level ends at
    // its next operators.
    bool useDrawForm() override { return Stopped(); }
    bool beginType3Char(GfxState* state, double x, double y, double dx, double dy, CharCode code, const Unicode* u,
                        int uLen) override;

    // Filled anti-aliased text is most of a text page's drawing: its glyphs are laid over
    // the bitmap here, with the renderer's own arithmetic, where the renderer would make a
    // call per pixel. Anything but a plain fill in a solid colour is left to the renderer.
    void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY,
                  CharCode code, int nBytes, const Unicode* u, int uLen) override;

    // Whatever may change the renderer's current font, or may leave it to be made again at
    // the next glyph, sends that glyph through the renderer, which makes the font first.
    void startPage(int pageNum, GfxState* state, XRef* xref) override
    {
        ForgetFont();
        groupDepth_ = 0;
        ForgetImages();
        SplashOutputDev::startPage(pageNum, state, xref);
    }
    void updateFont(GfxState* state) override
    {
        ForgetFont();
        SplashOutputDev::updateFont(state);
    }
    void updateAll(GfxState* state) override
    {
        ForgetFont();
        SplashOutputDev::updateAll(state);
    }
    void saveState(GfxState* state) override
    {
        ForgetFont();
        ++stateDepth_;
        SplashOutputDev::saveState(state);
    }
    void restoreState(GfxState* state) override
    {
        ForgetFont();
        SplashOutputDev::restoreState(state);
        stateDepth_ = std::max(0, stateDepth_ - 1);
        GiveMasks(stateDepth_ + 1);
    }
    void endType3Char(GfxState* state) override
    {
        ForgetFont();
        SplashOutputDev::endType3Char(state);
    }
    // Transfer functions remap every colour written; once a document sets one, its glyphs
    // all go through the renderer.
    void updateTransfer(GfxState* state) override;
    // A group's bitmap is taken from the drawing's memory until the group ends; the
    // group is begun even when it is refused, since its end will come.
    void beginTransparencyGroup(GfxState* state, const double* bbox, GfxColorSpace* blendingColorSpace, bool isolated,
                                bool knockout, bool forSoftMask) override;
    void endTransparencyGroup(GfxState* state) override;
    // A soft mask's bitmap, a byte a pixel of the bitmap drawn on, is taken from the
    // drawing's memory until the state it was set in is restored, or it is replaced or
    // cleared, or its group ends.
    void setSoftMask(GfxState* state, const double* bbox, bool alpha, Function* transferFunc,
                     GfxColor* backdropColor) override;
    void clearSoftMask(GfxState* state) override;

private:
    // An image under a Flate filter inflated at once, and shrunk here when drawn below its
    // size; false when the renderer is left to draw it its own way.
    bool DrawFlateImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                        bool interpolate, const int* maskColors);
    // A JPEG image drawn below its size decoded here and shrunk as the renderer would
    // shrink it; false when the renderer is left to draw it its own way.
    bool DrawJpegImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                       bool interpolate, const int* maskColors);
    // Fills the path as fillPath() does, its memory taken.
    template <typename Fill>
    void FillBounded(GfxState* state, const Fill& fillPath);
    // Strokes the path as strokePath() does, its dashes bounded.
    template <typename Stroke>
    void StrokeBounded(GfxState* state, bool clipping, const Stroke& strokePath);
    // Strokes a path of more dashes than the renderer should hold at once, a batch of
    // dashes at a time, as the renderer would stroke it whole.
    void StrokeDashesInBatches(GfxState* state);
    // A shading's functions made to answer at once once the drawing is to end.
    void StopWithDrawing(std::vector<std::unique_ptr<Function>>& functions);
    // False, with the page marked, when the memory cannot be had.
    bool TakeMemory(HeldMemory* held, uint64_t bytes);
    // Gives back the soft masks held that were set at `depth` or deeper, in the innermost
    // open group (or on the page).
    void GiveMasks(int depth);
    // True when the glyph was laid here; false when the renderer is to draw it.
    bool FillGlyph(GfxState* state, double x, double y, CharCode code);
    // The glyph's coverage laid over the bitmap in the fill colour, its clip passed.
    static void LayGlyph(SplashBitmap* bitmap, const uint8_t* data, int glyphX, int glyphY, int glyphW, int glyphH,
                         int x0, int y0, const uint8_t* sourceAlpha, SplashPattern* pattern);
    // The source alpha for each coverage at the fill alpha.
    const uint8_t* SourceAlpha(double fillAlpha);
    void ForgetFont()
    {
        fontCurrent_ = false;
        face_ = -1;
    }
    // The held glyphs' face of the renderer's current font, found or added; -1 when
    // there is none.
    int FindFace(SplashFont* font, GfxState* state);

    GlyphCache glyphs_;
    int face_ = -1;  // in glyphs_, of the renderer's current font
    // The renderer's source alpha for each glyph coverage, at the fill alpha it was made for.
    unsigned sourceAlphaFor_ = 256;
    uint8_t sourceAlpha_[256] = {};

    // Drops the images held for the page.
    void ForgetImages();

    // A page that draws one image many times (a sheet of labels, a page of icons) has it
    // inflated once and shrunk once per size: the last image inflated, by its object, and
    // the sizes it was shrunk to, held until the page ends.
    static constexpr size_t kMaxHeldSamplesBytes = size_t(16) << 20;
    static constexpr size_t kMaxHeldShrunkBytes = size_t(4) << 20;
    struct ShrunkImage {
        Ref ref;
        int width, height;
        std::vector<uint8_t> pixels;
    };
    ImageSamples samples_;
    Ref samplesRef_ = Ref::INVALID();
    std::vector<ShrunkImage> shrunk_;
    size_t shrunkBytes_ = 0;
    // The image of key shrunk to width x height, when held; null otherwise.
    const ShrunkImage* HeldShrunk(Ref key, int width, int height) const;
    // Holds pixels as key's image shrunk to width x height, letting go of every size held
    // before when they would pass kMaxHeldShrunkBytes; an image past it alone is not held.
    void HoldShrunk(Ref key, int width, int height, std::vector<uint8_t>&& pixels);

    bool memoryRefused_ = false;
    // Per open group: whether its bitmap was taken, and how many soft masks were held
    // when it began.
    std::vector<std::pair<bool, size_t>> groupsHeld_;
    std::vector<int> masksHeld_;  // per soft mask whose bitmap was taken: the state depth it was set at
    int stateDepth_ = 0;
    DrawMemory* memory_ = nullptr;
    bool fontCurrent_ = false;
    bool transferSet_ = false;
    int groupDepth_ = 0;
    bool (*stopped_)(void*) = nullptr;
    void* stopData_ = nullptr;
};

}  // namespace platform::pdf
