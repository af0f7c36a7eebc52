#include "thumbmeta/Render3D.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "framework/core/SystemHelpers.h"
#include "platform/os/File.h"
#include "platform/os/Folder.h"
#include "platform/os/TempFile.h"
#include "vantorcommon/FindFolder.h"
#include "platform/os/Time.h"

namespace ThumbMetaLib {
namespace {

std::mutex g_serverFolderLock;
std::string g_serverFolder;

void CloseFd(int& fd)
{
    // A pipe end that fails to close is gone all the same; nothing is left to undo.
    if (fd != -1 && fd != 0)
        (void)platform::os::CloseFile(fd);
    fd = -1;
}

// How long a server that was told to quit may take before it is killed.
constexpr auto kQuitGrace = std::chrono::milliseconds(100);

}  // namespace

// ---- connection

Render3DVantor::Render3DVantor()
{
    platform::os::PipeEnds wake;
    if (platform::os::MakePipe(wake, true) == 0) {
        wakeRead_ = wake.read;
        wakeWrite_ = wake.write;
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
        size_t put = 0;
        const int error = platform::os::WriteSome(writeFd_, at, size_t(length), put);
        if (error == 0 && put > 0) {
            at += put;
            length -= int32_t(put);
            continue;
        }
        if (error == EAGAIN) {
            if (!mayWait)
                return false;
            bool woken = false;
            if (platform::os::WaitReadyOrWoken(writeFd_, true, wakeRead_, woken) != 0 || woken)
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
        bool woken = false;
        if (platform::os::WaitReadyOrWoken(readFd_, false, wakeRead_, woken) != 0 || woken)
            return kRender3DFailed;
        size_t got = 0;
        const int error = platform::os::ReadFile(readFd_, answer_, kRender3DBufferSize - 1, got);
        if (error == EAGAIN)
            continue;
        if (error != 0 || got == 0)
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
        size_t put = 0;
        // A full wake pipe already holds a wake-up: nothing is lost when this one fails.
        (void)platform::os::WriteSome(wakeWrite_, &byte, 1, put);
    }
}

// ---- client

Render3DClient::~Render3DClient()
{
    Quit();
    EndServerProcess();
    // A destructor: a folder that cannot be removed (something was left in it) is left behind.
    if (!privateFolder_.empty())
        (void)platform::os::RemoveFolder(privateFolder_);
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
        folder = program.GetPathUTF8();
    }
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    out = ZFileSpec(Tarvik::CString((folder + kRenderServerName).c_str()));
    platform::os::FileInfo info;
    return platform::os::StatPath(folder + kRenderServerName, info) == 0 && info.isRegularFile;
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
    size_t drained = 0;
    while (wakeRead_ >= 0 && platform::os::ReadFile(wakeRead_, drain, sizeof drain, drained) == 0 && drained > 0) {}
    platform::os::ChildProcess child;
    if (platform::os::SpawnWithPipes(server.GetPathUTF8(), {"-renderserver"}, child) != 0) {
        startFailed_ = true;
        return kRender3DStartFailed;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        CloseFd(readFd_);
        CloseFd(writeFd_);
        readFd_ = child.output;
        writeFd_ = child.input;
        // A blocking input would make Send wait where it may not; a failure shows at the first send.
        (void)platform::os::SetNonBlocking(writeFd_);
        commandLength_ = 0;
    }
    pid_ = child.pid;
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
    return Command("load \"" + file.GetPathUTF8() + "\"\n");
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
    // A server that does not quit when told is not left running.
    platform::os::EndChildProcess(pid, uint32_t(kQuitGrace.count()));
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
    const uint32_t tick = platform::os::TickCount();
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
    uint64_t fileSize = 0;
    if (start < 0 || platform::os::GetFileSize(fileno(file), fileSize) != 0 ||
        fileSize < uint64_t(start) + uint64_t(width) * uint64_t(height) * 3)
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
        // A result image that cannot be removed lies in the client's private folder.
        if (!imagePath.IsEmpty())
            (void)platform::os::DeleteFile(imagePath.ToUTF8());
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
