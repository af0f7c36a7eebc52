/*
 * Wraps one TCP socket descriptor as a channel that connects, reads, writes, sets options and
 * reports its addresses. The descriptor in socket_ is the only state: it is -1 until Connect or
 * ConnectTo stores a connected one, and Close puts it back to -1. Make creates a channel and
 * connects it in one step. The timeout and no-delay calls go through SetOption and GetOption,
 * whose exceptions tell which option failed.
 */
#include "foundation/net/TcpChannel.h"

#include <cerrno>
#include <climits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <unistd.h>

#include "foundation/base/Exceptions.h"
#include "foundation/base/SystemError.h"
#include "foundation/data/String.h"
#include "foundation/thread/Monitor.h"
#include "foundation/thread/Thread.h"
#include "platform/ipc/TcpSocket.h"

namespace qmfoundation::net {

namespace {

// The error arrives as an argument, so errno is read right at the failed call, before the lookups
// and formatting here can change it. Options without a known name, such as TCP_NODELAY, are
// reported by their numbers.
[[noreturn]] void ThrowOptionError(const char* call, int32_t level, int32_t option, int error)
{
    if (const char* name = SocketOptionName(level, option))
        system::ThrowErrorFormat(error, "%s(<%s>) failed <%d:%@>", call, name, error, system::ErrorMessage(error));
    system::ThrowErrorFormat(error, "%s(level=%d, opt=%d) failed <%d:%@>", call, level, option, error,
                             system::ErrorMessage(error));
}

// The parent of a private instance is on this machine: "localhost" must not lead
// anywhere else, whatever the resolver's configuration says.
bool IsLocalhost(const std::string& host)
{
    if (host.size() != 9)
        return false;
    // Setting bit 0x20 lowers ASCII capitals, so 'L' (0x4C) matches 'l' (0x6C) whatever the
    // locale. The length test above keeps the index inside the literal.
    for (size_t i = 0; i < host.size(); ++i)
        if ((host[i] | 0x20) != "localhost"[i])
            return false;
    return true;
}

}  // namespace

const char* SocketOptionName(int32_t level, int32_t option)
{
    // Option numbers have meaning only within their level, so another level's number must not
    // reach the switch.
    if (level != SOL_SOCKET)
        return nullptr;
    switch (option) {
        case SO_SNDBUF: return "SOL_SOCKET/SO_SNDBUF";
        case SO_RCVBUF: return "SOL_SOCKET/SO_RCVBUF";
        case SO_SNDTIMEO: return "SOL_SOCKET/SO_SNDTIMEO";
        case SO_RCVTIMEO: return "SOL_SOCKET/SO_RCVTIMEO";
        case SO_ERROR: return "SOL_SOCKET/SO_ERROR";
        case SO_TYPE: return "SOL_SOCKET/SO_TYPE";
        default: return nullptr;
    }
}

IQMTcpSocket* IQMTcpSocket::Make(data::IQMString* host, int32_t port)
{
    // The reference releases the channel if Connect throws; on success Detach passes it on to the
    // autorelease.
    QMRef<TcpChannel> channel(TcpChannel::Create());
    channel->Connect(host, port);
    return QMAutoRelease(channel.Detach());
}

TcpChannel* TcpChannel::Create()
{
    return new TcpChannel();
}

TcpChannel::~TcpChannel()
{
    if (socket_ >= 0)
        ::close(socket_);
}

void TcpChannel::Connect(data::IQMString* host, int32_t port)
{
    thread::MonitorLock lock(this);
    if (!host)
        base::QMNullPtr::Throw();
    CheckPort(port);
    // Unlike ConnectTo, this refuses a channel that is already connected, so the open descriptor
    // is not overwritten and lost.
    if (socket_ >= 0)
        base::QMIllegalArgument::Throw("Already connected");
    std::string node = host->CString(util::UTF8::Shared());
    platform::ipc::ConnectOptions options;
    options.loopbackOnly = IsLocalhost(node);
    int fd = -1;
    platform::ipc::Status status = platform::ipc::ConnectTcp(node, port, options, fd);
    // Resolver errors have their own numbers and texts, so they are told apart before the plain
    // system error.
    if (status.resolverError != 0) {
        std::string service = std::to_string(port);
        QMRef<data::IQMString> text(
            data::IQMString::CreateFormatted("%s", platform::ipc::ResolverErrorText(status.resolverError)));
        system::ThrowErrorFormat(status.resolverError, "getaddrinfo('%s', '%s') failed <%d:%@>", node.c_str(),
                                 service.c_str(), status.resolverError, text.get());
    }
    if (!status)
        system::ThrowLastError(status.call, status.error);
    // Stored only after success, so a failed attempt leaves the channel unconnected and free to
    // try again.
    socket_ = fd;
}

void TcpChannel::ConnectTo(IQMInetAddr* address)
{
    thread::MonitorLock lock(this);
    if (!address)
        base::QMNullPtr::Throw();
    int fd = -1;
    platform::ipc::Status status =
        platform::ipc::ConnectAddress(address->SockAddr(), static_cast<socklen_t>(address->SockAddrLength()), fd);
    if (!status)
        system::ThrowLastError(status.call, status.error);
    // The old connection is closed only once the new one stands; a failed connect leaves it in
    // place.
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = fd;
}

int32_t TcpChannel::Read(void* buffer, int32_t length)
{
    // A negative length would turn into a huge size_t in the cast below.
    if (length <= 0)
        return 0;
    size_t got = 0;
    platform::ipc::Status status = platform::ipc::Receive(socket_, buffer, static_cast<size_t>(length), got);
    if (!status)
        system::ThrowLastError("recv", status.error);
    return static_cast<int32_t>(got);
}

int32_t TcpChannel::Write(const void* buffer, int32_t length)
{
    if (length <= 0)
        return 0;
    platform::ipc::Status status = platform::ipc::SendAll(socket_, buffer, static_cast<size_t>(length));
    if (!status)
        system::ThrowLastError("send", status.error);
    // A failed send has thrown by now, so callers get the full length and have no partial count to
    // handle.
    return length;
}

void TcpChannel::Close()
{
    if (socket_ < 0)
        return;
    ::close(socket_);
    // Forgetting the number keeps a second Close or the destructor from closing a descriptor that
    // the process has since reused.
    socket_ = -1;
}

double TcpChannel::Timeout()
{
    timeval tv{};
    int32_t length = sizeof tv;
    GetOption(SOL_SOCKET, SO_RCVTIMEO, &tv, &length);
    // Only the receive timeout is read back, since SetTimeout writes the same value for both
    // directions; 1 second and 500000 microseconds give 1500.
    return thread::MillisToSeconds(static_cast<uint32_t>(tv.tv_sec * 1000 + tv.tv_usec / 1000));
}

io::IQMTimeoutChannel* TcpChannel::SetTimeout(double seconds)
{
    if (seconds < 0)
        base::QMIllegalArgument::Throw("timeout < 0");
    uint32_t millis = thread::SecondsToMillis(seconds);
    // A zero timeval tells the socket to wait without limit, so the infinite value and those above
    // INT_MAX both become 0.
    if (millis == thread::kInfiniteMillis || millis > INT_MAX)
        millis = 0;
    // Splits milliseconds into seconds and microseconds: 2500 gives 2 and 500000.
    timeval tv{static_cast<time_t>(millis / 1000), static_cast<suseconds_t>((millis % 1000) * 1000)};
    SetOption(SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    SetOption(SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return this;
}

IQMInetAddr* TcpChannel::LocalAddress()
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        system::ThrowLastError("getsockname", errno);
    return IQMInetAddr::FromSockAddr(reinterpret_cast<sockaddr*>(&address), static_cast<int32_t>(length));
}

IQMInetAddr* TcpChannel::PeerAddress()
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A socket that is not connected is an expected case here and gives null; other errors
        // throw.
        if (errno == ENOTCONN)
            return nullptr;
        system::ThrowLastError("getpeername", errno);
    }
    return IQMInetAddr::FromSockAddr(reinterpret_cast<sockaddr*>(&address), static_cast<int32_t>(length));
}

void TcpChannel::ShutdownInput()
{
    if (::shutdown(socket_, SHUT_RD) != 0)
        system::ThrowLastError("shutdown", errno);
}

void TcpChannel::ShutdownOutput()
{
    if (::shutdown(socket_, SHUT_WR) != 0)
        system::ThrowLastError("shutdown", errno);
}

void TcpChannel::SetOption(int32_t level, int32_t option, const void* value, int32_t length)
{
    if (::setsockopt(socket_, level, option, value, static_cast<socklen_t>(length)) != 0)
        ThrowOptionError("setsockopt", level, option, errno);
}

void TcpChannel::GetOption(int32_t level, int32_t option, void* value, int32_t* length)
{
    if (!length)
        base::QMNullPtr::Throw();
    // The system call needs a socklen_t, so it works on a copy; the caller's length changes only
    // on success.
    socklen_t size = static_cast<socklen_t>(*length);
    if (::getsockopt(socket_, level, option, value, &size) != 0)
        ThrowOptionError("getsockopt", level, option, errno);
    *length = static_cast<int32_t>(size);
}

bool TcpChannel::NoDelay()
{
    int32_t value = 0;
    int32_t length = sizeof value;
    GetOption(IPPROTO_TCP, TCP_NODELAY, &value, &length);
    return value != 0;
}

void TcpChannel::SetNoDelay(bool on)
{
    int32_t value = on ? 1 : 0;
    SetOption(IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

}  // namespace qmfoundation::net
