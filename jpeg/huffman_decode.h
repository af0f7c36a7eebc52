// Huffman tables of the decoder (T.81 Annex C) with their lookahead.
#pragma once

#include <cstdint>

#include "jpeg/decoder_core.h"

namespace PVJPEG::impl {

// Builds table from the 16 code-length counts and the symbols. False for a table whose codes
// overflow their lengths, or a DC table with a symbol above 15.
bool BuildHuffmanTable(HuffmanTable& table, const uint8_t* counts, const uint8_t* symbols, uint32_t total, bool ac);

// Fills the run table (1 << kRunBits entries) of a built AC table. Left to the scans that gain from it: it costs about as
// much as passing over a few thousand blocks' AC symbols saves.
void BuildRunTable(HuffmanTable& table, uint16_t* lookRun);

}  // namespace PVJPEG::impl
