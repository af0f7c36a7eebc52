// A stand-in for the 3D render server: it logs every byte it is sent to
// $KV_STUB_LOG (its arguments to the same path with ".args") and answers by
// $KV_STUB_MODE: ok, lower (first answer in lower case), exit (none), die (exits after
// the first answer), hang (never answers a command), garbage, failload, failimage.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Say(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t put = write(1, text, left);
        if (put <= 0)
            return;
        text += put;
        left -= size_t(put);
    }
}

void Append(const std::string& path, const char* data, size_t n, const char* mode)
{
    if (FILE* f = std::fopen(path.c_str(), mode)) {
        std::fwrite(data, 1, n, f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = std::getenv("KV_STUB_MODE") ? std::getenv("KV_STUB_MODE") : "ok";
    const std::string log = std::getenv("KV_STUB_LOG") ? std::getenv("KV_STUB_LOG") : "/dev/null";
    std::string args;
    for (int i = 1; i < argc; ++i)
        args += (i > 1 ? " " : "") + std::string(argv[i]);
    Append(log + ".args", args.data(), args.size(), "wb");
    if (mode == "exit")
        return 0;
    if (mode == "lower") {
        Say("ready ok\n");
        pause();
        return 0;
    }
    Say("READY OK\n");
    if (mode == "die")
        return 0;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(0, buffer, sizeof buffer);
        if (got <= 0)
            return 0;
        Append(log, buffer, size_t(got), "ab");
        const std::string text(buffer, size_t(got));
        if (mode == "hang")
            continue;
        if (mode == "garbage") {
            (void)!write(1, "\0\xff zz ok?\n", 10);
            continue;
        }
        if (text.rfind("quit", 0) == 0)
            return 0;
        if (text.rfind("load", 0) == 0) {
            Say(mode == "failload" ? "ERR no such scene\n" : "OK\n");
        } else if (text.rfind("render image", 0) == 0) {
            if (mode == "failimage") {
                Say("ERR\n");
                continue;
            }
            const size_t open = text.find('"'), close = text.find('"', open + 1);
            const std::string path = text.substr(open + 1, close - open - 1);
            std::string ppm = "P6\n# stub\n3 2\n255\n";
            for (int v = 10; v < 28; ++v)
                ppm += char(v);
            Append(path, ppm.data(), ppm.size(), "wb");
            Say("OK\n");
        } else {
            Say("OK\n");
        }
    }
}
