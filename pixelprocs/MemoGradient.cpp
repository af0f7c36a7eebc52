// The memo set's gradient fills: five shapes in three sample types. Each pixel
// gets a ramp position 0..4096; 8-bit and 16-bit results may add ordered noise.

#include "pixelprocs/Memo.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/RowWalk.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace pixelprocs::memo {

namespace {

// Fills a rectangle by turning each pixel's offset from the start point into a ramp index and
// handing that ramp entry to an output function for the sample type. Gradient builds one Indexer
// per call, which works out direction, length and base angle beforehand so that At stays short.
// Linear, reflected and diamond shapes go through ProjectionIndex, the radial one through
// IntegerSqrt and the angle one through GradientAngle. With dither on, a noise offset advances
// along with the pixels and carries over from row to row. The ramp needs 4097 entries, as both 0
// and 4096 can be reached.
enum class Shape { kLinear, kRadial, kReflected, kAngle, kDiamond };

// Position along a projection P of length L, by a divisor small enough for the magic division.
class ProjectionIndex {
public:
    explicit ProjectionIndex(int64_t length) : length_(length)
    {
        // A zero length leaves divisor_ at 1 and magic_ empty, so Inside must not be called then;
        // At answers such cases before it gets there.
        if (length_ <= 0)
            return;
        uint64_t l = uint64_t(length_);
        while (l > 65535) {
            l >>= 1;
            ++shift_;
        }
        divisor_ = uint32_t(l);
        magic_ = ComputeUnsignedDivisorMagic(divisor_);
    }

    // P strictly between 0 and L.
    int32_t Inside(int64_t p) const
    {
        // Computes 4096 * P / L, rounded, with both sides scaled down by the same shift. L =
        // 200000 has shift 2 and divisor 50000, so P = 100000 gives 100000 << 10 = 102400000, plus
        // 25000, over 50000 = 2048. P below L keeps scaled under 2^28, so the 32-bit cast loses
        // nothing.
        const int64_t scaled = shift_ < 12 ? p << (12 - shift_) : p >> (shift_ - 12);
        const uint32_t k = DivideByMagic(uint32_t(scaled + divisor_ / 2), magic_);
        // Halving a long L can round the quotient just past the end of the ramp.
        return k > 4096 ? 4096 : int32_t(k);
    }

    int64_t length() const { return length_; }

private:
    int64_t length_;
    int32_t shift_ = 0;
    uint32_t divisor_ = 1;
    UnsignedDivisorMagic magic_{};
};

const std::array<int16_t, 513>& ArcTanTable()
{
    // Built once, on first use. The factor 651 is a little under 4096 / (2 * pi), so 45 degrees
    // comes out as 511, not 512.
    static const std::array<int16_t, 513> table = [] {
        std::array<int16_t, 513> t{};
        for (int i = 0; i <= 512; ++i)
            t[size_t(i)] = int16_t(std::floor(651.0 * std::atan(i / 512.0) + 0.5));
        return t;
    }();
    return table;
}

// An angle in 4096ths of a turn from the +h axis toward +v.
int32_t GradientAngle(int64_t x, int64_t y)
{
    if (x == 0 && y == 0)
        return 0;
    const auto& table = ArcTanTable();
    const uint64_t ax = uint64_t(std::llabs(x)), ay = uint64_t(std::llabs(y));
    int32_t t;
    // The table covers one eighth of a turn; steeper angles are 1024 minus the entry for the
    // swapped ratio. The divisor is the larger of two values that are not both zero. x = 3, y = 4
    // gives index (3 * 512 + 2) / 4 = 384, entry 419 and angle 605.
    if (ay <= ax)
        t = table[size_t((ay * 512 + ax / 2) / ax)];
    else
        t = 1024 - table[size_t((ax * 512 + ay / 2) / ay)];
    if (x < 0)
        t = 2048 - t;
    return y < 0 ? -t : t;
}

// Square root rounded down, settling one result bit per pass. Starting at 2^28 covers v below
// 2^30; the radial shape needs about 2^24.
uint32_t IntegerSqrt(uint32_t v)
{
    uint32_t root = 0;
    for (uint32_t bit = 1u << 28; bit != 0; bit >>= 2) {
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return root;
}

// Computes ramp positions for one call.
class Indexer {
public:
    Indexer(Shape shape, int32_t p0v, int32_t p0h, int32_t p1v, int32_t p1h)
        : shape_(shape), p0v_(p0v), p0h_(p0h), dv_(int64_t(p1v) - p0v), dh_(int64_t(p1h) - p0h),
          index_(LengthOf(shape, dv_, dh_))
    {
        // (a_, b_) is the gradient vector turned by 45 degrees and shortened by the square root of
        // 2. LengthOf repeats this rounding, and the two must change together or diamond positions
        // no longer match their length.
        a_ = (dv_ - dh_ + 1) >> 1;
        b_ = (dv_ + dh_ + 1) >> 1;
        const double l2 = double(dv_) * double(dv_) + double(dh_) * double(dh_);
        radialL2_ = l2;
        // Scales the squared end radius to 2^24, the square of 4096. Half the radius gives
        // 4194304, whose root is 2048.
        radialF_ = l2 > 0 ? 16777216.0 / l2 : 0.0;
        // GradientAngle spans -2048..2048, so base plus pixel angle cannot be negative and % 4096
        // lands in 0..4095. Straight along +v the base is 3072, and pixels on that ray get (1024 +
        // 3072) % 4096 = 0.
        angleBase_ = 4096 - GradientAngle(dh_, dv_);
    }

    int32_t At(int32_t r, int32_t c) const
    {
        const int64_t y = int64_t(r) - p0v_, x = int64_t(c) - p0h_;
        switch (shape_) {
            case Shape::kLinear: {
                const int64_t p = y * dv_ + x * dh_;
                // Tested before the length, so a zero-length linear gradient is 0 everywhere; the
                // reflected and diamond shapes test the length first and give 4096 instead.
                if (p <= 0)
                    return 0;
                return p >= index_.length() ? 4096 : index_.Inside(p);
            }
            case Shape::kReflected: {
                const int64_t p = std::llabs(y * dv_ + x * dh_);
                if (p >= index_.length())
                    return 4096;
                return p == 0 ? 0 : index_.Inside(p);
            }
            case Shape::kDiamond: {
                const int64_t u = std::llabs(y * b_ - x * a_), w = std::llabs(y * a_ + x * b_);
                // The larger of the two turned distances draws a square standing on its corner.
                // With dv_ = 0 and dh_ = 10, a_ = -5, b_ = 5 and the length is 50: x = 5, y = 0
                // gives 25 and index 2048, while x = 5, y = 5 gives 50 and 4096.
                const int64_t p = std::max(u, w);
                if (p >= index_.length())
                    return 4096;
                return p == 0 ? 0 : index_.Inside(p);
            }
            case Shape::kRadial: {
                const double d2 = double(y) * double(y) + double(x) * double(x);
                if (d2 > radialL2_)
                    return 4096;
                if (radialL2_ == 0)
                    return 0;  // the start point of a zero-length gradient
                const uint32_t k = IntegerSqrt(uint32_t(d2 * radialF_));
                return k > 4096 ? 4096 : int32_t(k);
            }
            case Shape::kAngle: return (GradientAngle(x, y) + angleBase_) % 4096;
        }
        return 0;
    }

private:
    static int64_t LengthOf(Shape shape, int64_t dv, int64_t dh)
    {
        if (shape == Shape::kDiamond) {
            const int64_t a = (dv - dh + 1) >> 1, b = (dv + dh + 1) >> 1;
            return a * a + b * b;
        }
        if (shape == Shape::kLinear || shape == Shape::kReflected)
            return dv * dv + dh * dh;
        return 0;
    }

    // dv_ and dh_ must stay declared before index_, because members are initialised in declaration
    // order and LengthOf reads both.
    Shape shape_;
    int64_t p0v_, p0h_, dv_, dh_;
    ProjectionIndex index_;
    int64_t a_ = 0, b_ = 0;
    double radialL2_ = 0, radialF_ = 0;
    int32_t angleBase_ = 0;
};

// Noise decides whether the low byte carries into the result: r = 4736 gives 18 for n up to 127
// and 19 from 128 on. Entries must not exceed 65280, since 65281 + 255 would wrap to 0.
uint8_t Out8(uint16_t r, uint32_t n)
{
    return uint8_t((uint32_t(r) + n) >> 8);
}
// Maps 0..65280 to 0..32768. 255 * n stays below 65280, so noise raises the result by at most one.
uint16_t Out16(uint16_t r, uint32_t n)
{
    return uint16_t((32768u * r + 255u * n) / 65280u);
}
// At n = 255 the offset reaches 1 / 32768, one step of Out16's range.
float Out32f(float r, uint32_t n)
{
    return r + float(double(n) * 1.196767769607843e-7);
}

template <class T, class R, class Out>
void Gradient(Shape shape, T* dst, int32_t p0v, int32_t p0h, int32_t p1v, int32_t p1h, int32_t rows, int32_t cols,
              int32_t stride, const R* ramp, uint8_t dither, Out out)
{
    if (rows < 1)
        return;
    const Indexer indexer(shape, p0v, p0h, p1v, p1h);
    const int64_t step = SampleStride<T>(stride);
    const uint8_t* noiseBase = DitherNoiseState.base;
    int64_t noise = DitherNoiseStart(uint32_t(reinterpret_cast<uintptr_t>(dst))) - noiseBase;
    const int64_t periodEnd = DitherNoiseState.periodEnd - noiseBase;
    const int64_t period = DitherNoiseState.period, size = DitherNoiseState.size;
    for (int32_t r = 0; r < rows; ++r) {
        T* row = dst + r * step;
        for (int32_t c = 0; c < cols; ++c) {
            const R entry = ramp[indexer.At(r, c)];
            if (dither) {
                // Rows wider than the table's slack wrap back by the period instead of reading past it.
                int64_t at = noise + c;
                while (at >= size)
                    at -= period;
                row[c] = out(entry, noiseBase[at]);
            } else {
                // -1 stands for no noise; the output lambdas take a signed n and test its sign.
                row[c] = out(entry, -1);
            }
        }
        if (dither && cols > 0) {
            // Advances by the row's width, not its stride, then drops whole periods so that the
            // next row starts no later than periodEnd.
            noise += cols;
            while (noise > periodEnd)
                noise -= period;
        }
    }
}

// Without dither: 8-bit rounds to nearest, 16-bit adds half of 65280.
template <Shape S>
void Gradient8(uint8_t* dst, int32_t p0v, int32_t p0h, int32_t p1v, int32_t p1h, int32_t rows, int32_t cols,
               int32_t stride, const uint16_t* ramp, uint8_t dither)
{
    Gradient(S, dst, p0v, p0h, p1v, p1h, rows, cols, stride, ramp, dither,
             [](uint16_t r, int32_t n) { return n < 0 ? uint8_t((uint32_t(r) + 128) >> 8) : Out8(r, uint32_t(n)); });
}

template <Shape S>
void Gradient16(uint16_t* dst, int32_t p0v, int32_t p0h, int32_t p1v, int32_t p1h, int32_t rows, int32_t cols,
                int32_t stride, const uint16_t* ramp, uint8_t dither)
{
    Gradient(S, dst, p0v, p0h, p1v, p1h, rows, cols, stride, ramp, dither, [](uint16_t r, int32_t n) {
        return n < 0 ? uint16_t((32768u * r + 32640u) / 65280u) : Out16(r, uint32_t(n));
    });
}

template <Shape S>
void Gradient32f(float* dst, int32_t p0v, int32_t p0h, int32_t p1v, int32_t p1h, int32_t rows, int32_t cols,
                 int32_t stride, const float* ramp, uint8_t dither)
{
    Gradient(S, dst, p0v, p0h, p1v, p1h, rows, cols, stride, ramp, dither,
             [](float r, int32_t n) { return n < 0 ? r : Out32f(r, uint32_t(n)); });
}

}  // namespace

void FillMemoGradientsSlots()
{
    FillSlots(kMemo, {
                         {kLinearGradient8Slot, &Gradient8<Shape::kLinear>},
                         {kRadialGradient8Slot, &Gradient8<Shape::kRadial>},
                         {kReflectedGradient8Slot, &Gradient8<Shape::kReflected>},
                         {kAngleGradient8Slot, &Gradient8<Shape::kAngle>},
                         {kDiamondGradient8Slot, &Gradient8<Shape::kDiamond>},
                         {kLinearGradient16Slot, &Gradient16<Shape::kLinear>},
                         {kRadialGradient16Slot, &Gradient16<Shape::kRadial>},
                         {kReflectedGradient16Slot, &Gradient16<Shape::kReflected>},
                         {kAngleGradient16Slot, &Gradient16<Shape::kAngle>},
                         {kDiamondGradient16Slot, &Gradient16<Shape::kDiamond>},
                         {kLinearGradient32fSlot, &Gradient32f<Shape::kLinear>},
                         {kRadialGradient32fSlot, &Gradient32f<Shape::kRadial>},
                         {kReflectedGradient32fSlot, &Gradient32f<Shape::kReflected>},
                         {kAngleGradient32fSlot, &Gradient32f<Shape::kAngle>},
                         {kDiamondGradient32fSlot, &Gradient32f<Shape::kDiamond>},
                     });
}

}  // namespace pixelprocs::memo
