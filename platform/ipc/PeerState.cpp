#include "platform/ipc/PeerState.h"

#include <poll.h>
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

void ShutdownStream(int fd)
{
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

}  // namespace platform::ipc
