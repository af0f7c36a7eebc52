// The shared text helpers against independent references: tr(1) in the C locale for ASCII
// case, dirname(3) and basename(3) for path parts.
#include <gtest/gtest.h>
#include <libgen.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/TextHelpers.h"

namespace {

using namespace platform::os;

// What `tr` makes of text in the C locale, where only ASCII letters are letters.
std::string Tr(const std::string& text, const char* from, const char* to)
{
    char name[] = "/tmp/text-helpers-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::string command = std::string("LC_ALL=C tr '") + from + "' '" + to + "' < " + name;
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    pclose(p);
    std::remove(name);
    return out;
}

std::string LibDirName(std::string path)
{
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    return dirname(copy.data());
}

std::string LibBaseName(std::string path)
{
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    return ::basename(copy.data());
}

}  // namespace

TEST(TextHelpers, AsciiCaseLeavesOtherBytesAlone)
{
    const std::string cases[] = {"", "JPEG", "x-Default", "\xC3\x89t\xC3\xA9 \xE6\x97\xA5.JPG", "Tab\tNUL\0x"};
    for (const std::string& text : cases) {
        EXPECT_EQ(Tr(text, "A-Z", "a-z"), LowerASCII(text)) << text;
        EXPECT_EQ(Tr(text, "a-z", "A-Z"), UpperASCII(text)) << text;
    }
}

TEST(TextHelpers, PathPartsAsTheCLibraryGivesThem)
{
    // Paths without a trailing or doubled "/", where our parts and the C library's agree.
    const char* paths[] = {"photo.jpg", "/photo.jpg", "/a/b/photo.jpg", "a/b", "./x", "\xC3\xA9/\xE6\x97\xA5.jpg"};
    for (const char* path : paths) {
        EXPECT_EQ(LibDirName(path), DirName(path)) << path;
        EXPECT_EQ(LibBaseName(path), BaseName(path)) << path;
    }
}

TEST(TextHelpers, EndsWith)
{
    struct Case {
        const char* text;
        const char* tail;
        bool ends;
    };
    const Case cases[] = {{"a.jpg", ".jpg", true}, {"a.jpg", "a.jpg", true}, {"jpg", ".jpg", false},
                          {"a.jpg", "", true},     {"a.JPG", ".jpg", false}, {"", "", true}};
    for (const Case& c : cases)
        EXPECT_EQ(c.ends, EndsWith(c.text, c.tail)) << c.text << " " << c.tail;
}
