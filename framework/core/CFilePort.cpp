#include "framework/core/CException.h"
#include "framework/core/Files.h"
#include "framework/core/PathUtil.h"
#include "platform/os/File.h"

namespace Tarvik {

using pathutil::ThrowErrno;

CFilePort::CFilePort(const CVolEntry& entry, int mode)
{
    try {
        Open(entry, mode);
    } catch (...) {
        Close();
        throw;
    }
}

CFilePort::~CFilePort()
{
    Close();
}

// Share modes cannot be had: mode 1 opens for reading and writing, every other
// mode for reading, and other openers are never kept out. Writers of users' files
// write a temporary file and rename it over the old one, so readers that hold the
// old file keep a consistent copy.
void CFilePort::Open(const CVolEntry& entry, int mode)
{
    Close();
    auto access = mode == 1 ? platform::os::FileAccess::ReadWrite : platform::os::FileAccess::Read;
    int fd = -1;
    ThrowErrno(platform::os::OpenFile(entry.GetPath().ToUTF8(), access, false, fd));
    fd_ = fd;
    platform::os::FileInfo info;
    if (platform::os::StatPath(entry.GetPath().ToUTF8(), info) == 0 && info.isDirectory) {
        Close();
        throw CSystemError(static_cast<uint32_t>(kErrorAccessDenied));
    }
}

void CFilePort::Close()
{
    if (fd_ < 0)
        return;
    // Every write went out through write(2) already and Close has no one to tell; the
    // descriptor is released even when close reports an error.
    (void)platform::os::CloseFile(fd_);
    fd_ = -1;
}

uint64_t CFilePort::GetSize()
{
    uint64_t size = 0;
    ThrowErrno(platform::os::GetFileSize(fd_, size));
    return size;
}

void CFilePort::SetSize(uint64_t size)
{
    ThrowErrno(platform::os::SeekFileTo(fd_, size));
    ThrowErrno(platform::os::SetFileSize(fd_, size));
}

uint64_t CFilePort::GetPosition()
{
    uint64_t position = 0;
    ThrowErrno(platform::os::GetFilePosition(fd_, position));
    return position;
}

void CFilePort::SetReadPosition(uint64_t position)
{
    ThrowErrno(platform::os::SeekFileTo(fd_, position));
}
void CFilePort::SetWritePosition(uint64_t position)
{
    SetReadPosition(position);
}

void CFilePort::MoveReadPosition(int64_t delta)
{
    uint64_t position;
    ThrowErrno(platform::os::SeekFileBy(fd_, delta, position));
}

void CFilePort::MoveWritePosition(int64_t delta)
{
    MoveReadPosition(delta);
}

void CFilePort::Write(const void* buffer, uint32_t count)
{
    ThrowErrno(platform::os::WriteFile(fd_, buffer, count));
}

void CFilePort::WriteAt(const void* buffer, uint32_t count, uint64_t position)
{
    SetWritePosition(position);
    Write(buffer, count);
}

void CFilePort::WriteAtOffset(const void* buffer, uint32_t count, int64_t offset)
{
    MoveWritePosition(offset);
    Write(buffer, count);
}

uint32_t CFilePort::Read(void* buffer, uint32_t count)
{
    if (count == 0)
        return 0;
    size_t got = 0;
    ThrowErrno(platform::os::ReadFile(fd_, buffer, count, got));
    if (got == 0)
        throw CSystemError(static_cast<uint32_t>(kErrorHandleEOF));
    return static_cast<uint32_t>(got);
}

uint32_t CFilePort::ReadAt(void* buffer, uint32_t count, uint64_t position)
{
    SetReadPosition(position);
    return Read(buffer, count);
}

uint32_t CFilePort::ReadAtOffset(void* buffer, uint32_t count, int64_t offset)
{
    MoveReadPosition(offset);
    return Read(buffer, count);
}

}  // namespace Tarvik
