// Huffman tables of the decoder (T.81 Annex C) with their lookahead.
#pragma once

#include <cstdint>

#include "jpeg/BitReader.h"
#include "jpeg/DecoderCore.h"

namespace PVJPEG::impl {

// Builds table from the 16 code-length counts and the symbols. False for a table whose codes
// overflow their lengths, or a DC table with a symbol above 15.
bool BuildHuffmanTable(HuffmanTable& table, const uint8_t* counts, const uint8_t* symbols, uint32_t total, bool ac);

// Fills the run table (1 << kRunBits entries) of a built AC table. Left to the scans that gain from it: it costs about as
// much as passing over a few thousand blocks' AC symbols saves.
void BuildRunTable(HuffmanTable& table, uint32_t* lookRun);

// The next symbol of table, its code consumed; -1 when no code matches. Needs 16 bits held.
[[gnu::always_inline]] inline int32_t DecodeSymbol(BitReader& r, const HuffmanTable& t)
{
    const uint16_t e = t.look[r.bits >> (64 - HuffmanTable::kLookBits)];
    if (e >> 8) {
        r.Consume(e >> 8);
        return e & 0xFF;
    }
    const uint32_t code = static_cast<uint32_t>(r.bits >> 48);
    for (int length = HuffmanTable::kLookBits + 1; length <= t.lastLength; ++length) {
        if (code < t.limit[length]) {
            r.Consume(length);
            return t.symbols[t.offset[length] + static_cast<int32_t>(code >> (16 - length))];
        }
    }
    return -1;
}

}  // namespace PVJPEG::impl
