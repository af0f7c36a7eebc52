#pragma once
// Whether the peer of a connected stream socket has gone, asked without waiting: a
// request may stop early when its client can no longer take the reply.

namespace platform::ipc {

// True when the peer closed the connection (or shut down its sending side) or the socket
// failed; false while it is open, and for a descriptor that is not a socket or is -1.
bool PeerHasClosed(int fd);

// Bytes that the peer sent and nobody has read yet; 0 for none, for a failure and for
// fd < 0. A request begun is a fact of the socket, not of how far its reader got.
int BytesWaiting(int fd);

// Waits without limit until the socket has input, its end, or a failure (a shutdown
// from another thread ends the wait). fd < 0 returns at once.
void AwaitInput(int fd);

// Ends both directions of a connected socket without closing the descriptor: a read
// or write blocked on it in another thread returns. fd < 0 is ignored.
void ShutdownStream(int fd);

}  // namespace platform::ipc
