// GIF: the packet in the "XMP DataXMP" application extension. Its raw text doubles as
// sub-blocks for GIF readers, and a 258-byte "magic trailer" ends the block chain.
#include <cstring>

#include "platform/xmp/XMPFileIO.h"
#include "platform/xmp/XMPModel.h"

namespace kvxmp {
namespace {

// Finds, reads and replaces the XMP packet of a GIF file. ReadGifLayout walks the file once into a
// header length and a list of blocks, marking those that carry XMP, and throws on a damaged
// structure. Read takes the packet from the first marked block with a proper trailer, while Write
// builds a plan of copied ranges around one new XMP block.
constexpr char kAppId[] = "XMP DataXMP";
// One 0x01, the 256 values from 0xFF down to 0x00, and a closing NUL.
constexpr int64_t kTrailerSize = 258;

// A reader that takes XMP text for sub-block lengths lands somewhere in the falling run, and from
// there each nonzero value leads to the last NUL. After a final text byte of 65 it lands on 191,
// and skipping 191 bytes brings it exactly there.
std::string MagicTrailer()
{
    std::string t(1, '\x01');
    for (int v = 255; v >= 0; --v)
        t += static_cast<char>(v);
    t += '\0';
    return t;
}

struct Block {
    int64_t start;
    int64_t length;
    bool xmp;
};

struct GifLayout {
    int64_t headerEnd = 0;  // header, screen descriptor and global colour table
    // In file order and without gaps, from headerEnd to the trailer byte.
    std::vector<Block> blocks;
    int64_t end = 0;  // after the trailer byte
};

// Skips a chain of sub-blocks starting at pos; answers the offset after its terminator.
int64_t SkipSubBlocks(const FileSource& f, int64_t pos)
{
    while (true) {
        unsigned char n;
        if (!f.ReadAt(pos, &n, 1))
            Throw(kXMPErr_BadFileFormat, "GIF sub-blocks cut short");
        ++pos;
        if (n == 0)
            return pos;
        // The skip may pass the end of the file; the next read then fails and throws.
        pos += n;
    }
}

GifLayout ReadGifLayout(const FileSource& f)
{
    GifLayout l;
    unsigned char h[13];
    if (!f.ReadAt(0, h, 13))
        Throw(kXMPErr_BadFileFormat, "GIF header cut short");
    // The low three bits give the table size: 7 means 3 * 256 = 768 bytes, so the blocks start at
    // 781.
    l.headerEnd = 13 + ((h[10] & 0x80) ? 3 * (2 << (h[10] & 7)) : 0);
    int64_t pos = l.headerEnd;
    while (true) {
        f.CheckAbort();
        unsigned char b[14];
        // Just one byte, because the trailer can be the last byte of the file.
        if (!f.ReadAt(pos, b, 1))
            Throw(kXMPErr_BadFileFormat, "GIF without trailer");
        if (b[0] == 0x3B) {
            l.end = pos + 1;
            return l;
        }
        if (b[0] == 0x2C) {
            if (!f.ReadAt(pos, b, 10))
                Throw(kXMPErr_BadFileFormat, "GIF image cut short");
            // Ten descriptor bytes, the optional local colour table, and one code-size byte come
            // before the sub-blocks.
            int64_t p = pos + 10 + ((b[9] & 0x80) ? 3 * (2 << (b[9] & 7)) : 0) + 1;
            int64_t next = SkipSubBlocks(f, p);
            l.blocks.push_back({pos, next - pos, false});
            pos = next;
            continue;
        }
        if (b[0] != 0x21 || !f.ReadAt(pos, b, 2))
            Throw(kXMPErr_BadFileFormat, "Bad GIF block");
        bool xmp = b[1] == 0xFF && f.ReadAt(pos, b, 14) && b[2] == 11 && std::memcmp(b + 3, kAppId, 11) == 0;
        // The chain starts right after the label, since the 11-byte application name is itself a
        // sub-block.
        int64_t next = SkipSubBlocks(f, pos + 2);
        l.blocks.push_back({pos, next - pos, xmp});
        pos = next;
    }
}

class GIFHandler : public FileHandler {
public:
    uint32_t Format() const override { return kXMP_GIFFile; }
    uint32_t Flags() const override { return kFormatHandlerFlags; }
    bool Sniff(const FileSource& f) const override
    {
        char b[6];
        return f.ReadAt(0, b, 6) && (std::memcmp(b, "GIF89a", 6) == 0 || std::memcmp(b, "GIF87a", 6) == 0);
    }

    bool Read(const FileSource& f, ReadResult* out) override
    {
        for (const Block& b : ReadGifLayout(f).blocks) {
            if (!b.xmp)
                continue;
            int64_t textAt = b.start + 14;
            // The 14 bytes are introducer, label, length byte and name: a block of 1272 bytes
            // holds 1000 bytes of text.
            int64_t textLength = b.length - 14 - kTrailerSize;
            if (textLength <= 0 || f.Read(b.start + b.length - kTrailerSize, kTrailerSize) != MagicTrailer())
                continue;
            return TakePacket(f, textAt, textLength, out);
        }
        return false;
    }

    void Write(const std::string& path, const FileSource& f, const TXMPMeta& meta) override
    {
        GifLayout l = ReadGifLayout(f);
        std::string packet = SerializeForFile(meta);
        // A NUL in the text could be read as the end of the sub-block chain.
        if (packet.find('\0') != std::string::npos)
            Throw(kXMPErr_BadSerialize, "XMP text holds a NUL byte");
        std::string block = std::string("\x21\xFF\x0B", 3) + kAppId + packet + MagicTrailer();
        Plan plan{Piece::Copy(0, l.headerEnd), Piece::Bytes(block)};
        for (const Block& b : l.blocks)
            if (!b.xmp)
                plan.push_back(Piece::Copy(b.start, b.length));
        // The plan stops short of the trailer byte, whose offset is passed here.
        WritePlanSafely(path, f, std::move(plan), l.end - 1);
    }
};

}  // namespace

std::unique_ptr<FileHandler> MakeGIFHandler()
{
    return std::make_unique<GIFHandler>();
}

}  // namespace kvxmp
