// The entropy decoder's bit buffer as a value that the block loops keep in registers. Every
// path refills and looks symbols up through it; the decoder loads one before a block and
// stores it back after (JPEGDecoder::LoadReader / StoreReader).
#pragma once

#include <cstdint>
#include <cstring>

namespace PVJPEG::impl {

struct BitReader {
    uint64_t bits = 0;  // left-justified; zero below the held bits
    int32_t count = 0;
    const uint8_t* cursor = nullptr;
    // The last position eight bytes can be loaded from; null while a marker is pending, when
    // only the slow path may feed (zero) bits.
    const uint8_t* fastEnd = nullptr;

    // Tops the buffer up to 57..64 bits when the whole bytes it takes hold no 0xFF; false
    // leaves it to the slow path. Needs count < 57.
    [[gnu::always_inline]] bool FillFast()
    {
        if (reinterpret_cast<uintptr_t>(cursor) > reinterpret_cast<uintptr_t>(fastEnd))
            return false;
        uint64_t w;
        std::memcpy(&w, cursor, 8);
        w = __builtin_bswap64(w);
        const int bytes = (64 - count) >> 3;
        const uint64_t mask = ~uint64_t{0} << (64 - 8 * bytes);
        const uint64_t inverted = ~w;
        const uint64_t hasFF = (inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull;
        if (hasFF & mask)
            return false;
        bits |= (w & mask) >> count;
        count += 8 * bytes;
        cursor += bytes;
        return true;
    }

    // The next n bits (1..32).
    [[gnu::always_inline]] uint32_t Peek(int32_t n) const { return static_cast<uint32_t>(bits >> (64 - n)); }
    [[gnu::always_inline]] void Consume(int32_t n)
    {
        bits <<= n;
        count -= n;
    }
};

}  // namespace PVJPEG::impl
