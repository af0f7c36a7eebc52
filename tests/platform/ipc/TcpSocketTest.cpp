/*
 * Checks connecting, sending, receiving, time-outs and loopback classification with real sockets,
 * on one thread. Tests that need a server make a Listener and pass its port to ConnectTcp. The
 * kernel completes a connection while it waits in the listen queue, so connecting first and
 * accepting afterwards, or not at all, does not block.
 */
#include "platform/ipc/TcpSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <unistd.h>

namespace ipc = platform::ipc;

namespace {

// A listener on 127.0.0.1 only, on a port the system picks.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The zeroed address leaves port 0, which asks the system for a free port; getsockname
        // below can learn it only after this bind.
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd, 8);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~Listener() { close(fd); }
};

}  // namespace

TEST(TcpSocket, LocalhostConnectsToAnIpv4OnlyListenerWhateverTheResolverOrder)
{
    Listener listener;
    int fd = -1;
    // Where localhost resolves to ::1 first, that address has no listener here, so the call must
    // go on to 127.0.0.1.
    ipc::Status st = ipc::ConnectTcp("localhost", listener.port, {true}, fd);
    ASSERT_TRUE(st) << st.call << " " << st.error;
    int peer = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(ipc::SendAll(fd, "ping", 4));
    char buf[8];
    size_t got = 0;
    // Four bytes arrive for a buffer of eight: Receive returns with what is there instead of
    // waiting to fill it.
    ASSERT_TRUE(ipc::Receive(peer, buf, sizeof buf, got));
    EXPECT_EQ(std::string(buf, got), "ping");
    close(peer);
    // The peer's close is a success with a count of 0, not an error.
    ASSERT_TRUE(ipc::Receive(fd, buf, sizeof buf, got));
    EXPECT_EQ(got, 0u);
    close(fd);
}

TEST(TcpSocket, NothingListeningReportsTheLastConnectFailure)
{
    int port;
    {
        // The inner scope closes the listener, leaving a port that was just valid but now refuses
        // connections.
        Listener gone;
        port = gone.port;
    }
    int fd = -1;
    ipc::Status st = ipc::ConnectTcp("127.0.0.1", port, {}, fd);
    EXPECT_STREQ(st.call, "connect");
    EXPECT_EQ(st.error, ECONNREFUSED);
}

TEST(TcpSocket, LoopbackOnlySkipsOtherAddresses)
{
    int fd = -1;
    ipc::Status st = ipc::ConnectTcp("192.0.2.1", 9, {true}, fd);
    EXPECT_EQ(st.error, EADDRNOTAVAIL);
    EXPECT_EQ(fd, -1);
}

TEST(TcpSocket, ReceiveTimeoutIsSetReadBackAndExpires)
{
    Listener listener;
    int fd = -1;
    ASSERT_TRUE(ipc::ConnectTcp("127.0.0.1", listener.port, {true}, fd));
    ASSERT_TRUE(ipc::SetTimeouts(fd, 250));
    int ms = 0;
    ASSERT_TRUE(ipc::ReceiveTimeout(fd, ms));
    EXPECT_NEAR(ms, 250, 10);  // the kernel keeps time-outs in its own ticks
    ASSERT_TRUE(ipc::SetTimeouts(fd, 30));
    char buf[4];
    size_t got = 0;
    // Nothing is ever sent, so the wait runs out after about 30 ms.
    EXPECT_EQ(ipc::Receive(fd, buf, sizeof buf, got).error, ETIMEDOUT);
    close(fd);
}

TEST(TcpSocket, LoopbackClassification)
{
    struct Case {
        const char* text;
        int family;
        bool loopback;
    } cases[] = {{"127.0.0.1", AF_INET, true},        {"127.255.0.9", AF_INET, true}, {"128.0.0.1", AF_INET, false},
                 {"0.0.0.0", AF_INET, false},         {"::1", AF_INET6, true},        {"::", AF_INET6, false},
                 {"::ffff:10.0.0.1", AF_INET6, false}};
    for (const Case& c : cases) {
        sockaddr_storage ss{};
        if (c.family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&ss);
            in->sin_family = AF_INET;
            inet_pton(AF_INET, c.text, &in->sin_addr);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&ss);
            in6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, c.text, &in6->sin6_addr);
        }
        EXPECT_EQ(ipc::IsLoopback(reinterpret_cast<sockaddr*>(&ss)), c.loopback) << c.text;
    }
}
