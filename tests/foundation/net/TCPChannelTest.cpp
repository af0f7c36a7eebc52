/*
 * Exercises TCP channels and internet addresses over real loopback sockets. The tests that connect
 * make a Listener on a free port, point a channel at it and, where the far end matters, take that
 * end with Accept as a plain descriptor. One thread can drive both ends because the kernel
 * finishes a connection as soon as the socket listens. Failures are told apart by exception type
 * and message text, with Linux error numbers written out. The address tests at the end need no
 * connection.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/base/Exceptions.h"
#include "foundation/net/InetAddr.h"
#include "foundation/net/TcpChannel.h"
#include "tests/foundation/ValueTestSupport.h"

namespace {

using namespace qmfoundation;
using kvtest::Str;

std::string MessageOf(const base::QMException& e)
{
    return kvtest::Utf8(e.Message());
}

// The length test must come first: with text "ab" and tail "abc" the unsigned 2 - 3 would wrap to
// a huge offset, and compare would throw out_of_range.
bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A listener on 127.0.0.1 only, on a port the system picks.
class Listener {
public:
    Listener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // From here on the kernel completes handshakes by itself, so a client's blocking connect
        // returns even though Accept is called later on the same thread.
        listen(fd_, 8);
        socklen_t length = sizeof address;
        // bind was given port 0 from the zeroed address, so the chosen port is known only by
        // asking for it. It comes back in network byte order, hence ntohs.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // Closes the listening socket only; a descriptor answered by Accept belongs to the caller.
    ~Listener() { close(fd_); }
    int port() const { return port_; }
    int Accept() { return accept(fd_, nullptr, nullptr); }

private:
    int fd_;
    int port_;
};

class TcpChannelTest : public kvtest::PoolTest {};

TEST_F(TcpChannelTest, BadPortsAreRefused)
{
    // One value above the largest port, 65535, and one below zero.
    for (int32_t port : {70000, -1}) {
        try {
            net::IQMTcpSocket::Make(Str("localhost"), port);
            FAIL();
        } catch (const base::QMIllegalArgument& e) {
            EXPECT_EQ(MessageOf(e), "Bad port: " + std::to_string(port));
        }
    }
    EXPECT_THROW(net::IQMTcpSocket::Make(nullptr, 80), base::QMNullPtr);
}

TEST_F(TcpChannelTest, ConnectsToLocalhostOverLoopbackAndTalks)
{
    Listener listener;
    net::IQMTcpSocket* channel = net::IQMTcpSocket::Make(Str("localhost"), listener.port());
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    // Make has connected the channel already, so a second Connect must be refused, even to the
    // same host and port.
    try {
        channel->Connect(Str("localhost"), listener.port());
        FAIL();
    } catch (const base::QMIllegalArgument& e) {
        EXPECT_EQ(MessageOf(e), "Already connected");
    }
    EXPECT_EQ(channel->Write("ping", 4), 4);
    char buffer[8];
    ASSERT_EQ(read(peer, buffer, sizeof buffer), 4);
    ASSERT_EQ(write(peer, "pong", 4), 4);
    // Eight bytes are asked for and four have been sent: Read must answer with what is there and
    // not wait for a full buffer.
    EXPECT_EQ(channel->Read(buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "pong");

    net::IQMInetAddr* remote = channel->PeerAddress();
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(remote->IsLoopback());
    EXPECT_EQ(remote->Port(), listener.port());
    EXPECT_TRUE(channel->LocalAddress()->IsLoopback());

    channel->SetNoDelay(true);
    EXPECT_TRUE(channel->NoDelay());
    channel->SetNoDelay(false);
    EXPECT_FALSE(channel->NoDelay());

    // Shutting down output ends one direction only. The peer sees the end of the stream as a read
    // of 0, and once it closes its own end the channel's Read answers 0 as well.
    channel->ShutdownOutput();
    EXPECT_EQ(read(peer, buffer, sizeof buffer), 0);
    close(peer);
    EXPECT_EQ(channel->Read(buffer, 8), 0);
    channel->Close();
    EXPECT_EQ(channel->Handle(), -1);
    // A second Close must be accepted quietly, with the handle already at -1.
    channel->Close();
}

TEST_F(TcpChannelTest, NothingListeningReportsTheLastConnectFailure)
{
    int port;
    {
        // The end of this scope closes the listener, which leaves a port number that was free a
        // moment ago and where nothing answers.
        Listener gone;
        port = gone.port();
    }
    try {
        net::IQMTcpSocket::Make(Str("localhost"), port);
        FAIL();
    } catch (const system::QMSysError& e) {
        // rfind from position 0 is a test for a prefix. The system's own text for error 111,
        // ECONNREFUSED, follows the number and is left out of the comparison.
        EXPECT_EQ(MessageOf(e).rfind("connect() failed <111: ", 0), 0u) << MessageOf(e);
        EXPECT_EQ(e.Code(), 111);
    }
}

TEST_F(TcpChannelTest, TimeOutsLeaveTheChannelOpen)
{
    Listener listener;
    net::IQMTcpSocket* channel = net::IQMTcpSocket::Make(Str("127.0.0.1"), listener.port());
    int peer = listener.Accept();
    EXPECT_EQ(channel->Timeout(), 0);
    // The tolerance of 0.011 below leaves room for one tick of 10 ms.
    channel->SetTimeout(0.25);
    // The kernel keeps the time-out in scheduler ticks and answers it rounded up.
    EXPECT_NEAR(channel->Timeout(), 0.25, 0.011);
    try {
        channel->SetTimeout(-0.5);
        FAIL();
    } catch (const base::QMIllegalArgument& e) {
        EXPECT_EQ(MessageOf(e), "timeout < 0");
    }
    // The peer stays silent, so only the time-out of 50 ms can end the Read below; without it the
    // test would hang.
    channel->SetTimeout(0.05);
    char buffer[4];
    try {
        channel->Read(buffer, 4);
        FAIL();
    } catch (const io::QMTimeOut& e) {
        // On Linux a recv that outlasts SO_RCVTIMEO sets EAGAIN, 11, while the message expected
        // here carries 110, ETIMEDOUT.
        EXPECT_EQ(MessageOf(e).rfind("recv() failed <110: ", 0), 0u) << MessageOf(e);
    }
    EXPECT_GE(channel->Handle(), 0);
    // Zero means no limit, as on a new channel.
    channel->SetTimeout(0);
    EXPECT_EQ(channel->Timeout(), 0);
    close(peer);
}

TEST_F(TcpChannelTest, OptionFailuresNameTheOption)
{
    Listener listener;
    net::IQMTcpSocket* channel = net::IQMTcpSocket::Make(Str("localhost"), listener.port());
    int one = 1;
    try {
        // A length of 1 is too short for the timeval this option takes, so the kernel answers
        // EINVAL, 22. The message spells out level and option by name.
        channel->SetOption(SOL_SOCKET, SO_RCVTIMEO, &one, 1);
        FAIL();
    } catch (const system::QMSysError& e) {
        EXPECT_EQ(MessageOf(e).rfind("setsockopt(<SOL_SOCKET/SO_RCVTIMEO>) failed <22:", 0), 0u) << MessageOf(e);
    }
    try {
        // No socket option has the number 9999, so the kernel answers ENOPROTOOPT, 92. Without a
        // name to show, the message falls back to numbers; SOL_SOCKET is 1 on Linux.
        channel->SetOption(SOL_SOCKET, 9999, &one, sizeof one);
        FAIL();
    } catch (const system::QMSysError& e) {
        EXPECT_EQ(MessageOf(e).rfind("setsockopt(level=1, opt=9999) failed <92:", 0), 0u) << MessageOf(e);
    }
}

TEST_F(TcpChannelTest, ConnectToAnAddress)
{
    Listener listener;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    // Create leaves the channel unconnected, so ConnectTo does the step that Make includes in the
    // other tests.
    QMRef<net::TcpChannel> channel(net::TcpChannel::Create());
    channel->ConnectTo(net::IQMInet4Addr::Make(loopback, listener.port()));
    EXPECT_GE(channel->Handle(), 0);
    // The channel is connected by now, yet a null address must still be reported as a null
    // pointer.
    EXPECT_THROW(channel->ConnectTo(nullptr), base::QMNullPtr);
}

TEST_F(TcpChannelTest, Addresses)
{
    const uint8_t loopback[4] = {127, 0, 0, 1};
    net::IQMInetAddr* v4 = net::IQMInet4Addr::Make(loopback, 80);
    EXPECT_TRUE(v4->IsLoopback());
    EXPECT_FALSE(v4->IsAny());
    // The size of sockaddr_in; the IPv6 address below expects 28, the size of sockaddr_in6.
    EXPECT_EQ(v4->SockAddrLength(), 16);
    EXPECT_EQ(v4->Port(), 80);
    EXPECT_EQ(v4->Family(), AF_INET);
    EXPECT_TRUE(EndsWith(kvtest::Utf8(v4->Description()), "{ 127.0.0.1 : 80 }")) << kvtest::Utf8(v4->Description());

    struct Multicast {
        uint8_t bytes[4];
        bool multicast;
    };
    for (const Multicast& m :
         {Multicast{{224, 0, 0, 1}, true}, Multicast{{239, 255, 255, 255}, true}, Multicast{{240, 0, 0, 1}, false}})
        EXPECT_EQ(net::IQMInet4Addr::Make(m.bytes, 1)->IsMulticast(), m.multicast);
    const uint8_t any[4] = {0, 0, 0, 0};
    EXPECT_TRUE(net::IQMInet4Addr::Make(any, 1)->IsAny());

    uint8_t six[16] = {};
    // Only the last byte is set, which gives the IPv6 loopback address. Its description must print
    // all eight groups and not shorten the zeros to "::".
    six[15] = 1;
    net::IQMInetAddr* v6 = net::IQMInet6Addr::Make(six, 8080);
    EXPECT_TRUE(v6->IsLoopback());
    EXPECT_EQ(v6->SockAddrLength(), 28);
    EXPECT_TRUE(EndsWith(kvtest::Utf8(v6->Description()), "{ 0:0:0:0:0:0:0:1 : 8080 }"))
        << kvtest::Utf8(v6->Description());

    // Equality goes by content: a second object with the same address and port is equal and must
    // hash alike. Another port or another family makes it unequal, asked from either side.
    net::IQMInetAddr* same = net::IQMInet4Addr::Make(loopback, 80);
    EXPECT_TRUE(v4->Equals(same));
    EXPECT_EQ(v4->Hash(), same->Hash());
    EXPECT_FALSE(v4->Equals(net::IQMInet4Addr::Make(loopback, 81)));
    EXPECT_FALSE(v4->Equals(v6));
    EXPECT_FALSE(v6->Equals(v4));

    try {
        net::IQMInet4Addr::Make(loopback, 65536);
        FAIL();
    } catch (const base::QMIllegalArgument& e) {
        EXPECT_EQ(MessageOf(e), "Bad port: 65536");
    }
}

TEST_F(TcpChannelTest, AddressFromSockAddr)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(443);
    // This is 10.0.0.1. htonl stores it in network order, so the first raw byte is 10 whatever the
    // machine's byte order.
    in.sin_addr.s_addr = htonl(0x0A000001);
    net::IQMInetAddr* address = net::IQMInetAddr::FromSockAddr(reinterpret_cast<sockaddr*>(&in), sizeof in);
    EXPECT_EQ(address->Port(), 443);
    EXPECT_EQ(address->RawAddress()[0], 10);
    try {
        // Eight bytes cannot hold a sockaddr_in of 16, so the length alone must cause the refusal,
        // although the family is valid.
        net::IQMInetAddr::FromSockAddr(reinterpret_cast<sockaddr*>(&in), 8);
        FAIL();
    } catch (const base::QMIllegalArgument& e) {
        EXPECT_EQ(MessageOf(e), "Bad inet address");
    }
    // The length is right again, so the family decides; AF_UNIX is the 1 in the message.
    in.sin_family = AF_UNIX;
    try {
        net::IQMInetAddr::FromSockAddr(reinterpret_cast<sockaddr*>(&in), sizeof in);
        FAIL();
    } catch (const base::QMIllegalArgument& e) {
        EXPECT_EQ(MessageOf(e), "Bad inet address family: 1");
    }
    EXPECT_THROW(net::IQMInetAddr::FromSockAddr(nullptr, 16), base::QMNullPtr);
}

}  // namespace
