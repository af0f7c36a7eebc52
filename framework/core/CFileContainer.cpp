#include "framework/core/Files.h"

namespace Tarvik {

CFileContainer::CFileContainer(CFilePort* port) : port_(port)
{
    Begin();
}

CFileContainer::CFileContainer(const CVolEntry& entry, int mode)
    : ownedPort_(std::make_unique<CFilePort>(entry, mode)), port_(ownedPort_.get())
{
    Begin();
}

CFileContainer::~CFileContainer() = default;

void CFileContainer::Begin()
{
    length = port_->GetSize();
    position = 0;
    port_->SetReadPosition(0);
}

void CFileContainer::DoSetLength(uint64_t newLength)
{
    port_->SetSize(newLength);
}

void CFileContainer::DoSetPosition(uint64_t newPosition)
{
    port_->SetReadPosition(newPosition);
}

// The port accepts short reads; the container promises whole ones, so it reads on
// until the count is filled (a file cut short meanwhile ends in the port's error).
void CFileContainer::DoRead(void* buffer, uint32_t count)
{
    auto* p = static_cast<uint8_t*>(buffer);
    uint32_t got = port_->ReadAt(p, count, position);
    while (got < count)
        got += port_->Read(p + got, count - got);
}

void CFileContainer::DoWrite(const void* buffer, uint32_t count)
{
    port_->WriteAt(buffer, count, position);
}

}  // namespace Tarvik
