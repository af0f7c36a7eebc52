/*
 * Moves one record, with an optional descriptor, through a socket as a single message. Send
 * attaches the descriptor as SCM_RIGHTS control data and Receive takes it out again, leaving the
 * caller to close it. Both retry when a signal interrupts them and report failure through their
 * return value.
 */
#include "platform/pdf/worker/PageWorkerWire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::pdf {

namespace wire {

bool Send(int socket, const void* record, size_t size, int fd, bool wait)
{
    iovec part{const_cast<void*>(record), size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    // Without a descriptor the control fields stay empty, so the message carries the record alone.
    if (fd >= 0) {
        std::memset(control, 0, sizeof control);
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    ssize_t sent;
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
    // process.
    while ((sent = ::sendmsg(socket, &message, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT))) < 0 && errno == EINTR) {}
    return sent == ssize_t(size);
}

// Receives one record and the descriptor it carries (-1: none). The length received:
// 0 when the other end closed, negative on an error; a longer record than asked for
// comes back cut, its length told as larger.
ssize_t Receive(int socket, void* record, size_t size, int* fd)
{
    *fd = -1;
    iovec part{record, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Room for four descriptors, so that surplus ones are received and can be closed below.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    // MSG_TRUNC returns the message's real length even when the record is cut, which lets callers
    // detect a wrong size by comparing.
    while ((got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | MSG_TRUNC)) < 0 && errno == EINTR) {}
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (*fd < 0)
                *fd = received;
            else
                ::close(received);
        }
    }
    return got;
}

}  // namespace wire

}  // namespace platform::pdf
