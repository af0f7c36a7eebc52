// The request host over the local endpoint: ping round trips, and a 4 MiB data value
// echoed by the host, each beside a plain socket echo of the same traffic as the
// yardstick of what the socket alone costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/base/AutoReleasePool.h"
#include "foundation/data/Data.h"
#include "foundation/data/List.h"
#include "foundation/data/Map.h"
#include "foundation/data/Number.h"
#include "foundation/data/String.h"
#include "foundation/io/Buffered.h"
#include "foundation/io/NamedPipe.h"
#include "foundation/io/Serializer.h"
#include "foundation/ncomm/NCHost.h"
#include "platform/ipc/LocalSocket.h"

using namespace qmfoundation;

namespace {

// Times calls to a request host that lives in this same process, then the same kind of traffic
// over a bare socket pair. The service is made on first use and shared by both host benchmarks,
// while each run of them opens its own Client, which takes in the greeting before its first call.
// A call writes the name and arguments, flushes, and blocks until the reply is read, so one
// request at a time is in flight. PlainEcho does the same with raw bytes of a fixed size and its
// own echoing thread.
constexpr int32_t kEchoBytes = 4 * 1024 * 1024;

class EchoDelegate final : public util::QMRefCountT<ncomm::INCHost::IDelegate> {
public:
    data::IQMString* Name() override { return data::IQMString::MakeFromUTF8("EchoDelegate"); }
    // Copies each argument into the result under its own key, whatever the request's name. One
    // entry "d" in gives one entry out, which is the count BM_Echo4MiB checks.
    void Handle(ncomm::INCHost::IRequest* request) override
    {
        data::IQMMap::EntryIterator* entries = request->Arguments()->Iterator();
        data::IQMMap::Entry entry{};
        while (entries->HasNext()) {
            entries->Next(&entry);
            request->Result()->Put(entry.key, entry.value);
        }
    }
};

// One host on a private endpoint for the whole run.
struct Service {
    Service()
    {
        char pattern[] = "/tmp/kv-bench-ncomm-XXXXXX";
        // mkdtemp rewrites the X's in place, so the pattern has to be a writable array. The
        // variable is set before the server is made and before the host starts accepting, as
        // setenv must not race with another thread reading the environment.
        setenv("XDG_RUNTIME_DIR", mkdtemp(pattern), 1);
        base::AutoReleaseScope pool;
        delegate = new EchoDelegate();
        // Host and server are retained because they have to outlive the pool, which drains when
        // this constructor returns. The path is kept as a std::string for the same reason.
        host = QMRetain(ncomm::INCHost::Make(delegate));
        server = static_cast<io::WinPipeServer*>(
            QMRetain(io::IQMPipeServer::Make(data::IQMString::MakeFromUTF8("\\\\.\\pipe\\bench"))));
        path = server->SocketPath()->CString(util::UTF8::Shared());
        host->AcceptInThread(server);
    }
    EchoDelegate* delegate;
    ncomm::INCHost* host;
    io::WinPipeServer* server;
    std::string path;
};

Service& TheService()
{
    // Made on the first call and never deleted, so no destructor takes the host down at exit while
    // it may still be accepting.
    static Service* service = new Service();
    return *service;
}

// A client connection with the hello already read.
struct Client {
    Client()
    {
        int fd = -1;
        if (!platform::ipc::ConnectLocal(TheService().path, fd).ok()) {
            std::fprintf(stderr, "cannot connect to the service\n");
            std::abort();
        }
        pipe = io::WinNamedPipe::Create(fd, data::IQMString::MakeFromUTF8("client"));
        serializer = QMRetain(io::IQMSerializer::Make(io::IQMBufferedReader::Make(pipe, 32768),
                                                      io::IQMBufferedWriter::Make(pipe, 32768)));
        // The eight bytes are read from the pipe itself, ahead of the serializer's first read;
        // later, the buffered reader could already have swallowed them. The object read next is
        // the hello, dropped here so that the first Deserialize in Call returns a reply.
        char preface[8];
        io::ReadFully(pipe, preface, 8);
        serializer->Deserialize();
    }
    ~Client()
    {
        // Without the flush this last null would stay in the writer's 32768-byte buffer. The pipe
        // is let go last because the serializer's reader and writer were built on it.
        serializer->Serialize(data::IQMNull::Get())->Flush();
        QMRelease(serializer);
        pipe->Close();
        QMRelease(pipe);
    }
    // Sends a two-item list and waits for the answer. Callers open a pool around each call and use
    // the reply inside it, without releasing it themselves.
    data::IQMList* Call(data::IQMString* name, data::IQMMap* arguments)
    {
        IQMType* items[2] = {name, arguments};
        serializer->Serialize(data::IQMList::Make(2, items))->Flush();
        return static_cast<data::IQMList*>(serializer->Deserialize());
    }
    io::WinNamedPipe* pipe;
    io::IQMSerializer* serializer;
};

void BM_PingRoundTrip(benchmark::State& state)
{
    // Declared before the client, so it is destroyed after it and still stands while the client's
    // destructor sends its last object.
    base::AutoReleaseScope pool;
    Client client;
    data::IQMString* ping = data::IQMString::MakeFromUTF8("NCOMM_PING");
    data::IQMMap* none = data::IQMMap::MakeFromPairs(nullptr);
    for (auto _ : state) {
        // Drains once per iteration; otherwise the temporaries of every call would pile up in the
        // outer pool until the run ends.
        base::AutoReleaseScope perCall;
        benchmark::DoNotOptimize(client.Call(ping, none));
    }
    state.SetItemsProcessed(state.iterations());
}
// Wall time is what counts here: the calling thread mostly waits, and its own processor time would
// leave out the work done on the other side.
BENCHMARK(BM_PingRoundTrip)->UseRealTime();

void BM_Echo4MiB(benchmark::State& state)
{
    base::AutoReleaseScope pool;
    Client client;
    std::vector<uint8_t> bytes(kEchoBytes, 0x5A);
    data::IQMString* echo = data::IQMString::MakeFromUTF8("echo");
    data::IQMMap* arguments = data::IQMMap::MakeFromPairs(data::IQMString::MakeFromUTF8("d"),
                                                          data::IQMData::Make(bytes.data(), kEchoBytes), nullptr);
    for (auto _ : state) {
        base::AutoReleaseScope perCall;
        data::IQMList* reply = client.Call(echo, arguments);
        // Item 1 of the reply is the result map. Just the number of entries is checked, not the 4
        // MiB of content.
        if (static_cast<data::IQMMap*>(reply->Get(1))->Count() != 1)
            state.SkipWithError("echo failed");
    }
    // Doubled because the value crosses the socket both ways: 8,388,608 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * int64_t{kEchoBytes} * 2);
}
BENCHMARK(BM_Echo4MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- yardstick: a plain socket pair and a thread that reads a whole message of a
// known size and sends it back, as the host does with a request

bool ReadAll(int fd, char* at, size_t size)
{
    // A stream read may return less than was asked, so it is repeated until the size is met. End
    // of stream (0) and an error (-1) both give false; a size of 0 gives true without reading.
    while (size > 0) {
        ssize_t n = read(fd, at, size);
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const char* at, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, at, size);
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A stream keeps no message boundaries, so both ends rely on message.size(). It is set before the
// thread starts and must not change afterwards.
struct PlainEcho {
    explicit PlainEcho(size_t size) : message(size)
    {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        echo = std::thread([this] {
            std::vector<char> buffer(message.size());
            while (ReadAll(fds[1], buffer.data(), buffer.size()) && WriteAll(fds[1], buffer.data(), buffer.size())) {}
        });
    }
    ~PlainEcho()
    {
        // The shutdown makes the echo thread's blocked read return 0, which ends its loop and lets
        // join finish. The descriptors are closed after that, so the thread never reads from a
        // closed one.
        shutdown(fds[0], SHUT_RDWR);
        echo.join();
        close(fds[0]);
        close(fds[1]);
    }
    void RoundTrip(std::vector<char>& back)
    {
        // Writing everything before reading cannot deadlock, even when the message exceeds the
        // socket's buffers, because the echo thread takes in the whole message before it sends any
        // back. The back buffer must be as long as the message, or the read would wait for bytes
        // that never come or leave some behind.
        WriteAll(fds[0], message.data(), message.size());
        ReadAll(fds[0], back.data(), back.size());
    }
    std::vector<char> message;
    int fds[2];
    std::thread echo;
};

void BM_PlainSocketSmallRoundTrip(benchmark::State& state)
{
    PlainEcho plain(32);
    std::vector<char> back(32);
    for (auto _ : state)
        plain.RoundTrip(back);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainSocketSmallRoundTrip)->UseRealTime();

void BM_PlainSocketEcho4MiB(benchmark::State& state)
{
    PlainEcho plain(kEchoBytes);
    std::vector<char> back(kEchoBytes);
    for (auto _ : state)
        plain.RoundTrip(back);
    state.SetBytesProcessed(state.iterations() * int64_t{kEchoBytes} * 2);
}
BENCHMARK(BM_PlainSocketEcho4MiB)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
