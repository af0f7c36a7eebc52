/*
 * Collects the encoder's output in a buffer and hands it to the caller's write procedure. The
 * buffer starts small and doubles up to a limit, after which it is flushed instead. WriteDirect
 * skips the buffer, so callers flush first to keep the bytes in order.
 */
#include "jpeg/encoder_stream.h"

#include <algorithm>
#include <cstring>

namespace PVJPEG {

JPEGOutputStream::JPEGOutputStream(void* refcon, EncoderWriteProc writeProc, EncoderDoneProc doneProc)
    : m_refcon(refcon), m_writeProc(writeProc), m_doneProc(doneProc), m_buffer(new uint8_t[kInitialCapacity])
{
}

void JPEGOutputStream::MakeRoom(uint32_t room)
{
    if (m_capacity - m_fill >= room)
        return;
    if (m_capacity < kCapacity) {
        uint32_t capacity = m_capacity;
        while (capacity < kCapacity && capacity - m_fill < room)
            capacity *= 2;
        std::unique_ptr<uint8_t[]> larger(new uint8_t[capacity]);
        std::memcpy(larger.get(), m_buffer.get(), m_fill);
        m_buffer = std::move(larger);
        m_capacity = capacity;
    }
    // Reached when growth stopped at the limit without giving enough room.
    if (m_capacity - m_fill < room)
        Flush();
}

bool JPEGOutputStream::Flush()
{
    bool ok = true;
    if (m_fill && m_writeProc)
        ok = m_writeProc(m_refcon, m_buffer.get(), m_fill, &m_ignoredActual);
    // The buffer is emptied even when the write fails or there is no write procedure, so those
    // bytes are not offered again.
    m_fill = 0;
    return ok;
}

bool JPEGOutputStream::WriteDirect(const void* bytes, uint32_t count)
{
    if (!m_writeProc || count == 0)
        return true;
    return m_writeProc(m_refcon, bytes, count, &m_ignoredActual);
}

void JPEGOutputStream::PutBytes(const uint8_t* bytes, uint32_t count)
{
    while (count) {
        if (m_fill == m_capacity)
            MakeRoom(1);
        // Copies whatever fits, so count may exceed the whole buffer.
        uint32_t n = std::min(count, m_capacity - m_fill);
        std::memcpy(m_buffer.get() + m_fill, bytes, n);
        m_fill += n;
        bytes += n;
        count -= n;
    }
}

}  // namespace PVJPEG
