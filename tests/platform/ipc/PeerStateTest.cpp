// Whether a connection's peer has gone, asked without waiting, over Unix and TCP stream
// sockets: unread input and a shut-down sending side are no hang-up; a close is (for TCP
// once a send has failed). Unread bytes are counted whether the peer is still there or not.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/ipc/PeerState.h"

namespace {

using platform::ipc::BytesWaiting;
using platform::ipc::IsTcpStream;
using platform::ipc::PeerEndedSending;
using platform::ipc::PeerHasClosed;
using platform::ipc::SendWithoutWaiting;

// A connected pair of stream sockets: Unix, or TCP over the loopback address.
bool Pair(bool tcp, int fds[2])
{
    if (!tcp)
        return socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bool ok = listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              listen(listener, 1) == 0 && getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    fds[1] = ok ? socket(AF_INET, SOCK_STREAM, 0) : -1;
    ok = ok && connect(fds[1], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    fds[0] = ok ? accept(listener, nullptr, nullptr) : -1;
    close(listener);
    return ok && fds[0] >= 0;
}

}  // namespace

TEST(PeerState, ClosedOnlyWhenThePeerHasGone)
{
    struct Case {
        const char* what;
        std::function<void(int peer)> act;  // may close the peer; answers nothing
        bool closesPeer;
        bool ended;   // the peer sends no more
        bool gone;    // over a Unix socket; over TCP a close shows only at a failed send
        int waiting;  // bytes the peer sent, not read
    };
    const Case cases[] = {
        {"both open", [](int) {}, false, false, false, 0},
        {"unread input", [](int peer) { ASSERT_EQ(1, write(peer, "x", 1)); }, false, false, false, 1},
        {"peer closed", [](int peer) { close(peer); }, true, true, true, 0},
        {"input then close",
         [](int peer) {
             ASSERT_EQ(1, write(peer, "x", 1));
             close(peer);
         },
         true, true, true, 1},
        {"peer stopped sending", [](int peer) { shutdown(peer, SHUT_WR); }, false, true, false, 0},
        {"input then stopped sending",
         [](int peer) {
             ASSERT_EQ(1, write(peer, "x", 1));
             shutdown(peer, SHUT_WR);
         },
         false, true, false, 1},
    };
    for (bool tcp : {false, true}) {
        for (const Case& c : cases) {
            int fds[2] = {-1, -1};
            ASSERT_TRUE(Pair(tcp, fds)) << c.what;
            c.act(fds[1]);
            // Input, or its end, is there to read once the peer acted.
            const bool readable = c.waiting > 0 || c.ended;
            pollfd in{fds[0], POLLIN, 0};
            ASSERT_EQ(poll(&in, 1, readable ? 10000 : 0), readable ? 1 : 0) << c.what;
            EXPECT_EQ(c.gone && !tcp, PeerHasClosed(fds[0])) << c.what << (tcp ? " (tcp)" : " (unix)");
            EXPECT_EQ(c.waiting, BytesWaiting(fds[0])) << c.what << (tcp ? " (tcp)" : " (unix)");
            EXPECT_EQ(c.ended, PeerEndedSending(fds[0])) << c.what << (tcp ? " (tcp)" : " (unix)");
            EXPECT_EQ(tcp, IsTcpStream(fds[0])) << c.what;
            if (tcp && c.closesPeer) {
                // A closed TCP peer answers a send with a reset.
                EXPECT_EQ(1, SendWithoutWaiting(fds[0], "?", 1)) << c.what;
                pollfd reset{fds[0], 0, 0};
                ASSERT_EQ(poll(&reset, 1, 10000), 1) << c.what;
                EXPECT_TRUE(PeerHasClosed(fds[0])) << c.what << " (tcp, after a send)";
                EXPECT_EQ(-1, SendWithoutWaiting(fds[0], "?", 1)) << c.what << " (tcp, after the reset)";
            } else if (tcp && c.ended) {
                // One that only stopped sending reads what is sent to it, and stays.
                EXPECT_EQ(1, SendWithoutWaiting(fds[0], "?", 1)) << c.what;
                char got = 0;
                pollfd arrived{fds[1], POLLIN, 0};
                ASSERT_EQ(poll(&arrived, 1, 10000), 1) << c.what;
                ASSERT_EQ(1, recv(fds[1], &got, 1, 0)) << c.what;
                EXPECT_EQ('?', got) << c.what;
                EXPECT_FALSE(PeerHasClosed(fds[0])) << c.what << " (tcp, after a send)";
            }
            close(fds[0]);
            if (!c.closesPeer)
                close(fds[1]);
        }
    }
    EXPECT_FALSE(PeerHasClosed(-1));
    EXPECT_EQ(BytesWaiting(-1), 0);
    EXPECT_FALSE(PeerEndedSending(-1));
    EXPECT_EQ(-1, SendWithoutWaiting(-1, "?", 1));
    int pipeEnds[2];
    ASSERT_EQ(0, pipe(pipeEnds));
    EXPECT_FALSE(IsTcpStream(pipeEnds[0]));
    EXPECT_FALSE(IsTcpStream(-1));
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

// What the local endpoint relies on when it gives a connection up: once its reading side
// is shut, the peer's sends fail at once, while bytes sent before stay to be read and
// replies still go out.
TEST(PeerState, AShutReadingSideFailsLaterSendsAndKeepsEarlierBytes)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_EQ(send(fds[1], "early", 5, MSG_NOSIGNAL), 5);
    platform::ipc::ShutdownReading(fds[0]);
    errno = 0;
    EXPECT_EQ(send(fds[1], "late", 4, MSG_NOSIGNAL), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(BytesWaiting(fds[0]), 5);
    char got[16] = {};
    ASSERT_EQ(recv(fds[0], got, sizeof got, 0), 5);
    EXPECT_EQ(std::string(got, 5), "early");
    EXPECT_EQ(recv(fds[0], got, sizeof got, MSG_DONTWAIT), 0);  // the end, not a wait
    ASSERT_EQ(send(fds[0], "reply", 5, MSG_NOSIGNAL), 5);
    ASSERT_EQ(recv(fds[1], got, sizeof got, 0), 5);
    EXPECT_EQ(std::string(got, 5), "reply");
    close(fds[0]);
    close(fds[1]);
    platform::ipc::ShutdownReading(-1);
}

// What we sent counts as unread until the peer has read every byte of it.
TEST(PeerState, SentNotYetReadUntilThePeerHasReadItAll)
{
    using platform::ipc::SentNotYetRead;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_EQ(SentNotYetRead(fds[0]), 0);
    ASSERT_EQ(send(fds[0], "greeting", 8, MSG_NOSIGNAL), 8);
    EXPECT_GT(SentNotYetRead(fds[0]), 0);
    char got[8];
    ASSERT_EQ(recv(fds[1], got, 3, 0), 3);
    EXPECT_GT(SentNotYetRead(fds[0]), 0) << "a part read is not all read";
    ASSERT_EQ(recv(fds[1], got, 5, 0), 5);
    EXPECT_EQ(SentNotYetRead(fds[0]), 0);
    // The peer's own sends are not ours.
    ASSERT_EQ(send(fds[1], "x", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(SentNotYetRead(fds[0]), 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(SentNotYetRead(-1), 0);
}
