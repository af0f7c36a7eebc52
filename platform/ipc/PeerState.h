#pragma once
// Whether the peer of a connected stream socket has gone, asked without waiting: a
// request may stop early when its client can no longer take the reply.

namespace platform::ipc {

// True when the peer closed the connection (or shut down its sending side) or the socket
// failed; false while it is open, and for a descriptor that is not a socket or is -1.
bool PeerHasClosed(int fd);

// Ends both directions of a connected socket without closing the descriptor: a read
// or write blocked on it in another thread returns. fd < 0 is ignored.
void ShutdownStream(int fd);

}  // namespace platform::ipc
