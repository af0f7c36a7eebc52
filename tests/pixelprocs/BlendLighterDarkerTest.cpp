/*
 * Checks the lighter-colour and darker-colour blend routines in the kBlnd table against a slow
 * per-pixel reference, for 8-bit, 16-bit and float channels. A case list gives each slot a form, a
 * key and a direction; one helper turns a case into a call with the matching signature, and the
 * reference predicts the result from copies of the same pixels. One driver crosses chosen colours
 * and weights, another varies plane size, stride and row direction, and a last test holds small
 * examples with literal answers. InitBottleneckTables runs before any slot is looked up.
 */
#include "BlendTestUtil.h"

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"
#include "pixelprocs/blnd/BlendDispatchSlots.h"
#include "pixelprocs/blnd/BlendLighterDarker.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::blnd;
using namespace pixelprocs::test;

namespace {

// Fn appears only in the return type, so it can't be deduced: the caller names it, and it has to
// agree with the signature of the routine in that slot.
template <class Fn>
Fn BlendLighterDarkerSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kBlnd), slot);
}

// The value that decides which pixel wins: the luminosity, the luminosity multiplied by alpha, or
// channel 0 alone. The key only picks the winner; when the source wins, every channel moves.
enum class Key { Rgb, RgbAlpha, FirstChannel };
// Masked and Constant both take a weight per pixel, but Constant has one source colour for the
// whole call. Plain takes no mask and counts as full weight.
enum class BlendLighterDarkerForm { Masked, Constant, Plain };

// One routine under test. The form and key together choose the call signature, the key and
// direction drive the reference, and name and slot identify a failure.
struct BlendLighterDarkerCase {
    const char* name;
    int slot;
    BlendLighterDarkerForm form;
    Key key;
    bool lighter;
};

// ---- reference: compare the keys, then move every channel by the weight

double RefKey(Key key, const std::vector<double>& c, int bits)
{
    // This test comes first because a first-channel key skips the luminosity at any depth. Alpha
    // is applied last, and the float branch returns before it, so a float key never depends on
    // alpha.
    if (key == Key::FirstChannel)
        return c[0];
    if (bits == 32) {
        // The sum is held in long double and narrowed to float once, so two colours whose sums
        // differ by less than float precision tie. The weights are float literals; writing 0.30
        // for 0.30f would change the sum.
        const long double sum = (long double)0.30f * c[0] + (long double)0.59f * c[1] + (long double)0.11f * c[2];
        return double(float(sum));
    }
    // The weights add up to 16384, so a grey keeps its own value: 255 in all three channels gives
    // (16384 * 255 + 8192) / 16384 = 255. Adding 8192 rounds to nearest.
    const int64_t lum = FloorDiv(4915 * int64_t(c[0]) + 9667 * int64_t(c[1]) + 1802 * int64_t(c[2]) + 8192, 16384);
    if (key == Key::Rgb)
        return double(lum);
    return bits == 8 ? RefMul8(int(lum), int(c[3])) : RefMul16(lum, int64_t(c[3]));
}

// Returns either the destination pixel untouched or a copy with every channel, alpha included,
// moved towards the source by w. Full weight is 255, 32768 or 1.0 according to T.
template <class T>
std::vector<T> BlendLighterDarkerRefPixel(const BlendLighterDarkerCase& k, const std::vector<T>& s,
                                          const std::vector<T>& d, double w)
{
    const int bits = std::is_same_v<T, float> ? 32 : int(sizeof(T)) * 8;
    // Zero weight returns before any arithmetic, so a destination holding NaN or infinity comes
    // back as it was.
    if (w == 0)
        return d;
    const double ls = RefKey(k.key, std::vector<double>(s.begin(), s.end()), bits);
    const double ld = RefKey(k.key, std::vector<double>(d.begin(), d.end()), bits);
    // Written as a negated strict comparison so that equal keys and NaN keys both keep the
    // destination. Turning it into ls <= ld would let a NaN key through to the blend.
    if (k.lighter ? !(ls > ld) : !(ls < ld))
        return d;
    std::vector<T> out(d.size());
    for (size_t i = 0; i < d.size(); ++i) {
        // The difference and the product are worked out in double and narrowed to float only at
        // the end; the result is matched against the routine, so an earlier narrowing could change
        // the last bit.
        if constexpr (std::is_same_v<T, float>)
            out[i] = float(double(d[i]) + (double(s[i]) - double(d[i])) * double(float(w)));
        else if constexpr (sizeof(T) == 1)
            out[i] = T(RefLerp8(d[i], s[i], int(w)));
        else
            out[i] = T(RefLerp16(d[i], s[i], int64_t(w)));
    }
    return out;
}

// Lists the routines for one channel type: three per direction for float, five for the integer
// types, which also have the alpha and first-channel forms.
template <class T>
std::vector<BlendLighterDarkerCase> BlendLighterDarkerCasesOf()
{
    std::vector<BlendLighterDarkerCase> all;
    const bool is8 = sizeof(T) == 1, is16 = sizeof(T) == 2;
    // Relies on nine consecutive slots per direction: masked, constant and plain for 8-bit, then
    // 16-bit, then float. The 16-bit constant form is thus the 8-bit masked slot + 3 + 1.
    // Renumbering the slots breaks this sum.
    const int base = is8 ? 0 : (is16 ? 3 : 6);
    for (bool lighter : {true, false}) {
        const int first = (lighter ? kLighterColorByMask8 : kDarkerColorByMask8) + base;
        all.push_back({"masked", first, BlendLighterDarkerForm::Masked, Key::Rgb, lighter});
        all.push_back({"constant", first + 1, BlendLighterDarkerForm::Constant, Key::Rgb, lighter});
        all.push_back({"plain", first + 2, BlendLighterDarkerForm::Plain, Key::Rgb, lighter});
        if (!std::is_same_v<T, float>) {
            all.push_back({"alpha",
                           lighter ? (is8 ? kLighterColorAlphaByMask8 : kLighterColorAlphaByMask16)
                                   : (is8 ? kDarkerColorAlphaByMask8 : kDarkerColorAlphaByMask16),
                           BlendLighterDarkerForm::Masked, Key::RgbAlpha, lighter});
            all.push_back({"first channel",
                           lighter ? (is8 ? kLighterFirstChannelByMask8 : kLighterFirstChannelByMask16)
                                   : (is8 ? kDarkerFirstChannelByMask8 : kDarkerFirstChannelByMask16),
                           BlendLighterDarkerForm::Masked, Key::FirstChannel, lighter});
        }
    }
    return all;
}

// Calls the routine for planes src[i], dst[i] (N = 3 or 4), with the constant
// taken from the first source pixel.
template <class T>
void BlendLighterDarkerCall(const BlendLighterDarkerCase& k, std::vector<const T*> s, std::vector<T*> d, const T* m,
                            int32_t rows, int32_t cols, int32_t ss, int32_t ds, int32_t ms)
{
    // The alpha key has to be tested before the form, because those cases are also marked Masked
    // and would otherwise be called with three planes instead of four. First-channel cases share
    // the three-plane masked signature.
    if (k.key == Key::RgbAlpha)
        BlendLighterDarkerSlot<ColorAlphaMaskFn<T>>(k.slot)(s[0], s[1], s[2], s[3], d[0], d[1], d[2], d[3], m, rows,
                                                            cols, ss, ds, ms);
    else if (k.form == BlendLighterDarkerForm::Masked)
        BlendLighterDarkerSlot<ColorModeMaskFn<T>>(k.slot)(s[0], s[1], s[2], d[0], d[1], d[2], m, rows, cols, ss, ds,
                                                           ms);
    else if (k.form == BlendLighterDarkerForm::Constant)
        BlendLighterDarkerSlot<ColorModeConstantFn<T>>(k.slot)(s[0][0], s[1][0], s[2][0], d[0], d[1], d[2], m, rows,
                                                               cols, ds, ms);
    else
        BlendLighterDarkerSlot<ColorModePlainFn<T>>(k.slot)(s[0], s[1], s[2], d[0], d[1], d[2], rows, cols, ss, ds);
}

// Every source colour over every destination colour and weight.
template <class T>
void BlendLighterDarkerCheckCube(const std::vector<T>& values, const std::vector<T>& weights, double full)
{
    for (const BlendLighterDarkerCase& k : BlendLighterDarkerCasesOf<T>()) {
        const size_t n = k.key == Key::RgbAlpha ? 4 : 3;
        // Starts from a single empty colour and extends every colour by every value once per
        // channel. Six values over three channels give 6 * 6 * 6 = 216 colours; the alpha cases
        // use just four of the values, giving 256 colours.
        std::vector<std::vector<T>> colours(1);
        for (size_t i = 0; i < n; ++i) {
            std::vector<std::vector<T>> next;
            for (const auto& c : colours)
                for (T v : (k.key == Key::RgbAlpha
                                ? std::vector<T>{values[0], values[1], values[values.size() / 2], values.back()}
                                : values)) {
                    next.push_back(c);
                    next.back().push_back(v);
                }
            colours = next;
        }
        const int count = int(colours.size());
        const int rows = count * int(weights.size());
        // Strides are passed in bytes, while the offsets into the vectors further down count
        // elements.
        const int32_t stride = count * int32_t(sizeof(T));
        std::vector<std::vector<T>> s(n, std::vector<T>(size_t(rows) * size_t(count))), d0 = s;
        std::vector<T> mask(s[0].size());
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < count; ++c) {
                const size_t at = size_t(r) * size_t(count) + size_t(c);
                for (size_t i = 0; i < n; ++i) {
                    // The row picks the source colour and the weight, the column picks the
                    // destination colour. With 216 colours, row 300 holds source colour 300 % 216
                    // = 84 at weight index 300 / 216 = 1.
                    s[i][at] = colours[size_t(r % count)][i];
                    d0[i][at] = colours[size_t(c)][i];
                }
                mask[at] = weights[size_t(r / count)];
            }
        std::vector<std::vector<T>> d = d0;
        // The constant form takes one colour per call, and each row here has its own source
        // colour, so it must be called row by row. Plain goes the same way; masked routines get
        // the whole block in one call.
        const int callRows = k.form == BlendLighterDarkerForm::Masked ? rows : 1;
        for (int r0 = 0; r0 < rows; r0 += callRows) {
            const size_t o = size_t(r0) * size_t(count);
            std::vector<const T*> sp;
            std::vector<T*> dp;
            for (size_t i = 0; i < n; ++i) {
                sp.push_back(s[i].data() + o);
                dp.push_back(d[i].data() + o);
            }
            BlendLighterDarkerCall<T>(k, sp, dp, mask.data() + o, callRows, count, stride, stride, stride);
        }
        for (size_t at = 0; at < mask.size(); ++at) {
            std::vector<T> sv(n), dv(n), got(n);
            for (size_t i = 0; i < n; ++i) {
                // The first pixel of the row is the one the constant call was given.
                sv[i] = k.form == BlendLighterDarkerForm::Constant ? s[i][at - at % size_t(count)] : s[i][at];
                dv[i] = d0[i][at];
                got[i] = d[i][at];
            }
            const std::vector<T> want = BlendLighterDarkerRefPixel<T>(
                k, sv, dv, k.form == BlendLighterDarkerForm::Plain ? full : double(mask[at]));
            bool same = true;
            // A float expectation can be NaN, which == would never match: a darker source of 0
            // over infinity at weight 1 gives infinity plus minus infinity.
            for (size_t i = 0; i < n; ++i)
                same = same && Equal(got[i], want[i]);
            ASSERT_TRUE(same) << k.name << (k.lighter ? " lighter" : " darker") << " slot " << k.slot << " at " << at;
        }
    }
}

TEST(BlendLighterDarkerCube, EightBit)
{
    InitBottleneckTables();
    BlendLighterDarkerCheckCube<uint8_t>({0, 1, 127, 128, 254, 255}, {0, 1, 127, 128, 254, 255}, 255);
}

TEST(BlendLighterDarkerCube, SixteenBit)
{
    InitBottleneckTables();
    // The 16-bit scale ends at 32768, not 65535, so the values sit on and next to 0, the midpoint
    // 16384 and the top. The alpha cases draw 0, 1, 16384 and 32768 from this list.
    BlendLighterDarkerCheckCube<uint16_t>({0, 1, 16383, 16384, 16385, 32767, 32768}, {0, 1, 16384, 32767, 32768},
                                          32768);
}

TEST(BlendLighterDarkerCube, FloatSpecialValues)
{
    InitBottleneckTables();
    // Infinity and NaN reach both the keys and the blend here, and a NaN in any channel makes the
    // whole luminosity NaN, so that pixel must stay unchanged in both directions.
    BlendLighterDarkerCheckCube<float>({0.0f, -0.0f, 0.5f, 1.0f, 2.0f, -1.0f, std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::quiet_NaN()},
                                       {0.0f, 0.5f, 1.0f}, 1.0);
}

// ---- geometry

class BlendLighterDarkerGeometry : public ::testing::TestWithParam<Geometry> {
protected:
    static void SetUpTestSuite() { InitBottleneckTables(); }

    // Runs each case for T on one geometry, then repeats the call with empty counts. The seeds for
    // source, destination and mask planes are kept apart so that no two planes of a case share
    // one.
    template <class T>
    void Check(uint32_t seed)
    {
        const Geometry g = GetParam();
        const double full = sizeof(T) == 1 ? 255 : (sizeof(T) == 2 ? 32768 : 1.0);
        for (const BlendLighterDarkerCase& k : BlendLighterDarkerCasesOf<T>()) {
            const size_t n = k.key == Key::RgbAlpha ? 4 : 3;
            std::vector<Plane<T>> src, dst;
            for (size_t i = 0; i < n; ++i) {
                // Source, destination and mask get different extra widths, and the source runs in
                // the opposite row direction to the destination, so a routine that used one stride
                // for another plane would read or write the wrong pixels.
                src.emplace_back(Geometry{g.rows, g.cols, g.extra + 1, !g.upward}, seed + uint32_t(i));
                dst.emplace_back(g, seed + 10 + uint32_t(i));
            }
            Plane<T> mask({g.rows, g.cols, g.extra + 2, g.upward}, seed + 20);
            ZeroSomeMask(mask);
            // Copied before the call, because the routine overwrites dst and the reference needs
            // the old destination.
            std::vector<Plane<T>> before = dst;
            std::vector<const T*> sp;
            std::vector<T*> dp;
            for (size_t i = 0; i < n; ++i) {
                sp.push_back(src[i].data());
                dp.push_back(dst[i].data());
            }
            BlendLighterDarkerCall<T>(k, sp, dp, mask.data(), g.rows, g.cols, src[0].oddStrideShift(),
                                      dst[0].oddStrideShift(), mask.oddStrideShift());
            for (int r = 0; r < g.rows; ++r)
                for (int c = 0; c < g.cols; ++c) {
                    std::vector<T> sv(n), dv(n);
                    for (size_t i = 0; i < n; ++i) {
                        sv[i] = k.form == BlendLighterDarkerForm::Constant ? src[i].at(0, 0) : src[i].at(r, c);
                        dv[i] = before[i].at(r, c);
                    }
                    const std::vector<T> want = BlendLighterDarkerRefPixel<T>(
                        k, sv, dv, k.form == BlendLighterDarkerForm::Plain ? full : double(mask.at(r, c)));
                    for (size_t i = 0; i < n; ++i)
                        ASSERT_TRUE(Equal(dst[i].at(r, c), want[i])) << k.slot << " at " << r << "," << c;
                }
            for (size_t i = 0; i < n; ++i) {
                EXPECT_TRUE(dst[i].GuardsIntact()) << k.slot;
                EXPECT_TRUE(src[i].Unchanged()) << k.slot;
            }
            // Either count being zero, or both being negative, must leave the destination alone.
            // The pair -2, -2 matters because its product is 4, so testing rows * cols alone would
            // not stop it. The constant form still reads its first source pixel when the call is
            // built.
            for (auto [rows, cols] : {std::pair{0, g.cols}, {g.rows, 0}, {-2, -2}}) {
                std::vector<Plane<T>> untouched = before;
                std::vector<T*> up;
                for (size_t i = 0; i < n; ++i) {
                    untouched[i].Resnapshot();
                    up.push_back(untouched[i].data());
                }
                BlendLighterDarkerCall<T>(k, sp, up, mask.data(), rows, cols, src[0].stride(), dst[0].stride(),
                                          mask.stride());
                for (size_t i = 0; i < n; ++i)
                    EXPECT_TRUE(untouched[i].Unchanged()) << k.slot;
            }
        }
    }
};

TEST_P(BlendLighterDarkerGeometry, EveryRoutine)
{
    Check<uint8_t>(1);
    Check<uint16_t>(2);
    Check<float>(3);
}

INSTANTIATE_TEST_SUITE_P(Geometries, BlendLighterDarkerGeometry,
                         ::testing::ValuesIn(pixelprocs::test::AwkwardGeometries()));

// ---- the worked examples

TEST(BlendLighterDarkerExamples, Table)
{
    InitBottleneckTables();
    // Equal luminosity, different colours: unchanged ((0, 0, 255) and (0, 48, 0) both weigh 28).
    {
        // The keys tie only after rounding: 9667 * 48 / 16384 is about 28.3 and 1802 * 255 / 16384
        // about 28.0. Comparing the unrounded sums would let this source win.
        const uint8_t s[3] = {0, 48, 0};
        uint8_t d[3] = {0, 0, 255};
        Routine(kLighterColor8Slot)(&s[0], &s[1], &s[2], &d[0], &d[1], &d[2], 1, 1, 1, 1);
        EXPECT_EQ(std::vector<uint8_t>(d, d + 3), (std::vector<uint8_t>{0, 0, 255}));
    }
    // A white source replaces every non-white pixel.
    {
        const uint8_t w = 255;
        // The middle pixel has luminosity 239 and loses to 255. The last one is white already, so
        // it ties and stays, which gives the same sum.
        uint8_t r[3] = {0, 200, 255}, g[3] = {0, 255, 255}, b[3] = {0, 255, 255};
        const uint8_t sr[3] = {w, w, w};
        Routine(kLighterColor8Slot)(sr, sr, sr, r, g, b, 1, 3, 3, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(r[i] + g[i] + b[i], 3 * 255) << i;
    }
    // Darker colour, mask 128, black over white: each channel 127.
    {
        const uint8_t z = 0, m = 128;
        uint8_t r = 255, g = 255, b = 255;
        // Key 0 is below 255, so each channel moves by 255 * 128 / 255 = 128, and 255 - 128 leaves
        // 127.
        Routine(kDarkerColorByMask8Slot)(&z, &z, &z, &r, &g, &b, &m, 1, 1, 1, 1, 1);
        EXPECT_EQ(std::vector<int>({r, g, b}), (std::vector<int>{127, 127, 127}));
    }
    // Alpha 0 source: luminosity 0, so lighter never takes it and darker does.
    {
        const uint8_t sc = 255, sa = 0, m = 255;
        uint8_t r = 10, g = 10, b = 10, a = 255;
        // The source key is 255 times alpha 0, which is 0, against 10 for the opaque destination.
        // This call must change nothing, since the next one starts from the same pixel.
        Routine(kLighterColorAlphaByMask8Slot)(&sc, &sc, &sc, &sa, &r, &g, &b, &a, &m, 1, 1, 1, 1, 1);
        EXPECT_EQ(std::vector<int>({r, g, b, a}), (std::vector<int>{10, 10, 10, 255}));
        // Now 0 < 10 lets the source win, and its alpha of 0 is copied along with its white
        // channels.
        Routine(kDarkerColorAlphaByMask8Slot)(&sc, &sc, &sc, &sa, &r, &g, &b, &a, &m, 1, 1, 1, 1, 1);
        EXPECT_EQ(std::vector<int>({r, g, b, a}), (std::vector<int>{255, 255, 255, 0}));
    }
    // The first-channel forms ignore the other channels.
    {
        const uint8_t s0 = 100, s1 = 0, s2 = 0, m = 255;
        uint8_t d0 = 99, d1 = 255, d2 = 255;
        // 100 beats 99 although the destination is far brighter overall, and at full mask all
        // three channels are replaced, not just the first.
        Routine(kLighterFirstChannelByMask8Slot)(&s0, &s1, &s2, &d0, &d1, &d2, &m, 1, 1, 1, 1, 1);
        EXPECT_EQ(std::vector<int>({d0, d1, d2}), (std::vector<int>{100, 0, 0}));
    }
}

}  // namespace
