/*
 * Assembles and splits integers byte by byte over the virtual Read and Write, so the stored order
 * follows bigEndian_ and not the processor.
 */
#include "framework/core/CStream.h"

#include "framework/core/CException.h"

namespace Tarvik {

CStream::~CStream() = default;

uint8_t CStream::ReadUInt8()
{
    uint8_t b;
    Read(&b, 1);
    return b;
}

uint16_t CStream::ReadUInt16()
{
    uint8_t b[2];
    Read(b, 2);
    // Bytes 12 34 (hex) give 0x1234 when big-endian and 0x3412 otherwise.
    return bigEndian_ ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
}

uint32_t CStream::ReadUInt32()
{
    uint8_t b[4];
    Read(b, 4);
    if (bigEndian_)
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
}

void CStream::WriteUInt32(uint32_t value)
{
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) {
        int shift = bigEndian_ ? 24 - 8 * i : 8 * i;
        b[i] = static_cast<uint8_t>(value >> shift);
    }
    Write(b, 4);
}

void CStream::ReadIntoContainer(CMemoryContainer& container, uint32_t count)
{
    // The length is set first so that GetData points to room for count bytes.
    container.SetLength(count);
    if (count)
        Read(container.GetData(), count);
    container.SetPosition(0);
    container.SetBigEndian(IsBigEndian());
}

}  // namespace Tarvik
