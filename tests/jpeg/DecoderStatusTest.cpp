// Status codes of the decoder for the frames, segments and streams it refuses or repairs.
#include <gtest/gtest.h>

#include <string>

#include "tests/jpeg/DecoderTestUtil.h"

namespace {

using jpegtest::Bytes;
using jpegtest::DecodeStatus;
using jpegtest::FindSegment;
using jpegtest::Fixture;
using jpegtest::Insert;
using jpegtest::Segment;

// FindSegment gives the offset of a marker's 0xFF, so + 1 is its code. Only that byte of a
// baseline file changes; its tables and scan stay valid, so the status can come only from the
// frame type.
TEST(Status, LosslessHierarchicalAndArithmeticFramesGiveNoFrame)
{
    for (uint8_t sof : {0xC3, 0xC5, 0xC7, 0xC9, 0xCB, 0xCF}) {
        Bytes jpeg = Fixture("b420.jpg");
        jpeg[FindSegment(jpeg, 0xC0) + 1] = sof;
        EXPECT_EQ(DecodeStatus(jpeg, true).header, kPVJPEGErrNoFrame) << int(sof);
    }
    // A file that really is arithmetic coded, beside the relabelled baseline ones. The assertion
    // checks that it holds an 0xC9 frame, so the status below cannot come from some other fault in
    // the fixture.
    const Bytes arith = Fixture("arith.jpg");
    ASSERT_NE(FindSegment(arith, 0xC9), std::string::npos);
    EXPECT_EQ(DecodeStatus(arith, true).header, kPVJPEGErrNoFrame);
}

TEST(Status, StreamsWithoutImage)
{
    // The FF 00 pair is a stuffed data byte, not a marker, so the search for a start of image has
    // to pass over it and run to the end.
    const Bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g', 0xFF, 0x00, 0x12};
    EXPECT_EQ(DecodeStatus(junk, true).header, kPVJPEGErrNoFrame);
    EXPECT_EQ(DecodeStatus(Bytes{}, true).header, kPVJPEGErrNoFrame);
    // FF D8 becomes FF 00 while all the tables, the frame and the scan stay in place: without a
    // start of image they must not be picked up.
    Bytes noSOI = Fixture("b420.jpg");
    noSOI[1] = 0x00;
    EXPECT_EQ(DecodeStatus(noSOI, true).header, kPVJPEGErrNoFrame);
    // FF FF D8: the second FF is taken as the code, so no start of image is found.
    Bytes doubled = Fixture("b420.jpg");
    doubled.insert(doubled.begin(), 0xFF);
    EXPECT_EQ(DecodeStatus(doubled, true).header, kPVJPEGErrNoFrame);
    // SOI and EOI without a frame.
    EXPECT_EQ(DecodeStatus(Bytes{0xFF, 0xD8, 0xFF, 0xD9}, true).header, kPVJPEGErrNoFrame);
}

TEST(Status, JunkBeforeTheImageIsIgnored)
{
    const Bytes jpeg = Fixture("b420.jpg");
    Bytes prefixed = jpeg;
    // 0x42 repeated holds no 0xFF, so nothing in the prefix can look like a marker; the start of
    // image is first met at offset 777.
    const Bytes junk(777, 0x42);
    prefixed.insert(prefixed.begin(), junk.begin(), junk.end());
    const auto a = jpegtest::Decode(jpeg, PVJPEGFormatRGB, 3);
    const auto b = jpegtest::Decode(prefixed, PVJPEGFormatRGB, 3);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(a.image.pixels, b.image.pixels);
}

// The handler's refcon: it counts the calls and holds the answer to give. True lets decoding go
// on, false stops it.
struct WarningCount {
    int calls = 0;
    bool answer = true;
};

TEST(Status, TruncatedFilesAndTheWarningProtocol)
{
    for (const char* file : {"b420.jpg", "prog420.jpg", "multiscan.jpg"}) {
        Bytes jpeg = Fixture(file);
        // Multiplied before dividing, so the integer division keeps the 60 %: 1000 bytes become
        // 600. The header survives and the cut falls in the coded data.
        jpeg.resize(jpeg.size() * 6 / 10);
        // A scan of one component of several that cannot be decoded to its end gives -5.
        const int32_t stopped =
            std::string(file) == "multiscan.jpg" ? kPVJPEGErrScanIncomplete : kPVJPEGWarnTruncatedData;
        EXPECT_EQ(DecodeStatus(jpeg, true).content, 0) << file;  // as the wrappers run it
        // With the flag false the first warning ends the decode and its code becomes the content
        // status; with it true and no handler, as above, the same file gives 0.
        EXPECT_EQ(DecodeStatus(jpeg, false).content, stopped) << file;
        WarningCount count;
        // The lambda captures nothing, so it converts to the plain function pointer the handler
        // takes; its state goes through the refcon, and count must outlive each decode that uses
        // the handler.
        PVJPEGWarningHandler handler{&count, [](void* r, int32_t code) {
                                         auto* c = static_cast<WarningCount*>(r);
                                         c->calls++;
                                         // The handler hears the truncation warning for
                                         // multiscan.jpg too, though the status of its stopped
                                         // decode is kPVJPEGErrScanIncomplete: the code reported
                                         // and the code returned can differ.
                                         EXPECT_EQ(code, kPVJPEGWarnTruncatedData);
                                         return c->answer;
                                     }};
        EXPECT_EQ(DecodeStatus(jpeg, true, &handler).content, 0) << file;
        EXPECT_GT(count.calls, 0);
        // Refusing the warning must end in the same status as the strict decode, so a handler that
        // answers false is equivalent to having the flag off.
        count.answer = false;
        EXPECT_EQ(DecodeStatus(jpeg, true, &handler).content, stopped) << file;
    }
}

// Run strictly, so any warning would show as a nonzero status. The same fixture cut short without
// an end marker gives kPVJPEGWarnTruncatedData in the test above; the FF D9 alone makes the
// difference.
TEST(Status, EOIInsideAScanFeedsZerosWithoutWarning)
{
    Bytes jpeg = Fixture("b420.jpg");
    const size_t cut = jpeg.size() / 2;
    jpeg.resize(cut);
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    EXPECT_EQ(DecodeStatus(jpeg, false).content, 0);
}

TEST(Status, HeaderReadTwiceAndReadsAfterTheEnd)
{
    const Bytes jpeg = Fixture("b420.jpg");
    PVJPEGDecoder* decoder = nullptr;
    // Scale 8 gives one pixel per block: the 317 pixels of the fixture's width, divided by 8 and
    // rounded up, are the 40 expected below.
    ASSERT_EQ(PVJPEGDecoderCreateUsingData({jpeg.data(), uint32_t(jpeg.size())}, {8, 8}, true, nullptr, &decoder), 0);
    PVJPEGHeader header{};
    ASSERT_EQ(PVJPEGDecoderReadHeader(decoder, nullptr, &header), 0);
    EXPECT_EQ(header.width, 40);
    EXPECT_EQ(header.componentCount, 3);
    EXPECT_EQ(header.colorFormat, PVJPEGFormatRGB);
    // Four distinct values that a header read would overwrite. The second read returns 0 yet
    // leaves the struct alone, so callers must keep the header from the first one.
    PVJPEGHeader untouched{1, 2, 3, 4};
    EXPECT_EQ(PVJPEGDecoderReadHeader(decoder, nullptr, &untouched), 0);
    EXPECT_EQ(untouched.width, 1);
    EXPECT_EQ(untouched.colorFormat, 4);
    Bytes pixels(size_t{header.width} * header.height * 3, 0);
    // One interleaved buffer: the three planes start at consecutive bytes and step by 3, with rows
    // of 40 * 3 = 120 bytes. The unused fourth plane is null.
    PVJPEGImageContent c{{pixels.data(), pixels.data() + 1, pixels.data() + 2, nullptr}, 3, header.width * 3, 3};
    ASSERT_EQ(PVJPEGDecoderReadContent(decoder, PVJPEGFormatRGB, c), 0);
    // The stream is consumed: a further read finds nothing and writes nothing.
    Bytes again(pixels.size(), 0x11);
    c.planes[0] = again.data();
    c.planes[1] = again.data() + 1;
    c.planes[2] = again.data() + 2;
    // The status is 0 even though no pixel is produced, so a caller cannot tell a spent decoder by
    // its status; the 0x11 fill shows that the buffer was left alone.
    EXPECT_EQ(PVJPEGDecoderReadContent(decoder, PVJPEGFormatRGB, c), 0);
    EXPECT_EQ(again, Bytes(pixels.size(), 0x11));
    PVJPEGDecoderRelease(decoder);
}

// The scale of 8 passed at creation has no effect unless the header is read first. A caller who
// skips that read must supply a buffer for the full-size picture.
TEST(Status, ContentReadWithoutHeaderReadIsFullSize)
{
    const Bytes jpeg = Fixture("small.jpg");
    PVJPEGDecoder* decoder = nullptr;
    ASSERT_EQ(PVJPEGDecoderCreateUsingData({jpeg.data(), uint32_t(jpeg.size())}, {8, 8}, true, nullptr, &decoder), 0);
    // 17 x 9 pixels take indices 0 to 152; index 153 is a guard byte that must keep its 0xAB.
    Bytes pixels(17 * 9 + 1, 0xAB);
    PVJPEGImageContent c{{pixels.data(), nullptr, nullptr, nullptr}, 1, 17, 1};
    ASSERT_EQ(PVJPEGDecoderReadContent(decoder, PVJPEGFormatGray, c), 0);
    EXPECT_EQ(pixels.back(), 0xAB);
    // The last pixel must have been written. A reduced picture would be only 3 x 2 and leave this
    // byte at 0xAB.
    EXPECT_NE(pixels[17 * 9 - 1], 0xAB);
    PVJPEGDecoderRelease(decoder);
}

// make is a plain function pointer, so the lambdas in the table cannot capture. A headerStatus of
// 0 also asks for the content to decode.
struct SegmentCase {
    const char* name;
    Bytes (*make)();
    int32_t headerStatus;
};

// Offsets count from the marker's 0xFF: 4 is the sample precision, 9 the component count, then
// three bytes for each component from 10 on (identifier, sampling, quantisation table). So 13 is
// the second component's identifier and 14 its sampling, horizontal factor in the high four bits.
Bytes WithSOFByte(size_t offsetInSegment, uint8_t value)
{
    Bytes jpeg = Fixture("b420.jpg");
    jpeg[FindSegment(jpeg, 0xC0) + offsetInSegment] = value;
    return jpeg;
}

// The first component renamed in the frame and in the scan.
Bytes WithComponentId(uint8_t id)
{
    Bytes jpeg = WithSOFByte(10, id);
    // Offset 5 is the first component selector of the scan. It must follow the frame's identifier,
    // or the scan would name a component that does not exist and fail with kPVJPEGErrScanHeader.
    jpeg[FindSegment(jpeg, 0xDA) + 5] = id;
    return jpeg;
}

// Placed ahead of the frame, the segment is parsed during the header read, so its error appears as
// the header status.
Bytes BeforeSOF(const Bytes& segment)
{
    const Bytes jpeg = Fixture("b420.jpg");
    return Insert(jpeg, FindSegment(jpeg, 0xC0), segment);
}

// Lengths matter in several cases. ComponentsBeyondSegment claims four components, which need a
// length of 8 + 4 * 3 = 20, in a segment of 17. DQTPrecision1Short announces 16-bit entries, which
// need 1 + 128 bytes, and has 128. DHTShortHeader has 10 bytes where the class byte and the
// sixteen counts alone take 17.
const SegmentCase kSegmentCases[] = {
    // T.81 lets an identifier be any byte.
    {"ComponentId0", [] { return WithComponentId(0); }, 0},
    {"ComponentId4", [] { return WithComponentId(4); }, 0},
    {"ComponentIdR", [] { return WithComponentId('R'); }, 0},
    {"ComponentId255", [] { return WithComponentId(255); }, 0},
    // Only 8-bit samples are decoded; 12-bit (T.81 extended) and other precisions are refused.
    {"Precision12", [] { return WithSOFByte(4, 12); }, kPVJPEGErrFramePrecision},
    {"Precision16", [] { return WithSOFByte(4, 16); }, kPVJPEGErrFramePrecision},
    {"Precision7", [] { return WithSOFByte(4, 7); }, kPVJPEGErrFramePrecision},
    {"DuplicateComponentId", [] { return WithSOFByte(13, 1); }, kPVJPEGErrFrameComponent},
    {"SamplingFive", [] { return WithSOFByte(11, 0x51); }, kPVJPEGErrFrameComponent},
    {"SamplingZero", [] { return WithSOFByte(11, 0x02); }, kPVJPEGErrFrameComponent},
    {"SamplingZeroOfChroma", [] { return WithSOFByte(14, 0x10); }, kPVJPEGErrFrameComponent},
    {"SamplingNotWhole",
     [] {
         Bytes j = WithSOFByte(11, 0x32);
         // Sampling 3 x 2 against 2 x 1: the vertical ratio is 2, but the horizontal one is 3 / 2,
         // and a ratio that is not whole is refused.
         j[FindSegment(j, 0xC0) + 14] = 0x21;
         return j;
     },
     kPVJPEGErrFrameComponent},
    {"QuantTableFour", [] { return WithSOFByte(12, 4); }, kPVJPEGErrFrameComponent},
    {"NoComponent", [] { return WithSOFByte(9, 0); }, kPVJPEGErrFrameComponentCount},
    {"FiveComponents", [] { return WithSOFByte(9, 5); }, kPVJPEGErrFrameComponentCount},
    {"ComponentsBeyondSegment", [] { return WithSOFByte(9, 4); }, kPVJPEGErrFrameComponentCount},
    {"DQTPrecision1Short", [] { return BeforeSOF(Segment(0xDB, Bytes(128, 0x10))); }, kPVJPEGErrQuantTableLength},
    {"DQTTable4",
     [] {
         // 65 bytes are the right length for one 8-bit table (one byte of precision and id, 64
         // entries), so only the id, 4 where 0 to 3 exist, is at fault.
         return BeforeSOF(Segment(0xDB, [] {
             Bytes b(65, 1);
             b[0] = 0x04;
             return b;
         }()));
     },
     kPVJPEGErrQuantTableId},
    {"DQTPrecision2",
     [] {
         return BeforeSOF(Segment(0xDB, [] {
             Bytes b(65, 1);
             // The high four bits are the precision: 0 means 8-bit entries, 1 means 16-bit, and 2
             // is undefined.
             b[0] = 0x20;
             return b;
         }()));
     },
     kPVJPEGErrQuantPrecision},
    {"DHTClass2",
     [] {
         // A Huffman payload is a class and id byte, sixteen counts for code lengths 1 to 16, then
         // the symbols. 18 bytes hold one symbol, matching the single one-bit code, so only class
         // 2 is wrong.
         return BeforeSOF(Segment(0xC4, [] {
             Bytes b(18, 0);
             b[0] = 0x20;
             b[1] = 1;
             return b;
         }()));
     },
     kPVJPEGErrHuffmanTable},
    {"DHTTable4",
     [] {
         return BeforeSOF(Segment(0xC4, [] {
             Bytes b(18, 0);
             b[0] = 0x04;
             b[1] = 1;
             return b;
         }()));
     },
     kPVJPEGErrHuffmanTable},
    {"DHTCountsBeyondSegment",
     [] {
         return BeforeSOF(Segment(0xC4, [] {
             Bytes b(20, 0);
             // 40 codes of length 16 need 40 symbols, but 20 - 17 = 3 bytes remain. Without the
             // check the symbols would be read past the segment's end.
             b[16] = 40;
             return b;
         }()));
     },
     kPVJPEGErrHuffmanTable},
    {"DHTCodesOverflow",
     [] {
         return BeforeSOF(Segment(0xC4, [] {
             Bytes b(20, 0);
             // Three codes of one bit, where only 0 and 1 exist. The three symbols are present, so
             // the length check passes and the code space check has to catch it.
             b[1] = 3;
             return b;
         }()));
     },
     kPVJPEGErrHuffmanTable},
    {"DHTDCSymbolAbove15",
     [] {
         return BeforeSOF(Segment(0xC4, [] {
             Bytes b(18, 0);
             b[1] = 1;
             // Class 0 is a DC table, whose symbols are the bit counts of differences; 16 is the
             // first value refused.
             b[17] = 16;
             return b;
         }()));
     },
     kPVJPEGErrHuffmanTable},
    {"DHTShortHeader", [] { return BeforeSOF(Segment(0xC4, Bytes(10, 0))); }, kPVJPEGErrHuffmanTable},
};

TEST(Status, SegmentChecks)
{
    for (const auto& c : kSegmentCases) {
        const Bytes jpeg = c.make();
        const auto s = DecodeStatus(jpeg, true);
        EXPECT_EQ(s.header, c.headerStatus) << c.name;
        if (c.headerStatus == 0) {
            EXPECT_EQ(s.content, 0) << c.name;
        }
    }
}

// Offsets again count from the 0xFF: 4 is the number of components, then pairs of identifier and
// table selectors from 5 on, and for three components the spectral start at 11. nth picks the scan
// in files with several.
Bytes WithSOSByte(const char* file, size_t offsetInSegment, uint8_t value, size_t nth = 0)
{
    Bytes jpeg = Fixture(file);
    const size_t sos = FindSegment(jpeg, 0xDA, nth);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot be used in a function that returns one.
    EXPECT_NE(sos, std::string::npos);
    jpeg[sos + offsetInSegment] = value;
    return jpeg;
}

TEST(Status, ScanChecks)
{
    EXPECT_EQ(DecodeStatus(WithSOSByte("b420.jpg", 4, 5), true).content, kPVJPEGErrScanHeader);
    EXPECT_EQ(DecodeStatus(WithSOSByte("b420.jpg", 4, 0), true).content, kPVJPEGErrScanHeader);
    EXPECT_EQ(DecodeStatus(WithSOSByte("b420.jpg", 5, 9), true).content, kPVJPEGErrScanHeader);  // no such id
    // The selector byte holds the DC table in its high four bits and the AC table in its low four.
    // This line asks for DC table 4, the next for AC table 4; ids end at 3.
    EXPECT_EQ(DecodeStatus(WithSOSByte("b420.jpg", 6, 0x40), true).content, kPVJPEGErrScanHeader);
    EXPECT_EQ(DecodeStatus(WithSOSByte("b420.jpg", 6, 0x04), true).content, kPVJPEGErrScanHeader);
    EXPECT_EQ(DecodeStatus(WithSOSByte("b420.jpg", 7, 1), true).content, kPVJPEGErrScanHeader);  // repeated id
    // A sequential scan ignores its spectral fields, as T.81 lets decoders do.
    EXPECT_EQ(DecodeStatus(WithSOSByte("b420.jpg", 11, 0x3F), true).content, 0);
}

TEST(Status, APP14TransformOfTheLastSegmentCounts)
{
    const Bytes jpeg = Fixture("cmyk.jpg");
    const size_t app14 = FindSegment(jpeg, 0xEE);
    ASSERT_NE(app14, std::string::npos);
    // The whole segment: two marker bytes, two length bytes and a payload of twelve, whose last
    // byte, at 4 + 11, is the colour transform.
    const Bytes original(jpeg.begin() + app14, jpeg.begin() + app14 + 16);
    Bytes zero = original;
    zero[4 + 11] = 0;
    Bytes one = original;
    one[4 + 11] = 1;
    const auto ycck = jpegtest::Decode(jpeg, PVJPEGFormatCMYK, 4);
    const size_t after = app14 + original.size();
    const auto plain = jpegtest::Decode(Insert(jpeg, after, zero), PVJPEGFormatCMYK, 4);
    // Both insertions use the same offset, so the outer one lands in front: the file reads
    // original, zero, one. Taking the first or the second segment's value would give other pixels
    // than the last one's.
    const auto last = jpegtest::Decode(Insert(Insert(jpeg, after, one), after, zero), PVJPEGFormatCMYK, 4);
    EXPECT_NE(plain.image.pixels, ycck.image.pixels);
    EXPECT_EQ(last.image.pixels, ycck.image.pixels);
    // A payload shorter than twelve bytes leaves the data YCCK.
    const Bytes shortSegment = Segment(0xEE, Bytes{0x41, 0x64, 0x6F, 0x62, 0x65, 0, 0x64, 0, 0, 0, 0});
    // The order is original, zero, short. The zero alone gives plain CMYK, so the short segment is
    // not simply skipped: it undoes the zero before it.
    EXPECT_EQ(
        jpegtest::Decode(Insert(Insert(jpeg, after, shortSegment), after, zero), PVJPEGFormatCMYK, 4).image.pixels,
        ycck.image.pixels);
}

// What the two callbacks record. buffers owns the memory handed to the decoder; when the outer
// vector grows its elements are moved, so pointers already given out stay valid.
struct Collected {
    std::vector<std::pair<uint16_t, uint16_t>> allocated;
    std::vector<std::tuple<uint16_t, uint16_t, bool, Bytes>> handled;
    bool give = true;
    std::vector<Bytes> buffers;
};

TEST(Status, MetaDataHandlerProtocol)
{
    Bytes big(5000);
    // The pattern includes 0xFF bytes, for instance at i = 73 (511 mod 256), so the payload comes
    // back whole only if the segment is passed by its length and not searched for markers.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    const Bytes jpeg = Insert(Fixture("b420.jpg"), 2, Segment(0xE1, big));
    for (bool give : {true, false}) {
        Collected got;
        got.give = give;
        PVJPEGMetaDataHandler handler{&got,
                                      [](void* r, uint16_t n, uint16_t length, uint8_t** buffer) {
                                          auto* c = static_cast<Collected*>(r);
                                          EXPECT_EQ(*buffer, nullptr);
                                          c->allocated.emplace_back(n, length);
                                          if (c->give) {
                                              // Giving a buffer accepts the segment. When give is
                                              // false the pointer stays null, which declines it:
                                              // the second callback is then not called, though the
                                              // sizes are still announced for both segments.
                                              c->buffers.emplace_back(length);
                                              *buffer = c->buffers.back().data();
                                          }
                                      },
                                      [](void* r, uint16_t n, uint16_t length, uint8_t* data, bool complete) {
                                          // The bytes are copied here, so the later checks depend
                                          // neither on the decoder, released before them, nor on
                                          // the buffers.
                                          static_cast<Collected*>(r)->handled.emplace_back(n, length, complete,
                                                                                           Bytes(data, data + length));
                                      }};
        PVJPEGDecoder* decoder = nullptr;
        ASSERT_EQ(PVJPEGDecoderCreateUsingData({jpeg.data(), uint32_t(jpeg.size())}, {1, 1}, true, nullptr, &decoder),
                  0);
        PVJPEGHeader header{};
        ASSERT_EQ(PVJPEGDecoderReadHeader(decoder, &handler, &header), 0);
        EXPECT_EQ(header.width, 317);
        PVJPEGDecoderRelease(decoder);
        ASSERT_EQ(got.allocated.size(), 2u);  // our APP1, then cjpeg's APP0
        // The number is the marker's code less 0xE0, and the length excludes the two length bytes:
        // a payload of 5000 is announced as 5000.
        EXPECT_EQ(got.allocated[0], std::make_pair(uint16_t{1}, uint16_t{5000}));
        EXPECT_EQ(got.allocated[1], std::make_pair(uint16_t{0}, uint16_t{14}));
        if (!give) {
            EXPECT_TRUE(got.handled.empty());
            continue;
        }
        ASSERT_EQ(got.handled.size(), 2u);
        EXPECT_TRUE(std::get<2>(got.handled[0]));
        EXPECT_EQ(std::get<3>(got.handled[0]), big);
        EXPECT_EQ(std::get<3>(got.handled[1])[0], 'J');
    }
}

TEST(Status, RestartSegmentOfLengthSixSkipsItsTail)
{
    const Bytes jpeg = Fixture("restart.jpg");
    const size_t dri = FindSegment(jpeg, 0xDD);
    ASSERT_NE(dri, std::string::npos);
    Bytes longer = jpeg;
    // The low byte of the length goes from 4 to 6, and the two extra bytes go in behind the
    // interval at dri + 6. The interval is unchanged, so equal pixels show that the tail was
    // skipped by length.
    longer[dri + 3] = 6;
    longer.insert(longer.begin() + static_cast<ptrdiff_t>(dri + 6), {0xAA, 0xBB});
    const auto a = jpegtest::Decode(jpeg, PVJPEGFormatRGB, 3);
    const auto b = jpegtest::Decode(longer, PVJPEGFormatRGB, 3);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(a.image.pixels, b.image.pixels);
}

TEST(Status, UnexpectedRestartNumberIsAccepted)
{
    Bytes jpeg = Fixture("restart.jpg");
    const size_t sos = FindSegment(jpeg, 0xDA);
    size_t changed = 0;
    // Inside coded data a 0xFF value is followed by a stuffed 00, so FF D0 to FF D7 here are real
    // restart markers. All get number 3, whatever their place in the cycle of eight.
    for (size_t i = sos; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) {
            jpeg[i + 1] = 0xD3;
            ++changed;
        }
    // With more than two markers changed, at least two carry a number out of sequence, so the test
    // cannot pass on an unchanged file.
    ASSERT_GT(changed, 2u);
    // Both decodes are strict, so even a warning about the numbers would show in the status.
    const auto a = jpegtest::Decode(Fixture("restart.jpg"), PVJPEGFormatRGB, 3, false, false);
    const auto b = jpegtest::Decode(jpeg, PVJPEGFormatRGB, 3, false, false);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(a.image.pixels, b.image.pixels);
}

// A missing restart marker leaves the rest of its strip zero (level 128) at full and at reduced
// size alike. Both files: 40 x 27 blocks of one per MCU, a restart every 5 MCUs, one strip per
// MCU row; the marker before MCU 90 (row 2, column 10) is removed.
TEST(Status, MissingRestartMarkerLeavesTheStripZero)
{
    struct Case {
        const char* file;
        int32_t format;
        uint32_t channels;
    };
    const Case cases[] = {{"grayrestart.jpg", PVJPEGFormatGray, 1}, {"restartb.jpg", PVJPEGFormatRGB, 3}};
    constexpr uint32_t kColumns = 40, kRow = 2, kColumn = 10;
    for (const auto& c : cases) {
        const Bytes intact = Fixture(c.file);
        Bytes damaged = intact;
        size_t markers = 0;
        for (size_t i = FindSegment(intact, 0xDA); i + 1 < damaged.size(); ++i)
            if (damaged[i] == 0xFF && damaged[i + 1] >= 0xD0 && damaged[i + 1] <= 0xD7 &&
                ++markers == (kRow * kColumns + kColumn) / 5) {
                // Both marker bytes go, so two intervals' data run together. The marker after n
                // intervals stands before MCU 5n, so the one before MCU 2 * 40 + 10 = 90 is number
                // 18.
                damaged.erase(damaged.begin() + static_cast<ptrdiff_t>(i),
                              damaged.begin() + static_cast<ptrdiff_t>(i) + 2);
                break;
            }
        ASSERT_EQ(markers, (kRow * kColumns + kColumn) / 5) << c.file;
        for (bool reduced : {false, true}) {
            const auto good = jpegtest::Decode(intact, c.format, c.channels, reduced);
            const auto bad = jpegtest::Decode(damaged, c.format, c.channels, reduced);
            ASSERT_EQ(good.status, 0) << c.file;
            // Pixels per block along each axis. Row 2 is y 16 to 23 at full size and y 2 when
            // reduced; column 10 starts at x 80 or x 10.
            const uint32_t unit = reduced ? 1 : 8, width = good.image.width;
            for (uint32_t y = kRow * unit; y < (kRow + 1) * unit; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    for (uint32_t k = 0; k < c.channels; ++k) {
                        const size_t at = (size_t{y} * width + x) * c.channels + k;
                        // Before the missing marker as decoded from the intact file, after it zero.
                        const int expected = x < kColumn * unit ? good.image.pixels[at] : 128;
                        // 128 holds for RGB as well: zero coefficients put luma and both chroma at
                        // 128, which converts to a neutral grey of 128 in every channel.
                        ASSERT_EQ(bad.image.pixels[at], expected)
                            << c.file << (reduced ? " reduced" : " full") << " x " << x << " y " << y;
                    }
        }
    }
}

}  // namespace
