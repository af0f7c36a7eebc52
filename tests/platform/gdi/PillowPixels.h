// Pillow's view of a PNG, the independent read-back of the drawing and frame tests.
#pragma once

#include <cstdio>
#include <string>

namespace kvtest {

// Every pixel of the PNG at path as bytes of Pillow's mode ("RGBA", "RGB") in hex; empty
// when Pillow cannot be run.
inline std::string PillowPixels(const std::string& path, const std::string& mode = "RGBA")
{
    std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                          "print(Image.open(sys.argv[1]).convert(sys.argv[2]).tobytes().hex())\" '" +
                          path + "' " + mode;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

}  // namespace kvtest
