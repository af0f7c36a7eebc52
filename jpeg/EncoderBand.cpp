// The plain side of the AVX2 band coder: the processor check and the hand-over
// of the writer's state, kept out of the unit built with AVX2 code generation.
#include "jpeg/EncoderBand.h"

#if defined(__x86_64__)

#include <cpuid.h>

#include "jpeg/EncoderPaths.h"
#include "jpeg/EncoderStream.h"

namespace PVJPEG::impl {

namespace {

// BMI1 and BMI2 (leaf 7, EBX bits 3 and 8) and LZCNT (leaf 0x80000001, ECX bit 5).
bool ProcessorHasBitInstructions()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b >> 3 & 1) || !(b >> 8 & 1))
        return false;
    return __get_cpuid(0x80000001u, &a, &b, &c, &d) && (c >> 5 & 1);
}

void RefillBandStream(void* context, uint8_t*& cursor, uint8_t*& limit)
{
    JPEGOutputStream& stream = *static_cast<JPEGOutputStream*>(context);
    stream.Advance(static_cast<uint32_t>(cursor - stream.Cursor()));
    stream.Reserve(kBandBlockRoom);
    cursor = stream.Cursor();
    limit = cursor + stream.Room();
}

}  // namespace

bool BandCoderAVX2Usable()
{
    static const bool bitInstructions = ProcessorHasBitInstructions();
    return bitInstructions && ActiveEncoderPath() >= EncoderPath::kAVX2;
}

void TransformAndEncodeBandAVX2(const SequentialBand& band, BitWriter& writer)
{
    JPEGOutputStream& stream = writer.Stream();
    BandCoder coder{writer.PendingBits(), 64 - static_cast<int32_t>(writer.PendingCount()), stream.Cursor(), nullptr};
    coder.limit = coder.cursor + stream.Room();
    EncodeBandBlocksAVX2(band, coder, RefillBandStream, &stream);
    // Back to the writer's form: whole 32-bit words out, fewer than 32 bits left.
    uint32_t pending = static_cast<uint32_t>(64 - coder.free);
    while (pending >= 32) {
        pending -= 32;
        uint32_t word = static_cast<uint32_t>(coder.buffer >> pending);
        for (int shift = 24; shift >= 0; shift -= 8) {
            uint8_t byte = static_cast<uint8_t>(word >> shift);
            *coder.cursor++ = byte;
            if (byte == 0xFF)
                *coder.cursor++ = 0;
        }
    }
    stream.Advance(static_cast<uint32_t>(coder.cursor - stream.Cursor()));
    writer.SetPending(coder.buffer, pending);
}

}  // namespace PVJPEG::impl

#else

namespace PVJPEG::impl {

bool BandCoderAVX2Usable()
{
    return false;
}

void TransformAndEncodeBandAVX2(const SequentialBand&, BitWriter&) {}

void EncodeBandBlocksAVX2(const SequentialBand&, BandCoder&, BandRefill, void*) {}

void TransformAndCountBandAVX2(const SequentialBand&, uint32_t* const[4], uint32_t* const[4]) {}

}  // namespace PVJPEG::impl

#endif
