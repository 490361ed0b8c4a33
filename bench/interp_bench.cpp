// Cost of one interpolated far-field look-up (the value form of get_far_WTP), the call the ray
// interaction makes once per cell and kind for every traced ray. One benchmark iteration is
// one call, so the reported time per iteration is the time per call.
//
// Model: one cell, one wavelength, theta 0..89 degrees by 1, phi 0..355 degrees by 5, five
// orders per kind; incidence directions drawn at random (phi over a full turn, so the wrap
// onto the phi axis is exercised as well).

#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/support/model_builder.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Incidence {
    double theta, phi;
};

GSWM make_bench_model(bool interp_ang) {
    using namespace gorvane_test;
    ModelRecipe s = valid_recipe();
    s.pol_data_basis = "XY";
    s.pol_interp_basis = "XY";
    s.interp_ang = interp_ang;
    s.wave = vec({0.55});
    s.n_lower = Eigen::VectorXcd::Constant(1, {1.5, 0.0});
    s.n_upper = Eigen::VectorXcd::Constant(1, {1.0, 0.0});
    Eigen::VectorXd theta(90), phi(72);
    for (int i = 0; i < 90; ++i) theta(i) = i * kPi / 180.0;
    for (int i = 0; i < 72; ++i) phi(i) = 5.0 * i * kPi / 180.0;
    for (GSWM::FB fb : {GSWM::FORWARD, GSWM::BACKWARD}) {
        s.axis1(fb) = theta;
        s.axis2(fb) = phi;
        s.ord(fb, GSWM::REFLECTION) = orders({{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}});
        s.ord(fb, GSWM::TRANSMISSION) = orders({{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}});
    }
    fill_far(s, 1, [](int, int, int a, int b, int r) {
        Eigen::Matrix2cd j;
        j << std::polar(0.3, 0.01 * a + 0.02 * b + r), std::polar(0.05, 0.1 * r),
            std::polar(0.04, 0.03 * b), std::polar(0.3, 0.02 * a - r);
        return j;
    });
    return make_model(s);
}

std::vector<Incidence> random_incidences() {
    std::mt19937 g(42);
    std::uniform_real_distribution<double> th(0.0, 89.0 * kPi / 180.0), ph(-kPi, kPi);
    std::vector<Incidence> v(4096);
    for (auto& d : v) d = {th(g), ph(g)};
    return v;
}

const GSWM& model(bool interp_ang) {
    static const GSWM interp = make_bench_model(true);
    static const GSWM nearest = make_bench_model(false);
    return interp_ang ? interp : nearest;
}

// Arguments: accurate (0/1), angular interpolation (0/1), one order (0: every order),
// random incidence (1) or one fixed direction (0: the data stay in cache, which shows the
// arithmetic alone).
void BM_GetFarWTP(benchmark::State& state) {
    const bool accurate = state.range(0) != 0;
    const GSWM& m = model(state.range(1) != 0);
    const bool one_order = state.range(2) != 0;
    const std::size_t mask = state.range(3) != 0 ? 4095 : 0;
    if (!m.get_stat().is_success()) {
        state.SkipWithError("model did not load");
        return;
    }
    const std::vector<Incidence> dirs = random_incidences();
    const Eigen::MatrixXi first_order = gorvane_test::orders({{1, 0}});
    const Eigen::Vector2cd inPol(std::complex<double>(0.6, 0.0), std::complex<double>(0.0, 0.8));
    Eigen::MatrixXcd data(5, 2);  // reused, as the ray interaction's per-thread buffer is
    std::size_t i = 0;
    for (auto _ : state) {
        const Incidence& d = dirs[i++ & mask];
        const Eigen::MatrixXi* order = one_order ? &first_order : nullptr;
        GSTAT st = m.get_far_WTP(0.55, d.theta, d.phi, 0, order, inPol, GSWM::FORWARD,
                                 GSWM::TRANSMISSION, data, accurate);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GetFarWTP)
    ->ArgNames({"accurate", "interp_ang", "one_order", "random"})
    ->Args({0, 1, 0, 1})
    ->Args({1, 1, 0, 1})
    ->Args({0, 0, 0, 1})
    ->Args({0, 1, 1, 1})
    ->Args({0, 1, 0, 0})
    ->Args({0, 0, 0, 0});

// The parameter look-up that precedes it when a model is a parameter sweep: three
// parameters inside their brackets, eight corner cells.
void BM_FindcellPar(benchmark::State& state) {
    using namespace gorvane_test;
    ModelRecipe s = valid_recipe();
    s.incl_gridded = true;
    s.grid_names = {"a", "b", "c"};
    s.grid_values = {vec({0, 1, 2, 3}), vec({0, 1, 2, 3}), vec({0, 1, 2, 3})};
    fill_far(s, 64, tag_jones);
    const GSWM m = make_model(s);
    if (!m.get_stat().is_success()) {
        state.SkipWithError("model did not load");
        return;
    }
    const Eigen::Vector3d parval(0.4, 1.7, 2.2);
    GSWM::CellList cells;
    for (auto _ : state) {
        cells.clear();
        GSTAT st = m.findcell_par(parval, cells);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(cells.data());
    }
}
BENCHMARK(BM_FindcellPar);

}  // namespace

BENCHMARK_MAIN();
