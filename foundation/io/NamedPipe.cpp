/*
 * Offers named-pipe style servers and connections over local sockets. WinPipeServer::Create maps
 * the pipe name to a socket path and opens a listener; Accept wraps each descriptor it gets in a
 * WinNamedPipe, which owns it until Close or destruction. Reads, writes and waits hold the pipe's
 * monitor for their whole duration, so the descriptor cannot be closed by Close under them. Close
 * therefore works in two steps: it shuts the socket down without the monitor, then takes the
 * monitor to close the descriptor. fd_ is -1 from then on.
 */
#include "foundation/io/NamedPipe.h"

#include <cerrno>
#include <climits>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/base/Exceptions.h"
#include "foundation/base/SystemError.h"
#include "foundation/data/String.h"
#include "foundation/system/Environment.h"
#include "foundation/thread/Thread.h"
#include "foundation/util/Log.h"
#include "platform/ipc/LocalSocket.h"
#include "platform/ipc/PeerState.h"

namespace qmfoundation::io {

using data::IQMString;

namespace {

// Copying into a std::string keeps the text independent of the autoreleased storage that CString
// may answer.
std::string Utf8Of(IQMString* text)
{
    return text->CString(util::UTF8::Shared());
}

[[noreturn]] void ThrowClosed()
{
    base::QMIllegalState::Throw("IQMPipeServer already closed");
}

}  // namespace

// ---- server

IQMPipeServer* IQMPipeServer::Make(IQMString* name)
{
    return QMAutoRelease(WinPipeServer::Create(name));
}

IQMString* IQMPipeServer::DefaultPipeName()
{
    return IQMString::MakeFormatted("\\\\.\\pipe\\com.kovra.kalvenorLx4-%@",
                                    system::IQMEnvironment::Shared()->UserName());
}

WinPipeServer* WinPipeServer::Create(IQMString* name)
{
    if (!name)
        base::QMNullPtr::Throw();
    std::string path;
    platform::ipc::Status status = platform::ipc::SocketPathForPipeName(Utf8Of(name), path);
    std::unique_ptr<platform::ipc::LocalServer> server;
    // Opening is tried only when a path was derived, so status holds the failure of whichever step
    // went wrong first.
    if (status)
        status = platform::ipc::LocalServer::Open(path, server);
    // Built before the status check because the error message shows it too; with an empty path the
    // message shows the pipe name instead.
    QMRef<IQMString> socketPath(
        IQMString::Create(path.data(), static_cast<int32_t>(path.size()), util::UTF8::Shared()));
    if (!status) {
        // The message names the socket a person can look at, and says why when errno's
        // text alone would not.
        IQMString* shown = path.empty() ? name : socketPath.get();
        if (status.why)
            system::ThrowErrorFormat(status.error, "CreateNamedPipeW('%@') failed <%d: %@>: %s", shown, status.error,
                                     system::ErrorMessage(status.error), status.why);
        system::ThrowErrorFormat(status.error, "CreateNamedPipeW('%@') failed <%d: %@>", shown, status.error,
                                 system::ErrorMessage(status.error));
    }
    // Another user's process at the door is worth a line in the log; it is not an error
    // of the server.
    server->SetRefusalHook([](const std::string& why) { util::LogError("Named pipe: %s", why.c_str()); });
    server->SetAcceptNoteHook([](bool trouble, const std::string& what) {
        if (trouble)
            util::LogError("Named pipe: %s", what.c_str());
        else
            util::LogInfo("Named pipe: %s", what.c_str());
    });
    // Keeps an immutable copy, so later changes to a mutable name do not reach the server. Both
    // Detach calls pass their references to the constructor, which does not retain them again; the
    // destructor releases them.
    QMRef<IQMString> copy(name->Copy());
    return new WinPipeServer(copy.Detach(), socketPath.Detach(), std::move(server));
}

WinPipeServer::WinPipeServer(IQMString* name, IQMString* path, std::unique_ptr<platform::ipc::LocalServer> server)
    : name_(name), path_(path), server_(std::move(server))
{
}

WinPipeServer::~WinPipeServer()
{
    // Goes to server_ directly, so destruction does not write the log line of
    // WinPipeServer::Close.
    server_->Close();
    server_.reset();
    QMRelease(path_);
    QMRelease(name_);
}

IQMChannel* WinPipeServer::Accept()
{
    if (!server_->IsOpen())
        ThrowClosed();
    int fd = -1;
    bool greeted = false;
    platform::ipc::Status status = server_->Accept(fd, greeted);
    // A cancelled accept throws the same exception as a server found closed on entry, so callers
    // handle one outcome.
    if (status.error == ECANCELED)
        ThrowClosed();
    if (!status) {
        // Not a passing shortage: nobody can be served here any more.
        util::LogError("Socket %@: accept failed <%d: %@>; closing the endpoint", path_, status.error,
                       system::ErrorMessage(status.error));
        Close();
        system::ThrowLastError("ConnectNamedPipe", status.error);
    }
    WinNamedPipe* pipe = QMAutoRelease(WinNamedPipe::Create(fd, name_));
    if (greeted)
        pipe->SetGreeted();
    return pipe;
}

void WinPipeServer::SetGreeting(const void* bytes, int32_t length)
{
    // A null pointer or a length below 1 clears the greeting. Otherwise the bytes are copied with
    // their explicit length, so zero bytes inside survive and the caller may reuse its buffer.
    if (!bytes || length <= 0) {
        server_->SetGreeting({});
        return;
    }
    server_->SetGreeting(std::string(static_cast<const char*>(bytes), static_cast<size_t>(length)));
}

void WinPipeServer::SetRefusal(const void* bytes, int32_t length)
{
    server_->SetRefusal(bytes && length > 0 ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(length))
                                            : std::string());
}

bool WinPipeServer::IsOpen()
{
    return server_->IsOpen();
}

void WinPipeServer::Close()
{
    if (server_->Close())
        util::LogInfo("Socket %@ closed", path_);
}

// ---- connected pipe

WinNamedPipe* WinNamedPipe::Create(int fd, IQMString* name)
{
    // The descriptor was handed over with the call, so it is closed here rather than left open
    // when the name is refused.
    if (!name) {
        ::close(fd);
        base::QMNullPtr::Throw();
    }
    return new WinNamedPipe(fd, name);
}

WinNamedPipe::WinNamedPipe(int fd, IQMString* name) : name_(name->Copy()), fd_(fd) {}

WinNamedPipe::~WinNamedPipe()
{
    // After a Close this yields -1, and the number, which may belong to another connection by now,
    // is not closed again.
    int fd = fd_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    QMRelease(name_);
}

int WinNamedPipe::Handle()
{
    return fd_.load();
}

double WinNamedPipe::Timeout()
{
    return timeout_.load();
}

IQMTimeoutChannel* WinNamedPipe::SetTimeout(double seconds)
{
    if (seconds < 0)
        base::QMIllegalArgument::Throw("timeout < 0");
    timeout_.store(seconds);
    return this;
}

// Answers 0 for no limit, which also covers infinite values and those above INT_MAX milliseconds,
// about 24.8 days. A positive time that converts to 0 milliseconds becomes 1, because 0 would turn
// a very short time-out into an endless wait.
int WinNamedPipe::TimeoutMillis() const
{
    double seconds = timeout_.load();
    if (seconds <= 0)
        return 0;
    uint32_t millis = thread::SecondsToMillis(seconds);
    if (millis == thread::kInfiniteMillis || millis > INT_MAX)
        return 0;
    return millis == 0 ? 1 : static_cast<int>(millis);
}

void WinNamedPipe::TimedOut()
{
    // Read and Write call this while holding the monitor, and Close takes it again, so the monitor
    // must be re-entrant. Afterwards the pipe is finished: the next Read answers 0 and the next
    // Write throws with EBADF.
    Close();
    QMTimeOut::Throw("Pipe operation timed out");
}

int32_t WinNamedPipe::Read(void* buffer, int32_t length)
{
    thread::MonitorLock lock(this);
    int fd = fd_.load();
    if (fd < 0 || length <= 0)
        return 0;
    size_t got = 0;
    platform::ipc::Status status =
        platform::ipc::ReadSome(fd, buffer, static_cast<size_t>(length), TimeoutMillis(), got);
    if (status.error == ETIMEDOUT)
        TimedOut();
    if (!status) {
        // A Close from another thread ends the stream instead of failing the read.
        if (fd_.load() < 0)
            return 0;
        system::ThrowLastError("ReadFile", status.error);
    }
    return static_cast<int32_t>(got);
}

int32_t WinNamedPipe::Write(const void* buffer, int32_t length)
{
    thread::MonitorLock lock(this);
    int fd = fd_.load();
    // Tested before the length, so even an empty write to a closed pipe throws, whereas Read
    // answers 0 there.
    if (fd < 0)
        system::ThrowLastError("WriteFile", EBADF);
    if (length <= 0)
        return 0;
    platform::ipc::Status status = platform::ipc::WriteAll(fd, buffer, static_cast<size_t>(length), TimeoutMillis());
    if (status.error == ETIMEDOUT)
        TimedOut();
    if (!status)
        system::ThrowLastError("WriteFile", status.error);
    return length;
}

void WinNamedPipe::AwaitInput()
{
    thread::MonitorLock lock(this);
    platform::ipc::AwaitInput(fd_.load());
}

// May send fewer bytes than asked; the caller has to offer the rest again. It waits by waitMs
// instead of the pipe's own time-out, and a failure throws without closing the pipe.
int32_t WinNamedPipe::WriteSome(const void* buffer, int32_t length, int waitMs)
{
    thread::MonitorLock lock(this);
    int fd = fd_.load();
    if (fd < 0)
        system::ThrowLastError("WriteFile", EBADF);
    if (length <= 0)
        return 0;
    size_t sent = 0;
    platform::ipc::Status status = platform::ipc::SendSome(fd, buffer, static_cast<size_t>(length), waitMs, sent);
    if (!status)
        system::ThrowLastError("WriteFile", status.error);
    return static_cast<int32_t>(sent);
}

// shutdown wakes a Read or Write blocked on another thread; the descriptor itself is
// closed once no operation uses it, under the monitor.
void WinNamedPipe::Close()
{
    {
        // Two closes at once: the later one must not shut down the number after the
        // first has closed it, when it may already be another connection's.
        std::lock_guard<std::mutex> guard(fdMutex_);
        // Only fdMutex_ is taken here, because a blocked Read holds the monitor until the shutdown
        // wakes it.
        const int fd = fd_.load();
        if (fd < 0)
            return;
        ::shutdown(fd, SHUT_RDWR);
    }
    thread::MonitorLock lock(this);
    int fd = -1;
    {
        std::lock_guard<std::mutex> guard(fdMutex_);
        // fd_ turns -1 before the number is closed, so a Close arriving now returns early. If two
        // callers both passed the first block, one receives the descriptor and the other -1.
        fd = fd_.exchange(-1);
    }
    if (fd >= 0)
        ::close(fd);
}

int32_t WinNamedPipe::BufferSize(int option)
{
    int value = 0;
    socklen_t size = sizeof value;
    // On a closed pipe the descriptor is -1, so getsockopt fails and the call throws.
    if (::getsockopt(fd_.load(), SOL_SOCKET, option, &value, &size) != 0)
        system::ThrowLastError("GetNamedPipeInfo", errno);
    return value;
}

int32_t WinNamedPipe::SendBufferSize()
{
    return BufferSize(SO_SNDBUF);
}

int32_t WinNamedPipe::RecvBufferSize()
{
    return BufferSize(SO_RCVBUF);
}

}  // namespace qmfoundation::io
