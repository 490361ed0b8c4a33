// Cost of a cell map per traced ray, through the exported Interaction_V2 with the library loaded
// as the host loads it. One model of 16 cell types (a 16-value parameter scan; theta 0-87 by 3
// degrees, phi 0-350 by 10 degrees, 5 orders per kind and side, every Jones element different)
// is loaded twice: once with a 200 x 200 rectangular map that interpolates bilinearly between
// nodes (four cells per ray, the node values spread over all 16 types), once without a map (one
// cell per ray). The same rays hit both, at random points of the map.
//
// Arguments: map 0 = without a map, 1 = with it, 2 = the same map with every node holding one
// cell type (four look-ups per ray, all in one cell's data: the cost of the look-ups without the
// larger working set of 16 cells). Every run is repeated (5 times unless --benchmark_repetitions
// says otherwise); at the end the program prints each map run's median time per ray over the
// single-cell run's median, at 1 and at 8 threads (the target is about 4 or less: four
// far-field look-ups instead of one, plus the map's constant arithmetic).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gmap_file.h"
#include "gswm_file.h"
#include "host_plugin.h"
#include "median_report.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kWave = 0.633;  // um
constexpr int kCells = 16;
constexpr int kNodes = 200;
constexpr double kPitch = 0.01;  // mm

fixtures::GswmFileRecipe benchModel() {
    fixtures::GswmFileRecipe f;
    f.track_id = "map-bench";
    f.polarization_data_basis = "SP";
    f.polarization_interpolation_basis = "SP";
    f.wavelength = Eigen::VectorXd::Constant(1, kWave);
    f.n_lower = Eigen::VectorXcd::Constant(1, {1.5, 0.0});
    f.n_upper = Eigen::VectorXcd::Constant(1, {1.0, 0.0});
    f.reciprocal_lattice_vector_1 = Eigen::MatrixXd(1, 2);
    f.reciprocal_lattice_vector_1 << 2.0 * kPi / 0.8, 0.0;
    f.reciprocal_lattice_vector_2 = Eigen::MatrixXd(1, 2);
    f.reciprocal_lattice_vector_2 << 0.0, 2.0 * kPi / 0.8;
    f.include_gridded = true;
    f.grid_names = {"width"};
    f.grid_values = {Eigen::VectorXd::LinSpaced(kCells, 0.1, 0.1 * kCells)};
    Eigen::MatrixXi ord(5, 2);
    ord << -2, 0, -1, 0, 0, 0, 1, 0, 2, 0;
    double phase = 0.0;
    for (fixtures::GswmSide* side : {&f.forward, &f.backward}) {
        side->axis1 = Eigen::VectorXd::LinSpaced(30, 0.0, 87.0 * kPi / 180.0);
        side->axis2 = Eigen::VectorXd::LinSpaced(36, 0.0, 350.0 * kPi / 180.0);
        side->orders_R = ord;
        side->orders_T = ord;
        side->R_far = fixtures::distinct_tensor(kCells, 1, 30, 36, 5, phase += 0.3);
        side->T_far = fixtures::distinct_tensor(kCells, 1, 30, 36, 5, phase += 0.3);
    }
    return f;
}

fixtures::GmapFileRecipe benchMap(bool uniform) {
    fixtures::GmapFileRecipe m;
    m.gswm_track_id = "map-bench";
    m.interpolate_over_spatial_coordinate = true;
    m.dx = kPitch;
    m.dy = kPitch;
    m.cell_type_map.resize(kNodes, kNodes);
    for (int r = 0; r < kNodes; ++r)
        for (int c = 0; c < kNodes; ++c) m.cell_type_map(r, c) = uniform ? 5 : (7 * r + 3 * c + r * c) % kCells;
    return m;
}

struct Ray {
    double dir[3];
    double esr, esi, epr, epi;
    double n1, n2;
    double x, y;
};

struct Setup {
    gorvane_host::HostPlugin plugin;
    void* instance[3] = {nullptr, nullptr, nullptr};
    std::vector<Ray> rays;

    Setup() {
        const std::filesystem::path dir = std::filesystem::temp_directory_path();
        const std::string names[3] = {"gorvane_map_bench_plain", "gorvane_map_bench_map",
                                      "gorvane_map_bench_uniform"};
        const fixtures::GswmFileRecipe model = benchModel();
        for (int k = 0; k < 3; ++k) {
            const std::string base = (dir / names[k]).string();
            fixtures::write_gswm(base + ".gswm", model);
            if (k > 0) fixtures::write_gmap(base + ".gmap", benchMap(k == 2));
            const std::string path = base + ".gswm";
            const gorvane_host::LoadResult r = plugin.load(std::wstring(path.begin(), path.end()));
            std::error_code ec;
            std::filesystem::remove(base + ".gswm", ec);  // the surface holds everything
            std::filesystem::remove(base + ".gmap", ec);
            if (r.code != 0)
                throw std::runtime_error("load failed: " + gorvane_host::toUtf8(r.text));
            instance[k] = r.instance;
        }

        std::mt19937_64 gen(11);
        std::uniform_real_distribution<double> uni(0.0, 1.0);
        const double half = (kNodes - 1) * kPitch / 2.0;
        rays.resize(4096);
        for (std::size_t i = 0; i < rays.size(); ++i) {
            Ray& ray = rays[i];
            const bool up = i % 2 == 0;
            const double theta = 80.0 * kPi / 180.0 * uni(gen);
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
            ray.x = (2.0 * uni(gen) - 1.0) * half;
            ray.y = (2.0 * uni(gen) - 1.0) * half;
        }
    }
    ~Setup() {
        for (void* h : instance) plugin.Release(h);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_MapInteraction(benchmark::State& state) {
    Setup& s = setup();
    const int k = static_cast<int>(state.range(0));
    const std::size_t mask = s.rays.size() - 1;
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 997;
    double dir[3];
    BsdfPluginInteraction_V2 rec{};
    rec.instance = s.instance[k];
    rec.direction = dir;
    rec.lambda = 1000.0 * kWave;
    long long outgoing = 0;
    for (auto _ : state) {
        const Ray& r = s.rays[i & mask];
        dir[0] = r.dir[0], dir[1] = r.dir[1], dir[2] = r.dir[2];
        rec.esr = r.esr, rec.esi = r.esi, rec.epr = r.epr, rec.epi = r.epi;
        rec.n1 = r.n1, rec.n2 = r.n2;
        rec.x = r.x, rec.y = r.y;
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

BENCHMARK(BM_MapInteraction)->ArgName("map")->DenseRange(0, 2)->Threads(1)->UseRealTime();
BENCHMARK(BM_MapInteraction)->ArgName("map")->DenseRange(0, 2)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bench_report::MedianReporter reporter;
    bench_report::run(argc, argv, reporter, 5);
    std::printf("\nMedian time per ray over the single-cell run's median (%zu repetitions)\n",
                reporter.repetitions("BM_MapInteraction/map:0", 1));
    for (int threads : {1, 8}) {
        const double single = reporter.median("BM_MapInteraction/map:0", threads);
        std::printf("%d thread%s: map %s, map of one cell type %s\n", threads,
                    threads == 1 ? " " : "s",
                    bench_report::ratio(reporter.median("BM_MapInteraction/map:1", threads), single).c_str(),
                    bench_report::ratio(reporter.median("BM_MapInteraction/map:2", threads), single).c_str());
    }
    return 0;
}
