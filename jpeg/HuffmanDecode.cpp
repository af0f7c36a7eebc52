/*
 * Turns code-length counts and symbols into tables indexed by upcoming bits. Canonical codes are
 * assigned in order: those of up to kLookBits bits fill direct lookup entries, while longer ones
 * are found through the limit and offset arrays, as DecodeSymbol does. BuildRunTable then chains
 * lookSkip entries into a wider table that passes several AC symbols at once, so it needs a
 * finished AC table.
 */
#include "jpeg/HuffmanDecode.h"

#include <cstring>

namespace PVJPEG::impl {

// Expects total to be the sum of the 16 counts and to fit t.symbols. On false, t is partly filled
// and present stays zero.
bool BuildHuffmanTable(HuffmanTable& t, const uint8_t* counts, const uint8_t* symbols, uint32_t total, bool ac)
{
    constexpr int K = HuffmanTable::kLookBits;
    std::memset(&t, 0, sizeof t);
    std::memcpy(t.symbols, symbols, total);
    t.symbolCount = static_cast<uint16_t>(total);
    if (!ac)
        for (uint32_t i = 0; i < total; ++i)
            if (symbols[i] > 15)
                return false;
    uint32_t code = 0;
    uint32_t index = 0;
    for (int length = 1; length <= 16; ++length) {
        const uint32_t count = counts[length - 1];
        // Added to a code of this length, gives its symbol's index: with counts 0, 2, 1 the 3-bit
        // code is 4 and the offset 2 - 4 = -2, so index 2.
        t.offset[length] = static_cast<int32_t>(index) - static_cast<int32_t>(code);
        for (uint32_t i = 0; i < count; ++i, ++code, ++index) {
            // Codes of a length may not reach the all-ones code (as libjpeg demands); checked
            // before the code is used as an index.
            if (code + 1 >= (1u << length))
                return false;
            if (length > K)
                continue;
            const uint8_t symbol = symbols[index];
            const uint32_t first = code << (K - length);
            const uint32_t span = 1u << (K - length);
            for (uint32_t j = 0; j < span; ++j)
                t.look[first + j] = static_cast<uint16_t>(symbol | length << 8);
            const int s = symbol & 15, run = symbol >> 4;
            if (ac) {
                // Bits 0-4 hold code plus magnitude length, 5-10 the run, 11 up the code length.
                // Run 63 marks end of block, as real runs stop at 15.
                uint32_t skip = static_cast<uint32_t>(length + s) | (symbol == 0 ? 63u : run) << 5 |
                                static_cast<uint32_t>(length) << 11;
                if (symbol != 0 && length + s <= K)
                    skip |= HuffmanTable::kSkipFits;
                for (uint32_t j = 0; j < span; ++j)
                    t.lookSkip[first + j] = static_cast<uint16_t>(skip);
            }
            if ((ac && symbol == 0) || length + s > K)
                continue;
            for (uint32_t j = 0; j < span; ++j) {
                // With s = 3, bits 010 give 2 + 1 - 8 = -5, and 101 stays 5.
                const int32_t bits = static_cast<int32_t>((j >> (K - length - s)) & ((1u << s) - 1));
                const int32_t value = s == 0 ? 0 : bits < (1 << (s - 1)) ? bits + 1 - (1 << s) : bits;
                t.lookAC[first + j] =
                    static_cast<int32_t>(static_cast<uint32_t>(value) << 16) | run << 8 | (length + s);
            }
        }
        if (count)
            t.lastLength = static_cast<uint8_t>(length);
        // First code past this length, left-aligned to 16 bits, so a 16-bit peek below it matches.
        t.limit[length] = code << (16 - length);
        code <<= 1;
    }
    for (int length = t.lastLength + 1; length <= 17; ++length)
        t.limit[length] = 0;
    t.present = true;
    return true;
}

void BuildRunTable(HuffmanTable& t, uint32_t* lookRun)
{
    constexpr int K = HuffmanTable::kLookBits;
    constexpr int R = HuffmanTable::kRunBits;
    // Every symbol takes a bit at least and advances 16 positions at most: the fields cannot
    // overflow into each other.
    static_assert(R < 16 && R * 16 < 255 && R + HuffmanTable::kRunEndsShift < 32);
    for (uint32_t w = 0; w < (1u << R); ++w) {
        uint32_t taken = 0, advanced = 0, ends = 0, boundaries = 0;
        while (taken < R) {
            // Zeros fill in past the window's end; the checks against R reject any symbol that
            // would rely on them.
            const uint32_t peek = ((w << taken) & ((1u << R) - 1)) >> (R - K);
            const uint32_t skip = t.lookSkip[peek];
            if (skip == 0)
                break;
            const uint32_t length = (skip >> 11) & 15, total = skip & 31, run = (skip >> 5) & 63;
            if (run == 63) {
                if (taken + length <= R) {
                    taken += length;
                    ends = HuffmanTable::kRunEndsBlock;
                }
                break;
            }
            if (taken + total > R)
                break;
            taken += total;
            advanced += run + 1;
            // Bit n set means a symbol ended after n bits; end of block sets none.
            boundaries |= 1u << taken;
        }
        lookRun[w] = taken == 0 ? HuffmanTable::kRunNone
                                : taken | advanced << 4 | ends | boundaries << HuffmanTable::kRunEndsShift;
    }
    t.runReady = true;
}

}  // namespace PVJPEG::impl
