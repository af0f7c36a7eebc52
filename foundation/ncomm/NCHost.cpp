#include "foundation/ncomm/NCHost.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>

#include "foundation/base/AutoReleasePool.h"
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

// The connection as the serializer reads it: tells the host when bytes come, so that a
// request begun is timed from its first byte. Writes and the rest go straight through.
class WatchedChannel final : public util::QMRefCountT<io::IQMChannel> {
public:
    WatchedChannel(io::IQMChannel* channel, std::function<void()> onBytes)
        : channel_(QMRetain(channel)), onBytes_(std::move(onBytes))
    {
    }
    int32_t Read(void* buffer, int32_t length) override
    {
        int32_t got = channel_->Read(buffer, length);
        if (got > 0)
            onBytes_();
        return got;
    }
    int32_t Write(const void* buffer, int32_t length) override { return channel_->Write(buffer, length); }
    void Flush() override { channel_->Flush(); }
    void Close() override { channel_->Close(); }
    int Handle() override { return channel_->Handle(); }

private:
    ~WatchedChannel() override { QMRelease(channel_); }
    io::IQMChannel* channel_;
    std::function<void()> onBytes_;
};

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
    exception.Log(util::kLogError);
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

bool NCHost::RaiseBusy(Worker* worker, int32_t limit, bool watched, io::IQMChannel*& evicted)
{
    evicted = nullptr;
    bool startWatcher = false;
    {
        thread::MonitorLock lock(this);
        if (busy_.load(std::memory_order_relaxed) >= limit) {
            // The place of the connection idle longest: one silent since it opened or
            // since its last reply before one that has begun a request.
            Worker* idlest = nullptr;
            auto idleSince = [](const Worker* w) {
                return w->started_ ? std::numeric_limits<double>::max() / 2 + w->lastBytes_ : w->since_;
            };
            if (watched) {
                for (Worker* w : watched_) {
                    if (w->reading_ && w->counted_ && !w->closedByHost_ &&
                        (!idlest || idleSince(w) < idleSince(idlest)))
                        idlest = w;
                }
            }
            if (!idlest)
                return false;
            idlest->closedByHost_ = true;
            idlest->counted_ = false;  // its place goes to the new worker
            evicted = QMRetain(idlest->channel_);
        } else {
            busy_.fetch_add(1, std::memory_order_relaxed);
        }
        worker->counted_ = true;
        if (watched) {
            worker->watched_ = true;
            worker->reading_ = true;  // waiting for its first request from the start
            worker->since_ = SteadySeconds();
            watched_.push_back(worker);
            startWatcher = !watching_;
            watching_ = true;
            lock.NotifyAll();
        }
    }
    if (startWatcher) {
        base::AutoReleaseScope pool;
        QMRef<Watcher> body(new Watcher(this));
        QMRef<IQMString> name(IQMString::CreateFormatted("NCHost[%@ - watcher]", delegate_));
        try {
            thread::IQMThread::Start(body.get(), name.get(), 0);
        } catch (...) {
            // Without a watcher no time-out holds, but the connection limit still makes room.
            thread::MonitorLock lock(this);
            watching_ = false;
            throw;
        }
    }
    return true;
}

void NCHost::Forget(Worker* worker)
{
    thread::MonitorLock lock(this);
    if (worker->watched_) {
        auto it = std::find(watched_.begin(), watched_.end(), worker);
        if (it != watched_.end())
            watched_.erase(it);
        worker->watched_ = false;
    }
    if (worker->counted_) {
        worker->counted_ = false;
        busy_.fetch_sub(1, std::memory_order_relaxed);
    }
    lock.NotifyAll();
}

void NCHost::BeginReading(Worker* worker, bool started)
{
    thread::MonitorLock lock(this);
    double now = SteadySeconds();
    worker->reading_ = true;
    if (worker->served_)
        worker->since_ = now;
    worker->started_ = started;
    worker->lastBytes_ = now;
    if (started)
        lock.NotifyAll();  // the watcher has a new time to keep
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

void NCHost::Watch()
{
    base::AutoReleaseScope pool;
    std::vector<io::IQMChannel*> late;
    for (;;) {
        double limit = 0;
        {
            thread::MonitorLock lock(this);
            if (watched_.empty()) {
                watching_ = false;
                lock.NotifyAll();  // WaitIdle waits for the watcher too
                return;
            }
            limit = requestSeconds_.load();
            double now = SteadySeconds();
            double next = now + 1;
            for (Worker* w : watched_) {
                if (!w->reading_ || w->closedByHost_ || (w->served_ && !w->started_))
                    continue;
                double deadline = (w->served_ ? w->lastBytes_ : w->since_) + limit;
                if (deadline <= now) {
                    w->closedByHost_ = true;
                    late.push_back(QMRetain(w->channel_));
                } else {
                    next = std::min(next, deadline);
                }
            }
            if (late.empty())
                lock.Wait(std::max(1u, static_cast<uint32_t>(std::ceil((next - now) * 1000))));
        }
        for (io::IQMChannel* channel : late) {
            util::LogInfo("NComm: closed a connection that sent no whole request within %g seconds", limit);
            try {
                channel->Close();
            } catch (base::IQMException&) {
            }
            QMRelease(channel);
        }
        late.clear();
    }
}

void NCHost::WaitIdle()
{
    thread::MonitorLock lock(this);
    while (busy_.load(std::memory_order_relaxed) > 0 || watching_)
        lock.Wait();
}

void NCHost::ServeOrLog(int32_t number, const std::function<void()>& serve)
{
    try {
        serve();
    } catch (base::IQMException& e) {
        util::LogError("NComm: connection %d not served", static_cast<int>(number));
        e.Log(util::kLogError);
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
        util::LogError("NComm: refused a connection: %d connections open, the most allowed", static_cast<int>(limit));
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
    QMRelease(taskName_);
    taskName_ = copy.Detach();
    progress_ = progress;
    double now = worker_->Owner()->Now();
    if (now - lastSent_ <= kProgressInterval)
        return;
    lastSent_ = now;
    data::IQMMap* body = data::IQMMap::MakeFromPairs(Literal("taskname"), taskName_, Literal("progress"),
                                                     data::IQMNumber::MakeDouble(progress_), nullptr);
    io::IQMSerializer* serializer = worker_->Serializer();
    serializer->Serialize(MakeReply(ReplyKind::kProgress, body));
    serializer->Flush();
}

bool NCHost::Request::ClientGone()
{
    return platform::ipc::PeerHasClosed(worker_->Channel()->Handle());
}

// ---- worker

NCHost::Worker* NCHost::Worker::Make(NCHost* host, io::IQMChannel* channel, int32_t limit)
{
    QMRef<Worker> worker(new Worker(host, channel));
    // Connections that an accept loop took are watched; a parent's are trusted.
    const bool watched = limit != INT32_MAX;
    io::IQMChannel* evicted = nullptr;
    if (!host->RaiseBusy(worker.get(), limit, watched, evicted))
        return nullptr;
    if (evicted) {
        util::LogInfo("NComm: closed the connection idle longest to let a new client in (%d open, the most allowed)",
                      static_cast<int>(limit));
        try {
            evicted->Close();
        } catch (base::IQMException&) {
        }
        QMRelease(evicted);
    }
    io::IQMChannel* source = channel;
    if (watched) {
        Worker* raw = worker.get();
        source = QMAutoRelease(new WatchedChannel(channel, [raw] { raw->host_->NoteBytes(raw); }));
    }
    auto* reader = io::IQMBufferedReader::Make(source, kBufferSize);
    worker->reader_ = dynamic_cast<io::BufferedReader*>(reader);
    io::IQMChannel* writer = io::IQMBufferedWriter::Make(channel, kBufferSize);
    writer->Write(io::kPreface, sizeof io::kPreface);
    worker->serializer_ = io::Serializer::Create(reader, writer);
    worker->serializer_->Serialize(MakeHello());
    worker->serializer_->Flush();
    return QMAutoRelease(worker.Detach());
}

NCHost::Worker::Worker(NCHost* host, io::IQMChannel* channel) : host_(QMRetain(host)), channel_(QMRetain(channel)) {}

NCHost::Worker::~Worker()
{
    try {
        channel_->Close();
    } catch (...) {
        // A destructor cannot pass it on, and the channel is done with either way.
    }
    host_->Forget(this);
    QMRelease(serializer_);
    QMRelease(channel_);
    QMRelease(host_);
}

void NCHost::Worker::Run()
{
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
    try {
        channel_->Close();
    } catch (base::IQMException&) {
    }
    delegate->ThreadEnd();
}

bool NCHost::Worker::ServeOne()
{
    base::AutoReleaseScope pool;
    IQMType* value = nullptr;
    host_->BeginReading(this, reader_ && reader_->Buffered() > 0);
    try {
        value = serializer_->Deserialize();
    } catch (io::QMValueRefused& refusal) {
        if (!host_->BeginHandling(this))
            return false;
        Refuse(refusal);
        return true;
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
        Reply(request);
        return true;
    }
    if (dynamic_cast<data::IQMNull*>(value)) {
        util::LogInfo("QMNative received 'End of Transmission'.");
        return false;
    }
    base::QMException::ThrowFormat("QMNative bad request: %@", value);
}

void NCHost::Worker::Refuse(base::IQMException& refusal)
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
    Reply(request);
}

void NCHost::Worker::Reply(Request* request)
{
    serializer_->Serialize(MakeReply(request->Ok() ? ReplyKind::kOk : ReplyKind::kFailure, request->Result()));
    serializer_->Flush();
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
    while (server_->IsOpen()) {
        base::AutoReleaseScope pool;
        try {
            host_->ServeAccepted(server_->Accept());
        } catch (base::IQMException& e) {
            if (server_->IsOpen())
                e.Log(util::kLogError);
        }
    }
}

}  // namespace qmfoundation::ncomm
