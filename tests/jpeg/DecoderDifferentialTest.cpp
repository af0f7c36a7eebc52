// The entropy decoder's results must not move when it is reworked for speed: every checked-in
// fixture and
// a few hundred randomly damaged copies are decoded in each mode (full size, one pixel per
// block, coefficients to a handler; strict and forgiving), and a digest of all statuses,
// pixels and blocks is compared with the one this decoder gave before the rework. The damaged
// copies come from a fixed pseudo-random sequence, so the digests are stable.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "jpeg/DecoderContentHandler.h"
#include "jpeg/DecoderCore.h"
#include "tests/jpeg/DecoderTestUtil.h"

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

// Each fixture (its `cksum` line), how many damaged copies go with it, and the digest this
// decoder gave before its entropy decoder was reworked.
struct Input {
    const char* name;
    uint32_t cksum;
    size_t size;
    int damaged;
    uint64_t digest;
};

const Input kInputs[] = {
    {"b420.jpg", 585114468u, 14454, 20, 0x83c7b15856e53e9aull},
    {"b444.jpg", 58729143u, 21788, 20, 0x32e36c69e32df37full},
    {"b422.jpg", 3159765542u, 16801, 12, 0x8b49746bfcc5f428ull},
    {"b411v.jpg", 4047963852u, 23262, 12, 0x8e97fb6ecff39416ull},
    {"optimized.jpg", 3394471605u, 31635, 20, 0xd24e6c9be006957eull},
    {"restart.jpg", 1969238757u, 10267, 20, 0xd6b06829ece8b5b0ull},
    {"restartb.jpg", 2248737728u, 15948, 20, 0xfdd723d191228f5full},
    {"grayrestart.jpg", 3899710906u, 8609, 12, 0xa22e9c103c5b7567ull},
    {"prog420.jpg", 1010523488u, 13410, 20, 0x816e6dbe16c73610ull},
    {"prog444.jpg", 2005784796u, 14799, 20, 0x15d0e46d169a8fc3ull},
    {"gray.jpg", 2585267412u, 9274, 12, 0x16976ace803c2842ull},
    {"grayprog.jpg", 1753713357u, 7285, 12, 0xa7f53acb2ccb0d9full},
    {"multiscan.jpg", 715505729u, 10169, 16, 0x6ad18d70460a1fb6ull},
    {"q100.jpg", 3144276543u, 141571, 16, 0xb01f3eb573113ab2ull},
    {"small.jpg", 140691255u, 328, 12, 0x0aacc31f6a8ea17eull},
    {"wide.jpg", 2503694250u, 5549, 12, 0xf24c6fb3006ba684ull},
    {"im_prog.jpg", 3177918811u, 1606, 16, 0xb232ecf309f17742ull},
    {"cmyk.jpg", 1531970934u, 4414, 12, 0x9f2eff4ca2d8eb8dull},
    {"cmykprog.jpg", 2825767265u, 4747, 12, 0x5b175989f8d6d408ull},
    {"arith.jpg", 1281775155u, 8092, 4, 0xdb6dbe3b5e7ddd3dull},
    {"rgb.jpg", 3327833800u, 62301, 12, 0xfad3147f99fcde2full},
    {"rgbprog.jpg", 560871974u, 56716, 12, 0xf3fc50708a24b10full},
    {"big420.jpg", 4113015572u, 95232, 6, 0xf3f009eb3b3a67c6ull},
    {"big444r.jpg", 3047422971u, 250901, 6, 0x71f95cde95428ab7ull},
};

std::string Hex(uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(v));
    return text;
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
    for (const Input& input : kInputs) {
        const Bytes jpeg = jpegtest::Fixture(input.name);
        if (!jpegtest::IsPinnedFile(input.name, jpeg, input.cksum, input.size))
            continue;
        const uint64_t h = DigestOf(jpeg, input.damaged);
        EXPECT_EQ(h, input.digest) << input.name << " gives " << Hex(h);
    }
}

// The plain entropy path against the one this processor picks, in the same run (the same
// when the processor has no other).
TEST(DecoderDifferential, ProcessorPathsAgree)
{
    for (const Input& input : kInputs) {
        const Bytes jpeg = jpegtest::Fixture(input.name);
        const int damaged = input.damaged / 3;
        const uint64_t chosen = DigestOf(jpeg, damaged);
        PVJPEG::impl::SetForceNoBMI2(true);
        const uint64_t plain = DigestOf(jpeg, damaged);
        PVJPEG::impl::SetForceNoBMI2(false);
        EXPECT_EQ(chosen, plain) << input.name;
    }
}

}  // namespace
