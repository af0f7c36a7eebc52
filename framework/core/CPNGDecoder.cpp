/*
 * Turns PNG data into a planar pixmap. ReadImage drives the steps in a fixed order: signature,
 * header, chunks up to IEND, inflation, removal of the row filters, and last the spreading of
 * samples into planes. The header fills the format fields and the pass table, from which the later
 * steps take their row sizes and offsets. Compressed payloads collect in idat_ until Inflate uses
 * them up. The state is reset before and after each image, on failure as well, so one decoder can
 * serve several images in turn.
 */
#include "framework/core/CPNGDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/core/CException.h"

namespace Tarvik {

namespace {

// Packs four letters with the first in the top byte, the value a big-endian ReadUInt32 gives for
// them: "IHDR" becomes 0x49484452.
constexpr uint32_t Tag(const char (&t)[5])
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

// Starts and steps of the whole image and of the seven Adam7 passes.
constexpr uint32_t kGeometry[8][4] = {{0, 0, 1, 1}, {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                      {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

[[noreturn]] void ThrowInvalidSignature()
{
    throw CError(
        "$$$/Tarvik/PNGDecoder/Error/InvalidSig=This is not valid PNG data. It does not begin with a proper signature.",
        false, true);
}
[[noreturn]] void ThrowInvalidHeader()
{
    throw CError("$$$/Tarvik/PNGDecoder/Error/InvalidHeader=The PNG header data is not valid.", false, true);
}
[[noreturn]] void ThrowInvalidDepth()
{
    throw CError("$$$/Tarvik/PNGDecoder/Error/InvalidDepth=The PNG pixel depth is not supported.", false, true);
}
[[noreturn]] void ThrowInvalidData()
{
    throw CError("$$$/Tarvik/PNGDecoder/Error/InvalidData=The PNG image data is not valid.", false, true);
}
// The container's own error for data that ends too soon.
[[noreturn]] void ThrowEndOfData()
{
    throw CError("$$$/Tarvik/Container/Error/EndOfData=The end of data was reached while reading from a container.",
                 false, true);
}

// Palette images (type 3) count as one channel because their samples are indexes; a type that PNG
// does not define gives 0.
uint8_t ChannelsOf(uint8_t colorType)
{
    switch (colorType) {
        case 0:
        case 3: return 1;
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 0;
    }
}

// Returns whichever of left, above and upper left lies nearest to a + b - c, with ties going in
// that order, as PNG requires. For 10, 20 and 12, p is 18 and the distances are 8, 2 and 6, so b
// is returned. The sums are done in int because p can fall below 0 or exceed 255.
uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c)
{
    int p = int(a) + int(b) - int(c);
    int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
    if (pa <= pb && pa <= pc)
        return a;
    if (pb <= pc)
        return b;
    return c;
}

}  // namespace

CPNGFormat::~CPNGFormat() = default;

void CPNGFormat::Reset()
{
    width = height = 0;
    bitDepth = colorType = compressionMethod = filterMethod = interlaceMethod = channels = 0;
    for (int i = 0; i < 8; ++i)
        passes[i] = Pass{0, 0, 0, 0, kGeometry[i][0], kGeometry[i][1], kGeometry[i][2], kGeometry[i][3]};
    totalDataSize = 0;
    std::memset(paletteRed, 0, sizeof paletteRed);
    std::memset(paletteGreen, 0, sizeof paletteGreen);
    std::memset(paletteBlue, 0, sizeof paletteBlue);
    transparencyCount = 0;
    // Opaque by default, so palette entries beyond the end of a short tRNS chunk stay opaque.
    std::memset(paletteAlpha, 255, sizeof paletteAlpha);
    keyRed = keyGreen = keyBlue = 0;
}

CPNGDecoder::CPNGDecoder() = default;
CPNGDecoder::~CPNGDecoder() = default;

void CPNGDecoder::Reset()
{
    CPNGFormat::Reset();
    idat_.SetSize(0, false);
}

// Consumes the eight bytes, so the stream then stands at the first chunk.
bool CPNGDecoder::HasSignature(CContainer& stream)
{
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    uint8_t bytes[8];
    stream.Read(bytes, 8);
    return std::memcmp(bytes, kSignature, 8) == 0;
}

void CPNGDecoder::CheckSignature(CContainer& stream)
{
    if (!HasSignature(stream))
        ThrowInvalidSignature();
}

// A chunk is a length, a type, the payload and a CRC, and the length counts the payload alone.
// Taking the smaller of position and length keeps the subtraction from wrapping when the position
// is past the end; nothing then remains.
uint32_t CPNGDecoder::ReadChunk(CContainer& stream, CMemoryContainer& chunk, uint32_t& type, uint32_t& length)
{
    length = stream.ReadUInt32();
    type = stream.ReadUInt32();
    // The length is checked before anything is allocated for it.
    uint64_t remaining = stream.GetLength() - std::min(stream.GetPosition(), stream.GetLength());
    if (length > remaining)
        ThrowEndOfData();
    stream.ReadIntoContainer(chunk, length);
    return stream.ReadUInt32();
}

void CPNGDecoder::ReadHeader(CContainer& stream)
{
    CMemoryContainer chunk(4096);
    uint32_t type = 0, length = 0;
    ReadChunk(stream, chunk, type, length);
    // The fields read below take 13 bytes: two of four bytes and five of one. A longer header is
    // accepted and its extra bytes are ignored.
    if (type != Tag("IHDR") || length < 13)
        ThrowInvalidHeader();
    width = chunk.ReadUInt32();
    height = chunk.ReadUInt32();
    bitDepth = chunk.ReadUInt8();
    colorType = chunk.ReadUInt8();
    compressionMethod = chunk.ReadUInt8();
    filterMethod = chunk.ReadUInt8();
    interlaceMethod = chunk.ReadUInt8();
    channels = ChannelsOf(colorType);
    // PNG limits sides to 2^31 - 1; a zero side has no image data to decode.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        ThrowInvalidHeader();
    // Must come after channels, bitDepth, filterMethod and interlaceMethod are set, since the row
    // sizes depend on them.
    ComputePasses();
}

void CPNGDecoder::ComputePasses()
{
    const uint64_t w = width, h = height;
    // Entry 0 is the whole image; the others count the columns and rows that each interlace pass
    // touches. A 5 by 5 image gives 1x1, 1x1, 2x1, 1x2, 3x1, 2x3 and 5x2, which add up to its 25
    // pixels.
    const uint64_t sizes[8][2] = {{w, h},
                                  {(w + 7) / 8, (h + 7) / 8},
                                  {(w + 3) / 8, (h + 7) / 8},
                                  {(w + 3) / 4, (h + 3) / 8},
                                  {(w + 1) / 4, (h + 3) / 4},
                                  {(w + 1) / 2, (h + 1) / 4},
                                  {w / 2, (h + 1) / 2},
                                  {w, h / 2}};
    uint64_t total = 0;
    for (int i = 0; i < 8; ++i) {
        Pass& p = passes[i];
        p.width = p.height = p.rowBytes = p.totalBytes = 0;
        // A narrow or low image can leave a pass empty: at width 1, pass 2 has no columns. Its
        // totalBytes stays 0, which is what Unfilter and Spread test to skip it.
        if (sizes[i][0] == 0 || sizes[i][1] == 0)
            continue;
        // Rounds up to whole bytes and adds one for the filter type: ten pixels of three 8-bit
        // channels take 31 bytes.
        uint64_t rowBytes = (uint64_t{channels} * bitDepth * sizes[i][0] + 7) / 8 + (filterMethod == 0 ? 1 : 0);
        uint64_t passTotal = rowBytes * sizes[i][1];
        if (passTotal > kMaxDataBytes)
            ThrowInvalidHeader();
        p.width = static_cast<uint32_t>(sizes[i][0]);
        p.height = static_cast<uint32_t>(sizes[i][1]);
        p.rowBytes = static_cast<uint32_t>(rowBytes);
        p.totalBytes = static_cast<uint32_t>(passTotal);
        // Counts only what the data really holds: passes 1 to 7 when interlaced, otherwise entry 0
        // alone.
        if ((interlaceMethod == 1) == (i != 0))
            total += passTotal;
    }
    if (total > kMaxDataBytes)
        ThrowInvalidHeader();
    totalDataSize = static_cast<uint32_t>(total);
}

bool CPNGDecoder::HandleIDAT(CMemoryContainer& chunk, uint32_t length)
{
    // The compressed data cannot usefully be larger than the largest image it inflates to.
    if (uint64_t{idat_.GetSize()} + length > kMaxDataBytes + (kMaxDataBytes >> 4))
        ThrowInvalidData();
    // The IDAT chunks of an image are pieces of one zlib stream, so their payloads are joined in
    // the order they arrive.
    uint32_t at = idat_.GetSize();
    idat_.SetSize(at + length, true);
    if (length != 0)
        std::memcpy(idat_.GetData() + at, chunk.GetData(), length);
    return true;
}

bool CPNGDecoder::HandlePLTE(CMemoryContainer& chunk, uint32_t length)
{
    // Takes whole entries only, and no more than the tables hold: a length of 10 gives 3 entries.
    // Entries that are not supplied stay black from Reset.
    uint32_t count = std::min<uint32_t>(length / 3, 256);
    for (uint32_t i = 0; i < count; ++i) {
        paletteRed[i] = chunk.ReadUInt8();
        paletteGreen[i] = chunk.ReadUInt8();
        paletteBlue[i] = chunk.ReadUInt8();
    }
    return true;
}

// The payload's meaning depends on the colour type, so the header must have been read. A nonzero
// transparencyCount later makes MakePixmap add an alpha plane and Spread fill it. Types 4 and 6
// carry their own alpha and ignore the chunk.
bool CPNGDecoder::HandleTRNS(CMemoryContainer& chunk, uint32_t length)
{
    switch (colorType) {
        case 0:
            transparencyCount = 1;
            keyRed = keyGreen = keyBlue = chunk.ReadUInt16();
            break;
        case 2:
            transparencyCount = 1;
            keyRed = chunk.ReadUInt16();
            keyGreen = chunk.ReadUInt16();
            keyBlue = chunk.ReadUInt16();
            break;
        case 3:
            // Limited to the size of paletteAlpha, since the length comes from the data.
            transparencyCount = std::min<uint32_t>(length, 256);
            chunk.Read(paletteAlpha, transparencyCount);
            break;
        default: break;
    }
    return true;
}

bool CPNGDecoder::HandleAncillary(uint32_t /*type*/, CMemoryContainer& /*chunk*/, uint32_t /*length*/)
{
    return true;
}
bool CPNGDecoder::HandleOther(uint32_t /*type*/, CMemoryContainer& /*chunk*/, uint32_t /*length*/)
{
    return true;
}

// Passes on the handler's answer: false makes ReadChunks stop as if IEND had come, without an
// error.
bool CPNGDecoder::DispatchChunk(CMemoryContainer& chunk, uint32_t type, uint32_t length)
{
    static const uint32_t kAncillary[] = {Tag("cHRM"), Tag("gAMA"), Tag("iCCP"), Tag("sBIT"), Tag("sRGB"),
                                          Tag("bKGD"), Tag("hIST"), Tag("pHYs"), Tag("sPLT"), Tag("tIME"),
                                          Tag("iTXt"), Tag("tEXt"), Tag("zTXt")};
    if (type == Tag("IDAT"))
        return HandleIDAT(chunk, length);
    if (type == Tag("PLTE"))
        return HandlePLTE(chunk, length);
    if (type == Tag("tRNS"))
        return HandleTRNS(chunk, length);
    if (std::find(std::begin(kAncillary), std::end(kAncillary), type) != std::end(kAncillary))
        return HandleAncillary(type, chunk, length);
    return HandleOther(type, chunk, length);
}

void CPNGDecoder::ReadChunks(CContainer& stream)
{
    // One container serves every chunk in turn, so a handler must copy whatever it wants to keep,
    // as HandleIDAT does.
    CMemoryContainer chunk(4096);
    for (;;) {
        uint32_t type = 0, length = 0;
        ReadChunk(stream, chunk, type, length);
        if (type == Tag("IEND") || !DispatchChunk(chunk, type, length))
            return;
    }
}

// The buffer starts cleared and must be filled exactly: a short or damaged stream
// is an error rather than rows of stale memory.
void CPNGDecoder::Inflate(CMemoryBlock& data)
{
    data.SetSize(totalDataSize, false);
    if (totalDataSize != 0)
        std::memset(data.GetData(), 0, totalDataSize);
    // Goes in as the room available and comes back as the bytes written. A stream that needs more
    // room makes uncompress fail, and one that yields less is caught by the comparison below.
    uLongf produced = totalDataSize;
    int result = uncompress(data.GetData(), &produced, idat_.GetData(), idat_.GetSize());
    idat_.SetSize(0, false);
    if (result != Z_OK || produced != totalDataSize)
        ThrowInvalidData();
}

void CPNGDecoder::UnfilterPass(uint8_t* rows, const Pass& pass)
{
    // The distance back to the matching byte of the pixel on the left: 3 for 8-bit RGB, and 1 when
    // a pixel takes less than a byte.
    const uint32_t bpp = std::max<uint32_t>(1, (uint32_t{channels} * bitDepth + 7) / 8);
    // Leaves out the filter-type byte, which rowBytes includes whenever Unfilter gets as far as
    // calling this.
    const uint32_t bytes = pass.rowBytes - 1;
    // Each buffer holds bpp zero bytes in front of the row, so that the left
    // neighbours of the first pixel, and the row above the first row, read as 0.
    std::unique_ptr<uint8_t[]> previous(new uint8_t[bytes + bpp]()), current(new uint8_t[bytes + bpp]());
    for (uint32_t y = 0; y < pass.height; ++y) {
        uint8_t* row = rows + uint64_t{y} * pass.rowBytes;
        uint8_t* cur = current.get() + bpp;
        const uint8_t* up = previous.get() + bpp;
        std::memcpy(cur, row + 1, bytes);
        switch (row[0]) {
            case 1:
                // The bytes to the left in cur are already restored, so the loop must run
                // forwards. The signed index lets i below bpp reach the zero bytes in front, where
                // an unsigned one would wrap.
                for (uint32_t i = 0; i < bytes; ++i)
                    cur[i] = uint8_t(cur[i] + cur[int64_t(i) - bpp]);
                break;
            case 2:
                for (uint32_t i = 0; i < bytes; ++i)
                    cur[i] = uint8_t(cur[i] + up[i]);
                break;
            case 3:
                // The sum is formed in int, so its carry survives the halving: 200 and 100 give
                // 150.
                for (uint32_t i = 0; i < bytes; ++i)
                    cur[i] = uint8_t(cur[i] + ((cur[int64_t(i) - bpp] + up[i]) >> 1));
                break;
            case 4:
                for (uint32_t i = 0; i < bytes; ++i)
                    cur[i] = uint8_t(cur[i] + Paeth(cur[int64_t(i) - bpp], up[i], up[int64_t(i) - bpp]));
                break;
            // Type 0 means unfiltered; unknown types are likewise left as they are.
            default: break;
        }
        std::memcpy(row + 1, cur, bytes);
        // The restored row becomes the row above for the next one. The filter-type byte stays in
        // the data, so Spread has to step over it.
        std::swap(previous, current);
    }
}

void CPNGDecoder::Unfilter(CMemoryBlock& data)
{
    // Without the standard filter method rows carry no filter-type byte.
    if (filterMethod != 0)
        return;
    uint8_t* at = data.GetData();
    // Interlaced data holds passes 1 to 7 back to back; otherwise entry 0 is the only pass. Spread
    // walks the same range, and the two must agree.
    int first = interlaceMethod == 1 ? 1 : 0, last = interlaceMethod == 1 ? 7 : 0;
    for (int i = first; i <= last; ++i) {
        if (passes[i].totalBytes == 0)
            continue;
        UnfilterPass(at, passes[i]);
        at += passes[i].totalBytes;
    }
}

CMemoryPixmap* CPNGDecoder::MakePixmap() const
{
    bool alpha = transparencyCount != 0;
    uint32_t planes = 0;
    switch (colorType) {
        case 0: planes = alpha ? 2 : 1; break;
        case 2:
        case 3: planes = alpha ? 4 : 3; break;
        case 4: planes = 2; break;
        case 6: planes = 4; break;
        default: return nullptr;
    }
    // The size is checked before the pixmap is made. The casts keep their values because
    // ReadHeader rejects sides above 0x7FFFFFFF.
    uint64_t bytes = CBasicPixmap::ComputeRowBytes(8, static_cast<int32_t>(width), 4) * planes * height;
    if (bytes > CMemoryPixmap::kMaxPixelBytes)
        ThrowInvalidHeader();
    return new CMemoryPixmap(8, static_cast<int32_t>(width), static_cast<int32_t>(height), planes, 4, 0);
}

void CPNGDecoder::Spread(const CMemoryBlock& data, CMemoryPixmap& pixmap) const
{
    CPixelLayout layout;
    pixmap.GetPixelBuffer(layout);
    const uint64_t stride = static_cast<uint64_t>(layout.rowBytes);
    const bool keyed = transparencyCount != 0;
    const uint8_t* at = data.GetData();
    int first = interlaceMethod == 1 ? 1 : 0, last = interlaceMethod == 1 ? 7 : 0;
    for (int p = first; p <= last; ++p) {
        const Pass& pass = passes[p];
        if (pass.totalBytes == 0)
            continue;
        for (uint32_t j = 0; j < pass.height; ++j) {
            const uint8_t* s = at + uint64_t{j} * pass.rowBytes + (filterMethod == 0 ? 1 : 0);
            uint64_t y = pass.yStart + uint64_t{j} * pass.yStep;
            for (uint32_t i = 0; i < pass.width; ++i) {
                // Maps a sample of the pass to its place in the full image: in pass 2, which
                // starts at column 4 with a step of 8, sample 1 of row 0 lands in column 12.
                uint64_t offset = y * stride + pass.xStart + uint64_t{i} * pass.xStep;
                switch (colorType) {
                    case 0:
                        // One byte is one sample here, which holds because ReadImage refuses other
                        // depths first. The 16-bit key is compared whole, so a key above 255
                        // matches nothing.
                        layout.planes[0][offset] = s[i];
                        if (keyed)
                            layout.planes[1][offset] = s[i] == keyRed ? 0 : 255;
                        break;
                    case 2: {
                        const uint8_t* px = s + uint64_t{i} * 3;
                        for (int c = 0; c < 3; ++c)
                            layout.planes[c][offset] = px[c];
                        if (keyed)
                            layout.planes[3][offset] =
                                (px[0] == keyRed && px[1] == keyGreen && px[2] == keyBlue) ? 0 : 255;
                        break;
                    }
                    case 3:
                        // A byte index cannot run past the tables, which have 256 entries each.
                        layout.planes[0][offset] = paletteRed[s[i]];
                        layout.planes[1][offset] = paletteGreen[s[i]];
                        layout.planes[2][offset] = paletteBlue[s[i]];
                        if (keyed)
                            layout.planes[3][offset] = paletteAlpha[s[i]];
                        break;
                    // Types 4 and 6 have as many planes as channels, with alpha last in both, so
                    // samples are copied straight across.
                    default: {
                        const uint8_t* px = s + uint64_t{i} * channels;
                        for (int c = 0; c < channels; ++c)
                            layout.planes[c][offset] = px[c];
                        break;
                    }
                }
            }
        }
        at += pass.totalBytes;
    }
}

CMemoryPixmap* CPNGDecoder::ReadImage(CContainer& stream)
{
    // Owns the pixmap until release, so an exception from Spread does not leak it.
    std::unique_ptr<CMemoryPixmap> pixmap;
    try {
        Reset();
        // PNG integers are big-endian, so this comes before the first length is read. The setting
        // stays on the stream afterwards.
        stream.SetBigEndian(true);
        CheckSignature(stream);
        ReadHeader(stream);
        ReadChunks(stream);
        CMemoryBlock data;
        Inflate(data);
        Unfilter(data);
        // Tested only after inflation, so damaged data is reported ahead of an unsupported depth.
        if (bitDepth != 8)
            ThrowInvalidDepth();
        pixmap.reset(MakePixmap());
        if (pixmap != nullptr)
            Spread(data, *pixmap);
        Reset();
        return pixmap.release();
    } catch (...) {
        Reset();
        throw;
    }
}

// Starts from the beginning of the container, whereas ReadImage starts wherever the stream stands.
CMemoryPixmap* CPNGDecoder::Decode(CContainer& container)
{
    container.SetPosition(0);
    return ReadImage(container);
}

}  // namespace Tarvik
