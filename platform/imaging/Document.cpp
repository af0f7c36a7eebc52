#include "platform/imaging/Document.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::imaging {
namespace {

uint16_t Be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint64_t Be64(const uint8_t* p)
{
    return uint64_t(Be32(p)) << 32 | Be32(p + 4);
}

[[noreturn]] void Fail(const char* what)
{
    throw DocumentError(what);
}

// Sample x of a row of the given depth, as a value 0..255 before rounding.
float Sample8(const uint8_t* row, uint32_t depth, uint32_t x)
{
    switch (depth) {
        case 1: return (row[x >> 3] >> (7 - (x & 7)) & 1) ? 0.0f : 255.0f;  // a set bit is black
        case 8: return row[x];
        case 16: return float(Be16(row + 2 * uint64_t(x))) * (255.0f / 65535.0f);
        default: {
            uint32_t bits = Be32(row + 4 * uint64_t(x));
            float v;
            std::memcpy(&v, &bits, 4);
            if (!(v > 0.0f))  // NaN too
                return 0.0f;
            return v >= 1.0f ? 255.0f : v * 255.0f;
        }
    }
}

// PackBits into exactly `size` bytes; false when the data runs out or overflows.
bool UnpackBits(const uint8_t* in, uint64_t inSize, uint8_t* out, uint64_t size)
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
void Unpredict(uint8_t* row, uint32_t width, uint32_t depth, std::vector<uint8_t>& scratch)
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

}  // namespace

bool MemorySource::ReadAt(uint64_t offset, void* buffer, uint64_t count)
{
    if (offset > size || count > size - offset)
        return false;
    std::memcpy(buffer, data + offset, count);
    return true;
}

std::string Sniff(const uint8_t* b, uint64_t count)
{
    if (count < 32)
        return {};
    if (std::memcmp(b, "8BPS", 4) == 0 && b[4] == 0 && (b[5] == 1 || b[5] == 2))
        return b[5] == 1 ? "PSD" : "PSB";
    if ((b[0] == 'I' && b[1] == 'I' && b[2] == '*') || (b[0] == 'M' && b[1] == 'M' && b[3] == '*'))
        return "TIFF";
    return {};
}

Document::Document(Source& src, ReserveBytes reserveBytes, StopCheck stopCheck)
    : source(src), reserve(std::move(reserveBytes)), stop(std::move(stopCheck))
{
    fileSize = source.Size();
    ReadHeader();
    uint64_t at = 26;
    uint8_t word[8];
    // Colour-mode data: the palette of indexed documents; skipped otherwise.
    if (!source.ReadAt(at, word, 4))
        Fail("cut in the colour-mode data");
    const uint64_t modeData = Be32(word);
    at += 4;
    if (modeData > fileSize - at)
        Fail("colour-mode data beyond the file");
    if (mode == kModeIndexed) {
        if (modeData < 768)
            Fail("indexed document without a palette");
        palette.resize(768);
        if (!source.ReadAt(at, palette.data(), 768))
            Fail("cut in the palette");
    }
    at += modeData;
    if (!source.ReadAt(at, word, 4))
        Fail("cut in the image resources");
    const uint64_t resourceLength = Be32(word);
    at += 4;
    if (resourceLength > fileSize - at)
        Fail("image resources beyond the file");
    ReadResources(at, resourceLength);
    at += resourceLength;
    // Layer and mask information: only the sign of the layer count is used.
    const uint32_t lengthBytes = version == 2 ? 8 : 4;
    if (!source.ReadAt(at, word, lengthBytes))
        Fail("cut in the layer section");
    const uint64_t layerLength = version == 2 ? Be64(word) : Be32(word);
    at += lengthBytes;
    if (layerLength > fileSize - at)
        Fail("layer section beyond the file");
    if (layerLength >= lengthBytes + 2) {
        uint8_t info[10];
        if (!source.ReadAt(at, info, lengthBytes + 2))
            Fail("cut in the layer section");
        const uint64_t infoLength = version == 2 ? Be64(info) : Be32(info);
        if (infoLength >= 2 && int16_t(Be16(info + lengthBytes)) < 0)
            transparency = channels > ColorChannels() && mode != kModeMultichannel;
    }
    at += layerLength;
    PrepareImageData(at);
}

void Document::Reserve(uint64_t bytes) const
{
    if (reserve)
        reserve(bytes);
}

void Document::AskStop() const
{
    if (stop)
        stop();
}

void Document::ReadHeader()
{
    uint8_t h[26];
    if (!source.ReadAt(0, h, sizeof h))
        Fail("cut in the header");
    if (std::memcmp(h, "8BPS", 4) != 0)
        Fail("not a layered-image document");
    version = Be16(h + 4);
    if (version != 1 && version != 2)
        Fail("unknown version");
    channels = Be16(h + 12);
    height = Be32(h + 14);
    width = Be32(h + 18);
    depth = Be16(h + 22);
    mode = Be16(h + 24);
    const uint32_t maxSide = version == 2 ? kMaxSidePSB : kMaxSidePSD;
    if (channels < 1 || channels > kMaxChannels)
        Fail("bad channel count");
    if (width < 1 || height < 1 || width > maxSide || height > maxSide)
        Fail("bad sides");
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32)
        Fail("bad depth");
    switch (mode) {
        case kModeBitmap:
            if (depth != 1)
                Fail("bitmap documents have one bit");
            break;
        case kModeGray:
        case kModeIndexed:
        case kModeRGB:
        case kModeCMYK:
        case kModeMultichannel:
        case kModeDuotone:
        case kModeLab:
            if (depth == 1)
                Fail("one bit only in bitmap documents");
            break;
        default: Fail("unknown colour mode");
    }
    if (mode == kModeIndexed && depth != 8)
        Fail("indexed documents have eight bits");
    if (channels < ColorChannels())
        Fail("too few channels for the mode");
    rowBytes = (uint64_t(width) * depth + 7) / 8;
}

uint32_t Document::ColorChannels() const
{
    switch (mode) {
        case kModeRGB:
        case kModeLab: return 3;
        case kModeCMYK: return 4;
        default: return 1;
    }
}

void Document::ReadResources(uint64_t offset, uint64_t length)
{
    uint64_t at = 0;
    while (length - at >= 12) {
        uint8_t head[8];
        if (!source.ReadAt(offset + at, head, 7))
            Fail("cut in a resource");
        const uint16_t id = Be16(head + 4);
        const uint64_t nameBytes = (uint64_t(head[6]) + 2) & ~uint64_t(1);  // length byte + name, even
        at += 6 + nameBytes;
        if (at > length || length - at < 4)
            Fail("resource beyond its section");
        if (!source.ReadAt(offset + at, head, 4))
            Fail("cut in a resource");
        const uint64_t size = Be32(head);
        at += 4;
        if (size > length - at)
            Fail("resource beyond its section");
        std::vector<uint8_t>* keep = nullptr;
        std::vector<uint8_t> resolutionBytes;
        if (id == 1039)
            keep = &icc;
        else if (id == 1060)
            keep = &xmp;
        else if (id == 1005 && size >= 4)
            keep = &resolutionBytes;
        if (keep && size <= kMaxResourceBytes) {
            keep->resize(id == 1005 ? 4 : size_t(size));
            if (!source.ReadAt(offset + at, keep->data(), keep->size()))
                Fail("cut in a resource");
            if (id == 1005)
                resolution = Be32(resolutionBytes.data()) / 65536.0;  // 16.16 fixed
        }
        at += size + (size & 1);
        if (at > length)
            break;  // the pad byte of the last resource may be missing
    }
}

void Document::PrepareImageData(uint64_t offset)
{
    uint8_t word[2];
    if (!source.ReadAt(offset, word, 2))
        Fail("no composite image");
    compression = Be16(word);
    offset += 2;
    const uint64_t remain = fileSize - offset;
    const uint64_t planeRows = uint64_t(channels) * height;
    if (compression == 0) {
        if (rowBytes * planeRows > remain)
            Fail("raw composite beyond the file");
        dataOffset = offset;
    } else if (compression == 1) {
        const uint64_t countBytes = version == 2 ? 4 : 2;
        if (planeRows * countBytes > remain)
            Fail("RLE row counts beyond the file");
        // A row's count read from the file, kept as 32 bits, and one packed row.
        Reserve(planeRows * (countBytes + 4) + 2 * rowBytes + 2);
        std::vector<uint8_t> table(planeRows * countBytes);
        if (!source.ReadAt(offset, table.data(), table.size()))
            Fail("cut in the RLE row counts");
        rowCounts.resize(planeRows);
        uint64_t total = 0;
        // A header byte per single literal byte is the worst any encoder writes.
        const uint64_t maxRow = 2 * rowBytes + 2;
        for (uint64_t i = 0; i < planeRows; ++i) {
            const uint64_t n = countBytes == 4 ? Be32(&table[4 * i]) : Be16(&table[2 * i]);
            if (n > maxRow)
                Fail("RLE row count beyond a row");
            rowCounts[i] = uint32_t(n);
            total += n;
        }
        dataOffset = offset + table.size();
        if (total > fileSize - dataOffset)
            Fail("RLE rows beyond the file");
        nextRow.assign(channels, 0);
        nextOffset.resize(channels);
        uint64_t at = dataOffset;
        for (uint32_t c = 0; c < channels; ++c) {
            nextOffset[c] = at;
            for (uint32_t y = 0; y < height; ++y)
                at += rowCounts[uint64_t(c) * height + y];
        }
        packed.resize(maxRow);
    } else if (compression == 2 || compression == 3) {
        const uint64_t expected = rowBytes * planeRows;
        if (expected > kMaxInflatedBytes)
            Fail("compressed composite too large");
        // Deflate cannot pack more than 1032 bytes into one: a short stream cannot
        // hold a large image, whatever the header says.
        if (expected > remain * 1032 + 1024)
            Fail("compressed composite beyond the file");
        // The whole image inflated, a chunk of the stream, and zlib's window.
        Reserve(expected + std::min<uint64_t>(remain, 1u << 20) + (64u << 10));
        inflated.resize(expected);
        // Ended however the reading ends: a stop or a read error throws out of the loop.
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
        // The compressed bytes are read a chunk at a time: only the image is held whole.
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
            AskStop();
            // Small enough output steps that the stop check is asked every few milliseconds.
            const uint64_t chunk = std::min<uint64_t>(expected - produced, 16u << 20);
            z.next_out = inflated.data() + produced;
            z.avail_out = uInt(chunk);
            status = inflate(&z, Z_NO_FLUSH);
            if (status == Z_BUF_ERROR && z.avail_in == 0)
                status = Z_OK;  // wants more input
            produced += chunk - z.avail_out;
        }
        if (produced != expected)
            Fail("compressed composite ends early");
        if (compression == 3) {
            std::vector<uint8_t> scratch;
            for (uint64_t r = 0; r < planeRows; ++r) {
                if (r % 256 == 0)
                    AskStop();
                Unpredict(inflated.data() + r * rowBytes, width, depth, scratch);
            }
        }
    } else {
        Fail("unknown compression");
    }
}

void Document::ReadRow(uint32_t channel, uint32_t row, uint8_t* out)
{
    const uint64_t index = uint64_t(channel) * height + row;
    switch (compression) {
        case 0:
            if (!source.ReadAt(dataOffset + index * rowBytes, out, rowBytes))
                Fail("cut in the composite");
            return;
        case 1: {
            if (nextRow[channel] != row)
                Fail("rows out of order");
            const uint32_t n = rowCounts[index];
            if (!source.ReadAt(nextOffset[channel], packed.data(), n))
                Fail("cut in the composite");
            if (!UnpackBits(packed.data(), n, out, rowBytes))
                Fail("bad RLE row");
            nextOffset[channel] += n;
            ++nextRow[channel];
            return;
        }
        default: std::memcpy(out, inflated.data() + index * rowBytes, rowBytes); return;
    }
}

Reduced Document::Reduce(uint32_t size)
{
    Reduced r;
    uint32_t tw = width, th = height;
    if (size > 0 && (width > size || height > size)) {
        const double scale = double(size) / double(std::max(width, height));
        tw = std::max<uint32_t>(1, uint32_t(std::lround(width * scale)));
        th = std::max<uint32_t>(1, uint32_t(std::lround(height * scale)));
        tw = std::min(tw, size);
        th = std::min(th, size);
    }
    if (uint64_t(tw) * th > kMaxOutputPixels)
        Fail("image too large");
    r.width = tw;
    r.height = th;
    // Source channels read, and output planes made from them.
    uint32_t read = ColorChannels();
    uint32_t colorOut = read;
    r.mode = mode;
    switch (mode) {
        case kModeBitmap:
        case kModeDuotone:
        case kModeMultichannel: r.mode = kModeGray; break;
        case kModeIndexed:
            r.mode = kModeRGB;
            colorOut = 3;
            break;
        default: break;
    }
    r.colorChannels = colorOut;
    r.transparency = transparency;
    if (transparency)
        ++read;
    const uint32_t outPlanes = colorOut + (transparency ? 1 : 0);
    // The output planes, the column maps, the sums of a row of output and one source row.
    Reserve(uint64_t(outPlanes) * tw * th + uint64_t(width) * 4 + (uint64_t(tw) + 1) * 8 +
            uint64_t(outPlanes) * tw * 8 + rowBytes);
    r.planes.assign(outPlanes, std::vector<uint8_t>(uint64_t(tw) * th));

    // Column x of the source falls into output column x * tw / width.
    std::vector<uint32_t> column(width);
    std::vector<uint32_t> columnCount(tw, 0);
    for (uint32_t x = 0; x < width; ++x) {
        column[x] = uint32_t(uint64_t(x) * tw / width);
        ++columnCount[column[x]];
    }
    std::vector<uint32_t> columnStart(uint64_t(tw) + 1, width);
    for (uint32_t x = width; x-- > 0;)
        columnStart[column[x]] = x;
    std::vector<double> sums(uint64_t(outPlanes) * tw, 0.0);
    std::vector<uint8_t> rowBuffer(rowBytes);
    uint32_t rowsInSum = 0;
    uint32_t outRow = 0;
    for (uint32_t y = 0; y < height; ++y) {
        AskStop();
        for (uint32_t c = 0; c < read; ++c) {
            ReadRow(c, y, rowBuffer.data());
            if (mode == kModeIndexed && c == 0) {
                for (uint32_t x = 0; x < width; ++x) {
                    const uint8_t i = rowBuffer[x];
                    for (uint32_t p = 0; p < 3; ++p)
                        sums[uint64_t(p) * tw + column[x]] += palette[p * 256 + i];
                }
                continue;
            }
            const uint32_t plane = c < ColorChannels() ? c : colorOut;
            double* s = &sums[uint64_t(plane) * tw];
            const uint8_t* row = rowBuffer.data();
            if (depth == 8) {
                // Output columns cover runs of source columns: sum each run in integers.
                for (uint32_t o = 0; o < tw; ++o) {
                    uint64_t t = 0;
                    for (uint32_t x = columnStart[o]; x < columnStart[o + 1]; ++x)
                        t += row[x];
                    s[o] += double(t);
                }
            } else if (depth == 16) {
                for (uint32_t o = 0; o < tw; ++o) {
                    uint64_t t = 0;
                    for (uint32_t x = columnStart[o]; x < columnStart[o + 1]; ++x)
                        t += Be16(row + 2 * uint64_t(x));
                    s[o] += double(t) * (255.0 / 65535.0);
                }
            } else {
                for (uint32_t x = 0; x < width; ++x)
                    s[column[x]] += Sample8(row, depth, x);
            }
        }
        ++rowsInSum;
        const uint32_t target = uint32_t(uint64_t(y + 1) * th / height);
        if (target > outRow || y + 1 == height) {
            for (uint32_t p = 0; p < outPlanes; ++p) {
                uint8_t* out = &r.planes[p][uint64_t(outRow) * tw];
                double* s = &sums[uint64_t(p) * tw];
                for (uint32_t x = 0; x < tw; ++x) {
                    const double v = s[x] / (double(columnCount[x]) * rowsInSum);
                    out[x] = uint8_t(std::clamp(v + 0.5, 0.0, 255.0));
                    s[x] = 0;
                }
            }
            rowsInSum = 0;
            ++outRow;
        }
    }
    return r;
}

}  // namespace platform::imaging
