#pragma once

// How clients reach the service and how long the process lives. A public runner
// serves every client of the per-user endpoint (at most the host's connection limit
// at once) and ends the process when an idle tick finds no connection, or when the
// endpoint failed for good and the last connection ended; a private runner opens a fixed number of TCP connections
// to its parent on the loopback address and ends the process when they have all
// closed (one that fails at the hello does not keep the others from being served). Both start one serving thread and then run the main thread's run loop.
// SIGTERM, SIGINT or SIGHUP stops either (a thread of its own waits for them): the endpoint is
// closed, every connection is closed, and the run loop quits; kExitSeconds after the signal
// the process ends whatever still runs.
//
// Threading: the accept (or serving) thread and the host's workers run beside the
// main thread. The public runner's monitor keeps the hand-over of a new connection
// on the accept thread apart from the idle decision on the main thread, so that a
// connection is either served or refused, never left half-served.

#include <cstdint>

#include "foundation/base/IQMType.h"
#include "foundation/system/RunLoop.h"
#include "foundation/thread/Runnable.h"

namespace qmfoundation::data {
class IQMList;
}
namespace qmfoundation::io {
class IQMChannel;
class IQMPipeServer;
}  // namespace qmfoundation::io

namespace qmvantor {
class VantorServer;
}

namespace VantorIO {

// The seconds between idle ticks; "-idleTimeout" on the command line changes it
// (tests). A tick ends a public instance when no connection is open at that moment,
// however recent the last one was.
inline constexpr double kIdleSeconds = 120.0;
// At a stop signal no new request is taken; those running have this long to send their
// replies before their connections are closed too.
inline constexpr double kReplySeconds = 4;
// Requests still running when a stop signal closed their connections see their client
// gone; this is how long they have to end before the process ends without them.
inline constexpr double kStopSeconds = 5;
// However a stop goes (a request that never stops, a teardown that hangs), the process
// ends this long after the stop signal.
inline constexpr double kExitSeconds = kReplySeconds + kStopSeconds + 1;

class PublicRunner final : public qmfoundation::util::QMRefCountT<qmfoundation::thread::IQMRunnable> {
public:
    // Creates the endpoint and the idle timer; autoreleased. Throws QMException
    // "Failed to create communication pipe: %@" when the endpoint cannot be made (a
    // second instance of the same user, for one).
    static PublicRunner* Make(qmvantor::VantorServer* server);
    void Run() override;

    // The serving steps, public for the foundation's callable templates.
    void AcceptLoop();
    void OnIdleTimer(qmfoundation::system::IQMTimer* timer);
    void AwaitStopSignal();

private:
    explicit PublicRunner(qmvantor::VantorServer* server);
    ~PublicRunner() override;
    void CreatePipeServer();
    void AcceptOne();
    void ServeConnection(qmfoundation::io::IQMChannel* channel);

    qmvantor::VantorServer* server_;
    qmfoundation::io::IQMPipeServer* pipeServer_ = nullptr;  // retained
    qmfoundation::system::IQMTimer* idleTimer_ = nullptr;    // retained
    bool idleExit_ = false;                                  // under the monitor
    bool ended_ = false;  // under the monitor: Run has returned, the server may be gone
};

class PrivateRunner final : public qmfoundation::util::QMRefCountT<qmfoundation::thread::IQMRunnable> {
public:
    // Reads "-port" and "-threadCt" and opens the connections; autoreleased. Throws
    // on a missing or bad argument or a failed connection.
    static PrivateRunner* Make(qmvantor::VantorServer* server);
    void Run() override;

    void ServeChannels();
    void AwaitStopSignal();
    // "-threadCt", default 1; below 1 (a text that is no number reads 0) throws
    // QMException "Invalid -threadCt parameter: '%@'".
    static int32_t GetThreadCount();

private:
    explicit PrivateRunner(qmvantor::VantorServer* server);
    ~PrivateRunner() override;
    void OpenChannels();

    qmvantor::VantorServer* server_;
    qmfoundation::data::IQMList* channels_ = nullptr;  // retained
    bool ended_ = false;                               // under the monitor, as above
};

}  // namespace VantorIO
