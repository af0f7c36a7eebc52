// The library's CreateThumbnail of 24-megapixel JPEGs to 256 pixels (baseline and
// progressive, with and without an embedded ICC profile) beside libvips' vips_thumbnail
// called in a loop in the same process, on the same files, 1, 4 and 8 requests at a
// time (each vips operation on one thread of its own, as each of our requests is).
// At the end: thumbnails per second of both and the library's lead, per case.
// Beside the rates, "cpu_ms": processor time of the whole process (every thread, the
// library's or libvips' own workers alike) per thumbnail. On a machine that other work
// shares, the rates at 8 threads mostly measure how much of the machine was left; the
// processor time per thumbnail is what concurrency costs each request.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "vantorcommon/ZFileSpec.h"
#include "thumbmeta/ColorState.h"
#include "thumbmeta/Thumbnail.h"
#include "thumbmeta/formats/JPEGFileFormat.h"

namespace {

constexpr int kSize = 256;

struct Variant {
    const char* name;
    bool progressive;
    bool profile;
};
constexpr Variant kVariants[] = {
    {"baseline", false, false},
    {"baseline_icc", false, true},
    {"progressive", true, false},
    {"progressive_icc", true, true},
};

struct Fixture {
    Fixture()
    {
        char pattern[] = "/tmp/kv-bench-thumbjpeg-XXXXXX";
        if (const char* made = mkdtemp(pattern))
            folder = made;
        // A photograph-like 6000x4000 image: fractal clouds scaled up with fine noise.
        const std::string base = folder + "/base.ppm";
        Run("convert-im6.q16 -seed 7 -size 1500x1000 plasma:fractal -resize '6000x4000!' -attenuate 0.4 "
            "+noise Gaussian -depth 8 '" +
            base + "'");
        // The profile is one that converts: a wide-gamut RGB, so the colour stage runs.
        const std::string icc = "/usr/share/color/icc/ghostscript/a98.icc";
        for (const Variant& v : kVariants) {
            const std::string path = Path(v);
            const std::string plain = folder + "/" + v.name + ".tmp.jpg";
            Run("convert-im6.q16 '" + base + "' -sampling-factor 2x2 -quality 90 " +
                (v.profile ? "-profile '" + icc + "' " : std::string()) + "'" + plain + "'");
            if (v.progressive)
                Run("jpegtran -progressive -copy all -outfile '" + path + "' '" + plain + "'");
            else
                Run("mv '" + plain + "' '" + path + "'");
        }
        std::remove(base.c_str());
    }
    ~Fixture() { Run("rm -rf '" + folder + "'"); }
    std::string Path(const Variant& v) const { return folder + "/" + v.name + ".jpg"; }
    static void Run(const std::string& command)
    {
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
    }
    std::string folder;
};

double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The process' processor time over the timed loop, per thumbnail of all threads. The
// first thread takes it before the loop's start, which waits for every thread, and
// after its end, which does too; counters are summed over threads, so only it sets one.
class ProcessCpu {
public:
    explicit ProcessCpu(benchmark::State& state) : state_(state)
    {
        if (state_.thread_index() == 0)
            start_ = ProcessCpuMs();
    }
    void Report()
    {
        if (state_.thread_index() != 0 || state_.iterations() == 0)
            return;
        const double thumbs = double(state_.iterations()) * state_.threads();
        state_.counters["cpu_ms"] = (ProcessCpuMs() - start_) / thumbs;
    }

private:
    benchmark::State& state_;
    double start_ = 0;
};

Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

void Library(benchmark::State& state, const Variant* v)
{
    ThumbMetaLib::ColorState::Get();
    ZFileSpec spec(Tarvik::CString(Files().Path(*v).c_str()));
    ThumbMetaLib::FBFileFormat* format = ThumbMetaLib::FBJPEGFormat::Instance().get();
    ProcessCpu cpu(state);
    for (auto _ : state) {
        std::shared_ptr<ThumbMetaLib::Pixels> out;
        ThumbMetaLib::ThumbnailInfo info;
        bool retry = false;
        ThumbMetaLib::CreateThumbnail(out, format, spec, kSize, &info, &retry, false);
        if (!out || out->width != kSize) {
            state.SkipWithError("no thumbnail");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    cpu.Report();
    state.counters["thumbs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void Vips(benchmark::State& state, const Variant* v)
{
    static bool started = [] {
        if (VIPS_INIT("bench") != 0)
            return false;
        vips_concurrency_set(1);
        vips_cache_set_max(0);
        return true;
    }();
    if (!started) {
        state.SkipWithError("vips did not start");
        return;
    }
    const std::string path = Files().Path(*v);
    ProcessCpu cpu(state);
    for (auto _ : state) {
        VipsImage* out = nullptr;
        if (vips_thumbnail(path.c_str(), &out, kSize, nullptr) != 0) {
            state.SkipWithError("vips_thumbnail failed");
            break;
        }
        size_t size = 0;
        void* pixels = vips_image_write_to_memory(out, &size);
        benchmark::DoNotOptimize(pixels);
        g_free(pixels);
        g_object_unref(out);
    }
    cpu.Report();
    state.counters["thumbs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The console table, then per case both rates and their ratio (above 1: the library is faster).
class LeadReporter : public benchmark::ConsoleReporter {
public:
    LeadReporter() : benchmark::ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const auto counter = run.counters.find("thumbs/s");
            if (counter == run.counters.end())
                continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            Rate& rate = rates_[name.substr(slash + 1)][name.substr(0, slash)];
            rate.perSecond = counter->second.value;
            const auto cpu = run.counters.find("cpu_ms");
            rate.cpuMs = cpu == run.counters.end() ? 0 : cpu->second.value;
        }
    }
    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        std::printf("\n%-36s %10s %10s %6s %12s %12s %8s\n", "case", "library/s", "vips/s", "lead", "lib cpu ms",
                    "vips cpu ms", "cpu lead");
        for (const auto& [key, rates] : rates_) {
            const auto ours = rates.find("Library"), theirs = rates.find("VipsThumbnail");
            if (ours == rates.end() || theirs == rates.end() || theirs->second.perSecond <= 0)
                continue;
            const Rate &a = ours->second, &b = theirs->second;
            std::printf("%-36s %10.1f %10.1f %6.2f %12.1f %12.1f %8.2f\n", key.c_str(), a.perSecond, b.perSecond,
                        a.perSecond / b.perSecond, a.cpuMs, b.cpuMs, a.cpuMs > 0 ? b.cpuMs / a.cpuMs : 0.0);
        }
        std::fflush(stdout);
    }

private:
    struct Rate {
        double perSecond = 0;
        double cpuMs = 0;
    };
    std::map<std::string, std::map<std::string, Rate>> rates_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (const Variant& v : kVariants) {
        for (int threads : {1, 4, 8}) {
            benchmark::RegisterBenchmark((std::string("Library/") + v.name).c_str(), Library, &v)
                ->Threads(threads)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("VipsThumbnail/") + v.name).c_str(), Vips, &v)
                ->Threads(threads)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    LeadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
