// Pillow's view of a PNG, the independent read-back of the drawing and frame tests.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

// Everything a shell command writes to its standard output; empty when it cannot run.
inline std::string CommandOutput(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Every pixel of the PNG at path as bytes of Pillow's mode ("RGBA", "RGB") in hex; empty
// when Pillow cannot be run.
inline std::string PillowPixels(const std::string& path, const std::string& mode = "RGBA")
{
    std::string out = CommandOutput("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                    "print(Image.open(sys.argv[1]).convert(sys.argv[2]).tobytes().hex())\" '" +
                                    path + "' " + mode);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The same for many PNGs in one run of Pillow, in the order given; a missing line is
// an empty string.
inline std::vector<std::string> PillowPixelsOfEach(const std::vector<std::string>& paths,
                                                   const std::string& mode = "RGBA")
{
    std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image\n"
                          "for p in sys.argv[2:]: print(Image.open(p).convert(sys.argv[1]).tobytes().hex())\" " +
                          mode;
    for (const std::string& path : paths)
        command += " '" + path + "'";
    std::vector<std::string> lines(paths.size());
    const std::string out = CommandOutput(command);
    size_t start = 0;
    for (std::string& line : lines) {
        const size_t end = out.find('\n', start);
        if (end == std::string::npos)
            break;
        line = out.substr(start, end - start);
        start = end + 1;
    }
    return lines;
}

// The frames a window system wrote into a folder, in the order written, and Pillow's
// view of the first and the last one (empty when there is none); the folder is removed.
struct FrameFolder {
    std::vector<std::string> frames;
    std::string firstPixels;
    std::string lastPixels;
};
inline FrameFolder ReadFramesAndRemove(const std::string& folder, const std::string& mode = "RGBA")
{
    FrameFolder out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out.frames.push_back(entry.path().string());
    std::sort(out.frames.begin(), out.frames.end());
    if (!out.frames.empty()) {
        out.firstPixels = PillowPixels(out.frames.front(), mode);
        out.lastPixels = PillowPixels(out.frames.back(), mode);
    }
    std::filesystem::remove_all(folder);
    return out;
}

}  // namespace kvtest
