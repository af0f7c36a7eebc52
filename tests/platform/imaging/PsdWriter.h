/*
 * Write builds a whole document in memory from a Spec, in file order: header, mode data,
 * resources, layer section, then the compression word and the samples. Resources and layer data
 * are built in buffers of their own first, because their lengths go out before them. Pixel bytes
 * come from the row callback, and Put16, Put32 and PutLength put out numbers high byte first.
 * Version 2 widens the layer lengths to 64 bits and the RLE row counts to 32.
 */
#pragma once
// A small writer of layered-image documents for tests: every mode, depth and
// compression the reader takes, with the section offsets recorded so that tests
// can cut or corrupt a file at a known place.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace psdtest {

// Fields are written as given and not checked against each other, so row must return bytes that
// fit width and depth; RowBytes gives the length.
struct Spec {
    uint32_t version = 1;
    uint32_t width = 7;
    uint32_t height = 5;
    uint32_t depth = 8;
    uint32_t mode = 3;
    uint32_t channels = 3;
    uint32_t compression = 0;
    int16_t layerCount = 0;  // negative: the extra channel is transparency
    std::vector<uint8_t> modeData;
    std::vector<uint8_t> icc;
    std::string xmp;
    uint32_t resolution = 0;  // dots per inch, 0 for none
    // The raw sample bytes of channel c, row y (rowBytes long, big-endian).
    std::function<std::vector<uint8_t>(uint32_t c, uint32_t y)> row;
};

struct Written {
    std::vector<uint8_t> bytes;
    // Entry 0 is the mode data at byte 26, then come resources, layer section and compression
    // word. A fifth entry, the first packed row, exists only for compression 1.
    std::vector<size_t> boundaries;  // start of every section, and of the RLE table and rows
};

// Bits above the low 16 are dropped; Put32 masks its low half all the same.
inline void Put16(std::vector<uint8_t>& o, uint32_t v)
{
    o.push_back(uint8_t(v >> 8));
    o.push_back(uint8_t(v));
}
inline void Put32(std::vector<uint8_t>& o, uint32_t v)
{
    Put16(o, v >> 16);
    Put16(o, v & 0xFFFF);
}
// The narrow form keeps only the low 32 bits of v.
inline void PutLength(std::vector<uint8_t>& o, uint64_t v, bool wide)
{
    if (wide)
        Put32(o, uint32_t(v >> 32));
    Put32(o, uint32_t(v));
}

// Rounds up to whole bytes: 9 samples of 1 bit give (9 + 7) / 8 = 2. The product is taken in 64
// bits so that a huge width cannot overflow it.
inline uint64_t RowBytes(const Spec& s)
{
    return (uint64_t(s.width) * s.depth + 7) / 8;
}

// PackBits with runs for repeated bytes and literals otherwise.
inline std::vector<uint8_t> PackBits(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < in.size()) {
        size_t run = 1;
        while (i + run < in.size() && run < 128 && in[i + run] == in[i])
            ++run;
        // A pair stays in a literal, since a run of two saves nothing. The header byte is 1 - run:
        // 3 gives 0xFE and 128 gives 0x81, so 0x80 is never written.
        if (run >= 3) {
            out.push_back(uint8_t(int8_t(1 - int(run))));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        // The first byte is known not to start a run of three, so it is taken unseen. The literal
        // stops just before three equal bytes: 1 2 5 5 5 becomes 01 01 02, then FE 05.
        size_t lit = 1;
        while (i + lit < in.size() && lit < 128 &&
               !(i + lit + 2 < in.size() && in[i + lit] == in[i + lit + 1] && in[i + lit] == in[i + lit + 2]))
            ++lit;
        out.push_back(uint8_t(lit - 1));
        out.insert(out.end(), in.begin() + long(i), in.begin() + long(i + lit));
        i += lit;
    }
    return out;
}

inline Written Write(const Spec& s)
{
    Written w;
    auto& o = w.bytes;
    const bool wide = s.version == 2;
    o.insert(o.end(), {'8', 'B', 'P', 'S'});
    Put16(o, s.version);
    o.insert(o.end(), 6, 0);
    Put16(o, s.channels);
    Put32(o, s.height);
    Put32(o, s.width);
    Put16(o, s.depth);
    Put16(o, s.mode);
    w.boundaries.push_back(o.size());
    // This length stays 32 bits wide in version 2 as well.
    Put32(o, uint32_t(s.modeData.size()));
    o.insert(o.end(), s.modeData.begin(), s.modeData.end());
    w.boundaries.push_back(o.size());
    std::vector<uint8_t> res;
    auto resource = [&](uint16_t id, const std::vector<uint8_t>& data) {
        res.insert(res.end(), {'8', 'B', 'I', 'M'});
        Put16(res, id);
        Put16(res, 0);  // empty name, padded
        // The length leaves out the pad byte added below: 3 bytes of data record 3 but take up 4.
        Put32(res, uint32_t(data.size()));
        res.insert(res.end(), data.begin(), data.end());
        if (data.size() & 1)
            res.push_back(0);
    };
    if (s.resolution) {
        std::vector<uint8_t> r;
        // Fixed point with 16 fraction bits: 72 becomes 0x00480000.
        Put32(r, s.resolution << 16);
        Put16(r, 1);
        Put16(r, 1);
        Put32(r, s.resolution << 16);
        Put16(r, 1);
        Put16(r, 1);
        resource(1005, r);
    }
    if (!s.icc.empty())
        resource(1039, s.icc);
    if (!s.xmp.empty())
        resource(1060, std::vector<uint8_t>(s.xmp.begin(), s.xmp.end()));
    Put32(o, uint32_t(res.size()));
    o.insert(o.end(), res.begin(), res.end());
    w.boundaries.push_back(o.size());
    if (s.layerCount) {
        std::vector<uint8_t> info;
        // The cast keeps the two's complement bits, so -1 is written as 0xFFFF. The info block
        // holds this count and no layer records.
        Put16(info, uint16_t(s.layerCount));
        std::vector<uint8_t> layer;
        PutLength(layer, info.size(), wide);
        layer.insert(layer.end(), info.begin(), info.end());
        Put32(layer, 0);  // global mask
        PutLength(o, layer.size(), wide);
        o.insert(o.end(), layer.begin(), layer.end());
    } else {
        PutLength(o, 0, wide);
    }
    w.boundaries.push_back(o.size());
    Put16(o, s.compression);
    std::vector<std::vector<uint8_t>> rows;
    // Rows are planar: all of channel 0 from the top down, then channel 1, so row y of channel c
    // is at c * height + y.
    for (uint32_t c = 0; c < s.channels; ++c)
        for (uint32_t y = 0; y < s.height; ++y)
            rows.push_back(s.row(c, y));
    if (s.compression == 0) {
        for (auto& r : rows)
            o.insert(o.end(), r.begin(), r.end());
    } else if (s.compression == 1) {
        // Every row is packed before any is written, because the table of packed lengths precedes
        // the data.
        std::vector<std::vector<uint8_t>> packed;
        for (auto& r : rows)
            packed.push_back(PackBits(r));
        for (auto& p : packed)
            wide ? Put32(o, uint32_t(p.size())) : Put16(o, uint32_t(p.size()));
        w.boundaries.push_back(o.size());
        for (auto& p : packed)
            o.insert(o.end(), p.begin(), p.end());
    } else {
        std::vector<uint8_t> all;
        // Each row is a copy, so prediction changes it without touching rows. All channels then
        // form a single zlib stream.
        for (auto r : rows) {
            if (s.compression == 3) {
                if (s.depth == 8) {
                    // Goes from the end so that r[x - 1] is still the original value: 10 12 15
                    // becomes 10 2 3.
                    for (size_t x = r.size() - 1; x >= 1; --x)
                        r[x] = uint8_t(r[x] - r[x - 1]);
                } else if (s.depth == 16) {
                    for (size_t x = s.width - 1; x >= 1; --x) {
                        // The difference is taken between whole samples modulo 65536, so a borrow
                        // crosses from low to high byte.
                        uint16_t v = uint16_t((r[2 * x] << 8 | r[2 * x + 1]) - (r[2 * x - 2] << 8 | r[2 * x - 1]));
                        r[2 * x] = uint8_t(v >> 8);
                        r[2 * x + 1] = uint8_t(v);
                    }
                } else {
                    // Other depths are handled as four-byte samples. The high bytes of the row
                    // come first, then each lower byte in turn: at width 7, sample 0 lands at 0,
                    // 7, 14 and 21. The differences then run across the plane edges too.
                    std::vector<uint8_t> planes(r.size());
                    for (uint32_t x = 0; x < s.width; ++x)
                        for (uint32_t b = 0; b < 4; ++b)
                            planes[b * s.width + x] = r[4 * x + b];
                    for (size_t i = planes.size() - 1; i >= 1; --i)
                        planes[i] = uint8_t(planes[i] - planes[i - 1]);
                    r = planes;
                }
            }
            all.insert(all.end(), r.begin(), r.end());
        }
        // n goes in as the room available and comes back as the size used, so only n bytes are
        // appended.
        uLongf n = compressBound(all.size());
        std::vector<uint8_t> z(n);
        compress(z.data(), &n, all.data(), all.size());
        o.insert(o.end(), z.begin(), z.begin() + long(n));
    }
    return w;
}

}  // namespace psdtest
