/*
 * Checks the run-length routines reached through the registry for 8-bit and 16-bit samples:
 * encoders, size counters, decoders, constant fills and a limit on request sizes. Helpers run one
 * row through a routine in pre-filled buffers, so a test can compare packets byte for byte, see
 * how far a pointer moved and notice stray writes. Packets are held against written-out examples,
 * then round-tripped on seeded random rows, then cut short or made too wide. The last part
 * exchanges TIFF files with the tiffcp tool through a temporary directory, and skips when the tool
 * is absent.
 */
#include "pixelprocs/File.h"
#include "pixelprocs/Registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace pixelprocs;
using namespace pixelprocs::file;

namespace {

using Bytes = std::vector<uint8_t>;

// The encoder moves p past what it wrote, so the distance from the start of the buffer is the
// packed length.
Bytes Encode8(const Bytes& row)
{
    // The worst case is one header for each started chunk of 128 literal bytes: 300 samples need
    // 300 + 3. The rest is slack.
    Bytes out(row.size() + (row.size() + 127) / 128 + 8, 0xEE);
    uint8_t* p = out.data();
    Routine(kPackBitsEncodeRows8Slot)(row.data(), &p, 1, int32_t(row.size()), 0);
    out.resize(size_t(p - out.data()));
    return out;
}

// A routine that overwrote the count instead of adding to it would come out 7 too low here.
uint32_t Size8(const Bytes& row)
{
    uint32_t count = 7;  // the routine adds to what is there
    Routine(kPackBitsRowSizes8Slot)(row.data(), &count, 1, int32_t(row.size()), 0);
    return count - 7;
}

// Decodes into a buffer of exactly `cols` bytes on the heap, so that the address
// checker sees any write past it.
bool DecodeRows(const Bytes& packed, int32_t cols, Bytes& out)
{
    auto src = std::make_unique<uint8_t[]>(packed.size() + 1);
    if (!packed.empty())
        std::memcpy(src.get(), packed.data(), packed.size());
    auto dst = std::make_unique<uint8_t[]>(size_t(cols > 0 ? cols : 1));
    // 0xAB marks bytes the decoder did not write. The buffer is copied to out after a failure too,
    // so tests can see how far decoding got.
    std::memset(dst.get(), 0xAB, size_t(cols > 0 ? cols : 1));
    const uint8_t* rows[1] = {src.get()};
    // The last argument addresses the last source byte itself, not the position after it.
    const bool ok = Routine(kPackBitsDecodeRows8Slot)(rows, dst.get(), 1, cols, cols, src.get() + packed.size() - 1);
    out.assign(dst.get(), dst.get() + (cols > 0 ? cols : 0));
    return ok;
}

// The counterpart for the decoder that is given a source length instead of an end pointer. Both
// are needed because they disagree on the header 0x80.
bool DecodeRow(const Bytes& packed, int32_t cols, Bytes& out)
{
    auto src = std::make_unique<uint8_t[]>(packed.size() + 1);
    if (!packed.empty())
        std::memcpy(src.get(), packed.data(), packed.size());
    auto dst = std::make_unique<uint8_t[]>(size_t(cols > 0 ? cols : 1));
    std::memset(dst.get(), 0xAB, size_t(cols > 0 ? cols : 1));
    const bool ok = Routine(kPackBitsDecodeRow8Slot)(src.get(), dst.get(), int32_t(packed.size()), cols);
    out.assign(dst.get(), dst.get() + (cols > 0 ? cols : 0));
    return ok;
}

Bytes Repeat(size_t n, uint8_t v)
{
    return Bytes(n, v);
}

// It is enough that neighbours differ, which keeps the encoder in literals throughout. Values do
// recur further along, since a byte has just 256 of them.
Bytes Distinct(size_t n)
{
    Bytes v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + (i / 256));
    // No two neighbours equal, also across the wrap of the byte.
    for (size_t i = 1; i < n; ++i)
        if (v[i] == v[i - 1])
            v[i] ^= 1;
    return v;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Rows of random runs: lengths 1 to 140, so packets meet chunk boundaries.
Bytes RandomRunRow(std::mt19937& rng, size_t n)
{
    // Neighbouring runs can draw the same value, above all 0, which about a third of them take, so
    // a stretch of equal bytes may exceed 140.
    Bytes row;
    while (row.size() < n) {
        const size_t run = 1 + rng() % (rng() % 4 == 0 ? 140 : 4);
        // The last run is cut so that the row has exactly n bytes; n = 0 gives an empty row.
        row.insert(row.end(), std::min(run, n - row.size()), uint8_t(rng() % 3 == 0 ? 0 : rng()));
    }
    return row;
}

}  // namespace

TEST(PackBits8, EncodesTheDocumentedPackets)
{
    // A header h from 0 to 127 announces h + 1 literal bytes, a negative one 1 - h copies of the
    // byte after it. So 0xFE, which is -2, means three copies, and 0x81, which is -127, means 128.
    // The 300 equal bytes split into 128 + 128 + 44, the last with header 1 - 44 = -43.
    struct Case {
        Bytes in, out;
    } cases[] = {
        {{1, 2, 2, 3}, {0x03, 1, 2, 2, 3}},
        {{1, 2, 2, 2}, {0x00, 1, 0xFE, 2}},
        {{1, 2, 2, 2, 3}, {0x00, 1, 0xFE, 2, 0x00, 3}},
        {{1, 1, 2}, {0xFF, 1, 0x00, 2}},
        {{9}, {0x00, 9}},
        {{9, 9}, {0xFF, 9}},
        {Repeat(128, 4), {0x81, 4}},
        {Repeat(129, 4), {0x81, 4, 0x00, 4}},
        {Repeat(300, 5), {0x81, 5, 0x81, 5, uint8_t(1 - 44), 5}},
        // A pair inside a literal stays, three equal end it.
        {{1, 3, 3, 4, 5, 5, 5, 5}, {0x03, 1, 3, 3, 4, uint8_t(1 - 4), 5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode8(c.in), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(Size8(c.in), c.out.size());
    }
    // 300 different samples: literals of 128, 128 and 44 (303 bytes), headers at the chunk starts.
    const Bytes distinct = Distinct(300);
    // A full literal packet takes 129 bytes, so the headers lie at 0, 129 and 258 and hold 128 -
    // 1, 128 - 1 and 44 - 1.
    const Bytes packed = Encode8(distinct);
    ASSERT_EQ(packed.size(), 303u);
    EXPECT_EQ(packed[0], 127);
    EXPECT_EQ(packed[129], 127);
    EXPECT_EQ(packed[258], 43);
}

TEST(PackBits8, RandomRowsRoundTripAndSizesAgree)
{
    std::mt19937 rng(32);
    for (int iter = 0; iter < 400; ++iter) {
        // The first ten rounds use the lengths 0 to 9, which brings in the empty row and the
        // shortest packets.
        const size_t n = iter < 10 ? size_t(iter) : 1 + rng() % 700;
        // Even rounds put a stretch without equal neighbours after the runs, so the encoder has to
        // change from replicates to literals within a row.
        const Bytes row = (iter % 2) ? RandomRunRow(rng, n) : Cat({RandomRunRow(rng, n / 2), Distinct(n - n / 2)});
        const Bytes packed = Encode8(row);
        ASSERT_EQ(Size8(row), packed.size());
        // Packing may grow a row by at most one header per started chunk of 128: 700 samples stay
        // within 706 bytes. The output buffers in these tests are sized by this bound.
        ASSERT_LE(packed.size(), n + (n + 127) / 128);
        Bytes back;
        ASSERT_TRUE(DecodeRows(packed, int32_t(n), back));
        ASSERT_EQ(back, row);
        ASSERT_TRUE(DecodeRow(packed, int32_t(n), back));
        ASSERT_EQ(back, row);
    }
}

TEST(PackBits8, SeveralRowsAdvanceTheirPointers)
{
    // The stride leaves 11 bytes between rows, so a routine that took the rows as contiguous would
    // read the wrong samples.
    const int32_t rows = 3, cols = 200, stride = 211;
    std::mt19937 rng(7);
    Bytes src(size_t(stride) * rows);
    for (int32_t r = 0; r < rows; ++r) {
        Bytes row = RandomRunRow(rng, cols);
        std::copy(row.begin(), row.end(), src.begin() + r * stride);
    }
    // Different starting counts show that each row's size is added to its own entry.
    uint32_t sizes[rows] = {1, 2, 3};
    Routine(kPackBitsRowSizes8Slot)(src.data(), sizes, rows, cols, stride);
    // 200 samples need at most two headers, so cols + 2 is exactly the worst case.
    std::vector<Bytes> bufs(rows, Bytes(cols + 2));
    uint8_t* ptrs[rows];
    for (int32_t r = 0; r < rows; ++r)
        ptrs[r] = bufs[r].data();
    Routine(kPackBitsEncodeRows8Slot)(src.data(), ptrs, rows, cols, stride);
    // The pointer has moved by the packed length; adding r + 1 brings in the count that the entry
    // started from.
    for (int32_t r = 0; r < rows; ++r)
        EXPECT_EQ(uint32_t(ptrs[r] - bufs[r].data()) + uint32_t(r + 1), sizes[r]);
    // All rows in one source block; the decoder reads each from its own pointer.
    Bytes joined;
    // Offsets are collected first because joined may reallocate while it grows. Pointers into it
    // are taken after the last insertion.
    std::vector<size_t> starts;
    for (int32_t r = 0; r < rows; ++r) {
        starts.push_back(joined.size());
        joined.insert(joined.end(), bufs[r].data(), ptrs[r]);
    }
    const uint8_t* rowPtrs[rows];
    for (int32_t r = 0; r < rows; ++r)
        rowPtrs[r] = joined.data() + starts[r];
    // The end passed to the decoder is that of the whole block and is shared by the rows, so it
    // does not mark where a single row's packets stop.
    Bytes out(size_t(stride) * rows, 0);
    ASSERT_TRUE(
        Routine(kPackBitsDecodeRows8Slot)(rowPtrs, out.data(), rows, cols, stride, joined.data() + joined.size() - 1));
    for (int32_t r = 0; r < rows; ++r)
        EXPECT_TRUE(std::equal(out.begin() + r * stride, out.begin() + r * stride + cols, src.begin() + r * stride));
}

TEST(PackBits8, HostileStreamsFailWithoutOverrun)
{
    // Each decoder has its own expectation. For {0x80, 9} the row decoder skips 0x80 and then
    // reads 9 as the header of ten literal bytes that are not there, while the other one fills 129
    // columns. Bytes left over after a full row are no error for either.
    struct Case {
        const char* what;
        Bytes packed;
        int32_t cols;
        bool rowsOk, rowOk;  // PackBitsDecodeRows8, PackBitsDecodeRow8
    } cases[] = {
        {"literal data past the end", {0x05, 1, 2}, 6, false, false},
        {"replicate without its value", {0xFD}, 4, false, false},
        {"literal wider than the row", {0x04, 1, 2, 3, 4, 5}, 3, false, false},
        {"replicate wider than the row", {0x81, 7}, 127, false, false},
        {"source ends before the row is full", {0x01, 1, 2}, 4, false, false},
        {"no source at all", {}, 1, false, false},
        // -128: a no-op for the row decoder, 129 copies for the length-checked one.
        {"-128 then a literal", {0x80, 0x00, 7}, 1, true, false},
        {"-128 as 129 copies", {0x80, 9}, 129, false, true},
        {"-128 only", {0x80}, 1, false, false},
        {"full row, bytes to spare", {0x00, 1, 0x00, 2}, 1, true, true},
        {"empty row reads nothing", {}, 0, true, true},
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_EQ(DecodeRows(c.packed, c.cols, out), c.rowsOk) << c.what;
        EXPECT_EQ(DecodeRow(c.packed, c.cols, out), c.rowOk) << c.what;
    }
    // -128 stands for 129 copies in the length-checked decoder.
    Bytes out;
    ASSERT_TRUE(DecodeRow({0x80, 9}, 129, out));
    EXPECT_EQ(out, Repeat(129, 9));
    // A failing packet writes nothing of itself; earlier packets stay.
    ASSERT_FALSE(DecodeRow({0x00, 4, 0x03, 1, 2}, 5, out));
    // The first packet stores the 4. The header 0x03 then wants four bytes where two remain, so
    // the other columns keep their 0xAB.
    EXPECT_EQ(out, (Bytes{4, 0xAB, 0xAB, 0xAB, 0xAB}));
    ASSERT_FALSE(DecodeRows({0x00, 4, 0x81, 1}, 5, out));
    // 0x81 asks for 128 copies with four columns left. The packet is refused whole rather than
    // clipped to the row.
    EXPECT_EQ(out, (Bytes{4, 0xAB, 0xAB, 0xAB, 0xAB}));
}

TEST(PackBits16, EncodesTheDocumentedPackets)
{
    // Writes each unit as two bytes, high byte first.
    auto units = [](std::initializer_list<int> v) {
        Bytes b;
        for (int u : v) {
            b.push_back(uint8_t(u >> 8));
            b.push_back(uint8_t(u));
        }
        return b;
    };
    // This encoder takes the address of both pointers and advances both, so the source must end up
    // exactly behind the input. The count is in units, not bytes, and is passed as an int16_t.
    auto encode = [](const Bytes& in) {
        Bytes out(in.size() + in.size() / 256 + 8);
        const uint8_t* s = in.data();
        uint8_t* o = out.data();
        Routine(kPackBitsEncode16Slot)(&s, &o, int16_t(in.size() / 2));
        EXPECT_EQ(s, in.data() + in.size());
        out.resize(size_t(o - out.data()));
        return out;
    };
    EXPECT_EQ(encode(units({1, 2, 2, 3})), Cat({{0x03}, units({1, 2, 2, 3})}));
    // Two equal units go out as a literal, whereas the 8-bit encoder turns {9, 9} into a
    // replicate. Here a replicate appears from three equal units on.
    EXPECT_EQ(encode(units({5, 5})), Cat({{0x01}, units({5, 5})}));
    EXPECT_EQ(encode(units({5, 5, 5})), Cat({{0xFE}, units({5})}));
    Bytes many;
    for (int i = 0; i < 130; ++i)
        many.insert(many.end(), {0x12, 0x34});
    // 130 equal units give one replicate of 128; the two left over are too few for another and
    // follow as a literal.
    EXPECT_EQ(encode(many), Cat({{0x81, 0x12, 0x34, 0x01}, units({0x1234, 0x1234})}));
}

TEST(PackBits16, RandomUnitsRoundTripAndHostileStreamsFail)
{
    std::mt19937 rng(16);
    for (int iter = 0; iter < 300; ++iter) {
        const size_t n = 1 + rng() % 600;
        Bytes in;
        while (in.size() < 2 * n) {
            const size_t run = 1 + rng() % (rng() % 3 == 0 ? 200 : 3);
            // With four possible high bytes, neighbouring units often agree in one byte but not in
            // the other, and must not be taken for a run.
            const uint8_t hi = uint8_t(rng() % 4), lo = uint8_t(rng());
            for (size_t i = 0; i < run && in.size() < 2 * n; ++i)
                in.insert(in.end(), {hi, lo});
        }
        // Room for exactly the worst case: two bytes a unit and one header per started chunk of
        // 128 units.
        Bytes packed(2 * n + (n + 127) / 128);
        const uint8_t* s = in.data();
        uint8_t* o = packed.data();
        Routine(kPackBitsEncode16Slot)(&s, &o, int16_t(n));
        packed.resize(size_t(o - packed.data()));
        auto src = std::make_unique<uint8_t[]>(packed.size());
        if (!packed.empty())
            std::memcpy(src.get(), packed.data(), packed.size());
        auto dst = std::make_unique<uint8_t[]>(2 * n);
        const uint8_t* sp = src.get();
        uint8_t* dp = dst.get();
        ASSERT_TRUE(Routine(kPackBitsDecode16Slot)(&sp, &dp, int16_t(n), src.get() + packed.size() - 1));
        // Success alone is not enough: both pointers must stand exactly at the end of their
        // buffers.
        ASSERT_EQ(dp, dst.get() + 2 * n);
        ASSERT_EQ(sp, src.get() + packed.size());
        ASSERT_TRUE(std::equal(in.begin(), in.end(), dst.get()));
    }
    // Unlike the 8-bit decoders, this one clips a packet that is longer than the units still
    // wanted: 0x05 announces six units, but with a count of 2 the two present suffice. It fails
    // when the source runs out before the count is reached.
    struct Case {
        Bytes packed;
        int16_t units;
        bool ok;
        size_t written;  // units
    } cases[] = {
        {{0x02, 0, 1, 0, 2}, 3, false, 0},  // third unit of the literal missing
        {{0xFE, 0}, 3, false, 0},           // replicate unit cut in half
        {{0x80, 1, 2}, 129, true, 129},     // -128: 129 copies
        {{0x80, 1, 2}, 5, true, 5},         // a long replicate stops at the count
        {{0x05, 1, 2, 3, 4}, 2, true, 2},   // a long literal is cut at the count
        {{0x00, 1, 2}, 2, false, 1},        // source ends with a unit still missing
    };
    for (const auto& c : cases) {
        auto src = std::make_unique<uint8_t[]>(c.packed.size());
        std::memcpy(src.get(), c.packed.data(), c.packed.size());
        auto dst = std::make_unique<uint8_t[]>(size_t(2 * c.units));
        const uint8_t* sp = src.get();
        uint8_t* dp = dst.get();
        EXPECT_EQ(Routine(kPackBitsDecode16Slot)(&sp, &dp, c.units, src.get() + c.packed.size() - 1), c.ok);
        // The destination pointer tells how many units were stored, also after a failure: the last
        // case keeps its one complete unit.
        EXPECT_EQ(size_t(dp - dst.get()), 2 * c.written);
    }
}

TEST(PackBits, FillsAndSizeLimit)
{
    for (int32_t cols : {1, 2, 127, 128, 129, 256, 300}) {
        uint32_t size = 0;
        Routine(kPackBitsFillSizesSlot)(&size, 1, cols);
        // Each started chunk of 128 costs a header and a value, even if it holds one sample: 129
        // columns take 4 bytes, 300 take 6.
        EXPECT_EQ(size, 2u * uint32_t((cols + 127) / 128));
        Bytes out(size + 4, 0xEE);
        uint8_t* p = out.data();
        Routine(kPackBitsEncodeFillSlot)(0x5A, &p, 1, cols);
        ASSERT_EQ(uint32_t(p - out.data()), size);
        out.resize(size);
        Bytes back;
        ASSERT_TRUE(DecodeRows(out, cols, back));
        EXPECT_EQ(back, Repeat(size_t(cols), 0x5A));
    }
    // The expected values fit an upper bound of 32768 plus the second argument / 256: 256000 / 256
    // = 1000 and 25600 / 256 = 100. A negative request yields that bound, and a small one such as
    // 10 is raised to 1024.
    auto limit = Routine(kLimitSizeRequestSlot);
    EXPECT_EQ(limit(-1, 0), 32768);
    EXPECT_EQ(limit(10, 0), 1024);
    EXPECT_EQ(limit(5000, 0), 5000);
    EXPECT_EQ(limit(1 << 30, 256000), 1000 + 32768);
    EXPECT_EQ(limit(-7, 25600), 100 + 32768);
}

// ---- cross-check with libtiff

namespace {

// The destructor deletes the directory by its path, so a copy of this object would remove files
// that the original still uses.
struct TempDir {
    std::string path;
    TempDir()
    {
        // mkdtemp replaces the X characters in place, which is why the name is a writable array.
        char name[] = "/tmp/kv_packbitsXXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

void Put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Least significant byte first, to match the 'II' mark that GrayTiff puts at the start of the
// file.
void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A one-strip 8-bit gray TIFF, little-endian, with the given compression and strip.
Bytes GrayTiff(uint32_t width, uint32_t height, uint16_t compression, const Bytes& strip)
{
    Bytes b = {'I', 'I', 42, 0};
    // The strip starts right after the 8-byte header and the directory must begin at an even
    // offset. A strip of 5661 bytes gets one byte of padding, which puts the directory at 5670.
    const uint32_t ifdAt = 8 + uint32_t(strip.size()) + (strip.size() & 1);
    Put32(b, ifdAt);
    b.insert(b.end(), strip.begin(), strip.end());
    if (strip.size() & 1)
        b.push_back(0);
    // TIFF wants directory entries in ascending tag order, so a new one has to go in its place.
    // The 8 for tag 273 is the offset of the strip behind the header.
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {
        {256, 4, width},       {257, 4, height}, {258, 3, 8},
        {259, 3, compression}, {262, 3, 1},      {273, 4, 8},
        {277, 3, 1},           {278, 4, height}, {279, 4, uint32_t(strip.size())},
    };
    Put16(b, uint16_t(std::size(entries)));
    for (const auto& e : entries) {
        Put16(b, e.tag);
        Put16(b, e.type);
        Put32(b, 1);
        // The value field is four bytes wide and a 16-bit value occupies its first two, so the
        // padding comes after it.
        if (e.type == 3) {
            Put16(b, uint16_t(e.value));
            Put16(b, 0);
        } else {
            Put32(b, e.value);
        }
    }
    // A zero offset ends the chain of directories.
    Put32(b, 0);
    return b;
}

struct Strips {
    uint32_t width = 0, height = 0, rowsPerStrip = 0, compression = 0;
    std::vector<Bytes> strips;
};

// Reads the first directory of a TIFF in either byte order.
Strips ReadStrips(const Bytes& f)
{
    Strips s;
    // The first byte gives the byte order, which may differ from the one GrayTiff uses. Reads
    // through at() throw on a truncated file instead of running past it.
    const bool le = f.at(0) == 'I';
    auto u16 = [&](size_t at) {
        return le ? uint32_t(f.at(at) | (f.at(at + 1) << 8)) : uint32_t((f.at(at) << 8) | f.at(at + 1));
    };
    auto u32 = [&](size_t at) { return le ? (u16(at) | (u16(at + 2) << 16)) : ((u16(at) << 16) | u16(at + 2)); };
    const size_t ifd = u32(4);
    const uint32_t n = u16(ifd);
    std::vector<uint32_t> offsets, counts;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        const uint32_t tag = u16(e), type = u16(e + 2), count = u32(e + 4);
        const size_t size = type == 3 ? 2 : 4;
        // Values that fit in four bytes are stored in the entry itself, otherwise the field holds
        // their offset. One 32-bit strip offset is inline; four of them take 16 bytes and lie
        // elsewhere.
        const size_t at = count * size > 4 ? u32(e + 8) : e + 8;
        std::vector<uint32_t> values;
        for (uint32_t k = 0; k < count; ++k)
            values.push_back(size == 2 ? u16(at + 2 * k) : u32(at + 4 * k));
        switch (tag) {
            case 256: s.width = values[0]; break;
            case 257: s.height = values[0]; break;
            case 259: s.compression = values[0]; break;
            case 273: offsets = values; break;
            case 278: s.rowsPerStrip = values[0]; break;
            case 279: counts = values; break;
        }
    }
    for (size_t i = 0; i < offsets.size(); ++i)
        s.strips.emplace_back(f.begin() + offsets[i], f.begin() + offsets[i] + counts[i]);
    return s;
}

void WriteFile(const std::string& path, const Bytes& b)
{
    // The temporary stream closes at the end of this statement, so the file is complete before
    // tiffcp is started on it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes ReadFile(const std::string& path)
{
    // A file that cannot be opened yields no bytes, and ReadStrips then throws on its first
    // access.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The shell's exit status tells whether the tool is on the path; its output is discarded.
bool HaveTiffcp()
{
    return std::system("command -v tiffcp >/dev/null 2>&1") == 0;
}

// The fixed seed makes the image the same in each run. Rows are generated separately and each has
// exactly width bytes.
Bytes TestImage(uint32_t width, uint32_t height)
{
    std::mt19937 rng(124);
    Bytes image;
    for (uint32_t r = 0; r < height; ++r) {
        Bytes row = RandomRunRow(rng, width);
        image.insert(image.end(), row.begin(), row.end());
    }
    return image;
}

}  // namespace

TEST(PackBitsLibtiff, StripsWrittenByTiffcpDecodeToTheSamples)
{
    if (!HaveTiffcp())
        GTEST_SKIP() << "tiffcp not installed";
    const uint32_t width = 333, height = 17;
    const Bytes image = TestImage(width, height);
    TempDir dir;
    WriteFile(dir.path + "/plain.tif", GrayTiff(width, height, 1, image));
    // With -r 5 the 17 rows fall into strips of 5, 5, 5 and 2, so both several strips and a short
    // last one are covered.
    const std::string cmd = "tiffcp -c packbits -r 5 '" + dir.path + "/plain.tif' '" + dir.path + "/packed.tif'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Strips s = ReadStrips(ReadFile(dir.path + "/packed.tif"));
    ASSERT_EQ(s.compression, 32773u);
    ASSERT_EQ(s.width, width);
    Bytes decoded;
    for (const Bytes& strip : s.strips) {
        // The rows still missing follow from what has been decoded so far: after three strips 17 -
        // 15 = 2 remain, fewer than rowsPerStrip.
        const int32_t rows = int32_t(std::min<uint32_t>(s.rowsPerStrip, height - uint32_t(decoded.size()) / width));
        // Rows of one strip follow each other: decode the strip as one long row
        // through the length-checked decoder and row by row through the other.
        Bytes all;
        ASSERT_TRUE(DecodeRow(strip, rows * int32_t(width), all));
        decoded.insert(decoded.end(), all.begin(), all.end());
    }
    EXPECT_EQ(decoded, image);
}

TEST(PackBitsLibtiff, RowsWeEncodeAreReadByLibtiff)
{
    if (!HaveTiffcp())
        GTEST_SKIP() << "tiffcp not installed";
    const uint32_t width = 301, height = 9;
    const Bytes image = TestImage(width, height);
    Bytes strip;
    for (uint32_t r = 0; r < height; ++r) {
        // Each row is packed by itself, because TIFF does not allow a packet to run across a row
        // boundary.
        const Bytes packed = Encode8(Bytes(image.begin() + r * width, image.begin() + (r + 1) * width));
        strip.insert(strip.end(), packed.begin(), packed.end());
    }
    TempDir dir;
    WriteFile(dir.path + "/packed.tif", GrayTiff(width, height, 32773, strip));
    const std::string cmd = "tiffcp -c none '" + dir.path + "/packed.tif' '" + dir.path + "/plain.tif'";
    // tiffcp has to decode our packets to write the uncompressed copy, so an independent decoder
    // judges the encoder.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const Strips s = ReadStrips(ReadFile(dir.path + "/plain.tif"));
    ASSERT_EQ(s.compression, 1u);
    Bytes plain;
    for (const Bytes& part : s.strips)
        plain.insert(plain.end(), part.begin(), part.end());
    EXPECT_EQ(plain, image);
}
