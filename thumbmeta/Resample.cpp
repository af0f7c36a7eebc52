#include "thumbmeta/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "framework/core/CException.h"
#include "pixelprocs/Memo.h"
#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/Rsmp.h"
#include "resize/Resize.h"
#include "thumbmeta/ResampleKernels.h"
#include "thumbmeta/ThumbError.h"

namespace ThumbMetaLib {
namespace {

namespace memo = pixelprocs::memo;
namespace rsmp = pixelprocs::rsmp;
using pixelprocs::Routine;
using pixelprocs::TableOf;

constexpr int kPhases = 128;
constexpr uint32_t kScratchBytes = 2097152;

// The kernels of the filter kinds. Kind kCubic is the Keys cubic with a = -0.75, the
// usual choice of bicubic resamplers (Keys' own a = -0.5 is softer); the wide kinds
// stretch a sharper cubic by p1 so that more taps reach into the source, and the
// adaptive one sharpens further (p3) as the reduction grows, which keeps strongly
// reduced thumbnails from looking soft. The values are the library's long-standing
// thumbnail settings, tuned by eye against photographs.
struct FilterParameters {
    FilterKind kind;
    int16_t capacity;      // taps the weight table holds
    int16_t unscaledTaps;  // taps of the table at scale 1
    double p1;             // width divisor
    double p2;             // cubic parameter at scale 1
    double p3;             // cubic parameter at scale 1/4 and below
};
constexpr FilterParameters kFilterParameters[] = {
    {FilterKind::kLinear, 2, 2, 1.0, -0.75, -0.75},  // the linear kernel reads none of these
    {FilterKind::kCubic, 20, 4, 1.0, -0.75, -0.75},
    {FilterKind::kWideCubic, 20, 6, 1.15, -0.625, -1.0},
    {FilterKind::kWideCubicAdaptive, 20, 6, 1.05, -1.0, -2.2},
};

// Any kind without parameters of its own is taken as kCubic.
constexpr const FilterParameters& ParametersOf(FilterKind kind)
{
    for (const FilterParameters& p : kFilterParameters)
        if (p.kind == kind)
            return p;
    return kFilterParameters[1];
}
static_assert(ParametersOf(FilterKind::kNearestIndex).kind == FilterKind::kCubic);

memo::CopyRect8Fn CopyRect()
{
    return Routine(memo::kCopyRect8Slot);
}
memo::CopyRectStep8Fn CopyRectStep()
{
    return Routine(memo::kCopyRectStep8Slot);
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

[[noreturn]] void Fail(const std::string& message)
{
    throw ThumbError(message);
}

ResizerCall g_resizerCall = nullptr;
bool g_genericKernels = false;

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

ResampleFilter::ResampleFilter(FilterKind requested)
{
    const FilterParameters& set = ParametersOf(requested);
    kind = set.kind;
    p1 = set.p1;
    p2 = set.p2;
    p3 = set.p3;
}

void ResampleFilter::Allocate()
{
    if (capacity != 0)
        return;
    capacity = ParametersOf(kind).capacity;
    weights.assign(size_t(kPhases) * capacity, 0);
}

void ResampleFilter::BuildUnscaled()
{
    Allocate();
    key = 1.0;
    const int n = ParametersOf(kind).unscaledTaps;
    taps = int16_t(n);
    for (int p = 0; p < kPhases; ++p) {
        int16_t* w = &weights[size_t(p) * n];
        if (kind == FilterKind::kLinear) {
            w[0] = int16_t(16384 - 128 * p);
            w[1] = int16_t(128 * p);
            continue;
        }
        double t = p / 128.0, v[6], sum = 0;
        for (int k = 0; k < n; ++k) {
            v[k] = kind == FilterKind::kCubic ? CubicKernel(k - 1 - t, p2) : CubicKernel((k - 2 - t) / p1, p2);
            sum += v[k];
        }
        for (int k = 0; k < n; ++k)
            w[k] = int16_t(std::trunc(v[k] * 16384 / sum));
    }
}

void ResampleFilter::RequestUnscaled()
{
    if (kind == FilterKind::kLinear)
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
    for (int p = 0; p < kPhases; ++p)
        for (int k = 0; k < kept; ++k)
            weights[size_t(p) * kept + k] = table[size_t(p) * count + lo + k];
    taps = int16_t(kept);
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

std::unique_ptr<TResizeTable> TResizeTable::Create(FilterKind kind, int32_t D, int32_t S, double a0, double a1,
                                                   double b0, double b1)
{
    auto plan = std::make_unique<TResizeTable>();
    plan->sourceSize = S;
    plan->destinationSize = D;
    plan->intermediateSize = S;
    const bool changing = S != D || std::fabs((b1 - b0) - (a1 - a0)) > 1e-6;
    plan->starts.assign(size_t(std::max(D, 0)), 0);
    if (S == 1 || !changing || kind == FilterKind::kNearestIndex) {
        plan->kind = FilterKind::kNearestIndex;
        for (int32_t j = 0; j < D; ++j) {
            double x = a0 + (j + 0.5 - b0) * (a1 - a0) / (b1 - b0);
            int32_t fixed = pixelprocs::RoundToInt32Clamped(128 * x);
            plan->starts[j] = std::clamp((fixed + 3) >> 7, 0, S - 1);
        }
        return plan;
    }
    kind = ParametersOf(kind).kind;
    plan->kind = kind;
    const bool linear = kind == FilterKind::kLinear;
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
        int64_t target = linear ? int64_t(D) : 4 * int64_t(D);
        if (s < 0.5 && S > target) {
            plan->box = 1;
            M = int32_t(target);
            if (linear) {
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
        if (kind == FilterKind::kCubic || kind == FilterKind::kWideCubicAdaptive) {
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
        Fail("resampling: the source has no pixel memory");
    const int32_t W = int32_t(from->width), H = int32_t(from->height);
    const int32_t x0 = std::max(rect.left, 0), x1 = std::min(rect.right, W);
    const int32_t y0 = std::max(rect.top, 0), y1 = std::min(rect.bottom, H);
    if (x0 >= x1 || y0 >= y1)
        Fail("resampling: a fetch outside the source");
    const int32_t cols = x1 - x0, rows = y1 - y0;
    uint8_t* out = buffer + int64_t(y0 - rect.top) * stride + (x0 - rect.left);
    const int64_t rowBytes = from->rowBytes;
    if (from->layout == kLayoutPlanar || (from->layout == kLayoutInterleaved && from->channels == 1)) {
        if (plane >= from->channels)
            Fail("resampling: the source has no plane " + std::to_string(plane));
        const uint8_t* planeBase =
            base + (from->layout == kLayoutInterleaved ? 0 : int64_t(plane) * from->height * rowBytes);
        CopyRect()(planeBase + y0 * rowBytes + x0, out, rows, cols, int32_t(rowBytes), stride);
    } else if (from->layout == kLayoutInterleaved) {
        const int32_t step = int32_t(from->channels);
        int32_t b;
        if (from->mode == 4)
            b = int32_t(plane);
        else if (step == 3)
            b = 2 - int32_t(plane);  // three-byte pixels: planes red, green, blue
        else
            b = 3 - int32_t(plane);
        if (b < 0 || b >= step)
            Fail("resampling: the source has no plane " + std::to_string(plane));
        CopyRectStep()(base + y0 * rowBytes + int64_t(x0) * step + b, out, rows, cols, int32_t(rowBytes), stride, step,
                       1);
    } else {
        Fail("resampling: a source layout that cannot be read");
    }
    if (!replicate)
        return;
    const int32_t width = rect.right - rect.left;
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
}

namespace {

// The scratch of one pass holds `lines` lines of the axis, each span samples long
// (margins included). A horizontal pass keeps a line per scratch row; a vertical pass
// keeps a line per scratch column, so its rows are the samples.
struct PassScratch {
    std::unique_ptr<Tarvik::CMemoryBlock> block;
    uint32_t lines = 0;
    int32_t stride = 0;  // bytes between scratch rows
};

int32_t ScratchStride(bool vertical, uint32_t span, uint32_t lines)
{
    return int32_t(vertical ? PlaneRowBytes(lines) : (span + 3) & ~3u);
}

// Shrinks the line count by tenths, down to one line, while memory is short.
PassScratch AllocateScratch(bool vertical, uint32_t span, uint32_t lines)
{
    PassScratch scratch;
    for (;;) {
        const int32_t stride = ScratchStride(vertical, span, lines);
        const uint64_t bytes = uint64_t(stride) * (vertical ? span : lines);
        try {
            if (bytes > 0xFFFFFFFFu)
                ThrowOutOfMemory();
            scratch.block = std::make_unique<Tarvik::CMemoryBlock>(uint32_t(bytes));
            // Nothing of an earlier use of this memory may reach a destination.
            std::memset(scratch.block->GetData(), 0, size_t(bytes));
            scratch.lines = lines;
            scratch.stride = stride;
            return scratch;
        } catch (const Tarvik::CSystemError& e) {
            if (lines == 1 || !IsOutOfMemory(e))
                throw;
        } catch (const std::bad_alloc&) {
            if (lines == 1)
                ThrowOutOfMemory();
        }
        const uint32_t smaller = uint32_t(pixelprocs::RoundToInt32Clamped(0.9 * lines));
        lines = std::clamp<uint32_t>(smaller, 1, lines - 1);
    }
}

}  // namespace

void ResamplePass(Axis axis, const TResizeTable& plan, uint32_t sourcePlane, uint32_t destinationPlane, Pixels& source,
                  Pixels& destination)
{
    if (!plan.box && !plan.filtering)
        Fail("resampling: a plan that changes nothing was handed to a pass");
    int16_t taps = 0;
    std::vector<int16_t> weights;
    if (plan.filter)
        plan.filter->CopyWeights(taps, weights);
    const bool vertical = axis == Axis::kVertical;
    const int32_t S = plan.sourceSize, D = plan.destinationSize, M = plan.intermediateSize;
    const int32_t m = plan.filtering ? 10 : 0;
    const uint32_t span = uint32_t(S + 2 * m);
    const uint32_t lines = vertical ? destination.width : destination.height;
    uint8_t* dstBase = destination.GetAddress();
    if (!dstBase || lines == 0)
        Fail("resampling: the destination has no pixel memory");
    PassScratch scratch = AllocateScratch(vertical, span, std::min(lines, std::max(kScratchBytes, span) / span));
    uint8_t* buf = scratch.block->GetData();
    const int32_t st = scratch.stride;
    const int32_t dstRow = int32_t(destination.rowBytes);
    uint8_t* dstPlane = dstBase + uint64_t(destinationPlane) * destination.height * destination.rowBytes;
    // Byte steps in the scratch between neighbouring samples of a line and between lines.
    const int64_t along = vertical ? st : 1;
    const int64_t across = vertical ? 1 : st;
    // The routines take (rows, columns): lines by samples across the rows, samples by
    // lines down the columns.
    auto rows = [&](int32_t nLines, int32_t nSamples) { return vertical ? nSamples : nLines; };
    auto cols = [&](int32_t nLines, int32_t nSamples) { return vertical ? nLines : nSamples; };
    // Copies the sample at `from` of every line into the `count` samples at `to`.
    auto spread = [&](const uint8_t* from, uint8_t* to, int32_t nLines, int32_t count) {
        if (vertical)
            CopyRectStep()(from, to, count, nLines, 0, int32_t(along), int32_t(across), int32_t(across));
        else
            CopyRectStep()(from, to, nLines, count, int32_t(across), int32_t(across), 0, int32_t(along));
    };
    auto box = Routine(vertical ? rsmp::kBoxAverageVert8Slot : rsmp::kBoxAverageHorz8Slot);
    auto filter = Routine(vertical ? rsmp::kFilterVert8Slot : rsmp::kFilterHorz8Slot);
    for (uint32_t l0 = 0; l0 < lines; l0 += scratch.lines) {
        const uint32_t l1 = std::min(lines, l0 + scratch.lines);
        const int32_t n = int32_t(l1 - l0);
        const ResampleRect rect = vertical ? ResampleRect{int32_t(l0), -m, int32_t(l1), S + m}
                                           : ResampleRect{-m, int32_t(l0), S + m, int32_t(l1)};
        FetchSourceRect(rect, buf, st, !plan.box, sourcePlane, source);
        uint8_t* dst = dstPlane + (vertical ? uint64_t(l0) : uint64_t(l0) * destination.rowBytes);
        if (plan.box && !plan.filtering) {
            box(buf + plan.starts[0] * along, dst, rows(n, D), cols(n, D), plan.counts.data(), st, dstRow);
            continue;
        }
        uint8_t* first = buf + m * along;
        if (plan.box) {
            box(first, first, rows(n, M), cols(n, M), plan.counts.data(), st, st);
            spread(first, buf, n, m);
            uint8_t* last = first + (M - 1) * along;
            spread(last, last + along, n, m);
        }
        filter(first, dst, rows(n, D), cols(n, D), plan.starts.data(), plan.phases.data(), st, dstRow, taps,
               weights.data());
    }
}

namespace {

// ---- the interleaved road: whole pixels of 1, 3 or 4 bytes, both passes without planes

const resample::Kernels& Kernels()
{
    const resample::Kernels& sse2 = resample::Sse2Kernels();
    return !g_genericKernels && sse2.columns ? sse2 : resample::GenericKernels();
}

// Interleaved pixels of c bytes each.
struct PixelRows {
    uint8_t* base;
    int64_t rowBytes;
    int32_t width, height;
    uint8_t* Row(int32_t y) const { return base + y * rowBytes; }
};

// A plan's filter as the kernels take it: the taps rounded up to what the kernel reads
// at once (8 for one-byte pixels, else 2), extra weights zero.
struct PaddedWeights {
    int32_t filterTaps = 0;  // the filter's own
    int32_t taps = 0;
    std::vector<int16_t> weights;  // 128 phases x taps
};

PaddedWeights PadWeights(const TResizeTable& plan, int32_t multiple)
{
    PaddedWeights padded;
    int16_t taps = 0;
    std::vector<int16_t> table;
    plan.filter->CopyWeights(taps, table);
    padded.filterTaps = taps;
    padded.taps = (int32_t(taps) + multiple - 1) / multiple * multiple;
    padded.weights.assign(size_t(kPhases) * padded.taps, 0);
    for (int p = 0; p < kPhases; ++p)
        std::copy_n(&table[size_t(p) * taps], taps, &padded.weights[size_t(p) * padded.taps]);
    return padded;
}

// Rounded mean of n samples along a row: exact up to 8, by the truncated reciprocal
// from 9 on; down columns the reciprocal for every n (the routine set's two rules).
uint8_t RowMean(uint32_t sum, uint32_t n)
{
    if (n <= 8)
        return uint8_t((sum + n / 2) / n);
    return uint8_t(((sum + n / 2) * ((1u << 24) / n)) >> 24);
}
uint8_t ColumnMean(uint32_t sum, uint32_t n)
{
    return uint8_t(((sum + n / 2) * ((1u << 24) / n)) >> 24);
}

// Averages runs of pixels along one row into out (one pixel per non-empty run).
void BoxRow(const uint8_t* in, uint8_t* out, int32_t c, const int32_t* runs, int32_t count)
{
    int64_t at = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t n = runs[k];
        if (n <= 0)
            continue;
        for (int32_t ch = 0; ch < c; ++ch) {
            uint32_t sum = 0;
            for (int32_t i = 0; i < n; ++i)
                sum += in[(at + i) * c + ch];
            out[int64_t(k) * c + ch] = RowMean(sum, uint32_t(n));
        }
        at += n;
    }
}

std::unique_ptr<uint8_t[]> ZeroedBytes(uint64_t bytes)
{
    if (bytes > (uint64_t(1) << 34))
        ThrowOutOfMemory();
    auto block = std::unique_ptr<uint8_t[]>(new uint8_t[size_t(bytes)]);
    std::memset(block.get(), 0, size_t(bytes));
    return block;
}

constexpr int32_t kMargin = 10;

// One axis along rows: a row of the plan's source size in, a row of its destination
// size out.
class RowPass {
public:
    RowPass(const TResizeTable& plan, int32_t c) : plan_(plan), c_(c)
    {
        if (!plan.box && !plan.filtering)
            Fail("resampling: a plan that changes nothing was handed to a pass");
        if (!plan.filtering)
            return;
        const resample::Kernels& k = Kernels();
        filter_ = c == 1 ? k.row1 : c == 3 ? k.row3 : k.row4;
        weights_ = PadWeights(plan, c == 1 ? 8 : 2);
        first_.resize(size_t(plan.destinationSize));
        for (int32_t j = 0; j < plan.destinationSize; ++j)
            first_[j] = kMargin + plan.starts[j] + 1 - weights_.filterTaps / 2;
        // The row with its edge pixels repeated kMargin times on either side, and room
        // for the padded taps: every tap reads a pixel of the row or a zero weight's.
        const int64_t span = int64_t(plan.intermediateSize) + 2 * kMargin + 8;
        padded_ = ZeroedBytes(uint64_t(span) * c + 16);
    }

    void Run(const uint8_t* in, uint8_t* out)
    {
        const TResizeTable& plan = plan_;
        const int32_t c = c_, M = plan.intermediateSize;
        if (!plan.filtering) {
            BoxRow(in + int64_t(plan.starts[0]) * c, out, c, plan.counts.data(), plan.destinationSize);
            return;
        }
        uint8_t* inner = padded_.get() + int64_t(kMargin) * c;
        if (plan.box)
            BoxRow(in, inner, c, plan.counts.data(), M);
        else
            std::memcpy(inner, in, size_t(M) * c);
        for (int32_t i = 0; i < kMargin; ++i) {
            std::memcpy(padded_.get() + int64_t(i) * c, inner, size_t(c));
            std::memcpy(inner + int64_t(M + i) * c, inner + int64_t(M - 1) * c, size_t(c));
        }
        filter_(padded_.get(), out, plan.destinationSize, first_.data(), plan.phases.data(), weights_.weights.data(),
                weights_.taps);
    }

private:
    const TResizeTable& plan_;
    int32_t c_;
    resample::FilterRowFn filter_ = nullptr;
    PaddedWeights weights_;
    std::vector<int32_t> first_;
    std::unique_ptr<uint8_t[]> padded_;
};

// The other axis, down rows of `bytes` bytes, streamed: input row i comes from
// `produce` (which answers its own memory or fills the buffer it is handed), in
// increasing order and once each; output row j goes to target(j) and is then handed to
// finish(j). Only the rows the filter still reads are kept.
template <class Produce, class Target, class Finish>
void ColumnPass(const TResizeTable& plan, int32_t bytes, Produce produce, Target target, Finish finish)
{
    if (!plan.box && !plan.filtering)
        Fail("resampling: a plan that changes nothing was handed to a pass");
    const int32_t D = plan.destinationSize, M = plan.intermediateSize;
    auto scratch = ZeroedBytes(uint64_t(bytes) + 16);
    std::vector<uint32_t> sums(static_cast<size_t>(bytes));
    int32_t next = 0;  // the next input row
    // Averages the next n input rows into out.
    auto average = [&](int32_t n, uint8_t* out) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* r = produce(next++, scratch.get());
            for (int32_t x = 0; x < bytes; ++x)
                sums[x] += r[x];
        }
        for (int32_t x = 0; x < bytes; ++x)
            out[x] = ColumnMean(sums[x], uint32_t(n));
    };
    if (!plan.filtering) {
        // Runs from the first start on, each averaged straight into its output row.
        for (; next < plan.starts[0]; ++next)
            produce(next, scratch.get());
        for (int32_t j = 0; j < D; ++j) {
            if (plan.counts[j] <= 0)
                continue;
            average(plan.counts[j], target(j));
            finish(j);
        }
        return;
    }
    const PaddedWeights w = PadWeights(plan, 2);
    // A ring of the last rows the filter reads (box averages, or input rows), by index.
    const int32_t slots = w.taps + 1;
    auto ringMemory = ZeroedBytes(uint64_t(slots) * (uint64_t(bytes) + 16));
    std::vector<const uint8_t*> ring(static_cast<size_t>(slots), nullptr);
    std::vector<int32_t> held(static_cast<size_t>(slots), -1);
    int32_t made = 0;  // rows of the filter's input made so far
    auto make = [&](int32_t i) {
        uint8_t* memory = ringMemory.get() + int64_t(i % slots) * (bytes + 16);
        if (plan.box) {
            const int32_t n = plan.counts[i];
            if (n > 0)
                average(n, memory);
            ring[i % slots] = memory;
        } else {
            ring[i % slots] = produce(next++, memory);
        }
        held[i % slots] = i;
    };
    const resample::FilterColumnsFn filter = Kernels().columns;
    std::vector<const uint8_t*> taps(static_cast<size_t>(w.taps));
    for (int32_t j = 0; j < D; ++j) {
        // Rows above the first and below the last repeat the edge rows.
        const int32_t first = plan.starts[j] + 1 - w.filterTaps / 2;
        const int32_t last = std::clamp(first + w.taps - 1, 0, M - 1);
        while (made <= last)
            make(made++);
        for (int32_t k = 0; k < w.taps; ++k) {
            const int32_t i = std::clamp(first + k, 0, M - 1);
            if (held[i % slots] != i)
                Fail("resampling: a row the filter reads is gone");
            taps[k] = ring[i % slots];
        }
        filter(taps.data(), target(j), bytes, w.weights.data() + int32_t(plan.phases[j]) * w.taps, w.taps);
        finish(j);
    }
}

// How far along one axis the picture reaches in source pixels: the covered size when a
// decode gave one that is sound (above 0, at most the buffer), else the whole buffer.
struct Span {
    double extent;
    bool whole;
};

Span SpanOf(double covered, int32_t size)
{
    if (size > 1 && covered > 0 && covered <= size && covered != size)
        return Span{covered, false};
    return Span{double(size), true};
}

// Interleaved pixels stay interleaved: both passes run over whole pixels, and the
// result keeps the source's byte order (one-byte pixels give one plane, which is the
// same memory). The passes' order and arithmetic are those of the plane road; the
// intermediate image is never whole, only the rows the second pass still reads.
std::shared_ptr<Pixels> ResampleInterleaved(int32_t w, int32_t h, FilterKind kind,
                                            const std::shared_ptr<Pixels>& source)
{
    std::shared_ptr<PixelData> keep = source->GetPixelData();
    uint8_t* base = keep->GetAddress();
    const int32_t c = int32_t(source->channels);
    const int32_t Sw = int32_t(source->width), Sh = int32_t(source->height);
    if (int64_t(source->rowBytes) < int64_t(Sw) * c)
        Fail("resampling: source rows shorter than their pixels");
    if (int64_t(Sw) * c > 0x7FFFFFF0)
        ThrowOutOfMemory();
    const uint32_t layout = c == 1 ? kLayoutPlanar : kLayoutInterleaved;
    auto result = Pixels::Create(uint32_t(w), uint32_t(h), false, source->mode, layout, source->converted, c, true);
    if (!result || !result->GetAddress())
        ThrowOutOfMemory();
    result->profile = source->profile;
    std::memset(result->GetAddress(), 0, size_t(result->GetByteSize()));
    const PixelRows from{base, int64_t(source->rowBytes), Sw, Sh};
    const PixelRows to{result->GetAddress(), int64_t(result->rowBytes), w, h};
    auto sourceRow = [&](int32_t i, uint8_t*) -> const uint8_t* { return from.Row(i); };
    auto destinationRow = [&](int32_t j) { return to.Row(j); };
    auto nothing = [](int32_t) {};
    const Span across = SpanOf(source->coveredWidth, Sw), down = SpanOf(source->coveredHeight, Sh);
    if (Sh == h && down.whole) {
        auto plan = TResizeTable::Create(kind, w, Sw, 0, across.extent, 0, w);
        RowPass rows(*plan, c);
        for (int32_t y = 0; y < Sh; ++y)
            rows.Run(from.Row(y), to.Row(y));
        return result;
    }
    auto vertical = TResizeTable::Create(kind, h, Sh, 0, down.extent, 0, h);
    if (Sw == w && across.whole) {
        ColumnPass(*vertical, Sw * c, sourceRow, destinationRow, nothing);
        return result;
    }
    auto horizontal = TResizeTable::Create(kind, w, Sw, 0, across.extent, 0, w);
    RowPass rows(*horizontal, c);
    // The axis that shrinks more goes first, which keeps the rows in between short.
    if (int64_t(Sh) * w <= int64_t(Sw) * h) {
        auto filtered = [&](int32_t i, uint8_t* memory) -> const uint8_t* {
            rows.Run(from.Row(i), memory);
            return memory;
        };
        ColumnPass(*vertical, w * c, filtered, destinationRow, nothing);
    } else {
        auto between = ZeroedBytes(uint64_t(Sw) * c + 16);
        ColumnPass(
            *vertical, Sw * c, sourceRow, [&](int32_t) { return between.get(); },
            [&](int32_t j) { rows.Run(between.get(), to.Row(j)); });
    }
    return result;
}

}  // namespace

void SetGenericResampleKernelsForTesting(bool generic)
{
    g_genericKernels = generic;
}

std::shared_ptr<Pixels> TwoPassResample(int32_t w, int32_t h, FilterKind kind, [[maybe_unused]] bool allowEnlarge,
                                        const std::shared_ptr<Pixels>& source)
{
    if (!source || w <= 0 || h <= 0)
        return nullptr;
    const int32_t Sw = int32_t(source->width), Sh = int32_t(source->height);
    // Plans that enlarge are never handed to a pass, allowed or not; an unchanged size
    // leaves nothing to do.
    if (Sw <= 0 || Sh <= 0 || w > Sw || h > Sh || (w == Sw && h == Sh))
        return nullptr;
    // A source without memory takes the plane road, which reloads it or fails.
    if (source->layout == kLayoutInterleaved && source->GetAddress() &&
        (source->channels == 1 || source->channels == 3 || source->channels == 4))
        return ResampleInterleaved(w, h, kind, source);
    auto result = Pixels::Create(uint32_t(w), uint32_t(h), false, source->mode, kLayoutPlanar, source->converted,
                                 int32_t(source->channels), true);
    if (!result || !result->GetAddress())
        ThrowOutOfMemory();
    result->profile = source->profile;
    const uint32_t channels = source->channels;
    const Span across = SpanOf(source->coveredWidth, Sw), down = SpanOf(source->coveredHeight, Sh);
    if (Sh == h && down.whole) {
        auto plan = TResizeTable::Create(kind, w, Sw, 0, across.extent, 0, w);
        for (uint32_t c = 0; c < channels; ++c)
            HorizontalPass(*plan, c, c, *source, *result);
    } else if (Sw == w && across.whole) {
        auto plan = TResizeTable::Create(kind, h, Sh, 0, down.extent, 0, h);
        for (uint32_t c = 0; c < channels; ++c)
            VerticalPass(*plan, c, c, *source, *result);
    } else {
        auto horizontal = TResizeTable::Create(kind, w, Sw, 0, across.extent, 0, w);
        auto vertical = TResizeTable::Create(kind, h, Sh, 0, down.extent, 0, h);
        // The axis that shrinks more goes first, which keeps the intermediate small.
        const bool widthFirst = int64_t(Sh) * w <= int64_t(Sw) * h;
        auto between = widthFirst ? Pixels::Create(uint32_t(w), uint32_t(Sh), false, 1, kLayoutPlanar, 0, 1, true)
                                  : Pixels::Create(uint32_t(Sw), uint32_t(h), false, 1, kLayoutPlanar, 0, 1, true);
        if (!between || !between->GetAddress())
            ThrowOutOfMemory();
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
}

int32_t CallResizer(ResizerChoice choice, int32_t sourceRowStep, int32_t pixelStep, uint32_t channels,
                    const uint8_t* const* sourcePlanes, int32_t destinationRowStep, uint8_t* const* destinationPlanes,
                    const ResampleRect& source, const ResampleRect& destination)
{
    int32_t interpolation;
    switch (choice) {
        case ResizerChoice::kNearest: interpolation = resize::kResizeNearest; break;
        case ResizerChoice::kLinear: interpolation = resize::kResizeLinear; break;
        case ResizerChoice::kCubic: interpolation = resize::kResizeCubic; break;
        default: Fail("resizing: interpolation choice " + std::to_string(uint32_t(choice)) + " is unknown");
    }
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
    } else if (channels == 3) {
        return resize::ResizeImage8uC3(sourcePlanes[0], sw, sh, sourceRowStep, 0, 0, sw, sh, destinationPlanes[0],
                                       destinationRowStep, dw, dh, fx, fy, interpolation);
    } else if (channels == 4) {
        return resize::ResizeImage8uC4(sourcePlanes[0], sw, sh, sourceRowStep, 0, 0, sw, sh, destinationPlanes[0],
                                       destinationRowStep, dw, dh, fx, fy, interpolation);
    }
    Fail("resizing: no resizer entry for " + std::to_string(channels) + " channels with pixel step " +
         std::to_string(pixelStep));
}

void SetResizerCallForTesting(ResizerCall call)
{
    g_resizerCall = call;
}

std::shared_ptr<Pixels> ResizeWithResizer(int32_t w, int32_t h, ResizerChoice choice, bool allowEnlarge,
                                          const std::shared_ptr<Pixels>& source)
{
    if (!source || w <= 0 || h <= 0)
        return nullptr;
    if (!allowEnlarge && (uint32_t(w) > source->width || uint32_t(h) > source->height))
        return nullptr;
    const bool planar = source->layout == kLayoutPlanar;
    if (!planar && source->layout != kLayoutInterleaved)
        Fail("resizing: a source layout that cannot be read");
    const uint8_t* srcBase = source->GetAddress();
    if (!srcBase)
        Fail("resizing: the source has no pixel memory");
    const uint32_t channels = source->channels;
    if (channels != 1 && channels != 3 && channels != 4)
        Fail("resizing: no resizer entry for " + std::to_string(channels) + " channels");
    auto result = Pixels::Create(uint32_t(w), uint32_t(h), false, source->mode, source->layout, source->converted,
                                 int32_t(channels), false);
    if (!result)
        ThrowOutOfMemory();
    result->profile = source->profile;
    const uint64_t row = planar ? PlaneRowBytes(uint32_t(w)) : ((8ull * channels * uint32_t(w) + 31) >> 3) & ~3ull;
    const uint64_t size = row * uint32_t(h) * (planar ? channels : 1);
    if (row > 0x7FFFFFFF || size > 0xFFFFFFFFu)
        ThrowOutOfMemory();
    result->rowBytes = uint32_t(row);
    result->AdoptPixelBlock(new Tarvik::CMemoryBlock(uint32_t(size)));
    uint8_t* dstBase = result->GetAddress();
    if (!dstBase)
        ThrowOutOfMemory();
    // The resizer writes every destination sample, but a block that it leaves short
    // must not show what the memory held before.
    std::memset(dstBase, 0, size_t(size));
    const ResampleRect from{0, 0, int32_t(source->width), int32_t(source->height)};
    const ResampleRect to{0, 0, w, h};
    const uint8_t* src[4] = {srcBase};
    uint8_t* dst[4] = {dstBase};
    if (planar) {
        for (uint32_t k = 0; k < channels; ++k) {
            src[k] = srcBase + uint64_t(k) * source->rowBytes * source->height;
            dst[k] = dstBase + uint64_t(k) * row * uint32_t(h);
        }
    }
    const int32_t pixelStep = planar ? 1 : int32_t(channels);
    const int32_t status = (g_resizerCall ? g_resizerCall : CallResizer)(choice, int32_t(source->rowBytes), pixelStep,
                                                                         channels, src, int32_t(row), dst, from, to);
    if (status < 0)
        Fail("resizing: the image resizer failed with status " + std::to_string(status));
    return result;
}

std::shared_ptr<Pixels> ResamplePixels(int32_t width, int32_t height, ScaleChoice choice, bool allowEnlarge,
                                       const std::shared_ptr<Pixels>& source)
{
    switch (choice) {
        case ScaleChoice::kTwoPassCubic:
            return TwoPassResample(width, height, FilterKind::kCubic, allowEnlarge, source);
        case ScaleChoice::kTwoPassWideCubic:
            return TwoPassResample(width, height, FilterKind::kWideCubicAdaptive, allowEnlarge, source);
        default: return ResizeWithResizer(width, height, ResizerChoice::kLinear, allowEnlarge, source);
    }
}

std::shared_ptr<Pixels> Pixels::ScaleToFit(uint32_t limit, ScaleChoice choice)
{
    const uint32_t w = width, h = height;
    if (w <= limit && h <= limit)
        return nullptr;
    if (coveredWidth > 0 && coveredHeight > 0) {
        // The picture's own proportions, not those of the padded buffer. The covered sizes
        // are source sizes over a power of two, so the quotient is exact when it is whole.
        const double cw = coveredWidth, ch = coveredHeight;
        if (cw >= ch)
            return Scale(limit, uint32_t(std::floor(limit * ch / cw)), choice);
        return Scale(uint32_t(std::floor(limit * cw / ch)), limit, choice);
    }
    if (w >= h)
        return Scale(limit, uint32_t(uint64_t(h) * limit / w), choice);
    return Scale(uint32_t(uint64_t(w) * limit / h), limit, choice);
}

std::shared_ptr<Pixels> Pixels::Scale(uint32_t newWidth, uint32_t newHeight, ScaleChoice choice)
{
    try {
        if (backingFilePath.HasText()) {
            std::shared_ptr<Pixels> reloaded = ReloadFromBackingFile();
            if (!reloaded)
                Fail("scaling: the backing file could not be read again");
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
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
}

}  // namespace ThumbMetaLib
