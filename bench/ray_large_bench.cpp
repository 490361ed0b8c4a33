// Rays per second through the exported Interaction_V2 on the large model (see large_model.h:
// 456 MB of far fields, 25 orders per kind and side), loaded as the host loads it, with random
// incidence directions and wavelengths from both sides, so that nearly every look-up reads
// memory rather than cache. far_field_B/s counts the Jones blocks each ray must read (4 grid
// points x 25 orders x 64 bytes for each kind); BM_StreamRead reads a large buffer in order
// on the same number of threads, as the bandwidth the machine gives.
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "host_plugin.h"
#include "large_model.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBytesPerRay = 2.0 * 4 * large_model::kOrdersPerSide * 64;

struct Ray {
    double dir[3];
    double lambda_nm;
    double n1, n2;
};

struct Setup {
    gorvane_host::HostPlugin plugin;
    void* instance = nullptr;
    std::vector<Ray> rays;

    Setup() {
        if (!large_model::ensure_model("XY")) throw std::runtime_error("cannot write the model");
        const std::string path = large_model::model_path("XY");
        const gorvane_host::LoadResult r = plugin.load(std::wstring(path.begin(), path.end()));
        if (r.code != 0) throw std::runtime_error("load failed: " + gorvane_host::toUtf8(r.text));
        instance = r.instance;

        std::mt19937_64 gen(11);
        std::uniform_real_distribution<double> uni(0.0, 1.0);
        rays.resize(std::size_t(1) << 16);
        for (std::size_t i = 0; i < rays.size(); ++i) {
            Ray& ray = rays[i];
            const bool up = i % 2 == 0;  // from the lower medium (index 1.0) upwards
            const double theta = 85.0 * kPi / 180.0 * uni(gen);
            const double phi = 2.0 * kPi * uni(gen);
            ray.dir[0] = std::sin(theta) * std::cos(phi);
            ray.dir[1] = std::sin(theta) * std::sin(phi);
            ray.dir[2] = up ? std::cos(theta) : -std::cos(theta);
            ray.lambda_nm = 450.0 + 200.0 * uni(gen);
            ray.n1 = up ? 1.0 : 1.5;
            ray.n2 = up ? 1.5 : 1.0;
        }
    }
    ~Setup() { plugin.Release(instance); }
};

const Setup& setup() {
    static Setup s;
    return s;
}

void BM_InteractionLarge(benchmark::State& state) {
    const Setup& s = setup();
    const std::size_t mask = s.rays.size() - 1;
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
    double dir[3];
    BsdfPluginInteraction_V2 rec{};
    rec.instance = s.instance;
    rec.direction = dir;
    rec.esr = std::sqrt(0.5), rec.esi = 0.0, rec.epr = 0.0, rec.epi = std::sqrt(0.5);
    for (auto _ : state) {
        const Ray& r = s.rays[i & mask];
        dir[0] = r.dir[0], dir[1] = r.dir[1], dir[2] = r.dir[2];
        rec.lambda = r.lambda_nm;
        rec.n1 = r.n1, rec.n2 = r.n2;
        benchmark::DoNotOptimize(s.plugin.Interaction_V2(&rec));
        i += 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["far_field_B/s"] =
        benchmark::Counter(kBytesPerRay * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_InteractionLarge)->Threads(1)->Threads(8)->UseRealTime();

// Each thread sums its own 64 MiB slice of one buffer, in order.
void BM_StreamRead(benchmark::State& state) {
    constexpr std::size_t kSlice = std::size_t(64) << 20;
    static std::unique_ptr<double[]> buffer = [] {
        std::unique_ptr<double[]> b(new double[8 * kSlice / sizeof(double)]);
        for (std::size_t k = 0; k < 8 * kSlice / sizeof(double); ++k) b[k] = double(k & 7);
        return b;
    }();
    const double* slice = buffer.get() + state.thread_index() * (kSlice / sizeof(double));
    for (auto _ : state) {
        double sum = 0.0;
        for (std::size_t k = 0; k < kSlice / sizeof(double); k += 8)
            sum += slice[k] + slice[k + 1] + slice[k + 2] + slice[k + 3] + slice[k + 4] +
                   slice[k + 5] + slice[k + 6] + slice[k + 7];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSlice));
}

BENCHMARK(BM_StreamRead)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
