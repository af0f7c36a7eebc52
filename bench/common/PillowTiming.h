// Times a Pillow script on the same pixels as the code it is measured beside: the
// pixels go to a scratch file, the script (run in the system's Python, which has
// Pillow) times its own work and prints the median seconds of one run, which
// becomes the benchmark's iteration time.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kvbench {

// `script` is a path from the source tree's root; `arguments` follow the scratch
// file's path on the command line.
inline void RunPillowScript(benchmark::State& state, const std::vector<uint8_t>& pixels, const std::string& script,
                            const std::string& arguments)
{
    const std::string raw = "/tmp/kv_bench_pillow_" + std::to_string(getpid()) + ".raw";
    FILE* f = std::fopen(raw.c_str(), "wb");
    if (f == nullptr) {
        state.SkipWithError("cannot write the source image");
        return;
    }
    std::fwrite(pixels.data(), 1, pixels.size(), f);
    std::fclose(f);
    const std::string command = "/usr/bin/python3 " KV_SOURCE_DIR "/" + script + " " + raw + " " + arguments;
    for (auto _ : state) {
        double seconds = 0;
        if (FILE* p = popen(command.c_str(), "r")) {
            if (std::fscanf(p, "%lf", &seconds) != 1)
                seconds = 0;
            pclose(p);
        }
        if (seconds <= 0) {
            state.SkipWithError("Pillow run failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::remove(raw.c_str());
}

}  // namespace kvbench
