// Helpers of the movie and still-picture tests: scratch folders, running the independent
// tools and reading what they print, and frames as the tools' RGB bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/movie/Movie.h"

namespace platform::movie::movie_test {

// A new folder under /tmp named after `prefix`; /tmp itself when none can be made.
inline std::string MadeFolder(const std::string& prefix)
{
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    const char* made = mkdtemp(name.data());
    return made ? std::string(made) : std::string("/tmp");
}

inline void Shell(const std::string& command)
{
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// What `command` writes to its standard output.
inline std::vector<uint8_t> Output(const std::string& command)
{
    std::vector<uint8_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    pclose(pipe);
    return out;
}

// The frame as red, green, blue bytes, the order the tools write.
inline std::vector<uint8_t> ToRGB(const Frame& frame)
{
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < frame.height; ++y)
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint8_t* p = frame.bgr.data() + size_t(y) * frame.rowBytes + x * 3;
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    return rgb;
}

}  // namespace platform::movie::movie_test
