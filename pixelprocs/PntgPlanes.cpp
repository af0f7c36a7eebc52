// The pntg set's plane housekeeping: rectangles between buffers and planes,
// whole-plane fills, the in-place 3 x 3 blur and sharpen, a constant subtracted
// from a plane, and planes from gray or from 1-bit buffers and back.

#include "pixelprocs/Conv.h"
#include "pixelprocs/ConvColor.h"
#include "pixelprocs/Memo.h"
#include "pixelprocs/PntgShared.h"

#include <algorithm>
#include <cstring>

namespace pixelprocs::pntg {

namespace {

// ---- rectangles

uint8_t* PlaneRect(const PlaneSet* set, int32_t plane, int32_t top, int32_t left, int32_t sample)
{
    // Widening to 64 bits before multiplying keeps the offset from overflowing when plane *
    // planeBytes passes 2^31. Only left is scaled by the sample size, because planeBytes and
    // rowBytes are already byte counts.
    return set->baseAddress + int64_t(plane) * set->planeBytes + int64_t(top) * set->rowBytes + int64_t(left) * sample;
}

// Shared body of the six rectangle movers: buffers[k] pairs with plane first + k, and all n
// buffers use the same bufferRowBytes. The sample size comes from the caller's depth, not from
// set->depth, so the two must agree for left and cols to land on the right samples.
void MoveRects(bool write, int32_t first, int32_t top, int32_t left, int32_t rows, int32_t cols, void* const* buffers,
               int n, int32_t bufferRowBytes, int16_t depth, const PlaneSet* set)
{
    Prepare(first, n, set);
    const int32_t sample = depth / 8;
    // The copy routine counts bytes, so one 8-bit routine serves each depth once cols is scaled:
    // 10 columns at depth 16 become 20 bytes a row.
    auto copy = Routine(memo::kCopyRect8Slot);
    for (int k = 0; k < n; ++k) {
        uint8_t* plane = PlaneRect(set, first + k, top, left, sample);
        auto* buffer = static_cast<uint8_t*>(buffers[k]);
        // Source comes before destination in both the pointers and the strides, so the two row
        // strides must swap together with the pointers.
        if (write)
            copy(buffer, plane, rows, cols * sample, bufferRowBytes, set->rowBytes);
        else
            copy(plane, buffer, rows, cols * sample, set->rowBytes, bufferRowBytes);
    }
}

void WritePlaneRect(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, void* buffer,
                    int32_t bufferRowBytes, int16_t depth, const PlaneSet* set)
{
    // The address of the by-value parameter serves as a one-element buffer array, which is enough
    // for n = 1.
    MoveRects(true, plane, top, left, rows, cols, &buffer, 1, bufferRowBytes, depth, set);
}
void ReadPlaneRect(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, void* buffer,
                   int32_t bufferRowBytes, int16_t depth, const PlaneSet* set)
{
    MoveRects(false, plane, top, left, rows, cols, &buffer, 1, bufferRowBytes, depth, set);
}
void WritePlaneRectX3(int32_t first, int32_t top, int32_t left, int32_t rows, int32_t cols, void* b0, void* b1,
                      void* b2, int32_t bufferRowBytes, int16_t depth, const PlaneSet* set)
{
    void* b[3] = {b0, b1, b2};
    MoveRects(true, first, top, left, rows, cols, b, 3, bufferRowBytes, depth, set);
}
void WritePlaneRectX4(int32_t first, int32_t top, int32_t left, int32_t rows, int32_t cols, void* b0, void* b1,
                      void* b2, void* b3, int32_t bufferRowBytes, int16_t depth, const PlaneSet* set)
{
    void* b[4] = {b0, b1, b2, b3};
    MoveRects(true, first, top, left, rows, cols, b, 4, bufferRowBytes, depth, set);
}
void ReadPlaneRectX3(int32_t first, int32_t top, int32_t left, int32_t rows, int32_t cols, void* b0, void* b1, void* b2,
                     int32_t bufferRowBytes, int16_t depth, const PlaneSet* set)
{
    void* b[3] = {b0, b1, b2};
    MoveRects(false, first, top, left, rows, cols, b, 3, bufferRowBytes, depth, set);
}
void ReadPlaneRectX4(int32_t first, int32_t top, int32_t left, int32_t rows, int32_t cols, void* b0, void* b1, void* b2,
                     void* b3, int32_t bufferRowBytes, int16_t depth, const PlaneSet* set)
{
    void* b[4] = {b0, b1, b2, b3};
    MoveRects(false, first, top, left, rows, cols, b, 4, bufferRowBytes, depth, set);
}

// ---- whole planes

uint8_t* PlaneStart(const PlaneSet* set, int32_t plane)
{
    return set->baseAddress + int64_t(plane) * set->planeBytes;
}

// Leaves Prepare to its callers, which must run it first. The fill covers planeBytes as one run,
// so bytes between the end of a row's samples and the next row are overwritten too.
void FillFloats(const PlaneSet* set, int32_t plane, float value)
{
    uint32_t bits;
    // The 32-bit fill takes a raw pattern, so the float's bits are copied over unchanged; a
    // numeric cast would turn 0.5 into 0.
    std::memcpy(&bits, &value, 4);
    Routine(memo::kFill32Slot)(reinterpret_cast<uint32_t*>(PlaneStart(set, plane)), set->planeBytes / 4, bits);
}

// Takes an 8-bit level whatever the plane's depth and rescales it to that depth's range. Only the
// low byte of value counts, so 256 fills with 0. A depth other than 32 or 16 is filled as bytes.
void FillPlane(int32_t plane, int32_t value, const PlaneSet* set)
{
    Prepare(plane, 1, set);
    if (set->depth == 32) {
        FillFloats(set, plane, float(value & 255) * (1.0f / 255.0f));
    } else if (set->depth == 16) {
        // Maps 0..255 onto 0..32768, with 127 added to round to nearest: 255 gives exactly 32768,
        // and 128 gives 4194431 / 255 = 16448. The largest product is about 8.4 million, well
        // inside 32 bits.
        const uint16_t v = uint16_t((uint32_t(value & 255) * 32768 + 127) / 255);
        Routine(memo::kFill16Slot)(reinterpret_cast<uint16_t*>(PlaneStart(set, plane)), set->planeBytes / 2, v);
    } else {
        Routine(memo::kFillBytesSlot)(PlaneStart(set, plane), set->planeBytes, uint8_t(value));
    }
}

// Unlike FillPlane, this stores value as given, without scaling or clamping, and does not look at
// set->depth; the plane is treated as floats regardless.
void FillPlane32f(int32_t plane, float value, const PlaneSet* set)
{
    Prepare(plane, 1, set);
    FillFloats(set, plane, value);
}

void SubtractConstantPlane8(int32_t src, int32_t dst, int32_t k, const PlaneSet* set)
{
    Prepare(src, 1, set);
    Prepare(dst, 1, set);
    const uint8_t* s = PlaneStart(set, src);
    uint8_t* d = PlaneStart(set, dst);
    // Floors at zero instead of wrapping: with k = 10, 200 becomes 190 and 7 becomes 0. Each byte
    // is read before its own position is written, so src and dst may be the same plane.
    for (int32_t i = 0; i < set->planeBytes; ++i)
        d[i] = s[i] > k ? uint8_t(s[i] - k) : 0;
}

// ---- 3 x 3 filters in place

template <class T>
void ReplicateEdges(const PlaneSet* set, int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols,
                    uint8_t repTop, uint8_t repBottom, uint8_t repLeft, uint8_t repRight)
{
    // Writes the one-sample frame just outside the rectangle, so that memory must belong to the
    // plane's storage; a rectangle at row 0 reaches row -1. A side whose flag is zero keeps what
    // is already there, and the kernels then read those samples as real neighbours.
    auto copy = Routine(memo::kCopyRect8Slot);
    const int32_t b = int32_t(sizeof(T)), rb = set->rowBytes;
    auto at = [&](int64_t y, int64_t x) { return reinterpret_cast<uint8_t*>(PlaneAt<T>(set, plane, y, x)); };
    if (repTop)
        copy(at(top, left), at(int64_t(top) - 1, left), 1, cols * b, rb, rb);
    if (repBottom)
        copy(at(int64_t(top) + rows - 1, left), at(int64_t(top) + rows, left), 1, cols * b, rb, rb);
    // The columns take the replicated rows too, so the corners follow them.
    if (repLeft)
        copy(at(int64_t(top) - 1, left), at(int64_t(top) - 1, int64_t(left) - 1), rows + 2, b, rb, rb);
    if (repRight)
        copy(at(int64_t(top) - 1, int64_t(left) + cols - 1), at(int64_t(top) - 1, int64_t(left) + cols), rows + 2, b,
             rb, rb);
}

// Each kernel's result lands one row up and one column left of its centre, on
// a sample no later kernel reads, so no row buffer is needed.
template <class T, class Kernel>
void FilterPlanes(int32_t first, int32_t count, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t repTop,
                  uint8_t repBottom, uint8_t repLeft, uint8_t repRight, const PlaneSet* set, Kernel kernel)
{
    Prepare(first, count, set);
    // An empty rectangle has no edge to replicate: with rows = 0, the bottom copy would take row
    // top - 1 as its source.
    if (rows < 1 || cols < 1)
        return;
    for (int32_t p = first; p < first + count; ++p) {
        ReplicateEdges<T>(set, p, top, left, rows, cols, repTop, repBottom, repLeft, repRight);
        // Rows must run downward and columns rightward. The kernel at (y, x) writes (y - 1, x -
        // 1), while the next one reads columns x to x + 2 and the next row reads from y down.
        // Reversing either loop would feed filtered samples back in. The result therefore occupies
        // the rectangle shifted by (-1, -1), and the rectangle's last row and last column keep
        // their unfiltered samples.
        for (int32_t y = top; y < top + rows; ++y) {
            const T* above = PlaneAt<T>(set, p, int64_t(y) - 1, 0);
            const T* row = PlaneAt<T>(set, p, y, 0);
            const T* below = PlaneAt<T>(set, p, int64_t(y) + 1, 0);
            T* out = PlaneAt<T>(set, p, int64_t(y) - 1, 0);
            for (int32_t x = left; x < left + cols; ++x) {
                const T c = row[x];
                // e sums the four edge neighbours and k the four corners. Doubles hold these sums
                // exactly for 8-bit and 16-bit samples, so the integer kernels can cast them back
                // without loss.
                const auto e = double(row[x - 1]) + double(row[x + 1]) + double(above[x]) + double(below[x]);
                const auto k =
                    double(above[x - 1]) + double(above[x + 1]) + double(below[x - 1]) + double(below[x + 1]);
                out[x - 1] = kernel(c, e, k);
            }
        }
    }
}

// Weights are 4 for the centre, 2 for edges and 1 for corners, 16 in total, and the 8 rounds
// before the shift. A lone 100 among zeros gives 408 >> 4 = 25. Flat 255 gives 4088 >> 4 = 255, so
// no clamp is needed.
template <class T>
T BlurInt(T c, double e, double k)
{
    return T((4 * int32_t(c) + 2 * int32_t(e) + int32_t(k) + 8) >> 4);
}

// The centre weighs 24 and each of the eight neighbours -1, which again totals 16, so flat areas
// keep their value. A centre of 100 among 90s gives 1688 >> 4 = 105. The result can leave the
// range both ways: 200 among zeros reaches 300 and is cut to kTop.
template <class T, int32_t kTop>
T SharpenInt(T c, double e, double k)
{
    const int32_t v = (24 * int32_t(c) - int32_t(e) - int32_t(k) + 8) >> 4;
    return T(std::clamp(v, 0, kTop));
}

void BlurPlanes8(int32_t first, int32_t count, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t rt,
                 uint8_t rbm, uint8_t rl, uint8_t rr, const PlaneSet* set)
{
    FilterPlanes<uint8_t>(first, count, top, left, rows, cols, rt, rbm, rl, rr, set, BlurInt<uint8_t>);
}
void BlurPlanes16(int32_t first, int32_t count, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t rt,
                  uint8_t rbm, uint8_t rl, uint8_t rr, const PlaneSet* set)
{
    FilterPlanes<uint16_t>(first, count, top, left, rows, cols, rt, rbm, rl, rr, set, BlurInt<uint16_t>);
}
void BlurPlanes32f(int32_t first, int32_t count, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t rt,
                   uint8_t rbm, uint8_t rl, uint8_t rr, const PlaneSet* set)
{
    FilterPlanes<float>(first, count, top, left, rows, cols, rt, rbm, rl, rr, set,
                        [](float c, double e, double k) { return float((4.0 * c + 2.0 * e + k) * 0.0625); });
}
void SharpenPlanes8(int32_t first, int32_t count, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t rt,
                    uint8_t rbm, uint8_t rl, uint8_t rr, const PlaneSet* set)
{
    FilterPlanes<uint8_t>(first, count, top, left, rows, cols, rt, rbm, rl, rr, set, SharpenInt<uint8_t, 255>);
}
void SharpenPlanes16(int32_t first, int32_t count, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t rt,
                     uint8_t rbm, uint8_t rl, uint8_t rr, const PlaneSet* set)
{
    // The ceiling is 32768, the same full-scale value FillPlane writes at depth 16, not the
    // uint16_t maximum.
    FilterPlanes<uint16_t>(first, count, top, left, rows, cols, rt, rbm, rl, rr, set, SharpenInt<uint16_t, 32768>);
}
void SharpenPlanes32f(int32_t first, int32_t count, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t rt,
                      uint8_t rbm, uint8_t rl, uint8_t rr, uint8_t clamp, const PlaneSet* set)
{
    FilterPlanes<float>(first, count, top, left, rows, cols, rt, rbm, rl, rr, set,
                        [clamp](float c, double e, double k) {
                            float s = float((24.0 * c - e - k) * 0.0625);
                            // With clamp set, sharpening may not push a sample past 1.0, or past
                            // its own old value if that was already higher. A centre of 0.9 that
                            // sharpens to 1.3 is stored as 1.0, while 1.5 sharpened to 2.0 stays
                            // at 1.5.
                            if (clamp && s > 1.0f)
                                s = std::min(s, std::max(c, 1.0f));
                            // The floor at zero applies whether or not clamp is set.
                            return s < 0.0f ? 0.0f : s;
                        });
}

// ---- conversions

void PlaneFromRGBGray8(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, const uint8_t* red,
                       const uint8_t* green, const uint8_t* blue, int32_t bufferRowBytes, const PlaneSet* set)
{
    Prepare(plane, 1, set);
    // The sample size is fixed at 1, so left counts bytes and the plane must be 8-bit. The three
    // colour buffers share one row stride.
    Routine(conv::kRGBToGray8Slot)(red, green, blue, PlaneRect(set, plane, top, left, 1), rows, cols, bufferRowBytes,
                                   set->rowBytes);
}

void PlaneFromRGBGrayMasked8(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, const uint8_t* red,
                             const uint8_t* green, const uint8_t* blue, const uint8_t* mask, int32_t bufferRowBytes,
                             const PlaneSet* set)
{
    Prepare(plane, 1, set);
    // The mask is walked with the same bufferRowBytes as the colour buffers, so it must be laid
    // out with their stride.
    Routine(conv::kRGBToGrayMasked8Slot)(red, green, blue, mask, PlaneRect(set, plane, top, left, 1), rows, cols,
                                         bufferRowBytes, set->rowBytes);
}

void PlaneFromBits8(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* bits,
                    int32_t firstBit, int32_t bitsRowBytes, const PlaneSet* set)
{
    Prepare(plane, 1, set);
    // Here the plane is the destination, so the bit buffer's stride comes first; PlaneToBits8
    // passes the two strides the other way round. firstBit goes to the routine separately because
    // a byte pointer cannot express a start inside a byte.
    Routine(memo::kExpandBits8Slot)(bits, PlaneRect(set, plane, top, left, 1), rows, cols, firstBit, bitsRowBytes,
                                    set->rowBytes);
}

void PlaneToBits8(int32_t plane, int32_t top, int32_t left, int32_t rows, int32_t cols, uint8_t* bits, int32_t firstBit,
                  int32_t bitsRowBytes, const PlaneSet* set)
{
    Prepare(plane, 1, set);
    Routine(memo::kThresholdToBits8Slot)(PlaneRect(set, plane, top, left, 1), bits, rows, cols, firstBit, set->rowBytes,
                                         bitsRowBytes);
}

}  // namespace

// The functions above have internal linkage, so other source files reach them through the
// addresses registered here, and a new one needs its own entry. Most of the blur and sharpen
// functions share one signature, so swapping two of their entries would still match in type while
// running the wrong depth or filter.
void FillPntgPlaneSlots()
{
    FillSlots(kPntg, {
                         {kWritePlaneRectSlot, &WritePlaneRect},
                         {kReadPlaneRectSlot, &ReadPlaneRect},
                         {kWritePlaneRectX3Slot, &WritePlaneRectX3},
                         {kWritePlaneRectX4Slot, &WritePlaneRectX4},
                         {kReadPlaneRectX3Slot, &ReadPlaneRectX3},
                         {kReadPlaneRectX4Slot, &ReadPlaneRectX4},
                         {kFillPlaneSlot, &FillPlane},
                         {kFillPlane32fSlot, &FillPlane32f},
                         {kSubtractConstantPlane8Slot, &SubtractConstantPlane8},
                         {kBlurPlanes8Slot, &BlurPlanes8},
                         {kBlurPlanes16Slot, &BlurPlanes16},
                         {kBlurPlanes32fSlot, &BlurPlanes32f},
                         {kSharpenPlanes8Slot, &SharpenPlanes8},
                         {kSharpenPlanes16Slot, &SharpenPlanes16},
                         {kSharpenPlanes32fSlot, &SharpenPlanes32f},
                         {kPlaneFromRGBGray8Slot, &PlaneFromRGBGray8},
                         {kPlaneFromRGBGrayMasked8Slot, &PlaneFromRGBGrayMasked8},
                         {kPlaneFromBits8Slot, &PlaneFromBits8},
                         {kPlaneToBits8Slot, &PlaneToBits8},
                     });
}

}  // namespace pixelprocs::pntg
