#include "thumbmeta/Render3D.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "framework/core/SystemHelpers.h"
#include "platform/os/TempFile.h"
#include "pluginhost/files/FindFolder.h"
#include "thumbmeta/FilePaths.h"

extern char** environ;

namespace ThumbMetaLib {
namespace {

std::mutex g_serverFolderLock;
std::string g_serverFolder;

void CloseFd(int& fd)
{
    if (fd != -1 && fd != 0)
        ::close(fd);
    fd = -1;
}

// How long a server that was told to quit may take before it is killed.
constexpr auto kQuitGrace = std::chrono::milliseconds(100);

}  // namespace

// ---- connection

Render3DVantor::Render3DVantor()
{
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
    }
}

Render3DVantor::~Render3DVantor()
{
    CloseFd(readFd_);
    CloseFd(writeFd_);
    CloseFd(wakeRead_);
    CloseFd(wakeWrite_);
}

bool Render3DVantor::AppendCommand(const std::string& text)
{
    std::lock_guard<std::mutex> guard(lock_);
    const size_t room = kRender3DBufferSize - size_t(commandLength_);
    // The text, its space and the terminating zero must fit; a longer command is refused
    // whole rather than cut.
    if (text.size() + 2 > room)
        return false;
    std::memcpy(command_ + commandLength_, text.data(), text.size());
    commandLength_ += int32_t(text.size());
    command_[commandLength_++] = ' ';
    command_[commandLength_] = 0;
    return true;
}

bool Render3DVantor::SendCommands()
{
    return Send(true);
}

bool Render3DVantor::Send(bool mayWait)
{
    std::lock_guard<std::mutex> guard(lock_);
    int32_t length = commandLength_;
    while (length > 0 && command_[length - 1] == ' ')
        --length;
    commandLength_ = 0;
    const char* at = command_;
    while (length > 0) {
        if (writeFd_ < 0)
            return false;
        const ssize_t put = ::write(writeFd_, at, size_t(length));
        if (put > 0) {
            at += put;
            length -= int32_t(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno == EAGAIN) {
            if (!mayWait)
                return false;
            pollfd fds[2] = {{writeFd_, POLLOUT, 0}, {wakeRead_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return false;
            if (fds[1].revents & POLLIN)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

int32_t Render3DVantor::ReadAnswer()
{
    answer_[0] = 0;
    if (readFd_ < 0)
        return kRender3DFailed;
    for (;;) {
        pollfd fds[2] = {{readFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return kRender3DFailed;
        }
        if (fds[1].revents & POLLIN)
            return kRender3DFailed;
        const ssize_t got = ::read(readFd_, answer_, kRender3DBufferSize - 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return kRender3DFailed;
        answer_[got] = 0;
        return 0;
    }
}

void Render3DVantor::ClearAnswer()
{
    std::lock_guard<std::mutex> guard(lock_);
    answer_[0] = 0;
}

void Render3DVantor::Interrupt()
{
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        (void)!::write(wakeWrite_, &byte, 1);
    }
}

// ---- client

Render3DClient::~Render3DClient()
{
    Quit();
    EndServerProcess();
    if (!privateFolder_.empty())
        ::rmdir(privateFolder_.c_str());
}

bool FindRenderServer(ZFileSpec& out)
{
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(g_serverFolderLock);
        folder = g_serverFolder;
    }
    if (folder.empty()) {
        ZFileSpec program;
        if (FindFolder(11, program) != 0)
            return false;
        folder = PathOf(program);
    }
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    out = ZFileSpec(Tarvik::CString((folder + kRenderServerName).c_str()));
    struct stat st;
    return ::stat((folder + kRenderServerName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void SetRenderServerFolderForTesting(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(g_serverFolderLock);
    g_serverFolder = folder;
}

int32_t Render3DClient::StartServer()
{
    if (startFailed_)
        return kRender3DStartFailed;
    if (started_)
        return 0;
    ZFileSpec server;
    if (!FindRenderServer(server)) {
        startFailed_ = true;
        return kRender3DStartFailed;
    }
    // A stop that came before this start must not end it.
    char drain[64];
    while (wakeRead_ >= 0 && ::read(wakeRead_, drain, sizeof drain) > 0) {}
    int output[2], input[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        startFailed_ = true;
        return kRender3DStartFailed;
    }
    if (::pipe2(input, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        startFailed_ = true;
        return kRender3DStartFailed;
    }
    const std::string path = PathOf(server);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    std::string flag = "-renderserver";
    char* argv[] = {const_cast<char*>(path.c_str()), flag.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The server's ends belong to the server alone: kept here, they would hide its exit.
    ::close(input[0]);
    ::close(output[1]);
    if (error != 0) {
        ::close(input[1]);
        ::close(output[0]);
        startFailed_ = true;
        return kRender3DStartFailed;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        CloseFd(readFd_);
        CloseFd(writeFd_);
        readFd_ = output[0];
        writeFd_ = input[1];
        ::fcntl(writeFd_, F_SETFL, ::fcntl(writeFd_, F_GETFL) | O_NONBLOCK);
        commandLength_ = 0;
    }
    pid_ = pid;
    if (WaitForOK() != 0) {
        startFailed_ = true;
        EndServerProcess();
        return kRender3DStartFailed;
    }
    started_ = true;
    return 0;
}

int32_t Render3DClient::WaitForOK()
{
    const int32_t read = ReadAnswer();
    const bool ok = read == 0 && std::strstr(answer_, "OK") != nullptr;
    ClearAnswer();
    return ok ? 0 : kRender3DFailed;
}

int32_t Render3DClient::Command(const std::string& text)
{
    if (!AppendCommand(text) || !SendCommands())
        return kRender3DFailed;
    return WaitForOK();
}

int32_t Render3DClient::Load(ZFileSpec& file)
{
    return Command("load \"" + PathOf(file) + "\"\n");
}

int32_t Render3DClient::Render(const Tarvik::CString& path, int32_t width, int32_t height, bool movie)
{
    char sizes[32];
    std::snprintf(sizes, sizeof sizes, "%ld %ld", static_cast<long>(width), static_cast<long>(height));
    std::string text = std::string(movie ? "render movie " : "render image ") + sizes + " \"" + path.ToUTF8() + "\"";
    if (movie)
        text += " 36 15 10";
    return Command(text + "\n");
}

int32_t Render3DClient::Unload()
{
    // The server answers an unload of nothing as well as of a model; a failed one
    // leaves no state that the next load depends on.
    (void)Command("unload\n");
    return 0;
}

void Render3DClient::Quit()
{
    if (!started_.exchange(false))
        return;
    startFailed_ = false;
    // Not waited for: a server that has stopped reading cannot hold the quit back. The
    // end of the server also ends a read that waits for its answer.
    // A quit that cannot be sent is made good by ending the process below.
    if (AppendCommand("quit\n"))
        (void)Send(false);
    EndServerProcess();
}

void Render3DClient::EndServerProcess()
{
    const pid_t pid = pid_.exchange(-1);
    if (pid <= 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + kQuitGrace;
    for (;;) {
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A server that does not quit when told is not left running.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
}

Tarvik::CString Render3DClient::MakeTempPPMPath()
{
    if (privateFolder_.empty()) {
        Tarvik::CDirectory temporary(Tarvik::CDirectory::kTemporary);
        std::string made;
        if (platform::os::CreatePrivateFolder(temporary.GetPath().ToUTF8(), "kvrender-", made) != 0)
            return Tarvik::CString();
        privateFolder_ = made;
    }
    const uint32_t tick = uint32_t(Tarvik::SecondsToMilliseconds64(Tarvik::GetTickSeconds()));
    char name[64];
    std::snprintf(name, sizeof name, "/NEW%X-%u.tmp.ppm", tick, serial_++);
    return Tarvik::CString((privateFolder_ + name).c_str());
}

// ---- result image

std::shared_ptr<Pixels> ReadPPMImage(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return nullptr;
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, std::fclose);
    char line[70];
    if (!std::fgets(line, sizeof line, file) || std::strncmp(line, "P6", 2) != 0)
        return nullptr;
    int values[3] = {0, 0, 0};
    int known = 0;
    while (known < 3) {
        if (!std::fgets(line, sizeof line, file))
            return nullptr;
        if (line[0] == '#')
            continue;
        int got = 0;
        if (known == 0)
            got = std::sscanf(line, "%d %d %d", &values[0], &values[1], &values[2]);
        else if (known == 1)
            got = std::sscanf(line, "%d %d", &values[1], &values[2]);
        else
            got = std::sscanf(line, "%d", &values[2]);
        // A line that is neither a comment nor holds a number is not a header of ours.
        if (got <= 0)
            return nullptr;
        known += got;
    }
    const int width = values[0], height = values[1], maximum = values[2];
    if (width <= 0 || height <= 0 || uint32_t(width) > kMaxPPMSide || uint32_t(height) > kMaxPPMSide ||
        uint64_t(width) * uint64_t(height) > kMaxPPMPixels || maximum <= 0 || maximum > 255)
        return nullptr;
    // The rows must all be there before the buffer is made.
    const long start = std::ftell(file);
    struct stat st;
    if (start < 0 || ::fstat(::fileno(file), &st) != 0 ||
        uint64_t(st.st_size) < uint64_t(start) + uint64_t(width) * uint64_t(height) * 3)
        return nullptr;
    std::shared_ptr<Pixels> pixels;
    try {
        pixels = Pixels::Create(uint32_t(width), uint32_t(height), false, ModeValue(ColorMode::kRGB),
                                kLayoutInterleaved, 0, 3, true);
    } catch (const Tarvik::CException&) {
        // No memory for the rendered frame: no thumbnail from the render server.
        return nullptr;
    }
    if (!pixels || !pixels->GetAddress())
        return nullptr;
    const size_t rowLength = size_t(width) * 3;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels->GetAddress() + uint64_t(y) * pixels->rowBytes;
        if (std::fread(row, 1, rowLength, file) != rowLength)
            return nullptr;
        // The file holds red, green, blue; three-channel pixels hold blue, green, red.
        for (size_t x = 0; x < rowLength; x += 3)
            std::swap(row[x], row[x + 2]);
    }
    return pixels;
}

// ---- job thread and queue

Render3DThread::~Render3DThread() = default;

uint32_t Render3DThread::Run()
{
    if (stop_.load() || client_.StartServer() != 0) {
        running_ = false;
        queue_.ClearJobs();
        return 0;
    }
    running_ = true;
    for (;;) {
        if (!queue_.HasJobs())
            wake_.Wait(0);
        if (stop_.load()) {
            // A stop that came while the server was starting did not quit it.
            client_.Quit();
            stopped_.Signal();
            return 0;
        }
        Render3DJob job;
        if (!queue_.PopJob(job))
            continue;
        if (client_.Load(job.file) != 0)
            continue;
        const Tarvik::CString imagePath = client_.MakeTempPPMPath();
        std::shared_ptr<Pixels> image;
        bool movie = false;
        if (!imagePath.IsEmpty() && client_.Render(imagePath, job.size, job.size, false) == 0) {
            image = ReadPPMImage(imagePath.ToUTF8().c_str());
            movie = client_.Render(job.moviePath, 512, 512, true) == 0;
        }
        // The job's answer is the pictures; an unload that fails costs the next job nothing.
        (void)client_.Unload();
        if (!imagePath.IsEmpty())
            ::unlink(imagePath.ToUTF8().c_str());
        if (job.completion)
            job.completion(job.file, ZFileSpec(job.moviePath), image, movie);
    }
}

void Render3DThread::RequestStop()
{
    stop_ = true;
    wake_.Signal();
    client_.Interrupt();
    if (!running_.load())
        return;
    client_.Quit();
    stopped_.Wait(100);
}

Render3DJobQueue::Render3DJobQueue() : thread_(std::make_unique<Render3DThread>(*this)) {}

Render3DJobQueue::~Render3DJobQueue()
{
    Stop();
}

Render3DJobQueue& Render3DJobQueue::Process()
{
    static Render3DJobQueue queue;
    return queue;
}

bool Render3DJobQueue::PopJob(Render3DJob& out)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (jobs_.empty())
        return false;
    out = std::move(jobs_.front());
    jobs_.erase(jobs_.begin());
    return true;
}

bool Render3DJobQueue::HasJobs()
{
    std::lock_guard<std::mutex> guard(lock_);
    return !jobs_.empty();
}

void Render3DJobQueue::ClearJobs()
{
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.clear();
}

void Render3DJobQueue::AddJob(Render3DJob job)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        jobs_.push_back(std::move(job));
    }
    thread_->Wake();
}

void Render3DJobQueue::StartThread()
{
    thread_->Start();
}

void Render3DJobQueue::Stop()
{
    ClearJobs();
    thread_->RequestStop();
    // A thread cannot be killed here: the stop has woken it from every wait of its own,
    // so it is waited for rather than left running over a queue that may go away.
    thread_->Join();
}

}  // namespace ThumbMetaLib
