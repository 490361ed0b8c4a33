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

#include "host_plugin.h"
#include "ray_bench_model.h"

namespace {

using raybench::benchModel;
using raybench::kPi;
using raybench::kWave;
using raybench::Ray;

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

        rays = raybench::benchRays();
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
