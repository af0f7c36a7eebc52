#include "foundation/ncomm/NCHost.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <typeinfo>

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

void NCHost::RaiseBusy()
{
    thread::MonitorLock lock(this);
    busy_.fetch_add(1, std::memory_order_relaxed);
}

void NCHost::LowerBusy()
{
    thread::MonitorLock lock(this);
    if (busy_.fetch_sub(1, std::memory_order_relaxed) - 1 <= 0)
        lock.NotifyAll();
}

void NCHost::WaitIdle()
{
    thread::MonitorLock lock(this);
    while (busy_.load(std::memory_order_relaxed) > 0)
        lock.Wait();
}

void NCHost::Serve(data::IQMList* channels)
{
    if (!channels)
        base::QMNullPtr::Throw();
    {
        base::AutoReleaseScope pool;
        for (int32_t i = 1; i < channels->Count(); ++i)
            ServeInThread(base::QMCast<io::IQMChannel>(channels->Get(i)));
        ServeHere(base::QMCast<io::IQMChannel>(channels->Get(0)));
    }
    WaitIdle();
}

void NCHost::ServeHere(io::IQMChannel* channel)
{
    if (!channel)
        base::QMNullPtr::Throw();
    Worker::Make(this, channel)->Run();
}

void NCHost::ServeInThread(io::IQMChannel* channel)
{
    if (!channel)
        base::QMNullPtr::Throw();
    int32_t number = connectionNumber.fetch_add(1) + 1;
    Worker* worker = Worker::Make(this, channel);
    QMRef<IQMString> name(IQMString::CreateFormatted("NCHost[%@ - %d]", delegate_, number));
    thread::IQMThread::Start(worker, name.get(), 0);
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
        QMRef<IQMString> why(IQMString::CreateFormatted("%s", e.what()));
        request->SetFailure(impl::ClassNameOf(typeid(e)), why.get());
    } catch (...) {
        request->SetFailure(Literal("<Uncaught exception>"), Literal("<Uncaught exception>"));
    }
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
    IQMString* reason = named ? named->Why() : impl::ClassNameOf(typeid(exception));
    SetFailure(reason, exception.Message());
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
    double now = CurrentTime();
    if (now - lastSent_ <= kProgressInterval)
        return;
    lastSent_ = now;
    data::IQMMap* body = data::IQMMap::MakeFromPairs(Literal("taskname"), taskName_, Literal("progress"),
                                                     data::IQMNumber::MakeDouble(progress_), nullptr);
    IQMType* items[2] = {data::IQMNumber::MakeInt32(2), body};
    io::IQMSerializer* serializer = worker_->Serializer();
    serializer->Serialize(data::IQMList::Make(2, items));
    serializer->Flush();
}

bool NCHost::Request::ClientGone()
{
    return platform::ipc::PeerHasClosed(worker_->Channel()->Handle());
}

// ---- worker

NCHost::Worker* NCHost::Worker::Make(NCHost* host, io::IQMChannel* channel)
{
    QMRef<Worker> worker(new Worker(host, channel));
    io::IQMChannel* reader = io::IQMBufferedReader::Make(channel, kBufferSize);
    io::IQMChannel* writer = io::IQMBufferedWriter::Make(channel, kBufferSize);
    writer->Write(io::kPreface, sizeof io::kPreface);
    worker->serializer_ = io::Serializer::Create(reader, writer);
    host->RaiseBusy();
    worker->counted_ = true;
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
    }
    if (counted_)
        host_->LowerBusy();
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
    IQMType* value = serializer_->Deserialize();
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

void NCHost::Worker::Reply(Request* request)
{
    IQMType* items[2] = {data::IQMNumber::MakeInt32(request->Ok() ? 0 : 1), request->Result()};
    serializer_->Serialize(data::IQMList::Make(2, items));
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
            host_->ServeInThread(server_->Accept());
        } catch (base::IQMException& e) {
            if (server_->IsOpen())
                e.Log(util::kLogError);
        }
    }
}

}  // namespace qmfoundation::ncomm
