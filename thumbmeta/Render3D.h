#pragma once
// The client of the separate 3D and video render server: a pipe connection, the
// client that starts the server and sends it text commands, a job thread that owns
// one client and works through render jobs, and the process's queue of jobs. The
// result image of a still render is a binary PPM file that the server writes.
//
// Nothing in this system submits a job or starts the thread, so the server is never
// launched in normal work; the queue is stopped at library stop.
//
// The server is started without a shell (posix_spawn) with its standard input and
// output on close-on-exec pipes; its result images go to a folder private to the
// client (mkdtemp). Answers have no time-out of their own: stopping the queue wakes a
// job thread that waits for an answer, and a server that does not quit when told is
// killed.
//
// Threading: the queue's operations take its lock; the connection's append, send and
// clear take the connection's lock; answers are read by the job thread alone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/core/CString.h"
#include "framework/core/CThread.h"
#include "platform/os/Process.h"
#include "vantorcommon/ZFileSpec.h"
#include "thumbmeta/Pixels.h"

namespace ThumbMetaLib {

constexpr int32_t kRender3DFailed = -19;
constexpr int32_t kRender3DStartFailed = 5;
constexpr uint32_t kRender3DBufferSize = 4096;
constexpr const char* kRenderServerName = "Kovra3DAndVideoServer.exe";

// The largest side and pixel count a result image may declare.
constexpr uint32_t kMaxPPMSide = 32768;
constexpr uint64_t kMaxPPMPixels = uint64_t(1) << 26;

class Render3DVantor {
public:
    Render3DVantor();
    Render3DVantor(const Render3DVantor&) = delete;
    Render3DVantor& operator=(const Render3DVantor&) = delete;
    virtual ~Render3DVantor();

    // Appends the text and one space; false (and nothing appended) when it does not fit.
    [[nodiscard]] bool AppendCommand(const std::string& text);
    // Writes the buffer without its trailing spaces; false when the write failed.
    [[nodiscard]] bool SendCommands();
    // One read of at most 4095 bytes: 0, or kRender3DFailed when nothing came.
    [[nodiscard]] int32_t ReadAnswer();
    void ClearAnswer();
    const char* Answer() const { return answer_; }
    // Makes a waiting or later ReadAnswer, and a send that waits for room, fail at
    // once, for good (from any thread): the job thread's client after a stop.
    void Interrupt();

protected:
    [[nodiscard]] bool Send(bool mayWait);

    int readFd_ = -1;   // the server's output and error
    int writeFd_ = -1;  // the server's input
    int wakeRead_ = -1, wakeWrite_ = -1;
    std::mutex lock_;
    char answer_[kRender3DBufferSize] = {};
    char command_[kRender3DBufferSize] = {};
    int32_t commandLength_ = 0;
};

class Render3DClient : public Render3DVantor {
public:
    Render3DClient() = default;
    ~Render3DClient() override;

    [[nodiscard]] int32_t StartServer();
    [[nodiscard]] int32_t WaitForOK();
    [[nodiscard]] int32_t Load(ZFileSpec& file);
    [[nodiscard]] int32_t Render(const Tarvik::CString& path, int32_t width, int32_t height, bool movie);
    [[nodiscard]] int32_t Unload();
    void Quit();
    // A fresh path for a result image in the client's private folder; empty when
    // the folder cannot be made.
    Tarvik::CString MakeTempPPMPath();

    bool IsStarted() const { return started_.load(); }
    bool HasStartFailed() const { return startFailed_.load(); }
    pid_t ServerProcess() const { return pid_.load(); }

private:
    [[nodiscard]] int32_t Command(const std::string& text);
    void EndServerProcess();

    // Quit may come from the thread that stops the queue while the job thread works.
    std::atomic<pid_t> pid_{-1};
    std::atomic<bool> started_{false};
    std::atomic<bool> startFailed_{false};
    std::string privateFolder_;
    uint32_t serial_ = 0;
};

// Where the server is looked for: the program's folder, unless a test names another.
[[nodiscard]] bool FindRenderServer(ZFileSpec& out);
void SetRenderServerFolderForTesting(const std::string& folder);

// The image of a result file, or null; the header and sizes are checked against
// the caps and the file before anything is allocated.
std::shared_ptr<Pixels> ReadPPMImage(const char* path);

struct Render3DJob {
    using Completion = std::function<void(const ZFileSpec& file, const ZFileSpec& movie, std::shared_ptr<Pixels> image,
                                          bool movieMade)>;
    ZFileSpec file;
    Tarvik::CString moviePath;
    int32_t size = 0;
    Completion completion;
};

class Render3DJobQueue;

class Render3DThread : public Tarvik::CThread {
public:
    explicit Render3DThread(Render3DJobQueue& queue) : queue_(queue) {}
    ~Render3DThread() override;
    uint32_t Run() override;
    void RequestStop();
    void Wake() { wake_.Signal(); }
    bool IsServing() const { return running_.load(); }
    Render3DClient& Client() { return client_; }

private:
    Render3DJobQueue& queue_;
    Tarvik::CSemaphore wake_;
    Tarvik::CSemaphore stopped_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    Render3DClient client_;
};

class Render3DJobQueue {
public:
    Render3DJobQueue();
    Render3DJobQueue(const Render3DJobQueue&) = delete;
    Render3DJobQueue& operator=(const Render3DJobQueue&) = delete;
    virtual ~Render3DJobQueue();

    // The process's queue.
    static Render3DJobQueue& Process();

    [[nodiscard]] bool PopJob(Render3DJob& out);
    bool HasJobs();
    void ClearJobs();
    // Clears the queue and stops the thread; nothing more when it never started.
    void Stop();

    // Nothing in the system calls these two: a caller that renders adds its jobs and
    // starts the thread.
    void AddJob(Render3DJob job);
    void StartThread();
    Render3DThread& Thread() { return *thread_; }

private:
    std::mutex lock_;
    std::vector<Render3DJob> jobs_;
    std::unique_ptr<Render3DThread> thread_;
};

}  // namespace ThumbMetaLib
