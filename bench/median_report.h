#pragma once
// The console report of a benchmark program, plus the median time per item of every run over
// its repetitions, so that a program can print ratios between runs from medians once all have
// run (a single slow repetition then moves nothing). Keys are "<name>/<args>" and the thread
// count; times are real seconds per item over all threads (the inverse of the throughput).

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench_report {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations <= 0) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            // Real time per item, whatever unit the run was reported in.
            const double perItem = run.real_accumulated_time / double(run.iterations);
            samples_[{name, static_cast<int>(run.threads)}].push_back(perItem);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Median seconds per item of one run; 0 when it did not run.
    double median(const std::string& name, int threads) const {
        const auto it = samples_.find({name, threads});
        if (it == samples_.end() || it->second.empty()) return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

    std::size_t repetitions(const std::string& name, int threads) const {
        const auto it = samples_.find({name, threads});
        return it == samples_.end() ? 0 : it->second.size();
    }

private:
    std::map<std::pair<std::string, int>, std::vector<double>> samples_;
};

// Runs the program's benchmarks with `defaultRepetitions` repetitions unless the command line
// names its own; returns the reporter that saw them.
inline void run(int argc, char** argv, MedianReporter& reporter, int defaultRepetitions) {
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=" + std::to_string(defaultRepetitions);
    // Flags are read in order and the last one counts: a repetition count given on the
    // command line wins over this default.
    args.insert(args.begin() + 1, reps.data());
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

// "a / b" as text, or "-" when either is missing.
inline std::string ratio(double a, double b) {
    if (!(a > 0.0) || !(b > 0.0)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

}  // namespace bench_report
