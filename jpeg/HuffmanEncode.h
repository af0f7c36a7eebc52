// Huffman tables fitted to an image's own symbol counts (ITU-T T.81 Annex K.2
// to K.4 and Annex C), and the bit writer of the entropy coder.
#pragma once

#include <cstdint>

#include "jpeg/EncoderStream.h"

namespace PVJPEG {

// One encoder Huffman table; field names follow T.81 Annexes C and K.
struct HuffmanEncodeTable {
    uint8_t inUse;
    uint32_t FREQ[257];  // symbol 256 is the reserved point: no real symbol gets the all-ones code
    uint8_t CODESIZE[257];
    int16_t OTHERS[257];
    uint16_t BITS[33];
    uint8_t HUFFVAL[256];
    uint8_t HUFFSIZE[257];
    uint16_t HUFFCODE[256];
    uint16_t EHUFCO[256];
    uint8_t EHUFSI[256];
    uint16_t codeCount;  // number of symbols in HUFFVAL

    // Clears every count and sets the reserved point's count to 1.
    void Reset();
    // Builds code lengths limited to 16 bits and canonical codes from FREQ.
    void Optimize();
};

// Number of magnitude bits of a value (its size category).
inline uint32_t MagnitudeCategory(int32_t value)
{
    uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    return magnitude ? 32u - static_cast<uint32_t>(__builtin_clz(magnitude)) : 0u;
}

// Appends codes most significant bit first and writes whole bytes into the
// output stream's buffer, each 0xFF followed by a stuffed 0x00.
class BitWriter {
public:
    explicit BitWriter(JPEGOutputStream& stream) : stream_(stream) {}

    void Clear()
    {
        bits_ = 0;
        count_ = 0;
    }

    // Makes sure the stream's buffer has room for one worst-case block.
    void ReserveBlock() { stream_.Reserve(kBlockRoom); }

    // size + bits of value; size at most 32.
    void Put(uint32_t value, uint32_t size)
    {
        bits_ = (bits_ << size) | (value & ((uint64_t{1} << size) - 1));
        count_ += size;
        if (count_ >= 32)
            EmitWord();
    }

    // Writes the whole bytes, then pads the last partial byte with 0-bits.
    void Flush();

    // The writer's state copied out for one block's codes: kept in locals, the
    // bytes written through the cursor cannot make the compiler reload it.
    struct Local {
        uint64_t bits;
        uint32_t count;
        uint8_t* cursor;

        void Put(uint32_t value, uint32_t size)
        {
            bits = (bits << size) | (value & ((uint64_t{1} << size) - 1));
            count += size;
            if (count >= 32)
                EmitWord(bits, count, cursor);
        }
    };
    // Room for one worst-case block, then the state to code it with.
    Local BeginBlock()
    {
        ReserveBlock();
        return Local{bits_, count_, stream_.Cursor()};
    }
    void EndBlock(const Local& local)
    {
        bits_ = local.bits;
        count_ = local.count;
        stream_.Advance(static_cast<uint32_t>(local.cursor - stream_.Cursor()));
    }

    // For coders that keep the state in registers over many blocks: the
    // pending bits (the low count of them, count below 32) and the stream.
    uint64_t PendingBits() const { return bits_; }
    uint32_t PendingCount() const { return count_; }
    void SetPending(uint64_t bits, uint32_t count)
    {
        bits_ = bits;
        count_ = count;
    }
    JPEGOutputStream& Stream() { return stream_; }

    // A block can code at most 64 codes of 16 bits with 16 magnitude bits, all stuffed.
    static constexpr uint32_t kBlockRoom = 64 * 4 * 2 + 16;

private:
    static void EmitWord(uint64_t bits, uint32_t& count, uint8_t*& out)
    {
        count -= 32;
        uint32_t word = static_cast<uint32_t>(bits >> count);
        uint32_t inverted = ~word;
        if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
            out[0] = static_cast<uint8_t>(word >> 24);
            out[1] = static_cast<uint8_t>(word >> 16);
            out[2] = static_cast<uint8_t>(word >> 8);
            out[3] = static_cast<uint8_t>(word);
            out += 4;
            return;
        }
        for (int shift = 24; shift >= 0; shift -= 8) {
            uint8_t byte = static_cast<uint8_t>(word >> shift);
            *out++ = byte;
            if (byte == 0xFF)
                *out++ = 0;
        }
    }
    void EmitWord()
    {
        uint8_t* out = stream_.Cursor();
        uint8_t* start = out;
        EmitWord(bits_, count_, out);
        stream_.Advance(static_cast<uint32_t>(out - start));
    }

    JPEGOutputStream& stream_;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
};

}  // namespace PVJPEG
