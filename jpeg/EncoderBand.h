// The passes of the sampled mode on processors with AVX2: every block of a
// converted band transformed, quantised and coded (or counted) in one step,
// the coefficients never leaving registers and a small scratch block.
#pragma once

#include <cstdint>

#include "jpeg/FDCT.h"
#include "jpeg/HuffmanEncode.h"

namespace PVJPEG::impl {

struct SequentialBand {
    int16_t* planes[4];  // samples of the band's MCUs, each component's blocks in MCU order
    uint32_t blocksPerMcu[4];
    const QuantizerTable* quantizers[4];
    const HuffmanEncodeTable* dc[4];
    const HuffmanEncodeTable* ac[4];
    int16_t* predictors;  // one per component, carried from band to band
    uint32_t componentCount;
    uint32_t mcuCount;
};

// Whether TransformAndEncodeBandAVX2 may run: the processor has AVX2, BMI2 and
// LZCNT and the encoder's path cap allows AVX2.
bool BandCoderAVX2Usable();

// The same bytes as transforming and coding each block in turn.
void TransformAndEncodeBandAVX2(const SequentialBand& band, BitWriter& writer);

// The coding loop of TransformAndEncodeBandAVX2 over the writer's state
// taken apart: refill is called with the cursor when fewer than
// kBandBlockRoom bytes are left before limit and returns both renewed.
struct BandCoder {
    uint64_t buffer;  // the pending bits are its low 64 - free bits
    int32_t free;
    uint8_t* cursor;
    uint8_t* limit;
};
using BandRefill = void (*)(void* context, uint8_t*& cursor, uint8_t*& limit);
inline constexpr uint32_t kBandBlockRoom = BitWriter::kBlockRoom;
void EncodeBandBlocksAVX2(const SequentialBand& band, BandCoder& coder, BandRefill refill, void* context);

// The statistics pass over a run of sampled MCUs: each block transformed and
// its symbols counted; the run's first block of a component starts its DC
// prediction (no neighbour of it was counted).
void TransformAndCountBandAVX2(const SequentialBand& band, uint32_t* const dcCounts[4], uint32_t* const acCounts[4]);

}  // namespace PVJPEG::impl
