/*
 * Runs the colour engine through its calls: profiles come from codes, ICC bytes, descriptions or
 * monitor settings, two of them make a transform, and pixel buffers go through it. Profiles and
 * transforms arrive in out parameters as references the caller must give back, mostly by way of
 * the owning pointers below. Results are held against known colours, round trips and the transicc
 * tool of Little CMS. The monitor and profile list tests change environment variables or the
 * profile search path, which other tests in the process share, so they reset them at their end.
 */
#include "platform/color/CalibratedCmyk.h"
#include "platform/color/ColorEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace color = platform::color;
namespace st = platform::color::status;

namespace {

// Gives back one reference instead of destroying the profile. A ProfilePtr must therefore be given
// a reference that is its own to return; wrapping the same one twice would return it twice.
struct ProfileDeleter {
    void operator()(color::Profile* p) const { color::UnReferenceProfile(p); }
};
using ProfilePtr = std::unique_ptr<color::Profile, ProfileDeleter>;
struct TransformDeleter {
    void operator()(color::Transform* t) const { color::UnReferenceTransform(t); }
};
using TransformPtr = std::unique_ptr<color::Transform, TransformDeleter>;

ProfilePtr BuiltIn(uint32_t code)
{
    color::Profile* p = nullptr;
    // A failure is recorded but does not stop the test, so the caller may receive an empty
    // pointer.
    EXPECT_EQ(color::ProfileFromCode(&p, code), st::kOk);
    return ProfilePtr(p);
}

std::vector<uint8_t> Bytes(color::Profile* p)
{
    uint32_t size = 0;
    // ProfileData takes no length, so the size has to be asked for first and the vector must
    // already have it.
    EXPECT_EQ(color::ProfileSize(p, &size), st::kOk);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(color::ProfileData(p, bytes.data()), st::kOk);
    return bytes;
}

std::u16string Description(color::Profile* p)
{
    char16_t buf[256];
    uint32_t n = 0;
    // A description longer than 256 units also ends up here, since overflow is a status other than
    // kOk. The string is built from the count, so no terminator is needed.
    if (color::ProfileDescription(p, buf, 256, &n) != st::kOk)
        return {};
    return std::u16string(buf, n);
}

// The record of the calibrated CMYK fallback.
color::CalCMYKRecord CalRecord()
{
    color::CalCMYKRecord r{};
    // Each row holds a start index and the three numbers stored from there: the row that begins
    // with 6 fills values[6] to values[8]. Indices 3 to 5 and 21 to 23 appear in no row and keep
    // what the initialisation gave them.
    const double groups[][4] = {{0, 0.9505, 0.99989, 1.0891},    {6, 0.34454, 0.48733, 0.80418},
                                {9, 0.51828, 0.25587, 0.48379},  {12, 0.77058, 0.91659, 0.1664},
                                {15, 0.12578, 0.06302, 0.45325}, {18, 0.20898, 0.37558, 0.27542},
                                {24, 0.44971, 0.24461, 0.02522}};
    for (const auto& g : groups) {
        for (int i = 0; i < 3; ++i)
            r.values[int(g[0]) + i] = g[1 + i];
    }
    r.tail[0] = 1.83;
    r.tail[1] = 0.9505;
    r.tail[2] = 1.0;
    r.tail[3] = 1.089;
    return r;
}

TransformPtr MakeTransform(color::Profile* src, color::Profile* dst, uint32_t intent = 1)
{
    // Black point handling is switched on for every transform made here. Together with the default
    // intent of 1 this has to agree with the options given to transicc, or the comparison with
    // that tool would drift.
    color::TransformOption options[] = {{color::kOptionBlackPoint, 1}};
    color::Transform* t = nullptr;
    EXPECT_EQ(color::MakeColorTransform(&t, src, dst, intent, options, 1), st::kOk);
    return TransformPtr(t);
}

// Interleaved pixels of `step` bytes whose colour bytes run blue, green, red.
color::GeneralBuffer Interleaved(uint8_t* base, uint32_t spaceCode, int step, int rowBytes, uint32_t flags = 0)
{
    color::GeneralBuffer b{};
    b.space = spaceCode;
    b.sampleSize = 1;
    // CMYK bytes lie in channel order, so channel c starts at byte c.
    if (spaceCode == color::space::kCMYK) {
        b.channels = 4;
        for (int c = 0; c < 4; ++c)
            b.channel[c] = {base + c, rowBytes, step, flags};
    } else {
        // Channels stay in red, green, blue order while their start addresses run backwards:
        // channel 0 points at byte 2 and channel 2 at byte 0. With a step of 4 the fourth byte
        // belongs to no channel. The buffer only points at the pixels, which must outlive it.
        b.channels = 3;
        for (int c = 0; c < 3; ++c)
            b.channel[c] = {base + 2 - c, rowBytes, step, flags};
    }
    return b;
}

// Has the transicc tool convert the given lines and returns one Lab triple for each answer it can
// read. If the tool is absent the result is simply empty, so a caller must check the count before
// indexing.
std::vector<std::array<double, 3>> TransiccLab(const std::string& input, const std::string& rgbLines)
{
    // mkstemp writes the final name into this array, so it has to be writable.
    char path[] = "/tmp/kv-transicc-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    {
        // The inner block closes the stream, and so flushes the lines, before the shell opens the
        // file.
        std::ofstream f(path);
        f << rgbLines;
    }
    // The quotes keep the shell from expanding the asterisks in the profile names. -t1 selects
    // intent 1 and -b black point compensation, the same settings as in MakeTransform.
    const std::string cmd = "transicc -t1 -b -i '" + input + "' -o '*Lab' < " + path + " 2>/dev/null";
    std::vector<std::array<double, 3>> out;
    if (FILE* pipe = popen(cmd.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, pipe)) {
            std::array<double, 3> lab;
            // Only lines with all three numbers count; anything else the tool prints is passed
            // over.
            if (std::sscanf(line, "L*=%lf a*=%lf b*=%lf", &lab[0], &lab[1], &lab[2]) == 3)
                out.push_back(lab);
        }
        pclose(pipe);
    }
    std::remove(path);
    close(fd);
    return out;
}

}  // namespace

TEST(ColorEngine, BuiltInProfilesHaveTheirSpacesAndDescriptions)
{
    struct Case {
        uint32_t code;
        uint32_t space;
        const char16_t* description;
    } cases[] = {
        {color::code::kSRGB, color::space::kRGB, u"sRGB IEC61966-2.1"},
        {color::code::kWideRGB1998, color::space::kRGB, u"Wide Gamut RGB (Exif R03)"},
        {color::code::kGrayGamma22, color::space::kGray, u"Gray Gamma 2.2"},
        {color::code::kLabD50, color::space::kLab, u"Lab D50"},
        {color::code::kXYZ, color::space::kXYZ, u"XYZ"},
    };
    for (const Case& c : cases) {
        ProfilePtr p = BuiltIn(c.code);
        // BuiltIn does not stop the test on failure, so a null profile has to be caught before it
        // is queried.
        ASSERT_TRUE(p);
        uint32_t value = 0;
        EXPECT_EQ(color::QueryProfile(p.get(), color::query::kColorSpace, &value), st::kOk);
        EXPECT_EQ(value, c.space);
        EXPECT_EQ(Description(p.get()), c.description);
    }
    color::Profile* none = nullptr;
    EXPECT_EQ(color::ProfileFromCode(&none, color::FourCC('n', 'o', 'p', 'e')), st::kUnknownCode);
}

TEST(ColorEngine, MonitorsTakeTheirConfiguredProfileElseSRGB)
{
    const std::string a98 = "/usr/share/color/icc/ghostscript/a98.icc";
    if (!std::ifstream(a98).good())
        GTEST_SKIP() << "no ICC file to configure";
    std::ifstream file(a98, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    color::Profile* raw = nullptr;
    ASSERT_EQ(color::MakeBufferProfile(&raw, bytes.data(), bytes.size()), st::kOk);
    ProfilePtr configured(raw);
    ProfilePtr srgb = BuiltIn(color::code::kSRGB);
    const std::string garbage = ::testing::TempDir() + "/not-a-profile.icc";
    std::ofstream(garbage) << "not a profile";
    // This variable carries a device name and stays set for the whole table, so the DISPLAY1 rows
    // also show that it does not leak to another device.
    setenv("KALVENOR_MONITOR_PROFILE_DISPLAY2", a98.c_str(), 1);
    // The first row is answered by the variable for its own device. DISPLAY1 has none and depends
    // on the general variable: a readable profile is used, while an unset variable, a file that is
    // no profile and a relative path all end at sRGB. So does a null device name with nothing set.
    struct Case {
        const char* device;
        const char* every;  // KALVENOR_MONITOR_PROFILE, or null
        color::Profile* expected;
    } cases[] = {
        {"DISPLAY2", nullptr, configured.get()},      {"DISPLAY1", nullptr, srgb.get()},
        {"DISPLAY1", a98.c_str(), configured.get()},  {"DISPLAY1", garbage.c_str(), srgb.get()},
        {"DISPLAY1", "relative/a98.icc", srgb.get()}, {nullptr, nullptr, srgb.get()},
    };
    for (const Case& c : cases) {
        // Unsetting matters as much as setting, because a value left by the previous row would
        // decide this one.
        if (c.every)
            setenv("KALVENOR_MONITOR_PROFILE", c.every, 1);
        else
            unsetenv("KALVENOR_MONITOR_PROFILE");
        color::Profile* monitor = nullptr;
        ASSERT_EQ(color::MonitorProfile(&monitor, c.device), st::kOk);
        // Takes the reference at once, so that it is given back even if the next assertion leaves
        // the test.
        ProfilePtr owned(monitor);
        bool equal = false;
        ASSERT_EQ(color::ProfilesEqual(monitor, c.expected, &equal), st::kOk);
        EXPECT_TRUE(equal) << (c.device ? c.device : "(none)") << " " << (c.every ? c.every : "");
    }
    unsetenv("KALVENOR_MONITOR_PROFILE");
    unsetenv("KALVENOR_MONITOR_PROFILE_DISPLAY2");
}

TEST(ColorEngine, IccBytesRoundTripAndEqualityIgnoresCreationTime)
{
    ProfilePtr a = BuiltIn(color::code::kSRGB);
    const std::vector<uint8_t> bytes = Bytes(a.get());
    // An ICC header alone is 128 bytes, so anything longer has content after it.
    ASSERT_GT(bytes.size(), 128u);
    color::Profile* raw = nullptr;
    ASSERT_EQ(color::MakeBufferProfile(&raw, bytes.data(), bytes.size()), st::kOk);
    ProfilePtr b(raw);
    EXPECT_EQ(Bytes(b.get()), bytes);

    // Built separately from the first profile, so its creation time may differ while the two must
    // still compare equal. The wide profile shows that the comparison can also say no.
    ProfilePtr again = BuiltIn(color::code::kSRGB);
    ProfilePtr wide = BuiltIn(color::code::kWideRGB1998);
    bool equal = false;
    EXPECT_EQ(color::ProfilesEqual(a.get(), b.get(), &equal), st::kOk);
    EXPECT_TRUE(equal);
    EXPECT_EQ(color::ProfilesEqual(a.get(), again.get(), &equal), st::kOk);
    EXPECT_TRUE(equal);
    // equal is still true from the check before, so the call has to write false itself.
    EXPECT_EQ(color::ProfilesEqual(a.get(), wide.get(), &equal), st::kOk);
    EXPECT_FALSE(equal);
}

TEST(ColorEngine, BadProfileBytesAreRefused)
{
    const std::string junk(200, 'x');
    color::Profile* p = nullptr;
    EXPECT_EQ(color::MakeBufferProfile(&p, junk.data(), junk.size()), st::kBadProfile);
    // Zero length is refused as a bad parameter, a different status from bytes that were looked at
    // and found wrong.
    EXPECT_EQ(color::MakeBufferProfile(&p, junk.data(), 0), st::kBadParam);
    ProfilePtr srgb = BuiltIn(color::code::kSRGB);
    std::vector<uint8_t> cut = Bytes(srgb.get());
    // Half a profile still begins like a valid one. Only the refusal is checked, not which status
    // reports it.
    cut.resize(cut.size() / 2);
    EXPECT_NE(color::MakeBufferProfile(&p, cut.data(), cut.size()), st::kOk);
}

TEST(ColorEngine, DescriptionIsCutToTheBufferWithOverflowStatus)
{
    ProfilePtr p = BuiltIn(color::code::kSRGB);
    char16_t buf[4];
    uint32_t n = 0;
    // The full description has 17 units and the buffer takes 4. The count reports the units
    // written, not the length needed, and all four hold text, so there is no terminator to rely
    // on.
    EXPECT_EQ(color::ProfileDescription(p.get(), buf, 4, &n), st::kStringOverflow);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::u16string(buf, 4), u"sRGB");
}

TEST(ColorEngine, ProfileFromDescriptionFindsBuiltIns)
{
    color::Profile* p = nullptr;
    ASSERT_EQ(color::ProfileFromDescription(&p, "Gray Gamma 2.2"), st::kOk);
    // Ownership moves here before p is reused for the lookup that fails, so the profile is given
    // back whatever that call leaves in p.
    ProfilePtr held(p);
    EXPECT_EQ(Description(p), u"Gray Gamma 2.2");
    EXPECT_EQ(color::ProfileFromDescription(&p, "No Such Profile"), st::kNotFound);
}

TEST(ColorEngine, ConversionsMatchTheLittleCmsTool)
{
    ProfilePtr srgb = BuiltIn(color::code::kSRGB);
    ProfilePtr lab = BuiltIn(color::code::kLabD50);
    TransformPtr t = MakeTransform(srgb.get(), lab.get());
    const uint8_t rgb[][3] = {{255, 0, 0}, {0, 128, 255}, {200, 200, 200}, {12, 34, 56}};
    std::string lines;
    // Source pixels of four bytes, colour bytes in blue, green, red order.
    std::vector<uint8_t> src, dst(4 * 4, 0xEE);
    for (const auto& px : rgb) {
        lines += std::to_string(px[0]) + " " + std::to_string(px[1]) + " " + std::to_string(px[2]) + "\n";
        // Pure red, {255, 0, 0}, is stored as 0, 0, 255, 0x77; the last byte is filler that no
        // channel covers.
        src.insert(src.end(), {px[2], px[1], px[0], 0x77});
    }
    const auto expected = TransiccLab("*sRGB", lines);
    // Stops the test before expected is indexed, so a machine without the tool fails here instead
    // of reading past the end.
    ASSERT_EQ(expected.size(), 4u) << "transicc gave no answer";
    color::GeneralBuffer in = Interleaved(src.data(), color::space::kRGB, 4, 16);
    color::GeneralBuffer out{};
    out.space = color::space::kLab;
    out.channels = 3;
    out.sampleSize = 1;
    // The destination also uses four bytes for each pixel though Lab fills three. The 0xEE put
    // there beforehand reveals a stray write to the fourth.
    for (int c = 0; c < 3; ++c)
        out.channel[c] = {dst.data() + c, 16, 4, 0};
    ASSERT_EQ(color::ApplyGeneral(t.get(), in, out, 1, 4), st::kOk);
    for (int i = 0; i < 4; ++i) {
        // Undoes the 8-bit Lab encoding: lightness 0 to 255 stands for 0 to 100, and a and b are
        // shifted by 128, so byte 128 means 0. One step is about 0.39 in L and 1 in a and b, which
        // leaves the tolerances below at roughly one step.
        const double L = dst[4 * i] * 100.0 / 255.0, a = dst[4 * i + 1] - 128.0, b = dst[4 * i + 2] - 128.0;
        EXPECT_NEAR(L, expected[i][0], 0.6) << i;
        EXPECT_NEAR(a, expected[i][1], 1.0) << i;
        EXPECT_NEAR(b, expected[i][2], 1.0) << i;
        EXPECT_EQ(dst[4 * i + 3], 0xEE) << "the fourth byte is never written";
    }
}

TEST(ColorEngine, InPlaceConversionAndRefusedMismatches)
{
    ProfilePtr srgb = BuiltIn(color::code::kSRGB);
    ProfilePtr wide = BuiltIn(color::code::kWideRGB1998);
    TransformPtr t = MakeTransform(srgb.get(), wide.get());
    std::vector<uint8_t> px = {0, 0, 255, 9, 255, 255, 255, 9};  // red, white
    color::GeneralBuffer b = Interleaved(px.data(), color::space::kRGB, 4, 8);
    // Source and destination are the same memory, so a pixel must be read in full before its bytes
    // are overwritten.
    ASSERT_EQ(color::ApplyGeneral(t.get(), b, b, 1, 2), st::kOk);
    EXPECT_LT(px[2], 255);  // sRGB red lies inside the wider space
    EXPECT_EQ(px[3], 9);
    // White must stay white in the wider space too, and its filler byte must survive.
    EXPECT_EQ((std::vector<uint8_t>(px.begin() + 4, px.end())), (std::vector<uint8_t>{255, 255, 255, 9}));

    // The copy differs from the working buffer only in claiming to be gray, and the destination is
    // unchanged, so the refusal must come from a source that does not fit the RGB transform.
    color::GeneralBuffer gray = b;
    gray.space = color::space::kGray;
    gray.channels = 1;
    EXPECT_EQ(color::ApplyGeneral(t.get(), gray, b, 1, 2), st::kBadParam);
    EXPECT_EQ(color::ApplyGeneral(nullptr, b, b, 1, 2), st::kBadParam);
}

TEST(ColorEngine, CalibratedCmykModelsPaperInkAndInvertedSamples)
{
    const color::CalCMYKRecord rec = CalRecord();
    // Ink amounts run from 0 to 1 here, unlike the byte samples further down. No ink has to give
    // the paper, close to L 100 and neutral in a.
    const cmsCIELab paper = color::CalibratedCmykToLab(rec, 0, 0, 0, 0);
    EXPECT_NEAR(paper.L, 100.0, 0.5);
    EXPECT_NEAR(paper.a, 0.0, 0.5);
    const cmsCIELab full = color::CalibratedCmykToLab(rec, 1, 1, 1, 1);
    EXPECT_LT(full.L, 5.0);
    // In Lab a negative a leans towards green and a negative b towards blue, so cyan ink must lie
    // clearly below zero on both.
    const cmsCIELab cyan = color::CalibratedCmykToLab(rec, 1, 0, 0, 0);
    EXPECT_LT(cyan.a, -10.0);
    EXPECT_LT(cyan.b, -20.0);

    color::Profile* raw = nullptr;
    ASSERT_EQ(color::MakeCalCMYK(&raw, rec), st::kOk);
    ProfilePtr cmyk(raw);
    ProfilePtr srgb = BuiltIn(color::code::kSRGB);
    TransformPtr toRgb = MakeTransform(cmyk.get(), srgb.get());
    // No ink, stored plainly and stored inverted, both give white.
    std::vector<uint8_t> plain = {0, 0, 0, 0}, inverted = {255, 255, 255, 255}, rgb(4, 0);
    color::GeneralBuffer out = Interleaved(rgb.data(), color::space::kRGB, 4, 4);
    ASSERT_EQ(color::ApplyGeneral(toRgb.get(), Interleaved(plain.data(), color::space::kCMYK, 4, 4), out, 1, 1),
              st::kOk);
    // Adds up the three colour bytes and leaves out the fourth. At least 750 of a possible 765 is
    // asked, which allows for small rounding in the model.
    EXPECT_GE(rgb[0] + rgb[1] + rgb[2], 3 * 250);
    // Back to black, so that the second conversion cannot pass on the white left by the first.
    rgb.assign(4, 0);
    ASSERT_EQ(color::ApplyGeneral(toRgb.get(),
                                  Interleaved(inverted.data(), color::space::kCMYK, 4, 4, color::kChannelInverted), out,
                                  1, 1),
              st::kOk);
    EXPECT_GE(rgb[0] + rgb[1] + rgb[2], 3 * 250);
}

TEST(ColorEngine, CalibratedCmykRoundTripsInGamutColours)
{
    color::Profile* raw = nullptr;
    ASSERT_EQ(color::MakeCalCMYK(&raw, CalRecord()), st::kOk);
    ProfilePtr cmyk(raw);
    ProfilePtr lab = BuiltIn(color::code::kLabD50);
    TransformPtr toCmyk = MakeTransform(lab.get(), cmyk.get());
    TransformPtr back = MakeTransform(cmyk.get(), lab.get());
    // Lab samples: mid grey, a muted red, a muted blue, a dark grey.
    std::vector<uint8_t> in = {128, 128, 128, 140, 160, 150, 110, 128, 100, 60, 128, 128};
    // Four pixels take 16 bytes as ink and 12 as Lab.
    std::vector<uint8_t> ink(16), out(12);
    // Packed Lab without filler: a step of 3 and 12 bytes for the row of four pixels.
    auto labBuf = [](uint8_t* p) {
        color::GeneralBuffer b{};
        b.space = color::space::kLab;
        b.channels = 3;
        b.sampleSize = 1;
        for (int c = 0; c < 3; ++c)
            b.channel[c] = {p + c, 12, 3, 0};
        return b;
    };
    ASSERT_EQ(
        color::ApplyGeneral(toCmyk.get(), labBuf(in.data()), Interleaved(ink.data(), color::space::kCMYK, 4, 16), 1, 4),
        st::kOk);
    ASSERT_EQ(
        color::ApplyGeneral(back.get(), Interleaved(ink.data(), color::space::kCMYK, 4, 16), labBuf(out.data()), 1, 4),
        st::kOk);
    // The way back uses a separate transform, so errors of both directions add up; 6 steps are
    // about 2.4 in L and 6 in a and b. Colours outside the ink gamut would be moved into it and
    // could not return this closely.
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(out[i], in[i], 6) << i;
    // Index 15 is the black channel of the last pixel, whose lightness byte of 60 means an L of
    // about 24.
    EXPECT_GT(ink[3 * 4 + 3], 0) << "dark grey carries black ink";
}

TEST(ColorEngine, InstalledCmykProfilesAreListed)
{
    char dir[] = "/tmp/kv-icc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    color::Profile* raw = nullptr;
    ASSERT_EQ(color::MakeCalCMYK(&raw, CalRecord()), st::kOk);
    ProfilePtr cmyk(raw);
    const std::vector<uint8_t> bytes = Bytes(cmyk.get());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // list is made.
    std::ofstream(std::string(dir) + "/press.icc", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::ofstream(std::string(dir) + "/junk.icm") << "not a profile";
    color::SetProfileSearchPath(dir);

    color::ProfileList* list = nullptr;
    ASSERT_EQ(color::MakeProfileList(&list, color::listkind::kCMYKOutput), st::kOk);
    uint32_t count = 0;
    EXPECT_EQ(color::ProfileListCount(list, &count), st::kOk);
    // Two files are in the directory but one entry is expected: the junk file must be skipped
    // without making the whole list fail.
    EXPECT_EQ(count, 1u);
    char16_t buf[64];
    uint32_t n = 0;
    EXPECT_EQ(color::ProfileListItemDescription(list, 0, buf, 64, &n), st::kOk);
    EXPECT_EQ(std::u16string(buf, n), u"Calibrated CMYK");
    // With one entry, index 1 is the first one past the end.
    EXPECT_EQ(color::ProfileListItemDescription(list, 1, buf, 64, &n), st::kNotFound);
    color::UnReferenceProfileList(list);
    // Lookup by description must reach profiles found through the search path as well as built-in
    // ones. raw can be reused because cmyk owns the earlier reference; the new one is given back
    // by hand.
    ASSERT_EQ(color::ProfileFromDescription(&raw, "Calibrated CMYK"), st::kOk);
    color::UnReferenceProfile(raw);

    // The path is replaced before the directory is removed, so that later tests do not search a
    // place that is gone.
    color::SetProfileSearchPath("");
    std::system((std::string("rm -rf ") + dir).c_str());
}

TEST(ColorEngine, OneTransformServesManyThreadsAtOnce)
{
    ProfilePtr srgb = BuiltIn(color::code::kSRGB);
    ProfilePtr wide = BuiltIn(color::code::kWideRGB1998);
    TransformPtr t = MakeTransform(srgb.get(), wide.get());
    constexpr int kPixels = 4096;
    std::vector<uint8_t> reference(kPixels * 4);
    for (int i = 0; i < kPixels * 4; ++i)
        reference[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> expected = reference;
    // Converted in place on this thread alone, before any other starts, to give the answer the
    // threads must reproduce.
    ASSERT_EQ(color::ApplyGeneral(t.get(), Interleaved(expected.data(), color::space::kRGB, 4, kPixels * 4),
                                  Interleaved(expected.data(), color::space::kRGB, 4, kPixels * 4), 1, kPixels),
              st::kOk);
    std::vector<std::thread> threads;
    // All eight buffers exist before the first thread starts and each thread writes only its own,
    // so they need no lock.
    std::vector<std::vector<uint8_t>> results(8, reference);
    for (int i = 0; i < 8; ++i) {
        // i is copied because the loop goes on changing it. Everything else is captured by
        // reference, so the threads must be joined before these locals go.
        threads.emplace_back([&, i] {
            color::GeneralBuffer b = Interleaved(results[i].data(), color::space::kRGB, 4, kPixels * 4);
            EXPECT_EQ(color::ApplyGeneral(t.get(), b, b, 1, kPixels), color::status::kOk);
            // Making and dropping a profile on each thread puts the engine's profile handling to
            // work while other threads are still converting.
            color::Profile* p = nullptr;
            EXPECT_EQ(color::ProfileFromCode(&p, color::code::kGrayGamma22), color::status::kOk);
            color::UnReferenceProfile(p);
        });
    }
    for (auto& th : threads)
        th.join();
    for (const auto& r : results)
        EXPECT_EQ(r, expected);
}
