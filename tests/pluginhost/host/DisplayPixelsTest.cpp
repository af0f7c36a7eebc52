// The raw converter's preview pixels drawn through the monitor's transform onto a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "pluginhost/display/DesktopDisplay.h"
#include "pluginhost/host/DisplayDevice.h"
#include "pluginhost/host/SuiteProvider.h"
#include "thumbmeta/ColorTransform.h"
#include "thumbmeta/HWLBinding.h"

namespace {

namespace gdi = platform::gdi;

// The desktop of a program with a window system, installed before the thumbnail library
// reads its monitors, as such a program does.
class DesktopDisplayEnvironment : public testing::Environment {
public:
    void SetUp() override { Honeyvine::InstallDesktopDisplay(); }
};
// AddGlobalTestEnvironment runs while statics are initialised, ahead of main, so SetUp has
// installed the display before the first test body. gtest owns the environment and deletes it; the
// variable exists to make the call happen.
testing::Environment* const g_desktopDisplayEnvironment =
    testing::AddGlobalTestEnvironment(new DesktopDisplayEnvironment);

using Matrix3 = std::array<std::array<double, 3>, 3>;

// Row by column, so when the product is applied to a column vector `b` acts first. XYZToSRGB
// chains its steps right to left on that rule.
Matrix3 Multiply(const Matrix3& a, const Matrix3& b)
{
    Matrix3 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += a[i][k] * b[k][j];
    return m;
}

// Transposed cofactors over the determinant. `m` must be non-singular, since each entry is divided
// by `det`.
Matrix3 Invert(const Matrix3& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix3 r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

std::array<double, 3> Apply(const Matrix3& m, const std::array<double, 3>& v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// XYZ relative to a D50 white into 8-bit sRGB: the sRGB primaries with their D65 white,
// Bradford-adapted to D50, inverted; then the sRGB curve.
std::array<int, 3> XYZToSRGB(const std::array<double, 3>& xyz)
{
    const double xy[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
    Matrix3 primaries{};
    // Each column is one primary's XYZ at Y = 1: X = x / y and Z = (1 - x - y) / y. Red gives 0.64
    // / 0.33 = 1.939, 1 and 0.03 / 0.33 = 0.091.
    for (int c = 0; c < 3; ++c) {
        primaries[0][c] = xy[c][0] / xy[c][1];
        primaries[1][c] = 1.0;
        primaries[2][c] = (1 - xy[c][0] - xy[c][1]) / xy[c][1];
    }
    const std::array<double, 3> d65{0.3127 / 0.3290, 1.0, (1 - 0.3127 - 0.3290) / 0.3290};
    const std::array<double, 3> d50{0.9642, 1.0, 0.8249};
    // Solves primaries * s = white for the weight of each primary. Scaling the columns by `s`
    // makes RGB (1, 1, 1) land on the D65 white, which the chromaticities alone don't fix.
    const std::array<double, 3> s = Apply(Invert(primaries), d65);
    Matrix3 rgbToXYZ65 = primaries;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rgbToXYZ65[r][c] *= s[c];
    const Matrix3 bradford{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const std::array<double, 3> cone65 = Apply(bradford, d65), cone50 = Apply(bradford, d50);
    Matrix3 scale{};
    for (int i = 0; i < 3; ++i)
        scale[i][i] = cone50[i] / cone65[i];
    // Read from the right: into cone responses, scaled from one white to the other, and back to
    // XYZ. It is applied to the RGB-to-XYZ matrix before the inversion because the incoming XYZ is
    // relative to D50.
    const Matrix3 adapt = Multiply(Invert(bradford), Multiply(scale, bradford));
    const Matrix3 xyzToRGB = Invert(Multiply(adapt, rgbToXYZ65));
    const std::array<double, 3> linear = Apply(xyzToRGB, xyz);
    std::array<int, 3> out{};
    for (int c = 0; c < 3; ++c) {
        // Some of the map's colours lie outside the sRGB gamut; without the clamp their levels
        // would fall below 0 or above 255.
        const double v = std::clamp(linear[c], 0.0, 1.0);
        // The linear segment near black meets the power curve at 0.0031308. For v = 0.5 the curve
        // gives 0.7354, which is level 187.52 and rounds to 188.
        const double g = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        out[c] = int(std::lround(g * 255));
    }
    return out;
}

// A 32-bit top-down bitmap in a memory DC, every pixel `fill`.
struct Canvas {
    Canvas(int32_t w, int32_t h, uint32_t fill) : width(w), height(h)
    {
        gdi::BitmapInfo info{};
        info.header.width = w;
        // A negative height asks for a top-down bitmap, so the bits start with the top row and At
        // can index by y * width + x.
        info.header.height = -h;
        info.header.planes = 1;
        info.header.bitCount = 32;
        void* bits = nullptr;
        bitmap = gdi::CreateDIBSection(nullptr, &info, gdi::kDibRgbColors, &bits, nullptr, 0);
        pixels = static_cast<uint32_t*>(bits);
        std::fill(pixels, pixels + int64_t(w) * h, fill);
        dc = gdi::CreateCompatibleDC(nullptr);
        // Drawing on `dc` now lands in `pixels`. The object it replaces is kept for the
        // destructor, as a bitmap still selected into a DC can't be deleted.
        old = gdi::SelectObject(dc, bitmap);
    }
    ~Canvas()
    {
        gdi::SelectObject(dc, old);
        // Cleanup: a status here changes nothing the test checks.
        (void)gdi::DeleteDC(dc);
        (void)gdi::DeleteObject(bitmap);
    }
    uint32_t At(int32_t x, int32_t y) const { return pixels[int64_t(y) * width + x] & 0xFFFFFF; }
    int32_t width, height;
    gdi::HBITMAP bitmap = nullptr;
    gdi::HDC dc = nullptr;
    gdi::HGDIOBJ old = nullptr;
    uint32_t* pixels = nullptr;
};

constexpr uint32_t kUntouched = 0x123456;

// 16-bit XYZ samples: 1.0 is 0x8000.
struct XYZMap {
    XYZMap(int32_t w, int32_t h) : width(w), height(h), samples(size_t(w) * h * 4)
    {
        // Pixels of four samples (the fourth unused), so the column step is not three samples.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint16_t* p = &samples[(size_t(y) * w + x) * 4];
                // X grows to the right and Y grows downwards, while Z runs in diagonal ramps, so a
                // shifted or transposed rectangle shows up as wrong colours. Values stay below
                // 0x8000: at x = 120 of 240, X is 0.45 * 32768, stored as 14745.
                p[0] = uint16_t(0x8000 * (0.05 + 0.8 * x / w));
                p[1] = uint16_t(0x8000 * (0.05 + 0.85 * y / h));
                p[2] = uint16_t(0x8000 * (0.1 + 0.6 * ((x + 2 * y) % 97) / 97.0));
                p[3] = 0xBEEF;
            }
        map.rowBytes = w * 8;
        map.columnStep = 8;
        // Points into this object's own `samples`, so a copied XYZMap would still refer to the
        // original's buffer.
        map.data = samples.data();
    }
    std::array<double, 3> XYZ(int32_t x, int32_t y) const
    {
        const uint16_t* p = &samples[(size_t(y) * width + x) * 4];
        return {p[0] / 32768.0, p[1] / 32768.0, p[2] / 32768.0};
    }
    int32_t width, height;
    std::vector<uint16_t> samples;
    HVDusklensPixelMap map{};
};

// Goes through the suite's table, the way a plug-in reaches the procedure. `rect` selects source
// pixels as top, left, bottom, right; `row` and `column` place its top-left corner on the device.
int32_t Display(const XYZMap& pixels, const int32_t rect[4], int32_t row, int32_t column, gdi::HDC dc)
{
    return Honeyvine::DusklensTable()->DisplayPixels(&pixels.map, rect, row, column, dc);
}

bool Untouched(const Canvas& canvas)
{
    for (int32_t y = 0; y < canvas.height; ++y)
        for (int32_t x = 0; x < canvas.width; ++x)
            if (canvas.At(x, y) != kUntouched)
                return false;
    return true;
}

ThumbMetaLib::hwl::Status FailingApply(ThumbMetaLib::hwl::Transform*, const platform::color::GeneralBuffer&,
                                       const platform::color::GeneralBuffer&, uint32_t, uint32_t)
{
    return ThumbMetaLib::hwl::kMemFull;
}

TEST(DisplayPixelsTest, ARectangleOfXYZReachesTheDeviceAsMonitorRGB)
{
    const XYZMap pixels(240, 130);
    const int32_t rect[4] = {10, 20, 110, 220};  // top, left, bottom, right
    const int32_t row = 5, column = 7;
    Canvas canvas(260, 140, kUntouched);
    EXPECT_EQ(Display(pixels, rect, row, column, canvas.dc), 0);
    int worst = 0;
    for (int32_t y = 0; y < canvas.height; ++y)
        for (int32_t x = 0; x < canvas.width; ++x) {
            // The rectangle is 100 rows by 200 columns, with right and bottom exclusive. Device
            // pixel (7, 5) shows map pixel (20, 10) and (206, 104) shows (219, 109); the canvas is
            // larger, so a margin on each side catches stray drawing.
            const bool inside = x >= column && x < column + 200 && y >= row && y < row + 100;
            const uint32_t got = canvas.At(x, y);
            if (!inside) {
                ASSERT_EQ(got, kUntouched) << x << "," << y;
                continue;
            }
            // Top-down: the rectangle's first row is the top row on the device.
            const std::array<int, 3> want = XYZToSRGB(pixels.XYZ(20 + x - column, 10 + y - row));
            const int r = int(got >> 16) & 0xFF, g = int(got >> 8) & 0xFF, b = int(got) & 0xFF;
            worst = std::max({worst, std::abs(r - want[0]), std::abs(g - want[1]), std::abs(b - want[2])});
            // Two levels per channel are allowed between the engine and the formula. The fatal
            // assertion ends the test at the first bad pixel instead of reporting thousands.
            ASSERT_LE(std::max({std::abs(r - want[0]), std::abs(g - want[1]), std::abs(b - want[2])}), 2)
                << x << "," << y << ": " << r << " " << g << " " << b << " against " << want[0] << " " << want[1] << " "
                << want[2];
        }
    std::printf("largest difference from the formula: %d levels\n", worst);
}

// Display answers 0 in each of these cases, just as it does on success, so the canvas is what
// shows that nothing was drawn. The blocks change process-wide state, and the last one doesn't put
// it back: a test that needs the monitor's transform has to run before this one.
TEST(DisplayPixelsTest, FailuresDrawNothing)
{
    const XYZMap pixels(240, 130);
    const int32_t rect[4] = {10, 20, 110, 220};
    {
        // The colour engine fails the conversion.
        ThumbMetaLib::hwl::Procs failing = ThumbMetaLib::hwl::EngineProcs();
        failing.ApplyGeneral = FailingApply;
        ThumbMetaLib::hwl::BindProcs(&failing);
        Canvas canvas(260, 140, kUntouched);
        EXPECT_EQ(Display(pixels, rect, 5, 7, canvas.dc), 0);
        // Unbound while `failing` is still in scope. The check above is an EXPECT, which carries
        // on after a failure, so this line runs either way.
        ThumbMetaLib::hwl::BindProcs(nullptr);
        EXPECT_TRUE(Untouched(canvas));
    }
    {
        // Empty, reversed and absurd rectangles, and no pixels.
        const int32_t bad[][4] = {{10, 20, 10, 220}, {110, 20, 10, 220}, {0, 0, 1 << 20, 1 << 20}};
        Canvas canvas(260, 140, kUntouched);
        for (const auto& r : bad)
            EXPECT_EQ(Display(pixels, r, 0, 0, canvas.dc), 0);
        XYZMap none(4, 4);
        none.map.data = nullptr;
        EXPECT_EQ(Display(none, rect, 0, 0, canvas.dc), 0);
        EXPECT_TRUE(Untouched(canvas));
    }
    {
        // No drawing layer, as in the service: nothing is drawn.
        Honeyvine::DisplayDevice* device = Honeyvine::GetDisplayDevice();
        Honeyvine::SetDisplayDevice(nullptr);
        Canvas canvas(260, 140, kUntouched);
        EXPECT_EQ(Display(pixels, rect, 5, 7, canvas.dc), 0);
        Honeyvine::SetDisplayDevice(device);
        EXPECT_TRUE(Untouched(canvas));
    }
    {
        // No monitor, so no monitor transform (this empties the process's list: it comes last).
        ThumbMetaLib::DisplayTransforms::Get().Clear();
        Canvas canvas(260, 140, kUntouched);
        EXPECT_EQ(Display(pixels, rect, 5, 7, canvas.dc), 0);
        EXPECT_TRUE(Untouched(canvas));
    }
}

}  // namespace
