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
    // POLLRDHUP: a stream peer's close reads as end of input, which POLLHUP alone misses.
    pollfd p{fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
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
