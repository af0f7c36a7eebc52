#include "framework/core/Files.h"

namespace Tarvik {

CFileContainer::CFileContainer(CFilePort* port) : m_port(port), m_ownsPort(false)
{
    Begin();
}

CFileContainer::CFileContainer(const CVolEntry& entry, int mode) : m_port(new CFilePort(entry, mode)), m_ownsPort(true)
{
    try {
        Begin();
    } catch (...) {
        delete m_port;
        throw;
    }
}

CFileContainer::~CFileContainer()
{
    if (m_ownsPort)
        delete m_port;
}

void CFileContainer::Begin()
{
    length = m_port->GetSize();
    position = 0;
    m_port->SetReadPosition(0);
}

void CFileContainer::DoSetLength(uint64_t newLength)
{
    m_port->SetSize(newLength);
}

void CFileContainer::DoSetPosition(uint64_t newPosition)
{
    m_port->SetReadPosition(newPosition);
}

// The port accepts short reads; the container promises whole ones, so it reads on
// until the count is filled (a file cut short meanwhile ends in the port's error).
void CFileContainer::DoRead(void* buffer, uint32_t count)
{
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t got = m_port->ReadAt(p, count, position);
    while (got < count)
        got += m_port->Read(p + got, count - got);
}

void CFileContainer::DoWrite(const void* buffer, uint32_t count)
{
    m_port->WriteAt(buffer, count, position);
}

}  // namespace Tarvik
