// Plug-in files compared by contents, read through the platform's file calls in
// fixed-size pieces so that a large file costs no large allocation.
#include <cstring>
#include <functional>

#include "platform/os/File.h"
#include "pluginhost/manager/Manager.h"

namespace Honeyvine {

namespace {

constexpr size_t kPiece = 64 * 1024;

class FileReader {
public:
    explicit FileReader(const char* path)
    {
        ok_ = platform::os::OpenFile(path, platform::os::FileAccess::Read, false, fd_) == 0;
    }
    ~FileReader()
    {
        // Only read from: a failed close loses nothing.
        if (ok_)
            (void)platform::os::CloseFile(fd_);
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    bool Ok() const { return ok_; }
    // Fills the buffer as far as the file goes; false on a read error.
    bool Fill(uint8_t* buffer, size_t size, size_t& got)
    {
        got = 0;
        while (got < size) {
            size_t n = 0;
            if (platform::os::ReadFile(fd_, buffer + got, size - got, n) != 0)
                return false;
            if (n == 0)
                break;
            got += n;
        }
        return true;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// Calls `piece` with each stretch of the file; false when the file cannot be read.
bool ForEachPiece(const char* path, const std::function<void(const uint8_t*, size_t)>& piece)
{
    FileReader reader(path);
    if (!reader.Ok())
        return false;
    std::vector<uint8_t> buffer(kPiece);
    for (;;) {
        size_t got = 0;
        if (!reader.Fill(buffer.data(), buffer.size(), got))
            return false;
        if (got == 0)
            return true;
        piece(buffer.data(), got);
    }
}

// FNV-1a, 64 bits: a filter before the byte comparison, not a proof of equality.
std::optional<uint64_t> HashFile(const char* path)
{
    uint64_t hash = 0xcbf29ce484222325u;
    const bool read = ForEachPiece(path, [&](const uint8_t* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * 0x100000001b3u;
    });
    return read ? std::optional<uint64_t>(hash) : std::nullopt;
}

bool SameBytes(const char* a, const char* b)
{
    FileReader first(a), second(b);
    if (!first.Ok() || !second.Ok())
        return false;
    std::vector<uint8_t> x(kPiece), y(kPiece);
    for (;;) {
        size_t gotX = 0, gotY = 0;
        if (!first.Fill(x.data(), x.size(), gotX) || !second.Fill(y.data(), y.size(), gotY))
            return false;
        if (gotX != gotY || std::memcmp(x.data(), y.data(), gotX) != 0)
            return false;
        if (gotX == 0)
            return true;
    }
}

std::optional<uint64_t> SizeOf(const char* path)
{
    platform::os::FileInfo info;
    if (platform::os::StatPath(path, info) != 0 || info.isDirectory)
        return std::nullopt;
    return info.size;
}

}  // namespace

void FileTwins::Remember(const char* path)
{
    if (std::optional<uint64_t> size = SizeOf(path))
        known_.push_back({path, *size, std::nullopt});
}

std::optional<uint64_t> FileTwins::HashOf(Known& known)
{
    if (!known.hash)
        known.hash = HashFile(known.path.c_str());
    return known.hash;
}

const char* FileTwins::TwinOf(const char* path)
{
    std::optional<uint64_t> size = SizeOf(path);
    if (!size)
        return nullptr;
    Known candidate{path, *size, std::nullopt};
    for (Known& known : known_) {
        if (known.size != candidate.size || known.path == candidate.path)
            continue;
        std::optional<uint64_t> mine = HashOf(candidate);
        if (!mine)
            return nullptr;
        if (HashOf(known) == mine && SameBytes(known.path.c_str(), path))
            return known.path.c_str();
    }
    return nullptr;
}

}  // namespace Honeyvine
