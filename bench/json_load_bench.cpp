// Loading a JSON model of about a million complex far-field values: time per load (parse,
// schema validation, typed reads, post-load pipeline) and the peak memory one load adds.
//
// The file is written by a child process, so that the memory the writer used is neither
// counted nor reused by the load being measured. Peak memory is the rise of the resident-set
// high-water mark over one load (Linux: reset through /proc/self/clear_refs).

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "gswm.h"
#include "gswm_file.h"
#include "json_model.h"

namespace {

// Transmitted orders of the lower side: 20 wavelengths x 10 theta x 25 phi x 50 orders x 4.
constexpr int kWaves = 20, kTheta = 10, kPhi = 25, kOrders = 50;

fixtures::JsonModelRecipe big_recipe() {
    fixtures::JsonModelRecipe s = fixtures::small_json_recipe();
    const Eigen::VectorXd wave = Eigen::VectorXd::LinSpaced(kWaves, 0.4e-6, 0.8e-6);
    s.lower.wavelength = s.upper.wavelength = wave;
    s.lower.axis1 = Eigen::VectorXd::LinSpaced(kTheta, 0.0, 60.0);
    s.lower.axis2 = Eigen::VectorXd::LinSpaced(kPhi, 0.0, 345.0);
    s.lower.orders_T.resize(kOrders, 2);
    for (int n = 0; n < kOrders; ++n) s.lower.orders_T.row(n) << n - kOrders / 2, 0;
    s.lower.R_far = fixtures::distinct_tensor(1, kWaves, kTheta, kPhi, 1);
    s.lower.T_far = fixtures::distinct_tensor(1, kWaves, kTheta, kPhi, kOrders);
    s.upper.axis1 = Eigen::Vector2d(0.0, 30.0);
    s.upper.axis2 = Eigen::Vector2d(0.0, 90.0);
    s.upper.R_far = fixtures::distinct_tensor(1, kWaves, 2, 2, 1);
    s.upper.T_far = fixtures::distinct_tensor(1, kWaves, 2, 2, 3);
    return s;
}

const std::string& model_path() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("gorvane-json-bench-" + std::to_string(::getpid()) + ".json"))
                                  .string();
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                fixtures::write_json_model(p, big_recipe());
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return p;
    }();
    return path;
}

// kB from a "/proc/self/status" line such as "VmHWM:   123 kB".
long status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    return -1;
}

bool reset_peak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out);
}

void BM_LoadJsonModel(benchmark::State& state) {
    const std::string& path = model_path();
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("the model file could not be written");
        return;
    }
    long peak_added_kb = -1;
    {
        // One load outside the timing, for its memory.
        const bool can_reset = reset_peak();
        const long before = status_kb("VmRSS:");
        GSWM m;
        m.load_json(path);
        if (!m.get_stat().is_success()) {
            state.SkipWithError(m.get_stat().get_message().c_str());
            return;
        }
        if (can_reset) peak_added_kb = status_kb("VmHWM:") - before;
    }
    for (auto _ : state) {
        GSWM m;
        m.load_json(path);
        benchmark::DoNotOptimize(m.get_f_Tfar().data());
    }
    const double values = double(kWaves) * kTheta * kPhi * (kOrders + 1) * 4 + double(kWaves) * 2 * 2 * 4 * 4;
    state.counters["complex_values"] = values;
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
    state.counters["peak_added_MB"] = peak_added_kb / 1024.0;
    state.counters["far_field_MB"] = values * 16 / 1e6;
}
BENCHMARK(BM_LoadJsonModel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(model_path().c_str());
    return 0;
}
