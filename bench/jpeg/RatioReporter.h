// Console output plus, at the end, ours against libjpeg-turbo for every pair of benchmarks
// named "Ours/<case>" and "Turbo/<case>" in the same run, by processor time (steadier than
// wall time on a shared machine): the ratio is libjpeg-turbo's time over ours (above 1:
// ours is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace jpegbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            const std::string who = name.substr(0, slash);
            const std::string key = name.substr(slash + 1);
            if (who == "Ours")
                ours_[key] = run.GetAdjustedCPUTime();
            else if (who == "Turbo")
                turbo_[key] = run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        std::printf("\n%-40s %12s %12s %8s\n", "case", "ours ms", "turbo ms", "ratio");
        for (const auto& [key, ours] : ours_) {
            const auto turbo = turbo_.find(key);
            if (turbo == turbo_.end())
                continue;
            std::printf("%-40s %12.3f %12.3f %8.2f\n", key.c_str(), ours, turbo->second, turbo->second / ours);
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> ours_, turbo_;
};

inline int RunWithRatios(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace jpegbench
