// The memo set's read-only reports on rectangles: equality tests, sums, counts
// and bounds.

#include "pixelprocs/Memo.h"

#include "pixelprocs/MemoShared.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <algorithm>
#include <cstring>

namespace pixelprocs::memo {

namespace {

template <class T>
const T* Row(const T* base, int32_t r, int32_t strideBytes)
{
    // Widening the row index first makes the product of row and stride 64 bits wide, so a tall
    // rectangle with a long stride does not overflow. The offset is added to a typed pointer and
    // so counts samples.
    return base + int64_t(r) * SampleStride<T>(strideBytes);
}

bool IsFilledRun(const uint8_t* p, int64_t count, uint8_t value)
{
    // A count of zero or less skips the loop, so an empty run counts as filled.
    for (int64_t i = 0; i < count; ++i)
        if (p[i] != value)
            return false;
    return true;
}

// The first differing byte decides the result, and it is compared as unsigned: 0x80 ranks above
// 0x7F. An empty run compares equal with 0.
int CompareBytes(const uint8_t* a, const uint8_t* b, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

bool IsFilledBytes(const uint8_t* base, int32_t count, uint8_t value)
{
    return IsFilledRun(base, count, value);
}

bool IsFilledRect8(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride, uint8_t value)
{
    // An empty rectangle is filled with whatever value is asked for; IsFilledWide and EqualRect8
    // follow the same convention.
    if (rows < 1 || cols < 1)
        return true;
    // Rows without padding form one run, so 3 rows of 5 bytes at stride 5 are tested as 15 bytes.
    // With another stride the bytes between rows must stay out of the test, hence the loop by row.
    if (stride == cols)
        return IsFilledRun(base, int64_t(rows) * cols, value);
    for (int32_t r = 0; r < rows; ++r)
        if (!IsFilledRun(Row(base, r, stride), cols, value))
            return false;
    return true;
}

// The corners first: a mismatch there answers without reading the rest.
template <class T>
bool CornersMatch(const T* base, int32_t rows, int32_t cols, int32_t stride, T value)
{
    // Reading column cols - 1 of row 0 needs at least one row and one column, which the caller
    // must have checked. The top left corner is left to the full scan.
    if (!(Row(base, 0, stride)[cols - 1] == value))
        return false;
    if (rows > 1) {
        const T* last = Row(base, rows - 1, stride);
        if (!(last[0] == value) || !(last[cols - 1] == value))
            return false;
    }
    return true;
}

template <class T>
bool IsFilledWide(const T* base, int32_t rows, int32_t cols, int32_t stride, T value)
{
    // This check has to come before CornersMatch, which would read outside an empty rectangle.
    if (rows < 1 || cols < 1)
        return true;
    if (!CornersMatch(base, rows, cols, stride, value))
        return false;
    for (int32_t r = 0; r < rows; ++r) {
        const T* row = Row(base, r, stride);
        // Equality is negated, so a NaN sample is a mismatch even when the value sought is NaN,
        // while -0.0 matches 0.0. The corner test uses the same form, so both stages agree.
        for (int32_t c = 0; c < cols; ++c)
            if (!(row[c] == value))
                return false;
    }
    return true;
}

bool IsFilledRect16(const uint16_t* base, int32_t rows, int32_t cols, int32_t stride, uint16_t value)
{
    return IsFilledWide(base, rows, cols, stride, value);
}

bool IsFilledRect32f(const float* base, int32_t rows, int32_t cols, int32_t stride, float value)
{
    return IsFilledWide(base, rows, cols, stride, value);
}

// The 16-bit result leaves room for 65535 as the answer for mixed bytes, outside the range 0 to
// 255. An empty run gives 0, the same answer as a run of zeros.
uint16_t UniformValueBytes(const uint8_t* base, int32_t count)
{
    if (count < 1)
        return 0;
    return IsFilledRun(base, count, base[0]) ? base[0] : 65535;
}

uint16_t UniformValueRect8(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride)
{
    // This return also protects the read of base[0] passed below as the value to look for.
    if (rows < 1 || cols < 1)
        return 0;
    return IsFilledWide(base, rows, cols, stride, base[0]) ? base[0] : 65535;
}

// The result is 32 bits wide and signed so that -1 for mixed samples stays apart from the sample
// values 0 to 65535.
int32_t UniformValueRect16(const uint16_t* base, int32_t rows, int32_t cols, int32_t stride)
{
    if (rows < 1 || cols < 1)
        return 0;
    return IsFilledWide(base, rows, cols, stride, base[0]) ? base[0] : -1;
}

double UniformValueRect32f(const float* base, int32_t rows, int32_t cols, int32_t stride)
{
    if (rows < 1 || cols < 1)
        return 0.0;
    // A NaN in base[0] never equals itself, so a rectangle made up of NaN reports -1.0 and not
    // NaN.
    return IsFilledWide(base, rows, cols, stride, base[0]) ? double(base[0]) : -1.0;
}

bool EqualRect8(const uint8_t* a, const uint8_t* b, int32_t rows, int32_t cols, int32_t strideA, int32_t strideB)
{
    if (rows < 1 || cols < 1)
        return true;
    // Both strides must equal the width before the rows can be joined. If only one did, the single
    // run would compare padding of one side with samples of the other.
    if (strideA == cols && strideB == cols)
        return CompareBytes(a, b, int64_t(rows) * cols) == 0;
    for (int32_t r = 0; r < rows; ++r)
        if (CompareBytes(Row(a, r, strideA), Row(b, r, strideB), cols) != 0)
            return false;
    return true;
}

// Writes top, left, bottom, right of the samples that differ from background, with bottom and
// right exclusive. In 4 rows of 6 with differing samples at (1, 2) and (2, 4), row 1 sets left 2
// and right 3, row 2 moves right to 5, and the result is 1, 2, 3, 5.
template <class T>
void FindBounds(const T* base, int32_t rows, int32_t cols, int32_t stride, T background, int16_t* out)
{
    auto differs = [&](int32_t r, int32_t c) { return !(Row(base, r, stride)[c] == background); };
    auto rowDiffers = [&](int32_t r) {
        for (int32_t c = 0; c < cols; ++c)
            if (differs(r, c))
                return true;
        return false;
    };
    int32_t top = 0;
    while (top < rows && !rowDiffers(top))
        ++top;
    // When nothing differs the result is the inverted box rows, cols, 0, 0. Taking minima and
    // maxima with it leaves another box inside the rectangle unchanged.
    if (top >= rows || cols < 1) {
        out[0] = int16_t(rows);
        out[1] = int16_t(cols);
        out[2] = 0;
        out[3] = 0;
        return;
    }
    // Row top is known to differ, so bottom is at least top + 1 and the upward scan can stop
    // before reading that row again.
    int32_t bottom = top + 1;
    for (int32_t r = rows - 1; r > top; --r)
        if (rowDiffers(r)) {
            bottom = r + 1;
            break;
        }
    int32_t left = cols, right = 0;
    // Later rows test just the columns outside the bounds found so far, and the walk ends once
    // these span the full width. Since right is exclusive, column right is the last one the
    // backward scan still has to test.
    for (int32_t r = top; r < bottom && !(left == 0 && right == cols); ++r) {
        for (int32_t c = 0; c < left; ++c)
            if (differs(r, c)) {
                left = c;
                break;
            }
        for (int32_t c = cols - 1; c >= right; --c)
            if (differs(r, c)) {
                right = c + 1;
                break;
            }
    }
    out[0] = int16_t(top);
    out[1] = int16_t(left);
    out[2] = int16_t(bottom);
    out[3] = int16_t(right);
}

void FindBounds8(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride, uint8_t background, int16_t* out)
{
    FindBounds(base, rows, cols, stride, background, out);
}

void FindBoundsMask8(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride, uint8_t flag, int16_t* out)
{
    // The search goes through the table, so it uses whatever routine the slot holds. A nonzero
    // flag bounds the bytes other than 255, a zero flag the bytes other than 0.
    Routine(kFindBounds8Slot)(base, rows, cols, stride, flag != 0 ? 255 : 0, out);
}

void FindBounds16(const uint16_t* base, int32_t rows, int32_t cols, int32_t stride, uint16_t background, int16_t* out)
{
    FindBounds(base, rows, cols, stride, background, out);
}

void FindBounds32f(const float* base, int32_t rows, int32_t cols, int32_t stride, float background, int16_t* out)
{
    FindBounds(base, rows, cols, stride, background, out);
}

template <class T, class Map>
uint32_t SumRect(const T* base, int32_t rows, int32_t cols, int32_t stride, Map map)
{
    // The total is kept modulo 2 to the 32nd. Bytes of 255 reach the limit at 16843009 samples,
    // and 16-bit samples of 65535 at 65537. An empty rectangle gives 0.
    uint32_t sum = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const T* row = Row(base, r, stride);
        for (int32_t c = 0; c < cols; ++c)
            sum += map(row[c]);
    }
    return sum;
}

uint32_t SumRect8(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride)
{
    return SumRect(base, rows, cols, stride, [](uint8_t v) { return uint32_t(v); });
}

// The sample is the index into table, so the table needs an entry for any byte value that can
// occur, up to 256 of them.
uint32_t SumMappedRect8(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride, const uint8_t* table)
{
    return SumRect(base, rows, cols, stride, [table](uint8_t v) { return uint32_t(table[v]); });
}

uint32_t SumRectStep8(const uint8_t* base, int32_t rows, int32_t cols, int32_t step, int32_t stride)
{
    // Adjacent samples go to the plain sum through its slot; note that step comes before stride in
    // this signature.
    if (step == 1)
        return Routine(kSumRect8Slot)(base, rows, cols, stride);
    uint32_t sum = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* row = Row(base, r, stride);
        for (int32_t c = 0; c < cols; ++c)
            sum += row[int64_t(c) * step];
    }
    return sum;
}

uint32_t SumRect16(const uint16_t* base, int32_t rows, int32_t cols, int32_t stride)
{
    return SumRect(base, rows, cols, stride, [](uint16_t v) { return uint32_t(v); });
}

// Float addition depends on order, so the split into two running totals is part of the result:
// changing it can change the last bits. Both totals carry on from row to row and are joined once
// at the end.
float SumRect32f(const float* base, int32_t rows, int32_t cols, int32_t stride)
{
    float even = 0.0f, odd = 0.0f;
    for (int32_t r = 0; r < rows; ++r) {
        const float* row = Row(base, r, stride);
        // Columns past the last multiple of 8 go to even, whatever their parity. With 11 columns,
        // 0, 2, 4 and 6 go to even, 1, 3, 5 and 7 to odd, and then 8, 9 and 10 to even.
        const int32_t whole = cols > 0 ? cols / 8 * 8 : 0;
        for (int32_t c = 0; c < whole; c += 2) {
            even += row[c];
            odd += row[c + 1];
        }
        for (int32_t c = whole; c < cols; ++c)
            even += row[c];
    }
    return odd + even;
}

uint32_t CountNonZero8(const uint8_t* base, int32_t rows, int32_t cols, int32_t stride)
{
    return SumRect(base, rows, cols, stride, [](uint8_t v) { return uint32_t(v != 0); });
}

uint32_t CountNonZero16(const uint16_t* base, int32_t rows, int32_t cols, int32_t stride)
{
    return SumRect(base, rows, cols, stride, [](uint16_t v) { return uint32_t(v != 0); });
}

uint32_t CountNonZero32f(const float* base, int32_t rows, int32_t cols, int32_t stride)
{
    // NaN compares unequal to zero and is counted; -0.0 compares equal and is not.
    return SumRect(base, rows, cols, stride, [](float v) { return uint32_t(v != 0.0f); });
}

// Adds to *count and *sum and does not reset them, so the caller must set them first and can
// gather several rectangles into one pair. Any mask sample other than zero selects its source
// sample with full weight.
template <class T, class S>
void MaskedSum(const T* src, const T* mask, int32_t rows, int32_t cols, int32_t srcStride, int32_t maskStride,
               int32_t* count, S* sum)
{
    int32_t n = 0;
    S total = 0;
    for (int32_t r = 0; r < rows; ++r) {
        const T* in = Row(src, r, srcStride);
        const T* m = Row(mask, r, maskStride);
        for (int32_t c = 0; c < cols; ++c)
            if (m[c] != T(0)) {
                ++n;
                total += S(in[c]);
            }
    }
    *count += n;
    *sum += total;
}

void MaskedSum8(const uint8_t* src, const uint8_t* mask, int32_t rows, int32_t cols, int32_t srcStride,
                int32_t maskStride, int32_t* count, uint32_t* sum)
{
    MaskedSum(src, mask, rows, cols, srcStride, maskStride, count, sum);
}

void MaskedSum16(const uint16_t* src, const uint16_t* mask, int32_t rows, int32_t cols, int32_t srcStride,
                 int32_t maskStride, int32_t* count, uint32_t* sum)
{
    MaskedSum(src, mask, rows, cols, srcStride, maskStride, count, sum);
}

void MaskedSum32f(const float* src, const float* mask, int32_t rows, int32_t cols, int32_t srcStride,
                  int32_t maskStride, int32_t* count, float* sum)
{
    MaskedSum(src, mask, rows, cols, srcStride, maskStride, count, sum);
}

// Selection on one side of one half; a NaN falls on the upper side.
bool Selected(uint8_t v, bool upper)
{
    // The two sides are exact complements here: 128 to 255 is upper, 0 to 127 lower.
    return upper ? v >= 128 : v <= 127;
}
bool Selected(uint16_t v, bool upper)
{
    // The lower test is the upper test applied to 32768 - v, so the midpoint 16384 is selected on
    // both sides. The signed subtraction turns values above 32768 negative, which keeps them off
    // the lower side.
    return upper ? v >= 16384 : 32768 - int32_t(v) >= 16384;
}
bool Selected(float v, bool upper)
{
    // As with 16 bits, the midpoint 0.5 passes both tests. Negating the comparison is what lets a
    // NaN through on the upper side.
    return upper ? !(v < 0.5f) : 1.0f - v >= 0.5f;
}

// On entry rect[0] and rect[1] hold the position of the plane's first sample; on success rect
// becomes the bounds of the selected samples in those same coordinates, with bottom and right
// exclusive.
template <class T>
bool MaskBounds(TypedSlot<MaskBoundsFn> slot, const PlaneDesc* plane, int32_t* rect, uint8_t polarity)
{
    // With a row distance of 0 the rows share the same samples, so one is measured and the bottom
    // is stretched over the full count. The copy has rows set to 1, which keeps the routine from
    // taking this branch again.
    if (plane->rowBytes == 0 && plane->rows >= 2) {
        PlaneDesc one = *plane;
        one.rows = 1;
        if (!Routine(slot)(&one, rect, polarity))
            return false;
        rect[2] = rect[0] + plane->rows;
        return true;
    }
    // The same shortcut for columns. A 5 by 7 plane with both distances 0 passes through both
    // branches down to one sample; from origin 10, 20 a selected sample gives 10, 20, 15, 27.
    if (plane->colBytes == 0 && plane->cols >= 2) {
        PlaneDesc one = *plane;
        one.cols = 1;
        if (!Routine(slot)(&one, rect, polarity))
            return false;
        rect[3] = rect[1] + plane->cols;
        return true;
    }
    const bool upper = polarity == 0;
    const auto* base = static_cast<const uint8_t*>(plane->data);
    // left starts past the last column and right before the first, so the first selected sample
    // sets both through min and max.
    int32_t first = -1, last = -1, left = plane->cols, right = -1;
    for (int32_t r = 0; r < plane->rows; ++r) {
        const uint8_t* row = base + int64_t(r) * plane->rowBytes;
        bool any = false;
        for (int32_t c = 0; c < plane->cols; ++c) {
            T v;
            // Copying the bytes allows column distances that leave a sample unaligned for its
            // type.
            std::memcpy(&v, row + int64_t(c) * plane->colBytes, sizeof(T));
            if (Selected(v, upper)) {
                any = true;
                left = std::min(left, c);
                right = std::max(right, c);
            }
        }
        if (any) {
            if (first < 0)
                first = r;
            last = r;
        }
    }
    // Returning before the writes below leaves the caller's rect as it was when nothing is
    // selected.
    if (first < 0)
        return false;
    // The origin is saved first because the results overwrite the same elements. From origin 10,
    // 20, rows 2 to 4 and columns 3 to 6 give 12, 23, 15, 27.
    const int32_t top = rect[0], leftIn = rect[1];
    rect[2] = top + last + 1;
    rect[0] = top + first;
    rect[3] = leftIn + right + 1;
    rect[1] = leftIn + left;
    return true;
}

bool MaskBounds8(const PlaneDesc* plane, int32_t* rect, uint8_t polarity)
{
    // The slot passed must match the sample type, since MaskBounds calls back through it for
    // planes with a zero distance.
    return MaskBounds<uint8_t>(kMaskBounds8Slot, plane, rect, polarity);
}

bool MaskBounds16(const PlaneDesc* plane, int32_t* rect, uint8_t polarity)
{
    return MaskBounds<uint16_t>(kMaskBounds16Slot, plane, rect, polarity);
}

bool MaskBounds32f(const PlaneDesc* plane, int32_t* rect, uint8_t polarity)
{
    return MaskBounds<float>(kMaskBounds32fSlot, plane, rect, polarity);
}

}  // namespace

// FindBoundsMask8, SumRectStep8 and the MaskBounds routines call through the table, so replacing
// the entries they use changes their behaviour too.
void FillMemoStatsSlots()
{
    FillSlots(kMemo, {
                         {kIsFilledBytesSlot, &IsFilledBytes},
                         {kIsFilledRect8Slot, &IsFilledRect8},
                         {kUniformValueBytesSlot, &UniformValueBytes},
                         {kUniformValueRect8Slot, &UniformValueRect8},
                         {kEqualRect8Slot, &EqualRect8},
                         {kFindBoundsMask8Slot, &FindBoundsMask8},
                         {kSumRect8Slot, &SumRect8},
                         {kSumMappedRect8Slot, &SumMappedRect8},
                         {kSumRectStep8Slot, &SumRectStep8},
                         {kFindBounds8Slot, &FindBounds8},
                         {kSumRect16Slot, &SumRect16},
                         {kMaskBounds8Slot, &MaskBounds8},
                         {kUniformValueRect16Slot, &UniformValueRect16},
                         {kFindBounds16Slot, &FindBounds16},
                         {kMaskBounds16Slot, &MaskBounds16},
                         {kCountNonZero8Slot, &CountNonZero8},
                         {kCountNonZero16Slot, &CountNonZero16},
                         {kMaskedSum8Slot, &MaskedSum8},
                         {kMaskedSum16Slot, &MaskedSum16},
                         {kIsFilledRect16Slot, &IsFilledRect16},
                         {kFindBounds32fSlot, &FindBounds32f},
                         {kMaskBounds32fSlot, &MaskBounds32f},
                         {kSumRect32fSlot, &SumRect32f},
                         {kMaskedSum32fSlot, &MaskedSum32f},
                         {kIsFilledRect32fSlot, &IsFilledRect32f},
                         {kUniformValueRect32fSlot, &UniformValueRect32f},
                         {kCountNonZero32fSlot, &CountNonZero32f},
                     });
}

}  // namespace pixelprocs::memo
