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
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gswm.h"
#include "gswm_file.h"
#include "json_model.h"
#include "sub-wavelength-halcyne.h"
#include "text.h"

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

std::string scratch_path(const std::string& stem) {
    return (std::filesystem::temp_directory_path() /
            ("gorvane-json-bench-" + std::to_string(::getpid()) + "-" + stem + ".json"))
        .string();
}

// Writes `path` in a child process.
void write_in_child(const std::string& path, const std::function<void(const std::string&)>& write) {
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            write(path);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

const std::string& model_path() {
    static const std::string path = [] {
        const std::string p = scratch_path("model");
        write_in_child(p, [](const std::string& q) { fixtures::write_json_model(q, big_recipe()); });
        return p;
    }();
    return path;
}

// Random bytes from a fixed seed, written a block at a time.
void write_random_bytes(const std::string& path, std::size_t bytes) {
    std::mt19937_64 gen(20240611);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t done = 0; done < bytes && out;) {
        for (auto& w : block) w = gen();
        const std::size_t n = std::min(bytes - done, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

std::vector<std::string>& scratch_files() {
    static std::vector<std::string> files;
    return files;
}

const std::string& random_path(std::size_t megabytes) {
    static std::map<std::size_t, std::string> made;
    const auto found = made.find(megabytes);
    if (found != made.end()) return found->second;
    const std::string p = scratch_path("random-" + std::to_string(megabytes) + "MB");
    write_in_child(p, [megabytes](const std::string& q) { write_random_bytes(q, megabytes << 20); });
    scratch_files().push_back(p);
    return made[megabytes] = p;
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

// Builds a surface from `path` as the optical-simulation host does; true when it loaded.
bool load_surface(const std::string& path) {
    const std::wstring wide = text::fileNameToWide(path);
    try {
        GratingSurface surface(wide.c_str(), L"", false, false, false, 0);
        return true;
    } catch (...) {
        return false;
    }
}

// Runs `load` once for its memory and then under the timer; false when `load` did not give
// the `expected` outcome.
template <typename Load>
bool measure(benchmark::State& state, bool expected, Load&& load) {
    {
        const bool can_reset = reset_peak();
        const long before = status_kb("VmRSS:");
        if (load() != expected) return false;
        if (can_reset) state.counters["peak_added_MB"] = (status_kb("VmHWM:") - before) / 1024.0;
    }
    for (auto _ : state)
        if (load() != expected) return false;
    return true;
}

void BM_LoadJsonSurface(benchmark::State& state) {
    const std::string& path = model_path();
    if (!measure(state, true, [&] { return load_surface(path); })) {
        state.SkipWithError("the model did not load");
        return;
    }
    state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_LoadJsonSurface)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A surface refuses a file of random bytes named .json. A refused name is not retried while the
// file stays the same, so every load goes through a new hard link to the one file.
void BM_RefuseRandomBytes(benchmark::State& state) {
    const std::size_t megabytes = static_cast<std::size_t>(state.range(0));
    const std::string& path = random_path(megabytes);
    if (std::filesystem::file_size(path) != (megabytes << 20)) {
        state.SkipWithError("the random file could not be written");
        return;
    }
    int n = 0;
    const auto refuse = [&] {
        const std::string link = scratch_path("link-" + std::to_string(n++));
        std::error_code ec;
        std::filesystem::create_hard_link(path, link, ec);
        if (ec) return true;  // reported as "not refused"
        const bool loaded = load_surface(link);
        std::filesystem::remove(link, ec);
        return loaded;
    };
    if (!measure(state, false, refuse)) state.SkipWithError("the random file was not refused");
    state.counters["file_MB"] = double(megabytes);
}
BENCHMARK(BM_RefuseRandomBytes)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(model_path().c_str());
    for (const std::string& p : scratch_files()) std::remove(p.c_str());
    return 0;
}
