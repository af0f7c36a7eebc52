/*
 * Paints a document's spot inks onto its reduced picture and turns a duotone's gray plane into
 * RGB. ApplyDocumentInks runs ApplySpots on the planes in place, then calls ApplyDuotone for
 * documents in that mode. Both read stored inks through InkToRGB, which picks a conversion by
 * colour space number. Spot inks are further recast by InkInDocumentTerms, so that they can be
 * mixed channel by channel with the planes.
 */
#include "thumbmeta/formats/DocumentInks.h"

#include <algorithm>
#include <cmath>

namespace ThumbMetaLib {
namespace imaging = platform::imaging;
namespace {

double LabCurveInverse(double t)
{
    // Below the threshold the curve is a straight line, so L = 0 (t = 16 / 116) gives exactly 0.
    return t * t * t > 216.0 / 24389.0 ? t * t * t : (116.0 * t - 16.0) / (24389.0 / 27.0);
}

double SRGBEncode(double v)
{
    // Colours outside sRGB come in below 0 or above 1 and are clipped here, so the result stays in
    // 0..1.
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// Lab (D50) to sRGB through XYZ and Bradford's adaptation to D65.
void InkLabToRGB(double L, double a, double b, double rgb[3])
{
    // White, L = 100 with a = b = 0, makes all three 1, so X, Y, Z become 0.9642, 1, 0.8249.
    const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    const double X = 0.9642 * LabCurveInverse(fx), Y = LabCurveInverse(fy), Z = 0.8249 * LabCurveInverse(fz);
    const double x65 = 0.9555766 * X - 0.0230393 * Y + 0.0631636 * Z;
    const double y65 = -0.0282895 * X + 1.0099416 * Y + 0.0210077 * Z;
    const double z65 = 0.0122982 * X - 0.0204830 * Y + 1.3299098 * Z;
    rgb[0] = SRGBEncode(3.2404542 * x65 - 1.5371385 * y65 - 0.4985314 * z65);
    rgb[1] = SRGBEncode(-0.9692660 * x65 + 1.8760108 * y65 + 0.0415560 * z65);
    rgb[2] = SRGBEncode(0.0556434 * x65 - 0.2040259 * y65 + 1.0572252 * z65);
}

void InkHSBToRGB(double h, double s, double v, double rgb[3])
{
    // The circle is cut into six sectors: h = 0.25 becomes 1.5, sector 1 with f = 0.5, which for
    // full s and v gives (0.5, 1, 0).
    h = std::fmod(h * 6.0, 6.0);
    const int sector = int(h);
    const double f = h - sector, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    for (int c = 0; c < 3; ++c)
        rgb[c] = table[std::clamp(sector, 0, 5)][c];
}

// The ink in the terms of the document's channels: 0..1, 1 where there is no ink.
uint32_t InkInDocumentTerms(const imaging::ChannelInk& ink, uint32_t mode, double out[4])
{
    double rgb[3];
    InkToRGB(ink, rgb);
    if (mode == imaging::kModeGray) {
        out[0] = 0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2];
        return 1;
    }
    if (mode == imaging::kModeCMYK) {
        // An ink already in this form is taken as stored, since a trip through RGB would lose its
        // own split between black and the other three.
        if (ink.space == 2) {
            for (int c = 0; c < 4; ++c)
                out[c] = ink.color[c] / 65535.0;
            return 4;
        }
        // Black is taken from the brightest channel: (0.5, 0.25, 0) gives k = 0.5 and the output
        // (1, 0.5, 0, 0.5). Pure black has k = 1, where the division would be by zero, so the
        // first three are set to no ink.
        const double k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
        for (int c = 0; c < 3; ++c)
            out[c] = k >= 1 ? 1 : 1 - (1 - rgb[c] - k) / (1 - k);
        out[3] = 1 - k;
        return 4;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = rgb[c];
    return 3;
}

void ApplySpots(const imaging::Document& document, imaging::Reduced& picture)
{
    const std::vector<imaging::ChannelInk> inks = document.SpotInks();
    const uint32_t mode = document.Mode();
    for (size_t i = 0; i < inks.size() && i < picture.spots.size(); ++i) {
        double ink[4];
        const uint32_t n = InkInDocumentTerms(inks[i], mode, ink);
        // An ink whose channel count differs from the picture's cannot be matched to its planes
        // and is skipped.
        if (n != picture.colorChannels)
            continue;
        const double solid = inks[i].opacity / 100.0;
        const std::vector<uint8_t>& spot = picture.spots[i];
        for (uint32_t c = 0; c < n; ++c) {
            std::vector<uint8_t>& plane = picture.planes[c];
            for (size_t p = 0; p < plane.size() && p < spot.size(); ++p) {
                // o already holds the earlier inks. With o = 0.8, ink 0.5 and k = 1, a transparent
                // ink gives 0.4 and a solid one 0.5.
                const double k = (255 - spot[p]) / 255.0, o = plane[p] / 255.0;
                const double v = o * (1 - k) + k * ((1 - solid) * o * ink[c] + solid * ink[c]);
                plane[p] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
            }
        }
    }
}

void ApplyDuotone(const imaging::Document& document, imaging::Reduced& picture)
{
    const std::vector<uint8_t>& data = document.DuotoneData();
    if (data.size() < 4 || picture.colorChannels != 1 || picture.planes.empty())
        return;
    const uint32_t count = uint32_t(data[2]) << 8 | data[3];
    // Ten bytes follow per ink, a space and four components, high byte first; two inks need 24
    // bytes.
    if (count < 1 || count > 4 || data.size() < 4 + 10 * size_t(count))
        return;
    double inks[4][3];
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = &data[4 + 10 * i];
        imaging::ChannelInk ink;
        ink.space = uint16_t(p[0] << 8 | p[1]);
        for (int c = 0; c < 4; ++c)
            ink.color[c] = uint16_t(p[2 + 2 * c] << 8 | p[3 + 2 * c]);
        InkToRGB(ink, inks[i]);
    }
    const std::vector<uint8_t> gray = std::move(picture.planes[0]);
    std::vector<std::vector<uint8_t>> rgb(3, std::vector<uint8_t>(gray.size()));
    for (size_t p = 0; p < gray.size(); ++p) {
        // Gray 51 gives t = 0.8; an ink value of 0.5 then leaves 0.6, and two such inks 0.36,
        // stored as 92.
        const double t = 1 - gray[p] / 255.0;
        for (int c = 0; c < 3; ++c) {
            double v = 1;
            for (uint32_t i = 0; i < count; ++i)
                v *= 1 - t + t * inks[i][c];
            rgb[c][p] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        }
    }
    // The new planes go in at the front, so planes behind the gray one keep their place after the
    // colour.
    picture.planes.erase(picture.planes.begin());
    picture.planes.insert(picture.planes.begin(), std::make_move_iterator(rgb.begin()),
                          std::make_move_iterator(rgb.end()));
    picture.mode = imaging::kModeRGB;
    picture.colorChannels = 3;
}

}  // namespace

void InkToRGB(const imaging::ChannelInk& ink, double rgb[3])
{
    const uint16_t* c = ink.color;
    switch (ink.space) {
        // Hue is divided by 65536, so its largest value stays just short of a full turn.
        case 1: InkHSBToRGB(c[0] / 65536.0, c[1] / 65535.0, c[2] / 65535.0, rgb); return;
        case 2:
            // Stored as 65535 for no ink.
            for (int i = 0; i < 3; ++i)
                rgb[i] = (c[i] / 65535.0) * (c[3] / 65535.0);
            return;
        // The second and third components are signed: 65036 reads as -500, which is -5.
        case 7: InkLabToRGB(c[0] / 100.0, int16_t(c[1]) / 100.0, int16_t(c[2]) / 100.0, rgb); return;
        // Here 10000 is full ink: 2500 gives 0.75, and larger values are held at black.
        case 8: rgb[0] = rgb[1] = rgb[2] = 1 - std::min(c[0], uint16_t(10000)) / 10000.0; return;
        default:
            for (int i = 0; i < 3; ++i)
                rgb[i] = c[i] / 65535.0;
            return;
    }
}

void ApplyDocumentInks(const imaging::Document& document, imaging::Reduced& picture)
{
    ApplySpots(document, picture);
    if (document.Mode() == imaging::kModeDuotone)
        ApplyDuotone(document, picture);
}

}  // namespace ThumbMetaLib
