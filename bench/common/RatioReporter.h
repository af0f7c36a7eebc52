// Console output plus the ratios of our times to the yardsticks run beside them, the two
// ways the benches pair their cases:
// - by prefix: "<ours>/<case>" against "<theirs>/<case>" (processor time, steadier than wall
//   time on a shared machine), a table at the end;
// - by name: listed pairs of whole benchmark names (real time per iteration).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvbench {

// With repetitions, a case's median stands for it; without, its one run. Answers the key the
// run's time counts under, or "" for a run that does not stand for its case.
inline std::string CaseKey(const benchmark::BenchmarkReporter::Run& run, std::set<std::string>& fromMedian)
{
    using Run = benchmark::BenchmarkReporter::Run;
    if (run.error_occurred)
        return "";
    const std::string key = run.run_name.str();
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        fromMedian.insert(key);
        return key;
    }
    return run.run_type == Run::RT_Iteration && fromMedian.count(key) == 0 ? key : "";
}

class PrefixRatioReporter : public benchmark::ConsoleReporter {
public:
    // The ratio printed is ours over theirs, or theirs over ours when `theirsOverOurs`.
    PrefixRatioReporter(std::string ours, std::string theirs, bool theirsOverOurs, OutputOptions options = OO_Defaults)
        : benchmark::ConsoleReporter(options), oursName_(std::move(ours)), theirsName_(std::move(theirs)),
          theirsOverOurs_(theirsOverOurs)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = CaseKey(run, fromMedian_);
            if (name.empty())
                continue;
            const size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            const std::string who = name.substr(0, slash);
            if (who == oursName_)
                ours_[name.substr(slash + 1)] = run.GetAdjustedCPUTime();
            else if (who == theirsName_)
                theirs_[name.substr(slash + 1)] = run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        std::printf("\n%-40s %14s %14s %8s\n", "case", oursName_.c_str(), theirsName_.c_str(), "ratio");
        for (const auto& [key, ours] : ours_) {
            const auto theirs = theirs_.find(key);
            if (theirs == theirs_.end() || ours <= 0 || theirs->second <= 0)
                continue;
            const double ratio = theirsOverOurs_ ? theirs->second / ours : ours / theirs->second;
            std::printf("%-40s %14.3f %14.3f %8.2f\n", key.c_str(), ours, theirs->second, ratio);
        }
        std::fflush(stdout);
    }

private:
    std::string oursName_, theirsName_;
    bool theirsOverOurs_;
    std::map<std::string, double> ours_, theirs_;
    std::set<std::string> fromMedian_;
};

// Runs the benchmarks of the command line with a prefix-pairing reporter.
inline int RunWithPrefixRatios(int argc, char** argv, PrefixRatioReporter& reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

class NamedRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = CaseKey(run, fromMedian_);
            if (!name.empty())
                times_[name] = run.GetAdjustedRealTime();
        }
    }
    // "ours / theirs = ratio" for each pair whose two benchmarks ran.
    void PrintRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const
    {
        for (const auto& [ours, theirs] : pairs) {
            const auto a = times_.find(ours), b = times_.find(theirs);
            if (a != times_.end() && b != times_.end() && b->second > 0)
                std::printf("%s / %s = %.2f\n", ours.c_str(), theirs.c_str(), a->second / b->second);
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> fromMedian_;
};

}  // namespace kvbench
