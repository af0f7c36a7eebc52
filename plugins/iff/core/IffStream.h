// A double-buffered stream over the support library's file operations: the chunk
// readers and writers take single numbers and whole pixel blocks from it without a
// host call per byte.
#pragma once

#include <cstdint>

namespace Amberlode {

constexpr int32_t kStreamBlockSize = 15872;

struct StreamBlock {
    int32_t file = 0;
    uint8_t* data = nullptr;
};

struct IffStream {
    int16_t error = 0;
    int32_t file = 0;
    int16_t mode = 0;  // 0 read, 1 write
    bool blockReady = false;
    int32_t startOffset = 0;
    int32_t remaining = 0;
    int32_t position = 0;
    int32_t blockSize = 0;
    int32_t bytesRead = 0;
    int16_t current = 0;
    StreamBlock* currentBlock = nullptr;
    int32_t blockStart = 0;
    uint8_t* cursor = nullptr;
    StreamBlock blocks[2];
};

IffStream* OpenStream(int32_t file, int16_t mode);
void CloseStream(IffStream* stream);
[[nodiscard]] int16_t ReadBytes(IffStream* stream, int32_t* count, void* buffer);
[[nodiscard]] int16_t WriteBytes(IffStream* stream, int32_t count, const void* bytes);
[[nodiscard]] int16_t SeekStream(IffStream* stream, int16_t origin, int32_t offset);
int32_t StreamPosition(const IffStream* stream);
int32_t StreamSize(const IffStream* stream);

}  // namespace Amberlode
