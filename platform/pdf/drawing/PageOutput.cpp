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

#include "platform/pdf/drawing/FlateImage.h"
#include "platform/pdf/drawing/OutputDetail.h"
#include "platform/pdf/drawing/PageResources.h"
#include "platform/pdf/drawing/PdfEngine.h"
#include "platform/pdf/drawing/ReducedJpeg.h"

namespace platform::pdf {
namespace {

// Pages are drawn over white; the device copies the colour when it is made.
SplashColor g_whitePaper = {0xFF, 0xFF, 0xFF, 0xFF};

// The size the renderer scales an image to before it lays it on the page, from its
// matrix for the image (the unit square onto the device), rounded as it rounds: where the
// matrix only scales (or flips), the box of device pixels the image fills; turned or
// slanted, that box's sides along the image's own. False where it sizes it otherwise, for
// images under two pixels across.
bool RendererScaledSize(const double* mat, double* width, double* height)
{
    if (mat[0] > 0 && mat[1] == 0 && mat[2] == 0 && mat[3] != 0) {
        *width = (std::floor(mat[0] + mat[4]) + 1) - std::floor(mat[4]);
        *height = mat[3] > 0 ? (std::floor(mat[3] + mat[5]) + 1) - std::floor(mat[5])
                             : (std::floor(mat[5]) + 1) - std::floor(mat[3] + mat[5]);
        return true;
    }
    const double vx[4] = {mat[4], mat[2] + mat[4], mat[0] + mat[2] + mat[4], mat[0] + mat[4]};
    const double vy[4] = {mat[5], mat[3] + mat[5], mat[1] + mat[3] + mat[5], mat[1] + mat[5]};
    double xMin = std::floor(vx[0]), xMax = xMin + 1, yMin = std::floor(vy[0]), yMax = yMin + 1;
    for (int i = 1; i < 4; ++i) {
        xMin = std::min(xMin, std::floor(vx[i]));
        xMax = std::max(xMax, std::floor(vx[i]) + 1);
        yMin = std::min(yMin, std::floor(vy[i]));
        yMax = std::max(yMax, std::floor(vy[i]) + 1);
    }
    const bool across = std::fabs(mat[0]) >= std::fabs(mat[1]);
    *width = across ? xMax - xMin : yMax - yMin;
    *height = across ? yMax - yMin : xMax - xMin;
    return *width > 1 && *height > 1;
}

// Averaging blocks of samples is averaging colours only where a sample maps to its colour
// linearly, and where no sample value stands for "not painted".
bool AveragesLinearly(GfxImageColorMap* colorMap, const int* maskColors)
{
    switch (colorMap->getColorSpace()->getMode()) {
        case csDeviceGray:
        case csCalGray:
        case csDeviceRGB:
        case csCalRGB:
        case csDeviceCMYK:
        case csICCBased: return !maskColors;
        default: return false;
    }
}

// A shading's function asks the abort check every this many evaluations: one evaluation of
// a PostScript function within its cap takes well under a millisecond.
constexpr unsigned kEvaluationsBetweenChecks = 16;

double ClipArea(GfxState* state)
{
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    state->getClipBBox(&xMin, &yMin, &xMax, &yMax);
    const double area = std::max(0.0, xMax - xMin + 1) * std::max(0.0, yMax - yMin + 1);
    return std::isfinite(area) ? area : 0;
}

// A function that answers at once, with the low ends of its range, once the drawing is
// to end; until then it is the function it wraps.
class StoppingFunction : public Function {
public:
    StoppingFunction(std::unique_ptr<Function> inner, PageOutput* output) : inner_(std::move(inner)), output_(output)
    {
        m = inner_->getInputSize();
        n = inner_->getOutputSize();
        for (int i = 0; i < m; ++i) {
            domain[i][0] = inner_->getDomainMin(i);
            domain[i][1] = inner_->getDomainMax(i);
        }
        hasRange = inner_->getHasRange();
        for (int i = 0; i < n; ++i) {
            range[i][0] = hasRange ? inner_->getRangeMin(i) : 0;
            range[i][1] = hasRange ? inner_->getRangeMax(i) : 0;
        }
    }
    Function* copy() const override { return inner_->copy(); }
    int getType() const override { return inner_->getType(); }
    bool hasDifferentResultSet(const Function* other) const override { return inner_->hasDifferentResultSet(other); }
    bool isOk() const override { return inner_->isOk(); }
    void transform(const double* in, double* out) const override
    {
        if (!stopped_ && ++evaluations_ % kEvaluationsBetweenChecks == 0)
            stopped_ = output_->Stopped();
        if (!stopped_) {
            inner_->transform(in, out);
            return;
        }
        for (int i = 0; i < n; ++i)
            out[i] = range[i][0];
    }

private:
    std::unique_ptr<Function> inner_;
    PageOutput* output_;
    mutable unsigned evaluations_ = 0;
    mutable bool stopped_ = false;
};

}  // namespace

// The shadings' functions.
using Functions = std::vector<std::unique_ptr<Function>>;
struct UnivariateTag {
    using Member = Functions GfxUnivariateShading::*;
    friend Member MemberOf(UnivariateTag);
};
struct FunctionShadingTag {
    using Member = Functions GfxFunctionShading::*;
    friend Member MemberOf(FunctionShadingTag);
};
struct GouraudTag {
    using Member = Functions GfxGouraudTriangleShading::*;
    friend Member MemberOf(GouraudTag);
};
struct PatchTag {
    using Member = Functions GfxPatchMeshShading::*;
    friend Member MemberOf(PatchTag);
};
template struct FunctionsOf<UnivariateTag, &GfxUnivariateShading::funcs>;
template struct FunctionsOf<FunctionShadingTag, &GfxFunctionShading::funcs>;
template struct FunctionsOf<GouraudTag, &GfxGouraudTriangleShading::funcs>;
template struct FunctionsOf<PatchTag, &GfxPatchMeshShading::funcs>;

bool PageOutput::DrawFlateImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                                GfxImageColorMap* colorMap, bool interpolate, const int* maskColors)
{
    const int components = colorMap ? colorMap->getNumPixelComps() : 0;
    if (components < 1 || components > 4 || colorMap->getBits() != 8)
        return false;
    const double* ctm = state->getCTM();
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(ctm[i]))
            return false;
    }
    const bool linear = AveragesLinearly(colorMap, maskColors);
    // The renderer's matrix for the image, as it makes it from the state's.
    const double mat[6] = {ctm[0], ctm[1], -ctm[2], -ctm[3], ctm[2] + ctm[4], ctm[3] + ctm[5]};
    double boxWidth = 0, boxHeight = 0;
    const bool shrink =
        linear && RendererScaledSize(mat, &boxWidth, &boxHeight) && boxWidth < width && boxHeight < height;
    const int scaledWidth = shrink ? int(boxWidth) : width, scaledHeight = shrink ? int(boxHeight) : height;
    const bool keyed = ref && ref->isRef();
    const Ref key = keyed ? ref->getRef() : Ref::INVALID();

    auto draw = [&](const uint8_t* data, size_t size, int drawnWidth, int drawnHeight) {
        MemStream pixels(reinterpret_cast<const char*>(data), 0, Goffset(size), str->getDictObject()->copy());
        SplashOutputDev::drawImage(state, ref, &pixels, drawnWidth, drawnHeight, colorMap, interpolate, maskColors,
                                   false);
    };
    if (shrink && keyed) {
        if (const ShrunkImage* image = HeldShrunk(key, scaledWidth, scaledHeight)) {
            draw(image->pixels.data(), image->pixels.size(), scaledWidth, scaledHeight);
            return true;
        }
    }
    ImageSamples inflated;
    const ImageSamples* samples = &samples_;
    if (!keyed || samplesRef_ != key || samples_.width != width || samples_.height != height ||
        samples_.components != components) {
        if (!InflateImage(str, width, height, components, &inflated))
            return false;
        samples = &inflated;
        if (keyed && inflated.Size() <= kMaxHeldSamplesBytes) {
            samples_ = std::move(inflated);
            samplesRef_ = key;
            samples = &samples_;
        }
    }
    if (shrink) {
        std::vector<uint8_t> pixels;
        ShrinkLikeRenderer(*samples, scaledWidth, scaledHeight, &pixels);
        draw(pixels.data(), pixels.size(), scaledWidth, scaledHeight);
        if (keyed)
            HoldShrunk(key, scaledWidth, scaledHeight, std::move(pixels));
        return true;
    }
    draw(samples->Data(), samples->Size(), width, height);
    return true;
}

void PageOutput::ForgetImages()
{
    samples_ = ImageSamples();
    samplesRef_ = Ref::INVALID();
    shrunk_.clear();
    shrunkBytes_ = 0;
}

const PageOutput::ShrunkImage* PageOutput::HeldShrunk(Ref key, int width, int height) const
{
    for (const ShrunkImage& image : shrunk_) {
        if (image.ref == key && image.width == width && image.height == height)
            return &image;
    }
    return nullptr;
}

void PageOutput::HoldShrunk(Ref key, int width, int height, std::vector<uint8_t>&& pixels)
{
    if (pixels.size() > kMaxHeldShrunkBytes)
        return;
    if (shrunkBytes_ + pixels.size() > kMaxHeldShrunkBytes) {
        shrunk_.clear();
        shrunkBytes_ = 0;
    }
    shrunkBytes_ += pixels.size();
    shrunk_.push_back({key, width, height, std::move(pixels)});
}

PageOutput::PageOutput(PDFDoc* doc) : SplashOutputDev(splashModeRGB8, 4, false, g_whitePaper)
{
    setFontAntialias(true);
    setVectorAntialias(true);
    startDoc(doc);
}

void PageOutput::drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                           bool interpolate, const int* maskColors, bool inlineImg)
{
    // An inline image is read by its drawing: the content after it is found where it ends.
    if (!inlineImg && Stopped())
        return;
    const int components = colorMap ? colorMap->getNumPixelComps() : 0;
    Stream* encoded = str->getNextStream();
    if (inlineImg) {
        SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
        return;
    }
    if (str->getKind() == strFlate && DrawFlateImage(state, ref, str, width, height, colorMap, interpolate, maskColors))
        return;
    // A /ColorTransform of its own would make the renderer convert colours otherwise
    // than libjpeg guesses; such images keep the renderer's decode.
    const Object* dict = str->getDictObject();
    const bool plain =
        dict->isDict() && dict->dictLookupNF("DecodeParms").isNull() && dict->dictLookupNF("DP").isNull();
    if (str->getKind() == strDCT && encoded && plain && (components == 1 || components == 3) &&
        colorMap->getBits() == 8 && DrawJpegImage(state, ref, str, width, height, colorMap, interpolate, maskColors))
        return;
    SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
}

bool PageOutput::DrawJpegImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                               GfxImageColorMap* colorMap, bool interpolate, const int* maskColors)
{
    const int components = colorMap->getNumPixelComps();
    const double* ctm = state->getCTM();
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(ctm[i]))
            return false;
    }
    // The renderer's matrix for the image, as it makes it from the state's.
    const double mat[6] = {ctm[0], ctm[1], -ctm[2], -ctm[3], ctm[2] + ctm[4], ctm[3] + ctm[5]};
    double boxWidth = 0, boxHeight = 0;
    if (!AveragesLinearly(colorMap, maskColors) || !RendererScaledSize(mat, &boxWidth, &boxHeight) ||
        !(boxWidth < width && boxHeight < height))
        return false;
    const int scaledWidth = int(boxWidth), scaledHeight = int(boxHeight);
    const bool keyed = ref && ref->isRef();
    const Ref key = keyed ? ref->getRef() : Ref::INVALID();
    const auto draw = [&](const std::vector<uint8_t>& pixels) {
        MemStream shrunk(reinterpret_cast<const char*>(pixels.data()), 0, Goffset(pixels.size()),
                         str->getDictObject()->copy());
        SplashOutputDev::drawImage(state, ref, &shrunk, scaledWidth, scaledHeight, colorMap, interpolate, maskColors,
                                   false);
    };
    if (keyed) {
        if (const ShrunkImage* image = HeldShrunk(key, scaledWidth, scaledHeight)) {
            draw(image->pixels);
            return true;
        }
    }
    Stream* encoded = str->getNextStream();
    encoded->reset();
    std::vector<uint8_t> pixels;
    const bool shrunk = DecodeReducedJpeg(encoded, width, height, components, scaledWidth, scaledHeight, &pixels);
    encoded->close();
    if (!shrunk)
        return false;
    draw(pixels);
    if (keyed)
        HoldShrunk(key, scaledWidth, scaledHeight, std::move(pixels));
    return true;
}

bool PageOutput::beginType3Char(GfxState* state, double x, double y, double dx, double dy, CharCode code,
                                const Unicode* u, int uLen)
{
    if (Stopped())
        return true;  // as if drawn from the glyph cache
    return SplashOutputDev::beginType3Char(state, x, y, dx, dy, code, u, uLen);
}

void PageOutput::beginTransparencyGroup(GfxState* state, const double* bbox, GfxColorSpace* blendingColorSpace,
                                        bool isolated, bool knockout, bool forSoftMask)
{
    ForgetFont();
    ++groupDepth_;
    // The group's box on the page, as the renderer cuts its bitmap: colour, alpha and
    // a knockout group's shape.
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    const SplashBitmap* page = getBitmap();
    if (page) {
        xMin = page->getWidth(), yMin = page->getHeight();
        for (int corner = 0; corner < 4; ++corner) {
            double x = 0, y = 0;
            state->transform(bbox[corner & 1 ? 2 : 0], bbox[corner & 2 ? 3 : 1], &x, &y);
            xMin = std::min(xMin, x), yMin = std::min(yMin, y), xMax = std::max(xMax, x), yMax = std::max(yMax, y);
        }
        xMin = std::max(0.0, xMin), yMin = std::max(0.0, yMin);
        xMax = std::min(double(page->getWidth()), xMax), yMax = std::min(double(page->getHeight()), yMax);
    }
    const double area = std::max(0.0, xMax - xMin + 1) * std::max(0.0, yMax - yMin + 1);
    const uint64_t bytes = std::isfinite(area) ? uint64_t(area * 5) : 0;
    bool held = false;
    if (memory_ && bytes >= kCountedFromBytes) {
        held = memory_->Take(bytes);
        memoryRefused_ = memoryRefused_ || !held;
    }
    groupsHeld_.emplace_back(held, masksHeld_.size());
    SplashOutputDev::beginTransparencyGroup(state, bbox, blendingColorSpace, isolated, knockout, forSoftMask);
}

void PageOutput::endTransparencyGroup(GfxState* state)
{
    ForgetFont();
    --groupDepth_;
    SplashOutputDev::endTransparencyGroup(state);
    if (!groupsHeld_.empty()) {
        // The group's own drawing state, and the soft masks set in it, are gone with it.
        GiveMasks(std::numeric_limits<int>::min());
        if (groupsHeld_.back().first)
            memory_->Give();
        groupsHeld_.pop_back();
    }
}

void PageOutput::setSoftMask(GfxState* state, const double* bbox, bool alpha, Function* transferFunc,
                             GfxColor* backdropColor)
{
    // It replaces the mask set at the same depth. It is made even when refused, since
    // that ends its group.
    GiveMasks(stateDepth_);
    const SplashBitmap* on = getBitmap();
    const uint64_t bytes = on ? uint64_t(on->getWidth()) * uint64_t(on->getHeight()) : 0;
    if (memory_ && bytes >= kCountedFromBytes) {
        if (memory_->Take(bytes))
            masksHeld_.push_back(stateDepth_);
        else
            memoryRefused_ = true;
    }
    SplashOutputDev::setSoftMask(state, bbox, alpha, transferFunc, backdropColor);
}

void PageOutput::clearSoftMask(GfxState* state)
{
    SplashOutputDev::clearSoftMask(state);
    GiveMasks(stateDepth_);
}

void PageOutput::GiveMasks(int depth)
{
    const size_t group = groupsHeld_.empty() ? 0 : groupsHeld_.back().second;
    while (masksHeld_.size() > group && masksHeld_.back() >= depth) {
        memory_->Give();
        masksHeld_.pop_back();
    }
}

bool PageOutput::TakeMemory(HeldMemory* held, uint64_t bytes)
{
    if (held->Take(memory_, bytes))
        return true;
    memoryRefused_ = true;
    return false;
}

void PageOutput::fill(GfxState* state)
{
    FillBounded(state, [this, state] { SplashOutputDev::fill(state); });
}

void PageOutput::eoFill(GfxState* state)
{
    FillBounded(state, [this, state] { SplashOutputDev::eoFill(state); });
}

template <typename Fill>
void PageOutput::FillBounded(GfxState* state, const Fill& fillPath)
{
    if (Stopped())
        return;
    double points = 0, length = 0;
    MeasurePath(state->getPath(), &points, &length);
    HeldMemory held;
    if (TakeMemory(&held, uint64_t(points * kPathPointBytes)))
        fillPath();
}

// Nor of its pattern class.
__attribute__((no_sanitize("vptr"))) bool PageOutput::tilingPatternFill(GfxState* state, Gfx* gfx, Catalog* catalog,
                                                                        GfxTilingPattern* tPat, const double* mat,
                                                                        int x0, int y0, int x1, int y1, double xStep,
                                                                        double yStep)
{
    // Answered as drawn: the renderer would otherwise draw the cells one by one itself.
    if (Stopped())
        return true;
    const double cells = std::max(0.0, double(x1) - x0) * std::max(0.0, double(y1) - y0);
    const double* box = tPat->getBBox();
    // The renderer draws a pattern whose step is not its box cell by cell, each as a form,
    // and asks no abort check between them.
    const bool cellByCell = xStep != box[2] - box[0] || yStep != box[3] - box[1];
    if (cellByCell) {
        // Drawn here as the renderer would, with a look at the abort check between cells.
        double cell[6] = {mat[0], mat[1], mat[2], mat[3], mat[4], mat[5]};
        for (int yi = y0; yi < y1 && !Stopped(); ++yi) {
            for (int xi = x0; xi < x1 && !Stopped(); ++xi) {
                const double x = xi * xStep, y = yi * yStep;
                cell[4] = x * mat[0] + y * mat[2] + mat[4];
                cell[5] = x * mat[1] + y * mat[3] + mat[5];
                gfx->drawForm(tPat->getContentStream(), tPat->getResDict(), cell, tPat->getBBox());
            }
        }
        return true;
    }
    // The tiles are drawn as one image scaled onto the clip, with its alpha.
    HeldMemory held;
    if (!TakeMemory(&held, uint64_t(ClipArea(state) * 8 + cells * 16)))
        return true;
    return SplashOutputDev::tilingPatternFill(state, gfx, catalog, tPat, mat, x0, y0, x1, y1, xStep, yStep);
}

void PageOutput::StopWithDrawing(std::vector<std::unique_ptr<Function>>& functions)
{
    // Only PostScript functions, and stitching ones that may hold them, cost more than
    // a few operations an evaluation (their size is capped before the page is drawn);
    // the renderer tells a sampled function by its type alone, so none is wrapped.
    for (std::unique_ptr<Function>& function : functions) {
        if (function && (function->getType() == 3 || function->getType() == 4) &&
            !dynamic_cast<StoppingFunction*>(function.get()))
            function = std::make_unique<StoppingFunction>(std::move(function), this);
    }
}

bool PageOutput::functionShadedFill(GfxState* state, GfxFunctionShading* shading)
{
    if (Stopped())
        return true;
    StopWithDrawing(shading->*MemberOf(FunctionShadingTag{}));
    return SplashOutputDev::functionShadedFill(state, shading);
}

bool PageOutput::axialShadedFill(GfxState* state, GfxAxialShading* shading, double tMin, double tMax)
{
    if (Stopped())
        return true;
    StopWithDrawing(static_cast<GfxUnivariateShading*>(shading)->*MemberOf(UnivariateTag{}));
    return SplashOutputDev::axialShadedFill(state, shading, tMin, tMax);
}

bool PageOutput::radialShadedFill(GfxState* state, GfxRadialShading* shading, double sMin, double sMax)
{
    if (Stopped())
        return true;
    StopWithDrawing(static_cast<GfxUnivariateShading*>(shading)->*MemberOf(UnivariateTag{}));
    return SplashOutputDev::radialShadedFill(state, shading, sMin, sMax);
}

bool PageOutput::gouraudTriangleShadedFill(GfxState* state, GfxGouraudTriangleShading* shading)
{
    if (Stopped())
        return true;
    StopWithDrawing(shading->*MemberOf(GouraudTag{}));
    return SplashOutputDev::gouraudTriangleShadedFill(state, shading);
}

bool PageOutput::patchMeshShadedFill(GfxState*, GfxPatchMeshShading* shading)
{
    if (Stopped())
        return true;
    StopWithDrawing(shading->*MemberOf(PatchTag{}));
    return false;
}

}  // namespace platform::pdf
