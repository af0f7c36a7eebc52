// The entropy decoder's results must not move when it is reworked for speed: every fixture and
// a few hundred randomly damaged copies are decoded in each mode (full size, one pixel per
// block, coefficients to a handler; strict and forgiving), and a digest of all statuses,
// pixels and blocks is compared with the one this decoder gave before the rework. The damaged
// copies come from a fixed pseudo-random sequence, so the digests are stable.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "jpeg/decoder_content_handler.h"
#include "jpeg/decoder_core.h"
#include "tests/jpeg/decoder_test_util.h"

namespace {

using jpegtest::Bytes;
using jpegtest::Digest;

void AddCoefficients(const Bytes& jpeg, Digest& digest)
{
    jpegtest::AddCoefficientDecode(jpeg, digest, false, true, 4000000);
}

void AddDecodes(const Bytes& jpeg, Digest& digest)
{
    for (bool reduced : {false, true})
        for (bool forgiving : {false, true}) {
            const auto r = jpegtest::Decode(jpeg, PVJPEGFormatRGBX, 4, reduced, forgiving);
            digest.Add(r.headerStatus);
            digest.Add(r.status);
            digest.Add(r.image.pixels.data(), r.image.pixels.size());
        }
    AddCoefficients(jpeg, digest);
}

// Damage weighted towards the entropy-coded data: flipped bits, bytes set to 0xFF (markers,
// stuffing), cuts.
Bytes Damage(const Bytes& jpeg, std::mt19937& random)
{
    Bytes bad = jpeg;
    size_t sos = 0;
    for (size_t i = 0; i + 1 < bad.size(); ++i)
        if (bad[i] == 0xFF && bad[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    const size_t from = sos + 20 < bad.size() ? sos + 20 : 0;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
        const size_t at = from + random() % (bad.size() - from);
        switch (random() % 4) {
            case 0: bad[at] = 0xFF; break;
            case 1: bad[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            case 2: bad[at] = static_cast<uint8_t>(random()); break;
            default:
                if (at > from)
                    bad.resize(at);
                break;
        }
    }
    return bad;
}

// Digests this decoder gave before its entropy decoder was reworked.
const std::map<std::string, uint64_t> kExpected = {
    {"b420.jpg", 0x8a476b0df01648c8ull},      {"b444.jpg", 0x32e36c69e32df37full},
    {"b422.jpg", 0xb7c7e34eaf59a530ull},      {"b411v.jpg", 0xfd6d41afcfdd8a17ull},
    {"optimized.jpg", 0x1a16a60c5729fa53ull}, {"restart.jpg", 0x5430f42a74cd926eull},
    {"restartb.jpg", 0xfdd723d191228f5full},  {"grayrestart.jpg", 0xa22e9c103c5b7567ull},
    {"prog420.jpg", 0x1cd3e3ed63852215ull},   {"prog444.jpg", 0x15d0e46d169a8fc3ull},
    {"gray.jpg", 0x16976ace803c2842ull},      {"grayprog.jpg", 0xa7f53acb2ccb0d9full},
    {"multiscan.jpg", 0x5ada92e1dfd13ea8ull}, {"q100.jpg", 0xb01f3eb573113ab2ull},
    {"small.jpg", 0x0e4f4be153cd41dfull},     {"wide.jpg", 0xf24c6fb3006ba684ull},
    {"im_prog.jpg", 0x822718bc917eed24ull},   {"cmyk.jpg", 0x9f2eff4ca2d8eb8dull},
    {"cmykprog.jpg", 0x5b175989f8d6d408ull},  {"arith.jpg", 0xdb6dbe3b5e7ddd3dull},
    {"rgb.jpg", 0xfad3147f99fcde2full},       {"rgbprog.jpg", 0xf3fc50708a24b10full},
    {"big420.jpg", 0x188d7435b2ad6facull},    {"big444r.jpg", 0x71f95cde95428ab7ull},
};

std::string Hex(uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(v));
    return text;
}

struct Input {
    std::string name;
    int damaged;
};

const std::vector<Input>& Inputs()
{
    static const std::vector<Input> inputs = {
        {"b420.jpg", 20},    {"b444.jpg", 20},     {"b422.jpg", 12},        {"b411v.jpg", 12},    {"optimized.jpg", 20},
        {"restart.jpg", 20}, {"restartb.jpg", 20}, {"grayrestart.jpg", 12}, {"prog420.jpg", 20},  {"prog444.jpg", 20},
        {"gray.jpg", 12},    {"grayprog.jpg", 12}, {"multiscan.jpg", 16},   {"q100.jpg", 16},     {"small.jpg", 12},
        {"wide.jpg", 12},    {"im_prog.jpg", 16},  {"cmyk.jpg", 12},        {"cmykprog.jpg", 12}, {"arith.jpg", 4},
        {"rgb.jpg", 12},     {"rgbprog.jpg", 12},  {"big420.jpg", 6},       {"big444r.jpg", 6},
    };
    return inputs;
}

Bytes Load(const std::string& name)
{
    static const std::string dir = [] {
        const std::string d = jpegtest::FixtureDir();
        // Large enough for the paths that only pay over many blocks.
        jpegtest::Run("cd '" + d +
                      "' && convert-im6.q16 src.ppm -resize 400% big.ppm"
                      " && cjpeg -quality 80 -sample 2x2 big.ppm > big420.jpg"
                      " && cjpeg -quality 92 -sample 1x1 -restart 3 big.ppm > big444r.jpg");
        return d;
    }();
    return name.rfind("big", 0) == 0 ? jpegtest::ReadFile(dir + "/" + name) : jpegtest::Fixture(name);
}

// The file and the first `damaged` of its damaged copies, decoded every way.
uint64_t DigestOf(const Bytes& jpeg, int damaged)
{
    std::mt19937 random(static_cast<uint32_t>(jpeg.size()));
    Digest digest;
    AddDecodes(jpeg, digest);
    for (int i = 0; i < damaged; ++i)
        AddDecodes(Damage(jpeg, random), digest);
    return digest.h;
}

TEST(DecoderDifferential, FixturesAndDamagedCopies)
{
    std::string table;
    bool allMatch = true;
    for (const auto& input : Inputs()) {
        const Bytes jpeg = Load(input.name);
        ASSERT_GT(jpeg.size(), 100u) << input.name;
        const uint64_t h = DigestOf(jpeg, input.damaged);
        table += "    {\"" + input.name + "\", " + Hex(h) + "},\n";
        const auto it = kExpected.find(input.name);
        const bool match = it != kExpected.end() && it->second == h;
        EXPECT_TRUE(match) << input.name << " gives " << Hex(h);
        allMatch = allMatch && match;
    }
    if (!allMatch)
        std::printf("digests:\n%s", table.c_str());
}

// The plain entropy path against the one this processor picks, in the same run (the same
// when the processor has no other).
TEST(DecoderDifferential, ProcessorPathsAgree)
{
    for (const auto& input : Inputs()) {
        const Bytes jpeg = Load(input.name);
        const int damaged = input.damaged / 3;
        const uint64_t chosen = DigestOf(jpeg, damaged);
        PVJPEG::impl::SetForceNoBMI2(true);
        const uint64_t plain = DigestOf(jpeg, damaged);
        PVJPEG::impl::SetForceNoBMI2(false);
        EXPECT_EQ(chosen, plain) << input.name;
    }
}

}  // namespace
