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
    if (::poll(&p, 1, 0) <= 0)
        return false;
    return (p.revents & (POLLHUP | POLLERR)) != 0;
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
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {}
}

void ShutdownStream(int fd)
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

}  // namespace platform::ipc
