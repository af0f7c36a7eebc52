// The conv set's hue models and lightness maps: HSB and HSL pixels to RGB, and
// R, G, B planes recoloured through tables indexed by the HSL lightness.

#include "pixelprocs/ConvColor.h"
#include "pixelprocs/ConvShared.h"
#include "pixelprocs/Registry.h"

#include <algorithm>
#include <cstring>

namespace pixelprocs::conv {

namespace {

// The red share of a hue; green reads it at h - 85 and blue at h + 85.
constexpr uint8_t kRampFall[41] = {244, 237, 231, 224, 218, 211, 205, 199, 193, 187, 182, 176, 170, 165,
                                   159, 153, 148, 142, 137, 132, 126, 121, 115, 110, 104, 99,  93,  88,
                                   82,  76,  71,  65,  59,  53,  47,  40,  34,  28,  21,  14,  7};

// The curve covers a hue circle of 256 steps: 255 around red, falling from 44 to 84, 0 from 85 to
// 171, then the same 41 values read backwards from 172 to 212. Both slopes use kRampFall, so they
// mirror each other.
constexpr auto kHueRampTable = [] {
    struct Table {
        uint8_t v[256];
    } t{};
    for (int k = 0; k < 256; ++k) {
        if (k <= 43 || k >= 213)
            t.v[k] = 255;
        else if (k <= 84)
            t.v[k] = kRampFall[k - 44];
        else if (k <= 171)
            t.v[k] = 0;
        else
            t.v[k] = kRampFall[212 - k];
    }
    return t;
}();

uint8_t Ramp(uint32_t h)
{
    // The mask wraps the hue, so callers may add or subtract a third of the circle freely: 0 - 85
    // reads entry 171.
    return kHueRampTable.v[h & 255];
}

// Converts 32-bit pixels in place, repeating the previous result for a run of
// equal inputs.
template <class Fn>
void ConvertPixels32(uint8_t* pixels, int32_t count, Fn toRGB)
{
    uint8_t lastIn[4], lastOut[4];
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + 4 * int64_t(i);
        // The first pixel has no predecessor, and lastIn is still uninitialised then. The
        // comparison covers all four bytes, so a different byte 0 leads to a new conversion with
        // the same colour.
        if (i > 0 && std::memcmp(p, lastIn, 4) == 0) {
            std::memcpy(p, lastOut, 4);
            continue;
        }
        std::memcpy(lastIn, p, 4);
        uint32_t rgb[3];
        toRGB(p[1], p[2], p[3], rgb);
        p[0] = 0;
        for (int k = 0; k < 3; ++k)
            p[1 + k] = uint8_t(rgb[k]);
        std::memcpy(lastOut, p, 4);
    }
}

void HSBToRGB8(uint8_t* pixels, int32_t count)
{
    ConvertPixels32(pixels, count, [](uint32_t h, uint32_t s, uint32_t v, uint32_t* rgb) {
        // c is the spread between the strongest and weakest channel and m the weakest one, so the
        // ramp moves each channel between m and v. Adding 171 equals subtracting 85 once Ramp has
        // wrapped the hue. At hue 0 the three ramps are 255, 0 and 0.
        const uint32_t c = Mul8(s, v), m = v - c;
        rgb[0] = Mul8(Ramp(h), c) + m;
        rgb[1] = Mul8(Ramp(h + 171), c) + m;
        rgb[2] = Mul8(Ramp(h + 85), c) + m;
    });
}

void HSLToRGB8(uint8_t* pixels, int32_t count)
{
    ConvertPixels32(pixels, count, [](uint32_t h, uint32_t s, uint32_t l, uint32_t* rgb) {
        // The spread shrinks towards black and white, so it follows the distance to the nearer
        // end. With s = 255 and l = 200, l2 is 55, c is 110 and m is 145, which puts the strongest
        // channel at 255.
        const uint32_t l2 = l <= 127 ? l : 255 - l;
        const uint32_t c = s * l2 / 127;
        // Lightness 128 also gives c = 255 at full saturation. Then m would be 1 and the top
        // channel 256, which wraps to 0 in a byte.
        if (c == 255)
            l = 127;
        const uint32_t m = l - (c >> 1);
        rgb[0] = Mul8(Ramp(h), c) + m;
        rgb[1] = Mul8(Ramp(h - 85), c) + m;
        rgb[2] = Mul8(Ramp(h + 85), c) + m;
    });
}

void HSBToRGBPrecise8(uint8_t* pixels, int32_t count)
{
    ConvertPixels32(pixels, count, [](uint32_t h, uint32_t s, uint32_t b, uint32_t* rgb) {
        const uint64_t s16 = 257 * s, v = 257 * b;
        if (s16 == 0) {
            rgb[0] = rgb[1] = rgb[2] = uint32_t(v >> 8);
            return;
        }
        // 1542 is 6 * 257, so hue 255 gives 393210 and sector 5; the sector stays within the six
        // rows of kOrder. The low 16 bits are the position inside the sector.
        const uint64_t x = 1542 * uint64_t(h), sector = x >> 16, f = x & 65535;
        const uint64_t p = ((65536 - s16) * v + 32768) >> 16;
        const uint64_t q = ((65536 - ((f * s16 + 32768) >> 16)) * v + 32768) >> 16;
        const uint64_t t = ((65536 - (((65536 - f) * s16 + 32768) >> 16)) * v + 32768) >> 16;
        // Each row names the values for red, green and blue, where 0 is v, 1 is t, 2 is p and 3 is
        // q. Sector 0 takes v, t, p: red is full, green rises and blue is lowest.
        static constexpr int kOrder[6][3] = {{0, 1, 2}, {3, 0, 2}, {2, 0, 1}, {2, 3, 0}, {1, 2, 0}, {0, 2, 3}};
        const uint64_t value[4] = {v, t, p, q};
        for (int k = 0; k < 3; ++k)
            rgb[k] = uint32_t(value[kOrder[sector][k]] >> 8);
    });
}

int64_t HueRamp16(int32_t h)
{
    // The circle has 24576 steps, six parts of 4096, and d is the distance from the stretch where
    // the ramp is 0, between 8192 and 16384. Hue 6144 gives d = 2048 and half strength, 16384.
    const int32_t d = h <= 12288 ? 8192 - h : h - 16384;
    if (d > 4096)
        return 32768;
    if (d < 0)
        return 0;
    return (int64_t(d) * 32768 + 2048) / 4096;
}

int32_t HueMinus8192(int32_t h)
{
    h -= 8192;
    // One turn is added at most, which is enough for hues from 0 to 24576.
    return h < 0 ? h + 24576 : h;
}

void HSLToRGB16(uint16_t* pixels, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        uint16_t* p = pixels + 4 * int64_t(i);
        const int32_t h = p[1];
        const int64_t s = p[2];
        int64_t l = p[3];
        // Full scale is 32768 and half is 16384. With s = 32768 and l = 16384, c is 32768 and m is
        // 0, so the channels use the whole range.
        const int64_t l2 = l <= 16384 ? l : 32768 - l;
        const int64_t c = (s * l2) >> 14;
        if (c == 32768)
            l = 16384;
        const int64_t m = l - c / 2;
        // Blue steps back a second third, which is the same as one third forward on the circle.
        const int32_t hg = HueMinus8192(h), hb = HueMinus8192(hg);
        p[0] = 0;
        p[1] = uint16_t(((HueRamp16(h) * c + 16384) >> 15) + m);
        p[2] = uint16_t(((HueRamp16(hg) * c + 16384) >> 15) + m);
        p[3] = uint16_t(((HueRamp16(hb) * c + 16384) >> 15) + m);
    }
}

template <class T>
uint32_t HslLightness(T r, T g, T b)
{
    // The sum is taken in 32 bits and halved downwards, so it cannot overflow and fits T again.
    return (uint32_t(std::max({r, g, b})) + std::min({r, g, b})) >> 1;
}

// The overloads of TableAt and MulDepth let the two lightness templates pick 8-bit or 16-bit
// arithmetic by sample type. The 8-bit tables need 256 entries.
uint8_t TableAt(const uint8_t* table, uint32_t l)
{
    return table[l];
}
uint16_t TableAt(const uint16_t* table, uint32_t l)
{
    return Curve16At(table, l);
}
uint32_t MulDepth(uint8_t a, uint8_t b)
{
    return Mul8(a, b);
}
uint32_t MulDepth(uint16_t a, uint16_t b)
{
    return Mul16(a, b);
}

template <class T>
void MapLightness(T* red, T* green, T* blue, const T* tableR, const T* tableG, const T* tableB, int32_t rows,
                  int32_t cols, int32_t rowBytes)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t y = 0; y < rows; ++y) {
        T *r = PlaneRow(red, y, rowBytes), *g = PlaneRow(green, y, rowBytes), *b = PlaneRow(blue, y, rowBytes);
        for (int32_t x = 0; x < cols; ++x) {
            // The planes are changed in place, so the lightness is taken from all three channels
            // before the first one is replaced.
            const uint32_t l = HslLightness(r[x], g[x], b[x]);
            r[x] = TableAt(tableR, l);
            g[x] = TableAt(tableG, l);
            b[x] = TableAt(tableB, l);
        }
    }
}

template <class T>
void MapLightnessMasked(T* red, T* green, T* blue, T* fourth, const T* tableR, const T* tableG, const T* tableB,
                        const T* tableFourth, int32_t rows, int32_t cols, int32_t rowBytes)
{
    if (rows < 1 || cols < 1)
        return;
    for (int32_t y = 0; y < rows; ++y) {
        T *r = PlaneRow(red, y, rowBytes), *g = PlaneRow(green, y, rowBytes), *b = PlaneRow(blue, y, rowBytes);
        T* k = PlaneRow(fourth, y, rowBytes);
        for (int32_t x = 0; x < cols; ++x) {
            // The fourth plane scales the lightness before the lookup and is then itself replaced,
            // through its own table at the same scaled index. A second call would therefore use
            // different scaling.
            const uint32_t l = MulDepth(T(HslLightness(r[x], g[x], b[x])), k[x]);
            r[x] = TableAt(tableR, l);
            g[x] = TableAt(tableG, l);
            b[x] = TableAt(tableB, l);
            k[x] = TableAt(tableFourth, l);
        }
    }
}

}  // namespace

float ShiftLightness32f(float v, float l)
{
    // A positive l moves v towards 1 and any other l scales it towards 0: v = 0.5 becomes 0.75
    // with l = 0.5 and 0.25 with l = -0.5. Values already beyond the end they would move to are
    // returned unchanged.
    if (l > 0.0f)
        return v <= 1.0f ? l + (1.0f - l) * v : v;
    return v >= 0.0f ? (l + 1.0f) * v : v;
}

namespace {

void ColorizeHSL32f(float* red, float* green, float* blue, int16_t hue, int16_t saturation, int16_t lightness,
                    int32_t rows, int32_t cols, int32_t rowBytes)
{
    if (rows < 1 || cols < 1)
        return;
    const float l = float(lightness) * 0.01f;
    // The spread is the same for the whole image and does not depend on the pixel. Saturation 25
    // at lightness 0 gives 0.5.
    const float c = (l > 0.0f ? 1.0f - l : l + 1.0f) * (float(saturation) / 50.0f);
    const float h = float(hue) / 360.0f;
    float share[3];
    for (int k = 0; k < 3; ++k) {
        // Green and blue read the red curve one and two thirds of a turn back. One wrap is enough
        // for hues from 0 to 360; hue 120 gives shares of about 0, 1 and 0.
        float hc = h - float(k) / 3.0f;
        if (hc < 0.0f)
            hc += 1.0f;
        const float s = hc <= 0.5f ? 6.0f * (1.0f / 3.0f - hc) : 6.0f * (hc - 2.0f / 3.0f);
        share[k] = std::clamp(s, 0.0f, 1.0f);
    }
    for (int32_t y = 0; y < rows; ++y) {
        float* plane[3] = {PlaneRow(red, y, rowBytes), PlaneRow(green, y, rowBytes), PlaneRow(blue, y, rowBytes)};
        for (int32_t x = 0; x < cols; ++x) {
            const float mx = std::max({plane[0][x], plane[1][x], plane[2][x]});
            const float mn = std::min({plane[0][x], plane[1][x], plane[2][x]});
            const float lp = ShiftLightness32f((mx + mn) * 0.5f, l);
            // The channels are centred on the shifted lightness: 0.5 with c = 0.5 gives a range of
            // 0.25 to 0.75. From c = 1 the centre is fixed at 0.5, so the pixel's own lightness no
            // longer matters. Results are not clamped.
            const float m = (c >= 1.0f ? 0.5f : lp) - c / 2.0f;
            for (int k = 0; k < 3; ++k)
                plane[k][x] = share[k] * c + m;
        }
    }
}

}  // namespace

void FillConvHueSlots()
{
    // The template versions are instantiated here for both depths, so a new sample type needs its
    // own slot as well as TableAt and MulDepth overloads.
    FillSlots(kConv, {
                         {kHSBToRGB8Slot, &HSBToRGB8},
                         {kHSLToRGB8Slot, &HSLToRGB8},
                         {kHSLToRGB16Slot, &HSLToRGB16},
                         {kHSBToRGBPrecise8Slot, &HSBToRGBPrecise8},
                         {kMapLightness8Slot, &MapLightness<uint8_t>},
                         {kMapLightnessMasked8Slot, &MapLightnessMasked<uint8_t>},
                         {kMapLightness16Slot, &MapLightness<uint16_t>},
                         {kMapLightnessMasked16Slot, &MapLightnessMasked<uint16_t>},
                         {kColorizeHSL32fSlot, &ColorizeHSL32f},
                     });
}

}  // namespace pixelprocs::conv
