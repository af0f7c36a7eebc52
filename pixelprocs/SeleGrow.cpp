// Region growing: neighbour marking, label spreading, region fills with a
// caller's span stack, running maxima and fall-offs along lines, and the
// grey-level seed fill.

#include "pixelprocs/Sele.h"

#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/SeleSamples.h"

#include <algorithm>
#include <cstring>

namespace pixelprocs::sele {

namespace {

// Grows labels, marks and grey levels from pixels that hold them into their neighbours. Planes
// come as a typed pointer with strides in bytes, and At and Sample turn byte offsets into samples,
// so one loop can walk rows or columns. The marking, label and line routines finish in a fixed
// number of passes. The region fill and the seed fill instead loop until nothing is left to
// spread, the first through RegionFill on the caller's stack, the second through SeedFillWalk on a
// scratch plane. The routines have internal linkage, so callers reach them through the kSele table
// that FillSeleGrowSlots fills.
template <class T>
T& Sample(T* base, int64_t byteOffset)
{
    return *At(base, byteOffset);
}

// Adds half scale to a sample below half that lies beside one at or above half on its line. The
// old value stays readable as the amount above half: with a half of 128, a 30 beside a 200 becomes
// 158, and the largest sum is 127 + 128 = 255.
template <class T>
void MarkAlong(T* plane, int32_t lines, int32_t length, int64_t lineStep, int64_t sampleStep)
{
    const T half = HalfScale<T>();
    for (int32_t line = 0; line < lines; ++line) {
        T* base = At(plane, line * lineStep);
        auto at = [&](int32_t i) -> T& { return Sample(base, i * sampleStep); };
        // Looks ahead at a sample this loop has not changed yet, so one mark cannot trigger the
        // next and the growth stays one sample wide. With half 128, 10 30 200 0 becomes 10 158 200
        // 0 here and 10 158 200 128 after the loop below.
        for (int32_t i = 0; i + 1 < length; ++i)
            if (at(i) < half && at(i + 1) >= half)
                at(i) = T(at(i) + half);
        // Runs from the far end for the same reason. at(i - 1) may carry a mark from the first
        // loop, but then at(i) was already at or above half and is left alone.
        for (int32_t i = length - 1; i >= 1; --i)
            if (at(i) < half && at(i - 1) >= half)
                at(i) = T(at(i) + half);
    }
}

template <class T>
void MarkNeighboursHorizontal(T* plane, int32_t rows, int32_t cols, int32_t rowBytes)
{
    MarkAlong(plane, rows, cols, SampleRowBytes<T>(rowBytes), sizeof(T));
}

// Treats each column as a line whose samples lie one row stride apart. Run after the horizontal
// version on the same plane, it takes the fresh marks as selected and so reaches diagonal
// neighbours too.
template <class T>
void MarkNeighboursVertical(T* plane, int32_t rows, int32_t cols, int32_t rowBytes)
{
    MarkAlong(plane, cols, rows, sizeof(T), SampleRowBytes<T>(rowBytes));
}

// Lets each source pixel above the threshold turn at most one label from `from` into `to`: its own
// if that matches, otherwise the first match to the right, left, below or above, whatever that
// neighbour's source value is. Returns 1 if a label changed, so a complete spread takes repeated
// calls until the result is 0.
template <class T>
uint8_t SpreadLabelStep(const T* source, T* labels, int32_t rows, int32_t cols, int32_t srb, int32_t lrb,
                        uint8_t threshold, T from, T to)
{
    // The threshold comes on a 0..255 scale and is brought to 0..32768 for 16-bit samples: 255
    // gives 65536 >> 1 = 32768, and 128 gives 32897 >> 1 = 16448.
    const int32_t t = std::is_same_v<T, uint8_t> ? threshold : (threshold * 257 + 1) >> 1;
    const int64_t ls = SampleRowBytes<T>(lrb);
    bool changed = false;
    for (int32_t y = 0; y < rows; ++y) {
        const T* s = At(source, int64_t(y) * SampleRowBytes<T>(srb));
        T* l = At(labels, int64_t(y) * ls);
        for (int32_t x = 0; x < cols; ++x) {
            if (int32_t(s[x]) <= t)
                continue;
            // Null stands for a neighbour outside the plane. ls counts bytes, so the row is
            // changed with At before x is added in samples.
            T* candidates[5] = {&l[x], x + 1 < cols ? &l[x + 1] : nullptr, x > 0 ? &l[x - 1] : nullptr,
                                y + 1 < rows ? At(l, ls) + x : nullptr, y > 0 ? At(l, -ls) + x : nullptr};
            for (T* c : candidates)
                if (c && *c == from) {
                    *c = to;
                    changed = true;
                    break;
                }
        }
    }
    return changed;
}

// Bits run from the top of each byte: index 10 is byte 1, shift 7 - 2 = 5. An index outside
// 0..count - 1 reads as clear, which lets MarkValueAwayFromBits ask for i - 1 and i + 1 at the
// ends of a line.
bool BitAt(const uint8_t* bits, int64_t i, int32_t count)
{
    if (i < 0 || i >= count)
        return false;
    return (bits[i >> 3] >> (7 - (i & 7))) & 1;
}

// step counts samples, not bytes, while the bits stay packed one per visited sample. With step set
// to the row stride in samples, the bits describe a column.
template <class T>
void ReplaceValueUnderBits(T* samples, const uint8_t* bits, int32_t count, int32_t step, T from, T to)
{
    for (int32_t i = 0; i < count; ++i) {
        T& s = samples[int64_t(i) * step];
        if (s == from && BitAt(bits, i, count))
            s = to;
    }
}

// Sets the bit in b for each sample equal to value when the bits of a at i - 1, i and i + 1 are
// clear. Returns 1 only if this call set a new bit; bits already in b stay. With a = 00100000, b
// empty and eight matching samples, b becomes 10001111.
template <class T>
uint8_t MarkValueAwayFromBits(const T* samples, const uint8_t* a, uint8_t* b, int32_t count, int32_t step, T value)
{
    bool set = false;
    for (int32_t i = 0; i < count; ++i) {
        if (samples[int64_t(i) * step] != value || BitAt(b, i, count))
            continue;
        if (BitAt(a, i - 1, count) || BitAt(a, i, count) || BitAt(a, i + 1, count))
            continue;
        b[i >> 3] = uint8_t(b[i >> 3] | (0x80 >> (i & 7)));
        set = true;
    }
    return set;
}

// ---- region fill with the caller's span stack

// One pending span, kLabelSpanBytes bytes: a row and the columns to look at.
struct LabelSpan {
    int32_t row, first, last, direction, rowOffset;
};
// The capacity comes from dividing the caller's byte count by kLabelSpanBytes, while indexing the
// stack uses the real struct size. If the two differed, spans could run past the buffer.
static_assert(sizeof(LabelSpan) == kLabelSpanBytes);

// Fills region pixels joined to a seed through their left, right, upper and lower neighbours. When
// the caller's stack is full, waiting spans are written back into the plane as seeds. The plane
// itself then holds the unfinished work, so a small stack, or none, costs more passes but still
// gives a complete fill.
template <class T>
struct RegionFill {
    T* plane;
    int32_t rows, cols;
    int64_t stride;
    LabelSpan* stack;
    int32_t capacity, depth;
    T region, seed, fill;
    bool overflowed;
    bool any;
    path::Rect16 bounds;

    T* Row(int32_t y) { return At(plane, y * stride); }

    // Turns the region pixels of a span that cannot wait on the stack into
    // seeds of the next pass.
    void Defer(const LabelSpan& s)
    {
        T* r = Row(s.row);
        for (int32_t x = s.first; x <= s.last; ++x)
            if (r[x] == region)
                r[x] = seed;
    }

    // On a full stack, the new span and the pending ones become seeds and the stack starts empty
    // again. overflowed then asks FillLabelRegions for another pass, because such seeds can lie in
    // rows its scan has already gone by.
    void Push(int32_t row, int32_t first, int32_t last, int32_t direction)
    {
        if (row < 0 || row >= rows)
            return;
        const LabelSpan s{row, first, last, direction, 0};
        if (depth < capacity) {
            std::memcpy(stack + depth++, &s, sizeof s);
            return;
        }
        Defer(s);
        for (int32_t i = 0; i < depth; ++i) {
            LabelSpan pending;
            std::memcpy(&pending, stack + i, sizeof pending);
            Defer(pending);
        }
        depth = 0;
        overflowed = true;
    }

    // Fills every run of region pixels that meets columns first..last of a
    // row and queues the rows above and below it.
    void Scan(int32_t y, int32_t first, int32_t last, int32_t direction, path::Rect16& rect)
    {
        T* r = Row(y);
        for (int32_t x = first; x <= last; ++x) {
            if (r[x] != region)
                continue;
            int32_t left = x, right = x;
            // The run may reach beyond first..last on both sides, so the spans pushed for the
            // neighbouring rows are as wide as the run, not as the span that led here.
            while (left > 0 && r[left - 1] == region)
                --left;
            while (right + 1 < cols && r[right + 1] == region)
                ++right;
            // Filled before the pushes: when a neighbouring row looks back at this one, the run no
            // longer matches region. Without this the walk would not end.
            for (int32_t i = left; i <= right; ++i)
                r[i] = fill;
            rect.top = std::min<int16_t>(rect.top, int16_t(y));
            rect.bottom = std::max<int16_t>(rect.bottom, int16_t(y + 1));
            rect.left = std::min<int16_t>(rect.left, int16_t(left));
            rect.right = std::max<int16_t>(rect.right, int16_t(right + 1));
            Push(y - 1, left, right, -1);
            Push(y + 1, left, right, 1);
            x = right;
        }
        (void)direction;
    }

    void FillFrom(int32_t y, int32_t x)
    {
        // Scan only reacts to region pixels, so the seed has to become one first.
        Row(y)[x] = region;
        path::Rect16 rect{int16_t(y), int16_t(x), int16_t(y + 1), int16_t(x + 1)};
        // The first span is scanned at once: it never needs a stack entry.
        Scan(y, x, x, 0, rect);
        while (depth > 0) {
            LabelSpan s;
            std::memcpy(&s, stack + --depth, sizeof s);
            Scan(s.row, s.first, s.last, s.direction, rect);
        }
        // The first rectangle is taken as it is, since bounds describes no filled area yet.
        bounds = any ? path::UnionRect16(bounds, rect) : rect;
        any = true;
    }
};

template <class T>
uint8_t FillLabelRegions(T* plane, int32_t rows, int32_t cols, int32_t rowBytes, path::Rect16* bounds, void* stack,
                         int32_t stackBytes, T region, T seed, T fill)
{
    // A fill value that is still a region or seed value would never finish.
    if (rows < 1 || cols < 1 || fill == region || fill == seed)
        return 0;
    // Rows and columns beyond 32767 are left out, because the edges of a Rect16 lie one past the
    // last pixel and must fit 16 bits. A null stack gives capacity 0, so spans are then deferred
    // at once.
    RegionFill<T> f{plane,
                    std::min(rows, 32767),
                    std::min(cols, 32767),
                    SampleRowBytes<T>(rowBytes),
                    static_cast<LabelSpan*>(stack),
                    stack ? std::max(stackBytes, 0) / kLabelSpanBytes : 0,
                    0,
                    region,
                    seed,
                    fill,
                    false,
                    false,
                    {}};
    // Each pass turns seeds into fill and fill is never turned back, so the work shrinks and the
    // loop ends. Seeds deferred to rows further down are met in the same pass, those above in the
    // next.
    do {
        f.overflowed = false;
        for (int32_t y = 0; y < f.rows; ++y) {
            T* r = f.Row(y);
            for (int32_t x = 0; x < f.cols; ++x)
                if (r[x] == seed)
                    f.FillFrom(y, x);
        }
    } while (f.overflowed);
    if (f.any && bounds)
        *bounds = f.bounds;
    return f.any;
}

// ---- along lines

template <class T>
void DecayMax(T* plane, int32_t lines, int32_t length, int32_t distance, int32_t step, T loss)
{
    // distance and step are byte offsets. Values flow only from the start of a line to its end; a
    // negative step, with plane at the last sample, runs the other way.
    for (int32_t line = 0; line < lines; ++line) {
        T* base = At(plane, int64_t(line) * distance);
        T r = base[0];
        for (int32_t i = 1; i < length; ++i) {
            T& s = Sample(base, int64_t(i) * step);
            // Held at 0 because unsigned samples would wrap. With loss 10, 100 0 0 75 becomes 100
            // 90 80 75: the carried 70 loses to 75, which is carried on from there.
            r = r > loss ? T(r - loss) : T(0);
            if (r > s)
                s = r;
            else
                r = s;
        }
    }
}

// A decaying maximum that also carries a companion: where the carried value wins, its companion is
// copied with it. The 8-bit values 200 0 199 with companions 7 3 5 become 200 199 199 with 7 7 5.
template <class T>
void PropagateDecay(T* values, T* companion, int32_t lines, int32_t length, int32_t distance, int32_t step)
{
    if (length < 2)
        return;
    for (int32_t line = 0; line < lines; ++line) {
        T* v = At(values, int64_t(line) * distance);
        T* k = At(companion, int64_t(line) * distance);
        T r = v[0], c = k[0];
        for (int32_t i = 1; i < length; ++i) {
            T& s = Sample(v, int64_t(i) * step);
            T& sc = Sample(k, int64_t(i) * step);
            if constexpr (std::is_same_v<T, float>) {
                constexpr double kLoss = 1.0 / 256;
                if (r > kLoss)
                    r = float(double(r) - kLoss);
                // A carried NaN fails r > 0 and gives way to the current sample. A NaN sample
                // fails s > r, so a positive carried value overwrites it.
                if (!(r > 0) || s > r) {
                    r = s;
                    c = sc;
                } else {
                    s = r;
                    sc = c;
                }
            } else {
                // 128 is 1/256 of 32768, in line with the float loss. Decay stops short of zero: a
                // carried 8-bit 1 is not above the loss and stays 1.
                constexpr T kLoss = std::is_same_v<T, uint8_t> ? 1 : 128;
                if (r > kLoss)
                    r = T(r - kLoss);
                // On a tie the carried pair wins and replaces the sample's companion. A carried 0
                // has nothing to give, so the sample keeps its own pair.
                if (r == 0 || s > r) {
                    r = s;
                    c = sc;
                } else {
                    s = r;
                    sc = c;
                }
            }
        }
    }
}

// ---- grey-level seed fill

template <class T>
struct SeedFillWalk {
    // Caps the value each pixel can reach and is only read during the walk; scratch holds the best
    // value reached so far, 0 for none.
    const T* plane;
    T* scratch;
    const T* second;
    int64_t planeStride, scratchStride, secondStride;
    int32_t rows, cols;
    int32_t level;
    bool levelTest;

    int32_t P(int32_t y, int32_t x) const { return At(plane, y * planeStride)[x]; }
    T& S(int32_t y, int32_t x) const { return At(scratch, y * scratchStride)[x]; }
    int32_t Second(int32_t y, int32_t x) const { return second ? int32_t(At(second, y * secondStride)[x]) : 0; }

    // The value pixel (py, px) hands to its neighbour (qy, qx).
    int32_t Carry(int32_t py, int32_t px, int32_t qy, int32_t qx) const
    {
        int32_t c = S(py, px);
        // Only a fall in second costs something; a rise adds nothing. With 200 reached, second
        // falling from 60 to 40 and a plane value of 150 at q, the result is min(180, 150) = 150.
        if (second)
            c -= std::max(Second(py, px) - Second(qy, qx), 0);
        const int32_t q = P(qy, qx);
        // Compares direct neighbours only, so a slow climb gets through where a single rise of
        // more than level is blocked.
        if (levelTest && q - P(py, px) > level)
            c = 0;
        return std::min(c, q);
    }

    // Writes only when the value rises. Carry never exceeds the plane, so the rises are bounded,
    // and that is what ends SeedFill's loop.
    bool Improve(int32_t py, int32_t px, int32_t qy, int32_t qx) const
    {
        const int32_t c = Carry(py, px, qy, qx);
        if (c >= 1 && c > int32_t(S(qy, qx))) {
            S(qy, qx) = T(c);
            return true;
        }
        return false;
    }
};

template <class T>
void SeedFill(T* plane, T* scratch, const T* second, int32_t rows, int32_t cols, int32_t seedRow, int32_t seedCol,
              int32_t planeRowBytes, int32_t scratchRowBytes, int32_t secondRowBytes, int32_t level)
{
    // The pending arrays have kSeedFillMaxRows entries, so rows must be cut before they are used.
    // Pixels beyond the limits are not touched.
    rows = std::min(rows, kSeedFillMaxRows);
    cols = std::min(cols, kSeedFillMaxCols);
    if (rows < 1 || cols < 1)
        return;
    const int64_t planeStride = SampleRowBytes<T>(planeRowBytes);
    auto clear = [&](T* p, int32_t rowBytes) {
        if constexpr (std::is_same_v<T, uint8_t>)
            Routine(memo::kFillRect8Slot)(p, rows, cols, rowBytes, 0);
        else
            Routine(memo::kFillRect16Slot)(p, rows, cols, rowBytes, 0);
    };
    // Without a seed above 0 nothing can spread, so the result is a zero plane.
    if (seedRow < 0 || seedRow >= rows || seedCol < 0 || seedCol >= cols ||
        At(plane, seedRow * planeStride)[seedCol] == 0) {
        clear(plane, planeRowBytes);
        return;
    }
    clear(scratch, scratchRowBytes);
    const int32_t full = FullScale<T>();
    SeedFillWalk<T> w{
        plane, scratch, second, planeStride, SampleRowBytes<T>(scratchRowBytes), SampleRowBytes<T>(secondRowBytes),
        rows,  cols,    level,  level < full};
    w.S(seedRow, seedCol) = At(plane, seedRow * planeStride)[seedCol];

    // Per row, one interval of columns whose values rose and must spread.
    int32_t pendingFirst[kSeedFillMaxRows], pendingLast[kSeedFillMaxRows];
    // A pendingLast below 0 marks an idle row. INT32_MAX and -1 let the min and max in mark accept
    // a first column without a special case.
    std::fill(pendingFirst, pendingFirst + rows, INT32_MAX);
    std::fill(pendingLast, pendingLast + rows, -1);
    int32_t pendingRows = 1;
    pendingFirst[seedRow] = pendingLast[seedRow] = seedCol;
    auto mark = [&](int32_t y, int32_t x) {
        // Counts waiting rows, not marks, so a row that already waits must not be counted again.
        // Its interval may come to include columns that did not rise; they are merely tested
        // again.
        if (pendingLast[y] < 0)
            ++pendingRows;
        pendingFirst[y] = std::min(pendingFirst[y], x);
        pendingLast[y] = std::max(pendingLast[y], x);
    };
    auto process = [&](int32_t y) {
        int32_t lo = pendingFirst[y], hi = pendingLast[y];
        pendingFirst[y] = INT32_MAX;
        pendingLast[y] = -1;
        --pendingRows;
        // Along the row: right from the interval, then left across it.
        for (int32_t x = lo + 1; x < cols; ++x) {
            // Inside the interval a failed step is passed over, since a later column may have
            // risen. Beyond hi the first failure ends the run, as nothing further along has
            // changed.
            if (w.Improve(y, x - 1, y, x))
                hi = std::max(hi, x);
            else if (x > hi)
                break;
        }
        for (int32_t x = hi - 1; x >= 0; --x) {
            if (w.Improve(y, x + 1, y, x))
                lo = std::min(lo, x);
            else if (x < lo)
                break;
        }
        // Across rows: every column that may have risen hands on its value.
        for (int32_t x = lo; x <= hi; ++x) {
            if (y > 0 && w.Improve(y, x, y - 1, x))
                mark(y - 1, x);
            if (y + 1 < rows && w.Improve(y, x, y + 1, x))
                mark(y + 1, x);
        }
    };
    while (pendingRows > 0) {
        // Rows marked below the current one are handled in this same sweep; rows marked above wait
        // for the upward sweep, which works the other way round.
        for (int32_t y = 0; y < rows; ++y)
            if (pendingLast[y] >= 0)
                process(y);
        for (int32_t y = rows - 1; y >= 0; --y)
            if (pendingLast[y] >= 0)
                process(y);
    }
    // The copy routine counts bytes, hence the width of cols * sizeof(T). Pixels the walk did not
    // reach become 0, because scratch was cleared.
    Routine(memo::kCopyRect8Slot)(reinterpret_cast<const uint8_t*>(scratch), reinterpret_cast<uint8_t*>(plane), rows,
                                  int32_t(cols * sizeof(T)), scratchRowBytes, planeRowBytes);
}

}  // namespace

// Only the two line decays are entered for float. SeedFill, for one, carries values as int32_t and
// would cut off fractions.
void FillSeleGrowSlots()
{
    FillSlots(kSele, {
                         {kMarkNeighboursVertical8Slot, &MarkNeighboursVertical<uint8_t>},
                         {kMarkNeighboursHorizontal8Slot, &MarkNeighboursHorizontal<uint8_t>},
                         {kSpreadLabelStep8Slot, &SpreadLabelStep<uint8_t>},
                         {kReplaceValueUnderBits8Slot, &ReplaceValueUnderBits<uint8_t>},
                         {kMarkValueAwayFromBits8Slot, &MarkValueAwayFromBits<uint8_t>},
                         {kFillLabelRegions8Slot, &FillLabelRegions<uint8_t>},
                         {kDecayMax8Slot, &DecayMax<uint8_t>},
                         {kPropagateDecay8Slot, &PropagateDecay<uint8_t>},
                         {kSeedFill8Slot, &SeedFill<uint8_t>},
                         {kPropagateDecay16Slot, &PropagateDecay<uint16_t>},
                         {kDecayMax16Slot, &DecayMax<uint16_t>},
                         {kMarkNeighboursVertical16Slot, &MarkNeighboursVertical<uint16_t>},
                         {kMarkNeighboursHorizontal16Slot, &MarkNeighboursHorizontal<uint16_t>},
                         {kSpreadLabelStep16Slot, &SpreadLabelStep<uint16_t>},
                         {kReplaceValueUnderBits16Slot, &ReplaceValueUnderBits<uint16_t>},
                         {kMarkValueAwayFromBits16Slot, &MarkValueAwayFromBits<uint16_t>},
                         {kFillLabelRegions16Slot, &FillLabelRegions<uint16_t>},
                         {kSeedFill16Slot, &SeedFill<uint16_t>},
                         {kPropagateDecay32fSlot, &PropagateDecay<float>},
                         {kDecayMax32fSlot, &DecayMax<float>},
                     });
}

}  // namespace pixelprocs::sele
