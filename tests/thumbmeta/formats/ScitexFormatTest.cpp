/*
 * Checks the Scitex CT reader from bytes to pixels. A Header holds the fields as text, MakeCT
 * turns it and a sample function into a file image, Decode writes that to a temporary folder and
 * reads it back through the shared FBScitexFormat instance, and ScitexFormatSample picks single
 * bytes out of the result. A refused file comes back as null pixels plus a reason, so good and
 * damaged input take the same path. The last test needs no file: it feeds the two number readers
 * from a memory container.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/CBlock.h"
#include "framework/core/CStream.h"
#include "tests/thumbmeta/Fixtures.h"
#include "thumbmeta/DecodeBudget.h"
#include "thumbmeta/ThumbError.h"
#include "thumbmeta/formats/ScitexFormat.h"

using namespace ThumbMetaLib;
using ThumbMetaLib::testing::TempFolder;

namespace {

// The fields of a CT header as text, so that a case can spoil any of them.
struct Header {
    // Units 0 gives the height and width in millimetres, 1 in inches; 2 is refused.
    uint8_t units = 1;
    uint8_t separations = 1;
    std::string height = "+.10000000E+01";  // 1 inch
    std::string width = "+.10000000E+01";
    // A whole number is a sign and 11 digits, 12 characters with no terminator. The scaled fields
    // above take 14, so changing a string's length shifts every field after it.
    std::string lines = "+00000000004";
    std::string perLine = "+00000000004";
};

// Skips the sign character and applies it afterwards, so "-00000000100" gives -100. The digits
// must fit an int, so it must not be run on a field such as eleven nines.
int Parse(const std::string& field)
{
    return std::atoi(field.c_str() + 1) * (field[0] == '-' ? -1 : 1);
}

// A file with that header; sample(c, x, y) fills each run, pad bytes are 0xEE.
std::vector<uint8_t> MakeCT(const Header& h, const std::function<uint8_t(int, int, int)>& sample, bool withData = true)
{
    // The fields start at offset 1024, behind filler bytes, and the spaces added below carry the
    // header to exactly 2048 bytes, where the image data begins.
    std::vector<uint8_t> out(1024, 'x');
    out.push_back(h.units);
    out.push_back(h.separations);
    out.push_back(0);
    out.push_back(0);
    for (const std::string* f : {&h.height, &h.width, &h.lines, &h.perLine})
        out.insert(out.end(), f->begin(), f->end());
    out.resize(2048, ' ');
    // Leaving before Parse matters for spoiled headers, whose counts may be unreadable, and for
    // huge ones, whose data would be costly to build.
    if (!withData)
        return out;
    const int lines = Parse(h.lines), perLine = Parse(h.perLine);
    // Data is interleaved by line: one run per separation, then the next line. Each run is padded
    // to an even length, so 3 samples take 4 bytes and 5 take 6.
    for (int y = 0; y < lines; ++y)
        for (int c = 0; c < h.separations; ++c) {
            for (int x = 0; x < perLine; ++x)
                out.push_back(sample(c, x, y));
            if (perLine % 2)
                out.push_back(0xEE);
        }
    return out;
}

// Gives neighbouring samples different values, so a swapped plane, row or column shows up. The
// largest case in the separation test, c = 3, x = 7, y = 2, gives 180 + 49 + 26 = 255; larger sums
// wrap modulo 256.
uint8_t Pattern(int c, int x, int y)
{
    return uint8_t(c * 60 + x * 7 + y * 13);
}

// Holds either pixels with an empty why, or null pixels with the reason for the refusal.
struct Decoded {
    std::shared_ptr<Pixels> pixels;
    ThumbnailInfo info;
    std::string why;
};

Decoded Decode(TempFolder& folder, const std::vector<uint8_t>& bytes)
{
    // The counter lasts for the whole run, so several decodes within one folder never reuse a file
    // name.
    static int serial = 0;
    const std::string path = folder.File("f" + std::to_string(serial++) + ".sct");
    ThumbMetaLib::testing::WriteBytes(path, bytes);
    ZFileSpec spec(Tarvik::CString(path.c_str()));
    Decoded d;
    try {
        d.pixels = FBScitexFormat::Instance()->CreateThumbnail(spec, 64, &d.info);
    } catch (const ThumbError& e) {
        // A damaged file has no thumbnail, for a reason; it is no error of the request.
        EXPECT_FALSE(e.EndsRequest()) << e.Describe();
        // EXPECT is needed here: a failing ASSERT returns without a value, which a function
        // returning Decoded cannot do.
        EXPECT_FALSE(e.Reason().empty());
        d.why = e.Reason();
    }
    return d;
}

// Planes lie one after another, each rowBytes * height long. With rowBytes 4 and height 2, plane
// 2, x 3, y 1 is byte 16 + 4 + 3 = 23. The 64-bit casts keep the products from wrapping for large
// images, and x may reach into the row padding.
uint8_t ScitexFormatSample(const Pixels& p, uint32_t plane, uint32_t x, uint32_t y)
{
    return p.GetAddress()[uint64_t(plane) * p.rowBytes * p.height + uint64_t(y) * p.rowBytes + x];
}

TEST(ScitexFormat, SettingsAndKind)
{
    auto format = FBScitexFormat::Instance();
    EXPECT_EQ(format, FBScitexFormat::Instance());
    EXPECT_TRUE(format->HasExtension(Tarvik::CString("sct")));
    EXPECT_TRUE(format->MatchesTypeCreator(0, 0x2E2E4354, Tarvik::CString("")));
    EXPECT_FALSE(format->SupportsQuickThumbnail());
    EXPECT_EQ(format->GetKindName().ToUTF8(), "Scitex CT image");
}

TEST(ScitexFormat, SamplesOfEachSeparationCount)
{
    TempFolder folder;
    for (uint8_t s : {1, 3, 4}) {
        // Widths 5, 8 and 3 cover the ways the two paddings meet: the file run takes 6, 8 and 4
        // bytes, the row in memory 8, 8 and 4.
        for (const char* perLine : {"+00000000005", "+00000000008", "+00000000003"}) {
            SCOPED_TRACE(std::to_string(s) + " separations, " + perLine);
            Header h;
            h.separations = s;
            h.perLine = perLine;
            h.lines = "+00000000003";
            Decoded d = Decode(folder, MakeCT(h, Pattern));
            ASSERT_TRUE(d.pixels);
            const Pixels& p = *d.pixels;
            const uint32_t w = uint32_t(Parse(perLine));
            EXPECT_EQ(p.width, w);
            EXPECT_EQ(p.height, 3u);
            EXPECT_EQ(p.channels, s);
            EXPECT_EQ(p.mode, s);
            EXPECT_EQ(p.layout, kLayoutPlanar);
            EXPECT_EQ(p.rowBytes, (w + 3) / 4 * 4);
            for (uint32_t c = 0; c < s; ++c)
                for (uint32_t y = 0; y < 3; ++y)
                    for (uint32_t x = 0; x < w; ++x) {
                        const uint8_t stored = Pattern(int(c), int(x), int(y));
                        // Four separations are stored inverted, so a stored 7 must come out as
                        // 248; one and three pass unchanged.
                        ASSERT_EQ(ScitexFormatSample(p, c, x, y), s == 4 ? uint8_t(255 - stored) : stored)
                            << c << x << y;
                    }
            EXPECT_EQ(d.info.width, w);
            EXPECT_EQ(d.info.height, 3u);
            EXPECT_EQ(d.info.colorMode, int32_t(s));
            EXPECT_EQ(d.info.bitsPerChannel, 8u);
            EXPECT_EQ(d.info.filled, 1u);
        }
    }
}

TEST(ScitexFormat, OddRunsKeepTheirPadOutOfTheNextRun)
{
    TempFolder folder;
    Header h;
    h.separations = 3;
    h.perLine = "+00000000003";
    h.lines = "+00000000002";
    Decoded d = Decode(folder, MakeCT(h, Pattern));
    ASSERT_TRUE(d.pixels);
    EXPECT_EQ(d.pixels->rowBytes, 4u);
    // The pad byte of each 3-pixel run lands in column 3 of its row.
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t y = 0; y < 2; ++y) {
            // Column 0 is where a pad byte left unread would surface, as the first sample of the
            // next run.
            EXPECT_EQ(ScitexFormatSample(*d.pixels, c, 0, y), Pattern(int(c), 0, int(y)));
            EXPECT_EQ(ScitexFormatSample(*d.pixels, c, 3, y), 0xEE);
        }
}

// Stored CMYK samples are the complement of the ink: a stored 0 is full ink.
TEST(ScitexFormat, CMYKSamplesAreInverted)
{
    TempFolder folder;
    Header h;
    h.separations = 4;
    Decoded d = Decode(folder, MakeCT(h, [](int, int, int) { return uint8_t(0); }));
    ASSERT_TRUE(d.pixels);
    // The default 4 x 4 image has rowBytes 4 and so no row padding, which lets the loop demand 255
    // from all 64 bytes.
    const uint64_t bytes = uint64_t(d.pixels->rowBytes) * d.pixels->height * 4;
    for (uint64_t i = 0; i < bytes; ++i)
        ASSERT_EQ(d.pixels->GetAddress()[i], 255) << i;
}

TEST(ScitexFormat, Resolution)
{
    TempFolder folder;
    struct Case {
        uint8_t units;
        const char *height, *width, *lines, *perLine;
        uint32_t expected;  // 0: left as it was
    } cases[] = {
        // 25.4 mm (one inch) high, 20 mm wide, 300 lines of 200: the lines are the longer side.
        {0, "+.25400000E+02", "+.20000000E+02", "+00000000300", "+00000000200", 300},
        // 2 inches wide, 150 per line: 75.
        {1, "+.10000000E+01", "+.20000000E+01", "+00000000010", "+00000000150", 75},
        // 0.01 inch wide, 200 per line: 20000, beyond 9999, left alone.
        {1, "+.10000000E+01", "+.10000000E-01", "+00000000002", "+00000000200", 0},
        // 1000 inches (+.10000000E+04) wide, 100 per line: 0.1, left alone.
        {1, "+.10000000E+01", "+.10000000E+04", "+00000000002", "+00000000100", 0},
        // A width too small for single precision: left alone.
        {1, "+.10000000E+01", "+.10000000E-99", "+00000000002", "+00000000100", 0},
        // 72.4 per inch rounds to 72, 72.5 to 73.
        {1, "+.10000000E+03", "+.10000000E+02", "+00000000002", "+00000000724", 72},
        {1, "+.10000000E+01", "+.20000000E+01", "+00000000002", "+00000000145", 73},
    };
    // The first case tells the sides apart: 300 lines over 25.4 mm give 300 per inch, while 200
    // samples over 20 mm would give 254.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " " + c.perLine);
        Header h;
        h.units = c.units;
        h.height = c.height;
        h.width = c.width;
        h.lines = c.lines;
        h.perLine = c.perLine;
        Decoded d = Decode(folder, MakeCT(h, Pattern));
        ASSERT_TRUE(d.pixels);
        EXPECT_EQ(d.info.resolution, c.expected);
    }
}

TEST(ScitexFormat, BadHeadersGiveNoPixels)
{
    TempFolder folder;
    struct Case {
        const char* name;
        std::function<void(Header&)> spoil;
    } cases[] = {
        {"units 2", [](Header& h) { h.units = 2; }},
        {"2 separations", [](Header& h) { h.separations = 2; }},
        {"5 separations", [](Header& h) { h.separations = 5; }},
        {"comma for point", [](Header& h) { h.height = "+,10000000E+01"; }},
        {"lower-case e", [](Header& h) { h.width = "+.10000000e+01"; }},
        {"no sign", [](Header& h) { h.width = " .10000000E+01"; }},
        {"zero height", [](Header& h) { h.height = "+.00000000E+01"; }},
        {"negative width", [](Header& h) { h.width = "-.10000000E+01"; }},
        {"lines 30001", [](Header& h) { h.lines = "+00000030001"; }},
        {"lines -100", [](Header& h) { h.lines = "-00000000100"; }},
        {"digit x", [](Header& h) { h.perLine = "+0000000000x"; }},
        {"eleven nines", [](Header& h) { h.perLine = "+99999999999"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Header h;
        c.spoil(h);
        // Keep the good file's data: only the header changes.
        std::vector<uint8_t> bytes = MakeCT(Header(), Pattern);
        // Built without data so that Parse never sees the spoiled field.
        std::vector<uint8_t> header = MakeCT(h, Pattern, false);
        std::copy(header.begin(), header.begin() + 2048, bytes.begin());
        Decoded d = Decode(folder, bytes);
        EXPECT_FALSE(d.pixels);
        // Null pixels alone would not show which check refused the file: 5 separations, for
        // instance, also need more than the 16 data bytes present.
        EXPECT_NE(d.why.find("Scitex CT header"), std::string::npos) << d.why;
    }
}

TEST(ScitexFormat, SizesAndLengths)
{
    TempFolder folder;
    Header h;
    std::vector<uint8_t> full = MakeCT(h, Pattern);
    // Too short for the header.
    EXPECT_FALSE(Decode(folder, std::vector<uint8_t>(full.begin(), full.begin() + 2047)).pixels);
    // Ends inside the image data.
    EXPECT_FALSE(Decode(folder, std::vector<uint8_t>(full.begin(), full.end() - 1)).pixels);

    // Exactly the header, and no rows or no columns.
    for (bool noLines : {true, false}) {
        // The file is 2048 bytes in both cases, since empty runs get no pad. Pixels must still
        // exist, with the other side keeping its 4.
        Header empty;
        (noLines ? empty.lines : empty.perLine) = "+00000000000";
        Decoded d = Decode(folder, MakeCT(empty, Pattern));
        ASSERT_TRUE(d.pixels);
        EXPECT_EQ(d.pixels->height, noLines ? 0u : 4u);
        EXPECT_EQ(d.pixels->width, noLines ? 4u : 0u);
    }

    // The largest sides pass the header's range but not the data check: a short file
    // that claims 30000 x 30000 is refused before anything is allocated.
    Header huge;
    huge.lines = huge.perLine = "+00000030000";
    huge.separations = 4;
    EXPECT_FALSE(Decode(folder, MakeCT(huge, Pattern, false)).pixels);
    // Within the pixel cap, a short file is still refused before any memory is taken.
    Header big;
    big.lines = big.perLine = "+00000016000";
    // Read just before the decode, so the comparison covers this file alone. Its 16000 x 16000
    // samples would need 256,000,000 bytes, far more than the small images decoded above.
    const uint64_t peak = DecodeBudget::Get().Peak();
    EXPECT_FALSE(Decode(folder, MakeCT(big, Pattern, false)).pixels);
    EXPECT_EQ(DecodeBudget::Get().Peak(), peak);

    // 30000 lines is accepted.
    Header tall;
    tall.lines = "+00000030000";
    tall.perLine = "+00000000001";
    Decoded d = Decode(folder, MakeCT(tall, Pattern));
    ASSERT_TRUE(d.pixels);
    EXPECT_EQ(d.pixels->height, 30000u);
    // The last row proves the whole height was read: 29999 * 13 = 389987, which is 99 modulo 256.
    EXPECT_EQ(ScitexFormatSample(*d.pixels, 0, 0, 29999), Pattern(0, 0, 29999));
}

TEST(ScitexFormat, NumberReaders)
{
    auto read = [](const std::string& text, const std::function<void(Tarvik::CContainer&)>& f) {
        Tarvik::CMemoryContainer in(64);
        in.Write(text.data(), uint32_t(text.size()));
        // Writing leaves the position at the end, so it must go back to 0 before the reader
        // starts.
        in.SetPosition(0);
        f(in);
    };
    read("+.12700000E+02", [](Tarvik::CContainer& in) { EXPECT_DOUBLE_EQ(ReadScitexScaledNumber(in), 12.7); });
    read("-.50000000E-01", [](Tarvik::CContainer& in) { EXPECT_DOUBLE_EQ(ReadScitexScaledNumber(in), -0.05); });
    read("+00000030000", [](Tarvik::CContainer& in) { EXPECT_EQ(ReadScitexWholeNumber(in, 11, false, true), 30000); });
    // The point is stepped over and does not scale the value, and with the last flag false a
    // number far outside 0 to 30000 is accepted.
    read("-.12345678", [](Tarvik::CContainer& in) { EXPECT_EQ(ReadScitexWholeNumber(in, 8, true, false), -12345678); });
    read("+00000030001", [](Tarvik::CContainer& in) {
        try {
            (void)ReadScitexWholeNumber(in, 11, false, true);
            ADD_FAILURE() << "a side above 30000 was taken";
        } catch (const ThumbError& e) {
            EXPECT_FALSE(e.EndsRequest());
            EXPECT_EQ(e.Code(), kScitexBadHeader);
            EXPECT_NE(e.Reason().find("30000"), std::string::npos) << e.Reason();
        }
    });
    // A field cut short raises the container's end-of-data error, not a header error.
    read("+0000", [](Tarvik::CContainer& in) { EXPECT_ANY_THROW(ReadScitexWholeNumber(in, 11, false, true)); });
}

}  // namespace
