#pragma once

// TCP connections as channels. A private instance opens its connections to the parent
// with IQMTcpSocket::Make("localhost", port); a connection to "localhost" uses only
// loopback addresses, whatever else the resolver lists.
//
// Threading: Connect and ConnectTo run under the channel's monitor; Read, Write and
// the option calls take no lock (one thread uses a connection at a time). Every
// operation is one system call (or a send loop); Buffered.h buffers.

#include <cstdint>
#include <sys/socket.h>

#include "foundation/base/IQMType.h"
#include "foundation/io/Channel.h"
#include "foundation/net/InetAddr.h"

namespace qmfoundation::data {
class IQMString;
}

namespace qmfoundation::net {

class IQMSocketChannel : public io::IQMTimeoutChannel {
public:
    // Autoreleased; PeerAddress is null while the socket is not connected.
    virtual IQMInetAddr* LocalAddress() = 0;
    virtual IQMInetAddr* PeerAddress() = 0;
    virtual void ShutdownInput() = 0;
    virtual void ShutdownOutput() = 0;
    virtual void SetOption(int32_t level, int32_t option, const void* value, int32_t length) = 0;
    // length: in the room, out the length.
    virtual void GetOption(int32_t level, int32_t option, void* value, int32_t* length) = 0;
};

class IQMTcpSocket : public IQMSocketChannel {
public:
    virtual void ConnectTo(IQMInetAddr* address) = 0;
    virtual void Connect(data::IQMString* host, int32_t port) = 0;
    virtual bool NoDelay() = 0;
    virtual void SetNoDelay(bool on) = 0;

    // A connected channel, autoreleased; the connect's exceptions propagate.
    static IQMTcpSocket* Make(data::IQMString* host, int32_t port);
};

class TcpChannel final : public util::QMRefCountT<IQMTcpSocket> {
public:
    static TcpChannel* Create();
    int32_t Read(void* buffer, int32_t length) override;
    int32_t Write(const void* buffer, int32_t length) override;
    void Flush() override {}
    void Close() override;
    int Handle() override { return socket_; }
    double Timeout() override;
    io::IQMTimeoutChannel* SetTimeout(double seconds) override;
    IQMInetAddr* LocalAddress() override;
    IQMInetAddr* PeerAddress() override;
    void ShutdownInput() override;
    void ShutdownOutput() override;
    void SetOption(int32_t level, int32_t option, const void* value, int32_t length) override;
    void GetOption(int32_t level, int32_t option, void* value, int32_t* length) override;
    void ConnectTo(IQMInetAddr* address) override;
    void Connect(data::IQMString* host, int32_t port) override;
    bool NoDelay() override;
    void SetNoDelay(bool on) override;

private:
    TcpChannel() = default;
    ~TcpChannel() override;

    int socket_ = -1;
};

// The name of a socket option for messages ("SOL_SOCKET/SO_RCVTIMEO"), or null.
const char* SocketOptionName(int32_t level, int32_t option);

}  // namespace qmfoundation::net
