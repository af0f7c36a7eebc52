#pragma once

// Helpers of the conv tests: routines by slot, and round trips through
// ImageMagick as an independent reference (PPM/PGM files in a temporary folder).

#include "pixelprocs/PixelMath.h"
#include "pixelprocs/Registry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace pixelprocs::test {

// For slots chosen at run time; a fixed slot goes through its typed descriptor.
template <class Fn>
Fn ConvSlot(int slot)
{
    return SlotAs<Fn>(TableOf(kConv), slot);
}

struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> bytes;
};

inline std::string TempPath(const std::string& name)
{
    return ::testing::TempDir() + "conv_" + std::to_string(::getpid()) + "_" + name;
}

inline void WritePnm(const std::string& path, const Image& img)
{
    std::ofstream out(path, std::ios::binary);
    out << (img.channels == 3 ? "P6\n" : "P5\n") << img.width << " " << img.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(img.bytes.data()), std::streamsize(img.bytes.size()));
}

// Reads the binary PPM/PGM files ImageMagick writes (no comments).
inline Image ReadPnm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Image img;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    in.get();
    img.channels = magic == "P6" ? 3 : 1;
    img.bytes.resize(size_t(img.width) * img.height * img.channels);
    in.read(reinterpret_cast<char*>(img.bytes.data()), std::streamsize(img.bytes.size()));
    if (!in || maxval != 255)
        img.bytes.clear();
    return img;
}

inline int RunTool(const std::string& command)
{
    return std::system((command + " 2>/dev/null").c_str());
}

}  // namespace pixelprocs::test
