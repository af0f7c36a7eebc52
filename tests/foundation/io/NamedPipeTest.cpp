/*
 * Exercises the pipe server and its pipes over real local sockets, with the test itself as the
 * client. PipeName gives a name for the running test, Make opens a server on it, Connect dials the
 * server's SocketPath, and Accept returns the server's end of that connection. Connect comes
 * before Accept on the same thread, which works because a connection waits in the listening
 * socket's queue. Where a call has to block, a second thread ends it, feeds it or makes it, and
 * the test joins that thread or waits for its result before the last checks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/base/Exceptions.h"
#include "foundation/io/NamedPipe.h"
#include "foundation/system/Environment.h"
#include "platform/ipc/LocalSocket.h"
#include "tests/foundation/ValueTestSupport.h"

namespace {

using namespace qmfoundation;
using kvtest::Str;

// Every endpoint of these tests lives in a private runtime folder of their own.
class NamedPipeTest : public kvtest::PoolTest {
protected:
    static void SetUpTestSuite()
    {
        // The static runs its initializer once per process, so repeated set-ups of the suite share
        // one folder. mkdtemp writes the final name over the X characters, which is why the
        // pattern is a writable array and not a pointer to a literal.
        static std::string folder = [] {
            char pattern[] = "/tmp/kv-pipe-test-XXXXXX";
            return std::string(mkdtemp(pattern));
        }();
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }

    // The name comes from the running test: calls within one test agree, which the second-server
    // test relies on, and different tests do not meet on one endpoint. In TimeOutClosesThePipe it
    // is \\.\pipe\kv-test-TimeOutClosesThePipe.
    data::IQMString* PipeName()
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return data::IQMString::MakeFormatted("\\\\.\\pipe\\kv-test-%s", info->name());
    }

    static int Connect(io::WinPipeServer* server)
    {
        int fd = -1;
        platform::ipc::Status status = platform::ipc::ConnectLocal(kvtest::Utf8(server->SocketPath()), fd);
        EXPECT_TRUE(status.ok()) << status.call << " " << status.error;
        return fd;
    }
};

std::string MessageOf(const base::QMException& e)
{
    return kvtest::Utf8(e.Message());
}

TEST_F(NamedPipeTest, AcceptsEachClientAsItsOwnPipe)
{
    auto* server = static_cast<io::WinPipeServer*>(io::IQMPipeServer::Make(PipeName()));
    EXPECT_TRUE(server->IsOpen());
    EXPECT_EQ(kvtest::Utf8(server->SocketPath()).substr(kvtest::Utf8(server->SocketPath()).rfind('/') + 1),
              "kv-test-AcceptsEachClientAsItsOwnPipe");
    // Both clients are queued before the first Accept, and the queue keeps their order: the bytes
    // written to a arrive at first, and those written by second arrive at b.
    int a = Connect(server);
    int b = Connect(server);
    auto* first = dynamic_cast<io::IQMNamedPipe*>(server->Accept());
    auto* second = dynamic_cast<io::IQMNamedPipe*>(server->Accept());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->Name()->Equals(PipeName()));
    EXPECT_TRUE(second->Name()->Equals(PipeName()));
    ASSERT_EQ(write(a, "hi", 2), 2);
    char buffer[8];
    EXPECT_EQ(first->Read(buffer, 8), 2);
    EXPECT_EQ(second->Write("yo", 2), 2);
    EXPECT_EQ(read(b, buffer, 8), 2);
    EXPECT_GT(first->SendBufferSize(), 0);
    EXPECT_GT(first->RecvBufferSize(), 0);
    close(a);
    EXPECT_EQ(first->Read(buffer, 8), 0);
    try {
        io::ReadFully(first, buffer, 1);
        FAIL();
    } catch (const io::QMEndOfFile& e) {
        EXPECT_EQ(MessageOf(e), "<End Of File>");
    }
    close(b);
}

TEST_F(NamedPipeTest, SecondServerOfTheNameIsRefused)
{
    io::IQMPipeServer* server = io::IQMPipeServer::Make(PipeName());
    const std::string path = kvtest::Utf8(static_cast<io::WinPipeServer*>(server)->SocketPath());
    try {
        io::IQMPipeServer::Make(PipeName());
        FAIL() << "second server made";
    } catch (const system::QMAccessDenied& e) {
        // The socket a person can look at, and what happened.
        EXPECT_EQ(MessageOf(e),
                  "CreateNamedPipeW('" + path + "') failed <13: Permission denied>: another instance is running");
    }
    // The refused attempt must leave the first server's socket in place, so that a client still
    // gets through to it.
    EXPECT_TRUE(server->IsOpen());
    int fd = Connect(static_cast<io::WinPipeServer*>(server));
    EXPECT_NE(server->Accept(), nullptr);
    close(fd);
}

TEST_F(NamedPipeTest, CloseFromAnotherThreadEndsAcceptAndIsFinal)
{
    io::IQMPipeServer* server = io::IQMPipeServer::Make(PipeName());
    std::thread closer([server] {
        usleep(50 * 1000);
        server->Close();
    });
    try {
        server->Accept();
        FAIL();
    } catch (const base::QMIllegalState& e) {
        EXPECT_EQ(MessageOf(e), "IQMPipeServer already closed");
    }
    // Accept can throw while Close is still running on the other thread; joining first makes the
    // checks below see its finished state.
    closer.join();
    EXPECT_FALSE(server->IsOpen());
    EXPECT_THROW(server->Accept(), base::QMIllegalState);
    // The name is free again.
    EXPECT_NE(io::IQMPipeServer::Make(PipeName()), nullptr);
}

TEST_F(NamedPipeTest, TimeOutClosesThePipe)
{
    auto* server = static_cast<io::WinPipeServer*>(io::IQMPipeServer::Make(PipeName()));
    int fd = Connect(server);
    auto* pipe = dynamic_cast<io::IQMNamedPipe*>(server->Accept());
    try {
        pipe->SetTimeout(-1);
        FAIL();
    } catch (const base::QMIllegalArgument& e) {
        EXPECT_EQ(MessageOf(e), "timeout < 0");
    }
    EXPECT_EQ(pipe->SetTimeout(0.1), pipe);
    EXPECT_DOUBLE_EQ(pipe->Timeout(), 0.1);
    char buffer[4];
    try {
        pipe->Read(buffer, 4);
        FAIL();
    } catch (const io::QMTimeOut& e) {
        EXPECT_EQ(MessageOf(e), "Pipe operation timed out");
    }
    // A time-out is final: the handle is gone, Read answers 0 as at the end of a stream, and Write
    // throws.
    EXPECT_EQ(pipe->Handle(), -1);
    EXPECT_EQ(pipe->Read(buffer, 4), 0);
    EXPECT_THROW(pipe->Write("x", 1), system::QMSysError);
    close(fd);
}

// A client that stops reading cannot hold a writer beyond the time-out, however
// large the write.
TEST_F(NamedPipeTest, WriteTimeOutClosesThePipe)
{
    auto* server = static_cast<io::WinPipeServer*>(io::IQMPipeServer::Make(PipeName()));
    int fd = Connect(server);
    auto* pipe = dynamic_cast<io::IQMNamedPipe*>(server->Accept());
    pipe->SetTimeout(0.1);
    std::vector<char> bytes(8 << 20, 'x');
    auto writing = std::async(std::launch::async, [&] {
        // The thread has a release scope of its own, and the message is copied into a std::string
        // before that scope ends.
        base::AutoReleaseScope pool;
        try {
            pipe->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
            return std::string("written");
        } catch (const io::QMTimeOut& e) {
            return MessageOf(e);
        }
    });
    // Liveness guard only: a write that ignores its time-out waits for the reader.
    const bool ended = writing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Shutting the client's end down releases a writer that is still stuck, since get() below
    // would otherwise go on waiting for it.
    if (!ended)
        shutdown(fd, SHUT_RDWR);
    EXPECT_TRUE(ended);
    EXPECT_EQ(writing.get(), "Pipe operation timed out");
    EXPECT_EQ(pipe->Handle(), -1);
    close(fd);
}

TEST_F(NamedPipeTest, TimeOutZeroWaitsWithoutLimit)
{
    auto* server = static_cast<io::WinPipeServer*>(io::IQMPipeServer::Make(PipeName()));
    int fd = Connect(server);
    auto* pipe = dynamic_cast<io::IQMNamedPipe*>(server->Accept());
    // The limit of 0.05 is set first so that the test shows 0 lifting an earlier limit, not just
    // the state of a new pipe.
    pipe->SetTimeout(0.05)->SetTimeout(0);
    EXPECT_EQ(pipe->Timeout(), 0);
    std::thread late([fd] {
        usleep(150 * 1000);
        EXPECT_EQ(write(fd, "late", 4), 4);
    });
    char buffer[4];
    EXPECT_EQ(pipe->Read(buffer, 4), 4);
    late.join();
    close(fd);
}

TEST_F(NamedPipeTest, CloseFromAnotherThreadEndsABlockedRead)
{
    auto* server = static_cast<io::WinPipeServer*>(io::IQMPipeServer::Make(PipeName()));
    int fd = Connect(server);
    auto* pipe = dynamic_cast<io::IQMNamedPipe*>(server->Accept());
    std::thread closer([pipe] {
        usleep(50 * 1000);
        pipe->Close();
    });
    char buffer[4];
    // A close on this side gives the blocked Read 0, not an exception, whereas a blocked Accept
    // throws.
    EXPECT_EQ(pipe->Read(buffer, 4), 0);
    closer.join();
    EXPECT_EQ(pipe->Handle(), -1);
    EXPECT_EQ(read(fd, buffer, 4), 0);  // the client sees the end of the stream
    close(fd);
}

TEST_F(NamedPipeTest, DefaultNameCarriesTheUserName)
{
    data::IQMString* expected = data::IQMString::MakeFormatted("\\\\.\\pipe\\com.kovra.kalvenorLx4-%@",
                                                               system::IQMEnvironment::Shared()->UserName());
    EXPECT_TRUE(io::IQMPipeServer::DefaultPipeName()->Equals(expected));
    // rfind with position 0 can match only at the start, so a result of 0 means the name has this
    // prefix.
    EXPECT_EQ(kvtest::Utf8(io::IQMPipeServer::DefaultPipeName()).rfind("\\\\.\\pipe\\com.kovra.kalvenorLx4-", 0), 0u);
    EXPECT_THROW(io::IQMPipeServer::Make(nullptr), base::QMNullPtr);
}

}  // namespace
