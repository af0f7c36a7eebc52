// Time and peak resident memory of one thumbnail request through the JPEG format, as
// the service makes it (decode, scale to fit, colour conversion), and where the time
// goes: the same request's stages timed one by one, medians of several rounds.
// With a thread count, that many threads make requests of the same file at once and
// every figure is per request of any thread: wall time, the thread's own processor
// time, and the process' page faults and context switches shared out over requests.
//
// usage: thumbmeta_request_cost file.jpg [size] [rounds] [threads] [whole]
// ("whole": whole requests only, no stages: for a profiler)
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/core/CException.h"
#include "vantorcommon/ZFileSpec.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/ColorTransform.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/JPEGFileFormat.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Samples {
    std::vector<double> total, cpu, decode, scale, colour, planes, fresh;
    void Add(const Samples& o)
    {
        for (auto [to, from] : {std::pair{&total, &o.total},
                                {&cpu, &o.cpu},
                                {&decode, &o.decode},
                                {&scale, &o.scale},
                                {&colour, &o.colour},
                                {&planes, &o.planes},
                                {&fresh, &o.fresh}})
            to->insert(to->end(), from->begin(), from->end());
    }
};

struct Outcome {
    std::shared_ptr<ThumbMetaLib::Pixels> out;
    const char* what = "no thumbnail";
};

// Whole requests, then (with more than one round) the stages of the same road one at
// a time; with `wholeOnly`, whole requests alone.
void Rounds(const char* path, uint32_t size, int rounds, bool wholeOnly, Samples& s, Outcome& result)
{
    ZFileSpec file{Tarvik::CString(path)};
    ThumbMetaLib::FBFileFormat* format = ThumbMetaLib::FBJPEGFormat::Instance().get();
    std::shared_ptr<ThumbMetaLib::Pixels> out;
    for (int round = 0; round < rounds; ++round) {
        ThumbMetaLib::ThumbnailInfo info;
        bool retry = false;
        auto start = Clock::now();
        const double cpu = ThreadMs();
        try {
            out.reset();
            ThumbMetaLib::CreateThumbnail(out, format, file, size, &info, &retry, false);
            result.what = out ? "thumbnail" : "no thumbnail";
        } catch (const Tarvik::CException& e) {
            result.what = "error";
        }
        s.total.push_back(Since(start));
        s.cpu.push_back(ThreadMs() - cpu);
        result.out = out;
        if (!out || rounds == 1 || wholeOnly)
            continue;
        try {
            start = Clock::now();
            auto pixels = format->CreateThumbnail(file, size, nullptr);
            s.decode.push_back(Since(start));
            if (!pixels)
                continue;
            auto decoded = pixels;
            start = Clock::now();
            if (auto scaled = pixels->ScaleToFit(size, ThumbMetaLib::ScaleChoice::kTwoPassCubic))
                pixels = scaled;
            s.scale.push_back(Since(start));
            ThumbMetaLib::HWLProfileRef profile;
            if (format->HasColorProfile())
                format->GetColorProfile(profile);
            else
                profile = ThumbMetaLib::ColorState::Get().GetRGBProfile();
            // For comparison: the same scale a plane at a time, and a transform built
            // for this conversion alone.
            auto planar =
                ThumbMetaLib::Pixels::Create(decoded->width, decoded->height, false, decoded->mode,
                                             ThumbMetaLib::kLayoutPlanar, 0, int32_t(decoded->channels), true);
            start = Clock::now();
            planar->ScaleToFit(size, ThumbMetaLib::ScaleChoice::kTwoPassCubic);
            s.planes.push_back(Since(start));
            auto copy = ThumbMetaLib::Pixels::Create(pixels->width, pixels->height, false, pixels->mode, pixels->layout,
                                                     0, int32_t(pixels->channels), true);
            std::memcpy(copy->GetAddress(), pixels->GetAddress(), size_t(pixels->GetByteSize()));
            ThumbMetaLib::ColorTransform::ClearCache();
            start = Clock::now();
            ThumbMetaLib::ConvertPixelsToSRGB(copy, profile);
            s.fresh.push_back(Since(start));
            start = Clock::now();
            ThumbMetaLib::ConvertPixelsToSRGB(pixels, profile);
            s.colour.push_back(Since(start));
        } catch (const Tarvik::CException&) {
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s file.jpg [size] [rounds] [threads] [whole]\n", argv[0]);
        return 2;
    }
    const uint32_t size = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1024;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    const int threads = argc > 4 ? std::clamp(std::atoi(argv[4]), 1, 256) : 1;
    const bool wholeOnly = argc > 5 && std::strcmp(argv[5], "whole") == 0;
    ThumbMetaLib::ColorState::Get();
    Samples all;
    Outcome result;
    std::mutex lock;
    // Every thread makes one request first, so that what a process does once (the
    // colour state, the tables) is not counted.
    std::barrier ready(threads + 1);
    std::barrier measured(threads + 1);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            Samples warm, s;
            Outcome o;
            Rounds(argv[1], size, 1, true, warm, o);
            ready.arrive_and_wait();
            Rounds(argv[1], size, rounds, wholeOnly, s, o);
            measured.arrive_and_wait();
            std::lock_guard<std::mutex> guard(lock);
            all.Add(s);
            result = o;
        });
    }
    ready.arrive_and_wait();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    measured.arrive_and_wait();
    getrusage(RUSAGE_SELF, &after);
    for (std::thread& t : pool)
        t.join();
    std::printf("%s: %s", argv[1], result.what);
    if (result.out)
        std::printf(" %ux%u", result.out->width, result.out->height);
    std::printf(", %.1f ms (median of %d", Median(all.total), rounds);
    if (threads > 1)
        std::printf(" on each of %d threads", threads);
    std::printf("), thread time %.1f ms, peak resident %.1f MB\n", Median(all.cpu), double(after.ru_maxrss) / 1024.0);
    const double requests = double(all.total.size() + all.decode.size());
    const auto perRequest = [&](long a, long b) { return requests > 0 ? double(a - b) / requests : 0.0; };
    std::printf("  per request: %.0f minor faults, %.1f voluntary and %.1f forced context switches\n",
                perRequest(after.ru_minflt, before.ru_minflt), perRequest(after.ru_nvcsw, before.ru_nvcsw),
                perRequest(after.ru_nivcsw, before.ru_nivcsw));
    if (!all.decode.empty()) {
        std::printf("  stages: read and decode %.2f ms, scale %.2f ms, colour %.2f ms\n", Median(all.decode),
                    Median(all.scale), Median(all.colour));
        std::printf("  for comparison: the scale a plane at a time %.2f ms, colour with a new transform %.2f ms\n",
                    Median(all.planes), Median(all.fresh));
    }
    return 0;
}
