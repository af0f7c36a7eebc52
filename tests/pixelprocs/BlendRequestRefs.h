/*
 * Builds reference results for blend modes as tables of entries, each pairing a slot number with a
 * closure that maps source, destination and weight to the expected destination. The small helpers
 * at the top do the rounded multiplies, divides and interpolations that the closures are made of.
 * Three builders group the modes by where the weight enters: the interpolated ones mostly finish a
 * blended value and then move towards it, the dividing ones weight the source before the division,
 * and the linear ones mostly weight a signed step and clamp the sum. Rounding differs between
 * modes and forms on purpose of the comparison, which is exact, so merging two similar formulas
 * can change expected values.
 */
#pragma once

// Slow references of the record-driven blend modes, written from their rules
// with exact integer arithmetic (or float steps each rounded once), and the
// table of modes the request tests and the sweep run over.

#include "BlendTestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace pixelprocs::test {

// Computes a / b on the 0..255 scale, rounded to nearest and capped at 255. For a 100 and b 200 it
// gives (25500 + 100) / 200 = 128.
inline int64_t RefDiv8(int64_t a, int64_t b)
{
    // Zero is tested first, so 0 / 0 yields 0 and not the cap.
    if (a == 0)
        return 0;
    // This also catches b 0 for a positive a, which keeps the division below from seeing a zero
    // divisor.
    if (b <= a)
        return 255;
    return (255 * a + b / 2) / b;
}
// The same rule as RefDiv8 with 32768 as one: 0 wins over the cap, and 1 / 3 gives (32768 + 1) / 3
// = 10923.
inline int64_t RefRatio16(int64_t a, int64_t b)
{
    if (a == 0)
        return 0;
    if (b <= a)
        return 32768;
    return (a * 32768 + b / 2) / b;
}
// An amount scaled by an 8-bit weight on the 16-bit scale, rounded.
inline int64_t RefW8(int64_t x, int64_t w)
{
    return (x * w + 127) / 255;
}
// Scales the distance as a magnitude and then adds or subtracts it, so steps up and down of the
// same size round alike. From 100 to 0 at weight 128 the step is (12800 + 127) / 255 = 50.
inline int64_t RefLerp16W8(int64_t d, int64_t s, int64_t w)
{
    return s > d ? d + RefW8(s - d, w) : d - RefW8(d - s, w);
}
// The magnitude rule of RefLerp16W8 for a weight that itself runs to 32768.
inline int64_t RefLerpSymmetric(int64_t d, int64_t s, int64_t w)
{
    return s >= d ? d + RefMul16(w, s - d) : d - RefMul16(w, d - s);
}
inline int64_t Clamp(int64_t v, int64_t lo, int64_t hi)
{
    return std::min(std::max(v, lo), hi);
}

// B8 has samples and weights in 0..255, W16M8 has samples in 0..32768 with weights in 0..255, and
// W16 uses 0..32768 for both. The weight passed to a reference must be on the scale of its form.
enum class Form { B8, W16M8, W16, F32 };

// One table entry. The builders below fill only the first five fields, so their entries keep a
// null refF and a NaN neutralF. A neutral of -1 means that none is declared, not that no such
// source exists: Lighten16Mask8 has -1 although source 0 returns every destination.
struct RequestMode {
    const char* name;
    int slot;
    Form form;
    int64_t neutral;  // -1: none (float neutral: neutralF)
    std::function<int64_t(int64_t s, int64_t d, int64_t w)> ref;
    std::function<float(float s, float d, float w)> refF = nullptr;
    float neutralF = std::nanf("");
};

// The interpolation of a finished value by form.
inline int64_t Move(Form f, int64_t d, int64_t v, int64_t w)
{
    // The finished value v is already rounded, so weighting it rounds a second time. The three
    // forms use different helpers and may differ in the last unit.
    switch (f) {
        case Form::B8: return RefLerp8(int(d), int(v), int(w));
        case Form::W16M8: return RefLerp16W8(d, v, w);
        default: return RefLerp16(d, v, w);
    }
}

// Doubles the source and multiplies in the lower half or screens in the upper one. The middle,
// 16384, takes the multiply branch with a factor of 32768, which is one. For s 24576 and d 16384,
// c is 16384 and the result is 16384 + 16384 - 8192 = 24576.
inline int64_t HardLight16Value(int64_t s, int64_t d)
{
    if (s > 16384) {
        const int64_t c = 2 * s - 32768;
        return c + d - RefMul16(c, d);
    }
    return RefMul16(2 * s, d);
}
// Here the destination picks the branch, and the middle belongs to the screen side. Both branches
// give s at d 16384, so the curve has no jump there.
inline int64_t Overlay16Value(int64_t s, int64_t d)
{
    return d >= 16384 ? 32768 - RefMul16(2 * (32768 - d), 32768 - s) : RefMul16(2 * d, s);
}
// Runs linearly from hi at source 0 down to lo at a full source, so a brighter source darkens.
// With full 255 and d 200, hi is 255 and lo is 145; s 51 gives (255 * 204 + 145 * 51) / 255 = 233.
inline int64_t OverlayInvertedValue(int64_t s, int64_t d, int64_t full)
{
    const int64_t hi = std::min(2 * d, full), lo = std::max(2 * d - full, int64_t(0));
    if (s == 0)
        return hi;
    if (s == full)
        return lo;
    if (full == 255)
        return RoundDiv(hi * (255 - s) + lo * s, 255);
    return FloorDiv((32768 - s) * hi + s * lo + 16384, 32768);
}

// Vivid light's source, doubled about the middle, in 8 bits.
inline int64_t VividBelow8(int64_t s)
{
    // Meant for s below 128, where it grows from 0 to 253; s 64 gives 16384 / 128 = 128.
    return (s * 255 + 64) / 128;
}
inline int64_t VividAbove8(int64_t s)
{
    // The term t / 64 adds 1 from t 64 on, which lets the top source reach full scale: s 255 has t
    // 127 and gives 254 + 1 = 255.
    const int64_t t = s - 128;
    return 2 * t + t / 64;
}

// Most entries come from add, which joins a value function to Move; the exclusion and inverted
// overlay entries spell out their own interpolation because their rounding or weight scale
// differs.
inline std::vector<RequestMode> InterpolatedModes()
{
    std::vector<RequestMode> m;
    auto add = [&](const char* name, int slot, Form f, int64_t neutral, auto value, bool onlyWhere = false,
                   std::function<bool(int64_t, int64_t)> where = nullptr) {
        // The closure outlives this function inside the returned table, so it captures by copy.
        // When a condition is given and fails, d is returned as it is, without passing through
        // Move.
        m.push_back({name, slot, f, neutral, [=](int64_t s, int64_t d, int64_t w) {
                         if (onlyWhere && !where(s, d))
                             return d;
                         return Move(f, d, value(s, d), w);
                     }});
    };
    auto lighter = [](int64_t s, int64_t d) { return s > d; };
    auto darker = [](int64_t s, int64_t d) { return s < d; };
    auto same = [](int64_t s, int64_t) { return s; };
    auto diff = [](int64_t s, int64_t d) { return std::abs(s - d); };
    auto mul = [](int64_t s, int64_t d) { return int64_t(RefMul16(s, d)); };
    auto scr = [](int64_t s, int64_t d) { return s + d - RefMul16(s, d); };
    for (Form f : {Form::W16M8, Form::W16}) {
        const bool m8 = f == Form::W16M8;
        add(m8 ? "Lighten16Mask8" : "Lighten16", m8 ? 117 : 164, f, m8 ? -1 : 0, same, true, lighter);
        add(m8 ? "Darken16Mask8" : "Darken16", m8 ? 118 : 165, f, m8 ? -1 : 32768, same, true, darker);
        add(m8 ? "Difference16Mask8" : "Difference16", m8 ? 119 : 166, f, -1, diff);
        add(m8 ? "Multiply16Mask8" : "Multiply16", m8 ? 120 : 167, f, -1, mul);
        add(m8 ? "Screen16Mask8" : "Screen16", m8 ? 121 : 168, f, -1, scr);
        add(m8 ? "HardLight16Mask8" : "HardLight16", m8 ? 122 : 169, f, -1, HardLight16Value);
        add(m8 ? "Overlay16Mask8" : "Overlay16", m8 ? 123 : 170, f, m8 ? -1 : 16384, Overlay16Value);
    }
    m.push_back({"Exclusion8", 110, Form::B8, 0, [](int64_t s, int64_t d, int64_t w) {
                     return int64_t(RefLerp8(int(d), int(s + d - 2 * RefMul8(int(s), int(d))), int(w)));
                 }});
    // There is no rounding term here, so the step truncates towards zero: a distance of 1 at
    // weight 254 moves nothing, while RefW8 would give 1.
    m.push_back({"Exclusion16Mask8", 158, Form::W16M8, 0, [](int64_t s, int64_t d, int64_t w) {
                     const int64_t f = s + d - 2 * RefMul16(s, d);
                     return d + (f - d) * w / 255;
                 }});
    m.push_back({"Exclusion16", 180, Form::W16, 0,
                 [](int64_t s, int64_t d, int64_t w) { return RefLerpSymmetric(d, s + d - 2 * RefMul16(s, d), w); }});
    // The weighted sum of destination and value is formed whole and divided once, instead of going
    // through RefLerp8.
    m.push_back({"OverlayInverted8", 322, Form::B8, -1, [](int64_t s, int64_t d, int64_t w) {
                     return RoundDiv((255 - w) * d + w * OverlayInvertedValue(s, d, 255), 255);
                 }});
    // The 8-bit weight is widened to the 16-bit scale first and then interpolated there, unlike
    // the W16M8 path of Move.
    m.push_back({"OverlayInverted16Mask8", 323, Form::W16M8, -1, [](int64_t s, int64_t d, int64_t w) {
                     return int64_t(RefLerp16(d, OverlayInvertedValue(s, d, 32768), RefMaskTo16(int(w))));
                 }});
    m.push_back({"OverlayInverted16", 324, Form::W16, -1, [](int64_t s, int64_t d, int64_t w) {
                     return int64_t(RefLerp16(d, OverlayInvertedValue(s, d, 32768), w));
                 }});
    return m;
}

// The weight shrinks the source's part of the divisor, not the result. At weight 0 the divisor of
// a dodge is full scale and d comes back. ColorDodge8 with s 128, d 64 and weight 255 divides by
// 127 and gives (16320 + 63) / 127 = 129.
inline std::vector<RequestMode> DivideModes()
{
    std::vector<RequestMode> m;
    m.push_back({"ColorDodge8", 111, Form::B8, 0,
                 [](int64_t s, int64_t d, int64_t w) { return RefDiv8(d, 255 - RefMul8(int(s), int(w))); }});
    m.push_back({"ColorDodge16Mask8", 156, Form::W16M8, 0,
                 [](int64_t s, int64_t d, int64_t w) { return RefRatio16(d, 32768 - RefW8(s, w)); }});
    m.push_back({"ColorDodge16", 178, Form::W16, 0,
                 [](int64_t s, int64_t d, int64_t w) { return RefRatio16(d, 32768 - RefMul16(s, w)); }});
    // A dodge on complements. A destination of 255 stays 255 for every source, because RefDiv8
    // returns 0 for a zero numerator even when the divisor is 0.
    m.push_back({"ColorBurn8", 112, Form::B8, 255, [](int64_t s, int64_t d, int64_t w) {
                     return 255 - RefDiv8(255 - d, 255 - RefMul8(int(255 - s), int(w)));
                 }});
    m.push_back({"ColorBurn16Mask8", 157, Form::W16M8, 32768, [](int64_t s, int64_t d, int64_t w) {
                     return 32768 - RefRatio16(32768 - d, 32768 - RefW8(32768 - s, w));
                 }});
    m.push_back({"ColorBurn16", 179, Form::W16, 32768, [](int64_t s, int64_t d, int64_t w) {
                     return 32768 - RefRatio16(32768 - d, 32768 - RefMul16(32768 - s, w));
                 }});
    m.push_back({"VividLight8", 136, Form::B8, 128, [](int64_t s, int64_t d, int64_t w) -> int64_t {
                     if (s == 128)
                         return d;
                     // At full weight the extreme sources replace the destination outright. The
                     // general path would differ: s 0 over d 255 would leave 255, since RefDiv8 of
                     // 0 is 0, but the expected value is 0.
                     if (w == 255) {
                         if (s == 0 || s == 255)
                             return s;
                         return s < 128 ? 255 - RefDiv8(255 - d, VividBelow8(s)) : RefDiv8(d, 255 - VividAbove8(s));
                     }
                     if (s < 128)
                         return 255 - RefDiv8(255 - d, 255 - RefMul8(int(255 - VividBelow8(s)), int(w)));
                     return RefDiv8(d, 255 - RefMul8(int(VividAbove8(s)), int(w)));
                 }});
    for (Form f : {Form::W16M8, Form::W16}) {
        const bool m8 = f == Form::W16M8;
        m.push_back({m8 ? "VividLight16Mask8" : "VividLight16", m8 ? 159 : 181, f, 16384,
                     [m8](int64_t s, int64_t d, int64_t w) -> int64_t {
                         auto scale = [m8](int64_t x, int64_t ww) {
                             return m8 ? RefW8(x, ww) : int64_t(RefMul16(x, ww));
                         };
                         if (s == 16384)
                             return d;
                         // c is the doubled source within its half. For s 8192 it is 16384, and at
                         // full weight d 24576 becomes 32768 - 8192 / 16384 in 16-bit scale, which
                         // is 16384.
                         const int64_t c = s < 16384 ? 2 * s : 2 * s - 32768;
                         if (w == (m8 ? 255 : 32768)) {
                             if (s == 0 || s == 32768)
                                 return s;
                             return s < 16384 ? 32768 - RefRatio16(32768 - d, c) : RefRatio16(d, 32768 - c);
                         }
                         if (s < 16384)
                             return 32768 - RefRatio16(32768 - d, 32768 - scale(32768 - c, w));
                         return RefRatio16(d, 32768 - scale(c, w));
                     }});
    }
    // Scaling by 254 keeps k at 254 or less, so the divisor 255 - k is at least 1. At weight 255
    // and s 100, x is 154: d 154 gives 0 and d 155 gives RefDiv8(1, 1) = 255, almost a pure
    // threshold.
    m.push_back({"HardMix8", 155, Form::B8, -1, [](int64_t s, int64_t d, int64_t w) -> int64_t {
                     const int64_t k = RefMul8(int(w), 254), x = RefMul8(int(255 - s), int(k));
                     return d <= x ? 0 : RefDiv8(d - x, 255 - k);
                 }});
    // The rest 255 - k is widened to the 16-bit scale with rounding; at full weight it is 1, which
    // becomes 32895 / 255 = 129.
    m.push_back({"HardMix16Mask8", 160, Form::W16M8, -1, [](int64_t s, int64_t d, int64_t w) -> int64_t {
                     const int64_t k = RefMul8(int(w), 254), x = RefW8(32768 - s, k);
                     return d <= x ? 0 : RefRatio16(d - x, (32768 * (255 - k) + 127) / 255);
                 }});
    // At full weight k is 32639, which leaves the same divisor of 129 as the form with an 8-bit
    // mask.
    m.push_back({"HardMix16", 182, Form::W16, -1, [](int64_t s, int64_t d, int64_t w) -> int64_t {
                     const int64_t k = RefMul16(w, 32639), x = RefMul16(32768 - s, k);
                     return d <= x ? 0 : RefRatio16(d - x, 32768 - k);
                 }});
    return m;
}

// The step is weighted before the clamp, which is not the same as interpolating to a clamped
// value. LinearDodge8 with s 200, d 200 and weight 128 adds 100 and saturates at 255; moving
// halfway to 255 would give 228.
inline std::vector<RequestMode> LinearModes()
{
    std::vector<RequestMode> m;
    // Callers pass a magnitude of 0 or more and apply the sign themselves by adding or
    // subtracting.
    auto scale = [](Form f, int64_t x, int64_t w) -> int64_t {
        if (f == Form::B8)
            return RefMul8(int(x), int(w));
        if (f == Form::W16M8)
            return RefW8(x, w);
        return RefMul16(x, w);
    };
    for (Form f : {Form::B8, Form::W16M8, Form::W16}) {
        const int64_t full = f == Form::B8 ? 255 : 32768;
        const int idx = f == Form::B8 ? 0 : f == Form::W16M8 ? 1 : 2;
        const char* dodge[] = {"LinearDodge8", "LinearDodge16Mask8", "LinearDodge16"};
        const char* burn[] = {"LinearBurn8", "LinearBurn16Mask8", "LinearBurn16"};
        const int dodgeSlot[] = {128, 132, 173}, burnSlot[] = {129, 133, 174};
        m.push_back({dodge[idx], dodgeSlot[idx], f, 0,
                     [=](int64_t s, int64_t d, int64_t w) { return std::min(full, d + scale(f, s, w)); }});
        m.push_back({burn[idx], burnSlot[idx], f, full,
                     [=](int64_t s, int64_t d, int64_t w) { return std::max(int64_t(0), d - scale(f, full - s, w)); }});
    }
    // The 1 comes off after the weighted step, so it is not scaled by the weight. A step of 145
    // from d 50 gives 194.
    m.push_back({"LinearLight8", 130, Form::B8, 128, [](int64_t s, int64_t d, int64_t w) {
                     const int64_t x = 2 * s - 255, step = RefMul8(int(w), int(std::abs(x)));
                     return Clamp(d + (x < 0 ? -step : step) - 1, 0, 255);
                 }});
    // The range is uneven: x runs from -128 to 127.
    m.push_back({"CenteredAdd8", 131, Form::B8, 128, [](int64_t s, int64_t d, int64_t w) {
                     const int64_t x = s - 128, step = RefMul8(int(w), int(std::abs(x)));
                     return Clamp(d + (x < 0 ? -step : step), 0, 255);
                 }});
    for (Form f : {Form::W16M8, Form::W16}) {
        const bool m8 = f == Form::W16M8;
        m.push_back({m8 ? "LinearLight16Mask8" : "LinearLight16", m8 ? 134 : 175, f, 16384,
                     [=](int64_t s, int64_t d, int64_t w) {
                         if (s > 16384)
                             return std::min(int64_t(32768), d + scale(f, 2 * s - 32768, w));
                         return std::max(int64_t(0), d - scale(f, 32768 - 2 * s, w));
                     }});
        // The source is not doubled here, so the step is at most 16384, half the range.
        m.push_back({m8 ? "CenteredAdd16Mask8" : "CenteredAdd16", m8 ? 135 : 176, f, 16384,
                     [=](int64_t s, int64_t d, int64_t w) {
                         if (s > 16384)
                             return std::min(int64_t(32768), d + scale(f, s - 16384, w));
                         return std::max(int64_t(0), d - scale(f, 16384 - s, w));
                     }});
        m.push_back(
            {m8 ? "PinLight16Mask8" : "PinLight16", m8 ? 138 : 177, f, 16384, [=](int64_t s, int64_t d, int64_t w) {
                 // The destination moves only if it lies on the wrong side of c. For s 24576, c is
                 // 16384: d 10000 is pulled up towards it and d 20000 stays. At s 16384, c is
                 // 32768 and no destination exceeds it, so nothing moves.
                 const int64_t c = s > 16384 ? 2 * s - 32768 : 2 * s;
                 const bool moves = s > 16384 ? d < c : c < d;
                 return moves ? Move(f, d, c, w) : d;
             }});
    }
    m.push_back({"PinLight8", 137, Form::B8, 128, [](int64_t s, int64_t d, int64_t w) {
                     if (s < 128) {
                         const int64_t c = VividBelow8(s);
                         return c < d ? d - RefMul8(int(d - c), int(w)) : d;
                     }
                     if (s > 128) {
                         const int64_t c = VividAbove8(s);
                         return d < c ? d + RefMul8(int(c - d), int(w)) : d;
                     }
                     return d;
                 }});
    // Pushes d away from 255 - s by their distance, which at full weight is 2 * d + s - 255,
    // clamped. For s 155 the pivot is 100: d 150 becomes 200 and d 80 becomes 60.
    m.push_back({"AddLinearBurn8", 113, Form::B8, -1, [](int64_t s, int64_t d, int64_t w) {
                     const int64_t a = 255 - s;
                     if (a < d)
                         return std::min(int64_t(255), d + RefMul8(int(d - a), int(w)));
                     return std::max(int64_t(0), d - RefMul8(int(a - d), int(w)));
                 }});
    return m;
}

}  // namespace pixelprocs::test
