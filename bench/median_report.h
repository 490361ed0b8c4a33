#pragma once
// The console report of a benchmark program, plus the median time per item of every run over
// its repetitions, so that a program can print ratios between runs from medians once all have
// run (a single slow repetition then moves nothing). Keys are "<name>/<args>" and the thread
// count; real times are seconds per item over all threads (the inverse of the throughput), CPU
// times the CPU seconds of all threads per item (what a call costs when the machine is shared).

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
            const std::pair<std::string, int> key{name, static_cast<int>(run.threads)};
            samples_[key].push_back(run.real_accumulated_time / double(run.iterations));
            cpuSamples_[key].push_back(run.cpu_accumulated_time / double(run.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Median real seconds per item of one run; 0 when it did not run.
    double median(const std::string& name, int threads) const {
        return medianOf(samples_, name, threads);
    }
    // Median CPU seconds per item of one run; 0 when it did not run.
    double cpuMedian(const std::string& name, int threads) const {
        return medianOf(cpuSamples_, name, threads);
    }

    std::size_t repetitions(const std::string& name, int threads) const {
        const auto it = samples_.find({name, threads});
        return it == samples_.end() ? 0 : it->second.size();
    }

private:
    using Samples = std::map<std::pair<std::string, int>, std::vector<double>>;

    static double medianOf(const Samples& samples, const std::string& name, int threads) {
        const auto it = samples.find({name, threads});
        if (it == samples.end() || it->second.empty()) return 0.0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }

    Samples samples_, cpuSamples_;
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
