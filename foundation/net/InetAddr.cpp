/*
 * Builds IPv4 and IPv6 address objects around a filled-in system socket address, and compares,
 * hashes and prints them. FromSockAddr reads the family and picks the matching Make, which
 * autoreleases the object that Create returns; Create checks the bytes pointer and the port before
 * it allocates. Ports are in host order as parameters and in network order inside the structure.
 * Equality and hash work on the raw structure, so fields that Create does not set must stay zero.
 */
#include "foundation/net/InetAddr.h"

#include <cstring>

#include "foundation/base/Exceptions.h"
#include "foundation/data/String.h"

namespace qmfoundation::net {

void CheckPort(int32_t port)
{
    // The cast turns a negative port into a large number, so one comparison rejects both ends: -1
    // becomes 4294967295.
    if (static_cast<uint32_t>(port) > 65535)
        base::QMIllegalArgument::Throw("Bad port: %d", port);
}

bool IQMInetAddr::Equals(const IQMType* other) const
{
    if (other == this)
        return true;
    auto* address = dynamic_cast<const IQMInetAddr*>(other);
    if (!address || address->SockAddrLength() != SockAddrLength())
        return false;
    // The bytes include family and port as well as the address, so one host on two ports compares
    // unequal.
    return std::memcmp(address->SockAddr(), SockAddr(), static_cast<size_t>(SockAddrLength())) == 0;
}

uint32_t IQMInetAddr::Hash() const
{
    auto* bytes = reinterpret_cast<const uint8_t*>(SockAddr());
    // Sixteen bytes take in a whole IPv4 structure, but for IPv6 only the first half of the
    // address; addresses that differ later share a hash and Equals tells them apart.
    int32_t n = SockAddrLength() < 16 ? SockAddrLength() : 16;
    uint32_t h = 0;
    for (int32_t i = 0; i < n; ++i) {
        h = h * 16 + bytes[i];
        uint32_t g = h & 0xF0000000u;
        // Folds the top four bits into bits 4 to 7 before the mask drops them: 0xABCDEF05 becomes
        // 0xABCDEFA5, then 0x0BCDEFA5.
        if (g != 0)
            h ^= g >> 24;
        h &= 0x0FFFFFFFu;
    }
    return h;
}

IQMInetAddr* IQMInetAddr::FromSockAddr(const sockaddr* address, int32_t length)
{
    if (!address)
        base::QMNullPtr::Throw();
    if (address->sa_family == AF_INET) {
        // The length must cover the whole structure before the address and port are read through
        // the cast.
        if (length < static_cast<int32_t>(sizeof(sockaddr_in)))
            base::QMIllegalArgument::Throw("Bad inet address");
        auto* in = reinterpret_cast<const sockaddr_in*>(address);
        return IQMInet4Addr::Make(reinterpret_cast<const uint8_t*>(&in->sin_addr), ntohs(in->sin_port));
    }
    if (address->sa_family == AF_INET6) {
        if (length < static_cast<int32_t>(sizeof(sockaddr_in6)))
            base::QMIllegalArgument::Throw("Bad inet address");
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IQMInet6Addr::Make(in6->sin6_addr.s6_addr, ntohs(in6->sin6_port));
    }
    base::QMIllegalArgument::Throw("Bad inet address family: %d", static_cast<int32_t>(address->sa_family));
}

IQMInet4Addr* IQMInet4Addr::Make(const uint8_t* bytes, int32_t port)
{
    return QMAutoRelease(IPv4Addr::Create(bytes, port));
}

IQMInet6Addr* IQMInet6Addr::Make(const uint8_t* bytes, int32_t port)
{
    return QMAutoRelease(IPv6Addr::Create(bytes, port));
}

IPv4Addr* IPv4Addr::Create(const uint8_t* bytes, int32_t port)
{
    if (!bytes)
        base::QMNullPtr::Throw();
    CheckPort(port);
    auto* address = new IPv4Addr();
    address->address_.sin_family = AF_INET;
    address->address_.sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&address->address_.sin_addr, bytes, 4);
    return address;
}

data::IQMString* IPv4Addr::Description() const
{
    const uint8_t* b = RawAddress();
    return data::IQMString::MakeFormatted("<%@ %#p> { %d.%d.%d.%d : %d }", impl::ClassName(this), this, b[0], b[1],
                                          b[2], b[3], Port());
}

IPv6Addr* IPv6Addr::Create(const uint8_t* bytes, int32_t port)
{
    if (!bytes)
        base::QMNullPtr::Throw();
    CheckPort(port);
    auto* address = new IPv6Addr();
    address->address_.sin6_family = AF_INET6;
    address->address_.sin6_port = htons(static_cast<uint16_t>(port));
    std::memcpy(address->address_.sin6_addr.s6_addr, bytes, 16);
    return address;
}

bool IPv6Addr::IsLoopback() const
{
    static constexpr uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(RawAddress(), kLoopback, 16) == 0;
}

bool IPv6Addr::IsAny() const
{
    static constexpr uint8_t kAny[16] = {};
    return std::memcmp(RawAddress(), kAny, 16) == 0;
}

data::IQMString* IPv6Addr::Description() const
{
    const uint8_t* b = RawAddress();
    int32_t g[8];
    // Joins byte pairs in network order, so 0x20 and 0x01 give 0x2001; runs of zero groups are
    // printed in full.
    for (int i = 0; i < 8; ++i)
        g[i] = (b[2 * i] << 8) | b[2 * i + 1];
    return data::IQMString::MakeFormatted("<%@ %#p> { %X:%X:%X:%X:%X:%X:%X:%X : %d }", impl::ClassName(this), this,
                                          g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], Port());
}

}  // namespace qmfoundation::net
