// Data handed over whole (PVJPEGDecoderCreateUsingData) is read where it lies; data from a
// reader goes through the input buffer. Both must take the same bytes at the same points:
// where the input has been read up to decides what a damaged or cut file gives (which
// restart marker is found, which warning comes, what a metadata handler is handed). Every
// case here is decoded both ways in one run and the whole transcripts compared. The in-place
// copies are allocated at their exact size, so that a look past the last byte shows under
// ASan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/jpeg/DecoderTestUtil.h"

namespace {

using jpegtest::Bytes;

// The reader contract of a memory source: at most `chunk` bytes a call, "more" while bytes
// are left, a skip past the end refused.
struct ChunkReader {
    const Bytes* bytes;
    uint32_t chunk;
    size_t position = 0;

    static bool Skip(void* refcon, uint32_t count)
    {
        auto* self = static_cast<ChunkReader*>(refcon);
        if (count > self->bytes->size() - self->position)
            return false;
        self->position += count;
        return true;
    }
    static bool Read(void* refcon, void* buffer, uint32_t count, uint32_t* actual)
    {
        auto* self = static_cast<ChunkReader*>(refcon);
        const size_t n = std::min<size_t>({count, self->chunk, self->bytes->size() - self->position});
        if (n)
            std::memcpy(buffer, self->bytes->data() + self->position, n);
        self->position += n;
        *actual = static_cast<uint32_t>(n);
        return self->position < self->bytes->size();
    }
};

// Everything a decode tells its caller, in order.
struct Transcript {
    int32_t headerStatus = 1, contentStatus = 1;  // 1: not reached
    std::vector<int64_t> events;
    Bytes pixels;
    bool operator==(const Transcript&) const = default;
};

struct Listener {
    Transcript* t;
    int warningsLeft;  // -1: every warning goes on
    std::vector<std::unique_ptr<uint8_t[]>> buffers;

    static bool Warn(void* refcon, int32_t code)
    {
        auto* self = static_cast<Listener*>(refcon);
        self->t->events.push_back(1000 + code);
        return self->warningsLeft < 0 || self->warningsLeft-- > 0;
    }
    static void Allocate(void* refcon, uint16_t app, uint16_t length, uint8_t** buffer)
    {
        auto* self = static_cast<Listener*>(refcon);
        self->buffers.push_back(std::make_unique<uint8_t[]>(length ? length : 1));
        // Filled with a pattern so that bytes a short read leaves alone show.
        std::memset(self->buffers.back().get(), 0xA5, length);
        *buffer = self->buffers.back().get();
        self->t->events.push_back(2000 + app);
    }
    static void Handle(void* refcon, uint16_t app, uint16_t length, uint8_t* data, bool complete)
    {
        auto* self = static_cast<Listener*>(refcon);
        self->t->events.insert(self->t->events.end(), {3000 + app, length, complete ? 1 : 0});
        jpegtest::Digest d;
        d.Add(data, length);
        self->t->events.push_back(static_cast<int64_t>(d.h >> 1));
    }
};

struct Mode {
    bool reduced;
    bool reportWarnings;
    int warningsAllowed;
    bool metadata;
};
constexpr Mode kModes[] = {
    {false, true, -1, true},
    {true, false, 0, false},
    {true, true, 2, true},
};

// chunk 0: in place over an exact-size copy; otherwise through a reader of that chunk size.
Transcript DecoderInputDecode(const Bytes& jpeg, uint32_t chunk, const Mode& mode)
{
    Transcript t;
    Listener listener{&t, mode.warningsAllowed, {}};
    PVJPEGWarningHandler warnings{&listener, Listener::Warn};
    PVJPEGMetaDataHandler metadata{&listener, Listener::Allocate, Listener::Handle};
    const PVJPEGDecodeOptions options = mode.reduced ? PVJPEGDecodeOptions{8, 8} : PVJPEGDecodeOptions{1, 1};
    std::unique_ptr<uint8_t[]> exact(jpeg.empty() ? nullptr : new uint8_t[jpeg.size()]);
    if (exact)
        std::memcpy(exact.get(), jpeg.data(), jpeg.size());
    ChunkReader reader{&jpeg, chunk};
    PVJPEGDecoder* decoder = nullptr;
    int32_t created;
    if (chunk == 0)
        created = PVJPEGDecoderCreateUsingData({exact.get(), static_cast<uint32_t>(jpeg.size())}, options,
                                               mode.reportWarnings, &warnings, &decoder);
    else
        created = PVJPEGDecoderCreate(PVJPEGReader{&reader, ChunkReader::Skip, ChunkReader::Read, nullptr}, options,
                                      mode.reportWarnings, &warnings, &decoder);
    EXPECT_EQ(created, 0);
    if (created != 0)
        return t;
    PVJPEGHeader header{};
    const int32_t headerStatus = PVJPEGDecoderReadHeader(decoder, mode.metadata ? &metadata : nullptr, &header);
    t.headerStatus = headerStatus;
    t.events.insert(t.events.end(), {header.width, header.height, header.componentCount, header.colorFormat});
    if (headerStatus == 0 && header.width && header.height) {
        t.pixels.assign(size_t{header.width} * header.height * 4, 0xEE);
        uint8_t* p = t.pixels.data();
        const PVJPEGImageContent content{{p, p + 1, p + 2, p + 3}, 4, static_cast<int32_t>(header.width * 4), 4};
        t.contentStatus = PVJPEGDecoderReadContent(decoder, PVJPEGFormatRGBX, content);
    }
    PVJPEGDecoderRelease(decoder);
    return t;
}

// The in-place decode against a reader of 1,024 bytes a call (the way data handed over whole
// was read before) and one other chunk size, in every mode.
void ExpectSameBothWays(const Bytes& jpeg, uint32_t otherChunk, const std::string& what)
{
    for (const Mode& mode : kModes) {
        const Transcript inPlace = DecoderInputDecode(jpeg, 0, mode);
        for (const uint32_t chunk : {1024u, otherChunk}) {
            const Transcript streamed = DecoderInputDecode(jpeg, chunk, mode);
            EXPECT_TRUE(inPlace == streamed) << what << ", chunks of " << chunk << ", reduced " << mode.reduced
                                             << ", warnings " << mode.reportWarnings;
        }
    }
}

Bytes Cut(const Bytes& jpeg, size_t length)
{
    return Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(std::min(length, jpeg.size())));
}

// Offsets of every 0xFF that starts a marker or a stuffed byte.
std::vector<size_t> MarkerOffsets(const Bytes& jpeg)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF)
            at.push_back(i);
    return at;
}

constexpr uint32_t kOtherChunks[] = {1, 7, 4096, 5000, 65536};

TEST(DecoderInput, WholeFilesGiveWhatTheReaderGives)
{
    for (const char* name :
         {"restart.jpg", "prog444.jpg", "grayrestart.jpg", "prog420.jpg", "cmyk.jpg", "small.jpg", "multiscan.jpg"}) {
        const Bytes jpeg = jpegtest::Fixture(name);
        // The comparison means something only when the files decode.
        const Transcript t = DecoderInputDecode(jpeg, 0, kModes[0]);
        EXPECT_EQ(t.headerStatus, 0) << name;
        EXPECT_EQ(t.contentStatus, 0) << name;
        ExpectSameBothWays(jpeg, 7, name);
    }
}

// Cut at and around every marker and stuffed byte of the headers and the first scans, at
// spread points, and at each of the last sixteen bytes (where the bit reader's eight-byte loads
// stop fitting).
TEST(DecoderInput, CutFilesGiveWhatTheReaderGives)
{
    for (const char* name : {"restart.jpg", "prog444.jpg", "grayrestart.jpg"}) {
        const Bytes jpeg = jpegtest::Fixture(name);
        std::vector<size_t> lengths;
        const std::vector<size_t> markers = MarkerOffsets(jpeg);
        for (size_t i = 0; i < markers.size() && i < 24; ++i)
            for (size_t d = 0; d < 4; ++d)
                lengths.push_back(markers[i] + d);
        for (size_t i = 24; i < markers.size(); i += markers.size() / 8 + 1)
            for (size_t d = 0; d < 3; ++d)
                lengths.push_back(markers[i] + d);
        for (size_t k = 1; k < 8; ++k)
            lengths.push_back(jpeg.size() * k / 8);
        for (size_t k = 1; k <= 16; ++k)
            lengths.push_back(jpeg.size() - k);
        std::sort(lengths.begin(), lengths.end());
        lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
        for (size_t i = 0; i < lengths.size(); ++i)
            ExpectSameBothWays(Cut(jpeg, lengths[i]), kOtherChunks[i % 5],
                               std::string(name) + " cut to " + std::to_string(lengths[i]));
    }
}

// Damage aimed at the entropy-coded data of files with restart intervals: 0xFF bytes, restart
// markers where none belongs, dropped bytes, flipped bits.
TEST(DecoderInput, DamagedFilesGiveWhatTheReaderGives)
{
    std::mt19937 random(40);
    for (const char* name : {"restart.jpg", "prog444.jpg", "grayrestart.jpg"}) {
        const Bytes jpeg = jpegtest::Fixture(name);
        const size_t from = jpegtest::FindSegment(jpeg, 0xDA) + 16;
        ASSERT_LT(from, jpeg.size());
        for (int copy = 0; copy < 12; ++copy) {
            Bytes bad = jpeg;
            for (int change = 0; change < 3; ++change) {
                const size_t at = from + random() % (bad.size() - from - 2);
                switch (random() % 4) {
                    case 0: bad[at] = 0xFF; break;
                    case 1:
                        bad[at] = 0xFF;
                        bad[at + 1] = static_cast<uint8_t>(0xD0 + random() % 8);
                        break;
                    case 2: bad.erase(bad.begin() + static_cast<std::ptrdiff_t>(at)); break;
                    default: bad[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
                }
            }
            // Some copies also lose their end.
            if (copy % 3 == 2)
                bad.resize(bad.size() - 1 - random() % 64);
            ExpectSameBothWays(bad, kOtherChunks[copy % 5],
                               std::string(name) + " damaged copy " + std::to_string(copy));
        }
    }
}

// Segments longer than the input buffer: a table segment the buffer cannot hold is refused
// as truncated either way; an application segment goes whole to the metadata handler, or is
// passed over, and may be cut.
TEST(DecoderInput, LongSegmentsGiveWhatTheReaderGives)
{
    const Bytes jpeg = jpegtest::Fixture("small.jpg");
    const size_t dht = jpegtest::FindSegment(jpeg, 0xC4);
    ASSERT_NE(dht, std::string::npos);
    // A DHT whose tables are followed by more than 4 KB of further (empty) tables.
    const size_t dhtLength = size_t{jpeg[dht + 2]} << 8 | jpeg[dht + 3];
    Bytes tables(jpeg.begin() + static_cast<std::ptrdiff_t>(dht + 4),
                 jpeg.begin() + static_cast<std::ptrdiff_t>(dht + 2 + dhtLength));
    Bytes empty(17, 0);
    empty[0] = 0x11;
    for (int i = 0; i < 260; ++i)
        tables.insert(tables.end(), empty.begin(), empty.end());
    ASSERT_GT(tables.size(), 4096u);
    Bytes longDHT = jpeg;
    longDHT.erase(longDHT.begin() + static_cast<std::ptrdiff_t>(dht),
                  longDHT.begin() + static_cast<std::ptrdiff_t>(dht + 2 + dhtLength));
    longDHT = jpegtest::Insert(longDHT, dht, jpegtest::Segment(0xC4, tables));

    Bytes payload(6000);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i * 7 + 1);
    const Bytes longAPP = jpegtest::Insert(jpeg, 2, jpegtest::Segment(0xE1, payload));

    const struct {
        const char* what;
        Bytes jpeg;
    } cases[] = {
        {"long DHT", longDHT},
        {"long DHT, cut inside", Cut(longDHT, dht + 3000)},
        {"long APP1", longAPP},
        {"long APP1, cut inside", Cut(longAPP, 2 + 5000)},
        {"long APP1, cut after its length", Cut(longAPP, 6)},
    };
    for (const auto& c : cases)
        for (const uint32_t chunk : kOtherChunks)
            ExpectSameBothWays(c.jpeg, chunk, c.what);
}

// Next to nothing: no bytes, a lone 0xFF, a start of image alone or with a marker cut short.
TEST(DecoderInput, TinyInputsGiveWhatTheReaderGives)
{
    const Bytes cases[] = {
        {},
        {0xFF},
        {0xFF, 0xD8},
        {0xFF, 0xD8, 0xFF},
        {0xFF, 0xD8, 0xFF, 0xC0},
        {0xFF, 0xD8, 0xFF, 0xC0, 0x00},
        {0xFF, 0xD8, 0xFF, 0xD9},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        ExpectSameBothWays(cases[i], 1, "tiny case " + std::to_string(i));
}

}  // namespace
