#pragma once

// The per-user endpoint of a public instance. The system's pipe name (with the user's
// name) is kept; the endpoint itself is a Unix stream socket in the user's runtime
// folder (platform/ipc). One server per name: a second server of the same name fails
// with QMAccessDenied while the first lives; a socket left by a killed server is
// replaced. Peers of other users are refused and logged.
//
// Accept rides out a shortage of descriptors or memory (logged, retried after a
// short pause); any other failure closes the server, logged, and throws.
//
// Threading: one thread accepts at a time; Close may come from any thread and wakes a
// blocked Accept, which then throws "IQMPipeServer already closed". A pipe's Read and
// Write each hold the pipe's own monitor; Close wakes a blocked Read.

#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/base/IQMType.h"
#include "foundation/io/Channel.h"
#include "foundation/thread/Monitor.h"

namespace platform::ipc {
class LocalServer;
}

namespace qmfoundation::data {
class IQMString;
}

namespace qmfoundation::io {

class IQMChannelServer : public IQMType {
public:
    // The next connected channel, autoreleased; blocks until a client connects.
    virtual IQMChannel* Accept() = 0;
    virtual bool IsOpen() = 0;
    virtual void Close() = 0;
    // Bytes to write to each connection as soon as it is accepted, before Accept hands it
    // out; a channel so greeted says so (WinNamedPipe::Greeted). A server that cannot
    // greet ignores them.
    virtual void SetGreeting(const void* bytes, int32_t length) { (void)bytes, (void)length; }
    // The reply that a greeted connection gets when the server closes it unserved with a
    // request in it (too many waiting, or the end), so that its client knows nothing was
    // done. Ignored by a server that cannot greet.
    virtual void SetRefusal(const void* bytes, int32_t length) { (void)bytes, (void)length; }
};

class IQMPipeServer : public IQMChannelServer {
public:
    virtual data::IQMString* Name() = 0;

    // A server on the pipe name, autoreleased. A null name throws QMNullPtr.
    static IQMPipeServer* Make(data::IQMString* name);
    // "\\.\pipe\com.kovra.kalvenorLx4-<user name>", autoreleased.
    static data::IQMString* DefaultPipeName();
};

class IQMNamedPipe : public IQMTimeoutChannel {
public:
    // Sizes cannot be changed; the setters answer the pipe.
    virtual IQMNamedPipe* SetSendBufferSize(int32_t size) = 0;
    virtual int32_t SendBufferSize() = 0;
    virtual IQMNamedPipe* SetRecvBufferSize(int32_t size) = 0;
    virtual int32_t RecvBufferSize() = 0;
    virtual data::IQMString* Name() = 0;
};

class WinPipeServer final : public util::QMRefCountT<IQMPipeServer> {
public:
    static WinPipeServer* Create(data::IQMString* name);
    IQMChannel* Accept() override;
    bool IsOpen() override;
    void Close() override;
    void SetGreeting(const void* bytes, int32_t length) override;
    void SetRefusal(const void* bytes, int32_t length) override;
    data::IQMString* Name() override { return name_; }
    // Where the endpoint lives.
    data::IQMString* SocketPath() const { return path_; }

private:
    WinPipeServer(data::IQMString* name, data::IQMString* path, std::unique_ptr<platform::ipc::LocalServer> server);
    ~WinPipeServer() override;

    data::IQMString* name_;
    data::IQMString* path_;
    std::unique_ptr<platform::ipc::LocalServer> server_;
};

class WinNamedPipe final : public thread::QMMonitorT<util::QMRefCountT<IQMNamedPipe>> {
public:
    // Takes over a connected stream socket.
    static WinNamedPipe* Create(int fd, data::IQMString* name);
    int32_t Read(void* buffer, int32_t length) override;
    int32_t Write(const void* buffer, int32_t length) override;
    // Writes what the connection takes of the bytes within waitMs (maybe nothing);
    // answers the count. Throws as Write does when the connection fails.
    int32_t WriteSome(const void* buffer, int32_t length, int waitMs);
    // Waits until a Read would not block (input, the end, a failure, or Close).
    void AwaitInput();
    void Flush() override {}
    void Close() override;
    int Handle() override;
    double Timeout() override;
    IQMTimeoutChannel* SetTimeout(double seconds) override;
    IQMNamedPipe* SetSendBufferSize(int32_t) override { return this; }
    int32_t SendBufferSize() override;
    IQMNamedPipe* SetRecvBufferSize(int32_t) override { return this; }
    int32_t RecvBufferSize() override;
    data::IQMString* Name() override { return name_; }
    // Whether its server wrote the greeting to it when it accepted it. Set before the
    // pipe is handed out.
    bool Greeted() const { return greeted_; }
    void SetGreeted() { greeted_ = true; }

private:
    WinNamedPipe(int fd, data::IQMString* name);
    ~WinNamedPipe() override;
    int TimeoutMillis() const;
    [[noreturn]] void TimedOut();
    int32_t BufferSize(int option);

    data::IQMString* name_;
    std::atomic<double> timeout_{0};
    std::atomic<int> fd_;
    std::mutex fdMutex_;  // held while fd_ is shut down or given up
    bool greeted_ = false;
};

}  // namespace qmfoundation::io
