#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <future>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/base/Exceptions.h"
#include "foundation/base/SystemError.h"
#include "foundation/data/Data.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/io/Buffered.h"
#include "foundation/io/NamedPipe.h"
#include "foundation/io/Serializer.h"
#include "foundation/ncomm/NCHost.h"
#include "foundation/thread/Thread.h"
#include "platform/ipc/LocalSocket.h"
#include "tests/foundation/ValueTestSupport.h"
#include "tests/foundation/CaptureLog.h"

namespace {

using namespace qmfoundation;
using kvtest::Str;
using kvtest::Utf8;

// A family of exceptions from outside the foundation that the delegate knows, and one
// that nobody knows.
struct ForeignError {
    std::string text;
};
struct UnknownThing {};

// The clock of the progress throttle: the handler moves it on instead of waiting.
std::atomic<double> fakeNow{1000.0};
double FakeClock()
{
    return fakeNow.load();
}

// Handles "fail" (NCException), "badcast", "std", "length", "nomemory", "range", "null",
// "index", "partial" (a result, then a throw),
// "foreign" and "unknown" (exceptions of no foundation or standard class), "progress"
// and anything else by echoing its arguments.
class TestDelegate final : public util::QMRefCountT<ncomm::INCHost::IDelegate> {
public:
    data::IQMString* Name() override { return Str("TestDelegate"); }
    void ThreadStart() override
    {
        ++starts;
        // A worker far from its first read, as on a busy machine, while the test holds it.
        std::unique_lock<std::mutex> lock(mutex);
        startGate.wait(lock, [this] { return !holdStarts; });
    }
    void ThreadEnd() override { ++ends; }
    void Handle(ncomm::INCHost::IRequest* request) override
    {
        ++handled;
        {
            std::lock_guard<std::mutex> lock(mutex);
            threadNames.insert(Utf8(thread::IQMThread::Current()->Name()));
        }
        std::string name = Utf8(request->Name());
        if (name == "fail")
            ncomm::NCException::ThrowFormat(Str("kVantorIO_BadRequest"), "Unknown function: %@", Str("foo"));
        if (name == "badcast")
            base::QMCast<data::IQMList>(Str("not a list"));
        if (name == "std")
            throw std::runtime_error("plain failure");
        if (name == "length")
            std::string().reserve(std::string().max_size() + 1);
        if (name == "nomemory")
            throw std::bad_alloc();
        if (name == "range")
            (void)std::vector<int>().at(3);
        if (name == "null")
            base::QMNullPtr::Throw();
        if (name == "index")
            (void)data::IQMList::MakeWithObjects(nullptr)->Get(2);
        if (name == "foreign")
            throw ForeignError{"disk on fire"};
        if (name == "unknown")
            throw UnknownThing{};
        if (name == "partial") {
            request->Result()->Put(Str("thumbnails"), Str("x"));
            base::QMIllegalState::Throw("late failure");
        }
        if (name == "untilgone") {
            // Reports the connection open, then waits (bounded) for the client to close it.
            aliveAtStart = !request->ClientGone();
            started.set_value();
            for (int i = 0; i < 100000 && !request->ClientGone(); ++i)
                usleep(100);
            goneSeen = request->ClientGone();
            return;
        }
        if (name == "hold") {
            // Busy with a request until the test lets go.
            ++holding;
            std::unique_lock<std::mutex> lock(mutex);
            letGo.wait(lock, [this] { return released.load(); });
            return;
        }
        if (name == "progress") {
            request->SetProgress(Str("t"), 0.0);
            request->SetProgress(Str("t"), 0.5);
            fakeNow = fakeNow + 0.25;
            request->SetProgress(Str("t"), 0.75);
            try {
                request->SetProgress(Str("t"), 1.5);
            } catch (const base::QMIllegalArgument& e) {
                request->Result()->Put(Str("refused"), e.Message());
            }
            return;
        }
        auto* entries = request->Arguments()->Iterator();
        data::IQMMap::Entry entry{};
        while (entries->HasNext()) {
            entries->Next(&entry);
            request->Result()->Put(entry.key, entry.value);
        }
    }

    bool DescribeException(std::exception_ptr error, data::IQMString*& reason, data::IQMString*& why) override
    {
        try {
            std::rethrow_exception(error);
        } catch (const ForeignError& e) {
            reason = Str("ForeignError");
            why = Str(e.text.c_str());
            return true;
        } catch (...) {
            return false;
        }
    }

    std::atomic<int> starts{0}, ends{0}, handled{0};
    std::atomic<bool> aliveAtStart{false}, goneSeen{false};
    std::atomic<int> holding{0};
    std::atomic<bool> released{false};
    std::condition_variable letGo;
    void LetGo()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        letGo.notify_all();
    }
    void HoldStarts(bool hold)
    {
        std::lock_guard<std::mutex> lock(mutex);
        holdStarts = hold;
        startGate.notify_all();
    }
    bool holdStarts = false;  // under the mutex
    std::condition_variable startGate;
    std::promise<void> started;
    std::mutex mutex;
    std::set<std::string> threadNames;
};

// The client's end of one connection: a socket pair whose other end the host serves.
class Client {
public:
    Client()
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        serverEnd_ = io::WinNamedPipe::Create(fds[0], Str("host-test"));
        clientEnd_ = io::WinNamedPipe::Create(fds[1], Str("client"));
        clientEnd_->SetTimeout(10);
        reader_ = QMRetain(io::IQMBufferedReader::Make(clientEnd_, 4096));
        writer_ = QMRetain(io::IQMBufferedWriter::Make(clientEnd_, 4096));
        serializer_ = QMRetain(io::IQMSerializer::Make(reader_, writer_));
    }
    ~Client()
    {
        QMRelease(serializer_);
        QMRelease(writer_);
        QMRelease(reader_);
        QMRelease(clientEnd_);
        QMRelease(serverEnd_);
    }
    io::IQMChannel* ServerEnd() { return serverEnd_; }
    std::string ReadPreface()
    {
        char preface[8];
        io::ReadFully(reader_, preface, 8);
        return std::string(preface, 8);
    }
    data::IQMMap* ReadHello()
    {
        EXPECT_EQ(ReadPreface(), std::string("QMNC\0\0\0\xC8", 8));
        return dynamic_cast<data::IQMMap*>(serializer_->Deserialize());
    }
    void Send(IQMType* value)
    {
        serializer_->Serialize(value);
        serializer_->Flush();
    }
    void Call(const char* name, data::IQMMap* arguments = nullptr)
    {
        IQMType* items[2] = {Str(name), arguments ? arguments : data::IQMMap::MakeFromPairs(nullptr)};
        Send(data::IQMList::Make(2, items));
    }
    data::IQMList* Receive() { return dynamic_cast<data::IQMList*>(serializer_->Deserialize()); }
    // True when the host closed the connection without another message.
    bool Ended()
    {
        char c;
        return reader_->Read(&c, 1) == 0;
    }
    void CloseSide() { clientEnd_->Close(); }
    // Reads straight from the socket, past the serializer; 0 at the end.
    int32_t ReadRaw(void* buffer, int32_t length) { return clientEnd_->Read(buffer, length); }
    // Reads until the host closes; answers the bytes read.
    int32_t Drain()
    {
        char piece[65536];
        int32_t total = 0;
        for (int32_t n; (n = ReadRaw(piece, sizeof piece)) > 0;)
            total += n;
        return total;
    }
    // True when more than the hello waits to be read (a reply is on its way and, past what
    // the socket holds, stuck), within the time.
    bool ReplyWaiting(int timeoutMs)
    {
        char peek[32768];
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            if (recv(clientEnd_->Handle(), peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT) == ssize_t(sizeof peek))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void SendBytes(const void* bytes, int32_t length) { clientEnd_->Write(bytes, length); }

private:
    io::WinNamedPipe* serverEnd_;
    io::WinNamedPipe* clientEnd_;
    io::IQMChannel* reader_;
    io::IQMChannel* writer_;
    io::IQMSerializer* serializer_;
};

int32_t Status(data::IQMList* reply)
{
    return dynamic_cast<data::IQMNumber*>(reply->Get(0))->IntValue();
}

data::IQMMap* Body(data::IQMList* reply)
{
    return dynamic_cast<data::IQMMap*>(reply->Get(1));
}

std::string Text(data::IQMMap* map, const char* key)
{
    return Utf8(dynamic_cast<data::IQMString*>(map->Get(Str(key))));
}

class HostTest : public kvtest::PoolTest {
protected:
    HostTest() : delegate_(new TestDelegate()), host_(QMRetain(ncomm::INCHost::Make(delegate_))) {}
    ~HostTest() override
    {
        host_->WaitIdle();
        QMRelease(host_);
        QMRelease(delegate_);
    }
    void ServeInThread(Client& client)
    {
        base::AutoReleaseScope pool;
        host_->ServeInThread(client.ServerEnd());
    }

    TestDelegate* delegate_;
    ncomm::INCHost* host_;
};

TEST_F(HostTest, HelloPingAndEndOfTransmission)
{
    kvtest::CaptureScope log(4);
    EXPECT_EQ(host_->BusyCount(), 0);
    Client client;
    ServeInThread(client);
    data::IQMMap* hello = client.ReadHello();
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->Count(), 4);
    EXPECT_TRUE(hello->Get(Str("version"))->Equals(data::IQMNumber::MakeInt32(200)));
    EXPECT_TRUE(hello->Get(Str("protocol"))->Equals(data::IQMNumber::MakeInt32(200)));
    EXPECT_TRUE(hello->Get(Str("pid"))->Equals(data::IQMNumber::MakeInt32(getpid())));
    EXPECT_NE(dynamic_cast<data::IQMString*>(hello->Get(Str("cwd"))), nullptr);

    client.Call("NCOMM_PING");
    data::IQMList* reply = client.Receive();
    EXPECT_EQ(Status(reply), 0);
    EXPECT_EQ(Body(reply)->Count(), 0);
    EXPECT_EQ(delegate_->handled, 0);
    EXPECT_EQ(host_->BusyCount(), 1);

    client.Call("ncomm_ping");
    EXPECT_EQ(Status(client.Receive()), 0);
    EXPECT_EQ(delegate_->handled, 1);

    client.Send(data::IQMNull::Get());
    EXPECT_TRUE(client.Ended());
    host_->WaitIdle();
    EXPECT_EQ(host_->BusyCount(), 0);
    EXPECT_EQ(delegate_->starts, 1);
    EXPECT_EQ(delegate_->ends, 1);
    bool logged = false;
    for (const auto& line : log->Lines())
        logged |= line.first == 3 && line.second == "QMNative received 'End of Transmission'.";
    EXPECT_TRUE(logged);
}

TEST_F(HostTest, ErrorReplies)
{
    Client client;
    ServeInThread(client);
    client.ReadHello();
    struct Case {
        const char* function;
        const char* reason;
        const char* why;
    };
    const Case cases[] = {
        {"fail", "kVantorIO_BadRequest", "Unknown function: foo"},
        // The foundation's message as it stands, under the kind in words.
        {"badcast", "a value of the wrong type", nullptr},
        {"partial", "an operation at the wrong time", "late failure"},
        {"index", "an index out of range", "index out of bounds 2  [0:0]"},
        // Without a message of its own, the kind is the message too.
        {"null", "a required value is missing", "a required value is missing"},
        // A run-time error's text is the thrower's own words; the library's logic
        // errors and allocation failures carry jargon, so only the kind goes out.
        {"std", "the operation failed", "plain failure"},
        {"length", "a length beyond the limit", "a length beyond the limit"},
        {"nomemory", "out of memory", "out of memory"},
        {"range", "a value out of range", "a value out of range"},
        {"foreign", "ForeignError", "disk on fire"},
        {"unknown", "the operation failed", "an exception of an unknown kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        client.Call(c.function);
        data::IQMList* reply = client.Receive();
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(Status(reply), 1);
        EXPECT_EQ(Body(reply)->Count(), 2);
        EXPECT_EQ(Text(Body(reply), "errReason"), c.reason);
        if (c.why) {
            EXPECT_EQ(Text(Body(reply), "errWhy"), c.why);
        }
    }
    // The connection is still served after every failure.
    client.Call("echo", data::IQMMap::MakeFromPairs(Str("k"), Str("v"), nullptr));
    data::IQMList* echo = client.Receive();
    EXPECT_EQ(Status(echo), 0);
    EXPECT_EQ(Text(Body(echo), "k"), "v");
    client.Send(data::IQMNull::Get());
}

// A list above the wire's count limit is read through and answered: the handler never
// sees it, and the connection goes on.
TEST_F(HostTest, RequestsAboveTheCountLimitAreAnsweredWithAFailure)
{
    Client client;
    ServeInThread(client);
    client.ReadHello();
    const int32_t over = io::Serializer::kMaxCount + 1;
    data::IQMMutableList* links = data::IQMMutableList::Make(over);
    for (int32_t i = 0; i < over; ++i)
        links->Add(data::IQMNumber::MakeInt32(i));
    client.Call("echo", data::IQMMap::MakeFromPairs(Str("oldLinks"), links, nullptr));
    data::IQMList* reply = client.Receive();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(Status(reply), 1);
    EXPECT_EQ(Text(Body(reply), "errReason"), "a value beyond the limits of the wire");
    const std::string limit = std::to_string(io::Serializer::kMaxCount);
    EXPECT_NE(Text(Body(reply), "errWhy").find("list count " + std::to_string(over) + " above the limit " + limit),
              std::string::npos)
        << Text(Body(reply), "errWhy");
    EXPECT_EQ(delegate_->handled.load(), 0);
    client.Call("echo", data::IQMMap::MakeFromPairs(Str("k"), Str("v"), nullptr));
    data::IQMList* echo = client.Receive();
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(Status(echo), 0);
    EXPECT_EQ(Text(Body(echo), "k"), "v");
    client.Send(data::IQMNull::Get());
}

TEST_F(HostTest, MalformedRequestsEndTheConnectionWithoutReply)
{
    struct Case {
        const char* name;
        std::function<IQMType*()> request;
        const char* logged;
    };
    const Case cases[] = {
        {"one item", [] { return data::IQMList::MakeWithObjects(Str("NCOMM_PING"), nullptr); }, "index out of bounds"},
        {"not a list", [] { return data::IQMNumber::MakeInt32(5); }, "QMNative bad request: 5"},
        {"name not a string",
         [] {
             return data::IQMList::MakeWithObjects(data::IQMNumber::MakeInt32(1), data::IQMMap::MakeFromPairs(nullptr),
                                                   nullptr);
         },
         "Cannot cast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::CaptureScope log(4);
        Client client;
        ServeInThread(client);
        client.ReadHello();
        client.Send(c.request());
        EXPECT_TRUE(client.Ended());
        host_->WaitIdle();
        bool found = false, named = false;
        for (const auto& line : log->Lines()) {
            found |= line.second.find(c.logged) != std::string::npos;
            named |= line.second.rfind("NComm error in thread \"NCHost[", 0) == 0;
        }
        EXPECT_TRUE(found);
        EXPECT_TRUE(named);
    }
}

TEST_F(HostTest, ProgressMessagesAreThrottled)
{
    static_cast<ncomm::NCHost*>(host_)->SetClock(&FakeClock);
    Client client;
    ServeInThread(client);
    client.ReadHello();
    client.Call("progress");
    data::IQMList* first = client.Receive();
    EXPECT_EQ(Status(first), 2);
    EXPECT_EQ(Text(Body(first), "taskname"), "t");
    auto* zero = dynamic_cast<data::IQMNumber*>(Body(first)->Get(Str("progress")));
    ASSERT_NE(zero, nullptr);
    EXPECT_FALSE(zero->IsFloat());
    data::IQMList* second = client.Receive();
    EXPECT_EQ(Status(second), 2);
    EXPECT_TRUE(Body(second)->Get(Str("progress"))->Equals(data::IQMNumber::MakeDouble(0.75)));
    data::IQMList* reply = client.Receive();
    EXPECT_EQ(Status(reply), 0);
    EXPECT_EQ(Text(Body(reply), "refused"), "NComm: Bad progress value: 1.500000");
    client.Send(data::IQMNull::Get());
}

TEST_F(HostTest, ServeRunsEveryChannelAndWaits)
{
    Client a, b, c;
    IQMType* channels[3] = {a.ServerEnd(), b.ServerEnd(), c.ServerEnd()};
    data::IQMList* list = data::IQMList::Make(3, channels);
    std::thread serving([&] {
        base::AutoReleaseScope pool;
        host_->Serve(list);
    });
    for (Client* client : {&a, &b, &c}) {
        client->ReadHello();
        client->Call("who");
        EXPECT_EQ(Status(client->Receive()), 0);
    }
    EXPECT_EQ(host_->BusyCount(), 3);
    for (Client* client : {&a, &b, &c})
        client->Send(data::IQMNull::Get());
    serving.join();
    EXPECT_EQ(host_->BusyCount(), 0);
    // Two worker threads of their own, the first channel on the calling thread.
    int named = 0;
    for (const std::string& name : delegate_->threadNames)
        named += name.rfind("NCHost[", 0) == 0;
    EXPECT_EQ(named, 2);
    EXPECT_EQ(delegate_->threadNames.size(), 3u);

    EXPECT_THROW(host_->Serve(data::IQMList::Make(0, nullptr)), base::QMOutOfRange);
    EXPECT_THROW(host_->Serve(nullptr), base::QMNullPtr);
    EXPECT_THROW(host_->ServeHere(nullptr), base::QMNullPtr);
    EXPECT_THROW(host_->ServeInThread(nullptr), base::QMNullPtr);
    EXPECT_THROW(host_->AcceptInThread(nullptr), base::QMNullPtr);
}

// A private instance's parent may drop one connection before the hello: the others
// are served all the same, and Serve returns only after the last of them ends.
TEST_F(HostTest, ServeGoesOnWhenOneHelloFailsAndWaitsForTheOthers)
{
    kvtest::CaptureScope log(4);
    Client a, gone, c;
    gone.CloseSide();
    IQMType* channels[3] = {a.ServerEnd(), gone.ServerEnd(), c.ServerEnd()};
    data::IQMList* list = data::IQMList::Make(3, channels);
    std::atomic<bool> returned{false};
    std::thread serving([&] {
        base::AutoReleaseScope pool;
        host_->Serve(list);
        returned = true;
    });
    for (Client* client : {&a, &c}) {
        client->ReadHello();
        client->Call("who");
        EXPECT_EQ(Status(client->Receive()), 0);
    }
    a.Send(data::IQMNull::Get());
    EXPECT_TRUE(a.Ended());
    // c's worker is still waiting for its next request, so Serve cannot be done.
    c.Call("who");
    EXPECT_EQ(Status(c.Receive()), 0);
    EXPECT_FALSE(returned);
    c.Send(data::IQMNull::Get());
    serving.join();
    EXPECT_EQ(host_->BusyCount(), 0);
    bool logged = false;
    for (const auto& line : log->Lines())
        logged |= line.second == "NComm: connection 1 not served";
    EXPECT_TRUE(logged);
}

TEST_F(HostTest, AcceptedConnectionsBeyondTheLimitAreClosedAndLoggedWhenAllAreBusy)
{
    kvtest::CaptureScope log(4);
    host_->SetConnectionLimit(2);
    Client a, b, refused;
    for (Client* client : {&a, &b}) {
        base::AutoReleaseScope pool;
        EXPECT_TRUE(host_->ServeAccepted(client->ServerEnd()));
        EXPECT_NE(client->ReadHello(), nullptr);
        client->Call("hold");
    }
    while (delegate_->holding < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        base::AutoReleaseScope pool;
        EXPECT_FALSE(host_->ServeAccepted(refused.ServerEnd()));
    }
    EXPECT_TRUE(refused.Ended());  // not even the preface
    EXPECT_EQ(host_->BusyCount(), 2);
    bool logged = false;
    for (const auto& line : log->Lines())
        logged |= line.first == 1 && line.second == "NComm: refused a connection: 2 connections open, the most allowed";
    EXPECT_TRUE(logged);
    // Those already in are served as before; once they are gone there is room again.
    delegate_->LetGo();
    EXPECT_EQ(Status(a.Receive()), 0);
    EXPECT_EQ(Status(b.Receive()), 0);
    a.Call("NCOMM_PING");
    EXPECT_EQ(Status(a.Receive()), 0);
    a.Send(data::IQMNull::Get());
    b.Send(data::IQMNull::Get());
    host_->WaitIdle();
    Client later;
    {
        base::AutoReleaseScope pool;
        EXPECT_TRUE(host_->ServeAccepted(later.ServerEnd()));
    }
    EXPECT_NE(later.ReadHello(), nullptr);
    later.Send(data::IQMNull::Get());
    // Its worker logs the end of the connection: done before the captured log goes.
    host_->WaitIdle();
    EXPECT_THROW(host_->SetConnectionLimit(0), base::QMIllegalArgument);
}

// Hands the client's connection to the host as an accept loop would; reads the hello.
void HostTestAccept(ncomm::INCHost* host, Client& client)
{
    base::AutoReleaseScope pool;
    ASSERT_TRUE(host->ServeAccepted(client.ServerEnd()));
    ASSERT_NE(client.ReadHello(), nullptr);
}

// At the limit a new client takes the place of the connection idle longest: here one
// that opened and said nothing, rather than an older one that has just been served.
TEST_F(HostTest, AtTheLimitTheConnectionIdleLongestMakesRoom)
{
    kvtest::CaptureScope log(4);
    host_->SetConnectionLimit(2);
    Client served, silent, newcomer;
    HostTestAccept(host_, served);
    HostTestAccept(host_, silent);
    served.Call("NCOMM_PING");
    EXPECT_EQ(Status(served.Receive()), 0);
    HostTestAccept(host_, newcomer);
    EXPECT_TRUE(silent.Ended());
    newcomer.Call("NCOMM_PING");
    EXPECT_EQ(Status(newcomer.Receive()), 0);
    served.Call("NCOMM_PING");
    EXPECT_EQ(Status(served.Receive()), 0);
    EXPECT_EQ(host_->BusyCount(), 2);
    served.Send(data::IQMNull::Get());
    newcomer.Send(data::IQMNull::Get());
    host_->WaitIdle();
    bool logged = false;
    for (const auto& line : log->Lines())
        logged |= line.second == "NComm: closed a connection silent since it opened to let a new client in (2 open, "
                                 "the most allowed)";
    EXPECT_TRUE(logged);
}

// 64 connections that say nothing hold every place; a client that asks is served at
// once all the same, many times over.
TEST_F(HostTest, SixtyFourSilentConnectionsKeepNobodyOut)
{
    kvtest::CaptureScope log(4);
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < ncomm::NCHost::kDefaultConnectionLimit; ++i) {
        silent.push_back(std::make_unique<Client>());
        HostTestAccept(host_, *silent.back());
    }
    EXPECT_EQ(host_->BusyCount(), ncomm::NCHost::kDefaultConnectionLimit);
    Client asking[3];
    for (Client& client : asking) {
        HostTestAccept(host_, client);
        client.Call("NCOMM_PING");
        EXPECT_EQ(Status(client.Receive()), 0);
    }
    // The three oldest silent ones made room.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(silent[i]->Ended()) << i;
    for (Client& client : asking) {
        client.Send(data::IQMNull::Get());
        EXPECT_TRUE(client.Ended());
    }
    for (auto& client : silent)
        client->CloseSide();
    host_->WaitIdle();
}

// Without a whole request in time a connection is closed: silent from the start, or
// stopped inside a later request. Between requests a served connection may wait.
TEST_F(HostTest, ConnectionsWithoutAWholeRequestInTimeAreClosed)
{
    kvtest::CaptureScope log(4);
    host_->SetRequestTimeout(0.3);
    Client silent, partial, served;
    for (Client* client : {&silent, &partial, &served})
        HostTestAccept(host_, *client);
    for (Client* client : {&partial, &served}) {
        client->Call("NCOMM_PING");
        EXPECT_EQ(Status(client->Receive()), 0);
    }
    partial.SendBytes("\0\0", 2);  // half a type id
    EXPECT_TRUE(silent.Ended());
    EXPECT_TRUE(partial.Ended());
    // The served connection has been idle since before partial's bytes, longer than the
    // time-out that closed partial.
    served.Call("NCOMM_PING");
    EXPECT_EQ(Status(served.Receive()), 0);
    served.Send(data::IQMNull::Get());
    EXPECT_TRUE(served.Ended());
    host_->WaitIdle();
    int silentLines = 0, partialLines = 0;
    for (const auto& line : log->Lines()) {
        silentLines += line.second == "NComm: closed a connection that sent no whole request within 0.3 seconds";
        partialLines += line.second == "NComm: closed a connection that sent no whole request within 0.3 seconds; "
                                       "the part of a request it sent is lost";
    }
    EXPECT_EQ(silentLines, 1);
    EXPECT_EQ(partialLines, 1);
    EXPECT_THROW(host_->SetRequestTimeout(0), base::QMIllegalArgument);
}

// An echo request whose reply is far more than a socket holds.
data::IQMMap* BigArguments(size_t size = 2 << 20)
{
    const std::string bytes(size, 'x');
    return data::IQMMap::MakeFromPairs(Str("blob"), data::IQMData::Make(bytes.data(), int32_t(bytes.size())), nullptr);
}

int CountLines(kvtest::CaptureScope& log, const std::string& text)
{
    int count = 0;
    for (const auto& line : log->Lines())
        count += line.second.find(text) != std::string::npos;
    return count;
}

// A request begun is never closed to make room, however long its client has been
// silent since; with every place so taken the new connection is closed at once.
TEST_F(HostTest, AConnectionWithARequestBegunNeverMakesRoom)
{
    kvtest::CaptureScope log(4);
    host_->SetConnectionLimit(3);
    Client half, oneByte[2], newcomer;
    HostTestAccept(host_, half);
    for (Client& client : oneByte)
        HostTestAccept(host_, client);
    // ["echo", {"a": 1}] in two halves: the list, its name; then the map.
    static const unsigned char firstHalf[] = {0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 4, 'e', 'c', 'h', 'o'};
    static const unsigned char secondHalf[] = {0, 0, 0,   7, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0,
                                               0, 1, 'a', 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1};
    half.SendBytes(firstHalf, sizeof firstHalf);
    // Counted as begun from the moment the bytes are in the socket, read or not.
    for (Client& client : oneByte)
        client.SendBytes("\0", 1);
    {
        base::AutoReleaseScope pool;
        EXPECT_FALSE(host_->ServeAccepted(newcomer.ServerEnd()));
    }
    EXPECT_TRUE(newcomer.Ended());  // not even the preface
    half.SendBytes(secondHalf, sizeof secondHalf);
    data::IQMList* reply = half.Receive();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(Status(reply), 0);
    EXPECT_TRUE(Body(reply)->Get(Str("a"))->Equals(data::IQMNumber::MakeInt32(1)));
    EXPECT_EQ(CountLines(log, "to let a new client in"), 0);
    EXPECT_EQ(CountLines(log, "refused a connection: 3 connections open"), 1);
    for (Client* client : {&half, &oneByte[0], &oneByte[1]})
        client->CloseSide();
    host_->WaitIdle();
}

// A connection whose client has hung up makes room before any that may still ask,
// whether or not its worker has seen the end yet.
TEST_F(HostTest, AConnectionWhoseClientHungUpMakesRoomFirst)
{
    kvtest::CaptureScope log(4);
    host_->SetConnectionLimit(2);
    delegate_->HoldStarts(true);  // no worker sees its client go by itself
    Client silent, gone, newcomer;
    HostTestAccept(host_, silent);
    HostTestAccept(host_, gone);
    gone.CloseSide();
    HostTestAccept(host_, newcomer);
    delegate_->HoldStarts(false);
    for (Client* client : {&silent, &newcomer}) {
        client->Call("NCOMM_PING");
        EXPECT_EQ(Status(client->Receive()), 0);
        client->Send(data::IQMNull::Get());
    }
    host_->WaitIdle();
    EXPECT_EQ(CountLines(log, "NComm: closed a connection whose client had hung up to let a new client in (2 open, "
                              "the most allowed)"),
              1);
}

// Of two connections silent since they opened, the one whose client has not read its
// hello makes room, though the other is older. Its reading side is shut at that moment,
// so its client's request fails to go rather than go unanswered; the client that read its
// hello is served.
TEST_F(HostTest, AConnectionWhoseHelloIsUnreadMakesRoomFirst)
{
    kvtest::CaptureScope log(4);
    host_->SetConnectionLimit(2);
    Client reader, deaf, newcomer;
    HostTestAccept(host_, reader);
    {
        base::AutoReleaseScope pool;
        ASSERT_TRUE(host_->ServeAccepted(deaf.ServerEnd()));
    }
    HostTestAccept(host_, newcomer);
    EXPECT_THROW(deaf.Call("NCOMM_PING"), system::QMSysError);
    for (Client* client : {&reader, &newcomer}) {
        client->Call("NCOMM_PING");
        EXPECT_EQ(Status(client->Receive()), 0);
        client->Send(data::IQMNull::Get());
    }
    host_->WaitIdle();
    EXPECT_EQ(CountLines(log, "NComm: closed a connection silent since it opened to let a new client in (2 open, the "
                              "most allowed); its hello unread"),
              1);
    EXPECT_EQ(CountLines(log, "to let a new client in"), 1);
}

// A whole request waiting in its socket is a request begun, however far its worker is
// from reading it: with every place so taken newcomers are refused, and every request
// is answered.
TEST_F(HostTest, ARequestWaitingUnreadNeverMakesRoom)
{
    kvtest::CaptureScope log(4);
    delegate_->HoldStarts(true);
    std::vector<std::unique_ptr<Client>> asking;
    for (int i = 0; i < ncomm::NCHost::kDefaultConnectionLimit; ++i) {
        asking.push_back(std::make_unique<Client>());
        HostTestAccept(host_, *asking.back());
        asking.back()->Call("echo", data::IQMMap::MakeFromPairs(Str("i"), data::IQMNumber::MakeInt32(i), nullptr));
    }
    for (int i = 0; i < 16; ++i) {
        Client newcomer;
        {
            base::AutoReleaseScope pool;
            EXPECT_FALSE(host_->ServeAccepted(newcomer.ServerEnd())) << i;
        }
        EXPECT_TRUE(newcomer.Ended());
    }
    delegate_->HoldStarts(false);
    for (int i = 0; i < int(asking.size()); ++i) {
        data::IQMList* reply = asking[i]->Receive();
        ASSERT_NE(reply, nullptr) << i;
        EXPECT_EQ(Status(reply), 0);
        EXPECT_TRUE(Body(reply)->Get(Str("i"))->Equals(data::IQMNumber::MakeInt32(i))) << i;
    }
    EXPECT_EQ(CountLines(log, "to let a new client in"), 0);
    for (auto& client : asking)
        client->CloseSide();
    host_->WaitIdle();
}

// A client that does not read its reply: once the reply has not moved for a while its
// place goes to a new client, and the log says that the reply was lost.
TEST_F(HostTest, AReplyThatIsNotReadMakesRoom)
{
    kvtest::CaptureScope log(4);
    host_->SetConnectionLimit(1);
    Client stuck;
    HostTestAccept(host_, stuck);
    stuck.Call("echo", BigArguments());
    ASSERT_TRUE(stuck.ReplyWaiting(10000));  // the reply has begun
    // Refused until the reply has stood still long enough to count as stuck.
    std::unique_ptr<Client> newcomer;
    for (bool in = false; !in;) {
        newcomer = std::make_unique<Client>();
        base::AutoReleaseScope pool;
        in = host_->ServeAccepted(newcomer->ServerEnd());
        if (!in) {
            EXPECT_TRUE(newcomer->Ended());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_NE(newcomer->ReadHello(), nullptr);
    newcomer->Call("NCOMM_PING");
    EXPECT_EQ(Status(newcomer->Receive()), 0);
    EXPECT_LT(stuck.Drain(), 2 << 20);  // closed with its reply cut short
    newcomer->Send(data::IQMNull::Get());
    EXPECT_TRUE(newcomer->Ended());
    host_->WaitIdle();
    EXPECT_EQ(CountLines(log, "NComm: closed a connection whose reply had not moved for a second to let a new client "
                              "in (1 open, the most allowed); its reply is lost"),
              1);
    EXPECT_EQ(CountLines(log, "NComm error"), 0);
}

// A reply that stands still (its client reads slowly, or not for now) keeps its place
// while a connection that has said nothing can make room: the silent one goes, and the
// reply, read at last, arrives whole.
TEST_F(HostTest, ASilentConnectionMakesRoomBeforeAStuckReply)
{
    kvtest::CaptureScope log(4);
    host_->SetConnectionLimit(2);
    const size_t size = 2 << 20;
    // [0, {"blob": data}] on the wire: list, status, map, key, data header, bytes.
    const int32_t replySize = 8 + 8 + 8 + 12 + 8 + int32_t(size);
    Client reader, silent, newcomer;
    HostTestAccept(host_, reader);
    reader.Call("echo", BigArguments(size));
    ASSERT_TRUE(reader.ReplyWaiting(10000));  // the reply has begun
    // Longer than a reply may stand still before it counts as stuck (the socket is full).
    std::this_thread::sleep_for(std::chrono::duration<double>(ncomm::NCHost::kStuckWriteSeconds * 1.5));
    HostTestAccept(host_, silent);
    HostTestAccept(host_, newcomer);
    EXPECT_TRUE(silent.Ended());
    int32_t got = 0;
    char piece[65536];
    for (int32_t n = 1; got < replySize && n > 0; got += std::max(n, 0))
        n = reader.ReadRaw(piece, std::min<int32_t>(sizeof piece, replySize - got));
    EXPECT_EQ(got, replySize);
    reader.Call("NCOMM_PING");
    EXPECT_EQ(Status(reader.Receive()), 0);
    reader.Send(data::IQMNull::Get());
    newcomer.Call("NCOMM_PING");
    EXPECT_EQ(Status(newcomer.Receive()), 0);
    newcomer.Send(data::IQMNull::Get());
    host_->WaitIdle();
    EXPECT_EQ(CountLines(log, "NComm: closed a connection silent since it opened to let a new client in"), 1);
    EXPECT_EQ(CountLines(log, "reply had not moved"), 0);
}

// A reply that nobody reads for the write time-out ends its connection; one that the
// client reads slowly goes on however long it takes, even where the socket holds only
// a few pieces and a piece takes the client a good part of the time-out. The rates
// stand for 2 to 16 KB/s against the service's 10 seconds.
TEST_F(HostTest, AReplyThatDoesNotMoveTimesOut)
{
    kvtest::CaptureScope log(4);
    const double timeout = 3;
    host_->SetWriteTimeout(timeout);
    const size_t size = 48 << 10;
    // [0, {"blob": data}] on the wire: list, status, map, key, data header, bytes.
    const int32_t replySize = 8 + 8 + 8 + 12 + 8 + int32_t(size);
    const int rates[] = {8 << 10, 16 << 10, 32 << 10};  // bytes a second
    Client stuck, slow[3];
    for (Client* client : {&stuck, &slow[0], &slow[1], &slow[2]}) {
        HostTestAccept(host_, *client);
        const int small = 4096;  // the system makes it a little more
        ASSERT_EQ(setsockopt(client->ServerEnd()->Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        client->Call("echo", BigArguments(size));
    }
    std::atomic<int32_t> got[3] = {0, 0, 0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&, i] {
            const int32_t step = 512;
            const auto pause = std::chrono::microseconds(int64_t(step) * 1000000 / rates[i]);
            char piece[512];
            for (int32_t n = 1; got[i] < replySize && n > 0;) {
                n = slow[i].ReadRaw(piece, std::min<int32_t>(step, replySize - got[i]));
                got[i] += std::max(n, 0);
                std::this_thread::sleep_for(pause);
            }
        });
    }
    for (std::thread& t : readers)
        t.join();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i], replySize) << rates[i];
        slow[i].Call("NCOMM_PING");
        EXPECT_EQ(Status(slow[i].Receive()), 0);
        slow[i].Send(data::IQMNull::Get());
    }
    EXPECT_LT(stuck.Drain(), int32_t(size));
    host_->WaitIdle();
    EXPECT_EQ(CountLines(log, "NComm: closed a connection that did not read its reply for 3 seconds; the rest of the "
                              "reply is lost"),
              1);
    EXPECT_THROW(host_->SetWriteTimeout(0), base::QMIllegalArgument);
}

// A client that hangs up before its reply is one line of the log, naming the function.
TEST_F(HostTest, AHangUpBeforeTheReplyIsOneLine)
{
    for (bool accepted : {false, true}) {
        kvtest::CaptureScope log(4);
        Client client;
        if (accepted)
            HostTestAccept(host_, client);
        else {
            ServeInThread(client);
            client.ReadHello();
        }
        client.Call("echo", BigArguments());
        ASSERT_TRUE(client.ReplyWaiting(10000));
        client.CloseSide();
        host_->WaitIdle();
        std::vector<std::string> lines;
        for (const auto& line : log->Lines())
            lines.push_back(line.second);
        ASSERT_EQ(lines.size(), 1u) << accepted << ": " << (lines.empty() ? "" : lines.back());
        EXPECT_EQ(lines[0], "NComm: the client hung up before the reply to \"echo\"");
    }
}

// The end of serving: idle connections are closed, a request being handled sees its
// client gone, and nobody new is let in (without a line about refusing).
TEST_F(HostTest, CloseConnectionsEndsEveryConnection)
{
    kvtest::CaptureScope log(4);
    Client idle, busy, late;
    HostTestAccept(host_, idle);
    ServeInThread(busy);
    busy.ReadHello();
    std::future<void> started = delegate_->started.get_future();
    busy.Call("untilgone");
    started.wait();
    host_->CloseConnections();
    EXPECT_TRUE(idle.Ended());
    EXPECT_TRUE(host_->WaitIdleFor(10));
    EXPECT_TRUE(delegate_->goneSeen);
    EXPECT_EQ(busy.Drain(), 0);
    {
        base::AutoReleaseScope pool;
        EXPECT_FALSE(host_->ServeAccepted(late.ServerEnd()));
    }
    EXPECT_TRUE(late.Ended());
    EXPECT_EQ(CountLines(log, "refused"), 0);
}

// The gentle end: a connection waiting for a request is closed at once and nobody new
// comes in, while a request being handled runs on and its client gets the reply; then
// its connection closes too.
TEST_F(HostTest, FinishConnectionsLetsRunningRequestsAnswer)
{
    kvtest::CaptureScope log(4);
    Client idle, busy, late, trusted;
    HostTestAccept(host_, idle);
    HostTestAccept(host_, busy);
    ServeInThread(trusted);
    ASSERT_NE(trusted.ReadHello(), nullptr);
    busy.Call("hold");
    trusted.Call("hold");
    while (delegate_->holding < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host_->FinishConnections();
    EXPECT_TRUE(idle.Ended());
    {
        base::AutoReleaseScope pool;
        EXPECT_FALSE(host_->ServeAccepted(late.ServerEnd()));
    }
    EXPECT_TRUE(late.Ended());
    delegate_->LetGo();
    for (Client* client : {&busy, &trusted}) {
        data::IQMList* reply = client->Receive();
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(Status(reply), 0);
        EXPECT_TRUE(client->Ended());
    }
    EXPECT_TRUE(host_->WaitIdleFor(60));
    EXPECT_EQ(CountLines(log, "NComm"), 0);
}

TEST_F(HostTest, ClientGoneBeforeHelloLeavesTheCountAlone)
{
    Client client;
    client.CloseSide();
    EXPECT_THROW(ServeInThread(client), base::IQMException);
    EXPECT_EQ(host_->BusyCount(), 0);
}

TEST_F(HostTest, ARequestSeesItsClientGo)
{
    Client client;
    ServeInThread(client);
    ASSERT_NE(client.ReadHello(), nullptr);
    std::future<void> started = delegate_->started.get_future();
    client.Call("untilgone");
    started.wait();
    client.CloseSide();
    host_->WaitIdle();
    EXPECT_TRUE(delegate_->aliveAtStart);
    EXPECT_TRUE(delegate_->goneSeen);
}

TEST_F(HostTest, AcceptLoopServesPipeClients)
{
    char pattern[] = "/tmp/kv-host-test-XXXXXX";
    setenv("XDG_RUNTIME_DIR", mkdtemp(pattern), 1);
    auto* server = static_cast<io::WinPipeServer*>(io::IQMPipeServer::Make(Str("\\\\.\\pipe\\host-test")));
    host_->AcceptInThread(server);
    int fd = -1;
    ASSERT_TRUE(platform::ipc::ConnectLocal(Utf8(server->SocketPath()), fd).ok());
    QMRef<io::WinNamedPipe> pipe(io::WinNamedPipe::Create(fd, Str("client")));
    pipe->SetTimeout(10);
    io::IQMSerializer* serializer = io::IQMSerializer::Make(io::IQMBufferedReader::Make(pipe.get(), 4096),
                                                            io::IQMBufferedWriter::Make(pipe.get(), 4096));
    char preface[8];
    io::ReadFully(pipe.get(), preface, 8);
    EXPECT_NE(dynamic_cast<data::IQMMap*>(serializer->Deserialize()), nullptr);
    IQMType* items[2] = {Str("NCOMM_PING"), data::IQMMap::MakeFromPairs(nullptr)};
    serializer->Serialize(data::IQMList::Make(2, items))->Flush();
    EXPECT_EQ(Status(dynamic_cast<data::IQMList*>(serializer->Deserialize())), 0);
    pipe->Close();
    server->Close();
}

}  // namespace
