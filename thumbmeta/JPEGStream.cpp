#include "thumbmeta/JPEGStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/core/CException.h"
#include "framework/core/Files.h"
#include "jpeg/DecoderContentHandler.h"
#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"
#include "vantorcommon/TReadStream.h"
#include "thumbmeta/DecodeBudget.h"
#include "thumbmeta/EmbeddedMetadata.h"
#include "thumbmeta/KeptBlocks.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/Thumbnail.h"

namespace ThumbMetaLib {
namespace {

constexpr uint8_t kICCSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr uint8_t kColorMarkerSignature[9] = {'K', 'o', 'v', 'r', 'a', '_', 'C', 'M', 0};

bool IsExifSegment(const uint8_t* data, uint32_t length)
{
    if (length < 6 || data[4] != 0)
        return false;
    return std::memcmp(data, "Exif", 4) == 0 || std::memcmp(data, "Meta", 4) == 0 || std::memcmp(data, "META", 4) == 0;
}

}  // namespace

// ---- adapters ----

bool FBJPEGContainerReader::Skip(uint32_t count)
{
    if (!container)
        return false;
    if (container->GetPosition() + uint64_t(count) >= container->GetLength())
        return false;
    container->Skip(int64_t(count));
    return true;
}

bool FBJPEGContainerReader::Read(void* buffer, uint32_t count, uint32_t* actual)
{
    if (!container)
        return false;
    const uint64_t position = container->GetPosition(), length = container->GetLength();
    if (position >= length) {
        if (actual)
            *actual = 0;
        return false;
    }
    const uint32_t n = uint32_t(std::min<uint64_t>(count, length - position));
    try {
        container->Read(buffer, n);
    } catch (...) {
        // The codec's reader reports failures as a short read; it cannot take exceptions.
        if (actual)
            *actual = 0;
        return false;
    }
    if (actual)
        *actual = n;
    return n == count;
}

FBJPEGContainerWriter::FBJPEGContainerWriter(Tarvik::CContainer* target) : container(target)
{
    if (container)
        container->SetPositionExtending(0);
}

bool FBJPEGContainerWriter::Write(const void* buffer, uint32_t count, uint32_t* actual)
{
    if (!container)
        return false;
    const uint64_t before = container->GetPosition();
    try {
        container->Write(buffer, count);
    } catch (...) {
        // The codec's writer reports failures as a short write; it cannot take exceptions.
    }
    const uint32_t moved = uint32_t(container->GetPosition() - before);
    if (actual)
        *actual = moved;
    return moved == count;
}

// ---- application segments ----

MetaDataHandler::~MetaDataHandler()
{
    delete[] pending;
}

void MetaDataHandler::Allocate(uint16_t, uint16_t length, uint8_t** buffer)
{
    delete[] pending;
    pending = new (std::nothrow) uint8_t[length ? length : 1];
    *buffer = pending;
}

void MetaDataHandler::Handle(uint16_t, uint16_t length, uint8_t* data, bool complete)
{
    // Called from the codec: nothing may be thrown back through it.
    std::unique_ptr<uint8_t[]> owned(data == pending ? pending : nullptr);
    if (data == pending)
        pending = nullptr;
    if (!record || !complete || !data)
        return;
    try {
        // A segment that is none of ours is passed over.
        if (!HandleExif(data, length) && !HandleICCProfile(data, length))
            static_cast<void>(HandleColorMarker(data, length));
        owned.reset();
        if (!profileFound) {
            HWLProfileRef implied;
            if (interopKind == 1)
                implied = MakeProfileGZ98();
            else if (interopKind == 2 || exifColorSpace == 1)
                implied = MakeSRGBProfile();
            if (!implied.IsNull()) {
                profile = implied;
                record->profileName = GetProfileDescription(profile);
                profileFound = 1;
            }
        }
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (const Tarvik::CSystemError& e) {
        if (IsOutOfMemory(e))
            outOfMemory = true;
    } catch (...) {
        // Called from the codec, which cannot take exceptions: a segment that cannot be
        // read is skipped, and the image decodes without what it held.
    }
}

bool MetaDataHandler::HandleExif(const uint8_t* data, uint32_t length)
{
    if (!IsExifSegment(data, length))
        return false;
    Tarvik::CMemoryContainer tiff(4096);
    tiff.Write(data + 6, length - 6);
    tiff.SetPosition(0);
    VantorCommon::TReadStream stream(&tiff, false);
    TIFFScan scan(false);
    scan.wantColorSpace = true;
    scan.wantInterop = true;
    try {
        ScanTIFF(stream, scan);
    } catch (const Tarvik::CException&) {
        // Too short to hold a TIFF header: nothing was found.
    }
    interopKind = uint16_t(scan.interopIndex);
    exifColorSpace = scan.colorSpace;
    record->orientation = scan.orientation;
    record->bitsPerChannel = 8;
    record->resolution = 0;
    return true;
}

bool MetaDataHandler::HandleICCProfile(const uint8_t* data, uint32_t length)
{
    if (length < 12 || std::memcmp(data, kICCSignature, 12) != 0)
        return false;
    // A chain longer than any written profile can be is not followed further; what was
    // found so far stands.
    if (++iccChunks > kMaxICCChunks)
        return true;
    // A segment of 12 or 13 bytes carries no profile bytes: it adds nothing and takes
    // nothing away.
    const uint32_t count = length > 14 ? length - 14 : 0;
    const uint32_t old = iccBytes.GetSize();
    iccBytes.SetSize(old + count, true);
    if (count)
        std::memcpy(iccBytes.GetData() + old, data + 14, count);
    iccData = iccBytes;
    try {
        HWLProfileRef made = MakeProfileFromICC(iccData);
        if (made.IsNull())
            throw HWLException(1);
        // Each request makes its own profile object; none is shared with another thread.
        profile = made;
        record->profileName = GetProfileDescription(profile);
        profileFound = 1;
        iccProfileMade = true;
    } catch (const HWLException&) {
        profileFound = 0;
        iccProfileMade = false;
    }
    return true;
}

bool MetaDataHandler::HandleColorMarker(const uint8_t* data, uint32_t length)
{
    if (length < 9 || std::memcmp(data, kColorMarkerSignature, 9) != 0)
        return false;
    // A marker of exactly nine bytes carries no flag: not converted.
    markerConverted = length > 9 && data[9] != 0;
    markerSeen = 1;
    return true;
}

// ---- streams ----

FBJPEGStream::FBJPEGStream()
{
    // It only builds the codec's tables and answers 0 every time.
    (void)PVJPEGLibInit();
}

FBJPEGStream::~FBJPEGStream()
{
    handler.reset();
    PVJPEGLibTerminate();
}

bool FBJPEGStream::HasColorProfile() const
{
    return handler && handler->profileFound;
}

void FBJPEGStream::GetColorProfile(HWLProfileRef& out) const
{
    if (HasColorProfile())
        out = handler->profile;
}

namespace {

// Rows of interleaved 8-bit samples on 4-byte boundaries.
uint64_t DecodeRowBytes(uint32_t channels, uint32_t width)
{
    return ((8ull * channels * width + 31) >> 3) & ~3ull;
}

bool ReadAt(Tarvik::CContainer* container, uint64_t at, uint8_t* out, uint32_t count)
{
    if (at > container->GetLength() || container->GetLength() - at < count)
        return false;
    container->SetPosition(at);
    container->Read(out, count);
    return true;
}

constexpr uint32_t kMaxMarkerSteps = 1u << 16;

bool IsFrameMarker(uint8_t m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

}  // namespace

ColorMode ModeOfJPEGColor(int32_t headerColor)
{
    switch (JPEGColor(headerColor)) {
        case JPEGColor::kGray: return ColorMode::kGray;
        case JPEGColor::kCMYK: return ColorMode::kCMYK;
        default: return ColorMode::kRGB;
    }
}

JPEGFrameLayout ReadJPEGFrameLayout(Tarvik::CContainer* container)
{
    JPEGFrameLayout layout;
    const uint64_t start = container->GetPosition();
    try {
        uint8_t b[4];
        uint64_t at = start;
        if (!ReadAt(container, at, b, 2) || b[0] != 0xFF || b[1] != 0xD8) {
            container->SetPosition(start);
            return layout;
        }
        at += 2;
        // Every step moves on, so the walk ends with the data; a file of endless fill
        // bytes or tiny segments is not walked to its end (the codec then judges it alone).
        for (uint32_t steps = 0; steps < kMaxMarkerSteps; ++steps) {
            if (!ReadAt(container, at, b, 2) || b[0] != 0xFF)
                break;
            if (b[1] == 0xFF) {  // fill byte
                ++at;
                continue;
            }
            const uint8_t marker = b[1];
            if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                at += 2;
                continue;
            }
            if (marker == 0xD9 || !ReadAt(container, at + 2, b, 2))
                break;
            const uint32_t length = uint32_t(b[0]) << 8 | b[1];
            if (length < 2)
                break;
            if (IsFrameMarker(marker) && !layout.found) {
                uint8_t head[6 + 4 * 3] = {};
                if (length < 8 || !ReadAt(container, at + 4, head, 6))
                    break;
                const uint32_t count = head[5];
                if (count == 0 || count > 4 || length < 8 + 3 * count ||
                    !ReadAt(container, at + 10, head + 6, 3 * count))
                    break;
                layout.height = uint32_t(head[1]) << 8 | head[2];
                layout.width = uint32_t(head[3]) << 8 | head[4];
                layout.components = count;
                layout.huffman = marker < 0xC8;
                layout.buffered = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
                uint32_t hMax = 1, vMax = 1;
                for (uint32_t c = 0; c < count; ++c) {
                    hMax = std::max<uint32_t>(hMax, head[7 + 3 * c] >> 4);
                    vMax = std::max<uint32_t>(vMax, head[7 + 3 * c] & 15);
                }
                for (uint32_t c = 0; c < count; ++c) {
                    const uint32_t h = head[7 + 3 * c] >> 4, v = head[7 + 3 * c] & 15;
                    const uint64_t w = CeilDiv(uint64_t(layout.width) * h, hMax);
                    const uint64_t t = CeilDiv(uint64_t(layout.height) * v, vMax);
                    layout.blocks += CeilDiv(w, 8) * CeilDiv(t, 8);
                }
                layout.dataBytes = container->GetLength() - at;
                layout.found = true;
            } else if (marker == 0xDA) {
                // A first scan of fewer components than the frame: the codec keeps every
                // component's coefficients until the last scan.
                if (layout.found && ReadAt(container, at + 4, b, 1) && b[0] < layout.components)
                    layout.buffered = true;
                break;
            }
            at += 2 + length;
        }
    } catch (const Tarvik::CException&) {
        // An unreadable container: the layout stays as far as it got.
    }
    container->SetPosition(start);
    return layout;
}

uint64_t JPEGDecodeBytes(const JPEGFrameLayout& layout, uint64_t pixelBytes, uint64_t coefficientBytes)
{
    return pixelBytes + (layout.buffered ? coefficientBytes : 0);
}

void FBJPEGStream::Decode(std::shared_ptr<Pixels>& out, Tarvik::CContainer* container, uint32_t limit,
                          ThumbnailInfo* record)
{
    out = TryDecode([&] { return DecodeOrThrow(container, limit, record); }, nullptr);
}

std::shared_ptr<Pixels> FBJPEGStream::DecodeOrThrow(Tarvik::CContainer* container, uint32_t limit,
                                                    ThumbnailInfo* record)
{
    FBJPEGContainerReader reader(container);
    const uint64_t start = container->GetPosition();
    const JPEGFrameLayout layout = ReadJPEGFrameLayout(container);
    // A Huffman-coded scan spends at least one bit on every block of every
    // component: a frame whose blocks the remaining data cannot hold is a crafted
    // or broken file, refused before anything is allocated for it.
    if (layout.found && layout.huffman && layout.blocks > layout.dataBytes * 8)
        ThrowNoThumbnail("JPEG frame larger than the data that follows it");
    PVJPEGDecodeOptions options;
    (void)PVJPEGDecodeOptionsInitDefault(&options);  // fails only for a null record
    PVJPEG::Decoder decoder(reader, options);
    if (record && !handler)
        handler = std::make_unique<MetaDataHandler>(record);
    PVJPEGHeader header{};
    decoder.ReadHeader(handler.get(), header);
    if (handler && handler->outOfMemory)
        ThrowOutOfMemory();
    if (header.width == 0 || header.height == 0)
        ThrowNoThumbnail("JPEG frame without a size");
    // The one-eighth decode serves a limit only while its longer side still reaches
    // the limit; an image of 513 to 2047 pixels would otherwise come back smaller
    // than the thumbnail asked for. A side of fewer than eight blocks is mostly the
    // encoder's padding of its last block, which the eighth averages in.
    const uint32_t longer = std::max<uint32_t>(header.width, header.height);
    const uint32_t shorter = std::min<uint32_t>(header.width, header.height);
    const bool reduced = limit >= 1 && limit <= 256 && longer > 512 && shorter >= 64 && (longer + 7) / 8 >= limit;
    // Otherwise the codec's half or quarter decode, the smaller while the picture it covers
    // still reaches the limit; its shorter side keeps eight pixels or more for the same
    // reason as the eighth's. Pictures of up to 2048 pixels decode whole in a few
    // milliseconds, and their colour keeps closer to the whole picture so (a reduced decode
    // clips averaged colours, not each pixel's).
    uint32_t denominator = 1;
    for (const uint32_t d : {4u, 2u})
        if (!reduced && limit >= 1 && longer > 2048 && longer >= uint64_t{limit} * d && shorter >= 8 * d) {
            denominator = d;
            break;
        }
    const uint32_t width = (header.width + denominator - 1) / denominator;
    const uint32_t height = (header.height + denominator - 1) / denominator;
    const ColorMode fileMode = ModeOfJPEGColor(header.colorFormat);
    if (!reduced && uint64_t(width) * height > kMaxDecodePixels)
        ThrowNoThumbnail("JPEG image larger than the decode cap");

    if (!reduced && record) {
        record->width = width;
        record->height = height;
        record->colorMode = int32_t(fileMode);
    }
    // Grey and CMYK files keep their own samples at every size, so that their own
    // profile (or the working space of their mode) converts them afterwards; made
    // into RGB by the codec, an embedded Gray or CMYK profile would be applied to
    // RGB pixels.
    const uint32_t mode = ModeValue(fileMode);
    const uint32_t channels = fileMode == ColorMode::kGray ? 1 : 4;
    auto pixels = Pixels::Create(width, height, false, mode, kLayoutInterleaved, 0, int32_t(channels), false);
    if (!pixels)
        ThrowOutOfMemory();
    pixels->mode = mode;
    pixels->rowBytes = uint32_t(std::min<uint64_t>(DecodeRowBytes(channels, width), 0xFFFFFFFFu));
    if (denominator != 1) {
        // The codec rounds the scaled sides up; the last column and row stand for what is
        // left of the picture.
        pixels->coveredWidth = double(header.width) / denominator;
        pixels->coveredHeight = double(header.height) / denominator;
        if (PVJPEG::SetDecoderScale(decoder.Get(), denominator) != kPVJPEGNoErr)
            ThrowNoThumbnail("JPEG scale refused");
    }
    if (handler && handler->markerSeen)
        pixels->converted = handler->markerConverted;

    std::unique_ptr<PVJPEG::Decoder> second;
    PVJPEG::Decoder* active = &decoder;
    if (reduced) {
        container->SetPosition(start);
        PVJPEGDecodeOptions eighth{8, 8};
        second = std::make_unique<PVJPEG::Decoder>(reader, eighth);
        // The thumbnail's size: subsampled colour finer than its own DC grid only where the
        // thumbnail holds more than that grid.
        PVJPEG::SetDecoderFinalSize(second->Get(), uint32_t((uint64_t{limit} * header.width + longer - 1) / longer),
                                    uint32_t((uint64_t{limit} * header.height + longer - 1) / longer));
        PVJPEGHeader small{};
        second->ReadHeader(nullptr, small);
        if (small.width == 0 || small.height == 0)
            ThrowNoThumbnail("JPEG frame without a size");
        pixels->width = small.width;
        pixels->height = small.height;
        // Each reduced pixel averages an 8 x 8 block of the picture; the codec's last
        // column and row can reach past the picture (whole chroma blocks), so the
        // picture spans width / 8 of them, not all.
        pixels->coveredWidth = header.width / 8.0;
        pixels->coveredHeight = header.height / 8.0;
        pixels->rowBytes = uint32_t(DecodeRowBytes(channels, small.width));
        if (record) {
            record->width = small.width;
            record->height = small.height;
            record->colorMode = int32_t(fileMode);
        }
        active = second.get();
    }
    const uint64_t size = uint64_t(pixels->rowBytes) * pixels->height;
    if (size == 0 || size > 0xFFFFFFFFu)
        ThrowNoThumbnail("JPEG image larger than the decode cap");
    // What this decode holds counts against the budget that all decodes share; the
    // codec's part is given back when the decode ends, the pixels' part with them.
    std::shared_ptr<DecodeBudget::Ticket> ticket =
        DecodeBudget::Get().Reserve(JPEGDecodeBytes(layout, size, PVJPEG::DecoderImageBufferBytes(active->Get())));
    // A small decode leaves its memory to the next decode of that size on the thread.
    pixels->SetPixelBlock(TakeKeptBlock(uint32_t(size)));
    uint8_t* base = pixels->GetAddress();
    if (!base)
        ThrowOutOfMemory();
    // Nothing of an earlier use of this memory (a kept block holds the last decode of
    // this size) may show where the decoder writes nothing, such as the padding of rows
    // of one-byte pixels. One clear of the whole block costs less than a clear of each
    // band as the codec asks for it.
    std::memset(base, 0, size_t(size));

    PVJPEGImageContent content{};
    content.rowStep = int32_t(pixels->rowBytes);
    const bool cmyk = channels == 4 && fileMode == ColorMode::kCMYK;
    if (cmyk) {
        for (int k = 0; k < 4; ++k)
            content.planes[k] = base + k;
        content.columnStep = 4;
        content.planeCount = 4;
        active->ReadContent(int32_t(JPEGColor::kCMYK), content);
        pixelprocs::memo::InvertBytesInPlace(base, size);
    } else if (channels == 4) {
        // The codec puts red, green, blue in planes 0 to 2 and its filler in plane 3.
        content.planes[0] = base + 2;
        content.planes[1] = base + 1;
        content.planes[2] = base + 0;
        content.planes[3] = base + 3;
        content.columnStep = 4;
        content.planeCount = 4;
        active->ReadContent(int32_t(JPEGColor::kRGBX), content);
    } else {
        content.planes[0] = base;
        content.columnStep = 1;
        content.planeCount = 1;
        active->ReadContent(int32_t(JPEGColor::kGray), content);
    }
    ticket->Release(ticket->Bytes() - std::min(ticket->Bytes(), size));
    pixels->GetPixelData()->reservation = std::move(ticket);
    return pixels;
}

void FBJPEGStream::ReadInfo(Tarvik::CContainer* container, ThumbnailInfo* record)
{
    if (!record)
        return;
    try {
        FBJPEGContainerReader reader(container);
        PVJPEGDecodeOptions options;
        (void)PVJPEGDecodeOptionsInitDefault(&options);  // fails only for a null record
        PVJPEG::Decoder decoder(reader, options);
        MetaDataHandler local(record);
        PVJPEGHeader header{};
        decoder.ReadHeader(&local, header);
        record->width = header.width;
        record->height = header.height;
        record->colorMode = int32_t(ModeOfJPEGColor(header.colorFormat));
    } catch (const PVJPEG::Exception&) {
        // A header that cannot be read leaves the record as far as it got.
    } catch (const Tarvik::CException&) {
    }
}

bool FBJPEGStream::Encode(Tarvik::CContainer* container, uint32_t quality, bool embedProfile,
                          const std::shared_ptr<Pixels>& pixels)
{
    bool inverted = false;
    Pixels* p = pixels.get();
    uint8_t* base = p ? p->GetAddress() : nullptr;
    const uint64_t size = p ? uint64_t(p->rowBytes) * p->height : 0;
    try {
        if (!p || !base || p->width == 0 || p->height == 0 || p->width > 0xFFFF || p->height > 0xFFFF)
            return false;
        FBJPEGContainerWriter writer(container);
        PVJPEGEncodeOptions options;
        (void)PVJPEGEncodeOptionsInitDefault(&options);  // fails only for a null record
        options.quality = quality;
        options.process = 1;
        options.statistics = 0;
        PVJPEG::Encoder encoder(writer, options);

        PVJPEGHeader image{};
        image.width = uint16_t(p->width);
        image.height = uint16_t(p->height);
        if (p->mode == ModeValue(ColorMode::kGray)) {
            image.colorFormat = int32_t(JPEGColor::kGray);
            image.componentCount = uint8_t(p->channels);
        } else if (p->mode == ModeValue(ColorMode::kCMYK)) {
            image.colorFormat = int32_t(JPEGColor::kCMYK);
            image.componentCount = uint8_t(p->channels);
        } else if (p->mode == ModeValue(ColorMode::kLab)) {
            image.colorFormat = int32_t(JPEGColor::kRaw3);
            image.componentCount = uint8_t(p->channels);
        } else {
            image.colorFormat = int32_t(JPEGColor::kRGB);
            image.componentCount = 3;
        }
        const uint32_t c = image.componentCount;
        if (c == 0 || c > 4 || c > p->channels)
            return false;
        PVJPEGImageContent content{};
        content.rowStep = int32_t(p->rowBytes);
        content.planeCount = uint8_t(p->channels);
        if (p->layout == kLayoutInterleaved) {
            content.columnStep = int32_t(p->channels);
            if (p->mode == 1) {
                content.planes[0] = base;
            } else if (p->mode == 4) {
                for (int k = 0; k < 4; ++k)
                    content.planes[k] = base + k;
            } else {
                content.planes[0] = base + 2;
                content.planes[1] = base + 1;
                content.planes[2] = base + 0;
            }
        } else {
            content.columnStep = 1;
            const uint64_t plane = uint64_t(p->rowBytes) * p->height;
            for (uint32_t k = 0; k < c; ++k)
                content.planes[k] = base + (p->channels - c + k) * plane;
        }
        if (embedProfile) {
            if (IsProfileValid(p->profile)) {
                WriteICCProfileSegments(encoder, p->profile);
            } else if (!p->converted && p->mode != 3) {
                HWLProfileRef implied = p->mode == 1 ? MakeDefaultGrayProfile() : MakeDefaultCMYKProfile();
                WriteICCProfileSegments(encoder, implied);
            } else {
                WriteSRGBProfileSegment(encoder);
            }
        }
        WriteColorMarkerSegment(encoder, p->converted);
        if (p->mode == 4 && p->layout == kLayoutInterleaved) {
            pixelprocs::memo::InvertBytesInPlace(base, size);
            inverted = true;
        }
        encoder.WriteContent(image, content);
        if (inverted) {
            pixelprocs::memo::InvertBytesInPlace(base, size);
            inverted = false;
        }
        return true;
    } catch (...) {
        // Every failure of the encode, the codec's or the container's, must restore the
        // caller's pixels; it is reported as false and the caller fails the request.
        if (inverted)
            pixelprocs::memo::InvertBytesInPlace(base, size);
        return false;
    }
}

void DecodeJPEG(std::shared_ptr<Pixels>& out, Tarvik::CContainer* container, uint32_t limit, bool readMetadata)
{
    FBJPEGStream stream;
    ThumbnailInfo local;
    stream.Decode(out, container, limit, readMetadata ? &local : nullptr);
}

bool Pixels::EncodeJPEG(Tarvik::CContainer* container, uint32_t quality, bool embedProfile)
{
    FBJPEGStream stream;
    return stream.Encode(container, quality, embedProfile, shared_from_this());
}

std::shared_ptr<Pixels> Pixels::ReloadFromBackingFile()
{
    // A backing file that is gone or unreadable gives no pixels; callers report it.
    std::shared_ptr<Pixels> pixels = TryDecode(
        [&] {
            Tarvik::CFile file(backingFilePath);
            Tarvik::CFileContainer container(file, 0);
            FBJPEGStream stream;
            return stream.DecodeOrThrow(&container, 0, nullptr);
        },
        nullptr);
    if (pixels)
        pixels->converted = converted;
    return pixels;
}

// ---- segment writers ----

void WriteICCProfileSegments(PVJPEG::Encoder& encoder, const HWLProfileRef& profile)
{
    Tarvik::CMemoryBlock bytes = GetProfileICCData(profile);
    const uint32_t total = bytes.GetSize();
    if (total == 0)
        return;
    const uint32_t chunks = (total + kICCChunkBytes - 1) / kICCChunkBytes;
    if (chunks > kMaxICCChunks)
        return;
    std::vector<uint8_t> segment(14 + kICCChunkBytes);
    std::memcpy(segment.data(), kICCSignature, 12);
    for (uint32_t i = 0; i < chunks; ++i) {
        const uint32_t n = std::min(kICCChunkBytes, total - i * kICCChunkBytes);
        segment[12] = uint8_t(i + 1);
        segment[13] = uint8_t(chunks);
        std::memcpy(segment.data() + 14, bytes.GetData() + i * kICCChunkBytes, n);
        encoder.WriteMetaData(PVJPEGMetaData{segment.data(), uint16_t(14 + n), 2});
    }
}

const Tarvik::CMemoryBlock& GetSRGBProfileSegment()
{
    // Built once, by whichever thread asks first.
    static const Tarvik::CMemoryBlock* segment = [] {
        auto* block = new Tarvik::CMemoryBlock(0);
        Tarvik::CMemoryBlock bytes = GetProfileICCData(MakeSRGBProfile());
        block->SetSize(14 + bytes.GetSize(), false);
        std::memcpy(block->GetData(), kICCSignature, 12);
        block->GetData()[12] = 1;
        block->GetData()[13] = 1;
        std::memcpy(block->GetData() + 14, bytes.GetData(), bytes.GetSize());
        return block;
    }();
    return *segment;
}

void WriteSRGBProfileSegment(PVJPEG::Encoder& encoder)
{
    const Tarvik::CMemoryBlock& segment = GetSRGBProfileSegment();
    encoder.WriteMetaData(PVJPEGMetaData{segment.GetData(), uint16_t(segment.GetSize()), 2});
}

void WriteColorMarkerSegment(PVJPEG::Encoder& encoder, uint8_t converted)
{
    uint8_t data[10];
    std::memcpy(data, kColorMarkerSignature, 9);
    data[9] = converted;
    encoder.WriteMetaData(PVJPEGMetaData{data, 10, 0});
}

}  // namespace ThumbMetaLib
