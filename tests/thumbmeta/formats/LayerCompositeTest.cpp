// Documents saved without a usable composite: their layers composited, against
// the compositing formulas written here, and against ImageMagick's flattening of
// the layers it wrote itself; spot channels and duotone inks against references
// computed here from the ink colours; layer records that lie.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/imaging/Document.h"
#include "platform/imaging/Layers.h"
#include "tests/platform/imaging/PsdWriter.h"
#include "tests/thumbmeta/Fixtures.h"
#include "thumbmeta/formats/LayerComposite.h"
#include "thumbmeta/formats/TessariumLibFormat.h"

namespace {

namespace imaging = platform::imaging;

// ---- A writer of documents with layer records -----------------------------------

struct TLayer {
    // The rectangle is half open, in canvas coordinates, and may start below zero or end past the
    // canvas. A plane holds (bottom - top) * (right - left) samples, row by row. Folder records
    // keep the zero rectangle and no planes at all.
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    // Samples per channel in document units (8-bit: 0..255, 16-bit: 0..65535).
    std::vector<std::vector<uint32_t>> color;
    // When this is empty, WriteDoc leaves channel -1 out and Composite takes the layer as covering
    // its whole rectangle.
    std::vector<uint32_t> alpha;  // empty: no transparency channel
    // Four characters, and the trailing space counts: Blend compares with "mul ", so a bare "mul"
    // would reach the file padded by PKey but fall through to normal in the formulas.
    std::string key = "norm";
    uint8_t opacity = 255;
    // Kept apart from 0, which is a real value meaning fully transparent. Composite multiplies a
    // stated fill into the opacity.
    int fill = -1;  // -1: no fill-opacity record
    bool clipped = false;
    bool hidden = false;
    int section = 0;  // 1: a folder's top record, 3: a folder's end
    // When set, the section record grows from 4 to 12 bytes, to hold a signature and this blend
    // key after the section number.
    std::string sectionKey;
    bool mask = false;
    // The mask's own half-open rectangle, in canvas coordinates and independent of the layer's. It
    // needs (mb - mt) * (mr - ml) entries in maskSamples. Left at zero, the mask has no samples
    // and maskDefault alone decides.
    int32_t mt = 0, ml = 0, mb = 0, mr = 0;
    // The mask's value outside its rectangle. It stays on a 0..255 scale at 16-bit depth too,
    // unlike the samples inside.
    uint8_t maskDefault = 0;
    std::vector<uint32_t> maskSamples;
    // 0 writes raw rows, 1 PackBits rows with a table of their lengths, and any other value one
    // zlib stream per channel.
    int compression = 1;
    // Raw overrides for hostile records.
    int channelCountOverride = -1;
    // Added to the stated length of each channel of this layer while the bytes written stay the
    // same. A reader that trusts the lengths therefore runs past the data or starts the next
    // channel too early.
    int64_t lengthAdd = 0;
    // Rectangles the record states, when they are not those of the samples written.
    std::vector<int32_t> statedRect;
    // Top, left, bottom, right, as in statedRect. WriteDoc puts these four numbers in the record
    // but still sizes the samples by the real rectangle, which is how a record comes to disagree
    // with its data.
    std::vector<int32_t> statedMask;
};

// A whole document as WriteDoc serialises it. The defaults give a 24 x 18 RGB picture of 8 bits
// with no stored composite, so a test sets just what it is about.
struct TDoc {
    uint32_t version = 1;
    uint32_t width = 24, height = 18;
    uint32_t depth = 8;
    uint32_t mode = 3;
    uint32_t colorChannels = 3;
    std::vector<TLayer> layers;
    // Stored composite: "none" (the file ends), "white", or the given planes.
    std::string composite = "none";
    // With composite set to anything but "none" or "white", this must hold colorChannels planes of
    // width * height bytes, because WriteDoc indexes it by channel.
    std::vector<std::vector<uint8_t>> compositePlanes;  // 8-bit only
    // The header's channel count includes these even when no composite is written, but their
    // samples reach the file only behind a composite.
    std::vector<std::vector<uint8_t>> spots;            // extra channels after the composite's colour
    std::vector<uint8_t> displayInfo;                   // resource 1077
    std::vector<uint8_t> modeData;
    std::vector<uint8_t> duotoneResource;
    // Adds the resource that marks the stored composite as not kept, so that the reader has to go
    // to the layers even though a full composite is present.
    bool notKept = false;
    // 0 means the true number of layers, so a stated count of zero cannot be asked for here.
    int layerCountOverride = 0;
    // Layers in a block after the global mask, as deep documents keep them, with or
    // without their length repeated in front.
    bool deepBlock = false;
    // Takes effect only together with deepBlock.
    bool deepBlockLength = false;
};

void P8(std::vector<uint8_t>& o, uint32_t v)
{
    o.push_back(uint8_t(v));
}
void P16(std::vector<uint8_t>& o, uint32_t v)
{
    psdtest::Put16(o, v);
}
void P32(std::vector<uint8_t>& o, uint32_t v)
{
    psdtest::Put32(o, v);
}
// Lengths whose size depends on the document's version go through here. Fields that keep one size
// in both versions use P32 directly, so choosing the wrong helper shifts the rest of a version 2
// file.
void PLen(std::vector<uint8_t>& o, uint64_t v, bool wide)
{
    psdtest::PutLength(o, v, wide);
}
void PKey(std::vector<uint8_t>& o, const std::string& k)
{
    // Makes exactly four bytes: shorter keys are filled with spaces and longer ones cut. A key of
    // "hue" is written as "hue ".
    for (int i = 0; i < 4; ++i)
        o.push_back(uint8_t(i < int(k.size()) ? k[i] : ' '));
}

std::vector<uint8_t> RowBytesOf(const std::vector<uint32_t>& samples, uint64_t start, uint32_t width, uint32_t depth)
{
    // `start` counts samples, not bytes, and the caller must have `width` samples from there. Any
    // depth but 8 is written as two bytes a sample, so a width of 24 gives 24 bytes at depth 8 and
    // 48 at depth 16.
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t v = samples[start + x];
        if (depth == 8)
            P8(row, v);
        else
            P16(row, v);
    }
    return row;
}

std::vector<uint8_t> ChannelData(const std::vector<uint32_t>& samples, uint32_t w, uint32_t h, uint32_t depth,
                                 int compression, bool wide)
{
    // The two-byte compression code opens the channel and counts in its length. An empty channel
    // ends right after it, at two bytes; this is what a mask with a zero rectangle gets.
    std::vector<uint8_t> out;
    P16(out, uint32_t(compression));
    if (w == 0 || h == 0)
        return out;
    if (compression == 0) {
        for (uint32_t y = 0; y < h; ++y) {
            auto r = RowBytesOf(samples, uint64_t(y) * w, w, depth);
            out.insert(out.end(), r.begin(), r.end());
        }
    } else if (compression == 1) {
        // All rows are packed before any is written, since the table of packed lengths stands in
        // front of the first row and the lengths are known only after packing.
        std::vector<std::vector<uint8_t>> rows;
        for (uint32_t y = 0; y < h; ++y)
            rows.push_back(psdtest::PackBits(RowBytesOf(samples, uint64_t(y) * w, w, depth)));
        for (auto& r : rows) {
            // The table's entries are four bytes in version 2 documents and two in version 1. A
            // reader that used the wrong size would take table bytes for pixels.
            if (wide)
                P32(out, uint32_t(r.size()));
            else
                P16(out, uint32_t(r.size()));
        }
        for (auto& r : rows)
            out.insert(out.end(), r.begin(), r.end());
    } else {
        // The whole plane goes into one stream, so there is no row table and a reader cannot start
        // at a middle row without inflating what comes before it.
        std::vector<uint8_t> raw;
        for (uint32_t y = 0; y < h; ++y) {
            auto r = RowBytesOf(samples, uint64_t(y) * w, w, depth);
            raw.insert(raw.end(), r.begin(), r.end());
        }
        // compress needs room for its worst case, which compressBound gives. It then sets n to the
        // size really used, and only that much is appended.
        uLongf n = compressBound(uLong(raw.size()));
        std::vector<uint8_t> z(n);
        compress(z.data(), &n, raw.data(), uLong(raw.size()));
        out.insert(out.end(), z.begin(), z.begin() + long(n));
    }
    return out;
}

std::vector<uint8_t> WriteDoc(const TDoc& d)
{
    // Version 2 widens the layer section's lengths, the channel lengths and the PackBits row
    // tables; the mode data and resource lengths stay at four bytes.
    const bool wide = d.version == 2;
    std::vector<uint8_t> o;
    // The sections follow in a fixed order: header, mode data, resources, layer section,
    // composite. Lengths come from buffers that are already complete, so a lie enters the file
    // only through the override fields and never by a slip in the bookkeeping.
    PKey(o, "8BPS");
    P16(o, d.version);
    o.insert(o.end(), 6, 0);
    const uint32_t extra = uint32_t(d.spots.size());
    P16(o, d.colorChannels + extra);
    P32(o, d.height);
    P32(o, d.width);
    P16(o, d.depth);
    P16(o, d.mode);
    P32(o, uint32_t(d.modeData.size()));
    o.insert(o.end(), d.modeData.begin(), d.modeData.end());
    std::vector<uint8_t> res;
    // The stated size is the unpadded one, while the data is filled up to an even number of bytes.
    // The two zero bytes after the id are an empty name with its padding.
    auto resource = [&](uint32_t id, const std::vector<uint8_t>& data) {
        PKey(res, "8BIM");
        P16(res, id);
        P16(res, 0);
        P32(res, uint32_t(data.size()));
        res.insert(res.end(), data.begin(), data.end());
        if (data.size() & 1)
            res.push_back(0);
    };
    if (!d.displayInfo.empty())
        resource(1077, d.displayInfo);
    // These nine bytes are an odd size, so resource() adds a padding byte behind them.
    if (d.notKept)
        resource(1057, {0, 0, 0, 1, 0, 0, 0, 0, 0});
    if (!d.duotoneResource.empty())
        resource(1018, d.duotoneResource);
    P32(o, uint32_t(res.size()));
    o.insert(o.end(), res.begin(), res.end());

    // The layer information is built on its own, because its length precedes it and its place
    // depends on deepBlock.
    std::vector<uint8_t> info;
    P16(info, uint32_t(d.layerCountOverride ? d.layerCountOverride : int(d.layers.size())));
    // Pixel data waits here until all the records are out: the format lists the records of the
    // whole stack first and then the channels in the same order of layers and channels. Appending
    // them directly would put pixels between records.
    std::vector<std::vector<uint8_t>> pixels;
    for (const TLayer& l : d.layers) {
        // Taken from the real rectangle, not the stated one. The limit at zero turns a reversed
        // rectangle into empty channels instead of a huge unsigned size.
        const uint32_t w = uint32_t(std::max(0, l.right - l.left)), h = uint32_t(std::max(0, l.bottom - l.top));
        // Channel ids with their bytes: 0 upwards for colour, -1 for transparency and -2 for the
        // mask. The list is complete before the record is written because the record needs both
        // the count and the lengths.
        std::vector<std::pair<int, std::vector<uint8_t>>> chans;
        for (size_t c = 0; c < l.color.size(); ++c)
            chans.push_back({int(c), ChannelData(l.color[c], w, h, d.depth, l.compression, wide)});
        if (!l.alpha.empty())
            chans.push_back({-1, ChannelData(l.alpha, w, h, d.depth, l.compression, wide)});
        // The mask is sized by its own rectangle, so it may be larger or smaller than the layer's
        // other channels.
        if (l.mask)
            chans.push_back({-2, ChannelData(l.maskSamples, uint32_t(l.mr - l.ml), uint32_t(l.mb - l.mt), d.depth,
                                             l.compression, wide)});
        const std::vector<int32_t> rect =
            l.statedRect.empty() ? std::vector<int32_t>{l.top, l.left, l.bottom, l.right} : l.statedRect;
        for (int32_t v : rect)
            P32(info, uint32_t(v));
        // An override changes this number only; the id and length pairs that follow still match
        // the channels really written.
        P16(info, uint32_t(l.channelCountOverride >= 0 ? l.channelCountOverride : int(chans.size())));
        for (auto& [id, data] : chans) {
            // The id goes out as 16-bit two's complement: -1 becomes 0xFFFF and -2 becomes 0xFFFE.
            P16(info, uint32_t(uint16_t(int16_t(id))));
            // The sum is made in signed 64-bit arithmetic so that a negative lengthAdd shortens
            // the length: 18 bytes with -3 are stated as 15.
            PLen(info, uint64_t(int64_t(data.size()) + l.lengthAdd), wide);
        }
        PKey(info, "8BIM");
        PKey(info, l.key);
        P8(info, l.opacity);
        P8(info, l.clipped ? 1 : 0);
        P8(info, l.hidden ? 2 : 0);
        P8(info, 0);
        // The record's variable part is gathered apart since its total length is written before
        // it. A reader can then step over tagged blocks it does not know.
        std::vector<uint8_t> ex;
        if (l.mask) {
            // Twenty bytes of mask data: 16 for the rectangle, one for the outside value, one for
            // flags and two of padding. A layer without a mask writes a zero length instead.
            P32(ex, 20);
            const std::vector<int32_t> mask =
                l.statedMask.empty() ? std::vector<int32_t>{l.mt, l.ml, l.mb, l.mr} : l.statedMask;
            for (int32_t v : mask)
                P32(ex, uint32_t(v));
            P8(ex, l.maskDefault);
            P8(ex, 0);
            P16(ex, 0);
        } else {
            P32(ex, 0);
        }
        P32(ex, 0);  // blending ranges
        // The name: its length byte and three bytes, four in all.
        for (uint8_t b : {uint8_t(3), uint8_t('a'), uint8_t('b'), uint8_t('c')})
            P8(ex, b);
        // The payload is 4 bytes for the section number alone, or 12 with the signature and blend
        // key after it: 4 + 4 + 4.
        if (l.section) {
            PKey(ex, "8BIM");
            PKey(ex, "lsct");
            P32(ex, l.sectionKey.empty() ? 4 : 12);
            P32(ex, uint32_t(l.section));
            if (!l.sectionKey.empty()) {
                PKey(ex, "8BIM");
                PKey(ex, l.sectionKey);
            }
        }
        // One byte of value and three of zeros make the four-byte payload. The test is >= 0, so a
        // fill of 0 is written and just -1 leaves the block out.
        if (l.fill >= 0) {
            PKey(ex, "8BIM");
            PKey(ex, "iOpa");
            P32(ex, 4);
            P8(ex, uint32_t(l.fill));
            ex.insert(ex.end(), 3, 0);
        }
        P32(info, uint32_t(ex.size()));
        info.insert(info.end(), ex.begin(), ex.end());
        for (auto& [id, data] : chans)
            pixels.push_back(data);
    }
    for (auto& p : pixels)
        info.insert(info.end(), p.begin(), p.end());
    // The padding is added before the length is taken below, so it counts as part of the layer
    // information.
    if (info.size() & 1)
        info.push_back(0);
    std::vector<uint8_t> section;
    // Deep documents leave the usual place empty: a zero length, an empty global mask, then a
    // tagged block with the layers. A reader that stopped at the zero length would see no layers.
    if (d.deepBlock) {
        PLen(section, 0, wide);
        P32(section, 0);  // global mask
        PKey(section, "8BIM");
        PKey(section, d.depth == 16 ? "Lr16" : "Lr32");
        std::vector<uint8_t> block;
        // This repeated length is four bytes in version 2 as well, hence `false`, while the
        // block's own length in front of it follows the version.
        if (d.deepBlockLength)
            PLen(block, info.size(), false);
        block.insert(block.end(), info.begin(), info.end());
        PLen(section, block.size(), wide);
        section.insert(section.end(), block.begin(), block.end());
    } else {
        PLen(section, info.size(), wide);
        section.insert(section.end(), info.begin(), info.end());
        P32(section, 0);  // global mask
    }
    PLen(o, section.size(), wide);
    o.insert(o.end(), section.begin(), section.end());
    // The file stops right behind the layer section, without even a compression code, and any spot
    // planes are dropped with the composite.
    if (d.composite == "none")
        return o;
    P16(o, 0);  // raw
    // Counted in bytes: 24 x 18 is 432 at depth 8 and 864 at depth 16. Filling with 255 works for
    // both, as two such bytes make the sample 65535.
    const uint64_t planeBytes = uint64_t(d.width) * d.height * (d.depth / 8);
    for (uint32_t c = 0; c < d.colorChannels; ++c) {
        if (d.composite == "white") {
            o.insert(o.end(), planeBytes, 255);
            continue;
        }
        o.insert(o.end(), d.compositePlanes[c].begin(), d.compositePlanes[c].end());
    }
    // Spot planes come after the colour planes, in the order in which the header counted them.
    for (const auto& s : d.spots)
        o.insert(o.end(), s.begin(), s.end());
    return o;
}

// ---- The compositing formulas ------------------------------------------------------

double Blend(const std::string& key, double a, double b)
{
    // Here a is the backdrop and b the layer, both 0..1; swapping them changes the modes that are
    // not symmetric. Keys not listed fall through to the end and return b, which is the normal
    // mode.
    if (key == "dark")
        return std::min(a, b);
    if (key == "lite")
        return std::max(a, b);
    if (key == "mul ")
        return a * b;
    if (key == "scrn")
        return 1 - (1 - a) * (1 - b);
    // This and "hLit" share their two formulas and differ in what picks the half: the backdrop
    // here, the layer there.
    if (key == "over")
        return a < 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b);
    if (key == "hLit")
        return b < 0.5 ? 2 * a * b : 1 - 2 * (1 - a) * (1 - b);
    if (key == "diff")
        return std::abs(a - b);
    // The order of the tests matters. A white backdrop stays white even under a black layer, and b
    // == 0 is caught before the division. With a = 0.8 and b = 0.5 the result is 1 - 0.2 / 0.5 =
    // 0.6.
    if (key == "idiv")
        return a == 1 ? 1 : b == 0 ? 0 : std::max(0.0, 1 - (1 - a) / b);
    // The mirror of burning: a black backdrop stays black even where b is 1, and b == 1 is caught
    // before it would divide by zero. With a = 0.3 and b = 0.5 the result is 0.6.
    if (key == "div ")
        return a == 0 ? 0 : b == 1 ? 1 : std::min(1.0, a / (1 - b));
    if (key == "lbrn")
        return std::max(0.0, a + b - 1);
    if (key == "lddg")
        return std::min(1.0, a + b);
    // Both halves give a at b = 0.5, so the curve has no step there. The polynomial for dark
    // backdrops meets the square root at a = 0.25, where both are 0.5.
    if (key == "sLit") {
        const double d = a <= 0.25 ? ((16 * a - 12) * a + 4) * a : std::sqrt(a);
        return b <= 0.5 ? a - (1 - 2 * b) * a * (1 - a) : a + (2 * b - 1) * (d - a);
    }
    // Each half stretches b to the full 0..1 and reuses burn or dodge, with their guards against
    // zero. For a = 0.8 and b = 0.25 it burns with 0.5 and gives 0.6.
    if (key == "vLit") {
        if (b <= 0.5)
            return Blend("idiv", a, 2 * b);
        return Blend("div ", a, 2 * b - 1);
    }
    if (key == "lLit")
        return std::min(1.0, std::max(0.0, a + 2 * b - 1));
    if (key == "pLit")
        return b <= 0.5 ? std::min(a, 2 * b) : std::max(a, 2 * b - 1);
    // The sum is compared with 1 directly, so the result is 0 or 1 and nothing between. A rounding
    // step near the threshold flips a sample completely, which is why this mode gets a lower floor
    // in the test.
    if (key == "hMix")
        return a + b >= 1 ? 1 : 0;
    if (key == "smud")
        return a + b - 2 * a * b;
    if (key == "fsub")
        return std::max(0.0, a - b);
    // Division by a black layer is settled first: black over black stays 0 and any lighter
    // backdrop becomes 1.
    if (key == "fdiv")
        return b == 0 ? (a == 0 ? 0 : 1) : std::min(1.0, a / b);
    return b;
}

// Non-separable modes on whole colours: the luminosity, clipping and saturation of
// the compositing standard for separable blend spaces.
double Lum(const double c[3])
{
    // The weights add up to 1, so adding the same amount to all three channels moves the
    // luminosity by exactly that amount. SetLum depends on this.
    return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
}
void ClipColour(double c[3])
{
    // The luminosity and both extremes are taken once, before any channel changes, or later
    // channels would be scaled by different factors. Pulling the channels towards l keeps the
    // luminosity. For (-0.2, 0.4, 0.4), l is 0.22 and the factor 0.22 / 0.42, which brings the
    // lowest channel to 0 and the others to about 0.314.
    const double l = Lum(c), n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (int i = 0; i < 3; ++i) {
        if (n < 0)
            c[i] = l + (c[i] - l) * l / (l - n);
        if (x > 1)
            c[i] = l + (c[i] - l) * (1 - l) / (x - l);
    }
}
void SetLum(double c[3], double l)
{
    // The shift may push channels out of 0..1, and ClipColour brings them back without changing
    // the luminosity just set. The target l must itself lie in 0..1, as the luminosity of any
    // colour in range does.
    const double d = l - Lum(c);
    for (int i = 0; i < 3; ++i)
        c[i] += d;
    ClipColour(c);
}
double Sat(const double c[3])
{
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}
void SetSat(double c[3], double s)
{
    // Finds the places of the largest and smallest channel. The comparisons are strict, so ties
    // keep the first one, and the two places coincide only when all three channels are equal.
    int mx = 0, mn = 0;
    for (int i = 1; i < 3; ++i) {
        if (c[i] > c[mx])
            mx = i;
        if (c[i] < c[mn])
            mn = i;
    }
    // A gray has no saturation to stretch and would divide by zero below. It becomes black, and
    // the SetLum that follows in BlendColour gives it its luminosity back.
    if (mx == mn) {
        c[0] = c[1] = c[2] = 0;
        return;
    }
    // The indices 0, 1 and 2 add up to 3, which leaves the remaining one. The middle channel has
    // to be computed before the other two are overwritten. Example: (0.2, 0.8, 0.5) with s = 0.3
    // gives 0.3 * 0.3 / 0.6 = 0.15, so (0, 0.3, 0.15).
    const int mid = 3 - mx - mn;
    c[mid] = (c[mid] - c[mn]) * s / (c[mx] - c[mn]);
    c[mx] = s;
    c[mn] = 0;
}
void BlendColour(const std::string& key, const double b[3], const double s[3], double out[3])
{
    // Here b is the backdrop and s the layer. The result starts as the layer's colour, which suits
    // "hue " and "colr"; the branches that build on the backdrop copy it over first.
    for (int i = 0; i < 3; ++i)
        out[i] = s[i];
    // Saturation is set before luminosity, because SetSat moves the luminosity while SetLum has
    // the last word on it. The same order holds for "sat ".
    if (key == "hue ") {
        SetSat(out, Sat(b));
        SetLum(out, Lum(b));
    } else if (key == "sat ") {
        for (int i = 0; i < 3; ++i)
            out[i] = b[i];
        SetSat(out, Sat(s));
        SetLum(out, Lum(b));
    } else if (key == "colr") {
        SetLum(out, Lum(b));
    } else if (key == "lum ") {
        for (int i = 0; i < 3; ++i)
            out[i] = b[i];
        SetLum(out, Lum(s));
    } else if (key == "dkCl" || key == "lgCl") {
        // Chooses one of the two colours whole, never a mix of channels. At equal luminosity both
        // modes keep the backdrop.
        const bool take = key == "lgCl" ? Lum(s) > Lum(b) : Lum(s) < Lum(b);
        for (int i = 0; i < 3; ++i)
            out[i] = take ? s[i] : b[i];
    } else {
        for (int i = 0; i < 3; ++i)
            out[i] = Blend(key, b[i], s[i]);
    }
}

bool NonSeparable(const std::string& key)
{
    // Composite asks this to decide between BlendColour and Blend. A whole-colour key missing from
    // the list would be blended as normal without any sign of it.
    return key == "hue " || key == "sat " || key == "colr" || key == "lum " || key == "dkCl" || key == "lgCl";
}

// The test's own picture: straight colour and coverage, composited layer by layer.
struct Picture {
    // Colour is interleaved, channel k of pixel i at c[i * n + k], and is not multiplied by the
    // coverage in a. A new picture is white with no coverage. Composite keeps one pixel in arrays
    // of four, so n may be at most 4.
    uint32_t w, h, n;
    std::vector<double> c;  // n per pixel
    std::vector<double> a;
    Picture(uint32_t w, uint32_t h, uint32_t n) : w(w), h(h), n(n), c(size_t(w) * h * n, 1.0), a(size_t(w) * h, 0) {}
};

double Sample(const TLayer& l, const std::vector<uint32_t>& plane, int32_t x, int32_t y, double full)
{
    // Takes canvas coordinates, which must lie inside the layer's rectangle, and returns 0..1.
    // `full` is the largest sample of the depth, 255 or 65535.
    return plane[size_t(y - l.top) * size_t(l.right - l.left) + size_t(x - l.left)] / full;
}

// One layer over the picture by the compositing standard: B blended in the share of
// the backdrop's coverage, then source-over.
void Composite(Picture& p, const TLayer& l, double full, const std::vector<double>* clipBase = nullptr)
{
    // Opacity and fill both scale the coverage, so they simply multiply: an opacity of 230 with no
    // fill record gives about 0.902.
    const double share = l.opacity / 255.0 * (l.fill < 0 ? 1.0 : l.fill / 255.0);
    // The loops run over the part of the layer that lies on the canvas. The bounds are compared as
    // signed numbers, since a layer's top and left may be negative.
    for (int32_t y = std::max(0, l.top); y < std::min<int32_t>(int32_t(p.h), l.bottom); ++y) {
        for (int32_t x = std::max(0, l.left); x < std::min<int32_t>(int32_t(p.w), l.right); ++x) {
            double as = (l.alpha.empty() ? 1.0 : Sample(l, l.alpha, x, y, full)) * share;
            // The mask multiplies the coverage. Its outside value holds wherever the mask's
            // rectangle does not reach, and is divided by 255 at both depths, unlike the samples
            // inside.
            if (l.mask) {
                double m = l.maskDefault / 255.0;
                if (y >= l.mt && y < l.mb && x >= l.ml && x < l.mr)
                    m = l.maskSamples[size_t(y - l.mt) * size_t(l.mr - l.ml) + size_t(x - l.ml)] / full;
                as *= m;
            }
            const size_t i = size_t(y) * p.w + size_t(x);
            // A clipped layer shows only as far as its base covers the pixel. Where the base
            // covers nothing, the coverage becomes 0 and the picture stays as it was.
            if (clipBase)
                as *= (*clipBase)[i];
            const double ab = p.a[i];
            double cs[4], cb[4], bl[4];
            for (uint32_t k = 0; k < p.n; ++k) {
                cs[k] = Sample(l, l.color[k], x, y, full);
                cb[k] = p.c[i * p.n + k];
            }
            // The whole-colour modes need three channels. With any other number their keys act as
            // normal and take the layer's sample.
            if (p.n == 3 && NonSeparable(l.key))
                BlendColour(l.key, cb, cs, bl);
            else
                for (uint32_t k = 0; k < p.n; ++k)
                    bl[k] = NonSeparable(l.key) ? cs[k] : Blend(l.key, cb[k], cs[k]);
            // The coverage of both together; two halves give 0.5 + 0.5 * 0.5 = 0.75.
            const double ao = as + ab * (1 - as);
            for (uint32_t k = 0; k < p.n; ++k) {
                // Where the backdrop covers nothing, the blend has nothing to work on and the
                // layer's own colour counts. The next step divides by the joint coverage to return
                // to straight colour, and keeps the old colour where that coverage is 0. With as =
                // 0.5 over an opaque 0.8, a normal layer of 0.2 gives 0.5 * 0.2 + 0.5 * 0.8 = 0.5.
                const double mixed = (1 - ab) * cs[k] + ab * bl[k];
                p.c[i * p.n + k] = ao == 0 ? cb[k] : (as * mixed + (1 - as) * ab * cb[k]) / ao;
            }
            p.a[i] = ao;
        }
    }
}

// The coverage a clipping base lends: its transparency, mask and opacity.
std::vector<double> BaseCoverage(const Picture& p, const TLayer& l, double full)
{
    // Composites the layer onto an empty picture, where the joint coverage equals the layer's own.
    // This way transparency, mask, opacity and fill are combined by the same code as everywhere
    // else. From p it needs just the dimensions, so it may run before or after the base itself is
    // composited.
    Picture blank(p.w, p.h, p.n);
    TLayer shape = l;
    shape.key = "norm";
    Composite(blank, shape, full);
    return blank.a;
}

// Colour over white, as 8-bit planes.
std::vector<std::vector<double>> OverWhite(const Picture& p)
{
    // Uncovered pixels come out as 255 whatever colour they hold, so two pictures that differ only
    // under zero coverage compare as equal. Values are not rounded.
    std::vector<std::vector<double>> out(p.n, std::vector<double>(size_t(p.w) * p.h));
    for (size_t i = 0; i < size_t(p.w) * p.h; ++i)
        for (uint32_t k = 0; k < p.n; ++k)
            out[k][i] = 255 * (p.c[i * p.n + k] * p.a[i] + (1 - p.a[i]));
    return out;
}

std::vector<std::vector<double>> OverWhite(const imaging::Reduced& r)
{
    // The reader's result in the same layout as the other overload, for PSNR. Its transparency,
    // when there is one, is the last plane, behind the colour planes. At least one colour plane is
    // required, since out[0] gives the pixel count.
    std::vector<std::vector<double>> out(r.colorChannels, std::vector<double>(size_t(r.width) * r.height));
    for (size_t i = 0; i < out[0].size(); ++i) {
        const double a = r.transparency ? r.planes.back()[i] / 255.0 : 1.0;
        for (uint32_t k = 0; k < r.colorChannels; ++k)
            out[k][i] = r.planes[k][i] * a + 255 * (1 - a);
    }
    return out;
}

double PSNR(const std::vector<std::vector<double>>& x, const std::vector<std::vector<double>>& y)
{
    // The peak is 255, so a floor translates into a root mean square error: 45 dB is about 1.4
    // levels, 40 dB 2.55, 25 dB 14 and 20 dB 25.5. Identical planes give 99 rather than a division
    // by zero. The loops follow x, so y must have at least as many planes and samples.
    double se = 0;
    size_t n = 0;
    for (size_t k = 0; k < x.size(); ++k)
        for (size_t i = 0; i < x[k].size(); ++i, ++n)
            se += (x[k][i] - y[k][i]) * (x[k][i] - y[k][i]);
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (se / double(n)));
}

imaging::Reduced Picture0f(const std::vector<uint8_t>& bytes)
{
    // Runs the reader from bytes in memory to a picture, with size 0 for the canvas' own size and
    // no reservation callback. A DocumentError passes through to the caller, which the tests of
    // damaged files rely on.
    imaging::MemorySource source(bytes.data(), bytes.size());
    imaging::Document document(source);
    return ThumbMetaLib::ReduceDocumentPicture(document, 0, {});
}

// A layer over [top, bottom) x [left, right) with its planes made, all zero.
TLayer Blank(int32_t top, int32_t left, int32_t bottom, int32_t right, uint32_t channels, bool withAlpha)
{
    // Right and bottom must not be smaller than left and top, since the difference is cast to an
    // unsigned size.
    TLayer l;
    l.top = top, l.left = left, l.bottom = bottom, l.right = right;
    const size_t n = size_t(right - left) * size_t(bottom - top);
    l.color.assign(channels, std::vector<uint32_t>(n));
    if (withAlpha)
        l.alpha.resize(n);
    return l;
}

// A picture of the test's as a layer over the whole canvas, the way a folder shows it.
TLayer LayerOf(const Picture& p, double full, const std::string& key, uint8_t opacity)
{
    // Colour stays straight and is rounded to the document's sample steps, so the folder's picture
    // is as coarse as a layer read from a file. It then goes through Composite like any layer,
    // with the folder's mode and opacity.
    TLayer group = Blank(0, 0, int32_t(p.h), int32_t(p.w), p.n, true);
    for (size_t i = 0; i < group.alpha.size(); ++i) {
        group.alpha[i] = uint32_t(std::lround(p.a[i] * full));
        for (uint32_t k = 0; k < p.n; ++k)
            group.color[k][i] = uint32_t(std::lround(p.c[i * p.n + k] * full));
    }
    group.key = key;
    group.opacity = opacity;
    return group;
}

// A layer over [top, bottom) x [left, right) whose channels follow smooth ramps.
TLayer Ramp(int32_t top, int32_t left, int32_t bottom, int32_t right, uint32_t channels, double full, int seed,
            bool withAlpha)
{
    // Channels run at different frequencies and `seed` shifts their phase, so swapped channels or
    // layers do not match by chance. The ramps start at the layer's own corner, not the canvas'.
    // Transparency grows from a quarter (64 of 255 at the first pixel) to just under full at the
    // opposite corner.
    const int32_t w = right - left, h = bottom - top;
    TLayer l = Blank(top, left, bottom, right, channels, withAlpha);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            for (uint32_t c = 0; c < channels; ++c)
                l.color[c][i] =
                    uint32_t(std::lround(full * (0.5 + 0.5 * std::sin(0.37 * x * (c + 1) + 0.23 * y + seed + c))));
            if (withAlpha)
                l.alpha[i] = uint32_t(std::lround(full * (0.25 + 0.75 * (x + y) / double(w + h))));
        }
    }
    return l;
}

// One document of the blend mode test. The floor belongs to the case because the modes react
// differently to rounding.
struct Case {
    std::string what;
    uint32_t depth, mode, channels;
    std::string key;
    double minPSNR;
};

TEST(LayerCompositeTest, BlendModesFollowTheirFormulas)
{
    // Every mode over an opaque ramp, with a translucent layer that reaches beyond the
    // canvas. The pixel routines round at each step; 8-bit samples lose up to one level
    // at each of the three mixes, so about 45 dB; 16-bit keeps more.
    std::vector<Case> cases;
    const char* keys[] = {"norm", "dark", "mul ", "idiv", "lbrn", "dkCl", "lite", "scrn", "div ",
                          "lddg", "lgCl", "over", "sLit", "hLit", "vLit", "lLit", "pLit", "hMix",
                          "diff", "smud", "fsub", "fdiv", "hue ", "sat ", "colr", "lum "};
    for (const char* k : keys) {
        // Hard mix jumps between 0 and 1 at a threshold that rounding may move by a level.
        const double floor = std::string(k) == "hMix" ? 25.0 : 40.0;
        cases.push_back({std::string("rgb8 ") + k, 8, 3, 3, k, floor});
        cases.push_back({std::string("rgb16 ") + k, 16, 3, 3, k, floor});
    }
    // One and four channels take other paths than RGB. Their keys are all separable ones, as the
    // whole-colour modes are defined on three channels.
    for (const char* k : {"mul ", "scrn", "over", "diff", "lddg"}) {
        cases.push_back({std::string("gray8 ") + k, 8, 1, 1, k, 40.0});
        cases.push_back({std::string("cmyk8 ") + k, 8, 4, 4, k, 40.0});
        cases.push_back({std::string("gray16 ") + k, 16, 1, 1, k, 40.0});
    }
    for (const Case& c : cases) {
        const double full = c.depth == 8 ? 255 : 65535;
        TDoc d;
        d.depth = c.depth;
        d.mode = c.mode;
        d.colorChannels = c.channels;
        // Without transparency this layer covers the entire canvas, so what is compared is the
        // blending and not the white behind it.
        TLayer bottom = Ramp(0, 0, int32_t(d.height), int32_t(d.width), c.channels, full, 1, false);
        // On the 18 x 24 canvas this rectangle loses three rows above and six columns at the
        // right. A reader that cut the rows but not the sample offsets would show a shifted
        // picture.
        TLayer top = Ramp(-3, 5, 14, 30, c.channels, full, 4, true);
        top.key = c.key;
        top.opacity = 230;
        // The bottom layer keeps PackBits, so the 16-bit documents mix two kinds of compression.
        top.compression = c.depth == 8 ? 1 : 2;
        d.layers = {bottom, top};
        // The expected picture takes the layers in the order of the file, where the first record
        // is the lowest layer.
        Picture want(d.width, d.height, c.channels);
        Composite(want, bottom, full);
        Composite(want, top, full);
        const imaging::Reduced got = Picture0f(WriteDoc(d));
        // The dimensions are asserted before the comparison because PSNR indexes the second
        // picture by the size of the first.
        ASSERT_EQ(got.width, d.width) << c.what;
        ASSERT_EQ(got.colorChannels, c.channels) << c.what;
        EXPECT_GE(PSNR(OverWhite(got), OverWhite(want)), c.minPSNR) << c.what;
    }
}

TEST(LayerCompositeTest, MasksClippingFoldersAndHiddenLayers)
{
    const double full = 255;
    const uint32_t n = 3;
    TDoc base;
    TLayer bg = Ramp(0, 0, 18, 24, n, full, 2, false);
    // A case fills the document and the expected picture side by side, so what goes into the file
    // and what should be seen stand together.
    struct Build {
        std::string what;
        std::function<void(TDoc&, Picture&)> make;
    } builds[] = {
        {"mask with a white outside",
         [&](TDoc& d, Picture& p) {
             TLayer l = Ramp(2, 2, 16, 22, n, full, 5, true);
             l.mask = true;
             // Eight rows by twelve columns. The mask begins left of both the layer and the canvas
             // and ends before the layer's right edge, so the part read inside and the outside
             // value of 255 are both visible.
             l.mt = 4, l.ml = -2, l.mb = 12, l.mr = 10;
             l.maskDefault = 255;
             l.maskSamples.resize(size_t(8) * 12);
             for (size_t i = 0; i < l.maskSamples.size(); ++i)
                 l.maskSamples[i] = uint32_t(i * 7 % 256);
             d.layers = {bg, l};
             Composite(p, bg, full);
             Composite(p, l, full);
         }},
        {"zero-size mask shows its outside value",
         [&](TDoc& d, Picture& p) {
             TLayer l = Ramp(2, 2, 16, 22, n, full, 5, false);
             l.mask = true;
             // With no rectangle the outside value holds for the whole layer: a coverage of 90 /
             // 255, about 0.35.
             l.maskDefault = 90;
             d.layers = {bg, l};
             Composite(p, bg, full);
             Composite(p, l, full);
         }},
        {"clipping group",
         [&](TDoc& d, Picture& p) {
             // The base is translucent and has an opacity of its own, so the clipped layer must
             // take up a graded coverage and not just an outline.
             TLayer shape = Ramp(3, 3, 12, 14, n, full, 6, true);
             shape.opacity = 200;
             // Reaches well beyond the base, which ends at column 14 and row 12. Anything seen
             // past those edges would mean the clipping was lost.
             TLayer clippedLayer = Ramp(0, 6, 18, 24, n, full, 7, false);
             clippedLayer.clipped = true;
             clippedLayer.key = "mul ";
             d.layers = {bg, shape, clippedLayer};
             Composite(p, bg, full);
             // Taken from the base alone. The clipped layer still blends with the whole picture
             // below it, background included, which is why the base is composited first.
             const std::vector<double> cover = BaseCoverage(p, shape, full);
             Composite(p, shape, full);
             Composite(p, clippedLayer, full, &cover);
         }},
        {"hidden layer and fill opacity",
         [&](TDoc& d, Picture& p) {
             // Present in the file but absent from the expected picture. It is opaque and covers
             // the canvas, so showing it by mistake would ruin the match.
             TLayer hidden = Ramp(0, 0, 18, 24, n, full, 8, false);
             hidden.hidden = true;
             TLayer filled = Ramp(5, 5, 15, 15, n, full, 9, false);
             filled.fill = 128;
             d.layers = {bg, hidden, filled};
             Composite(p, bg, full);
             Composite(p, filled, full);
         }},
        {"folder composited on its own, then by its mode and opacity",
         [&](TDoc& d, Picture& p) {
             // Records run from the bottom up, so a folder's end marker comes before its members
             // and the record with its mode and opacity after them.
             TLayer end;
             end.section = 3;
             TLayer a = Ramp(1, 1, 10, 20, n, full, 10, true);
             TLayer b = Ramp(6, 4, 17, 23, n, full, 11, false);
             b.key = "scrn";
             TLayer folder;
             folder.section = 1;
             folder.key = "mul ";
             folder.opacity = 180;
             d.layers = {bg, end, a, b, folder};
             Composite(p, bg, full);
             // The folder's picture: its members over nothing, as one layer of its own.
             Picture inner(24, 18, n);
             // The members meet an empty picture, so "scrn" here acts between the two members and
             // not on the background.
             Composite(inner, a, full);
             Composite(inner, b, full);
             // Only now does the folder's mode apply, once, to the finished picture of its
             // members.
             Composite(p, LayerOf(inner, full, "mul ", 180), full);
         }},
        {"pass-through folder",
         [&](TDoc& d, Picture& p) {
             // Here the member blends directly with what lies below the folder. "diff" makes that
             // visible, since on an empty picture it would show its plain colour instead.
             TLayer end;
             end.section = 3;
             TLayer a = Ramp(1, 1, 10, 20, n, full, 12, true);
             a.key = "diff";
             TLayer folder;
             folder.section = 1;
             folder.sectionKey = "pass";
             folder.key = "pass";
             folder.opacity = 150;
             d.layers = {bg, end, a, folder};
             Composite(p, bg, full);
             // The picture is kept from before the members, because the folder's opacity moves
             // from it to the result: at 150 / 255 the pixels go about 59% of the way. Colour and
             // coverage can be mixed separately here because the opaque background keeps the
             // coverage at 1 on both sides.
             Picture before = p;
             Composite(p, a, full);
             const double s = 150 / 255.0;
             for (size_t i = 0; i < p.a.size(); ++i) {
                 for (uint32_t k = 0; k < n; ++k)
                     p.c[i * n + k] = before.c[i * n + k] + (p.c[i * n + k] - before.c[i * n + k]) * s;
                 p.a[i] = before.a[i] + (p.a[i] - before.a[i]) * s;
             }
         }},
        {"hidden folder",
         [&](TDoc& d, Picture& p) {
             // The member itself is not hidden; its folder's flag has to reach it.
             TLayer end;
             end.section = 3;
             TLayer a = Ramp(1, 1, 10, 20, n, full, 13, false);
             TLayer folder;
             // A folder's top record may state 2 as well as 1; both close the group that the end
             // marker opened.
             folder.section = 2;
             folder.hidden = true;
             d.layers = {bg, end, a, folder};
             Composite(p, bg, full);
         }},
    };
    // Each case starts from a fresh document and an empty picture, while all of them share the one
    // background.
    for (const Build& b : builds) {
        TDoc d;
        Picture want(d.width, d.height, n);
        b.make(d, want);
        const imaging::Reduced got = Picture0f(WriteDoc(d));
        EXPECT_GE(PSNR(OverWhite(got), OverWhite(want)), 40.0) << b.what;
    }
}

TEST(LayerCompositeTest, StoredCompositesStandInUnlessBlankOrNotKept)
{
    const double full = 255;
    TLayer l = Ramp(0, 0, 18, 24, 3, full, 3, false);
    TDoc d;
    d.layers = {l};
    // What the layers alone should look like. The cases below tell the two sources apart by how
    // close the result comes to this.
    Picture fromLayers(24, 18, 3);
    Composite(fromLayers, l, full);
    // A real stored composite: a plain gray the layers do not show.
    std::vector<std::vector<uint8_t>> gray(3, std::vector<uint8_t>(24 * 18));
    // Values run from 60 to 66 and repeat every seven pixels, which makes a pixel's origin
    // recognisable: index 8 holds 60 + 1 = 61.
    for (auto& plane : gray)
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = uint8_t(60 + i % 7);
    // The same layers with four kinds of stored composite; layersShown says which source the
    // picture must come from.
    struct Stored {
        const char* what;
        std::string composite;
        bool notKept;
        bool layersShown;
    } stored[] = {
        {"no composite", "none", false, true},
        {"white composite", "white", false, true},
        {"real composite", "planes", false, false},
        {"composite marked as not kept", "planes", true, true},
    };
    for (const Stored& s : stored) {
        d.composite = s.composite;
        d.compositePlanes = gray;
        d.notKept = s.notKept;
        const imaging::Reduced got = Picture0f(WriteDoc(d));
        const double toLayers = PSNR(OverWhite(got), OverWhite(fromLayers));
        if (s.layersShown) {
            EXPECT_GE(toLayers, 45.0) << s.what;
        } else {
            // Two checks, as a poor match with the layers could also come from a broken picture.
            // The sample at index 8 shows that the stored plane was used unchanged.
            EXPECT_LT(toLayers, 20.0) << s.what;
            EXPECT_EQ(got.planes[0][8], 61) << s.what;
        }
    }
}

TEST(LayerCompositeTest, ThumbnailsShowLayersOverWhite)
{
    // Through the format: half the canvas uncovered, a translucent layer elsewhere.
    ThumbMetaLib::testing::TempFolder folder;
    TDoc d;
    d.width = 40;
    d.height = 20;
    // The layer covers the left 20 of 40 columns, 20 x 20 = 400 samples a plane, in one flat
    // colour, so single pixels are enough to check it.
    TLayer l;
    l.top = 0, l.left = 0, l.bottom = 20, l.right = 20;
    l.color = {std::vector<uint32_t>(400, 200), std::vector<uint32_t>(400, 0), std::vector<uint32_t>(400, 100)};
    l.alpha.assign(400, 128);
    d.layers = {l};
    const std::string path = folder.File("layers.psd");
    ThumbMetaLib::testing::WriteBytes(path, WriteDoc(d));
    ZFileSpec spec(Tarvik::CString(path.c_str()));
    // The size asked for is above the canvas' 40 columns. The positions read below are canvas
    // positions, so they count on the picture not being enlarged.
    auto p = ThumbMetaLib::TessariumLibFormat::Instance()->CreateThumbnail(spec, 160, nullptr);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->channels, 3u);
    auto at = [&](uint32_t plane, uint32_t x, uint32_t y) {
        // Planes lie one after another, each of height rows. Rows are rowBytes apart, which need
        // not equal the width.
        return int(p->GetAddress()[uint64_t(plane) * p->height * p->rowBytes + uint64_t(y) * p->rowBytes + x]);
    };
    // v over white at 128/255: 255 - (255 - v) * 128 / 255.
    const int want[3] = {225, 127, 177};
    // Column 5 lies under the layer and column 35 outside it, where nothing but the white backing
    // may show.
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(at(c, 5, 10), want[c], 2) << c;
        EXPECT_NEAR(at(c, 35, 10), 255, 1) << c;
    }
}

TEST(LayerCompositeTest, ImageMagickLayersWithTheirCompositeBlanked)
{
    // ImageMagick writes its first image as the composite and the others as layers; the
    // test whitens the composite and compares with ImageMagick's flattening of the
    // layers it reads back from the original file.
    ThumbMetaLib::testing::TempFolder folder;
    const std::string path = folder.File("im.psd");
    const std::string cmd = "convert-im6.q16 -size 40x30 xc:'rgb(10,20,30)' "
                            "\\( -size 40x30 gradient:'rgb(200,30,40)'-'rgb(40,220,90)' \\) "
                            "\\( -size 22x16 xc:'rgba(20,90,230,0.6)' -repage +25+20 \\) "
                            "\\( -size 10x12 xc:'rgb(250,250,0)' -repage -4+3 \\) -depth 8 '" +
                            path + "'";
    ASSERT_EQ(ThumbMetaLib::testing::Shell(cmd), 0);
    std::vector<uint8_t> bytes = ThumbMetaLib::testing::ReadBytes(path);
    // Find the stored composite and replace it with raw white.
    auto be32 = [&](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    // The header is 26 bytes. Behind it come mode data, resources and the layer section, each led
    // by a four-byte length, so three jumps end at the composite. Such lengths hold for version 1
    // files.
    size_t at = 26;
    at += 4 + be32(at);
    at += 4 + be32(at);
    at += 4 + be32(at);
    ASSERT_LT(at, bytes.size());
    // The channel count is in bytes 12 and 13 of the header, behind the signature, version and six
    // reserved bytes. It may include transparency, which the white fill then makes opaque.
    const uint32_t channels = uint32_t(bytes[12]) << 8 | bytes[13];
    // Cuts the stored composite away; the two zero bytes then announce raw samples. The file on
    // disk keeps the original, which the command below reads.
    bytes.resize(at);
    bytes.push_back(0), bytes.push_back(0);
    bytes.insert(bytes.end(), size_t(40) * 30 * channels, 255);
    const std::string ref = folder.File("flat.rgb");
    // Deleting image 0 drops the stored composite, so ImageMagick flattens the layers alone.
    ASSERT_EQ(ThumbMetaLib::testing::Shell("convert-im6.q16 '" + path +
                                           "' -delete 0 -background white -flatten -depth 8 rgb:'" + ref + "'"),
              0);
    const std::vector<uint8_t> flat = ThumbMetaLib::testing::ReadBytes(ref);
    ASSERT_EQ(flat.size(), size_t(40) * 30 * 3);
    // The reference is interleaved RGB, while PSNR expects a plane per channel.
    std::vector<std::vector<double>> want(3, std::vector<double>(40 * 30));
    for (size_t i = 0; i < 40 * 30; ++i)
        for (int c = 0; c < 3; ++c)
            want[c][i] = flat[i * 3 + c];
    const imaging::Reduced got = Picture0f(bytes);
    ASSERT_EQ(got.width, 40u);
    EXPECT_GE(PSNR(OverWhite(got), want), 40.0);
}

// ---- Inks ---------------------------------------------------------------------------

std::vector<uint8_t> InkRecord(uint16_t space, std::vector<uint16_t> color, uint16_t opacity, uint8_t kind)
{
    // Makes 13 bytes: two for the space, eight for the colour, two for the opacity and one for the
    // kind. Colours are brought to exactly four components, with zeros for the missing ones, so
    // the record keeps its size.
    std::vector<uint8_t> r;
    P16(r, space);
    color.resize(4, 0);
    for (uint16_t c : color)
        P16(r, c);
    P16(r, opacity);
    P8(r, kind);
    return r;
}

TEST(LayerCompositeTest, SpotChannelsShowTheirInks)
{
    // An RGB picture with two spot channels: a transparent red-ish ink and a solid one.
    TDoc d;
    // Spot samples are written only behind a composite, so this test stores one. There are no
    // layers to show instead.
    d.composite = "planes";
    const size_t n = size_t(d.width) * d.height;
    d.compositePlanes.assign(3, std::vector<uint8_t>(n));
    d.spots.assign(2, std::vector<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c)
            d.compositePlanes[c][i] = uint8_t(40 + (i * (c + 3)) % 200);
        d.spots[0][i] = uint8_t(i * 11 % 256);
        d.spots[1][i] = uint8_t(255 - i * 5 % 256);
    }
    // The same inks as in the records below, on a 0..1 scale. The solidities 0.3 and 1.0
    // correspond to their opacities of 30 and 100.
    const double inks[2][3] = {{0xE000 / 65535.0, 0x3000 / 65535.0, 0x2000 / 65535.0}, {0.1, 0.5, 0.9}};
    const double solidity[2] = {0.3, 1.0};
    // Four leading bytes, then a record for each spot channel in the order of the channels.
    // Swapping the records would give the inks to the wrong planes.
    d.displayInfo = {0, 0, 0, 1};
    auto first = InkRecord(0, {0xE000, 0x3000, 0x2000}, 30, 2);
    auto second =
        InkRecord(0, {uint16_t(0.1 * 65535 + 0.5), uint16_t(0.5 * 65535 + 0.5), uint16_t(0.9 * 65535 + 0.5)}, 100, 2);
    d.displayInfo.insert(d.displayInfo.end(), first.begin(), first.end());
    d.displayInfo.insert(d.displayInfo.end(), second.begin(), second.end());
    std::vector<std::vector<double>> want(3, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) {
            // The inks are laid on in turn, the second over the result of the first. A sample of
            // 255 means no ink. For o = 0.5 under full coverage of the first ink's 0.875 red: 0.7
            // * 0.5 * 0.875 + 0.3 * 0.875, about 0.569.
            double o = d.compositePlanes[c][i] / 255.0;
            for (int s = 0; s < 2; ++s) {
                // Coverage k of ink i at solidity s: the ink multiplies, or covers when solid.
                const double k = (255 - d.spots[s][i]) / 255.0;
                o = o * (1 - k) + k * ((1 - solidity[s]) * o * inks[s][c] + solidity[s] * inks[s][c]);
            }
            want[c][i] = o * 255;
        }
    }
    const imaging::Reduced got = Picture0f(WriteDoc(d));
    EXPECT_GE(PSNR(OverWhite(got), want), 45.0);
}

TEST(LayerCompositeTest, DuotonesShowTheirInks)
{
    // One, two and four inks. The document stores one gray plane in all cases, so the colour comes
    // from the ink description alone.
    struct Inks {
        const char* what;
        std::vector<std::vector<uint16_t>> rgb;  // RGB inks, 16-bit
    } cases[] = {
        {"monotone", {{0x1000, 0x4000, 0xC000}}},
        {"duotone", {{0, 0, 0}, {0xFFFF, 0x8000, 0x1000}}},
        {"quadtone", {{0x2000, 0x2000, 0x2000}, {0xFFFF, 0, 0}, {0, 0xFFFF, 0}, {0x8000, 0x8000, 0xFFFF}}},
    };
    for (const Inks& c : cases) {
        TDoc d;
        d.mode = 8;
        d.colorChannels = 1;
        d.composite = "planes";
        const size_t n = size_t(d.width) * d.height;
        d.compositePlanes.assign(1, std::vector<uint8_t>(n));
        for (size_t i = 0; i < n; ++i)
            d.compositePlanes[0][i] = uint8_t(i * 255 / (n - 1));
        // Two 16-bit numbers, the second being the count of inks, and then four colour records
        // whatever the count. Unused ones are zero, so the count alone tells them from a black
        // ink.
        P16(d.modeData, 1);
        P16(d.modeData, uint32_t(c.rgb.size()));
        for (size_t k = 0; k < 4; ++k) {
            // Just the first ten bytes of the record are kept, the space and the colour; opacity
            // and kind have no place in this layout.
            auto r = InkRecord(0, k < c.rgb.size() ? c.rgb[k] : std::vector<uint16_t>{}, 0, 0);
            d.modeData.insert(d.modeData.end(), r.begin(), r.begin() + 10);
        }
        d.modeData.resize(d.modeData.size() + 64, 0);  // names and curves the reader leaves alone
        std::vector<std::vector<double>> want(3, std::vector<double>(n));
        for (size_t i = 0; i < n; ++i) {
            // The amount of ink is the inverse of the stored gray: 255 takes none and stays white,
            // 0 takes all.
            const double t = 1 - d.compositePlanes[0][i] / 255.0;
            for (int ch = 0; ch < 3; ++ch) {
                double v = 1;
                // Each ink filters what the others leave, so the order does not matter. For the
                // monotone at full ink, red is 0x1000 / 65535 * 255, about 16, and blue 0xC000
                // gives about 191.
                for (const auto& ink : c.rgb)
                    v *= 1 - t + t * ink[ch] / 65535.0;
                want[ch][i] = v * 255;
            }
        }
        for (bool inResource : {false, true}) {
            // The inks are read from the mode data first and then from a resource. The swap leaves
            // the mode data empty, so in the second round the resource is the sole source.
            TDoc where = d;
            if (inResource)
                std::swap(where.modeData, where.duotoneResource);
            const imaging::Reduced got = Picture0f(WriteDoc(where));
            // One stored channel must come out as three, and the mode must follow, or a caller
            // would take the planes for gray.
            ASSERT_EQ(got.colorChannels, 3u) << c.what << inResource;
            EXPECT_EQ(got.mode, 3u) << c.what;
            EXPECT_GE(PSNR(OverWhite(got), want), 45.0) << c.what << inResource;
        }
    }
}

// ---- Records that lie ------------------------------------------------------------

TEST(LayerCompositeTest, LyingLayerRecordsGiveErrors)
{
    struct Lie {
        const char* what;
        std::function<void(TDoc&)> make;
        bool fails;  // else the layers that can be read are shown
    } lies[] = {
        {"layer wider than the format allows",
         [](TDoc& d) {
             TLayer l = Ramp(0, 0, 2, 2, 3, 255, 1, false);
             // Only the record claims 40000 columns; the samples remain those of a 2 x 2 layer.
             l.statedRect = {0, 0, 2, 40000};
             d.layers = {l};
         },
         true},
        {"layer larger than the canvas is cut to it",
         [](TDoc& d) { d.layers = {Ramp(-50, -60, 100, 90, 3, 255, 1, true)}; }, false},
        {"reversed rectangle",
         [](TDoc& d) {
             TLayer l = Ramp(0, 0, 2, 2, 3, 255, 1, false);
             l.statedRect = {5, 0, 2, 2};
             d.layers = {l};
         },
         true},
        {"layer count beyond the file",
         [](TDoc& d) {
             d.layers = {Ramp(0, 0, 4, 4, 3, 255, 1, false)};
             // One record is written, so a reader that believes the count goes on through pixel
             // data and off the end of the file.
             d.layerCountOverride = 3000;
         },
         true},
        {"channel lengths beyond the file",
         [](TDoc& d) {
             TLayer l = Ramp(0, 0, 4, 4, 3, 255, 1, false);
             l.lengthAdd = 1 << 20;
             d.layers = {l};
         },
         true},
        {"channel lengths too short for raw rows",
         [](TDoc& d) {
             TLayer l = Ramp(0, 0, 4, 4, 3, 255, 1, false);
             l.compression = 0;
             // A raw 4 x 4 channel takes 2 + 16 = 18 bytes and is stated as 15, which leaves 13
             // for 16 samples. The second layer puts more data behind it, so the shortage shows in
             // the length and not at the end of the file.
             l.lengthAdd = -3;
             d.layers = {l, Ramp(0, 0, 4, 4, 3, 255, 2, false)};
         },
         true},
        {"57 channels",
         [](TDoc& d) {
             TLayer l = Ramp(0, 0, 4, 4, 3, 255, 1, false);
             l.channelCountOverride = 57;
             d.layers = {l};
         },
         true},
        {"56 channels announced, three written",
         [](TDoc& d) {
             TLayer l = Ramp(0, 0, 4, 4, 3, 255, 1, false);
             // The number itself passes the limit that 57 breaks. The trouble comes later, when
             // the bytes after the third channel's entry are read as further entries.
             l.channelCountOverride = 56;
             d.layers = {l};
         },
         true},
        {"zero-size mask",
         [](TDoc& d) {
             TLayer l = Ramp(0, 0, 4, 4, 3, 255, 1, false);
             // Rectangle and outside value are both zero, so the layer is entirely hidden. That is
             // a legal document and must not be refused.
             l.mask = true;
             d.layers = {l};
         },
         false},
        {"huge mask rectangle",
         [](TDoc& d) {
             TLayer l = Ramp(0, 0, 4, 4, 3, 255, 1, false);
             l.mask = true;
             // The height is 4,000,000,000, which does not fit a signed 32-bit number, so a
             // difference taken in that type would overflow.
             l.statedMask = {-2000000000, 0, 2000000000, 1};
             d.layers = {l};
         },
         true},
    };
    for (const Lie& lie : lies) {
        TDoc d;
        lie.make(d);
        const std::vector<uint8_t> bytes = WriteDoc(d);
        bool failed = false;
        // Only DocumentError counts as a refusal. Any other exception leaves the test and fails
        // it.
        try {
            Picture0f(bytes);
        } catch (const imaging::DocumentError&) {
            failed = true;
        }
        EXPECT_EQ(failed, lie.fails) << lie.what;
        // The same when the layers are read onto a reduced grid for a small thumbnail.
        bool failedOnGrid = false;
        // A size of 6 for the 24 x 18 canvas sends the layers through the reduced grid, which must
        // accept and refuse the same documents as the full size.
        try {
            imaging::MemorySource source(bytes.data(), bytes.size());
            imaging::Document document(source);
            ThumbMetaLib::ReduceDocumentPicture(document, 6, {});
        } catch (const imaging::DocumentError&) {
            failedOnGrid = true;
        }
        EXPECT_EQ(failedOnGrid, lie.fails) << lie.what << ", on the grid";
        // Every cut of the file is refused or read, never more.
        for (size_t cut = 30; cut < bytes.size(); cut += 7) {
            std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
            try {
                Picture0f(part);
            } catch (const imaging::DocumentError&) {
            }
        }
    }
}

TEST(LayerCompositeTest, LargeAndDeepDocumentsKeepLayersElsewhere)
{
    // The pixels and the formulas stay the same from case to case; what varies is where the layers
    // are stored and how wide their lengths are.
    struct Where {
        const char* what;
        uint32_t version, depth;
        bool deepBlock, deepBlockLength;
    } wheres[] = {
        {"large document, eight-byte lengths", 2, 8, false, false},
        {"16-bit layers after the global mask", 1, 16, true, false},
        {"16-bit layers after the global mask, length repeated", 1, 16, true, true},
        {"large 16-bit document", 2, 16, true, false},
    };
    for (const Where& w : wheres) {
        const double full = w.depth == 8 ? 255 : 65535;
        TDoc d;
        d.version = w.version;
        d.depth = w.depth;
        d.deepBlock = w.deepBlock;
        d.deepBlockLength = w.deepBlockLength;
        TLayer bottom = Ramp(0, 0, 18, 24, 3, full, 1, false);
        TLayer top = Ramp(2, 2, 16, 20, 3, full, 3, true);
        top.key = "over";
        d.layers = {bottom, top};
        Picture want(24, 18, 3);
        Composite(want, bottom, full);
        Composite(want, top, full);
        EXPECT_GE(PSNR(OverWhite(Picture0f(WriteDoc(d))), OverWhite(want)), 40.0) << w.what;
    }
}

}  // namespace

namespace {

TEST(LayerCompositeTest, CanvasAndLayersAreReservedBeforeTheyAreMade)
{
    // A large canvas with one small layer: the canvas alone is over the limit.
    TDoc d;
    // The canvas takes 3000 * 2000 * 4 = 24,000,000 bytes for four planes, above the 8 MiB limit
    // below and under the 64 MiB one, while the layer is only 10 x 10.
    d.width = 3000;
    d.height = 2000;
    d.layers = {Ramp(10, 10, 20, 20, 3, 255, 1, false)};
    const std::vector<uint8_t> bytes = WriteDoc(d);
    imaging::MemorySource source(bytes.data(), bytes.size());
    imaging::Document document(source);
    uint64_t held = 0;
    // A type of the test's own, so the exception cannot be confused with one the reader throws for
    // a bad document.
    struct OverBudget {};
    // Counts what is asked for and never gives anything back. Throwing from the callback is how a
    // caller stops the reading, so the exception has to pass through the reader unchanged.
    const imaging::ReserveBytes reserve = [&](uint64_t bytes) {
        held += bytes;
        if (held > (uint64_t(8) << 20))
            throw OverBudget{};
    };
    // A thumbnail this close to the canvas' size composites at full size.
    EXPECT_EQ(ThumbMetaLib::LayerGridFactor(3000, 2000, 1600), 1u);
    EXPECT_THROW(ThumbMetaLib::ReduceDocumentPicture(document, 1600, reserve), OverBudget);
    // Under a limit that fits the canvas (four planes) the same document is read.
    held = 0;
    // The same Document is used again after the refused attempt, which also shows that the
    // exception left it readable. The count starts anew.
    const imaging::ReserveBytes enough = [&](uint64_t bytes) {
        held += bytes;
        if (held > (uint64_t(64) << 20))
            throw OverBudget{};
    };
    const imaging::Reduced r = ThumbMetaLib::ReduceDocumentPicture(document, 1600, enough);
    EXPECT_EQ(r.width, 1600u);
    // The canvas' four planes must at least have been announced; a reader that allocated them
    // without asking would stay below this.
    EXPECT_GE(held, uint64_t(3000) * 2000 * 4);
}

}  // namespace

namespace {

TEST(LayerCompositeTest, ScrambledLayerRecordsAreReadOrRefused)
{
    // A document with masks, a clipping group and folders, with bytes of its layer
    // records and pixels overwritten: each reading ends in a picture or an error.
    TDoc d;
    // The stack combines the structures whose records depend on each other: a folder's end marker,
    // a masked base, a layer clipped to it and a pass-through folder. Damage to one can therefore
    // upset the reading of the rest.
    TLayer end;
    end.section = 3;
    TLayer a = Ramp(1, 1, 10, 20, 3, 255, 2, true);
    a.mask = true;
    a.mt = 2, a.ml = 2, a.mb = 8, a.mr = 9;
    a.maskSamples.assign(6 * 7, 100);
    TLayer b = Ramp(4, 4, 12, 12, 3, 255, 3, false);
    b.clipped = true;
    b.key = "hue ";
    TLayer folder;
    folder.section = 1;
    folder.sectionKey = "pass";
    d.layers = {Ramp(0, 0, 18, 24, 3, 255, 1, false), end, a, b, folder};
    const std::vector<uint8_t> bytes = WriteDoc(d);
    // A fixed start value gives the same 3000 documents on each run, so a failure can be repeated.
    // The unsigned arithmetic wraps by definition, and the shift drops the low bits, which repeat
    // with short periods in such a generator.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int read = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> scrambled = bytes;
        // One to four bytes change per round. With empty mode data and resources the first 34
        // bytes are the 26 of the header and two lengths of four, so the changes fall on the layer
        // section and what it holds.
        for (int k = 0, n = 1 + int(next() % 4); k < n; ++k)
            scrambled[34 + next() % (scrambled.size() - 34)] = uint8_t(next());
        try {
            Picture0f(scrambled);
            ++read;
        } catch (const imaging::DocumentError&) {
            ++refused;
        }
        // And read onto a grid of half the canvas' sides.
        try {
            imaging::MemorySource source(scrambled.data(), scrambled.size());
            imaging::Document document(source);
            ThumbMetaLib::ReduceDocumentPicture(document, 6, {});
        } catch (const imaging::DocumentError&) {
        }
    }
    // Both outcomes must occur. If all rounds were refused, the compositing would not have been
    // exercised; if none were, the damage would have been too slight to test the checks.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace

namespace {

// ---- Thumbnails of large canvases, composited on a reduced grid ---------------------

// A layer whose channels and transparency follow slow waves of `wave` radians a pixel.
TLayer Waves(int32_t top, int32_t left, int32_t bottom, int32_t right, uint32_t channels, double full, int seed,
             bool withAlpha, double wave)
{
    // The same kind of layer as Ramp but for large canvases: sines and cosines are taken once per
    // column and once per row and combined for each pixel, which needs far fewer calls than one
    // per sample.
    const int32_t w = right - left, h = bottom - top;
    TLayer l = Blank(top, left, bottom, right, channels, withAlpha);
    // sin(u + v) = sin u cos v + cos u sin v, with u from the column and v from the row.
    std::vector<double> su(size_t(w) * (channels + 1)), cu(su.size());
    // Positions are canvas positions, so the waves do not depend on where a layer's rectangle
    // starts. The last round, c == channels, prepares the wave of the transparency, which is why
    // the tables have one row more than there are channels.
    for (int32_t x = 0; x < w; ++x) {
        const double gx = x + left;
        for (uint32_t c = 0; c <= channels; ++c) {
            const double u = c < channels ? wave * gx * (c + 1) : wave * 0.7 * gx;
            su[size_t(c) * w + x] = std::sin(u);
            cu[size_t(c) * w + x] = std::cos(u);
        }
    }
    for (int32_t y = 0; y < h; ++y) {
        const double gy = y + top;
        for (uint32_t c = 0; c <= channels; ++c) {
            const double v = c < channels ? wave * 0.8 * gy + seed + 2 * c : seed - wave * gy;
            const double sv = std::sin(v), cv = std::cos(v);
            const double* s = &su[size_t(c) * w];
            const double* k = &cu[size_t(c) * w];
            // Colour stays within 0.05 to 0.95 of full and transparency within 0.2 to 1, so the
            // samples themselves never need clipping.
            for (int32_t x = 0; x < w; ++x) {
                const double wv = s[x] * cv + k[x] * sv;
                const size_t i = size_t(y) * w + x;
                if (c < channels)
                    l.color[c][i] = uint32_t(std::lround(full * (0.5 + 0.45 * wv)));
                else if (withAlpha)
                    l.alpha[i] = uint32_t(std::lround(full * (0.6 + 0.4 * wv)));
            }
        }
    }
    return l;
}

// A stack over a w x h canvas with edges that fall inside grid pixels: an opaque
// background, a translucent multiply layer reaching past the canvas, a screen layer
// seen through a mask, a clipping group and a folder composited on its own. `want`,
// when given, receives the test's own compositing at full size.
void LargeStack(TDoc& d, uint32_t w, uint32_t h, uint32_t n, double full, double wave, Picture* want, bool masked,
                bool clippingAndFolder)
{
    // Signed copies, because several rectangles start at negative positions: -H / 10 on an
    // unsigned side would wrap around to a huge number. For H = 178 it is -17.
    const int32_t W = int32_t(w), H = int32_t(h);
    TLayer bg = Waves(0, 0, H, W, n, full, 1, false, wave);
    TLayer mul = Waves(-H / 10, W / 7 + 1, H * 3 / 4 + 3, W * 5 / 6 + 1, n, full, 2, true, wave);
    mul.key = "mul ";
    mul.opacity = 220;
    TLayer scrn = Waves(H / 5 + 1, -W / 9, H + H / 9, W / 2 + 5, n, full, 3, false, wave);
    scrn.key = "scrn";
    scrn.mask = masked;
    // For 250 x 178 the mask spans rows 47 to 132 and columns 26 to 118, inside the layer. The
    // outside value of 0 hides the rest, so the mask's edges become visible edges in the picture.
    // With `masked` false the numbers stay set, but neither the writer nor Composite looks at
    // them.
    scrn.mt = H / 4 + 3, scrn.ml = W / 10 + 1, scrn.mb = H * 3 / 4 - 1, scrn.mr = W / 2 - 7;
    scrn.maskDefault = 0;
    const int32_t mw = scrn.mr - scrn.ml, mh = scrn.mb - scrn.mt;
    scrn.maskSamples.resize(size_t(mw) * mh);
    for (int32_t y = 0; y < mh; ++y)
        for (int32_t x = 0; x < mw; ++x)
            scrn.maskSamples[size_t(y) * mw + x] =
                uint32_t(std::lround(full * (0.5 + 0.5 * std::cos(wave * 1.3 * (x + 2 * y)))));
    d.width = w, d.height = h;
    d.layers = {bg, mul, scrn};
    // The picture passed in must be new and have the canvas' size and channels, since it is drawn
    // on as it is.
    if (want) {
        Composite(*want, bg, full);
        Composite(*want, mul, full);
        Composite(*want, scrn, full);
    }
    // The early return leaves three plain layers, which the comparison with ImageMagick uses. The
    // clipping group and the folder are checked by the formulas alone.
    if (!clippingAndFolder)
        return;
    TLayer shape = Waves(H / 2 + 1, W / 2 + 3, H - 7, W - 11, n, full, 4, true, wave);
    shape.opacity = 200;
    TLayer clipped = Waves(H / 3, W / 3, H, W, n, full, 5, false, wave);
    clipped.clipped = true;
    clipped.key = "over";
    TLayer end;
    end.section = 3;
    TLayer a = Waves(H / 12, W / 2, H / 2, W - 3, n, full, 6, true, wave);
    TLayer b = Waves(H / 6, W * 2 / 3, H * 2 / 3, W + 40, n, full, 7, false, wave);
    b.key = "scrn";
    TLayer folder;
    folder.section = 1;
    folder.key = "mul ";
    folder.opacity = 180;
    // File order from the bottom up: the clipped layer directly after its base, and the folder's
    // end marker ahead of its two members.
    d.layers.insert(d.layers.end(), {shape, clipped, end, a, b, folder});
    if (!want)
        return;
    // Repeats the file's order in the test's own compositing: base, clipped layer through the
    // base's coverage, then the folder's members on an empty picture that is multiplied in as one
    // layer.
    const std::vector<double> cover = BaseCoverage(*want, shape, full);
    Composite(*want, shape, full);
    Composite(*want, clipped, full, &cover);
    Picture inner(w, h, n);
    Composite(inner, a, full);
    Composite(inner, b, full);
    Composite(*want, LayerOf(inner, full, "mul ", 180), full);
}

// Thumbnail sides for a w x h picture fitting size x size: the longer side becomes
// size, the other in proportion, rounded.
void ThumbSides(uint32_t w, uint32_t h, uint32_t size, uint32_t& tw, uint32_t& th)
{
    // For 250 x 178 at size 40 the scale is 0.16, so the sides are 40 and 28.48 rounded to 28.
    const double scale = double(size) / std::max(w, h);
    tw = uint32_t(std::lround(w * scale));
    th = uint32_t(std::lround(h * scale));
}

// Planes of a w x h picture averaged to tw x th: each output pixel the mean of the
// picture over its own share of the canvas, [o w / tw, (o + 1) w / tw) across and alike
// down, pixels cut by the edges weighed by the part inside.
std::vector<std::vector<double>> AreaAverage(const std::vector<std::vector<double>>& planes, uint32_t w, uint32_t h,
                                             uint32_t tw, uint32_t th)
{
    // Gives the source pixels under one output pixel, with the share of each that lies inside. For
    // 250 columns averaged to 40, output 1 spans 6.25 to 12.5: pixel 6 weighs 0.75, pixels 7 to 11
    // weigh 1 and pixel 12 weighs 0.5, together 6.25.
    auto weights = [](uint32_t out, uint32_t side, uint32_t o) {
        std::vector<std::pair<uint32_t, double>> r;
        const double s0 = double(o) * side / out, s1 = double(o + 1) * side / out;
        for (uint32_t i = uint32_t(s0); i < side && i < s1; ++i)
            r.push_back({i, std::min<double>(s1, i + 1) - std::max<double>(s0, i)});
        return r;
    };
    std::vector<std::vector<double>> out(planes.size(), std::vector<double>(size_t(tw) * th));
    for (uint32_t oy = 0; oy < th; ++oy) {
        const auto wy = weights(th, h, oy);
        for (uint32_t ox = 0; ox < tw; ++ox) {
            const auto wx = weights(tw, w, ox);
            for (size_t k = 0; k < planes.size(); ++k) {
                double s = 0, t = 0;
                // The weight of a pixel is the product of its shares down and across. Dividing by
                // the sum t turns the total into a mean.
                for (auto [y, a] : wy)
                    for (auto [x, b] : wx) {
                        s += a * b * planes[k][size_t(y) * w + x];
                        t += a * b;
                    }
                out[k][size_t(oy) * tw + ox] = s / t;
            }
        }
    }
    return out;
}

imaging::Reduced ThumbnailOf(const std::vector<uint8_t>& bytes, uint32_t size, const imaging::ReserveBytes& reserve)
{
    // The callback goes to the Document as well as to the reduction, so what parsing the records
    // holds is counted along with the compositing.
    imaging::MemorySource source(bytes.data(), bytes.size());
    imaging::Document document(source, reserve);
    return ThumbMetaLib::ReduceDocumentPicture(document, size, reserve);
}

TEST(LayerCompositeTest, SmallThumbnailsOfLargeCanvasesFollowTheFormulasAtFullSize)
{
    // The layers are averaged onto a grid before they are blended; over waves that are
    // slow beside a grid pixel, blending averages stays within a level or so of
    // averaging blends, and edges inside grid pixels weigh by what they cover.
    struct Large {
        // Sides that divide evenly by the grid factor and sides that do not are both here, as the
        // latter leave partial grid pixels at the right and bottom edges.
        const char* what;
        uint32_t depth, mode, channels, width, height, size;
        int compression;
        double floor;
    } cases[] = {
        {"rgb8, factor 3, sides not multiples", 8, 3, 3, 250, 178, 40, 1, 40.0},
        {"rgb8, factor 5, sides multiples", 8, 3, 3, 240, 180, 24, 0, 40.0},
        {"rgb8 upright, factor 4", 8, 3, 3, 131, 269, 32, 1, 40.0},
        {"rgb16 zip, factor 3", 16, 3, 3, 250, 178, 40, 2, 40.0},
        {"gray8, factor 5", 8, 1, 1, 301, 211, 30, 1, 40.0},
        {"cmyk8, factor 3", 8, 4, 4, 250, 178, 40, 1, 40.0},
    };
    for (const Large& c : cases) {
        const double full = c.depth == 8 ? 255 : 65535;
        TDoc d;
        d.depth = c.depth;
        d.mode = c.mode;
        d.colorChannels = c.channels;
        Picture want(c.width, c.height, c.channels);
        LargeStack(d, c.width, c.height, c.channels, full, 0.03, &want, true, true);
        // Set after the stack is built, so one run tests one way of storing rows. Folder records
        // carry no channels and are not affected.
        for (TLayer& l : d.layers)
            l.compression = c.compression;
        // Makes sure the case really takes the grid. The factors named above follow from the
        // longer side over twice the thumbnail size, rounded down: 250 / 80 gives 3 and 240 / 48
        // gives 5.
        ASSERT_GT(ThumbMetaLib::LayerGridFactor(c.width, c.height, c.size), 2u) << c.what;
        const imaging::Reduced got = ThumbnailOf(WriteDoc(d), c.size, {});
        uint32_t tw = 0, th = 0;
        ThumbSides(c.width, c.height, c.size, tw, th);
        ASSERT_EQ(got.width, tw) << c.what;
        ASSERT_EQ(got.height, th) << c.what;
        ASSERT_EQ(got.colorChannels, c.channels) << c.what;
        // The reference is blended and laid over white at full size and averaged last. The reader
        // averages first, so the difference measured is the cost of that order.
        const double psnr = PSNR(OverWhite(got), AreaAverage(OverWhite(want), c.width, c.height, tw, th));
        EXPECT_GE(psnr, c.floor) << c.what;
        std::printf("%s: %.2f dB\n", c.what, psnr);
    }
}

TEST(LayerCompositeTest, ALargeCanvasAgainstImageMagicksFlattening)
{
    // 2400 x 1800 without a composite: normal, multiply and screen layers, some reaching
    // past the canvas; ImageMagick flattens the same layers over white and Pillow
    // averages its picture to the thumbnail's sides (box filter). (ImageMagick refuses
    // this writer's masks and folders; the formulas above cover them.)
    if (ThumbMetaLib::testing::Shell("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "Pillow missing";
    ThumbMetaLib::testing::TempFolder folder;
    const uint32_t w = 2400, h = 1800, size = 256;
    TDoc d;
    // No expected picture is asked for, as ImageMagick supplies it. The slow wave of 0.004 makes
    // about one and a half periods of the first channel across 2400 columns.
    LargeStack(d, w, h, 3, 255, 0.004, nullptr, false, false);
    d.layers[1].compression = 0;  // raw and RLE channels side by side
    const std::string path = folder.File("large.psd");
    const std::vector<uint8_t> bytes = WriteDoc(d);
    ThumbMetaLib::testing::WriteBytes(path, bytes);
    uint32_t tw = 0, th = 0;
    ThumbSides(w, h, size, tw, th);
    const std::string flat = folder.File("flat.ppm"), small = folder.File("small.ppm");
    ASSERT_EQ(ThumbMetaLib::testing::Shell("convert-im6.q16 '" + path + "' -background white -flatten -depth 8 '" +
                                           flat + "'"),
              0);
    ASSERT_EQ(ThumbMetaLib::testing::Shell("/usr/bin/python3 -c \"from PIL import Image; "
                                           "Image.open('" +
                                           flat + "').convert('RGB').resize((" + std::to_string(tw) + ", " +
                                           std::to_string(th) + "), Image.BOX).save(open('" + small +
                                           "', 'wb'), 'PPM')\""),
              0);
    std::vector<uint8_t> ppm = ThumbMetaLib::testing::ReadBytes(small);
    // The thumbnail is 256 x 192, so the samples are the last 147,456 bytes of the file. Counting
    // from the end avoids parsing the text header, whose length depends on the numbers in it.
    const size_t samples = size_t(tw) * th * 3;
    ASSERT_GE(ppm.size(), samples);
    ppm.erase(ppm.begin(), ppm.end() - long(samples));  // the header
    std::vector<std::vector<double>> want(3, std::vector<double>(size_t(tw) * th));
    for (size_t i = 0; i < size_t(tw) * th; ++i)
        for (int c = 0; c < 3; ++c)
            want[c][i] = ppm[i * 3 + c];
    // Everything the reading holds is reserved first. At full size the canvas alone is
    // four planes of w x h; on the grid (the canvas reduced by 2400 / 512 = 4) the whole
    // reading stays below half of that.
    uint64_t reserved = 0;
    // This callback adds up and never refuses, so the sum is the total asked for during the
    // reading and not the most held at one time.
    const imaging::Reduced got = ThumbnailOf(bytes, size, [&](uint64_t n) { reserved += n; });
    ASSERT_EQ(got.width, tw);
    ASSERT_EQ(got.height, th);
    const double psnr = PSNR(OverWhite(got), want);
    std::printf("2400 x 1800 against ImageMagick: %.2f dB, %.2f MB reserved\n", psnr, reserved / 1048576.0);
    EXPECT_GE(psnr, 40.0);
    // The factor is checked along with the total, so that a low figure is known to come from the
    // grid. The bound is 2400 * 1800 * 2 = 8,640,000 bytes.
    EXPECT_EQ(ThumbMetaLib::LayerGridFactor(w, h, size), 4u);
    EXPECT_LT(reserved, uint64_t(w) * h * 2);
}

}  // namespace
