/*
 * Lets a test run command-line tools, move bytes to and from disk and look at single pixels.
 * TempFolder supplies the paths, QuadrantCommand the start of a command for Shell, Spec the file
 * object the library takes, and PixelAt the colours to compare. The helpers report trouble through
 * their results: an empty folder path, a nonzero status, empty text or an empty byte vector.
 */
#pragma once
// Fixtures made at test time by ImageMagick, cjpeg and exiftool in a private folder,
// and small helpers to read pixels of either layout.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/CString.h"
#include "vantorcommon/ZFileSpec.h"
#include "thumbmeta/Pixels.h"

namespace ThumbMetaLib::testing {

// A private folder (mode 0700, from mkdtemp) removed with the object.
class TempFolder {
public:
    // mkdtemp overwrites the X characters in place, so the pattern must be a writable array. Its
    // result points into that local array and is therefore copied into path, which stays empty on
    // failure.
    TempFolder()
    {
        char pattern[] = "/tmp/kv-thumbjpeg-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made)
            path = made;
    }
    // The empty check skips removal when no folder was made. Setting KV_KEEP_TEMP to any value
    // keeps the folder for inspection. Each object removes the folder it names, so pass it by
    // reference rather than by copy.
    ~TempFolder()
    {
        if (!path.empty() && !getenv("KV_KEEP_TEMP"))
            std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Returns the raw status of std::system, 0 on success. The redirection is appended to the text, so
// in "a; b" it silences only b.
inline int Shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Collects standard output only and drops the exit status, so a command that fails silently looks
// like one that printed nothing.
inline std::string Capture(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces an existing file. The temporary stream is destroyed at the end of the statement, so the
// bytes are flushed and the file closed before the function returns.
inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline ZFileSpec Spec(const std::string& path)
{
    return ZFileSpec(Tarvik::CString(path.c_str()));
}

struct RGB {
    int r, g, b;
};

// Red, green and blue of one pixel: interleaved blue-green-red-x, planar with the
// colour planes last, or one grey channel.
inline RGB PixelAt(const Pixels& p, uint32_t x, uint32_t y)
{
    const uint8_t* base = p.GetAddress();
    if (p.layout == kLayoutInterleaved) {
        const uint8_t* at = base + uint64_t(y) * p.rowBytes + uint64_t(x) * p.channels;
        if (p.channels == 1)
            return {at[0], at[0], at[0]};
        return {at[2], at[1], at[0]};
    }
    // Planes follow each other, each rowBytes * height long; the 64-bit product keeps large
    // pictures from wrapping.
    const uint64_t plane = uint64_t(p.rowBytes) * p.height;
    const uint8_t* at = base + uint64_t(y) * p.rowBytes + x;
    if (p.channels == 1)
        return {at[0], at[0], at[0]};
    // With four channels plane 0 is skipped and the colours come from planes 1 to 3. With rowBytes
    // 16 and height 8 a plane takes 128 bytes, so blue starts at byte 384.
    const uint32_t first = p.channels == 4 ? 1 : 0;
    return {at[first * plane], at[(first + 1) * plane], at[(first + 2) * plane]};
}

// ImageMagick draws four uniform quadrants.
inline std::string QuadrantCommand(int w, int h)
{
    // Rectangle corners are inclusive, hence the -1: at 64x48 the first quadrant is 0,0 to 31,23
    // and the second starts at x = 32. The text ends without an output name, which the caller
    // appends.
    std::ostringstream s;
    s << "convert-im6.q16 -size " << w << "x" << h << " xc:white"
      << " -fill '#c83214' -draw 'rectangle 0,0 " << w / 2 - 1 << "," << h / 2 - 1 << "'"
      << " -fill '#1e8c50' -draw 'rectangle " << w / 2 << ",0 " << w - 1 << "," << h / 2 - 1 << "'"
      << " -fill '#2846b4' -draw 'rectangle 0," << h / 2 << " " << w / 2 - 1 << "," << h - 1 << "'"
      << " -fill '#f0dc8c' -draw 'rectangle " << w / 2 << "," << h / 2 << " " << w - 1 << "," << h - 1 << "'";
    return s.str();
}

}  // namespace ThumbMetaLib::testing
