// Processor time, wall time and minor page faults per movie thumbnail, J at once, in this
// process alone: the decode itself without the service around it, so that two builds of
// it can be run in turn over the same files.
//
//     bench_movie_frame JOBS ROUNDS FILE...
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/movie/Movie.h"
#include "platform/os/Memory.h"

namespace {

double Seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s JOBS ROUNDS FILE...\n", argv[0]);
        return 2;
    }
    // The service's heap settings: frames of a megabyte and more are mapped on their own.
    (void)platform::os::MapBlocksFrom(size_t(1) << 20);
    (void)platform::os::KeepFreedMemoryUpTo(size_t(8) << 20);
    (void)platform::os::LimitHeapsTo(4);
    const int jobs = std::atoi(argv[1]);
    const int rounds = std::atoi(argv[2]);
    std::vector<std::string> items;
    for (int r = 0; r < rounds; ++r)
        for (int i = 3; i < argc; ++i)
            items.emplace_back(argv[i]);
    // Once each first: the page cache and FFmpeg's own set-up.
    for (int i = 3; i < argc; ++i) {
        platform::movie::Frame frame;
        if (platform::movie::MovieFrame(argv[i], 256, frame) != 0) {
            std::fprintf(stderr, "no frame from %s\n", argv[i]);
            return 1;
        }
    }
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<size_t> next{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < items.size();) {
                platform::movie::Frame frame;
                if (platform::movie::MovieFrame(items[i], 256, frame) != 0)
                    failures.fetch_add(1);
            }
        });
    for (std::thread& t : threads)
        t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    const double cpu =
        Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) - Seconds(before.ru_stime);
    const double n = double(items.size());
    std::printf("jobs %d thumbnails %zu cpu/thumb %.4f s wall/thumb %.4f s faults/thumb %.0f failures %d\n", jobs,
                items.size(), cpu / n, wall / n, double(after.ru_minflt - before.ru_minflt) / n, failures.load());
    return failures.load() == 0 ? 0 : 1;
}
