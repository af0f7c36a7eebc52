/*
 * Puts single questions to the kernel about a connected stream socket, or shuts its directions
 * down, and keeps nothing between calls. The queries poll with a zero time-out or read a socket
 * option or queue count, so they return at once; AwaitInput is the one that blocks, and a
 * ShutdownStream from another thread releases it. Negative descriptors are turned away before a
 * system call is made.
 */
#include "platform/ipc/PeerState.h"

#include <cerrno>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace platform::ipc {

bool PeerHasClosed(int fd)
{
    if (fd < 0)
        return false;
    // The end of input alone (POLLRDHUP) is a peer that shut its sending side and may
    // still read its reply; a Unix peer that closed shows POLLHUP, a TCP one only once a
    // send to it fails.
    pollfd p{fd, 0, 0};
    // With no events requested, poll still reports POLLHUP and POLLERR, so unread input alone does
    // not make it return a positive count.
    if (::poll(&p, 1, 0) <= 0)
        return false;
    return (p.revents & (POLLHUP | POLLERR)) != 0;
}

bool PeerEndedSending(int fd)
{
    if (fd < 0)
        return false;
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    return (p.revents & POLLRDHUP) != 0;
}

bool IsTcpStream(int fd)
{
    int domain = 0;
    int type = 0;
    socklen_t length = sizeof domain;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0)
        return false;
    // getsockopt writes the size it used back into length, so it is set again before the second
    // query.
    length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        return false;
    return (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
}

int SendWithoutWaiting(int fd, const void* bytes, int length)
{
    if (fd < 0 || length < 0)
        return -1;
    for (;;) {
        // MSG_DONTWAIT applies to this call only; the descriptor's own blocking mode stays as it
        // was.
        const ssize_t sent = ::send(fd, bytes, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<int>(sent);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

int BytesWaiting(int fd)
{
    int count = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &count) != 0)
        return 0;
    return count > 0 ? count : 0;
}

int SentNotYetRead(int fd)
{
    int count = 0;
    if (fd < 0 || ::ioctl(fd, SIOCOUTQ, &count) != 0)
        return 0;
    return count > 0 ? count : 0;
}

int PeerProcess(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return 0;
    return cred.pid;
}

void ShutdownReading(int fd)
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_RD);
}

void AwaitInput(int fd)
{
    if (fd < 0)
        return;
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    // Only an interrupting signal restarts the wait; another poll failure ends it like input
    // would.
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {}
}

void ShutdownStream(int fd)
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

}  // namespace platform::ipc
