// PNG: the packet is the text of the iTXt chunk with the keyword "XML:com.adobe.xmp".
#include <zlib.h>

#include <cstring>

#include "platform/xmp/XMPFileIO.h"
#include "platform/xmp/XMPModel.h"

namespace kvxmp {
namespace {

// The literal carries a NUL of its own, so it is compared over 8 bytes and not over its sizeof.
constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
// Its sizeof is 18: 17 characters and the NUL. Comparing all 18 keeps longer keywords with the
// same beginning from matching.
constexpr char kKeyword[] = "XML:com.adobe.xmp";  // with its NUL, the start of the chunk data

struct Chunk {
    int64_t start;  // offset of the length field
    // Counts the data alone; on disk the chunk takes 12 bytes more for length, type and CRC.
    uint32_t length;
    char type[4];
    bool xmp;
};

// Lists the chunks in file order up to and including IEND, or until fewer than 12 bytes remain.
// Anything after IEND is left out of the list.
std::vector<Chunk> ReadChunks(const FileSource& f)
{
    std::vector<Chunk> chunks;
    int64_t pos = 8;
    while (pos + 12 <= f.Size()) {
        f.CheckAbort();
        unsigned char h[8 + sizeof(kKeyword)];
        if (!f.ReadAt(pos, h, 8))
            break;
        Chunk c{pos, GetU32BE(h), {}, false};
        std::memcpy(c.type, h + 4, 4);
        // PNG limits a length to 31 bits. The sum is made in 64 bits so that it cannot wrap; a
        // chunk at 8 with 13 data bytes ends at 33.
        if (c.length > 0x7FFFFFFFu || pos + 12 + int64_t(c.length) > f.Size())
            Throw(kXMPErr_BadFileFormat, "Bad PNG chunk length");
        if (std::memcmp(c.type, "iTXt", 4) == 0 && c.length >= sizeof(kKeyword)) {
            c.xmp = f.ReadAt(pos + 8, h + 8, sizeof(kKeyword)) && std::memcmp(h + 8, kKeyword, sizeof(kKeyword)) == 0;
        }
        chunks.push_back(c);
        pos += 12 + int64_t(c.length);
        if (std::memcmp(c.type, "IEND", 4) == 0)
            break;
    }
    return chunks;
}

std::string Inflate(const std::string& in)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        Throw(kXMPErr_NoMemory, "zlib failed");
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        // Checked after each buffer, so a small input that expands enormously overshoots the limit
        // by at most 64 KB. Setting rc rather than throwing here lets inflateEnd release the state
        // first.
        if (static_cast<int64_t>(out.size()) > kMaxPacketBytes)
            rc = Z_MEM_ERROR;
        // The input is used up and the output has room left, yet no end of stream was seen: the
        // data is cut short.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)
            rc = Z_DATA_ERROR;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END)
        Throw(kXMPErr_BadFileFormat, "Bad compressed XMP text in PNG");
    return out;
}

// The text of an iTXt chunk's data, after keyword, flags, language and translated keyword.
bool ChunkText(const std::string& data, std::string* text)
{
    // The flag is at 18, the method, which is not examined, at 19, and the language starts at 20.
    // With language and translated keyword both empty, their NULs are at 20 and 21 and the text
    // starts at 22.
    size_t p = sizeof(kKeyword);
    if (p + 2 > data.size())
        return false;
    bool compressed = data[p] != 0;
    p += 2;
    size_t lang = data.find('\0', p);
    if (lang == std::string::npos)
        return false;
    size_t translated = data.find('\0', lang + 1);
    if (translated == std::string::npos)
        return false;
    std::string raw = data.substr(translated + 1);
    *text = compressed ? Inflate(raw) : raw;
    return true;
}

class PNGHandler : public FileHandler {
public:
    uint32_t Format() const override { return kXMP_PNGFile; }
    uint32_t Flags() const override { return kFormatHandlerFlags; }
    bool Sniff(const FileSource& f) const override
    {
        char b[8];
        return f.ReadAt(0, b, 8) && std::memcmp(b, kSignature, 8) == 0;
    }

    bool Read(const FileSource& f, ReadResult* out) override
    {
        for (const Chunk& c : ReadChunks(f)) {
            if (!c.xmp)
                continue;
            std::string data = f.Read(c.start + 8, c.length);
            // A malformed chunk is passed over, and a later one with the same keyword may still
            // supply the packet.
            if (!ChunkText(data, &out->packet))
                continue;
            bool compressed = data[sizeof(kKeyword)] != 0;
            // The text runs to the end of the data, so its start is found from there: 1022 data
            // bytes with 1000 of text give start + 8 + 22. Compressed text has no readable place
            // in the file, hence -1 and not writeable.
            out->info.offset = compressed ? -1 : c.start + 8 + int64_t(c.length - out->packet.size());
            out->info.length = static_cast<int32_t>(out->packet.size());
            out->info.hasWrapper = out->packet.find("<?xpacket") != std::string::npos;
            out->info.writeable = !compressed;
            return true;
        }
        return false;
    }

    void Write(const std::string& path, const FileSource& f, const TXMPMeta& meta) override
    {
        std::vector<Chunk> chunks = ReadChunks(f);
        // PNG requires IHDR first, and the new chunk is placed straight after it.
        if (chunks.empty() || std::memcmp(chunks[0].type, "IHDR", 4) != 0)
            Throw(kXMPErr_BadFileFormat, "PNG without IHDR");
        // The four zeros are the compression flag, the method, an empty language and an empty
        // translated keyword, which is the layout ChunkText reads back.
        std::string data = std::string(kKeyword, sizeof(kKeyword)) + std::string(4, '\0') + SerializeForFile(meta);
        std::string body = "iTXt" + data;
        // A PNG CRC covers type and data but not the length, so it is taken over body before the
        // length is put in front.
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
        std::string chunk = PutU32BE(static_cast<uint32_t>(data.size())) + body + PutU32BE(crc);
        Plan plan{Piece::Copy(0, 8)};
        for (size_t i = 0; i < chunks.size(); ++i) {
            // Old packets are dropped, duplicates included. Other chunks are copied whole and so
            // keep their stored CRC.
            if (!chunks[i].xmp)
                plan.push_back(Piece::Copy(chunks[i].start, 12 + int64_t(chunks[i].length)));
            if (i == 0)
                plan.push_back(Piece::Bytes(chunk));
        }
        // Just past the last listed chunk: the plan accounts for the source up to here.
        int64_t end = chunks.back().start + 12 + chunks.back().length;
        WritePlanSafely(path, f, std::move(plan), end);
    }
};

}  // namespace

std::unique_ptr<FileHandler> MakePNGHandler()
{
    return std::make_unique<PNGHandler>();
}

}  // namespace kvxmp
