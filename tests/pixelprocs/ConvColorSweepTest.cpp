// Exhaustive sweeps over every 8-bit colour (run in the release stage only).

#include "ConvTestUtil.h"

#include "pixelprocs/ConvColor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace pixelprocs;
using namespace pixelprocs::conv;
using pixelprocs::test::ConvSlot;

namespace {

// One 256 x 256 slice of the cube per blue value.
void ForEverySlice(const std::function<void(int blue, std::vector<uint8_t>& r, std::vector<uint8_t>& g,
                                            std::vector<uint8_t>& b)>& check)
{
    // The high byte of i becomes red and the low byte green, so i = 0x1234 gives red 0x12 and
    // green 0x34. The planes are refilled for each blue because a check may overwrite them in
    // place.
    std::vector<uint8_t> r(65536), g(65536), b(65536);
    for (int blue = 0; blue < 256; ++blue) {
        for (int i = 0; i < 65536; ++i) {
            r[i] = uint8_t(i >> 8);
            g[i] = uint8_t(i);
            b[i] = uint8_t(blue);
        }
        check(blue, r, g, b);
    }
}

TEST(ConvColorSweep, IdentityHueAdjustmentOverEveryColour)
{
    InitBottleneckTables();
    std::vector<uint16_t> hueMap(1530);
    std::vector<int16_t> satScale(1530, 256);
    std::vector<uint8_t> curve(256);
    for (int i = 0; i < 1530; ++i)
        hueMap[i] = uint16_t(i);
    for (int i = 0; i < 256; ++i)
        curve[i] = uint8_t(i);
    ForEverySlice([&](int blue, std::vector<uint8_t>& r, std::vector<uint8_t>& g, std::vector<uint8_t>& b) {
        Routine(kAdjustHueSaturation8Slot)(r.data(), g.data(), b.data(), nullptr, hueMap.data(), satScale.data(),
                                           curve.data(), nullptr, 256, 256, 256, 0);
        for (int i = 0; i < 65536; ++i) {
            // The routine has overwritten its input planes, so the original colour is rebuilt from
            // i and blue.
            const int in[3] = {i >> 8, i & 255, blue}, out[3] = {r[i], g[i], b[i]};
            // The largest and smallest channel must survive exactly, while the check below lets a
            // channel be one off from rounding.
            ASSERT_EQ(std::max({out[0], out[1], out[2]}), std::max({in[0], in[1], in[2]}));
            ASSERT_EQ(std::min({out[0], out[1], out[2]}), std::min({in[0], in[1], in[2]}));
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(out[k], in[k], 1) << in[0] << "," << in[1] << "," << in[2];
        }
    });
}

// The 16-bit hexcone form against the textbook hexcone (hue H / 255 of a turn).
TEST(ConvColorSweep, PreciseHSBOverEveryInput)
{
    ForEverySlice([&](int bright, std::vector<uint8_t>& h, std::vector<uint8_t>& s, std::vector<uint8_t>&) {
        // Each pixel takes four bytes. Byte 0 is not compared, and bytes 1 to 3 hold hue,
        // saturation and brightness going in and red, green and blue coming out.
        std::vector<uint8_t> px(4 * 65536);
        for (int i = 0; i < 65536; ++i) {
            px[4 * i + 1] = h[i];
            px[4 * i + 2] = s[i];
            px[4 * i + 3] = uint8_t(bright);
        }
        Routine(kHSBToRGBPrecise8Slot)(px.data(), 65536);
        for (int i = 0; i < 65536; ++i) {
            // The fmod makes h = 255, a full turn, the same as h = 0. For h = 128 the hue is about
            // 3.01, so sector 3 applies and the expected colour is {p, q, v}.
            const double hue = std::fmod(h[i] / 255.0, 1.0) * 6.0, sat = s[i] / 255.0, v = bright;
            // The cap at 5 keeps the index inside ref.
            const int sector = std::min(int(hue), 5);
            const double f = hue - sector, p = v * (1 - sat), q = v * (1 - sat * f), t = v * (1 - sat * (1 - f));
            const double ref[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(px[4 * i + 1 + k], ref[sector][k], 1.0) << int(h[i]) << "," << int(s[i]) << "," << bright;
        }
    });
}

}  // namespace
