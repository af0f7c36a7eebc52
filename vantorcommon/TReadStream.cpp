#include "vantorcommon/TReadStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "framework/core/CException.h"

namespace VantorCommon {

TReadStream::~TReadStream()
{
    if (m_ownsContainer)
        delete m_container;
}

TReadStream* TReadStream::CreateForFile(const Tarvik::CFile& file)
{
    try {
        auto container = std::make_unique<Tarvik::CFileContainer>(file, 0);
        auto* stream = new TReadStream(container.get(), true);
        container.release();
        return stream;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

TBufferedReadContainer::TBufferedReadContainer(const Tarvik::CVolEntry& entry, uint32_t windowBytes)
    : m_port(entry, 0), m_windowBytes(std::max<uint32_t>(windowBytes, 1))
{
    length = m_port.GetSize();
    position = 0;
    m_port.SetReadPosition(0);
}

TBufferedReadContainer::TBufferedReadContainer(const Tarvik::CVolEntry& entry, uint8_t* window, uint32_t windowBytes)
    : TBufferedReadContainer(entry, window && windowBytes ? windowBytes : kWindowBytes)
{
    if (windowBytes)
        m_window = window;
}

TBufferedReadContainer::~TBufferedReadContainer() = default;

void TBufferedReadContainer::DoSetLength(uint64_t)
{
    throw Tarvik::CSystemError(uint32_t(Tarvik::kErrorAccessDenied));
}

void TBufferedReadContainer::DoWrite(const void*, uint32_t)
{
    throw Tarvik::CSystemError(uint32_t(Tarvik::kErrorAccessDenied));
}

void TBufferedReadContainer::DoSetPosition(uint64_t)
{
    // Reads say where they start; the window decides whether the port moves.
}

uint32_t TBufferedReadContainer::ReadFromPort(uint8_t* out, uint32_t needed, uint32_t wanted, uint64_t at)
{
    if (m_portAt != at) {
        // A failed move leaves the port's place unknown until the next move succeeds.
        m_portAt = UINT64_MAX;
        m_port.SetReadPosition(at);
        m_portAt = at;
    }
    uint32_t got = 0;
    try {
        // The port answers short reads and raises at the end of the file: a window
        // takes what there is, the bytes asked for must all be there.
        while (got < needed)
            got += m_port.Read(out + got, wanted - got);
    } catch (...) {
        m_portAt = UINT64_MAX;
        throw;
    }
    m_portAt = at + got;
    return got;
}

void TBufferedReadContainer::DoRead(void* buffer, uint32_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t at = position;
    while (count > 0) {
        if (at >= m_windowAt && at < m_windowAt + m_windowFill) {
            const uint32_t offset = uint32_t(at - m_windowAt);
            const uint32_t n = std::min(count, m_windowFill - offset);
            std::memcpy(out, m_window + offset, n);
            out += n;
            at += n;
            count -= n;
            continue;
        }
        if (count >= m_windowBytes) {
            // A large read goes straight into the caller's memory.
            ReadFromPort(out, count, count, at);
            return;
        }
        if (!m_window) {
            m_ownWindow.reset(new uint8_t[m_windowBytes]);
            m_window = m_ownWindow.get();
        }
        // The window never reaches past the length taken at opening.
        const uint32_t fill = uint32_t(std::min<uint64_t>(m_windowBytes, length - at));
        m_windowFill = 0;
        m_windowFill = ReadFromPort(m_window, std::min(count, fill), fill, at);
        m_windowAt = at;
    }
}

}  // namespace VantorCommon
