#include "thumbmeta/formats/LayerComposite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendArithmetic.h"
#include "pixelprocs/blnd/BlendColorModes.h"
#include "pixelprocs/blnd/BlendLerp.h"
#include "pixelprocs/blnd/BlendMultiplyScreen.h"
#include "pixelprocs/blnd/BlendOverlay.h"
#include "platform/imaging/Layers.h"
#include "thumbmeta/formats/DocumentInks.h"

namespace ThumbMetaLib {
namespace imaging = platform::imaging;
namespace {

namespace blnd = pixelprocs::blnd;
using pixelprocs::kBlnd;
using pixelprocs::TypedSlot;

enum class LayerBlend {
    kNormal,
    kDarken,
    kMultiply,
    kColorBurn,
    kLinearBurn,
    kDarkerColor,
    kLighten,
    kScreen,
    kColorDodge,
    kLinearDodge,
    kLighterColor,
    kOverlay,
    kSoftLight,
    kHardLight,
    kVividLight,
    kLinearLight,
    kPinLight,
    kHardMix,
    kDifference,
    kExclusion,
    kSubtract,
    kDivide,
    kHue,
    kSaturation,
    kColor,
    kLuminosity,
};

LayerBlend BlendOfKey(uint32_t key)
{
    using imaging::BlendKey;
    switch (key) {
        case BlendKey('d', 'a', 'r', 'k'): return LayerBlend::kDarken;
        case BlendKey('m', 'u', 'l', ' '): return LayerBlend::kMultiply;
        case BlendKey('i', 'd', 'i', 'v'): return LayerBlend::kColorBurn;
        case BlendKey('l', 'b', 'r', 'n'): return LayerBlend::kLinearBurn;
        case BlendKey('d', 'k', 'C', 'l'): return LayerBlend::kDarkerColor;
        case BlendKey('l', 'i', 't', 'e'): return LayerBlend::kLighten;
        case BlendKey('s', 'c', 'r', 'n'): return LayerBlend::kScreen;
        case BlendKey('d', 'i', 'v', ' '): return LayerBlend::kColorDodge;
        case BlendKey('l', 'd', 'd', 'g'): return LayerBlend::kLinearDodge;
        case BlendKey('l', 'g', 'C', 'l'): return LayerBlend::kLighterColor;
        case BlendKey('o', 'v', 'e', 'r'): return LayerBlend::kOverlay;
        case BlendKey('s', 'L', 'i', 't'): return LayerBlend::kSoftLight;
        case BlendKey('h', 'L', 'i', 't'): return LayerBlend::kHardLight;
        case BlendKey('v', 'L', 'i', 't'): return LayerBlend::kVividLight;
        case BlendKey('l', 'L', 'i', 't'): return LayerBlend::kLinearLight;
        case BlendKey('p', 'L', 'i', 't'): return LayerBlend::kPinLight;
        case BlendKey('h', 'M', 'i', 'x'): return LayerBlend::kHardMix;
        case BlendKey('d', 'i', 'f', 'f'): return LayerBlend::kDifference;
        case BlendKey('s', 'm', 'u', 'd'): return LayerBlend::kExclusion;
        case BlendKey('f', 's', 'u', 'b'): return LayerBlend::kSubtract;
        case BlendKey('f', 'd', 'i', 'v'): return LayerBlend::kDivide;
        case BlendKey('h', 'u', 'e', ' '): return LayerBlend::kHue;
        case BlendKey('s', 'a', 't', ' '): return LayerBlend::kSaturation;
        case BlendKey('c', 'o', 'l', 'r'): return LayerBlend::kColor;
        case BlendKey('l', 'u', 'm', ' '): return LayerBlend::kLuminosity;
        default: return LayerBlend::kNormal;  // dissolve and unknown keys too
    }
}

bool IsPerPixelBlend(LayerBlend mode)
{
    return mode == LayerBlend::kHue || mode == LayerBlend::kSaturation || mode == LayerBlend::kColor ||
           mode == LayerBlend::kLuminosity || mode == LayerBlend::kDarkerColor || mode == LayerBlend::kLighterColor;
}

// The separable modes that the pixel routines lack, on samples scaled to 0..1
// (a: what lies below, b: the layer).
double SeparableBlend(LayerBlend mode, double a, double b)
{
    switch (mode) {
        case LayerBlend::kDarken: return std::min(a, b);
        case LayerBlend::kLighten: return std::max(a, b);
        case LayerBlend::kMultiply: return a * b;
        case LayerBlend::kScreen: return a + b - a * b;
        case LayerBlend::kOverlay: return a <= 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b);
        case LayerBlend::kHardLight: return b <= 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b);
        case LayerBlend::kDifference: return std::fabs(a - b);
        case LayerBlend::kColorBurn: return a >= 1 ? 1 : b <= 0 ? 0 : 1 - std::min(1.0, (1 - a) / b);
        case LayerBlend::kColorDodge: return a <= 0 ? 0 : b >= 1 ? 1 : std::min(1.0, a / (1 - b));
        case LayerBlend::kLinearBurn: return std::max(0.0, a + b - 1);
        case LayerBlend::kLinearDodge: return std::min(1.0, a + b);
        case LayerBlend::kSoftLight: {
            if (b <= 0.5)
                return a - (1 - 2 * b) * a * (1 - a);
            const double d = a <= 0.25 ? ((16 * a - 12) * a + 4) * a : std::sqrt(a);
            return a + (2 * b - 1) * (d - a);
        }
        case LayerBlend::kVividLight:
            return b <= 0.5 ? SeparableBlend(LayerBlend::kColorBurn, a, 2 * b)
                            : SeparableBlend(LayerBlend::kColorDodge, a, 2 * b - 1);
        case LayerBlend::kLinearLight: return std::clamp(a + 2 * b - 1, 0.0, 1.0);
        case LayerBlend::kPinLight: return b <= 0.5 ? std::min(a, 2 * b) : std::max(a, 2 * b - 1);
        case LayerBlend::kHardMix: return a + b >= 1 ? 1 : 0;
        case LayerBlend::kExclusion: return a + b - 2 * a * b;
        case LayerBlend::kSubtract: return std::max(0.0, a - b);
        case LayerBlend::kDivide: return b <= 0 ? (a <= 0 ? 0 : 1) : std::min(1.0, a / b);
        default: return b;
    }
}

template <class T>
constexpr int32_t kFull = sizeof(T) == 1 ? 255 : 32768;

// A rectangle of samples: its first sample and its row stride in bytes.
template <class T>
struct PlaneView {
    T* at;
    int32_t stride;
};

template <class T>
using SeparablePlain = blnd::SeparablePlainFn<T>;

// The pixel routine of a separable mode at this depth, when the set has one.
template <class T>
SeparablePlain<T> PlainRoutine(LayerBlend mode)
{
    int slot = -1;
    if constexpr (sizeof(T) == 1) {
        switch (mode) {
            case LayerBlend::kMultiply: slot = blnd::kMultiply8; break;
            case LayerBlend::kScreen: slot = blnd::kScreen8; break;
            case LayerBlend::kDarken: slot = blnd::kDarken8; break;
            case LayerBlend::kLighten: slot = blnd::kLighten8; break;
            case LayerBlend::kOverlay: slot = blnd::kOverlay8; break;
            case LayerBlend::kHardLight: slot = blnd::kHardLight8; break;
            case LayerBlend::kDifference: slot = blnd::kDifference8; break;
            default: break;
        }
    } else {
        switch (mode) {
            case LayerBlend::kMultiply: slot = blnd::kMultiply16; break;
            case LayerBlend::kScreen: slot = blnd::kScreen16; break;
            case LayerBlend::kDarken: slot = blnd::kDarken16; break;
            case LayerBlend::kLighten: slot = blnd::kLighten16; break;
            default: break;
        }
    }
    if (slot < 0)
        return nullptr;
    return pixelprocs::Routine(TypedSlot<SeparablePlain<T>>{kBlnd, slot});
}

template <class T>
blnd::LerpByMaskFn<T, T> LerpRoutine()
{
    const int slot = sizeof(T) == 1 ? blnd::kLerpByMask8 : blnd::kLerpByMask16;
    return pixelprocs::Routine(TypedSlot<blnd::LerpByMaskFn<T, T>>{kBlnd, slot});
}

// The modes that take whole colours; darker and lighter colour are written here.
template <class T>
void BlendColours(LayerBlend mode, const T* const src[3], T* const dst[3], int32_t rows, int32_t cols,
                  int32_t srcStride, int32_t dstStride, std::vector<T>& fullMask)
{
    const bool eight = sizeof(T) == 1;
    if (mode == LayerBlend::kSaturation) {
        const int slot = eight ? blnd::kSaturationByMask8 : blnd::kSaturationByMask16;
        fullMask.assign(size_t(rows) * cols, T(kFull<T>));
        auto fn = pixelprocs::Routine(TypedSlot<blnd::ColorModeMaskFn<T>>{kBlnd, slot});
        fn(src[0], src[1], src[2], dst[0], dst[1], dst[2], fullMask.data(), rows, cols, srcStride, dstStride,
           int32_t(cols * sizeof(T)));
        return;
    }
    if (mode == LayerBlend::kHue || mode == LayerBlend::kColor || mode == LayerBlend::kLuminosity) {
        int slot = 0;
        if (mode == LayerBlend::kHue)
            slot = eight ? blnd::kHue8 : blnd::kHue16;
        else if (mode == LayerBlend::kColor)
            slot = eight ? blnd::kColor8 : blnd::kColor16;
        else
            slot = eight ? blnd::kLuminosity8 : blnd::kLuminosity16;
        auto fn = pixelprocs::Routine(TypedSlot<blnd::ColorModePlainFn<T>>{kBlnd, slot});
        fn(src[0], src[1], src[2], dst[0], dst[1], dst[2], rows, cols, srcStride, dstStride);
        return;
    }
    // Darker and lighter colour: the whole colour of the lower or higher luminosity.
    const bool lighter = mode == LayerBlend::kLighterColor;
    for (int32_t y = 0; y < rows; ++y) {
        const T* s[3];
        T* d[3];
        for (int c = 0; c < 3; ++c) {
            s[c] = reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src[c]) + int64_t(y) * srcStride);
            d[c] = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(dst[c]) + int64_t(y) * dstStride);
        }
        for (int32_t x = 0; x < cols; ++x) {
            const double ls = 0.3 * s[0][x] + 0.59 * s[1][x] + 0.11 * s[2][x];
            const double ld = 0.3 * d[0][x] + 0.59 * d[1][x] + 0.11 * d[2][x];
            if (lighter ? ls > ld : ls < ld)
                for (int c = 0; c < 3; ++c)
                    d[c][x] = s[c][x];
        }
    }
}

template <class T>
void BlendSeparable(LayerBlend mode, const T* src, T* dst, int32_t rows, int32_t cols)
{
    const int32_t stride = int32_t(cols * sizeof(T));
    if (SeparablePlain<T> fn = PlainRoutine<T>(mode)) {
        fn(src, dst, rows, cols, stride, stride);
        return;
    }
    const double full = kFull<T>;
    const size_t n = size_t(rows) * cols;
    for (size_t i = 0; i < n; ++i)
        dst[i] = T(std::lround(SeparableBlend(mode, dst[i] / full, src[i] / full) * full));
}

// A full-size picture being built: colour planes and a transparency plane.
template <class T>
struct LayerCanvas {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::vector<T>> color;
    std::vector<T> alpha;

    PlaneView<T> View(std::vector<T>& plane, const imaging::LayerRect& r)
    {
        return {plane.data() + uint64_t(r.top) * width + uint32_t(r.left), int32_t(width * sizeof(T))};
    }
};

// A layer's pixels over its part of the canvas: colour planes and its own
// transparency after masks, opacity and clipping, rows packed.
template <class T>
struct LayerPixels {
    imaging::LayerRect rect;
    std::vector<std::vector<T>> color;
    std::vector<T> alpha;
};

// Composites `layer` into `canvas` over the layer's rectangle: the blend of each
// colour with what lies below, taken in the share of the canvas that was already
// covered, then mixed in by the layer's share of the new coverage.
template <class T>
void CompositeInto(LayerCanvas<T>& canvas, LayerPixels<T>& layer, LayerBlend mode)
{
    const imaging::LayerRect& r = layer.rect;
    const int32_t rows = int32_t(r.Height()), cols = int32_t(r.Width());
    const int32_t packed = int32_t(cols * sizeof(T));
    const size_t n = size_t(rows) * cols;
    const uint32_t channels = uint32_t(canvas.color.size());
    const int32_t full = kFull<T>;
    PlaneView<T> below = canvas.View(canvas.alpha, r);
    std::vector<T> belowAlpha(n), weight(n);
    for (int32_t y = 0; y < rows; ++y) {
        const T* b = below.at + int64_t(y) * canvas.width;
        const T* s = layer.alpha.data() + size_t(y) * cols;
        T* w = weight.data() + size_t(y) * cols;
        T* kept = belowAlpha.data() + size_t(y) * cols;
        T* out = below.at + int64_t(y) * canvas.width;
        for (int32_t x = 0; x < cols; ++x) {
            const int64_t as = s[x], ab = b[x];
            kept[x] = T(ab);
            const int64_t ao = as + ab - (as * ab + full / 2) / full;
            w[x] = ao == 0 ? T(0) : T((as * full + ao / 2) / ao);
            out[x] = T(ao);
        }
    }
    auto lerp = LerpRoutine<T>();
    const bool perPixel = IsPerPixelBlend(mode) && channels == 3;
    std::vector<std::vector<T>> blended;
    if (mode != LayerBlend::kNormal && (perPixel || !IsPerPixelBlend(mode))) {
        blended.assign(channels, std::vector<T>(n));
        for (uint32_t c = 0; c < channels; ++c) {
            PlaneView<T> v = canvas.View(canvas.color[c], r);
            for (int32_t y = 0; y < rows; ++y)
                std::memcpy(&blended[c][size_t(y) * cols], v.at + int64_t(y) * canvas.width, size_t(packed));
        }
        if (perPixel) {
            const T* src[3] = {layer.color[0].data(), layer.color[1].data(), layer.color[2].data()};
            T* dst[3] = {blended[0].data(), blended[1].data(), blended[2].data()};
            std::vector<T> fullMask;
            BlendColours(mode, src, dst, rows, cols, packed, packed, fullMask);
        } else {
            for (uint32_t c = 0; c < channels; ++c)
                BlendSeparable(mode, layer.color[c].data(), blended[c].data(), rows, cols);
        }
        // Where nothing lay below, the layer shows its own colour.
        for (uint32_t c = 0; c < channels; ++c)
            lerp(blended[c].data(), layer.color[c].data(), belowAlpha.data(), rows, cols, packed, packed, packed);
    }
    for (uint32_t c = 0; c < channels; ++c) {
        PlaneView<T> v = canvas.View(canvas.color[c], r);
        lerp(layer.color[c].data(), v.at, weight.data(), rows, cols, packed, v.stride, packed);
    }
}

// Canvas samples all the folders of one document may take together.
constexpr uint64_t kMostFolderWork = uint64_t(1) << 32;

// Buffers that are made again for every layer are reserved as their largest size
// so far: what one layer frees, the next one takes.
class HighWater {
public:
    explicit HighWater(const imaging::ReserveBytes& reserve) : reserve(reserve) {}
    void operator()(uint64_t bytes)
    {
        if (bytes <= held || !reserve)
            return;
        reserve(bytes - held);
        held = bytes;
    }

private:
    const imaging::ReserveBytes& reserve;
    uint64_t held = 0;
};

template <class T>
class LayerCompositor {
public:
    LayerCompositor(imaging::Document& document, const imaging::ReserveBytes& reserve)
        : doc(document), reserve(reserve), layerScratch(reserve), decoderScratch(reserve)
    {
        decoderReserve = [this](uint64_t bytes) { decoderScratch(bytes); };
        canvasChannels = document.ColorChannels();
        if (document.Mode() == imaging::kModeDuotone || document.Mode() == imaging::kModeMultichannel)
            canvasChannels = 1;
    }

    std::vector<std::vector<uint8_t>> Run()
    {
        stack = imaging::ReadLayerInfo(doc.Bytes(), doc.LayerInfoBegin(), doc.LayerInfoEnd(), doc.Version(),
                                       doc.Depth(), reserve);
        MatchFolders();
        if (!AnyVisiblePixels())
            return {};
        LayerCanvas<T> canvas = NewCanvas();
        CompositeRange(canvas, 0, uint32_t(stack.layers.size()), 0);
        return ToEightBit(canvas);
    }

private:
    void Reserve(uint64_t bytes)
    {
        if (reserve)
            reserve(bytes);
    }

    // The record of each folder's top, found from its end record (bottom first).
    void MatchFolders()
    {
        folderTop.assign(stack.layers.size(), UINT32_MAX);
        std::vector<uint32_t> open;
        for (uint32_t i = 0; i < stack.layers.size(); ++i) {
            const imaging::LayerKind kind = stack.layers[i].kind;
            if (kind == imaging::LayerKind::kFolderEnd) {
                if (open.size() >= imaging::kMaxFolderDepth)
                    throw imaging::DocumentError("folders nested too deep");
                open.push_back(i);
            } else if (kind == imaging::LayerKind::kFolder && !open.empty()) {
                folderTop[open.back()] = i;
                open.pop_back();
            }
        }
    }

    bool AnyVisiblePixels() const { return ShowsPixels(0, uint32_t(stack.layers.size())); }

    LayerCanvas<T> NewCanvas()
    {
        LayerCanvas<T> c;
        c.width = doc.Width();
        c.height = doc.Height();
        const uint64_t n = uint64_t(c.width) * c.height;
        Reserve(n * sizeof(T) * (canvasChannels + 1));
        // Uncovered parts are white and fully transparent.
        c.color.assign(canvasChannels, std::vector<T>(n, T(kFull<T>)));
        c.alpha.assign(n, T(0));
        return c;
    }

    // Layers [begin, end) of one folder level into `canvas`.
    void CompositeRange(LayerCanvas<T>& canvas, uint32_t begin, uint32_t end, uint32_t depth)
    {
        // The clipping base: the last plain layer below, its transparency over the canvas.
        std::vector<T> base;
        imaging::LayerRect baseRect;
        bool baseVisible = true;
        for (uint32_t i = begin; i < end; ++i) {
            const imaging::LayerRecord& layer = stack.layers[i];
            if (layer.kind == imaging::LayerKind::kFolderEnd && folderTop[i] != UINT32_MAX && folderTop[i] < end) {
                const uint32_t top = folderTop[i];
                const imaging::LayerRecord& folder = stack.layers[top];
                if (folder.visible)
                    CompositeFolder(canvas, i + 1, top, depth + 1);
                base.clear();
                baseVisible = folder.visible;
                i = top;
                continue;
            }
            if (layer.kind != imaging::LayerKind::kPixels)
                continue;
            if (layer.clipped) {
                if (!baseVisible || !layer.visible)
                    continue;
                CompositeLayer(canvas, layer, &base, baseRect, nullptr);
                continue;
            }
            baseVisible = layer.visible;
            base.clear();
            baseRect = {};
            if (layer.visible)
                CompositeLayer(canvas, layer, nullptr, baseRect, &base);
        }
    }

    // Whether layers [begin, end) hold a visible layer that the file gives pixels for.
    bool ShowsPixels(uint32_t begin, uint32_t end) const
    {
        for (uint32_t i = begin; i < end; ++i) {
            const imaging::LayerRecord& l = stack.layers[i];
            if (l.kind == imaging::LayerKind::kPixels && l.visible && l.Channel(0) &&
                !imaging::ClipToCanvas(l.rect, doc.Width(), doc.Height()).Empty())
                return true;
        }
        return false;
    }

    void CompositeFolder(LayerCanvas<T>& canvas, uint32_t begin, uint32_t top, uint32_t depth)
    {
        if (!ShowsPixels(begin, top))
            return;
        // A folder costs the whole canvas whatever its size in the file: many of them
        // over a large canvas are refused rather than worked through.
        folderWork += uint64_t(doc.Width()) * doc.Height();
        if (folderWork > kMostFolderWork)
            throw imaging::DocumentError("too many folders for the canvas");
        const imaging::LayerRecord& folder = stack.layers[top];
        if (folder.blendKey == imaging::BlendKey('p', 'a', 's', 's')) {
            // Pass-through: the members go straight onto what lies below; the folder's
            // opacity and mask then mix the result back towards it.
            layerScratch(MaskSamples(folder) * sizeof(T));
            LayerCanvas<T> before = Copy(canvas);
            CompositeRange(canvas, begin, top, depth);
            LayerPixels<T> share = FolderShare(folder);
            MixBack(canvas, before, share);
            return;
        }
        layerScratch(MaskSamples(folder) * sizeof(T));
        LayerCanvas<T> inner = NewCanvas();
        CompositeRange(inner, begin, top, depth);
        LayerPixels<T> pixels;
        pixels.rect = imaging::LayerRect{0, 0, int32_t(doc.Height()), int32_t(doc.Width())};
        pixels.color = std::move(inner.color);
        pixels.alpha = std::move(inner.alpha);
        ApplyMasksAndOpacity(folder, pixels, nullptr, {});
        CompositeInto(canvas, pixels, BlendOfKey(folder.blendKey));
    }

    LayerCanvas<T> Copy(const LayerCanvas<T>& canvas)
    {
        Reserve(uint64_t(canvas.width) * canvas.height * sizeof(T) * (canvasChannels + 1));
        return canvas;
    }

    // A pass-through folder's share: its opacity times its mask, over the whole canvas.
    LayerPixels<T> FolderShare(const imaging::LayerRecord& folder)
    {
        LayerPixels<T> share;
        share.rect = imaging::LayerRect{0, 0, int32_t(doc.Height()), int32_t(doc.Width())};
        Reserve(uint64_t(doc.Width()) * doc.Height() * sizeof(T));
        share.alpha.assign(uint64_t(doc.Width()) * doc.Height(), T(kFull<T>));
        ApplyMasksAndOpacity(folder, share, nullptr, {});
        return share;
    }

    void MixBack(LayerCanvas<T>& canvas, LayerCanvas<T>& before, LayerPixels<T>& share)
    {
        const int32_t rows = int32_t(canvas.height), cols = int32_t(canvas.width);
        const int32_t stride = int32_t(cols * sizeof(T));
        auto lerp = LerpRoutine<T>();
        // before moves towards the result by the share, then becomes the canvas.
        for (uint32_t c = 0; c < canvasChannels; ++c)
            lerp(canvas.color[c].data(), before.color[c].data(), share.alpha.data(), rows, cols, stride, stride,
                 stride);
        lerp(canvas.alpha.data(), before.alpha.data(), share.alpha.data(), rows, cols, stride, stride, stride);
        canvas.color = std::move(before.color);
        canvas.alpha = std::move(before.alpha);
    }

    // Multiplies `pixels.alpha` by the layer's masks, its opacity and fill opacity,
    // and the clipping base's transparency when given.
    void ApplyMasksAndOpacity(const imaging::LayerRecord& layer, LayerPixels<T>& pixels, const std::vector<T>* base,
                              const imaging::LayerRect& baseRect)
    {
        const imaging::LayerRect& r = pixels.rect;
        const uint64_t cols = uint64_t(r.Width());
        for (const imaging::LayerMask* mask : {&layer.userMask, &layer.realMask}) {
            if (!mask->present || mask->disabled)
                continue;
            const int16_t id = mask == &layer.userMask ? imaging::kLayerUserMask : imaging::kLayerRealUserMask;
            const imaging::LayerChannel* channel = layer.Channel(id);
            if (!channel)
                continue;
            const imaging::LayerRect clip = imaging::ClipToCanvas(mask->rect, doc.Width(), doc.Height());
            std::vector<T> samples = ReadChannel(*channel, mask->rect, clip);
            const int32_t outside = sizeof(T) == 1 ? mask->defaultColor : (mask->defaultColor * 32768 + 127) / 255;
            for (int64_t y = r.top; y < r.bottom; ++y) {
                T* a = pixels.alpha.data() + uint64_t(y - r.top) * cols;
                for (int64_t x = r.left; x < r.right; ++x) {
                    int32_t m = outside;
                    if (y >= clip.top && y < clip.bottom && x >= clip.left && x < clip.right)
                        m = samples[uint64_t(y - clip.top) * uint64_t(clip.Width()) + uint64_t(x - clip.left)];
                    T& v = a[x - r.left];
                    v = T((int64_t(v) * m + kFull<T> / 2) / kFull<T>);
                }
            }
        }
        // Opacity and fill opacity are stored 0..255 whatever the depth.
        const int64_t share = int64_t(layer.opacity) * layer.fillOpacity;
        for (uint64_t i = 0; i < pixels.alpha.size(); ++i)
            pixels.alpha[i] = T((int64_t(pixels.alpha[i]) * share + 65025 / 2) / 65025);
        if (!base)
            return;
        for (int64_t y = r.top; y < r.bottom; ++y) {
            T* a = pixels.alpha.data() + uint64_t(y - r.top) * cols;
            for (int64_t x = r.left; x < r.right; ++x) {
                int64_t m = 0;
                if (!base->empty() && y >= baseRect.top && y < baseRect.bottom && x >= baseRect.left &&
                    x < baseRect.right)
                    m = (*base)[uint64_t(y - baseRect.top) * uint64_t(baseRect.Width()) + uint64_t(x - baseRect.left)];
                T& v = a[x - r.left];
                v = T((int64_t(v) * m + kFull<T> / 2) / kFull<T>);
            }
        }
    }

    uint64_t MaskSamples(const imaging::LayerRecord& layer) const
    {
        uint64_t n = 0;
        for (const imaging::LayerMask* mask : {&layer.userMask, &layer.realMask}) {
            const imaging::LayerRect clip = imaging::ClipToCanvas(mask->rect, doc.Width(), doc.Height());
            if (mask->present)
                n += uint64_t(clip.Width()) * uint64_t(clip.Height());
        }
        return n;
    }

    std::vector<T> ReadChannel(const imaging::LayerChannel& channel, const imaging::LayerRect& rect,
                               const imaging::LayerRect& clip)
    {
        doc.AskStop();
        const uint64_t n = uint64_t(clip.Width()) * uint64_t(clip.Height());
        std::vector<T> out(n);
        if constexpr (sizeof(T) == 1)
            imaging::ReadLayerChannel8(doc.Bytes(), channel, rect, clip, doc.Version(), out.data(), decoderReserve);
        else
            imaging::ReadLayerChannel16(doc.Bytes(), channel, rect, clip, doc.Version(), doc.Depth(), out.data(),
                                        decoderReserve);
        return out;
    }

    // One plain layer; `keepBase` receives its transparency before opacity for the
    // layers clipped to it, `base` is the transparency of the layer it is clipped to.
    void CompositeLayer(LayerCanvas<T>& canvas, const imaging::LayerRecord& layer, const std::vector<T>* base,
                        imaging::LayerRect& baseRect, std::vector<T>* keepBase)
    {
        LayerPixels<T> pixels;
        pixels.rect = imaging::ClipToCanvas(layer.rect, doc.Width(), doc.Height());
        if (pixels.rect.Empty())
            return;
        // A layer without all its colour channels has no pixels that the file pays
        // for: it is not shown, however large its rectangle.
        for (uint32_t c = 0; c < canvasChannels; ++c)
            if (!layer.Channel(int16_t(c)))
                return;
        const uint64_t n = uint64_t(pixels.rect.Width()) * uint64_t(pixels.rect.Height());
        // Colour, transparency, a clipping base, the blend's copies and weights, and masks.
        layerScratch((n * (2 * canvasChannels + 6) + MaskSamples(layer)) * sizeof(T));
        for (uint32_t c = 0; c < canvasChannels; ++c)
            pixels.color.push_back(ReadChannel(*layer.Channel(int16_t(c)), layer.rect, pixels.rect));
        if (const imaging::LayerChannel* a = layer.Channel(imaging::kLayerTransparency)) {
            pixels.alpha = ReadChannel(*a, layer.rect, pixels.rect);
        } else {
            pixels.alpha.assign(n, T(kFull<T>));
        }
        if (keepBase) {
            // The base lends its masked transparency with its opacity to the layers clipped to it.
            LayerPixels<T> shape;
            shape.rect = pixels.rect;
            shape.alpha = pixels.alpha;
            ApplyMasksAndOpacity(layer, shape, nullptr, {});
            *keepBase = std::move(shape.alpha);
            baseRect = pixels.rect;
        }
        ApplyMasksAndOpacity(layer, pixels, base, baseRect);
        CompositeInto(canvas, pixels, BlendOfKey(layer.blendKey));
    }

    std::vector<std::vector<uint8_t>> ToEightBit(LayerCanvas<T>& canvas)
    {
        const bool opaque = std::all_of(canvas.alpha.begin(), canvas.alpha.end(), [](T v) { return v == kFull<T>; });
        std::vector<std::vector<uint8_t>> out;
        const uint64_t n = uint64_t(canvas.width) * canvas.height;
        Reserve(n * (canvasChannels + 1));
        auto narrow = [&](const std::vector<T>& plane) {
            std::vector<uint8_t> p(n);
            for (uint64_t i = 0; i < n; ++i)
                p[i] = sizeof(T) == 1 ? uint8_t(plane[i]) : uint8_t((uint32_t(plane[i]) * 255 + 16384) / 32768);
            return p;
        };
        for (const std::vector<T>& plane : canvas.color)
            out.push_back(narrow(plane));
        if (!opaque)
            out.push_back(narrow(canvas.alpha));
        return out;
    }

    imaging::Document& doc;
    const imaging::ReserveBytes& reserve;
    HighWater layerScratch;
    HighWater decoderScratch;
    imaging::ReserveBytes decoderReserve;
    uint32_t canvasChannels = 0;
    imaging::LayerStack stack;
    std::vector<uint32_t> folderTop;
    uint64_t folderWork = 0;
};

bool PlaneIsFlat(const std::vector<uint8_t>& plane)
{
    return std::all_of(plane.begin(), plane.end(), [&](uint8_t v) { return v == plane.front(); });
}

}  // namespace

bool StoredCompositeIsBlank(const imaging::Reduced& reduced)
{
    if (reduced.planes.empty())
        return true;
    if (reduced.transparency) {
        const std::vector<uint8_t>& alpha = reduced.planes.back();
        if (std::all_of(alpha.begin(), alpha.end(), [](uint8_t v) { return v == 0; }))
            return true;
    }
    return std::all_of(reduced.planes.begin(), reduced.planes.end(), PlaneIsFlat);
}

std::vector<std::vector<uint8_t>> CompositeLayers(imaging::Document& document, const imaging::ReserveBytes& reserve)
{
    if (document.LayerInfoEnd() <= document.LayerInfoBegin() || document.Mode() == imaging::kModeIndexed ||
        document.Mode() == imaging::kModeBitmap)
        return {};
    if (document.Depth() == 8)
        return LayerCompositor<uint8_t>(document, reserve).Run();
    return LayerCompositor<uint16_t>(document, reserve).Run();
}

imaging::Reduced ReduceDocumentPicture(imaging::Document& document, uint32_t size, const imaging::ReserveBytes& reserve)
{
    imaging::Reduced stored;
    bool replace = !document.CompositeStored() || !document.CompositeKept();
    if (document.CompositeStored()) {
        stored = document.Reduce(size);
        replace = replace || StoredCompositeIsBlank(stored);
    }
    imaging::Reduced picture;
    std::vector<std::vector<uint8_t>> layers;
    if (replace) {
        try {
            layers = CompositeLayers(document, reserve);
        } catch (const imaging::DocumentError&) {
            // Layers that cannot be read leave the stored picture, when there is one.
            if (!document.CompositeStored())
                throw;
        }
    }
    if (layers.empty()) {
        if (!document.CompositeStored())
            throw imaging::DocumentError("no composite image and no visible layer");
        picture = std::move(stored);
    } else {
        const uint32_t colorPlanes =
            document.Mode() == imaging::kModeDuotone || document.Mode() == imaging::kModeMultichannel
                ? 1
                : document.ColorChannels();
        picture = document.ReduceCanvas(size, layers, colorPlanes);
        picture.spots = std::move(stored.spots);
    }
    ApplyDocumentInks(document, picture);
    return picture;
}

}  // namespace ThumbMetaLib
