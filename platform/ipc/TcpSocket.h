#pragma once
// TCP stream sockets over BSD sockets: name resolution with its own error codes,
// connect address by address, time-outs as socket options, and sends that never
// raise SIGPIPE. Sockets are close-on-exec, so child processes do not inherit them.

#include <string>
#include <sys/socket.h>

#include "platform/ipc/IpcStatus.h"

namespace platform::ipc {

struct ConnectOptions {
    // Skip resolved addresses that are not loopback addresses: a private instance
    // talks to its parent on this machine only, whatever the resolver says.
    bool loopbackOnly = false;
};

// Resolves host and port (AF_UNSPEC, SOCK_STREAM) and connects to the results in
// the resolver's order; the last failure is reported. A resolver failure answers
// call "getaddrinfo" with resolverError set (text from ResolverErrorText).
Status ConnectTcp(const std::string& host, int port, const ConnectOptions& options, int& fd);
const char* ResolverErrorText(int resolverError);

// Connects a new stream socket to one socket address.
Status ConnectAddress(const sockaddr* address, socklen_t length, int& fd);

// Receive and send time-outs in milliseconds (0: none), as SO_RCVTIMEO/SO_SNDTIMEO.
Status SetTimeouts(int fd, int timeoutMs);
Status ReceiveTimeout(int fd, int& timeoutMs);

// One recv (got == 0 at the end of the stream); an expired time-out answers ETIMEDOUT.
Status Receive(int fd, void* buffer, size_t length, size_t& got);
// Sends until every byte is taken; an expired time-out answers ETIMEDOUT.
Status SendAll(int fd, const void* buffer, size_t length);

bool IsLoopback(const sockaddr* address);

}  // namespace platform::ipc
