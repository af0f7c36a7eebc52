#include "thumbmeta/FileBackedStream.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

#include "framework/core/CException.h"
#include "framework/core/SystemHelpers.h"
#include "platform/os/File.h"
#include "platform/os/Folder.h"
#include "platform/os/TempFile.h"
#include "platform/os/Time.h"

namespace ThumbMetaLib {
namespace {

// The live streams, in creation order, and the private folder that holds their files.
struct Registry {
    Registry() { alive = true; }
    ~Registry()
    {
        FileBackedNXOStream::ShutdownRegistry();
        FileBackedNXOStream::FreeRegistry();
        alive = false;
    }
    static bool alive;
    std::vector<FileBackedNXOStream*> streams;
    std::string folder;
    uint32_t serial = 0;
};
bool Registry::alive = false;
Registry g_registry;

// The folder is made on first use and dropped when its streams are all closed, so
// that nothing stays behind between plug-in calls.
const std::string& PrivateFolder()
{
    if (g_registry.folder.empty()) {
        Tarvik::CDirectory temporary(Tarvik::CDirectory::kTemporary);
        std::string made;
        const int error = platform::os::CreatePrivateFolder(temporary.GetPath().ToUTF8(), "kvstream-", made);
        if (error != 0)
            throw Tarvik::CSystemError(uint32_t(error));
        g_registry.folder = made;
    }
    return g_registry.folder;
}

void DropPrivateFolder()
{
    // A folder that still holds a stream's file is left behind: the file is the stream's to remove.
    if (!g_registry.folder.empty()) {
        (void)platform::os::RemoveFolder(g_registry.folder);
        g_registry.folder.clear();
    }
}

}  // namespace

ClientPositionableStream::~ClientPositionableStream() = default;

FileBackedNXOStream::FileBackedNXOStream()
{
    const uint32_t serial = g_registry.serial++;
    const uint32_t tick = platform::os::TickCount();
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "%lu%lu_YKF", static_cast<unsigned long>(tick),
                  static_cast<unsigned long>(serial));
    std::string path;
    try {
        int fd = -1;
        // Created exclusively: a name that is taken gets another, never a shared file.
        const int error = platform::os::CreateTempFile(PrivateFolder(), prefix, path, fd);
        if (error != 0)
            throw Tarvik::CSystemError(uint32_t(error));
        // Nothing was written yet: a failed close loses nothing, and the file is opened again below.
        (void)platform::os::CloseFile(fd);
        file_ = std::make_unique<Tarvik::CFile>(Tarvik::CString(path.c_str()));
        container_ = std::make_unique<Tarvik::CFileContainer>(*file_, 1);
        container_->SetPosition(0);
        if (Registry::alive)
            g_registry.streams.push_back(this);
    } catch (...) {
        // Not swallowed: the temporary file goes, whatever failed, and it goes on up.
        if (!file_ && !path.empty())
            (void)platform::os::DeleteFile(path);
        CloseFile();
        throw;
    }
}

FileBackedNXOStream::~FileBackedNXOStream()
{
    try {
        CloseFile();
    } catch (...) {
        // A file that cannot be removed now is not this object's to report.
    }
    if (Registry::alive) {
        auto& streams = g_registry.streams;
        auto found = std::find(streams.begin(), streams.end(), this);
        if (found != streams.end())
            streams.erase(found);
    }
}

void FileBackedNXOStream::CloseFile()
{
    container_.reset();
    if (file_) {
        std::unique_ptr<Tarvik::CFile> file = std::move(file_);
        file->Delete();
    }
}

uint32_t FileBackedNXOStream::Read(void* buffer, uint32_t count)
{
    const uint32_t left = position_ < length_ ? length_ - position_ : 0;
    const uint32_t n = std::min(count, left);
    if (n == 0 || !container_)
        return 0;
    container_->Read(buffer, n);
    position_ += n;
    return n;
}

void FileBackedNXOStream::Write(const void* buffer, uint32_t count)
{
    if (count == 0)
        return;
    if (container_)
        container_->Write(buffer, count);
    // Wraps at 4 GiB as the interface's 32-bit positions do.
    position_ += count;
    if (position_ > length_)
        length_ = position_;
}

ClientPositionableStream* FileBackedNXOStream::CreateIndependentlyRewindableStream()
{
    return CreateIndependentlyPositionableStream();
}

void FileBackedNXOStream::Rewind()
{
    Seek(0, kFromStart);
}

ClientPositionableStream* FileBackedNXOStream::CreateIndependentlyPositionableStream()
{
    auto* reader = new (std::nothrow) IndependentlyPositionableStream(this);
    if (!reader)
        throw std::bad_alloc();
    return reader;
}

void FileBackedNXOStream::Seek(int32_t offset, int32_t origin)
{
    switch (origin) {
        case kFromStart: position_ = uint32_t(offset); break;
        case kFromCurrent: position_ += uint32_t(offset); break;
        case kFromEnd: position_ = length_ + uint32_t(offset); break;
        default: break;
    }
    if (container_) {
        if (position_ > container_->GetLength())
            container_->SetPositionExtending(position_);
        else
            container_->SetPosition(position_);
    }
}

uint32_t FileBackedNXOStream::Mark()
{
    return container_ ? uint32_t(container_->GetPosition()) : 0;
}

void FileBackedNXOStream::CloseAllStreams()
{
    if (!Registry::alive)
        return;
    for (FileBackedNXOStream* stream : g_registry.streams) {
        try {
            stream->CloseFile();
        } catch (...) {
            // One stream's failure must not keep the others' files on the disk.
        }
    }
    g_registry.streams.clear();
    DropPrivateFolder();
}

void FileBackedNXOStream::ShutdownRegistry()
{
    for (FileBackedNXOStream* stream : g_registry.streams) {
        try {
            stream->CloseFile();
        } catch (...) {
            // Exit goes on whatever a file does.
        }
    }
    g_registry.streams.clear();
    g_registry.streams.shrink_to_fit();
    DropPrivateFolder();
}

void FileBackedNXOStream::FreeRegistry()
{
    g_registry.streams.clear();
    g_registry.streams.shrink_to_fit();
}

size_t FileBackedNXOStream::RegisteredCountForTesting()
{
    return g_registry.streams.size();
}

uint32_t IndependentlyPositionableStream::Read(void* buffer, uint32_t count)
{
    const uint32_t mark = source_->Mark();
    source_->Seek(int32_t(position_), kFromStart);
    const uint32_t got = source_->Read(buffer, count);
    position_ += got;
    source_->Seek(int32_t(mark), kFromStart);
    return got;
}

ClientPositionableStream* IndependentlyPositionableStream::CreateIndependentlyRewindableStream()
{
    return source_->CreateIndependentlyPositionableStream();
}

ClientPositionableStream* IndependentlyPositionableStream::CreateIndependentlyPositionableStream()
{
    return source_->CreateIndependentlyPositionableStream();
}

void IndependentlyPositionableStream::Seek(int32_t offset, int32_t origin)
{
    switch (origin) {
        case kFromStart: position_ = uint32_t(offset); break;
        case kFromCurrent: position_ += uint32_t(offset); break;
        case kFromEnd: position_ = source_->Length() + uint32_t(offset); break;
        default: break;
    }
}

}  // namespace ThumbMetaLib
