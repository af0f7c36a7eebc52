/*
 * Gives callers byte streams over a file descriptor and over a block of memory; a failed rewind or
 * seek clears open_, after which file reads and writes give 0.
 */
#include "platform/os/File.h"
#include "plugins/swatchbook/core/SwatchReader.h"

#include <cstring>

namespace Swatchfolio {

DataFilterStream::DataFilterStream(int fd) : fd_(fd)
{
    open_ = platform::os::SeekFileTo(fd_, 0) == 0;
}

void DataFilterStream::Seek(uint64_t position)
{
    if (platform::os::SeekFileTo(fd_, position) != 0)
        open_ = false;
}

int64_t DataFilterStream::Read(void* buffer, int64_t count)
{
    if (!open_ || count <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t total = 0;
    // One read may return less than asked, so the loop runs until count is met or a read gives 0
    // bytes.
    while (total < count) {
        size_t got = 0;
        if (platform::os::ReadFile(fd_, out + total, size_t(count - total), got) != 0)
            return 0;  // a failed read counts as nothing read
        if (got == 0)
            break;
        total += int64_t(got);
    }
    return total;
}

int64_t DataFilterStream::Write(const void* buffer, int64_t count)
{
    if (!open_ || count <= 0)
        return 0;
    return platform::os::WriteFile(fd_, buffer, size_t(count)) == 0 ? count : 0;
}

int64_t MemoryStream::Read(void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    // Clamped to what is left: 10 asked with 4 left copies 4.
    const size_t n = std::min(size_t(count), size_ - at_);
    if (n)
        std::memcpy(buffer, bytes_ + at_, n);
    at_ += n;
    return int64_t(n);
}

}  // namespace Swatchfolio
