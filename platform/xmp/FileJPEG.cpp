// JPEG: the main packet in an APP1 segment; a packet too large for one segment is split into
// a standard part and an extended part carried in further APP1 segments, tied by a GUID
// (the MD5 of the extended part).
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>

#include "platform/xmp/XMPFileIO.h"
#include "platform/xmp/XMPModel.h"

namespace kvxmp {
namespace {

// Reads and writes XMP in the marker segments at the head of a JPEG file. WalkSegments lists and
// classifies the segments before the image data, for both directions. Read takes the first usable
// standard packet and lets AddExtendedChunk gather extended parts by GUID. Write has SplitPacket
// fit the metadata into one or two texts, MakeSegments wrap them, and then plans the file anew
// with the old XMP segments left out. The MD5 code supplies the GUID that ties the two texts
// together.
constexpr char kStdSig[] = "http://ns.adobe.com/xap/1.0/";        // 28 bytes and a NUL
constexpr char kExtSig[] = "http://ns.adobe.com/xmp/extension/";  // 34 bytes and a NUL
constexpr size_t kStdSigLen = sizeof(kStdSig);                    // with the NUL
constexpr size_t kExtSigLen = sizeof(kExtSig);
// The 16-bit length field counts its own two bytes, so 65535 - 2 remain.
constexpr size_t kMaxSegmentPayload = 65533;
constexpr size_t kMaxStdPacket = kMaxSegmentPayload - kStdSigLen;
// Signature, GUID, full length and chunk offset: 35 + 32 + 4 + 4 = 75 bytes, which leaves 65458
// for a chunk.
constexpr size_t kExtHeader = kExtSigLen + 32 + 4 + 4;
constexpr size_t kMaxExtChunk = kMaxSegmentPayload - kExtHeader;

// ---- MD5 (RFC 1321), for the GUID of the extended part.
struct MD5 {
    // Carried from block to block and not reset by HexDigest, so each digest needs a fresh MD5
    // object.
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    void Block(const unsigned char* p)
    {
        static constexpr uint32_t K[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        // Rotation counts, from 4 to 23, so neither shift in the rotation below reaches 0 or 32
        // bits.
        static constexpr int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
        uint32_t m[16];
        // Words are built low byte first by hand, so the result does not depend on the byte order
        // of the machine.
        for (int i = 0; i < 16; ++i)
            m[i] = uint32_t(p[i * 4]) | (uint32_t(p[i * 4 + 1]) << 8) | (uint32_t(p[i * 4 + 2]) << 16) |
                   (uint32_t(p[i * 4 + 3]) << 24);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            // The order matters: c must take the old b before b is changed, and x must use the old
            // a before t replaces it.
            uint32_t t = d;
            d = c;
            c = b;
            uint32_t x = a + f + K[i] + m[g];
            b = b + ((x << R[i]) | (x >> (32 - R[i])));
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    std::string HexDigest(const std::string& data)
    {
        std::string msg = data;
        // Taken from the data before padding, since the digest covers the original length.
        uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
        msg += '\x80';
        // Leaves 8 bytes of the last block for the bit count. Three bytes of data become 4 with
        // the 0x80 mark, then 56, then 64; 56 bytes of data need a second block.
        while (msg.size() % 64 != 56)
            msg += '\0';
        for (int i = 0; i < 8; ++i)
            msg += static_cast<char>(bits >> (8 * i));
        for (size_t i = 0; i < msg.size(); i += 64)
            Block(reinterpret_cast<const unsigned char*>(msg.data() + i));
        static const char hex[] = "0123456789ABCDEF";
        std::string out;
        // Each word goes out low byte first, giving 32 uppercase digits, the GUID length that the
        // segment header allows for.
        for (uint32_t w : h)
            for (int i = 0; i < 4; ++i) {
                unsigned char byte = static_cast<unsigned char>(w >> (8 * i));
                out += hex[byte >> 4];
                out += hex[byte & 15];
            }
        return out;
    }
};

struct Segment {
    int64_t start;   // offset of the 0xFF of its marker
    // Two more than the length field says, as that field does not count the marker.
    int64_t length;  // marker, length field and payload
    uint8_t marker;
    int kind;  // 0 other, 1 standard XMP, 2 extended XMP, 3 Exif, 4 JFIF/APP0
};

struct ExtendedPart {
    uint32_t fullLength = 0;
    // Sized to the full length at the first chunk and zero-filled, so later chunks are written
    // into place.
    std::string data;
    uint64_t covered = 0;  // bytes delivered; a complete part has as many as its length
};

// Walks the segments up to the start of scan; the rest of the file is the image data.
// A reader keeps what it found before damage (lenient); a writer needs the whole layout.
bool WalkSegments(const FileSource& f, std::vector<Segment>* segs, int64_t* dataStart, bool lenient = false)
{
    unsigned char b[4];
    if (!f.ReadAt(0, b, 2) || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    int64_t pos = 2;
    // Ends the walk at the damage: a strict caller gets the exception, a lenient one keeps the
    // segments so far and has dataStart at the bad spot.
    auto damaged = [&](const char* why) {
        if (!lenient)
            Throw(kXMPErr_BadJPEG, why);
        *dataStart = pos;
        return true;
    };
    while (true) {
        f.CheckAbort();
        if (!f.ReadAt(pos, b, 2))
            return damaged("JPEG ends before its image data");
        if (b[0] != 0xFF)
            return damaged("Bad JPEG marker");
        // Stepping one byte makes the segment start at the last 0xFF of a run. The fill bytes
        // belong to no segment, so a rewrite drops them.
        if (b[1] == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        uint8_t marker = b[1];
        // Start of scan or end of image: the position stays on the marker, which thus belongs to
        // the data part.
        if (marker == 0xDA || marker == 0xD9) {
            *dataStart = pos;
            return true;
        }
        // These markers stand alone, without a length field or payload.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            segs->push_back({pos, 2, marker, 0});
            pos += 2;
            continue;
        }
        if (!f.ReadAt(pos + 2, b, 2))
            return damaged("JPEG segment beyond the end of the file");
        uint16_t len = GetU16BE(b);
        // The length counts its own two bytes, so less than 2 is impossible. A field of 16 means
        // 14 bytes of payload and a segment of 18.
        if (len < 2 || pos + 2 + len > f.Size())
            return damaged("Bad JPEG segment length");
        Segment s{pos, 2 + int64_t(len), marker, 0};
        if (marker == 0xE0)
            s.kind = 4;
        if (marker == 0xE1) {
            char sig[kExtSigLen] = {};
            // Limited to the payload, so a short segment is not matched against bytes of the next
            // one.
            size_t n = std::min<size_t>(len - 2, kExtSigLen);
            if (f.ReadAt(pos + 4, sig, n)) {
                if (n >= kStdSigLen && std::memcmp(sig, kStdSig, kStdSigLen) == 0)
                    s.kind = 1;
                else if (n >= kExtSigLen && std::memcmp(sig, kExtSig, kExtSigLen) == 0)
                    s.kind = 2;
                else if (n >= 6 && std::memcmp(sig, "Exif\0", 5) == 0)
                    s.kind = 3;
            }
        }
        segs->push_back(s);
        pos += s.length;
    }
}

void AddExtendedChunk(const FileSource& f, const Segment& s, std::map<std::string, ExtendedPart>* parts)
{
    // Without the two marker bytes and the two length bytes.
    int64_t payload = s.length - 4;
    if (payload < static_cast<int64_t>(kExtHeader))
        return;
    // The GUID takes 32 of the 40 bytes, and two big-endian numbers follow: the full length and
    // this chunk's offset.
    std::string head = f.Read(s.start + 4 + kExtSigLen, 40);
    std::string guid = head.substr(0, 32);
    uint32_t full = GetU32BE(reinterpret_cast<const unsigned char*>(head.data() + 32));
    uint32_t offset = GetU32BE(reinterpret_cast<const unsigned char*>(head.data() + 36));
    int64_t n = payload - static_cast<int64_t>(kExtHeader);
    // The offset is tested before the subtraction, which would otherwise wrap. With a full length
    // of 100000 and an offset of 65458, a chunk may hold up to 34542 bytes.
    if (full == 0 || full > kMaxPacketBytes || offset > full || n > int64_t(full - offset))
        return;
    if (!parts->count(guid)) {
        // All parts together stay within one packet's bound, whatever a file claims.
        int64_t claimed = 0;
        for (auto& [g, p] : *parts)
            claimed += p.fullLength;
        if (claimed + full > kMaxPacketBytes)
            return;
    }
    ExtendedPart& part = (*parts)[guid];
    // Empty means newly made, because a full length of 0 was turned away above.
    if (part.data.empty()) {
        part.fullLength = full;
        part.data.assign(full, '\0');
    }
    // Chunks under one GUID must agree on the full length; the first one sets it.
    if (part.fullLength != full)
        return;
    if (!f.ReadAt(s.start + 4 + kExtHeader, part.data.data() + offset, static_cast<size_t>(n)))
        return;
    // Counted only after a successful read. Chunks may come in any order, as each is placed by its
    // own offset.
    part.covered += static_cast<uint64_t>(n);
}

class JPEGHandler : public FileHandler {
public:
    uint32_t Format() const override { return kXMP_JPEGFile; }
    uint32_t Flags() const override { return kFormatHandlerFlags; }
    bool Sniff(const FileSource& f) const override
    {
        unsigned char b[3];
        return f.ReadAt(0, b, 3) && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
    }

    bool Read(const FileSource& f, ReadResult* out) override
    {
        std::vector<Segment> segs;
        int64_t dataStart = 0;
        // Lenient, so a file damaged further on still gives up the metadata found before the
        // damage.
        if (!WalkSegments(f, &segs, &dataStart, true))
            return false;
        bool found = false;
        std::map<std::string, ExtendedPart> parts;
        for (const Segment& s : segs) {
            if (s.kind == 1 && !found) {
                // Kind 1 is given only to payloads that hold the whole signature, so the length
                // cannot fall below zero. If the packet is not taken, found stays false and a
                // later standard segment gets its turn.
                found = TakePacket(f, s.start + 4 + kStdSigLen, s.length - 4 - kStdSigLen, out);
            } else if (s.kind == 2) {
                AddExtendedChunk(f, s, &parts);
            }
        }
        // Only complete extended parts count; their chunks must cover every byte once.
        for (auto& [guid, part] : parts)
            if (part.covered == part.fullLength)
                out->extended[guid] = std::move(part.data);
        // Tells of the standard packet alone; complete extended parts are handed out even when it
        // is false.
        return found;
    }

    void Write(const std::string& path, const FileSource& f, const TXMPMeta& meta) override
    {
        std::vector<Segment> segs;
        int64_t dataStart = 0;
        // Strict, unlike Read: damage throws here, before the plan is made.
        if (!WalkSegments(f, &segs, &dataStart))
            Throw(kXMPErr_BadJPEG, "Not a JPEG file");
        std::string standard, extended;
        SplitPacket(meta, &standard, &extended);
        std::string xmpSegments = MakeSegments(standard, extended);
        Plan plan{Piece::Copy(0, 2)};
        bool inserted = false;
        for (const Segment& s : segs) {
            // The new segments go behind the leading APP0 and Exif segments. The test comes before
            // old XMP is skipped, so an old XMP segment can also mark the place.
            if (!inserted && s.kind != 3 && s.kind != 4) {
                plan.push_back(Piece::Bytes(xmpSegments));
                inserted = true;
            }
            if (s.kind == 1 || s.kind == 2)
                continue;
            plan.push_back(Piece::Copy(s.start, s.length));
        }
        // Reached when there are no segments, or none but APP0 and Exif.
        if (!inserted)
            plan.push_back(Piece::Bytes(xmpSegments));
        WritePlanSafely(path, f, std::move(plan), dataStart);
    }

private:
    static std::string Segment1(const std::string& payload)
    {
        // The sum must fit 16 bits, so a payload may have at most 65533 bytes; the limits on the
        // standard packet and on the chunks keep to that.
        return std::string("\xFF\xE1", 2) + PutU16BE(static_cast<uint16_t>(payload.size() + 2)) + payload;
    }

    static std::string MakeSegments(const std::string& standard, const std::string& extended)
    {
        std::string out = Segment1(std::string(kStdSig, kStdSigLen) + standard);
        // SplitPacket leaves the extended text empty when one segment is enough.
        if (extended.empty())
            return out;
        std::string guid = MD5().HexDigest(extended);
        // Each chunk repeats the GUID and the full length, and carries its own offset: 100000
        // bytes go out as 65458 at offset 0 and 34542 at offset 65458.
        for (size_t off = 0; off < extended.size(); off += kMaxExtChunk) {
            std::string chunk = extended.substr(off, kMaxExtChunk);
            out += Segment1(std::string(kExtSig, kExtSigLen) + guid + PutU32BE(static_cast<uint32_t>(extended.size())) +
                            PutU32BE(static_cast<uint32_t>(off)) + chunk);
        }
        return out;
    }

    // Approximate serialised weight of a property, to move the heaviest first.
    static size_t Weight(const XMPNode& n)
    {
        // The name counts twice, as in an opening and a closing tag, and 16 stands for the markup
        // around it. A name of 8 and a value of 100 weigh 132.
        size_t w = n.name.size() * 2 + n.value.size() + 16;
        for (auto& c : n.children)
            w += Weight(*c);
        for (auto& q : n.qualifiers)
            w += Weight(*q);
        return w;
    }

    // Removes the first `count` candidates from meta (a copy of their tree: they are found by
    // schema and name) in one pass over each schema; schemas left empty go too.
    template <typename Candidates>
    static void RemoveFirst(TXMPMeta& meta, const Candidates& order, size_t count)
    {
        // Filled with copies of the names before anything is erased. When meta is the tree that
        // the candidates point into, the erasing below destroys those very nodes.
        std::map<std::string, std::unordered_set<std::string>> gone;
        for (size_t i = 0; i < count && i < order.size(); ++i)
            gone[order[i].node->parent->name].insert(order[i].node->name);
        auto& schemas = meta.Tree().root.children;
        for (auto& s : schemas) {
            auto found = gone.find(s->name);
            if (found == gone.end())
                continue;
            auto& props = s->children;
            props.erase(std::remove_if(props.begin(), props.end(),
                                       [&](const std::unique_ptr<XMPNode>& p) { return found->second.count(p->name); }),
                        props.end());
            s->ChildrenChanged();
        }
        schemas.erase(std::remove_if(schemas.begin(), schemas.end(),
                                     [](const std::unique_ptr<XMPNode>& s) { return s->children.empty(); }),
                      schemas.end());
        meta.Tree().root.ChildrenChanged();
    }

    static void SplitPacket(const TXMPMeta& meta, std::string* standard, std::string* extended)
    {
        *standard = SerializeForFile(meta, kXMP_UseCompactFormat);
        if (standard->size() <= kMaxStdPacket)
            return;
        // A second try with the settings that the trials and the final packet use; the split is
        // made only if this text is still too large.
        meta.SerializeToBuffer(standard, kXMP_UseCompactFormat, 1);
        if (standard->size() <= kMaxStdPacket)
            return;
        TXMPMeta main = meta.Clone();
        main.SetProperty(kXMP_NS_XMP_Note, "HasExtendedXMP", std::string(32, '0'));
        struct Candidate {
            size_t weight;
            XMPNode* node;
        };
        // The nodes are borrowed from main, so main must keep them until the moved ones have been
        // cloned.
        std::vector<Candidate> order;
        for (auto& s : main.Tree().root.children)
            for (auto& p : s->children)
                if (p->name != "xmpNote:HasExtendedXMP")
                    order.push_back({Weight(*p), p.get()});
        // Heaviest first; equal weights keep their tree order, so the same metadata is split the
        // same way each time.
        std::stable_sort(order.begin(), order.end(),
                         [](const Candidate& a, const Candidate& b) { return a.weight > b.weight; });
        // The fewest of the heaviest properties whose move makes the main packet fit. Each
        // move shrinks the packet, so a binary search finds it with log n serialisations
        // where moving one at a time would serialise the packet once per property.
        auto fitsWithout = [&](size_t moved) {
            // Works on a copy, because main and the candidate pointers must outlast the search.
            TXMPMeta trial = main.Clone();
            RemoveFirst(trial, order, moved);
            std::string packet;
            trial.SerializeToBuffer(&packet, kXMP_UseCompactFormat, 1);
            return packet.size() <= kMaxStdPacket;
        };
        // The answer is sought in lo to hi. With 10 candidates the first trial moves 5: if that
        // fits, 1 to 5 remain, else 6 to 10. Moving all of them is never confirmed by a trial,
        // which is why the size is checked again at the end.
        size_t lo = 1, hi = order.size();
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            if (fitsWithout(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        // Without candidates lo is still 1, and the minimum brings it down to 0.
        size_t moved = std::min(lo, order.size());
        TXMPMeta ext;
        ext.Tree().namespaces = main.Tree().namespaces;
        for (size_t i = 0; i < moved; ++i) {
            XMPNode* dest = ext.Tree().FindOrAddSchema(order[i].node->parent->name);
            dest->AppendChild(order[i].node->CloneTree(dest));
        }
        // Only after the cloning above: this frees the moved nodes, and their pointers in order
        // must not be used afterwards.
        RemoveFirst(main, order, moved);
        ext.SerializeToBuffer(extended, kXMP_OmitPacketWrapper | kXMP_UseCompactFormat);
        // The digest can be set only now, as it covers the finished extended text. MakeSegments
        // hashes the same bytes for the chunk headers, so both GUIDs agree.
        main.SetProperty(kXMP_NS_XMP_Note, "HasExtendedXMP", MD5().HexDigest(*extended));
        main.SerializeToBuffer(standard, kXMP_UseCompactFormat, 1);
        // Even the chosen move may leave too much behind; the exception comes before Write hands
        // over its plan.
        if (standard->size() > kMaxStdPacket)
            Throw(kXMPErr_TooLargeForJPEG, "XMP too large for a JPEG file");
    }
};

}  // namespace

std::unique_ptr<FileHandler> MakeJPEGHandler()
{
    return std::make_unique<JPEGHandler>();
}

}  // namespace kvxmp
