#pragma once
// Whether the peer of a connected stream socket has gone, asked without waiting: a
// request may stop early when its client can no longer take the reply.

namespace platform::ipc {

// True when the peer of a Unix stream socket closed the connection, or the socket failed
// (for TCP, once a send has failed); false while the peer can read, also when it has shut
// down its sending side only, and for a descriptor that is not a socket or is -1.
bool PeerHasClosed(int fd);

// True once the peer has shut down its sending side (or closed: over TCP the two look
// alike until something is sent to it); false otherwise and for fd < 0.
bool PeerEndedSending(int fd);

// True for a TCP stream socket (IPv4 or IPv6); false for a Unix socket, a pipe, a file
// and fd < 0.
bool IsTcpStream(int fd);

// Sends what the socket takes now, never waiting and never raising SIGPIPE: the count
// sent (0 when it has no room), or -1 on a failure (a peer that reset, EPIPE).
int SendWithoutWaiting(int fd, const void* bytes, int length);

// Bytes that the peer sent and nobody has read yet; 0 for none, for a failure and for
// fd < 0. A request begun is a fact of the socket, not of how far its reader got.
int BytesWaiting(int fd);

// More than 0 while the peer has not read all that we sent on a Unix stream socket (the
// count is of the memory that holds it, not of bytes), or, over TCP, has not acknowledged
// it; 0 once it has, for a failure and for fd < 0.
int SentNotYetRead(int fd);

// The process id of a local stream socket's peer as it connected; 0 when the system does
// not say (not a Unix socket, a failure, fd < 0).
int PeerProcess(int fd);

// Ends the reading side only: the peer's later sends fail (EPIPE on a Unix stream
// socket), while bytes it sent before stay to be read. fd < 0 is ignored.
void ShutdownReading(int fd);

// Waits without limit until the socket has input, its end, or a failure (a shutdown
// from another thread ends the wait). fd < 0 returns at once.
void AwaitInput(int fd);

// Ends both directions of a connected socket without closing the descriptor: a read
// or write blocked on it in another thread returns. fd < 0 is ignored.
void ShutdownStream(int fd);

}  // namespace platform::ipc
