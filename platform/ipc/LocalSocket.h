#pragma once
// The per-user local endpoint: a Unix stream socket in the user's runtime folder.
//
// One server per endpoint: the server holds an flock on "<socket>.lock" for its whole
// life, so a second server of the same name fails with EACCES (why: "another instance
// is running") while the first lives,
// and a socket file left behind by a killed server is replaced once the lock is held.
// Every accepted peer must belong to the same user (SO_PEERCRED); others are closed
// and reported through the refusal hook, and Accept goes on waiting. Accept takes every
// connection that waits in the system's queue, writes the greeting (SetGreeting) to each
// at once, and hands them out best first: a connection whose peer has hung up with
// nothing sent is closed unserved; then come those with a request begun (bytes waiting),
// then those whose client has read everything we sent, then the rest. Within each class
// the peer processes take turns, so that a process opening thousands of connections a
// second delays another's by one turn, not by the whole queue. When more than
// kMaxPending wait, the process with the most waiting gives up its connection of the
// lowest class, oldest first, so that a flood (silent or of one-byte requests) makes room
// before another process's client (reported through the accept-note hook, at most once a
// second with the count and the process that had the most waiting);
// its reading side is shut first, and one whose request came meanwhile is kept. A
// temporary accept failure (out of descriptors or memory, an aborted client) is
// reported through the accept-note hook and retried, after a short pause when resources
// ran out; only Close or another failure ends Accept.
//
// Threading: Accept may block on one thread while Close is called from another;
// Close wakes it and Accept then answers ECANCELED.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <poll.h>

#include "platform/ipc/IpcStatus.h"

namespace platform::ipc {

// The folder that holds the user's endpoints: $XDG_RUNTIME_DIR when set, else a
// private 0700 folder /tmp/kalvenor-<uid> that is created and must be owned by us
// (EACCES with why "folder not owned by you" when it is not). out names the folder
// even on failure, for the message.
Status UserRuntimeDir(std::string& out);

// The socket path for a pipe name such as "\\.\pipe\com.kovra.kalvenorLx4-alice":
// its last component inside the runtime folder. A last component that is empty,
// "." or ".." gives EINVAL; a runtime folder that fails still gives the path.
Status SocketPathForPipeName(const std::string& pipeName, std::string& out);

// Whether a live server holds the endpoint at socketPath. Makes nothing: without its
// lock file there is no server. It holds the lock for an instant, so a server that
// opens the name at that very moment is denied as if the asker already served it.
bool IsServed(const std::string& socketPath);

class LocalServer {
public:
    using RefusalHook = std::function<void(const std::string& why)>;
    // trouble is true for a failure, false when accepting works again.
    using AcceptNoteHook = std::function<void(bool trouble, const std::string& what)>;
    static constexpr int kAcceptPauseMs = 100;
    // Connections taken from the system's queue before one is handed out.
    static constexpr int kAcceptBatch = 64;
    static constexpr size_t kMaxPending = 256;
    // The system's queue of connections not yet accepted is first come, first served:
    // kept short, so that a client reaches the ranked queue above within a batch or two
    // however fast others connect (they wait in connect instead; a client that connects
    // without waiting may be told to try again while a flood keeps it full).
    static constexpr int kListenBacklog = 2 * kAcceptBatch;

    // backlog: the length of the system's queue (see kListenBacklog).
    static Status Open(const std::string& socketPath, std::unique_ptr<LocalServer>& out, int backlog = kListenBacklog);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Blocks until a client of this user connects (fd out, close-on-exec) or Close;
    // greeted tells whether the greeting went to it.
    Status Accept(int& fd, bool& greeted);
    Status Accept(int& fd);
    // Bytes written to every connection as it is accepted, before it is handed out, so
    // that a prompt client can answer while it waits; a connection that does not take
    // them whole at once is closed. Empty: nothing is written.
    void SetGreeting(std::string bytes);
    // The reply that a greeted connection with a request in it gets when it is closed
    // unserved (past kMaxPending, or at Close): see RefuseUnread. Empty: none.
    void SetRefusal(std::string bytes);
    // Answers true for the call that closed the endpoint.
    bool Close();
    bool IsOpen() const;
    const std::string& Path() const { return path_; }
    void SetRefusalHook(RefusalHook hook) { refused_ = std::move(hook); }
    void SetAcceptNoteHook(AcceptNoteHook hook) { acceptNotes_ = std::move(hook); }
    static bool IsTemporaryAcceptError(int error);

private:
    LocalServer() = default;
    void ReleaseEndpoint();
    void OnAcceptFailure(int error, int failuresBefore);
    void Report(bool trouble, const std::string& what);
    // Waits kAcceptPauseMs, or less when Close comes first.
    void PauseAfterFailure();
    // How soon a waiting connection is handed out: the lower, the sooner.
    enum class Standing : uint8_t { kRequestBegun, kCaughtUp, kSilent, kHungUp };
    struct Pending {
        int fd;
        int pid;
        bool greeted;
        Standing standing;
        std::chrono::steady_clock::time_point accepted;
    };

    // Greets the connection; false when it did not take the greeting whole.
    bool Greet(int fd, const std::string& greeting);
    void Queue(int fd, int pid, bool greeted);
    // Under the mutex. Asks the sockets the standing of every waiting connection (one
    // poll for them all); whether the client has read its greeting only when `full` or
    // no request has begun. Then closes those whose peer hung up.
    void Rank(bool full);
    // Closes waiting connections past kMaxPending, lowest standing first.
    void Trim();
    // Under the mutex: the oldest connection in the lowest standing of the peer with the
    // most waiting (busiest).
    std::deque<Pending>::iterator Victim(int& busiest);
    // One line for the connections closed past kMaxPending, at most once a second.
    void ReportDrops();
    bool TakeFairly(int& fd, bool& greeted);

    std::string path_;
    int listenFd_ = -1;
    int lockFd_ = -1;
    int wakeFd_ = -1;  // eventfd signalled by Close
    unsigned long long socketInode_ = 0;
    std::mutex mutex_;
    // Under the mutex: accepted connections not yet handed out, and the turn each peer
    // process last had.
    std::deque<Pending> pending_;
    std::vector<pollfd> polls_;
    std::shared_ptr<const std::string> greeting_;
    std::string refusal_;
    std::unordered_map<int, uint64_t> lastTurn_;
    uint64_t turn_ = 0;
    int acceptFailures_ = 0;  // the accepting thread's: failures in a row
    // Under the mutex: connections closed past kMaxPending since the last report, and
    // the process that had the most waiting.
    uint64_t dropped_ = 0;
    int droppedPid_ = 0;
    std::chrono::steady_clock::time_point lastDropReport_{};
    RefusalHook refused_;
    AcceptNoteHook acceptNotes_;
};

// How long ago a connection that LocalServer::Accept handed out was accepted from the
// system's queue (its time waiting to be handed out, or more), asked once: the record
// goes with the answer. 0 for a descriptor without one.
double TakeSecondsSinceAccepted(int fd);
// Records that fd was accepted at `at` (Accept does, as it hands fd out).
void NoteAccepted(int fd, std::chrono::steady_clock::time_point at);

// Ends a connection that is not to be served so that its client can tell that no request
// of it was taken: the reading side is shut first (the client's later sends fail with
// EPIPE), the bytes it sent before are read and dropped, and `notice` (a reply saying that
// nothing was done) goes out when some were dropped or `tell` is set. Leaves the descriptor
// open: closed next with nothing unread, the client sees an orderly end, never a reset.
// Answers whether bytes were dropped. fd < 0 is ignored.
bool RefuseUnread(int fd, const std::string& notice, bool tell = false);

// Client side: connects to a local endpoint.
Status ConnectLocal(const std::string& socketPath, int& fd);

// Stream I/O on a connected socket. timeoutMs 0 waits without limit; a time-out
// answers ETIMEDOUT. ReadSome waits at most the time-out for some bytes and gives
// got == 0 at the end of the stream; WriteAll's time-out bounds the whole write.
Status ReadSome(int fd, void* buffer, size_t length, int timeoutMs, size_t& got);
Status WriteAll(int fd, const void* buffer, size_t length, int timeoutMs);
// Sends what the socket takes of the bytes, waiting at most waitMs for room; sent may
// be 0. Room is looked for again at the end of the wait, not only when the system
// says so: a stream socket says it is writable only once most of its queue has been
// read, and a slow reader takes many seconds to read that much.
Status SendSome(int fd, const void* buffer, size_t length, int waitMs, size_t& sent);

// The user id of the peer of a connected local socket.
Status PeerUid(int fd, unsigned& uid);

}  // namespace platform::ipc
