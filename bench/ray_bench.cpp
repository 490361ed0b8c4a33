// Rays per second through the exported Interaction_V2, with the library loaded as the host
// loads it (dlopen, LoadFile). The model is small enough to stay in cache: one wavelength,
// theta 0-89 by 1 degree, phi 0-355 by 5 degrees, 5 orders per kind and side, lossless off,
// every Jones element different. Rays come from both sides at random incidences.
//
// Arguments: sp 0 = the model interpolated in X/Y (the 'Auto' choice for this model), 1 = in
// S/P; rays = how many of the precomputed rays are cycled through (a power of two).
// Threads(8) against Threads(1) shows how the per-ray path scales (nothing shared is written).
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "gswm_file.h"
#include "host_plugin.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWave = 0.633;  // um

fixtures::GswmFileRecipe benchModel(bool sp) {
    fixtures::GswmFileRecipe f;
    f.track_id = "ray-bench";
    f.polarization_data_basis = "SP";
    f.polarization_interpolation_basis = sp ? "SP" : "Auto";
    f.wavelength = Eigen::VectorXd::Constant(1, kWave);
    f.n_lower = Eigen::VectorXcd::Constant(1, {1.5, 0.0});
    f.n_upper = Eigen::VectorXcd::Constant(1, {1.0, 0.0});
    f.reciprocal_lattice_vector_1 = Eigen::MatrixXd(1, 2);
    f.reciprocal_lattice_vector_1 << 2.0 * kPi / 0.8, 0.0;
    f.reciprocal_lattice_vector_2 = Eigen::MatrixXd(1, 2);
    f.reciprocal_lattice_vector_2 << 0.0, 2.0 * kPi / 0.8;
    Eigen::MatrixXi ord(5, 2);
    ord << -2, 0, -1, 0, 0, 0, 1, 0, 2, 0;
    double phase = 0.0;
    for (fixtures::GswmSide* side : {&f.forward, &f.backward}) {
        side->axis1 = Eigen::VectorXd::LinSpaced(90, 0.0, 89.0 * kPi / 180.0);
        side->axis2 = Eigen::VectorXd::LinSpaced(72, 0.0, 355.0 * kPi / 180.0);
        side->orders_R = ord;
        side->orders_T = ord;
        side->R_far = fixtures::distinct_tensor(1, 1, 90, 72, 5, phase += 0.3);
        side->T_far = fixtures::distinct_tensor(1, 1, 90, 72, 5, phase += 0.3);
    }
    return f;
}

struct Ray {
    double dir[3];
    double esr, esi, epr, epi;
    double n1, n2;
};

struct Setup {
    gorvane_host::HostPlugin plugin;
    void* instance = nullptr;
    std::vector<Ray> rays;

    explicit Setup(bool sp) {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  (sp ? "gorvane_ray_bench_sp.gswm" : "gorvane_ray_bench_xy.gswm"))
                                     .string();
        fixtures::write_gswm(path, benchModel(sp));
        const gorvane_host::LoadResult r = plugin.load(std::wstring(path.begin(), path.end()));
        std::error_code ec;
        std::filesystem::remove(path, ec);  // the surface holds the model in memory
        if (r.code != 0) throw std::runtime_error("load failed: " + gorvane_host::toUtf8(r.text));
        instance = r.instance;

        std::mt19937_64 gen(7);
        std::uniform_real_distribution<double> uni(0.0, 1.0);
        rays.resize(4096);
        for (std::size_t i = 0; i < rays.size(); ++i) {
            Ray& ray = rays[i];
            const bool up = i % 2 == 0;
            const double theta = 85.0 * kPi / 180.0 * uni(gen);
            const double phi = 2.0 * kPi * uni(gen);
            ray.dir[0] = std::sin(theta) * std::cos(phi);
            ray.dir[1] = std::sin(theta) * std::sin(phi);
            ray.dir[2] = up ? std::cos(theta) : -std::cos(theta);
            const double a = 2.0 * kPi * uni(gen), b = 2.0 * kPi * uni(gen);
            const double c = std::sqrt(uni(gen));
            ray.esr = c * std::cos(a), ray.esi = c * std::sin(a);
            const double d = std::sqrt(1.0 - c * c);
            ray.epr = d * std::cos(b), ray.epi = d * std::sin(b);
            ray.n1 = up ? 1.5 : 1.0;
            ray.n2 = up ? 1.0 : 1.5;
        }
    }
    ~Setup() { plugin.Release(instance); }
};

const Setup& setup(bool sp) {
    static Setup xy(false);
    static Setup s(true);
    return sp ? s : xy;
}

void BM_Interaction(benchmark::State& state) {
    const Setup& s = setup(state.range(0) == 1);
    // Rays cycled through: all of them (random incidences, the model's data come from cache
    // or memory), or a few, whose data stay in the core's own caches (the path's compute).
    const auto cycled = static_cast<std::size_t>(state.range(1));
    if (cycled == 0 || cycled > s.rays.size() || (cycled & (cycled - 1)) != 0) {
        state.SkipWithError("rays must be a power of two no larger than the ray set");
        return;
    }
    const std::size_t mask = cycled - 1;
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 997;
    double dir[3];
    BsdfPluginInteraction_V2 rec{};
    rec.instance = s.instance;
    rec.direction = dir;
    rec.lambda = 1000.0 * kWave;
    long long outgoing = 0;
    for (auto _ : state) {
        const Ray& r = s.rays[i & mask];
        dir[0] = r.dir[0], dir[1] = r.dir[1], dir[2] = r.dir[2];
        rec.esr = r.esr, rec.esi = r.esi, rec.epr = r.epr, rec.epi = r.epi;
        rec.n1 = r.n1, rec.n2 = r.n2;
        const int result = s.plugin.Interaction_V2(&rec);
        benchmark::DoNotOptimize(result);
        outgoing += result != 0;
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["outgoing_share"] = benchmark::Counter(
        state.iterations() ? double(outgoing) / double(state.iterations()) : 0.0,
        benchmark::Counter::kAvgThreads);
}

BENCHMARK(BM_Interaction)
    ->ArgNames({"sp", "rays"})
    ->ArgsProduct({{0, 1}, {4096, 4}})
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
