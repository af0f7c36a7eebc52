// Time and peak resident memory of reading a book of N swatches (default 10,000: the
// most blocks a book may hold) and building its XMP packet with every page image.
//   swatch_packet_cost [swatches] [rounds]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/xmp/XMPCore.h"
#include "plugins/swatchbook/core/SwatchPacket.h"
#include "plugins/swatchbook/core/SwatchReader.h"

namespace {

// Builds a swatch book in memory, then times reading it back and turning it into an XMP packet,
// keeping the fastest round. The Put helpers append big-endian values and build on one another,
// and MakeBook uses them to lay out a header followed by length-prefixed blocks. The book is made
// and the XMP toolkit initialised before the first memory reading, so neither falls inside the
// timed rounds. A read that fails ends the program with status 1.
void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    PutU16(out, v >> 16);
    PutU16(out, v & 0xFFFF);
}

void PutF32(std::vector<uint8_t>& out, float f)
{
    // Copying the bits keeps the exact float pattern, so 0.5f is written as 3F 00 00 00.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    PutU32(out, bits);
}

// Groups of 50 swatches that cycle through the four models.
std::vector<uint8_t> MakeBook(int swatches)
{
    std::vector<uint8_t> body;
    int blocks = 0;
    for (int i = 0; i < swatches; ++i) {
        std::vector<uint8_t> b;
        const std::string name = "Swatch " + std::to_string(i);
        // The length counts 16-bit units including the closing zero, so "Swatch 7" is stored as 9,
        // eight characters and a 0.
        PutU16(b, uint32_t(name.size() + 1));
        for (char c : name)
            PutU16(b, uint8_t(c));
        PutU16(b, 0);
        static const char* const kModels[] = {"RGB ", "LAB ", "CMYK", "Gray"};
        static const int kCounts[] = {3, 3, 4, 1};
        const int m = i % 4;
        b.insert(b.end(), kModels[m], kModels[m] + 4);
        // The number of components has to match the model just written. Swatch 1 is LAB and gets
        // 0.37, 0.48 and 0.59; all values stay from 0 to 0.99.
        for (int k = 0; k < kCounts[m]; ++k)
            PutF32(b, float((i * 37 + k * 11) % 100) / 100.0f);
        PutU16(b, uint32_t(i % 3));
        // The block is built apart in b because its size goes ahead of it; that size leaves out
        // the type and length fields.
        PutU16(body, 1);
        PutU32(body, uint32_t(b.size()));
        body.insert(body.end(), b.begin(), b.end());
        ++blocks;
    }
    std::vector<uint8_t> file = {'C', 'S', 'E', 'F'};
    PutU32(file, 0x00010000);
    PutU32(file, uint32_t(blocks));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

long PeakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // This is the highest value so far and never falls, and Linux gives it in kilobytes.
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    const int swatches = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::vector<uint8_t> file = MakeBook(swatches);
    kvxmp::TXMPMeta::Initialize();
    const long before = PeakKb();
    double best = 1e30;
    size_t packetBytes = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        Swatchfolio::MemoryStream stream(file.data(), file.size());
        Swatchfolio::VantorSwatchBook book;
        if (Swatchfolio::ReadSwatchExchange(book, stream, 0) != 0)
            return 1;
        packetBytes = Swatchfolio::BuildSwatchPacket(book).size();
        // Taken before the book and stream go out of scope, so freeing them is not timed.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    std::printf("swatches %d, book %zu bytes, packet %zu bytes\n", swatches, file.size(), packetBytes);
    std::printf("best of %d: %.3f s; peak resident %ld kB (%ld kB before the first packet)\n", rounds, best, PeakKb(),
                before);
    return 0;
}
