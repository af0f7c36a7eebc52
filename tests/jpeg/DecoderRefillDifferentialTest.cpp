// Where the entropy decoder reads its input up to decides, on a damaged file, whether a restart
// marker is found and where decoding picks up after one is missed. The reduced decode passes
// over several AC symbols at a time; it must read the input exactly as symbol-by-symbol
// decoding does. Files large enough for that path, with restart intervals, get damage aimed at
// their markers (inserted restart markers, dropped bytes, 0xFF bytes, flipped bits), and a
// digest of the results is compared with the one the symbol-at-a-time decoder gave.
// Progressive files with restart intervals get that damage and damage just before their restart
// markers, and go through every kind of decode: their digests pin where each block of every
// scan kind tops the bit buffer up.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "jpeg/DecoderContentHandler.h"
#include "jpeg/DecoderCore.h"
#include "tests/jpeg/DecoderTestUtil.h"

namespace {

using jpegtest::Bytes;
using jpegtest::Digest;

struct Warnings {
    Digest* digest;
    int allowed;  // -1: every warning goes on
};

bool OnWarning(void* refcon, int32_t code)
{
    auto* w = static_cast<Warnings*>(refcon);
    w->digest->Add(int64_t{code} + 1000);
    return w->allowed < 0 || w->allowed-- > 0;
}

// Strict, forgiving, and with a handler that hears every warning (its calls are part of the
// digest) or stops after three; one pixel per block unless scale is 1, with subsampled colour
// at full resolution when colourDetail asks for it, else at its DC.
void DecoderRefillDifferentialAddDecodes(const Bytes& jpeg, Digest& digest, uint8_t scale, bool colourDetail = true)
{
    for (int mode = 0; mode < 4; ++mode) {
        Warnings warnings{&digest, mode == 2 ? -1 : 3};
        PVJPEGWarningHandler handler{&warnings, OnWarning};
        PVJPEGDecoder* decoder = nullptr;
        ASSERT_EQ(PVJPEGDecoderCreateUsingData({jpeg.data(), static_cast<uint32_t>(jpeg.size())}, {scale, scale},
                                               mode != 0, mode >= 2 ? &handler : nullptr, &decoder),
                  0);
        if (colourDetail)
            PVJPEG::SetDecoderFinalSize(decoder, UINT32_MAX, UINT32_MAX);
        PVJPEGHeader header{};
        const int32_t headerStatus = PVJPEGDecoderReadHeader(decoder, nullptr, &header);
        digest.Add(headerStatus);
        if (headerStatus == 0) {
            Bytes pixels(size_t{header.width} * header.height * 4, 0xEE);
            uint8_t* p = pixels.data();
            PVJPEGImageContent content{{p, p + 1, p + 2, p + 3}, 4, static_cast<int32_t>(header.width * 4), 4};
            digest.Add(PVJPEGDecoderReadContent(decoder, PVJPEGFormatRGBX, content));
            digest.Add(pixels.data(), pixels.size());
        }
        PVJPEGDecoderRelease(decoder);
    }
}

void AddReducedDecodes(const Bytes& jpeg, Digest& digest)
{
    DecoderRefillDifferentialAddDecodes(jpeg, digest, 8);
}

void AddReducedDecodesAtDC(const Bytes& jpeg, Digest& digest)
{
    DecoderRefillDifferentialAddDecodes(jpeg, digest, 8, false);
}

void DecoderRefillDifferentialAddCoefficients(const Bytes& jpeg, Digest& digest)
{
    jpegtest::AddCoefficientDecode(jpeg, digest, true, false, UINT64_MAX);
}

// Full size, one pixel per block (from the DC scans alone), and the coefficients themselves.
void AddProgressiveDecodes(const Bytes& jpeg, Digest& digest)
{
    DecoderRefillDifferentialAddDecodes(jpeg, digest, 1);
    DecoderRefillDifferentialAddDecodes(jpeg, digest, 8);
    DecoderRefillDifferentialAddCoefficients(jpeg, digest);
}

void AddProgressiveDecodesAtDC(const Bytes& jpeg, Digest& digest)
{
    DecoderRefillDifferentialAddDecodes(jpeg, digest, 1);
    DecoderRefillDifferentialAddDecodes(jpeg, digest, 8, false);
    DecoderRefillDifferentialAddCoefficients(jpeg, digest);
}

Bytes DecoderRefillDifferentialDamage(const Bytes& jpeg, std::mt19937& random)
{
    Bytes bad = jpeg;
    size_t from = 0;
    for (size_t i = 0; i + 1 < bad.size(); ++i)
        if (bad[i] == 0xFF && bad[i + 1] == 0xDA) {
            from = i + 20;
            break;
        }
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes && from + 2 < bad.size(); ++i) {
        const size_t at = from + random() % (bad.size() - from - 1);
        switch (random() % 5) {
            case 0: bad[at] = 0xFF; break;
            case 1: bad[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            case 2:
                bad[at] = 0xFF;
                bad[at + 1] = static_cast<uint8_t>(0xD0 + random() % 8);
                break;
            case 3: bad.erase(bad.begin() + static_cast<std::ptrdiff_t>(at)); break;
            default: bad[at] = static_cast<uint8_t>(random()); break;
        }
    }
    return bad;
}

// Damage in the last bytes before restart markers: the symbols that end an interval (end-of-band
// runs in progressive scans) change, and whether the marker is found depends on how far ahead
// the bit buffer has read.
Bytes DamageBeforeRestarts(const Bytes& jpeg, std::mt19937& random)
{
    std::vector<size_t> markers;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7 && i > 16)
            markers.push_back(i);
    Bytes bad = jpeg;
    if (markers.empty())
        return bad;
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < changes; ++i) {
        const size_t at = markers[random() % markers.size()] - 1 - random() % 10;
        if (bad[at] == 0xFF || bad[at] == 0x00)
            continue;  // leaves markers and stuffing as they are
        if (random() % 2)
            bad[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        else
            bad[at] = static_cast<uint8_t>(random() % 0xFF);
    }
    return bad;
}

// A checked-in fixture (its `cksum` line) and the digest of its decodes; atDC: the same with
// the one-pixel-per-block decodes keeping subsampled colour at its DC.
struct Case {
    const char* name;
    uint32_t cksum;
    size_t size;
    uint64_t expected;
    uint64_t atDC;
};

// 951 x 639: every component has over 8192 blocks.
const Case kDecoderRefillDifferentialCases[] = {
    {"refill444.jpg", 102643014u, 168805, 0xd8c32cde1af1818cull, 0xd8c32cde1af1818cull},
    {"refill420.jpg", 3746901651u, 63890, 0x56f9b133af5f3077ull, 0x11c39e6b9f88cfa7ull},
    {"refillgray.jpg", 3610830625u, 51733, 0x9783c70d0cd5d2c8ull, 0x9783c70d0cd5d2c8ull},
};
constexpr int kCopies = 60;

Bytes Make(const Case& c)
{
    return jpegtest::Fixture(c.name);
}

std::string DecoderRefillDifferentialHex(uint64_t v)
{
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%016llxull", static_cast<unsigned long long>(v));
    return hex;
}

uint64_t DecoderRefillDifferentialDigestOf(const Bytes& jpeg, void (*add)(const Bytes&, Digest&) = AddReducedDecodes,
                                           int copies = kCopies)
{
    std::mt19937 random(static_cast<uint32_t>(jpeg.size()));
    Digest digest;
    add(jpeg, digest);
    for (int i = 0; i < copies; ++i)
        add(DecoderRefillDifferentialDamage(jpeg, random), digest);
    // Progressive files also get damage aimed at the ends of their intervals.
    if (add != AddReducedDecodes && add != AddReducedDecodesAtDC)
        for (int i = 0; i < 6 * copies; ++i)
            add(DamageBeforeRestarts(jpeg, random), digest);
    return digest.h;
}

TEST(DecoderRefillDifferential, DamagedRestartIntervals)
{
    for (const Case& c : kDecoderRefillDifferentialCases) {
        const Bytes jpeg = Make(c);
        if (!jpegtest::IsPinnedFile(c.name, jpeg, c.cksum, c.size))
            continue;
        const uint64_t h = DecoderRefillDifferentialDigestOf(jpeg);
        EXPECT_EQ(h, c.expected) << c.name << " gives " << DecoderRefillDifferentialHex(h);
        const uint64_t dc = DecoderRefillDifferentialDigestOf(jpeg, AddReducedDecodesAtDC);
        EXPECT_EQ(dc, c.atDC) << c.name << " at DC gives " << DecoderRefillDifferentialHex(dc);
    }
}

// Progressive scripts with successive approximation (cjpeg's default), restarts every MCU row
// or every few MCUs; 317 x 213.
const Case kProgressiveCases[] = {
    {"progrst420.jpg", 3543097531u, 11602, 0xd55e741455a44e8full, 0x5eb1323fd1364464ull},
    {"progrst444.jpg", 102910682u, 44236, 0x1e6fa18144fcd625ull, 0x1e6fa18144fcd625ull},
    {"progrstgray.jpg", 2634616486u, 24868, 0x38df8d462df19031ull, 0x38df8d462df19031ull},
};
constexpr int kProgressiveCopies = 10;

TEST(DecoderRefillDifferential, DamagedProgressiveRestartIntervals)
{
    for (const Case& c : kProgressiveCases) {
        const Bytes jpeg = Make(c);
        if (!jpegtest::IsPinnedFile(c.name, jpeg, c.cksum, c.size))
            continue;
        const uint64_t h = DecoderRefillDifferentialDigestOf(jpeg, AddProgressiveDecodes, kProgressiveCopies);
        EXPECT_EQ(h, c.expected) << c.name << " gives " << DecoderRefillDifferentialHex(h);
        const uint64_t dc = DecoderRefillDifferentialDigestOf(jpeg, AddProgressiveDecodesAtDC, kProgressiveCopies);
        EXPECT_EQ(dc, c.atDC) << c.name << " at DC gives " << DecoderRefillDifferentialHex(dc);
    }
}

// The progressive loops without BMI2 (alone, and with every plain path forced) against the
// ones this processor takes, in the same run; the coefficients alone, as the plain transforms
// may round differently.
TEST(DecoderRefillDifferential, ProgressivePlainLoopsAgree)
{
    for (const Case& c : kProgressiveCases) {
        const Bytes jpeg = Make(c);
        const uint64_t chosen =
            DecoderRefillDifferentialDigestOf(jpeg, DecoderRefillDifferentialAddCoefficients, kProgressiveCopies / 2);
        PVJPEG::impl::SetForceNoBMI2(true);
        const uint64_t noBMI2 =
            DecoderRefillDifferentialDigestOf(jpeg, DecoderRefillDifferentialAddCoefficients, kProgressiveCopies / 2);
        PVJPEG::impl::SetForceScalar(true);
        const uint64_t scalar =
            DecoderRefillDifferentialDigestOf(jpeg, DecoderRefillDifferentialAddCoefficients, kProgressiveCopies / 2);
        PVJPEG::impl::SetForceScalar(false);
        PVJPEG::impl::SetForceNoBMI2(false);
        EXPECT_EQ(noBMI2, chosen) << c.name;
        EXPECT_EQ(scalar, chosen) << c.name;
    }
}

// The entropy decoder's plain loop where the processor would take its BMI2 one.
TEST(DecoderRefillDifferential, PlainLoopAgrees)
{
    const Bytes jpeg = Make(kDecoderRefillDifferentialCases[0]);
    if (!jpegtest::IsPinnedFile(kDecoderRefillDifferentialCases[0].name, jpeg, kDecoderRefillDifferentialCases[0].cksum,
                                kDecoderRefillDifferentialCases[0].size))
        return;
    PVJPEG::impl::SetForceNoBMI2(true);
    const uint64_t h = DecoderRefillDifferentialDigestOf(jpeg);
    PVJPEG::impl::SetForceNoBMI2(false);
    EXPECT_EQ(h, kDecoderRefillDifferentialCases[0].expected) << DecoderRefillDifferentialHex(h);
}

}  // namespace
