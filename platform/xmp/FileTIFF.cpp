// TIFF: the packet in tag 700 (XMLPacket) of IFD0, classic TIFF only. A new packet that fits
// the old one's space is written there; otherwise it is appended and IFD0 points to it
// (IFD0 itself is rewritten at the end when the tag is new). The image data never moves.
#include <algorithm>
#include <cstring>

#include "platform/xmp/XMPFileIO.h"
#include "platform/xmp/XMPModel.h"

namespace kvxmp {
namespace {

constexpr uint16_t kXMLPacketTag = 700;
constexpr uint32_t kMaxEntries = 4096;

struct TIFFInfo {
    bool big = false;  // big-endian
    uint32_t ifd0 = 0;
    uint16_t count = 0;
    // Kept in the file's byte order so that entries can be copied into a new IFD without
    // conversion.
    std::string entries;  // count * 12 bytes as stored
    uint32_t next = 0;
    // Stays -1 when no tag 700 of an accepted type is found.
    int xmpIndex = -1;
    uint32_t xmpCount = 0;
    // The raw value field: an offset if the count is above 4, otherwise the data bytes themselves.
    uint32_t xmpOffset = 0;
};

class TIFFHandler : public FileHandler {
public:
    uint32_t Format() const override { return kXMP_TIFFFile; }
    uint32_t Flags() const override { return kFormatHandlerFlags; }
    bool Sniff(const FileSource& f) const override
    {
        unsigned char b[4];
        if (!f.ReadAt(0, b, 4))
            return false;
        // The number 42 marks classic TIFF. BigTIFF has 43 there and is declined.
        return (b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
               (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42);
    }

    bool Read(const FileSource& f, ReadResult* out) override
    {
        TIFFInfo t = Parse(f);
        if (t.xmpIndex < 0 || t.xmpCount == 0)
            return false;
        // TIFF stores values of up to four bytes inside the entry, 8 bytes in. With IFD0 at 8 and
        // index 3 that is 8 + 2 + 36 + 8 = 54.
        int64_t at = t.xmpCount <= 4 ? t.ifd0 + 2 + 12 * t.xmpIndex + 8 : t.xmpOffset;
        return TakePacket(f, at, t.xmpCount, out);
    }

    void Write(const std::string& path, const FileSource& f, const TXMPMeta& meta) override
    {
        TIFFInfo t = Parse(f);
        WritePlanSafely(path, f, PlanFor(f, t, meta), f.Size());
    }

private:
    static uint32_t U32(const TIFFInfo& t, const unsigned char* p)
    {
        // Built byte by byte, so the host's byte order and alignment do not matter. The cast comes
        // before the shift because a high byte moved up 24 bits could overflow a signed int.
        return t.big ? GetU32BE(p) : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    static uint16_t U16(const TIFFInfo& t, const unsigned char* p)
    {
        return t.big ? GetU16BE(p) : static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    static std::string P32(const TIFFInfo& t, uint32_t v)
    {
        std::string s = PutU32BE(v);
        if (!t.big)
            std::reverse(s.begin(), s.end());
        return s;
    }
    static std::string P16(const TIFFInfo& t, uint16_t v)
    {
        std::string s = PutU16BE(v);
        if (!t.big)
            std::reverse(s.begin(), s.end());
        return s;
    }

    static TIFFInfo Parse(const FileSource& f)
    {
        TIFFInfo t;
        unsigned char h[8];
        if (!f.ReadAt(0, h, 8))
            Throw(kXMPErr_BadTIFF, "TIFF header too short");
        // One byte settles the byte order, and the number readers depend on it, so it is set
        // before the first U32.
        t.big = h[0] == 'M';
        t.ifd0 = U32(t, h + 4);
        unsigned char c[2];
        if (!f.ReadAt(t.ifd0, c, 2))
            Throw(kXMPErr_BadTIFF, "IFD0 beyond the end of the file");
        t.count = U16(t, c);
        if (t.count > kMaxEntries)
            Throw(kXMPErr_BadTIFF, "Too many IFD entries");
        t.entries = f.Read(int64_t(t.ifd0) + 2, int64_t(t.count) * 12);
        unsigned char n[4];
        if (!f.ReadAt(int64_t(t.ifd0) + 2 + 12 * int64_t(t.count), n, 4))
            Throw(kXMPErr_BadTIFF, "IFD0 is cut short");
        // Saved because a rewritten IFD0 must still lead to the following pages.
        t.next = U32(t, n);
        for (int i = 0; i < t.count; ++i) {
            auto* e = reinterpret_cast<const unsigned char*>(t.entries.data() + 12 * i);
            if (U16(t, e) != kXMLPacketTag)
                continue;
            uint16_t type = U16(t, e + 2);
            // An entry with the right tag but another type does not end the search.
            if (type != 1 && type != 7)
                continue;  // BYTE or UNDEFINED
            t.xmpIndex = i;
            t.xmpCount = U32(t, e + 4);
            t.xmpOffset = U32(t, e + 8);
            if (t.xmpCount > kMaxPacketBytes)
                Throw(kXMPErr_BadTIFF, "XMP tag too large");
            // The sum is made in 64 bits so that it cannot wrap. Short values are exempt because
            // their field is no offset.
            if (t.xmpCount > 4 && int64_t(t.xmpOffset) + t.xmpCount > f.Size())
                Throw(kXMPErr_BadTIFF, "XMP tag beyond the end of the file");
            break;
        }
        return t;
    }

    std::string Entry(const TIFFInfo& t, uint32_t count, uint32_t offset) const
    {
        // Twelve bytes in the file's order: tag, type UNDEFINED, count, offset. For this type the
        // count is a number of bytes.
        return P16(t, kXMLPacketTag) + P16(t, 7) + P32(t, count) + P32(t, offset);
    }

    Plan PlanFor(const FileSource& f, const TIFFInfo& t, const TXMPMeta& meta) const
    {
        int64_t size = f.Size();
        // A value of four bytes or fewer has no space of its own to reuse, so it goes straight to
        // appending.
        if (t.xmpIndex >= 0 && t.xmpCount > 4) {
            std::string packet;
            try {
                // The packet is made exactly as long as the old one, so no other offset in the
                // file changes. With offset 1000 and count 3000, the copy resumes at 4000.
                meta.SerializeToBuffer(&packet, kXMP_ExactPacketLength, t.xmpCount);
                return {Piece::Copy(0, t.xmpOffset), Piece::Bytes(packet),
                        Piece::Copy(int64_t(t.xmpOffset) + t.xmpCount, size - t.xmpOffset - t.xmpCount)};
            } catch (const XMP_Error& e) {
                // A cancelled request must stop here and not be taken for a packet that is too
                // long.
                if (e.GetID() == kXMPErr_UserAbort)
                    throw;
                // Does not fit in place: append below.
            }
        }
        std::string packet = SerializeForFile(meta);
        // Appended data starts on an even offset, as TIFF expects: a file of 1001 bytes gets one
        // pad byte and the packet begins at 1002.
        int64_t end = size + (size & 1);
        // Classic TIFF offsets have 32 bits. The allowance covers the larger case, a new IFD with
        // one more entry, its count, its next offset and a pad byte.
        if (end + int64_t(packet.size()) + 16 + 12 * int64_t(t.count + 1) > 0xFFFFFFF0ll)
            Throw(kXMPErr_BadTIFF, "TIFF would exceed 4 GB");
        uint32_t packetAt = static_cast<uint32_t>(end);
        std::string pad(size & 1, '\0');
        if (t.xmpIndex >= 0) {
            // Just these 12 bytes change in the existing data. The old packet's bytes stay where
            // they are, no longer pointed to by this entry.
            int64_t entryAt = int64_t(t.ifd0) + 2 + 12 * int64_t(t.xmpIndex);
            return {Piece::Copy(0, entryAt), Piece::Bytes(Entry(t, uint32_t(packet.size()), packetAt)),
                    Piece::Copy(entryAt + 12, size - entryAt - 12), Piece::Bytes(pad + packet)};
        }
        // A new IFD0 with the tag in its sorted place, after the packet.
        int64_t ifdAt = end + int64_t(packet.size());
        // Worked out before ifdAt is rounded up, since afterwards it would be even and give no
        // padding. A packet of 2051 bytes at 1002 ends at 3053, so the IFD goes to 3054.
        std::string ifdPad(ifdAt & 1, '\0');
        ifdAt += ifdAt & 1;
        std::string ifd = P16(t, static_cast<uint16_t>(t.count + 1));
        bool placed = false;
        for (int i = 0; i < t.count; ++i) {
            auto* e = reinterpret_cast<const unsigned char*>(t.entries.data() + 12 * i);
            // TIFF wants entries in ascending tag order. The strict comparison puts the new entry
            // behind a tag 700 of another type.
            if (!placed && U16(t, e) > kXMLPacketTag) {
                ifd += Entry(t, uint32_t(packet.size()), packetAt);
                placed = true;
            }
            // Copied as stored: the offsets inside still hold because the data they point to has
            // not moved.
            ifd.append(t.entries, 12 * i, 12);
        }
        if (!placed)
            ifd += Entry(t, uint32_t(packet.size()), packetAt);
        ifd += P32(t, t.next);
        // Bytes 4 to 7 of the header are the offset of IFD0 and now name the new one. The old IFD0
        // stays in the file, and the appended parts follow in the order their offsets were
        // computed.
        return {Piece::Copy(0, 4), Piece::Bytes(P32(t, static_cast<uint32_t>(ifdAt))), Piece::Copy(8, size - 8),
                Piece::Bytes(pad + packet + ifdPad + ifd)};
    }
};

}  // namespace

std::unique_ptr<FileHandler> MakeTIFFHandler()
{
    return std::make_unique<TIFFHandler>();
}

}  // namespace kvxmp
