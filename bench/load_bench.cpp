// Loading a large .gswm model next to the least any loader must do: one plain H5Dread of each of
// the four far-field datasets in the file's own order. The model has 11 wavelengths, theta 0..89
// degrees by 1, phi 0..355 by 5, 25 orders per kind and side and one cell: four far fields of
// 114 MB each. Two copies are written once into /tmp and reused: one stored in the X/Y basis
// (loaded as it is) and one in S/P whose "Auto" rule chooses X/Y (every Jones matrix converted
// after reading, on the machine's cores).
//
// Peak memory is the resident high-water mark of each benchmark alone (reset before it runs),
// also given over the bytes of the four far fields (peak_over_tensors); the files are written
// by a child process so that writing never counts. Run under `taskset -c 0` for the one-core
// figures.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gswm.h"
#include "gswm_file.h"
#include "h5guard.h"
#include "large_model.h"

namespace {

using cd = std::complex<double>;

using large_model::ensure_model;
using large_model::kOrdersPerSide;
using large_model::kPhi;
using large_model::kTheta;
using large_model::kWaves;
using large_model::model_path;

// Resident high-water mark of this process, in MiB; reset_peak() starts a new measurement
// (Linux: writing 5 to clear_refs resets VmHWM).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

double far_field_mib() {
    return 4.0 * kWaves * kTheta * kPhi * kOrdersPerSide * 4 * sizeof(cd) / (1024.0 * 1024.0);
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<cd[], FreeDeleter>;

// The four far fields read whole, each in one H5Dread, in the file's order (no reordering) into
// uninitialised memory, as the floor that any loader of this file sits on.
std::vector<Buffer> plain_read(const std::string& path) {
    std::vector<Buffer> out;
    H5Guard guard;
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    H5File file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    H5Type mem(H5Tcreate(H5T_COMPOUND, sizeof(cd)));
    if (!file || !mem || H5Tinsert(mem.get(), "r", 0, H5T_NATIVE_DOUBLE) < 0 ||
        H5Tinsert(mem.get(), "i", sizeof(double), H5T_NATIVE_DOUBLE) < 0)
        return out;
    for (const char* name : {"/response_forward/R_far", "/response_forward/T_far",
                             "/response_backward/R_far", "/response_backward/T_far"}) {
        H5Dataset d(H5Dopen2(file.get(), name, H5P_DEFAULT));
        H5Space space(d ? H5Dget_space(d.get()) : H5I_INVALID_HID);
        const hssize_t n = space ? H5Sget_simple_extent_npoints(space.get()) : -1;
        if (n <= 0) return {};
        // Stored exactly as the memory form: read with the stored type, a plain copy (naming
        // the memory compound would send every element through the member-wise conversion).
        H5Type stored(H5Dget_type(d.get()));
        if (!stored || H5Tequal(stored.get(), mem.get()) <= 0) return {};
        Buffer buf(static_cast<cd*>(std::malloc(static_cast<std::size_t>(n) * sizeof(cd))));
        if (!buf || H5Dread(d.get(), stored.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buf.get()) < 0)
            return {};
        out.push_back(std::move(buf));
    }
    return out;
}

void set_memory_counters(benchmark::State& state) {
    state.counters["peak_MiB"] = peak_mib();
    state.counters["peak_over_tensors"] = peak_mib() / far_field_mib();
    state.counters["far_fields_MiB"] = far_field_mib();
    state.counters["far_fields_B/s"] = benchmark::Counter(
        far_field_mib() * 1024.0 * 1024.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainH5Dread(benchmark::State& state) {
    const std::string path = model_path("XY");
    reset_peak();
    for (auto _ : state) {
        std::vector<Buffer> data = plain_read(path);
        if (data.size() != 4) {
            state.SkipWithError("plain read failed");
            break;
        }
        benchmark::DoNotOptimize(data[3][0]);
    }
    set_memory_counters(state);
}

void run_load(benchmark::State& state, const std::string& basis) {
    const std::string path = model_path(basis);
    reset_peak();
    for (auto _ : state) {
        GSWM m;
        m.load_gswm(path);
        if (!m.get_stat().is_success()) {
            state.SkipWithError(m.get_stat().get_message().c_str());
            break;
        }
        benchmark::DoNotOptimize(m.get_b_Tfar().data()[0]);
    }
    set_memory_counters(state);
}

void BM_LoadGswm_StoredXY(benchmark::State& state) { run_load(state, "XY"); }
void BM_LoadGswm_StoredSP(benchmark::State& state) { run_load(state, "SP-Auto"); }

// Both in one loop, alternating, so the ratio compares runs under the same machine load; the
// plain read takes the same datasets from the same file.
void load_over_plain(benchmark::State& state, const std::string& name) {
    const std::string path = model_path(name);
    double load_s = 0.0, plain_s = 0.0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = clock::now();
        {
            std::vector<Buffer> data = plain_read(path);
            benchmark::DoNotOptimize(data.data());
        }
        const auto t1 = clock::now();
        {
            GSWM m;
            m.load_gswm(path);
            if (!m.get_stat().is_success()) {
                state.SkipWithError(m.get_stat().get_message().c_str());
                break;
            }
            benchmark::DoNotOptimize(m.get_b_Tfar().data());
        }
        const auto t2 = clock::now();
        plain_s += std::chrono::duration<double>(t1 - t0).count();
        load_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = 1e3 * plain_s / n;
    state.counters["load_ms"] = 1e3 * load_s / n;
    state.counters["ratio"] = plain_s > 0.0 ? load_s / plain_s : 0.0;
}

void BM_LoadOverPlainRatio_StoredXY(benchmark::State& state) { load_over_plain(state, "XY"); }
void BM_LoadOverPlainRatio_StoredSP(benchmark::State& state) { load_over_plain(state, "SP-Auto"); }

BENCHMARK(BM_PlainH5Dread)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadGswm_StoredXY)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadGswm_StoredSP)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadOverPlainRatio_StoredXY)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LoadOverPlainRatio_StoredSP)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // Before anything starts a thread or touches HDF5: the writer runs in a forked child.
    for (const char* name : {"XY", "SP-Auto"})
        if (!ensure_model(name)) {
            std::fprintf(stderr, "cannot prepare the %s model\n", name);
            return 1;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
