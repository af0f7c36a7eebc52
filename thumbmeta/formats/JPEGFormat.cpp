/*
 * Reads and writes JPEG through a codec that calls back for bytes and metadata, and offers the
 * reading side as a registered file format. Small adapters join the codec to containers, and
 * MetaDataHandler gathers Exif, ICC and marker data while the header is read. FBJPEGStream then
 * sizes, allocates and fills the pixels; Encode goes the other way, writing segments before the
 * image. CreateThumbnail leaves the profile it found in per-thread state, so HasColorProfile and
 * GetColorProfile must be asked on the same thread, before its next thumbnail.
 */
#include "thumbmeta/formats/JPEGFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/core/CException.h"
#include "framework/core/Files.h"
#include "pixelprocs/Memo.h"
#include "pixelprocs/Registry.h"
#include "pluginhost/TReadStream.h"
#include "thumbmeta/FormatChoice.h"
#include "thumbmeta/FormatRegistry.h"
#include "thumbmeta/formats/EmbeddedMetadata.h"

namespace ThumbMetaLib {
namespace {

constexpr uint8_t kICCSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr uint8_t kColorMarkerSignature[9] = {'K', 'o', 'v', 'r', 'a', '_', 'C', 'M', 0};
// A JPEG scan spends at least a fraction of a bit on every 8x8 block; a frame that
// declares far more blocks than its bytes could hold is refused before its pixel
// memory is made.
constexpr uint64_t kMaxBlocksPerByte = 64;

// Flips bytes in place. Applying it twice restores the data, which Encode relies on to give the
// caller's pixels back.
void InvertBytes(uint8_t* data, uint64_t count)
{
    auto invert = pixelprocs::SlotAs<pixelprocs::memo::CopyInvertBytesFn>(pixelprocs::TableOf(pixelprocs::kMemo),
                                                                          pixelprocs::memo::kCopyInvertBytes);
    while (count > 0) {
        // The routine takes a signed 32-bit count, so a larger buffer goes through in runs of at
        // most 0x40000000 bytes.
        const int32_t n = int32_t(std::min<uint64_t>(count, 0x40000000));
        invert(data, data, n);
        data += n;
        count -= uint64_t(n);
    }
}

bool IsExifSegment(const uint8_t* data, uint32_t length)
{
    // The tag is four letters and a zero byte; the sixth byte is not checked, but must exist
    // because the TIFF data starts after it.
    if (length < 6 || data[4] != 0)
        return false;
    return std::memcmp(data, "Exif", 4) == 0 || std::memcmp(data, "Meta", 4) == 0 || std::memcmp(data, "META", 4) == 0;
}

// The profile that this thread's last JPEG CreateThumbnail found.
struct FoundProfile {
    bool found = false;
    HWLProfileRef profile;
};
FoundProfile& ThreadFoundProfile()
{
    thread_local FoundProfile state;
    return state;
}

// Throws when the file cannot be opened. The format's methods call this outside any try block, so
// the exception reaches their callers.
std::unique_ptr<Tarvik::CFileContainer> OpenForReading(ZFileSpec& file)
{
    Tarvik::CFile entry;
    if (file.ToFile(entry) != 0)
        throw Tarvik::CSystemError(uint32_t(2));
    return std::make_unique<Tarvik::CFileContainer>(entry, 0);
}

}  // namespace

// ---- adapters ----

bool FBJPEGContainerReader::Skip(uint32_t count)
{
    if (!container)
        return false;
    // A skip that would land on the end is refused too: at position 90 of 100, a count of 9
    // succeeds and 10 fails. The sum is in 64 bits and cannot wrap.
    if (container->GetPosition() + uint64_t(count) >= container->GetLength())
        return false;
    container->Skip(int64_t(count));
    return true;
}

// Delivers what is left when less than count remains, and reports that as failure: at 95 of 100, a
// request for 10 gives 5 bytes, sets actual to 5 and returns false.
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
    // A container error becomes a plain failure with nothing read, so no exception passes through
    // the codec.
    try {
        container->Read(buffer, n);
    } catch (...) {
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
    // Output starts at the beginning of the container, wherever its position stood.
    if (container)
        container->SetPositionExtending(0);
}

bool FBJPEGContainerWriter::Write(const void* buffer, uint32_t count, uint32_t* actual)
{
    if (!container)
        return false;
    // The amount written is measured by how far the position moved, so a write that throws halfway
    // still reports its part.
    const uint64_t before = container->GetPosition();
    try {
        container->Write(buffer, count);
    } catch (...) {
    }
    const uint32_t moved = uint32_t(container->GetPosition() - before);
    if (actual)
        *actual = moved;
    return moved == count;
}

// ---- application segments ----

MetaDataHandler::~MetaDataHandler()
{
    // Frees a buffer that was handed out but never came back through Handle.
    delete[] pending;
}

// Hands the codec a buffer for the coming segment and keeps it as pending until Handle takes it
// over.
void MetaDataHandler::Allocate(uint16_t, uint16_t length, uint8_t** buffer)
{
    // A buffer whose segment was never delivered is dropped before the next one is made.
    delete[] pending;
    // Failure gives null instead of throwing into the codec, and Handle ignores null data. An
    // empty segment still gets one byte.
    pending = new (std::nothrow) uint8_t[length ? length : 1];
    *buffer = pending;
}

void MetaDataHandler::Handle(uint16_t, uint16_t length, uint8_t* data, bool complete)
{
    // Called from the codec: nothing may be thrown back through it.
    std::unique_ptr<uint8_t[]> owned(data == pending ? pending : nullptr);
    // Ownership has moved to the local pointer; clearing pending keeps the destructor and the next
    // Allocate from freeing it again. Only a buffer made by Allocate is taken over.
    if (data == pending)
        pending = nullptr;
    // Incomplete segments are dropped only after ownership is settled, so their memory is freed as
    // well.
    if (!record || !complete || !data)
        return;
    try {
        // The first handler that recognises the signature ends the search.
        if (!HandleExif(data, length) && !HandleICCProfile(data, length))
            HandleColorMarker(data, length);
        owned.reset();
        // With no embedded profile so far, one is implied from the Exif data, the interoperability
        // value 1 being tested before the colour space. An ICC segment that comes later and yields
        // a profile still replaces it.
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
    } catch (...) {
    }
}

bool MetaDataHandler::HandleExif(const uint8_t* data, uint32_t length)
{
    if (!IsExifSegment(data, length))
        return false;
    // TIFF offsets count from the TIFF header, so the part behind the six-byte prefix goes into a
    // container of its own, where that header is at position 0.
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
    // These are set even when the scan stopped early; they then hold whatever it had gathered.
    interopKind = uint16_t(scan.interopIndex);
    exifColorSpace = scan.colorSpace;
    record->orientation = scan.orientation;
    record->bitsPerChannel = 8;
    record->resolution = 0;
    return true;
}

// Appends the segment's data to what came before and tries to build a profile after each piece. A
// profile split over several segments may fail until its last piece is in, so a failure only
// clears the found flag and keeps the bytes.
bool MetaDataHandler::HandleICCProfile(const uint8_t* data, uint32_t length)
{
    if (length < 12 || std::memcmp(data, kICCSignature, 12) != 0)
        return false;
    // A chain longer than any written profile can be is not followed further.
    if (++iccChunks > kMaxICCChunks || length < 14) {
        // Also reached by a segment too short for its chunk number and count, the two bytes after
        // the signature. The profile is given up, but the segment counts as handled.
        profileFound = 0;
        profile = HWLProfileRef();
        return true;
    }
    // Fourteen header bytes are left out: a segment of 1014 bytes adds 1000.
    const uint32_t old = iccBytes.GetSize();
    iccBytes.SetSize(old + (length - 14), true);
    std::memcpy(iccBytes.GetData() + old, data + 14, length - 14);
    iccData = iccBytes;
    try {
        HWLProfileRef made = MakeProfileFromICC(iccData);
        // A null result takes the same way out as a failed build.
        if (made.IsNull())
            throw HWLException(1);
        // Each request makes its own profile object; none is shared with another thread.
        profile = made;
        record->profileName = GetProfileDescription(profile);
        profileFound = 1;
    } catch (const HWLException&) {
        profileFound = 0;
    }
    return true;
}

bool MetaDataHandler::HandleColorMarker(const uint8_t* data, uint32_t length)
{
    if (length < 9 || std::memcmp(data, kColorMarkerSignature, 9) != 0)
        return false;
    // A marker of exactly nine bytes carries no flag: not converted.
    markerConverted = length > 9 && data[9] != 0;
    // Tells a file without a marker from one whose flag is zero; Decode sets the pixels' flag only
    // when a marker was seen.
    markerSeen = 1;
    return true;
}

// ---- streams ----

FBJPEGStream::FBJPEGStream()
{
    // Each stream holds one initialisation of the codec library, which its destructor gives back.
    PVJPEGLibInit();
}

FBJPEGStream::~FBJPEGStream()
{
    // The handler and the profile it holds are released before the library is terminated.
    handler.reset();
    PVJPEGLibTerminate();
}

bool FBJPEGStream::HasColorProfile() const
{
    return handler && handler->profileFound;
}

void FBJPEGStream::GetColorProfile(HWLProfileRef& out) const
{
    // Without a profile, out keeps its earlier value, so callers should test HasColorProfile
    // first.
    if (HasColorProfile())
        out = handler->profile;
}

// Decodes one image into out, at full size or at one eighth when that is enough for the limit. A
// failure leaves out null, except that running out of memory is thrown on, so that a caller can
// tell it from an unreadable file.
void FBJPEGStream::Decode(std::shared_ptr<Pixels>& out, Tarvik::CContainer* container, uint32_t limit,
                          ThumbnailInfo* record)
{
    out.reset();
    try {
        FBJPEGContainerReader reader(container);
        // Remembered because the reduced decode reads the file again from here.
        const uint64_t start = container->GetPosition();
        PVJPEGDecodeOptions options;
        PVJPEGDecodeOptionsInitDefault(&options);
        PVJPEG::Decoder decoder(reader, options);
        // The handler outlives the decoder, so the profile can be asked for afterwards. It keeps
        // the record it was made with, so a stream should serve one record only. Without a record
        // no metadata is collected.
        if (record && !handler)
            handler = std::make_unique<MetaDataHandler>(record);
        PVJPEGHeader header{};
        decoder.ReadHeader(handler.get(), header);
        if (header.width == 0 || header.height == 0)
            return;
        // The one-eighth decode serves a limit only while its longer side still reaches
        // the limit; an image of 513 to 2047 pixels would otherwise come back smaller
        // than the thumbnail asked for.
        const uint32_t longer = std::max<uint32_t>(header.width, header.height);
        // With limit 256, a longer side of 2041 gives 256 and is reduced, while 2040 gives 255 and
        // is decoded in full. A limit of 0 means full size.
        const bool reduced = limit >= 1 && limit <= 256 && longer > 512 && (longer + 7) / 8 >= limit;
        const uint32_t fileMode = header.colorFormat == 2 ? 1 : header.colorFormat == 4 ? 4 : 3;

        // Sizes in 64 bits: a frame whose blocks the remaining data cannot hold, or a
        // full-size decode beyond the pixel cap, is refused.
        const uint64_t blocks = ((uint64_t(header.width) + 7) / 8) * ((uint64_t(header.height) + 7) / 8);
        // The min keeps the subtraction from wrapping when the container ends before start. A
        // frame of 8000 x 8000 has 1000000 blocks and needs at least 15625 remaining bytes.
        const uint64_t remaining = container->GetLength() - std::min(container->GetLength(), start);
        if (blocks > remaining * kMaxBlocksPerByte)
            return;
        if (!reduced && uint64_t(header.width) * header.height > kMaxDecodePixels)
            return;

        // For a reduced decode the record gets the small size instead, further down.
        if (!reduced && record) {
            record->width = header.width;
            record->height = header.height;
            record->colorMode = int32_t(fileMode);
        }
        // Grey and CMYK files keep their own samples at every size, so that their own
        // profile (or the working space of their mode) converts them afterwards; made
        // into RGB by the codec, an embedded Gray or CMYK profile would be applied to
        // RGB pixels.
        const uint32_t mode = fileMode;
        // RGB takes four bytes a pixel as well, the fourth being filler.
        const uint32_t channels = mode == 1 ? 1 : 4;
        auto pixels =
            Pixels::Create(header.width, header.height, false, mode, kLayoutInterleaved, 0, int32_t(channels), false);
        if (!pixels)
            return;
        pixels->mode = mode;
        // Needs a handler, so pixels decoded without a record do not get their flag from the file.
        if (handler && handler->markerSeen)
            pixels->converted = handler->markerConverted;

        std::unique_ptr<PVJPEG::Decoder> second;
        PVJPEG::Decoder* active = &decoder;
        if (reduced) {
            // The first decoder has consumed the header, so the second must start over.
            container->SetPosition(start);
            PVJPEGDecodeOptions eighth{8, 8};
            second = std::make_unique<PVJPEG::Decoder>(reader, eighth);
            PVJPEGHeader small{};
            // No handler this time: the segments were already collected, and a second pass would
            // append the ICC data to itself.
            second->ReadHeader(nullptr, small);
            if (small.width == 0 || small.height == 0)
                return;
            // Size and stride change together, before the block's size is computed from them.
            pixels->width = small.width;
            pixels->height = small.height;
            pixels->rowBytes = uint32_t(RowBytesFor(kLayoutInterleaved, channels, small.width));
            if (record) {
                record->width = small.width;
                record->height = small.height;
                record->colorMode = int32_t(fileMode);
            }
            active = second.get();
        }
        // Computed in 64 bits, because the memory block takes a 32-bit size.
        const uint64_t size = uint64_t(pixels->rowBytes) * pixels->height;
        if (size == 0 || size > 0xFFFFFFFFu)
            return;
        pixels->AdoptPixelBlock(new Tarvik::CMemoryBlock(uint32_t(size)));
        uint8_t* base = pixels->GetAddress();
        if (!base)
            return;
        // Nothing of an earlier use of this memory may show where the decoder writes nothing.
        std::memset(base, 0, size_t(size));

        PVJPEGImageContent content{};
        content.rowStep = int32_t(pixels->rowBytes);
        const bool cmyk = channels == 4 && mode == 4 && header.colorFormat == 4;
        if (cmyk) {
            for (int k = 0; k < 4; ++k)
                content.planes[k] = base + k;
            content.columnStep = 4;
            content.planeCount = 4;
            active->ReadContent(PVJPEGFormatCMYK, content);
            // Turns the codec's CMYK samples round to the sense the pixels are kept in. Encode
            // does the reverse for interleaved CMYK.
            InvertBytes(base, size);
        } else if (channels == 4) {
            // The codec puts red, green, blue in planes 0 to 2 and its filler in plane 3.
            content.planes[0] = base + 2;
            // The offsets run backwards, so each pixel lies in memory as blue, green, red, filler.
            content.planes[1] = base + 1;
            content.planes[2] = base + 0;
            content.planes[3] = base + 3;
            content.columnStep = 4;
            content.planeCount = 4;
            active->ReadContent(PVJPEGFormatRGBX, content);
        } else {
            content.planes[0] = base;
            content.columnStep = 1;
            content.planeCount = 1;
            active->ReadContent(PVJPEGFormatGray, content);
        }
        // Set only after the read has returned, so a decode that throws never hands out a
        // half-filled image.
        out = pixels;
    } catch (const Tarvik::CSystemError& e) {
        if (e.GetCode() == uint32_t(Tarvik::kErrorOutOfMemory))
            throw;
        out.reset();
    } catch (...) {
        out.reset();
    }
}

// Reads the header and its metadata without decoding pixels. Errors are swallowed, and fields not
// yet reached keep the caller's values, so the caller should set them beforehand.
void FBJPEGStream::ReadInfo(Tarvik::CContainer* container, ThumbnailInfo* record)
{
    if (!record)
        return;
    try {
        FBJPEGContainerReader reader(container);
        PVJPEGDecodeOptions options;
        PVJPEGDecodeOptionsInitDefault(&options);
        PVJPEG::Decoder decoder(reader, options);
        // The local handler writes orientation and profile name into the record; the profile
        // object itself goes with it.
        MetaDataHandler local(record);
        PVJPEGHeader header{};
        decoder.ReadHeader(&local, header);
        record->width = header.width;
        record->height = header.height;
        record->colorMode = header.colorFormat == 2 ? 1 : header.colorFormat == 4 ? 4 : 3;
    } catch (...) {
    }
}

// Writes metadata segments and then the image. Interleaved CMYK pixels are inverted in the
// caller's own memory while the codec reads them, so no other thread may use them during the call.
bool FBJPEGStream::Encode(Tarvik::CContainer* container, uint32_t quality, bool embedProfile,
                          const std::shared_ptr<Pixels>& pixels)
{
    bool inverted = false;
    Pixels* p = pixels.get();
    uint8_t* base = p ? p->GetAddress() : nullptr;
    const uint64_t size = p ? uint64_t(p->rowBytes) * p->height : 0;
    try {
        // A JPEG frame stores its width and height in 16 bits, so larger images are refused before
        // the casts below.
        if (!p || !base || p->width == 0 || p->height == 0 || p->width > 0xFFFF || p->height > 0xFFFF)
            return false;
        FBJPEGContainerWriter writer(container);
        PVJPEGEncodeOptions options;
        PVJPEGEncodeOptionsInitDefault(&options);
        options.quality = quality;
        options.process = 1;
        options.statistics = 0;
        PVJPEG::Encoder encoder(writer, options);

        PVJPEGHeader image{};
        image.width = uint16_t(p->width);
        image.height = uint16_t(p->height);
        if (p->mode == 1) {
            image.colorFormat = PVJPEGFormatGray;
            image.componentCount = uint8_t(p->channels);
        } else if (p->mode == 4) {
            image.colorFormat = PVJPEGFormatCMYK;
            image.componentCount = uint8_t(p->channels);
        } else if (p->mode == 9) {
            image.colorFormat = PVJPEGFormatRaw3;
            image.componentCount = uint8_t(p->channels);
        } else {
            // Three components even where a pixel has four bytes, so the filler is not encoded.
            image.colorFormat = PVJPEGFormatRGB;
            image.componentCount = 3;
        }
        const uint32_t c = image.componentCount;
        // The component count may exceed neither the four plane pointers nor the channels the
        // pixels really have.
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
                // The same blue, green, red order in memory that Decode produces.
                content.planes[0] = base + 2;
                content.planes[1] = base + 1;
                content.planes[2] = base + 0;
            }
        } else {
            content.columnStep = 1;
            const uint64_t plane = uint64_t(p->rowBytes) * p->height;
            // The colour planes are the last ones: with 4 channels and 3 components, planes 1, 2
            // and 3 are used and plane 0 is passed over.
            for (uint32_t k = 0; k < c; ++k)
                content.planes[k] = base + (p->channels - c + k) * plane;
        }
        if (embedProfile) {
            // The pixels' own valid profile comes first; only without one does the mode or the
            // converted flag choose a substitute.
            if (IsProfileValid(p->profile)) {
                WriteICCProfileSegments(encoder, p->profile);
            } else if (!p->converted && p->mode != 3) {
                HWLProfileRef implied = p->mode == 1 ? MakeDefaultGrayProfile() : MakeDefaultCMYKProfile();
                WriteICCProfileSegments(encoder, implied);
            } else {
                WriteSRGBProfileSegment(encoder);
            }
        }
        // Written with or without a profile, so that Decode can restore the flag.
        WriteColorMarkerSegment(encoder, p->converted);
        if (p->mode == 4 && p->layout == kLayoutInterleaved) {
            InvertBytes(base, size);
            // Set once the inversion is done, so the handler below undoes it only if it took
            // place.
            inverted = true;
        }
        encoder.WriteContent(image, content);
        if (inverted) {
            InvertBytes(base, size);
            inverted = false;
        }
        return true;
    } catch (...) {
        // WriteContent may have thrown between the two inversions; the caller's pixels are put
        // back before failure is reported.
        if (inverted)
            InvertBytes(base, size);
        return false;
    }
}

void DecodeJPEG(std::shared_ptr<Pixels>& out, Tarvik::CContainer* container, uint32_t limit, bool readMetadata)
{
    FBJPEGStream stream;
    ThumbnailInfo local;
    // Passing the record is what switches metadata on; its contents are dropped on return.
    stream.Decode(out, container, limit, readMetadata ? &local : nullptr);
}

bool Pixels::EncodeJPEG(Tarvik::CContainer* container, uint32_t quality, bool embedProfile)
{
    FBJPEGStream stream;
    return stream.Encode(container, quality, embedProfile, shared_from_this());
}

std::shared_ptr<Pixels> Pixels::ReloadFromBackingFile()
{
    try {
        Tarvik::CFile file(backingFilePath);
        Tarvik::CFileContainer container(file, 0);
        std::shared_ptr<Pixels> pixels;
        // Limit 0 asks for full size. Metadata is not read, so the converted flag is carried over
        // from this object instead.
        DecodeJPEG(pixels, &container, 0, false);
        if (pixels)
            pixels->converted = converted;
        return pixels;
    } catch (...) {
        return nullptr;
    }
}

// ---- segment writers ----

void WriteICCProfileSegments(PVJPEG::Encoder& encoder, const HWLProfileRef& profile)
{
    Tarvik::CMemoryBlock bytes = GetProfileICCData(profile);
    const uint32_t total = bytes.GetSize();
    if (total == 0)
        return;
    // Rounded up: a profile one byte longer than kICCChunkBytes takes two segments.
    const uint32_t chunks = (total + kICCChunkBytes - 1) / kICCChunkBytes;
    // A profile with too many pieces is left out altogether instead of being written cut off.
    // Number and count each have a single byte.
    if (chunks > kMaxICCChunks)
        return;
    std::vector<uint8_t> segment(14 + kICCChunkBytes);
    std::memcpy(segment.data(), kICCSignature, 12);
    for (uint32_t i = 0; i < chunks; ++i) {
        // Every piece is full except perhaps the last, which takes the rest.
        const uint32_t n = std::min(kICCChunkBytes, total - i * kICCChunkBytes);
        // Pieces are numbered from 1, and each one repeats the total.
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
        // Never freed, so the returned reference stays valid until the process ends.
        auto* block = new Tarvik::CMemoryBlock(0);
        Tarvik::CMemoryBlock bytes = GetProfileICCData(MakeSRGBProfile());
        block->SetSize(14 + bytes.GetSize(), false);
        std::memcpy(block->GetData(), kICCSignature, 12);
        // The profile goes out as piece 1 of 1.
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
    // The flag follows the nine signature bytes, where HandleColorMarker looks for it.
    data[9] = converted;
    encoder.WriteMetaData(PVJPEGMetaData{data, 10, 0});
}

// ---- the format ----

FBJPEGFormat::FBJPEGFormat()
{
    priority = 0;
    AddFileType(platform::color::FourCC('J', 'P', 'E', 'G'));
    AddFileType(platform::color::FourCC('J', 'F', 'I', 'F'));
    AddFileType(platform::color::FourCC('p', 'J', 'P', 'G'));
    AddExtensionList("JPG, JPEG, JPE");
}

FBJPEGFormat::~FBJPEGFormat() = default;

std::shared_ptr<FBFileFormat> FBJPEGFormat::Instance()
{
    // The instance is the format choice's built-in JPEG slot from the moment it exists.
    static std::shared_ptr<FBFileFormat> instance = [] {
        std::shared_ptr<FBFileFormat> made = std::make_shared<FBJPEGFormat>();
        BuiltInFormatSlot(BuiltInSlot::kJPEG) = made;
        return made;
    }();
    return instance;
}

Tarvik::CString FBJPEGFormat::GetKindName() const
{
    Tarvik::CString name("$$$/Vantor/Core/JPEGFileKind=JPEG file");
    name.Localize();
    return name;
}

std::shared_ptr<Pixels> FBJPEGFormat::GetEmbeddedThumbnail(ZFileSpec& file, ThumbnailInfo* info)
{
    uint16_t orientation = 0;
    int32_t size[2] = {0, 0};
    // The image size filled in here is used further down even when no thumbnail comes back.
    std::shared_ptr<Pixels> thumbnail = ReadJPEGThumbnail(file, orientation, size);
    if (thumbnail) {
        if (info) {
            info->width = uint32_t(size[0]);
            info->height = uint32_t(size[1]);
            info->orientation = orientation;
            info->bitsPerChannel = 8;
        }
        return thumbnail;
    }
    // Without an embedded thumbnail a small decode stands in, but only for images over 256 on a
    // side; smaller ones return null.
    if (size[0] > 256 || size[1] > 256) {
        auto container = OpenForReading(file);
        FBJPEGStream stream;
        std::shared_ptr<Pixels> pixels;
        stream.Decode(pixels, container.get(), 256, info);
        if (pixels && info) {
            // Decode may have recorded the reduced size; the caller is to get the size of the
            // image in the file.
            info->width = uint32_t(size[0]);
            info->height = uint32_t(size[1]);
        }
        return pixels;
    }
    return nullptr;
}

std::shared_ptr<Pixels> FBJPEGFormat::CreateThumbnail(ZFileSpec& file, uint32_t size, ThumbnailInfo* info)
{
    // Set before the file is opened, so it also holds when opening throws.
    if (info)
        info->status = -1;
    FoundProfile& kept = ThreadFoundProfile();
    // Cleared before anything can fail, so a failed request never reports the profile of this
    // thread's previous file.
    kept.found = false;
    kept.profile = HWLProfileRef();
    auto container = OpenForReading(file);
    FBJPEGStream stream;
    std::shared_ptr<Pixels> pixels;
    stream.Decode(pixels, container.get(), size, info);
    if (stream.HasColorProfile()) {
        kept.found = true;
        stream.GetColorProfile(kept.profile);
    }
    return pixels;
}

bool FBJPEGFormat::GetImageInfo(ZFileSpec& file, uint32_t& width, uint32_t& height, Tarvik::CString& profileName,
                                int32_t& mode, int32_t& bitsPerChannel, int32_t& resolution)
{
    // The outputs get defined values first, because opening the file may throw.
    width = 0;
    height = 0;
    profileName = Tarvik::CString();
    mode = -1;
    bitsPerChannel = 0;
    resolution = 0;
    auto container = OpenForReading(file);
    ThumbnailInfo record;
    // Zeroed so that the result stays 0 unless an Exif segment sets it.
    record.bitsPerChannel = 0;
    FBJPEGStream stream;
    stream.ReadInfo(container.get(), &record);
    width = record.width;
    height = record.height;
    profileName = record.profileName;
    bitsPerChannel = int32_t(record.bitsPerChannel);
    resolution = int32_t(record.resolution);
    return false;
}

bool FBJPEGFormat::HasColorProfile() const
{
    return ThreadFoundProfile().found;
}

void FBJPEGFormat::GetColorProfile(HWLProfileRef& out)
{
    // Gives an empty reference when this thread's last thumbnail had no profile.
    out = ThreadFoundProfile().profile;
}

void RegisterJPEGFormat()
{
    std::shared_ptr<FBFileFormat> instance = FBJPEGFormat::Instance();
    // Instance fills the slot only when it first runs; setting it again makes registration put
    // this format back if the slot has changed since.
    BuiltInFormatSlot(BuiltInSlot::kJPEG) = instance;
    FormatRegistry::Add(instance);
}

}  // namespace ThumbMetaLib
