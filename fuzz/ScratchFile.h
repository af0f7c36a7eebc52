#pragma once
// The fuzzer's input as a file, for the code that reads only from paths. One private
// file per process, rewritten for every input and removed at exit.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kvfuzz {

inline const std::string& ScratchPath()
{
    static const std::string path = [] {
        char templ[] = "/tmp/kv-fuzz-XXXXXX";
        const int fd = mkstemp(templ);
        if (fd >= 0)
            close(fd);
        std::atexit([] { unlink(ScratchPath().c_str()); });
        return std::string(templ);
    }();
    return path;
}

// Writes the input to the scratch file; false when it cannot.
inline bool WriteScratch(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(ScratchPath().c_str(), "wb");
    if (!file)
        return false;
    const bool whole = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && whole;
}

}  // namespace kvfuzz
