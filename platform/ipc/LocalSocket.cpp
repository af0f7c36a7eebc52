#include "platform/ipc/LocalSocket.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>

#include "platform/ipc/PeerState.h"

namespace platform::ipc {

namespace {

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The private fallback folder must be ours alone: a folder planted by another user
// in /tmp could otherwise capture our endpoint.
Status EnsurePrivateDir(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return Status::LastError("mkdir");
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0)
        return Status::LastError("lstat");
    if (!S_ISDIR(st.st_mode))
        return Status::Errno(EACCES, "lstat", "not a folder");
    if (st.st_uid != geteuid())
        return Status::Errno(EACCES, "lstat", "folder not owned by you");
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
        return Status::LastError("chmod");
    return Status::Ok();
}

bool OutOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

int WaitReadable(int fd, int wakeFd, int timeoutMs)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    for (;;) {
        int n = poll(fds, count, timeoutMs > 0 ? timeoutMs : -1);
        if (n >= 0 || errno != EINTR)
            return n < 0 ? -1 : (count == 2 && fds[1].revents ? 2 : n);
    }
}

// Milliseconds until the deadline, rounded up so that a wait never spins; 0 once it
// has passed.
int MillisLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// 1 when the socket can take more bytes, 0 when the time ran out first, -1 on failure.
int WaitWritable(int fd, int timeoutMs)
{
    if (timeoutMs <= 0)
        return 0;
    pollfd out{fd, POLLOUT, 0};
    for (;;) {
        int n = poll(&out, 1, timeoutMs);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

}  // namespace

Status UserRuntimeDir(std::string& out)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
        struct stat st {};
        if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
            out = runtime;
            return Status::Ok();
        }
    }
    out = "/tmp/kalvenor-" + std::to_string(geteuid());
    return EnsurePrivateDir(out);
}

Status SocketPathForPipeName(const std::string& pipeName, std::string& out)
{
    const size_t cut = pipeName.find_last_of("\\/");
    const std::string leaf = cut == std::string::npos ? pipeName : pipeName.substr(cut + 1);
    if (leaf.empty() || leaf == "." || leaf == "..")
        return Status::Errno(EINVAL, "socket");
    std::string dir;
    Status s = UserRuntimeDir(dir);
    out = dir + "/" + leaf;
    return s;
}

bool IsServed(const std::string& socketPath)
{
    const std::string lockPath = socketPath + ".lock";
    const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

Status LocalServer::Open(const std::string& socketPath, std::unique_ptr<LocalServer>& out, int backlog)
{
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr))
        return Status::Errno(ENAMETOOLONG, "bind");
    std::unique_ptr<LocalServer> server(new LocalServer());
    server->path_ = socketPath;

    const std::string lockPath = socketPath + ".lock";
    server->lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (server->lockFd_ < 0)
        return Status::LastError("open");
    if (flock(server->lockFd_, LOCK_EX | LOCK_NB) != 0) {
        // Another live server owns the name: the first-instance rule says access denied.
        if (errno == EWOULDBLOCK)
            return Status::Errno(EACCES, "flock", "another instance is running");
        return Status::LastError("flock");
    }
    // We hold the lock, so any socket file still there was left by a dead server.
    if (unlink(socketPath.c_str()) != 0 && errno != ENOENT)
        return Status::LastError("unlink");

    // Non-blocking: Accept takes every connection that waits, then waits itself.
    server->listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (server->listenFd_ < 0)
        return Status::LastError("socket");
    // The socket is bound under a staging name and renamed into place once it listens: a
    // client that connects as soon as the name appears is never refused. A path too long
    // for the staging name is bound in place as before.
    const std::string staging = socketPath + ".new";
    sockaddr_un stagingAddr;
    const bool staged = FillAddress(staging, stagingAddr);
    if (staged && unlink(staging.c_str()) != 0 && errno != ENOENT)
        return Status::LastError("unlink");
    const mode_t old = umask(0177);
    const int bound = bind(server->listenFd_, reinterpret_cast<sockaddr*>(staged ? &stagingAddr : &addr), sizeof addr);
    umask(old);
    if (bound != 0)
        return Status::LastError("bind");
    const std::string& boundPath = staged ? staging : socketPath;
    if (listen(server->listenFd_, backlog) != 0) {
        const Status failed = Status::LastError("listen");
        unlink(boundPath.c_str());
        return failed;
    }
    if (staged && rename(staging.c_str(), socketPath.c_str()) != 0) {
        const Status failed = Status::LastError("rename");
        unlink(staging.c_str());
        return failed;
    }
    struct stat st {};
    if (stat(socketPath.c_str(), &st) == 0)
        server->socketInode_ = st.st_ino;
    server->wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (server->wakeFd_ < 0)
        return Status::LastError("eventfd");
    out = std::move(server);
    return Status::Ok();
}

LocalServer::~LocalServer()
{
    Close();
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

Status LocalServer::Accept(int& fd)
{
    bool greeted = false;
    return Accept(fd, greeted);
}

Status LocalServer::Accept(int& fd, bool& greeted)
{
    int& failures = acceptFailures_;
    for (;;) {
        int listenFd;
        std::shared_ptr<const std::string> greeting;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            listenFd = listenFd_;
            greeting = greeting_;
        }
        if (listenFd < 0)
            return Status::Errno(ECANCELED, "accept");
        // Every connection that waits comes out of the system's queue at once, so that a
        // flood from one peer is not served before the others that came behind it.
        int error = 0;
        for (int i = 0; i < kAcceptBatch; ++i) {
            const int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                error = errno;
                break;
            }
            if (failures > 0)
                Report(false, "accepting again after " + std::to_string(failures) + " failed attempts");
            failures = 0;
            ucred cred{};
            socklen_t length = sizeof cred;
            if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == geteuid()) {
                // Gone already, or a socket too full for a few bytes: nothing to serve,
                // and nothing worth a line when a flood brings thousands.
                if (greeting && !Greet(client, *greeting)) {
                    close(client);
                    continue;
                }
                Queue(client, cred.pid, greeting != nullptr);
                continue;
            }
            close(client);
            if (refused_)
                refused_("refused a connection from user id " + std::to_string(cred.uid));
        }
        const bool empty = error == EAGAIN || error == EWOULDBLOCK;
        if (error != 0 && !empty) {
            if (!IsOpen())
                return Status::Errno(ECANCELED, "accept");
            if (!IsTemporaryAcceptError(error))
                return Status::Errno(error, "accept");
            if (error != EINTR)
                OnAcceptFailure(error, failures++);
        }
        Trim();
        ReportDrops();
        if (TakeFairly(fd, greeted))
            return Status::Ok();
        if (error == 0 || error == EINTR || error == ECONNABORTED)
            continue;  // more may wait
        // Out of descriptors or memory: the clients stay queued until some are free.
        if (!empty) {
            PauseAfterFailure();
            continue;
        }
        const int ready = WaitReadable(listenFd, wakeFd_, 0);
        if (ready < 0)
            return Status::LastError("poll");
        if (ready == 2 || !IsOpen())
            return Status::Errno(ECANCELED, "accept");
    }
}

void LocalServer::SetGreeting(std::string bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes.empty())
        greeting_.reset();
    else
        greeting_ = std::make_shared<const std::string>(std::move(bytes));
}

void LocalServer::SetRefusal(std::string bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    refusal_ = std::move(bytes);
}

bool LocalServer::Greet(int fd, const std::string& greeting)
{
    for (;;) {
        const ssize_t n = send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0 || errno != EINTR)
            return n == static_cast<ssize_t>(greeting.size());
    }
}

void LocalServer::Queue(int fd, int pid, bool greeted)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_back({fd, pid, greeted, Standing::kSilent, std::chrono::steady_clock::now()});
}

void LocalServer::Rank(bool full)
{
    polls_.resize(pending_.size());
    for (size_t i = 0; i < pending_.size(); ++i)
        polls_[i] = {pending_[i].fd, POLLIN | POLLRDHUP, 0};
    int ready;
    while ((ready = poll(polls_.data(), polls_.size(), 0)) < 0 && errno == EINTR) {}
    bool begun = false;
    for (size_t i = 0; i < pending_.size(); ++i) {
        Pending& p = pending_[i];
        const short events = ready > 0 ? polls_[i].revents : 0;
        p.standing = Standing::kSilent;
        if (events == 0)
            continue;
        // Bytes sent before a hang-up are still a request.
        if (BytesWaiting(p.fd) > 0) {
            p.standing = Standing::kRequestBegun;
            begun = true;
        } else if (events & (POLLRDHUP | POLLHUP | POLLERR)) {
            p.standing = Standing::kHungUp;
        }
    }
    for (Pending& p : pending_) {
        if (p.standing == Standing::kSilent && (full || !begun) && SentNotYetRead(p.fd) == 0)
            p.standing = Standing::kCaughtUp;
    }
    std::erase_if(pending_, [](const Pending& p) {
        if (p.standing != Standing::kHungUp)
            return false;
        close(p.fd);
        return true;
    });
}

std::deque<LocalServer::Pending>::iterator LocalServer::Victim(int& busiest)
{
    // The process with the most waiting gives up its lowest, oldest first: a flood of
    // one-byte requests makes room before another process's client, whether that client
    // has read its greeting yet or not.
    std::unordered_map<int, size_t> counts;
    size_t most = 0;
    for (const Pending& p : pending_) {
        if (++counts[p.pid] > most) {
            busiest = p.pid;
            most = counts[p.pid];
        }
    }
    Standing lowest = Standing::kRequestBegun;
    for (const Pending& p : pending_) {
        if (p.pid == busiest)
            lowest = std::max(lowest, p.standing);
    }
    return std::find_if(pending_.begin(), pending_.end(),
                        [&](const Pending& p) { return p.pid == busiest && p.standing == lowest; });
}

void LocalServer::Trim()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.size() <= kMaxPending)
        return;
    Rank(true);
    while (pending_.size() > kMaxPending) {
        int busiest = 0;
        auto victim = Victim(busiest);
        // Its client's sends fail from here on, so a request is either in the socket now
        // (and the connection stays) or never sent as far as its client knows.
        if (victim->standing != Standing::kRequestBegun) {
            ShutdownReading(victim->fd);
            if (BytesWaiting(victim->fd) > 0) {
                victim->standing = Standing::kRequestBegun;
                continue;
            }
        }
        // Nothing left unread, so its client sees an orderly end (after a reply saying its
        // request was not taken), never a reset after a request it sent whole.
        RefuseUnread(victim->fd, victim->greeted ? refusal_ : std::string());
        close(victim->fd);
        droppedPid_ = busiest;
        ++dropped_;
        pending_.erase(victim);
    }
}

void LocalServer::ReportDrops()
{
    uint64_t dropped = 0;
    int pid = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (dropped_ == 0 || now - lastDropReport_ < std::chrono::seconds(1))
            return;
        lastDropReport_ = now;
        dropped = dropped_;
        pid = droppedPid_;
        dropped_ = 0;
    }
    Report(true, "closed " + std::to_string(dropped) + " waiting connection(s) unserved: more than " +
                     std::to_string(kMaxPending) + " waited; the oldest of process " + std::to_string(pid) +
                     ", which had the most waiting, went first");
}

bool LocalServer::TakeFairly(int& fd, bool& greeted)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.empty())
        return false;
    Rank(false);
    if (pending_.empty())
        return false;
    Standing first = Standing::kHungUp;
    for (const Pending& p : pending_)
        first = std::min(first, p.standing);
    // Within the best standing, the connection whose peer had its turn longest ago (or
    // never), the oldest of that peer: peers take turns however many connections each
    // opens.
    auto best = pending_.end();
    uint64_t bestTurn = UINT64_MAX;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->standing != first)
            continue;
        auto turn = lastTurn_.find(it->pid);
        const uint64_t last = turn == lastTurn_.end() ? 0 : turn->second;
        if (last < bestTurn) {
            best = it;
            bestTurn = last;
            if (last == 0)
                break;
        }
    }
    fd = best->fd;
    greeted = best->greeted;
    NoteAccepted(fd, best->accepted);
    if (lastTurn_.size() >= kMaxPending * 4)
        lastTurn_.clear();  // long-gone peers; their turns start afresh
    lastTurn_[best->pid] = ++turn_;
    pending_.erase(best);
    return true;
}

bool LocalServer::IsTemporaryAcceptError(int error)
{
    switch (error) {
        case ECONNABORTED:
        case EINTR:
        case EAGAIN: return true;
        default: return OutOfResources(error);
    }
}

// One line when a run of failures starts: a busy endpoint would otherwise log ten
// lines a second until descriptors are free again.
void LocalServer::OnAcceptFailure(int error, int failuresBefore)
{
    if (failuresBefore == 0)
        Report(true, "accept failed <" + std::to_string(error) + ": " + std::strerror(error) + ">; retrying");
}

void LocalServer::Report(bool trouble, const std::string& what)
{
    if (acceptNotes_)
        acceptNotes_(trouble, what);
}

void LocalServer::PauseAfterFailure()
{
    pollfd wake{wakeFd_, POLLIN, 0};
    while (poll(&wake, 1, kAcceptPauseMs) < 0 && errno == EINTR) {}
}

bool LocalServer::Close()
{
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof one);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const bool wasOpen = listenFd_ >= 0;
    ReleaseEndpoint();
    for (const Pending& p : pending_) {
        RefuseUnread(p.fd, p.greeted ? refusal_ : std::string());
        close(p.fd);
    }
    pending_.clear();
    return wasOpen;
}

void LocalServer::ReleaseEndpoint()
{
    if (listenFd_ >= 0) {
        // Remove the socket file only while it is still the one we bound.
        struct stat st {};
        if (stat(path_.c_str(), &st) == 0 && st.st_ino == socketInode_)
            unlink(path_.c_str());
        close(listenFd_);
        listenFd_ = -1;
    }
    if (lockFd_ >= 0) {
        close(lockFd_);
        lockFd_ = -1;
    }
}

bool LocalServer::IsOpen() const
{
    if (wakeFd_ < 0)
        return false;
    pollfd p{wakeFd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

namespace {

// When each connection handed out was accepted, by descriptor (a descriptor's entry is
// replaced when the number comes again), under its mutex. Never destroyed: an accept
// thread may still hand a connection out while the process ends.
struct AcceptedTimes {
    std::mutex mutex;
    std::unordered_map<int, std::chrono::steady_clock::time_point> at;
};

AcceptedTimes& Accepted()
{
    static auto* times = new AcceptedTimes();
    return *times;
}

}  // namespace

void NoteAccepted(int fd, std::chrono::steady_clock::time_point at)
{
    AcceptedTimes& accepted = Accepted();
    std::lock_guard<std::mutex> lock(accepted.mutex);
    accepted.at[fd] = at;
}

double TakeSecondsSinceAccepted(int fd)
{
    AcceptedTimes& accepted = Accepted();
    std::lock_guard<std::mutex> lock(accepted.mutex);
    auto it = accepted.at.find(fd);
    if (it == accepted.at.end())
        return 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - it->second).count();
    accepted.at.erase(it);
    return std::max(seconds, 0.0);
}

bool RefuseUnread(int fd, const std::string& notice, bool tell)
{
    if (fd < 0)
        return false;
    // Once the reading side is shut nothing more can come in, so the drain ends; the
    // bound only guards against a system that says otherwise.
    shutdown(fd, SHUT_RD);
    bool dropped = false;
    char sink[16384];
    for (int i = 0; i < 4096; ++i) {
        const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) {
            dropped = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if ((dropped || tell) && !notice.empty()) {
        while (send(fd, notice.data(), notice.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {}
    }
    return dropped;
}

Status ConnectLocal(const std::string& socketPath, int& fd)
{
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr))
        return Status::Errno(ENAMETOOLONG, "connect");
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return Status::LastError("socket");
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        Status st = Status::LastError("connect");
        close(s);
        return st;
    }
    fd = s;
    return Status::Ok();
}

Status ReadSome(int fd, void* buffer, size_t length, int timeoutMs, size_t& got)
{
    got = 0;
    if (length == 0)
        return Status::Ok();
    if (timeoutMs > 0) {
        const int ready = WaitReadable(fd, -1, timeoutMs);
        if (ready < 0)
            return Status::LastError("poll");
        if (ready == 0)
            return Status::Errno(ETIMEDOUT, "recv");
    }
    for (;;) {
        ssize_t n = recv(fd, buffer, length, 0);
        if (n >= 0) {
            got = static_cast<size_t>(n);
            return Status::Ok();
        }
        if (errno == EINTR)
            continue;
        if (errno == ECONNRESET)
            return Status::Ok();  // the peer is gone: end of stream
        return Status::LastError("recv");
    }
}

Status WriteAll(int fd, const void* buffer, size_t length, int timeoutMs)
{
    // The time-out bounds the whole write: one blocking send of the rest after a
    // readiness wait could otherwise hang on a peer that stopped reading.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const int flags = MSG_NOSIGNAL | (timeoutMs > 0 ? MSG_DONTWAIT : 0);
    const char* p = static_cast<const char*>(buffer);
    while (length > 0) {
        ssize_t n = send(fd, p, length, flags);
        if (n >= 0) {
            p += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (timeoutMs <= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return Status::LastError("send");
        const int ready = WaitWritable(fd, MillisLeft(deadline));
        if (ready < 0)
            return Status::LastError("poll");
        if (ready == 0)
            return Status::Errno(ETIMEDOUT, "send");
    }
    return Status::Ok();
}

Status SendSome(int fd, const void* buffer, size_t length, int waitMs, size_t& sent)
{
    sent = 0;
    if (length == 0)
        return Status::Ok();
    for (bool waited = false;;) {
        const ssize_t n = send(fd, buffer, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent = static_cast<size_t>(n);
            return Status::Ok();
        }
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || waited)
            return errno == EAGAIN || errno == EWOULDBLOCK ? Status::Ok() : Status::LastError("send");
        if (WaitWritable(fd, waitMs) < 0)
            return Status::LastError("poll");
        waited = true;
    }
}

Status PeerUid(int fd, unsigned& uid)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return Status::LastError("getsockopt");
    uid = cred.uid;
    return Status::Ok();
}

}  // namespace platform::ipc
