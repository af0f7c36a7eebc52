/*
 * Opens TCP connections and moves bytes over them, turning errno and resolver codes into Status.
 * ConnectTcp resolves a name and tries ConnectAddress on one result after another until one
 * succeeds. SetTimeouts stores the limits in the socket itself, and Receive and SendAll later meet
 * them as EAGAIN, which they answer as ETIMEDOUT. Interrupted calls are repeated.
 */
#include "platform/ipc/TcpSocket.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform::ipc {

namespace {

// An expired SO_RCVTIMEO or SO_SNDTIMEO shows up as EAGAIN, the same code a non-blocking socket
// gives when it would have to wait.
bool IsTimeout(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK;
}

}  // namespace

bool IsLoopback(const sockaddr* address)
{
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

Status ConnectAddress(const sockaddr* address, socklen_t length, int& fd)
{
    int s = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return Status::LastError("socket");
    for (;;) {
        if (connect(s, address, length) == 0)
            break;
        if (errno == EINTR)
            continue;
        // The status is taken before close, which may overwrite errno.
        Status st = Status::LastError("connect");
        close(s);
        return st;
    }
    fd = s;
    return Status::Ok();
}

Status ConnectTcp(const std::string& host, int port, const ConnectOptions& options, int& fd)
{
    if (port < 0 || port > 65535)
        return Status::Errno(EINVAL, "connect");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &results);
    if (rc != 0) {
        Status st;
        st.call = "getaddrinfo";
        st.resolverError = rc;
        // errno says something about a resolver failure only for EAI_SYSTEM; otherwise it could be
        // left over from an earlier call.
        st.error = rc == EAI_SYSTEM ? errno : 0;
        return st;
    }
    // This stands as the answer when loopbackOnly skips every resolved address, so that no connect
    // was tried.
    Status last = Status::Errno(EADDRNOTAVAIL, "connect");
    for (addrinfo* ai = results; ai; ai = ai->ai_next) {
        if (options.loopbackOnly && !IsLoopback(ai->ai_addr))
            continue;
        last = ConnectAddress(ai->ai_addr, ai->ai_addrlen, fd);
        if (last)
            break;
    }
    freeaddrinfo(results);
    return last;
}

const char* ResolverErrorText(int resolverError)
{
    return gai_strerror(resolverError);
}

Status SetTimeouts(int fd, int timeoutMs)
{
    // Whole seconds and the remainder in microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
        return Status::LastError("setsockopt");
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
        return Status::LastError("setsockopt");
    return Status::Ok();
}

Status ReceiveTimeout(int fd, int& timeoutMs)
{
    timeval tv{};
    socklen_t len = sizeof tv;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len) != 0)
        return Status::LastError("getsockopt");
    timeoutMs = static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    return Status::Ok();
}

Status Receive(int fd, void* buffer, size_t length, size_t& got)
{
    got = 0;
    for (;;) {
        ssize_t n = recv(fd, buffer, length, 0);
        if (n >= 0) {
            got = static_cast<size_t>(n);
            return Status::Ok();
        }
        if (errno == EINTR)
            continue;
        if (IsTimeout(errno))
            return Status::Errno(ETIMEDOUT, "recv");
        return Status::LastError("recv");
    }
}

Status SendAll(int fd, const void* buffer, size_t length)
{
    const char* p = static_cast<const char*>(buffer);
    while (length > 0) {
        // send may take only part of the bytes, so the loop goes on from the first one not taken.
        // The socket's time-out applies to each send anew, so the whole write can last longer than
        // it.
        ssize_t n = send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (IsTimeout(errno))
                return Status::Errno(ETIMEDOUT, "send");
            return Status::LastError("send");
        }
        p += n;
        length -= static_cast<size_t>(n);
    }
    return Status::Ok();
}

}  // namespace platform::ipc
