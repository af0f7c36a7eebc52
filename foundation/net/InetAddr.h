#pragma once

// Internet socket addresses (IPv4 and IPv6) as immutable foundation objects. They
// hold the system socket address itself, so a channel can connect to one directly.

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

#include "foundation/base/IQMType.h"

namespace qmfoundation::net {

class IQMInetAddr : public IQMType {
public:
    // Equal when the other is an address of the same length with the same bytes.
    bool Equals(const IQMType* other) const override;
    // The ELF hash of the first 16 bytes of the socket address.
    uint32_t Hash() const override;
    virtual int32_t Family() const = 0;
    virtual bool IsLoopback() const = 0;
    virtual bool IsAny() const = 0;
    virtual bool IsMulticast() const = 0;
    virtual const sockaddr* SockAddr() const = 0;
    virtual int32_t SockAddrLength() const = 0;
    virtual const uint8_t* RawAddress() const = 0;
    virtual int32_t Port() const = 0;

    // A new autoreleased address; a null pointer throws QMNullPtr, a short address
    // "Bad inet address", another family "Bad inet address family: %d".
    static IQMInetAddr* FromSockAddr(const sockaddr* address, int32_t length);
};

class IQMInet4Addr : public IQMInetAddr {
public:
    // Four bytes in network order; a port outside 0 to 65535 throws "Bad port: %d".
    static IQMInet4Addr* Make(const uint8_t* bytes, int32_t port);
};

class IQMInet6Addr : public IQMInetAddr {
public:
    static IQMInet6Addr* Make(const uint8_t* bytes, int32_t port);
};

class IPv4Addr final : public util::QMRefCountT<IQMInet4Addr> {
public:
    static IPv4Addr* Create(const uint8_t* bytes, int32_t port);
    data::IQMString* Description() const override;
    int32_t Family() const override { return address_.sin_family; }
    bool IsLoopback() const override { return RawAddress()[0] == 127; }
    bool IsAny() const override { return address_.sin_addr.s_addr == 0; }
    bool IsMulticast() const override { return (RawAddress()[0] & 0xF0) == 0xE0; }
    const sockaddr* SockAddr() const override { return reinterpret_cast<const sockaddr*>(&address_); }
    int32_t SockAddrLength() const override { return sizeof address_; }
    const uint8_t* RawAddress() const override { return reinterpret_cast<const uint8_t*>(&address_.sin_addr); }
    int32_t Port() const override { return ntohs(address_.sin_port); }

private:
    IPv4Addr() = default;
    sockaddr_in address_{};
};

class IPv6Addr final : public util::QMRefCountT<IQMInet6Addr> {
public:
    static IPv6Addr* Create(const uint8_t* bytes, int32_t port);
    data::IQMString* Description() const override;
    int32_t Family() const override { return address_.sin6_family; }
    bool IsLoopback() const override;
    bool IsAny() const override;
    bool IsMulticast() const override { return RawAddress()[0] == 0xFF; }
    const sockaddr* SockAddr() const override { return reinterpret_cast<const sockaddr*>(&address_); }
    int32_t SockAddrLength() const override { return sizeof address_; }
    const uint8_t* RawAddress() const override { return address_.sin6_addr.s6_addr; }
    int32_t Port() const override { return ntohs(address_.sin6_port); }

private:
    IPv6Addr() = default;
    sockaddr_in6 address_{};
};

// Throws QMIllegalArgument for a port outside 0..65535.
void CheckPort(int32_t port);

}  // namespace qmfoundation::net
