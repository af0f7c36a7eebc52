#include "platform/ipc/LocalSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ipc = platform::ipc;
namespace fs = std::filesystem;

namespace {

class LocalSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kv-ipc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/endpoint";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A deep backlog lets a whole flood wait in the system's queue before the first Accept.
    std::unique_ptr<ipc::LocalServer> OpenServer(int backlog = ipc::LocalServer::kListenBacklog)
    {
        std::unique_ptr<ipc::LocalServer> server;
        ipc::Status st = ipc::LocalServer::Open(path_, server, backlog);
        EXPECT_TRUE(st) << st.call << " " << st.error;
        return server;
    }

    std::string dir_;
    std::string path_;
};

int Connect(const std::string& path)
{
    int fd = -1;
    ipc::Status st = ipc::ConnectLocal(path, fd);
    EXPECT_TRUE(st) << st.call << " " << st.error;
    return fd;
}

// What a killed server leaves: a socket file bound at that path, with nobody listening.
bool LeaveStaleSocket(const std::string& path)
{
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const bool bound = bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(stale);
    return bound;
}

}  // namespace

TEST_F(LocalSocketTest, SecondServerOfTheSameNameIsDeniedAndFirstKeepsServing)
{
    auto first = OpenServer();
    std::unique_ptr<ipc::LocalServer> second;
    ipc::Status st = ipc::LocalServer::Open(path_, second);
    EXPECT_EQ(st.error, EACCES);
    EXPECT_EQ(second, nullptr);

    int client = Connect(path_);
    int accepted = -1;
    ASSERT_TRUE(first->Accept(accepted));
    const char msg[] = "hi";
    ASSERT_TRUE(ipc::WriteAll(client, msg, 2, 0));
    char buf[2];
    size_t got = 0;
    ASSERT_TRUE(ipc::ReadSome(accepted, buf, 2, 1000, got));
    EXPECT_EQ(got, 2u);
    close(client);
    close(accepted);
}

// Asking leaves nothing behind, and a name whose server has ended is free.
TEST_F(LocalSocketTest, IsServedWhileAServerLivesAndMakesNothing)
{
    EXPECT_FALSE(ipc::IsServed(path_));
    EXPECT_TRUE(fs::is_empty(dir_));
    auto server = OpenServer();
    const auto made = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
    EXPECT_TRUE(ipc::IsServed(path_));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), made);
    server.reset();
    EXPECT_FALSE(ipc::IsServed(path_));
    EXPECT_NE(OpenServer(), nullptr);
}

TEST_F(LocalSocketTest, SocketLeftByADeadServerIsReplaced)
{
    // A killed server leaves its socket file behind but no lock.
    ASSERT_TRUE(LeaveStaleSocket(path_));
    ASSERT_TRUE(fs::exists(path_));

    auto server = OpenServer();
    ASSERT_NE(server, nullptr);
    int client = Connect(path_);
    int accepted = -1;
    EXPECT_TRUE(server->Accept(accepted));
    close(client);
    close(accepted);
}

// The socket is made under a staging name and moved into place once it listens; one left
// by a server killed in between must not stop the next start, and the endpoint stays private.
TEST_F(LocalSocketTest, AStagingSocketLeftBehindIsReplacedAndTheEndpointIsPrivate)
{
    ASSERT_TRUE(LeaveStaleSocket(path_ + ".new"));

    auto server = OpenServer();
    ASSERT_NE(server, nullptr);
    EXPECT_FALSE(fs::exists(path_ + ".new"));
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int client = Connect(path_);
    int accepted = -1;
    EXPECT_TRUE(server->Accept(accepted));
    close(client);
    close(accepted);
    server.reset();
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(LocalSocketTest, ServerEndsWithItsEndpointSoTheNameIsFreeAgain)
{
    auto server = OpenServer();
    server.reset();
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_NE(OpenServer(), nullptr);
}

TEST_F(LocalSocketTest, CloseFromAnotherThreadWakesABlockedAccept)
{
    auto server = OpenServer();
    auto accepting = std::async(std::launch::async, [&] {
        int fd = -1;
        return server->Accept(fd).error;
    });
    ASSERT_EQ(accepting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    server->Close();
    ASSERT_EQ(accepting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(accepting.get(), ECANCELED);
    EXPECT_FALSE(server->IsOpen());
    int fd = -1;
    EXPECT_EQ(server->Accept(fd).error, ECANCELED);
}

TEST_F(LocalSocketTest, ClientConnectedBeforeAcceptIsReturnedAtOnceAndClientsAreDistinct)
{
    auto server = OpenServer();
    int c1 = Connect(path_);
    int c2 = Connect(path_);
    int a1 = -1, a2 = -1;
    ASSERT_TRUE(server->Accept(a1));
    ASSERT_TRUE(server->Accept(a2));
    EXPECT_NE(a1, a2);
    for (int fd : {c1, c2, a1, a2})
        close(fd);
}

TEST_F(LocalSocketTest, ReadTimesOutThenSeesTheEndOfTheStream)
{
    auto server = OpenServer();
    int client = Connect(path_);
    int accepted = -1;
    ASSERT_TRUE(server->Accept(accepted));
    char buf[4];
    size_t got = 99;
    EXPECT_EQ(ipc::ReadSome(accepted, buf, sizeof buf, 50, got).error, ETIMEDOUT);
    close(client);
    ASSERT_TRUE(ipc::ReadSome(accepted, buf, sizeof buf, 1000, got));
    EXPECT_EQ(got, 0u);
    // Writing to a vanished peer is an error, never a SIGPIPE.
    EXPECT_EQ(ipc::WriteAll(accepted, "x", 1, 0).error, EPIPE);
    close(accepted);
}

// A peer that never reads must not hold a writer beyond its time-out, however much
// is left to send; a reading peer gets every byte in order.
TEST_F(LocalSocketTest, WriteTimeOutBoundsTheWholeWrite)
{
    auto server = OpenServer();
    int client = Connect(path_);
    int accepted = -1;
    ASSERT_TRUE(server->Accept(accepted));
    std::vector<char> bytes(8 << 20);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4099);
    auto writing =
        std::async(std::launch::async, [&] { return ipc::WriteAll(accepted, bytes.data(), bytes.size(), 100).error; });
    // Liveness guard only: a write that ignores its time-out blocks until the reader goes.
    const bool ended = writing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!ended)
        shutdown(client, SHUT_RDWR);
    EXPECT_TRUE(ended);
    EXPECT_EQ(writing.get(), ETIMEDOUT);
    close(client);
    close(accepted);

    client = Connect(path_);
    ASSERT_TRUE(server->Accept(accepted));
    auto reading = std::async(std::launch::async, [&] {
        std::vector<char> got;
        char chunk[65536];
        size_t n = 0;
        while (ipc::ReadSome(client, chunk, sizeof chunk, 20000, n).ok() && n > 0)
            got.insert(got.end(), chunk, chunk + n);
        return got;
    });
    EXPECT_EQ(ipc::WriteAll(accepted, bytes.data(), bytes.size(), 20000).error, 0);
    close(accepted);
    EXPECT_TRUE(reading.get() == bytes);
    close(client);
}

TEST_F(LocalSocketTest, PeerOfAnotherUserIsRefusedAndServingGoesOn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    chmod(dir_.c_str(), 0755);
    auto server = OpenServer();
    chmod(path_.c_str(), 0777);
    std::atomic<int> refusals{0};
    server->SetRefusalHook([&](const std::string&) { ++refusals; });

    pid_t child = fork();
    if (child == 0) {
        if (setuid(65534) != 0)
            _exit(2);
        int fd = -1;
        if (!ipc::ConnectLocal(path_, fd))
            _exit(3);
        char c;
        _exit(recv(fd, &c, 1, 0) == 0 ? 0 : 4);  // the server hangs up on us
    }
    int status = 0;
    // Accept refuses the stranger, then waits on and takes our own client.
    auto accepting = std::async(std::launch::async, [&] {
        int fd = -1;
        ipc::Status st = server->Accept(fd);
        if (fd >= 0)
            close(fd);
        return st.error;
    });
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    int mine = Connect(path_);
    ASSERT_EQ(accepting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(accepting.get(), 0);
    EXPECT_EQ(refusals.load(), 1);
    close(mine);
}

int PeerPid(int fd)
{
    ucred cred{};
    socklen_t length = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 ? cred.pid : -1;
}

// A process that opens connections by the hundred gets turns like any other: another
// process's connection, queued behind them all, is handed out within a few accepts, and
// beyond kMaxPending waiting the flooding process's oldest are closed, with a line.
TEST_F(LocalSocketTest, PeersTakeTurnsAndAFloodIsCutBack)
{
    auto server = OpenServer(SOMAXCONN);
    std::mutex notesMutex;
    std::vector<std::string> notes;
    server->SetAcceptNoteHook([&](bool trouble, const std::string& what) {
        std::lock_guard<std::mutex> lock(notesMutex);
        if (trouble)
            notes.push_back(what);
    });
    const int flood = int(ipc::LocalServer::kMaxPending) + 3 * ipc::LocalServer::kAcceptBatch;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        std::vector<pollfd> fds;
        for (int i = 0; i < flood; ++i) {
            int fd = -1;
            if (!ipc::ConnectLocal(path_, fd))
                _exit(250);
            fds.push_back({fd, POLLIN, 0});
        }
        char c = 'r';
        if (write(ready[1], &c, 1) != 1)
            _exit(251);
        // Every connection ends handed out (the server sends it a byte) or closed.
        for (size_t settled = 0; settled < fds.size();) {
            if (poll(fds.data(), fds.size(), -1) < 0)
                _exit(252);
            settled = 0;
            for (pollfd& p : fds) {
                if (p.revents != 0)
                    p.events = 0;
                settled += p.events == 0;
            }
        }
        int closed = 0;
        for (pollfd& p : fds)
            closed += recv(p.fd, &c, 1, MSG_DONTWAIT) == 0;
        _exit(std::min(closed, 249));
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);  // every flood connection is queued
    const int mine = Connect(path_);
    std::vector<int> accepted;
    int mineAt = -1;
    for (int i = 0; i < 8 && mineAt < 0; ++i) {
        int fd = -1;
        ASSERT_TRUE(server->Accept(fd));
        accepted.push_back(fd);
        if (PeerPid(fd) == getpid())
            mineAt = i;
    }
    EXPECT_GE(mineAt, 0) << "our connection waited behind the flood";
    // The rest is handed out until the flooder has seen each of its connections handed
    // out or closed; then the endpoint closes.
    std::thread rest([&] {
        for (int fd : accepted)
            (void)!send(fd, "x", 1, MSG_NOSIGNAL);
        for (int fd = -1; server->Accept(fd);) {
            (void)!send(fd, "x", 1, MSG_NOSIGNAL);
            accepted.push_back(fd);
        }
    });
    int status = 0;
    const pid_t waited = waitpid(child, &status, 0);
    server->Close();
    rest.join();
    ASSERT_EQ(waited, child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const int closed = WEXITSTATUS(status);
    EXPECT_LT(closed, 250);
    EXPECT_EQ(int(accepted.size()) + closed, flood + 1);
    EXPECT_GE(closed, flood - int(ipc::LocalServer::kMaxPending) - 8);
    {
        std::lock_guard<std::mutex> lock(notesMutex);
        ASSERT_FALSE(notes.empty());
        EXPECT_NE(notes[0].find("waiting connection(s) unserved: more than 256 waited; the oldest of process " +
                                std::to_string(child)),
                  std::string::npos)
            << notes[0];
    }
    for (int fd : accepted)
        close(fd);
    for (int fd : {mine, ready[0], ready[1]})
        close(fd);
}

TEST(LocalSocketPaths, PipeNameBecomesItsLastComponentInTheRuntimeFolder)
{
    char tmpl[] = "/tmp/kv-rt-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    std::string saved = old ? old : "";
    setenv("XDG_RUNTIME_DIR", tmpl, 1);
    std::string path;
    ASSERT_TRUE(ipc::SocketPathForPipeName("\\\\.\\pipe\\com.kovra.kalvenorLx4-alice", path));
    EXPECT_EQ(path, std::string(tmpl) + "/com.kovra.kalvenorLx4-alice");
    for (const char* bad : {"\\\\.\\pipe\\..", "x/", "."}) {
        EXPECT_EQ(ipc::SocketPathForPipeName(bad, path).error, EINVAL) << bad;
    }
    unsetenv("XDG_RUNTIME_DIR");
    std::string dir;
    ASSERT_TRUE(ipc::UserRuntimeDir(dir));
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    if (old)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    rmdir(tmpl);
}

namespace {

// Reads the greeting a connection was sent when it was accepted.
bool ReadGreeting(int client, const std::string& greeting)
{
    std::string got(greeting.size(), '\0');
    return recv(client, got.data(), got.size(), MSG_WAITALL) == ssize_t(got.size()) && got == greeting;
}

// The byte the server sent after the greeting; 0 for the end of the stream, -1 for none.
int NextByte(int client)
{
    unsigned char c = 0;
    const ssize_t n = recv(client, &c, 1, MSG_DONTWAIT);
    return n == 1 ? c : n == 0 ? 0 : -1;
}

}  // namespace

// Every accepted connection is greeted at once; then a client that asked (read its
// greeting and sent bytes) goes first, one that read its greeting next, and the silent
// rest last, even a process's first connection; one whose client hung up never comes.
TEST_F(LocalSocketTest, ClientsThatAnswerTheirGreetingGoFirstAndHungUpOnesNeverCome)
{
    auto server = OpenServer();
    const std::string greeting = "GREETING";
    server->SetGreeting(greeting);
    int silent[4];
    for (int& fd : silent)
        fd = Connect(path_);
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    if (child == 0) {  // a process never served before, silent, until the test ends
        close(release[1]);
        int fd = -1;
        char c = 'r';
        if (!ipc::ConnectLocal(path_, fd) || write(ready[1], &c, 1) != 1)
            _exit(1);
        _exit(read(release[0], &c, 1) >= 0 ? 0 : 2);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const int asking = Connect(path_), reading = Connect(path_), gone = Connect(path_);
    std::vector<int> handed(1, -1);
    bool greeted = false;
    ASSERT_TRUE(server->Accept(handed[0], greeted));  // takes every one, greets every one
    EXPECT_TRUE(greeted);
    ASSERT_TRUE(ReadGreeting(asking, greeting));
    ASSERT_EQ(send(asking, "?", 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(ReadGreeting(reading, greeting));
    close(gone);
    const int marker = Connect(path_);  // comes after the hung-up one in the queue
    for (int i = 1; i < 8; ++i) {
        handed.push_back(-1);
        ASSERT_TRUE(server->Accept(handed.back(), greeted)) << i;
        EXPECT_TRUE(greeted);
    }
    for (size_t i = 0; i < handed.size(); ++i) {
        const unsigned char tag = static_cast<unsigned char>('A' + i);
        ASSERT_EQ(send(handed[i], &tag, 1, MSG_NOSIGNAL), 1);
    }
    ASSERT_TRUE(ReadGreeting(silent[0], greeting));
    EXPECT_EQ(NextByte(silent[0]), 'A');  // the oldest, while all were alike
    EXPECT_EQ(NextByte(asking), 'B');
    EXPECT_EQ(NextByte(reading), 'C');
    EXPECT_EQ(PeerPid(handed[3]), child);
    for (int i = 1; i < 4; ++i) {
        ASSERT_TRUE(ReadGreeting(silent[i], greeting));
        EXPECT_EQ(NextByte(silent[i]), 'D' + i) << i;
    }
    ASSERT_TRUE(ReadGreeting(marker, greeting));
    EXPECT_EQ(NextByte(marker), 'H');
    close(release[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int fd : handed)
        close(fd);
    for (int fd : silent)
        close(fd);
    for (int fd : {asking, reading, marker, ready[0], ready[1], release[0]})
        close(fd);
}

// Beyond kMaxPending waiting, the connections closed are silent ones, oldest first, never
// one with a request in its socket, though those are older; a closed one's client learns
// it at once (the end of the stream, a failed send), and the log says so.
TEST_F(LocalSocketTest, BeyondTheQueueSilentOnesGoNeverOneWithARequest)
{
    auto server = OpenServer(SOMAXCONN);
    std::vector<std::string> notes;
    server->SetAcceptNoteHook([&](bool trouble, const std::string& what) {
        if (trouble)
            notes.push_back(what);
    });
    const std::string greeting = "G";
    server->SetGreeting(greeting);
    const int askingCount = 10;
    const int silentCount = int(ipc::LocalServer::kMaxPending) + 40;
    std::vector<int> asking, silent;
    for (int i = 0; i < askingCount; ++i) {
        asking.push_back(Connect(path_));
        ASSERT_EQ(send(asking.back(), "?", 1, MSG_NOSIGNAL), 1);  // before its greeting: begun all the same
    }
    for (int i = 0; i < silentCount; ++i)
        silent.push_back(Connect(path_));
    for (int i = 0; i < askingCount; ++i) {
        int fd = -1;
        ASSERT_TRUE(server->Accept(fd));
        char c = 0;
        EXPECT_EQ(recv(fd, &c, 1, MSG_DONTWAIT), 1) << i;
        EXPECT_EQ(c, '?') << i;
        close(fd);
    }
    // Everything has been taken from the system's queue by now: each Accept took a batch.
    static_assert(ipc::LocalServer::kAcceptBatch * 10 >= 10 + int(ipc::LocalServer::kMaxPending) + 40);
    int closed = 0;
    for (int i = 0; i < silentCount; ++i) {
        ASSERT_TRUE(ReadGreeting(silent[i], greeting)) << i;
        if (NextByte(silent[i]) != 0)
            continue;
        EXPECT_EQ(closed, i) << "closed before an older silent one";
        ++closed;
        errno = 0;
        EXPECT_EQ(send(silent[i], "?", 1, MSG_NOSIGNAL), -1) << i;
        EXPECT_EQ(errno, EPIPE) << i;
    }
    // Past the limit when the last batch came, less the few handed out by then.
    EXPECT_LE(closed, askingCount + silentCount - int(ipc::LocalServer::kMaxPending));
    EXPECT_GE(closed, silentCount - int(ipc::LocalServer::kMaxPending));
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes[0].find("waiting connection(s) unserved: more than 256 waited; the oldest of process " +
                            std::to_string(getpid())),
              std::string::npos)
        << notes[0];
    server->Close();
    for (int fd : asking)
        close(fd);
    for (int fd : silent)
        close(fd);
}

namespace {

// What the client of a refused connection reads until the end: the bytes, and the error
// that ended the reading (0 for an orderly end).
std::pair<std::string, int> ReadRefusedToEnd(int fd)
{
    std::string got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
            continue;
        }
        return {got, n == 0 ? 0 : errno};
    }
}

}  // namespace

TEST(RefuseUnreadTest, ARefusedClientGetsTheNoticeOrAFailedSendNeverAReset)
{
    // (bytes the client sent before the refusal, tell, what it then reads)
    struct Case {
        size_t sent;
        bool tell;
        const char* reads;
    };
    const Case cases[] = {{0, false, ""}, {0, true, "notice"}, {7, false, "notice"}, {300000, false, "notice"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const int client = pair[0], service = pair[1];
        const int small = 16384;  // so that the large request cannot fit before the refusal
        ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        // A request larger than the socket holds is sent while the refusal happens.
        std::thread sender;
        std::atomic<int> sendError{0};
        if (c.sent > 0) {
            sender = std::thread([&] {
                const std::string request(c.sent, 'r');
                for (size_t at = 0; at < request.size();) {
                    const ssize_t n = send(client, request.data() + at, request.size() - at, MSG_NOSIGNAL);
                    if (n < 0) {
                        sendError = errno;
                        break;
                    }
                    at += static_cast<size_t>(n);
                }
            });
            if (c.sent < 4096)
                sender.join();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(ipc::RefuseUnread(service, "notice", c.tell), c.sent > 0);
        close(service);
        if (sender.joinable())
            sender.join();
        if (c.sent >= 4096) {
            EXPECT_EQ(sendError.load(), EPIPE);  // the rest of it could not go
        }
        const auto [got, error] = ReadRefusedToEnd(client);
        EXPECT_EQ(got, c.reads);
        EXPECT_EQ(error, 0) << "the connection ended with errno " << error;
        const char more = 'm';
        EXPECT_LT(send(client, &more, 1, MSG_NOSIGNAL), 0);
        EXPECT_EQ(errno, EPIPE);
        close(client);
    }
}
