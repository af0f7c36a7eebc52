#pragma once
// Byte-level helpers shared by the readers of layered-image documents: big-endian
// words, PackBits rows and the row prediction of zlib-compressed data.

#include "platform/imaging/Document.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::imaging {

inline uint16_t Be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t Be64(const uint8_t* p)
{
    return uint64_t(Be32(p)) << 32 | Be32(p + 4);
}

[[noreturn]] inline void Fail(const char* what)
{
    throw DocumentError(what);
}

// PackBits into exactly `size` bytes; false when the data runs out or overflows.
inline bool UnpackBits(const uint8_t* in, uint64_t inSize, uint8_t* out, uint64_t size)
{
    uint64_t i = 0, o = 0;
    while (o < size) {
        if (i >= inSize)
            return false;
        const int8_t n = int8_t(in[i++]);
        if (n >= 0) {
            const uint64_t run = uint64_t(n) + 1;
            if (run > size - o || run > inSize - i)
                return false;
            std::memcpy(out + o, in + i, run);
            i += run;
            o += run;
        } else if (n != -128) {
            const uint64_t run = uint64_t(1 - n);
            if (run > size - o || i >= inSize)
                return false;
            std::memset(out + o, in[i++], run);
            o += run;
        }
    }
    return true;
}

// Undoes the row prediction of compression 3 in place.
inline void Unpredict(uint8_t* row, uint32_t width, uint32_t depth, std::vector<uint8_t>& scratch)
{
    if (depth == 8) {
        for (uint32_t x = 1; x < width; ++x)
            row[x] = uint8_t(row[x] + row[x - 1]);
    } else if (depth == 16) {
        for (uint32_t x = 1; x < width; ++x) {
            const uint16_t v = uint16_t(Be16(row + 2 * x) + Be16(row + 2 * (x - 1)));
            row[2 * x] = uint8_t(v >> 8);
            row[2 * x + 1] = uint8_t(v);
        }
    } else if (depth == 32) {
        // Bytes are differenced across the row, then stored byte plane by byte plane.
        const uint64_t n = uint64_t(width) * 4;
        for (uint64_t i = 1; i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - 1]);
        scratch.assign(row, row + n);
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t b = 0; b < 4; ++b)
                row[4 * uint64_t(x) + b] = scratch[uint64_t(b) * width + x];
    }
}

// Inflates the zlib stream of `remain` bytes at `offset` into exactly `expected`
// bytes. The compressed bytes are read a chunk at a time: only the output is held whole.
// Inflates exactly `expected` bytes; `stop` is asked between output steps small enough
// that a stop is noticed within milliseconds. The zlib state is released however the
// reading ends, a stop or a read error throwing out of the loop included.
inline bool InflateFrom(Source& source, uint64_t offset, uint64_t remain, uint8_t* out, uint64_t expected,
                        const StopCheck& stop = {})
{
    struct Inflater {
        z_stream z{};
        bool live = false;
        ~Inflater()
        {
            if (live)
                inflateEnd(&z);
        }
    } inflater;
    z_stream& z = inflater.z;
    if (inflateInit(&z) != Z_OK)
        Fail("zlib");
    inflater.live = true;
    // The compressed bytes are read a chunk at a time: only the output is held whole.
    std::vector<uint8_t> in(std::min<uint64_t>(remain, 1u << 20));
    uint64_t consumed = 0;
    uint64_t produced = 0;
    int status = Z_OK;
    while (produced < expected && status == Z_OK) {
        if (z.avail_in == 0) {
            const uint64_t n = std::min<uint64_t>(in.size(), remain - consumed);
            if (n == 0 || !source.ReadAt(offset + consumed, in.data(), n))
                break;
            consumed += n;
            z.next_in = in.data();
            z.avail_in = uInt(n);
        }
        if (stop)
            stop();
        const uint64_t chunk = std::min<uint64_t>(expected - produced, 16u << 20);
        z.next_out = out + produced;
        z.avail_out = uInt(chunk);
        status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            status = Z_OK;  // wants more input
        produced += chunk - z.avail_out;
    }
    return produced == expected;
}

}  // namespace platform::imaging
