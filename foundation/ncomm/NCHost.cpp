#include "foundation/ncomm/NCHost.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/base/SystemError.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "foundation/io/Buffered.h"
#include "foundation/io/NamedPipe.h"
#include "foundation/io/Serializer.h"
#include "foundation/system/Environment.h"
#include "foundation/thread/Monitor.h"
#include "foundation/thread/Thread.h"
#include "foundation/util/Log.h"
#include "platform/ipc/LocalSocket.h"
#include "platform/ipc/PeerState.h"

namespace qmfoundation::ncomm {

using data::IQMString;
using impl::QMLiteral;

namespace {

constexpr double kProgressInterval = 0.2;

std::atomic<int32_t> connectionNumber{0};

IQMString* Literal(const char* text)
{
    return QMLiteral::Intern(text);
}

IQMString* OrEmpty(IQMString* text)
{
    return text ? text : IQMString::Empty();
}

// The hello map: protocol version, the service's process id and current folder.
data::IQMMap* MakeHello()
{
    system::IQMEnvironment* environment = system::IQMEnvironment::Shared();
    IQMType* version = data::IQMNumber::MakeInt32(io::kProtocolVersion);
    IQMType* pid = data::IQMNumber::MakeInt64(environment->ProcessId());
    return data::IQMMap::MakeFromPairs(Literal("version"), version, Literal("protocol"), version, Literal("pid"), pid,
                                       Literal("cwd"), environment->CurrentDirectory(), nullptr);
}

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The connection as a watched worker's serializer sees it: tells the host when bytes
// come, so that a request begun is timed from its first byte, and when a reply moves,
// so that one the client does not read is noticed. Replies go in pieces, each one
// progress.
class WatchedChannel final : public util::QMRefCountT<io::IQMChannel> {
public:
    WatchedChannel(io::IQMChannel* channel, std::function<void()> onBytes, std::function<void(bool)> onWriting,
                   std::function<bool()> closedByHost)
        : channel_(QMRetain(channel)), onBytes_(std::move(onBytes)), onWriting_(std::move(onWriting)),
          closedByHost_(std::move(closedByHost))
    {
    }
    int32_t Read(void* buffer, int32_t length) override
    {
        // Told before the bytes leave the socket: until then the socket itself shows that
        // a request has begun, and no moment is left in which neither does.
        if (auto* pipe = dynamic_cast<io::WinNamedPipe*>(channel_)) {
            pipe->AwaitInput();
            onBytes_();
            return channel_->Read(buffer, length);
        }
        int32_t got = channel_->Read(buffer, length);
        if (got > 0)
            onBytes_();
        return got;
    }
    // Every piece the socket takes is progress, however slowly the client reads: a reply
    // is stuck only while nothing at all moves.
    int32_t Write(const void* buffer, int32_t length) override
    {
        struct Done {
            const std::function<void(bool)>& note;
            ~Done() { note(false); }
        } done{onWriting_};
        auto* pipe = dynamic_cast<io::WinNamedPipe*>(channel_);
        const char* at = static_cast<const char*>(buffer);
        onWriting_(true);
        for (int32_t left = length; left > 0;) {
            const int32_t piece = std::min(left, NCHost::kWritePiece);
            // A connection given up to make room may still be read before the watcher
            // closes it; its reply stops here rather than run on to the end.
            if (closedByHost_())
                system::ThrowLastError("write", EPIPE);
            int32_t sent = piece;
            if (pipe)
                sent = pipe->WriteSome(at, piece, NCHost::kWriteWaitMs);
            else
                channel_->Write(at, piece);
            if (sent > 0)
                onWriting_(true);
            at += sent;
            left -= sent;
        }
        return length;
    }
    void Flush() override { channel_->Flush(); }
    void Close() override { channel_->Close(); }
    int Handle() override { return channel_->Handle(); }

private:
    ~WatchedChannel() override { QMRelease(channel_); }
    io::IQMChannel* channel_;
    std::function<void()> onBytes_;
    std::function<void(bool)> onWriting_;
    std::function<bool()> closedByHost_;
};

// Collects what a serializer writes; reads nothing.
class ByteSink final : public util::QMRefCountT<io::IQMChannel> {
public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* buffer, int32_t length) override
    {
        bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(std::max(length, 0)));
        return length;
    }
    void Flush() override {}
    void Close() override {}
    int Handle() override { return -1; }
    std::string bytes;

private:
    ~ByteSink() override = default;
};

// An exception without a trace is logged as one line, not with an empty "Trace:".
void LogException(base::IQMException& exception, int32_t level)
{
    if (exception.Trace()) {
        exception.Log(level);
        return;
    }
    util::LogAt(level, "%@: %@", impl::ClassNameOf(typeid(exception)), exception.Message());
}

// A failed write that means only that the client went away.
bool PeerGone(base::IQMException& failure, io::IQMChannel* channel)
{
    if (auto* error = dynamic_cast<system::QMSysError*>(&failure)) {
        if (error->Code() == EPIPE || error->Code() == ECONNRESET)
            return true;
    }
    return platform::ipc::PeerHasClosed(channel->Handle());
}

void CloseQuietly(io::IQMChannel* channel)
{
    try {
        channel->Close();
    } catch (base::IQMException&) {
    }
}

data::IQMList* MakeReply(ReplyKind kind, data::IQMMap* body)
{
    IQMType* items[2] = {data::IQMNumber::MakeInt32(static_cast<int32_t>(kind)), body};
    return data::IQMList::Make(2, items);
}

}  // namespace

double CurrentTime()
{
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

void INCHost::IDelegate::OnError(base::IQMException& exception)
{
    if (dynamic_cast<io::QMEndOfFile*>(&exception))
        return;
    util::LogError("NComm error in thread \"%@\"", thread::IQMThread::Current()->Name());
    LogException(exception, util::kLogError);
}

bool INCHost::IDelegate::DescribeException(std::exception_ptr, IQMString*&, IQMString*&)
{
    return false;
}

void INCHost::IDelegate::Refuse(IRequest* request, base::IQMException& refusal)
{
    request->SetError(refusal);
}

INCHost* INCHost::Make(IDelegate* delegate)
{
    return QMAutoRelease(NCHost::Create(delegate));
}

// ---- host

NCHost* NCHost::Create(IDelegate* delegate)
{
    if (!delegate)
        base::QMNullPtr::Throw();
    return new NCHost(delegate);
}

NCHost::NCHost(IDelegate* delegate) : delegate_(QMRetain(delegate)) {}

NCHost::~NCHost()
{
    QMRelease(delegate_);
}

class NCHost::Watcher final : public util::QMRefCountT<thread::IQMRunnable> {
public:
    explicit Watcher(NCHost* host) : host_(QMRetain(host)) {}
    void Run() override { host_->Watch(); }

private:
    ~Watcher() override { QMRelease(host_); }
    NCHost* host_;
};

bool NCHost::LogThrottle::Take(double now, int32_t& skippedBefore)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (now - last < 1) {
        ++skipped;
        return false;
    }
    last = now;
    skippedBefore = skipped;
    skipped = 0;
    return true;
}

NCHost::Worker* NCHost::RoomMaker(double now, int newcomer, RoomRank& bestRank) const
{
    // Silent since it opened, its hello unread before read, oldest first; else idle between
    // requests longest; else, for another process's client, the oldest request begun of the
    // process with the most requests begun, when it has at least two more of them than the
    // newcomer's process holds places (so that after the swap it still holds no fewer: any
    // number of processes trickling bytes end up with even shares, and a process holding
    // nothing always gets in); else a reply stuck longest. Any other request begun or being
    // handled has no rank.
    // A process that holds half the places or more makes room for its own newcomers only
    // from its own connections, so that it cannot push out another's client that is about
    // to ask.
    auto begun = [](const Worker* w) { return w->reading_ && w->started_; };
    const int32_t half = connectionLimit_.load() / 2;
    int hog = 0;
    bool ownOnly = false;
    std::unordered_map<int, int32_t> held;
    if (newcomer != 0) {
        std::unordered_map<int, int32_t> counts;
        int32_t most = 0;
        for (const Worker* w : workers_) {
            if (!w->watched_ || !w->counted_ || w->closedByHost_ || w->peerProcess_ == 0)
                continue;
            ++held[w->peerProcess_];
            if (w->peerProcess_ != newcomer && begun(w) && ++counts[w->peerProcess_] > most) {
                most = counts[w->peerProcess_];
                hog = w->peerProcess_;
            }
        }
        if (most < held[newcomer] + 2)
            hog = 0;
        ownOnly = held[newcomer] >= half;
    }
    Worker* best = nullptr;
    double bestSince = 0;
    for (Worker* w : workers_) {
        if (!w->watched_ || !w->counted_ || w->closedByHost_)
            continue;
        RoomRank rank;
        double since;
        // A hello on its way counts as writing too, while its worker waits for a request.
        if (w->writing_ && now - w->lastWrite_ >= kStuckWriteSeconds) {
            rank = RoomRank::kStuckReply;
            since = w->lastWrite_;
        } else if (hog != 0 && begun(w) && w->peerProcess_ == hog) {
            rank = RoomRank::kBegunOverShare;
            since = w->lastBytes_;
        } else if (w->reading_ && !w->started_) {
            // Its worker may be far from its first read on a busy machine while the
            // request waits whole in the socket.
            const int fd = w->channel_->Handle();
            if (platform::ipc::BytesWaiting(fd) > 0)
                continue;
            if (platform::ipc::PeerHasClosed(fd))
                rank = RoomRank::kClientGone;  // a flood that connects and closes at once
            else if (w->served_)
                rank = RoomRank::kIdleBetweenRequests;
            else if (!w->helloOut_ || w->helloWriting_ || platform::ipc::SentNotYetRead(fd) > 0)
                rank = RoomRank::kSilentHelloUnread;  // a flood's connections that never read
            else
                rank = RoomRank::kSilentSinceOpened;  // a client that may be about to ask
            since = w->since_;
        } else {
            continue;
        }
        if (newcomer != 0 && w->peerProcess_ != newcomer && rank != RoomRank::kClientGone) {
            if (ownOnly)
                continue;
            // A silent or idle connection gives way only to a process that holds fewer places
            // than its own does: else processes that reopen what they lose would push out
            // another's client between its connect and its request.
            const bool quiet = rank != RoomRank::kStuckReply && rank != RoomRank::kBegunOverShare;
            if (quiet && w->peerProcess_ != 0 && held[newcomer] + 1 > held[w->peerProcess_])
                continue;
        }
        if (!best || rank < bestRank || (rank == bestRank && since < bestSince)) {
            best = w;
            bestRank = rank;
            bestSince = since;
        }
    }
    return best;
}

NCHost::Worker* NCHost::ChooseRoomMaker(double now, int newcomer, RoomRank& rank) const
{
    // Bytes leave a watched socket only after NoteBytes, which waits for the monitor we
    // hold: once its reading side is shut, a connection with nothing waiting stays so,
    // and its client's sends fail rather than go unanswered.
    for (size_t tries = 0; tries <= workers_.size(); ++tries) {
        Worker* room = RoomMaker(now, newcomer, rank);
        if (!room || rank == RoomRank::kStuckReply)
            return room;
        const int fd = room->channel_->Handle();
        platform::ipc::ShutdownReading(fd);
        // A request begun is lost either way; its client's next send fails.
        if (rank == RoomRank::kBegunOverShare || platform::ipc::BytesWaiting(fd) == 0)
            return room;
        // A request came just now: its worker answers it and then sees the end.
    }
    return nullptr;
}

bool NCHost::RaiseBusy(Worker* worker, int32_t limit, bool watched)
{
    bool startWatcher = false;
    {
        thread::MonitorLock lock(this);
        // Connections given up to make room end on threads of their own; under a flood the
        // accept loop waits for them rather than start threads faster than they end.
        while (watched && !closed_ && workers_.size() >= size_t(limit) + kWindingDownLimit)
            lock.Wait(100);
        if (watched && busy_.load(std::memory_order_relaxed) >= limit) {
            // While a hello is being written its socket may show nothing unread yet, as for
            // a client that read it: the choice of who makes room waits for the write.
            for (const double until = SteadySeconds() + kHelloLandSeconds;
                 !closed_ && HelloOnItsWay() && SteadySeconds() < until;)
                lock.Wait(10);
        }
        if (closed_)
            return false;
        const double now = SteadySeconds();
        if (busy_.load(std::memory_order_relaxed) >= limit) {
            RoomRank rank = RoomRank::kStuckReply;
            Worker* room = watched ? ChooseRoomMaker(now, worker->peerProcess_, rank) : nullptr;
            if (!room)
                return false;
            // A request begun is never served now: its client is told so, and nothing is
            // left unread to turn the close into a reset. Here, under the monitor, the
            // descriptor is still the connection's (its worker closes it under the monitor).
            if (rank != RoomRank::kStuckReply && !room->channelClosed_) {
                std::shared_ptr<const std::string> refusal = Refusal();
                platform::ipc::RefuseUnread(room->channel_->Handle(), refusal ? *refusal : std::string(),
                                            rank == RoomRank::kBegunOverShare);
            }
            // Closed by the watcher: a close may wait for the worker's read to let go,
            // and the thread that hands connections over must not.
            room->closedByHost_ = true;
            room->hostClosed_.store(true, std::memory_order_relaxed);
            room->counted_ = false;  // its place goes to the new worker
            makingRoom_.push_back({QMRetain(room->channel_), rank});
        } else {
            busy_.fetch_add(1, std::memory_order_relaxed);
        }
        worker->counted_ = true;
        workers_.push_back(worker);
        if (watched) {
            worker->watched_ = true;
            worker->reading_ = true;  // waiting for its first request from the start
            worker->since_ = now - worker->waited_;
            ++watchedCount_;
            startWatcher = !watching_;
            watching_ = true;
        }
        lock.NotifyAll();
    }
    if (startWatcher) {
        base::AutoReleaseScope pool;
        QMRef<Watcher> body(new Watcher(this));
        QMRef<IQMString> name(IQMString::CreateFormatted("NCHost[%@ - watcher]", delegate_));
        try {
            thread::IQMThread::Start(body.get(), name.get(), 0);
        } catch (...) {
            // Without a watcher no time-out holds; room is still made, here.
            std::vector<RoomMade> room;
            {
                thread::MonitorLock lock(this);
                watching_ = false;
                room.swap(makingRoom_);
                lock.NotifyAll();
            }
            for (const RoomMade& made : room) {
                CloseQuietly(made.channel);
                QMRelease(made.channel);
            }
            throw;
        }
    }
    return true;
}

void NCHost::NoteHelloOut(Worker* worker)
{
    thread::MonitorLock lock(this);
    worker->helloOut_ = true;
    worker->helloWriting_ = true;
}

void NCHost::NoteHelloLanded(Worker* worker)
{
    thread::MonitorLock lock(this);
    worker->helloWriting_ = false;
    lock.NotifyAll();  // a newcomer at the limit may wait to tell whether it was read
}

bool NCHost::HelloOnItsWay() const
{
    return std::any_of(workers_.begin(), workers_.end(), [](const Worker* w) {
        return w->helloWriting_ && w->watched_ && w->counted_ && !w->closedByHost_;
    });
}

void NCHost::Forget(Worker* worker)
{
    bool last = false;
    {
        thread::MonitorLock lock(this);
        auto it = std::find(workers_.begin(), workers_.end(), worker);
        if (it != workers_.end())
            workers_.erase(it);
        if (worker->watched_) {
            worker->watched_ = false;
            --watchedCount_;
        }
        if (worker->counted_) {
            worker->counted_ = false;
            busy_.fetch_sub(1, std::memory_order_relaxed);
        }
        last = workers_.empty();
        lock.NotifyAll();
    }
    if (last) {
        std::lock_guard<std::mutex> hookLock(idleHookMutex_);
        if (idleHook_)
            idleHook_();
    }
}

void NCHost::SetIdleHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(idleHookMutex_);
    idleHook_ = std::move(hook);
}

bool NCHost::BeginReading(Worker* worker, bool started)
{
    thread::MonitorLock lock(this);
    if (finishing_)
        return false;
    double now = SteadySeconds();
    worker->reading_ = true;
    if (worker->served_)
        worker->since_ = now;
    worker->started_ = started;
    worker->lastBytes_ = now;
    if (started)
        lock.NotifyAll();  // the watcher has a new time to keep
    return true;
}

void NCHost::NoteBytes(Worker* worker)
{
    thread::MonitorLock lock(this);
    if (!worker->reading_ || worker->started_)
        return;
    worker->started_ = true;
    worker->lastBytes_ = SteadySeconds();
    lock.NotifyAll();
}

bool NCHost::BeginHandling(Worker* worker)
{
    thread::MonitorLock lock(this);
    worker->reading_ = false;
    worker->served_ = true;
    return !worker->closedByHost_;
}

void NCHost::NoteReplying(Worker* worker, bool replying)
{
    thread::MonitorLock lock(this);
    worker->replying_ = replying && !worker->closedByHost_;
}

void NCHost::NoteWriting(Worker* worker, bool writing)
{
    // The watcher wakes at least once a second, sooner than any write time-out.
    thread::MonitorLock lock(this);
    worker->writing_ = writing;
    if (writing)
        worker->lastWrite_ = SteadySeconds();
}

namespace {

// A connection that the watcher closes, and whether a request or reply goes with it.
struct Closing {
    io::IQMChannel* channel;  // retained
    bool lost;
};

void CloseAll(std::vector<Closing>& list)
{
    for (const Closing& c : list) {
        CloseQuietly(c.channel);
        QMRelease(c.channel);
    }
    list.clear();
}

}  // namespace

void NCHost::LogRoomMade(RoomRank rank, bool requestLost)
{
    const int limit = static_cast<int>(connectionLimit_.load());
    const bool silent = rank == RoomRank::kSilentHelloUnread || rank == RoomRank::kSilentSinceOpened;
    const char* why = rank == RoomRank::kClientGone       ? "whose client had hung up"
                      : rank == RoomRank::kStuckReply     ? "whose reply had not moved for a second"
                      : rank == RoomRank::kBegunOverShare ? "with a request begun, its process holding the most "
                                                            "places with requests begun,"
                      : silent                            ? "silent since it opened"
                                                          : "idle between requests";
    const char* lost = rank == RoomRank::kStuckReply                      ? "; its reply is lost"
                       : requestLost || rank == RoomRank::kBegunOverShare ? "; a request it had begun is lost"
                                                                          : "";
    const char* unread = rank == RoomRank::kSilentHelloUnread ? "; its hello unread" : "";
    // A loss is always told; the rest of a flood once a second.
    int32_t skipped = 0;
    if (!*lost && !roomLog_.Take(SteadySeconds(), skipped))
        return;
    QMRef<IQMString> line(IQMString::CreateFormatted(
        "NComm: closed a connection %s to let a new client in (%d open, the most allowed)%s%s", why, limit, unread,
        lost));
    if (skipped > 0)
        util::LogInfo("%@; %d more since the last such line", line.get(), static_cast<int>(skipped));
    else
        util::LogInfo("%@", line.get());
}

void NCHost::Watch()
{
    base::AutoReleaseScope pool;
    std::vector<RoomMade> room;
    std::vector<Closing> lateRequests, lateReplies;
    for (;;) {
        double requestLimit = 0;
        double writeLimit = 0;
        {
            thread::MonitorLock lock(this);
            room.swap(makingRoom_);
            if (watchedCount_ == 0 && room.empty()) {
                watching_ = false;
                lock.NotifyAll();  // WaitIdle waits for the watcher too
                return;
            }
            requestLimit = requestSeconds_.load();
            writeLimit = writeSeconds_.load();
            const double now = SteadySeconds();
            double next = now + 1;
            auto due = [&](Worker* w, double deadline, std::vector<Closing>& late, bool lost) {
                if (deadline > now) {
                    next = std::min(next, deadline);
                    return;
                }
                w->closedByHost_ = true;
                w->hostClosed_.store(true, std::memory_order_relaxed);
                late.push_back({QMRetain(w->channel_), lost});
            };
            for (Worker* w : workers_) {
                if (!w->watched_ || w->closedByHost_)
                    continue;
                if (w->writing_) {
                    due(w, w->lastWrite_ + writeLimit, lateReplies, true);
                } else if (w->reading_ && (!w->served_ || w->started_)) {
                    // Bytes that its worker has not come to read yet are a request sent.
                    if (!w->started_ && platform::ipc::BytesWaiting(w->channel_->Handle()) > 0)
                        continue;
                    due(w, (w->served_ ? w->lastBytes_ : w->since_) + requestLimit, lateRequests, w->started_);
                }
            }
            if (room.empty() && lateRequests.empty() && lateReplies.empty())
                lock.Wait(std::max(1u, static_cast<uint32_t>(std::ceil((next - now) * 1000))));
        }
        for (const RoomMade& made : room) {
            // Bytes that came after it was chosen are a request that nobody will answer.
            LogRoomMade(made.rank, platform::ipc::BytesWaiting(made.channel->Handle()) > 0);
            CloseQuietly(made.channel);
            QMRelease(made.channel);
        }
        room.clear();
        for (const Closing& c : lateRequests)
            util::LogInfo("NComm: closed a connection that sent no whole request within %g seconds%s", requestLimit,
                          c.lost ? "; the part of a request it sent is lost" : "");
        for (size_t i = 0; i < lateReplies.size(); ++i)
            util::LogInfo("NComm: closed a connection that did not read its reply for %g seconds; the rest of the "
                          "reply is lost",
                          writeLimit);
        CloseAll(lateRequests);
        CloseAll(lateReplies);
    }
}

void NCHost::WaitIdle()
{
    thread::MonitorLock lock(this);
    while (busy_.load(std::memory_order_relaxed) > 0 || watching_)
        lock.Wait();
}

bool NCHost::WaitIdleFor(double seconds)
{
    const double end = SteadySeconds() + seconds;
    thread::MonitorLock lock(this);
    for (;;) {
        if (busy_.load(std::memory_order_relaxed) == 0 && !watching_)
            return true;
        const double left = end - SteadySeconds();
        if (left <= 0)
            return false;
        lock.Wait(std::max(1u, static_cast<uint32_t>(std::ceil(left * 1000))));
    }
}

void NCHost::CloseConnections()
{
    CloseConnections(false);
}

void NCHost::CloseAllButReplies()
{
    CloseConnections(true);
}

void NCHost::CloseConnections(bool butReplies)
{
    // Shut down, not closed: each worker closes its own channel, and a channel that some
    // thread blocks in is woken all the same.
    thread::MonitorLock lock(this);
    closed_ = true;
    finishing_ = finishing_ || butReplies;
    for (Worker* w : workers_) {
        if (w->closedByHost_ || w->channelClosed_ || (butReplies && w->replying_))
            continue;
        w->closedByHost_ = true;
        w->hostClosed_.store(true, std::memory_order_relaxed);
        platform::ipc::ShutdownStream(w->channel_->Handle());
    }
    lock.NotifyAll();
}

void NCHost::FinishConnections()
{
    thread::MonitorLock lock(this);
    closed_ = true;
    finishing_ = true;
    for (Worker* w : workers_) {
        // Handled or answered: goes on to its reply. Not yet reading: stops before it does.
        if (w->closedByHost_ || w->channelClosed_ || !w->reading_)
            continue;
        w->closedByHost_ = true;
        w->hostClosed_.store(true, std::memory_order_relaxed);
        platform::ipc::ShutdownStream(w->channel_->Handle());
    }
    lock.NotifyAll();
}

void NCHost::CloseChannel(Worker* worker)
{
    // Under the monitor, so that CloseConnections never shuts down a descriptor that is
    // closed already (and may be another connection's by now).
    thread::MonitorLock lock(this);
    if (worker->channelClosed_)
        return;
    worker->channelClosed_ = true;
    CloseQuietly(worker->channel_);
}

void NCHost::ServeOrLog(int32_t number, const std::function<void()>& serve)
{
    try {
        serve();
    } catch (base::IQMException& e) {
        util::LogError("NComm: connection %d not served", static_cast<int>(number));
        LogException(e, util::kLogError);
    } catch (std::exception& e) {
        util::LogError("NComm: connection %d not served: %s", static_cast<int>(number), e.what());
    }
}

// A connection that cannot be started (its peer gone before the hello, no thread to
// be had) is logged and left; the others are served all the same, and the call
// returns only when every worker has ended.
void NCHost::Serve(data::IQMList* channels)
{
    if (!channels)
        base::QMNullPtr::Throw();
    {
        base::AutoReleaseScope pool;
        IQMType* first = channels->Get(0);
        for (int32_t i = 1; i < channels->Count(); ++i)
            ServeOrLog(i, [&] { ServeInThread(base::QMCast<io::IQMChannel>(channels->Get(i))); });
        ServeOrLog(0, [&] { ServeHere(base::QMCast<io::IQMChannel>(first)); });
    }
    WaitIdle();
}

void NCHost::ServeHere(io::IQMChannel* channel)
{
    if (!channel)
        base::QMNullPtr::Throw();
    Worker::Make(this, channel, INT32_MAX)->Run();
}

void NCHost::ServeInThread(io::IQMChannel* channel)
{
    ServeInThread(channel, INT32_MAX);
}

bool NCHost::ServeAccepted(io::IQMChannel* channel)
{
    return ServeInThread(channel, connectionLimit_.load());
}

bool NCHost::ServeInThread(io::IQMChannel* channel, int32_t limit)
{
    if (!channel)
        base::QMNullPtr::Throw();
    Worker* worker = Worker::Make(this, channel, limit);
    if (!worker) {
        bool closed = false;
        {
            thread::MonitorLock lock(this);
            closed = closed_;
        }
        int32_t skipped = 0;
        if (!closed && refusalLog_.Take(SteadySeconds(), skipped)) {
            if (skipped > 0)
                util::LogError("NComm: refused a connection: %d connections open, the most allowed; %d more since "
                               "the last such line",
                               static_cast<int>(limit), static_cast<int>(skipped));
            else
                util::LogError("NComm: refused a connection: %d connections open, the most allowed",
                               static_cast<int>(limit));
        }
        channel->Close();
        return false;
    }
    int32_t number = connectionNumber.fetch_add(1) + 1;
    QMRef<IQMString> name(IQMString::CreateFormatted("NCHost[%@ - %d]", delegate_, number));
    thread::IQMThread::Start(worker, name.get(), 0);
    return true;
}

void NCHost::SetConnectionLimit(int32_t limit)
{
    if (limit < 1)
        base::QMIllegalArgument::Throw("connection limit < 1");
    connectionLimit_.store(limit);
}

void NCHost::SetRequestTimeout(double seconds)
{
    if (!(seconds > 0))
        base::QMIllegalArgument::Throw("request timeout <= 0");
    requestSeconds_.store(seconds);
    thread::MonitorLock lock(this);
    lock.NotifyAll();
}

void NCHost::SetWriteTimeout(double seconds)
{
    if (!(seconds > 0))
        base::QMIllegalArgument::Throw("write timeout <= 0");
    writeSeconds_.store(seconds);
}

void NCHost::GreetAtAccept(io::IQMChannelServer* server)
{
    if (!server)
        base::QMNullPtr::Throw();
    base::AutoReleaseScope pool;
    QMRef<ByteSink> sink(new ByteSink());
    // The same bytes, in the same order, as a worker's own SendHello.
    sink->Write(io::kPreface, sizeof io::kPreface);
    io::IQMSerializer* serializer = io::IQMSerializer::Make(sink.get(), sink.get());
    serializer->Serialize(MakeHello());
    serializer->Flush();
    server->SetGreeting(sink->bytes.data(), static_cast<int32_t>(sink->bytes.size()));
    // What a greeted connection closed unserved gets instead of a reply.
    QMRef<ByteSink> refusal(new ByteSink());
    io::IQMSerializer* refusalWriter = io::IQMSerializer::Make(refusal.get(), refusal.get());
    refusalWriter->Serialize(
        MakeReply(ReplyKind::kFailure, data::IQMMap::MakeFromPairs(Literal("errReason"), Literal(kNotTakenReason),
                                                                   Literal("errWhy"), Literal(kNotTakenWhy), nullptr)));
    refusalWriter->Flush();
    server->SetRefusal(refusal->bytes.data(), static_cast<int32_t>(refusal->bytes.size()));
    std::lock_guard<std::mutex> lock(refusalMutex_);
    refusal_ = std::make_shared<const std::string>(std::move(refusal->bytes));
}

std::shared_ptr<const std::string> NCHost::Refusal()
{
    std::lock_guard<std::mutex> lock(refusalMutex_);
    return refusal_;
}

void NCHost::AcceptInThread(io::IQMChannelServer* server)
{
    if (!server)
        base::QMNullPtr::Throw();
    QMRef<Server> body(new Server(this, server));
    QMRef<IQMString> name(IQMString::CreateFormatted("NCHost[%@ - %@]", delegate_, server));
    thread::IQMThread::Start(body.get(), name.get(), 0);
}

void NCHost::HandleRequest(Request* request)
{
    static IQMString* const ping = Literal("NCOMM_PING");
    if (ping->Equals(request->Name()))
        return;
    // Whatever a handler throws is that request's failure, never the process's end.
    try {
        delegate_->Handle(request);
    } catch (base::IQMException& e) {
        request->SetError(e);
    } catch (std::exception& e) {
        QMRef<IQMString> why(IQMString::CreateFormatted("%s", base::FailureText(e)));
        request->SetFailure(Literal(base::FailureReason(e)), why.get());
    } catch (...) {
        SetUnknownFailure(request, std::current_exception());
    }
    // The client sees only a status; the one running the service sees the failure too.
    if (!request->Ok()) {
        data::IQMMap* result = request->Result();
        util::LogDebug("Request \"%@\" failed: %@: %@", request->Name(), result->Get(Literal("errReason")),
                       result->Get(Literal("errWhy")));
    }
}

void NCHost::SetUnknownFailure(Request* request, std::exception_ptr error)
{
    IQMString* reason = nullptr;
    IQMString* why = nullptr;
    try {
        if (delegate_->DescribeException(error, reason, why)) {
            request->SetFailure(reason, why);
            return;
        }
    } catch (...) {
        // A description that fails itself must not cost the client its reply.
    }
    request->SetFailure(Literal("the operation failed"), Literal("an exception of an unknown kind"));
}

// ---- request

NCHost::Request* NCHost::Request::Create(Worker* worker, IQMString* name, data::IQMMap* arguments)
{
    QMRef<IQMString> nameCopy(name->Copy());
    QMRef<data::IQMMap> argumentsCopy(arguments->Copy());
    QMRef<data::MutableMap> result(data::MutableMap::Create(0));
    auto* request = new Request(worker, nameCopy.get(), argumentsCopy.get(), result.get());
    nameCopy.Detach();
    argumentsCopy.Detach();
    result.Detach();
    return request;
}

NCHost::Request::Request(Worker* worker, IQMString* name, data::IQMMap* arguments, data::IQMMutableMap* result)
    : worker_(worker), name_(name), arguments_(arguments), result_(result), taskName_(IQMString::Empty())
{
}

NCHost::Request::~Request()
{
    QMRelease(taskName_);
    QMRelease(result_);
    QMRelease(arguments_);
    QMRelease(name_);
}

INCHost* NCHost::Request::Host()
{
    return worker_->Owner();
}

void NCHost::Request::SetFailure(IQMString* reason, IQMString* why)
{
    result_->Clear();
    result_->Add(Literal("errReason"), OrEmpty(reason));
    result_->Add(Literal("errWhy"), OrEmpty(why));
    ok_ = false;
}

void NCHost::Request::SetError(base::IQMException& exception)
{
    auto* named = dynamic_cast<NCException*>(&exception);
    IQMString* kind = Literal(base::FailureReason(exception));
    IQMString* message = exception.Message();
    SetFailure(named ? named->Why() : kind, message && message->Length() > 0 ? message : kind);
}

void NCHost::Request::SetProgress(IQMString* taskName, double progress)
{
    if (!taskName)
        base::QMNullPtr::Throw();
    if (!(progress >= 0 && progress <= 1))
        base::QMIllegalArgument::Throw("NComm: Bad progress value: %f", progress);
    QMRef<IQMString> copy(taskName->Copy());
    std::lock_guard<std::mutex> lock(worker_->writeMutex_);
    QMRelease(taskName_);
    taskName_ = copy.Detach();
    progress_ = progress;
    double now = worker_->Owner()->Now();
    if (now - lastSent_ <= kProgressInterval)
        return;
    lastSent_ = now;
    data::IQMMap* body = data::IQMMap::MakeFromPairs(Literal("taskname"), taskName_, Literal("progress"),
                                                     data::IQMNumber::MakeDouble(progress_), nullptr);
    worker_->FinishProbe();
    io::IQMSerializer* serializer = worker_->Serializer();
    serializer->Serialize(MakeReply(ReplyKind::kProgress, body));
    serializer->Flush();
}

bool NCHost::Request::ClientGone()
{
    if (worker_->ClosedByHost() || platform::ipc::PeerHasClosed(worker_->Channel()->Handle()))
        return true;
    try {
        worker_->ProbeClient(this);
    } catch (...) {
        // Page threads ask too, where nothing may escape; a probe that could not be made
        // (no memory) only leaves a closed client to show at a later one.
    }
    return false;
}

// ---- worker

NCHost::Worker* NCHost::Worker::Make(NCHost* host, io::IQMChannel* channel, int32_t limit)
{
    QMRef<Worker> worker(new Worker(host, channel));
    // Connections that an accept loop took are watched; a parent's are trusted.
    const bool watched = limit != INT32_MAX;
    auto* pipe = dynamic_cast<io::WinNamedPipe*>(channel);
    const bool greeted = pipe && pipe->Greeted();
    worker->helloOut_ = greeted;
    if (watched) {
        worker->peerProcess_ = platform::ipc::PeerProcess(channel->Handle());
        // The request time runs from the connect, not from the turn this connection got.
        worker->waited_ = platform::ipc::TakeSecondsSinceAccepted(channel->Handle());
    }
    worker->tcp_ = platform::ipc::IsTcpStream(channel->Handle());
    if (!host->RaiseBusy(worker.get(), limit, watched)) {
        // Before the worker goes (and closes the channel): its client may have read the
        // hello and sent a whole request already, and closed with that unread the
        // connection would end in a reset that leaves the client unsure whether its
        // request was taken.
        if (auto* pipe = dynamic_cast<io::WinNamedPipe*>(channel)) {
            std::shared_ptr<const std::string> refusal = pipe->Greeted() ? host->Refusal() : nullptr;
            platform::ipc::RefuseUnread(channel->Handle(), refusal ? *refusal : std::string());
        }
        return nullptr;
    }
    io::IQMChannel* stream = channel;
    if (watched) {
        Worker* raw = worker.get();
        stream = QMAutoRelease(new WatchedChannel(
            channel, [raw] { raw->host_->NoteBytes(raw); },
            [raw](bool writing) { raw->host_->NoteWriting(raw, writing); }, [raw] { return raw->ClosedByHost(); }));
    }
    auto* reader = io::IQMBufferedReader::Make(stream, kBufferSize);
    worker->reader_ = dynamic_cast<io::BufferedReader*>(reader);
    worker->writer_ = io::IQMBufferedWriter::Make(stream, kBufferSize);
    worker->serializer_ = io::Serializer::Create(reader, worker->writer_);
    if (greeted)
        return QMAutoRelease(worker.Detach());
    if (watched)
        worker->helloPending_ = true;
    else
        worker->SendHello();
    return QMAutoRelease(worker.Detach());
}

void NCHost::Worker::SendHello()
{
    base::AutoReleaseScope pool;
    writer_->Write(io::kPreface, sizeof io::kPreface);
    serializer_->Serialize(MakeHello());
    serializer_->Flush();
}

NCHost::Worker::Worker(NCHost* host, io::IQMChannel* channel) : host_(QMRetain(host)), channel_(QMRetain(channel)) {}

NCHost::Worker::~Worker()
{
    host_->CloseChannel(this);
    host_->Forget(this);
    QMRelease(serializer_);
    QMRelease(channel_);
    QMRelease(host_);
}

void NCHost::Worker::Run()
{
    if (helloPending_) {
        helloPending_ = false;
        // Marked before it goes: once written, the socket itself tells whether it was read.
        host_->NoteHelloOut(this);
        try {
            SendHello();
            host_->NoteHelloLanded(this);
        } catch (...) {
            host_->NoteHelloLanded(this);
            // Gone before its hello, or closed to make room: nothing to serve, nothing
            // worth a line (a flood would write thousands).
            host_->CloseChannel(this);
            return;
        }
    }
    IDelegate* delegate = host_->Delegate();
    delegate->ThreadStart();
    try {
        while (ServeOne()) {}
    } catch (base::IQMException& e) {
        delegate->OnError(e);
    } catch (std::exception& e) {
        // Memory exhaustion while reading a request, for one: that connection ends.
        util::LogError("NComm error in thread \"%@\": %s", thread::IQMThread::Current()->Name(), e.what());
    } catch (...) {
        // Whatever the delegate's hooks let out ends this connection, not the process.
        util::LogError("NComm error in thread \"%@\": <Uncaught exception>", thread::IQMThread::Current()->Name());
    }
    // The peer learns at once that the conversation is over.
    host_->CloseChannel(this);
    delegate->ThreadEnd();
}

bool NCHost::Worker::ServeOne()
{
    base::AutoReleaseScope pool;
    IQMType* value = nullptr;
    if (!host_->BeginReading(this, reader_ && reader_->Buffered() > 0))
        return false;
    try {
        value = serializer_->Deserialize();
    } catch (io::QMValueRefused& refusal) {
        if (!host_->BeginHandling(this))
            return false;
        return Refuse(refusal);
    }
    // A connection closed to make room or for its time may still have read a request
    // whole; nobody would get the reply.
    if (!host_->BeginHandling(this))
        return false;
    if (auto* list = dynamic_cast<data::IQMList*>(value)) {
        auto* name = base::QMCast<IQMString>(list->Get(0));
        auto* arguments = base::QMCast<data::IQMMap>(list->Get(1));
        Request* request = QMAutoRelease(Request::Create(this, name, arguments));
        host_->HandleRequest(request);
        return Reply(request);
    }
    if (dynamic_cast<data::IQMNull*>(value)) {
        util::LogInfo("QMNative received 'End of Transmission'.");
        return false;
    }
    base::QMException::ThrowFormat("QMNative bad request: %@", value);
}

bool NCHost::Worker::Refuse(base::IQMException& refusal)
{
    QMRef<data::MutableMap> none(data::MutableMap::Create(0));
    Request* request = QMAutoRelease(Request::Create(this, IQMString::Empty(), none.get()));
    try {
        host_->Delegate()->Refuse(request, refusal);
    } catch (base::IQMException& e) {
        request->SetError(e);
    }
    if (request->Ok())
        request->SetError(refusal);  // a refused request never succeeds
    util::LogDebug("Request refused: %@: %@", request->Result()->Get(Literal("errReason")),
                   request->Result()->Get(Literal("errWhy")));
    return Reply(request);
}

void NCHost::Worker::ProbeClient(Request* request)
{
    if (!tcp_)
        return;
    // A page thread must not wait for the request thread's write to a slow client.
    std::unique_lock<std::mutex> lock(writeMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    const int fd = channel_->Handle();
    if (!platform::ipc::PeerEndedSending(fd))
        return;
    const double now = SteadySeconds();
    // The first probe waits a period too: a quick request of a half-closed client gets
    // its reply alone, as before.
    if (probeDue_ == 0)
        probeDue_ = now + kProbeSeconds;
    if (now < probeDue_)
        return;
    probeDue_ = now + kProbeSeconds;
    if (probeLeft_.empty()) {
        // Room for a whole message is sure only when nothing sent is still unacknowledged.
        if (platform::ipc::SentNotYetRead(fd) > 0)
            return;
        base::AutoReleaseScope pool;
        data::IQMMap* body = data::IQMMap::MakeFromPairs(Literal("taskname"), request->taskName_, Literal("progress"),
                                                         data::IQMNumber::MakeDouble(request->progress_), nullptr);
        QMRef<ByteSink> sink(new ByteSink());
        io::IQMSerializer* serializer = io::IQMSerializer::Make(sink.get(), sink.get());
        serializer->Serialize(MakeReply(ReplyKind::kProgress, body));
        serializer->Flush();
        probeLeft_ = std::move(sink->bytes);
    }
    // A failure is a closed client's reset, which PeerHasClosed sees from now on.
    const int sent = platform::ipc::SendWithoutWaiting(fd, probeLeft_.data(), static_cast<int>(probeLeft_.size()));
    if (sent > 0)
        probeLeft_.erase(0, static_cast<size_t>(sent));
}

void NCHost::Worker::FinishProbe()
{
    if (probeLeft_.empty())
        return;
    writer_->Write(probeLeft_.data(), static_cast<int32_t>(probeLeft_.size()));
    probeLeft_.clear();
}

bool NCHost::Worker::Reply(Request* request)
{
    if (ClosedByHost())
        return false;  // nobody to answer: the handler may have stopped for that
    host_->NoteReplying(this, true);
    struct Replied {
        Worker* worker;
        ~Replied() { worker->host_->NoteReplying(worker, false); }
    } replied{this};
    std::lock_guard<std::mutex> lock(writeMutex_);
    try {
        FinishProbe();
        serializer_->Serialize(MakeReply(request->Ok() ? ReplyKind::kOk : ReplyKind::kFailure, request->Result()));
        serializer_->Flush();
        return true;
    } catch (base::IQMException& e) {
        if (ClosedByHost())
            return false;  // the host said why when it closed the connection
        if (!PeerGone(e, channel_))
            throw;
        util::LogInfo("NComm: the client hung up before the reply to \"%@\"", request->Name());
        return false;
    }
}

// ---- accept loop

NCHost::Server::Server(NCHost* host, io::IQMChannelServer* server) : host_(QMRetain(host)), server_(QMRetain(server)) {}

NCHost::Server::~Server()
{
    QMRelease(server_);
    QMRelease(host_);
}

void NCHost::Server::Run()
{
    try {
        base::AutoReleaseScope pool;
        host_->GreetAtAccept(server_);
    } catch (base::IQMException& e) {
        // Without the greeting each worker sends the hello itself.
        LogException(e, util::kLogError);
    }
    while (server_->IsOpen()) {
        base::AutoReleaseScope pool;
        try {
            host_->ServeAccepted(server_->Accept());
        } catch (base::IQMException& e) {
            if (server_->IsOpen())
                LogException(e, util::kLogError);
        }
    }
}

}  // namespace qmfoundation::ncomm
