// blnd family: the mix by an inverse mask (the mask weights the old
// destination), the soft minimum of two planes, and the maximum of two planes
// with the share of it each plane held.

#include "pixelprocs/blnd/BlendMixMinMax.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"
#include "pixelprocs/blnd/BlendShared.h"
#include "pixelprocs/blnd/BlendWalk.h"

namespace pixelprocs::blnd {

namespace {

void MixByInverseMask16(const uint16_t* src, uint16_t* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ss,
                        int32_t ds, int32_t ms)
{
    Walk3(src, dst, mask, rows, cols, ss, ds, ms, [](uint16_t s, uint16_t d, uint8_t m) {
        if (m == 0)
            return s;
        if (m == 255)
            return d;
        if (s > d)
            return uint16_t(d + ((s - d) * (255 - m) + 127) / 255);
        return uint16_t(s + ((d - s) * m + 127) / 255);
    });
}

void MixByInverseMask32f(const float* src, float* dst, const uint8_t* mask, int32_t rows, int32_t cols, int32_t ss,
                         int32_t ds, int32_t ms)
{
    Walk3(src, dst, mask, rows, cols, ss, ds, ms, [](float s, float d, uint8_t m) {
        if (m == 0)
            return s;
        if (m == 255)
            return d;
        return float(double(s) + (double(d) - double(s)) * m * double(kInv255f));
    });
}

// Between the product and the minimum: the minimum where the planes agree or
// the larger is full.
template <class T, uint32_t (*kMul)(uint32_t, uint32_t)>
void SoftMinimum(const T* a, const T* b, T* dst, int32_t rows, int32_t cols, int32_t as, int32_t bs, int32_t ds)
{
    CallCoreEnterRoutine();
    if (rows < 1 || cols < 1)
        return;
    const int64_t ap = SampleStride<T>(as), bp = SampleStride<T>(bs), dp = SampleStride<T>(ds);
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < cols; ++c) {
            const uint32_t x = a[r * ap + c], y = b[r * bp + c], p = kMul(x, y);
            dst[r * dp + c] = T(x <= y ? x - kMul(y - x, x - p) : y - kMul(x - y, y - p));
        }
}

uint8_t Share8(uint32_t num, uint32_t den)
{
    return Divide8(num, den);
}
uint16_t Share16(uint32_t num, uint32_t den)
{
    return uint16_t(Ratio16(num, den));
}
float ShareFloat(float num, float den)
{
    if (!(num > 0.0f))
        return 0.0f;
    if (num >= den)
        return 1.0f;
    return num / den;
}

// The full share is a whole number for every sample type; an integer template argument keeps
// the float instance buildable by compilers without floating-point template arguments.
template <class T, class Num, uint32_t kFullValue, T (*kShare)(Num, Num)>
void MaxWithRatios(T* a, const T* b, T* ra, T* rb, int32_t rows, int32_t cols, int32_t as, int32_t bs, int32_t rs,
                   int32_t* flagA, int32_t* flagB)
{
    constexpr T kFull = static_cast<T>(kFullValue);
    if (rows < 1 || cols < 1)
        return;
    const int64_t ap = SampleStride<T>(as), bp = SampleStride<T>(bs), rp = SampleStride<T>(rs);
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < cols; ++c) {
            T& x = a[r * ap + c];
            const T y = b[r * bp + c];
            T& shareA = ra[r * rp + c];
            T& shareB = rb[r * rp + c];
            if (y > x) {
                shareA = kShare(x, y);
                x = y;
                shareB = kFull;
                *flagA = 1;
            } else {
                shareA = kFull;
                if (y < x) {
                    shareB = kShare(y, x);
                    *flagB = 1;
                } else {
                    shareB = kFull;
                }
            }
        }
}

}  // namespace

void FillBlendMixMinMaxSlots()
{
    FillSlots(kBlnd, {
                         {kMixByInverseMask16Slot, &MixByInverseMask16},
                         {kSoftMinimum8Slot, &SoftMinimum<uint8_t, &Mul8>},
                         {kMaxWithRatios8Slot, &MaxWithRatios<uint8_t, uint32_t, 255, &Share8>},
                         {kSoftMinimum16Slot, &SoftMinimum<uint16_t, &Mul16>},
                         {kMaxWithRatios16Slot, &MaxWithRatios<uint16_t, uint32_t, 32768, &Share16>},
                         {kMixByInverseMask32fSlot, &MixByInverseMask32f},
                         {kMaxWithRatios32fSlot, &MaxWithRatios<float, float, 1, &ShareFloat>},
                     });
}

}  // namespace pixelprocs::blnd
