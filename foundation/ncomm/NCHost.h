#pragma once

// The service's side of the protocol. For each connection the host makes a worker
// that sends the preface and the hello map, then reads one request at a time, hands
// it to the delegate and writes one reply, until the client sends nil or the
// connection fails. "NCOMM_PING" is answered by the host itself.
//
// Threading: for a connection handed over by ServeHere, ServeInThread or Serve, the
// calling thread sends the preface and hello; for one taken by an accept loop
// (ServeAccepted) the worker's own thread sends them, so that a flood of connections
// never holds up the loop, unless the endpoint greeted the connection as it accepted it
// (GreetAtAccept): then the worker sends nothing before the first reply. Each connection is then served by one thread. The delegate
// is shared by every worker and must be safe to call from several threads. The busy
// count (one per live worker) changes under the host's monitor; WaitIdle waits on it,
// and for the watcher to end.
//
// Nothing a client sends ends the process: a read failure (including a breach of the
// serializer's limits) ends only that connection, except a container above the count
// limit, which the serializer reads through and the worker answers with a failure; and
// any exception that a handler throws becomes an error reply. A client that hangs up
// before its reply costs one log line naming the function.
//
// Connections handed over by an accept loop are capped (SetConnectionLimit) and
// watched: such a connection must bring a whole request within the request time-out
// of opening, and each later request within as long of its first byte, or it is
// closed; between requests it may wait without limit. A reply that makes no progress
// for the write time-out (the client does not read) ends its connection too.
// At the cap a new connection takes the place of, in this order: one waiting for a
// request whose client has hung up (nothing is lost), one that has sent nothing since it
// opened and not read its hello, then one that has read it (oldest first in each), one
// idle between requests (idle longest first); then, for a client of another process, the
// oldest request begun of the process with the most requests begun, when that is at least
// two more than the newcomer's process holds places (processes that trickle bytes into
// every place end up with even shares, and a client of a process holding none gets in); last, the
// connection whose reply has not moved for kStuckWriteSeconds (stuck longest first). A
// silent or idle connection of another process gives way only to a newcomer whose process
// holds fewer places than its own, and a process holding half the places or more takes
// room only from its own connections: a
// reply, however slowly read, gives way to every silent connection. Any other request
// begun, being handled or being answered is never closed to make room: when every
// connection is such, the new one is closed (before the preface, unless the endpoint
// greeted it) and logged. The reading side of the one chosen is shut down at once, so
// that its client's later send fails instead of going unanswered; one whose request came
// in the meantime is kept (served, then ended) and another is chosen; a connection closed
// unserved with bytes of a request in it (and one whose request begun is given up) gets a
// failure "request not taken" and is drained first, so that its client sees an orderly end
// and knows nothing was done, never a reset. A watcher thread,
// running while watched connections exist, closes those past their time and those that
// made room.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/Exceptions.h"
#include "foundation/base/IQMType.h"
#include "foundation/data/Forward.h"
#include "foundation/io/Channel.h"
#include "foundation/thread/Runnable.h"

namespace qmfoundation::io {
class BufferedReader;
class IQMChannelServer;
class IQMSerializer;
}  // namespace qmfoundation::io

namespace qmfoundation::ncomm {

// The first item of every message from the service to its client.
enum class ReplyKind : int32_t {
    kOk = 0,
    kFailure = 1,
    kProgress = 2,
};

class INCHost : public IQMType {
public:
    class IRequest;

    class IDelegate : public IQMType {
    public:
        virtual data::IQMString* Name() = 0;
        // Once on each worker's thread, before its first request / after its last.
        virtual void ThreadStart() {}
        virtual void Handle(IRequest* request) = 0;
        virtual void ThreadEnd() {}
        // An exception ended a worker. Silent for QMEndOfFile; otherwise logs
        // "NComm error in thread \"%@\"" and the exception at level 1.
        virtual void OnError(base::IQMException& exception);
        // A handler threw something that is neither a foundation nor a standard
        // exception (a layer above the foundation has its own family). A delegate
        // that knows it answers true with the kind of failure in words and its
        // message, autoreleased; otherwise the reply says only that it failed.
        virtual bool DescribeException(std::exception_ptr error, data::IQMString*& reason, data::IQMString*& why);
        // A request that the serializer read to its end but refused (a list or map
        // above its count limit): the reply goes out and the connection goes on. The
        // request has an empty name and no arguments. By default the reason is the
        // exception's class name; a delegate may give the failure its own error name.
        virtual void Refuse(IRequest* request, base::IQMException& refusal);
    };

    class IRequest : public IQMType {
    public:
        virtual INCHost* Host() = 0;
        virtual data::IQMString* Name() = 0;
        virtual data::IQMMap* Arguments() = 0;
        virtual data::IQMMutableMap* Result() = 0;
        virtual bool Ok() = 0;
        // Replaces the result with "errReason" and "errWhy".
        virtual void SetError(base::IQMException& exception) = 0;
        // May send a progress message (at most one per 0.2 seconds).
        virtual void SetProgress(data::IQMString* taskName, double progress) = 0;
        // True once the client's connection has closed: long work may stop, as no one
        // will read its reply. Asks the connection without waiting. A TCP client that
        // closed looks like one that only ended its sending side until something is sent
        // to it: while such a client's request runs, this sends it a progress message
        // (the last task name and progress) every half second, never waiting for room,
        // and the reset a closed client answers with shows at a later call.
        virtual bool ClientGone() { return false; }
    };

    // Serves items 1 to n-1 in threads of their own and item 0 here, then waits
    // until the host is idle.
    virtual void Serve(data::IQMList* channels) = 0;
    virtual void ServeHere(io::IQMChannel* channel) = 0;
    virtual void ServeInThread(io::IQMChannel* channel) = 0;
    virtual void AcceptInThread(io::IQMChannelServer* server) = 0;
    // Has the server write the preface and hello to each connection as it accepts it, so
    // that a client can read them and send its request while its connection waits to be
    // handed out. The hello is made now: the process's folder is fixed by then.
    virtual void GreetAtAccept(io::IQMChannelServer* server) = 0;
    // ServeInThread for a connection that an accept loop took: closed and logged
    // instead when the connection limit is reached. Answers whether it is served.
    virtual bool ServeAccepted(io::IQMChannel* channel) = 0;
    // The most connections that ServeAccepted lets in at once (at least 1).
    virtual void SetConnectionLimit(int32_t limit) = 0;
    // Called on the thread of the connection that closed last, once none is left open
    // (after its place is free); never under the host's monitor. Empty: nothing.
    virtual void SetIdleHook(std::function<void()> hook) = 0;
    // Seconds that a connection from ServeAccepted has to bring a whole request (> 0).
    virtual void SetRequestTimeout(double seconds) = 0;
    // Seconds that a reply to a connection from ServeAccepted may make no progress (> 0).
    virtual void SetWriteTimeout(double seconds) = 0;
    virtual int32_t BusyCount() = 0;
    virtual void WaitIdle() = 0;
    // WaitIdle for at most seconds; answers whether the host is idle.
    virtual bool WaitIdleFor(double seconds) = 0;
    // The end of serving: every connection is closed (a request being handled sees its
    // client gone) and no new one is served.
    virtual void CloseConnections() = 0;
    // CloseConnections for every connection but those whose reply is on its way: those
    // go on to its end (within the write time-out of an accept loop's connections), then
    // close, and a later CloseConnections ends them too.
    virtual void CloseAllButReplies() = 0;
    // The gentle end of serving: no new connection and no new request is taken, and the
    // connections waiting for one are closed; a request being handled or answered runs
    // on to its reply, then its connection closes. CloseConnections ends the rest.
    virtual void FinishConnections() = 0;

    // A new host, autoreleased; the delegate is retained for the host's life.
    static INCHost* Make(IDelegate* delegate);
};

// Seconds since 1970 of the system clock.
double CurrentTime();

class NCHost final : public util::QMRefCountT<INCHost> {
public:
    class Request;
    class Worker;
    class Server;

    static constexpr int32_t kBufferSize = 32768;
    // A user's applications open a few connections each; every connection may hold
    // a request of up to the serializer's memory limit while it is read.
    static constexpr int32_t kDefaultConnectionLimit = 64;
    // A client writes a request at once; one that opens a connection and says nothing
    // holds a place that another client may need.
    static constexpr double kDefaultRequestSeconds = 10;
    // A client that stops reading its reply holds a worker and the reply's memory.
    static constexpr double kDefaultWriteSeconds = 10;
    // A reply that has not moved for this long makes its connection one that may make
    // room for a new client.
    static constexpr double kStuckWriteSeconds = 1;
    // Replies to watched connections leave in pieces of at most this many bytes: the
    // system gives a piece's room back only once the client has read all of it, so this
    // is how finely a slow reader's progress shows.
    static constexpr int32_t kWritePiece = 4096;
    // How often a reply that waits for room in the socket looks for it.
    static constexpr int kWriteWaitMs = 200;
    // Connections closed to make room whose threads have not ended yet: beyond this many
    // the accept loop waits, so that threads and descriptors stay bounded under a flood.
    static constexpr size_t kWindingDownLimit = 64;
    // How long a new client at the limit waits for hellos being written to land, so that
    // whether each was read can be told; past it a hello on its way counts as unread.
    static constexpr double kHelloLandSeconds = 1;
    // Why a connection made room for a new one.
    enum class RoomRank {
        kClientGone,
        kSilentHelloUnread,
        kSilentSinceOpened,
        kIdleBetweenRequests,
        kBegunOverShare,
        kStuckReply
    };
    // The failure that a connection closed unserved gets, so that its client knows that
    // nothing of its request was done and may ask again.
    static constexpr const char* kNotTakenReason = "request not taken";
    static constexpr const char* kNotTakenWhy =
        "the service had no place for the connection, or was stopping: nothing was done; ask again";
    // How often a TCP client that ended its sending side is sent a progress message
    // while its request runs, so that a closed one is told from a half-closed one.
    static constexpr double kProbeSeconds = 0.5;
    // Seconds since 1970; tests replace it to step the progress throttle.
    using Clock = double (*)();

    static NCHost* Create(IDelegate* delegate);
    void Serve(data::IQMList* channels) override;
    void ServeHere(io::IQMChannel* channel) override;
    void ServeInThread(io::IQMChannel* channel) override;
    void AcceptInThread(io::IQMChannelServer* server) override;
    void GreetAtAccept(io::IQMChannelServer* server) override;
    bool ServeAccepted(io::IQMChannel* channel) override;
    void SetConnectionLimit(int32_t limit) override;
    void SetIdleHook(std::function<void()> hook) override;
    void SetRequestTimeout(double seconds) override;
    void SetWriteTimeout(double seconds) override;
    int32_t BusyCount() override { return busy_.load(std::memory_order_relaxed); }
    void WaitIdle() override;
    bool WaitIdleFor(double seconds) override;
    void CloseConnections() override;
    void CloseAllButReplies() override;
    void FinishConnections() override;

    IDelegate* Delegate() const { return delegate_; }
    void SetClock(Clock clock) { clock_.store(clock ? clock : &CurrentTime); }
    double Now() const { return clock_.load()(); }
    // Answers "NCOMM_PING" or hands the request to the delegate; any exception
    // becomes the request's failure.
    void HandleRequest(Request* request);

private:
    friend class Worker;
    class Watcher;
    // At most one line a second; the next line tells how many were left out.
    struct LogThrottle {
        std::mutex mutex;
        double last = -1e9;
        int32_t skipped = 0;
        // True when a line may go now; skipped is how many did not since the last.
        bool Take(double now, int32_t& skippedBefore);
    };
    explicit NCHost(IDelegate* delegate);
    ~NCHost() override;
    // Counts a new worker; false when limit workers are already busy with requests or
    // the host has closed its connections. A watched worker at the limit takes the place
    // of another (see the top of this file), which the watcher closes.
    bool RaiseBusy(Worker* worker, int32_t limit, bool watched);
    // Under the monitor: the watched worker that makes room for a new one of process
    // newcomer (0: unknown), or null. A connection with bytes waiting in its socket has a
    // request begun, whether or not its worker has come to read them.
    Worker* RoomMaker(double now, int newcomer, RoomRank& rank) const;
    // Under the monitor: RoomMaker's choice with its reading side shut down, skipping
    // those whose request came before the shutdown; null when none is left.
    Worker* ChooseRoomMaker(double now, int newcomer, RoomRank& rank) const;
    // The worker's thread is about to send the preface and hello, and has sent them (or
    // failed to).
    void NoteHelloOut(Worker* worker);
    void NoteHelloLanded(Worker* worker);
    // Under the monitor: a watched connection's hello is being written.
    bool HelloOnItsWay() const;
    // The worker is gone: its place is free.
    void Forget(Worker* worker);
    // The worker's own close of its channel, once.
    void CloseChannel(Worker* worker);
    // The watched worker's state changes (under the monitor): it waits for a request
    // (`started` when bytes of it are at hand), bytes came, or a request is whole.
    // BeginHandling answers false when the worker was closed to make room.
    // BeginReading answers false once the host takes no more requests.
    bool BeginReading(Worker* worker, bool started);
    void NoteBytes(Worker* worker);
    bool BeginHandling(Worker* worker);
    // A watched worker's reply: a piece is about to go (`writing`) or went.
    void NoteWriting(Worker* worker, bool writing);
    // The worker's reply starts, or it has gone (or failed).
    void NoteReplying(Worker* worker, bool replying);
    // The watcher's loop: closes watched connections past their time; ends when none
    // is left.
    void Watch();
    // One line for a connection closed to make room: the rank that chose it, and what
    // was lost with it.
    void LogRoomMade(RoomRank rank, bool requestLost);
    bool ServeInThread(io::IQMChannel* channel, int32_t limit);
    void CloseConnections(bool butReplies);
    void SetUnknownFailure(Request* request, std::exception_ptr error);
    // The refusal's bytes (made by GreetAtAccept); null before.
    std::shared_ptr<const std::string> Refusal();
    // Runs serve; a failure to start serving connection number is logged, not thrown.
    void ServeOrLog(int32_t number, const std::function<void()>& serve);

    IDelegate* delegate_;
    std::atomic<int32_t> busy_{0};
    std::atomic<int32_t> connectionLimit_{kDefaultConnectionLimit};
    std::atomic<double> requestSeconds_{kDefaultRequestSeconds};
    std::atomic<double> writeSeconds_{kDefaultWriteSeconds};
    // Under the host's monitor: every counted worker, how many of them are watched,
    // whether the watcher runs, the channels it is to close to make room, and whether
    // the host has closed its connections for good.
    std::vector<Worker*> workers_;
    int32_t watchedCount_ = 0;
    bool watching_ = false;
    struct RoomMade {
        io::IQMChannel* channel;  // retained
        RoomRank rank;
    };
    std::vector<RoomMade> makingRoom_;
    bool closed_ = false;
    bool finishing_ = false;  // no more requests: each connection ends after its reply
    // A flood of connections would repeat these lines thousands of times a second.
    LogThrottle roomLog_;
    LogThrottle refusalLog_;
    std::atomic<Clock> clock_{&CurrentTime};
    std::mutex refusalMutex_;
    std::shared_ptr<const std::string> refusal_;  // under refusalMutex_
    std::mutex idleHookMutex_;
    std::function<void()> idleHook_;  // under idleHookMutex_
};

class NCHost::Request final : public util::QMRefCountT<INCHost::IRequest> {
public:
    static Request* Create(Worker* worker, data::IQMString* name, data::IQMMap* arguments);
    INCHost* Host() override;
    data::IQMString* Name() override { return name_; }
    data::IQMMap* Arguments() override { return arguments_; }
    data::IQMMutableMap* Result() override { return result_; }
    bool Ok() override { return ok_; }
    void SetError(base::IQMException& exception) override;
    void SetProgress(data::IQMString* taskName, double progress) override;
    bool ClientGone() override;
    // The failure of an exception that is not a foundation exception.
    void SetFailure(data::IQMString* reason, data::IQMString* why);

private:
    Request(Worker* worker, data::IQMString* name, data::IQMMap* arguments, data::IQMMutableMap* result);
    ~Request() override;

    Worker* worker_;
    data::IQMString* name_;
    data::IQMMap* arguments_;
    data::IQMMutableMap* result_;
    bool ok_ = true;
    double lastSent_ = 0;
    data::IQMString* taskName_;  // with progress_, under the worker's writeMutex_
    double progress_ = 0;
    friend class Worker;
};

class NCHost::Worker final : public util::QMRefCountT<thread::IQMRunnable> {
public:
    // Autoreleased. A worker of a watched connection (limit below INT32_MAX) sends the
    // preface and hello on its own thread; any other sends them here and throws when
    // they cannot be sent. Answers null, having sent nothing, when limit workers are
    // already busy with requests or the host has closed its connections.
    static Worker* Make(NCHost* host, io::IQMChannel* channel, int32_t limit);
    void Run() override;
    io::IQMSerializer* Serializer() const { return serializer_; }
    NCHost* Owner() const { return host_; }
    io::IQMChannel* Channel() const { return channel_; }

    // True once the host closed the connection (timed out, made room, or the end).
    bool ClosedByHost() const { return hostClosed_.load(std::memory_order_relaxed); }
    // From any thread of the request's work: a TCP client that has ended its sending side
    // is sent a progress message, at most one per kProbeSeconds. Skipped while another
    // write is under way (that write meets a closed client's reset itself).
    void ProbeClient(Request* request);

private:
    friend class NCHost;
    Worker(NCHost* host, io::IQMChannel* channel);
    ~Worker() override;
    void SendHello();
    bool ServeOne();
    bool Refuse(base::IQMException& refusal);
    // False when the reply could not go because the client hung up or the host closed
    // the connection: the worker ends.
    bool Reply(Request* request);
    // Under writeMutex_: what the socket did not take of the last probe goes first, so
    // that every message reaches the client whole.
    void FinishProbe();

    NCHost* host_;
    io::IQMChannel* channel_;
    io::IQMSerializer* serializer_ = nullptr;
    io::BufferedReader* reader_ = nullptr;  // owned by the serializer
    io::IQMChannel* writer_ = nullptr;      // owned by the serializer
    // Under the host's monitor.
    bool counted_ = false;
    bool watched_ = false;
    bool reading_ = false;       // waiting for a request
    bool served_ = false;        // has had a request
    bool started_ = false;       // bytes of the awaited request came
    bool closedByHost_ = false;  // timed out, made room, or the host's end
    bool writing_ = false;       // a piece of a reply is on its way
    bool replying_ = false;      // the reply is being sent
    double since_ = 0;           // steady seconds: opened, or the last reply sent
    double lastBytes_ = 0;       // steady seconds: the awaited request's first bytes
    double lastWrite_ = 0;       // steady seconds: the reply's last progress
    // Set with closedByHost_; read without the monitor.
    std::atomic<bool> hostClosed_{false};
    bool channelClosed_ = false;  // under the host's monitor
    bool helloPending_ = false;   // the worker's thread sends the preface and hello
    int peerProcess_ = 0;         // of a watched connection; 0 when not known
    double waited_ = 0;           // seconds from its accept to its hand-over
    // Every message written during a request (progress, probe, reply), one at a time.
    std::mutex writeMutex_;
    bool tcp_ = false;       // the connection is TCP: a closed client needs a probe to show
    double probeDue_ = 0;    // under writeMutex_: steady seconds; 0 until the client's end is seen
    std::string probeLeft_;  // under writeMutex_: the part of a probe the socket did not take
    // Under the host's monitor: the preface and hello are in the socket (or on their way).
    bool helloOut_ = false;
    // Under the host's monitor: they are on their way, so the socket cannot yet tell
    // whether its client has read them.
    bool helloWriting_ = false;
};

class NCHost::Server final : public util::QMRefCountT<thread::IQMRunnable> {
public:
    Server(NCHost* host, io::IQMChannelServer* server);
    void Run() override;

private:
    ~Server() override;
    NCHost* host_;
    io::IQMChannelServer* server_;
};

}  // namespace qmfoundation::ncomm
