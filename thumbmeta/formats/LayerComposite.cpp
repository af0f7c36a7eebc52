#include "thumbmeta/formats/LayerComposite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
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

// A picture being built on the grid: colour planes and a transparency plane.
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

// A layer's pixels over its part of the grid: colour planes and its own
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

// The grid the layers are composited on: the canvas reduced by a whole factor, each
// grid pixel standing for factor x factor canvas pixels (fewer along the right and
// bottom edges when the factor does not divide the sides).
struct LayerGrid {
    uint32_t factor = 1;
    uint32_t width = 0;  // of the canvas
    uint32_t height = 0;
    uint32_t Columns() const { return uint32_t((uint64_t(width) + factor - 1) / factor); }
    uint32_t Rows() const { return uint32_t((uint64_t(height) + factor - 1) / factor); }
    // Canvas pixels that grid column or row `i` stands for along a side of `side` pixels.
    uint64_t Span(uint64_t i, uint32_t side) const { return std::min<uint64_t>((i + 1) * factor, side) - i * factor; }
    // The grid pixels that a rectangle of the canvas touches.
    imaging::LayerRect Cover(const imaging::LayerRect& r) const
    {
        const int32_t f = int32_t(factor);
        return {r.top / f, r.left / f, int32_t((int64_t(r.bottom) + f - 1) / f),
                int32_t((int64_t(r.right) + f - 1) / f)};
    }
};

template <class T>
class LayerCompositor {
public:
    LayerCompositor(imaging::Document& document, const imaging::ReserveBytes& reserve, uint32_t factor)
        : doc(document), reserve(reserve), layerScratch(reserve), decoderScratch(reserve)
    {
        grid.factor = std::max<uint32_t>(factor, 1);
        grid.width = document.Width();
        grid.height = document.Height();
        canvasChannels = document.ColorChannels();
        if (document.Mode() == imaging::kModeDuotone || document.Mode() == imaging::kModeMultichannel)
            canvasChannels = 1;
    }

    // False when no layer is visible.
    bool Run(LayerCanvas<T>& out)
    {
        stack = imaging::ReadLayerInfo(doc.Bytes(), doc.LayerInfoBegin(), doc.LayerInfoEnd(), doc.Version(),
                                       doc.Depth(), reserve);
        MatchFolders();
        if (!AnyVisiblePixels())
            return false;
        out = NewCanvas();
        CompositeRange(out, 0, uint32_t(stack.layers.size()), 0);
        return true;
    }

    std::vector<std::vector<uint8_t>> ToEightBit(LayerCanvas<T>& canvas)
    {
        const bool opaque = IsOpaque(canvas);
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

    // The grid picture averaged to the thumbnail's sides: each output pixel weighs the
    // grid pixels by how much of the canvas they share with it, and colour by coverage,
    // so that colour hidden under transparency does not bleed into what shows.
    imaging::Reduced ToThumbnail(const LayerCanvas<T>& canvas, uint32_t size)
    {
        imaging::Reduced r;
        imaging::FitSides(grid.width, grid.height, size, r.width, r.height);
        if (uint64_t(r.width) * r.height > imaging::kMaxOutputPixels)
            throw imaging::DocumentError("image too large");
        r.mode = doc.Mode() == imaging::kModeDuotone || doc.Mode() == imaging::kModeMultichannel
                     ? uint32_t(imaging::kModeGray)
                     : doc.Mode();
        r.colorChannels = canvasChannels;
        r.transparency = !IsOpaque(canvas);
        const uint32_t planes = canvasChannels + 1;
        const uint64_t tw = r.width, th = r.height, gw = canvas.width, gh = canvas.height;
        Reserve(uint64_t(planes) * tw * th + gh * tw * planes * sizeof(double) + (tw + th) * 64);
        const std::vector<Weights> across = AxisWeights(r.width, grid.width);
        const std::vector<Weights> down = AxisWeights(r.height, grid.height);
        // Across first: per grid row and output column, coverage and colour times coverage.
        std::vector<double> rows(gh * tw * planes);
        const double full = kFull<T>;
        for (uint64_t y = 0; y < gh; ++y) {
            const uint64_t at = y * gw;
            for (uint64_t o = 0; o < tw; ++o) {
                double* s = &rows[(y * tw + o) * planes];
                const Weights& w = across[o];
                for (uint64_t k = 0; k < w.weight.size(); ++k) {
                    const uint64_t i = at + w.first + k;
                    const double a = w.weight[k] * canvas.alpha[i];
                    s[0] += a;
                    for (uint32_t c = 0; c < canvasChannels; ++c)
                        s[1 + c] += a * canvas.color[c][i];
                }
            }
        }
        r.planes.assign(planes, std::vector<uint8_t>(tw * th));
        const double cell = double(grid.width) / double(tw) * double(grid.height) / double(th);
        std::vector<double> sum(planes);
        for (uint64_t o = 0; o < th; ++o) {
            const Weights& w = down[o];
            for (uint64_t x = 0; x < tw; ++x) {
                std::fill(sum.begin(), sum.end(), 0.0);
                for (uint64_t k = 0; k < w.weight.size(); ++k) {
                    const double* s = &rows[((w.first + k) * tw + x) * planes];
                    for (uint32_t p = 0; p < planes; ++p)
                        sum[p] += w.weight[k] * s[p];
                }
                const uint64_t i = o * tw + x;
                for (uint32_t c = 0; c < canvasChannels; ++c)
                    r.planes[c][i] = sum[0] > 0 ? Narrow(sum[1 + c] / sum[0], full) : uint8_t(255);
                r.planes[canvasChannels][i] = Narrow(sum[0] / cell, full);
            }
        }
        if (!r.transparency)
            r.planes.pop_back();
        return r;
    }

private:
    struct Weights {
        uint64_t first = 0;
        std::vector<double> weight;  // canvas pixels shared, from grid pixel `first` on
    };

    static uint8_t Narrow(double v, double full) { return uint8_t(std::clamp(v * 255.0 / full + 0.5, 0.0, 255.0)); }

    // Output pixel o of `out` along a side of `side` canvas pixels spans
    // [o side / out, (o + 1) side / out); grid pixel i spans [i f, min((i + 1) f, side)).
    std::vector<Weights> AxisWeights(uint32_t out, uint32_t side) const
    {
        std::vector<Weights> all(out);
        const double f = grid.factor;
        const uint64_t cells = (uint64_t(side) + grid.factor - 1) / grid.factor;
        for (uint32_t o = 0; o < out; ++o) {
            const double s0 = double(o) * side / out, s1 = double(o + 1) * side / out;
            const uint64_t first = uint64_t(s0 / f);
            const uint64_t last = std::min<uint64_t>(uint64_t(std::ceil(s1 / f)), cells);
            all[o].first = first;
            for (uint64_t i = first; i < last; ++i) {
                const double lo = std::max(s0, double(i) * f);
                const double hi = std::min({s1, double(i + 1) * f, double(side)});
                all[o].weight.push_back(std::max(0.0, hi - lo));
            }
        }
        return all;
    }

    static bool IsOpaque(const LayerCanvas<T>& canvas)
    {
        return std::all_of(canvas.alpha.begin(), canvas.alpha.end(), [](T v) { return v == kFull<T>; });
    }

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

    uint64_t GridSamples() const { return uint64_t(grid.Columns()) * grid.Rows(); }
    imaging::LayerRect WholeGrid() const
    {
        return imaging::LayerRect{0, 0, int32_t(grid.Rows()), int32_t(grid.Columns())};
    }

    LayerCanvas<T> NewCanvas()
    {
        LayerCanvas<T> c;
        c.width = grid.Columns();
        c.height = grid.Rows();
        const uint64_t n = GridSamples();
        Reserve(n * sizeof(T) * (canvasChannels + 1));
        // Uncovered parts are white and fully transparent.
        c.color.assign(canvasChannels, std::vector<T>(n, T(kFull<T>)));
        c.alpha.assign(n, T(0));
        return c;
    }

    // Layers [begin, end) of one folder level into `canvas`.
    void CompositeRange(LayerCanvas<T>& canvas, uint32_t begin, uint32_t end, uint32_t depth)
    {
        // The clipping base: the last plain layer below, its transparency over the grid.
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
        // A folder costs the whole grid whatever its size in the file: many of them
        // over a large canvas are refused rather than worked through.
        folderWork += GridSamples();
        if (folderWork > kMostFolderWork)
            throw imaging::DocumentError("too many folders for the canvas");
        const imaging::LayerRecord& folder = stack.layers[top];
        if (folder.blendKey == imaging::BlendKey('p', 'a', 's', 's')) {
            // Pass-through: the members go straight onto what lies below; the folder's
            // opacity and mask then mix the result back towards it.
            LayerCanvas<T> before = Copy(canvas);
            CompositeRange(canvas, begin, top, depth);
            LayerPixels<T> share = FolderShare(folder);
            MixBack(canvas, before, share);
            return;
        }
        LayerCanvas<T> inner = NewCanvas();
        CompositeRange(inner, begin, top, depth);
        LayerPixels<T> share = FolderShare(folder);
        LayerPixels<T> pixels;
        pixels.rect = WholeGrid();
        pixels.color = std::move(inner.color);
        pixels.alpha = std::move(inner.alpha);
        MultiplyInto(pixels.alpha, share.alpha);
        CompositeInto(canvas, pixels, BlendOfKey(folder.blendKey));
    }

    static void MultiplyInto(std::vector<T>& alpha, const std::vector<T>& by)
    {
        for (uint64_t i = 0; i < alpha.size(); ++i)
            alpha[i] = T((int64_t(alpha[i]) * by[i] + kFull<T> / 2) / kFull<T>);
    }

    LayerCanvas<T> Copy(const LayerCanvas<T>& canvas)
    {
        Reserve(GridSamples() * sizeof(T) * (canvasChannels + 1));
        return canvas;
    }

    // A folder's share: its opacity times its masks, over the whole grid.
    LayerPixels<T> FolderShare(const imaging::LayerRecord& folder)
    {
        Reserve(GridSamples() * sizeof(T));
        const imaging::LayerRect canvasRect{0, 0, int32_t(doc.Height()), int32_t(doc.Width())};
        LayerPixels<T> share = ReadOnGrid(folder, canvasRect, false);
        ApplyOpacity(folder, share, nullptr, {});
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

    // Multiplies `pixels.alpha` by the layer's opacity and fill opacity, and by the
    // clipping base's transparency when given (both on the grid).
    void ApplyOpacity(const imaging::LayerRecord& layer, LayerPixels<T>& pixels, const std::vector<T>* base,
                      const imaging::LayerRect& baseRect)
    {
        // Opacity and fill opacity are stored 0..255 whatever the depth.
        const int64_t share = int64_t(layer.opacity) * layer.fillOpacity;
        for (uint64_t i = 0; i < pixels.alpha.size(); ++i)
            pixels.alpha[i] = T((int64_t(pixels.alpha[i]) * share + 65025 / 2) / 65025);
        if (!base)
            return;
        const imaging::LayerRect& r = pixels.rect;
        const uint64_t cols = uint64_t(r.Width());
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

    // One mask of a layer, read a row at a time beside the layer's channels.
    struct MaskRows {
        const imaging::LayerMask* mask = nullptr;
        const imaging::LayerChannel* channel = nullptr;
        imaging::LayerRect clip;  // the mask's samples inside the rows read
        double outside = 0;       // 0..1
        std::optional<imaging::LayerChannelRows> rows;
        std::vector<T> row;
    };

    // The layer's pixels over `area` (canvas pixels inside the layer) averaged onto the
    // grid: its colour channels when `colour`, its transparency times its masks (not
    // its opacity) as the share of each grid pixel it covers, so that a rectangle
    // edge inside a grid pixel weighs by what it covers. Colour is averaged weighted
    // by that transparency, so colours under transparent pixels do not bleed in.
    // Every row of every channel is read once, in order; only rows are held.
    LayerPixels<T> ReadOnGrid(const imaging::LayerRecord& layer, const imaging::LayerRect& area, bool colour)
    {
        LayerPixels<T> px;
        px.rect = grid.Cover(area);
        const uint32_t planes = colour ? canvasChannels : 0;
        const uint64_t gw = uint64_t(px.rect.Width()), gh = uint64_t(px.rect.Height());
        const uint64_t aw = uint64_t(area.Width());
        const uint64_t f = grid.factor;
        std::vector<MaskRows> masks;
        for (const imaging::LayerMask* mask : {&layer.userMask, &layer.realMask}) {
            if (!mask->present || mask->disabled)
                continue;
            const int16_t id = mask == &layer.userMask ? imaging::kLayerUserMask : imaging::kLayerRealUserMask;
            if (!layer.Channel(id))
                continue;
            MaskRows m;
            m.mask = mask;
            m.channel = layer.Channel(id);
            m.outside = mask->defaultColor / 255.0;
            m.clip = imaging::ClipToCanvas(mask->rect, doc.Width(), doc.Height());
            m.clip.top = std::max(m.clip.top, area.top);
            m.clip.bottom = std::min(m.clip.bottom, area.bottom);
            if (m.clip.Empty())
                m.clip = {};
            masks.push_back(std::move(m));
        }
        const imaging::LayerChannel* alphaChannel = colour ? layer.Channel(imaging::kLayerTransparency) : nullptr;
        // The grid planes, a row of sums per plane, a row of samples per channel and of coverage.
        const uint64_t rowSamples = aw * (planes + 1 + masks.size());
        layerScratch((gw * gh * (2 * planes + 6)) * sizeof(T) + gw * (2 * planes + 2) * sizeof(double) +
                     rowSamples * sizeof(T) + aw * sizeof(double));
        px.color.assign(planes, std::vector<T>(gw * gh));
        px.alpha.assign(gw * gh, T(0));
        if (planes == 0 && masks.empty()) {
            std::fill(px.alpha.begin(), px.alpha.end(), T(kFull<T>));
            return px;
        }
        uint64_t opened = 0;
        const imaging::ReserveBytes held = [this, &opened](uint64_t bytes) {
            opened += bytes;
            decoderScratch(opened);
        };
        auto open = [&](const imaging::LayerChannel& channel, const imaging::LayerRect& rect,
                        const imaging::LayerRect& clip) {
            return imaging::LayerChannelRows(doc.Bytes(), channel, rect, clip, doc.Version(), doc.Depth(), held);
        };
        std::vector<imaging::LayerChannelRows> readers;
        for (uint32_t c = 0; c < planes; ++c)
            readers.push_back(open(*layer.Channel(int16_t(c)), layer.rect, area));
        std::optional<imaging::LayerChannelRows> alphaRows;
        if (alphaChannel)
            alphaRows.emplace(open(*alphaChannel, layer.rect, area));
        for (MaskRows& m : masks) {
            if (!m.clip.Empty())
                m.rows.emplace(open(*m.channel, m.mask->rect, m.clip));
            m.row.resize(uint64_t(m.clip.Width()));
        }
        std::vector<std::vector<T>> colourRow(planes, std::vector<T>(aw));
        std::vector<T> alphaRow(alphaChannel ? aw : 0);
        std::vector<double> cover(aw);
        std::vector<double> sumA(gw), sumC(gw * planes), sumPlain(gw * planes), covered(gw);
        const double inv = 1.0 / kFull<T>;
        for (int64_t y = area.top; y < area.bottom; ++y) {
            if (((y - area.top) & 63) == 0)
                doc.AskStop();
            for (uint32_t c = 0; c < planes; ++c)
                Next(readers[c], colourRow[c].data());
            if (alphaRows) {
                Next(*alphaRows, alphaRow.data());
                for (uint64_t x = 0; x < aw; ++x)
                    cover[x] = alphaRow[x] * inv;
            } else {
                std::fill(cover.begin(), cover.end(), 1.0);
            }
            for (MaskRows& m : masks) {
                const bool inRows = y >= m.clip.top && y < m.clip.bottom;
                if (inRows)
                    Next(*m.rows, m.row.data());
                for (uint64_t x = 0; x < aw; ++x) {
                    const int64_t cx = area.left + int64_t(x);
                    const bool inside = inRows && cx >= m.clip.left && cx < m.clip.right;
                    cover[x] *= inside ? m.row[uint64_t(cx - m.clip.left)] * inv : m.outside;
                }
            }
            // Canvas column area.left + x falls in grid column (area.left + x) / f.
            for (uint64_t g = 0; g < gw; ++g) {
                const uint64_t gx = uint64_t(px.rect.left) + g;
                const uint64_t x0 = std::max<uint64_t>(gx * f, uint64_t(area.left)) - uint64_t(area.left);
                const uint64_t x1 = std::min<uint64_t>((gx + 1) * f, uint64_t(area.right)) - uint64_t(area.left);
                double a = 0;
                for (uint64_t x = x0; x < x1; ++x)
                    a += cover[x];
                sumA[g] += a;
                covered[g] += double(x1 - x0);
                for (uint32_t c = 0; c < planes; ++c) {
                    const T* s = colourRow[c].data();
                    double weighted = 0, plain = 0;
                    for (uint64_t x = x0; x < x1; ++x) {
                        weighted += cover[x] * s[x];
                        plain += s[x];
                    }
                    sumC[g * planes + c] += weighted;
                    sumPlain[g * planes + c] += plain;
                }
            }
            const uint64_t gy = uint64_t(y) / f;
            if (uint64_t(y + 1) % f != 0 && y + 1 != area.bottom)
                continue;
            // The grid row is done: coverage over the whole grid pixel, colour over what covers it.
            const double rows = double(grid.Span(gy, grid.height));
            const uint64_t at = (gy - uint64_t(px.rect.top)) * gw;
            for (uint64_t g = 0; g < gw; ++g) {
                const double cell = rows * double(grid.Span(uint64_t(px.rect.left) + g, grid.width));
                px.alpha[at + g] = T(std::lround(std::min(1.0, sumA[g] / cell) * kFull<T>));
                for (uint32_t c = 0; c < planes; ++c) {
                    const double v = sumA[g] > 0 ? sumC[g * planes + c] / sumA[g]
                                                 : sumPlain[g * planes + c] / std::max(1.0, covered[g]);
                    px.color[c][at + g] = T(std::lround(std::clamp(v, 0.0, double(kFull<T>))));
                }
            }
            std::fill(sumA.begin(), sumA.end(), 0.0);
            std::fill(sumC.begin(), sumC.end(), 0.0);
            std::fill(sumPlain.begin(), sumPlain.end(), 0.0);
            std::fill(covered.begin(), covered.end(), 0.0);
        }
        return px;
    }

    static void Next(imaging::LayerChannelRows& rows, T* out)
    {
        if constexpr (sizeof(T) == 1)
            rows.Next8(out);
        else
            rows.Next16(out);
    }

    // One plain layer; `keepBase` receives its transparency before opacity for the
    // layers clipped to it, `base` is the transparency of the layer it is clipped to.
    void CompositeLayer(LayerCanvas<T>& canvas, const imaging::LayerRecord& layer, const std::vector<T>* base,
                        imaging::LayerRect& baseRect, std::vector<T>* keepBase)
    {
        const imaging::LayerRect area = imaging::ClipToCanvas(layer.rect, doc.Width(), doc.Height());
        if (area.Empty())
            return;
        // A layer without all its colour channels has no pixels that the file pays
        // for: it is not shown, however large its rectangle.
        for (uint32_t c = 0; c < canvasChannels; ++c)
            if (!layer.Channel(int16_t(c)))
                return;
        LayerPixels<T> pixels = ReadOnGrid(layer, area, true);
        if (keepBase) {
            // The base lends its masked transparency with its opacity to the layers clipped to it.
            LayerPixels<T> shape;
            shape.rect = pixels.rect;
            shape.alpha = pixels.alpha;
            ApplyOpacity(layer, shape, nullptr, {});
            *keepBase = std::move(shape.alpha);
            baseRect = pixels.rect;
        }
        ApplyOpacity(layer, pixels, base, baseRect);
        CompositeInto(canvas, pixels, BlendOfKey(layer.blendKey));
    }

    imaging::Document& doc;
    const imaging::ReserveBytes& reserve;
    HighWater layerScratch;
    HighWater decoderScratch;
    LayerGrid grid;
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

namespace {

bool LayersCanComposite(const imaging::Document& document)
{
    return document.LayerInfoEnd() > document.LayerInfoBegin() && document.Mode() != imaging::kModeIndexed &&
           document.Mode() != imaging::kModeBitmap;
}

template <class T>
imaging::Reduced CompositeOnGrid(imaging::Document& document, uint32_t size, uint32_t factor,
                                 const imaging::ReserveBytes& reserve)
{
    LayerCompositor<T> compositor(document, reserve, factor);
    LayerCanvas<T> canvas;
    if (!compositor.Run(canvas))
        return {};
    return compositor.ToThumbnail(canvas, size);
}

}  // namespace

std::vector<std::vector<uint8_t>> CompositeLayers(imaging::Document& document, const imaging::ReserveBytes& reserve)
{
    if (!LayersCanComposite(document))
        return {};
    if (document.Depth() == 8) {
        LayerCompositor<uint8_t> compositor(document, reserve, 1);
        LayerCanvas<uint8_t> canvas;
        return compositor.Run(canvas) ? compositor.ToEightBit(canvas) : std::vector<std::vector<uint8_t>>{};
    }
    LayerCompositor<uint16_t> compositor(document, reserve, 1);
    LayerCanvas<uint16_t> canvas;
    return compositor.Run(canvas) ? compositor.ToEightBit(canvas) : std::vector<std::vector<uint8_t>>{};
}

uint32_t LayerGridFactor(uint32_t width, uint32_t height, uint32_t size)
{
    if (size == 0)
        return 1;
    // A grid of at least twice the thumbnail: a grid pixel as large as an output pixel
    // would blur every sharp edge (a mask's, a layer's) by up to a whole output pixel,
    // and the grid is a small share of the work, which is reading every sample.
    return std::max<uint32_t>(1, std::max(width, height) / (uint64_t(2) * size));
}

imaging::Reduced CompositeLayersOnGrid(imaging::Document& document, uint32_t size, uint32_t factor,
                                       const imaging::ReserveBytes& reserve)
{
    if (!LayersCanComposite(document))
        return {};
    if (document.Depth() == 8)
        return CompositeOnGrid<uint8_t>(document, size, factor, reserve);
    return CompositeOnGrid<uint16_t>(document, size, factor, reserve);
}

imaging::Reduced ReduceDocumentPicture(imaging::Document& document, uint32_t size, const imaging::ReserveBytes& reserve)
{
    imaging::Reduced stored;
    bool replace = !document.CompositeStored() || !document.CompositeKept();
    if (document.CompositeStored()) {
        stored = document.Reduce(size);
        replace = replace || StoredCompositeIsBlank(stored);
    }
    const uint32_t colorPlanes =
        document.Mode() == imaging::kModeDuotone || document.Mode() == imaging::kModeMultichannel
            ? 1
            : document.ColorChannels();
    const uint32_t factor = LayerGridFactor(document.Width(), document.Height(), size);
    imaging::Reduced picture;
    bool fromLayers = false;
    if (replace) {
        try {
            if (factor > 1) {
                picture = CompositeLayersOnGrid(document, size, factor, reserve);
                fromLayers = !picture.planes.empty();
            } else {
                const std::vector<std::vector<uint8_t>> layers = CompositeLayers(document, reserve);
                if (!layers.empty()) {
                    picture = document.ReduceCanvas(size, layers, colorPlanes);
                    fromLayers = true;
                }
            }
        } catch (const imaging::DocumentError&) {
            // Layers that cannot be read leave the stored picture, when there is one.
            if (!document.CompositeStored())
                throw;
        }
    }
    if (!fromLayers) {
        if (!document.CompositeStored())
            throw imaging::DocumentError("no composite image and no visible layer");
        picture = std::move(stored);
    } else {
        picture.spots = std::move(stored.spots);
    }
    ApplyDocumentInks(document, picture);
    return picture;
}

}  // namespace ThumbMetaLib
