// Image-editor documents (PSD and PSB): the packet is image resource 1060.
#include <cstring>

#include "platform/xmp/XMPFileIO.h"
#include "platform/xmp/XMPModel.h"

namespace kvxmp {
namespace {

constexpr uint16_t kXMPResource = 1060;
constexpr int64_t kHeaderSize = 26;

struct Resource {
    int64_t start;   // offset of its signature
    // Cut at the section's end when the last block's padding would run past it.
    int64_t length;  // the whole block, padding included
    uint16_t id;
    int64_t dataAt;
    uint32_t dataSize;
};

struct PsdLayout {
    int64_t sectionAt = 0;  // offset of the section's length field
    uint32_t sectionLength = 0;
    std::vector<Resource> resources;
};

// Finds the resource section by stepping over the fixed header and the colour mode data, then
// walks its blocks. The section's length field is 32 bits in PSD and PSB alike, so one reader
// serves both.
PsdLayout ReadPsdLayout(const FileSource& f)
{
    PsdLayout l;
    unsigned char b[4];
    if (!f.ReadAt(kHeaderSize, b, 4))
        Throw(kXMPErr_BadPSD, "Document header too short");
    int64_t modeLength = GetU32BE(b);
    // With 768 bytes of colour mode data the section's length field is at 26 + 4 + 768 = 798.
    l.sectionAt = kHeaderSize + 4 + modeLength;
    if (!f.ReadAt(l.sectionAt, b, 4))
        Throw(kXMPErr_BadPSD, "Image resources beyond the end of the file");
    l.sectionLength = GetU32BE(b);
    int64_t pos = l.sectionAt + 4;
    int64_t end = pos + l.sectionLength;
    if (end > f.Size())
        Throw(kXMPErr_BadPSD, "Image resources beyond the end of the file");
    // The smallest block is 12 bytes: signature 4, id 2, empty name 2, size 4. A shorter remainder
    // is ignored.
    while (pos + 12 <= end) {
        f.CheckAbort();
        unsigned char h[7];
        if (!f.ReadAt(pos, h, 7))
            break;
        // A wrong signature means the walk is no longer on a block boundary, so nothing after it
        // could be relied on.
        if (std::memcmp(h, "8BIM", 4) != 0 && std::memcmp(h, "MeSa", 4) != 0)
            Throw(kXMPErr_BadPSD, "Bad image resource signature");
        uint16_t id = GetU16BE(h + 4);
        // The name is a length byte and its characters, padded to an even total: no characters
        // take 2 bytes, four or five take 6.
        int64_t nameLength = 1 + h[6];
        nameLength += nameLength & 1;
        if (!f.ReadAt(pos + 6 + nameLength, b, 4))
            Throw(kXMPErr_BadPSD, "Image resource cut short");
        uint32_t size = GetU32BE(b);
        int64_t dataAt = pos + 6 + nameLength + 4;
        int64_t blockEnd = dataAt + size + (size & 1);
        // Tested without the padding, so a last block that lacks its pad byte is still accepted.
        if (dataAt + size > end)
            Throw(kXMPErr_BadPSD, "Image resource beyond its section");
        l.resources.push_back({pos, std::min(blockEnd, end) - pos, id, dataAt, size});
        pos = blockEnd;
    }
    return l;
}

class PSDHandler : public FileHandler {
public:
    uint32_t Format() const override { return kXMP_PSDFile; }
    uint32_t Flags() const override { return kFormatHandlerFlags; }
    bool Sniff(const FileSource& f) const override
    {
        unsigned char b[6];
        // Version 1 is PSD and version 2 is PSB.
        return f.ReadAt(0, b, 6) && std::memcmp(b, "8BPS", 4) == 0 && b[4] == 0 && (b[5] == 1 || b[5] == 2);
    }

    bool Read(const FileSource& f, ReadResult* out) override
    {
        PsdLayout l = ReadPsdLayout(f);
        for (const Resource& r : l.resources) {
            if (r.id != kXMPResource)
                continue;
            // The first resource with this id decides the result; a later one is not tried even if
            // this one yields no packet.
            return TakePacket(f, r.dataAt, r.dataSize, out);
        }
        return false;
    }

    void Write(const std::string& path, const FileSource& f, const TXMPMeta& meta) override
    {
        PsdLayout l = ReadPsdLayout(f);
        std::string packet = SerializeForFile(meta);
        // The two zero bytes are an empty name with its padding. The size field holds the packet's
        // own length, without any pad byte added below.
        std::string block = std::string("8BIM") + PutU16BE(kXMPResource) + std::string(2, '\0') +
                            PutU32BE(static_cast<uint32_t>(packet.size())) + packet;
        // The fields before the packet take 12 bytes, so the block is odd exactly when the packet
        // is.
        if (block.size() & 1)
            block += '\0';
        Plan resources;
        int64_t total = 0;
        bool placed = false;
        for (const Resource& r : l.resources) {
            if (r.id == kXMPResource) {
                if (!placed)
                    resources.push_back(Piece::Bytes(block));
                placed = true;
                total += block.size();
                continue;
            }
            resources.push_back(Piece::Copy(r.start, r.length));
            total += r.length;
        }
        // A document without the resource gets it after its existing ones.
        if (!placed) {
            resources.push_back(Piece::Bytes(block));
            total += block.size();
        }
        // The section's length field has just 32 bits, so a larger value would be truncated by the
        // cast below.
        if (total > 0xFFFFFFFFll)
            Throw(kXMPErr_BadPSD, "Image resources too large");
        int64_t sectionEnd = l.sectionAt + 4 + l.sectionLength;
        // Header and colour mode data are copied unchanged up to the length field, which is
        // written anew.
        Plan plan{Piece::Copy(0, l.sectionAt), Piece::Bytes(PutU32BE(static_cast<uint32_t>(total)))};
        plan.insert(plan.end(), resources.begin(), resources.end());
        WritePlanSafely(path, f, std::move(plan), sectionEnd);
    }
};

}  // namespace

std::unique_ptr<FileHandler> MakePSDHandler()
{
    return std::make_unique<PSDHandler>();
}

}  // namespace kvxmp
