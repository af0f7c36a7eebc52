#include "thumbmeta/Resample.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "framework/core/CException.h"
#include "pixelprocs/Memo.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/Rsmp.h"
#include "resize/Resize.h"

namespace ThumbMetaLib {
namespace {

namespace memo = pixelprocs::memo;
namespace rsmp = pixelprocs::rsmp;
using pixelprocs::SlotAs;
using pixelprocs::TableOf;

constexpr int kPhases = 128;
constexpr uint32_t kScratchBytes = 2097152;

memo::CopyRect8Fn CopyRect()
{
    return SlotAs<memo::CopyRect8Fn>(TableOf(pixelprocs::kMemo), memo::kCopyRect8);
}
memo::CopyRectStep8Fn CopyRectStep()
{
    return SlotAs<memo::CopyRectStep8Fn>(TableOf(pixelprocs::kMemo), memo::kCopyRectStep8);
}

uint32_t PlaneRowBytes(uint32_t width)
{
    return ((8u * width + 31) >> 3) & ~3u;
}

// Maps x from [x0, x1] onto [y0, y1]; the midpoint for a degenerate interval.
double MapLinear(double x, double x0, double x1, double y0, double y1)
{
    if (std::fabs(x1 - x0) < 1e-6)
        return (y0 + y1) / 2;
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

// A scratch block of count units of unitBytes, shrinking by tenths down to one unit
// when memory is short.
Tarvik::CMemoryBlock* AllocateScratch(uint32_t& count, uint32_t unitBytes)
{
    for (;;) {
        if (count < 1)
            throw int32_t(-1);
        try {
            return new Tarvik::CMemoryBlock(count * unitBytes);
        } catch (const Tarvik::CSystemError&) {
            if (count == 1)
                throw;
        } catch (const std::bad_alloc&) {
            if (count == 1)
                throw;
        }
        uint32_t smaller = uint32_t(pixelprocs::RoundToInt32Clamped(0.9 * count));
        count = std::clamp<uint32_t>(smaller, 1, count - 1);
    }
}

}  // namespace

double CubicKernel(double x, double a)
{
    x = std::fabs(x);
    if (x < 1)
        return (a + 2) * x * x * x - (a + 3) * x * x + 1;
    if (x < 2)
        return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
    return 0;
}

ResampleFilter::ResampleFilter(uint32_t requested) : kind(requested)
{
    switch (kind) {
        case 3:
            p1 = 1.15;
            p2 = -0.625;
            p3 = -1.0;
            break;
        case 4:
            p1 = 1.05;
            p2 = -1.0;
            p3 = -2.2;
            break;
        case 1:
            p1 = 1.0;
            p2 = -0.75;
            p3 = -0.75;
            break;
        default:
            kind = 2;
            p1 = 1.0;
            p2 = -0.75;
            p3 = -0.75;
            break;
    }
}

void ResampleFilter::Allocate()
{
    if (capacity != 0)
        return;
    capacity = kind == 1 ? 2 : 20;
    weights.assign(size_t(kPhases) * capacity, 0);
}

void ResampleFilter::BuildUnscaled()
{
    Allocate();
    key = 1.0;
    int n = kind == 1 ? 2 : kind == 2 ? 4 : 6;
    taps = int16_t(n);
    for (int p = 0; p < kPhases; ++p) {
        int16_t* w = &weights[size_t(p) * n];
        if (kind == 1) {
            w[0] = int16_t(16384 - 128 * p);
            w[1] = int16_t(128 * p);
            continue;
        }
        double t = p / 128.0, v[6], sum = 0;
        for (int k = 0; k < n; ++k) {
            v[k] = kind == 2 ? CubicKernel(k - 1 - t, -0.75) : CubicKernel((k - 2 - t) / p1, p2);
            sum += v[k];
        }
        for (int k = 0; k < n; ++k)
            w[k] = int16_t(std::trunc(v[k] * 16384 / sum));
    }
}

void ResampleFilter::RequestUnscaled()
{
    if (kind == 1)
        return;
    if (std::fabs(key - 1.0) < 0.01)
        return;
    BuildUnscaled();
}

void ResampleFilter::BuildScaled(double r, double s)
{
    if (std::fabs(key - s) < 0.01)
        return;
    Allocate();
    key = s;
    double w = std::max(r, 0.25) / p1;
    double a = p3 == p2 ? p2 : p2 + (1 - (std::max(s, 0.25) - 0.25) / 0.75) * (p3 - p2);
    int n = int(std::ceil(4 / w));
    int count = n <= 10 ? 10 : 20;
    int first = n <= 10 ? -4 : -9;
    std::vector<int16_t> table(size_t(kPhases) * count);
    for (int p = 0; p < kPhases; ++p) {
        double t = p / 128.0, v[20], sum = 0;
        for (int k = 0; k < count; ++k) {
            v[k] = CubicKernel((first + k - t) * w, a);
            sum += v[k];
        }
        for (int k = 0; k < count; ++k)
            table[size_t(p) * count + k] = int16_t(std::trunc(v[k] * 16384 / sum));
    }
    // Trim taps that are zero in every phase, keeping an even count.
    int lo = count, hi = -1;
    for (int p = 0; p < kPhases; ++p)
        for (int k = 0; k < count; ++k)
            if (table[size_t(p) * count + k] != 0) {
                lo = std::min(lo, k);
                hi = std::max(hi, k);
            }
    if (hi < lo) {
        lo = 0;
        hi = count - 1;
    }
    int kept = hi - lo + 1;
    if (kept % 2) {
        if (hi < count - 1)
            ++hi;
        else if (lo > 0)
            --lo;
        kept = hi - lo + 1;
    }
    if (kept < count) {
        for (int p = 0; p < kPhases; ++p)
            for (int k = 0; k < kept; ++k)
                weights[size_t(p) * kept + k] = table[size_t(p) * count + lo + k];
        taps = int16_t(kept);
    } else {
        std::copy(table.begin(), table.end(), weights.begin());
        taps = int16_t(count);
    }
}

void ResampleFilter::CopyWeights(int16_t& outTaps, std::vector<int16_t>& holder)
{
    if (taps == 0)
        BuildUnscaled();
    outTaps = taps;
    holder.assign(weights.begin(), weights.begin() + size_t(kPhases) * taps);
    holder.insert(holder.end(), 8, 0);
}

TResizeTable::~TResizeTable() = default;

std::unique_ptr<TResizeTable> TResizeTable::Create(uint32_t kind, int32_t D, int32_t S, double a0, double a1, double b0,
                                                   double b1)
{
    auto plan = std::make_unique<TResizeTable>();
    plan->sourceSize = S;
    plan->destinationSize = D;
    plan->intermediateSize = S;
    const bool changing = S != D || std::fabs((b1 - b0) - (a1 - a0)) > 1e-6;
    plan->starts.assign(size_t(std::max(D, 0)), 0);
    if (S == 1 || !changing || kind == 0) {
        plan->kind = 0;
        for (int32_t j = 0; j < D; ++j) {
            double x = a0 + (j + 0.5 - b0) * (a1 - a0) / (b1 - b0);
            int32_t fixed = pixelprocs::RoundToInt32Clamped(128 * x);
            plan->starts[j] = std::clamp((fixed + 3) >> 7, 0, S - 1);
        }
        return plan;
    }
    if (kind < 1 || kind > 4)
        kind = 2;
    plan->kind = kind;
    int32_t M = S;
    double e0 = a0, e1 = a1;
    plan->filtering = 1;
    if (D == 1) {
        plan->box = 1;
        plan->filtering = 0;
        M = 1;
        e0 = b0;
        e1 = b1;
    } else {
        double s = (b1 - b0) / (a1 - a0);
        int64_t target = kind == 1 ? int64_t(D) : 4 * int64_t(D);
        if (s < 0.5 && S > target) {
            plan->box = 1;
            M = int32_t(target);
            if (kind == 1) {
                plan->filtering = 0;
                e0 = b0;
                e1 = b1;
            } else {
                e0 = 4 * b0;
                e1 = 4 * b1;
            }
        }
    }
    if (plan->box) {
        plan->counts.assign(size_t(M), 0);
        std::vector<int32_t> edges(size_t(M) + 1);
        bool monotone = true;
        for (int32_t i = 0; i <= M; ++i) {
            edges[i] = std::clamp(pixelprocs::FloorToInt32Clamped(MapLinear(i, e0, e1, a0, a1)), 0, S);
            if (i > 0 && edges[i] <= edges[i - 1])
                monotone = false;
        }
        if (!monotone) {
            edges[0] = 0;
            for (int32_t i = 1; i <= M; ++i)
                edges[i] = int32_t(int64_t(S) * i / M);
            if (plan->filtering) {
                e0 = MapLinear(a0, 0, S, 0, M);
                e1 = MapLinear(a1, 0, S, 0, M);
            }
        }
        for (int32_t i = 1; i <= M; ++i) {
            plan->counts[i - 1] = edges[i] - edges[i - 1];
            if (!plan->filtering && i - 1 < D)
                plan->starts[i - 1] = edges[i - 1];
        }
    }
    plan->intermediateSize = M;
    if (plan->filtering) {
        plan->filter = std::make_unique<ResampleFilter>(kind);
        double r = (b1 - b0) / (e1 - e0);
        double s = (b1 - b0) / (a1 - a0);
        if (plan->filter->kind == 2 || plan->filter->kind == 4) {
            if (r >= 1)
                plan->filter->RequestUnscaled();
            else
                plan->filter->BuildScaled(r, s);
        }
        plan->phases.assign(size_t(D), 0);
        for (int32_t j = 0; j < D; ++j) {
            double x = ((j + 0.5 - b0) / (b1 - b0) * (e1 - e0) + e0 - 0.5) * 128;
            int32_t p = std::clamp(pixelprocs::RoundToInt32Clamped(x), 0, 128 * (M - 1));
            plan->starts[j] = p >> 7;
            plan->phases[j] = uint8_t(p & 127);
        }
    }
    return plan;
}

void FetchSourceRect(const ResampleRect& rect, uint8_t* buffer, int32_t stride, bool replicate, uint32_t plane,
                     Pixels& source)
{
    std::shared_ptr<PixelData> keep = source.GetPixelData();
    uint8_t* base = keep ? keep->GetAddress() : nullptr;
    std::shared_ptr<Pixels> reloaded;
    Pixels* from = &source;
    if (!base && source.backingFilePath.HasText()) {
        reloaded = source.ReloadFromBackingFile();
        if (reloaded) {
            keep = reloaded->GetPixelData();
            base = reloaded->GetAddress();
            from = reloaded.get();
        }
    }
    if (!base)
        return;
    const int32_t W = int32_t(from->width), H = int32_t(from->height);
    const int32_t x0 = std::max(rect.left, 0), x1 = std::min(rect.right, W);
    const int32_t y0 = std::max(rect.top, 0), y1 = std::min(rect.bottom, H);
    if (x0 >= x1 || y0 >= y1)
        return;
    const int32_t cols = x1 - x0, rows = y1 - y0;
    uint8_t* out = buffer + int64_t(y0 - rect.top) * stride + (x0 - rect.left);
    const int64_t rowBytes = from->rowBytes;
    if (from->layout != kLayoutInterleaved || from->channels == 1) {
        const uint8_t* planeBase =
            base + (from->layout == kLayoutInterleaved ? 0 : int64_t(plane) * from->height * rowBytes);
        CopyRect()(planeBase + y0 * rowBytes + x0, out, rows, cols, int32_t(rowBytes), stride);
    } else {
        const int32_t step = int32_t(from->channels);
        int32_t b;
        if (from->mode == 4)
            b = int32_t(plane);
        else if (step == 3)
            b = 2 - int32_t(plane);  // three-byte pixels: planes red, green, blue
        else
            b = 3 - int32_t(plane);
        if (b < 0 || b >= step)
            return;
        CopyRectStep()(base + y0 * rowBytes + int64_t(x0) * step + b, out, rows, cols, int32_t(rowBytes), stride, step,
                       1);
    }
    if (!replicate)
        return;
    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    uint8_t* firstRow = buffer + int64_t(y0 - rect.top) * stride;
    const int32_t left = x0 - rect.left, right = rect.right - x1;
    if (left > 0)
        CopyRectStep()(firstRow + left, firstRow, rows, left, stride, stride, 0, 1);
    if (right > 0)
        CopyRectStep()(firstRow + left + cols - 1, firstRow + left + cols, rows, right, stride, stride, 0, 1);
    const int32_t above = y0 - rect.top, below = rect.bottom - y1;
    if (above > 0)
        CopyRectStep()(firstRow, buffer, above, width, 0, stride, 1, 1);
    if (below > 0) {
        uint8_t* lastRow = firstRow + int64_t(rows - 1) * stride;
        CopyRectStep()(lastRow, lastRow + stride, below, width, 0, stride, 1, 1);
    }
    (void)height;
}

void HorizontalPass(const TResizeTable& plan, uint32_t sourcePlane, uint32_t destinationPlane, Pixels& source,
                    Pixels& destination)
{
    int16_t taps = 0;
    std::vector<int16_t> weights;
    if (plan.filter)
        plan.filter->CopyWeights(taps, weights);
    const int32_t S = plan.sourceSize, D = plan.destinationSize, M = plan.intermediateSize;
    const int32_t m = plan.filtering ? 10 : 0;
    const uint32_t L = uint32_t(S + 2 * m + 3) & ~3u;
    const uint32_t height = destination.height;
    uint32_t rows = std::min<uint32_t>(height, std::max<uint32_t>(kScratchBytes, L) / L);
    std::unique_ptr<Tarvik::CMemoryBlock> scratch(AllocateScratch(rows, L));
    uint8_t* buf = scratch->GetData();
    uint8_t* dstPlane =
        destination.GetAddress() + uint64_t(destinationPlane) * destination.height * destination.rowBytes;
    auto* table = TableOf(pixelprocs::kRsmp);
    for (uint32_t y0 = 0; y0 < height; y0 += rows) {
        const uint32_t y1 = std::min(height, y0 + rows);
        const int32_t n = int32_t(y1 - y0);
        FetchSourceRect({-m, int32_t(y0), S + m, int32_t(y1)}, buf, int32_t(L), !plan.box, sourcePlane, source);
        uint8_t* dst = dstPlane + uint64_t(y0) * destination.rowBytes;
        if (plan.box && !plan.filtering) {
            SlotAs<rsmp::BoxAverage8Fn>(table, rsmp::kBoxAverageHorz8)(
                buf + plan.starts[0], dst, n, D, plan.counts.data(), int32_t(L), int32_t(destination.rowBytes));
            continue;
        }
        if (plan.box) {
            SlotAs<rsmp::BoxAverage8Fn>(table, rsmp::kBoxAverageHorz8)(buf + m, buf + m, n, M, plan.counts.data(),
                                                                       int32_t(L), int32_t(L));
            CopyRectStep()(buf + m, buf, n, m, int32_t(L), int32_t(L), 0, 1);
            CopyRectStep()(buf + m + M - 1, buf + m + M, n, m, int32_t(L), int32_t(L), 0, 1);
        }
        if (plan.filtering)
            SlotAs<rsmp::Filter8Fn>(table, rsmp::kFilterHorz8)(buf + m, dst, n, D, plan.starts.data(),
                                                               plan.phases.data(), int32_t(L),
                                                               int32_t(destination.rowBytes), taps, weights.data());
    }
}

void VerticalPass(const TResizeTable& plan, uint32_t sourcePlane, uint32_t destinationPlane, Pixels& source,
                  Pixels& destination)
{
    int16_t taps = 0;
    std::vector<int16_t> weights;
    if (plan.filter)
        plan.filter->CopyWeights(taps, weights);
    const int32_t S = plan.sourceSize, D = plan.destinationSize, M = plan.intermediateSize;
    const int32_t m = plan.filtering ? 10 : 0;
    const uint32_t tall = uint32_t(S + 2 * m);
    const uint32_t width = destination.width;
    uint32_t cols = std::min<uint32_t>(width, std::max<uint32_t>(kScratchBytes, tall) / tall);
    // The stride follows the strip's width, which may shrink when memory is short.
    uint32_t stride = PlaneRowBytes(cols);
    std::unique_ptr<Tarvik::CMemoryBlock> scratch;
    for (;;) {
        uint32_t units = stride;
        scratch.reset(AllocateScratch(units, tall));
        if (units == stride)
            break;
        cols = std::max<uint32_t>(1, std::min(cols, units & ~3u));
        stride = PlaneRowBytes(cols);
        if (stride <= units)
            break;
    }
    uint8_t* buf = scratch->GetData();
    uint8_t* dstPlane =
        destination.GetAddress() + uint64_t(destinationPlane) * destination.height * destination.rowBytes;
    auto* table = TableOf(pixelprocs::kRsmp);
    const int32_t st = int32_t(stride);
    for (uint32_t x0 = 0; x0 < width; x0 += cols) {
        const uint32_t x1 = std::min(width, x0 + cols);
        const int32_t n = int32_t(x1 - x0);
        FetchSourceRect({int32_t(x0), -m, int32_t(x1), S + m}, buf, st, !plan.box, sourcePlane, source);
        uint8_t* dst = dstPlane + x0;
        if (plan.box && !plan.filtering) {
            SlotAs<rsmp::BoxAverage8Fn>(table, rsmp::kBoxAverageVert8)(
                buf + int64_t(plan.starts[0]) * st, dst, D, n, plan.counts.data(), st, int32_t(destination.rowBytes));
            continue;
        }
        if (plan.box) {
            uint8_t* first = buf + int64_t(m) * st;
            SlotAs<rsmp::BoxAverage8Fn>(table, rsmp::kBoxAverageVert8)(first, first, M, n, plan.counts.data(), st, st);
            CopyRectStep()(first, buf, m, n, 0, st, 1, 1);
            uint8_t* last = first + int64_t(M - 1) * st;
            CopyRectStep()(last, last + st, m, n, 0, st, 1, 1);
        }
        if (plan.filtering)
            SlotAs<rsmp::Filter8Fn>(table, rsmp::kFilterVert8)(buf + int64_t(m) * st, dst, D, n, plan.starts.data(),
                                                               plan.phases.data(), st, int32_t(destination.rowBytes),
                                                               taps, weights.data());
    }
}

std::shared_ptr<Pixels> TwoPassResample(int32_t w, int32_t h, uint32_t kind, bool allowEnlarge,
                                        const std::shared_ptr<Pixels>& source)
{
    try {
        if (!source || w <= 0 || h <= 0)
            return nullptr;
        const int32_t Sw = int32_t(source->width), Sh = int32_t(source->height);
        if (Sw <= 0 || Sh <= 0)
            return nullptr;
        // Enlarging plans are never handed to a pass.
        if (w > Sw || h > Sh) {
            if (!allowEnlarge)
                return nullptr;
            return nullptr;
        }
        auto result = Pixels::Create(uint32_t(w), uint32_t(h), false, source->mode, kLayoutPlanar, source->converted,
                                     int32_t(source->channels), true);
        if (!result || !result->GetAddress())
            return nullptr;
        result->profile = source->profile;
        const uint32_t channels = source->channels;
        if (Sh == h) {
            auto plan = TResizeTable::Create(kind, w, Sw, 0, Sw, 0, w);
            for (uint32_t c = 0; c < channels; ++c)
                HorizontalPass(*plan, c, c, *source, *result);
        } else if (Sw == w) {
            auto plan = TResizeTable::Create(kind, h, Sh, 0, Sh, 0, h);
            for (uint32_t c = 0; c < channels; ++c)
                VerticalPass(*plan, c, c, *source, *result);
        } else {
            auto horizontal = TResizeTable::Create(kind, w, Sw, 0, Sw, 0, w);
            auto vertical = TResizeTable::Create(kind, h, Sh, 0, Sh, 0, h);
            const bool widthFirst = int64_t(Sh) * w <= int64_t(Sw) * h;
            auto between = widthFirst ? Pixels::Create(uint32_t(w), uint32_t(Sh), false, 1, kLayoutPlanar, 0, 1, true)
                                      : Pixels::Create(uint32_t(Sw), uint32_t(h), false, 1, kLayoutPlanar, 0, 1, true);
            if (!between || !between->GetAddress())
                return nullptr;
            for (uint32_t c = 0; c < channels; ++c) {
                if (widthFirst) {
                    HorizontalPass(*horizontal, c, 0, *source, *between);
                    VerticalPass(*vertical, 0, c, *between, *result);
                } else {
                    VerticalPass(*vertical, c, 0, *source, *between);
                    HorizontalPass(*horizontal, 0, c, *between, *result);
                }
            }
        }
        return result;
    } catch (...) {
        return nullptr;
    }
}

int32_t CallResizer(uint32_t choice, int32_t sourceRowStep, int32_t pixelStep, uint32_t channels,
                    const uint8_t* const* sourcePlanes, int32_t destinationRowStep, uint8_t* const* destinationPlanes,
                    const ResampleRect& source, const ResampleRect& destination)
{
    int32_t interpolation = choice == 0   ? resize::kResizeNearest
                            : choice == 1 ? resize::kResizeLinear
                            : choice == 2 ? resize::kResizeCubic
                                          : pixelStep;
    const int32_t sw = source.right - source.left, sh = source.bottom - source.top;
    const int32_t dw = destination.right - destination.left, dh = destination.bottom - destination.top;
    const double fx = double(dw) / sw, fy = double(dh) / sh;
    if (pixelStep == 1) {
        if (channels == 3)
            return resize::ResizeImage8uP3(sourcePlanes, sw, sh, sourceRowStep, 0, 0, sw, sh, destinationPlanes,
                                           destinationRowStep, dw, dh, fx, fy, interpolation);
        if (channels == 4)
            return resize::ResizeImage8uP4(sourcePlanes, sw, sh, sourceRowStep, 0, 0, sw, sh, destinationPlanes,
                                           destinationRowStep, dw, dh, fx, fy, interpolation);
        if (channels == 1)
            return resize::ResizeImage8uC1(sourcePlanes[0], sw, sh, sourceRowStep, 0, 0, sw, sh, destinationPlanes[0],
                                           destinationRowStep, dw, dh, fx, fy, interpolation);
        return 0;
    }
    if (channels == 3)
        return resize::ResizeImage8uC3(sourcePlanes[0], sw, sh, sourceRowStep, 0, 0, sw, sh, destinationPlanes[0],
                                       destinationRowStep, dw, dh, fx, fy, interpolation);
    if (channels == 4)
        return resize::ResizeImage8uC4(sourcePlanes[0], sw, sh, sourceRowStep, 0, 0, sw, sh, destinationPlanes[0],
                                       destinationRowStep, dw, dh, fx, fy, interpolation);
    return 0;
}

std::shared_ptr<Pixels> ResizeWithResizer(int32_t w, int32_t h, uint32_t choice, bool allowEnlarge,
                                          const std::shared_ptr<Pixels>& source)
{
    if (!source || w <= 0 || h <= 0)
        return nullptr;
    if (!allowEnlarge && (uint32_t(w) > source->width || uint32_t(h) > source->height))
        return nullptr;
    const bool planar = source->layout == kLayoutPlanar;
    const bool interleaved = source->layout == kLayoutInterleaved;
    auto result = Pixels::Create(uint32_t(w), uint32_t(h), false, source->mode, planar ? kLayoutPlanar : source->layout,
                                 source->converted, int32_t(source->channels), false);
    if (!result)
        return nullptr;
    result->profile = source->profile;
    if (!planar && !interleaved)
        return result;
    const uint32_t channels = source->channels;
    uint64_t row = planar ? PlaneRowBytes(uint32_t(w)) : ((8ull * channels * uint32_t(w) + 31) >> 3) & ~3ull;
    uint64_t size = row * uint32_t(h) * (planar ? channels : 1);
    if (row > 0x7FFFFFFF || size > 0xFFFFFFFFu)
        throw Tarvik::CSystemError(uint32_t(Tarvik::kErrorOutOfMemory));
    result->rowBytes = uint32_t(row);
    result->AdoptPixelBlock(new Tarvik::CMemoryBlock(uint32_t(size)));
    uint8_t* dstBase = result->GetAddress();
    const uint8_t* srcBase = source->GetAddress();
    if (!dstBase || !srcBase)
        return result;
    const ResampleRect from{0, 0, int32_t(source->width), int32_t(source->height)};
    const ResampleRect to{0, 0, w, h};
    if (planar) {
        const uint8_t* src[4] = {};
        uint8_t* dst[4] = {};
        for (uint32_t k = 0; k < std::min<uint32_t>(channels, 4); ++k) {
            src[k] = srcBase + uint64_t(k) * source->rowBytes * source->height;
            dst[k] = dstBase + uint64_t(k) * row * uint32_t(h);
        }
        CallResizer(choice, int32_t(source->rowBytes), 1, channels, src, int32_t(row), dst, from, to);
    } else {
        const uint8_t* src[1] = {srcBase};
        uint8_t* dst[1] = {dstBase};
        CallResizer(choice, int32_t(source->rowBytes), int32_t(channels), channels, src, int32_t(row), dst, from, to);
    }
    return result;
}

std::shared_ptr<Pixels> ResizePixels(int32_t width, int32_t height, uint32_t choice, bool allowEnlarge,
                                     const std::shared_ptr<Pixels>& source)
{
    return ResizeWithResizer(width, height, choice, allowEnlarge, source);
}

std::shared_ptr<Pixels> ResamplePixels(int32_t width, int32_t height, uint32_t choice, bool allowEnlarge,
                                       const std::shared_ptr<Pixels>& source)
{
    if (choice == 1)
        return TwoPassResample(width, height, 2, allowEnlarge, source);
    if (choice == 2)
        return TwoPassResample(width, height, 4, allowEnlarge, source);
    return ResizeWithResizer(width, height, 1, allowEnlarge, source);
}

std::shared_ptr<Pixels> Pixels::ScaleToFit(uint32_t limit, uint32_t choice)
{
    const uint32_t w = width, h = height;
    if (w <= limit && h <= limit)
        return nullptr;
    if (w >= h)
        return Scale(limit, uint32_t(uint64_t(h) * limit / w), choice);
    return Scale(uint32_t(uint64_t(w) * limit / h), limit, choice);
}

std::shared_ptr<Pixels> Pixels::Scale(uint32_t newWidth, uint32_t newHeight, uint32_t choice)
{
    try {
        if (backingFilePath.HasText()) {
            std::shared_ptr<Pixels> reloaded = ReloadFromBackingFile();
            if (!reloaded)
                return nullptr;
            return reloaded->Scale(newWidth, newHeight, choice);
        }
        if (newWidth == 0)
            newWidth = 1;
        if (newHeight == 0)
            newHeight = 1;
        if (width <= newWidth && height <= newHeight)
            return nullptr;
        if (newWidth > 0x7FFFFFFF || newHeight > 0x7FFFFFFF)
            return nullptr;
        return ResamplePixels(int32_t(newWidth), int32_t(newHeight), choice, false, shared_from_this());
    } catch (const Tarvik::CAbort&) {
        throw;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace ThumbMetaLib
