/*
 * Finds the preview embedded in JPEG, TIFF and layered-document files, with size and orientation
 * where the format's reader reports them. ReadJPEGThumbnail hands each metadata segment to
 * ScanTIFF or FindResourceThumbnail; ReadTIFFThumbnail runs ScanTIFF over the whole file. The
 * directory walkers share one TIFFScan, which carries what is still wanted, what was found and
 * which positions were visited. They also share one container, whose position and byte order each
 * step must set or restore. ReadDocumentThumbnail goes through ImageResources::Parse instead and
 * lets exceptions reach its caller.
 */
#include "thumbmeta/EmbeddedMetadata.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/core/CException.h"
#include "framework/core/Files.h"
#include "thumbmeta/ScratchArena.h"
#include "thumbmeta/JPEGStream.h"

namespace ThumbMetaLib {

const uint8_t kImageResourceSegmentID[14] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};

namespace {

constexpr uint32_t kSignature8BIM = 0x3842494D;
// A link to the next directory at or beyond this offset, one byte short of 16 MiB, is not
// followed.
constexpr uint32_t kFarLink = 0xFFFFFF;

// One 12-byte directory entry. valuePosition is either the entry's own last four bytes or the
// offset stored there, so readers can seek to it without telling the cases apart.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint64_t byteSize = 0;
    uint64_t valuePosition = 0;
};

// Bytes per element of a TIFF field type. An unknown type gives 0, so its byteSize is 0 and its
// value counts as stored in place.
uint32_t UnitOf(uint16_t type)
{
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7: return 1;
        case 3:
        case 8: return 2;
        case 4:
        case 9:
        case 11:
        case 13: return 4;
        case 5:
        case 10:
        case 12: return 8;
        default: return 0;
    }
}

Entry ReadEntry(Tarvik::CContainer& c)
{
    Entry e;
    e.tag = c.ReadUInt16();
    e.type = c.ReadUInt16();
    e.count = c.ReadUInt32();
    // Multiplied in 64 bits, since a 32-bit count times 8 can pass 32 bits.
    e.byteSize = uint64_t(e.count) * UnitOf(e.type);
    e.valuePosition = c.GetPosition();
    // Values of up to four bytes sit in the entry itself: two SHORTs (4 bytes) are in place, three
    // (6 bytes) are reached through an offset. For a value in place the container is left standing
    // in front of it, not after the entry.
    if (e.byteSize > 4)
        e.valuePosition = c.ReadUInt32();
    return e;
}

uint16_t ShortAt(Tarvik::CContainer& c, const Entry& e)
{
    // Reads the first element only, whatever the count says.
    c.SetPosition(e.valuePosition);
    return c.ReadUInt16();
}

int32_t LongAt(Tarvik::CContainer& c, const Entry& e)
{
    c.SetPosition(e.valuePosition);
    return int32_t(c.ReadUInt32());
}

// SHORT or LONG as a signed number.
int32_t ShortOrLongAt(Tarvik::CContainer& c, const Entry& e)
{
    return e.type == 3 ? int32_t(ShortAt(c, e)) : LongAt(c, e);
}

// The decoder moves the container that the directory walk is using, so the position is saved
// before and put back after, also when decoding fails.
std::shared_ptr<Pixels> DecodeAt(Tarvik::CContainer& c, uint64_t position)
{
    const uint64_t saved = c.GetPosition();
    std::shared_ptr<Pixels> pixels;
    try {
        c.SetPosition(position);
        DecodeJPEG(pixels, &c, 0, false);
    } catch (const Tarvik::CException&) {
        // An embedded preview that cannot be decoded (or has no room in the decode budget)
        // is no preview; the image itself is still there to decode.
        pixels.reset();
    }
    try {
        c.SetPosition(saved);
    } catch (const Tarvik::CException&) {
        // The caller reads from its own positions next; nothing depends on this one.
    }
    return pixels;
}

// Turns one uncompressed strip of 3-byte pixels into 4-byte pixels. Returns null when the size is
// not positive, too large, or does not fit in the data.
std::shared_ptr<Pixels> ReadStrip(Tarvik::CContainer& c, int32_t width, int32_t height, uint64_t position)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    // In 64 bits: a strip larger than the data, or than a decode may be, is refused.
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    // Both sides are positive 32-bit numbers, so the product stays below 2^62 and three times it
    // below 2^64: nothing wraps before the checks. A 160 x 120 strip needs 57600 bytes.
    const uint64_t bytes = pixels * 3;
    if (pixels > kMaxDecodePixels || bytes > 0xFFFFFFFFu)
        return nullptr;
    // The first test keeps the subtraction from wrapping, and subtracting avoids a sum of position
    // and bytes that could overflow.
    if (position > c.GetLength() || bytes > c.GetLength() - position)
        return nullptr;
    const uint64_t saved = c.GetPosition();
    std::shared_ptr<Pixels> result;
    try {
        c.SetPosition(position);
        ScratchBuffer scratch{uint32_t(bytes)};
        if (!scratch.data)
            return nullptr;
        auto made = Pixels::Create(uint32_t(width), uint32_t(height), false, 3, kLayoutInterleaved, 0, 4, true);
        if (!made || !made->GetAddress())
            return nullptr;
        c.Read(scratch.data, uint32_t(bytes));
        uint8_t* out = made->GetAddress();
        const uint8_t* in = scratch.data;
        // Swaps the first and third byte and adds an opaque fourth: 10, 20, 30 becomes 30, 20, 10,
        // 255. The output is filled as one run without gaps between rows.
        for (uint64_t i = 0; i < pixels; ++i, in += 3, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
        // Set only after the whole strip was read, so a failed read leaves no half-filled picture.
        result = made;
    } catch (const Tarvik::CException&) {
        // A strip that cannot be read is no thumbnail.
        result.reset();
    }
    try {
        c.SetPosition(saved);
    } catch (const Tarvik::CException&) {
        // The caller reads from its own positions next; nothing depends on this one.
    }
    return result;
}

// Admits a position once per scan, and at most kMaxIFDs positions in all. Every directory walker
// asks here first; this is what ends link cycles (A to B to A stops at the second A) and bounds
// the recursion.
bool WalkBudget(TIFFScan& scan, uint64_t position)
{
    if (scan.visited.size() >= kMaxIFDs)
        return false;
    return scan.visited.insert(position).second;
}

void WalkInteropIFD(Tarvik::CContainer& c, TIFFScan& scan, uint64_t position)
{
    if (!WalkBudget(scan, position))
        return;
    c.SetPosition(position);
    const uint16_t count = c.ReadUInt16();
    for (uint32_t i = 0; i < count; ++i) {
        // Entries follow the 2-byte count at 12 bytes each, so entry 3 starts at position + 38.
        // The place is computed anew each time because reading a value moves the container.
        const uint64_t at = position + 2 + 12ull * i;
        // A failing entry is passed over, and the next is found from its own computed place.
        try {
            c.SetPosition(at);
            Entry e = ReadEntry(c);
            // A type above 15 is taken as a sign that these are not real entries, and ends the
            // walk.
            if (e.type > 15)
                return;
            // At most 64 bytes go into the 65-byte buffer, and the size must be above 0 because
            // the last byte read is overwritten below.
            if (e.tag == 1 && e.type == 2 && e.byteSize > 0 && e.byteSize <= 64) {
                char text[65] = {};
                c.SetPosition(e.valuePosition);
                c.Read(text, uint32_t(e.byteSize));
                // The last byte is expected to be the terminator: "R03" stored with a count of 4
                // matches, while a count of 3 leaves "R0" and gives index 0.
                text[e.byteSize - 1] = 0;
                scan.interopIndex = std::strcmp(text, "R03") == 0 ? 1 : std::strcmp(text, "R98") == 0 ? 2 : 0;
            }
        } catch (const Tarvik::CException&) {
        }
    }
}

// Follows the chain of directories in a loop. Failures outside the interop walk pass to WalkIFD,
// which drops the entry that led here and goes on with the next.
void WalkExifIFD(Tarvik::CContainer& c, TIFFScan& scan, uint64_t position)
{
    for (;;) {
        if (!WalkBudget(scan, position))
            return;
        c.SetPosition(position);
        const uint16_t count = c.ReadUInt16();
        for (uint32_t i = 0; i < count; ++i) {
            c.SetPosition(position + 2 + 12ull * i);
            Entry e = ReadEntry(c);
            if (e.tag == 40961 && e.type == 3) {
                scan.colorSpace = ShortAt(c, e);
                scan.wantColorSpace = false;
            } else if (e.tag == 40965) {
                // Read as signed, so offsets from 2^31 up come out negative and are ignored.
                const int32_t link = LongAt(c, e);
                if (link >= 0) {
                    try {
                        WalkInteropIFD(c, scan, uint64_t(link));
                    } catch (const Tarvik::CException&) {
                    }
                    // Cleared even when the interop walk failed: it is not tried again for another
                    // link.
                    scan.wantInterop = false;
                }
            }
        }
        // The entries and the interop walk have moved the container, so seek to the link behind
        // the last entry.
        c.SetPosition(position + 2 + 12ull * count);
        // The position of the link field itself. The next directory must start beyond it, so a
        // link cannot lead back into this one.
        const uint64_t here = c.GetPosition();
        const uint32_t next = c.ReadUInt32();
        // Only forward, and never far: the chain ends.
        if (next == 0 || next <= here || next >= kFarLink)
            return;
        if (next >= c.GetLength())
            return;
        position = next;
    }
}

// Clears the wants that have been met and stops the scan once none is left. Size counts as met
// only when both sides are positive.
void UpdateWants(TIFFScan& scan)
{
    if (scan.width > 0 && scan.height > 0)
        scan.wantSize = false;
    if (scan.thumbnail)
        scan.wantThumbnail = false;
    if (!scan.wantThumbnail && !scan.wantSize && !scan.wantOrientation && !scan.wantColorSpace && !scan.wantInterop)
        scan.stopped = true;
}

// Walks one directory, then those it links to. Fields gather in locals, and after each entry the
// preview is tried as soon as enough of them are known. notFirst is false for the directory
// ScanTIFF starts at, true along the chain of next links, and inherited by sub-directories.
void WalkIFD(Tarvik::CContainer& c, TIFFScan& scan, uint64_t position, bool notFirst)
{
    if (!WalkBudget(scan, position))
        return;
    c.SetPosition(position);
    const uint16_t count = c.ReadUInt16();
    // Zero stands for "not seen yet" in the tests below.
    int32_t bitsPerSample = 0, compression = 0, photometric = 0, samplesPerPixel = 0, stripOffset = 0;
    int32_t rowsPerStrip = 0, stripByteCount = 0, jpegOffset = 0;
    bool reduced = false, planarSeparate = false, uncompressedThumbnail = false;
    for (uint32_t i = 0; i < count; ++i) {
        // The first entry is read in any case, even in a directory entered after the scan has
        // stopped.
        if (i > 0 && scan.stopped)
            break;
        const uint64_t at = position + 2 + 12ull * i;
        // Outside the try: if the entry itself cannot be read, the whole directory ends, whereas a
        // bad value below costs only its own entry.
        c.SetPosition(at);
        Entry e = ReadEntry(c);
        try {
            switch (e.tag) {
                case 254:
                    // Bit 0 marks a reduced-resolution version of another image.
                    if (e.type == 4 && (LongAt(c, e) & 1))
                        reduced = true;
                    break;
                case 255:
                    // The older form of the same mark, where the value 2 means reduced resolution.
                    if (e.type == 3 && ShortAt(c, e) == 2)
                        reduced = true;
                    break;
                case 256:
                    // Size goes straight into the shared scan, and the strip test below reads it
                    // from there.
                    if (e.type == 3 || e.type == 4)
                        scan.width = ShortOrLongAt(c, e);
                    break;
                case 257:
                    if (e.type == 3 || e.type == 4)
                        scan.height = ShortOrLongAt(c, e);
                    break;
                case 258:
                    if (e.type == 3)
                        bitsPerSample = ShortAt(c, e);
                    break;
                case 259:
                    if (e.type == 3)
                        compression = ShortAt(c, e);
                    break;
                case 262:
                    if (e.type == 3)
                        photometric = ShortAt(c, e);
                    break;
                case 273:
                    if (e.type == 3 || e.type == 4)
                        stripOffset = ShortOrLongAt(c, e);
                    break;
                case 274:
                    if (e.type == 3)
                        scan.orientation = ShortAt(c, e);
                    // Cleared even when the type was wrong and no orientation was stored.
                    scan.wantOrientation = false;
                    break;
                case 277:
                    if (e.type == 3)
                        samplesPerPixel = ShortAt(c, e);
                    break;
                case 278:
                    if (e.type == 3 || e.type == 4)
                        rowsPerStrip = ShortOrLongAt(c, e);
                    break;
                case 279:
                    if (e.type == 3 || e.type == 4)
                        stripByteCount = ShortOrLongAt(c, e);
                    break;
                case 284:
                    if (e.type == 3) {
                        planarSeparate = ShortAt(c, e) == 2;
                        // Relies on TIFF's ascending tag order: 254, 255 and 259 must already have
                        // been seen. If they come later, the flag stays false.
                        if (reduced && compression == 1)
                            uncompressedThumbnail = true;
                    }
                    break;
                case 330:
                    if (e.type == 4 || e.type == 13) {
                        // Whole 4-byte links only, and at most kMaxIFDs of them. A single link
                        // lies in the entry itself; two make 8 bytes and are read at the stored
                        // offset.
                        for (uint64_t k = 0; k + 4 <= e.byteSize && k < 4ull * kMaxIFDs; k += 4) {
                            c.SetPosition(e.valuePosition + k);
                            const uint32_t link = c.ReadUInt32();
                            // An exception from a sub-directory leaves this loop too, so the
                            // remaining links of the entry are dropped.
                            WalkIFD(c, scan, link, notFirst);
                        }
                    }
                    break;
                case 513: jpegOffset = LongAt(c, e); break;
                case 34377:
                    // The size limit keeps the cast to int32_t below from turning negative.
                    if (scan.wantThumbnail && !scan.thumbnail && e.valuePosition > 0 && e.byteSize <= 0x7FFFFFFF) {
                        c.SetPosition(e.valuePosition);
                        VantorCommon::TReadStream inner(&c, false);
                        inner.byteOrder = c.IsBigEndian();
                        // Resources are big-endian whatever the TIFF's order; the call puts the
                        // container's order back, which the remaining entries depend on.
                        scan.thumbnail = FindResourceThumbnail(inner, int32_t(e.byteSize));
                    }
                    break;
                case 34665: {
                    const int32_t link = LongAt(c, e);
                    if (link >= 0)
                        WalkExifIFD(c, scan, uint64_t(link));
                    break;
                }
                default: break;
            }
            if (!scan.thumbnail && scan.wantThumbnail) {
                // Compression 0 means that no such entry has come so far, 6 is JPEG. The offset is
                // cleared after the attempt, so a failed decode is not repeated at every later
                // entry.
                if (jpegOffset != 0 && (compression == 0 || compression == 6)) {
                    scan.thumbnail = jpegOffset > 0 ? DecodeAt(c, uint64_t(jpegOffset)) : nullptr;
                    jpegOffset = 0;
                } else if (uncompressedThumbnail && notFirst && !planarSeparate && rowsPerStrip == scan.height &&
                           photometric == 2 && samplesPerPixel == 3 && bitsPerSample == 8 && stripOffset > 0 &&
                           stripByteCount > 0) {
                    // Reached only when the fields describe what ReadStrip can take: a reduced RGB
                    // image, 3 samples of 8 bits, interleaved, with all rows in one strip.
                    // notFirst keeps the starting directory out. The flag is cleared so that the
                    // strip is tried once.
                    uncompressedThumbnail = false;
                    scan.thumbnail = ReadStrip(c, scan.width, scan.height, uint64_t(stripOffset));
                }
            }
        } catch (const Tarvik::CException&) {
            // Drops a pending JPEG offset, so later entries do not try it again.
            jpegOffset = 0;
        }
        // Values, sub-directories and previews all move the container; this returns to the end of
        // the entry.
        c.SetPosition(at + 12);
        UpdateWants(scan);
    }
    c.SetPosition(position + 2 + 12ull * count);
    const uint32_t next = c.ReadUInt32();
    // A link to itself is refused here; longer cycles end in WalkBudget.
    if (next != 0 && next < kFarLink && next != position) {
        try {
            WalkIFD(c, scan, next, true);
        } catch (const Tarvik::CException&) {
        }
    }
    UpdateWants(scan);
}

}  // namespace

// Offsets in the directories count from the container's start, so the container must begin with
// the TIFF header and stand at position 0.
void ScanTIFF(VantorCommon::TReadStream& stream, TIFFScan& scan)
{
    Tarvik::CContainer& c = *stream.GetContainer();
    c.SetBigEndian(false);
    // Both marks consist of two equal bytes, so they read the same in either order, before the
    // order is known.
    const uint16_t mark = c.ReadUInt16();
    if (mark != 0x4949 && mark != 0x4D4D)
        return;
    const bool big = mark == 0x4D4D;
    c.SetBigEndian(big);
    stream.byteOrder = big;
    const uint16_t magic = c.ReadUInt16();
    // 42 is the standard TIFF number; two other values are accepted as well.
    if (magic != 42 && magic != 0x5352 && magic != 0x4F52)
        return;
    try {
        const uint32_t first = c.ReadUInt32();
        WalkIFD(c, scan, first, false);
    } catch (const Tarvik::CException&) {
        // Damaged directories end the scan: what was found before them stands.
    }
}

// Walks the segments up to the frame header, which gives the size, or to the first marker that
// cannot be followed. The orientation is reported only together with a preview from the same
// Exif-style segment.
std::shared_ptr<Pixels> ReadJPEGThumbnail(ZFileSpec& file, uint16_t& orientation, int32_t size[2])
{
    orientation = 0;
    size[0] = size[1] = 0;
    std::shared_ptr<Pixels> result;
    try {
        Tarvik::CFile entry;
        if (file.ToFile(entry) != 0)
            return nullptr;
        Tarvik::CFileContainer c(entry, 0);
        c.SetBigEndian(true);
        if (c.GetLength() <= 8 || c.ReadUInt16() != 0xFFD8)
            return nullptr;
        for (;;) {
            const uint16_t marker = c.ReadUInt16();
            // Stops at the end-of-image marker, or where no marker stands.
            if ((marker >> 8) != 0xFF || (marker & 0xFF) == 0xD9)
                break;
            const uint16_t length = c.ReadUInt16();
            // A length that does not even count itself would walk backwards.
            if (length < 2)
                break;
            // The length counts its own two bytes: 16 means 14 bytes of content. Fixed before the
            // content is read, so each segment can consume as much as it likes.
            const uint64_t next = c.GetPosition() + length - 2;
            if (marker >= 0xFFC0 && marker <= 0xFFC3) {
                // Steps over the sample precision byte; height is stored before width.
                c.Skip(1);
                const uint16_t height = c.ReadUInt16();
                const uint16_t width = c.ReadUInt16();
                size[0] = width;
                size[1] = height;
                break;
            }
            if (marker == 0xFFE1 && length > 6) {
                uint8_t id[6];
                c.Read(id, 6);
                // Four letters and a zero are compared; the sixth byte is not.
                if (id[4] == 0 && (std::memcmp(id, "Exif", 4) == 0 || std::memcmp(id, "Meta", 4) == 0 ||
                                   std::memcmp(id, "META", 4) == 0)) {
                    // The segment's TIFF part is copied into its own container because its offsets
                    // count from the TIFF header, not from the start of the file. length - 8
                    // leaves out the length field (2) and the identifier (6).
                    Tarvik::CMemoryContainer tiff(4096);
                    if (length > 8)
                        c.ReadIntoContainer(tiff, uint32_t(length - 8));
                    tiff.SetPosition(0);
                    VantorCommon::TReadStream stream(&tiff, false);
                    TIFFScan scan(true);
                    scan.wantOrientation = true;
                    ScanTIFF(stream, scan);
                    result = scan.GetThumbnail();
                    if (result) {
                        orientation = scan.orientation;
                        if (size[0] != 0)
                            break;
                    }
                }
            } else if (marker == 0xFFED && !result && length >= 16) {
                uint8_t id[14];
                c.Read(id, 14);
                // Compares 13 of the 14 bytes; the closing zero is not checked.
                if (std::memcmp(id, kImageResourceSegmentID, 13) == 0) {
                    VantorCommon::TReadStream stream(&c, false);
                    stream.byteOrder = 1;
                    // 16 is the length field (2) plus the identifier (14).
                    result = FindResourceThumbnail(stream, int32_t(length - 16));
                    if (result && size[0] != 0)
                        break;
                }
            }
            c.SetPosition(next);
        }
    } catch (const Tarvik::CException&) {
        // A damaged segment ends the walk: a thumbnail found before it stands.
    }
    return result;
}

std::shared_ptr<Pixels> ReadTIFFThumbnail(ZFileSpec& file, int32_t size[2], uint16_t& orientation)
{
    try {
        Tarvik::CFile entry;
        if (file.ToFile(entry) != 0)
            return nullptr;
        Tarvik::CFileContainer c(entry, 0);
        if (c.GetLength() < 10)
            return nullptr;
        VantorCommon::TReadStream stream(&c, false);
        TIFFScan scan(true);
        scan.wantSize = true;
        scan.wantOrientation = true;
        try {
            ScanTIFF(stream, scan);
        } catch (const Tarvik::CException&) {
            // Damaged directories end the scan: what was found before them stands.
        }
        // The outputs are written only once the scan is over. When the file cannot be opened or is
        // shorter than 10 bytes, they keep the caller's values.
        orientation = scan.orientation;
        size[0] = scan.width;
        size[1] = scan.height;
        return scan.GetThumbnail();
    } catch (const Tarvik::CException&) {
        // A file that cannot be opened or read has no embedded thumbnail.
        return nullptr;
    }
}

// Returns null when the document has no usable preview resource. profile is touched only when the
// preview carries a colour profile.
std::shared_ptr<Pixels> ReadDocumentThumbnail(ZFileSpec& file, HWLProfileRef& profile)
{
    Tarvik::CFile entry;
    if (file.ToFile(entry) != 0)
        throw Tarvik::CSystemError(uint32_t(2));
    Tarvik::CFileContainer c(entry, 0);
    c.SetBigEndian(true);
    // After the 26-byte header come the colour mode data and the resource section, each led by its
    // 4-byte length.
    c.Skip(26);
    const uint32_t modeData = c.ReadUInt32();
    c.Skip(int64_t(modeData));
    const uint32_t sectionLength = c.ReadUInt32();
    ImageResources::Handle resources = ImageResources::Parse(c, int32_t(sectionLength));
    bool oldForm = false;
    std::shared_ptr<Tarvik::CMemoryBlock> data;
    // 1036 is preferred when both exist. 1033 is the older form with red and blue exchanged, hence
    // the swap at the end.
    if (resources->Has(1036)) {
        data = resources->Get(1036);
    } else if (resources->Has(1033)) {
        data = resources->Get(1033);
        oldForm = true;
    } else {
        return nullptr;
    }
    Tarvik::CMemoryBlock copy(*data);
    Tarvik::CBlockContainer block(copy);
    block.SetBigEndian(true);
    if (block.ReadUInt32() != 1)
        return nullptr;
    // With the format number just read, this passes the 28-byte preview header; the JPEG data
    // follows.
    block.Skip(24);
    FBJPEGStream stream;
    ThumbnailInfo local;
    std::shared_ptr<Pixels> pixels;
    stream.Decode(pixels, &block, 256, &local);
    if (stream.HasColorProfile())
        stream.GetColorProfile(profile);
    if (oldForm && pixels)
        pixels->SwapRedBlue();
    return pixels;
}

// Reads a resource section into a table. Blocks are filed by signature and id, where a later
// duplicate replaces the earlier one; blocks that carry a code are filed by code, where several
// can stand side by side.
ImageResources::Handle ImageResources::Parse(Tarvik::CContainer& c, int32_t length)
{
    auto* record = new ImageResources;
    record->AddRef();
    Handle handle(record);
    const uint64_t start = c.GetPosition();
    if (length <= 0)
        return handle;
    // The length is tested only after a complete block, so the last block may run past it.
    do {
        const uint32_t signature = c.ReadUInt32();
        const uint16_t id = c.ReadUInt16();
        const uint8_t n = c.ReadUInt8();
        std::string name;
        // The length byte and the name together take an even number of bytes: 0 letters need one
        // pad byte, 3 need none, 4 need one.
        if (n == 0) {
            c.ReadUInt8();
        } else {
            name.resize(n);
            c.Read(name.data(), n);
            if (n % 2 == 0)
                c.ReadUInt8();
        }
        uint32_t s = c.ReadUInt32();
        bool coded = false;
        uint32_t code = 0;
        // In this id range the data starts with a 4-byte code, which is taken off the size.
        // Shorter blocks are kept as ordinary ones.
        if (signature == kSignature8BIM && id >= 4000 && id <= 4999 && s >= 4) {
            code = c.ReadUInt32();
            s -= 4;
            coded = true;
        }
        // The block's size is believed only as far as the data goes.
        if (s > c.GetLength() - std::min(c.GetLength(), c.GetPosition()))
            c.Skip(int64_t(s));  // end of data
        ImageResource resource;
        resource.data = std::make_shared<Tarvik::CMemoryBlock>(s);
        if (s)
            c.Read(resource.data->GetData(), s);
        // Odd-sized data is followed by a pad byte. Taking off 4 for the code does not change
        // whether the size is odd.
        if (s % 2)
            c.ReadUInt8();
        if (coded) {
            record->byCode[code].push_back(std::move(resource));
        } else {
            resource.name = std::move(name);
            record->byId[ImageResourceIdent{signature, id}] = std::move(resource);
        }
    } while (int64_t(c.GetPosition() - start) < int64_t(length));
    return handle;
}

bool ImageResources::Has(uint16_t id) const
{
    // Only blocks with this signature count; the same id under another one is not found.
    return byId.count(ImageResourceIdent{kSignature8BIM, id}) != 0;
}

std::shared_ptr<Tarvik::CMemoryBlock> ImageResources::Get(uint16_t id) const
{
    auto it = byId.find(ImageResourceIdent{kSignature8BIM, id});
    return it == byId.end() ? nullptr : it->second.data;
}

// Walks the resource blocks in place, without building a table, and decodes the first preview
// block it meets. A preview block that fails a check ends the search; later blocks are not tried.
std::shared_ptr<Pixels> FindResourceThumbnail(VantorCommon::TReadStream& stream, int32_t length)
{
    Tarvik::CContainer& c = *stream.GetContainer();
    const bool savedStream = stream.byteOrder != 0;
    const bool savedContainer = c.IsBigEndian();
    std::shared_ptr<Pixels> result;
    try {
        // Stream and container are both switched to big-endian, and both are put back at the end,
        // after a failure too.
        stream.byteOrder = 1;
        c.SetBigEndian(true);
        const uint64_t start = c.GetPosition();
        for (;;) {
            const int64_t used = int64_t(c.GetPosition() - start);
            // 11 bytes are the fixed fields of a block: signature 4, id 2, name length 1, size 4.
            if (used >= length || int64_t(length) - used < 11)
                break;
            if (c.ReadUInt32() != kSignature8BIM)
                break;
            const uint16_t id = c.ReadUInt16();
            const uint8_t n = c.ReadUInt8();
            c.Skip(n + (n % 2 == 0 ? 1 : 0));
            const uint32_t s = c.ReadUInt32();
            const uint64_t dataStart = c.GetPosition();
            // Added in 64 bits, so a huge size cannot wrap round and pass.
            if (int64_t(c.GetPosition() - start) + int64_t(s) > int64_t(length))
                break;
            if (id == 1036 || id == 1033) {
                // The preview header is 28 bytes: format, width, height, two fields passed over,
                // the JPEG size, then bits per pixel (24) and planes (1).
                if (c.ReadUInt32() != 1)
                    break;
                const int32_t width = int32_t(c.ReadUInt32());
                const int32_t height = int32_t(c.ReadUInt32());
                if (width <= 0 || height <= 0)
                    break;
                c.ReadUInt32();
                c.ReadUInt32();
                const int32_t jpegSize = int32_t(c.ReadUInt32());
                if (jpegSize <= 0)
                    break;
                if (c.ReadUInt16() != 24)
                    break;
                if (c.ReadUInt16() != 1)
                    break;
                // The JPEG data must lie within the resource.
                if (uint64_t(jpegSize) > uint64_t(s) - std::min<uint64_t>(s, c.GetPosition() - dataStart))
                    break;
                if (uint64_t(jpegSize) > c.GetLength() - c.GetPosition())
                    break;
                Tarvik::CMemoryContainer jpeg(4096);
                c.ReadIntoContainer(jpeg, uint32_t(jpegSize));
                jpeg.SetPosition(0);
                DecodeJPEG(result, &jpeg, 256, false);
                if (result && id == 1033)
                    result->SwapRedBlue();
                break;
            }
            // Passes the data and its pad byte: a size of 5 skips 6.
            c.Skip(int64_t(s) + (s % 2));
        }
    } catch (const Tarvik::CException&) {
        // A damaged resource ends the walk: a thumbnail found before it stands.
    }
    stream.byteOrder = savedStream;
    c.SetBigEndian(savedContainer);
    return result;
}

}  // namespace ThumbMetaLib
