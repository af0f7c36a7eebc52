/*
 * Walks the sections of a PSD or PSB document in file order and shrinks its stored composite to
 * 8-bit planes. Each section starts where the one before it ends, and the mode, depth and
 * transparency found early decide how later bytes are read. Construction leaves the pixels
 * reachable as raw offsets, per-channel RLE cursors or one inflated buffer, and ReadRow hides
 * which of them applies. Reduce and ReduceCanvas both feed ReduceFrom, which pulls rows from top
 * to bottom and averages them. Bad sections end in Fail, but a layer block that cannot be followed
 * merely leaves the layer range unset.
 */
#include "platform/imaging/Document.h"
#include "platform/imaging/DocumentBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::imaging {
namespace {

// Sample x of a row of the given depth, as a value 0..255 before rounding.
float Sample8(const uint8_t* row, uint32_t depth, uint32_t x)
{
    switch (depth) {
        // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 and shifts it right by 7
        // - 2 = 5.
        case 1: return (row[x >> 3] >> (7 - (x & 7)) & 1) ? 0.0f : 255.0f;  // a set bit is black
        case 8: return row[x];
        case 16: return float(Be16(row + 2 * uint64_t(x))) * (255.0f / 65535.0f);
        default: {
            // The sample is a big-endian IEEE float. Its bytes are put in order as an integer
            // first, then the bits are copied into a float, which avoids an aliased pointer cast.
            uint32_t bits = Be32(row + 4 * uint64_t(x));
            float v;
            std::memcpy(&v, &bits, 4);
            if (!(v > 0.0f))  // NaN too
                return 0.0f;
            // Values above 1.0, infinity included, saturate at white, so one very bright sample
            // cannot dominate the average of its output pixel.
            return v >= 1.0f ? 255.0f : v * 255.0f;
        }
    }
}

}  // namespace

bool MemorySource::ReadAt(uint64_t offset, void* buffer, uint64_t count)
{
    // Comparing count with the room left, rather than adding it to offset, keeps a huge offset or
    // count from wrapping around and passing. Reading zero bytes exactly at the end succeeds.
    if (offset > size || count > size - offset)
        return false;
    if (count > 0)  // an empty buffer may have no address
        std::memcpy(buffer, data + offset, count);
    return true;
}

std::string Sniff(const uint8_t* b, uint64_t count)
{
    // The caller has to supply at least 32 bytes even though the tests look at six at most; a
    // shorter buffer gets the empty answer.
    if (count < 32)
        return {};
    if (std::memcmp(b, "8BPS", 4) == 0 && b[4] == 0 && (b[5] == 1 || b[5] == 2))
        return b[5] == 1 ? "PSD" : "PSB";
    // TIFF's magic number 42 is the character '*'. Little-endian files store it low byte first, at
    // b[2]; big-endian files have it at b[3].
    if ((b[0] == 'I' && b[1] == 'I' && b[2] == '*') || (b[0] == 'M' && b[1] == 'M' && b[3] == '*'))
        return "TIFF";
    return {};
}

Document::Document(Source& src, ReserveBytes reserveBytes, StopCheck stopCheck)
    : source(src), reserve(std::move(reserveBytes)), stop(std::move(stopCheck))
{
    fileSize = source.Size();
    // Must run first: the mode, version, channel count and row size it sets are used by every
    // section below. The header takes 26 bytes, so the next section starts there.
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
        // The palette is planar: 256 reds, then 256 greens, then 256 blues, 768 bytes in all.
        // Anything after them in the section is skipped by the advance of at below.
        if (modeData < 768)
            Fail("indexed document without a palette");
        palette.resize(768);
        if (!source.ReadAt(at, palette.data(), 768))
            Fail("cut in the palette");
    } else if (mode == kModeDuotone && modeData > 0 && modeData <= kMaxResourceBytes) {
        duotone.resize(modeData);
        if (!source.ReadAt(at, duotone.data(), modeData))
            Fail("cut in the duotone inks");
    }
    // Advances by the declared length, not by what was kept, so mode data that was ignored or read
    // in part still leaves at on the next section.
    at += modeData;
    if (!source.ReadAt(at, word, 4))
        Fail("cut in the image resources");
    const uint64_t resourceLength = Be32(word);
    at += 4;
    if (resourceLength > fileSize - at)
        Fail("image resources beyond the file");
    ReadResources(at, resourceLength);
    at += resourceLength;
    // Version 2 widens the layer section's length to 8 bytes; the colour-mode and resource lengths
    // above stay at 4 in both versions.
    const uint32_t lengthBytes = version == 2 ? 8 : 4;
    if (!source.ReadAt(at, word, lengthBytes))
        Fail("cut in the layer section");
    const uint64_t layerLength = version == 2 ? Be64(word) : Be32(word);
    at += lengthBytes;
    if (layerLength > fileSize - at)
        Fail("layer section beyond the file");
    // Has to come before the spot channels are picked, since it decides whether the first extra
    // channel is transparency.
    FindLayers(at, at + layerLength);
    at += layerLength;
    spotChannels.clear();
    // Cannot wrap below zero: ReadHeader demands enough colour channels, and TakeLayerInfo sets
    // transparency only when a further channel exists.
    const uint32_t extra = channels - ColorChannels() - (transparency ? 1 : 0);
    if (mode == kModeGray || mode == kModeRGB || mode == kModeCMYK) {
        // The file may describe more inks than it has channels, so the index is held below both
        // counts. That keeps the channel numbers Reduce derives from it inside the image.
        for (uint32_t i = 0; i < inks.size() && i < extra; ++i)
            if (inks[i].kind == kInkSpot)
                spotChannels.push_back(i);
    }
    // A document saved without its composite ends where the composite would begin;
    // its layers can stand in for it. A composite that is there but cut or damaged
    // makes the document damaged.
    if (fileSize - at < 2 && layerEnd > layerBegin) {
        // The compression word alone needs two bytes, so fewer means nothing was stored.
        // PrepareImageData is skipped, leaving no row source set up, and Reduce checks this flag
        // before it reads any row.
        compositeStored = false;
        return;
    }
    PrepareImageData(at);
}

// Looks for the layers in the ordinary layer info block first, then in the tagged blocks behind
// the global mask. It returns quietly when a length does not fit, because the composite can still
// be read without layers.
void Document::FindLayers(uint64_t at, uint64_t end)
{
    // The layer info block: its length, then the layer count (negative when the first
    // extra channel is the composite's transparency).
    const uint32_t lengthBytes = version == 2 ? 8 : 4;
    uint8_t info[10];
    if (end - at < lengthBytes || !source.ReadAt(at, info, lengthBytes))
        return;
    const uint64_t infoLength = version == 2 ? Be64(info) : Be32(info);
    at += lengthBytes;
    if (infoLength >= 2) {
        // A length running past the section is cut to it instead of refused, so the records that
        // are present can still be tried.
        TakeLayerInfo(at, std::min(infoLength, end - at));
        return;
    }
    at += infoLength;
    // Deep documents keep their layers in a block after the global mask instead.
    if (end - at < 4 || !source.ReadAt(at, info, 4))
        return;
    const uint64_t maskLength = Be32(info);
    if (maskLength > end - at - 4)
        return;
    at += 4 + maskLength;
    // Twelve bytes are the smallest block header: signature, key and a 4-byte length.
    while (end - at >= 12) {
        uint8_t head[16];
        if (!source.ReadAt(at, head, 8))
            return;
        const uint32_t signature = Be32(head);
        if (signature != 0x3842494D && signature != 0x38423634) {  // "8BIM", "8B64"
            ++at;                                                  // padding a writer left uncounted
            continue;
        }
        const uint32_t key = Be32(head + 4);
        const bool layersKey = key == 0x4C723136 || key == 0x4C723332 || key == 0x4C617972;  // Lr16, Lr32, Layr
        const uint32_t wide = version == 2 && (layersKey || key == 0x4C4D736B) ? 8 : 4;      // LMsk
        if (end - at - 8 < wide || !source.ReadAt(at + 8, head + 8, wide))
            return;
        const uint64_t length = wide == 8 ? Be64(head + 8) : Be32(head + 8);
        at += 8 + wide;
        if (length > end - at)
            return;  // the stored composite stays readable; the layers are lost
        if (layersKey && length >= 2) {
            // Some writers put the block's length again in front of the layer count.
            uint8_t inner[4];
            // The first four bytes count as a repeated length only if they match the rest of the
            // block to within three bytes of padding. For a block of 100 bytes, values 93 to 96
            // qualify; otherwise those bytes are taken as the layer count and the start of the
            // first record.
            if (length >= 6 && source.ReadAt(at, inner, 4) && Be32(inner) <= length - 4 && Be32(inner) + 7 >= length) {
                TakeLayerInfo(at + 4, length - 4);
                return;
            }
            TakeLayerInfo(at, length);
            return;
        }
        // No padding is added here. If the next block starts a few bytes later, the signature
        // search at the top of the loop steps over the gap one byte at a time.
        at += length;
    }
}

void Document::TakeLayerInfo(uint64_t at, uint64_t length)
{
    uint8_t count[2];
    if (length < 2 || !source.ReadAt(at, count, 2))
        return;
    // The count is a signed 16-bit number: 0xFFFD means -3, three layers plus a transparency
    // channel. The sign is ignored when no channel is left for it, and in multichannel documents.
    if (int16_t(Be16(count)) < 0)
        transparency = channels > ColorChannels() && mode != kModeMultichannel;
    // The range starts at the count itself, not behind it, so whoever reads the layers reads the
    // count again.
    layerBegin = at;
    layerEnd = at + length;
}

void Document::ReadDisplayInfo(const std::vector<uint8_t>& bytes, bool versioned)
{
    // One record per extra channel: colour space, four components, opacity, kind,
    // and in the older form a pad byte.
    const uint64_t start = versioned ? 4 : 0;
    const uint64_t step = versioned ? 13 : 14;
    // A later record replaces an earlier one completely; entries are not merged.
    inks.clear();
    // Asks for 13 bytes even where the step is 14, so the last record of the older form is still
    // accepted without its pad byte.
    for (uint64_t at = start; at + 13 <= bytes.size() && inks.size() < kMaxChannels; at += step) {
        ChannelInk ink;
        ink.space = Be16(&bytes[at]);
        for (uint32_t i = 0; i < 4; ++i)
            ink.color[i] = Be16(&bytes[at + 2 + 2 * i]);
        ink.opacity = std::min<uint16_t>(Be16(&bytes[at + 10]), 100);
        ink.kind = bytes[at + 12];
        inks.push_back(ink);
    }
}

std::vector<ChannelInk> Document::SpotInks() const
{
    std::vector<ChannelInk> out;
    // The indices were held below inks.size() when the constructor chose them, so no check is
    // needed here. The order matches Reduced::spots.
    for (uint32_t i : spotChannels)
        out.push_back(inks[i]);
    return out;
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
    // These limits keep the later 64-bit products from overflowing: at most 56 * 300000 plane rows
    // of 1200000 bytes each is about 2 * 10^13.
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
    // Relies on the switch above having accepted the mode, since ColorChannels answers 1 for a
    // mode it does not list.
    if (channels < ColorChannels())
        Fail("too few channels for the mode");
    // Rows are padded to whole bytes: a 1-bit row 10 pixels wide takes (10 + 7) / 8 = 2 bytes.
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
    std::vector<uint8_t> displayInfo;
    std::vector<uint8_t> versionInfo;
    uint64_t at = 0;
    // Twelve bytes are the smallest resource: signature and id (6), an empty padded name (2) and
    // the size (4).
    while (length - at >= 12) {
        uint8_t head[8];
        if (!source.ReadAt(offset + at, head, 7))
            Fail("cut in a resource");
        const uint16_t id = Be16(head + 4);
        // A name of 3 letters gives (3 + 2) & ~1 = 4 bytes, and one of 4 letters gives 6, one of
        // them padding.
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
        else if (id == 1077 || (id == 1007 && inks.empty()))
            keep = &displayInfo;
        else if (id == 1057 && size >= 5)
            keep = &versionInfo;
        else if (id == 1018 && mode == kModeDuotone && duotone.empty())
            keep = &duotone;  // the same ink record, for documents whose mode data lacks it
        // An oversized resource is passed over rather than treated as damage; its size is still
        // added to at below.
        if (keep && size <= kMaxResourceBytes) {
            // Only the first four bytes of the resolution resource are needed. The value
            // 0x00480000 is 4718592, which divided by 65536 gives 72.
            keep->resize(id == 1005 ? 4 : size_t(size));
            if (!source.ReadAt(offset + at, keep->data(), keep->size()))
                Fail("cut in a resource");
            if (id == 1005)
                resolution = Be32(resolutionBytes.data()) / 65536.0;  // 16.16 fixed
            if (keep == &displayInfo)
                ReadDisplayInfo(displayInfo, id == 1077);
            // The version record's fifth byte says whether the stored composite is real.
            if (keep == &versionInfo)
                compositeKept = versionInfo[4] != 0;
        }
        at += size + (size & 1);
        // Leaving here also protects the loop condition, where length - at would wrap to a huge
        // number.
        if (at > length)
            break;  // the pad byte of the last resource may be missing
    }
}

// Checks the composite's size against the file and sets up what ReadRow needs for the compression
// found. Rows are stored plane by plane, so all rows of channel 0 come before those of channel 1.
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
            // ReadRow loads a packed row into a buffer of maxRow bytes, so this limit is also what
            // keeps that read within bounds. A 100-byte row allows 202.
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
            // Each channel's cursor starts at the sum of the packed sizes of all channels before
            // it. This lets Reduce take one row from each channel in turn without unpacking the
            // others.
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
        // Deflate streams cannot be entered at an arbitrary row, so the whole image is expanded
        // once and ReadRow then copies from memory.
        if (!InflateFrom(source, offset, remain, inflated.data(), expected, stop))
            Fail("compressed composite ends early");
        if (compression == 3) {
            std::vector<uint8_t> scratch;
            for (uint64_t r = 0; r < planeRows; ++r) {
                if (r % 256 == 0)
                    AskStop();
                // Prediction is undone for each row separately, in place, so the buffer holds
                // plain samples before any row is handed out.
                Unpredict(inflated.data() + r * rowBytes, width, depth, scratch);
            }
        }
    } else {
        Fail("unknown compression");
    }
}

// Writes one unpacked row of rowBytes bytes to out, still at the document's own depth. Raw and
// inflated data can be read in any order. RLE rows of a channel must be asked for from 0 upward,
// each once, though channels may be interleaved.
void Document::ReadRow(uint32_t channel, uint32_t row, uint8_t* out)
{
    // With a height of 100, row 5 of channel 2 is plane row 205.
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
            // The cursor moves by the packed size, which differs from row to row; this is why a
            // row cannot be skipped or repeated.
            nextOffset[channel] += n;
            ++nextRow[channel];
            return;
        }
        default: std::memcpy(out, inflated.data() + index * rowBytes, rowBytes); return;
    }
}

// Lists the stored channels to read as colour, transparency, then spots, and has ReduceFrom fill
// output planes in that same order. Duotone and multichannel documents are shown by their first
// channel alone.
Reduced Document::Reduce(uint32_t size)
{
    if (!compositeStored)
        Fail("no composite image");
    Reduced r;
    // Source channels read, and output planes made from them.
    std::vector<uint32_t> read;
    for (uint32_t c = 0; c < ColorChannels(); ++c)
        read.push_back(c);
    uint32_t colorOut = ColorChannels();
    r.mode = mode;
    switch (mode) {
        case kModeBitmap:
        case kModeDuotone:
        case kModeMultichannel: r.mode = kModeGray; break;
        case kModeIndexed:
            r.mode = kModeRGB;
            // One stored channel of indices becomes three colour planes, so from here on the
            // planes can outnumber the channels read.
            colorOut = 3;
            break;
        default: break;
    }
    r.colorChannels = colorOut;
    r.transparency = transparency;
    const uint32_t firstExtra = ColorChannels() + (transparency ? 1 : 0);
    if (transparency)
        read.push_back(ColorChannels());
    for (uint32_t c : spotChannels)
        read.push_back(firstExtra + c);
    const uint32_t outPlanes = colorOut + (transparency ? 1 : 0) + uint32_t(spotChannels.size());
    ReduceFrom(
        size, read, outPlanes, depth, rowBytes, true,
        [this](uint32_t c, uint32_t y, uint8_t* out) { ReadRow(c, y, out); }, r);
    const uint32_t kept = colorOut + (transparency ? 1 : 0);
    // The spot planes were reduced last, so they form the tail of the list. They are moved out
    // without copying their pixels, and the emptied entries are then dropped.
    r.spots.assign(std::make_move_iterator(r.planes.begin() + kept), std::make_move_iterator(r.planes.end()));
    r.planes.resize(kept);
    return r;
}

// Works on planes held in memory and reads nothing from the file, so it does not disturb the RLE
// cursors. Each plane must hold width * height bytes; samples are taken as 8-bit whatever the
// document's depth. The spots of the result stay empty.
Reduced Document::ReduceCanvas(uint32_t size, const std::vector<std::vector<uint8_t>>& planes, uint32_t colorPlanes)
{
    Reduced r;
    r.mode = mode == kModeDuotone || mode == kModeMultichannel ? uint32_t(kModeGray) : mode;
    r.colorChannels = colorPlanes;
    r.transparency = planes.size() > colorPlanes;
    std::vector<uint32_t> read;
    for (uint32_t c = 0; c < planes.size(); ++c)
        read.push_back(c);
    ReduceFrom(
        size, read, uint32_t(planes.size()), 8, width, false,
        [&](uint32_t c, uint32_t y, uint8_t* out) { std::memcpy(out, planes[c].data() + uint64_t(y) * width, width); },
        r);
    return r;
}

void FitSides(uint32_t width, uint32_t height, uint32_t size, uint32_t& outWidth, uint32_t& outHeight)
{
    outWidth = width;
    outHeight = height;
    if (size > 0 && (width > size || height > size)) {
        const double scale = double(size) / double(std::max(width, height));
        // One scale serves both sides: 4000 x 3000 fitted to 256 gives 256 x 192. A very thin
        // image, such as 10000 x 10 fitted to 100, would round its short side to 0, so it is
        // raised to 1.
        outWidth = std::min(size, std::max<uint32_t>(1, uint32_t(std::lround(width * scale))));
        outHeight = std::min(size, std::max<uint32_t>(1, uint32_t(std::lround(height * scale))));
    }
}

// Averages blocks of source samples with one running row of sums per output plane, so only a
// single source row is held at a time. FitSides never enlarges, so every output column and row
// gets at least one source sample and no average divides by zero.
void Document::ReduceFrom(uint32_t size, const std::vector<uint32_t>& read, uint32_t outPlanes, uint32_t sampleDepth,
                          uint64_t sampleRowBytes, bool expandPalette, const RowFetch& fetch, Reduced& r)
{
    uint32_t tw = 0, th = 0;
    FitSides(width, height, size, tw, th);
    // The limit is on the pixels of one plane; the memory of all planes together is what Reserve
    // announces next.
    if (uint64_t(tw) * th > kMaxOutputPixels)
        Fail("image too large");
    r.width = tw;
    r.height = th;
    // The output planes, the column maps, the sums of a row of output and one source row.
    Reserve(uint64_t(outPlanes) * tw * th + uint64_t(width) * 4 + (uint64_t(tw) + 1) * 8 +
            uint64_t(outPlanes) * tw * 8 + sampleRowBytes);
    r.planes.assign(outPlanes, std::vector<uint8_t>(uint64_t(tw) * th));
    const bool expand = expandPalette && mode == kModeIndexed;

    // Column x of the source falls into output column x * tw / width.
    std::vector<uint32_t> column(width);
    std::vector<uint32_t> columnCount(tw, 0);
    for (uint32_t x = 0; x < width; ++x) {
        column[x] = uint32_t(uint64_t(x) * tw / width);
        ++columnCount[column[x]];
    }
    // Walking x downward leaves the smallest x of each output column in place, and the extra last
    // entry stays at width as an end mark. Five source columns reduced to two give starts 0, 3 and
    // 5, so the runs are 0-2 and 3-4.
    std::vector<uint32_t> columnStart(uint64_t(tw) + 1, width);
    for (uint32_t x = width; x-- > 0;)
        columnStart[column[x]] = x;
    std::vector<double> sums(uint64_t(outPlanes) * tw, 0.0);
    std::vector<uint8_t> rowBuffer(sampleRowBytes);
    uint32_t rowsInSum = 0;
    uint32_t outRow = 0;
    for (uint32_t y = 0; y < height; ++y) {
        AskStop();
        for (uint32_t k = 0; k < read.size(); ++k) {
            fetch(read[k], y, rowBuffer.data());
            // Palette colours are averaged, not indices, since neighbouring indices need not be
            // similar colours. The index channel is always the first one read.
            if (expand && k == 0) {
                for (uint32_t x = 0; x < width; ++x) {
                    const uint8_t i = rowBuffer[x];
                    for (uint32_t p = 0; p < 3; ++p)
                        sums[uint64_t(p) * tw + column[x]] += palette[p * 256 + i];
                }
                continue;
            }
            // The palette filled planes 0 to 2 from one channel, so the next channel read, k = 1,
            // belongs in plane 3.
            const uint32_t plane = expand ? k + 2 : k;
            double* s = &sums[uint64_t(plane) * tw];
            const uint8_t* row = rowBuffer.data();
            if (sampleDepth == 8) {
                // Output columns cover runs of source columns: sum each run in integers.
                for (uint32_t o = 0; o < tw; ++o) {
                    uint64_t t = 0;
                    for (uint32_t x = columnStart[o]; x < columnStart[o + 1]; ++x)
                        t += row[x];
                    s[o] += double(t);
                }
            } else if (sampleDepth == 16) {
                for (uint32_t o = 0; o < tw; ++o) {
                    uint64_t t = 0;
                    for (uint32_t x = columnStart[o]; x < columnStart[o + 1]; ++x)
                        t += Be16(row + 2 * uint64_t(x));
                    // Scaling the finished sum once spares a multiplication per sample; 65535 maps
                    // exactly to 255.
                    s[o] += double(t) * (255.0 / 65535.0);
                }
            } else {
                for (uint32_t x = 0; x < width; ++x)
                    s[column[x]] += Sample8(row, sampleDepth, x);
            }
        }
        ++rowsInSum;
        // Counts the output rows completed after this source row. Five rows reduced to two give 0,
        // 0, 1, 1, 2, so output rows are written after the third and the fifth.
        const uint32_t target = uint32_t(uint64_t(y + 1) * th / height);
        if (target > outRow || y + 1 == height) {
            for (uint32_t p = 0; p < outPlanes; ++p) {
                uint8_t* out = &r.planes[p][uint64_t(outRow) * tw];
                double* s = &sums[uint64_t(p) * tw];
                for (uint32_t x = 0; x < tw; ++x) {
                    // Blocks differ in size, so each pixel divides by its own sample count: a
                    // column run of 3 over 3 rows divides by 9, a run of 2 over the same rows by
                    // 6.
                    const double v = s[x] / (double(columnCount[x]) * rowsInSum);
                    // Adding 0.5 before the cast rounds to nearest, and the clamp brings a full
                    // white of 255.5 back to 255.
                    out[x] = uint8_t(std::clamp(v + 0.5, 0.0, 255.0));
                    // The sums are reused for the next output row and must start again from zero.
                    s[x] = 0;
                }
            }
            rowsInSum = 0;
            ++outRow;
        }
    }
}

}  // namespace platform::imaging
